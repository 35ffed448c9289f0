// What the application installs of the placed lights: the class-13 factory (plain, point, projector and
// environment-sample lights by their stored kind), and the light page's row edits over the selection.
#pragma once

#include "World/Objects/Lights/EnvSampleObject.h"
#include "World/Objects/Lights/LightObject.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/Objects/Lights/ProjectorLightObject.h"

#include <vector>

namespace Zint {

void RegisterLightKinds();

// One row of a light page, in page order.
struct LightRowInfo {
    int id;
    const char* name;
    const char* category;   // "" for the general group
};
// The rows the light's page shows, in order.
std::vector<LightRowInfo> GetLightPageRows(const LightObject& light);

// Applies one row's value to every selected light that shows the row, as one undo step named
// "Light Properties" (nothing is pushed when no selected light takes it). A name given to several
// lights stays unique: the first keeps it, the others get names made from it. Returns the number of
// lights changed.
int ApplyLightRowToSelection(int row, const LuaValue& value);

} // namespace Zint

// "Render Properties" on the command panel's Display tab: one check box per part of the viewport's
// rendering, ticked while its bool console variable is on, with "All", "None" and "Invert".
#pragma once

#include "Panels/HideByCategory.h"

namespace Zint {

class RenderPropRollout : public ConVarSwitchRollout {
public:
    static constexpr const char* kTitle = "Render Properties";
    RenderPropRollout();
};

} // namespace Zint

// The level-wide property pages of the Terrain tab: "PostFilters" (bloom, table filter, ambient
// occlusion), "SunLight" (the sun's colours, power, direction, the outdoor switch and the characters'
// ambient and sun power) and the sky box page ("Sky Parameters"). Each row's change applies at once to the World and redraws.
#pragma once

#include "Panels/PropertyRollout.h"

namespace Zint {

class EnvPostFilterRollout : public PropertyRollout {
public:
    static constexpr const char* kTitle = "PostFilters";
    void FillProperties(CPropertyCtrl& ctrl) override;
    static void OnPostFilterChanged(const DeclProperty& record);
};

class SunLightRollout : public PropertyRollout {
public:
    static constexpr const char* kTitle = "SunLight";
    void FillProperties(CPropertyCtrl& ctrl) override;
    static void OnSunChanged(const DeclProperty& record);
};

class SkyBox2Rollout : public PropertyRollout {
public:
    static constexpr const char* kTitle = "Sky Parameters";
    void FillProperties(CPropertyCtrl& ctrl) override;
    static void OnSkyChanged(const DeclProperty& record);
};

// The Terrain tab's sections make these pages (and the quadtree page) by their titles.
void RegisterEnvironmentPages();

} // namespace Zint

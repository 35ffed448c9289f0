// The "Lightmaps" page of a brush: the page brush's lightmap descriptions by name (the selected row is
// its current lightmap) and its lightmap flags. "Add" asks for a name and gives the World's
// description of that name (made when there is none) to every selected brush that lacks it, so
// brushes share a lightmap by naming the same one; "Remove" asks, then takes the row's lightmap from
// every selected brush; choosing a row makes that lightmap current on every selected brush that has
// it; "Properties" (or a double click) edits the row's description. The check boxes and "Set Cast from
// Shadow Info" set the flags of every selected brush. None of it records undo.
#pragma once

#include "Panels/RolloutPanel.h"

#include "World/ObjectRef.h"

#include <cstdint>
#include <string>

namespace Zint {

class LightmapDesc;
class WorldBrush;

class BrushLightmapRollout : public RolloutPanel {
public:
    enum : uint32_t {
        kList = 1030,
        kAdd = 1006,
        kRemove = 1007,
        kProperties = 1008,
        kCastFromShadow = 1009,
        kRenderLightmaps = 1012,
        kCastLightmap = 1013,
        kGenerateGI = 1014,
        kCastOcclusion = 1015,
        kCastShadowMask = 1016,
    };
    static constexpr const char* kTitle = "Lightmaps";
    static constexpr const char* kRemoveQuestion = "Remove Lightmap?";

    explicit BrushLightmapRollout(WorldBrush* brush);

    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    void OnAdd();
    void OnRemove();
    void OnProperties();
    void OnRowChosen();
    void OnFlagClicked(uint32_t id);
    void OnCastFromShadowInfo();
    void EnableLightmapButtons(bool on);

    WorldBrush* GetBrush() const;

private:
    // The selected row's text, empty without one.
    std::string SelectedName() const;
    ObjectRef m_Brush;
};

// The World's description of that name (without regard to case), or null.
LightmapDesc* FindWorldLightmap(const char* name);

} // namespace Zint

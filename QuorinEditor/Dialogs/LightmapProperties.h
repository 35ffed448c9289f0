// The "Lightmap properties:" dialog (template 227): one lightmap description's size, type with the
// light of a shadow mask, and post filters. It edits the description in place: the type, the light
// and "Postfilter Update" change at the click, the rest when the window goes (after OK and Escape
// alike), the post filters also on "Update", which re-applies them to the last bake's ".pfilter"
// image of the brush (only with a model instance). A change of the description marks the level changed.
#pragma once

#include "Dialogs/LightmapDialogControls.h"

#include "Platform/ui/Dialog.h"

#include <array>
#include <cstdint>
#include <string>

namespace Zint {

class LightmapDesc;
class ZmfModelContext;

class LightmapProperties : public gui::Dialog {
public:
    static constexpr uint32_t kOcclusionMap = 1026, kShadowMask = 1027, kLight = 1014, kSize = 1021;
    static constexpr uint32_t kMaskArea = 1019, kAmbient = 1007, kAmbientColor = 1006;
    static constexpr uint32_t kGammaCheck = 1011, kGamma = 1010, kExposureCheck = 1020, kExposure = 1012;
    static constexpr uint32_t kHsvCheck = 1022, kHue = 1025, kSaturation = 1024, kValue = 1023;
    static constexpr uint32_t kUseMaterial = 1031, kPostfilterUpdate = 1032, kBorder = 1033, kUpdate = 1098;
    static constexpr uint32_t kBackground = 1034;

    // The description must be given; the model instance is the brush's (none from the terrain page).
    LightmapProperties(LightmapDesc* desc, ZmfModelContext* instance, gui::Window* parent = nullptr);

    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnDestroy() override;

private:
    void UpdateLightButton();
    void ChooseLight();
    // AmbientColor with its enable byte, Gamma, Exposure, HsvShift, UseMaterial and Border.
    void WritePostFilters();

    LightmapDesc* m_Lightmap;
    ZmfModelContext* m_Instance;
    std::string m_Stored;   // the description's stored record when the dialog opened
    double m_ShownMaskArea = 0.0;
    SpinEdit m_MaskArea, m_Gamma, m_Exposure, m_Border;
    std::array<SpinEdit, 3> m_Hsv;
};

} // namespace Zint

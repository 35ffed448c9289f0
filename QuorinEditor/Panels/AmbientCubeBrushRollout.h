// "AmbientCube Properties" (template 265): how ambient cubes are sampled from global illumination:
// gamma, exposure, brightness, the HSV shift, light areas, the ambient colour, box sampling, the
// exclusion of renderable brushes, the samples per axis and the light radius. Filled from the
// compiler's settings when created and written back when removed.
#pragma once

#include "Dialogs/LightmapDialogControls.h"
#include "Panels/RolloutPanel.h"

#include <cstdint>

namespace Zint {

class AmbientCubeBrushRollout : public RolloutPanel {
public:
    static constexpr uint32_t kGammaCheck = 1011, kGamma = 1007, kExposureCheck = 1015, kExposure = 1008;
    static constexpr uint32_t kBrightnessCheck = 1016, kBrightness = 1010, kHsv = 1020, kHue = 1023;
    static constexpr uint32_t kSaturation = 1022, kValue = 1021, kUseVisArea = 1012, kAmbient = 1013;
    static constexpr uint32_t kAmbientColor = 1009, kBoxSampling = 1014, kExclude = 1017, kSamples = 1018;
    static constexpr uint32_t kRadius = 1019;

    AmbientCubeBrushRollout();
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void EnableHsvControls(bool enable);

private:
    SpinEdit m_Gamma, m_Exposure, m_Brightness, m_Samples, m_Radius, m_Hue, m_Saturation, m_Value;
};

} // namespace Zint

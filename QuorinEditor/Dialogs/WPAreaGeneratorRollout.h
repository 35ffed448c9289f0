// "WayPoints modify" (page 269), the command-panel page of AI areas: runs the smart waypoint
// generator, relax, weld and select on the selected AI areas with the page's switches, fits the area
// to the outdoor vision map, and bakes one area's grass vision into a TGA picture that the area then
// shows. The switches are shared by every page and kept for the run of the editor.
#pragma once

#include "Panels/RolloutPanel.h"
#include "World/AI/SmartGenerationOptions.h"
#include "World/ObjectRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class AIAreaObject;

class WPAreaGeneratorRollout : public RolloutPanel {
public:
    enum : uint32_t {
        kSimpleGeneration = 1098, kGroupId = 1100, kAutomaticGroup = 1107, kRemoveOld = 1103,
        kIncludeWaypoints = 1104, kIncludeVegetations = 1105, kIncludeBrushes = 1106, kOutdoor = 1115,
        kGradientFlow = 1108, kGenerateWaypoints = 1113, kGenerateDoors = 1112, kGenerateFirePoints = 1114,
        kIncludeTreeFirePoints = 32894, kTreeFirePoints = 32895,
        kGenerate = 1110, kRelax = 1111, kWeld = 1118, kSelect = 1116, kGrassVision = 1117, kOutdoorVisionMap = 1222,
    };
    struct Values {
        SmartGeneratorRolloutControls controls;
        bool includeTreeFirePoints = false;
    };
    // The switches every page shares.
    static Values& Shared();

    explicit WPAreaGeneratorRollout(AIAreaObject* area);
    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    // Reads the controls into the shared switches and makes the generator's options of them.
    SmartGenerationOptions GetOptions();
    void OnGenerateGrassVision();
    void OnSetupOutdoorVisionMap();

private:
    void InitControls();
    ObjectRef m_Area;
};

// The grass vision picture: an uncompressed 32-bit top-left TGA of side n, each value v an opaque grey
// of the low byte of trunc(v x 255). Empty when n is out of range or the values are fewer.
std::vector<uint8_t> MakeGrassVisionImage(const std::vector<float>& values, int n);
// Bakes the area's grass vision, saves it at the path through the texture layer and gives it to the
// area; false (with the log line for a failed bake) when nothing was saved.
bool BakeGrassVision(AIAreaObject& area, const std::string& path);

// Registers the page kind "WPAreaGeneratorRollout"; once at start-up.
void RegisterAIToolPages();

} // namespace Zint

// The Terrain tab's Properties section: "Textures" (dialog 144) sets the folder terrain textures are
// looked for in, the compound mask texture and the mask mapping that lays it (and the displace and
// bitmap pictures) over the terrain, and the terrain's lightmapping; "Shaders" (dialog 142) sets the
// terrain's shader id.
#pragma once

#include "Panels/RolloutPanel.h"

namespace Zint {

class TerrainTexPropRollout : public RolloutPanel {
public:
    enum : uint32_t {
        kDirectory = 1025, kSetDirectory = 1006, kMaskName = 1024, kSelectMask = 1007, kSetMask = 1008,
        kSizeX = 1005, kSizeY = 1018, kFromBounds = 1010, kLightmap = 1009,
    };

    TerrainTexPropRollout();
    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    // Fits the mapping to the terrain's box; false without a terrain grid or with no extent.
    bool CalculateFromBounds();

private:
    void SetMask(const std::string& name);
    bool m_Filling = false;
};

class TerrainPropRollout : public RolloutPanel {
public:
    enum : uint32_t { kShaderId = 1023, kSet = 1006 };

    TerrainPropRollout();
    void OnRolloutCreated() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
};

} // namespace Zint

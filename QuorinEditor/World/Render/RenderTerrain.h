// What the World's render path asks of the terrain's drawing: the terrain subsystem implements it and
// registers it at start-up; without one, the frame draws no terrain. Header only.
#pragma once

#include "math/Matrix.h"

#include <cstdint>

namespace Zint {

class Camera;
class World;

class IRenderTerrain {
public:
    virtual ~IRenderTerrain() = default;
    // The main pass of the level's terrain into the current target, after the opaque objects.
    virtual void DrawTerrain(World& world, Camera& camera, const Matrix& viewProjection, uint32_t frame) = 0;
    // Before the render server goes: the buffers and the effect are given back.
    virtual void ReleaseRenderResources() = 0;

protected:
    IRenderTerrain() = default;
};

namespace Detail {
inline IRenderTerrain*& RenderTerrainSlot()
{
    static IRenderTerrain* s_Terrain = nullptr;
    return s_Terrain;
}
} // namespace Detail

// Not owned; null removes it.
inline void SetRenderTerrain(IRenderTerrain* terrain) { Detail::RenderTerrainSlot() = terrain; }
inline IRenderTerrain* GetRenderTerrain() { return Detail::RenderTerrainSlot(); }

} // namespace Zint

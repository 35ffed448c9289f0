// What the World's render path asks of the terrain's drawing: the terrain subsystem implements it and
// registers it at start-up; without one, the frame draws no terrain. Header only.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"

#include <cstdint>
#include <functional>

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

    // ---- the frame's terrain nodes, tagged by the render path for the sun's cascades and lit by its
    // light passes. A node is one collected render leaf.
    // Collects the nodes the camera sees this frame (each tagged 17, split -1); their count.
    virtual int CollectTerrainNodes(World& world, Camera& camera, uint32_t frame) { return 0; }
    virtual int GetNumTerrainNodes() const { return 0; }
    virtual Box3 GetTerrainNodeBox(int node) const { return {}; }
    // Tag 0: not drawn; the shader variant is the node's own condition mask; the split that finished it.
    virtual void SetTerrainNode(int node, int tag, uint32_t variant, int split) {}
    virtual int GetTerrainNodeTag(int node) const { return 0; }
    virtual uint32_t GetTerrainNodeVariant(int node) const { return 0; }
    virtual int GetTerrainNodeSplit(int node) const { return -1; }
    // The bits of the terrain's shader variants: it has texture layers / a lightmap.
    virtual bool TerrainHasLayers() const { return false; }
    virtual bool TerrainHasLightmap() const { return false; }
    virtual void SetTerrainShader(uint32_t variant) {}
    virtual void SetTerrainShaderMatrix(int index, const Matrix& matrix) {}
    // The main pass over the collected nodes the filter keeps; false when nothing was drawn.
    virtual bool DrawTerrainNodes(Camera& camera, const Matrix& viewProjection, const std::function<bool(int)>& keep)
    {
        return false;
    }
    // A light's pass (the light's state already set): up to `maxNodes` of this frame's nodes whose box
    // meets `box` and passes `inside`, drawn with the render state of `variant` and the light's
    // constants (three vectors). The count drawn.
    virtual int DrawTerrainLightPass(Camera& camera, const Box3& box, const std::function<bool(const Box3&)>& inside,
                                     int maxNodes, uint32_t variant, const float* constants)
    {
        return 0;
    }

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

// The frame's image passes as WorldRenderer::RenderFrame calls them at its steps: the depth map after
// the queueing passes, ambient occlusion and the sky after the opaque scene, the glow list after the
// lights, the refraction copy after the blended list, and the post filters (bloom, colour table, sun
// flare) before the overlays. Owns the passes' targets and an HDR stage the renderer uses once it is
// set (SetHdrTargets). Each pass leaves the render states (RenderStateGuard's) and the sampler states
// it changed as it found them.
#pragma once

#include "World/Render/DepthMap.h"
#include "World/Render/HdrPasses.h"
#include "World/Render/ScreenFilters.h"
#include "World/Render/SkyPass.h"

#include "math/Matrix.h"

#include <cstdint>
#include <memory>

namespace Zint {

class BloomPass;
class Camera;
class PostFilters;
class RenderManager;
class RenderServer;
class Texture;
class TextureArray;
class World;

// What the passes of one frame need to know of it.
struct FrameContext {
    Camera* camera = nullptr;
    Matrix view, projection, viewProjection;
    uint32_t frame = 0;
    bool hdrActive = false;
    bool inReflection = false;
    bool clipped = false;     // the reflection view's clip plane is on
    bool perspective = true;
};

// Counts of what ran in the last frame (for the tests).
struct FramePassStats {
    int depthMaps = 0, ssao = 0, skies = 0, glows = 0, plainGlowLists = 0, refractions = 0, tableFilters = 0,
        flares = 0, blooms = 0;
};

class FramePasses {
public:
    FramePasses(World& world, PostFilters& filters, BloomPass& bloom);
    ~FramePasses();
    FramePasses(const FramePasses&) = delete;
    FramePasses& operator=(const FramePasses&) = delete;

    void SetServer(RenderServer* server);
    void BeginFrame(const FrameContext& context);
    // Everything made on the device (device loss, or the server going).
    void Release();

    // r_depthmap and not the reflection view.
    void RenderDepthMap(RenderManager& manager, bool withTerrain);
    // r_ssao, the level's SSAO switch, the depth map; not in secondary frames. A failure switches r_ssao off.
    void RenderAmbientOcclusion(bool secondary);
    // The sky (its render flag is the caller's).
    void RenderSky();
    // The glow list: blurred and added, or drawn plainly when that cannot run or in secondary frames.
    void RenderGlowList(RenderManager& manager, bool secondary);
    // The refraction list with the copy of the frame (not in the reflection view).
    void RenderRefraction(RenderManager& manager, int refractionHandle, int depthHandle);
    // Bloom (unless HDR), the colour table and the sun flare.
    void RenderPostFilters();

    HdrPasses& GetHdr() { return m_Hdr; }
    DepthMapPass& GetDepthMap() { return m_DepthMap; }
    RefractionPass& GetRefraction() { return m_Refraction; }
    SkyPass& GetSky() { return m_Sky; }
    const FramePassStats& GetStats() const { return m_Stats; }

    // The shaders' core texture slot `index` (the installed core array, else one of ours).
    void BindCoreTexture(int index, Texture* texture);

private:

    World& m_World;
    PostFilters& m_Filters;
    BloomPass& m_Bloom;
    RenderServer* m_Server = nullptr;
    FrameContext m_Context;
    FramePassStats m_Stats;
    bool m_DepthMapDrawn = false;
    HdrPasses m_Hdr;
    DepthMapPass m_DepthMap;
    RefractionPass m_Refraction;
    SsaoPass m_Ssao;
    TableFilterPass m_Table;
    SkyPass m_Sky;
    std::unique_ptr<TextureArray> m_CoreTextures;
};

} // namespace Zint

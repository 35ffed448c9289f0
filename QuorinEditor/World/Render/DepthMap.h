// Images of the frame that later passes read: the depth map (the opaque lists drawn with their effects'
// depth state into a single-float target, read by SSAO and refraction) and the refraction copy (the
// frame so far, at 512 x 512, read by refracting materials with the clip-to-texture matrix).
#pragma once

#include "math/Matrix.h"

#include <cstdint>
#include <memory>

namespace Zint {

class Camera;
class RenderManager;
class RenderServer;
class RenderTarget;
class World;

class DepthMapPass {
public:
    DepthMapPass() = default;
    ~DepthMapPass();
    DepthMapPass(const DepthMapPass&) = delete;
    DepthMapPass& operator=(const DepthMapPass&) = delete;

    // The target at the back-buffer size, R32F, with a D24X8 depth surface of its own only when the back
    // buffer is multisampled. On failure the warning and false; the pass then stays off until the next
    // Release (a device reset), and r_depthmap keeps the level's value.
    bool CreateTarget(RenderServer& server);
    // The opaque and alpha-tested lists drawn with their depth state (special state 0), then the terrain
    // when withTerrain; the previous target is bound again. False when nothing was drawn.
    bool Render(RenderServer& server, RenderManager& manager, World& world, Camera& camera,
                const Matrix& viewProjection, uint32_t frame, bool withTerrain);
    RenderTarget* GetTarget() const { return m_Target.get(); }
    bool HasOwnDepth() const;
    void Release();
    bool HasFailed() const { return m_Failed; }

private:
    std::unique_ptr<RenderTarget> m_Target;
    bool m_Failed = false;   // the target could not be made this session
};

class RefractionPass {
public:
    static constexpr uint32_t kSize = 512;

    RefractionPass() = default;
    ~RefractionPass();
    RefractionPass(const RefractionPass&) = delete;
    RefractionPass& operator=(const RefractionPass&) = delete;

    // Needs the depth map; the target is made once in the back-buffer format ("WARNING: Failed to create
    // render target for refraction material" and false when it cannot be). Copies the current picture.
    bool Copy(RenderServer& server, const DepthMapPass& depth);
    RenderTarget* GetTarget() const { return m_Target.get(); }
    void Release();

    // Clip space to texture space (row vectors): x and y from -1..1 to 0..1 with y flipped, z halved.
    static Matrix ClipToTexture();

private:
    std::unique_ptr<RenderTarget> m_Target;
    bool m_Failed = false;
};

} // namespace Zint

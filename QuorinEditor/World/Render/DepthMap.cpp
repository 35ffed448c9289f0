/*
 * Draws the scene's depth into a texture and copies the current picture into a second one, both
 * for use by later passes. Each pass creates its target on first need and remembers a failure, so
 * that it is not tried again until Release. The refraction copy depends on the depth map's target,
 * so DepthMapPass has to run first. Rendering the depth map borrows the shared device and render
 * manager and puts back the target, viewport and fog setting.
 */
#include "World/Render/DepthMap.h"

#include "World/Render/RenderStateGuard.h"
#include "World/Render/RenderTerrain.h"
#include "World/Render/ScreenPass.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"

namespace Zint {

DepthMapPass::~DepthMapPass() { Release(); }

void DepthMapPass::Release()
{
    m_Target.reset();
    // Allows another attempt at creation, which a failure otherwise blocks.
    m_Failed = false;
}

bool DepthMapPass::HasOwnDepth() const { return m_Target && m_Target->GetDepthSurface(); }

bool DepthMapPass::CreateTarget(RenderServer& server)
{
    const uint32_t w = server.GetWidth(), h = server.GetHeight();
    if (m_Target && m_Target->GetWidth() == w && m_Target->GetHeight() == h)
        return true;
    // Keeps a failed creation from being repeated, with its warning, on each call.
    if (m_Failed)
        return false;
    m_Target.reset();
    // Direct3D 9 needs the depth surface and the render target to have the same multisampling.
    // This target has none, so it cannot share a multisampled depth buffer.
    const bool multisampled = server.GetPresentParameters().MultiSampleType != D3DMULTISAMPLE_NONE;
    auto target = std::make_unique<RenderTarget>();
    if (w == 0 || h == 0 || !target->Create(w, h, D3DFMT_R32F, multisampled ? D3DFMT_D24X8 : D3DFMT_UNKNOWN, 0)) {
        LogPrint("WARNING: Failed to create depth buffer render target (%d,%d)", int(w), int(h));
        m_Failed = true;
        return false;
    }
    // Stored only after Create succeeded, so m_Target is either null or usable.
    m_Target = std::move(target);
    return true;
}

bool DepthMapPass::Render(RenderServer& server, RenderManager& manager, World& world, Camera& camera,
                          const Matrix& viewProjection, uint32_t frame, bool withTerrain)
{
    if (!CreateTarget(server))
        return false;
    IDirect3DDevice9* device = server.GetDevice();
    RenderTarget* previous = server.GetCurrentRenderTarget();
    D3DVIEWPORT9 viewport{};
    // Direct3D 9 resets the viewport to the full target when a target is bound, so it is saved
    // here and set again after the old target is back.
    device->GetViewport(&viewport);
    server.SetRenderTarget(m_Target.get(), false);
    // The farthest depth everywhere.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | (HasOwnDepth() ? D3DCLEAR_ZBUFFER : 0), 0xFFFFFFFFu, 1.0f, 0);
    {
        RenderStateGuard guard(&server);
        server.SetRenderState(D3DRS_FOGENABLE, FALSE);
        server.SetZEnable(true);
        server.SetZWrite(true);
        server.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        const bool fog = manager.m_FogEnabled;
        manager.m_FogEnabled = false;
        manager.m_BatchFilter = 255;
        constexpr uint32_t kLists = RGL_OPAQUE | RGL_ALPHATEST;
        // Saved before the special state is set for both lists; the restore below must name the
        // same lists.
        manager.SaveGroupRenderStates(kLists);
        manager.SetSpecialRenderState(kLists, 0);
        manager.Sort(RGL_OPAQUE, 7);
        manager.Sort(RGL_ALPHATEST, 8);
        manager.Render(kLists);
        manager.RestoreGroupRenderStates(kLists);
        if (withTerrain)
            if (IRenderTerrain* terrain = GetRenderTerrain())
                terrain->DrawTerrain(world, camera, viewProjection, frame);
        manager.m_FogEnabled = fog;
    }
    server.SetRenderTarget(previous, false);
    device->SetViewport(&viewport);
    // Without a depth surface of its own the map was drawn against the frame's: that is cleared again.
    if (!HasOwnDepth())
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    return true;
}

RefractionPass::~RefractionPass() { Release(); }

void RefractionPass::Release()
{
    m_Target.reset();
    m_Failed = false;
}

// Clip corner (-1, 1) maps to (0, 0) and (1, -1) to (1, 1); depth 0 becomes 0.5 and 1 stays 1. The
// offsets are in row 3 and so scale with w, which lets the division by w come afterwards.
Matrix RefractionPass::ClipToTexture()
{
    Matrix t;
    t.m[0][0] = 0.5f;
    t.m[1][1] = -0.5f;
    t.m[2][2] = 0.5f;
    t.m[3][0] = 0.5f;
    t.m[3][1] = 0.5f;
    t.m[3][2] = 0.5f;
    return t;
}

bool RefractionPass::Copy(RenderServer& server, const DepthMapPass& depth)
{
    if (!depth.GetTarget() || !r_depthmap.GetBool())
        return false;
    // The size is constant, so unlike the depth map an existing target needs no size check.
    if (!m_Target) {
        if (m_Failed)
            return false;
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* back = server.GetBackBufferSurface();
        auto target = std::make_unique<RenderTarget>();
        if (!back || FAILED(back->GetDesc(&desc)) ||
            !target->Create(kSize, kSize, desc.Format, D3DFMT_UNKNOWN, 0)) {
            LogPrint("WARNING: Failed to create render target for refraction material");
            m_Failed = true;   // once a session; a device reset tries again
            return false;
        }
        m_Target = std::move(target);
    }
    return CopySurface(server, CurrentColorSurface(server), nullptr, m_Target->GetRenderSurface(), true);
}

} // namespace Zint

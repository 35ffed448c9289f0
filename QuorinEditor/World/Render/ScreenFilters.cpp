/*
 * Runs two full-screen passes with the server's quad: ambient occlusion, computed into a work
 * target and then blurred over the scene, and a colour table look-up blended over the picture.
 * Each pass creates its shaders on demand, keeps them until Release, and gives up before changing
 * any device state when one is missing. Guards taken before the first state change put render and
 * sampler states back when Render ends.
 */
#include "World/Render/ScreenFilters.h"

#include "World/Render/RenderStateGuard.h"
#include "World/Render/ScreenPass.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Texture.h"

namespace Zint {

// ---- ambient occlusion ----

SsaoPass::~SsaoPass() { Release(); }

void SsaoPass::Release()
{
    if (m_OcclusionPS)
        m_OcclusionPS->Release();
    if (m_BlurPS)
        m_BlurPS->Release();
    if (m_VS)
        m_VS->Release();
    if (m_Filter)
        m_Filter->Release();
    // Cleared pointers let the destructor call Release again and make the next Init create
    // everything anew.
    m_OcclusionPS = m_BlurPS = nullptr;
    m_VS = nullptr;
    m_Filter = nullptr;
}

bool SsaoPass::Init(RenderServer& server)
{
    if (m_OcclusionPS && m_BlurPS && m_VS && m_Filter)
        return true;
    if (server.GetDeviceCaps().PixelShaderVersion < D3DPS_VERSION(3, 0)) {
        LogPrint("Pixel shader 3.0 not supported for ambient occlusion..");
        return false;
    }
    // Only missing pieces are created, so a call after a partial failure keeps what it has and
    // tries the rest again.
    if (!m_OcclusionPS)
        m_OcclusionPS = server.CreatePixelShader("ps:AmbientOcclusion.psh");
    if (!m_BlurPS)
        m_BlurPS = server.CreatePixelShader("ps:AmbientOcclusionBlur.psh");
    if (!m_Filter && !(m_Filter = server.LoadTexture("textures:ssaofilter.tga")))
        LogPrint("WARNING: Failed to open textures:ssaofilter.tga for ambient occlusion..");
    if (!m_VS)
        m_VS = server.CreateVertexShader("vs:AmbientOcclusion.vsh");
    return m_OcclusionPS && m_BlurPS && m_VS && m_Filter;
}

bool SsaoPass::Render(RenderServer& server, RenderTarget& depthMap, RenderTarget& work, const float params[4],
                      float nearPlane, float farPlane, bool debug)
{
    if (!Init(server) || !server.GetQuadBuffer())
        return false;
    IDirect3DDevice9* device = server.GetDevice();
    RenderTarget* previous = server.GetCurrentRenderTarget();
    // Setting a render target resets the viewport to the whole target, so the scene's viewport is
    // saved here and set again after the switch back.
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    RenderStateGuard guard(&server);
    SamplerStateGuard samplers(&server, 3);
    SetScreenPassStates(server);
    const float w = float(work.GetWidth()), h = float(work.GetHeight());

    // The occlusion term into the work target; the filter texture repeats every four pixels.
    server.SetRenderTarget(&work, true);
    server.SetTexture(0, &depthMap.GetColorTexture());
    server.SetTexture(1, m_Filter);
    // The first vector carries the terms of the usual conversion from projected depth d to view
    // distance, near * far / (far - d * (far - near)): d = 0 gives near, d = 1 gives far. The
    // third is half a texel of the work target.
    const float pc[3][4] = {{farPlane, nearPlane * farPlane, farPlane - nearPlane, 0.002f},
                            {params[0], params[1], params[2], params[3]},
                            {0.5f / w, 0.5f / h, 0, 0}};
    device->SetPixelShaderConstantF(0, pc[0], 3);
    // Clip space is two units wide, so 1/w is the half pixel by which Direct3D 9 offsets pixels
    // from texels. A work target 1024 wide repeats the filter 256 times, which is why sampler 1
    // wraps.
    const float vc[4] = {-1.0f / w, 1.0f / h, w * 0.25f, h * 0.25f};
    device->SetVertexShaderConstantF(0, vc, 1);
    SetSamplerFilter(server, 0, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
    SetSamplerFilter(server, 1, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_WRAP);
    server.SetPixelShader(m_OcclusionPS);
    server.SetVertexShader(m_VS);
    server.GetQuadBuffer()->Render();

    // Blurred over the four diagonal neighbours into the scene: multiplied, or alone for debugging.
    server.SetRenderTarget(previous, false);
    device->SetViewport(&viewport);
    if (!debug) {
        // The result is the scene colour times the blurred term: 0.5 halves a pixel, 1 leaves it
        // alone. In debug, blending stays off and the term overwrites the scene.
        server.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    }
    server.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    server.SetTexture(0, nullptr);
    server.SetTexture(1, nullptr);
    // Bound only now, because a target cannot be read while it is being drawn into.
    server.SetTexture(2, &work.GetColorTexture());
    const float blur[2][4] = {{1 / w, -1 / h, -1 / w, -1 / h}, {1 / w, 1 / h, -1 / w, 1 / h}};
    device->SetPixelShaderConstantF(0, blur[0], 2);
    SetSamplerFilter(server, 2, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
    server.SetPixelShader(m_BlurPS);
    server.GetQuadBuffer()->Render();
    server.SetTexture(2, nullptr);
    server.SetPixelShader(nullptr);
    server.SetVertexShader(nullptr);
    return true;
}

// ---- colour table ----

TableFilterPass::~TableFilterPass() { Release(); }

void TableFilterPass::Release()
{
    if (m_TablePS)
        m_TablePS->Release();
    if (m_VS)
        m_VS->Release();
    m_TablePS = nullptr;
    m_VS = nullptr;
}

bool TableFilterPass::LoadShaders(RenderServer& server)
{
    if (!m_TablePS && !(m_TablePS = server.CreatePixelShader("ps:PostFilterTable.psh")))
        LogPrint("WARNING: Failed to initialize PostFilterTable.psh pixel shader");
    if (!m_VS && !(m_VS = server.CreateVertexShader("vs:PostProcessSimple.vsh")))
        LogPrint("WARNING: Failed to initialize PostProcessSimple.vsh vertex shader");
    return m_TablePS && m_VS;
}

bool TableFilterPass::Render(RenderServer& server, RenderTarget& copy, Texture& table, float alpha)
{
    if (!LoadShaders(server) || !server.GetQuadBuffer())
        return false;
    IDirect3DDevice9* device = server.GetDevice();
    RenderStateGuard guard(&server);
    SamplerStateGuard samplers(&server, 2);
    SetScreenPassStates(server);
    // These follow SetScreenPassStates, which turns blending off and enables all four channels. A
    // source alpha of 0.25 mixes a quarter of the filtered colour with three quarters of the
    // picture; mask 0x7 leaves the target's alpha untouched.
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    server.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    const float c0[4] = {1, 1, 1, alpha};
    device->SetPixelShaderConstantF(0, c0, 1);
    DrawTwoTextureScreenQuad(server, m_TablePS, m_VS, &copy.GetColorTexture(), &table, float(copy.GetWidth()),
                             float(copy.GetHeight()));
    return true;
}

} // namespace Zint

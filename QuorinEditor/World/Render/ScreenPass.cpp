/*
 * Holds the steps the full-screen passes have in common: copying surfaces, saving and setting
 * sampler states, and drawing the quad. A pass takes its guards first, then calls
 * SetScreenPassStates, then adds its own blending and draws, since the helpers here leave the
 * states they set in place.
 */
#include "World/Render/ScreenPass.h"

#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"

#include <algorithm>

namespace Zint {

bool CopySurface(RenderServer& server, IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                 bool linearFirst)
{
    IDirect3DDevice9* device = server.GetDevice();
    if (!device || !src || !dst)
        return false;
    // EndScene fails when no scene is open, so its result tells whether one must be reopened; a
    // caller outside a scene stays outside.
    const bool inScene = SUCCEEDED(device->EndScene());
    bool copied = linearFirst && SUCCEEDED(device->StretchRect(src, srcRect, dst, nullptr, D3DTEXF_LINEAR));
    // Reached both when linear filtering was not asked for and when the device refused it.
    if (!copied)
        copied = SUCCEEDED(device->StretchRect(src, srcRect, dst, nullptr, D3DTEXF_NONE));
    if (inScene)
        device->BeginScene();
    return copied;
}

IDirect3DSurface9* CurrentColorSurface(RenderServer& server)
{
    RenderTarget* current = server.GetCurrentRenderTarget();
    return current ? current->GetRenderSurface() : server.GetBackBufferSurface();
}

SamplerStateGuard::SamplerStateGuard(RenderServer* server, int count)
    : m_Server(server), m_Count(std::clamp(count, 0, kMaxSamplers))
{
    IDirect3DDevice9* device = server ? server->GetDevice() : nullptr;
    if (!device) {
        // With a count of 0 the destructor writes nothing back, as no values were read.
        m_Count = 0;
        return;
    }
    for (int s = 0; s < m_Count; ++s)
        for (int i = 0; i < kNumStates; ++i)
            device->GetSamplerState(DWORD(s), kStates[i], &m_Values[s][i]);
}

SamplerStateGuard::~SamplerStateGuard()
{
    IDirect3DDevice9* device = m_Server ? m_Server->GetDevice() : nullptr;
    if (!device)
        return;
    for (int s = 0; s < m_Count; ++s)
        for (int i = 0; i < kNumStates; ++i)
            device->SetSamplerState(DWORD(s), kStates[i], m_Values[s][i]);
}

void SetSamplerFilter(RenderServer& server, uint32_t sampler, DWORD filter, DWORD mip, DWORD address)
{
    server.SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
    server.SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
    server.SetSamplerState(sampler, D3DSAMP_MIPFILTER, mip);
    // No Direct3D address mode has the value 0 (wrap is 1), so 0 can mean that the current mode is
    // kept. The W address is never changed here.
    if (address) {
        server.SetSamplerState(sampler, D3DSAMP_ADDRESSU, address);
        server.SetSamplerState(sampler, D3DSAMP_ADDRESSV, address);
    }
}

void SetScreenPassStates(RenderServer& server)
{
    server.SetRenderState(D3DRS_FOGENABLE, FALSE);
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    server.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    server.SetZEnable(false);
    server.SetZWrite(false);
    server.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    server.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

bool DrawScreenQuad(RenderServer& server, VertexShader* vs, float width, float height)
{
    RenderableBuffer* quad = server.GetQuadBuffer();
    IDirect3DDevice9* device = server.GetDevice();
    // The size check comes before the divisions below; a width of 1024 gives a texel of about
    // 0.00098.
    if (!quad || !vs || !device || width <= 0.0f || height <= 0.0f)
        return false;
    const float texel[4] = {1.0f / width, 1.0f / height, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(0, texel, 1);
    server.SetVertexShader(vs);
    quad->Render();
    return true;
}

// The quad's result is ignored, so textures and shaders are unbound even when nothing was drawn.
// The filters of samplers 0 and 1 stay changed, so a caller that needs them back holds a
// SamplerStateGuard over at least two samplers.
void DrawTwoTextureScreenQuad(RenderServer& server, PixelShader* ps, VertexShader* vs, Texture* first, Texture* second,
                              float width, float height)
{
    SetSamplerFilter(server, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    SetSamplerFilter(server, 1, D3DTEXF_LINEAR, D3DTEXF_NONE);
    server.SetTexture(0, first);
    server.SetTexture(1, second);
    server.SetPixelShader(ps);
    DrawScreenQuad(server, vs, width, height);
    server.SetTexture(0, nullptr);
    server.SetTexture(1, nullptr);
    server.SetPixelShader(nullptr);
    server.SetVertexShader(nullptr);
}

} // namespace Zint

// What the full-screen passes share: surface copies (the device copies only outside a scene), the
// sampler states a pass changes kept and put back, and the draw of the server's full-screen quad.
#pragma once

#include "RenderSystem/RenderServer.h"

#include <cstdint>

namespace Zint {

class PixelShader;
class Texture;
class VertexShader;

// Copies src (or its rectangle) into dst, with linear filtering first when asked and without filtering
// when that fails. False when neither copy succeeds.
bool CopySurface(RenderServer& server, IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                 bool linearFirst);

// The surface the server draws into: the current target's, else the back buffer.
IDirect3DSurface9* CurrentColorSurface(RenderServer& server);

// Keeps the filter and address states of the first `count` samplers and puts them back.
class SamplerStateGuard {
public:
    static constexpr int kMaxSamplers = 4;
    static constexpr D3DSAMPLERSTATETYPE kStates[] = {D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_ADDRESSW,
                                                      D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    static constexpr int kNumStates = int(sizeof(kStates) / sizeof(kStates[0]));

    SamplerStateGuard(RenderServer* server, int count);
    ~SamplerStateGuard();
    SamplerStateGuard(const SamplerStateGuard&) = delete;
    SamplerStateGuard& operator=(const SamplerStateGuard&) = delete;

private:
    RenderServer* m_Server;
    int m_Count;
    DWORD m_Values[kMaxSamplers][kNumStates] = {};
};

// Filter (min and mag) and mip filter of a sampler; address mode when not 0.
void SetSamplerFilter(RenderServer& server, uint32_t sampler, DWORD filter, DWORD mip, DWORD address = 0);

// Turns off fog, blending, alpha test, depth and culling and writes all four channels.
void SetScreenPassStates(RenderServer& server);

// Draws the server's full-screen quad with the vertex shader, its c0 = (1/width, 1/height, 0, 0).
// False without a quad buffer or a shader.
bool DrawScreenQuad(RenderServer& server, VertexShader* vs, float width, float height);

// Draws that quad with the pixel shader over `first` (sampler 0, unfiltered) and `second` (sampler 1,
// linear; may be null), then unbinds both textures and both shaders.
void DrawTwoTextureScreenQuad(RenderServer& server, PixelShader* ps, VertexShader* vs, Texture* first, Texture* second,
                              float width, float height);

} // namespace Zint

// The blur post-process: shader set-up, the Gaussian weights, the separable and downsample passes and
// the four-tap filters over the render server's full-screen quad.
#include "RenderSystem/BlurPostProcess.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Texture.h"

#include <cmath>

namespace Zint {

// Fills out with one half of a symmetric Gaussian, centre first, and returns its length, so out
// needs room for (taps + 1) / 2 values. With sigma 2.7 and 9 taps the five weights are about
// 0.163, 0.152, 0.124, 0.088 and 0.054.
int ComputeBlurWeights(float sigma, int taps, float* out)
{
    if (!ZINT_CHECK_TEXT(taps == 5 || taps == 9, "numTaps == 5 || numTaps == 9"))
        return 0;
    const int n = (taps - 1) / 2 + 1;
    const float twoPi = 6.2831855f;
    const float scale = 1.0f / (sigma * std::sqrt(twoPi));
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = scale * std::exp(-float(i * i) / (2.0f * sigma * sigma));
        sum += out[i];
    }
    // Each side weight is used twice and the centre once, so the full kernel adds up to 1 and the
    // blur keeps the brightness.
    sum = 2.0f * sum - out[0];
    for (int i = 0; i < n; ++i)
        out[i] = sum > 0 ? out[i] / sum : 0;
    return n;
}

BlurPostProcess::~BlurPostProcess()
{
    // Take back the server references given back at Init, so that the shaders' releases balance.
    if (RenderServer* rs = g_pRenderSg; rs && rs->GetRefCount() >= 0)
        for (int i = 0; i < m_ServerRefs; ++i)
            rs->AddRef();
    m_ServerRefs = 0;
    // std::ref makes p an alias of the member itself; a plain list would hold copies and the
    // fields would keep their old pointers.
    for (PixelShader*& p : {std::ref(m_PixelShader_1_1), std::ref(m_GaussPixel[0]), std::ref(m_GaussPixel[1]),
                            std::ref(m_DownsamplePixel)})
        if (p) {
            p->Release();
            p = nullptr;
        }
    for (VertexShader*& v : {std::ref(m_VertexShader_1_1), std::ref(m_GaussVertex[0]), std::ref(m_GaussVertex[1]),
                             std::ref(m_DownsampleVertex)})
        if (v) {
            v->Release();
            v = nullptr;
        }
}

// Meant to run once per object: if either basic shader is already present it returns false and
// loads nothing.
bool BlurPostProcess::Init()
{
    RenderServer* rs = g_pRenderSg;
    ZINT_ASSERT_TEXT(m_PixelShader_1_1 == nullptr, "m_PixelShader_1_1==NULL");
    ZINT_ASSERT_TEXT(m_VertexShader_1_1 == nullptr, "m_VertexShader_1_1==NULL");
    if (!rs || m_PixelShader_1_1 || m_VertexShader_1_1)
        return false;
    // Every shader object the server makes holds a reference on it. The blur lives in the server's own
    // list, so those would keep the server from ever being released: they are given back here.
    const int before = rs->GetRefCount();
    const bool ready = LoadShaders(rs);
    // Runs even if loading failed, since shaders made before the failure hold references too. If
    // all eight shaders load and each adds one reference, eight are released here and m_ServerRefs
    // remembers them for the destructor.
    for (int added = rs->GetRefCount() - before; added > 0; --added) {
        rs->Release();
        ++m_ServerRefs;
    }
    return ready;
}

// The two shaders loaded first are required. The Gaussian and downsample ones may be missing
// without failing the load, and the methods that draw with them check for that.
bool BlurPostProcess::LoadShaders(RenderServer* rs)
{
    m_PixelShader_1_1 = rs->CreatePixelShader("ps:PostProcessBlur.psh");
    m_VertexShader_1_1 = rs->CreateVertexShader("vs:PostProcessOffsets.vsh");
    if (!m_PixelShader_1_1 || !m_VertexShader_1_1)
        return false;
    // Must be set before the vertex keys and ComputeWeights below, which both read it.
    m_NumTaps = 9;
    const PixelShaderKey pixelKeys[2] = {0x1020, 0x5020};
    // With nine taps the first values come to 4 and 0x104. The index d is the direction by which
    // Blur later picks the shader pair.
    const VertexShaderKey vertexKeys[2] = {{m_NumTaps == 9 ? 4 : 0, 0, 0, 1}, {0x100 | (m_NumTaps == 9 ? 4 : 0), 0, 0, 1}};
    for (int d = 0; d < 2; ++d) {
        m_GaussPixel[d] = rs->CreatePixelShader("ps:BlurGauss.psh", &pixelKeys[d]);
        if (!m_GaussPixel[d])
            LogPrint("WARNING: Failed to compile gauss pixel shader <%s,%d>..", "ps:BlurGauss.psh", d);
        m_GaussVertex[d] = rs->CreateVertexShader("vs:BlurGauss.vsh", &vertexKeys[d]);
        if (!m_GaussVertex[d])
            LogPrint("WARNING: Failed to compile gauss vertex shader <%s,%d>..", "vs:BlurGauss.vsh", d);
    }
    m_DownsamplePixel = rs->CreatePixelShader("ps:Downsample4x.psh");
    m_DownsampleVertex = rs->CreateVertexShader("vs:Downsample4x.vsh");
    ComputeWeights(2.7f);
    return true;
}

// Lays the weights out as two shader registers: the centre in the first, the sides in the second.
// If no weights can be computed, the earlier ones stay.
void BlurPostProcess::ComputeWeights(float sigma)
{
    float w[kMaxSideTaps] = {};
    const int n = ComputeBlurWeights(sigma, m_NumTaps, w);
    if (!ZINT_CHECK_TEXT(n > 0 && n <= kMaxSideTaps, "numberOfTaps > 0 && numberOfTaps <= maxNumberOfTaps"))
        return;
    m_Weights[0][0] = w[0];
    m_Weights[0][1] = m_Weights[0][2] = m_Weights[0][3] = 0;
    if (m_NumTaps == 5) {
        // Five taps have two side weights, which fill the register as both sides in order. Nine
        // taps have four, so there the register holds one side and each value has to serve for
        // both.
        const float c1[4] = {w[2], w[1], w[1], w[2]};
        for (int i = 0; i < 4; ++i)
            m_Weights[1][i] = c1[i];
    } else if (m_NumTaps == 9) {
        for (int i = 0; i < 4; ++i)
            m_Weights[1][i] = w[i + 1];
    } else {
        ZINT_ASSERT_TEXT(false, "0");
    }
}

// Gives the size of the surface being drawn to: the current render target, or the server's own
// size if none is set.
void BlurPostProcess::TargetSize(RenderServer* rs, float& width, float& height)
{
    if (RenderTarget* t = rs->GetCurrentRenderTarget()) {
        width = float(t->GetWidth());
        height = float(t->GetHeight());
    } else {
        width = float(rs->GetWidth());
        height = float(rs->GetHeight());
    }
}

// Draws the texture into the current render target, blurred along one direction. A given pixel
// shader replaces the Gaussian one, but the vertex shader still follows the direction. Without
// upload the constants already on the device are used, so an earlier call must have set them;
// Downsample and the four-tap filters overwrite vertex register 0 in between.
void BlurPostProcess::Blur(int direction, Texture* texture, bool upload, PixelShader* pixelShader)
{
    if (!ZINT_CHECK_TEXT(direction == BLUR_HORIZONTAL || direction == BLUR_VERTICAL,
                         "type == BLUR_HORIZONTAL || type == BLUR_VERTICAL"))
        return;
    RenderServer* rs = g_pRenderSg;
    PixelShader* ps = pixelShader ? pixelShader : m_GaussPixel[direction];
    VertexShader* vs = m_GaussVertex[direction];
    if (!rs || !ps || !vs || !rs->GetQuadBuffer())
        return;
    rs->SetTexture(0, texture);
    rs->SetPixelShader(ps);
    rs->SetVertexShader(vs);
    if (upload) {
        const bool sized = texture && texture->m_TextureWidth > 0 && texture->m_TextureHeight > 0;
        if (!ZINT_CHECK_TEXT(sized, "pTexture->GetTextureWidth() > 0 && pTexture->GetTextureHeight() > 0"))
            return;
        float w, h;
        TargetSize(rs, w, h);
        // Clip space is two units wide, so -1/w and 1/h are half a target pixel left and up; for
        // 640 x 480 that is -0.0015625 and about 0.00208. The last two values are the size of one
        // source texel.
        const float offsets[4] = {w > 0 ? -1.0f / w : 0, h > 0 ? 1.0f / h : 0, 1.0f / float(texture->m_TextureWidth),
                                  1.0f / float(texture->m_TextureHeight)};
        IDirect3DDevice9* device = rs->GetDevice();
        device->SetVertexShaderConstantF(0, offsets, 1);
        // Two registers are read from the first row on, so this also sends m_Weights[1], which
        // must directly follow it in memory.
        device->SetPixelShaderConstantF(0, m_Weights[0], 2);
    }
    rs->GetQuadBuffer()->Render();
}

// Draws source into whatever render target is current, so the caller selects the smaller target
// first. The checks come before the first device call, so a refused call leaves the device state
// as it was.
void BlurPostProcess::Downsample(Texture* source)
{
    ZINT_ASSERT_TEXT(m_DownsamplePixel, "m_DownsamplePixel");
    ZINT_ASSERT_TEXT(m_DownsampleVertex, "m_DownsampleVertex");
    ZINT_ASSERT_TEXT(source, "pSource");
    RenderServer* rs = g_pRenderSg;
    if (!rs || !m_DownsamplePixel || !m_DownsampleVertex || !source)
        return;
    // Without the quad there is nothing to draw with (it exists from the display-mode set-up on).
    if (!ZINT_CHECK_TEXT(rs->GetQuadBuffer(), "rs->GetQuadBuffer()"))
        return;
    if (!ZINT_CHECK_TEXT(source->m_TextureWidth > 0 && source->m_TextureHeight > 0,
                         "pSource->GetTextureWidth() > 0 && pSource->GetTextureHeight() > 0"))
        return;
    float w, h;
    TargetSize(rs, w, h);
    const float offsets[4] = {w > 0 ? -1.0f / w : 0, h > 0 ? 1.0f / h : 0, 1.0f / float(source->m_TextureWidth),
                              1.0f / float(source->m_TextureHeight)};
    rs->GetDevice()->SetVertexShaderConstantF(0, offsets, 1);
    rs->SetTexture(0, source);
    rs->SetPixelShader(m_DownsamplePixel);
    rs->SetVertexShader(m_DownsampleVertex);
    rs->GetQuadBuffer()->Render();
}

// Computes texture-coordinate offsets for four taps. Mode 0 spreads them vertically and mode 1
// horizontally, at one and two steps either side; other modes use a rotated or diagonal pattern.
// With a scale of 1 and a height of 256, one step is 1/256 = 0.0039.
void BlurPostProcess::FourTapOffsets(int mode, float width, float height, float out[4][4]) const
{
    // The branches fill just some of the values; the rest, including the centre tap of the rotated
    // pattern, rely on these zeros.
    for (int i = 0; i < 4; ++i)
        out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0;
    const float s = m_OffsetScale, w = width, h = height;
    if (mode == 0) {
        const float v[4] = {-s / h, -2 * s / h, s / h, 2 * s / h};
        for (int i = 0; i < 4; ++i)
            out[i][1] = v[i];
    } else if (mode == 1) {
        const float u[4] = {-s / w, -2 * s / w, s / w, 2 * s / w};
        for (int i = 0; i < 4; ++i)
            out[i][0] = u[i];
    } else if (m_Rotated) {
        // 0, 120 and 240 degrees, in radians: three taps on a circle of one texel around the
        // centre tap, whatever m_OffsetScale is.
        const float angles[3] = {0.0f, 2.0943952f, 4.1887903f};
        for (int i = 0; i < 3; ++i) {
            out[i + 1][0] = std::sin(angles[i]) / w;
            out[i + 1][1] = -std::cos(angles[i]) / h;
        }
    } else {
        const float uv[4][2] = {{-s / w, -s / h}, {-s / w, s / h}, {s / w, s / h}, {s / w, -s / h}};
        for (int i = 0; i < 4; ++i) {
            out[i][0] = uv[i][0];
            out[i][1] = uv[i][1];
        }
    }
}

// Shared body of the four-tap filters. Without setUp, the shaders and the addressing must already
// be in place. It returns true once the quad has been submitted.
bool BlurPostProcess::DrawFourTap(Texture* texture, float width, float height, int mode, bool setUp)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || !rs->GetQuadBuffer())
        return false;
    // FourTapOffsets divides by both sizes.
    if (!ZINT_CHECK_TEXT(width > 0.0f, "TexWidth > 0.0f") || !ZINT_CHECK_TEXT(height > 0.0f, "TexHeight> 0.0f"))
        return false;
    // The same texture goes on four stages, matching the four offset registers uploaded below.
    for (uint32_t stage = 0; stage < 4; ++stage)
        rs->SetTexture(stage, texture);
    if (setUp)
        BeginPass();
    float offsets[4][4];
    FourTapOffsets(mode, width, height, offsets);
    rs->GetDevice()->SetVertexShaderConstantF(0, offsets[0], 4);
    rs->GetQuadBuffer()->Render();
    if (setUp)
        EndPass();
    return true;
}

// Leaves shaders and addressing alone, so it belongs between BeginPass and EndPass; several
// filters can then share one set-up.
void BlurPostProcess::FourTapFilter(Texture* texture, float width, float height)
{
    DrawFourTap(texture, width, height, m_FilterMode, false);
}

// The rotated or diagonal pattern whatever the filter mode, with the shaders and addressing set up.
void BlurPostProcess::Apply(Texture* texture, float width, float height) { DrawFourTap(texture, width, height, 2, true); }

void BlurPostProcess::SetAddressing(int samplers, uint32_t mode)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs ? rs->GetDevice() : nullptr;
    if (!device)
        return;
    for (int s = 0; s < samplers; ++s) {
        device->SetSamplerState(DWORD(s), D3DSAMP_ADDRESSU, mode);
        device->SetSamplerState(DWORD(s), D3DSAMP_ADDRESSV, mode);
    }
}

void BlurPostProcess::BeginPass()
{
    if (RenderServer* rs = g_pRenderSg) {
        rs->SetPixelShader(m_PixelShader_1_1);
        rs->SetVertexShader(m_VertexShader_1_1);
    }
    // Taps beyond the border then repeat the edge texel instead of fetching from the opposite
    // side.
    SetAddressing(4, D3DTADDRESS_CLAMP);
}

// Sets wrapping rather than the mode found at BeginPass, so a caller that used another mode has to
// set it again.
void BlurPostProcess::EndPass() { SetAddressing(4, D3DTADDRESS_WRAP); }
// For passes that read one texture, such as Blur, which sets no addressing itself.
void BlurPostProcess::ClampSampler0() { SetAddressing(1, D3DTADDRESS_CLAMP); }
void BlurPostProcess::WrapSampler0() { SetAddressing(1, D3DTADDRESS_WRAP); }

namespace {

// Returns either a blur that is ready to use or null. After a failed Init the object is given up
// through Release, and its destructor lets go of the shaders that did load.
ITexturePostProcess* CreateBlur(RenderServer&)
{
    auto* blur = new BlurPostProcess();
    if (blur->Init())
        return blur;
    blur->Release();
    return nullptr;
}

} // namespace

void InstallBlurPostProcessHook()
{
    // Starts from the current hooks so that the other entries survive when the whole set is
    // written back.
    RenderShaderHooks hooks = GetRenderShaderHooks();
    hooks.createBlurPostProcess = &CreateBlur;
    SetRenderShaderHooks(hooks);
}

} // namespace Zint

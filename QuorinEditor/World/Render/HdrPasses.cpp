/*
 * Creates the floating-point scene target and brings its picture to the back buffer. CreateTargets
 * must succeed before the scene is drawn; it picks the format, builds the main and helper targets
 * and loads the shaders. At the end of the frame Resolve runs RenderFinal, then Present. Without a
 * depth surface of its own, the main target is resolved straight to the back buffer; with one, the
 * final pass writes back into it and Present shows it. Both steps read through ReadableSource,
 * whose copy is tracked by m_Resolved.
 */
#include "World/Render/HdrPasses.h"

#include "World/Render/RenderStateGuard.h"
#include "World/Render/ScreenPass.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Texture.h"

#include <algorithm>

namespace Zint {

namespace {

// A full-screen pass's states for the object's lifetime: the render states and the first `samplers`
// samplers kept, solid fill and the screen-pass states set; the end puts the fill mode back first.
class ScreenPassScope {
public:
    // The guards are built in the initialiser list, so they exist before the body changes a state.
    // The members' declaration order matters for this.
    ScreenPassScope(RenderServer& rs, int samplers) : m_Rs(rs), m_States(&rs), m_Samplers(&rs, samplers)
    {
        rs.GetDevice()->GetRenderState(D3DRS_FILLMODE, &m_Fill);
        rs.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        SetScreenPassStates(rs);
    }
    ~ScreenPassScope() { m_Rs.SetRenderState(D3DRS_FILLMODE, m_Fill); }
    ScreenPassScope(const ScreenPassScope&) = delete;
    ScreenPassScope& operator=(const ScreenPassScope&) = delete;

private:
    RenderServer& m_Rs;
    RenderStateGuard m_States;
    SamplerStateGuard m_Samplers;
    // Keeps a defined value for the destructor when GetRenderState fails, as it can on a pure
    // device.
    DWORD m_Fill = D3DFILL_SOLID;
};

} // namespace

HdrPasses::~HdrPasses() { ReleaseTargets(); }

// ReleaseTargets also drops the shaders, so nothing made by the old server is used with the new
// one.
void HdrPasses::SetServer(RenderServer* server)
{
    if (server == m_Server)
        return;
    ReleaseTargets();
    m_Server = server;
}

void HdrPasses::ReleaseShaders()
{
    if (m_BrightPS)
        m_BrightPS->Release();
    if (m_FinalPS)
        m_FinalPS->Release();
    if (m_PostProcessVS)
        m_PostProcessVS->Release();
    m_BrightPS = m_FinalPS = nullptr;
    m_PostProcessVS = nullptr;
    // The blur pass is looked up by id from the server, so the pointer is just forgotten here, and
    // InitBlur fetches it again.
    m_BlurPass = nullptr;
}

void HdrPasses::ReleaseTargets()
{
    m_Main.reset();
    m_Resolve.reset();
    m_Bright.reset();
    m_Downsample.reset();
    m_Blur.reset();
    m_Resolved = false;
    ReleaseShaders();
}

// The type is filled in whatever the result; CheckTargets uses that alone. The server must be set.
bool HdrPasses::BackBufferMultisampled(D3DMULTISAMPLE_TYPE& type) const
{
    type = m_Server->GetPresentParameters().MultiSampleType;
    return type != D3DMULTISAMPLE_NONE;
}

// Decides the way out of the main target: true means the final pass draws back into it and Present
// is needed.
bool HdrPasses::HasOwnDepth() const { return m_Main && m_Main->GetDepthSurface(); }

D3DFORMAT HdrPasses::ChooseFormat(RenderServer& server, bool& filterable)
{
    filterable = false;
    IDirect3D9* d3d = server.GetD3D();
    IDirect3DDevice9* device = server.GetDevice();
    const VideoInfo* info = server.GetAdapterInfo(server.GetSelectedAdapter());
    if (!d3d || !device || !info)
        return D3DFMT_UNKNOWN;
    D3DFORMAT adapterFormats[2] = {server.GetPresentParameters().BackBufferFormat, D3DFMT_UNKNOWN};
    // CheckDeviceFormat expects a display format as the adapter format, and A8R8G8B8 is not one,
    // so its counterpart without alpha is asked about.
    if (adapterFormats[0] == D3DFMT_A8R8G8B8)
        adapterFormats[0] = D3DFMT_X8R8G8B8;
    // The current display mode's format is tried as a second choice. If the query fails, the entry
    // stays unknown and supports() skips it.
    if (server.GetFlags() & 0x2) {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(device->GetDisplayMode(0, &mode)))
            adapterFormats[1] = mode.Format;
    }
    constexpr D3DFORMAT kFormats[] = {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F};
    auto supports = [&](D3DFORMAT format, DWORD usage) {
        for (D3DFORMAT adapter : adapterFormats)
            if (adapter != D3DFMT_UNKNOWN &&
                SUCCEEDED(d3d->CheckDeviceFormat(info->m_dwAdapter, D3DDEVTYPE_HAL, adapter, usage, D3DRTYPE_TEXTURE,
                                                 format)))
                return true;
        return false;
    };
    // Blending outranks the order of formats. If half floats can be rendered but not blended,
    // while full floats can do both, this loop returns full floats; the loop below would have
    // taken half floats.
    for (D3DFORMAT format : kFormats)
        if (supports(format, D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)) {
            filterable = true;
            return format;
        }
    // Here filterable is still false, so the caller gets the other shader variant and point
    // sampling.
    for (D3DFORMAT format : kFormats)
        if (supports(format, D3DUSAGE_RENDERTARGET))
            return format;
    return D3DFMT_UNKNOWN;
}

bool HdrPasses::CheckTargets()
{
    if (!m_Server || !m_Main || !m_Bright || !m_Downsample || !m_Blur)
        return false;
    // A multisampled main target has no texture, so without the resolve copy there is no way to
    // read it.
    if (!m_Main->GetColorTexture().GetD3DTexture() && !m_Resolve)
        return false;
    D3DMULTISAMPLE_TYPE type;
    BackBufferMultisampled(type);
    // Direct3D 9 wants colour and depth surfaces with the same multisample type. A main target
    // with its own depth does not depend on the back buffer's, so a different type is accepted.
    if (m_Main->GetMultiSampleType() != type && !m_Main->GetDepthSurface())
        return false;
    return m_Main->GetWidth() == m_Server->GetWidth() && m_Main->GetHeight() == m_Server->GetHeight();
}

// An existing target is kept without a look at its size or format; CreateTargets must reset it
// first when either changes. Sizes are raised to at least 1: a width of 4 gives 4 / 8 = 0, which
// becomes 1.
bool HdrPasses::MakeTarget(std::unique_ptr<RenderTarget>& target, uint32_t width, uint32_t height,
                           const char* warning)
{
    if (target)
        return true;
    target = std::make_unique<RenderTarget>();
    if (target->Create(std::max(width, 1u), std::max(height, 1u), m_Format, D3DFMT_UNKNOWN, 0))
        return true;
    target.reset();
    LogPrint("%s", warning);
    return false;
}

// Loaded shaders are kept, so ReleaseShaders has to run before another variant can take effect.
bool HdrPasses::LoadShaders()
{
    const PixelShaderKey key = m_Filterable ? 0 : kUnfilterableKey;
    if (!m_BrightPS)
        m_BrightPS = m_Server->CreatePixelShader("ps:HDRBrightPass.psh", &key);
    if (!m_FinalPS)
        m_FinalPS = m_Server->CreatePixelShader("ps:HDRFinalPass.psh", &key);
    return m_BrightPS && m_FinalPS;
}

// Can be called repeatedly: what still fits is kept and the missing parts are made. After a
// failure, the parts already made stay for the next call.
bool HdrPasses::CreateTargets(uint32_t width, uint32_t height)
{
    if (!m_Server || !m_Server->GetDevice() || width == 0 || height == 0)
        return false;
    D3DMULTISAMPLE_TYPE samples;
    const bool multisampled = BackBufferMultisampled(samples);
    if (m_Main) {
        const bool sameSize = m_Main->GetWidth() == width && m_Main->GetHeight() == height;
        const bool fits = m_Main->GetMultiSampleType() == samples || m_Main->GetDepthSurface();
        if (!sameSize || !fits) {
            m_Main.reset();
            m_Resolve.reset();
            // The smaller targets depend on size and format, not on multisampling, so a change of
            // sample type alone leaves them.
            if (!sameSize) {
                m_Bright.reset();
                m_Downsample.reset();
                m_Blur.reset();
            }
        }
    }
    if (!m_Main) {
        const D3DFORMAT format = ChooseFormat(*m_Server, m_Filterable);
        if (format == D3DFMT_UNKNOWN) {
            LogPrint("Format for HDR rendering not found..");
            return false;
        }
        if (format != m_Format) {
            // Shaders of the other variant and targets of the other format go.
            ReleaseShaders();
            m_Resolve.reset();
            m_Bright.reset();
            m_Downsample.reset();
            m_Blur.reset();
        }
        m_Format = format;
        m_Main = std::make_unique<RenderTarget>();
        // The sample type goes into the upper 16 bits of the flags: four samples give 4 << 16 =
        // 0x40000.
        const uint32_t flags =
            multisampled ? (uint32_t(samples) << 16 | RT_MULTISAMPLED | RT_DEFAULT_DEPTH) : RT_DEFAULT_DEPTH;
        bool made = m_Main->Create(width, height, format, D3DFMT_UNKNOWN, flags);
        // If the multisampled target cannot be made, a plain one is tried with its own depth
        // surface, since a multisampled default depth cannot be paired with it. This is the case
        // HasOwnDepth detects.
        if (!made && multisampled)
            made = m_Main->Create(width, height, format, m_Server->GetDepthStencilFormat(), 0);
        if (!made) {
            m_Main.reset();
            return false;
        }
    }
    if (!LoadShaders())
        return false;
    // Made even when the main target is readable itself, because the glow pass of FramePasses
    // needs it as its HDR copy.
    if (!m_Resolve) {
        m_Resolve = std::make_unique<RenderTarget>();
        if (!m_Resolve->Create(width, height, m_Format, D3DFMT_UNKNOWN, 0)) {
            m_Resolve.reset();
            LogPrint("WARING: Failed to initialize HDRI resolve texture");
            return false;
        }
    }
    // At 1280x720 the bright target is 640x360, and the other two are 160x90. The first failure
    // stops the rest.
    bool all = MakeTarget(m_Bright, width / 2, height / 2, "WARNING: Failed to initialize HDRI bright pass target");
    all = all && MakeTarget(m_Downsample, width / 8, height / 8, "WARNING: Failed to initialize HDRI down sample target");
    all = all && MakeTarget(m_Blur, width / 8, height / 8, "WARNING: Failed to initialize HDRI blur target");
    return all;
}

// The result depends on the vertex shader alone. A missing blur pass is logged, and RenderFinal
// then skips the blur steps.
bool HdrPasses::InitBlur()
{
    if (!m_PostProcessVS && !(m_PostProcessVS = m_Server->CreateVertexShader("vs:PostProcessSimple.vsh")))
        LogPrint("WARNING: Failed to initialize PostProcessSimple.vsh vertex shader");
    if (!m_BlurPass) {
        if (!m_Server->GetPostProcess(kBlurPostProcessId))
            m_Server->CreateBlurPostProcess();
        m_BlurPass = static_cast<BlurPostProcess*>(m_Server->GetPostProcess(kBlurPostProcessId));
        if (!m_BlurPass)
            LogPrint("WARNING: Failed to intialize blur post process");
    }
    return m_PostProcessVS != nullptr;
}

// Returns null when there is no target or the copy fails. The copy is made once and reused until
// m_Resolved is cleared, so code that redraws the main target must clear the flag before reading
// again.
Texture* HdrPasses::ReadableSource()
{
    if (!m_Main)
        return nullptr;
    // A multisampled target has no texture; a target the final pass draws back into is read from a copy.
    const bool needsCopy = !m_Main->GetColorTexture().GetD3DTexture() || HasOwnDepth();
    if (!needsCopy)
        return &m_Main->GetColorTexture();
    if (!m_Resolve || !m_Resolve->GetColorTexture().GetD3DTexture())
        return nullptr;
    if (!m_Resolved) {
        if (!CopySurface(*m_Server, m_Main->GetRenderSurface(), nullptr, m_Resolve->GetRenderSurface(), false))
            return nullptr;
        m_Resolved = true;
    }
    return &m_Resolve->GetColorTexture();
}

void HdrPasses::Resolve()
{
    RenderFinal();
    Present();
}

void HdrPasses::RenderFinal()
{
    // A copy made earlier in the frame may lack what was drawn since, so it is taken anew.
    m_Resolved = false;
    if (!m_Server || !m_Main || !m_Bright || !m_Downsample || !m_Blur)
        return;
    Texture* source = ReadableSource();
    if (!source || !InitBlur())
        return;
    RenderServer& rs = *m_Server;
    IDirect3DDevice9* device = rs.GetDevice();
    ScreenPassScope scope(rs, 2);
    const DWORD filter = m_Filterable ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    SetSamplerFilter(rs, 0, filter, D3DTEXF_NONE);
    const float w = float(m_Main->GetWidth()), h = float(m_Main->GetHeight());

    // Bright pass at half size.
    rs.SetRenderTarget(m_Bright.get(), true);
    rs.SetTexture(0, source);
    rs.SetPixelShader(m_BrightPS);
    // The last two rows hold four offsets of half a source texel, one towards each corner; at
    // 1280x720 that is about 0.00039 by 0.00069. A half-size pixel's centre lies where four source
    // texels meet, so the offsets reach the centres of those texels.
    const float bright[3][4] = {{1, 0, 0, 0},
                                {-0.5f / w, 0.5f / h, 0.5f / w, 0.5f / h},
                                {-0.5f / w, -0.5f / h, 0.5f / w, -0.5f / h}};
    device->SetPixelShaderConstantF(0, bright[0], 3);
    DrawScreenQuad(rs, m_PostProcessVS, float(m_Bright->GetWidth()), float(m_Bright->GetHeight()));

    // Blur at an eighth, both ways.
    if (m_BlurPass) {
        m_BlurPass->ClampSampler0();
        // The two small targets take turns, because a target cannot be read while it is drawn
        // into: down-sample, horizontally into blur, then vertically back. The result ends in
        // m_Downsample, which the final pass reads.
        rs.SetRenderTarget(m_Downsample.get(), true);
        m_BlurPass->Downsample(&m_Bright->GetColorTexture());
        rs.SetRenderTarget(m_Blur.get(), true);
        m_BlurPass->ComputeWeights(3.0f);
        m_BlurPass->Blur(BLUR_HORIZONTAL, &m_Downsample->GetColorTexture(), true);
        rs.SetRenderTarget(m_Downsample.get(), true);
        m_BlurPass->Blur(BLUR_VERTICAL, &m_Blur->GetColorTexture(), true);
        m_BlurPass->WrapSampler0();
    }

    // Final tone pass.
    SetScreenPassStates(rs);
    // The scene picture maps one texel to one pixel and needs no filter; the eighth-size blur is
    // stretched and gets linear filtering where the format allows it.
    SetSamplerFilter(rs, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    SetSamplerFilter(rs, 1, filter, D3DTEXF_NONE);
    // Replaces the bright pass's first constant with the size of one blur texel: for 160x90, 1/160
    // = 0.00625 and 1/90, about 0.0111.
    const float downTexel[4] = {1.0f / float(m_Downsample->GetWidth()), 1.0f / float(m_Downsample->GetHeight()), 0, 0};
    device->SetPixelShaderConstantF(0, downTexel, 1);
    // Null selects the back buffer. When the main target is drawn into, source is the resolve
    // copy, so the pass does not read its own output.
    rs.SetRenderTarget(HasOwnDepth() ? m_Main.get() : nullptr, false);
    rs.SetTexture(0, source);
    rs.SetTexture(1, &m_Downsample->GetColorTexture());
    rs.SetPixelShader(m_FinalPS);
    DrawScreenQuad(rs, m_PostProcessVS, float(rs.GetWidth()), float(rs.GetHeight()));
    // Unbound so that these targets are not still set as textures when they are next drawn into.
    rs.SetTexture(0, nullptr);
    rs.SetTexture(1, nullptr);
    rs.SetPixelShader(nullptr);
    rs.SetVertexShader(nullptr);
}

void HdrPasses::Present()
{
    if (!m_Server || !HasOwnDepth())
        return;
    // RenderFinal has just drawn the toned picture into the main target, so its earlier copy is
    // out of date.
    m_Resolved = false;
    Texture* source = ReadableSource();
    if (!source || !InitBlur())
        return;
    RenderServer& rs = *m_Server;
    IDirect3DDevice9* device = rs.GetDevice();
    ScreenPassScope scope(rs, 1);
    SetSamplerFilter(rs, 0, D3DTEXF_POINT, D3DTEXF_NONE);
    rs.SetRenderTarget(nullptr, false);
    // Without a pixel shader the fixed-function stage applies, and the operations below pass the
    // texture's colour and alpha through unchanged.
    rs.SetPixelShader(nullptr);
    rs.SetTexture(0, source);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    DrawScreenQuad(rs, m_PostProcessVS, float(m_Main->GetWidth()), float(m_Main->GetHeight()));
    // The stage operations are set back by hand to modulate, not to a saved value.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    rs.SetTexture(0, nullptr);
    rs.SetVertexShader(nullptr);
}

} // namespace Zint

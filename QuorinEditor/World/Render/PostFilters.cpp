/*
 * Holds the settings of the post filters and draws the blurred glow over the picture. PostFilters
 * reads and writes the settings in the World, and itself owns a reference to the volume texture of
 * the table filter. BloomPass makes its targets, shader and blur on demand: Render and RenderGlow
 * both begin with Init, copy the current picture, and blur an image of an eighth of the size back
 * and forth between the two m_Bloom targets. In both, the finished blur ends in m_Bloom[0] and is
 * drawn into the render target that was current on entry.
 */
#include "World/Render/PostFilters.h"

#include "Kernel/Report.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Texture.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/ScreenPass.h"
#include "RenderSystem/RenderManager.h"

#include <string>

namespace Zint {

PostFilters::~PostFilters() { DropVolume(); }

void PostFilters::DropVolume()
{
    if (m_Volume)
        m_Volume->Release();
    m_Volume = nullptr;
}

// The sky factor is held to 0..255, so -5 is stored as 0 and 300 as 255. The glow factors are
// stored as given.
void PostFilters::SetPostFilterParams(float factor0, float factor1, float factor2, int skyFactor)
{
    PostFilterSettings& p = m_World.GetPostFilter();
    p.glowFactors[0] = factor0;
    p.glowFactors[1] = factor1;
    p.glowFactors[2] = factor2;
    p.glowSkyFactor = uint32_t(skyFactor < 0 ? 0 : skyFactor > 255 ? 255 : skyFactor);
}

// Each output may be null when the caller does not want that value.
void PostFilters::GetPostFilterParams(float* factor0, float* factor1, float* factor2, int* skyFactor) const
{
    const PostFilterSettings& p = m_World.GetPostFilter();
    if (factor0)
        *factor0 = p.glowFactors[0];
    if (factor1)
        *factor1 = p.glowFactors[1];
    if (factor2)
        *factor2 = p.glowFactors[2];
    if (skyFactor)
        *skyFactor = int(p.glowSkyFactor);
}

// A null pointer leaves that setting as it is, so one value can be changed alone. The array order
// (radius, bias, scale, power) is the layout of ssao and must match the getter below.
void PostFilters::SetAmbientOcclusionParams(const float* radius, const float* bias, const float* scale,
                                            const float* power)
{
    PostFilterSettings& p = m_World.GetPostFilter();
    const float* in[4] = {radius, bias, scale, power};
    for (int i = 0; i < 4; ++i)
        if (in[i])
            p.ssao[i] = *in[i];
}

void PostFilters::GetAmbientOcclusionParams(float* radius, float* bias, float* scale, float* power) const
{
    const PostFilterSettings& p = m_World.GetPostFilter();
    float* out[4] = {radius, bias, scale, power};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = p.ssao[i];
}

// Loads the new texture before letting go of the old one, so a failed load keeps both the previous
// texture and its stored name. A null or empty name switches the texture off and counts as
// success.
bool PostFilters::SetPostFilterVolumeTexture(RenderServer* server, const char* name)
{
    PostFilterSettings& p = m_World.GetPostFilter();
    if (!name || !*name) {
        DropVolume();
        p.lookupTexture.Assign("");
        return true;
    }
    Texture* loaded = server ? server->LoadTexture((std::string(name) + "<volume=true,mips=none>").c_str()) : nullptr;
    // A texture that loaded but is not a volume still carries a reference, which has to be given
    // back before refusing it.
    if (!loaded || loaded->GetKind() != TEXTURE_VOLUME) {
        if (loaded)
            loaded->Release();
        LogPrint("WARNING: Failed to load volume texture <%s>", name);
        return false;
    }
    DropVolume();
    m_Volume = loaded;
    if (p.lookupTexture.GetText() != name)
        p.lookupTexture.Assign(name);
    return true;
}

// Unlike a change of texture, this drops the old one first, so after a failure there is no volume
// and IsTableFilterActive gives false. The name stays in the settings, and a later call can try
// again. An empty name is a success with nothing to load.
bool PostFilters::ReloadVolumeTexture(RenderServer* server)
{
    const std::string name = m_World.GetPostFilter().lookupTexture.GetText();
    DropVolume();
    return name.empty() || SetPostFilterVolumeTexture(server, name.c_str());
}

// Plain bloom gives way whenever HDR is active, whatever the setting says.
bool PostFilters::IsBloomActive(bool hdrActive) const
{
    return m_World.GetPostFilter().glowEnabled && !hdrActive && IsAvailable(PostPass::Bloom);
}

// The setting alone is not enough: the volume must be loaded as well, and an alpha of 0 turns the
// filter off.
bool PostFilters::IsTableFilterActive() const
{
    return m_World.GetPostFilter().tableAlpha > 0.0f && m_Volume && IsAvailable(PostPass::TableFilter);
}

bool PostFilters::IsSsaoActive() const
{
    return m_World.GetPostFilter().ssaoEnabled && IsAvailable(PostPass::Ssao);
}

// A sky factor of 255 is the one value that needs no export.
bool PostFilters::ExportsGlowSky() const { return m_World.GetPostFilter().glowSkyFactor != 255; }

// ---- bloom ----

BloomPass::~BloomPass() { Release(); }

// Must run while the server is still alive because of the shader release. m_Blur was fetched from
// the server and is not owned here, so it is only forgotten. Every pointer is cleared, which makes
// a second call harmless and lets Init start afresh.
void BloomPass::Release()
{
    m_PostFilterTarget.reset();
    m_Bloom[0].reset();
    m_Bloom[1].reset();
    if (m_PostProcessVS)
        m_PostProcessVS->Release();   // gives back its reference on the server too
    m_PostProcessVS = nullptr;
    if (m_PostAdditivePS)
        m_PostAdditivePS->Release();
    m_PostAdditivePS = nullptr;
    m_Blur = nullptr;
    m_Server = nullptr;
}

// Compares the size only, so a target that CopyPicture remade in another format is kept while its
// size still matches. On failure the pointer is left null and the next call tries again.
bool BloomPass::MakeTarget(std::unique_ptr<RenderTarget>& target, uint32_t width, uint32_t height)
{
    if (target && target->GetWidth() == width && target->GetHeight() == height)
        return true;
    target = std::make_unique<RenderTarget>();
    if (!target->Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0)) {
        target.reset();
        return false;
    }
    return true;
}

// Runs at the start of each draw and makes just what is absent or has the wrong size, which is
// also how a change of the server's size is picked up. After a failure the parts already made
// stay, and the next call carries on from them.
bool BloomPass::Init(RenderServer& server)
{
    if (m_Server && m_Server != &server)
        Release();
    m_Server = &server;
    const uint32_t w = server.GetWidth(), h = server.GetHeight();
    if (!MakeTarget(m_PostFilterTarget, w, h)) {
        LogPrint("WARNING: Failed to create render post filter target (%d,%d)", int(w), int(h));
        return false;
    }
    // A 1920 by 1080 server gives 240 by 135; the lower limit of 1 keeps a very small window from
    // asking for a target of size 0.
    for (int i = 0; i < 2; ++i)
        if (!MakeTarget(m_Bloom[i], std::max(w / 8, 1u), std::max(h / 8, 1u))) {
            LogPrint("WARNING: Failed to create bloom render target (%d)", i);
            return false;
        }
    if (!m_PostProcessVS && !(m_PostProcessVS = server.CreateVertexShader("vs:PostProcessSimple.vsh"))) {
        LogPrint("WARNING: Failed to initialize PostProcessSimple.vsh vertex shader");
        return false;
    }
    if (!m_Blur) {
        // The blur is shared through the server, so it is created only if nobody has done so yet.
        if (!server.GetPostProcess(kBlurPostProcessId))
            server.CreateBlurPostProcess();
        m_Blur = static_cast<BlurPostProcess*>(server.GetPostProcess(kBlurPostProcessId));
        if (!m_Blur) {
            LogPrint("WARNING: Failed to intialize blur post process");
            return false;
        }
    }
    return true;
}

// Returns the pass's own target, which stays owned by it and is overwritten by the next copy. Null
// means that the surface, the target or the copy could not be had.
RenderTarget* BloomPass::CopyPicture(RenderServer& server, bool linear)
{
    IDirect3DSurface9* source = CurrentColorSurface(server);
    D3DSURFACE_DESC desc{};
    if (!source || FAILED(source->GetDesc(&desc)))
        return nullptr;
    // The copy keeps the picture's size and format.
    if (m_PostFilterTarget && m_PostFilterTarget->GetRenderSurface()) {
        D3DSURFACE_DESC own{};
        m_PostFilterTarget->GetRenderSurface()->GetDesc(&own);
        if (own.Format != desc.Format || own.Width != desc.Width || own.Height != desc.Height)
            m_PostFilterTarget.reset();
    }
    if (!m_PostFilterTarget) {
        m_PostFilterTarget = std::make_unique<RenderTarget>();
        if (!m_PostFilterTarget->Create(desc.Width, desc.Height, desc.Format, D3DFMT_UNKNOWN, 0)) {
            m_PostFilterTarget.reset();
            LogPrint("WARNING: Failed to create render post filter target (%d,%d)", int(desc.Width), int(desc.Height));
            return nullptr;
        }
    }
    if (!CopySurface(server, source, nullptr, m_PostFilterTarget->GetRenderSurface(), linear))
        return nullptr;
    return m_PostFilterTarget.get();
}

// Blurs the whole picture, in contrast to RenderGlow, which blurs only the objects of one render
// list. The failures that return false come before any target is switched.
bool BloomPass::Render(RenderServer& server, bool showOnly)
{
    if (!Init(server) || !server.GetQuadBuffer())
        return false;
    IDirect3DDevice9* device = server.GetDevice();
    RenderTarget* previous = server.GetCurrentRenderTarget();
    if (!CopyPicture(server, false))
        return false;
    // Direct3D resets the viewport to the full target whenever render target 0 is set, so the
    // caller's is saved here and put back after the last switch.
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    RenderStateGuard guard(&server);
    SetScreenPassStates(server);

    m_Blur->ClampSampler0();
    server.SetRenderTarget(m_Bloom[0].get(), true);
    m_Blur->Downsample(&m_PostFilterTarget->GetColorTexture());
    server.SetRenderTarget(m_Bloom[1].get(), true);
    m_Blur->ComputeWeights(3.0f);
    // The two directions go from m_Bloom[0] to m_Bloom[1] and back, since a texture must not be
    // read while it is the render target.
    m_Blur->Blur(BLUR_HORIZONTAL, &m_Bloom[0]->GetColorTexture(), true);
    server.SetRenderTarget(m_Bloom[0].get(), true);
    m_Blur->Blur(BLUR_VERTICAL, &m_Bloom[1]->GetColorTexture(), true);
    m_Blur->WrapSampler0();

    // Added back by alpha into the target that was current.
    server.SetRenderTarget(previous, false);
    device->SetViewport(&viewport);
    const float texel[4] = {1.0f / float(m_Bloom[0]->GetWidth()), 1.0f / float(m_Bloom[0]->GetHeight()), 0, 0};
    device->SetVertexShaderConstantF(0, texel, 1);
    server.SetVertexShader(m_PostProcessVS);
    server.SetPixelShader(nullptr);
    server.SetTexture(0, &m_Bloom[0]->GetColorTexture());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // The blur is scaled by its alpha and added to the picture. Pixels with alpha 0 would add
    // nothing and are dropped by the alpha test. With showOnly none of this is set up.
    if (!showOnly) {
        server.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        server.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        server.SetRenderState(D3DRS_ALPHAREF, 0);
        server.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    }
    // The mask 0x7 is red, green and blue, so the alpha of the target is left alone.
    server.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    server.GetQuadBuffer()->Render();
    // Unbinds m_Bloom[0], which becomes a render target again on the next call.
    server.SetTexture(0, nullptr);
    server.SetVertexShader(nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    return true;
}

// Uses the picture's own surface as the place to draw the glowing objects, after saving the
// picture to hdrCopy or, if that is null, to the pass's own copy. The returns above the clear
// leave the picture untouched.
bool BloomPass::RenderGlow(RenderServer& server, RenderManager& manager, RenderTarget* hdrCopy)
{
    if (!Init(server) || !server.GetQuadBuffer())
        return false;
    // Made here and not in Init, so that plain bloom does not depend on this shader.
    if (!m_PostAdditivePS && !(m_PostAdditivePS = server.CreatePixelShader("ps:PostAdditive.psh")))
        return false;
    IDirect3DDevice9* device = server.GetDevice();
    RenderTarget* previous = server.GetCurrentRenderTarget();
    IDirect3DSurface9* picture = CurrentColorSurface(server);
    RenderTarget* copy = hdrCopy;
    if (copy ? !CopySurface(server, picture, nullptr, copy->GetRenderSurface(), true)
             : !(copy = CopyPicture(server, true)))
        return false;

    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    RenderStateGuard guard(&server);
    SamplerStateGuard samplers(&server, 4);
    // The glowing objects alone, on black.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    server.SetZEnable(true);
    manager.Sort(RGL_ADDITIVEBLUR, 10);
    manager.Render(RGL_ADDITIVEBLUR);
    const bool shrunk = CopySurface(server, picture, nullptr, m_Bloom[0]->GetRenderSurface(), true);

    SetScreenPassStates(server);
    // If the shrink failed the blur is skipped, but the function must go on to the final quad,
    // which then gets null for the glow and still brings the picture back.
    if (shrunk) {
        m_Blur->BeginPass();
        m_Blur->SetFilterParams(1.0f, 0);
        const float w = float(m_Bloom[0]->GetWidth()), h = float(m_Bloom[0]->GetHeight());
        server.SetRenderTarget(m_Bloom[1].get(), true);
        m_Blur->SetFilterMode(1);
        m_Blur->FourTapFilter(&m_Bloom[0]->GetColorTexture(), w, h);
        server.SetRenderTarget(m_Bloom[0].get(), true);
        m_Blur->SetFilterMode(0);
        m_Blur->FourTapFilter(&m_Bloom[1]->GetColorTexture(), w, h);
        m_Blur->SetFilterMode(2);
        m_Blur->EndPass();
        server.SetTexture(2, nullptr);
        server.SetTexture(3, nullptr);
    }

    // The copy with the blurred glow added, back into the picture.
    server.SetRenderTarget(previous, false);
    // Has to follow the switch of target, which has just reset the viewport.
    device->SetViewport(&viewport);
    SetScreenPassStates(server);
    DrawTwoTextureScreenQuad(server, m_PostAdditivePS, m_PostProcessVS, &copy->GetColorTexture(),
                             shrunk ? &m_Bloom[0]->GetColorTexture() : nullptr, float(copy->GetWidth()),
                             float(copy->GetHeight()));
    return true;
}

} // namespace Zint

#include "World/Render/PostFilters.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

#include <string>

namespace Zint {

PostFilters::~PostFilters() { DropVolume(); }

void PostFilters::DropVolume()
{
    if (m_Volume)
        m_Volume->Release();
    m_Volume = nullptr;
}

void PostFilters::SetPostFilterParams(float factor0, float factor1, float factor2, int skyFactor)
{
    PostFilterSettings& p = m_World.GetPostFilter();
    p.glowFactors[0] = factor0;
    p.glowFactors[1] = factor1;
    p.glowFactors[2] = factor2;
    p.glowSkyFactor = uint32_t(skyFactor < 0 ? 0 : skyFactor > 255 ? 255 : skyFactor);
}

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

bool PostFilters::SetPostFilterVolumeTexture(RenderServer* server, const char* name)
{
    PostFilterSettings& p = m_World.GetPostFilter();
    if (!name || !*name) {
        DropVolume();
        p.lookupTexture.Assign("");
        return true;
    }
    Texture* loaded = server ? server->LoadTexture((std::string(name) + "<volume=true,mips=none>").c_str()) : nullptr;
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

bool PostFilters::ReloadVolumeTexture(RenderServer* server)
{
    const std::string name = m_World.GetPostFilter().lookupTexture.GetText();
    DropVolume();
    return name.empty() || SetPostFilterVolumeTexture(server, name.c_str());
}

bool PostFilters::IsBloomActive(bool hdrActive) const
{
    return m_World.GetPostFilter().glowEnabled && !hdrActive && IsAvailable(PostPass::Bloom);
}

bool PostFilters::IsTableFilterActive() const
{
    return m_World.GetPostFilter().tableAlpha > 0.0f && m_Volume && IsAvailable(PostPass::TableFilter);
}

bool PostFilters::IsSsaoActive() const
{
    return m_World.GetPostFilter().ssaoEnabled && IsAvailable(PostPass::Ssao);
}

bool PostFilters::ExportsGlowSky() const { return m_World.GetPostFilter().glowSkyFactor != 255; }

} // namespace Zint

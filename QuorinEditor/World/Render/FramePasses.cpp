/*
 * Runs the image passes of a frame, each behind its own conditions, and counts those that succeed.
 * BeginFrame comes first: it stores the context the passes read and clears the depth-map flag,
 * which RenderDepthMap sets and ambient occlusion requires. The refraction pass reads the depth
 * map's target as well. BloomPass lends its picture copies to ambient occlusion and the colour
 * table, and a failing filter is reported to the shared PostFilters.
 */
#include "World/Render/FramePasses.h"

#include "World/Render/PostFilters.h"
#include "World/Render/RenderStateGuard.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Visibility/Camera.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/TextureArray.h"

namespace Zint {

FramePasses::FramePasses(World& world, PostFilters& filters, BloomPass& bloom)
    : m_World(world), m_Filters(filters), m_Bloom(bloom)
{
}

FramePasses::~FramePasses() { Release(); }

// On a change of server, Release runs while the passes still hold what the old server made, before
// the new pointer is stored. Setting the same server again keeps the targets.
void FramePasses::SetServer(RenderServer* server)
{
    if (server != m_Server)
        Release();
    m_Server = server;
    m_Hdr.SetServer(server);
}

void FramePasses::Release()
{
    m_Hdr.ReleaseTargets();
    m_DepthMap.Release();
    m_Refraction.Release();
    m_Ssao.Release();
    m_Table.Release();
    m_Sky.Release();
    // The common shader parameters hold a raw pointer to this array, so it is cleared before the
    // array is destroyed. An array installed by someone else is left in place.
    if (m_CoreTextures) {
        Shader::Parameters& params = Shader::GetCommonParameters();
        if (params.m_TextureSources[Shader::SLOT_CORE] == m_CoreTextures.get())
            params.m_TextureSources[Shader::SLOT_CORE] = nullptr;
        m_CoreTextures.reset();
    }
}

void FramePasses::BeginFrame(const FrameContext& context)
{
    m_Context = context;
    m_Stats = {};
    // Ambient occlusion tests this flag, so a depth map left from an earlier frame is not used in
    // this one.
    m_DepthMapDrawn = false;
}

// A null texture clears the slot. With no core array installed there is nothing to clear, so the
// array is created just for a real texture. An index out of range is ignored.
void FramePasses::BindCoreTexture(int index, Texture* texture)
{
    if (index < 0 || index >= Shader::TEXTURE_NUMBER_IDS)
        return;
    Shader::Parameters& params = Shader::GetCommonParameters();
    TextureArray* core = params.m_TextureSources[Shader::SLOT_CORE];
    if (!core) {
        if (!texture)
            return;
        if (!m_CoreTextures) {
            m_CoreTextures = std::make_unique<TextureArray>();
            m_CoreTextures->m_bOwns = false;
        }
        core = m_CoreTextures.get();
        params.m_TextureSources[Shader::SLOT_CORE] = core;
    }
    // An array that is too short is grown first, an installed one included, so that an accepted
    // index has a slot to go into.
    if (core->GetNumTextures() < Shader::TEXTURE_NUMBER_IDS)
        core->SetNumTextures(Shader::TEXTURE_NUMBER_IDS);
    core->SetLoadedTexture(index, texture);
}

void FramePasses::RenderDepthMap(RenderManager& manager, bool withTerrain)
{
    if (!m_Server || !m_Context.camera || !r_depthmap.GetBool() || m_Context.inReflection)
        return;
    m_DepthMapDrawn = m_DepthMap.Render(*m_Server, manager, m_World, *m_Context.camera, m_Context.viewProjection,
                                        m_Context.frame, withTerrain);
    m_Stats.depthMaps += m_DepthMapDrawn ? 1 : 0;
}

void FramePasses::RenderAmbientOcclusion(bool secondary)
{
    if (!m_Server || secondary || !r_ssao.GetBool() || !m_Filters.IsSsaoActive() || !r_depthmap.GetBool() ||
        !m_DepthMapDrawn || !m_Context.camera)
        return;
    RenderTarget* work = m_Bloom.CopyPicture(*m_Server, false);
    const PostFilterSettings& settings = m_Filters.GetSettings();
    // A missing picture copy counts as a failure like a failed render; the test order keeps the
    // null from being dereferenced.
    if (!work || !m_Ssao.Render(*m_Server, *m_DepthMap.GetTarget(), *work, settings.ssao,
                                m_Context.camera->GetNearPlane(), m_Context.camera->GetFarPlane(),
                                settings.ssaoDebug)) {
        m_Filters.MarkUnavailable(PostPass::Ssao);   // r_ssao keeps its value
        return;
    }
    ++m_Stats.ssao;
}

void FramePasses::RenderSky()
{
    if (!m_Server || !m_Context.perspective)
        return;
    const PostFilterSettings& settings = m_Filters.GetSettings();
    const uint8_t alpha = SkyPass::SkyAlpha(settings.glowEnabled, settings.glowSkyFactor);
    if (m_Sky.Render(*m_Server, m_World, m_Context.view, m_Context.projection, alpha, m_Context.clipped))
        ++m_Stats.skies;
}

void FramePasses::RenderGlowList(RenderManager& manager, bool secondary)
{
    if (!m_Server || !manager.HasGroups(RGL_ADDITIVEBLUR))
        return;
    RenderTarget* hdrCopy = m_Context.hdrActive ? m_Hdr.GetResolveTarget() : nullptr;
    // With HDR on but no resolve target, the list falls through to the plain draw without marking
    // the glow unavailable, so a later frame can still blur it.
    if (!secondary && m_Filters.IsAvailable(PostPass::Glow) && (!m_Context.hdrActive || hdrCopy)) {
        if (m_Bloom.RenderGlow(*m_Server, manager, hdrCopy)) {
            ++m_Stats.glows;
            return;
        }
        m_Filters.MarkUnavailable(PostPass::Glow);
    }
    // Also reached when RenderGlow has just failed, so the list still appears in that frame.
    RenderStateGuard guard(m_Server);
    manager.Sort(RGL_ADDITIVEBLUR, 10);
    manager.Render(RGL_ADDITIVEBLUR);
    ++m_Stats.plainGlowLists;
}

void FramePasses::RenderRefraction(RenderManager& manager, int refractionHandle, int depthHandle)
{
    if (!m_Server || m_Context.inReflection || !manager.HasGroups(RGL_REFRACTION))
        return;
    if (!m_Refraction.Copy(*m_Server, m_DepthMap))
        return;
    BindCoreTexture(refractionHandle, &m_Refraction.GetTarget()->GetColorTexture());
    BindCoreTexture(depthHandle, &m_DepthMap.GetTarget()->GetColorTexture());
    // The clip-to-texture step follows the view projection, which gives the projector a matrix
    // straight to the copy's texture coordinates.
    const Matrix toTexture = m_Context.viewProjection * RefractionPass::ClipToTexture();
    manager.SetProjectorTransform(0, &toTexture, 255, 23);
    {
        RenderStateGuard guard(m_Server);
        manager.Sort(RGL_REFRACTION, 2);
        manager.Render(RGL_REFRACTION);
    }
    // The slots are cleared after the draw, so the core array keeps no pointer to targets that
    // Release may free.
    BindCoreTexture(refractionHandle, nullptr);
    BindCoreTexture(depthHandle, nullptr);
    ++m_Stats.refractions;
}

void FramePasses::RenderPostFilters()
{
    if (!m_Server)
        return;
    // A failure keeps the level's settings: only this session goes without the pass.
    if (m_Filters.IsBloomActive(m_Context.hdrActive)) {
        if (m_Bloom.Render(*m_Server, r_showglow.GetBool()))
            ++m_Stats.blooms;
        else
            m_Filters.MarkUnavailable(PostPass::Bloom);
    }
    const PostFilterSettings& settings = m_Filters.GetSettings();
    if (m_Filters.IsTableFilterActive()) {
        // The copy is requested after bloom has run, because the colour table is applied to the
        // picture as it stands then.
        RenderTarget* copy = m_Bloom.CopyPicture(*m_Server, true);
        if (copy && m_Table.Render(*m_Server, *copy, *m_Filters.GetVolumeTexture(), settings.tableAlpha))
            ++m_Stats.tableFilters;
        else
            m_Filters.MarkUnavailable(PostPass::TableFilter);
    }
    // A flare that returns false is simply not counted; unlike bloom and the table, it is not
    // marked unavailable and is tried again next frame.
    if (m_Context.perspective && m_Sky.RenderFlare(*m_Server, m_World, m_Context.view, m_Context.projection))
        ++m_Stats.flares;
}

} // namespace Zint

// The effects pass of the frame: the visible effect objects run and drawn, their particles drawn by the
// effect system's particle renderer, and the flares that test their own sight drawn after the scene.
#include "World/Render/WorldRenderer.h"

#include "World/DrawConstants.h"
#include "World/DrawObject.h"
#include "World/Render/ParticleQueue.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/QuadTree.h"

namespace Zint {

namespace {

constexpr uint32_t kSelectedEffect = 0xFFFF0000u;
// The local colour and the device's factor both start from this value, so the comparison in the
// loop begins in step with the device.
constexpr uint32_t kFirstTextureFactor = 0xFFC80000u;
// Deferred effects advance by this fixed step, not by the frame's m_TimeStep.
constexpr float kDeferredStep = 0.05f;

EffectSystemFactory& Factory()
{
    // Created on the first call, so a factory can be set during static initialisation of another
    // source file.
    static EffectSystemFactory factory;
    return factory;
}

// Texture stage 0 takes colour and alpha from the texture factor (true) or from the texture again.
void StageFromFactor(RenderServer& rs, bool factor)
{
    IDirect3DDevice9* device = rs.GetDevice();
    const DWORD arg = factor ? D3DTA_TFACTOR : D3DTA_TEXTURE;
    device->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg);
    device->SetTextureStageState(0, D3DTSS_COLOROP, factor ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, factor ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
}

} // namespace

void SetEffectSystemFactory(EffectSystemFactory factory) { Factory() = std::move(factory); }
const EffectSystemFactory& GetEffectSystemFactory() { return Factory(); }

// Runs each visible effect with the given step and sets deferred ones aside in m_DeferredEffects
// for RenderEffectsPass. An empty list returns before device state is touched.
void WorldRenderer::RenderEffects(float step)
{
    RenderServer& rs = *m_Server;
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    const bool showSelected = r_showselected.GetBool();
    const bool outdoors = m_CameraVisArea == nullptr;
    const int n = vis.GetCount(VIS_EFFECTS);
    if (n == 0)
        return;
    // The texture factor is put back for the passes after this one.
    DWORD factorBefore = 0xFFFFFFFFu;
    rs.GetDevice()->GetRenderState(D3DRS_TEXTUREFACTOR, &factorBefore);
    rs.SetPixelShader(nullptr);
    rs.SetVertexShader(nullptr);
    rs.SetTexture(0, nullptr);
    // No texture or shader is bound at this point, so the colour of the effects' own drawing comes
    // from the texture factor.
    StageFromFactor(rs, true);
    uint32_t color = kFirstTextureFactor;
    rs.SetRenderState(D3DRS_TEXTUREFACTOR, color);
    for (int i = 0; i < n; ++i) {
        QuadTreeData* entry = vis.Get(VIS_EFFECTS, i);
        auto* object = entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr;
        // An entry whose frame number differs from the current one is not part of this frame's
        // visible set.
        if (!object || entry->m_FrameId != frame || IsSkipped(object))
            continue;
        auto* effect = dynamic_cast<IRenderEffect*>(object);
        // Without a vis area around the camera the view counts as outdoors, and indoor-only
        // effects are left out.
        if (!effect || (outdoors && effect->IsIndoorOnlyEffect()))
            continue;
        if (effect->IsDeferredEffect()) {
            m_DeferredEffects.push_back(object);
            continue;
        }
        const auto* drawn = dynamic_cast<const DrawObject*>(object);
        // Selection colour wins over the object's own; an effect that is not a DrawObject gets
        // opaque white.
        const uint32_t wanted = showSelected && object->IsSelected() ? kSelectedEffect : drawn ? drawn->GetColor() : 0xFFFFFFFFu;
        // Neighbouring effects of equal colour share one state change.
        if (wanted != color) {
            color = wanted;
            rs.SetRenderState(D3DRS_TEXTUREFACTOR, color);
            SetDrawColorConstant(&rs, color);
        }
        SetDrawFlagsConstant(&rs, true, false);
        effect->RenderEffect(step, rs, color, m_Particles, m_CameraPosition);
    }
    StageFromFactor(rs, false);
    rs.SetRenderState(D3DRS_TEXTUREFACTOR, factorBefore);
}

// Runs the ordinary effects first, because that step collects the deferred ones. In both halves
// the effects run before m_Particles is rendered, since they are handed that queue to fill. Fog is
// off while particles are drawn and then returns to m_FogOn.
void WorldRenderer::RenderEffectsPass(Camera& camera)
{
    RenderServer& rs = *m_Server;
    if (m_DrawMask & DRAW_EFFECTS) {
        rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
        RenderEffects(m_TimeStep);
        if (m_Particles)
            m_Particles->Render(camera, 0);
        rs.SetRenderState(D3DRS_FOGENABLE, m_FogOn ? TRUE : FALSE);
    }
    // Tested after the ordinary half, which may have just added entries.
    if (!(m_DrawMask & DRAW_DEFERRED_EFFECTS) || m_DeferredEffects.empty())
        return;
    if (m_Particles)
        m_Particles->BeginFrame(true);
    for (ObjectClass* object : m_DeferredEffects)
        if (auto* effect = dynamic_cast<IRenderEffect*>(object))
            effect->RenderEffect(kDeferredStep, rs, 0xFFFFFFFFu, m_Particles, m_CameraPosition);
    rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
    // These effects test their own sight, so the depth buffer must not hide them again. Testing
    // and writing are both switched back on for whatever is drawn next.
    rs.SetZEnable(false);
    rs.SetZWrite(false);
    if (m_Particles)
        m_Particles->Render(camera, 0);
    rs.SetZEnable(true);
    rs.SetZWrite(true);
    rs.SetRenderState(D3DRS_FOGENABLE, m_FogOn ? TRUE : FALSE);
}

} // namespace Zint

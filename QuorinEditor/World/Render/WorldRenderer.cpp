// Render resources, frame setup and the frame driver.
#include "World/Render/WorldRenderer.h"

#include "World/Render/SceneOverlays.h"

#include "World/Render/FramePasses.h"
#include "World/Render/ParticleQueue.h"
#include "World/Render/PostFilters.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/RenderTerrain.h"
#include "World/Render/ShadowMaps.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {
namespace {

// Render-manager batch ids of the vegetation and of its sun-shadow receivers.
constexpr uint8_t kVegetationBatch = 17, kVegetationReceiverBatch = 18;

// Render states take a DWORD, so the fog distances go in as raw float bits: 1.0f becomes
// 0x3F800000, not 1.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Relies on Matrix having the same layout as D3DXMATRIX, sixteen floats in the same order.
const D3DXMATRIX* AsD3D(const Matrix& m) { return reinterpret_cast<const D3DXMATRIX*>(&m); }

bool IsOrthographicView(World& world)
{
    IRenderView* view = world.GetActiveView();
    return view && view->GetViewType() != VIEW_PERSPECTIVE;
}

// Visits every kind the render path keeps a stamp on.
template <class Fn>
void ForEachRenderEntry(World& world, Fn&& fn)
{
    for (uint32_t id = World::kFirstClassId; id <= World::kLastClassId; ++id)
        world.ForEachInList(id, [&](ObjectClass* object) {
            // The casts are tried in turn and the first that fits decides; an object of no such
            // kind, or with no entry, is passed over.
            QuadTreeData* entry = nullptr;
            if (auto* m = dynamic_cast<IRenderModelObject*>(object))
                entry = m->GetRenderEntry();
            else if (auto* p = dynamic_cast<IRenderPortal*>(object))
                entry = p->GetRenderEntry();
            else if (auto* a = dynamic_cast<IRenderVisArea*>(object))
                entry = a->GetRenderEntry();
            else if (auto* o = dynamic_cast<IRenderOccluder*>(object))
                entry = o->GetRenderEntry();
            if (entry)
                fn(*entry);
        });
}

struct HandleName {
    int index;
    const char* name;
};

// The back buffer's size: from the presentation parameters, which a reset has already changed.
void BackBufferSize(const RenderServer& server, float out[4])
{
    const D3DPRESENT_PARAMETERS& pp = server.GetPresentParameters();
    out[0] = float(pp.BackBufferWidth ? pp.BackBufferWidth : server.GetWidth());
    out[1] = float(pp.BackBufferHeight ? pp.BackBufferHeight : server.GetHeight());
    // Half a pixel in texture units: a 1280 by 720 buffer gives 0.000390625 and about 0.000694. A
    // zero size gives 0 instead of a division by zero.
    out[2] = out[0] > 0 ? 0.5f / out[0] : 0.0f;
    out[3] = out[1] > 0 ? 0.5f / out[1] : 0.0f;
}

} // namespace

WorldRenderer::WorldRenderer(World& world)
    : m_World(world), m_ShadowMaps(std::make_unique<ShadowMaps>()), m_CoreTextures(std::make_unique<TextureArray>()),
      m_PostFilters(std::make_unique<PostFilters>(world)), m_Bloom(std::make_unique<BloomPass>())
{
    m_CoreTextures->m_bOwns = false;
    m_CascadeTexture.SetIdentity();
    // -1 stands for a parameter that was not found; the constant setters skip it.
    for (int& h : m_ShaderHandles)
        h = -1;
    // Each entry holds its own index, so the address of m_PassTags[PASS_OPAQUE] can serve as a
    // batch id of that value.
    for (int i = 0; i < 256; ++i)
        m_PassTags[i] = uint8_t(i);
    // The frame's image passes; their HDR stage is used once it is set (SetHdrTargets).
    m_Passes = std::make_unique<FramePasses>(world, *m_PostFilters, *m_Bloom);
}

WorldRenderer::~WorldRenderer() { FreeRenderResources(); }

// The new targets get a fresh try even if HDR was marked unavailable before. The pointer is also
// used when resources are freed, the destructor included, so the targets must outlive the renderer
// or be replaced by null first.
void WorldRenderer::SetHdrTargets(IHdrTargets* hdr)
{
    m_Hdr = hdr;
    m_PostFilters->ResetAvailability(PostPass::Hdr);
}

uint32_t WorldRenderer::GetFrameStamp() const { return m_World.GetFrameNumber(); }

// Looks up the shader parameters by name and keeps their handles for the frame code. A shader list
// or parameter that cannot be found is reported but does not stop the set-up; a missing
// parameter's handle stays at -1 and its constant is not set.
PixelShader* WorldRenderer::InitRenderResources(RenderServer& server)
{
    m_Server = &server;
    m_Passes->SetServer(&server);
    // The condition masks are registered before the shader list is loaded, so the names are known
    // by the time it is read.
    Shader::RegisterShaderConditionMask("SHADER_PLANTS", 0x10000);
    Shader::RegisterShaderConditionMask("SHADER_LOD", 0x20000);
    Shader::RegisterShaderConditionMask("SHADER_LIGHTMAP", kShaderLightmapCondition);
    if (!Shader::Effect::LoadShaderList(g_shaders.GetString(), "shaders"))
        MessageBoxA(nullptr, "Failed to load shader desc", "QuorinEditor:", MB_OK | MB_ICONERROR);

    m_RenderManager = std::make_unique<RenderManager>();
    BackBufferSize(server, m_ScreenSize);

    Shader::Parameters& params = Shader::GetCommonParameters();
    auto texture = [&](int index, const char* name, const char* warning) {
        Shader::TextureParam* t = params.FindTexture(name);
        m_ShaderHandles[index] = t && t->SlotId == Shader::SLOT_CORE && t->TextureIndex < Shader::TEXTURE_NUMBER_IDS
                                     ? int(t->TextureIndex)
                                     : -1;
        if (m_ShaderHandles[index] < 0)
            LogPrint("%s", warning);
    };
    texture(SHADERH_SHADOWBUFFER, "ShadowBuffer", "WARNING: Failed to find or incorrect 'ShadowBuffer' sampler handle..");
    texture(SHADERH_INDIRECTIONMAP, "IndirectionMap", "WARNING: Failed to find 'IndirectionMap' sampler..");
    texture(SHADERH_TERRAINSHADOWMAP, "TerrainShadowmap", "WARNING: Failed to find 'TerrainShadowmap' sampler..");
    m_ShaderHandles[SHADERH_SUNCOLORS] = params.FindArray("SunColors");
    if (!BindSunColors())
        LogPrint("WARNING: Failed to find 'SunColors' shader handler..");
    texture(SHADERH_REFLECTIONMAP, "ReflectionMap", "WARNING: Failed to find 'ReflectionMap' sampler..");
    m_ShaderHandles[SHADERH_OCEANPARAMS] = params.FindArray("OceanParams");
    if (m_ShaderHandles[SHADERH_OCEANPARAMS] < 0)
        LogPrint("WARNING: Failed to find 'OceanParams' shader handler..");
    m_ShaderHandles[SHADERH_SCREENSIZE] = params.FindVector("ScreenSize");
    if (m_ShaderHandles[SHADERH_SCREENSIZE] >= 0)
        params.SetVector(m_ShaderHandles[SHADERH_SCREENSIZE], m_ScreenSize);
    else
        LogPrint("WARNING: Failed to find 'ScreenSize' shader handler..");
    static const HandleName kVectors[] = {
        {SHADERH_DEPTHBIAS, "DepthBias"},       {SHADERH_SUNDIRECTION, "SunDirection"},
        {SHADERH_CAMERAPLANES, "CameraPlanes"}, {SHADERH_LIGHTPARAMS_Q, "LightParamsQ"},
        {SHADERH_TERRAINPROJ, "TerrainProj"},   {SHADERH_HUMANSKINAMBIENT, "HumanSkinAmbient"},
        {SHADERH_REFLECTIONPOWER, "ReflectionPower"},
    };
    for (const HandleName& v : kVectors) {
        m_ShaderHandles[v.index] = params.FindVector(v.name);
        if (m_ShaderHandles[v.index] < 0)
            LogPrint("WARNING: Failed to find '%s' shader handle..", v.name);
    }
    m_ShaderHandles[SHADERH_FRAMECULLMODE] = params.FindInt("FrameCullMode");

    if (!m_Registered) {
        server.AddResource(this);
        m_Registered = true;
    }
    m_EditorPS = server.CreatePixelShader("editor:EditorModels\\DefaultEditor.psh");
    // The particle renderer and the effects manager, when the application has an effect system.
    if (!m_EffectSystem)
        if (const EffectSystemFactory& make = GetEffectSystemFactory())
            m_EffectSystem = make(server);
    // Borrowed from the effect system, so it must not be used after that is reset.
    m_Particles = m_EffectSystem ? m_EffectSystem->GetParticleRenderer() : nullptr;
    return m_EditorPS;
}

// Gives back what InitRenderResources and the frames acquired. With no server set, the shader
// reference and the registration are skipped, so a second call, such as the destructor's after an
// explicit one, does not release them twice.
void WorldRenderer::FreeRenderResources()
{
    // The array must not point into a renderer that is gone (another one binds its own at its frame).
    Shader::Parameters& params = Shader::GetCommonParameters();
    // Compared with this renderer's own array first: another renderer may have bound its colours
    // since, and that binding has to stay.
    const int sunColors = m_ShaderHandles[SHADERH_SUNCOLORS];
    if (sunColors >= 0 && size_t(sunColors) < params.m_Arrays.size() &&
        params.m_Arrays[size_t(sunColors)].Data == m_SunColors) {
        params.m_Arrays[size_t(sunColors)].Data = nullptr;
        params.m_Arrays[size_t(sunColors)].Count = 0;
    }
    if (IRenderTerrain* terrain = GetRenderTerrain())
        terrain->ReleaseRenderResources();
    m_Bloom->Release();
    m_Passes->Release();
    BindShadowBuffer(false);
    m_ShadowMaps->Release();
    if (m_Hdr)
        m_Hdr->ReleaseTargets();
    if (m_Server) {
        // Shared with every other renderer of the server: this one gives back its reference only.
        if (m_EditorPS)
            m_EditorPS->Release();
        if (m_Registered)
            m_Server->RemoveResource(this);
    }
    m_Particles = nullptr;
    m_EffectSystem.reset();
    m_EditorPS = nullptr;
    m_Registered = false;
    m_Server = nullptr;
    m_RenderManager.reset();
}

// Direct3D 9 cannot reset a device while default-pool resources exist, so targets and textures are
// unbound first and the passes then release theirs. Server, handles and render manager are kept,
// unlike in FreeRenderResources.
void WorldRenderer::OnDeviceLost()
{
    if (!m_Server)
        return;
    m_Server->SetRenderTarget(nullptr, false);
    for (uint32_t stage = 0; stage < 16; ++stage)
        m_Server->SetTexture(stage, nullptr);
    if (m_Hdr)
        m_Hdr->ReleaseTargets();
    m_HdrActive = false;
    m_Bloom->Release();
    m_Passes->Release();
    BindShadowBuffer(false);
    m_ShadowMaps->Release();
}

// Only sizes and availability are renewed here; the HDR targets released on loss are made again by
// the next RenderFrame that needs them.
void WorldRenderer::OnDeviceReset(IDirect3DDevice9*)
{
    if (!m_Server)
        return;
    BackBufferSize(*m_Server, m_ScreenSize);
    if (m_ShaderHandles[SHADERH_SCREENSIZE] >= 0)
        Shader::GetCommonParameters().SetVector(m_ShaderHandles[SHADERH_SCREENSIZE], m_ScreenSize);
    // A new device may manage what the old one could not.
    m_PostFilters->ResetAvailability();
}

// Starts with every bit set and clears those whose variable is off, so a kind without a variable
// here stays drawn.
void WorldRenderer::UpdateRenderFlags()
{
    uint32_t flags = 0xFFFFFFFFu;
    const struct {
        ConVar* var;
        uint32_t bit;
    } kinds[] = {{&r_vegetation, DRAW_VEGETATION}, {&r_shadows, DRAW_SHADOWS}, {&r_entitys, DRAW_ENTITIES},
                 {&r_sky, DRAW_SKY},               {&r_effects, DRAW_EFFECTS}, {&r_terrain, DRAW_TERRAIN},
                 {&r_brushes, DRAW_BRUSHES}};
    for (const auto& k : kinds)
        if (!k.var->GetBool())
            flags &= ~k.bit;
    m_DrawMask = flags;
}

// The frame becomes 1 while entries become 0, so no old stamp equals the current frame.
void WorldRenderer::ResetFrameStamps()
{
    m_World.SetFrameNumber(1);
    ForEachRenderEntry(m_World, [](QuadTreeData& entry) { entry.m_FrameId = 0; });
}

// Fog distances are fractions of the view distance: with 0.5 and 1.0 at a distance of 20000 the
// fog runs from 10000 to 20000. The device states and the render manager's values are set together
// so that both describe the same fog. An orthographic view has none.
void WorldRenderer::ApplyFog()
{
    RenderServer& rs = *m_Server;
    if (!r_fog.GetBool() || IsOrthographicView(m_World)) {
        rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
        m_FogOn = false;
        if (m_RenderManager)
            m_RenderManager->m_FogEnabled = false;
        return;
    }
    const float start = m_FogStart * m_ViewDistance, end = m_FogEnd * m_ViewDistance;
    const uint32_t color = m_World.GetTerrain().GetBackgroundColor() & 0x00FFFFFFu;
    rs.SetRenderState(D3DRS_FOGENABLE, TRUE);
    rs.SetRenderState(D3DRS_FOGSTART, FloatBits(start));
    rs.SetRenderState(D3DRS_FOGEND, FloatBits(end));
    rs.SetRenderState(D3DRS_FOGCOLOR, color);
    rs.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    m_RenderManager->SetFogRange(start, end, 1.0f);
    m_RenderManager->SetFogColorPacked(color);
    m_RenderManager->m_FogEnabled = true;
    m_Fog = m_RenderManager->GetFog();
    m_FogOn = true;
}

// Refreshes the copy and points the shared parameter at it, so m_SunColors has to live as long as
// the binding does. The twelve floats are three colours of four, at offsets 0, 4 and 8.
bool WorldRenderer::BindSunColors()
{
    Shader::Parameters& params = Shader::GetCommonParameters();
    const int index = m_ShaderHandles[SHADERH_SUNCOLORS];
    if (index < 0 || size_t(index) >= params.m_Arrays.size())
        return false;
    // The lit colour, the ambient and the specular colour, as the World has them now.
    const SunParams& sun = m_World.GetSun();
    std::memcpy(m_SunColors, sun.litColor, sizeof(float) * 4);
    std::memcpy(m_SunColors + 4, sun.ambient, sizeof(float) * 4);
    std::memcpy(m_SunColors + 8, sun.specular, sizeof(float) * 4);
    params.m_Arrays[size_t(index)].Data = m_SunColors;
    params.m_Arrays[size_t(index)].Count = 12;
    return true;
}

void WorldRenderer::SetShaderConstants(Camera& camera)
{
    Shader::Parameters& params = Shader::GetCommonParameters();
    const SunParams& sun = m_World.GetSun();
    BindSunColors();
    if (m_ShaderHandles[SHADERH_SUNDIRECTION] >= 0) {
        const float v[4] = {sun.direction.x, sun.direction.y, sun.direction.z, 0.0f};
        params.SetVector(m_ShaderHandles[SHADERH_SUNDIRECTION], v);
    }
    if (m_ShaderHandles[SHADERH_HUMANSKINAMBIENT] >= 0) {
        const float* a = m_World.GetHumanAmbient();
        const float v[4] = {a[0], a[1], a[2], 0.0f};
        params.SetVector(m_ShaderHandles[SHADERH_HUMANSKINAMBIENT], v);
    }
    if (m_ShaderHandles[SHADERH_REFLECTIONPOWER] >= 0) {
        const float v[4] = {m_ReflectionPower, 1.0f, 1.0f, 1.0f};
        params.SetVector(m_ShaderHandles[SHADERH_REFLECTIONPOWER], v);
    }
    if (m_ShaderHandles[SHADERH_CAMERAPLANES] >= 0) {
        const float n = camera.GetNearPlane(), f = camera.GetFarPlane();
        // Near 10 and far 10000 give 10, 10000, 9990 and 0.0001; a far plane of 0 gives 0 for the
        // last.
        const float v[4] = {n, f, f - n, f != 0.0f ? 1.0f / f : 0.0f};
        params.SetVector(m_ShaderHandles[SHADERH_CAMERAPLANES], v);
    }
    // 2 and 3 are the values of D3DCULL_CW and D3DCULL_CCW: a mirrored view reverses the winding,
    // so the culled side swaps, as in DrawBlended.
    if (m_ShaderHandles[SHADERH_FRAMECULLMODE] >= 0 &&
        size_t(m_ShaderHandles[SHADERH_FRAMECULLMODE]) < params.m_Ints.size())
        params.m_Ints[size_t(m_ShaderHandles[SHADERH_FRAMECULLMODE])].Value = m_InReflection ? 2 : 3;
}

// Puts the per-frame state back to its start before anything is gathered or queued. RenderFrame
// must have set the view distance and the camera's far plane already, since the fog and the
// camera-plane constants are worked out from them here.
void WorldRenderer::SetupFrame(Camera& camera)
{
    RenderServer& rs = *m_Server;
    m_VectorPool.Reset();
    BeginLightFrame();
    m_RenderCamera = &camera;
    for (uint32_t s = 0; s < 8; ++s)
        rs.SetSampler(s, -1);
    const int filter = r_texfilter.GetInt();
    rs.SetFilterQuality(uint32_t(filter), 0);
    // Values other than 0, 1 and 2 leave the default filters as they were.
    if (filter == 0)
        rs.SetDefaultFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    else if (filter == 1)
        rs.SetDefaultFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT);
    else if (filter == 2)
        rs.SetDefaultFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);

    m_World.GetQuadTreeResults().ClearCounts(0, 10);
    m_VisibleActors.clear();
    m_ShadowReceivers.clear();
    m_ReceiverBoxes.clear();
    m_SunCasters.clear();
    m_NumReflectiveBrushes = 0;
    m_DeferredEffects.clear();
    if (m_Particles)
        m_Particles->BeginFrame(false);
    m_Stats = {};
    // The stamp wraps before it reaches 0xFFFFFFFF: older stamps are cleared so none matches again.
    const uint32_t before = m_World.GetFrameNumber();
    // The queue passes compare the stamp as int32_t. From 0xFFFFFFFE the count goes to 1 instead
    // of 0xFFFFFFFF, which would read as -1.
    if (before == 0xFFFFFFFEu)
        ResetFrameStamps();
    else
        m_World.SetFrameNumber(before + 1);

    SetShaderConstants(camera);
    ApplyFog();
    // Facing the camera at r_csmdist in front of it.
    camera.UpdateView();
    const Vector3 forward = camera.GetPlane(Camera::kPlaneNear).normal;
    const Vector3 normal = -forward;
    // With the eye at the origin looking along (0, 0, 1) and r_csmdist at 2000, the normal is (0,
    // 0, -1) and the constant 2000: a point at z = 1500 gives 500, in front, and one at z = 2500
    // gives -500, behind.
    m_ShadowSplitPlane = Plane(normal, -normal.Dot(camera.GetPosition() + forward * r_csmdist.GetFloat()));
    rs.SetZWrite(true);
    rs.SetZEnable(true);
}

void WorldRenderer::UpdateAreaFog()
{
    if (m_ViewDistance == m_AppliedViewDistance)
        return;
    m_World.ForEachInList(OBJ_CLASSID_VISAREA, [&](ObjectClass* object) {
        if (auto* area = dynamic_cast<IRenderVisArea*>(object))
            area->UpdateFogDistances(m_ViewDistance);
    });
    m_AppliedViewDistance = m_ViewDistance;
}

// Draws one frame, either the main picture or a secondary one into a caller's target or for the
// reflection. The order follows the data: flags and target first, then SetupFrame and the visible
// set, then the queues, then the passes that draw from them. Editor models, post filters,
// selection and overlays belong to main frames only. Without a view, camera, server or render
// manager it returns before changing any state.
void WorldRenderer::RenderFrame(Camera* camera)
{
    IRenderView* view = m_World.GetActiveView();
    if (!view || !m_RenderManager || !m_Server)
        return;
    if (!camera)
        camera = view->GetCamera();
    if (!camera)
        return;
    RenderServer& rs = *m_Server;
    m_ViewDistance = r_cameradist.GetFloat();
    // Last frame's reflection first (frames into a target of the caller's have none).
    if (!m_InReflection && m_ReflectionRequest.requested && !rs.GetCurrentRenderTarget())
        RenderReflectionMap(*camera);
    UpdateRenderFlags();
    // The reflection's mask narrows the flags, so it is applied after they are rebuilt from the
    // variables.
    if (m_InReflection)
        m_DrawMask = MaskReflectionRenderFlags(m_DrawMask, m_ReflectionRequest.mask);

    // A target the caller set makes this a secondary frame; the HDR main target is ours.
    RenderTarget* callerTarget = rs.GetCurrentRenderTarget();
    // Our own HDR target may still be bound; it is taken off and the frame counted as a main one,
    // not as a caller's.
    if (callerTarget && m_Hdr && callerTarget == m_Hdr->GetMainTarget()) {
        rs.SetRenderTarget(nullptr, false);
        callerTarget = nullptr;
    }
    uint32_t width = callerTarget ? callerTarget->GetWidth() : rs.GetWidth();
    uint32_t height = callerTarget ? callerTarget->GetHeight() : rs.GetHeight();

    m_HdrActive = false;
    // A failed set-up turns HDR off for the session only: r_hdri keeps the level's value.
    if (r_hdri.GetBool() && m_PostFilters->IsAvailable(PostPass::Hdr) && !callerTarget && !m_InReflection) {
        if (m_Hdr && (m_Hdr->CheckTargets() || (m_Hdr->CreateTargets(width, height) && m_Hdr->CheckTargets())) &&
            m_Hdr->GetMainTarget()) {
            rs.SetRenderTarget(m_Hdr->GetMainTarget(), false);
            rs.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                                  m_World.GetTerrain().GetBackgroundColor() & 0x00FFFFFFu, 1.0f, 0);
            m_HdrActive = true;
        } else {
            // Stops the attempt from being repeated in later frames until SetHdrTargets or a
            // device reset clears the mark.
            m_PostFilters->MarkUnavailable(PostPass::Hdr);
        }
    }

    if (m_InReflection) {
        width = uint32_t(m_ReflectionRequest.width);
        height = uint32_t(m_ReflectionRequest.height);
    }
    D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
    // Set after any target switch, because Direct3D 9 resets the viewport to the whole target when
    // render target 0 changes.
    rs.SetViewport(viewport);
    UpdateAreaFog();

    // HDR is never active in a secondary frame, as both conditions were excluded above.
    m_Secondary = callerTarget != nullptr || m_InReflection;
    if (!m_Secondary) {
        if (std::fabs(r_gamma.GetFloat() - rs.GetGamma()) > 0.001f)
            rs.SetGamma(r_gamma.GetFloat());
        rs.SetRenderState(D3DRS_FILLMODE, r_wireframe.GetBool() ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        if (width > 0) {
            // Height over width: 1280 by 720 gives 0.5625.
            const float aspect = float(height) / float(width);
            if (aspect != camera->GetAspect())
                camera->SetAspect(aspect);
        }
        if (view->GetViewType() == VIEW_PERSPECTIVE)
            camera->SetFarPlane(m_ViewDistance);
    }

    // SetupFrame clears the result lists and advances the stamp, so it has to run before the
    // visible set is gathered; the queues accept only entries carrying the new stamp.
    SetupFrame(*camera);
    GatherVisibleSet(*camera);

    m_ViewMatrix = camera->GetViewMatrix();
    m_ProjMatrix = camera->GetProjectionMatrix();
    m_ViewProjMatrix = m_ViewMatrix * m_ProjMatrix;
    m_CameraPosition = camera->GetPosition();
    Matrix identity;
    identity.SetIdentity();
    rs.SetTransform(D3DTS_PROJECTION, AsD3D(m_ProjMatrix));
    rs.SetTransform(D3DTS_VIEW, AsD3D(m_ViewMatrix));
    rs.SetTransform(D3DTS_WORLD, AsD3D(identity));

    RenderManager& rm = *m_RenderManager;
    rm.Clear();
    const SunParams& sun = m_World.GetSun();
    // The sun's ambient is the frame colour that the queue passes read, replace per area and
    // restore.
    rm.SetColorRGBA(sun.ambient[0], sun.ambient[1], sun.ambient[2], 1.0f);
    rm.m_FogEnabled = m_FogOn;

    m_TimeStep = kFixedTimeStep;
    // Without a clock, and on the first reading, the fixed step is used. Later steps are the
    // difference clamped between 0 and kMaxTimeStep, so readings of 10.0 then 9.5 give 0. A clock
    // with no value forgets the last reading, so the next one starts from the fixed step rather
    // than counting the whole gap.
    if (m_Clock) {
        if (const std::optional<double> now = m_Clock()) {
            if (m_LastClock)
                m_TimeStep = float(std::min(std::max(*now - *m_LastClock, 0.0), double(kMaxTimeStep)));
            m_LastClock = now;
        } else {
            m_LastClock.reset();
        }
    }
    m_RenderTime += m_TimeStep;
    rm.m_FrameNumber = m_World.GetFrameNumber();
    rm.m_MaterialTime = m_RenderTime;
    rm.m_MaterialTime2 = m_TimeStep;
    rm.SetCamera(&m_ViewMatrix, &m_ProjMatrix, &m_ViewProjMatrix);
    // Held by address, so the position has to stay in place until the frame is drawn.
    rm.m_CameraPosition = &m_CameraPosition;
    {
        // The image passes of this frame.
        FrameContext passes;
        passes.camera = camera;
        passes.view = m_ViewMatrix;
        passes.projection = m_ProjMatrix;
        passes.viewProjection = m_ViewProjMatrix;
        passes.frame = m_World.GetFrameNumber();
        passes.hdrActive = m_HdrActive;
        passes.inReflection = m_InReflection;
        passes.clipped = m_InReflection;
        passes.perspective = view->GetViewType() == VIEW_PERSPECTIVE;
        m_Passes->BeginFrame(passes);
    }

    const bool shadows = (m_DrawMask & DRAW_SHADOWS) && r_csmsplits.GetInt() >= 1 && r_shadowmapsize.GetInt() >= 1 &&
                         view->GetViewType() == VIEW_PERSPECTIVE;
    if (shadows) {
        const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
        // Room for the visible brushes and entities plus 256 more: 300 and 100 reserve 656, which
        // avoids regrowth while they are queued.
        m_ShadowReceivers.reserve(size_t(vis.GetCount(VIS_BRUSHES) + vis.GetCount(VIS_ENTITIES) + 256));
    }
    if (m_DrawMask & DRAW_BRUSHES)
        QueueBrushes(shadows, m_TimeStep);
    if (m_DrawMask & DRAW_ENTITIES)
        QueueEntities(shadows);
    if (m_DrawMask & DRAW_VEGETATION)
        if (auto* vegetation = dynamic_cast<IRenderVegetation*>(&m_World.GetVegetation()))
            vegetation->QueueVisible(*view, rm, nullptr, kVegetationBatch, kVegetationReceiverBatch);
    if (!m_Secondary)
        QueueEditorModels();
    m_Passes->RenderDepthMap(rm, (m_DrawMask & DRAW_TERRAIN) && GetRenderTerrain());

    // The terrain is drawn by the opaque pass: its receivers with the cascades, the rest at its end.
    PrepareTerrainPass(*camera, shadows);
    RenderOpaquePass(*camera, shadows);
    // Ambient occlusion and the sky over the opaque scene.
    m_Passes->RenderAmbientOcclusion(m_Secondary);
    if (m_DrawMask & DRAW_SKY)
        m_Passes->RenderSky();
    RenderShadowMaskLights();
    RenderProjectorLights();
    RenderPointLights();
    m_Passes->RenderGlowList(rm, m_Secondary);
    RenderEffectsPass(*camera);
    if (!m_Secondary && r_showselected.GetBool())
        DrawSelectionHighlight();
    // Blended surfaces mix with what is already in the target, so they wait until the opaque
    // scene, sky and lights are there.
    DrawBlended();
    m_Passes->RenderRefraction(rm, m_ShaderHandles[SHADERH_INDIRECTIONMAP], m_ShaderHandles[SHADERH_SHADOWBUFFER]);
    // The frame's own HDR stage tone-maps before the post filters and the overlays, which then draw
    // in the picture's colours; another stage resolves at the end.
    HdrPasses* ownHdr = m_HdrActive && m_Hdr == &m_Passes->GetHdr() ? &m_Passes->GetHdr() : nullptr;
    if (ownHdr && !m_Secondary)
        ownHdr->RenderFinal();
    if (!m_Secondary) {
        RenderPostFilters();
        DrawOverlays();
    }
    // Our own stage presents the picture it tone-mapped above; another stage resolves its target
    // now; without HDR neither runs.
    if (ownHdr && !m_Secondary)
        ownHdr->Present();
    else if (m_HdrActive)
        m_Hdr->Resolve();
    if (m_HdrActive)
        rs.SetRenderTarget(nullptr, false);
    if (!m_InReflection)
        ChooseReflection(*camera);
    EndFrame();
}

void WorldRenderer::DrawOpaque()
{
    RenderStateGuard guard(m_Server);
    RenderManager& rm = *m_RenderManager;
    m_Server->SetZEnable(true);
    m_Server->SetZWrite(true);
    // 0x7 allows red, green and blue but not alpha, so opaque surfaces leave the alpha channel as
    // it is; 0xF at the end opens all four again.
    m_Server->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    m_Server->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    rm.m_BatchFilter = 255;
    rm.m_FilterExcludes = false;
    rm.Sort(RGL_OPAQUE | RGL_ALPHATEST, 8);
    rm.Render(RGL_OPAQUE | RGL_ALPHATEST);
    m_Server->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

// Draws the blended list in two parts divided by the batch filter: first only PASS_VEGETATION,
// then, with the filter inverted, everything else.
void WorldRenderer::DrawBlended()
{
    RenderManager& rm = *m_RenderManager;
    if (!rm.HasGroups(RGL_BLENDED))
        return;
    RenderStateGuard guard(m_Server);
    RenderServer& rs = *m_Server;
    // Alpha-tested vegetation first, drawn directly with blending.
    rm.m_BatchFilter = PASS_VEGETATION;
    rm.m_FilterExcludes = false;
    RenderGroupList* list = rm.GetGroupList(RGL_BLENDED);
    if (list->Sort(2) > 0) {
        // Depth is written even though the plants blend, so nearer leaves hide those drawn behind
        // them later.
        rs.SetZWrite(true);
        rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        rs.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        rs.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        rs.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // With GREATER an alpha of exactly 64 is discarded and 65 is kept.
        rs.SetRenderState(D3DRS_ALPHAREF, 64);
        rs.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        rs.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        list->Render(rs.GetDevice());
    }
    // Switched off again so that the second part starts without the vegetation's blending and
    // alpha test.
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rs.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    rs.SetRenderState(D3DRS_CULLMODE, m_InReflection ? D3DCULL_CW : D3DCULL_CCW);
    rm.m_FilterExcludes = true;
    rm.Sort(RGL_BLENDED, 2);
    rm.Render(RGL_BLENDED);
    rm.m_FilterExcludes = false;
    rm.m_BatchFilter = 255;
    rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

void WorldRenderer::RenderPostFilters()
{
    if (m_Server)
        m_Passes->RenderPostFilters();
}

void WorldRenderer::DrawOverlays()
{
    RenderStateGuard guard(m_Server);
    RenderServer& rs = *m_Server;
    rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
    DrawEditorOverlays();
    std::vector<DebugLine>& lines = GetDebugLines();
    // Lines are drawn untextured and without shaders, already in world space, then dropped, so one
    // is shown in a single main frame; secondary frames do not get here and leave them waiting.
    if (!lines.empty()) {
        rs.SetPixelShader(nullptr);
        rs.SetVertexShader(nullptr);
        rs.SetTexture(0, nullptr);
        Matrix identity;
        identity.SetIdentity();
        rs.SetTransform(D3DTS_WORLD, AsD3D(identity));
        for (const DebugLine& line : lines)
            DrawLine(line.start, line.end, line.color);
        lines.clear();
    }
    if (auto* selection = dynamic_cast<SelectionManager*>(&m_World.GetSelectionManager()))
        selection->RenderSelectionBoxes();
    if (SceneOverlayHook hook = GetSceneOverlayHook())
        hook(m_World, rs);
}

void WorldRenderer::DrawSelectionHighlight()
{
    auto* selection = dynamic_cast<SelectionManager*>(&m_World.GetSelectionManager());
    if (!selection || selection->GetNumSelected() == 0)
        return;
    RenderStateGuard guard(m_Server);
    m_Server->SetRenderState(D3DRS_FOGENABLE, FALSE);
    selection->RenderSelectionHighlight();
}

// Runs after the last draw, since Consolidate may free arrays that light sets queued this frame
// still point to. Nothing obtained from the vector pool may be used past this call.
void WorldRenderer::EndFrame()
{
    m_PlaneStack.FreeRetired();
    m_PlaneStack.SetTop(0);
    m_VectorPool.Consolidate();
}

} // namespace Zint

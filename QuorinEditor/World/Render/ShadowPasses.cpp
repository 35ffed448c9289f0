// The sun's cascaded shadows and the opaque pass they start: per cascade the casters' depth is drawn
// from the sun into the shadow map's 1024 x 1024 corner, then the receivers that reach the cascade are
// drawn with the shadow texture matrix of that cascade; the receivers beyond the last cascade and every
// other opaque object follow without shadow. The two planes that bound a cascade clip its receivers as
// device clip planes (in clip space), and reach the shaders as the second projector transform too (a
// point's signed distances to them in its first two columns) for shaders that discard by themselves.
// The terrain's nodes take part as receivers the same way, drawn after the objects of each cascade;
// the terrain's other nodes close the opaque pass.
#include "World/Render/WorldRenderer.h"

#include "World/Render/Reflection.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/RenderTerrain.h"
#include "World/Render/ShadowMapTarget.h"
#include "World/Render/ShadowMaps.h"
#include "World/Render/ShadowReceivers.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"

#include <algorithm>
#include <cstring>

namespace Zint {
namespace {

// Relies on Matrix holding sixteen floats row by row, the layout of D3DXMATRIX.
const D3DXMATRIX* AsD3D(const Matrix& m) { return reinterpret_cast<const D3DXMATRIX*>(&m); }

// A shadow texture matrix that sends every point outside the map: the lookup finds no caster.
const Matrix kNoShadowLookup = [] {
    // Only the last row is filled, so the position drops out and every point with w = 1 goes to
    // (-1, -1) at depth 0, left of and above the 0..1 range.
    Matrix m;
    for (auto& row : m.m)
        for (float& v : row)
            v = 0.0f;
    m.m[3][0] = -1.0f;
    m.m[3][1] = -1.0f;
    m.m[3][3] = 1.0f;
    return m;
}();

// The signed distances of a point to two planes in the first two columns (w kept).
Matrix PlaneColumns(const Plane& a, const Plane& b)
{
    Matrix m;
    for (auto& row : m.m)
        for (float& v : row)
            v = 0.0f;
    // Multiplying a row vector by this matrix yields distance to a, distance to b, 0, w; the
    // planes must be in the space of the positions the shader multiplies.
    const Plane* planes[2] = {&a, &b};
    for (int c = 0; c < 2; ++c) {
        m.m[0][c] = planes[c]->normal.x;
        m.m[1][c] = planes[c]->normal.y;
        m.m[2][c] = planes[c]->normal.z;
        m.m[3][c] = planes[c]->d;
    }
    m.m[3][3] = 1.0f;
    return m;
}

// Keeps every point.
const Plane kAlwaysInFront(Vector3(0, 0, 0), 1.0f);
// Both columns give 1 for every point, so a shader that discards negative distances drops nothing.
// It must stay below kAlwaysInFront, since constants of one file are initialised in the order they
// are written.
const Matrix kNoShadowClip = PlaneColumns(kAlwaysInFront, kAlwaysInFront);

// The receiver nodes no cascade finished: drawn beyond the last one without shadow, in the normal variant.
void FinishTerrainReceivers(IRenderTerrain& terrain, uint32_t normalVariant)
{
    for (int n = 0; n < terrain.GetNumTerrainNodes(); ++n) {
        // Tag 0 marks a node that takes no part and PASS_OPAQUE one that was never a receiver; a
        // split other than -1 means a cascade has already drawn the last of it.
        const int tag = terrain.GetTerrainNodeTag(n);
        if (tag != 0 && tag != PASS_OPAQUE && terrain.GetTerrainNodeSplit(n) == -1)
            terrain.SetTerrainNode(n, PASS_RECEIVER_LEFTOVER, normalVariant, -1);
    }
}

} // namespace

// Takes a world-space plane and hands the device its clip-space form, which is what Direct3D 9
// expects when vertex shaders are used. If the transform fails, the plane last set at that index
// stays. Enabling the plane is left to the caller.
void WorldRenderer::SetClipPlane(int index, const Plane& plane)
{
    float clip[4];
    if (ClipSpacePlane(plane.normal, plane.d, m_ViewProjMatrix, clip))
        m_Server->GetDevice()->SetClipPlane(DWORD(index), clip);
}

void WorldRenderer::RestoreClipPlanes()
{
    // Back to the frame's own: the mirror's plane in the reflection frame, else none.
    if (m_InReflection)
        m_Server->GetDevice()->SetClipPlane(0, m_ReflectionClipPlane);
    // Bit 0 enables plane 0, where the mirror's plane has just been put back; the cascades use
    // that same index for their far plane, so it cannot simply be left in place.
    m_Server->SetRenderState(D3DRS_CLIPPLANEENABLE, m_InReflection ? 1 : 0);
}

// Neutralises both projector transforms for a batch: lookups leave the map, and both plane
// distances read 1, so nothing is shadowed or discarded. Batch 255 uses the wider list mask, any
// other batch just the opaque and alpha-tested lists.
void WorldRenderer::SetNoSunShadow(RenderManager& manager, uint8_t batch)
{
    const uint32_t lists = batch == 255 ? 23u : uint32_t(RGL_OPAQUE | RGL_ALPHATEST);
    manager.SetProjectorTransform(0, &kNoShadowLookup, batch, lists);
    manager.SetProjectorTransform(1, &kNoShadowClip, batch, lists);
}

// The receiver list and the tag list run in parallel, so an object's position in one is its
// position in the other. An object that is not a receiver gives -1.
int WorldRenderer::GetReceiverTag(const ObjectClass* object) const
{
    for (size_t i = 0; i < m_ShadowReceivers.size(); ++i)
        if (m_ShadowReceivers[i] == object)
            return m_ReceiverTags[i];
    return -1;
}

void WorldRenderer::SetCoreTexture(int index, Texture* texture)
{
    if (m_CoreTextures->GetNumTextures() < Shader::TEXTURE_NUMBER_IDS)
        m_CoreTextures->SetNumTextures(Shader::TEXTURE_NUMBER_IDS);
    m_CoreTextures->SetLoadedTexture(index, texture);
    // The shared shader parameters now point into this renderer, so BindShadowBuffer(false) has to
    // run before the renderer goes away.
    Shader::GetCommonParameters().m_TextureSources[Shader::SLOT_CORE] = m_CoreTextures.get();
}

// Binds the texture that holds the depth: the depth surface of a hardware map, otherwise the
// colour surface. With no map, or a shader handle out of range, a request to bind ends up
// unbinding.
void WorldRenderer::BindShadowBuffer(bool on)
{
    Shader::Parameters& params = Shader::GetCommonParameters();
    const int index = m_ShaderHandles[SHADERH_SHADOWBUFFER];
    if (m_CoreTextures->GetNumTextures() < Shader::TEXTURE_NUMBER_IDS)
        m_CoreTextures->SetNumTextures(Shader::TEXTURE_NUMBER_IDS);
    RenderTarget* map = m_ShadowMaps->GetShadowMap();
    if (on && map && index >= 0 && index < Shader::TEXTURE_NUMBER_IDS) {
        SetCoreTexture(index, m_ShadowMaps->IsHardware() ? &map->GetDepthTexture() : &map->GetColorTexture());
        return;
    }
    // Unbound: the shaders' core textures are empty again (nothing is left pointing at this renderer).
    for (int i = 0; i < m_CoreTextures->GetNumTextures(); ++i)
        m_CoreTextures->SetLoadedTexture(i, nullptr);
    // The slot is reset only while it still points at this renderer's list, so a list set by
    // someone else is not disturbed.
    if (params.m_TextureSources[Shader::SLOT_CORE] == m_CoreTextures.get())
        params.m_TextureSources[Shader::SLOT_CORE] = &params.m_EmptyTextures;
}

// Draws the casters inside the given planes into the current render target, so a ShadowMapTarget
// must be alive around the call. The models are queued in a render manager of their own, which
// leaves the frame's main queue untouched. The result is the number of models queued; the caller
// uses 0 to skip the shadow lookup altogether.
int WorldRenderer::DrawShadowCasters(const Matrix& view, const Matrix& projection, const FrustumPlanes& planes,
                                     const std::vector<ObjectClass*>& casters)
{
    if (!m_ShadowRender)
        m_ShadowRender = std::make_unique<RenderManager>();
    RenderManager& sr = *m_ShadowRender;
    const uint32_t frame = m_World.GetFrameNumber();
    // The manager is given the addresses of these matrices and of the eye, which is why they are
    // members and not locals.
    m_ShadowView = view;
    m_ShadowProj = projection;
    m_ShadowViewProj = view * projection;
    Matrix inverse;
    // The light's position is the translation of the inverted view; a view that cannot be inverted
    // falls back to the origin.
    m_ShadowEye = InvertMatrix(view, inverse) ? inverse.GetTranslation() : Vector3();
    sr.Clear();
    sr.SetCamera(&m_ShadowView, &m_ShadowProj, &m_ShadowViewProj);
    sr.m_CameraPosition = &m_ShadowEye;
    sr.m_FrameNumber = frame;
    sr.m_MaterialTime = m_RenderTime;
    sr.m_FogEnabled = false;
    sr.m_LightSet = nullptr;
    sr.m_BatchFilter = 255;
    sr.m_FilterExcludes = false;
    sr.SetColor(RM_NEUTRAL_COLOR);
    sr.SetSpecialRenderStateId(1);
    int drawn = 0;
    for (ObjectClass* object : casters) {
        auto* model = dynamic_cast<IRenderModelObject*>(object);
        if (!model || !model->HasModelInstance())
            continue;
        Box3 box;
        object->GetAABB(&box);
        if (!planes.IsBoxInside(box))
            continue;
        RenderParams params;
        params.batchId = &m_PassTags[PASS_OPAQUE];
        model->QueueModel(sr, params, 0, frame);
        ++drawn;
    }
    // Opaque and alpha-tested groups are sorted and drawn separately, each with its own sort mode.
    if (sr.HasGroups(RGL_OPAQUE | RGL_ALPHATEST)) {
        sr.Sort(RGL_OPAQUE, 3);
        sr.Render(RGL_OPAQUE);
        sr.Sort(RGL_ALPHATEST, 4);
        sr.Render(RGL_ALPHATEST);
    }
    sr.SetSpecialRenderStateId(-1);
    sr.Clear();
    // The queue's draw left the light's camera on the device.
    IDirect3DDevice9* device = m_Server->GetDevice();
    // The main view is put back here because the receivers, drawn right after the casters, need
    // the frame's camera and not the sun's.
    device->SetTransform(D3DTS_VIEW, AsD3D(m_ViewMatrix));
    device->SetTransform(D3DTS_PROJECTION, AsD3D(m_ProjMatrix));
    m_Server->SetTransform(D3DTS_VIEW, AsD3D(m_ViewMatrix));
    m_Server->SetTransform(D3DTS_PROJECTION, AsD3D(m_ProjMatrix));
    return drawn;
}

// Fills out afresh for one cascade. Objects outside the camera's view are looked up in the
// quadtree, as a tower behind the viewer can still shade the ground ahead. Without a quadtree, or
// when the matrix has no inverse, the queued casters alone are returned.
void WorldRenderer::CollectSunCasters(const Matrix& casterViewProj, std::vector<ObjectClass*>& out)
{
    // The queued casters, and those the camera does not see whose shadow may reach into the cascade.
    out = m_SunCasters;
    Matrix inverse;
    if (!m_World.HasQuadTree() || !InvertMatrix(casterViewProj, inverse))
        return;
    Box3 box;
    box.SetEmpty();
    // The bits of k pick the corners of the clip box: k = 5 is (1, -1, 1). Depth runs 0..1, so its
    // low end is 0 and not -1. The world box around the eight corners is larger than the tilted
    // light box, and DrawShadowCasters later drops what lies outside the planes.
    for (int k = 0; k < 8; ++k) {
        const float ndc[4] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
        float w[4];
        TransformVector4(inverse, ndc, w);
        if (w[3] == 0.0f)
            return;
        box.AddPoint(Vector3(w[0] / w[3], w[1] / w[3], w[2] / w[3]));
    }
    const int n = QueryNear(box, 0, 2048);
    for (int i = 0; i < n; ++i) {
        QuadTreeData* entry = m_NearObjects[size_t(i)];
        auto* object = entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr;
        auto* model = dynamic_cast<IRenderModelObject*>(object);
        // Objects queued for the camera are passed over, since those that cast are already in the
        // copied list and would be drawn twice.
        if (!model || !model->HasModelInstance() || m_QueuedObjects.count(object) || IsSkipped(object))
            continue;
        // Brushes must ask for a sun shadow by flag, entities cast one unless their flag forbids
        // it, and other kinds do not cast here.
        bool casts = false;
        if (auto* brush = dynamic_cast<IWorldBrush*>(object))
            casts = (brush->GetBrushFlags() & BRUSH_CAST_SUN_SHADOW) != 0;
        else if (auto* entity = dynamic_cast<IWorldEntity*>(object))
            casts = !(entity->GetEntityFlags() & IWorldEntity::ENTITY_NO_SUN_SHADOW);
        if (casts)
            out.push_back(object);
    }
}

// Runs the cascades from near to far, each in full before the next: fit, draw casters, tag
// receivers, draw receivers. The cascades share one corner of the map, so a cascade's receivers
// must be drawn before the next one overwrites it. Every false return comes before any drawing or
// tagging, which lets RenderOpaquePass fall back cleanly. On success the leftover tags and
// m_LeftoverPlane are ready for the caller, and the shadow texture is still bound.
bool WorldRenderer::RenderSunShadows(Camera& camera)
{
    // The settings hold arrays of kMaxSplits entries, so a larger console value must be cut here
    // before it is used as an index.
    const int splits = std::min(r_csmsplits.GetInt(), WorldRenderSettings::kMaxSplits);
    if (splits <= 0 || r_shadowmapsize.GetInt() <= 0 || m_SunCasters.empty() || !m_Server || !m_Server->GetDevice())
        return false;
    RenderServer& rs = *m_Server;
    IDirect3DDevice9* device = rs.GetDevice();
    const DWORD clipPlanes = rs.GetDeviceCaps().MaxUserClipPlanes;
    // A cascade is cut out of its receivers by two planes, so a device with fewer cannot show it.
    // Setting the variable to 0 makes later frames leave at the first test, and the warning is not
    // repeated.
    if (clipPlanes <= 1) {
        LogPrint("WARNING: MaxUserClipPlanes = %d for current device.. Shadows not supported.", int(clipPlanes));
        r_csmsplits.SetInt(0);
        return false;
    }
    if (!m_ShadowMaps->GetShadowMap() && !m_ShadowMaps->CreateShadowMap(rs))
        return false;
    RenderTarget* map = m_ShadowMaps->GetShadowMap();
    const bool hardware = m_ShadowMaps->IsHardware();

    WorldRenderSettings& settings = m_ShadowSettings;
    settings.casterBias = r_shadowsplitlightbias.GetFloat();
    settings.receiverBias = r_shadowsplitcambias.GetFloat();
    settings.ComputeSplits(splits, camera.GetNearPlane(), r_csmdist.GetFloat());
    if (int(settings.splitDistances.size()) < splits + 1)
        return false;

    const Vector3 eye = camera.GetPosition();
    const Matrix lightView = SunLightView(eye, m_World.GetSun().direction);
    const float aspect = camera.GetAspect();
    // The camera's aspect is used as height over width, while the projection and the slice need
    // the inverse. An aspect of zero or less falls back to a square.
    const float widthOverHeight = aspect > 0.0f ? 1.0f / aspect : 1.0f;
    // White equals the farthest depth, the value the colour map is cleared to, so a lookup that
    // takes the border colour finds no nearer caster.
    rs.SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFFFFFFu);
    BindShadowBuffer(true);
    DWORD zFunc = D3DCMP_LESSEQUAL;
    // Read from the device to be put back after the last cascade; the initial value stands if the
    // read fails.
    device->GetRenderState(D3DRS_ZFUNC, &zFunc);

    Shader::Parameters& params = Shader::GetCommonParameters();
    RenderManager& rm = *m_RenderManager;
    IRenderTerrain* terrain = m_TerrainThisFrame ? GetRenderTerrain() : nullptr;
    std::vector<ObjectClass*> casters;
    // Holds the indices of receivers not yet finished. It shrinks from cascade to cascade, and
    // what remains at the end reaches beyond the last one.
    std::vector<size_t> pending(m_ShadowReceivers.size());
    for (size_t k = 0; k < pending.size(); ++k)
        pending[k] = k;

    for (int i = 0; i < splits; ++i) {
        // Batches count from 1 because tag 0 marks a receiver that the current cascade does not
        // reach.
        const uint8_t split = uint8_t(i + 1);
        const float zNear = settings.splitDistances[size_t(i)], zFar = settings.splitDistances[size_t(i) + 1];
        FrustumPlanes slice;
        slice.ExtractNearFar(m_ViewMatrix * MatrixPerspectiveFovLH(camera.GetFov(), widthOverHeight, zNear, zFar));
        // Overwritten by each cascade, so after the loop it is the far plane of the last one, from
        // which the leftover plane is made.
        m_LastSplitFar = slice.planes[1];
        Vector3 corners[8];
        ComputeFrustumSliceCorners(corners, eye, camera.GetForward(), camera.GetUp(), camera.GetRight(), zNear, zFar,
                                   camera.GetFov(), widthOverHeight, 1.0f);
        ShadowSplitMatrices m;
        m.view = lightView;
        float depth[2];
        // The kept half extents live in the settings and carry over between frames. Fit has to
        // precede the snap, and the snap has to precede every use of m.view below, so that casters
        // and receivers share one texel grid.
        m.Fit(corners, settings.keptHalfExtents[i], settings.casterBias, settings.receiverBias, depth);
        m.SnapToTexels(kShadowMapHeight);
        FrustumPlanes casterPlanes;
        // Culling uses the caster projection, whose near plane is set by casterBias, while the
        // drawing below uses the receiver projection with its own bias.
        casterPlanes.ExtractFromMatrix(m.view * m.caster);
        if (m_ShaderHandles[SHADERH_DEPTHBIAS] >= 0) {
            const float bias = settings.receiverBiases[i];
            // A hardware map already holds the receivers' depth range: no rescaling.
            const float d = hardware ? 1.0f : depth[0], e = hardware ? 0.0f : depth[1];
            // Casters are drawn through the receiver projection, but without hardware shadows
            // receivers use the plain one; d and e convert between the two ranges. With factors
            // 1.25 and -0.25 and a bias of 0.0024 the vector is 0.0024, 1.25, -0.2476, -0.25. With
            // hardware it is bias, 1, bias, 0.
            const float v[4] = {bias, d, bias + e, e};
            params.SetVector(m_ShaderHandles[SHADERH_DEPTHBIAS], v);
        }

        CollectSunCasters(m.view * m.caster, casters);

        int drawn = 0;
        {
            // The inner block ends the target before any receiver is drawn, because the map cannot
            // be sampled while it is still being rendered to.
            ShadowMapTarget target(rs, map, hardware, m_InReflection, settings.slopeScaleDepthBias,
                                   settings.depthBias);
            const D3DVIEWPORT9 cell{0, 0, DWORD(kCascadeMapSize), DWORD(kCascadeMapSize), 0.0f, 1.0f};
            // Set after the target has cleared the whole map, so the clear also covers the part
            // outside the cascade's corner.
            rs.SetViewport(cell);
            drawn = DrawShadowCasters(m.view, m.receiver, casterPlanes, casters);
        }
        m_Stats.sunCasters += drawn;
        ++m_Stats.sunSplits;

        // A hardware comparison needs the receiver's depth in the very range the casters were
        // drawn with; the other path uses the plain range and the rescaling factors set above.
        const Matrix receiverMatrix = hardware ? m.view * m.receiver : m.view * m.plain;
        m_CascadeTexture = CascadeTextureMatrix(receiverMatrix, kShadowMapWidth, kShadowMapHeight);
        // The receivers that reach the cascade take its number; those wholly nearer than its far plane
        // are finished with it.
        int tagged = 0;
        // Take cascades ending at 10 and 30 and a box from 5 to 20. In the first it straddles the
        // far plane, gets tag 1 and stays pending; in the second it is wholly nearer, gets tag 2
        // and is finished. It is drawn twice, and the clip planes leave each draw its own part. A
        // box wholly beyond gets 0 and waits. The near plane needs no test, as boxes wholly nearer
        // have already been removed.
        std::erase_if(pending, [&](size_t k) {
            const Box3& box = m_ReceiverBoxes[k];
            if (slice.IsBoxInFront(box, 1)) {
                m_ReceiverTags[k] = split;
                ++tagged;
                return true;
            }
            m_ReceiverTags[k] = slice.IsBoxNotBehind(box, 1) ? split : 0;
            tagged += m_ReceiverTags[k] == split;
            return false;
        });
        // The terrain's receiver nodes likewise; a node's split mark is the cascade that finished it.
        std::vector<uint8_t> terrainInSplit;
        int terrainTagged = 0;
        if (terrain) {
            terrainInSplit.assign(size_t(terrain->GetNumTerrainNodes()), 0);
            for (int n = 0; n < terrain->GetNumTerrainNodes(); ++n) {
                // Skips nodes an earlier cascade finished and nodes that are not receivers.
                if (terrain->GetTerrainNodeSplit(n) != -1 || terrain->GetTerrainNodeTag(n) == 0 ||
                    terrain->GetTerrainNodeTag(n) == PASS_OPAQUE)
                    continue;
                const Box3 box = terrain->GetTerrainNodeBox(n);
                const uint32_t variant = terrain->GetTerrainNodeVariant(n);
                if (slice.IsBoxInFront(box, 1))
                    terrain->SetTerrainNode(n, split, variant, split);
                else if (slice.IsBoxNotBehind(box, 1))
                    terrain->SetTerrainNode(n, split, variant, -1);
                else
                    continue;
                // The tag alone cannot select the nodes to draw, since a node this cascade does
                // not reach keeps its tag; this list records the cascade's own nodes.
                terrainInSplit[size_t(n)] = 1;
                ++terrainTagged;
            }
        }
        // No receiver reaches this cascade, so its shadow map goes unused; no clip plane or filter
        // has been set yet that would need undoing.
        if (tagged == 0 && terrainTagged == 0)
            continue;
        m_Stats.sunReceivers += tagged;
        // If nothing was drawn the map is merely cleared, so the lookup is sent outside it.
        rm.SetProjectorTransform(0, drawn > 0 ? &m_CascadeTexture : &kNoShadowLookup, split,
                                 RGL_OPAQUE | RGL_ALPHATEST);
        const Matrix clip = PlaneColumns(slice.planes[0], slice.planes[1]);
        rm.SetProjectorTransform(1, &clip, split, RGL_OPAQUE | RGL_ALPHATEST);
        // Clip plane 0 the cascade's far plane, 1 its near one (the previous far plane turned round); in
        // the reflection frame the mirror's plane stays on as plane 2.
        SetClipPlane(0, slice.planes[1]);
        SetClipPlane(1, slice.planes[0]);
        if (m_InReflection)
            device->SetClipPlane(2, m_ReflectionClipPlane);
        // One bit per plane: 0x3 turns on the cascade's two, 0x7 the mirror's as well.
        rs.SetRenderState(D3DRS_CLIPPLANEENABLE, m_InReflection ? 0x7 : 0x3);
        RenderStateGuard guard(m_Server);
        rs.SetZEnable(true);
        rs.SetZWrite(true);
        rs.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // Writes red, green and blue but not alpha; 0xF after the draws opens all four channels
        // again.
        rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
        // A reflection reverses the winding of triangles, so the opposite side has to be culled.
        rs.SetRenderState(D3DRS_CULLMODE, m_InReflection ? D3DCULL_CW : D3DCULL_CCW);
        rs.SetTransform(D3DTS_VIEW, AsD3D(m_ViewMatrix));
        rs.SetTransform(D3DTS_PROJECTION, AsD3D(m_ProjMatrix));
        // Limits the draw to the items of this cascade's batch; the filter stays set until
        // RenderOpaquePass replaces it.
        rm.m_BatchFilter = split;
        rm.m_FilterExcludes = false;
        if (tagged > 0) {
            rm.Sort(RGL_OPAQUE | RGL_ALPHATEST, 10);
            rm.Render(RGL_OPAQUE | RGL_ALPHATEST);
        }
        if (terrainTagged > 0) {
            // Without casters the cascade's nodes look up nothing.
            terrain->SetTerrainShaderMatrix(0, drawn > 0 ? m_CascadeTexture : kNoShadowLookup);
            terrain->SetTerrainShaderMatrix(1, clip);
            if (terrain->DrawTerrainNodes(camera, m_ViewProjMatrix,
                                          [&](int n) { return terrainInSplit[size_t(n)] != 0; }))
                ++m_Stats.terrainSplits;
        }
        rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        RestoreClipPlanes();
    }
    // The receivers beyond the last cascade go without shadow, each only beyond it.
    for (size_t k : pending)
        m_ReceiverTags[k] = PASS_RECEIVER_LEFTOVER;
    if (terrain)
        FinishTerrainReceivers(*terrain, GetTerrainVariant(false));
    // Negating normal and distance turns the plane round, so its front is now everything beyond
    // the last cascade. A receiver straddling that border is thus completed without drawing its
    // shadowed part again.
    m_LeftoverPlane = Plane(-m_LastSplitFar.normal, -m_LastSplitFar.d);
    rs.SetRenderState(D3DRS_ZFUNC, zFunc);
    m_CascadeTexture = m_Stats.sunSplits > 0 ? m_CascadeTexture : kNoShadowLookup;
    return true;
}

uint32_t WorldRenderer::GetTerrainVariant(bool receiver) const
{
    IRenderTerrain* terrain = GetRenderTerrain();
    // Receivers and normal nodes differ in the top bit. The lightmap bit goes to the normal
    // variant only, while the layer bit applies to both; without a terrain the bare base value is
    // returned.
    uint32_t variant = receiver ? 0x80000010u : 0x10u;
    if (terrain && terrain->TerrainHasLayers())
        variant |= 0x10000000u;
    if (!receiver && terrain && terrain->TerrainHasLightmap())
        variant |= 0x20000000u;
    return variant;
}

// Collects the frame's terrain nodes and sorts them into receivers and plain opaque ones; it has
// to run before RenderOpaquePass, which draws by these tags. m_TerrainThisFrame is cleared first,
// so each early return also keeps the later passes away from nodes of an older frame.
void WorldRenderer::PrepareTerrainPass(Camera& camera, bool shadows)
{
    m_TerrainThisFrame = false;
    IRenderTerrain* terrain = GetRenderTerrain();
    if (!(m_DrawMask & DRAW_TERRAIN) || !terrain)
        return;
    // From inside an area the terrain is seen only through portals to the outside.
    if (m_CameraVisArea && m_NumOutdoorPortals < 1)
        return;
    const int count = terrain->CollectTerrainNodes(m_World, camera, m_World.GetFrameNumber());
    m_TerrainThisFrame = count > 0;
    const uint32_t normal = GetTerrainVariant(false), receiver = GetTerrainVariant(true);
    terrain->SetTerrainShader(shadows ? receiver : normal);
    // Every collected node is seen this frame (an orthographic view collects the whole terrain).
    for (int n = 0; n < count; ++n) {
        const Box3 box = terrain->GetTerrainNodeBox(n);
        // Only nodes that touch the given side of the split plane become receivers. Both kinds
        // start with split -1, meaning no cascade has finished them yet.
        if (shadows && BoxTouchesPlaneSide(m_ShadowSplitPlane, box))
            terrain->SetTerrainNode(n, PASS_SHADOW_RECEIVER, receiver, -1);
        else
            terrain->SetTerrainNode(n, PASS_OPAQUE, normal, -1);
    }
}

// Draws the nodes the cascades did not finish, together with those that were never receivers. With
// clipped set, the leftover plane cuts away what lies nearer than the end of the last cascade,
// both as a device plane and through shader matrix 1.
void WorldRenderer::DrawTerrainRest(Camera& camera, bool clipped)
{
    IRenderTerrain* terrain = m_TerrainThisFrame ? GetRenderTerrain() : nullptr;
    if (!terrain)
        return;
    RenderStateGuard guard(m_Server);
    RenderServer& rs = *m_Server;
    rs.SetZEnable(true);
    rs.SetZWrite(true);
    rs.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    terrain->SetTerrainShader(GetTerrainVariant(false));
    terrain->SetTerrainShaderMatrix(0, kNoShadowLookup);
    // The second column uses the plane that keeps everything, because just one border is needed
    // here.
    terrain->SetTerrainShaderMatrix(1, clipped ? PlaneColumns(m_LeftoverPlane, kAlwaysInFront) : kNoShadowClip);
    if (clipped) {
        SetClipPlane(0, m_LeftoverPlane);
        if (m_InReflection)
            rs.GetDevice()->SetClipPlane(1, m_ReflectionClipPlane);
        rs.SetRenderState(D3DRS_CLIPPLANEENABLE, m_InReflection ? 0x3 : 0x1);
    }
    terrain->DrawTerrainNodes(camera, m_ViewProjMatrix, [terrain](int n) {
        const int tag = terrain->GetTerrainNodeTag(n);
        // Nodes finished by a cascade still carry that cascade's number as their tag and so are
        // left out.
        return tag == PASS_OPAQUE || tag == PASS_RECEIVER_LEFTOVER;
    });
    if (clipped)
        RestoreClipPlanes();
}

// Takes one of two routes. Without cascades every receiver gets a single tag with lookups switched
// off, and objects and terrain are drawn whole. With cascades the receivers' nearer parts are
// already on screen, so what remains is their far part, then the other opaque objects, then the
// rest of the terrain.
void WorldRenderer::RenderOpaquePass(Camera& camera, bool shadows)
{
    RenderManager& rm = *m_RenderManager;
    const bool cascades = shadows && RenderSunShadows(camera);
    if (!cascades) {
        // Receivers without cascades look up nothing.
        for (uint8_t& tag : m_ReceiverTags)
            tag = PASS_SHADOW_RECEIVER;
        SetNoSunShadow(rm, PASS_SHADOW_RECEIVER);
        DrawOpaque();
        // DrawTerrainRest picks nodes by the leftover and opaque tags, so receiver nodes must be
        // retagged first or they would be missed.
        if (IRenderTerrain* terrain = m_TerrainThisFrame ? GetRenderTerrain() : nullptr)
            FinishTerrainReceivers(*terrain, GetTerrainVariant(false));
        DrawTerrainRest(camera, false);
        return;
    }
    RenderStateGuard guard(m_Server);
    RenderServer& rs = *m_Server;
    rs.SetZEnable(true);
    rs.SetZWrite(true);
    rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    rs.SetRenderState(D3DRS_CULLMODE, m_InReflection ? D3DCULL_CW : D3DCULL_CCW);
    rm.m_FilterExcludes = false;
    // Leftover receivers keep their place in the queue and are only given new transforms: no
    // shadow, and a distance to the leftover plane for shaders that discard by themselves.
    rm.SetProjectorTransform(0, &kNoShadowLookup, PASS_RECEIVER_LEFTOVER, RGL_OPAQUE | RGL_ALPHATEST);
    const Matrix beyond = PlaneColumns(m_LeftoverPlane, kAlwaysInFront);
    rm.SetProjectorTransform(1, &beyond, PASS_RECEIVER_LEFTOVER, RGL_OPAQUE | RGL_ALPHATEST);
    rm.m_BatchFilter = PASS_RECEIVER_LEFTOVER;
    SetClipPlane(0, m_LeftoverPlane);
    if (m_InReflection)
        rs.GetDevice()->SetClipPlane(1, m_ReflectionClipPlane);
    rs.SetRenderState(D3DRS_CLIPPLANEENABLE, m_InReflection ? 0x3 : 0x1);
    rm.Sort(RGL_OPAQUE | RGL_ALPHATEST, 10);
    rm.Render(RGL_OPAQUE | RGL_ALPHATEST);
    // The clip planes must be off before the next batches, whose objects were not drawn by any
    // cascade and have to appear whole.
    RestoreClipPlanes();
    // Then everything else: receivers of other kinds without cascades of their own, the rest.
    SetNoSunShadow(rm, PASS_SHADOW_RECEIVER);
    for (uint8_t filter : {uint8_t(PASS_SHADOW_RECEIVER), uint8_t(PASS_OPAQUE)}) {
        rm.m_BatchFilter = filter;
        rm.Sort(RGL_OPAQUE | RGL_ALPHATEST, 10);
        rm.Render(RGL_OPAQUE | RGL_ALPHATEST);
    }
    rm.m_BatchFilter = 255;
    rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    DrawTerrainRest(camera, true);
}

} // namespace Zint

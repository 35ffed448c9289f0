// The lights of a frame: every queued brush and entity gets the lights around it (the sun first when
// it is sunlit), and every shadow-casting point light of the visible set draws what it reaches in an
// additive pass of its own through the second queue, limited to the light's screen rectangle. Before
// its pass a light renders the casters around it into the six cube-face cells of the shadow atlas; the
// objects it lights then sample the atlas through the indirection cube. Projector lights add their
// texture over the objects inside their frustum the same way, those that cast shadows after drawing
// their casters into the shadow map from the projector's camera. A brush whose baked shadow masks stand
// in for some of its lights is drawn once more with just those lights, each darkened by its mask.
#include "World/Render/WorldRenderer.h"

#include "World/LayerRecord.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/RenderTerrain.h"
#include "World/Render/ShadowMapTarget.h"
#include "World/Render/ShadowMaps.h"
#include "World/Render/ShadowMath.h"
#include "World/Render/ShadowReceivers.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderRenderState.h"
#include "RenderSystem/Texture.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"

#include <algorithm>
#include <cstring>

namespace Zint {
namespace {

// Quad tree channels passed to QueryNear: objects to light or to cast shadows are looked up in
// one, lights in the other.
constexpr unsigned kObjectChannel = 0;
constexpr unsigned kLightChannel = 1;
// These two cap how many entries a QueryNear call may return, and so how far m_NearObjects grows.
// Whatever the tree finds beyond the cap is not considered.
constexpr int kMaxLightQuery = 128;
constexpr int kMaxPassQuery = 2048;
constexpr int kMaxPointLightPasses = 128;
// Three more bits of the light's flag word, beside those in AssignLightFlags. The two indoor-only
// bits are tested against m_CameraVisArea, so they depend on where the camera is, not on where the
// light is.
constexpr uint32_t kLightViewIndoorOnly = 0x2000;
constexpr uint32_t kLightShadowIndoorOnly = 0x8000;
constexpr uint32_t kLightCastTerrain = 0x4000;
// A bit of GetProjectorFlags, which is a different word from GetLightFlagWord. The two must not be
// mixed: 0x200 means area-only in the light's word but indoor-only shadows in the projector's
// word.
constexpr uint32_t kProjectorCastTerrain = 0x4;
// Terrain nodes one light pass draws.
constexpr int kMaxLightTerrainNodes = 8;
// Caster limits for one point light. Brushes and entities are counted separately, so a light
// surrounded by brushes still keeps room for its entity shadows.
constexpr int kMaxBrushCasters = 512;
constexpr int kMaxEntityCasters = 384;
// Lights farther than this from the camera use the cube of half-size faces.
constexpr float kSmallFaceDistance = 300.0f;
constexpr int kProjectorKind = 3;
constexpr uint32_t kProjectorAreaOnly = 0x8, kProjectorCastShadows = 0x40, kProjectorShadowIndoorOnly = 0x200,
                   kProjectorLowDetail = 0x400;
// The render condition of what a projector lights: a light pass with one projector.
constexpr uint32_t kProjectorCondition = Shader::COND_LIGHTPASS | 0x100;

// Sets up drawing that adds to a frame already holding the opaque surfaces. ONE plus ONE sums
// source and target, the depth test accepts equal depth so a surface can be drawn again over
// itself, and depth stays unwritten. Fog is off because it would otherwise be added again with
// every light. Callers switch alpha blending off again after their draw.
void ApplyAdditiveState(RenderServer& rs, bool reflection)
{
    rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
    rs.SetZEnable(true);
    rs.SetZWrite(false);
    rs.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    rs.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    rs.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Mask 0x7 writes red, green and blue, and leaves the target's alpha as it was.
    rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    // A mirrored view reverses the winding of triangles, so the culled side has to swap with it.
    rs.SetRenderState(D3DRS_CULLMODE, reflection ? D3DCULL_CW : D3DCULL_CCW);
}

// The eight corners of the frustum of a view-projection matrix; false when it cannot be inverted.
bool FrustumCorners(const Matrix& viewProj, Vector3 corners[8])
{
    // Works by carrying the corners of Direct3D clip space, where depth runs from 0 to 1, back
    // through the inverse matrix and dividing by w.
    Matrix inverse;
    if (!InvertMatrix(viewProj, inverse))
        return false;
    for (int k = 0; k < 8; ++k) {
        // The three bits of k choose right or left, top or bottom, far or near. For example k = 5
        // has bits 1 and 4 set and gives (1, -1, 1), the lower right corner on the far plane.
        const float ndc[4] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : 0.0f, 1.0f};
        float w[4];
        TransformVector4(inverse, ndc, w);
        // Written as a negated comparison so that a NaN is refused along with zero and negative w.
        // The output array may be partly filled by then, so callers must not read it after false.
        if (!(w[3] > 0.0f))
            return false;
        corners[k] = Vector3(w[0] / w[3], w[1] / w[3], w[2] / w[3]);
    }
    return true;
}

// Tolerates a null entry; the dynamic casts applied to the result then give null as well, so one
// test after the cast covers both cases.
ObjectClass* OwnerOf(const QuadTreeData* entry) { return entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr; }

void RefreshLight(IRenderLight& light) { light.RefreshLightRecord(); }

// What a point light lights: its custom box, else the cube of its radius around its position.
Box3 PointLightBox(IRenderLight& light, const Vector3& position, float radius, uint32_t flags)
{
    // The custom box replaces the radius box entirely and is not intersected with it. Without one,
    // a radius of 100 at the origin gives a box from -100 to 100 on each axis.
    return (flags & ASSIGN_LIGHT_CUSTOM_BOX)
               ? light.GetLightCustomBox()
               : Box3(position - Vector3(radius, radius, radius), position + Vector3(radius, radius, radius));
}

// The vis area of the light's object (null without one): a light of its area only lights that one.
ObjectClass* LightAreaOf(IRenderLight& light)
{
    // Area-only lights compare this pointer directly with the object's own area. Null equals null,
    // so such a light without an area reaches the objects that have none either.
    ObjectClass* lightObject = light.GetLightObject();
    return lightObject ? lightObject->GetVisArea() : nullptr;
}

} // namespace

// Fills the shared buffer m_NearObjects and returns how many entries are valid. Each call
// overwrites the result of the one before, so a caller must finish its loop before anything it
// calls queries again.
int WorldRenderer::QueryNear(const Box3& box, unsigned channel, int maxResults)
{
    // The buffer only grows, so its size settles at the largest limit asked for and later queries
    // allocate nothing.
    if (m_NearObjects.size() < size_t(maxResults))
        m_NearObjects.resize(size_t(maxResults));
    const int n = m_World.GetQuadTree().QueryBox(box, m_NearObjects.data(), maxResults, channel);
    // The clamp keeps the callers' loops inside the buffer and turns a negative result into no
    // results.
    return std::clamp(n, 0, maxResults);
}

// Looks up the light's shader data for this frame and builds it on first use. Later calls return
// the same index without reading the light again, so a light that moves or changes colour after
// its first use keeps its earlier values until BeginLightFrame clears the table. Light sets keep
// pointers to the entries, so m_FrameLights must not move its elements as it grows.
int WorldRenderer::FrameLightIndex(IRenderLight& light)
{
    const auto found = m_FrameLightIndex.find(&light);
    if (found != m_FrameLightIndex.end())
        return found->second;
    FrameLight& f = m_FrameLights.emplace_back();
    f.light = &light;
    f.record.kind = 1;
    const Vector3 colour = light.GetLightColour();
    f.record.color[0] = colour.x;
    f.record.color[1] = colour.y;
    f.record.color[2] = colour.z;
    f.record.position = light.GetLightPosition();
    f.record.intensity = 1.0f;
    const float radius = light.GetLightRadius();
    f.color[0] = colour.x;
    f.color[1] = colour.y;
    f.color[2] = colour.z;
    // The fourth colour component carries the falloff as the inverse radius: a radius of 200
    // stores 0.005. Zero or less stores 0 and avoids the division.
    f.color[3] = radius > 0.0f ? 1.0f / radius : 0.0f;
    f.position[0] = f.record.position.x;
    f.position[1] = f.record.position.y;
    f.position[2] = f.record.position.z;
    // A w of 1 goes with a real position; the sun's entry in AssignObjectLights uses an all-zero
    // vector instead.
    f.position[3] = 1.0f;
    const int index = int(m_FrameLights.size()) - 1;
    m_FrameLightIndex.emplace(&light, index);
    return index;
}

// Has to run before the first AssignObjectLights of a frame. It drops the light table that earlier
// sets point into, so no RenderLightSet of the previous frame may be used after it.
void WorldRenderer::BeginLightFrame()
{
    m_PartlyBaked.clear();
    m_FrameLights.clear();
    m_FrameLightIndex.clear();
    // Only the count is reset. The sets stay allocated and are overwritten one by one as the new
    // frame asks for them.
    m_NumObjectLightSets = 0;
    m_QueuedObjects.clear();
}

// Collects the lights whose entries touch the object's box, lets the assignment rules choose among
// them, then turns the choice into a set with colour and position arrays. Returns null when
// nothing but the sun was chosen or when the vector pool has no room. The set belongs to the
// renderer and stays valid until the next BeginLightFrame.
RenderLightSet* WorldRenderer::AssignObjectLights(ObjectClass& object, bool isBrush, bool sun, uint32_t brushFlags)
{
    Box3 box;
    object.GetAABB(&box);
    const int n = QueryNear(box, kLightChannel, kMaxLightQuery);
    m_LightCandidates.clear();
    for (int i = 0; i < n; ++i) {
        auto* light = dynamic_cast<IRenderLight*>(OwnerOf(m_NearObjects[size_t(i)]));
        if (!light)
            continue;
        LightCandidate& c = m_LightCandidates.emplace_back();
        c.light = light;
        c.kind = light->GetLightKind();
        c.flags = light->GetLightFlagWord();
        c.visArea = LightAreaOf(*light);
        // The box is read only when the flag says there is one; otherwise the candidate keeps its
        // default box, which the rules do not use.
        if (c.flags & ASSIGN_LIGHT_CUSTOM_BOX)
            c.customBox = light->GetLightCustomBox();
    }
    LightReceiver& r = m_LightReceiver;
    r.name = object.GetName();
    r.box = box;
    r.visArea = object.GetVisArea();
    r.recvSunShadow = !(brushFlags & BRUSH_NO_SUN_SHADOW_RECEIVE);
    r.shadowMasks.clear();
    auto* brush = isBrush ? dynamic_cast<IRenderBrush*>(&object) : nullptr;
    if (brush)
        for (int j = 0, n = brush->GetNumLightmaps(); j < n; ++j) {
            // Every lightmap adds an entry, even one that is no shadow mask, so that position j in
            // the list equals lightmap j on the brush. Bit j of shadowMaskBits relies on this when
            // RenderShadowMaskLights asks the brush for the same lightmap again.
            ShadowMaskLightmap& mask = r.shadowMasks.emplace_back();
            Texture* texture = nullptr;
            int channel = 0;
            if (!brush->GetShadowMaskLightmap(j, mask, texture, channel))
                mask = ShadowMaskLightmap();
        }
    AssignedLights& out = m_AssignedLights;
    if (isBrush) {
        AssignBrushLights(m_LightCandidates, r, nullptr, sun, out, &RefreshLight);
        // Noted before the early return below. A brush whose lights were all replaced by masks
        // ends with a count of 0 and gets no set here, yet still needs its pass in
        // RenderShadowMaskLights.
        if (out.partlyBaked)
            m_PartlyBaked.emplace_back(&object, out.shadowMaskBits);
    } else
        AssignEntityLights(m_LightCandidates, r, sun, out, &RefreshLight);
    // The sun alone needs no set of its own. Sun plus one light gives a count of 2 and goes on, as
    // does a single light without the sun, where sunFirst is false.
    if (out.count == 0 || (out.count == 1 && out.sunFirst))
        return nullptr;
    Vector4f* colors = m_VectorPool.Take(out.count);
    // Asks for the second array only if the first was granted, so the one test on positions covers
    // both failures.
    Vector4f* positions = colors ? m_VectorPool.Take(out.count) : nullptr;
    if (!positions)
        return nullptr;
    // Grows the list only when every earlier set is taken this frame. Queued objects hold the
    // address of their set, so growing must leave existing elements in place.
    if (m_NumObjectLightSets == m_ObjectLightSets.size())
        m_ObjectLightSets.emplace_back();
    RenderLightSet& set = m_ObjectLightSets[m_NumObjectLightSets++];
    set = RenderLightSet();
    for (int k = 0; k < out.count; ++k) {
        static const Vector4f kNoPosition = {};
        const Vector4f* colour = &m_SunLightColor;
        const Vector4f* position = &kNoPosition;
        // The sun's slot in out.lights holds null, so it must be handled before the branch that
        // dereferences the slot. It takes the renderer's own sun record and colour with a zero
        // position.
        if (k == 0 && out.sunFirst) {
            set.lights[k] = &m_SunLight;
        } else {
            FrameLight& f = m_FrameLights[size_t(FrameLightIndex(*const_cast<IRenderLight*>(out.lights[k])))];
            set.lights[k] = &f.record;
            colour = &f.color;
            position = &f.position;
        }
        std::copy(*colour, *colour + 4, colors[k]);
        std::copy(*position, *position + 4, positions[k]);
    }
    set.count = out.count;
    set.colors = colors;
    set.extra = positions;
    return &set;
}

// Draws the casters around one point light into the shadow atlas and leaves the atlas and its
// indirection cube bound for the lit pass. Returns true only if at least one face drew a caster;
// on false the caller lights its objects without shadow. It runs its own QueryNear, so the caller
// must query for lit objects afterwards.
bool WorldRenderer::RenderPointLightShadow(IRenderLight& light, float cameraDistance)
{
    RenderServer& rs = *m_Server;
    RenderTarget* map = m_ShadowMaps->GetShadowMap();
    // Both this cube and the face size further down follow from cameraDistance. They have to
    // agree, or lookups through the cube would land outside the cells that were rendered.
    const int indirection = cameraDistance > kSmallFaceDistance ? 1 : 0;
    TextureCUBE* cube = m_ShadowMaps->GetIndirectionMap(indirection);
    const float radius = light.GetLightRadius();
    // A radius of 1 or less is refused because the depth term below divides by radius - 1.
    if (!map || !cube || !m_RenderCamera || radius <= 1.0f)
        return false;
    const Vector3 position = light.GetLightPosition();
    const uint32_t flags = light.GetLightFlagWord();
    const Box3 box = PointLightBox(light, position, radius, flags);
    ObjectClass* lightArea = LightAreaOf(light);
    const bool areaOnly = (flags & ASSIGN_LIGHT_AFFECT_AREA_ONLY) != 0;
    const int32_t frame = int32_t(m_World.GetFrameNumber());

    // Casters around the light whose shadow can reach what the camera sees.
    Camera& camera = *m_RenderCamera;
    const Vector3 toCamera = m_CameraPosition - position;
    // Unit vector from the light to the camera. If the two coincide there is no direction to
    // normalise, and a fixed axis is used.
    const Vector3 facing = toCamera.GetLength() > 0.0f ? toCamera / toCamera.GetLength() : Vector3(0, 0, 1);
    // The plane passes through the light and faces the camera: its offset is chosen so that the
    // light's position evaluates to zero.
    const Plane facingPlane(facing, -facing.Dot(position));
    Matrix identity;
    identity.SetIdentity();
    m_LightCasters.clear();
    int brushes = 0, entities = 0;
    const int n = QueryNear(box, kObjectChannel, kMaxPassQuery);
    for (int i = 0; i < n; ++i) {
        ObjectClass* object = OwnerOf(m_NearObjects[size_t(i)]);
        auto* model = dynamic_cast<IRenderModelObject*>(object);
        if (!model || !model->HasModelInstance() || IsSkipped(object))
            continue;
        if (areaOnly && object->GetVisArea() != lightArea)
            continue;
        const bool isBrush = dynamic_cast<IRenderBrush*>(object) != nullptr;
        // Skips instead of stopping, because when one kind has reached its limit the loop may
        // still find casters of the other kind.
        if (isBrush ? brushes >= kMaxBrushCasters : entities >= kMaxEntityCasters)
            continue;
        // Entities cast only if they were queued this frame, whereas a brush the camera did not
        // draw may still throw its shadow into view.
        if (!isBrush && !m_QueuedObjects.count(object))
            continue;
        Box3 objectBox;
        object->GetAABB(&objectBox);
        if (!IsShadowCasterVisible(camera, m_QueuedObjects.count(object) != 0, objectBox, identity, false, true,
                                   radius, position, facingPlane))
            continue;
        m_LightCasters.push_back(object);
        ++(isBrush ? brushes : entities);
    }
    (void)frame;
    if (m_LightCasters.empty())
        return false;

    Shader::Parameters& params = Shader::GetCommonParameters();
    if (m_ShaderHandles[SHADERH_LIGHTPARAMS_Q] >= 0) {
        // This is far / (far - near) with the near plane at 1 and the far plane at the radius. A
        // radius of 201 gives 201 / 200 = 1.005.
        const float q = radius / (radius - 1.0f);
        const float v[4] = {q, q, 1.0f, radius};
        params.SetVector(m_ShaderHandles[SHADERH_LIGHTPARAMS_Q], v);
    }
    const IRenderLight::ShadowSettings settings = light.GetShadowSettings();
    // One bit for each cube face. With all six clear there is nothing to render, so the light
    // stays unshadowed.
    if ((settings.faces & 0x3F) == 0)
        return false;
    if (m_ShaderHandles[SHADERH_DEPTHBIAS] >= 0) {
        const float v[4] = {0.0f, 1.0f, settings.depthBias, 0.0f};
        params.SetVector(m_ShaderHandles[SHADERH_DEPTHBIAS], v);
    }
    const int index = m_ShaderHandles[SHADERH_INDIRECTIONMAP];
    // The handle is also the index of a core texture slot, so it is checked against both ends of
    // the range before use.
    if (index >= 0 && index < Shader::TEXTURE_NUMBER_IDS) {
        SetCoreTexture(index, cube);
    }
    BindShadowBuffer(true);

    const int faceSize = PointShadowFaceSize(cameraDistance);
    // All six face frusta start at the light. If the camera sees that point, each of them may
    // touch the view, and testing faces one by one would gain nothing.
    const bool lightSeen = camera.IsPointSetVisible(&position, 1);
    const Matrix projection = CubeFaceProjection(radius);
    int faces = 0;
    {
        // The enclosing braces limit the target's lifetime to the face loop, so it is gone before
        // the caller draws lit objects.
        ShadowMapTarget target(rs, map, m_ShadowMaps->IsHardware(), m_InReflection, settings.slopeBias,
                               settings.hardwareDepthBias);
        for (int f = 0; f < 6; ++f) {
            // For example, a mask of 0x05 renders faces 0 and 2 and leaves the other four cells
            // untouched.
            if (!(settings.faces & (1u << f)))
                continue;
            const Matrix view = CubeFaceView(f, position);
            const Matrix viewProj = view * projection;
            if (!lightSeen) {
                // The face's frustum corners in the world: a face the camera cannot see casts nothing it sees.
                Vector3 corners[8];
                const bool valid = FrustumCorners(viewProj, corners);
                // A face is dropped only when its corners could be computed and are out of view.
                // If the matrix could not be inverted, the face is rendered, which costs time but
                // loses no shadow.
                if (valid && !camera.IsPointSetVisible(corners, 8))
                    continue;
            }
            FrustumPlanes planes;
            planes.ExtractFromMatrix(viewProj);
            // The cell's origin is fixed by the face number and does not depend on faceSize; only
            // the extent changes.
            const D3DVIEWPORT9 cell{DWORD(kCubeFaceCells[f][0]), DWORD(kCubeFaceCells[f][1]), DWORD(faceSize),
                                    DWORD(faceSize), 0.0f, 1.0f};
            rs.SetViewport(cell);
            // A face with no caster inside its planes does not count, so the light may still end
            // up reported as unshadowed.
            if (DrawShadowCasters(view, projection, planes, m_LightCasters) > 0)
                ++faces;
        }
    }
    m_Stats.shadowFaces += faces;
    return faces > 0;
}

// Queues every brush noted by AssignObjectLights with just the lights its masks replaced, then
// draws them together in one additive pass. All sets are used by the single Render call at the
// end, so they live in the frame's lists and pool and not in locals.
void WorldRenderer::RenderShadowMaskLights()
{
    if (m_PartlyBaked.empty() || !m_Server || !m_Server->GetDevice() || !m_RenderManager || !m_RenderCamera)
        return;
    if (!m_ShadowRender)
        m_ShadowRender = std::make_unique<RenderManager>();
    RenderManager& sr = *m_ShadowRender;
    RenderServer& rs = *m_Server;
    const uint32_t frame = m_World.GetFrameNumber();
    // The additive copy wins the depth test against the opaque pass: its near plane a little farther.
    const float zNear = m_RenderCamera->GetNearPlane() * 1.005f, zFar = m_RenderCamera->GetFarPlane();
    m_MaskProjection = m_ProjMatrix;
    // Skips the division when the planes are equal or reversed; the mask projection is then the
    // frame's own.
    if (zFar > zNear) {
        // Rebuilds the two depth terms with the shifted near plane. With near 1, far 1000 and a
        // point at depth 10, the plain projection gives about 0.9009 and the shifted one about
        // 0.9004, so the copy lies slightly in front.
        m_MaskProjection.m[2][2] = zFar / (zFar - zNear);
        m_MaskProjection.m[3][2] = -zNear * zFar / (zFar - zNear);
    }
    m_MaskViewProj = m_ViewMatrix * m_MaskProjection;
    sr.Clear();
    sr.CopyFogSettings(*m_RenderManager);
    sr.SetColor(0xFF000000u);
    sr.m_CameraPosition = &m_CameraPosition;
    sr.m_FrameNumber = frame;
    sr.m_MaterialTime = m_RenderTime;
    sr.m_FogEnabled = false;
    // Starts at -1, which matches neither 0 nor 1, so the first brush sets a camera whichever kind
    // it is. After that the camera changes only when the kind does.
    int biased = -1;
    size_t maskSets = 0;
    for (const auto& [object, bits] : m_PartlyBaked) {
        auto* brush = dynamic_cast<IRenderBrush*>(object);
        auto* kind = dynamic_cast<IWorldBrush*>(object);
        if (!brush || !kind || !brush->HasModelInstance())
            continue;
        // Brushes flagged BRUSH_NO_SUN_LIGHT use the frame's own projection; the others use the
        // shifted one.
        const int useBiased = (kind->GetBrushFlags() & BRUSH_NO_SUN_LIGHT) ? 0 : 1;
        if (useBiased != biased) {
            biased = useBiased;
            if (biased)
                sr.SetCamera(&m_ViewMatrix, &m_MaskProjection, &m_MaskViewProj);
            else
                sr.SetCamera(&m_ViewMatrix, &m_ProjMatrix, &m_ViewProjMatrix);
        }
        const IRenderLight* lights[RM_MAX_LIGHTS];
        Texture* textures[RM_MAX_LIGHTS] = {};
        int channels[RM_MAX_LIGHTS] = {};
        int count = 0;
        // The bits come in a 32-bit word, so the loop stops at 32 because a larger shift would be
        // undefined.
        for (int j = 0, n = brush->GetNumLightmaps(); j < n && j < 32; ++j) {
            ShadowMaskLightmap mask;
            Texture* texture = nullptr;
            int channel = 0;
            // Asks for the lightmap again, since the assignment step kept only its bit and not the
            // texture or channel.
            if (!(bits & (1u << j)) || !brush->GetShadowMaskLightmap(j, mask, texture, channel) || !mask.light)
                continue;
            // The arrays hold RM_MAX_LIGHTS entries. The lights past the limit are left out of
            // this brush's pass, and the log names the brush.
            if (count == RM_MAX_LIGHTS) {
                LogPrint("WARNING: Limit of %d smask lights per brush exceeded for brush <%s>", RM_MAX_LIGHTS,
                         object->GetName());
                break;
            }
            lights[count] = mask.light;
            textures[count] = texture;
            channels[count] = std::clamp(channel, 0, 3);
            ++count;
        }
        if (count == 0)
            continue;
        // The lights' colours, positions, a third vector and the mask channels, from the frame's pool.
        Vector4f* vectors = m_VectorPool.Take(4 * count);
        if (!vectors)
            continue;
        if (m_NumObjectLightSets == m_ObjectLightSets.size())
            m_ObjectLightSets.emplace_back();
        RenderLightSet& set = m_ObjectLightSets[m_NumObjectLightSets++];
        set = RenderLightSet();
        // Reused from the first entry at each call, because maskSets starts at 0. The set points
        // into this array until Render, so growing the list must not move earlier entries.
        if (maskSets == m_MaskTextures.size())
            m_MaskTextures.emplace_back();
        std::array<Texture*, RM_MAX_LIGHTS>& masks = m_MaskTextures[maskSets++];
        for (int k = 0; k < count; ++k) {
            FrameLight& f = m_FrameLights[size_t(FrameLightIndex(*const_cast<IRenderLight*>(lights[k])))];
            set.lights[k] = &f.record;
            std::copy(f.color, f.color + 4, vectors[k]);
            std::copy(f.position, f.position + 4, vectors[count + k]);
            std::fill(vectors[2 * count + k], vectors[2 * count + k] + 4, 0.0f);
            std::fill(vectors[3 * count + k], vectors[3 * count + k] + 4, 0.0f);
            vectors[3 * count + k][0] = float(channels[k]);
            masks[size_t(k)] = textures[k];
        }
        set.count = count;
        set.colors = vectors;
        // Points at the positions; the third vectors and the channels follow directly behind them
        // in the same allocation.
        set.extra = vectors + count;
        set.shadowMasks = masks.data();
        sr.m_LightSet = &set;
        RenderParams params;
        params.batchId = &m_PassTags[PASS_OPAQUE];
        params.condition = Shader::COND_SHADOWMASK;
        brush->QueueModel(sr, params, 0, frame);
        // Cleared at once so that a brush queued later cannot pick up this brush's lights.
        sr.m_LightSet = nullptr;
        ++m_Stats.shadowMaskBrushes;
        m_Stats.shadowMaskLights += count;
    }
    if (sr.HasGroups(RGL_OPAQUE | RGL_ALPHATEST)) {
        RenderStateGuard guard(m_Server);
        SetNoSunShadow(sr, 255);
        ApplyAdditiveState(rs, m_InReflection);
        sr.Sort(RGL_OPAQUE | RGL_ALPHATEST, 10);
        sr.Render(RGL_OPAQUE | RGL_ALPHATEST);
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    // Leaves the shared second queue empty for the next pass that uses it.
    sr.Clear();
}

// Handles projectors one at a time: gather casters and lit objects, draw the casters into the
// shadow map, then draw the lit objects with the projected texture. The shadow map is shared and
// overwritten by the next projector, so a projector's lit pass must follow directly after its own
// casters.
void WorldRenderer::RenderProjectorLights()
{
    if (!m_Server || !m_Server->GetDevice() || !m_RenderManager || !m_RenderCamera)
        return;
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    std::vector<IRenderLight*>& projectors = m_Projectors;
    projectors.clear();
    const int visible = vis.GetCount(VIS_LIGHTS);
    for (int i = 0; i < visible; ++i) {
        QuadTreeData* entry = vis.Get(VIS_LIGHTS, i);
        ObjectClass* object = OwnerOf(entry);
        auto* light = dynamic_cast<IRenderLight*>(object);
        // An entry stamped with another frame number is left over from earlier and does not count
        // as visible now.
        if (!light || entry->m_FrameId != frame || IsSkipped(object) || light->GetLightKind() != kProjectorKind)
            continue;
        const uint32_t flags = light->GetLightFlagWord();
        if (!(flags & ASSIGN_LIGHT_ENABLED) || ((flags & kLightViewIndoorOnly) && !m_CameraVisArea))
            continue;
        projectors.push_back(light);
    }
    if (projectors.empty())
        return;
    if (!m_ShadowRender)
        m_ShadowRender = std::make_unique<RenderManager>();
    RenderManager& sr = *m_ShadowRender;
    RenderServer& rs = *m_Server;
    Camera& camera = *m_RenderCamera;
    RenderStateGuard guard(m_Server);
    Shader::Parameters& params = Shader::GetCommonParameters();
    const Shader::TextureParam* projectorTexture = params.FindTexture("ProjectorTexture");
    // -1 stands for no usable slot: the parameter is missing, is not a core texture, or has an
    // index out of range. The texture is then not set later on.
    const int textureIndex = projectorTexture && projectorTexture->SlotId == Shader::SLOT_CORE &&
                                     projectorTexture->TextureIndex < Shader::TEXTURE_NUMBER_IDS
                                 ? int(projectorTexture->TextureIndex)
                                 : -1;
    // The order matters: the shadow map is created only after the cheaper conditions hold, so no
    // target is allocated while shadows are off.
    const bool shadowsPossible = (m_DrawMask & DRAW_SHADOWS) && r_shadowmapsize.GetInt() >= 1 &&
                                 m_ShaderHandles[SHADERH_SHADOWBUFFER] >= 0 &&
                                 (m_ShadowMaps->GetShadowMap() || m_ShadowMaps->CreateShadowMap(rs));
    Matrix identity;
    identity.SetIdentity();

    for (IRenderLight* light : projectors) {
        Camera* own = light->GetProjectorCamera();
        Texture* texture = light->GetProjectorTexture();
        const Matrix* textureMatrix = light->GetProjectorTextureMatrix();
        // A projector without a texture projects nothing.
        if (!own || !texture || !textureMatrix)
            continue;
        // The record and the projector's camera are brought up to date before its matrices and
        // flags are read below.
        light->RefreshLightRecord();
        own->UpdateView();
        const Matrix& view = own->GetViewMatrix();
        const Matrix& projection = own->GetProjectionMatrix();
        const Matrix viewProj = view * projection;
        Vector3 corners[8];
        if (!FrustumCorners(viewProj, corners) || !camera.IsPointSetVisible(corners, 8))
            continue;
        const uint32_t flags = light->GetLightFlagWord(), projectorFlags = light->GetProjectorFlags();
        const Vector3 position = light->GetLightPosition();
        const float distance = (m_CameraPosition - position).GetLength();
        const IRenderLight::ShadowSettings settings = light->GetShadowSettings();
        // A view distance of 0.01 or less means no limit. With 500, a projector 600 away is
        // skipped before any query is made.
        if (settings.viewDistance > 0.01f && distance > settings.viewDistance)
            continue;
        // Here too a shadow distance below 0.01 means no limit. Beyond the limit the projector
        // still lights objects, only without shadows.
        const bool shadowed = shadowsPossible && (flags & ASSIGN_LIGHT_CAST_SHADOWS) &&
                              !((projectorFlags & kProjectorShadowIndoorOnly) && !m_CameraVisArea) &&
                              (settings.shadowDistance < 0.01f || distance < settings.shadowDistance);
        FrustumPlanes planes;
        planes.ExtractFromMatrix(viewProj);
        Box3 box;
        // Emptied first so that the box encloses the eight corners and nothing else. It is a
        // coarse bound for the tree query; the frustum planes then test each object.
        box.SetEmpty();
        for (const Vector3& c : corners)
            box.AddPoint(c);
        ObjectClass* lightArea = LightAreaOf(*light);
        const bool areaOnly = (projectorFlags & kProjectorAreaOnly) != 0;

        // What the projector reaches: casters from everything in its frustum, lit objects from what the
        // camera drew this frame.
        m_LightCasters.clear();
        std::vector<ObjectClass*>& lit = m_ProjectorLit;
        lit.clear();
        const Vector3 toCamera = m_CameraPosition - position;
        const Vector3 facing = distance > 0.0f ? toCamera / distance : Vector3(0, 0, 1);
        const Plane facingPlane(facing, -facing.Dot(position));
        const int n = QueryNear(box, kObjectChannel, kMaxPassQuery);
        for (int i = 0; i < n; ++i) {
            QuadTreeData* entry = m_NearObjects[size_t(i)];
            ObjectClass* object = OwnerOf(entry);
            auto* model = dynamic_cast<IRenderModelObject*>(object);
            if (!model || !model->HasModelInstance() || IsSkipped(object))
                continue;
            if (areaOnly && object->GetVisArea() != lightArea)
                continue;
            Box3 objectBox;
            object->GetAABB(&objectBox);
            if (!planes.IsBoxInside(objectBox))
                continue;
            // An object can be lit only if it was drawn this frame, because the additive pass adds
            // to surfaces already there. One that was not drawn may still be listed as a caster.
            const bool queued = entry->m_FrameId == frame && m_QueuedObjects.count(object) != 0;
            if (queued)
                lit.push_back(object);
            // The projector's far plane takes the place of the radius a point light passes here.
            if (shadowed && IsShadowCasterVisible(camera, queued, objectBox, identity, false, true,
                                                  own->GetFarPlane(), position, facingPlane))
                m_LightCasters.push_back(object);
        }
        IRenderTerrain* terrain = (projectorFlags & kProjectorCastTerrain) ? LightPassTerrain() : nullptr;
        // Leaves before the shadow map is touched, since casters are of no use when nothing would
        // receive the light.
        if (lit.empty() && !terrain)
            continue;

        // Stays 0 when no shadow map is drawn. The tests for size > 0 below all rely on this to
        // keep the second transform, its flag and the shader condition in step.
        int size = 0;
        Matrix shadowMatrix;
        if (shadowed && !m_LightCasters.empty()) {
            size = ProjectorShadowMapSize(distance, (projectorFlags & kProjectorLowDetail) != 0);
            if (m_ShaderHandles[SHADERH_DEPTHBIAS] >= 0) {
                const float v[4] = {0.0f, 1.0f, settings.depthBias, 0.0f};
                params.SetVector(m_ShaderHandles[SHADERH_DEPTHBIAS], v);
            }
            BindShadowBuffer(true);
            {
                ShadowMapTarget target(rs, m_ShadowMaps->GetShadowMap(), m_ShadowMaps->IsHardware(),
                                       m_InReflection, settings.slopeBias, settings.hardwareDepthBias);
                // Starts at the map's corner and may cover only part of it, which is why the
                // matrix below needs scaling.
                const D3DVIEWPORT9 cell{0, 0, DWORD(size), DWORD(size), 0.0f, 1.0f};
                rs.SetViewport(cell);
                DrawShadowCasters(view, projection, planes, m_LightCasters);
            }
            shadowMatrix = *textureMatrix;
            for (int r = 0; r < 4; ++r) {
                // Shrinks texture coordinates to the part that was drawn. A size of 512 in a map
                // 2048 wide would scale the first column by 0.25, so 1.0 across the projector
                // reads at a quarter of the map's width.
                shadowMatrix.m[r][0] *= float(size) / float(kShadowMapWidth);
                shadowMatrix.m[r][1] *= float(size) / float(kShadowMapHeight);
            }
            ++m_Stats.shadowedProjectors;
        }

        // The lit pass: the projector's texture over what it reaches, added to the frame.
        RenderLightSet set;
        // The queue keeps the address of this local set, so it must be rendered within the same
        // iteration.
        BeginOneLightPass(sr, *light, set, uint32_t(frame));
        sr.m_ProjectorTransform1 = textureMatrix;
        sr.m_ProjectorTransform2 = size > 0 ? &shadowMatrix : nullptr;
        for (ObjectClass* object : lit) {
            RenderParams queued;
            queued.batchId = &m_PassTags[PASS_OPAQUE];
            queued.flags = RP_PROJECTOR1 | (size > 0 ? RP_PROJECTOR2 : 0u);
            queued.condition = kProjectorCondition | (size > 0 ? Shader::COND_SHADOWS : 0u);
            if (auto* brush = dynamic_cast<IRenderBrush*>(object)) {
                brush->QueueModel(sr, queued, 0, uint32_t(frame));
            } else if (auto* entity = dynamic_cast<IRenderEntity*>(object)) {
                queued.color = 0xFF808080u;
                entity->QueueModel(sr, queued, 0, uint32_t(frame));
            }
        }
        sr.m_LightSet = nullptr;
        // The transforms point at data of this iteration, so they are cleared as soon as queueing
        // is done.
        sr.m_ProjectorTransform1 = sr.m_ProjectorTransform2 = nullptr;
        // Objects may have been queued without leaving an opaque or alpha-tested group; then there
        // is nothing to draw unless terrain is lit.
        const bool objects = sr.HasGroups(RGL_OPAQUE | RGL_ALPHATEST);
        if (!objects && !terrain)
            continue;
        if (textureIndex >= 0)
            SetCoreTexture(textureIndex, texture);
        ApplyAdditiveState(rs, m_InReflection);
        if (objects) {
            sr.Sort(RGL_OPAQUE | RGL_ALPHATEST, 4);
            sr.Render(RGL_OPAQUE | RGL_ALPHATEST);
        }
        if (terrain) {
            // The terrain's nodes in the projector's frustum: its texture matrix, then the shadow one.
            const FrameLight& f = m_FrameLights[size_t(FrameLightIndex(*light))];
            // Reversed, so that it points from the lit surface back towards the projector.
            const Vector3 direction = -own->GetForward();
            const float constants[12] = {direction.x, direction.y, direction.z, 0.0f,
                                         f.color[0],   f.color[1],   f.color[2],   1.0f,
                                         position.x,  position.y,  position.z,  1.0f};
            terrain->SetTerrainShaderMatrix(0, *textureMatrix);
            // The second matrix is set even without a shadow, falling back to the texture matrix
            // so that no matrix of an earlier projector remains there.
            terrain->SetTerrainShaderMatrix(1, size > 0 ? shadowMatrix : *textureMatrix);
            const uint32_t variant = kProjectorCondition | (size > 0 ? Shader::COND_SHADOWS : 0u);
            // The box is larger than the frustum it encloses, so the callback rejects nodes that
            // lie in the box but outside the planes.
            if (terrain->DrawTerrainLightPass(camera, box, [&](const Box3& b) { return planes.IsBoxInside(b); },
                                              kMaxLightTerrainNodes, variant, constants) > 0)
                ++m_Stats.terrainLightPasses;
        }
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        ++m_Stats.projectorPasses;
        m_Stats.projectorObjects += int(lit.size());
    }
    // Empties the queue so that it holds nothing belonging to the last projector, then the shadow
    // buffer is released.
    sr.Clear();
    BindShadowBuffer(false);
}

// Gives the terrain only if it was drawn this frame and is enabled in the draw mask, since light
// can only be added to terrain already in the frame. Callers take null as no terrain to light.
IRenderTerrain* WorldRenderer::LightPassTerrain() const
{
    return (m_DrawMask & DRAW_TERRAIN) && m_TerrainThisFrame ? GetRenderTerrain() : nullptr;
}

// Prepares the second queue for a single light seen from the main camera. The set points at the
// light's FrameLight and the queue points at the set, so the caller must keep the set alive until
// it has rendered, and must clear m_LightSet once its objects are queued.
void WorldRenderer::BeginOneLightPass(RenderManager& sr, IRenderLight& light, RenderLightSet& set, uint32_t frame)
{
    FrameLight& f = m_FrameLights[size_t(FrameLightIndex(light))];
    set.lights[0] = &f.record;
    set.colors = &f.color;
    set.extra = &f.position;
    set.count = 1;
    sr.Clear();
    sr.SetCamera(&m_ViewMatrix, &m_ProjMatrix, &m_ViewProjMatrix);
    sr.m_CameraPosition = &m_CameraPosition;
    sr.m_FrameNumber = frame;
    sr.m_MaterialTime = m_RenderTime;
    sr.m_FogEnabled = false;
    sr.SetColor(0xFF000000u);
    sr.m_LightSet = &set;
}

// First collects the lights that qualify, then runs shadow, queue and draw for each in turn. The
// atlas holds one light's faces at a time, so these steps cannot be split into separate loops over
// all lights.
void WorldRenderer::RenderPointLights()
{
    if (!m_Server || !m_Server->GetDevice() || !m_RenderManager)
        return;
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    IRenderLight* lights[kMaxPointLightPasses];
    int numLights = 0;
    const int visible = vis.GetCount(VIS_LIGHTS);
    // Stops when the fixed array is full; visible lights after the 128th that qualifies get no
    // pass this frame.
    for (int i = 0; i < visible && numLights < kMaxPointLightPasses; ++i) {
        QuadTreeData* entry = vis.Get(VIS_LIGHTS, i);
        ObjectClass* object = OwnerOf(entry);
        auto* light = dynamic_cast<IRenderLight*>(object);
        if (!light || entry->m_FrameId != frame || IsSkipped(object) || light->GetLightKind() != kPointLightKind)
            continue;
        const uint32_t flags = light->GetLightFlagWord();
        // Both bits are needed: a light that is on but casts no shadows gets no pass of its own
        // here.
        if (!(flags & ASSIGN_LIGHT_ENABLED) || !(flags & ASSIGN_LIGHT_CAST_SHADOWS))
            continue;
        if ((flags & kLightViewIndoorOnly) && !m_CameraVisArea)
            continue;
        lights[numLights++] = light;
    }
    if (numLights == 0)
        return;
    if (!m_ShadowRender)
        m_ShadowRender = std::make_unique<RenderManager>();
    RenderManager& sr = *m_ShadowRender;
    RenderServer& rs = *m_Server;
    IDirect3DDevice9* device = rs.GetDevice();
    RenderStateGuard guard(m_Server);
    // Read before the loop, because rendering shadow faces sets viewports of its own while the
    // scissor rectangle must be computed for the main one.
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    const int viewport[4] = {int(vp.X), int(vp.Y), int(vp.Width), int(vp.Height)};
    const Vector3 eye = m_CameraPosition;
    bool shadows = (m_DrawMask & DRAW_SHADOWS) && r_shadowmapsize.GetInt() >= 1 &&
                   m_ShaderHandles[SHADERH_SHADOWBUFFER] >= 0;
    // Tries to create the targets on first need. If that fails, the lights are still drawn,
    // without shadows.
    if (shadows)
        shadows = (m_ShadowMaps->GetShadowMap() || m_ShadowMaps->CreateShadowMap(rs)) &&
                  m_ShadowMaps->CreateIndirectionMaps(device);

    for (int li = 0; li < numLights; ++li) {
        IRenderLight& light = *lights[li];
        light.RefreshLightRecord();
        const uint32_t flags = light.GetLightFlagWord();
        const Vector3 position = light.GetLightPosition();
        const float radius = light.GetLightRadius();
        if (radius <= 0.0f)
            continue;
        const Box3 box = PointLightBox(light, position, radius, flags);
        ObjectClass* lightArea = LightAreaOf(light);
        const bool areaOnly = (flags & ASSIGN_LIGHT_AFFECT_AREA_ONLY) != 0;
        const float distance = (eye - position).GetLength();
        const IRenderLight::ShadowSettings settings = light.GetShadowSettings();
        // Zero means no limit, and a light exactly at its view distance is still drawn.
        if (settings.viewDistance > 0.0f && settings.viewDistance < distance)
            continue;
        const bool casts = shadows && !((flags & kLightShadowIndoorOnly) && !m_CameraVisArea) &&
                           !(settings.shadowDistance > 0.0f && settings.shadowDistance < distance);
        // Must come before the QueryNear below, as it refills the same result buffer, and before
        // the draw that samples the atlas.
        const bool shadowed = casts && RenderPointLightShadow(light, distance);
        if (shadowed)
            ++m_Stats.shadowedPointLights;

        RenderLightSet set;
        BeginOneLightPass(sr, light, set, uint32_t(frame));
        int drawn = 0;
        const int n = QueryNear(box, kObjectChannel, kMaxPassQuery);
        for (int i = 0; i < n; ++i) {
            QuadTreeData* entry = m_NearObjects[size_t(i)];
            ObjectClass* object = OwnerOf(entry);
            // Only objects queued for this frame take the light; others in the box have no surface
            // in the frame to add to.
            if (!object || entry->m_FrameId != frame || !m_QueuedObjects.count(object))
                continue;
            if (areaOnly && object->GetVisArea() != lightArea)
                continue;
            RenderParams params;
            params.batchId = &m_PassTags[PASS_OPAQUE];
            // Marks receivers only when faces were really drawn, so an unshadowed light does not
            // make them sample an atlas filled by another light.
            if (shadowed)
                params.condition |= kReceiverPending;
            if (auto* brush = dynamic_cast<IRenderBrush*>(object)) {
                brush->QueueModel(sr, params, 0, uint32_t(frame));
                ++drawn;
            } else if (auto* entity = dynamic_cast<IRenderEntity*>(object)) {
                params.color = 0xFF808080u;
                entity->QueueModel(sr, params, 0, uint32_t(frame));
                ++drawn;
            }
        }
        sr.m_LightSet = nullptr;
        IRenderTerrain* terrain = (flags & kLightCastTerrain) ? LightPassTerrain() : nullptr;
        // drawn counts objects passed to QueueModel, which need not have produced a group, so both
        // are checked.
        const bool objects = drawn > 0 && sr.HasGroups(RGL_OPAQUE | RGL_ALPHATEST);
        if (!objects && !terrain)
            continue;
        SetNoSunShadow(sr, 255);
        ScissorRect rect;
        const Vector3 toEye = distance > 0.0f ? (eye - position) / distance : Vector3(0, 0, 1);
        // Reflections skip the rectangle and draw unrestricted, as does a light for which no
        // rectangle could be computed.
        const bool scissor = !m_InReflection &&
                             ComputeLightScissorRect(position, radius, toEye, distance, m_ViewMatrix, viewport, rect,
                                                     m_ViewProjMatrix);
        if (scissor) {
            const RECT r{rect.left, rect.top, rect.right, rect.bottom};
            device->SetScissorRect(&r);
            rs.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
            ++m_Stats.scissoredLights;
        }
        ApplyAdditiveState(rs, m_InReflection);
        if (objects) {
            sr.Sort(RGL_OPAQUE | RGL_ALPHATEST, 10);
            sr.Render(RGL_OPAQUE | RGL_ALPHATEST);
        }
        if (terrain) {
            // The stamped terrain nodes in the light's box: its position, colour and falloff.
            const FrameLight& f = m_FrameLights[size_t(FrameLightIndex(light))];
            // Three vectors: the light's position, its colour, then the direction to the camera
            // with the inverse radius as fourth component.
            const float constants[12] = {position.x, position.y, position.z, 0.0f,
                                         f.color[0],  f.color[1],  f.color[2],  1.0f,
                                         toEye.x,    toEye.y,    toEye.z,    f.color[3]};
            const uint32_t variant = Shader::COND_LIGHTPASS | 0x1 | (shadowed ? kReceiverPending : 0u);
            // The callback accepts every node because the light's box is already the full extent
            // of what it lights.
            if (terrain->DrawTerrainLightPass(*m_RenderCamera, box, [](const Box3&) { return true; },
                                              kMaxLightTerrainNodes, variant, constants) > 0)
                ++m_Stats.terrainLightPasses;
        }
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Turned off even if this light did not use it. Left on, it would clip the next light's
        // shadow faces to this light's rectangle.
        rs.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        ++m_Stats.lightPasses;
        m_Stats.lightPassObjects += drawn;
    }
    sr.Clear();
    BindShadowBuffer(false);
}

} // namespace Zint

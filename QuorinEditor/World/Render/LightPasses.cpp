// The lights of a frame: every queued brush and entity gets the lights around it (the sun first when
// it is sunlit), and every shadow-casting point light of the visible set draws what it reaches in an
// additive pass of its own through the second queue, limited to the light's screen rectangle.
#include "World/Render/WorldRenderer.h"

#include "World/LayerRecord.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/ShadowMath.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"

#include <algorithm>

namespace Zint {
namespace {

constexpr unsigned kObjectChannel = 0;
constexpr unsigned kLightChannel = 1;
constexpr int kMaxLightQuery = 128;
constexpr int kMaxPassQuery = 2048;
constexpr int kMaxPointLightPasses = 128;
constexpr uint32_t kLightViewIndoorOnly = 0x2000;

ObjectClass* OwnerOf(const QuadTreeData* entry) { return entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr; }

void RefreshLight(IRenderLight& light) { light.RefreshLightRecord(); }

} // namespace

int WorldRenderer::QueryNear(const Box3& box, unsigned channel, int maxResults)
{
    if (m_NearObjects.size() < size_t(maxResults))
        m_NearObjects.resize(size_t(maxResults));
    const int n = m_World.GetQuadTree().QueryBox(box, m_NearObjects.data(), maxResults, channel);
    return std::clamp(n, 0, maxResults);
}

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
    f.color[3] = radius > 0.0f ? 1.0f / radius : 0.0f;
    f.position[0] = f.record.position.x;
    f.position[1] = f.record.position.y;
    f.position[2] = f.record.position.z;
    f.position[3] = 1.0f;
    const int index = int(m_FrameLights.size()) - 1;
    m_FrameLightIndex.emplace(&light, index);
    return index;
}

void WorldRenderer::BeginLightFrame()
{
    m_FrameLights.clear();
    m_FrameLightIndex.clear();
    m_NumObjectLightSets = 0;
    m_QueuedObjects.clear();
}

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
        ObjectClass* lightObject = light->GetLightObject();
        c.visArea = lightObject ? lightObject->GetVisArea() : nullptr;
        if (c.flags & ASSIGN_LIGHT_CUSTOM_BOX)
            c.customBox = light->GetLightCustomBox();
    }
    LightReceiver& r = m_LightReceiver;
    r.name = object.GetName();
    r.box = box;
    r.visArea = object.GetVisArea();
    r.recvSunShadow = !(brushFlags & BRUSH_NO_SUN_SHADOW_RECEIVE);
    AssignedLights& out = m_AssignedLights;
    if (isBrush)
        AssignBrushLights(m_LightCandidates, r, nullptr, sun, out, &RefreshLight);
    else
        AssignEntityLights(m_LightCandidates, r, sun, out, &RefreshLight);
    if (out.count == 0 || (out.count == 1 && out.sunFirst))
        return nullptr;
    Vector4f* colors = m_VectorPool.Take(out.count);
    Vector4f* positions = colors ? m_VectorPool.Take(out.count) : nullptr;
    if (!positions)
        return nullptr;
    if (m_NumObjectLightSets == m_ObjectLightSets.size())
        m_ObjectLightSets.emplace_back();
    RenderLightSet& set = m_ObjectLightSets[m_NumObjectLightSets++];
    set = RenderLightSet();
    for (int k = 0; k < out.count; ++k) {
        static const Vector4f kNoPosition = {};
        const Vector4f* colour = &m_SunLightColor;
        const Vector4f* position = &kNoPosition;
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

void WorldRenderer::RenderPointLights()
{
    if (!m_Server || !m_Server->GetDevice() || !m_RenderManager)
        return;
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    IRenderLight* lights[kMaxPointLightPasses];
    int numLights = 0;
    const int visible = vis.GetCount(VIS_LIGHTS);
    for (int i = 0; i < visible && numLights < kMaxPointLightPasses; ++i) {
        QuadTreeData* entry = vis.Get(VIS_LIGHTS, i);
        ObjectClass* object = OwnerOf(entry);
        auto* light = dynamic_cast<IRenderLight*>(object);
        if (!light || entry->m_FrameId != frame || IsSkipped(object) || light->GetLightKind() != kPointLightKind)
            continue;
        const uint32_t flags = light->GetLightFlagWord();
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
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    const int viewport[4] = {int(vp.X), int(vp.Y), int(vp.Width), int(vp.Height)};
    const Vector3 eye = m_CameraPosition;

    for (int li = 0; li < numLights; ++li) {
        IRenderLight& light = *lights[li];
        light.RefreshLightRecord();
        const uint32_t flags = light.GetLightFlagWord();
        const Vector3 position = light.GetLightPosition();
        const float radius = light.GetLightRadius();
        if (radius <= 0.0f)
            continue;
        const Box3 box = (flags & ASSIGN_LIGHT_CUSTOM_BOX)
                             ? light.GetLightCustomBox()
                             : Box3(position - Vector3(radius, radius, radius), position + Vector3(radius, radius, radius));
        ObjectClass* lightObject = light.GetLightObject();
        ObjectClass* lightArea = lightObject ? lightObject->GetVisArea() : nullptr;
        const bool areaOnly = (flags & ASSIGN_LIGHT_AFFECT_AREA_ONLY) != 0;

        FrameLight& f = m_FrameLights[size_t(FrameLightIndex(light))];
        RenderLightSet set;
        set.lights[0] = &f.record;
        set.colors = &f.color;
        set.extra = &f.position;
        set.count = 1;
        sr.Clear();
        sr.SetCamera(&m_ViewMatrix, &m_ProjMatrix, &m_ViewProjMatrix);
        sr.m_CameraPosition = &m_CameraPosition;
        sr.m_FrameNumber = uint32_t(frame);
        sr.m_MaterialTime = m_RenderTime;
        sr.m_FogEnabled = false;
        sr.SetColor(0xFF000000u);
        sr.m_LightSet = &set;
        int drawn = 0;
        const int n = QueryNear(box, kObjectChannel, kMaxPassQuery);
        for (int i = 0; i < n; ++i) {
            QuadTreeData* entry = m_NearObjects[size_t(i)];
            ObjectClass* object = OwnerOf(entry);
            if (!object || entry->m_FrameId != frame || !m_QueuedObjects.count(object))
                continue;
            if (areaOnly && object->GetVisArea() != lightArea)
                continue;
            RenderParams params;
            params.batchId = &m_PassTags[PASS_OPAQUE];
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
        if (drawn == 0 || !sr.HasGroups(RGL_OPAQUE | RGL_ALPHATEST))
            continue;
        ScissorRect rect;
        const float distance = (eye - position).GetLength();
        const Vector3 toEye = distance > 0.0f ? (eye - position) / distance : Vector3(0, 0, 1);
        const bool scissor = !m_InReflection &&
                             ComputeLightScissorRect(position, radius, toEye, distance, m_ViewMatrix, viewport, rect,
                                                     m_ViewProjMatrix);
        if (scissor) {
            const RECT r{rect.left, rect.top, rect.right, rect.bottom};
            device->SetScissorRect(&r);
            rs.SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
            ++m_Stats.scissoredLights;
        }
        rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
        rs.SetZEnable(true);
        rs.SetZWrite(false);
        rs.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        rs.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        rs.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
        rs.SetRenderState(D3DRS_CULLMODE, m_InReflection ? D3DCULL_CW : D3DCULL_CCW);
        sr.Sort(RGL_OPAQUE | RGL_ALPHATEST, 10);
        sr.Render(RGL_OPAQUE | RGL_ALPHATEST);
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        rs.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        ++m_Stats.lightPasses;
        m_Stats.lightPassObjects += drawn;
    }
    sr.Clear();
}

} // namespace Zint

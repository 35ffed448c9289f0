// The queueing passes: every visible brush and entity that survives the frame's visibility decision is
// queued into the main render queue with its level of detail, ambient colour, fog and pass tag.
#include "World/Render/WorldRenderer.h"

#include "World/LayerRecord.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/ShadowReceivers.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include "Kernel/ConVarTable.h"
#include "Visibility/Camera.h"

namespace Zint {
namespace {

ObjectClass* OwnerOf(const QuadTreeData* entry) { return entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr; }

bool WhollyBehind(const Plane& plane, const Box3& box) { return !BoxTouchesPlaneSide(plane, box); }

} // namespace

// Hiding, by the object or its layer, always skips; freezing skips only while r_hidefrozen is on.
// An object without a layer is judged by its own flags alone.
bool WorldRenderer::IsSkipped(ObjectClass* object) const
{
    const LayerRecord* layer = object->GetLayer();
    const uint32_t layerFlags = layer ? layer->GetFlags() : 0;
    if (object->IsHidden() || (layerFlags & LAYER_HIDDEN))
        return true;
    return r_hidefrozen.GetBool() && (object->IsFrozen() || (layerFlags & LAYER_FROZEN));
}

// An object passes when it shares the camera's area, when it is in no area and an outdoor portal
// was counted, or when it carries the portal-visible flag. An entity outside every area cannot
// pass by the flag; a brush can.
bool WorldRenderer::PassesPortalTest(ObjectClass* object, bool isBrush)
{
    if (!m_CullingEnabled)
        return true;
    auto* area = dynamic_cast<IRenderVisArea*>(object->GetVisArea());
    if (area && area == m_CameraVisArea)
        return true;
    if (!area && m_NumOutdoorPortals != 0)
        return true;
    if ((area || isBrush) && (object->GetFlags() & OBJ_FLAG_PORTAL_VISIBLE)) {
        // The flag is used up by the test, so it has to be set again before the object can pass
        // this way a second time.
        object->SetFlag(OBJ_FLAG_PORTAL_VISIBLE, false);
        return true;
    }
    return false;
}

// Rebuilds a one-light set from the World's sun at the start of both queue passes. The set points
// at members of the renderer, so it stays valid after the call; the position field holds the sun's
// direction, not a place.
void WorldRenderer::UpdateSunLight()
{
    const SunParams& sun = m_World.GetSun();
    m_SunLight.kind = 0;
    m_SunLight.position = sun.direction;
    for (int i = 0; i < 3; ++i) {
        m_SunLight.color[i] = sun.litColor[i];
        m_SunLightColor[i] = sun.litColor[i];
    }
    m_SunLightColor[3] = 0.0f;
    m_SunLightSet = RenderLightSet();
    m_SunLightSet.lights[0] = &m_SunLight;
    m_SunLightSet.count = 1;
    m_SunLightSet.colors = &m_SunLightColor;
}

void WorldRenderer::QueueObject(IRenderModelObject& model, ObjectClass& object, RenderParams& params, bool receiver,
                                int lod, bool sun, RenderLightSet* assigned)
{
    // The batch id is handed over as an address, so a tag rewritten later, as happens to
    // receivers, changes the pass of a model already queued.
    params.batchId = &m_PassTags[PASS_OPAQUE];
    if (receiver) {
        // Its own tag, which the cascades rewrite; the receiving render state samples the shadow.
        const size_t k = m_ShadowReceivers.size();
        // Object, box and tag share the index k. SetupFrame empties the first two lists but not
        // the tags, so a tag is appended only when k reaches the end, and an old one is
        // overwritten below.
        m_ShadowReceivers.push_back(&object);
        Box3 box;
        object.GetAABB(&box);
        m_ReceiverBoxes.push_back(box);
        if (m_ReceiverTags.size() <= k)
            m_ReceiverTags.push_back(0);
        m_ReceiverTags[k] = PASS_SHADOW_RECEIVER;
        params.batchId = &m_ReceiverTags[k];
        params.condition |= kReceiverPending;
    }
    // The object's own lights, else those around it, else the sun for a sunlit object, else none.
    RenderLightSet* own = model.GetLightSet();
    m_RenderManager->m_LightSet =
        own && own->count > 0 ? own : assigned ? assigned : (sun ? &m_SunLightSet : nullptr);
    model.QueueModel(*m_RenderManager, params, lod, m_World.GetFrameNumber());
    m_QueuedObjects.insert(&object);
    // Cleared so that a model queued next by another pass does not inherit these lights.
    m_RenderManager->m_LightSet = nullptr;
}

// Filters the visible brushes in steps, from stamp and hidden state to portals and view distance,
// and queues the rest. The render manager's colour is changed along the way to the ambient of the
// brush's area and put back to the frame's at the end.
void WorldRenderer::QueueBrushes(bool shadows, float timeStep)
{
    RenderManager& rm = *m_RenderManager;
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    const uint32_t frameColor = rm.GetColor();
    IRenderView* view = m_World.GetActiveView();
    const bool topView = view && view->GetViewType() == VIEW_TOP;
    const Vector3 eye = m_RenderCamera ? m_RenderCamera->GetPosition() : Vector3();
    const int n = vis.GetCount(VIS_BRUSHES);
    m_Stats.visibleBrushes = n;
    UpdateSunLight();
    for (int i = 0; i < n; ++i) {
        QuadTreeData* entry = vis.Get(VIS_BRUSHES, i);
        ObjectClass* object = OwnerOf(entry);
        auto* brush = dynamic_cast<IRenderBrush*>(object);
        auto* kind = dynamic_cast<IWorldBrush*>(object);
        // A null entry gives a null object and thus null casts, so the test stops before the entry
        // is read. A stamp from another frame marks a stale result.
        if (!brush || !kind || entry->m_FrameId != frame || IsSkipped(object))
            continue;
        const uint32_t flags = kind->GetBrushFlags(), other = kind->GetBrushOtherFlags();
        if ((other & BRUSH2_VIEW_INDOOR_ONLY) && !m_CameraVisArea)
            continue;
        if (m_InReflection && !(flags & BRUSH_CAST_REFLECTION))
            continue;
        if (!brush->HasModelInstance() || !PassesPortalTest(object, true))
            continue;
        Box3 box;
        object->GetAABB(&box);
        const float distance = (eye - box.GetCenter()).GetLength();
        if (flags & BRUSH_VIEW_DIST) {
            // Cleared first, so that a brush back in range loses the mark; the top view never
            // culls by distance.
            object->SetFlag(OBJ_FLAG_DISTANCE_CULLED, false);
            if (!topView && brush->GetViewDistance() < distance) {
                object->SetFlag(OBJ_FLAG_DISTANCE_CULLED, true);
                continue;
            }
        }
        if (other & BRUSH2_ANIMATED)
            brush->Animate(timeStep);
        // With two levels and a LOD distance of 3000, a brush 3500 away gets level 1; one at
        // exactly 3000 keeps level 0.
        const int lod =
            (flags & BRUSH_LOD_DIST) && brush->GetNumLods() > 1 && distance > brush->GetLodDistance() ? 1 : 0;
        if (!m_InReflection && brush->HasReflectionParam() && m_NumReflectiveBrushes < kMaxReflectiveBrushes)
            ++m_NumReflectiveBrushes;
        auto* area = dynamic_cast<IRenderVisArea*>(object->GetVisArea());
        const uint32_t ambient = area ? area->GetAmbientColor() : frameColor;
        const bool sun = !(flags & BRUSH_NO_SUN_LIGHT);
        RenderParams params;
        params.fog = area ? area->GetFog() : nullptr;
        if (TextureArray* lightmap = brush->GetLightmapSlot()) {
            params.objectTextures = lightmap;
            params.conditionShader = kShaderLightmapCondition;
        }
        if (rm.GetColor() != ambient)
            rm.SetColor(ambient);
        const bool receiver =
            shadows && !(flags & BRUSH_NO_SUN_SHADOW_RECEIVE) && sun && !WhollyBehind(m_ShadowSplitPlane, box);
        QueueObject(*brush, *object, params, receiver, lod, sun, AssignObjectLights(*object, true, sun, flags));
        // Reached only by brushes that were queued, so this loop adds no shadow caster for a
        // culled one.
        if (shadows && (flags & BRUSH_CAST_SUN_SHADOW))
            m_SunCasters.push_back(object);
        ++m_Stats.queuedBrushes;
    }
    if (rm.GetColor() != frameColor)
        rm.SetColor(frameColor);
}

// Works like QueueBrushes but without view distance or level of detail. Sunlight is decided by the
// area, or by the World's outdoor state when there is none, rather than by a flag on the object.
void WorldRenderer::QueueEntities(bool shadows)
{
    RenderManager& rm = *m_RenderManager;
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    const uint32_t frameColor = rm.GetColor();
    const int n = vis.GetCount(VIS_ENTITIES);
    m_Stats.visibleEntities = n;
    UpdateSunLight();
    for (int i = 0; i < n; ++i) {
        QuadTreeData* entry = vis.Get(VIS_ENTITIES, i);
        ObjectClass* object = OwnerOf(entry);
        auto* entity = dynamic_cast<IRenderEntity*>(object);
        if (!entity || entry->m_FrameId != frame || IsSkipped(object) || !entity->HasModelInstance() ||
            !PassesPortalTest(object, false))
            continue;
        auto* area = dynamic_cast<IRenderVisArea*>(object->GetVisArea());
        const bool sun = area ? area->HasSun() : m_World.GetSun().hasOutdoor;
        const uint32_t ambient = area ? area->GetAmbientColor() : frameColor;
        if (rm.GetColor() != ambient)
            rm.SetColor(ambient);
        RenderParams params;
        params.color = area ? area->GetEntityAmbientColor() : RM_NEUTRAL_COLOR;
        params.fog = area ? area->GetFog() : nullptr;
        if (entity->IsActor())
            m_VisibleActors.push_back(object);
        Box3 box;
        object->GetAABB(&box);
        const bool receiver = shadows && !(entity->GetShadowFlags() & IRenderEntity::SHADOW_NO_RECEIVE) && sun &&
                              !WhollyBehind(m_ShadowSplitPlane, box);
        QueueObject(*entity, *object, params, receiver, 0, sun, AssignObjectLights(*object, false, sun, 0));
        auto* kind = dynamic_cast<IWorldEntity*>(object);
        // Entities cast unless flagged otherwise, the reverse of brushes, which must ask for it;
        // an object that is no IWorldEntity casts too.
        if (shadows && !(kind && (kind->GetEntityFlags() & IWorldEntity::ENTITY_NO_SUN_SHADOW)))
            m_SunCasters.push_back(object);
        ++m_Stats.queuedEntities;
    }
    if (rm.GetColor() != frameColor)
        rm.SetColor(frameColor);
}

} // namespace Zint

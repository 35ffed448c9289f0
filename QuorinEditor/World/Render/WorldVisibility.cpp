// The frame's visible set: the quadtree query, the visibility area of the camera, the portal traversal
// from inside an area or into areas seen from outside, and the culling by the frame's occluders.
#include "World/Render/WorldRenderer.h"

#include "World/Render/RenderKinds.h"
#include "World/RenderView.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "MeshSystem/OcclusionSystem.h"
#include "Visibility/Camera.h"

namespace Zint {
namespace {

// A portal path longer than this is not followed (a cycle of areas that all lie in the start's set).
constexpr int kMaxPortalDepth = 64;

// A null entry gives a null owner, and dynamic_cast of null is null again, so callers need only
// the one check on their cast result. The static_cast relies on the tree's owners being stored as
// ObjectClass pointers.
ObjectClass* OwnerOf(const QuadTreeData* entry) { return entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr; }

// Adapter that lets the occlusion system read the frame's camera through its own interface. It
// holds only a reference, so it must not outlive the camera; CullByOccluders keeps it on the stack
// for one call.
class CameraOcclusionView final : public IOcclusionCamera {
public:
    explicit CameraOcclusionView(Camera& camera) : m_Camera(camera) {}
    void UpdateMatrices() override
    {
        m_Camera.UpdateProjection();
        m_Camera.UpdateView();
    }
    Vector3 GetEyePosition() const override { return m_Camera.GetPosition(); }
    const Matrix& GetViewMatrix() const override { return m_Camera.GetViewMatrix(); }
    const Matrix& GetProjectionMatrix() const override { return m_Camera.GetProjectionMatrix(); }

private:
    Camera& m_Camera;
};

// Linear search of the start area's PVS. A null area is found only if the list itself holds a
// null, so TraversePortals tests for null first.
bool InList(const IRenderVisArea& start, const IRenderVisArea* area)
{
    for (int i = 0; i < start.GetNumPvs(); ++i)
        if (start.GetPvs(i) == area)
            return true;
    return false;
}

} // namespace

// Fills the World's result buffers and hands the tree the frame number as stamp. The later steps
// treat an entry as visible only while its m_FrameId equals that number, and write 0 to drop it,
// which needs a frame number other than 0.
void WorldRenderer::QueryVisibleObjects()
{
    QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    uint32_t mask = r_aiareas.GetBool() ? 0x193u : 0x93u;
    if (m_DrawMask & DRAW_EFFECTS)
        mask |= 0x8u;
    // These bits are added whatever the settings: 0x93 becomes 0xF7, or 0xFF with the effects bit,
    // and r_aiareas puts 0x100 on top.
    mask |= 0x64u;
    if (!m_World.HasQuadTree() || !m_RenderCamera)
        return;
    QuadTree& tree = m_World.GetQuadTree();
    const int32_t stamp = int32_t(m_World.GetFrameNumber());
    // With culling off the mask built above is ignored: the root box is queried with all bits set,
    // so neither the camera nor the console variables limit the result.
    if (!m_CullingEnabled) {
        tree.QueryBoxChannels(tree.GetRootBox(), vis, 0xFFFFFFFFu, stamp, 0, QT_NODE_DATA_CHANNELS_NUM);
        return;
    }
    auto* view = dynamic_cast<RenderView*>(m_World.GetActiveView());
    // A non-perspective view is queried by its box instead of the camera's frustum. Without an
    // active view, or with one that is no RenderView, the cast gives null and the frustum is used.
    if (view && view->GetViewType() != VIEW_PERSPECTIVE) {
        Box3 box;
        view->GetOrthoViewBox(box);
        tree.QueryBoxChannels(box, vis, mask, stamp, 0, QT_NODE_DATA_CHANNELS_NUM);
    } else {
        tree.QueryFrustum(*m_RenderCamera, vis, mask, stamp, 0, QT_NODE_DATA_CHANNELS_NUM);
    }
}

// The order matters: the portal tests read the stamps the query leaves, and the occluders come
// last because they only take entries away. The area, the portal planes and the plane stack are
// reset first so that nothing of the previous frame is reused.
void WorldRenderer::GatherVisibleSet(Camera& camera)
{
    QueryVisibleObjects();
    m_CameraVisArea = nullptr;
    m_PortalPlanes.Clear();
    m_PlaneStack.SetTop(0);
    const Vector3 eye = camera.GetPosition();
    // With culling off the camera area stays null, so the branch for a camera outside runs but
    // traverses nothing.
    if (m_CullingEnabled && m_World.HasQuadTree())
        m_CameraVisArea = dynamic_cast<IRenderVisArea*>(m_World.FindVisAreaAt(eye));
    if (m_CameraVisArea) {
        m_NumOutdoorPortals = 0;
        camera.UpdateView();
        TraversePortalsFromCamera(*m_CameraVisArea, camera.GetPlanes(), Camera::kPlaneCount, eye);
    } else {
        // Outside, the outdoors is in view anyway, so the count is set to its maximum instead of
        // being collected. This keeps the vegetation test below from firing.
        m_NumOutdoorPortals = kMaxOutdoorPortals;
        if (m_CullingEnabled)
            CullVisAreasFromOutside(eye);
    }
    if (m_CullingEnabled && r_occlusion.GetBool())
        CullByOccluders(camera);
    // Zero is possible only with the camera inside an area whose traversal found no outdoor
    // portal. Vegetation is then taken out of the draw mask for the steps that follow.
    if (m_NumOutdoorPortals == 0)
        m_DrawMask &= ~uint32_t(DRAW_VEGETATION);
}

// ---- portal tests ----

namespace {

// True for a portal that cannot be used now: closed, without an entry, not stamped this frame, or
// dropped by a stamp of 0. When it returns false the entry is known to exist, which
// TraversePortals relies on when it writes the stamp.
bool SkipPortal(IRenderPortal& portal, uint32_t frame, bool inReflection)
{
    const QuadTreeData* entry = portal.GetRenderEntry();
    if (portal.IsClosed() || !entry || uint32_t(entry->m_FrameId) != frame)
        return true;
    return inReflection && (portal.GetPortalFlags() & IRenderPortal::PORTAL_NO_REFLECTION);
}

// normal . (first point - eye) in the portal's space.
float PortalSide(IRenderPortal& portal, const Vector3& eye)
{
    // Moving the eye into portal space saves transforming the normal and the points. With normal
    // (0,0,1), first point (0,0,0) and the eye at (0,0,5) the result is -5: negative means the eye
    // is on the side the normal points to. The caller must make sure there is at least one point.
    const Vector3 local = portal.GetInverseWorld().TransformPoint(eye);
    return portal.GetNormal().Dot(portal.GetPoints()[0] - local);
}

} // namespace

// Compares squares, so no root is needed: a limit of 10000 rejects a centre 120 away (14400). A
// limit of 0 or less means no limit. The distance does not depend on the path taken, so a portal
// that fails can be dropped for every other path too.
bool WorldRenderer::PortalWithinDistance(IRenderPortal& portal, const Vector3& eye)
{
    const float limit = portal.GetViewDistanceSquared();
    if (limit <= 0.0f)
        return true;
    if ((eye - portal.GetWorldBox().GetCenter()).GetSquaredLength() <= limit)
        return true;
    if (QuadTreeData* entry = portal.GetRenderEntry())
        entry->m_FrameId = 0;   // ignored for the rest of the frame
    return false;
}

// Gives the area behind the portal, but only if the eye is on the near side. Coming from the first
// area PortalSide must not be negative, coming from the second not positive; exactly 0 passes both
// ways. A `from` that is not the first area is taken to be the second without a check.
IRenderVisArea* WorldRenderer::PortalTarget(IRenderPortal& portal, IRenderVisArea* from, const Vector3& eye)
{
    if (portal.GetNumPoints() < 1)
        return nullptr;
    const float s = PortalSide(portal, eye);
    IRenderVisArea* target = nullptr;
    if (portal.GetFirstArea() == from) {
        if (s < 0.0f)
            return nullptr;
        target = portal.GetSecondArea();
    } else {
        if (s > 0.0f)
            return nullptr;
        target = portal.GetFirstArea();
    }
    if (!target)
        return nullptr;
    if (target == from) {
        ReportAssert("targetArea!=visarea", __FILE__, __LINE__);
        return nullptr;
    }
    // An area the quadtree query did not stamp this frame is not entered, even through a visible
    // portal.
    const QuadTreeData* entry = target->GetRenderEntry();
    if (!entry || uint32_t(entry->m_FrameId) != m_World.GetFrameNumber())
        return nullptr;
    return target;
}

// Writes the world points into the shared m_PortalPoints and returns their number, or 0 for a
// portal to be skipped. The upper limit protects that fixed array.
int WorldRenderer::PortalWorldPoints(IRenderPortal& portal, IRenderVisArea* from)
{
    const int n = portal.GetNumPoints();
    if (n > kMaxPortalPoints) {
        LogPrint("WARNING: Too many points in portal (%s) (%d). Max is 32", portal.GetPortalName(), n);
        return 0;
    }
    if (n < 3)
        return 0;
    const bool stored = portal.GetFirstArea() == from;
    const Vector3* p = portal.GetPoints();
    const Matrix& world = portal.GetWorld();
    // The order is turned round for the second area (four points are read 3, 2, 1, 0), so the
    // polygon winds the same way for the eye from either side.
    for (int i = 0; i < n; ++i)
        m_PortalPoints[i] = world.TransformPoint(p[stored ? i : n - 1 - i]);
    return n;
}

// Only sets the flag and does not clear it, so an object seen through one path stays visible when
// another path misses it. Objects already flagged skip the box test.
void WorldRenderer::MarkAreaObjects(IRenderVisArea& area, const Plane* planes, int count)
{
    for (int i = 0; i < area.GetNumAreaObjects(); ++i) {
        ObjectClass* object = area.GetAreaObjectAt(i);
        if (!object || (object->GetFlags() & OBJ_FLAG_PORTAL_VISIBLE))
            continue;
        Box3 box;
        object->GetAABB(&box);
        if (!IsBoxOutsidePlanes(planes, count, box))
            object->SetFlag(OBJ_FLAG_PORTAL_VISIBLE, true);
    }
}

// Narrows the view to the clipped portal polygon and goes on in the target area. `fromStack` tells
// that the caller's own planes lie on the plane stack: the new ones then go above them and the top
// is put back afterwards. Otherwise the stack is emptied first.
void WorldRenderer::EnterPortal(IRenderVisArea& start, IRenderVisArea& target, IRenderVisArea& from,
                                const Vector3* points, int count, const Vector3& eye, bool collect, bool fromStack)
{
    if (r_dclipportal.GetBool())
        for (int i = 0; i < count; ++i)
            m_World.AddDebugLine(points[i], points[(i + 1) % count], 0xFFFF0000u);
    const int top = m_PlaneStack.GetTop();
    if (!fromStack)
        m_PlaneStack.SetTop(0);
    // The points are used up here. The traversal below overwrites m_PortalPoints and uses the
    // clipper again, so they must not be read after it.
    const Plane* planes = m_PlaneStack.Push(points, count, eye);
    if (!planes) {
        m_PlaneStack.SetTop(top);
        return;
    }
    ++m_Stats.portalsEntered;
    TraversePortals(start, target, &from, planes, count, eye, collect);
    if (fromStack)
        m_PlaneStack.SetTop(top);
}

// Starts the traversal in the camera's own area with the camera's planes. Its inner portals are
// followed without the PVS test that TraversePortals applies to deeper ones.
void WorldRenderer::TraversePortalsFromCamera(IRenderVisArea& area, const Plane* planes, int count, const Vector3& eye)
{
    const uint32_t frame = m_World.GetFrameNumber();
    for (int i = 0; i < area.GetNumOutdoorPortals() && m_NumOutdoorPortals < kMaxOutdoorPortals; ++i)
        if (IRenderPortal* portal = area.GetOutdoorPortal(i); portal && !SkipPortal(*portal, frame, m_InReflection))
            ++m_NumOutdoorPortals;
    for (int i = 0; i < area.GetNumBrushRefs(); ++i) {
        ObjectClass* brush = area.GetBrushRef(i);
        if (!brush)
            continue;
        if (brush->GetClassID() != OBJ_CLASSID_BRUSH) {
            ReportAssert("object->GetClassID()==OBJ_CLASSID_BRUSH", __FILE__, __LINE__);
            continue;
        }
        auto* model = dynamic_cast<IRenderModelObject*>(brush);
        const QuadTreeData* entry = model ? model->GetRenderEntry() : nullptr;
        // The area's brushes need no plane test here: the stamp of this frame's query is enough to
        // flag them.
        if (entry && uint32_t(entry->m_FrameId) == frame)
            brush->SetFlag(OBJ_FLAG_PORTAL_VISIBLE, true);
    }
    for (int i = 0; i < area.GetNumInnerPortals(); ++i) {
        IRenderPortal* portal = area.GetInnerPortal(i);
        if (!portal || SkipPortal(*portal, frame, m_InReflection))
            continue;
        IRenderVisArea* target = PortalTarget(*portal, &area, eye);
        if (!target || !PortalWithinDistance(*portal, eye))
            continue;
        const int n = PortalWorldPoints(*portal, &area);
        if (n == 0)
            continue;
        int clipped = 0;
        // Clipping to the current planes leaves the part of the portal that can be seen; fewer
        // than three points enclose no area, so the portal is not entered.
        const Vector3* poly = m_Clipper.Clip(m_PortalPoints, n, planes, count, &clipped);
        if (poly && clipped >= 3)
            EnterPortal(area, *target, area, poly, clipped, eye, true, false);
    }
}

// Recursive step into an area seen through a portal: counts its outdoor portals if `collect` is
// set, flags its objects inside `planes`, then follows its inner portals with planes narrowed
// further. `start` stays the same along the path, since its PVS limits where the path may go.
void WorldRenderer::TraversePortals(IRenderVisArea& start, IRenderVisArea& current, IRenderVisArea* previous,
                                    const Plane* planes, int count, const Vector3& eye, bool collect)
{
    // The depth is 0 on the first call, so 64 nested areas are followed and the 65th is refused.
    // The test against `previous` stops only a direct step back, not a longer loop.
    if (m_PortalDepth >= kMaxPortalDepth) {
        LogPrint("WARNING: Portal path deeper than %d areas at visarea (%s); not followed", kMaxPortalDepth,
                 current.GetAreaName());
        return;
    }
    // Lowers the depth again however the function is left, so sibling paths start from the same
    // value.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } guard(m_PortalDepth);

    const uint32_t frame = m_World.GetFrameNumber();
    if (collect)
        for (int i = 0; i < current.GetNumOutdoorPortals() && m_NumOutdoorPortals < kMaxOutdoorPortals; ++i) {
            IRenderPortal* portal = current.GetOutdoorPortal(i);
            if (!portal || SkipPortal(*portal, frame, m_InReflection) ||
                IsBoxOutsidePlanes(planes, count, portal->GetWorldBox()))
                continue;
            ++m_NumOutdoorPortals;
            portal->GetRenderEntry()->m_FrameId = 0;   // counted once whatever the path
        }
    MarkAreaObjects(current, planes, count);
    for (int i = 0; i < current.GetNumInnerPortals(); ++i) {
        IRenderPortal* portal = current.GetInnerPortal(i);
        if (!portal || SkipPortal(*portal, frame, m_InReflection))
            continue;
        IRenderVisArea* beyond = portal->GetFirstArea() == &current ? portal->GetSecondArea() : portal->GetFirstArea();
        // Cheap rejections before the geometry: no way straight back, and no area outside the
        // start's PVS.
        if (!beyond || beyond == previous || !InList(start, beyond))
            continue;
        IRenderVisArea* target = PortalTarget(*portal, &current, eye);
        // A portal outside these planes is only passed over and keeps its stamp, because another
        // path may still see it. One beyond its view distance is dropped for the frame.
        if (!target || !PortalWithinDistance(*portal, eye) || IsBoxOutsidePlanes(planes, count, portal->GetWorldBox()))
            continue;
        const int n = PortalWorldPoints(*portal, &current);
        if (n == 0)
            continue;
        int clipped = 0;
        const Vector3* poly = m_Clipper.Clip(m_PortalPoints, n, planes, count, &clipped);
        // `planes` lies on the plane stack itself here, hence the final true: emptying the stack
        // would overwrite planes this loop still needs.
        if (poly && clipped >= 3)
            EnterPortal(start, *target, current, poly, clipped, eye, collect, true);
    }
}

void WorldRenderer::CullVisAreasFromOutside(const Vector3& eye)
{
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int n = vis.GetCount(VIS_VISAREAS);
    for (int i = 0; i < n; ++i) {
        auto* area = dynamic_cast<IRenderVisArea*>(OwnerOf(vis.Get(VIS_VISAREAS, i)));
        // An area without outdoor portals cannot be looked into directly from outside; it can
        // still be reached through the inner portals of another area.
        if (area && area->GetNumOutdoorPortals() > 0)
            TraverseVisAreaFromOutside(*area, eye);
    }
}

// Gathers the planes of all outdoor portals that face the eye into one set, flags the area's
// objects against it, then follows the inner portals. The set is cleared for each area.
void WorldRenderer::TraverseVisAreaFromOutside(IRenderVisArea& area, const Vector3& eye)
{
    const uint32_t frame = m_World.GetFrameNumber();
    m_PortalPlanes.Clear();
    for (int i = 0; i < area.GetNumOutdoorPortals(); ++i) {
        IRenderPortal* portal = area.GetOutdoorPortal(i);
        if (!portal || SkipPortal(*portal, frame, m_InReflection) ||
            (portal->GetPortalFlags() & IRenderPortal::PORTAL_INDOOR_ONLY) || portal->GetNumPoints() < 1)
            continue;
        // Ends the gathering, not the area: the planes already collected are still used below.
        if (portal->GetNumPoints() + m_PortalPlanes.GetCount() > kMaxPortalPlanes) {
            LogPrint("WARNING: Portals for visarea (%s) has too many planes > 48", area.GetAreaName());
            break;
        }
        const float s = PortalSide(*portal, eye);
        // The signs are the reverse of those in PortalTarget, because the eye looks into the area
        // instead of out of it. If the area is the portal's first, a PortalSide of 5 is skipped
        // and -5 accepted.
        if (portal->GetFirstArea() == &area ? s > 0.0f : s < 0.0f)
            continue;
        const float limit = portal->GetViewDistanceSquared();
        if (limit > 0.0f && (eye - portal->GetWorldBox().GetCenter()).GetSquaredLength() > limit)
            continue;
        const int n = portal->GetNumPoints();
        if (n > kMaxPortalPoints) {
            LogPrint("WARNING: Too many points in portal (%s) (%d). Max is 32", portal->GetPortalName(), n);
            continue;
        }
        if (n < 3)
            continue;
        // Seen from outside: reversed when the area is the portal's first.
        const bool reverse = portal->GetFirstArea() == &area;
        for (int k = 0; k < n; ++k)
            m_PortalPoints[k] = portal->GetWorld().TransformPoint(portal->GetPoints()[reverse ? n - 1 - k : k]);
        if (!m_PortalPlanes.Add(m_PortalPoints, n, eye))
            LogPrint("WARNING: Portals for visarea (%s) has too many planes > 48", area.GetAreaName());
    }
    const int count = m_PortalPlanes.GetCount();
    // No portal gave planes, so the area is neither stamped as seen from outside nor searched.
    if (count < 1)
        return;
    const Plane* planes = m_PortalPlanes.GetPlanes();
    MarkAreaObjects(area, planes, count);
    area.SetSeenFromOutsideStamp(frame);
    for (int i = 0; i < area.GetNumInnerPortals(); ++i) {
        IRenderPortal* portal = area.GetInnerPortal(i);
        if (!portal || SkipPortal(*portal, frame, m_InReflection))
            continue;
        IRenderVisArea* target = PortalTarget(*portal, &area, eye);
        if (!target || !PortalWithinDistance(*portal, eye) || IsBoxOutsidePlanes(planes, count, portal->GetWorldBox()))
            continue;
        const int n = PortalWorldPoints(*portal, &area);
        if (n == 0)
            continue;
        int clipped = 0;
        const Vector3* poly = m_Clipper.Clip(m_PortalPoints, n, planes, count, &clipped);
        // Outdoor portals are not collected, as the count is already at its maximum. The planes
        // come from m_PortalPlanes, not from the stack, so the stack may be emptied.
        if (poly && clipped >= 3)
            EnterPortal(area, *target, area, poly, clipped, eye, false, false);
    }
}

// ---- occluders ----

void WorldRenderer::CullByOccluders(Camera& camera)
{
    // Works in two passes: all occluders of the visible set are registered first, then brushes and
    // entities are tested, so that an object can be hidden by an occluder later in the lists.
    OcclusionSystem& occlusion = m_World.GetOcclusionSystem();
    CameraOcclusionView view(camera);
    occlusion.BeginFrame(view);
    occlusion.m_SizeThreshold = r_occl_reject.GetFloat();
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    const bool hideFrozen = r_hidefrozen.GetBool();
    // The stamp test leaves out brushes already dropped this frame; the entry is checked for null
    // before it is read.
    auto drawable = [&](ObjectClass* object, IRenderModelObject* model) {
        return model && model->HasModelInstance() && !object->IsHidden() && !(hideFrozen && object->IsFrozen()) &&
               model->GetRenderEntry() && model->GetRenderEntry()->m_FrameId == frame;
    };

    int added = 0;
    const int numBrushes = vis.GetCount(VIS_BRUSHES);
    for (int i = 0; i < numBrushes; ++i) {
        ObjectClass* object = OwnerOf(vis.Get(VIS_BRUSHES, i));
        auto* brush = dynamic_cast<IRenderBrush*>(object);
        if (!brush || !brush->IsOccluderEnabled() || !drawable(object, brush))
            continue;
        for (int k = 0; k < brush->GetNumOccluders(); ++k) {
            // The index is kept in the brush because the second pass looks up the occluder's own
            // hidden state with it. A negative index means it was not taken and does not count as
            // added.
            brush->OccluderIndex(k) = occlusion.AddOccluder(brush->GetOccluder(k), object->GetWorldMatrix(),
                                                            &brush->GetOccluderBox(k), brush->GetBrushOccluderId());
            added += brush->OccluderIndex(k) >= 0;
        }
    }
    const int numOccluders = vis.GetCount(VIS_OCCLUDERS);
    for (int i = 0; i < numOccluders; ++i) {
        auto* occluder = dynamic_cast<IRenderOccluder*>(OwnerOf(vis.Get(VIS_OCCLUDERS, i)));
        if (occluder && occluder->GetShape())
            added += occlusion.AddOccluder(occluder->GetShape(), occluder->GetShapeMatrix(), &occluder->GetShapeBox(),
                                           occluder->GetOccluderId()) >= 0;
    }
    // Without occluders nothing can be hidden, so the stamps stay as they are.
    if (added == 0)
        return;
    occlusion.SortOccluders();
    if (r_occl_planes.GetBool())
        occlusion.TransformOccluders();

    for (int i = 0; i < numBrushes; ++i) {
        ObjectClass* object = OwnerOf(vis.Get(VIS_BRUSHES, i));
        auto* brush = dynamic_cast<IRenderBrush*>(object);
        if (!brush || !drawable(object, brush))
            continue;
        auto* area = dynamic_cast<IRenderVisArea*>(object->GetVisArea());
        // The area's skip id goes before the brush's own; an entity without an area gets -1
        // instead.
        occlusion.m_SkipId = area ? area->GetSkipOccluderId() : brush->GetBrushSkipOccluderId();
        bool sphereTest = true, hidden = false;
        // A brush with its own occluders is judged by them: it is hidden only if every one is.
        // With hidden, hidden, shown the third clears the result. An occluder without an entry,
        // met before a shown one, says nothing, so the sphere test decides instead.
        if (brush->GetNumOccluders() > 0 && brush->IsOccluderEnabled() && brush->TestsOccluderVisibility()) {
            sphereTest = false;
            hidden = true;
            for (int k = 0; k < brush->GetNumOccluders(); ++k) {
                const int index = brush->OccluderIndex(k);
                const OccluderEntry* entry = index >= 0 ? occlusion.GetOccluder(index) : nullptr;
                if (!entry) {
                    sphereTest = true;
                    break;
                }
                if (!entry->hidden) {
                    hidden = false;
                    break;
                }
            }
        }
        if (sphereTest) {
            Box3 box;
            object->GetAABB(&box);
            hidden = occlusion.IsSphereOccluded(brush->GetSphereCentre(), brush->GetSphereRadius(), box, false);
        }
        if (hidden) {
            // Stamp 0 takes the brush out of the visible set for whatever compares stamps later in
            // the frame. The entry is not null, as drawable checked it.
            brush->GetRenderEntry()->m_FrameId = 0;
            ++m_Stats.occludedBrushes;
        }
    }
    const int numEntities = vis.GetCount(VIS_ENTITIES);
    for (int i = 0; i < numEntities; ++i) {
        ObjectClass* object = OwnerOf(vis.Get(VIS_ENTITIES, i));
        auto* entity = dynamic_cast<IRenderEntity*>(object);
        if (!entity || !entity->GetRenderEntry())
            continue;
        auto* area = dynamic_cast<IRenderVisArea*>(object->GetVisArea());
        occlusion.m_SkipId = area ? area->GetSkipOccluderId() : -1;
        Box3 box;
        object->GetAABB(&box);
        if (occlusion.IsBoxOccluded(box)) {
            entity->GetRenderEntry()->m_FrameId = 0;
            ++m_Stats.occludedEntities;
        }
    }
    // Put back so that later queries do not skip an occluder on account of the last entity tested.
    occlusion.m_SkipId = -1;
}

} // namespace Zint

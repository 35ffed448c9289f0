// The World's visibility-area placement, quadtree rebuild and box queries.
#include "World/World.h"

#include "World/RenderView.h"
#include "World/SoundListener.h"
#include "World/WorldKinds.h"

#include "Kernel/Report.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

template <class T>
T* Kind(ObjectClass* object)
{
    // The cast is null for an object of another class and for a null pointer, so a caller may pass
    // a lookup result straight in and need only test what comes back.
    return dynamic_cast<T*>(object);
}

// m_Owner is cast without a check, so whatever an entry of the quadtree names as its owner has to
// be an ObjectClass.
ObjectClass* OwnerOf(const QuadTreeData* data) { return data ? static_cast<ObjectClass*>(data->m_Owner) : nullptr; }

// The area's inverse world matrix, or null (reported: the caller skips the area).
const Matrix* InverseOf(const IWorldVisArea& area)
{
    const Matrix* inverse = area.GetInverseWorldMatrix();
    ZINT_ASSERT_TEXT(inverse, "inverse");
    return inverse;
}

// Room for one point query. FindAreaHolding looks at no more candidates than this.
constexpr int kPointQueryMax = 8;
constexpr unsigned kVisAreaChannel = 3;
constexpr uint32_t kVisAreaMask = 4;

} // namespace

// ---- visibility areas ----

void World::AddToVisArea(ObjectClass* area, ObjectClass* object)
{
    // Membership is held twice, in the area's own list and in the object's pointer to its area.
    // Change both through this method and RemoveFromVisArea, or the two disagree.
    if (!area || !object)
        return;
    if (auto* kind = Kind<IWorldVisArea>(area))
        kind->AddObject(object);
    if (object->GetVisArea() != area)
        object->SetVisArea(area);
}

// Undoes AddToVisArea. The object's pointer is cleared only while it still names this area, so an
// object that has since gone to another area keeps its new one.
void World::RemoveFromVisArea(ObjectClass* area, ObjectClass* object)
{
    if (!area || !object)
        return;
    if (auto* kind = Kind<IWorldVisArea>(area))
        kind->RemoveObject(object);
    if (object->GetVisArea() == area)
        object->SetVisArea(nullptr);
}

// The one point that decides which area an object belongs to. Lights, and brushes flagged
// BRUSH_PIVOT_AS_CENTRE, use their position; other objects use the centre of their bounding box.
// The object must not be null.
Vector3 World::GetVisAreaReferencePoint(ObjectClass* object) const
{
    const uint32_t classId = object->GetClassID();
    bool pivot = classId == OBJ_CLASSID_LIGHT;
    if (classId == OBJ_CLASSID_BRUSH)
        if (auto* brush = Kind<IWorldBrush>(object))
            pivot = (brush->GetBrushFlags() & BRUSH_PIVOT_AS_CENTRE) != 0;
    Vector3 point;
    if (pivot) {
        object->GetPosition(&point);
    } else {
        Box3 box;
        object->GetAABB(&box);
        point = box.GetCenter();
    }
    return point;
}

// The quadtree supplies rough candidates, then each area's own IsPointInside decides. Where areas
// overlap, the first hit in query order wins.
ObjectClass* World::FindAreaHolding(const Vector3& point)
{
    if (!HasQuadTree())
        return nullptr;
    QuadTreeData* found[kPointQueryMax];
    const int n = m_QuadTree.QueryPoint(point, found, kPointQueryMax, kVisAreaChannel, kVisAreaMask);
    for (int i = 0; i < n; ++i) {
        ObjectClass* object = OwnerOf(found[i]);
        auto* area = object ? Kind<IWorldVisArea>(object) : nullptr;
        if (!area || !area->HasCompiledBsp() || !area->IsUsable())
            continue;
        const Matrix* inverse = InverseOf(*area);
        if (!inverse)
            continue;
        // The point is in world space, and the inverse matrix brings it into the area's space
        // before the test.
        if (area->IsPointInside(inverse->TransformPoint(point)))
            return object;
    }
    return nullptr;
}

ObjectClass* World::FindVisAreaForObject(ObjectClass* object)
{
    return object ? FindAreaHolding(GetVisAreaReferencePoint(object)) : nullptr;
}

ObjectClass* World::FindVisAreaAt(const Vector3& point) { return FindAreaHolding(point); }

void World::UpdateSoundListener()
{
    ISoundListener* listener = GetSoundListener();
    Camera* camera = listener && m_ActiveView ? m_ActiveView->GetCamera() : nullptr;
    if (!camera)
        return;
    // The matrix read below is stale while the view is dirty, so the update has to come first.
    if (camera->IsViewDirty())
        camera->UpdateView();
    const Matrix& view = camera->GetViewMatrix();
    listener->SetPosition(camera->GetPosition());
    listener->SetVelocity(Vector3::Zero);
    // The columns of the view matrix's rotation part are the camera's axes in world space: the
    // third is passed as the front, the second as the top.
    listener->SetOrientFront({view.m[0][2], view.m[1][2], view.m[2][2]});
    listener->SetOrientTop({view.m[0][1], view.m[1][1], view.m[2][1]});
    auto* area = Kind<IWorldVisArea>(FindVisAreaAt(camera->GetPosition()));
    // Outside every area the listener gets preset 0, which also replaces the preset of an area the
    // camera has just left.
    listener->SetReverbPreset(area ? area->GetReverbPreset() : 0);
    listener->Commit();
}

ObjectClass* World::FindForcedVisArea(ObjectClass* object) const
{
    ObjectClass* result = nullptr;
    // The callback cannot end the walk, so the test of result is what keeps the first match when
    // several areas force the same object.
    ForEachInList(OBJ_CLASSID_VISAREA, [&](ObjectClass* candidate) {
        auto* area = Kind<IWorldVisArea>(candidate);
        if (!result && area && area->IsForcedObject(object))
            result = candidate;
    });
    return result;
}

void World::UpdateObjectVisArea(ObjectClass* areaObject)
{
    auto* area = areaObject ? Kind<IWorldVisArea>(areaObject) : nullptr;
    if (!area)
        return;
    // The list is emptied before the checks, so an area without a compiled BSP, or one that is not
    // usable, ends up with no objects.
    area->RemoveAllObjects();
    if (!area->HasCompiledBsp() || !area->IsUsable() || !HasQuadTree())
        return;
    const Matrix* inverse = InverseOf(*area);
    if (!inverse)
        return;
    Box3 box;
    areaObject->GetAABB(&box);
    const int n = m_QuadTree.QueryBoxByMask(box, m_NearObjects.get(), kNearObjectsSize, 0, 0x11);
    for (int i = 0; i < n; ++i) {
        const QuadTreeData* entry = m_NearObjects[size_t(i)];
        if (entry->m_Key != 0 && entry->m_Key != 1)
            continue;
        ObjectClass* object = OwnerOf(entry);
        // An object that already has an area is skipped, so where areas overlap it stays with the
        // one that took it first. Objects flagged outdoor-only or forced into an area are not
        // placed by position at all.
        if (!object || object->GetVisArea() ||
            (object->GetFlags() & (OBJ_FLAG_OUTDOOR_ONLY | OBJ_FLAG_FORCED_VISAREA)))
            continue;
        if (area->IsPointInside(inverse->TransformPoint(GetVisAreaReferencePoint(object))))
            AddToVisArea(areaObject, object);
    }
}

// ---- quadtree ----

void World::GetQuadTreeParams(float* width, float* length, float* minHeight, float* maxHeight, float* cellSize) const
{
    if (width) *width = m_QuadTreeParams.areaWidth;
    if (length) *length = m_QuadTreeParams.areaLength;
    if (minHeight) *minHeight = m_QuadTreeParams.minHeight;
    if (maxHeight) *maxHeight = m_QuadTreeParams.maxHeight;
    if (cellSize) *cellSize = m_QuadTreeParams.cellSize;
}

// Gives the number of cells along a side, always a power of two and at least 2. With a longer side
// of 4096 and cells of 1000, the halves 2048 and 1024 are still too large and 512 is not, so the
// result is 8 if the grid limit allows it.
int World::ComputeSubdivision(float width, float length, float cellSize)
{
    const float m = std::max(width, length);
    int f = 1;
    // A cell exactly the size counts as small enough (width 10000 with cell 5000 gives 2). Bounded by
    // the tree's grid limit, so a tiny cell cannot ask for an endless or huge grid.
    while ((1 << f) < QuadTree::kMaxGrid && m / float(1 << f) > cellSize)
        ++f;
    return 1 << f;
}

bool World::RebuildQuadTree(float width, float length, float minHeight, float maxHeight, float cellSize)
{
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    // All checks come before anything is touched, so a refused call leaves the old tree and its
    // objects in place. Equal heights are refused as well.
    if (!positive(width) || !positive(length) || !positive(cellSize) || !std::isfinite(minHeight) ||
        !std::isfinite(maxHeight) || !(maxHeight > minHeight)) {
        LogPrint("WARNING: Invalid quad tree parameters (%g, %g, %g, %g, %g)", double(width), double(length),
                 double(minHeight), double(maxHeight), double(cellSize));
        return false;
    }
    const int subdiv = ComputeSubdivision(width, length, cellSize);

    // The objects leave the old tree while it still exists; once it is destroyed, their entries
    // would refer to nodes that are gone.
    for (uint32_t id : kSearchOrder)
        ForEachInList(id, [&](ObjectClass* object) { RemoveObjectFromQuadTree(object); });
    m_QuadTree.Destroy();
    m_QuadTreeParams.subdiv = subdiv;
    m_QuadTree.CreateTree(width, length, minHeight, maxHeight, subdiv);
    // The vegetation's tree gets the same bounds and subdivision as the World's, so both have to
    // be rebuilt together.
    m_Vegetation->CreateTree(width, length, minHeight, maxHeight, subdiv);
    LogPrint("Quad tree memory occupied: %d bytes", int(m_QuadTree.GetNodesMemorySize()));

    // WorldFileIO::WriteParams saves these values, so they have to describe the tree that was just
    // built.
    m_QuadTreeParams.areaWidth = width;
    m_QuadTreeParams.areaLength = length;
    m_QuadTreeParams.minHeight = minHeight;
    m_QuadTreeParams.maxHeight = maxHeight;
    m_QuadTreeParams.cellSize = cellSize;

    for (uint32_t id : kSearchOrder)
        ForEachInList(id, [&](ObjectClass* object) { AddObjectToQuadTree(object); });
    return true;
}

// ---- box queries ----

int World::QueryQuadTreeBox(const Box3& box)
{
    // The result stays in the shared m_NearObjects buffer for GetNearObject, and the next query
    // overwrites it. Without a tree the count is 0, so GetNearObject gives null for any index.
    m_NumNearObjects = HasQuadTree() ? m_QuadTree.QueryBox(box, m_NearObjects.get(), kNearObjectsSize, 1) : 0;
    return m_NumNearObjects;
}

QuadTreeData* World::GetNearObject(int index) const
{
    return index >= 0 && index < m_NumNearObjects ? m_NearObjects[size_t(index)] : nullptr;
}

// A probe reaching 0.1 to each side picks at most 16 candidates, and the first one hit by the
// larger box is returned. At x = 10 with factor 2 the probe spans 9.9 to 10.1 and the hit box 8 to
// 12; factor widens the hit test, not the search for candidates.
ObjectClass* World::QueryNearPoint(const Vector3& point, float factor)
{
    if (!HasQuadTree())
        return nullptr;
    const Vector3 e(1.0f, 1.0f, 1.0f);
    const Box3 probe(point - e * 0.1f, point + e * 0.1f);
    const int n = m_QuadTree.QueryBoxByMask(probe, m_NearObjects.get(), 16, 0, 1);
    m_NumNearObjects = n;
    const Box3 box(point - e * factor, point + e * factor);
    for (int i = 0; i < n; ++i)
        if (ObjectClass* object = OwnerOf(m_NearObjects[size_t(i)]); object && object->HitTestBox(box))
            return object;
    return nullptr;
}

// Hits are appended to out, which is not cleared, so several queries can gather into one vector.
// The return value counts just the objects added by this call.
int World::QueryBoxObjects(const Box3& box, uint32_t mask, bool includeHidden, std::vector<ObjectClass*>& out)
{
    if (!HasQuadTree())
        return 0;
    const int n = m_QuadTree.QueryBoxByMask(box, m_NearObjects.get(), kNearObjectsSize, 0, mask);
    m_NumNearObjects = n;
    int added = 0;
    for (int i = 0; i < n; ++i) {
        ObjectClass* object = OwnerOf(m_NearObjects[size_t(i)]);
        if (!object || (!includeHidden && object->IsHidden()) || !object->HitTestBox(box))
            continue;
        out.push_back(object);
        ++added;
    }
    return added;
}

int World::QueryFrustumObjects(const Vector3 points[5], uint32_t mask, bool includeHidden,
                               std::vector<ObjectClass*>& out)
{
    if (!HasQuadTree() || !points)
        return 0;
    // The quadtree takes boxes only, so the box around the five points picks the candidates. It
    // covers more than the frustum does, which is why each candidate still goes through
    // HitTestFrustum.
    Box3 box;
    box.SetEmpty();
    for (int i = 0; i < 5; ++i)
        box.AddPoint(points[i]);
    const int n = m_QuadTree.QueryBoxByMask(box, m_NearObjects.get(), kNearObjectsSize, 0, mask);
    m_NumNearObjects = n;
    int added = 0;
    for (int i = 0; i < n; ++i) {
        ObjectClass* object = OwnerOf(m_NearObjects[size_t(i)]);
        if (!object || (!includeHidden && object->IsHidden()) || !object->HitTestFrustum(points))
            continue;
        out.push_back(object);
        ++added;
    }
    return added;
}

} // namespace Zint

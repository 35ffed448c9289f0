// What lies along a line: picking, dropping to the ground, lightmap rays and vertex snapping. Each query
// asks the quadtree for the entries the line crosses, sorts them by distance, skips boxes behind the best
// hit and tests the remaining objects exactly; the terrain and vegetation come last. Once the level is
// readied for ray queries, the nearest-hit light rays ask one wide ray tree of the brushes' triangles in
// world space instead (the brush index, with the quadtree's answers, where it cannot answer).
#include "World/World.h"

#include "World/SegmentHits.h"
#include "World/WorldKinds.h"
#include "World/WorldRayIndex.h"
#include "World/WorldRaySnapshot.h"

#include "Visibility/SegmentBoxTest.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Zint {

namespace {

bool g_SegmentFilter = false;

// The quadtree entries of the calling thread's current query: the bake's ray queries run on many
// threads at once.
SegmentHit* QueryScratch()
{
    thread_local std::unique_ptr<SegmentHit[]> scratch = std::make_unique<SegmentHit[]>(World::kQueryScratchSize);
    return scratch.get();
}
bool g_FlareSegment = false;
bool g_TerrainShadowRays = false;

ObjectClass* OwnerOf(const SegmentHit& hit)
{
    return hit.data ? static_cast<ObjectClass*>(hit.data->m_Owner) : nullptr;
}

IWorldBrush* BrushOf(ObjectClass* object)
{
    return object && object->GetClassID() == OBJ_CLASSID_BRUSH ? dynamic_cast<IWorldBrush*>(object) : nullptr;
}

// The brush of a segment query's hit on the brush channel and its owner: null, and reported, for a hit
// that is not a brush's own entry.
IWorldBrush* EntryBrush(const SegmentHit& hit, ObjectClass*& object)
{
    object = OwnerOf(hit);
    IWorldBrush* brush = hit.value == 0 && hit.data->m_Key == 0 ? BrushOf(object) : nullptr;
    return ZINT_CHECK_TEXT(brush, "0") ? brush : nullptr;
}

// Hidden for the triangle queries: the object's hidden bit or a hidden layer.
bool HiddenOrOnHiddenLayer(const ObjectClass* object)
{
    return object->IsHidden() || (object->GetLayer() && (object->GetLayer()->GetFlags() & LAYER_HIDDEN));
}

// A ray from the origin along the direction (not normalised) against a box; t >= 0 only.
bool RayHitsBox3(const Vector3& origin, const Vector3& direction, const Box3& box)
{
    float t0 = 0.0f, t1 = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis], d = direction[axis];
        if (d == 0.0f) {
            if (o < box.min[axis] || o > box.max[axis])
                return false;
            continue;
        }
        float a = (box.min[axis] - o) / d, b = (box.max[axis] - o) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

// By distance, equal distances in their first order (what std::stable_sort gives); short lists, the
// usual case, are sorted in place without the merge sort's buffer. A NaN distance (an entry's box with
// NaN in it) leaves the order to std::stable_sort, whose answer differs from a plain insertion then.
void StableSortByDistance(SegmentHit* hits, int n)
{
    bool ordered = n <= 32;
    for (int i = 0; i < n && ordered; ++i)
        ordered = !std::isnan(hits[i].distance);
    if (!ordered) {
        std::stable_sort(hits, hits + n, [](const SegmentHit& a, const SegmentHit& b) { return a.distance < b.distance; });
        return;
    }
    for (int i = 1; i < n; ++i) {
        const SegmentHit item = hits[i];
        int j = i;
        for (; j > 0 && item.distance < hits[j - 1].distance; --j)
            hits[j] = hits[j - 1];
        hits[j] = item;
    }
}

} // namespace

SegmentQueryFilter::SegmentQueryFilter(bool filter, bool second) : m_Second(second) { g_SegmentFilter = filter; }
SegmentQueryFilter::~SegmentQueryFilter() { g_SegmentFilter = false; }
bool SegmentQueryFilter::IsOn() { return g_SegmentFilter; }

void SetFlareSegmentTest(bool on) { g_FlareSegment = on; }
bool IsFlareSegmentTest() { return g_FlareSegment; }
void SetTerrainShadowRays(bool on) { g_TerrainShadowRays = on; }
bool GetTerrainShadowRays() { return g_TerrainShadowRays; }

// Fills the scratch from index first with the channel's entries along the segment; sorts the whole filled
// range by distance when asked. Returns the new total.
int World::QuerySegmentSorted(const Vector3& start, const Vector3& end, uint32_t mask, unsigned channel, int first,
                              bool sort)
{
    int n = first;
    if (first < kQueryScratchSize)
        n += m_QuadTree.QuerySegment(start, end, QueryScratch() + first, kQueryScratchSize - first, 0, channel,
                                     mask);
    if (sort && n >= 2)
        StableSortByDistance(QueryScratch(), n);
    return n;
}

bool World::RaycastScreen(const Vector3& origin, const Vector3& direction, Vector3* hit, int mask, bool testTerrain,
                          bool includeHidden, int option, Vector3* normal)
{
    const float reach = m_ActiveView ? m_ActiveView->GetPickRayLength() : 0.0f;
    const Vector3 end = origin + direction * reach;
    const bool terrain = testTerrain && m_Terrain->IsValid();
    const int n = QuerySegmentSorted(origin, end, uint32_t(mask), 0, 0, true);
    if (n == 0)
        return terrain && m_Terrain->RayCast(origin, direction, hit, normal);

    bool found = false;
    Vector3 best, bestNormal;
    float bestSq = 0.0f;
    for (int i = 0; i < n; ++i) {
        const SegmentHit& entry = QueryScratch()[size_t(i)];
        ObjectClass* object = nullptr;
        IWorldBrush* brush = EntryBrush(entry, object);
        if (!brush)
            continue;
        if (object->IsHidden() && !includeHidden)
            continue;
        if (BoxBehindBest(entry.data->m_WorldAABB, origin, found, bestSq))
            continue;
        Vector3 p, pn;
        if (!brush->RayIntersect(origin, direction, reach, &p, option, normal ? &pn : nullptr))
            continue;
        const float sq = (p - origin).GetSquaredLength();
        if (!found || sq < bestSq) {
            found = true;
            best = p;
            bestSq = sq;
            bestNormal = pn;
        }
    }
    if (terrain) {
        Vector3 tp, tn;
        if (m_Terrain->RayCast(origin, direction, &tp, normal ? &tn : nullptr) &&
            (!found || (tp - origin).GetSquaredLength() < bestSq)) {
            found = true;
            best = tp;
            bestNormal = tn;
        }
    }
    if (found) {
        if (hit)
            *hit = best;
        if (normal)
            *normal = bestNormal;
    }
    return found;
}

bool World::SegmentQuery(const Vector3& start, const Vector3& end, Vector3* hit, int mask, bool testTerrain,
                         bool includeHidden, int option)
{
    if ((end - start).GetLength() < 0.0001f)
        return false;
    const int n = QuerySegmentSorted(start, end, uint32_t(mask), 0, 0, true);
    const SegmentHit* entries = QueryScratch();
    return NearestSegmentHit(
        start, end, n, [&](int i) { return entries[i].data->m_WorldAABB; },
        [&](int i, SegmentBrush* b) {
            ObjectClass* object = nullptr;
            IWorldBrush* brush = EntryBrush(entries[i], object);
            if (!brush)
                return false;
            *b = {brush, brush->GetBrushFlags(), brush->GetBrushOtherFlags(), object->IsHidden(),
                  brush->GetCollisionSetCount() < 2};
            return true;
        },
        testTerrain && m_Terrain->IsValid() ? m_Terrain.get() : nullptr, includeHidden, option, hit);
}

void World::PrepareRayQueries()
{
    // The brushes count their changes in this world's count before the snapshot takes it.
    const ListClassHead* brushes = GetObjectList(OBJ_CLASSID_BRUSH);
    for (ListClass* node = brushes ? brushes->GetHead() : nullptr; node; node = node->m_next)
        if (IWorldBrush* brush = BrushOf(ToObject(node)))
            brush->ReportRayChangesTo(m_BrushRayChanges);
    m_RayIndex = RayQueryIndex::Build(m_QuadTree);
    m_RaySnapshot = m_RayIndex ? RaySnapshot::Build(*m_RayIndex, m_QuadTree, *m_BrushRayChanges) : nullptr;
    for (ListClass* node = brushes ? brushes->GetHead() : nullptr; node; node = node->m_next)
        if (IWorldBrush* brush = BrushOf(ToObject(node)))
            brush->PrepareRayQueries();
    m_Vegetation->PrepareRayQueries();
    m_Terrain->PrepareRayQueries();
}

// One light ray of RayQuery and what its parts share.
struct World::LightRayQuery {
    const LightRay& ray;
    Vector3 direction;   // unit
    float reach;
    bool unit, includeHidden, testVegetation;
    const BrushFilter& filter;
    LightRayHit* hit;
    int* hitId;
    bool terrainRay = ray.kind == LIGHTRAY_TERRAIN;
    bool terrain = terrainRay && g_TerrainShadowRays;
    bool shadowRay = ray.kind == LIGHTRAY_SHADOW;
    bool found = false;
    // Whether the quadtree lists an entry along the ray: the terrain and the vegetation take turns by it.
    bool listed = false;

    void SetId(int id) const
    {
        if (hitId)
            *hitId = id;
    }
    // Shown (or hidden ones asked for), a lightmap target (or a filter given), not kept from terrain rays
    // when it is one, and taken by the filter.
    bool Takes(ObjectClass* object, IWorldBrush* brush) const
    {
        const uint32_t flags = brush->GetBrushFlags();
        return !((object->IsHidden() && !includeHidden) || (!(flags & BRUSH_LIGHTMAP_TARGET) && !filter) ||
                 ((flags & BRUSH_NO_TERRAIN_RAYS) && terrainRay) || (filter && !filter(object)));
    }
    // The direction is finite: unit, or a finite vector over its length.
    bool Finite() const { return std::isfinite(ray.origin.x + ray.origin.y + ray.origin.z); }
    SegmentLanes Segment() const
    {
        const Vector3 end = ray.origin + direction * reach;
        const Vector3 w = (end - ray.origin) * 0.5f;
        return SegmentLanes((ray.origin + end) * 0.5f, w, Vector3(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)));
    }
};

bool World::RayQuery(const LightRay& ray, LightRayHit* hit, bool unused, bool includeHidden, int* hitId,
                     bool testVegetation, const BrushFilter& filter)
{
    (void)unused;
    if (!HasQuadTree() || !hit)
        return false;
    const float sq = ray.vector.GetSquaredLength();
    const bool unit = sq >= 0.999f && sq <= 1.0001f;
    Vector3 direction = ray.vector;
    float reach = 10000000.0f;
    if (!unit) {
        // A zero vector has no direction: nothing can be hit.
        if (!ZINT_CHECK_TEXT(sq != 0.0f && std::isfinite(sq), "length!=0.0f"))
            return false;
        reach = std::sqrt(sq);
        direction *= 1.0f / reach;
    }
    hit->color = Vector3(1.0f, 1.0f, 1.0f);
    hit->t = reach;
    LightRayQuery q{ray, direction, reach, unit, includeHidden, testVegetation, filter, hit, hitId};
    if (!RayQueryBySnapshot(q))
        RayQueryByEntries(q);
    if (q.terrain || testVegetation)
        RayQueryTerrainAndVegetation(q);
    if (q.found && !unit)
        hit->t /= reach;
    return q.found;
}

[[gnu::always_inline]] inline bool World::RayQueryBySnapshot(LightRayQuery& q)
{
    // The snapshot is built with the brush index, at the same quadtree change count.
    if (q.shadowRay || !m_UseRayIndex || !m_UseRaySnapshot || !m_RaySnapshot || !m_RaySnapshot->IsCurrent(m_QuadTree) ||
        q.reach > RaySnapshot::kMaxReach || !q.Finite())
        return false;
    // The nearest counted triangle of every brush at once tells the triangle hit. Equal distances on two
    // brushes are left to the brush index, which orders them as the quadtree does. The record is that
    // triangle's test in mesh space, as the brush's own trace makes it: world-space distances lose too
    // much far from the origin (a ray from thousands of units away would end past the face by more than a
    // bounce's offset, and the bounce would start inside the brush).
    const SegmentLanes segment = q.Segment();
    const RaySnapshot::Brush* brush = nullptr;
    switch (m_RaySnapshot->Trace(q.ray, q.direction, q.reach, segment, m_QuadTree,
                                 [&q](const RaySnapshot::Brush& b) { return q.Takes(b.object, b.brush); }, q.hit, brush)) {
    case RaySnapshot::Answer::LeftToIndex:
        return false;
    case RaySnapshot::Answer::Recorded:
        q.listed = q.found = true;
        q.SetId(int(brush->object->GetIdentifier()));
        return true;
    case RaySnapshot::Answer::Missed:
        break;
    }
    // Whether the quadtree reaches an entry is asked only where it matters: for the terrain's and the
    // vegetation's turn.
    if (q.terrain && q.testVegetation)
        m_RayIndex->Walk(q.ray.origin, q.direction, q.reach, q.hit->t, [&](const RayQueryIndex::Entry& e) {
            const QuadTreeData& data = *e.data;
            if (!q.listed && (data.m_FlagMask & 1u) && data.m_WorldAABB && segment.Touches(*data.m_WorldAABB))
                q.listed = m_QuadTree.SegmentReachesEntry(segment, data);
        });
    return true;
}

void World::RayQueryByEntries(LightRayQuery& q)
{
    const LightRay& ray = q.ray;
    const Vector3& direction = q.direction;
    const float reach = q.reach;
    LightRayHit* hit = q.hit;
    auto brushHit = [&](ObjectClass* object, IWorldBrush* brush) {
        return q.Takes(object, brush) && brush->LightRayIntersect(ray, direction, reach, hit);
    };
    const bool useIndex = !q.shadowRay && m_UseRayIndex && m_RayIndex && m_RayIndex->IsCurrent(m_QuadTree) && q.Finite();
    if (useIndex) {
        // The quadtree's entries along the ray, nearest boxes first: the nearest hit is the one the sorted
        // entries give, equal distances going to the entry the quadtree sorts first. Whether the quadtree
        // reaches an entry is asked only where it matters: for a hit, and for the terrain's and the
        // vegetation's turn.
        const SegmentLanes segment = q.Segment();
        const bool needListed = q.terrain && q.testVegetation;
        float bestKey = 0.0f;
        uint32_t bestRank = 0;
        m_RayIndex->Walk(ray.origin, direction, reach, hit->t, [&](const RayQueryIndex::Entry& e) {
            const QuadTreeData& data = *e.data;
            const Box3* box = data.m_WorldAABB;
            if (!(data.m_FlagMask & 1u) || !box || BoxBehindBest(box, ray.origin, q.found, hit->t * hit->t) ||
                !segment.Touches(*box))
                return;
            bool reached = false;
            if (needListed && !q.listed) {
                if (!m_QuadTree.SegmentReachesEntry(segment, data))
                    return;
                q.listed = reached = true;
            }
            const float key = SegmentEntryDistance(ray.origin, *box);
            const LightRayHit before = *hit;
            // Sorted before the best (equal distances keep the cells' order): it wins a tie.
            if (q.found && (key < bestKey || (key == bestKey && e.rank < bestRank)))
                hit->t = std::nextafter(before.t, INFINITY);
            if (!brushHit(e.object, e.brush)) {
                hit->t = before.t;
                return;
            }
            if (!reached && !m_QuadTree.SegmentReachesEntry(segment, data)) {
                *hit = before;
                return;
            }
            q.listed = q.found = true;
            bestKey = key;
            bestRank = e.rank;
            q.SetId(int(e.object->GetIdentifier()));
        });
        return;
    }
    const int n = QuerySegmentSorted(ray.origin, ray.origin + direction * reach, 1, 0, 0, !q.shadowRay);
    q.listed = n > 0;
    for (int i = 0; i < n; ++i) {
        const SegmentHit& entry = QueryScratch()[size_t(i)];
        ObjectClass* object = nullptr;
        IWorldBrush* brush = EntryBrush(entry, object);
        if (!brush || (!q.shadowRay && BoxBehindBest(entry.data->m_WorldAABB, ray.origin, q.found, hit->t * hit->t)) ||
            !brushHit(object, brush))
            continue;
        q.found = true;
        q.SetId(int(object->GetIdentifier()));
        if (q.shadowRay)
            break;
    }
}

void World::RayQueryTerrainAndVegetation(LightRayQuery& q)
{
    auto vegetation = [&] {
        if (q.testVegetation && m_Vegetation->RayCast(q.ray, q.reach, q.terrainRay, q.hit)) {
            q.found = true;
            q.SetId(1);
        }
    };
    auto terrain = [&] {
        if (q.terrain && m_Terrain->RayCastWithTexture(q.ray, q.reach, q.hit)) {
            q.found = true;
            q.SetId(0);
        }
    };
    if (!q.listed) {
        vegetation();
        terrain();
    } else {
        terrain();
        vegetation();
    }
}

bool World::PickSurface(const Vector3& h, float groundOffset, bool align, Vector3* position, Quaternion* orientation,
                        int mask, bool testTerrain, float extraHeight)
{
    if (!position)
        return false;
    Vector3& p = *position;
    const float height = 2.0f * h.y + extraHeight;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    auto cast = [&](float x, float z, Vector3* out) {
        return RaycastScreen(Vector3(x, p.y + height, z), down, out, mask, testTerrain, false, 0);
    };

    if (!align) {
        const float corners[4][2] = {{p.x - h.x, p.z - h.z}, {p.x + h.x, p.z - h.z}, {p.x + h.x, p.z + h.z},
                                     {p.x - h.x, p.z + h.z}};
        bool any = false;
        float top = 0.0f;
        for (const auto& c : corners) {
            Vector3 q;
            if (cast(c[0], c[1], &q) && (!any || q.y > top)) {
                top = q.y;
                any = true;
            }
        }
        if (any)
            p.y = top + groundOffset;
        return any;
    }

    const float mids[4][2] = {{p.x - h.x, p.z}, {p.x + h.x, p.z}, {p.x, p.z - h.z}, {p.x, p.z + h.z}};
    float heights[4];
    bool all = true;
    for (int i = 0; i < 4 && all; ++i) {
        Vector3 q;
        all = cast(mids[i][0], mids[i][1], &q);
        heights[i] = q.y;
    }
    Quaternion q;   // identity
    if (all) {
        const Quaternion rx = Quaternion::FromAxisAngle(std::atan2(heights[2] - heights[3], 2.0f * h.z), Vector3::X);
        const Quaternion rz = Quaternion::FromAxisAngle(-std::atan2(heights[0] - heights[1], 2.0f * h.x), Vector3::Z);
        q = rx * rz;
    }
    if (orientation)
        *orientation = q;
    const Vector3 up = q.RotateVector(Vector3::Y);
    Vector3 ground;
    if (!RaycastScreen(p + up * height, -up, &ground, mask, testTerrain, false, 0))
        return false;
    p = ground + up * (groundOffset - 0.02f);
    return true;
}

bool World::RayCastTriangles(const Vector3& origin, const Vector3& direction, Vector3 tri[3], float* u, float* v,
                             int mask, bool testTerrain, bool includeHidden, ObjectClass* onlyObject)
{
    const float reach = m_ActiveView ? m_ActiveView->GetPickRayLength() : 0.0f;
    const Vector3 end = origin + direction * reach;
    int n = 0;
    if (mask & 0x1)
        n = QuerySegmentSorted(origin, end, uint32_t(mask), 0, n, false);
    if (mask & 0x200)
        n = QuerySegmentSorted(origin, end, uint32_t(mask), 2, n, false);
    if (mask & 0x8)
        n = QuerySegmentSorted(origin, end, uint32_t(mask), 3, n, false);

    auto terrainNearest = [&](float* distance, Vector3 t[3], float* tu, float* tv) {
        return testTerrain && m_Terrain->IsValid() && m_Terrain->RayCastNearest(origin, direction, distance, t, tu, tv);
    };
    bool found = false;
    RayTriangleHit best;
    if (n >= 2)
        StableSortByDistance(QueryScratch(), n);
    for (int i = 0; i < n; ++i) {
        const SegmentHit& entry = QueryScratch()[size_t(i)];
        const int key = entry.data->m_Key;
        ObjectClass* object = OwnerOf(entry);
        if (!ZINT_CHECK_TEXT(object && (key == 0 || key == 8 || key == 10), "0"))
            continue;
        if (!includeHidden && HiddenOrOnHiddenLayer(object))
            continue;
        if (onlyObject && object != onlyObject)
            continue;
        if (BoxBehindBest(entry.data->m_WorldAABB, origin, found, best.distance * best.distance))
            continue;
        RayTriangleHit h;
        if (object->RayCastTriangle(origin, direction, reach, &h) && (!found || h.distance < best.distance)) {
            best = h;
            found = true;
        }
    }
    float td = 0.0f, tu = 0.0f, tv = 0.0f;
    Vector3 tt[3];
    if (terrainNearest(&td, tt, &tu, &tv) && (!found || td < best.distance)) {
        found = true;
        best.distance = td;
        best.u = tu;
        best.v = tv;
        for (int k = 0; k < 3; ++k)
            best.vertices[k] = tt[k];
    }
    if (!found)
        return false;
    if (tri)
        for (int k = 0; k < 3; ++k)
            tri[k] = best.vertices[k];
    if (u)
        *u = best.u;
    if (v)
        *v = best.v;
    return true;
}

bool World::RayTriangleQuery(const Vector3& origin, const Vector3& direction, Vector3* vertex, int mask,
                             bool testTerrain, bool includeHidden, ObjectClass* onlyObject)
{
    Vector3 tri[3];
    float u = 0.0f, v = 0.0f;
    if (!RayCastTriangles(origin, direction, tri, &u, &v, mask, testTerrain, includeHidden, onlyObject))
        return false;
    const Vector3 p = tri[0] * (1.0f - u - v) + tri[1] * u + tri[2] * v;
    int nearest = (tri[1] - p).GetSquaredLength() < (tri[0] - p).GetSquaredLength() ? 1 : 0;
    if ((tri[2] - p).GetSquaredLength() < (tri[nearest] - p).GetSquaredLength())
        nearest = 2;
    ZINT_ASSERT_TEXT(e_snapradius.GetType() == ConVar::T_FLOAT, "m_varType==T_FLOAT");
    const float r = e_snapradius.GetFloat();
    const Vector3 e(r, r, r);
    if (!RayHitsBox3(origin, direction, Box3(tri[nearest] - e, tri[nearest] + e)))
        return false;
    if (vertex)
        *vertex = tri[nearest];
    return true;
}

} // namespace Zint

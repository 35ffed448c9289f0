// The vegetation brush's stamp, the placement of one instance on the ground, snapping and the
// script function's stroke.
#include "World/Vegetation/VegetationPaint.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/SeededRandom.h"
#include "Undo/UndoInterface.h"
#include "World/Vegetation/VegetationEditUndo.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kNoHit = 100000000.0f;

SeededRandom g_Random(214013u, 2531011u);   // the run-time library's rand

float Fraction() { return float(VegetationRandom()) / float(kVegetationRandomMax); }

// The lowest ground under five rays around the sample point, from the start height; kNoHit when all miss.
float LowestGround(ITerrain& terrain, float x, float z, float startHeight)
{
    const float points[5][2] = {{x - 2, z - 2}, {x + 2, z - 2}, {x + 2, z + 2}, {x - 2, z + 2}, {x, z}};
    return terrain.LowestStraightDown(points, 5, startHeight, kNoHit);
}

Box3 ModelBox(const VegetationObject& object)
{
    return Box3(object.m_Lod0->GetBoxMin(), object.m_Lod0->GetBoxMax());
}

// The paint object's instances in the quadtree leaves a stamp's spacing tests can reach, gathered once
// a stamp into square buckets of about the widest spacing, with their positions, reaches and leaves, so
// that a test reads no instance and only the few that can be near.
class StampNeighbours {
public:
    // `area`: where the tests' points lie; `bucket`: the bucket side.
    void Gather(Vegetation& vegetation, const VegetationObject* object, float spacing, const Box3& area, float bucket)
    {
        m_Tree = &vegetation.GetQuadTree();
        m_Object = object;
        m_Spacing = spacing;
        m_Near.clear();
        m_Reach = 0.0f;
        // An inverted area gathers nothing.
        if (!(area.min.x <= area.max.x && area.min.z <= area.max.z) ||
            !m_Tree->GetCellRange(area, &m_X0, &m_X1, &m_Z0, &m_Z1) || m_X0 > m_X1 || m_Z0 > m_Z1) {
            m_X0 = m_Z0 = 0;
            m_X1 = m_Z1 = -1;
        }
        constexpr int kMaxBuckets = 64;
        const Vector3 size = area.max - area.min;
        float side = std::max({bucket, size.x / kMaxBuckets, size.z / kMaxBuckets, 1e-3f});
        if (!std::isfinite(side))
            side = 1.0f;
        m_OriginX = area.min.x;
        m_OriginZ = area.min.z;
        m_InvBucket = 1.0f / side;
        const float across = std::max(size.x, size.z) * m_InvBucket;
        m_Buckets = across >= 1.0f && across < float(kMaxBuckets) ? int(across) + 1 : across >= 1.0f ? kMaxBuckets : 1;
        m_LastBucket = float(m_Buckets - 1);
        m_Heads.assign(size_t(m_Buckets) * size_t(m_Buckets), -1);
        // The instances' records are far apart in memory: all are fetched before they are read.
        for (int z = m_Z0; z <= m_Z1; ++z)
            for (int x = m_X0; x <= m_X1; ++x)
                for (const Vegetation::Instance* instance : m_Tree->GetLeaf(x, z).instances)
                    __builtin_prefetch(&instance->m_Object);
        for (int z = m_Z0; z <= m_Z1; ++z)
            for (int x = m_X0; x <= m_X1; ++x) {
                // Other objects' instances are many and mixed in: sorted out without a branch each.
                const std::vector<Vegetation::Instance*>& list = m_Tree->GetLeaf(x, z).instances;
                m_Found.resize(list.size());
                size_t found = 0;
                for (const Vegetation::Instance* instance : list) {
                    // Once, from the first gathered leaf it lies in.
                    const uint8_t* c = instance->m_Cells;
                    m_Found[found] = instance;
                    found += size_t(instance->m_Object == object) & size_t(x == std::max<int>(c[0], m_X0)) &
                             size_t(z == std::max<int>(c[2], m_Z0));
                }
                for (size_t i = 0; i < found; ++i)
                    Link(*m_Found[i]);
            }
    }

    // An instance the stamp made, already in the quadtree.
    void Add(const Vegetation::Instance& instance)
    {
        const uint8_t* c = instance.m_Cells;
        if (instance.IsInTree() && c[0] <= m_X1 && c[1] >= m_X0 && c[2] <= m_Z1 && c[3] >= m_Z0)
            Link(instance);
    }

    // HasInstanceNear's answer for the point: 1 too close, 0 not; -1 when its leaves were not all gathered.
    int TooClose(const Vector3& point, float brushRadius) const
    {
        const Vector3 r(brushRadius, brushRadius, brushRadius);
        int x0, x1, z0, z1;
        // No leaves (as for a negative radius): the quadtree's test looks at none.
        if (!m_Tree->GetCellRange(Box3(point - r, point + r), &x0, &x1, &z0, &z1) || x0 > x1 || z0 > z1)
            return 0;
        if (x0 < m_X0 || x1 > m_X1 || z0 < m_Z0 || z1 > m_Z1)
            return -1;
        bool near = false;
        // Only instances within reach plus radius in x and z can be closer than that.
        ForEachWithin(point.x, point.z, m_Reach + brushRadius, [&](const Near& n) {
            near = Vegetation::IsWithinReach(n.reach, brushRadius, n.position, point) && n.InLeaves(x0, x1, z0, z1);
            return near;
        });
        return near ? 1 : 0;
    }

    // Whether HasInstanceNear surely answers true for every point within `stray` of (x, z) in x and z
    // and between the heights.
    bool SurelyTooClose(float x, float z, float lowY, float highY, float stray, float brushRadius) const
    {
        if (!(stray < INFINITY) || !(brushRadius >= 0.0f) || m_Near.empty())
            return false;
        // The leaves the test box of every such point covers, found when an instance is close enough.
        int x0 = 0, x1 = -1, z0 = 0, z1 = -1;
        bool ranged = false;
        bool sure = false;
        ForEachWithin(x, z, m_Reach + brushRadius, [&](const Near& n) {
            // The farthest such a point can be, with a margin for the test's own rounding.
            const float dx = std::fabs(n.position.x - x) + stray, dz = std::fabs(n.position.z - z) + stray;
            const float dy = std::max(std::fabs(n.position.y - lowY), std::fabs(n.position.y - highY));
            const float limit = n.reach + brushRadius;
            if (!(limit > 0.0f && limit * limit > (dx * dx + dy * dy + dz * dz) * 1.00002f))
                return false;
            if (!ranged) {
                ranged = true;
                if (!m_Tree->GetCellRange(Box3(Vector3(x + stray - brushRadius, 0.0f, z + stray - brushRadius),
                                               Vector3(x - stray + brushRadius, 0.0f, z - stray + brushRadius)),
                                          &x0, &x1, &z0, &z1))
                    return true;   // some such point's test box lies off the grid: not sure
            }
            sure = n.InLeaves(x0, x1, z0, z1);
            return sure;
        });
        return sure;
    }

private:
    struct Near {
        Vector3 position;
        float reach;
        uint8_t cells[4];   // the instance's leaves: first, last column; first, last row
        int32_t next;
        bool InLeaves(int x0, int x1, int z0, int z1) const
        {
            return cells[0] <= x1 && cells[1] >= x0 && cells[2] <= z1 && cells[3] >= z0;
        }
    };
    // The bucket column or row of a coordinate, clamped to the grid.
    int BucketOf(float v, float origin) const { return int(std::clamp((v - origin) * m_InvBucket, 0.0f, m_LastBucket)); }
    void Link(const Vegetation::Instance& instance)
    {
        Near n{instance.GetPosition(), Vegetation::SpacingReach(instance, *m_Object, m_Spacing), {}, 0};
        std::copy(instance.m_Cells, instance.m_Cells + 4, n.cells);
        int32_t& head = m_Heads[size_t(BucketOf(n.position.z, m_OriginZ) * m_Buckets + BucketOf(n.position.x, m_OriginX))];
        n.next = head;
        head = int32_t(m_Near.size());
        m_Near.push_back(n);
        m_Reach = std::max(m_Reach, n.reach);
    }
    // Visits the instances of the buckets within `distance` of (x, z) (no more than a bucket side), the
    // point's own bucket first, until the visit returns true.
    template <typename Visit>
    void ForEachWithin(float x, float z, float distance, Visit&& visit) const
    {
        const float fx = std::clamp((x - m_OriginX) * m_InvBucket, 0.0f, m_LastBucket);
        const float fz = std::clamp((z - m_OriginZ) * m_InvBucket, 0.0f, m_LastBucket);
        const int bx = int(fx), bz = int(fz);
        const auto visitBucket = [&](int cx, int cz) {
            for (int32_t i = m_Heads[size_t(cz * m_Buckets + cx)]; i >= 0; i = m_Near[size_t(i)].next)
                if (visit(m_Near[size_t(i)]))
                    return true;
            return false;
        };
        if (visitBucket(bx, bz))
            return;
        // The neighbours the distance reaches into, with a margin for rounding.
        const float d = (distance >= 0.0f ? distance : 0.0f) * 1.001f + 1e-3f * (1.0f / m_InvBucket);
        const float reach = d * m_InvBucket;
        int x0, x1, z0, z1;
        if (reach < 1.0f) {
            const float ox = fx - float(bx), oz = fz - float(bz);
            x0 = bx > 0 && ox < reach ? bx - 1 : bx;
            x1 = bx < m_Buckets - 1 && ox > 1.0f - reach ? bx + 1 : bx;
            z0 = bz > 0 && oz < reach ? bz - 1 : bz;
            z1 = bz < m_Buckets - 1 && oz > 1.0f - reach ? bz + 1 : bz;
        } else {
            x0 = BucketOf(x - d, m_OriginX), x1 = BucketOf(x + d, m_OriginX);
            z0 = BucketOf(z - d, m_OriginZ), z1 = BucketOf(z + d, m_OriginZ);
        }
        for (int cz = z0; cz <= z1; ++cz)
            for (int cx = x0; cx <= x1; ++cx)
                if ((cx != bx || cz != bz) && visitBucket(cx, cz))
                    return;
    }

    const VegetationQuadTree* m_Tree = nullptr;
    const VegetationObject* m_Object = nullptr;
    float m_Spacing = 0.0f;
    float m_Reach = 0.0f;   // the largest reach gathered
    int m_X0 = 0, m_X1 = -1, m_Z0 = 0, m_Z1 = -1;
    float m_OriginX = 0.0f, m_OriginZ = 0.0f, m_InvBucket = 1.0f;
    int m_Buckets = 1;
    float m_LastBucket = 0.0f;
    std::vector<int32_t> m_Heads;
    std::vector<Near> m_Near;
    std::vector<const Vegetation::Instance*> m_Found;
};

} // namespace

int VegetationRandom() { return g_Random.Next(); }

void SeedVegetationRandom(uint32_t seed) { g_Random.Seed(seed); }

void ListenToVegetationSeed(bool on) { veg_paintseed.SetListener(on ? &g_Random : nullptr); }

float GetPaintObjectRadius(const VegetationObject& object)
{
    if (!object.GetModel0())
        return 0.0f;
    const Vector3 half = ModelBox(object).GetHalfSize();
    return std::max(half.x, half.z);
}

Vegetation::Instance* PaintVegetationInstance(Vegetation& vegetation, ITerrain& terrain, VegetationObject* paintObject,
                                              Vector3 position, float scale)
{
    if (!ZINT_CHECK_TEXT(paintObject != nullptr, "paintObject != NULL") ||
        !ZINT_CHECK_TEXT(paintObject->m_Lod0 != nullptr, "paintObject->Lod0 != NULL") || !paintObject->GetModel0())
        return nullptr;
    const VegetationObject& o = *paintObject;
    Quaternion heading;
    if (o.m_RandomRotation > 0.0f)
        heading = Quaternion::FromAxisAngle(Fraction() * o.m_RandomRotation * kDegrees, Vector3(0, 1, 0));
    const Box3 box = ModelBox(o);
    const Vector3 half = box.GetHalfSize() * scale;
    const float heightOffset = scale * (o.m_ElevationOffset - box.min.y);
    if (o.m_PlaneAlign) {
        Quaternion align;
        terrain.DropOnSurface(half, heightOffset, true, &position, &align, r_snapoffset.GetFloat());
        const Quaternion rotation = align * heading;
        return vegetation.CreateInstance(paintObject, position, scale, rotation);
    }
    Matrix m;
    m.SetTransform(Vector3(), Vector3(scale, scale, scale), heading);
    const Vector3 d = m.TransformVector(o.m_BaseCentre);
    const float lowest = LowestGround(terrain, position.x + d.x, position.z + d.z,
                                      position.y + 2.0f * half.y + r_snapoffset.GetFloat());
    if (lowest >= kNoHit)
        return nullptr;
    position.y = lowest + heightOffset;
    // The instance's matrix is this one moved to the position.
    m.SetRow(3, position);
    return vegetation.CreateInstance(paintObject, m, scale);
}

int PaintVegetation(Vegetation& vegetation, ITerrain& terrain, VegetationObject* paintObject, const Vector3& centre,
                    float radius, float objectRadius, std::vector<Vegetation::Instance*>* out)
{
    if (!ZINT_CHECK_TEXT(paintObject != nullptr, "paintObject != NULL"))
        return 0;
    const VegetationObject& o = *paintObject;
    // The spacing of one instance; a zero spacing stamps one instance a try.
    const float spacing = o.m_PaintDensity * objectRadius;
    const float n = spacing > 0.0f ? std::trunc(radius / spacing) : 1.0f;
    // The count is bounded by what one brush can hold at the smallest spacing; past it stamps stop.
    constexpr float kMaxCount = 65536.0f;
    const int count = int(std::clamp(n * n, 1.0f, kMaxCount));
    const int tries = count > 3 ? std::max(1, 25 / count) : 25;
    const float minHeight = o.m_ElevationMin * 10.0f, maxHeight = o.m_ElevationMax * 10.0f;
    const float minSlope = o.m_SlopeMin * kDegrees, maxSlope = o.m_SlopeMax * kDegrees;
    // The tries probe inside the brush's square, the placements a little around them.
    const float reach = radius + 2.5f;
    terrain.PrefetchStraightDown(centre.x - reach, centre.z - reach, centre.x + reach, centre.z + reach);
    // The spacing tests' boxes reach past the brush by the largest spacing a size gives; the buckets are
    // twice a test's usual distance (two such spacings), so that a test mostly looks into two by two.
    const bool gathered = g_VegetationPaintGathered;
    thread_local StampNeighbours neighbours;
    if (gathered) {
        const float widest = std::max(std::fabs(o.m_PaintSize), std::fabs(o.m_PaintSize + o.m_PaintSizeVar)) *
                             std::fabs(objectRadius * o.m_PaintDensity);
        // An area past any level's size or off the numbers gathers nothing: its tests go to the quadtree.
        const float extent = std::fabs(radius) + widest + 1.0f;
        const Vector3 e(extent, 0.0f, extent);
        const bool usable = extent < 1e6f && std::fabs(centre.x) < 1e6f && std::fabs(centre.z) < 1e6f;
        neighbours.Gather(vegetation, paintObject, o.m_PaintDensity,
                          usable ? Box3(centre - e, centre + e) : Box3(Vector3(1, 0, 1), Vector3()), 4.0f * widest);
    }
    vegetation.PrefetchNextInstance();
    int created = 0;
    for (int i = 0; i < count; ++i) {
        const float scale = Fraction() * o.m_PaintSizeVar + o.m_PaintSize;
        const float brushRadius = scale * objectRadius * o.m_PaintDensity;
        for (int t = 0; t < tries; ++t) {
            const int r1 = VegetationRandom(), r2 = VegetationRandom();
            const int r3 = VegetationRandom(), r4 = VegetationRandom();
            const float x = centre.x + float(r1 - r2) / float(kVegetationRandomMax) * radius;
            const float z = centre.z + float(r3 - r4) / float(kVegetationRandomMax) * radius;
            // Every test rejects the try alike: a spacing test that fails wherever the ray can land
            // spares the ray, and so does a point with no ground under it.
            float lowY, highY, stray;
            if (gathered && terrain.StraightDownBounds(x, z, &lowY, &highY, &stray) &&
                (lowY > highY || neighbours.SurelyTooClose(x, z, lowY, highY, stray, brushRadius)))
                continue;
            Vector3 hit, normal;
            if (!terrain.RayCastStraightDown(Vector3(x, centre.y + 1000.0f, z), &hit, &normal))
                continue;
            if (hit.y < minHeight || hit.y > maxHeight)
                continue;
            const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f));
            if (slope < minSlope || slope > maxSlope)
                continue;
            const int near = gathered ? neighbours.TooClose(hit, brushRadius) : -1;
            if (near > 0 || (near < 0 && vegetation.HasInstanceNear(paintObject, hit, brushRadius, o.m_PaintDensity)))
                continue;
            if (Vegetation::Instance* instance = PaintVegetationInstance(vegetation, terrain, paintObject, hit, scale)) {
                vegetation.PrefetchNextInstance();
                if (gathered)
                    neighbours.Add(*instance);
                if (out)
                    out->push_back(instance);
                ++created;
            }
            break;
        }
    }
    return created;
}

void SnapInstanceToTerrain(ITerrain& terrain, Vegetation::Instance& instance, Vector3 position)
{
    VegetationObject* object = instance.m_Object;
    if (!object || !object->GetModel0())
        return;
    const float s = instance.m_Scale;
    const Box3 box = ModelBox(*object);
    const Vector3 half = box.GetHalfSize() * s;
    const float heightOffset = object->m_ElevationOffset * s - box.min.y * s;
    if (!object->m_PlaneAlign) {
        const Vector3 d = instance.m_World.TransformVector(object->m_BaseCentre);
        const float sx = position.x + d.x, sz = position.z + d.z;
        const float lowest = LowestGround(terrain, sx, sz, position.y + 2.0f * half.y + r_snapoffset.GetFloat());
        if (lowest >= kNoHit)
            return;
        instance.m_World.SetRow(3, Vector3(sx - d.x, lowest + heightOffset, sz - d.z));
        return;
    }
    float ax = 0, ay = 0, az = 0;
    QuaternionToEuler2(instance.GetRotation(), ax, ay, az);
    Quaternion align;
    terrain.DropOnSurface(half, heightOffset, true, &position, &align, r_snapoffset.GetFloat());
    const Quaternion rotation = align * Quaternion::FromAxisAngle(ay, Vector3(0, 1, 0));
    instance.m_World.SetTransform(position, Vector3(s, s, s), rotation);
}

std::vector<Vegetation::Instance*> PaintVegetationFromScript(VegetationObject* object, const Vector3& position,
                                                             float radius)
{
    World* world = World::GetSg();
    Vegetation* vegetation = GetWorldVegetation();
    if (!ZINT_CHECK_TEXT(object != nullptr, "obj != NULL") || !ZINT_CHECK_TEXT(object->m_Lod0 != nullptr, "obj->Lod0 != NULL") ||
        !ZINT_CHECK_TEXT(object->GetModel0() != nullptr, "obj->Lod0->GetModel() != NULL") || !world || !vegetation ||
        !world->GetTerrain().IsValid())
        return {};
    VegetationPaintUndo* record = NewVegetationPaintUndo(object);
    if (!record)
        return {};
    PaintVegetation(*vegetation, world->GetTerrain(), object, position, radius, GetPaintObjectRadius(*object),
                    &record->m_Instances);
    std::vector<Vegetation::Instance*> painted = record->m_Instances;
    PushUndo(record);
    if (IVegetationEditor* editor = GetVegetationEditor())
        editor->OnVegetationInstancesChanged();
    RequestWorldRedraw();
    return painted;
}

} // namespace Zint

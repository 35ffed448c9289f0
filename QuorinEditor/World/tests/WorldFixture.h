// Doubles for the World container tests: placed kinds with a quadtree entry (a brush whose shape is its
// box, an entity, a visibility area whose BSP is its box, an occluder), a flat terrain, and a World
// made with them.
#pragma once

#include "World/World.h"
#include "World/WorldKinds.h"
#include "World/tests/WorldTestDoubles.h"

#include "Undo/UndoInterface.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Zint::Test {

// The entry of the ray with a box (t >= 0 along the direction), or none.
inline std::optional<float> RayBoxT(const Vector3& o, const Vector3& d, const Box3& b)
{
    // Starting at 0 clips the ray to what lies ahead: an origin inside the box yields 0, and a box
    // wholly behind leaves t1 negative, so none.
    float t0 = 0.0f, t1 = INFINITY;
    for (int k = 0; k < 3; ++k) {
        // A zero component can't be divided by, so the ray must already lie between these two
        // planes, sides included.
        if (d[k] == 0.0f) {
            if (o[k] < b.min[k] || o[k] > b.max[k])
                return std::nullopt;
            continue;
        }
        float a = (b.min[k] - o[k]) / d[k], c = (b.max[k] - o[k]) / d[k];
        // A negative direction meets the max plane first. From y 50 straight down onto a box from
        // y 19 to 21, a is 31 and c is 29; swapped, the entry is 29.
        if (a > c)
            std::swap(a, c);
        t0 = std::max(t0, a);
        t1 = std::min(t1, c);
        if (t0 > t1)
            return std::nullopt;
    }
    return t0;
}

// A placed object with a quadtree entry over its box.
class PlacedObject : public TestObject {
public:
    PlacedObject(uint32_t classId, int key, uint32_t flagMask, unsigned channel)
        : TestObject(classId), m_channel(channel)
    {
        m_entry.m_Key = key;
        m_entry.m_VisMask = 1;
        m_entry.m_FlagMask = flagMask;
        // Converted to ObjectClass first, the same base pointer the tests compare m_Owner with.
        m_entry.m_Owner = static_cast<ObjectClass*>(this);
        // The entry points at m_box rather than holding a copy, so the object must stay at its
        // address and m_box must be refreshed before the tree reads it.
        m_entry.m_WorldAABB = &m_box;
    }
    // Takes the entry out while m_entry and m_box still exist; otherwise the tree would keep
    // pointers into a destroyed object.
    ~PlacedObject() override { RemoveFromQuadTree(); }

    void Place(const Vector3& position, const Vector3& size)
    {
        // The order matters: the box is computed from the new transform, and the tree is told
        // last, so that it files the entry by the new box. An object not yet attached only gets
        // its box.
        SetTransform(&position, &size, nullptr);
        GetAABB(&m_box);
        if (m_entry.m_Tree)
            m_entry.m_Tree->UpdateData(&m_entry);
    }
    bool AddToQuadTree(QuadTree* tree) override
    {
        GetAABB(&m_box);
        return tree && tree->AddData(&m_entry, m_channel);
    }
    void RemoveFromQuadTree() override
    {
        if (m_entry.m_Tree)
            m_entry.m_Tree->RemoveData(&m_entry);
    }
    bool HitTestBox(const Box3& box) override { return m_box.Intersects(box); }
    // Unlike HitTestBox, where an overlap is enough, the whole of m_box must lie within the box
    // around the five points.
    bool HitTestFrustum(const Vector3* points) override
    {
        // The pyramid's box is enough for these tests.
        Box3 b;
        b.SetEmpty();
        for (int i = 0; i < 5; ++i)
            b.AddPoint(points[i]);
        return b.Contains(m_box);
    }
    // Solves for the barycentric u, v and the distance t together. For the triangle (0,0,0),
    // (10,0,0), (0,0,10) and a ray from (1,10,2) straight down, det is -100, u is 0.1, v is 0.2
    // and t is 10. The hit is written only on success.
    bool RayCastTriangle(const Vector3& o, const Vector3& d, float maxLength, RayTriangleHit* hit) override
    {
        if (!m_hasTriangle)
            return false;
        const Vector3 e1 = m_tri[1] - m_tri[0], e2 = m_tri[2] - m_tri[0];
        const Vector3 p = d.Cross(e2);
        const float det = e1.Dot(p);
        // A determinant near zero means a ray parallel to the plane or a triangle without area,
        // and the divisions below would blow up. Its sign is not tested, so both faces can be hit.
        if (std::fabs(det) < 1e-8f)
            return false;
        const Vector3 s = o - m_tri[0];
        const float u = s.Dot(p) / det;
        const Vector3 q = s.Cross(e1);
        const float v = d.Dot(q) / det;
        const float t = e2.Dot(q) / det;
        if (u < 0 || v < 0 || u + v > 1 || t < 0 || t > maxLength)
            return false;
        hit->distance = t;
        hit->u = u;
        hit->v = v;
        for (int k = 0; k < 3; ++k)
            hit->vertices[k] = m_tri[k];
        return true;
    }
    // The corners are world coordinates: Place does not move them, and they do not change m_box,
    // so a test has to keep the two in agreement.
    void SetTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
    {
        m_tri[0] = a;
        m_tri[1] = b;
        m_tri[2] = c;
        m_hasTriangle = true;
    }
    const QuadTreeData& Entry() const { return m_entry; }

protected:
    QuadTreeData m_entry;
    Box3 m_box;
    unsigned m_channel;
    Vector3 m_tri[3];
    bool m_hasTriangle = false;
};

class TestBrush : public PlacedObject, public IWorldBrush {
public:
    TestBrush() : PlacedObject(OBJ_CLASSID_BRUSH, 0, 1, 0) {}
    uint32_t GetBrushFlags() const override { return m_flags; }
    uint32_t GetBrushOtherFlags() const override { return m_otherFlags; }
    int GetCollisionSetCount() const override { return m_sets; }
    bool SetModel(const char* name, int) override
    {
        // A null name is stored as an empty string. The result comes from m_modelLoads alone, so a
        // test can make loading fail.
        m_model = name ? name : "";
        return m_modelLoads;
    }
    void UpdateTransform() override { GetAABB(&m_box); }
    void BuildCollision() override {}
    void UpdateShadowBox() override { ++m_shadowUpdates; }
    void SetCastSunShadow(bool on) override { m_castsSunShadow = on; }
    bool RayIntersect(const Vector3& o, const Vector3& d, float length, Vector3* hit, int, Vector3* normal) override
    {
        // The value counts in lengths of d, so it compares with length as a distance only when d
        // is a unit vector. The normal given is Y whichever side was hit.
        const auto t = RayBoxT(o, d, m_box);
        if (!t || *t > length)
            return false;
        *hit = o + d * *t;
        if (normal)
            *normal = Vector3::Y;
        ++m_rayTests;
        return true;
    }
    bool LightRayIntersect(const LightRay&, const Vector3& d, float reach, LightRayHit* hit) override { return false; }

    uint32_t m_flags = 0, m_otherFlags = 0;
    // Two sets let the brush through the filtered segment query; the query tests set 1 to have it
    // passed over.
    int m_sets = 2;
    bool m_modelLoads = true;
    std::string m_model;
    int m_shadowUpdates = 0;
    bool m_castsSunShadow = false;
    int m_rayTests = 0;
};

// A brush that answers light rays along its box as well.
class LightBrush : public TestBrush {
public:
    bool LightRayIntersect(const LightRay& ray, const Vector3& d, float reach, LightRayHit* hit) override
    {
        const auto t = RayBoxT(ray.origin, d, m_box);
        // hit->t is both input and output: it holds the best distance so far, and only a strictly
        // nearer box replaces it, so on a tie the earlier hit stays.
        if (!t || *t > reach || *t >= hit->t)
            return false;
        // Measured along d, not as a fraction of ray.vector: from y 50 to a top at y 1 this is 49,
        // which the query reports as 0.5 for a vector of length 98.
        hit->t = *t;
        hit->point = ray.origin + d * *t;
        return true;
    }
};

class TestEntity : public PlacedObject, public IWorldEntity {
public:
    // Shares channel 0 with the brushes but has its own flag, 16, so a query has to include that
    // bit in its mask to meet an entity.
    explicit TestEntity(int entityClass = 0) : PlacedObject(OBJ_CLASSID_ENTITY, 1, 16, 0), m_entityClass(entityClass) {}
    uint32_t GetEntityFlags() const override { return m_entityFlags; }
    int GetEntityClassID() const override { return m_entityClass; }
    void UpdateSunShadowBox() override { ++m_shadowUpdates; }
    void SetCastSunShadow(bool on) override { m_castsSunShadow = on; }

    uint32_t m_entityFlags = 0;
    int m_entityClass;
    int m_shadowUpdates = 0;
    bool m_castsSunShadow = false;
};

// An area whose compiled BSP holds exactly its box; its inverse matrix is the identity (or missing).
class TestVisArea : public PlacedObject, public IWorldVisArea {
public:
    TestVisArea() : PlacedObject(OBJ_CLASSID_VISAREA, 7, 4, 3) { m_inverse.SetIdentity(); }
    bool HasCompiledBsp() const override { return m_bsp; }
    bool IsUsable() const override { return m_usable; }
    // Tests against the world box directly, which agrees with the identity inverse: a point taken
    // through that matrix is still a world point.
    bool IsPointInside(const Vector3& p) const override { return m_box.ContainsPoint(p); }
    const Matrix* GetInverseWorldMatrix() const override { return m_hasInverse ? &m_inverse : nullptr; }
    // Keeps both sides of the link in step, list and back pointer. The area does not own its
    // members, and adding one twice lists it twice.
    void AddObject(ObjectClass* o) override
    {
        m_members.push_back(o);
        o->SetVisArea(this);
    }
    void RemoveObject(ObjectClass* o) override
    {
        // Erases every occurrence, so an object listed twice is gone after one call.
        m_members.erase(std::remove(m_members.begin(), m_members.end(), o), m_members.end());
        o->SetVisArea(nullptr);
    }
    void RemoveAllObjects() override
    {
        // The back pointers are cleared before the list, which is the only record of whom to
        // unlink; the members must still be alive here.
        for (ObjectClass* o : m_members)
            o->SetVisArea(nullptr);
        m_members.clear();
    }
    void UnlinkAllObjects() override { RemoveAllObjects(); }
    bool IsForcedObject(const ObjectClass* o) const override
    {
        return std::find(m_forced.begin(), m_forced.end(), o) != m_forced.end();
    }

    bool m_bsp = true, m_usable = true, m_hasInverse = true;
    Matrix m_inverse;
    std::vector<ObjectClass*> m_members;
    std::vector<const ObjectClass*> m_forced;
};

class TestOccluder : public PlacedObject, public IWorldOccluder {
public:
    TestOccluder() : PlacedObject(OBJ_CLASSID_OCCLUDER, 6, 2, 2) {}
    QuadTreeData* GetQuadTreeEntry() override
    {
        // The caller reads the box through the entry, so it is refreshed before the entry is
        // handed out.
        GetAABB(&m_box);
        return &m_entry;
    }
};

// Flat ground at a height; rays hit it from above.
class FlatTerrain : public ITerrain {
public:
    bool IsValid() const override { return m_valid; }
    void Clear() override { ++m_clears; }
    void SetBackgroundColor(uint32_t argb) override { m_background = argb; }
    uint32_t GetBackgroundColor() const override { return m_background; }
    // Height m_height + m_slopeX * x; rays hit it from above.
    bool RayCast(const Vector3& o, const Vector3& d, Vector3* hit, Vector3* normal) override
    {
        // above is the vertical gap to the ground and denom its change per unit of t. With height
        // 0 and slope 0.5, a ray from (2,5,0) straight down has gap 4 and denom -1, so it hits at
        // t 4.
        const float denom = d.y - m_slopeX * d.x;
        const float above = o.y - (m_height + m_slopeX * o.x);
        // A ray running level with the ground or away from it never arrives, and one starting
        // below it is refused; a start exactly on the ground hits at once.
        if (denom >= 0.0f || above < 0.0f)
            return false;
        *hit = o + d * (-above / denom);
        if (normal)
            *normal = Vector3(-m_slopeX, 1.0f, 0.0f).GetNormalized();
        return true;
    }
    bool SegmentCast(const Vector3& a, const Vector3& b, Vector3* hit) override
    {
        // Only a downward crossing counts, with either end allowed on the ground. The equal-height
        // check avoids 0/0 below. From y -5 to y -50 with ground at -10, the fraction is 5/45.
        if (!((a.y >= m_height) && (b.y <= m_height)) || a.y == b.y)
            return false;
        *hit = a + (b - a) * ((a.y - m_height) / (a.y - b.y));
        return true;
    }
    bool RayCastNearest(const Vector3&, const Vector3&, float*, Vector3*, float*, float*) override { return false; }
    bool RayCastWithTexture(const LightRay& ray, float reach, LightRayHit* hit) override
    {
        // Normalized so that reach and hit->t are compared as distances. As with the brushes, only
        // a strictly nearer hit is written.
        Vector3 d = ray.vector;
        d.Normalize();
        Vector3 p;
        if (!RayCast(ray.origin, d, &p, nullptr))
            return false;
        const float t = (p - ray.origin).GetLength();
        if (t > reach || t >= hit->t)
            return false;
        hit->t = t;
        hit->point = p;
        return true;
    }

    bool m_valid = true;
    float m_height = 0.0f;
    float m_slopeX = 0.0f;
    int m_clears = 0;
    uint32_t m_background = 0;
};

class TestParts : public IWorldParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override
    {
        auto t = std::make_unique<FlatTerrain>();
        // A plain pointer for the tests to adjust the ground through; the returned unique_ptr owns
        // the terrain, so this is valid only while that owner keeps it.
        terrain = t.get();
        return t;
    }
    std::unique_ptr<ObjectClass> CreateBrushObject() override
    {
        auto b = std::make_unique<TestBrush>();
        // Copied at creation, so changing modelLoads later affects only brushes made afterwards.
        b->m_modelLoads = modelLoads;
        return b;
    }
    FlatTerrain* terrain = nullptr;
    bool modelLoads = true;
};

// A World made with the test parts, and objects it attaches (the World owns them once attached).
class WorldTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        world = std::make_unique<World>(&parts);
    }
    void TearDown() override
    {
        // The World goes first, while the parts it was given and the base fixture are still in
        // place.
        world.reset();
        ObjectTest::TearDown();
    }
    // A quadtree over 1000 by 1000 with cells of 100.
    void BuildTree() { ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f)); }

    template <class T, class... A>
    T* Attach(const Vector3& position, const Vector3& size, A&&... args)
    {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        // Placed before attaching, so the object already has its box when it enters the quadtree.
        object->Place(position, size);
        T* raw = object.get();
        // Ownership passes to the World only when it accepts the object; release then keeps the
        // unique_ptr from deleting it a second time.
        if (world->AttachObject(raw))
            object.release();
        return raw;
    }

    // Members are destroyed in reverse order, so log and parts are declared before world to
    // outlive it.
    LogCapture log;   // what the World prints while no test collects it
    TestParts parts;
    std::unique_ptr<World> world;
};

// A WorldTest with its quadtree built and the undo history empty before and after each test.
class WorldUndoFixture : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ClearUndoHistory();
        BuildTree();
    }
    void TearDown() override
    {
        // The history is emptied while the World and its objects still exist, since the base
        // TearDown destroys them.
        ClearUndoHistory();
        WorldTest::TearDown();
    }
    // The cast is unchecked: it holds only while the World's selection manager really is a
    // BasicSelectionManager.
    BasicSelectionManager& Selection() { return static_cast<BasicSelectionManager&>(world->GetSelectionManager()); }
};

} // namespace Zint::Test

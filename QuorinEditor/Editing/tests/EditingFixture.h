// A World with the editor's selection manager and views, placed objects, and the snap settings put
// back after each test.
#pragma once

#include "Editing/TransformManager.h"

#include "World/tests/SelectionFixture.h"

#include <cmath>
#include <ostream>

namespace Zint::Test {

// A brush whose box answers rays unless it was switched off.
class SnapBrush : public TestBrush {
public:
    void SetCollidable(bool on) override
    {
        m_collidable = on;
        ++m_switches;
    }
    bool RayIntersect(const Vector3& o, const Vector3& d, float length, Vector3* hit, int option,
                      Vector3* normal) override
    {
        return m_collidable && TestBrush::RayIntersect(o, d, length, hit, option, normal);
    }
    bool m_collidable = true;
    int m_switches = 0;
};

// A placed object whose box (where it is now) answers HitTestRay, so a press on it can start a drag.
class HitObject : public StampedObject {
public:
    bool HitTestRay(const Vector3& o, const Vector3& d) override
    {
        Box3 box;
        GetAABB(&box);
        return RayBoxT(o, d, box).has_value();
    }
};

struct SnapSettings {
    bool terrain = g_SnapToTerrain, plane = g_SnapToPlaneAngle, vertex = g_SnapToVertex, objects = g_SnapToObjects,
         walls = g_SnapToWalls, transform = g_TransformSnap, lock = g_ScaleGizmoLock;
    void Restore() const
    {
        g_SnapToTerrain = terrain, g_SnapToPlaneAngle = plane, g_SnapToVertex = vertex, g_SnapToObjects = objects;
        g_SnapToWalls = walls, g_TransformSnap = transform, g_ScaleGizmoLock = lock;
    }
};

class EditingTest : public SelectionTest {
protected:
    void TearDown() override
    {
        m_snaps.Restore();
        SelectionTest::TearDown();
    }
    static Vector3 Pos(const ObjectClass* o)
    {
        Vector3 v;
        o->GetPosition(&v);
        return v;
    }
    static Vector3 Scale(const ObjectClass* o)
    {
        Vector3 v;
        o->GetScale(&v);
        return v;
    }
    static Quaternion Rot(const ObjectClass* o)
    {
        Quaternion q;
        o->GetRotation(&q);
        return q;
    }
    SnapBrush* AddBrush(const Vector3& at, const Vector3& size)
    {
        auto brush = std::make_unique<SnapBrush>();
        brush->Place(at, size);
        SnapBrush* raw = brush.get();
        EXPECT_TRUE(world->AttachObject(raw));
        brush.release();
        return raw;
    }
    HitObject* AddHit(const char* name, const Vector3& at, const Vector3& size = {4, 4, 4})
    {
        auto object = std::make_unique<HitObject>();
        object->SetName(name);
        object->Place(at, size);
        object->Stamp(int32_t(world->GetFrameNumber()));
        HitObject* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        object.release();
        return raw;
    }
    // Pixels of a world point in the top view (800 by 600, extent 100).
    static int TopX(float x) { return int(std::lround(400.0f + x * 400.0f / 94.2809f)); }
    static int TopY(float z) { return int(std::lround(300.0f - z * 300.0f / 70.7107f)); }
    SnapSettings m_snaps;
};

inline bool Near(const Vector3& a, const Vector3& b, float eps = 1e-4f)
{
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}
// The same rotation (q and -q are one rotation).
inline bool SameRotation(const Quaternion& a, const Quaternion& b, float eps = 1e-4f)
{
    return std::fabs(std::fabs(a.Dot(b)) - 1.0f) <= eps;
}
} // namespace Zint::Test

namespace Zint {
inline void PrintTo(const Vector3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Vector3& v)
{
    PrintTo(v, &os);
    return os;
}
} // namespace Zint

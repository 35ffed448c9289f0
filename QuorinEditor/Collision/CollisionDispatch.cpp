/*
 * Routes a pair of collision objects to the function registered for their two class ids. Three
 * square tables, indexed by the ids of the first and second object, hold contact functions, yes/no
 * tests and mesh face queries. Registering a pair in one order also serves the other order through
 * a Swapped flag, which the caller of an entry must honour by exchanging the arguments.
 * InitCollision fills the tables and has to run before the first query. The tables, the identity
 * matrix and the material hook are globals used without locking.
 */
#include "Collision/CollisionDispatch.h"

#include "Collision/CollisionPairs.h"
#include "Collision/MeshContacts.h"
#include "Collision/RayCollider.h"
#include "Kernel/Report.h"

namespace Zint {
namespace {

struct PairTables {
    CollideEntry Collide[COLOBJ_NUMOBJECTS][COLOBJ_NUMOBJECTS];
    TestEntry Test[COLOBJ_NUMOBJECTS][COLOBJ_NUMOBJECTS];
    FaceQueryEntry FaceQuery[COLOBJ_NUMOBJECTS][COLOBJ_NUMOBJECTS];
};

PairTables g_collisionPairs;
Matrix g_collisionIdentity;
CollisionMaterialHook g_collisionMaterialHook = nullptr;

// Both indices are checked before the results are combined, so a bad i does not hide a bad j.
bool ValidPair(int i, int j)
{
    const bool iOk = ZINT_CHECK_TEXT(i >= 0 && i < COLOBJ_NUMOBJECTS, "i>=0 && i < COLOBJ_NUMOBJECTS");
    const bool jOk = ZINT_CHECK_TEXT(j >= 0 && j < COLOBJ_NUMOBJECTS, "j>=0 && j < COLOBJ_NUMOBJECTS");
    return iOk && jOk;
}

// Plain range test for lookups, where an id out of range is answered with an empty entry.
bool ValidClass(int id) { return id >= 0 && id < COLOBJ_NUMOBJECTS; }

// Fills [i][j] and, when empty, the mirrored [j][i]; an occupied entry is never replaced.
template <class Entry, class Fn>
void Register(Entry (&table)[COLOBJ_NUMOBJECTS][COLOBJ_NUMOBJECTS], Fn fn, int i, int j)
{
    if (!ValidPair(i, j))
        return;
    // The first registration wins. After (MESH, BOX) is registered, [BOX][MESH] already holds the
    // same function with Swapped set, so a later registration for (BOX, MESH) changes nothing;
    // only Clear frees the slots.
    if (!table[i][j].Function)
        table[i][j] = Entry{fn, false};
    // A pair of equal classes has a single slot, which must stay unswapped.
    if (i != j && !table[j][i].Function)
        table[j][i] = Entry{fn, true};
}

template <class Entry>
void Clear(Entry (&table)[COLOBJ_NUMOBJECTS][COLOBJ_NUMOBJECTS])
{
    for (auto& row : table)
        for (auto& entry : row)
            entry = Entry{};
}

}  // namespace

void SetCollideFunction(CollideFunction fn, int i, int j) { Register(g_collisionPairs.Collide, fn, i, j); }
void SetTestFunction(CollideTestFunction fn, int i, int j) { Register(g_collisionPairs.Test, fn, i, j); }
void SetFaceQueryFunction(FaceQueryFunction fn, int i, int j) { Register(g_collisionPairs.FaceQuery, fn, i, j); }

// Can be called again: each table is cleared first, which also drops entries added through the Set
// functions, so custom pairs must be registered after this call. The material hook is left alone.
void InitCollision()
{
    g_collisionIdentity.SetIdentity();

    Clear(g_collisionPairs.Collide);
    SetCollideFunction(CollideBoxBox, COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_BOX);
    SetCollideFunction(CollideBoxPlane, COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_PLANE);
    // The ids must follow the parameter order of the function. Here the mesh comes first, while
    // the mesh-box test below takes the box first.
    SetCollideFunction(CollideMeshBox, COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_BOX);
    SetCollideFunction(CollideSphereSphere, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_SPHERE);
    SetCollideFunction(CollideSphereBox, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX);
    SetCollideFunction(CollideSpherePlane, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_PLANE);
    SetCollideFunction(CollideSphereMeshContacts, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_MESH);
    SetCollideFunction(CollideRayPlane, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_PLANE);
    SetCollideFunction(CollideRaySphere, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_SPHERE);
    SetCollideFunction(CollideRayBox, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_BOX);
    SetCollideFunction(CollideRayMeshContacts, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_MESH);
    SetCollideFunction(CollideRayCylinder, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_CYLINDER);
    SetCollideFunction(CollideCylinderCylinder, COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_CYLINDER);
    SetCollideFunction(CollideCylinderSphere, COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_SPHERE);
    SetCollideFunction(CollideCylinderBox, COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_BOX);
    SetCollideFunction(CollideCylinderPlane, COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_PLANE);
    SetCollideFunction(CollideMeshCylinder, COLOBJ_CLASSID_MESH, COLOBJ_CLASSID_CYLINDER);

    Clear(g_collisionPairs.Test);
    SetTestFunction(TestBoxBox, COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_BOX);
    SetTestFunction(TestBoxPlane, COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_PLANE);
    SetTestFunction(TestBoxMesh, COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_MESH);
    SetTestFunction(TestSphereSphere, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_SPHERE);
    SetTestFunction(TestSphereBox, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX);
    SetTestFunction(TestSpherePlane, COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_PLANE);
    SetTestFunction(TestRayMesh, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_MESH);
    SetTestFunction(TestRayBox, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_BOX);
    SetTestFunction(TestRaySphere, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_SPHERE);
    SetTestFunction(TestRayPlane, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_PLANE);

    Clear(g_collisionPairs.FaceQuery);
    SetFaceQueryFunction(QueryBoxMeshFaces, COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_MESH);
    SetFaceQueryFunction(QueryRayMeshFaces, COLOBJ_CLASSID_RAY, COLOBJ_CLASSID_MESH);
}

int Collide(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    // A request for no contacts ends here, before the pointers are checked.
    if (maxContacts <= 0)
        return 0;
    if (!ZINT_CHECK(o1 && o2) || !ZINT_CHECK(c))
        return 0;
    if (!ZINT_CHECK_TEXT(ValidClass(o1->ClassID), "o1->ClassID<COLOBJ_NUMOBJECTS") ||
        !ZINT_CHECK_TEXT(ValidClass(o2->ClassID), "o2->ClassID<COLOBJ_NUMOBJECTS"))
        return 0;

    const CollideEntry& entry = g_collisionPairs.Collide[o1->ClassID][o2->ClassID];
    // An unregistered pair gives 0, the same answer as two objects that are apart; GetCollideEntry
    // tells the two cases apart.
    if (!entry.Function)
        return 0;
    if (!entry.Swapped)
        return entry.Function(o1, o2, maxContacts, c);

    // The function saw o2 as its first object, so its results are turned back to the caller's
    // order. For a plane and a box, CollideBoxPlane runs as (box, plane); then each normal is
    // negated and Object1 and Object2 are exchanged. Position and depth do not depend on the order
    // and stay as written.
    const int n = entry.Function(o2, o1, maxContacts, c);
    for (int k = 0; k < n; ++k) {
        c[k].Normal = Vector3(-c[k].Normal.x, -c[k].Normal.y, -c[k].Normal.z);
        const CollisionObject* first = c[k].Object1;
        c[k].Object1 = c[k].Object2;
        c[k].Object2 = first;
    }
    return n;
}

bool CollideTest(const CollisionObject* obj1, const CollisionObject* obj2)
{
    if (!ZINT_CHECK(obj1 && obj2))
        return false;
    if (!ZINT_CHECK_TEXT(ValidClass(obj1->ClassID), "obj1->ClassID<COLOBJ_NUMOBJECTS") ||
        !ZINT_CHECK_TEXT(ValidClass(obj2->ClassID), "obj2->ClassID<COLOBJ_NUMOBJECTS"))
        return false;

    const TestEntry& entry = g_collisionPairs.Test[obj1->ClassID][obj2->ClassID];
    if (!entry.Function)
        return false;
    // A yes/no answer has no direction, so exchanging the arguments is enough.
    return entry.Swapped ? entry.Function(obj2, obj1) : entry.Function(obj1, obj2);
}

CollideEntry GetCollideEntry(int i, int j)
{
    return ValidClass(i) && ValidClass(j) ? g_collisionPairs.Collide[i][j] : CollideEntry{};
}

TestEntry GetTestEntry(int i, int j)
{
    return ValidClass(i) && ValidClass(j) ? g_collisionPairs.Test[i][j] : TestEntry{};
}

// Returns a copy of the entry. No function here runs face queries, so the caller checks Function
// for null and exchanges the objects itself when Swapped is set.
FaceQueryEntry GetFaceQueryEntry(int i, int j)
{
    return ValidClass(i) && ValidClass(j) ? g_collisionPairs.FaceQuery[i][j] : FaceQueryEntry{};
}

// Replaces the previous hook; null removes it, after which CallCollisionCallback returns 0.
void SetCollisionCallback(CollisionMaterialHook hook) { g_collisionMaterialHook = hook; }

int CallCollisionCallback(const char* materialName)
{
    return g_collisionMaterialHook ? g_collisionMaterialHook(materialName) : 0;
}

// The reference is to one shared matrix, set to identity by InitCollision, and stays valid for the
// life of the program.
const Matrix& CollisionIdentity() { return g_collisionIdentity; }

}  // namespace Zint

#pragma once
// Pair functions of boxes, spheres and capsules with collision meshes: the volume colliders
// pick the touched faces (at most 16), then the box hands each to the box-triangle contact
// generator while the sphere and the capsule merge one penetration per face into one contact.

#include "Collision/CollisionObject.h"

namespace Zint {

constexpr int kMaxMeshContactFaces = 16;

bool TestBoxMesh(const CollisionObject* box, const CollisionObject* mesh);
int QueryBoxMeshFaces(const CollisionObject* box, const CollisionObject* mesh, int maxFaces, Vector3* normals);
int CollideMeshBox(const CollisionObject* mesh, const CollisionObject* box, int maxContacts, CollisionContact* c);
int CollideSphereMeshContacts(const CollisionObject* sphere, const CollisionObject* mesh, int maxContacts,
                              CollisionContact* c);
int CollideMeshCylinder(const CollisionObject* mesh, const CollisionObject* cylinder, int maxContacts,
                        CollisionContact* c);

// The box-triangle contact generator: the box (centre, unit axes, half sizes) against one
// triangle at a time; contacts are appended to the array until it is full.
class BoxTriangleContacts {
public:
    BoxTriangleContacts(const Vector3& centre, const Vector3 axes[3], const Vector3& half, CollisionContact* contacts,
                        int maxContacts, const CollisionObject* first, const CollisionObject* second);
    void TestBoxTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    int Count() const { return m_Count; }

private:
    void Add(const Vector3& pos, const Vector3& normal, float depth);

    Vector3 m_B;
    Vector3 m_A[3];
    float m_H[3];
    CollisionContact* m_Contacts;
    int m_Max;
    int m_Count = 0;
    const CollisionObject* m_First;
    const CollisionObject* m_Second;
};

// ODE's safe normalisation in float: a zero vector becomes (1, 0, 0).
Vector3 SafeNormalize(const Vector3& v);

}  // namespace Zint

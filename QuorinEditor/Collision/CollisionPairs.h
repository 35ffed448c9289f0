#pragma once
// Contact and overlap functions of the primitive pairs. Each is registered in the dispatch
// under the pair in the order of its name and expects its objects in that order.
// Contact functions write at most maxContacts (>= 1) contacts and return the count.

#include "Collision/CollisionObject.h"

namespace Zint {

int CollideSphereSphere(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideSphereBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideSpherePlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideBoxPlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideRayPlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideRaySphere(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideRayBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideBoxBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);

int CollideCylinderSphere(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideCylinderBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideCylinderCylinder(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideCylinderPlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);
int CollideRayCylinder(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c);

bool TestSphereSphere(const CollisionObject* o1, const CollisionObject* o2);
bool TestSphereBox(const CollisionObject* o1, const CollisionObject* o2);
bool TestSpherePlane(const CollisionObject* o1, const CollisionObject* o2);
bool TestBoxPlane(const CollisionObject* o1, const CollisionObject* o2);
bool TestRayPlane(const CollisionObject* o1, const CollisionObject* o2);
bool TestRaySphere(const CollisionObject* o1, const CollisionObject* o2);
bool TestRayBox(const CollisionObject* o1, const CollisionObject* o2);
bool TestBoxBox(const CollisionObject* o1, const CollisionObject* o2);

// The hit of a ray with the sphere (centre, radius), written into one contact (position,
// normal, depth only). exitMode asks for the point where the ray leaves the sphere.
// The overlap contact of two spheres (position, normal, depth only); coincident centres give
// normal (1, 0, 0) and depth r1 + r2.
int SphereSphereContact(const Vector3& c1, float r1, const Vector3& c2, float r2, CollisionContact* contact);

int RaySphereContact(const Vector3& centre, CollisionContact* contact, const CollisionRay* ray, float radius,
                     bool exitMode);

}  // namespace Zint

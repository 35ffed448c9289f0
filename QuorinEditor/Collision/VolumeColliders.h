#pragma once
// Volume colliders: which faces of a collision mesh an axis-aligned box, an oriented box, a
// sphere, a convex region of planes or a capsule touches. Each query takes the volume into the
// mesh's space, walks the mesh's tree depth first (positive child first), skips boxes that miss
// the volume, takes whole subtrees whose box lies inside it, and tests faces at the leaves.
// Face indices go into the caller's array, at most maxFaces; the result is their number.
// The query state lives on the stack of each call: nothing is shared between queries.

#include <cstdint>

#include "math/Box3.h"
#include "math/Matrix.h"

namespace Zint {

class CollisionMesh;

// A plane {a, b, c, d}: a point lies outside it when a x + b y + c z + d > 0.
struct ColliderPlane {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};
constexpr int kMaxColliderPlanes = 32;

// The four side planes of a pick pyramid, in the space inverse takes the points to: points[0] is the
// apex, points[1..4] the far corners, and every plane faces out of the pyramid. The corners come in
// the pick order (left-top, right-bottom, right-top, left-bottom: sides 1-3, 2-4, 4-1, 3-2); with
// orAround, corners given around the rectangle (1-2-3-4), told by 1-3 being the longer, take their
// own sides.
void PickPyramidPlanes(const Vector3* points, const Matrix& inverse, bool orAround, ColliderPlane planes[4]);

// Box in world space.
int CollideAABBMesh(const Box3& box, const CollisionMesh& mesh, uint32_t* faces, int maxFaces);
// Box already in mesh space.
int CollideAABBMeshLocal(const Box3& box, const CollisionMesh& mesh, uint32_t* faces, int maxFaces);
// Oriented box: half extents along its axes, placed by boxToWorld (null: the identity).
int CollideBoxMesh(const Vector3& halfExtents, const Matrix* boxToWorld, const CollisionMesh& mesh, uint32_t* faces,
                   int maxFaces);
// Sphere in world space.
int CollideSphereMesh(const Vector3& centre, float radius, const CollisionMesh& mesh, uint32_t* faces, int maxFaces);
// The region inside every plane (world space); at most kMaxColliderPlanes planes.
int CollidePlanesMesh(const ColliderPlane* planes, int count, const CollisionMesh& mesh, uint32_t* faces,
                      int maxFaces);
// Capsule: segment p0 p1 (through segmentToWorld when given) swept by radius.
int CollideCapsuleMesh(const Vector3& p0, const Vector3& p1, float radius, const Matrix* segmentToWorld,
                       const CollisionMesh& mesh, uint32_t* faces, int maxFaces);

// The triangle touches the axis-aligned box (centre, half extents).
bool TriBoxOverlap(const Vector3& centre, const Vector3& half, const Vector3& p0, const Vector3& p1,
                   const Vector3& p2);
// False when one plane has all three vertices strictly outside it, true otherwise.
bool TriOutsidePlanesTest(const ColliderPlane* planes, int count, const Vector3& p0, const Vector3& p1,
                          const Vector3& p2);

}  // namespace Zint

#pragma once
// Collision objects: plain records that begin with a class id and the placing matrices,
// followed by the data of one kind. Callers build them on the stack for one query and
// point them at matrices they already own; nothing here owns memory.

#include <cstdint>

#include "math/Matrix.h"
#include "math/Vector3.h"

namespace Zint {

enum : int32_t {
    COLOBJ_CLASSID_NONE = 0,
    COLOBJ_CLASSID_SPHERE = 1,
    COLOBJ_CLASSID_BOX = 2,
    COLOBJ_CLASSID_RAY = 3,
    COLOBJ_CLASSID_PLANE = 4,
    COLOBJ_CLASSID_MESH = 5,
    COLOBJ_CLASSID_CYLINDER = 6,
    COLOBJ_NUMOBJECTS = 8,
};

// Ray flag: back-facing triangles are skipped by ray-mesh queries.
constexpr uint32_t COLRAY_FLAG_CULL = 0x20000;

struct CollisionObject {
    int32_t ClassID = COLOBJ_CLASSID_NONE;
    const Matrix* Transform = nullptr;     // places the object; row vectors, translation in row 3
    const Matrix* InvTransform = nullptr;  // inverse of Transform or null (read by mesh colliders only)

    CollisionObject() = default;
    explicit CollisionObject(int32_t classId, const Matrix* transform = nullptr)
        : ClassID(classId), Transform(transform) {}
};

// Centre = translation row.
struct CollisionSphere : CollisionObject {
    float Radius = 0.0f;
    CollisionSphere() : CollisionObject(COLOBJ_CLASSID_SPHERE) {}
    CollisionSphere(const Matrix* transform, float radius)
        : CollisionObject(COLOBJ_CLASSID_SPHERE, transform), Radius(radius) {}
};

// Centre = translation row; local axis i = row i of the 3x3 part. Size holds full edge lengths.
struct CollisionBox : CollisionObject {
    Vector3 Size{0.0f, 0.0f, 0.0f};
    CollisionBox() : CollisionObject(COLOBJ_CLASSID_BOX) {}
    CollisionBox(const Matrix* transform, const Vector3& size)
        : CollisionObject(COLOBJ_CLASSID_BOX, transform), Size(size) {}
};

// Origin = translation row; direction = third column (unit). Length bounds the hits.
struct CollisionRay : CollisionObject {
    float Length = 0.0f;
    uint32_t Flags = 0;
    CollisionRay() : CollisionObject(COLOBJ_CLASSID_RAY) {}
    CollisionRay(const Matrix* transform, float length, uint32_t flags = 0)
        : CollisionObject(COLOBJ_CLASSID_RAY, transform), Length(length), Flags(flags) {}
};

// Points p with Normal . p == D; the solid side is Normal . p < D. Transform is not read.
struct CollisionPlane : CollisionObject {
    Vector3 Normal{0.0f, 0.0f, 1.0f};
    float D = 0.0f;
    CollisionPlane() : CollisionObject(COLOBJ_CLASSID_PLANE) {}
    CollisionPlane(const Vector3& normal, float d)
        : CollisionObject(COLOBJ_CLASSID_PLANE), Normal(normal), D(d) {}
};

// A capsule: the segment of Length centred on the translation row along row Axis of the
// 3x3 part, swept by a sphere of Radius.
struct CollisionCylinder : CollisionObject {
    float Radius = 0.0f;
    float Length = 0.0f;
    int32_t Axis = 0;
    CollisionCylinder() : CollisionObject(COLOBJ_CLASSID_CYLINDER) {}
    CollisionCylinder(const Matrix* transform, float radius, float length, int32_t axis)
        : CollisionObject(COLOBJ_CLASSID_CYLINDER, transform), Radius(radius), Length(length), Axis(axis) {}
};

// One contact. The normal is unit length and points from Object2 toward Object1; Depth is the
// penetration, or for a ray the distance along it.
struct CollisionContact {
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 Normal{0.0f, 0.0f, 0.0f};
    float Depth = 0.0f;
    const CollisionObject* Object1 = nullptr;
    const CollisionObject* Object2 = nullptr;
};

using CollideFunction = int (*)(const CollisionObject* o1, const CollisionObject* o2, int maxContacts,
                                CollisionContact* contacts);
using CollideTestFunction = bool (*)(const CollisionObject* o1, const CollisionObject* o2);
using FaceQueryFunction = int (*)(const CollisionObject* o1, const CollisionObject* o2, int maxFaces,
                                  Vector3* faceNormals);

}  // namespace Zint

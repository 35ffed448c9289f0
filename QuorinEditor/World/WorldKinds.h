// What the World asks of the object kinds that later subsystems build. A kind implements the
// interface beside its ObjectClass base; the World finds it with dynamic_cast when the class ID says
// the object is of that kind, and treats an object without it as a plain object of its class.
#pragma once

#include "math/Matrix.h"
#include "math/Vector3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

struct QuadTreeData;
struct LightRay;
struct LightRayHit;
class ObjectClass;
class ZmfModelContext;

// Flags of a brush's first flags word.
enum BrushFlags : uint32_t {
    BRUSH_LIGHTMAP_TARGET = 0x4,       // light rays test it without a filter
    BRUSH_NO_TERRAIN_RAYS = 0x10,      // skipped by terrain light rays
    BRUSH_CAST_SUN_SHADOW = 0x100,
    BRUSH_NO_SEGMENT_QUERY = 0x400,
    BRUSH_PIVOT_AS_CENTRE = 0x2000000, // its position, not its box centre, places it in areas
};
// Flags of a brush's second flags word.
enum BrushOtherFlags : uint32_t {
    BRUSH2_NO_GROUND_PROBE = 0x4000,   // skipped by filtered segment queries
    BRUSH2_NO_FLARE_TEST = 0x200000,   // skipped by the flare's visibility segment
};

// One triangle LightRayIntersect tests, placed in world space: its mesh collider's place among the
// ray-test set's mesh colliders (part) and its face there.
struct BrushRayTriangle {
    Vector3 corners[3];
    uint32_t part = 0;
    uint32_t face = 0;
    bool alphaTest = false;   // a hit on it counts only if LightRayHitPasses says so
};

// What LightRayHitOn reads of one part, gathered once: the matrices are copies, the arrays the model's
// own. It stays right while the world's BrushRayChanges holds the count it was gathered at.
struct BrushRayPart {
    Matrix worldToMesh;                  // takes a ray into the mesh's space, as the brush's trace does
    Matrix world;                        // the mesh's world matrix
    const Matrix* transform = nullptr;   // the same matrix where the model keeps it (the hit's transform)
    const uint16_t* faces = nullptr;     // three vertex indices a face
    const Vector3* vertices = nullptr;
    const Vector3* normals = nullptr;    // one a vertex, when the render mesh shares the collider's vertices
    uint32_t faceCount = 0, vertexCount = 0;
};

// Counts every change of what a world's brushes' light-ray triangles and records are made of (a brush's
// placement, model, skin, collision set or animation), on top of what the quadtree counts: what is
// built from them is current while the count is the one it was built at. One a world, shared with its
// brushes (a brush may outlive its world); never changed by a query.
using BrushRayChanges = std::atomic<uint64_t>;

// Brushes (class 1).
class IWorldBrush {
public:
    virtual uint32_t GetBrushFlags() const = 0;
    virtual uint32_t GetBrushOtherFlags() const = 0;
    virtual int GetCollisionSetCount() const = 0;
    // False when the model cannot be loaded (the brush stays without a model).
    virtual bool SetModel(const char* modelName, int skin) = 0;
    virtual void UpdateTransform() = 0;
    virtual void BuildCollision() = 0;
    virtual void UpdateShadowBox() = 0;
    virtual void SetCastSunShadow(bool on) = 0;
    // Off: the brush's ray and surface queries miss it (a snap switches a brush off so it cannot hit itself).
    virtual void SetCollidable(bool on) { (void)on; }
    // The nearest hit of the ray within length; the normal only when asked.
    virtual bool RayIntersect(const Vector3& origin, const Vector3& direction, float length, Vector3* hit, int option,
                              Vector3* normal) = 0;
    // A lightmap ray within reach; true with hit->t (distance) and the surface data when it is nearer
    // than the t it was given.
    virtual bool LightRayIntersect(const LightRay& ray, const Vector3& direction, float reach, LightRayHit* hit) = 0;
    // Builds what LightRayIntersect would otherwise build on first use (face material maps, texel
    // copies), so that it can then run on many threads at once.
    virtual void PrepareRayQueries() {}
    // From now on the brush counts its changes of what its light-ray triangles and records are made of
    // in changes (its world's count).
    virtual void ReportRayChangesTo(std::shared_ptr<BrushRayChanges> changes) { (void)changes; }
    // Off: LightRayIntersect misses the brush.
    virtual bool IsLightRayTestable() const { return true; }
    // Appends the triangles LightRayIntersect tests, part by part and face by face.
    virtual void GetLightRayTriangles(std::vector<BrushRayTriangle>& out) const { (void)out; }
    // Whether a hit at barycentrics (u, v) of a triangle marked alphaTest stops a light ray.
    virtual bool LightRayHitPasses(uint32_t part, uint32_t face, float u, float v) const
    {
        (void)part, (void)face, (void)u, (void)v;
        return true;
    }
    // LightRayIntersect's record for the ray's hit on one triangle, the triangle tested in mesh space as
    // LightRayIntersect tests it (the same distance and surface); false when that test misses it
    // within reach or no nearer than hit->t.
    virtual bool LightRayHitOn(const LightRay& ray, const Vector3& direction, float reach, uint32_t part,
                               uint32_t face, LightRayHit* hit)
    {
        (void)ray, (void)direction, (void)reach, (void)part, (void)face, (void)hit;
        return false;
    }
    // What LightRayHitOn reads of a part; false when the brush has no such part (or keeps no such record).
    virtual bool GetLightRayPart(uint32_t part, BrushRayPart& out) const
    {
        (void)part, (void)out;
        return false;
    }
    // LightRayHitOn with the part as GetLightRayPart gave it.
    virtual bool LightRayHitOnPart(const LightRay& ray, const Vector3& direction, float reach,
                                   const BrushRayPart& part, uint32_t face, LightRayHit* hit) const
    {
        (void)ray, (void)direction, (void)reach, (void)part, (void)face, (void)hit;
        return false;
    }

protected:
    ~IWorldBrush() = default;
};

// Brushes and entities: the model instance the selection highlight draws again (null without one).
class IWorldModelInstance {
public:
    virtual ZmfModelContext* GetDrawnModelInstance() const = 0;

protected:
    ~IWorldModelInstance() = default;
};

// Entities and actors (class 6).
class IWorldEntity {
public:
    enum : uint32_t { ENTITY_NO_SUN_SHADOW = 0x2 };
    virtual uint32_t GetEntityFlags() const = 0;
    // 0 entity, 1 actor.
    virtual int GetEntityClassID() const = 0;
    virtual void UpdateSunShadowBox() = 0;
    virtual void SetCastSunShadow(bool on) = 0;

protected:
    ~IWorldEntity() = default;
};

// Occluders (class 3): their entry goes into quadtree channel 2 directly.
class IWorldOccluder {
public:
    virtual QuadTreeData* GetQuadTreeEntry() = 0;

protected:
    ~IWorldOccluder() = default;
};

// Visibility areas (class 4).
class IWorldVisArea {
public:
    virtual bool HasCompiledBsp() const = 0;
    virtual bool IsUsable() const = 0;
    // The point in the area's own space.
    virtual bool IsPointInside(const Vector3& localPoint) const = 0;
    // Null when the area has none.
    virtual const Matrix* GetInverseWorldMatrix() const = 0;
    virtual void AddObject(ObjectClass* object) = 0;
    virtual void RemoveObject(ObjectClass* object) = 0;
    // Lets every member go (their area becomes null).
    virtual void RemoveAllObjects() = 0;
    // Unlinks the area from the objects and portals that point at it.
    virtual void UnlinkAllObjects() = 0;
    // Whether the area's forced-object list holds the object.
    virtual bool IsForcedObject(const ObjectClass* object) const = 0;
    // The reverb preset of sounds heard inside the area.
    virtual int GetReverbPreset() const { return 0; }

protected:
    ~IWorldVisArea() = default;
};

} // namespace Zint

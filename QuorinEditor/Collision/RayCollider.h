#pragma once
// The ray collider: where a ray or a segment meets the faces of a collision mesh, by a walk of
// the mesh's collision tree with a ray-box test per node and an exact ray-triangle test at the
// leaves. All hits in tree order up to a maximum, or only the closest; optional back-face
// culling and a hit filter. Each thread has its own instance (queries on one thread never nest).

#include <cfloat>
#include <cstdint>
#include <vector>

#include "Collision/CollisionObject.h"

namespace Zint {

class CollisionMesh;
class WideRayTree;
struct WideRayHit;

struct RayFaceHit {
    uint32_t Face = 0;
    float Distance = 0.0f;  // along the direction, in units of its length
    float U = 0.0f, V = 0.0f;  // hit = (1 - U - V) P0 + U P1 + V P2
};

constexpr int MAX_COLLISION_FACES = 32;
// A maximum distance of exactly this value means an unbounded ray.
constexpr float kRayUnbounded = FLT_MAX;

class RayCollider {
public:
    using HitFilter = bool (*)(const CollisionMesh* mesh, const RayFaceHit& hit, uint32_t value);

    // Origin and direction in world space; returns the number of hit records written.
    int Collide(const Vector3& origin, const Vector3& direction, const CollisionMesh& mesh, RayFaceHit* hits,
                int maxHits);
    // The same with the mesh placed by the caller: worldToMesh takes the ray into mesh space (null: the
    // mesh is in world space); the mesh's own transform is not read, so shared meshes stay untouched.
    int Collide(const Vector3& origin, const Vector3& direction, const CollisionMesh& mesh, const Matrix* worldToMesh,
                RayFaceHit* hits, int maxHits);

    // Options, set by each caller right before its query.
    bool m_Culling = true;
    bool m_ClosestHit = false;
    float m_MaxDist = kRayUnbounded;
    HitFilter m_Filter = nullptr;
    uint32_t m_FilterValue = 0;
    // The box tests one axis at a time and the closest hit's walk as first written: the reference the
    // vector tests and the faster walks are checked against (the same hits, the same order).
    bool m_ReferenceWalk = false;
    // A closest hit of a finite ray goes through the mesh's wide ray tree (built on first use), ties between
    // faces through the tree walk; off, every closest hit walks the tree.
    bool m_WideTree = true;

    // Work counters of the last query: box and face tests of the tree walks. A closest hit answered by the
    // mesh's wide ray tree (which keeps no counts) counts one box test for the query and one face test for
    // its hit; a tie, walked again through the tree, adds that walk's tests.
    uint32_t m_NodeTests = 0;
    uint32_t m_PrimTests = 0;

    // The corners of the face of a hit record of the last query, in mesh space (those of the mesh's faces
    // and vertices); taken from the wide ray tree when it answered, so the mesh's arrays are not read.
    void GetHitCorners(const RayFaceHit& hit, Vector3 out[3]) const;

private:
    template <class Tree>
    void WalkTree(const Tree& tree);
    template <class Tree>
    void WalkClosest(const Tree& tree);
    template <class Tree>
    void WalkClosestFast(const Tree& tree);
    bool SlabEntry(const Vector3& centre, const Vector3& extents, float& entry);
    bool NodeHit(const Vector3& centre, const Vector3& extents);
    bool NodeHit4(const Vector3& centre, const Vector3& extents) const;
    void SetVectorRay();
    bool ClosestWide(const WideRayTree& wide);
    static bool WideFilter(const void* user, const WideRayHit& hit);
    bool TriangleHit(uint32_t face);
    void HandlePrimitive(uint32_t primitive);
    void OfferHit();
    void SetSegment(float length);
    bool Full() const { return !m_ClosestHit && m_Count >= m_Max; }

    const CollisionMesh* m_Mesh = nullptr;
    const uint16_t* m_Faces = nullptr;
    const Vector3* m_Verts = nullptr;
    Vector3 m_Origin, m_Dir, m_AbsDir, m_InvDir;
    bool m_Segment = false;
    Vector3 m_Half, m_Centre, m_AbsHalf;
    RayFaceHit m_Hit;
    float m_Best = FLT_MAX;
    RayFaceHit* m_Out = nullptr;
    int m_Count = 0;
    int m_Max = 0;
    std::vector<uint32_t> m_Stack;
    bool m_WideCornersKnown = false;   // the last query's hit came from the wide tree, with its corners
    Vector3 m_WideCorners[3];
    struct Pending {
        uint32_t Ref;
        float Entry;
    };
    std::vector<Pending> m_Pending;
    // The ray (and segment) in four lanes for the vector box tests; lane 3 is zero.
    alignas(16) float m_VOrigin[4] = {}, m_VInv[4] = {}, m_VDir[4] = {}, m_VAbsDir[4] = {};
    alignas(16) float m_VCentre[4] = {}, m_VHalf[4] = {}, m_VAbsHalf[4] = {};
    alignas(16) uint32_t m_VParallel[4] = {};  // lanes where the direction is zero, and lane 3
};

// The calling thread's instance.
RayCollider& GetRayCollider();

// Culling on, all hits.
int CollideRayMesh(const Vector3& origin, const Vector3& direction, float maxDist, const CollisionMesh& mesh,
                   RayFaceHit* hits, int maxHits);
// Culling on, closest hit: true when there is one; the record holds it.
bool RayHitsMesh(const Vector3& origin, const Vector3& direction, float maxDist, const CollisionMesh& mesh,
                 RayFaceHit& hit);
// The same with the hit face's corners in mesh space (RayCollider::GetHitCorners).
bool RayHitsMesh(const Vector3& origin, const Vector3& direction, float maxDist, const CollisionMesh& mesh,
                 RayFaceHit& hit, Vector3 corners[3]);

// The test Collide makes of a mesh of one face, both sides, closest hit, without its set-up: the ray
// taken into mesh space by worldToMesh (null: as given) against the face's corners in mesh space. No hit
// at maxDist or beyond (kRayUnbounded: no bound) nor at a distance that is not finite. The face index of
// the record is left as it is.
bool RayHitsFace(const Vector3& origin, const Vector3& direction, const Matrix* worldToMesh, const Vector3 corners[3],
                 float maxDist, RayFaceHit& hit);

// Pair functions of (ray, mesh).
bool TestRayMesh(const CollisionObject* o1, const CollisionObject* o2);
int QueryRayMeshFaces(const CollisionObject* o1, const CollisionObject* o2, int maxFaces, Vector3* normals);
int CollideRayMeshContacts(const CollisionObject* o1, const CollisionObject* o2, int maxContacts,
                           CollisionContact* contacts);

}  // namespace Zint

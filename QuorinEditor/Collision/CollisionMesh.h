#pragma once
// The triangle collision object (class COLOBJ_CLASSID_MESH): faces of three u16 vertex indices
// over Vector3 vertices, with a collision tree over faces or over leaf groups of up to 16 faces.
// Faces and vertices are lent by their owners (render meshes, terrain blocks) or owned when
// the mesh read them from a stored payload.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Collision/CollisionObject.h"
#include "Collision/CollisionTree.h"
#include "Collision/WideRayTree.h"

namespace Zint {

enum : uint32_t {
    COLMESH_LEAF_GROUPS = 0x04,   // tree primitives are leaf groups
    COLMESH_NOLEAF_TREE = 0x08,   // the tree is a CollisionTreeNoLeaf
    COLMESH_NO_TREE = 0x10,       // queries test the faces one by one
    COLMESH_OWN_FACES = 0x20,     // stored: faces present; in memory: the mesh owns them
    COLMESH_OWN_VERTS = 0x40,     // stored: vertices present; in memory: the mesh owns them
    COLMESH_OWN_FACEDATA = 0x80,  // the mesh owns its per-face bytes
};

constexpr uint32_t kMaxLeafGroupFaces = 16;

class CollisionMesh : public CollisionObject {
public:
    CollisionMesh() : CollisionObject(COLOBJ_CLASSID_MESH) {}
    ~CollisionMesh() { Free(); }
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;

    // Builds the tree over caller-owned arrays (lent, not copied); rules 0 means the default.
    bool Build(uint32_t numFaces, const uint16_t* faces, uint32_t numVerts, const Vector3* verts, bool leafGroups,
               bool noLeafTree, uint32_t rules);
    bool BuildTriangleTree(uint32_t numFaces, const Vector3* verts, const uint16_t* faces, bool noLeafTree,
                           uint32_t rules);
    bool BuildLeafTree(uint32_t numFaces, const Vector3* verts, const uint16_t* faces, bool noLeafTree,
                       uint32_t rules);
    // Brings the boxes of a tree without leaves up to date after the vertices moved (and drops the wide ray
    // tree, whether or not the tree could be refitted).
    bool Refit();
    // Reads the stored payload (size bytes available). Refused unless every count fits the
    // data and every face, tree, group and index entry is in range.
    bool LoadFromChunk(const uint8_t* data, size_t size);
    void ComputeFaceNormals(bool reuse);
    uint32_t GetMemorySize() const;

    // Lend arrays; false (and nothing lent) when they do not fit what the mesh already holds:
    // face indices must be below the vertex count, and a loaded tree needs its faces.
    bool SetVertices(const Vector3* verts, uint32_t count);
    bool SetFaces(const uint16_t* faces, uint32_t count);
    // The mesh takes a copy of the lent faces and owns it.
    void SetOwnsFaces(bool own);
    void AllocFaceData();
    void FreeFaceData();
    void Free();

    CollisionTree* GetTree() const { return m_Tree.get(); }
    // The wide tree of the closest-hit rays over the faces the collision tree reaches (triangle = face
    // index), built on the first call; null for a mesh without a tree or one the wide tree cannot hold.
    // Any number of threads may call it at once; the mesh's faces and vertices must not change meanwhile.
    const WideRayTree* GetWideRayTree() const;
    // Builds the wide ray tree ahead of the queries (a bake's threads then only read it).
    void PrepareRayQueries() const { GetWideRayTree(); }
    // Starts fetching what a ray query reads of the mesh first, for a query soon after.
    void PrefetchForRays() const
    {
        const char* at = reinterpret_cast<const char*>(this);
        const char* end = reinterpret_cast<const char*>(&m_WideTree + 1);
        for (; at < end; at += 64)
            __builtin_prefetch(at);
    }
    // World to mesh space: InvTransform, or the rigid inverse of Transform (null: the identity).
    Matrix GetInverse() const;
    uint8_t GetFaceData(uint32_t face) const { return FaceData ? FaceData[face] : SingleFaceValue; }

    uint32_t NumVerts = 0;
    uint32_t NumFaces = 0;
    uint32_t NumHbLeaves = 0;
    uint32_t NumHbPrimitives = 0;
    const uint16_t* HbIndices = nullptr;   // faces of group 0, then group 1, ...
    const uint32_t* HbTriangles = nullptr; // per group: bits 0-3 count - 1, bits 4+ first entry
    const Vector3* FaceNormals = nullptr;
    uint8_t* FaceData = nullptr;
    uint8_t SingleFaceValue = 0;
    void* OwnerWord1 = nullptr;
    void* OwnerWord2 = nullptr;
    uint32_t Flags = 0;
    const Vector3* Vertices = nullptr;
    const uint16_t* Faces = nullptr;  // 3 per face

private:
    bool FacesFitVertices(const uint16_t* faces, uint32_t numFaces, uint32_t numVerts) const;
    // Takes a CMID payload (face count, mode, bytes) when its count is the face list's.
    void ApplyFaceIds(const uint8_t* payload, size_t size);
    // Forgets the wide ray tree: the faces or vertices changed.
    void DropWideRayTree();
    void BuildWideRayTree() const;

    std::unique_ptr<CollisionTree> m_Tree;
    // The wide ray tree, built under m_WideMutex and then published through the state; next to the fields
    // a ray query reads first, so that they share cache lines.
    enum : int { kWideNone, kWideReady, kWideUnusable };
    mutable std::atomic<int> m_WideState{kWideNone};
    mutable WideRayTree m_WideTree;
    std::vector<Vector3> m_OwnedVerts;
    std::vector<uint16_t> m_OwnedFaces;
    std::vector<uint16_t> m_HbIndices;
    std::vector<uint32_t> m_HbTriangles;
    std::vector<Vector3> m_FaceNormals;
    std::vector<uint8_t> m_FaceData;
    uint32_t m_RequiredFaces = 0;  // faces a loaded tree or group list refers to
    std::vector<uint8_t> m_PendingFaceIds;  // a CMID payload read before its faces were lent
    mutable std::mutex m_WideMutex;
};

}  // namespace Zint

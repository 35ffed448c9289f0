// One node of one LOD of a loaded model: a triangle mesh split into material groups with their render
// buffers, or a helper node without groups. Carries the node's local transform and tracks, its parent
// and bone attachment, and optionally skinning data, a skeleton collision and a shadow volume.
#pragma once

#include "MeshSystem/MeshArray.h"
#include "MeshSystem/SkinInfo.h"
#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class AnimationTrack;
class CollisionMesh;
class MeshVolume;
class RenderableBuffer;
class Skeleton;
class VertexBubble;

inline constexpr int MESH_MAX_TEXCHANNELS = 4;
// GetVertexFormat when no vertex format fits the mesh's channels.
inline constexpr int MESH_NO_VERTEX_FORMAT = 0x7FFFFFFF;

enum : uint32_t {
    MESH_FLAG_STATIC = 0x1,             // the node does not move relative to the model (model-space vertices)
    MESH_FLAG_ANIMATED = 0x2,           // node tracks, not static, no skeleton
    MESH_FLAG_STATIC_VERTICES = 0x8,    // static vertex storage requested
    MESH_FLAG_DYNAMIC_VERTICES = 0x10,  // dynamic vertex storage requested
    MESH_FLAG_STATIC_INDICES = 0x20,    // static index storage requested
    MESH_FLAG_DYNAMIC_INDICES = 0x40,   // dynamic index storage requested
    MESH_FLAG_USE_TANGENTS = 0x80,      // tangent vertex formats when the mesh has tangents
    MESH_FLAG_SCALED = 0x100,           // a scale outside 0.9999 .. 1.0001, or a scale track
};

// One material range of a mesh. Groups cover the vertices and faces in order without gaps.
struct MeshGroup {
    uint32_t MaterialID = 0;   // indexes the materials of the instance's skin
    Vector3 Center{0, 0, 0};   // from files of version 202 and later
    int FirstVertex = 0;
    int NumVerts = 0;
    int FirstFace = 0;
    int NumFaces = 0;
    RenderableBuffer* RenderBuffer = nullptr;  // this group's buffer in Mesh::m_RenderBuffers
};

// Per-vertex skinning record: four weights, four skeleton bones, the packed palette slots.
using VertexWeights = SkinVertexWeights;

struct MeshTexCoord {
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(MeshTexCoord) == 8);

// Tangent and handedness.
struct MeshTangent {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};
static_assert(sizeof(MeshTangent) == 16);

// A collision shape of one bone of a skinned mesh, in the bone's space.
struct SkeletonCollisionBone {
    SkeletonCollisionBone();
    ~SkeletonCollisionBone();
    SkeletonCollisionBone(SkeletonCollisionBone&&) noexcept;
    SkeletonCollisionBone& operator=(SkeletonCollisionBone&&) noexcept;

    int BoneIndex = -1;
    std::string Name;           // the bone's name
    uint32_t ShapeCode = 0;     // the shape's four-character code from the file
    std::unique_ptr<CollisionMesh> Collision;
};

// The bone collision shapes of a skinned mesh.
struct SkeletonCollision {
    Skeleton* m_Skeleton = nullptr;  // not owned
    std::vector<SkeletonCollisionBone> m_Bones;
    int GetNumBones() const { return int(m_Bones.size()); }
};

class Mesh {
public:
    Mesh();
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const char* GetName() const { return m_Name.c_str(); }
    void SetName(const char* name) { m_Name = name ? name : ""; }

    void SetStatic(bool on) { SetFlag(MESH_FLAG_STATIC, on); }
    bool IsStatic() const { return (m_Flags & MESH_FLAG_STATIC) != 0; }
    void SetUseTangents(bool on) { SetFlag(MESH_FLAG_USE_TANGENTS, on); }
    void SetBufferUsage(bool staticVertices, bool staticIndices);
    // The animated and scaled flags and the local matrix, from the tracks and the local transform.
    void UpdateFlags();
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }

    int GetNumVertices() const { return int(m_Vertices.size()); }
    int GetNumFaces() const { return int(m_Faces.size() / 3); }
    int GetNumMeshGroups() const { return int(m_MeshGroups.size()); }
    MeshGroup& GetMeshGroup(int i);
    const MeshGroup& GetMeshGroup(int i) const;
    bool HasNormals() const { return !m_Normals.empty(); }
    bool HasTangents() const { return !m_Tangents.empty(); }
    bool HasVertexWeights() const { return !m_VertexWeights.empty(); }

    // The box of the vertices, or of one group's vertex range (empty without vertices or for a bad group).
    Box3 GetBounds() const;
    Box3 GetGroupBounds(int group) const;

    // One byte per face: 0xFF, overwritten by each group's material index over its face range.
    void BuildFaceMaterialMap();

    // The render system's vertex format code for the mesh's channels; MESH_NO_VERTEX_FORMAT when none.
    int GetVertexFormat() const;

    // For a mesh with a skeleton and no skin info: splits it into bone palettes of the render
    // server's palette size (may rewrite groups, faces and vertex arrays). Left without one, for
    // skinning on the processor, under processor skinning or when the split fails.
    void CreateSkinInfo();

    // The vertex and index buffers of every group on the render server's pools, filled from the
    // mesh's arrays. True for a mesh without groups; false, with a warning, when the mesh's arrays do
    // not agree with its groups or a buffer cannot be made (groups made before keep their buffers).
    // A skinned mesh left without palettes gets the format the processor skins into.
    bool CreateRenderBuffers();
    // Gives the buffers back to their pools; the mesh keeps its arrays and can create them again.
    void FreeRenderBuffers();

    // Checks that the arrays agree with the counts and the groups (ranges, face indices, weights,
    // bone indices against the skeleton); false with the reason.
    bool Validate(std::string* reason = nullptr) const;

    // ---- node
    std::string m_Name;
    std::unique_ptr<AnimationTrack> m_RotationTrack;
    std::unique_ptr<AnimationTrack> m_PositionTrack;
    std::unique_ptr<AnimationTrack> m_ScaleTrack;
    Vector3 m_Position{0, 0, 0};
    Vector3 m_Scale{1, 1, 1};
    Quaternion m_Rotation{0, 0, 0, 1};
    Matrix m_LocalMatrix;

    // ---- render buffers (one per group)
    std::unique_ptr<RenderableBuffer[]> m_RenderBuffers;
    VertexBubble* m_VertexBuffer = nullptr;  // the static bubble shared by the groups; one reference

    // ---- skinning and attachments
    Skeleton* m_Skeleton = nullptr;          // one reference, released with the mesh
    std::unique_ptr<SkinInfo> m_SkinInfo;
    std::unique_ptr<SkeletonCollision> m_SkeletonCollision;
    std::string m_BoneAttachName;
    int m_BoneAttach = -1;                   // -1, or skeleton context number | bone index << 16
    int m_ParentID = -1;
    Mesh* m_Parent = nullptr;                // not owned
    int m_Index = 0;

    // ---- geometry (arrays read from a model file may be views into its image; see MeshArray)
    MeshArray<Vector3> m_Vertices;
    MeshArray<Vector3> m_Normals;
    MeshArray<MeshTangent> m_Tangents;
    MeshArray<MeshTexCoord> m_TexChannels[MESH_MAX_TEXCHANNELS];
    int m_NumTexChannels = 0;
    MeshArray<uint16_t> m_Faces;             // three per face, relative to the face's group
    std::vector<uint8_t> m_FaceMaterialMap;
    std::vector<MeshGroup> m_MeshGroups;
    MeshArray<VertexWeights> m_VertexWeights;
    int m_NumBonesPerVertex = 0;

    uint32_t m_Flags = MESH_FLAG_STATIC;
    std::unique_ptr<MeshVolume> m_ShadowVolume;

    // Interleaved vertices of the formats the mesh packs itself (see MeshVertexPacking.cpp); empty
    // for the others. Kept while buffers exist: dynamic buffers repack from it every frame.
    std::vector<uint8_t> m_PackedVertices;

private:
    void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
};

// Interleaves the mesh's vertices for formats whose layout the render system's packers lack (10:
// position and white colour; 12: position, normal, uv, packed indices, three weights). The vertex size,
// or 0 for a format the packers handle themselves.
int PackMeshVertices(const Mesh& mesh, int format, std::vector<uint8_t>& out);

} // namespace Zint

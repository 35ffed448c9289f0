// Reader of model files (".zmf", versions 201 to 203) into plain records: nodes with their geometry
// counts, groups, weights and palettes, box, collision sets, occluder and shadow-volume counts, and the
// trailing skins document. Every count is checked against the bytes of its chunk before anything is
// sized from it; a malformed file gives a warning and no model. Geometry arrays are read in place:
// they point into the model's file image, which the model data shares with the meshes built from it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Animation/AnimationTrack.h"
#include "Collision/CollisionMesh.h"
#include "Kernel/DataChunk.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/MeshArray.h"
#include "MeshSystem/MeshVolume.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/SkinInfo.h"
#include "MeshSystem/ZmfOccluder.h"

namespace Zint {

class Skeleton;

// One counted reference to a shared skeleton, given back when the holder goes.
class ZmfSkeletonRef {
public:
    ZmfSkeletonRef() = default;
    ~ZmfSkeletonRef() { Reset(); }
    ZmfSkeletonRef(ZmfSkeletonRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ZmfSkeletonRef& operator=(ZmfSkeletonRef&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    ZmfSkeletonRef(const ZmfSkeletonRef&) = delete;
    ZmfSkeletonRef& operator=(const ZmfSkeletonRef&) = delete;
    void Reset(Skeleton* acquired = nullptr);
    Skeleton* Get() const { return m_p; }
    // Hands the reference to a new owner.
    Skeleton* Release()
    {
        Skeleton* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    Skeleton* m_p = nullptr;
};

// A read-only array of a model file: elements in place in the file image, or, when the file leaves
// them unaligned for T (or they were built), in storage of its own.
template <typename T> using ZmfArray = MeshArray<T>;

struct ZmfGroupRecord {
    uint16_t material = 0;
    uint32_t firstVertex = 0, vertexCount = 0, firstFace = 0, faceCount = 0;
    float centre[3] = {0, 0, 0};
};

struct ZmfNodeRecord {
    bool stored = false;               // filled from a "NODE" of the file
    bool helper = false;
    std::string name;
    int32_t parent = -1;
    std::string attach;
    float pos[3] = {0, 0, 0}, scale[3] = {1, 1, 1}, rot[4] = {0, 0, 0, 1};
    bool isStatic = false;
    int32_t texChannels = 0;
    ZmfArray<float> positions;        // 3 per vertex
    ZmfArray<float> normals;          // 3 per vertex, or none
    ZmfArray<float> tangents;         // 4 per vertex (w: handedness), or none
    ZmfArray<float> texCoords[4];     // 2 per vertex per channel below texChannels
    ZmfArray<uint16_t> faces;         // 3 per face, relative to their group
    std::vector<ZmfGroupRecord> groups;
    std::string skeleton;
    uint32_t bonesPerVertex = 0;
    std::vector<uint16_t> bones;      // 4 per vertex
    std::vector<float> weights;       // 4 per vertex
    ZmfArray<uint32_t> packed;        // one per vertex: the vertex's palette slots
    uint32_t paletteSize = 0;          // the palette size the file's bone palettes were split for
    ZmfArray<uint32_t> paletteWords;   // the stored palette slots per vertex, when split
    const uint8_t* paletteData = nullptr;  // the stored skin info payload, in the root buffer
    uint32_t paletteBytes = 0;
    bool animated = false;
    uint32_t vertexCount = 0, faceCount = 0;
    // Node tracks of "ANIM" (linear interpolation), or none.
    std::unique_ptr<AnimationTrack> positionTrack, rotationTrack, scaleTrack;
    std::unique_ptr<MeshVolume> shadowVolume;  // from "SVLS"

    // Resolved after reading (ZmfResolveModel):
    ZmfSkeletonRef skeletonRef;        // the skeleton named by "VSKN", when it loads
    int32_t boneAttach = -1;           // skeleton context number | bone index << 16, or -1
    std::unique_ptr<SkinInfo> skinInfo;  // the stored bone palettes, when they fit the device's palette
    std::unique_ptr<SkeletonCollision> skeletonCollision;  // "CLSK": bone shapes of a skinned node
};

struct ZmfShapeRecord {
    std::string mesh;
    int meshIndex = -1;
    uint32_t type = 0;
    std::unique_ptr<CollisionMesh> collision;
    std::vector<uint16_t> borrowedFaces;  // mesh-wide indices when the stored mesh has no faces of its own
    std::vector<Vector3> borrowedVertices;  // the reference mesh's positions when it has none of its own
};

struct ZmfModelData {
    std::shared_ptr<const void> image;  // the DataChunk holding the root chunk, which the arrays point into
    DataChunk root;                    // a cursor over image
    uint32_t version = 0;
    int32_t nodeCount = 0;
    uint32_t lodCount = 0;
    std::vector<ZmfNodeRecord> nodes;  // nodeCount per LOD, LOD 0 first
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    std::vector<std::vector<ZmfShapeRecord>> collisionSets;
    std::vector<std::string> surfaces;
    std::vector<uint32_t> surfaceIds;  // one collision surface id per surface name
    std::unique_ptr<AnimationTrack> boxMinTrack, boxMaxTrack;  // "BBAM", or none
    std::vector<ZmfOccluder> occluders;
    uint32_t shadowVolumes = 0;
    bool hasScript = false;
    std::vector<std::string> skins;    // the ids of the trailing document's "skin" blocks
    std::vector<std::unique_ptr<Skin>> skinSet;  // those blocks loaded, in the same order
    std::vector<DataChunk> skeletonCollisions;   // "CLSK" chunks in the root, until resolved
    std::string folder;                // the folder of the name the file was read under, with its slash
    int FindNode(const std::string& name) const;
};

// Raises the faces of one group (stored relative to it) by its first vertex, into mesh-wide indices.
// False when the range is outside the faces or an index would not fit 16 bits.
bool ZmfRaiseGroupFaces(std::vector<uint16_t>& faces, uint32_t firstFace, uint32_t faceCount, uint32_t firstVertex);

// Reads a whole file image. False (with the reader's warning) when the model proper is malformed;
// a bad trailing document only gives its warning. With resolve, ZmfResolveModel follows.
bool ZmfReadModel(const uint8_t* data, size_t size, const char* fileName, ZmfModelData& out, bool resolve = true);
bool ZmfLoadModelFile(const char* fileName, ZmfModelData& out);
// The file a "VSKN" skeleton name loads: a name without folder or alias is looked for in the model's
// folder (as given, then with ".skl"); any other name, or one not found there, stays as it is.
std::string ZmfSkeletonFile(const ZmfModelData& model, const std::string& name);
// Acquires the skeletons of the skinned nodes of every LOD, binds bone attachments ("mesh:bone", the mesh
// name without regard to case, split at the last ':'), and takes the stored bone palettes of a node
// when they were split for a palette size from paletteSize - 8 to paletteSize (the device's; the
// stored palette slots then replace the ones built from the weights).
void ZmfResolveModel(ZmfModelData& model, uint32_t paletteSize);
// The device's bones palette size (24 without a render server).
uint32_t ZmfDevicePaletteSize();
// A whole model, skeleton or animation file in memory, through the virtual file system (disk, memory
// files and archives); false when it does not open, is larger than 2 GB or reads short.
bool ZmfReadFileBytes(const char* fileName, std::vector<uint8_t>& out);

}  // namespace Zint

// Skin info of a skinned mesh: the split of its groups into bone palettes that fit the vertex shader's
// palette size, the palette of every group, and the upload form of a group's palette matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IDirect3DDevice9;

namespace Zint {

class Mesh;
class SkeletonContext;

// Per-vertex skinning record (28 bytes): weights, skeleton bones and the packed palette slots
// (slot 0 in bits 16-23, slot 1 in 8-15, slot 2 in 0-7, slot 3 in 24-31).
struct SkinVertexWeights {
    float weights[4] = {0, 0, 0, 0};
    uint16_t bones[4] = {0, 0, 0, 0};
    uint32_t packed = 0;
};
static_assert(sizeof(SkinVertexWeights) == 28);

struct SkinMeshGroup {
    uint16_t material = 0;
    uint32_t firstVertex = 0, vertexCount = 0, firstFace = 0, faceCount = 0;
};

// The mesh arrays the split reads and rewrites. Faces hold 3 indices relative to their group's first vertex.
struct SkinMeshData {
    std::string name;
    uint32_t skeletonBones = 0;  // bone count of the mesh's skeleton; 0 when it has none
    uint32_t bonesPerVertex = 4;
    std::vector<float> positions;                 // 3 per vertex
    std::vector<float> normals;                   // 3 per vertex, or empty
    std::vector<std::vector<float>> texChannels;  // up to 4 channels of 2 per vertex
    std::vector<float> tangents;                  // 4 per vertex, or empty
    std::vector<SkinVertexWeights> weights;       // one per vertex
    std::vector<uint16_t> faces;
    std::vector<SkinMeshGroup> groups;

    uint32_t VertexCount() const { return uint32_t(positions.size() / 3); }
};

uint32_t PackPaletteSlots(const uint8_t slots[4]);

class SkinInfo {
public:
    static constexpr int kMaxGroups = 32;
    static constexpr int kMaxPalette = 256;
    static constexpr int kMaxJoints = 1024;
    static constexpr int kMatrixFloats = kMaxPalette * 12;

    // Reads a bone-palette chunk payload: i32 n, i32 g, u16 bone[n], i32 count[g]. Refused, with a
    // warning, unless every count and bone index fits the mesh and its skeleton.
    bool Load(const uint8_t* data, size_t size, const SkinMeshData& mesh);

    // Orders every group's faces for the vertex cache (unless cacheOrder is false: a caller that has
    // ordered them already), then splits the group in that order into groups using at most paletteSize
    // bones, duplicating the vertices shared across a split; rewrites the mesh in place. False, with the
    // mesh unchanged, when it has no bones or groups, its arrays are inconsistent, or it cannot be split.
    bool SplitBonePalettesByFaces(SkinMeshData& mesh, int paletteSize, bool cacheOrder = true);
    // The same for a caller that copies its own vertex arrays: only the weights, faces and groups are
    // read and rewritten (the weights give the vertex count; the texture channels only their number),
    // and sourceOfVertex gets the old vertex each new vertex copies.
    bool SplitBonePalettesByFaces(SkinMeshData& mesh, int paletteSize, bool cacheOrder,
                                  std::vector<uint32_t>* sourceOfVertex);
    // The same on a mesh record: its skeleton's bone count, groups, faces and vertex arrays.
    bool Load(const uint8_t* data, size_t size, const Mesh& mesh);
    bool SplitBonePalettesByFaces(Mesh& mesh, int paletteSize);

    int GroupCount() const { return int(m_Groups.size()); }
    int PaletteCount(int group) const;
    const uint16_t* Palette(int group) const;
    int PaletteSize() const { return m_PaletteSize; }

    // Writes the first three columns of every palette bone's 4x4 matrix (row vectors), transposed, as
    // three float4 rows into out (kMatrixFloats floats). Returns the number of registers (3 per entry),
    // 0 for a bad group or when a palette bone is outside boneCount.
    int BuildPaletteMatrices(int group, const float (*boneMatrices)[16], size_t boneCount, float* out) const;
    // The same rows, through one buffer shared by every skin info, into the device's vertex shader
    // float constants from firstRegister. The device's result; E_FAIL for a bad group or bone.
    long UploadPaletteMatrices(unsigned firstRegister, int group, IDirect3DDevice9* device,
                               const float (*boneMatrices)[16], size_t boneCount) const;
    // The same from a skeleton context's skinning matrices.
    long UploadPaletteMatrices(unsigned firstRegister, int group, IDirect3DDevice9* device,
                               const SkeletonContext& context) const;

private:
    struct Range {
        int32_t count = 0;
        uint32_t start = 0;
    };
    std::vector<uint16_t> m_BoneRemap;
    std::vector<Range> m_Groups;
    int m_PaletteSize = 0;
};

}  // namespace Zint

#pragma once
// Test writer of model (".zmf"), skeleton (".skl") and animation files, from small descriptions.
// Every field is written little-endian; pads are measured from the start of the file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zint::Test {

class ZmfBytes {
public:
    std::vector<uint8_t> data;
    void U8(uint8_t v) { data.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Floats(const float* v, size_t n);
    void Str(std::string_view s);      // the text and its NUL
    void Id(const char* id) { Raw(id, 4); }
    void Raw(const void* p, size_t n);
    size_t Begin(const char* id);      // id and a size to patch; returns where the size is
    void End(size_t sizeAt);           // the size becomes the bytes written after it
    void Pad();                        // u32 n, n zeros: the next byte starts on a 4-byte boundary
};

// One animation track in its stored form: class 1 linear, 2 TCB, 3 Hermite; kind 1 float, 2 vector,
// 3 rotation. A TCB key writes its flags byte and one float per flag bit set (params).
struct TrackKey {
    float time = 0;
    uint8_t flags = 0;
    std::vector<float> params;
    std::vector<float> value;
};
struct TrackLayout {
    uint8_t cls = 1, kind = 2;
    std::vector<TrackKey> keys;
};
void WriteTrack(ZmfBytes& w, const TrackLayout& track);
// A linear vector track through the given (time, x, y, z) keys.
TrackLayout LinearVectorTrack(std::vector<std::vector<float>> keys);

struct ZmfGroupLayout {
    uint16_t material = 0;
    uint32_t vertices = 0, faces = 0;
    float centre[3] = {0, 0, 0};
};

struct ZmfNodeLayout {
    std::string type = "MESH";        // the node type letters; "HLPR" for a helper
    std::string name;
    int32_t parent = -1;
    std::string attach;               // "mesh:bone" or empty
    float pos[3] = {0, 0, 0}, scale[3] = {1, 1, 1}, rot[4] = {0, 0, 0, 1};
    uint32_t flags = 0;
    int32_t texChannels = 1;
    std::vector<std::vector<float>> texCoords;  // per channel, u and v per vertex; missing: (0.1 i, 0.5 channel)
    std::vector<float> positions;     // 3 per vertex
    std::vector<uint16_t> faces;      // 3 per face, relative to their group
    std::vector<ZmfGroupLayout> groups; // empty: one group of material 0 over everything
    bool groupChunk = true;           // false: no "MGRP" child at all
    bool normals = true, tangents = false;
    std::string skeleton;             // with bonesPerVertex > 0: a "VSKN" child
    uint32_t bonesPerVertex = 0;
    std::vector<uint16_t> bones;      // bonesPerVertex per vertex
    std::vector<float> weights;
    bool palette = false;             // a "BNPL" child
    uint32_t paletteSize = 24;
    std::vector<uint32_t> packed;     // one per vertex
    std::vector<uint16_t> paletteBones;
    std::vector<int32_t> paletteCounts;
    std::vector<std::pair<std::string, TrackLayout>> anim;  // "APOS", "AROT", "ASCL"
    std::string lanm;                 // a separate animation file's name
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;  // further raw children
    uint32_t VertexCount() const { return uint32_t(positions.size() / 3); }
    uint32_t FaceCount() const { return uint32_t(faces.size() / 3); }
};

struct ZmfShapeLayout {
    std::string mesh;                 // reference mesh (or, in skeleton collision, the bone)
    uint32_t type = 3;                // 1 box, 2 sphere, 3 mesh, 4 cylinder
    std::vector<float> dims;          // types 1, 2, 4
    std::vector<uint8_t> stored;      // type 3: the stored collision mesh payload
    uint32_t fourcc = 0;              // skeleton collision only
};

struct ZmfOccluderLayout {
    std::vector<float> vertices;      // 3 per vertex
    std::vector<uint16_t> edges;      // 4 per edge
    std::vector<uint16_t> cornerVertices, cornerEdges;
    struct Polygon {
        uint16_t corners;
        uint32_t first;
        float normal[3];
    };
    std::vector<Polygon> polygons;
};

struct ZmfModelLayout {
    uint32_t version = 203;
    int32_t nodeCount = -1;           // -1: nodes.size() / lods
    uint32_t lods = 1;
    std::vector<ZmfNodeLayout> nodes;
    std::vector<std::string> shaders;
    bool box = true;
    float boxMin[3] = {-1, -1, -1}, boxMax[3] = {1, 1, 1};
    std::optional<std::pair<TrackLayout, TrackLayout>> boxAnim;
    std::optional<std::vector<std::string>> surfaces;     // a "CLMS" chunk
    std::vector<std::vector<ZmfShapeLayout>> collisionSets;  // one: "COLS"; more: "CSET" (empty sets left out)
    std::string skeletonCollisionMesh;                     // with bones: a "CLSK" chunk
    std::vector<ZmfShapeLayout> skeletonCollisionBones;
    std::vector<ZmfOccluderLayout> occluders;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> shadowVolumes;  // mesh index, mesh volume payload
    bool bsp = false;                                      // a "BSPS" chunk with one small tree
    std::optional<std::string> script;                     // trailing document: version word and root block
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraTop;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraLod;  // raw "BLOD" children before the nodes
};

std::vector<uint8_t> WriteZmf(const ZmfModelLayout& model);
// The upward face of the unit cube: node "Top", (0, 1, 0) to (1, 1, 1); box (0, 0, 0) to (1, 1, 1).
ZmfModelLayout UnitCubeTopModel();
// The closed unit cube, (0, 0, 0) to (1, 1, 1), node "Cube", whose mesh is both of its two collision sets.
ZmfModelLayout SolidUnitCubeModel();
// A mesh of n separate triangles in a row (3 vertices each), one group.
ZmfNodeLayout TriangleMesh(const std::string& name, int triangles, float x = 0);
// A mesh volume payload of one triangle and one weight slot per vertex.
std::vector<uint8_t> SmallMeshVolume();

// A script document body (no magic): version 0x200 and a root block holding one "skin" block per entry,
// id "<index>", each with one "material" block per name (key "Name").
std::string SkinsDocument(const std::vector<std::vector<std::string>>& skins);

struct SkeletonBoneLayout {
    std::string name;
    float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};
    int32_t parent = -1;
    std::vector<float> posKeys;       // 4 per key
    std::vector<float> rotKeys;       // 5 per key
};
std::vector<uint8_t> WriteSkeletonFile(const std::vector<SkeletonBoneLayout>& bones, bool hierarchical);
// Bones "root" at the origin and "hand" under it at (0, 2, 0), with the hand's position keys (4 per key).
std::vector<SkeletonBoneLayout> ArmSkeleton(std::vector<float> handKeys = {});
// The stored payload of a collision mesh over an nx by ny grid of unit cells, faces and vertices its own.
std::vector<uint8_t> StoredGridMesh(int nx, int ny);
std::vector<uint8_t> WriteAnimationFile(const std::vector<std::pair<std::string, TrackLayout>>& tracks);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileData(const std::string& path);

}  // namespace Zint::Test

// Export meshes: a triangle list in engine axes with one vertex for every distinct combination of
// position, normal and texture coordinates its faces use, the faces sorted into material groups, and
// its chunks of the model file.
#pragma once

#include "ZintModel/SkinMesh.h"
#include "ZintModel/ZmfNode.h"

#include "Platform/modelhost/Mesh.h"

#include <string>
#include <vector>

namespace Zint::ZintModel {

class ExportContext;

inline constexpr int kMaxExportChannels = 8;

// A vertex's position and normal; its texture coordinates are kept per channel beside the vertices
// (ZmfMesh::tex) so that a vertex stays small while meshes are split and copied.
struct ExportVertex {
    Host::Point3 position;
    Host::Point3 normal;
};

struct ExportUV {
    float u = 0, v = 0;
};

struct ExportFace {
    uint32_t v[3] = {0, 0, 0};
    uint32_t smGroup = 0;
    uint32_t flags = 0;  // the material index in the upper 16 bits
    uint16_t Material() const { return uint16_t(flags >> 16); }
    void SetMaterial(uint16_t m) { flags = (flags & 0xFFFFu) | uint32_t(m) << 16; }
};

struct MaterialGroup {
    uint16_t material = 0;
    int firstFace = 0;
    int faceCount = 0;
    int vertexCount = 0;
    Host::Point3 centre;
};

// A bone palette of the skin split: its bone count and its first entry in the mesh's bone numbers.
struct BonePalette {
    uint32_t count = 0;
    uint32_t first = 0;
};

// The palette size the exporter splits skins for, and the palettes a mesh has room for.
inline constexpr int kExportPaletteSize = 69;
inline constexpr int kMaxBonePalettes = 31;

class ZmfMesh : public ZmfNode {
public:
    ZmfMesh();
    // False when the node is not exported (the reason was reported).
    bool Build(const EnumeratedNode& record, Host::Interface* ip, const ExportOptions& options, ExportContext& context);
    // The geometry's share of Build (vertices, normals, texture channels) worked out ahead, so that
    // meshes can do it side by side: PrepareGeometry (one thread) takes a node whose object is a plain
    // mesh Build uses as it is, BuildGeometry then touches nothing but this mesh. Build uses the result
    // and says the same as without it.
    bool PrepareGeometry(const EnumeratedNode& record, const ExportOptions& options);
    void BuildGeometry();
    // Asked before Build, Build leaves its last step (the faces ordered for the vertex cache) to
    // FinishFaceOrder, which touches nothing but this mesh: the meshes take that step side by side.
    void DeferFaceOrder() { m_deferFaceOrder = true; }
    bool FaceOrderDue() const { return m_faceOrderDue; }
    void FinishFaceOrder(Host::Interface* ip);
    // The progress bar's title while this mesh's faces are ordered.
    std::string FaceOrderTitle() const;
    bool Write(OutFile& f, bool writeAnimation, const std::string& skeletonName) override;
    void MarkUsedMaterials(ExportContext& context) const;
    void RemapMaterials(ExportContext& context);
    // The initial transform baked into the vertices; the node's transform becomes the identity.
    void BakeTransform();
    bool IsSkinned() const { return skin != nullptr; }
    std::vector<Host::Point3> Positions() const;
    // About the bytes Write gives (the vertex arrays and faces), to size the file once.
    size_t WriteSizeHint() const;

    std::vector<ExportVertex> vertices;
    // Per texture channel one entry a vertex (a channel shorter than the vertices reads as zeros).
    std::vector<ExportUV> tex[kMaxExportChannels];
    // One a vertex when hasTangents.
    std::vector<Host::Point3> tangents, binormals;
    // One a vertex when skinned: the skin record and the palette slots the skin split packs.
    std::vector<SkinWeight> skinWeights;
    std::vector<uint32_t> paletteSlots;
    std::vector<ExportFace> faces;
    std::vector<MaterialGroup> groups;
    std::unique_ptr<SkinMesh> skin;
    std::vector<BonePalette> palettes;
    std::vector<uint16_t> paletteBones;
    int texChannels = 1;
    bool hasTangents = false;
    bool isStatic = false;
    uint32_t flags = 0;

private:
    void ComputeNormals(bool smoothing);
    // Vertices and faces of the host mesh, their normals and texture channels.
    void Geometry(const Host::Mesh& mesh, const Host::Matrix3& scale, const Host::Point3& pivot, bool useSmoothing, int maxChannels);
    struct Prepared {
        const Host::Mesh* mesh = nullptr;
        Host::Matrix3 scale;
        Host::Point3 pivot;
        bool useSmoothing = false;
        int maxChannels = 1;
        bool built = false;
    };
    Prepared m_prepared;
    size_t m_counts[3] = {0, 0, 0};  // vertices before the normals, after them, after the texture channels
    bool m_noTexture = false;
    void SplitTextureChannel(int channel, const Host::Mesh& mesh, int map);
    bool AssignMaterials(Host::Mtl* mtl, const Host::Mesh& mesh, ExportContext& context);
    // The skin of the node's Skin modifier, its weights by source vertex.
    void BuildSkin(Host::Interface* ip, const NodeExportOptions* entry, Host::ISkin* iskin);
    bool ComputeTangents(bool recomputeNormals, bool respectSplits);
    // The split into bone palettes; with optimize the faces are ordered for the vertex cache before it
    // and its groups after it, else the split orders them its own way.
    bool SplitSkin(bool optimize, Host::Interface* ip);
    void OptimizeFaceOrder(Host::Interface* ip);
    // Every per-vertex array rebuilt so that vertex i takes what vertex from[i] held.
    void Remap(const std::vector<uint32_t>& from);
    void SingleGroup();
    // A copy of vertex v (with its texture coordinates) appended, returned by index.
    uint32_t Clone(uint32_t v);
    ExportUV TexCoord(int channel, size_t v) const
    {
        return v < tex[channel].size() ? tex[channel][v] : ExportUV();
    }
    bool Verbose() const { return m_verbose; }

    bool m_verbose = false;
    bool m_deferFaceOrder = false, m_faceOrderDue = false;
    std::vector<uint32_t> m_source;  // the host mesh vertex each vertex was made from
};

// A node's object offset as the exporters apply it to object vertices, q = p * scale - pivot: its
// scale, and its position taken back through its rotation.
void ObjectOffset(const Host::INode* node, Host::Matrix3& scale, Host::Point3& pivot);
// Object points with the node's object offset applied, in engine axes (y and z exchanged).
std::vector<Host::Point3> ObjectVertices(const Host::INode* node, const std::vector<Host::Point3>& points);
// An initial transform baked into points: they are placed by it, and it becomes the identity.
void BakeInitialTransform(std::vector<Host::Point3>& points, Host::Point3& position, Host::Quat& rotation, Host::Point3& scale);

// The export of a 16-bit index mesh refuses this many vertices and more.
inline constexpr size_t kMaxMeshVertices = 65536;

}  // namespace Zint::ZintModel

// Collision shapes of the model: boxes, spheres and cylinders from the host's primitives and
// triangle meshes with a collision tree, their surfaces, the bone collision sets of skinned meshes,
// and their payloads in the model file.
#pragma once

#include "ZintModel/ChunkWriter.h"
#include "ZintModel/ZmfMesh.h"

#include "Collision/CollisionTree.h"
#include "Platform/modelhost/Interface.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintModel {

class ExportContext;

enum CollisionShapeKind { kShapeBox = 1, kShapeSphere = 2, kShapeMesh = 3, kShapeCylinder = 4 };

enum CollisionShapeFlags : uint32_t {
    kShapePointRefOffset = 0x1,
    kShapeNoLeafTree = 0x8,
    kShapeOneFace = 0x10,
    kShapeFaces = 0x20,
    kShapeVertices = 0x40,
};

// A collision mesh holds at most this many vertices (16-bit indices, the last one kept free).
inline constexpr size_t kMaxCollisionVertices = 65535;

class CollisionShape {
public:
    // False (with the warning) when the shape cannot be made; the export goes on without it.
    bool Init(ZmfMesh* reference, Host::INode* node, Host::Interface* ip, ExportContext& context);
    // Per-face surface ids of a triangle mesh with per-face materials.
    void AssignSurfaceIds(ExportContext& context);
    bool Write(OutFile& f) const;

    ZmfMesh* reference = nullptr;
    Host::INode* node = nullptr;
    uint32_t fourCC = 0x20202020;
    int kind = kShapeMesh;
    uint32_t flags = 0;
    std::string name;
    float radius = 1, length = 1, width = 1, height = 1;
    Host::Point3 position{0, 0, 0}, scale{1, 1, 1};
    Host::Quat rotation;
    bool bake = false;
    std::vector<Host::Point3> vertices;
    std::vector<uint16_t> faces;  // 3 a face
    std::vector<Host::Mtl*> faceMaterials;
    std::vector<uint8_t> surfaceIds;
    int singleSurface = -1;
    std::unique_ptr<CollisionTree> tree;
    int setId = 0;
    int priority = 0;

private:
    bool InitPrimitive(Host::Object* object, Host::TimeValue t);
    bool InitFromReference(ExportContext& context);
    bool InitFromNode(Host::Object* object, Host::TimeValue t, ExportContext& context);
    bool BuildTree(const std::vector<Host::Point3>& points, ExportContext& context);
};

// The bone collision shapes of a skinned mesh, each attached to the bone that is its host parent.
class CollisionSet {
public:
    explicit CollisionSet(ZmfMesh* m) : mesh(m) {}
    bool AttachBoneShape(Host::INode* node, Host::Interface* ip, ExportContext& context);
    bool Write(OutFile& f);

    ZmfMesh* mesh;
    std::vector<std::unique_ptr<CollisionShape>> shapes;
};

// A collision surface: the surface type a material's surface attribute names, or "Generic".
struct CollisionSurface {
    Host::Mtl* mtl = nullptr;
    bool isDefault = false;
    std::string name;
    void InitDefault();
    bool InitFromMaterial(Host::Mtl* m);
    void Write(OutFile& f) const;
};

}  // namespace Zint::ZintModel

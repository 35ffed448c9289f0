// Helper geometry of the model from marked nodes: occluders (polygon meshes with their edges, face
// corners and face normals, written into the model file) and shadow volumes (closed triangle meshes
// checked to be two-manifold, optionally skinned with the bones of their reference mesh).
#pragma once

#include "ZintModel/ChunkWriter.h"
#include "ZintModel/SkinMesh.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Mesh.h"

#include <memory>
#include <vector>

namespace Zint::ZintModel {

class ExportContext;
class ExportOptions;
class ZmfMesh;

class Occluder {
public:
    // False (with the warning) when the node gives no polygon mesh or one past the 16-bit indices;
    // `what` names the shape in the warnings ("occluder", or "object" for a poly shape).
    bool Init(Host::INode* node, Host::Interface* ip, const char* what = "occluder");
    bool Write(OutFile& f) const;

    struct FaceRecord {
        uint32_t degree = 0;
        uint32_t firstCorner = 0;
    };
    std::vector<Host::MNEdge> edges;
    std::vector<uint16_t> cornerVertices, cornerEdges;
    std::vector<FaceRecord> faces;
    std::vector<Host::Point3> normals;
    std::vector<Host::Point3> vertices;
};

class ShadowVolume {
public:
    bool Init(Host::INode* node, ZmfMesh* reference, Host::Interface* ip, const ExportOptions& options, ExportContext& context);
    // The edge-to-face adjacency; false unless every edge has exactly two faces.
    bool BuildEdges();
    void ComputeFaceNormals();
    void BakeTransform();

    struct Edge {
        uint16_t face[2] = {0, 0xFFFF};
        uint16_t vertex[2] = {0, 0};
    };
    std::vector<Host::Point3> vertices;
    std::vector<uint16_t> faces;  // 3 a face
    std::vector<Edge> edges;
    std::vector<Host::Point3> normals;
    int referenceIndex = -1;
    Host::Point3 position{0, 0, 0}, scale{1, 1, 1};
    Host::Quat rotation;
    std::unique_ptr<SkinWeights> weights;
};

// Vertices of a node's object in engine axes (object offset applied, y and z exchanged), then placed
// by the node's initial transform.
std::vector<Host::Point3> PlacedVertices(const std::vector<Host::Point3>& points, Host::INode* node, Host::Interface* ip);
// The node's polygon mesh with its topology filled in and its vertices placed as above. False, with
// a warning that names what it is for ("occluder", "bsptree", "object"), when the node gives none; a
// mirrored object is reported and goes on.
bool PlacedPolyMesh(Host::INode* node, Host::Interface* ip, const char* what, Host::MNMesh& out);

}  // namespace Zint::ZintModel

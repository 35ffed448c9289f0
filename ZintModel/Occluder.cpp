/*
 * Builds two kinds of simplified geometry from scene nodes: polygon meshes with edge and corner
 * tables, and closed triangle volumes with edge adjacency. Occluder::Init takes its mesh from
 * PlacedPolyMesh, and Write then stores the tables in a fixed order. ShadowVolume::Init checks the
 * node, gathers vertices and optional skin weights, then derives edges and normals, each step
 * using the arrays filled before it. Indices are 16 bits wide, so both check the counts before
 * narrowing them. A failed Init logs a warning and returns false.
 */
#include "ZintModel/Occluder.h"

#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/ZmfMesh.h"

#include "Platform/modelhost/Skin.h"

#include <cstring>
#include <unordered_map>

namespace Zint::ZintModel {

using namespace Host;

std::vector<Point3> PlacedVertices(const std::vector<Point3>& points, INode* node, Interface* ip)
{
    const Matrix3 initial = GetInitialTransformMatrix(node, ip);
    std::vector<Point3> out = ObjectVertices(node, points);
    for (Point3& p : out)
        p = p * initial;
    return out;
}

bool PlacedPolyMesh(INode* node, Interface* ip, const char* what, MNMesh& out)
{
    const TimeValue t = ip ? ip->GetTime() : 0;
    ConvertedObject<PolyObject> poly(node->EvalWorldState(t).obj, t, polyObjectClassID);
    if (!poly) {
        ExportWarning("WARNING: Can't convert %s to polyshape <%s>", what, node->GetName());
        return false;
    }
    // Mirroring only warns here and the export goes on, whereas ShadowVolume::Init refuses such a
    // node. For "object" the word is left out, so the text does not read "Mirrored object object".
    if (node->GetObjectTM(0).Parity())
        ExportWarning("WARNING: Mirrored %s%sobject found <%s>. Export can be wrong", std::strcmp(what, "object") ? what : "",
                      std::strcmp(what, "object") ? " " : "", node->GetName());
    // The placed positions go into the caller's mesh, not back into the node's object.
    out = poly->mm;
    out.FillInMesh();
    std::vector<Point3> points(out.v.size());
    for (size_t i = 0; i < out.v.size(); ++i)
        points[i] = out.v[i].p;
    const std::vector<Point3> placed = PlacedVertices(points, node, ip);
    for (size_t i = 0; i < out.v.size(); ++i)
        out.v[i].p = placed[i];
    return true;
}

bool Occluder::Init(INode* node, Interface* ip, const char* what)
{
    MNMesh mm;
    if (!PlacedPolyMesh(node, ip, what, mm))
        return false;
    // Vertex, edge and face numbers are written as 16 bits (0xFFFF: no face).
    if (mm.v.size() > 0xFFFF || mm.e.size() > 0xFFFF || mm.f.size() >= 0xFFFF) {
        ExportWarning("WARNING: %s <%s> has more than 65535 vertices, edges or faces. Skipped",
                      std::strcmp(what, "occluder") ? "Poly shape" : "Occluder", node->GetName());
        return false;
    }
    edges = mm.e;
    for (const MNFace& f : mm.f) {
        // Corners of all faces lie in one flat array, and each face keeps its degree and first
        // corner. A quad followed by a triangle gives (4, 0) and (3, 4), with 7 corners in all.
        // The arrays are appended to, so Init expects an empty Occluder.
        faces.push_back({uint32_t(f.deg()), uint32_t(cornerVertices.size())});
        for (int c = 0; c < f.deg(); ++c) {
            cornerVertices.push_back(uint16_t(f.vtx[size_t(c)]));
            cornerEdges.push_back(uint16_t(c < int(f.edg.size()) ? f.edg[size_t(c)] : 0));
        }
    }
    vertices.resize(mm.v.size());
    for (size_t i = 0; i < mm.v.size(); ++i)
        vertices[i] = mm.v[i].p;
    // Taken from the placed vertices and stored pointing opposite to the mesh's own face normal.
    for (int f = 0; f < mm.FNum(); ++f)
        normals.push_back(-mm.GetFaceNormal(f));
    return true;
}

bool Occluder::Write(OutFile& f) const
{
    f.U32(uint32_t(vertices.size()));
    f.U32(uint32_t(faces.size()));
    f.U32(uint32_t(edges.size()));
    // One count serves both corner arrays, as Init pushes a vertex and an edge for each corner.
    f.U32(uint32_t(cornerVertices.size()));
    for (const Point3& p : vertices)
        WritePoint(f, p);
    for (const MNEdge& e : edges) {
        f.U16(uint16_t(e.v1));
        f.U16(uint16_t(e.v2));
        f.U16(uint16_t(e.f1));
        // A negative f2 marks an edge with one face: f1 = 3 and f2 = -1 are written as 3 and
        // 65535.
        f.U16(e.f2 < 0 ? 0xFFFF : uint16_t(e.f2));
    }
    for (uint16_t v : cornerVertices)
        f.U16(v);
    for (uint16_t e : cornerEdges)
        f.U16(e);
    for (size_t i = 0; i < faces.size(); ++i) {
        f.U16(uint16_t(faces[i].degree));
        f.U32(faces[i].firstCorner);
        WritePoint(f, i < normals.size() ? normals[i] : Point3());
    }
    return true;
}

bool ShadowVolume::Init(INode* node, ZmfMesh* reference, Interface* ip, const ExportOptions& options, ExportContext&)
{
    Object* object = node->EvalWorldState(0).obj;
    if (!object || !object->CanConvertToType(triObjectClassID)) {
        ExportWarning("WARNING: Can't convert %s object to TRIMESH", node->GetName());
        return false;
    }
    if (node->GetObjectTM(0).Parity()) {
        ExportWarning("WARNING: Mirrored object %s not supported", node->GetName());
        return false;
    }
    const TimeValue t = ip ? ip->GetTime() : 0;
    ConvertedObject<TriObject> tri(object, t, triObjectClassID);
    if (!tri) {
        ExportWarning("WARNING: Can't convert %s object to TRIMESH", node->GetName());
        return false;
    }
    // Sampled before the vertices are read because BakeTransform later needs these three values.
    SampleInitialTransform(node, ip, position, rotation, scale);
    const Mesh& mesh = tri->mesh;
    if (mesh.getNumVerts() < 1) {
        ExportWarning("WARNING: Shadow volumes with zero vertex count are not supported. (%s)", node->GetName());
        return false;
    }
    if (mesh.getNumVerts() > 65535) {
        ExportWarning("WARNING: Too many vertices <%d> for shadow volume <%s>", mesh.getNumVerts(), node->GetName());
        return false;
    }
    vertices = ObjectVertices(node, mesh.verts);
    // Skin trouble is not fatal: the volume is kept without weights after a warning. Weights are
    // matched to the skin of the reference mesh, with 2 bones per vertex when that mesh has no
    // options entry.
    if (Modifier* mod = FindModifier(node, SKIN_CLASSID)) {
        auto* iskin = static_cast<ISkin*>(mod->GetInterface(I_SKIN));
        if (reference && reference->skin) {
            const NodeExportOptions* entry = options.FindEntry(reference->maxNode);
            auto w = std::make_unique<SkinWeights>();
            if (reference->skin->CollectWeightsFor(int(vertices.size()), node, iskin, entry ? entry->bonesPerVertex : 2, *w))
                weights = std::move(w);
            else
                ExportWarning("WARNING: Failed to collect weights for shadow volume <%s>", node->GetName());
        } else {
            ExportWarning("WARNING: Skin defined for shadow volume <%s>, but for reference mesh is not <%s>. Skiped",
                          node->GetName(), reference ? reference->name.c_str() : "");
        }
    }
    if (mesh.getNumFaces() < 1) {
        ExportWarning("WARNING: Shadow volumes with zero faces count not supported <%s>", node->GetName());
        return false;
    }
    // With at most 65535 faces the last index is 65534, which leaves 0xFFFF free to mean "no
    // second face" in BuildEdges.
    if (mesh.getNumFaces() > 65535) {
        ExportWarning("WARNING: Too many faces <%d> for shadow volume <%s>", mesh.getNumFaces(), node->GetName());
        return false;
    }
    // Flattens the triangles to three indices each; an index outside the vertex array becomes 0,
    // so later lookups stay in range.
    for (const Face& f : mesh.faces)
        for (uint32_t v : f.v)
            faces.push_back(uint16_t(v < vertices.size() ? v : 0));
    if (!BuildEdges()) {
        ExportWarning("WARNING: Shadow volume must be two-manifold <%s>. Skipped.", node->GetName());
        return false;
    }
    // Baking moves the vertices, so it must come before the normals are computed.
    if (reference && reference->isStatic)
        BakeTransform();
    ComputeFaceNormals();
    return true;
}

// Accepts only a closed surface where every edge has exactly two faces. A tetrahedron passes: its
// 12 triangle sides pair up into 6 edges. A lone triangle fails, as its 3 edges never get a second
// face.
bool ShadowVolume::BuildEdges()
{
    edges.clear();
    // Edges by their two vertices, the smaller first.
    std::unordered_map<uint32_t, size_t> byVertices;
    const size_t count = faces.size() / 3;
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            const uint16_t a = faces[3 * i + size_t(k)], b = faces[3 * i + size_t(k + 1) % 3];
            // The key ignores direction: sides 5-2 and 2-5 both give 2 << 16 | 5 = 131077.
            const uint32_t key = a < b ? uint32_t(a) << 16 | b : uint32_t(b) << 16 | a;
            // For a new key the stored value is the index the edge is about to get; for a known
            // key emplace changes nothing and `it` leads to the earlier edge.
            auto [it, added] = byVertices.emplace(key, edges.size());
            if (added) {
                Edge e;
                e.face[0] = uint16_t(i);
                // The vertices keep the direction in which the first face runs along the edge, not
                // the sorted order of the key.
                e.vertex[0] = a, e.vertex[1] = b;
                edges.push_back(e);
            } else if (edges[it->second].face[1] == 0xFFFF) {
                edges[it->second].face[1] = uint16_t(i);
            } else {
                return false;  // a third face on one edge
            }
        }
    if (edges.empty())
        return false;
    // This test needs a new Edge to start with face[1] at 0xFFFF, since only a second face
    // overwrites it.
    for (const Edge& e : edges)
        if (e.face[1] == 0xFFFF)
            return false;
    return true;
}

void ShadowVolume::ComputeFaceNormals()
{
    normals.resize(faces.size() / 3);
    for (size_t i = 0; i < normals.size(); ++i) {
        const Point3 &a = vertices[faces[3 * i]], &b = vertices[faces[3 * i + 1]], &c = vertices[faces[3 * i + 2]];
        // The winding sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
        normals[i] = ((b - a) ^ (c - a)).Normalize();
    }
}

void ShadowVolume::BakeTransform() { BakeInitialTransform(vertices, position, rotation, scale); }

}  // namespace Zint::ZintModel

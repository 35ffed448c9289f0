// Normals, tangents, collision meshes and node bounds brought up to date after vertex edits.
#include "World/Terrain/Tools/TerrainNormals.h"

#include "World/Terrain/Terrain.h"
#include "World/Terrain/Tools/TerrainBrush.h"

#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>

namespace Zint {

// Brings normals, tangents, leaf collision meshes and node boxes into line with edited vertices.
// Frames come by two routes: UpdateVertexNormal gathers the faces around one vertex from the leaf
// meshes, while ComputeNormalsAndTangents works through the whole face list and needs no mesh.
// Both add up face vectors, make the tangent frame perpendicular to the normal and store the
// binormal as a sign. RefreshLeafs refits the given leaves and then the boxes above them, and has
// to run before UpdateVertexNormal when that is to search at the new positions.
void ComputeFaceTangents(const TerrainTexCoord uv[3], const Vector3 p[3], Vector3& tangent, Vector3& binormal)
{
    const Vector3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float ds1 = uv[1].u - uv[0].u, dt1 = uv[1].v - uv[0].v;
    const float ds2 = uv[2].u - uv[0].u, dt2 = uv[2].v - uv[0].v;
    const float det = ds1 * dt2 - ds2 * dt1;
    // A nearly zero determinant means the texture triangle has almost no area, and dividing by it
    // would blow the vectors up. The factor 1 leaves them unscaled. With texture corners (0,0),
    // (1,0) and (0,1) the determinant is 1, the tangent is e1 and the binormal e2.
    const float f = std::fabs(det) <= 0.0001f ? 1.0f : 1.0f / det;
    tangent = (e1 * dt2 - e2 * dt1) * f;
    binormal = (e2 * ds1 - e1 * ds2) * f;
}

// The normal is taken as unit length and is never changed. The tangent and binormal are adjusted
// in place, and a vector that has shrunk to almost nothing is rebuilt from the others.
void OrthogonalizeTangentFrame(Vector3& binormal, const Vector3& normal, Vector3& tangent)
{
    Vector3& b = binormal;
    Vector3& t = tangent;
    const Vector3& n = normal;
    t = t - n * n.Dot(t);
    const float nb = n.Dot(b), bt = b.Dot(t);
    b = b - n * nb - t * bt;
    const float lt = t.NormalizeGetLength();
    const float lb = b.NormalizeGetLength();
    if (lt > 0.001f && lb > 0.001f) {
        // A binormal that still points along the tangent would leave the frame without a third
        // axis, so it is replaced by the cross product.
        if (b.Dot(t) > 0.999f)
            b = n.Cross(t);
        return;
    }
    if (lt <= 0.5f) {
        if (lb > 0.5f) {
            t = b.Cross(n);
            return;
        }
        // Neither vector is usable, so the frame is built from the normal and a coordinate axis.
        // The comparison avoids crossing an axis with itself: for the normal (0, 1, 0) the x axis
        // is used, giving t = (0, 0, -1) and b = (-1, 0, 0).
        t = n.y > n.x ? n.Cross(Vector3(1.0f, 0.0f, 0.0f)) : n.Cross(Vector3(0.0f, 1.0f, 0.0f));
        b = n.Cross(t);
        return;
    }
    // Only the binormal was too short here, so the tangent is kept.
    b = n.Cross(t);
}

namespace {

TerrainTangent StoredTangent(const Vector3& normal, const Vector3& tangent, const Vector3& binormal)
{
    // The sign says on which side the binormal lies, so it can be rebuilt as normal cross tangent
    // times w. Mirrored texture coordinates give -1, and a dot product of exactly 0 counts as +1.
    const float w = normal.Cross(tangent).Dot(binormal) < 0.0f ? -1.0f : 1.0f;
    return {tangent.x, tangent.y, tangent.z, w};
}

void FaceUVs(const Terrain& t, const TerrainFace& f, TerrainTexCoord uv[3])
{
    const auto& ch = t.m_TexChannels[0];
    const uint32_t idx[3] = {f.index0, f.index1, f.index2};
    // A vertex without a coordinate in channel 0 gets a default one instead of reading past the
    // end.
    for (int k = 0; k < 3; ++k)
        uv[k] = idx[k] < ch.size() ? ch[idx[k]] : TerrainTexCoord{};
}

bool CloseTo(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f && std::fabs(a.z - b.z) < 0.001f;
}

int Depth(const TerrainQuadNode* node)
{
    int d = 0;
    for (; node->Parent; node = node->Parent)
        ++d;
    return d;
}

} // namespace

void Terrain::UpdateVertexNormal(uint32_t vertex, const Vector3* centre)
{
    const size_t nv = m_Vertices.size();
    if (!ZINT_CHECK_TEXT(vertex < nv && vertex < m_Normals.size(), "vertexIndex < m_Vertices.size()"))
        return;
    const Vector3 c = centre ? *centre : m_Vertices[vertex];
    // The search is made around c, but corners are compared with the current position. The two
    // differ during a height stroke, when the meshes still hold the old place.
    const Vector3& at = m_Vertices[vertex];
    const bool tangents = m_Tangents.size() == nv;
    CollisionMesh* leafs[8];
    const int n = GetLeafsInBox(Box3(c - Vector3(1.0f, 1.0f, 1.0f), c + Vector3(1.0f, 1.0f, 1.0f)), 8, leafs);
    Vector3 normal, tangentSum, binormalSum;
    uint32_t found[32];
    for (int i = 0; i < n; ++i) {
        const CollisionMesh& mesh = *leafs[i];
        // The mesh leads back to its quad node, whose render leaf maps the mesh's local face
        // numbers to terrain faces.
        const auto* node = static_cast<const TerrainQuadNode*>(mesh.OwnerWord1);
        if (!node || !node->RenderLeaf || !mesh.FaceNormals)
            continue;
        const TerrainRenderLeaf& leaf = *node->RenderLeaf;
        const int count = CollideSphereMesh(c, 0.1f, mesh, found, 32);
        for (int j = 0; j < count; ++j) {
            const uint32_t local = found[j];
            if (local >= leaf.Faces.size() || local >= mesh.NumFaces || leaf.Faces[local] >= m_Faces.size())
                continue;
            const TerrainFace& f = m_Faces[leaf.Faces[local]];
            bool counts = false;
            for (uint32_t v : {f.index0, f.index1, f.index2})
                if (v < nv && CloseTo(m_Vertices[v], at)) {
                    counts = true;
                    break;
                }
            if (!counts)
                continue;
            normal += mesh.FaceNormals[local];
            if (tangents) {
                Vector3 p[3];
                TerrainTexCoord uv[3];
                // The face normal has been added by this point, so a face whose positions cannot
                // be read is left out of the tangent sums only.
                if (!GetFaceVertices(int(leaf.Faces[local]), p))
                    continue;
                FaceUVs(*this, f, uv);
                Vector3 ft, fb;
                ComputeFaceTangents(uv, p, ft, fb);
                tangentSum += ft;
                binormalSum += fb;
            }
        }
    }
    normal.Normalize();
    m_Normals[vertex] = normal;
    if (tangents) {
        OrthogonalizeTangentFrame(binormalSum, normal, tangentSum);
        m_Tangents[vertex] = StoredTangent(normal, tangentSum, binormalSum);
    }
}

void Terrain::ComputeNormalsAndTangents()
{
    const size_t nv = m_Vertices.size(), nf = m_Faces.size();
    if (nv == 0 || nf == 0)
        return;
    const bool tangents = m_Tangents.size() == nv;
    // Per face: normal, tangent, binormal.
    std::vector<Vector3> faceFrames(nf * 3);
    for (size_t i = 0; i < nf; ++i) {
        Vector3 p[3];
        // A skipped face keeps its initial vectors, so the face numbering of the array stays
        // intact.
        if (!GetFaceVertices(int(i), p))
            continue;
        Vector3 n = TerrainFaceNormal(p[0], p[1], p[2]);
        n.Normalize();
        faceFrames[i * 3] = n;
        if (!m_Tangents.empty()) {
            TerrainTexCoord uv[3];
            FaceUVs(*this, m_Faces[i], uv);
            ComputeFaceTangents(uv, p, faceFrames[i * 3 + 1], faceFrames[i * 3 + 2]);
        }
    }
    m_Normals.assign(nv, Vector3());
    std::vector<Vector3> sums(tangents ? nv * 2 : 0);
    for (size_t i = 0; i < nf; ++i) {
        const TerrainFace& f = m_Faces[i];
        for (uint32_t v : {f.index0, f.index1, f.index2}) {
            if (v >= nv)
                continue;
            // Each face adds a normalized vector, so large and small faces count the same. The sum
            // goes by vertex index, so vertices at the same spot are not joined here as they are
            // in UpdateVertexNormal.
            m_Normals[v] += faceFrames[i * 3];
            if (tangents) {
                sums[size_t(v) * 2] += faceFrames[i * 3 + 1];
                sums[size_t(v) * 2 + 1] += faceFrames[i * 3 + 2];
            }
        }
    }
    for (size_t v = 0; v < nv; ++v) {
        m_Normals[v].Normalize();
        if (tangents) {
            Vector3& t = sums[v * 2];
            Vector3& b = sums[v * 2 + 1];
            // The normal must already be normalized, since the projection onto it assumes unit
            // length.
            OrthogonalizeTangentFrame(b, m_Normals[v], t);
            m_Tangents[v] = StoredTangent(m_Normals[v], t, b);
        }
    }
}

void Terrain::RefreshLeafs(TerrainQuadNode* const* nodes, int count, bool recomputeFaceNormals)
{
    // This happens even if the list is empty or its nodes are skipped.
    m_ColumnGrid.valid = false;
    const size_t nv = m_Vertices.size();
    std::vector<TerrainQuadNode*> inner;
    for (int i = 0; i < count; ++i) {
        TerrainQuadNode* node = nodes[i];
        if (!node || !ZINT_CHECK_TEXT(node->RenderLeaf != nullptr, "nod->RenderLeaf!=NULL"))
            continue;
        TerrainRenderLeaf* leaf = node->RenderLeaf.get();
        if (leaf->Collision) {
            // CollisionVerts runs parallel to the leaf's vertex list. A different length or an
            // index past the terrain's vertices rules out a refit and leads to the rebuild below.
            bool fits = leaf->CollisionVerts.size() == leaf->Vertices.size();
            for (size_t k = 0; fits && k < leaf->Vertices.size(); ++k) {
                fits = leaf->Vertices[k] < nv;
                if (fits)
                    leaf->CollisionVerts[k] = m_Vertices[leaf->Vertices[k]];
            }
            if (!fits || !leaf->Collision->Refit()) {
                // The leaf meshes keep a tree that cannot be refitted: build it again over the new positions.
                leaf->Collision.reset();
                leaf->CollisionVerts.clear();
                BuildLeafCollisionMesh(leaf);
            } else if (recomputeFaceNormals) {
                leaf->Collision->ComputeFaceNormals(true);
            }
        }
        // The box starts empty, so it can shrink as well as grow when vertices move inwards.
        node->Bounds = BrushEmptyBox();
        for (uint32_t v : leaf->Vertices)
            if (v < nv)
                node->Bounds.AddPoint(m_Vertices[v]);
        // The root is refreshed too: the ray casts start their walk with its bounds.
        for (TerrainQuadNode* up = node->Parent; up; up = up->Parent) {
            // Touched marks nodes already in the list. Of two leaves under one parent, the second
            // stops at that parent.
            if (up->Touched)
                break;   // its ancestors are taken already
            up->Touched = 1;
            inner.push_back(up);
        }
    }
    // Deepest first, so each inner node unites children that are already current.
    std::stable_sort(inner.begin(), inner.end(),
                     [](const TerrainQuadNode* a, const TerrainQuadNode* b) { return Depth(a) > Depth(b); });
    for (TerrainQuadNode* node : inner) {
        node->Bounds = BrushEmptyBox();
        for (auto& child : node->Children) {
            // An empty box has min above max, and adding its corners would stretch the parent's
            // box without reason.
            if (!child || child->Bounds.min.x > child->Bounds.max.x)
                continue;   // an empty child adds nothing
            node->Bounds.AddPoint(child->Bounds.min);
            node->Bounds.AddPoint(child->Bounds.max);
        }
        // The mark must be cleared for the next call, which would otherwise stop its upward walk
        // here and leave this box out of date.
        node->Touched = 0;
    }
}

} // namespace Zint

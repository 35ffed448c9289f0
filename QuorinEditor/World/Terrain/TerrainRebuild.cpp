// Whole-mesh operations: the tangent rebuild (which may split vertices) and the vertex weld. Both
// renumber vertices, and the undo records before them address vertices by index: the rebuild is an
// undo step of its own holding the mesh before and after, so undoing it gives those records back the
// numbering they were made with; the weld, which its command confirms cannot be undone, clears the
// history.
#include "World/Terrain/Terrain.h"
#include "MeshSystem/TangentFrames.h"
#include "World/Terrain/TerrainMeshSnapshot.h"
#include "World/World.h"

#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Zint {

// Copies the per-face and per-vertex arrays by value, with every texture channel slot up to
// kMaxTexChannels, whatever m_NumTexChannels says. The quad tree, grid and work arrays are not
// part of a snapshot, so Restore leaves them to its caller: they index the mesh being replaced and
// have to be freed before and built again after, as TerrainRebuildUndo::Put does.
void TerrainMeshSnapshot::Take(const Terrain& t)
{
    Faces = t.m_Faces;
    Positions = t.m_Vertices;
    Normals = t.m_Normals;
    Colors = t.m_Colors;
    for (int c = 0; c < Terrain::kMaxTexChannels; ++c)
        TexChannels[c] = t.m_TexChannels[c];
    Tangents = t.m_Tangents;
    NumTexChannels = t.m_NumTexChannels;
}

void TerrainMeshSnapshot::Restore(Terrain& t) const
{
    t.m_Faces = Faces;
    t.m_Vertices = Positions;
    t.m_Normals = Normals;
    t.m_Colors = Colors;
    for (int c = 0; c < Terrain::kMaxTexChannels; ++c)
        t.m_TexChannels[c] = TexChannels[c];
    t.m_Tangents = Tangents;
    t.m_NumTexChannels = NumTexChannels;
}

namespace {

// One rebuild: the mesh as it was and as the rebuild left it. Undo gives the face edits back their
// pending rebuild mark.
class TerrainRebuildUndo : public IUndoInterface {
public:
    explicit TerrainRebuildUndo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Rebuild terrain"; }
    void Undo() override { Put(m_Before, m_PendingBefore); }
    void Redo() override { Put(m_After, false); }

    TerrainMeshSnapshot m_Before, m_After;
    bool m_PendingBefore = false;

private:
    void Put(const TerrainMeshSnapshot& mesh, bool needsRebuild)
    {
        // The tree and grid go first, as their leaves hold face and vertex numbers of the outgoing
        // mesh. FinishMeshReplace then builds them for the restored one, with clearHistory false
        // because this record is itself part of the history.
        m_Terrain->FreeBuildData();
        mesh.Restore(*m_Terrain);
        m_Terrain->FinishMeshReplace(true, false);
        g_TerrainNeedsRebuild = needsRebuild;
        RequestWorldRedraw();
    }
    Terrain* m_Terrain;
};

} // namespace

// Expects the mesh arrays in their final state: the vertex format depends on whether there are as
// many tangents as vertices, and the tree is built from faces and positions. The freeing comes
// first because BuildQuadGrid refuses to run while a grid exists, and the work arrays come before
// the tree because it uses m_WrittenVertices as its vertex map.
void Terrain::FinishMeshReplace(bool selectFormat, bool clearHistory)
{
    FreeBuildData();
    AllocateWorkArrays();
    if (selectFormat)
        SelectVertexFormat();
    LogPrint("Building terrain quadtree...");
    BuildQuadTree(true);
    // BuildQuadTree makes no root for a mesh without faces or vertices, and the grid needs the
    // root's bounds.
    if (m_RootNode)
        BuildQuadGrid();
    LogPrint("Initialize terrain collision...");
    ZINT_ASSERT_TEXT(m_Vertices.size() <= m_NumAllocatedVertices, "m_Vertices.size() <= m_NumAllocatedVertices");
    // The tree build leaves 0xFFFFFFFF in the entries it used as a map; the marks have to start
    // from zero again.
    std::fill(m_WrittenVertices.begin(), m_WrittenVertices.end(), 0u);
    if (clearHistory)
        ClearUndoHistory();
}

// Works on copies until BuildTangentFrames has succeeded, so a false return leaves the mesh arrays
// as they were and the unused undo record is dropped with its unique_ptr.
bool Terrain::Rebuild(bool computeNormals, bool respectSplits)
{
    // Read before the mark is cleared, since undo has to put back this earlier value.
    const bool wasPending = g_TerrainNeedsRebuild;
    g_TerrainNeedsRebuild = false;
    const size_t nv = m_Vertices.size();
    if (nv == 0 || m_Faces.empty())
        return false;
    auto record = std::make_unique<TerrainRebuildUndo>(this);
    record->m_Before.Take(*this);
    ZINT_ASSERT_TEXT(m_TexChannels[0].size() == nv, "m_TexChannels[0].size() == m_Vertices.size()");
    ZINT_ASSERT_TEXT(m_Normals.size() == nv, "m_Normals.size() == m_Vertices.size()");

    std::vector<TangentVertex> verts(nv);
    for (size_t i = 0; i < nv; ++i) {
        verts[i].position = m_Vertices[i];
        verts[i].normal = i < m_Normals.size() ? m_Normals[i] : Vector3();
        if (i < m_TexChannels[0].size()) {
            verts[i].s = m_TexChannels[0][i].u;
            verts[i].t = m_TexChannels[0][i].v;
        }
    }
    std::vector<uint32_t> indices;
    indices.reserve(m_Faces.size() * 3);
    for (const TerrainFace& f : m_Faces) {
        ZINT_ASSERT_TEXT(f.index0 < nv, "f.index0 < theVerts.size()");
        ZINT_ASSERT_TEXT(f.index1 < nv, "f.index1 < theVerts.size()");
        ZINT_ASSERT_TEXT(f.index2 < nv, "f.index2 < theVerts.size()");
        ZINT_ASSERT_TEXT(f.index0 != f.index1, "f.index0 != f.index1");
        ZINT_ASSERT_TEXT(f.index1 != f.index2, "f.index1 != f.index2");
        ZINT_ASSERT_TEXT(f.index0 != f.index2, "f.index0 != f.index2");
        // The distance checks read positions, so they run only for indices in range. Their limit
        // is a squared length of 0.1, which is an edge of about 0.316 units.
        if (f.index0 < nv && f.index1 < nv && f.index2 < nv) {
            const Vector3 &a = m_Vertices[f.index0], &b = m_Vertices[f.index1], &c = m_Vertices[f.index2];
            ZINT_ASSERT_TEXT((a - b).GetSquaredLength() > 1e-1f,
                             "(m_Vertices[f.index0] - m_Vertices[f.index1]).GetSquaredLength() > 1e-1f");
            ZINT_ASSERT_TEXT((a - c).GetSquaredLength() > 1e-1f,
                             "(m_Vertices[f.index0] - m_Vertices[f.index2]).GetSquaredLength() > 1e-1f");
            ZINT_ASSERT_TEXT((b - c).GetSquaredLength() > 1e-1f,
                             "(m_Vertices[f.index1] - m_Vertices[f.index2]).GetSquaredLength() > 1e-1f");
        }
        // Each face adds exactly three indices in list order, so face f can be read back from 3 *
        // f below.
        indices.insert(indices.end(), {f.index0, f.index1, f.index2});
    }

    std::vector<uint32_t> mapping;
    TangentFrameOptions options;
    options.computeNormals = computeNormals;
    options.respectSplits = respectSplits;
    if (!BuildTangentFrames(verts, indices, mapping, options)) {
        LogPrint("WARNING: Failed to generate tangents for terrain..");
        return false;
    }
    const size_t out = verts.size();
    if (out != nv)
        LogPrint("Number of terrain verts extended after tangents computation on %d", int(out) - int(nv));

    for (size_t f = 0; f < m_Faces.size(); ++f) {
        m_Faces[f].index0 = indices[3 * f];
        m_Faces[f].index1 = indices[3 * f + 1];
        m_Faces[f].index2 = indices[3 * f + 2];
    }
    m_Vertices.resize(out);
    m_Normals.resize(out);
    m_TexChannels[0].resize(out);
    m_Tangents.resize(out);
    for (size_t i = 0; i < out; ++i) {
        const TangentVertex& v = verts[i];
        m_Vertices[i] = v.position;
        m_Normals[i] = v.normal;
        m_TexChannels[0][i] = {v.s, v.t};
        // The sign stores the handedness, so the binormal needs no array of its own. With normal
        // (0,1,0) and tangent (1,0,0) the cross product is (0,0,-1): a binormal of (0,0,1) gives
        // -1, one of (0,0,-1) gives 1. A zero dot product counts as 1.
        const float w = v.binormal.Dot(v.normal.Cross(v.tangent)) < 0.0f ? -1.0f : 1.0f;
        m_Tangents[i] = {v.tangent.x, v.tangent.y, v.tangent.z, w};
    }
    // Carries over data that the tangent builder did not see. mapping[i] is the old vertex that
    // new vertex i came from: if 100 vertices became 102 and mapping[100] is 7, vertex 100 takes
    // the entry of old vertex 7. The result goes to a separate list because writing in place could
    // overwrite entries still to be read.
    auto remapList = [&](auto& list, auto fallback) {
        std::remove_reference_t<decltype(list)> copy(out);
        for (size_t i = 0; i < out; ++i)
            copy[i] = mapping[i] < list.size() ? list[mapping[i]] : fallback;
        list = std::move(copy);
    };
    remapList(m_Colors, 0xFFFFFFFFu);
    for (int c = 1; c < kMaxTexChannels; ++c)
        if (!m_TexChannels[c].empty())
            remapList(m_TexChannels[c], TerrainTexCoord{});
    if (m_NumTexChannels < 1)
        m_NumTexChannels = 1;   // channel 0 now holds one pair per vertex

    FinishMeshReplace(true, false);
    // Taken after the last change to the arrays and the channel count, so that redo restores the
    // finished result.
    record->m_After.Take(*this);
    // Undone, the mesh waits for its rebuild as it did (or did not) before.
    record->m_PendingBefore = wasPending;
    PushUndo(record.release());
    return true;
}

// Merges in two stages: remap first records, in the old numbering, which vertex replaces which,
// then compacted arrays are built beside the mesh. Members are replaced only once every face index
// has resolved, so each false return leaves the mesh as it was.
bool Terrain::WeldVertices(float radius)
{
    const size_t nv = m_Vertices.size();
    if (nv == 0 || m_Faces.empty())
        return false;
    LogPrint("Welding %d vertices..", int(nv));
    std::vector<int32_t> remap(nv, -1);
    const float r2 = radius * radius;
    const int channels = std::clamp(m_NumTexChannels, 0, kMaxTexChannels);
    auto colorOf = [&](size_t i) { return i < m_Colors.size() ? m_Colors[i] : 0u; };
    // A channel that lacks an entry for either vertex does not keep the two apart.
    auto sameCoords = [&](size_t a, size_t b) {
        for (int c = 0; c < channels; ++c) {
            const auto& ch = m_TexChannels[c];
            if (a >= ch.size() || b >= ch.size())
                continue;
            if (std::fabs(ch[a].u - ch[b].u) > 0.00001f || std::fabs(ch[a].v - ch[b].v) > 0.00001f)
                return false;
        }
        return true;
    };

    bool merged = false;
    CollisionMesh* leafs[16];
    uint32_t touched[256];
    for (size_t i = 0; i < nv; ++i) {
        if (remap[i] != -1)
            continue;
        const Vector3 p = m_Vertices[i];
        const Vector3 one(1.0f, 1.0f, 1.0f);
        const int n = GetLeafsInBox(Box3(p - one, p + one), 16, leafs);
        for (int l = 0; l < n; ++l) {
            // GetLeafsInBox has just stored the leaf's tree node in OwnerWord1. The collision mesh
            // numbers its triangles in the order of RenderLeaf->Faces, which turns a touched
            // triangle back into a terrain face.
            const auto* node = static_cast<const TerrainQuadNode*>(leafs[l]->OwnerWord1);
            const int count = CollideSphereMesh(p, radius, *leafs[l], touched, 256);
            for (int k = 0; k < count; ++k) {
                const TerrainFace& f = m_Faces[node->RenderLeaf->Faces[touched[k]]];
                for (uint32_t rv : {f.index0, f.index1, f.index2}) {
                    if (rv == i || rv >= nv || remap[rv] != -1)
                        continue;
                    // The comparison is strict: with a radius of 0.5, vertices 0.4 apart may merge
                    // (0.16 < 0.25), but those exactly 0.5 apart do not, and a radius of 0 merges
                    // nothing. Written negated, it also skips a NaN distance.
                    if (!((m_Vertices[rv] - p).GetSquaredLength() < r2))
                        continue;
                    // Colours are compared as whole 32-bit numbers: 0x10203040 and 0x10203043
                    // differ by 3 and may merge, while 0x10203140 is 256 away and stays apart. The
                    // 64-bit casts keep the unsigned subtraction from wrapping.
                    if (std::llabs(int64_t(colorOf(rv)) - int64_t(colorOf(i))) > 3)
                        continue;
                    if (!sameCoords(rv, i))
                        continue;
                    remap[rv] = int32_t(i);
                    merged = true;
                }
            }
        }
    }
    if (!merged) {
        LogPrint("No vertices to weld..");
        return false;
    }
    for (int32_t entry : remap)
        if (entry >= int32_t(nv))
            LogPrint("WRONG_VERTEX_REFERNECE: %d", entry);

    // Numbers the surviving vertices without gaps. With four vertices and remap {-1, 0, -1, -1},
    // the new indices are 0, none, 1, 2, so a face using old vertices 1, 2, 3 ends up with 0, 1,
    // 2.
    std::vector<uint32_t> newIndex(nv, UINT32_MAX);
    std::vector<Vector3> positions;
    std::vector<uint32_t> colors;
    std::vector<TerrainTexCoord> uv[kMaxTexChannels];
    for (size_t i = 0; i < nv; ++i) {
        if (remap[i] != -1)
            continue;
        newIndex[i] = uint32_t(positions.size());
        positions.push_back(m_Vertices[i]);
        colors.push_back(colorOf(i));
        for (int c = 0; c < channels; ++c)
            uv[c].push_back(i < m_TexChannels[c].size() ? m_TexChannels[c][i] : TerrainTexCoord{});
    }
    std::vector<TerrainFace> faces = m_Faces;
    // Follows remap to a surviving vertex, since a replacement may itself have been merged later:
    // with 5 going to 2 and 2 to 9, vertex 5 ends at 9. The start is passed by value, so the same
    // face index can serve as input and output.
    auto resolve = [&](uint32_t v, uint32_t& out) {
        for (int links = 0; links < 65535; ++links) {
            if (v >= nv)
                return false;
            if (remap[v] == -1) {
                out = newIndex[v];
                return out != UINT32_MAX;
            }
            v = uint32_t(remap[v]);
        }
        return false;
    };
    for (TerrainFace& f : faces)
        if (!resolve(f.index0, f.index0) || !resolve(f.index1, f.index1) || !resolve(f.index2, f.index2)) {
            LogPrint("WARNING: Failed to weld vertices, loop detected..");
            return false;
        }

    // Sums unnormalized cross products, whose length is twice the face's area, so larger faces
    // weigh more. Corners (0,0,0), (1,0,0), (0,0,1) give (0,1,0). A face with two corners merged
    // stays in the list but adds a zero vector.
    std::vector<Vector3> normals(positions.size());
    for (const TerrainFace& f : faces) {
        const Vector3 n = (positions[f.index2] - positions[f.index0]).Cross(positions[f.index1] - positions[f.index0]);
        normals[f.index0] += n;
        normals[f.index1] += n;
        normals[f.index2] += n;
    }
    for (Vector3& n : normals)
        n.Normalize();

    FreeBuildData();
    // Read now because positions is moved from below.
    const size_t kept = positions.size();
    m_Faces = std::move(faces);
    m_Vertices = std::move(positions);
    m_Colors = std::move(colors);
    m_Normals = std::move(normals);
    for (int c = 0; c < channels; ++c)
        m_TexChannels[c] = std::move(uv[c]);
    // The tangents belonged to the old vertices; the next rebuild makes new ones.
    m_Tangents.clear();
    // With the tangents gone, SelectVertexFormat picks a format without them.
    FinishMeshReplace(true, true);
    LogPrint("Welded..Removed %d. Count %d", int(nv - kept), int(kept));
    return true;
}

} // namespace Zint

// The face edit records and the simple face tools: turn edges, delete faces, flip faces.
#include "World/Terrain/Tools/FaceEditUndo.h"
#include "World/Terrain/Tools/TerrainBrush.h"

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"
#include "World/World.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace Zint {

namespace {

constexpr int kMaxTouchLeafs = 32;
constexpr int kMaxTouchFaces = 256;

int ChannelsInUse(const Terrain& t) { return std::clamp(t.m_NumTexChannels, 0, Terrain::kMaxTexChannels); }

// The work arrays follow the mesh: faces and vertices may have changed in number.
void FitWorkArrays(Terrain& t)
{
    if (t.m_ActionFaces.size() != t.m_Faces.size() || t.m_WrittenVertices.size() < t.m_Vertices.size() ||
        t.m_NumAllocatedVertices < t.m_Faces.size())
        t.AllocateWorkArrays();
}

template <class T>
void EraseAt(std::vector<T>& list, uint32_t index)
{
    // Throwing here lets TransformFacesUnfo::Redo roll the whole mesh back instead of erasing past
    // the end.
    if (index >= list.size())
        throw std::out_of_range("index beyond the list");
    list.erase(list.begin() + std::ptrdiff_t(index));
}

} // namespace

// The collider answers with face numbers local to its leaf, and RenderLeaf->Faces turns each into
// a terrain face index. The query's order is kept, because TurnEdgesInSphere pairs neighbours in
// that list. A leaf without touched faces still yields an entry with an empty list.
std::vector<TerrainLeafTouch> TouchFacesByLeaf(Terrain& terrain, const Vector3& centre, float radius)
{
    std::vector<TerrainLeafTouch> out;
    std::vector<CollisionMesh*> leafs;
    CollectBrushLeaves(terrain, centre, radius, kMaxTouchLeafs, leafs);
    uint32_t buffer[kMaxTouchFaces];
    for (CollisionMesh* mesh : leafs) {
        const auto* node = static_cast<const TerrainQuadNode*>(mesh->OwnerWord1);
        if (!node || !node->RenderLeaf)
            continue;
        TerrainLeafTouch touch;
        touch.Leaf = mesh;
        const int touched = QueryBrushFaces(*mesh, centre, radius, buffer, kMaxTouchFaces);
        for (int j = 0; j < touched; ++j)
            if (buffer[j] < node->RenderLeaf->Faces.size())
                touch.Faces.push_back(node->RenderLeaf->Faces[buffer[j]]);
        out.push_back(std::move(touch));
    }
    return out;
}

// ---- snapshots

// ---- flip and turn

void FlipFaceUndo::Apply()
{
    const size_t nf = m_Terrain->m_Faces.size();
    for (uint32_t face : m_Faces) {
        // A record older than a mesh change of another kind may name faces that are gone.
        if (face >= nf)
            continue;
        // Swapping two corners reverses the winding: (4, 7, 9) becomes (7, 4, 9), and a second
        // swap brings it back. A face listed twice would therefore end up unchanged.
        TerrainFace& f = m_Terrain->m_Faces[face];
        std::swap(f.index0, f.index1);
    }
    m_Terrain->RebuildQuadTree();
    RequestWorldRedraw();
}

void TurnEdgesUndo::Apply(bool redo)
{
    const size_t nf = m_Terrain->m_Faces.size(), nv = m_Terrain->m_Vertices.size();
    for (const Entry& e : m_Entries) {
        const uint32_t* idx = redo ? e.New : e.Old;
        // All indices are checked before the first write, so an entry that no longer fits is
        // skipped whole and no face is left half rewritten.
        if (e.Face >= nf || idx[0] >= nv || idx[1] >= nv || idx[2] >= nv)
            continue;
        TerrainFace& f = m_Terrain->m_Faces[e.Face];
        f.index0 = idx[0];
        f.index1 = idx[1];
        f.index2 = idx[2];
    }
    m_Terrain->RebuildQuadTree();
    RequestWorldRedraw();
}

// ---- delete

void DeleteFaceUndo::Redo()
{
    Terrain& t = *m_Terrain;
    const size_t nv = t.m_Vertices.size();
    // Holds two things in turn: first -1 for unused and 0 for used, then, for each used vertex,
    // how many removed vertices lie below it. With 5 vertices of which 1 and 3 are orphans it ends
    // as 0, -1, 1, -1, 2, so a face (0, 2, 4) becomes (0, 1, 2).
    std::vector<int32_t> usage(nv, -1);
    // Must come before the first change, since Undo has nothing but this snapshot to go back to.
    m_Before.Take(t);

    // Erasing from the highest index down keeps the lower ones valid, which needs an ascending
    // list. A duplicate would erase the face that had just moved into the same index.
    std::sort(m_Faces.begin(), m_Faces.end());
    m_Faces.erase(std::unique(m_Faces.begin(), m_Faces.end()), m_Faces.end());
    for (size_t i = m_Faces.size(); i-- > 0;)
        if (m_Faces[i] < t.m_Faces.size())
            t.m_Faces.erase(t.m_Faces.begin() + std::ptrdiff_t(m_Faces[i]));

    // Usage is counted over all remaining faces, so vertices that were already unused before this
    // deletion are removed too.
    for (const TerrainFace& f : t.m_Faces)
        for (uint32_t v : {f.index0, f.index1, f.index2})
            if (v < nv)
                usage[v] = 0;
    std::vector<uint32_t> orphans;
    int32_t shift = 0;
    for (size_t v = 0; v < nv; ++v) {
        if (usage[v] < 0) {
            orphans.push_back(uint32_t(v));
            ++shift;
        } else {
            usage[v] = shift;
        }
    }
    // Orphans still hold -1, but no remaining face names one, so the value subtracted is never
    // negative.
    for (TerrainFace& f : t.m_Faces)
        for (uint32_t* v : {&f.index0, &f.index1, &f.index2})
            if (*v < nv)
                *v -= uint32_t(usage[*v]);

    const int channels = ChannelsInUse(t);
    // The per-vertex lists are parallel, so the same index leaves each of them, highest first. The
    // size test passes over a list too short to hold that index.
    for (size_t i = orphans.size(); i-- > 0;) {
        const uint32_t v = orphans[i];
        auto erase = [v](auto& list) {
            if (v < list.size())
                list.erase(list.begin() + std::ptrdiff_t(v));
        };
        erase(t.m_Vertices);
        erase(t.m_Normals);
        erase(t.m_Colors);
        for (int c = 0; c < channels; ++c)
            erase(t.m_TexChannels[c]);
        erase(t.m_Tangents);
    }
    g_TerrainNeedsRebuild = true;
    FitWorkArrays(t);
    t.RebuildQuadTree();
    RequestWorldRedraw();
}

void DeleteFaceUndo::Undo()
{
    m_Before.Restore(*m_Terrain);
    g_TerrainNeedsRebuild = true;
    FitWorkArrays(*m_Terrain);
    m_Terrain->RebuildQuadTree();
    RequestWorldRedraw();
}

// ---- transform

void TransformFacesUnfo::Apply()
{
    Terrain& t = *m_Terrain;
    const int channels = ChannelsInUse(t);
    // Rewrites come first because they use face numbers from before the removals. Apply never
    // re-indexes faces, so the vertex indices in rewrites and added faces must already count in
    // the final list: with 10 vertices, 2 removed and 3 added, the new ones are 8, 9 and 10.
    for (const Rewrite& r : m_Rewrites) {
        TerrainFace& f = t.m_Faces.at(r.Face);
        f = {r.Index[0], r.Index[1], r.Index[2], r.Material};
    }
    for (size_t i = m_RemoveFaces.size(); i-- > 0;)
        EraseAt(t.m_Faces, m_RemoveFaces[i]);
    const bool tangents = !m_Before.Tangents.empty();
    for (size_t i = m_RemoveVertices.size(); i-- > 0;) {
        const uint32_t v = m_RemoveVertices[i];
        EraseAt(t.m_Vertices, v);
        EraseAt(t.m_Normals, v);
        EraseAt(t.m_Colors, v);
        for (int c = 0; c < channels; ++c)
            EraseAt(t.m_TexChannels[c], v);
        if (tangents && v < t.m_Tangents.size())
            EraseAt(t.m_Tangents, v);
    }
    t.m_Vertices.insert(t.m_Vertices.end(), m_AddPositions.begin(), m_AddPositions.end());
    t.m_Normals.insert(t.m_Normals.end(), m_AddNormals.begin(), m_AddNormals.end());
    t.m_Colors.insert(t.m_Colors.end(), m_AddColors.begin(), m_AddColors.end());
    for (int c = 0; c < channels; ++c)
        t.m_TexChannels[c].insert(t.m_TexChannels[c].end(), m_AddTexChannels[c].begin(), m_AddTexChannels[c].end());
    t.m_Tangents.insert(t.m_Tangents.end(), m_AddTangents.begin(), m_AddTangents.end());
    t.m_Faces.insert(t.m_Faces.end(), m_AddFaces.begin(), m_AddFaces.end());
    // Every face must name an existing vertex before the tree is built from them.
    const size_t nv = t.m_Vertices.size();
    for (const TerrainFace& f : t.m_Faces)
        if (f.index0 >= nv || f.index1 >= nv || f.index2 >= nv)
            throw std::out_of_range("a face names a vertex beyond the vertex list");
}

void TransformFacesUnfo::Rebuild()
{
    g_TerrainNeedsRebuild = true;
    m_Terrain->FreeBuildData();
    m_Terrain->AllocateWorkArrays();
    m_Terrain->SelectVertexFormat();
    m_Terrain->RebuildQuadTree();
    RequestWorldRedraw();
}

void TransformFacesUnfo::Redo()
{
    // Apply edits the mesh in place and can throw halfway, so the snapshot serves the rollback
    // below as well as Undo.
    m_Before.Take(*m_Terrain);
    try {
        Apply();
    } catch (const std::exception& e) {
        // The terrain goes back to what it was, so the tree and the undo history stay consistent.
        m_Before.Restore(*m_Terrain);
        MessageBoxA(nullptr, e.what(), "Error", MB_OK | MB_ICONERROR);
        return;
    }
    Rebuild();
}

void TransformFacesUnfo::Undo()
{
    m_Before.Restore(*m_Terrain);
    Rebuild();
}

// ---- the tools

void Terrain::TurnEdgesInSphere(const Vector3* centre, float radius)
{
    if (!centre)
        return;
    auto record = std::make_unique<TurnEdgesUndo>(this);
    for (const TerrainLeafTouch& touch : TouchFacesByLeaf(*this, *centre, radius)) {
        // Only faces next to each other in the query's order are tried as a pair.
        for (size_t k = 0; k + 1 < touch.Faces.size(); ++k) {
            const uint32_t fa = touch.Faces[k], fb = touch.Faces[k + 1];
            if (fa >= m_Faces.size() || fb >= m_Faces.size())
                continue;
            const TerrainFace& A = m_Faces[fa];
            const TerrainFace& B = m_Faces[fb];
            const uint32_t a[3] = {A.index0, A.index1, A.index2};
            const uint32_t b[3] = {B.index0, B.index1, B.index2};
            auto inB = [&](uint32_t v) { return v == b[0] || v == b[1] || v == b[2]; };
            auto inA = [&](uint32_t v) { return v == a[0] || v == a[1] || v == a[2]; };
            int shared = 0, loneA = -1, loneB = -1;
            for (int i = 0; i < 3; ++i) {
                if (inB(a[i]))
                    ++shared;
                else if (loneA < 0)
                    loneA = i;
                if (!inA(b[i]) && loneB < 0)
                    loneB = i;
            }
            // Two triangles form a quad with a turnable diagonal only when they share exactly two
            // corners and each has one of its own.
            if (shared != 2 || loneA < 0 || loneB < 0)
                continue;
            const int follower = (loneA + 1) % 3, other = (loneA + 2) % 3;
            // The new diagonal joins the two lone corners, and both faces follow A's winding. For
            // A (0, 1, 2) and B (2, 1, 3) the shared edge is 1-2, the lone corners are 0 and 3,
            // and the results are (0, 1, 3) and (3, 2, 0).
            TurnEdgesUndo::Entry ea{fa, {a[loneA], a[follower], b[loneB]}, {a[0], a[1], a[2]}};
            TurnEdgesUndo::Entry eb{fb, {b[loneB], a[other], a[loneA]}, {b[0], b[1], b[2]}};
            record->m_Entries.push_back(ea);
            record->m_Entries.push_back(eb);
        }
    }
    DoAndPushUndo(record.release());
}

void Terrain::DeleteFacesInSphere(const Vector3* centre, float radius)
{
    if (!centre)
        return;
    auto record = std::make_unique<DeleteFaceUndo>(this);
    GatherFacesInSphere(centre, radius, record->m_Faces);
    std::sort(record->m_Faces.begin(), record->m_Faces.end());
    DoAndPushUndo(record.release());
}

void Terrain::FlipFacesInSphere(const Vector3* centre, float radius)
{
    if (!centre)
        return;
    auto record = std::make_unique<FlipFaceUndo>(this);
    // No sorting is needed, as a flip leaves every face at its index.
    GatherFacesInSphere(centre, radius, record->m_Faces);
    DoAndPushUndo(record.release());
}

} // namespace Zint

// The two topology tools: Tesselate splits the faces under the brush in four (and their neighbours in
// two), Collapse replaces them by a fan around one new vertex. Both hand a TransformFacesUnfo to the
// undo history, whose Redo applies it.
#include "World/Terrain/Tools/FaceEditUndo.h"
#include "World/Terrain/Tools/TerrainBrush.h"

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>

namespace Zint {

namespace {

// This budget is shared by all leaves searched for one split face, so neighbours beyond the first
// 256 candidates are not looked at.
constexpr int kMaxNeighbourCandidates = 256;

int ChannelsInUse(const Terrain& t) { return std::clamp(t.m_NumTexChannels, 0, Terrain::kMaxTexChannels); }

// Tangents are optional: a list that is not one entry per vertex is left out of the edit, and an
// empty terrain counts as having none.
bool HasTangents(const Terrain& t) { return !t.m_Vertices.empty() && t.m_Tangents.size() == t.m_Vertices.size(); }

bool Contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The result is not normalised; its length is twice the face's area, so a sum of these is weighted
// by area. The indices must have passed FaceInRange.
Vector3 FaceNormal(const Terrain& t, const TerrainFace& f)
{
    const Vector3& p0 = t.m_Vertices[f.index0];
    return (t.m_Vertices[f.index1] - p0).Cross(t.m_Vertices[f.index2] - p0);
}

bool FaceInRange(const Terrain& t, const TerrainFace& f)
{
    const size_t n = t.m_Vertices.size();
    return f.index0 < n && f.index1 < n && f.index2 < n;
}

// The per-vertex lists must all have one entry per vertex for the tools to read them.
bool VertexListsComplete(const Terrain& t)
{
    const size_t n = t.m_Vertices.size();
    if (t.m_Normals.size() != n || t.m_Colors.size() != n)
        return false;
    for (int c = 0; c < ChannelsInUse(t); ++c)
        if (t.m_TexChannels[c].size() != n)
            return false;
    return true;
}

// One edge that Face shares with a split face. Handled marks an entry that needs no halving,
// because the face is split in four or another entry stands for the same edge.
struct NeighbourEdge {
    uint32_t Face = 0;
    uint32_t Shared1 = 0, Shared2 = 0;
    bool Handled = false;
};

} // namespace

// Collects the split in the work lists and leaves the terrain as it is. Because the midpoints stay
// in the work across calls, two neighbouring split faces get the same vertex on their common edge
// and no crack opens between them. The face's indices must be in range and the per-vertex lists
// complete.
void Terrain::SplitFaceInFour(uint32_t face, TerrainTesselateWork& work)
{
    const TerrainFace f = m_Faces.at(face);
    const uint32_t p[3] = {f.index0, f.index1, f.index2};
    const int channels = ChannelsInUse(*this);
    const bool tangents = HasTangents(*this);
    uint32_t mid[3];
    for (int e = 0; e < 3; ++e) {
        const uint32_t a = p[e], b = p[(e + 1) % 3];
        const Vector3 m = (m_Vertices[a] + m_Vertices[b]) / 2.0f;
        int found = -1;
        // A midpoint within 0.1 units of one already collected reuses it; the limit is squared,
        // hence 0.01.
        for (size_t i = 0; i < work.Positions.size(); ++i)
            if ((work.Positions[i] - m).GetSquaredLength() < 0.01f)
                found = int(i);
        if (found >= 0) {
            // Collected positions are numbered behind the present vertices, so entry 3 on a
            // terrain of 100 vertices is vertex 103.
            mid[e] = uint32_t(m_Vertices.size() + size_t(found));
            continue;
        }
        work.Positions.push_back(m);
        Vector3 n = (m_Normals[a] + m_Normals[b]) / 2.0f;
        n.Normalize();
        work.Normals.push_back(n);
        work.Colors.push_back(AverageColors(m_Colors[a], m_Colors[b]));
        for (int c = 0; c < channels; ++c) {
            const TerrainTexCoord& ta = m_TexChannels[c][a];
            const TerrainTexCoord& tb = m_TexChannels[c][b];
            work.TexChannels[c].push_back({(ta.u + tb.u) / 2.0f, (ta.v + tb.v) / 2.0f});
        }
        if (tangents) {
            const TerrainTangent& ta = m_Tangents[a];
            const TerrainTangent& tb = m_Tangents[b];
            work.Tangents.push_back(
                {(ta.x + tb.x) / 2.0f, (ta.y + tb.y) / 2.0f, (ta.z + tb.z) / 2.0f, (ta.w + tb.w) / 2.0f});
        }
        // NextVertex starts at the vertex count and grows once per pushed position, so it agrees
        // with the count plus the position's place in the list.
        mid[e] = work.NextVertex++;
    }
    // mid[0] lies between corners 0 and 1, mid[1] between 1 and 2, mid[2] between 2 and 0. The
    // face itself becomes the middle triangle and keeps its number; the three corner triangles are
    // new. All four keep the winding of the original.
    work.Rewrites.push_back({face, {mid[0], mid[1], mid[2]}, f.material});
    work.AddedFaces.push_back({p[0], mid[0], mid[2], f.material});
    work.AddedFaces.push_back({mid[0], p[1], mid[1], f.material});
    work.AddedFaces.push_back({mid[2], mid[1], p[2], f.material});
}

// The stages depend on their order: split the touched faces, find their neighbours, split
// neighbours with several split edges, then halve the ones left. The terrain is only read until
// the finished record is pushed, so an exception on the way leaves the mesh unchanged.
void Terrain::TesselateFacesInSphere(const Vector3* centre, float radius)
{
    if (!centre)
        return;
    std::unique_ptr<TransformFacesUnfo> record;
    try {
        if (!VertexListsComplete(*this))
            throw std::runtime_error("The terrain's vertex lists differ in length");
        const std::vector<TerrainLeafTouch> touches = TouchFacesByLeaf(*this, *centre, radius);
        TerrainTesselateWork work;
        work.NextVertex = uint32_t(m_Vertices.size());
        std::vector<uint32_t> split;
        for (const TerrainLeafTouch& touch : touches)
            for (uint32_t face : touch.Faces)
                if (face < m_Faces.size() && FaceInRange(*this, m_Faces[face]) && !Contains(split, face)) {
                    split.push_back(face);
                    SplitFaceInFour(face, work);
                }

        // Neighbours sharing one edge with a split face, read from the faces as they stand.
        std::vector<NeighbourEdge> edges;
        uint32_t buffer[kMaxNeighbourCandidates];
        for (uint32_t face : split) {
            const TerrainFace& f = m_Faces[face];
            Box3 box;
            box.SetEmpty();
            box.AddPoint(m_Vertices[f.index0]);
            box.AddPoint(m_Vertices[f.index1]);
            box.AddPoint(m_Vertices[f.index2]);
            // The search sphere encloses the face's bounding box, so its radius is half the box
            // diagonal: a box of 6 x 0 x 8 gives 5.
            const Vector3 c = box.GetCenter();
            const float r = (box.max - box.min).GetLength() / 2.0f;
            int room = kMaxNeighbourCandidates;
            for (const TerrainLeafTouch& touch : touches) {
                if (room <= 0)
                    break;
                // The query gives face numbers local to the leaf; the render leaf's list turns
                // them into terrain face numbers.
                const auto* node = static_cast<const TerrainQuadNode*>(touch.Leaf->OwnerWord1);
                const int n = QueryBrushFaces(*touch.Leaf, c, r, buffer, room);
                room -= n;
                for (int i = 0; i < n; ++i) {
                    if (buffer[i] >= node->RenderLeaf->Faces.size())
                        continue;
                    const uint32_t cand = node->RenderLeaf->Faces[buffer[i]];
                    if (cand >= m_Faces.size() || !FaceInRange(*this, m_Faces[cand]))
                        continue;
                    const TerrainFace& g = m_Faces[cand];
                    const uint32_t gi[3] = {g.index0, g.index1, g.index2};
                    uint32_t shared[3];
                    int count = 0;
                    for (uint32_t v : gi)
                        if (v == f.index0 || v == f.index1 || v == f.index2)
                            shared[count++] = v;
                    // Two shared corners mean a common edge. Three mean the face itself or one on
                    // the same corners, and one is only a touching corner.
                    if (count != 2)
                        continue;
                    // One entry per face and edge is kept, since the next stage goes by a face's
                    // entries to choose between halving and splitting.
                    const bool known = std::any_of(edges.begin(), edges.end(), [&](const NeighbourEdge& e) {
                        return e.Face == cand && ((e.Shared1 == shared[0] && e.Shared2 == shared[1]) ||
                                                  (e.Shared1 == shared[1] && e.Shared2 == shared[0]));
                    });
                    if (!known)
                        edges.push_back({cand, shared[0], shared[1], false});
                }
            }
        }

        // A neighbour along two or three split edges is split in four as well.
        std::vector<uint32_t> doubleSplit;
        for (size_t j = 0; j < edges.size(); ++j)
            for (size_t k = j + 1; k < edges.size(); ++k) {
                if (edges[k].Handled || edges[j].Face != edges[k].Face)
                    continue;
                const bool same = (edges[j].Shared1 == edges[k].Shared1 && edges[j].Shared2 == edges[k].Shared2) ||
                                  (edges[j].Shared1 == edges[k].Shared2 && edges[j].Shared2 == edges[k].Shared1);
                if (same) {
                    edges[k].Handled = true;
                } else {
                    // Three split edges put the face in this list twice, once for each later edge
                    // paired with the first; the Contains test below drops the repeat, as it drops
                    // faces already split.
                    doubleSplit.push_back(edges[j].Face);
                    edges[j].Handled = edges[k].Handled = true;
                }
            }
        for (uint32_t face : doubleSplit)
            if (FaceInRange(*this, m_Faces[face]) && !Contains(split, face)) {
                split.push_back(face);
                SplitFaceInFour(face, work);
            }

        // A neighbour along one split edge is halved at that edge's midpoint.
        std::vector<TerrainFace> halves;
        for (const NeighbourEdge& e : edges) {
            // Faces split in the first stage can be in the edge list too, as neighbours of each
            // other, and must not be rewritten a second time.
            if (e.Handled || Contains(split, e.Face))
                continue;
            const Vector3 m = (m_Vertices[e.Shared1] + m_Vertices[e.Shared2]) / 2.0f;
            int found = -1;
            for (size_t i = 0; i < work.Positions.size() && found < 0; ++i)
                if ((work.Positions[i] - m).GetSquaredLength() < 0.1f)
                    found = int(i);
            if (found < 0)
                continue;
            const uint32_t midpoint = uint32_t(m_Vertices.size() + size_t(found));
            const TerrainFace& g = m_Faces[e.Face];
            const uint32_t gi[3] = {g.index0, g.index1, g.index2};
            int apexAt = -1;
            for (int i = 0; i < 3 && apexAt < 0; ++i)
                if (gi[i] != e.Shared1 && gi[i] != e.Shared2)
                    apexAt = i;
            if (apexAt < 0)
                continue;
            const uint32_t apex = gi[apexAt];
            const Vector3 reference = FaceNormal(*this, g);
            const Vector3& pa = m_Vertices[apex];
            const Vector3& pm = work.Positions[size_t(found)];
            // Turns a half over when its normal points against the old face's. For a face A, B, C
            // split at M on the edge B-C, the shared corner B gives A, B, M and C gives A, M, C,
            // both wound like A, B, C.
            auto half = [&](uint32_t sharedVertex) -> TerrainFace {
                const Vector3& ps = m_Vertices[sharedVertex];
                if ((ps - pa).Cross(pm - pa).Dot(reference) < 0.0f)
                    return {apex, midpoint, sharedVertex, g.material};
                return {apex, sharedVertex, midpoint, g.material};
            };
            const TerrainFace first = half(e.Shared1);
            // The first half takes over the neighbour's face number and the second is added as a
            // new face.
            work.Rewrites.push_back({e.Face, {first.index0, first.index1, first.index2}, first.material});
            halves.push_back(half(e.Shared2));
        }

        record = std::make_unique<TransformFacesUnfo>(this);
        record->m_AddPositions = std::move(work.Positions);
        record->m_AddNormals = std::move(work.Normals);
        record->m_AddColors = std::move(work.Colors);
        for (int c = 0; c < kMaxTexChannels; ++c)
            record->m_AddTexChannels[c] = std::move(work.TexChannels[c]);
        record->m_AddTangents = std::move(work.Tangents);
        record->m_AddFaces = std::move(work.AddedFaces);
        record->m_AddFaces.insert(record->m_AddFaces.end(), halves.begin(), halves.end());
        record->m_Rewrites = std::move(work.Rewrites);
    } catch (const std::exception& e) {
        MessageBoxA(nullptr, e.what(), "Error", MB_OK | MB_ICONERROR);
        return;
    }
    DoAndPushUndo(record.release());
}

// Finds the border of the touched faces, removes the vertices inside it that no other face uses,
// and joins each border edge to one new vertex. Corner indices are worked out against the present
// mesh and then shifted for the removed vertices.
void Terrain::CollapseInSphere(const Vector3* centre, float radius)
{
    if (!centre || !VertexListsComplete(*this))
        return;
    std::vector<uint32_t> touched;
    for (const TerrainLeafTouch& touch : TouchFacesByLeaf(*this, *centre, radius))
        for (uint32_t face : touch.Faces)
            if (face < m_Faces.size() && FaceInRange(*this, m_Faces[face]))
                touched.push_back(face);
    if (touched.size() < 4)
        return;

    struct Edge {
        uint32_t A = 0, B = 0;   // A < B
        uint32_t Material = 0;
        bool Border = true;
    };
    std::vector<Edge> edges;
    edges.reserve(touched.size() * 3);
    // Ordering the ends lets an edge match its twin from the neighbouring face, which may run the
    // other way. The winding is lost by this and is restored when the fan is built.
    auto addEdge = [&](uint32_t a, uint32_t b, uint32_t material) {
        edges.push_back({std::min(a, b), std::max(a, b), material, true});
    };
    for (uint32_t face : touched) {
        const TerrainFace& f = m_Faces[face];
        addEdge(f.index0, f.index1, f.material);
        addEdge(f.index0, f.index2, f.material);
        addEdge(f.index1, f.index2, f.material);
    }
    // An edge seen in two touched faces lies inside the region; one left without a twin is border.
    // Each pair is compared, so 100 faces with 300 edges take 44850 comparisons.
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j)
            if (edges[i].A == edges[j].A && edges[i].B == edges[j].B)
                edges[i].Border = edges[j].Border = false;
    std::vector<Edge> border;
    for (const Edge& e : edges)
        if (e.Border)
            border.push_back(e);
    // A closed region has no border to put a fan on.
    if (border.empty()) {
        LogPrint("WARNING: Collapse: the faces under the brush have no border edge");
        return;
    }

    // The set is kept in ascending order, which the shift table below depends on.
    std::set<uint32_t> interior;
    for (uint32_t face : touched) {
        const TerrainFace& f = m_Faces[face];
        interior.insert({f.index0, f.index1, f.index2});
    }
    for (const Edge& e : border) {
        interior.erase(e.A);
        interior.erase(e.B);
    }
    // A vertex that a face outside the brush still uses stays, so no face points at a removed vertex.
    {
        std::vector<uint8_t> isTouched(m_Faces.size(), 0);
        for (uint32_t face : touched)
            isTouched[face] = 1;
        for (size_t i = 0; i < m_Faces.size() && !interior.empty(); ++i)
            if (!isTouched[i])
                for (uint32_t v : {m_Faces[i].index0, m_Faces[i].index1, m_Faces[i].index2})
                    interior.erase(v);
    }

    // The new vertex at the border centroid.
    const int channels = ChannelsInUse(*this);
    const bool tangents = HasTangents(*this);
    // Each border edge adds both its ends, so 6 edges divide by 12. On a simple closed border each
    // vertex is counted twice and the result is the plain mean of the border vertices.
    const float n = float(border.size() * 2);
    Vector3 position, normal;
    TerrainTexCoord coords[kMaxTexChannels];
    TerrainTangent tangent{0.0f, 0.0f, 0.0f, 0.0f};
    for (const Edge& e : border)
        for (uint32_t v : {e.A, e.B}) {
            position += m_Vertices[v];
            normal += m_Normals[v];
            for (int c = 0; c < channels; ++c) {
                coords[c].u += m_TexChannels[c][v].u;
                coords[c].v += m_TexChannels[c][v].v;
            }
            if (tangents) {
                tangent.x += m_Tangents[v].x;
                tangent.y += m_Tangents[v].y;
                tangent.z += m_Tangents[v].z;
                tangent.w += m_Tangents[v].w;
            }
        }
    position /= n;
    normal /= n;
    for (int c = 0; c < channels; ++c) {
        coords[c].u /= n;
        coords[c].v /= n;
    }
    tangent = {tangent.x / n, tangent.y / n, tangent.z / n, tangent.w / n};
    const uint32_t color = m_Colors[border.back().A];

    // The fan keeps the winding of the faces it replaces: their summed normal is the reference.
    Vector3 reference;
    for (uint32_t face : touched)
        reference += FaceNormal(*this, m_Faces[face]);
    if (reference.GetSquaredLength() <= 0.0f)
        reference = FaceNormal(*this, m_Faces[0]);
    const uint32_t newVertex = uint32_t(m_Vertices.size());
    std::vector<TerrainFace> fan;
    for (const Edge& e : border) {
        const Vector3& pa = m_Vertices[e.A];
        const Vector3& pb = m_Vertices[e.B];
        // Edge ends are in index order, not winding order, so the sign against the reference
        // decides which way round the triangle goes.
        if ((pb - pa).Cross(position - pa).Dot(reference) < 0.0f)
            fan.push_back({e.A, newVertex, e.B, e.Material});
        else
            fan.push_back({e.A, e.B, newVertex, e.Material});
    }

    // Shift of each vertex index: the number of removed vertices below it.
    std::vector<uint32_t> shift(m_Vertices.size() + 1, 0);
    {
        // With 10 vertices and 3 and 7 removed, shift is 0 up to vertex 3, 1 from 4 to 7 and 2
        // from 8 on. The extra entry at the end serves the new vertex: it is 10 before the removal
        // and 10 - 2 = 8 after it.
        uint32_t removed = 0;
        auto next = interior.begin();
        for (size_t i = 0; i < shift.size(); ++i) {
            shift[i] = removed;
            if (next != interior.end() && *next == i) {
                ++removed;
                ++next;
            }
        }
    }

    auto record = std::make_unique<TransformFacesUnfo>(this);
    // A face is listed under its number before the removal, and only when a corner index changes.
    // Touched faces can be among them although they are removed as well.
    for (size_t i = 0; i < m_Faces.size(); ++i) {
        const TerrainFace& f = m_Faces[i];
        if (shift[f.index0] || shift[f.index1] || shift[f.index2])
            record->m_Rewrites.push_back({uint32_t(i),
                                          {f.index0 - shift[f.index0], f.index1 - shift[f.index1],
                                           f.index2 - shift[f.index2]},
                                          f.material});
    }
    for (TerrainFace& f : fan) {
        f.index0 -= shift[f.index0];
        f.index1 -= shift[f.index1];
        f.index2 -= shift[f.index2];
    }
    record->m_RemoveVertices.assign(interior.begin(), interior.end());
    record->m_RemoveFaces = touched;
    // The touched faces were gathered leaf by leaf, so they need sorting; the removed vertices
    // already come sorted from the set.
    std::sort(record->m_RemoveFaces.begin(), record->m_RemoveFaces.end());
    // One entry goes into each per-vertex list, which keeps their lengths equal as
    // VertexListsComplete demands.
    record->m_AddPositions.push_back(position);
    record->m_AddNormals.push_back(normal);
    record->m_AddColors.push_back(color);
    for (int c = 0; c < channels; ++c)
        record->m_AddTexChannels[c].push_back(coords[c]);
    if (tangents)
        record->m_AddTangents.push_back(tangent);
    record->m_AddFaces = std::move(fan);
    DoAndPushUndo(record.release());
}

} // namespace Zint

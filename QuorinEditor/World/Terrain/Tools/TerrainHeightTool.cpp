// The vertex height brush: Raise, Lower, Flatten, FlatMin, FlatMax and Blur strokes, each one
// "Modify Height" undo step.
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/Tools/TerrainNormals.h"
#include "World/Terrain/Tools/TerrainVertexUndo.h"

#include "Collision/CollisionMesh.h"
#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"
#include "World/World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Zint {

namespace {

// Moves terrain vertices vertically under a brush and records positions and frames for undo. The
// first ApplyVertexHeight call with parameters opens a stroke. Each call moves vertices, renews
// the normals of touched faces and then those of the moved vertices, while leaf collision
// positions and bounds wait for the null call that ends the stroke. That call stores the new
// positions, pushes the record, refits the leaves and recomputes the frames, in that order. Steps
// share the terrain's written flags, weights and undo indices. Undo and redo write stored
// positions, refit the leaves and then restore the stored frames.
constexpr int kHeightLeaves = 64;
// Every face of a leaf the brush touches: a cap would leave parts of a large brush unchanged.
constexpr int kHeightFaces = kEveryLeafFace;
constexpr float kVerticalMargin = 400.0f;

// ApplyVertexHeight treats a Mode above kBlur as Raise, so a mode added after it must also widen
// that range test.
enum HeightMode : uint32_t { kRaise = 0, kLower = 1, kFlatten = 2, kFlatMin = 3, kFlatMax = 4, kBlur = 5 };

} // namespace

// ---- the record

VertexHeightUndo::VertexHeightUndo(Terrain& terrain) : m_Terrain(terrain), m_VertexCount(terrain.m_Vertices.size()) {}

// Call this before the vertex moves: both positions are taken from its current place, and the new
// one is filled in when the stroke ends.
void VertexHeightUndo::AddVertex(uint32_t vertex)
{
    Terrain& t = m_Terrain;
    VertexEntry e;
    e.VertexIndex = vertex;
    e.OldPosition = e.NewPosition = t.m_Vertices[vertex];
    m_Entries.push_back(e);
    AddFrame(vertex);
}

// Also used alone for vertices that stay in place but border a changed face, since their normal
// changes without their position.
void VertexHeightUndo::AddFrame(uint32_t vertex)
{
    const Terrain& t = m_Terrain;
    FrameEntry f;
    f.VertexIndex = vertex;
    f.OldNormal = f.NewNormal = vertex < t.m_Normals.size() ? t.m_Normals[vertex] : Vector3();
    if (vertex < t.m_Tangents.size())
        f.OldTangent = f.NewTangent = t.m_Tangents[vertex];
    m_Frames.push_back(f);
}

// The leaves are looked up from the faces the stroke touched, not from the moved vertices. This
// takes in each leaf that holds a changed face.
void VertexHeightUndo::RefreshLeafNodes(bool recompute)
{
    if (m_Faces.empty())
        return;
    std::vector<TerrainQuadNode*> nodes;
    FindLeafNodesOfFaces(m_Terrain, m_Faces, nodes);
    if (!nodes.empty())
        m_Terrain.RefreshLeafs(nodes.data(), int(nodes.size()), recompute);
}

// Needs refreshed leaves: UpdateVertexNormal searches around the vertex's current position and
// adds up the face normals stored in the collision meshes. Before RefreshLeafNodes(true) both
// would still reflect the old surface.
void VertexHeightUndo::UpdateNormals()
{
    const size_t nv = m_Terrain.m_Vertices.size();
    for (FrameEntry& f : m_Frames) {
        if (f.VertexIndex >= nv)
            continue;
        m_Terrain.UpdateVertexNormal(f.VertexIndex, nullptr);
        f.NewNormal = m_Terrain.m_Normals[f.VertexIndex];
        if (f.VertexIndex < m_Terrain.m_Tangents.size())
            f.NewTangent = m_Terrain.m_Tangents[f.VertexIndex];
    }
}

void VertexHeightUndo::Apply(bool redo)
{
    Terrain& t = m_Terrain;
    const size_t nv = t.m_Vertices.size();
    // The mesh was replaced since: the indices no longer name these vertices.
    if (nv != m_VertexCount)
        return;
    Box3 box = BrushEmptyBox();
    for (const VertexEntry& e : m_Entries) {
        if (!ZINT_CHECK_TEXT(e.VertexIndex < nv, "vc.VertexIndex < nbTerrainVerts"))
            continue;
        t.m_Vertices[e.VertexIndex] = redo ? e.NewPosition : e.OldPosition;
        // Both positions go into the box, so it covers the surface before and after the change in
        // either direction.
        box.AddPoint(e.OldPosition);
        box.AddPoint(e.NewPosition);
    }
    // Positions must be written first, because the refit copies them into the leaf collision
    // vertices.
    RefreshLeafNodes(true);
    // The frames go back exactly as they were, not as a recompute would give them.
    const bool tangents = t.m_Tangents.size() == nv;
    for (const FrameEntry& f : m_Frames) {
        if (f.VertexIndex >= nv || f.VertexIndex >= t.m_Normals.size())
            continue;
        t.m_Normals[f.VertexIndex] = redo ? f.NewNormal : f.OldNormal;
        if (tangents)
            t.m_Tangents[f.VertexIndex] = redo ? f.NewTangent : f.OldTangent;
    }
    if (!m_Entries.empty())
        DropVegetationAfterEdit(ExtendBoxVertically(box, kVerticalMargin));
    RequestWorldRedraw();
}

// ---- queries

float Terrain::GetExtremeHeightInSphere(CollisionMesh* const* meshes, int count, const Vector3& centre, float radius,
                                        bool highest) const
{
    // The start value is the opposite extreme, so the first vertex found replaces it. If none is
    // found it is returned unchanged, and the caller must test for it.
    float result = highest ? -FLT_MAX : FLT_MAX;
    std::vector<uint32_t> found;
    for (int i = 0; i < count; ++i) {
        const CollisionMesh* mesh = meshes[i];
        if (!mesh || !mesh->Faces || !mesh->Vertices)
            continue;
        // One slot per face, so no hit is lost to a full buffer.
        found.resize(mesh->NumFaces);
        const int n = CollideSphereMesh(centre, radius, *mesh, found.data(), int(found.size()));
        for (int j = 0; j < n; ++j) {
            if (found[j] >= mesh->NumFaces)
                continue;
            for (int k = 0; k < 3; ++k) {
                // Faces holds three mesh-local indices per face: face 5 uses entries 15, 16 and
                // 17.
                const uint16_t local = mesh->Faces[found[j] * 3 + uint32_t(k)];
                if (local >= mesh->NumVerts)
                    continue;
                const Vector3& p = mesh->Vertices[local];
                // The sphere can cut a large face whose corners lie outside the brush. Those
                // corners must not set the limit.
                if (!IsUnderBrush(p, centre, radius))
                    continue;
                result = highest ? std::max(result, p.y) : std::min(result, p.y);
            }
        }
    }
    return result;
}

// The positions array is indexed by terrain vertex and must be as long as m_Vertices. With no
// sample the result is the zero vector, not the centre.
Vector3 Terrain::AverageVertexPosition(const Vector3& centre, float radius, int maxSamples, const Vector3* positions)
{
    Vector3 sum;
    const int samples = ForEachSampleVertex(*this, centre, radius, maxSamples, positions, m_Vertices.size(),
                                            [&](uint32_t v) { sum += positions[v]; });
    return samples > 0 ? sum / float(samples) : Vector3();
}

// ---- the brush

void Terrain::ApplyVertexHeight(const TerrainToolParams* params)
{
    auto* record = static_cast<VertexHeightUndo*>(m_VertexHeightUndo);
    if (!params) {
        if (!m_InVertexAction || !record)
            return;   // no height stroke in progress
        if (!record->m_Entries.empty()) {
            Box3 box = BrushEmptyBox();
            const size_t nv = m_Vertices.size();
            for (VertexHeightUndo::VertexEntry& e : record->m_Entries)
                if (e.VertexIndex < nv) {
                    e.NewPosition = m_Vertices[e.VertexIndex];
                    box.AddPoint(e.NewPosition);
                }
            // Vertices beside the moved ones lie on changed faces: their frames are recomputed too.
            for (uint32_t face : record->m_Faces) {
                if (face >= m_Faces.size())
                    continue;   // the faces were edited during the stroke
                const TerrainFace& f = m_Faces[face];
                for (uint32_t v : {f.index0, f.index1, f.index2})
                    if (v < nv && v < m_VertexUndoIndex.size() && m_VertexUndoIndex[v] == 0) {
                        m_VertexUndoIndex[v] = 0xFFFFFFFFu;
                        record->AddFrame(v);
                    }
            }
            // The record is still used after the push, and UpdateNormals writes the new frames
            // into it. It must therefore stay alive through the next two calls.
            PushUndo(record);
            record->RefreshLeafNodes(true);
            record->UpdateNormals();
            DropVegetationAfterEdit(ExtendBoxVertically(box, kVerticalMargin));
            RequestWorldRedraw();
        } else {
            record->Release();
        }
        EndVertexStroke(*this, m_VertexHeightUndo);
        return;
    }

    const TerrainToolParams& p = *params;
    if (!m_InVertexAction) {
        // m_ActionFaces is indexed by face below, so it may be empty only when the terrain has no
        // faces.
        if (!CheckWorkArrays(*this, "m_Vertices.size() <= m_NumAllocatedVertices") ||
            !ZINT_CHECK_TEXT(!m_ActionFaces.empty() || m_Faces.empty(), "m_ActionFaces != NULL"))
            return;
        record = BeginVertexStroke<VertexHeightUndo>(*this, m_VertexHeightUndo, "m_VertexHeightUndo==NULL");
    } else if (!ZINT_CHECK_TEXT(record != nullptr, "m_VertexHeightUndo!=NULL")) {
        return;   // a colour stroke holds the brush state
    }

    const uint32_t mode = p.Mode <= kBlur ? p.Mode : kRaise;
    const float radius = p.Radius;
    const Vector3 centre = p.Centre;
    // The limit is the lowest height under the brush for FlatMin and the highest for FlatMax.
    // Keeping it for the whole stroke stops the target from drifting as the brush moves over other
    // ground.
    if ((mode == kFlatMin || mode == kFlatMax) && !record->m_LimitSet) {
        // Fixed by the first step that finds a vertex under the brush.
        std::vector<CollisionMesh*> leaves;
        const int n = CollectBrushLeaves(*this, centre, radius, kHeightLeaves, leaves);
        const float limit = GetExtremeHeightInSphere(leaves.data(), n, centre, radius, mode == kFlatMax);
        if (limit != FLT_MAX && limit != -FLT_MAX) {
            m_HeightLimit = limit;
            record->m_LimitSet = true;
        }
    }
    if (mode == kFlatMin || mode == kFlatMax) {
        // Nothing has been under the brush so far, so there is no height to flatten towards. The
        // stroke stays open and the next step tries again.
        if (!record->m_LimitSet)
            return;
    }
    // The averages read heights from the start of this call. Reading m_Vertices directly would mix
    // in vertices already moved and make the result depend on face order.
    if (mode == kFlatten || mode == kBlur) {
        EnsureVertexSnapshot(*this);
        std::copy(m_Vertices.begin(), m_Vertices.end(), m_VertexSnapshot.begin());
    }

    const size_t nv = m_Vertices.size();
    const float strength = p.Strength;
    auto newHeight = [&](uint32_t v, float y, float w) {
        switch (mode) {
        case kLower:
            return y - strength * w;
        case kFlatten:
            // Flatten uses neither strength nor weight: the vertex goes straight to the mean
            // height around it.
            return AverageVertexPosition(m_VertexSnapshot[v], radius, 64, m_VertexSnapshot.data()).y;
        case kFlatMin:
            // With limit 10 and a step of 6, a vertex at 14 would drop to 8 and is held at 10.
            return std::max(y - strength * w, m_HeightLimit);
        case kFlatMax:
            return std::min(y + strength * w, m_HeightLimit);
        case kBlur: {
            const float mean = AverageVertexPosition(m_VertexSnapshot[v], radius, 32, m_VertexSnapshot.data()).y;
            const float step = strength * w;
            // The step never crosses the mean. From 10 towards a mean of 12, a step of 0.5 gives
            // 10.5 and a step of 3 stops at 12.
            return y < mean ? std::min(y + step, mean) : std::max(y - step, mean);
        }
        default:
            return y + strength * w;
        }
    };

    ForEachBrushFace(
        *this, centre, radius, kHeightLeaves, kHeightFaces,
        [&](const BrushFace& bf) {
            const TerrainFace& f = m_Faces[bf.Face];
            const uint32_t idx[3] = {f.index0, f.index1, f.index2};
            for (uint32_t v : idx) {
                if (v >= nv || !IsUnderBrush(m_Vertices[v], centre, radius))
                    continue;
                const float w = HeightBrushWeight((m_Vertices[v] - centre).GetLength(), radius, p.Falloff);
                if (!ZINT_CHECK_TEXT(v < m_NumAllocatedVertices, "vertexIndex < m_NumAllocatedVertices"))
                    continue;
                // Every face with a vertex under the brush: the faces around a moved vertex all change.
                if (m_ActionFaces[bf.Face] == 0) {
                    // This comes before the weight tests, so a face is recorded even if its vertex
                    // is then skipped. The flag keeps each face in the list once per stroke.
                    record->m_Faces.push_back(bf.Face);
                    m_ActionFaces[bf.Face] = 1;
                }
                // A vertex shared by several faces is met once per face but must move only once
                // per call. Across calls only a lower weight than before blocks it, so heights
                // build up, unlike colours: Raise with strength 2 and a steady weight of 0.5 adds
                // 1 on each call.
                if (IsWritten(*this, v) &&
                    ((m_WrittenVertices[v] & kVertexChangedThisCall) != 0 || GetVertexWeight(*this, v) > w))
                    continue;
                if (!MarkWritten(*this, v))
                    continue;
                SetVertexWeight(*this, v, w);
                // AddVertex must see the height before the change. The size after the push is the
                // entry's position plus one, so the first entry gives 1 and 0 stays free for "no
                // entry".
                if (m_VertexUndoIndex[v] == 0) {
                    record->AddVertex(v);
                    m_VertexUndoIndex[v] = uint32_t(record->m_Entries.size());
                }
                m_Vertices[v].y = newHeight(v, m_Vertices[v].y, w);
                m_WrittenVertices[v] |= kVertexChangedThisCall;
            }
            bool changed = false;
            // A corner moved while an earlier face was handled counts as well, otherwise this face
            // would keep its old normal.
            for (uint32_t v : idx)
                changed = changed || (v < nv && (m_WrittenVertices[v] & kVertexChangedThisCall) != 0);
            if (changed && bf.Mesh->FaceNormals && bf.LocalFace < bf.Mesh->NumFaces) {
                Vector3 pos[3];
                if (GetFaceVertices(int(bf.Face), pos)) {
                    Vector3 n = TerrainFaceNormal(pos[0], pos[1], pos[2]);
                    n.Normalize();
                    // The mesh owns its normals; during a stroke only touched faces get new ones.
                    const_cast<Vector3*>(bf.Mesh->FaceNormals)[bf.LocalFace] = n;
                }
            }
        },
        [&](TerrainQuadNode*) {
            const Vector3 r(radius, radius, radius);
            DropVegetationAfterEdit(Box3(centre - r, centre + r));
        });

    ZINT_ASSERT_TEXT(m_NumUsedVertices >= 0 && uint32_t(m_NumUsedVertices) <= m_NumAllocatedVertices,
                     "m_NumUsedVertices <= m_NumAllocatedVertices");
    // Vertex normals are sums over neighbouring faces, so they wait until the face pass above is
    // complete. The list covers the whole stroke, and the flag picks out the vertices moved in
    // this call.
    for (int32_t i = 0; i < m_NumUsedVertices; ++i) {
        const uint32_t v = m_UsedVertices[size_t(i)];
        if ((m_WrittenVertices[v] & kVertexChangedThisCall) == 0)
            continue;
        const uint32_t entry = m_VertexUndoIndex[v] - 1;
        // The leaf meshes keep their old positions until the stroke ends, so the faces around a
        // vertex are found at its stroke-start position, not where it is now.
        if (ZINT_CHECK_TEXT(entry < record->m_Entries.size(), "index>=0"))
            UpdateVertexNormal(v, &record->m_Entries[entry].OldPosition);
        // If the flag stayed set, the next call would take the vertex as already moved and skip
        // it.
        m_WrittenVertices[v] &= ~kVertexChangedThisCall;
    }
}

} // namespace Zint

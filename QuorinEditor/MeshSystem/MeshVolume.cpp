/*
 * Reads a mesh volume from a byte buffer, checking it as it goes. Everything is parsed into a
 * local volume that replaces the target only once the whole payload has been accepted. The first
 * skinned volume to load also creates a scratch record that all volumes share and that stays for
 * the run. The chunk version runs the same parser on the bytes left in a chunk and then moves its
 * cursor.
 */
#include "MeshSystem/MeshVolume.h"

#include "Kernel/DataChunk.h"
#include "Kernel/Report.h"
#include "MeshSystem/RecordIO.h"

#include <memory>

namespace Zint {

namespace {

// The skinning scratch record shared by every skinned volume: made once, kept for the run.
struct VolumeScratch {
    int capacity = 0;
    int count = 0;
    std::vector<Vector3> vertices;  // no storage until a user skins into it
};
std::unique_ptr<VolumeScratch> s_Scratch;

} // namespace

int MeshVolume::GetScratchCapacity() { return s_Scratch ? s_Scratch->capacity : 0; }

void MeshVolume::Clear() { *this = MeshVolume{}; }

// A volume that is already loaded is refused before any reading and keeps its contents; the later
// failures go through fail(), which empties it.
bool MeshVolume::Load(const uint8_t* data, size_t size, size_t* used)
{
    ZINT_ASSERT_TEXT(m_LocalVertices.empty(), "m_LocalVertices==NULL");
    ZINT_ASSERT_TEXT(m_Silhouette.empty(), "m_Silhouette==NULL");
    if (m_Ready)
        return false;
    MeshVolume v;
    RecordReader in(data, size);
    auto fail = [&]() {
        Clear();
        return false;
    };
    uint32_t vertices = 0, faces = 0, edges = 0, normals = 0, weights = 0;
    // Every count is checked against the bytes left before anything is sized from it.
    if (!in.U32(vertices) || vertices == 0 || !in.HasArray(vertices, 12))
        return fail();
    v.m_LocalVertices.resize(vertices);
    for (Vector3& p : v.m_LocalVertices)
        in.Vec3(p);
    // Six bytes per face, for three 16-bit indices.
    if (!in.U32(faces) || faces == 0 || !in.HasArray(faces, 6))
        return fail();
    v.m_Faces.resize(size_t(faces) * 3);
    for (uint16_t& i : v.m_Faces) {
        in.U16(i);
        // Checked while reading, so a loaded volume has no face pointing past its vertices.
        if (i >= vertices)
            return fail();
    }
    if (!in.U32(edges) || edges == 0 || !in.HasArray(edges, 8))
        return fail();
    v.m_Edges.reserve(edges);
    for (uint32_t e = 0; e < edges; ++e) {
        MeshVolumeEdge edge;
        for (uint16_t& x : edge.v)
            in.U16(x);
        v.m_Edges.push_back(edge);
    }
    if (!in.U32(normals) || normals == 0)
        return fail();
    if (normals != faces) {
        // One normal per face is what every user of the volume indexes by.
        ZINT_ASSERT_TEXT(false, "nbFaceNormals == nbFaces");
        return fail();
    }
    if (!in.HasArray(normals, 12))
        return fail();
    v.m_FaceNormals.resize(normals);
    for (Vector3& n : v.m_FaceNormals)
        in.Vec3(n);
    if (!in.U32(weights) || weights > kMaxWeightsPerVertex)
        return fail();
    if (weights > 0) {
        // Each weight takes six bytes, a 16-bit bone and a float, so 100 vertices with two weights
        // need 1200.
        if (!in.HasArray(size_t(vertices) * weights, 6))
            return fail();
        v.m_NumWeightsPerVertex = int(weights);
        v.m_Weights.resize(vertices);
        for (SkinVertexWeights& w : v.m_Weights)
            for (uint32_t k = 0; k < weights; ++k) {
                in.U16(w.bones[k]);
                in.F32(w.weights[k]);
            }
    }
    v.m_Ready = true;
    // Working arrays are sized from the accepted counts but hold no results yet. The face bits
    // round up generously: 64 faces get 3 words.
    v.m_TransformedVertices.resize(vertices);
    v.m_Silhouette.resize(edges);
    v.m_FaceBits.resize(faces / 32 + 1);
    *this = std::move(v);
    // Reached only after a successful load. Just the capacity is recorded; the vertex storage
    // stays empty.
    if (weights > 0 && !s_Scratch) {
        s_Scratch = std::make_unique<VolumeScratch>();
        s_Scratch->capacity = kScratchCapacity;
    }
    if (used)
        *used = in.Position();
    return true;
}

bool MeshVolume::Load(DataChunk& chunk)
{
    size_t used = 0;
    if (!Load(chunk.GetCurrent(), chunk.GetRemaining(), &used))
        return false;
    // Skipped only on success, so after a failure the cursor is still at the start of the payload.
    chunk.Skip(int32_t(used));
    return true;
}

} // namespace Zint

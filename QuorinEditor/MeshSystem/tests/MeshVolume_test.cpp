/*
 * Loads shadow volume payloads that Payload() writes field by field, and checks the arrays, the
 * reported size and the refusals. VolumeLayout holds the counts to write, so a test spoils a
 * payload by changing one number, while the defaults give a valid volume of 188 bytes. A volume
 * accepts one successful load, which is why nearly every check starts with a fresh one. The
 * scratch record is shared by all volumes in the process, so the first test compares it with its
 * value at the start.
 */
#include "MeshSystem/MeshVolume.h"

#include "Kernel/DataChunk.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/RecordIO.h"

#include <gtest/gtest.h>

using namespace Zint;

namespace {

// A tetrahedron payload: 4 vertices, 4 faces, 6 edges, one normal per face and W weights per vertex.
struct VolumeLayout {
    // Tests use positional initialisers in this order, so a new field belongs at the end.
    uint32_t vertices = 4, faces = 4, edges = 6, normals = 4, weights = 0;
    uint16_t badFaceIndex = 0;  // when not 0, the last corner of the last face
};

std::vector<uint8_t> Payload(const VolumeLayout& s)
{
    std::vector<uint8_t> out;
    RecordWriter w(out);
    w.U32(s.vertices);
    for (uint32_t i = 0; i < s.vertices; ++i)
        w.Vec3({float(i), float(i) * 2, float(i) * 3});
    w.U32(s.faces);
    // Corner c of face f is (f + c) % vertices, so the last face of the default volume is 3, 0, 1.
    // Without vertices the corner is 0, which avoids a division by zero.
    for (uint32_t f = 0; f < s.faces; ++f)
        for (uint32_t c = 0; c < 3; ++c)
            w.U16(f + 1 == s.faces && c == 2 && s.badFaceIndex ? s.badFaceIndex : uint16_t(s.vertices ? (f + c) % s.vertices : 0));
    w.U32(s.edges);
    // The value names its place: edge 5, slot 3 holds 53.
    for (uint32_t e = 0; e < s.edges; ++e)
        for (uint16_t k = 0; k < 4; ++k)
            w.U16(uint16_t(e * 10 + k));
    w.U32(s.normals);
    for (uint32_t n = 0; n < s.normals; ++n)
        w.Vec3({0, 1, float(n)});
    w.U32(s.weights);
    // For more than four weights only the count is written, with no weight records after it.
    for (uint32_t v = 0; v < s.vertices && s.weights <= 4; ++v)
        for (uint32_t k = 0; k < s.weights; ++k) {
            // Vertex 3, slot 1 gets bone 4 and weight 0.25, the values the load test looks for.
            w.U16(uint16_t(v + k));
            w.F32(0.5f / float(k + 1));
        }
    return out;
}

} // namespace

TEST(MeshVolume, LoadsEveryArrayAndTheScratchOnlyForWeights)
{
    // The scratch record is kept for the rest of the run once a skinned volume made it: a volume loaded
    // earlier in this process (a model with skinned shadow volumes) may have made it already.
    const int scratchBefore = MeshVolume::GetScratchCapacity();
    ASSERT_TRUE(scratchBefore == 0 || scratchBefore == MeshVolume::kScratchCapacity) << scratchBefore;
    const std::vector<uint8_t> plain = Payload({});
    MeshVolume v;
    size_t used = 0;
    ASSERT_TRUE(v.Load(plain.data(), plain.size(), &used));
    EXPECT_EQ(used, plain.size());
    EXPECT_TRUE(v.IsReady());
    EXPECT_EQ(v.GetNumVertices(), 4);
    EXPECT_EQ(v.GetNumFaces(), 4);
    EXPECT_EQ(v.GetNumEdges(), 6);
    EXPECT_EQ(v.m_LocalVertices[3].z, 9.0f);
    EXPECT_EQ(v.m_Faces, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 2, 3, 0, 3, 0, 1}));
    EXPECT_EQ(v.m_Edges[5].v[3], 53);
    EXPECT_EQ(v.m_FaceNormals[2].z, 2.0f);
    EXPECT_EQ(v.GetCurrentWeights(), nullptr);
    EXPECT_EQ(v.GetNumWeightsPerVertex(), 0);
    // The working arrays are sized by the load as well: one transformed vertex per vertex and one
    // silhouette entry per edge.
    EXPECT_EQ(v.m_TransformedVertices.size(), 4u);
    EXPECT_EQ(v.m_Silhouette.size(), 6u);
    EXPECT_EQ(v.m_FaceBits.size(), 1u);
    EXPECT_EQ(MeshVolume::GetScratchCapacity(), scratchBefore) << "an unskinned volume makes no scratch record";
    {
        Zint::Test::ScopedCollect log;
        // The refusal comes from the volume already being filled, since the same bytes loaded a
        // moment ago.
        EXPECT_FALSE(v.Load(plain.data(), plain.size())) << "a volume loads once";
        EXPECT_TRUE(log.Saw("m_LocalVertices==NULL"));
        EXPECT_EQ(v.GetNumVertices(), 4) << "and keeps what it has";
    }

    VolumeLayout skinned;
    skinned.weights = 2;
    const std::vector<uint8_t> bytes = Payload(skinned);
    MeshVolume s;
    ASSERT_TRUE(s.Load(bytes.data(), bytes.size()));
    ASSERT_EQ(s.GetNumWeightsPerVertex(), 2);
    EXPECT_EQ(s.m_Weights[3].bones[1], 4);
    EXPECT_EQ(s.m_Weights[3].weights[1], 0.25f);
    // Slots past the payload's two weights read as zero.
    EXPECT_EQ(s.m_Weights[3].weights[2], 0.0f);
    EXPECT_EQ(MeshVolume::GetScratchCapacity(), 0x8000);
    MeshVolume again;
    ASSERT_TRUE(again.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(MeshVolume::GetScratchCapacity(), 0x8000) << "made once: another skinned volume keeps it";

    // Face bits: face count / 32 + 1 words.
    VolumeLayout many;
    // Both counts change together because a normal count other than the face count is refused. The
    // corners wrap around the four vertices and stay in range.
    many.faces = many.normals = 64;
    const std::vector<uint8_t> big = Payload(many);
    MeshVolume b;
    ASSERT_TRUE(b.Load(big.data(), big.size()));
    // 64 / 32 + 1 gives 3 words, one more than 64 bits need.
    EXPECT_EQ(b.m_FaceBits.size(), 3u);
}

TEST(MeshVolume, BadPayloadsAreRefusedAndLeaveItEmpty)
{
    struct Case {
        const char* what;
        VolumeLayout volume;
    };
    // The numbers are vertices, faces, edges, normals, weights and the bad corner. The last case
    // uses corner 4, the first index past vertices 0 to 3.
    const Case cases[] = {
        {"no vertices", {0, 4, 6, 4, 0, 0}},
        {"no faces", {4, 0, 6, 0, 0, 0}},
        {"no edges", {4, 4, 0, 4, 0, 0}},
        {"no normals", {4, 4, 6, 0, 0, 0}},
        {"normal count other than the face count", {4, 4, 6, 3, 0, 0}},
        {"five weights per vertex", {4, 4, 6, 4, 5, 0}},
        {"face corner outside the vertices", {4, 4, 6, 4, 0, 4}},
    };
    Zint::Test::ScopedCollect log;
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Payload(c.volume);
        MeshVolume v;
        EXPECT_FALSE(v.Load(bytes.data(), bytes.size())) << c.what;
        EXPECT_FALSE(v.IsReady()) << c.what;
        // Zero counts show that arrays read before the bad field are not kept.
        EXPECT_EQ(v.GetNumVertices(), 0) << c.what;
        EXPECT_EQ(v.GetNumEdges(), 0) << c.what;
    }

    // Every cut of a good payload is refused.
    VolumeLayout skinned;
    skinned.weights = 3;
    const std::vector<uint8_t> bytes = Payload(skinned);
    // The bytes after the cut are still in memory, so a loader that ignored the size would succeed
    // here and fail the check. The loop stops one short of the full 260 bytes, which would load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        MeshVolume v;
        EXPECT_FALSE(v.Load(bytes.data(), cut)) << cut;
        EXPECT_FALSE(v.IsReady());
    }
}

TEST(MeshVolume, CountsAreCheckedAgainstTheBytesBeforeSizing)
{
    // Each count claims far more elements than the bytes hold; nothing that large is allocated.
    Zint::Test::ScopedCollect log;  // the lying normal count also differs from the face count
    for (int field = 0; field < 4; ++field) {
        std::vector<uint8_t> bytes = Payload({});
        // These are the positions of the vertex, face, edge and normal counts: 0, 52, 80 and 132.
        // They follow the default layout and have to change with it.
        const size_t offsets[4] = {0, 4 + 48, 4 + 48 + 4 + 24, 4 + 48 + 4 + 24 + 4 + 48};
        RecordReader check(bytes.data() + offsets[field], 4);
        uint32_t original = 0;
        ASSERT_TRUE(check.U32(original));
        // A zero here would mean the offset no longer points at a count, and the test would spoil
        // something else.
        ASSERT_NE(original, 0u) << "offset of field " << field;
        // This is the highest byte of a little-endian count, so 4 becomes 0x7F000004.
        bytes[offsets[field] + 3] = 0x7F;  // about two billion
        MeshVolume v;
        EXPECT_FALSE(v.Load(bytes.data(), bytes.size())) << field;
    }
}

TEST(MeshVolume, LoadFromAChunkMovesItsCursorPastThePayload)
{
    std::vector<uint8_t> bytes = Payload({});
    // Two bytes after the payload show that the load stops at its end and not at the end of the
    // chunk.
    bytes.insert(bytes.end(), {0xAA, 0xBB});
    DataChunk chunk;
    chunk.Allocate(0x4C4F5653u, uint32_t(bytes.size()), bytes.data());
    MeshVolume v;
    ASSERT_TRUE(v.Load(chunk));
    EXPECT_EQ(chunk.GetRemaining(), 2u);
    EXPECT_EQ(chunk.GetCurrent()[0], 0xAA);
}

/*
 * Tests an occluder along three paths: its store record, its ray and box picks, and its export to
 * the game. Quads builds a shape of parallel squares, SetShape hands it to the object, and the
 * checks then read the object, a temporary file or the exporter's bytes. Byte offsets are summed
 * by hand from the field sizes, so a change to either record layout has to be carried into these
 * sums.
 */
#include "World/Visibility/OccluderObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Kernel/LittleEndian.h"
#include "Kernel/tests/ReportRecorder.h"
#include "World/FileStore.h"
#include "Kernel/MemoryExporter.h"

namespace Zint {
namespace {

struct TempFile {
    FILE* f = std::tmpfile();
    ~TempFile() { std::fclose(f); }
    // The read position is saved and put back, so a test can ask for the size in the middle of a
    // read.
    long Size()
    {
        const long here = std::ftell(f);
        std::fseek(f, 0, SEEK_END);
        const long end = std::ftell(f);
        std::fseek(f, here, SEEK_SET);
        return end;
    }
};

// Square faces in planes z = const (x, y from -1 to 1), one after another in the shape.
ZmfOccluder Quads(std::initializer_list<float> zs)
{
    ZmfOccluder o;
    for (float z : zs) {
        const uint16_t base = uint16_t(o.m_Vertices.size());
        const uint32_t firstCorner = uint32_t(o.m_Corners.size());
        for (const auto& xy : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}})
            o.m_Vertices.push_back({xy.first, xy.second, z});
        for (uint16_t k = 0; k < 4; ++k) {
            o.m_Edges.push_back({{uint16_t(base + k), uint16_t(base + (k + 1) % 4)}, {7, 9}});
            // Runs after the edge is pushed, so size() - 1 is the edge that starts at this
            // corner's vertex. In a second square, k = 1 gives edge 5 from vertex 5 to 6, and
            // corner {5, 5}.
            o.m_Corners.push_back({uint16_t(base + k), uint16_t(o.m_Edges.size() - 1)});
        }
        OccluderPolygon p;
        p.cornerCount = 4;
        p.firstCorner = firstCorner;
        p.normal = {0, 0, 1};
        // Keeps normal · p + d = 0 for points of the face: the plane z = 2 gets d = -2.
        p.d = -z;
        o.m_Polys.push_back(p);
    }
    o.ComputeCenter();
    o.ComputeBounds();
    return o;
}

float F32(const uint8_t* p)
{
    const uint32_t u = ReadLE32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(OccluderObject, StoreVersions)
{
    OccluderObject o;
    o.SetShape(Quads({1, 2}));
    o.SetUniqueId(1234);
    const Vector3 at = {3, 0, 0};
    o.SetPosition(&at);
    TempFile t;
    ASSERT_TRUE(o.Serialize(t.f, true));
    std::rewind(t.f);
    OccluderObject back;
    ASSERT_TRUE(back.Serialize(t.f, false));
    EXPECT_EQ(std::ftell(t.f), t.Size());
    EXPECT_EQ(back.GetUniqueId(), 1234u);
    ASSERT_EQ(back.GetNumPoints(), 8);
    EXPECT_FLOAT_EQ(back.GetPoints()[5].z, 2.0f);
    EXPECT_EQ(back.GetShape()->m_Polys.size(), 2u);
    EXPECT_FLOAT_EQ(back.GetInverseWorldMatrix()->TransformPoint({3, 0, 0}).x, 0.0f);

    // Version 0x100 has no unique ID: -4.
    std::rewind(t.f);
    // Overwrites the version in place and leaves the body as it was. The unique ID is the last
    // field, so an old-version read must end four bytes short of the file's end.
    WriteU32(t.f, 0x100);
    std::rewind(t.f);
    OccluderObject old;
    ASSERT_TRUE(old.Serialize(t.f, false));
    EXPECT_EQ(old.GetUniqueId(), OccluderObject::kNoUniqueId);
    EXPECT_EQ(std::ftell(t.f), t.Size() - 4);

    std::rewind(t.f);
    WriteU32(t.f, 0x102);
    std::rewind(t.f);
    OccluderObject bad;
    ::Zint::Test::ScopedCollect log;
    EXPECT_FALSE(bad.Serialize(t.f, false));
    EXPECT_TRUE(log.Saw("WARNING: Invalide store version 0x102 of occluder object"));
    EXPECT_EQ(std::ftell(t.f), 4);
    EXPECT_EQ(bad.GetNumPoints(), 0);
}

TEST(OccluderObject, CutOffShapeIsRefused)
{
    OccluderObject o;
    o.SetShape(Quads({1}));
    TempFile t;
    ASSERT_TRUE(o.Serialize(t.f, true));
    // The vertex count raised far beyond the file.
    std::vector<uint8_t> bytes(size_t(t.Size()));
    std::rewind(t.f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), t.f), bytes.size());
    // Counted back from the end: 4 bytes of ID, 150 bytes of shape data and four 4-byte counts, so
    // the vertex count starts 170 bytes before the end.
    const size_t countAt = bytes.size() - 4 - (4 * 12 + 4 * 8 + 4 * 4 + 18 + 36) - 16;
    ASSERT_EQ(ReadLE32(bytes.data() + countAt), 4u);
    // Sets the top byte, turning 4 into 0x40000004. At 12 bytes a vertex that is 0x300000030
    // bytes, whose low 32 bits are 48, the size of the real four vertices. A size check done in 32
    // bits would therefore accept it.
    bytes[countAt + 3] = 0x40;
    TempFile cut;
    std::fwrite(bytes.data(), 1, bytes.size(), cut.f);
    std::rewind(cut.f);
    OccluderObject back;
    ::Zint::Test::ScopedCollect log;
    EXPECT_FALSE(back.Serialize(cut.f, false));
    EXPECT_EQ(back.GetNumPoints(), 0);
}

TEST(OccluderObject, RayCastReportsTheFirstFaceInOrder)
{
    OccluderObject o;
    // The farther square is listed first. The ray from z = 0 crosses z = 1 before z = 2, yet z = 2
    // is expected, so list order wins over distance. The reported d is the squared distance, 2 x 2
    // = 4.
    o.SetShape(Quads({2, 1}));
    o.ResetTransform();
    Vector3 hit;
    float d = 0;
    ASSERT_TRUE(o.RayCast({0.2f, 0.3f, 0}, {0, 0, 1}, 100, &hit, &d));
    EXPECT_FLOAT_EQ(hit.z, 2.0f);
    EXPECT_NEAR(d, 4.0f, 1e-4f);
    EXPECT_TRUE(o.HitTestRay({0.2f, 0.3f, 5}, {0, 0, -1}));
    EXPECT_FALSE(o.HitTestRay({1.5f, 0, 0}, {0, 0, 1}));
    EXPECT_TRUE(o.HitTestBox(Box3({-0.1f, -0.1f, 0.9f}, {0.1f, 0.1f, 1.1f})));
    // This box lies inside the outline but between the planes z = 1 and z = 2, so it meets neither
    // face.
    EXPECT_FALSE(o.HitTestBox(Box3({-0.1f, -0.1f, 1.2f}, {0.1f, 0.1f, 1.8f})));
}

TEST(OccluderObject, RotationMovesTheWorldShapeOnly)
{
    OccluderObject o;
    o.SetShape(Quads({1}));
    o.ResetTransform();
    EXPECT_FLOAT_EQ(o.GetShapeBox().min.z, 1.0f);
    Quaternion q;
    QuaternionFromEuler(0, 1.5707964f, 0, q);   // a quarter turn about y
    o.SetRotation(&q);
    // The turn carries the x extent of -1 to 1 onto z and the constant z = 1 onto x. Comparing the
    // absolute x leaves the direction of the turn open.
    EXPECT_NEAR(o.GetShapeBox().min.z, -1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(o.GetShapeBox().min.x), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(o.GetPoints()[0].z, 1.0f);

    MemoryExporter out;
    ASSERT_TRUE(o.ExportToGame(&out));
    const uint8_t* b = out.GetBytes().data();
    // Tag, unique ID, four counts, then the first world vertex.
    EXPECT_EQ(ReadLE32(b), 0x4F434C52u);
    EXPECT_EQ(std::memcmp(b, "RLCO", 4), 0);
    EXPECT_EQ(ReadLE32(b + 4), OccluderObject::kNoUniqueId);
    const Vector3 w = o.GetWorldMatrix()->TransformPoint(o.GetPoints()[0]);
    EXPECT_NEAR(F32(b + 24), w.x, 1e-6f);
    EXPECT_NEAR(std::fabs(w.x), 1.0f, 1e-5f);
    // Vertices, edges, corner vertices then corner edges, faces, centre, box max and min.
    const size_t faceAt = 24 + 4 * 12 + 4 * 8 + 4 * 2 + 4 * 2;
    EXPECT_EQ(ReadLE16(b + 24 + 4 * 12 + 4), 7u);          // the edge's carried values
    EXPECT_EQ(ReadLE16(b + 24 + 4 * 12 + 32), 0u);         // first corner's vertex
    EXPECT_EQ(ReadLE16(b + 24 + 4 * 12 + 32 + 8), 0u);     // first corner's edge
    EXPECT_EQ(ReadLE16(b + 24 + 4 * 12 + 32 + 10), 1u);
    // The face starts at byte 24 + 48 + 32 + 8 + 8 = 120 and takes 18: corner count (2), first
    // corner (4) and normal (12). The plane distance is not in the record.
    EXPECT_EQ(ReadLE16(b + faceAt), 4u);
    EXPECT_EQ(ReadLE32(b + faceAt + 2), 0u);
    // The face normal turns with the shape: (0, 0, -1) before, along x after.
    EXPECT_NEAR(std::fabs(F32(b + faceAt + 6)), 1.0f, 1e-5f);
    EXPECT_NEAR(F32(b + faceAt + 14), 0.0f, 1e-5f);
    EXPECT_NEAR(F32(b + faceAt + 18 + 8), 0.0f, 1e-5f);   // centre z
    EXPECT_EQ(out.GetSize(), faceAt + 18 + 36);
}

TEST(OccluderObject, EmptyExportWritesTheCountsOnly)
{
    OccluderObject o;
    MemoryExporter out;
    EXPECT_TRUE(o.ExportToGame(&out));
    EXPECT_EQ(out.GetSize(), 24u);
}

TEST(OccluderObject, PointEditsRebuildTheFacePlanes)
{
    OccluderObject o;
    o.SetShape(Quads({1}));
    o.ResetTransform();
    for (int i = 0; i < 4; ++i) {
        Vector3 p;
        o.GetPoint(&p, i);
        p.z = 3;
        o.SetPoint(i, p);
    }
    o.OnPointsChanged(true);
    EXPECT_FLOAT_EQ(o.GetShapeBox().max.z, 3.0f);
    o.AfterPointsEdit(1);
    const OccluderPolygon& face = o.GetShape()->m_Polys[0];
    // The plane is read after both update calls. With the normal at -z, the height 3 gives d = 3,
    // since -1 x 3 + 3 = 0.
    EXPECT_NEAR(face.normal.z, -1.0f, 1e-6f);   // (R - P) x (Q - P) of a counter-clockwise face
    EXPECT_NEAR(face.d, 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(o.GetShape()->m_Center.z, 3.0f);
}

}  // namespace
}  // namespace Zint

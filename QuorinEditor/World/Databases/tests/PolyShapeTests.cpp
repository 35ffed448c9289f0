/*
 * Checks reading, drawing and listing of .qpoly shapes against a small square built in memory.
 * QPoly writes the file bytes and lets a test spoil one field, the fixture's Put stores them on
 * disk, and PolyShape or PolyShapeDB reads them back. Drawing is compared as text through a
 * recording canvas. The fixture points the editor path and e_polyshapedir at the test's folder and
 * puts the variable back afterwards, because both outlive a single test.
 */
#include "World/Databases/Databases.h"
#include "World/Databases/PolyShape.h"
#include "World/Visibility/AreaShapeSource.h"
#include "World/Databases/tests/DatabaseFolder.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"

#include <functional>

namespace Zint::Test {

namespace {

// A unit square in the y = 0 plane: four vertices, four edges, one face of four corners.
struct QPoly {
    // The defaults describe a valid file; a test changes a member before Build to damage one thing
    // at a time.
    int32_t version = 257;
    uint32_t tag = PolyShape::kTag;
    int32_t counts[4] = {4, 1, 4, 4};   // V F E K
    uint16_t cornerVertex[4] = {0, 1, 2, 3};
    int32_t firstCorner = 0;
    uint16_t faceCorners = 4;

    // Writes version and counts, then vertices, edges, corner vertices, corner edges, faces and
    // bounds. With the defaults the body is 20 + 48 + 32 + 8 + 8 + 18 + 24 = 158 bytes, and the
    // tag and size in front make 166.
    std::vector<uint8_t> Build() const
    {
        Bytes body;
        body.I32(version);
        for (int32_t c : counts)
            body.I32(c);
        const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
        // The loops stop at the four real elements whatever the count says, so a count of
        // 0x7FFFFFFF is claimed in the file without being written, and a negative one writes
        // nothing.
        for (int i = 0; i < counts[0] && i < 4; ++i)
            body.F32(v[i][0]).F32(v[i][1]).F32(v[i][2]);
        // Edge i runs from vertex i to the next, so edge 3 closes the square from 3 to 0. Face 0
        // is on one side and 0xFFFF stands where there is no second face.
        for (int i = 0; i < counts[2] && i < 4; ++i)
            body.U16(uint16_t(i)).U16(uint16_t((i + 1) % 4)).U16(0).U16(0xFFFF);
        for (int i = 0; i < counts[3] && i < 4; ++i)
            body.U16(cornerVertex[i]);
        for (int i = 0; i < counts[3] && i < 4; ++i)
            body.U16(uint16_t(i));
        // A face stores its normal without a plane distance, so the distance the tests expect has
        // to be worked out by the reader.
        for (int i = 0; i < counts[1] && i < 1; ++i)
            body.U16(faceCorners).I32(firstCorner).F32(0).F32(1).F32(0);
        // The maximum corner comes before the minimum.
        body.F32(1).F32(0).F32(1).F32(0).F32(0).F32(0);
        Bytes file;
        // The size counts the body alone, without the tag and the size field, so the body has to
        // be built first.
        file.U32(tag).U32(uint32_t(body.b.size()));
        file.b.insert(file.b.end(), body.b.begin(), body.b.end());
        return file.b;
    }
};

// Turns each canvas call into one line of text, so a whole drawing compares as a list. Only x and
// z are written, since the square lies in y = 0, and the casts to int lose nothing for coordinates
// of 0 and 1.
struct Recorder final : IPolyShapeCanvas {
    void BeginFan(int n) override { log.push_back("fan " + std::to_string(n)); }
    void AddVertex(const Vector3& p, uint32_t c) override
    {
        log.push_back("v " + std::to_string(int(p.x)) + "," + std::to_string(int(p.z)) + " " + std::to_string(c));
    }
    void EndFan() override { log.push_back("end"); }
    void Line(const Vector3& a, const Vector3& b, uint32_t c) override
    {
        log.push_back("line " + std::to_string(int(a.x)) + "," + std::to_string(int(a.z)) + "-" +
                      std::to_string(int(b.x)) + "," + std::to_string(int(b.z)) + " " + std::to_string(c));
    }
    std::vector<std::string> log;
};

class PolyShapeTest : public DatabaseFolderTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because Root() is built from the folder it sets.
        DatabaseFolderTest::SetUp();
        m_Old = e_polyshapedir.GetString();
        SetPathID("editor", Root().c_str());
        e_polyshapedir.SetString("editor:PolyShapes\\");
    }
    void TearDown() override
    {
        // The shape list is static and would carry over into the next test. The base comes last
        // and removes the folder.
        PolyShapeDB::Clear();
        e_polyshapedir.SetString(m_Old.c_str());
        SetPathID("editor", nullptr);
        DatabaseFolderTest::TearDown();
    }
    std::string m_Old;
};

} // namespace

TEST_F(PolyShapeTest, ReadsTheSquareWithPlanesAndBounds)
{
    PolyShape shape;
    ASSERT_TRUE(shape.ReadFile(Put("sq.qpoly", QPoly{}.Build()).c_str()));
    ASSERT_EQ(shape.GetVertexCount(), 4);
    ASSERT_EQ(shape.GetFaceCount(), 1);
    const PolyShape::Face& f = shape.GetFaces()[0];
    EXPECT_EQ(f.cornerCount, 4);
    // The face points into the shape's own corner array instead of holding a copy.
    EXPECT_EQ(f.corners, &shape.GetCorners()[0]);
    EXPECT_FLOAT_EQ(f.plane[1], 1.0f);
    EXPECT_FLOAT_EQ(f.plane[3], 0.0f);
    EXPECT_EQ(shape.GetBoundsMax(), Vector3(1, 0, 1));
    EXPECT_EQ(shape.GetBoundsMin(), Vector3(0, 0, 0));
    EXPECT_EQ(shape.GetEdges()[3].v[1], 0);
    EXPECT_EQ(shape.GetEdges()[0].face[1], 0xFFFF);
}

TEST_F(PolyShapeTest, TheRegisteredReaderGivesTheVisibilityKindsTheShapesArrays)
{
    PolyShape shape;
    ASSERT_TRUE(shape.ReadFile(Put("sq.qpoly", QPoly{}.Build()).c_str()));
    AreaShapeSource out;
    // Tried before this test registers the databases: a null shape has to give false here.
    EXPECT_FALSE(ReadPolyShape(nullptr, out));
    RegisterWorldDatabases();
    ASSERT_TRUE(ReadPolyShape(&shape, out));
    ASSERT_EQ(out.vertices.size(), 4u);
    ASSERT_EQ(out.edges.size(), 4u);
    EXPECT_EQ(out.edges[3].vertex[1], 0);
    EXPECT_EQ(out.edges[0].extra[1], 0xFFFF);
    ASSERT_EQ(out.corners.size(), 4u);
    EXPECT_EQ(out.corners[2].vertex, 2);
    ASSERT_EQ(out.faces.size(), 1u);
    EXPECT_EQ(out.faces[0].normal, Vector3(0, 1, 0));
    EXPECT_EQ(out.faces[0].cornerCount, 4);
    EXPECT_EQ(out.box.max, Vector3(1, 0, 1));
}

TEST_F(PolyShapeTest, BadFilesAreRefusedWithTheirWarning)
{
    // Each case spoils one field of a valid file and names the warning it must cause.
    struct Case {
        const char* what;
        std::function<void(QPoly&)> change;
        bool result;
        const char* warning;
    } cases[] = {
        {"tag", [](QPoly& q) { q.tag = 0x12345678; }, false, "WARNING: Unknown polyshape"},
        {"version 256", [](QPoly& q) { q.version = 256; }, false, "WARNING: Unsupported polyshape"},
        {"zero faces", [](QPoly& q) { q.counts[1] = 0; }, false, "WARNING: Empty polyshape"},
        {"negative corners", [](QPoly& q) { q.counts[3] = -4; }, false, "WARNING: Empty polyshape"},
        {"huge vertex count", [](QPoly& q) { q.counts[0] = 0x7FFFFFFF; }, false, "WARNING: Corrupt polyshape"},
        {"corner vertex past V", [](QPoly& q) { q.cornerVertex[2] = 9; }, false, "WARNING: Corrupt polyshape"},
        {"face past K", [](QPoly& q) { q.firstCorner = 2; }, false, "WARNING: Corrupt polyshape"},
        {"negative first corner", [](QPoly& q) { q.firstCorner = -1; }, false, "WARNING: Corrupt polyshape"},
    };
    for (const Case& c : cases) {
        QPoly q;
        c.change(q);
        // A collector per case, so that a warning from an earlier case cannot satisfy this one. In
        // "face past K" the face starts at corner 2 and needs four, ending at 6 where only 4
        // exist.
        ScopedCollect seen;
        PolyShape shape;
        EXPECT_EQ(shape.ReadFile(Put(std::string(c.what) + ".qpoly", q.Build()).c_str()), c.result) << c.what;
        // A refused file must leave no partly read data in the shape.
        EXPECT_TRUE(shape.IsEmpty()) << c.what;
        EXPECT_EQ(shape.GetFaceCount(), 0) << c.what;
        if (c.warning)
            EXPECT_TRUE(seen.Saw(c.warning)) << c.what;
        else
            EXPECT_TRUE(seen.device.lines.empty()) << c.what;
    }
    // A truncated file and a missing one.
    std::vector<uint8_t> cut = QPoly{}.Build();
    // The cut falls in the bounds at the end: 156 bytes remain while the size field still promises
    // a body of 158.
    cut.resize(cut.size() - 10);
    PolyShape shape;
    EXPECT_FALSE(shape.ReadFile(Put("cut.qpoly", cut).c_str()));
    EXPECT_TRUE(shape.IsEmpty());
    EXPECT_FALSE(shape.ReadFile((Root() + "none.qpoly").c_str()));
}

TEST_F(PolyShapeTest, DrawsReversedFansAndEdgesByColour)
{
    PolyShape shape;
    ASSERT_TRUE(shape.ReadFile(Put("sq.qpoly", QPoly{}.Build()).c_str()));
    Recorder both;
    shape.Draw(both, 7, 9);
    // The corners 0, 1, 2, 3 are expected in the order 3, 2, 1, 0, while the edges keep their file
    // order. The fan takes the first six entries and the edges the last four, which is why the
    // lists below split at 6.
    const std::vector<std::string> expected = {"fan 4",          "v 0,1 7",        "v 1,1 7",        "v 1,0 7",
                                               "v 0,0 7",        "end",            "line 0,0-1,0 9", "line 1,0-1,1 9",
                                               "line 1,1-0,1 9", "line 0,1-0,0 9"};
    EXPECT_EQ(both.log, expected);
    Recorder edges, faces, empty;
    // A colour of 0 leaves that part out: first the faces, then the edges.
    shape.Draw(edges, 0, 9);
    EXPECT_EQ(edges.log, std::vector<std::string>(expected.begin() + 6, expected.end()));
    shape.Draw(faces, 7, 0);
    EXPECT_EQ(faces.log, std::vector<std::string>(expected.begin(), expected.begin() + 6));
    PolyShape none;
    none.Draw(empty, 7, 9);
    EXPECT_TRUE(empty.log.empty());
}

TEST_F(PolyShapeTest, ScanListsShapesInNameOrderAndReadsOnFirstRequest)
{
    Put("PolyShapes/b.qpoly", QPoly{}.Build());
    Put("PolyShapes/A.qpoly", QPoly{}.Build());
    QPoly bad;
    bad.version = 256;
    // Has the extension in capitals and an unsupported version: it must be listed all the same, as
    // Scan does not judge the contents.
    Put("PolyShapes/c.QPOLY", bad.Build());
    Put("PolyShapes/note.txt");
    // A folder with a matching name must not be listed, nor the text file above.
    std::filesystem::create_directories(dir / "PolyShapes" / "dir.qpoly");
    ASSERT_TRUE(PolyShapeDB::Scan());
    ASSERT_EQ(PolyShapeDB::GetCount(), 3);
    // The names keep the folder text as the variable gives it, with the alias replaced, hence the
    // mixed separators.
    const std::string folder = Root() + "PolyShapes\\";
    EXPECT_EQ(std::string(PolyShapeDB::GetName(0)), folder + "A.qpoly");
    EXPECT_EQ(std::string(PolyShapeDB::GetName(1)), folder + "b.qpoly");
    EXPECT_EQ(std::string(PolyShapeDB::GetName(2)), folder + "c.QPOLY");
    PolyShape* a = PolyShapeDB::GetShape(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFaceCount(), 1);
    EXPECT_EQ(PolyShapeDB::GetShape(0), a);
    {
        ScopedCollect seen;
        // A file that cannot be read still yields a shape object, an empty one, and that object is
        // kept, so the warning appears once and not on every request.
        PolyShape* c = PolyShapeDB::GetShape(2);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->IsEmpty());
        EXPECT_TRUE(seen.Saw("WARNING: Unsupported polyshape"));
        ScopedCollect again;
        EXPECT_EQ(PolyShapeDB::GetShape(2), c);
        EXPECT_TRUE(again.device.lines.empty());   // not read a second time
    }
    {
        ScopedCollect seen;
        // An index past the end and a negative one both give null, with one error each.
        EXPECT_EQ(PolyShapeDB::GetShape(3), nullptr);
        EXPECT_EQ(PolyShapeDB::GetName(-1), nullptr);
        EXPECT_EQ(seen.Errors(), 2);
    }
    // A missing folder counts as an empty one: Scan succeeds and the earlier names are gone.
    e_polyshapedir.SetString("editor:Missing\\");
    EXPECT_TRUE(PolyShapeDB::Scan());
    EXPECT_EQ(PolyShapeDB::GetCount(), 0);
}

} // namespace Zint::Test

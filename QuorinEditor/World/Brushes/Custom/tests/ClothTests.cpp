// Cloth: the cloth file with its odd padding and malformed forms, the store versions and limits, the
// export of anchored vertices and colliders, the grid rows and the script names, and the conversion
// command's messages.
#include "World/Brushes/Custom/ClothParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

#include <filesystem>
#include <map>

namespace Zint::Test {
namespace {

// Helpers by object: a shape and a box around the helper's translation that holds points.
class FakeHelpers : public IClothHelpers {
public:
    // Fails for an object that was not registered and then leaves the output untouched.
    bool Describe(const ObjectClass* object, ClothHelperShape& out) const override
    {
        const auto it = shapes.find(object);
        if (it == shapes.end())
            return false;
        out = it->second;
        return true;
    }
    // Ignores the shape and any rotation. The size counts as half the width on each axis and the
    // border is inside: a helper at the origin with size x = 6 holds x = 5 but not x = 10.
    bool ContainsPoint(const ObjectClass* helper, const Vector3& p) const override
    {
        ClothHelperShape s;
        if (!Describe(helper, s))
            return false;
        const Vector3 c = s.world.GetRow(3);
        return std::fabs(p.x - c.x) <= s.size.x && std::fabs(p.y - c.y) <= s.size.y && std::fabs(p.z - c.z) <= s.size.z;
    }
    // Keyed by object pointer and filled by ClothTest::Helper.
    std::map<const ObjectClass*, ClothHelperShape> shapes;
};

// A cloth file of the vertices, triangles and count of 16-bit entries.
std::vector<uint8_t> ClothFile(const std::vector<Vector3>& vertices, const std::vector<uint16_t>& triangles, uint32_t entries,
                               uint32_t claimedVertices = 0xFFFFFFFFu)
{
    Bytes block;
    // The default 0xFFFFFFFF means the true vertex count. Any other value is written as it is, so
    // a test can claim more vertices than the block holds.
    block.u32(0).u32(0).u32(claimedVertices != 0xFFFFFFFFu ? claimedVertices : uint32_t(vertices.size()))
        .u32(uint32_t(triangles.size() / 3)).u32(entries);
    for (const Vector3& v : vertices)
        block.f32(v.x).f32(v.y).f32(v.z);
    // Sixty filler bytes per vertex follow the positions. They are not zero, so a reader that
    // works out the wrong offset picks up visible rubbish.
    block.b.resize(block.b.size() + 60 * vertices.size(), 0xEE);
    for (uint32_t i = 0; i < entries; ++i)
        block.u16(0xABCD);
    // An odd number of 16-bit entries gets one more to end on a four-byte boundary: 5 entries take
    // 10 bytes plus 2, which is 12.
    if (entries & 1)
        block.u16(0);
    // Each triangle takes 20 bytes: three 16-bit indices and 14 bytes of filler that a reader has
    // to step over.
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        block.u16(triangles[t]).u16(triangles[t + 1]).u16(triangles[t + 2]);
        block.b.resize(block.b.size() + 14, 0x77);
    }
    Bytes file;
    // The size after the magic number covers the block alone, without these eight header bytes.
    file.u32(0x434C5448).u32(uint32_t(block.b.size()));
    file.b.insert(file.b.end(), block.b.begin(), block.b.end());
    return file.b;
}

// Gives each test a temporary folder and registers the fake helpers, which the cloth code reaches
// through a global pointer.
class ClothTest : public CustomTest {
protected:
    void SetUp() override
    {
        CustomTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() / ("cloth_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        SetClothHelpers(&helpers);
    }
    void TearDown() override
    {
        // The helpers are a member of the fixture, so the global pointer has to be cleared before
        // they are destroyed.
        SetClothHelpers(nullptr);
        std::filesystem::remove_all(dir);
        CustomTest::TearDown();
    }
    // Replaces a file of the same name, which lets the loops reuse one name. Empty input still
    // creates a file, of length zero.
    std::string Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // Adds a tag point and registers its shape under that object. The position goes into row 3 of
    // the matrix, where ContainsPoint looks for the centre.
    StandIn* Helper(const char* name, int shape, const Vector3& at, const Vector3& size, const char* custom1 = "")
    {
        StandIn* object = Add(OBJ_CLASSID_TAGPOINT, name);
        ClothHelperShape s;
        s.shape = shape;
        s.size = size;
        s.world.SetRow(3, at);
        s.custom1 = custom1;
        helpers.shapes[object] = s;
        return object;
    }
    std::filesystem::path dir;
    FakeHelpers helpers;
};

// The counts 1 and 5 need two bytes of padding, while 0 and 2 need none. A loader that skipped the
// padding step would read the triangles two bytes early in the odd cases.
TEST_F(ClothTest, FileWithOddEntryCountIsPaddedToFourBytes)
{
    const std::vector<Vector3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (const uint32_t entries : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(entries);
        ClothCustomParams cloth;
        cloth.LoadClothFile(Write("sheet.zcloth", ClothFile(vertices, {0, 1, 2, 2, 1, 3}, entries)).c_str());
        ASSERT_EQ(cloth.m_Mesh.vertices.size(), 4u);
        // The last vertex is checked because a wrong vertex stride would show there first.
        EXPECT_EQ(cloth.m_Mesh.vertices[3].y, 1.0f);
        EXPECT_EQ(cloth.m_Mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    }
}

// A failed load must leave no partial mesh, yet keep the file name. A warning is expected only
// when the file starts with the right magic number and its contents do not hold together.
TEST_F(ClothTest, MalformedFilesLeaveAnEmptyMeshAndKeepTheName)
{
    const std::vector<Vector3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<uint8_t> cut = ClothFile(vertices, {0, 1, 2}, 1);
    cut.resize(cut.size() - 10);   // the block size now says more than the file holds
    std::vector<uint8_t> wrongMagic = ClothFile(vertices, {0, 1, 2}, 0);
    wrongMagic[0] = 'X';
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // False for a file with another magic number and for an empty one: both are turned down
        // silently.
        bool warns;
    } cases[] = {
        {"index past the vertices", ClothFile(vertices, {0, 1, 3}, 0), true},
        {"vertex count past the block", ClothFile(vertices, {0, 1, 2}, 0, 0x10000000u), true},
        {"huge vertex count", ClothFile(vertices, {0, 1, 2}, 0, 0xFFFFFFF0u), true},
        {"block past the file", cut, true},
        {"not a cloth file", wrongMagic, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log collects lines across cases, so an earlier warning would otherwise count for
        // this one.
        out.lines.clear();
        ClothCustomParams cloth;
        const std::string path = Write("bad.zcloth", c.bytes);
        cloth.LoadClothFile(path.c_str());
        EXPECT_TRUE(cloth.m_Mesh.vertices.empty());
        EXPECT_TRUE(cloth.m_Mesh.indices.empty());
        EXPECT_EQ(cloth.m_FileName, path);
        EXPECT_EQ(out.Has("WARNING: Bad cloth file"), c.warns);
        ClothMesh mesh;
        // The parser is also called directly and must refuse every case, including those for which
        // the loader stays silent.
        EXPECT_FALSE(ParseClothFile(c.bytes.data(), c.bytes.size(), mesh));
    }
    ClothCustomParams missing;
    missing.LoadClothFile((dir / "none.zcloth").string().c_str());
    EXPECT_TRUE(missing.m_Mesh.vertices.empty());
    // Exports a cloth whose mesh is empty, a state that any failed load can leave behind.
    Exported(missing, ClothCustomParams::kTypeId);
}

// Builds a store record as the given version would hold it. Each version keeps the earlier fields
// and appends its own, so a higher number runs through more of the blocks below. The counts and
// the simulator are parameters so that a test can push them past their limits.
Bytes ClothRecord(uint16_t version, uint32_t colliders = 10, uint32_t anchors = 6, uint32_t simulator = 2)
{
    Bytes b;
    // The 300 is the wind fade radius the test looks for, and 0x1FF fills the flags.
    b.u16(version).u16(0).u32(0x1FF).text("").f32(2).f32(300).u32(colliders).u32(anchors);
    // Each collider and anchor reference is written as a single zero byte, so the number of bytes
    // follows the two counts.
    for (uint32_t i = 0; i < colliders + anchors; ++i)
        b.u8(0);
    if (version >= 0x1001)
        b.u32(simulator).f32(0.5f);
    // The 9 is the local borders radius. The six numbers after it are the corners of the world
    // box, which puts 6 in max.z.
    if (version >= 0x1002)
        b.f32(9).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    if (version >= 0x1003)
        b.u32(1).u32(3).f32(1).f32(0).f32(0);
    // The last two numbers are the class id 1 and the idle wind 0. Both differ from the defaults 0
    // and 1, so a skipped read is noticed.
    if (version >= 0x1004)
        b.f32(2).f32(3).text("a.state").u32(1).u32(0);
    return b;
}

// Loads every version from 0x1000 to 0x1004. A field newer than the record must keep its default:
// the simulator stays 1 in a 0x1000 record and becomes 2 from 0x1001 on.
TEST_F(ClothTest, StoreVersionsAndLimits)
{
    for (uint16_t version = 0x1000; version <= 0x1004; ++version) {
        SCOPED_TRACE(version);
        ClothCustomParams cloth;
        bool all = false;
        ASSERT_TRUE(Load(cloth, ClothRecord(version).b, &all));
        EXPECT_TRUE(all);
        EXPECT_EQ(cloth.m_ClothFlags, 0x1FFu);
        EXPECT_EQ(cloth.m_WindFadeRadius, 300.0f);
        EXPECT_EQ(cloth.m_Simulator, version >= 0x1001 ? 2u : 1u);
        EXPECT_EQ(cloth.m_VertexRadius, version >= 0x1001 ? 0.5f : 0.3f);
        EXPECT_EQ(cloth.m_LocalBordersRadius, version >= 0x1002 ? 9.0f : -1.0f);
        EXPECT_EQ(cloth.m_WorldBox.max.z, version >= 0x1002 ? 6.0f : 0.0f);
        EXPECT_EQ(cloth.m_WindPreset, version >= 0x1003 ? 1u : 0u);
        EXPECT_EQ(cloth.m_WindDirection.x, version >= 0x1003 ? 1.0f : 0.0f);
        EXPECT_EQ(cloth.m_State, version >= 0x1004 ? "a.state" : "");
        EXPECT_EQ(cloth.m_ClassID, version >= 0x1004 ? 1u : 0u);
        EXPECT_EQ(cloth.m_IdleWind, version >= 0x1004 ? 0u : 1u);
        // A second object loaded from the stored bytes has to store the same bytes again, which
        // catches a field that is written but not read back, or read in another order.
        ClothCustomParams again;
        ASSERT_TRUE(Load(again, Stored(cloth)));
        EXPECT_EQ(Stored(again), Stored(cloth));
    }
    ClothCustomParams cloth;
    // One past the newest version covered by the loop, so the record is refused and the version is
    // named in the log.
    EXPECT_FALSE(Load(cloth, ClothRecord(0x1005).b));
    EXPECT_TRUE(out.Has("Incorrect cloth custom params store version: 0x1005"));
    // The limits are tested one step beyond: ten colliders, six anchors and simulator numbers up
    // to 2 are accepted.
    EXPECT_FALSE(Load(cloth, ClothRecord(0x1004, 11, 6).b)) << "eleven colliders";
    EXPECT_FALSE(Load(cloth, ClothRecord(0x1004, 10, 7).b)) << "seven anchors";
    EXPECT_FALSE(Load(cloth, ClothRecord(0x1004, 10, 6, 3).b)) << "simulator 3";
    bool all = false;
    EXPECT_TRUE(Load(cloth, ClothRecord(0x1004, 4, 2).b, &all)) << "fewer references are read as stored";
    EXPECT_TRUE(all);
}

// The vertices lie at x = 0, 5 and 10. Anchor A1 reaches to 1 and A2 to 6, so the first vertex is
// in both, the second in A2 alone and the third in neither. The export is then read field by
// field, and the jumps in r.at pass over fields that are not checked.
TEST_F(ClothTest, ExportAnchoredVerticesCollidersAndBorders)
{
    WorldBrush* owner = AddBrush("Flag");
    // The brush takes ownership of the settings, so the test fetches a plain pointer back from it.
    // The cast fits because this is the only entry added.
    owner->AddCustomParam(std::make_unique<ClothCustomParams>());
    auto* cloth = static_cast<ClothCustomParams*>(owner->GetCustomParamsAt(0));
    cloth->m_Mesh.vertices = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}};
    // The last argument is the helper's custom1 text, which AnchorContains returns as a number: 3
    // for A1 and 8 for A2.
    StandIn* first = Helper("A1", ClothHelperShape::SPHERE, {0, 0, 0}, {1, 1, 1}, "3");
    StandIn* second = Helper("A2", ClothHelperShape::BOX, {0, 0, 0}, {6, 1, 1}, "8");
    Helper("Pt", ClothHelperShape::POINT, {0, 0, 0}, {1, 1, 1});
    Helper("Cap", ClothHelperShape::CAPSULE, {1, 2, 3}, {0.5f, 2, 0});
    cloth->SetAnchor(0, "A1");
    cloth->SetAnchor(1, "A2");
    cloth->SetCollider(0, "Pt");
    cloth->SetCollider(1, "Cap");
    cloth->SetCollider(2, "A2");
    cloth->SetAnchor(6, "A1");   // past the six anchors: ignored
    int number = 0;
    EXPECT_TRUE(cloth->AnchorContains({0, 0, 0}, &number));
    EXPECT_EQ(number, 3) << "a vertex inside two anchors counts for the first";
    EXPECT_TRUE(cloth->AnchorContains({5, 0, 0}, &number));
    EXPECT_EQ(number, 8);
    EXPECT_FALSE(cloth->AnchorContains({10, 0, 0}));
    (void)first;
    (void)second;
    cloth->m_FileName = "cloth.zcloth";
    // Switches the local borders on, and their radius of 4 is found near the end of the export.
    cloth->m_ClothFlags |= CLOTH_LOCAL_BORDERS;
    cloth->m_LocalBordersRadius = 4;
    const std::vector<uint8_t> bytes = Exported(*cloth, ClothCustomParams::kTypeId);
    Reader r{bytes};
    EXPECT_EQ(r.u16(), 0x1003);
    EXPECT_EQ(r.u16(), 0);
    EXPECT_EQ(r.u32(), cloth->m_ClothFlags);
    EXPECT_EQ(r.u32(), 16u) << "12 characters, the NUL and padding to 16";
    r.at += 16;
    r.at += 8 + 4 + 12 + 4 + 4;
    // Two of the three vertices lie in an anchor. Each is written as 20 bytes: a 16-bit index,
    // then 18 bytes that the test skips.
    EXPECT_EQ(int32_t(r.u32()), 2);
    EXPECT_EQ(r.u16(), 0);
    r.at += 2 + 4 + 12;
    EXPECT_EQ(r.u16(), 1);
    r.at += 2 + 4 + 12;
    // Three collider slots are filled but two are counted, and the capsule and the box follow each
    // other without a gap.
    EXPECT_EQ(int32_t(r.u32()), 2) << "the point helper is left out";
    EXPECT_EQ(r.u32(), 6u) << "a capsule";
    EXPECT_EQ(r.f32(), 0.5f);
    // Jumps over the other two size values, 8 bytes, and three matrix rows of 16 bytes. The next
    // floats are then row 3, the capsule's position 1, 2, 3.
    r.at += 8 + 4 * 12;
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_EQ(r.f32(), 2.0f);
    EXPECT_EQ(r.f32(), 3.0f);
    r.at += 4;
    EXPECT_EQ(r.u32(), 2u) << "a box";
    // The size and the matrix, 12 + 64 bytes, so a collider takes 80 bytes with its type.
    r.at += 12 + 64;
    EXPECT_EQ(r.f32(), 4.0f);
    EXPECT_EQ(r.u32(), 4u);
    EXPECT_EQ(r.u32(), 0u);
    // Nothing may follow, so a field added to the export fails here even if all earlier reads
    // still match.
    EXPECT_FALSE(r.More());
}

TEST_F(ClothTest, GridRowsAndTheirIds)
{
    WorldBrush* owner = AddBrush("Flag");
    Box3 box;
    owner->GetAABB(&box);
    StandIn* h8 = Add(OBJ_CLASSID_TAGPOINT, "H8");
    StandIn* h9 = Add(OBJ_CLASSID_TAGPOINT, "H9");
    ClothCustomParams cloth;
    cloth.SetParent(owner);
    // The 61 is the base of the ids, chosen away from zero so that a row that forgets to add it is
    // noticed.
    CustomParamGrid grid = Fill(cloth, 61);
    EXPECT_NE(grid.FindLabel("WindFactor"), nullptr);
    EXPECT_EQ(grid.FindLabel("WindDirection"), nullptr) << "random wind has no direction";
    // Local id 1 selects the kind of wind. The value 0 hides the WindFactor row.
    Edit(cloth, 1, 0);
    CustomParamGrid still;
    EXPECT_EQ(cloth.FillGrid(still), 44u);
    EXPECT_EQ(still.FindLabel("WindFactor"), nullptr);
    ASSERT_NE(still.FindLabel("Collider_9"), nullptr);
    // Colliders start at local id 13, so number 9 has 13 + 9 = 22 and the full id 83. The anchors
    // continue at 23.
    EXPECT_EQ(still.FindLabel("Collider_9")->id, 61u + 22);
    EXPECT_EQ(still.FindLabel("Anchor_0")->id, 61u + 23);
    // The grid passes the helper as a name, and the settings look up the object with that name.
    Edit(cloth, 13 + 8, 0, 0, "H8");
    Edit(cloth, 13 + 9, 0, 0, "H9");
    EXPECT_EQ(cloth.m_Colliders[8].GetPtr(), h8);
    EXPECT_EQ(cloth.m_Colliders[9].GetPtr(), h9);
    cloth.SetPropertyText("Collider_1", "H8");
    EXPECT_EQ(cloth.m_Colliders[0].GetPtr(), h8) << "the table counts from 1, the grid from 0";
    // Counting from 1, this name would mean slot 8. That slot must still hold H8, not H9.
    cloth.SetPropertyText("Collider_9", "H9");
    EXPECT_EQ(cloth.m_Colliders[8].GetPtr(), h8) << "no table row for the last two colliders";
    // Local id 7 is the simulator. The value 3 is out of range and leaves the default 1 in place.
    Edit(cloth, 7, 3);
    EXPECT_EQ(cloth.m_Simulator, 1u) << "a fourth simulator is refused";
    Edit(cloth, 37, 1);
    EXPECT_NE(Fill(cloth).FindLabel("GravityFactor"), nullptr);
}

// Drives the settings through script names and checks that each write can be undone and redone,
// including the mesh that depends on the file name.
TEST_F(ClothTest, ScriptNamesWithUndo)
{
    const std::vector<Vector3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::string path = Write("s.zcloth", ClothFile(vertices, {0, 1, 2}, 1));
    StandIn* h = Add(OBJ_CLASSID_TAGPOINT, "H");
    WorldBrush* owner = AddBrush("Flag");
    owner->AddCustomParam(std::make_unique<ClothCustomParams>());
    auto* cloth = static_cast<ClothCustomParams*>(owner->GetCustomParamsAt(0));
    Global("cloth", cloth);
    Global("h", h);
    EXPECT_EQ(Eval("cloth.simulator"), "string:midpoint");
    Run("cloth.simulator = 'RungeCutta4'");
    EXPECT_EQ(cloth->m_Simulator, 2u);
    // A name that is not known selects simulator 1, replacing the 2 set just before.
    Run("cloth.simulator = 'anything'");
    EXPECT_EQ(cloth->m_Simulator, 1u);
    Run("cloth.FileName = '" + path + "'");
    EXPECT_EQ(cloth->m_Mesh.vertices.size(), 3u);
    UndoLast();
    EXPECT_EQ(cloth->m_FileName, "");
    EXPECT_TRUE(cloth->m_Mesh.vertices.empty()) << "undo reloads the mesh";
    RedoNext();
    EXPECT_EQ(cloth->m_Mesh.indices.size(), 3u);
    // Script names count from 0, so collider_1 is slot 1, unlike the table names of
    // SetPropertyText. The upper-case name shows that case does not matter.
    Run("cloth.collider_1 = h; cloth.ANCHOR_5 = h");
    ASSERT_FALSE(Errored());
    EXPECT_EQ(cloth->m_Colliders[1].GetPtr(), h);
    EXPECT_EQ(cloth->m_Anchors[5].GetPtr(), h);
    EXPECT_EQ(Eval("cloth.collider_1.name"), "string:H");
    EXPECT_EQ(Eval("cloth.collider_2"), "nil:nil");
    // Clears the records of the earlier writes, so that the count below covers the WorldBox writes
    // alone.
    ClearUndoHistory();
    Run("cloth.WorldBox = {x1 = 1, y1 = 2, z1 = 3, x2 = 4, y2 = 5, z2 = 6}");
    EXPECT_EQ(cloth->m_WorldBox.max.y, 5.0f);
    EXPECT_EQ(Eval("cloth.WorldBox.max.z"), "float:6");
    // Only one of the six numbers is given. The write is dropped as a whole: x1 stays 1 and no
    // second undo record appears.
    Run("cloth.WorldBox = {x1 = 9}");
    EXPECT_EQ(cloth->m_WorldBox.min.x, 1.0f) << "a box lacking numbers writes nothing";
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(cloth->m_WorldBox.max.y, 0.0f);
}

// The checks run from the outside in: exactly one object, then a brush, then cloth settings on it,
// and last the conversion itself. Each step fixes the cause of the previous message to reach the
// next.
TEST_F(ClothTest, ConvertCommandMessages)
{
    WorldBrush* a = AddBrush("A");
    WorldBrush* b = AddBrush("B");
    ISelectionManager& selection = world->GetSelectionManager();
    EXPECT_STREQ(ConvertSelectedCloth(), "WARNING: Not one object selected");
    // Two objects give the same message as none.
    selection.AppendObject(a);
    selection.AppendObject(b);
    EXPECT_STREQ(ConvertSelectedCloth(), "WARNING: Not one object selected");
    selection.Reset(true);
    selection.AppendObject(Add(OBJ_CLASSID_TAGPOINT, "T"));
    EXPECT_STREQ(ConvertSelectedCloth(), "WARNING: No brushes selected");
    selection.Reset(true);
    selection.AppendObject(a);
    EXPECT_STREQ(ConvertSelectedCloth(), "WARNING: No cloth custom params");
    a->AddCustomParam(std::make_unique<ClothCustomParams>());
    EXPECT_STREQ(ConvertSelectedCloth((dir / "out.zintvs").string().c_str()), "WARNING: Can't convert cloth")
        << "a brush without a model";
    // Leaves nothing selected before the fixture is torn down.
    selection.Reset(true);
}

} // namespace
} // namespace Zint::Test

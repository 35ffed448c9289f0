// Brush physics: mass from the shape, the physics database (load, assign, merge into the file), a
// database that does not load left untouched, and springs collected from helpers.
#include "World/Brushes/tests/BrushFixture.h"

#include "World/Brushes/BrushPhysics.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Checks how a brush's mass follows from shape, density and weight, how physics records pass
// between a database file and brushes, and how helper objects become springs. The fixture swaps in
// short physics lists, and records and brushes refer to their entries by position, so metal is
// material 1 and barrel is template 1. The tests write a database into the fixture's directory,
// let a load, a brush, a selection or a whole level use it, then check the brushes, the log or the
// file. The lists are shared by the whole process, so each test must put them back.
class BrushPhysicsTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the database path below is built from its directory.
        BrushLevelTest::SetUp();
        saved = StaticPhysicsTemplates::Get();
        StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
        // Order matters: densities runs parallel to materials, so metal, at position 1, has
        // density 8. The shape list is not replaced here; the tests that rely on it expect Box at
        // 0, Sphere at 1 and CylinderY at 3.
        lists.materials = {"wood", "metal"};
        lists.densities = {0.5f, 8.0f};
        lists.templates = {"crate", "barrel"};
        lists.freeboxExcluded = {false, true};
        path = (dir / "physics.zintvs").string();
        WriteModel("barrel.zmf", CubeModel());
    }
    void TearDown() override
    {
        // Without this the short lists and their densities would carry over into later tests that
        // read the shared object.
        StaticPhysicsTemplates::Get() = saved;
        BrushLevelTest::TearDown();
    }
    // A database file of blocks {model, shape, material, template, weight}; an empty text leaves the key out.
    void WriteDatabase(const std::vector<std::vector<std::string>>& blocks)
    {
        Script doc;
        doc.InitRoot();
        // Each row needs all five entries, because they are read by index; a key is dropped with
        // an empty text, not with a shorter row.
        for (const auto& b : blocks) {
            Script* block = doc.AddBlock("Brush", b[0].c_str());
            const char* keys[] = {"Shape", "Material", "Template"};
            // Entry 0 is the model and names the block itself, so key k takes entry k + 1: Shape
            // from 1, Material from 2, Template from 3.
            for (int k = 0; k < 3; ++k)
                if (!b[size_t(k + 1)].empty())
                    block->AddKey(keys[k])->AddValue(T_STRING)->text = b[size_t(k + 1)];
            if (!b[4].empty())
                block->AddFloatKey("Weight", std::stof(b[4]));
        }
        // A failed assertion here returns from this helper alone; the calling test carries on with
        // whatever file is there.
        ASSERT_TRUE(doc.Save(path.c_str()));
    }
    std::vector<PhysicsRecord> Records()
    {
        std::vector<PhysicsRecord> records;
        // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function
        // that returns a value. Callers therefore assert the size before they index the result.
        EXPECT_TRUE(PhysicsDatabase::Load(records, path.c_str()));
        return records;
    }
    WorldBrush* PhysicsBrush(const char* model, float weight)
    {
        WorldBrush* brush = Place({10, 0, 10}, {1, 1, 1}, model);
        // The flag and the weight are set directly. SetEnablePhysics could pull in the values of
        // the database named by the console variable, and SetPhysicsMass would mark the brush as
        // edited, which the merge test has to control itself.
        brush->SetFlag1(WBF_PHYSICS, true);
        brush->m_PhysicsWeight = weight;
        return brush;
    }

    StaticPhysicsTemplates saved;
    std::string path;
};

TEST_F(BrushPhysicsTest, MassFromShapeMaterialAndWeight)
{
    StaticPhysicsTemplates& lists = StaticPhysicsTemplates::Get();
    lists.shapes = {"Box", "Sphere", "CylinderX", "Chair"};
    lists.densities = {1.0f, 8.0f};
    // With density 1 and weight 1 the mass is the bare measure of the shape. For the 2 x 3 x 4
    // box, Box gives the volume 24, Sphere takes half the shortest side as its radius (4/3 * pi *
    // 1 = 4.18879), and the CylinderX value equals the box diagonal, sqrt(4 + 9 + 16) = 5.38516.
    // The first two Chair boxes both hold 24 but give 4.896 and 5.4, so for that shape it matters
    // which axis a side lies on.
    const struct {
        int shape;
        Box3 box;
        float mass;
    } cases[] = {
        {0, {{0, 0, 0}, {2, 3, 4}}, 24.0f},
        {1, {{0, 0, 0}, {2, 3, 4}}, 4.18879f},
        {2, {{0, 0, 0}, {2, 3, 4}}, 5.38516f},
        {3, {{0, 0, 0}, {2, 3, 4}}, 4.896f},
        {3, {{0, 0, 0}, {4, 2, 3}}, 5.4f},
        {3, {{0, 0, 0}, {0.1f, 0.2f, 0.3f}}, 0.1025f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(lists.ComputeMass(0, c.shape, c.box, 1.0f), c.mass, 1e-4f) << c.shape;
    // Index 7 is past both densities, so the result is volume 24 * density 1 * weight 2 = 48.
    EXPECT_NEAR(lists.ComputeMass(7, 0, cases[0].box, 2.0f), 48.0f, 1e-4f) << "a material outside the list weighs 1";

    WorldBrush bare;
    EXPECT_EQ(bare.GetPhysicsMass(), 1.0f) << "no model";
    WorldBrush* brush = Place({0, 0, 0});
    brush->m_PhysicsMaterial = 1;   // density 8, unit box
    brush->m_PhysicsWeight = 0.5f;
    // Volume 1 * density 8 * weight 0.5 = 4.
    EXPECT_FLOAT_EQ(brush->GetPhysicsMass(), 4.0f);
    brush->SetPhysicsMass(0.0f);
    EXPECT_EQ(brush->m_PhysicsWeight, 0.5f) << "a mass of 0 changes nothing";
    EXPECT_EQ(brush->GetEditFlags() & WBE_PHYSICS_EDITED, 0u);
    brush->SetPhysicsMass(12.0f);
    // The mass is not stored; the setter solves for the weight that yields it, here 12 / 8 = 1.5,
    // and the getter multiplies it out again.
    EXPECT_FLOAT_EQ(brush->m_PhysicsWeight, 1.5f);
    EXPECT_FLOAT_EQ(brush->GetPhysicsMass(), 12.0f);
    EXPECT_NE(brush->GetEditFlags() & WBE_PHYSICS_EDITED, 0u);
    // With density 0 there is no weight that could give a mass of 3, so the division has to be
    // avoided.
    lists.densities = {0.0f, 0.0f};
    brush->SetPhysicsMass(3.0f);
    EXPECT_EQ(brush->m_PhysicsWeight, 1.0f) << "no mass at any weight: the weight becomes 1 and the edit ends";
}

TEST_F(BrushPhysicsTest, DatabaseLoadSkipsUnknownNamesAndAssignsTheFirstRecordOfAModel)
{
    WriteDatabase({{"game:barrel.zmf", "Sphere", "metal", "barrel", "2"},
                   {"game:barrel.zmf", "Box", "wood", "crate", "9"},
                   {"game:rock.zmf", "Pyramid", "wood", "crate", "1"},   // a shape the lists lack
                   {"game:cube.zmf", "CylinderY", "wood", "barrel", "0.5"}});
    std::vector<PhysicsRecord> records = Records();
    // Four blocks go in and three records come out: an unknown name drops its own block without
    // failing the load. The cube therefore moves up from position 3 to 2.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].model, "game:cube.zmf");
    EXPECT_EQ(records[2].shape, 3);
    EXPECT_EQ(records[2].templ, 1);

    WorldBrush* brush = Place({0, 0, 0}, {1, 1, 1}, "game:barrel.zmf");
    brush->SetName("Barrel01");
    PhysicsDatabase::AssignToBrush(records, *brush);
    EXPECT_EQ(brush->m_PhysicsShape, 1) << "the first record of the model";
    EXPECT_EQ(brush->m_PhysicsMaterial, 1);
    EXPECT_EQ(brush->m_PhysicsWeight, 2.0f);
    EXPECT_TRUE(log.Has("Assigned physics to brush: Barrel01"));

    // A block without one of its keys ends the load.
    WriteDatabase({{"game:a.zmf", "Box", "wood", "crate", "1"}, {"game:b.zmf", "", "wood", "crate", "1"}});
    records.clear();
    EXPECT_FALSE(PhysicsDatabase::Load(records, path.c_str()));
    EXPECT_TRUE(log.Has("Can't load database"));
    // Block a was read before b failed, so a false result can still leave a partly filled list.
    // Callers must go by the return value, not by whether records are present.
    EXPECT_EQ(records.size(), 1u) << "the records before it stay";
    // The weight is as mandatory as the three names.
    WriteDatabase({{"game:a.zmf", "Box", "wood", "crate", ""}});
    records.clear();
    EXPECT_FALSE(PhysicsDatabase::Load(records, path.c_str()));

    // Enabling physics takes the database named by the console variable, once.
    WriteDatabase({{"game:barrel.zmf", "Box", "wood", "crate", "6"}});
    // The console variable is not covered by TearDown, so its text is kept here and put back at
    // the end. The checks in between are non-fatal, so a failure among them does not skip the
    // restore.
    const std::string before = r_physicsdatabase_dir.GetString();
    r_physicsdatabase_dir.SetString(path.c_str());
    WorldBrush* fresh = Place({5, 0, 5}, {1, 1, 1}, "game:barrel.zmf");
    fresh->SetEnablePhysics(true);
    EXPECT_EQ(fresh->m_PhysicsWeight, 6.0f);
    EXPECT_TRUE(log.Has("Database loaded. Models: 1"));
    fresh->SetEnablePhysics(false);
    // A weight unlike the 6 in the file shows whether enabling again reads the database: 6 would
    // mean it did.
    fresh->m_PhysicsWeight = 3.0f;
    fresh->SetEnablePhysics(true);
    EXPECT_EQ(fresh->m_PhysicsWeight, 3.0f) << "the second time the database is not read";
    r_physicsdatabase_dir.SetString(before.c_str());
}

TEST_F(BrushPhysicsTest, AssignToSelectionNeedsOnlyBrushes)
{
    WriteDatabase({{"game:barrel.zmf", "Box", "metal", "crate", "4"}});
    ISelectionManager& selection = world->GetSelectionManager();
    // Nothing is selected yet, which gives a warning of its own.
    PhysicsDatabase::AssignToSelection(*world, path.c_str());
    EXPECT_TRUE(log.Has("Warning: Select brushes"));

    WorldBrush* a = Place({0, 0, 0}, {1, 1, 1}, "game:barrel.zmf");
    WorldBrush* b = Place({5, 0, 0}, {1, 1, 1}, "game:barrel.zmf");
    TestObject sound;
    selection.AppendObject(a);
    selection.AppendObject(&sound);
    PhysicsDatabase::AssignToSelection(*world, path.c_str());
    EXPECT_TRUE(log.Has("Warning: Select only brushes"));
    // The brush was added before the sound and still keeps its weight of 1, so a mixed selection
    // is refused as a whole rather than assigned in part.
    EXPECT_EQ(a->m_PhysicsWeight, 1.0f);

    // Takes out the sound, a local of this test, so that the next call sees brushes alone.
    selection.Reset(false);
    selection.AppendObject(a);
    selection.AppendObject(b);
    PhysicsDatabase::AssignToSelection(*world, path.c_str());
    EXPECT_EQ(a->m_PhysicsWeight, 4.0f);
    EXPECT_EQ(b->m_PhysicsMaterial, 1);
    // Assigning reports a missing file as an error, whereas UpdateFromLevel starts a new database
    // in that case.
    const std::string missing = (dir / "none.zintvs").string();
    PhysicsDatabase::AssignToSelection(*world, missing.c_str());
    EXPECT_TRUE(log.Has("Error: Can't load physics database <" + missing + ">"));
    selection.Reset(false);
}

TEST_F(BrushPhysicsTest, LevelBrushesMergeIntoTheDatabase)
{
    WriteDatabase({{"game:barrel.zmf", "Box", "metal", "crate", "5"}, {"game:cube.zmf", "Sphere", "wood", "crate", "1"}});
    PhysicsBrush("game:barrel.zmf", 2.0f);                    // never edited: the record stays
    WorldBrush* edited = PhysicsBrush("game:cube.zmf", 7.0f);
    edited->SetEditFlags(WBE_PHYSICS_EDITED);                 // edited: the record takes its values
    WriteModel("new.zmf", CubeModel());
    PhysicsBrush("game:new.zmf", 3.0f);                       // a model the database lacks is added
    WorldBrush* off = Place({0, 0, 0}, {1, 1, 1}, "game:other.zmf");
    off->m_PhysicsWeight = 99.0f;                             // no physics: left out

    ASSERT_TRUE(PhysicsDatabase::UpdateFromLevel(*world, path.c_str()));
    const std::vector<PhysicsRecord> records = Records();
    // Two existing records plus the new model; the brush without physics adds none. Existing
    // records keep their places and the new one follows them.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].weight, 5.0f);
    EXPECT_EQ(records[0].material, 1);
    EXPECT_EQ(records[1].model, "game:cube.zmf");
    EXPECT_EQ(records[1].weight, 7.0f);
    // The file had Sphere, 1, for this model; the edited brush's Box, 0, replaces it, so shape and
    // weight are both taken over.
    EXPECT_EQ(records[1].shape, 0);
    EXPECT_EQ(records[2].model, "game:new.zmf");
    EXPECT_EQ(records[2].weight, 3.0f);

    // Without a database yet, the level's brushes start one.
    const std::string fresh = (dir / "fresh.zintvs").string();
    ASSERT_TRUE(PhysicsDatabase::UpdateFromLevel(*world, fresh.c_str()));
    std::vector<PhysicsRecord> started;
    ASSERT_TRUE(PhysicsDatabase::Load(started, fresh.c_str()));
    // With no earlier records to respect, the unedited barrel brush is written as well, next to
    // the cube and the new model.
    EXPECT_EQ(started.size(), 3u);
}

TEST_F(BrushPhysicsTest, ADatabaseThatDoesNotLoadIsNeverRewritten)
{
    PhysicsBrush("game:barrel.zmf", 2.0f);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not a database", {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        // An empty file counts as a failed load, not as a missing database, so it is not filled
        // from the level either.
        EXPECT_FALSE(PhysicsDatabase::UpdateFromLevel(*world, path.c_str())) << c.what;
        EXPECT_EQ(ReadFileData(path), c.bytes) << c.what;
    }
    // A block without its weight: every other level's records are kept.
    WriteDatabase({{"game:a.zmf", "Box", "wood", "crate", "1"}, {"game:b.zmf", "Box", "wood", "crate", ""}});
    const std::vector<uint8_t> before = ReadFileData(path);
    EXPECT_FALSE(PhysicsDatabase::UpdateFromLevel(*world, path.c_str()));
    EXPECT_TRUE(log.Has("Warning: Can't load physics database <" + path + ">"));
    EXPECT_EQ(ReadFileData(path), before);
}

TEST_F(BrushPhysicsTest, SpringsJoinTheBrushesAtTheHelpersEnds)
{
    // Two unit cubes whose top faces (y = 1) lie at z in [0, 1] and [4, 5].
    WorldBrush* a = Place({0, 0, 0});
    WorldBrush* b = Place({0, 0, 4});
    a->SetIdentifier(1);
    b->SetIdentifier(2);
    SpringHelper line;
    // Type 3 is the kind of helper that makes a spring here; the copy with type 0 below is passed
    // over despite its matching text.
    line.type = 3;
    line.position = {0.5f, 1.0f, 2.5f};
    // The length reaches to both sides of the position: 2.5 + 2 = 4.5 and 2.5 - 2 = 0.5 along z.
    line.length = 2.0f;
    line.custom1 = "Physics_Spring";
    line.custom2 = "0";
    line.custom3 = "-2";
    SpringHelper box = line;
    box.type = 0;
    SpringHelper loose = line;
    loose.position = {300, 1, 300};
    SpringHelper other = line;
    other.custom1 = "rope";
    // A stale spring, to show that an export replaces the lists instead of adding to them.
    a->m_Springs.push_back({});
    ExportSprings(*world, {line, box, loose, other});

    // Ends (0.5, 1, 4.5) on b and (0.5, 1, 0.5) on a.
    ASSERT_EQ(a->m_Springs.size(), 1u) << "the old springs are gone, the box, the loose and the rope add none";
    ASSERT_EQ(b->m_Springs.size(), 1u);
    EXPECT_EQ(b->m_Springs[0].other, a);
    // World z 4.5 less b's position 4 gives 0.5. Only b can show the conversion, since a stands at
    // the origin, where both spaces agree.
    EXPECT_NEAR(b->m_Springs[0].ownPoint.z, 0.5f, 1e-5f) << "in b's own space";
    EXPECT_NEAR(b->m_Springs[0].otherPoint.z, 0.5f, 1e-5f);
    EXPECT_EQ(a->m_Springs[0].other, b);
    EXPECT_EQ(b->m_Springs[0].first, 1.0f) << "0 or less becomes 1";
    EXPECT_EQ(b->m_Springs[0].second, 0.0f) << "negative becomes 0";
    EXPECT_NE(a->GetFlags2() & WBF2_SPRING, 0u);

    // One end in the air: only the brush at the other end gets a record, pointing at a world point.
    SpringHelper half = line;
    // The ends are now at z = -1.5 + 2 = 0.5, on a, and -1.5 - 2 = -3.5, where there is no brush.
    half.position = {0.5f, 1.0f, -1.5f};
    ExportSprings(*world, {half});
    ASSERT_EQ(a->m_Springs.size(), 1u);
    EXPECT_EQ(a->m_Springs[0].other, nullptr);
    EXPECT_NEAR(a->m_Springs[0].otherPoint.z, -3.5f, 1e-5f);
    // This export finds nothing for b, so both its list and its spring flag from the first export
    // must go.
    EXPECT_TRUE(b->m_Springs.empty());
    EXPECT_EQ(b->GetFlags2() & WBF2_SPRING, 0u);
}

} // namespace
} // namespace Zint::Test

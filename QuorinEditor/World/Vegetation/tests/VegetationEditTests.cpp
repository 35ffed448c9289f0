// The vegetation tools' model: the brush stamp with its seed, limits and spacing, the script stroke,
// the undo records with their generation guard and pools, and files that import whole or not at all.
#include "World/Vegetation/VegetationEditUndo.h"
#include "World/Vegetation/VegetationPaint.h"
#include "World/Vegetation/tests/VegetationFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace Zint::Test {

namespace {

constexpr float kDegrees = 0.017453292f;

class VegetationEditTest : public VegetationTest {
protected:
    void SetUp() override
    {
        VegetationTest::SetUp();
        SeedVegetationRandom(1234);
    }
    void TearDown() override
    {
        SetActiveVegetationSelectionQuery(nullptr);
        VegetationTest::TearDown();
    }
    ITerrain& Ground() { return world->GetTerrain(); }
    int Stamp(const Vector3& centre, float radius, std::vector<VegInstance*>* out = nullptr)
    {
        return PaintVegetation(*veg, Ground(), plant, centre, radius, GetPaintObjectRadius(*plant), out);
    }
    std::vector<Vector3> Positions() const
    {
        std::vector<Vector3> p;
        for (int i = 0; i < veg->GetNumInstances(); ++i)
            p.push_back(veg->GetInstance(i)->GetPosition());
        return p;
    }
    std::vector<uint8_t> FileBytes(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

// A selection the select records act on, made active for them.
class TestSelection : public IVegetationSelection {
public:
    VegInstanceList& GetInstanceSelection() override { return list; }
    uint32_t GetSelectionId() const override { return id; }
    void OnInstanceSelectionChanged() override { ++changes; }
    VegInstanceList list;
    uint32_t id = 7;
    int changes = 0;
};

} // namespace

TEST_F(VegetationEditTest, AFixedSeedPlacesTheSameInstancesOnTheGroundInsideTheBrush)
{
    parts.terrain->m_height = 5.0f;
    const Vector3 centre(100, 5, 100);
    ASSERT_GT(Stamp(centre, 20.0f), 0);
    const std::vector<Vector3> first = Positions();
    for (const Vector3& p : first) {
        EXPECT_LE(std::fabs(p.x - centre.x), 20.0f);
        EXPECT_LE(std::fabs(p.z - centre.z), 20.0f);
        // The plant's box starts at 0: the default offset of -0.5 sinks it half a unit.
        EXPECT_NEAR(p.y, 5.0f - 0.5f, 1e-4f);
    }
    while (veg->GetNumInstances() > 0)
        veg->RemoveInstance(veg->GetInstance(0));
    SeedVegetationRandom(1234);
    Stamp(centre, 20.0f);
    EXPECT_EQ(Positions(), first);
}

TEST_F(VegetationEditTest, StampsKeepTheSpacingAndTheElevationAndSlopeLimits)
{
    // Many stamps on one spot: no two instances closer than their spacing.
    plant->m_PaintDensity = 4.0f;
    for (int i = 0; i < 30; ++i)
        Stamp(Vector3(0, 0, 0), 10.0f);
    const std::vector<Vector3> p = Positions();
    ASSERT_GT(p.size(), 1u);
    for (size_t a = 0; a < p.size(); ++a)
        for (size_t b = a + 1; b < p.size(); ++b)
            EXPECT_GE((p[a] - p[b]).GetLength(), 4.0f * 0.5f) << a << " " << b;

    const struct {
        float slope;             // terrain rise per unit x
        float height;            // terrain height at x = 0
        float slopeMin, slopeMax, elevationMin, elevationMax;
        bool places;
    } kCases[] = {
        {0.0f, 0.0f, 0, 90, -1024, 1024, true},
        {1.0f, 0.0f, 0, 30, -1024, 1024, false},    // 45 degrees is steeper than allowed
        {1.0f, 0.0f, 40, 50, -1024, 1024, true},
        {0.0f, 0.0f, 10, 90, -1024, 1024, false},   // flat is below the minimum slope
        {0.0f, 50.0f, 0, 90, -1024, 4, false},      // limits are tens of units: 50 is above 40
        {0.0f, 50.0f, 0, 90, 4, 6, true},
        {0.0f, -50.0f, 0, 90, -4, 1024, false},
    };
    plant->m_PaintDensity = 1.0f;
    for (const auto& c : kCases) {
        while (veg->GetNumInstances() > 0)
            veg->RemoveInstance(veg->GetInstance(0));
        parts.terrain->m_slopeX = c.slope;
        parts.terrain->m_height = c.height;
        plant->m_SlopeMin = c.slopeMin;
        plant->m_SlopeMax = c.slopeMax;
        plant->m_ElevationMin = c.elevationMin;
        plant->m_ElevationMax = c.elevationMax;
        Stamp(Vector3(200, c.height, 200), 5.0f);
        EXPECT_EQ(veg->GetNumInstances() > 0, c.places) << c.slope << " " << c.height << " " << c.slopeMin;
    }
}

TEST_F(VegetationEditTest, CountsTriesAndHeadingsFollowTheObject)
{
    // Density x radius above the brush radius: one instance a stamp.
    plant->m_PaintDensity = 40.0f;
    EXPECT_EQ(Stamp(Vector3(-300, 0, -300), 10.0f), 1);
    // Radius 100 over a spacing of 10 (object radius 0.5 x density 20): at most 100 a stamp.
    plant->m_PaintDensity = 20.0f;
    const int n = Stamp(Vector3(300, 0, 300), 100.0f);
    EXPECT_GT(n, 1);
    EXPECT_LE(n, 100);
    // No random heading: the identity rotation; a size range scales within it.
    plant->m_RandomRotation = 0.0f;
    plant->m_PaintSize = 2.0f;
    plant->m_PaintSizeVar = 1.0f;
    std::vector<VegInstance*> made;
    Stamp(Vector3(0, 0, 300), 30.0f, &made);
    ASSERT_FALSE(made.empty());
    for (VegInstance* i : made) {
        const Quaternion q = i->GetRotation();
        EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-4f);
        EXPECT_GE(i->GetScale(), 2.0f);
        EXPECT_LE(i->GetScale(), 3.0f);
    }
    // A spacing of zero stamps a bounded number of tries, never an endless loop.
    plant->m_PaintDensity = 0.0f;
    EXPECT_EQ(Stamp(Vector3(0, 0, -300), 10.0f), 1);
}

// The stamp's shortcuts (the plant's neighbours gathered once a stamp, no ground ray where the spacing
// test fails wherever the ray can land, no probe that cannot go below the lowest ground) place what the
// plain order places, bit for bit: over hills and slopes, across the quadtree's leaves, off the ground's
// edge, with and without density, size spread and slope or height limits, among another plant's
// instances and big ones of the painted plant that reach past the brush's spacing.
TEST_F(VegetationEditTest, TheStampsShortcutsPlaceWhatThePlainOrderPlaces)
{
    TerrainPart ground;
    GridShape hills;
    hills.columns = hills.rows = 110;
    hills.spacing = 1.7f;
    hills.x0 = hills.z0 = -93.5f;
    hills.height = [](float x, float z) { return 12.0f * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.25f * x + std::sin(x + z); };
    MakeGrid(ground.GetTerrain(), hills);
    // Leaves of under 8 units: the stamps' tests cross their edges.
    veg->CreateTree(1000.0f, 1000.0f, -100.0f, 100.0f, 128);
    VegetationObject* bush = veg->AddObject(category, "Models/bush.zmf");
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> spot(-90.0f, 90.0f);
    for (int i = 0; i < 1500; ++i) {
        const float x = spot(rng), z = spot(rng);
        Place(Vector3(x, hills.height(x, z), z), 1.0f, bush);
    }
    for (int i = 0; i < 40; ++i) {
        const float x = spot(rng), z = spot(rng);
        Place(Vector3(x, hills.height(x, z) - 0.5f, z), 6.0f);
    }
    const int kept = veg->GetNumInstances();
    const struct {
        float density, size, sizeSpread, slopeMin, slopeMax, elevationMin, elevationMax, radius;
        uint8_t planeAlign;
        size_t least;   // placed by the stroke at least
    } kCases[] = {
        {4.0f, 1.0f, 0.0f, 0, 90, -1024, 1024, 20.0f, 0, 100},
        {1.0f, 1.0f, 0.0f, 0, 90, -1024, 1024, 6.0f, 0, 100},
        {6.0f, 0.5f, 2.5f, 0, 90, -1024, 1024, 25.0f, 0, 50},
        {4.0f, 1.0f, 0.5f, 8, 25, -1024, 1024, 20.0f, 0, 20},
        {3.0f, 1.0f, 0.0f, 0, 90, -0.4f, 0.6f, 20.0f, 0, 20},
        {4.0f, 1.5f, 0.0f, 0, 40, -1024, 1024, 15.0f, 1, 50},
        {40.0f, 1.0f, 0.0f, 0, 90, -1024, 1024, 10.0f, 0, 1},   // one instance a stamp, 25 tries
        {0.0f, 1.0f, 0.0f, 0, 90, -1024, 1024, 10.0f, 0, 50},   // no spacing
        {-4.0f, 1.0f, 0.0f, 0, 90, -1024, 1024, 10.0f, 0, 50},  // a negative spacing never rejects
    };
    float radius = 0.0f;
    // Each placement's matrix and bounds, bit for bit.
    using Placed = std::vector<std::array<uint32_t, 22>>;
    const auto stroke = [&](bool gathered) {
        g_VegetationPaintGathered = gathered;
        SeedVegetationRandom(77);
        std::vector<VegInstance*> made;
        // Across the hills and past the ground's edge, a stamp every 6 units, twice over the same line.
        for (int pass = 0; pass < 2; ++pass)
            for (float x = -80.0f; x <= 100.0f; x += 6.0f) {
                const float z = 0.3f * x - 10.0f;
                PaintVegetation(*veg, ground, plant, Vector3(x, hills.height(x, z), z), radius, GetPaintObjectRadius(*plant),
                                &made);
            }
        Placed placed;
        for (VegInstance* i : made) {
            std::array<uint32_t, 22> bits;
            std::memcpy(bits.data(), &i->m_World, 16 * sizeof(float));
            std::memcpy(bits.data() + 16, &i->m_Bounds, 6 * sizeof(float));
            placed.push_back(bits);
            veg->RemoveInstance(i);
            veg->ReleaseInstance(i);
        }
        EXPECT_EQ(veg->GetNumInstances(), kept);
        return placed;
    };
    for (const auto& c : kCases) {
        plant->m_PaintDensity = c.density;
        plant->m_PaintSize = c.size;
        plant->m_PaintSizeVar = c.sizeSpread;
        plant->m_SlopeMin = c.slopeMin;
        plant->m_SlopeMax = c.slopeMax;
        plant->m_ElevationMin = c.elevationMin;
        plant->m_ElevationMax = c.elevationMax;
        plant->m_PlaneAlign = c.planeAlign;
        radius = c.radius;
        const Placed shortcut = stroke(true), plain = stroke(false);
        EXPECT_GE(plain.size(), c.least) << c.density << " " << c.slopeMin << " " << c.elevationMin;
        EXPECT_TRUE(shortcut == plain) << c.density << " " << c.slopeMin << " " << c.elevationMin << ": "
                                       << shortcut.size() << " and " << plain.size() << " placed";
    }
    g_VegetationPaintGathered = true;
}

TEST_F(VegetationEditTest, PlaneAlignLeansWithTheSlopeAndKeepsItsHeading)
{
    parts.terrain->m_slopeX = 1.0f;   // the test terrain's drop leaves the rotation to the caller
    plant->m_PlaneAlign = 1;
    plant->m_RandomRotation = 90.0f;
    VegInstance* i = PaintVegetationInstance(*veg, Ground(), plant, Vector3(10, 10, 10), 1.0f);
    ASSERT_NE(i, nullptr);
    // The default drop adds the ground offset to the height.
    EXPECT_NEAR(i->GetPosition().y, 10.0f - 0.5f, 1e-4f);
    float x = 0, y = 0, z = 0;
    QuaternionToEuler2(i->GetRotation(), x, y, z);
    EXPECT_GE(y, -1e-4f);
    EXPECT_LE(y, 90.0f * kDegrees + 1e-4f);
}

TEST_F(VegetationEditTest, TheScriptStrokeMatchesTheBrushAndIsOneUndoStep)
{
    const Vector3 centre(50, 0, 50);
    Stamp(centre, 15.0f);
    const std::vector<Vector3> brush = Positions();
    ASSERT_FALSE(brush.empty());
    while (veg->GetNumInstances() > 0)
        veg->RemoveInstance(veg->GetInstance(0));

    SeedVegetationRandom(1234);
    ClearUndoHistory();
    const std::vector<VegInstance*> painted = PaintVegetationFromScript(plant, centre, 15.0f);
    EXPECT_EQ(Positions(), brush);
    EXPECT_EQ(painted.size(), brush.size());
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Paint Vegetation");
    UndoLast();
    EXPECT_EQ(veg->GetNumInstances(), 0);
    RedoNext();
    EXPECT_EQ(Positions(), brush);

    // An object without a model paints nothing and pushes nothing.
    VegetationObject* empty = veg->AddObject(category, "");
    ScopedCollect log;
    EXPECT_TRUE(PaintVegetationFromScript(empty, centre, 15.0f).empty());
    EXPECT_EQ(GetUndoCount(), 1);
}

TEST_F(VegetationEditTest, ARecordFromBeforeARebuildRefusesAndTouchesNothing)
{
    VegetationPaintUndo* record = NewVegetationPaintUndo(plant);
    ASSERT_NE(record, nullptr);
    Stamp(Vector3(0, 0, 0), 10.0f, &record->m_Instances);
    ASSERT_FALSE(record->m_Instances.empty());
    const std::string path = (dir / "cover.qvg").string();
    ASSERT_TRUE(veg->ExportToFile(path.c_str()));

    // The import clears the vegetation (a new generation) and builds new instances.
    ASSERT_TRUE(veg->ImportFile(path.c_str()));
    const std::vector<Vector3> rebuilt = Positions();
    ASSERT_EQ(rebuilt.size(), record->m_Instances.size());
    {
        ScopedCollect log;
        record->Undo();
        EXPECT_TRUE(log.Saw("\"Paint Vegetation\" was made before the vegetation was rebuilt: nothing is done"));
        record->Redo();
    }
    EXPECT_EQ(Positions(), rebuilt);
    // Released stale, it gives back nothing (the old instances' pool is gone: ASan checks).
    record->m_Removed = true;
    record->Release();
    EXPECT_EQ(Positions(), rebuilt);
}

TEST_F(VegetationEditTest, APaintRecordThatFallsOffTheHistoryFreesItsRemovedInstances)
{
    VegetationPaintUndo* record = NewVegetationPaintUndo(plant);
    ASSERT_NE(record, nullptr);
    Stamp(Vector3(0, 0, 0), 10.0f, &record->m_Instances);
    const size_t painted = record->m_Instances.size();
    PushUndo(record);
    UndoLast();
    EXPECT_EQ(veg->GetNumInstances(), 0);
    const int unused = veg->GetPool().GetNumUnused();
    ClearUndoHistory();   // the redo tail goes: the record gives its instances back
    EXPECT_EQ(veg->GetPool().GetNumUnused(), unused + int(painted));
}

TEST_F(VegetationEditTest, PoolsGrowByBlocksAndRefuseAtTheirLimit)
{
    // More than 24 live paint records make a second block.
    std::vector<VegetationPaintUndo*> paints;
    for (int i = 0; i < 25; ++i)
        paints.push_back(NewVegetationPaintUndo(plant));
    EXPECT_GE(GetVegetationUndoPoolState(0).blocks, 2);
    for (VegetationPaintUndo* r : paints)
        r->Release();

    // The delete pool at its limit: the next step is refused with a warning.
    std::vector<VegetationDeleteUndo*> held;
    for (;;) {
        const VegetationUndoPoolState s = GetVegetationUndoPoolState(1);
        if (s.blocks == kVegetationUndoMaxBlocks && s.unused == 0)
            break;
        VegetationDeleteUndo* r = NewVegetationDeleteUndo();
        ASSERT_NE(r, nullptr);
        held.push_back(r);
    }
    {
        ScopedCollect log;
        EXPECT_EQ(NewVegetationDeleteUndo(), nullptr);
        EXPECT_TRUE(log.Saw("Too many \"Delete Vegetation\" records are in use: the step is refused"));
    }
    for (VegetationDeleteUndo* r : held)
        r->Release();
    VegetationDeleteUndo* again = NewVegetationDeleteUndo();
    EXPECT_NE(again, nullptr);
    again->Release();
}

TEST_F(VegetationEditTest, TransformAndBrightnessRecordsRestoreExactly)
{
    VegInstance* a = Place(Vector3(10, 0, 10), 0.5f);
    VegInstance* b = Place(Vector3(20, 0, 20), 2.0f);
    const Matrix oldA = a->m_World, oldB = b->m_World;
    for (int type : {1, 2, 3}) {
        VegetationTransformUndo* record = NewVegetationTransformUndo(type);
        ASSERT_NE(record, nullptr);
        record->Capture({a, b});
        a->SetScale(3.0f);
        b->SetPosition(Vector3(40, 1, 40));
        b->SetRotation(Quaternion::FromAxisAngle(1.0f, Vector3(0, 1, 0)));
        record->CaptureNew();
        const Matrix newA = a->m_World, newB = b->m_World;
        const float newScale = a->GetScale();
        PushUndo(record);
        UndoLast();
        EXPECT_EQ(a->m_World, oldA) << type;
        EXPECT_EQ(b->m_World, oldB) << type;
        EXPECT_EQ(a->m_World.m[3][3], 1.0f);
        if (type == 2)
            EXPECT_EQ(a->GetScale(), 0.5f);
        RedoNext();
        EXPECT_EQ(a->m_World, newA) << type;
        EXPECT_EQ(b->m_World, newB) << type;
        if (type == 2)
            EXPECT_EQ(a->GetScale(), newScale);
        UndoLast();
        a->m_Scale = 0.5f;
    }
    // The tree follows the restored matrix: the instance is found where it is.
    VegInstance* found[4];
    EXPECT_EQ(veg->FindInstancesInBox(Box3(Vector3(19, -5, 19), Vector3(22, 5, 22)), found, 4, 0), 1);

    // Brightness: 2 stores 255; Add clamps; undo gives the values from before.
    VegetationBrightnessUndo* bright = NewVegetationBrightnessUndo();
    bright->CollectSelected({a, b});
    bright->SetBrightness(2.0f);
    EXPECT_EQ(a->GetBrightness(), 255);
    bright->AddBrightness(-0.5f);
    EXPECT_EQ(b->GetBrightness(), 255 - 64);
    bright->StoreNewValues();
    PushUndo(bright);
    UndoLast();
    EXPECT_EQ(a->GetBrightness(), 128);
    RedoNext();
    EXPECT_EQ(a->GetBrightness(), 255 - 64);
}

TEST_F(VegetationEditTest, SelectRecordsRestoreTheOrderAndOnlyActOnTheirControl)
{
    TestSelection selection;
    SetActiveVegetationSelectionQuery([&] { return &selection; });
    std::vector<VegInstance*> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(Place(Vector3(float(i) * 10.0f, 0, 0)));
    for (VegInstance* i : five)
        i->m_Selected = 1;
    selection.list = five;

    // Remove the second and the fourth; undo restores the order, redo takes them out again.
    VegetationSelectUndo* remove = NewVegetationSelectUndo(&selection, VegetationSelectUndo::kRemove);
    for (VegInstance* i : {five[1], five[3]}) {
        const auto it = std::find(selection.list.begin(), selection.list.end(), i);
        remove->m_Instances.push_back(i);
        remove->m_Indices.push_back(int(it - selection.list.begin()));
        i->m_Selected = 0;
        selection.list.erase(it);
    }
    PushUndo(remove);
    UndoLast();
    EXPECT_EQ(selection.list, five);
    EXPECT_EQ(five[3]->m_Selected, 1);
    RedoNext();
    EXPECT_EQ(selection.list, (VegInstanceList{five[0], five[2], five[4]}));
    EXPECT_EQ(five[1]->m_Selected, 0);

    // A control with another id (a new control at the same address) is not touched.
    selection.id = 8;
    {
        ScopedCollect log;
        UndoLast();
        EXPECT_TRUE(log.Saw("belongs to a vegetation selection that is gone"));
    }
    EXPECT_EQ(selection.list.size(), 3u);
}

TEST_F(VegetationEditTest, DeletingAnObjectOrACategoryUndoesToItsPlace)
{
    VegetationObject* bush = veg->AddObject(category, "Models/bush.zmf");
    VegetationCategory* herbs = veg->AddCategory("Herbs");
    VegetationObject* herb = veg->AddObject(herbs, "Models/plant.zmf");
    Place(Vector3(0, 0, 0));
    Place(Vector3(5, 0, 0), 1.0f, bush);
    Place(Vector3(9, 0, 0), 1.0f, herb);

    auto* record = new VegetationDeleteObject();
    record->Delete(*veg, plant);
    PushUndo(record);
    EXPECT_EQ(category->m_Objects.size(), 1u);
    EXPECT_EQ(veg->GetNumInstances(), 2);
    UndoLast();
    ASSERT_EQ(category->m_Objects.size(), 2u);
    EXPECT_EQ(category->m_Objects[0].get(), plant);
    EXPECT_EQ(veg->CountInstancesOfObject(plant), 1);
    RedoNext();
    EXPECT_EQ(veg->CountInstancesOfObject(plant), 0);
    UndoLast();

    auto* whole = new VegetationDeleteCategory();
    whole->Delete(*veg, category);
    PushUndo(whole);
    EXPECT_EQ(veg->GetNumCategories(), 1);
    EXPECT_EQ(veg->GetNumInstances(), 1);
    UndoLast();
    ASSERT_EQ(veg->GetNumCategories(), 2);
    EXPECT_EQ(veg->GetCategory(0), category);
    EXPECT_EQ(veg->GetNumInstances(), 3);
    RedoNext();
    // Dropped while deleted, the record destroys the category with its objects and instances.
    const int unused = veg->GetPool().GetNumUnused();
    ClearUndoHistory();
    EXPECT_EQ(veg->GetPool().GetNumUnused(), unused + 2);
}

TEST_F(VegetationEditTest, ExportThenImportIsLosslessAndADamagedFileChangesNothing)
{
    VegetationObject* bush = veg->AddObject(veg->AddCategory("Shrubs"), "Models/bush.zmf");
    bush->m_Flags = VEG_CAST_SHADOW | VEG_ALPHA_BLEND;
    bush->m_PaintDensity = 3.0f;
    bush->m_SlopeMax = 40.0f;
    bush->m_DefaultBrightness = 0.75f;
    bush->SetViewDist(100.0f);
    plant->m_Hidden = 1;
    plant->m_PlaneAlign = 1;
    Place(Vector3(1, 2, 3), 1.5f);
    Place(Vector3(-4, 0, 8), 0.5f, bush)->SetBrightness(200);
    const std::string first = (dir / "first.qvg").string(), second = (dir / "second.qvg").string();
    ASSERT_TRUE(veg->ExportToFile(first.c_str()));
    ASSERT_TRUE(veg->ImportFile(first.c_str()));
    ASSERT_TRUE(veg->ExportToFile(second.c_str()));
    EXPECT_EQ(FileBytes(first), FileBytes(second));
    ASSERT_NE(veg->FindObject("bush"), nullptr);
    EXPECT_EQ(veg->FindObject("bush")->m_FarDistSq, 1000000.0f);

    // Cut anywhere, the file is refused and the vegetation is left exactly as it was.
    const std::vector<uint8_t> bytes = FileBytes(first);
    VegetationCategory* kept = veg->GetCategory(0);
    const std::vector<Vector3> positions = Positions();
    for (size_t cut : {size_t(6), bytes.size() / 3, bytes.size() / 2, bytes.size() - 60}) {
        const std::string damaged = (dir / "damaged.qvg").string();
        ASSERT_TRUE(WriteBytes(damaged, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut))));
        ScopedCollect log;
        EXPECT_FALSE(veg->ImportFile(damaged.c_str())) << cut;
        EXPECT_TRUE(log.Saw("WARNING: Damaged vegetation file")) << cut;
        EXPECT_EQ(veg->GetCategory(0), kept);
        EXPECT_EQ(Positions(), positions);
    }
}

} // namespace Zint::Test

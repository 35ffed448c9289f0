// The ray helpers, the grass vision map, the waypoints' vision levels and generate_vision_box_code.
#include "World/AI/Generators/VisionLevel.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/Objects/Triggers/TriggerObject.h"
#include "World/Tools/LightSampling.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"

#include "Kernel/ConCommand.h"
#include "Kernel/TaskProgress.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <random>
#include <vector>

namespace Zint::Test {
namespace {

// Gives each test flat ground at height 0 and marks the fixture's plant as part of the grass
// layer. A test may move or invalidate the ground through the terrain pointer.
class VisionTest : public AILevelTest {
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        terrain = FlatGround(0.0f);
        ASSERT_NE(terrain, nullptr);
        plant->m_Flags |= VEG_GRASS_LAYER;
    }
    void TearDown() override
    {
        // The hook outlives a single test, so it is removed here as well: a test that leaves early
        // on a failed assertion must not pass its hook on to the next one.
        TaskProgress::SetPumpHook(nullptr);
        AILevelTest::TearDown();
    }
    FlatTerrain* terrain = nullptr;
};

TEST_F(VisionTest, GroundProbeAndModelRayTable)
{
    WorldBrush* brush = Box({20, 0, 20}, {30, 10, 30});
    ASSERT_NE(brush, nullptr);
    const struct {
        const char* what;
        bool valid;
        float height;
        Vector3 point;
        bool hits;
        float y;
    } probes[] = {
        {"terrain below", true, 5.0f, {10, 0, 10}, true, 5.0f},
        {"terrain above the probe's start", true, 2000.0f, {10, 0, 10}, false, 0.0f},
        {"no terrain", false, 0.0f, {10, 0, 10}, false, 0.0f},
        {"brushes are not ground", true, -3.0f, {25, 50, 25}, true, -3.0f},
    };
    for (const auto& c : probes) {
        terrain->m_valid = c.valid;
        terrain->m_height = c.height;
        // ProbeGround writes the height it finds into the point's y, so it works on a copy and the
        // table keeps the starting height.
        Vector3 p = c.point;
        EXPECT_EQ(ProbeGround(p), c.hits) << c.what;
        // On a miss y must still be the starting height, not a zero or a half-made result.
        EXPECT_FLOAT_EQ(p.y, c.hits ? c.y : c.point.y) << c.what;
    }

    // The box spans y 0 to 10 and x 20 to 30. A ray down from y = 20 meets the top after 10 units,
    // one of length 5 ends at y = 15, and the sideways ray from x = 0 reaches the side after 20.
    const struct {
        const char* what;
        Vector3 origin, direction;
        float length;
        bool hits;
        float distance;
    } rays[] = {
        {"down onto the top", {25, 20, 25}, {0, -1, 0}, 100.0f, true, 10.0f},
        {"beside it", {35, 20, 25}, {0, -1, 0}, 100.0f, false, 0.0f},
        {"too short", {25, 20, 25}, {0, -1, 0}, 5.0f, false, 0.0f},
        {"across a side", {0, 5, 25}, {1, 0, 0}, 100.0f, true, 20.0f},
    };
    for (const auto& c : rays) {
        ModelRayHit hit;
        EXPECT_EQ(ModelRayTest(brush->GetModelContext(), *brush->GetWorldMatrix(), c.origin, c.direction, c.length,
                               FLT_MAX, &hit, true, 1),
                  c.hits)
            << c.what;
        // The distance is checked for hits alone; after a miss the record is not relied on.
        if (c.hits)
            EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.what;
    }
}

// A leaf brush: one upward face at height 1 over x and z 0..1, u along x; its skin 1 has an
// alpha-tested material with a texture of two texels, the left one clear, the right one opaque.
TEST_F(VisionTest, AlphaTestedFacesLetRaysThroughClearTexels)
{
    D3D9::SetScenario(D3D9::DefaultScenario());
    Win32::WindowRecordPtr window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
    auto* rs = new RenderServer();
    RenderFilter filter;
    ASSERT_TRUE(rs->Initialize(&filter));
    VideoMode mode{};
    ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, 0x492));
    // The top byte is alpha. Both texels are white, so the alpha test alone can tell them apart.
    const uint32_t texels[2] = {0x00FFFFFFu, 0xFFFFFFFFu};
    std::string error;
    const std::string texture = (dir / "leaf.png").string();
    ASSERT_TRUE(D3D9::WritePng(texture, texels, 2, 1, false, &error)) << error;

    ZmfModelLayout leaf;
    ZmfNodeLayout face;
    face.name = "Top";
    face.positions = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    face.faces = {0, 1, 2, 0, 2, 3};
    // One u, v pair for each of the four positions, with u equal to x and v equal to z. The two
    // faces share the diagonal from corner 0 to corner 2.
    face.texCoords = {{0, 0, 0, 1, 1, 1, 1, 0}};
    leaf.nodes = {face};
    leaf.boxMin[0] = leaf.boxMin[1] = leaf.boxMin[2] = 0.0f;
    leaf.boxMax[0] = leaf.boxMax[1] = leaf.boxMax[2] = 1.0f;
    // Skin 0 is "plain" and skin 1 is "leaf". The alpha test is switched on in skin 1 alone, which
    // leaves skin 0 as the control case.
    leaf.script = SkinsDocument({{"plain"}, {"leaf"}});
    ASSERT_TRUE(WriteFileBytes((dir / "leaf.zmf").string(), WriteZmf(leaf)));
    {
        auto* brush = AsBrush(world->CreateBrush("game:leaf.zmf", {0, 0, 0}, {1, 1, 1}, Quaternion(), 0));
        ASSERT_NE(brush, nullptr);
        Material* material = brush->GetModel()->GetSkin(1).GetMaterial(0);
        ASSERT_NE(material, nullptr);
        material->SetBlendMode(MATERIAL_BLEND_ALPHA_TEST);
        material->SetTextureName(0, texture.c_str());
        material->LoadTextures();
        ASSERT_NE(material->GetTexture(0), nullptr);
        // With two texels across, x = 0.25 gives u = 0.25 in the left, clear texel and x = 0.75
        // falls in the right, opaque one.
        const struct {
            const char* what;
            int skin;
            float x;
            bool hits;
        } rays[] = {
            {"clear texel", 1, 0.25f, false},
            {"opaque texel", 1, 0.75f, true},
            {"no alpha test in the other skin", 0, 0.25f, true},
        };
        for (const auto& c : rays) {
            brush->SetSkin(c.skin);   // the context notes which meshes test alpha when the skin is set
            ModelRayHit hit;
            EXPECT_EQ(ModelRayTest(brush->GetModelContext(), *brush->GetWorldMatrix(), {c.x, 5, 0.5f}, {0, -1, 0},
                                   10.0f, FLT_MAX, &hit, true, 0),
                      c.hits)
                << c.what;
            // From y = 5 down to the face at y = 1 is 4 units.
            if (c.hits)
                EXPECT_NEAR(hit.distance, 4.0f, 1e-4f) << c.what;
        }
        material->ReleaseTextures();   // before the render server goes
        // Once detached, the brush is the test's to delete. The enclosing block ends its life
        // before the render server is released.
        world->DetachObject(brush);
        delete brush;
    }
    EXPECT_EQ(rs->Release(), -1);
}

// A map of 20 by 20 pixels of 5 units over 0..100.
constexpr int kSide = 20;
const Box3 kMapBox({0, 0, 0}, {100, 10, 100});

TEST_F(VisionTest, GrassMapIsClearWithoutPlantsAndDarkAroundABlock)
{
    // The map starts at -1, which is neither clear nor dark, so a pixel that was never written
    // fails the check.
    std::vector<float> map(kSide * kSide, -1.0f);
    ASSERT_TRUE(GenerateVisionLevel(kMapBox, map.data(), kSide, 64, 2.5f, 0));
    for (float v : map)
        EXPECT_EQ(v, 1.0f);

    // The bounds are copied from the planted instance, so the expectations below follow its real
    // extent and not the size asked for.
    const Box3 block = Plant({50, 0, 50}, 6.0f)->m_Bounds;
    ASSERT_TRUE(GenerateVisionLevel(kMapBox, map.data(), kSide, 64, 2.5f, 0));
    // Sight lines climb 0.2 a unit from 2.5: farther than this they pass over the block.
    const float clears = (block.max.y - 2.5f) / 0.2f;
    // A block top at 6, for example, would be cleared from (6 - 2.5) / 0.2 = 17.5 units away.
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            // Pixel (i, j) stands for the world point (5i, 5j), and rows of the map run along z.
            const float x = float(i) * 5.0f, z = float(j) * 5.0f;
            // The distance to the block along one axis: positive on the side where the point lies
            // outside, 0 between the two faces. Together dx and dz give the distance to the
            // footprint, 0 inside it.
            const float dx = std::max({block.min.x - x, x - block.max.x, 0.0f});
            const float dz = std::max({block.min.z - z, z - block.max.z, 0.0f});
            const float gap = std::sqrt(dx * dx + dz * dz);
            const float v = map[size_t(j * kSide + i)];
            // Two zones are checked: beyond the clearing distance, with half a unit to spare,
            // nothing may darken, and within 10 units outside the footprint something must. Pixels
            // inside the footprint and those in between are left open.
            if (gap > clears + 0.5f)
                EXPECT_EQ(v, 1.0f) << i << ", " << j;
            else if (gap > 0.0f && gap < 10.0f)
                EXPECT_LT(v, 1.0f) << i << ", " << j;
        }
}

TEST_F(VisionTest, GrassTraceMatchesTheScanOfEveryPlant)
{
    // Plants of many sizes, turned and leaning, some tall enough to block the climbing sight lines
    // far off, some too low to block any.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(0.0f, 100.0f), size(0.3f, 9.0f), angle(0.0f, 6.28f);
    for (int i = 0; i < 60; ++i) {
        Vegetation::Instance* p = vegetation->CreateInstance(
            plant, {at(rng), 0, at(rng)}, size(rng),
            Quaternion::FromAxisAngle(angle(rng), Vector3(0.3f, 1.0f, 0.2f).GetNormalized()));
        ASSERT_NE(p, nullptr);
    }
    int darker = 0;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const Vector3 ground(float(i) * 5.0f + 0.5f, 0.0f, float(j) * 5.0f + 0.5f);
            const float fast = TraceVegetationVisibility(ground, 64, 2.5f);
            // The switch is shared state, not an argument. It has to go back to false at once, or
            // the next "fast" trace would scan every plant too and the comparison would prove
            // nothing.
            SetVisionScanAllPlants(true);
            const float brute = TraceVegetationVisibility(ground, 64, 2.5f);
            SetVisionScanAllPlants(false);
            // The match is exact, not within a tolerance: the quick trace may leave out only
            // plants that cannot change the result.
            EXPECT_EQ(fast, brute) << i << ", " << j;
            darker += fast < 1.0f;
        }
    // More than 100 of the 400 points must be darkened. Otherwise both traces could agree merely
    // by finding everything clear.
    EXPECT_GT(darker, kSide * kSide / 4);   // the plants do block
}

TEST_F(VisionTest, GrassMapStopAndRefusedSizes)
{
    std::vector<float> map(kSide * kSide, -1.0f);
    // The stop is pressed at the first pump that reports some progress, so the run ends part way
    // through and not before its first pixel.
    TaskProgress::SetPumpHook([](TaskProgress& p) {
        auto& headless = static_cast<HeadlessTaskProgress&>(p);
        if (headless.m_Percent > 0.0f)
            headless.PressStop();
    });
    EXPECT_FALSE(GenerateVisionLevel(kMapBox, map.data(), kSide, 32, 2.5f, 1));
    // Stopped at the first update, after 100 pixels (columns 0 to 4): the others are untouched.
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            EXPECT_EQ(map[size_t(j * kSide + i)], i < 5 ? 1.0f : -1.0f) << i << ", " << j;
    TaskProgress::SetPumpHook(nullptr);

    // Zero, a negative size and one above the limit. The buffer holds a single float, so the
    // refusal has to come before anything is written to the map.
    for (const int size : {0, -3, kMaxVisionMapSize + 1}) {
        float probe = -1.0f;
        ScopedCollect log;
        EXPECT_FALSE(GenerateVisionLevel(kMapBox, &probe, size, 32, 2.5f, 0)) << size;
        EXPECT_EQ(probe, -1.0f);
        EXPECT_TRUE(log.Saw("WARNING: ")) << size;
    }

    // Smoothing: only inner pixels change, each to (8 neighbours + 4 centre) / 12.
    float small[9] = {1, 1, 1, 1, 0, 1, 1, 1, 1};
    BlurVisionMap(small, 3, 2);
    // The first pass gives (8 + 4 * 0) / 12 = 0.667, and the second starts from that value: (8 + 4
    // * 0.667) / 12 = 0.889.
    EXPECT_FLOAT_EQ(small[4], (8.0f + 4.0f * (8.0f / 12.0f)) / 12.0f);
    for (int k : {0, 1, 2, 3, 5, 6, 7, 8})
        EXPECT_EQ(small[k], 1.0f);
}

TEST_F(VisionTest, WaypointVisionLevelsFromTheLightAndKeptWhenSet)
{
    Box({-5, 8, -5}, {5, 9, 5});   // a roof over the second waypoint
    WayPointObject* open = Point({40, 0, 40}, 0);
    WayPointObject* covered = Point({0, 0, 0}, 0);
    WayPointObject* fixed = Point({60, 0, 60}, 0);
    // The second argument says whether the level counts as set. With true, HasVisionLevel reports
    // it; with false the number changes but the waypoint remains automatic.
    fixed->SetVisionLevel(0.25f, true);
    ASSERT_TRUE(fixed->HasVisionLevel());
    for (WayPointObject* wp : {open, covered, fixed})
        Select(wp);
    Manager().GenerateVisionLevels();
    for (WayPointObject* wp : {open, covered}) {
        // The expected light is taken at the position the waypoint itself reports, not at the one
        // it was created with.
        Vector3 p;
        wp->GetPosition(&p);
        // Exact equality holds because the level should be the very number ComputeLightingAt
        // returns for that place.
        EXPECT_EQ(wp->GetVisionLevel(), ComputeLightingAt(*world, p)) << wp->GetName();
        EXPECT_FALSE(wp->HasVisionLevel());
    }
    // Among several, a set level is computed too and stays marked as set.
    Vector3 f;
    fixed->GetPosition(&f);
    EXPECT_EQ(fixed->GetVisionLevel(), ComputeLightingAt(*world, f));
    EXPECT_TRUE(fixed->HasVisionLevel());

    // The automatic level comes through the waypoint's own update; a set one is kept.
    open->SetVisionLevel(0.5f, false);
    // The 0.5 just stored stands in for an outdated level, which the update has to replace.
    open->UpdateVisionLevel();
    Vector3 o;
    open->GetPosition(&o);
    EXPECT_EQ(open->GetVisionLevel(), ComputeLightingAt(*world, o));
    // The group run above overwrote the 0.25, so it is set again before checking that the
    // waypoint's own update leaves it alone.
    fixed->SetVisionLevel(0.25f, true);
    fixed->UpdateVisionLevel();
    EXPECT_EQ(fixed->GetVisionLevel(), 0.25f);
}

TEST_F(VisionTest, VisionBoxCodeForSelectedTriggers)
{
    // Builds a trigger with its command in slot 0 and hands it to the world. The raw pointer is
    // taken before release() gives up ownership, and the test uses it without owning it.
    const auto trigger = [&](const Vector3& at, const char* command) {
        std::unique_ptr<TriggerObject> t = TriggerObject::Create();
        t->SetDim({2, 3, 4});
        t->SetPosition(&at);
        t->SetCommand(0, command);
        TriggerObject* raw = t.get();
        EXPECT_TRUE(world->AttachObject(t.release()));
        return raw;
    };
    TriggerObject* a = trigger({10, 0, 20}, "1");
    // A waypoint is selected between the two triggers to show how other objects affect the output.
    WayPointObject* between = Point({0, 0, 0}, 0);
    TriggerObject* b = trigger({-5, 1, 2}, "AI.Level");
    for (ObjectClass* o : std::initializer_list<ObjectClass*>{a, between, b})
        Select(o);
    // Builds the expected line from the object's own bounding box, so the test fixes the text
    // format and the order of the numbers without repeating the box arithmetic.
    const auto line = [](ObjectClass* o, const char* name, const char* text) {
        Box3 box;
        o->GetAABB(&box);
        char s[256];
        std::snprintf(s, sizeof s, "AI.AddBlockVisionBox( %3.3f, %3.3f, %3.3f, %3.3f, %3.3f, %3.3f, '%s', %s);",
                      double(box.min.x), double(box.min.y), double(box.min.z), double(box.max.x), double(box.max.y),
                      double(box.max.z), name, text);
        return std::string(s);
    };
    ConCommand* command = ConCommand::Find("generate_vision_box_code");
    ASSERT_NE(command, nullptr);
    EXPECT_STREQ(command->GetHelp(), "Generate vision box code");
    CollectDevice out;
    ParseArgs args;
    args.Parse("generate_vision_box_code");
    command->Run(args, &out);
    // The waypoint yields no line. This has to be an assertion that stops the test, since the two
    // lines are indexed next.
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0], line(a, "VB 0", "1"));
    // The number after VB is the place in the whole selection, not among the triggers: the
    // waypoint uses up 1, so the second trigger is 2.
    EXPECT_EQ(out.lines[1], line(b, "VB 2", "AI.Level"));
}

} // namespace
} // namespace Zint::Test

// The level statistics commands: model uses, view distances and voice effect uses.
#include "World/AI/Generators/LevelStats.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/ConCommand.h"
#include "Kernel/VScriptSave.h"
#include "World/AI/AIAnchorObject.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace Zint::Test {
namespace {

using LevelStatsTest = AILevelTest;

// The crate gets a model file of its own so the level holds two models with different counts: one
// crate against three boxes, which the command must list as cube.zmf. The crate is placed last,
// yet its line is expected first.
TEST_F(LevelStatsTest, BrushStatsListTheLeastUsedModelFirst)
{
    ASSERT_TRUE(WriteFileBytes((dir / "Models" / "crate.zmf").string(), WriteZmf(SolidUnitCubeModel())));
    for (int i = 0; i < 3; ++i)
        Box({float(10 * i), 0, 0}, {float(10 * i + 2), 5, 2});
    ASSERT_NE(world->CreateBrush("game:Models/crate.zmf", {50, 0, 0}, {2, 2, 2}, Quaternion(), 0), nullptr);
    ScopedCollect log;
    ExecuteCommand("print_brush_stats", &log.device);
    std::vector<std::string> lines;
    // Keeps just the model lines, in printed order, so other output can't shift the indexes
    // checked below.
    for (const std::string& line : log.device.lines)
        if (line.rfind("Model <", 0) == 0)
            lines.push_back(line);
    // Must be an ASSERT: with fewer than two lines, indexing lines[0] and lines[1] would run past
    // the end.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(log.device.lines);
    EXPECT_NE(lines[0].find("crate.zmf> Uses <1>"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("cube.zmf> Uses <3>"), std::string::npos) << lines[1];
}

TEST_F(LevelStatsTest, ViewDistancesFollowTheModelsSize)
{
    // The three results fit ten times the longest side, halved when the second argument is true:
    // 50 gives 500 or 250, and 2 gives 20.
    EXPECT_FLOAT_EQ(ViewDistanceOf({10, 50, 20}, false), 500.0f);
    EXPECT_FLOAT_EQ(ViewDistanceOf({10, 50, 20}, true), 250.0f);
    EXPECT_FLOAT_EQ(ViewDistanceOf({2, 1, 2}, false), 20.0f);
    WorldBrush* brush = Box({0, 0, 0}, {30, 30, 30});   // a unit model, scaled
    // Cleared first, so the distance read back has to come from the command. The expected 10 is
    // ten times the unit model's side; the scaled side of 30 would give 300.
    brush->SetViewDist(0.0f);
    ExecuteCommand("generate_view_dist", nullptr);
    EXPECT_FLOAT_EQ(brush->GetViewDist(), 10.0f);
}

TEST_F(LevelStatsTest, SoundStatsCountTheVoiceEffectsOfAnchorsMostUsedFirst)
{
    // The longest name inside the text wins.
    const VoiceNames names{"Hit", "HitHard", "Shout"};
    std::string matched;
    // "Hit" also occurs in this text and stands earlier in the list, so taking the first match
    // would give the wrong name.
    EXPECT_TRUE(MatchVoiceSfx("HitHard_01", names, matched));
    EXPECT_EQ(matched, "HitHard");
    EXPECT_FALSE(MatchVoiceSfx("Walk", names, matched));
    {
        ScopedCollect log;
        // Runs before the Sounds file is written, so the command must report the failed load and
        // print no count.
        ExecuteCommand("print_sound_stats", &log.device);
        EXPECT_TRUE(log.Saw("Can't load basesoundssfx"));
        EXPECT_FALSE(log.Saw("Num sfx"));
    }
    // The file in another letter case than the name the command asks for.
    std::filesystem::create_directories(dir / "Sounds");
    {
        VScriptSave root;
        root.InitRoot();
        VScriptSave* voice = root.AddBlock("Channel", "voice");
        for (const char* e : {"Hit", "HitHard", "Shout"})
            voice->AddBlock("effect", e);
        root.AddBlock("channel", "steps")->AddBlock("effect", "Gravel");
        ASSERT_TRUE(root.Save((dir / "Sounds" / "basesoundsfx.zintvs").string().c_str()));
    }
    const auto anchor = [&](const char* name, uint32_t action, std::vector<const char*> texts) {
        auto made = std::make_unique<AIAnchorObject>();
        made->SetName(name);
        made->SetAction(action);
        for (const char* text : texts) {
            TemplateParams::Declaration d;
            d.Decl = ITemplateManager::T_STRING;
            d.name = "Sound";
            d.text = text;
            made->GetParams().m_Params.push_back(d);
        }
        // release() gives up the pointer, so the unique_ptr doesn't delete the attached anchor
        // when the lambda ends. A failed ASSERT leaves just the lambda, not the test.
        ASSERT_TRUE(world->AttachObject(made.release()));
    };
    // Expected uses: Shout 2, from a1 and a2, and HitHard 1. Counting the idle anchor would make
    // Shout 3.
    anchor("a1", 5, {"HitHard_01", "Shout_a", "Gravel"});
    anchor("a2", 7, {"Shout_b"});
    anchor("idle", 0, {"Shout_c"});
    ScopedCollect log;
    ExecuteCommand("print_sound_stats", &log.device);
    const std::vector<std::string>& lines = log.device.lines;
    // Gives the index of the first line starting with the text, or lines.size() if there is none,
    // so "less than size" below means the line was printed.
    const auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; }) -
               lines.begin();
    };
    EXPECT_LT(at("Num sfx: 3"), std::ptrdiff_t(lines.size())) << ::testing::PrintToString(lines);
    EXPECT_LT(at("AnimSound: <HitHard_01>. Object: <a1>"), std::ptrdiff_t(lines.size()));
    EXPECT_LT(at("AnimSound: <Shout_b>. Object: <a2>"), std::ptrdiff_t(lines.size()));
    EXPECT_FALSE(log.Saw("Shout_c")) << "an anchor without an action is left out";
    EXPECT_FALSE(log.Saw("Gravel")) << "only the voice channel counts";
    // This also proves that "Shout 2" was printed: a missing line gives lines.size(), which is
    // never less than another result.
    EXPECT_LT(at("Shout 2"), at("HitHard 1")) << ::testing::PrintToString(lines);
}

} // namespace
} // namespace Zint::Test

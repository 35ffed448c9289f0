// The level statistics commands: model uses and view distances.
#include "World/AI/Generators/LevelStats.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/ConCommand.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace Zint::Test {
namespace {

using LevelStatsTest = AILevelTest;

TEST_F(LevelStatsTest, BrushStatsListTheLeastUsedModelFirst)
{
    ASSERT_TRUE(WriteFileBytes((dir / "Models" / "crate.zmf").string(), WriteZmf(SolidUnitCubeModel())));
    for (int i = 0; i < 3; ++i)
        Box({float(10 * i), 0, 0}, {float(10 * i + 2), 5, 2});
    ASSERT_NE(world->CreateBrush("game:Models/crate.zmf", {50, 0, 0}, {2, 2, 2}, Quaternion(), 0), nullptr);
    ScopedCollect log;
    ExecuteCommand("print_brush_stats", &log.device);
    std::vector<std::string> lines;
    for (const std::string& line : log.device.lines)
        if (line.rfind("Model <", 0) == 0)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(log.device.lines);
    EXPECT_NE(lines[0].find("crate.zmf> Uses <1>"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("cube.zmf> Uses <3>"), std::string::npos) << lines[1];
}

TEST_F(LevelStatsTest, ViewDistancesFollowTheModelsSize)
{
    EXPECT_FLOAT_EQ(ViewDistanceOf({10, 50, 20}, false), 500.0f);
    EXPECT_FLOAT_EQ(ViewDistanceOf({10, 50, 20}, true), 250.0f);
    EXPECT_FLOAT_EQ(ViewDistanceOf({2, 1, 2}, false), 20.0f);
    WorldBrush* brush = Box({0, 0, 0}, {30, 30, 30});   // a unit model, scaled
    brush->SetViewDist(0.0f);
    ExecuteCommand("generate_view_dist", nullptr);
    EXPECT_FLOAT_EQ(brush->GetViewDist(), 10.0f);
}

} // namespace
} // namespace Zint::Test

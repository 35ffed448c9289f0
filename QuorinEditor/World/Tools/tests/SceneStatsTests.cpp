// Scene statistics over real brushes: each model counted once plus every instance, layers that leave
// their brushes out, and the sorted model report.
#include "World/Tools/SceneStats.h"

#include "World/Brushes/tests/BrushFixture.h"
#include "World/LayerRecord.h"
#include "World/Tools/ToolCommands.h"

#include "Kernel/ConCommand.h"
#include "MeshSystem/ZmfModelRef.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// Places brushes in a test world and checks the memory totals and the ShowModels text against
// sizes asked from the models themselves, so the tests hold no fixed model sizes. SetUp lets the
// base fixture prepare the level, then writes big.zmf, a cube with two more top-face nodes, which
// has to take more memory than the default model. Both tests place two brushes with the default
// model and one with big.zmf, so a shared model and a model used once are present together.
class SceneStatsTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        BrushLevelTest::SetUp();
        ZmfModelLayout big = CubeModel();
        big.nodes.push_back(TopFace("Second"));
        big.nodes.push_back(TopFace("Third"));
        WriteModel("big.zmf", big);
    }
};

TEST_F(SceneStatsTest, ModelsCountOnceAndInstancesEach)
{
    SceneMemoryStats empty = GetMemoryStats(*world);
    EXPECT_EQ(empty.modelBytes, 0u);
    EXPECT_EQ(empty.textureBytes, 0u);

    WorldBrush* a = Place({0, 0, 0});
    Place({5, 0, 0});
    WorldBrush* c = Place({9, 0, 0}, {1, 1, 1}, "game:big.zmf");
    ASSERT_NE(a->GetModel(), nullptr);
    ASSERT_NE(c->GetModel(), nullptr);
    const uint32_t cube = a->GetModel()->GetMemorySize();
    const uint32_t big = c->GetModel()->GetMemorySize();
    ASSERT_GT(big, cube);
    // Three brushes share two models: the default model's bytes count once although a and the
    // second brush both use it, while the instance bytes count three times.
    EXPECT_EQ(GetMemoryStats(*world).modelBytes, cube + big + 3 * kBrushInstanceBytes);

    // A brush on a layer with flag bit 2 is left out of both reports.
    LayerRecord* hidden = world->AddLayer("NoStats");
    hidden->SetFlags(0x4);
    c->SetLayer(hidden);
    // No other brush uses big.zmf, so hiding c removes the model's bytes as well as one instance.
    EXPECT_EQ(GetMemoryStats(*world).modelBytes, cube + 2 * kBrushInstanceBytes);
    hidden->SetFlags(0x1);
    EXPECT_EQ(GetMemoryStats(*world).modelBytes, cube + big + 3 * kBrushInstanceBytes);
}

TEST_F(SceneStatsTest, ShowModelsPrintsTheModelsLargestFirst)
{
    RegisterWorldToolCommands();
    WorldBrush* a = Place({0, 0, 0});
    Place({5, 0, 0});
    WorldBrush* c = Place({9, 0, 0}, {1, 1, 1}, "game:big.zmf");
    const uint32_t cube = a->GetModel()->GetMemorySize();
    const uint32_t big = c->GetModel()->GetMemorySize();
    ScopedCollect out;
    ExecuteCommand("ShowModels", &out.device);
    // One heading and one line for each of the two models; the second default brush adds no line.
    ASSERT_EQ(out.device.lines.size(), 3u);
    EXPECT_EQ(out.device.lines[0], "Models used 2 in " + std::to_string((cube + big) / 1024) + " kb..");
    EXPECT_EQ(out.device.lines[1], " 1. " + c->GetModel()->GetName() + " = " + std::to_string(big) + " bytes");
    EXPECT_EQ(out.device.lines[2], " 2. " + a->GetModel()->GetName() + " = " + std::to_string(cube) + " bytes");
}

} // namespace
} // namespace Zint::Test

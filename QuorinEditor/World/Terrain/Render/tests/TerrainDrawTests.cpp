#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Visibility/Camera.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

TEST(TerrainDrawer, RefusalsBeforeTheDevice)
{
    Terrain t;
    MakeGrid(t, GridShape{});
    TerrainDrawer drawer(t);
    Camera camera;
    ScopedCollect log;

    // An effect that does not exist: the warning, and no effect.
    drawer.LoadShader("NoSuchTerrainEffect");
    EXPECT_TRUE(log.Saw("WARNING: Failed to set terrain shader <NoSuchTerrainEffect>"));
    EXPECT_EQ(drawer.GetEffect(), nullptr);
    drawer.LoadShader("");
    EXPECT_EQ(log.device.lines.size(), 1u);

    // Nothing prepared: nothing drawn, no device touched.
    EXPECT_FALSE(drawer.PrepareRender());
    Matrix identity;
    drawer.Render(camera, identity);
    drawer.RenderSpecial(camera, identity, 0);
    EXPECT_EQ(drawer.GetDraws(), 0);

    // The node-list pass: 512 nodes or more are refused with the warning.
    std::vector<TerrainQuadNode*> nodes(512, t.m_RootNode.get());
    drawer.RenderPass(camera, 0x10, nodes.data(), 512, nullptr, nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Too many nodes for Terrain:RenderPass (512).."));
    drawer.RenderPass(camera, 0x10, nodes.data(), 0, nullptr, nullptr);
    EXPECT_EQ(drawer.GetRenderer().GetNumVertices(), 0);
    EXPECT_EQ(drawer.GetDraws(), 0);
}

TEST(TerrainDrawer, RegistrationWithTheRenderPath)
{
    EXPECT_EQ(GetRenderTerrain(), nullptr);
    RegisterTerrainRenderPath();
    ASSERT_NE(GetRenderTerrain(), nullptr);
    UnregisterTerrainRenderPath();
    EXPECT_EQ(GetRenderTerrain(), nullptr);
}

} // namespace
} // namespace Zint::Test

// AI areas in a level: attached to a World, saved in the project file and read back through the
// class-11 factory; the path export index over the World's list.
#include "World/AI/AIAreaObject.h"
#include "World/AI/AIKinds.h"

#include "World/LayerRecord.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint {
namespace {

class AIAreaLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs side by side from sharing one file.
        m_Path = (std::filesystem::temp_directory_path() / ("ai_level_" + std::to_string(::getpid()) + ".qlp")).string();
        // Needed both by Add and by LoadProject, which makes the saved areas through the same
        // factory.
        RegisterAIKinds();
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
    }
    void TearDown() override
    {
        world.reset();
        // Removing a file that was never written is no error, which the test without a save relies
        // on.
        std::filesystem::remove(m_Path);
        UnregisterObjectFactory(OBJ_CLASSID_AIAREA);
    }
    AIAreaObject* Add(const char* name, uint32_t flags, float x)
    {
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_AIAREA);
        auto* area = dynamic_cast<AIAreaObject*>(object.get());
        EXPECT_NE(area, nullptr);
        area->SetName(name);
        const Vector3 pts[] = {{x, 0, 0}, {x + 10, 0, 0}, {x + 10, 0, 10}, {x, 0, 10}};
        // The flags come before the points, so that SetPoints already knows a vector map when it
        // triangulates.
        area->SetAreaFlags(flags);
        area->SetPoints(pts, 4, true);
        EXPECT_TRUE(world->AttachObject(area));
        object.release();
        return area;
    }
    std::vector<AIAreaObject*> Areas() const
    {
        // Keeps the order of the world's list, which the load test expects to be the order of
        // adding. The world still owns the areas.
        std::vector<AIAreaObject*> out;
        world->ForEachInList(OBJ_CLASSID_AIAREA, [&](ObjectClass* o) { out.push_back(dynamic_cast<AIAreaObject*>(o)); });
        return out;
    }

    IWorldParts parts;
    std::unique_ptr<World> world;
    std::string m_Path;
};

TEST_F(AIAreaLevel, AreasAreSavedAndReadBack)
{
    AIAreaObject* region = Add("Region01", 0, 0);
    region->m_WpRadius = 33.0f;
    AIAreaObject* curve = Add("Path01", AIAREA_PATH, 100);
    curve->SetAnimCurve(true);
    curve->MutablePoints()[3].posTens = 0.25f;
    curve->m_Fps = 24.0f;
    AIAreaObject* map = Add("VectorMap01", AIAREA_VECTOR_MAP, 200);
    map->m_LineWidth = 5;
    EXPECT_NE(region->GetQuadTreeEntry()->m_Tree, nullptr);

    ASSERT_TRUE(world->SaveProject(m_Path.c_str()));
    // The old world goes away here, and region, curve and map with it; from now on only the areas
    // returned by Areas may be used.
    world = std::make_unique<World>(&parts);
    ASSERT_TRUE(world->LoadProject(m_Path.c_str()));
    const std::vector<AIAreaObject*> after = Areas();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_STREQ(after[0]->GetName(), "Region01");
    EXPECT_EQ(after[0]->m_WpRadius, 33.0f);
    EXPECT_EQ(after[0]->Triangles().size(), 2u);
    Vector3 w;
    // Points are stored relative to the area's centre: the square from 100 to 110 is centred at
    // 105, and point 1 lies 5 further along x, at 110.
    after[1]->GetWorldPoint(&w, 1);
    EXPECT_NEAR(w.x, 110.0f, 1e-4f);
    EXPECT_TRUE(after[1]->GetAreaFlags() & AIAREA_ANIM_CURVE);
    EXPECT_EQ(after[1]->Points()[3].posTens, 0.25f);
    EXPECT_EQ(after[1]->m_Fps, 24.0f);
    ASSERT_NE(after[1]->PositionTrack(), nullptr);
    EXPECT_EQ(after[2]->m_LineWidth, 5);
    EXPECT_EQ(after[2]->m_NumDrawEdges, 4);
}

// An exported curve takes up two indices, so the result is twice the number of exported curves
// before it: 0, 2 and 4. A plain path gets -1 and takes up none.
TEST_F(AIAreaLevel, PathExportIndexCountsExportedCurves)
{
    AIAreaObject* first = Add("A", AIAREA_PATH, 0);
    first->SetAnimCurve(true);
    AIAreaObject* plainPath = Add("B", AIAREA_PATH, 50);
    AIAreaObject* second = Add("C", AIAREA_PATH, 100);
    second->SetAnimCurve(true);
    AIAreaObject* third = Add("D", AIAREA_PATH, 150);
    third->SetAnimCurve(true);
    EXPECT_EQ(first->GetPathExportIndex(), 0);
    EXPECT_EQ(plainPath->GetPathExportIndex(), -1);
    EXPECT_EQ(second->GetPathExportIndex(), 2);
    EXPECT_EQ(third->GetPathExportIndex(), 4);

    LayerRecord hidden;
    hidden.SetFlags(LAYER_NOT_EXPORTED);
    // On this layer second no longer counts, which leaves third with one exported curve ahead of
    // it: its index drops from 4 to 2.
    second->SetLayer(&hidden);
    EXPECT_EQ(second->GetPathExportIndex(), -1);
    EXPECT_EQ(third->GetPathExportIndex(), 2);
    // The layer is a local object, while second lives until TearDown releases the world.
    second->SetLayer(nullptr);
}

} // namespace
} // namespace Zint

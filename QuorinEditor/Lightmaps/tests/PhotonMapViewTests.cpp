// The photon map shown in the view: loading and hiding it, a file that is no photon map, the points
// drawn (all, or the first selected object's) counted on the software device, and a bake that saves
// to the shown file in another letter case.
#include "Lightmaps/BrushBake.h"
#include "Lightmaps/PhotonMapView.h"
#include "BakeLevel.h"

#include "PhotonRender/PhotonMap.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Zint::Test {

namespace {

class PhotonMapViewTest : public BakeLevelTest {
protected:
    void TearDown() override
    {
        ShowPhotonMap({});
        BakeLevelTest::TearDown();
    }
    // Photons on two surfaces: `a` on surface 5, `b` on surface 9.
    std::string WriteMap(const char* name, int a, int b)
    {
        PhotonMap map;
        for (int i = 0; i < a + b; ++i)
            map.Store({float(i), 1, 0}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}, i < a ? 5 : 9);
        map.Balance();
        const std::string path = (dir / name).string();
        EXPECT_TRUE(map.Save(path, nullptr));
        return path;
    }
    // The points of the draws of one DrawShownPhotonMap.
    std::vector<UINT> Draw()
    {
        D3D9::ISoftDevice* soft = D3D9::SoftDevice(rs->GetDevice());
        soft->ClearDraws();
        rs->BeginFrame();
        DrawShownPhotonMap(*world, *rs);
        rs->EndFrame();
        std::vector<UINT> points;
        for (const D3D9::RecordedDraw& d : soft->Draws()) {
            EXPECT_EQ(d.type, D3DPT_POINTLIST);
            points.push_back(d.primitiveCount);
        }
        return points;
    }
};

} // namespace

TEST_F(PhotonMapViewTest, AShownMapDrawsItsPhotonsOrTheSelectedObjectsAlone)
{
    EXPECT_TRUE(Draw().empty()) << "nothing shown";
    ShowPhotonMap(WriteMap("two.qpm", 300, 40));
    ASSERT_TRUE(HasShownPhotonMap());
    EXPECT_EQ(Draw(), (std::vector<UINT>{256, 84})) << "256 a draw";

    WorldBrush* brush = Place({0, 0, 0});
    brush->SetIdentifier(9);
    world->GetSelectionManager().AppendObject(brush);
    EXPECT_EQ(Draw(), std::vector<UINT>{40}) << "the selected object's photons";
    world->GetSelectionManager().Reset(true);

    ShowPhotonMap({});
    EXPECT_FALSE(HasShownPhotonMap());
    EXPECT_TRUE(Draw().empty());
    const std::string text = (dir / "text.qpm").string();
    std::ofstream(text) << "not a photon map";
    ShowPhotonMap(text);
    EXPECT_FALSE(HasShownPhotonMap());
    EXPECT_EQ(GetShownPhotonMapFile(), text);
}

TEST_F(PhotonMapViewTest, ABakeSavingToTheShownFileInAnotherCaseReplacesIt)
{
    Floor("Floor", {0, 0, 0}, 10.0f, 4);
    Wall({10, 0, 0}, {2, 6, 10});
    Light("Lamp", {5, 3, 5}, 20.0f);
    ShowPhotonMap(WriteMap("shown.qpm", 3, 0));
    ASSERT_EQ(Draw(), std::vector<UINT>{3});
    GetLightmapSettings().SavePhotonmap = (dir / "SHOWN.QPM").string();
    LightmapBakeList list = CollectBakeList(*world, false);
    HeadlessTaskProgress progress;
    GenerateBrushLightmaps(*world, progress, list, folder);
    ASSERT_TRUE(HasShownPhotonMap());
    const std::vector<UINT> points = Draw();
    ASSERT_FALSE(points.empty());
    EXPECT_GT(points[0], 3u) << "the bake's map is shown";
}

} // namespace Zint::Test

// "Generate Lightmaps..": occlusion maps of an open floor and of a corner, shadow masks behind a wall,
// their mask area, casters left out by their flags, the builder settings, and the descriptions the
// masks get (stale ones removed, file names made safe, lights of one name kept apart).
#include "Lightmaps/OcclusionBake.h"
#include "BakeLevel.h"

#include "RenderSystem/Texture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint::Test {

namespace {

namespace fs = std::filesystem;

// Each test builds a small level, bakes it with GenerateSelectedLightmapsCommand, then reads back
// the TGA files or the brush descriptions. One of the two builders is switched off in each, so
// their results do not mix.
class OcclusionBakeTest : public BakeLevelTest {
protected:
    void SetUp() override
    {
        BakeLevelTest::SetUp();
        LightmapSettings& ls = GetLightmapSettings();
        ls.SelectedBuilder = false;
        ls.OcclReplace = false;
        // With the filter and the blur at 0 no pixel is mixed with its neighbours, so the tests
        // can ask for exact bytes of 0 and 255.
        ls.OcclFilter = 0;
        ls.OcclSamplesP = ls.OcclSamplesT = 8;
        ls.ShadowMaskBlur = 0;
        ls.Gamma = 0.0f;
        // Reads nothing from disk: it logs the path and hands back a new texture that has only its
        // name set. It captures the fixture, so it must not be called once the test object is
        // gone.
        loader = [this](const char* path) -> Texture* {
            loaded.emplace_back(path);
            auto* texture = new Texture2D;
            texture->SetName(path);
            return texture;
        };
    }
    // The mean red byte of the columns [x0, x1) of a TGA.
    static double Columns(const TgaImage& image, int x0, int x1)
    {
        // A sum of whole bytes is exact in a double, so a mean of exactly 255.0 or 0.0 proves that
        // all the pixels have that value. x1 must be greater than x0, or the division is by zero.
        double sum = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = x0; x < x1; ++x)
                sum += image.Red(x, y);
        return sum / double((x1 - x0) * image.height);
    }
    LightmapDesc* Mask(const WorldBrush& brush, const char* name)
    {
        // A negative index means the brush has no such description; the nullptr lets a test check
        // that a mask is absent.
        const int j = brush.FindLightmapDesc(name);
        return j >= 0 ? brush.GetLightmap(j) : nullptr;
    }
    TextureLoader loader;
    std::vector<std::string> loaded;
};

} // namespace

TEST_F(OcclusionBakeTest, AnOpenFloorIsWhiteAndACornerDarkensTowardTheWall)
{
    GetLightmapSettings().ShadowMaskBuilder = false;
    WorldBrush* open = Floor("Open", {0, 0, 0}, 10.0f);
    WorldBrush* corner = Floor("Corner", {100, 0, 0}, 10.0f);
    // The wall starts at x = 110, where the floor from 100 with size 10 ends, so the high columns
    // lie nearest to it. The open floor ends 100 units away.
    WorldBrush* wall = Wall({110, 0, 0}, {2, 10, 10});
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    const std::string openFile = folder + "Occlusion\\Open.tga";
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], openFile);
    const TgaImage white = ReadTga(Host(openFile));
    ASSERT_EQ(white.width, 16);
    EXPECT_EQ(Columns(white, 0, 16), 255.0);
    const TgaImage dark = ReadTga(Host(folder + "Occlusion\\Corner.tga"));
    EXPECT_LT(Columns(dark, 14, 16), Columns(dark, 6, 8) - 20) << "darker near the wall";
    EXPECT_LT(Columns(dark, 6, 8), Columns(dark, 0, 2) + 1);
    EXPECT_GT(Columns(dark, 0, 2), 240.0) << "the far side sees the open sky";
    EXPECT_FALSE(fs::exists(Host(folder + "Open.tga"))) << "the lightmap stays without OcclReplace";

    // A wall that casts no lightmap shadows takes no light away; OcclReplace writes the lightmap itself.
    wall->SetCastLightmap(false);
    GetLightmapSettings().OcclReplace = true;
    (void)corner;
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    EXPECT_EQ(Columns(ReadTga(Host(folder + "Corner.tga")), 0, 16), 255.0);
}

TEST_F(OcclusionBakeTest, AShadowMaskIsBlackBehindTheWallAndWhiteElsewhere)
{
    GetLightmapSettings().OcclusionBuilder = false;
    WorldBrush* floor = Floor("Floor", {0, 0, 0}, 10.0f);
    // The lamp at height 2 is below the top of the 4 high wall, and the wall reaches 5 units past
    // the floor at both ends, so no ray gets over or round it. A column is 10 / 16 = 0.625 wide:
    // the wall from 4.5 to 5 falls in column 7, so the checks take columns 0 to 6 and 9 to 15 and
    // leave the edge out.
    WorldBrush* wall = Wall({4.5f, 0, -5}, {0.5f, 4, 20});
    PointLightObject* lamp = Light("Lamp", {8, 2, 5}, 30.0f);
    lamp->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    EXPECT_TRUE(GetLightmapSettings().Shadowmap) << "left on by the shadow-mask builder";
    LightmapDesc* mask = Mask(*floor, "Lamp_Floor_SM");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->m_Type, LIGHTMAP_SHADOW_MASK);
    EXPECT_EQ(mask->m_ShadowMaskLight.GetPtr(), lamp);
    // 0.05 of 16 pixels is 0.8, less than one pixel, and the check of columns 0 to 6 below expects
    // no white from it.
    EXPECT_FLOAT_EQ(mask->m_MaskArea, 0.05f);
    EXPECT_EQ(mask->m_Width, 16) << "the size of the brush's first description";
    ASSERT_NE(mask->m_Lightmap, nullptr) << "shown";
    const TgaImage image = ReadTga(Host(File(*mask)));
    ASSERT_EQ(image.width, 16);
    EXPECT_EQ(Columns(image, 9, 16), 255.0) << "the lamp's side";
    EXPECT_EQ(Columns(image, 0, 7), 0.0) << "behind the wall";

    // The mask area whitens its corner of a mask made before; a wall without "Cast ShadowMask" is left out.
    mask->m_MaskArea = 0.5f;
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    // 0.5 * 16 = 8, so columns and rows 0 to 7 turn white. Row 7 is the last one inside and row 8
    // the first one outside; column 6 is still behind the wall, so only the area can whiten it.
    const TgaImage quarter = ReadTga(Host(File(*mask)));
    EXPECT_EQ(quarter.Red(0, 0), 255);
    EXPECT_EQ(quarter.Red(6, 7), 255);
    EXPECT_EQ(quarter.Red(0, 8), 0);
    EXPECT_EQ(quarter.Red(6, 15), 0);
    wall->SetFlag20000(true);
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    EXPECT_EQ(Columns(ReadTga(Host(File(*mask))), 0, 16), 255.0);

    // A light that no longer has "UseShadowMask" loses its mask at the next bake.
    lamp->SetLightFlag(LIGHT_USE_SHADOW_MASK, false);
    GenerateSelectedLightmapsCommand(*world, loader);
    EXPECT_EQ(Mask(*floor, "Lamp_Floor_SM"), nullptr);
}

TEST_F(OcclusionBakeTest, BuilderSettingsChooseTheBrushesAndTheMasksGetFilesOfTheirOwn)
{
    GetLightmapSettings().OcclusionBuilder = false;
    WorldBrush* a = Floor("A", {0, 0, 0}, 10.0f, 8);
    WorldBrush* b = Floor("B", {50, 0, 0}, 10.0f, 8);
    for (const Vector3& at : {Vector3{3, 2, 3}, Vector3{7, 2, 7}})
        Light("Lamp", at, 10.0f)->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
    Light("Odd/Name?", {5, 2, 5}, 10.0f)->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
    // This light is 45 units from the edge of A and has a range of 10, so it adds no mask to A.
    Light("Far", {55, 2, 5}, 10.0f)->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);

    GetLightmapSettings().SelectedBuilder = true;
    EXPECT_FALSE(GenerateSelectedLightmapsCommand(*world, loader)) << "nothing selected";
    EXPECT_EQ(a->GetNumLightmaps(), 1);

    b->SetFlag(OBJ_FLAG_SELECTED, true);
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    EXPECT_EQ(a->GetNumLightmaps(), 1) << "only the selection";
    EXPECT_NE(Mask(*b, "Far_B_SM"), nullptr);
    b->SetFlag(OBJ_FLAG_SELECTED, false);

    GetLightmapSettings().SelectedBuilder = false;
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    // The lightmap A started with and one mask for each of the three lights in reach: 1 + 3.
    ASSERT_EQ(a->GetNumLightmaps(), 4);
    LightmapDesc* first = Mask(*a, "Lamp_A_SM");
    LightmapDesc* second = Mask(*a, "Lamp_A_SM2");
    LightmapDesc* odd = Mask(*a, "Odd/Name?_A_SM");
    ASSERT_TRUE(first && second && odd);
    EXPECT_NE(first->m_ShadowMaskLight.GetPtr(), second->m_ShadowMaskLight.GetPtr());
    EXPECT_TRUE(fs::exists(Host(File(*first))) && fs::exists(Host(File(*second))));
    // Only the file name is changed: the slash and the question mark each become an underscore,
    // and the one before A makes two in a row. The description keeps the light's own name.
    EXPECT_EQ(File(*odd), folder + "Odd_Name__A_SM.tga");
    EXPECT_TRUE(fs::exists(Host(File(*odd))));

    // With UpdateExisting no new description is made, the existing ones are baked again.
    Light("New", {5, 2, 3}, 10.0f)->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
    GetLightmapSettings().UpdateExisting = true;
    // The files are deleted first, so finding them afterwards proves that this bake wrote them.
    for (const LightmapDesc* desc : {first, second, odd})
        fs::remove(Host(File(*desc)));
    ASSERT_TRUE(GenerateSelectedLightmapsCommand(*world, loader));
    EXPECT_EQ(a->GetNumLightmaps(), 4);
    for (const LightmapDesc* desc : {first, second, odd})
        EXPECT_TRUE(fs::exists(Host(File(*desc)))) << desc->GetName();
}

} // namespace Zint::Test

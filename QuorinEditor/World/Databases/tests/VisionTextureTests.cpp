#include "World/Databases/WorldTools.h"

#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <filesystem>

namespace Zint::Test {

class VisionTextureTest : public RenderTest::RenderFixture {};

TEST_F(VisionTextureTest, TextureHoldsTheGreysAndIsSavedWhenAsked)
{
    const std::vector<uint8_t> bytes = {0, 1, 128, 255};
    const std::string path = (std::filesystem::path(testing::TempDir()) / "vision_map.tga").string();
    std::filesystem::remove(path);
    Texture2D* texture = MakeVisionTexture(bytes, 2, path.c_str());
    ASSERT_NE(texture, nullptr);
    const uint32_t* pixels = texture->GetPixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFFFEFEFEu);
    EXPECT_EQ(pixels[3], 0xFF000000u);
    EXPECT_EQ(VisionBytesFromPixels(pixels, 4), bytes);
    texture->FreePixels();
    texture->Release();
    EXPECT_EQ(std::filesystem::file_size(path), 18u + 16u);
    std::filesystem::remove(path);
    EXPECT_EQ(MakeVisionTexture(bytes, 3), nullptr);
    const std::string badPath = (std::filesystem::path(testing::TempDir()) / "no_such_dir" / "v.tga").string();
    EXPECT_EQ(MakeVisionTexture(bytes, 2, badPath.c_str()), nullptr);
}

} // namespace Zint::Test

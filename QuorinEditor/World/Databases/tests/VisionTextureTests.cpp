/*
 * Checks the way from vision bytes to a texture and an image file, and from an image file back to
 * the level's vision map. The greys are inverted on the way out and back in, so byte 0 is white
 * and 255 is black. The second test also follows the texture to the AI areas of the world and
 * checks that a failed load leaves the map alone.
 */
#include "World/AI/AIAreaObject.h"
#include "World/Databases/WorldTools.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <filesystem>
#include <fstream>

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
    // Byte 1 becomes grey 255 - 1 = 254, repeated in the three colour channels under full alpha.
    EXPECT_EQ(pixels[1], 0xFFFEFEFEu);
    EXPECT_EQ(pixels[3], 0xFF000000u);
    EXPECT_EQ(VisionBytesFromPixels(pixels, 4), bytes);
    texture->FreePixels();
    texture->Release();
    // A header of 18 bytes and four pixels of 4 bytes each.
    EXPECT_EQ(std::filesystem::file_size(path), 18u + 16u);
    std::filesystem::remove(path);
    // Side 3 needs nine bytes and only four are given, so nothing is made.
    EXPECT_EQ(MakeVisionTexture(bytes, 3), nullptr);
    const std::string badPath = (std::filesystem::path(testing::TempDir()) / "no_such_dir" / "v.tga").string();
    // When a path is given and cannot be written, the caller gets no texture either.
    EXPECT_EQ(MakeVisionTexture(bytes, 2, badPath.c_str()), nullptr);
}

TEST_F(VisionTextureTest, LoadedImageBecomesTheMapAndTheAreasTexture)
{
    auto owner = std::make_unique<World>();
    World& world = *owner;
    const float rect[6] = {0, 0, 0, 64, 10, 64};
    std::copy(rect, rect + 6, world.GetLevelFiles().m_VisionMapRect);
    auto made = std::make_unique<AIAreaObject>();
    AIAreaObject* user = made.get();
    user->m_UseVisionMap = true;
    ASSERT_TRUE(world.AttachObject(made.release()));
    made = std::make_unique<AIAreaObject>();
    AIAreaObject* other = made.get();
    ASSERT_TRUE(world.AttachObject(made.release()));

    // A black image and one of mixed greys (the darkest channel counts).
    const std::string path = (std::filesystem::path(testing::TempDir()) / "vision_in.tga").string();
    std::vector<uint8_t> image = MakeVisionImage({255, 255, 255, 255}, 2);
    // A pixel takes 4 bytes after the 18 of the header, with red at offset 2. The darkest channel
    // stays 0, so the byte is still 255 - 0 = 255.
    image[18 + 4 * 1 + 2] = 200;   // red of pixel 1 lifted: blue and green still 0
    // All three channels are 55, so this pixel reads back as 255 - 55 = 200.
    image[18 + 4 * 2 + 0] = image[18 + 4 * 2 + 1] = image[18 + 4 * 2 + 2] = 55;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    Texture2D* texture = LoadVisionMap(world, path.c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(world.GetLevelFiles().m_VisionMap, (std::vector<uint8_t>{255, 255, 200, 255}));
    EXPECT_TRUE(world.GetLevelFiles().m_HasVisionMap);
    // Only the area with m_UseVisionMap set is given the texture.
    EXPECT_EQ(user->GetVisionTexture(), texture);
    EXPECT_EQ(other->GetVisionTexture(), nullptr);

    {
        RenderTest::LogCapture seen;
        EXPECT_EQ(LoadVisionMap(world, (path + ".missing").c_str()), nullptr);
        EXPECT_TRUE(seen.Saw("WARNING: Failed to load vision map"));
        EXPECT_EQ(world.GetLevelFiles().m_VisionMap.size(), 4u);
    }
    // The world and its areas go first, while the test still holds its own reference to the
    // texture they use.
    owner.reset();
    texture->Release();
    std::filesystem::remove(path);
}

} // namespace Zint::Test

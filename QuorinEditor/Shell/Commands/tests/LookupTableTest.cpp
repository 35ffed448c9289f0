// The post filter's default look-up table: its sizes, its texels and the TGA file the console
// command writes, read back through the image layer.
#include "CommandsFixture.h"

#include "Shell/Commands/DataFiles.h"
#include "Shell/Commands/LookupTable.h"

#include "Platform/d3d9/d3dx/ImageFile.h"

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

// Drops the top byte, so comparisons look at the colour alone and not at alpha.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

} // namespace

TEST(FilterLookup, TexelsHoldTheirColumnRowAndSliceScaledTo255)
{
    const std::vector<uint32_t> t = BuildFilterLookup(16);
    ASSERT_EQ(t.size(), 16u * 16u * 16u);
    // At size 16 a row holds 16 x 16 = 256 texels and there are 16 rows, one for each z.
    const auto at = [&](int row, int column) { return Rgb(t[size_t(row) * 256 + column]); };
    EXPECT_EQ(at(15, 255), 0xFFFFFFu);
    EXPECT_EQ(at(0, 0), 0u);
    // Row z, column y * S + x: red x, green y, blue z, each times 255 / 15 and cut.
    EXPECT_EQ(at(1, 2 * 16 + 3), uint32_t(51) << 16 | uint32_t(34) << 8 | 17u);
    // Column 15 is y 0, x 15, which gives full red and no green; row 7 gives blue 7 * 17 = 119.
    EXPECT_EQ(at(7, 15), 0xFF0000u | 119u);
}

// The builder is given the raw size and has to clamp it itself. 33 stays 33, so sizes are not
// rounded to a power of two.
TEST(FilterLookup, SizesAreClampedToEightAndOneHundredTwentyEight)
{
    const struct {
        int asked, made;
    } cases[] = {{4, 8}, {8, 8}, {33, 33}, {128, 128}, {500, 128}, {-3, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClampLookupSize(c.asked), c.made) << c.asked;
        EXPECT_EQ(BuildFilterLookup(c.asked).size(), size_t(c.made) * c.made * c.made) << c.asked;
    }
}

TEST_F(CommandsTest, CreateFilterLookupWritesATgaOfTheClampedSize)
{
    const std::string path = TempDir() + "/lookup.tga";
    ClearLog();
    // Asks for size 4, which is clamped to 8; the image is therefore 8 * 8 = 64 wide and 8 high.
    Console("CreateFilterLookup " + path + " 4");
    EXPECT_TRUE(Logged("Lookup table <" + path + "> generated..")) << LogText();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes, 1u << 24));
    D3D9::ImageFile image;
    ASSERT_EQ(D3D9::ReadImageFile(bytes.data(), bytes.size(), true, image), S_OK);
    EXPECT_EQ(image.info.Width, 64u);
    EXPECT_EQ(image.info.Height, 8u);
    EXPECT_EQ(image.info.ImageFileFormat, D3DXIFF_TGA);
    const std::vector<uint32_t> expected = BuildFilterLookup(8);
    // Has to stop the test on a mismatch, because the loop below indexes both arrays by the
    // expected size.
    ASSERT_EQ(image.decoded.pixels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(Rgb(image.decoded.pixels[i]), Rgb(expected[i])) << i;

    ClearLog();
    Console("CreateFilterLookup");
    EXPECT_TRUE(Logged("CreateFilterLookup [texture_name] [tex_size]"));
    // The log is emptied before each command, so a message from an earlier one cannot satisfy the
    // next check.
    ClearLog();
    // The folder does not exist, so the file cannot be created and the command has to report it.
    Console("CreateFilterLookup " + TempDir() + "/missing/folder/x.tga 8");
    EXPECT_TRUE(Logged("Failed to save lookup table"));
}

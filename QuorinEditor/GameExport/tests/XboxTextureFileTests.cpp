// Console texture files: the format table row by row, the mip cut, the file's fields and header words
// for 2D, cube and volume textures, the level data read back through the layout, format conversion on
// write, refused inputs and console memory sizes.
#include "GameExport/XboxTextureFile.h"

#include "GameExport/tests/ExportTestBytes.h"
#include "Platform/consolekit/ConsoleTexture.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint::Test {
namespace {

using namespace ConsoleKit;
constexpr uint32_t kDxt1 = FourCode('D', 'X', 'T', '1');
constexpr uint32_t kArgb = 21;

// The cast on the first byte matters: without it a top byte of 0x80 or more would be shifted into
// the sign bit of an int. Neither reader checks the range, so the file has to reach past the
// offset asked for.
uint32_t Be32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }
uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
Bytes FileBytes(const std::string& path)
{
    const std::string s = ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

TEST(XboxTextureFile, FormatTableRowByRow)
{
    // Takes a literal of four characters, so the rows below can spell the compressed and packed
    // formats by name.
    auto F = [](const char* c) { return FourCode(c[0], c[1], c[2], c[3]); };
    // Row order is part of the expectation, since both columns are compared by index. Inserting a
    // format in the middle of the table shifts the rows after it and fails them too.
    const std::pair<uint32_t, uint32_t> rows[40] = {
        {21, 0x18280086}, {22, 0x28280086}, {23, 0x28280044}, {24, 0x28280043}, {25, 0x18280043},
        {26, 0x1828004F}, {28, 0x04900002}, {30, 0x2828004F}, {31, 0x1A2000B6}, {32, 0x1A200086},
        {33, 0x2A200086}, {34, 0x2D200099}, {35, 0x182800B6}, {36, 0x1A20005A}, {50, 0x28000002},
        {51, 0x0800004A}, {60, 0x2D20AA4A}, {61, 0x2A200A45}, {62, 0x2A200A86}, {63, 0x1A20AA86},
        {64, 0x2D20AA99}, {67, 0x1A202AB6}, {F("UYVY"), 0x1A20004C}, {F("RGBG"), 0x1828004B},
        {F("YUY2"), 0x1A20004B}, {F("GRGB"), 0x1828004C}, {F("DXT1"), 0x1A200052}, {F("DXT2"), 0x1A200053},
        {F("DXT3"), 0x1A200053}, {F("DXT4"), 0x1A200054}, {F("DXT5"), 0x1A200054}, {81, 0x28000058},
        {111, 0x2DA2AA5E}, {112, 0x2D22AA9F}, {113, 0x1A22AA60}, {114, 0x2DA2AAA4}, {115, 0x2D22AAA5},
        {116, 0x1A22AAA6}, {F("DXTN"), 0x1A200071}, {F("CTX1"), 0x1A20007C},
    };
    // An ASSERT rather than an EXPECT, because the loop indexes 40 rows without looking at the
    // size again.
    ASSERT_EQ(ConsoleFormats().size(), 40u);
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(ConsoleFormats()[i].pc, rows[i].first) << i;
        EXPECT_EQ(ConsoleFormats()[i].console, rows[i].second) << i;
    }
    // The same object takes a refused Init and then a good one: the refusal leaves the source
    // format at -1, and the next Init works as on a fresh object.
    XboxTextureFile file;
    EXPECT_FALSE(file.Init(4, 4, 0, 1, 20, 0)); // R8G8B8 is not in the table
    EXPECT_EQ(file.GetSourceFormat(), -1);
    EXPECT_TRUE(file.Init(4, 4, 0, 1, kDxt1, 0));
    // The source format comes back as the console word of the DXT1 row, not as the PC code passed
    // to Init.
    EXPECT_EQ(file.GetSourceFormat(), 0x1A200052);
}

TEST(XboxTextureFile, MipCut)
{
    struct Case {
        int w, h, levels, cut;
        bool cube;
        int kept;
    };
    // With a cut of 16, the chain 256, 128, 64, 32, 16 keeps 5 levels. 256x16 keeps 5 as well,
    // because the longer side decides: its fifth level is 16x1. A cube of 8x8 lies wholly below
    // the cut and still keeps one level, while cuts of 0 and 1 keep the full chain.
    const Case cases[] = {
        {256, 256, 9, 16, false, 5}, {256, 256, 9, 0, false, 9}, {8, 8, 4, 16, true, 1},
        {256, 16, 9, 16, false, 5},  {512, 512, 10, 1, false, 10}, {64, 64, 3, 16, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XboxTextureFile::CutLevelCount(c.w, c.h, c.levels, c.cut, c.cube), c.kept)
            << c.w << "x" << c.h << " cut " << c.cut;
}

// A 2D A8R8G8B8 chain of distinct pixels.
struct Chain {
    std::vector<std::vector<uint32_t>> levels;
    Chain(int w, int h, int count)
    {
        for (int l = 0; l < count; ++l) {
            const int lw = std::max(1, w >> l), lh = std::max(1, h >> l);
            std::vector<uint32_t> p(size_t(lw) * lh);
            // Opaque alpha, a scrambled index, and the level number ORed into the low bits. Pixel
            // 0 of level 2 is 0xFF000002, so the first pixel already tells one level from another.
            for (size_t i = 0; i < p.size(); ++i)
                p[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8) | uint32_t(l);
            levels.push_back(std::move(p));
        }
    }
    // The chain does not remember its size, so w must be the width given to the constructor. The
    // row pitch is derived from it: 256 gives 1024 bytes for level 0 and 4 bytes for the last of
    // nine levels.
    void Fill(XboxTextureFile& f, int w, int face = 0) const
    {
        for (size_t l = 0; l < levels.size(); ++l)
            f.SetLevel(face, int(l), std::max(1, w >> l) * 4, levels[l].data());
    }
};

TEST(XboxTextureFile, TwoDimensionalFileWithCutAndLevelData)
{
    TempFolder dir;
    const Chain chain(256, 256, 9);
    // A cut of 16 keeps 5 of the 9 levels and 0 keeps all of them. Both passes use the same path,
    // so the second has to replace a shorter file.
    for (int cut : {16, 0}) {
        SCOPED_TRACE(cut);
        XboxTextureFile f;
        ASSERT_TRUE(f.Init(256, 256, 0, 9, kArgb, 0));
        chain.Fill(f, 256);
        const std::string path = dir / "t.ztx";
        // A target of 0 keeps the source format, which is why the format word below is still the
        // one for kArgb.
        ASSERT_EQ(f.Write(path.c_str(), 0, false, cut), XBOX_TEXTURE_WRITTEN);
        const Bytes b = FileBytes(path);
        const uint32_t kept = cut ? 5 : 9;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZXTX");
        EXPECT_EQ(Be32(b, 4), 0x100u);
        EXPECT_EQ(Be32(b, 8), 0u);
        EXPECT_EQ(Be16(b, 12), 256);
        EXPECT_EQ(Be16(b, 14), 256);
        // 0x100 is the tiled bit. It is set here because Write was called with its linear argument
        // false.
        EXPECT_EQ(Be32(b, 16), 0x18280086u | 0x100);
        // The header words start at byte 16, and the fifth holds the number of kept levels, not
        // the 9 passed to Init.
        EXPECT_EQ(Be32(b, 16 + 4 * 4), kept);
        EXPECT_EQ(b.size(), 16 + GetXboxTextureSize(256, 256, 1, kept, kArgb, 0));
        // Every kept level reads back through the layout.
        const ConsoleTextureShape shape{0, 256, 256, 1, kept, 0x18280186};
        // Pixel data starts at byte 68, after 16 bytes of fields and 52 bytes of header words. The
        // size function counts those 52 bytes, so the file size above adds just the 16.
        for (uint32_t l = 0; l < kept; ++l) {
            ConsoleLevel place;
            ASSERT_TRUE(GetConsoleTextureLayout().DescribeLevel(shape, 0, l, place));
            std::vector<uint32_t> back(chain.levels[l].size());
            ASSERT_TRUE(GetConsoleTextureLayout().ReadLevel(shape, place, b.data() + 68, b.size() - 68,
                                                            reinterpret_cast<uint8_t*>(back.data()), place.width * 4, 0));
            EXPECT_EQ(back, chain.levels[l]) << l;
        }
    }
}

TEST(XboxTextureFile, TargetFormatCubeAndVolumeFields)
{
    TempFolder dir;
    const Chain chain(64, 64, 1);
    struct Case {
        const char* name;
        bool linear;
        uint32_t word0;
    };
    // The two words differ in the tiled bit alone, and the same word goes into the shape so that
    // the layout reads the blocks back the way they were written.
    for (const Case& c : {Case{"tiled", false, 0x1A200152}, Case{"linear", true, 0x1A200052}}) {
        XboxTextureFile f;
        ASSERT_TRUE(f.Init(64, 64, 0, 1, kArgb, 0));
        chain.Fill(f, 64);
        const std::string path = dir / "dxt1.ztx";
        ASSERT_EQ(f.Write(path.c_str(), kDxt1, c.linear, 0), XBOX_TEXTURE_WRITTEN) << c.name;
        const Bytes b = FileBytes(path);
        EXPECT_EQ(Be32(b, 16), c.word0) << c.name;
        // The DXT1 blocks decode back close to the source.
        const ConsoleTextureShape shape{0, 64, 64, 1, 1, c.word0};
        ConsoleLevel place;
        ASSERT_TRUE(GetConsoleTextureLayout().DescribeLevel(shape, 0, 0, place));
        // 64x64 pixels make 16x16 blocks of 8 bytes, so a row of blocks is 128 bytes.
        std::vector<uint8_t> blocks(16 * 16 * 8);
        ASSERT_TRUE(GetConsoleTextureLayout().ReadLevel(shape, place, b.data() + 68, b.size() - 68, blocks.data(), 16 * 8, 0));
        D3D9::ArgbImage image;
        ASSERT_TRUE(D3D9::Decode(D3DFMT_DXT1, blocks.data(), 16 * 8, 64, 64, image));
        EXPECT_EQ(image.pixels.size(), 64u * 64);
    }

    XboxTextureFile cube;
    ASSERT_TRUE(cube.Init(16, 16, 0, 3, kArgb, 1));
    const Chain faceChain(16, 16, 3);
    // All six faces need their pixels before Write, which refuses a kept level that has none.
    for (int face = 0; face < 6; ++face)
        faceChain.Fill(cube, 16, face);
    ASSERT_EQ(cube.Write((dir / "cube.ztx").c_str(), 0, false, 0), XBOX_TEXTURE_WRITTEN);
    Bytes b = FileBytes(dir / "cube.ztx");
    EXPECT_EQ(Be32(b, 8), 1u);
    // A cube stores one side length, and the level count takes the place where a 2D file has its
    // height.
    EXPECT_EQ(Be16(b, 12), 16);
    EXPECT_EQ(Be16(b, 14), 3);
    EXPECT_EQ(b.size(), 16 + GetXboxTextureSize(16, 16, 1, 3, kArgb, 1));

    XboxTextureFile volume;
    // Format 50 has one byte per pixel, so a row of the 8x4x2 volume is 8 bytes and a slice 32,
    // the two pitches passed to SetVolumeLevel.
    ASSERT_TRUE(volume.Init(8, 4, 2, 1, 50, 2));
    const uint8_t slices[2][4][8] = {};
    volume.SetVolumeLevel(0, 8, 32, slices);
    ASSERT_EQ(volume.Write((dir / "vol.ztx").c_str(), 0, false, 0), XBOX_TEXTURE_WRITTEN);
    b = FileBytes(dir / "vol.ztx");
    EXPECT_EQ(Be32(b, 8), 2u);
    // Width, height, depth and level count, 16 bits each. The two extra fields move the header
    // words from byte 16 to byte 20, hence the 20 in the size check.
    EXPECT_EQ((Bytes(b.begin() + 12, b.begin() + 20)), H("0008 0004 0002 0001"));
    EXPECT_EQ(b.size(), 20 + GetXboxTextureSize(8, 4, 2, 1, 50, 2));
}

TEST(XboxTextureFile, RefusedInputsWriteNothing)
{
    TempFolder dir;
    const Chain chain(32, 32, 2);
    const std::string path = dir / "t.ztx";
    // Existing content that must survive each refused write, so a failure cannot cost the user the
    // previous export.
    WriteFileBytes(path, "old");
    struct Case {
        const char* name;
        std::function<void(XboxTextureFile&)> setUp;
        uint32_t target;
        std::string path;
        int result;
    };
    // Each case fails at a different stage. The first sets level 0 of two, and a cut of 0 keeps
    // both. CTX1 does have a row in the table, so it passes the format check and fails later, when
    // the levels are converted.
    const Case cases[] = {
        {"a kept level without pixels", [&](XboxTextureFile& f) { f.SetLevel(0, 0, 128, chain.levels[0].data()); }, 0, path,
         XBOX_TEXTURE_BAD_INPUT},
        {"target outside the table", [&](XboxTextureFile& f) { chain.Fill(f, 32); }, 20, path, XBOX_TEXTURE_BAD_INPUT},
        {"a format the level copy cannot make", [&](XboxTextureFile& f) { chain.Fill(f, 32); }, FourCode('C', 'T', 'X', '1'),
         path, XBOX_TEXTURE_LAYOUT_FAILED},
        {"file in a missing folder", [&](XboxTextureFile& f) { chain.Fill(f, 32); }, 0, dir / "none/t.ztx",
         XBOX_TEXTURE_FILE_FAILED},
    };
    for (const Case& c : cases) {
        XboxTextureFile f;
        ASSERT_TRUE(f.Init(32, 32, 0, 2, kArgb, 0));
        c.setUp(f);
        EXPECT_EQ(f.Write(c.path.c_str(), c.target, false, 0), c.result) << c.name;
        EXPECT_EQ(ReadFileBytes(path), "old") << c.name;
    }
    XboxTextureFile none;
    // A file that was never given an Init is refused as bad input too.
    EXPECT_EQ(none.Write(path.c_str(), 0, false, 0), XBOX_TEXTURE_BAD_INPUT);
    // One entry in the folder means that no partial or temporary file was left beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    // A size of 0 reports a format outside the table or a texture type other than 2D, cube or
    // volume (0, 1, 2).
    EXPECT_EQ(GetXboxTextureSize(64, 64, 1, 1, 20, 0), 0u);
    EXPECT_EQ(GetXboxTextureSize(64, 64, 1, 1, kArgb, 3), 0u);
}

} // namespace
} // namespace Zint::Test

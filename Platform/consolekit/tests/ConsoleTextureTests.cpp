// The console texture layout: sizes of 2D, cube and volume shapes, where levels and faces lie, the
// byte order of one texel, and tile and untile round trips for every format of the table.
#include "Platform/consolekit/ConsoleTexture.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zint::ConsoleKit {
namespace {

constexpr uint32_t kDxt1 = FourCode('D', 'X', 'T', '1');

// Each accepted shape costs a fixed 52 bytes plus its levels, padded to whole tiles; a shape that
// cannot be laid out gives size 0.
TEST(ConsoleTexture, SizesOfShapes)
{
    struct Case {
        const char* name;
        uint32_t w, h, d, levels, format;
        int kind;
        uint32_t size;
    };
    // Padding decides the small cases: level 2 of the DXT1 texture is 16 x 16 blocks or 2048
    // bytes, yet takes 8192; an 8 x 8 face of 4-byte texels holds 256 bytes and takes 4096. The
    // last four rows each break one rule and expect 0.
    const Case cases[] = {
        // 64 x 64 blocks of 8 bytes, two tiles a side.
        {"2D DXT1", 256, 256, 1, 1, kDxt1, 0, 52 + 32768},
        // Level 1 is 32 x 32 blocks (one tile, 8192 bytes), level 2 pads to one tile too.
        {"2D DXT1 three levels", 256, 256, 1, 3, kDxt1, 0, 52 + 32768 + 8192 + 8192},
        // One tile of 4-byte texels per face.
        {"cube A8R8G8B8", 8, 8, 1, 1, 21, 1, 52 + 6 * 4096},
        {"volume L8", 16, 16, 4, 1, 50, 2, 52 + 4096},
        {"volume L8 two levels", 16, 16, 4, 2, 50, 2, 52 + 4096 + 4096},
        {"format outside the table", 64, 64, 1, 1, 20, 0, 0},
        {"unknown kind", 64, 64, 1, 1, 21, 3, 0},
        {"no levels", 64, 64, 1, 0, 21, 0, 0},
        {"volume without depth", 64, 64, 0, 1, 21, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleTextureSize(c.w, c.h, c.d, c.levels, c.format, c.kind), c.size) << c.name;
}

// Checks the header of a two-level cube and the order of its data: the six top faces first, then
// the six faces of level 1.
TEST(ConsoleTexture, HeaderWordsAndLevelPlaces)
{
    const ConsoleFormat* f = FindConsoleFormat(21);
    ASSERT_TRUE(f);
    // A cube gives its edge as width and leaves height 0; the header words still expect 64 for
    // both, and 6 in the place after them.
    const ConsoleTextureShape cube{1, 64, 0, 1, 2, f->console | kConsoleTiledBit};
    ConsoleTextureHeader h;
    ASSERT_TRUE(GetConsoleTextureLayout().MakeHeader(cube, h));
    // 16384 and 4096 bytes. Both edges are whole 32-texel tiles, so no padding enters the sums.
    const uint32_t faceTop = 64 * 4 * 64, faceMip = 32 * 4 * 32;
    EXPECT_EQ(h.baseSize, 6 * faceTop);
    EXPECT_EQ(h.mipSize, 6 * faceMip);
    const uint32_t words[13] = {f->console | kConsoleTiledBit, 64, 64, 6, 2, 1, h.baseSize, h.mipSize, 0, h.baseSize, 256, 4, 32};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(h.words[i], words[i]) << i;
    ConsoleLevel l;
    // The arguments are face, then level. Offsets count from the start of the texel data, without
    // the header: face 3 starts at 3 * 16384 = 49152, and face 2 of level 1 at 98304 + 2 * 4096 =
    // 106496.
    ASSERT_TRUE(GetConsoleTextureLayout().DescribeLevel(cube, 3, 0, l));
    EXPECT_EQ(l.offset, 3 * faceTop);
    ASSERT_TRUE(GetConsoleTextureLayout().DescribeLevel(cube, 2, 1, l));
    EXPECT_EQ(l.offset, h.baseSize + 2 * faceMip);
    EXPECT_EQ(l.width, 32u);
    // One past the last face and one past the last level are both refused.
    EXPECT_FALSE(GetConsoleTextureLayout().DescribeLevel(cube, 6, 0, l));
    EXPECT_FALSE(GetConsoleTextureLayout().DescribeLevel(cube, 0, 2, l));
}

// The swap unit depends on the format: four bytes for 32-bit texels, two for 16-bit texels and for
// DXT1 blocks, none for single bytes.
TEST(ConsoleTexture, TexelBytesReversedByEndianUnit)
{
    struct Case {
        uint32_t pc;
        std::vector<uint8_t> pcBytes, consoleBytes;
    };
    const Case cases[] = {
        {21, {0x44, 0x33, 0x22, 0x11}, {0x11, 0x22, 0x33, 0x44}},
        {23, {0x22, 0x11}, {0x11, 0x22}},
        {50, {0x7F}, {0x7F}},
        {kDxt1, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5, 8, 7}},
    };
    for (const Case& c : cases) {
        const ConsoleFormat* f = FindConsoleFormat(c.pc);
        ASSERT_TRUE(f);
        // The first block lies at offset 0 whether tiled or linear, so the same expected bytes
        // serve both.
        for (uint32_t tiled : {0u, kConsoleTiledBit}) {
            const ConsoleTextureShape s{0, 4, 4, 1, 1, f->console | tiled};
            ConsoleTextureHeader h;
            ConsoleLevel l;
            ASSERT_TRUE(GetConsoleTextureLayout().MakeHeader(s, h));
            ASSERT_TRUE(GetConsoleTextureLayout().DescribeLevel(s, 0, 0, l));
            std::vector<uint8_t> source(size_t(l.blocksWide) * l.blocksHigh * f->blockBytes, 0);
            std::copy(c.pcBytes.begin(), c.pcBytes.end(), source.begin());
            // The 0xEE fill appears in no expected result, so a placement that writes nothing
            // fails.
            std::vector<uint8_t> data(h.baseSize, 0xEE);
            ASSERT_TRUE(GetConsoleTextureLayout().PlaceLevel(s, l, source.data(), l.blocksWide * f->blockBytes, 0,
                                                             data.data(), data.size()));
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + long(c.consoleBytes.size())), c.consoleBytes)
                << c.pc << " tiled " << tiled;
        }
    }
}

TEST(ConsoleTexture, TileAndUntileRoundTripEveryFormat)
{
    const IConsoleTextureLayout& layout = GetConsoleTextureLayout();
    struct Shape {
        int kind;
        uint32_t w, h, d;
    };
    for (const ConsoleFormat& f : ConsoleFormats()) {
        // 70 x 37 halves to 35 x 18 and fits neither 4-texel blocks nor tiles evenly, so partly
        // filled edges are tested too.
        for (const Shape& shape : {Shape{0, 70, 37, 1}, Shape{1, 40, 0, 1}, Shape{2, 36, 20, 3}}) {
            for (uint32_t tiled : {kConsoleTiledBit, 0u}) {
                const ConsoleTextureShape s{shape.kind, shape.w, shape.h, shape.d, 2, f.console | tiled};
                ConsoleTextureHeader h;
                ASSERT_TRUE(layout.MakeHeader(s, h)) << f.pc;
                std::vector<uint8_t> data(size_t(h.baseSize) + h.mipSize, 0);
                const uint32_t faces = shape.kind == 1 ? 6 : 1;
                std::vector<std::vector<uint8_t>> sources;
                std::vector<ConsoleLevel> levels;
                for (uint32_t level = 0; level < 2; ++level) {
                    for (uint32_t face = 0; face < faces; ++face) {
                        ConsoleLevel l;
                        ASSERT_TRUE(layout.DescribeLevel(s, face, level, l));
                        // Three spare bytes per row make the pitch differ from the row's length,
                        // so code that confuses the two misplaces the rows after the first.
                        const uint32_t pitch = l.blocksWide * f.blockBytes + 3;
                        const uint32_t slice = pitch * l.blocksHigh;
                        std::vector<uint8_t> src(size_t(slice) * l.depth);
                        // 131 is odd, so the pattern runs through all 256 byte values before it
                        // repeats; the face and level terms shift it so that no two images of a
                        // cube start alike.
                        for (size_t i = 0; i < src.size(); ++i)
                            src[i] = uint8_t(i * 131 + face * 17 + level * 5 + 1);
                        ASSERT_TRUE(layout.PlaceLevel(s, l, src.data(), pitch, slice, data.data(), data.size()));
                        sources.push_back(std::move(src));
                        levels.push_back(l);
                    }
                }
                // Read back after every level was placed: no level overwrote another.
                for (size_t i = 0; i < levels.size(); ++i) {
                    const ConsoleLevel& l = levels[i];
                    const uint32_t pitch = l.blocksWide * f.blockBytes + 3;
                    const uint32_t slice = pitch * l.blocksHigh;
                    std::vector<uint8_t> back(sources[i].size(), 0);
                    ASSERT_TRUE(layout.ReadLevel(s, l, data.data(), data.size(), back.data(), pitch, slice));
                    for (uint32_t z = 0; z < l.depth; ++z)
                        for (uint32_t y = 0; y < l.blocksHigh; ++y) {
                            // Only the block bytes of a row are compared: the three spare bytes
                            // hold the pattern in the source but are no part of the level.
                            const size_t at = size_t(z) * slice + size_t(y) * pitch;
                            ASSERT_TRUE(std::equal(back.begin() + long(at), back.begin() + long(at + l.blocksWide * f.blockBytes),
                                                   sources[i].begin() + long(at)))
                                << "format " << f.pc << " kind " << shape.kind << " tiled " << tiled << " level " << i;
                        }
                }
            }
        }
    }
}

// Each refused call is one byte short in one respect: first the destination, then, with that at
// full size, the row pitch, 255 where 64 texels of 4 bytes need 256.
TEST(ConsoleTexture, PlaceRefusesShortData)
{
    const ConsoleTextureShape s{0, 64, 64, 1, 1, FindConsoleFormat(21)->console | kConsoleTiledBit};
    ConsoleLevel l;
    ASSERT_TRUE(GetConsoleTextureLayout().DescribeLevel(s, 0, 0, l));
    std::vector<uint8_t> source(64 * 64 * 4), data(l.size - 1);
    EXPECT_FALSE(GetConsoleTextureLayout().PlaceLevel(s, l, source.data(), 256, 0, data.data(), data.size()));
    data.resize(l.size);
    EXPECT_FALSE(GetConsoleTextureLayout().PlaceLevel(s, l, source.data(), 255, 0, data.data(), data.size()));
}

} // namespace
} // namespace Zint::ConsoleKit

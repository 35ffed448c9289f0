/*
 * Checks BuildFontAtlas against values worked out on the test's side: the atlas side, each glyph's
 * place and pixels, the failure messages and the style flags. The layout test replays the packing
 * with its own pen, in the order of the character codes, and compares the pixels with the glyph
 * images that the synthetic font engine gives for the same pixel height. A change in spacing or
 * row wrapping therefore has to be made in the builder and in that replay together.
 */
#include "UI/FontAtlas.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/Gdi.h"

#include <gtest/gtest.h>

using namespace Zint;
using namespace Zint::ui;

namespace {

// A width or height of zero leaves the atlas side to the point size; the want fields are the side
// expected.
struct SizeCase {
    int point, width, height, wantW, wantH;
};

// The synthetic engine's own glyph for a code, at the size the atlas asks for.
Win32::GlyphImage EngineGlyph(int point, unsigned code)
{
    Win32::FontRequest req;
    // MulDiv rounds to the nearest integer: 8 points at 96 dpi is 768 / 72 = 10.67, so 11 pixels.
    req.face = "Tahoma";
    req.height = MulDiv(point, 96, 72);
    auto face = Win32::SyntheticFontEngine().Open(req);
    Win32::GlyphImage img;
    face->Glyph(code, img);
    return img;
}

} // namespace

TEST(FontAtlas, AtlasSideByPointSizeOrCaller)
{
    // The rows pin 1024 at 36 points and up, 512 from 16 to 24, and 256 at 15 and below. The last
    // row shows that a height without a width is not kept: 0 by 128 becomes 256 by 256.
    const SizeCase cases[] = {
        {40, 0, 0, 1024, 1024}, {36, 0, 0, 1024, 1024}, {24, 0, 0, 512, 512}, {20, 0, 0, 512, 512},
        {16, 0, 0, 512, 512},   {15, 0, 0, 256, 256},   {12, 0, 0, 256, 256}, {8, 256, 128, 256, 128},
        {8, 0, 128, 256, 256},
    };
    for (const SizeCase& c : cases) {
        FontAtlas atlas;
        ASSERT_TRUE(BuildFontAtlas("Tahoma", c.point, 0, c.width, c.height, atlas)) << c.point;
        EXPECT_EQ(atlas.width, c.wantW) << c.point;
        EXPECT_EQ(atlas.height, c.wantH) << c.point;
        EXPECT_EQ(atlas.pixels.size(), size_t(c.wantW) * c.wantH);
    }
}

TEST(FontAtlas, GlyphsSitAtTheirCoordinatesRowByRow)
{
    FontAtlas atlas;
    ASSERT_TRUE(BuildFontAtlas("Tahoma", 8, 0, 256, 128, atlas));
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // A negative height asks GDI for the character height without internal leading, here 11
    // pixels, so tmHeight can come out larger than 11.
    HFONT font = CreateFontA(-MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                             ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
    SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    DeleteObject(font);
    DeleteDC(dc);
    EXPECT_EQ(atlas.lineHeight, tm.tmHeight);
    EXPECT_EQ(atlas.baseline, tm.tmHeight - tm.tmDescent);

    // The replayed pen: x is the next free column, rowTop the top pixel line of the current row.
    int x = 0, rowTop = 0, rows = 1;
    for (unsigned c = 32; c <= 255; ++c) {
        const GlyphRecord& g = atlas.glyphs[c];
        // These codes leave the pen alone, so glyph 192 is packed straight after glyph 126.
        if (c >= 127 && c <= 191) {
            EXPECT_EQ(g.left + g.top + g.right + g.bottom, 0.f) << c; // metrics only, no atlas area
            continue;
        }
        // One spare column must remain: a glyph 10 wide fits at x = 245 (245 + 10 + 1 = 256) and
        // wraps at 246.
        if (x + g.width + 1 > atlas.width) x = 0, rowTop += atlas.lineHeight + 1, ++rows;
        EXPECT_FLOAT_EQ(g.left, x * (1.0f / 256)) << c;
        EXPECT_FLOAT_EQ(g.top, rowTop * (1.0f / 128)) << c;
        EXPECT_FLOAT_EQ(g.right, (x + g.width) * (1.0f / 256)) << c;
        EXPECT_FLOAT_EQ(g.bottom, (rowTop + g.height) * (1.0f / 128)) << c;
        const Win32::GlyphImage img = EngineGlyph(8, c);
        if (!img.coverage.empty()) {
            // A box 5 wide, for instance, can lie in a glyph 8 wide, and columns 5 to 7 are then
            // expected to have zero alpha.
            EXPECT_EQ(g.width % 4, 0) << c;
            EXPECT_EQ(g.originY, img.originY - atlas.baseline) << c;
            EXPECT_EQ(g.advanceX, img.advanceX) << c;
            // Coverage 0..64 becomes alpha 0..255 over white; the padding columns stay clear.
            for (int r = 0; r < img.blackBoxY; ++r)
                for (int col = 0; col < g.width; ++col) {
                    // Integer division rounds down: coverage 64 gives alpha 255, and 32 gives 127.
                    const unsigned v = col < img.blackBoxX ? img.coverage[size_t(r) * img.blackBoxX + col] : 0;
                    const uint32_t px = atlas.pixels[size_t(rowTop + r) * 256 + x + col];
                    ASSERT_EQ(px, ((v * 255 / 64) << 24) | 0xFFFFFFu) << c << " at " << col << "," << r;
                }
        }
        // Neighbours in a row are two columns apart, although the wrap test above asks for only
        // one.
        x += g.width + 2;
    }
    // Without a second row the wrapping rule would have gone untested.
    EXPECT_GT(rows, 1);
    EXPECT_EQ(atlas.glyphs['A'].width > 0, true);
}

TEST(FontAtlas, TooSmallAtlasFailsWithItsSize)
{
    struct Case {
        int point, width, height;
        const char* message;
    } const cases[] = {
        {8, 64, 32, "Texture size (64,32) is too small to generate font"},      // runs out of rows
        {40, 16, 1024, "Texture size (16,1024) is too small to generate font"}, // glyph wider than the atlas
        {40, 1024, 8, "Texture size (1024,8) is too small to generate font"},   // glyph taller than the atlas
        {8, 100000, 100000, "Texture size (100000,100000) is too small to generate font"},
        {8, -4, 64, "Texture size (-4,64) is too small to generate font"},
        {1000000, 256, 256, "Texture size (256,256) is too small to generate font"}, // no huge glyph made
    };
    for (const Case& c : cases) {
        Zint::Test::ScopedCollect log;
        FontAtlas atlas;
        // A marker value: any write to the record on a failing path would replace it.
        atlas.lineHeight = 77;
        EXPECT_FALSE(BuildFontAtlas("Tahoma", c.point, 0, c.width, c.height, atlas)) << c.message;
        EXPECT_TRUE(log.Saw(c.message)) << c.message;
        EXPECT_EQ(atlas.lineHeight, 77); // the caller's record is left alone
    }
}

TEST(FontAtlas, BoldAndItalicAreFontsOfTheirOwn)
{
    FontAtlas plain, bold;
    ASSERT_TRUE(BuildFontAtlas("Tahoma", 12, 0, 0, 0, plain));
    ASSERT_TRUE(BuildFontAtlas("Tahoma", 12, kFontBold | kFontItalic, 0, 0, bold));
    EXPECT_NE(plain.pixels, bold.pixels);
}

// Fonts through FreeType: the GDI calls give real glyphs of DejaVu Sans for "Tahoma".
#include "Platform/d3d9/d3dx/FreeTypeFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// These tests drive the font calls with a FreeType engine behind them and check what comes back.
// The first installs the engine, creates a regular and a bold face, then compares metrics and
// glyph bitmaps with ranges wide enough to absorb rounding. The second skips drawing and checks
// how a requested face, weight and slant choose a font file. Both need the DejaVu fonts installed.
TEST(FreeTypeFonts, TahomaComesFromDejaVuSans)
{
    Zint::D3D9::UseFreeTypeFonts();
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // Turns 8 points into pixels: at 96 dpi, 8 * 96 / 72 rounds to 11. The minus sign at creation
    // asks for that em height rather than a cell height.
    int height = MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    HFONT regular = CreateFontA(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
    HFONT bold = CreateFontA(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
    // The engine is cleared before the asserts, which can leave the test early, so it does not
    // stay set for later tests. The measurements below still rely on the two fonts created under
    // it.
    Zint::Win32::SetFontEngine(nullptr);
    ASSERT_TRUE(regular);
    ASSERT_TRUE(bold);

    SelectObject(dc, regular);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_GE(tm.tmHeight, 12);
    EXPECT_LE(tm.tmHeight, 15);
    EXPECT_GE(tm.tmDescent, 2);
    EXPECT_LE(tm.tmDescent, 4);

    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm{};
    DWORD size = GetGlyphOutlineA(dc, 'W', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    ASSERT_NE(size, GDI_ERROR);
    ASSERT_GT(size, 0u);
    // Rows are padded to four bytes, so a box 11 pixels wide takes 12 bytes per row.
    EXPECT_EQ(size, ((gm.gmBlackBoxX + 3) & ~3u) * gm.gmBlackBoxY);
    EXPECT_GE(gm.gmptGlyphOrigin.y, 7); // a capital's top stands well above the baseline
    std::vector<uint8_t> bits(size);
    ASSERT_EQ(GetGlyphOutlineA(dc, 'W', GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity), size);
    uint8_t most = *std::max_element(bits.begin(), bits.end());
    // GGO_GRAY8_BITMAP has 65 grey levels, 0 to 64, not 256.
    EXPECT_LE(most, 64);
    EXPECT_GT(most, 32);
    GLYPHMETRICS narrow{};
    GetGlyphOutlineA(dc, 'i', GGO_GRAY8_BITMAP, &narrow, 0, nullptr, &identity);
    // DejaVu Sans advances: 'W' about 0.99 em, 'i' about 0.28 em (11 and 3 pixels).
    EXPECT_GE(gm.gmCellIncX, 10);
    EXPECT_LE(narrow.gmCellIncX, 4);
    // A space has no pixels, hence size 0, yet it must still advance the pen.
    EXPECT_EQ(GetGlyphOutlineA(dc, ' ', GGO_GRAY8_BITMAP, &narrow, 0, nullptr, &identity), 0u);
    SIZE space{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, " ", 1, &space));
    EXPECT_GT(space.cx, 0);
    EXPECT_EQ(space.cy, tm.tmHeight);

    SelectObject(dc, bold);
    GLYPHMETRICS heavy{};
    GetGlyphOutlineA(dc, 'W', GGO_GRAY8_BITMAP, &heavy, 0, nullptr, &identity);
    EXPECT_GE(heavy.gmCellIncX, gm.gmCellIncX);
    // Deleting the context first means bold is no longer selected when it is deleted.
    DeleteDC(dc);
    DeleteObject(regular);
    DeleteObject(bold);
}

TEST(FreeTypeFonts, SystemFacesMapToInstalledDejaVuFiles)
{
    // The weights 500 and 600 bracket the switch from regular to bold.
    struct Case {
        const char* face;
        int weight;
        bool italic;
        const char* file;
    } cases[] = {
        {"Tahoma", FW_NORMAL, false, "DejaVuSans.ttf"},
        {"MS Sans Serif", FW_NORMAL, false, "DejaVuSans.ttf"},
        {"arial", FW_BOLD, false, "DejaVuSans-Bold.ttf"},
        {"Verdana", FW_NORMAL, true, "DejaVuSans-Oblique.ttf"},
        {"Unknown Face", 600, true, "DejaVuSans-BoldOblique.ttf"},
        {"", 500, false, "DejaVuSans.ttf"},
        {"Times New Roman", FW_NORMAL, false, "DejaVuSerif.ttf"},
        {"MS Serif", FW_BOLD, true, "DejaVuSerif-BoldItalic.ttf"},
        {"Georgia", FW_NORMAL, true, "DejaVuSerif-Italic.ttf"},
        {"Courier New", FW_NORMAL, false, "DejaVuSansMono.ttf"},
        {"Lucida Console", FW_BOLD, false, "DejaVuSansMono-Bold.ttf"},
        {"DejaVu Sans Mono", FW_NORMAL, true, "DejaVuSansMono-Oblique.ttf"},
    };
    for (const Case& c : cases) {
        Zint::Win32::FontRequest r;
        r.face = c.face;
        r.weight = c.weight;
        r.italic = c.italic;
        const std::string path = Zint::D3D9::SystemFontFile(r);
        // Without a slash, npos + 1 wraps to 0 and the whole path is compared.
        EXPECT_EQ(path.substr(path.find_last_of('/') + 1), c.file) << c.face;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path << " is not installed";
    }
}

/*
 * Turns a Windows font into one picture of its characters plus the numbers needed to place them. A
 * first pass over codes 32 to 255 asks GDI for metrics and coverage and keeps the bitmaps in raw;
 * a second places the packed codes in rows and sets their texture coordinates. The result grows in
 * a local atlas that is moved to the caller at the end, so a failed call leaves the caller's atlas
 * as it was.
 */
#include "UI/FontAtlas.h"

#include "Kernel/Report.h"
#include "Platform/win32/Gdi.h"

#include <algorithm>

namespace Zint::ui {

namespace {

struct RawGlyph {
    int width = 0; // row length of the bitmap, a multiple of 4 for outline glyphs
    int height = 0;
    std::vector<uint8_t> alpha; // width x height, 0..255; empty for blanks
};

// The codes between, 127 to 191, get metrics but no pixels, and their texture coordinates stay 0.
bool Packed(unsigned code) { return (code >= 32 && code <= 126) || (code >= 192 && code <= 255); }

void TooSmall(int width, int height)
{
    LogPrint("Texture size (%d,%d) is too small to generate font\n", width, height);
}

// A context for the display and a font selected into it, both freed on leaving.
struct FontContext {
    HDC dc = nullptr;
    HFONT font = nullptr;
    ~FontContext()
    {
        if (font) DeleteObject(font);
        if (dc) DeleteDC(dc);
    }
};

int16_t Clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

} // namespace

int DefaultAtlasSide(int pointSize)
{
    if (pointSize > 35) return 1024;
    if (pointSize >= 16) return 512;
    return 256;
}

bool BuildFontAtlas(const char* face, int pointSize, unsigned flags, int width, int height, FontAtlas& out)
{
    if (!ZINT_CHECK_TEXT(face != nullptr, "strFont")) return false;
    // One zero side replaces both: 512 by 0 at 12 points becomes 256 by 256.
    if (width == 0 || height == 0) width = height = DefaultAtlasSide(pointSize);
    if (width < 0 || height < 0 || width > kMaxAtlasSide || height > kMaxAtlasSide) {
        TooSmall(width, height);
        return false;
    }

    FontContext ctx;
    ctx.dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!ctx.dc) return false;
    // A point is 1/72 inch: 12 points at 96 pixels per inch give 16. The minus sign below asks GDI
    // for that character height instead of the height of the whole cell.
    const int charHeight = MulDiv(pointSize, GetDeviceCaps(ctx.dc, LOGPIXELSY), 72);
    ctx.font = CreateFontA(-charHeight, 0, 0, 0, (flags & kFontBold) ? FW_BOLD : FW_NORMAL,
                           (flags & kFontItalic) ? 1 : 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
    if (!ctx.font) return false;
    SelectObject(ctx.dc, ctx.font);
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(ctx.dc, &tm)) return false;

    FontAtlas atlas;
    atlas.lineHeight = tm.tmHeight;
    atlas.baseline = tm.tmHeight - tm.tmDescent;
    atlas.width = width;
    atlas.height = height;

    // FIXED holds the fraction first, so {0, 1} is 1.0.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    std::array<RawGlyph, 256> raw;
    for (unsigned c = 32; c <= 255; ++c) {
        GlyphRecord& g = atlas.glyphs[c];
        RawGlyph& r = raw[c];
        GLYPHMETRICS gm{};
        // Without a buffer the call returns the bytes needed: 0 for a blank, GDI_ERROR when no
        // outline can be had. Both take the branch below that measures the text.
        const DWORD size = GetGlyphOutlineA(ctx.dc, c, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (size != 0 && size != GDI_ERROR) {
            // A box larger than the atlas can never be packed: refuse before fetching it.
            if (gm.gmBlackBoxX >= static_cast<UINT>(width) || gm.gmBlackBoxY >= static_cast<UINT>(height)) {
                TooSmall(width, height);
                return false;
            }
            // GDI pads the rows of this format to 4 bytes: a box 13 wide has rows of 16. The
            // padding columns stay part of the glyph's width.
            r.width = static_cast<int>((gm.gmBlackBoxX + 3) & ~3u);
            r.height = static_cast<int>(gm.gmBlackBoxY);
            const size_t need = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
            // The larger of the two sizes covers both what GDI writes and what the loop below
            // reads.
            std::vector<uint8_t> bits(std::max<size_t>(need, size), 0);
            if (GetGlyphOutlineA(ctx.dc, c, GGO_GRAY8_BITMAP, &gm, static_cast<DWORD>(bits.size()), bits.data(),
                                 &identity) == GDI_ERROR)
                std::fill(bits.begin(), bits.end(), uint8_t{0});
            r.alpha.resize(need);
            // GGO_GRAY8_BITMAP has the levels 0 to 64, spread here over 0 to 255: 32 gives 127 and
            // 64 gives 255.
            for (size_t i = 0; i < need; ++i)
                r.alpha[i] = static_cast<uint8_t>(std::min<unsigned>(bits[i], 64u) * 255u / 64u);
            g.width = static_cast<uint16_t>(r.width);
            g.height = static_cast<uint16_t>(r.height);
            g.originX = Clamp16(gm.gmptGlyphOrigin.x);
            g.originY = Clamp16(gm.gmptGlyphOrigin.y);
            g.advanceX = gm.gmCellIncX;
            g.advanceY = gm.gmCellIncY;
        } else {
            const char text = static_cast<char>(c);
            SIZE extent{};
            GetTextExtentPoint32A(ctx.dc, &text, 1, &extent);
            r.width = static_cast<int>(std::clamp<long>(extent.cx, 0, width));
            r.height = static_cast<int>(std::clamp<long>(extent.cy, 0, height));
            g.width = static_cast<uint16_t>(r.width);
            g.height = static_cast<uint16_t>(r.height);
            g.advanceX = Clamp16(extent.cx);
            g.advanceY = Clamp16(extent.cy);
            g.originX = 0;
            g.originY = Clamp16(-atlas.baseline);
        }
    }

    atlas.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
    const float invW = 1.0f / static_cast<float>(width);
    const float invH = 1.0f / static_cast<float>(height);
    long x = 0, rowTop = 0;
    for (unsigned c = 32; c <= 255; ++c) {
        if (!Packed(c)) continue;
        GlyphRecord& g = atlas.glyphs[c];
        const RawGlyph& r = raw[c];
        // A glyph as wide as the atlas fits no row at all.
        if (r.width + 1 > width) {
            TooSmall(width, height);
            return false;
        }
        // At width 256, x 240 and glyph width 16, 257 exceeds 256 and a new row starts. Rows are
        // one line height plus 1 apart, whatever their glyphs' heights.
        if (x + r.width + 1 > width) {
            x = 0;
            rowTop += atlas.lineHeight + 1;
        }
        if (rowTop + r.height + 1 > height) {
            TooSmall(width, height);
            return false;
        }
        // A blank copies nothing but still takes its room in the row.
        for (int row = 0; row < r.height && !r.alpha.empty(); ++row) {
            uint32_t* dst = &atlas.pixels[static_cast<size_t>(rowTop + row) * width + static_cast<size_t>(x)];
            const uint8_t* src = &r.alpha[static_cast<size_t>(row) * r.width];
            for (int col = 0; col < r.width; ++col) dst[col] = (uint32_t{src[col]} << 24) | 0xFFFFFFu;
        }
        g.left = static_cast<float>(x) * invW;
        g.top = static_cast<float>(rowTop) * invH;
        g.right = static_cast<float>(x + r.width) * invW;
        g.bottom = static_cast<float>(rowTop + r.height) * invH;
        // The empty columns keep linear filtering from picking up the neighbour's edge.
        x += r.width + 2;
    }
    // For an outline glyph, the height of its top above the baseline becomes an offset from the
    // top of the line: 12 with baseline 16 gives -4, so it is drawn 4 pixels down.
    for (unsigned c = 32; c <= 255; ++c) atlas.glyphs[c].originY = Clamp16(atlas.glyphs[c].originY - atlas.baseline);
    out = std::move(atlas);
    return true;
}

} // namespace Zint::ui

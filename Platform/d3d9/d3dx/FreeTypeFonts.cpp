// The FreeType font engine.
#include "Platform/d3d9/d3dx/FreeTypeFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <string>

#ifndef ZINT_FONT_DIR
// Turns a font request into a FreeType face whose glyphs come out as 65-level coverage. The face
// name picks a DejaVu family, SystemFontFile adds weight and slant to form a path, and
// FreeTypeEngine opens and sizes that file before handing it to a FreeTypeFace. A failure at any
// of these steps yields the synthetic font instead. UseFreeTypeFonts installs the one shared
// engine, whose library handle is created at the first Open.
#define ZINT_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace Zint::D3D9 {
namespace {

using Win32::FontMetrics;
using Win32::FontRequest;
using Win32::GlyphImage;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Faces the system names and the DejaVu family that draws each; every other face is drawn as DejaVu Sans.
enum class Family { Sans, Serif, Mono };
struct FaceFamily {
    const char* face;
    Family family;
};
// Names are lower case and must match whole, because FamilyOf compares them with an already
// lowered face name.
constexpr FaceFamily kFaces[] = {
    {"times new roman", Family::Serif}, {"times", Family::Serif},         {"ms serif", Family::Serif},
    {"georgia", Family::Serif},         {"book antiqua", Family::Serif},  {"palatino linotype", Family::Serif},
    {"garamond", Family::Serif},        {"cambria", Family::Serif},       {"courier new", Family::Mono},
    {"courier", Family::Mono},          {"lucida console", Family::Mono}, {"consolas", Family::Mono},
    {"fixedsys", Family::Mono},         {"terminal", Family::Mono},
};

Family FamilyOf(const std::string& face)
{
    for (const FaceFamily& f : kFaces)
        if (face == f.face)
            return f.family;
    // Unlisted names are judged by substring, mono first, so "dejavu sans mono" becomes Mono
    // rather than Sans.
    if (face.find("mono") != std::string::npos)
        return Family::Mono;
    // The test for "sans" keeps "ms sans serif" out of the serif family.
    if (face.find("serif") != std::string::npos && face.find("sans") == std::string::npos)
        return Family::Serif;
    return Family::Sans;
}

} // namespace

std::string SystemFontFile(const FontRequest& r)
{
    const Family family = FamilyOf(Lower(r.face));
    // The threshold is taken from the default weight of a request, so it follows that default.
    const bool bold = r.weight >= Win32::FontRequest{}.weight + 200; // semibold and heavier
    std::string base = "DejaVuSans";
    std::string style = bold && r.italic ? "-BoldOblique" : bold ? "-Bold" : r.italic ? "-Oblique" : "";
    if (family == Family::Mono) {
        base = "DejaVuSansMono";
    } else if (family == Family::Serif) {
        base = "DejaVuSerif";
        // Only the serif files say Italic where the others say Oblique: bold italic Georgia gives
        // DejaVuSerif-BoldItalic.ttf.
        if (r.italic)
            style = bold ? "-BoldItalic" : "-Italic";
    }
    return std::string(ZINT_FONT_DIR) + "/" + base + style + ".ttf";
}

namespace {

int Ceil26(FT_Pos v)
{
    // FreeType positions count 64ths of a pixel, so adding 63 before the shift rounds up: 64 gives
    // 1, 65 gives 2.
    return int((v + 63) >> 6);
}

class FreeTypeFace final : public Win32::IFontFace {
public:
    // Takes ownership of a face that must already be sized, since the metrics are read here once
    // and a glyph is rendered.
    FreeTypeFace(FT_Face face) : m_face(face)
    {
        const FT_Size_Metrics& m = face->size->metrics;
        m_metrics.ascent = Ceil26(m.ascender);
        // The descender is negative below the baseline; it is negated first so that rounding up
        // enlarges the extent.
        m_metrics.descent = Ceil26(-m.descender);
        m_metrics.height = m_metrics.ascent + m_metrics.descent;
        m_metrics.internalLeading = std::max(0, m_metrics.height - int(m.y_ppem));
        m_metrics.maxCharWidth = Ceil26(m.max_advance);
        GlyphImage x;
        // The width of 'x' stands for the average; if it cannot be loaded, half the widest advance
        // does.
        m_metrics.aveCharWidth = Glyph('x', x) ? x.advanceX : m_metrics.maxCharWidth / 2;
    }
    ~FreeTypeFace() override { FT_Done_Face(m_face); }
    FontMetrics Metrics() const override { return m_metrics; }
    bool Glyph(unsigned code, GlyphImage& g) override
    {
        if (code > 255 || FT_Load_Char(m_face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
            return false;
        const FT_GlyphSlot slot = m_face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g = GlyphImage{};
        // Rounds to the nearest pixel: an advance of 96 is 1.5 pixels and gives 2.
        g.advanceX = int((slot->advance.x + 32) >> 6);
        g.advanceY = 0;
        if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY)
            return true; // blank
        g.blackBoxX = int(bm.width);
        g.blackBoxY = int(bm.rows);
        g.originX = slot->bitmap_left;
        g.originY = slot->bitmap_top;
        g.coverage.resize(size_t(bm.width) * bm.rows);
        // The highest grey value in the bitmap, which must map to full coverage, 64.
        int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
        for (unsigned y = 0; y < bm.rows; ++y) {
            // Source rows lie pitch bytes apart, while coverage is packed at exactly width bytes a
            // row.
            const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (unsigned x = 0; x < bm.width; ++x)
                g.coverage[size_t(y) * bm.width + x] = uint8_t((row[x] * 64 + levels / 2) / levels);
        }
        return true;
    }

private:
    FT_Face m_face;
    FontMetrics m_metrics;
};

class FreeTypeEngine final : public Win32::IFontEngine {
public:
    ~FreeTypeEngine() override
    {
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    std::unique_ptr<Win32::IFontFace> Open(const FontRequest& request) override
    {
        // A failed start leaves the handle null, so the next Open tries again.
        if (!m_library && FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return Win32::SyntheticFontEngine().Open(request);
        }
        FT_Face face = nullptr;
        if (FT_New_Face(m_library, SystemFontFile(request).c_str(), 0, &face) != 0)
            return Win32::SyntheticFontEngine().Open(request);
        // Zero means 16 pixels; other heights are held to 1 through 512, so a negative one becomes
        // 1.
        int height = std::clamp(request.height == 0 ? 16 : request.height, 1, 512);
        FT_Size_RequestRec size{};
        // A cell request fits ascent plus descent into the height, a nominal one fits the em
        // square.
        size.type = request.cellHeight ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
        size.height = FT_Long(height) << 6;
        if (FT_Request_Size(face, &size) != 0) {
            // The face has no owner until FreeTypeFace is built, so it must be released here.
            FT_Done_Face(face);
            return Win32::SyntheticFontEngine().Open(request);
        }
        return std::make_unique<FreeTypeFace>(face);
    }

private:
    FT_Library m_library = nullptr;
};

} // namespace

Win32::IFontEngine& FreeTypeFontEngine()
{
    static FreeTypeEngine engine;
    return engine;
}

void UseFreeTypeFonts()
{
    Win32::SetFontEngine(&FreeTypeFontEngine());
}

} // namespace Zint::D3D9

// A font of the system rendered once into a texture atlas: per-character glyph metrics and texture
// coordinates, and the atlas pixels (white, with the glyph coverage as alpha).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zint::ui {

enum FontFlags : unsigned {
    kFontBold = 0x2,
    kFontItalic = 0x4,
};

struct GlyphRecord {
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t originX = 0;
    int16_t originY = 0; // the glyph's top is the pen's y (top of the line) minus this
    int16_t advanceX = 0;
    int16_t advanceY = 0;
    float left = 0, top = 0, right = 0, bottom = 0; // texture coordinates
};
static_assert(sizeof(GlyphRecord) == 28);

struct FontAtlas {
    std::array<GlyphRecord, 256> glyphs{};
    int lineHeight = 0;
    int baseline = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width x height, A8R8G8B8, rows top first
};

// The largest atlas side a font may ask for.
inline constexpr int kMaxAtlasSide = 8192;

// The atlas side chosen for a point size when the caller gives none.
int DefaultAtlasSide(int pointSize);

// Renders the face through the GDI font engine and packs codes 32-126 and 192-255 row by row.
// Width or height 0 chooses a square atlas by the point size. Logs and returns false when no font
// can be made or a glyph does not fit.
bool BuildFontAtlas(const char* face, int pointSize, unsigned flags, int width, int height, FontAtlas& out);

} // namespace Zint::ui

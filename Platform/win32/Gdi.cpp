// Device contexts, the display gamma ramp and fonts.
#include "Platform/win32/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace Zint::Win32 {

// What an HFONT points to: the request, the opened face and the glyphs rendered so far. It owns
// the face, and DeleteObject frees them together.
struct FontRecord {
    FontRequest request;
    std::unique_ptr<IFontFace> face;
    std::unordered_map<unsigned, GlyphImage> glyphs; // rendered once, asked for twice (size, then data)
    // Renders a glyph on first use and hands out a pointer into the map. Elements of an
    // unordered_map stay in place when it grows, so the pointer holds until the font is deleted. A
    // code the face refuses is not stored and is asked for again next time.
    bool Glyph(unsigned code, GlyphImage*& out)
    {
        auto it = glyphs.find(code);
        if (it == glyphs.end()) {
            GlyphImage g;
            if (!face->Glyph(code, g))
                return false;
            it = glyphs.emplace(code, std::move(g)).first;
        }
        out = &it->second;
        return true;
    }
};

struct DeviceContext {
    HWND window = nullptr;
    // Not owned. DeleteObject sets it to null in the contexts that still select the font.
    FontRecord* font = nullptr;
};

namespace {

// The live handles. A handle is looked up here before it is dereferenced, so a deleted or foreign
// pointer makes the call fail instead of reading freed memory.
std::unordered_set<const DeviceContext*> g_contexts;
std::unordered_set<const FontRecord*> g_fonts;
GdiGammaRecord g_gamma;
GammaRamp g_identityRamp;
bool g_identityReady = false;
IFontEngine* g_engine = nullptr;
int g_dpi = 96;

DeviceContext* LiveDc(HDC dc)
{
    return dc && g_contexts.count(dc) ? dc : nullptr;
}

// Until a ramp has been set this is the identity ramp, built on first use. Multiplying by 257
// spreads 0..255 over the full 16 bits: 128 gives 32896 and 255 gives 65535.
const GammaRamp& CurrentRamp()
{
    if (g_gamma.count)
        return g_gamma.ramp;
    if (!g_identityReady) {
        for (int i = 0; i < 256; ++i)
            g_identityRamp.red[i] = g_identityRamp.green[i] = g_identityRamp.blue[i] = WORD(i * 257);
        g_identityReady = true;
    }
    return g_identityRamp;
}

// The synthetic font: every number is a small formula of the code and the em height.
class SyntheticFace final : public IFontFace {
public:
    explicit SyntheticFace(const FontRequest& r)
    {
        int h = r.height < 0 ? -r.height : r.height;
        if (h == 0)
            h = 16;
        // For a cell height of 20 the em is 16, the ascent (64 + 4) / 5 = 13, the descent 20 / 5 =
        // 4, the height 17 and the internal leading 1.
        if (r.cellHeight)
            h = std::max(1, h * 4 / 5); // a cell height holds the em and the leading
        // The cap bounds the size of the coverage bitmaps, whatever height is asked for.
        m_em = std::min(h, 512);
        m_bold = r.weight >= FW_BOLD;
        m_italic = r.italic;
        m_metrics.ascent = (m_em * 4 + 4) / 5;
        m_metrics.descent = (m_em + 4) / 5;
        m_metrics.height = m_metrics.ascent + m_metrics.descent;
        m_metrics.internalLeading = m_metrics.height - m_em;
        m_metrics.aveCharWidth = Advance('x');
        m_metrics.maxCharWidth = Advance(4) + 0; // code % 5 == 4 is the widest
    }
    FontMetrics Metrics() const override { return m_metrics; }
    bool Glyph(unsigned code, GlyphImage& g) override
    {
        if (code > 255)
            return false;
        g = GlyphImage{};
        // With an em of 16 and normal weight, 'A' (65) advances 16 * 4 / 8 = 8. Its box is 7 wide
        // and 13 - 2 = 11 high, with no drop below the baseline as 65 % 4 is 1, so originY is 11.
        g.advanceX = Advance(code);
        // Control codes, the space and the no-break space keep their advance but have an empty box
        // and no coverage.
        if (code <= 32 || code == 160)
            return true; // blank
        g.blackBoxX = std::max(1, g.advanceX - 1);
        int rise = m_metrics.ascent - int(code % 3);
        int drop = (code % 4 == 0) ? m_metrics.descent : 0;
        g.blackBoxY = std::max(1, rise + drop);
        g.originX = m_italic ? 1 : 0;
        // The origin is the top of the box above the baseline, so the part that hangs below is
        // taken off the height.
        g.originY = g.blackBoxY - drop;
        g.coverage.resize(size_t(g.blackBoxX) * g.blackBoxY);
        // The remainder by 65 keeps the values in the 0..64 range of GlyphImage.
        for (int y = 0; y < g.blackBoxY; ++y)
            for (int x = 0; x < g.blackBoxX; ++x)
                g.coverage[size_t(y) * g.blackBoxX + x] = uint8_t((x * 7 + y * 13 + int(code)) % 65);
        return true;
    }

private:
    int Advance(unsigned code) const { return std::max(1, m_em * int(4 + code % 5) / 8) + (m_bold ? 1 : 0); }
    int m_em = 16;
    bool m_bold = false;
    bool m_italic = false;
    FontMetrics m_metrics;
};

class SyntheticEngine final : public IFontEngine {
public:
    std::unique_ptr<IFontFace> Open(const FontRequest& request) override
    {
        return std::make_unique<SyntheticFace>(request);
    }
};

} // namespace

const GdiGammaRecord& LastGdiGammaRamp()
{
    return g_gamma;
}

// The engine is not owned and must live as long as CreateFontA may use it. Fonts that are already
// open keep the face they have.
void SetFontEngine(IFontEngine* engine)
{
    g_engine = engine;
}

IFontEngine& SyntheticFontEngine()
{
    static SyntheticEngine engine;
    return engine;
}

void SetDisplayDpi(int dpi)
{
    g_dpi = dpi > 0 ? dpi : 96;
}

} // namespace Zint::Win32

using namespace Zint::Win32;

HDC GetDC(HWND hwnd)
{
    auto* dc = new DeviceContext{hwnd, nullptr};
    g_contexts.insert(dc);
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    return DeleteDC(dc) ? 1 : 0;
}

HDC CreateDCA(LPCSTR, LPCSTR, LPCSTR, const void*)
{
    return GetDC(nullptr);
}

BOOL DeleteDC(HDC dc)
{
    if (!LiveDc(dc))
        return FALSE;
    g_contexts.erase(dc);
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (!LiveDc(dc))
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return g_dpi;
    default:
        return 0;
    }
}

// The product is formed in 64 bits, so it cannot overflow before the division: MulDiv(12, 96, 72)
// is 16, and MulDiv(-5, 1, 2) is -3. A zero denominator and a result outside 32 bits both give -1,
// which a caller cannot tell from a true -1.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    int64_t r = std::llround(double(int64_t(number) * numerator) / denominator); // halves away from zero
    if (r > INT32_MAX || r < INT32_MIN)
        return -1;
    return int(r);
}

BOOL SetDeviceGammaRamp(HDC dc, LPVOID ramp)
{
    DeviceContext* c = LiveDc(dc);
    if (!c || !ramp)
        return FALSE;
    // The caller's buffer must hold a whole GammaRamp, three tables of 256 words. There is one
    // record for the process, so GetDeviceGammaRamp returns this ramp through any live context.
    std::memcpy(&g_gamma.ramp, ramp, sizeof(GammaRamp));
    g_gamma.window = c->window;
    ++g_gamma.count;
    return TRUE;
}

BOOL GetDeviceGammaRamp(HDC dc, LPVOID ramp)
{
    if (!LiveDc(dc) || !ramp)
        return FALSE;
    std::memcpy(ramp, &CurrentRamp(), sizeof(GammaRamp));
    return TRUE;
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, LPCSTR face)
{
    FontRequest request;
    request.face = face ? face : "";
    request.height = height < 0 ? -height : height;
    // The sign is turned into a flag: -16 asks for an em of 16, and 20 for a cell of 20. Zero is
    // passed on as an em height, for which the synthetic face takes 16.
    request.cellHeight = height > 0;
    request.weight = weight == 0 ? FW_NORMAL : weight;
    request.italic = italic != 0;
    IFontEngine& engine = g_engine ? *g_engine : SyntheticFontEngine();
    std::unique_ptr<IFontFace> f = engine.Open(request);
    if (!f)
        return nullptr;
    auto* font = new FontRecord{std::move(request), std::move(f), {}};
    g_fonts.insert(font);
    return font;
}

// Null is returned on failure and also for the first font selected into a context, which starts
// with none.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    DeviceContext* c = LiveDc(dc);
    auto* font = static_cast<FontRecord*>(object);
    if (!c || !g_fonts.count(font))
        return nullptr;
    FontRecord* old = c->font;
    c->font = font;
    return old;
}

BOOL DeleteObject(HGDIOBJ object)
{
    auto* font = static_cast<FontRecord*>(object);
    if (!g_fonts.count(font))
        return FALSE;
    // Contexts that still select the font are cleared first, so that later text calls on them fail
    // rather than use a freed record.
    for (const DeviceContext* c : g_contexts)
        if (c->font == font)
            const_cast<DeviceContext*>(c)->font = nullptr;
    g_fonts.erase(font);
    delete font;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm)
{
    DeviceContext* c = LiveDc(dc);
    if (!c || !c->font || !tm)
        return FALSE;
    FontMetrics m = c->font->face->Metrics();
    *tm = TEXTMETRICA{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    tm->tmWeight = c->font->request.weight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = g_dpi;
    tm->tmFirstChar = 32;
    tm->tmLastChar = 255;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = c->font->request.italic ? 1 : 0;
    tm->tmPitchAndFamily = BYTE(VARIABLE_PITCH);
    tm->tmCharSet = BYTE(DEFAULT_CHARSET);
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* gm, DWORD bufferSize, LPVOID buffer,
                       const MAT2*)
{
    DeviceContext* c = LiveDc(dc);
    if (!c || !c->font || !gm || (format != GGO_GRAY8_BITMAP && format != GGO_METRICS))
        return GDI_ERROR;
    GlyphImage* g = nullptr;
    if (!c->font->Glyph(code & 0xFF, g))
        return GDI_ERROR;
    // Metrics report a box of at least 1 by 1 even for a blank glyph, while the bitmap size below
    // uses the true box and gives 0.
    gm->gmBlackBoxX = UINT(std::max(1, g->blackBoxX));
    gm->gmBlackBoxY = UINT(std::max(1, g->blackBoxY));
    gm->gmptGlyphOrigin = POINT{g->originX, g->originY};
    gm->gmCellIncX = short(g->advanceX);
    gm->gmCellIncY = short(g->advanceY);
    if (format == GGO_METRICS)
        return 0;
    if (g->blackBoxX <= 0 || g->blackBoxY <= 0)
        return 0; // blank: no bitmap
    // Rows are padded to 4 bytes: a 7 by 11 box has a pitch of 8 and needs 88 bytes.
    DWORD pitch = (DWORD(g->blackBoxX) + 3) & ~3u;
    DWORD size = pitch * DWORD(g->blackBoxY);
    if (!buffer || bufferSize == 0)
        return size;
    if (bufferSize < size)
        return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    // Clears the padding at the row ends, which the row copies do not reach.
    std::memset(out, 0, size);
    for (int y = 0; y < g->blackBoxY; ++y)
        std::memcpy(out + size_t(y) * pitch, g->coverage.data() + size_t(y) * g->blackBoxX, size_t(g->blackBoxX));
    return size;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size)
{
    DeviceContext* c = LiveDc(dc);
    if (!c || !c->font || !size || length < 0 || (length > 0 && !text))
        return FALSE;
    LONG cx = 0;
    for (int i = 0; i < length; ++i) {
        GlyphImage* g = nullptr;
        // The cast keeps bytes above 127 in 128..255 where char is signed. A character without a
        // glyph adds no width, and the height is the font's even for an empty text.
        if (c->font->Glyph(static_cast<unsigned char>(text[i]), g))
            cx += g->advanceX;
    }
    *size = SIZE{cx, c->font->face->Metrics().height};
    return TRUE;
}

// The GDI subset the tools use: device contexts (of the display or of a window), the gamma ramp of a
// display, and fonts rendered through a font engine: glyph coverage bitmaps with 65 grey levels,
// text metrics and extents. The default engine is a synthetic font whose metrics and coverage are
// fixed functions of the character code and the size, the same on every machine.
#pragma once

#include "Platform/win32/Win32Types.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;

inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr DWORD DEFAULT_CHARSET = 1;
inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD DEFAULT_QUALITY = 0;
inline constexpr DWORD ANTIALIASED_QUALITY = 4;
inline constexpr DWORD DEFAULT_PITCH = 0;
inline constexpr DWORD VARIABLE_PITCH = 2;

inline constexpr UINT GGO_METRICS = 0;
inline constexpr UINT GGO_GRAY8_BITMAP = 6;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin; // left of the black box, and its top measured up from the baseline
    short gmCellIncX;
    short gmCellIncY;
};

struct FIXED {
    WORD fract;
    short value;
};
struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};

namespace Zint::Win32 {

// Three ramps of 256 entries, as a display's gamma ramp.
struct GammaRamp {
    WORD red[256];
    WORD green[256];
    WORD blue[256];
};

// The ramp last given to SetDeviceGammaRamp, the window whose context it went through (null for the
// display) and how many times a ramp was set.
struct GdiGammaRecord {
    GammaRamp ramp{};
    HWND window = nullptr;
    uint64_t count = 0;
};
const GdiGammaRecord& LastGdiGammaRamp();

// What CreateFontA asks of a font engine.
struct FontRequest {
    std::string face;
    int height = 0; // em height in pixels when negative in CreateFontA, cell height when positive
    bool cellHeight = false;
    int weight = FW_NORMAL;
    bool italic = false;
};

struct FontMetrics {
    int height = 0; // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
};

// One glyph: its black box of coverage values 0..64 (rows top first, blackBoxX per row), where the box
// sits relative to the pen on the baseline (y up), and the pen advance.
struct GlyphImage {
    int blackBoxX = 0;
    int blackBoxY = 0;
    int originX = 0;
    int originY = 0;
    int advanceX = 0;
    int advanceY = 0;
    std::vector<uint8_t> coverage;
};

class IFontFace {
public:
    virtual ~IFontFace() = default;
    virtual FontMetrics Metrics() const = 0;
    // False when the code has no glyph; a blank glyph gives true with an empty box and its advance.
    virtual bool Glyph(unsigned code, GlyphImage& out) = 0;
};

class IFontEngine {
public:
    virtual ~IFontEngine() = default;
    virtual std::unique_ptr<IFontFace> Open(const FontRequest& request) = 0;
};

// The engine used by fonts created from now on; null restores the synthetic font.
void SetFontEngine(IFontEngine* engine);
IFontEngine& SyntheticFontEngine();

// The dots per inch a display context reports (96 until set).
void SetDisplayDpi(int dpi);

} // namespace Zint::Win32

HDC GetDC(HWND hwnd); // null gives a context for the whole display
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
int MulDiv(int number, int numerator, int denominator);

BOOL SetDeviceGammaRamp(HDC dc, LPVOID ramp);
BOOL GetDeviceGammaRamp(HDC dc, LPVOID ramp);

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// GGO_GRAY8_BITMAP: with no buffer, the byte size of the bitmap (rows padded to 4 bytes; 0 for a blank
// glyph); with a buffer of at least that size, the bitmap itself. GGO_METRICS fills the metrics only.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
                       const MAT2* matrix);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);

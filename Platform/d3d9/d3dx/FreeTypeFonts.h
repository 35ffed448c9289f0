// Fonts of the system through FreeType, for viewing: "Tahoma" and any face not installed map to DejaVu
// Sans (bold and italic to its Bold and Oblique faces); coverage comes in the 65 grey levels of the
// glyph-outline call. Tests keep the synthetic font of the GDI layer.
#pragma once

#include "Platform/win32/Gdi.h"

namespace Zint::D3D9 {

// The FreeType engine (a face whose font file is missing falls back to the synthetic font).
Win32::IFontEngine& FreeTypeFontEngine();
// Makes fonts created from now on come from FreeType.
void UseFreeTypeFonts();

} // namespace Zint::D3D9

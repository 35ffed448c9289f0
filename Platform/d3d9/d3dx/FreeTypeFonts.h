// Fonts of the system through FreeType, for viewing: the faces the system names map to the installed
// DejaVu fonts ("Tahoma", "MS Sans Serif" and any face not known to DejaVu Sans; serif and fixed-pitch
// faces to DejaVu Serif and Sans Mono; bold and italic to their own files); coverage comes in the 65
// grey levels of the glyph-outline call. The editor switches to this engine at start-up; tests keep the
// synthetic font of the GDI layer unless they ask for this one.
#pragma once

#include "Platform/win32/Gdi.h"

#include <string>

namespace Zint::D3D9 {

// The installed font file that draws a request: its face's DejaVu family (Sans, Serif or Sans Mono) in
// the weight and slant asked for.
std::string SystemFontFile(const Win32::FontRequest& request);

// The FreeType engine (a face whose font file is missing falls back to the synthetic font).
Win32::IFontEngine& FreeTypeFontEngine();
// Makes fonts created from now on come from FreeType.
void UseFreeTypeFonts();

} // namespace Zint::D3D9

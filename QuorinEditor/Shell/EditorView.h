// The editor's 3D view without a window system: a window record of the view's size, the render server
// it creates and keeps, and the display mode set on its first real size.
#pragma once

#include "Platform/win32/WindowRecord.h"

#include <cstdint>

namespace Zint {

class CQuorinView {
public:
    CQuorinView() = default;
    ~CQuorinView();
    CQuorinView(const CQuorinView&) = delete;
    CQuorinView& operator=(const CQuorinView&) = delete;

    // Creation: the window record and the render server (24-bit depth at least). False when the
    // render server cannot be initialised.
    bool OnCreate(uint32_t width, uint32_t height);
    // Size: the first real size sets the display mode; later ones resize. False when the display mode
    // cannot be set.
    bool OnSize(uint32_t width, uint32_t height);
    bool IsDisplayReady() const { return m_bDisplayReady; }
    HWND GetHwnd() const { return m_window.get(); }

private:
    bool m_bDisplayReady = false;
    Win32::WindowRecordPtr m_window;
};

// The view's display flags: windowed with the render system's flags, plus the multisampling that
// e_multisample asks for (1: two samples, 2: four).
uint32_t EditorViewDisplayFlags(int multisample);
// Bones per palette for a device with that many vertex shader constant registers.
uint32_t EditorBonesPaletteSize(uint32_t constantRegisters);

} // namespace Zint

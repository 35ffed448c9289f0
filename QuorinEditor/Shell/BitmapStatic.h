// An image of 32-bit pixels (0x00RRGGBB, rows from the top) and the static control that shows one:
// attached to a control of a dialog, it fills itself with the button-face colour and is drawn into
// the control's client area as a plain copy.
#pragma once

#include "Platform/ui/Controls.h"

#include <cstdint>
#include <memory>

namespace Zint {

class CBitmapDib {
public:
    // False for a size that is not positive or above 16384 on a side.
    bool Create(int width, int height);
    void Fill(uint32_t value);
    // Scales a source image of D3DFMT_R8G8B8 (20) or D3DFMT_A8R8G8B8 (21) into the whole image; a
    // negative pitch means tightly packed rows. A missing source, a size that is not positive or a
    // pitch shorter than a row changes nothing.
    void StretchFrom(const uint8_t* source, int width, int height, uint32_t format, int pitch);
    void Free();
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    uint32_t* GetPixels() { return m_Pixels.get(); }
    const uint32_t* GetPixels() const { return m_Pixels.get(); }

private:
    std::unique_ptr<uint32_t[]> m_Pixels;
    int m_Width = 0, m_Height = 0;
};

class CBitmapStatic : public gui::ImageBox {
public:
    // Takes the place of the dialog's control (same id and rectangle) with an image of its client
    // size in the button-face colour. Reports "m_Bitmap==NULL" when attached before.
    bool Attach(gui::Window& control, bool redrawParent);
    CBitmapDib* GetBitmap() { return m_Bitmap.get(); }
    // Copies the image into the control's pixels.
    void OnPaint() override;

private:
    std::unique_ptr<CBitmapDib> m_Bitmap;
};

} // namespace Zint

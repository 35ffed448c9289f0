/*
 * Keeps a block of 32-bit pixels that can be filled or scaled into, and shows it through a control
 * that replaces one from a dialog. Attach does the set-up in order: it remembers the old control's
 * place, destroys it, creates the new one, makes an image of the client size and calls OnPaint to
 * copy that image into the control's buffer. Later changes to the image reach the control at the
 * next OnPaint.
 */
#include "Shell/BitmapStatic.h"

#include "Shell/EditorPaths.h"

#include "Kernel/Report.h"
#include "Platform/ui/SystemColors.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {
constexpr uint32_t kFormatR8G8B8 = 20;
constexpr uint32_t kFormatA8R8G8B8 = 21;
constexpr int kMaxSide = 16384;
} // namespace

bool CBitmapDib::Create(int width, int height)
{
    // The old image goes first, so a refused size leaves an empty image and not the previous one.
    Free();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // make_unique sets the array to zero, so a new image starts with every pixel 0.
    m_Pixels = std::make_unique<uint32_t[]>(size_t(width) * size_t(height));
    m_Width = width;
    m_Height = height;
    return true;
}

void CBitmapDib::Fill(uint32_t value)
{
    if (!m_Pixels || m_Height == 0)
        return;
    std::fill_n(m_Pixels.get(), size_t(m_Width) * size_t(m_Height), value);
}

void CBitmapDib::StretchFrom(const uint8_t* source, int w, int h, uint32_t format, int pitch)
{
    // The single & makes all three checks run, so several bad arguments are each reported; &&
    // would stop at the first.
    const bool ok = ZINT_CHECK_TEXT(source != nullptr, "pSurface") & ZINT_CHECK_TEXT(w > 0, "SrcWidth>0") &
                    ZINT_CHECK_TEXT(h > 0, "SrcHeight>0");
    if (!ok || !m_Pixels)
        return;
    int bytes = 0;
    if (format == kFormatR8G8B8)
        bytes = 3;
    else if (format == kFormatA8R8G8B8)
        bytes = 4;
    else
        return;
    if (pitch < 0)
        pitch = w * bytes;
    if (pitch < w * bytes)
        return; // rows shorter than the width would be read past their end
    // Each target pixel takes one source pixel, with no blending. A source 4 wide into a target 2
    // wide steps by 2.0 and reads columns 0 and 2; 2 into 4 steps by 0.5 and reads 0, 0, 1, 1. The
    // divisors cannot be zero, since pixels exist only after Create accepted a positive size.
    const float sy = float(h) / float(m_Height), sx = float(w) / float(m_Width);
    float fy = 0.0f;
    for (int i = 0; i < m_Height; ++i, fy += sy) {
        // The position is a running sum of floats and may drift up to h; the limit keeps the last
        // rows inside the source. The columns are limited the same way.
        const int row = std::min(int(fy), h - 1);
        const uint8_t* src = source + size_t(row) * size_t(pitch);
        uint32_t* dst = m_Pixels.get() + size_t(i) * size_t(m_Width);
        float fx = 0.0f;
        for (int j = 0; j < m_Width; ++j, fx += sx) {
            const uint8_t* p = src + size_t(std::min(int(fx), w - 1)) * size_t(bytes);
            if (bytes == 3) {
                dst[j] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
            } else {
                uint32_t v;
                // Copied byte by byte because a row with an odd pitch need not start on a
                // four-byte boundary. All four bytes are kept, alpha included.
                std::memcpy(&v, p, 4);
                dst[j] = v;
            }
        }
    }
}

void CBitmapDib::Free()
{
    m_Pixels.reset();
    m_Width = m_Height = 0;
}

bool CBitmapStatic::Attach(gui::Window& control, bool redrawParent)
{
    if (!ZINT_CHECK_TEXT(m_Bitmap == nullptr, "m_Bitmap==NULL"))
        return false;
    // Parent, place, id and style are read now because the next step destroys the window they
    // belong to.
    gui::Window* parent = control.GetParent();
    const gui::Rect place = control.GetWindowRectInParent();
    const uint32_t id = control.GetDlgCtrlID();
    const uint32_t style = control.GetStyle();
    control.DestroyWindow();
    if (!Create(style, place, parent, id))
        return false;
    const gui::Rect client = GetClientRect();
    m_Bitmap = std::make_unique<CBitmapDib>();
    // Create refuses a size of 0, so a control with an empty client area still gets an image one
    // pixel on a side.
    m_Bitmap->Create(std::max(1, client.Width()), std::max(1, client.Height()));
    m_Bitmap->Fill(ColorRefToArgb(GetSysColor(COLOR_BTNFACE), 255));
    OnPaint();
    if (redrawParent && parent)
        parent->Invalidate(true);
    return true;
}

void CBitmapStatic::OnPaint()
{
    if (!m_Bitmap || !m_Bitmap->GetPixels())
        return;
    const gui::Rect client = GetClientRect();
    if (BufferWidth() != client.Width() || BufferHeight() != client.Height())
        ResizeBuffer(client.Width(), client.Height());
    // Only the part that image and client area share is copied, without scaling. Each side uses
    // its own width as row length, so the two may differ in size.
    const int w = std::min(client.Width(), m_Bitmap->GetWidth()), h = std::min(client.Height(), m_Bitmap->GetHeight());
    for (int y = 0; y < h; ++y)
        std::memcpy(Pixels() + size_t(y) * size_t(BufferWidth()), m_Bitmap->GetPixels() + size_t(y) * size_t(m_Bitmap->GetWidth()),
                    size_t(w) * 4);
}

} // namespace Zint

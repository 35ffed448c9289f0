/*
 * Paints the latest frame presented for a model view. The window and its record are looked up
 * again on each refresh and paint, so no pointer to either is kept. RefreshFrame compares present
 * counters and schedules a repaint, and paintEvent draws the pixels.
 */
#include "Platform/ui/qt/ViewWidget.h"

#include "Platform/ui/Window.h"
#include "Platform/ui/qt/Mirror.h"
#include "Platform/win32/WindowRecord.h"

#include <QImage>
#include <QPainter>

namespace Zint::gui::qt {

ViewWidget::ViewWidget(Mirror& mirror, WindowId view, QWidget* parent) : InputWidget(view, parent), m_mirror(mirror) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    // paintEvent covers the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool ViewWidget::RefreshFrame() {
    Window* w = Window::FromId(View());
    HWND record = w ? m_mirror.FrameSource(*w) : nullptr;
    if (!record || !Win32::IsWindowRecord(record) || record->presents == m_presents) return false;
    m_presents = record->presents;
    update();
    return true;
}

void ViewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Window* w = Window::FromId(View());
    HWND record = w ? m_mirror.FrameSource(*w) : nullptr;
    int fw = 0, fh = 0;
    // The buffer must hold width times height pixels before the image reads it.
    if (record && Win32::IsWindowRecord(record) && record->frameWidth > 0 && record->frameHeight > 0 &&
        record->frame.size() >= size_t(record->frameWidth) * size_t(record->frameHeight)) {
        fw = record->frameWidth;
        fh = record->frameHeight;
        // The image reads the record's pixels in place: ARGB words are the toolkit's RGB32.
        const QImage frame(reinterpret_cast<const uchar*>(record->frame.data()), fw, fh, fw * 4, QImage::Format_RGB32);
        painter.drawImage(0, 0, frame);
    }
    // What the frame does not cover (before the first present, or while a resize is pending).
    if (fw < width()) painter.fillRect(fw, 0, width() - fw, height(), Qt::black);
    // A 300x200 frame in a 320x240 widget leaves a 20 wide strip at the right and a 40 high one
    // below. Without a frame the first fill covers everything.
    if (fh < height()) painter.fillRect(0, fh, std::min(fw, width()), height() - fh, Qt::black);
}

} // namespace Zint::gui::qt

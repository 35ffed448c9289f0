#include "Platform/ui/qt/ViewWidget.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Window.h"
#include "Platform/ui/qt/KeyMap.h"
#include "Platform/ui/qt/Mirror.h"
#include "Platform/win32/WindowRecord.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace Zint::gui::qt {

namespace {
Point ToPoint(const QPointF& p) { return {static_cast<int32_t>(p.x()), static_cast<int32_t>(p.y())}; }

bool ButtonOf(Qt::MouseButton b, MouseButton& out) {
    switch (b) {
    case Qt::LeftButton: out = MouseButton::Left; return true;
    case Qt::RightButton: out = MouseButton::Right; return true;
    case Qt::MiddleButton: out = MouseButton::Middle; return true;
    default: return false;
    }
}
} // namespace

ViewWidget::ViewWidget(Mirror& mirror, WindowId view, QWidget* parent) : QWidget(parent), m_mirror(mirror), m_view(view) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool ViewWidget::RefreshFrame() {
    Window* w = Window::FromId(m_view);
    HWND record = w ? m_mirror.FrameSource(*w) : nullptr;
    if (!record || !Win32::IsWindowRecord(record) || record->presents == m_presents) return false;
    m_presents = record->presents;
    update();
    return true;
}

void ViewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Window* w = Window::FromId(m_view);
    HWND record = w ? m_mirror.FrameSource(*w) : nullptr;
    int fw = 0, fh = 0;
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
    if (fh < height()) painter.fillRect(0, fh, std::min(fw, width()), height() - fh, Qt::black);
}

template <class E> Point ViewWidget::ClientPoint(const E* event) {
    m_lastPointer = event->position().toPoint();
    return ToPoint(event->position());
}

void ViewWidget::SyncModifiers(Qt::KeyboardModifiers mods) {
    // Tools ask for the key state while handling the pointer; keys pressed in other widgets were not seen.
    InputState& input = EventLoop::Get().Input();
    const struct { uint32_t vk; Qt::KeyboardModifier mod; } keys[] = {
        {VK_SHIFT, Qt::ShiftModifier}, {VK_CONTROL, Qt::ControlModifier}, {VK_MENU, Qt::AltModifier}};
    for (const auto& k : keys) {
        const bool down = (mods & k.mod) != 0;
        if (input.IsDown(k.vk) != down) input.SetDown(k.vk, down);
    }
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_view);
    MouseButton b;
    if (!w || !ButtonOf(event->button(), b)) return;
    SyncModifiers(event->modifiers());
    PostMouse(*w, b, MouseAction::Down, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_view);
    MouseButton b;
    if (!w || !ButtonOf(event->button(), b)) return;
    SyncModifiers(event->modifiers());
    PostMouse(*w, b, MouseAction::Up, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
}

void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_view);
    MouseButton b;
    if (!w || !ButtonOf(event->button(), b)) return;
    SyncModifiers(event->modifiers());
    // The toolkit sends press, release, double click, release: the double click stands for the second press.
    const uint32_t msg = b == MouseButton::Left ? WM_LBUTTONDBLCLK : b == MouseButton::Right ? WM_RBUTTONDBLCLK : WM_MBUTTONDOWN;
    const uint32_t mk = b == MouseButton::Left ? MK_LBUTTON : b == MouseButton::Right ? MK_RBUTTON : MK_MBUTTON;
    const Point p = ClientPoint(event);
    w->PostMessage(msg, EventLoop::Get().Input().MouseKeyFlags() | MouseKeyFlagsFromQt(event->modifiers()) | mk,
                   MakeLParam(p.x, p.y));
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_view);
    if (!w) return;
    SyncModifiers(event->modifiers());
    PostMouseMove(*w, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
    Window* w = Window::FromId(m_view);
    const int delta = event->angleDelta().y();
    if (!w || delta == 0) return;
    SyncModifiers(event->modifiers());
    PostWheel(*w, delta, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
    event->accept();
}

void ViewWidget::PostKeyEvent(QKeyEvent* event, bool down) {
    Window* w = Window::FromId(m_view);
    if (!w) return;
    const uint32_t vk = VirtualKeyFromQt(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
    // Modifiers pressed while another widget had the keys still count for this key.
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SyncModifiers(event->modifiers());
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0 || event->key() == Qt::Key_Alt;
    if (vk) PostKey(*w, vk, down, alt);
    if (down && !alt) {
        // The characters the key types, as translation gives them.
        for (const QChar c : event->text())
            if (c.unicode() != 0) w->PostMessage(WM_CHAR, c.unicode(), event->isAutoRepeat() ? 0x40000001 : 1);
    }
    event->accept();
}

void ViewWidget::keyPressEvent(QKeyEvent* event) { PostKeyEvent(event, true); }
void ViewWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return; // a held key sends downs only
    PostKeyEvent(event, false);
}

} // namespace Zint::gui::qt

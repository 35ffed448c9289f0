/*
 * Turns the toolkit's mouse, wheel and key events into messages posted to one model window. The
 * window is looked up from its id for each event, so an event that comes after it has gone is
 * dropped. The handlers bring the model's modifier keys up to date before they post, because code
 * that handles the message may ask for the key state as well as read the flags it carries.
 */
#include "Platform/ui/qt/InputWidget.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Window.h"
#include "Platform/ui/qt/KeyMap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace Zint::gui::qt {

namespace {
// The cast drops the fraction, so 10.6 becomes 10.
Point ToPoint(const QPointF& p) { return {static_cast<int32_t>(p.x()), static_cast<int32_t>(p.y())}; }

// False leaves `out` unset. Callers test the result before they read the button, and a button
// other than these three posts nothing.
bool ButtonOf(Qt::MouseButton b, MouseButton& out) {
    switch (b) {
    case Qt::LeftButton: out = MouseButton::Left; return true;
    case Qt::RightButton: out = MouseButton::Right; return true;
    case Qt::MiddleButton: out = MouseButton::Middle; return true;
    default: return false;
    }
}
} // namespace

void SyncModifiers(Qt::KeyboardModifiers mods) {
    InputState& input = EventLoop::Get().Input();
    const struct { uint32_t vk; Qt::KeyboardModifier mod; } keys[] = {
        {VK_SHIFT, Qt::ShiftModifier}, {VK_CONTROL, Qt::ControlModifier}, {VK_MENU, Qt::AltModifier}};
    for (const auto& k : keys) {
        const bool down = (mods & k.mod) != 0;
        // Only a difference is written, so a modifier that the model already has right sees no
        // second down or up.
        if (input.IsDown(k.vk) != down) input.SetDown(k.vk, down);
    }
}

InputWidget::InputWidget(WindowId target, QWidget* parent) : QWidget(parent), m_target(target) {}

template <class E> Point InputWidget::ClientPoint(const E* event) {
    m_lastPointer = event->position().toPoint();
    return ToPoint(event->position());
}

void InputWidget::mousePressEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_target);
    MouseButton b;
    if (!w || !ButtonOf(event->button(), b)) return;
    SyncModifiers(event->modifiers());
    PostMouse(*w, b, MouseAction::Down, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
}

void InputWidget::mouseReleaseEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_target);
    MouseButton b;
    if (!w || !ButtonOf(event->button(), b)) return;
    SyncModifiers(event->modifiers());
    PostMouse(*w, b, MouseAction::Up, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
}

void InputWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_target);
    MouseButton b;
    if (!w || !ButtonOf(event->button(), b)) return;
    SyncModifiers(event->modifiers());
    // The toolkit sends press, release, double click, release: the double click stands for the second press.
    const uint32_t msg = b == MouseButton::Left ? WM_LBUTTONDBLCLK : b == MouseButton::Right ? WM_RBUTTONDBLCLK : WM_MBUTTONDOWN;
    const uint32_t mk = b == MouseButton::Left ? MK_LBUTTON : b == MouseButton::Right ? MK_RBUTTON : MK_MBUTTON;
    const Point p = ClientPoint(event);
    // The button's own MK_ flag is added by hand, so the message reports it as held whatever the
    // input state says at this point.
    w->PostMessage(msg, EventLoop::Get().Input().MouseKeyFlags() | MouseKeyFlagsFromQt(event->modifiers()) | mk,
                   MakeLParam(p.x, p.y));
}

void InputWidget::mouseMoveEvent(QMouseEvent* event) {
    Window* w = Window::FromId(m_target);
    if (!w) return;
    SyncModifiers(event->modifiers());
    PostMouseMove(*w, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
}

void InputWidget::wheelEvent(QWheelEvent* event) {
    Window* w = Window::FromId(m_target);
    const int delta = event->angleDelta().y();
    if (!w || delta == 0) return;
    SyncModifiers(event->modifiers());
    PostWheel(*w, delta, ClientPoint(event), MouseKeyFlagsFromQt(event->modifiers()));
    event->accept();
}

void InputWidget::PostKeyEvent(QKeyEvent* event, bool down) {
    Window* w = Window::FromId(m_target);
    if (!w) return;
    // VirtualKeyFromQt gives 0 for a key the model lacks. No key message goes out then, but the
    // characters below still do, so such a key can type.
    const uint32_t vk = VirtualKeyFromQt(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
    // Modifiers pressed while another widget had the keys still count for this key.
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SyncModifiers(event->modifiers());
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0 || event->key() == Qt::Key_Alt;
    // The key goes into the queue before its characters, so the window handles the key-down first.
    // With Alt held no characters follow: the key counts as a system key, not as typing.
    if (vk) PostKey(*w, vk, down, alt);
    if (down && !alt) {
        // The characters the key types, as translation gives them.
        for (const QChar c : event->text())
            if (c.unicode() != 0) w->PostMessage(WM_CHAR, c.unicode(), event->isAutoRepeat() ? 0x40000001 : 1);
    }
    event->accept();
}

void InputWidget::keyPressEvent(QKeyEvent* event) { PostKeyEvent(event, true); }
void InputWidget::keyReleaseEvent(QKeyEvent* event) {
    // The toolkit reports a held key as pairs of release and press, and these releases are not
    // real ones.
    if (event->isAutoRepeat()) return; // a held key sends downs only
    PostKeyEvent(event, false);
}

} // namespace Zint::gui::qt

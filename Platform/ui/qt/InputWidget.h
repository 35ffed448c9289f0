#pragma once
// A widget whose pointer, wheel and keys go to one model window as the model's own messages (posted
// to its queue, in the window's client coordinates, with the modifier keys brought up to date): the
// view, and the command panel's grid, spin controls and page backgrounds. Keys pressed here skip the
// front end's accelerator look-up; the model's own translation sees them.
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Message.h"

#include <QWidget>

namespace Zint::gui::qt {

class InputWidget : public QWidget {
public:
    InputWidget(WindowId target, QWidget* parent);
    WindowId Target() const { return m_target; }
    // Where the last pointer event posted was, in the target's client coordinates.
    QPoint LastPointer() const { return m_lastPointer; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void PostKeyEvent(QKeyEvent* event, bool down);
    // The event's point in client coordinates, remembered as the last pointer position.
    template <class E> Point ClientPoint(const E* event);
    WindowId m_target;
    QPoint m_lastPointer;
};

// The model's modifier keys as the toolkit's event has them: tools ask for the key state while
// handling the pointer, and keys pressed in other widgets were not seen.
void SyncModifiers(Qt::KeyboardModifiers mods);

} // namespace Zint::gui::qt

#pragma once
// A model view on screen: shows the last frame presented to its record (an image over the record's
// pixels, no copy) and posts the pointer, wheel and keys to the view as the model's messages.
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Message.h"

#include <QWidget>

#include <cstdint>

namespace Zint::gui::qt {

class Mirror;

class ViewWidget : public QWidget {
public:
    ViewWidget(Mirror& mirror, WindowId view, QWidget* parent);
    WindowId View() const { return m_view; }
    // Repaints when a new frame was presented since the last call; true when it did.
    bool RefreshFrame();
    uint64_t ShownPresents() const { return m_presents; }
    // Where the last pointer event posted to the view was, in its client coordinates.
    QPoint LastPointer() const { return m_lastPointer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Tab reaches the view as a key.
    bool focusNextPrevChild(bool next) override { return false; }

private:
    void PostKeyEvent(QKeyEvent* event, bool down);
    void SyncModifiers(Qt::KeyboardModifiers mods);
    // The event's point in client coordinates, remembered as the last pointer position.
    template <class E> Point ClientPoint(const E* event);
    Mirror& m_mirror;
    WindowId m_view;
    uint64_t m_presents = 0;
    QPoint m_lastPointer;
};

} // namespace Zint::gui::qt

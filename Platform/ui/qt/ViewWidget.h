#pragma once
// A model view on screen: shows the last frame presented to its record (an image over the record's
// pixels, no copy) and posts the pointer, wheel and keys to the view as the model's messages.
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/qt/InputWidget.h"

#include <cstdint>

namespace Zint::gui::qt {

class Mirror;

class ViewWidget : public InputWidget {
public:
    ViewWidget(Mirror& mirror, WindowId view, QWidget* parent);
    WindowId View() const { return Target(); }
    // Repaints when a new frame was presented since the last call; true when it did.
    bool RefreshFrame();
    uint64_t ShownPresents() const { return m_presents; }
    // The view takes what the bars leave of its window.
    QSize sizeHint() const override { return QSize(320, 240); }
    QSize minimumSizeHint() const override { return QSize(64, 48); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Tab reaches the view as a key.
    bool focusNextPrevChild(bool next) override { return false; }

private:
    Mirror& m_mirror;
    uint64_t m_presents = 0;
};

} // namespace Zint::gui::qt

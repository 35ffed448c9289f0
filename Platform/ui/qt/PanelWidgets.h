#pragma once
// The command panel in the window: the rollout container (its stack scrolled by the wheel, a drag on
// a page's background or its scroll bar), the rollouts' frames, the pages, the property grid drawn
// from its model (rows, tree boxes, icons, check boxes, colour swatches, push buttons, drop-down
// arrows) and the numeric spin controls, whose presses and drags reach the model as its own mouse
// messages. The grid's in-place editors are ordinary model edits, lists and buttons over its cells.
#include "Platform/ui/Message.h"

#include <QWidget>

namespace Zint::gui {
class Window;
}

namespace Zint::gui::qt {

class Mirror;

// A widget for a command-panel window (null for any other window).
QWidget* MakePanelWidget(Mirror& mirror, Window& window, QWidget* parent);
// Brings the widget up to its window's state; `paints` is the paint count last shown.
void ApplyPanelWidget(QWidget& widget, Window& window, int& paints);

} // namespace Zint::gui::qt

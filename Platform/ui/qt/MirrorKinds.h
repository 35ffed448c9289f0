#pragma once
// Kinds of model windows the mirror shows through widgets of their own files: each kind makes the
// widget of a window it knows and brings it up to the model's state on every sync.
#include <QWidget>

#include <memory>
#include <vector>

namespace Zint::gui {
class Window;
}

namespace Zint::gui::qt {

class Mirror;

class MirrorKind {
public:
    virtual ~MirrorKind() = default;
    // The widget of `window` when it is of this kind, else null.
    virtual QWidget* Make(Mirror& mirror, Window& window, QWidget* parent) = 0;
    virtual void Apply(Mirror& mirror, Window& window, QWidget& widget) = 0;
};

// The kind that makes a widget for the window, or null (the mirror's own kinds then apply).
MirrorKind* FindMirrorKind(Mirror& mirror, Window& window, QWidget* parent, QWidget*& made);

// The tree control and the list view.
std::unique_ptr<MirrorKind> MakeTreeKind();
std::unique_ptr<MirrorKind> MakeListViewKind();

} // namespace Zint::gui::qt

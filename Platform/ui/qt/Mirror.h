#pragma once
// The toolkit side of the front end: one widget per model window, found or made on every sync and
// set to the model's state; model windows that have gone take their widgets with them. User actions
// on widgets are queued and run on the model outside the toolkit's event handling, so model code
// (which may open modal loops or destroy windows) never runs inside a widget's handler. Pointer and
// key input to views is posted to the model's queue directly.
#include "Platform/ui/Geometry.h"
#include "Platform/ui/Message.h"
#include "Platform/win32/Win32Types.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QMainWindow;
class QMenu;

namespace Zint::gui {
class Window;
class FrameWnd;
class Menu;
class ControlBar;
} // namespace Zint::gui

namespace Zint::gui::qt {

// The model window a widget stands for is kept in this property (a WindowId).
inline constexpr const char* kWindowIdProperty = "zintWindowId";
// Menu actions and toolbar actions keep their command id in this property.
inline constexpr const char* kCommandProperty = "zintCommand";

// The font of the model's controls: its letters are on average as wide as the dialog base unit the
// templates' places are made with (the toolkit's family, narrowed or smaller where it is wider).
QFont ControlFont();
// The font for `text` in a box `width` pixels wide (`chrome` of it taken by the control's own parts):
// `font`, or the same family a few pixels smaller where the text would be cut; `fits` tells whether
// the text fits at the font returned.
QFont FontFitting(const QFont& font, const QString& text, int width, int chrome, bool* fits = nullptr);
// The pixels of a control widget's box that its text cannot use, and the text it shows (without "&").
int TextChrome(const QWidget& control);
QString ShownText(const QWidget& control);

class Mirror : public QObject {
public:
    Mirror();
    ~Mirror() override;

    void AddRoot(Window& window);
    void ShowFramesOf(Window& view, HWND record);
    // The record whose frames a view shows (its own unless ShowFramesOf named another).
    HWND FrameSource(const Window& view) const;

    void Sync();
    bool Syncing() const { return m_syncing; }

    void Queue(std::function<void()> action) { m_queue.push_back(std::move(action)); }
    // Runs what was queued (and what that queued); true when something ran.
    bool RunQueued();
    bool HasQueued() const { return !m_queue.empty(); }

    QWidget* WidgetOf(const Window& window) const;
    QWidget* WidgetOf(WindowId id) const;
    // The model window of a widget or of its nearest mirrored ancestor.
    Window* WindowOf(const QObject* widget) const;
    // The widget of the first main frame mirrored (null without one).
    QMainWindow* MainWindow() const;
    Window* MainFrame() const;
    // Model top-level windows mirrored now, and whether any is left.
    bool HasLiveRoots() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    struct Node;

private:
    void SyncTree(Window& window, QWidget* parentWidget, Node* parentNode);
    Node& MakeNode(Window& window, QWidget* parentWidget, Node* parentNode);
    void ApplyCommon(Node& node, Window& window);
    void ApplyKind(Node& node, Window& window);
    void FitText(Node& node);
    void ApplyToolTip(Node& node, Window& window);
    void ApplyFrame(Node& node, FrameWnd& frame);
    void ApplyMenuBar(Node& node, FrameWnd& frame);
    void ApplyToolBar(Node& node, Window& bar);
    void ApplyStatusBar(Node& node, Window& bar);
    void ApplyDock(Node& node, ControlBar& bar);
    void ApplyFocus();
    // The model's view moves to where the toolkit placed its widget.
    void QueueViewPlace(WindowId id, QWidget* widget);
    void FillMenu(QMenu& qmenu, const Menu& menu, WindowId frame, std::vector<int> path);
    void DropNode(WindowId id);
    void OnUserGeometry(Node& node, QWidget& widget);

    std::unordered_map<WindowId, std::unique_ptr<Node>> m_nodes;
    std::vector<WindowId> m_roots;
    std::unordered_map<WindowId, HWND> m_frameSources;
    std::deque<std::function<void()>> m_queue;
    uint64_t m_generation = 0;
    bool m_syncing = false;
    WindowId m_lastFocus = 0;
    WindowId m_mainFrame = 0;
};

} // namespace Zint::gui::qt

/*
 * Keeps a tree of toolkit widgets in step with the tree of model windows. Sync walks the model
 * from its roots, makes a widget and a Node for a window without one, copies over what changed
 * since the last pass and drops the nodes it did not reach. In the other direction, signal
 * handlers and eventFilter mostly queue actions, which RunQueued carries out later and which find
 * their windows again by id, as these may have gone by then. m_syncing marks the changes Sync
 * makes itself, so that they are not taken for the user's.
 */
#include "Platform/ui/qt/Mirror.h"

#include "Platform/ui/App.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ControlBars.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/InPlaceEdit.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/ScriptEdit.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/TabCtrl.h"
#include "Platform/ui/View.h"
#include "Platform/ui/qt/InputWidget.h"
#include "Platform/ui/qt/KeyMap.h"
#include "Platform/ui/qt/MirrorKinds.h"
#include "Platform/ui/qt/PanelWidgets.h"
#include "Platform/ui/qt/ViewWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QGroupBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QSlider>
#include <QStyleOptionButton>
#include <QWidgetAction>

#include <algorithm>
#include <climits>
#include <optional>

namespace Zint::gui::qt {

namespace {

// How a window is shown. MakeNode chooses the kind once, and it stays for the life of the node;
// ApplyCommon, ApplyKind, FitText and eventFilter branch on it and cast the widget by it.
enum class Kind {
    Frame, Dialog, TopLevel, ToolBar, StatusBar, Dock, View, Label, PushButton, CheckBox, Radio, Group,
    LineEdit, TextEdit, Combo, List, Tab, Progress, Spin, Slider, Image, Container, Panel,
    Extension, // a kind of MirrorKinds.h
};

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "&Name" shows as "Name" where the toolkit draws no mnemonics ("&&" is one "&").
QString WithoutMnemonics(const std::string& text) {
    std::string out;
    // An "&" is skipped and the character after it copied as it is: "Save && E&xit" gives "Save &
    // Exit". A lone "&" at the very end has nothing after it and stays.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return Q(out);
}

// Multi-line edits keep "\r\n"; the toolkit's text has "\n".
QString ToToolkitText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return Q(out);
}
// Gives back the model's line ends: "a\nb" becomes "a\r\nb". Together with ToToolkitText this
// round-trips only text whose line breaks are "\r\n"; a bare "\r" or "\n" comes back changed.
std::string FromToolkitText(const QString& text) {
    std::string out;
    for (char c : text.toStdString()) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A rectangle with crossed edges becomes an empty one here instead of getting a negative size.
// Both directions go through width and height because QRect::right() is left + width - 1, one less
// than the model's right edge.
QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())); }
Rect FromQRect(const QRect& r) { return Rect::FromSize(r.x(), r.y(), r.width(), r.height()); }

Qt::DockWidgetArea AreaOf(DockSide side) {
    switch (side) {
    case DockSide::Top: return Qt::TopDockWidgetArea;
    case DockSide::Bottom: return Qt::BottomDockWidgetArea;
    case DockSide::Left: return Qt::LeftDockWidgetArea;
    case DockSide::Right: return Qt::RightDockWidgetArea;
    case DockSide::Float: break;
    }
    // Float has no dock area, so the left one stands in for it until ApplyDock floats the dock.
    return Qt::LeftDockWidgetArea;
}
Qt::ToolBarArea ToolBarAreaOf(DockSide side) {
    switch (side) {
    case DockSide::Bottom: return Qt::BottomToolBarArea;
    case DockSide::Left: return Qt::LeftToolBarArea;
    case DockSide::Right: return Qt::RightToolBarArea;
    default: return Qt::TopToolBarArea;
    }
}
bool SideOf(Qt::DockWidgetArea area, DockSide& side) {
    switch (area) {
    case Qt::TopDockWidgetArea: side = DockSide::Top; return true;
    case Qt::BottomDockWidgetArea: side = DockSide::Bottom; return true;
    case Qt::LeftDockWidgetArea: side = DockSide::Left; return true;
    case Qt::RightDockWidgetArea: side = DockSide::Right; return true;
    default: return false;
    }
}
Qt::DockWidgetAreas AllowedAreas(uint32_t mask) {
    Qt::DockWidgetAreas a;
    if (mask & CBRS_ALIGN_TOP) a |= Qt::TopDockWidgetArea;
    if (mask & CBRS_ALIGN_BOTTOM) a |= Qt::BottomDockWidgetArea;
    if (mask & CBRS_ALIGN_LEFT) a |= Qt::LeftDockWidgetArea;
    if (mask & CBRS_ALIGN_RIGHT) a |= Qt::RightDockWidgetArea;
    return a;
}

// The structure of a menu, to tell when the bar has to be built again. Command texts are left
// out: update handlers change them whenever a menu opens, and opening applies them.
void MenuSignature(const Menu& menu, std::string& out) {
    // A popup "&File" with command 101, a separator and command 102 gives "[&File|101|-|102|]".
    // The brackets keep a nested popup apart from items that follow it.
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const MenuItem* item = menu.GetItem(i);
        if (item->separator) out += "-|";
        else if (item->popup) {
            out += "[" + item->text + "|";
            MenuSignature(*item->popup, out);
            out += "]";
        } else out += std::to_string(item->id) + "|";
    }
}

// Follows item indexes from the menu bar down: {2, 0} is the popup of the first item in the third
// popup. The path is kept instead of a pointer, so that a menu the model has replaced in the
// meantime is found afresh.
Menu* ResolveMenu(FrameWnd& frame, const std::vector<int>& path) {
    Menu* m = frame.GetMenu();
    for (int index : path) {
        if (!m) return nullptr;
        m = m->GetSubMenu(index);
    }
    return m;
}

void ApplyItemStates(QMenu& qmenu, const Menu& menu) {
    const QList<QAction*> actions = qmenu.actions();
    // Actions and items are paired by index. This relies on FillMenu adding one action for each
    // item, separators and submenus included; the bound on both counts covers a model menu that
    // has changed its length since.
    for (int i = 0; i < menu.GetItemCount() && i < actions.size(); ++i) {
        const MenuItem* item = menu.GetItem(i);
        QAction* a = actions[i];
        if (item->separator) continue;
        a->setEnabled(item->enabled);
        // A submenu takes its enabled state alone. Its text is part of the signature, so a new
        // text rebuilds the bar.
        if (item->popup) continue;
        a->setText(Q(item->text));
        // An unchecked item is not checkable either, so that a click cannot tick it by itself: the
        // tick comes from the model the next time the menu opens.
        a->setCheckable(item->checked);
        a->setChecked(item->checked);
    }
}

// The colouring of a script edit, by the model's rules, line by line.
class ScriptHighlighter : public QSyntaxHighlighter {
public:
    ScriptHighlighter(WindowId edit, QTextDocument* doc) : QSyntaxHighlighter(doc), m_edit(edit) {}

protected:
    void highlightBlock(const QString& text) override {
        // Looked up for each block, since the highlighter belongs to the document and can be asked
        // for colours after the model window has gone.
        auto* edit = dynamic_cast<ScriptEdit*>(Window::FromId(m_edit));
        if (!edit) return;
        // Span offsets are bytes: only plain ASCII lines map one to one onto characters.
        for (const QChar c : text)
            if (c.unicode() >= 0x80) return;
        for (const HighlightSpan& s : edit->Highlight(text.toStdString())) {
            // The low byte is red: 0x0000FF gives QColor(255, 0, 0).
            const uint32_t bgr = s.color;
            QTextCharFormat f;
            f.setForeground(QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
            setFormat(static_cast<int>(s.start), static_cast<int>(s.length), f);
        }
    }

private:
    WindowId m_edit;
};

// The pixels of an image box, drawn in place.
class ImageWidget : public QWidget {
public:
    ImageWidget(WindowId box, QWidget* parent) : QWidget(parent), m_box(box) {}

protected:
    void paintEvent(QPaintEvent*) override {
        auto* box = dynamic_cast<ImageBox*>(Window::FromId(m_box));
        if (!box || box->BufferWidth() <= 0 || box->BufferHeight() <= 0) return;
        QPainter p(this);
        // The image wraps the model's buffer without copying it, at 4 bytes a pixel, so it must
        // not outlive this paint. RGB32 ignores the fourth byte of a pixel.
        const QImage img(reinterpret_cast<const uchar*>(box->Pixels()), box->BufferWidth(), box->BufferHeight(),
                         box->BufferWidth() * 4, QImage::Format_RGB32);
        p.drawImage(0, 0, img);
    }

private:
    WindowId m_box;
};

// Null both for an id whose window has gone and for a window of another type, so one test of the
// result covers the two cases. Queued actions depend on this, as they run some time after the
// event that made them.
template <class T> T* Model(WindowId id) { return dynamic_cast<T*>(Window::FromId(id)); }

// The system cursors by resource id; the program's own cursors show as the arrow.
Qt::CursorShape CursorShapeOf(uint32_t id) {
    switch (id) {
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    default: return Qt::ArrowCursor;
    }
}

// A combo box whose list tells the model it drops and closes: tools fill lists on the drop-down
// notification, so the model runs before the list shows.
class ModelComboBox : public QComboBox {
public:
    ModelComboBox(Mirror& mirror, WindowId box, QWidget* parent) : QComboBox(parent), m_mirror(mirror), m_box(box) {}
    void showPopup() override {
        // The order matters: the model fills its list, Sync copies that list into this box, and
        // then the popup opens with the new rows. Queued instead, the notification would come
        // after the old list had shown.
        if (auto* c = Model<ComboBox>(m_box)) {
            c->ShowDropDown(true);
            m_mirror.Sync();
        }
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        // The action takes a copy of the id and not `this`, since the box may be deleted before
        // the queue runs.
        const WindowId id = m_box;
        m_mirror.Queue([id] {
            if (auto* c = Model<ComboBox>(id)) c->ShowDropDown(false);
        });
    }

private:
    Mirror& m_mirror;
    WindowId m_box;
};

// Tabs with the model's padding round their texts (6 pixels a side; the toolkit's own is twice
// that), so that a command panel's strip fits its default width.
constexpr int kMirrorTabTextSpace = 12;
class MirrorTabProxyStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return kMirrorTabTextSpace;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
QStyle& MirrorTabStyle() {
    // One for all tab bars, gone with the application.
    static QPointer<QStyle> style;
    // setStyle does not take ownership, so all tab bars can share this one. The application
    // deletes it as its child, which clears the QPointer; a later call would then make a new one.
    if (!style) {
        style = new MirrorTabProxyStyle();
        style->setParent(qApp);
    }
    return *style;
}

// What a dock shows of its bar: the bar's children at the model's places. Its preferred size is the
// bar's own size for where it docks, so the toolkit's layout starts from the model's sizes.
class DockContent : public QWidget {
public:
    DockContent(WindowId bar, QWidget* parent) : QWidget(parent), m_bar(bar) {}
    QSize sizeHint() const override {
        auto* bar = Model<ControlBar>(m_bar);
        if (!bar) return QWidget::sizeHint();
        const Size s = bar->CurrentSize();
        // At least one pixel each way, also for a bar whose size is zero.
        return QSize(std::max(1, s.cx), std::max(1, s.cy));
    }
    // A small fixed minimum, so that the user can drag the dock below the bar's own size.
    QSize minimumSizeHint() const override { return QSize(16, 16); }

private:
    WindowId m_bar;
};


// A push button's picture, from the style's own icons.
QIcon PictureIcon(const QWidget& w, Button::Picture picture) {
    const QStyle* style = w.style();
    switch (picture) {
    case Button::Picture::NewFolder: return style->standardIcon(QStyle::SP_FileDialogNewFolder, nullptr, &w);
    case Button::Picture::NewFile: return style->standardIcon(QStyle::SP_FileIcon, nullptr, &w);
    case Button::Picture::Copy: return style->standardIcon(QStyle::SP_FileLinkIcon, nullptr, &w);
    case Button::Picture::Delete: return style->standardIcon(QStyle::SP_TrashIcon, nullptr, &w);
    case Button::Picture::Save: return style->standardIcon(QStyle::SP_DialogSaveButton, nullptr, &w);
    case Button::Picture::Open: return style->standardIcon(QStyle::SP_DialogOpenButton, nullptr, &w);
    case Button::Picture::None: break;
    }
    // An empty icon for None, which also takes away a picture set earlier.
    return {};
}

} // namespace

// Finds the largest font, from 13 down to 9 pixels, whose average letter width and line height fit
// the base unit. The normal width is tried first, then the two narrower ones, which win only by
// allowing a larger size: if the normal one fits at 11, the others are tried at 13 and 12 alone.
// If nothing fits, the application's font is used as it is. The result is worked out on the first
// call, which needs a running QApplication, and kept from then on.
QFont ControlFont() {
    static const QFont font = [] {
        // The base unit of the templates: 6 pixels a letter on average, lines of 13 pixels.
        constexpr double kBaseWidth = 6.25;
        constexpr int kLineHeight = 14;
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        QFont best = QApplication::font();
        int bestPixels = 0;
        for (const int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)})
            for (int pixels = 13; pixels > bestPixels && pixels >= 9; --pixels) {
                QFont f = QApplication::font();
                f.setStretch(stretch);
                f.setPixelSize(pixels);
                const QFontMetricsF m(f);
                if (m.horizontalAdvance(letters) / letters.size() <= kBaseWidth && m.height() <= kLineHeight) {
                    best = f;
                    bestPixels = pixels;
                    break;
                }
            }
        return best;
    }();
    return font;
}

// The pixels of a control's box that are not for its text: a check box's indicator, a button's bevel
// (as the style lays them out), a group box's frame round its title.
int TextChrome(const QWidget& w) {
    // The style is asked for the rectangle it leaves to the contents, and the rest of the width is
    // chrome: a check box 100 wide with 80 for its contents gives 20. A group box has a fixed
    // allowance and a label has none.
    QStyleOptionButton option;
    option.initFrom(&w);
    option.rect = w.rect();
    QStyle::SubElement contents;
    if (qobject_cast<const QCheckBox*>(&w)) contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&w)) contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QPushButton*>(&w)) contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QGroupBox*>(&w)) return 16;
    else return 0;
    return w.width() - w.style()->subElementRect(contents, &option, &w).width();
}

// The toolkit draws a button's "&" mnemonics itself; a label's text is shown without them.
QString ShownText(const QWidget& w) {
    // The pattern removes an "&" that no other "&" follows: "&Open" gives "Open", and "A && B"
    // gives "A & B", the text as it is drawn. Group titles and labels had their mnemonics taken
    // out when they were set.
    if (auto* b = qobject_cast<const QAbstractButton*>(&w)) return QString(b->text()).remove(QRegularExpression("&(?!&)"));
    if (auto* g = qobject_cast<const QGroupBox*>(&w)) return g->title();
    if (auto* l = qobject_cast<const QLabel*>(&w)) return l->text();
    return {};
}

// Tries the font's own size and then up to three pixels less, but stops at 8: a base of 13 tries
// 13, 12, 11 and 10, a base of 9 tries 9 and 8. If none fits, the font comes back at its full size
// with `*fits` false, since the text is cut in either case. A font set in points has no pixel
// size, so its height stands in for one.
QFont FontFitting(const QFont& font, const QString& text, int width, int chrome, bool* fits) {
    QFont f = font;
    const int base = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height() - 2;
    for (int pixels = base;; --pixels) {
        if (pixels != base) f.setPixelSize(pixels);
        const bool ok = QFontMetrics(f).horizontalAdvance(text) + chrome <= width;
        if (ok || pixels <= std::max(8, base - 3)) {
            if (fits) *fits = ok;
            return ok ? f : font;
        }
    }
}

// What the mirror knows of one window: its widget and the values last copied to it, so that a pass
// touches just what differs. The starting values (INT_MIN, -1) match no real state, which makes
// the first pass apply everything. The widgets are QPointers because the toolkit deletes children
// with their parents, and SyncTree makes a widget again when it finds the pointer null.
struct Mirror::Node {
    WindowId id = 0;
    Kind kind = Kind::Container;
    QPointer<QWidget> widget;
    QPointer<QWidget> container; // where the children's widgets go
    // The number of the last pass that reached the window. A node left with an older number at the
    // end of Sync belongs to a window that is no longer in the tree.
    uint64_t generation = 0;
    bool topLevel = false;
    bool toolkitPlaces = false; // frame parts and the frame's view: the toolkit's layout places them
    std::string text;
    bool textSet = false;
    Rect rect{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    int visible = -1;
    int enabled = -1;
    // What the widget's contents were built from, by kind: the menu's structure, the rows of a
    // list or combo box, the tabs, the tool bar's buttons or the number of panes. The contents are
    // built again when it differs.
    std::string signature;
    // Its meaning depends on the kind: the paint count for an image, the top row last shown for a
    // list, and for a spin editor a mark that its validator is set.
    int paints = -1;
    // A dock: the DockSide last shown, as a number.
    int side = -1;
    Size applied{-1, -1}; // a dock: the bar's size last given to the toolkit
    int selStart = -1, selEnd = -1; // a line edit: the model's selection last shown
    std::string tip;                // the tooltip the model gives, or the whole text of a cut one
    bool tipSet = false;
    int fittedWidth = -1;           // the width and text the text's font was chosen for
    std::string fitted;
    bool cut = false;               // the text does not fit even at the smallest size
    int picture = -1;               // a push button's picture
    // A dock: the frame it belongs to.
    WindowId frame = 0;
    MirrorKind* extension = nullptr;
};

Mirror::Mirror() {
    // One filter for every object's events: the mirrored widgets', their parts' and the keys of all.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus that Sync moves itself comes from the model and must not be sent back to it.
        if (m_syncing || !now) return;
        Window* w = WindowOf(now);
        if (!w) return;
        const WindowId id = w->GetId();
        // Noted before the model follows. Once the queued SetFocus has run, ApplyFocus finds the
        // two in agreement and leaves the widgets alone; if the model keeps its focus elsewhere,
        // the ids differ and ApplyFocus moves the toolkit's focus back.
        m_lastFocus = id;
        Queue([id] {
            Window* target = Window::FromId(id);
            if (target && Window::GetFocus() != target && target->IsWindowEnabled()) target->SetFocus();
        });
    });
}

Mirror::~Mirror() {
    qApp->removeEventFilter(this);
    // Top-level widgets first: their children go with them.
    std::vector<QPointer<QWidget>> tops;
    for (auto& [id, node] : m_nodes)
        if (node->topLevel && node->widget) tops.push_back(node->widget);
    // The nodes go before the widgets, so that a handler that runs during the deletion finds no
    // node. A dialog made as a child of another top-level widget goes with it, which leaves a null
    // pointer in `tops`, and deleting null does nothing.
    m_nodes.clear();
    for (auto& w : tops) delete w.data();
}

void Mirror::AddRoot(Window& window) {
    // Roots are held by id, without duplicates; Sync forgets the ids whose window has gone.
    if (std::find(m_roots.begin(), m_roots.end(), window.GetId()) == m_roots.end()) m_roots.push_back(window.GetId());
}

// Makes FrameSource give `record` for this view instead of the view's own. The handle is stored as
// it is, so the record must live as long as the entry, which goes when DropNode drops the view.
void Mirror::ShowFramesOf(Window& view, HWND record) { m_frameSources[view.GetId()] = record; }

HWND Mirror::FrameSource(const Window& view) const {
    auto it = m_frameSources.find(view.GetId());
    return it != m_frameSources.end() ? it->second : view.GetSafeHwnd();
}

// Null for a window without a node, and for one whose widget the toolkit has already deleted.
QWidget* Mirror::WidgetOf(WindowId id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second->widget.data();
}
QWidget* Mirror::WidgetOf(const Window& window) const { return WidgetOf(window.GetId()); }

Window* Mirror::WindowOf(const QObject* object) const {
    // Climbs from the object to the nearest mirrored widget, so a part such as a list's viewport
    // or a combo box's edit line leads to its control. The id on the object alone is not enough:
    // the node must still name this very widget, otherwise the search goes on upwards past a
    // widget that has been replaced.
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant v = o->property(kWindowIdProperty);
        if (v.isValid()) {
            Window* w = Window::FromId(v.toUInt());
            auto it = m_nodes.find(v.toUInt());
            if (w && it != m_nodes.end() && it->second->widget == o) return w;
        }
    }
    return nullptr;
}

QMainWindow* Mirror::MainWindow() const { return qobject_cast<QMainWindow*>(WidgetOf(m_mainFrame)); }
Window* Mirror::MainFrame() const { return Window::FromId(m_mainFrame); }

// Goes by the nodes of the last Sync, so a window created since then does not count yet.
bool Mirror::HasLiveRoots() const {
    for (const auto& [id, node] : m_nodes)
        if (node->topLevel && Window::FromId(id)) return true;
    return false;
}

bool Mirror::RunQueued() {
    bool ran = false;
    // Actions may queue more; a bounded number of rounds keeps a loop of them from hanging the UI.
    for (int i = 0; i < 100000 && !m_queue.empty(); ++i) {
        // Taken out of the queue before it runs, because the action may add to the queue or, from
        // a loop of its own, have it run again, and it must not be carried out twice.
        auto action = std::move(m_queue.front());
        m_queue.pop_front();
        action();
        ran = true;
    }
    return ran;
}

void Mirror::Sync() {
    // Changing widgets sends signals and events that can lead back here, as a combo box's
    // showPopup does. A nested pass would change the nodes under the outer one.
    if (m_syncing) return;
    m_syncing = true;
    ++m_generation;
    // Works on a copy, as the main window and the dialogs' owner are added for this pass alone.
    // The main window goes first, so that the dialogs it owns are reached as its children and get
    // its widget as their parent.
    std::vector<WindowId> roots = m_roots;
    if (App* app = App::Get(); app && app->GetMainWnd()) roots.insert(roots.begin(), app->GetMainWnd()->GetId());
    if (Window* owner = Dialog::GetDefaultOwner()) roots.push_back(owner->GetTopLevel()->GetId());
    // Roots that have gone are forgotten.
    m_roots.erase(std::remove_if(m_roots.begin(), m_roots.end(), [](WindowId id) { return !Window::FromId(id); }),
                  m_roots.end());
    for (WindowId id : roots) {
        Window* w = Window::FromId(id);
        if (!w) continue;
        auto it = m_nodes.find(id);
        if (it != m_nodes.end() && it->second->generation == m_generation) continue; // reached already
        SyncTree(*w, nullptr, nullptr);
    }
    // The ids are gathered first because DropNode erases from the map being walked.
    std::vector<WindowId> gone;
    for (auto& [id, node] : m_nodes)
        if (node->generation != m_generation) gone.push_back(id);
    for (WindowId id : gone) DropNode(id);
    // Comes last, when the widget of a window made in this pass exists and is visible.
    ApplyFocus();
    m_syncing = false;
}

void Mirror::DropNode(WindowId id) {
    auto it = m_nodes.find(id);
    if (it == m_nodes.end()) return;
    QPointer<QWidget> w = it->second->widget;
    const bool top = it->second->topLevel;
    // If the window outlives its widget, it gets back the layout of its bars, which MakeNode had
    // handed to the toolkit.
    if (it->second->kind == Kind::Frame)
        if (auto* frame = Model<FrameWnd>(id)) {
            frame->SetLayoutByFrontEnd(false);
            frame->RecalcLayout();
        }
    if (id == m_mainFrame) m_mainFrame = 0;
    m_frameSources.erase(id);
    // The node goes before the widget is hidden and deleted, so the events this causes find
    // nothing to act on. `w` is a copy of the pointer for that reason.
    m_nodes.erase(it);
    if (!w) return;
    w->hide();
    // A child widget whose model window went while its parent stays; top-level widgets own the rest.
    if (top || w->parent()) delete w.data();
}

void Mirror::SyncTree(Window& window, QWidget* parentWidget, Node* parentNode) {
    const WindowId id = window.GetId();
    auto it = m_nodes.find(id);
    // Also covers a node whose widget was deleted along with its toolkit parent: it is made again
    // from scratch, with all remembered values reset.
    if (it == m_nodes.end() || !it->second->widget) {
        if (it != m_nodes.end()) m_nodes.erase(it);
        MakeNode(window, parentWidget, parentNode);
        it = m_nodes.find(id);
    }
    // The reference holds while the children add their own nodes, since the map keeps each node
    // behind a pointer.
    Node& node = *it->second;
    node.generation = m_generation;
    // The common state goes first: ApplyKind uses the text and rectangle that ApplyCommon stores
    // in the node.
    ApplyCommon(node, window);
    ApplyKind(node, window);
    QWidget* container = node.container ? node.container.data() : node.widget.data();
    // A copy, because the rotation below must not reorder the model's own list.
    std::vector<Window*> children = window.GetChildren();
    // A frame's view comes first: its docks are laid out around the central widget from the start.
    if (auto* frame = dynamic_cast<FrameWnd*>(&window); frame && node.kind == Kind::Frame)
        if (auto it = std::find(children.begin(), children.end(), static_cast<Window*>(frame->GetActiveView()));
            it != children.end())
            std::rotate(children.begin(), it, it + 1);
    for (Window* child : children) {
        if (!child->IsWindow()) continue;
        auto cit = m_nodes.find(child->GetId());
        // A window that is also a root, or was met by another way, is handled once in each pass.
        if (cit != m_nodes.end() && cit->second->generation == m_generation) continue;
        // A child in the model's tree without WS_CHILD, such as a dialog, is a window of its own.
        // It hangs on the parent's top-level widget and gets no parent node, so MakeNode does not
        // take it for a bar of the frame or a control in a tool bar.
        const bool ownTop = !(child->GetStyle() & WS_CHILD);
        SyncTree(*child, ownTop ? node.widget->window() : container, ownTop ? nullptr : &node);
    }
    // Tool bars come after their children, because the controls embedded in them must have widgets
    // before they can be placed.
    if (node.kind == Kind::ToolBar) ApplyToolBar(node, window);
}

// Picks the widget for a window, connects its signals and stores the node. The tests run from the
// special class to the general one, since dynamic_cast also matches base classes: ToolBar before
// ControlBar, multi-line edits before plain ones. A class derived from one handled here has to be
// tested before its base.
Mirror::Node& Mirror::MakeNode(Window& window, QWidget* parentWidget, Node* parentNode) {
    auto node = std::make_unique<Node>();
    node->id = window.GetId();
    const WindowId id = node->id;
    // A window with WS_CHILD but without a parent widget, such as a root reached on its own, is
    // shown as a top-level window.
    const bool child = (window.GetStyle() & WS_CHILD) != 0 && parentWidget;
    node->topLevel = !child;
    auto* parentFrame = parentNode && parentNode->kind == Kind::Frame ? dynamic_cast<FrameWnd*>(Window::FromId(parentNode->id)) : nullptr;
    auto* mainWindow = parentFrame ? qobject_cast<QMainWindow*>(parentNode->widget.data()) : nullptr;
    // Embedded controls sit where the toolbar's layout puts them.
    if (parentNode && parentNode->kind == Kind::ToolBar) node->toolkitPlaces = true;
    QWidget* w = nullptr;
    // Extensions come before the built-in kinds, for child windows only. One that is found must
    // also have set `w`, which is used below without a test.
    MirrorKind* extension = child ? FindMirrorKind(*this, window, parentWidget, w) : nullptr;

    if (extension) {
        node->kind = Kind::Extension;
        node->extension = extension;
    } else if (auto* frame = dynamic_cast<FrameWnd*>(&window); frame && !child) {
        auto* mw = new QMainWindow();
        mw->setAcceptDrops(true); // files dropped on the frame go to its window
        // The toolkit's layout places the frame's bars and view; their model windows follow it.
        frame->SetLayoutByFrontEnd(true);
        node->kind = Kind::Frame;
        w = mw;
        // The first frame becomes the main one and stays so until its window has gone.
        if (!m_mainFrame || !Window::FromId(m_mainFrame)) m_mainFrame = id;
    } else if (dynamic_cast<Dialog*>(&window) && !child) {
        // Its modality is set in ApplyCommon each time it is shown.
        auto* dlg = new QDialog(parentWidget);
        dlg->setModal(false);
        node->kind = Kind::Dialog;
        w = dlg;
    } else if (!child) {
        w = new QWidget(parentWidget, Qt::Window);
        node->kind = Kind::TopLevel;
    } else if (mainWindow && dynamic_cast<ToolBar*>(&window)) {
        auto* tb = new QToolBar(Q(window.GetWindowText()), mainWindow);
        // Named after the control id: QMainWindow tells bars apart by object name when it saves or
        // restores its state.
        tb->setObjectName(QStringLiteral("bar%1").arg(window.GetDlgCtrlID()));
        mainWindow->addToolBar(ToolBarAreaOf(static_cast<ControlBar&>(window).GetDockSide()), tb);
        node->kind = Kind::ToolBar;
        node->toolkitPlaces = true;
        w = tb;
    } else if (mainWindow && dynamic_cast<StatusBar*>(&window)) {
        auto* sb = new QStatusBar(mainWindow);
        mainWindow->setStatusBar(sb);
        node->kind = Kind::StatusBar;
        node->toolkitPlaces = true;
        w = sb;
    } else if (auto* bar = dynamic_cast<ControlBar*>(&window); mainWindow && bar) {
        auto* dock = new QDockWidget(Q(window.GetWindowText()), mainWindow);
        dock->setObjectName(QStringLiteral("bar%1").arg(window.GetDlgCtrlID()));
        auto* content = new DockContent(id, dock);
        dock->setWidget(content);
        // The size counts as applied, but the side is still -1, so the first ApplyDock places the
        // dock in any case. That is what floats a bar whose side is Float, which addDockWidget
        // puts at the left for the moment.
        node->applied = bar->CurrentSize();
        mainWindow->addDockWidget(AreaOf(bar->GetDockSide()), dock);
        node->kind = Kind::Dock;
        node->toolkitPlaces = true;
        node->container = content;
        node->frame = parentNode->id;
        const WindowId frameId = parentNode->id;
        connect(dock, &QDockWidget::dockLocationChanged, this, [this, id, frameId](Qt::DockWidgetArea area) {
            DockSide side;
            if (m_syncing || !SideOf(area, side)) return;
            // Recorded at once, before the model follows. When the queued DockControlBar has run,
            // ApplyDock finds the side unchanged and does not dock the widget a second time.
            if (auto it = m_nodes.find(id); it != m_nodes.end()) it->second->side = static_cast<int>(side);
            Queue([id, frameId, side] {
                auto* f = Model<FrameWnd>(frameId);
                auto* b = Model<ControlBar>(id);
                if (f && b && b->GetDockSide() != side) f->DockControlBar(b, side);
            });
        });
        connect(dock, &QDockWidget::topLevelChanged, this, [this, id, frameId](bool floating) {
            // Only the way out is handled here. A dock that comes back reports its area through
            // dockLocationChanged.
            if (m_syncing || !floating) return;
            if (auto it = m_nodes.find(id); it != m_nodes.end()) it->second->side = static_cast<int>(DockSide::Float);
            Queue([id, frameId] {
                auto* f = Model<FrameWnd>(frameId);
                auto* b = Model<ControlBar>(id);
                if (f && b) f->DockControlBar(b, DockSide::Float);
            });
        });
        w = dock;
    } else if (QWidget* panel = MakePanelWidget(*this, window, parentWidget)) {
        node->kind = Kind::Panel;
        w = panel;
    } else if (auto* view = dynamic_cast<View*>(&window)) {
        auto* vw = new ViewWidget(*this, id, parentWidget);
        // One view, the frame's active one, fills the centre and follows the toolkit's layout.
        // Other views are placed by their model rectangle.
        if (mainWindow && parentFrame->GetActiveView() == view) {
            mainWindow->setCentralWidget(vw);
            node->toolkitPlaces = true;
        }
        node->kind = Kind::View;
        w = vw;
    } else if (dynamic_cast<ScriptEdit*>(&window) ||
               (dynamic_cast<Edit*>(&window) && static_cast<Edit&>(window).IsMultiLine())) {
        auto* te = new QPlainTextEdit(parentWidget);
        if (auto* se = dynamic_cast<ScriptEdit*>(&window)) {
            // The document owns the highlighter, so the two go together.
            new ScriptHighlighter(id, te->document());
            if (!se->FontFace().empty()) te->setFont(QFont(Q(se->FontFace()), se->FontPoints()));
        }
        connect(te, &QPlainTextEdit::textChanged, this, [this, id, te] {
            if (m_syncing) return;
            // Each action carries the whole text as it was at this change, so a later one simply
            // replaces what an earlier one set, and the comparison skips text the model already
            // has.
            const std::string text = FromToolkitText(te->toPlainText());
            Queue([id, text] {
                if (auto* e = Model<Edit>(id); e && e->GetWindowText() != text) {
                    e->SetSel(0, -1);
                    e->ReplaceSel(text, true);
                }
            });
        });
        node->kind = Kind::TextEdit;
        w = te;
    } else if (dynamic_cast<Edit*>(&window)) {
        auto* le = new QLineEdit(parentWidget);
        // textEdited comes from the user's typing and not from setText, so changes made by
        // ApplyKind do not return this way and no m_syncing test is needed.
        connect(le, &QLineEdit::textEdited, this, [this, id](const QString& t) {
            const std::string text = t.toStdString();
            Queue([this, id, text] {
                if (auto* e = Model<Edit>(id)) {
                    e->SetSel(0, -1);
                    e->ReplaceSel(text, true);
                    // The caret the user typed at stays where the toolkit has it.
                    if (auto it = m_nodes.find(id); it != m_nodes.end()) e->GetSel(it->second->selStart, it->second->selEnd);
                }
            });
        });
        node->kind = Kind::LineEdit;
        w = le;
    } else if (dynamic_cast<ComboBox*>(&window)) {
        auto* cb = new ModelComboBox(*this, id, parentWidget);
        cb->setFocusPolicy(Qt::StrongFocus); // the wheel over it does not take the focus
        // activated is sent for a choice by the user, also when he picks the row that is already
        // current, and not for setCurrentIndex.
        connect(cb, qOverload<int>(&QComboBox::activated), this, [this, id](int index) {
            Queue([id, index] {
                if (auto* c = Model<ComboBox>(id)) c->SelectByUser(index);
            });
        });
        node->kind = Kind::Combo;
        w = cb;
    } else if (dynamic_cast<ListBox*>(&window)) {
        // Nothing is connected here: eventFilter takes the list's clicks and keys and passes them
        // to the model.
        auto* lw = new QListWidget(parentWidget);
        node->kind = Kind::List;
        w = lw;
    } else if (dynamic_cast<TabCtrl*>(&window)) {
        // Clicks on the tabs are taken in eventFilter as well, so the toolkit does not switch tabs
        // by itself.
        auto* tabs = new QTabBar(parentWidget);
        tabs->setExpanding(false);
        tabs->setStyle(&MirrorTabStyle());
        node->kind = Kind::Tab;
        w = tabs;
    } else if (dynamic_cast<ProgressBar*>(&window)) {
        w = new QProgressBar(parentWidget);
        node->kind = Kind::Progress;
    } else if (dynamic_cast<SpinCtrl*>(&window)) {
        w = new QWidget(parentWidget);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Two buttons, one above the other: the upper sends Spin(1), the lower Spin(-1). Whether
        // the control is enabled is asked when the action runs, as that may have changed since the
        // click.
        for (int delta : {1, -1}) {
            auto* b = new QToolButton(w);
            b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(b);
            connect(b, &QToolButton::clicked, this, [this, id, delta] {
                Queue([id, delta] {
                    if (auto* s = Model<SpinCtrl>(id); s && s->IsWindowEnabled()) s->Spin(delta);
                });
            });
        }
        node->kind = Kind::Spin;
    } else if (dynamic_cast<Slider*>(&window)) {
        auto* slider = new QSlider(Qt::Horizontal, parentWidget);
        slider->setFocusPolicy(Qt::StrongFocus);
        slider->setTickPosition(QSlider::NoTicks);
        // The user's moves go to the model, which clamps them and tells its parent.
        connect(slider, &QSlider::valueChanged, this, [this, id](int value) {
            Queue([id, value] {
                if (auto* s = Model<Slider>(id); s && s->GetPos() != value) s->MoveByUser(value);
            });
        });
        node->kind = Kind::Slider;
        w = slider;
    } else if (dynamic_cast<ImageBox*>(&window)) {
        w = new ImageWidget(id, parentWidget);
        node->kind = Kind::Image;
    } else if (auto* button = dynamic_cast<Button*>(&window)) {
        const uint32_t type = button->GetButtonType();
        QAbstractButton* ab = nullptr;
        // A group box gets a plain frame without a click handler. Check boxes with BS_PUSHLIKE
        // fail the next test and end up in the last branch as push buttons that stay down.
        if (type == BS_GROUPBOX) {
            w = new QGroupBox(parentWidget);
            w->lower(); // behind the controls it frames
            node->kind = Kind::Group;
        } else if ((type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) &&
                   !(button->GetStyle() & BS_PUSHLIKE)) {
            auto* box = new QCheckBox(parentWidget);
            box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
            ab = box;
            node->kind = Kind::CheckBox;
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            auto* radio = new QRadioButton(parentWidget);
            radio->setAutoExclusive(false); // the model keeps the group
            ab = radio;
            node->kind = Kind::Radio;
        } else {
            auto* push = new QPushButton(parentWidget);
            push->setAutoDefault(false);
            push->setCheckable(type == BS_CHECKBOX || type == BS_AUTOCHECKBOX);   // push-like: stays pressed
            ab = push;
            node->kind = Kind::PushButton;
        }

        if (ab) {
            w = ab;
            // clicked is not sent for setChecked, so states set by ApplyKind do not come back. The
            // toolkit has already switched a check box or radio button when this arrives; the
            // model's Click decides the real state, and the next Sync corrects the widget if the
            // two differ.
            connect(ab, &QAbstractButton::clicked, this, [this, id] {
                Queue([id] {
                    if (auto* b = Model<Button>(id)) b->Click();
                });
            });
        }
    } else if (dynamic_cast<Static*>(&window)) {
        w = new QLabel(parentWidget);
        node->kind = Kind::Label;
    } else {
        // A window of no known class still needs a widget, because its children are placed in it.
        w = new QWidget(parentWidget);
        node->kind = Kind::Container;
    }

    // The controls' font matches the dialog units their places were made with; the frame's menus,
    // bars and its view keep the toolkit's.
    if (node->kind != Kind::Frame && node->kind != Kind::ToolBar && node->kind != Kind::StatusBar && node->kind != Kind::View)
        w->setFont(ControlFont());
    // Its events reach eventFilter through the application's filter.
    w->setProperty(kWindowIdProperty, static_cast<uint>(id));
    node->widget = w;
    // Taken before the node moves into the map; the node itself stays where it is in memory.
    Node& ref = *node;
    m_nodes[id] = std::move(node);
    return ref;
}

void Mirror::ApplyCommon(Node& node, Window& window) {
    QWidget* w = node.widget;
    const std::string text = window.GetWindowText();
    // textSet lets an empty first text through, which would otherwise equal the node's starting
    // value. Edits and combo boxes are not in the switch, since ApplyKind compares their text with
    // what the widget holds.
    if (!node.textSet || text != node.text) {
        node.text = text;
        node.textSet = true;
        switch (node.kind) {
        case Kind::Frame: case Kind::Dialog: case Kind::TopLevel: w->setWindowTitle(WithoutMnemonics(text)); break;
        case Kind::Dock: static_cast<QDockWidget*>(w)->setWindowTitle(WithoutMnemonics(text)); break;
        case Kind::ToolBar: w->setWindowTitle(WithoutMnemonics(text)); break;
        case Kind::Label: static_cast<QLabel*>(w)->setText(WithoutMnemonics(text)); break;
        case Kind::Group: static_cast<QGroupBox*>(w)->setTitle(WithoutMnemonics(text)); break;
        case Kind::PushButton: case Kind::CheckBox: case Kind::Radio:
            // The toolkit draws "&" mnemonics itself; a picture button shows no text.
            static_cast<QAbstractButton*>(w)->setText(node.picture > 0 ? QString() : Q(text));
            break;
        default: break;
        }
    }

    const Rect rect = window.GetWindowRectInParent();
    if (node.topLevel) {
        // The first placement fits the window to the screen. With 1920 pixels available from 0,
        // right() is 1919, so a window 800 wide at 1500 moves to 1119. The inner std::max keeps
        // the limits in order for a window as wide as the screen, where 1919 - 1920 would put the
        // upper limit below the lower.
        if (node.rect.left == INT_MIN) {
            QSize size(rect.Width(), rect.Height());
            QPoint pos(rect.left, rect.top);
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect avail = screen->availableGeometry();
                size = size.boundedTo(avail.size());
                if (node.kind == Kind::Frame) pos = avail.topLeft();
                pos.setX(std::clamp(pos.x(), avail.left(), std::max(avail.left(), avail.right() - size.width())));
                pos.setY(std::clamp(pos.y(), avail.top(), std::max(avail.top(), avail.bottom() - size.height())));
            }
            w->resize(size);
            w->move(pos);
            // Remembers the model's rectangle and not the fitted one; otherwise the next pass
            // would see a difference and move the window to the unfitted place.
            node.rect = rect;
        } else if (rect != node.rect) {
            w->setGeometry(ToQRect(rect));
            node.rect = rect;
        }
    } else if (!node.toolkitPlaces && rect != node.rect) {
        QRect r = ToQRect(rect);
        // A combo box's rectangle reaches down to its dropped list, a tab control's round its pages:
        // the widget takes one row of it.
        if (node.kind == Kind::Combo || node.kind == Kind::Tab) r.setHeight(std::min(r.height(), w->sizeHint().height()));
        w->setGeometry(r);
        node.rect = rect;
    }

    // FitText needs the text and width set above, and ApplyToolTip needs the `cut` mark that
    // FitText leaves, so the three keep this order.
    FitText(node);
    ApplyToolTip(node, window);

    // Reads the window's own style bit and not the state of its ancestors: the toolkit disables
    // and hides children with their parents by itself. Visibility below works the same way.
    const int enabled = (window.GetStyle() & WS_DISABLED) ? 0 : 1;
    if (enabled != node.enabled) {
        node.enabled = enabled;
        w->setEnabled(enabled != 0);
    }
    const int visible = (window.GetStyle() & WS_VISIBLE) ? 1 : 0;
    if (visible != node.visible) {
        node.visible = visible;
        if (node.kind == Kind::Dialog && visible) {
            // A modal dialog of the model blocks the other windows while its loop runs.
            auto* dlg = static_cast<QDialog*>(w);
            auto* model = dynamic_cast<Dialog*>(&window);
            // Set before setVisible, because a change of modality does not take effect on a dialog
            // that is already showing.
            dlg->setWindowModality(model && model->IsModal() ? Qt::ApplicationModal : Qt::NonModal);
        }
        w->setVisible(visible != 0);
        if (visible && node.topLevel) w->raise();
    }
}

// A control whose text is wider than its box takes a smaller size of its font, down to a few
// pixels less; a label two lines high or more wraps its words.
void Mirror::FitText(Node& node) {
    QWidget* w = node.widget;
    if (node.kind != Kind::Label && node.kind != Kind::PushButton && node.kind != Kind::CheckBox && node.kind != Kind::Radio &&
        node.kind != Kind::Group)
        return;
    // Measuring is done again only for a new width or a new text.
    if (node.fittedWidth == w->width() && node.fitted == node.text) return;
    node.fittedWidth = w->width();
    node.fitted = node.text;
    node.cut = false;
    const QString text = ShownText(*w);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // With a line height of 14 this is true from 26 pixels on, two lines less a little slack.
        // Such a label wraps its words at its present font size and is not marked as cut.
        const bool lines = w->height() >= 2 * QFontMetrics(ControlFont()).height() - 2;
        if (label->wordWrap() != lines) label->setWordWrap(lines);
        if (lines) return;
    }
    if (text.isEmpty() || (node.kind == Kind::PushButton && node.picture > 0)) return;
    bool fits = true;
    // Starts from ControlFont each time and not from the widget's present font, so a control that
    // grows wider gets its full size back.
    const QFont f = FontFitting(ControlFont(), text, w->width(), TextChrome(*w), &fits);
    if (w->font() != f) w->setFont(f);
    node.cut = !fits;
}

// The model's tooltip of a dialog's control, else the whole text of a control that shows it cut.
void Mirror::ApplyToolTip(Node& node, Window& window) {
    std::string tip;
    // Only a control directly below a dialog and with an id other than 0 can have a tooltip from
    // the model.
    if (auto* dialog = dynamic_cast<Dialog*>(window.GetParent()); dialog && window.GetDlgCtrlID())
        if (std::optional<std::string> text = dialog->GetToolTipText(window.GetDlgCtrlID())) tip = *text;
    if (tip.empty() && node.cut) tip = ShownText(*node.widget).toStdString();
    // tipSet makes the first tooltip go through even when it is empty.
    if (node.tipSet && tip == node.tip) return;
    node.tip = tip;
    node.tipSet = true;
    node.widget->setToolTip(Q(tip));
}

// Copies the state that depends on the kind. The casts below rely on MakeNode, which chose the
// kind by the window's class, so an id must not pass to a window of another class while its node
// lives. Values are compared before they are set where setting them would repaint the widget, move
// the caret or lose the user's place, and signals that would carry the value back to the model are
// blocked.
void Mirror::ApplyKind(Node& node, Window& window) {
    QWidget* w = node.widget;
    switch (node.kind) {
    case Kind::Frame: ApplyFrame(node, static_cast<FrameWnd&>(window)); break;
    case Kind::StatusBar: ApplyStatusBar(node, window); break;
    case Kind::Dock: ApplyDock(node, static_cast<ControlBar&>(window)); break;
    case Kind::View: {
        auto* vw = static_cast<ViewWidget*>(w);
        vw->RefreshFrame();
        // The cursor the view's set-cursor handler picked.
        if (const Qt::CursorShape shape = CursorShapeOf(GetCurrentCursor()); vw->cursor().shape() != shape) vw->setCursor(shape);
        // eventFilter ignores sizes that change while Sync runs, so they are picked up here by
        // comparing the widget with the model. The move itself waits in the queue.
        if (node.toolkitPlaces && vw->isVisible() && FromQRect(vw->geometry()) != window.GetWindowRectInParent())
            QueueViewPlace(node.id, vw);
        break;
    }
    case Kind::PushButton: {
        auto* b = static_cast<QPushButton*>(w);
        b->setDefault(static_cast<Button&>(window).IsDefault());
        // `picture` starts at -1, so the first pass sets icon, text and accessible name even for a
        // button without a picture.
        if (const int picture = int(static_cast<Button&>(window).GetPicture()); picture != node.picture) {
            node.picture = picture;
            b->setIcon(PictureIcon(*b, static_cast<Button::Picture>(picture)));
            // The picture stands for the text, which the tooltip and the accessible name keep.
            b->setText(picture ? QString() : Q(node.text));
            b->setAccessibleName(Q(node.text));
        }
        if (b->isCheckable()) {
            QSignalBlocker block(b);
            b->setChecked(static_cast<Button&>(window).GetCheck() == BST_CHECKED);
        }
        if (auto* colour = dynamic_cast<ColorButton*>(&window)) {
            // The colour fills the button face.
            const uint32_t c = colour->GetColor();
            const QString sheet = QStringLiteral("background-color: #%1%2%3; border: 1px solid #404040;")
                                      .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
                                      .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                      .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
            if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
        }
        break;
    }
    case Kind::CheckBox: {
        auto* b = static_cast<QCheckBox*>(w);
        // 0 is clear, 1 checked and 2 the third state.
        const int check = static_cast<Button&>(window).GetCheck();
        // Setting a box's state repaints it even when it stays: only a change is set.
        const Qt::CheckState state = check == 2 ? Qt::PartiallyChecked : check == 1 ? Qt::Checked : Qt::Unchecked;
        if (b->checkState() != state) b->setCheckState(state);
        break;
    }
    case Kind::Radio:
        if (auto* r = static_cast<QRadioButton*>(w); r->isChecked() != (static_cast<Button&>(window).GetCheck() == 1))
            r->setChecked(!r->isChecked());
        break;
    case Kind::LineEdit: {
        auto& e = static_cast<Edit&>(window);
        auto* le = static_cast<QLineEdit*>(w);
        QSignalBlocker block(le);
        le->setReadOnly(e.IsReadOnly());
        le->setEchoMode((e.GetStyle() & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        // A new limit sets the text again, which drops the selection.
        if (const int limit = static_cast<int>(std::min<size_t>(e.GetLimitText(), 32767)); le->maxLength() != limit)
            le->setMaxLength(limit);
        const std::string model = e.GetWindowText();
        const QString text = Q(model);
        // setText puts the caret at the end, so it is left out while the texts agree, as they do
        // when the user's typing has reached the model.
        if (le->text() != text) le->setText(text);
        // The model's selection when it moved (SetSel, a new text); the user's own stays otherwise.
        int start = 0, end = 0;
        e.GetSel(start, end);
        if (start != node.selStart || end != node.selEnd) {
            node.selStart = start;
            node.selEnd = end;
            // The model counts bytes of UTF-8, the toolkit UTF-16 units, so the part of the text
            // before each position is converted and measured. In "é1", which has 3 bytes, the
            // selection 2 to 3 becomes start 1, length 1. The clamp keeps a position past the end
            // inside the text, and a negative one, huge as a size_t, counts as the end.
            const auto chars = [&model](int bytes) {
                return static_cast<int>(Q(std::string_view(model).substr(0, std::clamp<size_t>(bytes, 0, model.size()))).size());
            };
            le->setSelection(chars(start), chars(end) - chars(start));
        }
        // `paints` serves as a mark here: -1 until the validator is set, so that each pass does
        // not add another one to the edit.
        if (dynamic_cast<CInPlaceSpin*>(&e) && node.paints == -1) {
            // A spin editor takes numbers only.
            le->setValidator(new QRegularExpressionValidator(QRegularExpression("[-0-9.]*"), le));
            node.paints = 0;
        }
        break;
    }
    case Kind::TextEdit: {
        auto& e = static_cast<Edit&>(window);
        auto* te = static_cast<QPlainTextEdit*>(w);
        QSignalBlocker block(te);
        if (te->isReadOnly() != e.IsReadOnly()) te->setReadOnly(e.IsReadOnly());
        // Compared in the toolkit's form, so that "\r\n" against "\n" is not a difference.
        // setPlainText resets the caret and the undo history, so it must not run for equal texts.
        const QString text = ToToolkitText(e.GetWindowText());
        if (te->toPlainText() != text) te->setPlainText(text);
        if (e.CaretScrolled()) te->ensureCursorVisible();
        break;
    }
    case Kind::Combo: {
        auto& c = static_cast<ComboBox&>(window);
        auto* cb = static_cast<QComboBox*>(w);
        QSignalBlocker block(cb);
        if (cb->isEditable() != c.IsEditable()) {
            cb->setEditable(c.IsEditable());
            // The model keeps the list and completes nothing: what is typed is what it gets.
            cb->setInsertPolicy(QComboBox::NoInsert);
            cb->setCompleter(nullptr);
            // setEditable(true) gives the box a new edit line, so the signal is connected here, on
            // the change, and not in MakeNode.
            if (QLineEdit* le = cb->lineEdit()) {
                const WindowId id = node.id;
                connect(le, &QLineEdit::textEdited, this, [this, id](const QString& t) {
                    const std::string text = t.toStdString();
                    Queue([id, text] {
                        if (auto* model = Model<ComboBox>(id)) model->TypeText(text);
                    });
                });
            }
        }
        std::string sig;
        // The separator after each row keeps the rows "ab", "c" apart from "a", "bc". Lists and
        // tabs below build their signatures in the same way.
        for (int i = 0; i < c.GetCount(); ++i) sig += c.GetLBText(i) + '\x1f';
        if (sig != node.signature) {
            node.signature = sig;
            cb->clear();
            for (int i = 0; i < c.GetCount(); ++i) cb->addItem(Q(c.GetLBText(i)));
        }
        // The selection follows the rows, since adding the first item to an empty box makes it
        // current while the model may have none selected. The edit text comes last, because a new
        // current index replaces it with the row's text.
        if (cb->currentIndex() != c.GetCurSel()) cb->setCurrentIndex(c.GetCurSel());
        if (c.IsEditable() && cb->currentText() != Q(c.GetWindowText())) cb->setEditText(Q(c.GetWindowText()));
        break;
    }
    case Kind::List: {
        auto& l = static_cast<ListBox&>(window);
        auto* lw = static_cast<QListWidget*>(w);
        QSignalBlocker block(lw);
        const uint32_t style = l.GetStyle();
        lw->setSelectionMode((style & LBS_NOSEL) ? QAbstractItemView::NoSelection
                             : (style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                             : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                         : QAbstractItemView::SingleSelection);
        std::string sig;
        for (int i = 0; i < l.GetCount(); ++i) sig += l.GetText(i) + '\x1f';
        bool rebuilt = false;
        if (sig != node.signature) {
            node.signature = sig;
            lw->clear();
            for (int i = 0; i < l.GetCount(); ++i) lw->addItem(Q(l.GetText(i)));
            rebuilt = true;
        }
        // The selection is compared row by row with the model's, which undoes a selection the
        // toolkit made by itself and touches no row that is already right.
        for (int i = 0; i < l.GetCount() && i < lw->count(); ++i) {
            QListWidgetItem* item = lw->item(i);
            const bool sel = l.IsMultiSelect() ? l.GetSel(i) : l.GetCurSel() == i;
            if (item->isSelected() != sel) item->setSelected(sel);
        }
        // New rows scroll back to the model's top row. The toolkit's rows are taller than the model's:
        // a list whose model shows its last row (a console's) shows the toolkit's last row too. The
        // rows are laid out first, so that the scroll range has them.
        if ((rebuilt || l.GetTopIndex() != node.paints) && l.GetTopIndex() < lw->count()) {
            node.paints = l.GetTopIndex();
            lw->doItemsLayout();
            // With 100 rows of which 10 show, a top row of 90 reaches the end and scrolls to the
            // bottom; one of 40 puts row 40 at the top. A list too low for a whole row counts as
            // showing one.
            if (l.GetTopIndex() + std::max(1, l.VisibleRows()) >= l.GetCount()) lw->scrollToBottom();
            else lw->scrollToItem(lw->item(l.GetTopIndex()), QAbstractItemView::PositionAtTop);
        }
        break;
    }
    case Kind::Tab: {
        auto& t = static_cast<TabCtrl&>(window);
        auto* tabs = static_cast<QTabBar*>(w);
        QSignalBlocker block(tabs);
        std::string sig;
        for (int i = 0; i < t.GetItemCount(); ++i) sig += t.GetItem(i)->text + '\x1f';
        if (sig != node.signature) {
            node.signature = sig;
            while (tabs->count() > 0) tabs->removeTab(0);
            for (int i = 0; i < t.GetItemCount(); ++i) tabs->addTab(Q(t.GetItem(i)->text));
            // The row's height comes with the tabs.
            const QRect r = ToQRect(node.rect);
            tabs->setGeometry(r.x(), r.y(), r.width(), std::min(r.height(), tabs->sizeHint().height()));
        }
        if (tabs->currentIndex() != t.GetCurSel() && t.GetCurSel() >= 0) tabs->setCurrentIndex(t.GetCurSel());
        break;
    }
    case Kind::Panel: ApplyPanelWidget(*w, window, node.paints); break;
    case Kind::Progress: {
        auto& p = static_cast<ProgressBar&>(window);
        auto* pb = static_cast<QProgressBar*>(w);
        int lo = 0, hi = 0;
        p.GetRange(lo, hi);
        if (pb->minimum() != lo || pb->maximum() != hi) pb->setRange(lo, hi);
        if (pb->value() != p.GetPos()) pb->setValue(p.GetPos());
        break;
    }
    case Kind::Slider: {
        auto& s = static_cast<Slider&>(window);
        auto* qs = static_cast<QSlider*>(w);
        // setRange may clamp the old value and report it as changed, which would reach the model
        // as a move by the user.
        QSignalBlocker block(qs);
        if (qs->minimum() != s.GetRangeMin() || qs->maximum() != s.GetRangeMax()) qs->setRange(s.GetRangeMin(), s.GetRangeMax());
        if (qs->value() != s.GetPos()) qs->setValue(s.GetPos());
        break;
    }
    case Kind::Extension: node.extension->Apply(*this, window, *w); break;
    case Kind::Image:
        // update() only asks for a repaint; ImageWidget reads the pixels from the model when the
        // paint event comes.
        if (window.GetPaintCount() != node.paints || window.IsInvalid()) {
            node.paints = window.GetPaintCount();
            w->update();
        }
        break;
    default: break;
    }
}

void Mirror::ApplyFrame(Node& node, FrameWnd& frame) {
    ApplyMenuBar(node, frame);
}

void Mirror::ApplyMenuBar(Node& node, FrameWnd& frame) {
    auto* mw = static_cast<QMainWindow*>(node.widget.data());
    // Builds the bar when the menu's structure has changed or there is no bar yet, which also
    // covers a menu without items, whose signature is empty like the starting one.
    std::string sig;
    MenuSignature(*frame.GetMenu(), sig);
    if (sig == node.signature && mw->menuWidget()) return;
    node.signature = sig;
    QMenuBar* bar = mw->menuBar();
    // clear() removes the actions but not the submenus, which are children of the bar, so they are
    // gathered first. deleteLater lets one that is still handling an event finish.
    const QList<QMenu*> old = bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    bar->clear();
    for (QMenu* m : old) m->deleteLater();
    const Menu& menu = *frame.GetMenu();
    const WindowId frameId = node.id;
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const MenuItem* item = menu.GetItem(i);
        if (item->separator) continue;
        if (item->popup) {
            QMenu* sub = bar->addMenu(Q(item->text));
            // The path starts with the model's own index, which counts the separators skipped in
            // the bar, because ResolveMenu looks the popup up by that index.
            FillMenu(*sub, *item->popup, frameId, {i});
        } else {
            QAction* a = bar->addAction(Q(item->text));
            const uint32_t cmd = item->id;
            a->setProperty(kCommandProperty, cmd);
            connect(a, &QAction::triggered, this, [this, frameId, cmd] {
                // The command is posted to the frame as WM_COMMAND and so takes the same way
                // through the message queue as one from an accelerator.
                Queue([frameId, cmd] {
                    if (Window* f = Window::FromId(frameId)) f->PostMessage(WM_COMMAND, MakeWParam(cmd, kCommandCode), 0);
                });
            });
        }
    }
}

// Fills one menu and, by recursion, its submenus. Each item gives exactly one action, in order, as
// ApplyItemStates pairs them by index. `path` leads from the menu bar to this menu: item 4 of the
// popup at {2} fills with {2, 4}.
void Mirror::FillMenu(QMenu& qmenu, const Menu& menu, WindowId frameId, std::vector<int> path) {
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const MenuItem* item = menu.GetItem(i);
        if (item->separator) {
            qmenu.addSeparator();
        } else if (item->popup) {
            QMenu* sub = qmenu.addMenu(Q(item->text));
            std::vector<int> subPath = path;
            subPath.push_back(i);
            FillMenu(*sub, *item->popup, frameId, subPath);
        } else {
            // Text after "\t" shows as the key of the item.
            QAction* a = qmenu.addAction(Q(item->text));
            const uint32_t cmd = item->id;
            a->setProperty(kCommandProperty, cmd);
            a->setEnabled(item->enabled);
            a->setCheckable(item->checked);
            a->setChecked(item->checked);
            connect(a, &QAction::triggered, this, [this, frameId, cmd] {
                Queue([frameId, cmd] {
                    if (Window* f = Window::FromId(frameId)) f->PostMessage(WM_COMMAND, MakeWParam(cmd, kCommandCode), 0);
                });
            });
        }
    }
    // Before it shows, the menu's items take their states from the command route, as the model's do.
    QMenu* qm = &qmenu;
    // Runs at once and not through the queue, because the states have to be right before the menu
    // is drawn. The model's menu is found again by its path, and without one the toolkit's menu
    // opens with the states it had.
    connect(qm, &QMenu::aboutToShow, this, [frameId, path, qm] {
        auto* frame = Model<FrameWnd>(frameId);
        Menu* m = frame ? ResolveMenu(*frame, path) : nullptr;
        if (!m) return;
        frame->InitMenu(*m);
        ApplyItemStates(*qm, *m);
    });
}

void Mirror::ApplyToolBar(Node& node, Window& window) {
    auto& bar = static_cast<ToolBar&>(window);
    auto* tb = static_cast<QToolBar*>(node.widget.data());
    std::string sig;
    // Enabled and checked states are left out of the signature, as they change often and are set
    // on the existing actions at the end.
    for (int i = 0; i < bar.GetCount(); ++i) {
        const ToolButton* b = bar.GetButton(i);
        sig += std::to_string(b->cmd) + "/" + std::to_string(int(b->style)) + "/" + std::to_string(b->control) + "/" + b->text + "|";
    }
    const WindowId barId = node.id;
    if (sig != node.signature) {
        node.signature = sig;
        // Embedded controls keep their widget actions (which own them); the other actions go.
        std::vector<QWidgetAction*> kept;
        for (QAction* a : tb->actions()) {
            tb->removeAction(a);
            // Deleting a widget action also deletes the control inside it, which still has its
            // node. Such actions are therefore taken off the bar and kept for reuse, unless their
            // control has already gone.
            if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
                if (wa->defaultWidget()) kept.push_back(wa);
                else delete wa;
            } else if (a->parent() == tb) {
                delete a;
            }
        }
        for (int i = 0; i < bar.GetCount(); ++i) {
            const ToolButton* b = bar.GetButton(i);
            const uint32_t cmd = b->cmd;
            if (b->style == ButtonStyle::Separator) {
                tb->addSeparator();
                continue;
            }
            if (b->style == ButtonStyle::Control) {
                // SyncTree has made the control's widget before it calls this function. If there
                // is none, the button is left out.
                if (QWidget* cw = WidgetOf(b->control)) {
                    auto it = std::find_if(kept.begin(), kept.end(), [cw](QWidgetAction* wa) { return wa->defaultWidget() == cw; });
                    QAction* a = nullptr;
                    // The action that already holds the control is used again; addWidget is for a
                    // control placed for the first time. What remains in `kept` after the loop has
                    // no place in the bar.
                    if (it != kept.end()) {
                        a = *it;
                        kept.erase(it);
                        tb->addAction(a);
                    } else {
                        a = tb->addWidget(cw);
                    }
                    a->setProperty(kCommandProperty, cmd);
                    a->setVisible(true);
                }
                continue;
            }
            // The label is the button's own text, else the plain text of the command's string
            // resource, else the command's number, so a button is not left blank.
            std::string label = b->text;
            if (label.empty()) label = Menu::PlainText(LoadString(cmd));
            if (label.empty()) label = std::to_string(cmd);
            auto* a = new QAction(Q(label), tb);
            a->setProperty(kCommandProperty, cmd);
            a->setToolTip(Q(label));
            a->setCheckable(b->style == ButtonStyle::Check);
            // The action has to be in the bar before widgetForAction below can find the tool
            // button made for it.
            tb->addAction(a);
            connect(a, &QAction::triggered, this, [this, barId, cmd] {
                Queue([barId, cmd] {
                    if (auto* model = Model<ToolBar>(barId)) model->ClickButton(cmd);
                });
            });
            if (b->style == ButtonStyle::DropDown) {
                if (auto* button = qobject_cast<QToolButton*>(tb->widgetForAction(a))) {
                    // The arrow asks the model, whose callback shows its own popup through the prompter.
                    auto* arrowMenu = new QMenu(button);
                    button->setMenu(arrowMenu);
                    button->setPopupMode(QToolButton::MenuButtonPopup);
                    connect(arrowMenu, &QMenu::aboutToShow, this, [this, barId, cmd, arrowMenu] {
                        // The empty menu is there for its aboutToShow signal alone. It is about to
                        // open at this point, so its closing is put off until the toolkit returns
                        // to its event loop.
                        QMetaObject::invokeMethod(arrowMenu, &QMenu::close, Qt::QueuedConnection);
                        Queue([barId, cmd] {
                            if (auto* model = Model<ToolBar>(barId)) model->ClickDropDownArrow(cmd);
                        });
                    });
                }
            }
        }
        // Controls no longer placed stay with the bar, hidden, for a later placement.
        for (QWidgetAction* wa : kept) {
            tb->addAction(wa);
            wa->setVisible(false);
        }
    }
    // States from the model's idle update.
    for (QAction* a : tb->actions()) {
        const QVariant v = a->property(kCommandProperty);
        // Separators carry no command, and embedded controls take their enabled state from their
        // own nodes.
        if (!v.isValid() || qobject_cast<QWidgetAction*>(a)) continue;
        const int index = bar.CommandToIndex(v.toUInt());
        const ToolButton* b = index >= 0 ? bar.GetButton(index) : nullptr;
        if (!b) continue;
        QSignalBlocker block(a);
        a->setEnabled(b->enabled);
        if (a->isCheckable()) a->setChecked(b->checked);
    }
}

void Mirror::ApplyStatusBar(Node& node, Window& window) {
    auto& bar = static_cast<StatusBar&>(window);
    auto* sb = static_cast<QStatusBar*>(node.widget.data());
    // Only the number of panes makes the labels new; their texts are compared one by one below,
    // where each label is found by its name.
    std::string sig = std::to_string(bar.GetPaneCount());
    if (sig != node.signature) {
        node.signature = sig;
        for (QLabel* l : sb->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            sb->removeWidget(l);
            delete l;
        }
        for (int i = 0; i < bar.GetPaneCount(); ++i) {
            auto* label = new QLabel(sb);
            label->setObjectName(QStringLiteral("pane%1").arg(i));
            // The first pane stretches over the free width; the others sit at the right at the
            // width of their text.
            if (i == 0) sb->addWidget(label, 1);
            else sb->addPermanentWidget(label);
        }
    }
    for (int i = 0; i < bar.GetPaneCount(); ++i)
        if (auto* label = sb->findChild<QLabel*>(QStringLiteral("pane%1").arg(i), Qt::FindDirectChildrenOnly)) {
            const QString text = Q(bar.GetPaneText(i));
            if (label->text() != text) label->setText(text);
        }
}

void Mirror::ApplyDock(Node& node, ControlBar& bar) {
    auto* dock = static_cast<QDockWidget*>(node.widget.data());
    auto* mw = qobject_cast<QMainWindow*>(dock->parentWidget());
    auto* frame = Model<FrameWnd>(node.frame);
    // A side is allowed only when both the bar and the frame allow it.
    const uint32_t mask = bar.GetDockMask() & (frame ? frame->GetDockMask() : CBRS_ALIGN_ANY);
    dock->setAllowedAreas(AllowedAreas(mask));
    const int side = static_cast<int>(bar.GetDockSide());
    const Size s = bar.CurrentSize();
    // The model's values are compared with those last applied and not with the widget. A move or
    // size by the user is recorded in the node as well, so once the model has taken it over it
    // does not count as a change here.
    if ((side != node.side || s != node.applied) && mw) {
        const bool moved = side != node.side;
        node.side = side;
        node.applied = s;
        if (bar.GetDockSide() == DockSide::Float) {
            dock->setFloating(true);
            dock->resize(QSize(std::max(1, s.cx), std::max(1, s.cy)));
        } else {
            if (moved) dock->setFloating(false);
            const Qt::DockWidgetArea area = AreaOf(bar.GetDockSide());
            if (mw->dockWidgetArea(dock) != area) mw->addDockWidget(area, dock);
            const bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
            // Only the dimension across the dock area is given: a bar of 200 x 600 at the left
            // asks for a width of 200, and the layout decides the height.
            mw->resizeDocks({dock}, {vertical ? s.cx : s.cy}, vertical ? Qt::Horizontal : Qt::Vertical);
        }
    }
}

void Mirror::QueueViewPlace(WindowId id, QWidget* widget) {
    // Read when the queue runs: by then the toolkit has finished laying out the window, so the view is
    // not told the sizes it passes through on the way (each would reset the render device).
    const QPointer<QWidget> view = widget;
    Queue([id, view] {
        if (!view || !view->isVisible()) return;
        // Several of these may wait for one view. The first brings the model up to date and the
        // others then find the same rectangle and do nothing, so the view gets one size message
        // for them all.
        const Rect placed = FromQRect(view->geometry());
        if (Window* v = Window::FromId(id); v && v->GetWindowRectInParent() != placed) v->MoveWindow(placed);
    });
}

void Mirror::ApplyFocus() {
    Window* f = Window::GetFocus();
    const WindowId id = f ? f->GetId() : 0;
    // Acts only when the model's focus has moved since it was last seen. Otherwise each pass would
    // take the focus away from a widget that stands for no model window.
    if (id == m_lastFocus) return;
    m_lastFocus = id;
    if (QWidget* w = WidgetOf(id); w && w->isVisible() && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

void Mirror::OnUserGeometry(Node& node, QWidget& widget) {
    const WindowId id = node.id;
    // Until the first placement the rectangle holds INT_MIN, and geometry events from before then
    // do not count as the user's.
    if (node.topLevel && node.rect.left != INT_MIN) {
        // The model's screen is the toolkit's: its top-level windows sit where the user put them.
        const Rect r = FromQRect(widget.geometry());
        if (r == node.rect) return;
        // Recorded now, so that after the queued move ApplyCommon finds model and widget in
        // agreement and does not set the geometry again.
        node.rect = r;
        Queue([id, r] {
            if (Window* w = Window::FromId(id); w && w->GetWindowRectInParent() != r) w->MoveWindow(r);
        });
    } else if (node.kind == Kind::View && node.toolkitPlaces) {
        QueueViewPlace(id, &widget);
    } else if (node.kind == Kind::Dock) {
        // The bar's model window takes the place its content has once the toolkit has laid it out.
        // Only a size the user dragged (a mouse button is down) becomes the bar's own size, which
        // is the whole dock's with its title, as a sizing bar's size has its caption.
        auto* dock = static_cast<QDockWidget*>(&widget);
        const QPointer<QWidget> content = dock->widget();
        const QPointer<QDockWidget> whole = dock;
        // Asked at the time of the event, since the button may be up again when the queue runs.
        const bool byUser = QGuiApplication::mouseButtons() != Qt::NoButton;
        Queue([this, id, content, whole, byUser] {
            auto* bar = Model<ControlBar>(id);
            auto it = m_nodes.find(id);
            if (!bar || !content || !whole || it == m_nodes.end()) return;
            QMainWindow* mw = MainWindow();
            // A floating dock lies in a window of its own, so its content has no place in the main
            // window and counts as being at 0, 0.
            const QPoint at = mw && bar->GetDockSide() != DockSide::Float ? content->mapTo(mw, QPoint(0, 0)) : QPoint(0, 0);
            const Rect placed = Rect::FromSize(at.x(), at.y(), content->width(), content->height());
            // The bar's window takes the size of the content, while the size stored below for its
            // side is that of the whole dock.
            if (bar->GetWindowRectInParent() != placed) bar->MoveWindow(placed);
            if (!byUser) return;
            const Size size{whole->width(), whole->height()};
            switch (bar->GetDockSide()) {
            case DockSide::Left: case DockSide::Right: bar->m_sizeVert = size; break;
            case DockSide::Top: case DockSide::Bottom: bar->m_sizeHorz = size; break;
            case DockSide::Float: bar->m_sizeFloat = size; break;
            }
            // Counts as applied, so that ApplyDock does not resize the dock in answer to the
            // user's own drag.
            it->second->applied = size;
        });
    }
}

// Sees the events of all objects in the application. True ends an event here, false lets the
// toolkit handle it. After the quick test by type come, in this order, the frame's accelerators,
// the keys of editable combo boxes, clicks in list viewports, which carry no window id of their
// own, and last the events of the mirrored widgets by kind.
bool Mirror::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Close && type != QEvent::Resize && type != QEvent::Move && type != QEvent::KeyPress &&
        type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::DragEnter &&
        type != QEvent::Drop && type != QEvent::WindowActivate && type != QEvent::WindowDeactivate &&
        type != QEvent::Wheel)
        return false;
    // Keys typed in the main window's widgets (not the view, which posts its own) look for an accelerator.
    if (type == QEvent::KeyPress && !dynamic_cast<InputWidget*>(watched) && watched->isWidgetType()) {
        auto* ke = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        Window* owner = WindowOf(widget);
        auto* frame = owner ? dynamic_cast<FrameWnd*>(owner->GetTopLevel()) : nullptr;
        // Not in dialogs, menus or other windows over the frame.
        if (frame && (widget->window() != WidgetOf(*frame) || QApplication::activeModalWidget() ||
                      QApplication::activePopupWidget()))
            frame = nullptr;
        const uint8_t mods = AcceleratorModsFromQt(ke->modifiers());
        const uint32_t vk = VirtualKeyFromQt(ke->key(), (ke->modifiers() & Qt::KeypadModifier) != 0);
        // Only keys with Ctrl or Alt, and F1 to F24 with or without them, are looked up. A plain
        // or shifted letter stays text for the widget that has the focus.
        if (frame && frame->IsWindowEnabled() && vk && (mods & (FCONTROL | FALT) || (vk >= VK_F1 && vk <= VK_F1 + 23))) {
            if (const uint32_t cmd = frame->GetAccelerators().Find(vk, mods)) {
                const WindowId frameId = frame->GetId();
                Queue([frameId, cmd] {
                    if (Window* f = Window::FromId(frameId)) f->PostMessage(WM_COMMAND, MakeWParam(cmd, kAcceleratorCode), 0);
                });
                // Ends the event, so that the focused widget does not act on the same key as well.
                return true;
            }
        }
    }
    const QVariant v = watched->property(kWindowIdProperty);
    // An editable combo box: Enter (its dialog's default button) and the arrows (its list, a console's
    // history) are the model's keys. The box has the focus for its edit line, so the display's keys
    // come to the box; they come to the line when sent to it.
    if (type == QEvent::KeyPress)
        if (auto* line = v.isValid() ? nullptr : qobject_cast<QLineEdit*>(watched);
            auto* combo = line ? qobject_cast<QComboBox*>(line->parentWidget()) : qobject_cast<QComboBox*>(watched))
            if (auto* model = combo && combo->isEditable() ? dynamic_cast<ComboBox*>(WindowOf(combo)) : nullptr) {
                    const int key = static_cast<QKeyEvent*>(event)->key();
                    const uint32_t vk = key == Qt::Key_Return || key == Qt::Key_Enter ? VK_RETURN
                                        : key == Qt::Key_Up                          ? VK_UP
                                        : key == Qt::Key_Down                        ? VK_DOWN
                                                                                     : 0;
                    // While the list is open the keys are left to the toolkit, which moves through
                    // the rows with them.
                    if (vk && !combo->view()->isVisible()) {
                        // Down and up are posted together because this filter does not handle key
                        // releases.
                        PostKey(*model, vk, true);
                        PostKey(*model, vk, false);
                        return true;
                    }
                }
    // A list's rows and keys are the model's: it decides the selection.
    if (!v.isValid()) {
        // Item views get their mouse events on the viewport, which is a child of the list; what is
        // neither that nor a mirrored widget is let through.
        auto* list = watched->parent() ? qobject_cast<QListWidget*>(watched->parent()) : nullptr;
        if (!list || list->viewport() != watched || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick))
            return false;
        Window* model = WindowOf(list);
        if (!model) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        // -1 for a click below the last row. Such a click is still taken and moves the focus, but
        // selects nothing.
        const int row = list->indexAt(me->position().toPoint()).row();
        const WindowId id = model->GetId();
        const uint32_t flags = MouseKeyFlagsFromQt(me->modifiers());
        const bool dbl = type == QEvent::MouseButtonDblClick;
        if (row >= 0 && me->button() == Qt::LeftButton)
            Queue([id, row, flags, dbl] {
                if (auto* l = Model<ListBox>(id); l && l->IsWindowEnabled()) {
                    if (dbl) l->DoubleClickItem(row);
                    else l->ClickItem(row, flags);
                }
            });
        // Done by hand, as the press ends here and the list does not see it.
        list->setFocus(Qt::MouseFocusReason);
        return true;
    }
    const WindowId id = v.toUInt();
    auto it = m_nodes.find(id);
    // The id on a widget may be out of date; the node must still name this very widget.
    if (it == m_nodes.end() || it->second->widget != watched) return false;
    Node& node = *it->second;
    auto* widget = static_cast<QWidget*>(watched);
    switch (type) {
    case QEvent::Close:
        // The toolkit hides the dock itself, and the queued action hides the model's bar to match.
        // A bar that is already hidden is left alone.
        if (node.kind == Kind::Dock) {
            const WindowId frameId = node.frame;
            Queue([id, frameId] {
                auto* f = Model<FrameWnd>(frameId);
                if (auto* b = Model<ControlBar>(id); f && b && (b->GetStyle() & WS_VISIBLE)) f->ShowControlBar(b, false);
            });
            return false;
        }
        if (node.topLevel) {
            // The model decides: its close may ask to save, or refuse.
            event->ignore();
            Queue([id] {
                // The widget stays until the model destroys its window; the next Sync then finds
                // the window gone and deletes it.
                if (Window* w = Window::FromId(id)) w->PostMessage(WM_CLOSE);
            });
            return true;
        }
        return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
        // The toolkit sends activation to the widgets inside a window too; only the window's own
        // counts. The event goes on in any case.
        if (!node.topLevel) return false;
        const uint32_t state = type == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE;
        const bool minimized = widget->isMinimized();
        Queue([id, state, minimized] {
            if (Window* w = Window::FromId(id)) w->SendMessage(WM_ACTIVATE, MakeWParam(state, minimized ? 1 : 0), 0);
        });
        return false;
    }
    case QEvent::DragEnter:
    case QEvent::Drop: {
        if (node.kind != Kind::Frame) return false;
        // A drag-enter event is a kind of drop event in the toolkit, so one cast serves both. It
        // has to be accepted when the drag enters, or no drop follows; the files themselves are
        // passed on with the drop alone.
        auto* de = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths;
        if (de->mimeData())
            for (const QUrl& url : de->mimeData()->urls())
                if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        if (paths.empty()) return false;
        de->acceptProposedAction();
        if (type == QEvent::Drop)
            Queue([id, paths] {
                if (Window* w = Window::FromId(id)) w->DropFiles(paths);
            });
        return true;
    }
    case QEvent::Resize:
    case QEvent::Move:
        // The place within the parent matters for top-level windows only, and changes that Sync
        // makes itself are not the user's.
        if (!m_syncing && (type == QEvent::Resize || node.topLevel)) OnUserGeometry(node, *widget);
        return false;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // A key the model has no code for goes on to the toolkit. The others are taken, so that
        // the toolkit does not move the selection itself.
        if (node.kind == Kind::List) {
            const uint32_t vk = VirtualKeyFromQt(ke->key());
            if (!vk) return false;
            if (Window* w = Window::FromId(id)) PostKey(*w, vk, true);
            return true;
        }
        if (node.kind == Kind::LineEdit) {
            // The keys that end an in-place editor's edit are the model's.
            auto* editor = dynamic_cast<CInPlaceEdit*>(Window::FromId(id));
            const int key = ke->key();
            // Left and right normally move the caret. They end the edit only with Ctrl held or
            // when the editor asks for it.
            const bool arrows = key == Qt::Key_Left || key == Qt::Key_Right;
            const bool ends = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
                              key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                              key == Qt::Key_PageDown ||
                              (arrows && editor && (editor->ArrowsEndEdit() || (ke->modifiers() & Qt::ControlModifier)));
            if (editor && ends) {
                SyncModifiers(ke->modifiers());
                // The toolkit has a key of its own for Shift+Tab. It is posted as Tab, and the
                // Shift reaches the model through SyncModifiers, which therefore runs first.
                const uint32_t vk = VirtualKeyFromQt(key == Qt::Key_Backtab ? Qt::Key_Tab : key);
                PostKey(*editor, vk, true);
                PostKey(*editor, vk, false);
                return true;
            }
        }
        if (node.kind == Kind::Dialog &&
            (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || ke->key() == Qt::Key_Escape)) {
            // Enter and Escape follow the model's dialog rules (default button, cancel).
            Window* target = Window::GetFocus();
            Window* dlg = Window::FromId(id);
            // With the focus in another window or nowhere, the dialog itself gets the key.
            if (!target || !dlg || target->GetTopLevel() != dlg) target = dlg;
            if (target) {
                const uint32_t vk = ke->key() == Qt::Key_Escape ? VK_ESCAPE : VK_RETURN;
                PostKey(*target, vk, true);
                PostKey(*target, vk, false);
            }
            // Taken in any case, because QDialog would otherwise close itself on Escape or press
            // its own default button on Enter.
            return true;
        }
        return false;
    }
    case QEvent::Wheel:
        // A list box or slider the user is not working in leaves the wheel to the model, which hands
        // it on to what the control lies in (a panel's page scrolls its stack).
        if ((node.kind == Kind::Combo || node.kind == Kind::Slider) && !widget->hasFocus()) {
            auto* we = static_cast<QWheelEvent*>(event);
            const int delta = we->angleDelta().y();
            Window* model = Window::FromId(id);
            // Also taken without a vertical turn, so that the control's value does not change
            // under a wheel meant for the page.
            if (!model || delta == 0) return true;
            SyncModifiers(we->modifiers());
            const QPoint at = we->position().toPoint();
            PostWheel(*model, delta, Point{at.x(), at.y()}, MouseKeyFlagsFromQt(we->modifiers()));
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
        if (node.kind == Kind::Tab) {
            auto* tabs = static_cast<QTabBar*>(widget);
            const int index = tabs->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (index >= 0)
                Queue([id, index] {
                    if (auto* t = Model<TabCtrl>(id); t && t->IsWindowEnabled()) t->SelectByUser(index);
                });
            // Taken even beside the tabs. The new tab shows when Sync copies the model's
            // selection.
            return true;
        }
        return false;
    default: return false;
    }
}

} // namespace Zint::gui::qt

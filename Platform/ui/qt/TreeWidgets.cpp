// The tree control and the list view on screen. The model keeps every state (items, expansion,
// selection, the drop highlight, check boxes); the widgets show it and hand the pointer and the keys back to the
// model as its own messages, placed on the model's rows, so the model's hit tests decide as they do
// headless.
#include "Platform/ui/qt/MirrorKinds.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/TreeCtrl.h"
#include "Platform/ui/qt/InputWidget.h"
#include "Platform/ui/qt/KeyMap.h"
#include "Platform/ui/qt/Mirror.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_map>

namespace Zint::gui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Queued work keeps a window id and looks it up when it runs. The result is null when no window
// has that id or when it is of another type.
template <class T> T* Model(WindowId id) { return dynamic_cast<T*>(Window::FromId(id)); }

// The pictures of an image list, by their place in it: a folder, a leaf, a root.
QIcon IconOfImage(const QStyle* style, int image) {
    switch (image) {
    case 0: return style->standardIcon(QStyle::SP_DirIcon);
    case 2: return style->standardIcon(QStyle::SP_DriveHDIcon);
    // Any other place in the list, including a negative one, gets the file picture.
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

// A list view's cell image: a small tile with the image's place in its list, one colour each.
QIcon IconOfCellImage(int image) {
    QPixmap tile(14, 14);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Steps of 97 degrees keep neighbours apart: images 0 to 4 get hues 0, 97, 194, 291 and 28. As
    // 97 and 360 share no factor, a hue repeats only after 360 images. The image must not be
    // negative, which the caller checks.
    p.setBrush(QColor::fromHsv((image * 97) % 360, 150, 170));
    p.drawRoundedRect(QRect(0, 0, 14, 14), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::number(image));
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    return QIcon(tile);
}

// The item data role under which each row keeps its model handle, for Locate to read back.
constexpr int kHandleRole = Qt::UserRole + 1;

// Where on a row the pointer is, as the model's hit test tells the parts of a row apart.
enum class RowPart { None, Indent, Button, StateIcon, Icon, Label, Right };

// A plain value that is copied into the queued task, so it stays usable after the row it was taken
// from is gone. An item of 0 means that no row was hit.
struct RowPoint {
    HTREEITEM item = 0;
    RowPart part = RowPart::None;
    int labelOffset = 0; // from the left of the text
    int rowOffset = 0;   // from the top of the row, in model pixels
    int x = 0;           // the widget's point, for places off the rows
};

// Locate turns a widget point into a row and a part of it, and ModelPoint turns that into the
// model's own coordinates, so the two sides may differ in fonts, row heights and scrolling. The
// changes the model makes in answer come back through ApplyModel.
class ModelTreeWidget : public QTreeWidget {
public:
    ModelTreeWidget(Mirror& mirror, WindowId tree, QWidget* parent) : QTreeWidget(parent), m_mirror(mirror), m_tree(tree) {
        setHeaderHidden(true);
        setColumnCount(1);
        // ApplyModel may have to show several selected rows at once, which single selection would
        // not allow.
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setDragEnabled(false);
        setAcceptDrops(false);
        // A double click goes to the model, which decides about expanding; the widget must not do
        // it as well.
        setExpandsOnDoubleClick(false);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
        setUniformRowHeights(true);
    }

    // Brings the widget up to the model in two steps: the rows are rebuilt only if the structure
    // differs, then the states are set on every row. Expanding or selecting therefore keeps the
    // existing items.
    void ApplyModel(TreeCtrl& tree) {
        setRootIsDecorated((tree.GetStyle() & TVS_LINESATROOT) != 0);
        // The counter makes repeated calls cheap. m_changes starts with all bits set, so a model
        // whose count is still 0 is shown on the first call.
        if (tree.GetChangeCount() == m_changes) return;
        m_changes = tree.GetChangeCount();
        // Keeps the widget from emitting its own change signals while the model's state is copied
        // in.
        QSignalBlocker block(this);
        std::string structure;
        Walk(tree, [&](HTREEITEM item) {
            int image = 0, selected = 0;
            tree.GetItemImage(item, image, selected);
            // One record per item holds handle, parent, image and text, as in "5:2:1:Name" with a
            // closing separator. A change in any of these, or in the order, makes the string
            // differ and causes a rebuild.
            structure += std::to_string(item) + ':' + std::to_string(tree.GetParentItem(item)) + ':' +
                         std::to_string(image) + ':' + tree.GetItemText(item) + '\x1f';
        });
        // Read before clear(), which loses the scroll position.
        const int scroll = verticalScrollBar()->value();
        if (structure != m_structure) {
            m_structure = structure;
            clear();
            // clear() deletes the items, so the pointers in the map must go with them.
            m_items.clear();
            Walk(tree, [&](HTREEITEM item) {
                const HTREEITEM parent = tree.GetParentItem(item);
                // at() throws for an unknown parent. It relies on Walk visiting a parent before
                // its children. New items are appended, so the order of the walk is also the order
                // on screen.
                QTreeWidgetItem* q = parent ? new QTreeWidgetItem(m_items.at(parent)) : new QTreeWidgetItem(this);
                int image = 0, selected = 0;
                tree.GetItemImage(item, image, selected);
                q->setText(0, Q(tree.GetItemText(item)));
                if (tree.GetImageList()) q->setIcon(0, IconOfImage(style(), image));
                q->setData(0, kHandleRole, static_cast<uint>(item));
                m_items[item] = q;
            });
        }
        const QBrush drop = palette().brush(QPalette::Highlight).color().lighter(150);
        for (auto& [item, q] : m_items) {
            const uint32_t state = tree.GetItemState(item, TVIS_EXPANDED | TVIS_SELECTED | TVIS_DROPHILITED);
            // Set only on a difference, which spares the view needless work.
            if (q->isExpanded() != ((state & TVIS_EXPANDED) != 0)) q->setExpanded((state & TVIS_EXPANDED) != 0);
            // A state image is a check box (2 checked); the model's click handler toggles it.
            const int box = tree.GetItemStateImage(item);
            if (box) q->setCheckState(0, box == 2 ? Qt::Checked : Qt::Unchecked);
            else if (q->data(0, Qt::CheckStateRole).isValid()) q->setData(0, Qt::CheckStateRole, QVariant());
            if (q->isSelected() != ((state & TVIS_SELECTED) != 0)) q->setSelected((state & TVIS_SELECTED) != 0);
            q->setBackground(0, (state & TVIS_DROPHILITED) ? drop : QBrush());
        }
        // The old position is restored before the caret is looked at, so scrolling to a new caret
        // has the last word.
        verticalScrollBar()->setValue(scroll);
        const HTREEITEM caret = tree.GetSelectedItem();
        if (auto it = m_items.find(caret); it != m_items.end()) {
            QTreeWidgetItem* c = it->second;
            // NoUpdate moves the current row without touching the selection that was just copied
            // from the model.
            selectionModel()->setCurrentIndex(indexFromItem(c), QItemSelectionModel::NoUpdate);
            // Scrolls only when the caret moved. Otherwise each change of state would pull the
            // view back from where the user scrolled it.
            if (caret != m_caret) scrollToItem(c);
        }
        m_caret = caret;
    }

protected:
    // The base class is not called in these handlers, so the widget does not select, expand or
    // move on its own.
    void mousePressEvent(QMouseEvent* e) override { PostMouseEvent(e, e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN); }
    void mouseReleaseEvent(QMouseEvent* e) override { PostMouseEvent(e, e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP); }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The toolkit sends press, release, double click, release: the double click stands for the second press.
        PostMouseEvent(e, e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moves matter only as part of a drag; those without a button are dropped.
        if (e->buttons() != Qt::NoButton) PostMouseEvent(e, WM_MOUSEMOVE);
    }
    void keyPressEvent(QKeyEvent* e) override { PostKeyEvent(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override {
        // While a key is held, Qt can send release and press pairs. Dropping the repeated releases
        // leaves a run of key downs and one final key up.
        if (!e->isAutoRepeat()) PostKeyEvent(e, false);
    }
    // Returning false keeps Tab from moving the focus, so it arrives as a key press.
    bool focusNextPrevChild(bool) override { return false; }

private:
    // Visits items depth first, a parent before its children and siblings in order, with a stack
    // instead of recursion. With roots A and D and children B and C under A, the stack starts as
    // D, A and the visits are A, B, C, D.
    template <class F> static void Walk(TreeCtrl& tree, F&& f) {
        std::vector<HTREEITEM> stack;
        // Inserting at the front leaves the first root at the back, where it is popped first.
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i)) stack.insert(stack.begin(), i);
        while (!stack.empty()) {
            const HTREEITEM i = stack.back();
            stack.pop_back();
            f(i);
            std::vector<HTREEITEM> children;
            for (HTREEITEM c = tree.GetChildItem(i); c; c = tree.GetNextSiblingItem(c)) children.push_back(c);
            // Pushed in reverse, so the first child is on top.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }

    // Looks only at the widget, never at the model, so it can run inside the event handler.
    RowPoint Locate(QPoint pos) const {
        RowPoint rp;
        rp.x = pos.x();
        QTreeWidgetItem* q = itemAt(pos);
        if (!q) return rp;
        rp.item = q->data(0, kHandleRole).toUInt();
        const QRect cell = visualItemRect(q);
        // Scales the height within the row from widget to model pixels. If the model's rows were
        // 16 high and the cell 24, a point 12 down would give 12 * 16 / 24 = 8. The clamp keeps
        // the point inside the row, and max avoids dividing by zero.
        rp.rowOffset = std::clamp((pos.y() - cell.top()) * TreeCtrl::kItemHeight / std::max(1, cell.height()), 0,
                                  TreeCtrl::kItemHeight - 1);
        // The cell's check box, icon and text where the style draws them.
        QStyleOptionViewItem option;
        // This fills in the view's settings only. The text, icon and check box of the row are
        // added by hand, because the style works out the rectangles from the features it is told
        // about.
        initViewItemOption(&option);
        option.rect = cell;
        option.text = q->text(0);
        option.features |= QStyleOptionViewItem::HasDisplay;
        const bool icon = !q->icon(0).isNull();
        if (icon) {
            option.icon = q->icon(0);
            option.features |= QStyleOptionViewItem::HasDecoration;
        }
        const bool box = q->data(0, Qt::CheckStateRole).isValid();
        if (box) {
            option.checkState = q->checkState(0);
            option.features |= QStyleOptionViewItem::HasCheckIndicator;
        }
        const QRect boxRect = box ? style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this) : QRect();
        const int textLeft = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this).left();
        const int textWidth = fontMetrics().horizontalAdvance(q->text(0)) + 4;
        // The parts are tested from left to right, each test relying on the ones before. With a
        // cell starting at 40 and an indentation of 20, x from 20 to 39 is the button if the row
        // has children; further left, or without children, it is indent.
        if (pos.x() < cell.left()) rp.part = pos.x() >= cell.left() - indentation() && q->childCount() > 0 ? RowPart::Button : RowPart::Indent;
        else if (box && pos.x() <= boxRect.right()) rp.part = RowPart::StateIcon;
        else if (pos.x() < textLeft) rp.part = icon ? RowPart::Icon : RowPart::Label;
        else if (pos.x() < textLeft + textWidth) rp.part = RowPart::Label;
        else rp.part = RowPart::Right;
        rp.labelOffset = std::max(0, pos.x() - textLeft);
        return rp;
    }

    // The model's client point for a place on a row (the row scrolled into the model's page first).
    static Point ModelPoint(TreeCtrl& tree, const RowPoint& rp) {
        const Rect client = tree.GetClientRect();
        // The item may have been removed between the event and the queued task, so the handle is
        // checked again here.
        if (!rp.item || !tree.IsItem(rp.item)) {
            // Below the last row (or off the rows): where the model has no item either.
            int y = 0;
            // Adds up the rows from the first visible one, so y ends just below the last. When the
            // rows fill the page, the point is put at the client's bottom edge, past the rows.
            for (HTREEITEM i = tree.GetFirstVisibleItem(); i && y < client.bottom; i = tree.GetNextVisibleItem(i)) y += TreeCtrl::kItemHeight;
            return {std::clamp(rp.x, 0, std::max(0, client.right - 1)), y < client.bottom ? y : client.bottom};
        }
        TreeCtrl::ItemParts parts;
        if (!tree.GetItemParts(rp.item, parts) || parts.text.top < 0 || parts.text.bottom > client.bottom) {
            tree.SelectSetFirstVisible(rp.item);
            // Scrolling moves the row, so its rectangles are read again.
            tree.GetItemParts(rp.item, parts);
        }
        const Rect& text = parts.text;
        const int y = text.top + rp.rowOffset;
        switch (rp.part) {
        // The middle of the last indent step: with indentRight 40 and a step of 20, x is 30. The
        // indent case takes 40 - 20 - 1 = 19, just left of the button's column.
        case RowPart::Button: return {std::max(0, parts.indentRight - TreeCtrl::kIndent / 2), y};
        case RowPart::Indent: return {std::max(0, parts.indentRight - TreeCtrl::kIndent - 1), y};
        case RowPart::StateIcon: return {(parts.stateIcon.left + parts.stateIcon.right) / 2, y};
        case RowPart::Icon: return {(parts.icon.left + parts.icon.right) / 2, y};
        // The widget's font may be wider than the model's, so the offset is capped to stay on the
        // label.
        case RowPart::Label: return {text.left + std::min(rp.labelOffset, text.Width() - 1), y};
        // The distance is divided by 8 to keep the point near the text while it still moves with
        // the pointer: a text ending at 100 and an offset of 80 give 112, capped at the client's
        // last column.
        case RowPart::Right: return {std::min(std::max(0, client.right - 1), text.right + 2 + rp.labelOffset / 8), y};
        case RowPart::None: break;
        }
        return {0, y};
    }

    // Takes the place and the flags from the event at once and leaves the model's part to a queued
    // task, which holds only values and the window id.
    void PostMouseEvent(QMouseEvent* e, uint32_t msg) {
        SyncModifiers(e->modifiers());
        const RowPoint rp = Locate(e->position().toPoint());
        uint32_t flags = MouseKeyFlagsFromQt(e->modifiers());
        if (e->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
        if (e->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
        // A press must carry its own button's flag.
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) flags |= MK_LBUTTON;
        if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) flags |= MK_RBUTTON;
        const WindowId id = m_tree;
        m_mirror.Queue([id, rp, msg, flags] {
            auto* tree = Model<TreeCtrl>(id);
            // Tested when the task runs, since the tree may have been removed or disabled in the
            // meantime.
            if (!tree || !tree->IsWindowEnabled()) return;
            // Worked out this late because it needs the model's current layout and may scroll it.
            const Point p = ModelPoint(*tree, rp);
            tree->PostMessage(msg, flags, MakeLParam(p.x, p.y));
        });
        e->accept();
    }

    void PostKeyEvent(QKeyEvent* e, bool down) {
        // The keypad flag lets the mapping tell keypad keys from the others with the same Qt key.
        const uint32_t vk = VirtualKeyFromQt(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
        // A modifier key is posted as a key of its own below, so its event does not go through the
        // sync too.
        if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) SyncModifiers(e->modifiers());
        // A virtual key of 0 means that there is no mapping, and nothing is posted. The event is
        // accepted all the same, so it does not go on to the parent.
        if (Window* w = Window::FromId(m_tree); w && vk) PostKey(*w, vk, down);
        e->accept();
    }

    Mirror& m_mirror;
    WindowId m_tree;
    uint64_t m_changes = ~uint64_t{0};
    std::string m_structure;
    // The items belong to the tree widget; these pointers hold only until the next clear().
    std::unordered_map<HTREEITEM, QTreeWidgetItem*> m_items;
    HTREEITEM m_caret = 0;
};

class TreeKind : public MirrorKind {
public:
    QWidget* Make(Mirror& mirror, Window& window, QWidget* parent) override {
        // Null tells FindMirrorKind to try the next kind.
        if (!dynamic_cast<TreeCtrl*>(&window)) return nullptr;
        return new ModelTreeWidget(mirror, window.GetId(), parent);
    }
    void Apply(Mirror&, Window& window, QWidget& widget) override {
        // The casts are unchecked: Apply must get a widget from this kind's Make, together with a
        // tree control.
        static_cast<ModelTreeWidget&>(widget).ApplyModel(static_cast<TreeCtrl&>(window));
    }
};

// The list view: a column header and one row per model row with the cells' texts and images; clicks
// and double clicks are the model's, with the row and the column, and the model selects.
class ModelListWidget : public QTreeWidget {
public:
    ModelListWidget(Mirror& mirror, WindowId list, QWidget* parent) : QTreeWidget(parent), m_mirror(mirror), m_list(list) {
        setRootIsDecorated(false);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setFocusPolicy(Qt::StrongFocus);
        setUniformRowHeights(true);
    }

    void ApplyModel(ListCtrl& list) {
        // The same counter test as in the tree, also starting from a value that lets the first
        // call through.
        if (list.GetChangeCount() == m_changes) return;
        m_changes = list.GetChangeCount();
        QSignalBlocker block(this);
        QStringList headings;
        for (int c = 0; c < list.GetColumnCount(); ++c) headings << Q(list.GetColumn(c)->heading);
        // The widget keeps one column even when the model has none, which is why the cell loop
        // below checks GetColumn for null.
        const int columns = std::max(1, list.GetColumnCount());
        // Widths are set only when the columns change, so one the user dragged survives a change
        // of rows.
        if (columnCount() != columns || m_headings != headings) {
            setColumnCount(columns);
            setHeaderLabels(headings);
            m_headings = headings;
            for (int c = 0; c < list.GetColumnCount(); ++c) {
                setColumnWidth(c, list.GetColumn(c)->width);
                const int fmt = list.GetColumn(c)->format;
                headerItem()->setTextAlignment(c, fmt == LVCFMT_CENTER ? Qt::AlignHCenter : fmt == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
            }
        }
        while (topLevelItemCount() > list.GetItemCount()) delete takeTopLevelItem(topLevelItemCount() - 1);
        while (topLevelItemCount() < list.GetItemCount()) addTopLevelItem(new QTreeWidgetItem());
        // Rows are added or removed at the end and every cell is then written anew, so a row's
        // index in the widget is its index in the model.
        for (int r = 0; r < list.GetItemCount(); ++r) {
            QTreeWidgetItem* q = topLevelItem(r);
            for (int c = 0; c < columns; ++c) {
                q->setText(c, Q(list.GetItemText(r, c)));
                const int image = list.GetImageList() ? list.GetItemImage(r, c) : -1;
                // Rows are reused, so an empty icon has to clear what an earlier item left.
                q->setIcon(c, image >= 0 ? IconOfCellImage(image) : QIcon());
                const int fmt = list.GetColumn(c) ? list.GetColumn(c)->format : LVCFMT_LEFT;
                q->setTextAlignment(c, fmt == LVCFMT_CENTER ? Qt::AlignHCenter : fmt == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
            }
            q->setSelected(list.GetItemState(r, LVIS_SELECTED) != 0);
        }
    }

protected:
    // The press posts a click and the double click then posts its own call, so the model gets
    // ClickItem before DoubleClickItem.
    void mousePressEvent(QMouseEvent* e) override { Post(e, false); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Post(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    void Post(QMouseEvent* e, bool dbl) {
        const QModelIndex index = indexAt(e->position().toPoint());
        // Below the last row the model gets row -1, so it still hears of a click on empty space.
        const int row = index.isValid() ? index.row() : -1;
        // The column by the header, also below the rows; -1 right of the last one.
        const int column = header()->logicalIndexAt(e->position().toPoint().x());
        const uint32_t flags = MouseKeyFlagsFromQt(e->modifiers());
        const WindowId id = m_list;
        // Other buttons only give the list the focus.
        if (e->button() == Qt::LeftButton)
            m_mirror.Queue([id, row, column, dbl, flags] {
                auto* list = Model<ListCtrl>(id);
                if (!list || !list->IsWindowEnabled()) return;
                if (dbl) list->DoubleClickItem(row, column);
                else list->ClickItem(row, flags, column);
            });
        setFocus(Qt::MouseFocusReason);
        e->accept();
    }

    Mirror& m_mirror;
    WindowId m_list;
    uint64_t m_changes = ~uint64_t{0};
    QStringList m_headings;
};

class ListViewKind : public MirrorKind {
public:
    QWidget* Make(Mirror& mirror, Window& window, QWidget* parent) override {
        if (!dynamic_cast<ListCtrl*>(&window)) return nullptr;
        return new ModelListWidget(mirror, window.GetId(), parent);
    }
    void Apply(Mirror&, Window& window, QWidget& widget) override {
        static_cast<ModelListWidget&>(widget).ApplyModel(static_cast<ListCtrl&>(window));
    }
};

} // namespace

std::unique_ptr<MirrorKind> MakeTreeKind() { return std::make_unique<TreeKind>(); }
std::unique_ptr<MirrorKind> MakeListViewKind() { return std::make_unique<ListViewKind>(); }

// Asks each kind in turn to make a widget for the window; the first that does wins. The result
// stays owned by the static list, and made is null when no kind fits.
MirrorKind* FindMirrorKind(Mirror& mirror, Window& window, QWidget* parent, QWidget*& made) {
    // Built on the first call and kept, so the returned pointers stay usable for later Apply
    // calls.
    static const std::vector<std::unique_ptr<MirrorKind>> kinds = [] {
        std::vector<std::unique_ptr<MirrorKind>> k;
        k.push_back(MakeTreeKind());
        k.push_back(MakeListViewKind());
        return k;
    }();
    for (const auto& kind : kinds)
        if ((made = kind->Make(mirror, window, parent))) return kind.get();
    made = nullptr;
    return nullptr;
}

} // namespace Zint::gui::qt

/*
 * Chooses a Qt widget for each command-panel window and paints it straight from the model. The
 * widgets keep a window id and look the model up through Model() at every paint, so each copes
 * with a null result. MakePanelWidget picks the class by the window's dynamic type;
 * ApplyPanelWidget then schedules a repaint when the window's paint count has moved. State flows
 * from model to widget, except that the rollout scroll bar queues its new position on the mirror.
 */
#include "Platform/ui/qt/PanelWidgets.h"

#include "Platform/ui/NumSpinCtrl.h"
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/qt/InputWidget.h"
#include "Platform/ui/qt/Mirror.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

namespace Zint::gui::qt {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A negative width or height becomes 0, so isEmpty() holds and PaintRow can skip the cell.
// QRect::right() is the last pixel inside: a rectangle at 10 and 20 wide has right() 29.
QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())); }
// Colours of the model: red in the low byte.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// A failed lookup and a window of another type both end as null, so callers need just one test.
template <class T> T* Model(WindowId id) { return dynamic_cast<T*>(Window::FromId(id)); }

// The grid's icons: a small tile per image index with a letter for the kind of row it marks.
void DrawIcon(QPainter& p, const QRect& cell, int image) {
    // The model's image index picks the entry by position, so reordering the table changes the
    // icons of existing rows.
    struct Icon {
        QColor color;
        char letter;
    };
    static const Icon kIcons[] = {
        {QColor(90, 110, 140), '-'}, {QColor(90, 110, 140), 'v'}, {QColor(60, 140, 60), 'b'},
        {QColor(70, 90, 170), 'a'},  {QColor(170, 110, 40), '#'}, {QColor(170, 60, 120), 'c'},
        {QColor(100, 100, 100), 'l'}, {QColor(120, 90, 40), 'f'}, {QColor(40, 130, 150), 's'},
        {QColor(130, 80, 40), 'o'},
    };
    // The table holds indices 0 to 9; an index outside it, such as -1, draws no icon.
    if (image < 0 || image >= int(std::size(kIcons))) return;
    // Leaves 4 pixels spare on the shorter side and stops at 12: a cell 20 by 14 gets a tile of
    // 10, one 20 by 30 a tile of 12.
    const int size = std::min(12, std::min(cell.width(), cell.height()) - 4);
    if (size <= 2) return;
    const QRect tile(cell.left() + (cell.width() - size) / 2, cell.top() + (cell.height() - size) / 2, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(kIcons[image].color);
    p.drawRoundedRect(tile, 2, 2);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(std::max(6, size - 3));
    f.setBold(true);
    // The restore undoes just the font. The white pen and the tile's brush stay on the painter, so
    // PaintRow sets its own pen before it draws the next cell.
    p.save();
    p.setFont(f);
    p.drawText(tile, Qt::AlignCenter, QString(QChar(kIcons[image].letter)));
    p.restore();
}

// A small filled triangle pointing right, down or up, centred in the box.
enum class Point3 { Right, Down, Up };
// `size` is half the length of the triangle's base, and its depth is size + 1. With size 4 the
// Right triangle is 8 tall and runs from 2 left of the centre to 3 right of it.
void DrawTriangle(QPainter& p, const QRect& box, Point3 towards, qreal size, const QColor& color) {
    const QPointF c = QRectF(box).center();
    QPainterPath tri;
    switch (towards) {
    case Point3::Right:
        tri.moveTo(c.x() - size / 2, c.y() - size);
        tri.lineTo(c.x() + size / 2 + 1, c.y());
        tri.lineTo(c.x() - size / 2, c.y() + size);
        break;
    case Point3::Down:
        tri.moveTo(c.x() - size, c.y() - size / 2);
        tri.lineTo(c.x() + size, c.y() - size / 2);
        tri.lineTo(c.x(), c.y() + size / 2 + 1);
        break;
    case Point3::Up:
        tri.moveTo(c.x() - size, c.y() + size / 2);
        tri.lineTo(c.x() + size, c.y() + size / 2);
        tri.lineTo(c.x(), c.y() - size / 2 - 1);
        break;
    }
    tri.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(tri);
    p.restore();
}

// The box that rolls a row's children up or down: a triangle, down while they show.
void DrawTreeBox(QPainter& p, const QRect& box, bool collapsed) {
    DrawTriangle(p, box, collapsed ? Point3::Right : Point3::Down, 4, QColor(60, 60, 60));
}

// initFrom takes the state and palette of the whole widget, so the rectangle is then replaced by
// the button's own place within it.
void DrawPushButton(QPainter& p, QWidget& w, const QRect& r, const QString& caption) {
    QStyleOptionButton option;
    option.initFrom(&w);
    option.rect = r;
    option.text = caption;
    option.state |= QStyle::State_Raised;
    w.style()->drawControl(QStyle::CE_PushButton, &option, &p, &w);
}

// ---- the property grid ----

class GridWidget : public InputWidget {
public:
    // Mouse tracking delivers moves with no button held. The opaque attribute stops Qt from
    // clearing the background first, so paintEvent must cover every pixel itself, also when the
    // model is gone.
    GridWidget(WindowId grid, QWidget* parent) : InputWidget(grid, parent) {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void PaintRow(QPainter& p, const PropertyGrid& grid, int row);
};

// Where a row's name is drawn: indented by its tree level, after its box when it has children.
QRect GridNameRect(const PropertyGrid& grid, int row) {
    // The row must exist, since it is dereferenced unchecked. Painting and the tooltip test share
    // this rectangle; if they differed, a cut name could lack its tooltip.
    const GridRow& r = *grid.Row(row);
    const QRect rect = ToQRect(grid.GetCellRect(row, 1));
    // Levels count from 1: a level 1 row has no indent, a level 3 row is indented by two box
    // widths.
    const int indent = (r.level - 1) * PropertyGrid::kTreeBoxWidth;
    QRect text = rect.adjusted(indent + 2, 0, -2, 0);
    if (grid.HasChildren(row) || r.cells[1].data == kCellHeader) text.setLeft(rect.left() + indent + PropertyGrid::kTreeBoxWidth);
    return text;
}

// Headers are bold and so wider; the tooltip test has to measure with the same font the row is
// painted in.
QFont GridNameFont(const QWidget& w, const PropertyGrid& grid, int row) {
    QFont f = w.font();
    f.setBold(grid.Row(row)->cells[1].data == kCellHeader);
    return f;
}

// A name the grid shows cut has the whole name as its tooltip.
bool GridWidget::event(QEvent* e) {
    // Everything but a tooltip request must go on to the base class, painting and mouse input
    // included.
    if (e->type() != QEvent::ToolTip) return InputWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const auto* grid = Model<PropertyGrid>(Target());
    int row = -1, column = -1;
    if (grid && grid->HitTest(Point{help->pos().x(), help->pos().y()}, row, column) && column == 1 && grid->Row(row)) {
        const QString name = Q(grid->Row(row)->cells[1].text);
        if (QFontMetrics(GridNameFont(*this, *grid, row)).horizontalAdvance(name) > GridNameRect(*grid, row).width()) {
            QToolTip::showText(help->globalPos(), name, this);
            return true;
        }
    }
    // Reached when the pointer is off the names or the name fits: a tip still up from another row
    // is taken down.
    QToolTip::hideText();
    e->ignore();
    return true;
}

void GridWidget::PaintRow(QPainter& p, const PropertyGrid& grid, int row) {
    const GridRow& r = *grid.Row(row);
    const bool header = r.cells[1].data == kCellHeader;
    // Derived from the background so that the lines stay visible on it; 125 divides the brightness
    // by 1.25, so 200 becomes 160.
    const QColor lines = FromColorRef(grid.GetBackgroundColor()).darker(125);
    for (int column = 0; column < PropertyGrid::kColumns; ++column) {
        const GridCell& cell = r.cells[column];
        const QRect rect = ToQRect(grid.GetCellRect(row, column));
        if (rect.isEmpty()) continue;
        // A value cell has a background of its own; a header keeps the grid's colour across all
        // columns and gets no vertical lines, so it reads as one band.
        const bool value = column == 2 && !header;
        p.fillRect(rect, value ? FromColorRef(cell.background) : FromColorRef(grid.GetBackgroundColor()));
        p.setPen(lines);
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        if (column > 0 && !header) p.drawLine(rect.topLeft(), rect.bottomLeft());
        p.setPen(Qt::black);
        if (column == 0) {
            DrawIcon(p, rect, cell.image);
            continue;
        }
        if (column == 1) {
            // Indented by its tree level; rows with children show their box first.
            const int indent = (r.level - 1) * PropertyGrid::kTreeBoxWidth;
            const QRect text = GridNameRect(grid, row);
            if (grid.HasChildren(row) || header) {
                DrawTreeBox(p, QRect(rect.left() + indent, rect.top(), PropertyGrid::kTreeBoxWidth, rect.height()), r.collapsed);
                p.setPen(Qt::black);
            }
            p.setFont(GridNameFont(*this, grid, row));
            const Qt::Alignment align = Qt::AlignVCenter | ((cell.format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
            // The font must be set before this line, because fontMetrics() measures in the
            // painter's current font.
            p.drawText(text, align, p.fontMetrics().elidedText(Q(cell.text), Qt::ElideRight, text.width()));
            // Back to the widget's font, or a header's bold would carry over into the cells
            // painted next.
            p.setFont(font());
            continue;
        }
        // A cell being edited keeps its background and lines, but its content is left to the
        // editor.
        if (header || cell.editing) continue;
        // Starts as nearly the whole cell; each kind below cuts off the side its box, button or
        // arrow takes.
        QRect text = rect.adjusted(3, 0, -2, 0);
        const QRect button = ToQRect(grid.GetCellButtonRect(row));
        switch (cell.kind) {
        case CellKind::Check: {
            p.setPen(QColor(80, 80, 80));
            p.setBrush(Qt::white);
            // drawRect's one-pixel outline reaches one pixel past the given size, so the rectangle
            // is shrunk to stay within the button.
            p.drawRect(button.adjusted(0, 0, -1, -1));
            if (cell.checked) {
                QPen tick(QColor(20, 20, 20), 2);
                p.setPen(tick);
                p.drawLine(button.left() + 2, button.center().y(), button.center().x() - 1, button.bottom() - 3);
                p.drawLine(button.center().x() - 1, button.bottom() - 3, button.right() - 2, button.top() + 2);
            }
            text.setLeft(button.right() + 5);
            break;
        }
        case CellKind::Color:
            p.setPen(QColor(60, 60, 60));
            p.setBrush(FromColorRef(cell.color));
            p.drawRect(button.adjusted(0, 0, -1, -1));
            text.setLeft(button.right() + 5);
            break;
        case CellKind::Button:
            DrawPushButton(p, *this, button, Q(cell.caption.empty() ? "..." : cell.caption));
            text.setRight(button.left() - 2);
            break;
        case CellKind::Combo: {
            // The arrow's place comes from the cell, not from the button rectangle: with the
            // cell's right at 100 it covers 88 to 98 and the text ends at 87.
            const QRect arrow(rect.right() - 12, rect.top(), 11, rect.height());
            DrawTriangle(p, arrow, Point3::Down, 3, QColor(60, 60, 60));
            text.setRight(arrow.left() - 1);
            break;
        }
        default: break;
        }
        if (cell.kind == CellKind::Empty) continue;
        p.setPen(Qt::black);
        // Text beside a button is cut in the middle, which keeps both its start and its end
        // readable.
        const Qt::TextElideMode elide = cell.kind == CellKind::Button ? Qt::ElideMiddle : Qt::ElideRight;
        // DT_RIGHT wins when both flags are set.
        const Qt::Alignment align = Qt::AlignVCenter | ((cell.format & DT_RIGHT)    ? Qt::AlignRight
                                                        : (cell.format & DT_CENTER) ? Qt::AlignHCenter
                                                                                    : Qt::AlignLeft);
        // In a narrow cell the trimmed rectangle can have a negative width, which is taken as 0
        // for the cut.
        p.drawText(text, align, p.fontMetrics().elidedText(Q(cell.text), elide, std::max(0, text.width())));
    }
}

void GridWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    auto* grid = Model<PropertyGrid>(Target());
    if (!grid) {
        p.fillRect(rect(), palette().base());
        return;
    }
    p.fillRect(rect(), FromColorRef(grid->GetBackgroundColor()));
    for (int row = 0; row < grid->GetRowCount(); ++row)
        if (!grid->Row(row)->hidden) PaintRow(p, *grid, row);
    // The scroll bar's place, with the part of the rows shown.
    const Rect client = grid->GetClientRect();
    // The bar is only painted here, in the strip between the client area's right edge and the
    // widget's.
    if ((grid->GetStyle() & WS_VSCROLL) && client.right < width()) {
        const QRect bar(client.right, 0, width() - client.right, height());
        p.fillRect(bar, palette().button());
        const int content = std::max(1, grid->GetContentHeight());
        if (content > client.Height()) {
            // The thumb's share of the bar is the visible share of the content, at least 8 pixels.
            // With bar and client 200 high and content 800, it is 50; offset 300 of the possible
            // 600 puts its top at 150 * 300 / 600 = 75.
            const int thumb = std::max(8, bar.height() * client.Height() / content);
            const int top = (bar.height() - thumb) * grid->GetScrollOffset() / std::max(1, content - client.Height());
            p.fillRect(QRect(bar.left() + 2, top, bar.width() - 4, thumb), palette().mid());
        }
    }
    // Drawn last, so that neither rows nor scroll bar cover it.
    if (grid->GetStyle() & WS_BORDER) {
        p.setPen(palette().dark().color());
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---- the numeric spin control ----

class NumSpinWidget : public InputWidget {
public:
    // Without a focus policy, a click on the arrows leaves the keyboard focus where it was.
    NumSpinWidget(WindowId spin, QWidget* parent) : InputWidget(spin, parent) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto* spin = Model<CNumSpinCtrl>(Target());
        const int half = height() / 2;
        // The lower half takes the odd pixel: a height of 17 splits into 8 and 9.
        const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
        for (int i = 0; i < 2; ++i) {
            const QRect& r = halves[i];
            QStyleOptionButton option;
            option.initFrom(this);
            option.rect = r;
            // The pressed state is one flag for the whole control, so both halves sink together.
            option.state |= (spin && spin->IsPressed()) ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
            DrawTriangle(p, r, i == 0 ? Point3::Up : Point3::Down, std::min<qreal>(3.0, r.height() / 3.0),
                         isEnabled() ? QColor(40, 40, 40) : QColor(150, 150, 150));
        }
    }
};

// ---- the rollouts ----

// The container: its rollouts placed by the model, a scroll bar over the stack's height.
class RolloutsWidget : public InputWidget {
public:
    RolloutsWidget(Mirror& mirror, WindowId container, QWidget* parent) : InputWidget(container, parent), m_bar(new QScrollBar(Qt::Vertical, this)) {
        const WindowId id = container;
        // The handler holds the mirror by reference, so the mirror must outlive this widget. The
        // container goes in by id and is looked up when the queued action runs, as it may be gone
        // by then.
        connect(m_bar, &QScrollBar::valueChanged, this, [this, &mirror, id](int value) {
            if (m_syncing) return;
            mirror.Queue([id, value] {
                if (auto* c = Model<RolloutContainer>(id); c && c->GetScrollPos() != value) c->SetScrollPos(value);
            });
        });
    }
    void Apply(const RolloutContainer& c) {
        const Rect client = c.GetClientRect();
        const int room = client.Height();
        // The furthest scroll position shows the last page: a stack of 900 in a room of 300 gives
        // 600, and a stack that fits gives 0, which disables the bar.
        const int most = std::max(0, c.GetTotalHeight() - room);
        // setRange and setValue can emit valueChanged; the flag keeps the model's own position
        // from being queued back as if the user had scrolled.
        m_syncing = true;
        m_bar->setGeometry(client.right, 0, std::max(0, width() - client.right), height());
        // The range goes before the value, because setValue clamps to the range in force.
        m_bar->setRange(0, most);
        m_bar->setPageStep(std::max(1, room));
        m_bar->setSingleStep(PropertyGrid::kDefaultRowHeight);
        m_bar->setValue(c.GetScrollPos());
        m_bar->setEnabled(most > 0);
        // Over the pages; a raise that changes nothing still repaints.
        if (children().last() != m_bar) m_bar->raise();
        m_syncing = false;
    }

private:
    QScrollBar* m_bar;
    bool m_syncing = false;
};

// A rollout's frame: an etched outline from the middle of its header down round its page.
class RolloutFrameWidget : public QWidget {
public:
    RolloutFrameWidget(WindowId rollout, QWidget* parent) : QWidget(parent), m_rollout(rollout) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto* r = Model<RolloutCtrl>(m_rollout);
        // A rolled-up rollout has no page to outline.
        if (!r || !r->IsExpanded()) return;
        const QRect frame = rect().adjusted(0, RolloutCtrl::kHeaderHeight / 2, -1, -1);
        p.setPen(palette().dark().color());
        p.drawRect(frame);
        p.setPen(palette().light().color());
        // The same outline in the light colour, one pixel right and down, gives the etched look.
        p.drawRect(frame.adjusted(1, 1, 1, 1));
    }

private:
    WindowId m_rollout;
};

} // namespace

// The type tests run in order and the first match wins. The new widget belongs to `parent` under
// Qt's ownership; the caller gets null for other windows, buttons directly under a rollout among
// them.
QWidget* MakePanelWidget(Mirror& mirror, Window& window, QWidget* parent) {
    const WindowId id = window.GetId();
    if (dynamic_cast<PropertyGrid*>(&window)) return new GridWidget(id, parent);
    if (dynamic_cast<CNumSpinCtrl*>(&window)) return new NumSpinWidget(id, parent);
    if (dynamic_cast<RolloutContainer*>(&window)) return new RolloutsWidget(mirror, id, parent);
    if (dynamic_cast<RolloutCtrl*>(&window)) return new RolloutFrameWidget(id, parent);
    // A rollout's page: presses and drags on its background reach the model, which scrolls the stack.
    if (dynamic_cast<RolloutCtrl*>(window.GetParent()) && !dynamic_cast<Button*>(&window)) return new InputWidget(id, parent);
    return nullptr;
}

// `widget` must be the one made for `window`, as the cast to the container relies on it. The
// scroll bar is brought up to date on every call, while the repaint waits for a new paint count or
// an invalid window; the caller keeps `paints` between calls.
void ApplyPanelWidget(QWidget& widget, Window& window, int& paints) {
    if (auto* rollouts = dynamic_cast<RolloutsWidget*>(&widget)) rollouts->Apply(static_cast<RolloutContainer&>(window));
    if (window.GetPaintCount() != paints || window.IsInvalid()) {
        paints = window.GetPaintCount();
        widget.update();
    }
}

} // namespace Zint::gui::qt

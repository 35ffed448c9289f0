/*
 * Shows property records as rows of a tree grid and carries edits back into the records.
 * PropertyGrid holds the rows, the scrolling, the hit testing and one in-place editor at a time;
 * CPropertyCtrl builds the rows from its categories and listens to the grid. The end of an edit
 * arrives in OnNotify, passes through EditCell and reaches OnCellEndEdit, which parses and clamps
 * the text and calls onChange. Spin steps and colour choices instead go through the callback set
 * in Populate to OnSpinChanged. A data word in the value cell ties a row to its record.
 */
#include "Platform/ui/PropertyGrid.h"

#include "Platform/win32/NumberText.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ItemList.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zint {

namespace gui {

namespace {

bool SameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && ItemList::CompareNoCase(a, b) == 0; }

constexpr uint32_t ES_CENTER = 0x0001;
constexpr uint32_t ES_RIGHT = 0x0002;

} // namespace

std::string PropertyGrid::FormatNumber(double value) { return ShortestNumberText(value); }

PropertyGrid::~PropertyGrid()
{
    // The editors go with the window while the grid part still answers them.
    if (IsWindow())
        DestroyWindow();
}

bool PropertyGrid::Create(const Rect& rect, Window* parent, uint32_t id, uint32_t style)
{
    return Window::Create("PropertyGrid", "", style | WS_CHILD, rect, parent, id);
}

void PropertyGrid::SetCellCallbacks(SpinCallback spin, ButtonCallback button)
{
    m_spin = std::move(spin);
    m_button = std::move(button);
}

void PropertyGrid::SetRows(std::vector<GridRow> rows)
{
    // The open editor is dropped without storing its text, because its row and column refer to the
    // rows about to be replaced.
    CloseEditor();
    m_rows = std::move(rows);
    // Indices from the old rows would name unrelated cells, so the press and hover state is
    // forgotten. The focus row survives as a bare index as long as it is still in range.
    m_downRow = m_downColumn = m_hoverRow = m_hoverColumn = -1;
    if (m_focusRow >= GetRowCount())
        m_focusRow = -1;
    RefreshTree();
}

GridCell* PropertyGrid::Cell(int row, int column)
{
    // Null for an unknown row or column, which the callers use as their range check. The pointer
    // goes into m_rows, so it must not be kept across SetRows.
    GridRow* r = Row(row);
    return r && column >= 0 && column < kColumns ? &r->cells[column] : nullptr;
}

const GridCell* PropertyGrid::Cell(int row, int column) const
{
    const GridRow* r = Row(row);
    return r && column >= 0 && column < kColumns ? &r->cells[column] : nullptr;
}

void PropertyGrid::SetCellListener(int row, int column, IGridCellListener* listener)
{
    if (GridCell* c = Cell(row, column))
        c->listener = listener;
}

int PropertyGrid::VisibleRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const GridRow& r) { return !r.hidden; }));
}

int PropertyGrid::VisibleRowsAbove(int row) const
{
    // Hidden rows take no space, so this count, not the row index, gives a row's vertical
    // position. A row past the end counts the visible rows of the whole grid.
    int n = 0;
    for (int i = 0; i < row && i < GetRowCount(); ++i)
        n += m_rows[size_t(i)].hidden ? 0 : 1;
    return n;
}

bool PropertyGrid::HasChildren(int row) const
{
    // The tree is stored only as levels in row order: a row has children when the next row is
    // deeper. The last row has no next row and so no children.
    const GridRow* r = Row(row);
    const GridRow* next = Row(row + 1);
    return r && next && next->level > r->level;
}

void PropertyGrid::SetCollapsed(int row, bool collapsed)
{
    if (GridRow* r = Row(row)) {
        r->collapsed = collapsed;
        RefreshTree();
    }
}

void PropertyGrid::ExpandAll()
{
    for (GridRow& r : m_rows)
        r.collapsed = false;
    RefreshTree();
}

void PropertyGrid::RefreshTree()
{
    // A row is hidden while any row above it at a lower level, with no row in between at that level
    // or lower, is collapsed or hidden.
    int hideBelow = 1 << 30;   // rows deeper than this level are hidden
    // One pass is enough because parents come before their children. With levels 1 (collapsed), 2,
    // 3, 1 the first row sets hideBelow to 1, the next two are deeper and hidden, and the last
    // resets it and shows. A hidden row does not change hideBelow, so its own collapsed flag takes
    // effect only once it is visible again.
    for (GridRow& r : m_rows) {
        if (r.level <= hideBelow)
            hideBelow = 1 << 30;
        r.hidden = r.level > hideBelow;
        if (!r.hidden && r.collapsed)
            hideBelow = r.level;
    }
    // An editor must not stay open over a row that has just disappeared; EndEdit gives its text a
    // chance to be stored.
    if (const GridRow* edited = Row(m_editRow); GetEditor() && edited && edited->hidden)
        EndEdit();
    // Folding rows shortens the content, so the old offset may now lie past the end and is clamped
    // again.
    SetScrollOffset(m_scroll);
    Invalidate(false);
}

// ---- layout ----

void PropertyGrid::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < kColumns && width > 0)
        m_widths[column] = width;
}

int PropertyGrid::GetColumnLeft(int column) const
{
    int x = 0;
    for (int c = 0; c < column && c < kColumns; ++c)
        x += m_widths[c];
    return x;
}

int PropertyGrid::GetColumnWidth(int column) const
{
    if (column < 0 || column >= kColumns)
        return 0;
    // The last column stretches to the right edge of the client area but never gets narrower than
    // its set width.
    if (column == kColumns - 1)
        return std::max(m_widths[column], GetClientRect().Width() - GetColumnLeft(column));
    return m_widths[column];
}

Rect PropertyGrid::GetCellRect(int row, int column) const
{
    const GridRow* r = Row(row);
    if (!r || r->hidden || column < 0 || column >= kColumns)
        return {};
    // Client coordinates: the top is negative for a row scrolled partly or wholly above the
    // window.
    const int top = VisibleRowsAbove(row) * kDefaultRowHeight - m_scroll;
    return Rect::FromSize(GetColumnLeft(column), top, GetColumnWidth(column), kDefaultRowHeight);
}

Rect PropertyGrid::GetCellButtonRect(int row) const
{
    // The part of the value cell that acts as a button: the check box, the colour swatch or the
    // caption button at the right edge. For other kinds the rectangle is empty, so OnLButtonUp
    // treats a click there as one on the cell.
    const GridCell* c = Cell(row, 2);
    const Rect r = GetCellRect(row, 2);
    if (!c || r.IsEmpty())
        return {};
    switch (c->kind) {
    case CellKind::Check:
        return Rect::FromSize(r.left + 2, r.top + (r.Height() - kCheckSize) / 2, kCheckSize, kCheckSize);
    case CellKind::Color:
        return Rect{r.left + 2, r.top + 2, std::min(r.right, r.left + 2 + kSwatchWidth), r.bottom - 2};
    case CellKind::Button: {
        const int w = std::min(r.Width(), DialogFontTextWidth(c->caption.empty() ? "..." : c->caption) + 8);
        return Rect{r.right - w, r.top, r.right, r.bottom};
    }
    default:
        return {};
    }
}

bool PropertyGrid::HitTest(Point p, int& row, int& column) const
{
    // Both outputs start at -1, but row can be set while the result is false, when the point lies
    // right of the last column. Cell still gives null for that pair, which OnMouseMove relies on.
    row = column = -1;
    if (p.x < 0 || p.y < 0)
        return false;
    // From here y counts in content pixels, so it can be compared with multiples of the row height
    // over the visible rows.
    const int y = p.y + m_scroll;
    int shown = 0;
    for (int i = 0; i < GetRowCount(); ++i) {
        if (m_rows[size_t(i)].hidden)
            continue;
        if (y >= shown * kDefaultRowHeight && y < (shown + 1) * kDefaultRowHeight) {
            row = i;
            break;
        }
        ++shown;
    }
    if (row < 0)
        return false;
    for (int c = 0; c < kColumns; ++c)
        if (p.x >= GetColumnLeft(c) && p.x < GetColumnLeft(c) + GetColumnWidth(c))
            column = c;
    return column >= 0;
}

void PropertyGrid::SetScrollOffset(int pixels)
{
    // Without a window there is no room to subtract, so the limit is the full content height.
    const int room = IsWindow() ? GetClientRect().Height() : 0;
    const int most = std::max(0, GetContentHeight() - room);
    const int next = std::clamp(pixels, 0, most);
    // The scroll bar is updated even when the offset stays the same, since the range may have
    // changed with the rows or the window size.
    if (IsWindow()) {
        SetScrollRange(SB_VERT, 0, most);
        SetScrollPos(SB_VERT, next);
    }
    if (next == m_scroll)
        return;
    // The editor was placed with the old offset and would float over the wrong row, so the edit
    // ends before the rows move.
    EndEdit();
    m_scroll = next;
    Invalidate(false);
}

void PropertyGrid::OnSize(uint32_t, int, int) { SetScrollOffset(m_scroll); }

// ---- clicks ----

void PropertyGrid::ClickCell(int row, int column, const Point* cellPoint)
{
    // Order of a click: the tree box folds or unfolds, then the cell's own listener hears it, then
    // the grid's listener. The cell pointer is not used after the toggle, because folding can end
    // an edit and so run listener code.
    GridCell* c = Cell(row, column);
    if (!c)
        return;
    m_focusRow = row;
    IGridCellListener* cellListener = c->listener;
    if (column == 1 && HasChildren(row)) {
        // The tree box sits before the name, one box further in at each level.
        const int box = (Row(row)->level - 1) * kTreeBoxWidth + kTreeBoxWidth;
        // The box ends at level times kTreeBoxWidth: one box width in at level 1, two at level 2.
        // A click without a point, made by code, counts as one on the box.
        if (!cellPoint || cellPoint->x < box)
            ToggleRow(row);
    }
    if (cellListener) {
        Point p = cellPoint ? *cellPoint : Point{};
        cellListener->OnClick({this, row, column}, &p);
    }
    if (m_listener)
        m_listener->OnCellClick(row, column, *this);
}

void PropertyGrid::ClickCellButton(int row)
{
    // A colour opens the chooser and a button runs its callback, both without the usual click
    // notifications. A check box goes on to ClickCell, whose listener flips the value. Read-only
    // cells ignore the press.
    const GridCell* c = Cell(row, 2);
    if (!c || (c->state & GVIS_READONLY))
        return;
    switch (c->kind) {
    case CellKind::Color: ChooseCellColor(row); return;
    case CellKind::Button: PressCellButton(row); return;
    default: ClickCell(row, 2); return;
    }
}

void PropertyGrid::CellDblClick(int row, int column, Point* cellPoint)
{
    // Toggles the row and tells the cell's listener, but not the grid's; DblClickCell adds that.
    // The header listeners of CPropertyCtrl call this directly to pass a double click on to the
    // name cell.
    GridCell* c = Cell(row, column);
    if (!c)
        return;
    IGridCellListener* cellListener = c->listener;
    if (column == 1 && HasChildren(row))
        ToggleRow(row);
    if (cellListener) {
        Point p = cellPoint ? *cellPoint : Point{};
        cellListener->OnDblClick({this, row, column}, &p);
    }
}

void PropertyGrid::DblClickCell(int row, int column)
{
    if (!Cell(row, column))
        return;
    CellDblClick(row, column);
    if (m_listener)
        m_listener->OnCellDblClick(row, column, *this);
}

bool PropertyGrid::ChooseCellColor(int row)
{
    GridCell* c = Cell(row, 2);
    if (!c || c->kind != CellKind::Color || (c->state & GVIS_READONLY))
        return false;
    uint32_t color = c->color;
    if (!ChooseColor(color, this))
        return false;
    // The cell is looked up again because the rows could have been replaced while the chooser was
    // open. Choosing the colour already shown counts as no change.
    c = Cell(row, 2);
    if (!c || color == c->color)
        return false;
    c->color = color;
    Invalidate(false);
    // A colour travels through the spin callback as a step. The 0.0 is only a filler:
    // OnSpinChanged reads the colour from the cell, so the cell has to be written first.
    if (m_spin)
        m_spin(row, 0.0, -1);
    return true;
}

// ---- editing ----

Window* PropertyGrid::GetEditor() const { return m_editor ? Window::FromId(m_editor) : nullptr; }

void PropertyGrid::BeginEdit(int row, int column, uint32_t firstChar)
{
    // Any open edit ends first, before the cell is read, because its end runs listeners that can
    // change cells.
    EndEdit();
    const GridCell* c = Cell(row, column);
    // Check and colour cells are changed by clicks and the chooser, not by an editor, so this does
    // nothing for them. Callers that need an editor have to test for one afterwards.
    if (!c || (c->state & GVIS_READONLY) || c->kind == CellKind::Check || c->kind == CellKind::Color ||
        c->kind == CellKind::Empty)
        return;
    Rect r = GetCellRect(row, column);
    if (r.IsEmpty())
        return;
    m_focusRow = row;
    InPlaceArgs args;
    args.parent = this;
    args.rect = r;
    // Right alignment wins when both format bits are set.
    args.style = (c->format & DT_RIGHT) ? ES_RIGHT : (c->format & DT_CENTER) ? ES_CENTER : 0;
    args.id = kEditorId;
    args.row = row;
    args.column = column;
    args.text = c->text;
    args.firstChar = firstChar;
    Window* editor = nullptr;
    switch (c->kind) {
    case CellKind::Spin: {
        // A wide cell gets an editor of kSpinEditorWidth; a narrower one gives up 20 pixels of its
        // own width. A cell narrower than 20 pixels would come out negative, so the width stops at
        // 0.
        const int width = r.Width() < kSpinEditorWidth ? r.Width() - 20 : kSpinEditorWidth;
        args.rect.right = args.rect.left + std::max(0, width);
        InPlaceSpinParams params;
        params.minimum = c->minimum;
        params.maximum = c->maximum;
        params.step = c->step;
        params.integers = c->integers;
        params.reportPressRelease = c->reportPressRelease;
        // The row number serves as the callback id, which is how the shared spin callback learns
        // the row.
        params.id = uint32_t(row);
        // Without reportChanges the spin steps silently and the value arrives only when the edit
        // ends.
        if (c->reportChanges)
            params.callback = [this](uint32_t spinRow, double value, int phase) {
                if (m_spin)
                    m_spin(int(spinRow), value, phase);
            };
        editor = CInPlaceSpin::Open(args, c->background, kSpinWidth, &params);
        break;
    }
    case CellKind::Button:
        // The row is captured by value, as the editor outlives this call. An empty result tells
        // the editor there is no new text.
        editor = CInPlaceButton::Open(args, c->background, c->caption, [this, row]() -> std::optional<std::string> {
            return m_button ? m_button(row) : std::nullopt;
        });
        break;
    case CellKind::Combo:
        args.style |= CBS_DROPDOWNLIST;
        editor = CInPlaceList::Open(args, c->choices, m_background, kListBackground);
        break;
    default:
        editor = CInPlaceEdit::Open(args, true);
        break;
    }
    if (!editor)
        return;
    // The editor is remembered by its window id, and GetEditor looks it up each time; 0 means none
    // is open. Row, column and the cell's editing flag go with the id and are reset together with
    // it in CloseEditor and OnNotify.
    m_editor = editor->GetId();
    m_editRow = row;
    m_editColumn = column;
    if (GridCell* edited = Cell(row, column))
        edited->editing = true;
}

void PropertyGrid::EndEdit()
{
    // Asks the editor to end itself, after which its text comes back through OnNotify. CloseEditor
    // is the way to drop the text instead. With no editor open both casts give null and nothing
    // happens.
    Window* editor = GetEditor();
    if (auto* edit = dynamic_cast<CInPlaceEdit*>(editor))
        edit->EndEdit(0);
    else if (auto* list = dynamic_cast<CInPlaceList*>(editor))
        list->EndEdit(0);
}

void PropertyGrid::CloseEditor()
{
    Window* editor = GetEditor();
    if (GridCell* c = Cell(m_editRow, m_editColumn))
        c->editing = false;
    // The id is cleared before the window is destroyed, so OnNotify no longer takes a late end
    // from this editor as the current one's.
    m_editor = 0;
    m_editRow = m_editColumn = -1;
    if (editor && !editor->IsDestroying())
        editor->DestroyWindow();   // an editor being destroyed sends no end
}

bool PropertyGrid::OnNotify(uint64_t wParam, NotifyHeader& header, int64_t& result)
{
    // Only the end sent by the current editor is handled here; anything else goes to the base
    // class. The test for 0 keeps a sender with id 0 from matching when no editor is open.
    if (header.code != GVN_ENDLABELEDIT || header.from != m_editor || m_editor == 0)
        return Window::OnNotify(wParam, header, result);
    const auto& info = static_cast<const GridDispInfo&>(header);
    if (GridCell* c = Cell(info.row, info.column))
        c->editing = false;
    // The edit state is cleared before the text is stored, so a listener called below can begin
    // another edit without it being wiped afterwards.
    m_editor = 0;
    m_editRow = m_editColumn = -1;
    result = 0;
    // While the grid is going away the notification is consumed but the text is dropped, so no
    // listener runs.
    if (IsDestroying())
        return true;
    const GridCell* c = Cell(info.row, info.column);
    IGridCellListener* cellListener = c ? c->listener : nullptr;
    const bool forwards = c && c->kind != CellKind::Text;   // plain text cells keep their end to themselves
    EditCell(info.row, info.column, info.text);
    if (cellListener && forwards)
        cellListener->OnEndEdit({this, info.row, info.column});
    return true;
}

bool PropertyGrid::EditCell(int row, int column, std::string_view text)
{
    GridCell* c = Cell(row, column);
    if (!c || (c->state & GVIS_READONLY) || c->kind == CellKind::Empty || c->kind == CellKind::Check)
        return false;
    // Unchanged text is no edit: the listener is not told, and leaving an editor untouched
    // triggers nothing.
    if (c->text == text)
        return false;
    // The text is stored before the listener is called, because the listener reads it from the
    // cell and may replace it with a clamped or reformatted one.
    c->text = text;
    if (m_listener)
        m_listener->OnCellEndEdit(row, column, *this);
    Invalidate(false);
    return true;
}

CInPlaceSpin* PropertyGrid::SpinEditor(int row)
{
    // Returns the spin editor of the row, opening it when another cell or none is being edited.
    // The checks are repeated after BeginEdit, since it gives no result and can leave without an
    // editor, for example on a read-only cell.
    auto* spin = dynamic_cast<CInPlaceSpin*>(GetEditor());
    if (spin && m_editRow == row)
        return spin;
    const GridCell* c = Cell(row, 2);
    if (!c || c->kind != CellKind::Spin)
        return nullptr;
    BeginEdit(row, 2);
    spin = dynamic_cast<CInPlaceSpin*>(GetEditor());
    return spin && m_editRow == row ? spin : nullptr;
}

void PropertyGrid::SpinCell(int row, int delta)
{
    if (CInPlaceSpin* editor = SpinEditor(row))
        editor->GetSpin().Spin(delta);
}

void PropertyGrid::BeginSpinDrag(int row)
{
    CInPlaceSpin* editor = SpinEditor(row);
    if (!editor)
        return;
    CNumSpinCtrl& spin = editor->GetSpin();
    const Point p{1, 1};   // on the upper arrow
    // The cursor is placed on the arrow before the press, so that the later moves in DragSpin
    // start from the same screen point as the drag.
    SetCursorPos(spin.ClientToScreen(p));
    spin.OnLButtonDown(MK_LBUTTON, p);
}

void PropertyGrid::DragSpin(int row, int pixels)
{
    auto* editor = dynamic_cast<CInPlaceSpin*>(GetEditor());
    if (!editor || m_editRow != row || !editor->GetSpin().IsPressed())
        return;
    CNumSpinCtrl& spin = editor->GetSpin();
    Point screen = GetCursorPos();
    // Screen y grows downwards, so positive pixels move the cursor up, which raises the value: 10
    // takes y from 300 to 290.
    screen.y -= pixels;
    SetCursorPos(screen);
    spin.OnMouseMove(MK_LBUTTON, spin.ScreenToClient(screen));
}

void PropertyGrid::EndSpinDrag(int row)
{
    auto* editor = dynamic_cast<CInPlaceSpin*>(GetEditor());
    if (!editor || m_editRow != row || !editor->GetSpin().IsPressed())
        return;
    CNumSpinCtrl& spin = editor->GetSpin();
    spin.OnLButtonUp(0, spin.ScreenToClient(GetCursorPos()));
}

bool PropertyGrid::IsReportedDrag() const
{
    // True during a drag whose press and release are reported. OnSpinChanged uses it to tell the
    // moves of such a drag from single steps.
    auto* editor = dynamic_cast<CInPlaceSpin*>(GetEditor());
    return editor && editor->GetSpin().IsPressed() && editor->GetSpin().ReportsPressRelease();
}

std::optional<std::string> PropertyGrid::PressCellButton(int row)
{
    GridCell* c = Cell(row, 2);
    if (!c || c->kind != CellKind::Button || !m_button)
        return std::nullopt;
    // The editor is closed without storing its text; ending it normally would first write the old
    // text and notify for it.
    if (m_editRow == row)
        CloseEditor();   // the button's text replaces what the editor held
    std::optional<std::string> text = m_button(row);
    if (text)
        EditCell(row, 2, *text);
    return text;
}

// ---- the console form ----

int PropertyGrid::FindRow(std::string_view path) const
{
    // Without a header part, the records shown without a header (level 1).
    const size_t slash = path.find('/');
    // Only the first slash splits, so "Size/A/B" looks for "A/B" under the header "Size". Both
    // parts are compared without regard to case.
    const std::string_view header = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    bool under = false;
    for (int i = 0; i < GetRowCount(); ++i) {
        const GridRow& r = m_rows[size_t(i)];
        // A name cell with data -1 marks a header row. It switches the search on or off for the
        // rows up to the next header, and is never a result itself.
        if (r.cells[1].data == -1) {
            under = slash != std::string_view::npos && SameNoCase(r.cells[1].text, header);
            continue;
        }
        // Under a header the component rows of a vector are candidates too, and the first match in
        // row order wins. Without a header part they are left out, being deeper than level 1.
        const bool candidate = slash == std::string_view::npos ? r.level == 1 : under;
        if (candidate && SameNoCase(r.cells[1].text, name))
            return i;
    }
    return -1;
}

void PropertyGrid::SetWindowText(std::string_view text)
{
    // Takes "path=value" to set a cell and "path..." to press its button. An open edit ends first,
    // so that its text cannot later overwrite the value set here.
    EndEdit();
    // The split is at the first equals sign, so the value may contain more of them but the path
    // may not.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        if (text.size() > 3 && text.substr(text.size() - 3) == "...")
            PressCellButton(FindRow(text.substr(0, text.size() - 3)));
        return;
    }
    const int row = FindRow(text.substr(0, eq));
    const std::string_view value = text.substr(eq + 1);
    GridCell* c = Cell(row, 2);
    if (!c)
        return;
    if (c->kind == CellKind::Check) {
        // Any text other than "1" or "true" means off. A click only flips the box, so it is sent
        // just when the state differs; setting "1" on a checked box does nothing.
        const bool on = value == "1" || SameNoCase(value, "true");
        if (on != c->checked)
            ClickCell(row, 2);
        return;
    }
    EditCell(row, 2, value);
}

// ---- mouse and keys ----

Point PropertyGrid::CellPoint(int row, int column, Point p) const
{
    const Rect r = GetCellRect(row, column);
    return {p.x - r.left, p.y - r.top};
}

void PropertyGrid::OnLButtonDown(uint32_t, Point p)
{
    SetFocus();
    int row = -1, column = -1;
    if (!HitTest(p, row, column)) {
        m_downRow = m_downColumn = -1;
        return;
    }
    // The pressed cell is remembered, because a click counts only if the button is released over
    // the same cell.
    m_downRow = row;
    m_downColumn = column;
    if (IGridCellListener* l = Cell(row, column)->listener) {
        Point local = CellPoint(row, column, p);
        l->OnClickDown({this, row, column}, &local);
    }
}

void PropertyGrid::OnLButtonUp(uint32_t, Point p)
{
    int row = -1, column = -1;
    const bool hit = HitTest(p, row, column);
    const bool same = hit && row == m_downRow && column == m_downColumn;
    // Cleared before the click is handled, as handling it can refill the grid or open a modal
    // dialog.
    m_downRow = m_downColumn = -1;
    if (!same)
        return;
    // A release on the button part goes to ClickCellButton and not also to ClickCell, so a press
    // on a swatch or caption button does not open the text editor.
    if (column == 2 && GetCellButtonRect(row).Contains(p)) {
        ClickCellButton(row);
        return;
    }
    const Point local = CellPoint(row, column, p);
    ClickCell(row, column, &local);
}

void PropertyGrid::OnLButtonDblClk(uint32_t, Point p)
{
    int row = -1, column = -1;
    if (HitTest(p, row, column))
        DblClickCell(row, column);
}

void PropertyGrid::OnRButtonUp(uint32_t, Point p)
{
    int row = -1, column = -1;
    if (!HitTest(p, row, column))
        return;
    if (IGridCellListener* l = Cell(row, column)->listener) {
        Point local = CellPoint(row, column, p);
        l->OnRClick({this, row, column}, &local);
    }
}

void PropertyGrid::OnMouseMove(uint32_t, Point p)
{
    int row = -1, column = -1;
    HitTest(p, row, column);
    // On a change of cell the old one hears the leave before the new one hears the enter;
    // OnMouseOver follows only on further moves within the cell. Outside the cells the lookup
    // gives null, so just the leave is sent.
    if (row != m_hoverRow || column != m_hoverColumn) {
        if (const GridCell* old = Cell(m_hoverRow, m_hoverColumn); old && old->listener)
            old->listener->OnMouseLeave({this, m_hoverRow, m_hoverColumn});
        m_hoverRow = row;
        m_hoverColumn = column;
        if (const GridCell* now = Cell(row, column); now && now->listener)
            now->listener->OnMouseEnter({this, row, column});
        return;
    }
    if (const GridCell* c = Cell(row, column); c && c->listener)
        c->listener->OnMouseOver({this, row, column});
}

bool PropertyGrid::OnMouseWheel(uint32_t, int16_t delta, Point)
{
    // A grid that shows all its rows, or is at its end in the wheel's direction, leaves the wheel to
    // what it lies in (the panel's pages).
    const int before = m_scroll;
    // One notch of 120 scrolls three rows, and a positive delta goes up: -240 moves six rows down.
    // The division drops the remainder, so a delta below 120 moves nothing and leaves the wheel to
    // the parent.
    SetScrollOffset(m_scroll - delta / 120 * 3 * kDefaultRowHeight);
    return m_scroll != before;
}

void PropertyGrid::OnKeyDown(uint32_t vk, uint32_t, uint32_t)
{
    auto move = [&](int step) {
        // Steps over hidden rows and stops at either end without wrapping, leaving the focus where
        // it was. With no focus row (-1) the down key starts at row 0 and the up key finds
        // nothing.
        for (int r = m_focusRow + step; r >= 0 && r < GetRowCount(); r += step)
            if (!m_rows[size_t(r)].hidden) {
                m_focusRow = r;
                Invalidate(false);
                return;
            }
    };
    switch (vk) {
    case VK_UP: move(-1); break;
    case VK_DOWN: move(1); break;
    case VK_RETURN: BeginEdit(m_focusRow, 2, VK_RETURN); break;
    case VK_F1 + 1: BeginEdit(m_focusRow, 2, kFirstCharMouseClick); break;   // F2
    default: break;
    }
}

void PropertyGrid::OnChar(uint32_t ch, uint32_t repeat, uint32_t flags)
{
    // Control characters do not start an edit, with backspace as the exception. Enter is handled
    // in OnKeyDown.
    if (ch < 0x20 && ch != VK_BACK)
        return;
    const GridCell* c = Cell(m_focusRow, 2);
    if (!c)
        return;
    if (c->kind == CellKind::Check) {
        if (ch == ' ')
            ClickCell(m_focusRow, 2);
        return;
    }
    if (Window* editor = GetEditor()) {
        // A further key that starts an edit goes to the open editor as a character.
        editor->SendMessage(WM_CHAR, ch, int64_t(repeat) | (int64_t(flags) << 16));
        return;
    }
    // The typed character goes along as firstChar, so that the editor learns which key opened it.
    BeginEdit(m_focusRow, 2, ch);
}

} // namespace gui

// ---- CPropertyCtrl ----

namespace {

// Packs the category into the low 16 bits and the record index into the high 16: category 2,
// record 3 gives 0x00030002. An index below 0x8000 keeps the word non-negative, which RecordOfData
// needs, as negative words mark cells without a record.
int32_t DataWord(int category, int index) { return int32_t(uint32_t(category & 0xFFFF) | (uint32_t(index) << 16)); }

int DefaultImage(uint16_t type)
{
    switch (type) {
    case PROP_BOOL: return 2;
    case PROP_STRING: return 3;
    case PROP_INT: case PROP_FLOAT: case PROP_VECTOR3: case PROP_VECTOR4: return 4;
    case PROP_COLOR: return 5;
    case PROP_LIST: return 6;
    case PROP_BUTTON: return 7;
    default: return -1;
    }
}

int32_t NameData(const DeclProperty& r, int32_t valueData)
{
    switch (r.type) {
    // The name of a bool carries the record's own data word, so a click on the name flips the
    // value like one on the check box. The other names get a marker that OnCellClick and
    // OnCellDblClick switch on.
    case PROP_BOOL: return valueData;
    case PROP_STRING: case PROP_LIST: return kCellTextName;
    case PROP_COLOR: return kCellColorName;
    case PROP_INT: case PROP_FLOAT: return kCellNumberName;
    case PROP_BUTTON: return kCellButtonName;
    default: return kCellNumberName;
    }
}

uint32_t ClampByte(long v) { return uint32_t(std::clamp(v, 0L, 255L)); }

} // namespace

bool CDeclPropertyList::HeaderListener::OnDblClick(const gui::GridCellRef&, gui::Point* point)
{
    // The stored cell is the name cell of the header row, so a double click in column 0 or 2 folds
    // or unfolds the category as one on the name does.
    if (m_Owner.grid)
        m_Owner.grid->CellDblClick(m_Owner.row, m_Owner.column, point);
    return true;
}

CPropertyCtrl::CPropertyCtrl() = default;

CPropertyCtrl::~CPropertyCtrl()
{
    // The grid is cut loose before its window goes, so that closing an open editor cannot call
    // back into this half-destroyed object.
    m_Grid.SetListener(nullptr);
    m_Grid.SetCellCallbacks({}, {});
    if (m_Grid.IsWindow())
        m_Grid.DestroyWindow();
}

bool CPropertyCtrl::Create(const gui::Rect& rect, gui::Window* parent, uint32_t id, uint32_t style)
{
    return m_Grid.Create(rect, parent, id, style);
}

void CPropertyCtrl::SetColumnWidth(int column, int width)
{
    // Only remembered here; the grid gets the width at the next Populate.
    if (column >= 0 && column < 3)
        m_ColumnWidth[column] = width;
}

std::string CPropertyCtrl::VectorText(const DeclProperty& r)
{
    std::string s;
    for (int i = 0; i < r.ComponentCount(); ++i) {
        char buf[64];
        // "%g" gives six significant digits, so 1.5, 2 and 0.25 become "1.5,2,0.25" and 0.1234567
        // becomes 0.123457. The text is for display, while the record keeps the full float.
        std::snprintf(buf, sizeof buf, "%g", double(r.floatValue[i]));
        std::string part = buf;
        // Text with an exponent is left alone, because cutting zeros from 1.5e+10 would change the
        // number.
        if (part.find('.') != std::string::npos && part.find('e') == std::string::npos) {
            while (part.back() == '0')
                part.pop_back();
            if (part.back() == '.')
                part.pop_back();
        }
        if (i)
            s += ',';
        s += part;
    }
    return s;
}

std::string CPropertyCtrl::ColorText(uint32_t color)
{
    char buf[48];
    // Red is the low byte: 0x4080FF gives "255,128,64". OnCellEndEdit reads the same form back.
    std::snprintf(buf, sizeof buf, "%u,%u,%u", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return buf;
}

DeclProperty* CPropertyCtrl::RecordOfData(int32_t data)
{
    if (data < 0)
        return nullptr;
    // Undoes DataWord. The unsigned casts keep the shift from spreading a sign bit.
    return Record(int(uint32_t(data) & 0xFFFF), int(uint32_t(data) >> 16));
}

bool CPropertyCtrl::Populate()
{
    m_Grid.SetListener(this);
    m_Grid.SetBackgroundColor(m_BackColor);
    for (int c = 0; c < 3; ++c)
        if (m_ColumnWidth[c] > 0)
            m_Grid.SetColumnWidth(c, m_ColumnWidth[c]);
    // Set before the rows are filled, so that the editors of the new rows find their callbacks.
    // Both capture this, which is why the destructor clears them.
    m_Grid.SetCellCallbacks([this](int row, double value, int phase) { OnSpinChanged(row, value, phase); },
                            [this](int row) { return OnButtonPressed(row); });
    m_LastNameClickRow = -1;
    m_Populated = true;
    FillGrid();
    return true;
}

void CPropertyCtrl::SyncRows()
{
    // Before the first Populate there is nothing to keep in step, and changes to the records
    // simply wait for it.
    if (m_Populated)
        FillGrid();
}

void CPropertyCtrl::WriteValue(DeclProperty& r, gui::GridCell& cell)
{
    switch (r.type) {
    case PROP_BOOL:
        // Only the value 1 shows as true, the same test that the click uses when it flips the
        // value.
        cell.text = r.intValue == 1 ? "True" : "False";
        cell.checked = r.intValue == 1;
        break;
    case PROP_STRING:
    case PROP_BUTTON:
        cell.text = r.text;
        break;
    case PROP_INT:
        cell.text = std::to_string(r.intValue);
        break;
    case PROP_FLOAT:
        cell.text = gui::PropertyGrid::FormatNumber(r.floatValue[0]);
        break;
    case PROP_COLOR:
        cell.text = ColorText(r.Color());
        cell.color = r.Color();
        break;
    case PROP_LIST: {
        const std::vector<std::string> choices = r.Choices();
        // An index outside the choices, such as -1 or 3 with three choices, shows as empty text.
        cell.text = r.intValue >= 0 && r.intValue < int(choices.size()) ? choices[size_t(r.intValue)] : "";
        break;
    }
    case PROP_VECTOR3:
    case PROP_VECTOR4:
        cell.text = VectorText(r);
        break;
    default:
        break;
    }
}

void CPropertyCtrl::FillGrid()
{
    // Rows are laid out as an optional header per category, then each record followed directly by
    // its components. ValueCell, OnCellEndEdit, OnSpinChanged and the listener pass below compute
    // row numbers from this order, so a change here has to be made there too.
    std::vector<gui::GridRow> rows;
    std::vector<int> collapsedHeaders, vectorRows;
    const int categories = GetCategoryCount();
    for (int ci = 0; ci < categories; ++ci) {
        DeclCategory& cat = *GetCategory(ci);
        const bool named = !cat.name.empty();
        if (named) {
            gui::GridRow h;
            h.level = 1;
            for (gui::GridCell& c : h.cells) {
                c.data = kCellHeader;
                c.state = gui::GVIS_READONLY;
                c.background = m_BackColor;
            }
            h.cells[1].text = cat.name;
            h.cells[1].image = cat.expanded ? 0 : 1;
            h.collapsed = !cat.expanded;
            rows.push_back(std::move(h));
        }
        for (int ri = 0; ri < int(cat.records.size()); ++ri) {
            DeclProperty& r = cat.records[size_t(ri)];
            // The index the record's row is about to get. It holds until the next fill, and hidden
            // rows count as well.
            r.row = int(rows.size());
            const int32_t data = DataWord(ci, ri);
            gui::GridRow row;
            row.level = named ? 2 : 1;
            gui::GridCell& icon = row.cells[0];
            gui::GridCell& name = row.cells[1];
            gui::GridCell& value = row.cells[2];
            icon.state = gui::GVIS_READONLY;
            icon.image = r.image ? r.image : DefaultImage(r.type);
            name.text = r.name;
            name.state = gui::GVIS_READONLY;
            value.data = data;
            value.background = m_CellColor;
            icon.data = name.data = NameData(r, data);
            switch (r.type) {
            case PROP_BOOL:
                value.kind = gui::CellKind::Check;
                break;
            case PROP_INT:
                // The record itself is brought into its range, not just the shown text, and
                // onChange is not called for it.
                r.intValue = int(std::clamp(float(r.intValue), r.minimum, r.maximum));
                value.kind = gui::CellKind::Spin;
                value.integers = true;
                // Press and release are reported only to a live record with a handler; for others
                // there would be nobody to hear them.
                value.reportPressRelease = (r.flags & PROPF_SPIN_PRESS_RELEASE) != 0 && r.live && r.onChange;
                break;
            case PROP_FLOAT:
                r.floatValue[0] = std::clamp(r.floatValue[0], r.minimum, r.maximum);
                value.kind = gui::CellKind::Spin;
                value.reportPressRelease = (r.flags & PROPF_SPIN_PRESS_RELEASE) != 0 && r.live && r.onChange;
                break;
            case PROP_COLOR:
                value.kind = gui::CellKind::Color;
                break;
            case PROP_LIST:
                value.kind = gui::CellKind::Combo;
                value.choices = r.Choices();
                break;
            case PROP_BUTTON: {
                // The button's caption may follow the value after "#$": "a.txt#$Pick" shows
                // "a.txt" with a button "Pick", and the record keeps only "a.txt". Without the
                // mark the caption is "...".
                const size_t mark = r.text.find("#$");
                value.caption = mark == std::string::npos ? "..." : r.text.substr(mark + 2);
                if (mark != std::string::npos)
                    r.text.resize(mark);
                value.kind = gui::CellKind::Button;
                break;
            }
            case PROP_STRING:
            case PROP_VECTOR3:
            case PROP_VECTOR4:
                break;
            default:
                value.kind = gui::CellKind::Empty;
                value.state = gui::GVIS_READONLY;
                break;
            }
            if (value.kind == gui::CellKind::Spin) {
                value.minimum = r.minimum;
                value.maximum = r.maximum;
                value.step = r.step;
                // A record that is not live gets no callback for its steps; its value is taken
                // over in OnCellEndEdit when the edit ends.
                value.reportChanges = r.live && r.onChange;
            }
            const int n = r.ComponentCount();
            // Only vectors have components. Their icon and name markers replace those set above,
            // so that a click on the icon folds the row and one on the name does not open an
            // editor.
            if (n) {
                for (int k = 0; k < n; ++k)
                    r.floatValue[k] = std::clamp(r.floatValue[k], r.minimum, r.maximum);
                icon.image = 1;
                icon.data = kCellVectorIcon;
                name.data = kCellVectorName;
                vectorRows.push_back(r.row);
            }
            WriteValue(r, value);
            rows.push_back(std::move(row));
            static const char* const kLetters[] = {"X", "Y", "Z", "W"};
            for (int k = 0; k < n; ++k) {
                gui::GridRow comp;
                comp.level = (named ? 2 : 1) + 1;
                comp.cells[0].state = gui::GVIS_READONLY;
                comp.cells[0].data = kCellNumberName;
                comp.cells[1].text = kLetters[k];
                comp.cells[1].state = gui::GVIS_READONLY;
                comp.cells[1].data = kCellNumberName;
                comp.cells[1].image = r.image ? r.image : DefaultImage(r.type);
                gui::GridCell& v = comp.cells[2];
                // Components carry the data word of the whole record. Which component is meant
                // follows from the distance to the record's row.
                v.data = data;
                v.kind = gui::CellKind::Spin;
                v.minimum = r.minimum;
                v.maximum = r.maximum;
                v.step = r.step;
                // Components report their steps even when the record is not live, because the
                // combined text in the vector's row has to follow. OnSpinChanged tests live before
                // it calls the handler.
                v.reportChanges = true;
                v.background = m_CellColor;
                v.text = gui::PropertyGrid::FormatNumber(r.floatValue[k]);
                rows.push_back(std::move(comp));
            }
        }
    }
    // Vectors start folded after each fill, so a refill also folds those the user had opened.
    for (int vr : vectorRows)
        rows[size_t(vr)].collapsed = true;
    // The rows are replaced before the old header listeners are freed, because the old cells still
    // point to them. The new listeners can be set only afterwards, on the cells the grid now
    // holds.
    m_Grid.SetRows(std::move(rows));
    // A double click anywhere on a header row counts as one on its name.
    m_HeaderListeners.clear();
    // Counts rows in the order used above. A named category with an int and a three-part vector
    // takes rows 0, 1, 2 and 3 to 5, so the next category starts at row 6.
    for (int ci = 0, row = 0; ci < categories; ++ci) {
        DeclCategory& cat = *GetCategory(ci);
        cat.headerListener = nullptr;
        if (!cat.name.empty()) {
            auto listener = std::make_unique<HeaderListener>(gui::GridCellRef{&m_Grid, row, 1});
            m_Grid.SetCellListener(row, 0, listener.get());
            m_Grid.SetCellListener(row, 2, listener.get());
            cat.headerListener = listener.get();
            m_HeaderListeners.push_back(std::move(listener));
            ++row;
        }
        for (const DeclProperty& r : cat.records)
            row += 1 + r.ComponentCount();
    }
}

gui::GridCell* CPropertyCtrl::ValueCell(const DeclProperty& r, int component)
{
    // Component k lies k + 1 rows below its record: for a record in row 4, component 2 is in row
    // 7. A negative component means the record's own row.
    return m_Grid.Cell(r.row + (component >= 0 ? component + 1 : 0), 2);
}

void CPropertyCtrl::RefreshProperty(DeclProperty& r)
{
    gui::GridCell* cell = ValueCell(r);
    // The stored row may be out of date, so the cell must still lead back to this very record
    // before it is written.
    if (!cell || cell->data < 0 || RecordOfData(cell->data) != &r)
        return;
    if (r.type == PROP_LIST || r.type == PROP_VECTOR4) {
        m_Grid.Invalidate(false);
        return;
    }
    WriteValue(r, *cell);
    if (r.type == PROP_VECTOR3) {
        for (int k = 0; k < 3; ++k)
            if (gui::GridCell* c = ValueCell(r, k))
                c->text = gui::PropertyGrid::FormatNumber(r.floatValue[k]);
        // Folding runs RefreshTree, which also ends an edit open in a component row.
        m_Grid.SetCollapsed(r.row, true);
    }
    m_Grid.Invalidate(false);
}

int CPropertyCtrl::GetContentHeight() const
{
    // Counts a header for each named category and the records of those that are open. Vector
    // components are not counted, even when unfolded. An open category of three records and a
    // closed one give five rows, plus 4 pixels.
    int rows = 0;
    for (const DeclCategory& c : Categories()) {
        const bool named = !c.name.empty();
        rows += named ? 1 : 0;
        if (!named || c.expanded)
            rows += int(c.records.size());
    }
    return 4 + m_Grid.DefaultRowHeight() * rows;
}

int CPropertyCtrl::GetFullContentHeight() const
{
    int rows = 0;
    for (const DeclCategory& c : Categories())
        rows += (c.name.empty() ? 0 : 1) + int(c.records.size());
    return 4 + m_Grid.DefaultRowHeight() * rows;
}

void CPropertyCtrl::Changed(DeclProperty& r)
{
    if (r.onChange)
        r.onChange(*this, r);
}

void CPropertyCtrl::OnCellClick(int row, int column, gui::PropertyGrid& grid)
{
    // Holds only for the very next click, so it is read and cleared at once, whatever cell is hit.
    const int lastNameClick = m_LastNameClickRow;
    m_LastNameClickRow = -1;
    gui::GridCell* cell = grid.Cell(row, column);
    if (!cell)
        return;
    // The data word decides: the markers for headers, names and icons are dealt with first, and
    // what remains is looked up as a record.
    switch (cell->data) {
    case kCellVectorName:
        m_LastNameClickRow = row;
        return;
    case kCellVectorIcon:
        grid.ToggleRow(row);
        return;
    case kCellHeader: case kCellTextName: case kCellColorName: case kCellButtonName:
        return;
    case kCellNumberName:
        grid.BeginEdit(row, 2);
        return;
    default:
        break;
    }
    DeclProperty* r = RecordOfData(cell->data);
    if (!r)
        return;
    if (r->type == PROP_BOOL) {
        r->intValue = r->intValue == 1 ? 0 : 1;
        // The cell is rewritten before Changed runs, so the handler finds grid and record in
        // agreement.
        if (gui::GridCell* v = ValueCell(*r))
            WriteValue(*r, *v);
        grid.Invalidate(false);
        m_SpinState = 0;
        Changed(*r);
        return;
    }
    // A click beside the swatch does nothing; the chooser opens from the swatch or from a double
    // click on the name.
    if (r->type == PROP_COLOR)
        return;
    if (r->ComponentCount() && row == r->row) {
        const gui::GridRow* gr = grid.Row(row);
        // Editing a vector as a whole also unfolds its components, unless the click just before
        // was on the name of the same row. The unfolding comes before BeginEdit because it
        // rebuilds the tree state and may scroll.
        if (gr && gr->collapsed && row != lastNameClick)
            grid.SetCollapsed(row, false);
        grid.BeginEdit(row, 2, VK_TAB);   // the whole text selected
        return;
    }
    grid.BeginEdit(row, 2);
}

void CPropertyCtrl::OnCellDblClick(int row, int column, gui::PropertyGrid& grid)
{
    gui::GridCell* cell = grid.Cell(row, column);
    if (!cell)
        return;
    switch (cell->data) {
    case kCellVectorName:
        m_LastNameClickRow = row;
        return;
    case kCellButtonName:
        // A double click on the name works like the button. The new text goes through
        // OnCellEndEdit as if typed, so the record and its handler are updated there; no text
        // leaves things as they are.
        if (const std::optional<std::string> text = OnButtonPressed(row)) {
            if (gui::GridCell* v = grid.Cell(row, 2)) {
                v->text = *text;
                OnCellEndEdit(row, 2, grid);
            }
        }
        return;
    case kCellTextName:
        grid.BeginEdit(row, 2);
        return;
    case kCellColorName:
        grid.ChooseCellColor(row);
        return;
    default:
        return;
    }
}

void CPropertyCtrl::OnCellEndEdit(int row, int column, gui::PropertyGrid& grid)
{
    gui::GridCell* cell = grid.Cell(row, column);
    DeclProperty* r = cell ? RecordOfData(cell->data) : nullptr;
    if (!r)
        return;
    // A copy, since the cell's text may be rewritten below while the typed text is still needed.
    const std::string text = cell->text;
    m_SpinState = 0;
    switch (r->type) {
    case PROP_STRING:
    case PROP_BUTTON:
        r->text = text;
        break;
    case PROP_INT: {
        const std::string t = text.substr(0, 511);
        char* end = nullptr;
        const int v = int(std::strtol(t.c_str(), &end, 10));
        const bool number = end != t.c_str();   // other text reads as 0 and shows the value
        // The same number is no change, so the handler is not called; text that is no number is
        // still replaced by the value.
        if (v == r->intValue) {
            if (!number)
                cell->text = std::to_string(v);
            return;
        }
        // With a maximum of 100, typing 150 stores 100 and the cell shows "100". A number within
        // the range keeps the text as typed.
        const int clamped = int(std::clamp(float(v), r->minimum, r->maximum));
        r->intValue = clamped;
        if (clamped != v || !number)
            cell->text = std::to_string(clamped);
        break;
    }
    case PROP_FLOAT: {
        const std::string t = text.substr(0, 511);
        char* end = nullptr;
        const float v = float(std::strtod(t.c_str(), &end));
        const bool number = end != t.c_str();
        if (v == r->floatValue[0]) {
            if (!number)
                cell->text = gui::PropertyGrid::FormatNumber(v);
            return;
        }
        const float clamped = std::clamp(v, r->minimum, r->maximum);
        r->floatValue[0] = clamped;
        if (clamped != v || !number)
            cell->text = gui::PropertyGrid::FormatNumber(clamped);
        break;
    }
    case PROP_COLOR: {
        const std::string t = text.substr(0, 255);
        const size_t c1 = t.find(','), c2 = c1 == std::string::npos ? c1 : t.find(',', c1 + 1);
        uint32_t color = 0;
        // Fewer than two commas give colour 0, which is black. Each part is clamped to a byte, so
        // "300,128,-5" becomes 255,128,0, and the cell's text is rewritten to match.
        if (c2 != std::string::npos) {
            const uint32_t red = ClampByte(std::strtol(t.c_str(), nullptr, 10));
            const uint32_t green = ClampByte(std::strtol(t.c_str() + c1 + 1, nullptr, 10));
            const uint32_t blue = ClampByte(std::strtol(t.c_str() + c2 + 1, nullptr, 10));
            color = red | (green << 8) | (blue << 16);
        }
        r->intValue = int32_t(color);
        cell->color = color;
        cell->text = ColorText(color);
        break;
    }
    case PROP_LIST: {
        const std::vector<std::string> choices = r->Choices();
        const auto it = std::find(choices.begin(), choices.end(), text);
        // Text that is not among the choices gives -1, which WriteValue shows as empty.
        r->intValue = it == choices.end() ? -1 : int(it - choices.begin());
        break;
    }
    case PROP_VECTOR3:
    case PROP_VECTOR4: {
        const int n = r->ComponentCount();
        // The record's own row holds the components as one comma-separated text; the rows below
        // hold one each. Whichever is edited, the other has to be rewritten so that both show the
        // same values.
        if (row == r->row) {
            const std::string t = text.substr(0, 511);
            size_t start = 0;
            for (int k = 0; k < n && start <= t.size(); ++k) {
                const size_t comma = t.find(',', start);
                const std::string part = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                char* end = nullptr;
                const float v = std::strtof(part.c_str(), &end);
                // A part without a number leaves its component unchanged: "1,,3" sets X and Z and
                // keeps Y, and "1,2" keeps Z. Parts beyond the last component are ignored.
                if (end != part.c_str())
                    r->floatValue[k] = std::clamp(v, r->minimum, r->maximum);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            cell->text = VectorText(*r);
            for (int k = 0; k < n; ++k)
                if (gui::GridCell* c = ValueCell(*r, k))
                    c->text = gui::PropertyGrid::FormatNumber(r->floatValue[k]);
        } else {
            const int k = row - r->row - 1;
            if (k < 0 || k >= n)
                return;
            const float v = float(std::strtod(text.substr(0, 511).c_str(), nullptr));
            const float clamped = std::clamp(v, r->minimum, r->maximum);
            r->floatValue[k] = clamped;
            if (clamped != v)
                cell->text = gui::PropertyGrid::FormatNumber(clamped);
            if (gui::GridCell* own = ValueCell(*r))
                own->text = VectorText(*r);
        }
        break;
    }
    default:
        return;
    }
    grid.Invalidate(false);
    // Reached only after the record and the cells are up to date, because the handler may read
    // either.
    Changed(*r);
}

void CPropertyCtrl::OnSpinChanged(int row, double value, int phase)
{
    // Receives spin steps and also colours chosen in the grid. The row can be a record's own or
    // one of a vector's components.
    gui::GridCell* cell = m_Grid.Cell(row, 2);
    DeclProperty* r = cell ? RecordOfData(cell->data) : nullptr;
    if (!r)
        return;
    // The state stands while Changed runs: 1 for a press, 2 for a release, 3 for a move of a
    // reported drag and 0 for a plain step. A press or release resets it to 0 afterwards through
    // done.
    m_SpinState = phase == -1 ? (m_Grid.IsReportedDrag() ? 3 : 0) : phase == 0 ? 1 : phase == 1 ? 2 : 0;
    const bool press = phase == 0 || phase == 1;
    auto done = [&] {
        if (press)
            m_SpinState = 0;
    };
    switch (r->type) {
    case PROP_INT: {
        const int v = int(std::trunc(value));
        // An unchanged value is skipped for steps but not for a press or release, so the handler
        // hears both ends of a drag even if nothing moved.
        if (v == r->intValue && !press)
            return done();
        r->intValue = v;
        break;
    }
    case PROP_FLOAT: {
        const float v = float(value);
        if (v == r->floatValue[0] && !press)
            return done();
        r->floatValue[0] = v;
        break;
    }
    case PROP_COLOR:
        // The value argument is not used; ChooseCellColor has already put the colour into the
        // cell.
        r->intValue = int32_t(cell->color);
        cell->text = ColorText(cell->color);
        break;
    case PROP_VECTOR3:
    case PROP_VECTOR4: {
        const int k = row - r->row - 1;
        if (k >= 0 && k < r->ComponentCount() && !(float(value) == r->floatValue[k] && !press))
            r->floatValue[k] = float(value);
        if (gui::GridCell* own = ValueCell(*r))
            own->text = VectorText(*r);
        m_Grid.Invalidate(false);
        // The components and the combined text are updated in any case; only the call to the
        // handler depends on live.
        if (!r->live)
            return done();
        break;
    }
    default:
        return done();
    }
    Changed(*r);
    done();
}

std::optional<std::string> CPropertyCtrl::OnButtonPressed(int row)
{
    gui::GridCell* cell = m_Grid.Cell(row, 2);
    DeclProperty* r = cell ? RecordOfData(cell->data) : nullptr;
    if (!r || !r->browse)
        return std::nullopt;
    // Only fetches the text. Storing it is left to the caller, PressCellButton, the button editor
    // or OnCellDblClick.
    return r->browse(*this, *r);
}

} // namespace Zint

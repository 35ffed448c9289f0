#pragma once
// The property grid: a three-column tree grid (icon, name, value) of cells, and CPropertyCtrl, which
// lays a CDeclPropertyList out in it, edits the values in place and calls the records back.
//
// The grid window (gui::PropertyGrid) holds rows of cells; the tree column (column 1) gives each row a
// level, and a click on it rolls the deeper rows below it up or down. It lays its rows out (18 pixels
// a shown row, the columns' widths, a vertical scroll offset) and answers the mouse in its client
// area; the same actions come in as calls: ClickCell (a click on a cell's text), ClickCellButton (on
// the button a check, colour or push-button cell draws), DblClickCell, and the editing calls below.
//
// Editing a cell opens one of the in-place editors of InPlaceEdit.h over it (BeginEdit): a spin cell
// the numeric spin editor (cut to 70 pixels), a push-button cell the edit with a push button, a
// drop-down cell the list, any other editable cell the bordered text edit. The editor ends by losing
// the focus and tells the grid, which stores a text that differs and tells its listener (EditCell,
// the accepted edit). A colour cell's swatch opens the colour dialog through the prompter. Spin
// editors of cells that report their changes call the grid's spin callback with every step and, when
// asked, with the press and release of a drag.
//
// The console front end's "set <id> <text>" edits a row by name: "Name=value", "Category/Name=value",
// or "Name..." to press the row's push button; an open editor ends first.
#include "Platform/ui/InPlaceEdit.h"
#include "Platform/ui/PropertyList.h"
#include "Platform/ui/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

namespace gui {

class PropertyGrid;

// A cell as its listener sees it.
struct GridCellRef {
    PropertyGrid* grid = nullptr;
    int row = -1, column = -1;
};

// Told of one cell's mouse and edit events; the point is relative to the cell. Results are not used.
class IGridCellListener {
public:
    virtual ~IGridCellListener() = default;
    virtual bool OnMouseEnter(const GridCellRef& cell) { (void)cell; return false; }
    virtual bool OnMouseOver(const GridCellRef& cell) { (void)cell; return false; }
    virtual bool OnMouseLeave(const GridCellRef& cell) { (void)cell; return false; }
    virtual bool OnClick(const GridCellRef& cell, Point* point) { (void)cell; (void)point; return false; }
    virtual bool OnClickDown(const GridCellRef& cell, Point* point) { (void)cell; (void)point; return false; }
    virtual bool OnRClick(const GridCellRef& cell, Point* point) { (void)cell; (void)point; return false; }
    virtual bool OnDblClick(const GridCellRef& cell, Point* point) { (void)cell; (void)point; return false; }
    virtual bool OnEndEdit(const GridCellRef& cell) { (void)cell; return false; }
};

// Told of clicks (the button released over the cell it was pressed on), double clicks and accepted
// edits (after the new text is stored in the cell).
class IGridCtrlListener {
public:
    virtual ~IGridCtrlListener() = default;
    virtual void OnCellClick(int row, int column, PropertyGrid& grid) { (void)row; (void)column; (void)grid; }
    virtual void OnCellDblClick(int row, int column, PropertyGrid& grid) { (void)row; (void)column; (void)grid; }
    virtual void OnCellEndEdit(int row, int column, PropertyGrid& grid) { (void)row; (void)column; (void)grid; }
};

enum class CellKind : uint8_t { Text, Check, Spin, Combo, Button, Color, Empty };

inline constexpr uint32_t GVIS_READONLY = 0x0008;
// Text formats of cells.
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;

struct GridCell {
    std::string text;
    int32_t data = 0;          // what the cell shows, for the grid's owner
    uint32_t state = 0;        // GVIS_READONLY and display bits
    int32_t image = -1;
    CellKind kind = CellKind::Text;
    bool checked = false;
    double minimum = 0.0, maximum = 0.0, step = 0.0;
    bool integers = false, reportChanges = false, reportPressRelease = false;
    std::vector<std::string> choices;
    std::string caption;       // push button
    uint32_t color = 0;
    uint32_t background = 0;
    uint32_t format = 0;       // DT_ bits
    bool editing = false;
    IGridCellListener* listener = nullptr;   // not owned
};

struct GridRow {
    GridCell cells[3];
    int level = 1;
    bool collapsed = false;    // rows deeper than this one, right below it, are hidden
    bool hidden = false;       // set from the collapsed rows above
};

class PropertyGrid : public Window {
public:
    static constexpr int kColumns = 3;
    static constexpr int kDefaultRowHeight = 18;
    static constexpr uint32_t kEditorId = 8;
    static constexpr int kCheckSize = 12;
    static constexpr int kSwatchWidth = 25;
    static constexpr int kSpinEditorWidth = 70;
    static constexpr int kSpinWidth = 12;
    static constexpr int kTreeBoxWidth = 16;   // the part of a tree cell that rolls its rows
    static constexpr uint32_t kListBackground = 0xDCFAFF;
    // Spin callback phases: -1 a step or a drag move, 0 the press that begins a drag, 1 its release.
    using SpinCallback = std::function<void(int row, double value, int phase)>;
    using ButtonCallback = std::function<std::optional<std::string>(int row)>;

    ~PropertyGrid() override;
    bool Create(const Rect& rect, Window* parent, uint32_t id, uint32_t style);

    void SetListener(IGridCtrlListener* listener) { m_listener = listener; }
    void SetCellCallbacks(SpinCallback spin, ButtonCallback button);
    // Replaces every row; an open editor closes without ending its edit.
    void SetRows(std::vector<GridRow> rows);
    int GetRowCount() const { return int(m_rows.size()); }
    GridRow* Row(int row) { return row >= 0 && row < GetRowCount() ? &m_rows[size_t(row)] : nullptr; }
    const GridRow* Row(int row) const { return row >= 0 && row < GetRowCount() ? &m_rows[size_t(row)] : nullptr; }
    GridCell* Cell(int row, int column);
    const GridCell* Cell(int row, int column) const;
    // Sets the listener of one cell (nothing without such a cell).
    void SetCellListener(int row, int column, IGridCellListener* listener);
    int DefaultRowHeight() const { return kDefaultRowHeight; }
    // Rows shown (not rolled up under a collapsed row).
    int VisibleRowCount() const;

    // ---- tree column ----
    bool HasChildren(int row) const;
    void SetCollapsed(int row, bool collapsed);
    void ToggleRow(int row) { if (const GridRow* r = Row(row)) SetCollapsed(row, !r->collapsed); }
    void ExpandAll();

    // ---- colours, columns, layout ----
    void SetBackgroundColor(uint32_t color) { m_background = color; }
    uint32_t GetBackgroundColor() const { return m_background; }
    void SetColumnWidth(int column, int width);
    // The last column reaches to the right edge of the client area.
    int GetColumnWidth(int column) const;
    int GetColumnLeft(int column) const;
    // In client coordinates, less the scroll offset; empty for a hidden row.
    Rect GetCellRect(int row, int column) const;
    // The button a check, colour or push-button value cell draws (empty for other cells).
    Rect GetCellButtonRect(int row) const;
    // The cell under a client point; false outside the rows.
    bool HitTest(Point p, int& row, int& column) const;
    int GetContentHeight() const { return VisibleRowCount() * kDefaultRowHeight; }
    void SetScrollOffset(int pixels);
    int GetScrollOffset() const { return m_scroll; }
    // The row the keyboard acts on (-1 none).
    int GetFocusRow() const { return m_focusRow; }

    // ---- user actions ----
    // A click on a cell: column 1 of a row with children rolls them up or down first (with a point
    // relative to the cell, only on its tree box); the cell's listener and then the grid's hear it.
    void ClickCell(int row, int column, const Point* cellPoint = nullptr);
    // A click on the value cell's drawn button: a check box as a click on the cell, a colour swatch
    // opens the colour dialog, a push button calls the button callback.
    void ClickCellButton(int row);
    // The cell's own double click (a tree cell rolls its rows) and its listener, then the grid's.
    void DblClickCell(int row, int column);
    // The cell's own double click alone (what a cell listener hands on).
    void CellDblClick(int row, int column, Point* cellPoint = nullptr);
    // Opens the cell's in-place editor (see the top); `firstChar` is the key that started it
    // (kFirstCharMouseClick for a click). Read-only, check, colour and empty cells get none.
    void BeginEdit(int row, int column, uint32_t firstChar = kFirstCharMouseClick);
    // The open editor (null when none) and its row (-1).
    Window* GetEditor() const;
    int EditRow() const { return GetEditor() ? m_editRow : -1; }
    // Ends the open edit as a loss of focus would (the text is taken).
    void EndEdit();
    // An accepted edit: a text that differs is stored and the listener told. False when the cell is
    // read-only, missing or the text is the same.
    bool EditCell(int row, int column, std::string_view text);
    // Arrow presses on the value cell's spin (its editor opens first): `delta` steps.
    void SpinCell(int row, int delta);
    // A drag on the value cell's spin (its editor opens first): the press (which also steps on the
    // upper arrow), moves of `pixels` upward, the release.
    void BeginSpinDrag(int row);
    void DragSpin(int row, int pixels);
    void EndSpinDrag(int row);
    // A drag is on whose press and release are reported.
    bool IsReportedDrag() const;
    // The push button of a button cell: a text from the callback replaces the cell text and ends
    // the edit as accepted.
    std::optional<std::string> PressCellButton(int row);
    // The colour dialog on a colour cell: a new colour goes to the cell and the spin callback.
    bool ChooseCellColor(int row);

    // The row whose name (column 1) matches, or "Header/Name" under a header row; -1 when none.
    int FindRow(std::string_view path) const;
    // Console form; see the top of the file.
    void SetWindowText(std::string_view text) override;

    // The mouse and keys of the window.
    void OnLButtonDown(uint32_t flags, Point p) override;
    void OnLButtonUp(uint32_t flags, Point p) override;
    void OnLButtonDblClk(uint32_t flags, Point p) override;
    void OnRButtonUp(uint32_t flags, Point p) override;
    void OnMouseMove(uint32_t flags, Point p) override;
    bool OnMouseWheel(uint32_t flags, int16_t delta, Point p) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override;
    bool OnNotify(uint64_t wParam, NotifyHeader& header, int64_t& result) override;
    void OnSize(uint32_t type, int cx, int cy) override;

    static std::string FormatNumber(double value);   // the shortest text that reads back to the value

private:
    void RefreshTree();
    void CloseEditor();
    // A client point relative to the cell.
    Point CellPoint(int row, int column, Point p) const;
    CInPlaceSpin* SpinEditor(int row);
    int VisibleRowsAbove(int row) const;

    std::vector<GridRow> m_rows;
    IGridCtrlListener* m_listener = nullptr;
    SpinCallback m_spin;
    ButtonCallback m_button;
    uint32_t m_background = 0;
    int m_widths[kColumns] = {20, 80, 140};
    int m_scroll = 0;
    WindowId m_editor = 0;
    int m_editRow = -1, m_editColumn = -1;
    int m_focusRow = -1;
    int m_downRow = -1, m_downColumn = -1;
    int m_hoverRow = -1, m_hoverColumn = -1;
};

} // namespace gui

// Cell data words of the grid: a record's value cell holds its category (low 16 bits) and its
// index (high 16 bits); the negative words mark the other cells.
inline constexpr int32_t kCellHeader = -1;
inline constexpr int32_t kCellTextName = -2;
inline constexpr int32_t kCellColorName = -3;
inline constexpr int32_t kCellNumberName = -4;
inline constexpr int32_t kCellButtonName = -5;
inline constexpr int32_t kCellVectorIcon = -6;
inline constexpr int32_t kCellVectorName = -7;

// A category's header row: a double click on its icon or value cell counts as one on its name, which
// rolls the category up or down.
class CDeclPropertyList::HeaderListener : public gui::IGridCellListener {
public:
    explicit HeaderListener(gui::GridCellRef owner) : m_Owner(owner) {}
    bool OnDblClick(const gui::GridCellRef& cell, gui::Point* point) override;
    const gui::GridCellRef& GetOwner() const { return m_Owner; }

private:
    gui::GridCellRef m_Owner;   // the header's name cell
};

class CPropertyCtrl : public gui::IGridCtrlListener, public CDeclPropertyList {
public:
    CPropertyCtrl();
    ~CPropertyCtrl() override;
    CPropertyCtrl(const CPropertyCtrl&) = delete;
    CPropertyCtrl& operator=(const CPropertyCtrl&) = delete;

    bool Create(const gui::Rect& rect, gui::Window* parent, uint32_t id, uint32_t style);
    void LoadImageList(uint32_t bitmapId) { m_ImageList = bitmapId; }
    uint32_t GetImageList() const { return m_ImageList; }
    void SetColumnWidth(int column, int width);
    void SetCellColor(uint32_t color) { m_CellColor = color; }
    void SetBackgroundColor(uint32_t color) { m_BackColor = color; }
    uint32_t GetCellColor() const { return m_CellColor; }
    uint32_t GetBackgroundColor() const { return m_BackColor; }

    // Lays the records out in the grid; called once after the records were added and the window made.
    bool Populate();
    void SyncRows() override;
    void RefreshProperty(DeclProperty& record) override;

    gui::PropertyGrid& GetGridCtrl() { return m_Grid; }
    // 4 plus a row height per shown row (collapsed categories count their header only) / per row.
    int GetContentHeight() const;
    int GetFullContentHeight() const;
    // What the numeric editor is doing while a change callback runs: 0 an edit ended (or a step
    // outside a reported drag), 1 a spin drag began, 2 it ended, 3 the value was stepped or dragged
    // between the two. Callbacks group the changes of one drag by it, so a change that no release
    // will follow never reads 1 or 3.
    int GetSpinState() const { return m_SpinState; }

    // The grid's listener and cell callbacks.
    void OnCellClick(int row, int column, gui::PropertyGrid& grid) override;
    void OnCellDblClick(int row, int column, gui::PropertyGrid& grid) override;
    void OnCellEndEdit(int row, int column, gui::PropertyGrid& grid) override;
    void OnSpinChanged(int row, double value, int phase);
    std::optional<std::string> OnButtonPressed(int row);

    // The record a cell data word names; null for the negative words.
    DeclProperty* RecordOfData(int32_t data);
    static std::string VectorText(const DeclProperty& record);
    static std::string ColorText(uint32_t color);

private:
    void FillGrid();
    void WriteValue(DeclProperty& record, gui::GridCell& cell);
    void Changed(DeclProperty& record);
    gui::GridCell* ValueCell(const DeclProperty& record, int component = -1);

    int m_ColumnWidth[3] = {20, -1, 140};
    uint32_t m_ImageList = 0;
    gui::PropertyGrid m_Grid;
    std::vector<std::unique_ptr<HeaderListener>> m_HeaderListeners;
    int m_LastNameClickRow = -1;
    uint32_t m_CellColor = 0xE0FFFF;
    uint32_t m_BackColor = 0xD2E6DC;
    int m_SpinState = 0;
    bool m_Populated = false;
};

} // namespace Zint

#pragma once
// The property grid: a three-column tree grid (icon, name, value) of cells, and CPropertyCtrl, which
// lays a CDeclPropertyList out in it, edits the values in place and calls the records back.
//
// The grid window (gui::PropertyGrid) holds rows of cells; the tree column (column 1) gives each row a
// level, and a click on it rolls the deeper rows below it up or down. User actions come in as
// ClickCell, DblClickCell, EditCell (an accepted in-place edit), SpinCell and the spin drag, and
// PressCellButton; front ends and tests drive them. The console front end's "set <id> <text>" edits a
// row by name: "Name=value", "Category/Name=value", or "Name..." to press the row's push button.
#include "Platform/ui/PropertyList.h"
#include "Platform/ui/Window.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

namespace gui {

class PropertyGrid;

// Told of clicks, double clicks and accepted edits (after the new text is stored in the cell).
class IGridCtrlListener {
public:
    virtual ~IGridCtrlListener() = default;
    virtual void OnCellClick(int row, int column, PropertyGrid& grid) { (void)row; (void)column; (void)grid; }
    virtual void OnCellDblClick(int row, int column, PropertyGrid& grid) { (void)row; (void)column; (void)grid; }
    virtual void OnCellEndEdit(int row, int column, PropertyGrid& grid) { (void)row; (void)column; (void)grid; }
};

enum class CellKind : uint8_t { Text, Check, Spin, Combo, Button, Color, Empty };

inline constexpr uint32_t GVIS_READONLY = 0x0008;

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
    uint32_t format = 0;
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
    // Spin callback phases: -1 a step or a drag move, 0 the press that begins a drag, 1 its release.
    using SpinCallback = std::function<void(int row, double value, int phase)>;
    using ButtonCallback = std::function<std::optional<std::string>(int row)>;

    bool Create(const Rect& rect, Window* parent, uint32_t id, uint32_t style);

    void SetListener(IGridCtrlListener* listener) { m_listener = listener; }
    void SetCellCallbacks(SpinCallback spin, ButtonCallback button);
    void SetRows(std::vector<GridRow> rows);
    int GetRowCount() const { return int(m_rows.size()); }
    GridRow* Row(int row) { return row >= 0 && row < GetRowCount() ? &m_rows[size_t(row)] : nullptr; }
    const GridRow* Row(int row) const { return row >= 0 && row < GetRowCount() ? &m_rows[size_t(row)] : nullptr; }
    GridCell* Cell(int row, int column);
    int DefaultRowHeight() const { return kDefaultRowHeight; }
    // Rows shown (not rolled up under a collapsed row).
    int VisibleRowCount() const;

    // ---- tree column ----
    bool HasChildren(int row) const;
    void SetCollapsed(int row, bool collapsed);
    void ToggleRow(int row) { if (const GridRow* r = Row(row)) SetCollapsed(row, !r->collapsed); }
    void ExpandAll();

    // ---- colours and columns (for the front ends) ----
    void SetBackgroundColor(uint32_t color) { m_background = color; }
    uint32_t GetBackgroundColor() const { return m_background; }
    void SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const { return column >= 0 && column < kColumns ? m_widths[column] : 0; }

    // ---- user actions ----
    // Column 1 of a row with children rolls them up or down first; then the listener hears the click.
    void ClickCell(int row, int column);
    void DblClickCell(int row, int column);
    // The in-place editor that a click opened (row -1: none); front ends show one there.
    void BeginEdit(int row, int column);
    int EditRow() const { return m_editRow; }
    // An accepted in-place edit: a text that differs is stored and the listener told. False when the
    // cell is read-only, missing or the text is the same.
    bool EditCell(int row, int column, std::string_view text);
    // Arrow presses on the value cell's spin: the shown value plus delta steps, clamped to the range
    // (truncated for integers). A cell that reports changes calls the spin callback; any other
    // spin's step ends as an accepted edit.
    void SpinCell(int row, int delta);
    // A drag on the spin: press, moves of `pixels` upward (steps per pixel, 30 times when the step is
    // below 1), release.
    void BeginSpinDrag(int row);
    void DragSpin(int row, int pixels);
    void EndSpinDrag(int row);
    // A drag is on whose press and release are reported.
    bool IsReportedDrag() const;
    // The push button of a button cell's editor: a text from the callback replaces the cell text and
    // ends the edit as accepted.
    std::optional<std::string> PressCellButton(int row);

    // The row whose name (column 1) matches, or "Header/Name" under a header row; -1 when none.
    int FindRow(std::string_view path) const;
    // Console form; see the top of the file.
    void SetWindowText(std::string_view text) override;

    static std::string FormatNumber(double value);   // "%f", trailing zeros and point trimmed

private:
    void RefreshTree();
    void StepSpin(int row, double delta);

    std::vector<GridRow> m_rows;
    IGridCtrlListener* m_listener = nullptr;
    SpinCallback m_spin;
    ButtonCallback m_button;
    uint32_t m_background = 0;
    int m_widths[kColumns] = {20, 80, 140};
    int m_editRow = -1, m_editColumn = -1;
    int m_dragRow = -1;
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

class CPropertyCtrl : public gui::IGridCtrlListener, public CDeclPropertyList {
public:
    CPropertyCtrl();
    ~CPropertyCtrl() override;
    CPropertyCtrl(const CPropertyCtrl&) = delete;
    CPropertyCtrl& operator=(const CPropertyCtrl&) = delete;

    bool Create(const gui::Rect& rect, gui::Window* parent, uint32_t id, uint32_t style);
    void LoadImageList(uint32_t bitmapId) { m_ImageList = bitmapId; }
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
    // outside a reported drag), 1 a spin drag began, 2 it ended, 3 the value was dragged between the
    // two. Callbacks group the changes of one drag by it, so a change that no release will follow
    // never reads 1 or 3.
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
    int m_LastNameClickRow = -1;
    uint32_t m_CellColor = 0xE0FFFF;
    uint32_t m_BackColor = 0xD2E6DC;
    int m_SpinState = 0;
    bool m_Populated = false;
};

} // namespace Zint

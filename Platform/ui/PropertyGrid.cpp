#include "Platform/ui/PropertyGrid.h"

#include "Platform/ui/ItemList.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Zint {

namespace gui {

namespace {

// A typed number: what strtod reads from the start, 0 when nothing.
double ReadNumber(std::string_view text)
{
    const std::string s(text.substr(0, 511));
    return std::strtod(s.c_str(), nullptr);
}

bool SameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && ItemList::CompareNoCase(a, b) == 0; }

} // namespace

std::string PropertyGrid::FormatNumber(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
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
    m_rows = std::move(rows);
    m_editRow = m_editColumn = m_dragRow = -1;
    RefreshTree();
}

GridCell* PropertyGrid::Cell(int row, int column)
{
    GridRow* r = Row(row);
    return r && column >= 0 && column < kColumns ? &r->cells[column] : nullptr;
}

int PropertyGrid::VisibleRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const GridRow& r) { return !r.hidden; }));
}

bool PropertyGrid::HasChildren(int row) const
{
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
    for (GridRow& r : m_rows) {
        if (r.level <= hideBelow)
            hideBelow = 1 << 30;
        r.hidden = r.level > hideBelow;
        if (!r.hidden && r.collapsed)
            hideBelow = r.level;
    }
    Invalidate(false);
}

void PropertyGrid::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < kColumns && width > 0)
        m_widths[column] = width;
}

void PropertyGrid::ClickCell(int row, int column)
{
    if (!Cell(row, column))
        return;
    if (column == 1 && HasChildren(row))
        ToggleRow(row);
    if (m_listener)
        m_listener->OnCellClick(row, column, *this);
}

void PropertyGrid::DblClickCell(int row, int column)
{
    if (!Cell(row, column))
        return;
    if (m_listener)
        m_listener->OnCellDblClick(row, column, *this);
}

void PropertyGrid::BeginEdit(int row, int column)
{
    const GridCell* c = Cell(row, column);
    if (!c || (c->state & GVIS_READONLY) || c->kind == CellKind::Empty) {
        m_editRow = m_editColumn = -1;
        return;
    }
    m_editRow = row;
    m_editColumn = column;
}

bool PropertyGrid::EditCell(int row, int column, std::string_view text)
{
    GridCell* c = Cell(row, column);
    m_editRow = m_editColumn = -1;
    if (!c || (c->state & GVIS_READONLY) || c->kind == CellKind::Empty || c->kind == CellKind::Check)
        return false;
    if (c->text == text)
        return false;
    c->text = text;
    if (m_listener)
        m_listener->OnCellEndEdit(row, column, *this);
    Invalidate(false);
    return true;
}

void PropertyGrid::StepSpin(int row, double delta)
{
    GridCell* c = Cell(row, 2);
    if (!c || c->kind != CellKind::Spin)
        return;
    double v = ReadNumber(c->text) + delta;
    v = std::clamp(v, c->minimum, c->maximum);
    if (c->integers)
        v = std::trunc(v);
    const std::string text = c->integers ? std::to_string(int64_t(v)) : FormatNumber(v);
    if (c->reportChanges && m_spin) {
        c->text = text;
        m_spin(row, v, -1);
        Invalidate(false);
    } else {
        EditCell(row, 2, text);
    }
}

void PropertyGrid::SpinCell(int row, int delta)
{
    const GridCell* c = Cell(row, 2);
    if (c && c->kind == CellKind::Spin)
        StepSpin(row, double(delta) * c->step);
}

void PropertyGrid::BeginSpinDrag(int row)
{
    GridCell* c = Cell(row, 2);
    if (!c || c->kind != CellKind::Spin)
        return;
    m_dragRow = row;
    if (c->reportPressRelease && m_spin)
        m_spin(row, ReadNumber(c->text), 0);
}

void PropertyGrid::DragSpin(int row, int pixels)
{
    const GridCell* c = Cell(row, 2);
    if (row != m_dragRow || !c)
        return;
    const double perPixel = c->step < 1.0 ? c->step * 30.0 : c->step;
    StepSpin(row, double(pixels) * perPixel);
}

void PropertyGrid::EndSpinDrag(int row)
{
    GridCell* c = Cell(row, 2);
    if (row != m_dragRow || !c)
        return;
    m_dragRow = -1;
    if (c->reportPressRelease && m_spin)
        m_spin(row, ReadNumber(c->text), 1);
}

bool PropertyGrid::IsReportedDrag() const
{
    const GridRow* r = Row(m_dragRow);
    return r && r->cells[2].reportPressRelease;
}

std::optional<std::string> PropertyGrid::PressCellButton(int row)
{
    GridCell* c = Cell(row, 2);
    if (!c || c->kind != CellKind::Button || !m_button)
        return std::nullopt;
    std::optional<std::string> text = m_button(row);
    if (text)
        EditCell(row, 2, *text);
    return text;
}

int PropertyGrid::FindRow(std::string_view path) const
{
    // Without a header part, the records shown without a header (level 1).
    const size_t slash = path.find('/');
    const std::string_view header = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    bool under = false;
    for (int i = 0; i < GetRowCount(); ++i) {
        const GridRow& r = m_rows[size_t(i)];
        if (r.cells[1].data == -1) {
            under = slash != std::string_view::npos && SameNoCase(r.cells[1].text, header);
            continue;
        }
        const bool candidate = slash == std::string_view::npos ? r.level == 1 : under;
        if (candidate && SameNoCase(r.cells[1].text, name))
            return i;
    }
    return -1;
}

void PropertyGrid::SetWindowText(std::string_view text)
{
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        if (text.size() > 3 && text.substr(text.size() - 3) == "...") {
            PressCellButton(FindRow(text.substr(0, text.size() - 3)));
        }
        return;
    }
    const int row = FindRow(text.substr(0, eq));
    const std::string_view value = text.substr(eq + 1);
    GridCell* c = Cell(row, 2);
    if (!c)
        return;
    if (c->kind == CellKind::Check) {
        const bool on = value == "1" || SameNoCase(value, "true");
        if (on != c->checked)
            ClickCell(row, 2);
        return;
    }
    EditCell(row, 2, value);
}

} // namespace gui

// ---- CPropertyCtrl ----

namespace {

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

CPropertyCtrl::CPropertyCtrl() = default;

CPropertyCtrl::~CPropertyCtrl()
{
    m_Grid.SetListener(nullptr);
    if (m_Grid.IsWindow())
        m_Grid.DestroyWindow();
}

bool CPropertyCtrl::Create(const gui::Rect& rect, gui::Window* parent, uint32_t id, uint32_t style)
{
    return m_Grid.Create(rect, parent, id, style);
}

void CPropertyCtrl::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < 3)
        m_ColumnWidth[column] = width;
}

std::string CPropertyCtrl::VectorText(const DeclProperty& r)
{
    std::string s;
    for (int i = 0; i < r.ComponentCount(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", double(r.floatValue[i]));
        std::string part = buf;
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
    std::snprintf(buf, sizeof buf, "%u,%u,%u", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return buf;
}

DeclProperty* CPropertyCtrl::RecordOfData(int32_t data)
{
    if (data < 0)
        return nullptr;
    return Record(int(uint32_t(data) & 0xFFFF), int(uint32_t(data) >> 16));
}

bool CPropertyCtrl::Populate()
{
    m_Grid.SetListener(this);
    m_Grid.SetBackgroundColor(m_BackColor);
    for (int c = 0; c < 3; ++c)
        if (m_ColumnWidth[c] > 0)
            m_Grid.SetColumnWidth(c, m_ColumnWidth[c]);
    m_Grid.SetCellCallbacks([this](int row, double value, int phase) { OnSpinChanged(row, value, phase); },
                            [this](int row) { return OnButtonPressed(row); });
    m_LastNameClickRow = -1;
    m_Populated = true;
    FillGrid();
    return true;
}

void CPropertyCtrl::SyncRows()
{
    if (m_Populated)
        FillGrid();
}

void CPropertyCtrl::WriteValue(DeclProperty& r, gui::GridCell& cell)
{
    switch (r.type) {
    case PROP_BOOL:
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
                r.intValue = int(std::clamp(float(r.intValue), r.minimum, r.maximum));
                value.kind = gui::CellKind::Spin;
                value.integers = true;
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
                value.reportChanges = r.live && r.onChange;
            }
            const int n = r.ComponentCount();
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
                v.data = data;
                v.kind = gui::CellKind::Spin;
                v.minimum = r.minimum;
                v.maximum = r.maximum;
                v.step = r.step;
                v.reportChanges = true;
                v.background = m_CellColor;
                v.text = gui::PropertyGrid::FormatNumber(r.floatValue[k]);
                rows.push_back(std::move(comp));
            }
        }
    }
    for (int vr : vectorRows)
        rows[size_t(vr)].collapsed = true;
    m_Grid.SetRows(std::move(rows));
}

gui::GridCell* CPropertyCtrl::ValueCell(const DeclProperty& r, int component)
{
    return m_Grid.Cell(r.row + (component >= 0 ? component + 1 : 0), 2);
}

void CPropertyCtrl::RefreshProperty(DeclProperty& r)
{
    gui::GridCell* cell = ValueCell(r);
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
        m_Grid.SetCollapsed(r.row, true);
    }
    m_Grid.Invalidate(false);
}

int CPropertyCtrl::GetContentHeight() const
{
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
    const int lastNameClick = m_LastNameClickRow;
    m_LastNameClickRow = -1;
    gui::GridCell* cell = grid.Cell(row, column);
    if (!cell)
        return;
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
        if (gui::GridCell* v = ValueCell(*r))
            WriteValue(*r, *v);
        grid.Invalidate(false);
        m_SpinState = 0;
        Changed(*r);
        return;
    }
    if (r->type == PROP_COLOR)
        return;
    if (r->ComponentCount() && row == r->row) {
        const gui::GridRow* gr = grid.Row(row);
        if (gr && gr->collapsed && row != lastNameClick)
            grid.SetCollapsed(row, false);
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
    case kCellHeader:
        // A double click anywhere on a header toggles the category, as on its name.
        if (column != 1)
            grid.ToggleRow(row);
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
        if (v == r->intValue) {
            if (!number)
                cell->text = std::to_string(v);
            return;
        }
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
        r->intValue = it == choices.end() ? -1 : int(it - choices.begin());
        break;
    }
    case PROP_VECTOR3:
    case PROP_VECTOR4: {
        const int n = r->ComponentCount();
        if (row == r->row) {
            const std::string t = text.substr(0, 511);
            size_t start = 0;
            for (int k = 0; k < n && start <= t.size(); ++k) {
                const size_t comma = t.find(',', start);
                const std::string part = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                char* end = nullptr;
                const float v = std::strtof(part.c_str(), &end);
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
    Changed(*r);
}

void CPropertyCtrl::OnSpinChanged(int row, double value, int phase)
{
    gui::GridCell* cell = m_Grid.Cell(row, 2);
    DeclProperty* r = cell ? RecordOfData(cell->data) : nullptr;
    if (!r)
        return;
    m_SpinState = phase == -1 ? (m_Grid.IsReportedDrag() ? 3 : 0) : phase == 0 ? 1 : phase == 1 ? 2 : 0;
    const bool press = phase == 0 || phase == 1;
    auto done = [&] {
        if (press)
            m_SpinState = 0;
    };
    switch (r->type) {
    case PROP_INT: {
        const int v = int(std::trunc(value));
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
    return r->browse(*this, *r);
}

} // namespace Zint

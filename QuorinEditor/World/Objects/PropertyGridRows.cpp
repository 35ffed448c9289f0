/*
 * Lays plain row lists into a property list as records and turns an edited record back into a row.
 * Both AddRowsToGrid overloads walk their rows in order and pick the list's add call by row kind,
 * with AddBrowse building the button records that have no add call here. FillGridFromRows has a
 * source fill a temporary row list and passes it on. RowOfRecord maps the other way by record
 * type, so a new kind of PropertyRow needs a case in both directions.
 */
#include "World/Objects/PropertyGridRows.h"

#include "World/Objects/Sound/ObjectGridRows.h"
#include "World/Objects/TagPoints/PropertyRows.h"

#include "Platform/ui/PropertyList.h"

#include <optional>
#include <string>

namespace Zint {

DeclProperty* AddBrowse(CDeclPropertyList& grid, int id, const std::string& name, const std::string& text,
                        BrowseRoutine browse, int icon)
{
    DeclProperty* r = grid.AddProperty();
    if (!r)
        return nullptr;
    r->name = name;
    r->type = PROP_BUTTON;
    r->id = id;
    r->text = text;
    r->image = icon;
    // The routine's text is copied into a string at once, because such routines may return a
    // static buffer that a later call overwrites. A null answer becomes nullopt, and without a
    // routine the record's browse stays as AddProperty left it.
    if (browse)
        r->browse = [browse](CPropertyCtrl&, DeclProperty& record) -> std::optional<std::string> {
            const char* chosen = browse(record.text.c_str());
            return chosen ? std::optional<std::string>(chosen) : std::nullopt;
        };
    return r;
}

void AddRowsToGrid(const PropertyRowList& rows, CDeclPropertyList& grid)
{
    // Opens the unnamed category, so rows that come before the first Category row do not land in
    // an earlier one.
    grid.AddCategory(nullptr);
    for (const PropertyRow& row : rows.Rows()) {
        switch (row.kind) {
        case RowKind::Category: grid.AddCategory(row.name.empty() ? nullptr : row.name.c_str()); break;
        case RowKind::Text: grid.AddString(row.name, row.text, row.id); break;
        case RowKind::Color: grid.AddColor(row.name, uint32_t(row.intValue), row.id); break;
        case RowKind::Integer:
            grid.AddInt(row.name, row.intValue, row.id, int(row.minValue), int(row.maxValue));
            break;
        case RowKind::Float:
            grid.AddFloat(row.name, row.floatValue, row.id, row.minValue, row.maxValue, row.step);
            break;
        case RowKind::Check: grid.AddBool(row.name, row.checked, row.id); break;
        case RowKind::List: grid.AddList(row.name, row.intValue, row.choices, row.id); break;
        case RowKind::File: AddBrowse(grid, row.id, row.name, row.text, row.browse, 7); break;
        }
    }
}

PropertyRow RowOfRecord(const DeclProperty& record)
{
    PropertyRow row;
    row.id = record.id;
    row.name = record.name;
    row.intValue = record.intValue;
    row.floatValue = record.floatValue[0];
    // Only the value 1 reads as checked.
    row.checked = record.intValue == 1;
    row.text = record.text;
    switch (record.type) {
    case PROP_COLOR: row.kind = RowKind::Color; break;
    case PROP_INT: row.kind = RowKind::Integer; break;
    case PROP_FLOAT: row.kind = RowKind::Float; break;
    case PROP_BOOL: row.kind = RowKind::Check; break;
    case PROP_LIST: {
        row.kind = RowKind::List;
        // A list record keeps its items in text, so they move to choices and the row's text
        // becomes the chosen item. With items A, B and C, index 1 gives B, while -1 or 3 gives an
        // empty text.
        row.choices = record.text;
        const std::vector<std::string> choices = record.Choices();
        row.text = record.intValue >= 0 && size_t(record.intValue) < choices.size() ? choices[size_t(record.intValue)] : "";
        break;
    }
    case PROP_BUTTON: row.kind = RowKind::File; break;
    default: row.kind = RowKind::Text; break;
    }
    return row;
}

void FillGridFromRows(IPropertyRowSource& source, CDeclPropertyList* grid)
{
    if (!grid)
        return;
    PropertyRowList rows;
    source.FillPropertyRows(rows);
    AddRowsToGrid(rows, *grid);
}

void AddRowsToGrid(const ObjectGridRows& rows, CDeclPropertyList& grid)
{
    std::string category;
    grid.AddCategory(nullptr);
    for (const ObjectGridRow& row : rows.rows) {
        // A category opens only when it differs from the previous row's, starting from the unnamed
        // one. Rows in A, A, B, A therefore open A, B and A again, so a kind should add the rows
        // of one category together.
        if (row.category != category) {
            category = row.category;
            grid.AddCategory(category.empty() ? nullptr : category.c_str());
        }
        DeclProperty* r = nullptr;
        switch (row.kind) {
        case GridRowKind::String: r = grid.AddString(row.label, row.text, row.id); break;
        case GridRowKind::Bool: r = grid.AddBool(row.label, row.boolValue, row.id); break;
        case GridRowKind::Int:
            // The row holds its range as floats; the casts drop any fraction, so a maximum of 9.5
            // becomes 9.
            r = grid.AddInt(row.label, row.intValue, row.id, int(row.minValue), int(row.maxValue));
            break;
        case GridRowKind::Float:
            r = grid.AddFloat(row.label, row.floatValue, row.id, row.minValue, row.maxValue, row.step);
            break;
        // Drops the top byte: 0xFF8040C0 is shown as 0x8040C0.
        case GridRowKind::Color: r = grid.AddColor(row.label, row.color & 0xFFFFFFu, row.id); break;
        case GridRowKind::Vector: {
            const float v[3] = {row.vector.x, row.vector.y, row.vector.z};
            r = grid.AddVector3(row.label, v, row.id, row.minValue, row.maxValue, row.step);
            break;
        }
        case GridRowKind::Choice: r = grid.AddList(row.label, row.intValue, row.choices, row.id); break;
        case GridRowKind::Browse: r = AddBrowse(grid, row.id, row.label, row.text, row.browse, row.icon); break;
        }
        if (r)
            r->live = row.live ? 1 : 0;
    }
}

} // namespace Zint

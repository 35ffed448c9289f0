// A kind's rows as plain data (PropertyRowList, ObjectGridRows) laid into a property list: each row
// becomes the record of its type with its id, value, range, live flag and browse routine, in order,
// each category opened where its rows begin. The kinds' FillPropertyGrid call these.
#pragma once

#include "World/Objects/Sound/ObjectGridRows.h"

#include <string>

namespace Zint {

class CDeclPropertyList;
class IPropertyRowSource;
class PropertyRowList;
struct DeclProperty;
struct PropertyRow;

// A browse row: a push button whose routine gives the new text, or null to keep the row's.
using BrowseRoutine = const char* (*)(const char* text);
DeclProperty* AddBrowse(CDeclPropertyList& grid, int id, const std::string& name, const std::string& text,
                        BrowseRoutine browse, int icon);

void AddRowsToGrid(const PropertyRowList& rows, CDeclPropertyList& grid);
// A record laid in by AddRowsToGrid as its row again: id, kind and the value the grid edited.
PropertyRow RowOfRecord(const DeclProperty& record);
void AddRowsToGrid(const ObjectGridRows& rows, CDeclPropertyList& grid);
// The source's rows, filled now, laid into the list (nothing without one).
void FillGridFromRows(IPropertyRowSource& source, CDeclPropertyList* grid);

// The same for a kind that fills ObjectGridRows with its FillRows.
template <class Kind>
void FillGridFromGridRows(Kind& kind, CDeclPropertyList* grid)
{
    if (!grid)
        return;
    ObjectGridRows rows;
    kind.FillRows(rows);
    AddRowsToGrid(rows, *grid);
}

} // namespace Zint

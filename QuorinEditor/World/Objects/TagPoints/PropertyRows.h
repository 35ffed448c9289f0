// The rows an object shows on its property page, as plain data: the shell turns them into grid rows
// and hands an edited row back through ObjectClass::OnPropertyChanged (row id and value).
#pragma once

#include "Kernel/ColorRef.h"
#include "script/ScriptValue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;

enum class RowKind { Category, Text, Color, Integer, Float, Check, List, File };

struct PropertyRow {
    int id = -1;
    std::string name;
    RowKind kind = RowKind::Text;
    std::string text;        // Text, File, List (the chosen entry)
    int32_t intValue = 0;    // Integer, Color (0x00BBGGRR, -1 for none), List (the index)
    float floatValue = 0.0f;
    bool checked = false;
    float minValue = 0.0f, maxValue = 0.0f, step = 0.0f;
    std::string choices;     // List: the entries joined by '|'
    // File: the browse routine, the new text or null to keep the row's; null when the row's dialog
    // is not built in.
    const char* (*browse)(const char* text) = nullptr;
};

class PropertyRowList {
public:
    // Opens a category (the unnamed one when null); later rows belong to it.
    void AddCategory(const char* name);
    PropertyRow& AddText(int id, const char* name, const std::string& text);
    PropertyRow& AddColor(int id, const char* name, int32_t colorRef);
    PropertyRow& AddInteger(int id, const char* name, int32_t value, int32_t minValue, int32_t maxValue);
    PropertyRow& AddFloat(int id, const char* name, float value, float minValue, float maxValue, float step);
    PropertyRow& AddCheck(int id, const char* name, bool on);
    PropertyRow& AddList(int id, const char* name, const char* choices, int index);
    PropertyRow& AddFile(int id, const char* name, const std::string& text);

    // The first row of that name (categories included), or null.
    const PropertyRow* Find(const char* name) const;
    const std::vector<PropertyRow>& Rows() const { return m_rows; }
    // The names of the rows that are not categories, in order.
    std::vector<std::string> Names() const;

private:
    PropertyRow& Add(int id, const char* name, RowKind kind);
    std::vector<PropertyRow> m_rows;
};

// A kind that fills property rows.
class IPropertyRowSource {
public:
    virtual void FillPropertyRows(PropertyRowList& rows) = 0;

protected:
    ~IPropertyRowSource() = default;
};

// The number of objects selected in the World (0 without one).
int SelectedObjectCount();
// Calls visit for every selected object of the World, in selection order.
void ForEachSelectedObject(const std::function<void(ObjectClass*)>& visit);
// The text of a row value (empty for a value without one).
std::string RowText(const LuaValue& value);

} // namespace Zint

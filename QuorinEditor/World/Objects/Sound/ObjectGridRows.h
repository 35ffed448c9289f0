// The rows a placed kind shows on its property page, as plain data: the command panel builds its grid
// from them, and a changed row comes back through ObjectClass::OnPropertyChanged with its id.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

enum class GridRowKind { String, Bool, Int, Float, Color, Vector, Choice, Browse };

struct ObjectGridRow {
    int id = 0;
    std::string label;
    GridRowKind kind = GridRowKind::String;
    std::string category;      // empty: the unnamed category
    std::string text;          // string and browse rows
    bool boolValue = false;
    int intValue = 0;          // int rows, the chosen index of choice rows
    float floatValue = 0.0f;
    uint32_t color = 0;
    Vector3 vector;
    float minValue = 0.0f, maxValue = 0.0f, step = 0.0f;
    bool live = false;
    std::string choices;       // "|"-separated items of a choice row
    int icon = 0;              // browse rows
    // A browse row's routine: the new text, or null to keep the row's text. Null when the row's
    // dialog is not built in.
    const char* (*browse)(const char* text) = nullptr;
};

struct ObjectGridRows {
    std::vector<ObjectGridRow> rows;

    ObjectGridRow& Add(int id, const char* label, GridRowKind kind, const std::string& category = {})
    {
        ObjectGridRow& row = rows.emplace_back();
        row.id = id;
        row.label = label;
        row.kind = kind;
        row.category = category;
        return row;
    }
    const ObjectGridRow* Find(int id) const
    {
        for (const ObjectGridRow& row : rows)
            if (row.id == id)
                return &row;
        return nullptr;
    }
    const ObjectGridRow* FindLabel(const char* label) const
    {
        for (const ObjectGridRow& row : rows)
            if (row.label == label)
                return &row;
        return nullptr;
    }
};

} // namespace Zint

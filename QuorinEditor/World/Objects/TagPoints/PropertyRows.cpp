// Property rows as data and the selection helpers of the row changes.
#include "World/Objects/TagPoints/PropertyRows.h"

#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

namespace Zint {

// Builds property pages as plain records in call order and walks the World's selection for the
// code that applies an edited row. The typed adders go through Add, which appends a row with its
// id, name and kind; the adder then fills the fields its kind uses and the others keep their
// defaults. The returned reference points into the vector, so use it before the next add, which
// may move the rows. The selection functions look at g_WorldSg on each call and treat a null World
// as an empty selection.
PropertyRow& PropertyRowList::Add(int id, const char* name, RowKind kind)
{
    PropertyRow& row = m_rows.emplace_back();
    row.id = id;
    row.name = name ? name : "";
    row.kind = kind;
    return row;
}

void PropertyRowList::AddCategory(const char* name) { Add(-1, name, RowKind::Category); }

PropertyRow& PropertyRowList::AddText(int id, const char* name, const std::string& text)
{
    PropertyRow& row = Add(id, name, RowKind::Text);
    row.text = text;
    return row;
}

PropertyRow& PropertyRowList::AddColor(int id, const char* name, int32_t colorRef)
{
    PropertyRow& row = Add(id, name, RowKind::Color);
    row.intValue = colorRef;
    return row;
}

PropertyRow& PropertyRowList::AddInteger(int id, const char* name, int32_t value, int32_t minValue, int32_t maxValue)
{
    PropertyRow& row = Add(id, name, RowKind::Integer);
    row.intValue = value;
    // The bounds share their float fields with the float rows, so whole numbers are exact only up
    // to 16777216.
    row.minValue = float(minValue);
    row.maxValue = float(maxValue);
    row.step = 1.0f;
    return row;
}

PropertyRow& PropertyRowList::AddFloat(int id, const char* name, float value, float minValue, float maxValue, float step)
{
    PropertyRow& row = Add(id, name, RowKind::Float);
    row.floatValue = value;
    row.minValue = minValue;
    row.maxValue = maxValue;
    row.step = step;
    return row;
}

PropertyRow& PropertyRowList::AddCheck(int id, const char* name, bool on)
{
    PropertyRow& row = Add(id, name, RowKind::Check);
    row.checked = on;
    return row;
}

PropertyRow& PropertyRowList::AddList(int id, const char* name, const char* choices, int index)
{
    PropertyRow& row = Add(id, name, RowKind::List);
    row.choices = choices ? choices : "";
    row.intValue = index;
    // The chosen entry's text.
    size_t start = 0;
    // Each pass moves start past one '|': in "A|B|C" index 1 finds it at 1 and starts at 2, giving
    // "B". An index past the last entry ends at npos, which leaves text empty while intValue keeps
    // the index.
    for (int i = 0; i < index && start != std::string::npos; ++i) {
        start = row.choices.find('|', start);
        if (start != std::string::npos)
            ++start;
    }
    // For the last entry find returns npos; the count is then larger than what remains, and substr
    // stops at the end.
    if (index >= 0 && start != std::string::npos)
        row.text = row.choices.substr(start, row.choices.find('|', start) - start);
    return row;
}

PropertyRow& PropertyRowList::AddFile(int id, const char* name, const std::string& text)
{
    PropertyRow& row = Add(id, name, RowKind::File);
    row.text = text;
    return row;
}

const PropertyRow* PropertyRowList::Find(const char* name) const
{
    // The name is compared as a C string, so it must not be null. The returned pointer lasts only
    // until the next add.
    for (const PropertyRow& row : m_rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

std::vector<std::string> PropertyRowList::Names() const
{
    std::vector<std::string> names;
    for (const PropertyRow& row : m_rows)
        if (row.kind != RowKind::Category)
            names.push_back(row.name);
    return names;
}

int SelectedObjectCount()
{
    return g_WorldSg ? g_WorldSg->GetSelectionManager().GetNumSelected() : 0;
}

void ForEachSelectedObject(const std::function<void(ObjectClass*)>& visit)
{
    if (!g_WorldSg)
        return;
    ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    // Collected first: a visit may rename objects, which must not disturb the walk.
    std::vector<ObjectClass*> objects;
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (ObjectClass* object = selection.GetSelected(i))
            objects.push_back(object);
    // The list holds raw pointers, so a visit must not destroy an object that is still to come.
    for (ObjectClass* object : objects)
        visit(object);
}

std::string RowText(const LuaValue& value)
{
    // Numbers and other kinds are not converted; they give an empty string.
    if (value.kind == LVK_STRING && value.s)
        return value.s;
    return {};
}

} // namespace Zint

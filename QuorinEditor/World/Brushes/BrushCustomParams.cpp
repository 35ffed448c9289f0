// The registry of custom parameter kinds, the grid rows of a fill, and the script protocol every kind
// shares.
#include "World/Brushes/BrushCustomParams.h"

#include "World/ObjectScript.h"
#include "World/World.h"

#include "script/PropertyViews.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace Zint {

namespace {

// One registered kind. The functions at the end of the file reach these rows by position or by
// name.
struct KindRow {
    const char* name;
    bool onePerBrush;   // flag A
    bool offered;       // flag B
    CustomParamsFactory factory;
};

// A row's position here is the index the registry functions take, so reordering the rows changes
// what an index means. Each factory starts null and is filled in by SetCustomParamsFactory; until
// then CreateCustomParams returns null for that kind.
KindRow g_Kinds[] = {
    {"Door", true, true, nullptr},          {"Wirecutter", true, false, nullptr},
    {"Water", true, false, nullptr},        {"VolumeFog", true, false, nullptr},
    {"EnvSample", true, true, nullptr},     {"VisAreaProxy", false, true, nullptr},
    {"AnimFrame", true, true, nullptr},     {"ExplodeTri", true, false, nullptr},
    {"Cloth", true, true, nullptr},         {"ScriptPhys", true, true, nullptr},
    {"ActionMap", true, true, nullptr},     {"PlayAnimation", true, true, nullptr},
    {"Lift", true, true, nullptr},          {"LightSwitch", true, true, nullptr},
    {"ReflectionSample", true, true, nullptr},
};

// Matches case exactly, for the batch edit, while FindProperty ignores case for scripts. A null
// name or a block without a table finds nothing, and the first of two equal names wins.
const CustomParamProperty* FindRowByName(const IBrushCustomParams& block, const char* name)
{
    const CustomParamProperty* table = block.GetPropertyTable();
    for (int i = 0; name && table && i < block.GetPropertyCount(); ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}

// The id is a row's local id as stored in the table, not its position there, so a table may skip
// or reorder ids.
const CustomParamProperty* FindRow(const IBrushCustomParams& block, uint32_t id)
{
    const CustomParamProperty* table = block.GetPropertyTable();
    for (int i = 0; table && i < block.GetPropertyCount(); ++i)
        if (table[i].id == id)
            return &table[i];
    return nullptr;
}

// An item of a table row from a script value; false for types the protocol does not convert.
bool MakeItem(CustomParamItem& item, const CustomParamProperty& row, const LuaValue& value)
{
    // The id and type are set before the type is judged, so after a false result the item is half
    // filled and must be dropped.
    item.id = row.id;
    item.type = row.type;
    switch (row.type) {
    case CPT_BOOL: item.i = value.ToBool() ? 1 : 0; break;
    case CPT_INT: item.i = value.ToInt(); break;
    case CPT_FLOAT: item.f = value.ToFloat(); break;
    case CPT_STRING: item.text = value.ToStdString(); break;
    default: return false;
    }
    // Bool and int values are mirrored into f, so an int of 3 also reads as 3.0f. A string row
    // gets 0, as i keeps its default.
    item.f = row.type == CPT_FLOAT ? item.f : float(item.i);
    return true;
}

} // namespace

// ---- grid rows ----

CustomParamRow& CustomParamGrid::Add(const char* label, uint32_t id, uint32_t type)
{
    // The reference points into the vector and holds only until the next Add, so the callers fill
    // the row in at once.
    CustomParamRow& row = m_Rows.emplace_back();
    row.label = label ? label : "";
    row.id = id;
    row.type = type;
    return row;
}

// The id is a filler: Find skips category rows by type, so it is never matched.
void CustomParamGrid::AddCategory(const char* label) { Add(label, 0xFFFFFFFFu, CPT_CATEGORY); }

void CustomParamGrid::AddBool(const char* label, uint32_t id, bool value)
{
    CustomParamRow& row = Add(label, id, CPT_BOOL);
    row.i = value ? 1 : 0;
    row.f = float(row.i);
}

void CustomParamGrid::AddInt(const char* label, uint32_t id, int32_t value, float minimum, float maximum)
{
    CustomParamRow& row = Add(label, id, CPT_INT);
    row.i = value;
    // The float copy can round integers beyond 2^24; i keeps the exact value.
    row.f = float(value);
    row.minimum = minimum;
    row.maximum = maximum;
}

void CustomParamGrid::AddFloat(const char* label, uint32_t id, float value, float minimum, float maximum, float step,
                               bool live)
{
    CustomParamRow& row = Add(label, id, CPT_FLOAT);
    row.f = value;
    row.minimum = minimum;
    row.maximum = maximum;
    row.step = step;
    row.live = live;
}

void CustomParamGrid::AddString(const char* label, uint32_t id, const char* text)
{
    Add(label, id, CPT_STRING).text = text ? text : "";
}

// The index is stored as given and is not checked against the number of items.
void CustomParamGrid::AddList(const char* label, uint32_t id, int32_t index, const char* items)
{
    CustomParamRow& row = Add(label, id, CPT_LIST);
    row.i = index;
    row.items = items ? items : "";
}

void CustomParamGrid::AddVector3(const char* label, uint32_t id, const Vector3& value, float minimum, float maximum,
                                 float step, bool live)
{
    CustomParamRow& row = Add(label, id, CPT_VECTOR3);
    row.v[0] = value.x;
    row.v[1] = value.y;
    row.v[2] = value.z;
    row.minimum = minimum;
    row.maximum = maximum;
    row.step = step;
    row.live = live;
}

void CustomParamGrid::AddBrowse(const char* label, uint32_t id, const char* text, int browseCode, uint32_t pickClass,
                                const void* user, const char* filter)
{
    CustomParamRow& row = Add(label, id, CPT_BROWSE);
    row.text = text ? text : "";
    row.browseCode = browseCode;
    row.pickClass = pickClass;
    row.user = user;
    row.filter = filter ? filter : "";
}

// Returns the first match as a pointer into the rows, which a later Add or Clear invalidates.
const CustomParamRow* CustomParamGrid::Find(uint32_t id) const
{
    for (const CustomParamRow& row : m_Rows)
        if (row.type != CPT_CATEGORY && row.id == id)
            return &row;
    return nullptr;
}

// Compares the exact label and, unlike Find, can return a category row.
const CustomParamRow* CustomParamGrid::FindLabel(const char* label) const
{
    for (const CustomParamRow& row : m_Rows)
        if (label && row.label == label)
            return &row;
    return nullptr;
}

// ---- the block ----

IBrushCustomParams::IBrushCustomParams(const IBrushCustomParams& other)
    : ILuaMetaTable(other), IPropertyScript(other)
{
}

IBrushCustomParams::~IBrushCustomParams() = default;

bool IBrushCustomParams::OwnsRow(uint32_t rowId) const
{
    // With index 100 and span 20 the block owns ids 100 to 119. Testing the lower bound first
    // keeps the unsigned subtraction from wrapping, and comparing the difference avoids overflow
    // in index + span. Before the first FillGrid the span is 0 and nothing is owned.
    return m_PropertyIndex != 0xFFFFFFFFu && rowId >= m_PropertyIndex && rowId - m_PropertyIndex < m_Span;
}

void IBrushCustomParams::Regrid()
{
    if (g_WorldSg)
        g_WorldSg->GetSelectionManager().NotifyListeners();
}

void IBrushCustomParams::Redraw() { RequestWorldRedraw(); }

void IBrushCustomParams::ApplyLocal(const CustomParamItem& item)
{
    // LocalId subtracts the property index, so an index of 0 lets one OnPropertyChanged serve both
    // the grid and callers that hold local ids: grid row 305 at index 300 and script row 5 both
    // arrive as local id 5. The old index must come back afterwards, or OwnsRow and later grid
    // edits would resolve to the wrong rows.
    const uint32_t saved = m_PropertyIndex;
    m_PropertyIndex = 0;
    OnPropertyChanged(item);
    m_PropertyIndex = saved;
}

// The wrapper takes over the record and releases it in its destructor, so the caller must not
// release it as well.
void IBrushCustomParams::PushGuarded(IUndoInterface* record) const { DoAndPushUndo(new GuardedUndo(this, record)); }

// Returns the local id from the table, not the position, ready to pass to GetProperty or
// SetProperty.
int IBrushCustomParams::FindProperty(const char* name)
{
    const CustomParamProperty* table = GetPropertyTable();
    for (int i = 0; name && table && i < GetPropertyCount(); ++i)
        if (strcasecmp(table[i].name, name) == 0)
            return int(table[i].id);
    return -1;
}

bool IBrushCustomParams::GetShownRow(uint32_t localId, CustomParamRow& out)
{
    // The value is read by filling a throwaway grid, so each read costs a whole fill and a row the
    // kind does not add counts as hidden.
    CustomParamGrid scratch;
    scratch.AddCategory("");
    const uint32_t saved = m_PropertyIndex;
    m_PropertyIndex = 0;
    // Calls FillPropertyGrid and not FillGrid, so m_Span keeps the span of the real grid. The
    // index is 0 for the call so that the rows carry plain local ids.
    FillPropertyGrid(scratch);
    m_PropertyIndex = saved;
    const CustomParamRow* r = scratch.Find(localId);
    // Copied out because the scratch grid and its rows end with this function.
    if (r)
        out = *r;
    return r != nullptr;
}

LuaValue& IBrushCustomParams::GetProperty(LuaValue& out, int row)
{
    // Set first, so that a bad row, a hidden row or an unconverted type all leave nil.
    out = LuaValue::Nil();
    CustomParamRow r;
    if (row < 0 || !GetShownRow(uint32_t(row), r))
        return out;
    switch (r.type) {
    case CPT_BOOL: return out = LuaValue::Bool(r.i != 0);
    case CPT_INT: return out = LuaValue::Int(r.i);
    case CPT_FLOAT: return out = LuaValue::Float(r.f);
    // The row is a local copy whose string ends on return, so its characters are passed through
    // TempText instead of being pointed to directly.
    case CPT_STRING: return out = LuaValue::Str(views::TempText(r.text.c_str()));
    default: return out;
    }
}

// Writes at once without making an undo record; SetValue is the path that adds one. The row is
// checked against the table and not the shown rows, so a hidden row can be written although
// GetProperty reads it as nil.
bool IBrushCustomParams::SetProperty(int row, const LuaValue& value)
{
    const CustomParamProperty* r = row >= 0 ? FindRow(*this, uint32_t(row)) : nullptr;
    CustomParamItem item;
    if (!r || !MakeItem(item, *r, value))
        return false;
    ApplyLocal(item);
    return true;
}

LuaValue& IBrushCustomParams::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    if (key.kind != LVK_STRING || !key.s)
        return out;
    const int row = FindProperty(key.s);
    return row < 0 ? out : GetProperty(out, row);
}

void IBrushCustomParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING || !key.s)
        return;
    const int row = FindProperty(key.s);
    // Nothing is written here directly: the record carries the row and value, and PushGuarded
    // executes it. The record holds a bare pointer to this block, which is why it must go through
    // the guard.
    if (row >= 0)
        PushGuarded(new PropertyScript_Undo(static_cast<IPropertyScript*>(this), row, value));
}

void IBrushCustomParams::SetPropertyText(const char* name, const char* text)
{
    const CustomParamProperty* row = FindRowByName(*this, name);
    if (!row)
        return;
    const char* t = text ? text : "";
    CustomParamItem item;
    item.id = row->id;
    item.type = row->type;
    switch (row->type) {
    // Only a leading nonzero number turns the flag on, so "1" gives 1 while "true" parses as 0.
    case CPT_BOOL: item.i = std::atoi(t) != 0 ? 1 : 0; break;
    case CPT_INT: item.i = std::atoi(t); break;
    case CPT_FLOAT: item.f = float(std::atof(t)); break;
    case CPT_STRING: item.text = t; break;
    // Components the text does not supply stay 0: "1 2" gives 1, 2, 0.
    case CPT_VECTOR3: std::sscanf(t, "%f %f %f", &item.v[0], &item.v[1], &item.v[2]); break;
    case CPT_VECTOR4: std::sscanf(t, "%f %f %f %f", &item.v[0], &item.v[1], &item.v[2], &item.v[3]); break;
    default: return;   // lists, colours and files are not converted from text
    }
    // The same mirroring into f as MakeItem does for script values.
    if (row->type == CPT_BOOL || row->type == CPT_INT)
        item.f = float(item.i);
    ApplyLocal(item);   // the row index the grid gave the block stays
}

std::string IBrushCustomParams::GetPropertyText(const char* name)
{
    // The table only turns the name into an id; the value and the type used below come from the
    // row as shown.
    const CustomParamProperty* row = FindRowByName(*this, name);
    CustomParamRow r;
    if (!row || !GetShownRow(row->id, r))
        return {};
    char text[128];
    switch (r.type) {
    case CPT_BOOL: return r.i != 0 ? "1" : "0";
    case CPT_INT: return std::to_string(r.i);
    // Nine significant digits are enough for a float to survive the trip to text and back through
    // SetPropertyText.
    case CPT_FLOAT: std::snprintf(text, sizeof text, "%.9g", double(r.f)); return text;
    case CPT_STRING: return r.text;
    case CPT_VECTOR3: std::snprintf(text, sizeof text, "%.9g %.9g %.9g", double(r.v[0]), double(r.v[1]), double(r.v[2])); return text;
    case CPT_VECTOR4:
        std::snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g", double(r.v[0]), double(r.v[1]), double(r.v[2]), double(r.v[3]));
        return text;
    default: return {};
    }
}

// ---- guarded records ----

GuardedUndo::~GuardedUndo()
{
    // The wrapper owns the record, so it is released even when the block is long gone.
    if (m_Inner)
        m_Inner->Release();
}

void GuardedUndo::Undo()
{
    // The token is weak: the history does not keep a removed block alive, and its record turns
    // into a step that does nothing.
    if (m_Inner && !m_Life.expired())
        m_Inner->Undo();
}

void GuardedUndo::Redo()
{
    // Redo needs the same test, since the block can be destroyed between an undo and its redo.
    if (m_Inner && !m_Life.expired())
        m_Inner->Redo();
}

// ---- registry ----

int GetCustomParamsKindCount() { return int(sizeof g_Kinds / sizeof g_Kinds[0]); }

const char* GetCustomParamsKindName(int index)
{
    return index >= 0 && index < GetCustomParamsKindCount() ? g_Kinds[index].name : nullptr;
}

bool GetCustomParamsFlagA(int index)
{
    return index >= 0 && index < GetCustomParamsKindCount() && g_Kinds[index].onePerBrush;
}

bool GetCustomParamsFlagB(int index) { return index >= 0 && index < GetCustomParamsKindCount() && g_Kinds[index].offered; }

bool GetCustomParamsFlagAByName(const char* name)
{
    for (const KindRow& row : g_Kinds)
        if (name && std::strcmp(row.name, name) == 0)
            return row.onePerBrush;
    // A null name ends up here too, so a name that is not registered counts as limited to one
    // block per brush.
    return true;
}

void GetCustomParamsPropertyNames(int index, std::vector<std::string>& out)
{
    if (index < 0 || index >= GetCustomParamsKindCount() || !g_Kinds[index].factory)
        return;
    // The table is reached through a virtual call on a block, so a temporary one is made just to
    // read it. It lives until the names have been copied into out, which is appended to and not
    // cleared.
    const std::unique_ptr<IBrushCustomParams> sample = g_Kinds[index].factory();
    const CustomParamProperty* table = sample ? sample->GetPropertyTable() : nullptr;
    for (int i = 0; table && i < sample->GetPropertyCount(); ++i)
        out.emplace_back(table[i].name);
}

bool SetCustomParamsFactory(const char* kindName, CustomParamsFactory factory)
{
    if (!kindName)
        return false;
    for (KindRow& row : g_Kinds)
        if (std::strcmp(row.name, kindName) == 0) {
            // Replaces any earlier factory; blocks already made are not affected.
            row.factory = factory;
            return true;
        }
    return false;
}

std::unique_ptr<IBrushCustomParams> CreateCustomParams(const char* kindName)
{
    if (!kindName)
        return nullptr;
    // The first name match decides: a kind without a factory returns null at once.
    for (const KindRow& row : g_Kinds)
        if (strcasecmp(row.name, kindName) == 0)
            return row.factory ? row.factory() : nullptr;
    return nullptr;
}

} // namespace Zint

/*
 * Implements typed parameter blocks and the custom attributes that carry them. A description lists
 * the parameters, and a block built from it holds one slot of values per parameter in the same
 * order, so an ID resolves to an index that serves both lists. Typed reads and writes pass through
 * one pair of checked templates, which compare the parameter's storage kind and the entry index
 * before touching a value. Table edits use the same lookup but only accept parameters marked as
 * tables. Attributes own their blocks, a container owns the attributes, and an Animatable creates
 * its container on first request.
 */
#include "Platform/modelhost/ParamBlock.h"

#include "Platform/win32/AsciiCase.h"

#include <algorithm>

namespace Zint::Host {

// Defined here, where ICustAttribContainer is a complete type, because destroying the owned
// container needs its full definition.
Animatable::Animatable() = default;
Animatable::~Animatable() = default;

// Creates the container on the first call and returns the same one afterwards. The Animatable
// keeps ownership, so callers must not delete it.
ICustAttribContainer* Animatable::AllocCustAttribContainer()
{
    if (!m_custAttribs)
        m_custAttribs = std::make_unique<ICustAttribContainer>();
    return m_custAttribs.get();
}

// Maps a parameter type to the ParamValue field that holds it. The table bit is masked off first,
// so TYPE_FLOAT | TYPE_TAB gives Float just as TYPE_FLOAT does. A new type that is not stored as
// an int needs its own case, or it falls into Int.
ParamStorage StorageOf(int type)
{
    switch (type & ~TYPE_TAB) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
        return ParamStorage::Float;
    case TYPE_RGBA:
    case TYPE_POINT3:
        return ParamStorage::Point3;
    case TYPE_POINT4:
    case TYPE_FRGBA:
        return ParamStorage::Point4;
    case TYPE_STRING:
    case TYPE_FILENAME:
    case TYPE_BITMAP:
        return ParamStorage::String;
    case TYPE_MATRIX3:
        return ParamStorage::Matrix;
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_INODE:
        return ParamStorage::Reference;
    default:
        return ParamStorage::Int;  // ints, bools, times, indices, radio buttons
    }
}

namespace {

struct TypeName {
    int type;
    const char* name;
};
// Used in both directions, so each type and each name should appear once; the first match wins.
constexpr TypeName kTypeNames[] = {
    {TYPE_FLOAT, "float"},   {TYPE_INT, "int"},         {TYPE_RGBA, "rgb"},         {TYPE_POINT3, "point3"},
    {TYPE_BOOL, "bool"},     {TYPE_ANGLE, "angle"},     {TYPE_PCNT_FRAC, "percent"}, {TYPE_WORLD, "world"},
    {TYPE_STRING, "string"}, {TYPE_FILENAME, "filename"}, {TYPE_TIMEVALUE, "time"},  {TYPE_RADIOBTN_INDEX, "radio"},
    {TYPE_MTL, "material"},  {TYPE_TEXMAP, "texmap"},   {TYPE_BITMAP, "bitmap"},    {TYPE_INODE, "node"},
    {TYPE_INDEX, "index"},   {TYPE_MATRIX3, "matrix3"}, {TYPE_POINT4, "point4"},    {TYPE_FRGBA, "rgba"},
};

}  // namespace

// A type absent from the table reads as "int", so its name does not lead back to the same type
// through ParamTypeFromName.
const char* ParamTypeName(int type)
{
    for (const TypeName& t : kTypeNames)
        if (t.type == (type & ~TYPE_TAB))
            return t.name;
    return "int";
}

// Ignores ASCII case and returns -1 for an unknown name. The result never carries the table bit;
// the caller has to pass that on separately.
int ParamTypeFromName(std::string_view name)
{
    for (const TypeName& t : kTypeNames)
        if (Ascii::EqualsNoCase(name, t.name))
            return t.type;
    return -1;
}

// Appends without checking for duplicates, and lookups by ID stop at the first match, so a second
// parameter with the same ID would be unreachable by ID. The returned reference is the stored
// entry, letting the caller fill in its remaining fields.
ParamDef& ParamBlockDesc2::Add(ParamID pid, std::string_view name, int type, bool table)
{
    ParamDef d;
    d.id = pid;
    d.int_name = std::string(name);
    // The table bit is split into its own flag, so d.type can be compared directly.
    // GetParameterType joins the two again.
    d.type = type & ~TYPE_TAB;
    d.table = table || (type & TYPE_TAB) != 0;
    params.push_back(std::move(d));
    return params.back();
}

const ParamDef* ParamBlockDesc2::Find(ParamID pid) const
{
    for (const ParamDef& d : params)
        if (d.id == pid)
            return &d;
    return nullptr;
}

const ParamDef* ParamBlockDesc2::FindByName(std::string_view name) const
{
    for (const ParamDef& d : params)
        if (Ascii::EqualsNoCase(d.int_name, name))
            return &d;
    return nullptr;
}

// Builds the slots parallel to m_desc.params. A plain parameter starts with exactly one value, its
// default, while a table starts empty. The body reads m_desc because desc has already been moved
// from.
IParamBlock2::IParamBlock2(ParamBlockDesc2 desc) : m_desc(std::move(desc))
{
    m_slots.resize(m_desc.params.size());
    for (size_t i = 0; i < m_desc.params.size(); ++i)
        if (!m_desc.params[i].table)
            m_slots[i].values.push_back(m_desc.params[i].def);
}

ParamID IParamBlock2::IndextoID(int index) const
{
    return index >= 0 && index < NumParams() ? m_desc.params[size_t(index)].id : ParamID(-1);
}

int IParamBlock2::IDtoIndex(ParamID pid) const
{
    for (size_t i = 0; i < m_desc.params.size(); ++i)
        if (m_desc.params[i].id == pid)
            return int(i);
    return -1;
}

// ParamID(-1) means not found, so no real parameter may use that ID.
ParamID IParamBlock2::FindParamID(std::string_view name) const
{
    const ParamDef* d = m_desc.FindByName(name);
    return d ? d->id : ParamID(-1);
}

int IParamBlock2::GetParameterType(ParamID pid) const
{
    const ParamDef* d = m_desc.Find(pid);
    return d ? (d->type | (d->table ? TYPE_TAB : 0)) : -1;
}

// The def output is written only when a slot is returned; callers therefore test the slot before
// they read def.
const IParamBlock2::Slot* IParamBlock2::SlotOf(ParamID pid, const ParamDef** def) const
{
    const int index = IDtoIndex(pid);
    if (index < 0)
        return nullptr;
    if (def)
        *def = &m_desc.params[size_t(index)];
    return &m_slots[size_t(index)];
}

// Checks the ID and the entry index but not the storage kind, so the caller must pick the right
// field. Don't keep the pointer across SetCount, Insert or Delete, which can move the values.
const ParamValue* IParamBlock2::Entry(ParamID pid, int tab) const
{
    const Slot* slot = SlotOf(pid);
    if (!slot || tab < 0 || size_t(tab) >= slot->values.size())
        return nullptr;
    return &slot->values[size_t(tab)];
}

ParamValue* IParamBlock2::Entry(ParamID pid, int tab)
{
    return const_cast<ParamValue*>(static_cast<const IParamBlock2*>(this)->Entry(pid, tab));
}

// Calls read only when the ID exists, the storage kind matches exactly and tab is in range;
// otherwise the caller's variable keeps its old value. Nothing is converted: asking for an int
// from a float parameter fails.
template <class F> bool IParamBlock2::Get(ParamID pid, int tab, ParamStorage kind, F read) const
{
    const ParamDef* def = nullptr;
    const Slot* slot = SlotOf(pid, &def);
    if (!slot || StorageOf(def->type) != kind || tab < 0 || size_t(tab) >= slot->values.size())
        return false;
    read(slot->values[size_t(tab)]);
    return true;
}

// Applies the same checks as Get and never grows a table, so SetCount, Append or Insert must
// create an entry before it can be written.
template <class F> bool IParamBlock2::Set(ParamID pid, int tab, ParamStorage kind, F write)
{
    const ParamDef* def = nullptr;
    Slot* slot = const_cast<Slot*>(SlotOf(pid, &def));
    if (!slot || StorageOf(def->type) != kind || tab < 0 || size_t(tab) >= slot->values.size())
        return false;
    write(slot->values[size_t(tab)]);
    return true;
}

// The time argument is ignored in these overloads: a parameter has one value for all times.
bool IParamBlock2::GetValue(ParamID pid, TimeValue, float& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Float, [&](const ParamValue& e) { v = e.f; });
}
bool IParamBlock2::GetValue(ParamID pid, TimeValue, int& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Int, [&](const ParamValue& e) { v = e.i; });
}
bool IParamBlock2::GetValue(ParamID pid, TimeValue, Point3& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Point3, [&](const ParamValue& e) { v = {e.p.x, e.p.y, e.p.z}; });
}
bool IParamBlock2::GetValue(ParamID pid, TimeValue, Point4& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Point4, [&](const ParamValue& e) { v = e.p; });
}
// Colors share Point3 storage, so an RGB parameter can be read as either Color or Point3.
bool IParamBlock2::GetValue(ParamID pid, TimeValue, Color& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Point3, [&](const ParamValue& e) { v = {e.p.x, e.p.y, e.p.z}; });
}
bool IParamBlock2::GetValue(ParamID pid, TimeValue, std::string& v, int tab) const
{
    return Get(pid, tab, ParamStorage::String, [&](const ParamValue& e) { v = e.s; });
}
bool IParamBlock2::GetValue(ParamID pid, TimeValue, Matrix3& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Matrix, [&](const ParamValue& e) { v = e.m; });
}
bool IParamBlock2::GetValue(ParamID pid, TimeValue, Animatable*& v, int tab) const
{
    return Get(pid, tab, ParamStorage::Reference, [&](const ParamValue& e) { v = e.ref; });
}

bool IParamBlock2::SetValue(ParamID pid, TimeValue, float v, int tab)
{
    return Set(pid, tab, ParamStorage::Float, [&](ParamValue& e) { e.f = v; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, int v, int tab)
{
    return Set(pid, tab, ParamStorage::Int, [&](ParamValue& e) { e.i = v; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, const Point3& v, int tab)
{
    // The unused fourth component is set to 0, leaving no stale value in the shared four-component
    // field.
    return Set(pid, tab, ParamStorage::Point3, [&](ParamValue& e) { e.p = {v.x, v.y, v.z, 0}; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, const Point4& v, int tab)
{
    return Set(pid, tab, ParamStorage::Point4, [&](ParamValue& e) { e.p = v; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, const Color& v, int tab)
{
    return Set(pid, tab, ParamStorage::Point3, [&](ParamValue& e) { e.p = {v.r, v.g, v.b, 0}; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, const char* v, int tab)
{
    // A null pointer is stored as an empty string, since assigning null to a std::string is
    // undefined.
    return Set(pid, tab, ParamStorage::String, [&](ParamValue& e) { e.s = v ? v : ""; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, const Matrix3& v, int tab)
{
    return Set(pid, tab, ParamStorage::Matrix, [&](ParamValue& e) { e.m = v; });
}
bool IParamBlock2::SetValue(ParamID pid, TimeValue, Animatable* v, int tab)
{
    return Set(pid, tab, ParamStorage::Reference, [&](ParamValue& e) { e.ref = v; });
}

// A failed read gives 0, which looks the same as a stored 0; use GetValue where the difference
// matters. GetInt and GetStr behave alike, with 0 and an empty string.
float IParamBlock2::GetFloat(ParamID pid, TimeValue t, int tab) const
{
    float v = 0;
    return GetValue(pid, t, v, tab) ? v : 0.0f;
}
int IParamBlock2::GetInt(ParamID pid, TimeValue t, int tab) const
{
    int v = 0;
    return GetValue(pid, t, v, tab) ? v : 0;
}
std::string IParamBlock2::GetStr(ParamID pid, TimeValue t, int tab) const
{
    std::string v;
    return GetValue(pid, t, v, tab) ? v : std::string();
}

// Returns -1 for an unknown ID, 0 for an empty table and 1 for a plain parameter.
int IParamBlock2::Count(ParamID pid) const
{
    const Slot* slot = SlotOf(pid);
    return slot ? int(slot->values.size()) : -1;
}

bool IParamBlock2::SetCount(ParamID pid, int n)
{
    const ParamDef* def = nullptr;
    Slot* slot = const_cast<Slot*>(SlotOf(pid, &def));
    if (!slot || !def->table || n < 0)
        return false;
    // Growing fills the new entries with the parameter's default; shrinking drops entries from the
    // end.
    slot->values.resize(size_t(n), def->def);
    return true;
}

// Returns the new entry count, not the index of the first added entry: adding 2 to a table of 3
// gives 5. Unknown IDs and plain parameters give -1, the latter because Insert refuses them.
int IParamBlock2::Append(ParamID pid, int num, const ParamValue* values)
{
    const int at = Count(pid);
    return at >= 0 && Insert(pid, at, num, values) ? at + num : -1;
}

bool IParamBlock2::Insert(ParamID pid, int at, int num, const ParamValue* values)
{
    const ParamDef* def = nullptr;
    Slot* slot = const_cast<Slot*>(SlotOf(pid, &def));
    // A position equal to the size is allowed and appends.
    if (!slot || !def->table || num < 0 || at < 0 || size_t(at) > slot->values.size())
        return false;
    // The new entries are gathered in a separate vector first, so values may point into this same
    // table. With null values they stay at the default; otherwise values must hold at least num
    // entries.
    std::vector<ParamValue> add(size_t(num), def->def);
    if (values)
        std::copy(values, values + num, add.begin());
    slot->values.insert(slot->values.begin() + at, add.begin(), add.end());
    return true;
}

bool IParamBlock2::Delete(ParamID pid, int start, int num)
{
    const ParamDef* def = nullptr;
    Slot* slot = const_cast<Slot*>(SlotOf(pid, &def));
    // The sum is taken in size_t, so two large ints cannot overflow. With 5 entries, start 3 and
    // num 2 pass, while num 3 is refused and nothing is removed.
    if (!slot || !def->table || start < 0 || num < 0 || size_t(start) + size_t(num) > slot->values.size())
        return false;
    slot->values.erase(slot->values.begin() + start, slot->values.begin() + start + num);
    return true;
}

IParamBlock2* CustAttrib::GetParamBlockByID(BlockID bid) const
{
    for (const auto& b : m_blocks)
        if (b->ID() == bid)
            return b.get();
    return nullptr;
}

IParamBlock2* CustAttrib::AddParamBlock(ParamBlockDesc2 desc)
{
    // Blocks are held by pointer, so addresses handed out earlier stay valid as the list grows.
    m_blocks.push_back(std::make_unique<IParamBlock2>(std::move(desc)));
    return m_blocks.back().get();
}

CustAttrib* ICustAttribContainer::GetCustAttrib(int i) const
{
    return i >= 0 && i < GetNumCustAttribs() ? m_attribs[size_t(i)].get() : nullptr;
}

void ICustAttribContainer::AppendCustAttrib(std::unique_ptr<CustAttrib> attrib)
{
    if (attrib)
        m_attribs.push_back(std::move(attrib));
}

void ICustAttribContainer::InsertCustAttrib(int at, std::unique_ptr<CustAttrib> attrib)
{
    if (!attrib)
        return;
    // Out-of-range positions are pulled to the nearest end: with 2 attributes, 9 appends and -1
    // inserts at the front.
    at = std::clamp(at, 0, GetNumCustAttribs());
    m_attribs.insert(m_attribs.begin() + at, std::move(attrib));
}

// The returned owner is discarded at once, which destroys the attribute.
void ICustAttribContainer::RemoveCustAttrib(int i) { ReleaseCustAttrib(i); }

// Hands ownership to the caller and closes the gap, so later attributes move down one index. An
// index out of range gives null.
std::unique_ptr<CustAttrib> ICustAttribContainer::ReleaseCustAttrib(int i)
{
    if (i < 0 || i >= GetNumCustAttribs())
        return nullptr;
    std::unique_ptr<CustAttrib> a = std::move(m_attribs[size_t(i)]);
    m_attribs.erase(m_attribs.begin() + i);
    return a;
}

CustAttrib* ICustAttribContainer::FindCustAttrib(const Class_ID& id) const
{
    // Entries can be dereferenced unchecked because append and insert both turn null away.
    for (const auto& a : m_attribs)
        if (a->ClassID() == id)
            return a.get();
    return nullptr;
}

}  // namespace Zint::Host

/*
 * Builds and searches a list of typed records grouped in categories. Each typed Add goes through
 * Append, which puts the record in the current category and copies the list's shared callback,
 * user data and flags into it; numeric types pass through AppendRanged first, which puts their
 * range in order. A category must be current before records are added, and the shared settings
 * must be set before the records that should carry them. Lookups walk the categories in the order
 * they were added and return pointers into the vectors, so growing those vectors can leave an
 * earlier pointer dangling.
 */
#include "Platform/ui/PropertyList.h"

#include "Platform/ui/ItemList.h"

#include <utility>

namespace Zint {

namespace {

constexpr size_t kMaxChoice = 511;
constexpr size_t kMaxCategoryPart = 511;

// The sizes must agree as well, so a name can't pass for a longer one that it only begins.
bool SameName(std::string_view a, std::string_view b) { return gui::ItemList::CompareNoCase(a, b) == 0 && a.size() == b.size(); }

} // namespace

// "A|B" gives "A" and "B". Empty parts are kept so that list indexes stay in step: "A||C" gives
// three choices with an empty one at index 1, and "A|" ends with an empty choice.
std::vector<std::string> DeclProperty::Choices() const
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        const std::string_view part = std::string_view(text).substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        out.emplace_back(part.substr(0, kMaxChoice));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out;
}

DeclCategory* CDeclPropertyList::AddCategory(const char* name, bool expanded)
{
    // When the default category exists already, `expanded` is ignored and the category keeps the
    // state it was created with.
    if (!name && m_Default >= 0) {
        m_Current = m_Default;
        return &m_Categories[size_t(m_Current)];
    }
    DeclCategory c;
    c.name = name ? name : "";
    c.expanded = expanded ? 1 : 0;
    m_Categories.push_back(std::move(c));
    m_Current = int(m_Categories.size()) - 1;
    // Only a null name sets m_Default. An empty string appends a new unnamed category on every
    // call.
    if (!name)
        m_Default = m_Current;
    return &m_Categories.back();
}

DeclProperty* CDeclPropertyList::Append(std::string_view name, uint16_t type, int id)
{
    if (m_Current < 0)
        return nullptr;
    DeclProperty r;
    r.name = name;
    r.type = type;
    r.id = id;
    // The cast is needed because the OR of two 16-bit values is computed as int.
    r.flags = uint16_t(m_Flags | PROPF_ELLIPSIS);
    r.onChange = m_OnChange;
    r.userData = m_UserData;
    auto& records = m_Categories[size_t(m_Current)].records;
    records.push_back(std::move(r));
    return &records.back();
}

DeclProperty* CDeclPropertyList::AppendRanged(std::string_view name, uint16_t type, int id, float minimum,
                                              float maximum, float step)
{
    // A range of zero width is opened to one unit, so 0..0 becomes 0..1; a reversed one such as
    // 10..2 is swapped to 2..10. The value itself is not fitted to the range by the callers.
    if (minimum == maximum)
        maximum = minimum + 1.0f;
    else if (maximum < minimum)
        std::swap(minimum, maximum);
    DeclProperty* r = Append(name, type, id);
    if (r) {
        r->minimum = minimum;
        r->maximum = maximum;
        r->step = step;
    }
    return r;
}

DeclProperty* CDeclPropertyList::AddProperty(void* userData)
{
    // Gives a blank record of type 0 and id -1 for the caller to fill in. The argument counts only
    // while the list has no user data of its own.
    DeclProperty* r = Append("", 0, -1);
    if (r && !m_UserData)
        r->userData = userData;
    return r;
}

DeclProperty* CDeclPropertyList::AddString(std::string_view name, std::string_view text, int id)
{
    DeclProperty* r = Append(name, PROP_STRING, id);
    if (r)
        r->text = text;
    return r;
}

DeclProperty* CDeclPropertyList::AddBool(std::string_view name, bool value, int id)
{
    DeclProperty* r = Append(name, PROP_BOOL, id);
    if (r)
        r->intValue = value ? 1 : 0;
    return r;
}

DeclProperty* CDeclPropertyList::AddColor(std::string_view name, uint32_t color, int id)
{
    DeclProperty* r = Append(name, PROP_COLOR, id);
    // Drops the top byte, so 0xFF102030 is stored as 0x102030 and the signed field never goes
    // negative.
    if (r)
        r->intValue = int32_t(color & 0xFFFFFFu);
    return r;
}

DeclProperty* CDeclPropertyList::AddList(std::string_view name, int index, std::string_view choices, int id)
{
    DeclProperty* r = Append(name, PROP_LIST, id);
    if (r) {
        // The index is stored without a check against the number of choices.
        r->intValue = index;
        r->text = choices;
    }
    return r;
}

DeclProperty* CDeclPropertyList::AddInt(std::string_view name, int value, int id, int minimum, int maximum)
{
    DeclProperty* r = AppendRanged(name, PROP_INT, id, float(minimum), float(maximum), 1.0f);
    if (r)
        r->intValue = value;
    return r;
}

DeclProperty* CDeclPropertyList::AddFloat(std::string_view name, float value, int id, float minimum, float maximum,
                                          float step)
{
    DeclProperty* r = AppendRanged(name, PROP_FLOAT, id, minimum, maximum, step);
    if (r)
        r->floatValue[0] = value;
    return r;
}

DeclProperty* CDeclPropertyList::AddVector3(std::string_view name, const float value[3], int id, float minimum,
                                            float maximum, float step)
{
    DeclProperty* r = AppendRanged(name, PROP_VECTOR3, id, minimum, maximum, step);
    if (r)
        for (int i = 0; i < 3; ++i)
            r->floatValue[i] = value[i];
    return r;
}

DeclProperty* CDeclPropertyList::AddVector4(std::string_view name, const float value[4], int id, float minimum,
                                            float maximum, float step)
{
    DeclProperty* r = AppendRanged(name, PROP_VECTOR4, id, minimum, maximum, step);
    if (r)
        for (int i = 0; i < 4; ++i)
            r->floatValue[i] = value[i];
    return r;
}

DeclProperty* CDeclPropertyList::FindProperty(int id, int category)
{
    if (category < 0) {
        // Goes by the empty name, not by m_Default, and stops at the first such category even if
        // the id is missing there.
        for (DeclCategory& c : m_Categories)
            if (c.name.empty()) {
                for (DeclProperty& r : c.records)
                    if (r.id == id)
                        return &r;
                return nullptr;
            }
        return nullptr;
    }
    DeclCategory* c = GetCategory(category);
    if (!c)
        return nullptr;
    for (DeclProperty& r : c->records)
        if (r.id == id)
            return &r;
    return nullptr;
}

DeclProperty* CDeclPropertyList::FindByName(std::string_view name, int category)
{
    auto search = [&](DeclCategory& c, std::string_view wanted) -> DeclProperty* {
        for (DeclProperty& r : c.records)
            if (SameName(r.name, wanted))
                return &r;
        return nullptr;
    };
    // With an index the name is taken whole, so a record name that contains a slash can be found
    // only this way.
    if (category >= 0) {
        DeclCategory* c = GetCategory(category);
        return c ? search(*c, name) : nullptr;
    }
    const size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        // Only the category part is cut; the record name starts after the first slash, and any
        // later slashes belong to it. The first category that matches decides the result, even if
        // a later one has the same name.
        const std::string_view cat = name.substr(0, std::min(slash, kMaxCategoryPart));
        for (DeclCategory& c : m_Categories)
            if (SameName(c.name, cat))
                return search(c, name.substr(slash + 1));
        return nullptr;
    }
    for (DeclCategory& c : m_Categories)
        if (c.name.empty())
            return search(c, name);
    return nullptr;
}

DeclCategory* CDeclPropertyList::GetCategory(int index)
{
    return index >= 0 && index < int(m_Categories.size()) ? &m_Categories[size_t(index)] : nullptr;
}

DeclProperty* CDeclPropertyList::Record(int category, int index)
{
    DeclCategory* c = GetCategory(category);
    return c && index >= 0 && index < int(c->records.size()) ? &c->records[size_t(index)] : nullptr;
}

void CDeclPropertyList::Clear()
{
    // Both indexes must go back to -1 with the categories: a stale m_Default would make
    // AddCategory(nullptr) index an empty vector, and a stale m_Current would do the same in
    // Append. Until a category is added again, each Add returns null.
    m_Categories.clear();
    m_Current = -1;
    m_Default = -1;
}

void CDeclPropertyList::CollectProperties(std::vector<DeclProperty>& out) const
{
    out.clear();
    // The records are copied in category order, without a mark of where one category ends.
    for (const DeclCategory& c : m_Categories)
        out.insert(out.end(), c.records.begin(), c.records.end());
}

} // namespace Zint

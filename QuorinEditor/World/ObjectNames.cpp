// Unique names (one counter per base name) and identifiers (a global counter, then the first free value
// of a map of the identifiers in use).
#include "World/ObjectClass.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Zint {

namespace {

constexpr int kMaxNameLength = ObjectClass::kMaxNameLength;
// The counter hands out 0 to 0xFFFFFFFB; the top four values are never produced.
constexpr uint32_t kFirstReservedIdentifier = 0xFFFFFFFCu;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct NameState {
    using Counters = std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>>;
    // Base name to the number its next generated name gets at least. Only looked up by key, so a hash
    // map serves; keys compare byte by byte.
    Counters counters;
    // The counter the last lookup found: names met in a row mostly share their base. Elements of the
    // map keep their place when it grows; the map is only ever emptied whole.
    Counters::value_type* last = nullptr;
    bool registration = true;

    // The counter of a base, null when there is none.
    int32_t* Find(std::string_view base)
    {
        if (last && last->first == base)
            return &last->second;
        const auto it = counters.find(base);
        if (it == counters.end())
            return nullptr;
        last = &*it;
        return &it->second;
    }
    void Add(std::string_view base, int32_t value) { last = &*counters.emplace(std::string(base), value).first; }
    void Clear()
    {
        counters.clear();
        last = nullptr;
    }
};

NameState& Names()
{
    static NameState state;
    return state;
}

struct IdentifierState {
    uint32_t next = 0;
    std::unique_ptr<std::map<uint32_t, ObjectClass*>> map;
    uint32_t probeBase = 1;
    std::vector<ObjectClass*> withoutIdentifier;
};

IdentifierState& Ids()
{
    static IdentifierState state;
    return state;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of digits, saturating instead of overflowing.
int32_t DigitsValue(std::string_view digits)
{
    int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > INT32_MAX - 2)
            return INT32_MAX - 2;
    }
    return int32_t(v);
}

// Index of the last character before the trailing digits (-1 when all are digits).
int LastNonDigit(std::string_view text)
{
    int i = int(text.size()) - 1;
    while (i >= 0 && IsDigit(text[size_t(i)]))
        --i;
    return i;
}

} // namespace

// ---- names ----

void ObjectClass::SetName(const char* name)
{
    m_Name.Assign(name ? name : "");
    if (name && Names().registration)
        RegisterUniqueName(name);
}

bool ObjectClass::EnableNameRegistration(bool on)
{
    Names().registration = on;
    return on;
}

void ObjectClass::ClearUniqueNames() { Names().Clear(); }

void ObjectClass::SetMadeName(const char* base)
{
    String name(base ? base : "");
    MakeUniqueName(name);
    EnableNameRegistration(false);
    SetName(name.GetText());
    EnableNameRegistration(true);
}

void ObjectClass::MakeUniqueName(String& name)
{
    std::string_view text = name.GetText();
    ZINT_ASSERT_TEXT(text.size() <= size_t(kMaxNameLength), "l <= 512");
    text = text.substr(0, kMaxNameLength);
    const int length = int(text.size());
    const int i = LastNonDigit(text);
    int32_t value = 0;
    std::string_view base = text;
    if (i >= 1 && i != length - 1) {
        value = DigitsValue(text.substr(size_t(i) + 1));
        base = text.substr(0, size_t(i) + 1);
    }
    NameState& names = Names();
    int32_t* counter = names.Find(base);
    if (!counter) {
        names.Add(base, value + 1);
        if (text.size() != size_t(name.GetLength()))
            name.Assign(std::string(text).c_str());
        return;
    }
    int32_t number = 0;
    if (*counter < value) {
        number = value + 1;
        *counter = value + 2;
    } else {
        number = *counter;
        *counter = *counter < INT32_MAX ? *counter + 1 : *counter;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02d", number);
    std::string result(base);
    result += suffix;
    name.Assign(result.c_str());
}

void ObjectClass::RegisterUniqueName(const char* name)
{
    if (!name)
        return;
    std::string_view text = name;
    ZINT_ASSERT_TEXT(text.size() < size_t(kMaxNameLength), "l < 512");
    text = text.substr(0, kMaxNameLength - 1);
    const int length = int(text.size());
    const int i = LastNonDigit(text);
    NameState& names = Names();
    if (i >= 0 && i != length - 1) {
        const std::string_view base = text.substr(0, size_t(i) + 1);
        const int32_t value = DigitsValue(text.substr(size_t(i) + 1));
        int32_t* counter = names.Find(base);
        if (!counter)
            names.Add(base, value + 1);
        else if (value >= *counter)
            *counter = value + 1;
        return;
    }
    if (!names.Find(text))
        names.Add(text, 1);
}

// ---- identifiers ----

void ObjectClass::AssignIdentifier()
{
    ZINT_ASSERT_TEXT(m_ObjectIdentifier == kNoIdentifier, "m_ObjectIdentifier==ZINT_INVALID");
    IdentifierState& ids = Ids();
    if (ids.next < kFirstReservedIdentifier) {
        m_ObjectIdentifier = ids.next++;
        if (ids.map)
            ids.map->emplace(m_ObjectIdentifier, this);
        return;
    }
    if (!ids.map)
        BuildIdentifierMap();
    // The first free value at or above the base, then from 0 up to it.
    auto firstFree = [&](uint32_t from, uint32_t end, uint32_t& out) {
        uint32_t candidate = from;
        for (auto it = ids.map->lower_bound(from); candidate < end; ++it, ++candidate) {
            if (it == ids.map->end() || it->first != candidate) {
                out = candidate;
                return true;
            }
        }
        return false;
    };
    uint32_t found = 0;
    const uint32_t base = std::min(ids.probeBase, kFirstReservedIdentifier);
    if (firstFree(base, kFirstReservedIdentifier, found) || firstFree(0, base, found)) {
        ids.probeBase = found;
        m_ObjectIdentifier = found;
        ids.map->emplace(found, this);
        return;
    }
    LogPrint("WARNING: Failed to assign object identifier to %s\n", GetName());
}

void ObjectClass::ReassignIdentifier()
{
    m_ObjectIdentifier = kNoIdentifier;
    AssignIdentifier();
}

void ObjectClass::ResetIdentifierCounter() { Ids().next = 0; }
uint32_t ObjectClass::GetNextIdentifier() { return Ids().next; }
void ObjectClass::SetNextIdentifier(uint32_t next) { Ids().next = next; }
bool ObjectClass::HasIdentifierMap() { return Ids().map != nullptr; }
uint32_t ObjectClass::GetIdentifierProbeBase() { return Ids().probeBase; }
int ObjectClass::GetObjectsWithoutIdentifierCount()
{
    const auto& queued = Ids().withoutIdentifier;
    return int(std::count_if(queued.begin(), queued.end(), [](ObjectClass* o) { return o != nullptr; }));
}

void ObjectClass::BuildIdentifierMap()
{
    IdentifierState& ids = Ids();
    ZINT_ASSERT_TEXT(ids.map == nullptr, "s_IdentifierMap==NULL");
    ids.map = std::make_unique<std::map<uint32_t, ObjectClass*>>();
    for (ObjectClass* o = GetFirstObject(); o; o = o->GetNextObject())
        if (o->m_ObjectIdentifier != kNoIdentifier)
            ids.map->emplace(o->m_ObjectIdentifier, o);
    ids.probeBase = 1;
}

void ObjectClass::AssignMissingIdentifiers()
{
    for (ObjectClass* o = GetFirstObject(); o; o = o->GetNextObject())
        if (o->m_ObjectIdentifier == kNoIdentifier)
            o->AssignIdentifier();
    Ids().map.reset();
}

void ObjectClass::AssignLoadedIdentifiers()
{
    IdentifierState& ids = Ids();
    std::vector<ObjectClass*> queued;
    queued.swap(ids.withoutIdentifier);
    // The objects lie all over memory: ask for the ones ahead while this one is done.
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < queued.size(); ++k) {
        if (k + kAhead < queued.size() && queued[k + kAhead])
            __builtin_prefetch(queued[k + kAhead], 1);
        ObjectClass* o = queued[k];
        if (!o)
            continue;   // destroyed before the batch
        o->m_IdQueueIndex = -1;
        if (o->m_ObjectIdentifier == kNoIdentifier)
            o->AssignIdentifier();
    }
    ids.map.reset();
}

void ObjectClass::NoteReadIdentifier()
{
    IdentifierState& ids = Ids();
    if (m_ObjectIdentifier == kNoIdentifier) {
        if (m_IdQueueIndex < 0) {
            m_IdQueueIndex = int32_t(ids.withoutIdentifier.size());
            ids.withoutIdentifier.push_back(this);
        }
    } else if (m_ObjectIdentifier >= ids.next) {
        ids.next = m_ObjectIdentifier + 1;
    }
}

void ObjectClass::ForgetIdentifier()
{
    IdentifierState& ids = Ids();
    if (m_IdQueueIndex >= 0 && size_t(m_IdQueueIndex) < ids.withoutIdentifier.size())
        ids.withoutIdentifier[size_t(m_IdQueueIndex)] = nullptr;
    m_IdQueueIndex = -1;
    if (ids.map) {
        const auto it = ids.map->find(m_ObjectIdentifier);
        if (it != ids.map->end() && it->second == this)
            ids.map->erase(it);
    }
}

} // namespace Zint

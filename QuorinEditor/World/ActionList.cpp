// The action list: stored form, game export, copies and the script view of one action.
#include "World/ActionList.h"

#include "World/FileStore.h"
#include "World/ObjectClass.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Undo/UndoTemplates.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace Zint {

namespace {

// Indexed by ActionType, so the order must follow the enum; a type added there without a name here
// would leave a null pointer that FindActionType hands to strcasecmp.
const char* const kActionTypeNames[ACTION_NUM_TYPES] = {
    "ACTION_CHANGE_BRUSH_SKIN", "ACTION_ENABLE_LIGHT", "ACTION_ENABLE_BRUSH_AMBIENT_CUBE",
    "ACTION_SCRIPT_CALLBACK", "ACTION_RESET_ACTION_LIST",
};

// Smallest stored group (empty name, count, state) and action (type, empty value, empty reference).
constexpr long kMinGroupBytes = 2 + 4 + 1;
constexpr long kMinActionBytes = 4 + 2 + 4;

// "false" and "0" switch off; any other text on.
bool SwitchValue(const std::string& text) { return text != "false" && text != "0"; }

// Reads the leading number and clamps it: "12abc" gives 12, "3000000000" gives 2147483647, and
// text without a number gives 0.
int32_t DecimalValue(const std::string& text)
{
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int32_t(v);
}

uint32_t HandleOf(ObjectClass* object) { return object ? object->GetHandle() : 0; }

// Takes the linked brush when the brush's kind implements IBrushLink and a link is set, and
// otherwise the brush itself. Without a target the handle is 0.
uint32_t LinkedBrushHandle(ObjectClass* brush)
{
    if (!brush)
        return 0;
    if (auto* link = dynamic_cast<IBrushLink*>(brush))
        if (ObjectClass* linked = link->GetLinkedBrush())
            return linked->GetHandle();
    return brush->GetHandle();
}

// Bytes from the position to the end of the file; -1 when the file cannot tell.
long BytesLeft(FILE* file)
{
    // The position is put back after the seek to the end, since the caller goes on reading from
    // it.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

bool ReadName(FILE* file, std::string& out)
{
    char buffer[ActionList::kNameBuffer];
    if (!ReadFileString(file, buffer, int(sizeof buffer)))
        return false;
    out = buffer;
    return true;
}

template <typename Record, typename... A>
void RunAndPush(A&&... args)
{
    DoAndPushUndo(new Record(std::forward<A>(args)...));
}

} // namespace

const char* ActionList::GetActionTypeName(int32_t type)
{
    // The range check covers the -1 of a new action and the unknown types Read lets through.
    return type >= 0 && type < ACTION_NUM_TYPES ? kActionTypeNames[type] : "";
}

int32_t ActionList::FindActionType(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < ACTION_NUM_TYPES; ++i)
        if (strcasecmp(name, kActionTypeNames[i]) == 0)
            return i;
    return -1;
}

// ---- contents ----

ActionList::Group& ActionList::AddGroup(const char* name, bool state)
{
    // Groups are held by pointer, so the returned reference stays good while more groups are
    // added, until Clear, Read or Assign replaces them.
    auto group = std::make_unique<Group>();
    group->m_Name = name ? name : "";
    group->m_State = state;
    m_Groups.push_back(std::move(group));
    return *m_Groups.back();
}

ActionList::Action& ActionList::AddAction(Group& group, int32_t type, const char* value, ObjectClass* target)
{
    // The action keeps a plain pointer to this reference, which stays put on the heap as m_Refs
    // grows. The group should belong to this list, or the reference could go before the action.
    m_Refs.push_back(std::make_unique<ObjectRef>(target));
    group.m_Actions.push_back(std::make_unique<Action>(type, value, m_Refs.back().get()));
    return *group.m_Actions.back();
}

int ActionList::GetTotalActions() const
{
    int total = 0;
    for (const auto& g : m_Groups)
        total += int(g->m_Actions.size());
    return total;
}

void ActionList::Clear()
{
    // Actions point into m_Refs, so they go before the references do.
    m_Groups.clear();
    m_Refs.clear();
}

// ---- stored form ----

bool ActionList::Serialize(FILE* file, bool save) { return save ? Write(file) : Read(file); }

bool ActionList::Write(FILE* file) const
{
    // The record is version, group count, then for each group its name, action count, state and
    // actions. After the first failure ok stays false and the && chains write nothing more.
    bool ok = WriteU32(file, kStoreVersion) && WriteI32(file, int32_t(m_Groups.size()));
    for (const auto& g : m_Groups) {
        ok = ok && WriteFileString(file, g->m_Name.c_str()) && WriteI32(file, int32_t(g->m_Actions.size())) &&
             WriteU8(file, g->m_State ? 1 : 0);
        for (const auto& a : g->m_Actions) {
            // An action without a reference stores an empty one, because Read expects one for each
            // action.
            ObjectRef empty;
            ObjectRef& target = a->m_Target ? *a->m_Target : empty;
            ok = ok && WriteI32(file, a->m_Type) && WriteFileString(file, a->m_Value.c_str()) && target.Serialize(file, true);
        }
    }
    return ok;
}

bool ActionList::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version) || version > kStoreVersion)
        return false;
    int32_t groupCount = 0;
    if (!ReadI32(file, groupCount))
        return false;
    const long left = BytesLeft(file);
    // With 70 bytes left, 70 / 7 allows 10 groups and refuses 11, before a damaged count can drive
    // the loop. When the size is unknown, only a negative count is refused.
    if (groupCount < 0 || (left >= 0 && groupCount > left / kMinGroupBytes)) {
        LogPrint("WARNING: Action list group count %d out of range", groupCount);
        return false;
    }
    // Read into a new list first: a cut record leaves this one as it was.
    std::vector<std::unique_ptr<Group>> groups;
    std::vector<std::unique_ptr<ObjectRef>> refs;
    for (int32_t gi = 0; gi < groupCount; ++gi) {
        auto group = std::make_unique<Group>();
        int32_t actionCount = 0;
        if (!ReadName(file, group->m_Name) || !ReadI32(file, actionCount))
            return false;
        // Version 0x1001 and older have no state byte, so the group keeps its default of off.
        if (version > 0x1001) {
            uint8_t state = 0;
            if (!ReadU8(file, state))
                return false;
            group->m_State = state != 0;
        }
        // Measured again for each group, as the bytes before it are used up: at 10 bytes an
        // action, 35 bytes left allow 3.
        const long rest = BytesLeft(file);
        if (actionCount < 0 || (rest >= 0 && actionCount > rest / kMinActionBytes)) {
            LogPrint("WARNING: Action list action count %d out of range", actionCount);
            return false;
        }
        for (int32_t ai = 0; ai < actionCount; ++ai) {
            refs.push_back(std::make_unique<ObjectRef>());
            auto action = std::make_unique<Action>();
            action->m_Target = refs.back().get();
            // The order must match Write. The type is not checked, so an unknown one is kept and
            // exports as its number alone.
            if (!ReadI32(file, action->m_Type) || !ReadName(file, action->m_Value) || !action->m_Target->Serialize(file, false))
                return false;
            group->m_Actions.push_back(std::move(action));
        }
        groups.push_back(std::move(group));
    }
    // The old references no action reaches any more go with the old groups.
    m_Groups.swap(groups);
    // Both lists change together, after the last read that can fail; swapping only one would leave
    // actions pointing to references that are freed on return.
    m_Refs.swap(refs);
    return true;
}

// ---- export ----

void ActionList::Export(IExporter* exporter) const
{
    if (!exporter)
        return;
    // All group headers come first and then all actions in one run, split by the group counts.
    // Groups of 2 and 3 actions give a total of 5, with actions 0 to 1 in the first and 2 to 4 in
    // the second.
    exporter->WriteUInt(kExportVersion);
    exporter->WriteInt(int32_t(m_Groups.size()));
    exporter->WriteInt(GetTotalActions());
    for (const auto& g : m_Groups) {
        exporter->WriteStdString(g->m_Name);
        exporter->WriteInt(int32_t(g->m_Actions.size()));
        exporter->WriteChar(g->m_State ? 1 : 0);
    }
    for (const auto& g : m_Groups)
        for (const auto& a : g->m_Actions) {
            ObjectClass* target = a->GetTargetObject();
            exporter->WriteUInt(uint32_t(a->m_Type));
            switch (a->m_Type) {
            case ACTION_CHANGE_BRUSH_SKIN:
                exporter->WriteUInt(LinkedBrushHandle(target));
                exporter->WriteInt(DecimalValue(a->m_Value));
                break;
            case ACTION_ENABLE_LIGHT:
                exporter->WriteUInt(HandleOf(target));
                // The comparison is exact, so "False" and an empty value both switch on.
                exporter->WriteChar(SwitchValue(a->m_Value) ? 1 : 0);
                break;
            case ACTION_ENABLE_BRUSH_AMBIENT_CUBE:
                exporter->WriteUInt(LinkedBrushHandle(target));
                exporter->WriteChar(SwitchValue(a->m_Value) ? 1 : 0);
                break;
            // These two write the value text and no handle, so a target set on them is not
            // exported.
            case ACTION_SCRIPT_CALLBACK:
            case ACTION_RESET_ACTION_LIST:
                exporter->WriteStdString(a->m_Value);
                break;
            default:
                break;
            }
        }
}

// ---- copies ----

void ActionList::Assign(const ActionList& other)
{
    if (&other == this)
        return;
    // Copies each reference once and remembers which new one stands for which old one, so actions
    // that share a reference share the copy as well.
    std::vector<std::unique_ptr<ObjectRef>> refs;
    std::map<const ObjectRef*, ObjectRef*> mapped;
    for (const auto& ref : other.m_Refs) {
        refs.push_back(std::make_unique<ObjectRef>(ref->GetPtr()));
        mapped[ref.get()] = refs.back().get();
    }
    std::vector<std::unique_ptr<Group>> groups;
    for (const auto& g : other.m_Groups) {
        auto copy = std::make_unique<Group>();
        copy->m_Name = g->m_Name;
        copy->m_State = g->m_State;
        for (const auto& a : g->m_Actions) {
            ObjectRef* target = nullptr;
            // A null target pointer is not in the map either, and so ends with an empty reference
            // of its own.
            if (auto it = mapped.find(a->m_Target); it != mapped.end()) {
                target = it->second;
            } else {
                // An action whose reference the other list does not own gets one of its own.
                refs.push_back(std::make_unique<ObjectRef>(a->GetTargetObject()));
                target = refs.back().get();
            }
            copy->m_Actions.push_back(std::make_unique<Action>(a->m_Type, a->m_Value.c_str(), target));
        }
        groups.push_back(std::move(copy));
    }
    // The old groups and references go on return, so Group and Action references taken from this
    // list before end here.
    m_Groups.swap(groups);
    m_Refs.swap(refs);
}

// ---- one action's script view ----

ObjectClass* ActionList::Action::GetTargetObject() const { return m_Target ? m_Target->GetPtr() : nullptr; }

void ActionList::Action::SetTargetObject(ObjectClass* object)
{
    if (m_Target)
        m_Target->SetTarget(object);
}

void ActionList::Action::Index(const LuaValue& key, lua_State* L)
{
    if (key.EqualsString("Object")) {
        // The stack is cleared so that the pushed object or nil is the only value on it.
        lua_settop(L, 0);
        if (ObjectClass* target = GetTargetObject())
            ILuaObject::Push(target, L);
        else
            lua_pushnil(L);
        return;
    }
    ILuaMetaTable::Index(key, L);
}

LuaValue& ActionList::Action::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("Type"))
        return out = LuaValue::Str(GetActionTypeName(m_Type));
    if (key.EqualsString("Value"))
        return out = LuaValue::Str(m_Value.c_str());
    ThrowCantIndex(key);
}

void ActionList::Action::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.EqualsString("Type")) {
        // An unknown name keeps the present type, but a record is still pushed.
        const int32_t type = FindActionType(value.Format().GetText());
        RunAndPush<GetSet_ByVal_Const_Undo<Action, int32_t>>(this, type >= 0 ? type : m_Type, &Action::SetType,
                                                             &Action::GetType);
    } else if (key.EqualsString("Value")) {
        char number[32];
        // %g drops trailing zeros, so 3.0 becomes "3" and 0.5 stays "0.5".
        if (value.kind == LVK_FLOAT)
            std::snprintf(number, sizeof number, "%g", double(value.f));
        const String text = value.kind == LVK_FLOAT ? String(number) : value.Format();
        RunAndPush<StringGetSet_Undo<Action>>(this, text.GetText(), &Action::SetValueText, &Action::GetValueText);
    } else if (key.EqualsString("Object")) {
        // Any other kind, nil among them, and an object that is not an ObjectClass leave the
        // target null, which clears the reference.
        ObjectClass* target = nullptr;
        if (value.kind == LVK_OBJECT || value.kind == LVK_TABLE)
            target = dynamic_cast<ObjectClass*>(value.ToUserObject());
        else if (value.kind == LVK_GLOBAL_TABLE)
            target = dynamic_cast<ObjectClass*>(GetValueTableObject(value));
        RunAndPush<GetSet_Ptr2_Undo<Action, ObjectClass>>(this, target, &Action::SetTargetObject, &Action::GetTargetObject);
    } else {
        ILuaMetaTable::SetValue(key, value);
    }
}

} // namespace Zint

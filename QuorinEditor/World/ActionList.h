// The level's action list: named groups of scripted actions that the game runs on events (change a
// brush's skin, switch a light or a brush's ambient cube, call a script function, reset an action
// list). Each action names a command, a value and a target object held through a reference the list
// owns, so a deleted target reads as none and a reloaded level finds its targets again.
#pragma once

#include "World/ObjectRef.h"

#include "script/LuaObject.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IExporter;
class ObjectClass;

enum ActionType : int32_t {
    ACTION_CHANGE_BRUSH_SKIN = 0,
    ACTION_ENABLE_LIGHT = 1,
    ACTION_ENABLE_BRUSH_AMBIENT_CUBE = 2,
    ACTION_SCRIPT_CALLBACK = 3,
    ACTION_RESET_ACTION_LIST = 4,
    ACTION_NUM_TYPES = 5,
};

// What a brush kind gives the export of its actions: the brush it is linked to (itself when none).
// A brush without it exports its own handle.
class IBrushLink {
public:
    virtual ObjectClass* GetLinkedBrush() = 0;

protected:
    ~IBrushLink() = default;
};

class ActionList {
public:
    static constexpr uint32_t kStoreVersion = 0x1002;
    static constexpr uint32_t kExportVersion = 0x1001;
    static constexpr int kNameBuffer = 256;

    // One action; as a script object it answers "Type", "Value" and "Object", each write one undo step.
    class Action : public ILuaMetaTable {
    public:
        Action() = default;
        Action(int32_t type, const char* value, ObjectRef* target) : m_Type(type), m_Value(value ? value : ""), m_Target(target) {}

        void Index(const LuaValue& key, lua_State* L) override;
        LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
        void SetValue(const LuaValue& key, const LuaValue& value) override;
        const char* ToString() override { return GetActionTypeName(m_Type); }
        void Release() override {}   // owned by the list
        const char* GetScriptClassName() override { return "action"; }

        int32_t GetType() const { return m_Type; }
        void SetType(int32_t type) { m_Type = type; }
        const char* GetValueText() const { return m_Value.c_str(); }
        void SetValueText(const char* text) { m_Value = text ? text : ""; }
        // The valid target, or null.
        ObjectClass* GetTargetObject() const;
        void SetTargetObject(ObjectClass* object);
        ObjectRef* GetTargetRef() const { return m_Target; }

    private:
        friend class ActionList;
        int32_t m_Type = -1;
        std::string m_Value;
        ObjectRef* m_Target = nullptr;   // one of the list's references
    };

    struct Group {
        std::string m_Name;
        std::vector<std::unique_ptr<Action>> m_Actions;
        bool m_State = false;
    };

    ActionList() = default;
    ~ActionList() = default;
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    // "ACTION_CHANGE_BRUSH_SKIN" ... "ACTION_RESET_ACTION_LIST"; "" for another type.
    static const char* GetActionTypeName(int32_t type);
    // The type whose name equals the text without regard to case, or -1.
    static int32_t FindActionType(const char* name);

    int GetNumGroups() const { return int(m_Groups.size()); }
    Group& GetGroup(int index) { return *m_Groups[size_t(index)]; }
    const Group& GetGroup(int index) const { return *m_Groups[size_t(index)]; }
    Group& AddGroup(const char* name, bool state);
    // Appends an action with a new reference of its own.
    Action& AddAction(Group& group, int32_t type, const char* value, ObjectClass* target);
    int GetNumRefs() const { return int(m_Refs.size()); }
    int GetTotalActions() const;
    void Clear();

    // Reading refuses a version above 0x1002 (false, nothing read) and counts the bytes present cannot
    // hold (false, with a warning); a refused or cut record leaves the list as it was.
    bool Serialize(FILE* file, bool save);
    void Export(IExporter* exporter) const;
    // Becomes a copy of the other list with references of its own to the same targets.
    void Assign(const ActionList& other);

private:
    bool Write(FILE* file) const;
    bool Read(FILE* file);

    std::vector<std::unique_ptr<Group>> m_Groups;
    std::vector<std::unique_ptr<ObjectRef>> m_Refs;
};

} // namespace Zint

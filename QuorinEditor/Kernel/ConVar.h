// Console variables: named, typed settings of the editor.
//
// Every variable is a global object that links itself into one list when it is constructed (in the
// order of static initialisation) and unlinks itself when destroyed. Names are found without regard
// to case. A variable may carry a listener that is told of every set and that loads and saves it; the
// archived variables carry the profile listener `g_ConVarRegistry`.
#pragma once

#include <cstdint>
#include <memory>

namespace Zint {

class ConVar;
class Script;
class VScriptBlock;

class IConVarListen {
public:
    virtual void OnChange(ConVar& var) = 0;
    virtual bool Load(ConVar& var) = 0;
    virtual bool Save(ConVar& var) = 0;

protected:
    ~IConVarListen() = default;
};

class ConVar {
public:
    enum Type : uint16_t { T_BOOL = 1, T_FLOAT = 2, T_STRING = 3, T_INT = 4 };
    // Longest text a string variable holds; longer texts are cut (reported).
    static constexpr int kMaxTextLength = 65535 - 16;

    ConVar(const char* name, bool value, IConVarListen* listener = nullptr);
    ConVar(const char* name, int value, IConVarListen* listener = nullptr);
    ConVar(const char* name, float value, IConVarListen* listener = nullptr);
    ConVar(const char* name, const char* text, IConVarListen* listener = nullptr);
    ~ConVar();
    ConVar(const ConVar&) = delete;
    ConVar& operator=(const ConVar&) = delete;

    // The first variable whose name equals `name` without regard to case, or null.
    static ConVar* Find(const char* name);
    static ConVar* GetFirst();
    ConVar* GetNext() const { return m_next; }

    const char* GetName() const { return m_name; }
    Type GetType() const { return m_varType; }
    IConVarListen* GetListener() const { return m_listener; }
    void SetListener(IConVarListen* listener) { m_listener = listener; }

    // Typed access; a call on a variable of another type is reported and reads 0, false or "" (and
    // stores nothing).
    bool GetBool() const;
    int GetInt() const;
    float GetFloat() const;
    const char* GetString() const;
    // Each set tells the listener, also when the value did not change.
    void SetBool(bool value);
    void SetInt(int value);
    void SetFloat(float value);
    void SetString(const char* text);

    // Words an int variable takes beside its numbers ("none" for -2); the table outlives the variable.
    struct NamedValue {
        const char* name;
        int value;
    };
    void SetNamedValues(const NamedValue* values, int count)
    {
        m_named = values;
        m_numNamed = count;
    }
    // The value a word names (without regard to case); false when it names none.
    bool FindNamedValue(const char* text, int& value) const;
    // The word of the current value, or null.
    const char* GetValueName() const;

    // Size of the text buffer of a string variable (0 when it has none).
    int GetStringCapacity() const { return m_capacity; }

    // Every variable with a listener, in list order, loads or saves itself through it. SaveAll tells
    // whether every save succeeded.
    static void LoadAll();
    static bool SaveAll();

    // A key named after the variable with its value (bool 4, float 1, string 0, int 3).
    void WriteToScript(Script& block) const;
    // Sets the variable from value 0 of its key in the block; false when the key is missing.
    bool ReadFromScript(const VScriptBlock& block);

private:
    void Link();
    void StoreString(const char* text);
    void Changed();

    Type m_varType;
    uint16_t m_capacity = 0;
    IConVarListen* m_listener;
    const char* m_name;
    union {
        bool b;
        int32_t i;
        float f;
    } m_value{};
    std::unique_ptr<char[]> m_text;
    ConVar* m_next = nullptr;
    ConVar* m_prev = nullptr;
    const NamedValue* m_named = nullptr;
    int m_numNamed = 0;
};

} // namespace Zint

// Console variables: the global list, typed access, listeners and VScript keys.
#include "Kernel/ConVar.h"

#include <strings.h>

#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"

#include <cstring>

namespace Zint {

namespace {

// Constant-initialised, so variables of every module link in safely during static initialisation.
constinit ConVar* s_head = nullptr;
// Kept so that appending needs no walk and the list stays in construction order.
constinit ConVar* s_tail = nullptr;

} // namespace

// The starting value is stored directly, so the listener is not told about it. The name pointer is
// kept, not copied, and must outlive the variable.
ConVar::ConVar(const char* name, bool value, IConVarListen* listener)
    : m_varType(T_BOOL), m_listener(listener), m_name(name)
{
    m_value.b = value;
    Link();
}

ConVar::ConVar(const char* name, int value, IConVarListen* listener)
    : m_varType(T_INT), m_listener(listener), m_name(name)
{
    m_value.i = value;
    Link();
}

ConVar::ConVar(const char* name, float value, IConVarListen* listener)
    : m_varType(T_FLOAT), m_listener(listener), m_name(name)
{
    m_value.f = value;
    Link();
}

ConVar::ConVar(const char* name, const char* text, IConVarListen* listener)
    : m_varType(T_STRING), m_listener(listener), m_name(name)
{
    StoreString(text);
    Link();
}

// Unlinking keeps Find, LoadAll and SaveAll from walking into a destroyed variable.
ConVar::~ConVar()
{
    (m_prev ? m_prev->m_next : s_head) = m_next;
    (m_next ? m_next->m_prev : s_tail) = m_prev;
    m_next = m_prev = nullptr;
}

void ConVar::Link()
{
    ZINT_ASSERT_TEXT(m_name, "name");
    // An empty name keeps the comparisons in Find from meeting a null pointer.
    if (!m_name)
        m_name = "";
    m_prev = s_tail;
    m_next = nullptr;
    (s_tail ? s_tail->m_next : s_head) = this;
    s_tail = this;
}

ConVar* ConVar::GetFirst() { return s_head; }

// On false, `value` is left as it was, so a caller can preset a default.
bool ConVar::FindNamedValue(const char* text, int& value) const
{
    for (int i = 0; text && m_varType == T_INT && i < m_numNamed; ++i)
        if (strcasecmp(m_named[i].name, text) == 0) {
            value = m_named[i].value;
            return true;
        }
    return false;
}

// Where several names share a value, the first in the table is returned; a value without a name
// gives null.
const char* ConVar::GetValueName() const
{
    for (int i = 0; m_varType == T_INT && i < m_numNamed; ++i)
        if (m_named[i].value == m_value.i)
            return m_named[i].name;
    return nullptr;
}

ConVar* ConVar::Find(const char* name)
{
    if (!ZINT_CHECK(name))
        return nullptr;
    for (ConVar* v = s_head; v; v = v->m_next)
        if (vscript::EqualsNoCase(v->m_name, name))
            return v;
    return nullptr;
}

// The typed getters do not convert: asking for another type is reported and gives a neutral value,
// so GetFloat on an int variable holding 5 returns 0.
bool ConVar::GetBool() const
{
    return ZINT_CHECK_TEXT(m_varType == T_BOOL, "m_varType==T_BOOL") ? m_value.b : false;
}

int ConVar::GetInt() const
{
    return ZINT_CHECK_TEXT(m_varType == T_INT, "m_varType==T_INT") ? m_value.i : 0;
}

float ConVar::GetFloat() const
{
    return ZINT_CHECK_TEXT(m_varType == T_FLOAT, "m_varType==T_FLOAT") ? m_value.f : 0.0f;
}

// The pointer refers to the variable's own buffer, so a later store may change its text or free
// it.
const char* ConVar::GetString() const
{
    if (!ZINT_CHECK_TEXT(m_varType == T_STRING, "m_varType==T_STRING"))
        return "";
    return m_text ? m_text.get() : "";
}

// Called after the value is stored, so the listener reads the new one. The setters do not compare
// with the old value: storing an equal one notifies too, and a listener that sets the same
// variable re-enters here.
void ConVar::Changed()
{
    if (m_listener)
        m_listener->OnChange(*this);
}

void ConVar::SetBool(bool value)
{
    if (!ZINT_CHECK_TEXT(m_varType == T_BOOL, "m_varType==T_BOOL"))
        return;
    m_value.b = value;
    Changed();
}

void ConVar::SetInt(int value)
{
    if (!ZINT_CHECK_TEXT(m_varType == T_INT, "m_varType==T_INT"))
        return;
    m_value.i = value;
    Changed();
}

void ConVar::SetFloat(float value)
{
    if (!ZINT_CHECK_TEXT(m_varType == T_FLOAT, "m_varType==T_FLOAT"))
        return;
    m_value.f = value;
    Changed();
}

void ConVar::SetString(const char* text)
{
    if (!ZINT_CHECK_TEXT(m_varType == T_STRING, "m_varType==T_STRING"))
        return;
    StoreString(text);
    Changed();
}

void ConVar::StoreString(const char* text)
{
    // Null empties the text but keeps the buffer for reuse; with no buffer yet, GetString already
    // answers "".
    if (!text) {
        if (m_text)
            m_text[0] = '\0';
        return;
    }
    size_t length = std::strlen(text);
    // The capacity is held in 16 bits, so length + 16 must not pass 65535, which puts the longest
    // text at 65519 characters.
    if (!ZINT_CHECK_TEXT(length <= size_t(kMaxTextLength), "strlen(str) < 65520"))
        length = size_t(kMaxTextLength);
    // Equality must grow as well, because the terminator needs a byte. Growing for 5 characters
    // allocates 21 bytes, and later texts of up to 20 then fit in place.
    if (length >= m_capacity) {
        // The buffer may hold the text being stored.
        auto buffer = std::make_unique<char[]>(length + 16);
        std::memcpy(buffer.get(), text, length);
        buffer[length] = '\0';
        m_text = std::move(buffer);
        m_capacity = uint16_t(length + 16);
        return;
    }
    // memmove, because the text may be part of this same buffer, such as a tail of what GetString
    // returned.
    std::memmove(m_text.get(), text, length);
    m_text[length] = '\0';
}

void ConVar::LoadAll()
{
    for (ConVar* v = s_head; v; v = v->m_next)
        if (v->m_listener)
            v->m_listener->Load(*v);
}

// A failed save does not stop the walk; the remaining variables are still saved and the result is
// false.
bool ConVar::SaveAll()
{
    bool ok = true;
    for (ConVar* v = s_head; v; v = v->m_next)
        if (v->m_listener && !v->m_listener->Save(*v))
            ok = false;
    return ok;
}

void ConVar::WriteToScript(Script& block) const
{
    ScriptKey* key = block.AddKey(m_name);
    if (!key)
        return;
    switch (m_varType) {
    // The Zint:: prefix picks the script's value types over this class's own enumerators of the
    // same names. A bool is written as the integer 1 or 0.
    case T_BOOL: key->AddValue(Zint::T_BOOL)->intValue = m_value.b ? 1 : 0; break;
    case T_FLOAT: key->AddValue(Zint::T_FLOAT)->floatValue = m_value.f; break;
    case T_STRING: key->AddValue(Zint::T_STRING)->text = m_text ? m_text.get() : ""; break;
    case T_INT: key->AddValue(Zint::T_INT)->intValue = m_value.i; break;
    }
}

// The variable's own type decides how the key's first value is read. Going through the setters
// notifies the listener; without the key, the value stays and nobody is notified.
bool ConVar::ReadFromScript(const VScriptBlock& block)
{
    const VScriptKey* key = block.GetKey(m_name);
    if (!key)
        return false;
    switch (m_varType) {
    case T_BOOL: SetBool(key->GetBool(0)); return true;
    case T_FLOAT: SetFloat(key->GetFloat(0)); return true;
    case T_STRING: SetString(key->GetString(0)); return true;
    case T_INT: SetInt(key->GetInt(0)); return true;
    }
    return false;
}

} // namespace Zint

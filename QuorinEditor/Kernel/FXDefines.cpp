/*
 * Stores the defines as an ordered list of texts and finds them through a map from the upper-cased
 * name to its first entry. Changes that keep positions, such as hiding or overwriting, leave the
 * map alone, while erasing shifts the later entries and marks it dirty. Find rebuilds a dirty map
 * before it looks, so a run of removals costs one rebuild. Returned value pointers lead into the
 * stored text and last only until that entry or the list changes.
 */
#include "Kernel/FXDefines.h"

#include "Kernel/FXParserShared.h"
#include "Kernel/Report.h"

#include <cstring>

namespace Zint {

namespace {

bool EqualsNoCaseN(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

} // namespace

void FXDefines::Reindex() const
{
    if (!m_IndexDirty)
        return;
    m_Index.clear();
    // emplace keeps a key that is already there, so walking upwards leaves the lowest index for a
    // repeated name.
    for (int i = 0; i < Size(); ++i)
        m_Index.emplace(fx::UpperKey(m_Macros[i].text.data(), m_Macros[i].nameLength), i);
    m_IndexDirty = false;
}

int FXDefines::FindSlow(const char* name, size_t len, bool skipHidden, int from) const
{
    for (int i = from; i < Size(); ++i) {
        const Entry& e = m_Macros[i];
        if (e.nameLength == len && EqualsNoCaseN(e.text.data(), name, len) && !(skipHidden && e.hidden))
            return i;
    }
    return -1;
}

int FXDefines::Find(const char* name, bool skipHidden) const
{
    if (!name || !*name || m_Macros.empty())
        return -1;
    const size_t len = std::strlen(name);
    // Set refuses names this long, so none can be stored.
    if (len >= MAX_DEFINE)
        return -1;
    Reindex();
    const auto it = m_Index.find(fx::UpperKey(name, len));
    if (it == m_Index.end())
        return -1;
    if (!skipHidden || !m_Macros[it->second].hidden)
        return it->second;
    // The map knows only the first entry; when that one is hidden, a later visible one of the same
    // name has to be searched for.
    return FindSlow(name, len, true, it->second + 1);
}

bool FXDefines::Set(const char* name, const char* value, bool replace)
{
    if (!ZINT_CHECK_TEXT(name && *name, "Name"))
        return false;
    if (!value)
        value = "";
    const size_t nl = std::strlen(name);
    if (!ZINT_CHECK_TEXT((nl + std::strlen(value)) < MAX_DEFINE, "(nl+strlen(Definition)) < 510"))
        return false;
    // Built before the old entry is touched, so value may point into that same entry.
    std::string text;
    text.reserve(nl + 1 + std::strlen(value));
    text.append(name, nl).append(1, ' ').append(value);
    if (replace) {
        const int i = Find(name, false);
        if (i >= 0) {
            // nameLength stays, since a match has the same length.
            m_Macros[i].text = std::move(text);
            m_Macros[i].hidden = 0;
            return true;
        }
    }
    m_Macros.push_back(Entry{std::move(text), static_cast<uint16_t>(nl), 0});
    if (!m_IndexDirty)
        m_Index.emplace(fx::UpperKey(name, nl), Size() - 1); // keeps an earlier entry of the same name
    return true;
}

void FXDefines::Remove(const char* name, bool hide)
{
    Remove(Find(name, false), hide);
}

void FXDefines::Remove(int index, bool hide)
{
    if (index < 0 || index >= Size())
        return;
    if (hide) {
        m_Macros[index].hidden = 1;
        return;
    }
    m_Macros.erase(m_Macros.begin() + index);
    m_IndexDirty = true;
}

const char* FXDefines::GetValue(const char* name, bool skipHidden) const
{
    const int i = Find(name, skipHidden);
    // For "FOG 2" nameLength is 3, so the value starts at offset 4. A stored define goes before
    // the built-in words below.
    if (i >= 0)
        return m_Macros[i].text.c_str() + m_Macros[i].nameLength + 1;
    if (!name)
        return nullptr;
    if (StringEqualsNoCase(name, "true") || StringEqualsNoCase(name, "editor"))
        return "1";
    if (StringEqualsNoCase(name, "false"))
        return "0";
    return nullptr;
}

const char* FXDefines::GetValueAt(int index) const
{
    if (!ZINT_CHECK_TEXT(index >= 0 && index < Size(), "index>=0 && index < m_Macros.Size()"))
        return nullptr;
    return m_Macros[index].text.c_str() + m_Macros[index].nameLength + 1;
}

std::string FXDefines::GetNameAt(int index) const
{
    if (index < 0 || index >= Size())
        return {};
    return m_Macros[index].text.substr(0, m_Macros[index].nameLength);
}

bool FXDefines::IsHiddenAt(int index) const
{
    return index >= 0 && index < Size() && m_Macros[index].hidden;
}

void FXDefines::PurgeHidden()
{
    // Going down, an erase moves only entries already visited.
    for (int i = Size() - 1; i >= 0; --i)
        if (m_Macros[i].hidden) {
            m_Macros.erase(m_Macros.begin() + i);
            m_IndexDirty = true;
        }
}

void FXDefines::Clear()
{
    m_Macros.clear();
    m_Index.clear();
    m_IndexDirty = false;
}

} // namespace Zint

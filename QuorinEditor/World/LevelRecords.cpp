// The layer record's flag setters and stored form, and the mission properties.
#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/MissionProperties.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

#include <cstring>
#include <string>

namespace Zint {

// ---- layers ----

void LayerRecord::SetFlag0(bool on)
{
    // The toggle runs only when the bit differs from `on`, so other bits are untouched: flags 0x3
    // with `on` false become 0x2, and a second call changes nothing.
    if (((m_Flags & LAYER_HIDDEN) != 0) != on)
        m_Flags ^= LAYER_HIDDEN;
}

void LayerRecord::SetFlag1(bool on)
{
    if (((m_Flags & LAYER_FROZEN) != 0) != on)
        m_Flags ^= LAYER_FROZEN;
}

bool LayerRecord::Write(FILE* file) const { return WriteFileString(file, GetName()) && WriteU32(file, m_Flags); }

bool LayerRecord::Read(FILE* file, uint32_t version)
{
    if (version != kStoreVersion) {
        LogPrint("WARNING: Unsupported layer store version (0x%X)", version);
        return false;
    }
    String name;
    if (!ReadFileString(file, name, kFileStringBuffer))
        return false;
    SetName(name.GetText());
    // Read into a local, so m_Flags keeps its old value when the word is missing; the name has
    // already been replaced by then.
    uint32_t flags = 0;
    if (!ReadU32(file, flags))
        return false;
    m_Flags = flags;
    return true;
}

// ---- mission properties ----

void MissionProperties::Reset()
{
    m_Name.Assign("Untitled");
    m_ScriptName.Assign("Untitled");
}

const char* MissionProperties::GetScriptName() const
{
    return m_ScriptName.IsEmpty() ? m_Name.GetText() : m_ScriptName.GetText();
}

// Gives "name:script", or the name alone when the script name is empty or equal to it. SetFullName
// takes the same form apart, a text without a colon setting both names.
String MissionProperties::GetFullName() const
{
    String full(m_Name.GetText());
    if (!m_ScriptName.IsEmpty() && !m_ScriptName.Equals(m_Name.GetText())) {
        full.Append(":");
        full.Append(m_ScriptName.GetText());
    }
    return full;
}

void MissionProperties::SetFullName(const char* text)
{
    if (!text) {
        m_Name.Assign("");
        m_ScriptName.Assign("");
        return;
    }
    // The first colon splits: "a:b:c" gives the name "a" and the script name "b:c".
    const char* colon = std::strchr(text, ':');
    if (!colon) {
        m_Name.Assign(text);
        m_ScriptName.Assign(text);
        return;
    }
    m_Name.Assign(std::string(text, colon).c_str());
    m_ScriptName.Assign(colon + 1);
}

bool MissionProperties::Save(FILE* file) const
{
    return WriteU32(file, kStoreVersion) && WriteFileString(file, m_Name.GetText()) &&
           WriteFileString(file, m_ScriptName.GetText());
}

bool MissionProperties::Load(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    if (version != 256 && version != 257) {
        LogPrint("WARNING: Invalid store version of mission properties");
        return false;
    }
    // Both names are taken only when the whole record is there.
    String name;
    if (!ReadFileString(file, name, kFileStringBuffer))
        return false;
    // Version 256 stores one name, which then serves as the script name too; 257 overwrites this
    // copy with its own second string.
    String script = name;
    if (version == 257 && !ReadFileString(file, script, kFileStringBuffer))
        return false;
    m_Name = name;
    m_ScriptName = script;
    return true;
}

// Only the effective script name is exported, so an empty one goes out as the mission name.
void MissionProperties::Export(IExporter* exporter) const
{
    if (!exporter)
        return;
    exporter->WriteUInt(kExportVersion);
    exporter->WriteKString(GetScriptName());
}

} // namespace Zint

// The mission's name and the name of its script, kept with the level and exported for the game.
#pragma once

#include "Kernel/String.h"

#include <cstdint>
#include <cstdio>

namespace Zint {

class IExporter;

class MissionProperties {
public:
    static constexpr uint32_t kStoreVersion = 257;
    static constexpr uint32_t kExportVersion = 0x1000;

    MissionProperties() { Reset(); }

    // Both names "Untitled".
    void Reset();
    const char* GetName() const { return m_Name.GetText(); }
    void SetName(const char* name) { m_Name.Assign(name); }
    // The script name, or the name when the script name is empty.
    const char* GetScriptName() const;
    void SetScriptName(const char* name) { m_ScriptName.Assign(name); }
    const char* GetStoredScriptName() const { return m_ScriptName.GetText(); }
    // "name:script" when the script name is set and differs from the name, else the name.
    String GetFullName() const;
    // Split at the first ':'; without one both names become the text; null empties both.
    void SetFullName(const char* text);

    bool Save(FILE* file) const;
    // Versions 256 and 257. False, with a warning and the record unchanged, for another version; false
    // when the file ends inside the record.
    bool Load(FILE* file);
    void Export(IExporter* exporter) const;

private:
    String m_Name;
    String m_ScriptName;
};

} // namespace Zint

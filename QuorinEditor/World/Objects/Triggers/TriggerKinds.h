// What the application installs of the triggers: the class-10 factory, the "Trigger" script library
// and the level's TRGR export chunk with its shared command table.
#pragma once

#include "World/Objects/Triggers/TriggerObject.h"

#include <cstdint>
#include <vector>

namespace Zint {

class IExporter;
class World;

void RegisterTriggerKinds();
// Links the "Trigger" script library into the registrators' list (call before scripting starts).
void RegisterTriggerScriptLibrary();

// The commands of every trigger of a list as one text pool and its u16 offsets, twelve per trigger.
struct TriggerCommandTable {
    static constexpr size_t kLimit = 0xFFFF;   // bytes of the pool, entries of the offsets
    std::vector<uint8_t> pool;                 // padded to a multiple of 4
    std::vector<uint16_t> offsets;             // padded to an even count
};

// Builds the table and sets each trigger's first-command index. False, with a warning, when the pool or
// the offsets would pass their 16-bit limit (the table cannot then be written).
bool BuildTriggerCommandTable(const std::vector<TriggerObject*>& list, TriggerCommandTable& out);
void WriteTriggerCommandTable(IExporter& exporter, const TriggerCommandTable& table);
// The command table of the World's triggers; false, with nothing written, at the limits.
bool ExportTriggerScripts(World& world, IExporter& exporter);
// The TRGR chunk: record count, export version, command table, the records that pass their checks.
// False, with nothing written, without triggers or when the command table passes its limits.
bool ExportTriggerChunk(World& world, IExporter& exporter);

} // namespace Zint

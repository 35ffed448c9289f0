// Triggers in the game export: the shared command table, the per-trigger checks and records and the
// level's TRGR chunk.
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/Objects/Triggers/TriggerObject.h"

#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/FourCC.h"
#include "Kernel/IExporter.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Exports the level's triggers as one shared table of command strings and one record for each
// trigger that passes its checks. BuildTriggerCommandTable must run before the records are
// written, because it gives each trigger the command base that WriteExportRecord puts out.
// ExportTriggerChunk does the whole job, while ExportTriggerScripts writes the table alone and
// ExportToGame a single record.
constexpr uint32_t kTableVersion = 0x1001;

// Triggers on layers kept out of the export are listed too; ExportTriggerChunk filters them later.
std::vector<TriggerObject*> LevelTriggers(const World& world)
{
    std::vector<TriggerObject*> out;
    world.ForEachInList(OBJ_CLASSID_TRIGGER, [&](ObjectClass* object) {
        if (auto* t = dynamic_cast<TriggerObject*>(object))
            out.push_back(t);
    });
    return out;
}

bool IsExported(const ObjectClass* object)
{
    const LayerRecord* layer = object->GetLayer();
    // An object without a layer counts as exported.
    return !layer || !(layer->GetFlags() & LAYER_NOT_EXPORTED);
}

bool ScriptFileOpens(const char* path)
{
    String resolved;
    ResolvePathToString(path, resolved);
    IFileStream* stream = VFS_OpenFile(resolved.GetText(), VFS_OPEN_EXISTING);
    if (!stream)
        return false;
    VFS_CloseFile(stream);
    return true;
}

} // namespace

bool BuildTriggerCommandTable(const std::vector<TriggerObject*>& list, TriggerCommandTable& out)
{
    out.pool.clear();
    out.offsets.clear();
    for (TriggerObject* t : list) {
        const size_t base = out.offsets.size();
        if (base + TriggerObject::MAX_COMMANDS > TriggerCommandTable::kLimit) {
            LogPrint("WARNING: Trigger command table: more than %u command entries; the table is not written",
                     unsigned(TriggerCommandTable::kLimit));
            return false;
        }
        // The base is an index into offsets, not a position in the pool: the trigger at position n
        // gets n * MAX_COMMANDS. If a later trigger fails, the earlier ones keep their new bases.
        t->SetCommandBase(uint32_t(base));
        for (uint32_t k = 0; k < uint32_t(TriggerObject::MAX_COMMANDS); ++k) {
            const std::string command = t->GetCommand(k);
            if (out.pool.size() + command.size() + 1 > TriggerCommandTable::kLimit) {
                LogPrint("WARNING: Trigger command table: the commands of trigger <%s> go past %u bytes; the table is "
                         "not written",
                         t->GetName(), unsigned(TriggerCommandTable::kLimit));
                return false;
            }
            // Each command slot gets an entry, even for an empty string, so command k of a trigger
            // is found at base + k. The size test has to come before this cast to 16 bits.
            out.offsets.push_back(uint16_t(out.pool.size()));
            out.pool.insert(out.pool.end(), command.begin(), command.end());
            out.pool.push_back(0);
        }
    }
    // Rounds up to a multiple of four: 13 becomes 16, and 16 stays. The limit is tested again
    // because the rounding itself can pass it.
    const size_t padded = (out.pool.size() + 3) & ~size_t(3);
    if (padded > TriggerCommandTable::kLimit) {
        LogPrint("WARNING: Trigger command table: the commands go past %u bytes; the table is not written",
                 unsigned(TriggerCommandTable::kLimit));
        return false;
    }
    out.pool.resize(padded, 0);
    // A zero entry makes the count even, so the 2-byte offsets fill whole 4-byte words; it belongs
    // to no trigger.
    if (out.offsets.size() % 2)
        out.offsets.push_back(0);
    return true;
}

void WriteTriggerCommandTable(IExporter& exporter, const TriggerCommandTable& table)
{
    exporter.WriteUInt(kTableVersion);
    // The casts keep the 16 bits as they are: a size of 40000 goes out as -25536, which reads back
    // as 40000 when taken as unsigned.
    exporter.WriteShort(int16_t(uint16_t(table.pool.size())));
    exporter.WriteShort(int16_t(uint16_t(table.offsets.size())));
    exporter.WriteArray(table.pool.data(), 1, table.pool.size(), "b");
    exporter.WriteArray(table.offsets.data(), 2, table.offsets.size(), "w");
}

bool ExportTriggerScripts(World& world, IExporter& exporter)
{
    TriggerCommandTable table;
    if (!BuildTriggerCommandTable(LevelTriggers(world), table))
        return false;
    WriteTriggerCommandTable(exporter, table);
    return true;
}

bool TriggerObject::CanExport(const std::vector<TriggerObject*>& list)
{
    const char* name = GetName();
    // The name needs at least three characters and a letter in front. The cast is needed because
    // isalpha is undefined for negative char values.
    if (std::strlen(name) <= 2 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        LogPrint("WARNING: Invalid name for trigger <%s>", name);
        return false;
    }
    size_t at = 0;
    while (at < list.size() && list[at] != this)
        ++at;
    // Only triggers after this one are compared, so of two with the same name the earlier is
    // refused and the later passes. A trigger that is not in the list is compared with none.
    for (size_t i = at + 1; i < list.size(); ++i) {
        const TriggerObject* other = list[i];
        if (std::strcmp(other->GetName(), name) == 0) {
            LogPrint("WARNING: Duplicated trigger name: %s.", name);
            return false;
        }
        // An id of 0 means none and may repeat. The flag is read from this trigger alone, not from
        // the other.
        if (!(m_TriggerFlags & kNoUniqueIdCheck) && m_UniqueId != 0 && other->m_UniqueId == m_UniqueId) {
            char id[8] = {};
            FourCCToString(m_UniqueId, id, sizeof id);
            LogPrint("WARNING: Trigger <%s> and trigger <%s> has equal unique id <%s>", other->GetName(), name, id);
            return false;
        }
    }
    if (!m_ScriptPath.empty()) {
        if (!ScriptFileOpens(m_ScriptPath.c_str())) {
            LogPrint("WARNING: ObjectScript not found or incorrectly specified for trigger <%s>", name);
            return false;
        }
        const std::string type = GetScriptType();
        if (strcasecmp(type.c_str(), name) == 0) {
            LogPrint("WARNING: ObjectScript <%s> and trigger name <%s> are equal ", type.c_str(), name);
            return false;
        }
    }
    return true;
}

void TriggerObject::WriteExportRecord(IExporter& e) const
{
    const Vector3 half = m_Dim * 0.5f;
    e.WriteUInt(m_TriggerFlags & ~kNoUniqueIdCheck);
    e.WriteVector3(m_Position);
    e.WriteQuaternion(m_Rotation);
    // The box corners ignore the rotation: position 10 with dimension 4 gives 8 and 12 on that
    // axis.
    e.WriteVector3(m_Position - half);
    e.WriteVector3(m_Position + half);
    e.WriteKString(GetName());
    e.WriteKString(GetScriptType().c_str());
    e.WriteKString(m_ScriptPath.c_str());
    e.WriteUInt(m_CommandBase);
    e.WriteUInt(uint32_t(MAX_COMMANDS));
    e.WriteUInt(m_UniqueId);
}

bool TriggerObject::ExportToGame(IExporter* exporter)
{
    if (!exporter)
        return false;
    std::vector<TriggerObject*> list;
    if (g_WorldSg && g_WorldSg->ContainsObject(this, OBJ_CLASSID_TRIGGER))
        list = LevelTriggers(*g_WorldSg);
    else
        list.push_back(this);
    if (!CanExport(list))
        return false;
    WriteExportRecord(*exporter);
    return true;
}

bool ExportTriggerChunk(World& world, IExporter& exporter)
{
    const std::vector<TriggerObject*> list = LevelTriggers(world);
    if (list.empty())
        return false;
    TriggerCommandTable table;
    // The table covers the whole list, including triggers that get no record, so the bases stay
    // right after filtering. It is built before the chunk begins, so a failure leaves nothing half
    // written.
    if (!BuildTriggerCommandTable(list, table))
        return false;
    std::vector<TriggerObject*> written;
    for (TriggerObject* t : list)
        if (IsExported(t) && t->CanExport(list))
            written.push_back(t);
    exporter.BeginChunk(LevelChunk::TRGR);
    // Filtering comes first because the count stands ahead of the records. When no trigger passes,
    // the chunk is still written with a count of 0.
    exporter.WriteUInt(uint32_t(written.size()));
    exporter.WriteUInt(TriggerObject::kExportVersion);
    WriteTriggerCommandTable(exporter, table);
    for (const TriggerObject* t : written)
        t->WriteExportRecord(exporter);
    exporter.EndChunk();
    return true;
}

} // namespace Zint

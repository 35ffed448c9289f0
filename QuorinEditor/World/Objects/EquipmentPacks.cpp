// Equipment packs: list operations, level record, mission record, VScript files and the chunk owner.
#include "World/Objects/EquipmentPacks.h"

#include "World/FileStore.h"
#include "World/LevelFiles.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include "Kernel/IExporter.h"
#include "Kernel/ReadChecks.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Platform/win32/SafeSave.h"

#include <string>

namespace Zint {

namespace {

// Strings are read whole, as written.
bool ReadPackString(FILE* file, String& out) { return ReadFileString(file, out, kWholeFileString); }

void ExportString(IExporter& exporter, const String& s) { exporter.WriteStdString(s.GetText()); }

} // namespace

int EquipmentPacks::FindIndex(const char* name) const
{
    // The first match wins, so a later pack of the same name stays hidden. A null name is looked
    // up as the empty name.
    for (size_t i = 0; i < m_Packs.size(); ++i)
        if (StringEqualsNoCase(m_Packs[i].name.GetText(), name ? name : ""))
            return int(i);
    return -1;
}

EquipmentPack* EquipmentPacks::Find(const char* name)
{
    const int i = FindIndex(name);
    // The pointer leads into the vector's storage, so adding, removing or clearing packs can
    // invalidate it.
    return i < 0 ? nullptr : &m_Packs[size_t(i)];
}

void EquipmentPacks::Add(const char* name, const EquipmentPack& pack)
{
    m_Packs.push_back(pack);
    m_Packs.back().name = name ? name : "";
}

void EquipmentPacks::RemoveAt(int index)
{
    if (index >= 0 && index < GetCount())
        m_Packs.erase(m_Packs.begin() + index);
}

bool EquipmentPacks::Write(FILE* file) const
{
    // After the first failed write ok stays false, so the loops still run but write nothing more.
    // An empty list is just the version and a zero count, where Read stops too.
    bool ok = WriteU32(file, kStoreVersion) && WriteU32(file, uint32_t(m_Packs.size()));
    if (m_Packs.empty())
        return ok;
    // The slot count is stored once, ahead of the packs, so that Read can step over a number of
    // slots other than its own.
    ok = ok && WriteU32(file, EquipmentPack::kPouchSlots);
    for (const EquipmentPack& p : m_Packs) {
        ok = ok && WriteFileString(file, p.name.GetText()) && WriteFileString(file, p.handgun.GetText()) &&
             WriteU32(file, p.handgunAmmo) && WriteFileString(file, p.pistol.GetText()) &&
             WriteU32(file, p.pistolAmmo) && WriteFileString(file, p.knife.GetText());
        for (const String& slot : p.pouchSlots)
            ok = ok && WriteFileString(file, slot.GetText());
        ok = ok && WriteFileString(file, p.backpack.GetText());
        // The item count follows only a named backpack, and Read tests the same condition;
        // changing one side alone would shift everything after it. Items of a pack without a
        // backpack name are not written.
        if (!p.backpack.IsEmpty()) {
            ok = ok && WriteU32(file, uint32_t(p.backpackItems.size()));
            for (const String& item : p.backpackItems)
                ok = ok && WriteFileString(file, item.GetText());
        }
    }
    return ok;
}

namespace {

// An ammunition count as the pack dialog edits it (0 to the int range); a wrapped negative count or
// 4294967295 keeps 0, with a warning naming the source, the pack and the key.
void TakeEquipmentAmmo(uint32_t& out, int64_t read, const char* source, const EquipmentPack& pack, const char* key)
{
    // The text reads like "pack <Guard> HandgunAmmo", so the pack's name has to be filled in
    // before the call. The 64-bit parameter carries both the unsigned level value and the signed
    // script value unchanged: 4294967295 does not become -1 on the way.
    const std::string field = std::string("pack <") + pack.name.GetText() + "> " + key;
    TakeIntInRange(out, read, 0, INT32_MAX, source, field.c_str());
}

} // namespace

bool EquipmentPacks::Read(FILE* file)
{
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // The layout grew with the version: 0x100 holds the name, weapons, ammunition and knife, 0x101
    // adds the slot count and the pouch slots, 0x102 adds the backpack.
    if (version < kMinStoreVersion || version > kStoreVersion) {
        LogPrint("WARNING: Unsupported equipment pack store version");
        return false;
    }
    uint32_t count = 0;
    if (!ReadU32(file, count))
        return false;
    if (count == 0)
        return true;
    // Packs are appended below, so the caller has to empty the list first, as ReadChunk does.
    ZINT_ASSERT_TEXT(m_Packs.empty(), "m_Packs.size() == 0");
    uint32_t slots = 0;
    if (version > 0x100 && !ReadU32(file, slots))
        return false;
    // Packs are built one at a time; a pack cut short by the end of the file is not kept.
    for (uint32_t i = 0; i < count; ++i) {
        EquipmentPack p;
        uint32_t handgunAmmo = 0, pistolAmmo = 0;
        bool ok = ReadPackString(file, p.name) && ReadPackString(file, p.handgun) && ReadU32(file, handgunAmmo) &&
                  ReadPackString(file, p.pistol) && ReadU32(file, pistolAmmo) && ReadPackString(file, p.knife);
        if (ok) {
            TakeEquipmentAmmo(p.handgunAmmo, handgunAmmo, "level equipment packs", p, "HandgunAmmo");
            TakeEquipmentAmmo(p.pistolAmmo, pistolAmmo, "level equipment packs", p, "PistolAmmo");
        }
        if (ok && version > 0x100) {
            String slot;
            // Stored slots are read even beyond the sixteen kept, because the next field starts
            // right after them: with slots = 20, strings 16 to 19 are read and dropped.
            for (uint32_t s = 0; ok && s < slots; ++s) {
                ok = ReadPackString(file, slot);
                if (ok && !slot.IsEmpty() && s < uint32_t(EquipmentPack::kPouchSlots))
                    p.pouchSlots[s] = slot;
            }
        }
        // This tests for equality, so raising kStoreVersion without changing it would leave the
        // backpack of newer records unread and the next pack misplaced.
        if (ok && version == 0x102) {
            ok = ReadPackString(file, p.backpack);
            if (ok && !p.backpack.IsEmpty()) {
                uint32_t items = 0;
                ok = ReadU32(file, items);
                String item;
                for (uint32_t k = 0; ok && k < items; ++k) {
                    ok = ReadPackString(file, item);
                    if (ok)
                        p.backpackItems.push_back(item);
                }
            }
        }
        if (!ok)
            return false;
        m_Packs.push_back(std::move(p));
    }
    return true;
}

void EquipmentPacks::Export(IExporter& exporter) const
{
    // The field order is that of Write, but the version is a constant of its own, so the mission
    // layout can change apart from the level's.
    exporter.WriteUInt(kExportVersion);
    exporter.WriteUInt(uint32_t(m_Packs.size()));
    if (m_Packs.empty())
        return;
    exporter.WriteUInt(EquipmentPack::kPouchSlots);
    for (const EquipmentPack& p : m_Packs) {
        ExportString(exporter, p.name);
        ExportString(exporter, p.handgun);
        exporter.WriteUInt(p.handgunAmmo);
        ExportString(exporter, p.pistol);
        exporter.WriteUInt(p.pistolAmmo);
        ExportString(exporter, p.knife);
        for (const String& slot : p.pouchSlots)
            ExportString(exporter, slot);
        ExportString(exporter, p.backpack);
        if (!p.backpack.IsEmpty()) {
            exporter.WriteUInt(uint32_t(p.backpackItems.size()));
            for (const String& item : p.backpackItems)
                ExportString(exporter, item);
        }
    }
}

bool EquipmentPacks::SaveToFile(const char* path) const
{
    Script root;
    root.InitRoot();
    for (const EquipmentPack& p : m_Packs) {
        Script* block = root.AddBlock("eqpack", p.name.GetText());
        // Zero counts and empty names are left out; LoadFromFile starts from a default pack, where
        // they are already 0 and empty.
        const auto addInt = [&](const char* key, uint32_t value) {
            if (value != 0)
                block->AddKey(key)->AddValue(T_INT)->intValue = int32_t(value);
        };
        const auto addText = [&](const char* key, const String& text) {
            if (!text.IsEmpty())
                block->AddKey(key)->AddValue(T_STRING)->text = text.GetText();
        };
        addInt("HandgunAmmo", p.handgunAmmo);
        addInt("PistolAmmo", p.pistolAmmo);
        addText("Handgun", p.handgun);
        addText("Pistol", p.pistol);
        addText("Knife", p.knife);
        // A used slot is saved as its index and its text, so gaps survive: slots 0 and 5 give two
        // PouchSlot keys, whose first values are 0 and 5.
        for (int i = 0; i < EquipmentPack::kPouchSlots; ++i) {
            if (p.pouchSlots[i].IsEmpty())
                continue;
            ScriptKey* key = block->AddKey("PouchSlot");
            key->AddValue(T_INT)->intValue = i;
            key->AddValue(T_STRING)->text = p.pouchSlots[i].GetText();
        }
        if (!p.backpack.IsEmpty()) {
            Script* bag = block->AddBlock("BackPack", p.backpack.GetText());
            for (const String& item : p.backpackItems)
                bag->AddKey("Item")->AddValue(T_STRING)->text = item.GetText();
        }
    }
    if (!root.Save(path)) {
        LogPrint("WARNING: Failed to save equipment packs <%s>: %s", path ? path : "", LastSaveError().c_str());
        return false;
    }
    return true;
}

bool EquipmentPacks::LoadFromFile(const char* path)
{
    VScript doc;
    // Both tests come before Clear, so a rejected file cannot cost the packs already held.
    if (!doc.Load(path) || !doc.GetBlock("eqpack"))
        return false;
    Clear();
    VScriptIterator it;
    for (const VScriptBlock* b = doc.FindFirstBlock("eqpack", it); b; b = doc.FindNextBlock(it)) {
        EquipmentPack p;
        p.name = b->GetId();
        b->ReadString("Handgun", p.handgun);
        b->ReadString("Pistol", p.pistol);
        b->ReadString("Knife", p.knife);
        int ammo = 0;
        // The range check runs only for a key that was read. A count of -5 arrives as -5 and fails
        // the lower bound.
        if (b->ReadInt("HandgunAmmo", ammo))
            TakeEquipmentAmmo(p.handgunAmmo, ammo, path, p, "HandgunAmmo");
        if (b->ReadInt("PistolAmmo", ammo))
            TakeEquipmentAmmo(p.pistolAmmo, ammo, path, p, "PistolAmmo");
        VScriptIterator keys;
        for (const VScriptKey* k = b->FindFirstKey("PouchSlot", keys); k; k = b->FindNextKey(keys)) {
            const VScriptValue* index = k->GetValue(0);
            // A slot key without an integer first value is skipped, as is an index outside 0 to
            // 15, and the rest of the pack still loads. When two keys give the same index, the
            // later one wins.
            if (!ZINT_CHECK_TEXT(index != nullptr, "arg<m_values.Size()") ||
                !ZINT_CHECK_TEXT(index->type == T_INT, "m_values[arg].type==T_INT"))
                continue;
            const int slot = index->AsInt();
            if (slot >= 0 && slot < EquipmentPack::kPouchSlots)
                p.pouchSlots[slot] = k->GetString(1);
        }
        if (const VScriptBlock* bag = b->GetBlock("BackPack")) {
            p.backpack = bag->GetId();
            VScriptIterator items;
            for (const VScriptKey* k = bag->FindFirstKey("Item", items); k; k = bag->FindNextKey(items))
                p.backpackItems.emplace_back(k->GetString(0));
        }
        m_Packs.push_back(std::move(p));
    }
    return true;
}

// ---- the level chunk ----

namespace {

// Ties one pack list to the level's EQPK chunk. An empty list reports that there is no chunk, and
// reading or writing under another id returns false without touching the list or the file.
class EquipmentPackChunkOwner : public ILevelChunkOwner {
public:
    bool OwnsChunk(uint32_t id) const override { return id == LevelChunk::EQPK; }
    bool HasChunk(uint32_t id) const override { return id == LevelChunk::EQPK && m_Packs.GetCount() > 0; }
    bool WriteChunk(uint32_t id, FILE* file) override { return id == LevelChunk::EQPK && m_Packs.Write(file); }
    bool ReadChunk(uint32_t id, FILE* file, size_t size) override
    {
        (void)size;
        if (id != LevelChunk::EQPK)
            return false;
        // Read appends and asserts that the list is empty, so the old packs must go first. If the
        // read then fails, the list holds only the packs read whole.
        m_Packs.Clear();
        return m_Packs.Read(file);
    }
    void ClearChunks() override { m_Packs.Clear(); }

    EquipmentPacks m_Packs;
};

} // namespace

std::unique_ptr<ILevelChunkOwner> CreateEquipmentPackChunkOwner(World& world)
{
    (void)world;
    return std::make_unique<EquipmentPackChunkOwner>();
}

EquipmentPacks* FindLevelEquipmentPacks(World& world)
{
    // The cast gives null both when the World has no owner for the chunk and when the owner is of
    // another type. The returned pointer leads into the owner and is valid only while that owner
    // exists.
    auto* owner = dynamic_cast<EquipmentPackChunkOwner*>(world.FindChunkOwner(LevelChunk::EQPK));
    return owner ? &owner->m_Packs : nullptr;
}

} // namespace Zint

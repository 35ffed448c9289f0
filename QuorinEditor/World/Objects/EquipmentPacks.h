// Equipment packs: the level's named loadouts (two weapons with ammunition, a knife, sixteen pouch
// slots, a backpack with items) that entities name through equipment-pack parameters. The level file
// keeps them in the chunk EQPK, the mission in EQMP; the pack editor imports and exports VScript files.
#pragma once

#include "Kernel/String.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace Zint {

class IExporter;
class ILevelChunkOwner;
class World;

struct EquipmentPack {
    static constexpr int kPouchSlots = 16;

    String name;
    String handgun;
    String pistol;
    String knife;
    uint32_t handgunAmmo = 0;
    uint32_t pistolAmmo = 0;
    String pouchSlots[kPouchSlots];
    String backpack;                 // empty: no backpack
    std::vector<String> backpackItems;
};

class EquipmentPacks {
public:
    static constexpr uint32_t kStoreVersion = 0x102;
    static constexpr uint32_t kMinStoreVersion = 0x100;
    static constexpr uint32_t kExportVersion = 0x102;

    int GetCount() const { return int(m_Packs.size()); }
    EquipmentPack& GetPack(int index) { return m_Packs[size_t(index)]; }
    const EquipmentPack& GetPack(int index) const { return m_Packs[size_t(index)]; }
    // The first pack of that name without regard to case, -1 when none.
    int FindIndex(const char* name) const;
    EquipmentPack* Find(const char* name);
    // Appends a copy carrying the name (duplicates are the caller's concern).
    void Add(const char* name, const EquipmentPack& pack);
    // An index outside the list does nothing.
    void RemoveAt(int index);
    void Clear() { m_Packs.clear(); }

    // The level record.
    bool Write(FILE* file) const;
    // False for an unsupported version (warned, nothing read) or a record cut short (the packs read
    // whole are kept).
    bool Read(FILE* file);
    // The mission record.
    void Export(IExporter& exporter) const;
    // VScript files of "eqpack" blocks. A failed save keeps the old file and is warned about (false); a
    // file that does not load or holds no "eqpack" block changes nothing (false, nothing said).
    bool SaveToFile(const char* path) const;
    bool LoadFromFile(const char* path);

private:
    std::vector<EquipmentPack> m_Packs;
};

// The owner of the level's EQPK chunk; it holds the level's packs.
std::unique_ptr<ILevelChunkOwner> CreateEquipmentPackChunkOwner(World& world);
// The packs of the World's EQPK owner, or null when the World has no such owner.
EquipmentPacks* FindLevelEquipmentPacks(World& world);

} // namespace Zint

// Equipment packs: list rules, the level record in its three versions, the mission record, the VScript
// files and the level chunk through the World.
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "World/LevelFiles.h"
#include "Kernel/MemoryExporter.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include "Arkive/Arkive.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace Zint::Test {
namespace {

// Sends equipment packs through each place that stores them and compares what comes back, mostly
// by writing one list and reading it into another. FullPack supplies a pack with everything set
// but its name, which Add provides, and ExpectSamePack compares two packs field by field.
// PackRecord builds stored records by hand, so that older, cut or odd input can be read without
// going through Write. The file tests share a fixture with a folder for each test, and the last
// one goes through a World, whose chunk owner holds the list.
EquipmentPack FullPack()
{
    EquipmentPack p;
    p.handgun = "Colt";
    p.handgunAmmo = 12;
    p.pistol = "Luger";
    p.pistolAmmo = 8;
    p.knife = "Bayonet";
    p.pouchSlots[0] = "Grenade";
    p.pouchSlots[15] = "Medkit";
    p.backpack = "Rucksack";
    p.backpackItems = {String("Rope"), String("Map")};
    return p;
}

void ExpectSamePack(const EquipmentPack& a, const EquipmentPack& b)
{
    EXPECT_STREQ(a.name.GetText(), b.name.GetText());
    EXPECT_STREQ(a.handgun.GetText(), b.handgun.GetText());
    EXPECT_STREQ(a.pistol.GetText(), b.pistol.GetText());
    EXPECT_STREQ(a.knife.GetText(), b.knife.GetText());
    EXPECT_EQ(a.handgunAmmo, b.handgunAmmo);
    EXPECT_EQ(a.pistolAmmo, b.pistolAmmo);
    for (int i = 0; i < EquipmentPack::kPouchSlots; ++i)
        EXPECT_STREQ(a.pouchSlots[i].GetText(), b.pouchSlots[i].GetText()) << "slot " << i;
    EXPECT_STREQ(a.backpack.GetText(), b.backpack.GetText());
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    ASSERT_EQ(a.backpackItems.size(), b.backpackItems.size());
    for (size_t i = 0; i < a.backpackItems.size(); ++i)
        EXPECT_STREQ(a.backpackItems[i].GetText(), b.backpackItems[i].GetText());
}

// The fields of one pack as a stored record of the version (pouch slots given in full).
Bytes& PackRecord(Bytes& b, uint32_t version, const char* name, const std::vector<std::string>& slots,
                  const char* backpack = "", const std::vector<std::string>& items = {})
{
    // The order of these fields is the stored format: name, then each weapon with its ammunition,
    // then the knife. The reader takes them in the same sequence.
    b.Str(name).Str("Colt").U32(12).Str("Luger").U32(8).Str("Bayonet");
    // Slots exist from version 0x101 on. Their number is not written here, because it stands once
    // in the record's header, ahead of all packs.
    if (version > 0x100)
        for (const std::string& s : slots)
            b.Str(s);
    if (version == 0x102) {
        b.Str(backpack);
        // An empty backpack name ends the pack at once, with no item count after it.
        if (*backpack) {
            b.U32(uint32_t(items.size()));
            for (const std::string& s : items)
                b.Str(s);
        }
    }
    return b;
}

TEST(EquipmentPackTest, ListFindsCaseBlindAndIgnoresIndicesOutside)
{
    EquipmentPacks packs;
    packs.Add("Sniper", FullPack());
    packs.Add("Scout", EquipmentPack());
    packs.Add("sniper", EquipmentPack());   // duplicates are the dialog's concern
    // Packs 0 and 2 both match without regard to case; the first one is returned.
    EXPECT_EQ(packs.FindIndex("SNIPER"), 0);
    EXPECT_EQ(packs.FindIndex("scout"), 1);
    EXPECT_EQ(packs.FindIndex("Medic"), -1);
    EXPECT_EQ(packs.Find("Medic"), nullptr);
    EXPECT_STREQ(packs.Find("Scout")->name.GetText(), "Scout");
    // With three packs, 3 is the first index past the end.
    for (int bad : {3, -1, 99})
        packs.RemoveAt(bad);
    EXPECT_EQ(packs.GetCount(), 3);
    packs.RemoveAt(0);
    // Removing pack 0 moves the later ones down by one and keeps their order.
    EXPECT_STREQ(packs.GetPack(0).name.GetText(), "Scout");
}

TEST(EquipmentPackTest, LevelRecordRoundTripAndOlderVersions)
{
    EquipmentPacks packs;
    packs.Add("Sniper", FullPack());
    EquipmentPack plain;
    // This pack has no backpack and stands between two others, so a reader expecting an item count
    // after the empty name would go out of step on the third pack.
    plain.knife = "Dagger";
    plain.backpack = "";
    packs.Add("Plain", plain);
    // Texts past the old 512-byte buffer come back whole.
    EquipmentPack longTexts;
    longTexts.knife = std::string(700, 'k').c_str();
    packs.Add(std::string(600, 'P').c_str(), longTexts);
    TempFile file;
    ASSERT_TRUE(packs.Write(file.f));
    // Write leaves the position at the end of the record, and Read starts from the current
    // position.
    std::rewind(file.f);
    EquipmentPacks back;
    ASSERT_TRUE(back.Read(file.f));
    ASSERT_EQ(back.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        ExpectSamePack(packs.GetPack(i), back.GetPack(i));
    EXPECT_EQ(back.GetPack(2).name.GetLength(), 600);

    // Version 0x101 restores weapons, ammunition and slots and leaves the backpack empty; 0x100 has
    // no slots. A record listing 20 slots keeps the non-empty ones among the first 16.
    std::vector<std::string> twenty(20);
    twenty[0] = "Grenade";
    twenty[15] = "Medkit";
    // Slots 16 to 19 are dropped but must still be read past; otherwise "Dropped" would be taken
    // as the backpack's name in version 0x102.
    twenty[16] = "Dropped";
    twenty[19] = "Dropped too";
    const struct {
        uint32_t version;
        std::vector<std::string> slots;
        const char* backpack;
    } cases[] = {{0x100, {}, ""}, {0x101, twenty, ""}, {0x102, twenty, "Rucksack"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes b;
        // The header is the version and the pack count, followed by the slot count only from 0x101
        // on.
        b.U32(c.version).U32(1);
        if (c.version > 0x100)
            b.U32(uint32_t(c.slots.size()));
        // The items are passed for every version, but PackRecord writes them only for 0x102 with a
        // backpack name.
        PackRecord(b, c.version, "Old", c.slots, c.backpack, {"Rope", "Map"});
        TempFile in(b.data);
        EquipmentPacks read;
        ASSERT_TRUE(read.Read(in.f));
        ASSERT_EQ(read.GetCount(), 1);
        const EquipmentPack& p = read.GetPack(0);
        EXPECT_STREQ(p.handgun.GetText(), "Colt");
        EXPECT_EQ(p.pistolAmmo, 8u);
        EXPECT_STREQ(p.pouchSlots[0].GetText(), c.version > 0x100 ? "Grenade" : "");
        EXPECT_STREQ(p.pouchSlots[15].GetText(), c.version > 0x100 ? "Medkit" : "");
        EXPECT_STREQ(p.backpack.GetText(), c.backpack);
        EXPECT_EQ(p.backpackItems.size(), c.version == 0x102 ? 2u : 0u);
    }

    // An unsupported version warns and reads nothing; a record cut inside a pack keeps the whole ones.
    LogCapture log;
    // 0x103 is one above 0x102, the newest version used here.
    TempFile bad(Bytes().U32(0x103).U32(1).data);
    EquipmentPacks none;
    EXPECT_FALSE(none.Read(bad.f));
    EXPECT_TRUE(log.Has("WARNING: Unsupported equipment pack store version"));
    EXPECT_EQ(none.GetCount(), 0);
    Bytes cut;
    // The header announces a million packs while one whole pack and a fragment follow, so reading
    // has to end with the data and not with the count.
    cut.U32(0x102).U32(1000000).U32(16);
    PackRecord(cut, 0x102, "Whole", std::vector<std::string>(16), "");
    // The second pack stops after its handgun, before the ammunition. Read reports failure, yet
    // the pack completed before it stays in the list.
    cut.Str("Half").Str("Colt");
    TempFile cutFile(cut.data);
    EquipmentPacks some;
    EXPECT_FALSE(some.Read(cutFile.f));
    ASSERT_EQ(some.GetCount(), 1);
    EXPECT_STREQ(some.GetPack(0).name.GetText(), "Whole");
}

TEST(EquipmentPackTest, MissionRecord)
{
    EquipmentPacks packs;
    MemoryExporter empty;
    packs.Export(empty);
    // An empty list still writes its version and a count of 0, but no slot count.
    EXPECT_EQ(empty.GetBytes(), Bytes().U32(0x102).U32(0).data);

    EquipmentPack p;
    p.knife = "K";
    p.backpack = "B";
    p.backpackItems = {String("I")};
    packs.Add("P", p);
    MemoryExporter out;
    packs.Export(out);
    Bytes want;
    // With one pack the header is version, count 1 and slot count 16. Unset weapons are written as
    // empty texts with ammunition 0, and all 16 slots are present even when empty, so the fields
    // keep their places.
    want.U32(0x102).U32(1).U32(16).Str("P").Str("").U32(0).Str("").U32(0).Str("K");
    for (int i = 0; i < 16; ++i)
        want.Str("");
    want.Str("B").U32(1).Str("I");
    EXPECT_EQ(out.GetBytes(), want.data);
}

// Gives each test a folder named after it, so files of one test cannot be found by another, and
// deletes the folder afterwards.
class EquipmentPackFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests of this fixture can run in one process, so the file system is set up only if
        // an earlier test has not done it.
        if (!VFS_IsInit())
            VFS_Init();
        dir = std::filesystem::path(testing::TempDir()) /
              ("eqpack_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(EquipmentPackFileTest, VScriptFilesWriteOnlyWhatIsSetAndReadBack)
{
    EquipmentPacks packs;
    packs.Add("Sniper", FullPack());
    EquipmentPack knifeOnly;
    knifeOnly.knife = "Dagger";
    packs.Add("Blade", knifeOnly);
    ASSERT_TRUE(packs.SaveToFile(Path("packs.zintvs").c_str()));

    VScript doc;
    ASSERT_TRUE(doc.Load(Path("packs.zintvs").c_str()));
    const VScriptBlock* blade = doc.GetBlockWithId("eqpack", "Blade");
    ASSERT_NE(blade, nullptr);
    ASSERT_EQ(blade->GetNumKeys(), 1) << "ammunition 0 and empty texts are left out";
    EXPECT_STREQ(blade->GetKeyAt(0)->GetName(), "Knife");
    const VScriptBlock* sniper = doc.GetBlockWithId("eqpack", "Sniper");
    ASSERT_NE(sniper, nullptr);
    // Both ammunition keys come before the texts, and PouchSlot appears once for each filled slot.
    // The backpack is a nested block and not a key, so it does not count among the 7.
    const char* order[] = {"HandgunAmmo", "PistolAmmo", "Handgun", "Pistol", "Knife", "PouchSlot", "PouchSlot"};
    ASSERT_EQ(sniper->GetNumKeys(), int(std::size(order)));
    for (int i = 0; i < sniper->GetNumKeys(); ++i)
        EXPECT_STREQ(sniper->GetKeyAt(i)->GetName(), order[i]);
    // Key 6 is the second PouchSlot. Its first value is the slot index, 15, since FullPack fills
    // only slots 0 and 15.
    EXPECT_EQ(sniper->GetKeyAt(6)->GetInt(0), 15);
    ASSERT_NE(sniper->GetBlockWithId("BackPack", "Rucksack"), nullptr);

    EquipmentPacks back;
    back.Add("Stale", EquipmentPack());
    back.LoadFromFile(Path("packs.zintvs").c_str());
    ASSERT_EQ(back.GetCount(), 2) << "the list is replaced";
    EquipmentPack named = FullPack();
    // FullPack leaves the name empty while the stored pack got it from Add, so the expected copy
    // needs it before the comparison.
    named.name = "Sniper";
    ExpectSamePack(named, back.GetPack(0));
    EXPECT_EQ(back.GetPack(1).handgunAmmo, 0u);

    // Slot indices outside 0 to 15 are ignored; a file without packs, or none at all, changes nothing.
    Script tree;
    tree.InitRoot();
    Script* p = tree.AddBlock("eqpack", "Odd");
    // 16 is just past the last slot and -1 just below the first; only 3 is in range. Each key
    // holds the index first and the item text second.
    for (int index : {16, -1, 3}) {
        ScriptKey* key = p->AddKey("PouchSlot");
        key->AddValue(T_INT)->intValue = index;
        key->AddValue(T_STRING)->text = "Item" + std::to_string(index);
    }
    ASSERT_TRUE(tree.Save(Path("odd.zintvs").c_str()));
    back.LoadFromFile(Path("odd.zintvs").c_str());
    ASSERT_EQ(back.GetCount(), 1);
    for (int i = 0; i < EquipmentPack::kPouchSlots; ++i)
        EXPECT_STREQ(back.GetPack(0).pouchSlots[i].GetText(), i == 3 ? "Item3" : "");
    Script other;
    other.InitRoot();
    other.AddBlock("weapon", "x");
    ASSERT_TRUE(other.Save(Path("other.zintvs").c_str()));
    // A readable script without an "eqpack" block counts as a failure just like a missing file,
    // and the Odd pack loaded before stays.
    EXPECT_FALSE(back.LoadFromFile(Path("other.zintvs").c_str()));
    EXPECT_FALSE(back.LoadFromFile(Path("missing.zintvs").c_str()));
    EXPECT_EQ(back.GetCount(), 1);

    // A save that cannot be made says so.
    ScopedCollect log;
    EXPECT_FALSE(back.SaveToFile(Path("no/such/folder/packs.zintvs").c_str()));
    EXPECT_TRUE(log.Saw("WARNING: Failed to save equipment packs"));
}

// A World whose EQPK chunk belongs to the packs' owner.
class PackParts : public IWorldParts {
public:
    // Supplies the packs' owner as the only chunk owner and hands it over to the caller through
    // the unique_ptr.
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World& world) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        owners.push_back(CreateEquipmentPackChunkOwner(world));
        return owners;
    }
};

// Ammunition beyond what the pack dialog can hold (a wrapped -1, 4294967295) keeps 0, from the level
// record and from a packs file alike, with a warning naming the source, the pack and the key.
TEST_F(EquipmentPackFileTest, AmmunitionOutsideItsRangeKeepsZero)
{
    // 2147483647 is the largest signed 32-bit value and the last one accepted; 2147483648 is the
    // first refused.
    const struct {
        uint32_t stored;
        bool taken;
    } cases[] = {{0u, true}, {250u, true}, {2147483647u, true}, {2147483648u, false}, {4294967295u, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EquipmentPack pack;
        pack.handgunAmmo = c.stored;
        // The valid 7 next to the tested value shows that refusing one field neither disturbs the
        // next nor fails the whole read.
        pack.pistolAmmo = 7;
        EquipmentPacks packs;
        packs.Add("Heavy", pack);

        TempFile record;
        ASSERT_TRUE(packs.Write(record.f));
        std::rewind(record.f);
        EquipmentPacks fromLevel;
        // Collecting starts after Write, so the warning must come from Read; Write stores the
        // number as it is.
        ScopedCollect levelLog;
        ASSERT_TRUE(fromLevel.Read(record.f));
        EXPECT_EQ(fromLevel.GetPack(0).handgunAmmo, c.taken ? c.stored : 0u);
        EXPECT_EQ(fromLevel.GetPack(0).pistolAmmo, 7u);
        // Comparing with !c.taken also demands that an accepted value gives no warning.
        EXPECT_EQ(levelLog.Saw("WARNING: level equipment packs: pack <Heavy> HandgunAmmo"), !c.taken);

        Script tree;
        tree.InitRoot();
        // Script integers are signed, so the cast turns 4294967295 into -1 and 2147483648 into
        // -2147483648; the file reader meets the refused values as negative numbers.
        tree.AddBlock("eqpack", "Heavy")->AddKey("HandgunAmmo")->AddValue(T_INT)->intValue = int32_t(c.stored);
        ASSERT_TRUE(tree.Save(Path("ammo.zintvs").c_str()));
        EquipmentPacks fromFile;
        ScopedCollect fileLog;
        ASSERT_TRUE(fromFile.LoadFromFile(Path("ammo.zintvs").c_str()));
        EXPECT_EQ(fromFile.GetPack(0).handgunAmmo, c.taken ? c.stored : 0u);
        EXPECT_EQ(fileLog.Saw("WARNING: " + Path("ammo.zintvs") + ": pack <Heavy> HandgunAmmo"), !c.taken);
    }
}

TEST_F(EquipmentPackFileTest, TheLevelKeepsItsPacksInTheChunkOnlyWhenThereAreAny)
{
    LogCapture log;
    // Declared before the world, which is given its address, so it is destroyed after the world.
    PackParts parts;
    auto world = std::make_unique<World>(&parts);
    // The same pointer is used after Clear and both loads, so the list object must stay in place
    // while its contents change.
    EquipmentPacks* packs = FindLevelEquipmentPacks(*world);
    ASSERT_NE(packs, nullptr);
    ASSERT_TRUE(world->SaveProject(Path("empty.qlp").c_str()));
    const std::vector<uint8_t> empty = ReadAllBytes(Path("empty.qlp"));
    const auto hasChunk = [](const std::vector<uint8_t>& file) {
        // The chunk id is stored as a little-endian number, which puts the letters of EQPK in the
        // file in reverse.
        const uint8_t id[4] = {'K', 'P', 'Q', 'E'};
        return std::search(file.begin(), file.end(), id, id + 4) != file.end();
    };
    EXPECT_FALSE(hasChunk(empty));

    packs->Add("Sniper", FullPack());
    ASSERT_TRUE(world->SaveProject(Path("packs.qlp").c_str()));
    EXPECT_TRUE(hasChunk(ReadAllBytes(Path("packs.qlp"))));
    // Emptying the list first proves that the pack found after loading came from the file.
    world->Clear();
    EXPECT_EQ(packs->GetCount(), 0);
    ASSERT_TRUE(world->LoadProject(Path("packs.qlp").c_str()));
    ASSERT_EQ(packs->GetCount(), 1);
    EquipmentPack named = FullPack();
    named.name = "Sniper";
    ExpectSamePack(named, packs->GetPack(0));
    // Loading again does not append to the packs already there.
    ASSERT_TRUE(world->LoadProject(Path("packs.qlp").c_str()));
    EXPECT_EQ(packs->GetCount(), 1);
}

} // namespace
} // namespace Zint::Test

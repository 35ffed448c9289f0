// Triggers in the game export: the TRGR chunk's command table and records, the checks that leave a
// trigger out, and the 16-bit limits of the table.
#include "World/Objects/Triggers/tests/TriggerFixture.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "Kernel/MemoryExporter.h"

#include <cstring>

namespace Zint::Test {
namespace {


// Exports triggers of a test world into memory and reads the bytes back in order, or calls a
// single trigger's export and looks at its result and the log. Scripted gives a trigger an
// existing script file, so that a refusal comes from the point under test and not from a missing
// file; Chunk exports the world's whole trigger list and expects success. The expected sizes rest
// on twelve commands per trigger, each ending in a NUL, so a trigger without texts takes 12 pool
// bytes and 12 offsets.
class TriggerExportTest : public TriggerFixture {
protected:
    // A trigger whose script file exists.
    TriggerObject* Scripted(const char* name, const char* script = "Switch")
    {
        TriggerObject* t = Place(name);
        t->SetScriptPath(WriteScript(script, "").c_str());
        return t;
    }
    std::vector<uint8_t> Chunk()
    {
        MemoryExporter e;
        EXPECT_TRUE(ExportTriggerChunk(*world, e));
        return e.GetBytes();
    }
};

// Three triggers with twelve empty commands give 36 NULs and the offsets 0 to 35. As 36 is a
// multiple of 4 and even, neither array gets padding here.
TEST_F(TriggerExportTest, ThreeTriggersWithEmptyCommandsShareOneTableOfNuls)
{
    TriggerObject* a = Scripted("Alpha");
    TriggerObject* b = Scripted("Bravo");
    TriggerObject* c = Scripted("Charlie");
    const Vector3 at = {10, 20, 30};
    c->SetPosition(&at);
    c->SetDim({2, 4, 6});
    c->SetUniqueId(0x43484131u);
    c->SetTriggerFlags(0x40000003u);
    const std::vector<uint8_t> bytes = Chunk();
    ByteReader r{bytes};
    EXPECT_EQ(r.U32(), LevelChunk::TRGR);
    r.U32();
    EXPECT_EQ(r.U32(), 3u) << "records written";
    EXPECT_EQ(r.U32(), 0x102u);
    EXPECT_EQ(r.U32(), 0x1001u);
    EXPECT_EQ(r.U16(), 36u) << "pool bytes";
    EXPECT_EQ(r.U16(), 36u) << "offset entries";
    // Looks ahead without moving the reader, which is why the 36 bytes are skipped afterwards.
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(bytes[r.at + size_t(i)], 0);
    r.at += 36;
    for (uint16_t i = 0; i < 36; ++i)
        EXPECT_EQ(r.U16(), i);
    EXPECT_EQ(a->GetCommandBase(), 0u);
    EXPECT_EQ(b->GetCommandBase(), 12u);
    EXPECT_EQ(c->GetCommandBase(), 24u);

    // Alpha's record, then Bravo's; then Charlie's fields in full.
    for (const char* name : {"Alpha", "Bravo"}) {
        // Skips the fixed part of a record: flags (4), position (12), 16 bytes not compared here,
        // and the two box corners (24). The 12 bytes after the strings are the first command
        // index, the command count and the unique id, as read for Charlie below.
        r.at += 4 + 12 + 16 + 24;
        EXPECT_EQ(r.Str(), name);
        EXPECT_EQ(r.Str(), "Switch");
        EXPECT_EQ(r.Str(), "scripts:Triggers\\Switch.lua");
        r.at += 12;
    }
    EXPECT_EQ(r.U32(), 3u) << "bit 30 is not exported";
    EXPECT_EQ(r.Vec(), at);
    r.at += 16;
    // The corners are the position minus and plus half the size: (10, 20, 30) with (1, 2, 3) to
    // either side.
    EXPECT_EQ(r.Vec(), Vector3(9, 18, 27));
    EXPECT_EQ(r.Vec(), Vector3(11, 22, 33));
    EXPECT_EQ(r.Str(), "Charlie");
    EXPECT_EQ(r.Str(), "Switch");
    EXPECT_EQ(r.Str(), "scripts:Triggers\\Switch.lua");
    // Charlie is third in the list, so its commands start at 2 x 12 = 24.
    EXPECT_EQ(r.U32(), 24u);
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.U32(), 0x43484131u);
    // The reader must stop exactly at the end, which shows that nothing follows the last record.
    EXPECT_EQ(r.at, bytes.size());
}

TEST_F(TriggerExportTest, CommandTextsArePooledWithTheirOffsetsAndPadding)
{
    TriggerObject* t = Scripted("Lever");
    t->SetCommand(0, "ab");
    t->SetCommand(11, "xyz");
    TriggerCommandTable table;
    ASSERT_TRUE(BuildTriggerCommandTable({t}, table));
    // "ab\0" + ten NULs + "xyz\0" = 17 bytes, padded to 20.
    EXPECT_EQ(table.pool.size(), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.pool.data())), "ab");
    // Command 0 takes bytes 0 to 2 and the ten empty commands take 3 to 12, so command 11 starts
    // at 13, the last offset.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.pool.data() + 13)), "xyz");
    const std::vector<uint16_t> offsets = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(table.offsets, offsets);
    MemoryExporter e;
    WriteTriggerCommandTable(e, table);
    // One 4-byte word, two u16 counts, 20 pool bytes and twelve u16 offsets make 52 bytes.
    EXPECT_EQ(e.GetSize(), 4 + 2 + 2 + 20 + 24u);
}

TEST_F(TriggerExportTest, ChecksLeaveTriggersOutWithTheirWarnings)
{
    const struct {
        const char* name;
        bool exported;
        const char* warning;
    } names[] = {{"ab", false, "WARNING: Invalid name for trigger <ab>"},
                 {"9abc", false, "WARNING: Invalid name for trigger <9abc>"},
                 {"abc", true, nullptr}};
    // Two characters are too few and three are enough, and a leading digit is refused. A refused
    // trigger must leave the exporter empty, with no partial record.
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        TriggerObject* t = Scripted(c.name);
        MemoryExporter e;
        EXPECT_EQ(t->ExportToGame(&e), c.exported);
        EXPECT_EQ(e.GetSize() != 0, c.exported);
        if (c.warning) {
            EXPECT_TRUE(log.Has(c.warning));
        }
        ClearUndoHistory();
        world.reset();
    }

    // The earlier of two equal names is left out; the later one is written.
    TriggerObject* first = Scripted("Gate");
    TriggerObject* second = Scripted("Gate");
    second->SetName("Gate");   // names may collide in a loaded level
    MemoryExporter e;
    ASSERT_STREQ(second->GetName(), "Gate");
    // A trigger is compared with those after it in the list, so first meets second and is refused,
    // while second has no equal behind it.
    EXPECT_FALSE(first->ExportToGame(&e));
    EXPECT_TRUE(log.Has("WARNING: Duplicated trigger name: Gate."));
    EXPECT_TRUE(second->ExportToGame(&e));
    // Case counts: "gate" differs from "Gate".
    TriggerObject* lower = Scripted("gate");
    EXPECT_TRUE(second->ExportToGame(&e));
    (void)lower;
}

TEST_F(TriggerExportTest, UniqueIdsScriptFilesAndScriptNamesAreChecked)
{
    TriggerObject* a = Scripted("Aaa");
    TriggerObject* b = Scripted("Bbb");
    TriggerObject* c = Scripted("Ccc");
    a->SetUniqueId(0x55494431u);
    b->SetUniqueId(0x55494431u);
    c->SetUniqueId(0x55494431u);
    // The flag exempts only the trigger that carries it. b has none and meets c behind it; c is
    // last and has nothing left to meet.
    a->SetTriggerFlags(0x40000000u);   // a may share its id
    MemoryExporter e;
    EXPECT_TRUE(a->ExportToGame(&e));
    EXPECT_FALSE(b->ExportToGame(&e)) << "b is still checked against the triggers after it";
    EXPECT_TRUE(log.Has("WARNING: Trigger <Ccc> and trigger <Bbb> has equal unique id <UID1>")) << log.m_text;
    EXPECT_TRUE(c->ExportToGame(&e));

    TriggerObject* missing = Place("Missing");
    missing->SetScriptPath("scripts:Triggers\\Nowhere.lua");
    EXPECT_FALSE(missing->ExportToGame(&e));
    EXPECT_TRUE(log.Has("WARNING: ObjectScript not found or incorrectly specified for trigger <Missing>"));
    // Name and script type are compared without regard to case, unlike the names of two triggers.
    TriggerObject* same = Scripted("switch");
    EXPECT_FALSE(same->ExportToGame(&e));
    EXPECT_TRUE(log.Has("WARNING: ObjectScript <Switch> and trigger name <switch> are equal "));
    TriggerObject* none = Place("NoScript");
    // An empty path skips the script file check, so the trigger is written with an empty script
    // type.
    none->SetScriptPath("");
    MemoryExporter one;
    EXPECT_TRUE(none->ExportToGame(&one));
    ByteReader r{one.GetBytes(), 4 + 12 + 16 + 24};
    EXPECT_EQ(r.Str(), "NoScript");
    EXPECT_EQ(r.Str(), "") << "no script type without a script";

    // In the chunk the failures are left out of the count while the table keeps their commands.
    LayerRecord excluded;
    excluded.SetFlags(LAYER_NOT_EXPORTED);
    c->SetLayer(&excluded);
    const std::vector<uint8_t> bytes = Chunk();
    // The layer record is a local of this test, so c must let go of it before it goes out of
    // scope.
    c->SetLayer(nullptr);
    ByteReader chunk{bytes, 8};
    // c drops out through its layer and b still fails on its id against c. Missing and switch fail
    // their script checks.
    EXPECT_EQ(chunk.U32(), 2u) << "a and none";
    chunk.at += 8;
    // All six triggers stay in the table, the four unwritten ones included, which gives 72 NULs
    // and 72 offsets.
    EXPECT_EQ(chunk.U16(), 6 * 12u);
    EXPECT_EQ(chunk.U16(), 6 * 12u);
}

TEST_F(TriggerExportTest, TableLimitsAreRefusedAtTheLimit)
{
    // One trigger: eleven empty commands and one of L bytes make a pool of L + 12.
    TriggerObject* t = Scripted("Big");
    // 65520 characters, their NUL and eleven empty commands make 65532 bytes, the largest multiple
    // of 4 below the limit.
    t->SetCommand(5, std::string(65520, 'x'));   // 65532 bytes, a multiple of 4
    TriggerCommandTable table;
    ASSERT_TRUE(BuildTriggerCommandTable({t}, table));
    EXPECT_EQ(table.pool.size(), 65532u);
    MemoryExporter fits;
    EXPECT_TRUE(ExportTriggerChunk(*world, fits));

    // One more character makes 65533 bytes, which padding raises to 65536, past 65535.
    t->SetCommand(5, std::string(65521, 'x'));   // padding would pass 65535
    EXPECT_FALSE(BuildTriggerCommandTable({t}, table));
    EXPECT_TRUE(log.Has("WARNING: Trigger command table"));
    MemoryExporter refused;
    EXPECT_FALSE(ExportTriggerChunk(*world, refused));
    EXPECT_EQ(refused.GetSize(), 0u) << "nothing written";

    // 5461 triggers fill 65532 entries; one more passes the limit.
    t->SetCommand(5, "");
    std::vector<std::unique_ptr<TriggerObject>> many;
    std::vector<TriggerObject*> list;
    // The vector many owns the triggers and list only borrows them. One too many is made and held
    // back, so the first build sees 5461.
    for (int i = 0; i < 5462; ++i) {
        many.push_back(TriggerObject::Create());
        list.push_back(many.back().get());
    }
    list.pop_back();
    ASSERT_TRUE(BuildTriggerCommandTable(list, table));
    EXPECT_EQ(table.offsets.size(), 65532u);
    // The last of 5461 triggers starts at 5460 x 12 = 65520. With one more trigger the table would
    // need 65544 entries.
    EXPECT_EQ(list.back()->GetCommandBase(), 65520u);
    list.push_back(many.back().get());
    EXPECT_FALSE(BuildTriggerCommandTable(list, table));
}

} // namespace
} // namespace Zint::Test

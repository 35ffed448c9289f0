// Sound objects in files: the store record of every version, the export record, the SNDS chunk and a
// level saved and read back through the class-7 factory.
#include "World/Objects/Sound/tests/SoundFixture.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "Kernel/FourCC.h"
#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "Kernel/MemoryExporter.h"

#include <cstring>
#include <filesystem>

namespace Zint::Test {
namespace {

// The drawable record alone, as every sound record starts with it.
struct Drawable : DrawObject {
    uint32_t GetClassID() const override { return OBJ_CLASSID_SOUND; }
    // The type only serves to write the base part, so a copy is not needed.
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
};

// Gives the bytes in front of a sound record's version field. The other tests use their length as
// the offset of that field, which works only for records with this same three-letter name or after
// a correction for a longer one.
std::vector<uint8_t> DrawableRecord()
{
    Drawable d;
    d.SetName("Old");
    TempFile f;
    EXPECT_TRUE(d.DrawObject::Serialize(f.f, true));
    return f.Bytes();
}


using SoundRecordTest = SoundFixture;

// Gives every field a value other than its default, so a field that is lost or read out of order
// cannot pass by chance.
TEST_F(SoundRecordTest, StoreRecordReadsBackWithEveryFieldAndWithoutClearedSounds)
{
    auto s = SoundObject::Create();
    s->SetName("Fountain");
    s->SetSoundFlags(0x7F3FFu);
    s->SetMinRadius(2.5f);
    s->SetMaxRadius(7);
    s->SetMixDuration(1.5f);
    s->SetRegion({4, 5, 6});
    s->SetVolume(55);
    s->SetSoundName(0, "a.wav");
    s->SetSoundName(1, "b.wav");
    s->SetSoundName(2, "c.wav");
    // Cleared but not tidied, so the list still has three entries when the save begins and the
    // save has to drop this one.
    s->SetSoundName(1, "");
    s->SetRoomMask(0x12345678u);
    s->SetSpareFactor(0.75f);
    s->SetVolumeCurve(3);
    s->SetReverbLevel(0.5f);
    s->SetEffectFx(1);
    s->SetHdraPower(4);
    TempFile f;
    ASSERT_TRUE(s->Serialize(f.f, true));
    const std::vector<uint8_t> bytes = f.Bytes();
    // The base part grows with the name: taking off the 3 letters of "Old" and adding the 8 of
    // "Fountain" gives the offset of the version.
    const size_t base = DrawableRecord().size() - std::strlen("Old") + std::strlen("Fountain");
    ByteReader r{bytes, base};
    EXPECT_EQ(r.U32(), 0x108u);
    // Steps over the flags (4 bytes), three floats (12), the region (12) and the volume (1), 29
    // bytes in all, to reach the sound count.
    r.at += 4 + 4 * 3 + 12 + 1;
    EXPECT_EQ(r.U32(), 2u) << "the cleared second sound is not written";

    auto back = SoundObject::Create();
    ASSERT_TRUE(back->Serialize(f.f, false));
    EXPECT_STREQ(back->GetName(), "Fountain");
    EXPECT_EQ(back->GetSoundFlags(), 0x7F3FFu);
    EXPECT_EQ(back->GetMinRadius(), 2.5f);
    EXPECT_EQ(back->GetMaxRadius(), 7.0f);
    EXPECT_EQ(back->GetMixDuration(), 1.5f);
    EXPECT_EQ(back->GetRegion(), Vector3(4, 5, 6));
    EXPECT_EQ(back->GetVolume(), 55);
    EXPECT_EQ(back->GetSounds(), (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(back->GetRoomMask(), 0x12345678u);
    EXPECT_EQ(back->GetSpareFactor(), 0.75f);
    EXPECT_EQ(back->GetVolumeCurve(), 3);
    EXPECT_EQ(back->GetReverbLevel(), 0.5f);
    EXPECT_EQ(back->GetEffectFx(), 1);
    EXPECT_EQ(back->GetHdraPower(), 4.0f);
    // The read must end exactly where the write did. One byte more or less would shift everything
    // stored behind this object in a level.
    EXPECT_EQ(std::ftell(f.f), long(bytes.size()));
}

// An older record: the drawable part, then the fields its version has.
std::vector<uint8_t> OldRecord(uint32_t version, uint32_t flags)
{
    // The fields each version shares: radii 2 and 20, mix duration 1, region (1, 2, 3), volume 70
    // and one sound. The tests below expect these numbers.
    Bytes b;
    b.Append(DrawableRecord()).U32(version).U32(flags).F32(2).F32(20).F32(1).F32(1).F32(2).F32(3).U8(70).U32(1).Str("old.wav");
    // The checks add up: a 0x104 record holds the mask, the spare factor and the curve, and ends
    // there. The limits must match those in SoundObject::Serialize.
    if (version >= 0x102)
        b.U32(0xF0);
    if (version >= 0x103)
        b.F32(0.5f);
    if (version >= 0x104)
        b.U32(4);
    if (version >= 0x105)
        b.F32(0.25f);
    if (version >= 0x106)
        b.I32(0);
    if (version >= 0x107)
        b.U32(0);   // no connected brush
    if (version >= 0x108)
        b.F32(3);
    return b.data;
}

TEST_F(SoundRecordTest, OlderStoreVersionsTakeTheValuesOfANewObjectForWhatTheyLack)
{
    // Read downwards, each row gains the field its version introduced and keeps the new object's
    // value for the rest. Only 0x103 changes the stored flags. The 0x107 row equals the one before
    // it because the brush it adds is empty and not compared.
    const struct {
        uint32_t version;
        uint32_t flags;         // stored
        uint32_t loadedFlags;
        uint32_t roomMask;
        float spare;
        int curve;
        float reverb;
        int effect;
        float hdra;
    } cases[] = {
        {0x101, 0x2001, 0x2001, 0, 1.0f, 2, 1.0f, -1, 1.0f},
        {0x102, 0x0001, 0x0001, 0xF0, 1.0f, 2, 1.0f, -1, 1.0f},      // Reverb kept as stored
        {0x103, 0x0001, 0x2001, 0xF0, 0.5f, 2, 1.0f, -1, 1.0f},      // Reverb forced, curve 2
        {0x104, 0x0001, 0x0001, 0xF0, 0.5f, 4, 1.0f, -1, 1.0f},
        {0x105, 0x0001, 0x0001, 0xF0, 0.5f, 4, 0.25f, -1, 1.0f},
        {0x106, 0x0001, 0x0001, 0xF0, 0.5f, 4, 0.25f, 0, 1.0f},
        {0x107, 0x0001, 0x0001, 0xF0, 0.5f, 4, 0.25f, 0, 1.0f},
        {0x108, 0x0001, 0x0001, 0xF0, 0.5f, 4, 0.25f, 0, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::vector<uint8_t> record = OldRecord(c.version, c.flags);
        TempFile f(record);
        auto s = SoundObject::Create();
        s->SetHdraPower(5);   // read into an object that is not new: the lacking fields still reset
        s->SetReverbLevel(0);
        ASSERT_TRUE(s->Serialize(f.f, false));
        EXPECT_EQ(s->GetSoundFlags(), c.loadedFlags);
        EXPECT_EQ(s->GetRoomMask(), c.roomMask);
        EXPECT_EQ(s->GetSpareFactor(), c.spare);
        EXPECT_EQ(s->GetVolumeCurve(), c.curve);
        EXPECT_EQ(s->GetReverbLevel(), c.reverb);
        EXPECT_EQ(s->GetEffectFx(), c.effect);
        EXPECT_EQ(s->GetHdraPower(), c.hdra);
        EXPECT_EQ(s->GetSounds(), (std::vector<std::string>{"old.wav"}));
        EXPECT_EQ(s->GetVolume(), 70);
        // Shows that an old record is read to its own end and that no field its version lacks was
        // taken from what might follow.
        EXPECT_EQ(std::ftell(f.f), long(record.size()));
    }
}

TEST_F(SoundRecordTest, BadRecordsAreRefusedWithoutReadingPastTheFile)
{
    // One below the lowest and one above the highest version accepted, so both ends of the range
    // are tested.
    for (uint32_t version : {0x100u, 0x109u}) {
        std::vector<uint8_t> bytes = OldRecord(0x108, 1);
        const size_t at = DrawableRecord().size();
        // The version directly follows the base part, so overwriting four bytes there changes
        // nothing else in an otherwise good record.
        std::memcpy(bytes.data() + at, &version, 4);
        TempFile f(bytes);
        auto s = SoundObject::Create();
        EXPECT_FALSE(s->Serialize(f.f, false));
        char text[64];
        std::snprintf(text, sizeof text, "WARNING: Invalid store version of sound object <0x%X>", version);
        EXPECT_TRUE(log.Has(text)) << text;
    }
    // A sound count far beyond the file ends at the file's end.
    Bytes huge;
    huge.Append(DrawableRecord()).U32(0x108).U32(1).F32(1).F32(1).F32(1).F32(1).F32(1).F32(1).U8(1).U32(0xFFFFFFF0u).Str("a.wav");
    TempFile f(huge.data);
    auto s = SoundObject::Create();
    // The first name reads well and the second meets the end of the file, so the loop stops after
    // two of its almost 2^32 rounds.
    EXPECT_FALSE(s->Serialize(f.f, false));
    // Every cut of a good record fails instead of reading on.
    const std::vector<uint8_t> good = OldRecord(0x108, 1);
    // Begins right behind the base part, where even the version is missing. Steps of 3 do not line
    // up with the 4-byte fields, so cuts fall inside fields as well as between them.
    for (size_t cut = DrawableRecord().size(); cut < good.size(); cut += 3) {
        TempFile part(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut)));
        auto p = SoundObject::Create();
        EXPECT_FALSE(p->Serialize(part.f, false)) << cut;
    }
}

// Reads the export record byte by byte in the order WriteExportRecord writes it, so any change to
// that order or to the scaling has to be made here too.
TEST_F(SoundRecordTest, ExportRecordHoldsTheFieldsInTheirUnits)
{
    auto s = SoundObject::Create();
    s->SetName("Surf");
    const Vector3 at = {1, 2, 3};
    s->SetPosition(&at);
    s->SetSoundFlags(SOUND_ENABLED | SOUND_HDRA);
    s->SetMinRadius(1.5f);
    s->SetRegion({1, 2, 3});
    s->SetVolume(80);
    s->SetSoundName(0, "surf1.ogg");
    s->SetSoundName(1, "surf2.ogg");
    s->SetRoomMask(6);
    s->SetSpareFactor(2);
    s->SetVolumeCurve(1);
    s->SetReverbLevel(0.5f);
    s->SetHdraPower(2.5f);
    // The export record is numbered apart from the store record, whose current version is 0x108.
    EXPECT_EQ(s->GetExportVersion(), 0x106u);
    MemoryExporter e;
    ASSERT_TRUE(s->ExportToGame(&e));
    ByteReader r{e.GetBytes()};
    EXPECT_EQ(r.Str(), "Surf");
    EXPECT_EQ(r.Vec(), at);
    EXPECT_EQ(r.U32(), uint32_t(SOUND_ENABLED | SOUND_HDRA));
    EXPECT_EQ(r.F32(), 15.0f);
    // The maximum radius was left at its default of 10, which is exported as 100; the mix duration
    // after it is the default as well, unscaled.
    EXPECT_EQ(r.F32(), 100.0f);
    EXPECT_EQ(r.F32(), 0.5f);
    EXPECT_EQ(r.Vec(), Vector3(10, 20, 30));
    EXPECT_EQ(r.U8(), 80);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Str(), "surf1.ogg");
    EXPECT_EQ(r.Str(), "surf2.ogg");
    // The cache lifetime is a constant, not a field of the object, so it is the same in every
    // record.
    EXPECT_EQ(r.F32(), 5.0f);
    EXPECT_EQ(r.U32(), 6u);
    EXPECT_EQ(r.F32(), 2.0f);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.F32(), 0.5f);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no effect";
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no connected brush";
    EXPECT_EQ(r.F32(), 2.5f);
    // Nothing may follow the last field, because the records in a chunk stand directly behind each
    // other.
    EXPECT_EQ(r.at, e.GetSize());

    // A connected brush exports its game unique id while it lives, 0xFFFFFFFF once deleted.
    struct Brush : TestObject {
        Brush() : TestObject(OBJ_CLASSID_BRUSH) {}
        uint32_t GetUniqueId() const override { return 0x42524B31u; }
    } wall;
    s->SetConnectedBrush(&wall);
    const auto lastWord = [&] {
        MemoryExporter x;
        EXPECT_TRUE(s->ExportToGame(&x));
        // The brush id is the last field but one, with the 4-byte HdraPower behind it, so it
        // starts 8 bytes before the end.
        ByteReader rr{x.GetBytes(), x.GetSize() - 8};
        return rr.U32();
    };
    EXPECT_EQ(lastWord(), 0x42524B31u);
    wall.OnDelete();
    EXPECT_EQ(lastWord(), 0xFFFFFFFFu);
    wall.OnUndelete();
    EXPECT_EQ(lastWord(), 0x42524B31u);
    // The brush is declared after the sound object and so is destroyed first; the link is dropped
    // while both exist.
    s->SetConnectedBrush(nullptr);

    // Mixed and looped is stored but not exported; neither is an object without sounds.
    s->SetSoundFlags(SOUND_MIXSOUNDS | SOUND_LOOPED);
    MemoryExporter refused;
    EXPECT_FALSE(s->ExportToGame(&refused));
    // Refusal must come before the first write: a partial record would spoil whatever the exporter
    // holds.
    EXPECT_EQ(refused.GetSize(), 0u);
    EXPECT_TRUE(log.Has("WARNING: Mix sounds can't be looped <Surf>, skiped.."));
    TempFile stored;
    EXPECT_TRUE(s->Serialize(stored.f, true));
    auto silent = SoundObject::Create();
    EXPECT_FALSE(silent->ExportToGame(&refused));
    EXPECT_EQ(refused.GetSize(), 0u);
}

// Four objects are placed and two records expected: one is on an excluded layer and one has no
// sounds. The count in front must match what follows, or a reader would lose its place.
TEST_F(SoundRecordTest, SndsChunkCountsTheWrittenRecordsAndSkipsExcludedLayers)
{
    MemoryExporter none;
    EXPECT_FALSE(ExportSoundChunk(MakeWorld(), none));
    EXPECT_EQ(none.GetSize(), 0u);

    SoundObject* a = Place("Alpha");
    SoundObject* b = Place("Beta");
    SoundObject* c = Place("Gamma");
    Place("Empty");   // no sounds: not written
    a->SetSoundName(0, "a.wav");
    b->SetSoundName(0, "b.wav");
    c->SetSoundName(0, "c.wav");
    LayerRecord hidden;
    hidden.SetFlags(LAYER_NOT_EXPORTED);
    b->SetLayer(&hidden);
    MemoryExporter e;
    ASSERT_TRUE(ExportSoundChunk(*world, e));
    // The layer is a local that ends with the test, while the object lives until the teardown, so
    // the pointer is taken back.
    b->SetLayer(nullptr);
    ByteReader r{e.GetBytes()};
    EXPECT_EQ(r.U32(), LevelChunk::SNDS);
    r.U32();   // size
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0x106u);
    EXPECT_EQ(r.Str(), "Alpha");
    MemoryExporter one;
    ASSERT_TRUE(c->ExportToGame(&one));
    // Compares the end of the chunk with the last object's own export. This shows that the chunk
    // holds the same bytes as a single export and that nothing comes after its last record,
    // without working out where that record starts.
    EXPECT_TRUE(std::equal(one.GetBytes().begin(), one.GetBytes().end(), e.GetBytes().end() - std::ptrdiff_t(one.GetSize())));
}

TEST_F(SoundRecordTest, LevelSavesAndReadsItsSoundObjects)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "sound_level";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "level.qlp").string();
    SoundObject* s = Place("Rain", {10, 0, 10});
    s->SetSoundName(0, "rain.wav");
    s->SetVolume(33);
    // The object is not playing when it is saved; the stored Enabled flag is what must start it
    // after the load.
    s->SetSoundFlags(SOUND_ENABLED | SOUND_LOOPED);
    ASSERT_TRUE(world->SaveProject(path.c_str()));
    const std::vector<uint8_t> file = ReadAllBytes(path);
    // Looks for the section's four bytes anywhere in the file, so the test does not depend on what
    // else a level stores before them.
    EXPECT_NE(std::search(file.begin(), file.end(), "SDNS", "SDNS" + 4), file.end());

    ClearUndoHistory();
    // The first World is gone before the load, so whatever is found afterwards can only come from
    // the file.
    world.reset();
    // Emptied after the old World is destroyed, so the calls checked at the end belong to the load
    // alone.
    manager.calls.clear();
    world = std::make_unique<World>();
    ASSERT_TRUE(world->LoadProject(path.c_str()));
    std::vector<SoundObject*> loaded;
    // A failed cast is stored as null rather than skipped, so an object of the wrong type shows up
    // in the check below instead of as a wrong count.
    world->ForEachInList(OBJ_CLASSID_SOUND, [&](ObjectClass* o) { loaded.push_back(dynamic_cast<SoundObject*>(o)); });
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_NE(loaded[0], nullptr);
    EXPECT_STREQ(loaded[0]->GetName(), "Rain");
    EXPECT_EQ(loaded[0]->GetVolume(), 33);
    EXPECT_EQ(loaded[0]->GetSounds(), (std::vector<std::string>{"rain.wav"}));
    Vector3 at;
    loaded[0]->GetPosition(&at);
    EXPECT_EQ(at, Vector3(10, 0, 10));
    EXPECT_TRUE(loaded[0]->IsPlaying()) << "an Enabled object starts once the level is read";
    ASSERT_FALSE(manager.calls.empty());
    EXPECT_EQ(manager.calls.back().what, "start");
    // The start must come after the position has been read; started any earlier, the effect would
    // sit at the origin.
    EXPECT_EQ(manager.calls.back().position, Vector3(10, 0, 10));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Zint::Test

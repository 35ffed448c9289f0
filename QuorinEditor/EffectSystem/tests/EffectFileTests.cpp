// Effect files: the manager's loading, lookup, reloading and conversion; the body of the standard
// effect with its particle-system records; damaged files refused without reading past their end.
#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/ParticleSystem.h"
#include "EffectSystem/tests/EffectTestFixture.h"

#include "GameExport/ExporterEndian.h"
#include "GameExport/MetaConvert.h"
#include "GameExport/MetaFileExporter.h"
#include "Kernel/BufferedExporter.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/PathAlias.h"

#include <filesystem>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// These tests build effect files in memory with the Zef writer, damage or alter chosen fields, and
// hand the bytes to an effects manager. They then compare the returned pointers, the definitions
// the manager holds, the converted bytes and the logged messages. A test starts with a new
// manager, but inside one test its definitions and the log accumulate. Cases that share a manager
// therefore need different name ids or an emptied manager, and counts of messages are taken as
// differences.
class EffectFileTest : public EffectTest {
protected:
    void SetUp() override
    {
        // The base goes first so that the effect clock and generator are already fixed when the
        // manager is constructed.
        EffectTest::SetUp();
        manager = std::make_unique<EffectsManager>();
    }
    void TearDown() override
    {
        // The manager is destroyed while the fixed clock is still installed; the base teardown
        // then removes the clock.
        manager.reset();
        EffectTest::TearDown();
    }
    // A file written a second later than it was, so a reload sees it changed.
    void Rewrite(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        // The old time is read before the write, which would replace it. Setting it to the old
        // time plus one second makes the stamp differ from the previous one even when both writes
        // fall within one tick of the file system's clock.
        const fs::file_time_type before = fs::last_write_time(path);
        WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        fs::last_write_time(path, before + std::chrono::seconds(1));
    }
    // Gives null for a null pointer as well as for an effect of another class, so one null check
    // after the cast also covers a failed load.
    EffectStd* Std(EffectInterface* effect) { return dynamic_cast<EffectStd*>(effect); }
    // The systems are named System0, System1 and so on by position, which lets a test tell which
    // records survived loading.
    static Zef::Effect WithSystems(int n)
    {
        Zef::Effect e;
        for (int i = 0; i < n; ++i) {
            Zef::System s;
            s.name = "System" + std::to_string(i);
            e.systems.push_back(s);
        }
        return e;
    }
    // Counts matching lines, not occurrences: a line that holds the text twice adds one.
    int Lines(const std::string& part) const
    {
        int n = 0;
        for (const std::string& line : log.device.lines)
            n += line.find(part) != std::string::npos;
        return n;
    }

    std::unique_ptr<EffectsManager> manager;
};

TEST_F(EffectFileTest, ADefinitionIsLoadedOncePerPathWhateverItsLetterCase)
{
    const std::string path = WriteFile("Fire.zef", Zef::Write(Zef::SampleEffect()));
    Matrix at;
    at.SetIdentity();
    IEffect* a = manager->GetEffect(path.c_str(), &at);
    std::string upper = path;
    // The path ends in the eight characters of Fire.zef, so only the file name changes case and
    // the folder part stays as it was.
    upper.replace(upper.size() - 8, 8, "FIRE.ZEF");
    IEffect* b = manager->GetEffect(upper.c_str(), &at);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager->GetNumEffects(), 1);
    // Two instances share one definition, so the pointers themselves must be equal, not just the
    // contents.
    EXPECT_EQ(a->GetEffectStd(), b->GetEffectStd());
    EXPECT_EQ(Lines("LoadEffect: "), 1);
    EffectStd* def = a->GetEffectStd();
    // The id packs four letters with the first in the highest byte: 46 49 52 45 are F, I, R, E,
    // the name that the duplicate warning in the next test prints.
    EXPECT_EQ(def->GetNameId(), 0x46495245u);
    EXPECT_EQ(def->GetDistanceSquared(), 160000.0f) << "(10 x 40) squared";
    EXPECT_EQ(def->GetNumParticleSystems(), 1);
    EXPECT_EQ(def->GetDuration(), 90);
    EXPECT_TRUE(def->IsLooped());
    a->Release();
    b->Release();
    // A missing file is not an effect and says nothing beyond the load line.
    EXPECT_EQ(manager->GetEffect((folder / "none.zef").c_str(), &at), nullptr);
    // The log covers the whole test, so this also shows that the two successful requests gave no
    // warning.
    EXPECT_FALSE(Saw("WARNING"));
}

TEST_F(EffectFileTest, NameIdsAreUniqueAndHeadersAreChecked)
{
    const std::vector<uint8_t> bytes = Zef::Write(Zef::SampleEffect());
    const std::string first = WriteFile("a.zef", bytes), second = WriteFile("b.zef", bytes);
    ASSERT_NE(manager->LoadEffect(first.c_str()), nullptr);
    Matrix at;
    at.SetIdentity();
    // The files have different paths but identical bytes, hence the same name id. The first one
    // holds that id, so the request for the second is refused.
    EXPECT_EQ(manager->GetEffect(second.c_str(), &at), nullptr);
    EXPECT_TRUE(Saw("WARNING: Effect with such name (FIRE) already exist, " + second));

    struct Bad {
        const char* what;
        std::function<void(Zef::Effect&)> damage;
        const char* warning;
    };
    const Bad bad[] = {
        {"magic", [](Zef::Effect& e) { e.magic = 0x46464548; }, "WARNING: Unrecognized effect file <"},
        {"version", [](Zef::Effect& e) { e.version = 0x32303056; }, "WARNING: Unsupported effect file version <"},
        {"class", [](Zef::Effect& e) { e.classId = 5; }, "WARNING: Failed to create effect, classID(5), file("},
        {"body version", [](Zef::Effect& e) { e.bodyVersion = 258; }, "WARNING: Unsupported EffectStd version"},
    };
    int n = 0;
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        Zef::Effect e = Zef::SampleEffect();
        // A different id for each case keeps the duplicate-name check from being the reason for
        // the refusal.
        e.nameId = 0x41414141u + uint32_t(n);
        c.damage(e);
        const std::string path = WriteFile("bad" + std::to_string(n++) + ".zef", Zef::Write(e));
        EXPECT_EQ(manager->LoadEffect(path.c_str()), nullptr);
        EXPECT_TRUE(Saw(c.warning));
    }
    EXPECT_TRUE(Saw("WARNING: Failed to load effect, file <"));
    // Only the first file is held: neither the duplicate nor the four damaged files left an entry
    // behind.
    EXPECT_EQ(manager->GetNumEffects(), 1);
}

TEST_F(EffectFileTest, ChangedFilesReloadAndAFailedReloadKeepsTheOldDefinition)
{
    Zef::Effect e = Zef::SampleEffect();
    const std::string path = WriteFile("fx.zef", Zef::Write(e));
    // The alias maps to the scratch folder, and the request below also differs in case from fx.zef
    // on disk, so both kinds of lookup are exercised together.
    SetPathID("game", (folder.path.string() + "/").c_str());
    Matrix at;
    at.SetIdentity();
    IEffect* running = manager->GetEffect("game:FX.zef", &at);
    ASSERT_NE(running, nullptr);
    EffectInterface* old = manager->GetEffectAt(0);
    EXPECT_STREQ(old->GetFilePath(), "game:FX.zef") << "kept as asked for";
    // The two halves are combined because either may be zero on its own; only a time that was
    // never read would leave both zero.
    EXPECT_NE(old->GetFileTime().dwLowDateTime | old->GetFileTime().dwHighDateTime, 0u)
        << "the alias and the letter case resolve to the file on disk";
    EXPECT_EQ(manager->ReloadEffects(), 0) << "nothing changed";

    e.duration = 45;
    // The name id is unchanged, so the reload must accept an id that the definition being replaced
    // still holds.
    Rewrite(path, Zef::Write(e));
    EXPECT_EQ(manager->ReloadEffects(), 1);
    EXPECT_TRUE(Saw("Reload effect: game:FX.zef"));
    EXPECT_EQ(Lines("LoadEffect: "), 1) << "a reload prints no load line";
    EffectStd* fresh = Std(manager->GetEffectAt(0));
    ASSERT_NE(fresh, old);
    EXPECT_EQ(fresh->GetDuration(), 45);
    EXPECT_EQ(running->GetEffectStd(), old) << "a live instance keeps its definition until restarted";
    EXPECT_TRUE(old->IsReloading());
    // The instance is released before the replaced definitions are cleared, because until then it
    // still points at the old one. The test does not use the old pointer after the clearing.
    running->Release();
    manager->ClearReloadedEffects();
    EXPECT_EQ(manager->GetNumReloadedEffects(), 0);

    // Copied from the edited effect, so the body version is the only difference from the
    // definition now loaded.
    Zef::Effect broken = e;
    broken.bodyVersion = 1;
    Rewrite(path, Zef::Write(broken));
    // The result counts successful replacements, so a changed file that fails to load adds
    // nothing.
    EXPECT_EQ(manager->ReloadEffects(), 0);
    EXPECT_EQ(manager->GetEffectAt(0), fresh) << "the old definition stays";
    EXPECT_FALSE(fresh->IsReloading());
    EXPECT_TRUE(Saw("WARNING: Unsupported EffectStd version"));
    SetPathID("game", nullptr);
}

TEST_F(EffectFileTest, TheBodyKeepsAtMostEightSystemsAndSkipsRecordsItCannotUse)
{
    struct Case {
        const char* what;
        Zef::Effect effect;
        int systems;
        // The number of new error reports expected. The check is a strict less-than, so it reports
        // once eight systems are reached: the file with exactly eight gives one report, as does
        // the one with nine, whose last record is dropped.
        int asserts;
    };
    Zef::Effect skipped = WithSystems(3);
    skipped.systems[0].classId = 2;                 // no such class: skipped by its size
    skipped.systems[1].material.fileLength = 999;   // fails to load: skipped by its size
    std::vector<Case> cases;
    cases.push_back({"none", WithSystems(0), 0, 0});
    cases.push_back({"eight", WithSystems(8), 8, 1});
    cases.push_back({"nine", WithSystems(9), 8, 1});
    cases.push_back({"skipped records", skipped, 1, 0});
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The definitions stay loaded side by side in this manager, so they need distinct ids.
        c.effect.nameId = 0x30303030u + uint32_t(n);
        const std::string path = WriteFile("body" + std::to_string(n++) + ".zef", Zef::Write(c.effect));
        // Reports add up over the cases; the difference isolates those made by this load.
        const int before = Asserts();
        EffectStd* def = Std(manager->LoadEffect(path.c_str()));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->GetNumParticleSystems(), c.systems);
        EXPECT_EQ(Asserts() - before, c.asserts);
    }
    EXPECT_TRUE(Saw("m_NumParticleSystems < MAX_PARTICLE_SYSTEMS"));
    EXPECT_TRUE(Saw("WARNING: Failed to create particle system, classID <2>"));
    EXPECT_TRUE(Saw("WARNING: Failed to load particle system 2, classID <1>"));
    // The fourth case sits at index 3. Its first two records were skipped, so the third, System2,
    // moves up to index 0.
    EXPECT_STREQ(Std(manager->GetEffectAt(3))->GetParticleSystem(0)->GetName(), "System2");
    // Names keep 31 characters.
    Zef::Effect longName = WithSystems(1);
    longName.nameId = 0x4C4F4E47;
    // At 200 characters the name is under the length limit of 256 and is cut rather than refused:
    // the 32-byte buffer keeps 31 and the terminator. The next test uses 300 characters, which is
    // refused.
    longName.systems[0].name = std::string(200, 'n');
    EffectStd* def = Std(manager->LoadEffect(WriteFile("long.zef", Zef::Write(longName)).c_str()));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(std::string(def->GetParticleSystem(0)->GetName()), std::string(31, 'n'));
}

TEST_F(EffectFileTest, DamagedFilesFailWithoutReadingPastTheirEnd)
{
    struct Bad {
        const char* what;
        std::function<void(Zef::Effect&)> damage;
        // Null where the case expects no particular message; the load result is still checked.
        const char* report;
    };
    auto system = [](Zef::Effect& e) -> Zef::System& { return e.systems[0]; };
    const Bad bad[] = {
        {"251 keys", [&](Zef::Effect& e) { system(e).emit->count = 251; }, "dwNumKeys < 251"},
        {"negative keys", [&](Zef::Effect& e) { system(e).sizeTrack->count = -3; }, "dwNumKeys < 251"},
        {"keys beyond the file", [&](Zef::Effect& e) { system(e).colorTrack->count = 250; }, nullptr},
        {"particles 10000", [&](Zef::Effect& e) { system(e).particles = 10000; }, "NumParticles>=0 && NumParticles<10000"},
        {"negative particles", [&](Zef::Effect& e) { system(e).particles = -1; }, "NumParticles>=0 && NumParticles<10000"},
        {"name of 300", [&](Zef::Effect& e) { system(e).name = std::string(300, 'x'); }, "Invalid particle system name length 301"},
        {"negative name", [&](Zef::Effect& e) { system(e).nameLength = -2; }, "Invalid particle system name length -2"},
        {"texture name of 300", [&](Zef::Effect& e) { system(e).material.file = std::string(300, 't'); },
         "Invalid particle texture name length 301"},
        {"texture reference over 255", [&](Zef::Effect& e) {
             // Each part is shorter than the 300-character name refused above, but joined they
             // pass 255, so it is the combined reference that is refused.
             system(e).material.file = std::string(200, 't');
             system(e).material.folder = std::string(100, 'f');
         }, "Too long particle texture name"},
        {"negative frames", [&](Zef::Effect& e) { system(e).material.frameCount = -1; }, "Invalid particle frame count -1"},
        {"frames beyond the file", [&](Zef::Effect& e) { system(e).material.frameCount = 1 << 30; }, "Invalid particle frame count"},
        {"negative points", [&](Zef::Effect& e) {
             system(e).points = std::vector<Vector3>{{1, 2, 3}};
             system(e).pointCount = -4;
         }, "Invalid particle system point count -4"},
        {"points beyond the file", [&](Zef::Effect& e) {
             // One point is supplied while the count claims a hundred million. At three floats
             // each that would take 1.2 billion bytes, far more than the file holds.
             system(e).points = std::vector<Vector3>{{1, 2, 3}};
             system(e).pointCount = 100000000;
         }, "Invalid particle system point count"},
        {"negative systems", [](Zef::Effect& e) { e.systemCount = -1; }, "Invalid particle system count -1"},
        {"record beyond the file", [&](Zef::Effect& e) { system(e).size = 1 << 20; }, nullptr},
        {"negative record size", [&](Zef::Effect& e) { system(e).size = -8; }, nullptr},
        {"wrong record tag", [&](Zef::Effect& e) { system(e).tag = 0x41414141; }, "Unknown particle system data chunk"},
        {"wrong systems tag", [](Zef::Effect& e) { e.systemsTag = 0; }, nullptr},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        Zef::Effect e = Zef::SampleEffect();
        c.damage(e);
        const std::vector<uint8_t> bytes = Zef::Write(e);
        ByteStream stream(bytes);   // loaded through Arkive as a memory file
        EffectInterface* loaded = manager->LoadEffect(stream.Name().c_str());
        // A record that fails inside a good body only drops its system.
        if (loaded) {
            // The sample has a single system, so dropping the damaged one leaves none. A null
            // result is equally acceptable here, as some damage spoils the whole file.
            EXPECT_EQ(Std(loaded)->GetNumParticleSystems(), 0);
        }
        if (c.report) {
            EXPECT_TRUE(Saw(c.report));
        }
        // The cases reuse the sample's name id, so a definition left loaded would get the next
        // file refused as a duplicate before its damage was reached.
        manager->FreeEffects();
    }
    // A good file cut short at every byte never loads.
    const std::vector<uint8_t> whole = Zef::Write(Zef::SampleEffect());
    // Stops one byte short of the full size, since the complete file would load. Unlike the cases
    // above, a cut file must give null, not a definition without systems.
    for (size_t keep = 1; keep < whole.size(); ++keep) {
        ByteStream stream(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(keep)));
        ASSERT_EQ(manager->LoadEffect(stream.Name().c_str()), nullptr) << "cut at " << keep;
        MemoryExporter out;
        // Conversion reads from the stream it is given, so it gets one of its own that is still at
        // the start.
        ByteStream again(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(keep)));
        ASSERT_FALSE(manager->ConvertEffect(again.Get(), &out)) << "converted cut at " << keep;
    }
}

TEST_F(EffectFileTest, ConversionKeepsEveryFieldInBothByteOrders)
{
    Zef::Effect e = Zef::SampleEffect();
    // The second system starts as a copy and then gains points and a rotation track, so the
    // conversion meets records of different content and length.
    e.systems.push_back(e.systems[0]);
    e.systems[1].points = std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}};
    e.systems[1].rotation = Zef::MakeTrack({Zef::MakeKey(0.0f, Vector3{0.1f, 0.2f, 0.3f})});
    const std::vector<uint8_t> file = Zef::Write(e);
    const std::string path = WriteFile("convert.zef", file);
    const std::string little = folder / "little.bin", big = folder / "big.bin", converted = folder / "converted.bin";
    {
        MetaFileExporter out;
        // The side file requested here is read again below, where it tells the converter how to
        // reverse the values.
        ASSERT_TRUE(out.Open(little.c_str(), kExportSideFile));
        ASSERT_TRUE(manager->ConvertEffectFile(path.c_str(), &out));
        ASSERT_TRUE(out.Close());
        ExporterEndian be;
        ASSERT_TRUE(be.Open(big.c_str()));
        ASSERT_TRUE(manager->ConvertEffectFile(path.c_str(), &be));
        ASSERT_TRUE(be.Close());
    }
    const std::string l = ReadFileBytes(little), b = ReadFileBytes(big);
    EXPECT_EQ(l, std::string(file.begin(), file.end())) << "the PC form is the file itself";
    EXPECT_EQ(b.size(), file.size()) << "the console form has the same length";
    // The big-endian form is reached by a second route, from the little-endian file and its side
    // file, and must match what the endian exporter wrote directly.
    ASSERT_TRUE(ConvertWithMetaFile(little, little + kTraceSuffix, converted));
    EXPECT_EQ(ReadFileBytes(converted), b) << "every value reversed by its type, bytes kept";
    // The PC file begins with ZEFF; as a 32-bit word its four bytes are reversed here.
    EXPECT_EQ(b.substr(0, 4), "FFEZ") << "tags are words";
    // The version follows the 16-byte header, and 257 is 1 x 256 + 1, giving the bytes 0, 0, 1, 1.
    // The explicit length is needed because the text starts with zero bytes.
    EXPECT_EQ(b.substr(16, 4), std::string("\0\0\x01\x01", 4)) << "body version 257";
    EXPECT_EQ(manager->GetNumEffects(), 0) << "converting loads nothing";

    // The header is written before a body that fails.
    e.bodyVersion = 300;
    ByteStream damaged(Zef::Write(e));
    MemoryExporter out;
    EXPECT_FALSE(manager->ConvertEffect(damaged.Get(), &out));
    // Four header words, with the magic at offset 0 and the name id at 12. A failed conversion can
    // therefore leave output behind, and only the return value tells whether it is complete.
    ASSERT_EQ(out.GetSize(), 16u);
    EXPECT_EQ(U32At(out.GetBytes(), 0), kEffectFileMagic);
    EXPECT_EQ(U32At(out.GetBytes(), 12), e.nameId);
    EXPECT_FALSE(manager->ConvertEffectFile((folder / "none.zef").c_str(), &out));
}

} // namespace
} // namespace Zint::Test

// Flares (store versions, export record, sight test, rows, texture box) with the relative resource
// names, and particle objects (running effects, store and export records, the effect library, script
// properties and rows) over a recording effects system.
#include "World/Objects/Effects/ResourceNames.h"
#include "World/Objects/Effects/tests/EffectsFixture.h"

#include "Kernel/MemoryExporter.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

using FlareTest = EffectsTest;
using ParticleTest = EffectsTest;

// The bytes of the base effect record of a fresh object, so the kind's own fields can be found.
size_t BaseRecordSize(const char* name)
{
    // The caller uses the result as an offset into another object's bytes, so the name passed in
    // must be the one that object carries.
    EffectObject plain;
    plain.SetName(name);
    TempFile f;
    // EXPECT is used because an ASSERT macro cannot stand in a function that returns a value.
    EXPECT_TRUE(plain.Serialize(f.f, true));
    return f.Bytes().size();
}

// One version 1 record is stored and then reused throughout: its version byte at base is patched
// to 0 and to 2, and finally the untouched bytes are loaded with the texture gone.
TEST_F(FlareTest, StoreVersionsZeroAndOneAreReadAndLaterOnesRefused)
{
    // The model file has to exist before the last load below, where an object without a usable
    // texture is expected to have a model.
    WriteEditorModel("Flare.zmf");
    // HasTexture depends on this set: the same stored bytes load with a texture while the name is
    // in it and without one after it is cleared.
    effects.textures.insert("textures:fx\\glow.dds");
    FlareObject source;
    source.SetName("F");
    source.SetTexture("textures:fx\\glow.dds");
    source.SetAlpha(0.5f);
    source.SetSize(3.0f);
    source.SetFlareFlags(FLARE_NO_VIEW_DIST);
    const std::vector<uint8_t> bytes = Stored(source);
    const size_t base = BaseRecordSize("F");
    ASSERT_EQ(bytes[base], 1u) << "written as version 1";

    FlareObject copy;
    ASSERT_TRUE(Load(copy, bytes));
    // 0.5 and 3.0 are exact in binary, so plain equality holds after the round trip.
    EXPECT_EQ(copy.GetAlpha(), 0.5f);
    EXPECT_EQ(copy.GetSize(), 3.0f);
    EXPECT_EQ(copy.GetFlareFlags(), uint32_t(FLARE_NO_VIEW_DIST));
    EXPECT_TRUE(copy.HasTexture());
    EXPECT_EQ(copy.GetModel(), nullptr) << "a textured flare needs no editor model";
    Box3 box;
    // The flare was never moved from the origin, so size 3.0 shows directly as a maximum of 3 on
    // each axis.
    copy.GetAABB(&box);
    EXPECT_EQ(box.max, (Vector3{3, 3, 3})) << "the box follows the size once the texture is set";

    // Version 0: no flags word; the record ends four bytes earlier.
    std::vector<uint8_t> v0 = Cut(bytes, 4);
    // The cut and the patch belong together: a record still marked as version 1 would promise a
    // flags word that is no longer there.
    v0[base] = 0;
    FlareObject old;
    ASSERT_TRUE(Load(old, v0));
    // The source had a flag set, so zero here shows that a missing word is read as no flags.
    EXPECT_EQ(old.GetFlareFlags(), 0u);
    EXPECT_EQ(old.GetSize(), 3.0f);

    std::vector<uint8_t> v2 = bytes;
    // The record keeps its full length, so the refusal can come from the version number alone.
    v2[base] = 2;
    FlareObject refused;
    EXPECT_FALSE(Load(refused, v2));
    EXPECT_TRUE(log.Saw("WARNING: Invalid store version for flare object <2>"));

    // Without a loadable texture the name is still kept and stored; the editor model stands in.
    effects.textures.clear();
    FlareObject unloaded;
    ASSERT_TRUE(Load(unloaded, bytes));
    EXPECT_FALSE(unloaded.HasTexture());
    EXPECT_NE(unloaded.GetModel(), nullptr);
    EXPECT_EQ(unloaded.GetRelativeTextureName(), "textures:fx\\glow.dds");
    const std::vector<uint8_t> again = Stored(unloaded);
    // Comparing from base on covers the flare's own fields, including the name of the texture that
    // did not load. Saving a level while a texture is missing must not change these bytes.
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + long(base), again.end()),
              std::vector<uint8_t>(bytes.begin() + long(base), bytes.end()));
}

// A flare without a texture, with almost no alpha or with almost no size has nothing to show, and
// ExportToGame answers false for it.
TEST_F(FlareTest, TheExportRecordNeedsATextureAndVisibleValues)
{
    effects.textures.insert("glow.dds");
    FlareObject flare;
    const Vector3 at{1, 2, 3};
    flare.SetPosition(&at);
    flare.SetColor(0xFF102030);
    flare.SetAlpha(0.5f);
    flare.SetSize(2.0f);
    flare.SetUniqueId(7);
    flare.SetFlareFlags(FLARE_VIEW_INDOOR_ONLY);
    MemoryExporter none;
    EXPECT_FALSE(flare.ExportToGame(&none)) << "no texture yet";
    ASSERT_TRUE(flare.SetTexture("glow.dds"));

    MemoryExporter out;
    ASSERT_TRUE(flare.ExportToGame(&out));
    const std::vector<uint8_t>& b = out.GetBytes();
    // The 39 bytes are position at 0, unique ID at 12, colour at 16, size at 20, name length at
    // 24, the name at 26 and the flags at 35. The name takes 9 bytes, the eight characters of
    // glow.dds and its NUL.
    ASSERT_EQ(b.size(), 12u + 4 + 4 + 4 + 2 + 9 + 4);
    EXPECT_EQ(F32At(b, 8), 3.0f);
    EXPECT_EQ(U32At(b, 12), 7u);
    // The separate alpha replaces the top byte of the colour: 0.5 * 255 is 127.5, cut to 127 or
    // 0x7F, while 0x102030 stays as set.
    EXPECT_EQ(U32At(b, 16), 0x7F102030u) << "alpha 0.5 is 127";
    EXPECT_EQ(F32At(b, 20), 2.0f);
    EXPECT_EQ(U16At(b, 24), 9u);
    // The flags follow the name without padding, 26 + 9 = 35, so the word is not aligned.
    EXPECT_EQ(U32At(b, 35), uint32_t(FLARE_VIEW_INDOOR_ONLY));
    EXPECT_EQ(flare.GetExportVersion(), 0x101u);

    // An alpha of 2.0 must end as 0xFF, like 1.0. Scaled without a limit it would be 510, which
    // does not fit the byte. The colour of the two refused cases is not looked at.
    const struct {
        float alpha, size;
        bool exported;
        uint32_t color;
    } cases[] = {{1.0f, 1.0f, true, 0xFF102030}, {2.0f, 1.0f, true, 0xFF102030}, {0.00005f, 1.0f, false, 0},
                 {1.0f, 0.00005f, false, 0}};
    for (const auto& c : cases) {
        flare.SetAlpha(c.alpha);
        flare.SetSize(c.size);
        // A fresh exporter for every case keeps offset 16 pointing into the record just written.
        MemoryExporter e;
        EXPECT_EQ(flare.ExportToGame(&e), c.exported) << c.alpha << " " << c.size;
        if (c.exported) {
            EXPECT_EQ(U32At(e.GetBytes(), 16), c.color);
        }
    }
}

// Render answers whether the flare itself was handed to the particle system. The steps go from no
// texture, through a blocked and a free sight, to the particle flag and finally the World's own
// query.
TEST_F(FlareTest, ABlockedSightHidesTheFlareUnlessItIsDrawnAsAParticle)
{
    effects.textures.insert("glow.dds");
    std::vector<std::pair<Vector3, Vector3>> asked;
    bool blocked = true;
    // The query belongs to the class, not to one flare, and this lambda holds references to locals
    // of the test. It must therefore not stay installed after them; the later call with nullptr
    // takes it out. A result of true means the sight is blocked.
    FlareObject::SetSightQuery([&](const Vector3& from, const Vector3& eye) {
        asked.emplace_back(from, eye);
        return blocked;
    });
    FlareObject flare;
    const Vector3 at{5, 6, 7}, eye{0, 100, 0};
    flare.SetPosition(&at);
    flare.SetColor(0xFF112233);
    flare.SetAlpha(0.5f);
    RecordingParticles particles;

    EXPECT_FALSE(flare.Render(nullptr, &particles, eye)) << "without a texture only the model is drawn";
    // The texture is checked first, so a flare that cannot be drawn costs no sight query.
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(flare.SetTexture("glow.dds"));

    EXPECT_FALSE(flare.Render(nullptr, &particles, eye));
    ASSERT_EQ(asked.size(), 1u);
    // The segment runs from the flare to the eye, and code that installs a query can rely on that
    // order.
    EXPECT_EQ(asked[0].first, at);
    EXPECT_EQ(asked[0].second, eye);
    EXPECT_TRUE(particles.emitters.empty());

    blocked = false;
    EXPECT_TRUE(flare.Render(nullptr, &particles, eye));
    ASSERT_EQ(particles.emitters.size(), 1u);
    // The recorder hands back the pointer it was given, so the particle source must still be alive
    // after Render has returned.
    const IParticleSource* emitter = particles.emitters[0];
    ASSERT_EQ(emitter->GetParticleCount(), 1);
    const EffectParticle& p = emitter->GetParticles()[0];
    EXPECT_EQ(p.position, at);
    // The colour 0xFF112233 is split into its bytes, red from bits 16 to 23. Its top byte 0xFF is
    // not used for alpha, which comes from SetAlpha: 0.5 gives 127.
    EXPECT_EQ(p.red, 0x11);
    EXPECT_EQ(p.green, 0x22);
    EXPECT_EQ(p.blue, 0x33);
    EXPECT_EQ(p.alpha, 127);
    EXPECT_STREQ(emitter->GetTextureName(), "glow.dds");

    blocked = true;
    // Emptied so that the check after the next Render speaks of that call alone.
    asked.clear();
    flare.SetFlareFlags(FLARE_DRAW_AS_PARTICLE);
    EXPECT_TRUE(flare.Render(nullptr, &particles, eye));
    EXPECT_TRUE(asked.empty()) << "a particle flare is not tested against the level";

    // The World's own segment query: nothing in an empty level blocks the sight.
    FlareObject::SetSightQuery(nullptr);
    // With the particle flag still set the sight test would be skipped and the World's query would
    // not be reached.
    flare.SetFlareFlags(0);
    MakeWorld();
    EXPECT_TRUE(flare.Render(nullptr, &particles, eye));
    // The switch marks segment tests made for a flare. Left on, it would also affect later segment
    // tests that have nothing to do with flares.
    EXPECT_FALSE(IsFlareSegmentTest()) << "the flare switch is put back";
}

TEST_F(FlareTest, RowsAndTheirChanges)
{
    effects.textures.insert("glow.dds");
    MakeWorld();
    auto* a = Attach(Make<FlareObject>(EFFECT_FLARE));
    auto* b = Attach(Make<FlareObject>(EFFECT_FLARE));
    // The plain effect shows which changes stop at flares and which, like the colour, go to every
    // selected effect.
    auto* plain = Attach(EffectObject::Create(EFFECT_BASE));
    a->SetName("Sun");
    a->SetAlpha(0.5f);
    Select({a});
    PropertyRowList rows;
    a->FillPropertyRows(rows);
    EXPECT_EQ(rows.Names(), (std::vector<std::string>{"Name", "UniqueID", "Color", "Alpha", "Size", "DrawAsParticle",
                                                      "NoViewDist", "ViewIndoorOnly", "Texture"}));
    EXPECT_EQ(rows.Find("Alpha")->floatValue, 0.5f);
    EXPECT_EQ(rows.Find("Size")->maxValue, 256.0f);

    Select({a, b, plain});
    PropertyRowList several;
    a->FillPropertyRows(several);
    // With several objects selected the rows show neutral values: alpha is 1.0 although a has 0.5,
    // and the name is empty although a is called Sun.
    EXPECT_EQ(several.Find("Alpha")->floatValue, 1.0f);
    EXPECT_EQ(several.Find("Name")->text, "");

    // Row ids are not positions in the list: Texture is the last row but has id 3, and Size, the
    // fifth row, has id 5. A call on a reaches b as well because both are selected.
    a->OnPropertyChanged(3, LuaValue::Str("glow.dds"));
    a->OnPropertyChanged(5, LuaValue::Float(3.0f));
    a->OnPropertyChanged(6, LuaValue::Bool(true));
    // The row's colour has red in its low byte, the flare's in bits 16 to 23. So 0x0000FF becomes
    // 0xFFFF0000, with red and blue changed over and the top byte filled.
    a->OnPropertyChanged(2, LuaValue::Int(0x0000FF));
    for (FlareObject* f : {a, b}) {
        EXPECT_TRUE(f->HasTexture());
        EXPECT_EQ(f->GetSize(), 3.0f);
        EXPECT_EQ(f->GetFlareFlags(), uint32_t(FLARE_DRAW_AS_PARTICLE));
        Box3 local;
        f->GetLocalAABB(&local);
        // The size row has to refresh the local box too: size 3.0 gives -3 to 3 on each axis.
        EXPECT_EQ(local.min, (Vector3{-3, -3, -3}));
        EXPECT_EQ(f->GetColor(), 0xFFFF0000u);
    }
    EXPECT_EQ(plain->GetColor(), 0xFFFF0000u) << "the colour reaches every selected effect";
    // A flare's UniqueID text is read as a decimal number, whereas the row of the same name on a
    // particle object takes a four-character code.
    a->OnPropertyChanged(1, LuaValue::Str("42"));
    EXPECT_EQ(b->GetUniqueId(), 42u);
    a->OnPropertyChanged(0, LuaValue::Str("Flare01"));
    EXPECT_STRNE(a->GetName(), b->GetName()) << "each renamed object gets a name of its own";
}

TEST(ResourceNames, TexturesAndModelsBecomeRelativeToTheirAliasOrTheGameFolder)
{
    // The game folder and the path aliases are global. The folder is copied here, before SetString
    // replaces it, and put back at the end.
    const std::string oldGame = g_gamedir.GetString();
    g_gamedir.SetString("C:\\Game\\");
    // The textures alias lies inside the game folder and the models alias outside it, so the
    // results show which of the two matched.
    SetPathID("textures", "C:\\Game\\Textures\\");
    SetPathID("models", "D:\\Art\\Models\\");
    // An alias is tried before the game folder, since the first path lies under both and gets the
    // alias. Matching ignores case, the models function does not use the textures alias, and a
    // path under neither folder, or one already relative, comes back unchanged.
    const struct {
        const char* in;
        std::string (*make)(const char*);
        const char* out;
    } cases[] = {
        {"C:\\Game\\Textures\\fx\\glow.dds", &MakeTexturesRelativePath, "textures:fx\\glow.dds"},
        {"c:\\game\\TEXTURES\\fx\\glow.dds", &MakeTexturesRelativePath, "textures:fx\\glow.dds"},
        {"C:\\Game\\Other\\glow.dds", &MakeTexturesRelativePath, "Other\\glow.dds"},
        {"E:\\Elsewhere\\glow.dds", &MakeTexturesRelativePath, "E:\\Elsewhere\\glow.dds"},
        {"textures:fx\\glow.dds", &MakeTexturesRelativePath, "textures:fx\\glow.dds"},
        {"D:\\Art\\Models\\crate.zmf", &MakeModelsRelativePath, "models:crate.zmf"},
        {"C:\\Game\\Textures\\crate.zmf", &MakeModelsRelativePath, "Textures\\crate.zmf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.make(c.in), c.out) << c.in;
    // A null path removes the alias. A texture below the game folder then still becomes relative,
    // but to that folder.
    SetPathID("textures", nullptr);
    EXPECT_EQ(MakeTexturesRelativePath("C:\\Game\\Textures\\a.dds"), "Textures\\a.dds") << "no alias: the game folder";
    SetPathID("models", nullptr);
    g_gamedir.SetString(oldGame.c_str());
}

TEST_F(ParticleTest, ANewObjectShowsItsModelAndAMissingEffectIsKeptUntilTheLevelIsRead)
{
    WriteEditorModel("ParticleSystem.zmf");
    ParticleObject p;
    EXPECT_STREQ(p.GetDisplayName(), "Effect");
    EXPECT_EQ(p.GetExportVersion(), 0x101u);
    ASSERT_TRUE(p.Initialize());
    MemoryExporter none;
    // Without a running effect the export is refused before a byte is written.
    EXPECT_FALSE(p.ExportToGame(&none));
    EXPECT_EQ(none.GetSize(), 0u);

    p.SetEffect("scripts:missing.zef");
    EXPECT_EQ(p.GetInstance(), nullptr);
    EXPECT_STREQ(p.GetEffectPath(), "scripts:missing.zef") << "kept, so it is saved";
    // The path of the missing effect goes into the record, which lets the same bytes be loaded
    // both with and without an effects system.
    const std::vector<uint8_t> bytes = Stored(p);

    ParticleObject read;
    ASSERT_TRUE(Load(read, bytes));
    // Setting and loading differ on purpose here: SetEffect keeps a path it cannot run, while
    // loading with a system present empties it.
    EXPECT_STREQ(read.GetEffectPath(), "") << "a level's unloadable effect is dropped";
    EXPECT_NE(read.GetModel(), nullptr);
    EXPECT_FALSE(Load(read, Cut(bytes, 2)));

    // Without an effects system the path cannot be judged and is kept.
    SetEffectsManager(nullptr);
    ParticleObject unjudged;
    ASSERT_TRUE(Load(unjudged, bytes));
    EXPECT_STREQ(unjudged.GetEffectPath(), "scripts:missing.zef");
    EXPECT_EQ(unjudged.GetInstance(), nullptr);
    SetEffectsManager(&effects);
}

TEST_F(ParticleTest, ARunningEffectIsStoredExportedAndFollowsTheObject)
{
    SetPathID("scripts", (dir.string() + "/Scripts/").c_str());
    // The alias is replaced by its folder and the rest is appended as it stands, so the key mixes
    // both kinds of slash. It must match exactly, because the system looks the file up by this
    // string.
    const std::string fire = dir.string() + "/Scripts/Fx\\fire.zef";
    effects.files[fire] = 0x45524946;
    ParticleObject p;
    p.SetName("Fire01");
    const Vector3 at{1, 2, 3};
    p.SetPosition(&at);
    p.SetEffect("scripts:Fx\\fire.zef");
    ASSERT_NE(p.GetInstance(), nullptr);
    EXPECT_EQ(effects.asked.back(), fire) << "the path goes to the system resolved";
    Box3 box;
    p.GetAABB(&box);
    EXPECT_EQ(box.min, (Vector3{0, 0, 0})) << "the instance's box";
    const Vector3 moved{10, 0, 0};
    p.SetPosition(&moved);
    // SetPosition has to pass the new place on to the running instance, or the effect would go on
    // playing where it was started.
    EXPECT_EQ(effects.log.lastPosition, moved);

    p.SetUniqueId(0x31304653);
    p.SetParticleFlags(PARTICLE_INDOOR_ONLY);
    MemoryExporter out;
    ASSERT_TRUE(p.ExportToGame(&out));
    const std::vector<uint8_t>& b = out.GetBytes();
    // The 47 bytes are position at 0, a 16-byte block at 12, unique ID at 28, the effect's
    // declared name at 32, flags at 36, name length at 40 and the file name at 42. That name has
    // lost folder and extension: fire and its NUL make 5 bytes.
    ASSERT_EQ(b.size(), 12u + 16 + 4 + 4 + 4 + 2 + 5);
    EXPECT_EQ(F32At(b, 0), 10.0f);
    EXPECT_EQ(U32At(b, 28), 0x31304653u);
    EXPECT_EQ(U32At(b, 32), 0x45524946u) << "the name the file declares";
    EXPECT_EQ(U32At(b, 36), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[42]), 4), "fire");

    // Stored and read back with the effect running again.
    ParticleObject read;
    ASSERT_TRUE(Load(read, Stored(p)));
    EXPECT_STREQ(read.GetEffectPath(), "scripts:Fx\\fire.zef");
    ASSERT_NE(read.GetInstance(), nullptr);
    EXPECT_EQ(read.GetParticleFlags(), uint32_t(PARTICLE_INDOOR_ONLY));

    // Drawing runs the effect by the step; a reload makes a new instance.
    RecordingParticles particles;
    p.Render(0.05f, nullptr, 0, &particles);
    p.Render(0.05f, nullptr, 0, &particles);
    // Two steps of 0.05 add up to 0.1 only within float rounding, hence the tolerance.
    EXPECT_NEAR(effects.log.lastTime, 0.1f, 1e-6f);
    EXPECT_EQ(effects.log.queued, 2);
    // The count so far includes the instance made for the object read back, so the checks below
    // compare against it and not against a fixed number.
    const int made = effects.log.made;
    p.Restart();
    EXPECT_EQ(effects.log.made, made) << "nothing reloaded";
    effects.log.reloaded = true;
    p.Restart();
    EXPECT_EQ(effects.log.made, made + 1);
    // A new instance begins at time zero; the 0.1 already played is not carried over.
    EXPECT_EQ(p.GetEffectTime(), 0.0f);
    effects.log.reloaded = false;
    SetPathID("scripts", nullptr);
}

TEST_F(ParticleTest, EffectsWaitForASystemAndRestartWhenTheirFilesReload)
{
    const std::string fire = dir.string() + "/fire.zef";
    effects.files[fire] = 7;
    effects.textures.insert("flare.tga");
    MakeWorld();
    // The system is taken away before the objects get their files, so both have to remember a name
    // that nobody can load yet.
    SetEffectsManager(nullptr);
    auto* p = Attach(Make<ParticleObject>(EFFECT_PARTICLE));
    p->SetEffect(fire.c_str());
    auto* flare = Attach(Make<FlareObject>(EFFECT_FLARE));
    flare->SetTexture("flare.tga");
    EXPECT_EQ(p->GetInstance(), nullptr) << "no system: nothing runs";
    EXPECT_FALSE(flare->HasTexture());

    SetEffectsManager(&effects);
    ASSERT_NE(p->GetInstance(), nullptr) << "started when a system came";
    EXPECT_TRUE(flare->HasTexture());
    // Only the particle object owns an instance; the flare takes just a texture from the system.
    EXPECT_EQ(effects.log.alive, 1);

    // Nothing reloaded: nothing restarts; the reloaded definitions are let go either way.
    EXPECT_EQ(ReloadWorldEffects(), 0);
    EXPECT_EQ(effects.log.made, 1);
    EXPECT_EQ(effects.cleared, 1);
    effects.reloads = 1;
    // This is the switch that made Restart build a new instance in the test before; the line above
    // sets the system's own reload count.
    effects.log.reloaded = true;
    EXPECT_EQ(ReloadWorldEffects(), 1);
    EXPECT_EQ(effects.log.made, 2) << "the object on a reloaded file made its instance anew";
    // Two instances were made and one is alive, so the old one was given back when the new one
    // came.
    EXPECT_EQ(effects.log.alive, 1);
    EXPECT_EQ(effects.cleared, 2);
    effects.log.reloaded = false;

    // The system going takes back what it made; the file is kept for the next one.
    SetEffectsManager(nullptr);
    // Instances belong to the system that made them, so they have to be returned before it goes.
    EXPECT_EQ(effects.log.alive, 0);
    EXPECT_EQ(p->GetInstance(), nullptr);
    EXPECT_STREQ(p->GetEffectPath(), fire.c_str());
    EXPECT_FALSE(flare->HasTexture());
    EXPECT_EQ(ReloadWorldEffects(), 0);
    SetEffectsManager(&effects);
    EXPECT_NE(p->GetInstance(), nullptr);
}

TEST_F(ParticleTest, TheMissionGetsThePtclRecordsAndEachLibraryFileOnce)
{
    SetPathID("scripts", (dir.string() + "/Scripts/").c_str());
    SetPathID("game", (dir.string() + "/").c_str());
    const std::string fire = dir.string() + "/Scripts/Fx\\fire.zef";
    const std::string mist = dir.string() + "/Other\\mist.zef";
    effects.files[fire] = 1;
    effects.files[mist] = 2;
    MakeWorld();
    MemoryExporter empty;
    EXPECT_FALSE(ExportParticleObjects(empty));

    // Places a particle object in the world. The flag decides whether its file goes into the
    // library, independently of whether the object itself can be exported.
    const auto place = [&](const char* path, uint32_t flags) {
        auto* p = Attach(Make<ParticleObject>(EFFECT_PARTICLE));
        p->SetEffect(path);
        p->SetParticleFlags(flags);
        return p;
    };
    place("scripts:Fx\\fire.zef", PARTICLE_EXPORT_LIB);
    place("scripts:Fx\\fire.zef", PARTICLE_EXPORT_LIB);
    place("game:Other\\mist.zef", PARTICLE_EXPORT_LIB);
    place("scripts:Fx\\fire.zef", 0);
    place("scripts:gone.zef", PARTICLE_EXPORT_LIB);   // no effect: not exported, still in the library
    Attach(Make<FlareObject>(EFFECT_FLARE));

    MemoryExporter ptcl;
    ASSERT_TRUE(ExportParticleObjects(ptcl));
    // Four of the five particle objects have a running effect; the one on gone.zef has none, and
    // the flare is of another kind.
    EXPECT_EQ(U32At(ptcl.GetBytes(), 0), 4u);
    EXPECT_EQ(U32At(ptcl.GetBytes(), 4), 0x101u);

    const std::vector<std::string> library = CollectEffectLibrary();
    // Three objects use fire.zef, two of them with the flag, yet it is listed once. The order is
    // that of placing: sorted by path, mist would come first.
    EXPECT_EQ(library, (std::vector<std::string>{fire, mist, dir.string() + "/Scripts/gone.zef"}));
    EXPECT_TRUE(log.Saw("WARNING: Placing effect <" + mist + "> to level library that can be already placed.."));

    // Files that do not convert, or convert only part way, are left out whole; the rest go in.
    const std::string half = dir.string() + "/Scripts/half.zef";
    effects.files[half] = RecordingEffects::kConvertsHalf;
    MemoryExporter elib(true);
    // The half-converting file comes first, so its partial output must be taken back before fire
    // is written. Otherwise the offsets checked below would be shifted.
    ExportEffectLibrary(elib, {half, fire, dir.string() + "/Scripts/gone.zef"});
    EXPECT_FALSE(elib.HasFailed()) << elib.GetError();
    const std::vector<uint8_t>& b = elib.GetBytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0]), 4), "ZEFS");
    // Total size 36 less the 8 bytes of tag and size leaves 28. The count of effects at 8 must
    // tell what was written, 1, and not the 3 files asked for.
    EXPECT_EQ(U32At(b, 4), b.size() - 8);
    EXPECT_EQ(U32At(b, 8), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12]), 4), "ZEFX");
    EXPECT_EQ(U32At(b, 16), 4u + 8u + 4u) << "the padded name and the converted file";
    EXPECT_EQ(U32At(b, 20), 8u) << "the padded length, as every padded string of the mission";
    // The length is given explicitly because a plain literal would end at its first NUL and the
    // padding would go unchecked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24]), 8), std::string("fire\0\0\0\0", 8));
    EXPECT_EQ(U32At(b, 32), 0xC0DEu);
    EXPECT_EQ(b.size(), 36u) << "nothing of the two that failed";
    EXPECT_TRUE(log.Saw("WARNING: Failed to place effect <" + half + "> to export lib.."));
    EXPECT_TRUE(log.Saw("WARNING: Failed to place effect <" + dir.string() + "/Scripts/gone.zef> to export lib.."));
    EXPECT_TRUE(log.Saw("WARNING: 2 of 3 effects were left out of the level's effect library"));
    SetPathID("scripts", nullptr);
    SetPathID("game", nullptr);
}

// Library names follow the writer's padded-string rule (the length counts NUL and padding); a name
// too long for the game's 256 bytes is cut.
TEST_F(ParticleTest, EffectLibraryNamesAreThePaddedStringsOfTheWriter)
{
    MakeWorld();
    struct Case {
        std::string base;
        uint32_t padded;
        size_t kept;
    };
    // The padded length is the name plus its NUL, rounded up to a multiple of four: 3 + 1 stays 4,
    // 4 + 1 becomes 8, 251 + 1 stays 252. The name of 300 characters is cut to 251 and so also
    // takes 252.
    const std::vector<Case> cases = {
        {"abc", 4, 3}, {"fire", 8, 4}, {"smoke01", 8, 7}, {std::string(251, 'n'), 252, 251}, {std::string(300, 'l'), 252, 251}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.size());
        const std::string path = dir.string() + "/Scripts/" + c.base + ".zef";
        effects.files[path] = 1;
        MemoryExporter elib(true);
        ExportEffectLibrary(elib, {path});
        ASSERT_FALSE(elib.HasFailed()) << elib.GetError();
        const std::vector<uint8_t>& b = elib.GetBytes();
        // 24 bytes come before the name and 4 bytes of converted file follow it.
        ASSERT_EQ(b.size(), 24u + c.padded + 4u);
        EXPECT_EQ(U32At(b, 16), 4u + c.padded + 4u);
        EXPECT_EQ(U32At(b, 20), c.padded);
        // Cutting first and filling up with NULs afterwards builds the exact bytes, so dirty
        // padding would show as a difference.
        std::string expected = c.base.substr(0, c.kept);
        expected.resize(c.padded, '\0');
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24]), c.padded), expected);
        EXPECT_EQ(U32At(b, 24 + c.padded), 0xC0DEu);
    }
}

// A script's set of the effect, in the script's throwing mode: a file that loads with a report is
// taken as the row takes it, an empty path clears; each is one undo step back to the old effect and
// is stored. A file that cannot run is an error that changes nothing and leaves no undo step.
TEST_F(ParticleTest, AScriptSetOfTheEffectIsOneUndoStepAndAFailedOneKeepsTheOld)
{
    effects.files["fire.zef"] = 1;
    effects.files["eight.zef"] = 2;
    effects.reporting.insert("eight.zef");
    MakeWorld();
    auto* p = Attach(Make<ParticleObject>(EFFECT_PARTICLE));
    const int savedThrow = GetThrowOnError();
    struct Case {
        const char* path;
        bool taken;
    };
    for (const Case& c : {Case{"eight.zef", true}, Case{"", true}, Case{"missing.zef", false}}) {
        SCOPED_TRACE(c.path);
        // The same object serves all three rounds, so each begins by going back to fire.zef with
        // throwing off.
        SetThrowOnError(0);
        p->SetEffect("fire.zef");
        // Cleared after the setup, so that a missing undo name later proves the refused set
        // recorded nothing.
        ClearUndoHistory();
        IEffectInstance* before = p->GetInstance();
        ASSERT_NE(before, nullptr);
        SetThrowOnError(1);
        if (c.taken) {
            EXPECT_NO_THROW(p->SetValue(LuaValue::Str("Effect"), LuaValue::Str(c.path)));
            EXPECT_STREQ(p->GetEffectPath(), c.path);
            EXPECT_EQ(p->GetInstance() != nullptr, c.path[0] != 0);
            ParticleObject copy;
            ASSERT_TRUE(Load(copy, Stored(*p)));
            EXPECT_STREQ(copy.GetEffectPath(), c.path) << "the stored level keeps the set path";
        } else {
            EXPECT_THROW(p->SetValue(LuaValue::Str("Effect"), LuaValue::Str(c.path)), EditorException);
            EXPECT_TRUE(log.Saw("Failed to load effect <missing.zef>, the object keeps <fire.zef>.."));
            // The same pointer, not just the same path, shows that the old effect was never
            // stopped and started again.
            EXPECT_EQ(p->GetInstance(), before);
            EXPECT_EQ(GetUndoName(), nullptr) << "a refused set leaves nothing to undo";
        }
        SetThrowOnError(0);
        // After a refused set the history is empty, and this call must then leave fire.zef in
        // place.
        UndoLast();
        EXPECT_STREQ(p->GetEffectPath(), "fire.zef");
        EXPECT_NE(p->GetInstance(), nullptr);
        EXPECT_EQ(GetUndoName(), nullptr) << "the set was one step";
    }
    // The throw mode is global, so the value found at the start is put back for later tests.
    SetThrowOnError(savedThrow);
}

TEST_F(ParticleTest, ScriptPropertiesAreUndoableAndRowsCoverTheSelection)
{
    effects.files["fire.zef"] = 1;
    MakeWorld();
    auto* a = Attach(Make<ParticleObject>(EFFECT_PARTICLE));
    auto* b = Attach(Make<ParticleObject>(EFFECT_PARTICLE));
    // Property names are matched without regard to case: showbox, ExportLib and INDOORONLY all
    // find their flag.
    a->SetValue(LuaValue::Str("showbox"), LuaValue::Bool(true));
    a->SetValue(LuaValue::Str("ExportLib"), LuaValue::Bool(true));
    EXPECT_EQ(a->GetParticleFlags(), uint32_t(PARTICLE_SHOW_BOX | PARTICLE_EXPORT_LIB));
    EXPECT_EQ(Get(*a, "INDOORONLY").ToBool(), false);
    UndoLast();
    // Each flag change is a step of its own, so one undo takes back ExportLib and leaves the box
    // on.
    EXPECT_EQ(a->GetParticleFlags(), uint32_t(PARTICLE_SHOW_BOX));
    a->SetValue(LuaValue::Str("Effect"), LuaValue::Str("fire.zef"));
    EXPECT_NE(a->GetInstance(), nullptr);
    EXPECT_EQ(Str(Get(*a, "effect")), "fire.zef");
    UndoLast();
    EXPECT_EQ(a->GetInstance(), nullptr);
    EXPECT_EQ(Str(Get(*a, "Effect")), "");

    Select({a, b});
    PropertyRowList rows;
    // The rows are filled from b, whose box was never switched on; the checked ShowBox row
    // therefore does not come from its flags.
    b->FillPropertyRows(rows);
    EXPECT_EQ(rows.Names(), (std::vector<std::string>{"Name", "UniqueID", "Color", "ShowBox", "IndoorOnly", "ExportLib", "Effect"}));
    EXPECT_TRUE(rows.Find("ShowBox")->checked) << "several selected show the box row set";
    // Ids belong to the kind of object: 2 is the effect file here but the colour on a flare.
    a->OnPropertyChanged(2, LuaValue::Str("fire.zef"));
    a->OnPropertyChanged(5, LuaValue::Bool(true));
    a->OnPropertyChanged(1, LuaValue::Str("FX01"));
    for (ParticleObject* p : {a, b}) {
        EXPECT_NE(p->GetInstance(), nullptr);
        EXPECT_TRUE(p->GetParticleFlags() & PARTICLE_INDOOR_ONLY);
        EXPECT_EQ(p->GetUniqueId(), StringToFourCC("FX01"));
    }
}

} // namespace
} // namespace Zint::Test

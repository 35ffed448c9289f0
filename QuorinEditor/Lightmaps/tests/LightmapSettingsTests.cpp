// The lightmap settings and their "LightmapRender" block: what the writer leaves out, what the reader
// resets and clamps, the console command and the bake seed.
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/LightmapSettings.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/tests/ReportRecorder.h"
#include "World/LevelFiles.h"
#include "World/LightmapSettingsStore.h"
#include "World/Terrain/Terrain.h"
#include "World/World.h"
#include "World/WorldFileIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace Zint {
namespace {

// The block as a project file holds it, read back.
struct Reloaded {
    // The check is an EXPECT because the fatal ASSERT macros return from the function and cannot
    // be used in a constructor. A failed parse is reported, and the test goes on with whatever doc
    // then holds.
    explicit Reloaded(const Script& block)
    {
        const std::string bytes = block.ToBytes(true);
        EXPECT_TRUE(doc.ReadBytes(bytes.data(), bytes.size(), "LightmapRender"));
    }
    VScript doc;
};

// Gives the names in the order the block holds its keys, so a comparison with a list checks the
// writer's order as well as which keys it wrote.
std::vector<std::string> KeyNames(const Script& block)
{
    std::vector<std::string> names;
    for (const auto& key : block.Keys())
        names.push_back(key->GetName());
    return names;
}

// One key of one value.
struct OneKey {
    const char* name;
    int32_t type;
    float f;
    int32_t i;
    const char* text = "";
    // Fills the number and text fields whatever the type is, so a table row gives 0 for those its
    // type does not use and can leave the text out.
    void AddTo(Script& block) const
    {
        ScriptValue* v = block.AddKey(name)->AddValue(type);
        v->floatValue = f;
        v->intValue = i;
        v->text = text;
    }
};

// Sends the block through its byte form first, so a test covers the conversion to bytes and the
// parse as well as the reader. The temporary document lives until the load call has returned.
void LoadScript(const Script& block) { LoadLightmapSettings(Reloaded(block).doc); }

// The settings are shared by the whole process, so each test starts and ends by loading an empty
// block, which puts the stored settings back to their defaults. Settings the block does not store
// keep their values through that load; a test that changes them has to allow for it. Lm and Rs
// return the live objects, not copies.
class LightmapSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { LoadLightmapSettings(VScriptBlock()); }
    void TearDown() override { LoadLightmapSettings(VScriptBlock()); }
    LightmapSettings& Lm() { return GetLightmapSettings(); }
    Settings& Rs() { return GetRenderSettings(); }
};

// Does without the fixture, whose SetUp loads an empty block and would clear the very value tested
// here. For the same reason it has to run before anything else in the process loads the settings.
TEST(LightmapSettingsStart, OcclExpandEdgesStartsOnIsSavedAndTheFirstBlockClearsIt)
{
    EXPECT_TRUE(GetLightmapSettings().OcclExpandEdges);
    Script saved;
    SaveLightmapSettings(saved);
    // The flag starts as true while the default a load gives is false. The writer leaves out what
    // equals the load default, so the untouched start state already yields one key.
    EXPECT_EQ(KeyNames(saved), std::vector<std::string>{"OcclExpandEdges"});
    // The test has not called InitRenderSettings itself, so this checks that the render settings
    // are ready without it by the time the lightmap settings have been saved.
    EXPECT_TRUE(IsRenderSettingsInitialised());
    LoadLightmapSettings(VScriptBlock());
    EXPECT_FALSE(GetLightmapSettings().OcclExpandEdges);
    LoadScript(saved);
    EXPECT_TRUE(GetLightmapSettings().OcclExpandEdges);
}

TEST_F(LightmapSettingsTest, AllDefaultsWriteNoKeyAndEachChangeWritesItsKeyOnly)
{
    Script empty;
    SaveLightmapSettings(empty);
    EXPECT_TRUE(empty.Keys().empty());

    // The key is a label for the failure trace and may differ from the written name, as in
    // "SunEmitRadius small". The type is compared when a key is expected, so rows with a null name
    // give 0. The small and negative rows show that some values are dropped although they differ
    // from the default: a radius of 0.0005 is not written, 0.5 is.
    const struct {
        const char* key;
        std::function<void(LightmapSettings&, Settings&)> change;
        const char* written;   // null: not written
        int32_t type;
    } cases[] = {
        {"Shadows", [](auto& l, auto&) { l.Shadows = false; }, "Shadows", T_BOOL},
        {"PerObjPhotons", [](auto& l, auto&) { l.PerObjPhotons = true; }, "PerObjPhotons", T_BOOL},
        {"SunPhotons", [](auto& l, auto&) { l.SunPhotons = 5000; }, "SunPhotons", T_INT},
        {"Gamma", [](auto& l, auto&) { l.Gamma = 1.8f; }, "Gamma", T_FLOAT},
        {"SavePhotonmap", [](auto& l, auto&) { l.SavePhotonmap = "maps/level.qpm"; }, "SavePhotonmap", T_STRING},
        {"SunEmitRadius small", [](auto& l, auto&) { l.SunEmitRadius = 0.0005f; }, nullptr, 0},
        {"SunEmitRadius", [](auto& l, auto&) { l.SunEmitRadius = 0.5f; }, "SunEmitRadius", T_FLOAT},
        {"Exposure negative", [](auto& l, auto&) { l.Exposure = -1.0f; }, nullptr, 0},
        {"Exposure", [](auto& l, auto&) { l.Exposure = 2.0f; }, "Exposure", T_FLOAT},
        {"ExLightRadius negative", [](auto& l, auto&) { l.ExLightRadius = -3.0f; }, nullptr, 0},
        {"AcubeAmbient", [](auto& l, auto&) { l.AcubeAmbient = 0x00204080; }, "AcubeAmbient", T_INT},
        {"OcclAmbient", [](auto& l, auto&) { l.OcclAmbient = 0x00FF00FF; }, "OcclAmbient", T_INT},
        {"SunAmbientAdd", [](auto& l, auto&) { l.SunAmbientAdd[0] = 0.5f; }, "SunAmbientAdd", T_FLOAT},
        {"SunDiffuseC", [](auto& l, auto&) { l.SunDiffuseC[2] = 0.25f; }, "SunDiffuseC", T_FLOAT},
        {"Photons", [](auto&, auto& s) { s.Photons = 500; }, "Photons", T_INT},
        {"PixSampleW", [](auto&, auto& s) { s.m_pixelSampling.m_RegularW = 2; }, "PixSampleW", T_INT},
        {"PrimFgStratH", [](auto&, auto& s) { s.m_primaryGather.m_StratifiedH = 16; }, "PrimFgStratH", T_INT},
        {"SgDistTh", [](auto&, auto& s) { s.SgDistTh = 0.5f; }, "SgDistTh", T_FLOAT},
        {"FinalGather", [](auto&, auto& s) { s.FinalGather = true; }, "FinalGather", T_BOOL},
        // Settings the block does not store.
        {"pixel mode", [](auto&, auto& s) { s.m_pixelMode = 1; }, nullptr, 0},
        {"light sampler", [](auto&, auto& s) { s.m_lightSampling.m_type = 2; }, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        LoadLightmapSettings(VScriptBlock());
        // The load alone would not undo the pixel mode and light sampler rows, because it keeps
        // settings that the block does not store.
        InitRenderSettings();
        c.change(Lm(), Rs());
        Script block;
        SaveLightmapSettings(block);
        if (!c.written) {
            EXPECT_TRUE(block.Keys().empty());
            continue;
        }
        // This has to be fatal: the next lines take the first key, which an empty block does not
        // have.
        ASSERT_EQ(KeyNames(block), std::vector<std::string>{c.written});
        const ScriptKey& key = *block.Keys().front();
        EXPECT_EQ(key.Values().front()->type, c.type);
        const std::string name = c.written;
        // A triple is written whole even when one component changed: the SunDiffuseC row touches
        // index 2 alone and still gives three values.
        EXPECT_EQ(key.GetNumValues(), name == "SunAmbientAdd" || name == "SunDiffuseC" ? 3u : 1u);
    }
}

TEST_F(LightmapSettingsTest, SavedValuesComeBackAndSmallOnesComeBackAsDefaults)
{
    Lm().Sun = false;
    Lm().SunEnergy = 2500.5f;
    Lm().SunAmbientAdd[0] = 0.5f;
    // The top bit is set, so as an int this is -2143281136. The check below casts back to unsigned
    // to show that the bits survive the round trip.
    Lm().AcubeAmbient = int(0x80402010u);
    Lm().LoadPhotonmap = "photons/old.qpm";
    Lm().SunEmitRadius = 0.0005f;
    Lm().Exposure = -1.0f;
    Lm().OcclExpandEdges = true;
    Rs().PhSearchDist = 42.0f;
    Rs().PRT = true;
    Rs().m_primaryGather.m_StratifiedW = 12;
    Script block;
    SaveLightmapSettings(block);
    // The order is the writer's own, not that of the assignments: LoadPhotonmap was set after
    // SunAmbientAdd but comes before it. SunEmitRadius at 0.0005 and Exposure at -1 give no key,
    // which is why both read back as 0 below.
    EXPECT_EQ(KeyNames(block), (std::vector<std::string>{"Sun", "SunEnergy", "LoadPhotonmap", "SunAmbientAdd", "OcclExpandEdges",
                                                         "AcubeAmbient", "PhSearchDist", "PRT", "PrimFgStratW"}));
    LoadLightmapSettings(VScriptBlock());
    LoadScript(block);
    EXPECT_FALSE(Lm().Sun);
    EXPECT_EQ(Lm().SunEnergy, 2500.5f);
    EXPECT_EQ(Lm().SunAmbientAdd[0], 0.5f);
    EXPECT_EQ(Lm().SunAmbientAdd[1], 0.0f);
    EXPECT_EQ(Lm().SunAmbientAdd[2], 0.0f);
    EXPECT_EQ(uint32_t(Lm().AcubeAmbient), 0x80402010u);
    EXPECT_EQ(Lm().LoadPhotonmap, "photons/old.qpm");
    EXPECT_EQ(Lm().SunEmitRadius, 0.0f);
    EXPECT_EQ(Lm().Exposure, 0.0f);
    EXPECT_TRUE(Lm().OcclExpandEdges);
    EXPECT_EQ(Rs().PhSearchDist, 42.0f);
    EXPECT_TRUE(Rs().PRT);
    EXPECT_EQ(Rs().m_primaryGather.m_StratifiedW, 12);
}

// SgS0 and SgS1 carry the counts of whichever kind is selected: the one random count, or the width
// and height of the regular or stratified kind. Each is written when it differs from its default.
// Kind 2 with 4 and 7 therefore writes SgS1 alone beside the kind, and kind 1 with 4 and 4 writes
// nothing.
TEST_F(LightmapSettingsTest, SecondaryCountsFollowTheirKind)
{
    const struct {
        int kind;
        int first, second;   // the counts of that kind
        std::vector<std::string> keys;
    } cases[] = {
        {0, 6, 4, {"SgSampling", "SgS0"}},
        {1, 4, 4, {}},
        {1, 2, 3, {"SgS0", "SgS1"}},
        {2, 4, 7, {"SgSampling", "SgS1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        LoadLightmapSettings(VScriptBlock());
        // A reference to the live settings, so after the load it shows what the reader has set.
        Settings::SamplingSettings& g = Rs().m_secondaryGather;
        // The counts start at 9, a value no row expects, so a writer that took a count of the
        // wrong kind would show up in the keys or in the values read back.
        g = Settings::SamplingSettings{c.kind, 9, 9, 9, 9, 9};
        if (c.kind == 0) g.m_RandomCount = c.first;
        if (c.kind == 1) g.m_RegularW = c.first, g.m_RegularH = c.second;
        if (c.kind == 2) g.m_StratifiedW = c.first, g.m_StratifiedH = c.second;
        Script block;
        SaveLightmapSettings(block);
        EXPECT_EQ(KeyNames(block), c.keys);
        // The other kinds' counts are not stored: they stay as they were.
        g = Settings::SamplingSettings{1, 5, 5, 5, 5, 5};
        // Missing keys still reset the counts of the selected kind. In the row of kind 1 with 4
        // and 4 the block is empty, yet the counts go from 5 to 4.
        LoadScript(block);
        EXPECT_EQ(g.m_type, c.kind);
        if (c.kind == 0) {
            EXPECT_EQ(g.m_RandomCount, c.first);
            EXPECT_EQ(g.m_RegularW, 5);
        } else if (c.kind == 1) {
            EXPECT_EQ(g.m_RegularW, c.first);
            EXPECT_EQ(g.m_RegularH, c.second);
            EXPECT_EQ(g.m_StratifiedW, 5);
        } else {
            EXPECT_EQ(g.m_StratifiedW, c.first);
            EXPECT_EQ(g.m_StratifiedH, c.second);
            EXPECT_EQ(g.m_RegularW, 5);
        }
    }
}

TEST_F(LightmapSettingsTest, LoadResetsStoredSettingsFirstAndKeepsTheUnstoredOnes)
{
    Lm().Sun = false;
    Lm().HSV_H = 0.3f;
    Lm().SavePhotonmap = "a.qpm";
    Rs().Photons = 50;
    Rs().DirectIllum = false;
    // From here on the changed settings have no key in the block, so the load below must leave
    // them alone, while Photons goes from 50 back to 1000 although the block does not name it.
    Rs().m_pixelMode = 1;
    Rs().m_lightSampling.m_RandomCount = 33;
    Rs().m_estimateRadius = 7.0f;
    Script block;
    OneKey{"gamma", T_FLOAT, 1.5f, 0}.AddTo(block);   // keys match without regard to case
    LoadScript(block);
    EXPECT_EQ(Lm().Gamma, 1.5f);
    EXPECT_TRUE(Lm().Sun);
    EXPECT_EQ(Lm().HSV_H, 0.0f);
    EXPECT_TRUE(Lm().SavePhotonmap.empty());
    EXPECT_FALSE(Lm().OcclExpandEdges);
    EXPECT_EQ(Rs().Photons, 1000);
    EXPECT_TRUE(Rs().DirectIllum);
    EXPECT_EQ(Rs().m_pixelMode, 1);
    EXPECT_EQ(Rs().m_lightSampling.m_RandomCount, 33);
    EXPECT_EQ(Rs().m_estimateRadius, 7.0f);
}

TEST_F(LightmapSettingsTest, ReadValuesAreClampedOrRefusedWithAWarning)
{
    // Each row loads a block of one key over the defaults, then tests the live settings through
    // its predicate. Counts out of range move to the nearest limit: 20000 photons become 9999 and
    // -5 become 1. An unknown sampler kind is not clamped but replaced by the default, so 7 gives
    // 1 and not 2. The warning is a fragment to be found in the log.
    const struct {
        OneKey key;
        std::function<bool()> holds;
        const char* warning;   // null: none
    } cases[] = {
        {{"Photons", T_INT, 0, 20000}, [&] { return Rs().Photons == kMaxEstimatePhotons; }, "\"Photons\" 20000 is outside 1 to 9999; 9999 is used"},
        {{"Photons", T_INT, 0, 9999}, [&] { return Rs().Photons == 9999; }, nullptr},
        {{"Photons", T_INT, 0, -5}, [&] { return Rs().Photons == 1; }, "\"Photons\" -5 is outside"},
        {{"AcubeSamples", T_INT, 0, 0}, [&] { return Lm().AcubeSamples == 1; }, "\"AcubeSamples\" 0 is outside"},
        {{"PixSampleW", T_INT, 0, 0}, [&] { return Rs().m_pixelSampling.m_RegularW == 1; }, "\"PixSampleW\" 0"},
        {{"PixSampleH", T_INT, 0, -2}, [&] { return Rs().m_pixelSampling.m_RegularH == 1; }, "\"PixSampleH\" -2"},
        {{"PrimFgStratW", T_INT, 0, 0}, [&] { return Rs().m_primaryGather.m_StratifiedW == 1; }, "\"PrimFgStratW\" 0"},
        {{"PrimFgStratH", T_INT, 0, 0}, [&] { return Rs().m_primaryGather.m_StratifiedH == 1; }, "\"PrimFgStratH\" 0"},
        {{"SgS0", T_INT, 0, 0}, [&] { return Rs().m_secondaryGather.m_RegularW == 1; }, "\"SgS0\" 0"},
        {{"SgS1", T_INT, 0, -1}, [&] { return Rs().m_secondaryGather.m_RegularH == 1; }, "\"SgS1\" -1"},
        {{"OcclSamplesP", T_INT, 0, 0}, [&] { return Lm().OcclSamplesP == 1; }, "\"OcclSamplesP\" 0"},
        {{"PhSpacing", T_INT, 0, 0}, [&] { return Rs().PhSpacing == 1; }, "\"PhSpacing\" 0"},
        {{"SunPhotons", T_INT, 0, 2000000000}, [&] { return Lm().SunPhotons == 100000000; }, "\"SunPhotons\" 2000000000"},
        {{"SgSampling", T_INT, 0, 7}, [&] { return Rs().m_secondaryGather.m_type == 1; },
         "\"SgSampling\" 7 is no sampler kind (0, 1 or 2); 1 is used"},
        {{"SgSampling", T_INT, 0, 2}, [&] { return Rs().m_secondaryGather.m_type == 2 && Rs().m_secondaryGather.m_StratifiedW == 4; },
         nullptr},
        // Numbers convert between their types; a text where a number belongs keeps the default.
        {{"Gamma", T_INT, 0, 3}, [&] { return Lm().Gamma == 3.0f; }, nullptr},
        {{"BlurFilter", T_FLOAT, 5.75f, 0}, [&] { return Lm().BlurFilter == 5; }, nullptr},
        {{"Sun", T_INT, 0, 0}, [&] { return !Lm().Sun; }, nullptr},
        {{"Gamma", T_STRING, 0, 0, "bright"}, [&] { return Lm().Gamma == 2.2f; }, "\"Gamma\" holds a text where a number belongs"},
        {{"OcclDistance", T_FLOAT, INFINITY, 0}, [&] { return Lm().OcclDistance == 5.0f; }, "\"OcclDistance\" is not a finite number"},
        // A project cannot name any other file than a photon map for a bake to write.
        {{"SavePhotonmap", T_STRING, 0, 0, "/home/user/.profile"}, [&] { return Lm().SavePhotonmap.empty(); },
         "is no photon map file (.qpm)"},
        {{"SavePhotonmap", T_STRING, 0, 0, "C:\\Maps\\Level.QPM"}, [&] { return Lm().SavePhotonmap == "C:\\Maps\\Level.QPM"; }, nullptr},
        {{"NoSuchKey", T_INT, 0, 1}, [&] { return Lm().Shadows; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.name);
        Script block;
        c.key.AddTo(block);
        // Must exist before the load, or the warnings of the reader would not be collected.
        Zint::Test::ScopedCollect log;
        LoadScript(block);
        EXPECT_TRUE(c.holds());
        // A row without a warning demands a silent load, not just the absence of one text. The
        // streamed message is evaluated on failure alone, so the second branch can take the first
        // line without a check, while the first branch may fail with an empty log and has to test
        // for that.
        if (c.warning)
            EXPECT_TRUE(log.Saw(c.warning)) << (log.device.lines.empty() ? "" : log.device.lines.front());
        else
            EXPECT_TRUE(log.device.lines.empty()) << log.device.lines.front();
        EXPECT_EQ(log.Errors(), 0);
    }
}

TEST_F(LightmapSettingsTest, ATripleWithTooFewValuesKeepsTheRestAndSaysSo)
{
    Script block;
    // One value where three belong: index 0 takes 0.5 and the other two stay at their default of
    // 1.
    block.AddKey("SunDiffuseC")->AddValue(T_FLOAT)->floatValue = 0.5f;
    Zint::Test::ScopedCollect log;
    LoadScript(block);
    EXPECT_EQ(Lm().SunDiffuseC[0], 0.5f);
    EXPECT_EQ(Lm().SunDiffuseC[1], 1.0f);
    EXPECT_EQ(Lm().SunDiffuseC[2], 1.0f);
    EXPECT_TRUE(log.Saw("\"SunDiffuseC\" holds 1 of its 3 values"));
}

TEST_F(LightmapSettingsTest, TheWorldTakesItsTerrainSettingsFromEachLoad)
{
    Script block;
    // This key drives the flag that GetTerrainShadowRays returns. The load alone has to carry the
    // values over to the world, as no other call stands between it and the checks. The empty block
    // afterwards must bring the defaults back there too.
    block.AddBoolKey("TerrainGenGI", false);
    block.AddBoolKey("ReflTerrain", false);
    block.AddFloatKey("TerrainRefl", 0.25f);
    LoadScript(block);
    EXPECT_FALSE(GetTerrainShadowRays());
    EXPECT_FALSE(GetTerrainLightmapSettings().ReflTerrain);
    EXPECT_EQ(GetTerrainLightmapSettings().TerrainRefl, 0.25f);
    LoadLightmapSettings(VScriptBlock());
    EXPECT_TRUE(GetTerrainShadowRays());
    EXPECT_TRUE(GetTerrainLightmapSettings().ReflTerrain);
    EXPECT_EQ(GetTerrainLightmapSettings().TerrainRefl, 1.0f);
}

TEST_F(LightmapSettingsTest, ConsoleCommandShowsSetsAndResets)
{
    RegisterLightmapSettings();
    Zint::Test::ScopedCollect log;
    ExecuteCommand("lightmap_settings", &log.device);
    EXPECT_TRUE(log.Saw("every setting at its default"));
    // The command finds names without regard to case and applies the same limits as the block
    // reader, so 12000 is stored as 9999 with the same warning.
    ExecuteCommand("lightmap_settings photons 12000", &log.device);
    EXPECT_EQ(Rs().Photons, kMaxEstimatePhotons);
    EXPECT_TRUE(log.Saw("\"Photons\" 12000 is outside 1 to 9999"));
    ExecuteCommand("lightmap_settings SunDiffuseC 0.5 0.25 1", &log.device);
    ExecuteCommand("lightmap_settings Sun false", &log.device);
    // The quotes keep the path with its space together as one argument.
    ExecuteCommand("lightmap_settings SavePhotonmap \"maps/a b.qpm\"", &log.device);
    EXPECT_EQ(Lm().SunDiffuseC[1], 0.25f);
    EXPECT_FALSE(Lm().Sun);
    EXPECT_EQ(Lm().SavePhotonmap, "maps/a b.qpm");
    // Dropped so that the exact comparison below sees the listing alone and not the output of the
    // commands before it.
    log.device.lines.clear();
    ExecuteCommand("lightmap_settings", &log.device);
    // The listing leaves out settings at their default and keeps a fixed order: Photons was set
    // first but comes last.
    EXPECT_EQ(log.device.lines, (std::vector<std::string>{"Sun false", "SavePhotonmap \"maps/a b.qpm\"", "SunDiffuseC 0.5 0.25 1",
                                                           "Photons 9999"}));
    // An unknown name, a word that is no truth value, and one number for a triple. Each must
    // answer with a single line that carries the command's prefix and does not end as a
    // confirmation would.
    for (const char* bad : {"lightmap_settings Nothing 1", "lightmap_settings Sun maybe", "lightmap_settings SunDiffuseC 1"}) {
        log.device.lines.clear();
        ExecuteCommand(bad, &log.device);
        ASSERT_EQ(log.device.lines.size(), 1u) << bad;
        EXPECT_NE(log.device.lines[0].find("lightmap_settings: "), std::string::npos);
        EXPECT_FALSE(log.device.lines[0].ends_with(" set")) << bad;
    }
    // Still false from the earlier command, so the refused "maybe" did not fall back to the
    // default of true.
    EXPECT_FALSE(Lm().Sun);
    ExecuteCommand("lightmap_settings reset", &log.device);
    EXPECT_TRUE(Lm().Sun);
    EXPECT_EQ(Rs().Photons, 1000);
}

// The payload of the project's world-parameters chunk, read as a tree.
bool ReadWorldParams(const std::string& path, Script& params)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    // Builds a little-endian number from single bytes, whatever the host's byte order or the
    // offset's alignment. The casts come before the shifts, since a plain byte would be promoted
    // to a signed int and a high bit could be shifted into its sign.
    auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
    };
    // Chunks follow an 8-byte file header, each with a 4-byte tag, a 4-byte payload size and the
    // payload. A chunk at 8 with a size of 20 puts the next one at 36.
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + u32(at + 4))
        if (u32(at) == LevelChunk::SPRM && at + 8 + u32(at + 4) <= file.size())
            return params.ReadBytes(file.data() + at + 8, u32(at + 4), false);
    // Also reached when the file could not be opened, because the vector is then empty and the
    // loop does not start.
    return false;
}

TEST_F(LightmapSettingsTest, ProjectKeepsTheSettingsAsTheLastBlockOfItsWorldParameters)
{
    RegisterLightmapSettings();
    std::string pattern = (std::filesystem::temp_directory_path() / "lightmapsettingsXXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the
    // real directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern, path = dir + "/a.qlp";
    {
        // The inner scope destroys the world before the store is cleared and the directory
        // removed.
        World world;
        Lm().Sun = false;
        Rs().Photons = 77;
        ASSERT_TRUE(world.SaveProject(path.c_str()));
        Script params;
        ASSERT_TRUE(ReadWorldParams(path, params));
        // Fatal, because taking the last block of an empty list is undefined.
        ASSERT_FALSE(params.Blocks().empty());
        const Script& last = *params.Blocks().back();
        EXPECT_EQ(last.GetName(), "LightmapRender");
        EXPECT_EQ(last.GetId(), "");
        EXPECT_TRUE(last.Blocks().empty());
        EXPECT_EQ(KeyNames(last), (std::vector<std::string>{"Sun", "Photons"}));

        LoadLightmapSettings(VScriptBlock());
        // Moves Gamma off its default before the load. The file has no Gamma key, so 2.2
        // afterwards proves that reading the block resets the settings first.
        Lm().Gamma = 1.0f;
        ASSERT_TRUE(world.LoadProject(path.c_str()));
        EXPECT_FALSE(Lm().Sun);
        EXPECT_EQ(Rs().Photons, 77);
        EXPECT_EQ(Lm().Gamma, 2.2f);

        // World parameters without the block leave the settings as they are.
        Lm().Sun = true;
        Lm().Gamma = 1.0f;
        // A missing block differs from an empty one: loading an empty block resets the stored
        // settings, while here the reader is not to touch them.
        WorldFileIO::ReadParams(world, VScriptBlock());
        EXPECT_TRUE(Lm().Sun);
        EXPECT_EQ(Lm().Gamma, 1.0f);
    }
    // The store pointer is process-wide and would otherwise stay set for tests that run after this
    // one.
    SetLightmapSettingsStore(nullptr);
    std::filesystem::remove_all(dir);
}

TEST(BakeSeed, ConsoleVariableGivesTheSeedAndZeroTakesTheClock)
{
    l_bakeseed.SetInt(1234);
    EXPECT_EQ(TakeBakeSeed(), 1234u);
    l_bakeseed.SetInt(0);
    // The milliseconds since the epoch cut to 32 bits, a count that wraps about every 49.7 days.
    const auto ms = [] {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    };
    const uint32_t before = ms();
    const uint32_t seed = TakeBakeSeed();
    // Compares distances from the first reading, as unsigned subtraction stays right across a
    // wrap. With before at 0xFFFFFFFE, a seed of 1 and a last reading of 3, the distances are 3
    // and 5 and the check holds, where comparing the values directly would fail.
    EXPECT_LE(seed - before, ms() - before);
}

} // namespace
} // namespace Zint

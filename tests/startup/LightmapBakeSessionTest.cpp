// A console session over the sample level with a bakeable floor, a wall and a shadow-mask lamp added:
// the full bake (32863), "Generate Lightmaps..\tF9" (32867: occlusion maps that replace the lightmap,
// then shadow masks), the occlusion maps of 32882 in their subfolder, and "Show photon map..." (32868)
// showing the bake's saved photon map with its check mark, then hiding it. With CompressLightmaps on,
// the brush and terrain bakes hand their files to the real nvcompress.
#include "BakeSession.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/PhotonMapView.h"
#include "Lightmaps/tests/LightmapModels.h"
#include "Platform/win32/ChildProcess.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "SampleModels.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

class LightmapBakeSession : public shelltest::BakeSession {
protected:
    void SetUp() override
    {
        BakeSession::SetUp();
        m_OldEditor = GetPathID("editor") ? GetPathID("editor") : "";
        SetPathID("editor", (TempDir() + "/Editor/").c_str());
        SetPathID("baketest", (TempDir() + "/").c_str());
        const std::string model = TempDir() + "/floor.zmf";
        ASSERT_TRUE(Zint::Test::WriteFileBytes(model, Zint::Test::WriteZmf(Zint::Test::FloorModel(true))));
    }
    void TearDown() override
    {
        ShowPhotonMap({});
        SetPathID("baketest", nullptr);
        SetPathID("editor", m_OldEditor.empty() ? nullptr : m_OldEditor.c_str());
        BakeSession::TearDown();
    }
    bool Exists(const std::string& name) const { return HostFileExists((m_Folder + name).c_str()); }
    int CheckOf(uint32_t id)
    {
        gui::CmdUI ui(id);
        Frame()->OnCmdMsg(id, gui::kCommandCode, &ui, false);
        return ui.GetCheck();
    }

    // The sample level with a bakeable 16 x 16 floor "BakeFloor" and a shadow-mask lamp over it, far
    // from the sample's own objects, in the open.
    WorldBrush* OpenLevelWithBakeFloor()
    {
        if (!App().OpenDocumentFile(SampleLevel()))
            return nullptr;
        World& world = GetWorld();
        m_Folder = GetLightmapFolder(world);
        WorldBrush* floor = AsBrush(world.CreateBrush("baketest:floor.zmf", {600, 100, 600}, {10, 1, 10}, {}, 0));
        if (!floor || !floor->GetModel())
            return nullptr;
        floor->SetName("BakeFloor");
        floor->SetFlag1(WBF_RECV_LIGHTMAP | WBF_CAST_LIGHTMAP, true);
        LightmapDesc* desc = world.GetOrCreateLightmap("BakeFloor");
        desc->m_Width = desc->m_Height = 16;
        floor->AddLightmapDesc(desc);
        floor->SetCurrentLightmap(0);
        auto lamp = std::make_unique<PointLightObject>();
        lamp->SetName("BakeLamp");
        const Vector3 at{605, 103, 605};
        lamp->SetPosition(&at);
        lamp->SetRadius(20.0f);
        lamp->SetLightFlag(LIGHT_ENABLED | LIGHT_LIGHTMAPPED | LIGHT_LIGHTMAP_SHADOW | LIGHT_USE_SHADOW_MASK, true);
        lamp->m_PhotonsCount = 2000;
        if (!world.AttachObject(lamp.get()))
            return nullptr;
        lamp.release();
        return floor;
    }
    // Quick bakes: a fixed seed, no sun, one sample a lumel, the lightmap compiler's own builder.
    void QuickBakeSettings()
    {
        for (const char* line : {"con setv l_bakeseed 1", "con lightmap_settings Sun 0", "con lightmap_settings PixSampleW 1",
                                 "con lightmap_settings PixSampleH 1", "con lightmap_settings SelectedBuilder 0"})
            Line(line);
    }

    std::string m_Folder, m_OldEditor;
};

TEST_F(LightmapBakeSession, BakesFromTheConsoleAndShowsThePhotonMap)
{
    WorldBrush* floor = OpenLevelWithBakeFloor();
    ASSERT_NE(floor, nullptr);
    LightmapDesc* desc = floor->GetCurrentLightmap();
    for (const char* sub : {"", "Indirect", "Occlusion"})
        fs::create_directories(HostPath(m_Folder + sub));

    const std::string photons = TempDir() + "/bake.qpm";
    Zint::Test::ScopedCollect log;
    QuickBakeSettings();
    Line("con lightmap_settings SavePhotonmap " + photons);
    Line("answer OK");   // Render, the compiler dialog's OK button
    Line("cmd 32863");
    EXPECT_TRUE(Exists("BakeFloor.tga"));
    ASSERT_NE(desc->m_Lightmap, nullptr) << "shown after the bake";
    EXPECT_TRUE(fs::exists(photons));
    for (const std::string& line : log.device.lines)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;

    Line("answer OK");
    Line("cmd 32867");
    EXPECT_TRUE(GetLightmapSettings().OcclReplace) << "F9 replaces the lightmaps with occlusion maps";
    const int mask = floor->FindLightmapDesc("BakeLamp_BakeFloor_SM");
    ASSERT_GE(mask, 0);
    EXPECT_TRUE(Exists("BakeLamp_BakeFloor_SM.tga"));
    EXPECT_NE(floor->GetLightmap(mask)->m_Lightmap, nullptr);

    Line("con lightmap_settings OcclReplace 0");
    Line("answer OK");
    Line("cmd 32882");
    EXPECT_TRUE(Exists("Occlusion\\BakeFloor.tga"));

    EXPECT_EQ(CheckOf(32868), 0);
    Line("answer " + photons);
    Line("cmd 32868");
    EXPECT_TRUE(HasShownPhotonMap());
    EXPECT_EQ(CheckOf(32868), 1);
    Line("cmd 32868");
    EXPECT_FALSE(HasShownPhotonMap()) << "hidden without a file dialog";
    EXPECT_EQ(CheckOf(32868), 0);
}

TEST_F(LightmapBakeSession, TheSampleCratesTangentFramesGiveItsLightmapADirectionMap)
{
    // The sample game's crate model (as the generator writes it) carries tangent frames: a crate of it
    // on the bake floor, under the lamp, with a direction map in its description bakes that map
    // beside its lightmap, a direction a lumel in the lumel's tangent frame.
    {
        std::ofstream model(TempDir() + "/crate.zmf", std::ios::binary);
        const std::string bytes = SampleModelFile(kSampleCrateModel);
        ASSERT_TRUE(model.write(bytes.data(), std::streamsize(bytes.size())));
    }
    ASSERT_NE(OpenLevelWithBakeFloor(), nullptr);
    World& world = GetWorld();
    fs::create_directories(HostPath(m_Folder));
    WorldBrush* crate = AsBrush(world.CreateBrush("baketest:crate.zmf", {603, 100, 603}, {0.1f, 0.1f, 0.1f}, {}, 0));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->GetModel(), nullptr);
    crate->SetName("BakeCrate");
    crate->SetFlag1(WBF_RECV_LIGHTMAP | WBF_CAST_LIGHTMAP, true);
    LightmapDesc* desc = world.GetOrCreateLightmap("BakeCrate");
    desc->m_Width = desc->m_Height = 16;
    desc->m_DirectionMap = 1;
    crate->AddLightmapDesc(desc);
    crate->SetCurrentLightmap(0);

    Zint::Test::ScopedCollect log;
    QuickBakeSettings();
    Line("con lightmap_settings IndirectIllum 0");
    Line("answer OK");   // Render
    Line("cmd 32863");
    for (const std::string& line : log.device.lines)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    ASSERT_TRUE(Exists(std::string("BakeCrate") + kDirectionMapSuffix));
    EXPECT_TRUE(Exists("BakeCrate.tga"));
    EXPECT_NE(desc->m_DirectionMapTexture, nullptr) << "shown with the lightmap";

    // The lamp stands above the crate: in each face's frame it lies elsewhere, so the faces do not
    // share one direction, and the lumels of the lit top lean towards their normal (z, kept as blue).
    LightmapTexture map;
    ASSERT_TRUE(map.Load(HostPath(m_Folder + "BakeCrate" + kDirectionMapSuffix).c_str(), 16, 16));
    int distinct = 0, towardsNormal = 0;
    const Vector3 first = map.GetPixel(0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const Vector3& p = map.GetPixel(x, y);
            distinct += p.x != first.x || p.y != first.y || p.z != first.z;
            towardsNormal += p.z > 0.9f;
        }
    EXPECT_GT(distinct, 16);
    EXPECT_GT(towardsNormal, 0);
}

TEST_F(LightmapBakeSession, CompressedBakesOfBrushesAndTerrainGoThroughTheRealCompressor)
{
    if (FindProgram("nvcompress").empty())
        GTEST_SKIP() << "nvcompress is not installed (Debian libnvtt-bin)";
    const std::string tool = l_nvcompress.GetString() ? l_nvcompress.GetString() : "";
    const std::string game = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    l_nvcompress.SetString("nvcompress");
    WorldBrush* floor = OpenLevelWithBakeFloor();
    ASSERT_NE(floor, nullptr);
    LightmapDesc* desc = floor->GetCurrentLightmap();
    fs::create_directories(HostPath(m_Folder));
    auto isDds = [](const std::string& host) {
        std::ifstream in(host, std::ios::binary);
        char magic[4] = {};
        return in.read(magic, 4) && std::string(magic, 4) == "DDS ";
    };

    Zint::Test::ScopedCollect log;
    QuickBakeSettings();
    Line("con lightmap_settings CompressLightmaps 1");
    Line("answer OK");
    Line("cmd 32863");
    EXPECT_TRUE(isDds(HostPath(m_Folder + "BakeFloor.dds")));
    EXPECT_FALSE(Exists("BakeFloor.tga")) << "the TGA goes once the DDS is made";
    ASSERT_NE(desc->m_Lightmap, nullptr);
    EXPECT_TRUE(HasLightmapExtension(desc->m_Lightmap->GetName(), "dds")) << desc->m_Lightmap->GetName();

    LightmapDesc& terrain = GetWorld().GetTerrainLightmap();
    terrain.SetName("TerrainLM");
    terrain.m_Width = terrain.m_Height = 32;
    const fs::path folder = fs::path(TempDir()) / "game";
    fs::create_directories(folder);
    g_gamedir.SetString((folder.string() + "/").c_str());
    // The terrain's render path loads "game:<name>": the alias follows the game folder, as at start-up.
    const std::string gameAlias = GetPathID("game") ? GetPathID("game") : "";
    SetPathID("game", (folder.string() + "/").c_str());
    Line("answer OK");
    Line("cmd 32870");
    EXPECT_TRUE(isDds((folder / "TerrainLM.dds").string()));
    EXPECT_FALSE(fs::exists(folder / "TerrainLM.tga"));
    if (TerrainDrawer* drawer = GetTerrainRenderPathDrawer())
        EXPECT_EQ(drawer->GetEnvironment().GetLightmapTextureName(), "game:TerrainLM.dds");
    for (const fs::path& where : {folder, fs::path(HostPath(m_Folder))})
        for (const auto& entry : fs::directory_iterator(where))
            EXPECT_EQ(entry.path().string().find("baking~"), std::string::npos) << entry.path();
    for (const std::string& line : log.device.lines)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    SetPathID("game", gameAlias.empty() ? nullptr : gameAlias.c_str());
    g_gamedir.SetString(game.c_str());
    l_nvcompress.SetString(tool.c_str());
}

} // namespace

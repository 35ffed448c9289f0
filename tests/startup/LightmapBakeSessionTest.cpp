// A console session over the sample level with a bakeable floor, a wall and a shadow-mask lamp added:
// the full bake (32863), "Generate Lightmaps..\tF9" (32867: occlusion maps that replace the lightmap,
// then shadow masks), the occlusion maps of 32882 in their subfolder, and "Show photon map..." (32868)
// showing the bake's saved photon map with its check mark, then hiding it.
#include "BakeSession.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/PhotonMapView.h"
#include "Lightmaps/tests/LightmapModels.h"
#include "Platform/win32/HostFile.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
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

    std::string m_Folder, m_OldEditor;
};

TEST_F(LightmapBakeSession, BakesFromTheConsoleAndShowsThePhotonMap)
{
    Line("answer OK");   // the sample's load warnings
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    World& world = GetWorld();
    m_Folder = GetLightmapFolder(world);
    for (const char* sub : {"", "Indirect", "Occlusion"})
        fs::create_directories(HostPath(m_Folder + sub));
    // Far from the sample's own objects, in the open.
    WorldBrush* floor = AsBrush(world.CreateBrush("baketest:floor.zmf", {600, 100, 600}, {10, 1, 10}, {}, 0));
    ASSERT_TRUE(floor && floor->GetModel());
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
    ASSERT_TRUE(world.AttachObject(lamp.get()));
    lamp.release();

    const std::string photons = TempDir() + "/bake.qpm";
    Zint::Test::ScopedCollect log;
    for (const std::string& line :
         {std::string("con setv l_bakeseed 1"), std::string("con lightmap_settings Sun 0"),
          std::string("con lightmap_settings PixSampleW 1"), std::string("con lightmap_settings PixSampleH 1"),
          std::string("con lightmap_settings SelectedBuilder 0"),
          std::string("con lightmap_settings SavePhotonmap ") + photons})
        Line(line);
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

} // namespace

// Console sessions over the sample level whose lightmap descriptions have TGA files: "Compress
// lightmaps" (32869) answered with OK makes a DDS beside each TGA through nvcompress and the
// descriptions show the DDS; "Remove compressed lightmaps" (32940) answered Yes deletes them and the
// descriptions use the TGAs again. The compress dialog shows its start values, keeps its choices after
// Cancel, and hands them to the compression after OK.
#include "ConsoleSession.h"

#include "Dialogs/LightmapsCompressDlg.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapTexture.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/win32/ChildProcess.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "World/Databases/WorldTools.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

// Drives the editor by console lines against a level opened from the sample, then checks the
// result in the files on disk, the descriptions' textures and the recorded message boxes. Each
// test picks the compressor through l_nvcompress, builds its level with OpenLevelWithLightmaps and
// scripts the dialog replies before the command that asks for them. That helper also sets the
// folder Exists looks in, so it has to run first. The compressor setting, the "editor" alias and
// the compress options outlive a test, so SetUp saves or resets them and TearDown puts the first
// two back.
class LightmapCompressSession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        ConsoleSession::SetUp();
        // The dialog test leaves mipmaps and dithering switched off here; without the reset a
        // later test would start from those choices.
        GetLightmapCompressOptions() = {};
        m_OldTool = l_nvcompress.GetString();
        // A std::string cannot be built from null, so an unset alias is kept as an empty string
        // and TearDown turns that back into nullptr.
        m_OldEditor = GetPathID("editor") ? GetPathID("editor") : "";
        SetPathID("editor", (TempDir() + "/Editor.v2/").c_str());
    }
    void TearDown() override
    {
        l_nvcompress.SetString(m_OldTool.c_str());
        SetPathID("editor", m_OldEditor.empty() ? nullptr : m_OldEditor.c_str());
        ConsoleSession::TearDown();
    }
    static gui::ScriptedPrompter& Prompter() { return dynamic_cast<gui::ScriptedPrompter&>(gui::GetPrompter()); }

    // The sample level with two descriptions whose 64 x 64 TGA lightmaps are loaded.
    std::vector<LightmapDesc*> OpenLevelWithLightmaps()
    {
        // The ASSERT macros return without a value, so a helper returning a vector has to use
        // EXPECT; a failure is recorded and the run goes on.
        EXPECT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
        World& world = GetWorld();
        // The folder comes from the open world, so this has to follow OpenDocumentFile.
        m_Folder = GetLightmapFolder(world);
        fs::create_directories(HostPath(m_Folder));
        std::vector<LightmapDesc*> descs;
        for (const char* name : {"Floor", "Wall"}) {
            LightmapTexture lumels;
            EXPECT_TRUE(lumels.Create(64, 64, 0));
            // A gradient in x and y; the largest value is 63 * 3 = 189, which still fits in a
            // byte.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    lumels.SetPixel(x, y, float(x * 3), float(y * 3), 128.0f);
            // The file has to be on disk before LoadLightmapTexture looks for it by folder and
            // name.
            EXPECT_TRUE(lumels.SaveTga((m_Folder + name + ".tga").c_str()));
            LightmapDesc* desc = world.GetOrCreateLightmap(name);
            EXPECT_TRUE(LoadLightmapTexture(desc, m_Folder.c_str(), name)) << m_Folder << name;
            descs.push_back(desc);
        }
        return descs;
    }
    bool Exists(const std::string& name) const { return HostFileExists((m_Folder + name).c_str()); }

    std::string m_Folder, m_OldTool, m_OldEditor;
};

TEST_F(LightmapCompressSession, CompressThenRemoveTheDdsLightmaps)
{
    // Checked before a level is opened; the skip leaves the test body, and TearDown still runs.
    if (FindProgram("nvcompress").empty())
        GTEST_SKIP() << "nvcompress is not installed (Debian libnvtt-bin)";
    l_nvcompress.SetString("nvcompress");
    const std::vector<LightmapDesc*> descs = OpenLevelWithLightmaps();
    for (LightmapDesc* desc : descs)
        ASSERT_NE(desc->m_Lightmap, nullptr);

    Line("answer OK");
    Line("cmd 32869");
    for (const char* name : {"Floor", "Wall"}) {
        EXPECT_TRUE(Exists(std::string(name) + ".dds")) << name;
        EXPECT_TRUE(Exists(std::string(name) + ".tga")) << "the defaults keep the originals";
    }
    // m_Lightmap is read afresh after each command, because the command changes which texture the
    // description shows.
    for (LightmapDesc* desc : descs) {
        ASSERT_NE(desc->m_Lightmap, nullptr);
        EXPECT_TRUE(HasLightmapExtension(desc->m_Lightmap->GetName(), "dds")) << desc->m_Lightmap->GetName();
        EXPECT_NE(desc->m_Lightmap->GetD3DTexture(), nullptr) << "the DDS loaded";
    }

    // Starts collecting before the command, so that its report is caught; the expected 2 stands
    // for Floor and Wall.
    Zint::Test::ScopedCollect log;
    Line("answer yes");
    Line("cmd 32940");
    EXPECT_FALSE(Exists("Floor.dds"));
    EXPECT_FALSE(Exists("Wall.dds"));
    EXPECT_TRUE(log.Saw("Removed compress lightmaps: 2"));
    for (LightmapDesc* desc : descs) {
        ASSERT_NE(desc->m_Lightmap, nullptr);
        EXPECT_TRUE(HasLightmapExtension(desc->m_Lightmap->GetName(), "tga"));
    }
    const auto& boxes = Prompter().MessageBoxes();
    // back() on an empty vector is undefined, hence ASSERT rather than EXPECT.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Remove compressed (DDS) lightmaps?");
    EXPECT_EQ(boxes.back().caption, "QuorinEditor:");
}

TEST_F(LightmapCompressSession, DialogStartValuesCancelKeepsChoicesOkPassesThem)
{
    // A compressor that records its switches stands in; the level's lightmaps are what it sees.
    l_nvcompress.SetString(ZINT_FAKE_NVCOMPRESS);
    // Nothing creates this file beforehand, so its absence after Cancel shows that the compressor
    // never ran.
    const std::string calls = TempDir() + "/calls.txt";
    ::setenv("FAKE_COMPRESS_LOG", calls.c_str(), 1);
    OpenLevelWithLightmaps();

    std::vector<int> shown;
    auto read = [&](gui::Dialog& dialog) {
        shown.clear();
        for (uint32_t id = 1007; id <= 1012; ++id) {
            auto* box = dialog.GetControl<gui::Button>(id);
            // A missing control gives -1, which fails the comparison instead of dereferencing
            // null.
            shown.push_back(box ? box->GetCheck() : -1);
        }
    };
    Prompter().AnswerDialog(LightmapsCompressDlg::kTemplateId, [&](gui::Dialog& dialog) {
        read(dialog);
        // Changed after read, so the first list still has 1 at index 1 (1008 - 1007) and only the
        // second dialog shows 0.
        dialog.GetControl<gui::Button>(1008)->SetCheck(0);   // "Dithering"
        return int(IDCANCEL);
    });
    Line("cmd 32869");
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 0, 0, 1, 1})) << "the start values";
    EXPECT_FALSE(fs::exists(calls)) << "Cancel compresses nothing";
    EXPECT_FALSE(Exists("Floor.dds"));

    Prompter().AnswerDialog(LightmapsCompressDlg::kTemplateId, [&](gui::Dialog& dialog) {
        read(dialog);
        dialog.GetControl<gui::Button>(1007)->SetCheck(0);   // no mipmaps
        return int(IDOK);
    });
    Line("cmd 32869");
    // Index 0 is still 1 because read ran before the handler cleared 1007; the cleared box shows
    // up in the options below.
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 0, 0, 1, 1})) << "Dithering stays unchecked";
    EXPECT_TRUE(Exists("Floor.dds"));
    EXPECT_TRUE(Exists("Wall.dds"));
    EXPECT_FALSE(GetLightmapCompressOptions().generateMipmaps);
    EXPECT_FALSE(GetLightmapCompressOptions().dithering);
    std::ifstream in(calls);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Matches a whole line, so the switch has to stand alone on its line in the log.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-nomips"), lines.end()) << "the options reach the compressor";
    ::unsetenv("FAKE_COMPRESS_LOG");
}

} // namespace

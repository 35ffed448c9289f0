// The texture properties dialog run as its rollout runs it: the loading options of a texture name read
// into the kind and mip count and written back, a chosen file named through the textures or game
// folder, Clear; and the names the texture rollout's buttons show.
#include "Dialogs/MaterialDialogs.h"
#include "Panels/MaterialTemplates.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace Zint {
namespace {

// Each test hands a name to the real modal dialog and reads the name back after it closes. Run
// queues an answer that acts while DoModal is on the stack, so a test can inspect or edit controls
// between loading and the closing button. What the dialog showed on opening stays in opened until
// the next Run.
class TexturePropTest : public gui::uitest::UiTest {
protected:
    // Runs the dialog on the name; `work` acts inside it before the button `result` ends it.
    std::string Run(const std::string& name, int result = IDOK, std::function<void(MatEditorTexturePropDlg&)> work = {})
    {
        MatEditorTexturePropDlg dlg;
        dlg.m_TextureName = name;
        // The answer is queued before DoModal, which would otherwise have nothing to end it.
        // Capturing by reference is fine because the dialog closes before Run returns.
        Answers().AnswerDialog(IDD_MATERIAL_TEXTURE_PROPS, [&](gui::Dialog& d) {
            auto& props = dynamic_cast<MatEditorTexturePropDlg&>(d);
            // Taken before work runs, so it records what was read from the name and not what the
            // test edited.
            opened = {props.m_Kind, props.m_Mips, d.GetDlgItemText(MatEditorTexturePropDlg::kPath)};
            if (work)
                work(props);
            return result;
        });
        EXPECT_EQ(dlg.DoModal(), result);
        return dlg.m_TextureName;
    }
    struct Opened {
        int kind = 0, mips = 0;
        std::string shown;
    } opened;
};

TEST_F(TexturePropTest, LoadingOptionsAreReadAndWrittenBack)
{
    // back differs from name where an option is a default or not kept. A full chain reads as 255
    // and is written as no option at all, while 0 is written as mips=none. A cube key set to false
    // still yields a 2D texture although volume=true follows it, volume=1 comes back as
    // volume=true, and frames is dropped.
    const struct {
        const char* name;
        int kind, mips;
        const char* shown;
        const char* back;   // after OK with no change
    } cases[] = {
        {"textures:rock.dds<cube=true,mips=4>", MatEditorTexturePropDlg::kCubemap, 4, "rock.dds",
         "textures:rock.dds<cube=true,mips=4>"},
        {"textures:rock.dds<mips=full>", MatEditorTexturePropDlg::kTexture2D, 255, "rock.dds", "textures:rock.dds"},
        {"textures:rock.dds<mips=none>", MatEditorTexturePropDlg::kTexture2D, 0, "rock.dds", "textures:rock.dds<mips=none>"},
        {"textures:rock.dds<cube=false,volume=true>", MatEditorTexturePropDlg::kTexture2D, 255, "rock.dds",
         "textures:rock.dds"},
        {"textures:sky.dds<volume=1,frames=3>", MatEditorTexturePropDlg::kVolume, 255, "sky.dds", "textures:sky.dds<volume=true>"},
        {"c:\\art\\rock.dds", MatEditorTexturePropDlg::kTexture2D, 255, "c:\\art\\rock.dds", "c:\\art\\rock.dds"},
        {"", MatEditorTexturePropDlg::kTexture2D, 255, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the checks below, since it fills opened for this case.
        EXPECT_EQ(Run(c.name), c.back);
        EXPECT_EQ(opened.kind, c.kind);
        EXPECT_EQ(opened.mips, c.mips);
        EXPECT_EQ(opened.shown, c.shown);
    }
}

TEST_F(TexturePropTest, EditsKindMipsAndClear)
{
    EXPECT_EQ(Run("textures:rock.dds", IDOK, [](MatEditorTexturePropDlg& d) {
        // Entry 2 of the type list is the volume kind, and a mip text of 0 comes back as
        // mips=none.
        d.GetControl<gui::ComboBox>(MatEditorTexturePropDlg::kType)->SetCurSel(2);
        d.GetDlgItem(MatEditorTexturePropDlg::kMips)->SetWindowText("0");
    }), "textures:rock.dds<volume=true,mips=none>");
    EXPECT_EQ(Run("textures:rock.dds<cube=true>", IDOK, [](MatEditorTexturePropDlg& d) {
        // Clear leaves no texture to describe, so the type list is disabled and OK returns an
        // empty name without the old cube option.
        d.PressButton(MatEditorTexturePropDlg::kClear);
        EXPECT_FALSE(d.GetDlgItem(MatEditorTexturePropDlg::kType)->IsWindowEnabled());
    }), "");
    // The caller keeps its name after Cancel; the dialog's own answer then is not read.
    Run("textures:rock.dds", IDCANCEL, [](MatEditorTexturePropDlg& d) { d.PressButton(MatEditorTexturePropDlg::kClear); });
}

TEST_F(TexturePropTest, ChosenFilesAreNamedThroughTheTexturesOrGameFolder)
{
    const std::string game = TempDir() + "/Game/";
    for (const char* file : {"Game/Textures/rock/moss.dds", "Game/Textures/moss.dds", "Game/Levels/decal.tga",
                             "GameOther/moss.dds"}) {
        const std::filesystem::path path = std::filesystem::path(TempDir()) / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "dds";
    }
    // Copied into a string because the variable is overwritten next; the test for null is needed
    // since a std::string cannot be built from a null pointer.
    const std::string old = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    g_gamedir.SetString(game.c_str());
    // The folder as the configuration spells it: compared without regard to case.
    SetPathID("textures", (game + "TEXTURES/").c_str());
    // The textures folder lies inside the game folder, so the first two paths fit both and the
    // textures alias must win. The Levels file becomes relative to the game folder with no alias.
    // GameOther only begins with the same letters as Game, so its full path is kept.
    const struct {
        std::string path, name;
    } cases[] = {
        {game + "Textures/rock/moss.dds", "textures:rock/moss.dds"},
        {game + "Textures/moss.dds", "textures:moss.dds"},
        {game + "Levels/decal.tga", "Levels/decal.tga"},
        {TempDir() + "/GameOther/moss.dds", TempDir() + "/GameOther/moss.dds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Run("", IDOK, [&](MatEditorTexturePropDlg& d) {
            Answers().AnswerFile({c.path});
            d.PressButton(MatEditorTexturePropDlg::kChange);
            // The dialog opened on an empty name, so this shows that choosing a file makes the mip
            // field usable.
            EXPECT_TRUE(d.GetDlgItem(MatEditorTexturePropDlg::kMips)->IsWindowEnabled());
        }), c.name);
    }
    // A cancelled chooser changes nothing.
    EXPECT_EQ(Run("textures:rock.dds", IDOK, [&](MatEditorTexturePropDlg& d) {
        Answers().AnswerFile({});
        d.PressButton(MatEditorTexturePropDlg::kChange);
    }), "textures:rock.dds");
    // Both settings outlive the test. Failed EXPECT checks do not leave the function, so this
    // point is still reached after one.
    SetPathID("textures", nullptr);
    g_gamedir.SetString(old.c_str());
}

TEST(MaterialTextureNames, TheSlotButtonsShowTheFileName)
{
    // The options from the angle bracket on are dropped, then the folders and the alias:
    // textures:rock\moss.dds<mips=4> shows moss.dds. A single letter before the colon is a drive
    // and not an alias, so c:moss.dds stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"textures:rock\\moss.dds<mips=4>", "moss.dds"},
        {"textures:moss.dds<cube=true>", "moss.dds"},
        {"c:moss.dds", "c:moss.dds"},
        {"Levels\\Sample\\decal.tga", "decal.tga"},
        {"moss.dds", "moss.dds"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(MaterialTextureShownName(name), shown) << name;
}

} // namespace
} // namespace Zint

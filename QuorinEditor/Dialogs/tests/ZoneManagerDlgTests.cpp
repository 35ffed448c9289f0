// The zone manager dialog over a zones file in a game folder of the test's own: zones, forms and
// reactions edited through the controls, saved and read back; a damaged file refused with its reason;
// the pick modes, also behind the button of a form parameter row.
#include "Dialogs/AIToolTemplates.h"
#include "Dialogs/TemplateParamChoosers.h"
#include "Dialogs/ZoneManagerDlg.h"

#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/MessageBox.h"
#include "Shell/EditorResources.h"
#include "World/AI/ZoneManager.h"
#include "World/Databases/TemplateParamsGrid.h"
#include "World/Objects/TagPoints/PropertyRows.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Zint {
namespace {

namespace fs = std::filesystem;
using Row = std::array<std::string, 3>;

// Fixture that points the "game" path at the test's temporary folder and puts the old value back
// afterwards. The dialogs run modally, so a test queues an answer with Answers() before the call
// that opens one, and the queued lambda then works the controls from inside DoModal.
class ZoneManagerDlgTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(LoadEditorResources());   // the name dialog
        // GetPathID can give null, which a std::string must not be built from. An empty string
        // therefore stands for "not set", and TearDown turns it back into null.
        m_OldGame = GetPathID("game") ? GetPathID("game") : "";
        SetPathID("game", (TempDir() + "/").c_str());
        fs::create_directories(TempDir() + "/Levels");
        // The fixture names this types file but does not create it, so the forms the tests expect
        // do not come from a file on disk.
        ZoneManager::Database::SetDefaultTypesFile((TempDir() + "/no_ai.zintvs").c_str());
    }
    void TearDown() override
    {
        SetPathID("game", m_OldGame.empty() ? nullptr : m_OldGame.c_str());
        UiTest::TearDown();
    }
    // With no level the mission name is empty: "Levels//zones.zintvs".
    std::string File() const { return CZoneManagerDialog::ZonesFilePath(); }
    // Clicks the first row whose text matches exactly. A missing row is recorded as a non-fatal
    // failure that names the text and the list, and the test goes on; a missing list box ends only
    // this helper, because ASSERT_NE merely returns from it.
    static void Click(gui::Dialog& d, uint32_t list, const std::string& text)
    {
        auto* box = d.GetControl<gui::ListBox>(list);
        ASSERT_NE(box, nullptr);
        for (int i = 0; i < box->GetCount(); ++i)
            if (box->GetText(i) == text)
                return box->ClickItem(i);
        ADD_FAILURE() << text << " is not listed in " << list;
    }
    // A missing list box gives the same empty vector as an empty list, so a comparison of the
    // contents fails instead of dereferencing null.
    static std::vector<std::string> Items(gui::Dialog& d, uint32_t list)
    {
        std::vector<std::string> out;
        if (auto* box = d.GetControl<gui::ListBox>(list))
            for (int i = 0; i < box->GetCount(); ++i)
                out.push_back(box->GetText(i));
        return out;
    }
    // Must be called before the button that opens the name dialog is pressed. The lambda keeps
    // only the pointer, so the name has to live until that dialog has run; the string literals
    // used here do.
    void AnswerName(const char* name)
    {
        Answers().AnswerDialog(res::IDD_EDIT_STRING, [name](gui::Dialog& d) {
            d.SetDlgItemText(1005, name);
            return int(IDOK);
        });
    }
    std::string m_OldGame;
};

// Gives each of two zones a reaction, removes one zone, saves, and then checks a fresh database
// against the file. A second run of the dialog removes a form and cancels, which must leave the
// saved reaction in place.
TEST_F(ZoneManagerDlgTest, ZonesAndReactionsEditedSavedAndReadBack)
{
    Zint::Test::ScopedCollect log;
    CZoneManagerDialog dlg(nullptr);
    dlg.SetManageMode(true);
    std::vector<std::string> shown;
    // The lambda captures locals by reference and runs only inside dlg.DoModal() below, while they
    // are still alive.
    Answers().AnswerDialog(IDD_ZONE_MANAGER, [&](gui::Dialog& d) {
        auto& z = static_cast<CZoneManagerDialog&>(d);
        for (const char* zone : {"Roof", "Yard"}) {
            AnswerName(zone);
            d.PressButton(CZoneManagerDialog::kAddZone);
        }
        AnswerName("Roof");
        d.PressButton(CZoneManagerDialog::kAddZone);   // refused, logged
        for (const char* zone : {"Roof", "Yard"}) {
            Click(d, CZoneManagerDialog::kZones, zone);
            Click(d, CZoneManagerDialog::kForms, "Soldier");
            Click(d, CZoneManagerDialog::kPlayerForms, "Civilian");
            auto* types = d.GetControl<gui::ComboBox>(CZoneManagerDialog::kReactionType);
            types->SetCurSel(1);
            // SetCurSel is followed by an explicit call of the handler, which plays the part of
            // the user's choice. Zone, form and player form have to be picked first, since the
            // reaction is made for that combination; index 1 is the type shown as "Default".
            z.OnReactionTypeSelected();
            // A missing reaction is kept as an empty string, so it shows up in the comparison
            // after the dialog closes instead of indexing an empty vector.
            shown.push_back(Items(d, CZoneManagerDialog::kReactions).empty() ? "" : Items(d, CZoneManagerDialog::kReactions)[0]);
            // The current forms stay selected for the next zone; a second click clears them.
            Click(d, CZoneManagerDialog::kForms, "Soldier");
            Click(d, CZoneManagerDialog::kPlayerForms, "Civilian");
            EXPECT_TRUE(z.GetPickedForm().empty());
        }
        // Yard goes with its reaction.
        Click(d, CZoneManagerDialog::kZones, "Yard");
        d.PressButton(CZoneManagerDialog::kRemoveZone);
        EXPECT_EQ(Items(d, CZoneManagerDialog::kZones), (std::vector<std::string>{"Roof"}));
        // The lambda returns 0, yet DoModal is expected to give IDOK, so the result has to come
        // from this button.
        d.PressButton(CZoneManagerDialog::kUpdateLevel);
        return 0;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(log.Saw("Error: Can't load file " + File() + ". Set default")) << "no file yet";
    EXPECT_TRUE(log.Saw("Error: Can't add new zone. Duplicated names"));
    EXPECT_EQ(shown, (std::vector<std::string>{"[Soldier Civilian] -> Default", "[Soldier Civilian] -> Default"}));

    // A separate database reads the file again, so these checks cover what was written and not
    // what the dialog held in memory.
    ZoneManager::Database saved(File().c_str());
    EXPECT_EQ(saved.GetZoneNames(), (std::vector<std::string>{"Roof"}));
    // Null for both forms does not filter: the Soldier and Civilian row is returned without being
    // named.
    EXPECT_EQ(saved.GetReactions("Roof", nullptr, nullptr), (std::vector<Row>{{"Soldier", "Civilian", "Default"}}));

    // Opened again: the empty first type removes the pair's reaction; removing a form removes the
    // reactions naming it. Cancel keeps the file as it was.
    CZoneManagerDialog again(nullptr);
    again.SetManageMode(true);
    Answers().AnswerDialog(IDD_ZONE_MANAGER, [&](gui::Dialog& d) {
        // This is the dialog's own working database, so the checks see edits before anything is
        // saved.
        auto* db = static_cast<CZoneManagerDialog&>(d).GetDatabase();
        EXPECT_EQ(db->GetReactions("Roof", nullptr, nullptr).size(), 1u) << "read back";
        Click(d, CZoneManagerDialog::kForms, "Soldier");
        d.PressButton(CZoneManagerDialog::kRemoveForm);
        EXPECT_TRUE(db->GetReactions("Roof", nullptr, nullptr).empty());
        return int(CZoneManagerDialog::kCancel);
    });
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    // The dialog's database had lost its only reaction, but the file still holds one, which proves
    // that Cancel wrote nothing.
    EXPECT_EQ(ZoneManager::Database(File().c_str()).GetReactions("Roof", nullptr, nullptr).size(), 1u);
}

// The stream sits in a block of its own, so the text is flushed and the file closed before the
// dialog tries to read it.
TEST_F(ZoneManagerDlgTest, ADamagedFileIsRefusedWithItsReasonAndKept)
{
    { std::ofstream(File(), std::ios::binary) << "not a script at all"; }
    Zint::Test::ScopedCollect log;
    CZoneManagerDialog dlg(nullptr);
    dlg.SetManageMode(true);
    Answers().AnswerDialog(IDD_ZONE_MANAGER, [&](gui::Dialog& d) {
        // After the failed load the dialog offers its default forms, in this order.
        EXPECT_EQ(Items(d, CZoneManagerDialog::kForms), (std::vector<std::string>{"Diversant", "Civilian", "Soldier", "Officer"}));
        return int(CZoneManagerDialog::kCancel);
    });
    dlg.DoModal();
    EXPECT_TRUE(log.Saw("Error: Can't load file " + File() + ". Set default"));
    bool reason = false;
    // With a start position of 0, rfind can match only at the beginning, so this looks for a line
    // that starts with the prefix.
    for (const std::string& line : log.device.lines)
        reason = reason || line.rfind("WARNING: ", 0) == 0;
    EXPECT_TRUE(reason) << "the script loader says what is wrong";
    std::ifstream in(File(), std::ios::binary);
    // Stream buffer iterators read the raw bytes without skipping blanks, so any rewrite of the
    // file would show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a script at all");
}

// BrowseZoneForm takes the current form in its argument and returns the pick in the same string.
// Zones and the adding of forms are disabled in that mode, so only a choice among existing forms
// remains.
TEST_F(ZoneManagerDlgTest, PickModesReturnTheChoiceAndFormPickWritesNothing)
{
    Zint::Test::ScopedCollect log;
    std::string value = "Nobody";
    Answers().AnswerDialog(IDD_ZONE_MANAGER, [&](gui::Dialog& d) {
        EXPECT_TRUE(static_cast<CZoneManagerDialog&>(d).GetPickedForm().empty()) << "an unknown form is cleared";
        EXPECT_FALSE(d.GetDlgItem(CZoneManagerDialog::kZones)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(CZoneManagerDialog::kAddForm)->IsWindowEnabled());
        Click(d, CZoneManagerDialog::kForms, "Officer");
        d.PressButton(CZoneManagerDialog::kUpdateLevel);
        return 0;
    });
    EXPECT_TRUE(BrowseZoneForm(value));
    EXPECT_EQ(value, "Officer");
    EXPECT_FALSE(fs::exists(File())) << "form pick saves nothing";

    // A plain result code closes the dialog without touching a control; the browse call then
    // reports false and leaves the string alone.
    Answers().AnswerDialog(IDD_ZONE_MANAGER, int(IDCANCEL));
    std::string zone = "Roof";
    EXPECT_FALSE(BrowseZone(zone));
    EXPECT_EQ(zone, "Roof");
}

// A template parameter of a form type: its row's button picks the form in the zone manager once the
// editor's choosers are installed.
TEST_F(ZoneManagerDlgTest, AFormParametersButtonPicksThroughTheZoneManager)
{
    // Builds the smallest declaration that yields one form parameter: a key "Form" holding
    // "Nobody", and a ui_decl entry of the same name that marks it as a FormType. It goes through
    // bytes because the template manager loads a parsed VScript.
    VScriptSave root;
    root.InitRoot();
    root.AddKey("Form")->AddString("Nobody");
    root.AddBlock("ui_decl", "Form")->AddKey("FormType")->AddBool(true);
    const std::string bytes = root.ToBytes();
    VScript doc;
    ASSERT_TRUE(doc.ReadBytes(bytes.data(), bytes.size(), "decl.zintvs"));
    ITemplateManager manager;
    manager.Load(doc);
    TemplateParams params;
    manager.InitParams(params);
    ASSERT_EQ(params.GetCount(), 1);
    ASSERT_EQ(params.m_Params[0].Decl, ITemplateManager::T_FORMTYPE);
    PropertyRowList rows;
    FillTemplateParamRows(manager, rows, params);
    ASSERT_NE(rows.Find("Form"), nullptr);
    const PropertyRow row = *rows.Find("Form");

    // The choosers are shared by the whole process. They are cleared first to test the case
    // without one, and again at the end so that later tests do not inherit them.
    SetTemplateParamChoosers(nullptr);
    EXPECT_EQ(BrowseTemplateParam(manager, params, row), nullptr) << "no chooser: nothing is chosen";
    InstallTemplateParamChoosers();
    Answers().AnswerDialog(IDD_ZONE_MANAGER, [&](gui::Dialog& d) {
        EXPECT_FALSE(d.GetDlgItem(CZoneManagerDialog::kZones)->IsWindowEnabled()) << "form pick mode";
        Click(d, CZoneManagerDialog::kForms, "Officer");
        d.PressButton(CZoneManagerDialog::kUpdateLevel);
        return 0;
    });
    const char* chosen = BrowseTemplateParam(manager, params, row);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "Officer");
    Answers().AnswerDialog(IDD_ZONE_MANAGER, int(IDCANCEL));
    EXPECT_EQ(BrowseTemplateParam(manager, params, row), nullptr) << "Cancel keeps the row's text";
    SetTemplateParamChoosers(nullptr);
}

} // namespace
} // namespace Zint

// The level document: new (with its dialog and size checks), open with a failed open keeping the
// previous document, save and a failed save, close with every answer to the save question, and the
// undo history emptied whenever another level comes; the import command over the importers' list.
#include "ShellFixture.h"

#include "SampleLevel.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/Messages.h"
#include "Undo/UndoInterface.h"
#include "World/ImportInterface.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "World/WorldKinds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class ShellDocument : public shelltest::ShellTest {
protected:
    // A record whose undo must never run after its level went.
    struct StaleUndo : IUndoInterface {
        void Undo() override { ADD_FAILURE() << "an undo record outlived its level"; }
        void Redo() override {}
    };
    // Answers the "New Level" dialog with a name and a width (the other fields as the dialog fills them).
    void AnswerNewLevel(std::string name, std::string width, int button = IDOK)
    {
        Answers().AnswerDialog(186, [name, width, button](gui::Dialog& dlg) {
            dlg.SetDlgItemText(1005, name);
            dlg.SetDlgItemText(1018, width);
            return button;
        });
    }
};

// An importer that keeps the interface's Import: it imports nothing.
struct IdleImporter final : IImportInterface {
    const char* GetFilter() override { return "Idle (*.NOP)"; }
    const char* GetExtension() override { return "nop"; }
};

// An importer that records the files it was given; a failing one leaves the error text as it was made.
struct RecordingImporter final : IImportInterface {
    RecordingImporter(const char* filter, const char* extension, bool available, bool succeeds)
        : m_Filter(filter), m_Extension(extension), m_Available(available), m_Succeeds(succeeds)
    {
    }
    bool IsAvailable() override { return m_Available; }
    const char* GetFilter() override { return m_Filter; }
    const char* GetExtension() override { return m_Extension; }
    bool Import(const char* path, int flag) override
    {
        EXPECT_EQ(flag, 0);
        paths.push_back(path);
        return m_Succeeds;
    }
    std::vector<std::string> paths;

private:
    const char* m_Filter;
    const char* m_Extension;
    bool m_Available, m_Succeeds;
};

} // namespace

TEST_F(ShellDocument, NewLevelTakesTheDialogsSizeAndRefusesAnEmptyOne)
{
    const std::string editor = GetPathID("editor") ? GetPathID("editor") : "";
    const std::string base = TempDir() + "/NewEditor/";
    std::filesystem::create_directories(base);
    SetPathID("editor", base.c_str());
    const struct {
        const char* name;
        const char* width;
        int button;
        bool made;
        const char* title;
    } cases[] = {
        {"", "1000", IDOK, true, "Untitled"},
        {"Harbour", "800", IDOK, true, "Harbour"},
        {"Zero", "0", IDOK, false, "Harbour"},   // refused without a message
        {"Text", "abc", IDOK, false, "Harbour"}, // reads as 0
        {"Cancelled", "500", IDCANCEL, false, "Harbour"},
    };
    for (const auto& c : cases) {
        ClearUndoHistory();
        PushUndo(new StaleUndo);
        AnswerNewLevel(c.name, c.width, c.button);
        EXPECT_EQ(Doc()->OnNewLevel(), c.made) << c.name;
        EXPECT_EQ(Doc()->GetTitle(), c.title) << c.name;
        EXPECT_EQ(GetUndoCount(), c.made ? 0 : 1) << c.name;
        if (c.made)
            EXPECT_STREQ(GetWorld().GetMissionProperties().GetFullName().GetText(), c.title);
        // The new level's lightmap folders, where the bakes write.
        for (const char* sub : {"Indirect", "Occlusion"})
            EXPECT_EQ(std::filesystem::is_directory(base + "Lightmaps/" + c.name + "/" + sub),
                      c.made && *c.name) << c.name << sub;
    }
    EXPECT_TRUE(std::filesystem::is_directory(base + "Lightmaps/Untitled/Occlusion"));
    EXPECT_TRUE(MessageBoxes().empty());
    ClearUndoHistory();
    SetPathID("editor", editor.empty() ? nullptr : editor.c_str());
}

TEST_F(ShellDocument, OpenEmptiesTheHistoryAndAFailedOpenKeepsThePreviousDocument)
{
    const std::string good = SampleLevel();
    PushUndo(new StaleUndo);
    // The record is an edit of the level open before: its save question comes first.
    Answers().AnswerMessageBox(IDNO);
    ASSERT_NE(App().OpenDocumentFile(good), nullptr);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_NE(MessageBoxes()[0].text.find("Save changes"), std::string::npos);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(Doc()->GetPathName(), good);
    const std::string title = Doc()->GetTitle();

    // A file of another kind: "Failed to load", and the document is still the sample level.
    const std::string bad = TempDir() + "/Broken.qlp";
    std::ofstream(bad, std::ios::binary) << "not a level file at all";
    Answers().AnswerMessageBox(IDOK);
    EXPECT_EQ(App().OpenDocumentFile(bad), nullptr);
    ASSERT_EQ(MessageBoxes().size(), 2u);
    EXPECT_EQ(MessageBoxes()[1].text, "Failed to load");
    EXPECT_EQ(MessageBoxes()[1].caption, "QuorinEditor:");
    EXPECT_EQ(Doc()->GetPathName(), good);
    EXPECT_EQ(Doc()->GetTitle(), title);
    EXPECT_NE(Frame(), nullptr);
}

TEST_F(ShellDocument, WarningsOfALoadAreShownUnlessSwitchedOff)
{
    // A level whose last chunk is cut off: the load warns.
    const std::string good = SampleLevel();
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = TempDir() + "/Cut.qlp";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 3);

    for (bool show : {true, false}) {
        e_showwarnings.SetBool(show);
        bool shown = false;
        if (show)
            Answers().AnswerDialog(216, [&shown, &cut, this](gui::Dialog& dlg) {
                // Asked once the level is open: under its name, and unchanged.
                shown = dlg.GetWindowText() == "Warnings:" && Doc()->GetPathName() == cut && !Doc()->IsModified();
                return IDOK;
            });
        App().OpenDocumentFile(cut);
        EXPECT_EQ(shown, show);
        EXPECT_TRUE(Answers().Unanswered().empty());
    }
    e_showwarnings.SetBool(true);
}

TEST_F(ShellDocument, FailedSaveIsReportedAndKeepsTheOldFile)
{
    const std::string good = SampleLevel();
    ASSERT_NE(App().OpenDocumentFile(good), nullptr);
    const std::string copy = TempDir() + "/Copy.qlp";
    EXPECT_TRUE(Doc()->DoSave(copy));
    EXPECT_EQ(Doc()->GetPathName(), copy);

    Answers().AnswerMessageBox(IDOK);
    EXPECT_FALSE(Doc()->DoSave(TempDir() + "/no/such/folder/x.qlp"));
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text,
              "Failed to save: " + TempDir() + "/no/such/folder/x.qlp: No such file or directory") << "with the reason";
    EXPECT_EQ(Doc()->GetPathName(), copy);
}

// "save_level" without a path saves a named level to its own file and asks nothing; an unnamed one
// needs the path.
TEST_F(ShellDocument, SaveLevelWithoutAPathSavesToTheLevelsOwnFile)
{
    const std::string copy = TempDir() + "/Own.qlp";
    std::filesystem::copy_file(SampleLevel(), copy, std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(App().OpenDocumentFile(copy), nullptr);
    std::filesystem::resize_file(copy, 10);
    Doc()->SetModifiedFlag(true);
    const size_t asked = Answers().Unanswered().size();   // the load's own questions
    ExecuteCommand("save_level", nullptr);
    EXPECT_EQ(Answers().Unanswered().size(), asked) << Answers().Unanswered().back();
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(Doc()->GetPathName(), copy);
    EXPECT_GT(std::filesystem::file_size(copy), 10u);

    App().OpenDocumentFile({});
    Doc()->SetModifiedFlag(true);
    ExecuteCommand("save_level", nullptr);
    EXPECT_TRUE(Doc()->IsModified());
    EXPECT_EQ(Answers().Unanswered().size(), asked);
    Doc()->SetModifiedFlag(false);
}

TEST_F(ShellDocument, ClosingAnUneditedLevelAsksNothingEvenAfterSelecting)
{
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    // Selecting is no edit of the level.
    auto& selection = static_cast<SelectionManager&>(GetWorld().GetSelectionManager());
    ObjectClass* first = nullptr;
    GetWorld().ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) { first = first ? first : o; });
    ASSERT_NE(first, nullptr);
    selection.SelectSingle(first);
    ASSERT_EQ(selection.GetNumSelected(), 1);
    EXPECT_FALSE(Doc()->IsModified());
    Frame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(MessageBoxes().empty()) << MessageBoxes().front().text;
    EXPECT_EQ(App().GetMainWnd(), nullptr);
    g_bAppClosing = false;
}

TEST_F(ShellDocument, ClosingAfterAnEditAsksUntilSavedAndCancelKeepsTheEditorWithItsLayoutSaved)
{
    struct Edit : IUndoInterface {
        void Undo() override {}
        void Redo() override {}
    };
    const std::string good = SampleLevel();
    ASSERT_NE(App().OpenDocumentFile(good), nullptr);
    EXPECT_FALSE(Doc()->IsModified());
    PushUndo(new Edit);
    EXPECT_TRUE(Doc()->IsModified());

    Answers().AnswerMessageBox(IDCANCEL);
    Frame()->SendMessage(WM_CLOSE);
    ASSERT_NE(App().GetMainWnd(), nullptr);
    EXPECT_TRUE(App().GetMainWnd()->IsWindow());
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_NE(MessageBoxes()[0].text.find("Save changes"), std::string::npos) << MessageBoxes()[0].text;
    std::ifstream profile(ProfilePath());
    const std::string text((std::istreambuf_iterator<char>(profile)), {});
    EXPECT_NE(text.find("DockState"), std::string::npos) << text;

    // Undoing the edit is a change again; a save makes the level unmodified.
    UndoLast();
    EXPECT_TRUE(Doc()->IsModified());
    const std::string copy = TempDir() + "/Saved.qlp";
    ASSERT_TRUE(Doc()->DoSave(copy));
    EXPECT_FALSE(Doc()->IsModified());
    Frame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(App().GetMainWnd(), nullptr);
    EXPECT_TRUE(g_bAppClosing);
    g_bAppClosing = false;
}

TEST_F(ShellDocument, ImportOffersTheAvailableImportersAndRunsTheFirstOneOfTheFilesExtension)
{
    RecordingImporter first("First (*.XYZ)", "xyz", true, true), second("Second (*.XYZ)", "xyz", true, true),
        hidden("Hidden (*.HID)", "hid", false, true), broken("Broken (*.BRK)", "brk", true, false);
    IdleImporter idle;
    struct Case {
        const char* name;
        RecordingImporter* runs;
        const char* message;   // under "Import failed:"
    } cases[] = {
        {"a.XYZ", &first, nullptr},   // the extension without regard to case; the first importer wins
        {"a.hid", nullptr, "Unrecognized file type"},   // an unavailable importer is never chosen
        {"a.brk", &broken, "Bad file"},
        {"a.NOP", nullptr, "Bad file"},   // an importer without its own Import fails with the first text
        {"a", nullptr, "Unrecognized file type"},
    };
    const std::string offered = "First (*.XYZ)|*.xyz|Second (*.XYZ)|*.xyz|Broken (*.BRK)|*.brk|Idle (*.NOP)|*.nop||";
    for (const Case& c : cases) {
        for (RecordingImporter* i : {&first, &second, &hidden, &broken})
            i->paths.clear();
        const std::string path = TempDir() + "/" + c.name;
        std::ofstream(path) << "level";
        const size_t boxes = MessageBoxes().size();
        Answers().AnswerFile({path});
        Doc()->OnImport();
        ASSERT_FALSE(Answers().FileDialogs().empty());
        const gui::FileDialogRequest& request = Answers().FileDialogs().back();
        EXPECT_EQ(request.title, "Import file:");
        // The editor's own importers, when it made any, come before the test's.
        ASSERT_GE(request.filter.size(), offered.size()) << request.filter;
        EXPECT_EQ(request.filter.substr(request.filter.size() - offered.size()), offered);
        for (RecordingImporter* i : {&first, &second, &hidden, &broken})
            EXPECT_EQ(i->paths, i == c.runs ? std::vector<std::string>{path} : std::vector<std::string>{}) << c.name;
        ASSERT_EQ(MessageBoxes().size(), boxes + (c.message ? 1 : 0)) << c.name;
        if (c.message) {
            EXPECT_EQ(MessageBoxes().back().text, c.message);
            EXPECT_EQ(MessageBoxes().back().caption, "Import failed:");
        }
    }
}

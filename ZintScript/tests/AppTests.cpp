// The application and its document: start-up, menus and accelerators, new with the reset question,
// open and save in the document's byte order, the big-endian and text saves, damaged files refused
// with the old document kept, failed saves that keep the old file, dropped files and the profile.
#include "ScriptFixture.h"

#include "ZintScript/ScriptArchive.h"
#include "ZintScript/ScriptResources.h"

#include "Platform/ui/CommandTarget.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/KeyChord.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/HostSeam.h"
#include "Platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

using namespace Zint;
using namespace Zint::ZintScript;
using namespace Zint::ZintScript::Test;

namespace {

class ScriptApplication : public ScriptAppTest {
protected:
    gui::CmdUI State(uint32_t id) { return gui::QueryCommandState(*Frame(), id); }
    // The file bytes with the magic in front. The tests use them both to write the file to open
    // and as what a save must produce.
    std::string Saved(const Script& s, bool little) { return s.ToBytes(true, little); }
};

} // namespace

// Checks the state before any command has run, so each later change in the other tests has a known
// start: untitled, unmodified, and a root without children.
TEST_F(ScriptApplication, StartsWithAnUntitledLittleEndianRootInItsWindow) {
    EXPECT_EQ(Doc()->GetTitle(), "Untitled");
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(Root().GetName(), "root");
    EXPECT_TRUE(Root().IsLittleEndian());
    EXPECT_EQ(Frame()->GetWindowText(), "Untitled - Zint VScript Editor");
    EXPECT_EQ(TreeText(), "root\n");
    EXPECT_NE(GetScriptClipboardFormat(), 0u);
    // The profile path starts at the test's temporary folder, so settings are written there and a
    // later test can read the file back.
    EXPECT_EQ(GetAppProfile().GetPath(), TempDir() + "/config/Local AppWizard-Generated Applications/ZintScript.ini");
    // The status bar's panes, and no toolbar.
    ASSERT_NE(Frame()->GetStatusBar(), nullptr);
    EXPECT_EQ(Frame()->GetStatusBar()->GetPaneCount(), 4);
    EXPECT_EQ(Frame()->GetToolBar(), nullptr);
}

// Looks up menu items by text and chords by parsed key, then checks which commands are enabled
// before and after an item is selected.
TEST_F(ScriptApplication, MenusAndAcceleratorsReachTheirCommands) {
    const gui::Menu& menu = *Frame()->GetMenu();
    for (const char* item : {"New", "Open...", "Save", "Save As...", "Save in Big-Endian (XBox)...", "Format (Little-Endian PC)..",
                             "Import", "Export", "Save text script", "Load text script", "Exit", "Copy", "Paste", "Find..",
                             "Find Next..", "Replace Values..", "Context Menu..", "About ZintScript..."})
        EXPECT_NE(menu.FindByText(item), nullptr) << item;
    const struct {
        const char* chord;
        uint32_t id;
    } keys[] = {{"Ctrl+Shift+B", res::ID_SAVE_BIG_ENDIAN}, {"Ctrl+Shift+L", res::ID_FORMAT}, {"Ctrl+Shift+I", res::ID_IMPORT},
                {"Ctrl+Shift+E", res::ID_EXPORT}, {"Ctrl+Insert", res::ID_COPY}, {"Shift+Insert", res::ID_PASTE},
                {"Ctrl+F", res::ID_FIND}, {"F3", res::ID_FIND_NEXT}, {"Ctrl+H", res::ID_REPLACE},
                {"Shift+End", res::ID_CONTEXT_MENU}, {"Apps", res::ID_CONTEXT_MENU}, {"Ctrl+S", ID_FILE_SAVE}};
    for (const auto& k : keys) {
        const auto chord = gui::ParseKeyChord(k.chord);
        // Must stop the test when the chord does not parse, because the next line dereferences it.
        ASSERT_TRUE(chord) << k.chord;
        EXPECT_EQ(Frame()->GetAccelerators().Find(chord->vk, chord->mods), k.id) << k.chord;
    }
    // No handler: always greyed. Find Next waits for a find text, Replace for a caret.
    EXPECT_FALSE(State(res::ID_LOAD_TEXT).IsEnabled());
    EXPECT_FALSE(State(res::ID_FIND_NEXT).IsEnabled());
    EXPECT_FALSE(State(res::ID_REPLACE).IsEnabled());
    // The check mark stands for little-endian, which a new root is.
    EXPECT_EQ(State(res::ID_FORMAT).GetCheck(), 1);
    // Selecting the root gives the tree a caret item, which is all Replace needs to become
    // enabled.
    Tree().SelectItem(Tree().GetRootItem());
    EXPECT_TRUE(State(res::ID_REPLACE).IsEnabled());
    // About.
    Answers().AnswerDialog(res::IDD_ABOUTBOX, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "About ZintScript");
        EXPECT_NE(d.FindDescendant(0xFFFF), nullptr);
        // The application's icon, drawn in the picture left of the text.
        auto* icon = d.GetControl<gui::ImageBox>(res::IDC_APP_ICON);
        EXPECT_NE(icon, nullptr);
        // EXPECT_NE does not stop on failure, and ASSERT_NE cannot be used in a lambda that
        // returns a value, so the null pointer is kept out by hand.
        if (icon) {
            EXPECT_EQ(icon->BufferWidth(), 32);
            EXPECT_EQ(icon->BufferHeight(), 32);
            std::vector<uint32_t> expected(32 * 32);
            // Paints the icon a second time into a buffer of its own and compares all 1024 pixels
            // with those of the dialog.
            PaintApplicationIcon(expected.data(), 32);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), icon->Pixels()));
            // At least one opaque white pixel must be there; two blank pictures would pass the
            // comparison above.
            EXPECT_NE(std::count(expected.begin(), expected.end(), 0xFFFFFFFFu), 0);
            EXPECT_LT(icon->GetWindowRect().right, d.FindDescendant(0xFFFF)->GetWindowRect().left);
        }
        return IDOK;
    });
    Command(ID_APP_ABOUT);
    // The checks in the answer run only if the dialog opens, so an answer left over would mean
    // that nothing was checked.
    EXPECT_TRUE(Answers().Unanswered().empty());
}

// Runs New twice on the same tree. The first run asks only about the reset; its No leaves the
// document modified, so the second run asks about saving first and needs two answers.
TEST_F(ScriptApplication, NewAsksBeforeResettingATreeWithContent) {
    Show(SampleScript());
    // No: the tree stays in an untitled, modified document.
    Answers().AnswerMessageBox(IDNO);
    Command(ID_FILE_NEW);
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Reset script?");
    EXPECT_EQ(MessageBoxes().back().caption, "Zint Script:");
    EXPECT_EQ(Doc()->GetTitle(), "Untitled");
    EXPECT_TRUE(Doc()->IsModified());
    // Compares with a freshly built sample, as the shown tree belongs to the document and would
    // change along with it.
    EXPECT_EQ(Describe(Root()), Describe(*SampleScript()));
    // Yes (after not saving): an empty root.
    Answers().AnswerMessageBox(IDNO).AnswerMessageBox(IDYES);
    Command(ID_FILE_NEW);
    EXPECT_FALSE(Root().HasContent());
    EXPECT_EQ(TreeText(), "root\n");
}

// The byte order read from the file stays with the root and decides how the next save writes. Only
// the format command switches it.
TEST_F(ScriptApplication, ABigEndianFileIsSavedBigEndianUntilFormatted) {
    const std::string path = Path("console.zintvs");
    const auto sample = SampleScript();
    ASSERT_TRUE(WriteFile(path, Saved(*sample, false)));
    ASSERT_NE(App().OpenDocumentFile(path), nullptr);
    EXPECT_EQ(Doc()->GetTitle(), "console.zintvs");
    EXPECT_FALSE(Root().IsLittleEndian());
    EXPECT_EQ(State(res::ID_FORMAT).GetCheck(), 0);
    // The flag is set by hand so that its clearing after Ctrl+S can be seen.
    Doc()->SetModifiedFlag(true);
    PressKey(*Frame(), "Ctrl+S");
    EXPECT_EQ(ReadFile(path), Saved(*sample, false));
    EXPECT_FALSE(Doc()->IsModified());
    PressKey(*Frame(), "Ctrl+Shift+L");
    EXPECT_EQ(State(res::ID_FORMAT).GetCheck(), 1);
    // Switching the byte order does not count as a change, so closing now would not ask to save.
    // The save below still writes the file in the new order.
    EXPECT_FALSE(Doc()->IsModified());
    Command(ID_FILE_SAVE);
    EXPECT_EQ(ReadFile(path), Saved(*sample, true));
}

// These saves write a copy: path, modified flag and byte order of the open document must be the
// same afterwards.
TEST_F(ScriptApplication, BigEndianAndTextSavesLeaveTheDocumentAlone) {
    const std::string path = Path("doc.zintvs");
    ASSERT_TRUE(WriteFile(path, Saved(*SampleScript(), true)));
    ASSERT_NE(App().OpenDocumentFile(path), nullptr);
    // Set beforehand, because a save that wrongly cleared the flag would go unnoticed on an
    // unmodified document.
    Doc()->SetModifiedFlag(true);
    Answers().AnswerFile({Path("xbox")});
    Command(res::ID_SAVE_BIG_ENDIAN);
    ASSERT_EQ(Answers().FileDialogs().size(), 1u);
    EXPECT_EQ(Answers().FileDialogs()[0].title, "Save as big-endian:");
    EXPECT_EQ(Answers().FileDialogs()[0].filter, "Zint VScripts (*.zintvs)|*.zintvs|All files (*.*)|*.*||");
    // The default extension is added to a name without one.
    EXPECT_EQ(ReadFile(Path("xbox.zintvs")), Saved(*SampleScript(), false));
    EXPECT_EQ(Doc()->GetPathName(), path);
    EXPECT_TRUE(Doc()->IsModified());
    // The big-endian bytes were written without switching the root itself.
    EXPECT_TRUE(Root().IsLittleEndian());

    Answers().AnswerFile({Path("doc.zint")});
    Command(res::ID_SAVE_TEXT);
    EXPECT_EQ(ReadFile(Path("doc.zint")), SampleScript()->ToText());
    EXPECT_EQ(Doc()->GetPathName(), path);
    // A text save that cannot be written says so.
    Answers().AnswerFile({Path("missing/folder/doc.zint")});
    Command(res::ID_SAVE_TEXT);
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_NE(MessageBoxes().back().text.find("Failed to save text script"), std::string::npos);
}

// Each damaged file is opened over an edited document. The error must name the damage, and path,
// flag, content and tree must stay as they were.
TEST_F(ScriptApplication, DamagedFilesAreRefusedAndTheOldDocumentStays) {
    const std::string good = Saved(*SampleScript(), true);
    std::string longName = good;
    // The 32-bit length of a name lies directly before its text, low byte first. Setting its two
    // low bytes to 0 and 4 gives 0x0400 = 1024, one more than the limit.
    const size_t at = longName.find("Materials") - 4;
    longName[at] = 0;
    longName[at + 1] = 4; // a field of 1024 bytes
    // The version case replaces bytes 4 to 7 with 01 03 00 00, which is 0x301 = 769 and above 512.
    // Its string needs the explicit length 4, or it would end at the first zero.
    const struct {
        const char* name;
        std::string bytes;
        const char* box;
    } cases[] = {
        {"wrong magic", "ZTVX" + good.substr(4), "Unknown script identifier"},
        {"unsupported version", good.substr(0, 4) + std::string("\x01\x03\0\0", 4) + good.substr(8), "Unsupported version"},
        {"truncated", good.substr(0, good.size() / 2), "Unexpected end of file."},
        {"field over the limit", longName, "over the limit of 1023 bytes"},
        {"empty", "", "Unexpected end of file."},
    };
    const std::string kept = Path("kept.zintvs");
    ASSERT_TRUE(WriteFile(kept, good));
    ASSERT_NE(App().OpenDocumentFile(kept), nullptr);
    // The edit exists only in memory. If the old document were read again from disk, the name
    // would be back to the sample's and the check below would fail.
    Root().Blocks()[0]->SetName("Edited");
    Doc()->SetModifiedFlag(true);
    View()->RebuildTree();
    const std::string tree = TreeText();
    for (const auto& c : cases) {
        const std::string path = Path("bad.zintvs");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const size_t boxes = MessageBoxes().size();
        Answers().AnswerMessageBox(IDNO); // do not save the changes
        EXPECT_EQ(App().OpenDocumentFile(path), nullptr) << c.name;
        // Two boxes per file: the question about saving, then the error. The question comes back
        // on each pass because the refused file leaves the document modified.
        ASSERT_EQ(MessageBoxes().size(), boxes + 2) << c.name;
        EXPECT_NE(MessageBoxes().back().text.find(c.box), std::string::npos) << c.name << ": " << MessageBoxes().back().text;
        EXPECT_EQ(Doc()->GetPathName(), kept) << c.name;
        EXPECT_TRUE(Doc()->IsModified()) << c.name;
        EXPECT_EQ(Root().Blocks()[0]->GetName(), "Edited") << c.name;
        EXPECT_EQ(TreeText(), tree) << c.name;
    }
}

// Covers two causes of a failed save, a write error and a tree that cannot be written. In both the
// bytes on disk must stay the old ones.
TEST_F(ScriptApplication, AFailedSaveKeepsTheOldFile) {
    const std::string path = Path("old.zintvs");
    const std::string old = Saved(*SampleScript(), true);
    ASSERT_TRUE(WriteFile(path, old));
    ASSERT_NE(App().OpenDocumentFile(path), nullptr);
    // Makes the tree differ from the file, so that a save that went through would change the bytes
    // compared below.
    Root().AppendKey(std::make_unique<ScriptKey>("added"));
    Doc()->SetModifiedFlag(true);
    HostSeamFail(HostStep::Write, 1, 0);
    EXPECT_FALSE(Doc()->DoFileSave());
    // The injected fault must be gone before the next saves, so that their refusal comes from the
    // long name alone.
    HostSeamReset();
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_TRUE(Doc()->IsModified());
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_NE(MessageBoxes().back().text.find("Failed to save"), std::string::npos);
    // A tree that cannot be written whole (a name over the limit) is refused the same way.
    Root().Blocks()[0]->SetName(std::string(kMaxTextLength + 1, 'x'));
    EXPECT_FALSE(Doc()->DoFileSave());
    EXPECT_EQ(ReadFile(path), old);
    // The same tree is refused under a new path too, so the failure does not depend on an existing
    // file.
    EXPECT_FALSE(Doc()->DoSave(Path("other.zintvs"), false));
}

TEST_F(ScriptApplication, DroppedFilesOpenAndRecentFilesReachTheProfile) {
    const std::string path = Path("dropped.zintvs");
    ASSERT_TRUE(WriteFile(path, Saved(*SampleScript(), true)));
    Frame()->DropFiles({path});
    RunUntilIdle();
    EXPECT_EQ(Doc()->GetPathName(), path);
    EXPECT_EQ(Describe(Root()), Describe(*SampleScript()));
    // Ends the application before the profile is read; the separate Profile object then sees what
    // reached the disk, not what the application holds in memory.
    EXPECT_EQ(App().ExitInstance(), 0);
    Profile profile;
    profile.Open(TempDir() + "/config/Local AppWizard-Generated Applications/ZintScript.ini");
    EXPECT_EQ(profile.GetString("Recent File List", "File1"), path);
}

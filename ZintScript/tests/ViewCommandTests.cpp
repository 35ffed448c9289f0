// The tree view's commands as a user gives them: scripts of console lines (clicks on items, commands,
// keys, dialog fields and answers) applied to the sample document, each compared with the tree it
// leaves and the document it leaves behind the tree.
#include "ScriptFixture.h"

#include <gtest/gtest.h>

using namespace Zint;
using namespace Zint::ZintScript;
using namespace Zint::ZintScript::Test;

namespace {

// The sample document as the tree lists it, with the lines the script changed.
const char* const kSampleTree = R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)";

// Runs a table of console scripts against a fresh sample document and checks what each leaves
// behind. The case's lines go through the console front end, followed by lines that print the
// status and the tree between two marks. The test cuts the tree out of that output and compares it
// with the expected text, then with a listing made straight from the document, so a command that
// changed only one of the two is caught. The cases share one application, so the loop resets the
// search settings, the document and the window between them.
struct CommandCase {
    // Printed with every failure, as all the cases run inside a single test.
    const char* name;
    // Every line, the last one too, must end in a newline, because the test appends lines of its
    // own. Items are named by their path without ids, with "." for the root. After a command that
    // opens a dialog, the lines that follow fill its fields by control number until an answer
    // closes it; "answer ok" twice in a row means that a message box or a further dialog came up
    // in between.
    const char* script;
    // A " *" at the end of a line marks a selected item. Null stands for the sample tree unchanged
    // and with nothing selected. Items below a collapsed block are listed all the same.
    const char* tree;      // the tree after the script
    // Looked for anywhere in the output, so one text can cover both a question and the answer
    // given to it, as in "'Delete value?' -> yes".
    const char* output;    // a text the session must have written (message boxes, dialogs), or ""
    // Checked both ways: selecting, searching, a refused name and a drop that does nothing must
    // leave the document unmodified.
    bool modified;         // whether the document was changed
};

// Some results need working out. Replacing 0 by 5 turns "mix" from 0, 0.000, false, 0, 0 into 5,
// 0.000, true, 5, 5: the bool can only become true, and the float is left alone. With no search
// text every value of a matching key is replaced, so colour 1, 2, 3 becomes 9, 9, 9, and the
// filter COLOUR matches whatever its case. "abc" typed for a float gives 0.000. In the drag of
// three entries onto "loop", "Stone" joins the blocks ahead of the keys, while "volume" and
// "version" go to the end.
const CommandCase kCases[] = {
    {"a block made with a key selected goes after the last block, before the first key",
     "con select Materials/shine\ncmd CreateBlock\nset 1001 Lamp\nset 1002 L1\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    Lamp [ L1 ]
    shine = 0.500; *
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "[dialog 134 'Create new block:' open]", true},
    {"a key of type Variable is its bare name, the others their values",
     "con select Sounds\ncmd CreateKey\nset 1001 marker\nselect 1002 Variable\nanswer ok\n"
     "cmd CreateKey\nset 1001 pos\nselect 1002 Float3\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds *
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
    marker
    pos = 0.000, 0.000, 0.000;
  version = 2;
  flag
)", "", true},
    {"an empty name is refused",
     "con select Sounds\ncmd CreateBlock\nset 1001\nanswer ok\nanswer ok\ncmd CreateKey\nset 1001\nanswer ok\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds *
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "message box 'Error:' 'Name must be specified for key'", false},
    {"renaming a block, its id and a key; an empty text changes nothing",
     "con select Materials\ncmd ChangeName\nset 1001 Mats\nanswer ok\ncon select Sounds\ncmd ChangeId\nset 1001 S\nanswer ok\n"
     "cmd ChangeId\nset 1001\nanswer ok\ncon select version\ncmd ChangeKeyName\nset 1001 revision\nanswer ok\n",
     R"(root
  Mats [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds [ S ]
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  revision = 2; *
  flag
)", "[dialog 135 'Change block ID:' open]", true},
    {"the key editor adds and removes values",
     "con select Sounds/volume\ncmd EditKey\nclick 1005\nselect 1002 Int\nanswer ok\nanswer ok\n"
     "con select Materials/Stone/colour\ncmd EditKey\nselect 1003 2\nclick 1006\nanswer yes\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 3; *
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5, 0;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "message box 'Zint Script:' 'Delete value?' -> yes", true},
    {"a double click edits a single value in place",
     "con dblclick Materials/shine\nset 1001 abc\nanswer ok\ncon dblclick Sounds/loop\ncheck 1008 1\nanswer ok\n"
     "con select Sounds/volume\nkey Enter\nset 1001 11\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.000;
  Sounds
    volume = 11; *
    loop = false;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "[dialog 135 'Input float:' open]", true},
    {"deleting a block with a key inside it asks for the group and takes both",
     "con select Materials/Stone\ncon select+ Materials/Stone/name\ncmd Delete\nanswer yes\n",
     R"(root
  Materials [ 1 ]
    shine = 0.500; *
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "message box 'Zint Script:' 'Delete group?' -> yes", true},
    {"deleting keys with the key, and one key with the menu command",
     "con select Sounds/volume\ncon select+ Sounds/loop\nkey Delete\nanswer yes\ncon select flag\ncmd Delete\nanswer yes\n",
     R"(root *
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    mix = 0, 0.000, false, 0, 0;
  version = 2;
)", "message box 'Zint Script:' 'Delete keys?' -> yes", true},
    {"Shift+click selects a range of the visible items",
     "con select Materials/Stone\ncon range Sounds\n",
     R"(root
  Materials [ 1 ]
    Stone *
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500; *
  Sounds *
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", false},
    {"Ctrl+click on the only selected item leaves none, and Delete then does nothing",
     "con select Sounds\ncon select+ Sounds\ncmd Delete\n", nullptr, "", false},
    {"collapsing a block drops its selected children",
     "con select Materials/Stone/name\ncon select+ Sounds/loop\ncon select+ Materials/shine\ncon collapse Materials\n",
     R"(root
  Materials [ 1 ] *
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true; *
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", false},
    {"a copied block pastes before the keys of the target",
     "con select Materials/Stone\ncmd Copy\ncon select Sounds\ncmd Paste\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds *
    Stone
      colour = 1, 2, 3;
      name = granite;
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", true},
    {"copied keys paste into the block of a key caret",
     "con select Sounds/volume\ncon select+ Sounds/loop\ncmd Copy\ncon select Materials/shine\ncmd Paste\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500; *
    volume = 5;
    loop = true;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", true},
    {"a copied root item pastes as a block named like the root",
     "con select .\ncmd Copy\ncon select Materials/Stone\ncmd Paste\ncon collapse Materials/Stone/root\n",
     R"(root
  Materials [ 1 ]
    Stone *
      root
        Materials [ 1 ]
          Stone
            colour = 1, 2, 3;
            name = granite;
          shine = 0.500;
        Sounds
          volume = 5;
          loop = true;
          mix = 0, 0.000, false, 0, 0;
        version = 2;
        flag
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", true},
    {"dropping a block onto its own descendant does nothing",
     "con drag Materials -> Materials/Stone\n",
     R"(root
  Materials [ 1 ] *
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", false},
    {"dropping a key onto another key moves it into that key's block",
     "con drag Sounds/volume -> Materials/shine\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
    volume = 5;
  Sounds
    loop = true; *
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", true},
    {"dragging a selection moves every selected entry",
     "con select Sounds/volume\ncon select+ version\ncon select+ Materials/Stone\ncon drag Sounds/volume -> Sounds/loop\n",
     R"(root
  Materials [ 1 ]
    shine = 0.500; *
  Sounds
    Stone
      colour = 1, 2, 3;
      name = granite;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
    volume = 5;
    version = 2;
  flag
)", "", true},
    {"replacing 0 by 5 in a block changes ints, bools and texts, never floats",
     "con select .\ncmd Replace\nset 1001 0\nset 1002 5\nanswer ok\n",
     R"(root *
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 5, 0.000, true, 5, 5;
  version = 2;
  flag
)", "", true},
    {"replacing every value of the keys a filter names",
     "con select Materials\ncmd Replace\nset 1002 9\nset 1003 COLOUR\nanswer ok\ncon select Sounds/volume\ncmd Replace\n"
     "set 1001 5\nset 1002 6\nset 1003 loop\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 9, 9, 9;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5; *
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", true},
    {"find by value without match case selects the key",
     "cmd Find\nset 1001 GRAN\ncheck 1011 1\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite; *
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "", false},
    {"find next runs on from the caret, and from the beginning when asked",
     "cmd Find\nset 1001 o\nanswer ok\ncmd FindNext\nkey F3\ncon select flag\ncmd FindNext\nanswer ok\nanswer yes\n",
     R"(root
  Materials [ 1 ]
    Stone *
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "message box 'ZintScript:' 'Search from begining?' -> yes", false},
    {"find by value searching up from the first candidate finds nothing",
     "con select Materials\ncmd Find\nset 1001 zzz\ncheck 1010 1\ncheck 1011 1\nanswer ok\nanswer ok\nanswer no\n",
     R"(root
  Materials [ 1 ] *
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
  version = 2;
  flag
)", "message box 'ZintScript:' ''zzz' not found..' -> ok", false},
    {"Insert asks for a block or a key",
     "con select Sounds\nkey Insert\nanswer ok\nset 1001 pitch\nselect 1002 Float2\nanswer ok\n"
     "key Insert\nclick 1007\nanswer ok\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds *
    Noname
    volume = 5;
    loop = true;
    mix = 0, 0.000, false, 0, 0;
    pitch = 0.000, 0.000;
  version = 2;
  flag
)", "[dialog 152 'Insert:' open]", true},
    {"the context menu offers the commands of the caret's kind",
     "con rclick Sounds/volume\nanswer 32775\ncon rclick Sounds/volume\nanswer 32777\nset 1001 level\nanswer ok\n"
     "cmd ContextMenu\nanswer 32774\nset 1001 bright\nselect 1002 Bool\nanswer ok\n",
     R"(root
  Materials [ 1 ]
    Stone
      colour = 1, 2, 3;
      name = granite;
    shine = 0.500;
  Sounds
    level = 5; *
    loop = true;
    mix = 0, 0.000, false, 0, 0;
    bright = false;
  version = 2;
  flag
)", "popup menu -> 0", true},
};

// The document listed as the tree lists it: every block's child blocks, then its keys.
void ListBlock(const Script& block, int depth, std::string& out) {
    // Two spaces for each level, and the view's own label functions for the text. The comparison
    // is therefore about which entries exist and in what order, not about how a label is spelt.
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + CScriptView::BlockLabel(block) + "\n";
    for (const auto& b : block.Blocks()) ListBlock(*b, depth + 1, out);
    // Keys belong to the block, so they stand one level deeper than its own line: those of
    // "Materials", at depth 1, get four spaces. They follow all the child blocks, whatever order
    // the entries were added in.
    for (const auto& k : block.Keys()) out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + CScriptView::KeyLabel(*k) + "\n";
}

// Starts at the root with depth 0 and reads only the document, never the widget or its selection,
// so the result has no " *" marks.
std::string ListDocument(const Script& root) {
    std::string out;
    ListBlock(root, 0, out);
    return out;
}

// Adds nothing to the headless fixture; it gives the test a suite name of its own.
class ScriptViewCommands : public ScriptAppTest {};

} // namespace

TEST_F(ScriptViewCommands, ScriptsOfTreeCommandsGiveTheirTrees) {
    // One application serves the whole table. An ASSERT ends the loop and leaves the later cases
    // unrun, while a failed EXPECT lets them go on.
    for (const CommandCase& c : kCases) {
        // The settings live outside the document, so a search text, filter or option set by one
        // case would otherwise still be there in the next.
        GetSearchSettings() = SearchSettings();
        Show(SampleScript());
        // Cleared after the sample is in place, so that "modified: yes" can only come from the
        // script.
        Doc()->SetModifiedFlag(false);
        // The status is printed before the first mark, which keeps it out of the tree's text. The
        // two marks fence the tree off from whatever the script itself wrote.
        const std::string out = Session(std::string(c.script) + "con status\necho =tree=\ncon tree\necho =end=\n");
        const size_t from = out.find("=tree=\n");
        const size_t to = out.find("=end=\n");
        // Both marks must be there before the positions are used: npos in the arithmetic below
        // would cut out nonsense. A missing mark means that the session ended before it reached
        // the closing lines.
        ASSERT_NE(from, std::string::npos) << c.name << "\n" << out;
        ASSERT_NE(to, std::string::npos) << c.name << "\n" << out;
        // 7 is the length of "=tree=" with its newline. With the first mark at 100 and the second
        // at 400 this takes 293 characters from 107 on, up to just before the second mark.
        const std::string tree = out.substr(from + 7, to - from - 7);
        EXPECT_EQ(tree, c.tree ? c.tree : kSampleTree) << c.name << "\n" << out;
        // An empty text is found in any string, so the check would say nothing for those cases.
        if (*c.output) {
            EXPECT_NE(out.find(c.output), std::string::npos) << c.name << "\n" << out;
        }
        // The lower case matters: a message box titled 'Error:' is an expected result in the case
        // of the refused names and does not match here.
        EXPECT_EQ(out.find("error:"), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.modified ? "modified: yes" : "modified: no"), std::string::npos) << c.name << "\n" << out;
        // The tree shows what the document holds.
        std::string unmarked = tree;
        // Erases the space and the asterisk but keeps the newline: "  Sounds *" becomes "
        // Sounds". Each pass removes one mark, so the loop ends when none is left.
        for (size_t p; (p = unmarked.find(" *\n")) != std::string::npos;) unmarked.erase(p, 2);
        // Only the marks were taken out, so entries, order and indentation all have to agree with
        // the document.
        EXPECT_EQ(ListDocument(Root()), unmarked) << c.name;
        // The session ends by closing the window; the next case starts in a window of its own.
        App().GetDocTemplate()->CloseAll();
        // Session cleared the quit request of its own run; this does the same for one that closing
        // the window may raise, which would otherwise be waiting for the next case's loop.
        gui::EventLoop::Get().ClearQuit();
        gui::App::CommandLineInfo info;
        // Default command line settings name no file, as in a start without arguments. The
        // fixture's Doc, View and Root look their object up on each call, so the next case reaches
        // the new document and not the closed one.
        ASSERT_TRUE(App().ProcessShellCommand(info));
    }
}

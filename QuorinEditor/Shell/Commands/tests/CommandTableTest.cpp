// The command table: every id routed to the document with its update rule, the menus and prompts made
// from the table, the accelerator table's first match, and the commands that wait for a subsystem.
#include "CommandsFixture.h"

#include "Shell/Commands/CommandTable.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/KeyChord.h"
#include "Undo/UndoInterface.h"

#include <set>

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

const gui::MenuItem* FindItem(const gui::Menu& menu, uint32_t id) { return menu.FindCommand(id); }

// The item the path names ("menu|popup|...|text"), looked up by the popup texts.
const gui::MenuItem* ItemAt(std::string_view entry)
{
    // For "128|A|B" the parts are "128", "A" and "B": the menu's resource id, one popup to go
    // through, and the text of the item wanted. Any number of popups may stand in between.
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t bar = entry.find('|', at);
        // On the last part bar is npos, and substr cuts the oversized count to what is left. The
        // part is therefore stored before the test that ends the loop.
        parts.emplace_back(entry.substr(at, bar - at));
        if (bar == std::string_view::npos)
            break;
        at = bar + 1;
    }
    // stoul throws when the entry doesn't start with a number. An id without a menu gives null,
    // which stops the walk below and returns null.
    const gui::Menu* menu = gui::GetResources().FindMenu(uint32_t(std::stoul(parts[0])));
    // The bound leaves out the last part, since that is an item and not a popup. With only an id
    // and a text the loop doesn't run, and the item is looked up on the menu itself.
    for (size_t i = 1; menu && i + 1 < parts.size(); ++i) {
        // Starting from null at each level makes a popup that isn't found end the walk, where
        // keeping the old menu would search the wrong level.
        const gui::Menu* next = nullptr;
        for (int k = 0; k < menu->GetItemCount(); ++k)
            if (menu->GetSubMenu(k) && menu->GetItem(k)->text == parts[i])
                next = menu->GetSubMenu(k);
        menu = next;
    }
    if (!menu)
        return nullptr;
    // The whole stored text is compared, ampersands included, and the first item that matches is
    // returned.
    for (int k = 0; k < menu->GetItemCount(); ++k)
        if (menu->GetItem(k)->text == parts.back())
            return menu->GetItem(k);
    return nullptr;
}

} // namespace

TEST(CommandTableData, IdsAreUniqueAndSortedAndKnownNamesStayPut)
{
    const auto rows = GetDocCommandRows();
    std::set<uint32_t> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        // insert reports false in second when the id was already there, so a duplicate fails here
        // and also in the strict order check below.
        EXPECT_TRUE(ids.insert(rows[i].id).second) << rows[i].id;
        if (i)
            EXPECT_LT(rows[i - 1].id, rows[i].id);
        // Addresses are compared, so the lookup has to return the row inside the table and not an
        // equal copy.
        EXPECT_EQ(FindDocCommandRow(rows[i].id), &rows[i]);
    }
    EXPECT_EQ(FindDocCommandRow(32932), nullptr);   // a menu item without a handler, not a command
    // Names are compared in full, with the ampersand and trailing dots they carry.
    const struct {
        uint32_t id;
        const char* name;
    } names[] = {{32799, "Select &Objects"}, {32854, "Delete Terrain"}, {57643, "&Undo"}, {32777, "&Wireframe...."},
                 {32873, "no action"}};
    for (const auto& n : names)
        EXPECT_EQ(DocCommandName(*FindDocCommandRow(n.id)), n.name) << n.id;
}

TEST_F(CommandsTest, EveryIdIsRoutedToTheDocumentAndCommandsNotBuiltAreGreyed)
{
    for (const DocCommandRow& row : GetDocCommandRows()) {
        const bool box = row.id == 32803 || row.id == 32814 || row.id == 32819;
        if (box)
            continue;   // box notifications only
        EXPECT_TRUE(Doc()->HasCommandHandler(row.id)) << row.id;
        // A row that isn't built still has a handler, but its update rule disables it and GetNeeds
        // says what it waits for. For a built row the needs must be empty, so the two queries
        // can't disagree.
        if (!Commands().IsBuilt(row.id)) {
            EXPECT_FALSE(State(row.id).IsEnabled()) << row.id;
            EXPECT_FALSE(Commands().GetNeeds(row.id).empty()) << row.id;
        } else {
            EXPECT_TRUE(Commands().GetNeeds(row.id).empty()) << row.id;
        }
    }
    // This id has no handler in the document, and its state still comes out disabled.
    EXPECT_FALSE(State(ID_CHECK_SCRIPT_ANCHORS).IsEnabled());
    EXPECT_FALSE(Doc()->HasCommandHandler(ID_CHECK_SCRIPT_ANCHORS));
}

TEST_F(CommandsTest, UpdateRulesInANewLevelAndWithASelection)
{
    // Sets the mode the table below expects: 32799 checked, 32800 and 32801 not.
    Run(32799);
    struct Expect {
        uint32_t id;
        bool enabled;
        int check;
        const char* text;   // null: no text set
    };
    const Expect fresh[] = {
        {32772, false, 0, nullptr},  // terrain export without a terrain
        {32854, false, 0, nullptr},  {32860, false, 0, nullptr}, {32969, false, 0, nullptr},
        {32807, false, 0, nullptr},  // no brush, occluder, visibility area or portal
        {32809, false, 0, nullptr},  {32808, false, 0, nullptr}, {32813, false, 0, nullptr},
        {32812, false, 0, nullptr},  {32838, false, 0, nullptr}, {32880, false, 0, nullptr},
        {32856, false, 0, nullptr},  {32905, false, 0, nullptr}, {32906, false, 0, nullptr},
        {32850, true, 0, nullptr},   // always
        {32811, true, 0, nullptr},   {32873, false, 0, nullptr},
        {32799, true, 1, nullptr},   {32800, true, 0, nullptr},  {32801, true, 0, nullptr},
        {32822, true, 1, nullptr},   {32823, true, 0, nullptr},  {32825, true, 0, nullptr},
        {32816, true, 1, nullptr},   {32817, true, 0, nullptr},  {32818, true, 1, nullptr},
        {32851, true, 1, nullptr},   {33022, true, 0, nullptr},  {32857, true, 0, nullptr},
        {32826, true, 1, nullptr},   {32805, true, 1, nullptr},  {32777, true, 0, nullptr},
        {32866, true, 0, nullptr},
        {57643, false, 0, "&Undo\tCtrl+Shift+Z"},
        {57644, false, 0, "&Redo\tShift+Alt+Z"},
    };
    for (const Expect& e : fresh) {
        const gui::CmdUI ui = State(e.id);
        EXPECT_EQ(ui.IsEnabled(), e.enabled) << e.id;
        EXPECT_EQ(ui.GetCheck(), e.check) << e.id;
        // value_or turns a missing text into a plain mismatch in the report.
        if (e.text)
            EXPECT_EQ(ui.GetText().value_or("(none)"), e.text) << e.id;
    }
    // The perspective view is active: its item alone is checked.
    for (uint32_t id = 32843; id <= 32849; ++id)
        EXPECT_EQ(State(id).GetCheck(), id == 32843 ? 1 : 0) << id;

    WorldBrush* a = PlaceBrush("crate", {10, 0, 10});
    ASSERT_NE(a, nullptr);
    Select({a});
    // Each of these ids was disabled in the table above; one selected brush is enough to enable
    // them.
    for (uint32_t id : {32807u, 32809u, 32808u, 32813u, 32812u, 32838u, 32880u, 32856u, 32905u})
        EXPECT_TRUE(State(id).IsEnabled()) << id;
    EXPECT_FALSE(State(32906).IsEnabled());   // only entities
    EXPECT_EQ(State(32811).GetCheck(), 0);
    // Run twice, the command switches its check mark on and then off again.
    Run(32811);
    EXPECT_EQ(State(32811).GetCheck(), 1);
    Run(32811);
    ClearUndoHistory();
}

TEST_F(CommandsTest, UndoItemNamesTheRecordAndRedoItemTheUndoneOne)
{
    WorldBrush* a = PlaceBrush("crate", {10, 0, 10});
    Select({a});
    // Empties the history after placing and selecting, so that the item text below can only come
    // from the move.
    ClearUndoHistory();
    Run(32800);
    const Vector3 step(5, 0, 0);
    // A drag is begin, step, end: begin carries the axis constraint, and only the step carries an
    // offset. The brush starts at x = 10 and the step adds 5, which gives the 15 checked below.
    Commands().OnViewControlEvent(&Commands().GetMoveCtrl(), VCC_DRAG_BEGIN, nullptr, AXIS_CONSTRAINT_X);
    Commands().OnViewControlEvent(&Commands().GetMoveCtrl(), VCC_DRAG_STEP, &step, 0);
    Commands().OnViewControlEvent(&Commands().GetMoveCtrl(), VCC_DRAG_END, nullptr, 0);
    Vector3 p;
    a->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 15.0f);
    // The record's name goes between the verb and the tab; with nothing to undo the text is just
    // "&Undo" and the keys.
    EXPECT_EQ(State(57643).GetText().value_or(""), "&Undo Move\tCtrl+Shift+Z");
    EXPECT_TRUE(State(57643).IsEnabled());
    Run(57643);
    a->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_EQ(State(57644).GetText().value_or(""), "&Redo Move\tShift+Alt+Z");
    Run(57644);
    a->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 15.0f);
}

TEST_F(CommandsTest, MenusHoldEveryEntryOfTheTableWithItsText)
{
    for (const DocCommandRow& row : GetDocCommandRows())
        for (const char* entry : row.menus) {
            // Empty slots are skipped and don't end the loop, so an entry after a null one is
            // still checked.
            if (!entry)
                continue;
            const gui::MenuItem* item = ItemAt(entry);
            ASSERT_NE(item, nullptr) << entry;
            // The item was found by its text alone, so this catches a text that sits on another
            // command's id.
            EXPECT_EQ(item->id, row.id) << entry;
        }
    // Items the shell had before stay where they were; the table adds what is missing.
    const gui::Menu* main = gui::GetResources().FindMenu(128);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetItem(0)->text, "&File");
    EXPECT_EQ(main->GetItem(main->GetItemCount() - 1)->text, "&Help");
    const gui::MenuItem* anchors = FindItem(*main, ID_CHECK_SCRIPT_ANCHORS);
    ASSERT_NE(anchors, nullptr);
    gui::Menu copy = gui::LoadMenu(128);
    // Runs the update rules from the frame over the loaded menu; the enabled flags and the undo
    // text checked below are read from it afterwards.
    copy.UpdateFromRoute(*Frame());
    EXPECT_FALSE(copy.FindCommand(ID_CHECK_SCRIPT_ANCHORS)->enabled);
    EXPECT_TRUE(copy.FindCommand(32850)->enabled);
    // A command whose part is not built yet, on the main menu: greyed.
    uint32_t unbuilt = 0;
    // rfind with position 0 can only match at the start, so this tests for the prefix "128|". The
    // null check must come before the string is built, and !unbuilt keeps the first hit.
    for (const DocCommandRow& row : GetDocCommandRows())
        if (!unbuilt && !Commands().IsBuilt(row.id) && row.menus[0] && std::string(row.menus[0]).rfind("128|", 0) == 0)
            unbuilt = row.id;
    // Fails once every command whose first entry is on menu 128 is built; the greyed case then has
    // no example left.
    ASSERT_NE(unbuilt, 0u);
    ASSERT_NE(copy.FindCommand(unbuilt), nullptr) << unbuilt;
    EXPECT_FALSE(copy.FindCommand(unbuilt)->enabled) << unbuilt;
    EXPECT_EQ(copy.FindCommand(57643)->text, "&Undo\tCtrl+Shift+Z");
}

TEST_F(CommandsTest, AcceleratorsTakeTheFirstEntryOfAKeyTheTableGivesTwice)
{
    const gui::AcceleratorTable* keys = gui::GetResources().FindAccelerators(128);
    ASSERT_NE(keys, nullptr);
    // Several keys may lead to one command, as the three for 57643 do.
    const struct {
        const char* key;
        uint32_t id;
    } cases[] = {
        {"Ctrl+Alt+B", 33043}, {"Ctrl+Alt+S", 33033}, {"Shift+F6", 32793}, {"Ctrl+Alt+N", 33039},
        {"Ctrl+Z", 57643},     {"Alt+Backspace", 57643}, {"Ctrl+Shift+Z", 57643}, {"Ctrl+Y", 57644},
        {"Num+", 32840},       {"Num-", 32841},      {"H", 32804},          {"Space", 32811},
        {"Delete", 32813},     {"Enter", 32821},     {"Ctrl+Enter", 32850}, {"F11", 32984},
        {"Ctrl+E", 32984},     {"5", 32880},         {"Ctrl+F10", 32787},   {"Shift+F10", 32797},
    };
    for (const auto& c : cases) {
        const auto chord = gui::ParseKeyChord(c.key);
        ASSERT_TRUE(chord) << c.key;
        EXPECT_EQ(keys->Find(chord->vk, chord->mods), c.id) << c.key;
    }
    // Every key of the table reaches its command or the one the table puts first.
    for (const DocCommandRow& row : GetDocCommandRows()) {
        // Keys are separated by a comma and a space. In "Ctrl+Z, Alt+Backspace" the comma is at 6,
        // so the first key is the six characters before it and the rest starts at 8. The last key
        // finds no comma and empties the list, which ends the loop.
        std::string_view list = row.keys;
        while (!list.empty()) {
            const size_t comma = list.find(", ");
            const std::string key(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
            const auto chord = gui::ParseKeyChord(key);
            ASSERT_TRUE(chord) << key;
            const uint32_t found = keys->Find(chord->vk, chord->mods);
            bool shadowed = false;
            // A key may reach another command only if a precedence entry has this key, this row as
            // second and the command found as first. The key is compared as text, so it must be
            // spelled the same in both tables.
            for (const DocKeyPrecedence& p : GetDocKeyPrecedence())
                shadowed |= key == p.key && row.id == p.second && found == p.first;
            EXPECT_TRUE(found == row.id || shadowed) << key << " " << row.id;
        }
    }
}

TEST_F(CommandsTest, CtrlAltBGeneratesCoverPlacesAndLeavesTheFilterAlone)
{
    // A value that differs from the one Ctrl+Alt+N sets, so a change by the first key would show.
    Selection().SetPickFilter(0x10);
    PressKey(*View(), "Ctrl+Alt+B");
    EXPECT_EQ(Selection().GetPickFilter(), 0x10u);
    PressKey(*View(), "Ctrl+Alt+N");
    // As an unsigned value -2 is 0xFFFFFFFE: every bit but the lowest. The box in the frame has to
    // follow the filter, hence the check of its selected index.
    EXPECT_EQ(Selection().GetPickFilter(), uint32_t(-2));
    EXPECT_EQ(Frame()->GetSelectionMask().GetCurSel(), 2);
}

TEST_F(CommandsTest, PromptsAreInTheStringTable)
{
    // The prompt is separate from the command's name: 32873 is named "no action" but has a real
    // prompt. The line break is part of the string compared.
    const struct {
        uint32_t id;
        const char* text;
    } prompts[] = {{32799, "Select Object\nSelect"}, {32803, "Selection Filter"}, {32873, "Attach Objects to Selected VisArea"},
                   {57644, "Redo the previously undone action\nRedo"}, {32912, "Select next object of\nselected type"}};
    for (const auto& p : prompts)
        EXPECT_EQ(gui::LoadString(p.id), p.text) << p.id;
}

TEST_F(CommandsTest, ConsoleRunsACommandAndSaysWhyAnotherDoesNot)
{
    // A command whose part is not built yet says what it waits for.
    uint32_t unbuilt = 0;
    for (const DocCommandRow& row : GetDocCommandRows())
        if (!unbuilt && !Commands().IsBuilt(row.id))
            unbuilt = row.id;
    ASSERT_NE(unbuilt, 0u);
    // The log is emptied before each command whose message is checked, so an earlier message can't
    // satisfy the check.
    ClearLog();
    Console("cmd " + std::to_string(unbuilt));
    // The reason is taken from GetNeeds, so the test holds for whichever unbuilt command the loop
    // found.
    EXPECT_TRUE(Logged(": not available (needs " + Commands().GetNeeds(unbuilt) + ", not built yet)")) << LogText();
    ClearLog();
    Console("cmd 32813");   // nothing selected
    EXPECT_TRUE(Logged("Delete: disabled")) << LogText();
    ClearLog();
    Console("cmd 1234");
    EXPECT_TRUE(Logged("Command 1234 is not a command of the document")) << LogText();
    // The command toggles the variable, so the test compares with the value it found, and the
    // second run puts that value back.
    const bool before = r_wireframe.GetBool();
    Console("cmd 32777");
    EXPECT_NE(r_wireframe.GetBool(), before);
    Console("cmd 32777");
    EXPECT_EQ(r_wireframe.GetBool(), before);
}

// The object chooser: what it lists (classes, hidden and frozen objects and layers, the type switches,
// an exclusion list, a caller's candidates), what it selects at opening, the name filter, the named
// selections, the buttons, and what OK and Cancel hand back.
#include "Dialogs/SelectObjectsDlg.h"

#include "World/LayerRecord.h"
#include "World/Objects/EntityObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "World/tests/WorldTestDoubles.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/testing/UiTest.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Zint {
namespace {

// Runs the object chooser over a small fixed world and compares the names it lists, selects and
// hands back. Run queues a callback, opens the dialog modally, and the callback works the controls
// and names the closing button; the outcome is then read from the dialog object. The switches in
// SelectObjectsDlg::Shared() outlive a dialog, so the fixture resets them around each test. Parts
// gives the world a real SelectionManager, which is what makes the cast in Sel valid.
struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

class Chooser : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        SelectObjectsDlg::Shared() = {};
        // Done before any object is named, since the tests compare names literally.
        ObjectClass::ClearUniqueNames();
        world = std::make_unique<World>(&parts);
        hiddenLayer = world->AddLayer("Hidden");
        hiddenLayer->SetFlags(LAYER_HIDDEN);
        frozenLayer = world->AddLayer("Frozen");
        frozenLayer->SetFlags(LAYER_FROZEN);
        crate = Add(OBJ_CLASSID_BRUSH, "Crate");
        wall = Add(OBJ_CLASSID_OCCLUDER, "Wall");
        room = Add(OBJ_CLASSID_VISAREA, "Room");
        // The next four areas cover each way to be left out: hidden or frozen by the object's own
        // flag, or by the layer it lies on.
        Add(OBJ_CLASSID_VISAREA, "HiddenRoom")->SetFlag(OBJ_FLAG_HIDDEN, true);
        Add(OBJ_CLASSID_VISAREA, "FrozenRoom")->SetFlag(OBJ_FLAG_FROZEN, true);
        Add(OBJ_CLASSID_VISAREA, "LayerHidden")->SetLayer(hiddenLayer);
        Add(OBJ_CLASSID_VISAREA, "LayerFrozen")->SetLayer(frozenLayer);
        // The two entities fall under different type switches: turning off index 1 drops Guard,
        // and turning off index 2 drops Barrel.
        barrel = Attach(EntityObject::Create(0), "Barrel");
        guard = Attach(EntityObject::Create(1), "Guard");
        ClearUndoHistory();
    }
    void TearDown() override
    {
        // The history is emptied while the world still exists, so that no undo entry is left
        // referring to its objects.
        ClearUndoHistory();
        world.reset();
        SelectObjectsDlg::Shared() = {};
        UiTest::TearDown();
    }
    // Hands the object over to the world and returns a plain pointer, which is good until the
    // world is reset. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    ObjectClass* Attach(std::unique_ptr<ObjectClass> object, const char* name)
    {
        object->SetName(name);
        ObjectClass* raw = object.release();
        EXPECT_TRUE(world->AttachObject(raw));
        return raw;
    }
    ObjectClass* Add(uint32_t classId, const char* name)
    {
        return Attach(std::make_unique<::Zint::Test::TestObject>(classId), name);
    }
    SelectionManager& Sel() { return static_cast<SelectionManager&>(world->GetSelectionManager()); }

    static std::vector<std::string> Items(const gui::ListBox& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetText(i));
        return out;
    }
    // Asks each row in turn, so the names come in list order, whatever order they were selected
    // in.
    static std::vector<std::string> Selected(const gui::ListBox& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetSel(i))
                out.push_back(list.GetText(i));
        return out;
    }
    static std::vector<std::string> NamesOf(const std::vector<ObjectClass*>& objects)
    {
        std::vector<std::string> out;
        for (const ObjectClass* o : objects)
            out.push_back(o->GetName());
        return out;
    }
    // Runs the dialog; `act` works on it while it is open and returns the button that closes it.
    int Run(SelectObjectsDlg& dlg, std::function<int(SelectObjectsDlg&)> act)
    {
        // The answer must be queued before DoModal, which runs it while the dialog is open. The
        // cast holds because the answer is tied to the chooser's own template id.
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId,
                               [act](gui::Dialog& d) { return act(static_cast<SelectObjectsDlg&>(d)); });
        return dlg.DoModal();
    }
    // What the dialog lists when it opens.
    std::vector<std::string> Listed(SelectObjectsDlg& dlg)
    {
        std::vector<std::string> items;
        EXPECT_EQ(Run(dlg,
                      [&](SelectObjectsDlg& d) {
                          // The rows are copied out while the dialog is open; the caller compares
                          // them after it has closed.
                          items = Items(*d.GetList());
                          return IDCANCEL;
                      }),
                  IDCANCEL);
        // The run was cancelled, so nothing may be handed back, however many rows were listed.
        EXPECT_TRUE(dlg.m_Result.empty());
        return items;
    }

    // Declared before the world, which is given its address: members are destroyed in reverse
    // order, so the parts outlast the world.
    Parts parts;
    std::unique_ptr<World> world;
    LayerRecord* hiddenLayer = nullptr;
    LayerRecord* frozenLayer = nullptr;
    ObjectClass *crate = nullptr, *wall = nullptr, *room = nullptr, *barrel = nullptr, *guard = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(Chooser, ListsByClassHiddenFrozenLayersExclusionsAndCandidates)
{
    struct Case {
        const char* what;
        // -1 sets no restriction. In the rows below, 1 leaves the brush, 4 the areas and 6 the
        // entities.
        int onlyClass;
        bool skipHidden, skipFrozen;
        std::vector<ObjectClass*> exclude;
        // Without a value the dialog gathers objects from the level; with one it lists only from
        // the given objects.
        std::optional<std::vector<ObjectClass*>> candidates;
        int typeOff;   // a type switch turned off before, -1 none
        // In the order of the list, which is sorted by name and not by when the objects were
        // added.
        Names listed;
    };
    // The world holds nine objects. The first row loses HiddenRoom, FrozenRoom, LayerHidden and
    // LayerFrozen and lists the other five.
    const Case cases[] = {
        {"every class, hidden and frozen left out", -1, true, true, {}, {}, -1, {"Barrel", "Crate", "Guard", "Room", "Wall"}},
        {"areas with hidden and frozen ones", 4, false, false, {}, {}, -1,
         {"FrozenRoom", "HiddenRoom", "LayerFrozen", "LayerHidden", "Room"}},
        {"hidden objects and layers left out", 4, true, false, {}, {}, -1, {"FrozenRoom", "LayerFrozen", "Room"}},
        {"frozen objects and layers left out", 4, false, true, {}, {}, -1, {"HiddenRoom", "LayerHidden", "Room"}},
        {"an exclusion list", 4, false, false, {room}, {}, -1, {"FrozenRoom", "HiddenRoom", "LayerFrozen", "LayerHidden"}},
        {"candidates ignore the exclusion list", -1, true, true, {room}, std::vector<ObjectClass*>{wall, room, crate}, -1,
         {"Crate", "Room", "Wall"}},
        {"candidates of another class left out", 1, true, true, {}, std::vector<ObjectClass*>{wall, room, crate}, -1,
         {"Crate"}},
        {"actors switched off", -1, true, true, {}, {}, 1, {"Barrel", "Crate", "Room", "Wall"}},
        {"other entities switched off", 6, true, true, {}, {}, 2, {"Guard"}},
        {"a class restriction needs its switch", 1, true, true, {}, {}, 0, {}},
        {"candidates with the class restricted ignore the switch", 1, true, true, {}, std::vector<ObjectClass*>{crate}, 0,
         {"Crate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A switch turned off by one case would otherwise still be off in the next.
        SelectObjectsDlg::Shared() = {};
        if (c.typeOff >= 0)
            SelectObjectsDlg::Shared().types[size_t(c.typeOff)] = false;
        SelectObjectsDlg dlg;
        dlg.m_OnlyClassID = c.onlyClass;
        dlg.m_SkipHidden = c.skipHidden;
        dlg.m_SkipFrozen = c.skipFrozen;
        dlg.m_Exclude = c.exclude;
        dlg.m_Objects = c.candidates;
        EXPECT_EQ(Listed(dlg), c.listed);
    }
}

TEST_F(Chooser, OpensWithTheLevelSelectionAndThePreselectionMarkedAndHandsBackTheChoiceInListOrder)
{
    // The level has Room selected and the caller preselects Wall and Crate, so the dialog must
    // open with all three marked.
    Sel().SetSelection({room});
    SelectObjectsDlg dlg;
    dlg.m_Caption = "Pick Objects";
    dlg.m_ButtonText = "Take";
    dlg.m_MarkSelected = true;
    dlg.m_Preselect = {wall, crate};
    Names selected;
    std::string caption, button;
    // Starts as true so that the false checked below can only have been read from the dialog.
    bool subtreeEnabled = true;
    ASSERT_EQ(Run(dlg,
                  [&](SelectObjectsDlg& d) {
                      selected = Selected(*d.GetList());
                      caption = d.GetWindowText();
                      button = d.GetDlgItem(IDOK)->GetWindowText();
                      subtreeEnabled = d.GetDlgItem(SelectObjectsDlg::kDisplaySubtreeId)->IsWindowEnabled();
                      return IDOK;
                  }),
              IDOK);
    EXPECT_EQ(selected, (Names{"Crate", "Room", "Wall"}));
    EXPECT_EQ(caption, "Pick Objects");
    EXPECT_EQ(button, "Take");
    EXPECT_FALSE(subtreeEnabled);
    // The preselection was given as Wall, Crate; the result follows the list, not that order.
    EXPECT_EQ(NamesOf(dlg.m_Result), (Names{"Crate", "Room", "Wall"}));
    EXPECT_TRUE(dlg.m_SelectionChanged) << "the crate and the wall are not selected in the level";

    // Only what the level has selected: nothing changes. Cancel hands back nothing.
    SelectObjectsDlg same;
    // Only Room is marked here, although the run above chose three objects: OK hands the choice
    // back in m_Result and leaves the level's selection as it was.
    same.m_MarkSelected = true;
    ASSERT_EQ(Run(same, [](SelectObjectsDlg&) { return IDOK; }), IDOK);
    EXPECT_EQ(NamesOf(same.m_Result), (Names{"Room"}));
    EXPECT_FALSE(same.m_SelectionChanged);
    SelectObjectsDlg cancelled;
    cancelled.m_MarkSelected = true;
    ASSERT_EQ(Run(cancelled, [](SelectObjectsDlg&) { return IDCANCEL; }), IDCANCEL);
    EXPECT_TRUE(cancelled.m_Result.empty());
}

TEST_F(Chooser, TheNameFilterSelectsByPrefixOrByWordInEitherCase)
{
    // The lower-case first letter tells the two compare modes apart. It also shows that sorting
    // ignores case: roomTone stands before Wall, though a plain character compare would put "W"
    // ahead of "r".
    Add(OBJ_CLASSID_SOUND, "roomTone");
    struct Case {
        // Without a star the text must begin the name; after a leading star it may stand anywhere
        // in it. So "*a" takes Barrel, Crate, Guard and Wall but not Room, and a star alone takes
        // every name.
        const char* filter;
        bool caseSensitive;
        Names selected;
    } cases[] = {
        {"*", false, {"Barrel", "Crate", "Guard", "Room", "roomTone", "Wall"}},
        {"ro", false, {"Room", "roomTone"}},
        {"RO", false, {"Room", "roomTone"}},
        {"*a", false, {"Barrel", "Crate", "Guard", "Wall"}},
        {"*TONE", false, {"roomTone"}},
        {"Ro", true, {"Room"}},
        {"*Tone", true, {"roomTone"}},
        {"*tone", true, {}},
        {"zz", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Set before the dialog is made, and set by each case, so nothing carries over from the
        // one before.
        SelectObjectsDlg::Shared().caseSensitive = c.caseSensitive;
        SelectObjectsDlg dlg;
        // Gives the filter something to replace: with "zz" nothing stays selected, so the matches
        // replace the old selection and are not added to it.
        dlg.m_Preselect = {crate};
        Names selected, afterEmpty;
        Run(dlg, [&](SelectObjectsDlg& d) {
            // Changing the text is enough to apply the filter; no button is pressed.
            d.GetDlgItem(SelectObjectsDlg::kFilterId)->SetWindowText(c.filter);
            selected = Selected(*d.GetList());
            d.GetDlgItem(SelectObjectsDlg::kFilterId)->SetWindowText("");   // empty text changes nothing
            afterEmpty = Selected(*d.GetList());
            return IDOK;
        });
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(afterEmpty, c.selected);
        EXPECT_EQ(NamesOf(dlg.m_Result), c.selected);
    }
}

TEST_F(Chooser, NamedSelectionsButtonsTypeSwitchesAndADoubleClick)
{
    // A named selection is made from what is selected at that moment, so each set is selected
    // first. The level is cleared afterwards, so the dialog opens with nothing marked from it.
    Sel().SetSelection({crate, guard});
    ASSERT_TRUE(Sel().CreateNamedSelection("Props"));
    Sel().SetSelection({wall});
    ASSERT_TRUE(Sel().CreateNamedSelection("Walls"));
    Sel().ClearSelection();

    SelectObjectsDlg dlg;
    Names sets, named, all, none, inverted, typesNone, typesAll, afterToggle;
    bool caseBox = true;
    Run(dlg, [&](SelectObjectsDlg& d) {
        auto& list = *d.GetList();
        auto* combo = d.GetControl<gui::ComboBox>(SelectObjectsDlg::kSelectionSetsId);
        for (int i = 0; i < combo->GetCount(); ++i)
            sets.push_back(combo->GetLBText(i));
        // Picks Props as a user would, which also makes the dialog act on it: Crate and Guard
        // become selected.
        combo->SelectByUser(0);
        named = Selected(list);
        // Pressed while two of the five rows are selected, so the other three, Barrel, Room and
        // Wall, must come out.
        d.PressButton(SelectObjectsDlg::kListInvertId);
        inverted = Selected(list);
        d.PressButton(SelectObjectsDlg::kListAllId);
        all = Selected(list);
        d.PressButton(SelectObjectsDlg::kListNoneId);
        none = Selected(list);
        // This button works on the type switches, not on the selection: with every type off the
        // list itself is empty, so the rows are read instead of the marks.
        d.PressButton(SelectObjectsDlg::kTypesNoneId);
        typesNone = Items(list);
        d.PressButton(SelectObjectsDlg::kTypesAllId);
        typesAll = Items(list);
        // A type box keeps what was selected when the list refills.
        list.SetSel(list.FindStringExact(-1, "Wall"), true);
        // Crate leaves the list with its type, while Wall, an occluder, is not touched by this
        // switch and must still be marked after the refill.
        d.PressButton(1007);   // Brushes off
        afterToggle = Selected(list);
        EXPECT_EQ(list.FindStringExact(-1, "Crate"), -1);
        d.PressButton(SelectObjectsDlg::kCaseSensitiveId);
        caseBox = d.GetControl<gui::Button>(SelectObjectsDlg::kCaseSensitiveId)->GetCheck() == BST_CHECKED;
        // Looked up only now because the refill moved the rows: without Crate, Guard goes from row
        // 2 to row 1.
        const int guardItem = list.FindStringExact(-1, "Guard");
        list.ClickItem(guardItem);   // a double click's first press selects the item alone
        list.DoubleClickItem(guardItem);
        return 0;   // the double click closed it
    });
    EXPECT_EQ(sets, (Names{"Props", "Walls"}));
    EXPECT_EQ(named, (Names{"Crate", "Guard"}));
    EXPECT_EQ(inverted, (Names{"Barrel", "Room", "Wall"}));
    EXPECT_EQ(all.size(), 5u);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(typesNone.empty());
    EXPECT_EQ(typesAll, (Names{"Barrel", "Crate", "Guard", "Room", "Wall"}));
    EXPECT_EQ(afterToggle, (Names{"Wall"}));
    EXPECT_TRUE(caseBox);
    // The double click ended the dialog with IDOK, and the zero the callback returns afterwards
    // does not replace that.
    EXPECT_EQ(dlg.GetResult(), IDOK);
    EXPECT_EQ(NamesOf(dlg.m_Result), (Names{"Guard"}));
    // The switches outlive the run.
    EXPECT_FALSE(SelectObjectsDlg::Shared().types[0]);
    EXPECT_TRUE(SelectObjectsDlg::Shared().caseSensitive);
}

TEST_F(Chooser, AnObjectNameRowBrowsesWithTheChooser)
{
    Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [](gui::Dialog& d) {
        auto& dlg = static_cast<SelectObjectsDlg&>(d);
        // The class asked for limits the list, so of all the objects in the world only the brush
        // is offered.
        EXPECT_EQ(Items(*dlg.GetList()), (Names{"Crate"}));
        dlg.GetList()->SetSel(0, true);
        return IDOK;
    });
    EXPECT_EQ(ChooseObjectName(OBJ_CLASSID_BRUSH), std::optional<std::string>("Crate"));
    Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, IDOK);   // nothing chosen
    // OK with no row selected gives no value at all, which a caller can tell apart from an empty
    // name.
    EXPECT_EQ(ChooseObjectName(OBJ_CLASSID_BRUSH), std::nullopt);
}

} // namespace
} // namespace Zint

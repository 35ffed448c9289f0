// The pages of visibility areas ("Bsp Tree", the door and forced-object lists, the visible set), of
// portals ("Target Areas", with its undo steps) and of occluders ("OccluderParams"), and which pages
// each kind shows.
#include "Panels/AreaRollouts.h"
#include "Panels/VisAreaRollouts.h"
#include "Panels/VisObjectRollouts.h"
#include "Panels/tests/AreaPageFixture.h"

#include "World/AI/AIAreaObject.h"
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"

#include "Kernel/FourCC.h"
#include "Platform/ui/PropertyGrid.h"

namespace Zint::Test {
namespace {

using Names = std::vector<std::string>;

// Fixture for the three page families. A test scripts the dialog or message box first, then
// presses the button that opens it, because the answer has to be waiting when the press runs.
// Areas, portals and occluders are made through the Add helpers, which hand the object over and
// return a plain pointer that the test does not own.
class VisPages : public AreaPageTest {
protected:
    // The chooser's next run: what it lists is kept, the named items are chosen (none: Cancel).
    void AnswerChooser(Names choose, Names* listed = nullptr, int* classFilter = nullptr)
    {
        // The callback runs later, inside the button press, so it takes the names by value. The
        // two output pointers are kept as they are, so the caller's variables must still be alive
        // when the dialog opens.
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [choose, listed, classFilter](gui::Dialog& d) {
            auto& dlg = static_cast<SelectObjectsDlg&>(d);
            if (listed)
                *listed = Items(*dlg.GetList());
            // The dialog's class filter is read while the dialog exists, because the caller never
            // gets hold of the dialog itself.
            if (classFilter)
                *classFilter = dlg.m_OnlyClassID;
            for (const std::string& name : choose)
                dlg.GetList()->SetSel(dlg.GetList()->FindStringExact(-1, name), true);
            return choose.empty() ? IDCANCEL : IDOK;
        });
    }
    // Makes a 4 by 4 portal standing upright in the plane of the given x, from y 0 to 4 and z 0 to
    // 4. With x = 15 it stands in the gap between an area ending at 10 and one starting at 20.
    PortalObject* AddPortal(const char* name, float x)
    {
        auto portal = std::make_unique<PortalObject>();
        const Vector3 square[4] = {{x, 0, 0}, {x, 0, 4}, {x, 4, 4}, {x, 4, 0}};
        // An EXPECT and not an ASSERT, since the ASSERT macros return without a value and so do
        // not compile in a function that returns a pointer.
        EXPECT_TRUE(portal->SetPoints(square, 4));
        return Attach(std::move(portal), name);
    }
    // The occluder gets no points, because the tests use it for its page titles and its property
    // rows and not for its shape.
    OccluderObject* AddOccluder(const char* name)
    {
        auto occluder = std::make_unique<OccluderObject>();
        return Attach(std::move(occluder), name);
    }
    std::string Text(gui::Dialog& page, uint32_t id) { return page.GetDlgItem(id)->GetWindowText(); }
    // The names of the valid references.
    static Names NamesOf(const std::vector<ObjectRef>& refs)
    {
        // Entries whose object is gone are skipped, so the result can be shorter than the vector.
        // Tests that mean "no entries at all" therefore ask the vector itself with empty().
        Names out;
        for (const ObjectRef& r : refs)
            if (r.GetPtr())
                out.push_back(r.GetPtr()->GetName());
        return out;
    }
    // A click target at height 10, the top of the area boxes used here. Top(45, 5), for example,
    // is the middle of the upper face of a box from {40, 0, 0} to {50, 10, 10}.
    static Vector3 Top(float x, float z) { return {x, 10.0f, z}; }
};

// Runs a table of selections and compares the full, ordered list of page titles. Two areas keep
// "VisArea Params" but lose the lists and "Edit"; two portals keep "Target Areas" but lose "Edit".
TEST_F(VisPages, EachKindShowsItsPagesAndSeveralObjectsOnlyTheSharedOnes)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    VisAreaObject* hall = AddBoxArea("Hall", {20, 0, 0}, {30, 10, 10});
    PortalObject* door = AddPortal("Door", 10);
    PortalObject* gate = AddPortal("Gate", 20);
    OccluderObject* wall = AddOccluder("Wall");
    auto ai = std::make_unique<AIAreaObject>();
    // The AI area needs a valid shape before it is attached, so a single triangle is set here and
    // the test stops if it is refused.
    const Vector3 tri[3] = {{0, 0, 0}, {5, 0, 0}, {0, 0, 5}};
    ASSERT_TRUE(ai->SetPoints(tri, 3, true));
    AIAreaObject* field = Attach(std::move(ai), "Field");
    const struct {
        std::vector<ObjectClass*> selected;
        Names titles;
    } cases[] = {
        {{room},
         {"Objects", "VisArea Params", "Bsp Tree", "Edit", "Door Outdoor Objects", "Potential Visibility Set", "Forced Objects"}},
        {{room, hall}, {"Objects", "VisArea Params"}},
        {{door}, {"Objects", "Portal Params", "Target Areas", "Edit"}},
        {{door, gate}, {"Objects", "Portal Params", "Target Areas"}},
        {{wall}, {"Objects", "OccluderParams", "Edit"}},
        {{field}, {"Objects", "AIArea Params", "Edit", "Triangles"}},
    };
    for (const auto& c : cases) {
        Sel().SetSelection(c.selected);
        // The pages are rebuilt when the message loop runs and not inside SetSelection, so reading
        // the titles without this line would give those of the case before.
        RunUntilIdle();
        EXPECT_EQ(Titles(), c.titles) << c.selected.front()->GetName();
    }
}

// Follows the four counters through three states: equal to the compiled tree, "0" after the shape
// changed, and filled again after "Rebuild". It then checks that the page lets go of the area.
TEST_F(VisPages, TheBspPageShowsTheTreeUntilTheShapeChangesAndRebuildCompilesItAgain)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    Show(room);
    auto* bsp = PageNamed<VisAreaEditRollout>("Bsp Tree");
    ASSERT_NE(bsp, nullptr);
    // The order polys, vertices, nodes, planes must match the order of the expected values below,
    // because the two lists are compared entry by entry.
    const uint32_t ids[4] = {VisAreaEditRollout::kPolysId, VisAreaEditRollout::kVertsId, VisAreaEditRollout::kNodesId,
                             VisAreaEditRollout::kPlanesId};
    Names shown;
    for (uint32_t id : ids)
        shown.push_back(Text(*bsp, id));
    // This pointer is good only until the shape changes, as the area drops its tree then. The last
    // comparison asks the area for the tree again and does not reuse it.
    const SolidBsp* tree = room->GetBspTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(shown, (Names{std::to_string(tree->m_Polys.size()), std::to_string(tree->m_Vertices.size()),
                            std::to_string(tree->m_Nodes.size()), std::to_string(tree->m_Planes.size())}));
    // Without this a tree with no polygons would pass the comparison above, and the zeros expected
    // after the shape change would prove nothing.
    EXPECT_NE(shown[0], "0");

    // The edit page listens to the area first and passes the tree's drop on.
    Vector3 p;
    room->GetPoint(&p, 0);
    // SetPoint moves the corner by one unit along -x; the call after it announces the change, and
    // the counters are read only after that.
    room->SetPoint(0, p + Vector3(-1, 0, 0));
    room->OnPointsChanged(true);
    for (uint32_t id : ids)
        EXPECT_EQ(Text(*bsp, id), "0") << id;
    Press(*bsp, VisAreaEditRollout::kRebuildId);
    // Stops the test if nothing was compiled, since the next line reads through the tree pointer.
    ASSERT_TRUE(room->HasCompiledBsp());
    EXPECT_EQ(Text(*bsp, VisAreaEditRollout::kPolysId), std::to_string(room->GetBspTree()->m_Polys.size()));

    // Gone with the selection: the area has no listener left.
    Sel().ClearSelection();
    // The page goes when the loop runs, so the listener may be checked only after this.
    RunUntilIdle();
    EXPECT_EQ(room->GetPointClient(), nullptr);
}

// Builds up the door list by chooser and by pick, then takes it down with "Remove". After each
// change both the area's own list and the rows on the page are compared, so neither can drift from
// the other unnoticed.
TEST_F(VisPages, DoorsComeFromTheChooserOrAPickOnceEachAndGoAfterTheQuestion)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    TestBrush* crate = AddBrush("Crate", {40, 0, 40});
    AddBrush("Door", {60, 0, 40});
    // One hidden and one frozen brush tell the two filters apart: the chooser leaves out the
    // hidden brush but lists the frozen one.
    AddBrush("Hidden", {80, 0, 40})->SetFlag(OBJ_FLAG_HIDDEN, true);
    AddBrush("Frozen", {100, 0, 40})->SetFlag(OBJ_FLAG_FROZEN, true);
    Show(room);
    auto* doors = PageNamed<VisAreaDoorsRollout>("Door Outdoor Objects");
    ASSERT_NE(doors, nullptr);
    EXPECT_FALSE(doors->IsForcedMode());

    Names listed;
    int filter = 0;
    AnswerChooser({"Door"}, &listed, &filter);
    Press(*doors, VisAreaDoorsRollout::kChooseId);
    // The room is missing from the offer as well, because the class filter lets brushes through
    // and the room is an area.
    EXPECT_EQ(listed, (Names{"Crate", "Door", "Frozen"})) << "brushes only; hidden ones left out, frozen ones offered";
    EXPECT_EQ(filter, int(OBJ_CLASSID_BRUSH));
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Door"}));
    AnswerChooser({"Door"});
    Press(*doors, VisAreaDoorsRollout::kChooseId);   // a door already: no second entry
    AnswerChooser({});
    Press(*doors, VisAreaDoorsRollout::kChooseId);   // cancelled
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Door"}));
    EXPECT_EQ(Items(*doors->GetList()), (Names{"Door"}));

    Press(*doors, VisAreaDoorsRollout::kPickId);
    ASSERT_TRUE(doors->GetPick().IsRunning());
    // The crate was placed at {40, 0, 40}, so this click hits it and not the other brushes at x =
    // 60, 80 and 100.
    Click(Top(40, 40));
    EXPECT_FALSE(doors->GetPick().IsRunning()) << "a door pick ends with its result";
    EXPECT_FALSE(Checked(*doors, VisAreaDoorsRollout::kPickId));
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Door", "Crate"}));
    // New doors go to the end and the list is not sorted, so "Door" is row 0 and "Crate" row 1.
    // The removal below relies on that row number.
    EXPECT_EQ(Items(*doors->GetList()), (Names{"Door", "Crate"}));

    // "No" keeps the door; "Yes" removes it.
    doors->GetList()->ClickItem(1);
    Answers().AnswerMessageBox(IDNO);
    Press(*doors, VisAreaDoorsRollout::kRemoveId);
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Door", "Crate"}));
    // Stops the test when no box was shown, because back() on an empty container is undefined
    // behaviour.
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Remove door object?");
    EXPECT_EQ(MessageBoxes().back().caption, "QuorinEditor:");
    // The row is not clicked again before the second press, so this also checks that answering
    // "No" leaves "Crate" selected in the list.
    Answers().AnswerMessageBox(IDYES);
    Press(*doors, VisAreaDoorsRollout::kRemoveId);
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Door"}));
    EXPECT_EQ(Items(*doors->GetList()), (Names{"Door"}));
    // A door that left the list meanwhile: only the entry goes.
    room->RemoveDoor(0);
    // The door was removed directly on the area and the page was not told, so row 0 still reads
    // "Door" although m_Doors is empty. "Remove" has to cope with a row that has no entry behind
    // it.
    doors->GetList()->ClickItem(0);
    Answers().AnswerMessageBox(IDYES);
    Press(*doors, VisAreaDoorsRollout::kRemoveId);
    EXPECT_EQ(doors->GetList()->GetCount(), 0);
    // Being a door does not make a brush part of the area. The crate was a door of the room for a
    // while and still belongs to no area, unlike an object in the forced list.
    EXPECT_TRUE(crate->GetVisArea() == nullptr);
}

// Uses two pages of the same class, told apart by their titles: one edits m_ForcedObjects, the
// other m_Doors. The crate is put into both lists, then taken out of the forced one alone.
TEST_F(VisPages, AForcedObjectJoinsTheAreaWhereverItIsAndADoubleClickSelectsIt)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    TestBrush* crate = AddBrush("Crate", {40, 0, 40});
    Show(room);
    auto* forced = PageNamed<VisAreaDoorsRollout>("Forced Objects");
    auto* doors = PageNamed<VisAreaDoorsRollout>("Door Outdoor Objects");
    ASSERT_NE(forced, nullptr);
    ASSERT_NE(doors, nullptr);
    AnswerChooser({"Crate"});
    Press(*forced, VisAreaDoorsRollout::kChooseId);
    EXPECT_EQ(NamesOf(room->m_ForcedObjects), (Names{"Crate"}));
    EXPECT_TRUE(crate->GetFlags() & OBJ_FLAG_FORCED_VISAREA);
    // The crate stands at x = 40 and z = 40 while the room ends at 10, so its position cannot
    // explain this; membership comes from the forced entry.
    EXPECT_EQ(crate->GetVisArea(), room);
    AnswerChooser({"Crate"});
    Press(*doors, VisAreaDoorsRollout::kChooseId);   // a door as well
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Crate"}));

    forced->GetList()->ClickItem(0);
    Answers().AnswerMessageBox(IDYES);
    Press(*forced, VisAreaDoorsRollout::kRemoveId);
    EXPECT_EQ(MessageBoxes().back().text, "Remove forced object?");
    EXPECT_TRUE(room->m_ForcedObjects.empty());
    // Removing the entry has to clear the flag too, and the area must be worked out again from the
    // position, which gives none here.
    EXPECT_FALSE(crate->GetFlags() & OBJ_FLAG_FORCED_VISAREA);
    EXPECT_EQ(crate->GetVisArea(), nullptr) << "outside the area, it is in none";

    // The door entry survived the removal from the forced list, so the row is still there to be
    // double-clicked.
    doors->GetList()->ClickItem(0);
    doors->GetList()->DoubleClickItem(0);
    EXPECT_EQ(Sel().GetSelection(), (std::vector<ObjectClass*>{crate}));
}

// Each edit is undone and redone, and the object's flag and area are checked along with the list.
// A step that restored the list alone would leave the crate flagged as forced with no entry for
// it.
TEST_F(VisPages, DoorForcedObjectAndVisibleSetChangesAreEachOneUndoStep)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    AddBoxArea("Hall", {20, 0, 0}, {30, 10, 10});
    TestBrush* crate = AddBrush("Crate", {40, 0, 40});
    Show(room);
    auto* doors = PageNamed<VisAreaDoorsRollout>("Door Outdoor Objects");
    auto* forced = PageNamed<VisAreaDoorsRollout>("Forced Objects");
    auto* pvs = PageNamed<VisAreaPvsRollout>("Potential Visibility Set");
    ASSERT_TRUE(doors && forced && pvs);
    // Selecting an object can be recorded as a step of its own, so the history is emptied once the
    // pages are up and the counts and names that follow belong to the edits.
    ClearUndoHistory();

    AnswerChooser({"Crate"});
    Press(*doors, VisAreaDoorsRollout::kChooseId);
    EXPECT_STREQ(GetUndoName(), "Add Door");
    UndoLast();
    EXPECT_TRUE(room->m_Doors.empty());
    // The redo leaves "Crate" as a door, which shows that the forced list can take the same brush
    // and that undoing one list does not depend on the other being empty.
    RedoNext();
    EXPECT_EQ(NamesOf(room->m_Doors), (Names{"Crate"}));

    AnswerChooser({"Crate"});
    Press(*forced, VisAreaDoorsRollout::kChooseId);
    ASSERT_EQ(NamesOf(room->m_ForcedObjects), (Names{"Crate"}));
    UndoLast();
    EXPECT_TRUE(room->m_ForcedObjects.empty());
    EXPECT_FALSE(crate->GetFlags() & OBJ_FLAG_FORCED_VISAREA);
    RedoNext();
    // Redo must run the whole join again and not just refill the list, so the check is on the
    // crate's area.
    EXPECT_EQ(crate->GetVisArea(), room);

    // Two steps are stacked here, adding "Hall" and then clearing the set. The first undo brings
    // "Hall" back and the second one takes it out again.
    AnswerChooser({"Hall"});
    Press(*pvs, VisAreaPvsRollout::kChooseId);
    Answers().AnswerMessageBox(IDYES);
    Press(*pvs, VisAreaPvsRollout::kClearAllId);
    EXPECT_TRUE(room->m_Pvs.empty());
    UndoLast();
    EXPECT_EQ(NamesOf(room->m_Pvs), (Names{"Hall"})) << "the cleared set comes back";
    UndoLast();
    EXPECT_TRUE(room->m_Pvs.empty()) << "and the added area goes";
    // Taken after the undos, so the number is compared only with itself and does not depend on how
    // undone steps are counted.
    const int steps = GetUndoCount();
    AnswerChooser({});
    Press(*pvs, VisAreaPvsRollout::kChooseId);   // cancelled: no step
    EXPECT_EQ(GetUndoCount(), steps);
}

// Fills the set by chooser and by pick, then empties it by pick, by "Remove" and by "Clear All".
// The boxes lie 20 apart along x with 10 between them, so a click at the middle of one cannot
// touch its neighbour.
TEST_F(VisPages, TheVisibleSetTakesOtherAreasFromTheChooserAndFromPicksThatKeepRunning)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    VisAreaObject* hall = AddBoxArea("Hall", {20, 0, 0}, {30, 10, 10});
    VisAreaObject* porch = AddBoxArea("Porch", {40, 0, 0}, {50, 10, 10});
    AddBoxArea("Cellar", {60, 0, 0}, {70, 10, 10})->SetFlag(OBJ_FLAG_HIDDEN, true);
    AddBoxArea("Attic", {80, 0, 0}, {90, 10, 10})->SetFlag(OBJ_FLAG_FROZEN, true);
    Show(room);
    auto* pvs = PageNamed<VisAreaPvsRollout>("Potential Visibility Set");
    ASSERT_NE(pvs, nullptr);
    // With an empty set there is nothing to clear or remove, so both buttons start disabled. They
    // are checked again once the list has rows and once a row is selected.
    EXPECT_FALSE(Enabled(*pvs, VisAreaPvsRollout::kClearAllId));
    EXPECT_FALSE(Enabled(*pvs, VisAreaPvsRollout::kRemoveId));

    Names listed;
    AnswerChooser({"Hall", "Attic"}, &listed);
    Press(*pvs, VisAreaPvsRollout::kChooseId);
    // The offer is sorted by name, not by the order in which the areas were made, which was Hall,
    // Porch, Cellar, Attic.
    EXPECT_EQ(listed, (Names{"Attic", "Cellar", "Hall", "Porch"})) << "hidden and frozen offered, the area itself not";
    EXPECT_EQ(Items(*pvs->GetList()), (Names{"Attic", "Hall"}));
    EXPECT_TRUE(Enabled(*pvs, VisAreaPvsRollout::kClearAllId));
    // Cancelling is used here just to read what the chooser offers; the set stays as it was.
    AnswerChooser({}, &listed);
    Press(*pvs, VisAreaPvsRollout::kChooseId);
    EXPECT_EQ(listed, (Names{"Cellar", "Porch"})) << "areas of the set are not offered again";

    Press(*pvs, VisAreaPvsRollout::kPickId);
    Click(Top(45, 5));
    // Unlike a door pick, this one goes on after a hit, so several areas can be added with one
    // press of the button.
    EXPECT_TRUE(pvs->GetAddPick().IsRunning());
    EXPECT_EQ(Items(*pvs->GetList()), (Names{"Attic", "Hall", "Porch"}));
    Click(Top(5, 5));   // the area itself is not added
    EXPECT_EQ(pvs->GetList()->GetCount(), 3);

    Press(*pvs, VisAreaPvsRollout::kPickRemoveId);   // switches the picks
    EXPECT_FALSE(pvs->GetAddPick().IsRunning());
    EXPECT_FALSE(Checked(*pvs, VisAreaPvsRollout::kPickId));
    ASSERT_TRUE(pvs->GetRemovePick().IsRunning());
    // The room is not in its own set, so this click has nothing to remove. The next one hits
    // "Porch" and takes it out, and the pick keeps running through both.
    Click(Top(5, 5));
    Click(Top(45, 5));
    EXPECT_TRUE(pvs->GetRemovePick().IsRunning());
    EXPECT_EQ(Items(*pvs->GetList()), (Names{"Attic", "Hall"}));
    Press(*pvs, VisAreaPvsRollout::kPickRemoveId);
    EXPECT_FALSE(pvs->GetRemovePick().IsRunning());
    // Ending the pick must give the view back to the select tool, or later clicks would still go
    // to a finished pick.
    EXPECT_EQ(host.current, &select);

    // The row is looked up by name, so the test does not depend on where "Hall" stands in the
    // list.
    pvs->GetList()->ClickItem(pvs->GetList()->FindStringExact(-1, "Hall"));
    EXPECT_TRUE(Enabled(*pvs, VisAreaPvsRollout::kRemoveId));
    Answers().AnswerMessageBox(IDYES);
    Press(*pvs, VisAreaPvsRollout::kRemoveId);
    EXPECT_EQ(MessageBoxes().back().text, "Remove object from PVS?");
    EXPECT_EQ(NamesOf(room->m_Pvs), (Names{"Attic"}));
    Answers().AnswerMessageBox(IDNO);
    Press(*pvs, VisAreaPvsRollout::kClearAllId);
    EXPECT_EQ(MessageBoxes().back().text, "Remove All PVS?");
    // One entry, "Attic", is left to show that "No" changes nothing; the same button with "Yes"
    // then empties the set.
    EXPECT_EQ(room->m_Pvs.size(), 1u);
    Answers().AnswerMessageBox(IDYES);
    Press(*pvs, VisAreaPvsRollout::kClearAllId);
    EXPECT_TRUE(room->m_Pvs.empty());
    EXPECT_EQ(pvs->GetList()->GetCount(), 0);
    (void)hall, (void)porch;
}

// Sets both sides, tries the two forbidden choices, clears one side, and walks the whole history
// back and forth. The undo count is checked along the way, because a refused or empty action must
// not leave a step behind.
TEST_F(VisPages, PortalSidesArePickedChosenAndClearedEachAsOneUndoStep)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    VisAreaObject* hall = AddBoxArea("Hall", {20, 0, 0}, {30, 10, 10});
    AddBoxArea("Cellar", {60, 0, 0}, {70, 10, 10})->SetFlag(OBJ_FLAG_HIDDEN, true);
    // At x = 15 the portal lies inside neither area, so its sides have to be set by hand and
    // cannot follow from its position.
    PortalObject* door = AddPortal("Door", 15);
    Show(door);
    auto* page = PageNamed<PortalAreasRollout>("Target Areas");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(*page, PortalAreasRollout::kFrontTextId), "");
    ClearUndoHistory();

    // A pick for one side, then the other side's "Pick" switches it.
    Press(*page, PortalAreasRollout::kFrontPickId);
    ASSERT_TRUE(page->GetPick().IsRunning());
    EXPECT_TRUE(page->IsPickFront());
    Press(*page, PortalAreasRollout::kBackPickId);
    EXPECT_FALSE(page->IsPickFront());
    EXPECT_FALSE(Checked(*page, PortalAreasRollout::kFrontPickId));
    Press(*page, PortalAreasRollout::kFrontPickId);
    // The middle of "Room". Changing sides above recorded nothing, so the count of 1 checked below
    // comes from this click alone.
    Click(Top(5, 5));
    EXPECT_FALSE(page->GetPick().IsRunning());
    EXPECT_EQ(door->GetFrontArea(), room);
    EXPECT_EQ(Text(*page, PortalAreasRollout::kFrontTextId), "Room");
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Set Front Area");

    Names listed;
    // "Room" is already the front area, so choosing it for the back is refused: a message appears,
    // the back stays empty and the count stays at 1.
    AnswerChooser({"Room"}, &listed);
    Press(*page, PortalAreasRollout::kBackListId);
    EXPECT_EQ(listed, (Names{"Cellar", "Hall", "Room"})) << "hidden areas are offered";
    EXPECT_EQ(door->GetBackArea(), nullptr);
    EXPECT_TRUE(messages.Saw("Back side of portal can't point to the same area as front side"));
    EXPECT_EQ(GetUndoCount(), 1);
    AnswerChooser({"Hall"});
    Press(*page, PortalAreasRollout::kBackListId);
    EXPECT_EQ(door->GetBackArea(), hall);
    EXPECT_EQ(Text(*page, PortalAreasRollout::kBackTextId), "Hall");
    Press(*page, PortalAreasRollout::kFrontPickId);
    // The mirror case by pick: this point lies in "Hall", which is already the back area, so the
    // front keeps "Room".
    Click(Top(25, 5));
    EXPECT_EQ(door->GetFrontArea(), room);
    EXPECT_TRUE(messages.Saw("Front side of portal can't point to the same area as back side"));
    // With both sides set, "Hall" lists the portal as two-sided, and just once although a second
    // attempt to use the area was made.
    EXPECT_TRUE(hall->TwoSidedPortals().size() == 1u);

    // A clear is a step of its own and takes the picked area back on undo.
    Press(*page, PortalAreasRollout::kBackClearId);
    EXPECT_EQ(door->GetBackArea(), nullptr);
    EXPECT_EQ(Text(*page, PortalAreasRollout::kBackTextId), "");
    // Three steps: front set, back set, back cleared. The two refused choices in between added
    // none.
    ASSERT_EQ(GetUndoCount(), 3);
    EXPECT_STREQ(GetUndoName(), "Clear Back Area");
    Press(*page, PortalAreasRollout::kBackClearId);   // nothing to clear: no step
    EXPECT_EQ(GetUndoCount(), 3);
    UndoLast();
    EXPECT_EQ(door->GetBackArea(), hall);
    UndoLast();
    EXPECT_EQ(door->GetBackArea(), nullptr);
    UndoLast();
    EXPECT_EQ(door->GetFrontArea(), nullptr);
    // Undo has to take the portal out of the area's own lists as well as reset the portal's sides.
    EXPECT_TRUE(room->OneSidedPortals().empty() && room->TwoSidedPortals().empty());
    // Two of the three undone steps are redone. The third is the clear, which stays undone, so
    // "Hall" is still on the back at the end.
    RedoNext();
    RedoNext();
    EXPECT_EQ(door->GetFrontArea(), room);
    EXPECT_EQ(door->GetBackArea(), hall);
}

// Every page that picks in the view: a page rebuilt away while its pick runs takes the pick off the
// view without a notice, and a click afterwards reaches only the select tool; a page that stays hears
// another tool taking the view as a cancelled pick and clears its box.
TEST_F(VisPages, APickEndsWithItsPageAndOnlyALivingPageHearsItCancelled)
{
    VisAreaObject* room = AddBoxArea("Room", {0, 0, 0}, {10, 10, 10});
    AddBoxArea("Hall", {20, 0, 0}, {30, 10, 10});
    PortalObject* door = AddPortal("Door", 15);
    TestBrush* crate = AddBrush("Crate", {40, 0, 40});
    // Each row names a page, the object that shows it and one pick button on it. The door and
    // forced-object rows share a button id, so the title is needed to tell them apart.
    const struct {
        ObjectClass* object;
        const char* title;
        uint32_t pickId;
    } cases[] = {
        {room, "Door Outdoor Objects", VisAreaDoorsRollout::kPickId},
        {room, "Forced Objects", VisAreaDoorsRollout::kPickId},
        {room, "Potential Visibility Set", VisAreaPvsRollout::kPickId},
        {room, "Potential Visibility Set", VisAreaPvsRollout::kPickRemoveId},
        {door, "Target Areas", PortalAreasRollout::kFrontPickId},
        {door, "Target Areas", PortalAreasRollout::kBackPickId},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.title) + " " + std::to_string(c.pickId);
        Show(c.object);
        // The pages in the table are of different classes, so they are fetched through their
        // common base.
        auto* page = PageNamed<RolloutPanel>(c.title);
        ASSERT_NE(page, nullptr) << what;
        Press(*page, c.pickId);
        ASSERT_NE(dynamic_cast<ViewPickControl*>(host.current), nullptr) << what;

        Show(crate);   // the pages are made again: this one goes
        EXPECT_EQ(PageNamed<RolloutPanel>(c.title), nullptr) << what;
        EXPECT_EQ(host.current, &select) << what;
        // No control may stay stacked either, or it could come back to the view after its page is
        // gone.
        EXPECT_TRUE(host.stack.empty()) << what;
        // These points lie in "Room" and "Hall". A pick left running would put an area on a portal
        // side or add "Hall" to the visible set, which the checks below would catch.
        Click(Top(5, 5));
        Click(Top(25, 5));
        EXPECT_TRUE(room->m_Doors.empty() && room->m_ForcedObjects.empty() && room->m_Pvs.empty()) << what;
        EXPECT_EQ(door->GetFrontArea(), nullptr) << what;
        EXPECT_EQ(door->GetBackArea(), nullptr) << what;

        Show(c.object);
        // Fetched again, because the page found before was destroyed when the crate was selected.
        page = PageNamed<RolloutPanel>(c.title);
        ASSERT_NE(page, nullptr) << what;
        Press(*page, c.pickId);
        ASSERT_TRUE(Checked(*page, c.pickId)) << what;
        ViewSelectControl other;
        host.SetViewControl(&other);   // another tool takes the view
        EXPECT_FALSE(Checked(*page, c.pickId)) << what;
        // The other tool is a local variable of this loop pass, so the view must be given back
        // before it goes out of scope, or the host would keep a dangling pointer.
        host.SetViewControl(&select);
        EXPECT_TRUE(host.stack.empty()) << what;
    }
}

// Checks the rows with one occluder and then with two. With several selected, a row whose values
// differ is shown blank, and typing into it writes the new value to all of them.
TEST_F(VisPages, OccluderRowsSetTheNameAndUniqueIdOfEverySelectedOccluder)
{
    OccluderObject* a = AddOccluder("WallA");
    OccluderObject* b = AddOccluder("WallB");
    // The second occluder gets no id, so the two differ in both rows when they are selected
    // together.
    a->SetUniqueId(StringToFourCC("WLLA"));
    Show(a);
    auto* page = PageNamed<OccluderParamsRollout>("OccluderParams");
    ASSERT_NE(page, nullptr);
    gui::PropertyGrid& single = page->GetPropertyCtrl().GetGridCtrl();
    EXPECT_EQ(single.Cell(single.FindRow("Name"), 2)->text, "WallA");
    EXPECT_EQ(single.Cell(single.FindRow("UniqueID"), 2)->text, "WLLA");
    // Text of the form "Row=value" plays the part of an edit in that row. Here the edit is not
    // kept, so the check box stays clear.
    single.SetWindowText("UseInIndoors=1");
    EXPECT_FALSE(single.Cell(single.FindRow("UseInIndoors"), 2)->checked) << "no setting stands behind it";

    Sel().SetSelection({a, b});
    RunUntilIdle();
    // The changed selection makes new pages, so the page and its grid are looked up again and the
    // earlier grid reference is not used any more.
    page = PageNamed<OccluderParamsRollout>("OccluderParams");
    ASSERT_NE(page, nullptr);
    gui::PropertyGrid& grid = page->GetPropertyCtrl().GetGridCtrl();
    EXPECT_EQ(grid.Cell(grid.FindRow("Name"), 2)->text, "");
    EXPECT_EQ(grid.Cell(grid.FindRow("UniqueID"), 2)->text, "");
    grid.SetWindowText("Name=Blocker");
    EXPECT_STREQ(a->GetName(), "Blocker");
    EXPECT_STREQ(b->GetName(), "Blocker");
    grid.SetWindowText("UniqueID=OCC1");
    EXPECT_EQ(a->GetUniqueId(), StringToFourCC("OCC1"));
    EXPECT_EQ(b->GetUniqueId(), StringToFourCC("OCC1"));
    // An empty text is a valid entry: it resets the id to kNoUniqueId on both occluders and does
    // not turn into a code.
    grid.SetWindowText("UniqueID=");
    EXPECT_EQ(a->GetUniqueId(), OccluderObject::kNoUniqueId);
    EXPECT_EQ(b->GetUniqueId(), OccluderObject::kNoUniqueId);
}

} // namespace
} // namespace Zint::Test

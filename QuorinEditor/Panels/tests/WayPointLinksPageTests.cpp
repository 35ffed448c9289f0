// "Waypoins ex": link editing by pick and chooser with its undo steps and their pools, "Clear All",
// the range checks of the link generator's values, the generation manager's tools and the accelerators,
// select nearest and grow, the fire-point switches and the fire-point placement.
#include "Panels/WayPointLinkUndo.h"
#include "Panels/WayPointLinksRollout.h"
#include "Panels/WayPointPageTools.h"
#include "Panels/tests/AIPageFixture.h"

#include "Kernel/ConVarTable.h"

#include <algorithm>
#include <cmath>

namespace Zint::Test {
namespace {

using Names = std::vector<std::string>;
using P = WayPointLinksRollout;

// Fixture for the link page. The page works on global console variables, so their values are kept
// before a test and put back after it. The generation manager's calls are recorded as text, which
// lets the tests compare what was called, with which numbers and in which order.
class LinksPage : public AIPageTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the saved values are read and restored
        // while its environment stands.
        AIPageTest::SetUp();
        m_Hg = generate_hg_firepoint.GetBool();
        m_Mg = generate_mg_firepoint.GetBool();
        m_Portal = r_wayportallinks.GetBool();
    }
    void TearDown() override
    {
        // Several tests switch these variables, by setting them or by pressing a button. Without
        // the restore, a later test would start from whatever the last one left behind.
        generate_hg_firepoint.SetBool(m_Hg);
        generate_mg_firepoint.SetBool(m_Mg);
        r_wayportallinks.SetBool(m_Portal);
        AIPageTest::TearDown();
    }
    // Also loads the waypoint's editor model. The test that picks waypoints in the view makes them
    // this way; the selection tests, which click nothing there, use plain AddWayPoint.
    WayPointObject* AddShown(const char* name, const Vector3& at, int32_t group = 0)
    {
        WayPointObject* wp = AddWayPoint(name, at, group);
        EXPECT_TRUE(wp->LoadEditorModel());
        return wp;
    }
    // Looks the page up anew on each call and gives null when none is shown. A pointer kept across
    // a rebuild of the pages would be stale.
    WayPointLinksRollout* Page() { return PageNamed<WayPointLinksRollout>("Waypoins ex"); }
    WayPointLinksRollout* ShowPage(ObjectClass* object)
    {
        Show(object);
        return Page();
    }
    // Must be called before the press that opens the dialog. The names are copied into the
    // callback, but the list pointer is not, so that variable has to outlive the dialog. With no
    // names the dialog is cancelled.
    void AnswerChooser(Names choose, Names* listed = nullptr)
    {
        Answers().AnswerDialog(SelectObjectsDlg::kTemplateId, [choose, listed](gui::Dialog& d) {
            auto& dlg = static_cast<SelectObjectsDlg&>(d);
            if (listed)
                *listed = Items(*dlg.GetList());
            for (const std::string& name : choose)
                dlg.GetList()->SetSel(dlg.GetList()->FindStringExact(-1, name), true);
            return choose.empty() ? IDCANCEL : IDOK;
        });
    }
    void Type(gui::Dialog& page, uint32_t id, const char* text) { page.GetDlgItem(id)->SetWindowText(text); }
    // Detaches first, then deletes, so the world does not keep a deleted object. The selection and
    // the undo history can still refer to it, so a caller empties both beforehand.
    void Remove(ObjectClass* object)
    {
        world->DetachObject(object);
        delete object;
    }

private:
    bool m_Hg = false, m_Mg = true, m_Portal = true;
};

// One pick stays active through a table of clicks: on the waypoint itself, on another group, on a
// fresh target, on the same target again and on empty ground. The third click alone makes a link
// and a step.
TEST_F(LinksPage, PicksLinkBothWaysOneStepEachAndPicksThatAddNothingPushNothing)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    AddShown("B", {40, 0, 0});
    // Group 1, while A and B are in group 0, so a link from A to this one is refused.
    WayPointObject* c = AddShown("C", {0, 0, 40}, 1);
    WayPointLinksRollout* page = ShowPage(a);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(g_WayPointLinksRollout, page);
    EXPECT_FALSE(Enabled(*page, P::kClearAllId));
    EXPECT_FALSE(Enabled(*page, P::kRemoveId));
    Press(*page, P::kPickId);
    ASSERT_TRUE(page->GetLinkPick().IsRunning());
    // Emptied after the page is up, so that steps from selecting the waypoint are not counted with
    // the links.
    ClearUndoHistory();
    // The steps column is the running total after the click and not what that click added: it
    // stays 1 for the last two rows because they add nothing.
    const struct {
        Vector3 at;
        const char* what;
        int steps;
    } picks[] = {
        {{0, 0, 0}, "its own waypoint", 0},
        {{0, 0, 40}, "another group", 0},
        {{40, 0, 0}, "a new link", 1},
        {{40, 0, 0}, "an existing link", 1},
        {{200, 0, 200}, "nothing", 1},
    };
    for (const auto& p : picks) {
        Click(p.at);
        EXPECT_EQ(GetUndoCount(), p.steps) << p.what;
        EXPECT_TRUE(page->GetLinkPick().IsRunning()) << p.what;
    }
    EXPECT_STREQ(GetUndoName(), "Add Link");
    EXPECT_EQ(LinkNames(*a), (Names{"B"}));
    EXPECT_TRUE(c->GetLinkTargets().empty());
    EXPECT_EQ(Items(*page->GetList()), (Names{"B"}));
    EXPECT_TRUE(Enabled(*page, P::kClearAllId));
    // A single undo empties the links, which shows that the clicks on an existing link and on
    // nothing left no steps on top.
    UndoLast();
    EXPECT_TRUE(a->GetLinkTargets().empty());
    EXPECT_EQ(page->GetList()->GetCount(), 0) << "the step lists the links again";
    RedoNext();
    EXPECT_EQ(Items(*page->GetList()), (Names{"B"}));

    Press(*page, P::kPickId);   // a second click ends the pick
    EXPECT_FALSE(page->GetLinkPick().IsRunning());
    EXPECT_FALSE(Checked(*page, P::kPickId));
    EXPECT_EQ(host.current, &select);
}

// A has a link to E from the start, and the chooser is asked for B, C and D. The step must cover
// what it added, B and C, and leave the older link alone.
TEST_F(LinksPage, TheChooserLinksWhatItCanInOneStepWhoseUndoRemovesEveryLinkBothWays)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    WayPointObject* b = AddShown("B", {40, 0, 0});
    WayPointObject* c = AddShown("C", {0, 0, 40});
    // Group 2, so D can be offered and chosen but not linked to A in group 0.
    WayPointObject* d = AddShown("D", {40, 0, 40}, 2);
    WayPointObject* e = AddShown("E", {80, 0, 0});
    AddShown("Hidden", {80, 0, 40})->SetFlag(OBJ_FLAG_HIDDEN, true);
    // Set directly on the waypoints, in both directions, so no undo step stands for this link.
    a->AddLink(e);
    e->AddLink(a);
    WayPointLinksRollout* page = ShowPage(a);
    ASSERT_NE(page, nullptr);
    ClearUndoHistory();

    Names listed;
    AnswerChooser({"B", "C", "D"}, &listed);
    Press(*page, P::kChooseId);
    // The hidden waypoint and D from another group are offered all the same; the group is checked
    // when the link is made and not when the list is filled.
    EXPECT_EQ(listed, (Names{"B", "C", "D", "Hidden"})) << "waypoints only; itself and its links left out";
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Add Link");
    // The waypoint keeps its links in the order they were made, E before B and C, while the page's
    // list is sorted by name. D was passed over without stopping the rest.
    EXPECT_EQ(LinkNames(*a), (Names{"E", "B", "C"}));
    EXPECT_EQ(Items(*page->GetList()), (Names{"B", "C", "E"}));
    // The undo must take out the links of B and C back to A too, and E has to remain since this
    // step did not add it.
    UndoLast();
    EXPECT_EQ(LinkNames(*a), (Names{"E"}));
    EXPECT_TRUE(b->GetLinkTargets().empty());
    EXPECT_TRUE(c->GetLinkTargets().empty());
    EXPECT_TRUE(d->GetLinkTargets().empty());
    EXPECT_EQ(Items(*page->GetList()), (Names{"E"}));
    RedoNext();
    EXPECT_EQ(LinkNames(*b), (Names{"A"}));
    EXPECT_EQ(LinkNames(*c), (Names{"A"}));

    // Nothing linkable: no step, the record goes back to its pool.
    const int free = AddLinkUndo::GetPoolFree();
    AnswerChooser({"D"});
    Press(*page, P::kChooseId);
    // Still the one step from before, the link to B and C, so the failed try neither added a step
    // nor replaced that one.
    EXPECT_EQ(GetUndoCount(), 1);
    // The number of free records is the same as before the press, so a record taken for the try
    // was returned when nothing could be linked.
    EXPECT_EQ(AddLinkUndo::GetPoolFree(), free);
    ClearUndoHistory();
    // The history held one record, the step for B and C; clearing the history makes exactly that
    // one free.
    EXPECT_EQ(AddLinkUndo::GetPoolFree(), free + 1) << "the history gives its records back to the pool";
}

// "Remove" takes one link and can be undone, while "Clear All" takes the rest after a question and
// records nothing. The history therefore still holds a single step at the end.
TEST_F(LinksPage, RemoveIsOneUndoableStepAndClearAllAsksOnlyWhenThereAreLinks)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    WayPointObject* b = AddShown("B", {40, 0, 0});
    WayPointObject* c = AddShown("C", {0, 0, 40});
    // Links are stored on both waypoints, so each pair needs two calls. Later checks look at the
    // far end as well as at A.
    for (WayPointObject* other : {b, c}) {
        a->AddLink(other);
        other->AddLink(a);
    }
    WayPointLinksRollout* page = ShowPage(a);
    ASSERT_NE(page, nullptr);
    ClearUndoHistory();
    page->GetList()->ClickItem(page->GetList()->FindStringExact(-1, "B"));
    EXPECT_TRUE(Enabled(*page, P::kRemoveId));
    Press(*page, P::kRemoveId);
    // The removed row was the selected one, so nothing is selected any more and the button has to
    // go grey.
    EXPECT_FALSE(Enabled(*page, P::kRemoveId));
    EXPECT_EQ(Items(*page->GetList()), (Names{"C"}));
    EXPECT_STREQ(GetUndoName(), "Remove Link");
    EXPECT_TRUE(b->GetLinkTargets().empty());
    UndoLast();
    // Both directions come back with a single undo, checked from B here and from A on the next
    // line.
    EXPECT_EQ(LinkNames(*b), (Names{"A"}));
    EXPECT_TRUE(a->IsLinkedTo(b));
    EXPECT_EQ(Items(*page->GetList()), (Names{"B", "C"}));
    RedoNext();
    EXPECT_FALSE(a->IsLinkedTo(b));
    EXPECT_FALSE(b->IsLinkedTo(a));

    Answers().AnswerMessageBox(IDNO);
    Press(*page, P::kClearAllId);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes().back().text, "Remove All Links? (No undo)");
    EXPECT_EQ(MessageBoxes().back().caption, "QuorinEditor:");
    EXPECT_TRUE(a->IsLinkedTo(c));
    Answers().AnswerMessageBox(IDYES);
    Press(*page, P::kClearAllId);
    EXPECT_TRUE(a->GetLinkTargets().empty());
    // Clearing A's links has to remove the link back from C too, or C would still point at a
    // waypoint that no longer points at it.
    EXPECT_TRUE(c->GetLinkTargets().empty());
    EXPECT_EQ(page->GetList()->GetCount(), 0);
    // The one step is the earlier "Remove Link".
    EXPECT_EQ(GetUndoCount(), 1) << "no step of its own";
    // Called directly, because the button is disabled while there are no links. The count of two
    // boxes is the "No" and the "Yes" from before.
    page->OnClearAll();
    EXPECT_EQ(MessageBoxes().size(), 2u) << "no links: no question";
}

// Undoes a link step twice: with no page shown, and with the page of the other waypoint shown. The
// step works on the waypoints themselves and may refresh a page only if that page shows the
// waypoint the step was made for.
TEST_F(LinksPage, ALinkStepUndoneAfterItsPageWentTouchesNoPage)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    WayPointObject* b = AddShown("B", {40, 0, 0});
    Sel().SetRecordUndo(false);   // only the link steps in the history
    WayPointLinksRollout* page = ShowPage(a);
    ASSERT_NE(page, nullptr);
    AnswerChooser({"B"});
    Press(*page, P::kChooseId);
    ASSERT_STREQ(GetUndoName(), "Add Link");
    Sel().ClearSelection();
    // The page is removed when the loop runs. After that the global pointer must be null, since
    // the undo below would otherwise reach for a destroyed page.
    RunUntilIdle();
    EXPECT_EQ(Page(), nullptr);
    EXPECT_EQ(g_WayPointLinksRollout, nullptr);
    UndoLast();
    EXPECT_FALSE(a->IsLinkedTo(b));
    RedoNext();
    EXPECT_TRUE(b->IsLinkedTo(a));
    // A page of another waypoint keeps its list.
    WayPointLinksRollout* other = ShowPage(b);
    ASSERT_NE(other, nullptr);
    UndoLast();
    // The undo did remove the link from B to A, yet B's page still has its one row, because the
    // step was made on A and does not refresh this page.
    EXPECT_EQ(other->GetList()->GetCount(), 1) << "only the page of the step's waypoint lists again";
}

// Each case types two values into a new page and presses "Generate". Generation runs in every
// case, with the old number wherever a new one was not taken.
TEST_F(LinksPage, DistanceAndAngleAreCheckedInOrderAndABadValueKeepsTheOldOnes)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    // The distance is checked first, and a bad one ends the check: with 500 and 50 the valid angle
    // is not taken either, giving 60 and 35. With 100 and 70 the distance was already taken,
    // giving 100 and 35. For 9.9 and 5 both are out of range, but just the distance is reported.
    const struct {
        const char *distance, *angle;
        const char* message;   // null: none
        const char* distances;
        const char* build;
    } cases[] = {
        {"100", "50", nullptr, "SetLinkDistances 100 100", "BuildWaypointNetworks -2 0 1 50 1"},
        {"500", "50", "Please enter a number between 10 and 200.", "SetLinkDistances 60 60",
         "BuildWaypointNetworks -2 0 1 35 1"},
        {"100", "70", "Please enter a number between 10 and 60.", "SetLinkDistances 100 100",
         "BuildWaypointNetworks -2 0 1 35 1"},
        {"9.9", "5", "Please enter a number between 10 and 200.", "SetLinkDistances 60 60",
         "BuildWaypointNetworks -2 0 1 35 1"},
        {"far", "50", "Please enter a number.", "SetLinkDistances 60 60", "BuildWaypointNetworks -2 0 1 35 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.distance) + " " + c.angle);
        // Dropping the selection and letting the loop run destroys the old page, so that values
        // typed in one case do not carry over into the next.
        Sel().ClearSelection();
        RunUntilIdle();
        WayPointLinksRollout* page = ShowPage(a);   // a new page: 60 and 35
        ASSERT_NE(page, nullptr);
        Type(*page, P::kDistanceId, c.distance);
        Type(*page, P::kAngleId, c.angle);
        Calls().clear();
        // Message boxes pile up over the cases, so each case compares with the count at its own
        // start.
        const size_t boxes = MessageBoxes().size();
        Press(*page, P::kGenerateLinksId);
        EXPECT_EQ(Calls(), (Names{c.distances, c.build}));
        ASSERT_EQ(MessageBoxes().size(), boxes + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_EQ(MessageBoxes().back().text, c.message);
        }
    }
}

// Goes through buttons and accelerator commands in one table and compares the recorded calls.
// Where a button has an accelerator, both rows expect the same calls, so the two ways in cannot
// drift apart.
TEST_F(LinksPage, TheToolButtonsAndAcceleratorsPassThePagesValuesToTheGenerationManager)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    WayPointLinksRollout* page = ShowPage(a);
    ASSERT_NE(page, nullptr);
    // The order inside a row matters: the distances are set before the networks are built.
    // "Connect" passes its own 150 and 10 in place of the page's 60 and 35, and the portal links
    // pass 0 for both distances.
    const struct {
        uint32_t id;   // a button, or an accelerator command
        Names calls;
    } cases[] = {
        {P::kClearCommonId, {"RemoveCommonLinks"}},
        {P::kCmdClearCommon, {"RemoveCommonLinks"}},
        {P::kGenerateLinksId, {"SetLinkDistances 60 60", "BuildWaypointNetworks -2 0 1 35 1"}},
        {P::kCmdGenerateLinks, {"SetLinkDistances 60 60", "BuildWaypointNetworks -2 0 1 35 1"}},
        {P::kProjectId, {"ProjectWaypointsToGround"}},
        {P::kFreeBoxId, {"GenerateFreeBoxes"}},
        {P::kCorrectId, {"CorrectSelectedWaypoints"}},
        {P::kVisionId, {"GenerateVisionLevels"}},
        {P::kSetupFirePointId, {"SetupFirePoints"}},
        {P::kConnectId, {"SetLinkDistances 150 150", "BuildWaypointNetworks -2 0 1 10 0"}},
        {P::kCmdConnect, {"SetLinkDistances 150 150", "BuildWaypointNetworks -2 0 1 10 0"}},
        {P::kTransformId, {"TransformWaypoints"}},
        {P::kCmdTransform, {"TransformWaypoints"}},
        {P::kPortalLinksId, {"SetLinkDistances 0 0", "BuildWaypointNetworks -2 1 0 35 0"}},
        {P::kClearPortalLinksId, {"ClearPortalLinks"}},
        {P::kMarkPortalsCommand, {}},
    };
    for (const auto& c : cases) {
        Calls().clear();
        // Ids from 30000 up are commands with no button on the page, so they go to RunCommand; the
        // others are pressed.
        if (c.id >= 30000) {
            EXPECT_TRUE(page->RunCommand(c.id)) << c.id;
        } else {
            Press(*page, c.id);
        }
        EXPECT_EQ(Calls(), c.calls) << c.id;
    }
    // The accelerators reach the page only while one is shown.
    Calls().clear();
    EXPECT_TRUE(RunWayPointLinksCommand(P::kCmdGenerateLinks));
    // The two calls of "Generate": one for the distances, one for the build.
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_FALSE(RunWayPointLinksCommand(P::kGenerateLinksId)) << "a button id is no accelerator";
    Sel().ClearSelection();
    RunUntilIdle();
    ASSERT_EQ(g_WayPointLinksRollout, nullptr);
    Calls().clear();
    // With the loop not yet run there is a selected waypoint but no page. The accelerators still
    // return true, yet they call nothing on the manager and leave the selection as it is.
    Sel().SetSelection({a});   // the page is rebuilt only when the loop runs
    for (uint32_t id : P::kAccelerators)
        EXPECT_TRUE(RunWayPointLinksCommand(id)) << id;
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Sel().GetSelection(), (std::vector<ObjectClass*>{a}));
    RunUntilIdle();
    // Once the loop has run the page is there, so the missing calls above came from the missing
    // page and not from the selection.
    EXPECT_NE(g_WayPointLinksRollout, nullptr);
}

TEST_F(LinksPage, SelectNearestAddsTheCloseWaypointsOfTheGroupUnderOneAndAHalfTimesTheNearest)
{
    // The offset is from the centre. "selected" means the waypoint is in the selection beforehand,
    // "added" that the call is expected to bring it in.
    struct Near {
        Vector3 offset;
        int32_t group;
        bool selected;
        bool added;
    };
    // Left-out waypoints must not set the limit either. In the second case the one at 5 would give
    // 7.5 and shut out the portal at 8. In the fourth, the selected one at 3 would give 4.5 and
    // shut out the one at 20.
    const struct {
        const char* what;
        int32_t group;
        std::vector<Near> near;
    } cases[] = {
        {"10 and 14.9 in, 15 out", 0, {{{10, 0, 0}, 0, false, true}, {{0, 0, 14.9f}, 0, false, true}, {{-15, 0, 0}, 0, false, false}}},
        {"other groups left out, a portal taken", 0, {{{5, 0, 0}, 1, false, false}, {{0, 0, 8}, -1, false, true}}},
        {"portal points not followed", -1, {{{5, 0, 0}, -1, false, false}, {{0, 0, 7}, 2, false, true}}},
        {"selected ones are no candidates", 0, {{{3, 0, 0}, 0, true, false}, {{0, 0, 20}, 0, false, true}}},
        {"outside the box", 0, {{{260, 0, 0}, 0, false, false}, {{0, 110, 0}, 0, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 origin(100, 0, 100);
        WayPointObject* centre = AddWayPoint("Centre", origin, c.group);
        std::vector<ObjectClass*> selection{centre}, expected{centre}, made{centre};
        for (const Near& n : c.near) {
            WayPointObject* wp = AddWayPoint("Near", origin + n.offset, n.group);
            made.push_back(wp);
            if (n.selected) {
                selection.push_back(wp);
                expected.push_back(wp);
            }
        }
        // The centre is made first, so the waypoint of row i is made[i + 1].
        for (size_t i = 0; i < c.near.size(); ++i)
            if (c.near[i].added)
                expected.push_back(made[i + 1]);
        Sel().SetSelection(selection);
        std::vector<ObjectClass*> got = SelectNearestWayPoints(Sel().GetSelection());
        // The centre must stay at the front. This is checked before the sort, which orders by
        // address and loses the original order.
        EXPECT_EQ(got.front(), centre);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        // The selection and the history are emptied before the waypoints are deleted. The deletion
        // itself is needed because all cases share one origin, and leftovers would become
        // neighbours in the next case.
        Sel().ClearSelection();
        ClearUndoHistory();
        for (ObjectClass* o : made)
            Remove(o);
    }
}

// The links form a chain from B over A and P to Q, with P and Q as portal points in group -1.
// "Near" is linked to nothing, so growing cannot reach it but the distance search can.
TEST_F(LinksPage, SelectNearestAndGrowReplaceTheSelectionThroughThePage)
{
    WayPointObject* a = AddWayPoint("A", {0, 0, 0});
    WayPointObject* b = AddWayPoint("B", {100, 0, 0});
    WayPointObject* p = AddWayPoint("P", {0, 0, 100}, -1);
    WayPointObject* q = AddWayPoint("Q", {100, 0, 100}, -1);
    WayPointObject* near = AddWayPoint("Near", {5, 0, 0});
    // Each pair is linked in both directions, so growing works from either end.
    for (auto [x, y] : {std::pair{a, b}, std::pair{a, p}, std::pair{p, q}}) {
        x->AddLink(y);
        y->AddLink(x);
    }
    Show(a);
    ASSERT_NE(g_WayPointLinksRollout, nullptr);
    EXPECT_TRUE(RunWayPointLinksCommand(P::kCmdGrow));
    // Growing goes one link far: from A it reaches B and P, but not Q behind P.
    EXPECT_EQ(Sel().GetSelection(), (std::vector<ObjectClass*>{a, b, p}));
    RunUntilIdle();   // several waypoints: a page without one
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->GetWayPoint(), nullptr);
    EXPECT_FALSE(Enabled(*Page(), P::kPickId));
    EXPECT_FALSE(Enabled(*Page(), P::kChooseId));
    // Starting at P, the link to A is followed and the one to Q is not, as both ends of that one
    // are portal points.
    Sel().SetSelection({p});
    RunUntilIdle();
    Press(*Page(), P::kGrowId);
    EXPECT_EQ(Sel().GetSelection(), (std::vector<ObjectClass*>{p, a})) << "portal to portal not followed";
    RunUntilIdle();
    Sel().SetSelection({a});
    RunUntilIdle();
    EXPECT_TRUE(RunWayPointLinksCommand(P::kCmdSelectNearest));
    // The nearest waypoint is 5 away, which puts the limit at 7.5, so B and P at 100 stay out.
    EXPECT_EQ(Sel().GetSelection(), (std::vector<ObjectClass*>{a, near}));

    // Anything else selected: grow does nothing.
    TestBrush* crate = AddBrush("Crate", {40, 0, 40});
    RunUntilIdle();
    // The result vector starts with the crate in it, so the check can tell "left untouched" from
    // "emptied" when the call returns false.
    std::vector<ObjectClass*> out{crate};
    EXPECT_FALSE(GrowWayPointSelection({a, crate}, out));
    EXPECT_EQ(out, (std::vector<ObjectClass*>{crate}));
}

// The box stands for two variables at once: it is checked when handgun points are on and
// machine-gun points are off, and clear for the other three combinations.
TEST_F(LinksPage, ThePistolSwitchChoosesHandgunOrMachineGunFirePointsOnly)
{
    const struct {
        bool hg, mg, checked;
    } starts[] = {{true, false, true}, {false, true, false}, {true, true, false}, {false, false, false}};
    WayPointObject* a = AddShown("A", {0, 0, 0});
    for (const auto& s : starts) {
        generate_hg_firepoint.SetBool(s.hg);
        generate_mg_firepoint.SetBool(s.mg);
        // A new page is needed for each row, because the box is read from the variables when the
        // page is set up.
        Sel().ClearSelection();
        RunUntilIdle();
        WayPointLinksRollout* page = ShowPage(a);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Checked(*page, P::kPistolId), s.checked) << s.hg << s.mg;
    }
    // The last row left both variables off and the box clear. From there the first press turns
    // handgun on alone and the second machine gun on alone, so a press sets both variables and
    // does not just flip one.
    WayPointLinksRollout* page = Page();
    Press(*page, P::kPistolId);
    EXPECT_TRUE(generate_hg_firepoint.GetBool());
    EXPECT_FALSE(generate_mg_firepoint.GetBool());
    EXPECT_TRUE(Checked(*page, P::kPistolId));
    Press(*page, P::kPistolId);
    EXPECT_FALSE(generate_hg_firepoint.GetBool());
    EXPECT_TRUE(generate_mg_firepoint.GetBool());
    EXPECT_FALSE(Checked(*page, P::kPistolId));

    // The start value is whatever the variable holds, so the test compares with its opposite and
    // not with a fixed value.
    const bool portals = r_wayportallinks.GetBool();
    Press(*page, P::kShowPortalLinksId);
    EXPECT_EQ(r_wayportallinks.GetBool(), !portals);
    EXPECT_EQ(Checked(*page, P::kShowPortalLinksId), !portals);
}

// Needs no world or page: the wall is played by a callback that answers whether a probe hits. The
// probes are recorded so that the first one can be checked for its start and end.
TEST(FirePointProbe, TheFirePointGoesToTheNearestEndOfTheWallWithinFiveUnits)
{
    // A wall facing -z along x between lo and hi; the probe runs along -x first.
    const Vector3 hit(0, 0, 0), normal(0, 0, -1);
    // In the second case the wall begins at 1, so the probe at 0 misses and the point moves 0.1 to
    // +x, away from the side searched first. With ends at -2.05 and 3.05 the point stops at -2.0
    // and 3.0, a little short of the end and still on the wall.
    const struct {
        const char* what;
        float lo, hi;
        float x;   // of the fire point
    } cases[] = {
        {"longer than 5 both ways: the hit point", -100, 100, 0},
        {"no wall at the first probe: 0.1 back", 1, 2, 0.1f},
        {"an end 2.05 along the first side", -2.05f, 100, -2.0f},
        {"an end 3.05 along the second side", -100, 3.05f, 3.0f},
        {"ends both ways: the first side's", -1.03f, 1.03f, -1.0f},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<Vector3, Vector3>> probes;
        const Vector3 p = FindFirePointPosition(hit, normal, [&](const Vector3& a, const Vector3& b) {
            probes.emplace_back(a, b);
            // A probe hits when its start lies between the wall's two ends. Looking at x is
            // enough, since the wall runs along x.
            return a.x >= c.lo && a.x <= c.hi;
        });
        EXPECT_NEAR(p.x, c.x, 1e-3f) << c.what;
        EXPECT_EQ(p.z, 0.0f) << c.what;
        ASSERT_FALSE(probes.empty());
        // The normal is (0, 0, -1), so 2 along it gives z = -2 and 10 against it gives z = 10.
        EXPECT_EQ(probes[0].first, Vector3(0, 0, -2)) << "from 2 in front of the wall";
        EXPECT_EQ(probes[0].second, Vector3(0, 0, 10)) << "to 10 behind it";
    }
}

// Calls the pick's handler directly with a hit point and a normal, and lets the manager's scripted
// answers decide what happens: a linked point, a point without a link, or no point at all.
TEST_F(LinksPage, AFirePointJoinsTheNearestGroupAndIsLinkedWhenTheTestPasses)
{
    WayPointObject* a = AddShown("A", {0, 0, 0});
    // The new point lands at x = 10.1. R is about 5 away from there and A about 10, so R is the
    // nearest and its group 3 is the one to be joined.
    WayPointObject* r = AddWayPoint("R", {10, 0, -5}, 3);
    WayPointLinksRollout* page = ShowPage(a);
    ASSERT_NE(page, nullptr);
    WayPointObject* made = nullptr;
    // Plays the creation of the waypoint at the place the page asks for. It is made in group 0, so
    // the 3 expected below can only have been set afterwards.
    Manager().rayAnswer = [&](const Vector3& at) {
        made = AddWayPoint("Fire", at, 0);
        return made;
    };
    // No brushes: the first probe misses, the fire point goes 0.1 back along the wall.
    page->OnFirePointPicked({10, 0, 0}, {0, 0, -1});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetGroupID(), 3);
    // Creation comes first, then the link test, then the link try with R as the partner. The x of
    // 10.1 is the picked 10 plus the 0.1 step.
    EXPECT_EQ(Calls(), (Names{"CreateWayPointByRay 10.1 0 0 0 0 1 1", "CanLinkPoints 3", "TryLinkWaypoints Fire R 50"}));

    Calls().clear();
    Manager().canLink = false;
    page->OnFirePointPicked({10, 0, 0}, {0, 0, -1});
    // The two calls are the creation and the test, so the fire point is still made even if it
    // cannot be linked.
    EXPECT_EQ(Calls().size(), 2u) << "no link try when the test fails";

    // With no answer set, no waypoint is created, and the page has to warn and stop before it
    // touches a missing point.
    Manager().rayAnswer = nullptr;
    page->OnFirePointPicked({10, 0, 0}, {0, 0, -1});
    EXPECT_TRUE(messages.Saw("WARNING: Can't create firepoint at this position"));
    (void)r;

    // F starts the fire-point pick once.
    EXPECT_TRUE(RunWayPointLinksCommand(P::kCmdFirePoint));
    EXPECT_TRUE(page->GetFirePointPick().IsRunning());
    EXPECT_TRUE(Checked(*page, P::kFirePointId));
    const ViewPickControl* pick = page->GetFirePointPick().GetTool();
    // Pressing the key again while the pick runs keeps the same tool. The button works
    // differently: pressing it a second time ends the pick.
    RunWayPointLinksCommand(P::kCmdFirePoint);
    EXPECT_EQ(page->GetFirePointPick().GetTool(), pick);
    Press(*page, P::kFirePointId);
    EXPECT_FALSE(page->GetFirePointPick().IsRunning());
}

} // namespace
} // namespace Zint::Test

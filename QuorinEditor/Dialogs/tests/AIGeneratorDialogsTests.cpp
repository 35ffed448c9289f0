// The links generator dialog and the waypoint selector over small levels of the AI generators'
// fixture: the values the user gives reach the generator, the refusals of out-of-range numbers, and
// the selector's criteria.
#include "Dialogs/AIToolTemplates.h"
#include "Dialogs/LinksGeneratorDlg.h"
#include "Dialogs/SelectWayPointsDlg.h"
#include "Dialogs/WayPointsGeneratorDlg.h"
#include "Dialogs/WPAreaGeneratorRollout.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/MessageBox.h"
#include "World/SelectionManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// Gives the tests a level with the editor's selection and a prompter that plays the user. The
// scripted prompter is a member, so TearDown has to put the old one back before the fixture is
// destroyed, or the global would point at a dead object.
class AIDialogsTest : public AILevelTest {
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, so that it is in place while the level is made. Selection()
        // casts to a reference and throws std::bad_cast on any other selection manager.
        parts.editorSelection = true;
        AILevelTest::SetUp();
        m_Old = gui::SetPrompter(&prompter);
    }
    void TearDown() override
    {
        gui::SetPrompter(m_Old);
        AILevelTest::TearDown();
    }
    SelectionManager& Selection() { return dynamic_cast<SelectionManager&>(world->GetSelectionManager()); }
    // Names in selection order, so comparing two lists checks the order as well as the members.
    std::vector<std::string> SelectedNames()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Selection().GetNumSelected(); ++i)
            out.push_back(Selection().GetSelected(i)->GetName());
        return out;
    }
    gui::ScriptedPrompter prompter;
    gui::IPrompter* m_Old = nullptr;
};

// Follows the values both ways: from the manager into the dialog, and from the dialog back into
// the manager and the built network.
TEST_F(AIDialogsTest, LinksDialogShowsTheManagersDistancesRefusesOutOfRangeAndHandsItsValuesOn)
{
    BuildCorridor();
    WayPointObject* a = Point({-40, 0, 0}, 0, "a");
    WayPointObject* b = Point({-30, 0, 0}, 0, "b");
    WayPointObject* far = Point({-90, 0, 20}, 0, "far");
    // The two points are about 54 apart (50 in x, 20 in z), beyond the distance of 25 entered
    // below. The generator would not link them at that distance, so the link can only be the old
    // one.
    a->AddLink(far);
    far->AddLink(a);
    for (WayPointObject* wp : {a, b, far})
        Selection().AddToSelection(wp);
    // Two different values, so that swapped fields or defaults would show up in the texts.
    manager->m_PointDistance = 33.0f;
    manager->m_PortalDistance = 44.0f;
    std::string shown[2];
    prompter.AnswerDialog(IDD_LINKS_GENERATOR, [&](gui::Dialog& d) {
        shown[0] = d.GetDlgItemText(CLinksGeneratorDialog::kPointDistance);
        shown[1] = d.GetDlgItemText(CLinksGeneratorDialog::kPortalDistance);
        d.SetDlgItemText(CLinksGeneratorDialog::kTraceAngleStep, "100");
        d.PressButton(IDOK);
        // A refused number must keep the dialog open, so that the next lines can correct it and
        // accept.
        EXPECT_FALSE(d.HasEnded()) << "an angle step above 90 is refused";
        d.SetDlgItemText(CLinksGeneratorDialog::kTraceAngleStep, "30");
        d.SetDlgItemText(CLinksGeneratorDialog::kPointDistance, "25");
        d.GetControl<gui::Button>(CLinksGeneratorDialog::kClearOldLinks)->SetCheck(BST_UNCHECKED);
        return int(IDOK);
    });
    RunLinksGenerator(*manager);
    EXPECT_EQ(shown[0], "33");
    EXPECT_EQ(shown[1], "44");
    ASSERT_FALSE(prompter.MessageBoxes().empty());
    EXPECT_EQ(prompter.MessageBoxes().back().text, "Please enter a number between 5 and 90.");
    EXPECT_EQ(manager->m_PointDistance, 25.0f);
    EXPECT_EQ(manager->m_PortalDistance, 44.0f);
    EXPECT_TRUE(a->IsLinkedTo(far)) << "the old links stay while \"Clear old links\" is off";
    // These two are 10 apart and had no link before, so the link must come from this run.
    EXPECT_TRUE(a->IsLinkedTo(b) && b->IsLinkedTo(a)) << "the network is built with the distance of 25";

    // The next opening shows the manager's distances again and the other values of the last use.
    manager->m_PointDistance = 12.0f;
    prompter.AnswerDialog(IDD_LINKS_GENERATOR, [&](gui::Dialog& d) {
        shown[0] = d.GetDlgItemText(CLinksGeneratorDialog::kPointDistance);
        shown[1] = d.GetDlgItemText(CLinksGeneratorDialog::kTraceAngleStep);
        EXPECT_EQ(d.GetControl<gui::Button>(CLinksGeneratorDialog::kClearOldLinks)->GetCheck(), BST_UNCHECKED);
        return int(IDCANCEL);
    });
    RunLinksGenerator(*manager);
    // The 12 was set on the manager after the first run, while the 30 is what the user typed then:
    // the distances come from the manager and the angle step from the last use.
    EXPECT_EQ(shown[0], "12");
    EXPECT_EQ(shown[1], "30");
    EXPECT_EQ(manager->m_PointDistance, 12.0f) << "Cancel changes nothing";
}

// Covers the range check of the group, the grid that is made, and the values kept between two
// openings.
TEST_F(AIDialogsTest, WaypointsGeneratorFillsTheSelectedAreaAtTheIntervalInTheGroup)
{
    FlatGround(0.0f);
    AIAreaObject* area = Area({{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
    Selection().AddToSelection(area);
    std::string shown[2];
    prompter.AnswerDialog(IDD_WAYPOINTS_GENERATOR, [&](gui::Dialog& d) {
        shown[0] = d.GetDlgItemText(CWayPointsGeneratorDialog::kInterval);
        shown[1] = d.GetDlgItemText(CWayPointsGeneratorDialog::kGroup);
        // One above the highest group allowed, 254.
        d.SetDlgItemText(CWayPointsGeneratorDialog::kGroup, "255");
        d.PressButton(IDOK);
        EXPECT_FALSE(d.HasEnded()) << "a group beyond the network table is refused";
        d.SetDlgItemText(CWayPointsGeneratorDialog::kGroup, "7");
        d.SetDlgItemText(CWayPointsGeneratorDialog::kInterval, "25");
        return int(IDOK);
    });
    RunWaypointsGenerator(*manager);
    // The defaults of Values. They are kept in a static, so this holds only while no earlier use
    // in the same process has accepted others.
    EXPECT_EQ(shown[0], "60");
    EXPECT_EQ(shown[1], "0");
    ASSERT_FALSE(prompter.MessageBoxes().empty());
    EXPECT_EQ(prompter.MessageBoxes().back().text, "Please enter an integer between 0 and 254.");
    const std::vector<WayPointObject*> made = GetWorldWayPoints(*world);
    // A side of 100 at steps of 25 has 5 positions, 0 to 100, hence at most 25 points. Without
    // those on the border 3 by 3 remain, hence at least 9; the test leaves open which border
    // points count.
    ASSERT_GE(made.size(), 9u) << "the points of a 25-unit grid";
    EXPECT_LE(made.size(), 25u);
    for (WayPointObject* wp : made) {
        Vector3 p;
        wp->GetPosition(&p);
        EXPECT_EQ(wp->GetGroupID(), 7);
        // A remainder of 0 puts x on a multiple of 25, counted from the area's corner at 0.
        EXPECT_FLOAT_EQ(std::fmod(p.x, 25.0f), 0.0f) << p.x;
    }
    EXPECT_TRUE(area->IsOutOfWorld());

    // The next opening shows the last use's values; Cancel makes nothing.
    prompter.AnswerDialog(IDD_WAYPOINTS_GENERATOR, [&](gui::Dialog& d) {
        shown[0] = d.GetDlgItemText(CWayPointsGeneratorDialog::kInterval);
        return int(IDCANCEL);
    });
    RunWaypointsGenerator(*manager);
    EXPECT_EQ(shown[0], "25");
    // The same count as before, since Cancel returns ahead of the generation.
    EXPECT_EQ(GetWorldWayPoints(*world).size(), made.size());
}

// The links form the chain a, b, p, c, with the portal p joining group 0 to group 1. The point far
// has no links and a group beyond the tables, so reachability must miss it while the group list
// must still offer it.
TEST_F(AIDialogsTest, WaypointSelectorCriteria)
{
    BuildCorridor();
    WayPointObject* a = Point({-40, 0, 0}, 0, "a");
    WayPointObject* b = Point({-30, 0, 0}, 0, "b");
    WayPointObject* c = Point({-20, 0, 10}, 1, "c");
    WayPointObject* p = Point({1, 0, 0}, -1, "p");
    WayPointObject* far = Point({-60, 0, -20}, 300, "far");
    a->AddLink(b);
    b->AddLink(a);
    b->AddLink(p);
    p->AddLink(b);
    p->AddLink(c);
    c->AddLink(p);
    c->SetDoor(true);
    (void)far;
    struct Case {
        const char* what;
        std::vector<uint32_t> checks;
        const char* group;   // the group item chosen, or none
        std::vector<std::string> expected;
    };
    // Reachable within the group stops at b, because the next step is the portal. Across groups
    // the walk goes on through p to c.
    const Case cases[] = {
        {"nothing checked selects every waypoint", {}, nullptr, {"a", "b", "c", "p", "far"}},
        {"portals", {SelectWayPointsDialog::kPortals}, nullptr, {"p"}},
        {"doors", {SelectWayPointsDialog::kDoors}, nullptr, {"c"}},
        {"a group beyond the network tables is listed", {}, "group: 300", {"far"}},
        {"group 0", {}, "group: 0", {"a", "b"}},
        {"reachable within the group", {SelectWayPointsDialog::kReachable}, nullptr, {"a", "b"}},
        {"reachable across groups", {SelectWayPointsDialog::kReachable, SelectWayPointsDialog::kReachableGlobal}, nullptr,
         {"a", "b", "c", "p"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Selection().ClearSelection();
        // Also shows that Select replaces the old selection: a is missing from the results for
        // portals, doors and group 300.
        Selection().AddToSelection(a);   // the start of the reachability test
        SelectWayPointsDialog dlg(nullptr);
        prompter.AnswerDialog(IDD_SELECT_WAYPOINTS, [&](gui::Dialog& d) {
            EXPECT_TRUE(d.GetDlgItem(SelectWayPointsDialog::kReachable)->IsWindowEnabled()) << "one waypoint selected";
            auto* groups = d.GetControl<gui::ComboBox>(SelectWayPointsDialog::kGroup);
            // The portal's group of -1 is not offered, which leaves three items for five
            // waypoints.
            EXPECT_EQ(groups->GetCount(), 3) << "groups 0, 1 and 300";
            groups->SetCurSel(k.group ? groups->FindStringExact(-1, k.group) : -1);
            for (uint32_t id : k.checks)
                d.PressButton(id);
            // Select acts while the dialog is open. The names are compared after it closes with
            // Cancel, so Cancel must not undo the selection.
            d.PressButton(SelectWayPointsDialog::kSelect);
            EXPECT_FALSE(d.HasEnded()) << "the dialog stays open";
            return int(IDCANCEL);
        });
        dlg.DoModal();
        std::vector<std::string> names = SelectedNames();
        EXPECT_EQ(names, k.expected);
    }
}

TEST(GrassVisionImage, GreyLevelsOfTheValues)
{
    const std::vector<uint8_t> image = MakeGrassVisionImage({1.0f, 0.5f, 0.0f, 1.5f}, 2);
    // 18 bytes come before the pixels, then 2 x 2 pixels of 4 bytes each, 34 in all.
    ASSERT_EQ(image.size(), 18u + 16u);
    EXPECT_EQ(image[2], 2);
    EXPECT_EQ(image[12], 2);
    EXPECT_EQ(image[16], 32);
    EXPECT_EQ(image[17], 0x20);
    // The fraction is dropped: 0.5 x 255 = 127.5 gives 127.
    const uint8_t greys[] = {255, 127, 0, 126};   // 1.5 x 255 = 382 wraps to 126
    for (size_t i = 0; i < 4; ++i) {
        // Pixel i starts at 18 + 4i, so the last one covers bytes 30 to 33, the end of the image.
        const uint8_t* p = image.data() + 18 + 4 * i;
        EXPECT_EQ(p[0], greys[i]) << i;
        EXPECT_EQ(p[1], greys[i]);
        EXPECT_EQ(p[2], greys[i]);
        EXPECT_EQ(p[3], 255);
    }
    // A side of 2 needs four values and only one is given, so the result is empty rather than a
    // partly filled image.
    EXPECT_TRUE(MakeGrassVisionImage({1.0f}, 2).empty()) << "fewer values than the side asks for";
}

} // namespace
} // namespace Zint::Test

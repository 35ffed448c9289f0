// "Create AI": the five types in their order, the objects the paint tool makes with their names and
// "Create" steps, the waypoint chain, AI paths from the outline tool, and the open zone's
// "Generation properties" driving the generation manager.
#include "Panels/AICreateRollout.h"
#include "Panels/tests/AIPageFixture.h"

#include "Editing/PaintControls.h"
#include "Editing/ShapeCreateControl.h"

#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIAreaObject.h"
#include "World/Objects/Triggers/TriggerObject.h"

namespace Zint::Test {
namespace {

// Drives the page the way a user does: the AI button opens it, a list item picks the type and
// mouse clicks in the top view place things. The checks then read the world, the undo history and
// the recorded manager calls.
class AICreatePage : public AIPageTest {
protected:
    void SetUp() override
    {
        AIPageTest::SetUp();
        // The settings outlive pages: each test starts from their first values.
        using G = CAIAreaGenerationRollout;
        G::s_OpenZoneIncludeTrees = false;
        G::s_OpenZoneStep = 0.5f;
        G::s_OpenZoneMinSquare = 10000.0f;
        G::s_OpenZoneMaxSquare = 10000000.0f;
    }
    // Null when the button or a page of that title and kind is not found, so each test asserts the
    // result before using it.
    AICreateRollout* Open()
    {
        auto* button = tab->GetControl<gui::Button>(ObjectsTab::kAIButton);
        EXPECT_NE(button, nullptr);
        if (button)
            button->Click();
        return PageNamed<AICreateRollout>("Create AI");
    }
    // A failed ASSERT returns from this helper only; the calling test carries on.
    void Choose(AICreateRollout& page, const char* text)
    {
        gui::ListBox* list = page.GetTypeList();
        ASSERT_NE(list, nullptr);
        list->ClickItem(list->FindStringExact(-1, text));
    }
    // The last object visited in the class list, taken as the newest one; null when the class has
    // none.
    ObjectClass* Last(uint32_t classId) const
    {
        ObjectClass* last = nullptr;
        world->ForEachInList(classId, [&](ObjectClass* o) { last = o; });
        return last;
    }
    static std::string Text(gui::Dialog& page, uint32_t id) { return page.GetDlgItem(id)->GetWindowText(); }
};

TEST_F(AICreatePage, EachPaintedKindIsOneNamedObjectWithOneCreateStepPerClick)
{
    AICreateRollout* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Items(*page->GetTypeList()),
              (std::vector<std::string>{"Way Point", "SimpleTrigger", "Open Zone Generation", "AIPath", "AIAnchor"}));
    // Two names per kind, because the second click must count on from the first (AIAnchor01, then
    // AIAnchor02).
    const struct {
        const char* type;
        uint32_t classId;
        const char* names[2];
    } cases[] = {
        {"SimpleTrigger", OBJ_CLASSID_TRIGGER, {"SimpleTrigger01", "SimpleTrigger02"}},
        {"AIAnchor", OBJ_CLASSID_TAGPOINT, {"AIAnchor01", "AIAnchor02"}},
        {"Way Point", OBJ_CLASSID_WAYPOINT, {"WayPoint_01", "WayPoint_02"}},
    };
    const Vector3 at[2] = {{30, 0, 40}, {-20, 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Starts the count again for each kind, so that the 2 expected below covers this kind's
        // clicks alone.
        ClearUndoHistory();
        Choose(*page, c.type);
        ASSERT_NE(page->GetPaintTool(), nullptr);
        // Clicks are routed to the host's current control, so they would not reach the tool if it
        // had not taken the view.
        EXPECT_EQ(host.current, page->GetPaintTool());
        for (int i = 0; i < 2; ++i) {
            Click(at[i]);
            ObjectClass* made = Last(c.classId);
            ASSERT_NE(made, nullptr);
            EXPECT_STREQ(made->GetName(), c.names[i]);
            Vector3 p;
            made->GetPosition(&p);
            // The click is rounded to a whole pixel, so the position comes back only
            // approximately.
            EXPECT_NEAR(p.x, at[i].x, 0.5f);
            EXPECT_NEAR(p.z, at[i].z, 0.5f);
            Quaternion q;
            made->GetRotation(&q);
            EXPECT_EQ(q, Quaternion()) << "placed unrotated";
        }
        EXPECT_EQ(GetUndoCount(), 2);
        EXPECT_STREQ(GetUndoName(), "Create");
        RightClick({0, 0, 0});   // the tool ends
        EXPECT_EQ(page->GetPaintTool(), nullptr);
        EXPECT_EQ(host.current, &select);
        // Counted after the right click, which shows that ending the tool places nothing more.
        EXPECT_EQ(world->CountObjects(c.classId), 2);
    }
    // Names set after the painting still count for the names made later.
    Last(OBJ_CLASSID_WAYPOINT)->SetName("Crate07");
    // The number asked for is not simply kept: with Crate07 in use, Crate01 comes back as Crate08,
    // one past the highest.
    String next("Crate01");
    ObjectClass::MakeUniqueName(next);
    EXPECT_STREQ(next.GetText(), "Crate08");
    // The class id alone does not prove the kind, so the casts check that the page made the
    // concrete AI types.
    EXPECT_NE(dynamic_cast<AIAnchorObject*>(Last(OBJ_CLASSID_TAGPOINT)), nullptr);
    EXPECT_NE(dynamic_cast<TriggerObject*>(Last(OBJ_CLASSID_TRIGGER)), nullptr);
}

TEST_F(AICreatePage, WaypointsOfOneRunOfTheToolAreChainedBothWaysAndANewRunStartsANewChain)
{
    AICreateRollout* page = Open();
    ASSERT_NE(page, nullptr);
    Choose(*page, "Way Point");
    for (float x : {0.0f, 20.0f, 40.0f})
        Click({x, 0, 0});
    // Three steps for three waypoints, although two pairs were linked as well: linking adds no
    // step of its own.
    EXPECT_EQ(GetUndoCount(), 3);
    std::vector<WayPointObject*> made = GetWorldWayPoints(*world);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(LinkNames(*made[0]), (std::vector<std::string>{"WayPoint_02"}));
    EXPECT_EQ(LinkNames(*made[1]), (std::vector<std::string>{"WayPoint_01", "WayPoint_03"}));
    EXPECT_EQ(LinkNames(*made[2]), (std::vector<std::string>{"WayPoint_02"}));
    // The page remembers the end of the chain, which is what the next click links to.
    EXPECT_EQ(page->GetLastWayPoint(), made[2]);

    // Another type ends the chain; a new run is not linked to the old one.
    Choose(*page, "AIAnchor");
    EXPECT_EQ(page->GetLastWayPoint(), nullptr);
    Choose(*page, "Way Point");
    Click({60, 0, 0});
    made = GetWorldWayPoints(*world);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_TRUE(made[3]->GetLinkTargets().empty());
    // Checked from the old end too, since a link made in one direction only would show up on just
    // one of the two.
    EXPECT_EQ(LinkNames(*made[2]), (std::vector<std::string>{"WayPoint_02"}));

    // The last waypoint taken back while the tool runs: the next one starts a new chain.
    UndoLast();
    // Undo brought the count from 4 down to 3 and this click makes it 4 again. The page still had
    // the removed waypoint as its last one, and must not link the new one to it.
    Click({80, 0, 0});
    made = GetWorldWayPoints(*world);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_TRUE(made[3]->GetLinkTargets().empty()) << made[3]->GetName();
}

TEST_F(AICreatePage, APathNeedsTwoPointsAndIsClosedByADoubleClickOnly)
{
    AICreateRollout* page = Open();
    ASSERT_NE(page, nullptr);
    // One point makes nothing whichever way the tool ends; with two or more, the right click
    // leaves the path open and the double click closes it.
    const struct {
        int points;
        bool doubleClick;
        bool made, closed;
    } cases[] = {
        {1, false, false, false},
        {2, false, true, false},
        {2, true, true, true},
        {4, true, true, true},
    };
    const Vector3 at[4] = {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}};
    int paths = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + (c.doubleClick ? " double" : " right"));
        ClearUndoHistory();
        Choose(*page, "AIPath");
        ASSERT_NE(page->GetShapeTool(), nullptr);
        for (int i = 0; i < c.points; ++i)
            Click(at[i]);
        // Neither ending may add a point: the double click repeats the last corner and the right
        // click lands away from all of them, yet the path must have exactly c.points points.
        if (c.doubleClick)
            DoubleClick(at[c.points - 1]);
        else
            RightClick({50, 0, 50});
        EXPECT_EQ(page->GetShapeTool(), nullptr) << "one path per start of the tool";
        // Paths of earlier cases stay in the world, so the total runs 0, 1, 2, 3 and also gives
        // the number in the expected name.
        paths += c.made ? 1 : 0;
        ASSERT_EQ(world->CountObjects(OBJ_CLASSID_AIAREA), paths);
        EXPECT_EQ(GetUndoCount(), c.made ? 1 : 0);
        if (!c.made)
            continue;
        auto* path = static_cast<AIAreaObject*>(Last(OBJ_CLASSID_AIAREA));
        EXPECT_STREQ(path->GetName(), paths == 1 ? "Path01" : ("Path0" + std::to_string(paths)).c_str());
        EXPECT_EQ(path->GetNumPoints(), c.points);
        EXPECT_TRUE(path->GetAreaFlags() & AIAREA_PATH);
        EXPECT_EQ((path->GetAreaFlags() & AIAREA_CLOSED_PATH) != 0, c.closed);
    }
    // A tool that stops being the view's control ('FCSL') makes nothing.
    Choose(*page, "AIPath");
    Click(at[0]);
    Click(at[1]);
    // Two points would be enough for a path if the tool were ended by a right click, so an
    // unchanged count shows that losing the view drops them.
    host.SetViewControl(&select);
    EXPECT_EQ(page->GetShapeTool(), nullptr);
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_AIAREA), paths);
}

TEST_F(AICreatePage, TheOpenZonesSettingsAreShownKeptAndPassedToTheGenerationForEachClick)
{
    AICreateRollout* page = Open();
    ASSERT_NE(page, nullptr);
    using G = CAIAreaGenerationRollout;
    Choose(*page, "Open Zone Generation");
    CAIAreaGenerationRollout* settings = page->GetGenerationPage();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create AI", "Generation properties"}));
    EXPECT_EQ(Text(*settings, G::kStepId), "0.5");
    EXPECT_EQ(Text(*settings, G::kMinSquareId), "10000");
    EXPECT_EQ(Text(*settings, G::kMaxSquareId), "1e+07");
    EXPECT_FALSE(Checked(*settings, G::kIncludeTreesId));

    // Typing changes only the controls; the click in the view is what reads them into the settings
    // and passes them on.
    settings->GetDlgItem(G::kStepId)->SetWindowText("2");
    settings->GetDlgItem(G::kMinSquareId)->SetWindowText("500");
    settings->GetDlgItem(G::kMaxSquareId)->SetWindowText("90000");
    settings->GetControl<gui::Button>(G::kIncludeTreesId)->SetCheck(BST_CHECKED);
    ClearUndoHistory();
    Click({30, 0, 40});
    ASSERT_EQ(Calls().size(), 1u);
    float x = 0, y = 0, z = 0, step = 0, lo = 0, hi = 0;
    // Reads the recorder's line back into numbers; 6 means that each value was found. The height
    // is read but not compared.
    ASSERT_EQ(std::sscanf(Calls()[0].c_str(), "GenerateOpenZone %g %g %g %g %g %g", &x, &y, &z, &step, &lo, &hi), 6);
    EXPECT_NEAR(x, 30.0f, 0.5f);
    EXPECT_NEAR(z, 40.0f, 0.5f);
    EXPECT_EQ(step, 2.0f);
    EXPECT_EQ(lo, 500.0f);
    EXPECT_EQ(hi, 90000.0f);
    EXPECT_EQ(GetUndoCount(), 0) << "the generation records its own step";
    EXPECT_TRUE(G::s_OpenZoneIncludeTrees) << "kept, read by nothing";

    // A step out of range: the range message, no generation, and the old step kept.
    settings->GetDlgItem(G::kStepId)->SetWindowText("20");
    Click({0, 0, 0});
    // Still the one call from before: the refused value stopped the click ahead of the generation.
    EXPECT_EQ(Calls().size(), 1u);
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "Please enter a number between 0.05 and 10.");
    EXPECT_EQ(G::s_OpenZoneStep, 2.0f);

    // Another type removes the page; it comes back with the values last read.
    Choose(*page, "Way Point");
    EXPECT_EQ(page->GetGenerationPage(), nullptr);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Objects", "Create AI"}));
    Choose(*page, "Open Zone Generation");
    ASSERT_NE(page->GetGenerationPage(), nullptr);
    // Shows 2 and not the refused 20, because the page is filled from the kept settings and the
    // text typed earlier went with the old page.
    EXPECT_EQ(Text(*page->GetGenerationPage(), G::kStepId), "2");
    EXPECT_EQ(Text(*page->GetGenerationPage(), G::kMaxSquareId), "90000");
}

} // namespace
} // namespace Zint::Test

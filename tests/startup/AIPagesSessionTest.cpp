// Console sessions over the sample level in the top view: two waypoints painted through "Create AI"
// in two runs of the tool (so not chained) are linked by a pick on the first one's "Waypoins ex"
// page, the grow accelerator (Shift+V) selects along the link, and Ctrl+Z takes the link back; an open
// zone click runs the generation manager's open zone; a geometry helper is fitted on its "Edit" page between
// two clicked points and Ctrl+Z takes the fit back.
#include "ConsoleSession.h"

#include "Panels/AIPages.h"
#include "Panels/WayPointLinksRollout.h"
#include "Shell/EditorWorldParts.h"

#include "World/AI/WayPointObject.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"

#include "Kernel/PathAlias.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class AISession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        ConsoleSession::SetUp();
        SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
        RegisterEditorObjectKinds();
        RegisterAIPanelPages();
    }
    void TearDown() override
    {
        UnregisterAIPanelPages();
        ConsoleSession::TearDown();
        SetPathID("editor", nullptr);
    }
    SelectionManager& Selection() { return static_cast<SelectionManager&>(GetWorld().GetSelectionManager()); }
    void PaintOne(const char* at)
    {
        Line(std::string("move ") + at);
        Line(std::string("mouse left click ") + at);
        Line(std::string("mouse right click ") + at);   // the tool ends
    }
};

} // namespace

TEST_F(AISession, TwoPaintedWaypointsAreLinkedByAPickGrownAlongTheLinkAndTheLinkIsTakenBack)
{
    OpenSampleInTopView();
    if (HasFatalFailure())
        return;
    const std::vector<WayPointObject*> before = GetWorldWayPoints(GetWorld());
    Line("click Objects/1010");   // the "AI" category
    Line("select Create AI/1030 Way Point");
    PaintOne("250 200");
    Line("select Create AI/1030 AIAnchor");
    Line("select Create AI/1030 Way Point");
    PaintOne("390 200");
    std::vector<WayPointObject*> made;
    for (WayPointObject* wp : GetWorldWayPoints(GetWorld()))
        if (std::find(before.begin(), before.end(), wp) == before.end())
            made.push_back(wp);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->GetLinkTargets().empty()) << "two runs of the tool: no chain";
    EXPECT_EQ(GetUndoCount(), 2);
    EXPECT_STREQ(GetUndoName(), "Create");

    Selection().SelectSingle(made[0]);
    RunUntilIdle();   // the panel shows the waypoint's pages
    ASSERT_NE(g_WayPointLinksRollout, nullptr);
    ClearUndoHistory();
    Line("click Waypoins ex/1007");   // "Pick"
    Vector3 second;
    made[1]->GetPosition(&second);
    Line(At("move", ScreenOf(second)));
    Line(At("mouse left click", ScreenOf(second)));
    ASSERT_TRUE(made[0]->IsLinkedTo(made[1]));
    EXPECT_TRUE(made[1]->IsLinkedTo(made[0]));
    EXPECT_STREQ(GetUndoName(), "Add Link");
    Line("click Waypoins ex/1007");   // the pick ends

    Line("key Ctrl+Z");
    EXPECT_FALSE(made[0]->IsLinkedTo(made[1]));
    EXPECT_FALSE(made[1]->IsLinkedTo(made[0]));
    Line("key Ctrl+Y");
    EXPECT_TRUE(made[0]->IsLinkedTo(made[1]));
    Line("key Shift+V");   // grow along the link
    EXPECT_EQ(Selection().GetSelection(), (std::vector<ObjectClass*>{made[0], made[1]}));
}

TEST_F(AISession, AnOpenZoneClickReachesTheGenerationManagerAndAHelperIsFittedBetweenTwoClicks)
{
    OpenSampleInTopView();
    if (HasFatalFailure())
        return;
    Line("click Objects/1010");
    Line("select Create AI/1030 Open Zone Generation");
    Line("move 320 200");
    Line("mouse left click 320 200");
    // The generation records its own step, no "Create".
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STRNE(GetUndoName(), "Create");
    Line("mouse right click 320 200");

    auto owned = std::make_unique<GeomHelperObject>();
    GeomHelperObject* helper = owned.get();
    ASSERT_TRUE(GetWorld().AttachObject(owned.release()));
    helper->SetName("Ladder");
    Selection().SelectSingle(helper);
    RunUntilIdle();
    ClearUndoHistory();
    Line("click Edit/1007");   // "X": two points along x
    Line("move 250 200");
    Line("mouse left click 250 200");
    Line("move 390 200");
    Line("mouse left click 390 200");
    EXPECT_STREQ(GetUndoName(), "Edit Geom");
    EXPECT_GT(helper->GetSize().x, 10.0f) << "140 pixels of the top view";
    Line("key Ctrl+Z");
    EXPECT_EQ(helper->GetSize(), Vector3(5, 5, 5));
}

// The link commands and their undo records, through the real undo history.
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Zint::Test {
namespace {

// Runs the link-editing commands on a few hand-placed waypoints and compares the whole link set
// after the command, after undo and after redo. Link joins two waypoints in both directions, and
// Links names such a pair once with the lesser name first, so Link(p, e) shows up as {"e", "p"}.
// The commands work on a passed set or on the selection, and each check starts from the links the
// previous undo or redo left, so the order of those calls matters.
class LinkCommandTest : public AILevelTest {
protected:
    void Link(WayPointObject* a, WayPointObject* b)
    {
        ASSERT_TRUE(a->AddLink(b));
        ASSERT_TRUE(b->AddLink(a));
    }
};

TEST_F(LinkCommandTest, RemoveCommonLinksTakesOnlyLinksInsideTheSet)
{
    WayPointObject* a = Point({0, 0, 0}, 0, "a");
    WayPointObject* b = Point({10, 0, 0}, 0, "b");
    WayPointObject* c = Point({20, 0, 0}, 0, "c");
    WayPointObject* d = Point({30, 0, 0}, 0, "d");
    Link(a, b);
    Link(b, c);
    Link(c, d);
    Link(a, c);
    const LinkSet before = Links();

    // A link goes when both of its ends are in the set, and b alone makes no such pair.
    const std::vector<WayPointObject*> single = {b};
    manager->RemoveCommonLinks(&single);
    EXPECT_EQ(GetUndoName(), nullptr) << "nothing removed, no record";
    EXPECT_EQ(Links(), before);

    const std::vector<WayPointObject*> set = {a, b, c};
    // a-b, b-c and a-c have both ends in the set and go; c-d stays because d is outside.
    manager->RemoveCommonLinks(&set);
    EXPECT_EQ(Links(), (LinkSet{{"c", "d"}}));
    ASSERT_NE(GetUndoName(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Remove common links");
    const LinkSet after = Links();
    UndoLast();
    EXPECT_EQ(Links(), before);
    RedoNext();
    EXPECT_EQ(Links(), after);

    // Without a set: the selection.
    UndoLast();
    // The undo above brought all four links back, so this starts from the full set again.
    Select(c);
    Select(d);
    manager->RemoveCommonLinks(nullptr);
    EXPECT_EQ(Links(), (LinkSet{{"a", "b"}, {"a", "c"}, {"b", "c"}}));
}

TEST_F(LinkCommandTest, ClearOldLinksBySwitches)
{
    // Network 2: a, b, c; network 3: e, f; portal points p, q. Selected: a, e, p.
    WayPointObject* a = Point({0, 0, 0}, 2, "a");
    WayPointObject* b = Point({10, 0, 0}, 2, "b");
    WayPointObject* c = Point({20, 0, 0}, 2, "c");
    WayPointObject* e = Point({0, 0, 30}, 3, "e");
    WayPointObject* f = Point({10, 0, 30}, 3, "f");
    WayPointObject* p = Point({0, 0, 15}, -1, "p");
    WayPointObject* q = Point({20, 0, 15}, -1, "q");
    Link(a, b);
    Link(b, c);   // between unselected waypoints: never cleared
    Link(e, f);
    Link(a, p);
    Link(p, e);
    Link(p, q);
    Select(a);
    Select(e);
    Select(p);
    const LinkSet all = Links();
    // A local link goes when one of its ends is selected and its network matches; -2 matches both
    // networks here. Links that touch a portal point follow the two switches instead, whatever the
    // network number. So {2, false, false} takes a-b alone: e-f is in network 3 and b-c has no
    // selected end.
    const struct {
        int network;
        bool portalWithPortal, portalWithLocal;
        LinkSet left;
    } cases[] = {
        {-2, false, false, {{"b", "c"}, {"a", "p"}, {"e", "p"}, {"p", "q"}}},
        {2, false, false, {{"b", "c"}, {"e", "f"}, {"a", "p"}, {"e", "p"}, {"p", "q"}}},
        {5, false, false, all},
        {5, true, false, {{"a", "b"}, {"b", "c"}, {"e", "f"}, {"a", "p"}, {"e", "p"}}},
        {5, false, true, {{"a", "b"}, {"b", "c"}, {"e", "f"}, {"p", "q"}}},
        {-2, true, true, {{"b", "c"}}},
    };
    for (const auto& k : cases) {
        manager->ClearOldLinks(k.network, k.portalWithPortal, k.portalWithLocal);
        EXPECT_EQ(Links(), k.left) << k.network << " " << k.portalWithPortal << " " << k.portalWithLocal;
        // The row {5, false, false} removes nothing, so this also asks for a record of a run
        // without effect.
        ASSERT_NE(GetUndoName(), nullptr);
        EXPECT_STREQ(GetUndoName(), "Generate");
        UndoLast();
        EXPECT_EQ(Links(), all) << "undo restores every link";
        RedoNext();
        EXPECT_EQ(Links(), k.left) << "redo";
        UndoLast();
    }

    // p-q goes; a-p and e-p have one local end and stay.
    manager->ClearPortalLinks();
    EXPECT_EQ(Links().count({"p", "q"}), 0u);
    EXPECT_EQ(Links().size(), all.size() - 1);
    UndoLast();
    EXPECT_EQ(Links(), all);
    manager->ClearPortalLinks();
    manager->ClearPortalLinks();
    EXPECT_STREQ(GetUndoName(), "Generate") << "a record also when nothing was removed";
    UndoLast();
    EXPECT_EQ(Links().count({"p", "q"}), 0u) << "undoing the empty record changes nothing";
}

TEST_F(LinkCommandTest, FindIncorrectLinksAndStop)
{
    BuildCorridor();
    WayPointObject* a = Point({-20, 0, 0}, 0, "a");
    WayPointObject* b = Point({20, 0, 0}, 0, "b");
    WayPointObject* c = Point({-20, 0, 20}, 0, "c");
    WayPointObject* d = Point({20, 0, 20}, 0, "d");
    WayPointObject* p = Point({-20, 0, 10}, -1, "p");
    WayPointObject* q = Point({20, 0, 10}, -1, "q");
    Link(a, b);   // through the door gap
    Link(c, d);   // through the wall
    Link(p, q);   // portal points: never reported
    HeadlessTaskProgress dialog;
    std::vector<WayPointPair> found;
    EXPECT_TRUE(manager->FindIncorrectLinks(found, &dialog));
    // Pairs have a direction, so the two-way link c-d is reported once from each end.
    EXPECT_EQ(found, (std::vector<WayPointPair>{{c, d}, {d, c}}));
    EXPECT_EQ(dialog.m_Labels[0], "Incorrect links:");
    // The first number counts the pairs found, the one in brackets the waypoints gone through: all
    // six here, four in the stopped run below.
    EXPECT_EQ(dialog.m_Values[0], "2(6)");

    // Stopped after the fourth waypoint (d): the pairs so far.
    found.clear();
    HeadlessTaskProgress stopping;
    int pumps = 0;
    // The lambda refers to pumps and stopping, which are locals, so the old hook is put back right
    // after the run and before the checks.
    const auto old = TaskProgress::SetPumpHook([&](TaskProgress&) {
        if (++pumps == 4)
            stopping.PressStop();
    });
    const bool finished = manager->FindIncorrectLinks(found, &stopping);
    TaskProgress::SetPumpHook(old);
    EXPECT_FALSE(finished);
    EXPECT_EQ(found, (std::vector<WayPointPair>{{c, d}, {d, c}}));
    EXPECT_EQ(stopping.m_Values[0], "2(4)");
}

TEST_F(LinkCommandTest, RemoveBlockedLinksOfTheSelection)
{
    BuildCorridor();
    WayPointObject* a = Point({150, 0, 0}, 0, "a");
    WayPointObject* b = Point({190, 0, 0}, 0, "b");
    WayPointObject* c = Point({-20, 0, 0}, 0, "c");
    Link(a, b);   // over open ground
    Link(a, c);   // over the floor brush
    Select(a);
    // LinkTest expects the sweep from x 150 to 190 to be blocked but the line to count as open
    // ground, so a blocked sweep alone does not cost a-b its link.
    manager->RemoveBlockedLinks();
    EXPECT_EQ(Links(), (LinkSet{{"a", "b"}}));
}

// The record owns what is out of the World in its state; the World's objects outlive any release.
TEST_F(LinkCommandTest, GenerateRecordReleasedDoneOrUndoneLeavesTheWorldsObjects)
{
    for (const bool releaseUndone : {false, true}) {
        WayPointObject* kept = Point({0, 0, 0}, 0, "kept");
        WayPointObject* removed = Point({10, 0, 0}, 0, "removed");
        WayPointObject* made = Point({20, 0, 0}, 0, "made");
        auto owned = std::make_unique<World_UndoGenerate>();
        World_UndoGenerate* record = owned.get();
        // The history owns the record from here on; the raw pointer serves to fill it while the
        // history still holds it.
        PushUndo(owned.release());
        record->RemoveObject(removed);
        record->AddCreatedObject(made);
        ASSERT_TRUE(kept->AddLink(made));
        ASSERT_TRUE(made->AddLink(kept));
        record->AddCreatedLink(kept, made);
        EXPECT_TRUE(removed->IsOutOfWorld());

        UndoLast();
        EXPECT_FALSE(removed->IsOutOfWorld()) << "back in the World";
        EXPECT_TRUE(made->IsOutOfWorld());
        EXPECT_TRUE(kept->GetLinkTargets().empty());
        // An undone record holds made, a done one holds removed; this choice decides which of the
        // two is destroyed with it.
        if (!releaseUndone)
            RedoNext();
        // A new edit drops the redo tail; clearing the history drops the rest.
        PushUndo(std::make_unique<RemoveCommonLinksUndo>().release());
        ClearUndoHistory();
        std::vector<std::string> names;
        // Names are read from the World because the object the record held may be gone by now, and
        // its pointer must not be used.
        for (WayPointObject* wp : GetWorldWayPoints(*world))
            names.push_back(wp->GetName());
        if (releaseUndone)
            EXPECT_EQ(names, (std::vector<std::string>{"kept", "removed"})) << "the restored object stays alive";
        else
            EXPECT_EQ(names, (std::vector<std::string>{"kept", "made"})) << "the made object stays alive";
        world->DeleteListObjects(OBJ_CLASSID_WAYPOINT);
    }
}

} // namespace
} // namespace Zint::Test

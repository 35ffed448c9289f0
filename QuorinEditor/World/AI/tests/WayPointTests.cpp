// Waypoints: groups and models, game unique IDs, links and their removal record, nearest queries, the
// network check and Correct, fire-point classes, the store record through a level and the WAYP tables.
#include "World/AI/AIKinds.h"
#include "World/AI/WayPointObject.h"

#include "World/Objects/TagPoints/tests/PlacedKindFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "World/LayerRecord.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptValue.h"

#include <gtest/gtest.h>


namespace Zint::Test {
namespace {

// Checks waypoints from their groups, IDs and links up to the level record and the tables written
// for the game. Add puts a waypoint with a free box into the World, Link joins two of them both
// ways, and Check returns the message CheckNetwork gives for one. Waypoint lists, the remembered
// group and the fire-point classes live outside the World, so SetUp and TearDown reset them around
// each test. The World owns what Add returns, and a test that deletes such a waypoint must detach
// it first.
class WayPointTest : public PlacedKindTest {
protected:
    void SetUp() override
    {
        PlacedKindTest::SetUp();
        RegisterAIKinds();
        for (const char* m : {"WayPoint.zmf", "WayPortal.zmf", "FirePoint.zmf"})
            WriteEditorModel(m);
        MakeWorld();
        ASSERT_TRUE(world->RebuildQuadTree(2000, 2000, -100, 100, 100));
        // These three outlive a World. A remembered group would change the group of new waypoints,
        // and a leftover class list would change what a new fire point gets.
        WayPointObject::SetRememberedGroup(-1);
        ClearWayPointGlobalLists();
        GetFirePointClasses().Clear();
    }
    void TearDown() override
    {
        ClearWayPointGlobalLists();
        GetFirePointClasses().Clear();
        PlacedKindTest::TearDown();
        UnregisterObjectFactory(OBJ_CLASSID_WAYPOINT);
        UnregisterObjectFactory(OBJ_CLASSID_AIAREA);
    }
    // A waypoint with a sound free box around it.
    WayPointObject* Add(float x, float z, int32_t group = 0)
    {
        WayPointObject* wp = CreateWayPoint(*world, {x, 0, z}, group);
        // EXPECT is used because the fatal ASSERT macros need a function that returns void.
        EXPECT_NE(wp, nullptr);
        // Without a free box CheckNetwork would complain about the box and hide the message a test
        // is after.
        wp->GetDefaultFreeBox();
        return wp;
    }
    // AddLink makes one direction, so a two-way link takes two calls.
    static void Link(WayPointObject* a, WayPointObject* b)
    {
        EXPECT_TRUE(a->AddLink(b));
        EXPECT_TRUE(b->AddLink(a));
    }
    // Without an ok pointer from the caller the flag goes into a local and is dropped, for tests
    // that compare just the message.
    static std::string Check(WayPointObject* wp, bool* ok = nullptr)
    {
        std::string message;
        bool okFlag = true;
        WayPointObject::CheckNetwork(wp, &message, ok ? ok : &okFlag, true);
        return message;
    }
};

// Group -1 is the portal group. Changing the group swaps colour and model together and in both
// directions, so a portal moved to group 3 and back has its portal model again.
TEST_F(WayPointTest, GroupsPickModelAndColour)
{
    WayPointObject* portal = Add(0, 0, -1);
    EXPECT_TRUE(portal->IsPortal());
    EXPECT_EQ(portal->GetColor(), 0xFF0000FFu);
    EXPECT_NE(portal->GetModel()->GetName().find("WayPortal"), std::string::npos);
    portal->SetGroupID(3);
    EXPECT_EQ(portal->GetColor(), 0xFFFFFF00u);
    EXPECT_NE(portal->GetModel()->GetName().find("WayPoint"), std::string::npos);
    portal->SetGroupID(-1);
    EXPECT_NE(portal->GetModel()->GetName().find("WayPortal"), std::string::npos);

    // Scale stays 1; the remembered group -1 gives new waypoints group 0.
    const Vector3 big(3, 3, 3);
    portal->SetScale(&big);
    portal->SetTransform(nullptr, &big, nullptr);
    Vector3 s;
    portal->GetScale(&s);
    EXPECT_EQ(s, Vector3(1, 1, 1));
    WayPointObject fresh;
    EXPECT_EQ(fresh.GetGroupID(), 0);
    WayPointObject::SetRememberedGroup(5);
    WayPointObject grouped;
    EXPECT_EQ(grouped.GetGroupID(), 5);
    // This is the second waypoint put into the World. The locals fresh and grouped are not part of
    // it and use up no number.
    EXPECT_STREQ(Add(10, 0)->GetName(), "WayPoint_02");
}

TEST_F(WayPointTest, GameUniqueIDs)
{
    WayPointObject* a = Add(0, 0);
    // 0xFFFFFFFF stands for a waypoint without an ID.
    EXPECT_EQ(a->ParseGameUID(), 0xFFFFFFFFu);
    // The text is made into a four-character code: a short one is filled up with spaces and a dash
    // becomes a space, so "ab" gives "ab  " and "ab-c" gives "ab c".
    a->SetGameUID("ab");
    EXPECT_EQ(a->ParseGameUID(), MakeFourCC("ab  "));
    a->SetGameUID("ab-c");
    EXPECT_EQ(a->ParseGameUID(), MakeFourCC("ab c"));
    EXPECT_EQ(FindWayPointByUID(MakeFourCC("ab c")), a);
    EXPECT_FALSE(IsGameUIDFree("ab c"));

    WayPointObject* b = Add(10, 0);
    b->SetName("WayPoint_07");
    // The ID is taken from the last four characters of the name, here "t_07".
    b->AssignFreeGameUID();
    EXPECT_EQ(b->GetGameUID(), "t_07");
    b->AssignFreeGameUID();   // already has one
    EXPECT_EQ(b->GetGameUID(), "t_07");
    WayPointObject* c = Add(20, 0);
    c->SetName("WayPoint_07");
    // The name again ends in "t_07", which b already holds, so the first character is replaced
    // until the ID is free, giving "a_07".
    c->AssignFreeGameUID();
    EXPECT_EQ(c->GetGameUID(), "a_07");
}

TEST_F(WayPointTest, OneGameUniqueIdNamesTheFirstOtherWaypointWithIt)
{
    // Four waypoints linked in pairs, in World (and ID list) order.
    std::vector<WayPointObject*> w;
    for (int i = 0; i < 4; ++i) {
        w.push_back(Add(10.0f * float(i), 0));
        w.back()->SetName(("W" + std::to_string(i)).c_str());
    }
    // The two-way links keep the messages about missing and one-directed links out of the way of
    // the ID error.
    Link(w[0], w[1]);
    Link(w[2], w[3]);
    // Cuts the fixed start off the message and leaves the two names. A message of another kind, or
    // an empty one, becomes "-". rfind with position 0 tests for a prefix.
    const auto twinOf = [](const std::string& message) {
        const std::string head = "ERROR: One game unique id <";
        return message.rfind(head, 0) == 0 ? message.substr(head.size()) : "-";
    };
    struct Case {
        const char* what;
        const char* ids[4];
        const char* twins[4];   // the rest of the message, "-" for none
    };
    // A waypoint is paired with the first other one in the list that has its ID. With "gate" on
    // W0, W1 and W3, W0 names W1, while W1 and W3 both name W0. Empty IDs are not twins of each
    // other.
    const Case cases[] = {
        {"all different", {"aaaa", "bbbb", "cccc", "dddd"}, {"-", "-", "-", "-"}},
        {"three share one", {"gate", "gate", "none", "gate"}, {"W0, W1>", "W1, W0>", "-", "W3, W0>"}},
        {"two pairs", {"pq", "rs", "pq", "rs"}, {"W0, W2>", "W1, W3>", "W2, W0>", "W3, W1>"}},
        {"two without", {"", "gate", "gate", ""}, {"-", "W1, W2>", "W2, W1>", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four IDs are set before the first check, since each check compares with the IDs the
        // others have at that time.
        for (size_t i = 0; i < 4; ++i)
            w[i]->SetGameUID(c.ids[i]);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(twinOf(Check(w[i])), c.twins[i]) << w[i]->GetName();
    }
    // The last case left "gate" on W1 and W2, and the lookup returns the earlier one.
    EXPECT_EQ(FindWayPointByUID(MakeFourCC("gate")), w[1]);

    // A waypoint outside the World meets the first one in the list; a destroyed twin is gone.
    WayPointObject outside;
    outside.SetName("X");
    Link(&outside, w[0]);
    outside.SetGameUID("gate");
    EXPECT_EQ(twinOf(Check(&outside)), "X, W1>");
    // Detaching hands the waypoint back to the test, which then deletes it. The ID list must drop
    // it as well, or the next check would reach a dead object.
    world->DetachObject(w[1]);
    delete w[1];
    EXPECT_EQ(twinOf(Check(&outside)), "X, W2>");
    // The waypoint outside the World still has "gate", but it is not in the list and so is no twin
    // for W2.
    EXPECT_EQ(twinOf(Check(w[2])), "-");
    EXPECT_EQ(FindWayPointByUID(MakeFourCC("gate")), w[2]);
    w[2]->SetGameUID("next");
    // No listed waypoint has "gate" now. The one outside still does and is not found.
    EXPECT_EQ(FindWayPointByUID(MakeFourCC("gate")), nullptr);
    EXPECT_EQ(twinOf(Check(&outside)), "-");

    // A record without an ID read over a waypoint of the list: it is no one's twin any more.
    w[0]->SetGameUID("pair");
    w[3]->SetGameUID("pair");
    EXPECT_EQ(twinOf(Check(w[3])), "W3, W0>");
    // A waypoint without an ID supplies the record. Loading it has to take w[0] out of the ID
    // lookup too, so that "pair" leads to w[3] alone.
    WayPointObject blank;
    ASSERT_TRUE(Load(*w[0], Stored(blank)));
    EXPECT_EQ(w[0]->GetGameUID(), "");
    EXPECT_EQ(twinOf(Check(w[3])), "-");
    EXPECT_EQ(FindWayPointByUID(MakeFourCC("pair")), w[3]);
}

TEST_F(WayPointTest, LinksAddRemoveAndReplay)
{
    WayPointObject* g1 = Add(0, 0, 1);
    WayPointObject* g2 = Add(10, 0, 2);
    WayPointObject* portal = Add(20, 0, -1);
    // Waypoints of two different groups can't be linked directly but need a portal between them. A
    // second link to the same target, a link to itself and a null target are refused as well.
    EXPECT_FALSE(g1->AddLink(g2));
    EXPECT_TRUE(g1->AddLink(portal));
    EXPECT_FALSE(g1->AddLink(portal));
    EXPECT_FALSE(g1->AddLink(g1));
    {
        // The null target also reports an assert, which is collected here so that it doesn't fail
        // the test.
        ScopedCollect asserts;
        EXPECT_FALSE(g1->AddLink(nullptr));
    }

    WayPointObject* a = Add(0, 10, 1);
    Link(a, g1);
    // RemoveLink cuts both directions, and each one is recorded as its own pair while recording is
    // on: first the link of the waypoint it was called on, then the link back.
    BeginLinkRemovalRecording();
    a->RemoveLink(g1);
    EndLinkRemovalRecording();
    EXPECT_FALSE(a->IsLinkedTo(g1));
    EXPECT_FALSE(g1->IsLinkedTo(a));
    const auto& removed = GetRemovedLinks();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], std::make_pair(a, g1));
    EXPECT_EQ(removed[1], std::make_pair(g1, a));

    // ClearLinks -2 without the portal switches: the portal keeps its link, the grouped one loses its own.
    Link(a, g1);
    portal->AddLink(g1);
    portal->ClearLinks(-2, false, false);
    EXPECT_TRUE(portal->IsLinkedTo(g1));
    // The link to a, in the same group, goes, and the link to the portal made near the start of
    // the test stays.
    g1->ClearLinks(-2, false, false);
    EXPECT_FALSE(g1->IsLinkedTo(a));
    EXPECT_TRUE(g1->IsLinkedTo(portal));

    // A destroyed waypoint leaves no valid link behind.
    world->DetachObject(portal);
    delete portal;
    // The portal was the last target g1 had. GetLinkTargets leaves out links whose waypoint is
    // gone.
    EXPECT_TRUE(g1->GetLinkTargets().empty());
}

TEST_F(WayPointTest, NearestQueries)
{
    WayPointObject* a = Add(0, 0);
    WayPointObject* portal = Add(5, 0, -1);
    Add(40, 0);
    // The portal at x = 5 is 1 away and a is 4 away. With the flag set to true portals are passed
    // over, so a is the answer.
    EXPECT_EQ(FindNearestWayPoint({4, 0, 0}, false), portal);
    EXPECT_EQ(FindNearestWayPoint({4, 0, 0}, true), a);
    // The closest waypoint is at x = 40, which is 160 away and beyond the reach of the search.
    EXPECT_EQ(FindNearestWayPoint({200, 0, 0}, false), nullptr);
    EXPECT_TRUE(HasWayPointNear({2, 0, 0}));   // closer than 3
    EXPECT_FALSE(HasWayPointNear({20, 0, 0}));
    // The point is about 5.05 from a, which is more than 3, so it counts just because it lies
    // inside a's free box.
    EXPECT_TRUE(HasWayPointNear({0.5f, 5, 0.5f}));   // in a free box
}

TEST_F(WayPointTest, NetworkCheckMessages)
{
    WayPointObject* a = Add(0, 0, 1);
    a->SetName("A");
    EXPECT_EQ(Check(a), "ERROR: Doesn't have links: <A>");
    WayPointObject* b = Add(10, 0, 1);
    b->SetName("B");
    a->AddLink(b);
    bool ok = true;
    EXPECT_EQ(Check(a, &ok), "ERROR: One directed connection <A> - <B>");
    EXPECT_FALSE(ok);
    // The exportable flag on the waypoint where the link starts makes a one-way link acceptable.
    a->m_Exportable = true;
    Check(a, &ok);
    EXPECT_TRUE(ok);
    a->m_Exportable = false;
    b->AddLink(a);
    EXPECT_EQ(Check(a), "");

    struct Case {
        const char* expected;
        // A plain function pointer, so the lambdas can't capture and get the three waypoints as
        // arguments.
        void (*setup)(WayPointObject* a, WayPointObject* b, WayPointObject* p);
    };
    // The cases share a, b and p and run in this order. The third changes nothing because p is
    // linked to group 1 alone from the start.
    const Case cases[] = {
        {"ERROR: Waypoint has no free box <A>", [](WayPointObject* a, WayPointObject*, WayPointObject*) {
             a->SetFreeBox(Box3());
         }},
        {"ERROR: Bad fire flags <A>", [](WayPointObject* a, WayPointObject*, WayPointObject*) {
             a->SetFirePoint(true);
             a->SetFirePointType(FIREPOINT_STATIC_DIRECTION);
         }},
        {"ERROR: One group portal connection <P>", [](WayPointObject*, WayPointObject*, WayPointObject*) {}},
        {"WARNING: More than 1 link for waypoint with game unique id <A>",
         [](WayPointObject* a, WayPointObject*, WayPointObject* p) {
             a->SetGameUID("abcd");
             a->AddLink(p);
             p->AddLink(a);
             p->SetGroupID(1);   // no longer a portal, so it does not excuse the second link
         }},
    };
    WayPointObject* p = Add(0, 10, -1);
    p->SetName("P");
    p->AddLink(a);
    a->AddLink(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.setup(a, b, p);
        WayPointObject* target = std::string(c.expected).find("<P>") != std::string::npos ? p : a;
        EXPECT_EQ(Check(target), c.expected);
        // Undoes the free box and fire point changes of the cases. The game ID on a and p's move
        // to group 1 stay, and the checks after the loop build on them.
        a->SetFreeBox(Box3());
        a->GetDefaultFreeBox();
        a->SetFirePoint(false);
    }
    // A door target excuses the ID's second link; a portal joining two groups passes.
    p->SetGroupID(-1);
    b->SetDoor(true);
    EXPECT_EQ(Check(a), "");
    // With c the portal p reaches groups 1 and 2, which ends the complaint about one group.
    WayPointObject* c = Add(0, 20, 2);
    p->AddLink(c);
    c->AddLink(p);
    EXPECT_EQ(Check(p), "");
}

TEST_F(WayPointTest, CorrectMovesIntoFreeBoxAndKeepsFirePosition)
{
    WayPointObject* a = Add(0, 0);
    // The waypoint sits at x = 0 and the box starts at x = 2, so Correct moves it to 2.001, just
    // inside the face.
    a->SetFreeBox(Box3({2, -3, -1}, {4, 20, 1}));   // the position is left of the box
    a->SetFirePoint(true);
    a->GetFirePoint()->offsetX = 1.0f;
    a->GetFirePoint()->offsetZ = 0.5f;
    // Taken before the move for comparison. The fire offsets have to make up for the shift of the
    // waypoint, so that the point fired from stays where it was in the World.
    const Vector3 before = a->GetFirePosition();
    // The result is false because other problems remain, yet the position has been corrected all
    // the same.
    EXPECT_FALSE(a->Correct());   // no links, no ground
    Vector3 p;
    a->GetPosition(&p);
    EXPECT_NEAR(p.x, 2.001f, 1e-5f);
    const Vector3 after = a->GetFirePosition();
    EXPECT_NEAR((after - before).GetLength(), 0.0f, 1e-4f);
}

TEST_F(WayPointTest, FirePointClassFile)
{
    const std::string file = Path("anchors.zintvs");
    {
        VScriptSave root;
        root.InitRoot();
        // The block ID holds the class name and its four-character key, split by a colon.
        // "NoColon" below has no key and is skipped, so three blocks give two classes.
        VScriptSave* sniper = root.AddBlock("FirePoint", "Sniper:SNPR");
        sniper->AddKey("Pistol")->AddBool(false);
        VScriptSave* editor = sniper->AddBlock("Editor");
        editor->AddKey("EditorForceDirection")->AddBool(true);
        editor->AddKey("EditorFlipDirection")->AddBool(true);
        VScriptSaveKey* anims = editor->AddKey("Animations");
        anims->AddString("aim");
        anims->AddString("fire");
        const float offset[3] = {1, 2, 3};
        editor->AddKey("GeneratorPointOffset")->AddFloats(offset, 3);
        root.AddBlock("FirePoint", "NoColon");
        root.AddBlock("FirePoint", "Wall:WALL");
        ASSERT_TRUE(root.Save(file.c_str()));
    }
    // The path variable is shared by the whole program, so the old value is copied and put back
    // straight after the load.
    const std::string old = g_firepointpath.GetString();
    g_firepointpath.SetString(file.c_str());
    ASSERT_TRUE(LoadFirePointClasses());
    g_firepointpath.SetString(old.c_str());
    const FirePointClasses& classes = GetFirePointClasses();
    ASSERT_EQ(classes.Size(), 2);
    EXPECT_EQ(classes.GetNameList(), "Sniper|Wall");
    EXPECT_EQ(classes.GetKey(0), int32_t(MakeFourCC("SNPR")));
    EXPECT_FALSE(classes.Get(0)->pistol);
    // The file says nothing about machineGun, and a weapon key that is left out counts as allowed.
    EXPECT_TRUE(classes.Get(0)->machineGun);
    EXPECT_EQ(classes.Get(0)->animations.size(), 2u);
    EXPECT_EQ(classes.Get(0)->generatorPointOffset, Vector3(1, 2, 3));
    // Class names are compared with case, so "wall" doesn't find "Wall".
    EXPECT_EQ(classes.FindByName("wall"), -1);

    // A new fire point takes class 0; its forced direction wins over the flip flag.
    WayPointObject* wp = Add(0, 0);
    wp->SetFirePoint(true);
    EXPECT_EQ(wp->GetFirePoint()->flags, 0x11u);
    EXPECT_EQ(wp->GetFirePoint()->classKey, classes.GetKey(0));
    Quaternion identity;
    EXPECT_EQ(wp->GetFirePoint()->GetFireDirection(identity), Vector3(0, 0, 1));
    // Class 1 has no Editor block and forces no direction. The flip flag set with class 0 now
    // takes effect and turns the identity direction from +z to -z.
    wp->SetFirePointClass(1);
    EXPECT_EQ(wp->GetFirePoint()->GetFireDirection(identity), Vector3(0, 0, -1));
    // Setting a direction outright clears the flip flag, which would otherwise turn the given
    // direction round.
    wp->SetFirePointDirection({0, 0, 1});
    EXPECT_EQ(wp->GetFirePoint()->flags & FIREPOINT_FLIP_DIRECTION, 0u);
    EXPECT_NE(wp->GetModel()->GetName().find("FirePoint"), std::string::npos);

    g_firepointpath.SetString(Path("missing.zintvs").c_str());
    EXPECT_FALSE(LoadFirePointClasses());
    g_firepointpath.SetString(old.c_str());
    // A failed load leaves the two classes read before in place.
    EXPECT_EQ(classes.Size(), 2);
}

// The actor's flag is set just when the chosen animation can be posed. One class lists two
// animations, but the template file has a block for "aim" alone, so index 0 works, index 1 names a
// missing block and index 2 is past the list.
TEST_F(WayPointTest, ActorPreviewPosedAtTheAnimationStart)
{
    WriteEditorModel("actor.zmf");
    VScriptSave anims;
    anims.InitRoot();
    anims.AddBlock("animator")->AddBlock("animations")->AddBlock("animation", "aim")->AddKey("startFrame")->AddFloat(5);
    ASSERT_TRUE(anims.Save(Path("anims.zintvs").c_str()));
    VScriptSave root;
    root.InitRoot();
    VScriptSave* editor = root.AddBlock("FirePoint", "Stand:STND")->AddBlock("Editor");
    editor->AddKey("ActorModel")->AddString("editor:EditorModels\\actor.zmf");
    editor->AddKey("AnimationTemplate")->AddString(Path("anims.zintvs").c_str());
    VScriptSaveKey* list = editor->AddKey("Animations");
    list->AddString("aim");
    list->AddString("missing");
    const std::string bytes = root.ToBytes();
    VScript parsed;
    ASSERT_TRUE(parsed.ReadBytes(bytes.data(), bytes.size(), "classes"));
    // The classes are loaded from memory here, so the path variable is left alone.
    GetFirePointClasses().Load(parsed);

    WayPointObject* wp = Add(0, 0);
    wp->SetFirePoint(true);
    wp->ShowFirePointActor(true);
    EXPECT_NE(wp->GetActorModel(), nullptr);
    EXPECT_TRUE(wp->GetWayPointFlags() & WAYPOINT_SHOW_ACTOR);
    EXPECT_TRUE(log.Saw("Load model: <editor:EditorModels"));
    wp->GetFirePoint()->animationIndex = 1;   // no such block: loaded but not posed
    wp->ShowFirePointActor(true);
    EXPECT_FALSE(wp->GetWayPointFlags() & WAYPOINT_SHOW_ACTOR);
    wp->GetFirePoint()->animationIndex = 2;   // past the list
    wp->ShowFirePointActor(true);
    EXPECT_FALSE(wp->GetWayPointFlags() & WAYPOINT_SHOW_ACTOR);
    // There is no expectation on the result. Drawing simply has to cope with an actor that isn't
    // posed.
    wp->DrawFirePointActor();
    wp->ShowFirePointActor(false);
    EXPECT_FALSE(wp->GetWayPointFlags() & WAYPOINT_SHOW_ACTOR);
}

TEST_F(WayPointTest, FirePointRecordVersions)
{
    FirePointInfo info;
    info.flags = 0x13;
    info.offsetX = 2.0f;
    info.animationIndex = 4;
    TempFile f;
    ASSERT_TRUE(info.Serialize(f.f, true));
    std::vector<uint8_t> bytes = f.Bytes();
    // The record has 40 bytes, from the version at the front to the animation index in the last
    // four.
    ASSERT_EQ(bytes.size(), 4u + 12 + 4 + 4 + 12 + 4);
    bytes[0] = 0x01;   // version 0x1001: no animation index
    // The older version ends before the animation index, so those four bytes have to go with the
    // version change. The field then keeps its default of 0.
    bytes.resize(bytes.size() - 4);
    FirePointInfo back;
    {
        TempFile g(bytes);
        ASSERT_TRUE(back.Serialize(g.f, false));
    }
    EXPECT_EQ(back.flags, 0x13u);
    EXPECT_EQ(back.offsetX, 2.0f);
    EXPECT_EQ(back.animationIndex, 0u);
    bytes[0] = 0x03;
    TempFile h(bytes);
    EXPECT_FALSE(back.Serialize(h.f, false));
    EXPECT_TRUE(log.Saw("WARNING: Bad fire point store version"));
}

// Links are written to the level and bound to the newly loaded waypoints afterwards. The old
// pointers mean nothing in the new World, so the checks go by position in the list, which follows
// the order of adding.
TEST_F(WayPointTest, StoreRecordLinksRebindThroughLevel)
{
    WayPointObject* a = Add(0, 0, 1);
    WayPointObject* b = Add(10, 0, 1);
    WayPointObject* portal = Add(20, 0, -1);
    Link(a, b);
    Link(b, portal);
    a->SetGameUID("gate");
    a->m_Exportable = true;
    b->SetFirePoint(true);
    b->SetVisionLevel(0.25f, true);
    const std::string level = Path("level.qlp");
    ASSERT_TRUE(world->SaveProject(level.c_str()));

    MakeWorld();
    ASSERT_TRUE(world->LoadProject(level.c_str()));
    const std::vector<WayPointObject*> wps = GetWorldWayPoints(*world);
    ASSERT_EQ(wps.size(), 3u);
    EXPECT_EQ(wps[0]->GetGameUID(), "gate");
    EXPECT_TRUE(wps[0]->m_Exportable);
    // Loading also enters the ID into the lookup, not just into the waypoint.
    EXPECT_EQ(FindWayPointByUID(MakeFourCC("gate")), wps[0]);
    EXPECT_TRUE(wps[0]->IsLinkedTo(wps[1]));
    EXPECT_TRUE(wps[1]->IsLinkedTo(wps[0]));
    EXPECT_TRUE(wps[1]->IsLinkedTo(wps[2]));
    EXPECT_TRUE(wps[2]->IsPortal());
    EXPECT_TRUE(wps[1]->IsFirePoint());
    EXPECT_EQ(wps[1]->GetVisionLevel(), 0.25f);
    // b was saved as a fire point in group 1 and has its group colour again after the load.
    EXPECT_EQ(wps[1]->GetColor(), WayPointObject::GetGroupColor(1));
}

TEST_F(WayPointTest, StoreRecordOldVersionsAndRefusals)
{
    WayPointObject* a = Add(0, 0, 2);
    WayPointObject* gone = Add(10, 0, 2);
    Link(a, gone);
    world->DetachObject(gone);
    delete gone;   // a keeps an invalid link
    const std::vector<uint8_t> bytes = Stored(*a);
    ASSERT_GE(bytes.size(), 70u);
    // The tail starts with the version, with the exportable byte at +8 and the game ID at +9. It
    // ends with the link count and the group, four bytes each. Adding a field to the record moves
    // this start and the offsets below.
    const size_t at = bytes.size() - 70;   // the waypoint's own fields without links or fire point
    EXPECT_EQ(U32At(bytes, at), 0x106u);
    EXPECT_EQ(U32At(bytes, at + 4), 7u);
    EXPECT_EQ(U32At(bytes, at + 9), 0u);   // no game ID
    EXPECT_EQ(U32At(bytes, bytes.size() - 8), 0u);   // the invalid link is not written
    EXPECT_EQ(int32_t(U32At(bytes, bytes.size() - 4)), 2);

    // Version 0x100: only the links and the group follow the version.
    std::vector<uint8_t> old(bytes.begin(), bytes.begin() + long(at));
    // Writes version 0x100, no links and group 5, low byte first. What the old version lacks stays
    // at the defaults checked below.
    for (uint32_t v : {0x100u, 0u, 5u})
        for (int k = 0; k < 4; ++k)
            old.push_back(uint8_t(v >> (8 * k)));
    WayPointObject loaded;
    ASSERT_TRUE(Load(loaded, old));
    EXPECT_EQ(loaded.GetGroupID(), 5);
    EXPECT_EQ(loaded.GetVisionLevel(), 1.0f);
    EXPECT_EQ(loaded.m_VLRadiusFactor, 1.3f);
    EXPECT_EQ(loaded.GetFreeBox().max, Vector3(0, 0, 0));

    std::vector<uint8_t> bad = bytes;
    // Turns the version into 0x107, one above the 0x106 that is written now.
    bad[at] = 0x07;
    EXPECT_FALSE(Load(loaded, bad));
    EXPECT_TRUE(log.Saw("WARNING: Invalid store version for waypoint object"));
    bad = bytes;
    // A flag byte has to be 0 or 1, so a 2 makes the whole record fail.
    bad[at + 8] = 2;   // exportable byte
    EXPECT_FALSE(Load(loaded, bad));
    // A link count far beyond the file is refused.
    bad = bytes;
    for (int k = 0; k < 4; ++k)
        bad[bytes.size() - 8 + size_t(k)] = 0xFF;
    EXPECT_FALSE(Load(loaded, bad));
}

// The WAYP bytes of a small network: groups 0 and 1 joined by a portal, and one waypoint skipped.
TEST_F(WayPointTest, ExportTables)
{
    WayPointObject* a0 = Add(0, 0, 0);
    WayPointObject* b0 = Add(10, 0, 0);
    WayPointObject* a1 = Add(0, 30, 1);
    WayPointObject* portal = Add(5, 15, -1);
    WayPointObject* lonely = Add(50, 50, 0);   // no links: skipped
    Link(a0, b0);
    Link(a0, portal);
    Link(a1, portal);
    a0->SetVisionLevel(0.5f, true);
    (void)lonely;

    MemoryExporter e(true);   // with the type trace the mission file gets
    // Waypoints are sorted by group slot with portals last, so a0, b0, a1 and portal get the
    // indices 0 to 3. The letters checked below are one byte each in front of their table, which
    // is why the offsets take an extra step of 1.
    ASSERT_TRUE(ExportWayPointChunk(*world, e));
    EXPECT_FALSE(e.HasFailed()) << e.GetError();
    EXPECT_TRUE(log.Saw("Skiped"));
    const std::vector<uint8_t>& b = e.GetBytes();
    size_t at = 8;   // chunk id and size
    EXPECT_EQ(U32At(b, at), 0x2000u);
    EXPECT_EQ(U32At(b, at + 8), 4u);    // waypoints
    // The links a0-b0, a0-portal and a1-portal give three boxes, and with an entry for each
    // direction six link entries.
    EXPECT_EQ(U32At(b, at + 12), 3u);   // link boxes, one per two-way link
    EXPECT_EQ(U32At(b, at + 16), 6u);   // link entries
    EXPECT_EQ(U32At(b, at + 20), 0u);   // fire points
    EXPECT_EQ(U32At(b, at + 24), 2u);   // portal-group bytes
    EXPECT_EQ(U32At(b, at + 28), 2u);   // portal connections
    at += 32 + 24;
    EXPECT_EQ(b[at], 'n');
    // A slot has 40 bytes and begins with its number of waypoints: two in slot 0, one in slot 1
    // and the portal in slot 255. At +28 is the index of its first waypoint, which is 2 for slot 1
    // because a0 and b0 come before a1.
    const size_t slots = at + 1, slotSize = 4 + 24 + 12;
    EXPECT_EQ(U32At(b, slots), 2u);
    EXPECT_EQ(U32At(b, slots + slotSize), 1u);
    EXPECT_EQ(U32At(b, slots + slotSize + 28), 2u);   // slot 1's first waypoint
    EXPECT_EQ(U32At(b, slots + 255 * slotSize), 1u);
    EXPECT_EQ(U32At(b, slots + 32), 1u);   // slot 0's portal list
    at = slots + 256 * slotSize;
    EXPECT_EQ(b[at], 'f');
    EXPECT_EQ(U32At(b, at + 1), 0u);
    at += 5;
    EXPECT_EQ(b[at], 'i');
    // The two groups the portal joins, one byte each.
    EXPECT_EQ(b[at + 1], 0);
    EXPECT_EQ(b[at + 2], 1);
    at += 3;
    EXPECT_EQ(b[at], 'w');
    // The length is given in bytes, with 72 for each waypoint.
    EXPECT_EQ(U32At(b, at + 1), 4u * 72);
    const size_t w = at + 5;
    // The vision level is packed into one byte: 0.5 * 255 = 127.5, and the fraction is dropped.
    EXPECT_EQ(b[w + 1], 127);   // vision 0.5
    EXPECT_EQ(U32At(b, w + 20), 0xFFFFFFFFu);   // no game ID
    const size_t pw = w + 3 * 72;   // the portal is last (slot 255)
    EXPECT_EQ(b[pw], 1);   // export flags: portal
    // The slot number sits in the top byte, so 255 for the portal is shifted up by 24.
    EXPECT_EQ(U32At(b, pw + 16), 255u << 24);
    EXPECT_EQ(U16At(b, pw + 60), 2);
    EXPECT_EQ(U32At(b, pw + 64), 0u);
    at = w + 4 * 72;
    EXPECT_EQ(b[at], 'p');
    EXPECT_EQ(U32At(b, at + 1), 3u);   // the portal's sorted index, in slot 0's list
    // The portal table has no length in front. Its two connections take four bytes each, hence 8.
    at += 1 + 8;
    EXPECT_EQ(b[at], 'd');
    EXPECT_EQ(U32At(b, at + 1), 3u * 104);
    at += 5 + 3 * 104;
    EXPECT_EQ(b[at], 'l');
    // a0's entries: b0 and the portal with boxes 0 and 1; b0's entry back to a0 shares box 0.
    const size_t l = at + 5;
    // An entry is a box number followed by the index of the target. The first is box 0 to waypoint
    // 1, the second box 1, and the third, b0's way back, box 0 to waypoint 0.
    EXPECT_EQ(U32At(b, l), 0u);
    EXPECT_EQ(U32At(b, l + 4), 1u);
    EXPECT_EQ(U32At(b, l + 8), 1u);
    EXPECT_EQ(U32At(b, l + 16), 0u);
    EXPECT_EQ(U32At(b, l + 20), 0u);
    EXPECT_EQ(b.size(), l + 6 * 8);
    // -1 marks a waypoint that has no place in the tables, and ExportToGame below refuses it for
    // the same reason.
    EXPECT_EQ(lonely->m_ExportIndex, -1);

    // Per-object record: the game ID is 0 without one.
    MemoryExporter one;
    ASSERT_TRUE(a0->ExportToGame(&one));
    EXPECT_EQ(U32At(one.GetBytes(), 16), 0u);
    EXPECT_FALSE(lonely->ExportToGame(&one));
}

TEST_F(WayPointTest, OneWayLinksAndExcludedLayers)
{
    WayPointObject* a = Add(0, 0);
    WayPointObject* b = Add(10, 0);
    WayPointObject* c = Add(20, 0);
    Link(a, b);
    Link(b, c);
    a->AddLink(c);   // earlier to later, no link back
    // A one-way link passes the network check when its waypoint is exportable. Otherwise the link
    // from a to c would be reported as an error.
    c->m_Exportable = b->m_Exportable = a->m_Exportable = true;
    MemoryExporter e;
    ASSERT_TRUE(ExportWayPointChunk(*world, e));
    // The one-way link gets a box of its own, just like the two-way ones.
    EXPECT_EQ(U32At(e.GetBytes(), 8 + 12), 3u);   // a-b, a-c, b-c

    LayerRecord* layer = world->AddLayer("Hidden");
    layer->SetFlags(LAYER_NOT_EXPORTED);
    for (WayPointObject* wp : {a, b, c})
        wp->SetLayer(layer);
    MemoryExporter none;
    // With every waypoint on a layer that isn't exported the chunk is left out entirely, without
    // even a header.
    EXPECT_FALSE(ExportWayPointChunk(*world, none));
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST_F(WayPointTest, PropertyRowsOfASelection)
{
    WayPointObject* a = Add(0, 0, 1);
    WayPointObject* b = Add(10, 0, 2);
    a->SetVisionLevel(0.3f, true);
    b->SetVisionLevel(0.5f, true);
    Select({a, b});
    PropertyRowList rows;
    a->FillPropertyRows(rows);
    ASSERT_NE(rows.Find("GroupID"), nullptr);
    // The groups 1 and 2 differ, so the row shows 0 instead of one of them. The vision levels
    // differ as well, and their row falls back to 1.
    EXPECT_EQ(rows.Find("GroupID")->intValue, 0);
    EXPECT_FALSE(rows.Find("Portal")->checked);
    ASSERT_NE(rows.Find("VisionLevel~"), nullptr);
    EXPECT_EQ(rows.Find("VisionLevel~")->floatValue, 1.0f);

    a->SetGroupID(-1);
    b->SetGroupID(-1);
    PropertyRowList portals;
    a->FillPropertyRows(portals);
    // A selection made up of portals has no group to edit, so the row is missing.
    EXPECT_EQ(portals.Find("GroupID"), nullptr);
    EXPECT_TRUE(portals.Find("Portal")->checked);

    // The call on a changes the whole selection, b included. The text is cut to four characters,
    // and below a dash becomes a space and a short ID is filled up, so "a-b" turns into "a b ".
    a->OnPropertyChanged(24, LuaValue::Str("abcdef"));
    EXPECT_EQ(a->GetGameUID(), "abcd");
    EXPECT_EQ(b->GetGameUID(), "abcd");
    a->OnPropertyChanged(24, LuaValue::Str("a-b"));
    EXPECT_EQ(a->GetGameUID(), "a b ");

    // OffsetX +2 on a fire point facing +x moves it by (0, 0, 2) and keeps the fire position.
    Select({a});
    a->SetGroupID(0);
    a->SetFirePoint(true);
    const Vector3 fire = a->GetFirePosition();
    a->OnPropertyChanged(11, LuaValue::Float(2.0f));
    Vector3 p;
    a->GetPosition(&p);
    EXPECT_NEAR(p.z, 2.0f, 1e-5f);
    EXPECT_NEAR((a->GetFirePosition() - fire).GetLength(), 0.0f, 1e-5f);
}

TEST_F(WayPointTest, GroupIdsAreHeldToTheTableWhereTheyEnter)
{
    // A group beyond 254 once sized the link builder's tables to the group (gigabytes for 2000000000).
    enum Entry { kScript, kGridRow, kLevelLoad };
    struct Case {
        Entry entry;
        int32_t given, kept;
        bool warned;
    };
    // Values outside the range are moved to the nearest end with a warning, while 12, 254 and -1
    // pass silently. The top is 254 because slot 255 of the exported table belongs to the portals.
    const Case cases[] = {
        {kScript, 2000000000, 254, true}, {kScript, -7, -1, true},      {kScript, 12, 12, false},
        {kGridRow, 100000, 254, true},    {kGridRow, -2, -1, true},     {kGridRow, 254, 254, false},
        {kLevelLoad, 2000000000, 254, true}, {kLevelLoad, -7, -1, true}, {kLevelLoad, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << int(c.entry) << " group " << c.given);
        WayPointObject* wp = Add(0, 0, 3);
        // Hides the fixture's log, so that a warning from an earlier case can't count for this
        // one.
        ScopedCollect log;
        switch (c.entry) {
        case kScript: wp->SetValue(LuaValue::Str("GroupID"), LuaValue::Int(c.given)); break;
        case kGridRow:
            Select({wp});
            wp->OnPropertyChanged(1, LuaValue::Int(c.given));
            break;
        case kLevelLoad: {
            std::vector<uint8_t> bytes = Stored(*wp);
            // Overwrites the last four bytes of a good record, low byte first, so the bad group
            // arrives by way of the loader.
            for (int k = 0; k < 4; ++k)   // the group closes the record
                bytes[bytes.size() - 4 + size_t(k)] = uint8_t(uint32_t(c.given) >> (8 * k));
            ASSERT_TRUE(Load(*wp, bytes));
            break;
        }
        }
        EXPECT_EQ(wp->GetGroupID(), c.kept);
        EXPECT_EQ(log.Saw("is outside -1..254"), c.warned);
        ClearUndoHistory();   // the script's and the row's steps name the waypoint
        world->DetachObject(wp);
        delete wp;
    }
}

TEST_F(WayPointTest, ScriptPropertiesWithUndo)
{
    // Starts with an empty history, so that UndoLast meets steps made in this test.
    ClearUndoHistory();
    WayPointObject* portal = Add(0, 0, -1);
    portal->SetValue(LuaValue::Str("GroupID"), LuaValue::Int(3));
    EXPECT_EQ(portal->GetGroupID(), 3);
    EXPECT_NE(portal->GetModel()->GetName().find("WayPoint.zmf"), std::string::npos);
    // Undo has to go through the group change and not just restore the number, because the portal
    // model must come back too.
    UndoLast();
    EXPECT_TRUE(portal->IsPortal());
    EXPECT_NE(portal->GetModel()->GetName().find("WayPortal"), std::string::npos);

    LuaValue out;
    portal->GetValue(out, LuaValue::Str("Game UID"));
    EXPECT_STREQ(out.ToString(), "");
    // Fire-point names do nothing on a waypoint that is not one.
    portal->SetValue(LuaValue::Str("Static direction"), LuaValue::Bool(true));
    EXPECT_FALSE(portal->IsFirePoint());
    portal->SetValue(LuaValue::Str("Fire point"), LuaValue::Bool(true));
    EXPECT_TRUE(portal->IsFirePoint());
    portal->SetValue(LuaValue::Str("Flip direction"), LuaValue::Bool(true));
    EXPECT_TRUE(portal->GetFirePoint()->flags & FIREPOINT_FLIP_DIRECTION);
    // Takes back the flip alone. The step that made it a fire point is older and stays, so
    // GetFirePoint still has something to return.
    UndoLast();
    EXPECT_FALSE(portal->GetFirePoint()->flags & FIREPOINT_FLIP_DIRECTION);
    portal->GetValue(out, LuaValue::Str("portal"));
    EXPECT_TRUE(out.ToBool());
    // The undo steps refer to the waypoint, so they are dropped before TearDown takes the World
    // down.
    ClearUndoHistory();
}

TEST_F(WayPointTest, CloneOfAFirePoint)
{
    WayPointObject* a = Add(0, 0, 4);
    a->SetFirePoint(true);
    a->GetFirePoint()->offsetX = 3.0f;
    // Set by hand with no classes loaded, which shows that the clone copies the index as it is.
    a->GetFirePoint()->classIndex = 2;
    a->SetGameUID("wxyz");
    a->AddLink(Add(10, 0, 4));
    std::unique_ptr<ObjectClass> copy = a->Clone();
    // The cast gives a typed view, and copy stays the owner.
    auto* c = dynamic_cast<WayPointObject*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsFirePoint());
    EXPECT_EQ(c->GetFirePoint()->offsetX, 3.0f);
    EXPECT_EQ(c->GetFirePoint()->classIndex, 2);
    EXPECT_EQ(c->GetGroupID(), 4);
    // Links and the game ID are not copied. A copied ID would at once make the clone a twin of the
    // waypoint it came from.
    EXPECT_TRUE(c->GetLinks().empty());
    EXPECT_TRUE(c->GetGameUID().empty());
}

} // namespace
} // namespace Zint::Test

// Actors: store versions with the job, export checks and the job record, typed AI parameters, the
// overlays through a recording painter, the group search, the decamouflage conversion and the state
// machine path.
#include "World/Objects/tests/EntityFixture.h"

#include "Kernel/MemoryExporter.h"

#include "Kernel/FourCC.h"
#include "Kernel/TextHelpers.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace Zint::Test {
namespace {

using TM = ITemplateManager;

// Builds one template parameter by hand. Numbers, flags and selections go into the first value
// slot, strings and names into text; the part a type does not use keeps its default.
TM::Declaration Param(int32_t type, const char* name, uint32_t value = 0, const char* text = "")
{
    TM::Declaration d;
    d.Decl = type;
    d.name = name;
    d.value[0] = value;
    d.text = text;
    return d;
}
TM::Declaration FloatParam(const char* name, float f)
{
    // The number goes in through SetFloat because Param takes an unsigned integer and would drop
    // the fraction.
    TM::Declaration d = Param(TM::T_FLOAT, name);
    d.SetFloat(0, f);
    return d;
}

// Answers the actors' questions about waypoints, anchors and jobs from plain lists that a test
// fills. With nothing filled in it knows no waypoint and no anchor, and "patrol" is its one job.
class FakeAI : public IActorAIServices {
public:
    ObjectClass* FindWayPoint(uint32_t id, Vector3* position) override
    {
        for (const auto& w : waypoints)
            if (w.first == id) {
                *position = w.second;
                // The same object stands for each waypoint in the list. If a test fills waypoints
                // but leaves dummy empty, the result is null, just as when nothing matches.
                return dummy.get();
            }
        return nullptr;
    }
    void ForEachAnchor(const std::function<void(const ActorAnchor&)>& visit) override
    {
        for (const ActorAnchor& a : anchors)
            visit(a);
    }
    bool FindJob(const char* name, std::string* jobName, const ITemplateManager** declaration) override
    {
        (void)declaration;
        // The comparison is exact, case included. The caller's declaration pointer is left as it
        // was, so a job found here brings no parameter declaration with it.
        for (const std::string& j : jobs)
            if (j == name) {
                if (jobName)
                    *jobName = j;
                return true;
            }
        return false;
    }
    // Replaces whatever the caller's list held instead of adding to it.
    void CollectIdleJobs(const ActorObject&, std::vector<std::string>& names) override { names = idleJobs; }

    std::unique_ptr<TestObject> dummy;   // the waypoint found (made by the test that needs it)
    std::vector<std::pair<uint32_t, Vector3>> waypoints;
    std::vector<ActorAnchor> anchors;
    std::vector<std::string> jobs{"patrol"};
    std::vector<std::string> idleJobs;
};

// The stream prints up to six significant digits and drops trailing zeros, so 10.0 becomes "10"
// and 19.33333 becomes "19.3333". The expected texts below are written to match.
std::string V(const Vector3& v)
{
    std::ostringstream s;
    s << v.x << "," << v.y << "," << v.z;
    return s.str();
}

// Turns each drawing call into one line of text in call order, so a test can compare a whole
// overlay, its order and colours included, with plain strings.
class RecordingPainter : public IActorOverlayPainter {
public:
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override { Add("line " + V(a) + " " + V(b), color); }
    void Cone(const Vector3& base, const Vector3& axis, float length, float radius, uint32_t color) override
    {
        // The tip is recorded instead of the base and axis, so the text shows the point at which
        // the arrow ends.
        const Vector3 tip = base + axis * length;
        std::ostringstream s;
        s << "cone tip " << V(tip) << " r " << radius;
        Add(s.str(), color);
    }
    void WireSphere(const Vector3& c, float r, uint32_t color) override
    {
        std::ostringstream s;
        s << "sphere " << V(c) << " r " << r;
        Add(s.str(), color);
    }
    void WireBox(const Vector3& a, const Vector3& b, uint32_t color) override { Add("wirebox " + V(a) + " " + V(b), color); }
    void SolidBox(const Vector3& a, const Vector3& b, uint32_t color) override { Add("box " + V(a) + " " + V(b), color); }
    void Fan(const Vector3& eye, const std::vector<Vector3>& points, uint32_t color) override
    {
        // The text holds just the eye point. The outline is kept aside for numeric checks, and a
        // second fan would replace the first.
        fan = points;
        Add("fan " + V(eye), color);
    }
    void Add(const std::string& what, uint32_t color)
    {
        std::ostringstream s;
        // Hexadecimal output has lower-case digits and no prefix, so 0x8000C800 is recorded as
        // #8000c800.
        s << what << " #" << std::hex << color;
        calls.push_back(s.str());
    }
    std::string Joined() const
    {
        std::string all;
        for (const std::string& c : calls)
            all += c + "\n";
        return all;
    }
    std::vector<std::string> calls;
    std::vector<Vector3> fan;
};

class ActorObjectTest : public EntityFixture {
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The actors reach the fake through a pointer to this fixture's member, so TearDown
        // withdraws it before the base class cleans up.
        SetActorAIServices(&ai);
    }
    void TearDown() override
    {
        SetActorAIServices(nullptr);
        EntityFixture::TearDown();
    }
    // An actor attached to the World at a position, with the given template parameters.
    ActorObject* AddActor(const char* name, const Vector3& at, std::vector<TM::Declaration> params = {})
    {
        auto actor = std::make_unique<ActorObject>();
        actor->SetName(name);
        actor->GetParams().m_Params = std::move(params);
        // Name, parameters and position are set before the actor is attached, so the World
        // receives it complete.
        actor->SetPosition(&at);
        ActorObject* raw = actor.get();
        EXPECT_TRUE(world->AttachObject(raw));
        // From here the World owns the actor. The returned pointer is for use in the test and must
        // not be deleted.
        actor.release();
        return raw;
    }
    FakeAI ai;
};

TEST_F(ActorObjectTest, StoreVersionsCarryTheJob)
{
    ActorObject a;
    a.SetName("Guard01");
    a.SetJobName("patrol");
    a.GetJobParams().m_Params = {Param(TM::T_STRING, "Follow", 0, "GRD2")};
    TempFile f;
    ASSERT_TRUE(a.Serialize(f.f, true));
    std::vector<uint8_t> bytes = f.Bytes();
    ActorObject back;
    TempFile in(bytes);
    ASSERT_TRUE(back.Serialize(in.f, false));
    EXPECT_EQ(std::ftell(in.f), long(bytes.size()));
    EXPECT_STREQ(back.GetJobName().GetText(), "patrol");
    // Stored as "Follow" and asked for as "follow": parameter names are found regardless of case.
    ASSERT_NE(back.GetJobParams().FindParam("follow"), nullptr);
    EXPECT_EQ(back.GetJobParams().FindParam("follow")->text, "GRD2");

    // Without a job only the empty name follows the entity record; as 0x101 nothing follows.
    ActorObject none;
    none.SetName("Guard02");
    TempFile g;
    ASSERT_TRUE(none.Serialize(g.f, true));
    std::vector<uint8_t> old = g.Bytes();
    // The empty job name takes three bytes, 1 0 0, at the very end. Cutting them off leaves what a
    // 0x101 record would hold, apart from the version.
    ASSERT_EQ(std::vector<uint8_t>(old.end() - 3, old.end()), (std::vector<uint8_t>{1, 0, 0}));
    old.resize(old.size() - 3);
    TestObject plain(OBJ_CLASSID_ENTITY);
    plain.SetName("Guard02");
    TempFile p;
    ASSERT_TRUE(plain.Serialize(p.f, true));
    // An entity of the same name, written alone, is exactly as long as the entity part of the
    // actor's record. Its size is therefore the offset of the actor's own version.
    const size_t base = p.Bytes().size();
    ASSERT_EQ(old[base], 0x02);
    // The version is stored low byte first, so changing this one byte from 0x02 to 0x01 turns
    // 0x102 into 0x101.
    old[base] = 0x01;
    TempFile oldIn(old);
    ActorObject fromOld;
    // Loading a record without a job has to empty the name. A name set beforehand shows the
    // difference between clearing it and leaving it alone.
    fromOld.SetJobName("stale");
    ASSERT_TRUE(fromOld.Serialize(oldIn.f, false));
    EXPECT_EQ(std::ftell(oldIn.f), long(old.size()));
    EXPECT_TRUE(fromOld.GetJobName().IsEmpty());
    TempFile again;
    ASSERT_TRUE(fromOld.Serialize(again.f, true));
    EXPECT_EQ(again.Bytes()[base], 0x02) << "stored as 0x102";
}

TEST_F(ActorObjectTest, ExportChecksIdentityTemporaryActorsAndJobs)
{
    MakeWorld();
    ActorObject* first = AddActor("Guard01", {0, 0, 0});
    ActorObject* second = AddActor("Guard02", {5, 0, 0});
    first->SetTemplatePath("Actor\\Guard");
    second->SetTemplatePath("Actor\\Guard");
    first->SetUniqueId(StringToFourCC("GRD1"));
    second->SetUniqueId(StringToFourCC("GRD1"));
    MemoryExporter out;
    // Both actors carry GRD1, so the first fails against the second. The refusal comes before any
    // output, which keeps a half-written actor out of the game file.
    EXPECT_FALSE(first->ExportToGame(&out));
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_TRUE(log.Has("Error: Actor Guard01 and actor Guard02 has equals unique ID"));
    EXPECT_TRUE(second->ExportToGame(&out)) << "only later actors are compared";
    EXPECT_TRUE(log.Has("WARNING!!! Actor <Guard02> has no job"));
    // The job record closes the entity's: the empty name and u32 0.
    const std::vector<uint8_t>& b = out.GetBytes();
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 7, b.end()), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0}));

    // Removing the second actor's id ends the clash, so the first can be exported from here on.
    second->SetUniqueId(0);
    first->SetJobName("patrol");
    first->GetJobParams().m_Params = {Param(TM::T_INT, "Laps", 3)};
    out.Clear();
    log.m_text.clear();
    ASSERT_TRUE(first->ExportToGame(&out));
    EXPECT_FALSE(log.Has("WARNING!!!"));
    Bytes tail;
    tail.Str("patrol");
    const std::vector<uint8_t>& e = out.GetBytes();
    const std::string all(e.begin(), e.end());
    // The explicit length of 4 keeps the zero byte at the end, which a plain C string would lose.
    // The search covers the name and these four bytes as one piece, so nothing may lie between
    // them.
    EXPECT_NE(all.find(std::string(tail.data.begin(), tail.data.end()) + std::string("PT\xC8\0", 4)), std::string::npos)
        << "the job name, then the job's parameters";

    // A job is called bad when the services do not know it, as "wander", or when it has no
    // parameters, as "patrol" in the second row. The idle jobs "hard" and "sleep" lack "normal",
    // so the first of them is named; with "normal" anywhere in the list there is no warning, even
    // behind "hard".
    const struct {
        const char* job;
        bool params;
        std::vector<std::string> idle;
        const char* warning;
    } cases[] = {
        {"wander", true, {}, "WARNING!!! Actor <Guard01> has bad job <wander>"},
        {"patrol", false, {}, "WARNING!!! Actor <Guard01> has bad job <patrol>"},
        {"patrol", true, {"hard", "sleep"}, "Warning: Actor <Guard01> has non-default job <hard> for normal difficulty level"},
        {"patrol", true, {"hard", "normal"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        first->SetJobName(c.job);
        first->GetJobParams().m_Params.clear();
        if (c.params)
            first->GetJobParams().m_Params = {Param(TM::T_INT, "Laps", 3)};
        ai.idleJobs = c.idle;
        log.m_text.clear();
        // These are warnings, so the export succeeds in each of the four cases.
        EXPECT_TRUE(first->ExportToGame(&out));
        // The two fragments used for the quiet case cover both spellings, "Warning" and "WARNING".
        if (c.warning)
            EXPECT_TRUE(log.Has(c.warning)) << log.m_text;
        else
            EXPECT_FALSE(log.Has("arning") || log.Has("ARNING")) << log.m_text;
    }

    // The text "temp" in this parameter marks a temporary actor. Like a duplicate id, it stops the
    // export with nothing written.
    first->GetParams().m_Params.push_back(Param(TM::T_STRING, "editor info", 0, "temp"));
    out.Clear();
    EXPECT_FALSE(first->ExportToGame(&out));
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_TRUE(log.Has("Error: Try to export temp actor <Guard01>"));
}

TEST_F(ActorObjectTest, TypedParametersReadOnlyTheirTypes)
{
    ActorObject a;
    a.GetParams().m_Params = {Param(TM::T_INT, "AI_Group", 4),          FloatParam("AI_Group_2", 7),
                              Param(TM::T_TEXTSELECT, "AI_IdleGroup", 2), Param(TM::T_BOOL, "AI_CanCallAlert", 1),
                              Param(TM::T_INT, "AI_AlertGroup", 0x1FF),   Param(TM::T_OBJECTNAME, "AI_Form", 0, "wedge"),
                              FloatParam("AI_GroupRadius", 25),          Param(TM::T_BOOL, "AI_TelepathicAlert", 0)};
    EXPECT_EQ(a.GetGroup(0), 4);
    // Minus one stands for "no group", whether the parameter is missing, as for the disable group,
    // or has the wrong type, as here.
    EXPECT_EQ(a.GetGroup(1), -1) << "a float is no group";
    EXPECT_EQ(a.GetIdleGroup(), 2);
    EXPECT_EQ(a.GetDisableGroup(), -1);
    EXPECT_TRUE(a.CanCallAlert());
    EXPECT_FALSE(a.IsTelepathicAlert());
    // The alert group is limited to one byte: the stored 0x1FF, 511, comes back as 0xFF, 255.
    EXPECT_EQ(a.GetAlertGroup(), 0xFF);
    EXPECT_EQ(a.GetForm(), "wedge");
    EXPECT_EQ(a.GetFloatParam("AI_GroupRadius"), 25.0f);
    EXPECT_EQ(a.GetFloatParam("AI_Group"), -1.0f);
    EXPECT_EQ(a.GetTextParam("AI_Group"), "");
    // Setters look at the type too. AI_Group_2 is a float, so the integer 9 is dropped and 7
    // stays; a selection such as AI_IdleGroup does accept an integer, as the next check shows.
    a.SetIntParam("AI_Group_2", 9);
    EXPECT_EQ(a.GetParams().FindParam("AI_Group_2")->GetFloat(0), 7.0f) << "written only into its own types";
    a.SetIdleGroup(6);
    EXPECT_EQ(a.GetIdleGroup(), 6);
    a.SetBoolParam("AI_TelepathicAlert", true);
    EXPECT_TRUE(a.IsTelepathicAlert());
    EXPECT_TRUE(a.HasGroup());
    ActorObject b;
    b.GetParams().m_Params = {Param(TM::T_INT, "AI_Group", 1), Param(TM::T_INT, "AI_Group_2", 4)};
    // The slots are compared crosswise: group 4 is in a's first slot and b's second. An actor with
    // no groups at all has nothing in common with b, which gives -1.
    EXPECT_EQ(a.GetCommonGroup(b), 4);
    EXPECT_EQ(b.GetCommonGroup(ActorObject()), -1);
}

TEST_F(ActorObjectTest, AlertOverlayDrawsTheSphereOnlyForAGroupButAlwaysTheAnchorLine)
{
    MakeWorld();
    TestObject anchorObject(OBJ_CLASSID_TAGPOINT);
    anchorObject.SetName("Anchor01");
    // An anchor entry holds its object, its four-character id, its use group and its position.
    ai.anchors = {{&anchorObject, StringToFourCC("ANC1"), 5, {10, 0, 0}}};
    // Both parameters exist but are off or empty, so the checks after SetAlertAnchor show that it
    // turned the alert on, stored the anchor's id as text and switched the overlay flag on.
    ActorObject* a = AddActor("Guard01", {0, 0, 0},
                              {Param(TM::T_BOOL, "AI_CanCallAlert", 0), Param(TM::T_STRING, "AI_AlertAnchor", 0, "")});
    a->SetAlertAnchor(ai.anchors[0], 3);
    EXPECT_TRUE(a->CanCallAlert());
    EXPECT_EQ(a->GetTextParam("AI_AlertAnchor"), "ANC1");
    EXPECT_EQ(a->GetEntityFlags() & ACTOR_SHOW_ALERT, uint32_t(ACTOR_SHOW_ALERT));
    RecordingPainter with;
    a->DrawOverlays(with);
    // The line runs from 20 above the actor to 10 above the anchor: the anchor at 10,0,0 is met at
    // 10,10,0, where the arrow's tip lies too.
    EXPECT_EQ(with.Joined(), "line 0,20,0 10,10,0 #ffffffff\ncone tip 10,10,0 r 1 #ffff0000\n") << "no group parameter";

    a->GetParams().m_Params.push_back(Param(TM::T_INT, "AI_AlertGroup", 3));
    RecordingPainter grouped;
    a->DrawOverlays(grouped);
    ASSERT_FALSE(grouped.calls.empty());
    EXPECT_EQ(grouped.calls[0], "sphere 0,20,0 r 3.5 #ffffff00");
    // The sphere comes first, and the line and the cone to the anchor follow it as before.
    EXPECT_EQ(grouped.calls.size(), 3u);

    a->GetParams().m_Params.push_back(Param(TM::T_BOOL, "AI_TelepathicAlert", 1));
    RecordingPainter telepathic;
    a->DrawOverlays(telepathic);
    // For a telepathic alert the anchor is not drawn. A vertical line from 10 to 30 passes through
    // the sphere's centre at 20 instead.
    EXPECT_EQ(telepathic.Joined(), "sphere 0,20,0 r 3.5 #ffffff00\nline 0,10,0 0,30,0 #ffffff00\n");
}

TEST_F(ActorObjectTest, IdleAnchorChainNeedsEveryQueueEntry)
{
    MakeWorld();
    TestObject a1(OBJ_CLASSID_TAGPOINT), a2(OBJ_CLASSID_TAGPOINT);
    // The idle group used below is 5. ANC1 and ANC2 belong to it, while ANC3 has use group 6 and
    // must never be joined to the actor.
    ai.anchors = {{&a1, StringToFourCC("ANC1"), 5, {10, 0, 0}},
                  {&a2, StringToFourCC("ANC2"), 5, {20, 0, 0}},
                  {&a2, StringToFourCC("ANC3"), 6, {30, 0, 0}}};
    ActorObject* a = AddActor("Guard01", {0, 0, 0}, {Param(TM::T_INT, "AI_IdleGroup", 5)});
    a->SetShowIdleGroup(true);
    a->SetJobName("patrol");
    auto& job = a->GetJobParams().m_Params;
    // The queue visits ANC1, ANC2 and ANC1 again. ANC9 does not exist, but the empty entry before
    // it ends the queue, so it does not spoil the chain.
    job = {Param(TM::T_BOOL, "Can use anchors", 1), Param(TM::T_STRING, "AnchorQueue0", 0, "ANC1"),
           Param(TM::T_STRING, "AnchorQueue1", 0, "ANC2"), Param(TM::T_STRING, "AnchorQueue2", 0, "ANC1"),
           Param(TM::T_STRING, "AnchorQueue3", 0, ""), Param(TM::T_STRING, "AnchorQueue4", 0, "ANC9")};
    RecordingPainter chain;
    a->DrawOverlays(chain);
    // Each leg starts where the last one ended. Anchors are met 5 above their position, and the
    // second visit to ANC1 at 5 - 3 = 2, so that the two arrows do not cover each other.
    EXPECT_EQ(chain.Joined(),
              "line 0,19,0 0,19,0 #ff00ff00\n"
              "cone tip 10,5,0 r 1 #ff00ff00\nline 0,19,0 10,5,0 #ff00ff00\n"
              "cone tip 20,5,0 r 1 #ff00ff00\nline 10,5,0 20,5,0 #ff00ff00\n"
              "cone tip 10,2,0 r 1 #ff00ff00\nline 20,5,0 10,2,0 #ff00ff00\n")
        << "the second visit of an anchor 3 lower; the queue stops at the first empty entry";

    // One entry without its anchor (of another use group) draws no chain at all.
    job[2].text = "ANC3";
    // Index 2 is AnchorQueue1, because the list starts with the "Can use anchors" flag. Its anchor
    // exists but has use group 6, which counts as not found, and even the valid first leg is then
    // left out.
    RecordingPainter broken;
    a->DrawOverlays(broken);
    EXPECT_EQ(broken.Joined(), "line 0,19,0 0,19,0 #ff00ff00\n");

    // Without a queue: a line to every anchor of the group.
    job.clear();
    RecordingPainter plain;
    a->DrawOverlays(plain);
    // ANC3 gets no line, being outside group 5. These lines carry no arrow, unlike the legs of a
    // chain.
    EXPECT_EQ(plain.Joined(), "line 0,19,0 0,19,0 #ff00ff00\nline 0,19,0 10,5,0 #ff00ff00\nline 0,19,0 20,5,0 #ff00ff00\n");
}

TEST_F(ActorObjectTest, VisionConeGameInfoAndLinks)
{
    MakeWorld();
    ActorObject* a = AddActor("Guard01", {0, 0, 0},
                              {Param(TM::T_INT, "AI_DecamouflageLevel", 1), Param(TM::T_INT, "AI_AlertDecamouflageLevel", 4),
                               FloatParam("AI_DecamouflageRadius", 2), FloatParam("AI_DecamouflagePotentialRadius", 6)});
    ActorObject* b = AddActor("Guard02", {8, 0, 0});
    b->SetUniqueId(StringToFourCC("GRD2"));
    ai.waypoints = {{StringToFourCC("WAY1"), {0, 0, 9}}};
    ai.dummy = std::make_unique<TestObject>(OBJ_CLASSID_WAYPOINT);
    a->SetJobName("AI_JOB_PATROL_MULTIPLE");
    // Three kinds of link: a waypoint that the services find, an actor link set to "NONE", which
    // draws nothing, and an actor to follow, found by its unique id.
    a->GetJobParams().m_Params = {Param(TM::T_STRING, "Return place waypoint", 0, "WAY1"),
                                  Param(TM::T_STRING, "Connected actor", 0, "NONE"),
                                  Param(TM::T_STRING, "Follow", 0, "GRD2")};
    a->SetEntityFlags(ACTOR_SHOW_VISION | ACTOR_SHOW_GAME_INFO);
    RecordingPainter p;
    a->DrawOverlays(p);
    // The order is part of the check. The bar over the head runs from 18 to 22, and level 1 fills
    // a third of it in red: 18 + 4 / 3 = 19.3333, with the rest in green. The spheres at the end
    // use the two radii, 2 and 6.
    const std::vector<std::string> want = {
        "fan 0,18,0 #8000c800",
        "line 0,2,0 0,2,9 #ffff0000",
        "line 0,4,0 8,6,0 #ffff00ff",
        "wirebox -0.25,18,-0.25 0.25,22,0.25 #ff000000",
        "box -0.25,18,-0.25 0.25,19.3333,0.25 #ffff0000",
        "wirebox -0.25,18,-0.25 0.25,19.3333,0.25 #ff000000",
        "box -0.25,19.3333,-0.25 0.25,22,0.25 #ff00ff00",
        "wirebox -0.25,19.3333,-0.25 0.25,22,0.25 #ff000000",
        "sphere 0,0,0 r 2 #ffff0000",
        "sphere 0,0,0 r 6 #ffffff00",
    };
    EXPECT_EQ(p.calls, want) << p.Joined();
    // 100 degrees in steps of 0.02 radians around the look direction (-z with no rotation).
    ASSERT_EQ(p.fan.size(), 88u);
    // Point 44 lies 0.88 radians from the edge, where the half angle is 0.873, so it is within
    // 0.01 radians of the look direction and its z is almost the full -600.
    const Vector3 middle = p.fan[44] - Vector3{0, 18, 0};
    EXPECT_NEAR(middle.z, -600.0f, 1.0f);
    // The eye is at x and z 0, so the point's own coordinates give the angle. The fan starts 50
    // degrees towards +x.
    EXPECT_NEAR(std::atan2(p.fan[0].x, -p.fan[0].z), 50.0f * 0.017453292f, 1e-3f);
    // The fake lives as long as the fixture, past TearDown, so its object is released here.
    ai.dummy.reset();
}

TEST_F(ActorObjectTest, GroupSearchFindsItselfAndStopsAtTheCapacity)
{
    MakeWorld();
    ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
    WriteModel("man.zmf");
    // The four actors separate the two ways of matching. Near stands 30 away in another group, Far
    // shares group 1 but stands 400 away, and Other is both distant and in a different group.
    const auto grouped = [](int g) { return std::vector<TM::Declaration>{Param(TM::T_INT, "AI_Group", uint32_t(g))}; };
    ActorObject* a = AddActor("A", {0, 0, 0}, grouped(1));
    ActorObject* near = AddActor("Near", {30, 0, 0}, grouped(2));
    ActorObject* far = AddActor("Far", {400, 0, 0}, grouped(1));
    ActorObject* other = AddActor("Other", {450, 0, 0}, grouped(3));
    for (ActorObject* x : {a, near, far, other})
        ASSERT_TRUE(x->LoadModel("man.zmf", 0));
    for (ActorObject* x : {a, near, far, other}) {
        Vector3 p;
        x->GetPosition(&p);
        x->SetPosition(&p);
    }
    ActorObject* found[8] = {};
    const int n = a->FindGroupActors(found, 8, 3);
    ASSERT_EQ(n, 3);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(found[i]->GetName());
    // The search promises no order here, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Far", "Near"}));
    // Three actors match, but the capacity given is 2, so the search stops there and returns the
    // number written, not the number of matches.
    EXPECT_EQ(a->FindGroupActors(found, 2, 3), 2);
    EXPECT_EQ(a->FindGroupActors(found, 8, 2), 2) << "by group only: itself and Far";
}

TEST_F(ActorObjectTest, DecamouflageConversionAndStateMachinePath)
{
    WriteModel("man.zmf");
    // Each template has to declare the five parameters, because the setters used below write just
    // into parameters that exist with the right type.
    WriteTemplates("actors.zintvs", "Actor", [](Script& root) {
        for (const char* name : {"Guard", "Base", "Loop1", "Loop2"}) {
            Script* ex = AddTemplate(root, "Actor", name, "man.zmf")->AddBlock("exportable");
            Bool(ex, "AI_DecamouflageAsOfficer", false);
            Bool(ex, "AI_DecamouflageOfficer", false);
            Bool(ex, "AI_DecamouflageOnAlert", false);
            Ints(ex, "AI_DecamouflageLevel", {0});
            Ints(ex, "AI_AlertDecamouflageLevel", {0});
        }
    });
    std::filesystem::create_directories(dir / "Scripts" / "Templates");
    SetPathID("scripts", (dir / "Scripts").string().append("/").c_str());
    // This script gives the animation data per template. Guard copies from Base, which names a
    // state machine, while Loop1 and Loop2 copy from each other and name none.
    Script sm;
    sm.InitRoot();
    Text(sm.AddBlock("Actor", "Guard")->AddBlock("Animation"), "CopyFrom", "Base");
    Text(sm.AddBlock("Actor", "Base")->AddBlock("Animation"), "StateMachine", "Anims\\base.sm");
    Text(sm.AddBlock("Actor", "Loop1")->AddBlock("Animation"), "CopyFrom", "Loop2");
    Text(sm.AddBlock("Actor", "Loop2")->AddBlock("Animation"), "CopyFrom", "Loop1");
    // The file has to lie under the "scripts" alias, set above, before the state machine paths are
    // asked for.
    ASSERT_TRUE(sm.Save((dir / "Scripts" / "Templates" / "Actors.zintvs").string().c_str()));
    LoadLibrary();
    MakeWorld();

    // The last two columns are the levels expected after conversion. Both officer flags give 3 and
    // the first alone gives 2. The alert flag sets the alert level to the level plus 2, so Base
    // gets 2 + 2 = 4 and Loop1 gets 0 + 2 = 2.
    const struct {
        const char* name;
        bool asOfficer, officer, onAlert;
        int level, alertLevel;
    } cases[] = {
        {"Guard", true, true, true, 3, 0},   // level 3: the alert level stays
        {"Base", true, false, true, 2, 4},
        {"Loop1", false, false, true, 0, 2},
        {"Loop2", false, false, false, 0, 0},
    };
    std::vector<ActorObject*> actors;
    for (const auto& c : cases) {
        ActorObject* a = AddActor(c.name, {0, 0, 0});
        ASSERT_TRUE(a->SetTemplate(*library->FindTemplateByPath((std::string("Actor\\") + c.name).c_str())));
        a->SetBoolParam("AI_DecamouflageAsOfficer", c.asOfficer);
        a->SetBoolParam("AI_DecamouflageOfficer", c.officer);
        a->SetBoolParam("AI_DecamouflageOnAlert", c.onAlert);
        actors.push_back(a);
    }
    // Guard has no state machine of its own, so the lookup goes on to Base and puts the "game:"
    // alias before the path found there.
    EXPECT_EQ(actors[0]->GetStateMachinePath(), "game:Anims\\base.sm") << "through CopyFrom";
    EXPECT_EQ(actors[1]->GetStateMachinePath(), "game:Anims\\base.sm");
    EXPECT_EQ(actors[2]->GetStateMachinePath(), "") << "a CopyFrom cycle ends";

    // One selected object that is not an actor: nothing changes.
    TestObject other(OBJ_CLASSID_SOUND);
    ISelectionManager& selection = world->GetSelectionManager();
    for (ActorObject* a : actors)
        selection.AppendObject(a);
    // The object goes in after four valid actors, so a conversion that worked through the
    // selection one by one would already have changed them.
    selection.AppendObject(&other);
    ConvertActorDecamouflageParams();
    EXPECT_TRUE(actors[0]->GetBoolParam("AI_DecamouflageAsOfficer"));
    selection.Reset(false);
    for (ActorObject* a : actors)
        selection.AppendObject(a);
    ConvertActorDecamouflageParams();
    for (size_t i = 0; i < actors.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(actors[i]->GetIntParam("AI_DecamouflageLevel"), cases[i].level);
        EXPECT_EQ(actors[i]->GetIntParam("AI_AlertDecamouflageLevel"), cases[i].alertLevel);
        // The old flags end up false, their meaning having moved into the two levels.
        for (const char* old : {"AI_DecamouflageAsOfficer", "AI_DecamouflageOfficer", "AI_DecamouflageOnAlert"})
            EXPECT_FALSE(actors[i]->GetBoolParam(old));
    }
    // The selection still points at the actors, so it is emptied before the World goes. The alias
    // was set by this test, not by the fixture, and is removed here too.
    selection.Reset(false);
    SetPathID("scripts", nullptr);
}

TEST_F(ActorObjectTest, ScriptSetsTheJobAsTwoUndoRecords)
{
    Script root;
    root.InitRoot();
    // The job's declaration holds one parameter, Laps, with the default 3 that the actor should
    // receive along with the job.
    Ints(&root, "Laps", {3});
    TM declaration;
    declaration.Load(*ToDocument(root));
    // Unlike the base class it ignores case, answers with its own spelling of the name and hands
    // out a declaration.
    struct Jobs : FakeAI {
        bool FindJob(const char* name, std::string* jobName, const ITemplateManager** decl) override
        {
            if (!StringEqualsNoCase(name, "PATROL"))
                return false;
            *jobName = "patrol";
            *decl = declaration;
            return true;
        }
        const TM* declaration = nullptr;
    } jobs;
    jobs.declaration = &declaration;
    SetActorAIServices(&jobs);
    ClearUndoHistory();
    ActorObject a;
    // The property name is matched without regard to case too: "JOB" here and "job" further down.
    a.SetValue(LuaValue::Str("JOB"), LuaValue::Str("Patrol"));
    EXPECT_STREQ(a.GetJobName().GetText(), "patrol") << "the job manager's name";
    ASSERT_NE(a.GetJobParams().FindParam("Laps"), nullptr);
    EXPECT_EQ(a.GetJobParams().FindParam("Laps")->GetInt(), 3);
    a.SetValue(LuaValue::Str("job"), LuaValue::Str("wander"));
    EXPECT_TRUE(a.GetJobName().IsEmpty());
    EXPECT_NE(a.GetJobParams().FindParam("Laps"), nullptr) << "an unknown job keeps the parameters";
    // Each assignment left two records, one for the name and one for the parameters. Two undos
    // take back "wander" and the next two take back "Patrol", parameters included.
    UndoLast();
    UndoLast();
    EXPECT_STREQ(a.GetJobName().GetText(), "patrol");
    UndoLast();
    UndoLast();
    EXPECT_TRUE(a.GetJobName().IsEmpty());
    EXPECT_EQ(a.GetJobParams().GetCount(), 0);
    // The records refer to the local actor, so they are dropped before it is destroyed. The local
    // services are replaced for the same reason.
    ClearUndoHistory();
    SetActorAIServices(&ai);
}

// Vegetation that stops every ray at 100.
class HedgeVegetation : public IVegetation {
public:
    void Clear() override {}
    void ResetVisibility() override {}
    void RelightInstances() override {}
    void CreateTree(float, float, float, float, int) override {}
    // Just the reach matters, not the ray's direction: a reach of 600 is stopped at 100, while a
    // reach of 99 passes freely.
    bool RayCast(const LightRay&, float reach, bool, LightRayHit* hit) override
    {
        if (reach < 100.0f)
            return false;
        hit->t = 100.0f;
        return true;
    }
};
// Supplies the World with the hedge in place of its usual vegetation.
class HedgeParts : public PackParts {
public:
    std::unique_ptr<IVegetation> CreateVegetation() override { return std::make_unique<HedgeVegetation>(); }
};

TEST_F(ActorObjectTest, ATracedVisionConeStopsAtTheVegetation)
{
    HedgeParts hedge;
    world = std::make_unique<World>(&hedge);
    ActorObject* a = AddActor("Guard01", {0, 0, 0});
    const Vector3 eye{0, 18, 0};
    // The same actor is drawn twice and just the ray tracing flag differs, so the hedge may
    // shorten the cone in the second pass alone.
    for (const bool traced : {false, true}) {
        a->SetEntityFlags(ACTOR_SHOW_VISION | (traced ? uint32_t(ACTOR_RAYTRACE_VISION) : 0u));
        RecordingPainter p;
        a->DrawOverlays(p);
        ASSERT_EQ(p.fan.size(), 88u);
        // The eye is subtracted because the points are in world coordinates. Without tracing each
        // lies 600 away, with it each lies at the hit distance of 100.
        for (const Vector3& point : p.fan)
            EXPECT_NEAR((point - eye).GetLength(), traced ? 100.0f : 600.0f, 1e-3f);
    }
    // The World was given a pointer to the local hedge, so it is destroyed here, before the hedge
    // goes out of scope, and not later in TearDown.
    world.reset();
}

} // namespace
} // namespace Zint::Test

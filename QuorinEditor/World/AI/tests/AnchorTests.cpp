// AI anchors: the types file, unique IDs, the checks, the name command, the upright helper, the store
// record and the AIAN bytes.
#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIKinds.h"
#include "World/AI/WayPointObject.h"

#include "World/Objects/TagPoints/tests/PlacedKindFixture.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/VScriptSave.h"
#include "World/LayerRecord.h"
#include "World/Objects/ActorObject.h"
#include "Kernel/MemoryExporter.h"
#include "Undo/UndoInterface.h"
#include "script/BaseScript.h"
#include "script/LuaObject.h"
#include "script/ScriptManager.h"
#include "script/lua/LuaAux.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

using Decl = ITemplateManager::Declaration;

// Only the first value word is filled, so a float has to be passed as its bit pattern: 0x40000000
// stands for 2.0f. The text carries file names, strings and the item list of a selection.
Decl Param(int32_t type, const char* name, uint32_t value = 0, const char* text = "")
{
    Decl d;
    d.Decl = type;
    d.name.Assign(name);
    d.value[0] = value;
    d.text = text;
    return d;
}

// Anchors are built without a model by default, so each test chooses its own unique IDs. The
// prefix variable, the "game" path and the registered kinds are shared by the whole process, which
// is why TearDown has to undo what SetUp changed.
class AnchorTest : public PlacedKindTest {
protected:
    void SetUp() override
    {
        PlacedKindTest::SetUp();
        RegisterAIKinds();
        WriteEditorModel("Anchor.zmf");
        // The prefix is copied before it is overwritten, and TearDown puts it back. The tests rely
        // on "AN" for the IDs they expect, such as AN07.
        m_Prefix = anchor_unique_id_prefix.GetString();
        anchor_unique_id_prefix.SetString("AN");
        // File names starting with "game:" now resolve inside the test's own directory, where some
        // tests write a types file.
        SetPathID("game", (dir.string() + "/").c_str());
        MakeWorld();
        // If this fails, gtest skips the test body but still runs TearDown, so the shared settings
        // are restored.
        ASSERT_TRUE(world->RebuildQuadTree(2000, 2000, -100, 100, 100));
    }
    void TearDown() override
    {
        anchor_unique_id_prefix.SetString(m_Prefix.c_str());
        SetPathID("game", nullptr);
        ClearWayPointGlobalLists();
        PlacedKindTest::TearDown();
        TagPointObject::UnregisterKind(TAGPOINT_CLASSID_AIANCHOR);
        UnregisterObjectFactory(OBJ_CLASSID_WAYPOINT);
        UnregisterObjectFactory(OBJ_CLASSID_AIAREA);
    }
    // An attached anchor without a model (so without an automatic ID).
    AIAnchorObject* Add(const char* name, uint32_t id = 0)
    {
        // Ownership moves to Attach, and the returned pointer is only borrowed. An id of 0 means
        // the anchor has none. Duplicate IDs are let through, which CheckAnchorMessages depends
        // on.
        auto a = std::make_unique<AIAnchorObject>();
        a->SetName(name);
        a->SetUniqueId(id);
        return Attach(std::move(a));
    }
    static std::string Id(const AIAnchorObject* a)
    {
        // Four characters and the closing NUL need five bytes, so eight are enough.
        char text[8];
        FourCCToString(a->GetUniqueId(), text, sizeof text);
        return text;
    }
    std::string m_Prefix;
};

TEST_F(AnchorTest, TypesFile)
{
    // A block name splits at its last colon: "Guard:Post:GRD1" gives the name "Guard:Post" and the
    // ID GRD1. A description counts only if it is a single string, so two strings or an integer
    // read back as empty. The FirePoint block is passed over, which leaves three anchors.
    VScriptSave root;
    root.InitRoot();
    root.AddBlock("Anchor", "Sit:SIT1")->AddKey("Description")->AddString("Sit down");
    VScriptSaveKey* two = root.AddBlock("Anchor", "Guard:Post:GRD1")->AddKey("Description");
    two->AddString("a");
    two->AddString("b");
    root.AddBlock("Anchor", "Nameless")->AddKey("Description")->AddInt(3);
    root.AddBlock("FirePoint", "Sniper:SNPR");
    const std::string file = Path("types.zintvs");
    ASSERT_TRUE(root.Save(file.c_str()));

    AIAnchorManager types;
    // Constructing a manager is enough to make it the one that Get returns.
    EXPECT_EQ(AIAnchorManager::Get(), &types);
    ASSERT_TRUE(types.LoadFile(file.c_str()));
    ASSERT_EQ(types.GetNumAnchors(), 3);
    EXPECT_STREQ(types.GetAnchorName(0), "Sit");
    EXPECT_EQ(types.GetAnchorId(0), MakeFourCC("SIT1"));
    EXPECT_STREQ(types.GetAnchorDescription(0), "Sit down");
    EXPECT_STREQ(types.GetAnchorName(1), "Guard:Post");
    EXPECT_STREQ(types.GetAnchorDescription(1), "");
    EXPECT_STREQ(types.GetAnchorName(2), "Nameless");
    // A block without a colon has no ID of its own and receives this fixed one.
    EXPECT_EQ(types.GetAnchorId(2), 0x554E574Eu);
    EXPECT_STREQ(types.GetAnchorDescription(2), "");
    // The lookup by name ignores case, and the result is the index in file order.
    EXPECT_EQ(types.FindAnchorByName("sit"), 0);
    EXPECT_EQ(types.FindAnchorIndex(MakeFourCC("GRD1")), 1);
    EXPECT_EQ(types.GetAnchorParamsByName("nobody"), nullptr);
    EXPECT_FALSE(types.LoadFile(Path("missing.zintvs").c_str()));
    EXPECT_EQ(types.GetNumAnchors(), 3);   // a file that does not load leaves the list
}

TEST_F(AnchorTest, UniqueIdTable)
{
    // The first choice is the prefix followed by the number at the end of the name, so AIAnchor07
    // gives AN07. Only if that is taken does a search start, from the number of other anchors.
    AIAnchorObject* a = Add("AIAnchor07");
    ASSERT_TRUE(a->AssignUniqueId());
    EXPECT_EQ(Id(a), "AN07");

    // AN07 taken and three other anchors: AN03, or on while those are taken.
    Add("x1", MakeFourCC("AN03"));
    // This anchor has no ID, yet it still counts towards the three that set the start of the
    // search.
    Add("x2");
    AIAnchorObject* b = Add("AIAnchor07");
    ASSERT_TRUE(b->AssignUniqueId());
    EXPECT_EQ(Id(b), "AN04");

    // Without a prefix the first choice is padded with spaces on the left to fill four characters,
    // while the search pads its number with zeros.
    anchor_unique_id_prefix.SetString("");
    AIAnchorObject* c = Add("AIAnchor07");
    ASSERT_TRUE(c->AssignUniqueId());
    EXPECT_EQ(c->GetUniqueId(), StringToFourCC("  07"));
    // Five other anchors exist by now (a, x1, x2, b and c), hence the number 5 in the expected
    // result.
    AIAnchorObject* d = Add("AIAnchor07");
    ASSERT_TRUE(d->AssignUniqueId());   // "  07" is taken: the search gives 0005
    EXPECT_EQ(Id(d), "0005");
}

TEST_F(AnchorTest, UniqueIdPastHundredAndTheLimit)
{
    // The counter is added to the packed code as a plain integer. That gives 150 distinct IDs,
    // none of which collides with an AN name.
    for (int i = 0; i < 150; ++i)
        Add("Other", MakeFourCC("ZZ00") + uint32_t(i));
    // AN07 must be in use, or the anchor below would get it directly and the search would not run.
    Add("Taken", MakeFourCC("AN07"));
    AIAnchorObject* a = Add("AIAnchor07");
    ASSERT_TRUE(a->AssignUniqueId());
    // Three digits leave room for only one character of the prefix, so "AN" is cut to "A".
    EXPECT_EQ(Id(a), "A151");   // 151 other anchors

    // With 1000 other anchors the search stops at once and gives no ID.
    for (int i = 152; i < 1001; ++i)
        Add("More", MakeFourCC("YY00") + uint32_t(i));
    // The others now number 1001: 150 from the first loop, Taken, a, and 849 from the second loop.
    AIAnchorObject* z = Add("AIAnchor07");
    EXPECT_FALSE(z->AssignUniqueId());
    // A failed assignment leaves the ID at 0.
    EXPECT_EQ(z->GetUniqueId(), 0u);
    EXPECT_TRUE(log.Saw("No free unique ID"));
}

TEST_F(AnchorTest, CheckAnchorMessages)
{
    struct Case {
        const char* script;
        const char* message;   // null: silent
        const char* after;
    };
    // A "scripts:" name with a forward slash is repaired in place and reported. A name with no
    // such prefix, or an empty one, is reported but left as it was. The "GAME:" row shows that the
    // prefix is matched without regard to case.
    const Case cases[] = {
        {"scripts:Anchors/Sit.lua", "FIXED: Script anchor <A> has bad script filename", "scripts:Anchors\\Sit.lua"},
        {"data/Sit.lua", "ERROR: Script anchor <A> has bad script filename!!!", "data/Sit.lua"},
        {"GAME:x.lua", nullptr, "GAME:x.lua"},
        {"", "ERROR: Script anchor <A> has bad script filename!!!", ""},
    };
    AIAnchorObject* a = Add("A", MakeFourCC("SAME"));
    a->SetAction(MakeFourCC("SIT1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        a->GetParams().m_Params = {Param(ITemplateManager::T_FILE, "Script", 0, c.script)};
        // A fresh collector for each case keeps a message from an earlier row from satisfying or
        // spoiling this one.
        ScopedCollect messages;
        a->CheckAnchor();
        EXPECT_EQ(a->GetParams().m_Params[0].text, c.after);
        if (c.message)
            EXPECT_TRUE(messages.Saw(c.message));
        else
            EXPECT_FALSE(messages.Saw("Script anchor"));
    }
    a->GetParams().m_Params.clear();   // a bad script name ends the check before the IDs
    // B takes the same ID as A on purpose and has no action, so the two checks below can tell both
    // warnings apart.
    AIAnchorObject* b = Add("B", MakeFourCC("SAME"));
    {
        ScopedCollect messages;
        a->CheckAnchor();
        EXPECT_TRUE(messages.Saw("WARNING: Anchor A and anchor B have equals unique ID"));
    }
    ScopedCollect messages;
    b->CheckAnchor();
    // The pair is reported from A's side only; B's own check says nothing about the shared ID.
    EXPECT_FALSE(messages.Saw("equals unique ID"));
    EXPECT_TRUE(messages.Saw("WARNING: Action not defined for AIAnchor <B>"));
}

TEST_F(AnchorTest, ConvertNamesCommand)
{
    // The three anchors cover the three outcomes: a name that already matches its ID stays, a
    // different name becomes "AIAnchor_" plus the ID, and an anchor without an ID is left alone.
    AIAnchorObject* keep = Add("AIAnchor_AN07", MakeFourCC("AN07"));
    AIAnchorObject* sofa = Add("Sofa", MakeFourCC("AN08"));
    AIAnchorObject* none = Add("NoId");
    ExecuteCommand("anchor_convert_names", nullptr);
    EXPECT_STREQ(keep->GetName(), "AIAnchor_AN07");
    EXPECT_STREQ(sofa->GetName(), "AIAnchor_AN08");
    EXPECT_STREQ(none->GetName(), "NoId");
    EXPECT_TRUE(log.Saw("Change anchor name: <Sofa> -> <AIAnchor_AN08>"));
}

TEST_F(AnchorTest, ResetRotationToYawKeepsHeading)
{
    AIAnchorObject* a = Add("A");
    // The model gives the anchor the bounding box that the expected height is worked out from.
    ASSERT_TRUE(a->LoadAnchorModel());
    // A heading of 0.7 rad with a tilt about X and a scale.
    Quaternion yaw, tilt;
    yaw.SetAxisAngle(0.7f, 0, 1, 0);
    tilt.SetAxisAngle(0.3f, 1, 0, 0);
    const Quaternion q = yaw * tilt;
    const Vector3 pos(5, 2, 5), scale(2, 2, 2);
    a->SetTransform(&pos, &scale, &q);
    Box3 box;
    // The box has to be read before the reset, because the expected height uses the bottom of the
    // tilted and scaled anchor.
    a->GetAABB(&box);
    auto heading = [&] {
        const Matrix& m = *a->GetWorldMatrix();
        // The heading comes from the horizontal part of the matrix's third row. atan2 depends only
        // on the ratio of the two components, so the uniform scale of 2 does not affect it.
        return std::atan2(m.m[2][0], m.m[2][2]);
    };
    const float before = heading();
    ResetRotationToYaw(*a);
    EXPECT_NEAR(heading(), before, 1e-4f);
    EXPECT_NEAR(a->GetWorldMatrix()->m[2][1], 0.0f, 1e-5f);   // upright
    Vector3 s, p;
    a->GetScale(&s);
    a->GetPosition(&p);
    EXPECT_EQ(s, Vector3(1, 1, 1));
    // The anchor rises by the distance from its old box bottom to its old position: y + (y -
    // min.y). With y = 2 and a bottom at 1.5 the new height would be 2.5.
    EXPECT_NEAR(p.y, 2.0f * 2.0f - box.min.y, 1e-4f);
    ResetRotationToYaw(*a);   // a second run keeps the heading
    EXPECT_NEAR(heading(), before, 1e-4f);
}

TEST_F(AnchorTest, StoreRecordVersionsAndWayPointText)
{
    AIAnchorObject* a = Add("A", MakeFourCC("AN01"));
    a->SetAction(MakeFourCC("SIT1"));
    a->GetParams().m_Params = {Param(ITemplateManager::T_INT, "Event", 4)};
    a->SetWayPointText("gate");
    const std::vector<uint8_t> bytes = Stored(*a);
    // The record opens with its version, and saving writes 0x101 even for an anchor that was
    // loaded from 0x100, as checked further down.
    EXPECT_EQ(U32At(bytes, 0), 0x101u);
    AIAnchorObject back;
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_EQ(back.GetUniqueId(), MakeFourCC("AN01"));
    // The event group is not a stored field of its own here; it comes from the "Event" parameter.
    EXPECT_EQ(back.GetEventGroup(), 4);
    EXPECT_EQ(back.GetWayPointText(), "gate");
    EXPECT_NE(back.GetModel(), nullptr);

    // 0x100 has no waypoint text.
    std::vector<uint8_t> old = Cut(bytes, 4 + 5);
    // The waypoint text closes the record as a four-byte length and "gate" with its NUL, nine
    // bytes that were cut off above. Clearing the low byte then turns version 0x101 into 0x100.
    old[0] = 0x00;
    AIAnchorObject v100;
    ASSERT_TRUE(Load(v100, old));
    EXPECT_TRUE(v100.GetWayPointText().empty());
    EXPECT_EQ(U32At(Stored(v100), 0), 0x101u);

    // A stored text longer than 256 is refused.
    std::vector<uint8_t> longText = Cut(bytes, 4 + 5);
    for (uint32_t v : {300u})
        for (int k = 0; k < 4; ++k)
            longText.push_back(uint8_t(v >> (8 * k)));
    // All 300 characters are really present, so the load is refused for the length and not because
    // the data runs out.
    longText.insert(longText.end(), 300, 'x');
    EXPECT_FALSE(Load(v100, longText));
    std::vector<uint8_t> bad = bytes;
    // Changing the low byte makes the version 0x102, which the loader does not know.
    bad[0] = 0x02;
    EXPECT_FALSE(Load(v100, bad));
    EXPECT_TRUE(log.Saw("WARNING: Invalid store version for AIAnchorObject"));
}

TEST_F(AnchorTest, SingleObjectRecord)
{
    AIAnchorObject* a = Add("A", MakeFourCC("AN01"));
    MemoryExporter bare;
    ASSERT_TRUE(a->ExportToGame(&bare));
    // Name (u16 length with the NUL, "A\0"), position, rotation, unique ID, action 0: nothing more.
    EXPECT_EQ(bare.GetSize(), 4u + 12 + 16 + 4 + 4);
    EXPECT_EQ(U32At(bare.GetBytes(), 4 + 12 + 16), MakeFourCC("AN01"));

    a->SetAction(MakeFourCC("SIT1"));
    using T = ITemplateManager;
    // The booleans are spread among other types to show that values are gathered by type and not
    // written in list order. The colour appears in none of the groups checked below.
    a->GetParams().m_Params = {Param(T::T_BOOL, "a", 1), Param(T::T_INT, "n", 9), Param(T::T_BOOL, "b", 0),
                               Param(T::T_TEXTSELECTSTRING, "pick", 1, "x|yy"), Param(T::T_BOOL, "c", 1),
                               Param(T::T_COLOR, "tint", 7)};
    MemoryExporter full;
    ASSERT_TRUE(a->ExportToGame(&full));
    const std::vector<uint8_t>& b = full.GetBytes();
    // The parameter block starts where the bare record ended, at byte 40, since a non-zero action
    // takes the same four bytes as zero.
    size_t at = bare.GetSize();
    EXPECT_EQ(b[at], 1);
    // Booleans are packed into one word in the order they occur: a sets bit 0, b leaves bit 1
    // clear and c sets bit 2, so 1 + 4 = 5.
    EXPECT_EQ(U32At(b, at + 1), 5u);   // true, false, true
    EXPECT_EQ(U32At(b, at + 5), 1u);
    EXPECT_EQ(U32At(b, at + 9), 9u);
    EXPECT_EQ(U32At(b, at + 13), 0u);   // floats
    EXPECT_EQ(U32At(b, at + 17), 0u);   // vectors
    EXPECT_EQ(U32At(b, at + 21), 1u);   // texts: the chosen list item
    // Value 1 picks the second item of "x|yy". The length of 3 includes the NUL.
    EXPECT_EQ(U16At(b, at + 25), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 27])), "yy");
    EXPECT_EQ(b.size(), at + 27 + 3);
}

TEST_F(AnchorTest, WayPointLinkAndClone)
{
    WriteEditorModel("WayPoint.zmf");
    WayPointObject* wp = CreateWayPoint(*world, {10, 0, 0}, 0);
    ASSERT_NE(wp, nullptr);
    AIAnchorObject* a = Add("A");
    // The link is kept as the waypoint's game UID, so a waypoint without one cannot be linked.
    a->SetWayPoint(wp);   // no ID: nothing changes
    EXPECT_TRUE(a->GetWayPointText().empty());
    wp->SetGameUID("door");
    a->SetWayPoint(wp);
    EXPECT_EQ(a->GetWayPointText(), "door");
    EXPECT_EQ(a->GetWayPoint(), wp);

    a->SetAction(MakeFourCC("SIT1"));
    a->GetParams().m_Params = {Param(ITemplateManager::T_BOOL, "Run", 1)};
    std::unique_ptr<ObjectClass> copy = a->Clone();
    auto* c = dynamic_cast<AIAnchorObject*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetAction(), a->GetAction());
    EXPECT_EQ(c->GetParams().GetCount(), 1);
    EXPECT_EQ(c->GetWayPointText(), "door");
    // The clone keeps action, parameters and link but not the ID, so a copy does not begin as a
    // duplicate of its source.
    EXPECT_EQ(c->GetUniqueId(), 0u);
}

TEST_F(AnchorTest, ScriptsReachTheAnchorsWayPoint)
{
    WriteEditorModel("WayPoint.zmf");
    WayPointObject* wp = CreateWayPoint(*world, {10, 0, 0}, 0);
    ASSERT_NE(wp, nullptr);
    wp->SetName("Gate01");
    wp->SetGameUID("door");
    AIAnchorObject* a = Add("A");
    ScriptManager scripts;
    GetBaseScript().Register(&scripts);
    lua_State* L = scripts.GetState();
    ILuaObject::Push(static_cast<ObjectClass*>(a), L);
    lua_setglobal(L, "anchor");
    // The text is copied before the stack is cleared, because Lua may free a string once nothing
    // refers to it. A nil global reads as "(none)".
    auto global = [&](const char* name) {
        lua_getglobal(L, name);
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(none)";
        lua_settop(L, 0);
        return text;
    };
    // Without a waypoint the field is nil; with one, its wrapper reads and writes the waypoint.
    scripts.DoString("kind = type(anchor.waypoint)");
    EXPECT_EQ(global("kind"), "nil");
    a->SetWayPoint(wp);
    scripts.DoString("name = anchor.waypoint.name; anchor.waypoint.GroupID = 7");
    EXPECT_EQ(global("name"), "Gate01");
    EXPECT_EQ(wp->GetGroupID(), 7);
    // Emptied before the teardown, so that nothing the history may hold about these objects
    // outlives them.
    ClearUndoHistory();
}

TEST_F(AnchorTest, MissionChunkBytes)
{
    // The types declare (Event integer, Run boolean, Speed float) for SIT1.
    VScriptSave root;
    root.InitRoot();
    VScriptSave* params = root.AddBlock("Anchor", "Sit:SIT1")->AddBlock("params");
    params->AddKey("Event")->AddInt(0);
    params->AddKey("Run")->AddBool(false);
    params->AddKey("Speed")->AddFloat(1.0f);
    std::filesystem::create_directories(dir / "scripts");
    ASSERT_TRUE(root.Save((dir / "scripts" / "anchors.zintvs").string().c_str()));

    AIAnchorObject* a = Add("A", MakeFourCC("AN01"));
    a->SetAction(MakeFourCC("SIT1"));
    // These follow the declared order and types exactly, so no message is expected for A.
    a->GetParams().m_Params = {Param(ITemplateManager::T_INT, "Event", 7), Param(ITemplateManager::T_BOOL, "Run", 1),
                               Param(ITemplateManager::T_FLOAT, "Speed", 0x40000000u)};
    AIAnchorObject* b = Add("B", MakeFourCC("AN02"));
    b->SetAction(MakeFourCC("SIT1"));
    // B breaks the declaration in several ways: Run comes before Event, Speed is a string, and
    // Extra is not declared. The first difference is at index 0. The mismatch is only reported;
    // B's values are still written.
    b->GetParams().m_Params = {Param(ITemplateManager::T_BOOL, "Run", 0), Param(ITemplateManager::T_INT, "Event", 3),
                               Param(ITemplateManager::T_STRING, "Speed", 0, "ab"),
                               Param(ITemplateManager::T_STRING, "Extra", 0, "c")};
    b->SetWayPointText("gate");

    MemoryExporter e;
    ScopedCollect messages;
    ASSERT_TRUE(ExportAnchorChunk(*world, e));
    EXPECT_FALSE(messages.Saw("Anchor [A]"));   // a's own parameters match
    EXPECT_TRUE(messages.Saw("ERROR: Bad anchor params. Anchor [B]. AnchorId [0x53495431]"));
    EXPECT_TRUE(messages.Saw("ERROR: Bad anchor params. Anchor [B]. AnchorId [0x53495431]. Incorrect param 0"));
    const std::vector<uint8_t>& bytes = e.GetBytes();
    EXPECT_EQ(U32At(bytes, 8), 0u);
    EXPECT_EQ(U32At(bytes, 12), 0x200u);
    // The size leaves out the 20-byte header in front of it.
    EXPECT_EQ(U32At(bytes, 16), bytes.size() - 20);
    size_t at = 20;
    EXPECT_EQ(U32At(bytes, at), 0x1000u);
    EXPECT_EQ(U32At(bytes, at + 8), 2u);    // anchors
    EXPECT_EQ(U32At(bytes, at + 12), 1u);   // floats
    EXPECT_EQ(U32At(bytes, at + 16), 8u);   // "ab\0c\0" rounded up
    EXPECT_EQ(U32At(bytes, at + 20), 2u);   // integers
    EXPECT_EQ(U32At(bytes, at + 24), 2u);   // texts
    // Past the seven header words come the shared pools, in the order floats, integers, texts and
    // text offsets. Values of all anchors are joined there, A's before B's.
    at += 28;
    EXPECT_EQ(F32At(bytes, at), 2.0f);
    EXPECT_EQ(U32At(bytes, at + 4), 7u);
    EXPECT_EQ(U32At(bytes, at + 8), 3u);
    EXPECT_EQ(bytes[at + 12 + 2], 0);
    EXPECT_EQ(bytes[at + 12 + 3], 'c');
    EXPECT_EQ(U32At(bytes, at + 20), 0u);   // text offsets
    EXPECT_EQ(U32At(bytes, at + 24), 3u);
    // The pools take 4 + 8 + 8 + 8 = 28 bytes. The anchor records follow, 52 bytes each.
    const size_t r = at + 28;
    EXPECT_EQ(U32At(bytes, r), MakeFourCC("SIT1"));
    EXPECT_EQ(U32At(bytes, r + 4), MakeFourCC("AN01"));
    EXPECT_EQ(U32At(bytes, r + 20), 1u);   // Run true: bit 0
    EXPECT_EQ(U32At(bytes, r + 52 + 12), 0u);   // b's first text
    // Records hold start indices into the pools. A used integer 0, so B's begin at 1; A had no
    // texts, so B's begin at 0.
    EXPECT_EQ(U32At(bytes, r + 52 + 16), 1u);   // b's first integer
    // The waypoint text is written as a four-character code, not as a string in the text pool.
    EXPECT_EQ(U32At(bytes, r + 52 + 24), MakeFourCC("gate"));
    EXPECT_EQ(bytes.size(), r + 2 * 52);

    // Every anchor on an excluded layer: no chunk.
    LayerRecord* layer = world->AddLayer("Off");
    layer->SetFlags(LAYER_NOT_EXPORTED);
    a->SetLayer(layer);
    b->SetLayer(layer);
    MemoryExporter none;
    EXPECT_FALSE(ExportAnchorChunk(*world, none));
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST_F(AnchorTest, ActorServicesFindWayPointsAndAnchors)
{
    WriteEditorModel("WayPoint.zmf");
    WayPointObject* wp = CreateWayPoint(*world, {10, 0, 4}, 0);
    ASSERT_NE(wp, nullptr);
    wp->SetGameUID("exit");
    AIAnchorObject* a = Add("A", MakeFourCC("AN01"));
    // The services report this parameter's value as the anchor's useGroup.
    a->GetParams().m_Params = {Param(ITemplateManager::T_INT, "Use Group", 2)};
    IActorAIServices& services = GetAINavigationActorServices();
    Vector3 p;
    EXPECT_EQ(services.FindWayPoint(MakeFourCC("exit"), &p), wp);
    EXPECT_EQ(p, Vector3(10, 0, 4));
    // An unknown ID gives null rather than some other waypoint.
    EXPECT_EQ(services.FindWayPoint(MakeFourCC("none"), &p), nullptr);
    std::vector<ActorAnchor> seen;
    services.ForEachAnchor([&](const ActorAnchor& anchor) { seen.push_back(anchor); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].object, a);
    EXPECT_EQ(seen[0].uniqueId, MakeFourCC("AN01"));
    EXPECT_EQ(seen[0].useGroup, 2);
}

// Start-up data: the anchor types and the fire-point classes share the game's file. (Last in the file:
// the manager it makes lives for the rest of the run.)
TEST_F(AnchorTest, StartUpLoadsTypesAndFirePointClasses)
{
    VScriptSave root;
    root.InitRoot();
    root.AddBlock("Anchor", "Sit:SIT1");
    root.AddBlock("FirePoint", "Sniper:SNPR");
    std::filesystem::create_directories(dir / "Scripts");
    ASSERT_TRUE(root.Save((dir / "Scripts" / "anchors.zintvs").string().c_str()));
    const std::string old = g_firepointpath.GetString();
    g_firepointpath.SetString("game:Scripts\\anchors.zintvs");
    EXPECT_TRUE(LoadAINavigationData());
    // Restored before the assertion below, which would leave the test early on failure and keep
    // the changed path.
    g_firepointpath.SetString(old.c_str());
    ASSERT_NE(AIAnchorManager::Get(), nullptr);
    EXPECT_EQ(AIAnchorManager::Get()->FindAnchorByName("Sit"), 0);
    EXPECT_EQ(GetFirePointClasses().Size(), 1);
    // The class list is global, so it is emptied here by hand.
    GetFirePointClasses().Clear();
}

} // namespace
} // namespace Zint::Test

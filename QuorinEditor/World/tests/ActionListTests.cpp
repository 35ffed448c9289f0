// The action list: stored form per version, hostile counts, export bytes, copies and the script view
// of one action with one undo step per write.
#include "World/ActionList.h"
#include "World/FileStore.h"
#include "Kernel/MemoryExporter.h"
#include "World/tests/WorldTestDoubles.h"

#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x1001 becomes 01 10 00 00.
void PutU32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
// The length is 16 bits, low byte first, and counts the closing zero: "open" becomes 5, 0, the
// four letters and 0, seven bytes in all.
void PutString(Bytes& b, const std::string& text)
{
    b.push_back(uint8_t(text.size() + 1));
    b.push_back(uint8_t((text.size() + 1) >> 8));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

// A brush that is linked to another one.
class LinkedBrush : public TestObject, public IBrushLink {
public:
    LinkedBrush() : TestObject(OBJ_CLASSID_BRUSH) {}
    // An unlinked brush answers with itself, so exports without a link carry the brush's own
    // handle.
    ObjectClass* GetLinkedBrush() override { return m_link ? m_link : this; }
    ObjectClass* m_link = nullptr;
};

// Flattens a list into one line so that tests can compare whole lists as text. A group "open" that
// is on, with a type 0 action of value 12 aimed at Door, gives "[open on 0:12@Door]"; a missing
// target shows as "-".
std::string Describe(const ActionList& list)
{
    std::string s;
    for (int g = 0; g < list.GetNumGroups(); ++g) {
        const ActionList::Group& group = list.GetGroup(g);
        s += "[" + group.m_Name + (group.m_State ? " on" : " off");
        for (const auto& a : group.m_Actions) {
            ObjectClass* t = a->GetTargetObject();
            s += " " + std::to_string(a->GetType()) + ":" + a->GetValueText() + "@" + (t ? t->GetName() : "-");
        }
        s += "]";
    }
    return s;
}

// Supplies two brushes, a light and an empty list, with helpers that write the list to a temporary
// file, read it back and then connect the references that were read to the live objects.
class ActionListTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        brush = std::make_unique<LinkedBrush>();
        brush->SetName("Door");
        other = std::make_unique<LinkedBrush>();
        other->SetName("Frame");
        light = std::make_unique<TestObject>(OBJ_CLASSID_LIGHT);
        light->SetName("Lamp");
        // Each object poses as one loaded from a file whose old pointer equals its present handle,
        // so references written by this run can be matched again in Resolve.
        for (ObjectClass* o : {static_cast<ObjectClass*>(brush.get()), static_cast<ObjectClass*>(other.get()),
                               static_cast<ObjectClass*>(light.get())})
            o->SetOldPointer(o->GetHandle());
    }
    void TearDown() override
    {
        // The list goes before the objects that its actions refer to, and everything goes before
        // the base fixture closes down.
        list.Clear();
        brush.reset();
        other.reset();
        light.reset();
        ObjectTest::TearDown();
    }
    // Two groups of one and three actions.
    void Fill()
    {
        ActionList::Group& open = list.AddGroup("open", true);
        list.AddAction(open, ACTION_CHANGE_BRUSH_SKIN, "12", brush.get());
        ActionList::Group& lights = list.AddGroup("lights", false);
        list.AddAction(lights, ACTION_ENABLE_LIGHT, "0", light.get());
        list.AddAction(lights, ACTION_ENABLE_BRUSH_AMBIENT_CUBE, "yes", brush.get());
        list.AddAction(lights, ACTION_SCRIPT_CALLBACK, "OnLights", nullptr);
    }
    Bytes Stored(const ActionList& l)
    {
        FilePtr f(std::tmpfile());
        // Serialize handles both directions and so is not const; the cast lets a const list be
        // written.
        EXPECT_TRUE(const_cast<ActionList&>(l).Serialize(f.get(), true));
        return Contents(f.get());
    }
    bool Load(ActionList& l, const Bytes& bytes)
    {
        FilePtr f(FileWith(bytes));
        return l.Serialize(f.get(), false);
    }
    // Reading leaves references pending; they point at objects only after this pass over the
    // index.
    void Resolve()
    {
        OldPointerIndex index;
        index.Add(brush.get());
        index.Add(other.get());
        index.Add(light.get());
        ResolveObjectRefs(index);
    }

    ActionList list;
    std::unique_ptr<LinkedBrush> brush, other;
    std::unique_ptr<TestObject> light;
};

// All group headers come first (name, action count, state), then the actions of every group in one
// run. The brush is linked to the other one, so both brush actions must carry the handle of Frame
// and not of Door.
TEST_F(ActionListTest, ExportWritesTheTotalAndEachCommandsOperands)
{
    Fill();
    brush->m_link = other.get();
    MemoryExporter out;
    list.Export(&out);

    MemoryExporter expected;
    expected.WriteUInt(0x1001);
    expected.WriteInt(2);
    expected.WriteInt(4);   // every action of every group
    expected.WriteStdString("open");
    expected.WriteInt(1);
    expected.WriteChar(1);
    expected.WriteStdString("lights");
    expected.WriteInt(3);
    expected.WriteChar(0);
    expected.WriteUInt(0);
    expected.WriteUInt(other->GetHandle());   // the linked brush
    expected.WriteInt(12);
    expected.WriteUInt(1);
    expected.WriteUInt(light->GetHandle());
    expected.WriteChar(0);
    expected.WriteUInt(2);
    expected.WriteUInt(other->GetHandle());
    expected.WriteChar(1);
    expected.WriteUInt(3);
    // A script callback writes its text alone, with no handle in front.
    expected.WriteStdString("OnLights");
    EXPECT_EQ(out.GetBytes(), expected.GetBytes());
}

// Only the exact texts "0" and "false" switch off; "FALSE" and the empty text switch on. Skin
// numbers are read up to the first character that is no digit, so "7x" gives 7, and too large a
// number stops at 0x7FFFFFFF. A missing target is written as handle 0, while 0xFFFFFFFF in the
// table marks a command that writes no handle at all.
TEST_F(ActionListTest, ExportedSwitchesAndMissingTargets)
{
    const struct {
        int32_t type;
        const char* value;
        bool target;
        uint32_t handle;   // 1: the light's, 2: the brush's
        Bytes tail;
    } cases[] = {
        {ACTION_ENABLE_LIGHT, "0", true, 1, {0}},
        {ACTION_ENABLE_LIGHT, "false", true, 1, {0}},
        {ACTION_ENABLE_LIGHT, "FALSE", true, 1, {1}},
        {ACTION_ENABLE_LIGHT, "", true, 1, {1}},
        {ACTION_ENABLE_LIGHT, "on", false, 0, {1}},
        {ACTION_CHANGE_BRUSH_SKIN, "-3", false, 0, {0xFD, 0xFF, 0xFF, 0xFF}},
        {ACTION_CHANGE_BRUSH_SKIN, "7x", true, 2, {7, 0, 0, 0}},
        {ACTION_CHANGE_BRUSH_SKIN, "99999999999", true, 2, {0xFF, 0xFF, 0xFF, 0x7F}},
        {ACTION_ENABLE_BRUSH_AMBIENT_CUBE, "0", false, 0, {0}},
        {ACTION_RESET_ACTION_LIST, "open", false, 0xFFFFFFFF, {5, 0, 'o', 'p', 'e', 'n', 0}},
    };
    for (const auto& c : cases) {
        list.Clear();
        ObjectClass* target = !c.target ? nullptr : c.handle == 1 ? static_cast<ObjectClass*>(light.get()) : brush.get();
        list.AddAction(list.AddGroup("g", false), c.type, c.value, target);
        MemoryExporter out;
        list.Export(&out);
        const Bytes& bytes = out.GetBytes();
        // The sum is 25: version, group count and total take 12 bytes, the name "g" with its
        // length and closing zero 4, the action count 4, the state 1 and the type 4. Only the
        // operands after that differ in form between cases.
        const size_t head = 4 + 4 + 4 + 4 + 4 + 1 + 4;   // version, counts, group, the type
        Bytes expected;
        // The brush has no link in this test, so its own handle is expected.
        if (c.handle != 0xFFFFFFFF)
            PutU32(expected, c.handle == 1 ? light->GetHandle() : c.handle == 2 ? brush->GetHandle() : 0);
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        ASSERT_GE(bytes.size(), head) << c.value;
        EXPECT_EQ(Bytes(bytes.begin() + long(head), bytes.end()), expected) << c.type << " " << c.value;
    }
}

TEST_F(ActionListTest, StoredListReadsBackWithItsTargets)
{
    Fill();
    const Bytes bytes = Stored(list);
    ActionList back;
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_EQ(back.GetNumRefs(), 4);
    // Three and not four: the callback has no target, so nothing waits for it, although it still
    // counts as a reference of the list.
    EXPECT_EQ(GetPendingObjectRefCount(), 3);
    Resolve();
    EXPECT_EQ(Describe(back), Describe(list));
    EXPECT_EQ(Describe(back), "[open on 0:12@Door][lights off 1:0@Lamp 2:yes@Door 3:OnLights@-]");

    // Version 0x1001 has no state byte: every group reads as off.
    Bytes old;
    // Built by hand, as the list writes a state byte and this version has none. The order is
    // version, group count, then for each group its name, action count and actions, each action
    // being type, value and target.
    PutU32(old, 0x1001);
    PutU32(old, 2);
    PutString(old, "a");
    PutU32(old, 1);
    PutU32(old, ACTION_SCRIPT_CALLBACK);
    PutString(old, "Go");
    // A stored target of 0 means no object.
    PutU32(old, 0);
    PutString(old, "b");
    PutU32(old, 0);
    ActionList fromOld;
    ASSERT_TRUE(Load(fromOld, old));
    EXPECT_EQ(Describe(fromOld), "[a off 3:Go@-][b off]");

    // Reading again replaces the contents and the references.
    ASSERT_TRUE(Load(back, old));
    EXPECT_EQ(Describe(back), "[a off 3:Go@-][b off]");
    // One reference for the single action, even though it names no object; the four from the first
    // read are gone.
    EXPECT_EQ(back.GetNumRefs(), 1);
}

// Every refused read is aimed at the same filled list, so one comparison at the end shows that
// none of them changed it, not even partly.
TEST_F(ActionListTest, RefusedVersionsHostileCountsAndCutsLeaveTheListAsItWas)
{
    Fill();
    const Bytes bytes = Stored(list);
    ActionList target;
    target.AddAction(target.AddGroup("kept", true), ACTION_SCRIPT_CALLBACK, "Keep", nullptr);
    const std::string before = Describe(target);

    Bytes newer = bytes;
    newer[0] = 0x03;   // 0x1003
    EXPECT_FALSE(Load(target, newer));

    const struct {
        size_t at;
        uint32_t value;
    } counts[] = {{4, 0x7FFFFFFF}, {4, 0xFFFFFFFF}, {8 + 7, 0x10000000}, {8 + 7, 0x80000000}};   // group count, first action count
    for (const auto& c : counts) {
        Bytes hostile = bytes;
        // Offset 15 is not aligned for a 32-bit value, so the bytes are copied instead of written
        // through a cast pointer.
        std::memcpy(&hostile[c.at], &c.value, 4);
        LogCapture log;
        EXPECT_FALSE(Load(target, hostile)) << c.at << " " << c.value;
        EXPECT_TRUE(log.Has("out of range")) << c.at << " " << c.value;
    }
    // Tries every shorter length from the empty file up to one byte missing, so a cut inside any
    // field, and one between fields, must be refused.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(Load(target, Bytes(bytes.begin(), bytes.begin() + long(cut)))) << cut;
    EXPECT_EQ(Describe(target), before);
    EXPECT_EQ(GetPendingObjectRefCount(), 0) << "references of refused reads are not left waiting";
}

TEST_F(ActionListTest, AssignedCopySharesNoReference)
{
    Fill();
    light->OnDelete();   // kept for undo: its reference turns invalid
    ActionList copy;
    // The copy starts with a group of its own to show that Assign replaces the contents instead of
    // adding to them.
    copy.AddAction(copy.AddGroup("old", false), ACTION_SCRIPT_CALLBACK, "x", light.get());
    copy.Assign(list);
    EXPECT_EQ(Describe(copy), "[open on 0:12@Door][lights off 1:0@- 2:yes@Door 3:OnLights@-]");
    EXPECT_EQ(copy.GetNumRefs(), list.GetNumRefs());
    // Equal text could also come from shared references, so each pair is compared by address.
    for (int g = 0; g < copy.GetNumGroups(); ++g)
        for (size_t a = 0; a < copy.GetGroup(g).m_Actions.size(); ++a)
            EXPECT_NE(copy.GetGroup(g).m_Actions[a]->GetTargetRef(), list.GetGroup(g).m_Actions[a]->GetTargetRef());

    // Retargeting the copy must not reach the source list, which sharing a reference would cause.
    copy.GetGroup(0).m_Actions[0]->SetTargetObject(other.get());
    EXPECT_EQ(list.GetGroup(0).m_Actions[0]->GetTargetObject(), brush.get());
    EXPECT_EQ(copy.GetGroup(0).m_Actions[0]->GetTargetObject(), other.get());
    // The source's reference was only invalid and finds the light again; the copy took over an
    // empty target and has nothing to revive.
    light->OnUndelete();
    EXPECT_EQ(list.GetGroup(1).m_Actions[0]->GetTargetObject(), light.get());
    EXPECT_EQ(copy.GetGroup(1).m_Actions[0]->GetTargetObject(), nullptr) << "copied while deleted: empty";
}

// Puts one action and a second light into Lua as the globals "act" and "spare", so that tests can
// drive the action through script and inspect it from C++.
class ActionScriptTest : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        // Objects left over from an earlier test would join the global object list, so the fixture
        // insists on starting with none.
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ScriptTest::SetUp();
        ClearUndoHistory();
        lamp = std::make_unique<TestObject>(OBJ_CLASSID_LIGHT);
        lamp->SetName("Lamp");
        spare = std::make_unique<TestObject>(OBJ_CLASSID_LIGHT);
        spare->SetName("Spare");
        group = &list.AddGroup("g", false);
        action = &list.AddAction(*group, ACTION_RESET_ACTION_LIST, "open", lamp.get());
        ILuaObject::Push(action, L);
        lua_setglobal(L, "act");
        ILuaObject::Push(spare.get(), L);
        lua_setglobal(L, "spare");
    }
    void TearDown() override
    {
        // Undo records and Lua globals can still refer to the action and the lights, so both are
        // cleared before the list and the objects go.
        ClearUndoHistory();
        ScriptTest::TearDown();
        list.Clear();
        lamp.reset();
        spare.reset();
    }
    ActionList list;
    ActionList::Group* group = nullptr;
    ActionList::Action* action = nullptr;
    std::unique_ptr<TestObject> lamp, spare;
};

// A deleted target reads as nil and returns with the undelete, without the script writing to it.
// An unknown field is reported for reading and writing alike, and neither reads nor the refused
// write add an undo step.
TEST_F(ActionScriptTest, ReadsTypeValueAndObject)
{
    EXPECT_EQ(Eval("act.Type"), "string:ACTION_RESET_ACTION_LIST");
    EXPECT_EQ(Eval("act.Value"), "string:open");
    EXPECT_EQ(Eval("act.Object.name"), "string:Lamp");
    lamp->OnDelete();
    EXPECT_EQ(Eval("act.Object"), "nil:nil");
    lamp->OnUndelete();
    EXPECT_EQ(Eval("act.Object.name"), "string:Lamp");
    Run("x = act.Colour");
    EXPECT_TRUE(out.Has("Can't index Colour at metatable"));
    Run("act.Colour = 1");
    EXPECT_TRUE(out.Has("Can't index Colour at metatable"));
    EXPECT_EQ(GetUndoCount(), 0);
}

// Command names match without regard to case, a number is stored as its text, and nil clears the
// target. The expected state is given in full for every step, so a write that disturbs another
// field also fails.
TEST_F(ActionScriptTest, EachWriteIsOneUndoStep)
{
    const struct {
        const char* script;
        std::string type, value, object;
    } steps[] = {
        {"act.Type = 'action_enable_light'", "ACTION_ENABLE_LIGHT", "open", "Lamp"},
        {"act.Type = 'no such command'", "ACTION_ENABLE_LIGHT", "open", "Lamp"},
        {"act.Value = 'false'", "ACTION_ENABLE_LIGHT", "false", "Lamp"},
        {"act.Value = 3", "ACTION_ENABLE_LIGHT", "3", "Lamp"},
        {"act.Object = spare", "ACTION_ENABLE_LIGHT", "3", "Spare"},
        {"act.Object = nil", "ACTION_ENABLE_LIGHT", "3", "-"},
    };
    auto state = [&] {
        ObjectClass* t = action->GetTargetObject();
        return std::string(ActionList::GetActionTypeName(action->GetType())) + "|" + action->GetValueText() + "|" +
               (t ? t->GetName() : "-");
    };
    // Starts with the state before any write, so six steps give seven entries and entry i - 1 is
    // what undoing step i must bring back.
    std::vector<std::string> history = {state()};
    for (const auto& s : steps) {
        Run(s.script);
        EXPECT_FALSE(Errored()) << s.script;
        EXPECT_EQ(state(), s.type + "|" + s.value + "|" + s.object) << s.script;
        history.push_back(state());
    }
    EXPECT_EQ(GetUndoCount(), int(std::size(steps))) << "the unknown command still records a step";
    // Walks back from the last step to the first. Undoing the unknown command changes nothing
    // visible, because the states before and after it are equal.
    for (size_t i = history.size() - 1; i > 0; --i) {
        UndoLast();
        EXPECT_EQ(state(), history[i - 1]) << i;
    }
}

} // namespace
} // namespace Zint::Test

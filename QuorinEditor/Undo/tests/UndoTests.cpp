// The undo history (limit, redo tail, groups, listeners) and the property records.
#include "Undo/UndoTemplates.h"

#include "Kernel/SizeClassPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// Log shared by every Step: a test reads it to check the order of undo, redo and release calls,
// not just their results.
std::vector<std::string> g_events;

// Appends to an int on redo, takes it away on undo; logs its release.
struct Step final : IUndoInterface {
    std::string name;
    int* target;
    int amount;
    Step(std::string n, int* t, int a) : name(std::move(n)), target(t), amount(a) {}
    const char* GetName() override { return name.c_str(); }
    void Undo() override { *target -= amount; g_events.push_back("undo " + name); }
    void Redo() override { *target += amount; g_events.push_back("redo " + name); }
    // The name is logged before delete, since the record's members are gone afterwards. The
    // history gives records up only through Release, so this entry shows exactly when it let go of
    // one.
    void Release() override { g_events.push_back("release " + name); delete this; }
};

struct Listener final : IUndoListener {
    std::vector<IUndoInterface*> undone, redone;
    void OnUndo(IUndoInterface* r) override { undone.push_back(r); }
    void OnRedo(IUndoInterface* r) override { redone.push_back(r); }
};

int g_groupNotes = 0;

// The history is global to the process, so each test starts and ends with it emptied.
struct UndoHistory : ::testing::Test {
    int value = 0;
    void SetUp() override
    {
        // Clearing the history comes before clearing g_events, because releasing leftover Steps
        // writes to the log.
        ClearUndoHistory();
        SetUndoListener(nullptr);
        SetUndoGroupHook([] { ++g_groupNotes; });
        g_events.clear();
        g_groupNotes = 0;
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test with groups still open, and each EndUndoGroup closes
        // one level, hence the loop.
        while (IsUndoGroupOpen())
            EndUndoGroup();
        ClearUndoHistory();
        SetUndoGroupHook(nullptr);
    }
    // DoAndPushUndo runs Redo itself, so the amount is already in value on return. The history
    // then owns the Step.
    void Push(const std::string& name, int amount = 1) { DoAndPushUndo(new Step(name, &value, amount)); }
};

TEST_F(UndoHistory, KeepsSixteenAndDropsTheOldest)
{
    for (int i = 1; i <= 17; ++i)
        Push("r" + std::to_string(i));
    // Seventeen pushes exceed the limit by one. The oldest record is released but not undone, so
    // value keeps its contribution and stays 17, while the zero-based index stops at 15.
    EXPECT_EQ(GetUndoCount(), 16);
    EXPECT_EQ(GetCurrentUndoIndex(), 15);
    EXPECT_STREQ(GetUndoName(), "r17");
    EXPECT_EQ(g_events.back(), "release r1");
    EXPECT_EQ(GetRedoName(), nullptr);
    EXPECT_EQ(value, 17);
}

TEST_F(UndoHistory, RedoTailIsDroppedNewestFirst)
{
    Push("a"); Push("b"); Push("c");
    UndoLast(); UndoLast();
    EXPECT_EQ(value, 1);
    EXPECT_STREQ(GetRedoName(), "b");
    g_events.clear();
    // One of three steps is left, so value is 1 with b and c in the redo tail. The new record is
    // done first, then the tail is released from its far end. Records a and d remain, and value
    // becomes 1 + 10 = 11.
    Push("d", 10);
    EXPECT_EQ(g_events, (std::vector<std::string>{"redo d", "release c", "release b"}));
    EXPECT_EQ(GetUndoCount(), 2);
    EXPECT_STREQ(GetUndoName(), "d");
    RedoNext(); // nothing to redo
    EXPECT_EQ(value, 11);
}

TEST_F(UndoHistory, EverythingUndoneThenPushKeepsOnlyTheNew)
{
    Push("a"); Push("b");
    // The third call finds nothing left to undo and must leave the index at -1.
    UndoLast(); UndoLast(); UndoLast();
    EXPECT_EQ(GetCurrentUndoIndex(), -1);
    EXPECT_EQ(GetUndoName(), nullptr);
    Push("c");
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "c");
    UndoLast();
    RedoNext();
    EXPECT_EQ(value, 1);
}

TEST_F(UndoHistory, NestedGroupIsOneStep)
{
    BeginUndoGroup("A");
    BeginUndoGroup("B");
    Push("x"); Push("y");
    // Closing the inner group returns false because the outer one is still open. Only the
    // outermost close stores a step, under the outer name.
    EXPECT_FALSE(EndUndoGroup());
    EXPECT_TRUE(EndUndoGroup());
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "A");
    g_events.clear();
    UndoLast();
    // Records in a group are undone in reverse order of pushing, and the group hook runs once for
    // the whole step, not once per record.
    EXPECT_EQ(g_events, (std::vector<std::string>{"undo y", "undo x"}));
    EXPECT_EQ(g_groupNotes, 1);
    EXPECT_EQ(value, 0);
    RedoNext();
    EXPECT_EQ(value, 2);
}

TEST_F(UndoHistory, EmptyGroupAndUnmatchedEndChangeNothing)
{
    Push("a");
    BeginUndoGroup("g");
    EXPECT_FALSE(EndUndoGroup());
    // With no group open, the call must not push the depth below zero, or the next BeginUndoGroup
    // would not open a proper outermost group.
    EXPECT_FALSE(EndUndoGroup());
    EXPECT_EQ(GetUndoCount(), 1);
    BeginUndoGroup("fresh"); // opens at depth 1 again
    Push("b");
    EXPECT_TRUE(EndUndoGroup());
    EXPECT_STREQ(GetUndoName(), "fresh");
}

TEST_F(UndoHistory, UndoWithOpenGroupDiscardsItWithoutUndoing)
{
    Push("a");
    BeginUndoGroup("g");
    Push("b", 5);
    g_events.clear();
    // Value is 1 + 5 = 6 here. The open group's b is released without its Undo, so its 5 stays,
    // and then a is undone: 6 - 1 = 5.
    UndoLast();
    EXPECT_EQ(g_events, (std::vector<std::string>{"release b", "undo a"}));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(IsUndoGroupOpen());
}

TEST_F(UndoHistory, ListenerStampedIntoPushedRecordsAndTheGroupOnly)
{
    Listener l;
    SetUndoListener(&l);
    Push("a");
    SetUndoListener(nullptr);
    BeginUndoGroup("g");
    SetUndoListener(&l);
    Push("inner");
    SetUndoListener(nullptr);
    EndUndoGroup(); // stamped with no listener
    // The first undo takes back the group, which reports to nobody even though inner was pushed
    // while a listener was set. The second takes back a, the one record that reports.
    UndoLast();
    UndoLast();
    ASSERT_EQ(l.undone.size(), 1u);
    EXPECT_STREQ(l.undone[0]->GetName(), "a");
    RedoNext();
    EXPECT_EQ(l.redone.size(), 1u);
}

TEST_F(UndoHistory, NullRecordIsRefused)
{
    PushUndo(nullptr);
    DoAndPushUndo(nullptr);
    EXPECT_EQ(GetUndoCount(), 0);
}

struct Thing {
    uint32_t flags = 0;
    uint16_t small = 0;
    float radius = 1.0f;
    std::string name = "old";
    void SetSmall(uint16_t v) { small = v; }
    uint16_t GetSmall() const { return small; }
    void SetRadius(float r) { radius = r; }
    float GetRadius() const { return radius; }
    void SetName(const char* n) { name = n; }
    const char* GetName() const { return name.c_str(); }
};

TEST_F(UndoHistory, FlagRecordRestoresTheWholeWord)
{
    Thing t;
    t.flags = 0x1;
    DoAndPushUndo(new GetSet_Flag_Undo<uint32_t, 0x4, PointerVal_Undo<uint32_t>>(&t.flags, true));
    EXPECT_EQ(t.flags, 0x5u);
    t.flags |= 0x100; // changed by other code
    UndoLast();
    // The record saved the whole word 0x1 when it was made, so undoing from 0x105 also drops the
    // 0x100 set in between.
    EXPECT_EQ(t.flags, 0x1u);
    // A bit already set: undo and redo leave the word as it is.
    DoAndPushUndo(new GetSet_Flag_Undo<uint32_t, 0x1, PointerVal_Undo<uint32_t>>(&t.flags, true));
    UndoLast();
    EXPECT_EQ(t.flags, 0x1u);
}

TEST_F(UndoHistory, AccessorRecordsConvertAndUndoInOrder)
{
    Thing t;
    using Small = GetSet_Common<Thing, uint32_t, void (Thing::*)(uint16_t), uint16_t (Thing::*)() const>;
    DoAndPushUndo(new Small(&t, 0x12345u, &Thing::SetSmall, &Thing::GetSmall));
    // The record keeps all 32 bits and the setter's uint16_t parameter cuts them to 0x2345, so a
    // redo gives the same result.
    EXPECT_EQ(t.small, 0x2345);
    UndoLast();
    RedoNext();
    EXPECT_EQ(t.small, 0x2345);

    DoAndPushUndo(new GetSet_ByVal_Const_Undo<Thing, float>(&t, 2.0f, &Thing::SetRadius, &Thing::GetRadius));
    // Made only after the first record was applied, this one reads 2.0 as its old value. Two undos
    // therefore go 3.0, 2.0, 1.0.
    DoAndPushUndo(new GetSet_ByVal_Const_Undo<Thing, float>(&t, 3.0f, &Thing::SetRadius, &Thing::GetRadius));
    UndoLast();
    UndoLast();
    EXPECT_FLOAT_EQ(t.radius, 1.0f);

    // The old text must be a copy: the getter returns a pointer into the very string that the
    // setter overwrites.
    DoAndPushUndo(new StringGetSet_Undo<Thing>(&t, "new", &Thing::SetName, &Thing::GetName));
    EXPECT_EQ(t.name, "new");
    UndoLast();
    EXPECT_EQ(t.name, "old");
}

TEST_F(UndoHistory, ReadCurrentTakesAnExternalChange)
{
    float value = 1.0f;
    auto* record = new PointerVal_Undo<float>(&value, 5.0f);
    record->Redo();
    value = 7.0f;
    // Replaces the old value 1.0, read at construction, with 7.0. PushUndo does not call Redo, so
    // 5.0 is not written again and the undo restores 7.0.
    record->ReadCurrent();
    PushUndo(record);
    UndoLast();
    EXPECT_FLOAT_EQ(value, 7.0f);
}

} // namespace

namespace {

TEST(SizeClassPool, SlotsAreReusedByClassAndNeverShared)
{
    SizeClassPool<512> pool;
    // Live slots of one class are distinct, aligned and fully writable; more than a block's worth.
    std::vector<void*> live;
    std::set<void*> seen;
    for (int i = 0; i < 3000; ++i) {
        void* p = pool.Take(120);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Fills the slot to its full requested size, so overlapping slots or bookkeeping kept
        // inside live ones would be disturbed.
        std::memset(p, 0xAB, 120);
        EXPECT_TRUE(seen.insert(p).second);
        live.push_back(p);
    }
    // A slot given back is the next of its class taken, and only of its class (sizes 113 to 128 share
    // one); another class gets a slot of its own.
    void* back = live.back();
    live.pop_back();
    pool.Give(back, 120);
    void* other = pool.Take(200);
    EXPECT_EQ(seen.count(other), 0u);
    EXPECT_EQ(pool.Take(113), back);
    live.push_back(back);
    pool.Give(other, 200);
    for (void* p : live)
        pool.Give(p, 120);
    // Everything given back is taken again before a new block is cut.
    std::set<void*> again;
    // Exactly as many slots are taken as were returned, so equal sets prove that no fresh slot was
    // handed out. Size 128 belongs to the same class as 120.
    for (int i = 0; i < 3000; ++i)
        again.insert(pool.Take(128));
    EXPECT_EQ(again, seen);
}

TEST_F(UndoHistory, ManyRecordsInOneStepUndoAndRedoThroughReusedMemory)
{
    // Three rounds of a step over 5,000 records each, the history cleared between rounds.
    std::vector<int> values(5000, 0);
    for (int round = 1; round <= 3; ++round) {
        BeginUndoGroup("Edit");
        for (size_t i = 0; i < values.size(); ++i)
            DoAndPushUndo(new Step("s", &values[i], int(i) + round));
        // Every amount is at least 1 because round starts at 1, so a zero found after the undo can
        // only mean that the record was taken back.
        EndUndoGroup();
        EXPECT_EQ(values[4999], 4999 + round);
        UndoLast();
        EXPECT_EQ(std::count(values.begin(), values.end(), 0), 5000);
        RedoNext();
        EXPECT_EQ(values[10], 10 + round);
        UndoLast();
        g_events.clear();
        ClearUndoHistory();
        // The step was undone before clearing, so this also covers releasing a redo tail. The
        // group itself logs nothing, which leaves exactly one entry per Step.
        EXPECT_EQ(g_events.size(), 5000u) << "every record released";
    }
}

} // namespace

/*
 * Checks how a TransformManager moves, scales and rotates the selected objects, records the change
 * for undo and snaps moved objects to terrain, objects and walls. The tests select objects, clear
 * the history, send calls through Transform or TransformByVector, and compare the objects' states
 * before and after undo and redo. A call with TRANSFORM_LAST closes the running transform and,
 * unless undo is off, leaves one record in the history; until then further calls join it. The
 * fixtures build on each other: the base adds two plain objects, one subclass adds several world
 * object kinds, the other sets the global snap switches.
 */
#include "Editing/tests/EditingFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/WayPointObject.h"
#include "World/Objects/EntityObject.h"
#include "World/Objects/TagPoints/TagPointObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace Zint::Test {
namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr uint32_t REL = TRANSFORM_RELATIVE, X = TRANSFORM_X, Y = TRANSFORM_Y, Z = TRANSFORM_Z;

class TransformManagerTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        a = Add("A", {10, 0, 0});
        b = Add("B", {20, 0, 0});
        // Both start with unit scale on the X axis, ten units apart, so the centre between them is
        // (15, 0, 0). The expected positions in the tests are worked out from these numbers.
        a->Place({10, 0, 0}, {1, 1, 1});
        b->Place({20, 0, 0}, {1, 1, 1});
    }
    // A snapshot by value, so it stays as it was while the object goes on changing. Of() fills it
    // by position: p and s have the same type, so swapping them here would still compile and mix
    // up position and scale.
    struct State {
        Vector3 p, s;
        Quaternion q;
    };
    static State Of(const ObjectClass* o) { return {Pos(o), Scale(o), Rot(o)}; }
    // Compares raw bytes with no tolerance: an undo that recomputes a value and is off in the last
    // bit fails, and so does -0 against 0. Each member is compared on its own, so padding between
    // members cannot matter.
    static bool Same(const State& x, const State& y)
    {
        return std::memcmp(&x.p, &y.p, sizeof x.p) == 0 && std::memcmp(&x.s, &y.s, sizeof x.s) == 0 &&
               std::memcmp(&x.q, &y.q, sizeof x.q) == 0;
    }
    TransformManager tm;
    StampedObject* a = nullptr;
    StampedObject* b = nullptr;
};

struct Case {
    const char* what;
    int type;
    int coord;
    bool many;
    bool turnA;   // A starts turned 90 degrees about Z (its local X is world Y)
    Vector3 value, offset;
    uint32_t flags;
    // The loop makes this many calls in total, the last with TRANSFORM_LAST added: 1 gives a
    // single call that opens and closes, 3 gives two that leave the transform running and one that
    // closes it.
    int calls;    // the same call made this many times before the last one
    Vector3 aPos, aScale;
    Quaternion aRot;
    Vector3 bPos, bScale;
    const char* name;
};

TEST_F(TransformManagerTest, EachTransformIsOneUndoStepThatRestoresExactly)
{
    const Quaternion id;
    // The quaternion helpers take radians, while the angles in the rows go to Transform in
    // degrees, so kHalfPi here matches the 90 there.
    const Quaternion turnZ = Quaternion::FromAxisAngle(kHalfPi, Vector3::Z);
    Quaternion euler;
    QuaternionFromEuler(0, kHalfPi, 0, euler);
    const Quaternion yaw90 = Quaternion::FromAxisAngle(kHalfPi, Vector3::Y);
    // Some rows worked through. In the joint rotation the centre is (15, 0, 0): A lies at (-5, 0,
    // 0) from it, a quarter turn about Y takes that to (0, 0, 5), and A ends at (15, 0, 5) with B
    // opposite. In the local moves A's own X points along world Y, so 2 units take it to (10, 2,
    // 0), while the unturned B goes to (22, 0, 0). Three relative scale calls of 0.5 must give 0.5
    // and not 0.125, since each starts from the scale at the opening.
    const Case cases[] = {
        {"one, world: placed at the value even when relative", TRANSFORM_POSITION, COORDSYS_WORLD, false, false,
         {5, 6, 7}, {1, 0, 0}, X | REL, 1, {5, 6, 7}, {1, 1, 1}, id, {20, 0, 0}, {1, 1, 1}, "Move"},
        {"many, world, relative: primary axis only", TRANSFORM_POSITION, COORDSYS_WORLD, true, false, {}, {3, 9, 9},
         X | REL, 1, {13, 0, 0}, {1, 1, 1}, id, {23, 0, 0}, {1, 1, 1}, "Move"},
        {"many, world, absolute: flagged components replaced", TRANSFORM_POSITION, COORDSYS_WORLD, true, false,
         {99, 4, 99}, {}, Y, 1, {10, 4, 0}, {1, 1, 1}, id, {20, 4, 0}, {1, 1, 1}, "Move"},
        {"one, local: along the object's own X", TRANSFORM_POSITION, COORDSYS_LOCAL, false, true, {}, {2, 0, 0},
         X | REL, 1, {10, 2, 0}, {1, 1, 1}, turnZ, {20, 0, 0}, {1, 1, 1}, "Move"},
        {"many, local: relative forced, each along its own X", TRANSFORM_POSITION, COORDSYS_LOCAL, true, true,
         {}, {2, 0, 0}, X, 1, {10, 2, 0}, {1, 1, 1}, turnZ, {22, 0, 0}, {1, 1, 1}, "Move"},
        {"one: scale becomes the value", TRANSFORM_SCALE, COORDSYS_WORLD, false, false, {2, 3, 4}, {}, X | Y | Z, 1,
         {10, 0, 0}, {2, 3, 4}, id, {20, 0, 0}, {1, 1, 1}, "Scale"},
        {"many, relative: from the scale at the start, no compounding", TRANSFORM_SCALE, COORDSYS_WORLD, true,
         false, {}, {0.5f, 0.5f, 0.5f}, X | Y | Z | REL, 3, {10, 0, 0}, {0.5f, 0.5f, 0.5f}, id, {20, 0, 0},
         {0.5f, 0.5f, 0.5f}, "Scale"},
        {"many, absolute: flagged components", TRANSFORM_SCALE, COORDSYS_WORLD, true, false, {7, 8, 9}, {}, Z, 1,
         {10, 0, 0}, {1, 1, 9}, id, {20, 0, 0}, {1, 1, 9}, "Scale"},
        {"one, absolute: all three angles", TRANSFORM_ROTATE, COORDSYS_WORLD, false, false, {0, 90, 0}, {}, X, 1,
         {10, 0, 0}, {1, 1, 1}, euler, {20, 0, 0}, {1, 1, 1}, "Rotate"},
        {"one, relative: about its own origin", TRANSFORM_ROTATE, COORDSYS_WORLD, false, false, {}, {0, 90, 0},
         Y | REL, 1, {10, 0, 0}, {1, 1, 1}, yaw90, {20, 0, 0}, {1, 1, 1}, "Rotate"},
        {"many, relative: about the centre of their joint box", TRANSFORM_ROTATE, COORDSYS_WORLD, true, false, {},
         {0, 90, 0}, Y | REL, 1, {15, 0, 5}, {1, 1, 1}, yaw90, {15, 0, -5}, {1, 1, 1}, "Rotate"},
        {"many, absolute: only the flagged angle", TRANSFORM_ROTATE, COORDSYS_WORLD, true, false, {45, 90, 45}, {},
         Y, 1, {15, 0, 5}, {1, 1, 1}, euler, {15, 0, -5}, {1, 1, 1}, "Rotate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 pa(10, 0, 0), pb(20, 0, 0), one(1, 1, 1);
        // The row before ended on a redo, so its change is still in place and both objects have to
        // be put back first.
        a->SetTransform(&pa, &one, c.turnA ? &turnZ : &id);
        b->SetTransform(&pb, &one, &id);
        if (c.many)
            Sel().SetSelection({a, b});
        else
            Sel().SetSelection({a});
        // Changing the selection is an undo step of its own, so the history is cleared after it;
        // otherwise the count of 1 further down would not hold.
        ClearUndoHistory();
        const State beforeA = Of(a), beforeB = Of(b);
        tm.SetCoordSystem(c.coord);
        // TRANSFORM_FIRST goes on each call, not just the opening one, and must not start a new
        // record while one is running.
        for (int i = 0; i < c.calls; ++i)
            tm.Transform(&c.value, &c.offset, c.flags | TRANSFORM_FIRST | (i + 1 == c.calls ? uint32_t(TRANSFORM_LAST) : 0u),
                         c.type);
        EXPECT_FALSE(tm.IsTransforming());
        EXPECT_TRUE(Near(Pos(a), c.aPos)) << Pos(a);
        EXPECT_TRUE(Near(Scale(a), c.aScale)) << Scale(a);
        EXPECT_TRUE(SameRotation(Rot(a), c.aRot));
        EXPECT_TRUE(Near(Pos(b), c.bPos)) << Pos(b);
        EXPECT_TRUE(Near(Scale(b), c.bScale)) << Scale(b);
        // B has no expected rotation in the table. It always starts unturned, so it can be held
        // against A's result only when both were selected and A started unturned too.
        if (c.many && !c.turnA) {
            EXPECT_TRUE(SameRotation(Rot(b), c.aRot));
        }
        const State afterA = Of(a), afterB = Of(b);

        ASSERT_EQ(GetUndoCount(), 1);
        ASSERT_NE(GetUndoName(), nullptr);
        EXPECT_STREQ(GetUndoName(), c.name);
        UndoLast();
        EXPECT_TRUE(Same(Of(a), beforeA));
        EXPECT_TRUE(Same(Of(b), beforeB));
        RedoNext();
        EXPECT_TRUE(Same(Of(a), afterA));
        EXPECT_TRUE(Same(Of(b), afterB));
    }
    tm.SetCoordSystem(COORDSYS_WORLD);
}

TEST_F(TransformManagerTest, AnEmptySelectionChangesNothing)
{
    // One vector serves as value and offset, so A would leave (10, 0, 0) whichever the manager
    // used. The history is not cleared here: the count of 0 also relies on the setup recording
    // nothing.
    const Vector3 v(1, 2, 3);
    tm.Transform(&v, &v, X | TRANSFORM_LAST, TRANSFORM_POSITION);
    tm.TransformByVector(&v, REL | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(Pos(a), Vector3(10, 0, 0));
}

// A drag opens and closes with a relative step of zero: those set no transform (the objects, the
// quadtree and what is built over it stay as they are), the one undo step still restores and redoes
// exactly, and an absolute zero is still applied.
TEST_F(TransformManagerTest, ADragsZeroStepsSetNoTransformAndItsUndoStaysExact)
{
    Sel().SetSelection({a, b});
    ClearUndoHistory();
    // Read after the fixture has placed the objects, since only writes from this point on count.
    const int writesA = a->m_transformWrites, writesB = b->m_transformWrites;
    const State before = Of(a);
    const Vector3 step(0.5f, 0, -1);
    // Each pass opens and closes a transform that changes nothing. No object is written, yet each
    // pass still leaves a record, which gives the count of 2 below.
    for (int type : {TRANSFORM_POSITION, TRANSFORM_SCALE}) {
        tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_FIRST, type);
        tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_LAST, type);
    }
    EXPECT_EQ(a->m_transformWrites, writesA);
    EXPECT_EQ(b->m_transformWrites, writesB);
    EXPECT_EQ(GetUndoCount(), 2);

    // The same drag with one real step in the middle: only that step may write, so each counter
    // goes up by one. 0.5 has an exact binary form, so 10.5 can be compared without a tolerance.
    tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_FIRST, TRANSFORM_POSITION);
    tm.TransformByVector(&step, REL | TRANSFORM_FIRST | TRANSFORM_NOTIFY, TRANSFORM_POSITION);
    tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_EQ(a->m_transformWrites, writesA + 1);
    EXPECT_EQ(b->m_transformWrites, writesB + 1);
    const State moved = Of(a);
    EXPECT_EQ(moved.p, Vector3(10.5f, 0, -1));
    UndoLast();
    EXPECT_TRUE(Same(Of(a), before));
    RedoNext();
    EXPECT_TRUE(Same(Of(a), moved));

    // Absolute: the flagged component is set to zero.
    a->Place({10, 3, 0}, {1, 1, 1});
    // Without TRANSFORM_RELATIVE the vector is a target, so y goes from 3 to 0, and x keeps its 10
    // because only Y is flagged.
    tm.TransformByVector(&Vector3::Zero, Y | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_EQ(Pos(a), Vector3(10, 0, 0));
}

TEST_F(TransformManagerTest, ByVectorMovesAndAddsScaleAndTheNoUndoDragRecordsNothing)
{
    Sel().SetSelection({a, b});
    ClearUndoHistory();
    const Vector3 step(1, 0, 2);
    // Relative steps build on the current position and need no axis flags: two steps of (1, 0, 2)
    // take A from (10, 0, 0) to (12, 0, 4).
    tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_FIRST, TRANSFORM_POSITION);
    tm.TransformByVector(&step, REL | TRANSFORM_FIRST | TRANSFORM_NOTIFY, TRANSFORM_POSITION);
    tm.TransformByVector(&step, REL | TRANSFORM_FIRST | TRANSFORM_NOTIFY, TRANSFORM_POSITION);
    tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_EQ(Pos(a), Vector3(12, 0, 4));
    EXPECT_EQ(Pos(b), Vector3(22, 0, 4));
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Move");

    // Scale adds (a drag step), it does not multiply.
    const Vector3 grow(0.25f, 0.25f, 0.25f);
    // 1 + 0.25 + 0.25 gives 1.5. A relative scale through Transform on several objects works from
    // the scale at the opening instead, so repeating it there adds nothing.
    tm.TransformByVector(&grow, REL | TRANSFORM_FIRST, TRANSFORM_SCALE);
    tm.TransformByVector(&grow, REL | TRANSFORM_LAST, TRANSFORM_SCALE);
    EXPECT_EQ(Scale(a), Vector3(1.5f, 1.5f, 1.5f));
    EXPECT_EQ(GetUndoCount(), 2);
    EXPECT_STREQ(GetUndoName(), "Scale");

    // A drag on copies: nothing recorded until the last call, which turns recording on again.
    tm.TransformByVector(&Vector3::Zero, TRANSFORM_NOUNDO | REL | TRANSFORM_FIRST, TRANSFORM_POSITION);
    // Recording is a state of the manager, not of one call: the next two calls do not carry
    // TRANSFORM_NOUNDO and still record nothing, though the objects do move.
    EXPECT_FALSE(tm.IsUndoEnabled());
    tm.TransformByVector(&step, REL | TRANSFORM_FIRST, TRANSFORM_POSITION);
    tm.TransformByVector(&Vector3::Zero, REL | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_TRUE(tm.IsUndoEnabled());
    EXPECT_EQ(GetUndoCount(), 2);
    EXPECT_EQ(Pos(a), Vector3(13, 0, 6));

    // Absolute: the flagged components; a rotation by vector is refused.
    const Vector3 at(0, 7, 0);
    tm.TransformByVector(&at, Y | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_EQ(Pos(b), Vector3(23, 7, 6));
    ScopedCollect collect;
    const Quaternion before = Rot(a);
    tm.TransformByVector(&at, REL | TRANSFORM_LAST, TRANSFORM_ROTATE);
    EXPECT_TRUE(collect.Saw("0"));
    EXPECT_EQ(Rot(a), before);
}

TEST_F(TransformManagerTest, CallbacksRunInOrderAfterNotifyingCallsAndAfterUndo)
{
    // Static because the lambda has no captures and so cannot reach an ordinary local. It outlives
    // the test, so it is cleared first; a second run in the same process would otherwise start
    // with old entries.
    static std::vector<std::pair<uint32_t, int>> calls;
    calls.clear();
    auto fn = [](TransformManager*, uint32_t user, int type) { calls.push_back({user, type}); };
    tm.AddCallback(fn, 1);
    tm.AddCallback(fn, 2);
    Sel().SetSelection({a});
    const Vector3 v(1, 1, 1);
    // Without TRANSFORM_LAST the transform stays open, so the next call continues and closes it.
    tm.Transform(&v, &v, X | Y | Z, TRANSFORM_SCALE);
    EXPECT_TRUE(calls.empty());
    tm.Transform(&v, &v, X | Y | Z | TRANSFORM_LAST | TRANSFORM_NOTIFY, TRANSFORM_SCALE);
    // Each pair is the user value given to AddCallback and the transform type. The undo then runs
    // both callbacks again, which makes 4.
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, int>>{{1, 2}, {2, 2}}));
    UndoLast();
    EXPECT_EQ(calls.size(), 4u);
}

// A selection that changes while a transform runs ends the running record and begins a new one: no
// entry points past the objects it covers, and each part undoes on its own.
TEST_F(TransformManagerTest, ASelectionChangeDuringATransformEndsItAndStartsAnother)
{
    // With the 300 added below this makes 302 objects. The first new one is many[2], at (0, 0,
    // 30), where the test looks for it after the undo.
    std::vector<ObjectClass*> many = {a, b};
    for (int i = 0; i < 300; ++i)
        many.push_back(Add(("N" + std::to_string(i)).c_str(), {float(i), 0, 30}));
    Sel().SetSelection({a, b});
    ClearUndoHistory();
    const Vector3 turn(0, 10, 0);
    ScopedCollect collect;
    tm.Transform(nullptr, &turn, Y | REL | TRANSFORM_FIRST, TRANSFORM_ROTATE);
    const Vector3 aTurned = Pos(a);
    Sel().SetSelection(many);
    // The running record covers two objects while 302 are now selected. The manager reports the
    // mismatch, ends that record and opens another, which the next call closes. Undoing therefore
    // first takes A back to where the first 10 degree turn left it, then to (10, 0, 0); the
    // selection step stays in the history beneath both.
    tm.Transform(nullptr, &turn, Y | REL | TRANSFORM_FIRST, TRANSFORM_ROTATE);
    tm.Transform(nullptr, &turn, Y | REL | TRANSFORM_LAST, TRANSFORM_ROTATE);
    EXPECT_TRUE(collect.Saw("m_CurrentUndo->m_NumObjects == nbSelected"));
    EXPECT_GE(tm.GetPivotCapacity(), 302);
    EXPECT_FALSE(tm.IsTransforming());
    ASSERT_EQ(GetUndoCount(), 3);   // the selection, the first part, the rest
    UndoLast();
    EXPECT_TRUE(Near(Pos(a), aTurned));
    EXPECT_TRUE(Near(Pos(many[2]), Vector3(0, 0, 30)));
    UndoLast();
    EXPECT_TRUE(Near(Pos(a), Vector3(10, 0, 0)));
    EXPECT_TRUE(SameRotation(Rot(a), Quaternion()));
}

TEST_F(TransformManagerTest, RecordsReturnToThePoolWhenTheHistoryLetsThemGo)
{
    Sel().SetSelection({a});
    // The pool is empty until a record is first needed. One transform then leaves 63 free, and
    // clearing the history gives its record back, which makes 64.
    const int free0 = tm.GetPoolFree();
    const Vector3 v(1, 0, 0);
    tm.Transform(&v, &v, X | TRANSFORM_LAST, TRANSFORM_POSITION);
    EXPECT_EQ(free0, 0);
    EXPECT_EQ(tm.GetPoolFree(), 63);
    ClearUndoHistory();
    EXPECT_EQ(tm.GetPoolFree(), 64);
}

TEST_F(TransformManagerTest, AxisVectorsInWorldAndLocalFrames)
{
    const Quaternion turnZ = Quaternion::FromAxisAngle(kHalfPi, Vector3::Z);
    const Vector3 s(3, 3, 3);
    // The scale of 3 must not show in the result: local axes are expected with length 1. The
    // quarter turn about Z takes X to (0, 1, 0) and Y to (-1, 0, 0).
    a->SetTransform(nullptr, &s, &turnZ);
    EXPECT_EQ(TransformManager::GetAxisVector(COORDSYS_WORLD, a, TRANSFORM_Z), Vector3(0, 0, 1));
    EXPECT_TRUE(Near(TransformManager::GetAxisVector(COORDSYS_LOCAL, a, TRANSFORM_X), Vector3(0, 1, 0)));
    EXPECT_TRUE(Near(TransformManager::GetAxisVector(COORDSYS_LOCAL, a, TRANSFORM_Y), Vector3(-1, 0, 0)));
    ScopedCollect collect;
    EXPECT_EQ(TransformManager::GetAxisVector(COORDSYS_LOCAL, a, 0x40), Vector3());
    EXPECT_EQ(collect.Errors(), 1);
}

// ---- moves of mixed selections ----

// Kinds that re-file their quadtree entry on each move (an entity, a waypoint, a tag point, an AI area)
// beside test objects that do not, on a built quadtree: each way of making a move gives one record whose
// undo puts every object back bit for bit and whose redo gives the state the move ended in.
class MixedMoveTest : public TransformManagerTest {
protected:
    void SetUp() override
    {
        TransformManagerTest::SetUp();
        BuildTree();
        entity = Attach(std::make_unique<EntityObject>(), "Crate", {30, 1, 5});
        waypoint = Attach(std::make_unique<WayPointObject>(), "W1", {-20, 0, 8.25f});
        tagpoint = Attach(std::make_unique<TagPointObject>(), "Spawn", {5, 2, -30});
        auto area = std::make_unique<AIAreaObject>();
        // The centre of these corners is (50, 0, 50), the position the area is then given.
        const Vector3 corners[4] = {{40, 0, 40}, {60, 0, 40}, {60, 0, 60}, {40, 0, 60}};
        area->SetPoints(corners, 4, true);
        aiArea = Attach(std::move(area), "Area", {50, 0, 50});
        const Quaternion turned = Quaternion::FromAxisAngle(0.3f, Vector3::Y);
        // With this turn, undoing a move also has to bring back a rotation other than the
        // identity, bit for bit.
        entity->SetTransform(nullptr, nullptr, &turned);
    }
    // Hands an object to the world and returns a plain pointer for the tests. release() gives up
    // the pointer without deleting the object; if the unique_ptr kept it, the object would be
    // destroyed on return while still attached. The position is set last, on an object already in
    // the world.
    template <class T>
    T* Attach(std::unique_ptr<T> object, const char* name, const Vector3& at)
    {
        object->SetName(name);
        T* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        object.release();
        raw->SetTransform(&at, nullptr, nullptr);
        return raw;
    }
    std::vector<State> States(const std::vector<ObjectClass*>& objects) const
    {
        std::vector<State> out;
        for (const ObjectClass* o : objects)
            out.push_back(Of(o));
        return out;
    }
    static void ExpectSame(const std::vector<State>& got, const std::vector<State>& want, const char* when)
    {
        // An ASSERT, so that a shorter list is not read past its end. It leaves only this
        // function, not the test that called it.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(Same(got[i], want[i])) << when << ", object " << i << " at " << got[i].p;
    }
    EntityObject* entity = nullptr;
    WayPointObject* waypoint = nullptr;
    TagPointObject* tagpoint = nullptr;
    AIAreaObject* aiArea = nullptr;
};

struct MoveCall {
    Vector3 v;
    uint32_t flags;
    int type;
};

struct MixedMoveCase {
    const char* what;
    std::vector<MoveCall> calls;
    Vector3 offset;    // where each position ends, from where it began (relative moves)
    float setY;        // else the Y every position is set to (NaN: none)
    int snapFrom;      // snapping on from this call (-1: never)
    int nudgeBefore;   // the first object moved outside the manager before this call (-1: never)
};

TEST_F(MixedMoveTest, MoveUndoRedoOfSeveralKindsRestoresEveryState)
{
    // Tested with isnan further down, because NaN compares unequal even to itself.
    const float none = std::nanf("");
    const Vector3 zero, step(0.75f, 0.0f, 0.5f), back(-0.25f, 0.125f, 0.0f), grow(0.5f, 0.5f, 0.5f);
    const uint32_t F = TRANSFORM_FIRST, L = TRANSFORM_LAST, N = TRANSFORM_NOTIFY;
    // The rows show what must not split a record: a step without undo, a change from move to
    // scale, or snapping switched on midway. The name stays that of the opening move. In the
    // two-step drag, step + back is (0.5, 0.125, 0.5).
    const MixedMoveCase cases[] = {
        {"gizmo drag: a zero opening, two steps, a zero close",
         {{zero, REL | F, TRANSFORM_POSITION}, {step, REL | F | N, TRANSFORM_POSITION},
          {back, REL | F | N, TRANSFORM_POSITION}, {zero, REL | L, TRANSFORM_POSITION}},
         step + back, none, -1, -1},
        {"one call that also ends it", {{step, REL | L | N | TRANSFORM_NOSNAP, TRANSFORM_POSITION}}, step, none, -1, -1},
        {"absolute: the flagged component", {{Vector3(0, 7, 0), Y | L, TRANSFORM_POSITION}}, zero, 7.0f, -1, -1},
        {"a step without undo inside the drag still belongs to it",
         {{zero, REL | F, TRANSFORM_POSITION}, {step, REL | F | TRANSFORM_NOUNDO, TRANSFORM_POSITION},
          {zero, REL | L, TRANSFORM_POSITION}},
         step, none, -1, -1},
        {"snapping switched on during the drag",
         {{zero, REL | F, TRANSFORM_POSITION}, {step, REL | F, TRANSFORM_POSITION}, {back, REL | F, TRANSFORM_POSITION},
          {zero, REL | L, TRANSFORM_POSITION}},
         step + back, none, 2, -1},
        {"a scale step after the move, in the same record",
         {{zero, REL | F, TRANSFORM_POSITION}, {step, REL | F, TRANSFORM_POSITION}, {grow, REL | F, TRANSFORM_SCALE},
          {zero, REL | L, TRANSFORM_POSITION}},
         step, none, -1, -1},
        {"an object moved by other code before the close",
         {{zero, REL | F, TRANSFORM_POSITION}, {step, REL | F, TRANSFORM_POSITION}, {zero, REL | L, TRANSFORM_POSITION}},
         step, none, -1, 2},
    };
    const std::vector<std::vector<ObjectClass*>> selections = {
        {entity, waypoint, tagpoint, aiArea},
        {a, entity, waypoint, b, tagpoint, aiArea},
    };
    // Each pass ends on an undo, so the objects are back at their starting states for the next
    // row.
    for (const auto& objects : selections)
        for (const MixedMoveCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << objects.size() << " objects");
            Sel().SetSelection(objects);
            ClearUndoHistory();
            const std::vector<State> before = States(objects);
            ObjectClass* nudge = objects[0];   // a kind that re-files its entry, or a test object that does not
            // Worked out from the starting position, so once nudged the object stands exactly (3,
            // 0, 3) from its start and the earlier step no longer shows.
            const Vector3 nudged = Pos(nudge) + Vector3(3, 0, 3);
            for (size_t i = 0; i < c.calls.size(); ++i) {
                // With snapFrom 2, calls 0 and 1 run without snapping, and calls 2 and 3 with it.
                g_TransformSnap = c.snapFrom >= 0 && int(i) >= c.snapFrom;
                if (int(i) == c.nudgeBefore)
                    nudge->SetTransform(&nudged, nullptr, nullptr);
                tm.TransformByVector(&c.calls[i].v, c.calls[i].flags, c.calls[i].type);
            }
            // A global switch, so it is turned off before the ASSERT below, which could leave the
            // test early with snapping still on.
            g_TransformSnap = false;
            EXPECT_FALSE(tm.IsTransforming());
            ASSERT_EQ(GetUndoCount(), 1);
            EXPECT_STREQ(GetUndoName(), "Move");
            const std::vector<State> after = States(objects);
            for (size_t i = 0; i < objects.size(); ++i) {
                Vector3 want = before[i].p + c.offset;
                if (!std::isnan(c.setY))
                    want.y = c.setY;
                if (objects[i] == nudge && c.nudgeBefore >= 0)
                    want = nudged;   // set after the step, and the close keeps it
                if (c.snapFrom >= 0)
                    EXPECT_NE(after[i].p.y, want.y) << i << ": the snap puts it on the ground";
                else
                    EXPECT_TRUE(Near(after[i].p, want)) << i << ": " << after[i].p;
            }
            UndoLast();
            ExpectSame(States(objects), before, "after undo");
            // For the nudged object the redo has to give the nudged place, not start plus step, so
            // the record's end state must be what the object had at the close.
            RedoNext();
            ExpectSame(States(objects), after, "after redo");
            // Shows that the redo left the stored starting state intact.
            UndoLast();
            ExpectSame(States(objects), before, "after the second undo");
        }
}

// ---- snapping ----

class SnapTest : public TransformManagerTest {
protected:
    void SetUp() override
    {
        TransformManagerTest::SetUp();
        BuildTree();
        // The switches are globals, so each is set here rather than taken as it was left. The
        // surfaces start off and each test turns on those it needs.
        g_TransformSnap = true;
        g_SnapToPlaneAngle = false;
        g_SnapToObjects = false;
        g_SnapToTerrain = false;
        g_SnapToWalls = false;
        Sel().SetSelection({a});
    }
    // A complete move in one call: p is where the object would stand without snapping.
    void MoveTo(const Vector3& p) { tm.Transform(&p, nullptr, X | Y | Z | TRANSFORM_LAST, TRANSFORM_POSITION); }
};

TEST_F(SnapTest, TerrainAndObjectSurfaces)
{
    parts.terrain->m_height = 5.0f;
    g_SnapToTerrain = true;
    MoveTo({10, 50, 0});
    EXPECT_TRUE(Near(Pos(a), {10, 5, 0})) << Pos(a);

    // Objects: the top of a brush below; the terrain is not tried then.
    SnapBrush* floor = AddBrush({10, 10, 0}, {8, 2, 8});
    g_SnapToTerrain = false;
    g_SnapToObjects = true;
    MoveTo({10, 50, 0});
    EXPECT_TRUE(Near(Pos(a), {10, 11, 0})) << Pos(a);

    // No surface under the object: it stays where it was put and walls are not tried.
    g_SnapToWalls = true;
    parts.terrain->m_valid = false;
    // This wall would pull if it were tried: its near face is at x 31 and A's box reaches to 30.5,
    // well within five units. A staying at x 30 shows that walls were skipped.
    AddBrush({32, 40, 0}, {2, 20, 20});
    MoveTo({30, 40, 0});
    EXPECT_TRUE(Near(Pos(a), {30, 40, 0})) << Pos(a);
    EXPECT_TRUE(floor->m_collidable);
}

TEST_F(SnapTest, ABrushIsSwitchedOutOfItsOwnSnapAndBackOn)
{
    // Its own top is at 21, so a snap that still saw this brush could stop there instead of on the
    // floor.
    SnapBrush* brush = AddBrush({10, 20, 0}, {2, 2, 2});
    AddBrush({10, 0, 0}, {8, 2, 8});
    Sel().SetSelection({brush});
    g_SnapToObjects = true;
    MoveTo({10, 20, 0});
    // It rests on the floor brush (top at 1), not on itself.
    EXPECT_TRUE(Near(Pos(brush), {10, 1, 0})) << Pos(brush);
    EXPECT_TRUE(brush->m_collidable);
    // m_collidable alone would also be true if it had never been switched; the count shows it went
    // off and on.
    EXPECT_GE(brush->m_switches, 2);
}

TEST_F(SnapTest, WallsWithinFiveUnitsPullTheBoxFaceOntoThem)
{
    parts.terrain->m_valid = false;
    g_SnapToWalls = true;
    // A's box reaches 0.5 to each side, so at x 10 its face is at 10.5. A wall at 12 is 1.5 away
    // and A moves to 11.5; one at 16 is 5.5 away, out of reach; one at 10.2 lies inside the box,
    // so A goes back by 0.3 to 9.7.
    struct Wall {
        const char* what;
        float wallMinX;
        float expectX;
    } walls[] = {
        {"near: the face moves onto the wall", 12.0f, 11.5f},
        {"further than 5 beyond the face: no pull", 16.0f, 10.0f},
        {"inside the box: pushed back out", 10.2f, 9.7f},
    };
    for (const Wall& w : walls) {
        SCOPED_TRACE(w.what);
        SnapBrush* wall = AddBrush({w.wallMinX + 1.0f, 0, 0}, {2, 20, 20});
        MoveTo({10, 0, 0});
        EXPECT_NEAR(Pos(a).x, w.expectX, 1e-4f);
        EXPECT_TRUE(wall->m_collidable);
        // Each wall goes before the next is added, or it would affect the next result. It is
        // detached before the delete so that the world does not keep a pointer to a destroyed
        // object.
        world->DetachObject(wall);
        delete wall;
    }
}

} // namespace
} // namespace Zint::Test

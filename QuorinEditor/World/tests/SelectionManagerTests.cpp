// The selection manager: every change and its undo record, the lock, Select All and Select Invert,
// rectangle selection over the last frame's stamps, picking, and named selections with the level.
#include "World/tests/SelectionFixture.h"

#include "Kernel/ConVarTable.h"
#include "World/FileStore.h"
#include "World/LevelFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace Zint::Test {
namespace {

// Each test fills a world with placed objects, drives the selection manager and compares Names()
// with the expected text. Names() also checks that the selected bits and the selection array
// agree, so a change to one of them alone fails. Undo behaviour is checked through the undo count
// and by undoing and redoing, and notices through listeners that count into a local variable.
// Rectangle tests depend on frame stamps: an object has to carry the world's current frame number
// to be taken. The last test stands apart and checks the line segments drawn around a selected
// box.
void CountCall(SelectionManager*, void* context) { ++*static_cast<int*>(context); }

// Keeps the number and both arguments of every message in order of arrival, so a test can check
// how many were sent as well as what they said. The sender pointer is dropped.
class LockClient : public IMessageClient {
public:
    void OnMessage(void*, uint32_t message, uint32_t a, uint32_t b) override
    {
        messages.push_back({message, a, b});
    }
    std::vector<std::array<uint32_t, 3>> messages;
};

// Select All leaves the objects of the categories Hide by Category hides; with nothing left to take it
// records nothing.
TEST_F(SelectionTest, SelectAllLeavesTheHiddenCategories)
{
    Add("a");
    Add("s", {}, OBJ_CLASSID_SOUND);
    // With the variable off the sound stays out of Select All; once it is on again, the second
    // call appends "s" behind the already selected "a".
    r_sounds.SetBool(false);
    Sel().SelectAll();
    EXPECT_EQ(Names(), "a");
    r_sounds.SetBool(true);
    Sel().SelectAll();
    EXPECT_EQ(Names(), "a s");
    Sel().ClearSelection();
    r_entitys.SetBool(false);
    r_sounds.SetBool(false);
    // Taken after the clear, which pushes a record of its own, so that a difference can come from
    // the Select All alone.
    const int records = GetUndoCount();
    Sel().SelectAll();
    r_entitys.SetBool(true);
    r_sounds.SetBool(true);
    EXPECT_EQ(Names(), "-");
    EXPECT_EQ(GetUndoCount(), records);
}

TEST_F(SelectionTest, EveryChangeUndoesAndRedoesInOrder)
{
    StampedObject* a = Add("a");
    StampedObject* b = Add("b");
    StampedObject* c = Add("c");
    Add("s", {}, OBJ_CLASSID_SOUND); // a sound: taken by Select All and Invert, never picked by name
    StampedObject* t = Add("t", {}, OBJ_CLASSID_TRIGGER);
    // The listener gets the address of this local, so it has to be removed before the test
    // returns.
    int told = 0;
    Sel().AddListener(&CountCall, &told);

    // One change and the Names() text expected right after it. The table runs top to bottom and
    // each step starts from the selection the one before it left.
    struct Step {
        const char* what;
        std::function<void()> run;
        const char* after;
    };
    // Select All keeps what is selected at the front and appends the rest, so "b" becomes "b a c
    // s". Invert takes the entities and the sound but no trigger: from "b t" it yields "a c s",
    // and t is dropped without coming back.
    const std::vector<Step> steps = {
        {"set", [&] { Sel().SetSelection({c, a}); }, "c a"},
        {"add", [&] { Sel().AddToSelection(t); }, "c a t"},
        {"remove middle", [&] { Sel().RemoveFromSelection(a); }, "c t"},
        {"single", [&] { Sel().SelectSingle(b); }, "b"},
        {"select all", [&] { Sel().SelectAll(); }, "b a c s"},
        {"remove first", [&] { Sel().RemoveFromSelection(b); }, "a c s"},
        {"invert", [&] { Sel().SelectInvert(); }, "b"},
        {"add again", [&] { Sel().AddToSelection(t); }, "b t"},
        {"invert keeps no stale trigger", [&] { Sel().SelectInvert(); }, "a c s"},
        {"clear", [&] { Sel().ClearSelection(); }, "-"},
    };
    // states[0] is the empty start and states[i + 1] the result of step i. Undoing step i must
    // therefore show states[i], and redoing it states[i + 1].
    std::vector<std::string> states = {Names()};
    for (const Step& step : steps) {
        const int before = told;
        step.run();
        EXPECT_EQ(Names(), step.after) << step.what;
        EXPECT_EQ(told, before + 1) << step.what;
        EXPECT_STREQ(GetUndoName(), "Select") << step.what;
        states.push_back(Names());
    }
    // The comparison happens before the decrement, so the body sees 9 down to 0 for the ten steps
    // and the unsigned index is not used after it wraps.
    for (size_t i = steps.size(); i-- > 0;) {
        UndoLast();
        EXPECT_EQ(Names(), states[i]) << "undo of " << steps[i].what;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        RedoNext();
        EXPECT_EQ(Names(), states[i + 1]) << "redo of " << steps[i].what;
    }
    Sel().RemoveListener(&CountCall);
}

TEST_F(SelectionTest, ChangesThatChangeNothingPushNoRecordAndTellNobody)
{
    StampedObject* a = Add("a");
    StampedObject* b = Add("b");
    Add("h")->SetFlag(OBJ_FLAG_HIDDEN, true);
    int told = 0;
    Sel().AddListener(&CountCall, &told);
    // Each case names a selection to start from and a call that must leave it as it is. Setting an
    // empty list belongs here: it does not clear, so {a} stays selected.
    const struct {
        const char* what;
        std::vector<ObjectClass*> before;
        std::function<void()> run;
    } cases[] = {
        {"click the only selected object", {a}, [&] { Sel().SelectSingle(a); }},
        {"add a selected object", {a}, [&] { Sel().AddToSelection(a); }},
        {"remove an unselected object", {a}, [&] { Sel().RemoveFromSelection(b); }},
        {"set an empty list", {a}, [&] { Sel().SetSelection({}); }},
        {"select all with the rest hidden", {a, b}, [&] { Sel().SelectAll(); }},
        {"clear an empty selection", {}, [&] { Sel().ClearSelection(); }},
    };
    for (const auto& c : cases) {
        // The start state is built past the recording calls. The bit and the array entry are both
        // set by hand, because Names() reports a failure when the two disagree.
        Sel().Reset(true);
        for (ObjectClass* o : c.before) {
            o->SetFlag(OBJ_FLAG_SELECTED, true);
            Sel().AppendObject(o);
        }
        const std::string names = Names();
        // The free space of the undo pool is compared too: a call that reserved entries and then
        // pushed no record would leave the undo count right but the pool smaller.
        const int records = GetUndoCount(), notices = told, pool = Sel().GetUndoPoolFree();
        c.run();
        EXPECT_EQ(Names(), names) << c.what;
        EXPECT_EQ(GetUndoCount(), records) << c.what;
        EXPECT_EQ(told, notices) << c.what;
        EXPECT_EQ(Sel().GetUndoPoolFree(), pool) << c.what;
    }
    Sel().RemoveListener(&CountCall);
}

TEST_F(SelectionTest, RepeatsInASetAreDroppedSoRemovalLeavesNoCopy)
{
    StampedObject* a = Add("a");
    StampedObject* b = Add("b");
    // The first occurrence decides the place, so five entries become "a b". Were a repeat kept,
    // the removal below would leave a copy of a in the array with its bit already cleared.
    Sel().SetSelection({a, b, a, b, a});
    EXPECT_EQ(Names(), "a b");
    Sel().RemoveFromSelection(a);
    EXPECT_EQ(Names(), "b");
    // The first undo takes back the removal and the second the set, which ends at the empty
    // selection the test began with.
    UndoLast();
    UndoLast();
    EXPECT_EQ(Names(), "-");
    RedoNext();
    EXPECT_EQ(Names(), "a b");
}

TEST_F(SelectionTest, LockRefusesChangesOfANonEmptySelectionAndBroadcastsOnChange)
{
    StampedObject* a = Add("a");
    StampedObject* b = Add("b");
    LockClient client;
    AddClientById(&client, kSelectionServerId);
    ASSERT_EQ(FindServer(kSelectionServerId), static_cast<IMessageServer*>(&Sel()));

    // The second call asks for the state already in force and must send nothing, hence one message
    // and not two.
    Sel().SetLock(true);
    Sel().SetLock(true);
    ASSERT_EQ(client.messages.size(), 1u);
    EXPECT_EQ(client.messages[0], (std::array<uint32_t, 3>{0x4001, 1, 0}));
    // An empty locked selection can still be set, but not cleared.
    Sel().SelectSingle(a);
    EXPECT_EQ(Names(), "a");
    const int records = GetUndoCount();
    // Unlocked, these calls would show: SelectSingle(b) would give "b", and RemoveFromSelection(a)
    // would leave nothing. Under the lock both the names and the undo count have to stay put.
    Sel().SelectSingle(b);
    Sel().AddToSelection(b);
    Sel().RemoveFromSelection(a);
    Sel().ClearSelection();
    Sel().SelectAll();
    Sel().SelectInvert();
    Sel().SetSelection({b});
    Sel().SelectInRect({0, 0, 800, 600}, SELRECT_REPLACE, 0xFFFFFFFFu);
    // Naming the selection reads it without changing it, so the lock does not stand in the way.
    ASSERT_TRUE(Sel().CreateNamedSelection("one"));
    EXPECT_EQ(Names(), "a");
    EXPECT_EQ(GetUndoCount(), records);

    Sel().SetLock(false);
    ASSERT_EQ(client.messages.size(), 2u);
    EXPECT_EQ(client.messages[1], (std::array<uint32_t, 3>{0x4001, 0, 0}));
    // The client is a local of this test, so it is taken off the server before it goes out of
    // scope.
    RemoveClientById(&client, kSelectionServerId);
}

TEST_F(SelectionTest, SelectAllAndInvertSkipHiddenFrozenAndLeaveTheOtherListsAlone)
{
    StampedObject* a = Add("a");
    Add("hid")->SetFlag(OBJ_FLAG_HIDDEN, true);
    Add("fro")->SetFlag(OBJ_FLAG_FROZEN, true);
    StampedObject* br = Add("br", {}, OBJ_CLASSID_BRUSH);
    Add("wp", {}, OBJ_CLASSID_WAYPOINT);
    Add("light", {}, OBJ_CLASSID_LIGHT);
    Sel().SetSelection({a, br});
    Sel().SelectAll();
    // a and br were selected and keep their places; wp is appended. The hidden and the frozen
    // entity are skipped, and the light's list is not one that Select All takes.
    EXPECT_EQ(Names(), "a br wp");
    // Invert twice: the earlier selection again, in list order, not in selection order.
    Sel().SetSelection({a, br});
    Sel().SelectInvert();
    EXPECT_EQ(Names(), "wp");
    Sel().SelectInvert();
    // The brush list is walked before the entity list, so br now precedes a although a was
    // selected first.
    EXPECT_EQ(Names(), "br a");
}

// Select All and Invert walk the lists' dense arrays: after detaches that leave holes and close them,
// attaches at the tail and a move inside the list, the arrays still hold the list's objects in its
// order with their own flag words, and the selections come out in list order.
TEST_F(SelectionTest, SelectAllAndInvertFollowTheListThroughDetachAttachAndAMove)
{
    std::vector<StampedObject*> objects;
    for (int i = 0; i < 100; ++i)
        objects.push_back(Add(("e" + std::to_string(i)).c_str()));
    ObjectList& list = *world->GetObjectList(OBJ_CLASSID_ENTITY);
    const auto listOrder = [&] {
        std::string out;
        for (ListClass* node = list.GetHead(); node; node = node->m_next)
            out += std::string(out.empty() ? "" : " ") + World::ToObject(node)->GetName();
        return out.empty() ? "-" : out;
    };
    const auto ownedOut = [&](StampedObject* o) {
        // The world owns attached objects. After the detach the caller does, so the raw pointer
        // goes straight into a unique_ptr.
        world->DetachObject(o);
        return std::unique_ptr<ObjectClass>(o);
    };
    std::vector<std::unique_ptr<ObjectClass>> out;
    // The tail, the head, then three of every four of the middle: enough holes for a compaction.
    out.push_back(ownedOut(objects[99]));
    out.push_back(ownedOut(objects[0]));
    for (int i = 2; i < 98; ++i) {
        // Leaves e5, e9, e13 and so on up to e97 attached. The steps below rely on e5, e9, e13 and
        // e17 still being in the list.
        if (i % 4 == 1)
            continue;
        out.push_back(ownedOut(objects[size_t(i)]));
        EXPECT_TRUE(list.IsConsistent()) << i;
    }
    // Holes must not be counted: 26 objects are left here, namely e1, e98 and the 24 the loop
    // skipped.
    EXPECT_EQ(list.GetListedCount(), size_t(world->CountObjects(OBJ_CLASSID_ENTITY)));
    // Two come back at the tail, and one is moved to the front.
    for (size_t k : {size_t(3), size_t(0)}) {
        // out[3] is e3 and out[0] is e99, so the tail becomes "e98 e3 e99". Ownership is given up
        // after the attach has succeeded; if it fails, the unique_ptr still frees the object.
        ASSERT_TRUE(world->AttachObject(out[k].get()));
        out[k].release();
    }
    list.Remove(objects[5]);
    // The head is read after the removal, so e5 goes in front of e1, the first object left in the
    // list.
    list.InsertBefore(World::ToObject(list.GetHead()), objects[5]);
    ASSERT_TRUE(list.IsConsistent());
    objects[9]->SetFlag(OBJ_FLAG_HIDDEN, true);

    Sel().SelectAll();
    std::string expected = listOrder();
    // Erases the leading space and the name and keeps the trailing space as separator. Searching
    // with both spaces keeps " e9 " from matching e98 or e99; it works because e9 is neither first
    // nor last.
    expected.erase(expected.find(" e9 "), 3);
    EXPECT_EQ(Names(), expected);
    Sel().SetSelection({objects[13], objects[17]});
    Sel().SelectInvert();
    std::string inverted = expected;
    // e13 and e17 are neighbours. Leaving the space behind e13 in place is what lets " e17 " be
    // found on the second pass.
    for (const char* name : {" e13 ", " e17 "})
        inverted.erase(inverted.find(name), std::string(name).size() - 1);
    EXPECT_EQ(Names(), inverted);
    UndoLast();
    EXPECT_EQ(Names(), "e13 e17");
    // Each object's flag word is the one its list entry writes.
    list.ForEachListed([&](const ListedObject& entry) {
        // Compares addresses, not values: an entry still pointing at another object's flag word
        // could hold the same bits by chance, and a write through it would hit the wrong object.
        EXPECT_EQ(entry.flags, entry.object->GetFlagWord()) << entry.object->GetName();
        EXPECT_EQ(*entry.flags, entry.object->GetFlags());
        return true;
    });
}

// Invert clears the old selection's bits whatever its order against the walk (the lists walked in
// turn: brushes before entities): in walk order, reversed, with an object of a list not walked
// (a trigger) first, in the middle or last; the bits agree with the new selection afterwards.
TEST_F(SelectionTest, InvertClearsTheOldSelectionInAnyOrder)
{
    StampedObject* a = Add("a");
    StampedObject* b = Add("b");
    StampedObject* c = Add("c");
    StampedObject* br = Add("br", {}, OBJ_CLASSID_BRUSH);
    StampedObject* t = Add("t", {}, OBJ_CLASSID_TRIGGER);
    const std::vector<StampedObject*> all = {a, b, c, br, t};
    // The expected text holds the walked objects that were not selected, brush first. The trigger
    // is missing from every result, even where it was not selected before.
    const struct {
        const char* what;
        std::vector<ObjectClass*> old;
        const char* after;
    } cases[] = {
        {"walk order", {br, a, b}, "c"},
        {"reversed", {b, a, br}, "c"},
        {"trigger first", {t, br, a}, "b c"},
        {"trigger in the middle", {br, t, a, c}, "b"},
        {"trigger last", {a, b, c, t}, "br"},
        {"nothing selected", {}, "br a b c"},
    };
    for (const auto& k : cases) {
        // Needed for the last case: setting an empty list changes nothing, so without the clear
        // the selection left by the case before would still be there.
        Sel().ClearSelection();
        Sel().SetSelection(k.old);
        Sel().SelectInvert();
        EXPECT_EQ(Names(), k.after) << k.what;
        // Checks every object's bit directly against the array, the trigger included, since Invert
        // does not meet it on its walk and has to clear its bit by another way.
        for (StampedObject* o : all) {
            bool listed = false;
            for (int i = 0; i < Sel().GetNumSelected(); ++i)
                listed = listed || Sel().GetSelected(i) == o;
            EXPECT_EQ(o->IsSelected(), listed) << k.what << ": " << o->GetName();
        }
    }
}

TEST_F(SelectionTest, RectangleSelectsOnlyWhatTheLastFrameDrew)
{
    BuildTree();
    world->SetActiveViewByName("Top");
    // Top view, 800 by 600 pixels, extent 100: x spans -94.3 to 94.3 and z -70.7 to 70.7.
    StampedObject* left = Add("left", {-50, 0, 0});
    StampedObject* culled = Add("culled", {0, 0, 0});
    // Inside the rectangle but stamped with a frame other than the current one, so it counts as
    // not drawn. This relies on the world's frame number not being 0 here.
    culled->Stamp(0);
    Add("right", {50, 0, 0});
    Add("outside", {300, 0, 0});
    Add("frozen", {10, 0, 10})->SetFlag(OBJ_FLAG_FROZEN, true);
    StampedObject* brush = Add("brush", {20, 0, -20}, OBJ_CLASSID_BRUSH);
    // The fixture gives its objects the entity mask whatever their class, so the brush kind has to
    // be set by hand.
    brush->SetFlagMask(SELKIND_BRUSH);

    // The corners are given in reverse, as when dragging up and to the left, and must cover the
    // same area. Left and right are taken; the others fail on stamp, position, frozen flag or
    // kind.
    Sel().SelectInRect({800, 600, 0, 0}, SELRECT_REPLACE, SELKIND_ENTITY);
    EXPECT_EQ(Sel().GetNumSelected(), 2);
    EXPECT_TRUE(left->IsSelected());
    EXPECT_FALSE(culled->IsSelected());
    EXPECT_FALSE(brush->IsSelected()) << "outside the kind mask";
    // Add mode keeps the earlier ones; a new frame's stamp makes everything stale.
    culled->Stamp(int32_t(world->GetFrameNumber()));
    // Pixels 0 to 400 end at x = 0. The box of culled reaches from -2 to 2, so overlapping the
    // edge is enough to be taken.
    Sel().SelectInRect({0, 0, 400, 600}, SELRECT_ADD, SELKIND_ENTITY);
    EXPECT_TRUE(culled->IsSelected());
    const std::string before = Names();
    // Moving the frame on without restamping makes every object stale, so the removal below finds
    // nothing although the rectangle covers the selected ones.
    world->SetFrameNumber(world->GetFrameNumber() + 1);
    const int records = GetUndoCount();
    Sel().SelectInRect({0, 0, 800, 600}, SELRECT_REMOVE, SELKIND_ENTITY);
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(GetUndoCount(), records) << "a rectangle that changed nothing pushes no record";
}

TEST_F(SelectionTest, RectangleRemovalUndoesIntoTheEarlierOrder)
{
    BuildTree();
    world->SetActiveViewByName("Top");
    std::vector<StampedObject*> o;
    for (int i = 0; i < 6; ++i)
        o.push_back(Add(("o" + std::to_string(i)).c_str(), {-50.0f + 20.0f * float(i), 0, 0}));
    // The removal takes entries 1, 3, 4 and 5 out of this shuffled order. Undo has to put each
    // back in its own place; appending them would give "o5 o4" followed by the rest.
    Sel().SetSelection({o[5], o[1], o[4], o[0], o[3], o[2]});
    const std::string before = Names();
    // Pixels 140 to 500 cover x from -61 to 23.6: o0 to o3.
    Sel().SelectInRect({140, 0, 500, 600}, SELRECT_REMOVE, 0xFFFFFFFFu);
    EXPECT_EQ(Names(), "o5 o4");
    UndoLast();
    EXPECT_EQ(Names(), before);
    RedoNext();
    EXPECT_EQ(Names(), "o5 o4");
    UndoLast();
    EXPECT_EQ(Names(), before);
}

TEST_F(SelectionTest, PerspectiveRectangleUsesThePyramid)
{
    BuildTree();
    RenderView& view = View("Perspective");
    // From z = -200, "ahead" lies 200 units in front of the camera and "behind" 100 units at its
    // back. The full-window rectangle must not take what lies behind.
    view.GetCamera()->SetPosition(Vector3(0, 0, -200));
    StampedObject* ahead = Add("ahead", {0, 0, 0});
    Add("behind", {0, 0, -300});
    Sel().SelectInRect({0, 0, 800, 600}, SELRECT_REPLACE, 0xFFFFFFFFu);
    EXPECT_EQ(Names(), "ahead");
    EXPECT_TRUE(ahead->IsSelected());
}

TEST_F(SelectionTest, PickFromInsideABoxFindsTheNearerOfTwo)
{
    BuildTree();
    StampedObject* big = Add("big", {0, 0, 0});
    // Add places a box of size 4, so this makes it a cube of 100 around the ray's origin. RayCast
    // then looks back from the ray's end: it meets the face after 450 of 500 units, which gives
    // 50.
    big->Place({0, 0, 0}, {100, 100, 100});
    StampedObject* small = Add("small", {0, 0, 20});
    // Its near face would be at 8, closer than small's at 18, so the first pick also shows that
    // hidden objects are passed over.
    StampedObject* hidden = Add("hidden", {0, 0, 10});
    hidden->SetFlag(OBJ_FLAG_HIDDEN, true);
    // From inside big, looking +z: big's far face is at 50, small's near face at 18.
    EXPECT_EQ(Sel().PickObject({0, 0, 0}, {0, 0, 1}, 500, 0xFFFFFFFFu), small);
    // From z = 30 small is already behind the origin, so the ray leaves through big's far face, 20
    // units on.
    EXPECT_EQ(Sel().PickObject({0, 0, 30}, {0, 0, 1}, 500, 0xFFFFFFFFu), big);
    EXPECT_EQ(Sel().PickObject({0, 0, 0}, {0, 0, 1}, 500, SELKIND_BRUSH), nullptr);
}

TEST_F(SelectionTest, NamedSelectionsCreateRecallAndTheirPayload)
{
    StampedObject* a = Add("a");
    StampedObject* b = Add("b");
    StampedObject* c = Add("c");
    Sel().SetSelection({b, a});
    EXPECT_TRUE(Sel().CreateNamedSelection("pair"));
    Sel().SetSelection({c, a});
    // False means no new name was made, yet the call still merges: a is there already and c is
    // appended, which gives the order b, a, c.
    EXPECT_FALSE(Sel().CreateNamedSelection("pair")) << "an existing name only gains the new objects";
    EXPECT_EQ(Sel().FindNamedSelection("pair")->entries.size(), 3u);
    EXPECT_EQ(Sel().FindNamedSelection("Pair"), nullptr);
    Sel().ClearSelection();
    Sel().SelectNamed("pair");
    EXPECT_EQ(Names(), "b a c");
    c->SetFlag(OBJ_FLAG_FROZEN, true);
    c->SetFlag(OBJ_FLAG_SELECTED, false);
    Sel().Reset(true);
    // The frozen c is passed over on recall but stays in the named selection; the saved payload
    // below still counts three entries.
    Sel().SelectNamed("pair");
    EXPECT_EQ(Names(), "b a");

    // The payload: an empty entry list writes its count 0 and no name.
    Sel().SetSelection({a});
    ASSERT_TRUE(Sel().CreateNamedSelection("gone"));
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(Sel().SaveNamedSelections(f.get()));
    const std::vector<uint8_t> bytes = Contents(f.get());
    ASSERT_GE(bytes.size(), 8u);
    // Counts are stored low byte first: the number of named selections at offset 0, then the entry
    // count of the first one at offset 4.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[4], 3) << "three entries in the first";

    SelectionManager other(world.get());
    // Only a and b are found again; "gone" names a only, which is missing this time.
    const auto resolve = [&](uint32_t key, uint32_t classId) -> ObjectClass* {
        EXPECT_EQ(classId, OBJ_CLASSID_ENTITY);
        // Only b's handle resolves. "pair" therefore shrinks from three entries to one, and
        // "gone", left with none, is not kept.
        return key == b->GetHandle() ? b : nullptr;
    };
    ASSERT_TRUE(other.LoadNamedSelections(f.get(), bytes.size(), resolve));
    ASSERT_EQ(other.GetNumNamedSelections(), 1);
    EXPECT_STREQ(other.GetNamedSelectionName(0), "pair");
    ASSERT_EQ(other.FindNamedSelection("pair")->entries.size(), 1u);
    EXPECT_EQ(other.FindNamedSelection("pair")->entries[0].object, b);
}

TEST_F(SelectionTest, NamedSelectionPayloadThatLiesIsRefused)
{
    // count 1, 1000 entries, a name, then only one pair.
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 0xE8, 0x03, 0, 0, 2, 0, 'x', 0, 6, 0, 0, 0, 1, 0, 0, 0};
    FilePtr f(FileWith(bytes));
    SelectionManager other(world.get());
    // Twelve bytes hold the counts and the name, which leaves 8 of the 20 for entries. A thousand
    // pairs of 8 bytes cannot fit, and the size passed in lets the loader notice.
    EXPECT_FALSE(other.LoadNamedSelections(f.get(), bytes.size(), [](uint32_t, uint32_t) { return nullptr; }));
    EXPECT_EQ(other.GetNumNamedSelections(), 0);
    // The resolver finds nothing anyway, so an empty result alone would prove little; the message
    // shows that the length was the reason.
    EXPECT_TRUE(log.Has("Named selection cut short"));
}

std::unique_ptr<ObjectClass> MakeOccluder(uint32_t) { return std::make_unique<TestObject>(OBJ_CLASSID_OCCLUDER); }

TEST_F(SelectionTest, NamedSelectionsGoThroughALevelSaveAndLoad)
{
    // Loading the level has to create occluders again, so their factory must be registered before
    // LoadProject runs.
    ObjectFactoryRegistrar occluders(OBJ_CLASSID_OCCLUDER, &MakeOccluder);
    auto attach = [&](const char* name) {
        auto o = std::make_unique<TestObject>(OBJ_CLASSID_OCCLUDER);
        o->SetName(name);
        ObjectClass* raw = o.get();
        EXPECT_TRUE(world->AttachObject(raw));
        o.release();
        return raw;
    };
    ObjectClass* w1 = attach("Wall1");
    ObjectClass* w2 = attach("Wall2");
    attach("Wall3");
    Sel().SetSelection({w2, w1});
    ASSERT_TRUE(Sel().CreateNamedSelection("walls"));
    // A writable array, because mkdtemp replaces the X characters in place with the name of the
    // directory it made.
    char pattern[] = "/tmp/selnamesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/level.qlp";
    ASSERT_TRUE(world->SaveProject(path.c_str()));
    ASSERT_TRUE(world->LoadProject(path.c_str()));
    (void)std::system(("rm -rf '" + std::string(pattern) + "'").c_str());

    ASSERT_EQ(Sel().GetNumNamedSelections(), 1);
    Sel().SelectNamed("walls");
    // Compared by name, since the loaded objects are new ones and w1 and w2 belong to the level
    // before. The order Wall2, Wall1 is that of the selection, not of attaching.
    EXPECT_EQ(Names(), "Wall2 Wall1");
    EXPECT_EQ(Sel().FindNamedSelection("walls")->entries.size(), 2u);
}

} // namespace
} // namespace Zint::Test

namespace Zint::Test {
namespace {

TEST(SelectionBoxes, EveryCornerShowsThreeQuarterEdgeBrackets)
{
    // Three different edge lengths give quarters of 1, 2 and 3, so a segment using the length of
    // the wrong axis is caught.
    const Box3 box({0, 0, 0}, {4, 8, 12});
    Vector3 p[48];
    GetBox3LineSegments(box, p);
    int perCorner[8] = {};
    for (int s = 0; s < 24; ++s) {
        // Points come in pairs, start then end: 48 points make 24 segments, three for each of the
        // 8 corners.
        const Vector3 a = p[2 * s], b = p[2 * s + 1];
        // Each segment starts at a corner and runs a quarter of one edge along one axis, inwards.
        int corner = 0, axes = 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(a[k] == box.min[k] || a[k] == box.max[k]) << s;
            // One bit per axis, set on the max side: a start at (4, 0, 12) gives 1 + 4 = corner 5.
            if (a[k] == box.max[k])
                corner |= 1 << k;
            if (b[k] != a[k]) {
                ++axes;
                EXPECT_FLOAT_EQ(std::fabs(b[k] - a[k]), (box.max[k] - box.min[k]) / 4.0f) << s;
                EXPECT_TRUE(box.ContainsPoint(b)) << s;
            }
        }
        EXPECT_EQ(axes, 1) << s;
        ++perCorner[corner];
    }
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(perCorner[c], 3) << c;
}

} // namespace
} // namespace Zint::Test

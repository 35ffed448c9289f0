// Unique names made and registered in sequence, and identifiers from the counter and from the map of
// identifiers in use.
#include "World/tests/WorldTestDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// Checks how ObjectClass makes names and identifiers unique, by comparing its answers with literal
// results. Names go through static counters that both making and registering move forward, so the
// order of steps decides the outcome. Identifiers come from a running counter until it is used up,
// and after that from a probe for a value no object holds. Several tests set that counter by hand
// to reach the probe, and AssignMissingIdentifiers then closes the batch.
class NameTest : public ObjectTest {};

std::string Make(const char* name)
{
    // MakeUniqueName rewrites its argument in place, so it gets a copy, and the result goes back
    // as a std::string so that EXPECT_EQ compares text.
    String s(name);
    ObjectClass::MakeUniqueName(s);
    return s.GetText();
}

// Each case runs its steps from empty counters: "+X" registers X, "X>Y" makes X and expects Y.
TEST_F(NameTest, MakeAndRegisterFollowTheCounters)
{
    // The larger of the wanted suffix and the counter wins. In the second row Box01 leaves the
    // counter at 2, so Box09 jumps ahead to Box10 and plain Box then gives Box11. In the third row
    // Box11 is already counted, so the lower Box09 becomes Box12.
    const struct {
        const char* what;
        std::vector<std::string> steps;
    } cases[] = {
        {"first name stays, later ones count", {"Box>Box", "Box>Box01", "Box>Box02"}},
        {"a higher suffix jumps the counter", {"Box>Box", "Box>Box01", "Box09>Box10", "Box>Box11"}},
        {"a lower suffix takes the counter", {"+Box11", "Box09>Box12", "Box>Box13"}},
        {"registering a suffix counts above it", {"+Crate07", "Crate>Crate08", "Crate>Crate09"}},
        {"registering a plain name", {"+Crate", "Crate>Crate01"}},
        {"two digits at least", {"+Light4", "Light1>Light05", "Light>Light06"}},
        {"digits only are their own base", {"123>123", "123>12301", "+456", "456>45601"}},
        {"names are case-sensitive", {"Box>Box", "box>box", "Box>Box01", "box>box01"}},
        {"a one-letter prefix is a base of its own when made", {"A7>A7", "A7>A701", "A>A"}},
        {"but registering it counts under the letter", {"+A7", "A>A08"}},
        {"three-digit numbers", {"+Rock120", "Rock>Rock121"}},
        {"empty name", {">", ">01"}},
        {"a suffix beyond int range saturates", {"+Big99999999999", "Big>Big2147483646"}},
    };
    for (const auto& c : cases) {
        // The counters outlive a case: after the first row, the second row's opening step would no
        // longer get plain Box back.
        ObjectClass::ClearUniqueNames();
        for (const std::string& step : c.steps) {
            if (step[0] == '+') {
                ObjectClass::RegisterUniqueName(step.c_str() + 1);
                continue;
            }
            // For the step ">" the arrow is at 0, so both halves are empty strings: substr accepts
            // a start equal to the length.
            const size_t arrow = step.find('>');
            EXPECT_EQ(Make(step.substr(0, arrow).c_str()), step.substr(arrow + 1)) << c.what << ": " << step;
        }
    }
}

TEST_F(NameTest, SetNameRegistersWhileTheSwitchIsOn)
{
    TestObject o;
    o.SetName("Sound05");
    EXPECT_EQ(Make("Sound"), "Sound06");
    // The call returns the state it has just set, not the previous one: false here, although
    // registration was on until now.
    EXPECT_FALSE(ObjectClass::EnableNameRegistration(false));
    o.SetName("Sound40");
    EXPECT_TRUE(ObjectClass::EnableNameRegistration(true));
    EXPECT_EQ(Make("Sound"), "Sound07") << "the name set while off was not counted";
    o.SetName(nullptr);
    EXPECT_STREQ(o.GetName(), "");
    ObjectClass::ClearUniqueNames();
    EXPECT_EQ(Make("Sound"), "Sound");
}

TEST_F(NameTest, OverlongNamesAreCutAndReported)
{
    LogCapture log;
    const std::string longName(600, 'q');
    String s(longName.c_str());
    ObjectClass::MakeUniqueName(s);
    EXPECT_EQ(s.GetLength(), 512);
    EXPECT_TRUE(log.Has("l <= 512"));
    // The two limits differ by one: making a name allows 512 characters, while registering already
    // reports a name of exactly 512.
    ObjectClass::RegisterUniqueName(std::string(512, 'r').c_str());
    EXPECT_TRUE(log.Has("l < 512"));
}

class IdentifierTest : public ObjectTest {};

TEST_F(IdentifierTest, CounterHandsOutInOrderAfterAReset)
{
    std::vector<std::unique_ptr<TestObject>> objects(3);
    for (auto& o : objects) {
        o = std::make_unique<TestObject>();
        o->AssignIdentifier();
    }
    EXPECT_EQ(objects[0]->GetIdentifier(), 0u);
    EXPECT_EQ(objects[1]->GetIdentifier(), 1u);
    EXPECT_EQ(objects[2]->GetIdentifier(), 2u);
    EXPECT_FALSE(ObjectClass::HasIdentifierMap());
    // A reassigned object draws the next counter value, 3; its old value 1 is not reused.
    objects[1]->ReassignIdentifier();
    EXPECT_EQ(objects[1]->GetIdentifier(), 3u);

    LogCapture log;
    // Asking again for an object that already holds an identifier is reported as a failed check;
    // ReassignIdentifier is the call for replacing one.
    objects[0]->AssignIdentifier();
    EXPECT_TRUE(log.Has("m_ObjectIdentifier==ZINT_INVALID"));
}

// Objects holding the given identifiers, the counter run out, then one more object asks for one.
TEST_F(IdentifierTest, ExhaustedCounterTakesTheFirstFreeValue)
{
    auto taken = [](uint32_t from, uint32_t to) {
        std::vector<uint32_t> ids;
        // Both ends are included. The loop would not end for a limit of 0xFFFFFFFF, since i would
        // wrap to 0; the highest limit used is 0xFFFFFFFB.
        for (uint32_t i = from; i <= to; ++i)
            ids.push_back(i);
        return ids;
    };
    std::vector<uint32_t> allButFive = taken(1, 16);
    // The list starts at 1, so index 4 holds the value 5.
    allButFive.erase(allButFive.begin() + 4);
    const struct {
        const char* what;
        std::vector<uint32_t> held;
        uint32_t expected;
    } cases[] = {
        {"1 to 16 taken", taken(1, 16), 17},
        {"5 the only free value among 1 to 16", allButFive, 5},
        {"nothing taken", {}, 1},
        {"0 is free but the probe starts at 1", {1, 2}, 3},
        {"values near the top held, the search starts at 1", taken(0xFFFFFFF0u, 0xFFFFFFFBu), 1},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<TestObject>> held;
        for (uint32_t id : c.held) {
            held.push_back(std::make_unique<TestObject>());
            held.back()->SetIdentifier(id);
        }
        // From 0xFFFFFFFC on, the counter has nothing left to give, so the next request has to
        // search the identifiers in use.
        ObjectClass::SetNextIdentifier(0xFFFFFFFCu);
        TestObject fresh;
        fresh.AssignIdentifier();
        EXPECT_EQ(fresh.GetIdentifier(), c.expected) << c.what;
        // The probe base stays at the value just handed out, not one past it.
        EXPECT_EQ(ObjectClass::GetIdentifierProbeBase(), c.expected) << c.what;
        ObjectClass::AssignMissingIdentifiers();   // ends the batch: frees the map
        EXPECT_FALSE(ObjectClass::HasIdentifierMap());
    }
}

TEST_F(IdentifierTest, ProbingNeverHandsOutReservedValuesOrDuplicates)
{
    // Held: 1 .. 40 and the top of the range; each new object gets a distinct free value below it.
    std::vector<std::unique_ptr<TestObject>> objects;
    for (uint32_t id = 1; id <= 40; ++id) {
        objects.push_back(std::make_unique<TestObject>());
        objects.back()->SetIdentifier(id);
    }
    for (uint32_t id = 0xFFFFFFF8u; id <= 0xFFFFFFFBu; ++id) {
        objects.push_back(std::make_unique<TestObject>());
        objects.back()->SetIdentifier(id);
    }
    ObjectClass::SetNextIdentifier(0xFFFFFFFDu);
    std::vector<uint32_t> given;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(std::make_unique<TestObject>());
        objects.back()->AssignIdentifier();
        given.push_back(objects.back()->GetIdentifier());
    }
    // The probe passes the 40 held values and then moves on by one per request, although the
    // earlier results are held by live objects too.
    EXPECT_EQ(given, (std::vector<uint32_t>{41, 42, 43, 44, 45}));
    ObjectClass::AssignMissingIdentifiers();
    for (auto& o : objects)
        EXPECT_LT(o->GetIdentifier(), 0xFFFFFFFCu);
}

TEST_F(IdentifierTest, MissingAndLoadedBatchesAssignInOrder)
{
    std::vector<std::unique_ptr<TestObject>> objects(4);
    for (auto& o : objects)
        o = std::make_unique<TestObject>();
    objects[1]->SetIdentifier(10);
    // Starts the counter just above the 10 set by hand. The batch then follows construction order
    // and passes over the object that has its identifier: 11, 12 and 13 go to objects 0, 2 and 3.
    ObjectClass::SetNextIdentifier(11);
    ObjectClass::AssignMissingIdentifiers();
    EXPECT_EQ(objects[0]->GetIdentifier(), 11u);
    EXPECT_EQ(objects[1]->GetIdentifier(), 10u);
    EXPECT_EQ(objects[2]->GetIdentifier(), 12u);
    EXPECT_EQ(objects[3]->GetIdentifier(), 13u);
}

TEST_F(IdentifierTest, ObjectDestroyedBeforeTheLoadedBatchIsSkipped)
{
    // Records read without identifier queue their objects; one is freed before the batch runs.
    std::vector<std::unique_ptr<TestObject>> objects(3);
    for (auto& o : objects) {
        o = std::make_unique<TestObject>();
        // The four 0xFF bytes form 0xFFFFFFFF, the value an object has while it lacks an
        // identifier, so reading queues the object.
        FilePtr f(FileWith({5, 0xFF, 0xFF, 0xFF, 0xFF}));
        ASSERT_TRUE(o->Serialize(f.get(), false));
    }
    EXPECT_EQ(ObjectClass::GetObjectsWithoutIdentifierCount(), 3);
    // Destruction must take the object out of the queue, or the batch would write to freed memory.
    objects[1].reset();
    EXPECT_EQ(ObjectClass::GetObjectsWithoutIdentifierCount(), 2);
    ObjectClass::AssignLoadedIdentifiers();
    // The destroyed object uses up no number, so the two survivors get 0 and 1 without a gap.
    EXPECT_EQ(objects[0]->GetIdentifier(), 0u);
    EXPECT_EQ(objects[2]->GetIdentifier(), 1u);
    EXPECT_EQ(ObjectClass::GetObjectsWithoutIdentifierCount(), 0);
}

} // namespace
} // namespace Zint::Test

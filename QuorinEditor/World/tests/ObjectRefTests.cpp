// Object references through deletion, undeletion, destruction of either side, and a save and reload.
// Run under AddressSanitizer: a stale referrer entry shows as a use after free.
#include "World/FileStore.h"
#include "World/ObjectRef.h"
#include "World/WorldServices.h"
#include "World/tests/WorldTestDoubles.h"

#include <gtest/gtest.h>

#include <map>

namespace Zint::Test {
namespace {

class ObjectRefTest : public ObjectTest {};

// A level object that holds a reference of its own and stores it after its record.
class Linked : public TestObject {
public:
    explicit Linked(uint32_t classId = OBJ_CLASSID_TRIGGER) : TestObject(classId) {}
    bool Serialize(FILE* file, bool save) override { return ObjectClass::Serialize(file, save) && m_link.Serialize(file, save); }
    ObjectRef m_link;
};

TEST_F(ObjectRefTest, DeleteUndeleteAndRetargetKeepTheReferrerListExact)
{
    auto target = std::make_unique<TestObject>();
    auto other = std::make_unique<TestObject>();
    ObjectRef ref(target.get());
    EXPECT_EQ(ref.GetPtr(), target.get());
    EXPECT_EQ(target->GetNumReferrers(), 1);

    target->OnDelete();
    EXPECT_EQ(ref.GetPtr(), nullptr);
    EXPECT_FALSE(ref.IsValid());
    EXPECT_TRUE(ref.IsRegistered()) << "invalid, but still in the deleted target's list";
    target->OnUndelete();
    EXPECT_EQ(ref.GetPtr(), target.get());

    // Retargeting while the target is deleted (held by undo) must leave its list.
    target->OnDelete();
    ref.SetTarget(other.get());
    EXPECT_EQ(target->GetNumReferrers(), 0);
    EXPECT_EQ(other->GetNumReferrers(), 1);
    target->OnUndelete();
    EXPECT_EQ(ref.GetPtr(), other.get()) << "undeleting the old target does not touch the reference";

    ref.SetTarget(nullptr);
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_FALSE(ref.IsValid());
    EXPECT_EQ(other->GetNumReferrers(), 0);
}

TEST_F(ObjectRefTest, EitherSideMayGoFirst)
{
    auto target = std::make_unique<TestObject>();
    {
        // The holder goes while its target is deleted; undeleting and destroying the target afterwards
        // must not reach the freed reference.
        auto holder = std::make_unique<ObjectRef>(target.get());
        ObjectRef kept(target.get());
        target->OnDelete();
        holder.reset();
        EXPECT_EQ(target->GetNumReferrers(), 1);
        target->OnUndelete();
        EXPECT_EQ(kept.GetPtr(), target.get());
    }
    EXPECT_EQ(target->GetNumReferrers(), 0);

    ObjectRef orphan(target.get());
    ObjectRef copy = orphan;
    EXPECT_EQ(target->GetNumReferrers(), 2) << "a copy registers itself";
    target.reset();
    EXPECT_FALSE(orphan.IsValid());
    EXPECT_FALSE(orphan.IsRegistered());
    EXPECT_FALSE(orphan.IsEmpty()) << "the pointer is kept, the reference orphaned for good";
    EXPECT_EQ(orphan.GetPtr(), nullptr);
    // Retargeting and destroying an orphan never touch the destroyed object.
    TestObject next;
    orphan.SetTarget(&next);
    EXPECT_EQ(next.GetNumReferrers(), 1);
    copy = orphan;
    EXPECT_EQ(copy.GetPtr(), &next);
    EXPECT_EQ(next.GetNumReferrers(), 2);
}

TEST_F(ObjectRefTest, ReferencesWrittenAndReadBackFindTheNewInstances)
{
    FakeWorld world;
    FilePtr f(std::tmpfile());
    {
        Linked a, b;
        TestObject deleted;
        Linked c;
        TestObject outsider;
        a.SetName("a");
        b.SetName("b");
        a.m_link.SetTarget(&b);
        b.m_link.SetTarget(&a);
        c.m_link.SetTarget(&deleted);
        deleted.OnDelete();
        ObjectRef toOutsider(&outsider);
        ASSERT_TRUE(WriteI32(f.get(), 3));
        for (Linked* o : {&a, &b, &c})
            ASSERT_TRUE(o->Serialize(f.get(), true));
        ASSERT_TRUE(toOutsider.Serialize(f.get(), true));
        deleted.OnUndelete();
    }
    std::rewind(f.get());

    // A stale object with a clashing stored key that is not in the World's lists is never found.
    TestObject stray;
    int32_t count = 0;
    ASSERT_TRUE(ReadI32(f.get(), count));
    std::vector<std::unique_ptr<Linked>> loaded;
    for (int i = 0; i < count; ++i) {
        loaded.push_back(std::make_unique<Linked>());
        ASSERT_TRUE(loaded.back()->Serialize(f.get(), false));
        world.m_objects.push_back(loaded.back().get());
    }
    stray.SetOldPointer(loaded[0]->GetOldPointer());
    ObjectRef outsider;
    ASSERT_TRUE(outsider.Serialize(f.get(), false));
    EXPECT_EQ(GetPendingObjectRefCount(), 3) << "the deleted target was stored as 0";
    ResolveObjectRefs();
    EXPECT_EQ(GetPendingObjectRefCount(), 0);

    EXPECT_EQ(loaded[0]->m_link.GetPtr(), loaded[1].get());
    EXPECT_EQ(loaded[1]->m_link.GetPtr(), loaded[0].get());
    EXPECT_TRUE(loaded[2]->m_link.IsEmpty());
    EXPECT_TRUE(outsider.IsEmpty()) << "the target was not in the file";

    // Reading a reference again detaches it first.
    FilePtr g(std::tmpfile());
    ASSERT_TRUE(WriteU32(g.get(), 0));
    std::rewind(g.get());
    ASSERT_TRUE(loaded[0]->m_link.Serialize(g.get(), false));
    EXPECT_TRUE(loaded[0]->m_link.IsEmpty());
    EXPECT_EQ(loaded[1]->GetNumReferrers(), 0);
}

TEST_F(ObjectRefTest, FixUpTakesTheFirstMatchInSearchOrderWithTheClassFilter)
{
    FakeWorld world;
    TestObject brush(OBJ_CLASSID_BRUSH), entity(OBJ_CLASSID_ENTITY), area(OBJ_CLASSID_AREA),
        secondEntity(OBJ_CLASSID_ENTITY);
    for (TestObject* o : {&area, &brush, &entity, &secondEntity}) {
        o->SetOldPointer(0x1000);
        world.m_objects.push_back(o);
    }
    OldPointerIndex index;
    index.BuildFromWorld();
    const struct {
        uint32_t key;
        int32_t classId;
        ObjectClass* found;
    } cases[] = {{0x1000, -1, &brush},
                 {0x1000, int32_t(OBJ_CLASSID_ENTITY), &entity},
                 {0x1000, int32_t(OBJ_CLASSID_AREA), nullptr},
                 {0x1000, int32_t(OBJ_CLASSID_LIGHT), nullptr},
                 {0x2000, -1, nullptr},
                 {0, -1, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(index.Find(c.key, c.classId), c.found) << std::hex << c.key << " " << std::dec << c.classId;

    // The stored class ID of a reference is the filter: a hand-built entry for the entity class.
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(WriteU32(f.get(), 0x1000) && WriteU32(f.get(), OBJ_CLASSID_ENTITY));
    ASSERT_TRUE(WriteU32(f.get(), 0x1000) && WriteU32(f.get(), 0xFFFFFFFF));
    std::rewind(f.get());
    ObjectRef toEntity, toAny;
    ASSERT_TRUE(toEntity.Serialize(f.get(), false));
    ASSERT_TRUE(toAny.Serialize(f.get(), false));
    ResolveObjectRefs(index);
    EXPECT_EQ(toEntity.GetPtr(), &entity);
    EXPECT_EQ(toAny.GetPtr(), &brush);
}

TEST_F(ObjectRefTest, QueuedReferenceDestroyedBeforeTheFixUpIsSkipped)
{
    FakeWorld world;
    TestObject target;
    target.SetOldPointer(0x42);
    world.m_objects.push_back(&target);
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(WriteU32(f.get(), 0x42) && WriteU32(f.get(), target.GetClassID()));
    ASSERT_TRUE(WriteU32(f.get(), 0x42) && WriteU32(f.get(), target.GetClassID()));
    std::rewind(f.get());
    auto dropped = std::make_unique<ObjectRef>();
    ObjectRef kept;
    ASSERT_TRUE(dropped->Serialize(f.get(), false));
    ASSERT_TRUE(kept.Serialize(f.get(), false));
    dropped.reset();   // a loader giving up on a record
    EXPECT_EQ(GetPendingObjectRefCount(), 1);
    ResolveObjectRefs();
    EXPECT_EQ(kept.GetPtr(), &target);
    EXPECT_EQ(target.GetNumReferrers(), 1);
}

TEST_F(ObjectRefTest, ReferencesMovedByAGrowingContainerKeepRegistrationAndQueueSlot)
{
    FakeWorld world;
    TestObject a, b;
    a.SetOldPointer(0x10);
    b.SetOldPointer(0x20);
    world.m_objects = {&a, &b};
    std::vector<ObjectRef> refs;
    refs.emplace_back(&a);
    FilePtr f(std::tmpfile());
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(WriteU32(f.get(), 0x20) && WriteU32(f.get(), b.GetClassID()));
    std::rewind(f.get());
    for (int i = 0; i < 40; ++i) {
        refs.emplace_back();   // reallocates now and then, moving the references read so far
        ASSERT_TRUE(refs.back().Serialize(f.get(), false));
    }
    EXPECT_EQ(a.GetNumReferrers(), 1);
    EXPECT_EQ(a.GetReferrer(0), &refs[0]);
    EXPECT_EQ(GetPendingObjectRefCount(), 40);
    ResolveObjectRefs();
    EXPECT_EQ(b.GetNumReferrers(), 40);
    for (size_t i = 1; i < refs.size(); ++i)
        EXPECT_EQ(refs[i].GetPtr(), &b) << i;

    ObjectRef moved = std::move(refs[0]);
    EXPECT_TRUE(refs[0].IsEmpty());
    EXPECT_EQ(a.GetReferrer(0), &moved);
    refs.clear();
    EXPECT_EQ(b.GetNumReferrers(), 0);
}

// A level large enough for the fix-up to split its work: every reference must land where a lookup of
// its own finds the target, and every target's list must hold its earlier referrers, then the fixed
// references in queue order.
struct LargeFixUp {
    uint32_t objects;
    uint32_t keySpread;   // distinct keys per class among the objects
    uint32_t references;
    bool oneTarget;       // every matching reference names the same object
};

void CheckLargeFixUp(const LargeFixUp& c)
{
    SCOPED_TRACE(testing::Message() << c.objects << " objects, " << c.references << " references");
    FakeWorld world;
    const uint32_t classes[] = {OBJ_CLASSID_BRUSH, OBJ_CLASSID_AREA, OBJ_CLASSID_ENTITY, OBJ_CLASSID_LIGHT};
    std::vector<std::unique_ptr<TestObject>> objects;
    for (uint32_t i = 0; i < c.objects; ++i) {
        objects.push_back(std::make_unique<TestObject>(classes[i % 4]));
        // Keys repeat within and across classes, so the first in search order has to win.
        objects.back()->SetOldPointer(1 + (i * 7919u) % c.keySpread);
        world.m_objects.push_back(objects.back().get());
    }
    OldPointerIndex index;
    index.BuildFromWorld();

    // One earlier referrer that must stay first, and one queued reference retargeted by hand after it
    // was read, which must leave that list when it is fixed.
    TestObject elsewhere;
    ObjectRef earlier(objects[0].get());
    FilePtr f(std::tmpfile());
    struct Stored {
        uint32_t key, classId;
    };
    std::vector<Stored> stored;
    for (uint32_t i = 0; i < c.references; ++i) {
        // Some never match (keys above the spread, or class 2, which is never searched).
        uint32_t key = i % 11 == 0 ? c.keySpread + 500 + i : 1 + (i * 104729u) % (c.keySpread + 100);
        uint32_t classId = i % 5 == 0 ? 0xFFFFFFFFu : classes[(i / 3) % 4];
        if (c.oneTarget && i % 11 != 0) {
            key = objects[7]->GetOldPointer();
            classId = i % 5 == 0 ? 0xFFFFFFFFu : objects[7]->GetClassID();
        }
        stored.push_back({key, classId});
        ASSERT_TRUE(WriteU32(f.get(), key) && WriteU32(f.get(), classId));
    }
    ASSERT_TRUE(WriteU32(f.get(), objects[0]->GetOldPointer()) && WriteU32(f.get(), objects[0]->GetClassID()));
    stored.push_back({objects[0]->GetOldPointer(), objects[0]->GetClassID()});
    std::rewind(f.get());
    std::vector<ObjectRef> refs(stored.size());
    for (ObjectRef& r : refs)
        ASSERT_TRUE(r.Serialize(f.get(), false));
    const size_t retargeted = refs.size() - 1;
    refs[retargeted].SetTarget(&elsewhere);

    std::vector<ObjectClass*> expected;
    std::map<ObjectClass*, std::vector<ObjectRef*>> lists;
    lists[objects[0].get()].push_back(&earlier);
    size_t found = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        ObjectClass* target = index.Find(stored[i].key, int32_t(stored[i].classId));
        expected.push_back(target ? target : (i == retargeted ? &elsewhere : nullptr));
        if (target) {
            lists[target].push_back(&refs[i]);
            ++found;
        }
    }
    ASSERT_GT(found, stored.size() / 4);
    ASSERT_LT(found, stored.size());
    ASSERT_EQ(expected[retargeted], objects[0].get());

    ResolveObjectRefs(index);
    EXPECT_EQ(GetPendingObjectRefCount(), 0);
    EXPECT_EQ(elsewhere.GetNumReferrers(), 0);
    for (size_t i = 0; i < refs.size(); ++i) {
        ASSERT_EQ(refs[i].GetPtr(), expected[i]) << i;
        ASSERT_EQ(refs[i].IsRegistered(), expected[i] != nullptr) << i;
    }
    for (const auto& o : objects) {
        const std::vector<ObjectRef*>& want = lists[o.get()];
        ASSERT_EQ(size_t(o->GetNumReferrers()), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_EQ(o->GetReferrer(int(k)), want[k]);
    }
    refs.clear();
    for (const auto& o : objects)
        EXPECT_EQ(o->GetNumReferrers(), o.get() == objects[0].get() ? 1 : 0);
}

TEST_F(ObjectRefTest, LargeFixUpMatchesSingleLookupsAndKeepsQueueOrderPerTarget)
{
    // Up to a few thousand objects the lookups take one table; beyond, the keys are split into parts
    // by hash, and a part that gets far more than its share (keys repeated, one target named by all)
    // still takes every item.
    const LargeFixUp cases[] = {{6000, 2500, 9000, false},
                                {40000, 39000, 50000, false},
                                {40000, 1200, 30000, false},
                                {20000, 19000, 3000, true}};
    for (const LargeFixUp& c : cases)
        CheckLargeFixUp(c);
}

// Without a World every live object is searched in the order the objects were made: from the keys kept
// beside the handles, or, when most of their pages are empty, by a walk of the objects. Both must give
// the same first matches, whatever was destroyed, rekeyed or written in between.
TEST_F(ObjectRefTest, FixUpWithoutAWorldTakesTheFirstLiveObjectInTheOrderMade)
{
    ASSERT_EQ(GetWorldServices(), nullptr);
    const struct {
        const char* layout;
        int dropsBetween;   // objects made and destroyed after each kept one
        bool fromHandles;
    } layouts[] = {{"keys read beside the handles", 0, true}, {"pages mostly empty: objects walked", 5000, false}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.layout);
        std::vector<std::unique_ptr<TestObject>> objects, drops;
        auto make = [&](uint32_t classId, uint32_t key) {
            objects.push_back(std::make_unique<TestObject>(classId));
            objects.back()->SetOldPointer(key);
            for (int i = 0; i < layout.dropsBetween; ++i)
                drops.push_back(std::make_unique<TestObject>());
            return objects.back().get();
        };
        make(OBJ_CLASSID_ENTITY, 0x10);   // destroyed before the fix-up
        TestObject* brush = make(OBJ_CLASSID_BRUSH, 0x10);
        TestObject* entity = make(OBJ_CLASSID_ENTITY, 0x10);
        make(OBJ_CLASSID_AREA, 0x20);
        TestObject* second = make(OBJ_CLASSID_ENTITY, 0x20);
        TestObject* rekeyed = make(OBJ_CLASSID_ENTITY, 0x30);
        TestObject* unkeyed = make(OBJ_CLASSID_LIGHT, 0x40);
        TestObject* saved = make(OBJ_CLASSID_LIGHT, 0);
        rekeyed->SetOldPointer(0x31);
        unkeyed->SetOldPointer(0);
        drops.clear();
        objects.erase(objects.begin());   // the first entity goes
        FilePtr record(std::tmpfile());
        ASSERT_TRUE(saved->Serialize(record.get(), true));   // a write keys the object by its handle
        ASSERT_EQ(saved->GetOldPointer(), saved->GetHandle());
        std::vector<StoredKeyEntry> keyed;
        EXPECT_EQ(ObjectClass::CollectStoredKeys(keyed), layout.fromHandles);

        const struct {
            uint32_t key, classId;
            ObjectClass* found;
        } cases[] = {{0x10, 0xFFFFFFFFu, brush},
                     {0x10, OBJ_CLASSID_ENTITY, entity},
                     {0x20, OBJ_CLASSID_AREA, nullptr},
                     {0x20, 0xFFFFFFFFu, second},
                     {0x30, OBJ_CLASSID_ENTITY, nullptr},
                     {0x31, OBJ_CLASSID_ENTITY, rekeyed},
                     {0x40, OBJ_CLASSID_LIGHT, nullptr},
                     {saved->GetHandle(), OBJ_CLASSID_LIGHT, saved}};
        FilePtr f(std::tmpfile());
        for (const auto& c : cases)
            ASSERT_TRUE(WriteU32(f.get(), c.key) && WriteU32(f.get(), c.classId));
        std::rewind(f.get());
        std::vector<ObjectRef> refs(std::size(cases));
        for (ObjectRef& r : refs)
            ASSERT_TRUE(r.Serialize(f.get(), false));
        ResolveObjectRefs();
        EXPECT_EQ(GetPendingObjectRefCount(), 0);
        for (size_t i = 0; i < refs.size(); ++i)
            EXPECT_EQ(refs[i].GetPtr(), cases[i].found) << std::hex << cases[i].key << " " << std::dec << cases[i].classId;
    }
}

TEST_F(ObjectRefTest, TruncatedStoredReferenceFails)
{
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, {1, 0, 0}, {1, 0, 0, 0, 7, 0}}) {
        FilePtr f(FileWith(bytes));
        ObjectRef ref;
        EXPECT_FALSE(ref.Serialize(f.get(), false));
        EXPECT_EQ(GetPendingObjectRefCount(), 0);
    }
}

} // namespace
} // namespace Zint::Test

// The global object list, the factory table, a new object's state, visibility areas, layers and the
// parameter page.
#include "World/tests/WorldTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace Zint::Test {
namespace {

// Exercises the state that ObjectClass instances share and the services around them. Construction
// links an object into a global list and gives it a handle, and destruction undoes both, so the
// tests control lifetimes through unique_ptr and scopes. Factories are held in a table keyed by
// class ID and filled by registrars that clear their entry when they go. The area, layer and
// parameter page tests use fakes that record calls, and compare those records as well as the
// object's own state.
class ObjectListTest : public ObjectTest {};

// Follows the next links only, so a broken back link does not show here and the tests check
// GetPrevObject separately.
std::vector<ObjectClass*> ListOrder()
{
    std::vector<ObjectClass*> order;
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
        order.push_back(o);
    return order;
}

TEST_F(ObjectListTest, ListKeepsConstructionOrderAndJoinsAroundARemovedObject)
{
    auto a = std::make_unique<TestObject>();
    auto b = std::make_unique<TestObject>();
    auto c = std::make_unique<TestObject>();
    EXPECT_EQ(ListOrder(), (std::vector<ObjectClass*>{a.get(), b.get(), c.get()}));

    b.reset();
    EXPECT_EQ(ListOrder(), (std::vector<ObjectClass*>{a.get(), c.get()}));
    EXPECT_EQ(ObjectClass::GetFirstObject(), a.get());
    EXPECT_EQ(ObjectClass::GetLastObject(), c.get());
    // Removing the middle object has to mend both directions: a now leads to c, and c leads back
    // to a.
    EXPECT_EQ(c->GetPrevObject(), a.get());

    a.reset();
    EXPECT_EQ(ObjectClass::GetFirstObject(), c.get());
    EXPECT_EQ(c->GetPrevObject(), nullptr);
    c.reset();
    EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
    EXPECT_EQ(ObjectClass::GetLastObject(), nullptr);
}

TEST_F(ObjectListTest, HandlesAreNonZeroUniqueAndFindLiveObjectsOnly)
{
    auto a = std::make_unique<TestObject>();
    auto b = std::make_unique<TestObject>();
    EXPECT_NE(a->GetHandle(), 0u);
    EXPECT_NE(a->GetHandle(), b->GetHandle());
    EXPECT_EQ(ObjectClass::FindByHandle(a->GetHandle()), a.get());
    // The handle is copied out first, because the object can't be asked for it once it is
    // destroyed.
    const uint32_t gone = b->GetHandle();
    b.reset();
    EXPECT_EQ(ObjectClass::FindByHandle(gone), nullptr);
    EXPECT_EQ(ObjectClass::FindByHandle(0), nullptr);
}

// Thousands of objects made and destroyed in several orders: every live handle finds its object, every
// released one nothing, and handles are never handed out twice while alive.
TEST_F(ObjectListTest, HandleLookupsHoldThroughManyMakesAndDestroys)
{
    std::vector<std::unique_ptr<TestObject>> live;
    std::vector<uint32_t> released;
    // A failed ASSERT leaves only this lambda, so the test goes on to its later steps. Released
    // handles are checked again after each new batch, which means that reusing one of them would
    // fail too.
    auto check = [&](const char* step) {
        for (const auto& o : live)
            ASSERT_EQ(ObjectClass::FindByHandle(o->GetHandle()), o.get()) << step;
        for (uint32_t h : released)
            ASSERT_EQ(ObjectClass::FindByHandle(h), nullptr) << step;
    };
    auto make = [&](int n) {
        for (int i = 0; i < n; ++i)
            live.push_back(std::make_unique<TestObject>());
    };
    // Leaves a null entry behind so that the indexes of a running loop stay valid. The check
    // dereferences each entry, so compact has to run before it.
    auto drop = [&](size_t i) {
        released.push_back(live[i]->GetHandle());
        live[i].reset();
    };
    auto compact = [&] { std::erase(live, nullptr); };

    // The counts run 5000, 2500 after dropping every other one, 5500 after the next batch, 3667
    // without the oldest 1833, 1833 without the newest 1834, and 5833 at the end.
    make(5000);
    check("made");
    for (size_t i = 0; i < live.size(); i += 2)
        drop(i);   // every other one
    compact();
    check("every other one dropped");
    make(3000);
    for (size_t i = 0; i < live.size() / 3; ++i)
        drop(i);   // the oldest third, in order
    compact();
    check("oldest dropped");
    // The index is compared before it is decremented, so the unsigned value can't wrap. With 3667
    // objects the body runs from 3666 down to 1833.
    for (size_t i = live.size(); i-- > live.size() / 2;)
        drop(i);   // the newest half, newest first
    compact();
    check("newest dropped");
    make(4000);
    check("made again");

    std::vector<uint32_t> handles;
    for (const auto& o : live)
        handles.push_back(o->GetHandle());
    // Sorting brings equal handles next to each other, which is what adjacent_find needs to detect
    // a duplicate.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
}

// Kinds of very different sizes (one past the pooled sizes, one over-aligned) made and destroyed in
// turns keep their own bytes: memory given back by one object never overlaps a live one.
template <size_t N, size_t Align = alignof(std::max_align_t)>
class SizedObject final : public ObjectClass {
public:
    explicit SizedObject(uint8_t fill) : m_fill(fill) { std::fill(std::begin(m_bytes), std::end(m_bytes), fill); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_SOUND; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<SizedObject>(m_fill); }
    // Tests the object's address against the requested alignment as well as its bytes, so a
    // misaligned block fails even when its contents are right.
    bool Intact() const
    {
        return reinterpret_cast<uintptr_t>(this) % Align == 0 &&
               std::all_of(std::begin(m_bytes), std::end(m_bytes), [&](uint8_t b) { return b == m_fill; });
    }

private:
    uint8_t m_fill;
    alignas(Align) uint8_t m_bytes[N];
};

TEST_F(ObjectListTest, ObjectsOfEverySizeKeepTheirBytesAcrossReuse)
{
    std::vector<std::unique_ptr<ObjectClass>> live;
    // Runs parallel to live: entry i checks the object at index i, so both vectors must grow
    // together.
    std::vector<std::function<bool()>> intact;
    auto make = [&](int round) {
        for (int i = 0; i < 300; ++i) {
            // The value is cut to a byte, so fills repeat after 256 objects, but neighbours
            // differ. Round 3 with i = 200 gives 293, stored as 37.
            const auto fill = uint8_t(round * 31 + i);
            auto keep = [&](auto object) {
                // Taken before the move and with its concrete type, because live stores base class
                // pointers. The pointer is good only while live owns the object.
                auto* raw = object.get();
                intact.push_back([raw] { return raw->Intact(); });
                live.push_back(std::move(object));
            };
            switch (i % 4) {
            case 0: keep(std::make_unique<SizedObject<8>>(fill)); break;
            case 1: keep(std::make_unique<SizedObject<700>>(fill)); break;
            case 2: keep(std::make_unique<SizedObject<4000>>(fill)); break;
            default: keep(std::make_unique<SizedObject<40, 64>>(fill)); break;
            }
        }
    };
    make(0);
    for (int round = 1; round < 4; ++round) {
        // Rounds 1, 2 and 3 start at 1, 2 and 0, so each round frees a different third of the
        // indexes and no slot is emptied twice.
        for (size_t i = size_t(round) % 3; i < live.size(); i += 3) {
            live[i].reset();
            // The old check holds a pointer to the destroyed object. It is replaced rather than
            // erased, to keep the indexes of both vectors in step.
            intact[i] = [] { return true; };
        }
        make(round);
        for (size_t i = 0; i < intact.size(); ++i)
            ASSERT_TRUE(intact[i]()) << "object " << i << " after round " << round;
    }
}

TEST_F(ObjectListTest, NewObjectStartsPlain)
{
    TestObject o;
    EXPECT_FALSE(o.IsSelected());
    EXPECT_FALSE(o.IsHidden());
    EXPECT_FALSE(o.IsFrozen());
    EXPECT_EQ(o.GetFlags(), 0u);
    EXPECT_STREQ(o.GetName(), "");
    // Zero can't mean "no identifier", as the counter hands it out as its first value; all bits
    // set does.
    EXPECT_EQ(o.GetIdentifier(), 0xFFFFFFFFu);
    EXPECT_EQ(o.GetLayer(), nullptr);
    EXPECT_EQ(o.GetVisArea(), nullptr);
    EXPECT_EQ(o.GetOldPointer(), 0u);
    EXPECT_EQ(o.GetNumReferrers(), 0);
    EXPECT_STREQ(o.GetScriptClassName(), "object");
    EXPECT_EQ(o.GetExportVersion(), 0x100u);
    EXPECT_EQ(o.GetUniqueId(), 0xFFFFFFFFu);
}

// The kind is made visible in the class ID, so a caller can tell that it arrived: kind 3 adds 300,
// and kind 0 leaves the base ID.
std::unique_ptr<ObjectClass> MakeSound(uint32_t kind) { return std::make_unique<TestObject>(OBJ_CLASSID_SOUND + 100 * kind); }
std::unique_ptr<ObjectClass> MakeLight(uint32_t kind) { return std::make_unique<TestObject>(OBJ_CLASSID_LIGHT + 100 * kind); }

TEST_F(ObjectListTest, FactoriesByClassIdAndDisplayNames)
{
    // Covers the gaps as well as the named classes: 0, 2, 14 and the largest value must fall back
    // to "Unknown" instead of reading outside a table.
    const struct {
        uint32_t id;
        const char* name;
    } names[] = {{0, "Unknown"},       {1, "Brush"},    {2, "Unknown"}, {3, "Occluder"}, {4, "VisArea"},
                 {5, "Portal"},        {6, "Entity"},   {7, "Sound"},   {8, "TagPoint"}, {9, "WayPoint"},
                 {10, "Trigger"},      {11, "AIArea"},  {12, "Effect"}, {13, "Light"},   {14, "Unknown"},
                 {0xFFFFFFFF, "Unknown"}};
    for (const auto& n : names)
        EXPECT_STREQ(GetObjectClassName(n.id), n.name) << n.id;

    ObjectFactoryRegistrar sound(OBJ_CLASSID_SOUND, MakeSound);
    ASSERT_TRUE(sound.IsRegistered());
    {
        ObjectFactoryRegistrar light(OBJ_CLASSID_LIGHT, MakeLight);
        // This registrar fails but is still destroyed at the end of the scope. Its destructor must
        // leave the sound factory alone, which the CreateObject call after the scope confirms.
        ObjectFactoryRegistrar again(OBJ_CLASSID_SOUND, MakeLight);
        EXPECT_FALSE(again.IsRegistered()) << "a class ID has one factory";
        EXPECT_FALSE(RegisterObjectFactory(OBJ_CLASSID_AREA, MakeLight)) << "the point-list base is abstract";
        EXPECT_FALSE(RegisterObjectFactory(0, MakeLight));
        EXPECT_TRUE(RegisterObjectFactory(300, MakeLight)) << "later subsystems add classes of their own";
        // A factory registered by the plain function has no registrar to remove it, so it is taken
        // out by hand; the last loop expects 300 to be unknown again.
        UnregisterObjectFactory(300);

        auto s = CreateObject(OBJ_CLASSID_SOUND);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetClassID(), uint32_t(OBJ_CLASSID_SOUND)) << "base kind";
        EXPECT_EQ(s->GetNextObject(), nullptr) << "created objects are in the global list";
        EXPECT_EQ(ObjectClass::GetLastObject(), s.get());
        auto l = CreateObject(OBJ_CLASSID_LIGHT, 3);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->GetClassID(), uint32_t(OBJ_CLASSID_LIGHT + 300)) << "the kind value reaches the factory";
        EXPECT_STREQ(s->GetDisplayName(), "Sound");
    }
    // The sound's registrar outlived the light's: only the light's factory is gone.
    EXPECT_EQ(CreateObject(OBJ_CLASSID_LIGHT), nullptr);
    EXPECT_NE(CreateObject(OBJ_CLASSID_SOUND), nullptr);
    for (uint32_t id : {0u, 2u, 14u, 300u})
        EXPECT_EQ(CreateObject(id), nullptr) << id;
}

// An area object whose flags word may carry the forced bit.
ObjectClass* MakeArea(std::vector<std::unique_ptr<TestObject>>& keep, const char* name, uint32_t flags = 0)
{
    // The vector owns the area and the caller gets a plain pointer. Growing the vector moves the
    // unique_ptrs, not the objects, so earlier pointers stay valid.
    keep.push_back(std::make_unique<TestObject>(OBJ_CLASSID_VISAREA));
    keep.back()->SetName(name);
    keep.back()->SetFlags(flags);
    return keep.back().get();
}

TEST_F(ObjectListTest, OutdoorOnlyMovesTheObjectOutOfAndBackIntoItsArea)
{
    FakeWorld world;
    std::vector<std::unique_ptr<TestObject>> areas;
    ObjectClass* room = MakeArea(areas, "room");
    world.m_areaFor = [&](ObjectClass*) { return room; };
    TestObject o;
    o.SetName("crate");
    o.UpdateVisArea();
    ASSERT_EQ(o.GetVisArea(), room);
    // Drops the entries made by the first filing, so that the comparisons below see just what
    // SetOutdoorOnly causes.
    world.m_log.clear();
    world.m_areaLookups = 0;

    o.SetOutdoorOnly(true);
    o.SetOutdoorOnly(true);
    EXPECT_EQ(world.m_log, (std::vector<std::string>{"remove room crate"})) << "the second call changes nothing";
    EXPECT_EQ(o.GetVisArea(), nullptr);
    o.UpdateVisArea();
    EXPECT_EQ(o.GetVisArea(), nullptr) << "outdoor-only objects are never filed";
    // The update gives up before it asks the world for an area, rather than asking and ignoring
    // the answer.
    EXPECT_EQ(world.m_areaLookups, 0);

    // Clearing the bit files the object again by itself, with one lookup and no separate
    // UpdateVisArea call.
    o.SetOutdoorOnly(false);
    EXPECT_EQ(o.GetVisArea(), room);
    EXPECT_EQ(world.m_areaLookups, 1);
    o.SetOutdoorOnly(false);
    EXPECT_EQ(world.m_areaLookups, 1) << "clearing a clear bit does not look for an area";
}

TEST_F(ObjectListTest, UpdateVisAreaRefilesUnlessTheAreaIsForced)
{
    FakeWorld world;
    std::vector<std::unique_ptr<TestObject>> areas;
    ObjectClass* hall = MakeArea(areas, "hall");
    ObjectClass* cellar = MakeArea(areas, "cellar", OBJ_FLAG_FORCED_VISAREA);
    ObjectClass* next = hall;
    // Captures next by reference, so assigning to it later changes what the world answers on the
    // following update.
    world.m_areaFor = [&](ObjectClass*) { return next; };
    TestObject o;
    o.SetName("lamp");

    o.UpdateVisArea();
    EXPECT_EQ(o.GetVisArea(), hall);
    next = nullptr;
    o.UpdateVisArea();
    EXPECT_EQ(o.GetVisArea(), nullptr) << "moved outside every area";
    EXPECT_EQ(world.m_aiDirty, 2) << "each refiling marks the AI data";

    // The lamp is in no area at this point, so it can enter the forced one; the flag only stops it
    // from leaving. The log therefore ends with the cellar entry and has no removal after it.
    next = cellar;
    o.UpdateVisArea();
    next = hall;
    o.UpdateVisArea();
    EXPECT_EQ(o.GetVisArea(), cellar) << "a forced area keeps its objects";
    EXPECT_EQ(world.m_log, (std::vector<std::string>{"add hall lamp", "remove hall lamp", "add cellar lamp"}));
}

TEST_F(ObjectListTest, LightmappedUnlessTheLayerIsNotExported)
{
    FakeWorld world;
    TestObject o;
    EXPECT_TRUE(o.IsLightmapped()) << "no layer";
    // Only LAYER_NOT_EXPORTED decides the result: the other three flags together,
    // LAYER_NO_LIGHTMAPS among them, still leave the object lightmapped.
    const struct {
        uint32_t flags;
        bool lightmapped;
    } cases[] = {{0, true}, {LAYER_HIDDEN | LAYER_FROZEN | LAYER_NO_LIGHTMAPS, true}, {LAYER_NOT_EXPORTED, false},
                 {0xF, false}};
    for (const auto& c : cases) {
        o.SetLayer(world.AddLayer("layer", c.flags));
        EXPECT_EQ(o.IsLightmapped(), c.lightmapped) << c.flags;
    }
}

// Stands in for the panel that hosts parameter pages. It records the titles and pages it is given,
// and attach sets whether attaching succeeds.
class FakePanel : public IRolloutHost {
public:
    struct Page : IRolloutPanel {
        ObjectClass* object;
        explicit Page(ObjectClass* o) : object(o) {}
    };
    std::unique_ptr<IRolloutPanel> MakeObjectParamsRollout(ObjectClass* object) override
    {
        return std::make_unique<Page>(object);
    }
    bool AttachToContainer(IRolloutPanel&, const char* title) override
    {
        // The title is recorded before the result is returned, so refused attachments are in the
        // list as well.
        titles.push_back(title);
        return attach;
    }
    void AddRollout(std::unique_ptr<IRolloutPanel> panel) override { pages.push_back(std::move(panel)); }

    bool attach = true;
    std::vector<std::string> titles;
    std::vector<std::unique_ptr<IRolloutPanel>> pages;
};

TEST_F(ObjectListTest, ParamsPageIsTitledByDisplayNameAndListedOnlyWhenAttached)
{
    TestObject brush(OBJ_CLASSID_BRUSH);
    FakePanel panel;
    brush.CreateRollouts(&panel);
    ASSERT_EQ(panel.pages.size(), 1u);
    // The cast holds because the pages in this panel were created by its own
    // MakeObjectParamsRollout, which returns a Page.
    EXPECT_EQ(static_cast<FakePanel::Page*>(panel.pages[0].get())->object, &brush);
    panel.attach = false;
    brush.CreateRollouts(&panel);
    EXPECT_EQ(panel.pages.size(), 1u) << "a page that failed to attach is not listed";
    // Two titles against one page show that the second attempt got as far as attaching and was
    // dropped only after that failed.
    EXPECT_EQ(panel.titles, (std::vector<std::string>{"Brush Params", "Brush Params"}));
}

} // namespace
} // namespace Zint::Test

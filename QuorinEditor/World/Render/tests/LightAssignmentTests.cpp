// Light assignment of brushes and entities: which lights a box query's results give, the sun entry,
// the limits and their warnings, and shadow masks that stand in for their light.
#include "World/Render/LightAssignment.h"
#include "World/Render/RenderKinds.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <deque>

namespace Zint {
namespace {

// The getters return fixed values, so the tests tell lights apart by address and set the kind,
// flags, area and box on the LightCandidate instead.
class FakeLight : public IRenderLight {
public:
    ObjectClass* GetLightObject() override { return nullptr; }
    QuadTreeData* GetRenderEntry() override { return nullptr; }
    int GetLightKind() const override { return 1; }
    bool IsLightEnabled() const override { return true; }
    Vector3 GetLightPosition() const override { return {}; }
    Vector3 GetLightColour() const override { return {1, 1, 1}; }
    float GetLightRadius() const override { return 10; }
    uint32_t GetLightShadowFlags() const override { return 0; }
    const Matrix& GetLightWorld() const override { return m_World; }
    // Raised by the fixture's Refresh callback, which shows whether an assignment call asked for
    // this light's record to be renewed.
    int refreshed = 0;

private:
    Matrix m_World;
};

// Stand-ins for two visibility areas (only compared by address).
ObjectClass* const kAreaA = reinterpret_cast<ObjectClass*>(uintptr_t(0x1000));
// Distinct from kAreaA and from null, which the tables use for outdoors; it points at no object
// and must not be dereferenced.
ObjectClass* const kAreaB = reinterpret_cast<ObjectClass*>(uintptr_t(0x2000));

// Holds the query result, the receiver and the output that the tests pass to the assign functions.
// One test makes several calls with the same members, so the expectations also cover output left
// over from the call before.
class LightAssignmentTest : public ::testing::Test {
protected:
    // Appends a light and a candidate pointing at it. The returned reference lives in a vector, so
    // another Add may invalidate it unless the capacity was reserved first.
    LightCandidate& Add(uint32_t flags = ASSIGN_LIGHT_ENABLED, int kind = 1, ObjectClass* area = nullptr)
    {
        LightCandidate& c = found.emplace_back();
        c.light = &lights.emplace_back();
        c.kind = kind;
        c.flags = flags;
        c.visArea = area;
        return c;
    }
    // The cast is valid because the lights in these tests are FakeLight objects.
    static void Refresh(IRenderLight& light) { static_cast<FakeLight&>(light).refreshed++; }

    // A deque, because growing it at the end leaves earlier elements in place and the candidates
    // keep pointers to them. The table tests clear found but leave the old lights here.
    std::deque<FakeLight> lights;
    std::vector<LightCandidate> found;
    LightReceiver receiver;
    AssignedLights out;
};

TEST_F(LightAssignmentTest, EntityRulesTable)
{
    const uint32_t on = ASSIGN_LIGHT_ENABLED;
    // The rows stay close to the plain light, so a failing row points at one rule. A mask of all
    // ones shares a bit with any mask that isn't zero.
    const struct {
        const char* what;
        int kind;
        uint32_t flags;
        ObjectClass* lightArea;
        ObjectClass* entityArea;
        uint32_t lightMask, entityMask;
        bool taken;
    } cases[] = {
        {"a plain point light", 1, on, nullptr, nullptr, ~0u, ~0u, true},
        {"a projector", 3, on, nullptr, nullptr, ~0u, ~0u, false},
        {"an environment sample", 5, on, nullptr, nullptr, ~0u, ~0u, false},
        {"disabled", 1, 0, nullptr, nullptr, ~0u, ~0u, false},
        {"casting shadows", 1, on | ASSIGN_LIGHT_CAST_SHADOWS, nullptr, nullptr, ~0u, ~0u, false},
        {"area only, same area", 1, on | ASSIGN_LIGHT_AFFECT_AREA_ONLY, kAreaA, kAreaA, ~0u, ~0u, true},
        {"area only, other area", 1, on | ASSIGN_LIGHT_AFFECT_AREA_ONLY, kAreaA, kAreaB, ~0u, ~0u, false},
        {"area only, entity outdoors", 1, on | ASSIGN_LIGHT_AFFECT_AREA_ONLY, kAreaA, nullptr, ~0u, ~0u, false},
        {"masks share a bit", 1, on, kAreaA, kAreaB, 0x3, 0x2, true},
        {"masks share none", 1, on, kAreaA, kAreaB, 0x1, 0x2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        found.clear();
        // Add has no parameter for the area mask, so it is set afterwards. The reference stays
        // valid because this round adds no second candidate.
        LightCandidate& l = Add(c.flags, c.kind, c.lightArea);
        l.areaMask = c.lightMask;
        receiver.visArea = c.entityArea;
        receiver.areaMask = c.entityMask;
        AssignEntityLights(found, receiver, false, out);
        EXPECT_EQ(out.count, c.taken ? 1 : 0);
        if (c.taken)
            EXPECT_EQ(out.lights[0], l.light);
    }
}

TEST_F(LightAssignmentTest, SunEntryNeedsAQueryResult)
{
    AssignEntityLights(found, receiver, true, out);
    EXPECT_EQ(out.count, 0) << "nothing found: no sun either";
    EXPECT_FALSE(out.sunFirst);
    // Flags of 0 leave the light disabled. The list of results is no longer empty, yet the one
    // entry counted below can only be the sun.
    Add(0);   // found but not taken
    AssignEntityLights(found, receiver, true, out);
    EXPECT_EQ(out.count, 1);
    EXPECT_TRUE(out.sunFirst);
    AssignBrushLights(found, receiver, nullptr, true, out);
    EXPECT_TRUE(out.sunFirst);
    // A light passed in explicitly takes entry 0 and keeps the sun out, although the sun is asked
    // for. This also checks that sunFirst is cleared after the call that set it.
    FakeLight first;
    AssignBrushLights(found, receiver, &first, true, out);
    EXPECT_FALSE(out.sunFirst);
    EXPECT_EQ(out.lights[0], &first);
}

TEST_F(LightAssignmentTest, LimitsWarnOnlyWhenALightIsDropped)
{
    receiver.name = "Crate";
    for (int i = 0; i < 10; ++i)
        Add();
    {
        ::Zint::Test::ScopedCollect log;
        // Ten candidates fill the list exactly, which must stay silent. The second block collects
        // its own log, so this one can't influence it.
        AssignBrushLights(found, receiver, nullptr, false, out);
        EXPECT_EQ(out.count, 10);
        EXPECT_FALSE(log.Saw("WARNING")) << "ten lights, none dropped";
        AssignEntityLights(found, receiver, false, out);
        EXPECT_EQ(out.count, 10);
        EXPECT_FALSE(log.Saw("WARNING"));
    }
    // The eleventh candidate is the first that doesn't fit; the count stays at ten and the warning
    // names the receiver.
    Add();
    {
        ::Zint::Test::ScopedCollect log;
        AssignBrushLights(found, receiver, nullptr, false, out);
        EXPECT_EQ(out.count, 10);
        EXPECT_TRUE(log.Saw("WARNING: Limit of 10 lights per brush exceeded for brush <Crate>"));
        AssignEntityLights(found, receiver, false, out);
        EXPECT_EQ(out.count, 10);
        EXPECT_TRUE(log.Saw("WARNING: Limit of 10 lights per entity exceeded for entity <Crate>"));
    }
    // With the sun first, nine lights fit.
    found.pop_back();
    ::Zint::Test::ScopedCollect log;
    // Ten candidates are left and the sun takes entry 0, so candidates 0 to 8 land in entries 1 to
    // 9 and the tenth is dropped with a warning.
    AssignEntityLights(found, receiver, true, out);
    EXPECT_EQ(out.count, 10);
    EXPECT_EQ(out.lights[9], found[8].light);
    EXPECT_TRUE(log.Saw("WARNING: Limit of 10 lights per entity"));
}

TEST_F(LightAssignmentTest, BrushRulesTable)
{
    const uint32_t on = ASSIGN_LIGHT_ENABLED, shadows = on | ASSIGN_LIGHT_CAST_SHADOWS;
    struct Case {
        const char* what;
        uint32_t flags;
        bool includeSun;
        LightReceiver brush;
        bool taken;
    };
    // Builds a receiver with a box of two units and lets the row change just the fields its rule
    // depends on.
    auto brush = [](auto edit) {
        LightReceiver r;
        r.box = Box3({0, 0, 0}, {2, 2, 2});
        edit(r);
        return r;
    };
    const Case cases[] = {
        {"plain", on, false, brush([](LightReceiver&) {}), true},
        {"no lights", on, false, brush([](LightReceiver& r) { r.noLights = true; }), false},
        {"refraction-only skin", on, false, brush([](LightReceiver& r) { r.refractionOnlySkin = true; }), false},
        {"dark brush", on, false, brush([](LightReceiver& r) { r.brightness = 0.0005f; }), false},
        {"shadow caster, opaque skin", shadows, false, brush([](LightReceiver&) {}), false},
        {"shadow caster, portal lights", shadows, false, brush([](LightReceiver& r) { r.portalLights = true; }), true},
        {"shadow caster, sun receiver", shadows, true, brush([](LightReceiver&) {}), true},
        {"shadow caster, sun without receiving", shadows, true,
         brush([](LightReceiver& r) { r.recvSunShadow = false; }), false},
        {"shadow caster, no opaque material", shadows, false, brush([](LightReceiver& r) { r.opaqueSkin = false; }),
         true},
        {"area only through a portal", on | ASSIGN_LIGHT_AFFECT_AREA_ONLY, false, brush([](LightReceiver& r) {
             // The light's area differs from the brush's own but is among the areas its portals
             // lead to. The next row drops portalLights and loses the light.
             r.visArea = kAreaB;
             r.portalLights = true;
             r.portalAreas = {kAreaA};
         }),
         true},
        {"area only, portal areas without portal lights", on | ASSIGN_LIGHT_AFFECT_AREA_ONLY, false,
         brush([](LightReceiver& r) {
             r.visArea = kAreaB;
             r.portalAreas = {kAreaA};
         }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        found.clear();
        // The candidate's area is kAreaA in all rows, while the two area-only rows place the brush
        // in kAreaB, so just the portal rule can let the light in.
        Add(c.flags, 1, kAreaA);
        AssignBrushLights(found, c.brush, nullptr, c.includeSun, out);
        // The sun's own entry is subtracted, which leaves the number of point lights taken whether
        // or not the row asks for the sun.
        EXPECT_EQ(out.count - (out.sunFirst ? 1 : 0), c.taken ? 1 : 0);
    }
    // A custom box must overlap the brush's box.
    receiver.box = Box3({0, 0, 0}, {2, 2, 2});
    found.clear();
    // The candidate is changed in place between the two calls. Its first box starts at 5, clear of
    // the brush's end at 2; the second starts at 1 and overlaps.
    LightCandidate& boxed = Add(on | ASSIGN_LIGHT_CUSTOM_BOX);
    boxed.customBox = Box3({5, 5, 5}, {6, 6, 6});
    AssignBrushLights(found, receiver, nullptr, false, out);
    EXPECT_EQ(out.count, 0);
    boxed.customBox = Box3({1, 1, 1}, {6, 6, 6});
    AssignBrushLights(found, receiver, nullptr, false, out);
    EXPECT_EQ(out.count, 1);
}

TEST_F(LightAssignmentTest, ShadowMasksStandInForTheirLight)
{
    const uint32_t masked = ASSIGN_LIGHT_ENABLED | ASSIGN_LIGHT_USE_SHADOW_MASK | ASSIGN_LIGHT_RECORD_DIRTY;
    // Room for three is reserved up front, since a, b and c are references into the vector and
    // growth would leave them dangling.
    found.reserve(3);
    LightCandidate& a = Add(masked);
    LightCandidate& b = Add(masked);
    LightCandidate& c = Add(masked);
    // An entry's index is its bit: light a is in entry 1, giving 1 << 1 = 0x2. Entry 0 has no
    // light and sets no bit; b is too fully lit, and c's mask isn't loaded.
    receiver.shadowMasks = {{nullptr, true, 0.5f}, {a.light, true, 0.5f}, {b.light, true, 0.98f}, {c.light, false, 0.1f}};
    AssignBrushLights(found, receiver, nullptr, false, out, &Refresh);
    EXPECT_EQ(out.shadowMaskBits, 0x2u) << "lightmap 1 replaced light a";
    EXPECT_TRUE(out.partlyBaked);
    ASSERT_EQ(out.count, 2) << "0.98 or more, or a mask not loaded: the light is listed";
    EXPECT_EQ(out.lights[0], b.light);
    EXPECT_EQ(out.lights[1], c.light);
    EXPECT_EQ(lights[0].refreshed, 0) << "a replaced light is not refreshed";
    // The candidates carry the dirty flag, so a light that stays in the list gets one refresh
    // through the callback.
    EXPECT_EQ(lights[1].refreshed, 1);
}

} // namespace
} // namespace Zint

/*
 * Tests a portal from its points to its exported bytes: derived geometry, links to the areas on
 * its two sides, picking, store records old and new, export, property rows and script writes. Most
 * tests start from Square, whose world points SetPoints splits into a position and local points.
 * Areas keep lists of the portals that refer to them, so the link tests check both ends after a
 * change. Export needs usable points and at least one area with an export index.
 */
#include "World/Visibility/PortalObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Kernel/FourCC.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/FileStore.h"
#include "Kernel/MemoryExporter.h"
#include "script/tests/ScriptFixture.h"

namespace Zint {
namespace {

struct TempFile {
    // The struct owns the stream. A std::tmpfile is removed when it is closed, so nothing stays on
    // disk after a test.
    FILE* f = std::tmpfile();
    ~TempFile() { std::fclose(f); }
};

// A 2 x 2 square in the plane z = 5, corners given counter-clockwise seen from +z.
std::vector<Vector3> Square(float z = 5.0f)
{
    return {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
}

void ExpectNear(const Vector3& a, const Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Reads back what a MemoryExporter holds.
struct Bytes {
    // A reference, not a copy: the exporter's bytes must outlive the reader and stay unchanged
    // while it is in use.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    // The comma makes the cursor move first, so the read looks back by the same amount: from at =
    // 8 it moves to 12 and reads bytes 8 to 11.
    uint32_t U32() { return at += 4, ReadLE32(b.data() + at - 4); }
    uint16_t U16() { return at += 2, ReadLE16(b.data() + at - 2); }
    uint8_t U8() { return b[at++]; }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    Vector3 V3()
    {
        Vector3 v;
        // Separate statements fix the order of the three reads. As function arguments they could
        // run in any order and swap the coordinates.
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    std::string Text()
    {
        const uint16_t n = U16();
        // The stored length counts the terminating zero, so "Portal01" has length 9 and yields 8
        // characters. The test for n keeps a zero length from wrapping around in n - 1.
        std::string s(reinterpret_cast<const char*>(b.data() + at), n ? n - 1 : 0);
        at += n;
        return s;
    }
};

TEST(PortalObject, PointsMakePositionNormalAndBox)
{
    PortalObject p;
    const auto square = Square();
    // Two points span no plane, so the call is refused and the portal stays without points.
    EXPECT_FALSE(p.SetPoints(square.data(), 2));
    EXPECT_EQ(p.GetNumPoints(), 0);
    ASSERT_TRUE(p.SetPoints(square.data(), 4));
    Vector3 pos;
    p.GetPosition(&pos);
    ExpectNear(pos, {0, 0, 5});
    // (P2 - P0) x (P1 - P0) of a counter-clockwise square points down -z.
    ExpectNear(p.GetLocalNormal(), {0, 0, -1});
    // Points are kept relative to the position: (-1, -1, 5) minus (0, 0, 5) gives (-1, -1, 0).
    ExpectNear(p.GetPoints()[0], {-1, -1, 0});
    // The polygon thickened by one unit along the normal; the world box is placed at the position.
    ExpectNear(p.GetLocalBox().min, {-1, -1, -1});
    ExpectNear(p.GetLocalBox().max, {1, 1, 1});
    ExpectNear(p.GetWorldBox().min, {-1, -1, 4});

    // Point edits: a triangle keeps its three points; insert and remove inside the range only.
    EXPECT_FALSE(p.RemovePoint(4));
    // Leaves three points, which is why the next removal fails although index 0 is in range.
    EXPECT_TRUE(p.RemovePoint(3));
    EXPECT_FALSE(p.RemovePoint(0));
    // Index 3 equals the count at this moment, so it appends. Index 9 lies past the end and is
    // ignored, which keeps the count at 4.
    p.InsertPoint(3, {-1, 1, 0});
    p.InsertPoint(9, {0, 0, 0});
    EXPECT_EQ(p.GetNumPoints(), 4);
}

TEST(PortalObject, PlaneOffsetsNeedThreeToThirtyTwoPoints)
{
    ::Zint::Test::ScopedCollect collect;
    PortalObject p;
    EXPECT_FALSE(p.HasPlanePoints());
    ExpectNear(p.GetPlanePoint(1, 1), {0, 0, 0});
    const auto square = Square();
    p.SetPoints(square.data(), 4);
    // n = (P1 - P0) x (P2 - P0) = +z; axisX = n x up = -x; axisY = axisX x n = +y.
    ExpectNear(p.GetPlanePoint(0.5f, 0.25f), {-0.5f, 0.25f, 0});
    std::vector<Vector3> many(33);
    // Steps of 0.19 radians put the last of the 33 points at 6.08, just short of a full turn of
    // 6.28, so no point repeats and the count alone is the reason for the refusal.
    for (int i = 0; i < 33; ++i) many[size_t(i)] = {std::cos(i * 0.19f), std::sin(i * 0.19f), 0};
    p.SetPoints(many.data(), 33);
    ExpectNear(p.GetPlanePoint(0.5f, 0.25f), {0, 0, 0});
    EXPECT_EQ(collect.Errors(), 2) << "each refusal is asserted";
}

TEST(PortalObject, AreasListThePortalByItsSides)
{
    // Declared before the portal and therefore destroyed after it, so the portal can still take
    // itself off their lists.
    VisAreaObject a, b;
    PortalObject p;
    p.SetFrontArea(&a);
    EXPECT_EQ(a.OneSidedPortals().size(), 1u);
    p.SetBackArea(&b);
    // The second side turns the link from one-sided into two-sided: the portal has to leave the
    // front area's first list, or it would be counted in both.
    EXPECT_TRUE(a.OneSidedPortals().empty());
    ASSERT_EQ(a.TwoSidedPortals().size(), 1u);
    ASSERT_EQ(b.TwoSidedPortals().size(), 1u);
    EXPECT_EQ(a.GetNumInnerPortals(), 1);
    // The cast to the interface is needed for a fair comparison, since a base class pointer may
    // differ in address from the object's own.
    EXPECT_EQ(a.GetInnerPortal(0), static_cast<IRenderPortal*>(&p));
    EXPECT_EQ(p.GetFirstArea(), static_cast<IRenderVisArea*>(&a));
    EXPECT_EQ(p.GetSecondArea(), static_cast<IRenderVisArea*>(&b));

    // Clearing the back side moves the portal to the front area's one-sided list.
    p.SetBackArea(nullptr);
    EXPECT_TRUE(a.TwoSidedPortals().empty());
    EXPECT_EQ(a.GetNumOutdoorPortals(), 1);
    EXPECT_TRUE(b.TwoSidedPortals().empty());

    p.SetBackArea(&b);
    p.OnDelete();
    // Summing the counts covers both areas at once: a deleted portal may stay on none of these
    // lists.
    EXPECT_EQ(a.GetNumInnerPortals() + a.GetNumOutdoorPortals() + b.GetNumInnerPortals(), 0);
    p.OnUndelete();
    EXPECT_EQ(a.GetNumInnerPortals(), 1);
    EXPECT_EQ(b.GetNumInnerPortals(), 1);
    // Linking again (a level load after an undelete) does not list it twice.
    p.OnLevelLoaded();
    EXPECT_EQ(a.GetNumInnerPortals(), 1);

    {
        // The clone takes over both area links and lists itself beside the original. It is
        // destroyed at the end of this block, which brings the counts back to one.
        auto clone = p.Clone();
        EXPECT_EQ(a.GetNumInnerPortals(), 2);
    }
    // A destroyed portal leaves both lists.
    EXPECT_EQ(a.GetNumInnerPortals(), 1);
    EXPECT_EQ(b.GetNumInnerPortals(), 1);

    // Also while an area is deleted (its references invalid): undeleting it finds no stale portal.
    {
        PortalObject q;
        q.SetFrontArea(&a);
        ASSERT_EQ(a.GetNumOutdoorPortals(), 1);
        // The order matters here: the area is deleted first, and q is destroyed while its area is
        // in that state. The portal still has to be removed from the list that the undelete brings
        // back.
        a.OnDelete();
    }
    a.OnUndelete();
    EXPECT_EQ(a.GetNumOutdoorPortals(), 0);
}

TEST(PortalObject, PickingFollowsTheFanTriangles)
{
    PortalObject p;
    const auto square = Square();
    p.SetPoints(square.data(), 4);
    // (0.5, 0.5) lies on the diagonal between corners 0 and 2, the edge shared by two triangles
    // fanned out from corner 0, so a gap along that edge would show up as a miss.
    EXPECT_TRUE(p.HitTestRay({0.5f, 0.5f, 0}, {0, 0, 1}));
    EXPECT_TRUE(p.HitTestRay({0.5f, 0.5f, 10}, {0, 0, -1}));   // both faces
    EXPECT_FALSE(p.HitTestRay({3, 0, 0}, {0, 0, 1}));
    EXPECT_FALSE(p.HitTestRay({0, 0, 0}, {0, 0, -1}));          // behind the origin
    Vector3 hit;
    float d = 0;
    ASSERT_TRUE(p.RayCast({0.5f, -0.5f, 1}, {0, 0, 1}, 100, &hit, &d));
    ExpectNear(hit, {0.5f, -0.5f, 5});
    // Squared distance again: from z = 1 to z = 5 is 4, reported as 16.
    EXPECT_NEAR(d, 16.0f, 1e-4f);
    EXPECT_TRUE(p.HitTestBox(Box3({0.5f, 0.5f, 4.5f}, {2, 2, 5.5f})));
    EXPECT_FALSE(p.HitTestBox(Box3({2, 2, 4}, {3, 3, 6})));
    // A pick pyramid from (0, 0, 0) through the quarter around (0.5, 0.5) at z = 10.
    const Vector3 pyramid[5] = {{0, 0, 0}, {0.4f, 0.4f, 10}, {1.4f, 0.4f, 10}, {1.4f, 1.4f, 10}, {0.4f, 1.4f, 10}};
    // The first point is the apex and the other four are the far corners. Halfway up, at z = 5,
    // the pyramid spans 0.2 to 0.7 in x and y, well inside the square.
    EXPECT_TRUE(p.HitTestFrustum(pyramid));
    const Vector3 aside[5] = {{0, 0, 0}, {4, 4, 10}, {5, 4, 10}, {5, 5, 10}, {4, 5, 10}};
    // At z = 5 this pyramid spans 2 to 2.5, beyond the square's edge at 1.
    EXPECT_FALSE(p.HitTestFrustum(aside));

    PortalObject empty;
    EXPECT_FALSE(empty.HitTestRay({0, 0, 0}, {0, 0, 1}));
}

TEST(PortalObject, StoreRoundTripKeepsEveryField)
{
    PortalObject p;
    const auto square = Square();
    p.SetPoints(square.data(), 4);
    p.m_Closed = true;
    p.SetViewDist(12.5f);
    p.m_PortalFlags = PORTAL_FLAG_INDOOR_ONLY | PORTAL_CAN_THROW_GRENADE | PORTAL_NO_CAST_REFLECTION;
    p.m_OccluderOff = MakeFourCC("DOOR");
    p.m_GrenadeHole = {0.5f, -0.25f, 0};
    p.m_OpenSoundFactor = 0.7f;
    p.m_CloseSoundFactor = 0.3f;
    TempFile t;
    ASSERT_TRUE(p.Serialize(t.f, true));
    std::rewind(t.f);
    PortalObject q;
    ASSERT_TRUE(q.Serialize(t.f, false));
    EXPECT_TRUE(q.m_Closed);
    EXPECT_FLOAT_EQ(q.GetViewDist(), 12.5f);
    // The squared distance is worked out in units ten times smaller than the view distance: 12.5
    // becomes 125 before squaring. It must be valid straight after a load, without a further
    // setter call.
    EXPECT_FLOAT_EQ(q.GetViewDistanceSquared(), 125.0f * 125.0f);
    EXPECT_EQ(q.m_PortalFlags, p.m_PortalFlags);
    EXPECT_EQ(q.m_OccluderOff, p.m_OccluderOff);
    ExpectNear(q.m_GrenadeHole, p.m_GrenadeHole);
    EXPECT_FLOAT_EQ(q.m_OpenSoundFactor, 0.7f);
    EXPECT_FLOAT_EQ(q.m_CloseSoundFactor, 0.3f);
    ASSERT_EQ(q.GetNumPoints(), 4);
    ExpectNear(q.GetPoints()[2], p.GetPoints()[2]);
    ExpectNear(q.GetLocalNormal(), p.GetLocalNormal());
    // PORTAL_FLAG_INDOOR_ONLY was set on the stored portal, and the loaded one is expected to
    // carry OBJ_FLAG_OUTDOOR_ONLY, whatever the two names suggest.
    EXPECT_TRUE(q.GetFlags() & OBJ_FLAG_OUTDOOR_ONLY);
    EXPECT_EQ(std::ftell(t.f), [&] { std::fseek(t.f, 0, SEEK_END); return std::ftell(t.f); }());
}

// An old record by hand: version, area record, two empty references, packed bits, box, normal, points.
void WriteOldRecord(FILE* f, uint32_t version, uint8_t bits, bool withHole)
{
    WriteU32(f, version);
    AreaObject area;
    area.Serialize(f, true);
    WriteU32(f, 0);
    WriteU32(f, 0);
    WriteU8(f, bits);
    // The maximum corner comes first, then the minimum.
    const float box[6] = {1, 1, 1, -1, -1, -1};
    WriteF32s(f, box, 6);
    const float normal[3] = {0, 0, 1};
    WriteF32s(f, normal, 3);
    WriteU32(f, 3);
    const float pts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    WriteF32s(f, pts, 9);
    if (version >= 0x102) WriteF32(f, 4.0f);
    // The hole does not follow from the version here, so the caller has to pass a matching pair.
    // In the cases below 0x101 has none, while 0x103 and 0x104 have one.
    if (withHole) {
        const float hole[3] = {0.25f, 0.5f, 0};
        WriteF32s(f, hole, 3);
    }
}

TEST(PortalObject, OldRecordsDeriveTheFlagsFromThePackedBits)
{
    struct Case {
        uint32_t version;
        uint8_t bits;
        bool hole;
        uint32_t flags;
        float viewDist;
    } cases[] = {
        // 0x101: no view distance, the grenade bit never read.
        {0x101, 0x2 | 0x40, false, PORTAL_OCCLUSION_ENABLE, 0.0f},
        // 0x103: bit 0x10 gives both the no-reflection-clip flag and the grenade flag, and a hole.
        {0x103, 0x10, true, PORTAL_NO_REFLECTION_CLIP | PORTAL_CAN_THROW_GRENADE, 4.0f},
        // 0x104: the grenade flag comes from bit 0x40.
        {0x104, 0x40 | 0x4 | 0x20, true, PORTAL_CAN_THROW_GRENADE | PORTAL_FLAG_INDOOR_ONLY | PORTAL_MANUAL_THROW_GRENADE, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TempFile t;
        // Bit 0x1 is added to each case and stands for the closed state, which is why it is absent
        // from the expected flags. For 0x101 the byte becomes 0x43: 0x2 gives occlusion, 0x1 gives
        // closed and 0x40 must change nothing.
        WriteOldRecord(t.f, c.version, c.bits | 0x1, c.hole);
        std::rewind(t.f);
        PortalObject p;
        ASSERT_TRUE(p.Serialize(t.f, false));
        EXPECT_EQ(p.m_PortalFlags, c.flags);
        EXPECT_TRUE(p.m_Closed);
        EXPECT_FLOAT_EQ(p.GetViewDist(), c.viewDist);
        // These records hold no sound factors, so the defaults 1.0 and 0.8 must remain.
        EXPECT_FLOAT_EQ(p.m_OpenSoundFactor, 1.0f);
        EXPECT_FLOAT_EQ(p.m_CloseSoundFactor, 0.8f);
        if (c.hole) ExpectNear(p.m_GrenadeHole, {0.25f, 0.5f, 0});
        EXPECT_EQ(std::ftell(t.f), [&] { std::fseek(t.f, 0, SEEK_END); return std::ftell(t.f); }());
    }
}

TEST(PortalObject, BadRecordsAreRefused)
{
    {
        TempFile t;
        WriteU32(t.f, 0x107);
        std::rewind(t.f);
        PortalObject p;
        ::Zint::Test::ScopedCollect log;
        EXPECT_FALSE(p.Serialize(t.f, false));
        EXPECT_TRUE(log.Saw("WARNING: Invalid store version 0x107 of portal object"));
    }
    {
        // A point count far beyond the file is refused before anything is allocated.
        TempFile t;
        WriteU32(t.f, 0x106);
        AreaObject area;
        area.Serialize(t.f, true);
        WriteU32(t.f, 0);
        WriteU32(t.f, 0);
        WriteU8(t.f, 0);
        const float nine[9] = {};
        // Fills the places of the box (six floats) and the normal (three), so the reader gets as
        // far as the point count.
        WriteF32s(t.f, nine, 9);
        // At 12 bytes a point this asks for 12 GiB. In 32 bits the product would wrap to 0 and
        // look harmless.
        WriteU32(t.f, 0x40000000);
        std::rewind(t.f);
        PortalObject p;
        ::Zint::Test::ScopedCollect log;
        EXPECT_FALSE(p.Serialize(t.f, false));
        EXPECT_EQ(p.GetNumPoints(), 0);
    }
}

class PortalExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto square = Square();
        portal.SetPoints(square.data(), 4);
        portal.SetName("Portal01");
        // Different indices for the two sides, so that a swap of front and back shows in the
        // record.
        front.SetExportIndex(3);
        back.SetExportIndex(5);
    }
    // The areas come before the portal so that they are destroyed after it, while it may still be
    // listed in them.
    VisAreaObject front, back;
    PortalObject portal;
    MemoryExporter out;
};

TEST_F(PortalExport, RecordBytes)
{
    portal.SetFrontArea(&front);
    portal.SetBackArea(&back);
    portal.SetViewDist(2.0f);
    portal.m_PortalFlags = PORTAL_OCCLUSION_ENABLE | PORTAL_NO_REFLECT_USE_PVS | PORTAL_CAN_THROW_GRENADE;
    portal.m_OccluderOff = MakeFourCC("OCCL");
    ASSERT_TRUE(portal.ExportToGame(&out));
    Bytes r{out.GetBytes()};
    EXPECT_EQ(r.Text(), "Portal01");
    EXPECT_EQ(r.U32(), portal.GetUniqueId());
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 5u);
    EXPECT_EQ(r.U32(), 0x1u | 0x2u | 0x20u | 0x40000000u);   // open, occlusion, no-PVS, occluder follows
    EXPECT_EQ(r.U32(), 4u);
    // The exported points are in world space again: the local corners at z = 0 come out at z = 5,
    // equal to the input square.
    for (const Vector3& p : Square()) ExpectNear(r.V3(), p);
    ExpectNear(r.V3(), {0, 0, -1});
    ExpectNear(r.V3(), {-1, -1, 4});
    ExpectNear(r.V3(), {1, 1, 6});
    // The view distance is exported in the scaled unit, 2 x 10 = 20.
    EXPECT_FLOAT_EQ(r.F32(), 20.0f);
    EXPECT_EQ(r.U32(), MakeFourCC("OCCL"));
    EXPECT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.U8(), 255);
    EXPECT_EQ(r.U8(), 204);   // 0.8 x 255
    ExpectNear(r.V3(), {0, 0, 5});
    EXPECT_EQ(r.at, out.GetSize());
}

TEST_F(PortalExport, SoundFactorsAreClampedAndTruncated)
{
    portal.SetBackArea(&back);
    const float cases[][2] = {{1.5f, 255}, {-0.2f, 0}, {0.5f, 127}};
    for (const auto& c : cases) {
        // Without this the records would pile up, and the front index would be read from the first
        // case's record.
        out.Clear();
        portal.m_OpenSoundFactor = c[0];
        ASSERT_TRUE(portal.ExportToGame(&out));
        // Only the back side: the front index is -1. The open sound byte sits 1 + 1 + 12 before the end.
        Bytes r{out.GetBytes()};
        r.Text();
        r.U32();
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        // Truncation is visible in the last case: 0.5 x 255 = 127.5 gives 127. The other two are
        // clamped to 1 and 0 first, giving 255 and 0.
        EXPECT_EQ(out.GetBytes()[out.GetSize() - 14], uint8_t(c[1])) << c[0];
    }
}

TEST_F(PortalExport, WarningsWriteNothing)
{
    struct Case {
        const char* warning;
        std::function<void()> setup;
    } cases[] = {
        {"WARNING: Invalid points count in Portal(Portal01)", [&] { portal.SetLocalPoints(nullptr, 0, false, false); }},
        {"WARNING: No VisAreas defined for Portal(Portal01)", [] {}},
        {"WARNING: No VisAreas defined for Portal(Portal01)",
         [&] {
             // An area without an export index counts as no area at all, even though the portal is
             // linked to it.
             front.SetExportIndex(-1);
             portal.SetFrontArea(&front);
         }},
        {"WARNING: FrontArea points to BackArea for Portal(Portal01)",
         [&] {
             ::Zint::Test::ScopedCollect quiet;   // the area reports a portal with one area on both sides
             portal.SetFrontArea(&front);
             portal.SetBackArea(&front);
         }},
    };
    for (const Case& c : cases) {
        // Run again by hand because the cases share one fixture: the first case empties the points
        // and the third sets the front index to -1. Both must be restored, or a later case would
        // stop at the wrong warning.
        SetUp();
        portal.SetFrontArea(nullptr);
        portal.SetBackArea(nullptr);
        c.setup();
        out.Clear();
        ::Zint::Test::ScopedCollect log;
        EXPECT_FALSE(portal.ExportToGame(&out)) << c.warning;
        EXPECT_TRUE(log.Saw(c.warning)) << c.warning;
        EXPECT_EQ(out.GetSize(), 0u);
    }
}

TEST(PortalObject, PropertyRowsSetTheBitsTheyShowInverted)
{
    PortalObject p;
    p.OnPropertyChanged(15, LuaValue::Bool(false));   // "ReflectUsePVS" unticked sets the bit
    p.OnPropertyChanged(8, LuaValue::Bool(true));     // "ReflectionClip" ticked clears it
    p.OnPropertyChanged(10, LuaValue::Bool(true));
    p.OnPropertyChanged(6, LuaValue::Bool(false));
    p.OnPropertyChanged(9, LuaValue::Str("ABCD"));
    p.OnPropertyChanged(3, LuaValue::Float(3.0f));
    // A new portal has PORTAL_OCCLUSION_ENABLE set, as the script test further down relies on. It
    // is missing here, so the rows above must have cleared it as well as setting the two remaining
    // bits.
    EXPECT_EQ(p.m_PortalFlags, uint32_t(PORTAL_NO_REFLECT_USE_PVS | PORTAL_CAN_THROW_GRENADE));
    EXPECT_EQ(p.m_OccluderOff, MakeFourCC("ABCD"));
    EXPECT_FLOAT_EQ(p.GetViewDistanceSquared(), 900.0f);
    p.OnPropertyChanged(9, LuaValue::Str(""));
    EXPECT_EQ(p.m_OccluderOff, 0u);
}

class PortalScript : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The history outlives a single test, so it is emptied before and after. Otherwise
        // UndoLast could reach a step that belongs to another test's portal.
        ClearUndoHistory();
        area.SetName("Hall");
        ILuaObject::Push(&portal, L);
        lua_setglobal(L, "p");
        ILuaObject::Push(&area, L);
        lua_setglobal(L, "a");
    }
    void TearDown() override
    {
        ClearUndoHistory();
        ScriptTest::TearDown();
    }
    VisAreaObject area;
    PortalObject portal;
};

TEST_F(PortalScript, WritesAreUndoable)
{
    Run("p.ViewDist = 3");
    EXPECT_FLOAT_EQ(portal.GetViewDistanceSquared(), 900.0f);
    UndoLast();
    EXPECT_FLOAT_EQ(portal.GetViewDist(), 0.0f);
    // Undo has to restore the derived square together with the distance, or the two would
    // disagree.
    EXPECT_FLOAT_EQ(portal.GetViewDistanceSquared(), 0.0f);
    RedoNext();
    EXPECT_FLOAT_EQ(portal.GetViewDistanceSquared(), 900.0f);

    // The script sees the stored bit itself; the export flag follows it.
    Run("p.ReflectUsePVS = true");
    // Writing true sets the bit here, while the property row sets the same bit when it is given
    // false. Code that moves values between the two must invert them.
    EXPECT_EQ(portal.m_PortalFlags, uint32_t(PORTAL_OCCLUSION_ENABLE | PORTAL_NO_REFLECT_USE_PVS));
    EXPECT_EQ(Eval("p.ReflectUsePVS"), "boolean:true");
    Run("p.OccluderOff = 'GATE'; p.Closed = true");
    EXPECT_EQ(portal.m_OccluderOff, MakeFourCC("GATE"));
    EXPECT_EQ(Eval("p.OccluderOff"), "string:GATE");
    EXPECT_TRUE(portal.IsClosed());
    // Closed is the last write of the chunk, so a single undo step has to reverse it.
    UndoLast();
    EXPECT_FALSE(portal.IsClosed());

    Run("p.front = a");
    EXPECT_EQ(portal.GetFrontArea(), &area);
    EXPECT_EQ(area.GetNumOutdoorPortals(), 1);
    EXPECT_EQ(Eval("p.front.name"), "string:Hall");
    UndoLast();
    EXPECT_EQ(portal.GetFrontArea(), nullptr);
    // Undoing the link must also take the portal off the area's list, not merely clear the
    // portal's own reference.
    EXPECT_EQ(area.GetNumOutdoorPortals(), 0);
    EXPECT_FALSE(Errored());
}

}  // namespace
}  // namespace Zint

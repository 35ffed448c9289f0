// Paths and animation curves: tracks from the keys, key commands, the curve frame and the export.
#include "World/AI/AIAreaObject.h"

#include "Kernel/FourCC.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace Zint {
namespace {

// Builds a path with an animation curve from matching lists of points and key times. The times are
// written after SetPoints has made the points and before SetAnimCurve, as tests such as
// FrameIsDefinedAtTheStart evaluate the curve without calling BuildAnimTracks themselves. There
// must not be more times than points, because the index into MutablePoints is not checked.
std::unique_ptr<AIAreaObject> Curve(std::initializer_list<Vector3> points, std::initializer_list<float> times)
{
    auto a = std::make_unique<AIAreaObject>();
    std::vector<Vector3> p(points);
    a->SetPoints(p.data(), int(p.size()), false);
    size_t i = 0;
    for (float t : times)
        a->MutablePoints()[i++].time = t;
    a->SetPath(true);
    a->SetAnimCurve(true);
    return a;
}

TEST(AIAreaCurve, TracksFollowTheKeys)
{
    auto a = Curve({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, {0, 10, 20});
    a->MutablePoints()[1].rotation = Quaternion::FromAxisAngle(1.0f, {0, 1, 0});
    a->m_Interp = 1;
    // m_Interp was changed after Curve had switched the curve on, so the tracks are built again
    // before their interpolation is read.
    a->BuildAnimTracks(a->Points());
    ASSERT_NE(a->PositionTrack(), nullptr);
    ASSERT_NE(a->RotationTrack(), nullptr);
    EXPECT_EQ(a->PositionTrack()->GetNumKeys(), 3);
    EXPECT_EQ(a->PositionTrack()->GetInterpolation(), 1);
    EXPECT_EQ(a->RotationTrack()->GetType(), ANIMATION_TRACK_ROTATION);
    Vector3 p;
    // Time 5 lies halfway between the keys at 0 and 10, so the position must be the mean of points
    // 0 and 1. The expected value is taken from Points() rather than from the literals, which
    // keeps it in the space the track was built from.
    a->PositionTrack()->Evaluate(5.0f, p, -1);
    const Vector3 expected = (a->Points()[0].position + a->Points()[1].position) * 0.5f;
    EXPECT_NEAR(p.x, expected.x, 1e-4f);
    EXPECT_NEAR(p.z, expected.z, 1e-4f);
    Quaternion q;
    a->RotationTrack()->EvaluateRotation(10.0f, q, -1);
    // q and -q are the same rotation, so the absolute value of the dot product is compared with 1.
    EXPECT_NEAR(std::fabs(q.Dot(a->Points()[1].rotation)), 1.0f, 1e-4f);

    a->SetAnimCurve(false);
    EXPECT_EQ(a->PositionTrack(), nullptr);
    EXPECT_FALSE(a->GetAreaFlags() & AIAREA_ANIM_CURVE);
}

TEST(AIAreaCurve, SpreadKeyTimesByDistance)
{
    auto a = Curve({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}}, {0, 2, 3, 30});
    const int all[] = {0, 1, 2, 3};
    // The distances 1, 2 and 3 add up to 6 and the times span 0 to 30. Key 1 gets 30 * 1 / 6 = 5
    // and key 2 gets 30 * 3 / 6 = 15, while the end keys keep their times.
    a->PointCommand(int(MakeFourCC("NMTM")), all, 4);
    const float expected[] = {0, 5, 15, 30};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a->Points()[size_t(i)].time, expected[i]);

    // Earliest key after the latest: nothing changes.
    auto b = Curve({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {9, 5, 1});
    const int some[] = {0, 2};
    b->SpreadKeyTimes(some, 2);
    EXPECT_EQ(b->Points()[0].time, 9.0f);
    EXPECT_EQ(b->Points()[2].time, 1.0f);
}

TEST(AIAreaCurve, PlayRangeAndReverse)
{
    auto a = Curve({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 10, 25});
    const int one[] = {1};
    // One key gives no span, so the expected range is 0 to 10000 and not the key's own time of 10.
    a->PointCommand(int(MakeFourCC("TMIN")), one, 1);
    EXPECT_EQ(a->m_PlayTimeFrom, 0.0f);
    EXPECT_EQ(a->m_PlayTimeTo, 10000.0f);
    a->MutablePoints()[0].time = 5;
    a->MutablePoints()[2].time = 40;
    const int two[] = {0, 2};
    // With two keys chosen, their times 5 and 40 become the range. Key 1 is not in the list and
    // plays no part.
    a->PointCommand(int(MakeFourCC("TMIN")), two, 2);
    EXPECT_EQ(a->m_PlayTimeFrom, 5.0f);
    EXPECT_EQ(a->m_PlayTimeTo, 40.0f);

    auto r = Curve({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 10, 25});
    const Vector3 last = r->Points()[2].position;
    // Reversing mirrors the times as well as the order, so the gaps between keys stay with their
    // segments: 25 - 25 = 0, 25 - 10 = 15 and 25 - 0 = 25. The last position is copied beforehand
    // because the call overwrites it.
    r->Reverse();
    EXPECT_EQ(r->Points()[0].position, last);
    EXPECT_EQ(r->Points()[0].time, 0.0f);
    EXPECT_EQ(r->Points()[1].time, 15.0f);
    EXPECT_EQ(r->Points()[2].time, 25.0f);
}

TEST(AIAreaCurve, FrameIsDefinedAtTheStart)
{
    auto a = Curve({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {0, 10, 20});
    Vector3 p, t, b, n;
    ASSERT_TRUE(a->EvaluateCurveFrame(0.0f, &p, &t, &b, &n));
    EXPECT_NEAR(t.x, 1.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(n.y));
    // A positive triple product means tangent, b and n form a right-handed frame that has not
    // collapsed into a plane.
    EXPECT_GT(t.Cross(b).Dot(n), 0.0f);
    // Natural rotation turns the keys to the curve's heading.
    const int all[] = {0, 1, 2};
    a->AlignKeyRotations(all, 3);
    // The keys run along +x, so a key turned to the heading must carry its local x axis onto world
    // x.
    const Vector3 forward = a->Points()[1].rotation.RotateVector({1, 0, 0});
    EXPECT_NEAR(forward.x, 1.0f, 1e-3f);

    AIAreaObject plain;   // no track: no frame
    EXPECT_FALSE(plain.EvaluateCurveFrame(0.0f, &p, &t, &b, &n));
}

// A path placed by clicks can have keys on one spot or one above the other: the curve has no heading
// or no side there, and the keys keep a unit rotation instead of an assertion and a broken one.
TEST(AIAreaCurve, DegenerateKeysKeepAUnitRotation)
{
    struct Case {
        const char* name;
        std::vector<Vector3> points;
    };
    const Case cases[] = {
        {"one key", {{5, 1, 5}}},
        {"two keys on one spot", {{5, 1, 5}, {5, 1, 5}}},
        {"two keys one above the other", {{5, 0, 5}, {5, 10, 5}}},
        {"three keys on one spot", {{2, 0, 2}, {2, 0, 2}, {2, 0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::Zint::Test::ScopedCollect quiet;
        AIAreaObject path;
        // SetPoints alone must leave usable rotations; neither the path nor the curve is switched
        // on here.
        ASSERT_TRUE(path.SetPoints(c.points.data(), int(c.points.size()), true));
        EXPECT_EQ(quiet.Errors(), 0);
        for (const AreaPoint& key : path.Points()) {
            const Quaternion& q = key.rotation;
            // Finiteness is asserted first, so a NaN is reported as such and not as a wrong
            // length. The next check uses the squared length, which is also 1 for a unit
            // quaternion.
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-3f);
        }
    }
}

TEST(AIAreaCurve, ExportWritesWorldTracksInSeconds)
{
    auto a = Curve({{0, 0, 0}, {10, 0, 0}}, {0, 2});
    a->m_Fps = 0.0f;   // times are divided by 0.0001
    MemoryExporter exporter;
    ASSERT_TRUE(a->ExportPath(&exporter));
    const std::vector<uint8_t>& bytes = exporter.GetBytes();
    AnimationTrack pos;
    // ReadFromMemory returns the place just after the track it read. The rotation track follows
    // the position track directly, so it is read from there with the remaining byte count.
    const uint8_t* next = pos.ReadFromMemory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(pos.GetNumKeys(), 2);
    // Key 1 has time 2, and 2 / 0.0001 = 20000.
    EXPECT_FLOAT_EQ(pos.GetKey(1).time, 20000.0f);
    EXPECT_NEAR(pos.GetKey(1).vector.x, 10.0f, 1e-4f);   // world position
    AnimationTrack rot;
    ASSERT_NE(rot.ReadFromMemory(next, uint32_t(bytes.data() + bytes.size() - next)), nullptr);
    EXPECT_EQ(rot.GetType(), ANIMATION_TRACK_ROTATION);
    // The editor's tracks are put back.
    EXPECT_FLOAT_EQ(a->PositionTrack()->GetKey(1).time, 2.0f);
    EXPECT_EQ(a->GetPathExportIndex(), -1);   // no World
}

} // namespace
} // namespace Zint

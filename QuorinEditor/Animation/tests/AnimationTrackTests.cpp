// Animation tracks: the stored form per mode and type, easing, tangents and evaluation.
#include "Animation/AnimationTrack.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Zint;

namespace {

AnimationKey Key(float time, float value, Vector3 v = {}, Quaternion q = {0, 0, 0, 1})
{
    AnimationKey k = AnimationKey::Zero();
    k.time = time;
    k.value = value;
    k.vector = v;
    k.rotation = q;
    return k;
}

AnimationTrack MakeTrack(int type, int mode)
{
    AnimationTrack t;
    t.SetType(type);
    const float h = std::sqrt(0.5f);
    AnimationKey k0 = Key(0, 1, {1, 2, 3}), k1 = Key(10, 3, {4, 0, -2}, {0, 0, h, h}),
                 k2 = Key(30, -1, {0, 5, 1}, {0, h, 0, h});
    k1.vector = type == ANIMATION_TRACK_ROTATION ? Vector3{0, 0, 1} : k1.vector;
    k1.value = type == ANIMATION_TRACK_ROTATION ? 1.5707964f : k1.value;
    k1.tension = 0.25f;
    k1.easeOut = 0.5f;
    k2.bias = -0.5f;
    t.AddKey(k0);
    t.AddKey(k1);
    t.AddKey(k2);
    t.SetInterpolation(mode);
    t.ComputeTangents(false);
    return t;
}

// Compares the fields the stored form of the mode and type carries.
void ExpectSameKeys(const AnimationTrack& a, const AnimationTrack& b, int mode, int type)
{
    ASSERT_EQ(a.GetNumKeys(), b.GetNumKeys());
    for (int i = 0; i < a.GetNumKeys(); ++i) {
        const AnimationKey &x = a.GetKey(i), &y = b.GetKey(i);
        EXPECT_EQ(x.time, y.time);
        if (mode == ANIMATION_INTERP_TCBSPL) {
            EXPECT_EQ(x.tension, y.tension);
            EXPECT_EQ(x.bias, y.bias);
            EXPECT_EQ(x.easeOut, y.easeOut);
        }
        if (type != ANIMATION_TRACK_VECTOR) {
            EXPECT_EQ(x.value, y.value);
        }
        if (type != ANIMATION_TRACK_FLOAT) {
            EXPECT_EQ(x.vector, y.vector);
        }
        if (type == ANIMATION_TRACK_ROTATION) {
            EXPECT_EQ(x.rotation, y.rotation);
        }
        if (mode == ANIMATION_INTERP_LINEAR)
            continue;
        if (type == ANIMATION_TRACK_FLOAT) {
            EXPECT_EQ(x.outTangent, y.outTangent);
        } else if (type == ANIMATION_TRACK_VECTOR) {
            EXPECT_EQ(x.outVector, y.outVector);
        } else {
            EXPECT_EQ(x.outControl, y.outControl);
        }
    }
}

TEST(AnimationTrack, StoredFormRoundTripsForEveryModeAndType)
{
    struct Case {
        int mode, type;
        size_t bytes;
    } cases[] = {
        // header 4 + 3 keys; TCB keys carry a flags byte and their non-zero T/C/B/eases.
        {1, 1, 4 + 3 * 8},  {1, 2, 4 + 3 * 16},           {1, 3, 4 + 3 * 36},
        {2, 1, 4 + 3 * 17 + 12}, {2, 2, 4 + 3 * 41 + 12},   {2, 3, 4 + 3 * 69 + 12},
        {3, 1, 4 + 3 * 12}, {3, 2, 4 + 3 * 28},           {3, 3, 4 + 3 * 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " type " << c.type);
        AnimationTrack src = MakeTrack(c.type, c.mode);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(src.WriteKeys(bytes));
        EXPECT_EQ(bytes.size(), c.bytes);
        EXPECT_EQ(bytes[0], c.mode);
        EXPECT_EQ(bytes[1], c.type);
        bytes.push_back(0xEE);
        AnimationTrack back;
        const uint8_t* end = back.ReadFromMemory(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(*end, 0xEE);
        EXPECT_EQ(back.GetInterpolation(), c.mode);
        EXPECT_EQ(back.GetType(), c.type);
        EXPECT_TRUE(back.AreTangentsReady());
        EXPECT_EQ(back.GetEndTime(), 30.0f);
        ExpectSameKeys(src, back, c.mode, c.type);
        if (c.mode == 3)
            for (int i = 0; i < back.GetNumKeys(); ++i) {
                EXPECT_EQ(back.GetKey(i).inTangent, back.GetKey(i).outTangent);
                EXPECT_EQ(back.GetKey(i).inControl, back.GetKey(i).outControl);
            }
    }
}

TEST(AnimationTrack, BadStoredFormsAreRefused)
{
    const uint8_t badMode[] = {4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t badType[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t lyingCount[] = {1, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t truncatedTcb[] = {2, 1, 1, 0, 0, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t noKeys[] = {3, 2, 0, 0};
    const struct {
        const char* name;
        const uint8_t* data;
        uint32_t size;
        const char* warning;   // null: refused without a word
    } cases[] = {
        {"unknown mode", badMode, sizeof badMode, "Unknown animation track classID(4)"},
        {"unknown type", badType, sizeof badType, "Unknown animation track type(0)"},
        {"count past the data", lyingCount, sizeof lyingCount, nullptr},
        {"truncated tcb key", truncatedTcb, sizeof truncatedTcb, nullptr},
        {"unknown mode, header cut", badMode, 3, "Unknown animation track classID(4)"},
        {"count cut", lyingCount, 3, nullptr},
    };
    AnimationTrack t = MakeTrack(ANIMATION_TRACK_FLOAT, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zint::Test::ScopedCollect log;
        EXPECT_EQ(t.ReadFromMemory(c.data, c.size), nullptr);
        if (c.warning) {
            EXPECT_TRUE(log.Saw(c.warning));
            EXPECT_EQ(log.device.lines.size(), 1u);
        } else {
            EXPECT_TRUE(log.device.lines.empty());
        }
        EXPECT_EQ(log.Errors(), 0);
        EXPECT_EQ(t.GetNumKeys(), 3);   // failures leave the track as it was
    }
    EXPECT_EQ(t.ReadFromMemory(noKeys, sizeof noKeys), noKeys + 4);
    EXPECT_EQ(t.GetNumKeys(), 3);   // a count of 0 keeps the keys
}

TEST(AnimationTrack, EaseInOut)
{
    EXPECT_NEAR(EaseInOut(0.5f, 0.8f, 0.6f), 0.4375f, 1e-6f);
    EXPECT_EQ(EaseInOut(0.3f, 0, 0), 0.3f);
    EXPECT_EQ(EaseInOut(0.0f, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(EaseInOut(1.0f, 0.5f, 0.5f), 1.0f);
    // No ease out but an ease in: before the first key t is negative and must stay finite.
    EXPECT_EQ(EaseInOut(-0.5f, 0.0f, 0.5f), -0.5f);
    EXPECT_TRUE(std::isfinite(EaseInOut(0.99f, 0.0f, -3.0f)));
}

TEST(AnimationTrack, TcbTangentsOnSmallCases)
{
    // Two keys: (1 - T) x (P1 - P0).
    AnimationTrack two;
    AnimationKey a = Key(0, 2), b = Key(4, 6);
    a.tension = 0.5f;
    two.AddKey(a);
    two.AddKey(b);
    two.SetInterpolation(ANIMATION_INTERP_TCBSPL);
    EXPECT_FLOAT_EQ(two.GetKey(0).outTangent, 2.0f);
    EXPECT_FLOAT_EQ(two.GetKey(1).inTangent, 4.0f);

    // Three evenly spaced keys 0, 10, 30 at times 0, 1, 2 with T = C = B = 0: inner tangents are the
    // average slope 15; the ends are (3 x 10 - 15) / 2 = 7.5 and (3 x 20 - 15) / 2 = 22.5.
    AnimationTrack three;
    three.AddKey(Key(0, 0));
    three.AddKey(Key(1, 10));
    three.AddKey(Key(2, 30));
    three.SetInterpolation(ANIMATION_INTERP_TCBSPL);
    EXPECT_FLOAT_EQ(three.GetKey(1).inTangent, 15.0f);
    EXPECT_FLOAT_EQ(three.GetKey(1).outTangent, 15.0f);
    EXPECT_FLOAT_EQ(three.GetKey(0).outTangent, 7.5f);
    EXPECT_FLOAT_EQ(three.GetKey(2).inTangent, 22.5f);
    EXPECT_EQ(three.GetKey(0).inTangent, 0.0f);
    // Uneven spacing (times 0, 1, 3): adjust in 2 x 1 / 3, adjust out 2 x 2 / 3.
    AnimationTrack uneven;
    uneven.AddKey(Key(0, 0));
    uneven.AddKey(Key(1, 10));
    uneven.AddKey(Key(3, 30));
    uneven.SetInterpolation(ANIMATION_INTERP_TCBSPL);
    EXPECT_FLOAT_EQ(uneven.GetKey(1).inTangent, 15.0f * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(uneven.GetKey(1).outTangent, 15.0f * 4.0f / 3.0f);
}

// The continuity of an inner key weighs the two sides differently for the incoming and outgoing tangent,
// and its magnitude enters the time adjustment. Keys 0, 10, 30 at times 0, 1, 3: adjust in 5/6, out 7/6
// for |C| = 0.5.
TEST(AnimationTrack, TcbTangentsFollowTheContinuity)
{
    const struct {
        float tension, continuity, bias;
        float in, out;          // key 1
        float firstOut, lastIn; // key 0 and key 2
    } cases[] = {
        {0, 0.5f, 0, 14.583333f, 14.583333f, 7.7083333f, 22.7083333f},
        {0, -0.5f, 0, 10.416667f, 20.416667f, 9.7916667f, 19.7916667f},
        {0.25f, 0.5f, 0.5f, 7.03125f, 12.03125f, 11.484375f, 23.984375f},
        {0, 1.0f, 0, 20.0f, 10.0f, 5.0f, 25.0f},  // full continuity: no time adjustment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.tension << " C " << c.continuity << " B " << c.bias);
        for (int type : {ANIMATION_TRACK_FLOAT, ANIMATION_TRACK_VECTOR}) {
            AnimationTrack t;
            t.SetType(type);
            const float times[] = {0, 1, 3}, values[] = {0, 10, 30};
            for (int i = 0; i < 3; ++i) {
                AnimationKey k = Key(times[i], values[i], {values[i], -2 * values[i], 1});
                if (i == 1) {
                    k.tension = c.tension;
                    k.continuity = c.continuity;
                    k.bias = c.bias;
                }
                t.AddKey(k);
            }
            t.SetInterpolation(ANIMATION_INTERP_TCBSPL);
            if (type == ANIMATION_TRACK_FLOAT) {
                EXPECT_NEAR(t.GetKey(1).inTangent, c.in, 1e-4f);
                EXPECT_NEAR(t.GetKey(1).outTangent, c.out, 1e-4f);
                EXPECT_NEAR(t.GetKey(0).outTangent, c.firstOut, 1e-4f);
                EXPECT_NEAR(t.GetKey(2).inTangent, c.lastIn, 1e-4f);
            } else {
                EXPECT_NEAR(t.GetKey(1).inVector.x, c.in, 1e-4f);
                EXPECT_NEAR(t.GetKey(1).inVector.y, -2 * c.in, 1e-4f);
                EXPECT_NEAR(t.GetKey(1).inVector.z, 0, 1e-6f);
                EXPECT_NEAR(t.GetKey(1).outVector.x, c.out, 1e-4f);
                EXPECT_NEAR(t.GetKey(1).outVector.y, -2 * c.out, 1e-4f);
            }
        }
    }
    // Rotations about Z by 0.5 and 1.0 from key to key (key 1 itself the identity): the controls of key 1
    // turn about Z by x, stored as (0, 0, sin x, cos x).
    const struct {
        float continuity, inAngle, outAngle;
    } turns[] = {{0.5f, -0.0677083f, -0.0572917f}, {-0.5f, 0.0052083f, -0.0052083f}};
    for (const auto& c : turns) {
        SCOPED_TRACE(c.continuity);
        AnimationTrack t;
        t.SetType(ANIMATION_TRACK_ROTATION);
        t.AddKey(Key(0, 0, {0, 0, 1}));
        AnimationKey inner = Key(1, 0.5f, {0, 0, 1});
        inner.continuity = c.continuity;
        t.AddKey(inner);
        t.AddKey(Key(3, 1.0f, {0, 0, 1}));
        t.SetInterpolation(ANIMATION_INTERP_TCBSPL);
        const Quaternion in = t.GetKey(1).inControl, out = t.GetKey(1).outControl;
        EXPECT_NEAR(in.z, std::sin(c.inAngle), 1e-5f);
        EXPECT_NEAR(in.w, std::cos(c.inAngle), 1e-5f);
        EXPECT_NEAR(out.z, std::sin(c.outAngle), 1e-5f);
        EXPECT_NEAR(out.w, std::cos(c.outAngle), 1e-5f);
    }
}

TEST(AnimationTrack, HermiteClosedTrackSharesTheEndTangent)
{
    AnimationTrack t;
    t.AddKey(Key(0, 1));
    t.AddKey(Key(1, 5));
    t.AddKey(Key(2, 3));
    t.AddKey(Key(3, 1));
    t.SetInterpolation(ANIMATION_INTERP_HERMITE);
    EXPECT_FLOAT_EQ(t.GetKey(0).outTangent, (5.0f - 3.0f) / 2);
    EXPECT_EQ(t.GetKey(3).inTangent, t.GetKey(0).inTangent);
    EXPECT_FLOAT_EQ(t.GetKey(1).inTangent, 1.0f);
}

TEST(AnimationTrack, EvaluationAtKeysBetweenAndWithHints)
{
    AnimationTrack t;
    t.AddKey(Key(0, 0));
    t.AddKey(Key(10, 10));
    t.AddKey(Key(20, 30));
    float v = -1;
    EXPECT_EQ(t.EvaluateFloat(10, v, -1), 1);
    EXPECT_EQ(v, 10.0f);
    EXPECT_EQ(t.EvaluateFloat(15, v, -1), 1);
    EXPECT_FLOAT_EQ(v, 20.0f);
    EXPECT_EQ(t.EvaluateFloat(5, v, 1), 0);   // a stale hint beyond the time
    EXPECT_FLOAT_EQ(v, 5.0f);
    EXPECT_EQ(t.EvaluateFloat(15, v, 0), 1);  // walks forward from the hint
    EXPECT_EQ(t.EvaluateFloat(25, v, -1), 0);
    EXPECT_EQ(v, 30.0f);
    EXPECT_EQ(t.EvaluateFloat(-5, v, -1), 0);
    EXPECT_FLOAT_EQ(v, -5.0f);

    AnimationTrack empty;
    v = 7;
    EXPECT_EQ(empty.EvaluateFloat(1, v, -1), 0);
    EXPECT_EQ(v, 7.0f);

    // Keys at equal times hold instead of dividing by zero.
    AnimationTrack same;
    same.AddKey(Key(0, 1));
    same.AddKey(Key(0, 2));
    same.AddKey(Key(5, 3));
    same.SetInterpolation(ANIMATION_INTERP_TCBSPL);
    EXPECT_TRUE(std::isfinite((same.EvaluateFloat(0, v, 0), v)));
}

TEST(AnimationTrack, RotationsSlerpAndFullTurnLog)
{
    const float h = std::sqrt(0.5f);
    AnimationTrack t;
    t.SetType(ANIMATION_TRACK_ROTATION);
    t.AddKey(Key(0, 0, {0, 0, 1}));
    t.AddKey(Key(2, 1.5707964f, {0, 0, 1}, {0, 0, h, h}));
    Quaternion q;
    t.EvaluateRotation(1, q, -1);
    EXPECT_NEAR(q.z, std::sin(0.3926991f), 1e-5f);
    t.SetInterpolation(ANIMATION_INTERP_HERMITE);
    t.EvaluateRotation(1, q, -1);
    EXPECT_NEAR(q.z, std::sin(0.3926991f), 1e-4f);

    // A key angle of 7 (over a full turn) takes the half angle pi/2 in its logarithm. With T = 1 at key 0
    // its controls are q0 x exp(-L/2) and q0 x exp(L/2), |L| = pi/2 about Z.
    AnimationTrack turn;
    turn.SetType(ANIMATION_TRACK_ROTATION);
    AnimationKey k0 = Key(0, 0, {0, 0, 1});
    k0.tension = 1.0f;
    turn.AddKey(k0);
    turn.AddKey(Key(1, 7.0f, {0, 0, 1}, {0, 0, std::sin(3.5f), std::cos(3.5f)}));
    turn.SetInterpolation(ANIMATION_INTERP_TCBSPL);
    EXPECT_NEAR(turn.GetKey(0).inControl.z, -h, 1e-5f);
    EXPECT_NEAR(turn.GetKey(0).outControl.z, h, 1e-5f);
}

} // namespace

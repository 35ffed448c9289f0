// Key tracks: TCB keys read, Bezier keys converted, motion sampled against its analytic form, the key
// reduction's rules, and the written track read back by the editor's track reader.
#include "ExportFixture.h"

#include "ZintModel/AnimTrack.h"

#include "Animation/AnimationTrack.h"

#include <cmath>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;
using Host::Point3;
using Host::Quat;

namespace {

// Factor from degrees to radians: 30 * kDeg is about 0.5236.
constexpr float kDeg = Host::kPi / 180;

// The tracks tested under this fixture come from three sources: built by hand, exported from a
// controller's keys, or sampled frame by frame. A frame is 160 ticks throughout.
class Tracks : public ExportTest {};

// The tolerance bounds the distance between the points, not each coordinate on its own.
void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-4f)
{
    EXPECT_NEAR((a - b).Length(), 0, tol) << a.x << " " << a.y << " " << a.z << " vs " << b.x << " " << b.y << " " << b.z;
}

// A quaternion and its negative are the same rotation, so the sign of the dot product is dropped.
// For unit quaternions the result is the cosine of half the angle between them, so a tolerance of
// 1e-4 admits about 1.6 degrees.
void ExpectSameRotation(const Quat& a, const Quat& b, float tol = 1e-4f)
{
    EXPECT_NEAR(std::fabs(Host::QuatDot(a, b)), 1, tol) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

// Puts one key on each frame, 160 ticks apart. The number goes both into the float value and into
// the vector's x, so the same list serves float and vector tracks.
LinearController Linear(int kind, const std::vector<float>& values)
{
    LinearController t(kind);
    int frame = 0;
    for (float v : values) {
        TrackKey& k = t.AddKey(160 * frame++);
        k.value = v;
        k.vector = {v, 0, 0};
    }
    return t;
}

// The inverse of Linear's timing: a key at 480 ticks is reported as frame 3.
std::vector<int> KeptFrames(const LinearController& t)
{
    std::vector<int> out;
    for (const TrackKey& k : t.Keys())
        out.push_back(k.time / 160);
    return out;
}

// A controller that says it has keys but whose key interface has none.
class EmptyKeys : public Host::Control, public Host::IKeyControl {
public:
    Host::Class_ID ClassID() const override { return Host::TCBINTERP_POSITION_CLASS_ID; }
    Host::SClass_ID SuperClassID() const override { return Host::CTRL_POSITION_CLASS_ID; }
    // Disagrees on purpose with GetNumKeys below, which says 0: the controller claims two keys and
    // its key interface has none.
    int NumKeys() const override { return 2; }
    // The cast to IKeyControl must come before the pointer turns into void*. With two base classes
    // that part of the object can lie at another address than this, and the caller casts the void*
    // straight back to the interface.
    void* GetInterface(uint32_t id) override { return id == Host::I_KEYCONTROL ? static_cast<IKeyControl*>(this) : nullptr; }
    int GetNumKeys() const override { return 0; }
    void SetNumKeys(int) override {}
    bool GetKey(int, Host::IKey*) const override { return false; }
    bool SetKey(int, const Host::IKey*) override { return false; }
    int AppendKey(const Host::IKey*) override { return -1; }
    void SortKeys() override {}
    size_t GetKeySize() const override { return 0; }
};

}  // namespace

TEST_F(Tracks, ReductionRules)
{
    // twoKeys is handed to ReduceKeys and decides whether a track left with two equal keys shrinks
    // to one; kept lists frame numbers, not ticks.
    struct Case {
        const char* what;
        int kind;
        std::vector<float> values;
        bool twoKeys;
        std::vector<int> kept;
    };
    // The first two rows differ at frame 2, the last key before the step: a float track drops it
    // for a step of 0.005 and keeps it for 0.5. A vector track keeps it for both, so its tolerance
    // is the tighter one. On the plateau 0, 1, 1, 1, 2 only the inner frame 2 goes.
    const Case cases[] = {
        {"float, small step", kTrackFloat, {0, 0, 0, 0.005f, 0.005f}, true, {0, 3, 4}},
        {"float, large step", kTrackFloat, {0, 0, 0, 0.5f, 0.5f}, true, {0, 2, 3, 4}},
        {"vector, small step", kTrackVector, {0, 0, 0, 0.005f, 0.005f}, true, {0, 2, 3, 4}},
        {"vector, large step", kTrackVector, {0, 0, 0, 0.5f, 0.5f}, true, {0, 2, 3, 4}},
        {"vector plateau keeps its ends", kTrackVector, {0, 1, 1, 1, 2}, true, {0, 1, 3, 4}},
        {"two equal keys become one", kTrackVector, {1, 1}, true, {0}},
        {"unless the two-key reduction is off", kTrackVector, {1, 1}, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinearController t = Linear(c.kind, c.values);
        // The reduction works in place, so each row builds its own track.
        ReduceKeys(t, c.twoKeys);
        EXPECT_EQ(KeptFrames(t), c.kept);
    }
    LinearController constant(kTrackFloat);
    for (int i = 0; i < 100; ++i)
        constant.AddKey(160 * i).value = 2.5f;
    // With the flag off, a hundred equal keys keep their first and last. The next call works on
    // those two remaining keys, not on the hundred, and merges them into one.
    ReduceKeys(constant, false);
    EXPECT_EQ(KeptFrames(constant), (std::vector<int>{0, 99}));
    ReduceKeys(constant, true);
    EXPECT_EQ(KeptFrames(constant), (std::vector<int>{0}));
}

TEST_F(Tracks, TcbKeysAreReadAndBezierKeysConverted)
{
    auto scene = Scene(R"(zintscene 1
range 0 30
node a
 object point
 controller position tcb
  key 0 0 0 0 t 0.5 ein 0.25
  key 10 10 0 5 c -0.5 b 0.25
  key 30 10 10 0
 end
 controller rotation tcb
  key 0 0 0 1 -30
  key 15 0 0 1 60
 end
end
node b
 object point
 controller position bezier
  key 0 1 2 3
  key 20 4 5 6
 end
end
)");
    Host::Interface ip(*scene);
    Host::INode* a = scene->FindNode("a");
    auto pos = ExportPositionTrack(a->GetTMController()->GetPositionController(), a, &ip, false);
    ASSERT_NE(pos, nullptr);
    // A controller that already has TCB keys stays TCB, with its three keys and their parameters
    // taken over rather than sampled.
    ASSERT_EQ(pos->Interp(), kInterpTCB);
    ASSERT_EQ(pos->NumKeys(), 3);
    EXPECT_EQ(pos->Keys()[1].vector, Point3(10, 5, 0)) << "engine axes: y and z exchanged";
    EXPECT_FLOAT_EQ(pos->Keys()[0].tension, 0.5f);
    EXPECT_FLOAT_EQ(pos->Keys()[0].easeIn, 0.25f);
    EXPECT_FLOAT_EQ(pos->Keys()[1].continuity, -0.5f);
    // The track follows the host's own curve, at and between its keys.
    Host::Control* hc = a->GetTMController()->GetPositionController();
    // Steps of 80 ticks are half frames, 61 checks from 0 to 4800.
    for (int t = 0; t <= 30 * 160; t += 80) {
        TrackValue v;
        pos->Evaluate(t, v);
        Point3 h;
        hc->GetValue(t, h);
        // The track is already in engine axes, while the host's value is not and has to be swapped
        // before the two compare.
        ExpectNear(v.vector, SwapYZ(h), 1e-3f);
    }
    // Rotation keys: a negative angle made positive with its axis turned, absolute quaternions.
    auto rot = ExportRotationTrack(a->GetTMController()->GetRotationController(), a, &ip, false);
    ASSERT_NE(rot, nullptr);
    ASSERT_EQ(rot->NumKeys(), 2);
    // The key of -30 degrees about z comes out as 30 degrees about -z. Rotation keys are still in
    // host axes here, unlike the position keys above; their axes are exchanged when the track is
    // written.
    EXPECT_NEAR(rot->Keys()[0].angAxis.angle, 30 * kDeg, 1e-5f);
    ExpectNear(rot->Keys()[0].angAxis.axis, {0, 0, -1});
    // Each key's angle is a turn from the key before, so -30 followed by 60 leaves an absolute
    // rotation of 30 degrees.
    ExpectSameRotation(rot->Keys()[1].quat, Host::QFromAngAxis(30 * kDeg, {0, 0, 1}));

    // Bezier keys: converted, with the same values.
    Host::INode* b = scene->FindNode("b");
    auto bpos = ExportPositionTrack(b->GetTMController()->GetPositionController(), b, &ip, false);
    ASSERT_NE(bpos, nullptr);
    EXPECT_EQ(bpos->Interp(), kInterpTCB);
    ASSERT_EQ(bpos->NumKeys(), 2);
    EXPECT_EQ(bpos->Keys()[1].vector, Point3(4, 6, 5));
    // Only the newest message is looked at, so this has to come before another export can log
    // something.
    EXPECT_EQ(ExportMessages().back(), "WARNING: Position Controller for object (b) was converted to TCB controller");

    // A key interface without keys is fatal.
    EmptyKeys empty;
    // Cleared first, so that the flag read below can only have been set by this export.
    ClearExportFatal();
    EXPECT_EQ(ExportPositionTrack(&empty, b, &ip, false), nullptr);
    EXPECT_TRUE(IsExportFatal());
    EXPECT_EQ(ExportMessages().back(), "Fatal Error: Zero numkeys with position controller , obj(b)");
}

TEST_F(Tracks, SamplingFollowsAnalyticMotion)
{
    // A turn about z of 180 degrees over 30 frames from an Euler controller (sampled: it has no keys
    // of its own) and a steady move.
    auto scene = Scene(R"(zintscene 1
range 0 30
node a
 object point
 controller rotation euler
  z linear
   key 0 0
   key 30 3.14159265
  end
 end
 controller position linear
  key 0 0 0 0
  key 30 30 -60 90
 end
end
)");
    Host::Interface ip(*scene);
    Host::INode* a = scene->FindNode("a");
    auto rot = ExportRotationTrack(a->GetTMController()->GetRotationController(), a, &ip, false);
    ASSERT_NE(rot, nullptr);
    // Frames 0 to 30 with both ends make 31 samples.
    EXPECT_EQ(ExportMessages().back(), "WARNING: Rotation controller of object (a) was sampled (numkeys = 31)");
    ASSERT_EQ(rot->NumKeys(), 31);
    for (const TrackKey& k : rot->Keys()) {
        const float frame = float(k.time) / 160;
        // The quaternion is the whole turn since the start: at frame 15 it is 90 degrees. The
        // angle and axis hold only the step from the previous sample, 180 / 30 = 6 degrees, which
        // the first key has no predecessor for.
        ExpectSameRotation(k.quat, Host::QuatRotateZ(Host::kPi * frame / 30));
        if (k.time > 0) {
            EXPECT_NEAR(k.angAxis.angle, Host::kPi / 30, 1e-4f) << "the turn from the previous sample";
        }
    }
    auto pos = SampleController(a->GetTMController()->GetPositionController(), a, &ip, 1, -1, kSamplePosition);
    ASSERT_NE(pos, nullptr);
    // Reduction drops repeated values, not points that lie on a straight line, so no key goes.
    ASSERT_EQ(pos->NumKeys(), 31) << "a steady move keeps every sample";
    for (const TrackKey& k : pos->Keys()) {
        const float f = float(k.time) / 160;
        // At frame f the host is at (f, -2f, 3f), which in engine axes is (f, 3f, -2f).
        ExpectNear(k.vector, {f, 3 * f, -2 * f});
    }
    // A step of 2 over 3 frames takes frames 0, 2 and 3.
    auto short3 = SampleController(nullptr, a, &ip, 2, 3, kSamplePosition);
    ASSERT_NE(short3, nullptr);
    // SampleController returns the base type. The cast is not checked at run time and relies on
    // sampled tracks being linear.
    EXPECT_EQ(KeptFrames(static_cast<LinearController&>(*short3)), (std::vector<int>{0, 2, 3}));
    // 300 is 0x12C, the number in the warning; an unknown kind yields null and a message rather
    // than a track.
    EXPECT_EQ(SampleController(nullptr, a, &ip, 1, -1, 300), nullptr);
    EXPECT_EQ(ExportMessages().back(), "WARNING: SampleController::Unknown classID = 0x12C obj(a)");
}

TEST_F(Tracks, APlateauIsReducedWithinItsTolerance)
{
    auto scene = Scene(R"(zintscene 1
range 0 30
node a
 object point
 controller position linear
  key 0 0 0 0
  key 10 10 0 0
  key 20 10.00002 0 0
  key 30 20 0 0
 end
end
)");
    Host::Interface ip(*scene);
    Host::INode* a = scene->FindNode("a");
    Host::Control* c = a->GetTMController()->GetPositionController();
    auto t = SampleController(c, a, &ip, 1, -1, kSamplePosition);
    ASSERT_NE(t, nullptr);
    // Frames 10 to 20 creep up by only 0.000002 each and count as equal. Their nine inner samples
    // go, and 31 - 9 = 22 remain.
    EXPECT_EQ(t->NumKeys(), 22) << "the plateau keeps its first and last frame";
    // Every frame of the reduced track is within the reduction's tolerance of the motion.
    for (int f = 0; f <= 30; ++f) {
        TrackValue v;
        t->Evaluate(f * 160, v);
        Point3 h;
        c->GetValue(f * 160, h);
        // The plateau's whole rise of 0.00002 is well below the tolerance, so interpolating across
        // the dropped frames must still match.
        EXPECT_NEAR(v.vector.x, SwapYZ(h).x, 1e-4f) << "frame " << f;
    }
}

TEST_F(Tracks, TheWrittenTrackReadsBackInTheEditor)
{
    // TCB vector keys with parameters, linear rotation and float keys.
    TCBController tcb(kTrackVector);
    TrackKey& k0 = tcb.AddKey(0);
    k0.vector = {1, 2, 3};
    k0.tension = 0.5f;
    // 250 / 160 is 1.56, and the fraction is cut off rather than rounded up to 2.
    TrackKey& k1 = tcb.AddKey(250);  // 250 ticks are written as frame 1
    k1.vector = {4, 5, 6};
    k1.bias = -0.25f;
    k1.easeOut = 0.5f;
    // Called once the last key is filled in and before Write; the tangents compared further down
    // are read after this step.
    tcb.Finalize();
    LinearController rot(kTrackRotation);
    TrackKey& r0 = rot.AddKey(0);
    r0.angAxis = Host::AngAxis({0, 0, 1}, 0.5f);
    TrackKey& r1 = rot.AddKey(320);
    r1.angAxis = Host::AngAxis({0, 1, 0}, 0.25f);
    // Only angle and axis were set on the keys. This call gives them the absolute quaternions that
    // are written, the second one including the first key's turn.
    ComposeRotationKeys(rot.Keys());
    LinearController flt(kTrackFloat);
    flt.AddKey(0).value = 7;
    OutFile f;
    // The three tracks go into one buffer back to back, and are read back in the same order.
    ASSERT_TRUE(tcb.Write(f));
    ASSERT_TRUE(rot.Write(f));
    ASSERT_TRUE(flt.Write(f));
    EXPECT_FALSE(LinearController(kTrackFloat).Write(f)) << "no keys, nothing written";
    const std::vector<uint8_t>& bytes = f.Data();
    // The first key's mask: tension only.
    EXPECT_EQ(bytes[8], 0x04);
    AnimationTrack a, b, c;
    // The reader returns the position just past its track, or null on failure. That position is
    // where the next track begins, and the size passed on shrinks to the bytes that are left.
    const uint8_t* next = a.ReadFromMemory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(next, nullptr);
    next = b.ReadFromMemory(next, uint32_t(bytes.data() + bytes.size() - next));
    ASSERT_NE(next, nullptr);
    ASSERT_NE(c.ReadFromMemory(next, uint32_t(bytes.data() + bytes.size() - next)), nullptr);
    ASSERT_EQ(a.GetNumKeys(), 2);
    EXPECT_EQ(a.GetInterpolation(), ANIMATION_INTERP_TCBSPL);
    EXPECT_EQ(a.GetType(), ANIMATION_TRACK_VECTOR);
    EXPECT_FLOAT_EQ(a.GetKey(1).time, 1.0f);
    EXPECT_FLOAT_EQ(a.GetKey(0).tension, 0.5f);
    EXPECT_FLOAT_EQ(a.GetKey(1).bias, -0.25f);
    EXPECT_FLOAT_EQ(a.GetKey(1).easeOut, 0.5f);
    // Vector keys are written as they stand, so {4, 5, 6} gives y = 5; they are expected in engine
    // axes already. Only rotations have their axes exchanged on writing.
    EXPECT_FLOAT_EQ(a.GetKey(1).vector.y, 5);
    EXPECT_FLOAT_EQ(a.GetKey(0).outVector.x, tcb.Keys()[0].outTangent.x);
    EXPECT_FLOAT_EQ(a.GetKey(1).inVector.z, tcb.Keys()[1].inTangent.z);
    // Rotations: angle and axis (x, z, y), quaternion (x, z, y, w).
    ASSERT_EQ(b.GetNumKeys(), 2);
    EXPECT_EQ(b.GetType(), ANIMATION_TRACK_ROTATION);
    EXPECT_FLOAT_EQ(b.GetKey(1).time, 2.0f);
    EXPECT_FLOAT_EQ(b.GetKey(0).value, 0.5f);
    EXPECT_FLOAT_EQ(b.GetKey(0).vector.y, 1) << "host z is engine y";
    EXPECT_FLOAT_EQ(b.GetKey(1).rotation.x, rot.Keys()[1].quat.x);
    EXPECT_FLOAT_EQ(b.GetKey(1).rotation.y, rot.Keys()[1].quat.z);
    EXPECT_FLOAT_EQ(b.GetKey(1).rotation.z, rot.Keys()[1].quat.y);
    EXPECT_FLOAT_EQ(b.GetKey(1).rotation.w, rot.Keys()[1].quat.w);
    ASSERT_EQ(c.GetNumKeys(), 1);
    EXPECT_FLOAT_EQ(c.GetKey(0).value, 7);
    // A TCB key whose parameters are all zero writes a mask of 0 and no parameter.
    TCBController plain(kTrackFloat);
    plain.AddKey(0).value = 1;
    plain.Finalize();
    OutFile g;
    ASSERT_TRUE(plain.Write(g));
    // 21 bytes in all: eight ahead of the mask, the mask itself and twelve after it. A parameter
    // would make the track longer.
    EXPECT_EQ(g.Data().size(), 4u + 4 + 1 + 12);
    EXPECT_EQ(g.Data()[8], 0);
}

TEST_F(Tracks, ATrackStopsAtTheKeyCountItsFormatHolds)
{
    // 70000 frames of steady motion: sampling stops at 65535 keys with a warning, and the track writes.
    auto scene = Scene(R"(zintscene 1
range 0 70000
node a
 object point
 controller position linear
  key 0 0 0 0
  key 70000 70000 0 0
 end
end
)");
    Host::Interface ip(*scene);
    Host::INode* a = scene->FindNode("a");
    Sampling().progress = false;
    auto pos = SampleController(nullptr, a, &ip, 1, -1, kSamplePosition);
    ASSERT_NE(pos, nullptr);
    // The range has 70001 frames, but 65535 is the most a 16-bit count holds. The kept keys are
    // frames 0 to 65534, so the last time is 65534 * 160.
    EXPECT_EQ(pos->NumKeys(), kMaxTrackKeys);
    EXPECT_EQ(pos->Keys().back().time, (kMaxTrackKeys - 1) * 160);
    EXPECT_EQ(ExportMessages().back(),
              "WARNING: Sampled position track of object (a) stops at frame 65534: a track holds at most 65535 keys");
    OutFile f;
    EXPECT_TRUE(pos->Write(f));
    // AddKey accepts the key beyond the limit; it is Write that refuses the track.
    pos->AddKey(70000 * 160);
    EXPECT_FALSE(pos->Write(f)) << "one key more than the count holds";
}

TEST_F(Tracks, KeyTimesStayWithinTheKeyLimit)
{
    // Seconds past what an int of ticks holds are clamped, not wrapped; NaN gives 0.
    const struct {
        double seconds;
        Host::TimeValue ticks;
    } cases[] = {{1.0, 4800},
                 {-0.5, -2400},
                 {4.5e5, Host::TIME_KeyLimit},
                 {1e300, Host::TIME_KeyLimit},
                 {-1e12, -Host::TIME_KeyLimit},
                 {std::nan(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Host::SecToTicks(c.seconds), c.ticks) << c.seconds;
    // An animation that reaches the limit says that its later keys were clamped.
    auto scene = Scene("zintscene 1\nrange 0 6250000\nnode A\n object dummy\n prop Zmf.Mesh = true\nend\n");
    EXPECT_EQ(Export(*scene, Path("long.zmf")), ExportResult::Exported);
    EXPECT_TRUE(HasWarning("WARNING: The animation reaches 1000000000 ticks (208333 s): key times past that are clamped to it"));
    auto shortScene = Scene("zintscene 1\nrange 0 100\nnode A\n object dummy\n prop Zmf.Mesh = true\nend\n");
    EXPECT_EQ(Export(*shortScene, Path("short.zmf")), ExportResult::Exported);
    // 100 frames are 16000 ticks, far from the limit. The loop also needs the long export's
    // warning to be gone from the list by now, or it would be found here.
    for (const std::string& w : Warnings())
        EXPECT_EQ(w.find("key times past"), std::string::npos) << w;
}

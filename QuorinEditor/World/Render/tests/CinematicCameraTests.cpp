// Cinematic cameras: camera files written by a test writer and read back (target and free cameras,
// tracks, refusals), the time in the view name, the side scroller's operations, and the custom camera
// record round trip.
#include "World/Render/CinematicCamera.h"

#include "World/FileStore.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include "Kernel/tests/ReportRecorder.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace Zint {
namespace {

// Writes a .zcm file the way the exporter does.
class ZcmWriter {
public:
    bool hasTarget = true;
    float fov = 1.0f;
    Vector3 position{1, 2, 3}, target{4, 5, 6};
    float rotation[4] = {0, 0, 0, 1};
    // The writer does not own the tracks, so they must live until Write returns. A null slot still
    // writes its one flag byte.
    AnimationTrack* tracks[TRACK_COUNT] = {};
    uint32_t tag = kCameraFileTag, version = 256;
    size_t cut = 0;   // bytes dropped from the end

    // Builds the whole file in memory so that cut can shorten it afterwards. The tag, a zero and
    // the version take 12 bytes, the target flag 1, the field of view 4, position and target 24
    // and the rotation 16, which puts the first track flag at offset 57. The target is written for
    // free cameras too.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> b;
        // Lowest byte first whatever the host's byte order: 256 becomes 00 01 00 00.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        // Copies the bit pattern, so NaN and infinity reach the file unchanged.
        auto f32 = [&](float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            u32(v);
        };
        u32(tag);
        u32(0);
        u32(version);
        b.push_back(hasTarget ? 1 : 0);
        f32(fov);
        for (float f : {position.x, position.y, position.z, target.x, target.y, target.z})
            f32(f);
        for (float f : rotation)
            f32(f);
        // Slots go out in index order, and keys follow only where the flag byte is 1.
        for (AnimationTrack* t : tracks) {
            b.push_back(t ? 1 : 0);
            if (t)
                EXPECT_TRUE(t->WriteKeys(b));
        }
        // The min keeps the subtraction from wrapping below zero; a cut larger than the file
        // leaves it empty.
        b.resize(b.size() - std::min(cut, b.size()));
        return b;
    }
    // Puts the file in the temp directory, replacing one of the same name, and returns its full
    // path. The caller removes it.
    std::string Write(const std::string& name) const
    {
        // The stream below does not need the VFS. It is started here because any of these tests
        // may be the first to run, and the check avoids a second start.
        if (!VFS_IsInit())
            VFS_Init();
        const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
        const std::vector<uint8_t> b = Bytes();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test loads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p.string();
    }
};

// Two keys, a at the zero key's time and b at time 1. Halfway, at 0.5, the tests expect the
// midpoint: 0 to 10 gives 5.
AnimationTrack VectorTrack(const Vector3& a, const Vector3& b)
{
    AnimationTrack t;
    t.SetType(ANIMATION_TRACK_VECTOR);
    AnimationKey k = AnimationKey::Zero();
    k.vector = a;
    t.AddKey(k);
    k.time = 1.0f;
    k.vector = b;
    t.AddKey(k);
    return t;
}

// The same two-key shape as VectorTrack, but it fills value instead of vector.
AnimationTrack FloatTrack(float a, float b)
{
    AnimationTrack t;
    t.SetType(ANIMATION_TRACK_FLOAT);
    AnimationKey k = AnimationKey::Zero();
    k.value = a;
    t.AddKey(k);
    k.time = 1.0f;
    k.value = b;
    t.AddKey(k);
    return t;
}

TEST(CinematicCameraTest, TargetCameraWithTracksFollowsTheTime)
{
    AnimationTrack position = VectorTrack({0, 0, 0}, {10, 0, 0});
    AnimationTrack target = VectorTrack({0, 0, 5}, {0, 10, 5});
    AnimationTrack fov = FloatTrack(1.0f, 2.0f);
    ZcmWriter w;
    w.tracks[TRACK_POSITION] = &position;
    w.tracks[TRACK_TARGET] = &target;
    w.tracks[TRACK_FOV] = &fov;
    const std::string path = w.Write("zint_render2_intro.zcm");
    CinematicCamera cam;
    ASSERT_TRUE(cam.LoadCameraFile(path.c_str()));
    EXPECT_STREQ(cam.GetBaseName(), "zint_render2_intro");
    EXPECT_STREQ(cam.GetName(), "zint_render2_intro [0.000]");
    EXPECT_EQ(cam.GetViewType(), int(kCinematicViewType));
    EXPECT_EQ(cam.GetKind(), kNoCameraKind);
    Camera& c = *cam.GetCamera();
    EXPECT_EQ(c.GetMode(), uint32_t(Camera::kModeTarget));
    // Right after loading, the camera holds the fixed values of the file, not the first keys: z is
    // 3 where the track starts at 0, and the target's y is 5 where its track starts at 0.
    EXPECT_EQ(c.GetPosition().z, 3.0f);
    EXPECT_EQ(c.GetTarget().y, 5.0f);
    // The radian-to-degree and degree-to-radian factors cancel, so a stored 1.0 ends up as 0.75
    // radians.
    EXPECT_NEAR(c.GetFov(), 1.0f * 57.295776f * 0.75f * 0.017453292f, 1e-5f);
    EXPECT_EQ(c.GetFarPlane(), 1000.0f);
    ASSERT_NE(cam.GetTrack(TRACK_POSITION), nullptr);
    EXPECT_EQ(cam.GetTrack(TRACK_ROTATION), nullptr);

    cam.SetTime(0.5f);
    EXPECT_STREQ(cam.GetName(), "zint_render2_intro [0.500]");
    EXPECT_NEAR(c.GetPosition().x, 5.0f, 1e-4f);
    EXPECT_NEAR(c.GetTarget().y, 5.0f, 1e-4f);
    // The track gives 1.5 halfway between 1 and 2, and the same 0.75 scale makes it 1.125.
    EXPECT_NEAR(c.GetFov(), 1.5f * 57.295776f * 0.75f * 0.017453292f, 1e-4f);
    // The same time again does not evaluate the tracks.
    c.SetPosition(Vector3(-7, 0, 0));
    // The -7 is a marker: evaluating the position track at 0.5 would put x back to 5.
    cam.SetTime(0.5f);
    EXPECT_EQ(c.GetPosition().x, -7.0f);
    // Dolly moves the time by amount / r_camspeed x 30; reset goes back to 0.
    const float speed = r_camspeed.GetFloat();
    // Scaling by the variable's current value makes the step exactly 0.5 at any speed setting,
    // taking the time from 0.5 to 1.0.
    cam.Dolly(speed * 0.5f / 30.0f);
    EXPECT_NEAR(cam.GetTime(), 1.0f, 1e-5f);
    cam.ResetView();
    EXPECT_EQ(cam.GetTime(), 0.0f);
    std::filesystem::remove(path);
}

TEST(CinematicCameraTest, FreeCameraWithoutTracksAndNames)
{
    ZcmWriter w;
    w.hasTarget = false;
    // A quarter turn about z.
    w.rotation[2] = std::sqrt(0.5f);
    // The rotation is stored x, y, z, w. With z and w both the root of 0.5 the quaternion has
    // length 1.
    w.rotation[3] = std::sqrt(0.5f);
    const std::string path = w.Write("zint_render2_free.cam.zcm");
    CinematicCamera cam;
    ASSERT_TRUE(cam.LoadCameraFile(path.c_str()));
    EXPECT_STREQ(cam.GetName(), "zint_render2_free.cam [0.000]") << "only the last extension goes";
    EXPECT_NE(cam.GetCamera()->GetMode(), uint32_t(Camera::kModeTarget));
    cam.SetTime(2.0f);
    EXPECT_STREQ(cam.GetName(), "zint_render2_free.cam [2.000]") << "a fixed camera still shows its time";
    // With no position track, moving the time leaves the eye at the x stored in the file.
    EXPECT_EQ(cam.GetCamera()->GetPosition().x, 1.0f);
    std::filesystem::remove(path);
}

TEST(CinematicCameraTest, RefusedFilesLeaveTheCamera)
{
    CinematicCamera cam;
    // Gives the camera a known name and kind, so a refused load that changed either would show.
    cam.InitSideScroller();
    // Each row spoils one thing in an otherwise valid file; 257 is just one above the version the
    // other tests load.
    const struct {
        const char* what;
        uint32_t tag, version;
        size_t cut;
    } cases[] = {{"wrong tag", 0x12345678u, 256, 0}, {"wrong version", kCameraFileTag, 257, 0},
                 {"truncated header", kCameraFileTag, 256, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZcmWriter w;
        w.tag = c.tag;
        w.version = c.version;
        w.cut = c.cut;
        const std::string path = w.Write("zint_render2_bad.zcm");
        EXPECT_FALSE(cam.LoadCameraFile(path.c_str()));
        EXPECT_STREQ(cam.GetName(), "SideScoller");
        std::filesystem::remove(path);
    }
    AnimationTrack position = VectorTrack({0, 0, 0}, {1, 1, 1});
    ZcmWriter w;
    w.tracks[TRACK_POSITION] = &position;
    // Empty slots after the position track add a byte each at the end of the file, and the cut
    // takes those before it reaches the keys.
    w.cut = 6;   // into the track
    const std::string path = w.Write("zint_render2_cut.zcm");
    EXPECT_FALSE(cam.LoadCameraFile(path.c_str()));
    std::filesystem::remove(path);
    EXPECT_FALSE(cam.LoadCameraFile("/nonexistent/zint_render2.zcm"));
    // Checked last, so it covers all the refusals above, including the path that does not exist.
    EXPECT_TRUE(cam.IsSideScroller());
}

// NaN or infinity anywhere a camera file stores a number: the file is refused with a warning that
// names it and the field, and the camera keeps what it had.
TEST(CinematicCameraTest, NonFiniteNumbersRefuseTheFile)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    AnimationTrack nanKeys = VectorTrack({nan, nan, nan}, {nan, nan, nan});
    AnimationTrack nanTime = FloatTrack(1.0f, 2.0f);
    // Only the second key's time is spoiled and both values stay finite, so this case passes only
    // if key times are checked as well.
    nanTime.GetKey(1).time = nan;
    AnimationTrack infFov = FloatTrack(inf, 1.0f);
    // A row either edits a fixed field or supplies a track for a slot; slot is ignored when track
    // is null. The lambdas must capture nothing to convert to function pointers, so they make
    // their own NaN and infinity. The last member is the text expected after the path in the
    // warning.
    const struct {
        const char* what;
        void (*edit)(ZcmWriter&);
        AnimationTrack* track;
        int slot;
        const char* field;
    } cases[] = {
        {"fov", [](ZcmWriter& w) { w.fov = std::nanf(""); }, nullptr, 0, "field of view"},
        {"position", [](ZcmWriter& w) { w.position.y = std::nanf(""); }, nullptr, 0, "position"},
        {"target", [](ZcmWriter& w) { w.target.z = -std::numeric_limits<float>::infinity(); }, nullptr, 0, "target"},
        {"rotation", [](ZcmWriter& w) { w.rotation[3] = std::nanf(""); }, nullptr, 0, "rotation w"},
        {"position keys", [](ZcmWriter&) {}, &nanKeys, TRACK_POSITION, "animation track"},
        {"key time", [](ZcmWriter&) {}, &nanTime, TRACK_FOV, "animation track"},
        {"fov key", [](ZcmWriter&) {}, &infFov, TRACK_FOV, "animation track"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each case, so that one wrongly accepted file cannot affect the next.
        CinematicCamera cam;
        cam.InitSideScroller();
        ZcmWriter w;
        c.edit(w);
        if (c.track)
            w.tracks[c.slot] = c.track;
        const std::string path = w.Write("zint_render2_nonfinite.zcm");
        // Has to exist before the load in order to collect its warning.
        Zint::Test::ScopedCollect log;
        EXPECT_FALSE(cam.LoadCameraFile(path.c_str()));
        EXPECT_TRUE(log.Saw("WARNING: " + path + ": " + c.field)) << c.field;
        EXPECT_STREQ(cam.GetName(), "SideScoller");
        // The name alone could survive while the numbers were overwritten, so the position is
        // checked too.
        EXPECT_TRUE(std::isfinite(cam.GetCamera()->GetPosition().x));
        std::filesystem::remove(path);
    }
}

TEST(CinematicCameraTest, SideScrollerOperations)
{
    CinematicCamera cam;
    cam.InitSideScroller();
    Camera& c = *cam.GetCamera();
    EXPECT_TRUE(cam.IsStandardView());
    EXPECT_FALSE(cam.AcceptsNavigation());
    EXPECT_EQ(c.GetNearPlane(), 90.0f);
    EXPECT_EQ(c.GetFarPlane(), 5090.0f);
    EXPECT_EQ(c.GetPosition().y, 30.0f);
    EXPECT_EQ(c.GetPosition().z, -100.0f);
    // For the side scroller, Dolly changes neither the time nor the distance.
    cam.Dolly(50.0f);
    EXPECT_EQ(cam.GetTime(), 0.0f);
    EXPECT_EQ(c.GetPosition().z, -100.0f);
    // The box centre is x 15, y 2. The target moves there and the eye keeps its height of 30 above
    // it, giving 32.
    cam.ZoomToBox(Box3({10, 0, 10}, {20, 4, 20}));
    EXPECT_EQ(c.GetTarget().x, 15.0f);
    EXPECT_EQ(c.GetPosition().x, 15.0f);
    EXPECT_EQ(c.GetPosition().y, 32.0f) << "the eye keeps its offset from the target";
    // The offset is measured from the target, so 2 + 40 gives 42.
    cam.SetLookOffset(40.0f);
    EXPECT_EQ(c.GetPosition().y, 42.0f);
    // Reset sets the camera back and writes nothing.
    std::filesystem::remove("blabla.bmp");
    // The target returns to the origin but the look offset of 40 survives, so the eye is at 40 and
    // not at the initial 30.
    cam.ResetView();
    EXPECT_EQ(c.GetPosition().y, 40.0f);
    EXPECT_EQ(c.GetPosition().z, -100.0f);
    EXPECT_EQ(c.GetTarget().x, 0.0f);
    EXPECT_FALSE(std::filesystem::exists("blabla.bmp"));
}

TEST(CinematicCameraTest, CustomRecordRoundTrip)
{
    CinematicCamera side;
    side.InitSideScroller();
    // Differs from the initial 30, so a Read that merely set up a default side scroller would
    // fail.
    side.SetLookOffset(55.0f);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(side.Write(f));
    std::rewind(f);
    CinematicCamera back;
    ASSERT_TRUE(back.Read(f));
    EXPECT_TRUE(back.IsSideScroller());
    EXPECT_EQ(back.GetLookOffset(), 55.0f);
    EXPECT_STREQ(back.GetBaseName(), "SideScoller");
    EXPECT_EQ(back.GetCamera()->GetPosition().y, side.GetCamera()->GetPosition().y);
    std::fclose(f);

    f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Pushes the valid record back by four bytes, so Read meets 255 first and must refuse.
    ASSERT_TRUE(WriteI32(f, 255));
    ASSERT_TRUE(side.Write(f));
    std::rewind(f);
    CinematicCamera refused;
    EXPECT_FALSE(refused.Read(f));
    EXPECT_FALSE(refused.IsSideScroller());
    std::fclose(f);
}

} // namespace
} // namespace Zint

namespace Zint {
namespace {

// Gives each test a fresh World. Chunk saves its cameras to bytes and Load reads bytes into
// whichever World is current, so a test can swap the World between the two.
class CameraChunkTest : public ::testing::Test {
protected:
    void SetUp() override { world = std::make_unique<World>(); }
    void TearDown() override { world.reset(); }
    std::vector<uint8_t> Chunk()
    {
        CinematicCameraChunk chunk(*world);
        EXPECT_TRUE(chunk.HasChunk(LevelChunk::CCAM));
        std::FILE* f = std::tmpfile();
        EXPECT_TRUE(chunk.WriteChunk(LevelChunk::CCAM, f));
        // Straight after writing, the position equals the length written, so it must be read
        // before the rewind.
        std::vector<uint8_t> out(size_t(std::ftell(f)));
        std::rewind(f);
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
        std::fclose(f);
        return out;
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        std::FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        CinematicCameraChunk chunk(*world);
        const bool ok = chunk.ReadChunk(LevelChunk::CCAM, f, bytes.size());
        std::fclose(f);
        return ok;
    }
    // Null when the camera at that index is of another type. Inside the fixture this name hides
    // the Camera type.
    CinematicCamera* Camera(int i) { return dynamic_cast<CinematicCamera*>(world->GetCamera(i)); }
    ::Zint::Test::ScopedCollect quiet;   // the World's messages stay in the test
    // Declared after quiet, so it is destroyed first and its last messages are still collected.
    std::unique_ptr<World> world;
};

TEST_F(CameraChunkTest, CamerasComeBackWithTheirTimesAndTheActiveView)
{
    ZcmWriter w;
    const std::string path = w.Write("zint_render2_chunk.zcm");
    auto side = std::make_unique<CinematicCamera>();
    side->InitSideScroller();
    side->SetLookOffset(44.0f);
    auto file = std::make_unique<CinematicCamera>();
    ASSERT_TRUE(file->LoadCameraFile(path.c_str()));
    file->SetTime(1.25f);
    // Taken before the move below; the World then owns the object, and the pointer is good only
    // until that World is replaced.
    CinematicCamera* fileCamera = file.get();
    // Counts and indices are relative to this, because a new World may already have cameras of its
    // own.
    const int before = world->GetNumCameras();
    world->AddCamera(std::move(side));
    world->AddCamera(std::move(file));
    world->SetActiveView(fileCamera, true);
    const std::vector<uint8_t> bytes = Chunk();

    world = std::make_unique<World>();
    ::Zint::Test::ScopedCollect log;
    ASSERT_TRUE(Load(bytes));
    ASSERT_EQ(world->GetNumCameras(), before + 2);
    // Cameras come back in the order they were added: side scroller first, file camera second.
    CinematicCamera* s = Camera(before);
    CinematicCamera* f = Camera(before + 1);
    ASSERT_TRUE(s && f);
    EXPECT_TRUE(s->IsSideScroller());
    EXPECT_EQ(s->GetLookOffset(), 44.0f);
    EXPECT_STREQ(f->GetPath(), path.c_str());
    EXPECT_EQ(f->GetTime(), 1.25f);
    EXPECT_STREQ(f->GetName(), "zint_render2_chunk [1.250]");
    EXPECT_EQ(world->GetActiveView(), static_cast<IRenderView*>(f));
    // Loaded again into the same World: the side scroller and the file camera are not doubled.
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(world->GetNumCameras(), before + 2);
    std::filesystem::remove(path);
    // The camera file is gone: that camera is dropped with a warning, the others load.
    world = std::make_unique<World>();
    // Load still succeeds with one camera lost; the one added is the side scroller, whose record
    // lies in the chunk itself.
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(world->GetNumCameras(), before + 1);
    EXPECT_TRUE(log.Saw("WARNING: Failed to load camera <" + path + ">: no such file"));
}

TEST_F(CameraChunkTest, RefusedCustomRecordStopsTheChunk)
{
    std::FILE* f = std::tmpfile();
    // A chunk written by hand with a count of 1 and a custom record that starts with the refused
    // 255.
    ASSERT_TRUE(WriteI32(f, 257) && WriteI32(f, 1) && WriteFileString(f, "$custom") && WriteF32(f, 0) &&
                WriteI32(f, 255) && WriteU32(f, kSideScrollerKind) && WriteF32(f, 30) && WriteI32(f, -1));
    std::vector<uint8_t> bytes(size_t(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    const int before = world->GetNumCameras();
    ::Zint::Test::ScopedCollect log;
    // Unlike a missing camera file, a refused record fails the whole load.
    EXPECT_FALSE(Load(bytes));
    EXPECT_TRUE(log.Saw("WARNING: Failed to load camera <$custom>"));
    EXPECT_EQ(world->GetNumCameras(), before);
    // A count the chunk cannot hold is refused before anything is read.
    f = std::tmpfile();
    // Claims 268435456 cameras, yet these two numbers already use up the 8 bytes passed as the
    // chunk's length.
    ASSERT_TRUE(WriteI32(f, 257) && WriteI32(f, 1 << 28));
    std::rewind(f);
    CinematicCameraChunk chunk(*world);
    EXPECT_FALSE(chunk.ReadChunk(LevelChunk::CCAM, f, 8));
    std::fclose(f);
}

} // namespace
} // namespace Zint

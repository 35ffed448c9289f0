// The voice-based back end under the sound manager, heard through the loopback device: levels,
// panning, the five volume curves, fades, pause and resume, reverb tails and seeks.
#include "Audio/AudioServer2.h"
#include "Audio/AudioServerDS7.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/audio/ReverbPresets.h"
#include "Platform/audio/SourceVoice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace Zint;
using namespace Zint::Test;

namespace {

// The rate the server is expected to put out as well, so a frame of a test file corresponds to one
// rendered frame.
constexpr int kRate = 44100;
// RMS of a full-scale-halved sine.
constexpr double kSineRms = 0.5 / 1.41421356;

// Gives each test its own folder of sine files and its own sound manager. The members are built
// before SetUp runs, so the files are written once the "game" path exists, and a test loads them
// by starting an effect or through the server.
class BackEnd : public testing::Test {
protected:
    void SetUp() override
    {
        // At 441 Hz a period is 100 frames, so the second holds 441 whole periods and a looped
        // sine joins its start without a click that would disturb the levels.
        game.Write("Sounds/sine.wav", MakeWav({.data = PcmBytes(SinePcm(kRate, kRate, 441.0f, 0.5f))}));
        game.Write("Sounds/long.wav", MakeWav({.data = PcmBytes(SinePcm(3 * kRate, kRate, 441.0f, 0.5f))}));
        game.Write("Sounds/blip.wav", MakeWav({.data = PcmBytes(SinePcm(kRate / 10, kRate, 441.0f, 0.5f))}));
    }
    // Fills in the squared maximum along with the maximum, so the two agree for whatever range a
    // test picks. The default range and curve are the ones the panning test calculates with.
    SoundEffectDesc Desc(const char* file, uint32_t flags, float minimum = 10.0f, float maximum = 200.0f, int curve = 1)
    {
        SoundEffectDesc d;
        d.sounds = {file};
        d.minDistance = minimum;
        d.maxDistance = maximum;
        d.maxDistanceSquared = maximum * maximum;
        d.flags = flags;
        d.volumeCurve = uint32_t(curve);
        return d;
    }
    // Null once the effect has ended, since the manager then refuses the handle. The cast relies
    // on the fixture running on an AudioServer2.
    Sound2* SoundOf(int handle) { return static_cast<Sound2*>(sound.Manager().SoundOfEffect(handle)); }

    // Declared before the manager and so destroyed after it: the sounds are stopped and released
    // before their files are deleted.
    GameFolder game;
    LoopbackSound sound;
};

} // namespace

TEST_F(BackEnd, VolumeHalfIsSixDecibelsDown)
{
    const SoundEffectDesc d = Desc("Sounds\\sine.wav", SFX_AMBIENT | SFX_LOOPED);
    const Vector3 at;
    const int h = sound.Manager().StartSoundEffect(&d, &at);
    ASSERT_NE(h, ISoundManager::kNoEffect);
    // The first 50 ms are rendered and thrown away, here and after the volume change, so that the
    // measured stretch holds only the settled level.
    sound.Run(0.05f);
    const Levels full = sound.Run(0.2f);
    EXPECT_NEAR(full.left, kSineRms, 0.005) << "a 2D sound at volume 1 is heard at full level";
    EXPECT_NEAR(full.right, full.left, 1e-4);
    sound.Manager().SetEffectVolume(h, 0.5f);
    sound.Run(0.05f);
    const Levels half = sound.Run(0.2f);
    // Halving the amplitude is 20 * log10(0.5) = -6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(half.Both() / full.Both()), -6.02, 0.1);
}

TEST_F(BackEnd, PanningFollowsTheSideOfTheListener)
{
    // 45 degrees off the front at distance 50: curve 1 with minimum 10 and maximum 200 gives the
    // gain 1 - (0.25 - 0.05) / 0.95; equal-power panning gives the channels cos and sin of the angle.
    const double gain = 1.0 - (0.25 - 0.05) / 0.95;
    // The sideways part of the direction is sqrt(0.5), which leaves (1 - 0.707) * 45 = 13.2
    // degrees. The near channel then gets cos = 0.974 of the gain, and the far one tan = 0.234 of
    // the near one.
    const double angle = (1.0 - std::sqrt(0.5)) * M_PI / 4.0;
    const SoundEffectDesc d = Desc("Sounds\\sine.wav", SFX_LOOPED);
    for (const float side : {-1.0f, 1.0f}) {
        // 35.355 is 50 / sqrt(2), so both positions lie at distance 50, which is 0.25 of the
        // maximum.
        const Vector3 at{side * 35.3553391f, 0.0f, 35.3553391f};
        const int h = sound.Manager().StartSoundEffect(&d, &at);
        sound.Run(0.05f);
        const Levels l = sound.Run(0.2f);
        const double loud = side < 0 ? l.left : l.right, quiet = side < 0 ? l.right : l.left;
        EXPECT_GT(loud, quiet * 3) << "side " << side;
        EXPECT_NEAR(loud, kSineRms * gain * std::cos(angle), 0.004) << "side " << side;
        // The ratio cancels the distance gain and the sine's level, so this checks the panning by
        // itself.
        EXPECT_NEAR(quiet / loud, std::tan(angle), 0.01) << "side " << side;
        // The effect is looped and would otherwise still sound while the other side is measured.
        sound.Manager().StopSoundEffect(h);
        sound.Run(0.02f);
    }
}

TEST_F(BackEnd, FiveVolumeCurvesAtMinimumMiddleAndMaximum)
{
    // Minimum 50, maximum 200: a = 0.25; the distances 50, 125 and 200 are 0.25, 0.625 and 1.
    const struct {
        int curve;
        // In the middle, curve 1 gives 1 - 0.375 / 0.75 = 0.5 and curve 3 gives 1 - 0.625 = 0.375.
        // Curve 4 is half way between 0.2 at 0.5 and 0.1 at 0.75, so 0.15.
        double atMin, atMiddle, atMax;
    } table[] = {
        {0, 1.0, 1.0, 1.0},
        {1, 1.0, 1.0 - (0.625 - 0.25) / 0.75, 0.0},
        {2, 1.0, 0.2, 0.0},
        {3, 0.75, 0.375, 0.0},
        {4, 0.5, 0.2 + (0.1 - 0.2) * (0.625 - 0.5) / 0.25, 0.0},
    };
    for (const auto& row : table) {
        const SoundEffectDesc d = Desc("Sounds\\sine.wav", SFX_LOOPED, 50.0f, 200.0f, row.curve);
        const double expected[] = {row.atMin, row.atMiddle, row.atMax};
        const float distances[] = {50.0f, 125.0f, 200.0f};
        for (int i = 0; i < 3; ++i) {
            const Vector3 at{0.0f, 0.0f, distances[i]};
            const int h = sound.Manager().StartSoundEffect(&d, &at);
            // One update is enough, because the check reads the calculated output matrix and not
            // the rendered sound. That also allows the tight tolerance of 1e-5.
            sound.Run(0.01f);
            Sound2* s = SoundOf(h);
            ASSERT_NE(s, nullptr);
            // Straight ahead: both channels at 1/sqrt(2) of the curve's gain.
            EXPECT_NEAR(s->GetLastDsp().matrix[0] * std::sqrt(2.0), expected[i], 1e-5)
                << "curve " << row.curve << " at " << distances[i];
            EXPECT_NEAR(s->GetLastDsp().matrix[1], s->GetLastDsp().matrix[0], 1e-6);
            sound.Manager().StopSoundEffect(h);
        }
    }
    // A curve is built only when the maximum is above the minimum.
    Audio::CurvePoint points[kMaxCurvePoints];
    // The result is the number of points written. It is 0 for an empty range and, further down,
    // for curve 5, which does not exist.
    EXPECT_EQ(AudioServer2::BuildVolumeCurve(1, 50.0f, 50.0f, points), 0);
    EXPECT_EQ(AudioServer2::BuildVolumeCurve(2, 10.0f, 100.0f, points), 6);
    EXPECT_EQ(AudioServer2::BuildVolumeCurve(5, 10.0f, 100.0f, points), 0);
}

TEST_F(BackEnd, RegionShiftKeepsTheCurveFromZeroToOne)
{
    // Curve 4 shifted by a quarter of the maximum: the points at or below 0 collapse into one
    // point at 0 with the shifted curve's gain there, and the end point (1, 0) is added again.
    Audio::CurvePoint points[kMaxCurvePoints];
    int n = AudioServer2::BuildVolumeCurve(4, 0.0f, 100.0f, points);
    ASSERT_EQ(n, 5);
    // 25 of 100 moves each point down by 0.25, so the gain 0.5 lands at 0 and the gain 0.2 moves
    // from 0.5 to 0.25. The count stays 5 because the collapse removes one point and the new end
    // point replaces it.
    n = AudioServer2::ShiftCurve(points, n, 40.0f, 40.0f, 25.0f, 100.0f);
    ASSERT_EQ(n, 5);
    EXPECT_FLOAT_EQ(points[0].distance, 0.0f);
    EXPECT_FLOAT_EQ(points[0].value, 0.5f);
    EXPECT_FLOAT_EQ(points[1].distance, 0.25f);
    EXPECT_FLOAT_EQ(points[1].value, 0.2f);
    EXPECT_FLOAT_EQ(points[n - 1].distance, 1.0f);
    EXPECT_FLOAT_EQ(points[n - 1].value, 0.0f);
}

TEST_F(BackEnd, RoomFadesOutAndInOverTheirDuration)
{
    const SoundEffectDesc d = Desc("Sounds\\sine.wav", SFX_AMBIENT | SFX_LOOPED | SFX_USEROOM);
    const Vector3 at;
    const int h = sound.Manager().StartSoundEffect(&d, &at);
    ASSERT_NE(h, ISoundManager::kNoEffect);
    // The listener is in no room (-1), so the effect of room 0 fades out over one second.
    sound.Run(0.45f);
    // The window from 0.45 to 0.55 s is centred on the middle of the fade, so its level is close
    // to half. The next 0.5 s run to 1.05 s, just past the end.
    const Levels middle = sound.Run(0.1f);
    EXPECT_NEAR(middle.Both() / kSineRms, 0.5, 0.06);
    sound.Run(0.5f);
    EXPECT_LT(sound.Run(0.1f).Both(), 1e-3) << "silent at the end of the fade";
    // The next update picks up the room, and the fade in is measured with the same windows as the
    // fade out.
    sound.Listener().m_RoomId = 0;
    sound.Run(0.45f);
    EXPECT_NEAR(sound.Run(0.1f).Both() / kSineRms, 0.5, 0.06) << "half way into the fade in";
    sound.Run(0.5f);
    EXPECT_NEAR(sound.Run(0.1f).Both(), kSineRms, 0.005) << "full level after the fade in";
    EXPECT_EQ(sound.Manager().GetCurrentRoom(), 0);
}

TEST_F(BackEnd, PauseIsSilentAndResumeGoesOnFromThePausedTime)
{
    // Three seconds and no loop: the sound outlasts the test and its time never wraps, so a
    // restart would show up as a smaller time.
    const SoundEffectDesc d = Desc("Sounds\\long.wav", SFX_AMBIENT);
    const Vector3 at;
    const int h = sound.Manager().StartSoundEffect(&d, &at);
    sound.Run(0.5f);
    Sound2* s = SoundOf(h);
    ASSERT_NE(s, nullptr);
    sound.Manager().PauseAll();
    sound.Manager().PauseAll();   // a second pause changes nothing
    const float paused = s->GetTime();
    EXPECT_NEAR(paused, 0.5f, 0.05f);
    // A whole second passes in the manager without a rendered frame, and must not move the sound's
    // time.
    sound.Manager().Update(1.0f);   // as the shell does on deactivation
    // Render is called without an update, so the silence has to come from PauseAll itself. The
    // short ramp is why this allows 1e-3 while the next check demands exactly 0.
    EXPECT_LT(sound.Render(4410).Both(), 1e-3) << "the mixer ramps the stop down at once";
    EXPECT_EQ(sound.Run(0.3f).Both(), 0.0) << "updates while paused keep it silent";
    EXPECT_FLOAT_EQ(s->GetTime(), paused);
    sound.Manager().ResumeAll();
    EXPECT_FALSE(sound.Manager().IsPaused());
    EXPECT_NEAR(sound.Run(0.2f).Both(), kSineRms, 0.01);
    EXPECT_NEAR(s->GetTime(), paused + 0.2f, 0.05f) << "resumed from the paused time, not from the start";
    sound.Manager().ResumeAll();   // without a pause nothing happens
    EXPECT_NEAR(s->GetTime(), paused + 0.2f, 0.05f);
}

TEST_F(BackEnd, ReverbSendLeavesATailAfterTheSourceStops)
{
    const SoundEffectDesc d = Desc("Sounds\\blip.wav", SFX_REVERB);
    // Plays the blip in one reverb environment and returns the level heard after it has ended. The
    // blip lasts 0.1 s, so after 0.2 s its effect is gone, and what the following 0.3 s hold can
    // only be reverb.
    auto tail = [&](const char* preset) {
        sound.Listener().m_ReverbPreset = Audio::FindReverbPreset(preset);
        sound.Listener().m_Changed = true;
        const Vector3 at{0.0f, 0.0f, 5.0f};
        const int h = sound.Manager().StartSoundEffect(&d, &at);
        EXPECT_NE(h, ISoundManager::kNoEffect);
        sound.Run(0.2f);
        EXPECT_EQ(sound.Manager().FindEffect(h), nullptr) << preset << ": the blip has ended";
        const double level = sound.Run(0.3f).Both();
        sound.Run(4.0f);   // let any tail die away before the next environment
        return level;
    };
    // Comes first, while no earlier environment has left a tail, so the level can be compared with
    // exactly 0.
    EXPECT_EQ(tail("DEFAULT"), 0.0) << "the default environment adds nothing";
    EXPECT_EQ(sound.Server().GetCurrentReverbPreset(), 0);
    const double cave = tail("cave");
    // The preset was asked for as "cave" and is compared with "CAVE": the lookup is expected to
    // ignore case.
    EXPECT_EQ(sound.Server().GetCurrentReverbPreset(), Audio::FindReverbPreset("CAVE"));
    EXPECT_GT(cave, 1e-3);
    EXPECT_LT(tail("PADDEDCELL"), cave / 4);
}

TEST_F(BackEnd, SeekWithNothingQueuedReturnsAtOnce)
{
    AudioServer2& server = sound.Server();
    // Loaded straight from the server, without the manager's cache or an effect. The test owns the
    // sound, which goes before the fixture's server does.
    std::unique_ptr<ISound> s(server.NewSound());
    ASSERT_TRUE(s->Load("Sounds\\blip.wav", SOUND_CTRLVOLUME));
    ASSERT_TRUE(s->Play(false));
    sound.Run(0.2f);
    ASSERT_FALSE(s->IsPlaying()) << "the buffer ended";
    // This is the case under test: with no buffer queued, no buffer end will arrive for the seek
    // to wait for.
    ASSERT_FALSE(static_cast<Sound2*>(s.get())->GetVoice()->HasQueuedBuffer());
    // The seek stays pending until the update below carries it out and sets it back to -1.
    s->SetTime(0.05f);
    ASSERT_TRUE(s->Play(false));
    ScopedCollect log;
    const auto start = std::chrono::steady_clock::now();
    sound.Manager().Update(0.0f);
    const auto waited = std::chrono::steady_clock::now() - start;
    // An update that sat out the full wait would take kSeekWaitMs, so half of that tells the two
    // cases apart.
    EXPECT_LT(waited, std::chrono::milliseconds(AudioServer2::kSeekWaitMs / 2));
    EXPECT_FALSE(log.Saw("No buffer end"));
    EXPECT_EQ(static_cast<Sound2*>(s.get())->GetPendingSeek(), -1);
    EXPECT_TRUE(s->IsPlaying());
    // Nothing has been rendered since the seek, so the time is still the one asked for.
    EXPECT_NEAR(s->GetTime(), 0.05f, 0.001f);

    // A seek of a playing sound waits for its flushed buffer, and the sound stays listed.
    sound.Render(441);
    s->SetTime(0.02f);
    sound.Manager().Update(0.0f);
    EXPECT_FALSE(log.Saw("No buffer end"));
    sound.Render(441);
    sound.Manager().Update(0.0f);
    EXPECT_TRUE(s->IsPlaying());
    // The seek went to 0.02 s and the 441 frames rendered since add 0.01 s.
    EXPECT_NEAR(s->GetTime(), 0.03f, 0.002f);
    s->ReleaseBuffers();
}

TEST_F(BackEnd, ServerStartsWithTheNamedPresetsAndReadsFilePresets)
{
    const Audio::ReverbProperties& cave = sound.Server().GetPreset(Audio::FindReverbPreset("CAVE"));
    EXPECT_FLOAT_EQ(cave.decayTime, Audio::GetNamedReverbPreset(Audio::FindReverbPreset("CAVE")).decayTime);
    for (int slot : {30, 45, 63})
        EXPECT_FLOAT_EQ(sound.Server().GetPreset(slot).gain, sound.Server().GetPreset(0).gain) << slot;
    EXPECT_EQ(sound.Server().GetOutputChannels(), 2);
    // The two lowest bits, one for each output channel.
    EXPECT_EQ(sound.Server().GetChannelMask(), 0x3u);
    EXPECT_FLOAT_EQ(sound.Server().GetPositional().GetSpeedOfSound(), 3435.0f);
    EXPECT_EQ(sound.Server().GetOutputSampleRate(), 44100);
}

TEST(AudioFactory, KindsChooseTheBackEnd)
{
    // Only the outcome of the cast is compared, as the server itself is a temporary that is gone
    // after the line.
    EXPECT_NE(dynamic_cast<AudioServer2*>(CreateAudioServer(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioServer2*>(CreateAudioServer(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioServerDS7*>(CreateAudioServer(1).get()), nullptr);
    // Kinds outside 0 to 2 give no server at all, so a caller has to check for null.
    EXPECT_EQ(CreateAudioServer(3), nullptr);
    EXPECT_EQ(CreateAudioServer(-1), nullptr);
}

TEST(AudioPlayList, AddTwiceKeepsOneEntryAndRemoveOfAnUnlistedSoundDoesNothing)
{
    // Declared before the sounds and so destroyed after them, which matters because a listed sound
    // takes itself off this server's list when it is deleted. The list works without Init.
    AudioServer2 server;
    std::unique_ptr<ISound> a(server.NewSound()), b(server.NewSound());
    server.AddToPlayList(a.get());
    server.AddToPlayList(a.get());
    server.AddToPlayList(b.get());
    EXPECT_EQ(server.GetPlayListHead(), a.get());
    EXPECT_EQ(a->m_lPlayNext, b.get());
    EXPECT_EQ(b->m_lPlayNext, nullptr);
    server.RemoveFromPlayList(a.get());
    // The second removal finds the sound unlisted and must leave the other entry as the head.
    server.RemoveFromPlayList(a.get());
    EXPECT_EQ(server.GetPlayListHead(), b.get());
    EXPECT_FALSE(a->IsInPlayList());
    // A sound deleted while listed leaves the list.
    b.reset();
    EXPECT_EQ(server.GetPlayListHead(), nullptr);
    // A region needs a radius above 0.01.
    a->SetRegion(1, 2, 3, 0.01f);
    EXPECT_FALSE(a->m_HasRegion);
    a->SetRegion(1, 2, 3, 0.02f);
    EXPECT_TRUE(a->m_HasRegion);
}

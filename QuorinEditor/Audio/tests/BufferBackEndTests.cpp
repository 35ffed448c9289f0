// The buffer-based back end heard through the loopback device: volume and pan levels, the cone,
// deferred 3D settings, the attenuation of Update, duplicates sharing their data, and streams played
// sample for sample through their segment refills on the one stream thread.
#include "Audio/AudioServerDS7.h"
#include "Audio/StreamDecoder.h"
#include "Audio/tests/AudioTestSupport.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Timer.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/audio/SoundBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace Zint;
using namespace Zint::Test;

namespace {

// The loopback device and the test files all use this one rate, which lets the stream tests
// compare the output with the source PCM sample for sample.
constexpr int kRate = 44100;
// The RMS of a sine is its peak over the square root of two, so the 0.5 peak of the test tones
// gives about 0.3536.
constexpr double kSineRms = 0.5 / 1.41421356;
constexpr float kPi = 3.14159265358979f;
// Frames of silence a stream plays before its data: its write cursor starts 0.3 s ahead.
constexpr int kLeadFrames = 13230;

// Fixture for the tests that need a running server. Sounds obtained through Load are released by
// TearDown; streams are not tracked, so a test deletes its own.
class BufferBackEnd : public testing::Test {
protected:
    void SetUp() override
    {
        InitTimer();
        // Both tones are mono. 441 Hz at 44100 samples a second is exactly 100 frames a period, so
        // the one-second file holds 441 whole periods and loops without a click that would disturb
        // the measured level.
        game.Write("Sounds/sine.wav", MakeWav({.data = PcmBytes(SinePcm(kRate, kRate, 441.0f, 0.5f))}));
        game.Write("Sounds/long.wav", MakeWav({.data = PcmBytes(SinePcm(3 * kRate, kRate, 441.0f, 0.5f))}));
        // A fatal failure here keeps the test body from running, but TearDown still runs, with no
        // sounds in the list.
        ASSERT_TRUE(server.Init(nullptr, kRate, 2, kSoundDeviceLoopback, 0));
        listener.reset(server.CreateListener());
        ASSERT_TRUE(listener);
        server.SetListener(listener.get());
    }
    // Members are destroyed in reverse order, so the listener goes before the server. The sounds
    // have to be released and the listener detached here, while all of them still exist.
    void TearDown() override
    {
        for (ISound* s : sounds)
            server.ReleaseSound(s);
        server.SetListener(nullptr);
    }
    // Returns null when the server refuses the file, and puts only real sounds on the release
    // list. The cast is unchecked and relies on the server being an AudioServerDS7.
    SoundDS7* Load(const char* name, uint32_t flags)
    {
        ISound* s = server.LoadSound(name, flags);
        if (s)
            sounds.push_back(s);
        return static_cast<SoundDS7*>(s);
    }
    // Takes the sound off the list first, otherwise TearDown would release it a second time.
    void Release(ISound* s)
    {
        std::erase(sounds, s);
        server.ReleaseSound(s);
    }
    // Updates the server every 10 ms and renders; the interleaved stereo output.
    std::vector<float> Run(float seconds, bool update = true)
    {
        // 441 frames, which is 10 ms and matches the time passed to Update.
        const int step = kRate / 100;
        // Rounding keeps a float product just under a whole number from losing a block, and even a
        // very short time renders one block. Run(0.2f) makes 20 blocks, 8820 frames or 17640
        // floats.
        const int steps = std::max(1, int(std::lround(seconds * 100.0f)));
        std::vector<float> out(size_t(steps) * step * 2);
        for (int i = 0; i < steps; ++i) {
            // The update comes before the render so that what it commits is heard in the same
            // block. Tests pass false when deferred settings have to stay pending.
            if (update)
                server.Update(0.01f);
            EXPECT_TRUE(server.RenderLoopback(out.data() + size_t(i) * step * 2, step));
        }
        return out;
    }
    // RMS of each side over the whole block. The sums of squares build up in the result itself and
    // become levels only after the loop; an empty block divides by 1 and gives 0 instead of a NaN.
    static Levels LevelsOf(const std::vector<float>& out)
    {
        Levels l;
        const size_t frames = out.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            l.left += double(out[2 * i]) * out[2 * i];
            l.right += double(out[2 * i + 1]) * out[2 * i + 1];
        }
        l.left = std::sqrt(l.left / double(std::max<size_t>(frames, 1)));
        l.right = std::sqrt(l.right / double(std::max<size_t>(frames, 1)));
        return l;
    }

    ScopedCollect quiet;   // the log of the whole test
    GameFolder game;
    AudioServerDS7 server;
    std::unique_ptr<IAudioListener> listener;
    std::vector<ISound*> sounds;
};

} // namespace

TEST_F(BufferBackEnd, VolumeInHundredthsOfADecibelSetsTheLevel)
{
    SoundDS7* s = Load("Sounds\\sine.wav", SOUND_CTRLVOLUME);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Play(true));
    // The hundredths follow 5000 * (volume - 1), with volume 0 going straight to the floor of
    // -10000. The gain is 10 to the power of hundredths / 2000: 0.75 gives -1250, then 10^-0.625 =
    // 0.237. At the floor the gain is 0.00001, which the tolerance counts as silence.
    struct Case {
        float volume;
        int32_t hundredths;
        double gain;
    } cases[] = {{1.0f, 0, 1.0}, {0.75f, -1250, 0.237137}, {0.5f, -2500, 0.056234}, {0.0f, -10000, 0.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(s->SetVolume(c.volume));
        EXPECT_EQ(s->GetBuffer()->GetVolume(), c.hundredths) << c.volume;
        EXPECT_NEAR(s->GetVolume(), c.volume, 1e-6) << c.volume;
        // The first 30 ms after a change are thrown away, so the measurement does not take in
        // output from around the change.
        Run(0.03f, false);
        const Levels l = LevelsOf(Run(0.2f, false));
        EXPECT_NEAR(l.left, kSineRms * c.gain, 0.004) << c.volume;
        EXPECT_NEAR(l.right, l.left, 1e-4) << c.volume;
    }
    // Without volume control the level cannot change.
    SoundDS7* fixed = Load("Sounds\\long.wav", SOUND_3D);
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->SetVolume(0.5f));
    // Without volume control the getter answers 0, neither the 0.5 just refused nor full volume.
    EXPECT_EQ(fixed->GetVolume(), 0.0f);
}

TEST_F(BufferBackEnd, PanTurnsTheFarSideDownOverItsRange)
{
    SoundDS7* s = Load("Sounds\\sine.wav", SOUND_CTRLVOLUME | SOUND_CTRLPAN);
    ASSERT_TRUE(s);
    // Looped because the six measurements, with their settling runs, take 1.38 s and the file
    // lasts only one.
    ASSERT_TRUE(s->Play(true));
    Run(0.03f, false);
    const Levels centre = LevelsOf(Run(0.2f, false));
    EXPECT_NEAR(centre.left, kSineRms, 0.004) << "a centred mono sound is heard at full level on both sides";
    EXPECT_NEAR(centre.right, centre.left, 1e-4);
    // Pan is in hundredths of a decibel and lowers only the side turned away from: -2000 leaves
    // the left alone and scales the right by 10^(-2000/2000) = 0.1. The case with pan 0 has to
    // stay last, because the check after the refused values expects 0.
    struct Case {
        int pan;
        double left, right;
    } cases[] = {{-10000, 1.0, 0.0}, {-2000, 1.0, 0.1}, {2000, 0.1, 1.0}, {10000, 0.0, 1.0}, {0, 1.0, 1.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(s->SetPan(c.pan));
        EXPECT_EQ(s->GetPan(), c.pan);
        Run(0.03f, false);
        const Levels l = LevelsOf(Run(0.2f, false));
        EXPECT_NEAR(l.left, centre.left * c.left, 0.003) << c.pan;
        EXPECT_NEAR(l.right, centre.right * c.right, 0.003) << c.pan;
    }
    // The two limits themselves were accepted above; one step beyond either is refused and the
    // earlier pan stays.
    EXPECT_FALSE(s->SetPan(10001)) << "beyond the range";
    EXPECT_FALSE(s->SetPan(-10001));
    EXPECT_EQ(s->GetPan(), 0);
}

TEST_F(BufferBackEnd, ConeIsHeardInsideAndTurnedDownOutside)
{
    SoundDS7* s = Load("Sounds\\sine.wav", SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_TRUE(s);
    // In front of the listener, nearer than the minimum distance: no attenuation.
    s->SetPosition(0.0f, 0.0f, 10.0f);
    s->SetMinMaxDistance(100.0f, 1000.0f);
    // The setter takes radians and the record keeps whole degrees, so pi/2 becomes 90 and pi
    // becomes 180. The record holds them at once, before any update.
    s->SetConeAngles(kPi / 2, kPi);
    float inside = 0, outside = 0;
    s->GetConeAngles(inside, outside);
    EXPECT_EQ(s->Get3DRecord().insideConeAngle, 90u);
    EXPECT_EQ(s->Get3DRecord().outsideConeAngle, 180u);
    EXPECT_NEAR(inside, kPi / 2, 1e-5);
    s->SetConeOutsideVolume(0.0f);
    EXPECT_EQ(s->Get3DRecord().coneOutsideVolume, -10000);
    EXPECT_EQ(s->GetConeOutsideVolume(), 0.0f);
    ASSERT_TRUE(s->Play(true));

    // The sound sits at z = 10 and the listener at the origin, so -z puts the listener on the
    // cone's axis and +z puts it 180 degrees off it.
    s->SetConeOrientation(0.0f, 0.0f, -1.0f);   // towards the listener
    // No explicit apply follows the setter, so it is the updates inside Run that make the new
    // orientation heard.
    Run(0.05f);
    const Levels facing = LevelsOf(Run(0.2f));
    EXPECT_GT(facing.Both(), 0.5 * kSineRms) << "inside the cone";
    EXPECT_NEAR(facing.left, facing.right, 1e-3) << "straight ahead";
    s->SetConeOrientation(0.0f, 0.0f, 1.0f);    // away from it
    Run(0.05f);
    EXPECT_LT(LevelsOf(Run(0.2f)).Both(), 1e-4) << "outside the cone at the outside volume 0";
    // The outside volume uses the same scale as SetVolume: 0.5 is -2500, a gain of 0.056234.
    s->SetConeOutsideVolume(0.5f);              // -2500
    Run(0.05f);
    // Dividing by the level measured inside the cone cancels whatever the 3D placement does to the
    // level, leaving the cone's gain alone.
    EXPECT_NEAR(LevelsOf(Run(0.2f)).Both() / facing.Both(), 0.056234, 0.004);
}

TEST_F(BufferBackEnd, DeferredSettingsWaitForTheCommit)
{
    SoundDS7* s = Load("Sounds\\sine.wav", SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_TRUE(s);
    // The sound stays 10 units away, well within the minimum distance of 100, so only the side it
    // is on changes what is heard.
    s->SetMinMaxDistance(100.0f, 1000.0f);
    s->SetPosition(10.0f, 0.0f, 0.0f);   // to the right
    ASSERT_TRUE(s->Play(true));
    Run(0.05f);
    const Levels right = LevelsOf(Run(0.1f));
    EXPECT_GT(right.right, 3 * right.left);

    // Deferred through the setters and Apply3D, and through SetPositionNow: nothing changes until
    // the device commits.
    s->SetPosition(-10.0f, 0.0f, 0.0f);
    ASSERT_TRUE(s->Apply3D(true));
    EXPECT_EQ(s->GetBuffer()->Get3DParameters().position.x, 10.0f);
    // These runs leave the updates out, because an update would commit the pending position and
    // there would be nothing left to observe.
    Run(0.05f, false);
    const Levels still = LevelsOf(Run(0.1f, false));
    EXPECT_NEAR(still.right, right.right, 0.002);
    EXPECT_NEAR(still.left, right.left, 0.002);
    server.GetDevice()->CommitDeferredSettings();
    EXPECT_EQ(s->GetBuffer()->Get3DParameters().position.x, -10.0f);
    Run(0.05f, false);
    const Levels left = LevelsOf(Run(0.1f, false));
    EXPECT_GT(left.left, 3 * left.right);

    s->SetPositionNow(10.0f, 0.0f, 0.0f);
    // The sound's own position changes at once, while the buffer keeps -10 until the commit. Code
    // that needs what is being heard has to read the buffer's parameters.
    EXPECT_EQ(s->GetPosition().x, 10.0f);
    EXPECT_EQ(s->GetBuffer()->Get3DParameters().position.x, -10.0f);
    Run(0.05f);   // Update commits
    EXPECT_EQ(s->GetBuffer()->Get3DParameters().position.x, 10.0f);
    // Compared with the right side's level while the sound was on the left.
    EXPECT_GT(LevelsOf(Run(0.1f)).right, 3 * left.right);

    // The listener's record waits for the commit as well.
    listener->SetPosition({0.0f, 0.0f, 5.0f});
    ASSERT_TRUE(listener->Commit(true));
    EXPECT_EQ(server.GetDevice()->GetListener3D().position.z, 0.0f);
    server.GetDevice()->CommitDeferredSettings();
    EXPECT_EQ(server.GetDevice()->GetListener3D().position.z, 5.0f);
}

TEST_F(BufferBackEnd, UpdateAttenuatesByDistanceAndSetTimeWrapsTheDuration)
{
    SoundDS7* s = Load("Sounds\\long.wav", SOUND_3D | SOUND_CTRLVOLUME);
    ASSERT_TRUE(s);
    // The volume falls in a straight line between the two distances: at 60 it is 1 - (60 - 10) /
    // (110 - 10) = 0.5, which the buffer holds as -2500.
    s->SetMinMaxDistance(10.0f, 110.0f);
    s->SetPosition(0.0f, 0.0f, 60.0f);
    ASSERT_TRUE(s->Play(true));
    server.Update(0.01f);
    EXPECT_NEAR(s->GetListenerDistance(), 60.0f, 1e-4);
    // Nothing in the test set this volume; Update writes the attenuated value over the sound's
    // volume.
    EXPECT_NEAR(s->GetVolume(), 0.5f, 1e-3) << "half way between the distances gives half the volume";
    EXPECT_EQ(s->GetBuffer()->GetVolume(), -2500);
    // The listener's own values follow the server's at the update.
    auto* l = static_cast<AudioListenerDS7*>(listener.get());
    EXPECT_EQ(l->GetRolloffFactor(), 0.1f);
    EXPECT_EQ(l->GetDopplerFactor(), 1.0f);

    s->Stop();
    // A time past the end wraps instead of failing: 7 s less two lengths of 3 s leaves 1 s.
    ASSERT_TRUE(s->SetTime(7.0f));
    EXPECT_NEAR(s->GetTime(), 1.0f, 1e-4) << "7 s of a 3 s sound is its second 1";
}

TEST_F(BufferBackEnd, DuplicateSharesItsDataAndOutlivesTheOriginal)
{
    SoundDS7* first = Load("Sounds\\sine.wav", SOUND_CTRLVOLUME);
    // The second load of the same name still gets a buffer of its own, so each sound has its own
    // play position.
    SoundDS7* second = Load("Sounds\\sine.wav", SOUND_CTRLVOLUME);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetBuffer(), second->GetBuffer());
    // Both start before the same rendered block, so they run in phase and add up. Two peaks of 0.5
    // reach 1.0, which still fits the output range.
    ASSERT_TRUE(first->Play(true));
    ASSERT_TRUE(second->Play(true));
    Run(0.03f);
    EXPECT_NEAR(LevelsOf(Run(0.2f)).Both(), 2 * kSineRms, 0.01) << "two plays in phase render the sum";
    // Released through the fixture so that TearDown does not touch it again. The data has to
    // outlive the first sound for the second to play on.
    Release(first);
    Run(0.03f);
    EXPECT_NEAR(LevelsOf(Run(0.2f)).Both(), kSineRms, 0.005) << "the duplicate plays on alone";
    EXPECT_TRUE(second->IsPlaying());
}

TEST_F(BufferBackEnd, LoadRefusesWhatItCannotPlay)
{
    game.Write("Sounds/tiny.wav", MakeWav({.data = std::string(2, '\0')}));
    game.Write("Sounds/fx.wav", MakeWav({.data = std::string(100, '\0')}));
    game.Write("Sounds/bad.ogg", "OggS but not really");
    ScopedCollect log;
    EXPECT_FALSE(Load("Sounds\\missing.wav", SOUND_CTRLVOLUME));
    EXPECT_FALSE(Load("Sounds\\tiny.wav", SOUND_CTRLVOLUME)) << "3 bytes or fewer";
    EXPECT_FALSE(Load("Sounds\\fx.wav", SOUND_CTRLFX)) << "a sound with effects needs 150 bytes";
    EXPECT_FALSE(Load("Sounds\\bad.ogg", 0));
    // The same 100 bytes that were refused with effects load without them, so the limit depends on
    // the flags and the earlier refusal does not block the name.
    EXPECT_TRUE(Load("Sounds\\fx.wav", SOUND_CTRLVOLUME));
}

// ---- streams ----

namespace {

// A stereo signal whose channels differ, so a swapped or skipped frame shows.
std::vector<int16_t> StreamPcm(int frames)
{
    std::vector<int16_t> pcm(size_t(frames) * 2);
    // The fixed seed gives the same noise in each run. The 440 Hz sine on the left repeats every
    // 2205 frames and could match at a wrong offset; the noise on the right pins down the exact
    // frame.
    std::mt19937 noise(7);
    for (int i = 0; i < frames; ++i) {
        pcm[2 * size_t(i)] = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate)));
        pcm[2 * size_t(i) + 1] = int16_t(int(noise() % 16000) - 8000);
    }
    return pcm;
}

class BufferStreams : public BufferBackEnd {
protected:
    // Writes an Ogg of `seconds` and returns its decoded PCM (what the stream must play).
    std::vector<int16_t> WriteOgg(const std::string& relative, float seconds)
    {
        // Vorbis is lossy, so the generated PCM cannot serve as the reference. The file is decoded
        // again here and the stream has to play exactly that result.
        const std::string path = game.Write(relative, EncodeOgg(StreamPcm(int(seconds * kRate)), 2, kRate, 0.4f));
        OggDecoder decoder;
        EXPECT_TRUE(decoder.Open(path.c_str()));
        std::vector<int16_t> pcm(decoder.GetLength() / 2);
        int got = 0, at = 0;
        // A read may return fewer bytes than were asked for, so it is repeated until the length
        // the decoder reported is filled, or a read fails or returns nothing.
        while (at < int(pcm.size() * 2) && decoder.Read(reinterpret_cast<uint8_t*>(pcm.data()) + at, int(pcm.size() * 2) - at, got) && got > 0)
            at += got;
        EXPECT_EQ(size_t(at), pcm.size() * 2);
        return pcm;
    }
    std::string Path(const std::string& relative) const { return (game.Path() / relative).string(); }
    // Null when the stream does not open. The caller has to hand the stream to DeleteStream, since
    // TearDown releases only sounds.
    AudioStreamDS7* Open(const std::string& relative, uint32_t flags = 0)
    {
        return static_cast<AudioStreamDS7*>(server.OpenStream(Path(relative).c_str(), flags));
    }
    // Index of the first frame of `out` (from `from`) where `pcm` from frame `frame` starts and runs on
    // for `run` frames; -1 when nowhere.
    static int64_t Find(const std::vector<float>& out, const std::vector<int16_t>& pcm, size_t frame, size_t run, size_t from = 0)
    {
        // Stops where a full run no longer fits in the output. The caller must see to it that
        // `pcm` holds `run` frames from `frame` on, as that end is not checked.
        for (size_t i = from; i + run <= out.size() / 2; ++i) {
            size_t k = 0;
            while (k < run && Same(out, i + k, pcm, frame + k))
                ++k;
            if (k == run)
                return int64_t(i);
        }
        return -1;
    }
    static bool Same(const std::vector<float>& out, size_t i, const std::vector<int16_t>& pcm, size_t frame)
    {
        // The tolerance is below one 16-bit step, 1 / 32768 or about 3.05e-5, so even a sample
        // that is off by one counts as different. Both channels have to match.
        return std::fabs(out[2 * i] - pcm[2 * frame] / 32768.0f) < 2e-5f &&
               std::fabs(out[2 * i + 1] - pcm[2 * frame + 1] / 32768.0f) < 2e-5f;
    }
    // Frames of `out` from `at` that match `pcm` from `frame` on, until the first that differs.
    static size_t MatchRun(const std::vector<float>& out, size_t at, const std::vector<int16_t>& pcm, size_t frame)
    {
        // Stops at the end of either side as well, so a result equal to the frames left in `pcm`
        // means that all of them were played.
        size_t k = 0;
        while (at + k < out.size() / 2 && frame + k < pcm.size() / 2 && Same(out, at + k, pcm, frame + k))
            ++k;
        return k;
    }
};

} // namespace

TEST_F(BufferStreams, TenSecondsPlaySampleForSampleAcrossTheSegments)
{
    const std::vector<int16_t> pcm = WriteOgg("Music/ten.ogg", 10.0f);
    const size_t frames = pcm.size() / 2;
    ASSERT_GE(frames, size_t(10 * kRate));
    ScopedCollect log;
    AudioStreamDS7* stream = Open("Music/ten.ogg");
    ASSERT_TRUE(stream);
    // A stereo 16-bit frame is 4 bytes, so a segment is 8268 frames or 0.1875 s. The buffer is 16
    // segments, about 3 s, and the ten seconds pass through it several times.
    EXPECT_EQ(stream->GetSegmentSize(), 33072u);
    EXPECT_EQ(stream->GetBufferSize(), 529152u);
    EXPECT_NEAR(stream->GetLength(), float(frames) / kRate, 1e-4);
    ASSERT_TRUE(stream->Play(false, 0.0f));
    // 0.3 s is 13230 frames or 52920 bytes; 49608 is 1.5 * 33072. Play therefore queues data up to
    // about 0.58 s ahead.
    EXPECT_EQ(stream->GetWriteCursor(), 52920u + 49608u) << "0.3 s ahead, then one and a half segments";

    // One refill fails on the way: it is logged with the stream's name, what is queued plays on and
    // the next refill goes on where the failed one would have.
    std::vector<float> out = Run(2.0f);
    stream->GetBuffer()->FailLocks(1);
    // Together with the first run this makes 11 s, past the 10.3 s at which the data ends, so
    // there is silence after it to check.
    const std::vector<float> rest = Run(9.0f);
    out.insert(out.end(), rest.begin(), rest.end());

    for (size_t i = 0; i < size_t(kLeadFrames); ++i)
        ASSERT_EQ(out[2 * i], 0.0f) << "silence before the data, frame " << i;
    EXPECT_EQ(MatchRun(out, kLeadFrames, pcm, 0), frames) << "every frame in order, no gap at a segment boundary";
    // Checks the right channel, whose noise would give away old data left in the buffer.
    for (size_t i = kLeadFrames + frames; i < out.size() / 2; ++i)
        ASSERT_EQ(out[2 * i + 1], 0.0f) << "silence after the end, frame " << i;
    EXPECT_TRUE(log.Saw("WARNING: Failed to lock sound buffer, result : 0x78"));
    EXPECT_TRUE(log.Saw("WARNING: Failed to update stream <" + Path("Music/ten.ogg") + ">"));
    EXPECT_FALSE(stream->GetBuffer()->GetStatus() & Audio::kBufferPlaying) << "stopped once its data was played";
    server.DeleteStream(stream);
}

TEST_F(BufferStreams, RefillsFailingUntilTheQueueRunsDryResumeWhereTheyStopped)
{
    const std::vector<int16_t> pcm = WriteOgg("Music/three.ogg", 3.0f);
    const size_t frames = pcm.size() / 2;
    AudioStreamDS7* stream = Open("Music/three.ogg");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(false, 0.0f));
    std::vector<float> out = Run(1.0f);
    // More failures than the queued lead covers: the stream falls silent, then the thread's retries
    // go on where the data stopped.
    stream->GetBuffer()->FailLocks(6);
    // Lead and data need 3.3 s of the 5.5 s rendered, which leaves 2.2 s for the gap to fall into.
    const std::vector<float> rest = Run(4.5f);
    out.insert(out.end(), rest.begin(), rest.end());
    // Counts the frames heard in order before the first mismatch, which is also the frame the
    // stream has to resume at.
    const size_t before = MatchRun(out, kLeadFrames, pcm, 0);
    ASSERT_GT(before, size_t(kRate)) << "what was queued played out";
    ASSERT_LT(before, frames);
    size_t gap = kLeadFrames + before;
    // Both channels have to be zero for a frame to count as silence, since the sine alone passes
    // through zero within the data.
    while (gap < out.size() / 2 && out[2 * gap] == 0.0f && out[2 * gap + 1] == 0.0f)
        ++gap;
    ASSERT_LT(gap, out.size() / 2) << "the stream never came back";
    EXPECT_GT(gap, kLeadFrames + before) << "a gap of silence while it was dry";
    // Data that was decoded but never played would shift this match, so the count also proves that
    // a failed refill does not consume its data.
    EXPECT_EQ(MatchRun(out, gap, pcm, before), frames - before) << "no data lost: it resumes at frame " << before;
    EXPECT_FALSE(stream->GetBuffer()->GetStatus() & Audio::kBufferPlaying);
    server.DeleteStream(stream);
}

TEST_F(BufferStreams, LoopingRestartsAtTheStartEvenWithinOneSegment)
{
    struct Case {
        const char* name;
        float seconds;
    } cases[] = {{"Music/one.ogg", 1.0f}, {"Music/short.ogg", 0.05f}};   // the second is shorter than a segment
    for (const Case& c : cases) {
        const std::vector<int16_t> pcm = WriteOgg(c.name, c.seconds);
        const size_t frames = pcm.size() / 2;
        AudioStreamDS7* stream = Open(c.name);
        ASSERT_TRUE(stream) << c.name;
        ASSERT_TRUE(stream->Play(true, 0.0f));
        const std::vector<float> out = Run(2.5f);
        // The mixer may have mixed up to three frames ahead of the block when the stream started.
        const int64_t start = Find(out, pcm, 0, 64, kLeadFrames - 4);
        ASSERT_GE(start, kLeadFrames) << c.name;
        ASSERT_LT(start, kLeadFrames + 4) << c.name;
        size_t at = size_t(start);
        // Walks whole passes back to back, so one frame too many or too few at a wrap fails the
        // next pass. That makes two passes of the long file and about 44 of the short one; a
        // cut-off last pass is not checked.
        while (at + frames <= out.size() / 2) {
            ASSERT_EQ(MatchRun(out, at, pcm, 0), frames) << c.name << ": the pass starting at frame " << at;
            at += frames;
        }
        EXPECT_TRUE(stream->GetBuffer()->GetStatus() & Audio::kBufferPlaying);
        server.DeleteStream(stream);
    }
}

TEST_F(BufferStreams, StartTimeAndSeekLandOnTheirSample)
{
    const std::vector<int16_t> pcm = WriteOgg("Music/seek.ogg", 8.0f);
    AudioStreamDS7* stream = Open("Music/seek.ogg");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(false, 2.0f));
    std::vector<float> out = Run(1.0f);
    // All 30870 frames after the lead have to match, beginning at frame 88200 of the decoded file.
    EXPECT_EQ(MatchRun(out, kLeadFrames, pcm, 2 * kRate), out.size() / 2 - kLeadFrames) << "played from second 2";
    // One second was rendered, but 0.3 s of it was the silent lead, so 0.7 s of data has played.
    EXPECT_NEAR(stream->GetPosition(), 2.0f + 0.7f, 0.2f);

    // A seek is heard from the next refills on: what was queued plays first, then second 6 follows
    // without a gap.
    ASSERT_TRUE(stream->Seek(6.0f));
    // In bytes: 6 * 44100 * 4 = 1058400. The decoder has moved when Seek returns, before any
    // refill uses the new place.
    EXPECT_EQ(stream->GetDecodedPosition(), uint32_t(6 * kRate * 4));
    const std::vector<float> more = Run(1.5f);
    // Goes on from the frame at which the first run ended. The match breaks where the queued data
    // gives way to second 6.
    const size_t before = MatchRun(more, 0, pcm, 2 * kRate + out.size() / 2 - kLeadFrames);
    ASSERT_GT(before, 0u);
    ASSERT_LT(before, more.size() / 2);
    EXPECT_GE(MatchRun(more, before, pcm, 6 * kRate), size_t(kRate / 2)) << "second 6 follows what was queued";
    server.DeleteStream(stream);
}

TEST_F(BufferStreams, StreamThreadStartsWithTheFirstStreamAndEndsWithTheLast)
{
    WriteOgg("Music/a.ogg", 1.0f);
    EXPECT_FALSE(AudioStreamDS7::IsThreadRunning());
    AudioStreamDS7* a = Open("Music/a.ogg");
    ASSERT_TRUE(a);
    EXPECT_TRUE(AudioStreamDS7::IsThreadRunning());
    // One stream shows 3 entries and two show 4: the table holds two entries besides those of the
    // streams while the thread runs, and none after it has ended.
    EXPECT_EQ(AudioStreamDS7::GetNumTableEntries(), 3);
    AudioStreamDS7* b = Open("Music/a.ogg");
    ASSERT_TRUE(b);
    EXPECT_EQ(AudioStreamDS7::GetNumTableEntries(), 4);
    server.DeleteStream(a);
    EXPECT_TRUE(AudioStreamDS7::IsThreadRunning());
    EXPECT_EQ(AudioStreamDS7::GetNumTableEntries(), 3);
    server.DeleteStream(b);
    // Checked straight after the call, so deleting the last stream has to end the thread before it
    // returns.
    EXPECT_FALSE(AudioStreamDS7::IsThreadRunning());
    EXPECT_EQ(AudioStreamDS7::GetNumTableEntries(), 0);

    // A stream that does not open registers nothing; a later one starts a new thread.
    game.Write("Music/bad.ogg", "OggS and then nothing");
    // The header claims 1 GB of data where the file holds three bytes.
    game.Write("Music/bad.wav", MakeWav({.data = "abc", .declaredDataSize = 1 << 30}));
    for (const char* name : {"Music/none.ogg", "Music/bad.ogg", "Music/bad.wav"}) {
        EXPECT_FALSE(Open(name)) << name;
        EXPECT_EQ(AudioStreamDS7::GetNumTableEntries(), 0) << name;
    }
    EXPECT_FALSE(AudioStreamDS7::IsThreadRunning());
    AudioStreamDS7* c = Open("Music/a.ogg");
    ASSERT_TRUE(c);
    EXPECT_TRUE(AudioStreamDS7::IsThreadRunning());
    server.DeleteStream(c);
    EXPECT_FALSE(AudioStreamDS7::IsThreadRunning());
}

TEST_F(BufferStreams, OpenAndCloseWhileTheThreadRefills)
{
    WriteOgg("Music/a.ogg", 1.0f);
    WriteOgg("Music/b.ogg", 0.3f);
    ScopedCollect log;
    // The fixed seed repeats the same choices within a build; how they fall against the stream
    // thread still varies from run to run.
    std::mt19937 pick(3);
    std::vector<AudioStreamDS7*> open;
    // 20 ms of stereo. The three blocks of a round advance 60 ms, so a segment boundary is crossed
    // only every few rounds.
    std::vector<float> block(size_t(kRate / 50) * 2);
    for (int round = 0; round < 60; ++round) {
        while (open.size() < 4) {
            AudioStreamDS7* s = Open(pick() % 2 ? "Music/a.ogg" : "Music/b.ogg", pick() % 3 == 0 ? AudioStreamDS7::kFillWholeBuffer : 0);
            ASSERT_TRUE(s);
            ASSERT_TRUE(s->Play(pick() % 2 == 0, 0.0f));
            open.push_back(s);
        }
        // Each block sets notifications the thread serves while streams close under it.
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(server.GetDevice()->Render(block.data(), int(block.size() / 2)));
        const size_t victim = pick() % open.size();
        server.DeleteStream(open[victim]);
        open.erase(open.begin() + long(victim));
        // Closes everything in each tenth round, so the thread ends and is started again several
        // times in one test. The last round is one of these and leaves nothing open.
        if (round % 10 == 9) {
            for (AudioStreamDS7* s : open)
                server.DeleteStream(s);
            open.clear();
            EXPECT_FALSE(AudioStreamDS7::IsThreadRunning());
        }
    }
    for (AudioStreamDS7* s : open)
        server.DeleteStream(s);
    // This test renders on the device directly and never calls the server's Update, so the
    // thread's messages are flushed before the errors are counted.
    AudioStreamDS7::FlushThreadMessages();
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_FALSE(AudioStreamDS7::IsThreadRunning());
}

TEST(BufferServer, SpeakerKindsAndThreeDAlgorithms)
{
    ScopedCollect quiet;
    struct Case {
        int kind;
        uint32_t config;
    } cases[] = {{1, Audio::kSpeakerMono},      {2, Audio::kSpeakerStereo},   {3, Audio::kSpeakerStereo},
                 {4, Audio::kSpeakerQuad},      {5, Audio::kSpeakerHeadphone}, {6, Audio::kSpeakerSurround},
                 {7, Audio::kSpeaker5Point1},   {8, Audio::kSpeaker7Point1},   {9, Audio::kSpeaker5Point1}};
    // Each case has a server of its own, destroyed at the end of the round. The saved
    // configuration is stereo each time, so the kind set by one server does not carry over to the
    // next.
    for (const Case& c : cases) {
        AudioServerDS7 server;
        // A rate of -1 leaves the choice to the server, which takes 44100.
        ASSERT_TRUE(server.Init(nullptr, -1, c.kind, kSoundDeviceLoopback, 0));
        EXPECT_EQ(server.GetDevice()->GetSampleRate(), 44100);
        EXPECT_EQ(server.GetDevice()->GetSpeakerConfig(), c.config) << c.kind;
        EXPECT_EQ(server.GetSavedSpeakerConfig(), int64_t(Audio::kSpeakerStereo)) << c.kind;
    }
    AudioServerDS7 untouched;
    ASSERT_TRUE(untouched.Init(nullptr, 22050, 0, kSoundDeviceLoopback, 0x2));
    // The saved value is 64 bits wide, so -1 for nothing saved cannot be mistaken for a 32-bit
    // configuration.
    EXPECT_EQ(untouched.GetSavedSpeakerConfig(), -1) << "kind 0 leaves the configuration alone";
    EXPECT_EQ(untouched.GetDevice()->GetOutputChannels(), 1) << "flag 0x2 asks for a mono primary format";
    EXPECT_EQ(untouched.GetDevice()->GetSampleRate(), 22050);

    // The order matters, since an unknown kind is seen by the value before it: 7 leaves the 3 in
    // place and -1 leaves the 0. Kind 0 is a real setting, as it replaces the 3.
    const struct {
        int kind, back;
    } algorithms[] = {{1, 1}, {2, 2}, {3, 3}, {7, 3}, {0, 0}, {-1, 0}};
    for (const auto& a : algorithms) {
        untouched.Set3DAlgorithm(a.kind);
        EXPECT_EQ(untouched.Get3DAlgorithm(), a.back) << a.kind << ": other kinds change nothing";
    }
    EXPECT_EQ(untouched.Get3DAlgorithmGuid(), Guid{});
    EXPECT_FALSE(AudioServerDS7().Init(nullptr, -1, 2, 99, 0)) << "a device that is not there";
}

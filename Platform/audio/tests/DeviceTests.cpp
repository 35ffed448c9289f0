// The device through its loopback mixer: channel levels of the output matrix, operation sets, buffer
// events on the callback thread, flush, seek offsets, reverb tails and the positional calculation.
#include "Platform/audio/AudioDevice.h"
#include "Platform/audio/Positional3D.h"
#include "Platform/audio/SoundBuffer.h"
#include "Platform/audio/SourceVoice.h"
#include "Platform/win32/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Zint::Audio;

namespace {

constexpr int kRate = 44100;

// With the default 441 Hz a cycle takes 100 frames, so one second holds 441 whole cycles and loops
// without a jump. Every channel of a frame gets the same sample.
std::vector<int16_t> Sine(int frames, float amplitude, float hz = 441.0f, int channels = 1)
{
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * i / kRate)));
    return s;
}

// Keeps the callbacks in order of arrival. They come on the device's thread while the test reads
// on its own, so both sides take the mutex, and Calls hands out a copy.
struct Recorder : IVoiceCallback {
    std::mutex m;
    std::vector<std::string> calls;
    std::thread::id thread;
    void OnBufferStart(void* c) override { Note("start", c); }
    void OnBufferEnd(void* c) override { Note("end", c); }
    void Note(const char* what, void* c)
    {
        std::lock_guard<std::mutex> g(m);
        thread = std::this_thread::get_id();
        calls.push_back(std::string(what) + (c ? " ctx" : ""));
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
};

class Loopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device::Options o;
        // The tests pull the mix themselves through Render, so they decide how far the sound has
        // played at each check.
        o.device = kLoopbackDevice;
        std::string error;
        device = Device::Open(o, error);
        ASSERT_TRUE(device) << error;
    }
    // RMS of each output channel over `frames` rendered frames.
    std::pair<double, double> Rms(int frames)
    {
        // Two floats a frame, left then right. A sine of amplitude 0.5 gives 0.5 / sqrt(2), about
        // 0.354. Tests also call this just to move the stream on, ignoring the result.
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_TRUE(device->Render(out.data(), frames));
        double l = 0, r = 0;
        for (int i = 0; i < frames; ++i) {
            l += double(out[size_t(2 * i)]) * out[size_t(2 * i)];
            r += double(out[size_t(2 * i + 1)]) * out[size_t(2 * i + 1)];
        }
        return {std::sqrt(l / frames), std::sqrt(r / frames)};
    }
    std::shared_ptr<SampleData> Data(const std::vector<int16_t>& pcm, int channels = 1)
    {
        PcmFormat f;
        f.channels = uint16_t(channels);
        return device->CreateSampleData(f, pcm.data(), uint32_t(pcm.size() * 2));
    }
    std::unique_ptr<Device> device;
};

} // namespace

TEST_F(Loopback, MonoMatrixGivesEachChannelItsLevel)
{
    // Declared before the voice so that it is destroyed after it, as the voice reports to it by
    // pointer.
    Recorder rec;
    auto data = Data(Sine(kRate, 0.5f));
    auto voice = device->CreateVoice({1, kRate, 16}, &rec, -1);
    ASSERT_TRUE(voice && data);
    ASSERT_TRUE(voice->SubmitBuffer(data, 0, true, nullptr));
    const float matrix[2] = {0.8f, 0.2f};
    // Matrix and start share set 7, so one commit applies both and the first sound already has its
    // levels.
    voice->SetOutputMatrix(matrix, 2, 7);
    voice->Start(7);
    EXPECT_EQ(Rms(4410).first, 0.0) << "nothing before the operation set is committed";
    device->CommitChanges(7);
    Rms(441);
    const auto [l, r] = Rms(4410);
    // 0.8 of a 0.5 sine is 0.283 RMS, and 0.2 over 0.8 gives the ratio 0.25. The volume of 0.5 set
    // next halves the left level to 0.141.
    EXPECT_NEAR(l, 0.8 * 0.5 / std::sqrt(2.0), 0.003);
    EXPECT_NEAR(r / l, 0.25, 0.002);
    voice->SetVolume(0.5f, kCommitNow);
    Rms(441);
    EXPECT_NEAR(Rms(4410).first, 0.4 * 0.5 / std::sqrt(2.0), 0.003);
}

// The low-pass filter cuts high tones and keeps low ones at full level, however often it moves.
TEST_F(Loopback, FilterChangesCutHighTonesAndKeepLowOnes)
{
    const struct {
        float hz;
        double lowest, highest;   // the filtered level over the open one
    } cases[] = {{100.0f, 0.97, 1.01}, {10000.0f, 0.0, 0.5}};
    for (const auto& c : cases) {
        auto data = Data(Sine(kRate, 0.5f, c.hz));
        auto voice = device->CreateVoice({1, kRate, 16}, nullptr, -1);
        ASSERT_TRUE(voice && data);
        ASSERT_TRUE(voice->SubmitBuffer(data, 0, true, nullptr));
        const float matrix[2] = {1.0f, 1.0f};
        voice->SetOutputMatrix(matrix, 2, kCommitNow);
        voice->Start(kCommitNow);
        Rms(441);
        // The unfiltered level, about 0.354, is the yardstick for each tone; the check against 0.3
        // also keeps the division below meaningful.
        const double open = Rms(4410).first;
        ASSERT_GT(open, 0.3);
        // Three moves without rendering in between; the measured block hears the last, 0.05.
        for (float frequency : {0.5f, 0.2f, 0.05f}) {
            voice->SetFilterFrequency(frequency, kCommitNow);
            EXPECT_EQ(voice->GetFilterFrequency(), frequency);
        }
        Rms(441);
        const double filtered = Rms(4410).first / open;
        EXPECT_GE(filtered, c.lowest) << c.hz;
        EXPECT_LE(filtered, c.highest) << c.hz;
        voice->SetFilterFrequency(1.0f, kCommitNow);
        Rms(441);
        EXPECT_NEAR(Rms(4410).first, open, 0.01 * open) << c.hz << ": the open filter";
    }
}

TEST_F(Loopback, StereoDataGoesStraightToTheOutputs)
{
    std::vector<int16_t> pcm = Sine(kRate, 0.5f, 441.0f, 2);
    for (size_t i = 1; i < pcm.size(); i += 2)
        pcm[i] = 0;   // right channel silent
    auto data = Data(pcm, 2);
    auto voice = device->CreateVoice({2, kRate, 16}, nullptr, -1);
    ASSERT_TRUE(voice->SubmitBuffer(data, 0, true, nullptr));
    voice->Start(kCommitNow);
    const auto [l, r] = Rms(4410);
    // No matrix is set, so the voice plays at its starting levels: the left channel at full,
    // 0.354, and an exact 0 on the right since nothing leaks across.
    EXPECT_NEAR(l, 0.5 / std::sqrt(2.0), 0.003);
    EXPECT_EQ(r, 0.0);
}

TEST_F(Loopback, BufferStartAndEndComeFromTheCallbackThread)
{
    Recorder rec;
    int context = 0;
    auto data = Data(Sine(2205, 0.5f));
    auto voice = device->CreateVoice({1, kRate, 16}, &rec, -1);
    ASSERT_TRUE(voice->SubmitBuffer(data, 0, false, &context));
    voice->Start(kCommitNow);
    // 1024 of the 2205 frames leave the buffer playing; 2048 more make 3072 and run past its end.
    // The calls are checked right after Render, which relies on the callbacks having run by the
    // time it returns.
    Rms(1024);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"start ctx"}));
    EXPECT_NE(rec.thread, std::this_thread::get_id());
    EXPECT_GT(voice->GetSamplesPlayed(), 0u);
    Rms(2048);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"start ctx", "end ctx"}));
    EXPECT_FALSE(voice->HasQueuedBuffer());
    EXPECT_EQ(voice->GetSamplesPlayed(), 2205u);
    // A flush after the end reports nothing more.
    voice->FlushSourceBuffers();
    Rms(256);
    EXPECT_EQ(rec.Calls().size(), 2u);
}

TEST_F(Loopback, FlushReportsTheEndOnceAndASubmitPlaysFromItsOffset)
{
    Recorder rec;
    auto data = Data(Sine(kRate, 0.5f));
    auto voice = device->CreateVoice({1, kRate, 16}, &rec, -1);
    ASSERT_TRUE(voice->SubmitBuffer(data, 0, false, nullptr));
    EXPECT_FALSE(voice->SubmitBuffer(data, 0, false, nullptr)) << "one buffer at a time";
    voice->Start(kCommitNow);
    Rms(1000);
    // Stop leaves the buffer queued, which is why the flush below still reports an end.
    voice->Stop(kCommitNow);
    const uint64_t paused = voice->GetSamplesPlayed();
    Rms(1000);
    EXPECT_EQ(voice->GetSamplesPlayed(), paused) << "a stopped voice keeps its place";
    voice->FlushSourceBuffers();
    Rms(64);
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"start", "end"}));
    // The voice was stopped, so this waits for Start and meanwhile reports its begin, 30000; 1000
    // rendered frames then bring it to 31000.
    ASSERT_TRUE(voice->SubmitBuffer(data, 30000, false, nullptr));
    EXPECT_EQ(voice->GetSamplesPlayed(), 30000u);
    voice->Start(kCommitNow);
    Rms(1000);
    EXPECT_GE(voice->GetSamplesPlayed(), 31000u);
    // 44100 is one past the last frame, 44099. That check comes before the one for a queued
    // buffer, which would refuse this call too.
    EXPECT_FALSE(voice->SubmitBuffer(data, kRate, false, nullptr));
}

TEST_F(Loopback, ReverbSendLeavesATailAfterTheSourceStops)
{
    // Plays a tenth of a second into the reverb slot, renders 441 frames past its end, and then
    // measures half a second in which only the reverb can sound.
    auto tail = [&](int preset) {
        EXPECT_TRUE(device->SetReverb(0, GetNamedReverbPreset(preset), kCommitNow));
        auto data = Data(Sine(4410, 0.5f));
        auto voice = device->CreateVoice({1, kRate, 16}, nullptr, 0);
        EXPECT_TRUE(voice->SubmitBuffer(data, 0, false, nullptr));
        voice->SetSendLevel(1.0f, kCommitNow);
        voice->Start(kCommitNow);
        Rms(4410 + 441);
        return Rms(kRate / 2).first;
    };
    // Measured first, before a louder environment has sounded whose tail could spoil the exact
    // zero.
    EXPECT_EQ(tail(FindReverbPreset("default")), 0.0) << "the default environment is silent";
    const double cave = tail(FindReverbPreset("CAVE"));
    const double cell = tail(FindReverbPreset("PaddedCell"));
    EXPECT_GT(cave, 1e-3);
    EXPECT_LT(cell, cave / 4) << "a padded cell dies away long before a cave";
    EXPECT_EQ(FindReverbPreset("plate"), 29);
    EXPECT_EQ(FindReverbPreset("nowhere"), -1);
}

TEST_F(Loopback, BlocksOfAnyLengthJoinIntoTheSameStream)
{
    // Two devices play the same sound; one is rendered in blocks of odd lengths, one in a single block.
    Device::Options o;
    o.device = kLoopbackDevice;
    std::string error;
    auto whole = Device::Open(o, error);
    ASSERT_TRUE(whole) << error;
    const std::vector<int16_t> pcm = Sine(kRate, 0.5f);
    // The voice holds its own reference to the data, so the local one may go when this returns.
    auto play = [&](Device& d) {
        auto data = d.CreateSampleData({1, kRate, 16}, pcm.data(), uint32_t(pcm.size() * 2));
        auto voice = d.CreateVoice({1, kRate, 16}, nullptr, -1);
        EXPECT_TRUE(voice->SubmitBuffer(data, 0, false, nullptr));
        voice->Start(kCommitNow);
        return voice;
    };
    auto a = play(*device), b = play(*whole);
    std::vector<float> pieces;
    // Together 1173 frames. Apart from the 4, no length is a multiple of the four-frame groups the
    // mixer works in, so blocks may end inside a group and the next one has to go on from there.
    for (int n : {101, 3, 1, 2, 55, 4, 7, 999, 1}) {
        std::vector<float> part(size_t(n) * 2);
        ASSERT_TRUE(device->Render(part.data(), n));
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    std::vector<float> once(pieces.size());
    ASSERT_TRUE(whole->Render(once.data(), int(once.size() / 2)));
    EXPECT_EQ(pieces, once);
}

TEST_F(Loopback, StreamBufferQueuesInOrderAndSetsEachNotificationAsItIsPassed)
{
    // Four segments of 440 mono frames; a notification at the last byte of each.
    constexpr uint32_t kSegment = 440 * 2;
    BufferDesc desc;
    desc.caps = kBufferCtrlPositionNotify | kBufferCtrlVolume;
    desc.bytes = 4 * kSegment;
    int result = -1;
    std::unique_ptr<SoundBuffer> buffer = device->CreateSoundBuffer(desc, result);
    ASSERT_TRUE(buffer) << result;
    ASSERT_TRUE(buffer->IsStreamBuffer());
    Zint::Event events[4];
    std::vector<NotifyPosition> positions;
    // Bytes 879, 1759, 2639 and 3519. The call below with 3520, one past the last byte, is
    // refused.
    for (uint32_t k = 0; k < 4; ++k)
        positions.push_back({(k + 1) * kSegment - 1, &events[k]});
    ASSERT_EQ(buffer->SetNotificationPositions(positions), kBufferOk);
    EXPECT_EQ(buffer->SetNotificationPositions({{desc.bytes, &events[0]}}), kBufferErrInvalidParam);

    const std::vector<int16_t> pcm = Sine(4 * 440, 0.5f);
    auto queue = [&](uint32_t offset, uint32_t bytes) {
        void *first = nullptr, *second = nullptr;
        uint32_t n1 = 0, n2 = 0;
        EXPECT_EQ(buffer->Lock(offset, bytes, &first, &n1, &second, &n2), kBufferOk);
        std::memcpy(first, reinterpret_cast<const uint8_t*>(pcm.data()) + offset, n1);
        return buffer->Unlock(first, n1, second, 0);
    };
    void *first = nullptr, *second = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Nothing is queued yet, so the next region has to begin at byte 0, not 880.
    EXPECT_EQ(buffer->Lock(kSegment, kSegment, &first, &n1, &second, &n2), kBufferErrInvalidParam)
        << "a region must follow what is queued";
    ASSERT_EQ(queue(0, 2 * kSegment), kBufferOk);
    ASSERT_EQ(queue(2 * kSegment, 2 * kSegment), kBufferOk);
    // All 3520 bytes are waiting, so even a single frame is refused until some have played.
    EXPECT_EQ(buffer->Lock(0, 2, &first, &n1, &second, &n2), kBufferErrInvalidCall) << "no more than the buffer's size waits";
    // Both start at 1 so that the zeros are seen to be written. The write position has gone round:
    // 3520 wraps to 0.
    uint32_t play = 1, write = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), kBufferOk);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u) << "the whole buffer is queued";

    ASSERT_EQ(buffer->Play(true), kBufferOk);
    EXPECT_EQ(buffer->SetCurrentPosition(0), kBufferErrInvalidCall) << "not while playing";
    // Blocks of whole groups of four frames, which the mixer renders exactly.
    struct Step {
        // Frames played add up to 436, 440, 1320 and 1760. Byte 879 belongs to frame 439, so the
        // first event comes only with the second step, and the 880 frames of the third pass two
        // positions.
        int frames;
        bool set[4];
    } steps[] = {{436, {false, false, false, false}}, {4, {true, false, false, false}},
                 {880, {false, true, true, false}},
                 {440, {true, true, true, true}}};   // the last position, and all is played out
    for (const Step& s : steps) {
        std::vector<float> out(size_t(s.frames) * 2);
        ASSERT_TRUE(device->Render(out.data(), s.frames));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(events[k].IsSet(), s.set[k]) << "after " << s.frames << " frames, notification " << k;
        for (Zint::Event& e : events)
            e.Reset();
    }
    // Played out: the source waits silently for more, its events set at every look meanwhile, and
    // plays what is queued as soon as it comes.
    EXPECT_LT(Rms(440).first, 1e-6);
    EXPECT_TRUE(events[0].IsSet() && events[3].IsSet());
    ASSERT_EQ(queue(0, kSegment), kBufferOk);
    EXPECT_GT(Rms(440).first, 0.1);
}

TEST(Reverb, I3DL2ConversionHoldsValuesToTheirRanges)
{
    I3DL2Reverb e;
    // Levels are in hundredths of a decibel: room 0 is gain 1, and reverb 2000 is 10 to the power
    // 2000 / 2000, or 10. The mix of 150 percent is held to 100 and the decay of 30 seconds to 20.
    e.room = 0;
    e.wetDryMix = 150.0f;
    e.decayTime = 30.0f;
    e.reverb = 2000;
    const ReverbProperties r = ConvertI3DL2(e);
    EXPECT_FLOAT_EQ(r.gain, 1.0f);
    EXPECT_FLOAT_EQ(r.wetLevel, 1.0f);
    EXPECT_FLOAT_EQ(r.decayTime, 20.0f);
    EXPECT_NEAR(r.lateReverbGain, 10.0f, 1e-4);
    EXPECT_FLOAT_EQ(ConvertI3DL2(I3DL2Reverb{}).gain, 0.0f);
}

TEST(Devices, NullDevicePlaysBuffersOutInRealTime)
{
    Device::Options o;
    o.device = kNullDevice;
    std::string error;
    auto device = Device::Open(o, error);
    ASSERT_TRUE(device) << error;
    // Nothing plays: nothing is mixed (a mix of silence kept a core's few percent busy).
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(device->GetMixedFrames(), 0u);
    Recorder rec;
    std::vector<int16_t> pcm = Sine(441, 0.5f);
    auto data = device->CreateSampleData({1, kRate, 16}, pcm.data(), uint32_t(pcm.size() * 2));
    auto voice = device->CreateVoice({1, kRate, 16}, &rec, -1);
    ASSERT_TRUE(voice->SubmitBuffer(data, 0, false, nullptr));
    voice->Start(kCommitNow);
    // The buffer lasts 10 ms but the device runs on its own time, so this polls for about a second
    // at most, or until both calls are in.
    for (int i = 0; i < 200 && rec.Calls().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"start", "end"}));
    // The hundredth of a second was mixed as it played; once it ended the mix rests again.
    const uint64_t played = device->GetMixedFrames();
    EXPECT_GE(played, 441u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Mixing on through the 40 ms would add about 1764 frames; at most 882, or 20 ms, are allowed
    // for winding down.
    EXPECT_LE(device->GetMixedFrames() - played, uint64_t(kRate / 50));
    // Render fails here because this device is not the loopback one; an unknown device number
    // gives no device and a message.
    EXPECT_FALSE(device->Render(nullptr, 16));
    o.device = 1000;
    EXPECT_FALSE(Device::Open(o, error));
    EXPECT_EQ(error, "no device 1000");
}

TEST(Positional, PanDistanceCurveAndDoppler)
{
    const CurvePoint linear[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    const DistanceCurve curve{linear, 2};
    // The speed of sound is 100 units a second here, and the curve falls from 1 to 0 over 100
    // units, so an emitter 50 away has level 0.5.
    Positional3D calc(100.0f);
    Listener3D listener;
    Emitter3D emitter;
    emitter.volumeCurve = &curve;
    emitter.curveDistanceScaler = 100.0f;
    DspSettings dsp;
    const struct {
        Vec3 at;
        float left, right, angle;
    } cases[] = {
        {{-50, 0, 0}, 0.5f, 0.0f, float(-M_PI / 2)},                      // left, half way
        {{50, 0, 0}, 0.0f, 0.5f, float(M_PI / 2)},                        // right
        {{0, 0, 25}, 0.75f * 0.70710678f, 0.75f * 0.70710678f, 0.0f},      // ahead
        {{0, 0, 200}, 0.0f, 0.0f, 0.0f},                                  // beyond the curve
        {{0, 0, -30}, 0.7f * 0.70710678f, 0.7f * 0.70710678f, float(M_PI)}, // behind
    };
    for (const auto& c : cases) {
        emitter.position = c.at;
        calc.Calculate(listener, emitter, kCalcMatrix, dsp);
        // Ahead or behind, the level is split evenly by power: 0.75 at 25 units becomes 0.75 *
        // 0.707 on each side.
        EXPECT_NEAR(dsp.matrix[0], c.left, 1e-5) << c.at.x << " " << c.at.z;
        EXPECT_NEAR(dsp.matrix[1], c.right, 1e-5) << c.at.x << " " << c.at.z;
        EXPECT_NEAR(dsp.EmitterToListenerAngle(), c.angle, 1e-6) << c.at.x << " " << c.at.z;
    }
    // Inside the inner radius the pan fades to the centre.
    emitter.innerRadius = 10.0f;
    emitter.position = {-5, 0, 0};
    calc.Calculate(listener, emitter, kCalcMatrix, dsp);
    // At 5 of 10 units the pan is half way from the centre, pi/4, to hard left, pi/2. That is 3
    // pi/8, whose tangent 2.414 is the ratio of left to right.
    EXPECT_NEAR(dsp.matrix[0] / dsp.matrix[1], std::tan(3 * M_PI / 8), 1e-4);
    // An emitter coming closer at a fifth of the speed of sound sounds a quarter higher.
    emitter.position = {0, 0, 50};
    emitter.velocity = {0, 0, -20};
    calc.Calculate(listener, emitter, kCalcDoppler, dsp);
    EXPECT_NEAR(dsp.dopplerFactor, 1.25f, 1e-5);
    float v = -1;
    // A curve without points gives no value; the linear one gives 1 - 0.25 at a quarter.
    EXPECT_FALSE(EvaluateCurve(DistanceCurve{}, 0.5f, v));
    EXPECT_TRUE(EvaluateCurve(curve, 0.25f, v));
    EXPECT_FLOAT_EQ(v, 0.75f);
}

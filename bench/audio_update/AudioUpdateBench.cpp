// SoundManager::Update with 256 running 3D effects (looped WAV sounds in a game folder made here) and a
// listener that moves every update, against the floor: setting the positions and gains of the same
// number of OpenAL sources directly. Both run in one program on the loopback device; the table gives
// the time per update and the ratio (the target is within 2x).
#include "Audio/SoundManager.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "QuietOutput.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/Timer.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "RunTimes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Zint;

// Read by both benchmarks, so the manager and the bare sources carry the same count. main may
// replace it, and must do so before the benchmarks run.
int g_Effects = 256;

// Builds one second of a 440 Hz tone as a complete 16-bit mono WAV in memory. The tone makes 440
// whole cycles in the 44100 frames, so it loops without a jump. DirectSources skips the header by
// a fixed 44 bytes, so a chunk added here must change that offset too.
std::string Wav()
{
    const int frames = 44100;
    std::string out = "RIFF";
    // WAV numbers are little-endian: the lowest byte goes out first, whatever the byte order of
    // the host.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i) & 0xFF)); };
    auto u16 = [&](uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8 & 0xFF)); };
    // The RIFF size leaves out the eight bytes of the tag and of the size itself: 36 remaining
    // header bytes plus 88200 of samples give 88236.
    u32(36 + frames * 2);
    out += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    out += "data";
    u32(frames * 2);
    for (int i = 0; i < frames; ++i)
        u16(uint16_t(int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0))));
    return out;
}

// The listener's path: a circle through the field of effects.
Vector3 ListenerAt(int64_t step)
{
    // A step turns the listener by about one degree, so a lap takes about 360 updates. The modulo
    // holds the angle below 63 radians, where a float still resolves such a step however long the
    // run is.
    const float a = float(step % 3600) * 0.01745f;
    return {120.0f * std::cos(a), 10.0f, 120.0f * std::sin(a)};
}

// Scatters the effects over -100 to 99 on x and z with no random state, so both benchmarks get the
// same field. Effect 3 gives 111 and 273 % 200 = 73, hence {11, 0, -27}. The pattern repeats after
// 200 effects.
Vector3 EffectAt(int i) { return {float((i * 37) % 200) - 100.0f, 0.0f, float((i * 91) % 200) - 100.0f}; }

void ManagerUpdate(benchmark::State& state)
{
    Bench::QuietOutput silent;
    SetOutputDevice(&silent);
    InitTimer();
    const std::filesystem::path game = std::filesystem::temp_directory_path() / ("zint_audio_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(game / "Sounds");
    std::ofstream(game / "Sounds/tone.wav", std::ios::binary) << Wav();
    SetPathID("game", (game.string() + "/").c_str());
    {
        // The inner scope destroys the manager before the path alias is cleared, the folder
        // removed and the output device reset.
        SoundManager manager;
        if (!manager.Init(nullptr, 2, 0, 2, kSoundDeviceLoopback)) {
            state.SkipWithError("no loopback device");
            return;
        }
        manager.m_UseSoftwareBuffers = true;
        SoundEffectDesc desc;
        desc.sounds = {"Sounds\\tone.wav"};
        desc.minDistance = 10.0f;
        desc.maxDistance = 1000.0f;
        // The square is a separate field and has to follow maxDistance. The listener circles at
        // 120 and the effects lie at most about 141 from the centre, so no distance exceeds about
        // 262, well inside 1000.
        desc.maxDistanceSquared = desc.maxDistance * desc.maxDistance;
        desc.flags = SFX_LOOPED;
        desc.volumeCurve = 2;
        std::vector<int> handles;
        for (int i = 0; i < g_Effects; ++i) {
            const Vector3 at = EffectAt(i);
            handles.push_back(manager.StartSoundEffect(&desc, &at));
        }
        // An untimed update with no time elapsed takes whatever the first update after the starts
        // costs out of the measurement.
        manager.Update(0.0f);
        int64_t step = 0;
        for (auto _ : state) {
            IAudioListener* listener = manager.GetListener();
            // Moving the listener is part of the timed work. The position differs from one update
            // to the next, so distances and directions must be worked out afresh.
            listener->SetPosition(ListenerAt(step++));
            listener->SetVelocity(Vector3::Zero);
            listener->SetOrientFront({0.0f, 0.0f, 1.0f});
            listener->SetOrientTop({0.0f, 1.0f, 0.0f});
            listener->Commit(false);
            // The step passed is a fixed 1/60 s, however long the iteration really took.
            manager.Update(1.0f / 60.0f);
        }
        // Read after the loop and before StopAll: a count below g_Effects means that some effects
        // did not start or did not last.
        state.counters["effects"] = manager.GetNumEffects();
        manager.StopAll();
    }
    SetPathID("game", nullptr);
    std::filesystem::remove_all(game);
    SetOutputDevice(nullptr);
}

// The floor: the same number of sources on the loopback device, positions and gains set directly.
void DirectSources(benchmark::State& state)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    // Pairs of attribute and value, ended by the 0. The 1024 mono sources are a request that
    // leaves room above the default 256.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY,
                            44100, ALC_MONO_SOURCES, 1024, 0};
    ALCcontext* context = device ? alcCreateContext(device, attrs) : nullptr;
    if (!context) {
        state.SkipWithError("no loopback device");
        return;
    }
    // The al calls below act on the current context, so this has to come first.
    alcMakeContextCurrent(context);
    const std::string wav = Wav();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // Past the 44 header bytes lie the 88200 bytes of samples. All the sources share this one
    // buffer.
    alBufferData(buffer, AL_FORMAT_MONO16, wav.data() + 44, ALsizei(wav.size() - 44), 44100);
    std::vector<ALuint> sources(static_cast<size_t>(g_Effects));
    alGenSources(ALsizei(sources.size()), sources.data());
    for (ALuint s : sources) {
        alSourcei(s, AL_BUFFER, ALint(buffer));
        alSourcei(s, AL_LOOPING, AL_TRUE);
    }
    alSourcePlayv(ALsizei(sources.size()), sources.data());
    int64_t step = 0;
    for (auto _ : state) {
        const Vector3 l = ListenerAt(step++);
        // Holds the changes back until alProcessUpdatesSOFT, so that the mixer takes the whole
        // update as one batch.
        alDeferUpdatesSOFT();
        for (int i = 0; i < g_Effects; ++i) {
            const Vector3 at = EffectAt(i);
            // The OpenAL listener stays at the origin and its movement is subtracted here. At step
            // 0 it stands at {120, 10, 0}, so effect 0 at {-100, 0, -100} is set to {-220, -10,
            // -100}.
            alSource3f(sources[size_t(i)], AL_POSITION, at.x - l.x, at.y - l.y, at.z - l.z);
            // The gain swings between 0 and 1 and changes with each step, so the call brings a new
            // value.
            alSourcef(sources[size_t(i)], AL_GAIN, 0.5f + 0.5f * std::sin(float(step + i)));
        }
        alProcessUpdatesSOFT();
    }
    alSourceStopv(ALsizei(sources.size()), sources.data());
    // Sources go before the buffer, since OpenAL refuses to delete a buffer still attached to one.
    // The context is then released before it is destroyed, and the device is closed last.
    alDeleteSources(ALsizei(sources.size()), sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

} // namespace

int main(int argc, char** argv)
{
    // A leading count is removed before the benchmark library parses the arguments: the program
    // name moves into its slot and argv advances by one. Text that is not a number reads as 0 and
    // becomes 1.
    if (argc > 1 && argv[1][0] != '-') {
        g_Effects = std::max(1, std::atoi(argv[1]));
        argv[1] = argv[0];
        ++argv, --argc;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("SoundManager::Update", ManagerUpdate)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("OpenAL sources set directly", DirectSources)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    Bench::RunTimes recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // The keys must match the registered names letter for letter. If either time is not positive,
    // no ratio is printed, which also avoids dividing by zero.
    const double manager = recorder.times["SoundManager::Update"], floor = recorder.times["OpenAL sources set directly"];
    if (manager > 0 && floor > 0)
        std::printf("\n%d 3D effects, moving listener: %.1f us an update, floor %.1f us: ratio %.2f (target within 2x)\n",
                    g_Effects, manager, floor, manager / floor);
    benchmark::Shutdown();
    return 0;
}

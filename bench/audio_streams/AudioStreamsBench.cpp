// 32 streams of the buffer-based back end playing at once, looping, on the loopback device: the CPU
// time the one stream thread spends per second of audio, against the floor of decoding the same Ogg
// files for the same time with libvorbisfile alone. The files (eight stereo files of 10 seconds, each
// streamed four times) are encoded here with libvorbisenc. Prints both and the ratio (target within
// 1.3x).
#include "Audio/AudioServerDS7.h"
#include "Audio/tests/OggEncode.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "QuietOutput.h"
#include "Kernel/Timer.h"

#include <vorbis/vorbisfile.h>

#include "RunTimes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Zint;

constexpr int kRate = 44100;
constexpr int kFiles = 8;
constexpr int kSeconds = 10;
int g_Streams = 32;

struct Files {
    Files()
    {
        folder = std::filesystem::temp_directory_path() / ("zint_streams_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::mt19937 noise(11);
        for (int f = 0; f < kFiles; ++f) {
            std::vector<int16_t> pcm(size_t(kSeconds) * kRate * 2);
            for (size_t i = 0; i < pcm.size() / 2; ++i) {
                const double t = double(i) / kRate;
                pcm[2 * i] = int16_t(9000.0 * std::sin(2.0 * M_PI * (220.0 + 40.0 * f) * t));
                pcm[2 * i + 1] = int16_t(int(noise() % 12000) - 6000);
            }
            paths.push_back((folder / ("music" + std::to_string(f) + ".ogg")).string());
            bool ok = false;
            std::ofstream(paths.back(), std::ios::binary) << Test::EncodeOggVorbis(pcm, 2, kRate, 0.4f, ok);
        }
    }
    ~Files() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    std::vector<std::string> paths;
};

Files& TheFiles()
{
    static Files files;
    return files;
}

double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One iteration: one second of audio of every stream, mixed 10 ms at a time; its time is the CPU the
// stream thread used meanwhile.
void StreamThread(benchmark::State& state)
{
    Bench::QuietOutput silent;
    SetOutputDevice(&silent);
    InitTimer();
    {
        AudioServerDS7 server;
        if (!server.Init(nullptr, kRate, 2, kSoundDeviceLoopback, 0)) {
            state.SkipWithError("no loopback device");
            return;
        }
        std::vector<IAudioStream*> streams;
        for (int i = 0; i < g_Streams; ++i) {
            IAudioStream* s = server.OpenStream(TheFiles().paths[size_t(i % kFiles)].c_str(), 0);
            if (!s || !s->Play(true, 0.0f)) {
                state.SkipWithError("a stream did not open");
                return;
            }
            streams.push_back(s);
        }
        std::vector<float> block(size_t(kRate / 100) * 2);
        for (auto _ : state) {
            const double before = AudioStreamDS7::GetThreadCpuSeconds();
            for (int k = 0; k < 100; ++k)
                server.RenderLoopback(block.data(), kRate / 100);
            state.SetIterationTime(AudioStreamDS7::GetThreadCpuSeconds() - before);
        }
        for (IAudioStream* s : streams)
            server.DeleteStream(s);
    }
    SetOutputDevice(nullptr);
}

// The floor: the same number of decoders of the same files, one second of each an iteration, in the
// stream's segment sizes.
void DecodeOnly(benchmark::State& state)
{
    std::vector<OggVorbis_File> files(static_cast<size_t>(g_Streams));
    for (int i = 0; i < g_Streams; ++i)
        if (ov_fopen(TheFiles().paths[size_t(i % kFiles)].c_str(), &files[size_t(i)]) != 0) {
            state.SkipWithError("a file did not open");
            return;
        }
    constexpr int kSecondBytes = kRate * 4;
    constexpr int kSegment = 33072;
    std::vector<char> out(kSegment);
    
    for (auto _ : state) {
        const double before = ThreadCpu();
        for (int i = 0; i < g_Streams; ++i) {
            OggVorbis_File& vf = files[size_t(i)];
            for (int done = 0; done < kSecondBytes;) {
                int bitstream = 0;
                const long got = ov_read(&vf, out.data(), std::min(kSegment, kSecondBytes - done), 0, 2, 1, &bitstream);
                if (got <= 0) {
                    ov_raw_seek(&vf, 0);
                    continue;
                }
                done += int(got);
            }
        }
        state.SetIterationTime(ThreadCpu() - before);
    }
    for (OggVorbis_File& vf : files)
        ov_clear(&vf);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && argv[1][0] != '-') {
        g_Streams = std::max(1, std::atoi(argv[1]));
        argv[1] = argv[0];
        ++argv, --argc;
    }
    benchmark::Initialize(&argc, argv);
    TheFiles();
    benchmark::RegisterBenchmark("stream thread, 1 s of audio", StreamThread)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("libvorbisfile alone, 1 s of audio", DecodeOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
    Bench::RunTimes recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const double streams = recorder.times["stream thread, 1 s of audio"], floor = recorder.times["libvorbisfile alone, 1 s of audio"];
    if (streams > 0 && floor > 0)
        std::printf("\n%d streams: stream thread %.2f ms of CPU a second of audio, decoding alone %.2f ms: ratio %.2f (target within 1.3x)\n",
                    g_Streams, streams, floor, streams / floor);
    benchmark::Shutdown();
    return 0;
}

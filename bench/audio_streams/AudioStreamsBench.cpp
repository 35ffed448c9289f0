// 32 streams of the buffer-based back end playing at once, looping, on the loopback device: the CPU
// time the one stream thread spends per second of audio, against the floor of decoding the same Ogg
// files for the same time with libvorbisfile alone. The files (eight stereo files of 10 seconds, each
// streamed four times) are encoded here with libvorbisenc. Prints both and the ratio (target within
// 1.3x).
#include "Audio/AudioServerDS7.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Timer.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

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

class Silent : public OutputDevice {
public:
    void Output(const char*) override {}
};

// Interleaved stereo 16-bit PCM as Ogg Vorbis.
std::string EncodeOgg(const std::vector<int16_t>& pcm)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, kRate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    std::string out;
    ogg_page page;
    auto flush = [&](bool all) {
        while (all ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        }
    };
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    flush(true);
    const size_t frames = pcm.size() / 2;
    for (size_t at = 0;; at += 1024) {
        const int n = int(std::min<size_t>(1024, frames - std::min(frames, at)));
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer[c][i] = float(pcm[2 * (at + size_t(i)) + size_t(c)]) / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, n);
        ogg_packet packet;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                flush(false);
            }
        }
        if (n == 0)
            break;
    }
    flush(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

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
            std::ofstream(paths.back(), std::ios::binary) << EncodeOgg(pcm);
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
    Silent silent;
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

class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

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
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const double streams = recorder.times["stream thread, 1 s of audio"], floor = recorder.times["libvorbisfile alone, 1 s of audio"];
    if (streams > 0 && floor > 0)
        std::printf("\n%d streams: stream thread %.2f ms of CPU a second of audio, decoding alone %.2f ms: ratio %.2f (target within 1.3x)\n",
                    g_Streams, streams, floor, streams / floor);
    benchmark::Shutdown();
    return 0;
}

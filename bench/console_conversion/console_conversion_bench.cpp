// A 2048 x 2048 texture with its mips to a DXT5 console file against libsquish compressing the same
// levels, and a 60-second stereo sound to xWMA against libavcodec encoding the same samples alone.
#include "GameExport/XBoxAudio.h"
#include "GameExport/XboxTextureFile.h"
#include "Platform/consolekit/ConsoleTexture.h"
#include "Platform/consolekit/WaveFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Keep this a power of two: Levels() halves it down to 1 and indexes each parent level as exactly
// twice as wide as its child.
constexpr uint32_t kEdge = 2048;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 60;

// The first call makes the folder and later calls return the same path. mkdtemp overwrites the X's
// in place, so the template has to be a writable string.
const fs::path& Folder()
{
    static const fs::path folder = [] {
        std::string tmpl = (fs::temp_directory_path() / "console_bench_XXXXXX").string();
        return fs::path(mkdtemp(tmpl.data()));
    }();
    return folder;
}

// The chain of A8R8G8B8 levels, each a box filter of the one above.
const std::vector<std::vector<uint32_t>>& Levels()
{
    // Built on the first call and then shared. Both texture benchmarks fetch it before their timed
    // loops, so generating the pixels is not measured.
    static const std::vector<std::vector<uint32_t>> levels = [] {
        std::vector<std::vector<uint32_t>> out;
        std::vector<uint32_t> top(size_t(kEdge) * kEdge);
        // Multiplication binds before the xor. For x = 10, y = 4 alpha is 70 ^ 12 = 74, red 10,
        // green 4 and blue 14 >> 3 = 1, giving 0x4A0A0401.
        for (uint32_t y = 0; y < kEdge; ++y)
            for (uint32_t x = 0; x < kEdge; ++x)
                top[size_t(y) * kEdge + x] = uint32_t((x * 7 ^ y * 3) & 0xFF) << 24 | (x & 0xFF) << 16 | (y & 0xFF) << 8 |
                                             ((x + y) >> 3 & 0xFF);
        out.push_back(std::move(top));
        // Runs from 1024 down to 1, where halving gives 0 and ends the loop: 11 levels, 12 with
        // the top one.
        for (uint32_t s = kEdge / 2; s >= 1; s /= 2) {
            // This reference is valid only until the push_back below, which may reallocate the
            // outer vector, so it is taken afresh for each level.
            const auto& up = out.back();
            std::vector<uint32_t> level(size_t(s) * s);
            for (uint32_t y = 0; y < s; ++y)
                for (uint32_t x = 0; x < s; ++x) {
                    uint32_t sum[4] = {};
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx) {
                            // The parent is 2 * s texels wide. With s = 1024, x = 3, y = 5 the
                            // four reads cover columns 6 and 7 of rows 10 and 11, starting at
                            // index 10 * 2048 + 6 = 20486.
                            const uint32_t p = up[size_t(2 * y + dy) * (2 * s) + 2 * x + dx];
                            for (int c = 0; c < 4; ++c)
                                sum[c] += p >> (8 * c) & 0xFF;
                        }
                    uint32_t v = 0;
                    // A sum is at most 4 * 255 = 1020, so the truncated average fits in 8 bits and
                    // cannot spill into the next channel.
                    for (int c = 0; c < 4; ++c)
                        v |= (sum[c] / 4) << (8 * c);
                    level[size_t(y) * s + x] = v;
                }
            out.push_back(std::move(level));
        }
        return out;
    }();
    return levels;
}

void ConsoleTextureDxt5(benchmark::State& state)
{
    const auto& levels = Levels();
    const std::string path = (Folder() / "t.ztx").string();
    for (auto _ : state) {
        Zint::XboxTextureFile file;
        file.Init(int(kEdge), int(kEdge), 0, int(levels.size()), 21, 0);
        // The third argument is the row length in bytes, four per pixel: 8192 for level 0, 4 for
        // level 11.
        for (size_t l = 0; l < levels.size(); ++l)
            file.SetLevel(0, int(l), int(std::max(1u, kEdge >> l) * 4), levels[l].data());
        if (file.Write(path.c_str(), Zint::ConsoleKit::FourCode('D', 'X', 'T', '5'), false, 0) != Zint::XBOX_TEXTURE_WRITTEN)
            state.SkipWithError("the console texture was not written");
    }
}

// The channel reordering is timed along with the compression, but no file is written. Both buffers
// live outside the loop, so after the first and largest level the resizes reuse their memory.
void SquishFloor(benchmark::State& state)
{
    const auto& levels = Levels();
    std::vector<uint8_t> rgba, blocks;
    for (auto _ : state) {
        for (size_t l = 0; l < levels.size(); ++l) {
            const int s = int(std::max(1u, kEdge >> l));
            rgba.resize(size_t(s) * s * 4);
            for (size_t i = 0; i < levels[l].size(); ++i) {
                const uint32_t p = levels[l][i];
                // squish reads bytes in the order R, G, B, A, so 0x4A0A0401 becomes 10, 4, 1, 74.
                rgba[i * 4] = uint8_t(p >> 16), rgba[i * 4 + 1] = uint8_t(p >> 8), rgba[i * 4 + 2] = uint8_t(p),
                       rgba[i * 4 + 3] = uint8_t(p >> 24);
            }
            // DXT5 takes 16 bytes per 4 x 4 block, with partial blocks rounded up: 4,194,304 bytes
            // for the top level and still 16 for the 1 x 1 level.
            blocks.resize(size_t(squish::GetStorageRequirements(s, s, squish::kDxt5)));
            squish::CompressImage(rgba.data(), s, s, blocks.data(), squish::kDxt5 | squish::kColourClusterFit);
            benchmark::DoNotOptimize(blocks.data());
        }
    }
}

// Interleaved stereo, left in the even entries and right in the odd: 44100 * 60 * 2 = 5,292,000
// values. The amplitudes stay below 32767, so the casts cannot overflow.
const std::vector<int16_t>& Samples()
{
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(size_t(kRate) * kSeconds * 2);
        for (size_t i = 0; i < s.size() / 2; ++i) {
            s[2 * i] = int16_t(9000 * std::sin(2 * M_PI * 440 * double(i) / kRate));
            s[2 * i + 1] = int16_t(7000 * std::sin(2 * M_PI * 660 * double(i) / kRate));
        }
        return s;
    }();
    return samples;
}

void XwmaConvert(benchmark::State& state)
{
    // The wave file is built and written before the timed loop, so only the conversion calls are
    // measured. The frame count is half the sample count, 2,646,000.
    const auto wave = Zint::ConsoleKit::MakePcmWave(Samples().data(), Samples().size() / 2, 2, kRate);
    if (FILE* f = std::fopen((Folder() / "music.ogg.ncf").c_str(), "wb")) {
        std::fwrite(wave.data(), 1, wave.size(), f);
        std::fclose(f);
    }
    for (auto _ : state)
        if (!Zint::EncodeOggToXwma(Folder().c_str(), "music.ogg", "music.ogg.tmp"))
            state.SkipWithError("the xWMA file was not written");
}

void AvcodecFloor(benchmark::State& state)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    for (auto _ : state) {
        // A drained encoder accepts no more frames, so each iteration opens a new context, and
        // that setup is part of the measured time.
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = int(kRate);
        ctx->bit_rate = 96000;
        av_channel_layout_default(&ctx->ch_layout, 2);
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        // frame_size is known only after avcodec_open2. The sample count, format and channel
        // layout must all be set before av_frame_get_buffer, which sizes the planes from them.
        frame->nb_samples = ctx->frame_size;
        frame->format = ctx->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        const auto& s = Samples();
        const size_t frames = s.size() / 2;
        for (size_t pos = 0; pos < frames; pos += size_t(ctx->frame_size)) {
            // The encoder may still hold a reference to the previous buffer; this gives the frame
            // its own copy when it is shared.
            av_frame_make_writable(frame);
            for (int c = 0; c < 2; ++c) {
                float* dst = reinterpret_cast<float*>(frame->extended_data[c]);
                // Splits the interleaved samples into one plane per channel, scaled to the range
                // -1 to 1 (9000 becomes about 0.275). Past the end the last frame is filled with
                // silence.
                for (int i = 0; i < ctx->frame_size; ++i)
                    dst[i] = pos + size_t(i) < frames ? float(s[(pos + size_t(i)) * 2 + size_t(c)]) / 32768.0f : 0.0f;
            }
            avcodec_send_frame(ctx, frame);
            // Packets are discarded unread; the loop ends when the encoder wants more input.
            while (avcodec_receive_packet(ctx, packet) == 0)
                av_packet_unref(packet);
        }
        // A null frame starts the drain, so the packets the encoder still holds are produced and
        // counted in the time.
        avcodec_send_frame(ctx, nullptr);
        while (avcodec_receive_packet(ctx, packet) == 0)
            av_packet_unref(packet);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
}

// A fixed count of 3 replaces the library's own choice of iterations, so each conversion and its
// floor do the same number of passes.
BENCHMARK(ConsoleTextureDxt5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SquishFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(XwmaConvert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AvcodecFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the runs, which use the folder. If none of them asked for it, this call creates
    // it and removes it at once.
    fs::remove_all(Folder());
    return 0;
}

// Console sounds: the XMA2 file around a test encoder's payload (header bytes, reversed fields, the
// rebuilt channel mask), the missing encoder, and xWMA encoded from a sine companion, read back with
// a reader of its own and decoded with libavcodec's WMA 2 decoder.
#include "GameExport/XBoxAudio.h"

#include "GameExport/tests/ExportTestBytes.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/consolekit/WaveFile.h"
#include "Platform/consolekit/XwmaEncoder.h"
#include "Platform/win32/tests/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;
using ConsoleKit::Xma2Input;
using ConsoleKit::Xma2Output;

// The console files store their numbers high byte first. The caller must make sure that four bytes
// exist at the position.
uint32_t Be32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }
uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
// Takes four characters as they lie in the file. Tags are stored as reversed words too, so "RIFF"
// reads as "FFIR" and "fmt " as " tmf".
std::string Tag(const Bytes& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }
Bytes FileBytes(const std::string& path)
{
    const std::string s = ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

// Interleaved samples, each channel shifted by one radian from the one before so that the channels
// differ. The amplitude must stay within the 16-bit range, as the result is cast without a clamp.
std::vector<int16_t> Sine(size_t frames, uint16_t channels, uint32_t rate, double hz, double amplitude)
{
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            s[i * channels + c] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + c)));
    return s;
}

void WriteWave(const std::string& path, const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate)
{
    // The wave writer wants frames, not samples, hence the division by the channel count.
    const Bytes b = ConsoleKit::MakePcmWave(samples.data(), samples.size() / channels, channels, rate);
    WriteFileBytes(path, std::string(b.begin(), b.end()));
}

// Returns a known payload and fills every field with a distinct value.
class FixedEncoder : public ConsoleKit::IXma2Encoder {
public:
    size_t payload = 1000;
    int result = 0;
    int Encode(const Xma2Input* streams, int count, int quality, uint32_t, uint32_t blockSize, Xma2Output& out) override
    {
        // The channel count is read from the format the caller passed and returned in the record
        // below, so the file shows whether the wave's own count made the whole way.
        seenChannels = streams[0].format[2];
        seenQuality = quality;
        seenBlock = blockSize;
        seenStreams = count;
        out.data.resize(payload);
        // A pattern the tests can compute again for any position: byte 37 is 259 cut to 8 bits,
        // which is 3.
        for (size_t i = 0; i < payload; ++i)
            out.data[i] = uint8_t(i * 7);
        auto& f = out.format;
        // Distinct values show up a field that was swapped, dropped or not reversed. 0xDEADBEEF
        // stands in the place of the channel mask, which the file writer must replace with its
        // own.
        f = {0x0166, uint16_t(seenChannels), 44100, 0x01020304, 0x0506, 0x0708, 34, 1, 0xDEADBEEF, 0x11121314,
             0x15161718, 0x21222324, 0x25262728, 0x31323334, 0x35363738, 0xA1, 0xB2, 0x4142};
        // The output is filled even when the result is a failure, so the caller has to go by the
        // result and not by an empty payload.
        return result;
    }
    int seenChannels = 0, seenQuality = 0, seenStreams = 0;
    uint32_t seenBlock = 0;
};

// Installs a test encoder for one scope. The encoder must be declared before this object, so that
// it is unregistered before it is destroyed. The destructor sets none instead of the previous one,
// so these scopes must not be nested.
struct ScopedEncoder {
    explicit ScopedEncoder(ConsoleKit::IXma2Encoder* e) { ConsoleKit::SetXma2Encoder(e); }
    ~ScopedEncoder() { ConsoleKit::SetXma2Encoder(nullptr); }
};

// Checks the whole XMA2 file byte by byte for mono and stereo.
TEST(Xma2File, HeaderFieldsAndChannelMaskPerChannelCount)
{
    struct Case {
        uint16_t channels;
        size_t payload;
        uint32_t mask;
    };
    // One channel must give the mask 1 and two channels the mask 3. The odd payload of 37 bytes
    // shows that no padding byte is added.
    for (const Case& c : {Case{1, 1000, 1}, Case{2, 37, 3}}) {
        SCOPED_TRACE(c.channels);
        ScopedCollect log;
        TempFolder dir;
        WriteWave(dir / "s.wav", Sine(256, c.channels, 44100, 440, 8000), c.channels, 44100);
        FixedEncoder encoder;
        encoder.payload = c.payload;
        ScopedEncoder scoped(&encoder);
        ASSERT_TRUE(EncodeWaveToXma2(dir.path.c_str(), "s.wav", "s.xma"));
        // What EncodeWaveToXma2 asks of the encoder: a single stream, with the quality and block
        // size fixed by the code under test.
        EXPECT_EQ(encoder.seenChannels, c.channels);
        EXPECT_EQ(encoder.seenQuality, 75);
        EXPECT_EQ(encoder.seenBlock, 64u);
        EXPECT_EQ(encoder.seenStreams, 1);

        const Bytes b = FileBytes(dir / "s.xma");
        // The 80 bytes are 12 for the file header, 8 for the format chunk's header, 52 for the
        // record and 8 for the data chunk's header, so the payload begins at 80.
        ASSERT_EQ(b.size(), 80 + c.payload);
        EXPECT_EQ(Tag(b, 0), "FFIR");
        EXPECT_EQ(Be32(b, 4), 52 + c.payload + 16);
        EXPECT_EQ(Tag(b, 8), "EVAW");
        EXPECT_EQ(Tag(b, 12), " tmf");
        EXPECT_EQ(Be32(b, 16), 52u);
        const Bytes record(b.begin() + 20, b.begin() + 72);
        // The record with each number high byte first and the two single bytes A1 and B2
        // unchanged. The mask takes the place of the encoder's 0xDEADBEEF.
        const Bytes expected = H("0166") + (c.channels == 1 ? H("0001") : H("0002")) + H("0000AC44 01020304 0506 0708 0022 0001") +
                               H("000000") + Bytes{uint8_t(c.mask)} +
                               H("11121314 15161718 21222324 25262728 31323334 35363738 A1 B2 4142");
        EXPECT_EQ(record, expected);
        EXPECT_EQ(Tag(b, 72), "atad");
        EXPECT_EQ(Be32(b, 76), c.payload);
        for (size_t i = 0; i < c.payload; ++i)
            ASSERT_EQ(b[80 + i], uint8_t(i * 7)) << i;
    }
}

// Goes through the reasons for refusing a file one at a time and finally counts the folder's
// entries to show that none of them left output.
TEST(Xma2File, RefusedWithoutEncoderShortRecordOrBadSource)
{
    TempFolder dir;
    WriteWave(dir / "s.wav", Sine(64, 1, 22050, 440, 8000), 1, 22050);
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the literals; plain ones would end at the first of
    // them. The format tag is 3, floating point, which the encoder's wave reader refuses.
    WriteFileBytes(dir / "float.wav", "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0"s + std::string(12, '\0') + "data\0\0\0\0"s);
    {
        // Must come before the encoder is installed below, as this is the case without one.
        ScopedCollect log;
        EXPECT_FALSE(EncodeWaveToXma2(dir.path.c_str(), "s.wav", "s.xma"));
        EXPECT_TRUE(log.Saw("XMA2 encoding is not available"));
        EXPECT_TRUE(log.Saw("s.wav"));
    }
    FixedEncoder encoder;
    ScopedEncoder scoped(&encoder);
    struct Case {
        const char* source;
        const char* line;
    };
    // An encoder is present from here on, so these refusals come from the sources themselves.
    for (const Case& c : {Case{"missing.wav", "WARNING: Can't open file missing.wav"},
                          Case{"float.wav", "WARNING: Can't get wave format float.wav"}}) {
        ScopedCollect log;
        EXPECT_FALSE(EncodeWaveToXma2(dir.path.c_str(), c.source, "s.xma"));
        EXPECT_TRUE(log.Saw(c.line)) << c.source;
    }
    // The encoder still delivers a payload, so this shows that its result is checked before
    // anything is written.
    encoder.result = -1;
    {
        ScopedCollect log;
        EXPECT_FALSE(EncodeWaveToXma2(dir.path.c_str(), "s.wav", "s.xma"));
        EXPECT_TRUE(log.Saw("WARNING: Can't pass xma2 encode for pcm file <s.wav>"));
    }
    ConsoleKit::Xma2Format f;
    const uint8_t data[4] = {1, 2, 3, 4};
    {
        ScopedCollect log;
        // The record needs 52 bytes. With 51 the writer has to refuse before it makes a file; the
        // contents of the record don't matter for that.
        EXPECT_FALSE(WriteXma2File((dir / "short.xma").c_str(), data, 4, f, 51));
        EXPECT_TRUE(log.Saw("shorter than 52"));
    }
    // The record is long enough this time, so the failure comes from the folder that doesn't
    // exist.
    EXPECT_FALSE(WriteXma2File((dir / "no/such/folder/x.xma").c_str(), data, 4, f, 52));
    // Only the two sources are left: nothing was written, no temporary file stayed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 2);
}

// The console-order xWMA file, read back.
struct XwmaRead {
    uint32_t riffSize = 0;
    uint16_t formatTag = 0, channels = 0, blockAlign = 0, bits = 0, extra = 0;
    uint32_t rate = 0, avgBytes = 0;
    std::vector<uint32_t> table;
    Bytes data;
};

// Accepts exactly one layout: format chunk at 12, packet table at 38, its entries from 46 and then
// the data. It shares no code with the writer, so a mistake there is not repeated here.
bool ReadConsoleXwma(const Bytes& b, XwmaRead& r)
{
    // Reads up to byte 45 are covered by the size check, which has to come first.
    if (b.size() < 46 || Tag(b, 0) != "FFIR" || Tag(b, 8) != "AMWX" || Tag(b, 12) != " tmf" || Be32(b, 16) != 18)
        return false;
    r.riffSize = Be32(b, 4);
    r.formatTag = Be16(b, 20);
    r.channels = Be16(b, 22);
    r.rate = Be32(b, 24);
    r.avgBytes = Be32(b, 28);
    r.blockAlign = Be16(b, 32);
    r.bits = Be16(b, 34);
    r.extra = Be16(b, 36);
    if (Tag(b, 38) != "sdpd")
        return false;
    const uint32_t tableSize = Be32(b, 42);
    size_t at = 46;
    // The table must consist of whole words, and the 8 extra bytes leave room for the data chunk's
    // header that is read after it.
    if (tableSize % 4 || at + tableSize + 8 > b.size())
        return false;
    // The position moves along with the entries, so after the loop it stands on the data tag.
    for (uint32_t i = 0; i < tableSize / 4; ++i, at += 4)
        r.table.push_back(Be32(b, at));
    // The data has to end exactly at the end of the file; missing or trailing bytes are both
    // refused.
    if (Tag(b, at) != "atad" || at + 8 + Be32(b, at + 4) != b.size())
        return false;
    r.data.assign(b.begin() + long(at) + 8, b.end());
    return true;
}

// Decodes every packet and flushes the decoder; the samples of each channel.
std::vector<std::vector<float>> DecodeWma2(const XwmaRead& r)
{
    // Made before anything can fail, so the caller gets one vector per channel, empty ones if
    // there is no decoder.
    std::vector<std::vector<float>> out(r.channels);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return out;
    av_channel_layout_default(&ctx->ch_layout, r.channels);
    ctx->sample_rate = int(r.rate);
    // From bytes to bits a second: 12000 becomes 96000. The raw packets carry none of these
    // settings, so the decoder must be given them before it is opened.
    ctx->bit_rate = int64_t(r.avgBytes) * 8;
    ctx->block_align = r.blockAlign;
    const Bytes extra = ConsoleKit::XwmaCodecExtraData();
    // Must come from libavutil's allocator, because freeing the context frees it too, and needs
    // the zeroed padding that the decoder may read past the end.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(extra.begin(), extra.end(), ctx->extradata);
    ctx->extradata_size = int(extra.size());
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out the frames that are ready. The decoder delivers floats with one plane per channel,
    // so each plane is appended to its own vector.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0)
            for (int c = 0; c < r.channels; ++c) {
                const float* p = reinterpret_cast<const float*>(frame->extended_data[c]);
                out[size_t(c)].insert(out[size_t(c)].end(), p, p + frame->nb_samples);
            }
    };
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        // Each packet is one block. A block size of 0 would never advance, so the test checks it
        // before decoding.
        for (size_t at = 0; at + r.blockAlign <= r.data.size(); at += r.blockAlign) {
            av_new_packet(packet, r.blockAlign);
            std::copy(r.data.begin() + long(at), r.data.begin() + long(at + r.blockAlign), packet->data);
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            // Emptying the decoder after each packet keeps it ready to accept the next one.
            drain();
        }
        // An empty packet tells the decoder that the stream has ended, so that it gives out the
        // samples it still holds.
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

// Fits a * sin + b * cos at the frequency over the range; the residual's RMS relative to the amplitude.
double SineResidual(const std::vector<float>& s, size_t from, size_t to, double w, double& amplitude)
{
    // Sums for a least-squares fit: the products of sine and cosine with each other, and of the
    // samples with both.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        const double si = std::sin(w * double(i)), ci = std::cos(w * double(i));
        ss += si * si, sc += si * ci, cc += ci * ci, ys += s[i] * si, yc += s[i] * ci;
    }
    // Solves the two equations by determinants. The range must span enough of a period, or the
    // determinant comes close to 0.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    // The length of (a, b) doesn't depend on the phase, so neither the codec's delay nor the shift
    // between channels disturbs the comparison.
    amplitude = std::hypot(a, b);
    double e = 0;
    for (size_t i = from; i < to; ++i) {
        const double d = s[i] - (a * std::sin(w * double(i)) + b * std::cos(w * double(i)));
        e += d * d;
    }
    // What the fitted sine leaves over, as a fraction of its amplitude: 0 is a perfect sine. A
    // silent signal would divide by 0.
    return std::sqrt(e / double(to - from)) / amplitude;
}

// Encodes one second of sound, checks the header and packet table, and then decodes the data to
// see that the sound survived.
TEST(XwmaFile, SineCompanionEncodesAndDecodesBack)
{
    TempFolder dir;
    fs::create_directories(dir.path / "Sounds");
    const uint32_t rate = 44100;
    // At 44100 samples a second 441 Hz has a period of exactly 100 samples.
    const double hz = 441, amplitude = 12000;
    for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(channels);
        // Only the ".ncf" companion is written, and no .ogg file: the encoder must take its
        // samples from the companion.
        WriteWave(dir / "Sounds/music.ogg.ncf", Sine(rate, channels, rate, hz, amplitude), channels, rate);
        ASSERT_TRUE(EncodeOggToXwma(dir.path.c_str(), "Sounds/music.ogg", "Sounds/music.ogg.tmp"));
        // The intermediate file made on the way to the console form must be gone.
        EXPECT_FALSE(fs::exists(dir.path / "Sounds/music.ogg.tmp.xwma"));

        const Bytes b = FileBytes(dir / "Sounds/music.ogg.tmp");
        XwmaRead r;
        ASSERT_TRUE(ReadConsoleXwma(b, r));
        EXPECT_EQ(r.riffSize, b.size() - 8);
        EXPECT_EQ(r.formatTag, 0x0161);
        EXPECT_EQ(r.channels, channels);
        EXPECT_EQ(r.rate, rate);
        // The same rate for mono and stereo, 96000 bits a second.
        EXPECT_EQ(r.avgBytes, 12000u);
        EXPECT_EQ(r.bits, 16);
        EXPECT_EQ(r.extra, 0);
        ASSERT_GT(r.blockAlign, 0);
        // One table entry for each block of data, so 40 entries would mean 40 blocks.
        ASSERT_EQ(r.data.size(), r.table.size() * r.blockAlign);
        ASSERT_FALSE(r.table.empty());
        // The table counts decoded bytes in equal steps and ends at the decoded length.
        const auto decoded = DecodeWma2(r);
        // The table starts at 0, so its second entry is the step. With a single entry the step is
        // 0 and the next check fails.
        const uint32_t step = r.table.size() > 1 ? r.table[1] : 0;
        EXPECT_GT(step, 0u);
        for (size_t i = 0; i < r.table.size(); ++i)
            ASSERT_EQ(r.table[i], i * step) << i;
        // The total in bytes: samples per channel, times the channels, times 2 for 16-bit samples.
        // A stereo frame counts 4.
        EXPECT_EQ(r.table.back(), decoded[0].size() * channels * 2);
        EXPECT_GE(decoded[0].size(), size_t(rate));
        // The sine comes back within the codec's error, after its start-up delay.
        for (uint16_t c = 0; c < channels; ++c) {
            // The fit below indexes up to rate - 4096 without a check of its own, so the length
            // has to be certain first.
            ASSERT_GE(decoded[c].size(), size_t(rate));
            double a = 0;
            const double residual = SineResidual(decoded[c], 8192, rate - 4096, 2 * std::numbers::pi * hz / rate, a);
            // Decoded samples are fractions of full scale: 12000 / 32768 is about 0.366, and a
            // tenth of that is allowed. The fit skips the first 8192 samples and stops 4096 before
            // the end of the second.
            EXPECT_NEAR(a, amplitude / 32768, 0.1 * amplitude / 32768) << c;
            EXPECT_LT(residual, 0.1) << c;
        }
    }
}

TEST(XwmaFile, MissingCompanionAndMalformedFilesFail)
{
    TempFolder dir;
    {
        ScopedCollect log;
        EXPECT_FALSE(EncodeOggToXwma(dir.path.c_str(), "none.ogg", "none.ogg.tmp"));
        EXPECT_TRUE(log.Saw("ERROR: Wma encode error: 0x80070002"));
    }
    // A valid PC-order file, then one fault at a time.
    const std::vector<int16_t> pcm = Sine(4096, 1, 22050, 300, 5000);
    ConsoleKit::XwmaStream stream;
    // The stream is made directly with the encoder, without a companion, because this test is
    // about repacking.
    ASSERT_TRUE(ConsoleKit::EncodeXwma(pcm.data(), 4096, 1, 22050, 48000, stream, nullptr));
    const Bytes good = ConsoleKit::MakeXwmaFile(stream);
    WriteFileBytes(dir / "good.xwma", std::string(good.begin(), good.end()));
    // The unchanged file must pass, so that each refusal below can only come from the fault put
    // in.
    EXPECT_TRUE(RepackXwmaFile((dir / "good.xwma").c_str(), (dir / "good.out").c_str()));
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        size_t cut;
    };
    // One byte is replaced at the given position, or bytes are cut from the end. At 42 stands the
    // low byte of the table size, and 3 there makes it no multiple of 4. The last case writes the
    // 'R' that is already there and only shortens the file.
    for (const Case& c : {Case{"form tag", 8, 'Y', 0}, Case{"fmt size 17", 16, 17, 0}, Case{"packet table tag", 38, 'x', 0},
                          Case{"table size not in words", 42, 3, 0}, Case{"truncated data", 0, 'R', 10}}) {
        SCOPED_TRACE(c.name);
        // A fresh copy each time, so the faults don't add up.
        Bytes bad = good;
        bad[c.at] = c.value;
        bad.resize(bad.size() - c.cut);
        WriteFileBytes(dir / "bad.xwma", std::string(bad.begin(), bad.end()));
        EXPECT_FALSE(RepackXwmaFile((dir / "bad.xwma").c_str(), (dir / "bad.out").c_str()));
        // A refused file must leave no output, not even a partly written one.
        EXPECT_FALSE(fs::exists(dir.path / "bad.out"));
    }
}

} // namespace
} // namespace Zint::Test

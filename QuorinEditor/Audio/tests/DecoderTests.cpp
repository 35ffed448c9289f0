// The stream decoders: Ogg files encoded here decode to what the encoder was given, the WAV chunk
// walk over extra, odd-sized and truncated chunks, the refused formats, and the decoder by name.
#include "Audio/StreamDecoder.h"
#include "Audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Zint;
using namespace Zint::Test;

namespace {

// Reads from the decoder's current place to the end, so after a seek it returns only the rest. The
// end is a read that succeeds with 0 bytes; a failed read is reported and ends the loop too,
// provided it leaves `got` at 0.
std::vector<int16_t> ReadAll(StreamDecoder& d)
{
    std::vector<int16_t> out;
    char buffer[4096];
    for (;;) {
        int got = 0;
        EXPECT_TRUE(d.Read(buffer, sizeof buffer, got));
        if (got <= 0)
            break;
        const size_t at = out.size();
        out.resize(at + size_t(got) / 2);
        // Copies whole samples only; an odd last byte would be dropped, in step with the resize
        // above.
        std::memcpy(out.data() + at, buffer, size_t(got) / 2 * 2);
    }
    return out;
}

} // namespace

TEST(StreamDecoders, ChosenByTheLastExtension)
{
    const struct {
        const char* name;
        bool ogg;
    } cases[] = {{"music.OGG", true}, {"music.ogg", true}, {"a.b/music.Ogg", true},
                 {"music", false},    {"music.ogg.wav", false}, {"", false}};
    // The decoder is a temporary that lives until the end of the statement, so the cast pointer
    // may be compared here but not kept.
    for (const auto& c : cases)
        EXPECT_EQ(dynamic_cast<OggDecoder*>(CreateStreamDecoder(c.name).get()) != nullptr, c.ogg) << c.name;
    // A null name is accepted and gives the WAV decoder.
    EXPECT_NE(dynamic_cast<WavDecoder*>(CreateStreamDecoder(nullptr).get()), nullptr);
}

TEST(StreamDecoders, OggDecodesToTheEncodedSamples)
{
    GameFolder game;
    const int rate = 44100;
    const std::vector<int16_t> pcm = SinePcm(2 * rate, rate, 440.0f, 0.5f, 2);
    const std::string path = game.Write("music.ogg", EncodeOgg(pcm, 2, rate));
    OggDecoder ogg;
    EXPECT_EQ(ogg.GetLength(), 0u) << "nothing before Open";
    int got = -1;
    char b[4];
    // Reading before Open fails instead of reporting an empty end of data.
    EXPECT_FALSE(ogg.Read(b, 4, got));
    ASSERT_TRUE(ogg.Open(path.c_str()));
    EXPECT_EQ(ogg.GetFormat().channels, 2);
    EXPECT_EQ(ogg.GetFormat().samplesPerSec, 44100u);
    EXPECT_EQ(ogg.GetFormat().blockAlign, 4);
    EXPECT_EQ(ogg.GetFormat().avgBytesPerSec, 176400u);
    EXPECT_EQ(ogg.GetLength(), 352800u) << "2 seconds of 16-bit stereo";
    const std::vector<int16_t> decoded = ReadAll(ogg);
    // Has to be fatal, because the loop below indexes both vectors by the size of the first.
    ASSERT_EQ(decoded.size(), pcm.size());
    // Within the codec's error: the difference is far below the signal.
    double signal = 0, error = 0;
    // Leaves out 4096 samples, or 2048 stereo frames, at either end, so that errors at the edges
    // do not weigh on the result.
    for (size_t i = 4096; i + 4096 < pcm.size(); ++i) {
        signal += double(pcm[i]) * pcm[i];
        error += double(pcm[i] - decoded[i]) * (pcm[i] - decoded[i]);
    }
    // 30 dB means the signal has 1000 times the energy of the error.
    EXPECT_GT(10.0 * std::log10(signal / error), 30.0) << "signal to noise in dB";
    EXPECT_TRUE(ogg.Rewind());
    int n = 0;
    char first[8];
    // Asking for no bytes succeeds, so a result of 0 means the end only when something was asked
    // for.
    EXPECT_TRUE(ogg.Read(first, 0, n));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(ogg.SeekTime(1.0f));
    // One second into two leaves half of the samples.
    EXPECT_EQ(ReadAll(ogg).size(), pcm.size() / 2);
    ogg.Close();
    EXPECT_EQ(ogg.GetLength(), 0u);
    // Not an Ogg stream, and no file.
    EXPECT_FALSE(ogg.Open(game.Write("fake.ogg", "OggS but nothing else").c_str()));
    EXPECT_FALSE(ogg.Open((game.Path() / "missing.ogg").string().c_str()));
}

TEST(StreamDecoders, WavChunkWalk)
{
    GameFolder game;
    const std::string data = PcmBytes(SinePcm(1000, 22050, 300.0f, 0.5f));
    // The plain offset of 44 is 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk
    // header. An extra chunk adds 8 plus its size: 26 gives 34, and 3 gives 11, as no padding byte
    // is counted. A format of 18 bytes moves the data by 2, to 46.
    const struct {
        const char* what;
        WavLayout layout;
        bool opens;
        uint32_t offset;   // of the data, when it opens
    } cases[] = {
        {"plain", {.data = data}, true, 44},
        {"a LIST chunk before the data", {.before = {{"LIST", std::string(26, 'x')}}, .data = data}, true, 44 + 34},
        {"an odd chunk skipped by its size alone", {.before = {{"junk", std::string(3, 'x')}}, .data = data}, true, 44 + 11},
        {"format of 18 bytes", {.formatSize = 18, .data = data}, true, 46},
        {"format of 20 bytes", {.formatSize = 20, .data = data}, false, 0},
        {"format of 14 bytes", {.formatSize = 14, .data = data}, false, 0},
        {"IEEE float", {.tag = 3, .bits = 32, .data = data}, false, 0},
        {"three channels", {.channels = 3, .data = data}, false, 0},
        {"six channels of 8 bits", {.channels = 6, .bits = 8, .data = data}, false, 0},
        {"data claiming more than the file holds", {.data = data, .declaredDataSize = 100000}, false, 0},
        {"an empty data chunk after a chunk", {.before = {{"LIST", std::string(8, 'x')}}, .data = ""}, true, 44 + 16},
    };
    for (const auto& c : cases) {
        WavDecoder wav;
        const std::string path = game.Write("case.wav", MakeWav(c.layout));
        EXPECT_EQ(wav.Open(path.c_str()), c.opens) << c.what;
        // This holds for the refused layouts too: a failed Open may still hold the file, so the
        // caller has to call Close or drop the decoder.
        EXPECT_TRUE(wav.IsFileOpen()) << c.what << ": a file that opens stays open until Close";
        if (c.opens) {
            EXPECT_EQ(wav.GetDataOffset(), c.offset) << c.what;
            EXPECT_EQ(wav.GetLength(), c.layout.data.size()) << c.what;
        }
    }
    // A chunk whose size runs past the end of the file, and a truncated header.
    WavLayout bad{.data = data};
    std::string bytes = MakeWav(bad);
    // Offset 36 is the data chunk's name in a plain file, so the walk now meets a LIST chunk
    // instead. The next four bytes are its little-endian size, set to 0x7FFFFFFF, far past the end
    // of the file.
    bytes.replace(36, 4, "LIST");
    bytes[40] = char(0xFF), bytes[41] = char(0xFF), bytes[42] = char(0xFF), bytes[43] = 0x7F;
    WavDecoder wav;
    EXPECT_FALSE(wav.Open(game.Write("past.wav", bytes).c_str()));
    // 30 bytes end inside the format chunk, whose 16 bytes of content begin at offset 20.
    EXPECT_FALSE(wav.Open(game.Write("short.wav", MakeWav(bad).substr(0, 30)).c_str()));
    EXPECT_FALSE(wav.Open(game.Write("riff.wav", "RIFX" + MakeWav(bad).substr(4)).c_str()));
    wav.Close();
    EXPECT_FALSE(wav.IsFileOpen());
    // With no file to hold, a failed Open leaves the decoder closed, unlike the refusals above.
    EXPECT_FALSE(wav.Open((game.Path() / "missing.wav").string().c_str()));
    EXPECT_FALSE(wav.IsFileOpen());
}

TEST(StreamDecoders, WavReadStopsAtTheDataEndAndSeeksByTime)
{
    GameFolder game;
    // 1000 samples at 1000 a second make each millisecond one sample, so 0.5 s is sample 500 and
    // the data is 2000 bytes long.
    const std::vector<int16_t> pcm = SinePcm(1000, 1000, 10.0f, 0.5f);
    WavLayout layout{.rate = 1000, .before = {{"LIST", "abcd"}}, .data = PcmBytes(pcm)};
    std::string file = MakeWav(layout) + "TRAILING";
    WavDecoder wav;
    ASSERT_TRUE(wav.Open(game.Write("read.wav", file).c_str()));
    std::vector<char> buffer(3000);
    int got = 0;
    EXPECT_TRUE(wav.Read(buffer.data(), 1500, got));
    EXPECT_EQ(got, 1500);
    EXPECT_TRUE(wav.Read(buffer.data(), 1500, got));
    // 2000 - 1500 = 500. The bytes appended after the data chunk have to stay unread, although the
    // file goes on.
    EXPECT_EQ(got, 500) << "fewer bytes at the end of the data, not the trailing bytes";
    EXPECT_TRUE(wav.Read(buffer.data(), 1500, got));
    EXPECT_EQ(got, 0);
    ASSERT_TRUE(wav.SeekTime(0.5f));
    EXPECT_TRUE(wav.Read(buffer.data(), 2, got));
    int16_t sample = 0;
    std::memcpy(&sample, buffer.data(), 2);
    EXPECT_EQ(sample, pcm[500]);
    EXPECT_TRUE(wav.SeekTime(1.0f)) << "the end itself";
    // A refused seek does no lasting harm: the rewind and the read after it still work.
    EXPECT_FALSE(wav.SeekTime(1.5f));
    EXPECT_TRUE(wav.Rewind());
    EXPECT_TRUE(wav.Read(buffer.data(), 2, got));
    std::memcpy(&sample, buffer.data(), 2);
    EXPECT_EQ(sample, pcm[0]);
}

TEST(StreamDecoders, TwoDecodersOfOneFileKeepTheirOwnPlace)
{
    // The file system shares one stream among the openers of a name.
    GameFolder game;
    const std::vector<int16_t> pcm = SinePcm(22050, 44100, 300.0f, 0.5f);
    const std::string files[] = {game.Write("a.ogg", EncodeOgg(pcm, 1, 44100)),
                                 game.Write("a.wav", MakeWav({.data = PcmBytes(pcm)}))};
    for (const std::string& path : files) {
        // Both formats go through the same steps, since each decoder has to keep its own place in
        // the shared stream.
        std::unique_ptr<StreamDecoder> first = CreateStreamDecoder(path.c_str()), second = CreateStreamDecoder(path.c_str());
        ASSERT_TRUE(first->Open(path.c_str())) << path;
        char head[1000];
        int got = 0;
        ASSERT_TRUE(first->Read(head, sizeof head, got));
        ASSERT_TRUE(second->Open(path.c_str())) << path << ": opened while the first has read on";
        const std::vector<int16_t> whole = ReadAll(*second);
        // The second decoder has just read to the end, so the first must go back to its own start
        // and not carry on from there.
        ASSERT_TRUE(first->Rewind());
        EXPECT_EQ(ReadAll(*first), whole) << path;
        ASSERT_TRUE(second->SeekTime(0.25f));
        // Comes between the second decoder's seek and its read on purpose: a place kept only in
        // the shared stream would be lost here.
        ASSERT_TRUE(first->Rewind());
        std::vector<int16_t> a = ReadAll(*second);
        // The file lasts 0.5 s, so a seek to 0.25 s leaves 11025 of its 22050 samples, which must
        // equal the second half of the full read.
        EXPECT_EQ(a.size(), whole.size() / 2) << path;
        EXPECT_TRUE(std::equal(a.begin(), a.end(), whole.begin() + long(whole.size() / 2))) << path;
    }
}

// Sound files from outside, over arbitrary bytes; the first byte picks the reader: the editor's WAV and
// Ogg stream decoders (opened, read to the end with seeks, past both ends too, and rewinds between),
// the console kit's RIFF WAVE reader, the xWMA encoding of a ".ogg" source from its ".ncf" companion, or
// the repacking of a PC-order xWMA file. Each must refuse what it cannot take, never a crash, an endless
// loop or a huge allocation; a WAV stream gives the bytes its data chunk claims, no more and no fewer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "Arkive/Arkive.h"
#include "Audio/StreamDecoder.h"
#include "GameExport/XBoxAudio.h"
#include "Platform/consolekit/WaveFile.h"

using namespace Zint;

namespace {

constexpr int kSoundFuzzMaxReads = 4096;

// Reads the stream to its end (1 MB at most) in pieces of varying size; the bytes read.
uint64_t SoundFuzzDrain(StreamDecoder& decoder, uint8_t step)
{
    std::vector<uint8_t> buffer(4096);
    uint64_t total = 0;
    for (int i = 0; i < kSoundFuzzMaxReads; ++i) {
        int got = 0;
        const int want = 256 + (step * 37 * (i + 1)) % int(buffer.size() - 256);
        if (!decoder.Read(buffer.data(), want, got) || got <= 0)
            break;
        if (got > want)
            std::abort();
        total += uint64_t(got);
    }
    return total;
}

void SoundFuzzDecoder(StreamDecoder& decoder, const char* path, uint8_t step, bool exact)
{
    if (!decoder.Open(path))
        return;
    const uint64_t first = SoundFuzzDrain(decoder, step);
    if (exact && first != decoder.GetLength())
        std::abort();
    for (float t : {float(step) / 64.0f, -2.0f, 1e9f}) {
        decoder.SeekTime(t);
        SoundFuzzDrain(decoder, uint8_t(step + 1));
    }
    if (decoder.Rewind() && exact && SoundFuzzDrain(decoder, uint8_t(step + 2)) != first)
        std::abort();
    decoder.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1 || size > (1u << 20))
        return 0;
    if (!VFS_IsInit())
        VFS_Init();
    const uint8_t pick = data[0];
    ++data;
    --size;
    switch (pick % 5) {
    case 0: {
        Fuzz::InputFile file(data, size, "sound.wav");
        WavDecoder decoder;
        SoundFuzzDecoder(decoder, file.Path(), pick, true);
        break;
    }
    case 1: {
        Fuzz::InputFile file(data, size, "music.ogg");
        OggDecoder decoder;
        SoundFuzzDecoder(decoder, file.Path(), pick, false);
        break;
    }
    case 2: {
        Fuzz::InputFile file(data, size, "sound.wav");
        ConsoleKit::WaveFile wave;
        if (ConsoleKit::ReadWaveFile(file.Path(), wave) == ConsoleKit::WaveError::None &&
            (wave.format.size() > ConsoleKit::kMaxWaveFormatBytes || wave.data.size() > size))
            std::abort();
        break;
    }
    case 3: {
        // The game folder holds "music.ogg.ncf"; the xWMA file goes beside it.
        Fuzz::InputFile file(data, size, "music.ogg.ncf");
        EncodeOggToXwma(file.Folder().c_str(), "music.ogg", "music.xwm");
        break;
    }
    default: {
        Fuzz::InputFile file(data, size, "music.xwma");
        RepackXwmaFile(file.Path(), (file.Folder() + "music.xwm").c_str());
        break;
    }
    }
    return 0;
}

/*
 * Builds big-endian RIFF sound files in memory and saves each in one call. A wave source is read
 * whole and encoded by the kit, and WriteXma2File lays out header, format record and samples. The
 * other path encodes the PCM companion in process, saves the little-endian result under an interim
 * name and has RepackXwmaFile reverse it. Both write through BigEndianBytes; the repacking reads
 * through LittleEndianReader, whose lasting failure flag spares a check after every field.
 */
#include "GameExport/XBoxAudio.h"

#include "GameExport/ConvertPaths.h"
#include "Kernel/Report.h"
#include "Platform/consolekit/WaveFile.h"
#include "Platform/consolekit/XwmaEncoder.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <string>
#include <vector>

namespace Zint {

namespace {

using ConsoleKit::WaveError;

// Tags as the PC writes them: read as u32 and written reversed, their letters stand reversed.
constexpr uint32_t kRiff = 0x46464952, kWave = 0x45564157, kFmt = 0x20746D66, kData = 0x61746164,
                   kXwma = 0x414D5758, kDpds = 0x73647064;

// Hard failure codes of the xWMA encoding, as the console tools print them.
constexpr unsigned kXwmaNoInput = 0x80070002u;
constexpr unsigned kXwmaBadInput = 0x80070057u;
constexpr unsigned kXwmaEncodeFailed = 0x80004005u;

// Appends values high byte first whatever the host's order, since the bytes come from shifts and
// not from memory: kFmt, 0x20746D66, goes out as 20 74 6D 66.
struct BigEndianBytes {
    std::vector<uint8_t> bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    }
    void Raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

// A little-endian reader that remembers running past the end.
struct LittleEndianReader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    // Once false it stays false, and later reads give 0 without moving, so a caller may read
    // several fields and test it once.
    bool ok = true;
    bool Has(uint64_t n) const { return ok && n <= bytes.size() - at; }
    uint16_t U16()
    {
        if (!Has(2))
            return ok = false, 0;
        const uint16_t v = uint16_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t U32()
    {
        // The low half is read in its own statement because the operands of | have no fixed order
        // of evaluation, and both reads move the position.
        const uint32_t lo = U16();
        return lo | uint32_t(U16()) << 16;
    }
};

} // namespace

bool WriteXma2File(const char* destination, const uint8_t* data, size_t dataSize, ConsoleKit::Xma2Format& f,
                   uint32_t formatSize)
{
    if (formatSize < ConsoleKit::kXma2FormatBytes) {
        LogPrint("WARNING: XMA2 format record of %u bytes is shorter than %u <%s>", formatSize,
                 ConsoleKit::kXma2FormatBytes, destination ? destination : "");
        return false;
    }
    // Null data is accepted just with a size of 0. The last test keeps formatSize + dataSize + 16
    // within 32 bits: a 52-byte record leaves room for 0xFFFFFFBB bytes.
    if (!destination || (!data && dataSize) || dataSize > 0xFFFFFFFFu - formatSize - 16)
        return false;
    // Set in the caller's record too: 2 channels give 3, 6 give 0x3F. Counts from 32 up are
    // handled apart because shifting a 32-bit value by 32 is undefined.
    f.channelMask = f.channels >= 32 ? 0xFFFFFFFFu : (1u << f.channels) - 1;

    BigEndianBytes out;
    out.bytes.reserve(80 + dataSize);
    out.U32(kRiff);
    // The console's reader counts 16 here, not the 20 of a walk over the chunks.
    out.U32(uint32_t(formatSize + dataSize + 16));
    out.U32(kWave);
    out.U32(kFmt);
    out.U32(formatSize);
    // Written field by field, as each value is reversed within its own width; the widths from here
    // to blockCount add up to 52.
    out.U16(f.formatTag);
    out.U16(f.channels);
    out.U32(f.samplesPerSec);
    out.U32(f.avgBytesPerSec);
    out.U16(f.blockAlign);
    out.U16(f.bitsPerSample);
    out.U16(f.extraSize);
    out.U16(f.streamCount);
    out.U32(f.channelMask);
    out.U32(f.samplesEncoded);
    out.U32(f.bytesPerBlock);
    out.U32(f.playBegin);
    out.U32(f.playLength);
    out.U32(f.loopBegin);
    out.U32(f.loopLength);
    out.U8(f.loopCount);
    out.U8(f.encoderVersion);
    out.U16(f.blockCount);
    out.U32(kData);
    out.U32(uint32_t(dataSize));
    if (dataSize)
        out.Raw(data, dataSize);
    return SafeSaveBytes(HostPath(destination), out.bytes.data(), out.bytes.size());
}

bool EncodeWaveToXma2(const char* gameFolder, const char* source, const char* destination)
{
    if (!ZINT_CHECK_TEXT(source && destination, "fileSource != NULL && fileDest != NULL"))
        return false;
    ConsoleKit::WaveFile wave;
    switch (ConsoleKit::ReadWaveFile(GameFilePath(gameFolder, source).c_str(), wave)) {
    case WaveError::Open: LogPrint("WARNING: Can't open file %s", source); return false;
    case WaveError::Format: LogPrint("WARNING: Can't get wave format %s", source); return false;
    case WaveError::Data: LogPrint("WARNING: Can't read sample %s", source); return false;
    case WaveError::None: break;
    }
    ConsoleKit::IXma2Encoder* encoder = ConsoleKit::GetXma2Encoder();
    if (!encoder) {
        LogPrint("WARNING: XMA2 encoding is not available: this build has no XMA2 encoder <%s>", source);
        return false;
    }
    // The input only points into wave's buffers, so wave has to outlive the Encode call.
    ConsoleKit::Xma2Input input;
    input.format = wave.format.data();
    input.formatSize = wave.format.size();
    input.samples = wave.data.data();
    input.sampleBytes = wave.data.size();
    ConsoleKit::Xma2Output encoded;
    if (encoder->Encode(&input, 1, 75, 0, 64, encoded) < 0) {
        LogPrint("WARNING: Can't pass xma2 encode for pcm file <%s>", source);
        return false;
    }
    if (!WriteXma2File(GameFilePath(gameFolder, destination).c_str(), encoded.data.data(), encoded.data.size(),
                       encoded.format, encoded.formatSize)) {
        LogPrint("WARNING: Can't create file <%s>", destination);
        return false;
    }
    return true;
}

bool EncodeOggToXwma(const char* gameFolder, const char* source, const char* destination)
{
    if (!ZINT_CHECK_TEXT(source && destination, "fileSource != NULL && fileDest != NULL"))
        return false;
    // The suffix goes after the whole name: "a.ogg" is read from "a.ogg.ncf".
    const std::string input = GameFilePath(gameFolder, (std::string(source) + ".ncf").c_str());
    const std::string output = GameFilePath(gameFolder, destination);
    const std::string pcOrder = output + ".xwma";

    ConsoleKit::WaveFile wave;
    const WaveError read = ConsoleKit::ReadWaveFile(input.c_str(), wave);
    if (read != WaveError::None) {
        LogPrint("ERROR: Wma encode error: 0x%X", read == WaveError::Open ? kXwmaNoInput : kXwmaBadInput);
        return false;
    }
    // blockAlign must be two bytes per channel, 4 for stereo, because the samples are passed on as
    // one packed int16_t array.
    if (wave.formatTag != ConsoleKit::kWaveFormatPcm || wave.bitsPerSample != 16 || wave.channels > 2 ||
        wave.blockAlign != wave.channels * 2) {
        LogPrint("ERROR: Wma encode error: 0x%X", kXwmaBadInput);
        LogPrint("WARNING: only 16-bit PCM mono or stereo is encoded <%s.ncf>", source);
        return false;
    }
    ConsoleKit::XwmaStream stream;
    std::string why;
    const size_t frames = wave.data.size() / wave.blockAlign;
    if (!ConsoleKit::EncodeXwma(reinterpret_cast<const int16_t*>(wave.data.data()), frames, wave.channels,
                                wave.samplesPerSec, ConsoleKit::kXwmaDefaultBitRate, stream, &why)) {
        LogPrint("ERROR: Wma encode error: 0x%X", kXwmaEncodeFailed);
        LogPrint("WARNING: %s <%s.ncf>", why.c_str(), source);
        return false;
    }
    const std::vector<uint8_t> file = ConsoleKit::MakeXwmaFile(stream);
    bool ok = SafeSaveBytes(HostPath(pcOrder), file.data(), file.size()) &&
              RepackXwmaFile(pcOrder.c_str(), output.c_str());
    // Runs after a failed save or repacking as well, so the interim file does not stay behind.
    HostRemove(pcOrder.c_str());
    return ok;
}

bool RepackXwmaFile(const char* input, const char* output)
{
    std::vector<uint8_t> file;
    if (!input || !output || !HostReadFile(input, file, ConsoleKit::kMaxWaveFileBytes))
        return false;
    LittleEndianReader in{file};
    BigEndianBytes out;
    out.bytes.reserve(file.size());

    if (in.U32() != kRiff)
        return false;
    const uint32_t riffSize = in.U32();
    // The order of the tests matters: in.ok shows that 8 bytes were there before file.size() - 8
    // is computed. The format size must be 18, the one layout the field list below covers.
    if (!in.ok || riffSize > file.size() - 8 || in.U32() != kXwma || in.U32() != kFmt || in.U32() != 18 || !in.ok)
        return false;
    out.U32(kRiff);
    out.U32(riffSize);
    out.U32(kXwma);
    out.U32(kFmt);
    out.U32(18);
    // Field widths in file order, 18 bytes in sum. Reads past the end give zeros here and are
    // caught by the next tag test, as 0 is not kDpds.
    for (int field : {2, 2, 4, 4, 2, 2, 2}) {
        if (field == 2)
            out.U16(in.U16());
        else
            out.U32(in.U32());
    }
    if (in.U32() != kDpds)
        return false;
    const uint32_t tableSize = in.U32();
    // The table is reversed in u32 entries, so a size such as 10 is refused. Has is asked before
    // the loop so that a false size cannot drive it.
    if (!in.ok || tableSize % 4 || !in.Has(tableSize))
        return false;
    out.U32(kDpds);
    out.U32(tableSize);
    for (uint32_t i = 0; i < tableSize / 4; ++i)
        out.U32(in.U32());
    if (in.U32() != kData)
        return false;
    const uint32_t dataSize = in.U32();
    // Has must bound dataSize here, because the raw copy below takes its bytes straight from the
    // file buffer and not through the reader.
    if (!in.ok || !in.Has(dataSize))
        return false;
    out.U32(kData);
    out.U32(dataSize);
    out.Raw(file.data() + in.at, dataSize);
    return SafeSaveBytes(HostPath(output), out.bytes.data(), out.bytes.size());
}

} // namespace Zint

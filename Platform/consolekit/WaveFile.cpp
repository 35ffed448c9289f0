/*
 * Reads a RIFF WAVE file by walking its chunks up to the sample data, and builds such a file in
 * memory from 16-bit samples. The reader loads the file whole and keeps the format record before
 * it copies the samples, so "fmt " must precede "data"; other chunks are stepped over. Header
 * fields are read and written byte by byte, whatever the host's byte order.
 */
#include "Platform/consolekit/WaveFile.h"

#include "Platform/consolekit/LittleEndian.h"

#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <cstring>

namespace Zint::ConsoleKit {

namespace {

// Chunk names as little-endian words, the first letter in the lowest byte: 0x52 is the "R" of
// "RIFF".
constexpr uint32_t kRiff = 0x46464952, kWave = 0x45564157, kFmt = 0x20746D66, kData = 0x61746164;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }


} // namespace

WaveError ReadWaveFile(const char* path, WaveFile& out)
{
    out = WaveFile{};
    std::vector<uint8_t> file;
    if (!path || !HostReadFile(path, file, kMaxWaveFileBytes) || file.size() < 12 || Le32(&file[0]) != kRiff ||
        Le32(&file[8]) != kWave)
        return WaveError::Open;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t id = Le32(&file[at]);
        const uint64_t size = Le32(&file[at + 4]);
        const size_t body = at + 8;
        const uint64_t left = file.size() - body;
        if (id == kFmt) {
            if (size < 16 || size > left)
                return WaveError::Format;
            const uint8_t* f = &file[body];
            out.formatTag = Le16(f);
            out.channels = Le16(f + 2);
            out.samplesPerSec = Le32(f + 4);
            out.blockAlign = Le16(f + 12);
            out.bitsPerSample = Le16(f + 14);
            if ((out.formatTag != kWaveFormatPcm && out.formatTag != kWaveFormatExtensible) || out.channels == 0)
                return WaveError::Format;
            out.format.assign(f, f + std::min<uint64_t>(size, kMaxWaveFormatBytes));
            haveFormat = true;
        } else if (id == kData) {
            if (!haveFormat)
                return WaveError::Format;
            if (size > left)
                return WaveError::Data;
            out.data.assign(file.begin() + body, file.begin() + body + size);
            return WaveError::None;
        }
        if (size > left)
            break;
        // Chunks are padded to even lengths: a 5-byte chunk at 12 has its body at 20, and the next
        // chunk starts at 26.
        at = body + size + (size & 1);
    }
    return haveFormat ? WaveError::Data : WaveError::Format;
}

std::vector<uint8_t> MakePcmWave(const int16_t* samples, size_t frames, uint16_t channels, uint32_t rate)
{
    const uint32_t dataSize = uint32_t(frames * channels * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataSize);
    PutLe32(out, kRiff);
    // The bytes after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data header.
    // Ten stereo frames give 40 data bytes, 76 here and an 84-byte file.
    PutLe32(out, 36 + dataSize);
    PutLe32(out, kWave);
    PutLe32(out, kFmt);
    PutLe32(out, 16);
    PutLe16(out, kWaveFormatPcm);
    PutLe16(out, channels);
    PutLe32(out, rate);
    PutLe32(out, rate * channels * 2);
    PutLe16(out, uint16_t(channels * 2));
    PutLe16(out, 16);
    PutLe32(out, kData);
    PutLe32(out, dataSize);
    const size_t at = out.size();
    out.resize(at + dataSize);
    if (dataSize)
        std::memcpy(out.data() + at, samples, dataSize);
    return out;
}

} // namespace Zint::ConsoleKit

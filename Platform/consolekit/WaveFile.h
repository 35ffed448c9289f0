// The RIFF WAVE reader of the console kit: a host file's format record (PCM or the extensible tag, at
// most 40 bytes kept) and its sample data. Refuses truncated files and chunks that claim more than the
// file holds before allocating.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::ConsoleKit {

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr size_t kMaxWaveFormatBytes = 40;
inline constexpr uint64_t kMaxWaveFileBytes = uint64_t(1) << 30;

struct WaveFile {
    std::vector<uint8_t> format; // the "fmt " record as stored, cut to 40 bytes
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> data;   // the "data" chunk
};

enum class WaveError { None, Open, Format, Data };

// Reads the whole file. Open: missing or not a RIFF WAVE file; Format: no "fmt " chunk, or a format tag
// other than PCM and extensible; Data: no "data" chunk within the file.
WaveError ReadWaveFile(const char* path, WaveFile& out);

// A RIFF WAVE file of 16-bit PCM samples (interleaved), little-endian.
std::vector<uint8_t> MakePcmWave(const int16_t* samples, size_t frames, uint16_t channels, uint32_t rate);

} // namespace Zint::ConsoleKit

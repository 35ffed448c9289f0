// The xWMA encoder: 16-bit PCM to WMA version 2 packets through libavcodec, with the stream's 18-byte
// wave format and its packet table (the decoded byte count after each packet, cumulative: 0 after the
// first, whose frame is the decoder's overlap, then one frame more a packet; the last entry is the
// stream's decoded length), and the little-endian RIFF "XWMA" file built from them. Two frames of
// silence follow the sound so the decoder's delay cuts none of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint::ConsoleKit {

inline constexpr uint16_t kWaveFormatWma2 = 0x0161;
inline constexpr int kXwmaDefaultBitRate = 96000;

struct XwmaStream {
    uint16_t formatTag = kWaveFormatWma2;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;     // bytes of every packet
    uint16_t bitsPerSample = 16;
    std::vector<uint32_t> packetTable;
    std::vector<uint8_t> data;   // packetTable.size() packets of blockAlign bytes
};

// Encodes interleaved samples (1 or 2 channels). False with a reason when the codec refuses the
// format, the rate or the bit rate.
bool EncodeXwma(const int16_t* samples, size_t frames, uint16_t channels, uint32_t rate, int bitRate,
                XwmaStream& out, std::string* error);

// The decoder set-up the WMA 2 codec needs beside the wave format (its extra data), as this encoder
// writes its packets.
std::vector<uint8_t> XwmaCodecExtraData();

// RIFF "XWMA": "fmt " (18 bytes), "dpds" (the packet table), "data".
std::vector<uint8_t> MakeXwmaFile(const XwmaStream& stream);

} // namespace Zint::ConsoleKit

// The XMA2 encoder of the console kit. The encoder itself exists only in the console maker's kit, so
// none is built here: a program that has one registers it; without one, encoding is unavailable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zint::ConsoleKit {

// The encoder's format record, field by field (52 bytes as stored).
struct Xma2Format {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t streamCount = 0;
    uint32_t channelMask = 0;
    uint32_t samplesEncoded = 0;
    uint32_t bytesPerBlock = 0;
    uint32_t playBegin = 0;
    uint32_t playLength = 0;
    uint32_t loopBegin = 0;
    uint32_t loopLength = 0;
    uint8_t loopCount = 0;
    uint8_t encoderVersion = 0;
    uint16_t blockCount = 0;
};
inline constexpr uint32_t kXma2FormatBytes = 52;

// One input stream: its PCM format record and samples, the loop, and the speaker of each channel.
struct Xma2Input {
    const uint8_t* format = nullptr;
    size_t formatSize = 0;
    const uint8_t* samples = nullptr;
    size_t sampleBytes = 0;
    uint32_t loopStart = 0, loopLength = 0;
    uint8_t speakers[2] = {0, 1};
};

struct Xma2Output {
    std::vector<uint8_t> data;
    Xma2Format format;
    uint32_t formatSize = kXma2FormatBytes; // as the encoder reports it
    std::vector<uint8_t> seekTable;
};

class IXma2Encoder {
public:
    virtual ~IXma2Encoder() = default;
    // Encodes the streams at the quality (0 to 100) with the flags and the block size; a negative
    // result on failure.
    virtual int Encode(const Xma2Input* streams, int streamCount, int quality, uint32_t flags, uint32_t blockSize,
                       Xma2Output& out) = 0;
};

// The registered encoder, or null (the default): the caller owns it and unregisters it with null.
IXma2Encoder* GetXma2Encoder();
void SetXma2Encoder(IXma2Encoder* encoder);

} // namespace Zint::ConsoleKit

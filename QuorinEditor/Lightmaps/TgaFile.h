// The uncompressed TGA files the lightmap compiler writes: an 18-byte header (true colour, top-left
// origin, no colour map, alpha-bit count 0) followed at once by the pixels, row 0 first, each pixel as
// blue, green, red and, at 32 bits, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zint {

inline constexpr size_t kTgaHeaderSize = 18;
// A side longer than this does not fit the header's 16-bit sizes.
inline constexpr int kTgaMaxExtent = 0xFFFF;

// The header and room for width x height pixels of bits / 8 bytes each (bits 24 or 32). Null when a
// size is negative or above kTgaMaxExtent, or the depth is neither 24 nor 32.
class TgaImage {
public:
    bool Begin(int width, int height, int bits);
    // The first pixel byte.
    uint8_t* Pixels() { return m_Bytes.get() + kTgaHeaderSize; }
    size_t Size() const { return m_Size; }
    // The whole file through the safe save: an old file stays when anything fails.
    bool Save(const char* path) const;

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    size_t m_Size = 0;
};

// A float channel as a byte: NaN and values up to 0 give 0, 255 and above give 255, else the integer part.
inline uint8_t ChannelByte(float c)
{
    c = c > 0.0f ? (c < 255.0f ? c : 255.0f) : 0.0f;
    return uint8_t(int(c));
}

} // namespace Zint

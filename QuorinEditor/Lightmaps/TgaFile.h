// The uncompressed TGA files the lightmap compiler writes: an 18-byte header (true colour, top-left
// origin, no colour map, alpha-bit count 0) followed at once by the pixels, row 0 first, each pixel as
// blue, green, red and, at 32 bits, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Zint {

inline constexpr size_t kTgaHeaderSize = 18;
// A side longer than this does not fit the header's 16-bit sizes.
inline constexpr int kTgaMaxExtent = 0xFFFF;

// Fills the bytes of `count` pixels from pixel `first` on (row by row) at `out`.
using TgaPixelFill = std::function<void(size_t first, size_t count, uint8_t* out)>;

// Writes width x height pixels of 24 or 32 bits through the safe save, the pixels taken a chunk at a
// time from the fill. False, and the file untouched, for a negative size, one above kTgaMaxExtent or
// another depth; false, the old file kept, when the file cannot be written.
bool SaveTgaFile(const char* path, int width, int height, int bits, const TgaPixelFill& fill);

// A float channel as a byte: NaN and values up to 0 give 0, 255 and above give 255, else the integer part.
inline uint8_t ChannelByte(float c)
{
    c = c > 0.0f ? (c < 255.0f ? c : 255.0f) : 0.0f;
    return uint8_t(int(c));
}

} // namespace Zint

/*
 * Writes a TGA file by sending the header and then the pixels, chunk by chunk, through one safe
 * save. The caller's fill makes the pixels on demand, so the whole image is never held here.
 */
#include "Lightmaps/TgaFile.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <memory>

namespace Zint {

namespace {

// Pixels converted and written at a time: small enough to stay in the cache.
constexpr size_t kChunkPixels = 16384;

} // namespace

bool SaveTgaFile(const char* path, int width, int height, int bits, const TgaPixelFill& fill)
{
    // Cleared before the argument checks, so a call they reject leaves no earlier save's error
    // behind.
    ClearSaveError();
    if (!path || !*path || width < 0 || height < 0 || width > kTgaMaxExtent || height > kTgaMaxExtent ||
        (bits != 24 && bits != 32))
        return false;
    uint8_t header[kTgaHeaderSize] = {};
    header[2] = 2;   // uncompressed true colour
    // Sizes go low byte first: a width of 300 (0x12C) is stored as 0x2C, 0x01.
    header[12] = uint8_t(width), header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height), header[15] = uint8_t(height >> 8);
    header[16] = uint8_t(bits);
    header[17] = 0x20;   // origin top-left
    SafeSaveFile file;
    if (!file.Open(HostPath(path)) || !file.Write(header, sizeof header))
        return false;
    const size_t pixels = size_t(width) * size_t(height), bytes = size_t(bits / 8);
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(std::min(pixels, kChunkPixels) * bytes);
    // 40000 pixels go out as 16384, 16384 and 7232; a zero side skips the loop and leaves a header
    // alone.
    for (size_t first = 0; first < pixels; first += kChunkPixels) {
        const size_t count = std::min(kChunkPixels, pixels - first);
        fill(first, count, chunk.get());
        if (!file.Write(chunk.get(), count * bytes))
            return false;
    }
    return file.Commit();
}

} // namespace Zint

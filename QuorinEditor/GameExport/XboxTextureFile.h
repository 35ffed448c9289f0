// The console's texture files: the "ZXTX" header, the console texture header of 52 bytes and the texture
// data in the console's layout and byte order (the console kit's layout, Platform/consolekit). A record
// holds the levels of a texture the caller keeps locked until Write returns; Write assembles the whole
// file in memory and saves it through a temporary name, so a failed write keeps the old file.
#pragma once

#include <cstdint>

namespace Zint {

// Result codes of XboxTextureFile::Write.
enum XboxTextureResult : int {
    XBOX_TEXTURE_WRITTEN = 0,
    XBOX_TEXTURE_BAD_INPUT = 1,
    XBOX_TEXTURE_NO_MEMORY = 2,
    XBOX_TEXTURE_FILE_FAILED = 3,
    XBOX_TEXTURE_LAYOUT_FAILED = 4,
};

class XboxTextureFile {
public:
    static constexpr uint32_t kMagic = 0x5A585458;  // 'ZXTX'
    static constexpr uint32_t kVersion = 0x100;
    static constexpr int kMaxLevels = 32;
    static constexpr int kMaxFaces = 6;

    XboxTextureFile() { Reset(); }

    // Everything zero, source format -1.
    void Reset();
    // Kind 0 2D, 1 cube (width is the edge), 2 volume. False for a size of 0 or less, a level count
    // outside 1 to 32, a PC format outside the console format table, or a volume without depth.
    bool Init(int width, int height, int depth, int levelCount, uint32_t pcFormat, int kind);
    // One level of a face (2D: face 0); a face above 5 or a level above 31 is ignored.
    void SetLevel(int face, int level, int pitch, const void* pixels);
    void SetVolumeLevel(int level, int rowPitch, int slicePitch, const void* pixels);

    // Writes the file: the target PC format (0 keeps the source's), linear or tiled, and the cut size
    // below which mip levels are dropped (0 keeps them all). One of XboxTextureResult.
    int Write(const char* path, uint32_t targetFormat, bool linear, int cutSize) const;

    // The level count left after the cut: the first level after the top whose width and height are both
    // below the cut size ends the chain (for a cube the edge alone counts).
    static int CutLevelCount(int width, int height, int levelCount, int cutSize, bool cube);

    int GetLevelCount() const { return m_Levels; }
    int64_t GetSourceFormat() const { return m_SourceFormat; }

private:
    struct Slot {
        int pitch = 0;
        int slicePitch = 0;
        const uint8_t* pixels = nullptr;
    };

    int m_Width = 0, m_Height = 0, m_Depth = 0;
    int m_Kind = 0;
    int m_Levels = 0;
    uint32_t m_PcFormat = 0;
    int64_t m_SourceFormat = -1;  // console code of the source, -1 until set
    Slot m_Slots[kMaxFaces][kMaxLevels];
};

// 52 plus the base and mip data sizes of a tiled console texture of that shape and PC format (kind 0:
// width x height; 1: cube of edge width; 2: width x height x depth); 0 for a format outside the console
// table or an unknown kind.
uint32_t GetXboxTextureSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t levelCount, uint32_t pcFormat,
                            int kind);

} // namespace Zint

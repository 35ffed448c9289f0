// The console's texture layout: the table of PC formats the console takes, the 52-byte texture header,
// where each level of each face lies in the texture data, the tiling and the byte order. The layout is
// one interface, so a layout taken from the console maker's kit can replace the built-in one.
//
// The built-in layout, written here:
//  - Pixels are handled in blocks: 1 x 1 texels for plain formats, 2 x 1 for the packed YUV formats,
//    4 x 4 for the block-compressed ones.
//  - A tiled level is padded to whole tiles of 32 x 32 blocks; tiles follow each other row by row, and
//    the blocks inside a tile in Morton order (x in the even bits, y in the odd ones). A linear level has
//    its rows of blocks 256-byte aligned. Volume slices follow each other, each laid out as a 2D level.
//  - Every level of every face starts 4096-byte aligned. The base data holds level 0 of every face
//    (faces in order); the mip data follows it, level by level, each level's faces in order.
//  - Byte order: every element of the format's endian unit (2 bytes for 16-bit formats, 16-bit channels
//    and the block-compressed words; 4 bytes for 32-bit texels and 32-bit float channels) is reversed.
//  - Header words: console format (with the tiled bit), width, height, depth (1 for 2D, 6 for a cube),
//    level count, kind, base size, mip size, base offset 0, mip offset (the base size, or 0 with one
//    level), the top level's pitch, the endian unit, the tile edge in blocks (32, or 0 when linear).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Zint::ConsoleKit {

inline constexpr uint32_t kConsoleTiledBit = 0x100;
inline constexpr uint32_t kConsoleHeaderBytes = 52;
inline constexpr uint32_t kConsoleMaxLevels = 32;

constexpr uint32_t FourCode(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct ConsoleFormat {
    uint32_t pc;         // the PC format code (a D3DFORMAT)
    uint32_t console;    // the console's code, without the tiled bit
    uint8_t blockWidth;  // texels of one block
    uint8_t blockHeight;
    uint8_t blockBytes;
    uint8_t endianUnit;  // 1: bytes kept; 2 or 4: elements of that size reversed
};

// The 40 rows, searched from the top.
std::span<const ConsoleFormat> ConsoleFormats();
const ConsoleFormat* FindConsoleFormat(uint32_t pcFormat);
// By console code (the tiled bit ignored): the first row with it.
const ConsoleFormat* FindConsoleFormatByCode(uint32_t consoleCode);

// Kind of texture: 0 2D, 1 cube (width is the edge), 2 volume.
struct ConsoleTextureShape {
    int kind = 0;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t levels = 1;
    uint32_t format = 0; // console code, with kConsoleTiledBit when tiled
};

struct ConsoleTextureHeader {
    uint32_t words[13] = {};
    uint32_t baseSize = 0;
    uint32_t mipSize = 0;
};

struct ConsoleLevel {
    uint32_t offset = 0;                 // within the data (base + mip)
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t blocksWide = 0, blocksHigh = 0;
    uint32_t pitch = 0;                  // bytes from one row of blocks to the next in the layout
    uint32_t slicePitch = 0;             // bytes from one slice to the next
    uint32_t size = 0;                   // bytes the level takes, alignment included
    bool tiled = false;
};

class IConsoleTextureLayout {
public:
    virtual ~IConsoleTextureLayout() = default;
    // False for a shape the layout does not take (a size or level count of 0, an unknown format or kind,
    // data past 4 GB).
    virtual bool MakeHeader(const ConsoleTextureShape& shape, ConsoleTextureHeader& out) const = 0;
    virtual bool DescribeLevel(const ConsoleTextureShape& shape, uint32_t face, uint32_t level,
                               ConsoleLevel& out) const = 0;
    // Places one level, given as rows of blocks in the PC byte order (`pitch` bytes a row, `slicePitch`
    // a slice), at its offset in `data` in the layout and the console's byte order.
    virtual bool PlaceLevel(const ConsoleTextureShape& shape, const ConsoleLevel& level, const uint8_t* source,
                            uint32_t pitch, uint32_t slicePitch, uint8_t* data, size_t dataSize) const = 0;
    // The reverse of PlaceLevel.
    virtual bool ReadLevel(const ConsoleTextureShape& shape, const ConsoleLevel& level, const uint8_t* data,
                           size_t dataSize, uint8_t* out, uint32_t pitch, uint32_t slicePitch) const = 0;
};

// The layout in use: the built-in one unless another was set (null sets the built-in one back).
const IConsoleTextureLayout& GetConsoleTextureLayout();
void SetConsoleTextureLayout(const IConsoleTextureLayout* layout);

// 52 plus the base and mip sizes of a tiled texture of that shape and PC format; 0 for a format outside
// the table, an unknown kind or a shape the layout refuses.
uint32_t ConsoleTextureSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t pcFormat,
                            int kind);

} // namespace Zint::ConsoleKit

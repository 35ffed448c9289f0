/*
 * Lays textures out in console memory: it matches PC format codes with console codes, works out
 * the size, pitch and offset of each mip level, and copies levels between plain rows and the
 * tiled, byte-swapped form. Callers reach this through a replaceable layout object. In the
 * built-in one, Check validates a shape and finds its format, LevelGeometry sizes one level, and
 * MakeHeader and DescribeLevel add levels up in the same order, so the offsets that PlaceLevel and
 * ReadLevel use agree with the header.
 */
#include "Platform/consolekit/ConsoleTexture.h"

#include <algorithm>
#include <cstring>

namespace Zint::ConsoleKit {

namespace {

constexpr uint32_t F(const char (&c)[5]) { return FourCode(c[0], c[1], c[2], c[3]); }

// Each row gives the PC code, the console code, the block's width and height in texels, its bytes,
// and the size of the unit whose bytes are swapped. That unit divides the block's bytes in every
// row, as CopyBlock needs.
constexpr ConsoleFormat kFormats[] = {
    {21, 0x18280086, 1, 1, 4, 4},  {22, 0x28280086, 1, 1, 4, 4},  {23, 0x28280044, 1, 1, 2, 2},
    {24, 0x28280043, 1, 1, 2, 2},  {25, 0x18280043, 1, 1, 2, 2},  {26, 0x1828004F, 1, 1, 2, 2},
    {28, 0x04900002, 1, 1, 1, 1},  {30, 0x2828004F, 1, 1, 2, 2},  {31, 0x1A2000B6, 1, 1, 4, 4},
    {32, 0x1A200086, 1, 1, 4, 4},  {33, 0x2A200086, 1, 1, 4, 4},  {34, 0x2D200099, 1, 1, 4, 2},
    {35, 0x182800B6, 1, 1, 4, 4},  {36, 0x1A20005A, 1, 1, 8, 2},  {50, 0x28000002, 1, 1, 1, 1},
    {51, 0x0800004A, 1, 1, 2, 2},  {60, 0x2D20AA4A, 1, 1, 2, 2},  {61, 0x2A200A45, 1, 1, 2, 2},
    {62, 0x2A200A86, 1, 1, 4, 4},  {63, 0x1A20AA86, 1, 1, 4, 4},  {64, 0x2D20AA99, 1, 1, 4, 2},
    {67, 0x1A202AB6, 1, 1, 4, 4},  {F("UYVY"), 0x1A20004C, 2, 1, 4, 2}, {F("RGBG"), 0x1828004B, 2, 1, 4, 2},
    {F("YUY2"), 0x1A20004B, 2, 1, 4, 2}, {F("GRGB"), 0x1828004C, 2, 1, 4, 2}, {F("DXT1"), 0x1A200052, 4, 4, 8, 2},
    {F("DXT2"), 0x1A200053, 4, 4, 16, 2}, {F("DXT3"), 0x1A200053, 4, 4, 16, 2}, {F("DXT4"), 0x1A200054, 4, 4, 16, 2},
    {F("DXT5"), 0x1A200054, 4, 4, 16, 2}, {81, 0x28000058, 1, 1, 2, 2},  {111, 0x2DA2AA5E, 1, 1, 2, 2},
    {112, 0x2D22AA9F, 1, 1, 4, 2}, {113, 0x1A22AA60, 1, 1, 8, 2}, {114, 0x2DA2AAA4, 1, 1, 4, 4},
    {115, 0x2D22AAA5, 1, 1, 8, 4}, {116, 0x1A22AAA6, 1, 1, 16, 4}, {F("DXTN"), 0x1A200071, 4, 4, 16, 2},
    {F("CTX1"), 0x1A20007C, 4, 4, 8, 2},
};
static_assert(std::size(kFormats) == 40);

constexpr uint32_t kTileBlocks = 32;
constexpr uint64_t kLevelAlign = 4096;
constexpr uint64_t kLinearPitchAlign = 256;

uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

uint32_t Faces(const ConsoleTextureShape& s) { return s.kind == 1 ? 6 : 1; }

// Morton index of a block inside its tile.
uint32_t Morton(uint32_t x, uint32_t y)
{
    uint32_t m = 0;
    // Bits of x go to the even places and bits of y to the odd ones: (3, 1) gives 5 + 2 = 7. Five
    // bits each cover a 32 by 32 tile, up to 1023.
    for (uint32_t b = 0; b < 5; ++b)
        m |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
    return m;
}

struct Geometry {
    const ConsoleFormat* format = nullptr;
    bool tiled = false;
};

bool Check(const ConsoleTextureShape& s, Geometry& g)
{
    // The lookup ignores the tiled bit, which is read on its own below. Kind 1 is a cube, square
    // by its width, so a height of 0 passes; only kind 2, a volume, needs a depth.
    g.format = FindConsoleFormatByCode(s.format);
    g.tiled = (s.format & kConsoleTiledBit) != 0;
    if (!g.format || s.kind < 0 || s.kind > 2 || s.width == 0 || s.levels == 0 || s.levels > kConsoleMaxLevels)
        return false;
    if (s.kind != 1 && s.height == 0)
        return false;
    return s.kind != 2 || s.depth != 0;
}

// One level's geometry (the offset left to the caller); false past 4 GB.
bool LevelGeometry(const ConsoleTextureShape& s, const Geometry& g, uint32_t level, ConsoleLevel& out)
{
    const uint32_t h = s.kind == 1 ? s.width : s.height;
    out.width = std::max(1u, s.width >> level);
    out.height = std::max(1u, h >> level);
    out.depth = s.kind == 2 ? std::max(1u, s.depth >> level) : 1u;
    out.blocksWide = (out.width + g.format->blockWidth - 1) / g.format->blockWidth;
    out.blocksHigh = (out.height + g.format->blockHeight - 1) / g.format->blockHeight;
    out.tiled = g.tiled;
    uint64_t pitch, rows;
    // A tiled level is padded to whole tiles both ways: 256 by 256 DXT1 is 64 by 64 blocks, pitch
    // 512 and 32768 bytes, while even a single block takes a full tile, 8192 bytes. Linear rows
    // are padded in bytes, 400 to 512.
    if (g.tiled) {
        pitch = AlignUp(out.blocksWide, kTileBlocks) * g.format->blockBytes;
        rows = AlignUp(out.blocksHigh, kTileBlocks);
    } else {
        pitch = AlignUp(uint64_t(out.blocksWide) * g.format->blockBytes, kLinearPitchAlign);
        rows = out.blocksHigh;
    }
    const uint64_t slice = pitch * rows;
    const uint64_t size = AlignUp(slice * out.depth, kLevelAlign);
    if (size > 0xFFFFFFFFu)
        return false;
    out.pitch = uint32_t(pitch);
    out.slicePitch = uint32_t(slice);
    out.size = uint32_t(size);
    return true;
}

// Byte offset of block (x, y) within one slice of a level.
uint64_t BlockOffset(const ConsoleLevel& l, const ConsoleFormat& f, uint32_t x, uint32_t y)
{
    if (!l.tiled)
        return uint64_t(y) * l.pitch + uint64_t(x) * f.blockBytes;
    // Tiles run row by row, with blocks in Morton order inside each. With a pitch of 512 and
    // 8-byte blocks there are 2 tiles a row, so block (33, 1) is in tile 1 at index 3: (1024 + 3)
    // * 8 = 8216.
    const uint64_t tilesWide = l.pitch / f.blockBytes / kTileBlocks;
    const uint64_t tile = uint64_t(y / kTileBlocks) * tilesWide + x / kTileBlocks;
    return (tile * kTileBlocks * kTileBlocks + Morton(x % kTileBlocks, y % kTileBlocks)) * f.blockBytes;
}

void CopyBlock(const uint8_t* from, uint8_t* to, const ConsoleFormat& f)
{
    if (f.endianUnit <= 1) {
        std::memcpy(to, from, f.blockBytes);
        return;
    }
    // Reverses the bytes within each unit, 0 1 2 3 to 3 2 1 0 for a unit of four. Doing it twice
    // restores the block, so placing and reading share it; the two sides must not overlap.
    for (uint32_t at = 0; at < f.blockBytes; at += f.endianUnit)
        for (uint32_t b = 0; b < f.endianUnit; ++b)
            to[at + b] = from[at + f.endianUnit - 1 - b];
}

class BuiltInLayout final : public IConsoleTextureLayout {
public:
    bool MakeHeader(const ConsoleTextureShape& s, ConsoleTextureHeader& out) const override
    {
        out = ConsoleTextureHeader{};
        Geometry g;
        if (!Check(s, g))
            return false;
        uint64_t base = 0, mips = 0;
        ConsoleLevel top;
        for (uint32_t level = 0; level < s.levels; ++level) {
            ConsoleLevel l;
            if (!LevelGeometry(s, g, level, l))
                return false;
            (level == 0 ? base : mips) += uint64_t(l.size) * Faces(s);
            if (level == 0)
                top = l;
        }
        // Leaves room for the header, so that with this layout the sum in ConsoleTextureSize stays
        // within 32 bits.
        if (base + mips > 0xFFFFFFFFu - kConsoleHeaderBytes)
            return false;
        out.baseSize = uint32_t(base);
        out.mipSize = uint32_t(mips);
        // The mips start right after the base, so the tenth word is the base size, or 0 when there
        // is only one level.
        const uint32_t words[13] = {s.format,
                                    s.width,
                                    s.kind == 1 ? s.width : s.height,
                                    s.kind == 2 ? s.depth : s.kind == 1 ? 6u : 1u,
                                    s.levels,
                                    uint32_t(s.kind),
                                    out.baseSize,
                                    out.mipSize,
                                    0,
                                    s.levels > 1 ? out.baseSize : 0,
                                    top.pitch,
                                    g.format->endianUnit,
                                    g.tiled ? kTileBlocks : 0};
        std::memcpy(out.words, words, sizeof words);
        return true;
    }

    bool DescribeLevel(const ConsoleTextureShape& s, uint32_t face, uint32_t level, ConsoleLevel& out) const override
    {
        out = ConsoleLevel{};
        Geometry g;
        if (!Check(s, g) || face >= Faces(s) || level >= s.levels)
            return false;
        uint64_t offset = 0;
        // Every earlier level is stored with all its faces, matching the sums in MakeHeader: level
        // 1, face 2 of a cube lies at 6 * size 0 + 2 * size 1.
        for (uint32_t l = 0; l < level; ++l) {
            ConsoleLevel before;
            if (!LevelGeometry(s, g, l, before))
                return false;
            offset += uint64_t(before.size) * Faces(s);
        }
        if (!LevelGeometry(s, g, level, out))
            return false;
        offset += uint64_t(out.size) * face;
        if (offset > 0xFFFFFFFFu)
            return false;
        out.offset = uint32_t(offset);
        return true;
    }

    bool PlaceLevel(const ConsoleTextureShape& s, const ConsoleLevel& l, const uint8_t* source, uint32_t pitch,
                    uint32_t slicePitch, uint8_t* data, size_t dataSize) const override
    {
        return source && data &&
               Walk(s, l, dataSize, pitch, slicePitch, [&](uint64_t at, uint64_t from, const ConsoleFormat& f) {
                   CopyBlock(source + from, data + at, f);
               });
    }

    bool ReadLevel(const ConsoleTextureShape& s, const ConsoleLevel& l, const uint8_t* data, size_t dataSize,
                   uint8_t* out, uint32_t pitch, uint32_t slicePitch) const override
    {
        return data && out &&
               Walk(s, l, dataSize, pitch, slicePitch, [&](uint64_t at, uint64_t to, const ConsoleFormat& f) {
                   CopyBlock(data + at, out + to, f);
               });
    }

private:
    template <class Fn>
    static bool Walk(const ConsoleTextureShape& s, const ConsoleLevel& l, size_t dataSize, uint32_t pitch,
                     uint32_t slicePitch, Fn&& fn)
    {
        Geometry g;
        // Everything is checked before the first block is copied, so a refused call leaves the
        // target untouched. Only the console data comes with a size; the caller's buffer has to
        // cover the pitches given.
        if (!Check(s, g) || uint64_t(l.offset) + l.size > dataSize ||
            pitch < uint64_t(l.blocksWide) * g.format->blockBytes ||
            (l.depth > 1 && slicePitch < uint64_t(pitch) * l.blocksHigh))
            return false;
        // Visits only the blocks the level really has, so padding in the console data is not
        // written.
        for (uint32_t z = 0; z < l.depth; ++z)
            for (uint32_t y = 0; y < l.blocksHigh; ++y)
                for (uint32_t x = 0; x < l.blocksWide; ++x)
                    fn(l.offset + uint64_t(z) * l.slicePitch + BlockOffset(l, *g.format, x, y),
                       uint64_t(z) * slicePitch + uint64_t(y) * pitch + uint64_t(x) * g.format->blockBytes,
                       *g.format);
        return true;
    }
};

const BuiltInLayout g_builtIn;
const IConsoleTextureLayout* g_layout = &g_builtIn;

} // namespace

std::span<const ConsoleFormat> ConsoleFormats() { return kFormats; }

const ConsoleFormat* FindConsoleFormat(uint32_t pcFormat)
{
    for (const ConsoleFormat& f : kFormats)
        if (f.pc == pcFormat)
            return &f;
    return nullptr;
}

const ConsoleFormat* FindConsoleFormatByCode(uint32_t consoleCode)
{
    // DXT2 and DXT3 share a console code, as do DXT4 and DXT5; the first row wins, so DXT3 comes
    // back as DXT2. Their geometry is the same.
    for (const ConsoleFormat& f : kFormats)
        if (f.console == (consoleCode & ~kConsoleTiledBit))
            return &f;
    return nullptr;
}

const IConsoleTextureLayout& GetConsoleTextureLayout() { return *g_layout; }
// The layout is kept as a plain pointer, not owned, so it must live as long as it is set; null
// brings the built-in one back.
void SetConsoleTextureLayout(const IConsoleTextureLayout* layout) { g_layout = layout ? layout : &g_builtIn; }

uint32_t ConsoleTextureSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t pcFormat, int kind)
{
    const ConsoleFormat* f = FindConsoleFormat(pcFormat);
    if (!f)
        return 0;
    // Sizes are for the tiled form; an unknown format or a refused shape gives 0.
    ConsoleTextureShape shape{kind, width, height, depth, levels, f->console | kConsoleTiledBit};
    ConsoleTextureHeader header;
    if (!GetConsoleTextureLayout().MakeHeader(shape, header))
        return 0;
    return kConsoleHeaderBytes + header.baseSize + header.mipSize;
}

} // namespace Zint::ConsoleKit

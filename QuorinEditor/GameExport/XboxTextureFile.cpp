/*
 * Turns the texture levels a caller registers into one big-endian console texture file. Init must
 * succeed first, since it sets the shape and formats and clears the slots; SetLevel or
 * SetVolumeLevel then record pointers and pitches without copying pixels. Write checks that state,
 * has the console layout make the header, and runs each remaining level of each face through
 * ConvertLevel into a shared scratch buffer. The layout places that buffer in the data area, and
 * the file is saved only when no level failed.
 */
#include "GameExport/XboxTextureFile.h"

#include "Platform/consolekit/ConsoleTexture.h"
#include "Platform/d3d9/d3dx/BlockCompress.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Zint {

namespace {

using namespace ConsoleKit;

// Appends the high byte first whatever the host's byte order: shifts of 24, 16, 8 and 0 turn
// kMagic 0x5A585458 into 5A 58 54 58. The counter has to be signed, as the loop ends when it
// reaches -8.
void PutBig32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}
// Keeps the low 16 bits only, so Write refuses sizes above 0xFFFF before it gets here.
void PutBig16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// One face level (all its slices) in the target format as tight rows of blocks. The source is in
// `from` at its pitch; same formats copy rows, others go through ARGB.
bool ConvertLevel(uint32_t from, uint32_t to, const uint8_t* pixels, uint32_t pitch, uint32_t slicePitch,
                  const ConsoleLevel& l, const ConsoleFormat& target, std::vector<uint8_t>& out)
{
    const size_t row = size_t(l.blocksWide) * target.blockBytes;
    const size_t slice = row * l.blocksHigh;
    // The caller passes the same vector for every level, so this sets the size anew and clears old
    // bytes. It can throw bad_alloc, which Write catches.
    out.assign(slice * l.depth, 0);
    for (uint32_t z = 0; z < l.depth; ++z) {
        // SetLevel leaves the slice pitch 0, which is enough for a level of one slice because z
        // stays 0.
        const uint8_t* src = pixels + size_t(z) * slicePitch;
        uint8_t* dst = out.data() + z * slice;
        if (from == to) {
            // A pitch shorter than a tight row would make the copy read into the next row and past
            // the end of the last one.
            if (pitch < row)
                return false;
            // Rows here are rows of blocks, and the source's padding is dropped: 16 blocks of 8
            // bytes make a row of 128, so a pitch of 256 skips 128 bytes after each row.
            for (uint32_t y = 0; y < l.blocksHigh; ++y)
                std::memcpy(dst + y * row, src + size_t(y) * pitch, row);
            continue;
        }
        // The console's two-channel DXTN blocks are made as BC5 (red and green).
        const D3DFORMAT made = to == ConsoleKit::FourCode('D', 'X', 'T', 'N') ? D3DFMT_ATI2 : D3DFORMAT(to);
        D3D9::ArgbImage image;
        if (!D3D9::Decode(D3DFORMAT(from), src, pitch, l.width, l.height, image))
            return false;
        // Both encoders return true on success, so either branch of this condition is true when
        // encoding failed.
        if (D3D9::SquishCompresses(made) ? !D3D9::SquishCompress(made, image, dst, UINT(row))
                                         : !D3D9::Encode(made, image, dst, UINT(row), false))
            return false;
    }
    return true;
}

} // namespace

void XboxTextureFile::Reset()
{
    m_Width = m_Height = m_Depth = m_Kind = m_Levels = 0;
    m_PcFormat = 0;
    m_SourceFormat = -1;
    for (auto& face : m_Slots)
        for (Slot& s : face)
            s = Slot{};
}

// The checks come before the first assignment, so a refused call leaves the earlier state as it
// was. The kind's range is not checked here but in Write.
bool XboxTextureFile::Init(int width, int height, int depth, int levelCount, uint32_t pcFormat, int kind)
{
    const ConsoleFormat* format = FindConsoleFormat(pcFormat);
    if (width <= 0 || height <= 0 || levelCount < 1 || levelCount > kMaxLevels || !format || (kind == 2 && depth <= 0))
        return false;
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Levels = levelCount;
    m_Kind = kind;
    m_PcFormat = pcFormat;
    m_SourceFormat = format->console;
    for (auto& face : m_Slots)
        for (int l = 0; l < levelCount; ++l)
            face[l] = Slot{};
    return true;
}

// Only the pointer is kept. A null pointer or a pitch of 0 or less is accepted here and makes
// Write return XBOX_TEXTURE_BAD_INPUT if that level is to be written.
void XboxTextureFile::SetLevel(int face, int level, int pitch, const void* pixels)
{
    if (face < 0 || face >= kMaxFaces || level < 0 || level >= kMaxLevels)
        return;
    m_Slots[face][level] = Slot{pitch, 0, static_cast<const uint8_t*>(pixels)};
}

void XboxTextureFile::SetVolumeLevel(int level, int rowPitch, int slicePitch, const void* pixels)
{
    if (level < 0 || level >= kMaxLevels)
        return;
    m_Slots[0][level] = Slot{rowPitch, slicePitch, static_cast<const uint8_t*>(pixels)};
}

// The loop starts at level 1, so the top level stays however large the cut. For 256 x 256 with 9
// levels and a cut of 32, level 3 is 32 wide and stays, level 4 is 16 wide, and the result is 4.
int XboxTextureFile::CutLevelCount(int width, int height, int levelCount, int cutSize, bool cube)
{
    if (cutSize <= 0)
        return levelCount;
    for (int level = 1; level < levelCount; ++level) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        if (width < cutSize && (cube || height < cutSize))
            return level;
    }
    return levelCount;
}

int XboxTextureFile::Write(const char* path, uint32_t targetFormat, bool linear, int cutSize) const
{
    if (m_Kind < 0 || m_Kind > 2 || !path || !*path)
        return XBOX_TEXTURE_BAD_INPUT;
    if (m_Width <= 0 || m_Height <= 0 || m_Levels <= 0 || (m_Kind == 2 && m_Depth <= 0) || m_SourceFormat < 0)
        return XBOX_TEXTURE_BAD_INPUT;
    // The file's own fields are u16.
    if (m_Width > 0xFFFF || m_Height > 0xFFFF || m_Depth > 0xFFFF)
        return XBOX_TEXTURE_BAD_INPUT;
    const bool cube = m_Kind == 1;
    const int levels = CutLevelCount(m_Width, m_Height, m_Levels, cutSize, cube);
    const int faces = cube ? 6 : 1;
    // Only levels left after the cut are checked, so dropped levels may stay unset.
    for (int f = 0; f < faces; ++f)
        for (int l = 0; l < levels; ++l) {
            const Slot& s = m_Slots[f][l];
            if (!s.pixels || s.pitch <= 0 || (m_Kind == 2 && s.slicePitch <= 0))
                return XBOX_TEXTURE_BAD_INPUT;
        }

    const uint32_t target = targetFormat ? targetFormat : m_PcFormat;
    const ConsoleFormat* format = FindConsoleFormat(target);
    if (!format)
        return XBOX_TEXTURE_BAD_INPUT;
    const uint32_t code = format->console | (linear ? 0 : kConsoleTiledBit);

    const IConsoleTextureLayout& layout = GetConsoleTextureLayout();
    // A cube takes its height from the width, and anything but a volume gets depth 1 whatever Init
    // stored.
    const ConsoleTextureShape shape{m_Kind, uint32_t(m_Width), uint32_t(cube ? m_Width : m_Height),
                                    uint32_t(m_Kind == 2 ? m_Depth : 1), uint32_t(levels), code};
    ConsoleTextureHeader header;
    if (!layout.MakeHeader(shape, header))
        return XBOX_TEXTURE_BAD_INPUT;

    // Magic, version and kind take 12 bytes. Two 16-bit fields bring that to 16, the four of a
    // volume to 20.
    const size_t fieldBytes = m_Kind == 2 ? 20 : 16;
    std::vector<uint8_t> file;
    std::vector<uint8_t> level;
    try {
        // The whole size is reserved at once to keep the large allocation inside the try; the
        // appends and the resize below stand outside it.
        file.reserve(fieldBytes + kConsoleHeaderBytes + size_t(header.baseSize) + header.mipSize);
    } catch (const std::bad_alloc&) {
        return XBOX_TEXTURE_NO_MEMORY;
    }
    PutBig32(file, kMagic);
    PutBig32(file, kVersion);
    PutBig32(file, uint32_t(m_Kind));
    if (m_Kind == 0) {
        PutBig16(file, uint32_t(m_Width));
        PutBig16(file, uint32_t(m_Height));
    } else if (cube) {
        PutBig16(file, uint32_t(m_Width));
        PutBig16(file, uint32_t(levels));
    } else {
        PutBig16(file, uint32_t(m_Width));
        PutBig16(file, uint32_t(m_Height));
        PutBig16(file, uint32_t(m_Depth));
        PutBig16(file, uint32_t(levels));
    }
    for (uint32_t word : header.words)
        PutBig32(file, word);
    // The data area starts as zeros, so bytes that no level covers are written as 0. The data
    // pointer is taken after the resize, which could move the buffer.
    const size_t dataAt = file.size();
    file.resize(dataAt + size_t(header.baseSize) + header.mipSize, 0);
    uint8_t* data = file.data() + dataAt;
    const size_t dataSize = file.size() - dataAt;

    int result = XBOX_TEXTURE_WRITTEN;
    for (int l = 0; l < levels; ++l)
        for (int f = 0; f < faces; ++f) {
            const Slot& s = m_Slots[f][l];
            ConsoleLevel place;
            bool ok = layout.DescribeLevel(shape, uint32_t(f), uint32_t(l), place);
            try {
                // The short circuit keeps ConvertLevel from working with a place that
                // DescribeLevel did not fill.
                ok = ok && ConvertLevel(m_PcFormat, target, s.pixels, uint32_t(s.pitch), uint32_t(s.slicePitch), place,
                                        *format, level);
            } catch (const std::bad_alloc&) {
                return XBOX_TEXTURE_NO_MEMORY;
            }
            const uint32_t row = place.blocksWide * format->blockBytes;
            // A failed level does not end the loop; the code is remembered and checked before the
            // save.
            if (!ok || !layout.PlaceLevel(shape, place, level.data(), row, row * place.blocksHigh, data, dataSize))
                result = XBOX_TEXTURE_LAYOUT_FAILED;
        }
    if (result != XBOX_TEXTURE_WRITTEN)
        return result;
    return SafeSaveBytes(HostPath(path), file.data(), file.size()) ? XBOX_TEXTURE_WRITTEN : XBOX_TEXTURE_FILE_FAILED;
}

uint32_t GetXboxTextureSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t levelCount, uint32_t pcFormat,
                            int kind)
{
    return ConsoleTextureSize(width, height, depth, levelCount, pcFormat, kind);
}

} // namespace Zint

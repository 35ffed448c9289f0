// Environment cube maps: sizes, post-processing, mips, block compression and the DDS cube file.
#include "World/Objects/Lights/EnvCubeMap.h"

#include "Platform/d3d9/d3dx/ImageFile.h"
#include "Platform/win32/SafeSave.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace Zint {

// Turns six captured cube faces into a DDS cube file and back, with pixels held as 32-bit words,
// alpha in the top byte. Apply adjusts colours, BoxDownsample shrinks an image, and
// BuildEnvMipChain uses it to derive the smaller levels from level 0. EncodeEnvCubeDds takes the
// finished cube and refuses one whose faces disagree in size or level count, so mips have to be
// built before saving. Loading reads the whole file and passes it to DecodeEnvCubeDds. The last
// number of each table entry is the Direct3D cube face of that direction.
const EnvCaptureFace kEnvCaptureFaces[6] = {
    {{0, 0, 1}, {0, 1, 0}, 4},  {{-1, 0, 0}, {0, 1, 0}, 1}, {{1, 0, 0}, {0, 1, 0}, 0},
    {{0, 0, -1}, {0, 1, 0}, 5}, {{0, 1, 0}, {0, 0, -1}, 2}, {{0, -1, 0}, {0, 0, 1}, 3},
};

// Indices 0 to 4 give 32, 64, 128, 256 and 512; a higher index falls back to 128.
uint32_t EnvFaceSizeOfIndex(uint16_t index) { return index <= 4 ? 32u << index : 128u; }

const char* EnvFormatName(uint16_t format)
{
    return format == ENV_FORMAT_ARGB ? "A8R8G8B8" : format == ENV_FORMAT_DXT5 ? "DXT5" : "DXT1";
}

uint32_t EnvMipLevelCount(uint32_t faceSize)
{
    // Halving stops at 8, not at 1: 128, 64, 32, 16 and 8 make five levels, and a face of 8 or
    // less has one.
    uint32_t levels = 1;
    for (uint32_t s = faceSize; s > 8; s /= 2)
        ++levels;
    return levels;
}

// Doubling gives four rendered pixels for each final one: a 256 face is rendered at 512, which
// BoxDownsample can average in 2 by 2 blocks.
uint32_t EnvRenderSize(uint32_t faceSize, bool antialiased) { return antialiased ? faceSize * 2 : faceSize; }

// ---- post-processing ----

namespace {

bool Outside(float v, float lo, float hi) { return v < lo || v > hi; }

} // namespace

bool EnvPostProcess::IsNeeded() const
{
    return Outside(power, 0.999f, 1.001f) || Outside(brightness[0], 0.999f, 1.001f) ||
           Outside(brightness[1], 0.999f, 1.001f) || Outside(brightness[2], 0.999f, 1.001f) || saturation > 0.001f ||
           Outside(hue, -0.001f, 0.001f);
}

void EnvPostProcess::Apply(EnvImage& image) const
{
    // The limits match those in IsNeeded, so a factor within a thousandth of 1 counts as neutral
    // and its step is skipped.
    const bool scale = Outside(brightness[0], 0.999f, 1.001f) || Outside(brightness[1], 0.999f, 1.001f) ||
                       Outside(brightness[2], 0.999f, 1.001f);
    const bool raise = Outside(power, 0.999f, 1.001f);
    const bool desaturate = saturation > 0.001f;
    for (uint32_t& p : image.pixels) {
        float c[3] = {float((p >> 16) & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f, float(p & 0xFF) / 255.0f};
        if (scale)
            for (int i = 0; i < 3; ++i)
                c[i] *= brightness[i];
        if (raise)
            for (float& v : c)
                v = std::pow(v, power);
        if (desaturate) {
            // The weights add up to 1, so white and greys keep their level. Grey is taken before
            // the loop changes c; a saturation of 1 goes all the way to grey, 0.5 goes halfway.
            const float grey = 0.587f * c[1] + 0.299f * c[0] + 0.114f * c[2];
            for (float& v : c)
                v += saturation * (grey - v);
        }
        uint32_t out = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            // Values are cut, not rounded: 0.5 gives 127.5 and is stored as 127. The v > 0 test
            // turns negative and not-a-number results into 0 before the conversion to unsigned,
            // which can be undefined for them.
            const float v = std::min(c[i], 1.0f) * 255.0f;
            out |= (uint32_t(v > 0.0f ? v : 0.0f) & 0xFF) << (16 - 8 * i);
        }
        p = out;
    }
}

// ---- resizing and mips ----

EnvImage BoxDownsample(const EnvImage& source, uint32_t width, uint32_t height)
{
    EnvImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height, 0);
    if (!source.width || !source.height || !width || !height)
        return out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // An output pixel covers the source columns from x0 up to but not including x1. When
            // enlarging, max keeps the range one pixel wide: from 4 to 8 pixels, x = 0 would give
            // 0 to 0 and becomes 0 to 1, so n below cannot be 0.
            const uint32_t x0 = x * source.width / width, x1 = std::max(x0 + 1, (x + 1) * source.width / width);
            const uint32_t y0 = y * source.height / height, y1 = std::max(y0 + 1, (y + 1) * source.height / height);
            uint32_t sum[4] = {};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t p = source.pixels[size_t(sy) * source.width + sx];
                    for (int k = 0; k < 4; ++k)
                        sum[k] += (p >> (24 - 8 * k)) & 0xFF;
                }
            const uint32_t n = (x1 - x0) * (y1 - y0);
            uint32_t p = 0;
            // Adding n / 2 rounds to the nearest value: a sum of 10 over 4 pixels gives 12 / 4 =
            // 3.
            for (int k = 0; k < 4; ++k)
                p |= ((sum[k] + n / 2) / n) << (24 - 8 * k);
            out.pixels[size_t(y) * width + x] = p;
        }
    return out;
}

void BuildEnvMipChain(EnvCube& cube)
{
    // The level count comes from faceSize, not from the images, so level 0 must have that size or
    // EncodeEnvCubeDds refuses the cube.
    const uint32_t levels = EnvMipLevelCount(cube.faceSize);
    for (auto& face : cube.levels) {
        if (face.empty())
            continue;
        // Only the full-size image is kept, so running this again replaces the old mips instead of
        // adding to them.
        face.resize(1);
        for (uint32_t l = 1; l < levels; ++l) {
            const EnvImage& above = face.back();
            face.push_back(BoxDownsample(above, std::max(1u, above.width / 2), std::max(1u, above.height / 2)));
        }
    }
}

// ---- DDS cube files ----

namespace {

constexpr uint32_t kDdsMagic = 0x20534444u;   // "DDS "
constexpr uint32_t kFourCCDxt1 = 0x31545844u, kFourCCDxt5 = 0x35545844u;

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// LevelBytes and CompressImage must use the same flags, or the space reserved would not match the
// blocks written.
int SquishFlags(uint16_t format) { return (format == ENV_FORMAT_DXT5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit; }

std::vector<uint8_t> ToRgba(const EnvImage& image)
{
    std::vector<uint8_t> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        rgba[i * 4 + 0] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    return rgba;
}

size_t LevelBytes(uint16_t format, uint32_t w, uint32_t h)
{
    if (format == ENV_FORMAT_ARGB)
        return size_t(w) * h * 4;
    // squish counts whole 4 by 4 blocks, 8 bytes each in DXT1 and 16 in DXT5: an 8 by 8 level
    // takes 32 or 64 bytes.
    return size_t(squish::GetStorageRequirements(int(w), int(h), SquishFlags(format)));
}

} // namespace

std::vector<uint8_t> EncodeEnvCubeDds(const EnvCube& cube)
{
    const uint16_t format = cube.format == ENV_FORMAT_ARGB || cube.format == ENV_FORMAT_DXT5 ? cube.format : ENV_FORMAT_DXT1;
    const size_t levels = cube.levels[0].size();
    if (!cube.faceSize || !levels)
        return {};
    // A DDS file has one header for the six faces and no marks between levels, so readers find an
    // image by computed sizes. One face with another size or level count would shift the data
    // after it.
    for (const auto& face : cube.levels) {
        if (face.size() != levels)
            return {};
        for (size_t l = 0; l < levels; ++l) {
            const uint32_t s = std::max(1u, cube.faceSize >> l);
            if (face[l].width != s || face[l].height != s || face[l].pixels.size() != size_t(s) * s)
                return {};
        }
    }
    std::vector<uint8_t> out;
    Put32(out, kDdsMagic);
    const bool compressed = format != ENV_FORMAT_ARGB;
    // Caps, height, width, pixel format, mip count, and the linear size or the pitch.
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (compressed ? 0x80000 : 0x8));
    Put32(out, cube.faceSize);
    Put32(out, cube.faceSize);
    Put32(out, compressed ? uint32_t(LevelBytes(format, cube.faceSize, cube.faceSize)) : cube.faceSize * 4);
    Put32(out, 0);
    Put32(out, uint32_t(levels));
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    if (compressed) {
        Put32(out, 0x4);
        Put32(out, format == ENV_FORMAT_DXT5 ? kFourCCDxt5 : kFourCCDxt1);
        // The zeros stand in for the bit count and masks, so the pixel format block is 32 bytes
        // long in both branches.
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    } else {
        // X8R8G8B8.
        Put32(out, 0x40);
        Put32(out, 0);
        Put32(out, 32);
        Put32(out, 0x00FF0000u);
        Put32(out, 0x0000FF00u);
        Put32(out, 0x000000FFu);
        Put32(out, 0);
    }
    Put32(out, 0x8 | 0x1000 | (levels > 1 ? 0x400000 : 0));
    // The cube bit together with the six face bits tells a reader to expect a complete cube.
    Put32(out, 0x200 | 0xFC00);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // DDS stores a cube face by face, each with its whole mip chain, so the face loop has to be
    // the outer one.
    for (const auto& face : cube.levels)
        for (const EnvImage& level : face) {
            if (!compressed) {
                // The header declares no alpha mask, so the top byte is filled whatever the pixel
                // held.
                for (uint32_t p : level.pixels)
                    Put32(out, p | 0xFF000000u);
                continue;
            }
            const std::vector<uint8_t> rgba = ToRgba(level);
            const size_t at = out.size();
            // The buffer is grown before its address is taken, because resize may move it.
            out.resize(at + LevelBytes(format, level.width, level.height));
            squish::CompressImage(rgba.data(), int(level.width), int(level.height), out.data() + at, SquishFlags(format));
        }
    return out;
}

bool SaveEnvCubeDds(const EnvCube& cube, const std::string& path)
{
    const std::vector<uint8_t> bytes = EncodeEnvCubeDds(cube);
    // An empty result means that the encoder refused the cube, and then nothing is saved.
    return !bytes.empty() && SafeSaveBytes(path, bytes.data(), bytes.size());
}

bool DecodeEnvCubeDds(const uint8_t* data, size_t size, EnvCube& out, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    D3D9::ImageFile file;
    if (!data || FAILED(D3D9::ReadImageFile(data, size, true, file)))
        return fail("not a DDS file this reader takes");
    if (file.info.ImageFileFormat != D3DXIFF_DDS || file.faces != 6 || file.info.ResourceType != D3DRTYPE_CUBETEXTURE)
        return fail("not a cube map");
    const D3DFORMAT format = file.info.Format;
    if (format != D3DFMT_DXT1 && format != D3DFMT_DXT5 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)
        return fail("not an A8R8G8B8, DXT1 or DXT5 cube map");
    // The levels are gathered in a local cube and moved over at the end, so a failure leaves out
    // as it was.
    EnvCube cube;
    cube.faceSize = file.info.Width;
    cube.format = format == D3DFMT_DXT1 ? ENV_FORMAT_DXT1 : format == D3DFMT_DXT5 ? ENV_FORMAT_DXT5 : ENV_FORMAT_ARGB;
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < file.info.MipLevels; ++level) {
            const D3D9::ImageLevel& lv = file.Level(face, level);
            D3D9::ArgbImage img;
            if (!D3D9::Decode(format, lv.bits, lv.rowPitch, lv.width, lv.height, img))
                return fail("a level does not decode");
            cube.levels[face].push_back({img.width, img.height, std::move(img.pixels)});
        }
    out = std::move(cube);
    return true;
}

bool LoadEnvCubeDds(const std::string& path, EnvCube& out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    // A 512-pixel A8R8G8B8 cube with its mips is under 9 MiB; anything far larger is no sample's file.
    constexpr std::streamoff kMaxFileSize = std::streamoff(64) << 20;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 when it fails, which takes the same exit as a file above 64 MiB.
    if (size < 0 || size > kMaxFileSize) {
        if (error)
            *error = "file too large for a cube map: " + path;
        return false;
    }
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    return DecodeEnvCubeDds(bytes.data(), bytes.size(), out, error);
}

} // namespace Zint

// Pixel formats through ARGB.
#include "Platform/d3d9/device/PixelCodec.h"

#include "Platform/d3d9/device/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <stb_dxt.h>

namespace Zint::D3D9 {
namespace {

// Converts pixels between Direct3D formats and images of 32-bit ARGB, with 8 bits per channel and
// alpha on top. Decode and Encode try the same groups in the same order: compressed blocks,
// bit-field layouts from FieldsOf, float formats, and last a switch for the remaining 16-bit and
// signed formats. Going through 8 bits means wider values lose their low bits and floats are
// clamped to 0..1. Resize works on ARGB images alone, so a caller can decode, resize and encode in
// turn. The functions keep no state between calls.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}
uint32_t A(uint32_t c) { return c >> 24; }
uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t G(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t B(uint32_t c) { return c & 0xFF; }

// n-bit field to 8 bits, replicating the high bits.
uint32_t Expand(uint32_t v, int bits)
{
    // Wider fields keep their top 8 bits: 1023 in 10 bits gives 255.
    if (bits >= 8)
        return v >> (bits - 8);
    // replicate the high bits: 5 bits abcde -> abcdeabc
    uint32_t r = 0;
    int filled = 0;
    // Each turn fills the next lower bits with the top of the field, so 0 stays 0 and a full field
    // becomes 255. For 22 in 5 bits (10110), the first turn gives 176 and the second adds 5, for
    // 181.
    while (filled < 8) {
        int take = std::min(bits, 8 - filled);
        r |= (v >> (bits - take)) << (8 - filled - take);
        filled += take;
    }
    return r;
}


uint32_t Unit(float f)
{
    // Written as a negation so that NaN also ends up as 0; a plain f <= 0 would let it through to
    // the cast.
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    // Adding a half rounds to nearest: 0.5 gives 128.
    return uint32_t(f * 255.0f + 0.5f);
}

uint32_t Load(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    // The copy works at any alignment and leaves the unread upper bytes zero. It puts the first
    // byte lowest, as the shifts in Fields expect, on a little-endian machine. At most 4 bytes
    // fit.
    std::memcpy(&v, p, size_t(bytes));
    return v;
}

void Store(uint8_t* p, uint32_t v, int bytes)
{
    std::memcpy(p, &v, size_t(bytes));
}

// A bit-field layout of a pixel of up to 32 bits.
struct Fields {
    int bytes;
    // Shifts count from the lowest bit of the loaded pixel. A width of 0 means the format lacks
    // that channel.
    int aBits, aShift, rBits, rShift, gBits, gShift, bBits, bShift;
    bool luminance; // r = g = b from the red field
};

bool FieldsOf(D3DFORMAT f, Fields& out)
{
    // Each row gives the bytes per pixel, then width and shift for alpha, red, green and blue,
    // then the luminance flag. R5G6B5 has red in 5 bits from bit 11, green in 6 from bit 5 and
    // blue in 5 from bit 0. Luminance formats use the red pair for their one value.
    switch (f) {
    case D3DFMT_A8R8G8B8: out = {4, 8, 24, 8, 16, 8, 8, 8, 0, false}; return true;
    case D3DFMT_X8R8G8B8: out = {4, 0, 0, 8, 16, 8, 8, 8, 0, false}; return true;
    case D3DFMT_A8B8G8R8: out = {4, 8, 24, 8, 0, 8, 8, 8, 16, false}; return true;
    case D3DFMT_X8B8G8R8: out = {4, 0, 0, 8, 0, 8, 8, 8, 16, false}; return true;
    case D3DFMT_R8G8B8: out = {3, 0, 0, 8, 16, 8, 8, 8, 0, false}; return true;
    case D3DFMT_A2R10G10B10: out = {4, 2, 30, 10, 20, 10, 10, 10, 0, false}; return true;
    case D3DFMT_A2B10G10R10: out = {4, 2, 30, 10, 0, 10, 10, 10, 20, false}; return true;
    case D3DFMT_R5G6B5: out = {2, 0, 0, 5, 11, 6, 5, 5, 0, false}; return true;
    case D3DFMT_X1R5G5B5: out = {2, 0, 0, 5, 10, 5, 5, 5, 0, false}; return true;
    case D3DFMT_A1R5G5B5: out = {2, 1, 15, 5, 10, 5, 5, 5, 0, false}; return true;
    case D3DFMT_A4R4G4B4: out = {2, 4, 12, 4, 8, 4, 4, 4, 0, false}; return true;
    case D3DFMT_X4R4G4B4: out = {2, 0, 0, 4, 8, 4, 4, 4, 0, false}; return true;
    case D3DFMT_R3G3B2: out = {1, 0, 0, 3, 5, 3, 2, 2, 0, false}; return true;
    case D3DFMT_A8R3G3B2: out = {2, 8, 8, 3, 5, 3, 2, 2, 0, false}; return true;
    case D3DFMT_A8: out = {1, 8, 0, 0, 0, 0, 0, 0, 0, false}; return true;
    case D3DFMT_L8: out = {1, 0, 0, 8, 0, 0, 0, 0, 0, true}; return true;
    case D3DFMT_A8L8: out = {2, 8, 8, 8, 0, 0, 0, 0, 0, true}; return true;
    case D3DFMT_A4L4: out = {1, 4, 4, 4, 0, 0, 0, 0, 0, true}; return true;
    case D3DFMT_L16: out = {2, 0, 0, 16, 0, 0, 0, 0, 0, true}; return true;
    default: return false;
    }
}

uint32_t DecodeFields(const Fields& f, uint32_t v)
{
    // A missing channel takes a default: alpha becomes opaque and colours become 0, so A8 decodes
    // to black with alpha.
    auto field = [&](int bits, int shift, uint32_t absent) {
        return bits ? Expand((v >> shift) & ((1u << bits) - 1), bits) : absent;
    };
    uint32_t a = field(f.aBits, f.aShift, 255);
    uint32_t r = field(f.rBits, f.rShift, 0);
    if (f.luminance)
        return Argb(a, r, r, r);
    return Argb(a, r, field(f.gBits, f.gShift, 0), field(f.bBits, f.bShift, 0));
}

// The filter kinds of the low byte of a D3DX filter that pick the nearest pixel.
constexpr DWORD kFilterNone = 1;
constexpr DWORD kFilterPoint = 2;

// 4 x 4 ordered dither thresholds, in 1/16.
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint32_t Quantise(uint32_t v8, int bits, int threshold, bool dither)
{
    // Fields above 8 bits repeat the high bits below the value, so 255 becomes 1023 in 10 bits
    // (1020 | 3) and 65535 in 16. Dithering has no effect from 8 bits up, as nothing is lost.
    if (bits >= 8)
        return bits == 8 ? v8 : (v8 << (bits - 8)) | (v8 >> (16 - bits));
    uint32_t max = (1u << bits) - 1;
    // Rounds to the nearest step: 128 in 5 bits is (3968 + 127) / 255 = 16.
    if (!dither)
        return (v8 * max + 127) / 255;
    // scaled value plus a threshold in [0, 1), truncated
    uint32_t scaled = v8 * max * 16 + uint32_t(threshold) * 255;
    // For 128 in 5 bits the exact value is about 15.56: threshold 0 gives 15 and threshold 8 gives
    // 16. Neighbouring pixels thus differ and average out near the true shade. Full white stays at
    // 31, since 31 + 15/16 is truncated.
    uint32_t q = scaled / (255 * 16);
    return std::min(q, max);
}

uint32_t EncodeFields(const Fields& f, uint32_t c, int threshold, bool dither)
{
    auto field = [&](uint32_t v8, int bits, int shift) {
        // The test for zero bits leaves a missing channel out of the pixel instead of quantising
        // to a field without width.
        return bits ? Quantise(v8, bits, threshold, dither) << shift : 0u;
    };
    uint32_t r = R(c);
    // The weights add up to 256, so the shift by 8 keeps white at 255; the 128 rounds.
    if (f.luminance)
        r = (R(c) * 77 + G(c) * 150 + B(c) * 29 + 128) >> 8;
    return field(A(c), f.aBits, f.aShift) | field(r, f.rBits, f.rShift) | field(G(c), f.gBits, f.gShift) |
           field(B(c), f.bBits, f.bShift);
}

void Color565(uint16_t c, uint32_t& r, uint32_t& g, uint32_t& b)
{
    r = Expand((c >> 11) & 31, 5);
    g = Expand((c >> 5) & 63, 6);
    b = Expand(c & 31, 5);
}

// The colour part of a block; fourColour forces the four-colour mode of DXT2-5.
void DecodeColorBlock(const uint8_t* block, uint32_t* out, bool fourColour)
{
    // Built from single bytes, so neither alignment nor byte order of the machine matters.
    uint16_t c0 = uint16_t(block[0] | (block[1] << 8));
    uint16_t c1 = uint16_t(block[2] | (block[3] << 8));
    uint32_t r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    Color565(c0, r[0], g[0], b[0]);
    Color565(c1, r[1], g[1], b[1]);
    // In DXT1 the order of the two end colours selects the mode: c0 > c1 gives four opaque
    // colours, otherwise three and a transparent black. DXT2-5 store alpha apart and use four
    // colours in either order. With red ends 255 and 0, the steps between are 170 and 85.
    if (fourColour || c0 > c1) {
        r[2] = (2 * r[0] + r[1]) / 3;
        g[2] = (2 * g[0] + g[1]) / 3;
        b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3;
        g[3] = (g[0] + 2 * g[1]) / 3;
        b[3] = (b[0] + 2 * b[1]) / 3;
    } else {
        r[2] = (r[0] + r[1]) / 2;
        g[2] = (g[0] + g[1]) / 2;
        b[2] = (b[0] + b[1]) / 2;
        r[3] = g[3] = b[3] = 0;
        a[3] = 0;
    }
    uint32_t bits = uint32_t(block[4]) | (uint32_t(block[5]) << 8) | (uint32_t(block[6]) << 16) |
                    (uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        // Two bits per pixel, row by row from the top left, with the first pixel in the lowest
        // bits.
        uint32_t k = (bits >> (2 * i)) & 3;
        out[i] = Argb(a[k], r[k], g[k], b[k]);
    }
}

// An 8-byte interpolated channel block (DXT5 alpha, either half of ATI2).
void DecodeChannelBlock(const uint8_t* block, uint8_t* out)
{
    uint32_t v[8];
    v[0] = block[0];
    v[1] = block[1];
    // The order of the ends selects the mode here too. With 255 and 0 there are six steps between
    // them, from 218 down to 36. With 0 and 255 there are four, 51 to 204, and the last two
    // entries are fixed at 0 and 255.
    if (v[0] > v[1]) {
        for (int i = 1; i < 7; ++i)
            v[i + 1] = ((7 - i) * v[0] + i * v[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            v[i + 1] = ((5 - i) * v[0] + i * v[1]) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    // The sixteen 3-bit indices fill 48 bits and cross byte borders, so they are gathered into one
    // number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = uint8_t(v[(bits >> (3 * i)) & 7]);
}

bool IsFloatFormat(D3DFORMAT f)
{
    return f == D3DFMT_R16F || f == D3DFMT_G16R16F || f == D3DFMT_A16B16G16R16F || f == D3DFMT_R32F ||
           f == D3DFMT_G32R32F || f == D3DFMT_A32B32G32R32F;
}

// Float pixel formats: channel count and half or single.
void FloatLayout(D3DFORMAT f, int& channels, bool& half)
{
    half = f == D3DFMT_R16F || f == D3DFMT_G16R16F || f == D3DFMT_A16B16G16R16F;
    // Whatever is not a one- or two-channel format counts as four channels, so IsFloatFormat must
    // have accepted the format before.
    channels = (f == D3DFMT_R16F || f == D3DFMT_R32F) ? 1 : (f == D3DFMT_G16R16F || f == D3DFMT_G32R32F) ? 2 : 4;
}

} // namespace

float HalfToFloat(uint16_t h)
{
    uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, mant = h & 1023;
    // Exponent 0 holds zero and the subnormals, in units of 2^-24. Exponent 31 would be infinity
    // or NaN; these become 65504 and 0, so the result is always finite. Otherwise the hidden bit
    // is added: 0x3C00 has exponent 15 and gives 1024 * 2^-10 = 1.
    float v = exp == 0 ? std::ldexp(float(mant), -24)
              : exp == 31 ? (mant ? 0.0f : 65504.0f)
                          : std::ldexp(float(mant | 1024), int(exp) - 25);
    return sign ? -v : v;
}

uint16_t FloatToHalf(float f)
{
    // Only NaN differs from itself; it is stored as 0.
    if (!(f == f))
        return 0;
    uint16_t sign = f < 0 ? 0x8000 : 0;
    f = std::fabs(f);
    // Infinity and values too large become the largest finite half, 65504.
    if (f >= 65504.0f)
        return sign | 0x7BFF;
    // Below 2^-14 the value is stored as a count of 2^-24: 2^-15 gives 512. If rounding reaches
    // 1024, the bits are those of the smallest normal half, so no carry step is needed.
    if (f < std::ldexp(1.0f, -14))
        return sign | uint16_t(std::lround(f * std::ldexp(1.0f, 24)));
    int e;
    float m = std::frexp(f, &e); // f = m * 2^e, m in [0.5, 1)
    uint32_t mant = uint32_t(std::lround((m * 2.0f - 1.0f) * 1024.0f));
    // frexp yields a fraction from 0.5, a half wants one from 1, hence the - 1; 15 is the exponent
    // bias. For 1.5, m is 0.75 and e is 1, which gives mantissa 512, exponent 15 and the result
    // 0x3E00.
    int exp = e - 1 + 15;
    // Rounding can carry out of the mantissa: a value just below 2 becomes exactly 2, with
    // mantissa 0 and the next exponent.
    if (mant == 1024) {
        mant = 0;
        ++exp;
    }
    return sign | uint16_t(exp << 10) | uint16_t(mant);
}

void DecodeDxt1Block(const uint8_t* block, uint32_t* out)
{
    DecodeColorBlock(block, out, false);
}

void DecodeDxt3Block(const uint8_t* block, uint32_t* out)
{
    // The alpha takes the first 8 bytes and the colours the last 8.
    DecodeColorBlock(block + 8, out, true);
    for (int i = 0; i < 16; ++i) {
        // Two pixels share a byte, the left one in the low half. Multiplying by 17 spreads 0..15
        // evenly over 0..255.
        uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 15;
        out[i] = (out[i] & 0xFFFFFF) | ((a4 * 17) << 24);
    }
}

void DecodeDxt5Block(const uint8_t* block, uint32_t* out)
{
    uint8_t alpha[16];
    DecodeChannelBlock(block, alpha);
    // Fills out with opaque colours first; the loop then replaces their alpha.
    DecodeColorBlock(block + 8, out, true);
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0xFFFFFF) | (uint32_t(alpha[i]) << 24);
}

void DecodeAti2Block(const uint8_t* block, uint32_t* out)
{
    uint8_t x[16], y[16];
    DecodeChannelBlock(block, x);
    DecodeChannelBlock(block + 8, y);
    // The block holds just two channels, which become red and green; blue is set to 0, not
    // derived.
    for (int i = 0; i < 16; ++i)
        out[i] = Argb(255, x[i], y[i], 0);
}

bool CanDecode(D3DFORMAT format)
{
    Fields f;
    // A format added here needs a branch in both Decode and Encode, as CanEncode gives the same
    // answer.
    return FieldsOf(format, f) || IsCompressed(format) || IsFloatFormat(format) ||
           format == D3DFMT_A16B16G16R16 || format == D3DFMT_G16R16 || format == D3DFMT_V8U8 ||
           format == D3DFMT_Q8W8V8U8;
}

bool CanEncode(D3DFORMAT format)
{
    return CanDecode(format);
}

bool Decode(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height, ArgbImage& out)
{
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height, 0);
    if (IsCompressed(format)) {
        uint32_t block[16];
        UINT bytes = (format == D3DFMT_DXT1) ? 8 : 16;
        // Rounds up so that a partial block at the edge is read too: a width of 5 takes 2 blocks.
        // The pitch is the distance between rows of blocks, not rows of pixels.
        for (UINT by = 0; by < (height + 3) / 4; ++by)
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                const uint8_t* p = bits + size_t(by) * pitch + size_t(bx) * bytes;
                switch (format) {
                case D3DFMT_DXT1: DecodeDxt1Block(p, block); break;
                // DXT2 differs from DXT3 only in that its colours are premultiplied by alpha; they
                // are left as stored.
                case D3DFMT_DXT2:
                case D3DFMT_DXT3: DecodeDxt3Block(p, block); break;
                case D3DFMT_ATI2: DecodeAti2Block(p, block); break;
                default: DecodeDxt5Block(p, block); break;
                }
                // Drops the part of a block outside the image. With a width of 5, the second block
                // supplies only its first column.
                for (UINT y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x)
                        out.pixels[size_t(by * 4 + y) * width + bx * 4 + x] = block[y * 4 + x];
            }
        return true;
    }
    Fields f;
    if (FieldsOf(format, f)) {
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                out.pixels[size_t(y) * width + x] =
                    DecodeFields(f, Load(bits + size_t(y) * pitch + size_t(x) * f.bytes, f.bytes));
        return true;
    }
    if (IsFloatFormat(format)) {
        int channels;
        bool half;
        FloatLayout(format, channels, half);
        int size = half ? 2 : 4;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const uint8_t* p = bits + size_t(y) * pitch + size_t(x) * channels * size;
                // Channels the format lacks keep these defaults, so a one-channel format decodes
                // to shades of red with full alpha.
                float c[4] = {0, 0, 0, 1}; // r, g, b, a in memory order
                for (int i = 0; i < channels; ++i) {
                    if (half)
                        c[i] = HalfToFloat(uint16_t(Load(p + 2 * i, 2)));
                    else
                        std::memcpy(&c[i], p + 4 * i, 4);
                }
                // Unit clamps here, so values above 1 and below 0 are lost.
                out.pixels[size_t(y) * width + x] = Argb(Unit(c[3]), Unit(c[0]), Unit(c[1]), Unit(c[2]));
            }
        return true;
    }
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const uint8_t* row = bits + size_t(y) * pitch;
            uint32_t& o = out.pixels[size_t(y) * width + x];
            switch (format) {
            case D3DFMT_A16B16G16R16: {
                const uint8_t* p = row + size_t(x) * 8;
                // Takes the high byte of each little-endian 16-bit channel; they lie in the order
                // red, green, blue, alpha.
                o = Argb(p[7], p[1], p[3], p[5]);
                break;
            }
            case D3DFMT_G16R16: {
                const uint8_t* p = row + size_t(x) * 4;
                o = Argb(255, p[1], p[3], 255);
                break;
            }
            case D3DFMT_V8U8: {
                const uint8_t* p = row + size_t(x) * 2;
                // Moves signed bytes to the unsigned range: -128 becomes 0, 0 becomes 128 and 127
                // becomes 255. Encode subtracts the same 128.
                o = Argb(255, uint8_t(p[0] + 128), uint8_t(p[1] + 128), 255);
                break;
            }
            case D3DFMT_Q8W8V8U8: {
                const uint8_t* p = row + size_t(x) * 4;
                o = Argb(uint8_t(p[3] + 128), uint8_t(p[0] + 128), uint8_t(p[1] + 128), uint8_t(p[2] + 128));
                break;
            }
            default:
                return false;
            }
        }
    return true;
}

bool Encode(D3DFORMAT format, const ArgbImage& image, uint8_t* bits, UINT pitch, bool dither)
{
    const UINT w = image.width, h = image.height;
    // An empty image must leave here, since the clamps in the lambda below would wrap at h - 1 and
    // w - 1.
    if (w == 0 || h == 0)
        return true;
    // Repeats the last column and row beyond the edge, which fills up partial blocks. With a width
    // of 5, columns 5 to 7 of the second block copy column 4.
    auto at = [&](UINT x, UINT y) { return image.pixels[size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)]; };
    if (IsCompressed(format)) {
        UINT bytes = (format == D3DFMT_DXT1) ? 8 : 16;
        for (UINT by = 0; by < (h + 3) / 4; ++by)
            for (UINT bx = 0; bx < (w + 3) / 4; ++bx) {
                uint8_t* p = bits + size_t(by) * pitch + size_t(bx) * bytes;
                // The block compressor reads four bytes per pixel in the order red, green, blue,
                // alpha; the two-channel one reads red and green pairs.
                uint8_t rgba[64], rg[32];
                for (UINT i = 0; i < 16; ++i) {
                    uint32_t c = at(bx * 4 + i % 4, by * 4 + i / 4);
                    rgba[i * 4 + 0] = uint8_t(R(c));
                    rgba[i * 4 + 1] = uint8_t(G(c));
                    rgba[i * 4 + 2] = uint8_t(B(c));
                    rgba[i * 4 + 3] = uint8_t(A(c));
                    rg[i * 2 + 0] = uint8_t(R(c));
                    rg[i * 2 + 1] = uint8_t(G(c));
                }
                switch (format) {
                case D3DFMT_DXT1:
                    // With the alpha argument 0, stb writes just the 8 colour bytes.
                    stb_compress_dxt_block(p, rgba, 0, 2);
                    break;
                case D3DFMT_DXT2:
                case D3DFMT_DXT3:
                    for (int i = 0; i < 8; ++i) {
                        // Rounds alpha to the nearest of 16 steps, the reverse of the * 17 in
                        // DecodeDxt3Block: 128 becomes 8, which decodes to 136.
                        uint32_t lo = (rgba[(2 * i) * 4 + 3] + 8) / 17, hi = (rgba[(2 * i + 1) * 4 + 3] + 8) / 17;
                        p[i] = uint8_t(lo | (hi << 4));
                    }
                    // Colours go behind the 8 alpha bytes written by the loop above.
                    stb_compress_dxt_block(p + 8, rgba, 0, 2);
                    break;
                case D3DFMT_ATI2:
                    stb_compress_bc5_block(p, rg);
                    break;
                default:
                    // With the alpha argument 1, stb writes the alpha block and then the colours,
                    // 16 bytes in all.
                    stb_compress_dxt_block(p, rgba, 1, 2);
                    break;
                }
            }
        return true;
    }
    Fields f;
    if (FieldsOf(format, f)) {
        // unused bits of the X formats are written as ones
        uint32_t unused = format == D3DFMT_X8R8G8B8 || format == D3DFMT_X8B8G8R8 ? 0xFF000000u
                          : format == D3DFMT_X1R5G5B5                            ? 0x8000u
                          : format == D3DFMT_X4R4G4B4                            ? 0xF000u
                                                                                 : 0u;
        // The dither threshold follows the pixel position modulo 4, so the pattern repeats over
        // the image without a seam.
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                Store(bits + size_t(y) * pitch + size_t(x) * f.bytes,
                      EncodeFields(f, image.pixels[size_t(y) * w + x], kBayer[y & 3][x & 3], dither) | unused,
                      f.bytes);
        return true;
    }
    if (IsFloatFormat(format)) {
        int channels;
        bool half;
        FloatLayout(format, channels, half);
        int size = half ? 2 : 4;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                uint32_t c = image.pixels[size_t(y) * w + x];
                // Order red, green, blue, alpha as in Decode; a format with fewer channels stores
                // just the first ones.
                float v[4] = {R(c) / 255.0f, G(c) / 255.0f, B(c) / 255.0f, A(c) / 255.0f};
                uint8_t* p = bits + size_t(y) * pitch + size_t(x) * channels * size;
                for (int i = 0; i < channels; ++i) {
                    if (half)
                        Store(p + 2 * i, FloatToHalf(v[i]), 2);
                    else
                        std::memcpy(p + 4 * i, &v[i], 4);
                }
            }
        return true;
    }
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            uint32_t c = image.pixels[size_t(y) * w + x];
            uint8_t* row = bits + size_t(y) * pitch;
            switch (format) {
            case D3DFMT_A16B16G16R16: {
                // Multiplying by 257 puts the same byte in both halves: 255 becomes 65535. Decode
                // reads the high byte and so gets the exact value back.
                uint16_t v[4] = {uint16_t(R(c) * 257), uint16_t(G(c) * 257), uint16_t(B(c) * 257),
                                 uint16_t(A(c) * 257)};
                std::memcpy(row + size_t(x) * 8, v, 8);
                break;
            }
            case D3DFMT_G16R16: {
                uint16_t v[2] = {uint16_t(R(c) * 257), uint16_t(G(c) * 257)};
                std::memcpy(row + size_t(x) * 4, v, 4);
                break;
            }
            case D3DFMT_V8U8: {
                uint8_t* p = row + size_t(x) * 2;
                // The cast to a byte wraps: 0 becomes the bits of -128, 128 becomes 0 and 255
                // becomes 127.
                p[0] = uint8_t(R(c) - 128);
                p[1] = uint8_t(G(c) - 128);
                break;
            }
            case D3DFMT_Q8W8V8U8: {
                uint8_t* p = row + size_t(x) * 4;
                p[0] = uint8_t(R(c) - 128);
                p[1] = uint8_t(G(c) - 128);
                p[2] = uint8_t(B(c) - 128);
                p[3] = uint8_t(A(c) - 128);
                break;
            }
            default:
                return false;
            }
        }
    return true;
}

ArgbImage Resize(const ArgbImage& src, UINT width, UINT height, DWORD filter)
{
    ArgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    const UINT sw = src.width, sh = src.height;
    // An empty source gives an image of the wanted size filled with zeros.
    if (sw == 0 || sh == 0 || width == 0 || height == 0)
        return out;
    // At equal size the pixels are copied whatever the filter.
    if (sw == width && sh == height) {
        out.pixels = src.pixels;
        return out;
    }
    // Only the low byte selects the filter; flags in the upper bits are ignored.
    DWORD kind = filter & 0xFF;
    auto px = [&](UINT x, UINT y) { return src.pixels[size_t(y) * sw + x]; };
    if (kind == kFilterNone || kind == kFilterPoint) {
        // Picks the source pixel under the centre of the target pixel, in whole numbers. From 4
        // pixels to 2, targets 0 and 1 read sources 1 and 3. As 2x + 1 is less than twice the
        // width, the index stays inside the source.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                out.pixels[size_t(y) * width + x] =
                    px(UINT((uint64_t(2 * x + 1) * sw) / (2 * uint64_t(width))),
                       UINT((uint64_t(2 * y + 1) * sh) / (2 * uint64_t(height))));
        return out;
    }
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            uint32_t result;
            // The box average serves only when neither side grows. If one side shrinks and the
            // other grows, both go through the linear branch.
            if (width <= sw && height <= sh) {
                // box: every source pixel whose centre falls in the target pixel
                UINT x0 = UINT(uint64_t(x) * sw / width), x1 = std::max(x0 + 1, UINT(uint64_t(x + 1) * sw / width));
                // Each span starts where the one before ended, so no source pixel is skipped or
                // counted twice. From 5 rows to 2, the spans are 0..1 and 2..4.
                UINT y0 = UINT(uint64_t(y) * sh / height), y1 = std::max(y0 + 1, UINT(uint64_t(y + 1) * sh / height));
                uint64_t sum[4] = {};
                for (UINT yy = y0; yy < y1; ++yy)
                    for (UINT xx = x0; xx < x1; ++xx) {
                        uint32_t c = px(xx, yy);
                        sum[0] += A(c), sum[1] += R(c), sum[2] += G(c), sum[3] += B(c);
                    }
                uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
                // Adding half the count rounds the average to nearest instead of down.
                result = Argb(uint32_t((sum[0] + n / 2) / n), uint32_t((sum[1] + n / 2) / n),
                              uint32_t((sum[2] + n / 2) / n), uint32_t((sum[3] + n / 2) / n));
            } else {
                // The half-pixel shifts line up pixel centres, and the clamp holds the border
                // pixels. From 2 pixels to 4, the positions are 0, 0.25, 0.75 and 1, the first and
                // last being clamped from -0.25 and 1.25.
                float fx = std::clamp((x + 0.5f) * sw / width - 0.5f, 0.0f, float(sw - 1));
                float fy = std::clamp((y + 0.5f) * sh / height - 0.5f, 0.0f, float(sh - 1));
                UINT ix = UINT(fx), iy = UINT(fy);
                // At the last column or row the neighbour is the pixel itself, which keeps the
                // reads inside the source.
                UINT jx = std::min(ix + 1, sw - 1), jy = std::min(iy + 1, sh - 1);
                float tx = fx - ix, ty = fy - iy;
                uint32_t c00 = px(ix, iy), c10 = px(jx, iy), c01 = px(ix, jy), c11 = px(jx, jy);
                auto mix = [&](uint32_t (*ch)(uint32_t)) {
                    // The cast to float comes before the subtraction, since the channels are
                    // unsigned and a falling slope would wrap.
                    float top = ch(c00) + (float(ch(c10)) - ch(c00)) * tx;
                    float bottom = ch(c01) + (float(ch(c11)) - ch(c01)) * tx;
                    return uint32_t(std::lround(top + (bottom - top) * ty));
                };
                // Each channel is mixed on its own, so colours are not weighted by alpha.
                result = Argb(mix(A), mix(R), mix(G), mix(B));
            }
            out.pixels[size_t(y) * width + x] = result;
        }
    return out;
}

} // namespace Zint::D3D9

// Pixels in and out of the stored formats, through 32-bit ARGB: block decode and encode for DXT1-5 and
// ATI2, bit fields, luminance, half and single floats; ordered dither for reductions.
#pragma once

#include "Platform/d3d9/device/D3D9Types.h"

#include <cstddef>
#include <vector>

namespace Zint::D3D9 {

// An image in ARGB, rows top first.
struct ArgbImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels;
};

// True when the format can be read (Decode) and written (Encode).
bool CanDecode(D3DFORMAT format);
bool CanEncode(D3DFORMAT format);

// Reads a width x height region from memory laid out in the format (rows, or rows of 4 x 4 blocks, of
// `pitch` bytes, starting at the region's top-left block). False for a format it cannot read.
bool Decode(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height, ArgbImage& out);
// Writes the image in the format; block formats take whole blocks (edges repeat the last row and column).
bool Encode(D3DFORMAT format, const ArgbImage& image, uint8_t* bits, UINT pitch, bool dither);

// One 4 x 4 block to 16 ARGB pixels (rows top first).
void DecodeDxt1Block(const uint8_t* block, uint32_t* out);
void DecodeDxt3Block(const uint8_t* block, uint32_t* out);
void DecodeDxt5Block(const uint8_t* block, uint32_t* out);
void DecodeAti2Block(const uint8_t* block, uint32_t* out);

// Resizes with the filter's kind: nearest for NONE and POINT, box average when shrinking, bilinear
// when growing otherwise.
ArgbImage Resize(const ArgbImage& source, UINT width, UINT height, DWORD filter);

// 16-bit float conversions (values past the range saturate; NaN becomes 0).
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);

} // namespace Zint::D3D9

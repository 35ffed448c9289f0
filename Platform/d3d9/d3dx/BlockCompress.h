// Block compression of ARGB images through libsquish: DXT1, DXT2/DXT3, DXT4/DXT5 and ATI2 (BC5: red in
// the first block, green in the second).
#pragma once

#include "Platform/d3d9/device/PixelCodec.h"

namespace Zint::D3D9 {

// True when libsquish compresses the format.
bool SquishCompresses(D3DFORMAT format);
// Compresses the image into rows of blocks `pitch` bytes apart; false for a format it does not take.
bool SquishCompress(D3DFORMAT format, const ArgbImage& image, uint8_t* bits, UINT pitch);

} // namespace Zint::D3D9

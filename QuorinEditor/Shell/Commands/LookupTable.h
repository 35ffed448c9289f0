// The post filter's colour look-up table: the default table image (S x S texels wide, S high; the
// texel in row z, column y x S + x holds x, y and z scaled to 0..255) and the console command
// "CreateFilterLookup" that writes it as an uncompressed 24-bit TGA file.
#pragma once

#include <cstdint>
#include <vector>

namespace Zint {

inline constexpr int kMinLookupSize = 8, kMaxLookupSize = 128;

// The size clamped to 8..128.
int ClampLookupSize(int size);
// The table image of size S as A8R8G8B8 texels, row by row.
std::vector<uint32_t> BuildFilterLookup(int size);

} // namespace Zint

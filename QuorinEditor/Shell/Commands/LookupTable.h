// The post filter's colour look-up table: the default table image (S x S texels wide, S high; the
// texel in row z, column y x S + x holds x, y and z scaled to 0..255), the console command
// "CreateFilterLookup" that writes it as an uncompressed 24-bit TGA file, and the conversion of such an
// image to the S x S x S volume texture the post filter samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

inline constexpr int kMinLookupSize = 8, kMaxLookupSize = 128;

// The size clamped to 8..128.
int ClampLookupSize(int size);
// The table image of size S as A8R8G8B8 texels, row by row.
std::vector<uint32_t> BuildFilterLookup(int size);

// The largest table the conversion makes (a 256 x 256 x 256 volume is 64 MB).
inline constexpr int kMaxConvertedLookupSize = 256;
// The DDS name of a converted table: the source's extension replaced by ".dds", with "_" before the
// file name when that is the source itself (letter case ignored); empty for a source name longer than
// 512 characters or a file name longer than 128.
std::string ConvertedLookupName(const std::string& source);
// Converts the table image `source` to a volume DDS on the render server's device, logging each
// outcome; true when it was saved.
bool ConvertFilterLookup(const std::string& source);

} // namespace Zint

// The side-file driven endian converter: turns a data file written by MetaFileExporter into the
// console's big-endian form by walking its type-trace side file code by code (the codes are in
// Kernel/BufferedExporter.h). Multi-byte values are reversed, bytes and raw blocks keep their order,
// chunk heads are checked against the ids the trace names, and VScript trees are written again
// byte-swapped. Nothing of the file's own format needs to be known.
//
// Every item is checked against the bytes left: a side file that describes more than the data holds,
// a block beyond the end, a tree that does not read or a chunk head that does not match fail the
// conversion with a message. Unknown codes are reported and skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Zint {

// Reverse the bytes of one value in place (2, 4 or 8 bytes); return the buffer.
void* SwapBytes16(void* buffer);
void* SwapBytes32(void* buffer);
void* SwapBytes64(void* buffer);

// Converts the data file with its side file into outputPath (host or tool-side names). The output is
// written through the safe save: a failed conversion leaves no output and an old file as it was.
bool ConvertWithMetaFile(const std::string& dataPath, const std::string& metaPath, const std::string& outputPath);

// The same on bytes in memory; `out` holds the converted bytes when it returns true.
bool ConvertWithMetaData(std::span<const uint8_t> data, std::span<const uint8_t> meta, std::vector<uint8_t>& out);

} // namespace Zint

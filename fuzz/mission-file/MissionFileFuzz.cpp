// The mission file reader over arbitrary bytes: the first byte picks the byte order, a u16 gives the
// side file's length, then the side file and the mission file. Every count and size the reader meets
// is checked against the bytes left; the walk of the side file must stay inside both inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QuietOutput.h"
#include "QwdReader.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 3)
        return 0;
    const Qwd::Order order = (data[0] & 1) ? Qwd::Order::Big : Qwd::Order::Little;
    const size_t metaSize = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    // Copies of their own, so that a read past either end is caught.
    const std::vector<uint8_t> meta(data + 3, data + 3 + metaSize), bytes(data + 3 + metaSize, data + size);
    std::string error;
    Qwd::Trace trace;
    Qwd::ReadTrace(meta, bytes, trace, error);
    Qwd::File file;
    if (!Qwd::ReadFile(bytes, order, file, error))
        return 0;
    (void)Qwd::Describe(file);
    return 0;
}

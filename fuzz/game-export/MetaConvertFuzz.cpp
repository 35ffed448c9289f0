// The endian converter over an arbitrary pair: a u16 side-file length, the side file, then the data
// file. A conversion must stay inside both inputs. One that succeeds on a side file without VScript
// trees must undo itself: converting its output with the same side file gives back the data it read
// (unless a chunk check then fails: a chunk id the codes after it do not reverse whole reads
// differently the second time).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "GameExport/MetaConvert.h"
#include "QuietOutput.h"

using namespace Zint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 2)
        return 0;
    const size_t metaSize = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    // Copies of their own, so that a read past either end is caught.
    const std::vector<uint8_t> meta(data + 2, data + 2 + metaSize), bytes(data + 2 + metaSize, data + size);
    std::vector<uint8_t> out;
    if (!ConvertWithMetaData(bytes, meta, out))
        return 0;
    bool trees = false;
    for (size_t i = 0; i + 1 < meta.size(); ++i)
        trees = trees || (meta[i] == '$' && meta[i + 1] == 's');
    if (trees)
        return 0;
    if (out.size() > bytes.size())
        std::abort();
    std::vector<uint8_t> back;
    if (ConvertWithMetaData(out, meta, back) &&
        (back.size() != out.size() || !std::equal(back.begin(), back.end(), bytes.begin())))
        std::abort();
    return 0;
}

#include "FuzzFiles.h"

#include <cstdlib>

namespace Zint::Fuzz {

FILE* FileOf(const uint8_t* data, size_t size)
{
    FILE* f = std::tmpfile();
    if (f && size)
        std::fwrite(data, 1, size, f);
    if (f)
        std::rewind(f);
    return f;
}

std::vector<uint8_t> Bytes(FILE* f)
{
    std::fflush(f);
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size())
        std::abort();
    std::rewind(f);
    return out;
}

} // namespace Zint::Fuzz

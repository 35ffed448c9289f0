// Feeds arbitrary texts to FXParser as a memory file: preprocessing and statements must end in bounds.
#include "Arkive/Arkive.h"
#include "Kernel/FXParser.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class Reader : public Zint::IFXParserReader {
public:
    int OnBeginBlock(const char*, const char*) override { return 1; }
    int OnParameter(const char*, const char*, const int*, const Zint::FXParam*, int) override { return 2; }
    int OnFormula(const char* const*, int count) override { return count > 3 ? 1 : -1; }
    void OnError(const char*) override {}
    void OnWarning(const char*) override {}
    bool WantsSymbolLookup() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (VFS_Init(), true);
    (void)ready;
    Zint::Fuzz::KeepQuiet();
    if (size == 0 || size > 65536)
        return 0;
    // The text may include itself ("f.fx") or a second file ("g.fx") holding its second half.
    void* buf = VFS_AddMemoryFile("f.fx", static_cast<uint32_t>(size));
    if (!buf)
        return 0;
    std::memcpy(buf, data, size);
    const size_t half = size / 2;
    void* buf2 = half ? VFS_AddMemoryFile("g.fx", static_cast<uint32_t>(half)) : nullptr;
    if (buf2)
        std::memcpy(buf2, data + size - half, half);
    Zint::FXParser parser;
    Reader reader;
    parser.ParseFile("f.fx", &reader);
    VFS_RemoveMemoryFile("f.fx", 1);
    if (buf2)
        VFS_RemoveMemoryFile("g.fx", 1);
    return 0;
}

// Feeds arbitrary bytes to the chunk reader (nested walks, reads, skips, delimited texts) and to the
// path and FourCC helpers. Every read must stay inside the chunk.
#include "Kernel/DataChunk.h"
#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Walk(Zint::DataChunk& chunk, int depth)
{
    Zint::DataChunk child;
    while (chunk.GetNextChunk(child)) {
        if (depth < 16)
            Walk(child, depth + 1);
        char text[32];
        uint8_t bytes[16];
        for (int step = 0; step < 256 && !child.IsEnd(); ++step) {
            const uint8_t op = *child.GetCurrent();
            if (op & 1)
                child.ReadUntil(text, op % 33, op & 2 ? "" : ",;");
            else if (op & 2)
                child.Skip(int32_t(int8_t(op)) / 4);
            else
                child.Read(bytes, op % 16 + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Zint::Fuzz::KeepQuiet();

    Zint::DataChunk root;
    root.Allocate(0, uint32_t(size), data);
    Walk(root, 0);

    const std::string text(reinterpret_cast<const char*>(data), size);
    Zint::SetPathID("game", "/data/game/");
    Zint::String resolved;
    Zint::ResolvePathToString(text.c_str(), resolved);
    Zint::ResolvePath(text.c_str());
    char fourcc[5];
    Zint::FourCCToString(Zint::StringToFourCC(text.c_str()), fourcc, sizeof(fourcc));
    return 0;
}

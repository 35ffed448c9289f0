// A game data writer that keeps every value as little-endian bytes in memory, following the same
// rules as the file writers (Kernel/BufferedExporter.h); with a trace it also keeps the bytes of the
// side file. Export code writes through IExporter; tests and the writers that save the bytes
// themselves read them from here.
#pragma once

#include "Kernel/BufferedExporter.h"

#include <cstdint>
#include <vector>

namespace Zint {

class MemoryExporter : public BufferedExporter {
public:
    explicit MemoryExporter(bool traced = false) : BufferedExporter(Order::Little, traced) {}

    const std::vector<uint8_t>& GetBytes() const { return BufferedData(); }
    size_t GetSize() const { return BufferedData().size(); }
    // The side file's bytes; empty for a writer made without a trace.
    const std::vector<uint8_t>& GetTrace() const { return BufferedTrace(); }
    void Clear() { Reset(); }
};

} // namespace Zint

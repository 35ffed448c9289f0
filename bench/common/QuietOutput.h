// An output device that drops every line: the benchmarks time the work, not the log.
#pragma once

#include "Kernel/OutputDevice.h"

namespace Zint::Bench {

class QuietOutput final : public OutputDevice {
public:
    void Output(const char*) override {}
};

} // namespace Zint::Bench

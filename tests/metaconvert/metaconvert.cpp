// metaconvert <in> <out>: converts a game data file written with its type-trace side file (<in>.meta)
// into the console's big-endian form. Messages go to the standard error; the exit code is 0 on success.
#include "GameExport/MetaConvert.h"
#include "Kernel/BufferedExporter.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include <cstdio>
#include <string>

namespace {

class ErrorDevice : public Zint::OutputDevice {
public:
    void Output(const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: metaconvert <in> <out>\n"
                             "  converts <in> with its side file <in>%s into the big-endian <out>\n",
                     Zint::kTraceSuffix);
        return 2;
    }
    ErrorDevice device;
    Zint::SetOutputDevice(&device);
    const std::string in = argv[1];
    const bool ok = Zint::ConvertWithMetaFile(in, in + Zint::kTraceSuffix, argv[2]);
    Zint::SetOutputDevice(nullptr);
    return ok ? 0 : 1;
}

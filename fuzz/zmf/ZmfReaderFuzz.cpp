// Model files from arbitrary bytes: the reader and the console converter must refuse or read them
// without running past the input, looping or sizing memory from unchecked counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/ConsoleConvert.h"
#include "MeshSystem/ZmfReader.h"

namespace {
class QuietDevice : public Zint::OutputDevice {
public:
    void Output(const char*) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietDevice quiet;
    Zint::SetOutputDevice(&quiet);
    Zint::ZmfModelData model;
    Zint::ZmfReadModel(data, size, "fuzz.zmf", model, /*resolve=*/false);  // no skeleton files
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> out, back;
    Zint::ZmfEndianConverter converter;
    for (bool little : {true, false})
        if (converter.ConvertModelBytes(bytes, out, little) && converter.ConvertModelBytes(out, back, !little) &&
            back != bytes)
            __builtin_trap();  // a copy converted back must give the source again
    converter.ConvertSkeletonBytes(bytes, out, true);
    converter.ConvertAnimationBytes(bytes, out, true);
    return 0;
}

// Feeds arbitrary lines to LineParser under every character set-up the callers use.
#include "Kernel/LineParser.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte holds the option bits and the rest is the line, copied into a string so that
// Parse gets a terminated text; a zero byte inside the input ends the line early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Zint::Fuzz::KeepQuiet();
    if (size < 1)
        return 0;
    const uint8_t setup = data[0];
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    static unsigned char pool[512];
    Zint::LineParser lp(pool, sizeof(pool));
    lp.SetGrowPool(setup & 1);
    lp.SetValueFirst(setup & 2);
    if (setup & 4)
        lp.SetArgumentSeparator(':');
    if (setup & 8)
        lp.SetClosingSeparator(')');
    if (setup & 16)
        lp.SetEndCharacter('#');
    // Runs last so that it overrides bits 4 and 8: setup 0x2C sets ':' and ')' and then clears
    // both, while a '#' from bit 16 would stay.
    if (setup & 32) {
        lp.SetArgumentSeparator(0);
        lp.SetParameterStart(0);
        lp.SetClosingSeparator(0);
    }
    if (lp.Parse(line.c_str())) {
        for (int i = 0; i < lp.GetNumArgs(); ++i)
            for (int j = 0; j < lp.GetNumParams(i); ++j)
                (void)lp.GetParamExtraInfo(i, j);
    }
    return 0;
}

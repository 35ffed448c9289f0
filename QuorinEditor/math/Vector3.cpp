/*
 * Prints a vector as one line through an output device and reports how long that line is.
 */
#include "math/Vector3.h"

#include "Kernel/OutputDevice.h"

#include <algorithm>
#include <cstdio>

namespace Zint {

int Vector3::Print(const char* name, OutputDevice* device) const
{
    if (!device)
        device = GetOutputDevice();
    if (!device)
        return 0;
    int length = 0;
    if (name) {
        // A null buffer of size 0 makes snprintf only count the characters, without the
        // terminator.
        length = std::snprintf(nullptr, 0, "%s = %.3f %.3f %.3f", name, x, y, z);
        device->Printf("%s = %.3f %.3f %.3f", name, x, y, z);
    } else {
        length = std::snprintf(nullptr, 0, "%.3f %.3f %.3f", x, y, z);
        device->Printf("%.3f %.3f %.3f", x, y, z);
    }
    return std::min(length, OutputDevice::kBufferSize - 1);   // the device cuts longer lines
}

} // namespace Zint

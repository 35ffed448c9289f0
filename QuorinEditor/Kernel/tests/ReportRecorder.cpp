/*
 * Searches the lines a ScopedCollect has gathered.
 */
#include "ReportRecorder.h"

namespace Zint::Test {

int ScopedCollect::Errors() const
{
    int n = 0;
    // With position 0, rfind can match only at the start of the line, so a banner quoted inside a
    // message is not counted.
    for (const std::string& line : device.lines)
        n += line.rfind("*** ERROR ", 0) == 0;
    return n;
}

bool ScopedCollect::Saw(const std::string& part) const
{
    for (const std::string& line : device.lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace Zint::Test

/*
 * Copies text into fixed buffers and compares C strings, reading null as empty in comparisons.
 */
#include "Kernel/TextHelpers.h"

#include "Kernel/Report.h"

#include <cstring>

namespace Zint {

char* StringCopyN(char* strDest, const char* strSource, int count)
{
    if (!ZINT_CHECK(count > 0) || !ZINT_CHECK(strDest && strSource))
        return strDest;
    int i = 0;
    for (; i < count - 1 && strSource[i]; ++i)
        strDest[i] = strSource[i];
    strDest[i] = 0;
    // With count 4 and "ab", zeros go to strDest[2] and strDest[3].
    strDest[count - 1] = 0;
    return strDest;
}

bool StringEquals(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

bool StringEqualsNoCase(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    // One text has ended here; they match only if both have.
    return *a == *b;
}

bool StringEqualsToUpper(const char* a, const char* b)
{
    return StringEqualsNoCase(a, b);
}

} // namespace Zint

/*
 * Builds GetComputerNameA on gethostname; sizes asked for count the closing NUL, the length
 * returned on success does not.
 */
#include "Platform/win32/ComputerName.h"

#include <cstring>
#include <string>
#include <unistd.h>

BOOL GetComputerNameA(char* buffer, DWORD* size)
{
    if (!size)
        return FALSE;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) {
        *size = 0;
        return FALSE;
    }
    std::string name = host;
    name = name.substr(0, name.find('.'));
    // For "box.lan" the name is "box", so four bytes are needed.
    if (!buffer || *size < name.size() + 1) {
        *size = DWORD(name.size() + 1);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = DWORD(name.size());
    return TRUE;
}

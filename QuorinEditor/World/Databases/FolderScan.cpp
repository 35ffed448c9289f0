/*
 * Lists the files and folders that match a pattern, without the "." and ".." entries, in an order
 * that does not depend on the file system; nothing found gives an empty list.
 */
#include "World/Databases/FolderScan.h"

#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/DirScan.h"

#include <algorithm>
#include <cstring>

namespace Zint {

std::vector<FolderEntry> ListFolder(const std::string& pattern)
{
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return entries;
    do {
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0)
            continue;
        entries.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(find, &data));
    FindClose(find);
    // The host lists in no particular order.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        // Names that differ just in case fall back to the exact compare, so their order is fixed
        // too.
        const std::string la = Ascii::ToLower(a.name), lb = Ascii::ToLower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    return entries;
}

} // namespace Zint

/*
 * Joins the game folder and a relative path, adding a slash when needed: "C:/pc" and "a.zef" give
 * "C:/pc/a.zef".
 */
#include "GameExport/ConvertPaths.h"

#include "Platform/win32/HostFile.h"

namespace Zint {

std::string GameFilePath(const char* gameFolder, const char* path)
{
    const std::string p = path ? path : "";
    if (!gameFolder || !*gameFolder || HostIsAbsolute(p))
        return p;
    std::string out = gameFolder;
    if (out.back() != '/' && out.back() != '\\')
        out += '/';
    return out + p;
}

} // namespace Zint

// Relative resource names.
#include "World/Objects/Effects/ResourceNames.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"

#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Strips a known folder from the front of a name, trying the alias folder first and the game
// folder second; the two public wrappers differ only in the alias they pass. An empty prefix
// counts as no match, so an empty folder setting never strips anything or adds an alias.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return n > 0 && std::strlen(text) >= n && strncasecmp(text, prefix, n) == 0;
}

std::string MakeRelative(const char* fileName, const char* alias)
{
    if (!fileName)
        return {};
    if (const char* folder = GetPathID(alias); folder && StartsWithNoCase(fileName, folder))
        return std::string(alias) + ":" + (fileName + std::strlen(folder));
    const char* game = g_gamedir.GetString();
    if (game && StartsWithNoCase(fileName, game))
        return fileName + std::strlen(game);
    return fileName;
}

} // namespace

std::string MakeTexturesRelativePath(const char* fileName) { return MakeRelative(fileName, "textures"); }
std::string MakeModelsRelativePath(const char* fileName) { return MakeRelative(fileName, "models"); }

std::string EffectBaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is searched for only after the folders are gone, so a dot in a folder name cuts
    // nothing: "fx.old/smoke.1.txt" gives "smoke.1".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace Zint

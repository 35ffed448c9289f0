/*
 * Joins and compares path texts with the g_gamedir variable and registers path aliases. No
 * separator is inserted after g_gamedir, so LoadEngineConfig and BuildModelsPath rely on it ending
 * in one. StripGameDir and MakeGamePath work the other way and cut that prefix off, both through
 * GameDirPrefix.
 */
#include "Shell/EditorPaths.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"
#include "Platform/win32/ShellFolders.h"

#include <cstring>
#include <string>

namespace Zint {

String g_EditorDir;
String g_ModelsPath;

namespace {

// The length of g_gamedir when `path` begins with it (case ignored), else -1.
int GameDirPrefix(const char* path)
{
    // With g_gamedir "D:/Game/", the path "d:/game/data/a.dds" gives 8, which leaves "data/a.dds".
    // An empty g_gamedir gives 0 for a non-null path, which is a match too, so callers test for a
    // negative result and not for zero.
    const char* dir = g_gamedir.GetString();
    const size_t n = std::strlen(dir);
    if (!path || std::strlen(path) < n)
        return -1;
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(path[i]) != AsciiLower(dir[i]))
            return -1;
    return int(n);
}

} // namespace

bool LoadEngineConfig(const char* fileName)
{
    const std::string gameDir = g_gamedir.GetString();
    VScript config;
    if (!config.Load((gameDir + fileName).c_str()))
        return false;
    VScriptIterator it;
    // A bad entry is logged and skipped, so the remaining locations still apply and the result is
    // still true. The value types are checked before the texts are read.
    for (const VScriptKey* key = config.FindFirstKey("Locations/location", it); key; key = config.FindNextKey(it)) {
        if (key->GetNumValues() < 2) {
            LogPrint("WARNING: Engine config location without alias and folder <%s>", fileName);
            continue;
        }
        if (key->GetValue(0)->type != T_STRING || key->GetValue(1)->type != T_STRING) {
            LogPrint("WARNING: Engine config <%s%s>: a location's alias or folder is not a text", gameDir.c_str(),
                     fileName);
            continue;
        }
        const char* alias = key->GetString(0);
        if (!*alias || std::strlen(alias) >= size_t(kMaxPathIDLength)) {
            LogPrint("WARNING: Engine config location with a bad alias <%s>", alias);
            continue;
        }
        const std::string folder = gameDir + key->GetString(1);
        SetPathID(alias, folder.c_str());
        LogPrint("Path alias %s: %s", alias, folder.c_str());
    }
    return true;
}

void SetShaderCacheAlias(const char* profileFolder)
{
    std::string documents;
    if (!GetPersonalFolder(documents))
        return;
    // Documents "C:/Docs" and profile "Zint" give "C:/Docs/Zint\". The closing separator lets a
    // file name follow directly.
    const std::string folder = documents + "/" + (profileFolder ? profileFolder : "") + "\\";
    SetPathID("shadercache", folder.c_str());
}

void BuildModelsPath(String& out)
{
    out = g_gamedir.GetString();
    out += g_modelsdir.GetString();
}

const char* GetModelsPath() { return g_ModelsPath.GetText(); }

String StripGameDir(const char* path)
{
    int n = GameDirPrefix(path);
    return String(n < 0 ? (path ? path : "") : path + n);
}

const char* MakeGamePath(const char* path)
{
    static String s_result;
    int n = GameDirPrefix(path);
    if (n < 0) {
        s_result = path ? path : "";
    } else {
        s_result = "game:";
        s_result += path + n;
    }
    return s_result.GetText();
}

void AppendBackslash(String& text)
{
    const int n = text.GetLength();
    // Has to come before the last character is read, as the index would be -1 for an empty text.
    if (n == 0)
        return;
    const char last = text.GetText()[n - 1];
    if (last != '\\' && last != '/')
        text += "\\";
}

} // namespace Zint

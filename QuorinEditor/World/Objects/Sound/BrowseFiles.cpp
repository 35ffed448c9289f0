/*
 * Runs the open-file dialogs behind the browse rows and shortens the chosen path for storing. Each
 * public routine passes its title and filter to ChooseFile, directly for sounds and through
 * BrowseFrom for the rest, which also resolves an alias in the starting path. The answer is held
 * in a static string, so a caller must copy it before browsing again.
 */
#include "World/Objects/Sound/BrowseFiles.h"

#include "World/Objects/Effects/ResourceNames.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "Platform/ui/Prompt.h"

#include <strings.h>

namespace Zint {

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // An empty prefix never matches, so with no game folder set MakeGameRelativePath returns the
    // path whole.
    return !prefix.empty() && text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string GameFolder()
{
    std::string folder = g_gamedir.GetString();
    // The closing separator makes the prefix end at a folder boundary: without it C:/Game would
    // also match C:/GameData/a.wav.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '/';
    return folder;
}

// The chosen path of an open-file dialog that must find its file; empty on Cancel.
std::string ChooseFile(const char* title, const char* filter, const std::string& start)
{
    gui::FileDialogRequest request;
    request.open = true;
    request.title = title;
    request.filter = filter;
    request.initialPath = start;
    request.flags = gui::OFN_FILEMUSTEXIST;
    if (!gui::RunFileDialog(request) || request.paths.empty())
        return {};
    return request.paths.front();
}

} // namespace

std::string MakeGameRelativePath(const std::string& path)
{
    const std::string game = GameFolder();
    return StartsWithNoCase(path, game) ? path.substr(game.size()) : path;
}

std::string MakeScriptsRelativePath(const std::string& path)
{
    const std::string game = GameFolder();
    // Either separator may follow the folder name, and both spellings are 8 characters long, the
    // count skipped below. With the game folder C:/Game/, the path C:/Game/Scripts/ai/door.lua
    // becomes scripts:ai/door.lua.
    for (const char* scripts : {"Scripts\\", "Scripts/"})
        if (StartsWithNoCase(path, game + scripts))
            return "scripts:" + path.substr(game.size() + 8);
    return MakeGameRelativePath(path);
}

const char* BrowseSoundFile(const char* rowText)
{
    static std::string s_Chosen;
    const std::string chosen =
        ChooseFile("Open Sound", "Microsoft Sound (*.wav)|*.wav|Ogg Stream (*.ogg)|*.ogg||", rowText ? rowText : "");
    if (chosen.empty())
        return nullptr;
    s_Chosen = MakeGameRelativePath(chosen);
    return s_Chosen.c_str();
}

namespace {

// The open-file dialog started from the row's text with its alias resolved; the chosen path as
// `relative` makes it, or null on Cancel.
const char* BrowseFrom(const char* title, const char* filter, const char* rowText,
                       std::string (*relative)(const std::string& path))
{
    // One buffer serves the script, effect and texture routines, so a call to one replaces the
    // text another returned. A cancelled dialog leaves it unchanged.
    static std::string s_Chosen;
    String start;
    ResolvePathToString(rowText ? rowText : "", start);
    const std::string chosen = ChooseFile(title, filter, start.GetText());
    if (chosen.empty())
        return nullptr;
    s_Chosen = relative(chosen);
    return s_Chosen.c_str();
}

// Gives MakeTexturesRelativePath the std::string signature that BrowseFrom's function pointer
// needs.
std::string TexturesRelative(const std::string& path) { return MakeTexturesRelativePath(path.c_str()); }

} // namespace

const char* BrowseTriggerScript(const char* rowText)
{
    return BrowseFrom("Open Script", "Lua Scripts (*.lua)|*.lua||", rowText, &MakeScriptsRelativePath);
}

const char* BrowseEffectFile(const char* rowText)
{
    return BrowseFrom("Open Effect", "Effect Scripts (*.zef)|*.zef||", rowText, &MakeScriptsRelativePath);
}

const char* BrowseTextureFile(const char* rowText)
{
    return BrowseFrom("Open Texture", "DDS Texture (*.dds)|*.dds|Targa Image (*.tga)|*.tga|BMP Image (*.bmp)|*.bmp||",
                      rowText, &TexturesRelative);
}

} // namespace Zint

/*
 * Keeps a World open as the editor's level and lets the command line and two console commands load
 * or save it. The first EditorLevel constructed becomes the current one until it is destroyed, and
 * the commands find it through GetCurrent. Both commands end in LevelCommand, which uses the same
 * Open and Save as other callers and prints the outcome.
 */
#include "EditorLevel.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "World/World.h"

#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

EditorLevel* s_current = nullptr;

bool IsLevelPath(const char* arg)
{
    const size_t n = arg ? std::strlen(arg) : 0;
    // A bare ".qlp" is too short to count. For "a.qlp" the length is 5, so the comparison starts
    // at offset 1.
    return n > 4 && strcasecmp(arg + n - 4, ".qlp") == 0;
}

void LevelCommand(ParseArgs& args, OutputDevice* out, int save)
{
    EditorLevel* level = EditorLevel::GetCurrent();
    // The path is argument 1, so at least two arguments are needed. The usage text also appears
    // when there is no current level.
    if (args.GetNumArgs() < 2 || !level) {
        if (out)
            out->Print(save ? "usage: save_level <path>" : "usage: open_level <path>");
        return;
    }
    const char* path = args.GetArg(1);
    const bool ok = save ? level->Save(path) : level->Open(path);
    if (out)
        out->Printf("%s %s: %s", save ? "save_level" : "open_level", path, ok ? "done" : "failed");
}

void OpenLevelCommand(ParseArgs& args, OutputDevice* out, int) { LevelCommand(args, out, 0); }
void SaveLevelCommand(ParseArgs& args, OutputDevice* out, int) { LevelCommand(args, out, 1); }

ConCommand s_openLevel("open_level", OpenLevelCommand, "Open a level file (.qlp)");
ConCommand s_saveLevel("save_level", SaveLevelCommand, "Save the level to a file (.qlp)");

} // namespace

EditorLevel::EditorLevel() : m_World(std::make_unique<World>())
{
    if (!s_current)
        s_current = this;
}

EditorLevel::~EditorLevel()
{
    if (s_current == this)
        s_current = nullptr;
}

EditorLevel* EditorLevel::GetCurrent() { return s_current; }

bool EditorLevel::OpenFromCommandLine(int argc, char** argv)
{
    // Starts at 1 to pass over the program name. The first level path decides the result, and
    // later ones are not tried.
    for (int i = 1; i < argc; ++i)
        if (IsLevelPath(argv[i]))
            return Open(argv[i]);
    return true;
}

bool EditorLevel::Open(const char* path)
{
    if (!m_World->LoadProject(path)) {
        LogPrint("WARNING: Failed to load level <%s>", path);
        return false;
    }
    LogPrint("Level loaded: %s (%d layers, %d lightmap descriptions)", path, m_World->GetNumLayers(),
             m_World->GetNumLightmaps());
    return true;
}

bool EditorLevel::Save(const char* path)
{
    if (!m_World->SaveProject(path))
        return false;
    LogPrint("Level saved: %s", path);
    return true;
}

} // namespace Zint

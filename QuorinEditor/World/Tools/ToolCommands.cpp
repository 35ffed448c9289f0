/*
 * Binds two World console commands to their tool functions; ShowModels looks up the global World
 * when it runs and does nothing without one.
 */
#include "World/Tools/ToolCommands.h"

#include "World/Tools/MergeModels.h"
#include "World/Tools/SceneStats.h"
#include "World/World.h"
#include "World/WorldConVars.h"

namespace Zint {

void RegisterWorldToolCommands()
{
    SetWorldCommandHandler("MergeModels", Cmd_MergeModels);
    SetWorldCommandHandler("ShowModels", [](ParseArgs&, OutputDevice*, int) {
        if (g_WorldSg)
            PrintUsedModels(*g_WorldSg);
    });
}

} // namespace Zint

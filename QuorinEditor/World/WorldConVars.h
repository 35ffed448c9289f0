// The World folder's console variables and commands. The variables are defined in the Kernel's table
// (lower layers read them too); this table gives each World variable's default and whether the level
// keeps it: level variables that differ from their default are written into the world parameters'
// "ConVars" block and read back from it. The commands are registered once, from one table; a command
// whose work belongs to a later subsystem runs the handler that subsystem installs.
#pragma once

#include "Kernel/ConCommand.h"
#include "Kernel/ConVar.h"

#include <span>

namespace Zint {

class Script;
class VScriptBlock;

struct WorldConVar {
    ConVar* var;
    ConVar::Type type;
    bool level;          // kept in the level's "ConVars" block
    bool boolDefault;
    int intDefault;
    float floatDefault;
    const char* textDefault;

    bool IsAtDefault() const;
    void ResetToDefault() const;
};

std::span<const WorldConVar> GetWorldConVars();
const WorldConVar* FindWorldConVar(const char* name);

// Adds a key for every level variable whose value differs from its default.
void WriteLevelConVars(Script& block);
// Every level variable takes its value from the block, or its default when the block (or its key) is
// missing.
void ReadLevelConVars(const VScriptBlock* block);

struct WorldCommand {
    const char* name;
    const char* help;
};
std::span<const WorldCommand> GetWorldCommands();

// Installs the work of one of the World's commands (null takes it away again). False for a name that
// is not one of them.
bool SetWorldCommandHandler(const char* name, ConCommandFunc handler);

// Pulls the commands into a program that links the World (the World's constructor calls it).
void LinkWorldCommands();

} // namespace Zint

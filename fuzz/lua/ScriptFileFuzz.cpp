// Editor script files as the script window and the console run them (ScriptManager::DoFile): source text
// or precompiled chunks, with the editor's base library. The manager's own budget (s_scriptsteps) stops
// a runaway run; a memory limit like fuzz_lua_source's keeps a run small. Functions that write files,
// open dialogs or read other files are taken out first. A run must end in an error message or success,
// never a crash or a hang.
#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "Arkive/Arkive.h"
#include "Kernel/ConVar.h"
#include "script/ScriptRegistrator.h"
#include "script/ScriptManager.h"
#include "script/lua/LuaAux.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr int kScriptFileSteps = 2000000;
constexpr size_t kScriptFileMemory = 32u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Zint::Fuzz::KeepQuiet();
    if (size > (1u << 20))
        return 0;
    if (!VFS_IsInit())
        VFS_Init();
    Zint::s_scriptsteps.SetInt(kScriptFileSteps);
    Zint::Fuzz::InputFile file(data, size, "script.lua");
    auto manager = std::make_unique<Zint::ScriptManager>();
    lua_State* L = manager->GetState();
    if (!L)
        return 0;
    lua_setmemlimit(L, kScriptFileMemory);
    Zint::GetBaseScript().Register(manager.get());
    for (const char* name : {"fopen", "fwrite", "save_vscript", "file_select", "promt", "dofile",
                             "loadfile", "require"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    manager->DoFile(file.Path(), false);
    return 0;
}

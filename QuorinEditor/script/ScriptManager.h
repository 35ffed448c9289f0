// The editor's one script state: its own print, error and assert, running text and files, registering
// host functions, and the per-run temporaries (tables, strings, views, files, the progress dialog)
// that live until the run's last handle is released.
#pragma once

#include "script/lua/LuaApi.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct luaL_reg;

namespace Zint {

class OutputDevice;
class LuaTable;
class ILuaMetaTable;
class IScriptRegistrator;
class TaskProgress;
class ScriptManager;

// Counts as one user of the manager while it lives; the last one to go ends the run.
class ScriptManagerHandle {
public:
    explicit ScriptManagerHandle(ScriptManager* manager);
    ScriptManagerHandle(const ScriptManagerHandle& other);
    ScriptManagerHandle& operator=(const ScriptManagerHandle&) = delete;
    ~ScriptManagerHandle();

    ScriptManager* operator->() const { return m_manager; }
    ScriptManager* Get() const { return m_manager; }
    explicit operator bool() const { return m_manager != nullptr; }

private:
    ScriptManager* m_manager;
};

class ScriptManager {
public:
    ScriptManager();
    ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // Reports "g_ScriptMgr" when there is no manager (the handle is then empty).
    static ScriptManagerHandle GetSg();

    lua_State* GetState() const { return m_State; }
    int GetHandleCount() const { return m_HandleCount; }
    OutputDevice* GetOutput() const { return m_Output; }

    // Runs script text; errors are printed as "ScriptError: %s".
    void DoString(const char* text);
    // Runs a script file read through the file system (path aliases expanded). With once, a file run
    // before (name compared without case) is not run again and counts as success.
    bool DoFile(const char* name, bool once, bool* alreadyRun = nullptr);
    // Whether the last DoString or DoFile failed: a host exception (error or assert in throw mode, a
    // ScriptException), an engine error inside the protected call (indexing nil, calling a number)
    // or text that did not compile. Its changes are to be undone.
    bool LastRunFailed() const { return m_LastRunFailed; }

    void SetCurrentTable(const char* name) { m_CurrentTable = name; }
    void RegisterFunction(const char* name, lua_CFunction function, void* upvalue = nullptr);
    void UnregisterFunction(const char* name);
    void RegisterLib(const luaL_reg* list, IScriptRegistrator* registrator = nullptr);
    void UnregisterLib(const luaL_reg* list);

    LuaTable* AllocTempTable();
    const char* AllocTempString(const char* text);
    // A view made for this run only; released (Release) with the run's other temporaries.
    void AddTempObject(ILuaMetaTable* object);

    FILE* OpenFile(const char* name, const char* mode);
    bool IsFileCorrect(FILE* file) const;
    bool IsFileBinaryMode(FILE* file) const;
    void CloseFile(FILE* file);

    void ShowProgressDialog(bool show);
    void SetProgress(float percent, const char* status);
    void SetProgressRow(int row, const char* caption, const char* value);
    bool IsStopRequested();
    TaskProgress* GetProgressDialog() const { return m_ProgressDlg.get(); }
    // How long a run goes before the progress window offers to stop it (a second by default).
    void SetRunawayStopDelay(int milliseconds);

private:
    friend class ScriptManagerHandle;
    void EndRun();
    bool RunLoaded(int loadStatus);

    struct FileRecord {
        FILE* file;
        bool binary;
    };

    lua_State* m_State = nullptr;
    OutputDevice* m_Output = nullptr;
    const char* m_CurrentTable = nullptr;
    std::vector<std::string> m_DoneFiles;
    std::vector<std::unique_ptr<LuaTable>> m_TempTables;
    int m_HandleCount = 0;
    bool m_LastRunFailed = false;
    std::vector<std::unique_ptr<std::string>> m_TempStrings;
    std::vector<ILuaMetaTable*> m_TempObjects;
    std::vector<FileRecord> m_Files;
    std::unique_ptr<TaskProgress> m_ProgressDlg;
    int m_RunawayStopDelay = 1000;
};

extern ScriptManager* g_ScriptMgr;

} // namespace Zint

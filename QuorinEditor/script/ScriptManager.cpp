/*
 * Hosts the editor's Lua state: loads text or files, runs them in protected mode and turns
 * failures into output lines and a false result. DoString and DoFile hold a counted handle while
 * they run, and when the last handle goes, EndRun frees the temporary tables, strings and views,
 * closes files the script left open and drops the progress window. A count hook watches the
 * outermost run for its instruction budget and the user's stop. Functions are registered into the
 * current table, or into the globals when none is set.
 */
#include "script/ScriptManager.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/win32/HostFile.h"
#include "script/LuaObject.h"
#include "Kernel/TaskProgress.h"
#include "script/ScriptValue.h"
#include "script/lua/LuaAux.h"

#include <chrono>
#include <cstring>
#include <strings.h>

namespace Zint {

ScriptManager* g_ScriptMgr = nullptr;

// ---- handles ----

ScriptManagerHandle::ScriptManagerHandle(ScriptManager* manager) : m_manager(manager)
{
    if (m_manager)
        ++m_manager->m_HandleCount;
}

// Copies go through the counting constructor, so each handle's destructor has a matching
// increment.
ScriptManagerHandle::ScriptManagerHandle(const ScriptManagerHandle& other) : ScriptManagerHandle(other.m_manager) {}

ScriptManagerHandle::~ScriptManagerHandle()
{
    // Nested runs hold their own handles, so temporaries made by an outer script survive until the
    // outermost handle is gone.
    if (m_manager && --m_manager->m_HandleCount == 0)
        m_manager->EndRun();
}

ScriptManagerHandle ScriptManager::GetSg()
{
    ZINT_ASSERT_TEXT(g_ScriptMgr, "g_ScriptMgr");
    return ScriptManagerHandle(g_ScriptMgr);
}

void ScriptManager::EndRun()
{
    m_TempTables.clear();
    m_TempStrings.clear();
    std::vector<ILuaMetaTable*> objects;
    // The list is emptied before the releases, so a Release that adds another temporary object
    // does not disturb the loop; such an object waits for the next EndRun.
    objects.swap(m_TempObjects);
    for (ILuaMetaTable* object : objects)
        object->Release();
    for (const FileRecord& record : m_Files)
        std::fclose(record.file);
    m_Files.clear();
    m_ProgressDlg.reset();
}

// ---- the manager's own globals ----

namespace {

int Print(lua_State* L)
{
    const int n = lua_gettop(L);
    // tostring stays on top of the arguments for the whole loop; each pass calls a copy of it and
    // pops one result, which brings it back to the top.
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (!text || (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER))
            return luaL_error(L, "`tostring' must return a string to `print'");
        if (g_ScriptMgr && g_ScriptMgr->GetOutput())
            g_ScriptMgr->GetOutput()->Print(text);
        lua_pop(L, 1);
    }
    return 0;
}

int Error(lua_State* L)
{
    // A level above 0 puts the position of that call level in front of the message; the default 0
    // adds no position.
    const int level = luaL_optint(L, 2, 0);
    luaL_checkany(L, 1);
    std::string text;
    if (level > 0) {
        luaL_where(L, level);
        text = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    const char* message = lua_tostring(L, 1);
    // A message that is neither a string nor a number has no text, so its type name is reported,
    // such as "table".
    text += message ? message : lua_typename(L, lua_type(L, 1));
    ReportError("ScriptError: %s", text.c_str());
    return 0;
}

int Assert(lua_State* L)
{
    luaL_checkany(L, 1);
    if (lua_toboolean(L, 1))
        return 0;
    std::string text;
    const int n = lua_gettop(L);
    if (n >= 2 && !lua_isnil(L, 2)) {
        const char* message = lua_tostring(L, n);
        text = message ? message : "";
    }
    luaL_where(L, 1);
    text += lua_tostring(L, -1);
    lua_pop(L, 1);
    ReportError("ScriptError: Assertion failed -> %s", text.c_str());
    return 0;
}

// An error outside every protected call: reported, then raised as a host exception so the
// editor goes on instead of ending.
int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    // The text is copied before the stack is cleared, since Lua may free the string once nothing
    // refers to it.
    std::string text = message ? message : "(no message)";
    lua_settop(L, 0);
    ReportError("Lua panic: %s", text.c_str());
    throw ScriptException("Lua panic: " + text);
}

struct TextReader {
    const char* text;
    size_t size;
    bool done = false;
};

// lua_load keeps asking for pieces until it gets a null or empty one. The first call hands over
// the whole text and the second ends it; the text must stay valid until lua_load returns.
const char* ReadOnce(lua_State*, void* data, size_t* size)
{
    auto* reader = static_cast<TextReader*>(data);
    if (reader->done) {
        *size = 0;
        return nullptr;
    }
    reader->done = true;
    *size = reader->size;
    return reader->text;
}

} // namespace

ScriptManager::ScriptManager()
{
    ZINT_ASSERT_TEXT(g_ScriptMgr == nullptr, "g_ScriptMgr==NULL");
    g_ScriptMgr = this;
    m_State = lua_open();
    if (!m_State) {
        ReportError("Can't initialize lua state");
        // The manager then exists without a state, which is why the running and registering
        // methods test m_State first.
        return;
    }
    m_Output = GetOutputDevice();
    ZINT_ASSERT_TEXT(m_Output, "m_Output");
    lua_atpanic(m_State, Panic);
    lua_register(m_State, "print", Print);
    lua_register(m_State, "error", Error);
    lua_register(m_State, "assert", Assert);
    luaopen_base(m_State);
    luaL_setfileopener(&HostOpen); // loadfile, dofile and require find files as fopen does
    luaopen_string(m_State);
    luaopen_table(m_State);
    // Drops whatever the library openers left on the stack, so the setup below starts from an
    // empty one.
    lua_settop(m_State, 0);
    lua_newtable(m_State);
    lua_setglobal(m_State, "Editor");
    InstallObjectMetatable(m_State);
}

ScriptManager::~ScriptManager()
{
    if (m_State) {
        lua_settop(m_State, 0);
        // The state is closed before EndRun, so finalizers that Lua runs while closing still find
        // the temporary objects and g_ScriptMgr in place.
        lua_close(m_State);
        m_State = nullptr;
    }
    EndRun();
    if (g_ScriptMgr == this)
        g_ScriptMgr = nullptr;
}

// ---- running ----

namespace {

// Watches the outermost run through the VM's count hook: charges its instructions to the budget and,
// once the run has taken a while, opens the progress window so the user can stop it.
struct ScriptRunawayWatch {
    // The budget is counted in steps of this size. With a limit of 250000, the hook lets 100000
    // and 200000 pass and stops the script at 300000.
    static constexpr int kHookEvery = 100000;
    static constexpr std::chrono::milliseconds kPumpEvery{50};
    using Clock = std::chrono::steady_clock;

    // 0 means no limit; the progress window can still stop the run.
    long long limit = 0;
    long long used = 0;
    Clock::time_point start = Clock::now(), lastPump = start;
    std::chrono::milliseconds offerStopAfter{1000};
    std::unique_ptr<TaskProgress> progress;
};

// Points at the watch on the stack of the outermost RunLoaded, and is null when no run is being
// watched.
ScriptRunawayWatch* s_RunawayWatch = nullptr;

void ScriptRunawayHook(lua_State* L, lua_Debug*)
{
    ScriptRunawayWatch* watch = s_RunawayWatch;
    if (!watch)
        return;
    watch->used += ScriptRunawayWatch::kHookEvery;
    // The count is not reset after the error, so a script that catches it with its own pcall gets
    // it again at the next hook.
    if (watch->limit > 0 && watch->used > watch->limit)
        luaL_error(L, "the script took more than %lld instructions and was stopped (s_scriptsteps)", watch->limit);
    const auto now = ScriptRunawayWatch::Clock::now();
    // Limits window work to once per 50 ms, however fast the hook fires.
    if (now - watch->lastPump < ScriptRunawayWatch::kPumpEvery)
        return;
    watch->lastPump = now;
    if (!watch->progress) {
        if (now - watch->start < watch->offerStopAfter)
            return;
        watch->progress = OpenTaskProgress();
        watch->progress->SetStatusText("Running script... (Stop ends it)");
    }
    watch->progress->PumpMessages();
    if (watch->progress->IsStopped())
        luaL_error(L, "the script was stopped by the user");
}

} // namespace

void ScriptManager::SetRunawayStopDelay(int milliseconds) { m_RunawayStopDelay = milliseconds; }

// Takes the status of lua_load, with the chunk or the error message on top of the stack. A load
// error skips the call and is printed by the same branch as a runtime error.
bool ScriptManager::RunLoaded(int loadStatus)
{
    lua_State* L = m_State;
    int status = loadStatus;
    m_LastRunFailed = false;
    // Only the outermost run is watched; runs nested in it share its budget.
    ScriptRunawayWatch watch;
    const bool outermost = s_RunawayWatch == nullptr && status == 0;
    if (outermost) {
        watch.limit = s_scriptsteps.GetInt() > 0 ? s_scriptsteps.GetInt() : 0;
        watch.offerStopAfter = std::chrono::milliseconds(m_RunawayStopDelay);
        s_RunawayWatch = &watch;
        // The count mask makes Lua call the hook after every kHookEvery instructions.
        lua_sethook(L, ScriptRunawayHook, LUA_MASKCOUNT, ScriptRunawayWatch::kHookEvery);
    }
    // Removes the hook and the pointer on every way out, exceptions included; otherwise
    // s_RunawayWatch would point at a dead local and the next run would count as nested.
    struct EndWatch {
        lua_State* L;
        bool on;
        ~EndWatch()
        {
            if (on) {
                lua_sethook(L, nullptr, 0, 0);
                s_RunawayWatch = nullptr;
            }
        }
    } endWatch{L, outermost};
    try {
        if (status == 0)
            status = lua_pcall(L, 0, LUA_MULTRET, 0);
    } catch (const ScriptException& e) {
        // Thrown by a host function: the message carries its own prefix.
        if (m_Output)
            m_Output->Print(e.what());
        lua_settop(L, 0);
        m_LastRunFailed = true;
        return false;
    } catch (const EditorException&) {
        lua_settop(L, 0);   // already reported
        m_LastRunFailed = true;
        return false;
    }
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        if (OutputDevice* out = m_Output)
            out->Printf("ScriptError: %s", message ? message : "(error object is not a string)");
        lua_pop(L, 1);
        m_LastRunFailed = true;
        return false;
    }
    // Discards the script's results. This empties the current stack frame, so a host function that
    // starts a nested run must read its own arguments beforehand.
    lua_settop(L, 0);
    return true;
}

void ScriptManager::DoString(const char* text)
{
    if (!m_State || !text)
        return;
    ScriptManagerHandle run(this);
    TextReader reader{text, std::strlen(text)};
    // The text doubles as the chunk name, so Lua's messages can quote the start of the script.
    const int status = lua_load(m_State, ReadOnce, &reader, text);
    RunLoaded(status);
}

// With once set, a name that already ran successfully returns true without running again.
// alreadyRun is written only in that mode. A missing or empty file returns false.
bool ScriptManager::DoFile(const char* name, bool once, bool* alreadyRun)
{
    if (!m_State || !name)
        return false;
    if (once) {
        // Names are compared as given, ignoring case, and not as resolved paths, so two different
        // spellings of one path count as two files.
        for (const std::string& done : m_DoneFiles)
            if (strcasecmp(done.c_str(), name) == 0) {
                if (alreadyRun)
                    *alreadyRun = true;
                return true;
            }
        if (alreadyRun)
            *alreadyRun = false;
    }
    String path;
    ResolvePathToString(name, path);
    IFileStream* stream = VFS_OpenFile(path.GetText(), VFS_OPEN_EXISTING);
    if (!stream) {
        LogPrint("WARNING: Script file <%s> not found", name);
        return false;
    }
    const uint32_t size = stream->GetSize();
    const char* data = size ? static_cast<const char*>(stream->GetBuffer()) : nullptr;
    bool ok = false;
    if (size && data) {
        // The handle's scope ends before the stream is closed; the buffer comes from the stream,
        // so the stream has to stay open while lua_load reads it.
        ScriptManagerHandle run(this);
        TextReader reader{data, size};
        const int status = lua_load(m_State, ReadOnce, &reader, name);
        ok = RunLoaded(status);
    }
    VFS_CloseFile(stream);
    // Recorded only after success, so a script that failed can be tried again.
    if (once && ok)
        m_DoneFiles.emplace_back(name);
    return ok;
}

// ---- registration ----

void ScriptManager::RegisterFunction(const char* name, lua_CFunction function, void* upvalue)
{
    if (!ZINT_CHECK_TEXT(name, "name") || !ZINT_CHECK_TEXT(function, "function") || !m_State)
        return;
    const luaL_reg list[2] = {{name, function}, {nullptr, nullptr}};
    const int top = lua_gettop(m_State);
    if (!m_CurrentTable)
        lua_pushvalue(m_State, LUA_GLOBALSINDEX);   // the table to fill sits below the upvalues
    // The function can read this pointer as its first upvalue; without one it is registered with
    // no upvalues.
    if (upvalue)
        lua_pushlightuserdata(m_State, upvalue);
    luaL_openlib(m_State, m_CurrentTable, list, upvalue ? 1 : 0);
    lua_settop(m_State, top);
}

void ScriptManager::RegisterLib(const luaL_reg* list, IScriptRegistrator* registrator)
{
    if (!list || !list->name || !m_State)
        return;
    const int top = lua_gettop(m_State);
    if (!m_CurrentTable)
        lua_pushvalue(m_State, LUA_GLOBALSINDEX);
    // Every function in the list gets the same registrator as its upvalue.
    if (registrator)
        lua_pushlightuserdata(m_State, registrator);
    luaL_openlib(m_State, m_CurrentTable, list, registrator ? 1 : 0);
    lua_settop(m_State, top);
}

void ScriptManager::UnregisterFunction(const char* name)
{
    if (!name || !m_State)
        return;
    const int top = lua_gettop(m_State);
    // Removal looks only in the current table, so the table that was current at registration must
    // be current again. Assigning nil removes the entry.
    if (m_CurrentTable) {
        lua_getglobal(m_State, m_CurrentTable);
        if (lua_istable(m_State, -1)) {
            lua_pushstring(m_State, name);
            lua_pushnil(m_State);
            lua_settable(m_State, -3);
        }
    } else {
        lua_pushnil(m_State);
        lua_setglobal(m_State, name);
    }
    lua_settop(m_State, top);
}

void ScriptManager::UnregisterLib(const luaL_reg* list)
{
    if (!ZINT_CHECK_TEXT(list, "cf"))
        return;
    for (; list->name; ++list)
        UnregisterFunction(list->name);
}

// ---- temporaries ----

LuaTable* ScriptManager::AllocTempTable()
{
    // Each table is allocated separately, so the returned pointer stays valid as the vector grows.
    // It lasts until EndRun.
    m_TempTables.push_back(std::make_unique<LuaTable>());
    return m_TempTables.back().get();
}

const char* ScriptManager::AllocTempString(const char* text)
{
    ZINT_ASSERT_TEXT(text, "str");
    // The string object sits behind its own pointer because a short string may store its text
    // inside itself, and moving it as the vector grows would invalidate the returned pointer.
    m_TempStrings.push_back(std::make_unique<std::string>(text ? text : ""));
    return m_TempStrings.back()->c_str();
}

// Hands the object over to EndRun, which calls Release once per entry, so an object must be added
// only once.
void ScriptManager::AddTempObject(ILuaMetaTable* object)
{
    if (object)
        m_TempObjects.push_back(object);
}

// ---- script files ----

FILE* ScriptManager::OpenFile(const char* name, const char* mode)
{
    if (!ZINT_CHECK_TEXT(name, "fname != NULL") || !ZINT_CHECK_TEXT(mode, "mode != NULL"))
        return nullptr;
    const bool known = !std::strcmp(mode, "r") || !std::strcmp(mode, "rb") || !std::strcmp(mode, "w") || !std::strcmp(mode, "wb");
    if (!ZINT_CHECK_TEXT(known, "mode is one of r, rb, w, wb"))
        return nullptr;
    String path;
    ResolvePathToString(name, path);
    FILE* file = HostOpen(path.GetText(), mode); // backslashes and any letter case, like every data file
    if (!file)
        return nullptr;
    // The accepted modes have at least one character, so mode[1] is either 'b' or the terminator.
    // The record lets EndRun close the file if the script does not.
    m_Files.push_back({file, mode[1] == 'b'});
    return file;
}

bool ScriptManager::IsFileCorrect(FILE* file) const
{
    if (!ZINT_CHECK_TEXT(file, "f != NULL"))
        return false;
    for (const FileRecord& record : m_Files)
        if (record.file == file)
            return true;
    return false;
}

// Expects a handle that IsFileCorrect accepts; an unknown one is reported and treated as text
// mode.
bool ScriptManager::IsFileBinaryMode(FILE* file) const
{
    if (!ZINT_CHECK_TEXT(file, "f != NULL"))
        return false;
    for (const FileRecord& record : m_Files)
        if (record.file == file)
            return record.binary;
    ReportAssert("IsFileCorrect(f)", __FILE__, __LINE__);
    return false;
}

void ScriptManager::CloseFile(FILE* file)
{
    for (auto it = m_Files.begin(); it != m_Files.end(); ++it)
        if (it->file == file) {
            // The record goes first, so EndRun cannot close the same file a second time. A handle
            // that is not listed is left alone and only logged.
            m_Files.erase(it);
            std::fclose(file);
            return;
        }
    LogPrint("WARNING: fclose: the handle is not a file opened by fopen (never opened, or closed already)");
}

// ---- progress dialog ----

void ScriptManager::ShowProgressDialog(bool show)
{
    if (!show)
        m_ProgressDlg.reset();
    else if (!m_ProgressDlg)
        m_ProgressDlg = OpenTaskProgress();
}

// A null status or a negative percent leaves that part as it is: SetProgress(-1, "Saving") changes
// only the text.
void ScriptManager::SetProgress(float percent, const char* status)
{
    if (!ZINT_CHECK_TEXT(m_ProgressDlg, "m_ProgressDlg != NULL"))
        return;
    if (status)
        m_ProgressDlg->SetStatusText(status);
    if (percent >= 0.0f)
        m_ProgressDlg->SetProgress(percent);
}

void ScriptManager::SetProgressRow(int row, const char* caption, const char* value)
{
    if (!ZINT_CHECK_TEXT(m_ProgressDlg, "m_ProgressDlg != NULL"))
        return;
    // Rows count from 1; others are ignored without a report.
    if (row < 1 || row > TaskProgress::kRows)
        return;
    if (value)
        m_ProgressDlg->SetValue(row, value);
    if (caption)
        m_ProgressDlg->SetLabel(row, caption);
}

bool ScriptManager::IsStopRequested()
{
    if (!ZINT_CHECK_TEXT(m_ProgressDlg, "m_ProgressDlg != NULL"))
        return false;
    return m_ProgressDlg->IsStopped();
}

} // namespace Zint

// The shell's generic console commands.
#include "Shell/EditorCommands.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVar.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Document.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorView.h"
#include "Undo/UndoInterface.h"
#include "World/World.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Zint {

namespace {

// Handles console commands that arrive as parsed arguments with an output device that may be null,
// in which case most replies are dropped while the work still runs. The static command objects
// further down tie each typed name to its handler. Variable commands look names up among the
// console variables, and a value is converted into a local first so that a refused text leaves the
// variable as it was. Opening and saving a level share one function working through the
// application's document template. Script text ends in one runner that brackets the run with an
// undo group, the throw mode and a selection comparison.
void PrintVar(OutputDevice& out, const char* name, const ConVar& var)
{
    switch (var.GetType()) {
    case ConVar::T_BOOL: out.Printf("%s = %s", name, var.GetBool() ? "true" : "false"); break;
    case ConVar::T_FLOAT: out.Printf("%s = %f", name, double(var.GetFloat())); break;
    case ConVar::T_INT:
        // An integer whose current value has a name prints that word, which setv also takes back;
        // without a name the number is printed.
        if (const char* word = var.GetValueName())
            out.Printf("%s = %s", name, word);
        else
            out.Printf("%s = %d", name, var.GetInt());
        break;
    case ConVar::T_STRING: out.Printf("%s = \"%s\"", name, var.GetString()); break;
    }
}

// The value of a setv argument for the variable's type; false when the text is not such a value.
bool SetvBool(const char* text, bool& out)
{
    if (StringEqualsNoCase(text, "true") || std::strcmp(text, "1") == 0)
        return out = true, true;
    // The comma expression stores false but returns true, because the result reports whether the
    // text was understood and not the value read.
    if (StringEqualsNoCase(text, "false") || std::strcmp(text, "0") == 0)
        return out = false, true;
    return false;
}

// The number must use up the whole text, so "1.5x" is refused, as is an empty text. "inf" and
// "nan" do parse and are turned away by the finite test. The output may be written even on
// failure, so callers must look at the result first.
bool SetvFloat(const char* text, float& out)
{
    char* end = nullptr;
    // A successful conversion leaves errno alone, so an old ERANGE would otherwise refuse a good
    // number.
    errno = 0;
    out = std::strtof(text, &end);
    return *text && end && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

bool SetvInt(const ConVar& var, const char* text, int& out)
{
    // Named values come first, so a word defined for the variable wins over reading the text as a
    // number.
    if (var.FindNamedValue(text, out))
        return true;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    errno = 0;
    if (hex) {
        const unsigned long long v = std::strtoull(text, &end, 16);
        // Refuses a prefix without digits, trailing characters and anything wider than 32 bits.
        if (end == text + 2 || *end != '\0' || errno == ERANGE || v > UINT32_MAX)
            return false;
        // Hex input names a bit pattern, so the full unsigned range is accepted: 0xFFFFFFFF is
        // stored as -1, while the decimal 4294967295 is refused below.
        out = int(uint32_t(v));
        return true;
    }
    // Base 10 is fixed, so "010" means ten and not octal eight. The wide type lets the range be
    // checked before narrowing to int.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    out = int(v);
    return true;
}

// The text of a setv string argument: the text between its quotes, which must close it.
bool SetvString(const ParseArgs& args, std::string& out)
{
    const char* raw = args.GetArg(2);
    std::vector<char> buffer(std::strlen(raw) + 1);
    const char* text = args.GetQuotedString(2, buffer.data(), int(buffer.size()));
    if (!text)
        return false;
    // Copied out while the buffer still exists, since the returned text may lie inside it.
    out = text;
    return true;
}

void SetV(ParseArgs& args, OutputDevice* out, int)
{
    if (args.GetNumArgs() < 3) {
        if (out)
            out->Print("Setv: Not enought arguments");
        return;
    }
    ConVar* var = ConVar::Find(args.GetArg(1));
    if (!var) {
        if (out)
            out->Printf("Setv: Variable <%s> not found", args.GetArg(1));
        return;
    }
    // A value that does not read as the variable's type changes nothing.
    const char* text = args.GetArg(2);
    // Stays null when the value was accepted; otherwise it holds the accepted forms for the
    // refusal message after the switch.
    const char* wanted = nullptr;
    switch (var->GetType()) {
    case ConVar::T_BOOL: {
        bool value = false;
        if (SetvBool(text, value))
            var->SetBool(value);
        else
            wanted = "true, false, 1 or 0";
        break;
    }
    case ConVar::T_FLOAT: {
        float value = 0.0f;
        if (SetvFloat(text, value))
            var->SetFloat(value);
        else
            wanted = "a number";
        break;
    }
    case ConVar::T_INT: {
        int value = 0;
        if (SetvInt(*var, text, value))
            var->SetInt(value);
        else
            wanted = "a whole number";
        break;
    }
    case ConVar::T_STRING: {
        std::string value;
        if (SetvString(args, value))
            var->SetString(value.c_str());
        else
            wanted = "a text in double or single quotes";
        break;
    }
    }
    if (wanted && out)
        out->Printf("Setv: Value <%s> refused: variable <%s> takes %s", text, var->GetName(), wanted);
}

void GetV(ParseArgs& args, OutputDevice* out, int)
{
    if (!out)
        return;
    if (args.GetNumArgs() < 2) {
        out->Print("Getv: Not enought arguments");
        return;
    }
    if (const ConVar* var = ConVar::Find(args.GetArg(1)))
        PrintVar(*out, args.GetArg(1), *var);
    else
        out->Printf("Getv: Variable <%s> not found", args.GetArg(1));
}

void ListV(ParseArgs&, OutputDevice* out, int)
{
    if (out)
        for (const ConVar* var = ConVar::GetFirst(); var; var = var->GetNext())
            PrintVar(*out, var->GetName(), *var);
}

void ListC(ParseArgs&, OutputDevice* out, int)
{
    if (!out)
        return;
    for (const ConCommand* c = ConCommand::GetFirst(); c; c = c->GetNext()) {
        // Help may be null or empty; such a command is listed by its name alone.
        if (c->GetHelp() && *c->GetHelp())
            out->Printf("%s -> %s", c->GetName(), c->GetHelp());
        else
            out->Print(c->GetName());
    }
}

void Dc(ParseArgs& args, OutputDevice* out, int)
{
    if (!out)
        return;
    if (args.GetNumArgs() < 2) {
        out->Print("CmdInfo: Not enought arguments");
        return;
    }
    if (const ConCommand* c = ConCommand::Find(args.GetArg(1)))
        out->Print(c->GetHelp() && *c->GetHelp() ? c->GetHelp() : "No description");
}

void ParseFile(ParseArgs& args, OutputDevice* out, int)
{
    char file[256];
    // The count is tested first, so the word is only asked for when an argument is there.
    if (args.GetNumArgs() < 2 || !args.GetWord(1, file, sizeof file)) {
        if (out)
            out->Print("ParseFile: File not specified");
        return;
    }
    ExecuteCommandFile(file, out);
}

// Without arguments the server prints its own list to the console device. With a holder limit, and
// optionally a minimum size, the matches go to the log instead.
void ShowTex(ParseArgs& args, OutputDevice* out, int)
{
    RenderServer* server = g_pRenderSg;
    if (!server)
        return;
    if (args.GetNumArgs() < 2) {
        server->PrintTextureList(out);
        return;
    }
    const int maxHolders = args.GetInt(1);
    const int minSize = args.GetNumArgs() > 2 ? args.GetInt(2) : -1;
    std::vector<Texture*> list;
    server->GetTextureList(list, maxHolders, minSize);
    LogPrint("Textures found matched criteria = %d...", int(list.size()));
    // Largest textures first; equal sizes keep the order the server gave.
    std::stable_sort(list.begin(), list.end(),
                     [](const Texture* a, const Texture* b) { return a->m_dwByteSize > b->m_dwByteSize; });
    int n = 0;
    // Sizes are divided as integers, so a texture below 1024 bytes shows as 0 kb.
    for (const Texture* t : list)
        LogPrint(" %d. %s (%d refs) [%d kb]", ++n, t->GetName(), t->m_nRefCount + 1, int(t->m_dwByteSize / 1024));
}

void RunScript(ParseArgs& args, OutputDevice*, int)
{
    // Arguments 1 to n - 1, each followed by a blank, within 512 bytes with the terminating zero.
    std::string text;
    for (int i = 1; i < args.GetNumArgs(); ++i) {
        const std::string arg = args.GetArg(i);
        // The two ones count the blank and the terminating zero. With 500 bytes gathered, a
        // 10-byte argument makes exactly 512 and fits; an 11-byte one ends the loop.
        if (text.size() + arg.size() + 1 + 1 > 512)
            break;
        text += arg + " ";
    }
    RunScriptLine(text.c_str());
}

void LevelCommand(ParseArgs& args, OutputDevice* out, bool save)
{
    gui::App* app = gui::App::Get();
    gui::SingleDocTemplate* tmpl = app ? app->GetDocTemplate() : nullptr;
    gui::Document* doc = tmpl ? tmpl->GetDocument() : nullptr;
    // Without a path a named level saves to its own file.
    const bool ownName = save && args.GetNumArgs() < 2 && doc && !doc->GetPathName().empty();
    // A missing document template also ends here, so the pointer can be used freely below.
    if ((args.GetNumArgs() < 2 && !ownName) || !tmpl) {
        if (out)
            out->Print(save ? "usage: save_level [<path>] (the path is needed for a level that has no file yet)"
                            : "usage: open_level <path>");
        return;
    }
    // Holding its own string keeps the path valid for the final message, whatever opening or
    // saving does to the document.
    const std::string target = ownName ? doc->GetPathName() : std::string(args.GetArg(1));
    const char* path = target.c_str();
    bool ok = false;
    // Saving with no open document reports "failed".
    if (save)
        ok = doc && doc->DoSave(path, ownName);
    else
        ok = tmpl->OpenDocumentFile(path) != nullptr;
    if (out)
        out->Printf("%s %s: %s", save ? "save_level" : "open_level", path, ok ? "done" : "failed");
}

void OpenLevel(ParseArgs& args, OutputDevice* out, int) { LevelCommand(args, out, false); }
void SaveLevel(ParseArgs& args, OutputDevice* out, int) { LevelCommand(args, out, true); }

ConCommand s_setv("setv", SetV, "Set variable value");
ConCommand s_getv("getv", GetV, "Get variable value");
ConCommand s_listv("listv", ListV, "List variables");
ConCommand s_listc("listc", ListC, "List commands");
ConCommand s_dc("dc", Dc, "Show command description");
ConCommand s_parsefile("parsefile", ParseFile, "Parse script file");
ConCommand s_showtex("showtex", ShowTex, "Show loaded textures");
ConCommand s_runScript("$", RunScript, "Run script");
ConCommand s_openLevel("open_level", OpenLevel, "Open a level file (.qlp)");
ConCommand s_saveLevel("save_level", SaveLevel, "Save the level to a file (.qlp)");

} // namespace

// Calling this from start-up makes the linker keep this file's object code, and with it the static
// commands above, even when it comes from a library.
void LinkShellCommands() { LinkDocCommandConsole(); }

namespace {
// Takes the selection as pointers in order, so the same objects in another order count as a
// change. The pointers are only compared, which matters for objects the run may have deleted.
std::vector<ObjectClass*> ScriptLineSelection(World* world)
{
    std::vector<ObjectClass*> objects;
    if (!world)
        return objects;
    const ISelectionManager& selection = world->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        objects.push_back(selection.GetSelected(i));
    return objects;
}
} // namespace

bool RunScriptLine(const char* text)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    if (!sg)
        return false;
    // The selection's listeners (the panel's pages) hear of the run only when it changed the selection.
    World* before = World::GetSg();
    const std::vector<ObjectClass*> selected = ScriptLineSelection(before);
    lua_State* L = sg->GetState();
    // An exception can leave values on the Lua stack; the saved height lets the handler drop them.
    const int top = L ? lua_gettop(L) : 0;
    // Saved rather than assumed to be off, so a nested run hands the outer one its mode back.
    const int throwMode = GetThrowOnError();
    // Needs its matching EndUndoGroup on success as well, which is why that call stands first in
    // the condition below: with the operands swapped, a successful run would leave the group open.
    BeginUndoGroup("script");
    SetThrowOnError(1);
    bool failed = false;
    try {
        sg->DoString(text ? text : "");
        // Failure shows in two ways: as an exception, or as this flag after a normal return.
        failed = sg->LastRunFailed();
    } catch (const std::exception& e) {
        LogPrint("%s", e.what());
        if (L)
            lua_settop(L, top);
        failed = true;
    }
    SetThrowOnError(throwMode);
    // Only a group this run pushed is undone: a run that changed nothing, or one nested in another
    // group, leaves the history as it was.
    if (EndUndoGroup() && failed)
        UndoLast();
    RedrawEditorView();
    // The world is fetched again because the script may have replaced it. A different world always
    // notifies, even if both selections are empty.
    if (World* world = World::GetSg(); world && (world != before || ScriptLineSelection(world) != selected))
        world->GetSelectionManager().NotifyListeners();
    return !failed;
}

} // namespace Zint

/*
 * Rewrites the editor-script dialect into plain Lua, runs it, and supplies the script menu with
 * slot texts, file lists and function names. Running a bind slot or a path ends in
 * RunEditorScriptText: the file is resolved and read, its text preprocessed and handed to
 * RunScriptLine. The set from GetLoadedScripts lasts between runs, and RunBindSlot uses it to load
 * a file once before calling functions from it. ReadTextFile reports failure by throwing, and each
 * caller here turns that into a box, false or an empty list.
 */
#include "Dialogs/EditorScripts.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/ui/App.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/FileTime.h"
#include "Platform/win32/HostFile.h"
#include "Dialogs/ScriptDialogs.h"
#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorCommands.h"
#include "World/World.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Zint {

namespace {

gui::Window* MainWindow()
{
    gui::App* app = gui::App::Get();
    return app ? app->GetMainWnd() : nullptr;
}

std::string Resolve(const char* name)
{
    String out;
    ResolvePathToString(name, out);
    return out.GetText();
}

// The text of a slot's file, or empty text after the error box.
std::string ReadSlotFile(const std::string& path)
{
    try {
        return ReadTextFile(path);
    } catch (const std::exception& e) {
        gui::MessageBox(e.what(), "Error", MB_ICONERROR, MainWindow());
        return {};
    }
}

} // namespace

std::string PreprocessEditorScript(const std::string& input)
{
    std::string text;
    text.reserve(input.size());
    bool inString = false;
    for (const char c : input) {
        if (c == '"')
            inString = !inString;
        if (c == '$' && !inString)
            text += "selection2()";
        else
            text += c;
    }
    // Each pass rewrites the leftmost "#" and searches again from the start, so a "#" inside a
    // body is handled on a later pass. A pass removes one "#" and adds none, so the loop ends. For
    // example "each(list,x#x.id)" becomes "each(list,function(x) return x.id; end)".
    for (size_t u = text.find('#'); u != std::string::npos; u = text.find('#')) {
        // Backwards to the "{" of a "{params}" or to the "," before the parameters.
        bool inBraces = false;
        size_t close = u, stop = std::string::npos;
        for (size_t i = u; i-- > 0;) {
            const char c = text[i];
            // Once a "}" has been met, commas no longer stop the search, so "{a,b}#a+b" gives the
            // parameters "a,b". Without braces the nearest comma ends it, which leaves room for
            // one parameter.
            if (!inBraces && c == '}') {
                inBraces = true;
                close = i;
            } else if ((inBraces && c == '{') || (!inBraces && c == ',')) {
                stop = i;
                break;
            }
        }
        // With no start found the text goes back as it is now: "$" replaced, earlier rewrites kept
        // and this "#" still in it.
        if (stop == std::string::npos)
            return text;
        // Forwards to the ")" or "," that ends the body at depth 0.
        int depth = 0;
        size_t end = std::string::npos;
        for (size_t j = u + 1; j < text.size(); ++j) {
            const char c = text[j];
            if (c == '(') {
                ++depth;
            } else if (depth > 0 && c == ')') {
                // This closes a bracket opened inside the body, so in "x#max(x.a,1))" the comma
                // and the first ")" belong to the body and the second ")" ends it.
                --depth;
            } else if (depth == 0 && (c == ')' || c == ',')) {
                end = j;
                break;
            }
        }
        if (end == std::string::npos)
            return text;
        const std::string params = text.substr(stop + 1, close - stop - 1);
        const std::string body = text.substr(u + 1, end - u - 1);
        // The comma separates arguments of the enclosing call and has to stay, while the "{" is
        // dropped together with its "}".
        const size_t keep = text[stop] == ',' ? stop + 1 : stop;
        text = text.substr(0, keep) + "function(" + params + ") return " + body + "; end" + text.substr(end);
    }
    return text;
}

bool RunEditorScriptText(const std::string& text)
{
    const std::string processed = PreprocessEditorScript(text);
    // A copy for the user to look at; it does not matter when it cannot be written.
    if (FILE* copy = HostOpen(Resolve("editor:preprocess.temp.lua").c_str(), "wb")) {
        std::fwrite(processed.data(), 1, processed.size(), copy);
        std::fclose(copy);
    }
    return RunScriptLine(processed.c_str());
}

bool RunEditorScriptPath(const char* path)
{
    LogPrint("Compile: %s", path ? path : "");
    const std::string resolved = Resolve(path ? path : "");
    std::string text;
    try {
        text = ReadTextFile(resolved);
    } catch (const std::exception&) {
        return false;
    }
    // Files saved by the editor script window end with a zero byte.
    text = text.substr(0, std::strlen(text.c_str()));
    return RunEditorScriptText(text);
}

std::string ResolveScriptPath(const std::string& name)
{
    // The two are joined with nothing between them, so e_scriptsdir has to end with its own
    // separator.
    return Resolve((std::string(e_scriptsdir.GetString()) + name).c_str());
}

std::string ReadTextFile(const std::string& path)
{
    FILE* file = HostOpen(path.c_str(), "rb");
    if (!file) {
        char message[256];
        std::snprintf(message, sizeof message, "Can't open file %s", path.c_str());
        throw std::runtime_error(message);
    }
    std::string text;
    char piece[254];
    size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0)
        text.append(piece, n);
    std::fclose(file);
    return text;
}

ConVar& GetBindSlotVar(int index)
{
    static ConVar* const s_Slots[kBindSlotCount] = {&e_bind_script_1, &e_bind_script_2, &e_bind_script_3,
                                                     &e_bind_script_4, &e_bind_script_5, &e_bind_script_6,
                                                     &e_bind_script_7, &e_bind_script_8, &e_bind_script_9};
    // An index outside 0 to 8 gets the first slot's variable, so the reference is always valid.
    // IsBindSlotSet checks the range itself and does not mistake such an index for slot 0.
    return *s_Slots[index >= 0 && index < kBindSlotCount ? index : 0];
}

bool IsBindSlotSet(int index)
{
    if (index < 0 || index >= kBindSlotCount)
        return false;
    const char* text = GetBindSlotVar(index).GetString();
    return text && *text;
}

std::string GetBindSlotMenuText(int index)
{
    char key[48];
    if (!IsBindSlotSet(index)) {
        std::snprintf(key, sizeof key, "Script <%d>\tAlt+Shift+%d", index, index + 1);
        return key;
    }
    std::string text = GetBindSlotVar(index).GetString();
    // A long text keeps its first 5 and last 33 characters around "..", 40 in all, so its end,
    // where a function name would be, stays visible.
    if (text.size() > 40)
        text = text.substr(0, 5) + ".." + text.substr(text.size() - 33);
    std::snprintf(key, sizeof key, "\tAlt+Shift+%d", index + 1);
    return text + key;
}

std::set<std::string>& GetLoadedScripts()
{
    static std::set<std::string> s_Loaded;
    return s_Loaded;
}

void RunBindSlot(int index)
{
    if (!IsBindSlotSet(index))
        return;
    const std::string slot = GetBindSlotVar(index).GetString();
    // With "tools.lua#Go" the file is "tools.lua" and the function "Go". Without a "#", npos makes
    // substr take the whole text as the file.
    const size_t hash = slot.find('#');
    const std::string file = slot.substr(0, hash);
    const std::string function = hash == std::string::npos ? std::string() : slot.substr(hash + 1);
    const std::string path = ResolveScriptPath(file);
    std::set<std::string>& loaded = GetLoadedScripts();
    // A slot without a function runs its file each time. It still records the path, so a slot
    // naming a function of the same file does not run that file again.
    if (function.empty()) {
        const std::string text = ReadSlotFile(path);
        loaded.insert(path);
        RunEditorScriptText(text);
        return;
    }
    if (!loaded.count(path)) {
        RunEditorScriptText(ReadSlotFile(path));
        loaded.insert(path);
    }
    RunEditorScriptText(function + "()");
}

std::vector<std::string> ReadLuaFunctionNames(const std::string& path, bool skipUndotted, bool stripPrefix)
{
    std::vector<std::string> names;
    std::string text;
    try {
        text = ReadTextFile(path);
    } catch (const std::exception&) {
        return names;
    }
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // Words are split at white space, so "function(a)" does not match, and the name after a
        // lone "function" in "function (a)" is empty once cut and is dropped. "function
        // Foo.Bar(x)" gives "Foo.Bar", or "Bar" with the prefix stripped.
        if (word != "function")
            continue;
        std::string name;
        if (!(words >> name))
            break;
        const size_t dot = name.find('.');
        if (dot == std::string::npos) {
            if (skipUndotted)
                continue;
        } else if (stripPrefix) {
            name = name.substr(dot + 1);
        }
        name = name.substr(0, name.find('('));
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

std::string GetLevelScriptPath()
{
    World* world = World::GetSg();
    const char* script = world ? world->GetMissionProperties().GetScriptName() : "";
    char path[256];
    std::snprintf(path, sizeof path, "game:Levels\\%s\\%s.lua", script, script);
    return Resolve(path);
}

std::vector<std::string> ListScriptFiles()
{
    std::vector<std::string> names;
    const std::string pattern = Resolve(e_scriptsdir.GetString()) + "*.lua";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0)
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

void BindScriptCommands(DocumentCommands& commands)
{
    commands.Run(32984, [] { OpenEditorScriptDialog(); });
    for (int i = 0; i < kBindSlotCount; ++i) {
        const uint32_t id = 32997 + uint32_t(i);
        // The index is captured by value because the handlers are called after the loop variable
        // is gone.
        commands.Run(id, [i] { RunBindSlot(i); });
        commands.Update(id, [i](gui::CmdUI& ui) {
            ui.Enable(IsBindSlotSet(i));
            ui.SetText(GetBindSlotMenuText(i));
        });
    }
}

} // namespace Zint

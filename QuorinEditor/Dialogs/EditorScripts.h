// How editor scripts run: the editor-script dialect's preprocessor, a run as one undo step that is
// undone when the script fails, the nine bind slots on Alt+Shift+1 to 9, the scripts folder and the
// function names a script file defines.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

namespace Zint {

class ConVar;
class DocumentCommands;

// "$" outside double-quoted strings becomes "selection2()"; every "{params}# body" or ", x# body"
// becomes an anonymous function returning the body, as long as one can be rewritten.
std::string PreprocessEditorScript(const std::string& text);

// Preprocesses the text, leaves a copy in "editor:preprocess.temp.lua" and runs it as one undo step
// ("script"); a run that raised is undone; the view is redrawn and the selection's
// listeners told. True when the run did not raise.
bool RunEditorScriptText(const std::string& text);
// Prints "Compile: <path>" and runs the file's text (up to a zero byte); false when it does not open.
bool RunEditorScriptPath(const char* path);

// e_scriptsdir followed by the name, with the alias resolved.
std::string ResolveScriptPath(const std::string& name);
// The whole file as text; throws std::runtime_error("Can't open file <path>") when it cannot be read.
std::string ReadTextFile(const std::string& path);

// ---- bind slots (e_bind_script_1 to e_bind_script_9) ----
inline constexpr int kBindSlotCount = 9;
ConVar& GetBindSlotVar(int index);
bool IsBindSlotSet(int index);
std::string GetBindSlotMenuText(int index);
// Runs the slot's file, or runs the file once and then calls its function ("file#function").
void RunBindSlot(int index);
// The resolved paths whose code has run since the start (their functions are defined).
std::set<std::string>& GetLoadedScripts();

// ---- function names ----
// The names after each word "function" of the file, in file order (duplicates kept), each cut at its
// first "("; names without a dot skipped when asked, the part after the first dot only when asked.
std::vector<std::string> ReadLuaFunctionNames(const std::string& path, bool skipUndotted, bool stripPrefix);
// "game:Levels\<script>\<script>.lua" of the level's mission, alias resolved.
std::string GetLevelScriptPath();

// The names of the "*.lua" files of the scripts folder, in the order of the directory scan.
std::vector<std::string> ListScriptFiles();

// Binds the script menu's commands on the document: Open Script Editor (32984) and the slots
// (32997 to 33005, their items showing the slot texts and enabled when set).
void BindScriptCommands(DocumentCommands& commands);

} // namespace Zint

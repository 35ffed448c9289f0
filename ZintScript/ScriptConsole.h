// The script editor's console: lines from standard input or from a file named with "-console",
// through the UI layer's console front end. Besides the front end's own lines ("cmd", "key",
// "mouse", "answer", dialog controls...), "con <line>" runs one of these on the tree and document:
//
//   open <file>  new  save [<file>]        the document
//   select <path>  select+ <path>  range <path>   a click, Ctrl+click or Shift+click on an item
//   dblclick <path>  rclick <path>         a double click, a right click (the context menu)
//   drag <path> -> <path>                  presses, drags and drops an item onto another
//   expand <path>  collapse <path>
//   tree                                   the items, indented, selected ones marked " *"
//   text                                   the document in its text form
//   status                                 the title, the modified flag and the byte order
//
// An item path names the labels' names below the root item, "/" between them ("Materials/Stone/
// colour"); "." is the root item. "cmd" also takes the names of the tree's commands: CreateBlock,
// CreateKey, ChangeName, ChangeId, ChangeKeyName, EditKey, Delete, Copy, Paste, Find, FindNext,
// Replace, ContextMenu, SaveBigEndian, Format, SaveText, Import, Export.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace Zint::gui {
class ConsoleFrontEnd;
}

namespace Zint::ZintScript {

struct ScriptConsoleOptions {
    std::string inputFile;    // empty or "-": standard input
    bool interactive = false; // a terminal: questions are printed and take bare answers
};

// Finds "-console [file]". True when the console should run: a file (or "-") was named, or standard
// input is not a terminal.
bool ParseScriptConsoleArgs(int argc, char** argv, ScriptConsoleOptions& options);

class CScriptView;

// The item a path names (see above), or 0.
uint32_t FindScriptItem(CScriptView& view, std::string_view path);
// The "tree" listing: every item indented by two spaces a level, selected ones marked " *".
void PrintScriptTree(CScriptView& view, std::ostream& out);

// Runs one "con" line; false (with the reason written) when it is not understood.
bool RunScriptConsoleLine(std::string_view line, std::ostream& out);
// The id of a command name of the tree and document.
std::optional<uint32_t> ScriptCommandByName(std::string_view name);
// Prepares a front end for the script editor (its lines, command names, the tree as the view).
void SetScriptConsoleHandlers(gui::ConsoleFrontEnd& frontEnd, std::ostream& out);

class ScriptConsole {
public:
    explicit ScriptConsole(const ScriptConsoleOptions& options);
    ~ScriptConsole();
    ScriptConsole(const ScriptConsole&) = delete;
    ScriptConsole& operator=(const ScriptConsole&) = delete;
    // False when the input file does not open.
    bool Install();
    int Errors() const;

private:
    ScriptConsoleOptions m_options;
    std::ifstream m_file;
    std::unique_ptr<gui::ConsoleFrontEnd> m_frontEnd;
};

} // namespace Zint::ZintScript

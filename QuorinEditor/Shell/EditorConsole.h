// The headless editor's console: lines from standard input or from a file named with "-console".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Zint {

struct EditorConsoleOptions {
    std::string inputFile;      // empty: standard input; "-" also means standard input
    bool interactive = false;   // a terminal: questions are printed and take bare answers
    // Runs a script line ("lua ..." / "$ ..."); unset while no script manager is running.
    std::function<void(std::string_view line)> scriptLine;
};

// Finds "-console [file]" on the command line. True when the console should run: a file (or "-")
// was named, or standard input is not a terminal.
bool ParseEditorConsoleArgs(int argc, char** argv, EditorConsoleOptions& options);

// Reads lines until the input ends, through the UI layer's console front end. "con <line>" runs an
// editor console command. Returns the number of lines that failed.
int RunEditorConsole(const EditorConsoleOptions& options);

} // namespace Zint

// The headless editor's console input: lines from standard input or from a file named with
// "-console", through the UI layer's console front end. "con <line>" goes to the console bar as a
// typed line, "$ <line>" runs a script line as one undo step, "screenshot <file.png>" writes the
// view's last frame.
#pragma once

#include <fstream>
#include <memory>
#include <string>

namespace Zint {

namespace gui { class ConsoleFrontEnd; }

struct EditorConsoleOptions {
    std::string inputFile;      // empty: standard input; "-" also means standard input
    bool interactive = false;   // a terminal: questions are printed and take bare answers
};

// Finds "-console [file]" on the command line. True when the console should run: a file (or "-")
// was named, or standard input is not a terminal.
bool ParseEditorConsoleArgs(int argc, char** argv, EditorConsoleOptions& options);

// Writes the editor view's last frame (painted first when none is there) as a PNG.
bool WriteViewScreenshot(const std::string& path, std::string& error);

// The console input of one run: installed before the start-up (so the start-up's questions are
// answered from it too) and removed at the end.
class EditorConsole {
public:
    explicit EditorConsole(const EditorConsoleOptions& options);
    ~EditorConsole();
    EditorConsole(const EditorConsole&) = delete;
    EditorConsole& operator=(const EditorConsole&) = delete;

    // False when the input file does not open.
    bool Install();
    // Lines that were not understood.
    int Errors() const;

private:
    EditorConsoleOptions m_options;
    std::ifstream m_file;
    std::unique_ptr<gui::ConsoleFrontEnd> m_frontEnd;
};

} // namespace Zint

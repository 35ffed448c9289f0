// The console of a tool program started with "-console [file|-]": its lines come from the file or from
// standard input and go to the window the program names (its list of warnings, say).
#pragma once

#include "Platform/ui/ConsoleFrontEnd.h"

#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>

namespace Zint::gui {

class Window;

class ProgramConsole {
public:
    // False, with "<program>: cannot open console input <file>" on err, when the file cannot be read.
    bool Open(int argc, char** argv, const char* program, std::function<Window*()> mainWindow, std::ostream& out,
              std::ostream& err);
    bool IsOpen() const { return m_FrontEnd != nullptr; }
    // Says how many lines failed, then closes the console.
    void Close(std::ostream& err);

private:
    std::ifstream m_File;
    std::unique_ptr<ConsoleFrontEnd> m_FrontEnd;
};

} // namespace Zint::gui

/*
 * Connects a console front end to a file or to standard input, and takes it down again. Open picks
 * the stream, then builds and installs the front end; Close reports its errors first.
 */
#include "Platform/ui/ProgramConsole.h"

#include <iostream>
#include <string>

namespace Zint::gui {

bool ProgramConsole::Open(int argc, char** argv, const char* program, std::function<Window*()> mainWindow,
                          std::ostream& out, std::ostream& err)
{
    std::string input;
    bool interactive = false;
    ParseConsoleArgs(argc, argv, input, interactive);
    std::istream* in = &std::cin;
    // An empty input or "-" leaves std::cin as the source.
    if (!input.empty() && input != "-") {
        m_File.open(input);
        if (!m_File) {
            err << program << ": cannot open console input <" << input << ">\n";
            return false;
        }
        in = &m_File;
    }
    m_FrontEnd = std::make_unique<ConsoleFrontEnd>(*in, out, interactive);
    ConsoleFrontEnd::Handlers handlers;
    handlers.mainWindow = std::move(mainWindow);
    m_FrontEnd->SetHandlers(std::move(handlers));
    m_FrontEnd->Install();
    return true;
}

void ProgramConsole::Close(std::ostream& err)
{
    if (m_FrontEnd && m_FrontEnd->Errors() > 0)
        err << m_FrontEnd->Errors() << " console lines failed\n";
    // The front end was given m_File to read from, so it goes before the file is closed.
    m_FrontEnd.reset();
    m_File.close();
}

} // namespace Zint::gui

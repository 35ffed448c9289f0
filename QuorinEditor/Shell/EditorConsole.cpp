/*
 * Connects a text input stream to the editor. EditorConsole::Install picks the stream, builds the
 * front end on it and gives it handlers for typed lines, command lookup, script lines and
 * screenshots. The handlers capture nothing and look up the main window or the view at each call,
 * so they can be installed before either exists. When a file is read, the stream is the m_file
 * member, so the EditorConsole has to live as long as the reading goes on.
 */
#include "Shell/EditorConsole.h"

#include "Shell/EditorCommands.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/ui/App.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/win32/WindowRecord.h"

#include <iostream>

namespace Zint {

bool ParseEditorConsoleArgs(int argc, char** argv, EditorConsoleOptions& options)
{
    return gui::ParseConsoleArgs(argc, argv, options.inputFile, options.interactive);
}

bool WriteViewScreenshot(const std::string& path, std::string& error)
{
    CQuorinView* view = GetEditorView();
    if (!view || !view->IsDisplayReady()) {
        error = "no editor view";
        return false;
    }
    HWND record = view->GetSafeHwnd();
    // A view that has not painted yet has an empty frame, so one paint is forced here;
    // UpdateWindow does it without waiting for the message loop. The test is repeated below
    // because the paint may still leave no frame.
    if (!record || record->frame.empty()) {
        view->Invalidate(false);
        view->UpdateWindow();
    }
    if (!record || record->frame.empty() || record->frameWidth <= 0 || record->frameHeight <= 0) {
        error = "the view has presented no frame";
        return false;
    }
    if (!D3D9::WritePng(path, record->frame.data(), UINT(record->frameWidth), UINT(record->frameHeight), true, &error))
        return false;
    LogPrint("Screenshot: %s (%ldx%ld)", path.c_str(), long(record->frameWidth), long(record->frameHeight));
    return true;
}

EditorConsole::EditorConsole(const EditorConsoleOptions& options) : m_options(options) {}

EditorConsole::~EditorConsole()
{
    // Uninstalled while m_file still exists, since the front end reads from it. The pointer is
    // null when Install was not called or the input file did not open.
    if (m_frontEnd)
        m_frontEnd->Uninstall();
}

bool EditorConsole::Install()
{
    std::istream* in = &std::cin;
    if (!m_options.inputFile.empty() && m_options.inputFile != "-") {
        m_file.open(m_options.inputFile, std::ios::binary);
        if (!m_file)
            return false; // the caller logs it once the log is open
        in = &m_file;
    }
    m_frontEnd = std::make_unique<gui::ConsoleFrontEnd>(*in, std::cout, m_options.interactive);
    gui::ConsoleFrontEnd::Handlers handlers;
    handlers.consoleLine = [](std::string_view line) {
        const std::string text(line);
        gui::App* app = gui::App::Get();
        auto* frame = dynamic_cast<CMainFrame*>(app ? app->GetMainWnd() : nullptr);
        // Until the console bar has a window, a typed line runs directly as a command and its
        // output goes to the output device.
        if (frame && frame->GetConsoleUI()->IsWindow())
            frame->GetConsoleUI()->EnterLine(text);
        else
            ExecuteCommand(text.c_str(), GetOutputDevice());
    };
    handlers.isConsoleCommand = [](std::string_view name) { return ConCommand::Find(std::string(name).c_str()) != nullptr; };
    handlers.scriptLine = [](std::string_view line) { RunScriptLine(std::string(line).c_str()); };
    handlers.screenshot = [](const std::string& path, std::string& error) { return WriteViewScreenshot(path, error); };
    m_frontEnd->SetHandlers(std::move(handlers));
    m_frontEnd->SetQuitWhenCloseRefused(true);
    m_frontEnd->Install();
    return true;
}

int EditorConsole::Errors() const { return m_frontEnd ? m_frontEnd->Errors() : 0; }

} // namespace Zint

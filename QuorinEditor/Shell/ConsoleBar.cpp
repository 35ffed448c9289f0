/*
 * Shows printed text in the console's list, passes it on to a log device, and runs typed lines as
 * commands. CreateIn puts a ConsoleOutput in front of the current output device, and OnDestroy has
 * to take it out again before freeing it. A typed line goes from OnCommand to EnterLine, which
 * runs it with that same device as its output. While g_bCollectWarnings is set, Output also
 * gathers warnings and errors for ShowLoadWarnings to show and empty.
 */
#include "Shell/ConsoleBar.h"

#include "Shell/EditorResources.h"
#include "Shell/ShellDialogs.h"

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Messages.h"

#include <cstring>

namespace Zint {

ConsoleOutput* g_ConsoleOutput = nullptr;
bool g_bCollectWarnings = false;
std::vector<std::string> g_CollectedWarnings;

void ConsoleOutput::Output(const char* text)
{
    if (!text || !m_ConsoleUI)
        return;
    gui::ListBox* list = m_ConsoleUI->IsWindow() ? m_ConsoleUI->GetList() : nullptr;
    // Without a list the text still reaches the log, but no warnings are collected.
    if (!list) {
        if (m_Log)
            m_Log->Print(text);
        return;
    }
    // At 65 lines the oldest goes first, so the new one makes 65 again.
    if (list->GetCount() > kMaxLines - 1)
        list->DeleteString(0);
    const int last = list->AddString(text);
    list->SetTopIndex(last);
    if (g_bCollectWarnings) {
        // The line after an error is collected whatever it starts with. The flag is cleared before
        // the tests below, so another error line can set it again.
        if (m_bAfterError) {
            g_CollectedWarnings.emplace_back(text);
            m_bAfterError = false;
        }
        if (std::strlen(text) > 7) {
            if (std::strncmp(text, "WARNING", 7) == 0) {
                g_CollectedWarnings.emplace_back(text);
            } else if (std::strncmp(text, "*** ERR", 7) == 0) {
                g_CollectedWarnings.emplace_back(text);
                m_bAfterError = true;
            }
        }
    }
    // No assertion here: its report would come back through this device.
    if (m_Log)
        m_Log->Print(text);
}

CConsoleUI::CConsoleUI() : gui::Dialog(res::IDD_CONSOLE) {}

CConsoleUI::~CConsoleUI()
{
    // Done here because the base destructor could no longer reach this class's OnDestroy.
    if (IsWindow())
        DestroyWindow();
}

bool CConsoleUI::CreateIn(gui::Window& bar)
{
    if (!Create(res::IDD_CONSOLE, &bar))
        return false;
    // Reset first, so that the device wrapped as the log is not a console device installed
    // earlier.
    ResetOutputDevice();
    m_Output = std::make_unique<ConsoleOutput>(this, GetOutputDevice());
    g_ConsoleOutput = m_Output.get();
    SetOutputDevice(m_Output.get());
    const gui::Rect r = bar.GetClientRect();
    MoveWindow(r);
    return true;
}

bool CConsoleUI::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (gui::ListBox* list = GetList())
        list->SetItemHeight(8); // the system's check-mark height (13) less 5
    return true;
}

void CConsoleUI::OnDestroy()
{
    // Another console's device stays installed. The reset has to come before m_Output is freed, or
    // later prints would go to a deleted object.
    if (g_ConsoleOutput == m_Output.get()) {
        g_ConsoleOutput = nullptr;
        ResetOutputDevice();
    }
    m_Output.reset();
}

void CConsoleUI::OnSize(uint32_t, int cx, int cy)
{
    if (gui::ListBox* list = GetList())
        list->MoveWindow(gui::Rect::FromSize(5, 3, cx - 10, cy - 28));
    if (gui::ComboBox* input = GetInput())
        input->MoveWindow(gui::Rect::FromSize(5, cy - 27, cx - 10, 16));
}

bool CConsoleUI::OnCommand(uint64_t wParam, int64_t lParam)
{
    if ((wParam & 0xFFFF) == res::IDC_CONSOLE_ENTER) {
        gui::ComboBox* input = GetInput();
        std::string text = input ? input->GetWindowText() : std::string();
        if (text.size() > kMaxLine)
            text.resize(kMaxLine);
        if (input)
            input->SetWindowText("");
        EnterLine(text);
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void CConsoleUI::EnterLine(const std::string& line)
{
    ExecuteCommand(line.c_str(), m_Output.get());
    if (gui::App* app = gui::App::Get(); app && app->GetMainWnd())
        app->GetMainWnd()->Invalidate(true);
    if (gui::ComboBox* input = GetInput(); input && IsWindow()) {
        // The newest line is at index 0, so the last entry is the oldest and is dropped once there
        // are 33.
        if (input->GetCount() > kMaxHistory - 1)
            input->DeleteString(input->GetCount() - 1);
        input->InsertString(0, line);
    }
}

void ReinstallConsoleOutput()
{
    if (g_ConsoleOutput)
        SetOutputDevice(g_ConsoleOutput);
}

int ShowLoadWarnings()
{
    if (g_CollectedWarnings.empty())
        return 0;
    MessageShowDlg dlg(nullptr);
    dlg.m_Title = "Warnings:";
    dlg.m_Lines = g_CollectedWarnings;
    dlg.DoModal();
    g_CollectedWarnings.clear();
    return 0;
}

} // namespace Zint

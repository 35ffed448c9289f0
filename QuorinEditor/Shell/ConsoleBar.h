// The console bar's dialog: every printed line in its list (the last 65), the log file behind it, the
// collection of warning and error lines while a level loads, and the input box whose lines run as
// console commands (the last 33 kept as its history).
#pragma once

#include "Kernel/OutputDevice.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/ListBox.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint {

class CConsoleUI;

class ConsoleOutput : public OutputDevice {
public:
    static constexpr int kMaxLines = 65;
    ConsoleOutput(CConsoleUI* console, OutputDevice* log) : m_ConsoleUI(console), m_Log(log) {}
    void Output(const char* text) override;

    CConsoleUI* m_ConsoleUI;
    OutputDevice* m_Log;
    bool m_bAfterError = false;
};

class CConsoleUI : public gui::Dialog {
public:
    static constexpr int kMaxHistory = 33;
    static constexpr size_t kMaxLine = 511;
    CConsoleUI();
    ~CConsoleUI() override;

    // Creates the dialog inside the bar and installs its output device.
    bool CreateIn(gui::Window& bar);
    // The user's Enter on a typed line.
    void EnterLine(const std::string& line);

    gui::ListBox* GetList() const { return GetControl<gui::ListBox>(1004); }
    gui::ComboBox* GetInput() const { return GetControl<gui::ComboBox>(1021); }
    ConsoleOutput* GetOutput() const { return m_Output.get(); }

    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnSize(uint32_t type, int cx, int cy) override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    std::unique_ptr<ConsoleOutput> m_Output;
};

// The installed console device, or null; made current again after an export redirected the output.
extern ConsoleOutput* g_ConsoleOutput;
void ReinstallConsoleOutput();

// Collection of load warnings (the document switches it on around a level load).
extern bool g_bCollectWarnings;
extern std::vector<std::string> g_CollectedWarnings;
// Shows the collected lines in the list dialog "Warnings:" and empties them; always 0.
int ShowLoadWarnings();

} // namespace Zint

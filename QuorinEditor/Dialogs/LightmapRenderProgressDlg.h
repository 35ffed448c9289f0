// The progress window of every long task (dialog 218): the status line, the percent, a bar of 0 to
// 1000, the elapsed time, ten rows of caption and value, Stop (asked first), Pause/Resume and Low
// Priority. Modeless: the constructor shows it, the main window stays enabled, and the task deletes it
// when done. SetStatusText and SetProgress let the editor handle a few events each (PumpMessages), so
// the user's clicks reach the window inside the task, and a pause holds the task there. Low Priority
// lowers the task's own worker threads (Kernel/TaskWorkers.h), never the UI thread; clearing it or
// deleting the window gives the work threads at the normal priority again.
#pragma once

#include "Kernel/TaskProgress.h"
#include "Platform/ui/Dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Zint {

namespace gui {
class Button;
class IClock;
class ProgressBar;
} // namespace gui

class LightmapRenderProgressDlg : public gui::Dialog, public TaskProgress {
public:
    static constexpr uint32_t kTemplateId = 218;
    static constexpr uint32_t kStopId = 1050;
    static constexpr uint32_t kPauseId = 1051;
    static constexpr uint32_t kFirstValueId = 1052;   // row n: 1051 + n
    static constexpr uint32_t kFirstLabelId = 1062;   // row n: 1061 + n
    static constexpr uint32_t kElapsedId = 1072;
    static constexpr uint32_t kPercentId = 1073;
    static constexpr uint32_t kBarId = 1074;
    static constexpr uint32_t kStatusId = 1075;
    static constexpr uint32_t kLowPriorityId = 1158;
    // Events one pump handles at most, and the wait of a paused task between two pumps.
    static constexpr int kMessagesPerPump = 10;
    static constexpr uint32_t kPausedPumpMs = 100;
    // The status line's part of the title, and the title's length.
    static constexpr size_t kStatusInTitle = 89;
    static constexpr size_t kMaxTitle = 91;

    // The parent may be null (the dialog framework's default owner). The elapsed time reads `clock`,
    // or the event loop's clock when none is given.
    explicit LightmapRenderProgressDlg(gui::Window* parent = nullptr, gui::IClock* clock = nullptr);
    ~LightmapRenderProgressDlg() override;

    void SetStatusText(const char* text) override;
    void SetProgress(float percent) override;
    void SetLabel(int row, const char* text) override;
    void SetValue(int row, const char* text) override;
    void PumpMessages() override;
    void Reset() override;

    void SetLabel1(const char* t) { SetLabel(1, t); }
    void SetLabel2(const char* t) { SetLabel(2, t); }
    void SetLabel3(const char* t) { SetLabel(3, t); }
    void SetLabel4(const char* t) { SetLabel(4, t); }
    void SetLabel5(const char* t) { SetLabel(5, t); }
    void SetLabel6(const char* t) { SetLabel(6, t); }
    void SetLabel7(const char* t) { SetLabel(7, t); }
    void SetLabel8(const char* t) { SetLabel(8, t); }
    void SetLabel9(const char* t) { SetLabel(9, t); }
    void SetLabel10(const char* t) { SetLabel(10, t); }
    void SetValue1(const char* t) { SetValue(1, t); }
    void SetValue2(const char* t) { SetValue(2, t); }
    void SetValue3(const char* t) { SetValue(3, t); }
    void SetValue4(const char* t) { SetValue(4, t); }
    void SetValue5(const char* t) { SetValue(5, t); }
    void SetValue6(const char* t) { SetValue(6, t); }
    void SetValue7(const char* t) { SetValue(7, t); }
    void SetValue8(const char* t) { SetValue(8, t); }
    void SetValue9(const char* t) { SetValue(9, t); }
    void SetValue10(const char* t) { SetValue(10, t); }

    bool OnInitDialog() override;
    // Escape and the close box: the Stop question; the window stays.
    void OnCancel() override;
    void OnOK() override {}
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnDestroy() override;

private:
    void OnStop();
    void OnPause();
    void OnLowPriority();
    uint32_t NowSeconds() const;
    // The status line, and the copy of its text the title is made from.
    void SetStatusLine(std::string_view text);
    void UpdateElapsed();
    // The console's lines: status changes, whole percents with the rows that changed, user actions.
    void Report(const std::string& line);
    void ReportRows();

    gui::IClock* m_Clock;
    uint32_t m_StartTime = 0;
    uint32_t m_LastSecond = 0;
    std::optional<float> m_LastPercent;
    std::string m_Title;
    std::string m_StatusText;
    // The controls, while the window lives.
    gui::Button* m_PauseButton = nullptr;
    gui::Button* m_StopButton = nullptr;
    gui::Button* m_LowPriorityBox = nullptr;
    gui::Window* m_Status = nullptr;
    gui::Window* m_Elapsed = nullptr;
    gui::Window* m_Percent = nullptr;
    gui::ProgressBar* m_Bar = nullptr;
    gui::Window* m_Labels[kRows] = {};
    gui::Window* m_Values[kRows] = {};
    bool m_Destroying = false;
    int m_ReportedPercent = -1;
    std::string m_ReportedRows[2 * kRows];
};

// Makes the editor's long tasks open this window (the progress factory); once at start-up.
void InstallProgressWindow();

} // namespace Zint

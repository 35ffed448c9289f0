/*
 * Shows a long task's progress and lets the user pause, stop or slow it while the task itself
 * holds the thread. The task calls SetStatusText and SetProgress, which update the controls that
 * changed and then run PumpMessages, where clicks arrive through OnCommand and set the stop and
 * pause state of TaskProgress. Once stopped, the text and progress setters leave the window alone
 * but still pump. Control pointers are cached in OnInitDialog and cleared in OnDestroy, so calls
 * that come after the window has gone do nothing to it.
 */
#include "Dialogs/LightmapRenderProgressDlg.h"

#include "Kernel/Report.h"
#include "Platform/ui/Clock.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>

namespace Zint {

namespace {

// The value as printf's "%.<digits>f" writes it, then the suffix; the text lives in `out`.
std::string_view AppendFixed(char* out, size_t size, float value, int digits, std::string_view suffix)
{
    // The room for the suffix is held back, so the copy below fits even when the number does not;
    // then the suffix stands alone. The result has no terminating zero. 12.5 with 3 digits and "%"
    // gives "12.500%".
    const auto result = std::to_chars(out, out + size - suffix.size(), double(value), std::chars_format::fixed, digits);
    char* end = result.ec == std::errc() ? result.ptr : out;
    std::memcpy(end, suffix.data(), suffix.size());
    return std::string_view(out, size_t(end - out) + suffix.size());
}

} // namespace

LightmapRenderProgressDlg::LightmapRenderProgressDlg(gui::Window* parent, gui::IClock* clock)
    : gui::Dialog(kTemplateId, parent), m_Clock(clock)
{
    // Set before Create, because creating the window runs OnInitDialog, whose SetProgress call
    // already computes the elapsed time.
    m_StartTime = NowSeconds();
    if (!Create(kTemplateId, parent))
        LogPrint("WARNING: The progress window (dialog %u) could not be made", kTemplateId);
}

LightmapRenderProgressDlg::~LightmapRenderProgressDlg()
{
    // Tells OnDestroy that the task has finished with the window, so that it does not count as a
    // stop. The window is destroyed here because in the base destructor OnDestroy of this class
    // would no longer be reached.
    m_Destroying = true;
    if (IsWindow())
        DestroyWindow();
    Report("closed");
}

uint32_t LightmapRenderProgressDlg::NowSeconds() const
{
    const gui::IClock& clock = m_Clock ? *m_Clock : gui::EventLoop::Get().Clock();
    return uint32_t(clock.NowMs() / 1000);
}

bool LightmapRenderProgressDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_PauseButton = GetControl<gui::Button>(kPauseId);
    m_StopButton = GetControl<gui::Button>(kStopId);
    m_LowPriorityBox = GetControl<gui::Button>(kLowPriorityId);
    m_Status = GetDlgItem(kStatusId);
    m_Elapsed = GetDlgItem(kElapsedId);
    m_Percent = GetDlgItem(kPercentId);
    m_Bar = GetControl<gui::ProgressBar>(kBarId);
    for (int row = 0; row < kRows; ++row) {
        m_Labels[row] = GetDlgItem(kFirstLabelId + uint32_t(row));
        m_Values[row] = GetDlgItem(kFirstValueId + uint32_t(row));
    }
    // The bar counts tenths of a percent, so 100% is position 1000.
    if (m_Bar)
        m_Bar->SetRange32(0, 1000);
    // Starts from the text the control already has, so the SetStatusText call below sees a
    // difference and clears it if it is not empty.
    if (m_Status)
        m_StatusText = m_Status->GetWindowText();
    Report("opened");
    SetStatusText("");
    SetProgress(0.0f);
    ShowWindow(SW_SHOW);
    return true;
}

void LightmapRenderProgressDlg::OnDestroy()
{
    // Whatever the box shows, the task's threads run at the normal priority again.
    SetLowPriority(false);
    // A window closed with its owner (the editor quits) ends the task.
    if (!m_Destroying)
        Stop();
    // The task may go on calling the setters after this. Their null tests turn those calls into
    // no-ops.
    m_PauseButton = m_StopButton = m_LowPriorityBox = nullptr;
    m_Status = m_Elapsed = m_Percent = nullptr;
    m_Bar = nullptr;
    for (int row = 0; row < kRows; ++row)
        m_Labels[row] = m_Values[row] = nullptr;
    gui::Dialog::OnDestroy();
}

// Has no stop test and pumps no messages, so OnStop can use it from inside a pump.
void LightmapRenderProgressDlg::SetStatusLine(std::string_view text)
{
    if (!m_Status || text == m_StatusText)
        return;
    m_StatusText = text;
    m_Status->SetWindowText(text);
}

void LightmapRenderProgressDlg::SetStatusText(const char* text)
{
    if (!IsStopped() && m_Status) {
        const std::string_view status = text ? text : "";
        if (status != m_StatusText) {
            SetStatusLine(status);
            Report("status: " + m_StatusText);
            ReportRows();
        }
    }
    // Runs for unchanged text and after a stop too, so frequent calls keep the window responsive.
    PumpMessages();
}

void LightmapRenderProgressDlg::SetProgress(float percent)
{
    if (!IsStopped() && m_Status) {
        // The optional is empty at first, so the first call draws even at 0. Later calls with the
        // same value skip the controls.
        if (!m_LastPercent || *m_LastPercent != percent) {
            m_LastPercent = percent;
            char text[64];
            if (m_Percent)
                m_Percent->SetWindowText(AppendFixed(text, sizeof text, percent, 3, "%"));
            // Tenths of a percent, truncated toward zero; the bar keeps them inside its range.
            const float tenths = std::isnan(percent) ? 0.0f : std::fmax(-1.0e6f, std::fmin(percent, 1.0e6f)) * 10.0f;
            // The limit applied above keeps the conversion to int in range. 37.46 gives 374.6, so
            // the bar stands at 374 and the whole percent below is 37.
            if (m_Bar)
                m_Bar->SetPos(int(tenths));
            const int whole = int(tenths) / 10;
            // Starts at -1, so 0% is reported as well. Changes within one whole percent update the
            // window but not the console.
            if (whole != m_ReportedPercent) {
                m_ReportedPercent = whole;
                Report(std::to_string(whole) + "%");
                ReportRows();
            }
        }
        // "%.2f%% - <status>", the status read back cut to its place, the whole cut to its length.
        char title[64 + kStatusInTitle];
        // The number and separator may fill the first 64 bytes at most, which leaves the other 89
        // for the status text.
        std::string_view t = AppendFixed(title, 64, percent, 2, "% - ");
        const size_t statusLength = std::min(m_StatusText.size(), kStatusInTitle);
        std::memcpy(title + t.size(), m_StatusText.data(), statusLength);
        // "100.00% - " takes 10 characters, so a long status keeps 81 of its own before the limit
        // of 91.
        t = std::string_view(title, std::min(t.size() + statusLength, kMaxTitle));
        if (t != m_Title) {
            m_Title = t;
            SetWindowText(m_Title);
        }
    }
    UpdateElapsed();
    PumpMessages();
}

// Redraws at most once a second. While paused it returns early, which leaves the word "Paused" in
// place; the start time does not move, so paused time counts as elapsed.
void LightmapRenderProgressDlg::UpdateElapsed()
{
    const uint32_t now = NowSeconds();
    if (now == m_LastSecond || IsPaused())
        return;
    m_LastSecond = now;
    const uint32_t elapsed = now - m_StartTime;
    char text[32];
    // 3725 seconds gives "01:02:05".
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", elapsed / 3600, (elapsed / 60) % 60, elapsed % 60);
    if (m_Elapsed)
        m_Elapsed->SetWindowText(text);
}

// Rows count from 1. A number outside the range is ignored, and null clears the text.
void LightmapRenderProgressDlg::SetLabel(int row, const char* text)
{
    if (row >= 1 && row <= kRows && !IsStopped() && m_Labels[row - 1])
        m_Labels[row - 1]->SetWindowText(text ? text : "");
}

void LightmapRenderProgressDlg::SetValue(int row, const char* text)
{
    if (row >= 1 && row <= kRows && !IsStopped() && m_Values[row - 1])
        m_Values[row - 1]->SetWindowText(text ? text : "");
}

// Handles one batch of events when the task is running. While it is paused the loop stays here,
// batch after batch, so the caller does not get control back until the pause or the task ends.
void LightmapRenderProgressDlg::PumpMessages()
{
    gui::EventLoop& loop = gui::EventLoop::Get();
    for (;;) {
        RunPumpHook();
        if (IsWindow())
            loop.PumpTask(*this, kMessagesPerPump);
        if (!IsPaused() || IsStopped())
            return;
        // A pause nobody can end any more (the input has ended, the editor quits) ends here.
        if (!IsWindow() || loop.QuitPosted() || (loop.TaskInputEnded() && !HasPumpHook())) {
            LogPrint("WARNING: The paused task goes on: no input can resume it");
            // Toggles the pause off and restores the button's caption with it.
            OnPause();
            return;
        }
        gui::IClock& clock = m_Clock ? *m_Clock : loop.Clock();
        // Waiting between batches keeps a paused task from spinning.
        clock.WaitUntil(clock.NowMs() + kPausedPumpMs);
    }
}

void LightmapRenderProgressDlg::Reset()
{
    m_Stopped = false;
    // Goes through OnPause instead of clearing the state directly, so the button reads "Pause"
    // again.
    if (IsPaused())
        OnPause();
    if (m_StopButton)
        m_StopButton->EnableWindow(true);
    if (m_PauseButton)
        m_PauseButton->EnableWindow(true);
}

bool LightmapRenderProgressDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) == BN_CLICKED)
        switch (gui::LoWord(wParam)) {
        case kStopId: OnStop(); return true;
        case kPauseId: OnPause(); return true;
        case kLowPriorityId: OnLowPriority(); return true;
        default: break;
        }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void LightmapRenderProgressDlg::OnCancel()
{
    // OnStop disables the button, so a stop already confirmed is not asked about again.
    if (m_StopButton && m_StopButton->IsWindowEnabled())
        OnStop();
}

void LightmapRenderProgressDlg::OnStop()
{
    if (gui::MessageBox("Are you sure you wish to stop processing?", "QuorinEditor", MB_YESNO | MB_ICONQUESTION, this) != IDYES)
        return;
    SetStatusLine("Stopping...");
    Stop();
    if (m_StopButton)
        m_StopButton->EnableWindow(false);
    if (m_PauseButton)
        m_PauseButton->EnableWindow(false);
    // Paints at once, because control returns to the task and not to an idle event loop.
    Invalidate(true);
    UpdateWindow();
    Report("stopped");
}

// One handler for both directions: it flips the state and then adapts the window to the new one.
void LightmapRenderProgressDlg::OnPause()
{
    SetPaused(!IsPaused());
    if (IsPaused()) {
        if (m_PauseButton)
            m_PauseButton->SetWindowText("Resume");
        if (m_Elapsed)
            m_Elapsed->SetWindowText("Paused");
        Invalidate(true);
        UpdateWindow();
        Report("paused");
    } else {
        if (m_PauseButton)
            m_PauseButton->SetWindowText("Pause");
        Report("resumed");
    }
}

void LightmapRenderProgressDlg::OnLowPriority()
{
    // A missing box counts as normal priority.
    const bool low = m_LowPriorityBox && m_LowPriorityBox->GetCheck() == 1;
    SetLowPriority(low);
    Report(low ? "low priority" : "normal priority");
}

void LightmapRenderProgressDlg::Report(const std::string& line) { gui::EventLoop::Get().ReportTaskText(line); }

// Compares caption and value with the last reported pair, kept at 2 * row and 2 * row + 1; index
// 2, printed as row 3, uses entries 4 and 5. The entries start empty, so rows without text are not
// printed.
void LightmapRenderProgressDlg::ReportRows()
{
    for (int row = 0; row < kRows; ++row) {
        const std::string label = m_Labels[row] ? m_Labels[row]->GetWindowText() : std::string();
        const std::string value = m_Values[row] ? m_Values[row]->GetWindowText() : std::string();
        if (label == m_ReportedRows[2 * row] && value == m_ReportedRows[2 * row + 1])
            continue;
        m_ReportedRows[2 * row] = label;
        m_ReportedRows[2 * row + 1] = value;
        Report("row " + std::to_string(row + 1) + ": " + label + " " + value);
    }
}

void InstallProgressWindow()
{
    // The factory makes a new window for each call and hands its ownership to the caller.
    SetTaskProgressFactory([]() -> std::unique_ptr<TaskProgress> { return std::make_unique<LightmapRenderProgressDlg>(); });
}

} // namespace Zint

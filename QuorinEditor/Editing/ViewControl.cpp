/*
 * Keeps the installed view host and the shared timer state, and gives controllers their timer. A
 * tick from the host enters TimerTick, which measures the time and calls OnTimer.
 */
#include "Editing/ViewControl.h"

#include "Kernel/Timer.h"

namespace Zint {

namespace {
IEditorViewHost* g_EditorViewHost = nullptr;
bool g_ViewControlTimerRunning = false;
float g_ViewControlTimerStart = 0.0f;
} // namespace

IEditorViewHost* GetEditorViewHost() { return g_EditorViewHost; }
void SetEditorViewHost(IEditorViewHost* host) { g_EditorViewHost = host; }

void ReleaseViewControl(IEditorViewHost& host, IViewControl* control)
{
    if (host.GetViewControl() == control)
        host.PopViewControl();
    else
        host.RemoveViewControl(control);
    // Popping can bring up the same controller again if it was on the stack twice.
    if (host.GetViewControl() == control)
        host.SetViewControl(nullptr);
}

bool IsViewControlTimerRunning() { return g_ViewControlTimerRunning; }
float GetViewControlTimerStart() { return g_ViewControlTimerStart; }
void SetViewControlTimerStart(float seconds) { g_ViewControlTimerStart = seconds; }

IViewControl::~IViewControl() { StopTimer(); }

bool IViewControl::StartTimer(float period)
{
    // A running timer keeps its old period; call StopTimer first to change it.
    if (m_TimerId != 0)
        return true;
    IEditorViewHost* host = GetEditorViewHost();
    if (!host)
        return false;
    m_Ticked = false;
    // Seconds become whole milliseconds: 0.05 gives 50, while zero or less gives 0.
    const float ms = period * 1000.0f;
    m_TimerId = host->SetTimer(this, ms > 0.0f ? uint32_t(ms) : 0u);
    g_ViewControlTimerRunning = m_TimerId != 0;
    g_ViewControlTimerStart = GetTimeSeconds();
    return m_TimerId != 0;
}

void IViewControl::StopTimer()
{
    IEditorViewHost* host = GetEditorViewHost();
    if (m_TimerId == 0 || !host)
        return;
    host->KillTimer(m_TimerId);
    m_TimerId = 0;
    g_ViewControlTimerRunning = false;
}

void IViewControl::TimerTick()
{
    const float now = GetTimeSeconds();
    float elapsed = 0.0f;
    // Ticks at 10.0 and 10.5 pass 0, then 0.5. StartTimer clears m_Ticked, so a pause between runs
    // is not counted.
    if (m_Ticked)
        elapsed = now - m_LastTick;
    else
        m_Ticked = true;
    m_LastTick = now;
    OnTimer(elapsed);
}

} // namespace Zint

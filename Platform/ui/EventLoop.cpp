/*
 * Drives the UI thread by taking one message at a time from the posted queue, the invalid windows
 * or the timers and passing it to Dispatch. Run, RunModal, RunUntilIdle and PumpTask are four ways
 * to repeat that step, and a posted quit stops each of them. When nothing waits, Run and RunModal
 * turn to WaitForWork, which pumps the event source or sleeps until a timer is due; PumpTask polls
 * the source once, and RunUntilIdle does neither. Windows are held by id, since any handler may
 * destroy one.
 */
#include "Platform/ui/EventLoop.h"

#include "Platform/ui/Clock.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Window.h"

namespace Zint::gui {

namespace {
// Idle calls in a row before the loop looks at timers again when no input can come.
constexpr long kIdleBurst = 1000;
// Nested modal loops deeper than this are refused (a script opening dialogs from dialogs).
constexpr int kMaxModalDepth = 32;
// Rounds of RunUntilIdle before it gives up on handlers that keep posting.
constexpr int kMaxSettleRounds = 10000;

// Both are range tests, so a message numbered between the two ends counts as well.
bool IsMouseMessage(uint32_t m) { return m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL; }
bool IsKeyMessage(uint32_t m) { return m >= WM_KEYDOWN && m <= WM_SYSKEYUP; }

// A plain key or character for a window that takes all keys: no dialog keys, no accelerators. Chords
// with Ctrl or Alt and the function keys are still translated.
bool IsOwnKey(const Window& w, const Message& msg, const InputState& input) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_CHAR) return false;
    if (!w.WantsAllKeys() || input.IsDown(VK_CONTROL) || input.IsDown(VK_MENU)) return false;
    // Characters belong to the window, and so do keys outside the 24 codes that start at VK_F1.
    return msg.message == WM_CHAR || msg.wParam < VK_F1 || msg.wParam >= VK_F1 + 24;
}
} // namespace

void InputState::SetDown(uint32_t vk, bool down) {
    if (vk >= 256) return;
    // The toggle flips only on the change from up to down, so the repeated key-downs of a held key
    // leave it alone.
    if (down && !m_down[vk]) m_toggled[vk] = !m_toggled[vk];
    m_down[vk] = down;
}

int16_t InputState::KeyState(uint32_t vk) const {
    int16_t s = 0;
    // Bit 15 makes the 16-bit result negative, so callers can test for < 0. A key both down and
    // toggled gives 0x8001.
    if (IsDown(vk)) s = static_cast<int16_t>(0x8000);
    if (IsToggled(vk)) s |= 1;
    return s;
}

uint32_t InputState::MouseKeyFlags() const {
    uint32_t f = 0;
    if (IsDown(VK_LBUTTON)) f |= MK_LBUTTON;
    if (IsDown(VK_RBUTTON)) f |= MK_RBUTTON;
    if (IsDown(VK_MBUTTON)) f |= MK_MBUTTON;
    if (IsDown(VK_SHIFT)) f |= MK_SHIFT;
    if (IsDown(VK_CONTROL)) f |= MK_CONTROL;
    return f;
}

// m_clock takes its pointer from m_systemClock, which must therefore stay declared before it in
// the class.
EventLoop::EventLoop() : m_systemClock(std::make_unique<SystemClock>()), m_clock(m_systemClock.get()) {}
// Defined here because the header only declares IClock, and unique_ptr needs the complete type to
// delete the clock.
EventLoop::~EventLoop() = default;

EventLoop& EventLoop::Get() {
    // Never destroyed: windows of static objects (the application) may go after other statics.
    static EventLoop* loop = new EventLoop;
    return *loop;
}

void EventLoop::SetClock(IClock* clock) { m_clock = clock ? clock : m_systemClock.get(); }
uint64_t EventLoop::NowMs() const { return m_clock->NowMs(); }

bool EventLoop::Post(const Message& msg) {
    // A quit does not enter the queue. It sets the flag at once and so takes effect ahead of
    // messages already waiting.
    if (msg.message == WM_QUIT) {
        PostQuit(static_cast<int>(msg.wParam));
        return true;
    }
    m_queue.push_back(msg);
    return true;
}

void EventLoop::PostQuit(int exitCode) {
    m_quit = true;
    m_exitCode = exitCode;
}

// Timer numbering is not restarted, so an id handed out earlier is not handed out again.
void EventLoop::Reset() {
    m_queue.clear();
    m_invalid.clear();
    m_timers.clear();
    m_idle = {};
    m_preTranslate = {};
    m_source = nullptr;
    m_sourceEnded = false;
    m_polledEnd = false;
    m_quit = false;
    m_exitCode = 0;
    m_taskWindow = 0;
    m_input.Reset();
    m_clock = m_systemClock.get();
}

uint64_t EventLoop::SetTimer(WindowId window, uint64_t id, uint32_t elapseMs, TimerProc proc) {
    // Only a timer with neither window nor id gets a number from here; otherwise the caller's pair
    // is the key, and setting it again replaces the timer.
    if (window == 0 && id == 0) id = ++m_nextTimerId;
    // With a period of 0 a timer would be due again as soon as it was taken, and loops that empty
    // TakeMessage would not end.
    const uint32_t period = elapseMs == 0 ? 1 : elapseMs;
    m_timers[{window, id}] = Timer{period, NowMs() + period, std::move(proc)};
    return id;
}

bool EventLoop::KillTimer(WindowId window, uint64_t id) { return m_timers.erase({window, id}) != 0; }

void EventLoop::KillTimers(WindowId window) {
    for (auto it = m_timers.begin(); it != m_timers.end();)
        it = it->first.first == window ? m_timers.erase(it) : std::next(it);
}

bool EventLoop::HasTimer(WindowId window, uint64_t id) const { return m_timers.count({window, id}) != 0; }

// An invalid mark counts even if its window is gone. TakeMessage drops such marks, so true here
// does not promise a message.
bool EventLoop::HasWork() const {
    if (!m_queue.empty() || !m_invalid.empty()) return true;
    const uint64_t now = NowMs();
    for (const auto& [key, t] : m_timers)
        if (t.due <= now) return true;
    return false;
}

uint64_t EventLoop::MsUntilNextTimer() const {
    if (m_timers.empty()) return UINT64_MAX;
    uint64_t due = UINT64_MAX;
    for (const auto& [key, t] : m_timers) due = std::min(due, t.due);
    const uint64_t now = NowMs();
    // An overdue timer gives 0; the unsigned subtraction would wrap round to a huge wait.
    return due > now ? due - now : 0;
}

bool EventLoop::TakeMessage(Message& out) {
    if (!m_queue.empty()) {
        out = m_queue.front();
        m_queue.pop_front();
        return true;
    }
    // The mark stays in m_invalid when its WM_PAINT is handed out. Painting has to end in
    // MarkValid, or the same paint is returned on the next call and the timers below get no turn.
    while (!m_invalid.empty()) {
        const WindowId id = *m_invalid.begin();
        if (!Window::FromId(id)) {
            m_invalid.erase(m_invalid.begin());
            continue;
        }
        out = Message{id, WM_PAINT, 0, 0};
        return true;
    }
    const uint64_t now = NowMs();
    // Finds the timer that has been due longest. The strict comparison lets the lower (window, id)
    // pair win a tie. A 100 ms timer due at 1000 but taken at 1350 fires once and is next due at
    // 1450.
    auto best = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->second.due <= now && (best == m_timers.end() || it->second.due < best->second.due)) best = it;
    if (best == m_timers.end()) return false;
    // One message however late the timer is; the next is a whole period away.
    best->second.due = now + best->second.period;
    out = Message{best->first.first, WM_TIMER, best->first.second, 0};
    return true;
}

// Takes a message through its stages: timer procedure, mouse capture, input state, pre-translation
// from the target up through its parents, and last the window procedure. Capture rewrites msg in
// place, so the caller afterwards sees the window and coordinates it really went to.
void EventLoop::Dispatch(Message& msg) {
    ++m_activity;
    if (msg.message == WM_TIMER) {
        auto it = m_timers.find({msg.window, msg.wParam});
        // If the timer was killed after its message was taken, there is no entry, and the message
        // goes on to the window as a plain WM_TIMER.
        if (it != m_timers.end() && it->second.proc) {
            auto proc = it->second.proc; // the procedure may kill its timer
            proc(msg.window, msg.wParam);
            return;
        }
    }
    Window* w = Window::FromId(msg.window);
    if (IsMouseMessage(msg.message) && msg.message != WM_MOUSEWHEEL) {
        // Capture takes every mouse message, in its own client coordinates.
        Window* cap = Window::GetCapture();
        if (cap && w && cap != w) {
            const Point screen = w->ClientToScreen(PointFromLParam(msg.lParam));
            const Point local = cap->ScreenToClient(screen);
            msg.window = cap->GetId();
            msg.lParam = MakeLParam(local.x, local.y);
            w = cap;
        }
    }
    if (!w) return;
    // Input state as the message describes it.
    if (IsKeyMessage(msg.message)) {
        // The state is recorded before the enabled check below, so a key released over a disabled
        // window does not stay down.
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) m_input.SetDown(static_cast<uint32_t>(msg.wParam), true);
        if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) m_input.SetDown(static_cast<uint32_t>(msg.wParam), false);
    } else if (IsMouseMessage(msg.message)) {
        // The wheel message carries screen coordinates in Win32, unlike the other mouse messages,
        // so it is not converted.
        if (msg.message != WM_MOUSEWHEEL) m_input.cursor = w->ClientToScreen(PointFromLParam(msg.lParam));
        switch (msg.message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: m_input.SetDown(VK_LBUTTON, true); break;
        case WM_LBUTTONUP: m_input.SetDown(VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: m_input.SetDown(VK_RBUTTON, true); break;
        case WM_RBUTTONUP: m_input.SetDown(VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN: m_input.SetDown(VK_MBUTTON, true); break;
        case WM_MBUTTONUP: m_input.SetDown(VK_MBUTTON, false); break;
        default: break;
        }
    }
    if (IsKeyMessage(msg.message) || IsMouseMessage(msg.message) || msg.message == WM_CHAR) {
        // Disabled windows (and the children of one, e.g. a frame under a modal dialog) get no input.
        if (!w->IsWindowEnabled()) return;
        if (IsOwnKey(*w, msg, m_input)) {
            w->WindowProc(msg.message, msg.wParam, msg.lParam);
            return;
        }
        for (Window* p = w; p; p = p->GetParent()) {
            // An owner disabled by a modal dialog translates nothing (no accelerators behind it).
            if (p != w && !p->IsWindowEnabled()) break;
            // The id is read before the call because p may be gone after it, and only an id can
            // still be looked up then.
            const WindowId pid = p->GetId();
            if (p->PreTranslateMessage(msg)) return;
            if (!Window::FromId(pid)) return; // a handler destroyed it
        }
        if (m_preTranslate && m_preTranslate(msg)) return;
        // The handler may have destroyed the window or changed msg.window, so w is looked up
        // again.
        w = Window::FromId(msg.window);
        if (!w) return;
    }
    w->WindowProc(msg.message, msg.wParam, msg.lParam);
}

bool EventLoop::PumpOne() {
    Message msg;
    if (!TakeMessage(msg)) return false;
    Dispatch(msg);
    return true;
}

int EventLoop::PumpTask(Window& task, int maxMessages) {
    // Saved and put back at the end, so that a nested task hands TaskWindow back to the outer one.
    const WindowId outer = m_taskWindow;
    m_taskWindow = task.GetId();
    int handled = 0;
    bool polled = false;
    while (handled < maxMessages && !m_quit) {
        if (PumpOne()) {
            ++handled;
            continue;
        }
        // The one poll happens only after the waiting messages ran out. Messages it posts are
        // handled, but a source that always has more cannot hold the task here.
        if (polled || !m_source || m_sourceEnded || m_polledEnd) break;
        polled = true;
        if (!m_source->Poll(*this)) m_polledEnd = true;
    }
    m_taskWindow = outer;
    return handled;
}

Window* EventLoop::TaskWindow() const { return Window::FromId(m_taskWindow); }

void EventLoop::ReportTaskText(std::string_view text) {
    if (m_source) m_source->ShowTaskText(text);
}

// Tells whether a message starts a new round of idle calls. Paints and moves to an unchanged
// position do not; otherwise an idle handler that causes a repaint would keep itself running.
bool EventLoop::IsIdleMessage(const Message& msg, Point& lastMove) {
    if (msg.message == WM_PAINT) return false;
    if (msg.message == WM_MOUSEMOVE) {
        const Point p = PointFromLParam(msg.lParam);
        if (p == lastMove) return false;
        lastMove = p;
    }
    return true;
}

// True also comes back without work, when a quit is posted or done holds, so callers test both
// again. While the source lives, its Pump is called and the clock is not waited on; only after its
// end does the loop sleep until the earliest timer.
bool EventLoop::WaitForWork(const std::function<bool()>* done) {
    while (!HasWork()) {
        if (m_quit || (done && (*done)())) return true;
        if (m_source && !m_sourceEnded) {
            if (!m_source->Pump(*this)) m_sourceEnded = true;
            continue;
        }
        if (m_timers.empty()) return false;
        uint64_t due = UINT64_MAX;
        for (const auto& [key, t] : m_timers) due = std::min(due, t.due);
        m_clock->WaitUntil(due);
    }
    return true;
}

int EventLoop::Run() {
    bool idleAllowed = true;
    long idleCount = 0;
    // A position far off any screen, so the first real mouse move counts as a change.
    Point lastMove{-1 << 20, -1 << 20};
    for (;;) {
        if (m_quit) return m_exitCode;
        long burst = 0;
        while (idleAllowed && !HasWork() && !m_quit) {
            ++m_activity;
            if (!m_idle || !m_idle(idleCount++)) {
                // The handler has had enough, or there is none: idle calls stay off until
                // IsIdleMessage accepts a dispatched message.
                idleAllowed = false;
                break;
            }
            // Waiting input counts as a waiting message; without input, timers get their turn.
            if (m_source && !m_sourceEnded) break;
            if (++burst >= kIdleBurst) break;
        }
        if (m_quit) return m_exitCode;
        // With no message, no timer and no live source, nothing could ever wake the loop.
        if (!WaitForWork()) return m_exitCode;
        Message msg;
        while (!m_quit && TakeMessage(msg)) {
            Dispatch(msg);
            if (IsIdleMessage(msg, lastMove)) {
                idleAllowed = true;
                idleCount = 0;
            }
        }
    }
}

// Each round empties the waiting work and then calls the idle handler, and work made by that
// handler starts another round. idleCount runs on across the rounds, so maxIdle limits the whole
// call, not one round.
bool EventLoop::RunUntilIdle(long maxIdle) {
    long idleCount = 0;
    for (int round = 0; round < kMaxSettleRounds; ++round) {
        while (!m_quit && PumpOne()) {
        }
        if (m_quit) return false;
        bool more = static_cast<bool>(m_idle);
        while (more && !HasWork() && idleCount < maxIdle) {
            ++m_activity;
            more = m_idle(idleCount++);
        }
        if (!HasWork()) return !m_quit;
    }
    return !m_quit;
}

bool EventLoop::RunModal(const std::function<bool()>& done) {
    // A refused loop returns false without calling done, so the caller's element has not run.
    if (m_pumpDepth >= kMaxModalDepth) return false;
    ++m_pumpDepth;
    bool ok = true;
    while (!done()) {
        if (m_quit) {
            ok = false;
            break;
        }
        if (PumpOne()) continue;
        if (!WaitForWork(&done)) {
            // Nothing more can arrive, but the last wait may have changed the condition, so done
            // decides the result.
            ok = done();
            break;
        }
    }
    // Both breaks lead here too, which keeps the depth equal to the number of loops still open.
    --m_pumpDepth;
    return ok;
}

} // namespace Zint::gui

#pragma once
// The UI thread's message queue and loop: posted messages first, then coalesced paints, then due
// timers; when nothing waits, the idle handler runs again and again for as long as it asks for more
// and no message arrives. Input comes from an event source (a test, the console front end, a toolkit).
#include "Platform/ui/Message.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace Zint::gui {

class IClock;
class Window;
class EventLoop;

// Delivers input while the loop has nothing to do.
class IEventSource {
public:
    virtual ~IEventSource() = default;
    // Posts the next input (one line of a script, one recorded event...). May run nested loops (a
    // command that opens a modal dialog). False when the input has ended.
    virtual bool Pump(EventLoop& loop) = 0;
    // Delivers input that is ready now, never waiting for more: the pumps of a long task running on
    // the UI thread. False when the input has ended.
    virtual bool Poll(EventLoop& loop) { return true; }
    // A line a long task reports as its texts change (front ends that print show it).
    virtual void ShowTaskText(std::string_view text) {}
};

// Win32-style key and mouse state as seen by the message being handled.
class InputState {
public:
    bool IsDown(uint32_t vk) const { return vk < 256 && m_down[vk]; }
    bool IsToggled(uint32_t vk) const { return vk < 256 && m_toggled[vk]; }
    void SetDown(uint32_t vk, bool down);
    // GetKeyState form: high bit set while down, low bit the toggle.
    int16_t KeyState(uint32_t vk) const;
    // MK_ flags of the modifier keys and buttons now down.
    uint32_t MouseKeyFlags() const;
    Point cursor; // screen coordinates
    void Reset() { *this = InputState(); }

private:
    bool m_down[256] = {};
    bool m_toggled[256] = {};
};

class EventLoop {
public:
    using IdleHandler = std::function<bool(long count)>;
    using PreTranslate = std::function<bool(Message&)>;
    using TimerProc = gui::TimerProc;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The loop of the UI thread.
    static EventLoop& Get();

    void SetClock(IClock* clock); // null: the system clock
    IClock& Clock() const { return *m_clock; }
    uint64_t NowMs() const;

    void SetIdleHandler(IdleHandler handler) { m_idle = std::move(handler); }
    // Called for every message before dispatch; true means taken (accelerators, dialog keys).
    void SetPreTranslate(PreTranslate fn) { m_preTranslate = std::move(fn); }
    void SetEventSource(IEventSource* source) { m_source = source; m_sourceEnded = m_polledEnd = false; }
    IEventSource* GetEventSource() const { return m_source; }
    bool SourceEnded() const { return m_sourceEnded; }

    bool Post(const Message& msg);
    void PostQuit(int exitCode);
    bool QuitPosted() const { return m_quit; }
    int ExitCode() const { return m_exitCode; }
    // Clears a posted quit (a test that goes on after its frame closed).
    void ClearQuit() { m_quit = false; m_exitCode = 0; }

    // Runs until a quit is posted, or until nothing can happen any more (no message, no timer, input
    // ended). Returns the exit code.
    int Run();
    // Handles everything that waits (messages, paints, due timers) and then the idle handler while it
    // asks for more, at most `maxIdle` calls. False when a quit has been posted.
    bool RunUntilIdle(long maxIdle = 16);
    // A nested loop for modal elements: runs until `done` is true (true), or until a quit arrives or
    // nothing more can happen (false). The idle handler does not run inside it.
    bool RunModal(const std::function<bool()>& done);
    // Takes one waiting message (posted, paint, due timer) and dispatches it; false when none waits.
    bool PumpOne();
    // The pump of a long task running on the UI thread under its progress window `task`: handles at
    // most `maxMessages` waiting messages; when none waits, the event source is polled once for input
    // it has ready (what that posts counts too). Returns the number handled. TaskWindow() is `task`
    // meanwhile (nested tasks: the innermost).
    int PumpTask(Window& task, int maxMessages);
    Window* TaskWindow() const;
    // No input can come any more to a task that waits for its user: no event source, or it ended.
    bool TaskInputEnded() const { return !m_source || m_sourceEnded || m_polledEnd; }
    // Hands a long task's line to the event source (the console front end prints it).
    void ReportTaskText(std::string_view text);
    bool HasWork() const;
    size_t PendingCount() const { return m_queue.size(); }
    // Counts the messages dispatched and the idle handler's runs: while it stays, the UI model has
    // not run (a front end need not look at it again).
    uint64_t Activity() const { return m_activity; }
    // Milliseconds until the next timer is due (0: one is due now), UINT64_MAX without timers.
    uint64_t MsUntilNextTimer() const;

    // Dispatches at once (pre-translation included), as a message read from the queue would be.
    void Dispatch(Message& msg);

    // Window timers: a timer of (window, id) posts WM_TIMER when due; a set timer with the same pair
    // restarts it. With a procedure the procedure takes the message instead of the window.
    uint64_t SetTimer(WindowId window, uint64_t id, uint32_t elapseMs, TimerProc proc = {});
    bool KillTimer(WindowId window, uint64_t id);
    void KillTimers(WindowId window);
    bool HasTimer(WindowId window, uint64_t id) const;
    size_t TimerCount() const { return m_timers.size(); }

    // Coalesced paint: a window marked invalid gets one WM_PAINT when the queue is empty.
    void MarkInvalid(WindowId window) { m_invalid.insert(window); }
    void MarkValid(WindowId window) { m_invalid.erase(window); }
    bool IsInvalid(WindowId window) const { return m_invalid.count(window) != 0; }

    InputState& Input() { return m_input; }

    // Back to the state after construction (tests): queue, timers, paints, quit, input, handlers.
    void Reset();

private:
    struct Timer {
        uint32_t period;
        uint64_t due;
        TimerProc proc;
    };
    bool TakeMessage(Message& out);
    // False when nothing can happen any more; stops reading input once `done` holds.
    bool WaitForWork(const std::function<bool()>* done = nullptr);
    static bool IsIdleMessage(const Message& msg, Point& lastMove);

    std::unique_ptr<IClock> m_systemClock;
    IClock* m_clock;
    std::deque<Message> m_queue;
    std::set<WindowId> m_invalid;
    std::map<std::pair<WindowId, uint64_t>, Timer> m_timers;
    uint64_t m_nextTimerId = 0x7FFF0000;
    IdleHandler m_idle;
    PreTranslate m_preTranslate;
    IEventSource* m_source = nullptr;
    bool m_sourceEnded = false;
    bool m_polledEnd = false;   // a poll found the end; Pump still meets it and acts on it
    bool m_quit = false;
    int m_exitCode = 0;
    int m_pumpDepth = 0;
    uint64_t m_activity = 0;
    WindowId m_taskWindow = 0;
    InputState m_input;
};

} // namespace Zint::gui

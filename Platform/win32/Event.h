// Events in the manner of the system's: set and reset by any thread, waited for alone or several at
// once (the first set one wins). An auto-reset event clears itself when a wait takes it; a manual-reset
// one stays set until Reset.
#pragma once

#include <cstdint>

namespace Zint {

constexpr int kWaitInfinite = -1;

class Event {
public:
    explicit Event(bool manualReset = false) : m_ManualReset(manualReset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set within the time (milliseconds, kWaitInfinite for no limit).
    bool Wait(int milliseconds = kWaitInfinite);

private:
    friend int WaitForEvents(Event* const* events, int count, int milliseconds);
    friend bool WaitUntilWaitedOn(const Event& event, int milliseconds);

    bool m_ManualReset;
    bool m_Set = false;     // under the events' lock
    int m_Waiting = 0;      // threads blocked in a wait that includes this event
};

// The index of the first set event among `count` (an auto-reset one is cleared), or -1 when none was
// set within the time.
int WaitForEvents(Event* const* events, int count, int milliseconds = kWaitInfinite);

// True once a thread is blocked in a wait that includes `event` while none of the events it waits
// for is set (the waiter has taken everything signalled to it); false when the time ran out first.
bool WaitUntilWaitedOn(const Event& event, int milliseconds);

} // namespace Zint

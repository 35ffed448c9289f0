/*
 * Events share one process-wide mutex and one condition variable. Setting an event changes its
 * flag under the lock and wakes the blocked threads, which then check their own events again. A
 * single wait goes through the wait for several, which lists itself in the hub while it sleeps, so
 * that another thread can tell when a waiter has run out of signals.
 */
#include "Platform/win32/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Zint {

namespace {

// One lock for every event of the process: a wait for several events sleeps on one condition, and a
// set wakes every waiter to look at its own events.
struct Waiter {
    Event* const* events;
    int count;
};

struct Hub {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<const Waiter*> waiters;   // blocked, with none of their events set
};

Hub& TheHub()
{
    static Hub hub;
    return hub;
}

template <typename Pred>
bool WaitFor(std::unique_lock<std::mutex>& guard, int milliseconds, Pred pred)
{
    Hub& hub = TheHub();
    if (milliseconds < 0) {
        hub.changed.wait(guard, pred);
        return true;
    }
    return hub.changed.wait_for(guard, std::chrono::milliseconds(milliseconds), pred);
}

} // namespace

void Event::Set()
{
    Hub& hub = TheHub();
    {
        std::lock_guard<std::mutex> guard(hub.lock);
        if (m_Set)
            return;
        m_Set = true;
    }
    // Threads waiting for different events sleep on the same condition, so notify_one could wake
    // one that has no interest in this event and leave the right one asleep.
    hub.changed.notify_all();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(TheHub().lock);
    m_Set = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> guard(TheHub().lock);
    return m_Set;
}

bool Event::Wait(int milliseconds)
{
    Event* self = this;
    return WaitForEvents(&self, 1, milliseconds) == 0;
}

int WaitForEvents(Event* const* events, int count, int milliseconds)
{
    if (!events || count <= 0)
        return -1;
    Hub& hub = TheHub();
    std::unique_lock<std::mutex> guard(hub.lock);
    // Null entries are skipped, and the lowest index wins when several events are set.
    auto firstSet = [&] {
        for (int i = 0; i < count; ++i)
            if (events[i] && events[i]->m_Set)
                return i;
        return -1;
    };
    int index = firstSet();
    if (index < 0) {
        const Waiter self{events, count};
        // The hub holds a pointer to this stack object, so it must be erased before the function
        // returns.
        hub.waiters.push_back(&self);
        for (int i = 0; i < count; ++i)
            if (events[i])
                ++events[i]->m_Waiting;
        hub.changed.notify_all();   // tells WaitUntilWaitedOn
        WaitFor(guard, milliseconds, [&] { return (index = firstSet()) >= 0; });
        for (int i = 0; i < count; ++i)
            if (events[i])
                --events[i]->m_Waiting;
        hub.waiters.erase(std::find(hub.waiters.begin(), hub.waiters.end(), &self));
    }
    // Clearing under the lock that saw the flag lets one Set release a single waiter of an
    // auto-reset event.
    if (index >= 0 && !events[index]->m_ManualReset)
        events[index]->m_Set = false;
    return index;
}

bool WaitUntilWaitedOn(const Event& event, int milliseconds)
{
    Hub& hub = TheHub();
    std::unique_lock<std::mutex> guard(hub.lock);
    return WaitFor(guard, milliseconds, [&] {
        if (event.m_Waiting == 0)
            return false;
        // The count alone is not enough: a waiter whose event was just set stays listed until it
        // wakes and takes the lock.
        for (const Waiter* w : hub.waiters) {
            bool includes = false, anySet = false;
            for (int i = 0; i < w->count; ++i) {
                includes |= w->events[i] == &event;
                anySet |= w->events[i] && w->events[i]->m_Set;
            }
            if (includes && !anySet)
                return true;
        }
        return false;
    });
}

} // namespace Zint

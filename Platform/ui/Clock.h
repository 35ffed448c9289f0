#pragma once
// The clock of the event loop: milliseconds since an arbitrary start. Tests and scripted runs install
// a manual clock so that timers fire exactly when the script says.
#include <cstdint>

namespace Zint::gui {

class IClock {
public:
    virtual ~IClock() = default;
    virtual uint64_t NowMs() const = 0;
    // Waits until `ms` (or returns at once when it has passed).
    virtual void WaitUntil(uint64_t ms) = 0;
};

// The host's monotonic clock.
class SystemClock final : public IClock {
public:
    uint64_t NowMs() const override;
    void WaitUntil(uint64_t ms) override;
};

// Time that moves only when told; waiting moves it to the wanted instant.
class ManualClock final : public IClock {
public:
    explicit ManualClock(uint64_t start = 0) : m_now(start) {}
    uint64_t NowMs() const override { return m_now; }
    void WaitUntil(uint64_t ms) override { if (ms > m_now) m_now = ms; }
    void Advance(uint64_t ms) { m_now += ms; }
    void Set(uint64_t ms) { m_now = ms; }

private:
    uint64_t m_now;
};

} // namespace Zint::gui

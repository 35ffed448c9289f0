// Time in the modelling host: ticks, 4800 a second; frames of the scene's frame rate (30 by default,
// 160 ticks a frame); intervals of ticks.
#pragma once

#include <algorithm>
#include <climits>

namespace Zint::Host {

using TimeValue = int;

inline constexpr int TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = INT_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT_MAX;

// The ticks of one frame at the frame rate of the loaded scene.
int GetTicksPerFrame();
// Sets the frame rate (frames a second, 1 to 4800; other values are ignored).
void SetFrameRate(int framesPerSecond);
int GetFrameRate();

inline int TicksToFrames(TimeValue t) { return t / GetTicksPerFrame(); }
inline TimeValue FramesToTicks(int frames) { return frames * GetTicksPerFrame(); }
inline double TicksToSec(TimeValue t) { return double(t) / TIME_TICKSPERSEC; }
// Key times are kept within this many ticks of 0 (about 57 hours), as the text form keeps them.
inline constexpr TimeValue TIME_KeyLimit = 1000000000;
// Seconds as ticks, clamped to the key limit (NaN gives 0): never past what an int holds.
inline TimeValue SecToTicks(double s)
{
    const double ticks = s * TIME_TICKSPERSEC;
    if (!(ticks == ticks))
        return 0;
    return TimeValue(std::clamp(ticks, -double(TIME_KeyLimit), double(TIME_KeyLimit)) + (s < 0 ? -0.5 : 0.5));
}

class Interval {
public:
    constexpr Interval() = default;
    constexpr Interval(TimeValue start, TimeValue end) : m_start(start), m_end(end) {}
    static constexpr Interval Forever() { return {TIME_NegInfinity, TIME_PosInfinity}; }
    static constexpr Interval Never() { return {TIME_NegInfinity, TIME_NegInfinity}; }
    constexpr TimeValue Start() const { return m_start; }
    constexpr TimeValue End() const { return m_end; }
    constexpr TimeValue Duration() const { return m_end - m_start + 1; }
    void Set(TimeValue start, TimeValue end) { m_start = start; m_end = end; }
    void SetStart(TimeValue t) { m_start = t; }
    void SetEnd(TimeValue t) { m_end = t; }
    void SetInfinite() { *this = Forever(); }
    void SetInstant(TimeValue t) { m_start = m_end = t; }
    constexpr bool InInterval(TimeValue t) const { return t >= m_start && t <= m_end; }
    constexpr bool operator==(const Interval&) const = default;
    // The common part.
    Interval& operator&=(const Interval& b)
    {
        m_start = std::max(m_start, b.m_start);
        m_end = std::min(m_end, b.m_end);
        return *this;
    }

private:
    TimeValue m_start = TIME_NegInfinity;
    TimeValue m_end = TIME_NegInfinity;
};

}  // namespace Zint::Host

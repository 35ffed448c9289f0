// Where a bake's time goes: the wall time and the process's CPU time of each phase, summed while a
// record is attached (the benchmarks attach one; without one nothing is measured). CPU time over wall
// time tells how many cores a phase kept busy.
#pragma once

#include <chrono>
#include <ctime>

namespace Zint {

enum class BakePhase : int {
    Photons,      // photon tracing and the merge of its batches
    Balance,      // the photon map's kd-tree
    Precompute,   // the radiance-transfer precomputation
    Setup,        // per lightmap: lumel position map, its grid, lights, casters
    Direct,       // direct light passes (with the shadow-channel alpha)
    Indirect,     // indirect light passes
    Direction,    // direction passes at their own size
    Filters,      // blur, combination, occlusion map, material brightness, post filters, dilation
    Save,         // image files
    kCount
};

struct BakePhaseTimes {
    double wall[int(BakePhase::kCount)] = {};
    double cpu[int(BakePhase::kCount)] = {};
};

const char* BakePhaseName(BakePhase phase);

// The record the phases add to (null: none).
void AttachBakePhaseTimes(BakePhaseTimes* times);
BakePhaseTimes* AttachedBakePhaseTimes();

// Adds the time from its making (or the last Switch) to its end (or the next Stop or Switch) to the
// phase. Phases do not nest: stop an outer one before a call that times its own.
class ScopedBakePhase {
public:
    explicit ScopedBakePhase(BakePhase phase) : m_Times(AttachedBakePhaseTimes()) { Switch(phase); }
    ~ScopedBakePhase() { Stop(); }
    ScopedBakePhase(const ScopedBakePhase&) = delete;
    ScopedBakePhase& operator=(const ScopedBakePhase&) = delete;

    void Switch(BakePhase phase)
    {
        Stop();
        if (!m_Times)
            return;
        m_Phase = phase;
        m_Running = true;
        m_Wall = std::chrono::steady_clock::now();
        m_Cpu = std::clock();
    }
    void Stop()
    {
        if (!m_Running)
            return;
        m_Running = false;
        const int i = int(m_Phase);
        m_Times->wall[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Wall).count();
        m_Times->cpu[i] += double(std::clock() - m_Cpu) / double(CLOCKS_PER_SEC);
    }

private:
    BakePhaseTimes* m_Times;
    BakePhase m_Phase = BakePhase::Photons;
    bool m_Running = false;
    std::chrono::steady_clock::time_point m_Wall;
    std::clock_t m_Cpu = 0;
};

} // namespace Zint

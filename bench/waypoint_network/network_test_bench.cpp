// The waypoint network test (the five phases on by default, then the consolidation) on generated
// networks (common/GridWayPointNetwork.h), under the headless progress. Prints the time per waypoint
// at each size and its growth against the first size (the target is at most 1.5 from 10k to 100k),
// then the time per waypoint of each phase and of the consolidation; each size's figures are those of
// the fastest of three runs. Freed memory stays with the allocator, as in an editor that has run a
// while, so that no run pays again for the kernel's first touch of pages an earlier run gave back.
// Usage: network_test_bench [sizes...]   (default 10000 100000)
#include "GridWayPointNetwork.h"
#include "QuietOutput.h"

#include "Dialogs/WayPointNetworkTest.h"
#include "Kernel/OutputDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace Zint;
using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 3;

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000};
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    Bench::QuietOutput quiet;
    SetOutputDevice(&quiet);
    std::printf("%9s %12s %12s %8s %9s   us/wp: %7s %7s %7s %7s %7s %7s\n", "waypoints", "seconds", "us/wp", "growth",
                "findings", "indiv", "global", "local", "static", "portal", "consol");
    double first = 0;
    for (int n : sizes) {
        Bench::GridWayPointNetwork net = Bench::BuildGridWayPointNetwork(n);
        // The fastest of three runs on the same network (timings are noisy on a loaded machine).
        double seconds = 0, phaseSeconds[6] = {};
        bool ran = true;
        std::unique_ptr<WayPointNetworkTest> test;
        for (int repeat = 0; repeat < kRepeats && ran; ++repeat) {
            test.reset();
            const auto start = Clock::now();
            test = std::make_unique<WayPointNetworkTest>(nullptr);
            // The phases on by default, as RunChecks runs them, each timed.
            using Phase = bool (WayPointNetworkTest::*)();
            const Phase phases[] = {&WayPointNetworkTest::TestIndividualWayPoints, &WayPointNetworkTest::TestGlobalCompatibility,
                                    &WayPointNetworkTest::TestLocalCompatibility, &WayPointNetworkTest::TestStaticNetwork,
                                    &WayPointNetworkTest::TestPortalLinks, &WayPointNetworkTest::Consolidate};
            double times[6] = {};
            for (size_t p = 0; p < 6 && ran; ++p) {
                const auto phaseStart = Clock::now();
                ran = ((*test).*phases[p])();
                times[p] = std::chrono::duration<double>(Clock::now() - phaseStart).count();
            }
            const double total = std::chrono::duration<double>(Clock::now() - start).count();
            if (repeat == 0 || total < seconds) {
                seconds = total;
                std::copy(std::begin(times), std::end(times), std::begin(phaseSeconds));
            }
        }
        size_t findings = 0;
        for (const TestResultEntry& e : test->GetResults())
            findings += e.objects.empty() ? 0 : 1;
        const double perWayPoint = seconds / double(net.points.size());
        if (first == 0)
            first = perWayPoint;
        std::printf("%9zu %12.3f %12.3f %8.2f %9zu          ", net.points.size(), seconds, perWayPoint * 1e6,
                    perWayPoint / first, findings);
        for (double s : phaseSeconds)
            std::printf(" %7.2f", s / double(net.points.size()) * 1e6);
        std::printf("%s\n", ran ? "" : " (stopped)");
        ClearWayPointGlobalLists();
    }
    SetOutputDevice(nullptr);
    return 0;
}

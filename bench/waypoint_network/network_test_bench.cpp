// The waypoint network test (the five phases on by default, then the consolidation) on generated
// networks (common/GridWayPointNetwork.h), under the headless progress. Prints the time per waypoint
// at each size and its growth against the first size; the target is at most 1.5 from 10k to 100k.
// Usage: network_test_bench [sizes...]   (default 10000 100000)
#include "GridWayPointNetwork.h"
#include "QuietOutput.h"

#include "Dialogs/WayPointNetworkTest.h"
#include "Kernel/OutputDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Zint;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000};
    Bench::QuietOutput quiet;
    SetOutputDevice(&quiet);
    std::printf("%9s %12s %12s %8s %9s\n", "waypoints", "seconds", "us/wp", "growth", "findings");
    double first = 0;
    for (int n : sizes) {
        Bench::GridWayPointNetwork net = Bench::BuildGridWayPointNetwork(n);
        const auto start = Clock::now();
        WayPointNetworkTest test(nullptr);
        const bool ran = test.RunChecks() && test.Consolidate();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        size_t findings = 0;
        for (const TestResultEntry& e : test.GetResults())
            findings += e.objects.empty() ? 0 : 1;
        const double perWayPoint = seconds / double(net.points.size());
        if (first == 0)
            first = perWayPoint;
        std::printf("%9zu %12.3f %12.3f %8.2f %9zu%s\n", net.points.size(), seconds, perWayPoint * 1e6, perWayPoint / first,
                    findings, ran ? "" : " (stopped)");
        ClearWayPointGlobalLists();
    }
    SetOutputDevice(nullptr);
    return 0;
}

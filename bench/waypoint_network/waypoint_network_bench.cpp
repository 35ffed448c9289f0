// The network check (full and quick) and the nearest-waypoint query on generated networks
// (common/GridWayPointNetwork.h). Prints time per waypoint at each size and the growth against the
// first size. The level has no ground, so the full check ends at its ground row; the quick check (no ground or box rows) runs every other row.
// Usage: waypoint_network_bench [sizes...]   (default 1000 10000 100000)
#include "GridWayPointNetwork.h"
#include "QuietOutput.h"
#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace Zint;
using Clock = std::chrono::steady_clock;

namespace {

using Quiet = Zint::Bench::QuietOutput;

constexpr float kSpacing = Zint::Bench::kGridSpacing;
using Network = Zint::Bench::GridWayPointNetwork;
Network Build(int n) { return Zint::Bench::BuildGridWayPointNetwork(n); }

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    Quiet quiet;
    SetOutputDevice(&quiet);
    std::printf("%9s %14s %8s %15s %8s %14s %8s %12s\n", "waypoints", "full us/wp", "growth", "quick us/wp",
                "growth", "nearest us/q", "growth", "quick fails");
    double firstCheck = 0, firstQuick = 0, firstNearest = 0;
    for (int n : sizes) {
        Network net = Build(n);
        const size_t count = net.points.size();
        int failed = 0;
        auto start = Clock::now();
        for (WayPointObject* wp : net.points) {
            std::string message;
            bool ok = true;
            failed += WayPointObject::CheckNetwork(wp, &message, &ok, false) ? 0 : 1;
        }
        const double check = Seconds(start) / double(count);
        start = Clock::now();
        int quickFailed = 0;
        for (WayPointObject* wp : net.points)
            quickFailed += WayPointObject::CheckNetwork(wp, nullptr, nullptr, true) ? 0 : 1;
        const double quick = Seconds(start) / double(count);
        std::mt19937 rng(7);
        const float half = std::sqrt(float(n)) * kSpacing / 2;
        std::uniform_real_distribution<float> coord(-half, half);
        const int queries = 20000;
        int found = 0;
        start = Clock::now();
        for (int q = 0; q < queries; ++q)
            found += FindNearestWayPoint({coord(rng), 0.0f, coord(rng)}, true) ? 1 : 0;
        const double nearest = Seconds(start) / queries;
        if (firstCheck == 0) {
            firstCheck = check;
            firstQuick = quick;
            firstNearest = nearest;
        }
        std::printf("%9zu %14.3f %8.2f %15.3f %8.2f %14.3f %8.2f %12d\n", count, check * 1e6, check / firstCheck,
                    quick * 1e6, quick / firstQuick, nearest * 1e6, nearest / firstNearest, quickFailed);
        (void)found;
        (void)failed;
        ClearWayPointGlobalLists();
    }
    SetOutputDevice(nullptr);
    return 0;
}

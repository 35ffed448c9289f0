// A generated waypoint network for the benchmarks: a square grid of waypoints 4 apart, linked both ways
// to their four neighbours, in groups of about 1000 waypoints (each group a band of rows), with a
// portal on every link that crosses from one band to the next.
#pragma once

#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Bench {

constexpr float kGridSpacing = 4.0f;

struct GridWayPointNetwork {
    std::unique_ptr<World> world;
    std::vector<WayPointObject*> points;
};

inline GridWayPointNetwork BuildGridWayPointNetwork(int n)
{
    GridWayPointNetwork net;
    net.world = std::make_unique<World>();
    const int side = int(std::ceil(std::sqrt(double(n))));
    const float extent = side * kGridSpacing + 100.0f;
    net.world->RebuildQuadTree(extent, extent, -50.0f, 50.0f, 32.0f);
    const float origin = -side * kGridSpacing / 2;
    std::vector<WayPointObject*> grid(size_t(side) * side, nullptr);
    const int rowsPerGroup = std::max(1, 1000 / side);   // about 1000 waypoints per group
    for (int i = 0; i < n; ++i) {
        const int gx = i % side, gz = i / side;
        auto* wp = new WayPointObject();
        const Vector3 p(origin + gx * kGridSpacing, 0.0f, origin + gz * kGridSpacing);
        wp->SetTransform(&p, nullptr, nullptr);
        wp->SetGroupID(gz / rowsPerGroup % 250);
        wp->GetDefaultFreeBox();
        wp->SetName(("wp" + std::to_string(i)).c_str());
        net.world->AttachObject(wp);
        grid[size_t(i)] = wp;
        net.points.push_back(wp);
    }
    auto at = [&](int x, int z) -> WayPointObject* {
        return x < 0 || z < 0 || x >= side || z >= side || size_t(z * side + x) >= size_t(n) ? nullptr
                                                                                            : grid[size_t(z * side + x)];
    };
    for (int i = 0; i < n; ++i) {
        const int gx = i % side, gz = i / side;
        WayPointObject* a = grid[size_t(i)];
        for (WayPointObject* b : {at(gx + 1, gz), at(gx, gz + 1)}) {
            if (!b)
                continue;
            if (a->GetGroupID() != b->GetGroupID()) {
                // Join the two groups through a portal placed between them.
                auto* portal = new WayPointObject();
                Vector3 pa, pb;
                a->GetPosition(&pa);
                b->GetPosition(&pb);
                const Vector3 mid = (pa + pb) * 0.5f;
                portal->SetTransform(&mid, nullptr, nullptr);
                portal->SetGroupID(-1);
                portal->GetDefaultFreeBox();
                net.world->AttachObject(portal);
                net.points.push_back(portal);
                for (WayPointObject* w : {a, b}) {
                    portal->AddLink(w);
                    w->AddLink(portal);
                }
            } else {
                a->AddLink(b);
                b->AddLink(a);
            }
        }
    }
    RebuildWayPointUIDList();
    return net;
}

} // namespace Zint::Bench

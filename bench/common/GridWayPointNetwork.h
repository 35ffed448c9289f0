// A generated waypoint network for the benchmarks: a square grid of waypoints 4 apart, linked both ways
// to their four neighbours, in groups of square tiles of 32 by 32 waypoints. Two neighbouring tiles are
// joined by one portal on the middle link that crosses between them, and the portals of a tile are
// linked both ways to one another, as the network test asks. Every tile has the same size and at most
// four portals, so the network's make-up does not change with its size.
#pragma once

#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zint::Bench {

constexpr float kGridSpacing = 4.0f;
constexpr int kGroupTile = 32;   // waypoints along a group's side

struct GridWayPointNetwork {
    std::unique_ptr<World> world;
    std::vector<WayPointObject*> points;
};

inline GridWayPointNetwork BuildGridWayPointNetwork(int n)
{
    GridWayPointNetwork net;
    net.world = std::make_unique<World>();
    const int side = int(std::ceil(std::sqrt(double(n))));
    const int tilesX = (side + kGroupTile - 1) / kGroupTile;
    const float extent = side * kGridSpacing + 100.0f;
    net.world->RebuildQuadTree(extent, extent, -50.0f, 50.0f, 32.0f);
    const float origin = -side * kGridSpacing / 2;
    std::vector<WayPointObject*> grid(size_t(side) * side, nullptr);
    auto tileOf = [&](int x, int z) { return z / kGroupTile * tilesX + x / kGroupTile; };
    for (int i = 0; i < n; ++i) {
        const int gx = i % side, gz = i / side;
        auto* wp = new WayPointObject();
        const Vector3 p(origin + gx * kGridSpacing, 0.0f, origin + gz * kGridSpacing);
        wp->SetTransform(&p, nullptr, nullptr);
        wp->SetGroupID(tileOf(gx, gz) % 250);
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
    // The links inside the tiles; the ones crossing between two tiles are kept by tile pair.
    std::map<std::pair<int, int>, std::vector<std::pair<WayPointObject*, WayPointObject*>>> crossings;
    for (int i = 0; i < n; ++i) {
        const int gx = i % side, gz = i / side;
        WayPointObject* a = grid[size_t(i)];
        const std::pair<int, int> next[] = {{gx + 1, gz}, {gx, gz + 1}};
        for (const auto& [x, z] : next) {
            WayPointObject* b = at(x, z);
            if (!b)
                continue;
            if (tileOf(gx, gz) != tileOf(x, z)) {
                crossings[{tileOf(gx, gz), tileOf(x, z)}].emplace_back(a, b);
            } else {
                a->AddLink(b);
                b->AddLink(a);
            }
        }
    }
    // One portal between two neighbouring tiles, on their middle crossing.
    std::map<int, std::vector<WayPointObject*>> portalsOfTile;
    for (const auto& [tiles, links] : crossings) {
        const auto [a, b] = links[links.size() / 2];
        auto* portal = new WayPointObject();
        Vector3 pa, pb;
        a->GetPosition(&pa);
        b->GetPosition(&pb);
        const Vector3 mid = (pa + pb) * 0.5f;
        portal->SetTransform(&mid, nullptr, nullptr);
        portal->SetGroupID(-1);
        portal->GetDefaultFreeBox();
        portal->SetName(("portal" + std::to_string(net.points.size())).c_str());
        net.world->AttachObject(portal);
        net.points.push_back(portal);
        for (WayPointObject* w : {a, b}) {
            portal->AddLink(w);
            w->AddLink(portal);
        }
        portalsOfTile[tiles.first].push_back(portal);
        portalsOfTile[tiles.second].push_back(portal);
    }
    for (const auto& [tile, portals] : portalsOfTile)
        for (WayPointObject* p : portals)
            for (WayPointObject* q : portals)
                if (p != q)
                    p->AddLink(q);
    RebuildWayPointUIDList();
    return net;
}

} // namespace Zint::Bench

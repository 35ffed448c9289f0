// A small waypoint network with a bit of every fault the network test looks for, made from a fixed
// seed: a jittered grid with missing and one-way links, a zigzag with long detours, a group in two
// pieces, a group no portal reaches, portals that miss or make links, and a group beyond the tables.
#pragma once

#include "World/AI/WayPointObject.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Zint::Test {

// point(position, group, name) makes and places a waypoint.
inline std::vector<WayPointObject*> BuildMixedWayPointNetwork(
    const std::function<WayPointObject*(const Vector3&, int32_t, const std::string&)>& point)
{
    std::mt19937 random(11);
    std::vector<WayPointObject*> all;
    auto make = [&](float x, float z, int32_t group) {
        WayPointObject* wp = point(Vector3(x, 0.0f, z), group, "n" + std::to_string(all.size()));
        all.push_back(wp);
        return wp;
    };
    auto link = [](WayPointObject* a, WayPointObject* b, bool both = true) {
        a->AddLink(b);
        if (both)
            b->AddLink(a);
    };
    auto jitter = [&] { return float(int(random() % 301) - 150) / 100.0f; };
    // Group 0: an 8 by 8 grid, one link in seven missing and one in ten one way.
    std::vector<WayPointObject*> grid;
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x)
            grid.push_back(make(-95.0f + 6.0f * float(x) + jitter(), -45.0f + 6.0f * float(z) + jitter(), 0));
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x)
            for (const int next : {x + 1 < 8 ? z * 8 + x + 1 : -1, z + 1 < 8 ? (z + 1) * 8 + x : -1})
                if (next >= 0 && random() % 7 != 0)
                    link(grid[size_t(z * 8 + x)], grid[size_t(next)], random() % 10 != 0);
    // Group 1: five rows of ten 10 apart, joined end to end as a zigzag.
    std::vector<WayPointObject*> zigzag;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 10; ++c)
            zigzag.push_back(make(5.0f + 10.0f * float(r % 2 ? 9 - c : c), -45.0f + 10.0f * float(r), 1));
    for (size_t i = 0; i + 1 < zigzag.size(); ++i)
        link(zigzag[i], zigzag[i + 1]);
    // Group 2: two chains of five that do not meet.
    std::vector<WayPointObject*> pieces[2];
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 5; ++i) {
            pieces[p].push_back(make(-90.0f + 7.0f * float(i), 20.0f + 15.0f * float(p), 2));
            if (i)
                link(pieces[p][size_t(i - 1)], pieces[p].back());
        }
    // Group 3: a chain of four.
    std::vector<WayPointObject*> alone;
    for (int i = 0; i < 4; ++i) {
        alone.push_back(make(20.0f + 8.0f * float(i), 30.0f, 3));
        if (i)
            link(alone[size_t(i - 1)], alone.back());
    }
    // Portals: 0-1 and 1-2 linked with each other; 0-2 not linked to the 0-1 portal; one on group 3
    // alone linked to the 1-2 portal.
    WayPointObject* p01 = make(-45.0f, -40.0f, -1);
    link(p01, grid[7]);
    link(p01, zigzag[0]);
    WayPointObject* p12 = make(-10.0f, 10.0f, -1);
    link(p12, zigzag[49]);
    link(p12, pieces[0][4]);
    link(p01, p12);
    WayPointObject* p02 = make(-80.0f, 5.0f, -1);
    link(p02, grid[56]);
    link(p02, pieces[0][0]);
    WayPointObject* p3 = make(15.0f, 40.0f, -1);
    link(p3, alone[0]);
    link(p3, p12);
    // Group 300, beyond the tables.
    WayPointObject* beyond = make(60.0f, 60.0f, 300);
    link(beyond, make(66.0f, 60.0f, 300));
    return all;
}

} // namespace Zint::Test

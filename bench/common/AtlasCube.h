// The unit cube facing out, each side its own cell of a 3 x 2 lightmap atlas, with tangents: a brush
// model the bakes take, for the benchmarks that place brushes of it.
#pragma once

#include "MeshSystem/tests/ZmfTestWriter.h"

namespace Zint::Bench {

inline Test::ZmfModelLayout AtlasCube()
{
    struct Side {
        float o[3], a[3], b[3];
    };
    const Side sides[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                           {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                           {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}};
    Test::ZmfNodeLayout n;
    n.name = "Box";
    n.texChannels = 2;
    n.texCoords.resize(2);
    n.tangents = true;
    const float margin = 1.0f / 64.0f;
    for (int k = 0; k < 6; ++k) {
        const float u0 = float(k % 3) / 3.0f + margin, v0 = float(k / 3) / 2.0f + margin;
        const float du = 1.0f / 3.0f - 2 * margin, dv = 0.5f - 2 * margin;
        const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : st) {
            for (int i = 0; i < 3; ++i)
                n.positions.push_back(sides[k].o[i] + sides[k].a[i] * c[0] + sides[k].b[i] * c[1]);
            n.texCoords[0].insert(n.texCoords[0].end(), {c[0], c[1]});
            n.texCoords[1].insert(n.texCoords[1].end(), {u0 + c[0] * du, v0 + c[1] * dv});
        }
        const uint16_t base = uint16_t(k * 4);
        n.faces.insert(n.faces.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                       uint16_t(base + 3)});
    }
    Test::ZmfModelLayout model;
    model.nodes = {n};
    for (int i = 0; i < 3; ++i)
        model.boxMin[i] = 0.0f, model.boxMax[i] = 1.0f;
    return model;
}

} // namespace Zint::Bench

// A generated terrain of about a million faces on a regular grid of rolling hills, shared by the
// terrain benchmarks, with a timer; QuietOutput silences their load reports.
#pragma once

#include "QuietOutput.h"
#include "World/Terrain/Terrain.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace Zint::Bench {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int kGridColumns = 708, kGridRows = 707;   // 1,001,112 faces
constexpr float kGridSpacing = 2.0f;

inline float GridHeight(float x, float z)
{
    return 20.0f * std::sin(x * 0.013f) * std::cos(z * 0.011f) + 3.0f * std::sin(x * 0.1f + z * 0.07f);
}

// Fills an empty terrain with the grid and builds its work arrays, vertex format and quad tree;
// withTangents gives every vertex a tangent before the vertex format is chosen.
inline void MakeGridTerrain(Terrain& t, bool withTangents)
{
    const float x0 = -0.5f * kGridColumns * kGridSpacing, z0 = -0.5f * kGridRows * kGridSpacing;
    for (int r = 0; r <= kGridRows; ++r)
        for (int c = 0; c <= kGridColumns; ++c) {
            const float x = x0 + float(c) * kGridSpacing, z = z0 + float(r) * kGridSpacing;
            t.m_Vertices.push_back({x, GridHeight(x, z), z});
            t.m_Normals.push_back({0.0f, 1.0f, 0.0f});
            t.m_Colors.push_back(0xFF808080u);
            t.m_TexChannels[0].push_back({x * 0.05f, z * 0.05f});
        }
    t.m_NumTexChannels = 1;
    if (withTangents)
        t.m_Tangents.assign(t.m_Vertices.size(), TerrainTangent{1.0f, 0.0f, 0.0f, 1.0f});
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c) {
            const uint32_t a = uint32_t(r * (kGridColumns + 1) + c), b = a + 1, d = a + uint32_t(kGridColumns + 1), e = d + 1;
            t.m_Faces.push_back({a, b, d, 0});
            t.m_Faces.push_back({b, e, d, 0});
        }
    t.AllocateWorkArrays();
    t.SelectVertexFormat();
    t.RebuildQuadTree();
}

} // namespace Zint::Bench

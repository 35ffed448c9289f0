// Terrains made for the tests: regular grids of quads (two faces each, facing +Y) over a height function,
// and the build of what is derived from the mesh.
#pragma once

#include "World/Terrain/Terrain.h"

#include <functional>

namespace Zint::Test {

struct GridShape {
    int columns = 4;   // quads along X
    int rows = 4;      // quads along Z
    float spacing = 1.0f;
    float x0 = 0.0f, z0 = 0.0f;
    int channels = 1;
    std::function<float(float, float)> height = [](float, float) { return 0.0f; };
};

// Vertex of column c (0..columns), row r (0..rows).
inline uint32_t GridVertex(const GridShape& g, int c, int r) { return uint32_t(r * (g.columns + 1) + c); }
// First of the two faces of quad (c, r); the second is the next index.
inline uint32_t GridFace(const GridShape& g, int c, int r) { return uint32_t(2 * (r * g.columns + c)); }

inline void FillGrid(Terrain& t, const GridShape& g)
{
    t.Clear();
    for (int r = 0; r <= g.rows; ++r)
        for (int c = 0; c <= g.columns; ++c) {
            const float x = g.x0 + float(c) * g.spacing, z = g.z0 + float(r) * g.spacing;
            t.m_Vertices.push_back({x, g.height(x, z), z});
            t.m_Normals.push_back({0.0f, 1.0f, 0.0f});
            t.m_Colors.push_back(0xFF808080u);
        }
    t.m_NumTexChannels = g.channels;
    for (int ch = 0; ch < g.channels; ++ch)
        for (const Vector3& p : t.m_Vertices)
            t.m_TexChannels[ch].push_back({p.x * 0.1f, p.z * 0.1f});
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            const uint32_t a = GridVertex(g, c, r), b = GridVertex(g, c + 1, r);
            const uint32_t d = GridVertex(g, c, r + 1), e = GridVertex(g, c + 1, r + 1);
            t.m_Faces.push_back({a, b, d, 0});
            t.m_Faces.push_back({b, e, d, 0});
        }
}

// Work arrays, vertex format, tree, grid and leaf collision.
inline void BuildDerived(Terrain& t)
{
    t.AllocateWorkArrays();
    t.SelectVertexFormat();
    t.RebuildQuadTree();
}

inline void MakeGrid(Terrain& t, const GridShape& g)
{
    FillGrid(t, g);
    BuildDerived(t);
}

} // namespace Zint::Test

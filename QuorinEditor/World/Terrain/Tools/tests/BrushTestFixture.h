// What the vertex brush tests share: a terrain with the derived data built, an empty undo history
// around each test, a copy of every vertex attribute to compare against, and parameter records.
#pragma once

#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zint::Test {

// Every per-vertex attribute, compared exactly.
struct VertexState {
    std::vector<Vector3> positions, normals;
    std::vector<uint32_t> colors;
    std::vector<TerrainTexCoord> uv[Terrain::kMaxTexChannels];
    std::vector<float> tangents;

    explicit VertexState(const Terrain& t)
        : positions(t.m_Vertices), normals(t.m_Normals), colors(t.m_Colors)
    {
        for (int c = 0; c < Terrain::kMaxTexChannels; ++c)
            uv[c] = t.m_TexChannels[c];
        for (const TerrainTangent& g : t.m_Tangents)
            tangents.insert(tangents.end(), {g.x, g.y, g.z, g.w});
    }
    bool operator==(const VertexState& o) const
    {
        for (int c = 0; c < Terrain::kMaxTexChannels; ++c)
            if (uv[c] != o.uv[c])
                return false;
        return positions == o.positions && normals == o.normals && colors == o.colors && tangents == o.tangents;
    }
};

inline TerrainToolParams Brush(Vector3 centre, float radius, uint32_t mode, float strength, float falloff = 0.0f)
{
    TerrainToolParams p;
    p.Centre = centre;
    p.Radius = radius;
    p.Mode = mode;
    p.Strength = strength;
    p.Falloff = falloff;
    return p;
}

// Tangents that follow the grid's mapping (u along x, v along z).
inline void AddTangents(Terrain& t)
{
    t.m_Tangents.assign(t.m_Vertices.size(), TerrainTangent{1.0f, 0.0f, 0.0f, 1.0f});
}

struct BrushTest : ::testing::Test {
    void SetUp() override { ClearUndoHistory(); }
    void TearDown() override
    {
        ClearUndoHistory();
        EXPECT_EQ(log.Errors(), 0);
    }
    // A grid of columns x rows quads of spacing 1 from the origin, flat at height 0 unless given.
    void Make(int columns, int rows, std::function<float(float, float)> height = {})
    {
        GridShape g;
        g.columns = columns;
        g.rows = rows;
        if (height)
            g.height = std::move(height);
        grid = g;
        MakeGrid(t, g);
        t.ComputeNormalsAndTangents();
    }
    float Height(int c, int r) const { return t.m_Vertices[GridVertex(grid, c, r)].y; }

    ScopedCollect log;
    Terrain t;
    GridShape grid;
};

} // namespace Zint::Test

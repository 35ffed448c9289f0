/*
 * Checks how GenerateTexCoords lays texture coordinates out again from the vertex positions. The
 * scale of a channel is taken from the coordinates it already holds, measured over the terrain's
 * extent along x and z, and is stored in m_TexScale, where -1 means not set yet. Later runs use
 * the stored scale, so the first run decides it. Coordinates then grow with the distance along the
 * surface, not with x and z alone.
 */
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Channel 0 holds x/10, z/10; channel 1 twice that plus one.
void TwoChannelGrid(Terrain& t, std::function<float(float, float)> height = [](float, float) { return 0.0f; })
{
    GridShape g;
    g.channels = 2;
    g.height = std::move(height);
    // The loop below rewrites channel 1 in place, so the grid must be filled first: at x = 1, u
    // goes from 0.1 to 1.2.
    FillGrid(t, g);
    for (TerrainTexCoord& c : t.m_TexChannels[1])
        c = {c.u * 2.0f + 1.0f, c.v * 2.0f + 1.0f};
}

TEST(TexCoordGeneration, FlatGridGivesThePlanarProjectionAndStoresTheScales)
{
    Terrain t;
    TwoChannelGrid(t);
    t.GenerateTexCoords();
    EXPECT_FLOAT_EQ(t.m_TexScale[0][0], 0.1f);
    EXPECT_FLOAT_EQ(t.m_TexScale[0][1], 0.1f);
    EXPECT_FLOAT_EQ(t.m_TexScale[1][0], 0.2f);
    EXPECT_FLOAT_EQ(t.m_TexScale[1][1], 0.2f);
    // Generating leaves the extra scale unset.
    EXPECT_EQ(t.m_TexScaleExtra[0], -1.0f);
    for (size_t i = 0; i < t.m_Vertices.size(); ++i) {
        const Vector3& p = t.m_Vertices[i];
        EXPECT_NEAR(t.m_TexChannels[0][i].u, 0.1f * p.x, 1e-5f) << i;
        EXPECT_NEAR(t.m_TexChannels[0][i].v, 0.1f * p.z, 1e-5f) << i;
        EXPECT_NEAR(t.m_TexChannels[1][i].u, 0.2f * p.x + 1.0f, 1e-5f) << i;
        EXPECT_NEAR(t.m_TexChannels[1][i].v, 0.2f * p.z + 1.0f, 1e-5f) << i;
    }
}

TEST(TexCoordGeneration, SlopesStretchAlongTheSurface)
{
    Terrain t;
    // A 45 degree slope: one unit of x is sqrt(2) along the surface, so x = 2 gets u = 0.283. The
    // scale stays 0.1 because it is measured over the flat extent.
    TwoChannelGrid(t, [](float x, float) { return x; });
    t.GenerateTexCoords();
    for (size_t i = 0; i < t.m_Vertices.size(); ++i) {
        const Vector3& p = t.m_Vertices[i];
        EXPECT_NEAR(t.m_TexChannels[0][i].u, 0.1f * std::sqrt(2.0f) * p.x, 1e-5f) << i;
        EXPECT_NEAR(t.m_TexChannels[0][i].v, 0.1f * p.z, 1e-5f) << i;
    }
}

TEST(TexCoordGeneration, StoredScalesAreKept)
{
    Terrain t;
    TwoChannelGrid(t);
    // Only the u scale is preset. Vertex 1 then gets 1.5 instead of the 1.2 that a derived scale
    // of 0.2 would give.
    t.m_TexScale[1][0] = 0.5f;
    t.GenerateTexCoords();
    EXPECT_EQ(t.m_TexScale[1][0], 0.5f);
    EXPECT_NEAR(t.m_TexChannels[1][1].u, 0.5f * 1.0f + 1.0f, 1e-5f);

    // A second run keeps the first run's scales although the range has doubled.
    for (TerrainTexCoord& c : t.m_TexChannels[0])
        c = {c.u * 2.0f, c.v * 2.0f};
    t.GenerateTexCoords();
    EXPECT_FLOAT_EQ(t.m_TexScale[0][0], 0.1f);
    EXPECT_NEAR(t.m_TexChannels[0][2].u, 0.1f * 2.0f, 1e-5f);
}

TEST(TexCoordGeneration, AVertexSharingACellTakesThePathOfTheCellsVertex)
{
    Terrain t;
    TwoChannelGrid(t);
    // A later vertex in the cell of vertex 1 (x = 1, z = 0) takes that cell over.
    t.m_Vertices.push_back({1.2f, 0.0f, 0.0f});
    // The per-vertex arrays must stay equally long, so the new vertex 25 gets an entry in each.
    t.m_Normals.push_back(Vector3::Y);
    t.m_Colors.push_back(0u);
    t.m_TexChannels[0].push_back({0.12f, 0.0f});
    t.m_TexChannels[1].push_back({1.24f, 1.0f});
    t.GenerateTexCoords();
    EXPECT_NEAR(t.m_TexChannels[0][1].u, 0.1f * 1.2f, 1e-5f);
    EXPECT_NEAR(t.m_TexChannels[0][25].u, 0.1f * 1.2f, 1e-5f);
    EXPECT_NEAR(t.m_TexChannels[0][2].u, 0.1f * 2.0f, 1e-5f);
}

TEST(TexCoordGeneration, NothingForNoChannelOrNoExtent)
{
    Terrain t;
    GridShape g;
    g.channels = 0;
    FillGrid(t, g);
    t.GenerateTexCoords();
    EXPECT_EQ(t.m_TexScale[0][0], -1.0f);

    // A single row of vertices along x: no depth to measure v over.
    Terrain line;
    line.m_NumTexChannels = 1;
    for (int i = 0; i < 4; ++i) {
        line.m_Vertices.push_back({float(i), 0.0f, 0.0f});
        line.m_TexChannels[0].push_back({float(i), 7.0f});
    }
    ScopedCollect log;
    line.GenerateTexCoords();
    EXPECT_TRUE(log.Saw("WARNING: GenerateTexCoords: the terrain has no extent along x or z"));
    // The extent along x is 3, yet u is left alone too: one missing extent stops the whole run.
    EXPECT_EQ(line.m_TexChannels[0][2], (TerrainTexCoord{2.0f, 7.0f}));
    EXPECT_EQ(line.m_TexScale[0][0], -1.0f);
}

} // namespace
} // namespace Zint::Test

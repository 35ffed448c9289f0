// Shared by the terrain tool tests: an undo history emptied around each test, a grid terrain with
// tangents and distinct per-vertex values, and exact comparisons of the mesh.
#pragma once

#include "World/Terrain/Tools/FaceEditUndo.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace Zint::Test {

// Every vertex differs in normal, colour, coordinates and tangent, so a mixed-up index shows.
inline void MakeToolGrid(Terrain& t, GridShape g, bool tangents = true)
{
    FillGrid(t, g);
    for (size_t i = 0; i < t.m_Vertices.size(); ++i) {
        t.m_Colors[i] = 0xFF000000u | uint32_t(i * 0x010203u);
        t.m_Normals[i] = Vector3(0.01f * float(i), 1.0f, 0.0f).GetNormalized();
        for (int c = 0; c < g.channels; ++c)
            t.m_TexChannels[c][i].u += float(c) * 0.5f;
        if (tangents)
            t.m_Tangents.push_back({1.0f, 0.0f, 0.001f * float(i), i % 2 ? -1.0f : 1.0f});
    }
    BuildDerived(t);
}

inline bool SameTangent(const TerrainTangent& a, const TerrainTangent& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

inline bool SameFace(const TerrainFace& a, const TerrainFace& b)
{
    return a.index0 == b.index0 && a.index1 == b.index1 && a.index2 == b.index2 && a.material == b.material;
}

inline ::testing::AssertionResult SameMesh(const TerrainMeshSnapshot& a, const TerrainMeshSnapshot& b)
{
    if (!std::equal(a.Faces.begin(), a.Faces.end(), b.Faces.begin(), b.Faces.end(), SameFace))
        return ::testing::AssertionFailure() << "faces differ";
    if (a.Positions != b.Positions || a.Normals != b.Normals || a.Colors != b.Colors)
        return ::testing::AssertionFailure() << "positions, normals or colours differ";
    for (int c = 0; c < Terrain::kMaxTexChannels; ++c)
        if (a.TexChannels[c] != b.TexChannels[c])
            return ::testing::AssertionFailure() << "channel " << c << " differs";
    if (!std::equal(a.Tangents.begin(), a.Tangents.end(), b.Tangents.begin(), b.Tangents.end(), SameTangent))
        return ::testing::AssertionFailure() << "tangents differ";
    return ::testing::AssertionSuccess();
}

inline TerrainMeshSnapshot Snap(const Terrain& t)
{
    TerrainMeshSnapshot s;
    s.Take(t);
    return s;
}

// The y of (p1 - p0) x (p2 - p0): the side a face winds towards.
inline float WindingY(const Terrain& t, const TerrainFace& f)
{
    const Vector3& p0 = t.m_Vertices[f.index0];
    return (t.m_Vertices[f.index1] - p0).Cross(t.m_Vertices[f.index2] - p0).y;
}

// Edges used by exactly one face; a T-junction or a hole adds to them.
inline int OpenEdges(const Terrain& t)
{
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (const TerrainFace& f : t.m_Faces) {
        const uint32_t v[3] = {f.index0, f.index1, f.index2};
        for (int e = 0; e < 3; ++e)
            ++uses[{std::min(v[e], v[(e + 1) % 3]), std::max(v[e], v[(e + 1) % 3])}];
    }
    int open = 0;
    for (const auto& [edge, n] : uses)
        open += n == 1;
    return open;
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearUndoHistory();
        g_TerrainNeedsRebuild = false;
    }
    void TearDown() override
    {
        ClearUndoHistory();
        g_TerrainNeedsRebuild = false;
        std::string lines;
        for (const std::string& l : log.device.lines)
            lines += l + "\n";
        EXPECT_EQ(log.Errors(), expectedErrors) << lines;
    }
    ScopedCollect log;
    int expectedErrors = 0;
    Terrain terrain;
};

} // namespace Zint::Test

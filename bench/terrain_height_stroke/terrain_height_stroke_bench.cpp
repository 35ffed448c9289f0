// One height stroke of radius 64 (16 brush positions along a line, Raise with falloff) on a generated
// terrain of about a million faces with tangents, and the undo of that stroke, per touched vertex; the
// floor: the same stroke with normals, tangents, leaf collision and bounds refreshed over the whole
// terrain instead of the touched part. Every figure is the best of the repeats of one run.
// Usage: terrain_height_stroke_bench [repeats]
#include "GridTerrain.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/Tools/TerrainVertexUndo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Zint;
using namespace Zint::Bench;

namespace {

constexpr float kRadius = 64.0f;
constexpr int kSteps = 16;

void MakeTerrain(Terrain& t)
{
    MakeGridTerrain(t, true);
    t.ComputeNormalsAndTangents();
}

void CollectLeaves(TerrainQuadNode* node, std::vector<TerrainQuadNode*>& out)
{
    if (!node)
        return;
    if (node->HasChildren()) {
        for (auto& child : node->Children)
            CollectLeaves(child.get(), out);
    } else if (node->RenderLeaf) {
        out.push_back(node);
    }
}

// The stroke's brush steps; the vertices it recorded.
size_t Steps(Terrain& t, float offset)
{
    for (int i = 0; i < kSteps; ++i) {
        TerrainToolParams p;
        p.Radius = kRadius;
        p.Falloff = 2.0f;
        p.Strength = 0.5f;
        p.Mode = 0;
        const float x = offset + float(i) * 4.0f, z = 10.0f;
        float y = 0.0f;
        t.GetHeightAt({x, 1000.0f, z}, &y);
        p.Centre = {x, y, z};
        t.ApplyVertexHeight(&p);
    }
    return static_cast<VertexHeightUndo*>(t.m_VertexHeightUndo)->m_Entries.size();
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Bench::QuietOutput silent;
    SetOutputDevice(&silent);
    Terrain terrain;
    MakeTerrain(terrain);
    std::vector<TerrainQuadNode*> leaves;
    CollectLeaves(terrain.m_RootNode.get(), leaves);

    double stroke = 1e30, undo = 1e30, redo = 1e30, floor = 1e30;
    size_t touched = 0;
    for (int r = 0; r < repeats; ++r) {
        ClearUndoHistory();
        // The stroke with its own refresh at the end.
        auto t0 = Clock::now();
        touched = Steps(terrain, -40.0f);
        terrain.ApplyVertexHeight(nullptr);
        stroke = std::min(stroke, Seconds(t0));
        t0 = Clock::now();
        UndoLast();
        undo = std::min(undo, Seconds(t0));
        t0 = Clock::now();
        RedoNext();
        redo = std::min(redo, Seconds(t0));
        UndoLast();

        // The same steps, then everything refreshed over the whole terrain.
        t0 = Clock::now();
        Steps(terrain, -40.0f);
        terrain.ApplyVertexHeight(nullptr);
        terrain.RefreshLeafs(leaves.data(), int(leaves.size()), true);
        terrain.ComputeNormalsAndTangents();
        floor = std::min(floor, Seconds(t0));
        UndoLast();
    }
    ClearUndoHistory();

    const double n = double(std::max<size_t>(touched, 1));
    std::printf("terrain: %zu faces, %zu vertices, %zu leaves; stroke: %d steps of radius %.0f, %zu vertices touched\n",
                terrain.m_Faces.size(), terrain.m_Vertices.size(), leaves.size(), kSteps, double(kRadius), touched);
    std::printf("%-44s %12s %16s %10s\n", "", "ms", "us per vertex", "to floor");
    auto row = [&](const char* name, double s) {
        std::printf("%-44s %12.3f %16.3f %10.3f\n", name, s * 1e3, s * 1e6 / n, s / floor);
    };
    row("stroke (steps, end, touched refresh)", stroke);
    row("undo of the stroke", undo);
    row("redo of the stroke", redo);
    row("floor: stroke + whole-terrain refresh", floor);
    return 0;
}

// The box tests' ground probes against World::SegmentQuery: the same answers and hit points, bit for
// bit, on random probes and on probes placed on cell and brush edges, among brushes that the query
// skips, overlaps, ties and a slab that the World's skip of boxes behind its best hit passes over.
#include "World/AI/Generators/GroundProbes.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "MeshSystem/tests/ZmfTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace Zint::Test {
namespace {

class GroundProbeTest : public AILevelTest {
protected:
    struct Probe {
        Vector3 start, end;
    };

    // Probes every segment both ways; returns how many the World hit.
    int Compare(const std::vector<Probe>& probes)
    {
        GroundProbes ground(world.get());
        int hits = 0;
        for (const Probe& p : probes) {
            Vector3 expected(-7, -7, -7), got(-7, -7, -7);
            const bool want = world->SegmentQuery(p.start, p.end, &expected, 1, true, false, 0);
            const bool have = ground.Query(p.start, p.end, &got);
            hits += want;
            EXPECT_EQ(have, want) << Where(p);
            if (want && have)
                EXPECT_EQ(std::memcmp(&got, &expected, sizeof(Vector3)), 0)
                    << Where(p) << " hit " << got.x << " " << got.y << " " << got.z << " expected " << expected.x
                    << " " << expected.y << " " << expected.z;
        }
        cellAnswers = ground.GetCellAnswers();
        return hits;
    }
    static std::string Where(const Probe& p)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "from (%.9g, %.9g, %.9g) to (%.9g, %.9g, %.9g)", p.start.x, p.start.y,
                      p.start.z, p.end.x, p.end.y, p.end.z);
        return text;
    }
    static Probe Down(float x, float y, float z) { return {{x, y + 4.0f, z}, {x, y - 10.0f, z}}; }

    // A floor, boxes standing and floating, a duplicate, a rotated box, brushes the filtered query skips
    // or keeps, and a wide slab a little above the floor.
    void Level()
    {
        Box({-150, -1, -150}, {150, 0, 150});
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at(-120.0f, 110.0f), size(2.0f, 15.0f), base(-2.0f, 6.0f),
            tall(0.5f, 30.0f);
        for (int i = 0; i < 40; ++i) {
            const Vector3 min(at(rng), i % 4 == 0 ? base(rng) : 0.0f, at(rng));
            Box(min, min + Vector3(size(rng), tall(rng), size(rng)));
        }
        Box({10, 0, 10}, {20, 5, 20});
        Box({10, 0, 10}, {20, 5, 20});
        Box({-100, 2, -100}, {0, 3, 0});
        // On a cell's edge.
        const QuadTree& tree = world->GetQuadTree();
        const float edge = tree.GetNode(tree.GetCellZ(0.0f) * tree.GetGrid() + tree.GetCellX(0.0f)).box.max.x;
        edges.push_back(edge);
        Box({edge, 0, -40}, {edge + 6, 7, -30});
        world->CreateBrush("game:Models/cube.zmf", {40, 0, 40}, {10, 4, 10}, Quaternion(0, 0.258819f, 0, 0.965926f), 0);

        WorldBrush* hidden = Box({-60, 0, 60}, {-50, 5, 70});
        hidden->SetFlags(hidden->GetFlags() | OBJ_FLAG_HIDDEN);
        Box({-40, 0, 60}, {-30, 5, 70})->SetFlag2(WBF2_NO_SEGMENT_QUERY, true);
        Box({-20, 0, 60}, {-10, 5, 70})->SetFlag2(WBF2_FILTER_COVER_GENERATOR, true);
        Box({0, 0, 60}, {10, 5, 70})->SetFlareSkip(true);
        ZmfModelLayout oneSet = SolidUnitCubeModel();
        oneSet.collisionSets.resize(1);
        ASSERT_TRUE(WriteFileBytes((dir / "Models" / "cube1.zmf").string(), WriteZmf(oneSet)));
        world->CreateBrush("game:Models/cube1.zmf", {20, 0, 60}, {10, 5, 10}, Quaternion(), 0);
    }

    std::vector<Probe> Probes()
    {
        std::vector<Probe> out;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> at(-160.0f, 160.0f);
        for (int i = 0; i < 3000; ++i)
            out.push_back(Down(at(rng), float(i % 5) * 3.0f, at(rng)));
        // On and one step either side of cell edges, brush edges and the floor's edge.
        const QuadTree& tree = world->GetQuadTree();
        for (int c = 0; c < tree.GetGrid(); ++c) {
            edges.push_back(tree.GetNode(c).box.min.x);
            edges.push_back(tree.GetNode(c * tree.GetGrid()).box.min.z);
        }
        for (WorldBrush* brush : GetWorldBrushes(*world)) {
            Box3 box;
            brush->GetAABB(&box);
            edges.push_back(box.min.x);
            edges.push_back(box.max.z);
        }
        for (float e : edges)
            for (float x : {std::nextafter(e, -1e9f), e, std::nextafter(e, 1e9f)})
                for (float z : {-35.0f, 15.0f, 64.0f, e})
                    out.push_back(Down(x, 2.0f, z)), out.push_back(Down(z, 2.0f, x));
        // Not vertical: the World answers.
        out.push_back({{5, 6, 5}, {5.5f, -8, 5}});
        return out;
    }

    std::vector<float> edges;
    uint64_t cellAnswers = 0;
};

TEST_F(GroundProbeTest, SameHitsAsTheWorldsSegmentQuery)
{
    Level();
    const std::vector<Probe> probes = Probes();
    struct Case {
        const char* what;
        bool filter, flare, terrain;
    };
    for (const Case& c : {Case{"filtered, as the box tests probe", true, false, false},
                          Case{"unfiltered", false, false, false}, Case{"the flare's test", true, true, false},
                          Case{"with the terrain", true, false, true}}) {
        SCOPED_TRACE(c.what);
        if (c.terrain)
            FlatGround(-0.5f);
        SetFlareSegmentTest(c.flare);
        int hits = 0;
        if (c.filter) {
            const SegmentQueryFilter filter(true, false);
            hits = Compare(probes);
        } else {
            hits = Compare(probes);
        }
        SetFlareSegmentTest(false);
        EXPECT_GT(hits, int(probes.size()) / 2);
        // Most are answered from their cell; the others (edges, the tilted one) by the World.
        EXPECT_GT(cellAnswers, probes.size() * 3 / 4);
        EXPECT_LT(cellAnswers, probes.size());
    }
}

TEST_F(GroundProbeTest, BrushesChangedAfterARestartAreSeenAnew)
{
    Box({-50, -1, -50}, {50, 0, 50});
    WorldBrush* step = Box({-10, 0, -10}, {10, 3, 10});
    GroundProbes ground(world.get());
    const SegmentQueryFilter filter(true, false);
    Vector3 hit;
    ASSERT_TRUE(ground.Query({1, 6, 1}, {1, -8, 1}, &hit));
    EXPECT_FLOAT_EQ(hit.y, 3.0f);
    step->SetFlag2(WBF2_FILTER_COVER_GENERATOR, true);
    ground.Restart(world.get());
    ASSERT_TRUE(ground.Query({1, 6, 1}, {1, -8, 1}, &hit));
    EXPECT_FLOAT_EQ(hit.y, 0.0f);
}

} // namespace
} // namespace Zint::Test

/*
 * Measures how well faces are ordered for the vertex cache, first through the ordering function
 * alone and then through the bone palette split that applies it. A regular grid with shuffled
 * faces gives a poor starting order, and the miss ratio is taken before and after. The ordering
 * function returns face numbers, not indices, so Reordered() has to build the new index array
 * before it can be measured. Both grid tests also prove that no face was lost or altered on the
 * way.
 */
#include "MeshSystem/MeshVertexCache.h"

#include "MeshSystem/SkinInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace Zint;

namespace {

// An n x n grid of quads, two faces each, in a fixed scrambled order.
std::vector<uint16_t> ScrambledGrid(int n)
{
    // The grid has (n + 1) * (n + 1) vertices, so n can be at most 255 before the 16-bit indices
    // wrap.
    std::vector<uint16_t> faces;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            faces.insert(faces.end(), {a, c, b, b, c, d});
        }
    const size_t count = faces.size() / 3;
    std::vector<uint16_t> out(faces.size());
    for (size_t i = 0; i < count; ++i) {
        // With 512 faces, output faces 1, 2 and 3 come from faces 239, 478 and 205, so neighbours
        // in the output rarely share a vertex.
        const size_t from = (i * 7919) % count;  // 7919 is prime, so this is a permutation
        std::copy_n(faces.begin() + long(from * 3), 3, out.begin() + long(i * 3));
    }
    return out;
}

std::vector<uint16_t> Reordered(const std::vector<uint16_t>& faces, const std::vector<uint32_t>& order)
{
    std::vector<uint16_t> out;
    for (uint32_t f : order)
        out.insert(out.end(), faces.begin() + long(f) * 3, faces.begin() + long(f) * 3 + 3);
    return out;
}

} // namespace

TEST(MeshVertexCache, OrderIsAPermutationThatCutsCacheMisses)
{
    const int n = 16;
    const std::vector<uint16_t> faces = ScrambledGrid(n);
    const size_t count = faces.size() / 3;
    const std::vector<uint32_t> order = VertexCacheFaceOrder(faces.data(), count, size_t((n + 1) * (n + 1)));
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint32_t> all(count);
    std::iota(all.begin(), all.end(), 0u);
    // This has to stop the test on failure, because Reordered() uses the entries as face numbers
    // without a range check.
    ASSERT_EQ(sorted, all);
    const float before = AverageCacheMissRatio(faces.data(), count);
    const float after = AverageCacheMissRatio(Reordered(faces, order).data(), count);
    EXPECT_GT(before, 1.5f) << "the scrambled grid misses the cache on most corners";
    // Loading each of the 289 vertices once for 512 faces would give 0.56, so the limit leaves
    // some room above the best possible order.
    EXPECT_LT(after, 0.85f) << "a grid reaches well under one miss per face";
}

TEST(MeshVertexCache, FacesOutsideTheVerticesGoLastInTheirOrder)
{
    // With four vertices, corner 9 puts face 0 out of range and corner 7 does the same to face 2.
    const std::vector<uint16_t> faces = {0, 1, 9, 0, 1, 2, 7, 7, 7, 1, 3, 2};
    const std::vector<uint32_t> order = VertexCacheFaceOrder(faces.data(), 4, 4);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[2], 0u);
    EXPECT_EQ(order[3], 2u);
    EXPECT_TRUE(VertexCacheFaceOrder(nullptr, 0, 0).empty());
    EXPECT_EQ(AverageCacheMissRatio(nullptr, 0), 0.0f);
}

TEST(MeshVertexCache, PaletteSplitDrawsInCacheOrder)
{
    // One bone for every vertex: the group stays whole, only its face order changes.
    const int n = 12;
    SkinMeshData mesh;
    mesh.name = "sheet";
    mesh.skeletonBones = 1;
    mesh.bonesPerVertex = 1;
    mesh.texChannels.resize(1);
    const int vertices = (n + 1) * (n + 1);
    for (int i = 0; i < vertices; ++i) {
        // Each vertex gets its own position, so equal corner positions later mean the same
        // vertices even if they were renumbered.
        mesh.positions.insert(mesh.positions.end(), {float(i % (n + 1)), float(i / (n + 1)), 0});
        mesh.texChannels[0].insert(mesh.texChannels[0].end(), {0, 0});
        SkinVertexWeights w;
        w.weights[0] = 1;
        mesh.weights.push_back(w);
    }
    mesh.faces = ScrambledGrid(n);
    const uint32_t faceCount = uint32_t(mesh.faces.size() / 3);
    mesh.groups.push_back({0, 0, uint32_t(vertices), 0, faceCount});
    const float before = AverageCacheMissRatio(mesh.faces.data(), faceCount);
    // Every face as its three corner positions, to compare the geometry before and after.
    auto triangles = [](const SkinMeshData& m) {
        std::vector<std::vector<float>> out;
        for (size_t f = 0; f < m.faces.size() / 3; ++f) {
            std::vector<float> t;
            for (int c = 0; c < 3; ++c)
                t.insert(t.end(), &m.positions[m.faces[f * 3 + size_t(c)] * 3], &m.positions[m.faces[f * 3 + size_t(c)] * 3] + 3);
            out.push_back(t);
        }
        // Sorting hides the order of the faces but not the order of corners within a face, so a
        // flipped or rotated face would still show.
        std::sort(out.begin(), out.end());
        return out;
    };
    // The split edits the mesh in place, so the shape has to be taken first.
    const auto shape = triangles(mesh);
    SkinInfo info;
    ASSERT_TRUE(info.SplitBonePalettesByFaces(mesh, 24));
    ASSERT_EQ(mesh.groups.size(), 1u);
    EXPECT_EQ(mesh.VertexCount(), uint32_t(vertices));
    EXPECT_LT(AverageCacheMissRatio(mesh.faces.data(), faceCount), before / 2);
    EXPECT_EQ(triangles(mesh), shape) << "the same faces, in another order";
}

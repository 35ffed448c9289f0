#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/WideRayTree.h"

namespace Zint {
namespace {

struct Soup {
    std::vector<Vector3> Verts;
    std::vector<uint16_t> Faces;
    uint32_t Count() const { return uint32_t(Faces.size() / 3); }
};

Soup RandomTriangles(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<float> u(-4, 4), s(-0.6f, 0.6f);
    Soup soup;
    for (int i = 0; i < n; ++i) {
        const Vector3 c(u(rng), u(rng), u(rng));
        for (int k = 0; k < 3; ++k) {
            soup.Faces.push_back(uint16_t(soup.Verts.size()));
            soup.Verts.push_back(c + Vector3(s(rng), s(rng), s(rng)));
        }
    }
    return soup;
}

// A flat grid in z = 0 (shared edges and corners give ties), folded along x when bend is not zero.
Soup Grid(int n, float cell, float bend)
{
    Soup soup;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            soup.Verts.emplace_back(cell * float(i), cell * float(j), (i % 2) * bend);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            soup.Faces.insert(soup.Faces.end(), {a, b, d, a, d, c});
        }
    return soup;
}

WideRayTree TreeOf(const Soup& soup)
{
    WideRayTree tree;
    EXPECT_TRUE(tree.Build(soup.Count(), [&](uint32_t i, Vector3& a, Vector3& b, Vector3& c) {
        a = soup.Verts[soup.Faces[3 * i]];
        b = soup.Verts[soup.Faces[3 * i + 1]];
        c = soup.Verts[soup.Faces[3 * i + 2]];
    }));
    return tree;
}

bool FartherThanTwo(const void*, const WideRayHit& hit) { return hit.Distance > 2.0f; }
bool FartherThanTwoCollider(const CollisionMesh*, const RayFaceHit& hit, uint32_t) { return hit.Distance > 2.0f; }

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Each face alone through the ray collider (a one-face mesh has no tree: its face is always tested).
struct FaceByFace {
    explicit FaceByFace(const Soup& soup) : Meshes(soup.Count())
    {
        for (uint32_t f = 0; f < soup.Count(); ++f)
            EXPECT_TRUE(Meshes[f].Build(1, &soup.Faces[3 * f], uint32_t(soup.Verts.size()), soup.Verts.data(), false,
                                        true, 0));
    }
    std::vector<CollisionMesh> Meshes;
};

// Every face's hit: the nearest accepted one, of equal distances the lowest face, and whether another
// one lies at that distance.
bool Oracle(const FaceByFace& faces, const Vector3& o, const Vector3& d, bool culling, float maxDist, bool filter,
            WideRayHit& out)
{
    RayCollider& rc = GetRayCollider();
    rc.m_Culling = culling;
    rc.m_ClosestHit = true;
    rc.m_MaxDist = maxDist;
    bool found = false;
    for (uint32_t f = 0; f < faces.Meshes.size(); ++f) {
        RayFaceHit h;
        if (rc.Collide(o, d, faces.Meshes[f], &h, 1) < 1 || (filter && !FartherThanTwoCollider(nullptr, h, 0)))
            continue;
        if (!found || h.Distance < out.Distance) {
            out.Triangle = f;
            out.Distance = h.Distance;
            out.U = h.U;
            out.V = h.V;
            out.Tie = false;
            found = true;
        } else if (h.Distance == out.Distance) {
            out.Tie = true;
        }
    }
    rc.m_ClosestHit = false;
    rc.m_MaxDist = kRayUnbounded;
    return found;
}

// The closest hits against the ray collider's test of every face in turn: the same face, the
// same distance and barycentrics bit for bit, the same tie, over random triangles, a flat and a folded grid
// (shared edges, corners, edge-on rays), both cullings, bounded and unbounded, with and without a filter,
// with the walk's boxes tested eight and four at a time.
TEST(WideRayTree, ClosestHitIsTheNearestOfTheCollidersHits)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1, 1);
    // The last two are large enough for leaves of several packs.
    std::mt19937 many(23);
    const Soup soups[] = {RandomTriangles(rng, 600), Grid(24, 0.25f, 0.0f), Grid(24, 0.25f, 0.3f),
                          Grid(48, 0.125f, 0.3f), RandomTriangles(many, 4500)};
    std::vector<std::pair<Vector3, Vector3>> rays;
    const Vector3 axes[] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6f, 0, -0.8f}, {1e-30f, 0, -1}, {0, -0.0f, 1}};
    for (int i = 0; i < 40; ++i)
        for (const Vector3& d : axes) {
            const Vector3 o = i % 2 ? Vector3(0.25f * float(i % 23), 0.125f * float(i % 29), 3.0f)
                                    : Vector3(5 * u(rng), 5 * u(rng), 5 * u(rng));
            rays.push_back({o, d});
        }
    for (int i = 0; i < 500; ++i) {
        Vector3 d(u(rng), u(rng), u(rng));
        d.Normalize();
        rays.push_back({Vector3(6 * u(rng), 6 * u(rng), 6 * u(rng)), d});
    }
    for (int i = 0; i < 40; ++i) {  // in the flat grid's plane
        Vector3 d(i % 3 == 0 ? 1.0f : u(rng), i % 3 == 1 ? 0.0f : u(rng), 0.0f);
        d.Normalize();
        rays.push_back({Vector3(i % 2 ? -1.0f : 0.25f * float(i % 11), 0.25f * float(i % 13), 0.0f), d});
    }
    int hits = 0, ties = 0;
    for (const Soup& soup : soups) {
        const FaceByFace faces(soup);
        const WideRayTree tree = TreeOf(soup);
        for (size_t r = 0; r < rays.size(); ++r)
            for (int option = 0; option < 8; ++option) {
                const bool culling = option & 1, filter = (option & 2) != 0;
                const float maxDist = option & 4 ? 4.5f : kRayUnbounded;
                SCOPED_TRACE(testing::Message() << "soup " << (&soup - soups) << " ray " << r << " option " << option);
                WideRayHit want, got;
                const bool expected = Oracle(faces, rays[r].first, rays[r].second, culling, maxDist, filter, want);
                WideRayQuery q;
                q.Origin = rays[r].first;
                q.Direction = rays[r].second;
                q.Culling = culling;
                q.MaxDist = maxDist;
                q.Filter = filter ? &FartherThanTwo : nullptr;
                for (const bool eightLanes : {true, false}) {
                    SCOPED_TRACE(eightLanes ? "eight lanes" : "four lanes");
                    ASSERT_EQ(tree.Closest(q, got, eightLanes), expected);
                    if (!expected)
                        continue;
                    ++hits;
                    ties += want.Tie;
                    ASSERT_EQ(got.Triangle, want.Triangle);
                    ASSERT_EQ(Bits(got.Distance), Bits(want.Distance));
                    ASSERT_EQ(Bits(got.U), Bits(want.U));
                    ASSERT_EQ(Bits(got.V), Bits(want.V));
                    ASSERT_EQ(got.Tie, want.Tie);
                }
            }
    }
    EXPECT_GT(hits, 6000);
    EXPECT_GT(ties, 150);
}

// Input no walk can rely on: a count past the limit is refused before any corner is read; triangles with a
// corner that is not finite are left out; a ray that is not finite meets nothing; thousands of triangles on
// one spot and a long line of them (the deepest trees) still give the nearest, lowest one.
TEST(WideRayTree, RefusesOrLeavesOutWhatItCannotWalk)
{
    WideRayTree tree;
    int asked = 0;
    EXPECT_FALSE(tree.Build(WideRayTree::kMaxTriangles + 1, [&](uint32_t, Vector3&, Vector3&, Vector3&) { ++asked; }));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(tree.IsEmpty());

    const float nan = std::nanf(""), inf = INFINITY;
    ASSERT_TRUE(tree.Build(3, [&](uint32_t i, Vector3& a, Vector3& b, Vector3& c) {
        a = Vector3(-1, -1, float(i));
        b = Vector3(1, -1, float(i));
        c = Vector3(0, 1, float(i));
        if (i == 0)
            a.x = nan;
        if (i == 1)
            c.y = inf;
    }));
    WideRayQuery q;
    q.Origin = Vector3(0, 0, -5);
    q.Direction = Vector3(0, 0, 1);
    WideRayHit hit;
    ASSERT_TRUE(tree.Closest(q, hit));
    EXPECT_EQ(hit.Triangle, 2u);
    for (const Vector3& bad : {Vector3(nan, 0, 0), Vector3(0, inf, 0)}) {
        WideRayQuery b = q;
        b.Origin = bad;
        EXPECT_FALSE(tree.Closest(b, hit));
        b = q;
        b.Direction = bad;
        EXPECT_FALSE(tree.Closest(b, hit));
    }

    ASSERT_TRUE(tree.Build(5000, [](uint32_t, Vector3& a, Vector3& b, Vector3& c) {
        a = Vector3(-1, -1, 0);
        b = Vector3(1, -1, 0);
        c = Vector3(0, 1, 0);
    }));
    ASSERT_TRUE(tree.Closest(q, hit));
    EXPECT_EQ(hit.Triangle, 0u);
    EXPECT_TRUE(hit.Tie);

    const uint32_t line = 200000;
    ASSERT_TRUE(tree.Build(line, [](uint32_t i, Vector3& a, Vector3& b, Vector3& c) {
        const float z = float(line - i);
        a = Vector3(-1, -1, z);
        b = Vector3(1, -1, z);
        c = Vector3(0, 1, z);
    }));
    ASSERT_TRUE(tree.Closest(q, hit));
    EXPECT_EQ(hit.Triangle, line - 1);
    EXPECT_EQ(hit.Distance, 6.0f);
    EXPECT_FALSE(hit.Tie);
    EXPECT_GT(tree.GetMemorySize(), size_t(line) * 40);
}

// The middle sizes come from shared chunks: aligned to 4 KB, each block its own (a pattern written over
// every block stays), a freed block serves the next request of its size, and sizes on either side of the
// pool's range keep working.
TEST(WideRayTree, StorageBlocksOfMiddleSizes)
{
    const size_t sizes[] = {kWideRayPoolFrom - 64, kWideRayPoolFrom, 40000, 86016, 300000, kWideRayHugePage - 64,
                            kWideRayHugePage, kWideRayHugePage + 4096};
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    for (int round = 0; round < 3; ++round)
        for (size_t bytes : sizes) {
            auto* p = static_cast<unsigned char*>(AllocateWideRayStorage(bytes));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << bytes;
            if (bytes >= kWideRayPoolFrom && bytes < kWideRayHugePage)
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u) << bytes;
            std::memset(p, int(blocks.size() & 0xFF), bytes);
            blocks.emplace_back(p, bytes);
        }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [p, bytes] = blocks[i];
        for (size_t at : {size_t(0), bytes / 2, bytes - 1})
            ASSERT_EQ(p[at], i & 0xFF) << "block " << i << " byte " << at;
    }
    const auto [middle, middleBytes] = blocks[2 * std::size(sizes) + 2];   // the last 40000-byte block
    for (const auto& [p, bytes] : blocks)
        FreeWideRayStorage(p, bytes);
    void* again = AllocateWideRayStorage(middleBytes);
    EXPECT_EQ(again, middle) << "the freed block of that size, last freed first";
    FreeWideRayStorage(again, middleBytes);
}

}  // namespace
}  // namespace Zint

/*
 * Checks how a terrain's faces are sorted into a quad tree of render leaves with collision meshes,
 * and how boxes are looked up through the grid laid over it. The larger tests build or load a
 * terrain, reduce the result to one hash with TreeDigest or LoadedDigest, and compare it with a
 * recorded constant or with the tree of the recursive split. The smaller ones pin single rules on
 * grids whose face counts and split lines can be worked out by hand. Thread count and split method
 * are static members of Terrain, so a test that changes them must put them back before the next
 * one runs.
 */
#include "World/Terrain/tests/TerrainFixture.h"

#include "Collision/CollisionTree.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// The node must be a leaf that has a RenderLeaf, since the pointer is followed unchecked.
bool LeafHas(const TerrainQuadNode& node, uint32_t face)
{
    const auto& faces = node.RenderLeaf->Faces;
    return std::find(faces.begin(), faces.end(), face) != faces.end();
}

// Counts nodes without children, so a quadrant that holds no faces counts as a leaf too.
int CountLeaves(const TerrainQuadNode* node)
{
    if (!node->HasChildren())
        return 1;
    int n = 0;
    for (const auto& c : node->Children)
        n += CountLeaves(c.get());
    return n;
}

// The threads of the terrain builds for one scope.
class ScopedBuildThreads {
public:
    // The old value is saved before the new one is written. The destructor puts it back even when
    // a failed ASSERT leaves the test early.
    explicit ScopedBuildThreads(int threads) : m_previous(Terrain::s_BuildThreads) { Terrain::s_BuildThreads = threads; }
    ~ScopedBuildThreads() { Terrain::s_BuildThreads = m_previous; }

private:
    int m_previous;
};

// FNV-1a over the quad tree, depth first: node bounds, and per leaf its faces, local vertices and
// triangles, material groups and the nodes of its collision tree.
struct TreeDigest {
    // The recorded digests depend on this start value and on the multiplier in Mix; changing
    // either makes all the recorded constants useless.
    uint64_t h = 1469598103934665603ull;
    // Works on raw bytes in order, so two values that compare equal but differ in their bits, such
    // as 0.0f and -0.0f, give different digests.
    void Mix(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    // The length goes in before the contents, so moving an element from the end of one list to the
    // start of the next changes the digest. Elements are hashed as memory, so T has to be a plain
    // type without padding or pointers for the result to repeat.
    template <class T> void MixAll(const std::vector<T>& v)
    {
        const uint64_t n = v.size();
        Mix(&n, sizeof n);
        if (!v.empty()) Mix(v.data(), v.size() * sizeof(T));
    }
    void Node(const TerrainQuadNode& node)
    {
        Mix(&node.Bounds, sizeof node.Bounds);
        // The flag keeps a leaf and an inner node with equal bounds apart, and so fixes the shape
        // of the tree.
        const uint8_t children = node.HasChildren() ? 1 : 0;
        Mix(&children, 1);
        if (children) {
            for (const auto& c : node.Children) Node(*c);
            return;
        }
        const TerrainRenderLeaf* leaf = node.RenderLeaf.get();
        // A node with neither children nor a render leaf adds just its bounds and the flag.
        if (!leaf) return;
        MixAll(leaf->Faces);
        MixAll(leaf->Vertices);
        MixAll(leaf->Triangles);
        for (const auto& g : leaf->Groups) {
            const int32_t fields[] = {g.First, g.Count, g.Material};
            Mix(fields, sizeof fields);
        }
        // A leaf without collision gives a null tree. The dynamic_cast of null is null again, so
        // such a leaf adds no collision nodes, and neither does a tree of another type.
        const CollisionTree* tree = leaf->Collision ? leaf->Collision->GetTree() : nullptr;
        if (const auto* std = dynamic_cast<const CollisionTreeStd*>(tree))
            for (uint32_t k = 0; k < std->GetNumNodes(); ++k) {
                const CollisionNodeStd& n = std->Nodes()[k];
                // Hashing field by field keeps padding between the members out of the digest.
                Mix(&n.m_Data, sizeof n.m_Data);
                Mix(&n.m_Center, sizeof n.m_Center);
                Mix(&n.m_Extents, sizeof n.m_Extents);
            }
    }
};

// Terrains whose trees were recorded from the plain build (bounds grown vertex by vertex, a triangle's
// values read through the tree builder's hooks): built in place and loaded back from their body.
TEST(TerrainTree, TreesAndLeafCollisionStayAsRecorded)
{
    ScopedCollect log;
    struct Fixture {
        const char* name;
        GridShape grid;
        uint64_t built, loaded;   // the load drops faces of almost no area, so its tree differs
    };
    GridShape hills;
    // 150 x 120 quads make 36000 faces, enough to split over several levels.
    hills.columns = 150;
    hills.rows = 120;
    hills.spacing = 0.75f;
    hills.x0 = -40.25f;
    hills.height = [](float x, float z) { return 3.0f * std::sin(x * 0.21f) * std::cos(z * 0.17f); };
    GridShape steps;   // terraces with flat runs, vertices on the split lines
    steps.columns = 96;
    steps.rows = 64;
    steps.spacing = 1.0f;
    // Each terrace is 8 units wide along x + z and 0.5 high: x + z = 20 gives 2.5, rounded down to
    // 2, so the height is 1.0.
    steps.height = [](float x, float z) { return std::floor((x + z) * 0.125f) * 0.5f; };
    // A mismatch tells that some bit of the tree changed, but not which. The constants may be
    // replaced only when the tree is meant to change.
    const Fixture fixtures[] = {{"hills", hills, 15757022302803808351ull, 8775083116734821223ull},
                                {"steps", steps, 8609783664179882025ull, 7780316661424777341ull}};
    for (const Fixture& f : fixtures)
        for (const int threads : {1, 2, 3, 0}) {
            // Stays in force for the whole round, so the build in place and the load further down
            // both run with this thread count.
            ScopedBuildThreads use(threads);
            Terrain t;
            MakeGrid(t, f.grid);
            ASSERT_TRUE(t.m_RootNode) << f.name;
            TreeDigest built;
            built.Node(*t.m_RootNode);
            EXPECT_EQ(built.h, f.built) << f.name << ", threads " << threads;
            std::vector<uint8_t> body;
            t.WriteBody(body);
            Terrain loaded;
            ASSERT_TRUE(loaded.Read(body.data(), body.size())) << f.name;
            ASSERT_TRUE(loaded.m_RootNode) << f.name;
            TreeDigest back;
            back.Node(*loaded.m_RootNode);
            EXPECT_EQ(back.h, f.loaded) << f.name << ", threads " << threads;
        }
}

// FNV-1a over what a load leaves: the mesh lists, the work arrays, the quad tree (TreeDigest), and per
// leaf its index copy, collision vertices and its collision mesh's counts, flags, normals and face bytes.
uint64_t LoadedDigest(const Terrain& t)
{
    TreeDigest d;
    d.MixAll(t.m_Vertices);
    d.MixAll(t.m_Normals);
    d.MixAll(t.m_Colors);
    d.MixAll(t.m_Tangents);
    for (const auto& channel : t.m_TexChannels) d.MixAll(channel);
    d.MixAll(t.m_Faces);
    d.MixAll(t.m_WrittenVertices);
    d.MixAll(t.m_UsedVertices);
    d.MixAll(t.m_VertexUndoIndex);
    d.MixAll(t.m_VertexWeights);
    d.MixAll(t.m_ActionFaces);
    // The counts are copied into 32-bit fields first, so the digest doesn't depend on how wide the
    // members are.
    const int32_t fields[] = {t.m_NumTexChannels, int32_t(t.m_NumAllocatedVertices), t.m_VertexDeclId};
    d.Mix(fields, sizeof fields);
    // Without a tree the mesh lists and work arrays alone make up the digest.
    if (!t.m_RootNode) return d.h;
    d.Node(*t.m_RootNode);
    std::vector<TerrainQuadNode*> leaves;
    Terrain::CollectLeaves(t.m_RootNode.get(), leaves, false);
    for (const TerrainQuadNode* node : leaves) {
        const TerrainRenderLeaf* leaf = node->RenderLeaf.get();
        if (!leaf) continue;
        d.MixAll(leaf->IndexCopy);
        d.MixAll(leaf->CollisionVerts);
        const CollisionMesh* mesh = leaf->Collision.get();
        if (!mesh) continue;
        // Zero stands in for the node count when the mesh has no tree, so its absence still enters
        // the digest.
        const uint32_t counts[] = {mesh->NumVerts, mesh->NumFaces, mesh->Flags,
                                   mesh->GetTree() ? mesh->GetTree()->GetNumNodes() : 0u};
        d.Mix(counts, sizeof counts);
        if (mesh->FaceNormals) d.Mix(mesh->FaceNormals, mesh->NumFaces * sizeof(Vector3));
        if (mesh->FaceData) d.Mix(mesh->FaceData, mesh->NumFaces);
        // Tells whether the collision mesh uses the leaf's own arrays instead of copies. The
        // addresses differ from run to run, so only the outcome of the comparison is hashed. While
        // the arrays are shared, the leaf's lists must not be reallocated or freed before the mesh
        // is done with them.
        const uint8_t lent = mesh->Vertices == leaf->CollisionVerts.data() && mesh->Faces == leaf->Triangles.data();
        d.Mix(&lent, 1);
    }
    return d.h;
}

// Everything a load builds, recorded from the load before it was reworked for speed, on any thread
// count: terrains with several materials, corrupted and degenerate faces, and tangents.
TEST(TerrainTree, LoadedTerrainStaysAsRecorded)
{
    GridShape hills;
    hills.columns = 150;
    hills.rows = 120;
    hills.spacing = 0.75f;
    hills.x0 = -40.25f;
    hills.channels = 2;
    hills.height = [](float x, float z) { return 3.0f * std::sin(x * 0.21f) * std::cos(z * 0.17f); };
    struct Case {
        const char* name;
        std::function<void(Terrain&)> make;
        uint64_t digest;
    };
    auto materials = [](Terrain& t) {
        for (const char* name : {"grass.dds", "rock.dds", "sand.dds"}) {
            auto layer = std::make_unique<TerrainTexture>();
            layer->TextureName = name;
            t.m_Textures.push_back(std::move(layer));
        }
        t.m_Materials.resize(3);
        // The materials hold plain pointers to layers that m_Textures keeps, so the textures have
        // to be added first.
        for (int m = 0; m < 3; ++m) t.m_Materials[size_t(m)].Layers[0] = t.m_Textures[size_t(m)].get();
        // Runs of seven faces share a value, and the second term shifts the pattern every 301
        // faces: face 300 gets (42 + 0) % 4 = 2, face 301 gets (43 + 1) % 4 = 0. Leaves therefore
        // hold several materials and have to sort their faces into groups.
        for (size_t f = 0; f < t.m_Faces.size(); ++f) t.m_Faces[f].material = uint32_t((f / 7 + f / 301) % 4);
    };
    const Case cases[] = {
        {"materials", [&](Terrain& t) {
             FillGrid(t, hills);
             materials(t);
         }, 8316105472568805012ull},
        {"corrupted and degenerate faces, tangents", [&](Terrain& t) {
             FillGrid(t, hills);
             materials(t);
             // One tangent per vertex is needed; SelectVertexFormat doesn't count a list of
             // another length as tangents.
             t.m_Tangents.assign(t.m_Vertices.size(), TerrainTangent{0.5f, 0.0f, -0.25f, -1.0f});
             const uint32_t nv = uint32_t(t.m_Vertices.size());
             // Adding nv puts each index past the end of the vertex list. Faces 13, 3012 and so on
             // up to 33002 are hit, twelve in all.
             for (size_t f = 13; f < t.m_Faces.size(); f += 2999) t.m_Faces[f].index0 = nv + uint32_t(f);
             // Two equal corners leave a face with no area.
             for (size_t f = 7; f < t.m_Faces.size(); f += 1777) t.m_Faces[f].index2 = t.m_Faces[f].index1;
         }, 16215801338119941038ull},
    };
    for (const Case& c : cases) {
        // The body is written once per case, so every thread count reads the same bytes and a
        // difference can only come from the load.
        Terrain source;
        c.make(source);
        std::vector<uint8_t> body;
        source.WriteBody(body);
        for (const int threads : {1, 3, 0}) {
            ScopedCollect log;
            ScopedBuildThreads use(threads);
            Terrain t;
            ASSERT_TRUE(t.Read(body.data(), body.size())) << c.name;
            EXPECT_EQ(LoadedDigest(t), c.digest) << c.name << ", threads " << threads;
        }
    }
}

// A loaded terrain's quad tree, leaves and leaf collision trees on any number of threads against the
// recursive split on one thread: node for node and bit for bit, with the same reports. The faces span
// several runs of the level pass; signed zeros tie on the bounds, the earlier face's sign kept.
TEST(TerrainTree, LoadBuildsTheSameTreesOnAnyThreadCount)
{
    struct Case {
        const char* name;
        std::function<void(Terrain&)> make;
    };
    GridShape wide;
    wide.columns = 160;
    wide.rows = 150;   // 48000 faces
    wide.spacing = 0.5f;
    // -0.0f and 0.0f compare equal but differ in the sign bit, so the digest shows which of two
    // tied values the bounds kept.
    wide.height = [](float x, float z) { return z > 40.0f ? -0.0f : 0.25f * std::sin(x * 0.3f + z * 0.2f); };
    const Case cases[] = {
        {"signed zeros on the bounds", [&](Terrain& t) {
             FillGrid(t, wide);
             // The first column at +0 up to row 51, -0 from row 52 on: leaf 37.5..56.25 in z takes its
             // faces from both of the level pass's first two runs (16384 faces, rows 0 to 51.2).
             for (int r = 52; r <= wide.rows; ++r) t.m_Vertices[GridVertex(wide, 0, r)].x = -0.0f;
         }},
        {"corrupted, degenerate and far faces", [&](Terrain& t) {
             FillGrid(t, wide);
             const uint32_t nv = uint32_t(t.m_Vertices.size());
             for (size_t f = 11; f < t.m_Faces.size(); f += 4001) t.m_Faces[f].index2 = nv + uint32_t(f);
             for (size_t f = 5; f < t.m_Faces.size(); f += 3001) t.m_Faces[f].index1 = t.m_Faces[f].index0;
             // One vertex far above the rest stretches the bounds of the nodes whose faces use it.
             t.m_Vertices[GridVertex(wide, 90, 100)].y = 5.0e7f;
         }},
    };
    for (const Case& c : cases) {
        Terrain source;
        c.make(source);
        std::vector<uint8_t> body;
        source.WriteBody(body);
        // Results come back through references because ASSERT_TRUE needs a function returning
        // void. A failed assertion leaves just this lambda, with digest and lines as the caller
        // set them.
        auto load = [&](int threads, bool recursive, uint64_t& digest, std::vector<std::string>& lines) {
            ScopedCollect log;
            ScopedBuildThreads use(threads);
            Terrain::s_RecursiveTreeSplit = recursive;
            Terrain t;
            const bool ok = t.Read(body.data(), body.size());
            // Reset before the assertions, which could return early and leave the recursive split
            // switched on for later tests.
            Terrain::s_RecursiveTreeSplit = false;
            ASSERT_TRUE(ok && t.m_RootNode) << c.name;
            // A tree of a single leaf would make the comparison pass without testing the split at
            // all.
            ASSERT_TRUE(t.m_RootNode->HasChildren()) << c.name;
            TreeDigest d;
            d.Node(*t.m_RootNode);
            digest = d.h;
            // The lines are copied out here because the collector ends with the lambda.
            lines = log.device.lines;
        };
        uint64_t reference = 0;
        std::vector<std::string> referenceLines;
        load(1, true, reference, referenceLines);
        // One thread is among the counts, so a difference there points to the level build itself,
        // and one that shows up with more threads points to how the work is divided.
        for (const int threads : {1, 2, 3, 8, 0}) {
            uint64_t digest = 0;
            std::vector<std::string> lines;
            load(threads, false, digest, lines);
            EXPECT_EQ(digest, reference) << c.name << ", threads " << threads;
            // Comparing the lists whole also checks the order of the reports, which must not
            // depend on which thread finishes first.
            EXPECT_EQ(lines, referenceLines) << c.name << ", threads " << threads;
        }
    }
}

// The level build against the recursive split it replaced: the same tree, leaves and leaf collision, and
// the same reports, on terrains that take every branch of the split.
TEST(TerrainTree, LevelSplitBuildsTheRecursiveSplitsTree)
{
    struct Case {
        const char* name;
        std::function<void(Terrain&)> make;
    };
    GridShape hills;
    hills.columns = 150;
    hills.rows = 120;
    hills.spacing = 0.75f;
    hills.x0 = -40.25f;
    hills.height = [](float x, float z) { return 3.0f * std::sin(x * 0.21f) * std::cos(z * 0.17f); };
    GridShape steps;   // terraces with flat runs, vertices on the split lines
    steps.columns = 96;
    steps.rows = 64;
    steps.height = [](float x, float z) { return std::floor((x + z) * 0.125f) * 0.5f; };
    const Case cases[] = {
        {"hills", [&](Terrain& t) { FillGrid(t, hills); }},
        {"steps", [&](Terrain& t) { FillGrid(t, steps); }},
        {"empty quadrant and a pile",
         [](Terrain& t) {
             // Of 2000 faces, the 20 x 13 quads of one quarter take away 520 and leave 1480.
             // Copies of the first face then fill the list up to 2600, well over the 2000 at which
             // a node splits.
             GridShape g;
             g.columns = 40;
             g.rows = 25;
             FillGrid(t, g);
             std::vector<TerrainFace> kept;
             for (int r = 0; r < g.rows; ++r)
                 for (int c = 0; c < g.columns; ++c)
                     if (!(c < 20 && r >= 12))
                         for (int k = 0; k < 2; ++k) kept.push_back(t.m_Faces[GridFace(g, c, r) + uint32_t(k)]);
             while (kept.size() < 2600) kept.push_back(kept.front());
             t.m_Faces = kept;
         }},
        {"one face piled", [](Terrain& t) {
             FillGrid(t, GridShape{});
             // Copied out first, because assign must not be given a reference to an element of the
             // vector it overwrites.
             const TerrainFace one = t.m_Faces[0];
             t.m_Faces.assign(2500, one);
         }},
        {"faces out of range, a vertex far out and one NaN", [&](Terrain& t) {
             FillGrid(t, hills);
             const uint32_t nv = uint32_t(t.m_Vertices.size());
             for (size_t f = 7; f < t.m_Faces.size(); f += 997) t.m_Faces[f].index1 = nv + uint32_t(f);
             t.m_Vertices[GridVertex(hills, 75, 60)].y = 3.0e7f;
             // NaN compares false with everything, so what a minimum or maximum makes of it
             // depends on the order of the operands. Both builds have to take the vertices in the
             // same way to end with equal bounds.
             t.m_Vertices[GridVertex(hills, 20, 100)].x = std::nanf("");
         }},
        {"faces straddling the split lines", [](Terrain& t) {
             GridShape g;
             g.columns = 60;
             g.rows = 60;
             FillGrid(t, g);
             // Long faces across the middle in both directions, and ones whose centre alone decides.
             const uint32_t n = uint32_t(t.m_Vertices.size());
             for (int k = 0; k < 60; ++k) {
                 // The grid runs from 0 to 60, so the root splits at 30. At k = 30 the corners are
                 // (30, 0), (30, 60) and (30, 30), all on the split line, which adds a face
                 // without area to the long ones.
                 t.m_Faces.push_back({GridVertex(g, k, 0), GridVertex(g, 60 - k, 60), GridVertex(g, 30, k), 0});
                 t.m_Faces.push_back({GridVertex(g, 0, k), GridVertex(g, 60, 60 - k), GridVertex(g, k, 30), 1});
             }
             t.m_Faces.push_back({GridVertex(g, 0, 0), GridVertex(g, 60, 0), n - 1, 2});
         }},
    };
    for (const Case& c : cases) {
        // Index 0 holds the level build, index 1 the recursive split.
        uint64_t digest[2] = {};
        std::vector<std::string> lines[2];
        for (int recursive = 0; recursive < 2; ++recursive) {
            ScopedCollect log;
            Terrain::s_RecursiveTreeSplit = recursive == 1;
            Terrain t;
            c.make(t);
            // The split flag has to be set by now, as the tree is built here; the case before it
            // only fills the raw arrays.
            BuildDerived(t);
            // Reset before the assertion below can leave the test.
            Terrain::s_RecursiveTreeSplit = false;
            ASSERT_TRUE(t.m_RootNode) << c.name;
            TreeDigest d;
            d.Node(*t.m_RootNode);
            digest[recursive] = d.h;
            lines[recursive] = log.device.lines;
        }
        EXPECT_EQ(digest[0], digest[1]) << c.name;
        EXPECT_EQ(lines[0], lines[1]) << c.name;
    }
}

TEST(TerrainTree, SplitsAtTwoThousandFaces)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    g.columns = 40;
    g.rows = 25;   // 2000 faces
    FillGrid(t, g);
    // One face fewer leaves 1999, the largest count that still stays in a single leaf.
    t.m_Faces.pop_back();
    BuildDerived(t);
    ASSERT_TRUE(t.m_RootNode);
    EXPECT_FALSE(t.m_RootNode->HasChildren());
    ASSERT_TRUE(t.m_RootNode->RenderLeaf);
    EXPECT_EQ(t.m_RootNode->RenderLeaf->Faces.size(), 1999u);

    // The full grid of 2000 faces replaces the mesh, and the root splits.
    MakeGrid(t, g);
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    size_t total = 0;
    for (const auto& child : t.m_RootNode->Children) {
        ASSERT_TRUE(child->RenderLeaf);
        EXPECT_EQ(child->Parent, t.m_RootNode.get());
        total += child->RenderLeaf->Faces.size();
    }
    // A face that was lost, or listed in two children, would change this sum.
    EXPECT_EQ(total, 2000u);
    EXPECT_TRUE(t.IsValid());
}

TEST(TerrainTree, FacesOnChildBoundariesGoByTheContainmentRule)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    // 41 x 25 quads give 2050 faces, so the root splits, and an odd number of columns puts the
    // line through the middle of column 20.
    g.columns = 41;   // x from 0 to 41: the split line is x = 20.5
    g.rows = 25;
    MakeGrid(t, g);
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    const auto& child = t.m_RootNode->Children;
    struct Case {
        int column;
        int second;   // 0: first face of the quad, 1: second
        int child;
        const char* why;
    };
    const Case cases[] = {
        {19, 0, 0, "all three corners left of the line"},
        {21, 0, 1, "all three corners right of the line"},
        {20, 0, 0, "two corners left: the centre point lies left"},
        {20, 1, 0, "two corners right, but the centre point lies on the line, which child 0 holds first"},
    };
    for (const Case& c : cases) {
        // GridFace gives the first of a quad's two faces, and the second follows it. Row 0 keeps
        // the choice between children 0 and 1, clear of the split in z.
        const uint32_t face = GridFace(g, c.column, 0) + uint32_t(c.second);
        EXPECT_TRUE(LeafHas(*child[c.child], face)) << c.why;
        // A face belongs to exactly one leaf, so the other three children must not list it.
        for (int k = 0; k < 4; ++k) {
            if (k != c.child) {
                EXPECT_FALSE(LeafHas(*child[k], face)) << c.why;
            }
        }
    }

    // A face whose three corners lie in child 1 and touch child 0's side goes to child 1.
    Terrain u;
    GridShape h;
    h.columns = 40;   // split line x = 20, a grid line
    h.rows = 25;
    MakeGrid(u, h);
    // Quad 20 spans x from 20 to 21 and quad 19 from 19 to 20. Both touch the line, yet each goes
    // to the side its area lies on.
    EXPECT_TRUE(LeafHas(*u.m_RootNode->Children[1], GridFace(h, 20, 0)));
    EXPECT_TRUE(LeafHas(*u.m_RootNode->Children[0], GridFace(h, 19, 0)));
}

TEST(TerrainTree, EmptyQuadrantGetsAnEmptyLeafAndPilesOfFacesStopSplitting)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    g.columns = 40;
    g.rows = 25;
    FillGrid(t, g);
    // Drop every face in the upper left quarter.
    std::vector<TerrainFace> kept;
    // The split in z is at 12.5, through row 12. That row is dropped as well, so no straddling
    // face can end up in the quadrant meant to be empty.
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c)
            if (!(c < 20 && r >= 12))
                for (int k = 0; k < 2; ++k)
                    kept.push_back(t.m_Faces[GridFace(g, c, r) + uint32_t(k)]);
    // Two thousand faces are needed to split: pile copies of one face on top.
    while (kept.size() < 2000)
        kept.push_back(kept.front());
    // 1480 faces are left after the drop and 520 copies bring the list to exactly 2000.
    t.m_Faces = kept;
    BuildDerived(t);
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    const TerrainQuadNode& empty = *t.m_RootNode->Children[2];
    ASSERT_TRUE(empty.RenderLeaf);
    EXPECT_TRUE(empty.RenderLeaf->Faces.empty());
    // No collision mesh is made for a leaf without faces, so code walking the leaves has to expect
    // null here.
    EXPECT_FALSE(empty.RenderLeaf->Collision);
    EXPECT_GT(empty.Bounds.min.x, empty.Bounds.max.x) << "inverted bounds overlap nothing";

    // 2500 copies of one face cannot be separated: the node stays whole instead of splitting forever.
    Terrain pile;
    FillGrid(pile, GridShape{});
    // Taken by value because the assign below overwrites the list it comes from.
    const TerrainFace one = pile.m_Faces[0];
    pile.m_Faces.assign(2500, one);
    BuildDerived(pile);
    ASSERT_TRUE(pile.m_RootNode);
    EXPECT_EQ(CountLeaves(pile.m_RootNode.get()), 1);
    EXPECT_EQ(pile.m_RootNode->RenderLeaf->Faces.size(), 2500u);

    // A pile with its own vertices for every face: a leaf addresses at most 65536 of them with its
    // 16-bit indices, so the faces past that are left out of the leaf, with a warning.
    ScopedCollect wide;
    Terrain own;
    // 22000 faces with three vertices each need 66000. Within 65536 there is room for 21845 whole
    // faces, which use 65535; the next would need 65538. So 22000 - 21845 = 155 faces are left
    // out.
    for (uint32_t f = 0; f < 22000; ++f) {
        for (int k = 0; k < 3; ++k) {
            // All faces lie in the same place, so the node can't be split to bring the count per
            // leaf down.
            own.m_Vertices.push_back(pile.m_Vertices[k == 0 ? one.index0 : k == 1 ? one.index1 : one.index2]);
            own.m_Normals.push_back({0, 1, 0});
            own.m_Colors.push_back(0);
        }
        own.m_Faces.push_back({3 * f, 3 * f + 1, 3 * f + 2, 0});
    }
    BuildDerived(own);
    const TerrainRenderLeaf& leaf = *own.m_RootNode->RenderLeaf;
    EXPECT_EQ(leaf.Vertices.size(), 65535u);
    EXPECT_EQ(leaf.Faces.size(), 21845u);
    EXPECT_TRUE(wide.Saw("WARNING: Terrain leaf holds more than 65536 vertices; 155 faces left out"));
    for (uint16_t i : leaf.Triangles)
        ASSERT_LT(i, leaf.Vertices.size());
}

TEST(TerrainTree, LeafListsFacesReversedInLocalIndicesSortedByMaterial)
{
    ScopedCollect log;
    Terrain t;
    // The vertex numbers are scattered on purpose, so local indices can't be mistaken for global
    // ones.
    t.m_Vertices.resize(10);
    t.m_Vertices[7] = {0, 0, 0};
    t.m_Vertices[3] = {1, 0, 0};
    t.m_Vertices[9] = {0, 0, 1};
    t.m_Vertices[5] = {1, 0, 1};
    t.m_Normals.resize(10);
    t.m_Colors.resize(10);
    t.m_Faces = {{7, 3, 9, 4}, {3, 5, 9, 1}};
    BuildDerived(t);
    const TerrainRenderLeaf& leaf = *t.m_RootNode->RenderLeaf;
    // Material 1 sorts first.
    EXPECT_EQ(leaf.Faces, (std::vector<uint32_t>{1, 0}));
    // Local numbers are given in order of first use, after the sort: face 1 brings in 3, 5 and 9
    // as 0, 1 and 2, then face 0 adds 7 as 3.
    EXPECT_EQ(leaf.Vertices, (std::vector<uint32_t>{3, 5, 9, 7}));
    // Face 1 is 0, 1, 2 locally and is stored reversed as 2, 1, 0. Face 0 is 3, 0, 2 and becomes
    // 2, 0, 3.
    EXPECT_EQ(leaf.Triangles, (std::vector<uint16_t>{2, 1, 0, 2, 0, 3}));
    EXPECT_EQ(leaf.IndexCopy, leaf.Triangles);
    ASSERT_EQ(leaf.Groups.size(), 2u);
    EXPECT_EQ(leaf.Groups[0].Material, 1);
    // First counts faces, not indices: the second group starts at face 1, which is index 3 of
    // Triangles.
    EXPECT_EQ(leaf.Groups[1].First, 1);
    ASSERT_TRUE(leaf.Collision);
    // Face data follows the sorted order of the leaf, so entry 0 belongs to terrain face 1.
    EXPECT_EQ(leaf.Collision->GetFaceData(0), 1);
    EXPECT_EQ(leaf.Collision->GetFaceData(1), 4);

    Terrain single;
    single.m_Vertices = t.m_Vertices;
    single.m_Normals = t.m_Normals;
    single.m_Colors = t.m_Colors;
    single.m_Faces = {{7, 3, 9, 0}};
    BuildDerived(single);
    EXPECT_EQ(single.m_RootNode->RenderLeaf->Triangles, (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_EQ(single.m_RootNode->RenderLeaf->Vertices, (std::vector<uint32_t>{7, 3, 9}));
}

TEST(TerrainTree, GridSizeFollowsTheLargestExtentFromTheOrigin)
{
    ScopedCollect log;
    Terrain t;
    // The grid is centred on the origin. In x the largest distance is 400, so it runs from -400 to
    // 400 in 8 cells of 100; in z it is 50, which gives 100 / 8 = 12.5 per cell.
    t.m_Vertices = {{-100, 0, -50}, {400, 0, -50}, {-100, 0, 50}, {400, 0, 50}};
    t.m_Normals.resize(4);
    t.m_Colors.resize(4);
    t.m_Faces = {{0, 1, 2, 0}, {1, 3, 2, 0}};
    BuildDerived(t);
    EXPECT_EQ(t.m_GridCountX, 8);
    EXPECT_EQ(t.m_GridCountZ, 8);
    EXPECT_FLOAT_EQ(t.m_CellSizeX, 100.0f);
    EXPECT_FLOAT_EQ(t.m_CellSizeZ, 12.5f);
    EXPECT_FLOAT_EQ(t.m_OriginX, -400.0f);
    EXPECT_FLOAT_EQ(t.m_OriginZ, -50.0f);
    const struct {
        float x;
        int column;
    } cells[] = {{-400.0f, 0}, {-0.5f, 3}, {0.0f, 4}, {399.0f, 7}, {-400.5f, -1}, {400.0f, 8}};
    for (const auto& c : cells)
        EXPECT_EQ(t.CellIndexX(c.x), c.column) << c.x;
}

TEST(TerrainTree, BoxQueriesReportEachNodeOnceAndClampToTheGrid)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    g.columns = 8;
    g.rows = 8;
    g.spacing = 40.0f;
    g.x0 = -160.0f;
    g.z0 = -160.0f;   // one leaf over 4 x 4 cells of 80
    MakeGrid(t, g);
    ASSERT_EQ(t.m_GridCountX, 4);
    // The maximum passed to the queries must not exceed the size of these arrays.
    TerrainQuadNode* nodes[8] = {};
    CollisionMesh* meshes[8] = {};
    // The box covers all the cells and the one leaf lies in each of them, yet it is reported once.
    EXPECT_EQ(t.GetRenderNodesInBox(Box3({-150, -5, -150}, {150, 5, 150}), 8, nodes), 1);
    EXPECT_EQ(nodes[0], t.m_RootNode.get());
    ASSERT_EQ(t.GetLeafsInBox(Box3({-500, -5, -500}, {-100, 5, -100}), 8, meshes), 1) << "clamped into the grid";
    // OwnerWord1 leads from a collision mesh back to its quad tree node.
    EXPECT_EQ(meshes[0]->OwnerWord1, t.m_RootNode.get());
    // A box wholly outside the grid finds nothing; it isn't pulled onto the border cells.
    EXPECT_EQ(t.GetLeafsInBox(Box3({500, -5, 500}, {600, 5, 600}), 8, meshes), 0);
    // The box does overlap the leaf, but a maximum of zero leaves no room for a result.
    EXPECT_EQ(t.GetLeafsInBox(Box3({-10, -5, -10}, {10, 5, 10}), 0, meshes), 0);

    // Many leaves: the count stops at the maximum and no node stays marked.
    Terrain big;
    GridShape b;
    b.columns = 100;
    b.rows = 80;
    b.x0 = -50.0f;
    b.z0 = -40.0f;
    MakeGrid(big, b);
    EXPECT_EQ(big.GetRenderNodesInBox(Box3({-60, -5, -60}, {60, 5, 60}), 1, nodes), 1);
    EXPECT_EQ(big.GetRenderNodesInBox(Box3({-60, -5, -60}, {60, 5, 60}), 8, nodes), 8);
    // Walks the whole tree after a query that stopped early. Touched at 0 and Cursor at -1 are the
    // resting state, and a mark left behind could make a later query pass over the node.
    std::vector<const TerrainQuadNode*> stack{big.m_RootNode.get()};
    while (!stack.empty()) {
        const TerrainQuadNode* n = stack.back();
        stack.pop_back();
        EXPECT_EQ(n->Touched, 0);
        EXPECT_EQ(n->Cursor, -1);
        if (n->HasChildren())
            for (const auto& c : n->Children)
                stack.push_back(c.get());
    }
}

TEST(TerrainTree, CellWithMoreThanTwelveLeavesIsReportedAndKeepsTwelve)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    g.columns = 100;
    g.rows = 80;   // 16000 faces, sixteen leaves, all in the cell above the origin
    MakeGrid(t, g);
    // 16000 faces split into four times 4000 and then into sixteen times 1000, which is below the
    // limit of 2000.
    EXPECT_EQ(CountLeaves(t.m_RootNode.get()), 16);
    ASSERT_EQ(t.m_GridCountX, 2);
    EXPECT_TRUE(log.Saw("qd->NumLeafs<QuadGrid::NUM_GRIDLEAFS"));
    // With 2 x 2 cells around the origin, cell 3 is the one where x and z are both positive. Four
    // of the sixteen leaves don't fit, and the count stays at the capacity.
    EXPECT_EQ(t.m_QuadGrid[3].NumLeafs, QuadGridCell::NUM_GRIDLEAFS);
}

TEST(TerrainTree, WorkArraysAndVertexFormat)
{
    ScopedCollect log;
    Terrain t;
    t.AllocateWorkArrays();
    EXPECT_EQ(t.m_NumAllocatedVertices, 0u);
    t.m_Vertices.resize(10);
    t.m_Faces.resize(18);
    t.AllocateWorkArrays();
    // The arrays are sized by the larger of the two counts: 10 vertices and 18 faces give 18.
    EXPECT_EQ(t.m_NumAllocatedVertices, 18u);
    EXPECT_EQ(t.m_WrittenVertices.size(), 18u);
    EXPECT_EQ(t.m_VertexWeights.size(), 18u);
    EXPECT_EQ(t.m_ActionFaces.size(), 18u);

    const struct {
        bool tangents;
        int channels;
        int id;
    } formats[] = {{false, 1, 7}, {false, 2, 8}, {false, 3, 9}, {false, 4, 7}, {true, 2, 22}, {true, 1, 21}, {true, 4, 21}};
    for (const auto& f : formats) {
        t.m_NumTexChannels = f.channels;
        // Ten tangents match the ten vertices, while nine don't and are treated as no tangents.
        // Four channels fall back to the same format as one: 7 without tangents, 21 with them.
        t.m_Tangents.assign(f.tangents ? 10 : 9, TerrainTangent{});
        t.SelectVertexFormat();
        EXPECT_EQ(t.m_VertexDeclId, f.id) << f.tangents << " " << f.channels;
    }
}

} // namespace
} // namespace Zint::Test

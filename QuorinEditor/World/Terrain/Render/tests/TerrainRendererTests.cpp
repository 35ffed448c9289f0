#include "World/Terrain/Render/TerrainRenderer.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Zint::Test {
namespace {

// Copies through memcpy because a field at an arbitrary byte offset need not be aligned for T.
template <class T>
T Read(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Gives a distinct address per i, which must be 0 to 7. All come from one array, so FakeState(0)
// orders before FakeState(1), which matters where nodes are sorted by state pointer.
Shader::RenderState* FakeState(int i)
{
    static char slots[8];
    return reinterpret_cast<Shader::RenderState*>(&slots[i]);
}

// A 4 x 4 terrain with the given channels and tangents on vertex 5 set apart from the rest.
void MakeSmall(Terrain& t, int channels, bool tangents)
{
    GridShape g;
    g.channels = channels;
    FillGrid(t, g);
    t.m_Colors[5] = 0x11223344u;
    t.m_Normals[5] = {0.0f, 0.0f, 1.0f};
    // Every channel and both components get different values, e.g. channel 2 holds (2.25, 2.5), so
    // swapped channels or a swapped u and v show up.
    for (int ch = 0; ch < channels; ++ch)
        t.m_TexChannels[ch][5] = {0.25f + float(ch), 0.5f + float(ch)};
    if (tangents) {
        t.m_Tangents.assign(t.m_Vertices.size(), {});
        t.m_Tangents[5] = {1.0f, 0.0f, 0.0f, -1.0f};
    }
    // Comes last because the declaration id the layout test expects depends on the channels and
    // tangents set above.
    BuildDerived(t);
}

TEST(TerrainVertexLayout, BytesPerDeclaration)
{
    struct Case {
        int channels;
        bool tangents;
        // Position takes bytes 0 to 11 and the normal 12 to 23. Without tangents the colour
        // follows at 24 and the coordinates at 28, so three channels end at 28 + 3 * 8 = 52. With
        // tangents, the tangent is at 24, the coordinates start at 40 and the colour comes last:
        // two channels put it at 40 + 16 = 56, for a size of 60.
        int decl, size, colorAt;
        std::vector<int> uvAt;   // offset of each texture coordinate pair
        int tangentAt;           // -1: none
    };
    const Case cases[] = {
        {1, false, 7, 36, 24, {28}, -1},          {2, false, 8, 44, 24, {28, 36}, -1},
        {3, false, 9, 52, 24, {28, 36, 44}, -1},  {1, true, 21, 52, 48, {40}, 24},
        {2, true, 22, 60, 56, {40, 48}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decl);
        Terrain t;
        MakeSmall(t, c.channels, c.tangents);
        // Asserted rather than expected, since the offsets below mean nothing under another
        // declaration.
        ASSERT_EQ(t.m_VertexDeclId, c.decl);
        ASSERT_EQ(TerrainVertexSize(c.decl), c.size);
        std::vector<uint8_t> bytes(size_t(c.size) + 4, 0xCD);
        ASSERT_TRUE(WriteTerrainVertex(t, 5, c.decl, bytes.data()));
        EXPECT_EQ(bytes[size_t(c.size)], 0xCD);   // nothing past the vertex
        const Vector3& p = t.m_Vertices[5];
        EXPECT_EQ(Read<float>(&bytes[0]), p.x);
        EXPECT_EQ(Read<float>(&bytes[4]), p.y);
        EXPECT_EQ(Read<float>(&bytes[8]), p.z);
        EXPECT_EQ(Read<float>(&bytes[20]), 1.0f);   // normal z
        EXPECT_EQ(Read<uint32_t>(&bytes[size_t(c.colorAt)]), 0x11223344u);
        for (size_t ch = 0; ch < c.uvAt.size(); ++ch) {
            EXPECT_EQ(Read<float>(&bytes[size_t(c.uvAt[ch])]), 0.25f + float(ch));
            EXPECT_EQ(Read<float>(&bytes[size_t(c.uvAt[ch]) + 4]), 0.5f + float(ch));
        }
        if (c.tangentAt >= 0) {
            EXPECT_EQ(Read<float>(&bytes[size_t(c.tangentAt)]), 1.0f);
            // The fourth tangent component; vertex 5 has -1 where the others keep the default of
            // +1, so a writer that ignores it is caught.
            EXPECT_EQ(Read<float>(&bytes[size_t(c.tangentAt) + 12]), -1.0f);
        }
    }
    // Declaration 10 is not a terrain layout: its size is 0 and the write is refused, although the
    // terrain and the vertex index are valid.
    Terrain t;
    MakeSmall(t, 1, false);
    uint8_t out[64];
    EXPECT_EQ(TerrainVertexSize(10), 0);
    EXPECT_FALSE(WriteTerrainVertex(t, 0, 10, out));
}

// 100 x 50 quads: 10000 faces, split into several leaves.
struct Split : ::testing::Test {
    void SetUp() override
    {
        GridShape g;
        g.columns = 100;
        g.rows = 50;
        FillGrid(t, g);
        // Two materials in alternating columns.
        t.m_Materials.resize(2);
        // Faces 0 and 1 get material 0, faces 2 and 3 material 1, then 0 again, so both triangles
        // of a quad share one. This has to precede BuildDerived, because the leaves group their
        // faces by material.
        for (size_t f = 0; f < t.m_Faces.size(); ++f)
            t.m_Faces[f].material = uint32_t((f / 2) % 2);
        BuildDerived(t);
    }
    // Counts by walking the tree, independently of the renderer: a node with a render leaf counts
    // as one and is not descended into, and empty child slots are skipped.
    int LeafCount(const TerrainQuadNode* n) const
    {
        if (n->RenderLeaf)
            return 1;
        int c = 0;
        for (const auto& ch : n->Children)
            if (ch)
                c += LeafCount(ch.get());
        return c;
    }
    Terrain t;
};

TEST_F(Split, CollectsEveryLeafOnceAndResetsCursors)
{
    TerrainRenderer r(t);
    const int leafs = LeafCount(t.m_RootNode.get());
    ASSERT_GT(leafs, 1);
    EXPECT_EQ(r.CollectRenderLeafs([](const Box3&) { return true; }, 7), leafs);
    for (int i = 0; i < r.GetNumRenderLeafs(); ++i) {
        // The second argument of the collection is the stamp it leaves on each leaf taken.
        // StartIndex and Mode are -1 until a fill or the caller sets them.
        EXPECT_EQ(r.GetEntry(i).Leaf->VisibleStamp, 7u);
        EXPECT_EQ(r.GetEntry(i).Leaf->StartIndex, -1);
        EXPECT_EQ(r.GetEntry(i).Mode, -1);
    }
    EXPECT_EQ(t.m_RootNode->Cursor, -1);

    // A box over one corner takes fewer leaves; the reset clears every stamp.
    Box3 corner;
    corner.min = {-1.0f, -10.0f, -1.0f};
    corner.max = {5.0f, 10.0f, 5.0f};
    const int some = r.CollectRenderLeafsInBox(corner, 8);
    EXPECT_GE(some, 1);
    EXPECT_LT(some, leafs);
    r.ResetLeafVisibility();
    // Collects everything again so that the entries checked below are not just those of the
    // corner.
    r.CollectRenderLeafs([](const Box3&) { return true; }, 9);
    r.ResetLeafVisibility();
    for (int i = 0; i < r.GetNumRenderLeafs(); ++i)
        EXPECT_EQ(r.GetEntry(i).Leaf->VisibleStamp, 0u);
    EXPECT_EQ(r.CollectRenderLeafs([](const Box3&) { return false; }, 10), 0);
}

TEST_F(Split, NodesSortByStateThenMaterialAndFillsMatchCounts)
{
    TerrainRenderer r(t);
    const int leafs = r.CollectRenderLeafs([](const Box3&) { return true; }, 1);
    // The first entry is skipped, the second uses its own mask's state.
    r.GetEntry(0).Mode = 0;
    // Mode 0 leaves an entry out, 1 looks up the state for its ConditionMask, and the -1 left by
    // the collection draws with the state passed in.
    r.GetEntry(1).Mode = 1;
    r.GetEntry(1).ConditionMask = 0x40;
    // The mask 0x40 does not contain the layers' bit 0x10000000, so groups without a layer texture
    // look up the same state and all of entry 1 gets FakeState(1).
    const int nodes = r.BuildRenderNodes(FakeState(0), [](uint32_t mask) { return mask == 0x40 ? FakeState(1) : nullptr; });
    int groups = 0, faces = 0, verts = 0;
    // Starts at 1 because entry 0 is skipped; each group of the remaining leaves becomes one node.
    for (int i = 1; i < leafs; ++i) {
        groups += int(r.GetEntry(i).Leaf->Groups.size());
        faces += int(r.GetEntry(i).Leaf->Faces.size());
        verts += int(r.GetEntry(i).Leaf->Vertices.size());
    }
    EXPECT_EQ(nodes, groups);
    EXPECT_EQ(r.GetNumFacesToRender(), faces);
    EXPECT_EQ(r.GetNumVertices(), verts);
    for (int i = 1; i < nodes; ++i) {
        const TerrainRenderNode& a = r.GetSortedNode(i - 1);
        const TerrainRenderNode& b = r.GetSortedNode(i);
        // std::less_equal gives a total order over pointers, which the built-in operator does not
        // promise for unrelated addresses.
        ASSERT_TRUE(std::less_equal<const void*>()(a.State, b.State));
        if (a.State == b.State) {
            EXPECT_LE(a.Group->Material, b.Group->Material);
        }
    }
    int ownState = 0;
    for (int i = 0; i < nodes; ++i)
        ownState += r.GetSortedNode(i).State == FakeState(1);
    EXPECT_EQ(ownState, int(r.GetEntry(1).Leaf->Groups.size()));

    // The index fill copies each leaf's local list and checks three indices per face.
    std::vector<uint16_t> indices(size_t(faces) * 3);
    // The 100 is where the data will sit in the index buffer, not an offset into the array passed.
    // Leaves are written in entry order, not in sorted node order: entry 1 comes first here
    // although its nodes sort last.
    ASSERT_TRUE(r.FillIndices(indices.data(), int(indices.size()), 100));
    TerrainRenderLeaf* second = r.GetEntry(1).Leaf;
    EXPECT_EQ(second->StartIndex, 100);
    EXPECT_EQ(std::memcmp(indices.data(), second->Triangles.data(), second->Triangles.size() * 2), 0);
    EXPECT_EQ(r.GetEntry(0).Leaf->StartIndex, -1);

    const int size = TerrainVertexSize(t.m_VertexDeclId);
    std::vector<uint8_t> vertices(size_t(verts) * size_t(size));
    // BaseVertex includes the 30 passed in, Offset does not. If the second leaf had 500 vertices,
    // the third would get BaseVertex 530 and Offset 500, and Offset is what finds its data in this
    // array.
    ASSERT_TRUE(r.FillVertices(vertices.data(), verts, 30));
    EXPECT_EQ(second->BaseVertex, 30);
    EXPECT_EQ(second->Offset, 0);
    TerrainRenderLeaf* third = r.GetEntry(2).Leaf;
    EXPECT_EQ(third->BaseVertex, 30 + int(second->Vertices.size()));
    const uint8_t* v = vertices.data() + size_t(third->Offset) * size_t(size);
    EXPECT_EQ(Read<float>(v), t.m_Vertices[third->Vertices[0]].x);
    EXPECT_EQ(Read<float>(v + 8), t.m_Vertices[third->Vertices[0]].z);
}

// A group whose material has no layer texture draws with the state of its entry's mask without the
// layers' bit; the groups of a layered material and the entries on the current state keep theirs.
TEST_F(Split, GroupsWithoutALayerTextureTakeTheStateWithoutTheLayersBit)
{
    TerrainTexture layer;
    layer.ColorTexture = reinterpret_cast<Texture*>(FakeState(7)); // looked at, never drawn
    t.m_Materials[1].Layers[1] = &layer;
    TerrainRenderer r(t);
    const int leafs = r.CollectRenderLeafs([](const Box3&) { return true; }, 1);
    ASSERT_GT(leafs, 1);
    // Entry 0 stays at mode -1, so its groups must keep FakeState(0) whether layered or not.
    for (int i = 1; i < leafs; ++i) {
        r.GetEntry(i).Mode = 1;
        r.GetEntry(i).ConditionMask = 0x10000010u;
    }
    // Knows the mask with the layers' bit and the same mask without it: 0x10000010 less 0x10000000
    // is 0x10. Groups of material 1 should arrive at the first, those of material 0 at the second.
    const int nodes = r.BuildRenderNodes(FakeState(0), [](uint32_t mask) {
        return mask == 0x10000010u ? FakeState(1) : mask == 0x10u ? FakeState(2) : nullptr;
    });
    int plain = 0, layered = 0;
    for (int i = 0; i < nodes; ++i) {
        const TerrainRenderNode& n = r.GetSortedNode(i);
        if (n.Entry == &r.GetEntry(0)) {
            EXPECT_EQ(n.State, FakeState(0));
            continue;
        }
        EXPECT_EQ(n.State, n.Group->Material == 1 ? FakeState(1) : FakeState(2));
        (n.Group->Material == 1 ? layered : plain)++;
    }
    // Both kinds must occur, or the loop would have checked only one side of the choice.
    EXPECT_GT(plain, 0);
    EXPECT_GT(layered, 0);
    // TerrainTexture holds references on its textures, so the fake pointer has to go before its
    // destructor runs. The material's link is cleared too, because the fixture's terrain outlives
    // this local layer.
    layer.ColorTexture = nullptr;
    t.m_Materials[1].Layers[1] = nullptr;
}

TEST_F(Split, FillFailuresAreReported)
{
    TerrainRenderer r(t);
    r.CollectRenderLeafs([](const Box3&) { return true; }, 1);
    // No lookup is needed, as every entry is still at mode -1.
    r.BuildRenderNodes(FakeState(0), nullptr);
    ScopedCollect log;
    // One index short of three per face: for 10000 faces, 29999 instead of 30000.
    std::vector<uint16_t> small(size_t(r.GetNumFacesToRender()) * 3 - 1);
    EXPECT_FALSE(r.FillIndices(small.data(), int(small.size()), 0));
    char text[96];
    std::snprintf(text, sizeof(text), "Failed to fill index buffer for terrain. NumFaces: %d", r.GetNumFacesToRender());
    EXPECT_TRUE(log.Saw(text));
    std::vector<uint8_t> few(64);
    EXPECT_FALSE(r.FillVertices(few.data(), 1, 0));
    std::snprintf(text, sizeof(text), "Failed to fill vertex buffer for terrain. NumVerts(%d)", r.GetNumVertices());
    EXPECT_TRUE(log.Saw(text));

    // A leaf whose list disagrees with its face count fails the count check.
    r.GetEntry(0).Leaf->Triangles.pop_back();
    // Large enough this time, so that only the shortened triangle list can make the fill fail. The
    // fixture is rebuilt for each test, so the damaged leaf does not carry over.
    std::vector<uint16_t> indices(size_t(r.GetNumFacesToRender()) * 3);
    const int errors = log.Errors();
    EXPECT_FALSE(r.FillIndices(indices.data(), int(indices.size()), 0));
    EXPECT_EQ(log.Errors(), errors + 1);
}

TEST_F(Split, PassNodeLimits)
{
    TerrainRenderer r(t);
    const int leafs = r.CollectRenderLeafs([](const Box3&) { return true; }, 1);
    std::vector<TerrainQuadNode*> nodes;
    for (int i = 0; i < leafs; ++i)
        nodes.push_back(r.GetEntry(i).Node);
    ASSERT_TRUE(r.BuildPassNodes(nodes.data(), int(nodes.size()), FakeState(0)));
    EXPECT_EQ(r.GetNumPassQuadNodes(), leafs);
    // All pass nodes share one state, which leaves the material as the only sort key to check.
    for (int i = 1; i < r.GetNumPassNodes(); ++i)
        EXPECT_LE(r.GetSortedPassNode(i - 1).Group->Material, r.GetSortedPassNode(i).Group->Material);
    std::vector<uint16_t> indices(size_t(r.GetNumFacesToRender()) * 3);
    EXPECT_TRUE(r.FillPassIndices(indices.data(), int(indices.size()), 0));

    // 512 nodes or more: the warning and nothing taken.
    ScopedCollect log;
    std::vector<TerrainQuadNode*> many(512, nodes[0]);
    EXPECT_FALSE(r.BuildPassNodes(many.data(), 512, FakeState(0)));
    EXPECT_TRUE(log.Saw("WARNING: Too many nodes for Terrain:RenderPass (512).."));
    // The refusal also drops the pass built above instead of leaving it in place.
    EXPECT_EQ(r.GetNumPassNodes(), 0);

    // Groups past the 512 pass nodes: the nodes from the first that does not fit are left out.
    const int perLeaf = int(nodes[0]->RenderLeaf->Groups.size());
    // 511 is the largest count accepted. With two groups per leaf, 512 / 2 = 256 of the repeated
    // nodes fit; the division rounds down because a node is taken with all its groups or not at
    // all. The face total covers only the nodes taken.
    std::vector<TerrainQuadNode*> repeat(511, nodes[0]);
    ASSERT_TRUE(r.BuildPassNodes(repeat.data(), 511, FakeState(0)));
    EXPECT_EQ(r.GetNumPassQuadNodes(), TerrainRenderer::MAX_PASS_NODES / perLeaf);
    EXPECT_EQ(r.GetNumFacesToRender(), r.GetNumPassQuadNodes() * int(nodes[0]->RenderLeaf->Faces.size()));
}

// Names must match as a whole: TWorld is set by no draw although two longer names begin with it,
// and AmbientColor and TAmbientColor have different answers.
TEST(TerrainPassConstants, WhichDrawSetsWhat)
{
    struct Row {
        const char* name;
        bool render, special, pass;
    };
    const Row rows[] = {
        {"TFogParameters", true, false, true}, {"TCameraPosition", true, true, true},
        {"TCameraWorldPos", true, true, false}, {"TProjectmapID1", true, true, true},
        {"TProjectmapID2", true, true, true},  {"TAmbientColor", true, false, false},
        {"TWorldView", false, false, true},    {"TWorldViewProjection", true, true, true},
        {"AmbientColor", true, true, true},    {"MatSpecular", true, false, true},
        {"TClipPlane1", true, false, true},    {"TWorld", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TerrainDrawSetsConstant(TerrainDraw::Render, row.name), row.render);
        EXPECT_EQ(TerrainDrawSetsConstant(TerrainDraw::Special, row.name), row.special);
        EXPECT_EQ(TerrainDrawSetsConstant(TerrainDraw::Pass, row.name), row.pass);
    }
}

} // namespace
} // namespace Zint::Test

/*
 * Tests painting a texture layer into one channel of the terrain's materials. Every call of
 * PaintTexture with a centre is one dab of a stroke, and a call with a null centre ends the stroke
 * and records it as a single undo step. A dab moves faces to a material that has the painted layer
 * in the given slot, which is created if none exists. The leaves of the quad tree draw their faces
 * in groups by material, so the tests also check that these groups follow the faces through
 * painting, undo and redo.
 */
#include "ToolTestSupport.h"

#include "World/Terrain/Tools/TextureList.h"
#include "World/Terrain/Tools/TexturePaint.h"

#include <functional>
#include <set>

namespace Zint::Test {
namespace {

// Visits the render leaves depth first. Null children and end nodes without a render leaf are
// passed over.
void ForEachLeaf(TerrainQuadNode* node, const std::function<void(TerrainRenderLeaf&)>& fn)
{
    if (!node)
        return;
    if (node->HasChildren()) {
        for (auto& child : node->Children)
            ForEachLeaf(child.get(), fn);
        return;
    }
    if (node->RenderLeaf)
        fn(*node->RenderLeaf);
}

// Every group of every leaf draws exactly the leaf's faces of its material from the index copy.
::testing::AssertionResult GroupsMatchFaces(Terrain& t)
{
    // The callback cannot return a result, so a mismatch is noted here and reported after the
    // walk.
    std::string problem;
    ForEachLeaf(t.m_RootNode.get(), [&](TerrainRenderLeaf& leaf) {
        std::map<std::array<uint16_t, 3>, uint32_t> faceOf;
        // Maps a triangle's three indices, in their order, to its face, so a drawn triangle can be
        // traced back to the face's material.
        for (size_t i = 0; i < leaf.Faces.size(); ++i)
            faceOf[{leaf.Triangles[i * 3], leaf.Triangles[i * 3 + 1], leaf.Triangles[i * 3 + 2]}] = leaf.Faces[i];
        size_t covered = 0;
        for (const TerrainRenderLeaf::Group& g : leaf.Groups)
            for (int32_t k = g.First; k < g.First + g.Count; ++k) {
                // First and Count are in triangles, not indices: a group with First = 4 starts at
                // IndexCopy[12].
                const size_t p = size_t(k) * 3;
                const auto it = faceOf.find({leaf.IndexCopy[p], leaf.IndexCopy[p + 1], leaf.IndexCopy[p + 2]});
                if (it == faceOf.end() || int32_t(t.m_Faces[it->second].material) != g.Material)
                    problem = "a group draws a face of another material";
                ++covered;
            }
        // The first check sees only what is drawn. The total shows up faces that no group draws.
        if (covered != leaf.Faces.size())
            problem = "the groups do not cover the leaf";
    });
    if (!problem.empty())
        return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

// Starts with one material holding layers 0, 1 and 2 in its slots. Layer 3 is in no material, so
// painting it needs a new one.
class TexturePaint : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        MakeToolGrid(terrain, {});
        for (const char* name : {"a.dds", "b.dds", "c.dds", "l.dds"}) {
            terrain.m_Textures.push_back(std::make_unique<TerrainTexture>());
            terrain.m_Textures.back()->TextureName = name;
        }
        terrain.m_Materials.resize(1);
        for (int s = 0; s < 3; ++s)
            terrain.m_Materials[0].Layers[s] = Layer(s);
    }
    TerrainTexture* Layer(int i) const { return terrain.m_Textures[size_t(i)].get(); }
    void Stroke(std::initializer_list<Vector3> points, int layer, int channel, bool assign, float radius = 0.6f)
    {
        for (const Vector3& p : points)
            terrain.PaintTexture(&p, radius, layer, channel, assign);
        // The null centre closes the stroke. Without it no undo step would be recorded.
        terrain.PaintTexture(nullptr, radius, layer, channel, assign);
    }
    // Returns a copy, so lists taken before and after an edit can be compared.
    std::vector<uint32_t> Materials() const
    {
        std::vector<uint32_t> out;
        for (const TerrainFace& f : terrain.m_Faces)
            out.push_back(f.material);
        return out;
    }
};

TEST_F(TexturePaint, ChannelPaintCreatesTheMaterialOnceAndUndoTakesItAway)
{
    const std::vector<uint32_t> before = Materials();
    // Slot 1 of material 0 becomes layer 3 and the other slots are copied, giving layers 0, 3, 2.
    // The second and third dabs must reuse that material instead of adding their own.
    Stroke({{1.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 1.0f}}, 3, 1, false);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Assign Texture");
    // The finished record belongs to the history now, so the terrain must not go on holding it.
    EXPECT_EQ(terrain.m_AssignTextureUndo, nullptr);
    EXPECT_FALSE(terrain.m_InTextureAction);
    ASSERT_EQ(terrain.m_Materials.size(), 2u);
    const TerrainMaterial& made = terrain.m_Materials[1];
    EXPECT_EQ(made.Layers[0], Layer(0));
    EXPECT_EQ(made.Layers[1], Layer(3));
    EXPECT_EQ(made.Layers[2], Layer(2));
    EXPECT_STREQ(made.Name, "");
    EXPECT_EQ(made.SpecularIntensity, 1.0f);
    EXPECT_EQ(made.SpecularPower, 10.0f);
    const std::vector<uint32_t> after = Materials();
    EXPECT_GT(std::count(after.begin(), after.end(), 1u), 4);
    EXPECT_TRUE(GroupsMatchFaces(terrain));

    // The undo removes the material, so the redo has to create it again before faces can use index
    // 1. The reference made is not used from here on, as its entry goes away.
    for (int round = 0; round < 2; ++round) {
        UndoLast();
        EXPECT_EQ(Materials(), before);
        EXPECT_EQ(terrain.m_Materials.size(), 1u);
        EXPECT_TRUE(GroupsMatchFaces(terrain));
        RedoNext();
        EXPECT_EQ(Materials(), after);
        ASSERT_EQ(terrain.m_Materials.size(), 2u);
        EXPECT_EQ(terrain.m_Materials[1].Layers[1], Layer(3));
        EXPECT_TRUE(GroupsMatchFaces(terrain));
    }
}

TEST_F(TexturePaint, TheLayerAlreadyThereRecordsNothing)
{
    const TerrainMeshSnapshot before = Snap(terrain);
    // Material 0 already has layer 1 in slot 1, so the stroke changes no face and must not leave
    // an empty undo step.
    Stroke({{2.0f, 0.0f, 2.0f}}, 1, 1, false);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(terrain.m_Materials.size(), 1u);
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
}

TEST_F(TexturePaint, AssignChannelColourSetsAlphaOnceAndIsUndoable)
{
    struct Case {
        int channel;
        uint32_t alpha;
    };
    // Channel 0 sets alpha to 0 and channel 1 sets it to 255. The colour bits below stay as they
    // are.
    for (const Case k : {Case{0, 0x00000000u}, Case{1, 0xFF000000u}}) {
        SCOPED_TRACE(k.channel);
        ClearUndoHistory();
        // The starting alpha 0x7F differs from both results, so every vertex touched shows up as
        // changed. The low bits vary by vertex: i = 2 gives 0x7F020406.
        for (size_t i = 0; i < terrain.m_Colors.size(); ++i)
            terrain.m_Colors[i] = 0x7F000000u | uint32_t(i * 0x010203u);
        const TerrainMeshSnapshot before = Snap(terrain);
        // The layer the faces already hold: only the colours change, and that is still one step.
        Stroke({{2.0f, 0.0f, 2.0f}, {2.2f, 0.0f, 2.0f}}, k.channel, k.channel, true);
        ASSERT_EQ(GetUndoCount(), 1);
        int changed = 0;
        for (size_t i = 0; i < terrain.m_Colors.size(); ++i) {
            if (terrain.m_Colors[i] == before.Colors[i])
                continue;
            ++changed;
            EXPECT_EQ(terrain.m_Colors[i], (before.Colors[i] & 0x00FFFFFFu) | k.alpha);
        }
        // Keeps the loop from passing when nothing was painted.
        EXPECT_GT(changed, 3);
        UndoLast();
        EXPECT_TRUE(SameMesh(Snap(terrain), before));
    }
}

TEST_F(TexturePaint, AFaceWithoutAMaterialCountsAsEmptySlots)
{
    const GridShape g;
    const uint32_t face = GridFace(g, 2, 2);
    // The list has one material, so index 99 refers to none.
    terrain.m_Faces[face].material = 99;
    terrain.m_Faces[face + 1].material = 99;
    // The faces were edited directly, so the leaves must be built again to match them.
    terrain.RebuildQuadTree();
    Stroke({{2.5f, 0.0f, 2.5f}}, 3, 0, false, 0.1f);
    ASSERT_EQ(terrain.m_Materials.size(), 2u);
    // The new material has only the painted slot filled. Nothing is borrowed from material 0.
    EXPECT_EQ(terrain.m_Materials[1].Layers[0], Layer(3));
    EXPECT_EQ(terrain.m_Materials[1].Layers[1], nullptr);
    EXPECT_EQ(terrain.m_Materials[1].Layers[2], nullptr);
    EXPECT_EQ(terrain.m_Faces[face].material, 1u);
    UndoLast();
    // Undo restores the index exactly as it was, even though it names no material.
    EXPECT_EQ(terrain.m_Faces[face].material, 99u);
}

// The stroke's record finds its leaves in the tree the flip rebuilt twice.
TEST_F(TexturePaint, UndoAfterAnotherRecordRebuiltTheTree)
{
    const TerrainMeshSnapshot before = Snap(terrain);
    Stroke({{1.5f, 0.0f, 1.5f}}, 3, 0, false);
    const TerrainMeshSnapshot painted = Snap(terrain);
    const Vector3 c(1.5f, 0.0f, 1.5f);
    // The flip records a step of its own, so the first undo takes back the flip and the second the
    // stroke.
    terrain.FlipFacesInSphere(&c, 0.5f);
    UndoLast();
    EXPECT_TRUE(SameMesh(Snap(terrain), painted));
    UndoLast();
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
    EXPECT_EQ(terrain.m_Materials.size(), 1u);
    EXPECT_TRUE(GroupsMatchFaces(terrain));
    RedoNext();
    EXPECT_TRUE(SameMesh(Snap(terrain), painted));
    EXPECT_TRUE(GroupsMatchFaces(terrain));
}

// The materials a redo brings back point at the layers as they are then, also at a layer deleted
// and restored (a new record) since the stroke.
TEST_F(TexturePaint, RedoFindsALayerRestoredSinceTheStroke)
{
    Stroke({{2.0f, 0.0f, 2.0f}}, 3, 1, false);
    // Kept only to compare addresses: the removal destroys the layer it points at.
    TerrainTexture* const deleted = Layer(3);
    ASSERT_TRUE(terrain.RemoveTexture(3, true));
    // Holds the freed record's memory, so the restored layer cannot share its address.
    const auto holder = std::make_unique<TerrainTexture>();
    UndoLast();   // the layer comes back as a new record
    ASSERT_NE(Layer(3), deleted);
    UndoLast();   // the stroke's material goes
    ASSERT_EQ(terrain.m_Materials.size(), 1u);
    // The material must be rebuilt with the present layer 3. The pointer from the time of the
    // stroke would refer to a destroyed layer.
    RedoNext();
    ASSERT_EQ(terrain.m_Materials.size(), 2u);
    EXPECT_EQ(terrain.m_Materials[1].Layers[1], Layer(3));
    EXPECT_EQ(terrain.m_Materials[1].Layers[0], Layer(0));
    RedoNext();   // the layer is deleted again, and the slot with it
    EXPECT_EQ(terrain.m_Materials[1].Layers[1], nullptr);
}

TEST_F(TexturePaint, SortingOneMaterialGivesOneGroup)
{
    ForEachLeaf(terrain.m_RootNode.get(), [&](TerrainRenderLeaf& leaf) {
        terrain.SortFacesByMaterial(&leaf);
        ASSERT_EQ(leaf.Groups.size(), 1u);
        EXPECT_EQ(leaf.Groups[0].First, 0);
        EXPECT_EQ(leaf.Groups[0].Count, int32_t(leaf.Faces.size()));
        // The same triangles, in an order of the sort's choosing.
        std::multiset<std::array<uint16_t, 3>> drawn, listed;
        // The order of the triangles is ignored, but the order of indices inside each one counts,
        // so sorting must not turn a triangle round.
        for (size_t i = 0; i + 2 < leaf.Triangles.size(); i += 3) {
            drawn.insert({leaf.IndexCopy[i], leaf.IndexCopy[i + 1], leaf.IndexCopy[i + 2]});
            listed.insert({leaf.Triangles[i], leaf.Triangles[i + 1], leaf.Triangles[i + 2]});
        }
        EXPECT_EQ(drawn, listed);
    });
}

TEST_F(TexturePaint, EndWithoutStrokeAndBadArguments)
{
    // Ending a stroke that never began is harmless and records nothing.
    terrain.PaintTexture(nullptr, 1.0f, 0, 0, false);
    EXPECT_EQ(GetUndoCount(), 0);
    const Vector3 c(2.0f, 0.0f, 2.0f);
    terrain.PaintTexture(&c, 1.0f, 3, 1, false);
    EXPECT_TRUE(terrain.m_InTextureAction);
    // An out-of-range layer or channel paints nothing; the end of the stroke needs neither.
    terrain.PaintTexture(&c, 1.0f, 9, 1, false);
    // Only channels 0 and 1 can be painted, although a material has three slots.
    terrain.PaintTexture(&c, 1.0f, 0, 2, false);
    expectedErrors = 2;
    // The layer -1 does not matter here, because a null centre only ends the stroke. The one valid
    // dab still gives one undo step and one new material.
    terrain.PaintTexture(nullptr, 1.0f, -1, 0, false);
    EXPECT_FALSE(terrain.m_InTextureAction);
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_EQ(terrain.m_Materials.size(), 2u);
}

} // namespace
} // namespace Zint::Test

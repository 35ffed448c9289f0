// The terrain layers modifier: its face layer channel through face creation, cloning and deletion, the
// two moves between a layer and the material ids, the face selection, and what it saves.
#include "LoamcraftFixture.h"

#include "Loamcraft/PlugIn.h"
#include "Loamcraft/TerrainLayers.h"

#include "Platform/modelhost/SceneFile.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"

namespace Zint::Loamcraft::Test {
namespace {

using namespace Host;
using Entry = TerrainFaceChannel::Entry;

// Makes one entry per base, with the base in component 0 and the base plus one in component 1: 40
// becomes {40, 41, 0, 0}.
TerrainFaceChannel Channel(std::initializer_list<uint16_t> bases)
{
    TerrainFaceChannel c;
    for (uint16_t b : bases)
        c.Entries().push_back(Entry{b, uint16_t(b + 1), 0, 0});
    return c;
}

// Takes component 0 of each entry, so an entry made without a source shows up as 0. The other
// three components are not looked at.
std::vector<uint16_t> Bases(const TerrainFaceChannel& c)
{
    std::vector<uint16_t> out;
    for (const Entry& e : c.Entries())
        out.push_back(e[0]);
    return out;
}

TEST(TerrainFaceChannel, Operations)
{
    struct Case {
        const char* what;
        std::function<bool(TerrainFaceChannel&)> op;
        bool result;
        std::vector<uint16_t> bases;
    };
    // Each operation starts from {10, 20, 30}. The bool does not say whether anything changed:
    // cloning with an empty set returns true and leaves the bases alone. A range is a start and a
    // count, cut to what is there: FacesDeleted(1, 5) removes faces 1 and 2, while a start of 3,
    // already the face count, is refused. FaceCopy takes the source first, then the target.
    const Case cases[] = {
        {"create inside", [](auto& c) { return c.FacesCreated(1, 2); }, true, {10, 0, 0, 20, 30}},
        {"create past the end is clamped", [](auto& c) { return c.FacesCreated(9, 1); }, true, {10, 20, 30, 0}},
        {"create none", [](auto& c) { return c.FacesCreated(0, 0); }, false, {10, 20, 30}},
        {"clone flagged", [](auto& c) { return c.FacesClonedAndAppended({true, false, true}); }, true, {10, 20, 30, 10, 30}},
        {"clone a short set", [](auto& c) { return c.FacesClonedAndAppended({false, true}); }, true, {10, 20, 30, 20}},
        {"clone nothing", [](auto& c) { return c.FacesClonedAndAppended({}); }, true, {10, 20, 30}},
        {"delete a set", [](auto& c) { return c.FacesDeleted(BitArray{true, false, true, true}); }, true, {20}},
        {"delete a range", [](auto& c) { return c.FacesDeleted(1u, 5u); }, true, {10}},
        {"delete past the end", [](auto& c) { return c.FacesDeleted(3u, 1u); }, false, {10, 20, 30}},
        {"copy", [](auto& c) { return c.FaceCopy(2, 0); }, true, {30, 20, 30}},
        {"copy out of range", [](auto& c) { return c.FaceCopy(3, 0); }, false, {10, 20, 30}},
        {"interpolate takes the first source",
         [](auto& c) {
             // The weights do not pick the source: face 2 comes first in src with 0.1 and still
             // wins over face 1 with 0.9, so target face 0 gets 30.
             const uint32_t src[2] = {2, 1};
             const float w[2] = {0.1f, 0.9f};
             return c.FaceInterpolate(2, src, w, 0);
         },
         true, {30, 20, 30}},
        {"interpolate without weights",
         [](auto& c) {
             const uint32_t src[1] = {2};
             return c.FaceInterpolate(1, src, nullptr, 0);
         },
         false, {10, 20, 30}},
        {"interpolate from every face",
         [](auto& c) {
             // Three sources for a channel of three faces are refused, where two of three passed
             // above; face 0 keeps its 10.
             const uint32_t src[3] = {0, 1, 2};
             const float w[3] = {1, 1, 1};
             return c.FaceInterpolate(3, src, w, 0);
         },
         false, {10, 20, 30}},
        {"append", [](auto& c) { return c.AppendChannel(Channel({40})); }, true, {10, 20, 30, 40}},
        {"all deleted", [](auto& c) { c.AllFacesDeleted(); return true; }, true, {}},
    };
    for (const Case& c : cases) {
        TerrainFaceChannel ch = Channel({10, 20, 30});
        EXPECT_EQ(c.op(ch), c.result) << c.what;
        EXPECT_EQ(Bases(ch), c.bases) << c.what;
    }
    std::vector<uint8_t> bytes;
    Channel({1, 2}).Save(bytes);
    // A saved channel is 4 bytes followed by 8 per entry (four 16-bit components), so two entries
    // make 20. Load refuses 19, one byte short of the second entry's end.
    ASSERT_EQ(bytes.size(), 4u + 16u);
    TerrainFaceChannel back;
    ASSERT_TRUE(back.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(back.Entries(), Channel({1, 2}).Entries());
    EXPECT_FALSE(back.Load(bytes.data(), bytes.size() - 1));
}

TEST(TerrainFaceChannel, FollowsTheMeshFaces)
{
    Mesh mesh;
    mesh.setNumVerts(3);
    mesh.setNumFaces(3);
    auto chan = TerrainFaceChannel::CreateChannel();
    *chan = Channel({10, 20, 30});
    // The three entries match the mesh's three faces from the start. chan is empty after the move,
    // so bases() looks the channel up on the mesh by its id.
    mesh.FaceData().AddFaceDataChan(std::move(chan));
    auto bases = [&] { return Bases(*dynamic_cast<TerrainFaceChannel*>(mesh.FaceData().GetFaceDataChan(kTerrainFaceChannelID))); };
    mesh.setNumFaces(5);
    EXPECT_EQ(bases(), (std::vector<uint16_t>{10, 20, 30, 0, 0}));
    mesh.CloneFaces({false, true});
    EXPECT_EQ(bases(), (std::vector<uint16_t>{10, 20, 30, 0, 0, 20}));
    // Faces 0 and 2 go; faces 1, 3, 4 and 5 close up in their old order and give 20, 0, 0, 20.
    mesh.DeleteFaceSet({true, false, true});
    EXPECT_EQ(bases(), (std::vector<uint16_t>{20, 0, 0, 20}));
    const Mesh copy = mesh;
    EXPECT_EQ(Bases(*dynamic_cast<TerrainFaceChannel*>(copy.FaceData().GetFaceDataChan(kTerrainFaceChannelID))), bases());
}

class LayersTest : public LoamcraftTest {};

TEST_F(LayersTest, MovesBetweenLayersAndMaterialIds)
{
    // The class directory lists four classes; the modifier's descriptor is there all the same.
    EXPECT_EQ(LibNumberClasses(), 4);
    EXPECT_EQ(LibClassDesc(4), nullptr);
    ASSERT_NE(TerrainLayersClassDesc().GetParamBlockDescByID(0), nullptr);
    EXPECT_EQ(TerrainLayersClassDesc().GetParamBlockDescByID(0)->params[0].int_name, "selected");

    HostScene scene;
    auto* tri = scene.Make<TriObject>();
    tri->mesh.setNumVerts(3);
    tri->mesh.setNumFaces(4);
    for (int f = 0; f < 4; ++f)
        tri->mesh.faces[size_t(f)].setMatID(MtlID(f + 5));
    auto* derived = scene.Make<IDerivedObject>(tri);
    // release() gives up the first owner so that the cast pointer can go into a new unique_ptr,
    // which is handed to the scene. mod is a plain pointer and must not be deleted here.
    auto* mod = scene.Adopt(std::unique_ptr<TerrainLayers>(static_cast<TerrainLayers*>(TerrainLayersClassDesc().Create().release())));
    ASSERT_NE(mod, nullptr);
    derived->AddModifier(mod);
    INode* node = scene.CreateNode("Zint.Terrain");
    node->SetObjectRef(derived);
    // Reads the ids from the evaluated mesh at the top of the modifier stack, not from tri->mesh.
    // Each call evaluates the node again, so an operation started before it shows in the result.
    auto ids = [&] {
        const Mesh& m = static_cast<TriObject*>(node->EvalWorldState(0).obj)->mesh;
        std::vector<int> out;
        for (int f = 0; f < m.getNumFaces(); ++f)
            out.push_back(m.getFaceMtlIndex(f));
        return out;
    };
    // Collects component l of each entry. The base mesh was given no channel, so the one found
    // here comes from the modifier.
    auto layer = [&](int l) {
        const Mesh& m = static_cast<TriObject*>(node->EvalWorldState(0).obj)->mesh;
        const auto* c = dynamic_cast<const TerrainFaceChannel*>(m.FaceData().GetFaceDataChan(kTerrainFaceChannelID));
        std::vector<int> out;
        for (const Entry& e : c->Entries())
            out.push_back(e[size_t(l)]);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(layer(1), (std::vector<int>{0, 0, 0, 0}));

    // Through the rollout: "Splat Layer", then "Mesh -> Layer".
    TerrainLayersRollout rollout(*mod);
    ASSERT_TRUE(rollout.Create(kLayersRollout, nullptr));
    auto* combo = rollout.GetControl<gui::ComboBox>(kLayerCombo);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 4);
    combo->SetCurSel(1);
    // Setting a combo's selection in code raises no CBN_SELCHANGE in Win32, so the test sends the
    // notification that makes the modifier follow.
    rollout.SendMessage(WM_COMMAND, gui::MakeWParam(kLayerCombo, CBN_SELCHANGE), 0);
    EXPECT_EQ(mod->CurrentLayer(), 1);
    rollout.PressButton(kMeshToLayer);
    EXPECT_EQ(layer(1), (std::vector<int>{5, 6, 7, 8}));

    // An untouched layer shown as the material ids sets them all to 0; the splat layer brings them back.
    mod->SetCurrentLayer(2);
    // The button acts on the modifier's current layer, 2, although the test last set the combo to
    // 1; layer 1 would have given 5 to 8.
    rollout.PressButton(kLayerToMesh);
    EXPECT_EQ(ids(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ids(), (std::vector<int>{0, 0, 0, 0}));  // the move happens once, the ids stay
    mod->SetCurrentLayer(1);
    // Operation 1 is the layer-to-mesh move. Layer 1 still holds 5 to 8 because the move before it
    // changed the ids and left this layer alone.
    mod->StartOperation(1);
    EXPECT_EQ(ids(), (std::vector<int>{5, 6, 7, 8}));

    // Selected faces only: at the face level only face 2 is taken; at another level all are.
    tri->mesh.selLevel = MESH_FACE;
    tri->mesh.faceSel = {false, false, true};
    // The new ids go on the base mesh, beneath the modifier. Face 3 is not selected, so its 41
    // must stay out of the layer at the face level.
    tri->mesh.faces[2].setMatID(40);
    tri->mesh.faces[3].setMatID(41);
    mod->SetCurrentLayer(3);
    mod->StartOperation(2);
    EXPECT_EQ(layer(3), (std::vector<int>{0, 0, 40, 0}));
    tri->mesh.selLevel = MESH_OBJECT;
    // Operation 2, the mesh-to-layer move, runs again on the same layer: at the object level
    // faceSel no longer counts, and faces 0, 1 and 3 are filled in too.
    mod->StartOperation(2);
    EXPECT_EQ(layer(3), (std::vector<int>{5, 6, 40, 41}));
    rollout.GetControl<gui::Button>(kSelectedOnly)->Click();
    EXPECT_FALSE(mod->SelectedOnly());

    // What the instance saves loads back; a short chunk is refused.
    ASSERT_EQ(mod->Instances().size(), 1u);
    std::vector<uint8_t> bytes;
    mod->Instances()[0]->Save(bytes);
    TLocalData back(mod, 0);
    ASSERT_TRUE(back.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(back.numFaces, 4);
    EXPECT_EQ(back.materialIds, mod->Instances()[0]->materialIds);
    EXPECT_EQ(back.channel.Entries(), mod->Instances()[0]->channel.Entries());
    // The four channel entries alone take 32 bytes, so 12 cannot hold the instance.
    EXPECT_FALSE(back.Load(bytes.data(), 12));
    std::vector<uint8_t> modBytes;
    mod->Save(modBytes);
    auto clone = mod->CloneModifier();
    // The clone is put on layer 0 first, so the 3 read afterwards can only come from the loaded
    // bytes.
    clone->SetCurrentLayer(0);
    ASSERT_TRUE(clone->Load(modBytes.data(), modBytes.size()));
    EXPECT_EQ(clone->CurrentLayer(), 3);
    rollout.DestroyWindow();
}

TEST_F(LayersTest, LayerValuesTravelInTheTextForm)
{
    HostScene scene;
    auto* tri = scene.Make<TriObject>();
    tri->mesh.setNumVerts(3);
    tri->mesh.setNumFaces(2);
    auto chan = TerrainFaceChannel::CreateChannel();
    chan->Entries() = {Entry{1, 2, 3, 4}, Entry{5, 6, 7, 8}};
    tri->mesh.FaceData().AddFaceDataChan(std::move(chan));
    // The node is saved without a modifier, so the layer values have to travel with the mesh
    // itself.
    scene.CreateNode("Zint.Terrain")->SetObjectRef(tri);
    std::string error;
    ASSERT_TRUE(SaveSceneFile(Path("layers.zscene"), scene, error)) << error;

    HostScene back;
    ASSERT_TRUE(LoadSceneFile(Path("layers.zscene"), back, error)) << error;
    auto* base = static_cast<TriObject*>(back.FindNode("Zint.Terrain")->GetObjectRef());
    auto* derived = back.Make<IDerivedObject>(base);
    auto* mod = back.Make<TerrainLayers>();
    derived->AddModifier(mod);
    // The derived object takes the place of the loaded mesh object it sits on; with the node still
    // on the mesh, evaluation would bypass the modifier.
    back.FindNode("Zint.Terrain")->SetObjectRef(derived);
    mod->SetCurrentLayer(2);
    back.FindNode("Zint.Terrain")->EvalWorldState(0);
    mod->StartOperation(1);
    const Mesh& m = static_cast<TriObject*>(back.FindNode("Zint.Terrain")->EvalWorldState(0).obj)->mesh;
    // Layer 2 is component 2 of an entry: 3 in {1, 2, 3, 4} and 7 in {5, 6, 7, 8}.
    EXPECT_EQ(m.getFaceMtlIndex(0), 3);
    EXPECT_EQ(m.getFaceMtlIndex(1), 7);
    EXPECT_NE(dynamic_cast<const TerrainFaceChannel*>(m.FaceData().GetFaceDataChan(kTerrainFaceChannelID)), nullptr);
}

}  // namespace
}  // namespace Zint::Loamcraft::Test

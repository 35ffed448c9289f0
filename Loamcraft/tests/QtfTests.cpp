// Terrain files: the collector's rules, the writer read back by the editor's terrain reader, a terrain
// the editor saved imported here, the round trip export -> import -> export, and damaged files.
#include "LoamcraftFixture.h"

#include "Loamcraft/MessageList.h"
#include "Loamcraft/QuorinImport.h"
#include "Loamcraft/TerrainCollector.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Material.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/MessageBox.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <cstring>
#include <filesystem>

namespace Zint::Loamcraft::Test {
namespace {

using namespace Host;

// Ties the tests that need a temporary folder, captured messages or scripted dialog answers to the
// shared fixture. Tests that only parse bytes in memory use plain TEST instead.
class QtfTest : public LoamcraftTest {
protected:
    // Imports the file into a new scene; null when the import failed.
    INode* Import(HostScene& scene, const std::string& path)
    {
        // A failed import gives null even when the scene already holds a terrain, because the
        // result of DoImport is tested before the node is looked up. The lookup goes by name, so
        // after a second import into one scene it tells that the import worked, not which node is
        // the new one. TakeMessages runs on both paths, before the result is known to the test.
        Interface ip(scene);
        ImpInterface ii(scene);
        QuorinImport importer;
        const int done = importer.DoImport(path.c_str(), &ii, &ip, true);
        TakeMessages();
        return done ? scene.FindNode("Zint.Terrain") : nullptr;
    }
};

TEST_F(QtfTest, EditorReadsWhatIsWritten)
{
    GridScene g;
    g.materials = 2;
    // Columns 0 and 1 take material 0, columns 2 and 3 material 1. With two faces to a cell, faces
    // 0 to 3 of the first row get 0 and faces 4 to 7 get 1; the checks on faces 0 and 7 rely on
    // that.
    g.materialOf = [](int c, int) { return c < 2 ? 0 : 1; };
    // The axes have different slopes, so a mix-up of x and y would show: (20, 10) gives 20, while
    // (10, 20) would give 25.
    g.height = [](float x, float y) { return x * 0.5f + y; };
    auto scene = MakeGridScene(g);
    ASSERT_EQ(ExportQtf(*scene, Path("t.qtf")), ExportResult::Exported);
    EXPECT_TRUE(Messages().empty());

    Terrain t;
    ASSERT_TRUE(t.ImportFile(Path("t.qtf").c_str()));
    // Four by four cells have 5 x 5 = 25 corners and 4 x 4 x 2 = 32 faces. These are asserted
    // because the indexing below depends on them.
    ASSERT_EQ(t.m_Vertices.size(), 25u);
    ASSERT_EQ(t.m_Faces.size(), 32u);
    // The host's (x, y, height) arrives as (x, height, y); the normals point up.
    const Vector3 p = t.m_Vertices[1 * 5 + 2];
    EXPECT_FLOAT_EQ(p.x, 20.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 20.0f * 0.5f + 10.0f);
    EXPECT_GT(t.m_Normals[6].y, 0.5f);
    EXPECT_EQ(t.m_NumTexChannels, 2);
    // All four bytes agree because the top byte is written as the mean of red, green and blue,
    // which for an even grey is the grey itself.
    EXPECT_EQ(t.m_Colors[0], 0x7F7F7F7Fu);
    // v is stored as 1 - v.
    EXPECT_FLOAT_EQ(t.m_TexChannels[0][5 * 5 - 1].u, 1.0f);
    // Entry 24 is the far corner of the grid, where the host has v = 1, so the file holds 1 - 1 =
    // 0.
    EXPECT_FLOAT_EQ(t.m_TexChannels[0][5 * 5 - 1].v, 0.0f);
    ASSERT_EQ(t.m_Textures.size(), 2u);
    EXPECT_EQ(t.m_Textures[0]->TextureName, "tex0.tga");
    ASSERT_EQ(t.m_Materials.size(), 2u);
    EXPECT_STREQ(t.m_Materials[0].Name, "Generic");
    EXPECT_STREQ(t.m_Materials[1].Name, "Stone");
    EXPECT_EQ(t.m_Materials[1].Specular[1], 255);
    EXPECT_EQ(t.m_Faces[0].material, 0u);
    EXPECT_EQ(t.m_Faces[7].material, 1u);
}

TEST_F(QtfTest, ExportImportExportIsByteStable)
{
    GridScene g;
    g.materials = 3;
    // The first row's cells take 0, 1, 2, 0, so each of the three materials is in use and they are
    // first met in index order. A texture that no face uses is left out of the file, so the round
    // trip would then cover less.
    g.materialOf = [](int c, int r) { return (c + r) % 3; };
    // Both slopes are exact in binary, so the heights lose nothing on the way: at (10, 10) the
    // height is 10 - 2.5 = 7.5.
    g.height = [](float x, float y) { return x - y * 0.25f; };
    auto scene = MakeGridScene(g);
    ASSERT_EQ(ExportQtf(*scene, Path("a.qtf")), ExportResult::Exported);
    HostScene back;
    INode* node = Import(back, Path("a.qtf"));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetMtl(), nullptr);
    EXPECT_EQ(node->GetMtl()->GetName(), "TerrainMaterial #1");
    // Submaterials are indexed from 0 but named from 001. The surface travels in the name's tag,
    // and the second export has to find it there again for the bytes to match.
    EXPECT_EQ(node->GetMtl()->GetSubMtl(1)->GetName(), "TerrainMat002<surface=Stone>");
    ASSERT_EQ(ExportQtf(back, Path("b.qtf")), ExportResult::Exported);
    // Comparing whole files also covers what no check names, such as the flags, the counts and the
    // order of the layers.
    EXPECT_EQ(FileBytes(Path("a.qtf")), FileBytes(Path("b.qtf")));

    // A second import into the same scene takes free names.
    ASSERT_NE(Import(back, Path("a.qtf")), nullptr);
    EXPECT_GE(back.Materials().FindMtlByName("TerrainMat001"), 0);
    EXPECT_GE(back.Materials().FindMtlByName("TerrainMaterial #2"), 0);
}

TEST_F(QtfTest, EditorTerrainGoesThroughTheHostAndBack)
{
    Terrain editor;
    MakeEditorTerrain(editor);
    ASSERT_TRUE(editor.ExportFile(Path("editor.qtf").c_str()));
    HostScene scene;
    ASSERT_NE(Import(scene, Path("editor.qtf")), nullptr);
    ASSERT_EQ(ExportQtf(scene, Path("back.qtf")), ExportResult::Exported);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Messages().empty()) << Messages().front();

    Terrain back;
    ASSERT_TRUE(back.ImportFile(Path("back.qtf").c_str()));
    ASSERT_EQ(back.m_Normals.size(), editor.m_Vertices.size());
    // The file written back is the editor's, with what the terrain file export writes its own way:
    // - layer flags 2 (colours present) and no tangents;
    // - the normals its own, from the faces: area weighted, unit length, upward here;
    // - each colour's top byte the grey of its red, green and blue, (r + g + b) / 3;
    // - the layers in the order the materials first use them (diffuse, blender, light), where the
    //   editor keeps its own list's order; the materials sorted by their layer indices.
    // (A glossiness travels as the host's shininess, glossiness / 100 in a float, and comes back as
    // shininess x 100: most values, such as the sample's 10 and 12.3 here, come back exactly; some,
    // such as 7.5, come back one float step away.)
    Terrain expected;
    MakeEditorTerrain(expected);
    expected.m_LayerFlags = 2;
    expected.m_Tangents.clear();
    std::vector<Vector3> sums(expected.m_Vertices.size());
    for (const Zint::TerrainFace& f : expected.m_Faces) {
        const Vector3& a = expected.m_Vertices[f.index0];
        // The cross product is left at its full length, twice the face's area, which is what
        // weights the sum by area. The operand order decides the side: with index0 at the origin,
        // index1 at (1, 0, 0) and index2 at (0, 0, 1) it gives (0, 1, 0), upward; swapped, it
        // would point down.
        const Vector3 n = (expected.m_Vertices[f.index2] - a).Cross(expected.m_Vertices[f.index1] - a);
        for (uint32_t v : {f.index0, f.index1, f.index2})
            sums[v] = sums[v] + n;
    }
    for (size_t v = 0; v < sums.size(); ++v) {
        sums[v].Normalize();
        // Adding the faces in another order can change the last bits of a float sum, so the
        // normals are compared with a tolerance.
        EXPECT_NEAR(back.m_Normals[v].x, sums[v].x, 1e-5f) << v;
        EXPECT_NEAR(back.m_Normals[v].y, sums[v].y, 1e-5f) << v;
        EXPECT_NEAR(back.m_Normals[v].z, sums[v].z, 1e-5f) << v;
    }
    // Once checked, the normals are taken over as they came back; otherwise a difference in the
    // last bit would fail the byte comparison at the end.
    expected.m_Normals = back.m_Normals;
    for (uint32_t& c : expected.m_Colors) {
        // The conversion to a byte truncates: red 100 with no green or blue has a mean of 33.33
        // and gives 33. Pure red, 0xFF0000, gives 85 and becomes 0x55FF0000.
        const float grey = (float(c >> 16 & 0xFF) / 255.0f + float(c >> 8 & 0xFF) / 255.0f + float(c & 0xFF) / 255.0f) / 3.0f;
        c = (c & 0xFFFFFFu) | uint32_t(grey * 255.0f) << 24;
    }
    std::swap(expected.m_Textures[1], expected.m_Textures[2]);  // grass, sand (meadow), rock
    // The expected file goes through the editor's own writer, so both files have to agree on
    // layout as well as on values.
    ASSERT_TRUE(expected.ExportFile(Path("expected.qtf").c_str()));
    EXPECT_EQ(FileBytes(Path("back.qtf")), FileBytes(Path("expected.qtf")));
}

TEST_F(QtfTest, TerrainTheEditorSavedImports)
{
    Terrain t;
    Zint::Test::GridShape grid;
    grid.columns = 3;
    grid.rows = 2;
    grid.channels = 2;
    // Vertex 5, checked below, is column 1 of row 1 with four vertices to a row. At x = 1, z = 1
    // the height is 1 + 2 = 3, and the unequal weights would expose swapped axes.
    grid.height = [](float x, float z) { return x + 2 * z; };
    Zint::Test::FillGrid(t, grid);
    t.m_Materials.resize(1);
    ASSERT_TRUE(t.ExportFile(Path("editor.qtf").c_str()));

    HostScene scene;
    INode* node = Import(scene, Path("editor.qtf"));
    ASSERT_NE(node, nullptr);
    auto* tri = dynamic_cast<TriObject*>(node->GetObjectRef());
    ASSERT_NE(tri, nullptr);
    const Mesh& mesh = tri->GetMesh();
    // Three by two cells give 4 x 3 = 12 vertices and 3 x 2 x 2 = 12 faces; the two counts are
    // equal only by chance.
    ASSERT_EQ(mesh.getNumVerts(), 12);
    ASSERT_EQ(mesh.getNumFaces(), 12);
    // Back in the host's axes: (x, z, height).
    EXPECT_EQ(mesh.verts[5], Point3(1, 1, 3));
    // The terrain's two texture channels arrive as the host's map channels 1 and 2, because
    // channel 0 holds the vertex colours.
    EXPECT_TRUE(mesh.mapSupport(2));
    // The colours' red, green and blue; the top byte is the editor's blend alpha.
    EXPECT_EQ(mesh.mapVerts(0)[0], Point3(128 / 255.0f, 128 / 255.0f, 128 / 255.0f));
    EXPECT_EQ(node->GetMtl(), nullptr);  // no texture layers: no material
    EXPECT_TRUE(mesh.IsValid());
}

TEST_F(QtfTest, CollectionRefusesWhatItCannotExport)
{
    struct Case {
        const char* what;
        std::function<void(HostScene&, INode&)> damage;
        const char* message;
    };
    // Each entry breaks one thing in a scene that otherwise exports, and names the warning that
    // must explain it. The surface of 256 characters is the shortest one over the limit.
    const Case cases[] = {
        {"no material", [](HostScene&, INode& n) { n.SetMtl(nullptr); }, "WARNING: No materials found. Export can't continue"},
        {"mirrored", [](HostScene&, INode& n) { n.SetObjOffsetScale(ScaleValue(Point3(-1, 1, 1))); },
         "WARNING: Mirrored object Zint.Terrain not supported"},
        {"no channels",
         [](HostScene&, INode& n) {
             // Both host channels are removed, yet the warning speaks of channel 0: the collector
             // counts from 0, which is the host's map channel 1.
             Mesh& m = static_cast<TriObject*>(n.GetObjectRef())->GetMesh();
             m.setMapSupport(1, false);
             m.setMapSupport(2, false);
         },
         "WARNING: Map channel 0 not found in Zint.Terrain"},
        {"no faces", [](HostScene&, INode& n) { static_cast<TriObject*>(n.GetObjectRef())->GetMesh().setNumFaces(0); },
         "WARNING: Node Zint.Terrain have zero verts or faces."},
        {"surface over 255 characters",
         [](HostScene&, INode& n) { n.GetMtl()->GetSubMtl(0)->SetName("Grass<surface=" + std::string(256, 'm') + ">"); },
         "WARNING: Surface text of material <Grass<surface=mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm> in "
         "Zint.Terrain is longer than 255 characters"},
    };
    for (const Case& c : cases) {
        // A new scene for each case keeps the damage of one from being the reason another fails.
        auto scene = MakeGridScene(GridScene());
        c.damage(*scene, *scene->FindNode("Zint.Terrain"));
        EXPECT_EQ(ExportQtf(*scene, Path("x.qtf")), ExportResult::Failed) << c.what;
        EXPECT_TRUE(HasMessage(c.message)) << c.what;
        EXPECT_TRUE(HasMessage("ERROR: Failed to create mesh")) << c.what;
        // The refusal has to come before the file is created. The cases share one file name, so a
        // file left behind by one would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(Path("x.qtf"))) << c.what;
    }
}

TEST_F(QtfTest, FaceMaterialsSeamsColoursAndUnusedTextures)
{
    GridScene g;
    g.columns = g.rows = 2;
    g.materials = 3;
    // Without colours in the scene, the collector must drop the colour flag it was asked for and
    // fill the vertices with opaque white.
    g.colours = false;
    // Material 2 is used by no face: its texture is neither written nor copied.
    g.materialOf = [](int c, int r) { return c == 0 && r == 0 ? 7 : c; };
    auto scene = MakeGridScene(g, TempDir());
    // A seam: face 0's corners take their own coordinates in channel 1.
    Mesh& mesh = static_cast<TriObject*>(scene->FindNode("Zint.Terrain")->GetObjectRef())->GetMesh();
    // Face 0 gets three new map vertices at the end of the list while the other faces keep the old
    // ones. Each of its corners then differs from its neighbours' and needs a vertex of its own,
    // which takes the 9 vertices to 12.
    const int base = mesh.getNumMapVerts(1);
    mesh.setNumMapVerts(1, base + 3);
    for (int k = 0; k < 3; ++k) {
        mesh.mapVerts(1)[base + k] = UVVert(0.5f + float(k), 0.25f, 0);
        mesh.mapFaces(1)[0].t[k] = uint32_t(base + k);
    }
    // Face 3 lies in cell (1, 0) and would have had material 1. With the id 0xFFFF it counts as
    // unassigned and falls back to 0, while face 2 of the same cell keeps 1.
    mesh.faces[3].setMatID(0xFFFF);
    // The last byte tells the textures apart, so the comparison below proves that the right one
    // was copied. All three files exist, so tex2 can be missing from the copies only because no
    // face uses it.
    for (int i = 0; i < 3; ++i)
        WriteBytes(Path("tex" + std::to_string(i) + ".tga"), {1, 2, 3, uint8_t(i)});
    QtfSettings().copyTextures = true;

    TerrainCollector collector;
    {
        // The Interface ends with this block while the collector is read after it, so the results
        // must not depend on it.
        Interface ip(*scene);
        const int channels[4] = {0, 1, -1, -1};
        ASSERT_TRUE(collector.Collect(scene->FindNode("Zint.Terrain"), &ip, kLayerColors, channels));
    }
    EXPECT_EQ(collector.Flags(), 0u);
    EXPECT_EQ(collector.Vertices().size(), 9u + 3u);
    for (const TerrainVertex& v : collector.Vertices())
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(collector.Textures().size(), 2u);
    EXPECT_EQ(collector.Materials().size(), 2u);
    EXPECT_EQ(collector.Faces()[0].material, 0);
    EXPECT_EQ(collector.Faces()[3].material, 0);
    EXPECT_EQ(collector.Faces()[2].material, 1);
    // The direct run has listed its own warnings. They are cleared so that the messages checked
    // below can come only from the export.
    ClearMessageList();

    ASSERT_EQ(ExportQtf(*scene, Path("seam.qtf")), ExportResult::Exported);
    EXPECT_TRUE(HasMessage("WARNING: Vertex colors not defined"));
    EXPECT_TRUE(HasMessage("WARNING: Face 0 has invalid materialID assign. Assign 0"));
    EXPECT_TRUE(HasMessage("WARNING: Face 3 without assigned material found. Assign 0"));
    EXPECT_TRUE(HasMessage("Vertex count extended after texture channel 0: was( 9 ), now( 12 )"));
    EXPECT_EQ(FileBytes(Path("seam.qtf_Textures/tex1.tga")), (std::vector<uint8_t>{1, 2, 3, 1}));
    EXPECT_FALSE(std::filesystem::exists(Path("seam.qtf_Textures/tex2.tga")));
}

TEST_F(QtfTest, NodeSearchAndOptionsDialog)
{
    GridScene g;
    g.nodeName = "zint.TERRAIN";
    auto scene = MakeGridScene(g);
    // The selection only: the node is not selected.
    EXPECT_EQ(ExportQtf(*scene, Path("s.qtf"), true, SCENE_EXPORT_SELECTED), ExportResult::NoTerrain);
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().text, "No terrain nodes found");
    EXPECT_EQ(MessageBoxes().back().caption, "QuorinExport:");

    // Cancelling dialog 107 writes nothing and keeps the ticks.
    Answers().AnswerDialog(dlg107::kTemplate, [](gui::Dialog& d) {
        // The click turns the tick on and is not undone by the cancel, so copyTextures is true
        // afterwards.
        d.GetControl<gui::Button>(dlg107::kCopyTextures)->Click();
        return int(dlg107::kCancel);
    });
    EXPECT_EQ(ExportQtf(*scene, Path("c.qtf"), false), ExportResult::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(Path("c.qtf")));
    EXPECT_TRUE(QtfSettings().copyTextures);
    EXPECT_FALSE(QtfSettings().useTexturesFolder);
}

TEST(SurfaceTags, FromMaterialNames)
{
    // The key is matched in any case, spaces before the value are skipped, and the value ends at a
    // space, at the closing bracket or at the end of the name. A missing or empty tag gives
    // Generic. For the long name below, the text before the value takes 10 characters, which
    // leaves 511 - 10 = 501.
    const std::pair<const char*, const char*> cases[] = {
        {"Rock", "Generic"},           {"Rock<surface=Stone>", "Stone"}, {"Rock< Surface= Mud Wet>", "Mud"},
        {"Rock<color=Stone>", "Generic"}, {"Rock<surface=>", "Generic"},   {"Rock<surface=Ice", "Ice"},
    };
    for (const auto& [name, surface] : cases)
        EXPECT_EQ(SurfaceFromName(name), surface) << name;
    // The name is read within its 511 characters; the collector refuses a surface over 255.
    EXPECT_EQ(SurfaceFromName("a<surface=" + std::string(600, 'x') + ">").size(), 501u);
}

// ---- damaged files

std::vector<uint8_t> SmallQtf(uint32_t version = 0x102)
{
    // Builds the smallest complete terrain: one texture, one material, one channel, three vertices
    // and one face. Any change in what is written here moves the offsets below.
    std::vector<uint8_t> b;
    RecordWriter w(b);
    // The stored length counts the closing zero: "grass.dds" is written as 10 followed by ten
    // bytes.
    auto text = [&](const std::string& s) {
        w.U32(uint32_t(s.size() + 1));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    };
    w.U32(0x514E5446);
    w.U32(0);
    w.U32(version);
    w.U32(1);
    text("grass.dds");
    if (version == 0x102)
        w.U32(0);
    w.U32(1);
    w.I32(0), w.I32(-1), w.I32(-1);
    text("Generic");
    // Version 0x100 has no specular colour, level or gloss, so the reader has to supply them;
    // VersionsAndDamage checks the defaults.
    if (version >= 0x101) {
        w.U8(1), w.U8(2), w.U8(3);
        w.F32(0.5f), w.F32(20.0f);
    }
    w.U32(1);
    w.U32(2);
    if (version == 0x102)
        w.U32(0);
    w.U32(3);
    w.U32(1);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f})
        w.F32(f);
    for (int i = 0; i < 9; ++i)
        w.F32(0);
    for (int i = 0; i < 3; ++i)
        w.U32(0xFF000000u);
    // One channel with a u and a v for each of three vertices makes six floats.
    for (int i = 0; i < 6; ++i)
        w.F32(0.5f);
    w.U32(0), w.U32(1), w.U32(2);
    w.U16(0);
    return b;
}

// Offsets in SmallQtf's bytes (version 0x102).
constexpr size_t kTextureCount = 12, kNameLength = 16, kMaterialCount = 34, kSurfaceLength = 50;
// 93 is the first byte after the two counts. Positions and normals take 3 x 12 = 36 bytes each,
// colours 3 x 4 = 12 and coordinates 3 x 8 = 24, which puts the first face at 201.
constexpr size_t kChannels = 73, kVertexCount = 85, kFaceCount = 89, kFirstFace = 93 + 36 + 36 + 12 + 24;

// Copied bytewise because the offsets need not be multiples of four, such as 85. The four bytes
// must already exist; the vector does not grow.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(QtfRead, VersionsAndDamage)
{
    QtfData q;
    std::string error;
    ASSERT_TRUE(ParseQtf(SmallQtf().data(), SmallQtf().size(), q, error)) << error;
    EXPECT_EQ(q.positions.size(), 3u);
    EXPECT_EQ(q.materials[0].specular[2], 3);
    const auto old = SmallQtf(0x100);
    ASSERT_TRUE(ParseQtf(old.data(), old.size(), q, error)) << error;
    // q still held 3 from the newer version, so this also shows that the defaults overwrite old
    // values.
    EXPECT_EQ(q.materials[0].specular[0], 255);
    EXPECT_FLOAT_EQ(q.materials[0].level, 1.0f);
    EXPECT_FLOAT_EQ(q.materials[0].gloss, 10.0f);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The huge counts must be weighed against the bytes that remain without overflowing:
    // 0x40000000 entries of four bytes make 2^32, which is 0 in 32 bits. A second face would need
    // 14 more bytes than there are, and the truncated case loses half of the last face's material.
    const Case cases[] = {
        {"wrong magic", [](auto& b) { b[0] = 'X'; }},
        {"version 0x103", [](auto& b) { PutU32(b, 8, 0x103); }},
        {"huge texture count", [](auto& b) { PutU32(b, kTextureCount, 0x40000000u); }},
        {"name past the buffer", [](auto& b) { PutU32(b, kNameLength, 600); }},
        {"name past the end", [](auto& b) { PutU32(b, kNameLength, 0xFFFFFFF0u); }},
        {"huge material count", [](auto& b) { PutU32(b, kMaterialCount, 0x10000000u); }},
        {"surface past its limit", [](auto& b) { PutU32(b, kSurfaceLength, 200); }},
        {"five channels", [](auto& b) { PutU32(b, kChannels, 5); }},
        {"no vertices", [](auto& b) { PutU32(b, kVertexCount, 0); }},
        {"no faces", [](auto& b) { PutU32(b, kFaceCount, 0); }},
        {"vertices past the end", [](auto& b) { PutU32(b, kVertexCount, 0x7FFFFFFFu); }},
        {"faces past the end", [](auto& b) { PutU32(b, kFaceCount, 2); }},
        {"truncated", [](auto& b) { b.resize(b.size() - 1); }},
        {"empty", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        auto b = SmallQtf();
        c.damage(b);
        EXPECT_FALSE(ParseQtf(b.data(), b.size(), q, error)) << c.what;
    }
}

TEST_F(QtfTest, BadFaceIndicesAreRepairedAndListed)
{
    auto b = SmallQtf();
    // Four bytes into the face is its second index. 9 is out of range for three vertices, so the
    // face reads 0 9 2, as the message quotes it.
    PutU32(b, kFirstFace + 4, 9);
    WriteBytes(Path("bad.qtf"), b);
    HostScene scene;
    INode* node = Import(scene, Path("bad.qtf"));
    ASSERT_NE(node, nullptr);
    // A repaired file still imports; the repair appears in the message list and not in a box that
    // would stop the user.
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Wrong face index found 0 9 2 -> 3"});
    EXPECT_TRUE(static_cast<TriObject*>(node->GetObjectRef())->GetMesh().IsValid());

    // With a single vertex the repair stays on it.
    QtfData q;
    std::string error;
    std::vector<std::string> repairs;
    auto one = SmallQtf();
    PutU32(one, kVertexCount, 1);
    ASSERT_TRUE(ParseQtf(one.data(), one.size(), q, error, &repairs)) << error;
    EXPECT_EQ(q.faces, (std::vector<uint32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace Zint::Loamcraft::Test

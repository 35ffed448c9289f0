/*
 * Builds the tests' inputs from formulas and small shape structs, so that expected values can be
 * worked out by hand: a filled Terrain, a host scene around a grid mesh, and the bytes of a
 * terrain grid file. Around each test the fixture empties the error and message lists, and before
 * it also restores the default export settings. ExportQtf runs an exporter over a scene and then
 * calls TakeMessages, which keeps the error list's lines for HasMessage and closes the list, so
 * the next run starts without them.
 */
#include "LoamcraftFixture.h"

#include "Loamcraft/MessageList.h"
#include "Loamcraft/PlugIn.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Object.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace Zint::Loamcraft::Test {

using namespace Host;

// A terrain as the editor keeps it, laid out like the sample level's: one texture channel, vertex
// colours with the blend alpha in the top byte, layers grass, rock and sand, the meadow (grass over
// sand) in the hollows and the rock (rock over grass) on the tops.
void MakeEditorTerrain(Terrain& t)
{
    Zint::Test::GridShape grid;
    grid.columns = 6;
    grid.rows = 5;
    grid.spacing = 25.0f;
    grid.x0 = grid.z0 = -75.0f;
    // The heights fall on both sides of zero, for example 4.125 at (-75, -75) and -3.75 at (-75,
    // 0), which the split by height below needs to give both materials faces.
    grid.height = [](float x, float z) { return 0.05f * x - 0.03f * z + 0.001f * x * z; };
    Zint::Test::FillGrid(t, grid);
    // Every third vertex, from 0 on, gets alpha 0 and the others 0xFF; vertex 4 becomes
    // 0xFF4A8844. The low byte, 60 + 2 * i, fits 8 bits up to i = 97, so a much larger grid would
    // spill into the byte above.
    for (size_t i = 0; i < t.m_Colors.size(); ++i)
        t.m_Colors[i] = (i % 3 ? 0xFF000000u : 0u) | uint32_t(70 + i) << 16 | uint32_t(140 - i) << 8 | uint32_t(60 + 2 * i);
    for (const char* name : {"grass.dds", "rock.dds", "sand.dds"}) {
        auto layer = std::make_unique<Zint::TerrainTexture>();
        layer->TextureName = name;
        t.m_Textures.push_back(std::move(layer));
    }
    t.m_Textures[1]->MipCount = 3;
    t.m_Materials.resize(2);
    t.m_Materials[0].SetName("Meadow");
    // Layers hold bare pointers to textures that m_Textures owns, so the textures have to be there
    // first and stay there.
    t.m_Materials[0].Layers[0] = t.m_Textures[0].get();
    t.m_Materials[0].Layers[1] = t.m_Textures[2].get();
    t.m_Materials[1].SetName("Rock");
    t.m_Materials[1].Layers[0] = t.m_Textures[1].get();
    t.m_Materials[1].Layers[1] = t.m_Textures[0].get();
    t.m_Materials[1].Specular[0] = 40;
    t.m_Materials[1].Specular[2] = 200;
    t.m_Materials[1].SpecularIntensity = 0.7f;
    t.m_Materials[1].SpecularPower = 12.3f;
    // The first corner alone decides, so a face that crosses height zero goes wholly to one
    // material.
    for (Zint::TerrainFace& f : t.m_Faces)
        f.material = t.m_Vertices[f.index0].y > 0.0f ? 1 : 0;
    Zint::Test::BuildDerived(t);
}

std::unique_ptr<HostScene> MakeGridScene(const GridScene& g, const std::string& textureFolder)
{
    auto scene = std::make_unique<HostScene>();
    auto* tri = scene->Make<TriObject>();
    Mesh& mesh = tri->GetMesh();
    const int cols = g.columns + 1, rows = g.rows + 1;
    mesh.setNumVerts(cols * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float x = float(c) * g.spacing, y = float(r) * g.spacing;
            mesh.setVert(r * cols + c, x, y, g.height(x, y));
        }
    mesh.setNumFaces(2 * g.columns * g.rows);
    for (int r = 0, f = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c, f += 2) {
            // Corners a, b, e, d run counter-clockwise seen from above, so both triangles, split
            // along a to e, face up. With 5 vertices per row, quad (1, 1) has a = 6, b = 7, d = 11
            // and e = 12.
            const uint32_t a = uint32_t(r * cols + c), b = a + 1, d = a + uint32_t(cols), e = d + 1;
            mesh.faces[size_t(f)].setVerts(a, b, e);
            mesh.faces[size_t(f) + 1].setVerts(a, e, d);
            const MtlID id = MtlID(g.materialOf(c, r));
            mesh.faces[size_t(f)].setMatID(id);
            mesh.faces[size_t(f) + 1].setMatID(id);
        }
    // Gives map channel mp one map vertex per mesh vertex, in the same order, which is why the map
    // faces can reuse the mesh faces' corner indices.
    auto fillMap = [&](int mp, auto value) {
        mesh.setMapSupport(mp);
        mesh.setNumMapVerts(mp, mesh.getNumVerts());
        for (int v = 0; v < mesh.getNumVerts(); ++v)
            mesh.mapVerts(mp)[v] = value(mesh.verts[size_t(v)]);
        for (int f = 0; f < mesh.getNumFaces(); ++f)
            mesh.mapFaces(mp)[f].setTVerts(mesh.faces[size_t(f)].v[0], mesh.faces[size_t(f)].v[1], mesh.faces[size_t(f)].v[2]);
    };
    if (g.colours)
        fillMap(0, [&](const Point3&) { return VertColor(g.grey, g.grey, g.grey); });
    const float extentX = float(g.columns) * g.spacing, extentY = float(g.rows) * g.spacing;
    // Channel ch runs from 0 to ch over the grid: x = 20 of 40 gives u = 0.5 in channel 1 and 1 in
    // channel 2, so mixed-up channels show.
    for (int ch = 1; ch <= g.channels; ++ch)
        fillMap(ch, [&](const Point3& p) { return UVVert(p.x / extentX * float(ch), p.y / extentY * float(ch), 0); });
    INode* node = scene->CreateNode(g.nodeName);
    node->SetObjectRef(tri);
    MultiMtl* multi = NewDefaultMultiMtl(*scene, g.materials);
    multi->SetName("Terrain");
    static const char* const kNames[] = {"Grass", "Rock<surface=Stone>", "Sand", "Snow<surface=Ice>"};
    for (int i = 0; i < g.materials; ++i) {
        StdMat* m = NewDefaultStdMat(*scene);
        // The names repeat after four while the texture number goes on: material 4 is "Grass"
        // again but uses tex4.tga.
        m->SetName(kNames[i % 4]);
        m->SetSpecular({0.0f, 1.0f, 0.0f}, 0);
        m->SetShinStr(0.5f, 0);
        m->SetShininess(0.25f, 0);
        auto* bm = scene->Make<BitmapTex>();
        bm->SetMapName(textureFolder + "/tex" + std::to_string(i) + ".tga");
        m->SetSubTexmap(ID_DI, bm);
        multi->SetSubMtl(i, m);
        scene->Materials().Add(m);
    }
    scene->Materials().Add(multi);
    node->SetMtl(multi);
    return scene;
}

std::vector<uint8_t> MakeZht(const ZhtShape& s)
{
    std::vector<uint8_t> b;
    RecordWriter w(b);
    b.insert(b.end(), {'Z', 'H', 'T', 'R', 'V', '1', '0', '0'});
    w.I32(s.columns);
    w.I32(s.rows);
    w.F32(s.cellSize);
    w.U32(7);
    w.U32(uint32_t(s.textures.size()));
    for (const std::string& t : s.textures) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    }
    w.U32(s.records);
    b.insert(b.end(), size_t(s.records) * 36, 0xAB);
    const float step = s.cellSize * 10.0f;
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c) {
            // Corners are written as x, y pairs, but the texture range as both u values and then
            // both v values. Cell (1, 2) of the default shape gives 20, 10, 30, 20, then u from
            // 2/3 to 1 and v from 0.5 to 1.
            w.F32(float(c) * step), w.F32(float(r) * step), w.F32(float(c + 1) * step), w.F32(float(r + 1) * step);
            w.F32(float(c) / float(s.columns)), w.F32(float(c + 1) / float(s.columns));
            w.F32(float(r) / float(s.rows)), w.F32(float(r + 1) / float(s.rows));
            for (int k = 0; k < 4; ++k)
                w.U8(uint8_t(r * 10 + k));
            // The pair is asked for by row, then column, the opposite order to GridScene's
            // materialOf.
            const auto p = s.pair(r, c);
            w.I32(p.first);
            w.I32(p.second);
            w.U8(0);
        }
    return b;
}

void LoamcraftTest::SetUp()
{
    UiTest::SetUp();
    CloseErrorList();
    ClearMessageList();
    QtfSettings() = QtfExportSettings();
    // Reason 1 is DLL_PROCESS_ATTACH, so the module is attached before its classes go into the
    // directory.
    DllMain(this, 1, nullptr);
    ClassDirectory::Get().LoadPlugin(LoamcraftPlugin());
}

void LoamcraftTest::TearDown()
{
    CloseErrorList();
    ClearMessageList();
    UiTest::TearDown();
}

void LoamcraftTest::TakeMessages()
{
    // Cleared first, so a run that opened no error list leaves no messages from the run before.
    // The lines are copied before the list is closed.
    m_messages.clear();
    if (ErrorListDialog* list = GetErrorListDialog())
        m_messages = list->Lines();
    CloseErrorList();
}

ExportResult LoamcraftTest::ExportQtf(HostScene& scene, const std::string& path, bool suppressPrompts, uint32_t options)
{
    Interface ip(scene);
    ExpInterface ei(&scene);
    QuorinExport exporter;
    exporter.DoExport(path.c_str(), &ei, &ip, suppressPrompts, options);
    TakeMessages();
    return exporter.LastResult();
}

bool LoamcraftTest::HasMessage(const std::string& text) const
{
    // A message has to match a whole line; part of one is not found.
    return std::find(m_messages.begin(), m_messages.end(), text) != m_messages.end();
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace Zint::Loamcraft::Test

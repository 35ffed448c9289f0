// The Loamcraft program run as a user runs it: exports and imports from flags through real scene
// files, the options dialog answered from console lines, and failures as exit codes.
#include "LoamcraftFixture.h"

#include "Platform/modelhost/SceneFile.h"
#include "Platform/win32/tests/TempFolder.h"
#include "World/Terrain/Terrain.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

namespace Zint::Loamcraft::Test {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int code = -1;
    std::string out;
};

// Runs the program through the shell from inside dir, so the file names in args can be relative.
// args is left unquoted for the shell to split, while the paths stand in single quotes and so must
// not contain one. Standard output and error land in one file, and input from /dev/null makes a
// read from the console end at once instead of waiting.
ProgramRun Program(const std::string& args, const std::string& dir)
{
    const std::string outFile = dir + "/program.out";
    const std::string cmd = "cd '" + dir + "' && '" + LOAMCRAFT_BINARY + "' " + args + " > '" + outFile + "' 2>&1 < /dev/null";
    ProgramRun r;
    const int status = std::system(cmd.c_str());
    // If the shell itself does not exit normally the code is -1, which no real exit code can
    // equal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Zint::Test::ReadFileBytes(outFile);
    return r;
}

// gtest builds a new fixture object for each test, so each has its own TempFolder object for its
// files.
class Program_ : public ::testing::Test {
protected:
    Zint::Test::TempFolder dir{"loamcraft_program"};
    std::string P(const char* name) const { return dir / name; }
    // The ASSERT inside ends only this helper: after a failed save the test goes on, and its next
    // program run meets a missing or incomplete scene.
    void WriteScene(const char* name, const GridScene& g = GridScene())
    {
        auto scene = MakeGridScene(g, dir.path.string());
        std::string error;
        ASSERT_TRUE(Host::SaveSceneWithAssimp(P(name), *scene, error)) << error;
    }
};

TEST_F(Program_, TerrainFileThroughGltfAndBack)
{
    GridScene g;
    g.materials = 2;
    g.materialOf = [](int c, int) { return c % 2; };
    // The plane makes every vertex checkable by itself: the host's y becomes the terrain's z, so
    // height must equal x + z whatever order the vertices come back in. The default 4 by 4 quads
    // give the 32 faces expected below.
    g.height = [](float x, float y) { return x + y; };
    WriteScene("scene.gltf", g);
    const ProgramRun a = Program("export-qtf scene.gltf a.qtf", dir.path);
    ASSERT_EQ(a.code, 0) << a.out;
    Terrain first;
    ASSERT_TRUE(first.ImportFile(P("a.qtf").c_str()));
    EXPECT_EQ(first.m_Faces.size(), 32u);
    EXPECT_EQ(first.m_Materials.size(), 2u);

    const ProgramRun i = Program("import-qtf a.qtf back.gltf", dir.path);
    ASSERT_EQ(i.code, 0) << i.out;
    const ProgramRun b = Program("export-qtf back.gltf b.qtf", dir.path);
    ASSERT_EQ(b.code, 0) << b.out;
    Terrain second;
    ASSERT_TRUE(second.ImportFile(P("b.qtf").c_str()));
    EXPECT_EQ(second.m_Vertices.size(), first.m_Vertices.size());
    EXPECT_EQ(second.m_Faces.size(), first.m_Faces.size());
    ASSERT_EQ(second.m_Textures.size(), 2u);
    // The scene names the texture with its folder; the terrain keeps just the file name.
    EXPECT_EQ(second.m_Textures[1]->TextureName, "tex1.tga");
    for (size_t v = 0; v < first.m_Vertices.size(); ++v)
        EXPECT_NEAR(second.m_Vertices[v].y, second.m_Vertices[v].x + second.m_Vertices[v].z, 1e-4f);

    // Through the host's text form the terrain file comes back byte for byte.
    ASSERT_EQ(Program("import-qtf a.qtf back.zscene", dir.path).code, 0);
    const ProgramRun c = Program("export-qtf back.zscene c.qtf", dir.path);
    ASSERT_EQ(c.code, 0) << c.out;
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("c.qtf")), Zint::Test::ReadFileBytes(P("a.qtf")));
}

TEST_F(Program_, EditorTerrainAndOneChannelObjGoBackAsTerrainFiles)
{
    Terrain editor;
    MakeEditorTerrain(editor);
    ASSERT_TRUE(editor.ExportFile(P("editor.qtf").c_str()));
    for (const char* scene : {"s.gltf", "s.zscene"}) {
        const std::string back = std::string("back.") + scene + ".qtf";
        const ProgramRun i = Program(std::string("import-qtf editor.qtf ") + scene, dir.path);
        ASSERT_EQ(i.code, 0) << i.out;
        const ProgramRun e = Program(std::string("export-qtf ") + scene + " " + back, dir.path);
        ASSERT_EQ(e.code, 0) << scene << "\n" << e.out;
        Terrain t;
        ASSERT_TRUE(t.ImportFile(P(back.c_str()).c_str())) << scene;
        EXPECT_EQ(t.m_NumTexChannels, 1) << scene;
        // These sizes are asserted, not just expected, because the loop below indexes and searches
        // the vertices and gives up at the first one it cannot place.
        ASSERT_EQ(t.m_Vertices.size(), editor.m_Vertices.size()) << scene;
        ASSERT_EQ(t.m_Faces.size(), editor.m_Faces.size()) << scene;
        // Assimp may order the vertices its own way: each is found by its position.
        for (size_t v = 0; v < t.m_Vertices.size(); ++v) {
            // The search uses exact equality, so positions must survive both formats without
            // rounding, unlike the colours.
            const auto at = std::find(editor.m_Vertices.begin(), editor.m_Vertices.end(), t.m_Vertices[v]);
            ASSERT_NE(at, editor.m_Vertices.end()) << scene << " vertex " << v;
            // glTF carries the colours as floats Assimp rounds its own way: within one step there.
            const uint32_t want = editor.m_Colors[size_t(at - editor.m_Vertices.begin())], got = t.m_Colors[v];
            const int slack = std::string(scene).ends_with(".gltf") ? 1 : 0;
            // The shifts cover the three low bytes; the alpha in the top byte is not compared.
            // Each byte is cast to int before the subtraction, since unsigned 10 - 11 would wrap
            // to a huge difference.
            for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)), slack) << scene << " vertex " << v;
        }
    }

    // An OBJ heightfield written by hand: one texture channel, no colours.
    Zint::Test::WriteFileBytes(P("field.obj"), "mtllib field.mtl\no Zint.Terrain\nv 0 0 0\nv 10 0 1\nv 0 10 2\nv 10 10 3\n"
                                               "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\nusemtl Grass\n"
                                               "f 1/1 2/2 4/4\nf 1/1 4/4 3/3\n");
    // The OBJ's mtllib line asks for field.mtl, so the file needs this name and a place beside it.
    // The two f lines, as position/texture index pairs, make the two faces expected below.
    Zint::Test::WriteFileBytes(P("field.mtl"), "newmtl Grass\nmap_Kd grass.tga\n");
    const ProgramRun obj = Program("export-qtf field.obj field.qtf", dir.path);
    ASSERT_EQ(obj.code, 0) << obj.out;
    Terrain field;
    ASSERT_TRUE(field.ImportFile(P("field.qtf").c_str()));
    EXPECT_EQ(field.m_NumTexChannels, 1);
    EXPECT_EQ(field.m_Faces.size(), 2u);
}

// The codes checked here are 0 for a finished run, 1 for one that fails on its input, 2 for
// arguments that are missing or out of range, and 3 for a dialog that was cancelled.
TEST_F(Program_, DialogFromConsoleLinesAndExitCodes)
{
    WriteScene("scene.gltf");
    // The content is no real image, which is enough because the test below asks only for the same
    // bytes in the copy.
    for (const char* t : {"tex0.tga"})
        Zint::Test::WriteFileBytes(P(t), "texture");
    Zint::Test::WriteFileBytes(P("session.txt"), "check 1004 1\nclick 1011\nclick 1\n");
    const ProgramRun r = Program("export-qtf scene.gltf t.qtf -console session.txt", dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    // The script leads to the texture being copied into a folder named after the output file plus
    // "_Textures".
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("t.qtf_Textures/tex0.tga")), "texture") << r.out;

    Zint::Test::WriteFileBytes(P("cancel.txt"), "click 1010\n");
    const ProgramRun c = Program("export-qtf scene.gltf c.qtf -console cancel.txt", dir.path);
    EXPECT_EQ(c.code, 3) << c.out;
    // A cancelled dialog must leave no output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(P("c.qtf")));

    GridScene other;
    // The mesh is the same as in the runs that succeed; only the node's name keeps it from
    // counting as terrain.
    other.nodeName = "Ground";
    WriteScene("other.gltf", other);
    const ProgramRun none = Program("export-qtf other.gltf n.qtf", dir.path);
    EXPECT_EQ(none.code, 1) << none.out;
    EXPECT_NE(none.out.find("No terrain nodes found"), std::string::npos) << none.out;

    Zint::Test::WriteFileBytes(P("bad.qtf"), "FTNQ");
    const ProgramRun bad = Program("import-qtf bad.qtf out.gltf", dir.path);
    EXPECT_EQ(bad.code, 1) << bad.out;
    EXPECT_EQ(Program("export-qtf scene.gltf", dir.path).code, 2);
    // The default shape has 3 by 2 cells, and at two triangles a cell the terrain ends up with 12
    // faces.
    WriteBytes(P("g.zht"), MakeZht(ZhtShape()));
    const ProgramRun grid = Program("import-zht g.zht grid.gltf --plugcfg .", dir.path);
    EXPECT_EQ(grid.code, 0) << grid.out;
    const ProgramRun back = Program("export-qtf grid.gltf grid.qtf", dir.path);
    EXPECT_EQ(back.code, 0) << back.out;
    Terrain gridTerrain;
    ASSERT_TRUE(gridTerrain.ImportFile(P("grid.qtf").c_str()));
    EXPECT_EQ(gridTerrain.m_Faces.size(), 12u);
    // Only half of the eight-byte signature that MakeZht writes, so the import has to fail on a
    // file cut short.
    WriteBytes(P("bad.zht"), {'Z', 'H', 'T', 'R'});
    EXPECT_EQ(Program("import-zht bad.zht out.gltf", dir.path).code, 1);
    const ProgramRun lods = Program("export-zld scene.gltf x.zld --lods 7", dir.path);
    EXPECT_EQ(lods.code, 2);
    EXPECT_NE(lods.out.find("--lods takes a number from 0 to 3"), std::string::npos) << lods.out;
    const ProgramRun factor = Program("export-zld scene.gltf x.zld --lod-factor 2", dir.path);
    EXPECT_NE(factor.out.find("--lod-factor takes a number from 0.1 to 0.95"), std::string::npos) << factor.out;
    // The grid's 32 faces make no quad-tree: the reason and the way out.
    const ProgramRun small = Program("export-zld scene.gltf x.zld", dir.path);
    EXPECT_EQ(small.code, 1);
    EXPECT_NE(small.out.find("ERROR: The terrain has 32 faces, fewer than twice the smallest \"Min leaf triangles:\" "
                             "(200), so it makes no quad-tree: a landscape needs a terrain of at least 400 faces"),
              std::string::npos)
        << small.out;
}

TEST_F(Program_, LandscapeWithHeightmapFromFlagsAndConsole)
{
    GridScene g;
    // 20 by 20 quads make 800 faces, above the 400 that a landscape with leaves of at least 200
    // needs.
    g.columns = g.rows = 20;
    WriteScene("scene.gltf", g);
    const ProgramRun r = Program("export-zld scene.gltf t.zld --min-leaf 200 --lods 1 --min-tris 20 --optimize "
                                 "--heightmap 16 8 --preview shade.tga --dds",
                                 dir.path);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("INFO: Average faces count per leaf for LOD 1: 200"), std::string::npos) << r.out;
    const std::string bytes = Zint::Test::ReadFileBytes(P("t.zld"));
    // The heightmap part is 8 bytes, then 28, then 4 for each of the 16 * 8 samples: 548 in all.
    // It closes the file, so its tag stands 548 bytes before the end. The size is asserted first
    // because a shorter file would make that subtraction wrap.
    ASSERT_GT(bytes.size(), 8u + 28u + 16u * 8u * 4u);
    EXPECT_EQ(bytes.substr(0, 4), "ZLND");
    EXPECT_EQ(bytes.substr(bytes.size() - (8 + 28 + 16 * 8 * 4), 4), "HTMP");
    // The scene's texture is tex0.tga; with --dds the landscape refers to it as a .dds file.
    EXPECT_NE(bytes.find("tex0.dds"), std::string::npos);
    // An 18-byte TGA header, a palette of 256 colours at 3 bytes (768), and one byte for each of
    // the 16 * 8 pixels: 914 bytes.
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("shade.tga")).size(), 18u + 768u + 128u);

    // The dialog from console lines: two levels, the heightmap in a file of its own.
    Zint::Test::WriteFileBytes(P("session.txt"), "set 1490 200\nset 1504 2\ncheck 1014 1\ncheck 1016 1\n"
                                                  "set 1017 ground\nclick 1011\nclick 1\n");
    const ProgramRun c = Program("export-zld scene.gltf d.zld -console session.txt", dir.path);
    ASSERT_EQ(c.code, 0) << c.out;
    EXPECT_NE(c.out.find("INFO: Average faces count per leaf for LOD 2:"), std::string::npos) << c.out;
    // The script gives the name without an extension and the program adds .hmp. It sets no size
    // either, so the 384 by 384 samples are the dialog's own; the layout is the same 8 + 28 bytes
    // and 4 per sample as inside the landscape.
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("ground.hmp")).size(), 8u + 28u + 384u * 384u * 4u);
}

}  // namespace
}  // namespace Zint::Loamcraft::Test

// Scenes no one here wrote: marking nodes for export (the mesh nodes marked at once, their own "Zmf."
// properties kept; one node's property set and removed with undo; the warning of an export that
// finds nothing), through the program on a glTF file read by Assimp and in the attribute window
// driven by console lines, and a scene's embedded image copied beside the model.
#include "ExportFixture.h"

#include "ZintModel/NodeMarks.h"

#include "Platform/modelhost/Hold.h"
#include "Platform/modelhost/testing/GltfWriter.h"
#include "Platform/win32/tests/TempFolder.h"

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

// One node for each marking case: "Plain" has no properties, "Own" already has a "Zmf." one, "Box"
// has one without that prefix, and "Helper" and "B" are not meshes. Only "Plain" and "Box" can be
// marked.
const char* kMarkScene = R"(zintscene 1
mesh m
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2
end
node Plain
 object mesh m
end
node Own
 object mesh m
 prop Zmf.Mesh = false
end
node Box
 object box 1 1 1
 prop Note = kept
end
node Helper
 object dummy
end
node B
 object bone
end
)";

// The raw property text with its line ends. Loaded text has none after its last line, while
// appended lines end in "\r\n", so the tests can tell the two apart.
std::string PropText(const Host::INode* n)
{
    std::string t;
    n->GetUserPropBuffer(t);
    return t;
}

class NodeMarks_ : public ExportTest {
protected:
    void TearDown() override
    {
        // The hold is shared by all tests of the process; without this the next test could find
        // undo records left over from this one.
        Host::TheHold().Clear();
        ExportTest::TearDown();
    }
};

}  // namespace

TEST_F(NodeMarks_, MarkingTakesMeshNodesWithoutPropertiesOfTheirOwn)
{
    auto scene = Scene(kMarkScene);
    EXPECT_EQ(MarkMeshNodes(*scene), 2);
    EXPECT_EQ(PropText(scene->FindNode("Plain")), "Zmf.Mesh = true\r\n");
    // ZmfProperties lists only "Zmf." keys, so the "Note" of the box does not appear here although
    // the node still has it.
    EXPECT_EQ(ZmfProperties(*scene->FindNode("Box")), (std::vector<std::pair<std::string, std::string>>{{"Zmf.Mesh", "true"}}));
    // Having the key is what counts, not its value: even "false" keeps a node from being marked.
    EXPECT_EQ(PropText(scene->FindNode("Own")), "Zmf.Mesh = false");
    EXPECT_EQ(PropText(scene->FindNode("Helper")), "");
    EXPECT_EQ(PropText(scene->FindNode("B")), "");
    // One record: undo takes both marks back, redo gives them again.
    EXPECT_EQ(Host::TheHold().UndoName(), "Mark Mesh Nodes");
    // A single undo has to clear both nodes, and it restores the box's text exactly, without the
    // line end that marking added.
    ASSERT_TRUE(Host::TheHold().Undo());
    EXPECT_EQ(PropText(scene->FindNode("Plain")), "");
    EXPECT_EQ(PropText(scene->FindNode("Box")), "Note = kept");
    ASSERT_TRUE(Host::TheHold().Redo());
    EXPECT_TRUE(HasZmfProperty(*scene->FindNode("Box")));
    EXPECT_EQ(MarkMeshNodes(*scene), 0) << "marked nodes carry a property of their own";

    EXPECT_EQ(Export(*scene, Path("marked.zmf")), ExportResult::Exported);
    ZmfModelData m;
    ASSERT_TRUE(ReadModel(Path("marked.zmf"), m));
    EXPECT_GE(m.FindNode("Plain"), 0);
    EXPECT_GE(m.FindNode("Box"), 0);
    // FindNode gives a negative index for a node that is not in the model.
    EXPECT_LT(m.FindNode("Own"), 0);
}

TEST_F(NodeMarks_, OneNodesPropertySetAndRemovedWithUndo)
{
    auto scene = Scene(kMarkScene);
    Host::INode& own = *scene->FindNode("Own");
    // No prefix, nothing after the prefix, an equals sign, a space at the end and a line break:
    // keys that do not fit a "key = value" line. ZmfKeyProblem returns the complaint as text, so
    // empty means the key is good.
    for (const char* bad : {"Mesh", "Zmf.", "Zmf.A=B", "Zmf.A ", "Zmf.A\nB"})
        EXPECT_FALSE(ZmfKeyProblem(bad).empty()) << bad;
    // A refused key and an unchanged value both return false and leave no undo record; the three
    // undos at the end rely on that.
    EXPECT_FALSE(SetNodeProperty(own, "Mesh", "true"));
    EXPECT_FALSE(SetNodeProperty(own, "Zmf.Mesh", "false")) << "nothing changes";
    // Keys match without regard to case. The existing line is changed in place and keeps its own
    // spelling, "Zmf.Mesh", as the text below shows.
    ASSERT_TRUE(SetNodeProperty(own, "zmf.mesh", "true"));
    ASSERT_TRUE(SetNodeProperty(own, "Zmf.SetName", "floor"));
    EXPECT_EQ(PropText(&own), "Zmf.Mesh = true\r\nZmf.SetName = floor\r\n");
    ASSERT_TRUE(RemoveNodeProperty(own, "ZMF.MESH"));
    EXPECT_FALSE(RemoveNodeProperty(own, "Zmf.Mesh"));
    EXPECT_EQ(PropText(&own), "Zmf.SetName = floor\r\n");
    EXPECT_EQ(Host::TheHold().UndoName(), "Remove Node Property");
    // Three changes were recorded: set Zmf.Mesh, set Zmf.SetName, remove Zmf.Mesh. The first undo
    // brings Zmf.Mesh back and the second drops Zmf.SetName.
    ASSERT_TRUE(Host::TheHold().Undo());
    ASSERT_TRUE(Host::TheHold().Undo());
    // No "\r\n" here: changing the value kept the loaded line without an end, and the line ends
    // only came when Zmf.SetName was appended.
    EXPECT_EQ(PropText(&own), "Zmf.Mesh = true");
    ASSERT_TRUE(Host::TheHold().Undo());
    EXPECT_EQ(PropText(&own), "Zmf.Mesh = false");
}

TEST_F(NodeMarks_, TheNothingToExportWarningNamesWhatIsMissing)
{
    struct Case {
        const char* nodes;
        const char* warning;
    };
    const Case cases[] = {
        {"node A\n object dummy\nend\n",
         "WARNING: No objects to export: no node has Zmf.Mesh; mark nodes in the attribute window or pass --mark-meshes"},
        // Marked, but a hidden helper is never exported: the property is there, the plain warning.
        {"node A\n object dummy\n hidden\n prop Zmf.Mesh = true\nend\n", "WARNING: No objects to export"},
    };
    for (const Case& c : cases) {
        auto scene = Scene(std::string("zintscene 1\n") + c.nodes);
        EXPECT_EQ(Export(*scene, Path("none.zmf")), ExportResult::NothingToExport) << c.nodes;
        // HasWarning compares whole lines, so the short warning of the second case is not met by
        // the longer one of the first.
        EXPECT_TRUE(HasWarning(c.warning)) << c.nodes << (Warnings().empty() ? "" : Warnings().front());
        EXPECT_FALSE(std::filesystem::exists(Path("none.zmf")));
    }
}

namespace {

// Result of one program run; code stays -1 when no normal exit was seen.
struct MarkRun {
    int code = -1;
    std::string out;
};

// The program run in the folder, with `env` ("NAME='value'") set for it.
MarkRun RunZintModel(const std::string& args, const std::string& dir, const std::string& env = "")
{
    const std::string outFile = dir + "/program.out";
    // The cd lets the arguments use plain file names. Setting env after "&&" limits it to the
    // program. Error output joins the same file, and the empty input keeps the program from
    // waiting for someone to type.
    const std::string cmd = "cd '" + dir + "' && " + env + " '" + ZINTMODEL_BINARY + "' " + args + " > '" + outFile + "' 2>&1 < /dev/null";
    MarkRun r;
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 comes back as
    // 256, and WEXITSTATUS makes it 1 again.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Zint::Test::ReadFileBytes(outFile);
    return r;
}

// Does the work of ExportTest::ReadModel for the program tests, which are plain TESTs without the
// fixture.
bool ReadZmf(const std::string& path, ZmfModelData& m)
{
    const std::string b = Zint::Test::ReadFileBytes(path);
    return !b.empty() && ZmfReadModel(reinterpret_cast<const uint8_t*>(b.data()), b.size(), path.c_str(), m, false);
}

// A root helper over two quads: "Quad" without properties, "Kept" with its own "Zmf.Mesh": false.
Host::Testing::GltfScene TwoQuads()
{
    Host::Testing::GltfScene s;
    s.nodes.resize(3);
    s.nodes[0].name = "Root";
    s.nodes[0].children = {1, 2};
    s.nodes[1].name = "Quad";
    s.nodes[1].mesh = 0;
    s.nodes[2].name = "Kept";
    s.nodes[2].mesh = 0;
    // Extras are the glTF place for a node's own data; this entry arrives in the scene as the
    // property "Zmf.Mesh = false".
    s.nodes[2].extras = R"({"Zmf.Mesh": false})";
    s.roots = {0};
    Host::Testing::GltfPrimitive p;
    // Four corners of a unit square at z = 0. The indices make two triangles, 0-1-2 and 2-3-0,
    // which share the diagonal from 0 to 2.
    p.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    p.indices = {0, 1, 2, 2, 3, 0};
    s.meshes.push_back({p});
    return s;
}

}  // namespace

TEST(NodeMarksProgram, MarkMeshesExportsAGltfSceneWithoutProperties)
{
    Zint::Test::TempFolder dir("zintmodel_mark");
    ASSERT_TRUE(Host::Testing::WriteGlb(TwoQuads(), dir / "quads.glb"));
    const MarkRun plain = RunZintModel("quads.glb out.zmf", dir.path);
    EXPECT_EQ(plain.code, 1) << plain.out;
    EXPECT_NE(plain.out.find("no node has Zmf.Mesh; mark nodes in the attribute window or pass --mark-meshes"), std::string::npos)
        << plain.out;
    // Also clears the way for the next run, which writes to the same name: a file found after it
    // can only be its own.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.zmf"));

    const MarkRun marked = RunZintModel("quads.glb out.zmf --mark-meshes", dir.path);
    ASSERT_EQ(marked.code, 0) << marked.out;
    ZmfModelData m;
    ASSERT_TRUE(ReadZmf(dir / "out.zmf", m));
    EXPECT_GE(m.FindNode("Quad"), 0);
    EXPECT_LT(m.FindNode("Kept"), 0) << "its own Zmf.Mesh = false is kept";

    // Nothing to mark: said, and no file.
    Zint::Test::WriteFileBytes(dir / "helper.zscene", "zintscene 1\nnode A\n object dummy\nend\n");
    const MarkRun none = RunZintModel("helper.zscene none.zmf --mark-meshes", dir.path);
    EXPECT_EQ(none.code, 1) << none.out;
    EXPECT_NE(none.out.find("--mark-meshes found no mesh node in helper.zscene"), std::string::npos) << none.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.zmf"));
}

TEST(NodeMarksProgram, TheAttributeWindowEditsNodeProperties)
{
    Zint::Test::TempFolder dir("zintmodel_mark_window");
    ASSERT_TRUE(Host::Testing::WriteGlb(TwoQuads(), dir / "quads.glb"));
    // Marks all and takes them back; on "Quad" a key without "Zmf." is refused, "Zmf.Mesh" set, a
    // set name set, undone, redone and removed; then the scene is saved.
    Zint::Test::WriteFileBytes(dir / "session.txt", R"(click 1012
click 1003
select 1006 Quad
set 1008 Mesh
set 1009 true
click 1010
answer ok
set 1008 Zmf.Mesh
click 1010
set 1008 Zmf.SetName
set 1009 floor
click 1010
click 1003
click 1004
select 1007 Zmf.SetName = floor
click 1011
click 1002
click 2
)");
    // The session file plays the user, with numbers naming the window's controls. The edited scene
    // goes to a second file, so the .glb stays as written.
    const MarkRun edit = RunZintModel("--attributes quads.glb edited.zscene -console session.txt", dir.path);
    EXPECT_EQ(edit.code, 0) << edit.out;
    // One and not two: "Root" has no mesh, and "Kept" has a property of its own.
    EXPECT_NE(edit.out.find("Marked 1 mesh node with Zmf.Mesh"), std::string::npos) << edit.out;
    EXPECT_NE(edit.out.find("begins with \"Zmf.\""), std::string::npos) << edit.out;
    const std::string text = Zint::Test::ReadFileBytes(dir / "edited.zscene");
    const size_t quad = text.find("node \"Quad\"\n");
    ASSERT_NE(quad, std::string::npos) << text;
    // The cut keeps the line break before "end", so the search for a whole prop line, with a break
    // on both sides, also works on the last one.
    const std::string block = text.substr(quad, text.find("\nend\n", quad) + 1 - quad);
    // The value "true" was entered once, ahead of the refused key, and is still in its field when
    // the good key is set.
    EXPECT_NE(block.find("\n prop Zmf.Mesh = true\n"), std::string::npos) << block;
    // First and last match at the same place means there is exactly one; the check above has ruled
    // out none.
    EXPECT_EQ(block.find(" prop "), block.rfind(" prop ")) << "one property: " << block;
    EXPECT_EQ(text.find("Zmf.SetName"), std::string::npos) << text;
    EXPECT_NE(text.find(" prop Zmf.Mesh = false\n"), std::string::npos) << text;

    // Run without --mark-meshes, so "Quad" can only be exported through the property saved from
    // the window.
    const MarkRun out = RunZintModel("edited.zscene out.zmf", dir.path);
    ASSERT_EQ(out.code, 0) << out.out;
    ZmfModelData m;
    ASSERT_TRUE(ReadZmf(dir / "out.zmf", m));
    EXPECT_GE(m.FindNode("Quad"), 0);
    EXPECT_LT(m.FindNode("Kept"), 0);
}

TEST(NodeMarksProgram, AnEmbeddedImageIsCopiedBesideTheModel)
{
    Zint::Test::TempFolder dir("zintmodel_embedded");
    Host::Testing::GltfScene s = TwoQuads();
    // One u, v pair for each of the four corners, in the order of the positions.
    s.meshes[0][0].uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    s.meshes[0][0].material = 0;
    s.materials.resize(1);
    s.materials[0].name = "Crate";
    s.materials[0].baseColorImage = 0;
    // The PNG signature and one more byte, not a picture. That is enough here, as the test
    // compares bytes and does not look at pixels.
    s.images.push_back({"", "image/png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 7}});
    ASSERT_TRUE(Host::Testing::WriteGlb(s, dir / "crate.glb"));
    std::filesystem::create_directories(dir / "out");
    // The cache folder is moved into the test's own folder, so the run neither uses nor fills the
    // cache of the user.
    const MarkRun run = RunZintModel("crate.glb out/crate.zmf --mark-meshes --copy-textures", dir.path, "XDG_CACHE_HOME='" + dir / "cache" + "'");
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out.find("Can't open file"), std::string::npos) << run.out;
    // The copy is named after the material, "Crate", and must match the embedded bytes exactly.
    EXPECT_EQ(Zint::Test::ReadFileBytes(dir / "out/Crate_diffuse.png"), std::string(s.images[0].bytes.begin(), s.images[0].bytes.end()));
    // Searches the raw file for the name, which shows that the model refers to the copied image.
    EXPECT_NE(Zint::Test::ReadFileBytes(dir / "out/crate.zmf").find("Crate_diffuse.png"), std::string::npos);
}

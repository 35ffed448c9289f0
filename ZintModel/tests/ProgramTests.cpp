// The ZintModel program run as a user runs it: an export from flags, the options dialog answered from
// console lines, a cancelled dialog, a scene that does not read, a scene with nothing to export.
#include "ExportFixture.h"

#include "Kernel/Script.h"
#include "Platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int code = -1;
    std::string out;
};

// Runs the program with its output captured.
ProgramRun Program(const std::string& args, const std::string& dir)
{
    const std::string outFile = dir + "/program.out";
    const std::string cmd = std::string("cd '") + dir + "' && '" + ZINTMODEL_BINARY + "' " + args + " > '" + outFile + "' 2>&1 < /dev/null";
    ProgramRun r;
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Zint::Test::ReadFileBytes(outFile);
    return r;
}

const char* kScene = R"(zintscene 1
range 0 20
node Root
 object dummy
 prop Zmf.Mesh = true
end
node Mover
 parent Root
 object point
 prop Zmf.Mesh = true
 prop Zmf.ExportAnimation = true
 controller position linear
  key 0 0 0 0
  key 20 20 0 0
 end
end
)";

class Program_ : public ::testing::Test {
protected:
    Zint::Test::TempFolder dir{"zintmodel_program"};
    std::string P(const char* name) const { return dir / name; }
    void SetUp() override { Zint::Test::WriteFileBytes(P("scene.zscene"), kScene); }
    bool Read(const std::string& path, ZmfModelData& m) const
    {
        const std::string b = Zint::Test::ReadFileBytes(path);
        return !b.empty() && ZmfReadModel(reinterpret_cast<const uint8_t*>(b.data()), b.size(), path.c_str(), m, false);
    }
};

}  // namespace

TEST_F(Program_, ExportsWithTheDialogsSettingsAsFlags)
{
    const ProgramRun r = Program("scene.zscene out.zmf --node Mover frames=10,step=5,sample --model-info --log export.log", dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Exported out.zmf"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-------- Export information"), std::string::npos) << r.out;
    ZmfModelData m;
    ASSERT_TRUE(Read(P("out.zmf"), m));
    ASSERT_EQ(m.nodeCount, 2);
    ASSERT_TRUE(m.nodes[1].positionTrack);
    // Ten frames sampled every fifth frame: frames 0, 5, 10.
    EXPECT_EQ(m.nodes[1].positionTrack->GetNumKeys(), 3);
    EXPECT_NE(Zint::Test::ReadFileBytes(P("out.zmf")).find("information"), std::string::npos);
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("export.log")).rfind("-- ZMF Export Log", 0), 0u);
}

TEST_F(Program_, TheDialogAnsweredFromConsoleLines)
{
    Zint::Test::WriteFileBytes(P("session.txt"), "check 1022 0\nselect 1002 Mover\ncheck 1013 1\nset 1493 4\nclick 1008\nclick 1\n");
    const ProgramRun r = Program("scene.zscene dialog.zmf -console session.txt", dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string bytes = Zint::Test::ReadFileBytes(P("dialog.zmf"));
    ASSERT_FALSE(bytes.empty()) << r.out;
    EXPECT_EQ(bytes.find("ZTVS"), std::string::npos) << "Export script was unticked";
    ZmfModelData m;
    ASSERT_TRUE(Read(P("dialog.zmf"), m));
    ASSERT_TRUE(m.nodes[1].positionTrack);
    EXPECT_FLOAT_EQ(m.nodes[1].positionTrack->GetKey(m.nodes[1].positionTrack->GetNumKeys() - 1).time, 4.0f)
        << "four frames sampled for the helper";

    Zint::Test::WriteFileBytes(P("cancel.txt"), "click 1009\n");
    const ProgramRun c = Program("scene.zscene cancelled.zmf -console cancel.txt", dir.path);
    EXPECT_EQ(c.code, 3) << c.out;
    EXPECT_NE(c.out.find("Export cancelled"), std::string::npos);
    EXPECT_FALSE(fs::exists(P("cancelled.zmf")));
}

TEST_F(Program_, FailuresAreTheExitCode)
{
    Zint::Test::WriteFileBytes(P("bad.zscene"), "zintscene 1\nnode\n");
    const ProgramRun bad = Program("bad.zscene out.zmf", dir.path);
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.out.find("bad.zscene:2: 'node' needs more values"), std::string::npos) << bad.out;
    Zint::Test::WriteFileBytes(P("empty.zscene"), "zintscene 1\nnode A\n object dummy\nend\n");
    const ProgramRun none = Program("empty.zscene out.zmf", dir.path);
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.out.find("WARNING: No objects to export"), std::string::npos) << none.out;
    EXPECT_FALSE(fs::exists(P("out.zmf")));
    EXPECT_EQ(Program("scene.zscene", dir.path).code, 2);
    EXPECT_EQ(Program("scene.zscene out.zmf --channels 9", dir.path).code, 2);
}

TEST_F(Program_, FilesBesideTheModelStayInItsFolder)
{
    // A relative model path: the animation file and the copied texture go beside it, under the last
    // component of their names, whatever folders the names climb to.
    Zint::Test::WriteFileBytes(P("beside.zscene"), R"(zintscene 1
range 0 10
material Stone standard
 map diffuse src\..\src\stone.tga
end
mesh m
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2
end
node Quad
 object mesh m
 material Stone
 prop Zmf.Mesh = true
end
node Mover
 object point
 prop Zmf.Mesh = true
 prop Zmf.ExportAnimation = true
 prop Zmf.UseAnimFile = ../../walk
 controller position linear
  key 0 0 0 0
  key 10 10 0 0
 end
end
)");
    fs::create_directories(dir.path / "src");
    fs::create_directories(dir.path / "tex");
    Zint::Test::WriteFileBytes(P("src/stone.tga"), "TEXTURE BYTES");
    const ProgramRun r = Program("beside.zscene beside.zmf --force-anim-file --copy-textures", dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("walk")).substr(0, 4), "FNAZ") << r.out;
    EXPECT_FALSE(fs::exists(dir.path.parent_path().parent_path() / "walk"));
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("stone.tga")), "TEXTURE BYTES") << r.out;

    // Into the textures directory; a texture that is not there warns and the export goes on.
    Zint::Test::WriteFileBytes(P("src/stone.tga"), "");
    const ProgramRun t = Program("beside.zscene beside.zmf --copy-textures --textures-dir tex", dir.path);
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_NE(t.out.find("WARNING: File of zero size <src\\..\\src\\stone.tga>"), std::string::npos) << t.out;
    fs::remove(P("src/stone.tga"));
    const ProgramRun m = Program("beside.zscene beside.zmf --copy-textures --textures-dir tex", dir.path);
    EXPECT_EQ(m.code, 0) << m.out;
    EXPECT_NE(m.out.find("WARNING: Can't open file <src\\..\\src\\stone.tga>"), std::string::npos) << m.out;
    Zint::Test::WriteFileBytes(P("src/stone.tga"), "OTHER");
    EXPECT_EQ(Program("beside.zscene beside.zmf --copy-textures --textures-dir tex", dir.path).code, 0);
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("tex/stone.tga")), "OTHER");
}

TEST_F(Program_, ASkinnedModelWithItsHelperGeometry)
{
    // A skinned, bump-mapped mesh with its skeleton file, a collision shape of its own, an occluder,
    // a BSP tree and a shadow volume, from flags as a user gives them.
    Zint::Test::WriteFileBytes(P("rig.zscene"), R"(zintscene 1
mesh Box
 v 0 0 0
 v 1 0 0
 v 0 1 0
 v 1 1 0
 v 0 0 1
 v 1 0 1
 v 0 1 1
 v 1 1 1
 f 0 2 3
 f 0 3 1
 f 4 5 7
 f 4 7 6
 f 0 1 5
 f 0 5 4
 f 2 6 7
 f 2 7 3
 f 0 4 6
 f 0 6 2
 f 1 3 7
 f 1 7 5
 map 1
  tv 0 0
  tv 1 0
  tv 0 1
  tv 1 1
  tv 0 0
  tv 1 0
  tv 0 1
  tv 1 1
  tf 0 2 3
  tf 0 3 1
  tf 4 5 7
  tf 4 7 6
  tf 0 1 5
  tf 0 5 4
  tf 2 6 7
  tf 2 7 3
  tf 0 4 6
  tf 0 6 2
  tf 1 3 7
  tf 1 7 5
 end
end
poly Door
 v 0 0 0
 v 4 0 0
 v 4 0 3
 v 0 0 3
 f 0 1 2 3
end
node Spine
 object bone 1
end
node Body
 object mesh Box
 prop Zmf.Mesh = true
 prop Zmf.CollisionShape = true
 skin
  bone Spine
  w 0 1
  w 0 1
  w 0 1
  w 0 1
  w 0 1
  w 0 1
  w 0 1
  w 0 1
 end
end
node Wall
 object poly Door
 prop Zmf.Occluder = true
end
node Solid
 object poly Door
 prop Zmf.Bsp = true
 prop Zmf.Bsp.Ref = Body
end
node Shadow
 object mesh Box
 prop Zmf.ShadowVolume = true
 prop Zmf.ShadowVolume.Ref = Body
end
)");
    const ProgramRun r = Program("rig.zscene rig.zmf --bump --node Body skeleton=1,bones=1", dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    for (const char* line : {"Occluder 1: faces(1), vertices(4), edges(4)", "BspTree 1 used", "ShadowVolume 1: faces(12), vertices(8), edges(18)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    ZmfModelData m;
    ASSERT_TRUE(Read(P("rig.zmf"), m));
    const ZmfNodeRecord& n = m.nodes[0];
    EXPECT_EQ(n.skeleton, "rig_Body.skl");
    EXPECT_EQ(n.bonesPerVertex, 1u);
    EXPECT_FALSE(n.tangents.empty());
    EXPECT_FALSE(n.packed.empty());
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("rig_Body.skl")).substr(0, 4), "SKEL");
    ASSERT_EQ(m.collisionSets.size(), 1u);
    EXPECT_EQ(m.collisionSets[0].size(), 1u);
    EXPECT_EQ(m.occluders.size(), 1u);
}

TEST_F(Program_, CameraAndPolyShapeExports)
{
    Zint::Test::WriteFileBytes(P("shapes.zscene"), "zintscene 1\nrange 0 10\nnode Cam\n object camera 50\n pos 0 -5 2\nend\n"
                                                   "poly q\n v 0 0 0\n v 1 0 0\n v 1 1 0\n f 0 1 2\nend\nnode Tri\n object poly q\nend\n");
    const ProgramRun cam = Program("--camera shapes.zscene out.zcm", dir.path);
    EXPECT_EQ(cam.code, 0) << cam.out;
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("out.zcm")).substr(0, 4), "MACZ");
    const ProgramRun poly = Program("--polyshape shapes.zscene out.qpoly", dir.path);
    EXPECT_EQ(poly.code, 0) << poly.out;
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("out.qpoly")).substr(0, 4), "PHSP");
    // Nothing selected: the message and exit code 1, no file.
    const ProgramRun none = Program("--polyshape shapes.zscene none.qpoly --selected", dir.path);
    EXPECT_EQ(none.code, 1) << none.out;
    EXPECT_NE(none.out.find("No polyshape nodes found"), std::string::npos) << none.out;
    EXPECT_FALSE(fs::exists(P("none.qpoly")));
}

namespace {

// The shaders the attribute window offers: "Default", and "Bumped" with a diffuse slot, a normal slot,
// a colour and a float3.
void WriteAttribConfig(const std::string& folder)
{
    Zint::Script doc;
    doc.InitRoot();
    doc.AddBlock("collision")->AddBlock("surfaces")->AddStringKey("name", "Gravel");
    Zint::Script* fx = doc.AddBlock("shaderfx");
    fx->AddBlock("Shader", "Default");
    Zint::Script* b = fx->AddBlock("Shader", "Bumped");
    auto key = [&](const char* name, std::vector<int> ints, const char* text, std::vector<float> floats) {
        Zint::ScriptKey* k = b->AddKey(name);
        for (int i : ints)
            k->AddValue(Zint::T_INT)->intValue = i;
        k->AddValue(Zint::T_STRING)->text = text;
        for (float f : floats)
            k->AddValue(Zint::T_FLOAT)->floatValue = f;
    };
    key("texture", {0}, "diffuseTexture#max:DiffuseMap", {});
    key("texture", {1}, "normalMap", {});
    key("color", {1}, "tint", {255, 0, 51, 255});
    key("float3", {2, 1}, "dir", {0.5f, 0.25f, 0.125f});
    fs::create_directories(folder);
    ASSERT_TRUE(doc.Save((folder + "/zmf.zintvs").c_str()));
}

std::string Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "bits:%08x", b);
    return buf;
}

const char* kRockGeometry = "mesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\nnode Rocky\n object mesh m\n material Rock\n"
                            " prop Zmf.Mesh = true\nend\n";

}  // namespace

TEST_F(Program_, TheAttributeWindowsEditsGiveTheModelOfTheTextForm)
{
    WriteAttribConfig(P("plugcfg"));
    Zint::Test::WriteFileBytes(P("plain.zscene"), std::string("zintscene 1\nmaterial Rock standard\n map diffuse d:\\maps\\rock.tga\nend\n") +
                                                      kRockGeometry);
    // The utility adds both attributes (the second add of one is refused), the rollouts give skin 1
    // the shader "Bumped" with alpha test at 100, glow 0.5, a normal map file (the path the file
    // dialog puts on its button) with four mips in a folder and the colour's alpha at 128, then a copy
    // of it becomes skin 2; "Save" writes the scene.
    Zint::Test::WriteFileBytes(P("session.txt"), R"(click ZintZmf Attributes/1001
answer ok
click ZintZmf Attributes/1001
select ZintZmf Attributes/1017 Zmf Surface Material
click ZintZmf Attributes/1008
select Zmf Surface Material/1022 Gravel
click Zmf Material Attributes/1065
select 1022 Bumped
click 1
select Zmf Material Attributes/1022 Alpha Test
set Zmf Material Attributes/1019 100
set Zmf Material Attributes/1020 0.5
click Zmf Material Attributes/1061
click 1051
set 1038 d:\maps\rock_n.dds
set 1017 textures:rock\
click 1053
set 1034 4
click 1
activate Zmf Material Attributes/1041 tint = { 255, 0, 51, 255 }
set 1034 128
click 1
click Zmf Material Attributes/1043
click 1048
set 1034 1
click 1
click 1002
)");
    const ProgramRun edit = Program("--attributes plain.zscene edited.zscene --plugcfg plugcfg -console session.txt", dir.path);
    EXPECT_EQ(edit.code, 0) << edit.out;
    EXPECT_NE(edit.out.find("CustomAttribute Already Present, Not Loading"), std::string::npos) << edit.out;
    EXPECT_NE(edit.out.find("Saved edited.zscene"), std::string::npos) << edit.out;

    // The same attributes written by hand in the text form.
    const std::string tint = "1 0 " + Bits(51 / 255.0f) + " " + Bits(128 / 255.0f);
    const std::string source = "\"d:\\\\maps\\\\rock_n.dds<textures:rock\\\\>\"";
    Zint::Test::WriteFileBytes(P("text.zscene"), std::string("zintscene 1\nmaterial Rock standard\n map diffuse d:\\maps\\rock.tga\n") +
        " attrib \"Zmf Surface Material\" 0x06E15A09 0x386931EF\n  block 0 ZmfCollMatParameters\n"
        "   param 0 SurfaceType string Gravel\n  end\n end\n"
        " attrib \"Zmf Material\" 0x79CD4625 0x4C98767B\n  block 0 ZmfMatParameters\n"
        "   param 0 SkinCount int 2\n   param 2 texturesName string table normalMap normalMap\n"
        "   param 3 texturesSkinID float table bits:03040000 bits:03040001\n"
        "   param 4 texturesFile string table " + source + " " + source + "\n"
        "   param 5 shaderFX string table Bumped Bumped\n   param 6 colorsName string table tint dir tint dir\n"
        "   param 7 colorsColor point4 table " + tint + " 0.5 0.25 0.125 0 " + tint + " 0.5 0.25 0.125 0\n"
        "   param 8 colorsInfo float table bits:04000100 bits:02010200 bits:04000101 bits:02010201\n"
        "   param 9 blendMode int table 1 1\n   param 10 AlphaRef int table 100 100\n   param 11 GlowWeight float table 0.5 0.5\n"
        "  end\n end\nend\n" + kRockGeometry);
    ASSERT_EQ(Program("edited.zscene edited.zmf --plugcfg plugcfg", dir.path).code, 0);
    ASSERT_EQ(Program("text.zscene text.zmf --plugcfg plugcfg", dir.path).code, 0);
    const std::string edited = Zint::Test::ReadFileBytes(P("edited.zmf")), text = Zint::Test::ReadFileBytes(P("text.zmf"));
    EXPECT_FALSE(edited.empty());
    const auto differ = std::mismatch(edited.begin(), edited.end(), text.begin(), text.end());
    EXPECT_TRUE(edited == text) << "the files differ from byte " << (differ.first - edited.begin()) << "\n" << edit.out;
    EXPECT_NE(edited.find("Gravel"), std::string::npos);
    EXPECT_NE(edited.find("textures:rock\\rock_n.dds<mips=4>"), std::string::npos);
}

TEST_F(Program_, CloseAsksBeforeDroppingAnUnsavedAdd)
{
    WriteAttribConfig(P("plugcfg"));
    Zint::Test::WriteFileBytes(P("plain.zscene"), std::string("zintscene 1\nmaterial Rock standard\nend\n") + kRockGeometry);
    // Cancel keeps the window, No closes it unsaved, Yes saves first; a Close with nothing changed asks nothing.
    const struct {
        const char* lines;
        int code;
        bool saved;
        int asked;
    } cases[] = {
        {"click ZintZmf Attributes/1001\nclick 2\nanswer cancel\nclick 2\nanswer no\n", 1, false, 2},
        {"click ZintZmf Attributes/1001\nclick 2\nanswer yes\n", 0, true, 1},
        {"click ZintZmf Attributes/1001\nclick 1002\nclick 2\n", 0, true, 0},
        {"click 2\n", 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        fs::remove(P("closed.zscene"));
        Zint::Test::WriteFileBytes(P("close.txt"), c.lines);
        const ProgramRun r = Program("--attributes plain.zscene closed.zscene --plugcfg plugcfg -console close.txt", dir.path);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_EQ(fs::exists(P("closed.zscene")), c.saved) << r.out;
        size_t asked = 0;
        for (size_t at = r.out.find("not saved. Save them before closing?"); at != std::string::npos;
             at = r.out.find("not saved. Save them before closing?", at + 1))
            ++asked;
        EXPECT_EQ(asked, size_t(c.asked)) << r.out;
    }
}

TEST_F(Program_, TheDialogWithoutAWindowSaysSo)
{
    const ProgramRun r = Program("scene.zscene nowindow.zmf --dialog -headless", dir.path);
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.out.find("no window could open for the options dialog"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Export cancelled"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(P("nowindow.zmf")));
}

TEST_F(Program_, ADriveLogPathWritesIntoTheLogFolder)
{
    // The log folder under this test's own state folder; the drive path's file name is kept.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string before = saved ? saved : "";
    setenv("XDG_STATE_HOME", P("state").c_str(), 1);
    const ProgramRun r = Program("scene.zscene logged.zmf --log 'c:\\zmf_export.log'", dir.path);
    if (saved)
        setenv("XDG_STATE_HOME", before.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Zint::Test::ReadFileBytes(P("state/zint/zmf_export.log")).rfind("-- ZMF Export Log", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(P("c:"))) << "no folder named after the drive";
    EXPECT_EQ(ZintModel::ExportLogHostPath("logs/mine.log"), "logs/mine.log") << "other paths stay";
}

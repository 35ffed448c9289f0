// The scene text form: a scene with every kind of statement, parameter tables that keep every bit,
// and broken texts refused with their line.
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/SceneFile.h"
#include "Platform/modelhost/Skin.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Zint::Host;

namespace {

// Subs, channels and ticks are picked so that defaults would not give the same answers: sub 1 is
// left out, one tv has a third value and the others do not, and one key time is in ticks. The
// attribute names node "Bone01" long before that node is defined, so such a reference has to be
// settled after the nodes are read.
const char* kScene = R"(zintscene 1
# every kind of statement
fps 25
range 0 50
material "Stone" standard
  diffuse 0.5 0.25 1
  shininess 0.3
  map diffuse "c:\maps\stone.tga" channel 2
  attrib "ZmfMaterial" 0x79CD4625 0x4C98767B
    block 0 "params"
      param 0 "shader" string "Phong"
      param 1 "bits" float table bits:00000001 1.5 bits:80000000
      param 2 "skins" int table 1 2 3
      param 3 "owner" node "Bone01"
    end
  end
end
material "Multi" multi
  sub 0 "Stone"
  sub 2 "Stone"
end
mesh "Tri"
  v 0 0 0
  v 1 0 0
  v 0 1 0
  f 0 1 2 sm 3 mat 2 vis ab
  map 1
    tv 0 0
    tv 1 0 0.5
    tv 0 1
    tf 0 1 2
  end
end
node "Bone01"
  object bone 12
end
node "Box01"
  parent "Bone01"
  object mesh "Tri"
  material "Multi"
  pos 1 2 3
  rot 0 0 1 90
  scale 2 2 2
  offset pos 0 0 1
  selected
  prop Zmf.Mesh = true
  prop Zmf.SetName = crate
  controller position tcb
    key 0 0 0 0 t 0.5 ein 0.25
    key 10 5 0 0 c -0.5
    key 2000t 6 0 0
  end
  controller rotation euler
    z linear
      key 0 0
      key 50 3.1415927
    end
  end
  skin
    bone "Bone01"
    w 0 1
    w 0 0.5
    w 0 0.25
  end
end
node "Cam"
  object camera target 60
  target "Box01"
  pos 0 -10 0
  controller fov linear
    key 0 1
    key 10 0.5
  end
end
)";

}  // namespace

TEST(SceneText, ReadsEveryKindOfStatement)
{
    HostScene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneText(kScene, "scene.zscene", scene, error)) << error;
    EXPECT_EQ(scene.GetFrameRate(), 25);
    // The frame rate also sets a value that is read without naming a scene: 4800 ticks a second /
    // 25 frames = 192 ticks a frame. The times below are built from it, so frame 50 is tick 9600.
    EXPECT_EQ(GetTicksPerFrame(), 192);
    EXPECT_EQ(scene.GetAnimRange().End(), 50 * 192);
    ASSERT_EQ(scene.NodeCount(), 3);
    INode* bone = scene.FindNode("Bone01");
    // The text says "Box01"; finding it as "box01" pins that node lookup ignores case.
    INode* box = scene.FindNode("box01");
    INode* cam = scene.FindNode("Cam");
    ASSERT_TRUE(bone && box && cam);
    EXPECT_EQ(box->GetParentNode(), bone);
    EXPECT_TRUE(box->Selected());
    EXPECT_EQ(box->GetObjOffsetPos(), Point3(0, 0, 1));
    std::string name;
    EXPECT_TRUE(box->GetUserPropString("Zmf.SetName", name));
    EXPECT_EQ(name, "crate");

    // The mesh under the skin modifier.
    Object* obj = box->EvalWorldState(0).obj;
    // The node carries a skin modifier, so the mesh is taken from the evaluated result and not
    // from the object the node refers to directly.
    auto* tri = dynamic_cast<TriObject*>(obj);
    ASSERT_NE(tri, nullptr);
    const Mesh& m = tri->mesh;
    ASSERT_EQ(m.getNumFaces(), 1);
    // The sm value is stored as the bit mask itself: 3 is bits 0 and 1 together, not a group
    // numbered 3.
    EXPECT_EQ(m.faces[0].getSmGroup(), 3u);
    EXPECT_EQ(m.getFaceMtlIndex(0), 2);
    // The letters name edges in order, a for edge 0 to c for edge 2, so "vis ab" leaves the third
    // edge hidden.
    EXPECT_TRUE(m.faces[0].getEdgeVis(0) && m.faces[0].getEdgeVis(1) && !m.faces[0].getEdgeVis(2));
    ASSERT_TRUE(m.mapSupport(1));
    // The second tv has a third value, which must survive; the tv lines with two values are
    // accepted as well.
    EXPECT_EQ(m.mapVerts(1)[1], UVVert(1, 0, 0.5f));
    auto* skin = dynamic_cast<SkinModifier*>(FindModifier(box, SKIN_CLASSID));
    ASSERT_NE(skin, nullptr);
    // The static_cast checks nothing at run time, so it relies on I_SKIN being answered with an
    // ISkin.
    ISkin* iskin = static_cast<ISkin*>(skin->GetInterface(I_SKIN));
    ASSERT_EQ(iskin->GetNumBones(), 1);
    EXPECT_EQ(iskin->GetBone(0), bone);
    ISkinContextData* ctx = iskin->GetContextInterface(box);
    ASSERT_NE(ctx, nullptr);
    // The w lines go to the vertices in order, one line for each of the three.
    ASSERT_EQ(ctx->GetNumPoints(), 3);
    // Point 1 has a single bone at 0.5, so a weight sum below 1 is kept as written and not scaled
    // up to 1.
    EXPECT_FLOAT_EQ(ctx->GetBoneWeight(1, 0), 0.5f);

    // Controllers: TCB position keys with their parameters, an Euler rotation of its own.
    Control* pos = box->GetTMController()->GetPositionController();
    ASSERT_EQ(pos->ClassID(), TCBINTERP_POSITION_CLASS_ID);
    ITCBPoint3Key k;
    // Key 0 sets only "t" and "ein", and both must land in their own fields of the TCB key.
    static_cast<IKeyControl*>(pos->GetInterface(I_KEYCONTROL))->GetKey(0, &k);
    EXPECT_FLOAT_EQ(k.tens, 0.5f);
    EXPECT_FLOAT_EQ(k.easeIn, 0.25f);
    EXPECT_EQ(pos->GetKeyTime(1), 10 * 192);
    // The "t" suffix makes the number ticks instead of frames. 2000 lies just after frame 10 at
    // 1920, so the keys still rise in time.
    EXPECT_EQ(pos->GetKeyTime(2), 2000);  // ticks
    EXPECT_EQ(box->GetTMController()->GetRotationController()->ClassID(), EULER_CONTROL_CLASS_ID);
    // The Euler controller takes no keys itself; in the text they sit in the block of the z axis.
    EXPECT_FALSE(box->GetTMController()->GetRotationController()->IsKeyable());

    // Materials and the attribute's tables, every bit kept.
    auto* multi = dynamic_cast<MultiMtl*>(box->GetMtl());
    ASSERT_NE(multi, nullptr);
    // The slot count follows the highest index used: subs 0 and 2 make three slots, and the
    // skipped slot 1 stays null.
    ASSERT_EQ(multi->NumSubMtls(), 3);
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    auto* stone = dynamic_cast<StdMat*>(multi->GetSubMtl(2));
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(stone->GetDiffuse(0), Color(0.5f, 0.25f, 1));
    auto* bm = dynamic_cast<BitmapTex*>(stone->GetSubTexmap(ID_DI));
    ASSERT_NE(bm, nullptr);
    // The scene text is a raw literal with single backslashes, so this pins that the reader does
    // not treat a backslash in a quoted path as an escape.
    EXPECT_EQ(bm->GetMapName(), "c:\\maps\\stone.tga");
    EXPECT_EQ(bm->GetMapChannel(), 2);
    CustAttrib* attrib = stone->GetCustAttribContainer()->GetCustAttrib(0);
    ASSERT_NE(attrib, nullptr);
    EXPECT_EQ(attrib->ClassID(), Class_ID(0x79CD4625, 0x4C98767B));
    IParamBlock2* pb = attrib->GetParamBlock(0);
    EXPECT_EQ(pb->GetStr(0), "Phong");
    ASSERT_EQ(pb->Count(1), 3);
    // The smallest denormal, 1.5 and negative zero. The first would be lost by rounding to zero
    // and the last by dropping the sign.
    const uint32_t expected[3] = {0x00000001u, 0x3FC00000u, 0x80000000u};
    for (int i = 0; i < 3; ++i) {
        float f = pb->GetFloat(1, 0, i);
        uint32_t bits;
        // Bits are compared because negative zero equals zero as a float, so a float comparison
        // would miss a lost sign.
        std::memcpy(&bits, &f, 4);
        EXPECT_EQ(bits, expected[i]) << i;
    }
    // The table flag is part of the type, so a table of ints differs from a single int here.
    EXPECT_EQ(pb->GetParameterType(2), TYPE_INT | TYPE_TAB);
    EXPECT_EQ(pb->GetInt(2, 0, 2), 3);
    Animatable* owner = nullptr;
    EXPECT_TRUE(pb->GetValue(3, 0, owner));
    // The parameter holds the node itself and not its name, though the material comes before the
    // node in the text.
    EXPECT_EQ(owner, bone);

    // The target camera.
    auto* gc = dynamic_cast<GenCamera*>(cam->GetObjectRef());
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(cam->GetTarget(), box);
    EXPECT_NEAR(gc->GetFOV(0), 1.0f, 1e-6f);
    // Frame 5 is halfway between the keys 1 at frame 0 and 0.5 at frame 10, so linear
    // interpolation gives 0.75.
    EXPECT_NEAR(gc->GetFOV(5 * 192), 0.75f, 1e-6f);
}

// Each text breaks one rule, and the message must contain the expected part and start with the
// name given to the loader.
TEST(SceneText, BrokenTextsAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        // A part of the message to look for, not the whole of it.
        const char* error;
    };
    const Case cases[] = {
        {"scene 1\n", ":1: not a scene text"},
        {"zintscene 1\nfrob\n", ":2: unknown statement 'frob'"},
        {"zintscene 1\nnode \"a\n", ":2: unterminated quote"},
        {"zintscene 1\nmesh m\n v 0 0 0\n f 0 1 2\nend\n", "corner outside its vertices"},
        {"zintscene 1\nmesh m\n v 0 0 0\n", "mesh from line 2 has no end"},
        {"zintscene 1\nmesh m\n v 0 0 0\n f 0 0 0\n map 1\n  tv 0 0\n end\nend\n", "has 0 faces, the mesh 1"},
        {"zintscene 1\nnode a\n parent b\nend\n", ":3: parent 'b' must be defined before its children"},
        {"zintscene 1\nnode a\n target b\nend\n", ":3: unknown node 'b'"},
        {"zintscene 1\nnode a\n pos 1 2\nend\n", ":3: 'pos' needs more values"},
        {"zintscene 1\nnode a\n pos 1 2 x\nend\n", ":3: not a number: 'x'"},
        {"zintscene 1\nnode a\n controller position tcb\n  key 10 0 0 0\n  key 5 0 0 0\n end\nend\n", ":5: keys must come in rising time order"},
        {"zintscene 1\nnode a\n controller position linear\n  key 0 0 0 0 t 1\n end\nend\n", ":4: 't' is a TCB key parameter"},
        {"zintscene 1\nfps 0\n", ":2: not a whole number in range"},
        {"zintscene 1\nnode a\n material m\nend\n", ":3: unknown material 'm'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh scene and error for each case, so nothing left by one refused text can affect
        // the next.
        HostScene scene;
        std::string error;
        EXPECT_FALSE(LoadSceneText(c.text, "t.zscene", scene, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(error.rfind("t.zscene:", 0), 0u) << error;
    }
}

namespace {

// The text written for a scene reads back to a scene that writes the same text, keeping meshes, maps,
// face data, materials and node state.
TEST(SceneText, WrittenTextReadsBackTheSame)
{
    // The numbers need up to nine significant digits to come back as the same float, so a writer
    // that prints fewer fails here. The name with "<", "=" and a space needs its quotes kept.
    const char* text = R"(zintscene 1
material "Rock <surface=Stone>" standard
  specular 0.1 0.2 0.3
  shininess 0.123456789
  map diffuse "c:\maps\rock.tga"
  map filter "blend.tga" channel 2
  mapoff filter
end
material "Shader" dx "c:\fx\TerrainShader.fx"
  bitmap "diffuseTexture" "c:\maps\grass.tga"
  effectbitmap "c:\maps\grass.tga"
end
material "Both" multi
  sub 0 "Rock <surface=Stone>"
  sub 1 "Shader"
end
mesh m
  v 0 0 0
  v 1 0 0.333333343
  v 0 1 0
  f 0 1 2 sm 1 mat 1 vis ac
  map 1
    tv 0.1 0.2 0
    tf 0 0 0
  end
  facedata 947851924 1451826300 4
    fv 1 2 3 65535
  end
end
node "Zint.Terrain"
  object mesh m
  material "Both"
  pos 1 2 3
  selected
  prop Lod = 2
end
)";
    HostScene first;
    std::string error;
    ASSERT_TRUE(LoadSceneText(text, "a.zscene", first, error)) << error;
    const std::string dir = ::testing::TempDir();
    // The first file comes from the parsed text and the second from reading the first file back,
    // so equal bytes mean that a write and a read lose nothing the writer puts out.
    ASSERT_TRUE(SaveSceneFile(dir + "/one.zscene", first, error)) << error;
    HostScene second;
    ASSERT_TRUE(LoadSceneFile(dir + "/one.zscene", second, error)) << error;
    ASSERT_TRUE(SaveSceneFile(dir + "/two.zscene", second, error)) << error;
    // Reads in binary so that line ends are compared as stored. A file that cannot be opened gives
    // an empty string.
    auto bytes = [](const std::string& p) {
        std::string s;
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                s.append(buf, n);
            std::fclose(f);
        }
        return s;
    };
    EXPECT_EQ(bytes(dir + "/one.zscene"), bytes(dir + "/two.zscene"));

    // Equal files are not enough: a statement the writer left out would be missing from both. The
    // checks from here on look for the original values in the scene read back.
    INode* node = second.FindNode("Zint.Terrain");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->Selected());
    // Row 3 of the matrix is the translation.
    EXPECT_EQ(node->GetNodeTM(0).GetRow(3), Point3(1, 2, 3));
    int lod = 0;
    EXPECT_TRUE(node->GetUserPropInt("Lod", lod) && lod == 2);
    // The cast is unchecked and holds because this node has no modifier, so its object is the mesh
    // itself.
    const Mesh& mesh = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
    EXPECT_EQ(mesh.verts[1].z, 0.333333343f);
    EXPECT_EQ(mesh.faces[0].getMatID(), 1);
    // "vis ac" leaves out b, which is edge 1.
    EXPECT_FALSE(mesh.faces[0].getEdgeVis(1));
    const IFaceDataChannel* chan = mesh.FaceData().GetFaceDataChan(Class_ID(947851924, 1451826300));
    ASSERT_NE(chan, nullptr);
    // Face 0, the last of the four values that the facedata line declares for each face.
    EXPECT_EQ(chan->Value(0, 3), 65535u);
    Mtl* multi = node->GetMtl();
    ASSERT_EQ(multi->NumSubMtls(), 2);
    auto* rock = dynamic_cast<StdMat*>(multi->GetSubMtl(0));
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->GetName(), "Rock <surface=Stone>");
    EXPECT_EQ(rock->GetShininess(0), 0.123456789f);
    // The "mapoff" statement has to be written too, or the filter map would come back switched on.
    EXPECT_FALSE(rock->SubTexmapOn(ID_FI));
    auto* dx = dynamic_cast<DxMaterial*>(multi->GetSubMtl(1));
    ASSERT_NE(dx, nullptr);
    EXPECT_EQ(dx->GetEffectFile(), "c:\\fx\\TerrainShader.fx");
    EXPECT_EQ(dx->GetParamBlock(0)->GetStr(0), "c:\\maps\\grass.tga");

    // Face data whose face count is not the mesh's is refused.
    std::string bad = text;
    // The 19 characters are the whole fv line with its indent and line break, leaving a channel of
    // no faces on a mesh of one. If the text above changes, this search and length must change
    // with it, since replacing at a position that was not found throws.
    bad.replace(bad.find("    fv 1 2 3 65535\n"), 19, "");
    HostScene third;
    EXPECT_FALSE(LoadSceneText(bad, "b.zscene", third, error));
}

}  // namespace

// Names that repeat, are empty or hold a line break, and property text a statement could not hold
// (a lone quote, lone carriage returns): the written text reads back with the same tree.
TEST(SceneText, EveryWrittenSceneReadsBack)
{
    HostScene scene;
    // The literal is split before the 1 because a hex escape takes in every hex digit that follows
    // it.
    INode* cube = scene.CreateNode("\xD0\x9A\xD1\x83\xD0\xB1" "1");
    // A child with its parent's name: a parent written by name alone could not tell the two apart.
    INode* inner = scene.CreateNode("\xD0\x9A\xD1\x83\xD0\xB1" "1", cube);
    scene.CreateNode("", inner);
    scene.CreateNode("");
    INode* clash = scene.CreateNode("\xD0\x9A\xD1\x83\xD0\xB1" "1 #2");  // the reference the second cube would get
    scene.CreateNode("Two\nLines", clash);
    // Lone carriage returns part the three properties, and the quote in the middle one is never
    // closed, so neither may swallow the property after it.
    cube->SetUserPropBuffer("Zmf.Mesh = true\rZmf.SetName = \"open\rZmf.Lod = 1");
    inner->SetUserPropBuffer("Zmf.ExportName = \"a\" \"b");
    Zint::Test::TempFolder dir("modelhost_text_names");
    std::string error;
    ASSERT_TRUE(SaveSceneFile(dir / "names.zscene", scene, error)) << error;
    HostScene back;
    ASSERT_TRUE(LoadSceneFile(dir / "names.zscene", back, error)) << error;
    const std::vector<INode*> a = scene.Nodes(), b = back.Nodes();
    ASSERT_EQ(a.size(), b.size());
    // Turns a node into its place in the list, so parents can be compared between two scenes with
    // different pointers. A node not in the list gives the list's size, which matches on both
    // sides because the sizes were checked equal.
    auto index = [](const std::vector<INode*>& list, const INode* n) {
        return int(std::find(list.begin(), list.end(), n) - list.begin());
    };
    for (size_t i = 0; i < a.size(); ++i) {
        // A line break cannot stand inside a statement, so that one name comes back with a space;
        // the others must be unchanged.
        const std::string name = a[i]->GetName() == std::string("Two\nLines") ? "Two Lines" : a[i]->GetName();
        EXPECT_EQ(b[i]->GetName(), name) << i;
        EXPECT_EQ(index(b, b[i]->GetParentNode()), index(a, a[i]->GetParentNode())) << i;
        // The parsed entries are compared, not the raw buffers, because the separators between
        // properties may change on the way.
        const auto ea = a[i]->UserProps().Entries(), eb = b[i]->UserProps().Entries();
        ASSERT_EQ(ea.size(), eb.size()) << i;
        for (size_t k = 0; k < ea.size(); ++k)
            EXPECT_TRUE(ea[k].key == eb[k].key && ea[k].value == eb[k].value) << i << ": " << ea[k].key << " = " << ea[k].value;
    }
    // A reference word names a node for the statements after it.
    HostScene hand;
    // The second node is also called A, but the word after its name lets "parent second" pick it
    // out.
    ASSERT_TRUE(LoadSceneText("zintscene 1\nnode A\nend\nnode A second\n parent A\nend\nnode B\n parent second\nend\n", "h.zscene", hand, error))
        << error;
    EXPECT_EQ(hand.Nodes()[2]->GetParentNode(), hand.Nodes()[1]);
    // Without a reference word the repeated name is refused, at the line of the second definition.
    EXPECT_FALSE(LoadSceneText("zintscene 1\nnode A\nend\nnode A\nend\n", "h.zscene", hand, error));
    EXPECT_NE(error.find(":4: node 'A' is defined twice"), std::string::npos) << error;
}

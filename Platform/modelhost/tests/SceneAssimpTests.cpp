// Scenes from real scene files through Assimp: a glTF 2 file written by the test (axes, hierarchy,
// user properties from extras, material extras as attributes, skins, animation), an OBJ file with
// hard edges (welded positions, smoothing groups from its normals), and the FBX user properties of a
// scene as Assimp gives them.
#include "Platform/modelhost/AssimpScene.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/SceneFile.h"
#include "Platform/modelhost/SideBySide.h"
#include "Platform/modelhost/Skin.h"
#include "Platform/modelhost/testing/GltfWriter.h"
#include "Platform/win32/tests/TempFolder.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Zint::Host;
using Zint::Host::Testing::GltfScene;

namespace {

constexpr float kS = 0.70710678f;

void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-5f)
{
    EXPECT_NEAR((a - b).Length(), 0, tol) << a.x << " " << a.y << " " << a.z << " vs " << b.x << " " << b.y << " " << b.z;
}

// A root dummy with properties, a box-less quad child turned 90 degrees about the file's y axis and
// moved, a material with extras, a bone skinning the quad, and a moving bone.
GltfScene SmallScene()
{
    GltfScene s;
    s.nodes.resize(3);
    s.nodes[0].name = "Root";
    s.nodes[0].children = {1, 2};
    s.nodes[0].extras = R"({"Zmf.Mesh": true, "Lod": 0, "Other": 5, "Zmf.ExportFrames": 12.0})";
    s.nodes[1].name = "Quad";
    s.nodes[1].mesh = 0;
    s.nodes[1].skin = 0;
    s.nodes[1].translation[0] = 1, s.nodes[1].translation[1] = 2, s.nodes[1].translation[2] = 3;
    s.nodes[1].rotation[1] = kS, s.nodes[1].rotation[3] = kS;
    s.nodes[1].extras = R"({"Zmf.Mesh": true, "Zmf.SetName": "floor"})";
    s.nodes[2].name = "Bone";
    s.roots = {0};
    Zint::Host::Testing::GltfPrimitive p;
    p.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    p.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    p.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    p.joints = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    p.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    p.indices = {0, 1, 2, 2, 3, 0};
    p.material = 0;
    s.meshes.push_back({p});
    s.materials.resize(1);
    s.materials[0].name = "Stone";
    s.materials[0].baseColor[0] = 0.5f;
    s.materials[0].extras = R"({"Zmf.ZmfMaterial.Shader": "Phong", "Zmf.ZmfMaterial.Consts": [1, 2.5], "Plain": 1})";
    Zint::Host::Testing::GltfSkin skin;
    skin.joints = {2};
    skin.inverseBind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.skins.push_back(skin);
    Zint::Host::Testing::GltfChannel c;
    c.node = 2;
    c.path = "translation";
    c.times = {0, 1};
    c.values = {0, 0, 0, 0, 3, 0};
    s.channels.push_back(c);
    return s;
}

}  // namespace

TEST(SceneAssimp, GltfNodesAxesPropertiesAndAnimation)
{
    Zint::Test::TempFolder dir("modelhost_gltf");
    const std::string file = dir / "scene.glb";
    ASSERT_TRUE(Zint::Host::Testing::WriteGlb(SmallScene(), file));
    HostScene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(file, scene, error)) << error;
    INode* root = scene.FindNode("Root");
    INode* quad = scene.FindNode("Quad");
    INode* bone = scene.FindNode("Bone");
    ASSERT_TRUE(root && quad && bone);
    EXPECT_EQ(quad->GetParentNode(), root);
    EXPECT_EQ(root->GetParentNode(), scene.GetRootNode());
    EXPECT_EQ(root->GetObjectRef()->ClassID(), DUMMY_CLASS_ID);
    EXPECT_EQ(bone->GetObjectRef()->ClassID(), BONE_OBJ_CLASSID);

    // Properties: the extras' "Zmf." keys and "Lod" as lines; other keys left out.
    std::string text;
    root->GetUserPropBuffer(text);
    EXPECT_EQ(text, "Lod = 0\r\nZmf.ExportFrames = 12\r\nZmf.Mesh = true");  // the extras in file order
    std::string name;
    EXPECT_TRUE(quad->GetUserPropString("Zmf.SetName", name));
    EXPECT_EQ(name, "floor");

    // Axes: the file's (x, y, z) is the host's (x, -z, y); the quad's file turn about y is a turn
    // about the host's z that takes the file's x (host x) to the file's -z (host y).
    const Matrix3 tm = quad->GetNodeTM(0);
    ExpectNear(tm.GetTrans(), {1, -3, 2});
    ExpectNear(Point3(1, 0, 0) * tm - tm.GetTrans(), {0, 1, 0});

    // The mesh: four welded corners, the first texture channel, one smoothing group.
    auto* derived = dynamic_cast<IDerivedObject*>(quad->GetObjectRef());
    ASSERT_NE(derived, nullptr) << "a skinned mesh sits under its skin modifier";
    auto* tri = dynamic_cast<TriObject*>(derived->FindBaseObject());
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->mesh.getNumVerts(), 4);
    EXPECT_EQ(tri->mesh.getNumFaces(), 2);
    ExpectNear(tri->mesh.verts[2], {1, 0, 1});  // file (1, 1, 0)
    ASSERT_TRUE(tri->mesh.mapSupport(1));
    EXPECT_EQ(tri->mesh.faces[0].getSmGroup(), tri->mesh.faces[1].getSmGroup());
    {
        // Converting the pipeline gives a copy the caller owns; the pipeline's own mesh stays.
        ConvertedObject<TriObject> converted(derived, 0, triObjectClassID);
        ASSERT_TRUE(converted);
        EXPECT_NE(converted.get(), tri);
        EXPECT_EQ(converted->mesh.getNumFaces(), 2);
    }
    EXPECT_EQ(tri->mesh.getNumFaces(), 2);

    // The skin: one bone, every point weighted to it.
    auto* skin = dynamic_cast<SkinModifier*>(FindModifier(quad, SKIN_CLASSID));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetNumBones(), 1);
    EXPECT_EQ(skin->GetBone(0), bone);
    ISkinContextData* ctx = skin->GetContextInterface(quad);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->GetNumPoints(), 4);
    EXPECT_FLOAT_EQ(ctx->GetBoneWeight(3, 0), 1);

    // The material and the attribute from its extras.
    auto* mtl = dynamic_cast<StdMat*>(quad->GetMtl());
    ASSERT_NE(mtl, nullptr);
    EXPECT_EQ(mtl->GetName(), "Stone");
    EXPECT_NEAR(mtl->GetDiffuse(0).r, 0.5f, 1e-6f);
    ASSERT_NE(mtl->GetCustAttribContainer(), nullptr);
    CustAttrib* attrib = mtl->GetCustAttribContainer()->GetCustAttrib(0);
    ASSERT_NE(attrib, nullptr);
    EXPECT_STREQ(attrib->GetName(), "ZmfMaterial");
    IParamBlock2* pb = attrib->GetParamBlock(0);
    EXPECT_EQ(pb->GetStr(pb->FindParamID("Shader")), "Phong");
    const ParamID consts = pb->FindParamID("Consts");
    ASSERT_EQ(pb->Count(consts), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(consts, 0, 1), 2.5f);

    // Animation: linear position keys at their times, the range from the animation's length.
    Control* pos = bone->GetTMController()->GetPositionController();
    ASSERT_EQ(pos->ClassID(), LININTERP_POSITION_CLASS_ID);
    ASSERT_EQ(pos->NumKeys(), 2);
    EXPECT_EQ(pos->GetKeyTime(1), 4800);
    Point3 p;
    pos->GetValue(4800, p);
    ExpectNear(p, {0, 0, 3});  // file y is host z
    EXPECT_EQ(scene.GetAnimRange().End(), 30 * 160);
}

TEST(SceneAssimp, ObjCubeWithHardEdgesGetsSmoothingGroups)
{
    Zint::Test::TempFolder dir("modelhost_obj");
    const std::string file = dir / "cube.obj";
    {
        std::ofstream obj(file);
        obj << "o Cube\n";
        for (int i = 0; i < 8; ++i)
            obj << "v " << (i & 1) << " " << (i >> 1 & 1) << " " << (i >> 2 & 1) << "\n";
        obj << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        obj << "vn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\nvn 0 0 -1\nvn 0 0 1\n";
        const int sides[6][4] = {{1, 5, 7, 3}, {2, 4, 8, 6}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 3, 4, 2}, {5, 6, 8, 7}};
        for (int s = 0; s < 6; ++s)
            obj << "f " << sides[s][0] << "/1/" << s + 1 << " " << sides[s][1] << "/2/" << s + 1 << " " << sides[s][2] << "/3/"
                << s + 1 << " " << sides[s][3] << "/4/" << s + 1 << "\n";
    }
    HostScene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(file, scene, error)) << error;
    INode* cube = scene.FindNode("Cube");
    ASSERT_NE(cube, nullptr);
    auto* tri = dynamic_cast<TriObject*>(cube->GetObjectRef());
    ASSERT_NE(tri, nullptr);
    const Mesh& m = tri->mesh;
    EXPECT_EQ(m.getNumVerts(), 8);
    ASSERT_EQ(m.getNumFaces(), 12);
    // Faces of one side share their group; faces of sides that touch never share a bit.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b) {
            bool touch = false;
            for (uint32_t va : m.faces[size_t(a)].v)
                for (uint32_t vb : m.faces[size_t(b)].v)
                    touch = touch || va == vb;
            const bool sameSide = (m.FaceNormal(a) - m.FaceNormal(b)).Length() < 1e-4f;
            const uint32_t shared = m.faces[size_t(a)].getSmGroup() & m.faces[size_t(b)].getSmGroup();
            if (sameSide) {
                EXPECT_NE(shared, 0u) << a << " " << b;
            } else if (touch) {
                EXPECT_EQ(shared, 0u) << a << " " << b;
            }
        }
}

TEST(SceneAssimp, FbxUserPropertiesAndRawMaterialProperties)
{
    aiScene s;
    s.mRootNode = new aiNode("RootNode");
    auto* node = new aiNode("Box01");
    s.mRootNode->addChildren(1, &node);
    node->mMetaData = aiMetadata::Alloc(3);
    node->mMetaData->Set(0, "UDP3DSMAX", aiString("Zmf.Mesh = true&cr;&lf;Zmf.SetName = box"));
    node->mMetaData->Set(1, "Zmf.Mesh.NumBones", int32_t(3));
    node->mMetaData->Set(2, "IsNull", true);
    s.mNumMaterials = 1;
    s.mMaterials = new aiMaterial*[1];
    s.mMaterials[0] = new aiMaterial();
    aiString matName("Metal");
    s.mMaterials[0]->AddProperty(&matName, AI_MATKEY_NAME);
    aiString surface("gravel");
    s.mMaterials[0]->AddProperty(&surface, "$raw.Zmf.ZmfSurface.Name");
    HostScene scene;
    std::string error;
    ASSERT_TRUE(ConvertAssimpScene(s, scene, "box.fbx", error)) << error;
    INode* box = scene.FindNode("Box01");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetParentNode(), scene.GetRootNode()) << "a plain file root is the scene root";
    std::string text;
    box->GetUserPropBuffer(text);
    EXPECT_EQ(text, "Zmf.Mesh = true\r\nZmf.SetName = box\r\nZmf.Mesh.NumBones = 3");
    ASSERT_EQ(scene.Materials().Count(), 1);
    auto* mtl = dynamic_cast<Mtl*>(scene.Materials()[0]);
    ASSERT_NE(mtl, nullptr);
    CustAttrib* attrib = mtl->GetCustAttribContainer()->GetCustAttrib(0);
    ASSERT_NE(attrib, nullptr);
    EXPECT_STREQ(attrib->GetName(), "ZmfSurface");
    EXPECT_EQ(attrib->GetParamBlock(0)->GetStr(0), "gravel");
}

TEST(SceneAssimp, UnreadableFilesSayWhy)
{
    Zint::Test::TempFolder dir("modelhost_bad");
    const std::string file = dir / "broken.glb";
    Zint::Test::WriteFileBytes(file, "glTF\x02\x00\x00\x00garbage");
    HostScene scene;
    std::string error;
    EXPECT_FALSE(LoadSceneFile(file, scene, error));
    EXPECT_NE(error.find("broken.glb"), std::string::npos) << error;
    EXPECT_FALSE(LoadSceneFile(dir / "missing.zscene", scene, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

namespace {

// Two triangles that share no file vertex but meet at two positions, every vertex weighted 0.7 to
// bone A and 0.3 to bone B.
GltfScene UnsharedQuadScene()
{
    GltfScene s;
    s.nodes.resize(3);
    s.nodes[0].name = "Quad";
    s.nodes[0].mesh = 0;
    s.nodes[0].skin = 0;
    s.nodes[1].name = "A";
    s.nodes[2].name = "B";
    s.roots = {0, 1, 2};
    Zint::Host::Testing::GltfPrimitive p;
    p.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    p.indices = {0, 1, 2, 3, 4, 5};
    for (int v = 0; v < 6; ++v) {
        p.joints.insert(p.joints.end(), {0, 1, 0, 0});
        p.weights.insert(p.weights.end(), {0.7f, 0.3f, 0, 0});
    }
    s.meshes.push_back({p});
    Zint::Host::Testing::GltfSkin skin;
    skin.joints = {1, 2};
    for (int j = 0; j < 2; ++j)
        skin.inverseBind.insert(skin.inverseBind.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    s.skins.push_back(skin);
    return s;
}

}  // namespace

TEST(SceneAssimp, WeldedVerticesKeepOneWeightSet)
{
    Zint::Test::TempFolder dir("modelhost_weld_skin");
    const std::string file = dir / "quad.glb";
    ASSERT_TRUE(Zint::Host::Testing::WriteGlb(UnsharedQuadScene(), file));
    HostScene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(file, scene, error)) << error;
    INode* quad = scene.FindNode("Quad");
    ASSERT_NE(quad, nullptr);
    auto* skin = dynamic_cast<SkinModifier*>(FindModifier(quad, SKIN_CLASSID));
    ASSERT_NE(skin, nullptr);
    ISkinContextData* ctx = skin->GetContextInterface(quad);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->GetNumPoints(), 4) << "six file vertices at four positions";
    for (int p = 0; p < 4; ++p) {
        ASSERT_EQ(ctx->GetNumAssignedBones(p), 2) << "point " << p;
        float a = 0, b = 0;
        for (int i = 0; i < 2; ++i)
            (skin->GetBone(ctx->GetAssignedBone(p, i))->GetName() == std::string("A") ? a : b) += ctx->GetBoneWeight(p, i);
        EXPECT_NEAR(a, 0.7f, 1e-6f) << "point " << p;
        EXPECT_NEAR(b, 0.3f, 1e-6f) << "point " << p;
    }
}

TEST(SceneAssimp, PositionsThatAreNotNumbersAreRefused)
{
    Zint::Test::TempFolder dir("modelhost_nan");
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (size_t i = 0; i < std::size(bad); ++i) {
        GltfScene s = UnsharedQuadScene();
        s.meshes[0][0].positions[7] = bad[i];
        const std::string file = dir / ("bad" + std::to_string(i) + ".glb").c_str();
        ASSERT_TRUE(Zint::Host::Testing::WriteGlb(s, file));
        HostScene scene;
        std::string error;
        EXPECT_FALSE(LoadSceneFile(file, scene, error)) << bad[i];
        EXPECT_NE(error.find("vertex 2: a position that is not a number"), std::string::npos) << error;
    }
    // A node transform from a scene in memory, as a reader other than glTF gives it.
    aiScene s;
    s.mRootNode = new aiNode("RootNode");
    auto* node = new aiNode("Box01");
    node->mTransformation.a4 = INFINITY;
    s.mRootNode->addChildren(1, &node);
    HostScene scene;
    std::string error;
    EXPECT_FALSE(ConvertAssimpScene(s, scene, "box.fbx", error));
    EXPECT_NE(error.find("node 'Box01': a transform that is not a number"), std::string::npos) << error;
}

TEST(SceneAssimp, DeeplyNestedJsonIsRefusedBeforeTheRead)
{
    Zint::Test::TempFolder dir("modelhost_deep");
    auto nested = [](int depth) {
        std::string extras;
        for (int i = 0; i < depth; ++i)
            extras += "{\"a\":";
        return extras + "1" + std::string(size_t(depth), '}');
    };
    // Material extras nested a little deep read as ever.
    GltfScene ok = SmallScene();
    ok.materials[0].extras = nested(50);
    ASSERT_TRUE(Zint::Host::Testing::WriteGlb(ok, dir / "deep50.glb"));
    HostScene scene;
    std::string error;
    EXPECT_TRUE(LoadSceneFile(dir / "deep50.glb", scene, error)) << error;
    // Deeper than the reader's recursion can take: refused with the reason, nothing read.
    const std::string file = dir / "deep50000.gltf";
    Zint::Test::WriteFileBytes(file, R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"scene":0,)"
                                     R"("nodes":[{"name":"N"}],"materials":[{"name":"M","extras":)" + nested(50000) + "}]}");
    HostScene deep;
    EXPECT_FALSE(LoadSceneFile(file, deep, error));
    EXPECT_NE(error.find("deep50000.gltf: the glTF JSON nests deeper than 1000 levels"), std::string::npos) << error;
    EXPECT_EQ(deep.NodeCount(), 0);
}

TEST(SceneAssimp, EmbeddedImagesAreWrittenOutAsFiles)
{
    Zint::Test::TempFolder dir("modelhost_embedded");
    // The cache folder of this test only.
    const char* before = std::getenv("XDG_CACHE_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    GltfScene s = SmallScene();
    s.materials.resize(3);
    s.materials[0].baseColorImage = 0;
    s.materials[1].name = "Wood";
    s.materials[1].baseColorImage = 1;
    s.materials[2].name = "Wood2";
    s.materials[2].baseColorImage = 2;
    for (int m = 1; m < 3; ++m) {  // Assimp reads the materials the meshes use
        s.meshes[0].push_back(s.meshes[0][0]);
        s.meshes[0].back().material = m;
    }
    s.images.push_back({"", "image/png", {0x89, 'P', 'N', 'G', 1, 2, 3}});
    s.images.push_back({"wood grain", "image/jpeg", {0xFF, 0xD8, 1}});
    s.images.push_back({"wood grain", "image/jpeg", {0xFF, 0xD8, 2}});  // the same name, other bytes
    ASSERT_TRUE(Zint::Host::Testing::WriteGlb(s, dir / "crate.glb"));
    std::vector<std::string> first;
    for (int pass = 0; pass < 2; ++pass) {
        HostScene scene;
        std::string error;
        ASSERT_TRUE(LoadSceneFile(dir / "crate.glb", scene, error)) << error;
        std::vector<std::string> files;
        for (const char* name : {"Stone", "Wood", "Wood2"})
            for (int i = 0; i < scene.Materials().Count(); ++i)
                if (auto* m = dynamic_cast<StdMat*>(scene.Materials()[i]); m && m->GetName() == name) {
                    auto* bm = dynamic_cast<BitmapTex*>(m->GetSubTexmap(ID_DI));
                    ASSERT_NE(bm, nullptr) << name;
                    files.push_back(bm->GetMapName());
                }
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(std::filesystem::path(files[0]).filename(), "Stone_diffuse.png") << "named after the material";
        EXPECT_EQ(std::filesystem::path(files[1]).filename(), "wood_grain.jpg") << "named after the image";
        EXPECT_EQ(std::filesystem::path(files[2]).filename(), "wood_grain.jpg");
        EXPECT_NE(files[1], files[2]) << "different images never share a file";
        EXPECT_EQ(files[0].rfind((dir / "cache"), 0), 0u) << files[0];
        for (size_t i = 0; i < 3; ++i) {
            const std::string bytes = Zint::Test::ReadFileBytes(files[i]);
            EXPECT_EQ(bytes, std::string(s.images[i].bytes.begin(), s.images[i].bytes.end())) << files[i];
        }
        if (pass == 0)
            first = files;
        else
            EXPECT_EQ(files, first) << "a second read finds the same files";
    }
    if (before)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

namespace {

// FNV-1a of a node's host mesh: positions, faces (corners, smoothing bits, flags) and every map.
uint64_t HostMeshHash(const Mesh& m)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](const void* data, size_t n) {
        for (const auto* b = static_cast<const unsigned char*>(data); n > 0; --n, ++b)
            h = (h ^ *b) * 0x100000001b3ull;
    };
    auto addVector = [&](const auto& v) {
        const uint64_t n = v.size();
        add(&n, sizeof n);
        if (n > 0)
            add(v.data(), v.size() * sizeof(v[0]));
    };
    addVector(m.verts);
    addVector(m.faces);
    for (int c = 0; c < m.getNumMaps(); ++c)
        if (const MeshMap* map = m.FindMap(c); map && map->supported) {
            add(&c, sizeof c);
            addVector(map->tv);
            addVector(map->tf);
        }
    return h;
}

// A node of two primitives on two materials that meet along a seam (their positions weld), one of
// them with texture coordinates: a field of bumps whose normals agree across some edges and not
// others, hard faces of their own vertices, zero normals and a degenerate face; then copies of the node with other bumps, each its own mesh.
GltfScene RegionsScene(int copies)
{
    GltfScene s;
    s.materials.resize(2);
    s.materials[0].name = "A";
    s.materials[1].name = "B";
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int n = 0; n < copies; ++n) {
        std::vector<Zint::Host::Testing::GltfPrimitive> prims(2);
        constexpr int kSide = 8;  // quads a side
        auto height = [n](int x, int z) { return float((x * 7 + z * 3 + n) % 3) * 0.25f; };
        for (int half = 0; half < 2; ++half) {
            auto& p = prims[size_t(half)];
            p.material = half;
            // Quads of their own four vertices: neighbours weld by position, and their normals (one of
            // a few directions, sometimes zero) decide whether they share a region.
            for (int z = 0; z < kSide; ++z)
                for (int x = 0; x < kSide; ++x) {
                    const int d = int(next() % 4);
                    const float nx = d == 1 ? 0.6f : d == 2 ? -0.6f : 0.0f;
                    const float ny = d == 3 && (x + z) % 5 == 0 ? 0.0f : d == 0 ? 1.0f : 0.8f;
                    const uint32_t a = uint32_t(p.positions.size() / 3);
                    for (int c = 0; c < 4; ++c) {
                        const int cx = x + (c & 1), cz = z + (c >> 1);
                        const int gx = cx + half * kSide;
                        p.positions.insert(p.positions.end(), {float(gx), height(gx, cz), float(cz)});
                        p.normals.insert(p.normals.end(), {nx, ny, 0.0f});
                        if (half == 0)
                            p.uvs.insert(p.uvs.end(), {float(cx) / kSide, float(cz) / kSide});
                    }
                    p.indices.insert(p.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
                }
            // Hard faces: a triangle of its own three vertices over an existing position.
            for (int k = 0; k < 6; ++k) {
                const uint32_t base = uint32_t(p.positions.size() / 3);
                const uint32_t at = next() % uint32_t(4 * kSide * kSide);
                for (int c = 0; c < 3; ++c) {
                    const uint32_t src = c == 0 ? at : (at + uint32_t(c)) % uint32_t(4 * kSide * kSide);
                    for (int i = 0; i < 3; ++i)
                        p.positions.push_back(p.positions[3 * src + uint32_t(i)]);
                    p.normals.insert(p.normals.end(), {0.0f, 0.0f, 1.0f});
                    if (half == 0)
                        p.uvs.insert(p.uvs.end(), {0.5f, 0.5f});
                }
                p.indices.insert(p.indices.end(), {base, base + 1, base + 2});
            }
            p.indices.insert(p.indices.end(), {0, 0, 1});
        }
        s.meshes.push_back(std::move(prims));
        Zint::Host::Testing::GltfNode node;
        node.name = "Field" + std::to_string(n);
        node.mesh = n;
        s.nodes.push_back(node);
        s.roots.push_back(n);
    }
    return s;
}

}  // namespace

// The host meshes of a scene are the same bits whatever the thread count, and the same as they were
// before the mesh fill was made faster (the hash pins the welds, smoothing groups, material ids and
// map faces).
TEST(SceneAssimp, MeshFillIsPinnedAndTheSameAtAnyThreadCount)
{
    Zint::Test::TempFolder dir("modelhost_regions");
    const std::string file = dir / "regions.glb";
    constexpr int kCopies = 5;
    ASSERT_TRUE(Zint::Host::Testing::WriteGlb(RegionsScene(kCopies), file));
    std::vector<uint64_t> first;
    for (unsigned threads : {1u, 3u, 8u}) {
        SetSideBySideThreads(threads);
        HostScene scene;
        std::string error;
        const bool loaded = LoadSceneFile(file, scene, error);
        SetSideBySideThreads(0);
        ASSERT_TRUE(loaded) << error;
        std::vector<uint64_t> hashes;
        for (int n = 0; n < kCopies; ++n) {
            INode* node = scene.FindNode(("Field" + std::to_string(n)).c_str());
            ASSERT_NE(node, nullptr);
            auto* tri = dynamic_cast<TriObject*>(node->GetObjectRef());
            ASSERT_NE(tri, nullptr);
            hashes.push_back(HostMeshHash(tri->mesh));
        }
        if (first.empty())
            first = hashes;
        EXPECT_EQ(hashes, first) << threads << " threads";
    }
    ASSERT_EQ(first.size(), size_t(kCopies));
    std::string text;
    for (uint64_t h : first) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "%016llx ", (unsigned long long)h);
        text += buf;
    }
    EXPECT_EQ(text, "9417317db028227c 842fa59299a49e51 b676982239978904 719817dac87f64a5 28140fde107048d0 ");
}

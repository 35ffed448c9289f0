// The model file writer: a small scene exported and read back with the editor's model and track
// readers, field by field; the same scene from a glTF file and from the text form; the rotation
// conventions' golden cases through the editor's own quaternion math; materials, the script tail,
// node animation and animation files; fatal errors that leave no file and the old file intact.
#include "ExportFixture.h"

#include "ZintModel/ChunkWriter.h"
#include "ZintModel/ZmfNode.h"

#include "Arkive/Arkive.h"
#include "Kernel/DataChunk.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Platform/modelhost/SideBySide.h"
#include "Platform/modelhost/testing/GltfWriter.h"
#include "Platform/modelhost/tests/HostGolden.h"
#include "Platform/win32/tests/TempFolder.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;
using Host::Point3;

namespace fs = std::filesystem;

namespace {

// Scenes given as text or as glTF data are exported to a temporary folder, then checked through
// the record that ReadModel fills and through the raw bytes, which Chunks, Find and NodeChildren
// take apart. Places and turns are compared in world space: EngineWorld or the editor's model
// context gives the engine's side, the host's matrices give the other, and SwapYZ joins the two.
// The export has to succeed before the record or the bytes mean anything. Settings changed in a
// test hold for its later exports, so the order of those blocks matters.
class Writer : public ExportTest {
protected:
    // A failed ASSERT in here leaves this helper but not the test that called it. Where a check on
    // nodeCount follows the call, that check is what stops the test before it indexes nodes that
    // were not read.
    void Exported(Host::HostScene& scene, const std::string& path, ZmfModelData& model)
    {
        ASSERT_EQ(Export(scene, path), ExportResult::Exported);
        ASSERT_TRUE(ReadModel(path, model));
    }
};

// The chain Root, Body, Arm stacks what can go wrong in a transform: a turned parent, a scale of
// 2, an object offset with its own turn, and an animated child below them. Both faces of the quad
// are in smoothing group 1 and their texture faces use the same indices as the faces, so the four
// corners need no splitting.
const char* kSmallScene = R"(zintscene 1
range 0 30
material "Stone" standard
 diffuse 0.5 0.25 1
 map diffuse "c:\maps\stone.tga"
end
mesh "Quad"
 v 0 0 0
 v 2 0 0
 v 2 1 0
 v 0 1 0
 f 0 1 2 sm 1
 f 2 3 0 sm 1
 map 1
  tv 0 0
  tv 1 0
  tv 1 1
  tv 0 1
  tf 0 1 2
  tf 2 3 0
 end
end
node "Root"
 object dummy 4
 pos 0 0 5
 rot 0 0 1 90
 prop Zmf.Mesh = true
end
node "Body"
 parent "Root"
 object mesh "Quad"
 material "Stone"
 pos 1 2 3
 rot 1 0 0 30
 scale 2 2 2
 offset pos 0 0 1
 offset rot 0 0 1 45
 prop Zmf.Mesh = true
end
node "Arm"
 parent "Body"
 object point
 prop Zmf.Mesh = true
 prop Zmf.ExportAnimation = true
 controller position linear
  key 0 0 0 0
  key 30 0 0 10
 end
 controller rotation tcb
  key 0 0 0 1 0
  key 30 0 1 0 90
 end
end
)";

// V and P change the type and leave the axes alone. The step between the host's z-up and the
// engine's y-up is SwapYZ, which the callers apply to the host's side before comparing.
Vector3 V(const Point3& p) { return {p.x, p.y, p.z}; }
Point3 P(const Vector3& v) { return {v.x, v.y, v.z}; }

// The tolerance bounds the distance between the two points, not the difference of a single
// component.
void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-4f)
{
    EXPECT_NEAR((a - b).Length(), 0, tol) << a.x << " " << a.y << " " << a.z << " vs " << b.x << " " << b.y << " " << b.z;
}

// The engine's world matrix of node i at a frame, as the editor's model instance builds it.
Matrix EngineWorld(const ZmfModelData& m, int i, float frame, bool animate = true)
{
    // Builds the node's local matrix and multiplies the parent's world matrix on the right, so a
    // point goes through the node's own transform first and then up the chain until a parent of
    // -1. The parent is used as a direct index into m.nodes. That holds for level 0, since parents
    // count within their level.
    const ZmfNodeRecord& n = m.nodes[size_t(i)];
    Vector3 pos(n.pos[0], n.pos[1], n.pos[2]), scale(n.scale[0], n.scale[1], n.scale[2]);
    Quaternion rot(n.rot[0], n.rot[1], n.rot[2], n.rot[3]);
    // The header's position and rotation are the starting values, and a track replaces its own
    // one. A node with a position track alone therefore keeps the header's rotation. Scale comes
    // from the header at every frame.
    if (animate && n.positionTrack)
        n.positionTrack->Evaluate(frame, pos, -1);
    if (animate && n.rotationTrack)
        n.rotationTrack->EvaluateRotation(frame, rot, -1);
    Matrix local;
    local.SetTransform(pos, scale, rot);
    if (n.parent < 0)
        return local;
    // Order matters here: with the operands the other way round, a parent's turn would be applied
    // before the child's offset and the child would land in the wrong place.
    return local * EngineWorld(m, n.parent, frame, animate);
}

// The chunks of a payload after `skip` bytes: id and payload.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& bytes, size_t skip = 0)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = skip;
    // A chunk is a four-byte id, a little-endian 32-bit payload size and the payload; the size
    // leaves out the 8 bytes of the header. The walk ends when fewer than 8 bytes are left or when
    // a size runs past the end, and the chunks found up to there are still returned.
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = ReadLE32(reinterpret_cast<const uint8_t*>(bytes.data() + pos + 4));
        if (pos + 8 + size > bytes.size())
            break;
        out.push_back({bytes.substr(pos, 4), bytes.substr(pos + 8, size)});
        pos += 8 + size;
    }
    return out;
}

std::string Find(const std::vector<std::pair<std::string, std::string>>& chunks, const std::string& id, int nth = 0)
{
    // The count goes down only on a matching id, because the comparison of ids comes first in the
    // condition. With nth 0 the first match is returned, with nth 1 the second. An empty result
    // can mean a missing chunk or one with an empty payload.
    for (const auto& [cid, payload] : chunks)
        if (cid == id && nth-- == 0)
            return payload;
    return {};
}

// The chunks of a "NODE" payload after its header.
std::vector<std::pair<std::string, std::string>> NodeChildren(const std::string& node)
{
    // Skips the four-byte tag, so that the search for the NUL starts at the name. For the header
    // in TheNodeHeaderLayout the name "Tag" ends at byte 7, the parent is at 8, the link length 1
    // at 12, and 12 + 4 + 1 + 40 gives 57, which is the whole header.
    size_t pos = 4;
    pos = node.find('\0', pos) + 1;  // the name
    pos += 4;                        // the parent
    const uint32_t link = ReadLE32(reinterpret_cast<const uint8_t*>(node.data() + pos));
    // The 40 bytes are the fixed end of the header: two triples of floats and the four floats of
    // the rotation, 12 + 12 + 16. The link length already counts its NUL.
    pos += 4 + link + 40;
    return Chunks(node, pos);
}

}  // namespace

TEST_F(Writer, ASmallSceneReadsBackFieldByField)
{
    auto scene = Scene(kSmallScene);
    ZmfModelData m;
    Exported(*scene, Path("small.zmf"), m);
    EXPECT_EQ(m.version, 203u);
    ASSERT_EQ(m.nodeCount, 3);
    EXPECT_EQ(m.lodCount, 1u);
    const ZmfNodeRecord& root = m.nodes[0];
    const ZmfNodeRecord& body = m.nodes[1];
    const ZmfNodeRecord& arm = m.nodes[2];
    EXPECT_TRUE(root.helper);
    EXPECT_EQ(root.name, "Root");
    EXPECT_EQ(root.parent, -1);
    EXPECT_FALSE(body.helper);
    EXPECT_EQ(body.name, "Body");
    EXPECT_EQ(body.parent, 0);
    EXPECT_TRUE(arm.helper);
    EXPECT_EQ(arm.parent, 1);
    EXPECT_TRUE(arm.animated);
    ASSERT_TRUE(arm.positionTrack && arm.rotationTrack);
    EXPECT_FALSE(root.animated) << "only the animated node has tracks";
    // The host's pos 0 0 5 points up its z axis, which is the engine's y, so the 5 is expected in
    // the second place.
    ExpectNear({root.pos[0], root.pos[1], root.pos[2]}, {0, 5, 0});

    // The mesh: every vertex where the host has it, through the editor's own node transforms.
    Host::INode* hostBody = scene->FindNode("Body");
    auto* tri = dynamic_cast<Host::TriObject*>(hostBody->GetObjectRef());
    // Six face corners come down to four vertices, because the corners at v0 and v2 agree in
    // position, normal and texture coordinate between the two faces.
    ASSERT_EQ(body.vertexCount, 4u);
    ASSERT_EQ(body.faceCount, 2u);
    EXPECT_EQ(body.texChannels, 1);
    ASSERT_EQ(body.groups.size(), 1u);
    EXPECT_EQ(body.groups[0].material, 0);
    EXPECT_EQ(body.groups[0].vertexCount, 4u);
    EXPECT_FALSE(body.isStatic) << "a mesh with a parent keeps its transform";
    const Matrix bodyWorld = EngineWorld(m, 1, 0);
    // The object transform takes the mesh's vertices to the world with the node's offset included.
    // Since both sides are compared in world space, the check holds however the offset is divided
    // between the written vertices and the node's transform.
    const Host::Matrix3 hostObject = hostBody->GetObjectTM(0);
    // Vertex v of the file is compared with vertex v of the host's mesh, so this loop also expects
    // the writer to keep the vertex order for this quad. The texture check below can use the same
    // index because map 1 lists its coordinates in the order of the vertices.
    for (uint32_t v = 0; v < 4; ++v) {
        const Point3 local(body.positions[3 * v], body.positions[3 * v + 1], body.positions[3 * v + 2]);
        ExpectNear(P(bodyWorld.TransformPoint(V(local))), SwapYZ(tri->mesh.verts[v] * hostObject));
        // Normals face the host's +z (engine +y) in the object's frame; v is written as 1 - v.
        ExpectNear({body.normals[3 * v], body.normals[3 * v + 1], body.normals[3 * v + 2]}, {0, 1, 0});
        EXPECT_FLOAT_EQ(body.texCoords[0][2 * v + 1], 1 - tri->mesh.mapVerts(1)[v].y);
    }
    // Corners third, second, first.
    EXPECT_EQ(body.faces[0], 2);
    // Swapping y and z mirrors the space, so the corners are reversed to keep the face on its
    // side. Read as 0, 1, 2, the swapped points (0,0,0), (2,0,0), (2,0,1) would give a face normal
    // along -y; read as 2, 1, 0 they give +y, which agrees with the written normals.
    EXPECT_EQ(body.faces[1], 1);
    EXPECT_EQ(body.faces[2], 0);

    // The animated node where the host has it at both ends, its parent's rotated pivot included.
    Host::INode* hostArm = scene->FindNode("Arm");
    for (int frame : {0, 30}) {
        SCOPED_TRACE(frame);
        const Matrix world = EngineWorld(m, 2, float(frame));
        // The host takes time in ticks, 160 to a frame, while the engine's tracks take frames.
        // Frame 30 is tick 4800 here.
        const Host::Matrix3 host = hostArm->GetNodeTM(frame * 160);
        ExpectNear(P(world.TransformPoint(Vector3(0, 0, 0))), SwapYZ(host.GetTrans()));
        // The origin alone would not show a wrong turn or scale. Each unit axis is therefore sent
        // through the engine's matrix with the origin's image taken off, and is compared with the
        // host's transform of the same direction, which leaves out translation.
        for (int axis = 0; axis < 3; ++axis) {
            Point3 unit;
            unit[axis] = 1;
            ExpectNear(P(world.TransformPoint(V(SwapYZ(unit)))) - P(world.TransformPoint(Vector3(0, 0, 0))),
                       SwapYZ(Host::VectorTransform(host, unit)));
        }
    }
    EXPECT_EQ(arm.positionTrack->GetNumKeys(), 2);
    EXPECT_FLOAT_EQ(arm.positionTrack->GetKey(1).time, 30.0f);

    // The box, the material names and the skins of the script tail.
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(m.boxMin[c], m.boxMax[c]);
    const std::string bytes = FileBytes(Path("small.zmf"));
    const auto top = Chunks(bytes);
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0].first, "ZMF1");
    EXPECT_EQ(top[1].first, "ZTVS");
    // The payload of "ZMF1" begins with 16 bytes of counts before its inner chunks. The tests read
    // the number of used materials at offset 4, the nodes of one level at 8 and the levels beyond
    // the first at 12.
    const auto inner = Chunks(top[0].second, 16);
    const std::string shdr = Find(inner, "SHDR");
    ASSERT_EQ(shdr.size(), 4u + 6);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(shdr.data())), 6u);
    // The explicit length 6 keeps the closing NUL in the expected string, as the stored length
    // counts it too.
    EXPECT_EQ(shdr.substr(4), std::string("Stone", 6));
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(top[0].second.data()) + 4), 1u) << "used materials";
    ASSERT_TRUE(m.hasScript);
    ASSERT_EQ(m.skins.size(), 1u);
    EXPECT_EQ(m.skins[0], "0");
}

// The first face lies in the host's xy plane and the second in its xz plane, so their normals are
// +z and +y and an averaged normal is easy to tell from either. A split doubles the two vertices
// of the shared edge, which makes 4 + 2 = 6.
TEST_F(Writer, SmoothingGroupsDecideWhereNormalsSplit)
{
    // Two faces at a right angle sharing the edge v0-v1: different groups split the edge's vertices,
    // one group or a shared bit (or none at all) share them with the normals averaged.
    struct Case {
        int a, b;
        uint32_t vertices;
        bool split;
    };
    // Groups are bit masks: 1 and 3 share bit 1 and so stay together, while 4 and 8 share no bit
    // and split. The pair 0 and 0 shares no bit either, yet it is expected to stay joined.
    for (const Case& c : {Case{1, 2, 6, true}, Case{1, 1, 4, false}, Case{1, 3, 4, false}, Case{0, 0, 4, false},
                          Case{4, 8, 6, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
        char text[512];
        std::snprintf(text, sizeof text, "zintscene 1\nmesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n v 0 0 1\n f 0 1 2 sm %d\n"
                      " f 0 3 1 sm %d\nend\nnode A\n object mesh m\n prop Zmf.Mesh = true\nend\n", c.a, c.b);
        auto scene = Scene(text);
        ZmfModelData m;
        Exported(*scene, Path("smooth.zmf"), m);
        ASSERT_EQ(m.nodeCount, 1);
        const ZmfNodeRecord& n = m.nodes[0];
        EXPECT_EQ(n.vertexCount, c.vertices);
        ASSERT_EQ(n.faceCount, 2u);
        for (int f = 0; f < 2; ++f) {
            // Goes through the face list, not straight to a vertex number, so the check does not
            // depend on the order in which the split vertices are written.
            auto normal = [&](int k) {
                const size_t v = n.faces[size_t(3 * f + k)];
                return Point3(n.normals[3 * v], n.normals[3 * v + 1], n.normals[3 * v + 2]);
            };
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(normal(k).Length(), 1.0f, 1e-5f);
            // Split, the three corners keep the face's normal; shared, only the two on the edge agree.
            int pairs = 0;
            // For three corners, k with k + 1 modulo 3 covers the three possible pairs. Equal
            // normals at all corners give 3; an averaged normal at both ends of the edge and the
            // plain one at the third corner give 1.
            for (int k = 0; k < 3; ++k)
                pairs += (normal(k) - normal((k + 1) % 3)).Length() < 1e-5f ? 1 : 0;
            EXPECT_EQ(pairs, c.split ? 3 : 1);
        }
    }
}

// The two scenes are written in different conventions and have to meet in the exported model. The
// glTF side is y-up with times in seconds, the text side z-up with times in frames, so the key at
// 1 second matches the key at frame 30.
TEST_F(Writer, TheSameSceneFromGltfAndFromTextGivesTheSameModel)
{
    const float s = 0.70710678f;
    Host::Testing::GltfScene g;
    g.nodes.resize(3);
    g.roots = {0};
    g.nodes[0].name = "Root";
    g.nodes[0].children = {1};
    g.nodes[0].translation[1] = 5;
    // The text scene below has -90 about z for this turn. The file's y is the host's z, and the
    // text form counts the angle the other way round, so both describe the same rotation.
    g.nodes[0].rotation[1] = s, g.nodes[0].rotation[3] = s;  // 90 about the file's y
    g.nodes[0].extras = R"({"Zmf.Mesh": true})";
    g.nodes[1].name = "Body";
    g.nodes[1].mesh = 0;
    g.nodes[1].children = {2};
    // By the rule (x, z, -y), the host's position 1 2 3 becomes 1, 3, -2 in the file.
    g.nodes[1].translation[0] = 1, g.nodes[1].translation[1] = 3, g.nodes[1].translation[2] = -2;
    g.nodes[1].scale[0] = g.nodes[1].scale[1] = g.nodes[1].scale[2] = 2;
    g.nodes[1].extras = R"({"Zmf.Mesh": true})";
    g.nodes[2].name = "Arm";
    g.nodes[2].extras = R"({"Zmf.Mesh": true, "Zmf.ExportAnimation": true})";
    Host::Testing::GltfPrimitive p;
    p.positions = {0, 0, 0, 2, 0, 0, 2, 0, -1, 0, 0, -1};  // the host's (x, y, z) is the file's (x, z, -y)
    p.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    p.uvs = {0, 1, 1, 1, 1, 0, 0, 0};  // Assimp turns v over
    p.indices = {0, 1, 2, 2, 3, 0};
    p.material = 0;
    g.meshes.push_back({p});
    g.materials.resize(1);
    g.materials[0].name = "Stone";
    // The channel's target is node 2, Arm. Its move to (0, 10, 0) in the file is the text's key 0
    // 0 10, and the quaternion (0, s, 0, s) is a turn of 90 degrees about the file's y.
    Host::Testing::GltfChannel move{2, "translation", {0, 1}, {0, 0, 0, 0, 10, 0}};
    Host::Testing::GltfChannel turn{2, "rotation", {0, 1}, {0, 0, 0, 1, 0, s, 0, s}};
    g.channels = {move, turn};
    const std::string glb = Path("scene.glb");
    ASSERT_TRUE(Host::Testing::WriteGlb(g, glb));
    Host::HostScene fromFile;
    std::string error;
    ASSERT_TRUE(Host::LoadSceneFile(glb, fromFile, error)) << error;

    auto fromText = Scene(R"(zintscene 1
range 0 30
material "Stone" standard
end
mesh "Quad"
 v 0 0 0
 v 2 0 0
 v 2 1 0
 v 0 1 0
 f 0 1 2 sm 1
 f 2 3 0 sm 1
 map 1
  tv 0 0
  tv 1 0
  tv 1 1
  tv 0 1
  tf 0 1 2
  tf 2 3 0
 end
end
node "Root"
 object dummy
 pos 0 0 5
 rot 0 0 1 -90
 prop Zmf.Mesh = true
end
node "Body"
 parent "Root"
 object mesh "Quad"
 material "Stone"
 pos 1 2 3
 scale 2 2 2
 prop Zmf.Mesh = true
end
node "Arm"
 parent "Body"
 object dummy
 prop Zmf.Mesh = true
 prop Zmf.ExportAnimation = true
 controller position linear
  key 0 0 0 0
  key 30 0 0 10
 end
 controller rotation linear
  key 0 0 0 1 0
  key 30 0 0 1 -90
 end
end
)");
    ZmfModelData a, b;
    Exported(fromFile, Path("from_gltf.zmf"), a);
    Exported(*fromText, Path("from_text.zmf"), b);
    ASSERT_EQ(a.nodeCount, b.nodeCount);
    for (int i = 0; i < a.nodeCount; ++i) {
        const ZmfNodeRecord& x = a.nodes[size_t(i)];
        const ZmfNodeRecord& y = b.nodes[size_t(i)];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.helper, y.helper);
        EXPECT_EQ(x.parent, y.parent);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(x.pos[c], y.pos[c], 1e-5f);
            EXPECT_NEAR(x.scale[c], y.scale[c], 1e-5f);
        }
        // A quaternion and its negative are the same rotation, so the two files may differ in the
        // sign of all four numbers. The sign of the product of the w parts lines them up before
        // the comparison.
        const float sign = x.rot[3] * y.rot[3] < 0 ? -1.0f : 1.0f;
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(x.rot[c], sign * y.rot[c], 1e-5f);
        EXPECT_EQ(x.vertexCount, y.vertexCount);
        EXPECT_EQ(x.faceCount, y.faceCount);
        EXPECT_EQ(x.texChannels, y.texChannels);
        for (size_t v = 0; v < x.positions.size(); ++v) {
            EXPECT_NEAR(x.positions[v], y.positions[v], 1e-5f);
            EXPECT_NEAR(x.normals[v], y.normals[v], 1e-5f);
        }
        for (size_t v = 0; v < x.texCoords[0].size(); ++v)
            EXPECT_NEAR(x.texCoords[0][v], y.texCoords[0][v], 1e-5f);
        for (size_t f = 0; f < x.faces.size(); ++f)
            EXPECT_EQ(x.faces[f], y.faces[f]);
        ASSERT_EQ(bool(x.positionTrack), bool(y.positionTrack));
        ASSERT_EQ(bool(x.rotationTrack), bool(y.rotationTrack));
        // Frames 0 and 30 are the keys. Frame 15 lies between them and compares what the tracks
        // interpolate, which equal keys with a different kind of interpolation would not give.
        for (int frame : {0, 15, 30}) {
            const Matrix wa = EngineWorld(a, i, float(frame)), wb = EngineWorld(b, i, float(frame));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(wa.m[r][c], wb.m[r][c], 1e-4f) << "frame " << frame;
        }
    }
}

TEST_F(Writer, RotationGoldenCasesTurnAsTheEngineTurns)
{
    for (const Host::Golden::Turn& turn : Host::Golden::kTurns) {
        SCOPED_TRACE(turn.what);
        char text[256];
        // Eight significant digits keep a component no larger than 1 well inside the 1e-6
        // tolerance of the checks below.
        std::snprintf(text, sizeof text, "zintscene 1\nnode N\n object dummy\n quat %.8g %.8g %.8g %.8g\n prop Zmf.Mesh = true\nend\n",
                      double(turn.quat.x), double(turn.quat.y), double(turn.quat.z), double(turn.quat.w));
        auto scene = Scene(text);
        ZmfModelData m;
        Exported(*scene, Path("turn.zmf"), m);
        ASSERT_EQ(m.nodeCount, 1);
        const ZmfNodeRecord& n = m.nodes[0];
        // The header holds x, z, y, w of the host's quaternion.
        EXPECT_NEAR(n.rot[0], turn.quat.x, 1e-6f);
        EXPECT_NEAR(n.rot[1], turn.quat.z, 1e-6f);
        EXPECT_NEAR(n.rot[2], turn.quat.y, 1e-6f);
        Matrix r;
        // The fourth number has no check of its own, but it goes into this matrix. A w of the
        // wrong sign reverses the turn, which shows in the rotated point for turns other than a
        // half turn.
        Quaternion(n.rot[0], n.rot[1], n.rot[2], n.rot[3]).ToMatrix(r);
        ExpectNear(P(r.TransformPoint(V(SwapYZ(turn.in)))), SwapYZ(turn.out), 1e-5f);
    }
}

// Three things are tried in one scene: two names that differ in case alone and have different
// maps, a material equal to another in what is exported, and one that no face uses. The
// sub-material in slot 2 is assigned to A through Multi, but the faces carry ids 0 and 1, so it
// still counts as unused.
TEST_F(Writer, MaterialsAreNamedSortedAndCounted)
{
    auto scene = Scene(R"(zintscene 1
material Metal standard
 map diffuse a.tga
end
material metal standard
 map diffuse b.tga
end
material Twin standard
 map diffuse a.tga
end
material Unused standard
 map diffuse c.tga
end
material Multi multi
 sub 0 Metal
 sub 1 metal
 sub 2 Unused
end
mesh m
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2 mat 0
 f 0 2 1 mat 1
end
node A
 object mesh m
 material Multi
 prop Zmf.Mesh = true
end
node B
 object mesh m
 material Twin
 prop Zmf.Mesh = true
end
)");
    ZmfModelData m;
    Exported(*scene, Path("mats.zmf"), m);
    const auto top = Chunks(FileBytes(Path("mats.zmf")));
    // An entry is a 32-bit length that counts the NUL, then the name with its NUL. Two entries
    // make 4 + 6 + 4 + 7 = 21 bytes, and the expected string needs that length given because it
    // has zero bytes inside.
    const std::string shdr = Find(Chunks(top[0].second, 16), "SHDR");
    // Metal and metal1 (names differing in case get a number), Twin is Metal's alias, Unused is not used.
    EXPECT_EQ(shdr, std::string("\x06\0\0\0Metal\0\x07\0\0\0metal1\0", 21));
    EXPECT_TRUE(HasWarning("Material <Unused> not used. Not exported..")) << Warnings().size();
    // The two faces of A have different material ids, so the mesh is divided into two groups that
    // follow the order of the entries.
    ASSERT_EQ(m.nodes[0].groups.size(), 2u);
    EXPECT_EQ(m.nodes[0].groups[0].material, 0);
    EXPECT_EQ(m.nodes[0].groups[1].material, 1);
    EXPECT_EQ(m.nodes[1].groups[0].material, 0) << "an alias takes its entry's index";

    // A model without materials: no "SHDR", 0 in the header, and the warning for the mesh.
    auto bare = Scene("zintscene 1\nmesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\nnode A\n object mesh m\n prop Zmf.Mesh = true\nend\n");
    ZmfModelData n;
    Exported(*bare, Path("bare.zmf"), n);
    const auto bareTop = Chunks(FileBytes(Path("bare.zmf")));
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(bareTop[0].second.data()) + 4), 0u);
    EXPECT_TRUE(Find(Chunks(bareTop[0].second, 16), "SHDR").empty());
    EXPECT_TRUE(HasWarning("WARNING: Mesh A doesn't have assigned material"));
}

// The names are one to four characters long, so the node's record has a different length in each
// round. A tail that was aligned by chance in one round would not stay so in the next.
TEST_F(Writer, TheScriptTailStartsOnAFourByteBoundary)
{
    for (const char* name : {"A", "Ab", "Abc", "Abcd"}) {
        SCOPED_TRACE(name);
        Settings().modelInformation = true;
        auto scene = Scene(std::string("zintscene 1\nnode ") + name + "\n object dummy\n prop Zmf.Mesh = true\nend\n");
        ZmfModelData m;
        Exported(*scene, Path("script.zmf"), m);
        const std::string bytes = FileBytes(Path("script.zmf"));
        // The tail follows the "ZMF1" chunk directly: 8 bytes of header plus the size stored at
        // offset 4.
        const size_t ztvs = 8 + ReadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4);
        ASSERT_EQ(bytes.substr(ztvs, 4), "ZTVS");
        const uint32_t pad = ReadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + ztvs + 8);
        // The tail's payload opens with the number of padding bytes, then come the padding and the
        // document. The 12 is the chunk header and that number. With the tail at byte 101, for
        // example, the document would start at 113 without padding, and a pad of 3 brings it to
        // 116.
        const size_t doc = ztvs + 12 + pad;
        EXPECT_EQ(doc % 4, 0u);
        EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + doc), 0x200u);
        // The search starts at the document, so the same word earlier in the file could not
        // satisfy it.
        EXPECT_NE(bytes.find("information", doc), std::string::npos);
        EXPECT_TRUE(m.hasScript);
    }
}

// Walker has two position keys and names an animation file; Still has a single key. The same text
// is exported twice, first with the fixture's setting as it comes and then with
// forceExportAnimFile, so the blocks cannot change places.
TEST_F(Writer, NodeAnimationAndAnimationFiles)
{
    const std::string scene = R"(zintscene 1
range 0 10
node Walker
 object point
 prop Zmf.Mesh = true
 prop Zmf.ExportAnimation = true
 prop Zmf.UseAnimFile = anims:walk
 prop Zmf.Mesh.LinkBone = "skel:bone"
 controller position linear
  key 0 0 0 0
  key 10 1 0 0
 end
end
node Still
 object point
 pos 1 2 3
 prop Zmf.Mesh = true
 prop Zmf.ExportAnimation = true
 controller position linear
  key 0 1 2 3
 end
end
)";
    // Without "Force export anim file": the name only, no animation.
    auto a = Scene(scene);
    ZmfModelData m;
    Exported(*a, Path("walk.zmf"), m);
    // The skip of 8 + 16 steps over the header of "ZMF1" and its 16 bytes of counts, which lands
    // the walk directly on the inner chunks.
    auto nodes = Chunks(Find(Chunks(FileBytes(Path("walk.zmf")), 8 + 16), "BLOD"));
    ASSERT_EQ(nodes.size(), 2u);
    auto children = NodeChildren(nodes[0].second);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, "LANM");
    // The length 0x0b is 11: ten characters of the name and the NUL. With the four bytes of the
    // length itself, the payload is 15 bytes.
    EXPECT_EQ(children[0].second, std::string("\x0b\0\0\0anims:walk\0", 15));
    EXPECT_FALSE(fs::exists(Path("walk")));
    // The link bone of nine characters: 10, then its bytes and a NUL.
    EXPECT_EQ(m.nodes[0].attach, "skel:bone");
    EXPECT_NE(nodes[0].second.find(std::string("\x0a\0\0\0skel:bone\0", 14)), std::string::npos);
    // A helper whose tracks each have one key: no animation, the values in its header.
    EXPECT_TRUE(NodeChildren(nodes[1].second).empty());
    EXPECT_FALSE(m.nodes[1].animated);
    ExpectNear({m.nodes[1].pos[0], m.nodes[1].pos[1], m.nodes[1].pos[2]}, {1, 3, 2});

    // With it: the animation file beside the model, the model's node holding only its name.
    Settings().forceExportAnimFile = true;
    auto b = Scene(scene);
    ZmfModelData m2;
    Exported(*b, Path("walk2.zmf"), m2);
    nodes = Chunks(Find(Chunks(FileBytes(Path("walk2.zmf")), 8 + 16), "BLOD"));
    children = NodeChildren(nodes[0].second);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, "LANM");
    // The part of the name after the colon, "walk", is the file's name in the model's folder.
    const std::string anim = FileBytes(Path("walk"));
    ASSERT_GE(anim.size(), 16u);
    EXPECT_EQ(anim.substr(0, 4), "FNAZ");
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(anim.data()) + 4), 256u);
    // The animation file has 8 bytes in front, the tag and the number checked above, before its
    // chunks begin. The minimum of 16 asserted earlier is those 8 and one chunk header.
    const auto animChunks = Chunks(anim, 8);
    ASSERT_EQ(animChunks.size(), 1u);
    EXPECT_EQ(animChunks[0].first, "ANIM");
    const std::string apos = Find(Chunks(animChunks[0].second), "APOS");
    AnimationTrack t;
    // A null result means that the track could not be read. On success the track is expected to
    // hold the walk's two keys, the second at x = 1, which the swap of y and z leaves where it is.
    ASSERT_NE(t.ReadFromMemory(reinterpret_cast<const uint8_t*>(apos.data()), uint32_t(apos.size())), nullptr);
    ASSERT_EQ(t.GetNumKeys(), 2);
    EXPECT_FLOAT_EQ(t.GetKey(1).vector.x, 1);
}

// Calls the header writer on its own, without a scene. The four parts of the rotation all differ,
// so a wrong order shows, and their squares add up to 0.95. The exact comparisons therefore also
// show that the numbers are written as given and not normalised.
TEST_F(Writer, TheNodeHeaderLayout)
{
    ZmfHelper h;
    h.name = "Tag";
    h.parentIndex = 3;
    h.initRotation = Host::Quat(0.1f, 0.2f, 0.3f, 0.9f);
    h.initPosition = {1, 2, 3};
    OutFile f;
    ASSERT_TRUE(h.WriteHeader(f));
    const std::vector<uint8_t>& b = f.Data();
    ASSERT_EQ(b.size(), 4u + 4 + 4 + 4 + 1 + 12 + 12 + 16);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "HLPR");
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), std::string("Tag\0", 4));
    EXPECT_EQ(ReadLE32(b.data() + 8), 3u);
    EXPECT_EQ(ReadLE32(b.data() + 12), 1u) << "an empty link bone: 1 and one 0 byte";
    EXPECT_EQ(b[16], 0);
    float rot[4];
    // The rotation starts at 41: 17 bytes up to the end of the link, then 24 bytes of the two
    // triples. That offset is not a multiple of 4, so the floats are copied out and not read
    // through a float pointer.
    std::memcpy(rot, b.data() + 41, 16);
    EXPECT_EQ(rot[0], 0.1f);
    EXPECT_EQ(rot[1], 0.3f);
    EXPECT_EQ(rot[2], 0.2f);
    EXPECT_EQ(rot[3], 0.9f);
}

// The blocks build on one another in the same folder. The old file has to survive two failed
// exports, then the folder is counted, and after that a good export may replace the file.
TEST_F(Writer, AFatalErrorLeavesNoFileAndTheOldFileIntact)
{
    const std::string lods = R"(zintscene 1
node A
 object dummy
 prop Zmf.Mesh = true
end
node B
 object dummy
 prop Zmf.Mesh = true
 prop Lod = 1
 prop LodBase = nope
end
)";
    const std::string out = Path("kept.zmf");
    Zint::Test::WriteFileBytes(out, "OLD MODEL");
    auto scene = Scene(lods);
    // Starts at 1 so that the 0 expected below can come only from the export call.
    int answer = 1;
    EXPECT_EQ(Export(*scene, out, true, 0, &answer), ExportResult::Failed);
    EXPECT_EQ(answer, 0) << "the host is told of the failure";
    EXPECT_TRUE(HasWarning("Fatal Error: LodBase (nope) not found in base lod. node(B)"));
    EXPECT_EQ(FileBytes(out), "OLD MODEL");
    const std::string fresh = Path("fresh.zmf");
    EXPECT_EQ(Export(*scene, fresh), ExportResult::Failed);
    EXPECT_FALSE(fs::exists(fresh));
    // A fatal error while the animation is collected does the same, and no temporary file is left.
    auto anim = Scene("zintscene 1\nnode A\n object point\n prop Zmf.Mesh = true\n prop Zmf.ExportAnimation = true\nend\n");
    // The two counts of this controller disagree: NumKeys says there is one key, GetNumKeys says
    // there are none. The export is expected to end in the fatal error about zero keys, not to
    // write an empty track.
    class NoKeys : public Host::KeyController {
    public:
        NoKeys() : KeyController(Host::ValueKind::Position, Host::KeyInterp::TCB) {}
        int NumKeys() const override { return 1; }
        int GetNumKeys() const override { return 0; }
    };
    ASSERT_TRUE(anim->FindNode("A")->GetTMController()->SetPositionController(std::make_unique<NoKeys>()));
    EXPECT_EQ(Export(*anim, out), ExportResult::Failed);
    EXPECT_TRUE(HasWarning("Fatal Error: Zero numkeys with position controller , obj(A)"));
    EXPECT_EQ(FileBytes(out), "OLD MODEL");
    // Counts whatever is in the folder except profile.ini, so a leftover under any other name
    // would raise the number above the one old model.
    int files = 0;
    for (const auto& e : fs::directory_iterator(TempDir()))
        files += e.path().filename() != "profile.ini" ? 1 : 0;
    EXPECT_EQ(files, 1) << "only the old model is in the folder";
    // Without the error the same scene replaces the old file.
    auto good = Scene("zintscene 1\nnode A\n object dummy\n prop Zmf.Mesh = true\nend\n");
    EXPECT_EQ(Export(*good, out), ExportResult::Exported);
    EXPECT_EQ(FileBytes(out).substr(0, 4), "ZMF1");
    // Nothing to export: the warning, no file.
    auto none = Scene("zintscene 1\nnode A\n object dummy\nend\n");
    EXPECT_EQ(Export(*none, Path("none.zmf")), ExportResult::NothingToExport);
    EXPECT_TRUE(HasWarning("WARNING: No objects to export: no node has Zmf.Mesh; mark nodes in the attribute window or pass --mark-meshes"));
    EXPECT_FALSE(fs::exists(Path("none.zmf")));
}

namespace {

// FNV-1a over the bytes: the whole model file pinned in one value.
uint64_t Fnv1a(const std::string& bytes)
{
    // The unsigned char in the loop matters: where plain char is signed, a byte of 0x80 or more
    // would be sign-extended and change the hash from one platform to another. The multiplication
    // wraps at 64 bits, which is defined for unsigned numbers. An empty string gives the starting
    // value.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// A bumpy grid of quads, four file vertices a quad (positions weld): every third quad column tilts its
// normals (hard edges), every other quad row takes its texture coordinates one tile over (equal after
// the wrap) and every fifth quad turns them (a seam).
Host::Testing::GltfPrimitive BumpyQuads(int n, int material)
{
    Host::Testing::GltfPrimitive p;
    p.material = material;
    // The height depends on the grid corner alone, so quads that meet at a corner give it exactly
    // the same position and the corners can weld. Corner (1, 1) gives 0.1 * (8 % 7) = 0.1 in each
    // quad around it.
    auto height = [](int x, int z) { return 0.1f * float((x * 5 + z * 3) % 7); };
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            // Taken before the quad's corners are added, so it is the number of its first vertex.
            // A grid of n = 9 ends with 81 quads, 324 vertices and 486 indices.
            const uint32_t base = uint32_t(p.positions.size() / 3);
            const int q = z * n + x;
            const int corner[4][2] = {{x, z}, {x + 1, z}, {x + 1, z + 1}, {x, z + 1}};
            for (int k = 0; k < 4; ++k) {
                const int cx = corner[k][0], cz = corner[k][1];
                p.positions.insert(p.positions.end(), {float(cx), height(cx, cz), float(cz)});
                const float tilt = x % 3 == 0 ? 0.6f : 0.0f;
                // Dividing by this length keeps the normal at unit length. A tilt of 0.6 gives
                // sqrt(1.36), about 1.166, and a normal of about (0.514, 0.857, 0).
                const float len = std::sqrt(1.0f + tilt * tilt);
                p.normals.insert(p.normals.end(), {tilt / len, 1.0f / len, 0.0f});
                const int turn = q % 5 == 0 ? 1 : 0;
                // Corner k borrows the texture coordinates of the next corner when the quad is
                // turned, and corner 3 wraps round to corner 0. The position stays with k, so just
                // the texture turns.
                const int t = (k + turn) % 4;
                const float u = float(corner[t][0]) / float(n) + (z % 2 ? 1.0f : 0.0f), v = float(corner[t][1]) / float(n);
                p.uvs.insert(p.uvs.end(), {u, v});
            }
            // The quad is cut along its corners 1 and 3, in an order that makes the faces of a
            // flat quad look up the file's y axis, the side its normals are on.
            p.indices.insert(p.indices.end(), {base, base + 3, base + 1, base + 1, base + 3, base + 2});
        }
    return p;
}

}  // namespace

TEST_F(Writer, TheWholeModelFileOfAGeneratedSceneStaysByteForByte)
{
    // From glTF: welded positions, smoothing groups from the file's normals, texture seams, two
    // materials on one mesh (one export material: they differ in nothing exported), transforms on a parent and a child.
    Host::Testing::GltfScene g;
    g.materials = {{"Sand", {0.8f, 0.7f, 0.5f, 1.0f}, ""}, {"Rock", {0.4f, 0.4f, 0.4f, 1.0f}, ""}};
    g.meshes.push_back({BumpyQuads(9, 0), BumpyQuads(4, 1)});
    g.meshes.push_back({BumpyQuads(6, 1)});
    g.nodes.resize(2);
    g.roots = {0};
    g.nodes[0].name = "Ground";
    g.nodes[0].mesh = 0;
    g.nodes[0].children = {1};
    g.nodes[0].translation[0] = 3, g.nodes[0].translation[1] = -1;
    // These are the sine and cosine of 22.5 degrees, which makes a turn of 45 degrees about the
    // file's y.
    g.nodes[0].rotation[1] = 0.38268343f, g.nodes[0].rotation[3] = 0.92387953f;
    g.nodes[0].extras = R"({"Zmf.Mesh": true})";
    g.nodes[1].name = "Ledge";
    g.nodes[1].mesh = 1;
    g.nodes[1].translation[2] = 4;
    g.nodes[1].scale[0] = g.nodes[1].scale[1] = g.nodes[1].scale[2] = 1.5f;
    g.nodes[1].extras = R"({"Zmf.Mesh": true})";
    const std::string glb = Path("generated.glb");
    ASSERT_TRUE(Host::Testing::WriteGlb(g, glb));
    Host::HostScene fromFile;
    std::string error;
    ASSERT_TRUE(Host::LoadSceneFile(glb, fromFile, error)) << error;
    ZmfModelData a;
    Exported(fromFile, Path("from_gltf.zmf"), a);

    // From the text form: smoothing groups of several bits and none, material ids, texture
    // coordinates from the mesh's first channel (a second one, a map vertex for every corner, is
    // left out by the default channel count).
    std::string text = "zintscene 1\nmaterial A standard\n map diffuse a.tga\nend\nmaterial B standard\n map diffuse b.tga\nend\nmaterial M multi\n sub 0 A\n sub 1 B\nend\nmesh Grid\n";
    // Seven quads a side make 64 vertices and 98 triangles. The text has to come out the same on
    // every run, since the file's hash is compared below.
    const int n = 7;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            text += " v " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(((x * 3 + z) % 4) * 0.25f) + "\n";
    std::string tf1, tf2, tv2;
    int corners = 0;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const int a0 = z * (n + 1) + x, b0 = a0 + 1, c0 = a0 + n + 1, d0 = c0 + 1;
            // Along a row the groups follow this list. 1 and 3 share a bit, and so do 3 and 2, so
            // normals join across those quads; 2 and 4 share none and split. Both triangles of a
            // quad have the same group.
            const unsigned sm[] = {0u, 1u, 3u, 2u, 4u};
            for (const auto& tri : {std::array<int, 3>{a0, b0, d0}, std::array<int, 3>{a0, d0, c0}}) {
                // Read before the inner loop moves corners on, so it is the number of the current
                // triangle. Each third triangle, starting with 0, gets material id 1: 33 of the
                // 98.
                const int face = corners / 3;
                text += " f " + std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]) + " sm " +
                        std::to_string(sm[(x + 2 * z) % 5]) + " mat " + std::to_string(face % 3 == 0 ? 1 : 0) + "\n";
                // The first channel reuses the position indices. This works because its
                // coordinates are written further down in the same row-by-row order as the
                // vertices.
                tf1 += "  tf " + std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]) + "\n";
                tf2 += "  tf";
                for (int k = 0; k < 3; ++k, ++corners) {
                    tf2 += " " + std::to_string(corners);
                    tv2 += "  tv " + std::to_string(float(corners % 5) * 0.5f) + " " + std::to_string(float(face % 4) * 0.25f) + "\n";
                }
                tf2 += "\n";
            }
        }
    text += " map 1\n";
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            text += "  tv " + std::to_string(float(x) * 0.5f) + " " + std::to_string(float(z) * 0.5f) + "\n";
    // The order of the pieces is the syntax of the text form: a channel's coordinates, its faces
    // and an end, and a last end that closes the mesh.
    text += tf1 + " end\n map 2\n" + tv2 + tf2 + " end\nend\n";
    text += "node Field\n object mesh Grid\n material M\n pos 1 2 3\n rot 0 1 1 30\n prop Zmf.Mesh = true\nend\n";
    auto fromText = Scene(text);
    ZmfModelData b;
    Exported(*fromText, Path("from_text.zmf"), b);

    // The files as the exporter wrote them when these values were taken (faces in vertex-cache order).
    const std::string gltfBytes = FileBytes(Path("from_gltf.zmf")), textBytes = FileBytes(Path("from_text.zmf"));
    // The size is compared as well as the hash, so a failure tells a change of length from a
    // change of content. A deliberate change to what the exporter writes needs new values for the
    // file concerned.
    EXPECT_EQ(gltfBytes.size(), 14004u);
    EXPECT_EQ(Fnv1a(gltfBytes), 7162266699161642825ull);
    EXPECT_EQ(textBytes.size(), 13100u);
    EXPECT_EQ(Fnv1a(textBytes), 13491173812226981222ull);
    ASSERT_EQ(a.nodeCount, 2);
    EXPECT_EQ(b.nodes[0].groups.size(), 2u);
}

namespace {

// Two levels of detail: level 1 names its base nodes and holds a triangle where level 0 holds a quad.
const char* kTwoLevels = R"(zintscene 1
material "Stone" standard
end
mesh Quad
 v 0 0 0
 v 1 0 0
 v 1 1 0
 v 0 1 0
 f 0 1 2 sm 1
 f 2 3 0 sm 1
end
mesh Tri
 v 0 0 0
 v 1 0 0
 v 1 1 0
 f 0 1 2 sm 1
end
node Root
 object dummy
 pos 0 0 1
 prop Zmf.Mesh = true
end
node Body
 parent Root
 object mesh Quad
 material "Stone"
 prop Zmf.Mesh = true
end
node RootLow
 object dummy
 pos 0 0 1
 prop Zmf.Mesh = true
 prop Lod = 1
 prop LodBase = Root
end
node BodyLow
 parent RootLow
 object mesh Tri
 material "Stone"
 prop Zmf.Mesh = true
 prop Lod = 1
 prop LodBase = Body
end
)";

}  // namespace

TEST_F(Writer, EveryLevelOfDetailIsWrittenAndReadBackInItsOwnRecords)
{
    auto scene = Scene(kTwoLevels);
    ZmfModelData m;
    Exported(*scene, Path("lods.zmf"), m);
    // The header counts the nodes of one level; one "BLOD" a level follows.
    const auto top = Chunks(FileBytes(Path("lods.zmf")));
    ASSERT_FALSE(top.empty());
    // The count at offset 8 is 2 though four nodes are written, because it is for one level. The
    // number at 12 is 1 for two levels, as it leaves out the first.
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(top[0].second.data()) + 8), 2u);
    EXPECT_EQ(ReadLE32(reinterpret_cast<const uint8_t*>(top[0].second.data()) + 12), 1u);
    const auto inner = Chunks(top[0].second, 16);
    EXPECT_EQ(std::count_if(inner.begin(), inner.end(), [](const auto& c) { return c.first == "BLOD"; }), 2);

    ASSERT_EQ(m.nodeCount, 2);
    ASSERT_EQ(m.lodCount, 2u);
    // The record keeps the levels one after the other, so level 1 starts at index nodeCount, here
    // 2. The parent 0 of BodyLow therefore means the first node of its own level, RootLow at index
    // 2.
    ASSERT_EQ(m.nodes.size(), 4u);
    const struct {
        const char* name;
        bool helper;
        uint32_t faces;
    } expect[] = {{"Root", true, 0}, {"Body", false, 2}, {"RootLow", true, 0}, {"BodyLow", false, 1}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expect[i].name);
        const ZmfNodeRecord& n = m.nodes[i];
        EXPECT_EQ(n.name, expect[i].name);
        EXPECT_EQ(n.helper, expect[i].helper);
        EXPECT_EQ(n.parent, i % 2 == 0 ? -1 : 0) << "parents count within their level";
        EXPECT_EQ(n.faceCount, expect[i].faces);
        if (!n.helper) {
            ASSERT_EQ(n.groups.size(), 1u);
            EXPECT_EQ(n.groups[0].material, 0) << "the level's mesh has its material";
        }
    }
    // The editor's records: level 1's mesh hangs under level 1's helper and has its group.
    std::unique_ptr<Mesh[]> meshes = ZmfBuildMeshes(m);
    ASSERT_TRUE(meshes);
    // The built meshes hold pointers into their own array, so the parent number within the level
    // has to be turned into a place in the whole array. Without the level's offset, BodyLow would
    // hang under Root.
    EXPECT_EQ(meshes[3].m_Parent, &meshes[2]);
    EXPECT_EQ(meshes[3].GetNumMeshGroups(), 1);
    EXPECT_EQ(meshes[1].m_Parent, &meshes[0]);

    // A file whose header counts fewer levels than it holds: the extra level is reported and left out.
    std::string bytes = FileBytes(Path("lods.zmf"));
    const uint32_t none = 0;
    // The offset is the 8 bytes of the chunk header plus 12. No chunk size changes, so the rest of
    // the file still reads as before and the second "BLOD" is left as a level the header does not
    // count.
    std::memcpy(bytes.data() + 8 + 12, &none, 4);
    struct Lines : OutputDevice {
        void Output(const char* text) override { all += text; }
        std::string all;
    } log;
    OutputDevice* previous = GetOutputDevice();
    SetOutputDevice(&log);
    ZmfModelData one;
    const bool read = ZmfReadModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "one.zmf", one, false);
    // The earlier device goes back before the ASSERT on the result. A failed ASSERT leaves the
    // test, and the global device would then point at the local log after its lifetime.
    SetOutputDevice(previous);
    ASSERT_TRUE(read);
    EXPECT_EQ(one.lodCount, 1u);
    ASSERT_EQ(one.nodes.size(), 2u);
    EXPECT_EQ(one.nodes[1].name, "Body");
    EXPECT_NE(log.all.find("WARNING: Level 1 past the 1 levels of <one.zmf> skipped"), std::string::npos) << log.all;
}

// The quad is 100 units wide under a root scaled by 0.01, so losing the root's transform would
// show as an error a hundred times the size of the quad. The editor's context does the placing
// here, not EngineWorld.
TEST_F(Writer, ARootHelpersTransformPlacesItsChildrenInTheEditor)
{
    // A unit scale at the root (as scene files in centimetres carry it), a plain root helper and a
    // marker away from the origin.
    auto scene = Scene(R"(zintscene 1
mesh Quad
 v -50 -50 0
 v 50 -50 0
 v 50 50 0
 v -50 50 0
 f 0 1 2 sm 1
 f 2 3 0 sm 1
end
node Units
 object dummy
 pos 1 2 3
 rot 1 0 0 90
 scale 0.01 0.01 0.01
 prop Zmf.Mesh = true
end
node Body
 parent Units
 object mesh Quad
 prop Zmf.Mesh = true
end
node Plain
 object dummy
 prop Zmf.Mesh = true
end
node Tag
 object dummy
 pos 4 5 6
 prop Zmf.Mesh = true
end
)");
    const std::string path = Path("units.zmf");
    ZmfModelData m;
    Exported(*scene, path, m);
    if (!VFS_IsInit())
        VFS_Init();
    {
        // The context lives in its own block so that it is gone before ReleaseAll drops the models
        // it refers to.
        ZmfModelContext ctx;
        ASSERT_TRUE(ctx.Load(path.c_str()));
        Matrix identity;
        identity.SetIdentity();
        ctx.SetTransform(identity);
        const ZmfModelRef& model = *ctx.GetModel();
        const int body = model.FindMesh("Body"), units = model.FindMesh("Units");
        const int plain = model.FindMesh("Plain"), tag = model.FindMesh("Tag");
        ASSERT_TRUE(body >= 0 && units >= 0 && plain >= 0 && tag >= 0);
        EXPECT_FALSE(model.GetMesh(units).IsStatic()) << "a root helper that is not at the origin keeps its transform";
        EXPECT_TRUE(model.GetMesh(plain).IsStatic());
        EXPECT_FALSE(model.GetMesh(tag).IsStatic());
        ExpectNear(P(ctx.GetWorldMatrix(tag).TransformPoint(Vector3(0, 0, 0))), SwapYZ(Point3(4, 5, 6)));
        // Every vertex where the host has it, and inside the model's box.
        Host::INode* hostBody = scene->FindNode("Body");
        auto* tri = dynamic_cast<Host::TriObject*>(hostBody->GetObjectRef());
        const Host::Matrix3 hostObject = hostBody->GetObjectTM(0);
        // The index found in the editor's model is used for the file's record too, which relies on
        // both keeping the nodes in the same order.
        const ZmfNodeRecord& n = m.nodes[size_t(body)];
        ASSERT_EQ(n.vertexCount, 4u);
        for (uint32_t v = 0; v < 4; ++v) {
            const Vector3 local(n.positions[3 * v], n.positions[3 * v + 1], n.positions[3 * v + 2]);
            const Point3 world = P(ctx.GetWorldMatrix(body).TransformPoint(local));
            // Looks for the point among the host's four vertices, so that, unlike the small
            // scene's test, this one accepts them in another order.
            bool found = false;
            for (int k = 0; k < 4; ++k)
                found = found || (world - SwapYZ(tri->mesh.verts[k] * hostObject)).Length() < 1e-4f;
            EXPECT_TRUE(found) << world.x << " " << world.y << " " << world.z;
            for (int c = 0; c < 3; ++c) {
                EXPECT_GE(world[c], m.boxMin[c] - 1e-4f);
                EXPECT_LE(world[c], m.boxMax[c] + 1e-4f);
            }
        }
        // The scaled quad is 1 unit wide along x, while the unscaled one would be 100. Tag stands
        // at x = 4, so a box that took in the helpers would also be too wide.
        EXPECT_LT(m.boxMax[0] - m.boxMin[0], 1.01f) << "the box is the scaled one";
    }
    ZmfModelRef::ReleaseAll();
}

// A file sent to its save in blocks while it is made (chunks that span blocks, sizes patched into
// bytes already sent, a block boundary inside a size) has the bytes the same file made in memory
// has; a file dropped before its save leaves the old file and no temporary file.
TEST_F(Writer, AFileSavedAsItIsWrittenHasTheBytesOfOneSavedWhole)
{
    // Writes five chunks with one nested in each, about 1.5 million bytes of vertices altogether.
    // The sizes grow by 77 from one chunk to the next, which moves the later headers to uneven
    // places. The chunks are ended from the inside out, as an outer size includes the inner chunk.
    auto make = [](OutFile& f) {
        ChunkWriter root(f);
        root.Begin("ZMF1");
        for (int i = 0; i < 5; ++i) {
            ChunkWriter c(f);
            c.Begin("MESH");
            f.U32(uint32_t(i));
            ChunkWriter inner(f);
            inner.Begin("VRTS");
            // The space is filled at once, before anything more is written to f, since a file
            // saved as it is written sends its bytes out while it grows.
            uint8_t* out = f.Append(size_t(300000 + 77 * i));
            for (size_t k = 0; k < size_t(300000 + 77 * i); ++k)
                out[k] = uint8_t(k * 7 + size_t(i));
            inner.End();
            f.Text("tail");
            c.End();
        }
        root.End();
    };
    OutFile whole;
    make(whole);
    const std::string wholePath = Path("whole.zmf"), streamed = Path("streamed.zmf");
    ASSERT_TRUE(whole.Save(wholePath));
    OutFile f;
    // Has to come before the contents are made, and Save with the same path finishes the file
    // afterwards. Data then holds less than the whole file, so it cannot stand in for the saved
    // bytes.
    ASSERT_TRUE(f.SaveAsWritten(streamed));
    make(f);
    EXPECT_LT(f.Data().size(), whole.Data().size()) << "blocks went out before the save";
    ASSERT_TRUE(f.Save(streamed));
    EXPECT_EQ(Zint::Test::ReadFileBytes(streamed), Zint::Test::ReadFileBytes(wholePath));

    {
        Zint::Test::WriteFileBytes(streamed, "old model");
        // Goes out of scope without a Save. That is the case under test: the blocks already sent
        // must not reach the old file.
        OutFile dropped;
        ASSERT_TRUE(dropped.SaveAsWritten(streamed));
        make(dropped);
    }
    EXPECT_EQ(Zint::Test::ReadFileBytes(streamed), "old model");
    size_t files = 0;
    // Matches the beginning of the name, so a leftover called after the target with something
    // added would be counted next to it.
    for (const auto& e : fs::directory_iterator(TempDir()))
        files += e.path().filename().string().rfind("streamed.zmf", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file left";
}

// The model file of a scene of several meshes (their geometry and face order built side by side)
// has the same bytes at one thread and at several.
TEST_F(Writer, TheModelFileIsTheSameAtAnyThreadCount)
{
    std::string text = "zintscene 1\nmaterial \"Stone\" standard\n diffuse 0.5 0.25 1\nend\n";
    for (int m = 0; m < 6; ++m) {
        // The grids differ in size, from 72 triangles to 242, so the meshes take different amounts
        // of work and may well finish out of order when they are built side by side.
        const int side = 6 + m;
        text += "mesh \"Grid" + std::to_string(m) + "\"\n";
        for (int z = 0; z <= side; ++z)
            for (int x = 0; x <= side; ++x)
                text += " v " + std::to_string(x) + " " + std::to_string((x * 3 + z * 5 + m) % 4) + " " + std::to_string(z) + "\n";
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) {
                const int a = z * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
                // The groups alternate in patches of three by two quads, which gives the meshes
                // split normals as well as shared ones.
                const std::string sm = " sm " + std::to_string(1 + (x / 3 + z / 2) % 2) + "\n";
                text += " f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b) + sm;
                text += " f " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + sm;
            }
        text += "end\nnode \"N" + std::to_string(m) + "\"\n object mesh \"Grid" + std::to_string(m) +
                "\"\n material \"Stone\"\n pos " + std::to_string(m * 20) + " 0 0\n prop Zmf.Mesh = true\nend\n";
    }
    // The bar names a mesh while faces are ordered, side by side as in turn.
    struct Titles : Host::IProgressSink {
        // The list has no lock, so the sink expects its calls one at a time even when several
        // threads order faces.
        std::vector<std::string> seen;
        void Start(const std::string& title) override { seen.push_back(title); }
        void Update(int, const std::string& title) override { seen.push_back(title); }
    } titles;
    m_progress = &titles;
    std::string first;
    // The run with one thread comes first and its bytes are the reference for the run with four.
    for (unsigned threads : {1u, 4u}) {
        Host::SetSideBySideThreads(threads);
        auto scene = Scene(text);
        const std::string path = Path("threads" + std::to_string(threads) + ".zmf");
        titles.seen.clear();
        const ExportResult result = Export(*scene, path);
        // Set back before the ASSERT, because a failure there leaves the test and would hand the
        // thread count on to the tests after it.
        Host::SetSideBySideThreads(0);
        ASSERT_EQ(result, ExportResult::Exported);
        size_t named = 0;
        for (const std::string& t : titles.seen)
            if (t.rfind("Optimize faces", 0) == 0) {
                // A full title is like "Optimize faces for N3..": 20 characters up to the N, the
                // digit at index 20 and two dots make 23. A title with two names mixed together or
                // a piece missing fails one of the conditions.
                EXPECT_TRUE(t.size() == 23 && t.rfind("Optimize faces for N", 0) == 0 && t[20] >= '0' && t[20] <= '5' &&
                            t.ends_with(".."))
                    << t << " at " << threads << " threads";
                ++named;
            }
        // Without this check the loop above would also pass when no title about faces came at all.
        EXPECT_GT(named, 0u) << threads << " threads";
        const std::string bytes = Zint::Test::ReadFileBytes(path);
        // Two empty files would be equal as well, so the size is checked before the comparison.
        ASSERT_GT(bytes.size(), 1000u);
        if (first.empty())
            first = bytes;
        // Compared as a plain condition, so that a mismatch does not print two whole binary files.
        EXPECT_TRUE(bytes == first) << threads << " threads";
    }
}

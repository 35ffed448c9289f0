/*
 * These tests build model files in memory from a layout that each case changes a little, read them
 * and check the records that come out or the message that is logged. Damage to the nodes or their
 * geometry must give no model at all, while trouble in optional parts, such as collision,
 * surfaces, palettes, occluders or the script, costs that part and lets the model load. Most cases
 * start from the same two-node model, so its numbers recur throughout. The last test follows the
 * data one step further, into meshes that may read straight from the file image and have to keep
 * it alive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Collision/CollisionDispatch.h"
#include "Collision/tests/StoredMeshWriter.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "MeshSystem/ZmfReader.h"
#include "MeshSystem/tests/ZmfTestFolder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

namespace Zint::Test {
namespace {

// The bytes are gone when this returns, so whatever the caller then finds in the model must come
// from memory the model data owns. The name given here turns up in the warnings that some tests
// look for.
bool ReadLayout(const ZmfModelLayout& fixture, ZmfModelData& out)
{
    const std::vector<uint8_t> bytes = WriteZmf(fixture);
    return ZmfReadModel(bytes.data(), bytes.size(), "test.zmf", out);
}

// The base for most cases: node 0 is the mesh "Body" with six vertices in two groups of one
// triangle, node 1 the helper "Dummy" parented to it. Tests that change the layout count on these
// indices and sizes.
ZmfModelLayout TwoGroupModel(uint32_t version)
{
    ZmfModelLayout m;
    m.version = version;
    ZmfNodeLayout mesh = TriangleMesh("Body", 2);
    mesh.faces = {0, 1, 2, 0, 1, 2};  // group-relative
    // A group is material, vertex count, face count and centre. The centres differ so that a test
    // can tell which group it read.
    mesh.groups = {{0, 3, 1, {1, 2, 3}}, {1, 3, 1, {4, 5, 6}}};
    mesh.flags = 0x2;
    ZmfNodeLayout helper;
    helper.type = "HLPR";
    helper.name = "Dummy";
    helper.parent = 0;
    m.nodes = {mesh, helper};
    return m;
}

TEST(ZmfReader, VersionsGroupsAndPads)
{
    // Versions 201 to 203 are read and both neighbours refused. Version 201 stores no group
    // centres, so the centre comes out as 0 instead of the 4 given in the layout.
    const struct {
        uint32_t version;
        bool ok;
        float centre;
    } cases[] = {{200, false, 0}, {201, true, 0}, {202, true, 4}, {203, true, 4}, {204, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ScopedCollect log;
        ZmfModelData m;
        ASSERT_EQ(ReadLayout(TwoGroupModel(c.version), m), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(log.Saw("WARNING: Unknown file version " + std::to_string(c.version)));
            continue;
        }
        ASSERT_EQ(m.nodes.size(), 2u);
        const ZmfNodeRecord& body = m.nodes[0];
        ASSERT_EQ(body.groups.size(), 2u);
        // Group starts are running sums: the second group begins after the 3 vertices and the 1
        // face of the first.
        EXPECT_EQ(body.groups[1].firstVertex, 3u);
        EXPECT_EQ(body.groups[1].firstFace, 1u);
        EXPECT_EQ(body.groups[1].material, 1);
        EXPECT_EQ(body.groups[1].centre[0], c.centre);
        // Two triangles with three vertices each and three floats to a vertex.
        EXPECT_EQ(body.positions.size(), 18u);
        EXPECT_EQ(body.positions[3], 1.0f);  // read after the pad
        if (c.version >= 203) {
            // Padded positions are read in place from the root buffer.
            const auto* p = reinterpret_cast<const uint8_t*>(body.positions.data());
            EXPECT_TRUE(p >= m.root.GetStart() && p < m.root.GetStart() + m.root.GetSize());
        }
        EXPECT_TRUE(body.isStatic);
        EXPECT_TRUE(m.nodes[1].helper);
        EXPECT_EQ(m.nodes[1].parent, 0);
    }
}

TEST(ZmfReader, MalformedModelsGiveNoModel)
{
    // Returns a changed copy of the base model, so each row of the table has one thing wrong and
    // nothing else.
    auto variant = [](auto change) {
        ZmfModelLayout m = TwoGroupModel(203);
        change(m);
        return m;
    };
    // The numbers sit just past their limits. Four vertices in the second group reach 3 + 4 = 7 of
    // 6; index 3 is outside a group of three; index 6 is outside the mesh when there are no
    // groups; and 5 weights per vertex, with 30 bones to match the 6 vertices, is one more than
    // the reader takes. A null message means that only the refusal is checked.
    const struct {
        const char* what;
        ZmfModelLayout fixture;
        const char* message;
    } cases[] = {
        {"no nodes", variant([](ZmfModelLayout& m) { m.nodeCount = 0; }), "WARNING: No nodes found in model"},
        {"huge node count", variant([](ZmfModelLayout& m) { m.nodeCount = 0x7FFFFFFF; }), "does not fit"},
        {"group past the vertices", variant([](ZmfModelLayout& m) { m.nodes[0].groups[1].vertices = 4; }), nullptr},
        {"face outside its group", variant([](ZmfModelLayout& m) { m.nodes[0].faces[5] = 3; }), nullptr},
        {"node type NODE", variant([](ZmfModelLayout& m) { m.nodes[1].type = "NODE"; }),
         "Assertion failed! (0 && \"Unknown node type\")"},
        {"face past the vertices without groups", variant([](ZmfModelLayout& m) {
             m.nodes[0].groupChunk = false;
             m.nodes[0].faces[5] = 6;
         }), nullptr},
        {"too many weights", variant([](ZmfModelLayout& m) {
             m.nodes[0].bonesPerVertex = 5;
             m.nodes[0].bones.assign(30, 0);
         }), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCollect log;
        ZmfModelData m;
        EXPECT_FALSE(ReadLayout(c.fixture, m));
        // A refused model must not leave half-filled nodes for the caller.
        EXPECT_TRUE(m.nodes.empty());
        if (c.message) {
            EXPECT_TRUE(log.Saw(c.message));
        }
    }
    // A mesh whose positions or faces are missing (the chunk renamed to one the reader skips).
    for (const char* missing : {"VRTS", "FACE"}) {
        SCOPED_TRACE(missing);
        std::vector<uint8_t> bytes = WriteZmf(TwoGroupModel(203));
        // Chunks can start at any byte, so every offset is tried. The new tag has the same length,
        // which keeps all sizes and offsets in the file right.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], missing, 4) == 0)
                std::memcpy(&bytes[i], "XXXX", 4);
        ZmfModelData m;
        EXPECT_FALSE(ZmfReadModel(bytes.data(), bytes.size(), "gaps.zmf", m));
    }
    // Every cut of a file is refused or read without running past it.
    const std::vector<uint8_t> bytes = WriteZmf(TwoGroupModel(203));
    ScopedCollect log;
    // Stops one byte short of the full file, so each length tried is a real cut, from the empty
    // file upwards.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ZmfModelData m;
        EXPECT_FALSE(ZmfReadModel(bytes.data(), n, "cut.zmf", m));
    }
}

TEST(ZmfReader, BadParentsBecomeRootsWithAWarning)
{
    // Node 1 can have node 0 as its parent or -1 for none. Tried here are a value below -1, the
    // node itself, the first index past the two nodes and one well past it.
    for (int32_t parent : {-2, 1, 2, 7}) {
        SCOPED_TRACE(parent);
        ZmfModelLayout fixture = TwoGroupModel(203);
        fixture.nodes[1].parent = parent;
        ScopedCollect log;
        ZmfModelData m;
        ASSERT_TRUE(ReadLayout(fixture, m));
        EXPECT_EQ(m.nodes[1].parent, -1);
        EXPECT_TRUE(log.Saw("WARNING: Invalid parent"));
    }
}

TEST(ZmfReader, SkinWeightsArePackedForThePalette)
{
    ZmfModelLayout fixture = TwoGroupModel(203);
    ZmfNodeLayout& body = fixture.nodes[0];
    body.skeleton = "body.skl";
    body.bonesPerVertex = 4;
    for (int v = 0; v < 6; ++v) {
        // The fourth index, 0x104, does not fit into 8 bits; only its low byte 04 may reach the
        // packed slots, without spilling into the others.
        body.bones.insert(body.bones.end(), {1, 2, 3, 0x104});
        body.weights.insert(body.weights.end(), {0.5f, 0.25f, 0.25f, 0});
    }
    ScopedCollect log;  // no skeleton file here
    ZmfModelData m;
    ASSERT_TRUE(ReadLayout(fixture, m));
    EXPECT_EQ(m.nodes[0].skeleton, "body.skl");
    EXPECT_EQ(m.nodes[0].packed[0], 0x04010203u);  // i3 << 24 | i0 << 16 | i1 << 8 | i2, cut to 8 bits
    EXPECT_EQ(m.nodes[0].weights[1], 0.25f);
}

// Stray children, surplus nodes and weights outside 0..1 are reported; the rest of the model loads.
TEST(ZmfReader, StrayChildrenAndOddWeightsAreReportedAndTheModelLoads)
{
    auto variant = [](auto change) {
        ZmfModelLayout m = TwoGroupModel(203);
        change(m);
        return m;
    };
    // Gives every vertex two bones. Vertex 4 gets the weights 1 and weight, the others 1 - weight
    // and 0. With 1.5 that is 1 and 1.5 against -0.5 and 0; with 0 every vertex gets 1 and 0, the
    // two ends of the allowed range. The value is captured by copy because the inner function is
    // called after the outer one has returned.
    auto skinned = [](float weight) {
        return [weight](ZmfModelLayout& m) {
            ZmfNodeLayout& body = m.nodes[0];
            body.skeleton = "body.skl";
            body.bonesPerVertex = 2;
            for (int v = 0; v < 6; ++v) {
                body.bones.insert(body.bones.end(), {0, 1});
                body.weights.insert(body.weights.end(), {1.0f - (v == 4 ? 0.0f : weight), v == 4 ? weight : 0.0f});
            }
        };
    };
    // The chunk number in a message is the tag read as a little-endian word: "JUNK" is 4A 55 4E 4B
    // and prints as 0x4B4E554A, followed by the chunk's size. In the surplus case the file claims
    // 1 node and 2 LODs, which makes two records, yet holds two nodes.
    const struct {
        const char* what;
        ZmfModelLayout fixture;
        const char* message;  // null: no assertion
    } cases[] = {
        {"lod child", variant([](ZmfModelLayout& m) { m.extraLod = {{"JUNK", {1, 2, 3}}}; }),
         "Assertion failed! (Unknown chunk 0x4B4E554A 3 in BaseLod)"},
        {"two lod children", variant([](ZmfModelLayout& m) { m.extraLod = {{"JUNK", {}}, {"NODX", {9}}}; }),
         "(Unknown chunk 0x58444F4E 1 in BaseLod)"},
        {"surplus node", variant([](ZmfModelLayout& m) {
             m.nodeCount = 1;
             m.lods = 2;
         }), "Assertion failed! (curNode < mdl->m_NumMeshes)"},
        {"weight above 1", variant(skinned(1.5f)), "(vw.weight[b] >= 0.0f && vw.weight[b] <= 1.0f)"},
        {"negative weight", variant(skinned(-0.25f)), "(vw.weight[b] >= 0.0f && vw.weight[b] <= 1.0f)"},
        {"weights 0 and 1", variant(skinned(0.0f)), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCollect log;
        ZmfModelData m;
        const bool read = ReadLayout(c.fixture, m);
        EXPECT_TRUE(read);
        // Without this, a failed read would go on to index nodes that are not there. Leaving only
        // this case lets the others still run.
        if (!read || m.nodes.size() < 2)
            continue;
        EXPECT_EQ(m.nodes[0].name, "Body");
        EXPECT_EQ(m.nodes[0].positions.size(), 18u);
        if (c.message) {
            EXPECT_TRUE(log.Saw(c.message));
        } else {
            EXPECT_EQ(log.Errors(), 0);
        }
        // The second record belongs to LOD 1 of the first node. Writing "Dummy" into it would stay
        // within the array and go unnoticed but for this check.
        if (m.nodeCount == 1) {
            EXPECT_TRUE(m.nodes[1].name.empty());  // the LOD-1 record is not filled by the surplus node
        } else {
            EXPECT_EQ(m.nodes[1].name, "Dummy");
        }
    }
    {
        ZmfModelData m;
        ScopedCollect log;
        ASSERT_TRUE(ReadLayout(variant(skinned(1.5f)), m));
        // Weights are kept four to a vertex even if the file stores two, so vertex 4 starts at 16
        // and its second weight is at 17.
        EXPECT_EQ(m.nodes[0].weights[4 * 4 + 1], 1.5f);  // reported, kept as stored
    }
    // Unknown mesh children, and the separate animation file's name this reader does not take, are logged.
    const struct {
        const char* what;
        ZmfModelLayout fixture;
        const char* message;
    } meshChildren[] = {
        {"unknown", variant([](ZmfModelLayout& m) { m.nodes[0].extra = {{"JUNK", {1, 2, 3}}}; }),
         "Unknown mesh chunk 0x4B4E554A 3"},
        {"animation file", variant([](ZmfModelLayout& m) { m.nodes[0].lanm = "body.anm"; }),
         "Unknown mesh chunk 0x4D4E414C 13"},
    };
    for (const auto& c : meshChildren) {
        SCOPED_TRACE(c.what);
        ScopedCollect log;
        ZmfModelData m;
        EXPECT_TRUE(ReadLayout(c.fixture, m));
        EXPECT_TRUE(log.Saw(c.message));
        // An unknown chunk inside a mesh is logged without raising an error, unlike an unknown one
        // directly under the LOD, and the nodes after it are still read.
        EXPECT_EQ(log.Errors(), 0);
        EXPECT_EQ(m.nodes[1].name, "Dummy");
    }
    // A helper skips its other children without a message.
    ZmfModelLayout quietHelper = variant([](ZmfModelLayout& m) { m.nodes[1].extra = {{"JUNK", {1}}}; });
    ScopedCollect log;
    ZmfModelData m;
    ASSERT_TRUE(ReadLayout(quietHelper, m));
    EXPECT_FALSE(log.Saw("Unknown"));
}

TEST(ZmfReader, CollisionSetsSurfacesAndShadowVolumes)
{
    const std::vector<uint8_t> own = StoredGridMesh(2, 1);
    ASSERT_FALSE(own.empty());
    // A stored mesh over the two-group mesh's own vertices and faces, without either stored.
    ZmfModelLayout fixture = TwoGroupModel(203);
    std::vector<float> flat;
    std::vector<Vector3> verts;
    for (size_t i = 0; i < fixture.nodes[0].positions.size(); i += 3)
        verts.emplace_back(fixture.nodes[0].positions[i], fixture.nodes[0].positions[i + 1], fixture.nodes[0].positions[i + 2]);
    // The same two triangles with mesh-wide indices, as the collision mesh needs them. The stored
    // 0, 1, 2 of the second group becomes 3, 4, 5 when its first vertex is added.
    const std::vector<uint16_t> wide = {0, 1, 2, 3, 4, 5};
    CollisionMesh body;
    ASSERT_TRUE(body.Build(2, wide.data(), 6, verts.data(), false, false, 0));
    const std::vector<uint8_t> borrowed = StoreMesh(body, {false, false, -1, 0});

    // The first set is empty. The second has a mesh borrowing the geometry of "Body", a box (type
    // 1), which is not loaded, and a mesh with its own geometry that names a node the model lacks.
    fixture.collisionSets = {{}, {{"Body", 3, {}, borrowed, 0}, {"Body", 1, {1, 1, 1}, {}, 0}, {"Nowhere", 3, {}, own, 0}}};
    fixture.surfaces = std::vector<std::string>{"rock", "wood", "extra"};
    fixture.shadowVolumes = {{0, SmallMeshVolume()}, {9, SmallMeshVolume()}};
    ScopedCollect log;
    ZmfModelData m;
    // Gives 7 for names starting with r and 9 for the rest, so the ids of "rock", "wood" and
    // "extra" come out as 7, 9, 9.
    SetCollisionCallback([](const char* name) { return name[0] == 'r' ? 7 : 9; });
    const bool read = ReadLayout(fixture, m);
    // The callback is global, so it is taken out again before the first check that can end the
    // test; otherwise a failure would leave it set for later tests.
    SetCollisionCallback(nullptr);
    ASSERT_TRUE(read);
    // The empty set is not stored: sets are numbered by the sets present.
    ASSERT_EQ(m.collisionSets.size(), 1u);
    ASSERT_EQ(m.collisionSets[0].size(), 2u);  // the box is not loaded
    const ZmfShapeRecord& s = m.collisionSets[0][0];
    EXPECT_EQ(s.meshIndex, 0);
    EXPECT_EQ(s.borrowedFaces, wide);  // the second group's faces moved by its first vertex
    // The collision uses the index array held by its own record and, further below, the surface
    // ids held by the model data. It stays valid only as long as both arrays are left alone.
    EXPECT_EQ(s.collision->Faces, s.borrowedFaces.data());
    // A shape with its own geometry does not need the node, so it is kept with index -1 after the
    // warning.
    EXPECT_EQ(m.collisionSets[0][1].meshIndex, -1);
    EXPECT_TRUE(log.Saw("WARNING: Collision mesh <Nowhere> has no reference mesh"));
    EXPECT_EQ(m.surfaces.size(), 3u);
    EXPECT_EQ(m.surfaceIds, (std::vector<uint32_t>{7, 9, 9}));
    EXPECT_EQ(s.collision->OwnerWord2, m.surfaceIds.data());
    // Two volumes are stored, but the one for mesh 9 is left out with a warning and is not
    // counted.
    EXPECT_EQ(m.shadowVolumes, 1u);
    ASSERT_TRUE(m.nodes[0].shadowVolume);
    EXPECT_EQ(m.nodes[0].shadowVolume->GetNumFaces(), 1);
    EXPECT_TRUE(log.Saw("WARNING: Shadow volume for mesh 9"));
}

TEST(ZmfReader, CollisionSetsStopAtThree)
{
    const std::vector<uint8_t> grid = StoredGridMesh(1, 1);
    ZmfShapeLayout good{"Body", 3, {}, grid, 0};
    // The last number is how many sets must be there after reading. At most three are kept. A set
    // counts once however many shapes it has, so the two shapes in the last row still make two
    // sets.
    const struct {
        const char* what;
        std::vector<std::vector<ZmfShapeLayout>> sets;
        size_t read;
    } cases[] = {
        {"four sets", {{good}, {good}, {good}, {good}}, 3},
        {"a shape that does not load", {{good}, {{"Body", 3, {}, {1, 2, 3}, 0}}, {good}}, 3},  // its set stays, empty
        {"two sets", {{good}, {good, good}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZmfModelLayout fixture = TwoGroupModel(203);
        fixture.collisionSets = c.sets;
        ScopedCollect log;
        ZmfModelData m;
        ASSERT_TRUE(ReadLayout(fixture, m));
        EXPECT_EQ(m.collisionSets.size(), c.read);
    }
}

TEST(ZmfReader, SurfaceNamesStopAtTheirCount)
{
    ZmfModelLayout fixture = TwoGroupModel(203);
    fixture.surfaces = std::vector<std::string>{"a", "b", "c"};
    std::vector<uint8_t> bytes = WriteZmf(fixture);
    // Lower the stored count from 3 to 1: the other names are not read.
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "CLMS", 4) == 0)
            bytes[i + 12] = 1;
    ZmfModelData m;
    ASSERT_TRUE(ZmfReadModel(bytes.data(), bytes.size(), "t.zmf", m));
    EXPECT_EQ(m.surfaces, std::vector<std::string>{"a"});
    // Another version of the names is skipped; the model still loads.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "CLMS", 4) == 0)
            bytes[i + 8] = 0x01;
    ScopedCollect log;
    // Reads into the same model data, which still holds the name "a" from the first read. The
    // empty list below thus also shows that a read starts by clearing what was there.
    ASSERT_TRUE(ZmfReadModel(bytes.data(), bytes.size(), "t.zmf", m));
    EXPECT_TRUE(m.surfaces.empty());
    EXPECT_TRUE(log.Saw("WARNING: Failed to load collision materials, wrong version"));
}

TEST(ZmfReader, TrailingScripts)
{
    // The script follows the model in the file and is optional. Rubbish in its place must cost the
    // skins and not the model.
    const struct {
        const char* what;
        uint32_t version;
        std::optional<std::string> script;
        bool has;
        size_t skins;
    } cases[] = {
        {"none", 203, std::nullopt, false, 0},
        {"garbage", 203, std::string("\x01\x02\x03\x04garbage", 11), false, 0},
        {"valid v203", 203, SkinsDocument({{"a", "b"}, {"c"}}), true, 2},
        {"valid v202 without pad", 202, SkinsDocument({{"a"}}), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZmfModelLayout fixture = TwoGroupModel(c.version);
        fixture.script = c.script;
        ScopedCollect log;
        ZmfModelData m;
        ASSERT_TRUE(ReadLayout(fixture, m));
        EXPECT_EQ(m.hasScript, c.has);
        EXPECT_EQ(m.skins.size(), c.skins);
        ASSERT_EQ(m.skinSet.size(), c.skins);
        if (c.skins == 2) {  // skins from the document, with their materials
            // The skins keep the order of the document, and each has as many materials as its list
            // there.
            EXPECT_EQ(m.skinSet[0]->GetNumMaterials(), 2);
            EXPECT_EQ(m.skinSet[1]->GetNumMaterials(), 1);
        }
        // The warning belongs to a script that is present but cannot be read; a file that simply
        // has none stays quiet.
        EXPECT_EQ(log.Saw("WARNING: Failed to load VScript in ZMF <test.zmf>"), c.script && !c.has);
    }
}

}  // namespace
}  // namespace Zint::Test

namespace Zint::Test {
namespace {

// A game folder holding "body.skl" (bones "root" and "hand") for the skinned fixtures.
class ZmfSkinnedTest : public ZmfFolderTest {
protected:
    // The base class goes first because the folder the skeleton is written to comes from it. The
    // skeleton must exist before a model naming it is read.
    void SetUp() override
    {
        ZmfFolderTest::SetUp();
        ASSERT_TRUE(WriteFileBytes((dir / "body.skl").string(), WriteSkeletonFile(ArmSkeleton(), true)));
    }
    // The two-group mesh weighted to both bones, with stored palettes split for paletteSize.
    static ZmfModelLayout Skinned(uint32_t paletteSize)
    {
        ZmfModelLayout m = TwoGroupModel(203);
        ZmfNodeLayout& body = m.nodes[0];
        body.skeleton = "body.skl";
        body.bonesPerVertex = 2;
        for (int v = 0; v < 6; ++v) {
            body.bones.insert(body.bones.end(), {0, 1});
            body.weights.insert(body.weights.end(), {0.5f, 0.5f});
        }
        body.palette = true;
        body.paletteSize = paletteSize;
        // The slots as the stored palette numbers them. The palette lists bone 1 first and bone 0
        // second, so a vertex on bones 0 and 1 uses slots 1 and 0, giving 1 << 16. Packed straight
        // from the bone numbers it would be 1 << 8, and by that difference the tests see which of
        // the two was kept.
        body.packed.assign(6, 0x00010000u);
        body.paletteBones = {1, 0};
        // Two bones for the first group and none for the second, so an empty palette is read as
        // well.
        body.paletteCounts = {2, 0};
        return m;
    }
};

TEST_F(ZmfSkinnedTest, StoredPalettesAreTakenOnlyInsideTheDevicePaletteWindow)
{
    // The device palette holds 24 bones without a render server.
    ASSERT_EQ(ZmfDevicePaletteSize(), 24u);
    // A stored palette may be at most as large as the device's and at most 8 smaller. For a device
    // of 24 that is 16 to 24, so 15 and 25 are the first sizes refused on either side.
    const struct {
        uint32_t stored;
        bool taken;
    } cases[] = {{24, true}, {16, true}, {20, true}, {15, false}, {25, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ZmfModelData m;
        ASSERT_TRUE(ReadLayout(Skinned(c.stored), m));
        const ZmfNodeRecord& body = m.nodes[0];
        ASSERT_NE(body.skeletonRef.Get(), nullptr);
        EXPECT_EQ(body.skinInfo != nullptr, c.taken);
        // Taken palettes bring their slots; otherwise the slots built from the weights stay.
        EXPECT_EQ(body.packed[0], c.taken ? 0x00010000u : 0x00000100u);
        if (c.taken) {
            EXPECT_EQ(body.skinInfo->GroupCount(), 2);
            EXPECT_EQ(body.skinInfo->Palette(0)[0], 1);
        }
    }
    // Palettes naming a bone the skeleton lacks are dropped with the loader's warning.
    ZmfModelLayout bad = Skinned(24);
    // The skeleton has two bones, so 7 is outside it.
    bad.nodes[0].paletteBones = {1, 7};
    ScopedCollect log;
    ZmfModelData m;
    ASSERT_TRUE(ReadLayout(bad, m));
    EXPECT_EQ(m.nodes[0].skinInfo, nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Failed to load skin info for <Body>.."));
    EXPECT_EQ(m.nodes[0].packed[0], 0x00000100u);
}

TEST_F(ZmfSkinnedTest, BoneAttachmentsFindTheSkinnedNodeWithoutRegardToCase)
{
    ZmfModelLayout fixture = Skinned(24);
    // The expected value holds the node's index in the low 16 bits and the bone's above them: bone
    // 1 of node 0 is 65536. Bone 0 of node 0 is 0 and valid, which is why -1 stands for "not
    // attached".
    const struct {
        const char* attach;
        int32_t bound;
    } cases[] = {
        {"BODY:hand", 0 | 1 << 16},
        {"body:root", 0},
        {"a:b:Body:hand", -1},  // split at the last colon: mesh "a:b:Body"
        {"Body", -1},           // no colon
        {"Body:elbow", -1},     // no such bone
        {"Dummy:hand", -1},     // not a skinned node
    };
    for (const auto& c : cases) {
        ZmfNodeLayout n;
        n.type = "HLPR";
        n.name = std::string("at ") + c.attach;
        n.attach = c.attach;
        fixture.nodes.push_back(n);
    }
    ZmfModelData m;
    ASSERT_TRUE(ReadLayout(fixture, m));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attach);
        // The helpers were added behind the two nodes of the base model, so case i is node 2 + i.
        const ZmfNodeRecord& n = m.nodes[2 + i];
        EXPECT_EQ(n.boneAttach, cases[i].bound);
        EXPECT_EQ(n.isStatic, cases[i].bound < 0);  // a bound root helper moves with its bone
    }
}

TEST_F(ZmfSkinnedTest, SkeletonCollisionGivesTheSkinnedNodeItsBoneShapes)
{
    const std::vector<uint8_t> own = StoredGridMesh(1, 1);
    ASSERT_FALSE(own.empty());
    ZmfModelLayout fixture = Skinned(24);
    fixture.skeletonCollisionMesh = "BODY";
    // One bone that loads, one that the skeleton does not have, and one with a box, a shape this
    // reader does not take for bones.
    fixture.skeletonCollisionBones = {{"hand", 3, {}, own, 0x48414E44},  // "HAND"
                                      {"elbow", 3, {}, own, 0},
                                      {"root", 1, {1, 1, 1}, {}, 0}};
    ScopedCollect log;
    ZmfModelData m;
    ASSERT_TRUE(ReadLayout(fixture, m));
    ASSERT_TRUE(m.nodes[0].skeletonCollision);
    const SkeletonCollision& sc = *m.nodes[0].skeletonCollision;
    // The two refused shapes leave no gap, so the entry's position in the list is not its bone
    // number; BoneIndex holds that.
    ASSERT_EQ(sc.GetNumBones(), 1);
    EXPECT_EQ(sc.m_Skeleton, m.nodes[0].skeletonRef.Get());
    EXPECT_EQ(sc.m_Bones[0].BoneIndex, 1);
    EXPECT_EQ(sc.m_Bones[0].Name, "hand");
    EXPECT_EQ(sc.m_Bones[0].ShapeCode, 0x48414E44u);
    EXPECT_EQ(sc.m_Bones[0].Collision->NumFaces, 2u);
    EXPECT_TRUE(log.Saw("WARNING: Failed to find bone <elbow> for collision node <BODY>"));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported collision shape for collision node <root,BODY>"));

    // Refusals leave the model loading: an unknown mesh, a mesh without skeleton, no bone loaded.
    const struct {
        const char* mesh;
        std::vector<ZmfShapeLayout> bones;
        const char* message;
    } cases[] = {
        {"Nowhere", {{"hand", 3, {}, own, 0}}, "WARNING: Failed to find mesh <Nowhere> for skeleton collision node"},
        {"Dummy", {{"hand", 3, {}, own, 0}}, "WARNING: Skeleton not found for skeleton collision node <Dummy>"},
        {"Body", {{"elbow", 3, {}, own, 0}}, "WARNING: Failed to load skeleton collision <Body>, no bones loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh);
        fixture.skeletonCollisionMesh = c.mesh;
        fixture.skeletonCollisionBones = c.bones;
        ScopedCollect refused;
        ZmfModelData r;
        ASSERT_TRUE(ReadLayout(fixture, r));
        EXPECT_FALSE(r.nodes[0].skeletonCollision);
        EXPECT_TRUE(refused.Saw(c.message));
    }
}

TEST(ZmfReader, NodeAndBoxTracksAndOccluders)
{
    ZmfModelLayout fixture = TwoGroupModel(203);
    // A key is a time followed by x, y and z. The track goes from x = 0 at time 0 to x = 2 at time
    // 1, so half way it gives 1.
    fixture.nodes[1].anim = {{"APOS", LinearVectorTrack({{0, 0, 0, 0}, {1, 2, 0, 0}})}};
    fixture.boxAnim = std::make_pair(LinearVectorTrack({{0, -1, -1, -1}}), LinearVectorTrack({{0, 1, 1, 1}, {2, 3, 3, 3}}));
    ZmfOccluderLayout quad;
    quad.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Four numbers to an edge: two vertex indices and two extra values, with the last edge closing
    // the square back to vertex 0.
    quad.edges = {0, 1, 0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 3, 0, 0, 0};
    quad.cornerVertices = {0, 1, 2, 3};
    quad.cornerEdges = {0, 1, 2, 3};
    quad.polygons = {{4, 0, {0, 0, 1}}};
    ZmfOccluderLayout broken = quad;
    // Edge 9 does not exist among the four. The broken occluder is stored first, so the good one
    // must move up into slot 0.
    broken.cornerEdges[2] = 9;
    fixture.occluders = {broken, quad};
    ScopedCollect log;
    ZmfModelData m;
    ASSERT_TRUE(ReadLayout(fixture, m));
    const ZmfNodeRecord& dummy = m.nodes[1];
    ASSERT_TRUE(dummy.positionTrack);
    EXPECT_EQ(dummy.rotationTrack, nullptr);
    EXPECT_EQ(dummy.positionTrack->GetInterpolation(), ANIMATION_INTERP_LINEAR);
    Vector3 p;
    dummy.positionTrack->Evaluate(0.5f, p, -1);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    // A position track is enough to make a node count as moving.
    EXPECT_FALSE(dummy.isStatic);
    ASSERT_TRUE(m.boxMinTrack && m.boxMaxTrack);
    EXPECT_EQ(m.boxMaxTrack->GetNumKeys(), 2);
    // The broken occluder is refused and its slot taken by the next.
    ASSERT_EQ(m.occluders.size(), 1u);
    EXPECT_EQ(m.occluders[0].m_Vertices.size(), 4u);
    EXPECT_TRUE(log.Saw("WARNING: Failed to load occluder 0"));
}

TEST(ZmfReader, LoadsThroughTheVirtualFileSystem)
{
    if (!VFS_IsInit())
        VFS_Init();
    std::vector<uint8_t> bytes = WriteZmf(TwoGroupModel(203));
    ASSERT_EQ(VFS_AddMemoryFile("mem_model.zmf", bytes.data(), int(bytes.size())), 1);
    ZmfModelData m;
    EXPECT_TRUE(ZmfLoadModelFile("mem_model.zmf", m));
    EXPECT_EQ(m.nodes.size(), 2u);
    // After the file is removed the same name must fail, which shows that the first load really
    // came from memory and that no copy is kept under the name.
    VFS_RemoveMemoryFile("mem_model.zmf", 0);
    EXPECT_FALSE(ZmfLoadModelFile("mem_model.zmf", m));
}

// Meshes read their arrays in place from the file image and keep it alive after the model data lets
// it go; arrays the file leaves unaligned (here, behind a name of odd length, unless the pad of
// version 203 mends it) are copied. Both reading paths, every version; then an image mostly of
// other things, whose geometry is copied.
TEST(ZmfReader, MeshesViewTheFileImageAndKeepItAlive)
{
    if (!VFS_IsInit())
        VFS_Init();
    for (uint32_t version : {201u, 202u, 203u}) {
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(testing::Message() << version << (fromFile ? " file" : " memory"));
            ZmfModelLayout fixture = TwoGroupModel(version);
            // Three letters instead of four shift what follows in the file off its 4-byte
            // alignment.
            fixture.nodes[0].name = "Bod";
            fixture.nodes[0].tangents = true;
            fixture.nodes[0].texChannels = 2;
            std::vector<uint8_t> bytes = WriteZmf(fixture);
            ZmfModelData data;
            if (fromFile) {
                ASSERT_EQ(VFS_AddMemoryFile("view_model.zmf", bytes.data(), int(bytes.size())), 1);
                ASSERT_TRUE(ZmfLoadModelFile("view_model.zmf", data));
                // The file is taken away before the meshes are built, so their arrays can only
                // come from what the model data holds.
                VFS_RemoveMemoryFile("view_model.zmf", 0);
            } else {
                ASSERT_TRUE(ZmfReadModel(bytes.data(), bytes.size(), "view.zmf", data));
            }
            const ZmfNodeRecord& rec = data.nodes[0];
            // The expected values are copied now, because ZmfDropGeometry below empties the
            // records they come from.
            const std::vector<float> positions = rec.positions.ToVector(), tangents = rec.tangents.ToVector(),
                                     uv1 = rec.texCoords[1].ToVector();
            const std::vector<uint16_t> faces = rec.faces.ToVector();
            // The image's address range is noted for comparing pointers alone. If no mesh views
            // the image, it may already be freed when the range is used.
            const uint8_t* first = data.root.GetStart();
            const uint8_t* last = first + data.root.GetSize();
            // The build has to come first: meshes that view the image take a share in it, and the
            // drop then gives up the model data's own share.
            std::unique_ptr<Mesh[]> meshes = ZmfBuildMeshes(data);
            ZmfDropGeometry(data);
            EXPECT_FALSE(data.image);
            ASSERT_TRUE(meshes);
            const Mesh& m = meshes[0];
            auto inImage = [&](const void* p) { return p >= first && p < last; };
            const bool views[] = {m.m_Vertices.IsView(), m.m_Normals.IsView(), m.m_Tangents.IsView(),
                                  m.m_TexChannels[1].IsView(), m.m_Faces.IsView()};
            const void* starts[] = {m.m_Vertices.data(), m.m_Normals.data(), m.m_Tangents.data(),
                                    m.m_TexChannels[1].data(), m.m_Faces.data()};
            for (size_t i = 0; i < std::size(views); ++i)
                EXPECT_EQ(inImage(starts[i]), views[i]) << i;
            // The vertex arrays follow the pad of version 203; the faces come before it.
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ(views[i], version == 203) << i;
            EXPECT_FALSE(views[4]);
            // The values, read after the model data dropped the image.
            ASSERT_EQ(size_t(m.GetNumVertices()) * 3, positions.size());
            EXPECT_EQ(std::memcmp(m.m_Vertices.data(), positions.data(), positions.size() * 4), 0);
            ASSERT_EQ(m.m_Tangents.size() * 4, tangents.size());
            EXPECT_EQ(std::memcmp(m.m_Tangents.data(), tangents.data(), tangents.size() * 4), 0);
            ASSERT_EQ(m.m_TexChannels[1].size() * 2, uv1.size());
            EXPECT_EQ(std::memcmp(m.m_TexChannels[1].data(), uv1.data(), uv1.size() * 4), 0);
            EXPECT_EQ(m.m_Faces, faces);
            std::string why;
            // Checks that the mesh is consistent as a whole, whichever mix of views and copies it
            // ended up with.
            EXPECT_TRUE(m.Validate(&why)) << why;
        }
    }

    // Geometry that is less than half the image is copied, and the image goes with the model data.
    ZmfModelLayout fixture = TwoGroupModel(203);
    // A grid of 8 by 8 cells takes far more room than six vertices. Viewing the image would keep
    // all of it in memory for the sake of a small part.
    fixture.collisionSets = {{{"Body", 3, {}, StoredGridMesh(8, 8), 0}}};
    const std::vector<uint8_t> bytes = WriteZmf(fixture);
    ZmfModelData data;
    ASSERT_TRUE(ZmfReadModel(bytes.data(), bytes.size(), "copies.zmf", data));
    // A weak pointer watches the image without holding it, so it can tell when the last owner has
    // let go.
    const std::weak_ptr<const void> image = data.image;
    std::unique_ptr<Mesh[]> meshes = ZmfBuildMeshes(data);
    ZmfDropGeometry(data);
    EXPECT_TRUE(image.expired());
    ASSERT_EQ(meshes[0].GetNumVertices(), 6);
    EXPECT_FALSE(meshes[0].m_Vertices.IsView());
    EXPECT_EQ(meshes[0].m_Vertices[1], Vector3(fixture.nodes[0].positions[3], fixture.nodes[0].positions[4],
                                               fixture.nodes[0].positions[5]));
}

}  // namespace
}  // namespace Zint::Test

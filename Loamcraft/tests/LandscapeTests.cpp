// Landscapes and heightmaps: the quadtree's rules, the landscape file walked chunk by chunk, levels of
// detail, the cache order, texture renaming, and heightmaps of known slopes.
#include "LoamcraftFixture.h"

#include "Loamcraft/Heightmap.h"
#include "Loamcraft/LandscapeQuadTree.h"
#include "Loamcraft/MessageList.h"
#include "Loamcraft/TerrainCollector.h"
#include "Loamcraft/TerrainExport.h"

#include "MeshSystem/RecordIO.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace Zint::Loamcraft::Test {
namespace {

using namespace Host;

// A landscape file read back: the header and every node, each leaf's meshes checked against their
// counts and sizes.
struct ReadLandscape {
    uint32_t version = 0, nodes = 0, leaves = 0, levels = 0, flags = 0, channels = 0;
    std::vector<std::string> textures;
    std::vector<std::string> surfaces;
    // Counted during the walk, so that a test can compare them with the nodes and leaves the
    // header claims.
    uint32_t nodeChunks = 0, leafChunks = 0;
    struct Mesh {
        uint32_t faces = 0, vertices = 0;
        std::vector<uint16_t> indices;
        std::vector<uint16_t> groupMaterials;
    };
    // One list for each node with meshes, in file order; within a list, index 0 is the full mesh
    // and the coarser levels follow.
    std::vector<std::vector<Mesh>> leafMeshes;
    std::vector<std::array<float, 6>> emptyBoxes;
    // Offset just past the landscape chunk. A heightmap chunk may follow there, so this can be
    // less than the file size.
    size_t end = 0;
};

// Reads a u32 length and that many bytes. The length includes a final byte, dropped here: a stored
// length of 10 gives 9 characters. A length of 0 is refused, so pop_back always has a byte to
// remove.
bool ReadText(RecordReader& r, std::string& s)
{
    uint32_t n = 0;
    if (!r.U32(n) || !r.Has(n) || n == 0)
        return false;
    s.assign(n, 0);
    r.Bytes(s.data(), n);
    s.pop_back();
    return true;
}

// Reads the node that starts at data and, by calling itself, everything below it. Each call has
// its own reader, so positions and end count from this node's first byte. It succeeds only if the
// contents end exactly where the chunk size says.
bool ReadNode(const uint8_t* data, size_t size, uint32_t channels, ReadLandscape& out)
{
    RecordReader r(data, size);
    char id[4];
    uint32_t chunk = 0, meshes = 0;
    // The stored size leaves out the 8 bytes of the id and the size itself, hence the + 8 here and
    // in end.
    if (!r.Bytes(id, 4) || std::memcmp(id, "QNOD", 4) != 0 || !r.U32(chunk) || chunk + 8 > size || !r.U32(meshes))
        return false;
    ++out.nodeChunks;
    std::array<float, 6> box;
    for (float& f : box)
        r.F32(f);
    const size_t end = 8 + chunk;
    // A mesh count of 0 stands for two kinds of node. If the chunk ends after the box (4 + 4 + 4 +
    // 24 = 36 bytes, stored size 28), it is an empty leaf; otherwise four children follow.
    if (meshes == 0) {
        if (r.Position() == end) {
            out.emptyBoxes.push_back(box);
            return true;
        }
        for (int c = 0; c < 4; ++c) {
            const size_t at = r.Position();
            // Keeps the child's id and size inside this node before the size is copied from at +
            // 4.
            if (at + 8 > end)
                return false;
            uint32_t childSize = 0;
            std::memcpy(&childSize, data + at + 4, 4);
            if (!ReadNode(data + at, childSize + 8, channels, out))
                return false;
            RecordReader skip(data + at, childSize + 8);
            std::vector<uint8_t> tmp(childSize + 8);
            // The recursive call read the child through its own reader, so this one still stands
            // at the child's start. Reading the same bytes here moves it on to the next sibling.
            r.Bytes(tmp.data(), tmp.size());
        }
        return r.Position() == end;
    }
    // An empty leaf returned earlier, so it counts in nodeChunks but not here.
    ++out.leafChunks;
    std::vector<ReadLandscape::Mesh> list;
    for (uint32_t m = 0; m < meshes; ++m) {
        uint32_t block = 0;
        if (!r.U32(block))
            return false;
        // The block size does not include its own four bytes, so measuring starts after it; the
        // comparison follows the vertices.
        const size_t start = r.Position();
        ReadLandscape::Mesh mesh;
        uint32_t groups = 0;
        r.U32(mesh.faces), r.U32(mesh.vertices), r.U32(groups);
        uint32_t sum = 0;
        for (uint32_t g = 0; g < groups; ++g) {
            uint32_t first = 0, count = 0;
            uint16_t material = 0;
            r.U32(first), r.U32(count), r.U16(material);
            // Groups must follow each other without gap or overlap: after a group with first 0 and
            // count 120, the next has to start at 120.
            if (first != sum)
                return false;
            sum += count;
            mesh.groupMaterials.push_back(material);
        }
        // Together the groups have to cover all the faces, so no face is left without a material.
        if (sum != mesh.faces)
            return false;
        mesh.indices.resize(size_t(mesh.faces) * 3);
        for (uint16_t& i : mesh.indices)
            if (!r.U16(i) || i >= mesh.vertices)
                return false;
        // A vertex takes 28 bytes plus 8 for each channel: 36 bytes with one channel.
        std::vector<uint8_t> verts(size_t(mesh.vertices) * (28 + 8 * channels));
        if (!r.Bytes(verts.data(), verts.size()) || r.Position() - start != block)
            return false;
        list.push_back(std::move(mesh));
    }
    out.leafMeshes.push_back(std::move(list));
    return r.Position() == end;
}

// Reads the header, the texture names, the surfaces and then the tree from its root. Bytes after
// the chunk are accepted, and end tells the caller where they start. Counts and lists are added to
// out, so a fresh ReadLandscape is needed wherever they are checked.
bool Read(const std::vector<uint8_t>& bytes, ReadLandscape& out)
{
    RecordReader r(bytes.data(), bytes.size());
    char id[4];
    uint32_t size = 0, count = 0;
    if (!r.Bytes(id, 4) || std::memcmp(id, "ZLND", 4) != 0 || !r.U32(size) || size + 8 > bytes.size())
        return false;
    r.U32(out.version), r.U32(out.nodes), r.U32(out.leaves), r.U32(out.levels), r.U32(out.flags), r.U32(out.channels);
    r.U32(count);
    out.textures.resize(count);
    for (std::string& t : out.textures)
        if (!ReadText(r, t))
            return false;
    r.U32(count);
    for (uint32_t m = 0; m < count; ++m) {
        // Three signed values stand before each surface name; they are read to reach the name and
        // are not kept.
        int32_t t[3];
        std::string s;
        if (!r.I32(t[0]) || !r.I32(t[1]) || !r.I32(t[2]) || !ReadText(r, s))
            return false;
        out.surfaces.push_back(s);
    }
    const size_t at = r.Position();
    // The root gets the rest of the chunk, so its size limit also stops it from running into a
    // heightmap behind the landscape.
    if (!ReadNode(bytes.data() + at, size + 8 - at, out.channels, out))
        return false;
    out.end = size + 8;
    return true;
}

class LandscapeTest : public LoamcraftTest {
protected:
    // The export settings and the alias list outlive a single test, so both are put back here;
    // otherwise one test's levels or aliases would change the next test's files.
    void SetUp() override
    {
        LoamcraftTest::SetUp();
        ZldSettings() = ZldExportSettings();
        AliasList().clear();
    }
    ExportResult ExportZld(HostScene& scene, const std::string& path)
    {
        Interface ip(scene);
        ExpInterface ei(&scene);
        TerrainExport exporter;
        exporter.DoExport(path.c_str(), &ei, &ip, true, 0);
        // Must come after the export, since the tests look at the messages once this helper has
        // returned.
        TakeMessages();
        return exporter.LastResult();
    }
    // The collector and the tree over a scene.
    void Collect(HostScene& scene, TerrainCollector& c)
    {
        Interface ip(scene);
        const int channels[4] = {0, -1, -1, -1};
        // A failed ASSERT leaves this helper, not the test that called it, which is also why the
        // helper returns void.
        ASSERT_TRUE(c.Collect(scene.FindNode("Zint.Terrain"), &ip, kLayerColors, channels));
    }
};

TEST_F(LandscapeTest, LevelsShrinkAndTheFileReadsBack)
{
    GridScene g;
    g.columns = g.rows = 60;
    g.materials = 2;
    // A checkerboard of squares 10 cells wide, so both materials occur throughout the terrain.
    g.materialOf = [](int c, int r) { return (c / 10 + r / 10) % 2; };
    g.height = [](float x, float y) { return 0.3f * x + 0.1f * y; };
    auto scene = MakeGridScene(g);
    ZldSettings().minLeafTriangles = 1000;
    ZldSettings().levels = 3;
    ZldSettings().minTriangles = 20;
    ZldSettings().optimize = true;
    Interface ip(*scene);
    ExpInterface ei(scene.get());
    TerrainExport exporter;
    ASSERT_EQ(exporter.DoExport(Path("t.zld").c_str(), &ei, &ip, true, 0), 1);
    TakeMessages();
    ReadLandscape l;
    ASSERT_TRUE(Read(FileBytes(Path("t.zld")), l));
    EXPECT_EQ(l.end, FileBytes(Path("t.zld")).size());
    EXPECT_EQ(l.version, 516u);
    // The three requested levels come on top of the full mesh.
    EXPECT_EQ(l.levels, 4u);
    EXPECT_EQ(l.nodes, l.nodeChunks);
    EXPECT_EQ(l.leaves, l.leafChunks);
    EXPECT_EQ(l.channels, 1u);
    EXPECT_EQ(l.flags, kLayerColors);
    EXPECT_EQ(l.surfaces, (std::vector<std::string>{"Generic", "Stone"}));
    // 60 x 60 cells make 7200 faces. Half of that, 3600, is not below 1000, so the root splits;
    // half of a quarter's 1800 is 900, which is below, so the splitting stops at four leaves.
    ASSERT_EQ(l.leafChunks, 4u);
    size_t level0 = 0;
    for (const auto& meshes : l.leafMeshes) {
        ASSERT_EQ(meshes.size(), 4u);
        level0 += meshes[0].faces;
        for (size_t m = 1; m < meshes.size(); ++m)
            EXPECT_LT(meshes[m].faces, meshes[m - 1].faces) << "level " << m;
    }
    // The full meshes together hold every face once: a face lost at a leaf border, or stored in
    // two leaves, would change this sum.
    EXPECT_EQ(level0, 7200u);
    EXPECT_TRUE(HasMessage("INFO: Average faces count per leaf for LOD 1: 1800"));
}

TEST_F(LandscapeTest, LevelsThatCannotReachTheirTargetKeepTheirBest)
{
    // 41 x 41 vertices in leaves of 200 faces: the locked leaf borders stop the last levels early.
    GridScene g;
    // 3200 faces. With even quarters they go from 3200 to 800 to 200, where half, 100, is below
    // the minimum of 200.
    g.columns = g.rows = 40;
    g.height = [](float x, float y) { return 0.2f * x - 0.1f * y; };
    auto scene = MakeGridScene(g);
    ZldSettings().minLeafTriangles = 200;
    ZldSettings().levels = 3;
    ZldSettings().minTriangles = 20;
    ASSERT_EQ(ExportZld(*scene, Path("l.zld")), ExportResult::Exported);
    ReadLandscape l;
    ASSERT_TRUE(Read(FileBytes(Path("l.zld")), l));
    EXPECT_EQ(l.levels, 4u);
    ASSERT_GT(l.leafChunks, 4u);
    for (const auto& meshes : l.leafMeshes) {
        ASSERT_EQ(meshes.size(), 4u);
        // Equal counts are allowed here, unlike in the test above: a level that cannot be reduced
        // further may repeat the one before it.
        for (size_t m = 1; m < meshes.size(); ++m)
            EXPECT_LE(meshes[m].faces, meshes[m - 1].faces) << "level " << m;
    }
    size_t shortLines = 0;
    for (const std::string& line : Messages()) {
        EXPECT_EQ(line.find("Failed to generate lod"), std::string::npos) << line;
        shortLines += line.find("stays above its target") != std::string::npos;
    }
    EXPECT_GE(shortLines, 1u);
    EXPECT_LE(shortLines, 3u);  // once a level at most
    // The messages number the full mesh as LOD 1, so the three reduced levels are 2 to 4.
    for (int lod = 2; lod <= 4; ++lod)
        EXPECT_LE(std::count_if(Messages().begin(), Messages().end(), [lod](const std::string& m) {
                      return m.starts_with("WARNING: LOD " + std::to_string(lod) + " stays above");
                  }),
                  1);
}

TEST_F(LandscapeTest, QuadtreeRules)
{
    // 1400 faces and a minimum of 700 split (1400 / 2 is not below 700); 1398 stay one leaf, which
    // writes nothing and fails the export with the reason.
    for (const auto& [columns, rows, split] : {std::tuple{35, 20, true}, std::tuple{699, 1, false}}) {
        GridScene g;
        g.columns = columns;
        g.rows = rows;
        auto scene = MakeGridScene(g);
        TerrainCollector c;
        Collect(*scene, c);
        LandscapeQuadTree tree;
        // Build succeeds even when the root stays a single leaf; it is WriteLandscape that then
        // returns false and leaves the output empty.
        ASSERT_TRUE(tree.Build(c, 700, c.Flags(), c.ChannelCount()));
        EXPECT_EQ(tree.Root()->HasChildren(), split) << columns;
        std::vector<uint8_t> out;
        EXPECT_EQ(tree.WriteLandscape(out, {"a"}), split);
        EXPECT_EQ(out.empty(), !split);
    }
    GridScene small;
    // 8 faces, far too few to split at the default minimum. The failed export must not leave a
    // file behind.
    small.columns = small.rows = 2;
    auto scene = MakeGridScene(small);
    EXPECT_EQ(ExportZld(*scene, Path("small.zld")), ExportResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(Path("small.zld")));
    // The sample level's size at the default minimum: the setting that lets it through.
    GridScene sample;
    sample.columns = sample.rows = 24;
    auto sampleScene = MakeGridScene(sample);
    EXPECT_EQ(ExportZld(*sampleScene, Path("sample.zld")), ExportResult::Failed);
    EXPECT_TRUE(HasMessage("ERROR: The terrain has 1152 faces, fewer than twice \"Min leaf triangles:\" (700), so it "
                           "makes no quad-tree: set \"Min leaf triangles:\" (--min-leaf) to 576 or less"));
    // 24 x 24 cells make 1152 faces, and half of that is 576. This is the largest minimum that
    // still splits, so it also checks the number the message recommends.
    ZldSettings().minLeafTriangles = 576;
    EXPECT_EQ(ExportZld(*sampleScene, Path("sample.zld")), ExportResult::Exported);
    ZldSettings() = ZldExportSettings();

    // An L-shaped terrain leaves one quadrant empty: mesh count 0 and the inverted box.
    GridScene l;
    l.columns = l.rows = 20;
    auto lScene = MakeGridScene(l);
    Mesh& mesh = static_cast<TriObject*>(lScene->FindNode("Zint.Terrain")->GetObjectRef())->GetMesh();
    // Faces are marked first and deleted in one call, because deleting inside the loop would shift
    // the numbers of the faces still to be tested.
    BitArray drop(size_t(mesh.getNumFaces()), false);
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Point3& a = mesh.verts[mesh.faces[size_t(f)].v[0]];
        drop[size_t(f)] = a.x >= 100 && a.y >= 100;
    }
    mesh.DeleteFaceSet(drop);
    TerrainCollector c;
    Collect(*lScene, c);
    LandscapeQuadTree tree;
    tree.Build(c, 100, c.Flags(), c.ChannelCount());
    std::vector<uint8_t> out;
    ASSERT_TRUE(tree.WriteLandscape(out, {"a"}));
    ReadLandscape back;
    ASSERT_TRUE(Read(out, back));
    ASSERT_FALSE(back.emptyBoxes.empty());
    // Minima above maxima: the box of a node that holds no faces.
    EXPECT_EQ(back.emptyBoxes[0], (std::array<float, 6>{1e7f, 1e7f, 1e7f, -1e7f, -1e7f, -1e7f}));

    // Faces piled on one spot stop splitting at the depth limit.
    GridScene flat;
    flat.columns = flat.rows = 20;
    // All 800 faces lie on the same point, so no split can separate them and the count never falls
    // below the minimum. Without a depth limit the splitting would have no end.
    flat.spacing = 0.0f;
    auto pile = MakeGridScene(flat);
    TerrainCollector pc;
    Collect(*pile, pc);
    LandscapeQuadTree deep;
    EXPECT_TRUE(deep.Build(pc, 200, pc.Flags(), pc.ChannelCount()));
}

TEST_F(LandscapeTest, CacheOrderKeepsTheTrianglesAndLowersMisses)
{
    GridScene g;
    g.columns = g.rows = 30;
    auto scene = MakeGridScene(g);
    TerrainCollector c;
    Collect(*scene, c);
    LandscapeQuadTree tree;
    // 1800 faces at a minimum of 400 split once, because 900 is not below it; with even quarters
    // each leaf has 450 faces, whose half, 225, is.
    tree.Build(c, 400, c.Flags(), c.ChannelCount());
    // Collects the full mesh's indices, one list for each leaf that has levels. Both calls walk
    // the leaves in the same order, so list m before and list m after belong to the same leaf.
    auto indices = [&] {
        std::vector<std::vector<unsigned>> all;
        for (const LandscapeNode* n : tree.Leaves())
            if (!n->levels.empty()) {
                all.emplace_back();
                for (const LeafMesh::Face& f : n->levels[0].faces)
                    all.back().insert(all.back().end(), f.v, f.v + 3);
            }
        return all;
    };
    // Shuffle each leaf's triangles so the order has something to win.
    for (const LandscapeNode* cn : tree.Leaves())
        if (!cn->levels.empty()) {
            // Leaves() hands out const nodes; the cast lets the test disturb the order in place.
            auto& faces = const_cast<LandscapeNode*>(cn)->levels[0].faces;
            // The swap partner comes from a fixed formula, so the shuffle is the same in every
            // run, and swapping whole faces keeps every triangle and its winding.
            for (size_t i = 0; i < faces.size(); ++i)
                std::swap(faces[i], faces[(i * 7919) % faces.size()]);
        }
    const auto before = indices();
    tree.OptimizeForCache();
    const auto after = indices();
    ASSERT_EQ(before.size(), after.size());
    for (size_t m = 0; m < before.size(); ++m) {
        // Brings a list into a form that ignores triangle order and starting corner. Rotating the
        // smallest index to the front turns (5, 2, 9) into (2, 9, 5); sorting the corners instead
        // would hide a flipped triangle.
        auto sortedTriangles = [](std::vector<unsigned> v) {
            std::vector<std::array<unsigned, 3>> t;
            for (size_t i = 0; i < v.size(); i += 3) {
                std::array<unsigned, 3> tri{v[i], v[i + 1], v[i + 2]};
                std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
                t.push_back(tri);
            }
            std::sort(t.begin(), t.end());
            return t;
        };
        EXPECT_EQ(sortedTriangles(before[m]), sortedTriangles(after[m]));
        // One more than the highest index in use. It serves for both lists because they were just
        // compared as the same triangles.
        const size_t verts = *std::max_element(before[m].begin(), before[m].end()) + 1;
        // acmr is the average number of vertex cache misses per triangle, here for a cache of 16
        // entries; lower is better.
        EXPECT_LT(meshopt_analyzeVertexCache(after[m].data(), after[m].size(), verts, 16, 0, 0).acmr,
                  meshopt_analyzeVertexCache(before[m].data(), before[m].size(), verts, 16, 0, 0).acmr);
    }
}

TEST_F(LandscapeTest, TextureNamesThroughAliasesAndDds)
{
    WriteBytes(Path("aliases.txt"), std::vector<uint8_t>{});
    {
        // The line with a single name makes no alias, so two entries remain. The upper-case one
        // must still match "grass.tga" below, as case does not count.
        const std::string text = "rock.tga stone.tga\nlonely\nGRASS.TGA meadow.png\n";
        WriteBytes(Path("aliases.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    }
    ReadAliasFile(Path("aliases.txt"));
    ASSERT_EQ(AliasList().size(), 2u);
    // The alias is applied before the extension: rock.tga becomes stone.tga and then stone.dds.
    // Text from "<" on is kept behind the new extension, and a name without an extension gets one
    // added.
    const std::tuple<bool, const char*, const char*> cases[] = {
        {false, "rock.tga", "stone.tga"},   {false, "grass.tga", "meadow.png"},  {false, "sand.tga", "sand.tga"},
        {true, "sand.tga", "sand.dds"},     {true, "rock.tga", "stone.dds"},     {true, "grass.tga<x=1>", "grass.dds<x=1>"},
        {true, "noext", "noext.dds"},
    };
    for (const auto& [dds, name, expected] : cases) {
        ZldSettings().ddsExtension = dds;
        EXPECT_EQ(MapTextureName(name), expected) << name;
    }
    // A file that cannot be read empties the list; the two aliases from before must not stay in
    // force.
    ReadAliasFile(Path("missing.txt"));
    EXPECT_TRUE(AliasList().empty());
}

TEST_F(LandscapeTest, HeightmapOfAKnownSlope)
{
    // Heights 0.5 x + 0.25 y over 0..80 on both axes: exact on a plane.
    GridScene g;
    g.columns = g.rows = 16;
    g.spacing = 5.0f;
    g.height = [](float x, float y) { return 0.5f * x + 0.25f * y - 10.0f; };
    auto scene = MakeGridScene(g);
    TerrainCollector c;
    Collect(*scene, c);
    LandscapeQuadTree tree;
    tree.Build(c, 100, c.Flags(), c.ChannelCount());
    HeightmapBuilder hm;
    // 9 columns and 5 rows include both edges, so the samples lie 80 / 8 = 10 apart in x and 80 /
    // 4 = 20 apart in z.
    ASSERT_TRUE(hm.Build(tree, 9, 5));
    ASSERT_EQ(hm.Heights().size(), 45u);
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t col = 0; col < 9; ++col) {
            // Row 0 lies at the largest z (the host's y).
            const float x = 10.0f * float(col), z = 80.0f - 20.0f * float(r);
            EXPECT_NEAR(hm.Heights()[r * 9 + col], 0.5f * x + 0.25f * z - 10.0f, 1e-4f) << r << " " << col;
        }
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(hm.Write(chunk));
    // 8 bytes of id and size, 28 bytes of fields, then 4 bytes for each of the 45 heights. The
    // stored size, checked below, leaves out the first 8.
    ASSERT_EQ(chunk.size(), 8u + 28u + 45u * 4u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "HTMP");
    uint32_t size = 0, version = 0;
    float rect[4];
    std::memcpy(&size, &chunk[4], 4);
    std::memcpy(&version, &chunk[8], 4);
    // The fields run from byte 8 to byte 35: the version, two words not checked here, and these
    // four floats from byte 20. The heights start at byte 36.
    std::memcpy(rect, &chunk[20], 16);
    EXPECT_EQ(size, 28u + 180u);
    EXPECT_EQ(version, 0x100u);
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], 80.0f);
    EXPECT_EQ(rect[2], 80.0f);
    EXPECT_EQ(rect[3], 0.0f);
    // Lowest -10, highest 50: a height of 20 is grey 127 (30 / 60 x 255 = 127.5).
    EXPECT_EQ(hm.PreviewGrey(20.0f), 127);
    EXPECT_EQ(hm.PreviewGrey(-10.0f), 0);
    EXPECT_EQ(hm.PreviewGrey(50.0f), 255);
    ASSERT_TRUE(hm.WritePreview(Path("p.tga")));
    const auto tga = FileBytes(Path("p.tga"));
    // An 18-byte TGA header, a palette of 256 entries of 3 bytes, and one palette index for each
    // sample.
    ASSERT_EQ(tga.size(), 18u + 768u + 45u);
    // Type 1 is an uncompressed image with a palette.
    EXPECT_EQ(tga[2], 1);
    // This bit puts the first stored row at the top, matching the heightmap's row 0.
    EXPECT_EQ(tga[17], 0x20);
    // The palette is a grey ramp: entry 200 starts at 18 + 600 and holds 200, so a pixel's index
    // is also its grey.
    EXPECT_EQ(tga[18 + 3 * 200], 200);

    struct Bad {
        uint32_t w, h;
        const char* message;
    };
    // A width of 1 has no interval between samples, so no step can be worked out from it. A width
    // of 2000 is refused with the other message.
    for (const Bad& b : {Bad{1, 5, "WARNING: Invalid step for heightmap generation"}, Bad{2000, 8, "WARNING: Failed to allocate heightmap"}}) {
        // The list is compared as a whole, so messages from earlier builds have to go first.
        ClearMessageList();
        EXPECT_FALSE(hm.Build(tree, b.w, b.h));
        EXPECT_EQ(ExportMessages(), std::vector<std::string>{b.message});
        // The builder held a good heightmap before; after a failed Build it must not write that
        // old one.
        EXPECT_FALSE(hm.Write(chunk));
    }
}

TEST_F(LandscapeTest, HeightmapInTheFileOrBesideIt)
{
    GridScene g;
    g.columns = g.rows = 20;
    auto scene = MakeGridScene(g);
    // A reference, so each change below reaches the next export directly; SetUp restores the
    // defaults for the following test.
    ZldExportSettings& s = ZldSettings();
    s.minLeafTriangles = 200;
    s.heightmap = true;
    s.heightmapWidth = s.heightmapHeight = 8;
    s.preview = true;
    ASSERT_EQ(ExportZld(*scene, Path("in.zld")), ExportResult::Exported);
    const auto bytes = FileBytes(Path("in.zld"));
    ReadLandscape l;
    ASSERT_TRUE(Read(bytes, l));
    // The heightmap is a chunk of its own behind the landscape chunk, whose size does not include
    // it: 8 + 28 bytes and 8 x 8 heights of 4 bytes.
    ASSERT_EQ(bytes.size(), l.end + 8 + 28 + 64 * 4);
    EXPECT_EQ(std::string(bytes.begin() + long(l.end), bytes.begin() + long(l.end) + 4), "HTMP");
    // The preview lands beside the landscape file.
    EXPECT_TRUE(std::filesystem::exists(Path("heightmap_preview.tga")));

    // Now the heightmap goes to its own file, named from heightmapName with ".hmp" added, and the
    // preview goes to the chosen path.
    s.heightmapFile = true;
    s.heightmapName = "ground";
    s.previewPath = Path("chosen.tga");
    ASSERT_EQ(ExportZld(*scene, Path("own.zld")), ExportResult::Exported);
    // Reusing l is enough here because end is overwritten; its lists and chunk counts now cover
    // both files.
    ASSERT_TRUE(Read(FileBytes(Path("own.zld")), l));
    // Nothing follows the landscape chunk this time, so the file ends where the chunk does.
    EXPECT_EQ(FileBytes(Path("own.zld")).size(), l.end);
    EXPECT_EQ(FileBytes(Path("ground.hmp")).size(), 8u + 28u + 256u);
    EXPECT_TRUE(std::filesystem::exists(Path("chosen.tga")));
}

}  // namespace
}  // namespace Zint::Loamcraft::Test

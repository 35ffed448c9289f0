/*
 * Checks that a terrain written as bytes reads back the same, from the bare body up to a file on
 * disk, and that older or damaged input gives the expected defaults or refusals. Bodies come
 * either from WriteBody over a grid made in memory or from a hand-written layout that can break
 * the rules. The main check writes the terrain that was read and compares bytes, so a lost or
 * shifted block shows without naming each field.
 */
#include "World/Terrain/tests/TerrainFixture.h"
#include "World/Terrain/TerrainFormat.h"

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/RecordIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// A terrain body written field by field, for versions and damage the writer never makes.
struct BodySpec {
    uint32_t version = 0x102;
    std::vector<std::string> layers = {"grass.dds"};
    struct Material {
        int32_t layer[3] = {0, -1, -1};
        std::string name = "Grass";
    };
    std::vector<Material> materials = {Material{}};
    uint32_t channels = 1;
    uint32_t reserved = 2;
    uint32_t tangentFlag = 0;
    std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    std::vector<std::array<uint32_t, 3>> faces = {{0, 1, 2}, {1, 3, 2}};
    std::vector<uint16_t> materialOfFace = {0, 0};
    // Other values are written as they stand while the arrays keep the positions' length, so a
    // body can claim more vertices than it holds.
    uint32_t vertexCount = 0xFFFFFFFFu;   // default: the positions' count
};

// Writes the blocks in the order Terrain::Read takes them; the version decides which are present.
// Counts are not checked against each other, so a spec that changes faces must keep materialOfFace
// at the same length.
Bytes BuildBody(const BodySpec& s)
{
    Bytes out;
    RecordWriter w(out);
    auto text = [&](const std::string& t) {
        // The length counts the closing zero: "Grass" is written as 6.
        w.U32(uint32_t(t.size() + 1));
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    };
    w.U32(s.version);
    w.U32(uint32_t(s.layers.size()));
    for (const auto& l : s.layers)
        text(l);
    if (s.version >= 0x102)
        for (size_t i = 0; i < s.layers.size(); ++i)
            w.U32(0);
    w.U32(uint32_t(s.materials.size()));
    for (const auto& m : s.materials) {
        for (int32_t l : m.layer)
            w.I32(l);
        text(m.name);
        if (s.version >= 0x101) {
            w.U8(10);
            w.U8(20);
            w.U8(30);
            w.F32(2.0f);
            w.F32(20.0f);
        }
    }
    w.U32(s.channels);
    w.U32(s.reserved);
    if (s.version >= 0x102)
        w.U32(s.tangentFlag);
    const uint32_t nv = s.vertexCount == 0xFFFFFFFFu ? uint32_t(s.positions.size()) : s.vertexCount;
    w.U32(nv);
    w.U32(uint32_t(s.faces.size()));
    for (const auto& p : s.positions)
        w.Vec3(p);
    for (size_t i = 0; i < s.positions.size(); ++i)
        w.Vec3({0, 1, 0});
    // Vertex 1 gets 0xFF102031, so a colour block read at a wrong offset is noticed.
    for (size_t i = 0; i < s.positions.size(); ++i)
        w.U32(0xFF102030u + uint32_t(i));
    // Below 0x102 the flag itself is not written, yet this block would still follow if it were 1;
    // specs for older versions must leave it at 0.
    if (s.tangentFlag == 1)
        for (size_t i = 0; i < s.positions.size() * 4; ++i)
            w.F32(0.5f);
    for (uint32_t c = 0; c < s.channels; ++c)
        for (const auto& p : s.positions) {
            w.F32(p.x + float(c));
            w.F32(p.z);
        }
    for (const auto& f : s.faces)
        for (uint32_t i : f)
            w.U32(i);
    for (uint16_t m : s.materialOfFace)
        w.U16(m);
    return out;
}

Bytes Body(Terrain& t)
{
    Bytes out;
    t.WriteBody(out);
    return out;
}

// A grid with three layers, four materials and two channels.
void MakeLayeredTerrain(Terrain& t)
{
    GridShape g;
    g.channels = 2;
    FillGrid(t, g);
    for (const char* name : {"grass.dds", "rock.dds", "sand.dds", "unused.dds"}) {
        auto layer = std::make_unique<TerrainTexture>();
        layer->TextureName = name;
        t.m_Textures.push_back(std::move(layer));
    }
    t.m_Textures[0]->MipCount = 2;
    t.m_Materials.resize(4);
    // Materials hold plain pointers to textures owned by the vector's unique_ptrs, so growing the
    // vector does not move what they point to.
    auto layer = [&](int i) { return t.m_Textures[size_t(i)].get(); };
    t.m_Materials[0].Layers[0] = layer(0);
    t.m_Materials[0].SetName("Grass");
    t.m_Materials[0].Specular[0] = 200;
    t.m_Materials[1].Layers[0] = layer(1);
    t.m_Materials[1].Layers[1] = layer(2);
    t.m_Materials[1].SetName("Rock");
    t.m_Materials[1].Flags = 9;
    t.m_Materials[1].DetailScale = 0.5f;
    t.m_Materials[2].Layers[0] = layer(0);   // same layers as material 0
    t.m_Materials[2].SetName("Meadow");
    t.m_Materials[3].Layers[0] = layer(3);   // used by no face
    // Faces 0 to 5 get 0, 1, 2, 0, 1, 2 and face 5 is then overwritten, so the first six cover a
    // kept, a merged and a missing material.
    for (size_t f = 0; f < t.m_Faces.size(); ++f)
        t.m_Faces[f].material = uint32_t(f % 3);
    t.m_Faces[5].material = 77;   // no material
    BuildDerived(t);
}

// The first write drops and merges materials, so the terrain read back differs from its source.
// Writing that reduced terrain again must change nothing more, which is why bytes are compared.
TEST(TerrainFile, BodyRoundTripsAndCollapsesMaterials)
{
    ScopedCollect log;
    Terrain t;
    MakeLayeredTerrain(t);
    t.m_Tangents.assign(t.m_Vertices.size(), TerrainTangent{0.0f, 0.0f, 1.0f, -1.0f});
    t.m_LayerFlags = 2;
    const Bytes first = Body(t);

    Terrain back;
    ASSERT_TRUE(back.Read(first.data(), first.size()));
    EXPECT_TRUE(log.Saw("Finished terrain importing..."));
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(Body(back), first) << "a body read and written again is the same";

    // Materials 0 and 2 share their layers: two materials and three layers are written.
    ASSERT_EQ(back.m_Materials.size(), 2u);
    ASSERT_EQ(back.m_Textures.size(), 3u);
    EXPECT_STREQ(back.m_Materials[0].Name, "Grass");
    EXPECT_EQ(back.m_Materials[0].Specular[0], 200);
    EXPECT_STREQ(back.m_Materials[1].Name, "Rock");
    EXPECT_EQ(back.m_Materials[1].Flags, 9u);
    EXPECT_FLOAT_EQ(back.m_Materials[1].DetailScale, 0.5f);
    EXPECT_EQ(back.m_Textures[0]->TextureName, "grass.dds");
    EXPECT_EQ(back.m_Textures[0]->MipCount, 2);
    EXPECT_EQ(back.m_Textures[1]->MipCount, 0);
    EXPECT_EQ(back.m_Materials[1].Layers[1], back.m_Textures[2].get());
    // Material 2 became 0, which has the same layers and came first. Index 77 has no material and
    // is stored as 65535, the largest value of the 16-bit field.
    const uint32_t expected[6] = {0, 1, 0, 0, 1, 65535};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(back.m_Faces[size_t(f)].material, expected[f]) << f;
    EXPECT_EQ(back.m_NumTexChannels, 2);
    EXPECT_EQ(back.m_Tangents.size(), back.m_Vertices.size());
    EXPECT_EQ(back.m_LayerFlags, 2u);
    EXPECT_EQ(back.m_VertexDeclId, 22);

    // The layer names in the body: the mip count follows a "$".
    const std::string bytes(first.begin(), first.end());
    // The explicit length takes in the closing zero: nine characters, "$2" and the zero make 12.
    // For rock.dds, the zero right after the name shows that a mip count of 0 adds no suffix.
    EXPECT_NE(bytes.find(std::string("grass.dds$2\0", 12)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("rock.dds\0", 9)), std::string::npos);
    EXPECT_EQ(bytes.find("unused.dds"), std::string::npos);
}

// Each row is checked both ways. Flags become bit numbers after "|", so 9, bits 0 and 3, gives
// "|0,3"; a scale follows "$" with three decimals and is left out at 0.
TEST(TerrainFile, EncodedMaterialNames)
{
    const struct {
        const char* name;
        uint32_t flags;
        float scale;
        const char* encoded;
    } cases[] = {
        {"Grass", 0, 0.0f, "Grass"},
        {"Grass", 9, 0.0f, "Grass|0,3"},
        {"Grass", 0, 0.5f, "Grass$0.500"},
        {"Grass", 1, 0.5f, "Grass|0$0.500"},
        {"Grass", 9, 0.5f, "Grass|0,3$0.500"},
        {"", 0, 0.0f, "Generic"},
    };
    for (const auto& c : cases) {
        TerrainMaterial m;
        std::snprintf(m.Name, sizeof(m.Name), "%s", c.name);
        m.Flags = c.flags;
        m.DetailScale = c.scale;
        EXPECT_EQ(m.GetEncodedName(), c.encoded);
        TerrainMaterial d;
        d.SetEncodedName(c.encoded);
        EXPECT_STREQ(d.Name, c.name[0] ? c.name : "Generic") << c.encoded;
        EXPECT_EQ(d.Flags, c.flags) << c.encoded;
        EXPECT_FLOAT_EQ(d.DetailScale, c.scale) << c.encoded;
        EXPECT_EQ(d.HasDetailScale, c.scale > 0.0f ? 1 : 0) << c.encoded;
    }
    TerrainMaterial m;
    m.SetEncodedName("Dirt$x|33,2");   // bit numbers wrap at 32; the name is cut at its own last "$"
    EXPECT_STREQ(m.Name, "Dirt");
    // 33 wraps to bit 1 and 2 stays, so the value is 2 + 4 = 6.
    EXPECT_EQ(m.Flags, (1u << 1) | (1u << 2));
    m.SetEncodedName(std::string(200, 'n').c_str());
    EXPECT_EQ(std::strlen(m.Name), 63u);
}

// These versions lack some fields, and each gap moves what follows. The checks on colours and
// faces, which lie after the gaps, show that the reader skips exactly what the version leaves out.
TEST(TerrainFile, OlderVersionsGiveTheirDefaults)
{
    ScopedCollect log;
    for (uint32_t version : {0x100u, 0x101u}) {
        BodySpec s;
        s.version = version;
        s.tangentFlag = 0;
        const Bytes body = BuildBody(s);
        Terrain t;
        ASSERT_TRUE(t.Read(body.data(), body.size())) << version;
        ASSERT_EQ(t.m_Materials.size(), 1u);
        const TerrainMaterial& m = t.m_Materials[0];
        if (version == 0x100) {
            EXPECT_EQ(m.Specular[0], TerrainFormat::kLegacySpecularColor[0]);
            EXPECT_EQ(m.Specular[2], TerrainFormat::kLegacySpecularColor[2]);
            EXPECT_FLOAT_EQ(m.SpecularIntensity, 1.0f);
            EXPECT_FLOAT_EQ(m.SpecularPower, 10.0f);
        } else {
            EXPECT_EQ(m.Specular[1], 20);
            EXPECT_FLOAT_EQ(m.SpecularIntensity, 2.0f);
            EXPECT_FLOAT_EQ(m.SpecularPower, 20.0f);
        }
        EXPECT_TRUE(t.m_Tangents.empty());
        EXPECT_EQ(t.m_Textures[0]->NormalMap, nullptr);
        EXPECT_EQ(t.m_Faces.size(), 2u);
        EXPECT_EQ(t.m_Colors[1], 0xFF102031u);
        EXPECT_EQ(t.m_LayerFlags, 2u) << "the word is kept as read";
    }
}

TEST(TerrainFile, DamagedFacesAreDroppedAndDamagedBodiesRefused)
{
    {
        ScopedCollect log;
        BodySpec s;
        s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
        // With nine vertices, index 9 is one past the end. Vertices 4, 5 and 6 lie at x = 2, 3 and
        // 4 on one line, a face without area. The good faces around them must stay in order.
        s.faces = {{0, 1, 2}, {0, 5, 9}, {4, 5, 6}, {1, 3, 2}};
        s.materialOfFace = {0, 0, 0, 0};
        const Bytes body = BuildBody(s);
        Terrain t;
        ASSERT_TRUE(t.Read(body.data(), body.size()));
        EXPECT_TRUE(log.Saw("WARNING: Corrupted face in terrain found and skiped: 0 5 9"));
        EXPECT_FALSE(log.Saw("4 5 6")) << "a face on one line goes without a message";
        ASSERT_EQ(t.m_Faces.size(), 2u);
        EXPECT_EQ(t.m_Faces[1].index1, 3u);
    }

    // Here change edits the spec before the body is built and damage edits the finished bytes;
    // either may be empty. Matching the message keeps a case from passing when it is refused for
    // another reason.
    struct Case {
        const char* what;
        std::function<void(BodySpec&)> change;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // With the closing zero, 511 letters make 512, which fails "len<512", and 256 make 257.
    // Cutting 5 bytes removes both face materials and one byte of the last index. Cutting to 12
    // leaves the version, the layer count and the first name's length, but none of the name.
    const Case cases[] = {
        {"no vertices", [](BodySpec& s) { s.positions.clear(); s.faces.clear(); s.materialOfFace.clear(); }, nullptr,
         "WARNINGL: Invalid faces or verts count in terrain"},
        {"unknown version", [](BodySpec& s) { s.version = 0x103; }, nullptr, "WARNING: Unsupported terrain file version 0x103"},
        {"five channels", [](BodySpec& s) { s.channels = 5; }, nullptr, "m_NumTexChannels<=4"},
        {"layer name of 512 bytes", [](BodySpec& s) { s.layers = {std::string(511, 'a')}; }, nullptr, "len<512"},
        {"material name over 256 bytes", [](BodySpec& s) { s.materials[0].name = std::string(256, 'm'); }, nullptr,
         "len<=256"},
        {"vertex count past the end", [](BodySpec& s) { s.vertexCount = 0x10000000; }, nullptr, "shorter than"},
        {"cut in the faces", nullptr, [](Bytes& b) { b.resize(b.size() - 5); }, "shorter than"},
        {"cut in the layers", nullptr, [](Bytes& b) { b.resize(12); }, "ends early"},
    };
    for (const Case& c : cases) {
        ScopedCollect log;
        BodySpec s;
        if (c.change)
            c.change(s);
        Bytes body = BuildBody(s);
        if (c.damage)
            c.damage(body);
        Terrain t;
        EXPECT_FALSE(t.Read(body.data(), body.size())) << c.what;
        EXPECT_TRUE(log.Saw(c.message)) << c.what;
        // A refused body leaves the terrain empty, without vertices from blocks that came before
        // the error.
        EXPECT_FALSE(t.IsValid()) << c.what;
        EXPECT_TRUE(t.m_Vertices.empty()) << c.what;
    }
}

class TerrainFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under the build tree's temporary folder where one is set.
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the string must
        // be writable and holds the real path only after the call.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/terrainfileXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Path(const char* name) const { return dir + "/" + name; }
    static Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir;
};

// The file is an eight-byte header, the id and the size, followed by the same body WriteBody
// gives. The size leaves out the header.
TEST_F(TerrainFileOnDisk, StandaloneFileHoldsOneChunk)
{
    ScopedCollect log;
    Terrain t;
    MakeLayeredTerrain(t);
    ASSERT_TRUE(t.ExportFile(Path("a.qtf").c_str()));
    const Bytes file = ReadAll(Path("a.qtf"));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FTNQ");
    uint32_t size = 0;
    std::memcpy(&size, file.data() + 4, 4);
    EXPECT_EQ(size, file.size() - 8);
    EXPECT_EQ(Bytes(file.begin() + 8, file.end()), Body(t));

    Terrain back;
    ASSERT_TRUE(back.ImportFile(Path("a.qtf").c_str()));
    EXPECT_EQ(Body(back), Body(t));

    Bytes wrong = file;
    wrong[0] = 'X';
    {
        std::ofstream out(Path("b.qtf"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(wrong.data()), std::streamsize(wrong.size()));
    }
    Terrain bad;
    EXPECT_FALSE(bad.ImportFile(Path("b.qtf").c_str()));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported terrain import chunk <" + Path("b.qtf") + ">"));
    EXPECT_FALSE(bad.ImportFile(Path("missing.qtf").c_str()));

    // An empty terrain exports nothing and leaves the old file as it was.
    Terrain empty;
    EXPECT_FALSE(empty.ExportFile(Path("a.qtf").c_str()));
    EXPECT_EQ(ReadAll(Path("a.qtf")), file);
}

// Files too short for the chunk header are refused; a source that reports no size (a pipe) is read
// in blocks to its end.
TEST_F(TerrainFileOnDisk, ShortFilesAreRefusedAndUnsizedSourcesReadToTheEnd)
{
    ScopedCollect log;
    for (const size_t length : {size_t(0), size_t(5)}) {
        {
            std::ofstream out(Path("short.qtf"), std::ios::binary);
            // Length 5 writes the id and one byte of the size word, so the header is cut in its
            // second half.
            out.write("FTNQ\0", std::streamsize(length));
        }
        Terrain bad;
        EXPECT_FALSE(bad.ImportFile(Path("short.qtf").c_str())) << length;
    }

    Terrain t;
    MakeLayeredTerrain(t);
    ASSERT_TRUE(t.ExportFile(Path("a.qtf").c_str()));
    const Bytes file = ReadAll(Path("a.qtf"));
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing waits until it is opened for reading, so the writer needs its own
    // thread while ImportFile reads on this one.
    std::thread writer([&] {
        std::ofstream out(Path("pipe"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    });
    Terrain back;
    const bool ok = back.ImportFile(Path("pipe").c_str());
    // The join comes before the assertion because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(Body(back), Body(t));
}

// A file of a few megabytes is read in parts on several threads, each through a stream of its own: the
// terrain loaded is the one written.
TEST_F(TerrainFileOnDisk, BigFileReadInPartsLoadsWhatWasWritten)
{
    ScopedCollect log;
    GridShape g;
    // 301 by 121 vertices at 36 bytes make 1,311,156 bytes and 72,000 faces at 14 bytes make
    // 1,008,000, which passes the 2 MiB asked for below.
    g.columns = 300;
    g.rows = 120;   // 72,000 faces, a file of 2.3 MB
    g.height = [](float x, float z) { return std::sin(x * 0.1f) * std::cos(z * 0.2f); };
    Terrain t;
    FillGrid(t, g);
    ASSERT_TRUE(t.ExportFile(Path("big.qtf").c_str()));
    ASSERT_GT(ReadAll(Path("big.qtf")).size(), size_t(2) << 20);
    Terrain back;
    ASSERT_TRUE(back.ImportFile(Path("big.qtf").c_str()));
    EXPECT_EQ(Body(back), Body(t));
}

TEST(TerrainFile, ColourBlockKeepsEntriesOfExistingLayers)
{
    ScopedCollect log;
    Terrain t;
    MakeLayeredTerrain(t);
    t.m_TextureColors = {{"gone.dds", 1}, {"GRASS.DDS", 0xFF00FF00u}, {"rock.dds", 0xFFFFFFFFu}};
    Bytes block;
    t.WriteTextureNamesBody(block);
    // Writing prunes the list in the terrain itself, not just the output: gone.dds names no layer
    // and goes, while GRASS.DDS stays because the match ignores case.
    ASSERT_EQ(t.m_TextureColors.size(), 2u);

    Terrain back;
    // This terrain has no layers yet, so reading must keep entries without looking for their
    // layers; RelinkMaterials makes the links later.
    ASSERT_TRUE(back.ReadExportParameters(block.data(), block.size()));
    ASSERT_EQ(back.m_TextureColors.size(), 2u);
    EXPECT_EQ(back.m_TextureColors[0].Name, "GRASS.DDS");
    EXPECT_EQ(back.m_TextureColors[0].Color, 0xFF00FF00u);
    EXPECT_EQ(back.m_TextureColors[1].Name, "rock.dds");

    // Lookups and links ignore letter case; a layer without an entry gets -1.
    back.m_Textures.push_back(std::make_unique<TerrainTexture>());
    back.m_Textures.back()->TextureName = "grass.dds";
    back.m_Textures.push_back(std::make_unique<TerrainTexture>());
    back.m_Textures.back()->TextureName = "lava.dds";
    back.RelinkMaterials();
    EXPECT_EQ(back.m_Textures[0]->ColorIndex, 0);
    EXPECT_EQ(back.m_Textures[1]->ColorIndex, -1);
    EXPECT_EQ(back.FindTexture("Rock.DDS"), &back.m_TextureColors[1]);

    // The first word is the version, 100 with its low byte first, and the zero after it stands for
    // no entries. Reading this succeeds and leaves the two entries already there.
    const Bytes none = {100, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(back.ReadExportParameters(none.data(), none.size()));
    EXPECT_EQ(back.m_TextureColors.size(), 2u);
    const Bytes wrongVersion = {101, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(back.ReadExportParameters(wrongVersion.data(), wrongVersion.size()));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported terrain exparameters version.."));
    Bytes cut = block;
    // The six bytes come off the last entry, so the first is still whole. Unlike a refused body, a
    // cut block keeps what was read although the call returns false.
    cut.resize(cut.size() - 6);
    Terrain partial;
    EXPECT_FALSE(partial.ReadExportParameters(cut.data(), cut.size()));
    EXPECT_EQ(partial.m_TextureColors.size(), 1u);
}

TEST(TerrainData, HelpersAndClearing)
{
    // Each byte is averaged by itself and rounded down: 0xFF / 2 and 0xFE / 2 both give 0x7F, and
    // nothing carries into the next byte.
    EXPECT_EQ(AverageColors(0xFF000000u, 0x00FF00FEu), 0x7F7F007Fu);
    ScopedCollect log;
    Terrain t;
    t.m_Vertices.resize(3);
    EXPECT_FALSE(t.IsValid()) << "vertices without faces";
    t.m_Faces.resize(1);
    EXPECT_FALSE(t.IsValid()) << "faces without a root node";

    // FillGrid clears the terrain first, so the loose vertices and face above do not mix with the
    // grid.
    MakeLayeredTerrain(t);
    t.m_TextureColors = {{"gone.dds", 1}, {"Grass.dds", 2}, {"rock.dds", 3}};
    t.PruneTextureColors();
    ASSERT_EQ(t.m_TextureColors.size(), 2u);
    EXPECT_EQ(t.m_TextureColors[0].Color, 2u);
    EXPECT_EQ(t.m_TextureColors[1].Color, 3u);
    t.Clear();
    EXPECT_FALSE(t.IsValid());
    EXPECT_TRUE(t.m_Textures.empty());
    EXPECT_EQ(t.m_TextureColors.size(), 2u) << "clearing keeps the colours for a later import";
}

} // namespace
} // namespace Zint::Test

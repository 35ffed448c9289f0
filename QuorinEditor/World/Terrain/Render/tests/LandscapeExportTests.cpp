#include "World/Terrain/Render/LandscapeExport.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "RenderSystem/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Zint::Test {
namespace {

// Layers: grass (mips 2, with a normal map), rock, unused.
void AddLayers(Terrain& t)
{
    const char* names[] = {"textures:Terrain\\grass.dds", "textures:Terrain\\rock.dds", "textures:Terrain\\unused.dds"};
    for (const char* n : names) {
        auto layer = std::make_unique<TerrainTexture>();
        layer->ColorTexture = new Texture2D;
        layer->ColorTexture->SetName(n);
        t.m_Textures.push_back(std::move(layer));
    }
    t.m_Textures[0]->MipCount = 2;
    t.m_Textures[0]->NormalMap = new Texture2D;
    t.m_Textures[0]->NormalMap->SetName("textures:Terrain\\grass_n.dds");
    // Materials 0 and 1 share their layers; 2 uses rock and the unused layer is never referred to.
    t.m_Materials.resize(3);
    t.m_Materials[0].Layers[0] = t.m_Textures[0].get();
    t.m_Materials[1].Layers[0] = t.m_Textures[0].get();
    t.m_Materials[1].SetName("Second");
    t.m_Materials[2].Layers[0] = t.m_Textures[1].get();
    t.m_Materials[2].Layers[1] = t.m_Textures[0].get();
    t.m_Materials[2].SetName("Rock");
    t.m_Materials[2].Specular[0] = 200;
}

// columns x rows quads; faces cycle through the three materials by column.
void MakeTerrain(Terrain& t, int columns, int rows)
{
    GridShape g;
    g.columns = columns;
    g.rows = rows;
    g.height = [](float x, float z) { return 0.1f * x - 0.05f * z; };
    FillGrid(t, g);
    for (size_t f = 0; f < t.m_Faces.size(); ++f)
        t.m_Faces[f].material = uint32_t((f / 2) % 3);
    AddLayers(t);
}

struct Reader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint32_t U32()
    {
        uint32_t v = 0;
        if (at + 4 <= b.size())
            std::memcpy(&v, &b[at], 4);
        at += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    std::string Text()
    {
        const int32_t n = I32();
        std::string s(reinterpret_cast<const char*>(&b[at]), size_t(n));
        at += size_t(n);
        return s.c_str();
    }
};

struct Parsed {
    int chunks = 0, terminal = 0, faces = 0, vertices = 0, groups = 0, oddLeafs = 0, emptyChildren = 0;
};

// Walks one QNOD chunk, checking each leaf's size against its counts.
void ParseNode(Reader& r, int channels, bool tangents, Parsed& p)
{
    const size_t start = r.at;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&r.b[start]), 4), "QNOD");
    r.at += 4;
    const uint32_t size = r.U32();
    ++p.chunks;
    const int32_t leafs = r.I32();
    if (leafs == -1) {
        ++p.terminal;
        ASSERT_EQ(size, 4u);
        return;
    }
    float box[6];
    std::memcpy(box, &r.b[r.at], 24);
    r.at += 24;
    if (leafs == 0) {
        if (box[0] == 1e7f && box[3] == -1e7f)
            ++p.emptyChildren;
        for (int c = 0; c < 4; ++c)
            ParseNode(r, channels, tangents, p);
    } else {
        ++p.terminal;
        for (int l = 0; l < leafs; ++l) {
            const uint32_t body = r.U32();
            const size_t bodyStart = r.at;
            const uint32_t F = r.U32(), V = r.U32(), G = r.U32();
            p.faces += int(F);
            p.vertices += int(V);
            p.groups += int(G);
            p.oddLeafs += F % 2;
            const size_t faceBytes = (size_t(F) * 6 + 3) & ~size_t(3);
            const size_t expect =
                12 + G * 12 + faceBytes + V * (12 + 12 + 4 + 8 * size_t(channels)) + (tangents ? V * 16 : 0);
            ASSERT_EQ(body, expect);
            if (F % 2) {
                const size_t pad = bodyStart + 12 + G * 12 + F * 6;
                EXPECT_EQ(r.b[pad], 0);
                EXPECT_EQ(r.b[pad + 1], 0);
            }
            r.at = bodyStart + body;
        }
    }
    ASSERT_EQ(r.at, start + 8 + size);
}

TEST(LandscapeExport, SplitsFromTwiceTheMinimum)
{
    ScopedCollect log;
    Terrain small;
    MakeTerrain(small, 40, 25);   // 2000 faces
    small.m_Faces.pop_back();
    TerrainZLD a;
    ASSERT_TRUE(a.Build(small, 1000));
    EXPECT_FALSE(a.GetRoot()->HasChildren());
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(a.Write(bytes, nullptr));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(log.Saw("WARNING: Terrain too small to export: 1999 faces, at least 2000 needed"));

    Terrain t;
    MakeTerrain(t, 40, 25);
    TerrainZLD b;
    ASSERT_TRUE(b.Build(t, 1000));
    for (const auto& c : b.GetRoot()->children)
        EXPECT_TRUE(c);
    EXPECT_EQ(b.CountLeafNodes(), 4);
    EXPECT_EQ(b.GetFacesPerLeaf(0), 500);
    EXPECT_EQ(b.GetFacesPerLeaf(1), 0);
    EXPECT_TRUE(b.Write(bytes, nullptr));
}

TEST(LandscapeExport, FileLayoutAndCounters)
{
    Terrain t;
    MakeTerrain(t, 40, 25);
    // One extra face in the first quadrant makes its leaf odd; one far corner vertex leaves a
    // quadrant of the second level empty.
    t.m_Faces.push_back(t.m_Faces[0]);
    TerrainZLD zld;
    ASSERT_TRUE(zld.Build(t, 250));
    EXPECT_EQ(zld.GetNumMaterials(), 2);   // materials 0 and 1 collapse
    EXPECT_EQ(zld.GetNumTextures(), 2);    // the unused layer is not listed
    std::vector<uint8_t> bytes, trace;
    ASSERT_TRUE(zld.Write(bytes, &trace));

    Reader r{bytes};
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "ZLND");
    r.at = 4;
    EXPECT_EQ(r.U32(), bytes.size() - 8);
    EXPECT_EQ(r.I32(), 0x300);
    const int32_t chunks = r.I32(), terminal = r.I32();
    EXPECT_EQ(r.I32(), 1);        // levels
    EXPECT_EQ(r.U32(), 0x3u);     // texture coordinates, always-set bit
    EXPECT_EQ(r.I32(), 1);        // channels
    const int32_t faces = r.I32(), vertices = r.I32(), groups = r.I32();
    EXPECT_EQ(r.I32(), 2);
    EXPECT_EQ(r.Text(), "grass.dds<mips=2>");
    EXPECT_EQ(r.Text(), "rock.dds");
    EXPECT_EQ(r.Text(), "grass_n.dds");
    EXPECT_EQ(r.I32(), 0);        // rock has no normal map
    EXPECT_EQ(r.I32(), 2);
    // Material 0: grass in slot 0, slots 1 and 2 empty, group 0.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Text(), "Generic");
    r.at += 4 + 4 + 4 + 8;
    EXPECT_EQ(r.U32(), 0u);
    // Material 1 (the rock): its own specular, so group 1.
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Text(), "Rock");
    r.at += 4 + 4;
    EXPECT_EQ(bytes[r.at], 200);
    r.at += 4 + 8;
    EXPECT_EQ(r.U32(), 0x00010001u);

    Parsed p;
    ParseNode(r, 1, false, p);
    EXPECT_EQ(r.at, bytes.size());
    EXPECT_EQ(p.chunks, chunks);
    EXPECT_EQ(p.terminal, terminal);
    EXPECT_EQ(chunks, zld.GetNumNodeChunks());
    EXPECT_EQ(p.faces, faces);
    EXPECT_EQ(faces, int(t.m_Faces.size()));
    EXPECT_EQ(p.vertices, vertices);
    EXPECT_EQ(p.groups, groups);
    EXPECT_GE(p.oddLeafs, 1);
    // The side file: its magic, then one code per value.
    ASSERT_GE(trace.size(), 8u);
    EXPECT_EQ(trace[0], 0x41);
    EXPECT_EQ(trace[8], '?');
}

TEST(LandscapeExport, SharedLayersShareOneGroupAndEmptyChildrenAreWritten)
{
    Terrain t;
    MakeTerrain(t, 40, 25);
    // Every face of material 2 becomes material 1: both left materials share their layers.
    for (TerrainFace& f : t.m_Faces)
        if (f.material == 2)
            f.material = 1;
    // A lone face far away: the other quadrants of its side stay empty.
    const uint32_t base = uint32_t(t.m_Vertices.size());
    for (int i = 0; i < 3; ++i) {
        t.m_Vertices.push_back({100.0f + float(i % 2), 0.0f, 100.0f + float(i / 2)});
        t.m_Normals.push_back({0, 1, 0});
        t.m_Colors.push_back(0xFFFFFFFFu);
        t.m_TexChannels[0].push_back({});
    }
    t.m_Faces.push_back({base, base + 1, base + 2, 0});
    TerrainZLD zld;
    ASSERT_TRUE(zld.Build(t, 500));
    EXPECT_EQ(zld.GetNumMaterials(), 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zld.Write(bytes, nullptr));
    std::function<void(const TerrainZLD::Node*, int&, int&)> walk = [&](const TerrainZLD::Node* n, int& groups,
                                                                        int& empty) {
        if (!n)
            return;
        if (n->numLeafs)
            groups += int(n->leafs[0]->groups.size()) - 1;
        if (!n->numLeafs && !n->HasChildren() && n->box[0] == 1e7f)
            ++empty;
        for (const auto& c : n->children)
            walk(c.get(), groups, empty);
    };
    int extraGroups = 0, empty = 0;
    walk(zld.GetRoot(), extraGroups, empty);
    EXPECT_EQ(extraGroups, 0);
    EXPECT_GE(empty, 1);
}

TEST(LandscapeExport, RefusedInputs)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    FillGrid(t, g);
    TerrainZLD zld;
    EXPECT_FALSE(zld.Build(t, 1000));
    EXPECT_TRUE(log.Saw("WARNING: No textures defined"));
    t.m_Textures.push_back(std::make_unique<TerrainTexture>());
    EXPECT_FALSE(zld.Build(t, 1000));
    EXPECT_TRUE(log.Saw("WARNING: No materials defined."));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(zld.Write(bytes, nullptr));

    // 70000 copies of one face never separate: the depth bound ends the split, and the leaf too
    // large for 16-bit counts fails the export instead of writing a file without it.
    Terrain dense;
    MakeTerrain(dense, 40, 25);
    const TerrainFace copy = dense.m_Faces[0];
    dense.m_Faces.insert(dense.m_Faces.end(), 70000, copy);
    TerrainZLD big;
    ASSERT_TRUE(big.Build(dense, 1000));
    EXPECT_FALSE(big.Write(bytes, nullptr));
    EXPECT_TRUE(log.Saw("WARNING: Number of faces greater than 65535, can't export leaf"));
    EXPECT_TRUE(bytes.empty());

    // A minimum of 0 splits as a minimum of 1 would.
    Terrain few;
    MakeTerrain(few, 2, 2);
    TerrainZLD zero;
    ASSERT_TRUE(zero.Build(few, 0));
    EXPECT_TRUE(zero.GetRoot()->HasChildren());
}

} // namespace
} // namespace Zint::Test

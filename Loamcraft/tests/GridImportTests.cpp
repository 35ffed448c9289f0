// Terrain grid files: the mesh and its shader materials, the limits of the file, and the import as a
// user runs it.
#include "LoamcraftFixture.h"

#include "Loamcraft/GridImport.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Object.h"

#include <cstring>

namespace Zint::Loamcraft::Test {
namespace {

using namespace Host;

class GridImportTest : public LoamcraftTest {
protected:
    INode* Import(HostScene& scene, const std::vector<uint8_t>& bytes)
    {
        WriteBytes(Path("g.zht"), bytes);
        Interface ip(scene);
        ip.SetDir(APP_PLUGCFG_DIR, TempDir());
        ImpInterface ii(scene);
        GridImport importer;
        // The node this import made: the scene's last.
        return importer.DoImport(Path("g.zht").c_str(), &ii, &ip, true) ? scene.Nodes().back() : nullptr;
    }
};

TEST_F(GridImportTest, FlatCentredMeshWithShaderMaterials)
{
    HostScene scene;
    INode* node = Import(scene, MakeZht(ZhtShape()));
    ASSERT_NE(node, nullptr);
    const Mesh& mesh = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
    ASSERT_EQ(mesh.getNumVerts(), 4 * 3);
    ASSERT_EQ(mesh.getNumFaces(), 12);
    EXPECT_TRUE(mesh.IsValid());
    // W = 3 x 1 x 10, D = 2 x 1 x 10: the grid lies centred at height 0, row 0 at +D / 2.
    EXPECT_EQ(mesh.verts[0], Point3(-15, 10, 0));
    EXPECT_EQ(mesh.verts[3], Point3(15, 10, 0));    // the last cell's top-right corner
    EXPECT_EQ(mesh.verts[8], Point3(-15, -10, 0));  // the last row from bottom-left corners
    EXPECT_EQ(mesh.verts[11], Point3(15, -10, 0));
    EXPECT_FLOAT_EQ(mesh.mapVerts(1)[11].y, 0.0f);  // v = 1 stored as 1 - v
    EXPECT_FLOAT_EQ(mesh.mapVerts(2)[3].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.mapVerts(0)[4].x, 10.0f / 255.0f);  // row 1's top-left grey
    EXPECT_FLOAT_EQ(mesh.mapVerts(0)[11].x, 12.0f / 255.0f); // bottom-right of the last cell
    // Even cells (a, b, b + 1), (a, b + 1, a + 1); odd cells (a, b, a + 1), (a + 1, b, b + 1).
    EXPECT_EQ(mesh.faces[0].v[0], 0u);
    EXPECT_EQ(mesh.faces[0].v[2], 5u);
    EXPECT_EQ(mesh.faces[3].v[0], 2u);
    EXPECT_EQ(mesh.faces[3].v[2], 6u);
    EXPECT_EQ(mesh.faces[0].getMatID(), 0);
    EXPECT_EQ(mesh.faces[2].getMatID(), 1);
    auto* multi = node->GetMtl();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetName(), "TerrainMat #1");
    ASSERT_EQ(multi->NumSubMtls(), 2);
    auto* dx = dynamic_cast<DxMaterial*>(multi->GetSubMtl(0));
    ASSERT_NE(dx, nullptr);
    EXPECT_EQ(dx->GetName(), "grass.tga + None");
    EXPECT_EQ(dx->GetEffectFile(), TempDir() + "/TerrainShader.fx");
    EXPECT_EQ(dx->GetEffectBitmap(0), "c:\\maps\\grass.tga");

    // The same file again: the names take " #1".
    INode* again = Import(scene, MakeZht(ZhtShape()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetMtl()->GetSubMtl(1)->GetName(), "rock.tga + None #1");
    EXPECT_EQ(again->GetMtl()->GetName(), "TerrainMat #2");

    // Both indices -1, and no texture names at all.
    ZhtShape none;
    none.pair = [](int, int) { return std::pair<int32_t, int32_t>{-1, -1}; };
    HostScene s2;
    INode* n2 = Import(s2, MakeZht(none));
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->GetMtl()->GetSubMtl(0)->GetName(), "None + None");
    none.textures.clear();
    HostScene s3;
    INode* n3 = Import(s3, MakeZht(none));
    ASSERT_NE(n3, nullptr);
    EXPECT_EQ(n3->GetMtl(), nullptr);
}

TEST_F(GridImportTest, ImportedGridExportsAsATerrainFile)
{
    HostScene scene;
    ASSERT_NE(Import(scene, MakeZht(ZhtShape())), nullptr);
    ASSERT_EQ(ExportQtf(scene, Path("grid.qtf")), ExportResult::Exported);
    const auto bytes = FileBytes(Path("grid.qtf"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("grass.tga"), std::string::npos);
    EXPECT_NE(text.find("rock.tga"), std::string::npos);
}

TEST(ZhtRead, LimitsAndDamage)
{
    ZhtData g;
    std::string error;
    ZhtShape big;
    big.columns = 1024;
    big.rows = 1;
    big.pair = [](int, int) { return std::pair<int32_t, int32_t>{0, 1}; };
    const auto ok = MakeZht(big);
    ASSERT_TRUE(ParseZht(ok.data(), ok.size(), g, error)) << error;
    EXPECT_EQ(g.cells.size(), 1024u);

    struct Case {
        const char* what;
        std::function<void(ZhtShape&)> change;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const Case cases[] = {
        {"1025 columns", [](ZhtShape& s) { s.columns = 1025; }, nullptr},
        {"negative sides", nullptr, [&](auto& b) { put(b, 8, -2), put(b, 12, -3); }},
        {"no rows", nullptr, [&](auto& b) { put(b, 12, 0); }},
        {"wrong magic", nullptr, [](auto& b) { b[0] = 'X'; }},
        {"wrong version", nullptr, [](auto& b) { b[5] = '2'; }},
        {"name without end", [](ZhtShape& s) { s.textures = {std::string(600, 'a')}; }, nullptr},
        {"huge texture count", nullptr, [&](auto& b) { put(b, 24, 0x7FFFFFFF); }},
        {"huge record count", [](ZhtShape& s) { s.textures.clear(); }, [&](auto& b) { put(b, 28, 0x7FFFFFFF); }},
        {"truncated cells", nullptr, [](auto& b) { b.resize(b.size() - 1); }},
        {"empty", nullptr, [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        ZhtShape s;
        if (c.change)
            c.change(s);
        auto b = MakeZht(s);
        if (c.damage)
            c.damage(b);
        EXPECT_FALSE(ParseZht(b.data(), b.size(), g, error)) << c.what;
    }
}

}  // namespace
}  // namespace Zint::Loamcraft::Test

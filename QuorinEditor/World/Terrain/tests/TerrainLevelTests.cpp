/*
 * Saves and loads whole levels to check that the terrain travels in their chunks. The tests fill
 * the terrain of the part held in parts, which the world also returns as its own, and pass it
 * through SaveProject and LoadProject in a temporary folder. The saved files are read as raw bytes
 * too, to compare two saves, check the chunk order or damage one chunk.
 */
#include "World/Terrain/tests/TerrainFixture.h"
#include "World/Terrain/tests/TerrainPartsFixture.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/tests/ReportRecorder.h"
#include "World/LevelFiles.h"
#include "World/ObjectClass.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

class TerrainLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unique names are kept outside the world object, so they are cleared before and after
        // each test to keep them from reaching the next.
        ObjectClass::ClearUniqueNames();
        char pattern[] = "/tmp/terrainlevelXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        world = std::make_unique<World>(&parts);
        ASSERT_NE(parts.part, nullptr);
    }
    void TearDown() override
    {
        world.reset();
        (void)std::system(("rm -rf '" + dir + "'").c_str());
        ObjectClass::ClearUniqueNames();
    }
    std::string Path(const char* name) const { return dir + "/" + name; }
    static Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Chunk ids of a level file in order, after its eight-byte header.
    static std::vector<uint32_t> Ids(const Bytes& file)
    {
        std::vector<uint32_t> ids;
        // The size leaves out the chunk's own id and size words: a chunk of size 20 moves the walk
        // by 28. Fewer than eight bytes at the end stop it.
        for (size_t at = 8; at + 8 <= file.size();) {
            uint32_t id, size;
            std::memcpy(&id, file.data() + at, 4);
            std::memcpy(&size, file.data() + at + 4, 4);
            ids.push_back(id);
            at += 8 + size;
        }
        return ids;
    }

    ScopedCollect log;
    TerrainParts parts;
    std::unique_ptr<World> world;
    std::string dir;
};

TEST_F(TerrainLevel, LevelWithATerrainSavesAndLoadsByteForByte)
{
    // This reference is used again after LoadProject, so loading has to refill the same terrain
    // object, not replace it.
    Terrain& t = parts.part->GetTerrain();
    GridShape g;
    g.columns = 6;
    g.rows = 5;
    g.channels = 2;
    g.height = [](float x, float z) { return 0.5f * x - 0.25f * z; };
    FillGrid(t, g);
    auto layer = std::make_unique<TerrainTexture>();
    layer->TextureName = "grass.dds";
    t.m_Textures.push_back(std::move(layer));
    t.m_Materials.resize(1);
    t.m_Materials[0].Layers[0] = t.m_Textures[0].get();
    t.m_TextureColors = {{"Grass.dds", 0xFF336699u}};
    BuildDerived(t);
    ASSERT_TRUE(world->GetTerrain().IsValid());

    ASSERT_TRUE(world->SaveProject(Path("a.qlp").c_str()));
    const Bytes first = ReadAll(Path("a.qlp"));
    const std::vector<uint32_t> ids = Ids(first);
    // Gives a chunk's position, or ids.size() when it is absent. QNTF is therefore checked for
    // presence before the others are placed relative to it.
    const auto at = [&](uint32_t id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    ASSERT_LT(at(LevelChunk::QNTF), std::ptrdiff_t(ids.size()));
    EXPECT_EQ(at(LevelChunk::TRLM), at(LevelChunk::QNTF) + 1);
    EXPECT_EQ(at(LevelChunk::TREX), at(LevelChunk::QNTF) + 2);

    ASSERT_TRUE(world->LoadProject(Path("a.qlp").c_str()));
    EXPECT_FALSE(log.Saw("WARNING: Failed to load"));
    EXPECT_TRUE(world->GetTerrain().IsValid());
    // The terrain still held this entry when loading began, and Terrain::Clear keeps colours, so
    // the load has to drop them itself.
    ASSERT_EQ(t.m_TextureColors.size(), 1u) << "the colours of the level before are gone";
    EXPECT_EQ(t.m_TextureColors[0].Color, 0xFF336699u);
    ASSERT_TRUE(world->SaveProject(Path("b.qlp").c_str()));
    EXPECT_EQ(ReadAll(Path("b.qlp")), first);

    Vector3 hit;
    EXPECT_TRUE(world->GetTerrain().RayCast({2.0f, 50.0f, 2.0f}, {0, -1, 0}, &hit, nullptr));
    // At x = 2, z = 2 the height is 0.5 * 2 - 0.25 * 2 = 0.5.
    EXPECT_NEAR(hit.y, 0.5f, 1e-4f);

    // An empty terrain writes none of the three chunks.
    world->Clear();
    ASSERT_TRUE(world->SaveProject(Path("c.qlp").c_str()));
    const std::vector<uint32_t> none = Ids(ReadAll(Path("c.qlp")));
    for (uint32_t id : {LevelChunk::QNTF, LevelChunk::TRLM, LevelChunk::TREX})
        EXPECT_EQ(std::find(none.begin(), none.end(), id), none.end());
}

TEST_F(TerrainLevel, BrokenTerrainChunkIsReportedAndTheLevelLoads)
{
    Terrain& t = parts.part->GetTerrain();
    MakeGrid(t, GridShape{});
    ASSERT_TRUE(world->SaveProject(Path("a.qlp").c_str()));
    Bytes file = ReadAll(Path("a.qlp"));
    // Version word of the terrain body.
    const std::vector<uint32_t> ids = Ids(file);
    size_t offset = 8;
    for (uint32_t id : ids) {
        uint32_t size;
        std::memcpy(&size, file.data() + offset + 4, 4);
        if (id == LevelChunk::QNTF) {
            // The version 0x102 is stored low byte first, so 02 becomes 77 and the word reads
            // 0x177. The size stays right, so later chunks are still found.
            file[offset + 8] = 0x77;
            break;
        }
        offset += 8 + size;
    }
    {
        std::ofstream out(Path("bad.qlp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    // A failed terrain does not fail the level. The valid grid held before the load must be gone
    // as well.
    ASSERT_TRUE(world->LoadProject(Path("bad.qlp").c_str()));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported terrain file version 0x177"));
    EXPECT_TRUE(log.Saw("WARNING: Failed to load terrain chunk"));
    EXPECT_FALSE(world->GetTerrain().IsValid());
}

} // namespace
} // namespace Zint::Test

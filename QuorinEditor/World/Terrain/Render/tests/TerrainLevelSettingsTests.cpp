// The terrain's environment kept with the level: the "TerrainProp" block of the world parameters is
// read into and written from the render path's environment, and an older level's terrain script
// chunk is read once and then goes out in the parameters.
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"
#include "World/Terrain/tests/TerrainPartsFixture.h"

#include "Kernel/Script.h"
#include "Kernel/tests/ReportRecorder.h"
#include "World/LevelFiles.h"
#include "World/ObjectClass.h"
#include "World/TerrainSettings.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test its own temporary folder and a World whose terrain is made by TerrainParts,
// reachable through parts.part. The World is built on parts, so parts is declared before it and
// outlives it. The log collects from construction on and is not cleared between steps, so a check
// that a warning is absent covers everything the test did up to that point.
class LevelSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared here and again in TearDown, so that unique names from one test do not carry over
        // into the next.
        ObjectClass::ClearUniqueNames();
        // The test's name in the folder keeps the level files of different tests apart, as they
        // reuse names such as "a.qlp".
        dir = std::filesystem::temp_directory_path() /
              ("terrainsettings" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        RegisterTerrainRenderPath();
        world = std::make_unique<World>(&parts);
        ASSERT_NE(parts.part, nullptr);
    }
    void TearDown() override
    {
        // The World goes first, while the render path that works on its terrain is still
        // registered.
        world.reset();
        UnregisterTerrainRenderPath();
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not fail the test.
        std::filesystem::remove_all(dir, ec);
        ObjectClass::ClearUniqueNames();
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    static Bytes ReadAll(const std::string& path)
    {
        // Binary mode keeps the bytes as stored, without newline translation, which the byte
        // comparisons of whole files rely on.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The payload of the first chunk with that id (empty when there is none).
    static Bytes Chunk(const Bytes& file, uint32_t want)
    {
        // Chunks follow an 8-byte file header, each a 4-byte id, a 4-byte payload size and the
        // payload, with no padding. A chunk at 8 with a size of 12 has its payload at 16 to 27,
        // and the next one starts at 28. The memcpy calls are there because an offset need not be
        // aligned for uint32_t.
        for (size_t at = 8; at + 8 <= file.size();) {
            uint32_t id, size;
            std::memcpy(&id, file.data() + at, 4);
            std::memcpy(&size, file.data() + at + 4, 4);
            if (id == want)
                return Bytes(file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + size));
            at += 8 + size;
        }
        return {};
    }
    // A chunk with an empty payload counts as absent, since Chunk returns the same empty result
    // for both.
    static bool HasChunk(const Bytes& file, uint32_t id) { return !Chunk(file, id).empty(); }
    TerrainEnvironment& Environment()
    {
        // The render path makes the drawer of the World's terrain when it is first asked.
        Script scratch;
        // The block written to scratch is thrown away; the call is made only so that the drawer
        // exists before it is asked for below.
        EXPECT_TRUE(GetTerrainSettings()->SaveTerrainProp(*world, scratch));
        TerrainDrawer* drawer = GetTerrainRenderPathDrawer();
        EXPECT_NE(drawer, nullptr);
        return drawer->GetEnvironment();
    }

    ScopedCollect log;
    TerrainParts parts;
    std::unique_ptr<World> world;
    std::filesystem::path dir;
};

// Saves, overwrites the settings, loads, and saves again. The values show that the load restores
// them, and the equal files show that nothing else in the level changes on the way.
TEST_F(LevelSettings, EnvironmentRoundTripsThroughTheLevelByteForByte)
{
    MakeGrid(parts.part->GetTerrain(), GridShape{});
    TerrainEnvironment& env = Environment();
    const float start = 0.25f, end = 0.75f, size = 512.0f, off = 0.125f;
    env.SetFogRange(&start, &end);
    env.m_FogColor = 0xFF204060u;
    env.m_FogFactor = 0.5f;
    env.SetAmbientColor(0xFF808070u);
    env.m_BloomFactor = 0.5f;
    env.SetLightmapMapping(&size, &size, &off, nullptr);
    parts.part->GetTerrain().m_TerrainFileName = "Levels\\hills.zld";
    ASSERT_TRUE(world->SaveProject(Path("a.qlp").c_str()));
    const Bytes first = ReadAll(Path("a.qlp"));

    // Another environment between: the load puts the level's back.
    const float other = 0.9f;
    env.SetFogRange(&other, &other);
    env.m_FogColor = 0;
    env.SetAmbientColor(0xFFFFFFFFu);
    env.m_BloomFactor = 1.0f;
    ASSERT_TRUE(world->LoadProject(Path("a.qlp").c_str()));
    // Asked for again instead of reusing env, so the check does not depend on the load keeping the
    // same drawer.
    TerrainEnvironment& loaded = Environment();
    float s = 0, e = 0, sx = 0, ox = 0;
    loaded.GetFogRange(&s, &e);
    loaded.GetLightmapMapping(&sx, nullptr, &ox, nullptr);
    EXPECT_EQ(s, start);
    EXPECT_EQ(e, end);
    EXPECT_EQ(loaded.m_FogColor, 0xFF204060u);
    EXPECT_EQ(loaded.m_FogFactor, 0.5f);
    // The alpha is masked out because the save puts the bloom factor there, so it is no longer the
    // 0xFF that was set.
    EXPECT_EQ(loaded.GetAmbientColor() & 0x00FFFFFFu, 0x808070u);
    // Bloom is stored as one byte: 0.5 becomes 127 / 255, about 0.498, which is within the
    // tolerance of one step.
    EXPECT_NEAR(loaded.m_BloomFactor, 0.5f, 1.0f / 255.0f);
    EXPECT_EQ(sx, size);
    EXPECT_EQ(ox, off);
    EXPECT_EQ(parts.part->GetTerrain().m_TerrainFileName, "Levels\\hills.zld");

    ASSERT_TRUE(world->SaveProject(Path("b.qlp").c_str()));
    const Bytes second = ReadAll(Path("b.qlp"));
    // Compared before the whole file, so that a failure shows whether the difference lies in the
    // parameters chunk.
    EXPECT_EQ(Chunk(second, LevelChunk::SPRM), Chunk(first, LevelChunk::SPRM));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(log.Saw("WARNING"));
}

TEST_F(LevelSettings, KeysTheTerrainDoesNotKnowStayAsRead)
{
    // A level whose block holds a key of another version: it is written back after the terrain's own.
    ASSERT_TRUE(world->SaveProject(Path("a.qlp").c_str()));
    // With the path unregistered no terrain environment takes part in the load and save, so the
    // hand-made block set below is what reaches b.qlp.
    UnregisterTerrainRenderPath();
    ASSERT_TRUE(world->LoadProject(Path("a.qlp").c_str()));
    auto prop = std::make_unique<Script>();
    prop->AddFloatKey("FogEnd", 0.5f);
    prop->AddFloatKey("OceanLevel", 3.0f);
    world->GetLevelFiles().m_TerrainProp = std::move(prop);
    ASSERT_TRUE(world->SaveProject(Path("b.qlp").c_str()));
    // Registered again, so that this time the block is read by the terrain, which knows "FogEnd"
    // but not "OceanLevel".
    RegisterTerrainRenderPath();
    ASSERT_TRUE(world->LoadProject(Path("b.qlp").c_str()));
    float e = 0;
    Environment().GetFogRange(nullptr, &e);
    EXPECT_EQ(e, 0.5f);
    ASSERT_TRUE(world->SaveProject(Path("c.qlp").c_str()));
    // After the save this is the merged block: the terrain's own keys first, then the ones it did
    // not recognise.
    const Script* kept = world->GetLevelFiles().m_TerrainProp.get();
    ASSERT_NE(kept, nullptr);
    std::vector<std::string> names;
    for (const auto& key : kept->Keys())
        names.push_back(key->GetName());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "OceanLevel");
    // A key the terrain writes itself must not be carried over from the block as read as well, or
    // it would appear twice.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FogEnd"), 1);
    ASSERT_TRUE(world->LoadProject(Path("c.qlp").c_str()));
    ASSERT_TRUE(world->SaveProject(Path("d.qlp").c_str()));
    // A further load and save changes nothing, so unknown keys neither move nor pile up with each
    // save.
    EXPECT_EQ(ReadAll(Path("d.qlp")), ReadAll(Path("c.qlp")));
}

TEST_F(LevelSettings, OlderTerrainScriptChunkIsReadOnceOrKeptWithTheWarning)
{
    ASSERT_TRUE(world->SaveProject(Path("a.qlp").c_str()));
    const Bytes plain = ReadAll(Path("a.qlp"));
    // Appends one chunk to a copy of the plain level, in the layout that Chunk reads: id, size,
    // payload. For "xyz" that adds 4 + 4 + 3 = 11 bytes; plain itself stays unchanged for the next
    // use.
    const auto withScript = [&](const std::string& payload) {
        Bytes file = plain;
        const uint32_t id = LevelChunk::SSCT, size = uint32_t(payload.size());
        file.insert(file.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 4);
        file.insert(file.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
        file.insert(file.end(), payload.begin(), payload.end());
        return file;
    };
    Script doc;
    doc.InitRoot();
    doc.AddFloatKey("FogEnd", 0.5f);
    WriteAll(Path("old.qlp"), withScript(doc.ToBytes(true, true)));
    ASSERT_TRUE(world->LoadProject(Path("old.qlp").c_str()));
    EXPECT_FALSE(log.Saw("WARNING: Failed to load terrain script"));
    float e = 0;
    Environment().GetFogRange(nullptr, &e);
    EXPECT_EQ(e, 0.5f);
    // Saved, the settings are in the parameters and the older chunk is gone.
    ASSERT_TRUE(world->SaveProject(Path("new.qlp").c_str()));
    EXPECT_FALSE(HasChunk(ReadAll(Path("new.qlp")), LevelChunk::SSCT));

    // A script that does not read: the warning, and the chunk stays in the file.
    WriteAll(Path("bad.qlp"), withScript("xyz"));
    // An unreadable script does not fail the level: the load still succeeds and only warns. The
    // same warning was checked to be absent above, so it comes from this load.
    ASSERT_TRUE(world->LoadProject(Path("bad.qlp").c_str()));
    EXPECT_TRUE(log.Saw("WARNING: Failed to load terrain script"));
    ASSERT_TRUE(world->SaveProject(Path("bad2.qlp").c_str()));
    // The payload must survive the save unchanged, so the settings that could not be read are not
    // lost from the level.
    const Bytes kept = Chunk(ReadAll(Path("bad2.qlp")), LevelChunk::SSCT);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "xyz");
}

} // namespace
} // namespace Zint::Test

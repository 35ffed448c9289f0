/*
 * Checks how the terrain environment (fog, ambient colour, bloom and lightmap settings) goes into
 * and out of script blocks. Values are set on a TerrainEnvironment bound to a Terrain, saved into
 * a Script, turned into bytes and parsed again as a VScript, from which a second environment is
 * loaded. File names live in the Terrain and take their own pair of calls next to those for the
 * environment. Textures come from a stub loader, so no texture file or render device is needed.
 */
#include "World/Terrain/Render/TerrainEnvironment.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "RenderSystem/Texture.h"
#include "World/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// Names in the order the block stores them, so comparing with a full list checks the order and the
// absence of further keys, not just presence.
std::vector<std::string> KeyNames(const Script& block)
{
    std::vector<std::string> names;
    for (const auto& k : block.Keys())
        names.push_back(k->GetName());
    return names;
}

// The block as a reader sees it after a save.
std::unique_ptr<VScript> Reread(const Script& block)
{
    const std::string bytes = block.ToBytes(true, true);
    auto script = std::make_unique<VScript>();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void; a
    // failed parse is reported and the script is still returned.
    EXPECT_TRUE(script->ReadBytes(bytes.data(), bytes.size(), "test"));
    return script;
}

// The stub loader records each requested name in loads, so a test can count real loads, and fails
// for names containing "missing". It captures this and is called only after construction, when
// loads exists although it is declared after env.
struct Env : ::testing::Test {
    Env()
    {
        env.SetTextureLoader([this](const char* name, int mips) -> Texture* {
            loads.push_back(name);
            EXPECT_EQ(mips, 4);
            if (std::string(name).find("missing") != std::string::npos)
                return nullptr;
            auto* t = new Texture2D;
            t->SetName(name);
            return t;
        });
    }
    Terrain terrain;
    TerrainEnvironment env{terrain};
    std::vector<std::string> loads;
};

// A fresh environment leaves out the fog factor, ambient colour, bloom and lightmap texture, and
// SaveFileNames adds nothing for a terrain without file names. The list is exact, so a new key
// that is written at its default breaks this test.
TEST_F(Env, DefaultSaveWritesOnlyTheFixedKeys)
{
    Script block;
    block.InitRoot();
    env.SaveFileNames(block);
    ASSERT_TRUE(env.SaveEnvironment(block));
    EXPECT_EQ(KeyNames(block), (std::vector<std::string>{"FogColor", "FogStart", "FogEnd", "LightmapTexX", "LightmapTexY",
                                                         "LightmapOffX", "LightmapOffY"}));
}

TEST_F(Env, RoundTripOfEveryKey)
{
    terrain.m_TerrainFileName = "Levels\\Sample.zld";
    terrain.m_VegetationFileName = "Levels\\Sample.qvg";
    env.m_FogColor = 0x00336699u;
    const float start = 0.5f, end = 0.75f;
    env.SetFogRange(&start, &end);
    env.m_FogFactor = 0.25f;
    env.SetAmbientColor(0xFF808080u);
    env.m_BloomFactor = 0.5f;
    const float sx = 4000.0f, sy = 2000.0f, ox = 0.25f, oy = 0.75f;
    env.SetLightmapMapping(&sx, &sy, &ox, &oy);
    env.m_LightmapTerrain = true;
    ASSERT_TRUE(env.SetLightmapTexture("game:Levels\\lm.dds"));

    Script block;
    block.InitRoot();
    env.SaveFileNames(block);
    env.SaveEnvironment(block);
    // The alpha of the ambient colour carries the bloom factor once saved: 0.5 * 255 = 127.5, cut
    // to 127 = 0x7F, in place of the 0xFF set above.
    EXPECT_EQ(env.GetAmbientColor(), 0x7F808080u);
    auto read = Reread(block);

    Terrain other;
    TerrainEnvironment back(other);
    back.SetTextureLoader([](const char* name, int) -> Texture* {
        auto* t = new Texture2D;
        t->SetName(name);
        return t;
    });
    back.LoadFileNames(*read);
    ASSERT_TRUE(back.LoadEnvironment(*read));
    EXPECT_EQ(other.m_TerrainFileName, "Levels\\Sample.zld");   // written "Terrain", read as "terrain"
    EXPECT_EQ(other.m_VegetationFileName, "Levels\\Sample.qvg");
    EXPECT_EQ(back.m_FogColor, 0x00336699u);
    float s = 0, e = 0;
    back.GetFogRange(&s, &e);
    EXPECT_EQ(s, 0.5f);
    EXPECT_EQ(e, 0.75f);
    EXPECT_EQ(back.m_FogFactor, 0.25f);
    EXPECT_EQ(back.GetAmbientColor(), 0x7F808080u);
    // The bloom factor comes back from the alpha byte, so 0.5 returns as 127 / 255, about 0.498.
    EXPECT_FLOAT_EQ(back.m_BloomFactor, 127.0f / 255.0f);
    EXPECT_TRUE(back.m_LightmapTerrain);
    EXPECT_EQ(back.GetLightmapTextureName(), "game:Levels\\lm.dds");
    // The map coordinates hold the reciprocal of the lightmap size, negated for the second axis,
    // followed by the two offsets unchanged.
    EXPECT_FLOAT_EQ(back.GetMapCoords()[0], 1.0f / 4000.0f);
    EXPECT_FLOAT_EQ(back.GetMapCoords()[1], -1.0f / 2000.0f);
    EXPECT_EQ(back.GetMapCoords()[2], 0.25f);
    EXPECT_EQ(back.GetMapCoords()[3], 0.75f);

    // The exported block, in its order, without the game folder in the texture name.
    Script exported;
    exported.InitRoot();
    back.SaveLightmapSettings(exported);
    EXPECT_EQ(KeyNames(exported), (std::vector<std::string>{"LightmapOffset", "LightmapTexture", "LightmapTerrain",
                                                            "TerrainZLD", "Vegetation", "Textures", "ShaderDriver"}));
    auto ex = Reread(exported);
    EXPECT_STREQ(ex->GetString("LightmapTexture"), "Levels\\lm.dds");
    float offset[4] = {};
    EXPECT_TRUE(ex->ReadFloats("LightmapOffset", offset, 4));
    // The export holds the size itself, 4000, and not the reciprocal kept in the map coordinates.
    EXPECT_EQ(offset[0], 4000.0f);
    EXPECT_EQ(offset[3], 0.75f);
}

TEST_F(Env, MappingAndLightmapEdges)
{
    // A size of 0 keeps the previous scale.
    const float zero = 0.0f, size = 3000.0f;
    env.SetLightmapMapping(&size, nullptr, nullptr, nullptr);
    env.SetLightmapMapping(&zero, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(env.GetMapCoords()[0], 1.0f / 3000.0f);
    float sx = -1;
    env.GetLightmapMapping(&sx, nullptr, nullptr, nullptr);
    // The mapping reports the 0 that was set, while the scale above still comes from 3000: the two
    // are kept separately.
    EXPECT_EQ(sx, 0.0f);

    ASSERT_TRUE(env.SetLightmapTexture("textures:lm.dds"));
    EXPECT_TRUE(env.SetLightmapTexture("TEXTURES:LM.DDS"));   // the same name: no second load
    EXPECT_EQ(loads.size(), 1u);
    // A texture that does not load keeps the old one.
    EXPECT_FALSE(env.SetLightmapTexture("textures:missing.dds"));
    EXPECT_EQ(env.GetLightmapTextureName(), "textures:lm.dds");
    ASSERT_NE(env.GetLightmapTexture(), nullptr);

    // A block without the key drops the lightmap; the load still succeeds.
    Script block;
    block.InitRoot();
    block.AddFloatKey("FogStart", 0.1f);
    auto read = Reread(block);
    // A load does not merge with what was there: keys missing from the block go back to their
    // defaults, here bloom 1 and opaque white.
    EXPECT_TRUE(env.LoadEnvironment(*read));
    EXPECT_EQ(env.GetLightmapTexture(), nullptr);
    EXPECT_EQ(env.GetLightmapTextureName(), "");
    EXPECT_EQ(env.m_BloomFactor, 1.0f);
    EXPECT_EQ(env.GetAmbientColor(), 0xFFFFFFFFu);

    // The exported block of a level without lightmap or vegetation.
    terrain.m_TerrainFileName = "Levels\\a.zld";
    Script exported;
    exported.InitRoot();
    env.SaveLightmapSettings(exported);
    // Without a lightmap its three keys are left out, and without a vegetation file so is
    // "Vegetation"; the other three remain.
    EXPECT_EQ(KeyNames(exported), (std::vector<std::string>{"TerrainZLD", "Textures", "ShaderDriver"}));
    auto ex = Reread(exported);
    EXPECT_STREQ(ex->GetString("Textures"), "textures:Terrain\\");
    EXPECT_STREQ(ex->GetString("ShaderDriver"), "Terrain");
}

TEST_F(Env, OlderTerrainScriptChunk)
{
    Script doc;
    doc.InitRoot();
    doc.AddFloatKey("FogEnd", 0.5f);
    const std::string bytes = doc.ToBytes(true, true);
    ASSERT_TRUE(env.LoadEnvironmentBlock(bytes.data(), bytes.size()));
    float e = 0;
    env.GetFogRange(nullptr, &e);
    EXPECT_EQ(e, 0.5f);
    EXPECT_FALSE(env.LoadEnvironmentBlock(bytes.data(), 3));   // truncated
    // An empty block is refused like a truncated one, not taken as a block of defaults.
    EXPECT_FALSE(env.LoadEnvironmentBlock(nullptr, 0));
}

} // namespace
} // namespace Zint::Test

// A console session over the sample level: "Generate Lightmap for Terrain.." (32870) answered with
// Render bakes the terrain's lightmap into the game folder, whether or not the folder ends in a
// separator, and the terrain shows it at once; Cancel bakes nothing. A hill's side away from the sun
// comes out darker than its side facing it.
#include "BakeSession.h"

#include "Kernel/ConVarTable.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/TgaFile.h"
#include "World/LightmapDesc.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

class TerrainLightmapSession : public shelltest::BakeSession {
protected:
    void SetUp() override
    {
        BakeSession::SetUp();
        m_Terrain = GetTerrainBakeOptions();
        m_Game = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    }
    void TearDown() override
    {
        GetTerrainBakeOptions() = m_Terrain;
        g_gamedir.SetString(m_Game.c_str());
        BakeSession::TearDown();
    }
    TerrainBakeOptions m_Terrain;
    std::string m_Game;
};

TEST_F(TerrainLightmapSession, RenderWritesTheTerrainLightmapIntoTheGameFolderAndShowsIt)
{
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    LightmapDesc& desc = GetWorld().GetTerrainLightmap();
    desc.SetName("TerrainLM");
    desc.m_Width = desc.m_Height = 32;
    const fs::path game = fs::path(TempDir()) / "game";
    fs::create_directories(game);
    const fs::path file = game / "TerrainLM.tga";
    struct Case {
        std::string folder;
        const char* button;
        bool written;
    };
    const Case cases[] = {
        {game.string(), "OK", true},   // OK is the dialog's Render
        {game.string() + "/", "OK", true},
        {game.string() + "/", "cancel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.button);
        fs::remove(file);
        g_gamedir.SetString(c.folder.c_str());
        Line(std::string("answer ") + c.button);
        Line("cmd 32870");
        EXPECT_EQ(fs::exists(file), c.written);
        EXPECT_FALSE(fs::exists(fs::path(TempDir()) / "gameTerrainLM.tga")) << "never beside the folder";
        // The terrain's render path, where this shell draws one.
        TerrainDrawer* drawer = GetTerrainRenderPathDrawer();
        if (c.written && drawer)
            EXPECT_EQ(drawer->GetEnvironment().GetLightmapTextureName(), "game:TerrainLM.tga");
    }
    EXPECT_EQ(GetRenderSettings().IndirectIllum, m_Render.IndirectIllum) << "given back after the bake";

    // The light in alpha over the surface colour: a 32-bit image.
    fs::remove(file);
    GetTerrainBakeOptions().TerrainRenderSurfaceColor = true;
    GetTerrainBakeOptions().TerrainShadowInAlpha = true;
    Line("answer OK");
    Line("cmd 32870");
    std::ifstream in(file, std::ios::binary);
    char header[18] = {};
    ASSERT_TRUE(in.read(header, sizeof header));
    EXPECT_EQ(uint8_t(header[16]), 32) << "RGB the layers, alpha the light";
}

TEST_F(TerrainLightmapSession, AHillsSideAwayFromTheSunIsDarkerThanItsSunnySide)
{
    constexpr int kSize = 512;
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    LightmapDesc& desc = GetWorld().GetTerrainLightmap();
    desc.SetName("HillLM");
    // The terrain's lightmap mapping spreads 9000 units over the map: the 600 of the terrain take 34
    // lumels a side.
    desc.m_Width = desc.m_Height = kSize;
    const fs::path game = fs::path(TempDir()) / "game";
    fs::create_directories(game);
    g_gamedir.SetString((game.string() + "/").c_str());
    // The sun high over +X and +Z (the direction points at it), its light without the ambient term
    // and dim enough that no slope saturates.
    GetWorld().SetSunDirection(Vector3{0.4f, 0.8f, 0.45f});
    for (const char* line : {"con setv l_bakeseed 3", "con lightmap_settings SunAmbient 0", "con lightmap_settings SunMult 0.1"})
        Line(line);
    Line("answer OK");
    Line("cmd 32870");
    std::ifstream in(game / "HillLM.tga", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), kTgaHeaderSize + size_t(kSize) * size_t(kSize) * 3u);
    ASSERT_EQ(uint8_t(bytes[17]) & 0x20, 0x20) << "row 0 first";

    // Every vertex of the terrain by how squarely its slope faces the sun, with the light of its lumel.
    auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
    ASSERT_NE(part, nullptr);
    Terrain& terrain = part->GetTerrain();
    float sizeX = 1, sizeY = 1, offX = 0, offY = 0;
    if (TerrainDrawer* drawer = GetTerrainRenderPathDrawer())
        drawer->GetEnvironment().GetLightmapMapping(&sizeX, &sizeY, &offX, &offY);
    else
        TerrainEnvironment(terrain).GetLightmapMapping(&sizeX, &sizeY, &offX, &offY);
    Vector3 toSun = GetWorld().GetSun().direction;
    toSun.Normalize();
    std::vector<std::pair<float, int>> vertices;
    for (size_t i = 0; i < terrain.m_Vertices.size(); ++i) {
        const Vector3& p = terrain.m_Vertices[i];
        const float u = offX + p.x / sizeX, v = offY - p.z / sizeY;
        if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f))
            continue;
        const size_t lumel = size_t(int(v * float(kSize))) * size_t(kSize) + size_t(int(u * float(kSize)));
        const auto* rgb = reinterpret_cast<const uint8_t*>(bytes.data()) + kTgaHeaderSize + lumel * 3;
        vertices.emplace_back(terrain.m_Normals[i].Dot(toSun), rgb[0] + rgb[1] + rgb[2]);
    }
    ASSERT_GT(vertices.size(), 100u);
    std::sort(vertices.begin(), vertices.end());
    const size_t quarter = vertices.size() / 4;
    double away = 0, facing = 0;
    for (size_t i = 0; i < quarter; ++i) {
        away += vertices[i].second;
        facing += vertices[vertices.size() - 1 - i].second;
    }
    EXPECT_LT(away / double(quarter) + 10.0, facing / double(quarter)) << "the far sides of the hills are darker";
}

} // namespace

// A console session over the sample level: "Generate Lightmap for Terrain.." (32870) answered with
// Render bakes the terrain's lightmap into the game folder, whether or not the folder ends in a
// separator, and the terrain shows it at once; Cancel bakes nothing.
#include "ConsoleSession.h"

#include "Kernel/ConVarTable.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/TgaFile.h"
#include "World/LightmapDesc.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

class TerrainLightmapSession : public shelltest::ConsoleSession {
protected:
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override { SendConsoleLinesToTheBar(frontEnd); }
    void SetUp() override
    {
        ConsoleSession::SetUp();
        m_Lightmap = GetLightmapSettings();
        m_Render = GetRenderSettings();
        m_Terrain = GetTerrainBakeOptions();
        m_Game = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    }
    void TearDown() override
    {
        GetLightmapSettings() = m_Lightmap;
        GetRenderSettings() = m_Render;
        GetTerrainBakeOptions() = m_Terrain;
        g_gamedir.SetString(m_Game.c_str());
        ConsoleSession::TearDown();
    }
    LightmapSettings m_Lightmap;
    Settings m_Render;
    TerrainBakeOptions m_Terrain;
    std::string m_Game;
};

TEST_F(TerrainLightmapSession, RenderWritesTheTerrainLightmapIntoTheGameFolderAndShowsIt)
{
    Line("answer OK");   // the sample's load warnings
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

} // namespace

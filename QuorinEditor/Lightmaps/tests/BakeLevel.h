// A small level for the bakes: a floor of real brushes with lightmap coordinates, walls, point lights,
// a render device for the image loads, the lightmap folder in the test's own folder, and the compiler's
// settings put back after each test.
#pragma once

#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/tests/LightmapModels.h"
#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/TgaFile.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/TaskProgress.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"
#include "World/Brushes/tests/BrushFixture.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/PointLightObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Zint::Test {

// The unit cube, closed, facing out; its lightmap coordinates are left to the writer.
inline ZmfModelLayout WallModel()
{
    ZmfNodeLayout n;
    n.name = "Box";
    n.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    n.faces = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 4, 7, 0, 7, 3,
               1, 2, 6, 1, 6, 5, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2};
    n.texChannels = 1;
    ZmfModelLayout model;
    model.nodes = {n};
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    return model;
}

struct TgaImage {
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> pixels;   // as stored: blue, green, red (and alpha), row 0 first
    uint8_t Red(int x, int y) const { return pixels[size_t(y * width + x) * size_t(bits / 8) + 2]; }
};

inline std::vector<char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline TgaImage ReadTga(const std::string& path)
{
    const std::vector<char> bytes = ReadBytes(path);
    TgaImage image;
    if (bytes.size() < kTgaHeaderSize)
        return image;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    image.width = b[12] | (b[13] << 8);
    image.height = b[14] | (b[15] << 8);
    image.bits = b[16];
    image.pixels.assign(b + kTgaHeaderSize, b + bytes.size());
    return image;
}

class BakeLevelTest : public BrushLevelTest {
protected:
    void SetUp() override
    {
        BrushLevelTest::SetUp();
        WriteModel("floor.zmf", FloorModel(true));
        WriteModel("flat.zmf", FloorModel(false));
        WriteModel("wall.zmf", WallModel());
        D3D9::SetScenario(D3D9::DefaultScenario());
        m_Window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, 200});
        rs = new RenderServer();
        RenderFilter filter;
        ASSERT_TRUE(rs->Initialize(&filter));
        VideoMode mode{};
        ASSERT_TRUE(rs->SetDisplayMode(&mode, m_Window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, 0x492));
        SetPathID("editor", (dir.string() + "/editor/").c_str());
        world->SetMissionName("Bake");
        folder = GetLightmapFolder(*world);
        for (const char* sub : {"", "Indirect", "Occlusion"})
            std::filesystem::create_directories(dir / "editor" / "Lightmaps" / "Bake" / sub);
        m_Lightmap = GetLightmapSettings();
        m_Render = GetRenderSettings();
        m_Seed = l_bakeseed.GetInt();
        l_bakeseed.SetInt(7);
        // Small, quick bakes: no sun, one sample a lumel, few photons.
        LightmapSettings& ls = GetLightmapSettings();
        ls.Sun = false;
        ls.BlurFilter = 0;
        ls.UseOcclusionMap = false;
        Settings& s = GetRenderSettings();
        s.m_pixelSampling.m_RegularW = s.m_pixelSampling.m_RegularH = 1;
        s.Photons = 50;
    }
    void TearDown() override
    {
        GetLightmapSettings() = m_Lightmap;
        GetRenderSettings() = m_Render;
        l_bakeseed.SetInt(m_Seed);
        TaskProgress::SetPumpHook(nullptr);
        SetPathID("editor", nullptr);
        world.reset();
        if (rs)
            EXPECT_EQ(rs->Release(), -1);
        BrushLevelTest::TearDown();
    }

    // A bakeable brush of the model over x, z in [at, at + size] with a current description of the
    // brush's name, width x height lumels.
    WorldBrush* Floor(const char* name, const Vector3& at, float size, int lumels = 16,
                      const char* model = "game:floor.zmf")
    {
        WorldBrush* brush = Place(at, {size, 1, size}, model);
        if (!brush)
            return nullptr;
        brush->SetName(name);
        brush->SetFlag1(WBF_RECV_LIGHTMAP | WBF_CAST_LIGHTMAP, true);
        brush->SetFlag1(WBF_NO_GI, false);
        LightmapDesc* desc = world->GetOrCreateLightmap(name);
        desc->m_Width = desc->m_Height = lumels;
        brush->AddLightmapDesc(desc);
        brush->SetCurrentLightmap(0);
        return brush;
    }
    WorldBrush* Wall(const Vector3& at, const Vector3& scale)
    {
        WorldBrush* brush = Place(at, scale, "game:wall.zmf");
        if (brush) {
            brush->SetFlag1(WBF_CAST_LIGHTMAP, true);
            brush->SetFlag1(WBF_NO_GI, false);
        }
        return brush;
    }
    PointLightObject* Light(const char* name, const Vector3& at, float radius, uint32_t diffuse = 0xFF808080u)
    {
        auto light = std::make_unique<PointLightObject>();
        light->SetName(name);
        light->SetRadius(radius);   // before the position, which makes the box the quadtree files it by
        light->SetPosition(&at);
        light->PasteColor(&diffuse, nullptr);
        light->SetLightFlag(LIGHT_LIGHTMAPPED | LIGHT_LIGHTMAP_SHADOW | LIGHT_ENABLED, true);
        // Not limited to an area, not doubled (a new light's flags are).
        light->SetLightFlag(LIGHT_LIGHT_AREA_ONLY | LIGHT_GI_AREA_ONLY | LIGHT_BRIGHTNESS_2X, false);
        light->m_PhotonsCount = 3000;
        light->m_PhotonEnergy = 1.0f;
        PointLightObject* raw = light.get();
        if (world->AttachObject(raw))
            light.release();
        return raw;
    }
    std::string File(const LightmapDesc& desc, const char* suffix = ".tga") const
    {
        return folder + LightmapFileBase(desc) + suffix;
    }
    // The host name of a lightmap file name.
    std::string Host(const std::string& path) const
    {
        std::string host = path;
        for (char& c : host)
            if (c == '\\')
                c = '/';
        return host;
    }

    RenderServer* rs = nullptr;
    std::string folder;

private:
    Win32::WindowRecordPtr m_Window;
    LightmapSettings m_Lightmap;
    Settings m_Render;
    int m_Seed = 0;
};

} // namespace Zint::Test

// A small hilly terrain drawn through the World's render path on the software device, with the sample
// game's terrain effect: lit, and in each debug view (vertex colours, their alpha, the texture channels).
// Compared with golden images (ZINT_UPDATE_GOLDEN=1 writes them anew).
#include "World/Render/tests/RenderLevelFixture.h"

#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Texture.h"

#include <cmath>

namespace Zint::RenderLevel {
namespace {

class TerrainRenderParts : public RenderParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override
    {
        auto t = CreateTerrainPart();
        part = static_cast<TerrainPart*>(t.get());
        return t;
    }
    TerrainPart* part = nullptr;
};

class TerrainGolden : public RenderTest::ManagerFixture {
protected:
    void SetUp() override
    {
        m_ShaderCache.Off();
        // The debug views draw with the editor's vertex shader.
        m_Hooks = GetRenderShaderHooks();
        SetPathID("editor", (std::string(ZINT_SOURCE_DIR) + "/editor/").c_str());
        InstallEditorVertexShaderHook();
        ManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        ObjectClass::ClearUniqueNames();
        SetPathID("shaders", (std::string(ZINT_SOURCE_DIR) + "/samples/game/Shaders/").c_str());
        ASSERT_TRUE(Shader::Effect::LoadShaderList("shaders:Shaders.zintvs", "shaders"));
        RegisterTerrainRenderPath();
        world = std::make_unique<World>(&parts);
        ASSERT_NE(parts.part, nullptr);
        MakeHills(parts.part->GetTerrain());
        ASSERT_TRUE(world->GetTerrain().IsValid());
        renderer = std::make_unique<WorldRenderer>(*world);
        {
            ::Zint::Test::ScopedCollect quiet;   // no editor shader in the tests
            ::Zint::Test::ScopedMessageBoxRecorder boxes;
            renderer->InitRenderResources(*rs);
        }
        r_hdri.SetBool(false);
        r_fog.SetBool(false);
        IRenderView* view = world->GetView(0);
        view->SetViewType(VIEW_PERSPECTIVE);
        world->SetActiveView(view, true);
        Camera& cam = *view->GetCamera();
        cam.SetMode(Camera::kModeTarget);
        cam.SetNearPlane(0.25f);
        cam.SetPosition({-4.0f, 9.0f, -6.0f});
        cam.SetTarget({8.0f, 0.0f, 8.0f});
    }
    void TearDown() override
    {
        r_terrain_showvc.SetBool(false);
        r_terrain_showvca.SetBool(false);
        r_terrain_showchnl.SetInt(-1);
        renderer.reset();
        world.reset();
        if (TerrainDrawer* drawer = GetTerrainRenderPathDrawer())
            drawer->ReleaseRenderResources();
        UnregisterTerrainRenderPath();
        if (m_Layer)
            m_Layer->Release();
        ObjectClass::ClearUniqueNames();
        r_hdri.SetBool(true);
        r_fog.SetBool(true);
        // What stays is the editor's shaders' (the renderer's pixel shader among them).
        if (rs)
            while (rs->GetRefCount() > 0)
                rs->Release();
        ManagerFixture::TearDown();
        SetPathID("shaders", nullptr);
        SetPathID("editor", nullptr);
        SetRenderShaderHooks(m_Hooks);
        m_ShaderCache.Restore();
    }
    // 16 x 16 quads of hills; vertex colours from green to brown with the height, the alpha along X.
    void MakeHills(Terrain& t)
    {
        ::Zint::Test::GridSpec g;
        g.columns = 16;
        g.rows = 16;
        g.height = [](float x, float z) { return 1.5f * std::sin(x * 0.45f) * std::cos(z * 0.35f) + 1.5f; };
        ::Zint::Test::FillGrid(t, g);
        for (size_t i = 0; i < t.m_Vertices.size(); ++i) {
            const Vector3& p = t.m_Vertices[i];
            const float h = std::clamp(p.y / 3.0f, 0.0f, 1.0f);
            const auto r = uint32_t(60 + 120 * h), gr = uint32_t(150 - 40 * h), b = uint32_t(50 + 20 * h);
            const auto a = uint32_t(std::clamp(p.x / 16.0f, 0.0f, 1.0f) * 255.0f);
            t.m_Colors[i] = a << 24 | r << 16 | gr << 8 | b;
            // Normals of the height field, for the effect's light.
            const float dx = 1.5f * 0.45f * std::cos(p.x * 0.45f) * std::cos(p.z * 0.35f);
            const float dz = -1.5f * 0.35f * std::sin(p.x * 0.45f) * std::sin(p.z * 0.35f);
            Vector3 n{-dx, 1.0f, -dz};
            n.Normalize();
            t.m_Normals[i] = n;
        }
        // One layer of a solid colour in the first channel; the right half has a second material
        // whose layer is missing, so the channel view shows its fill colour there.
        m_Layer = rs->CreateSolidTexture("terraingolden:layer.bmp", 0xFF3060C0u, 16);
        auto layer = std::make_unique<TerrainTexture>();
        layer->ColorTexture = m_Layer;
        m_Layer->m_nRefCount++;
        t.m_Textures.push_back(std::move(layer));
        t.m_Materials.resize(2);
        t.m_Materials[0].Layers[0] = t.m_Textures[0].get();
        for (size_t f = 0; f < t.m_Faces.size(); ++f)
            t.m_Faces[f].material = t.m_Vertices[t.m_Faces[f].index0].x >= 8.0f ? 1u : 0u;
        ::Zint::Test::BuildDerived(t);
    }
    void Draw(const char* golden)
    {
        D3D9::Rasterizer raster;
        raster.SetThreads(1);
        soft->SetDrawBackend(&raster);
        rs->BeginFrame();
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202838u, 1.0f, 0);
        rs->SetLighting(false);
        renderer->RenderFrame(nullptr);
        rs->EndFrame();
        soft->SetDrawBackend(nullptr);
        const D3D9::SurfaceView bb = D3D9::SurfaceContents(rs->GetBackBufferSurface());
        ASSERT_NE(bb.bits, nullptr);
        D3D9::Testing::ExpectGolden(std::string("QuorinEditor/World/Terrain/Render/tests/golden/") + golden,
                                    D3D9::Testing::OpaquePixels(bb), bb.width, bb.height);
    }
    TerrainDrawer& Drawer()
    {
        TerrainDrawer* d = GetTerrainRenderPathDrawer();
        EXPECT_NE(d, nullptr);
        return *d;
    }

    TerrainRenderParts parts;
    std::unique_ptr<World> world;
    std::unique_ptr<WorldRenderer> renderer;
    Texture* m_Layer = nullptr;
    RenderTest::ShaderCacheSwitches m_ShaderCache;
    RenderShaderHooks m_Hooks;
};

TEST_F(TerrainGolden, LitWithTheSampleEffect)
{
    Draw("terrain_lit.png");
    EXPECT_NE(Drawer().GetEffect(), nullptr);
    EXPECT_GT(Drawer().GetDraws(), 0);
}

TEST_F(TerrainGolden, AmbientColourTintsTheLitTerrain)
{
    Draw("terrain_lit.png");
    Drawer().GetEnvironment().SetAmbientColor(0xFFFFC080u);
    Draw("terrain_lit_warm.png");
}

TEST_F(TerrainGolden, LightmapIsBoundToTheCompoundMaskEachFrame)
{
    // A global texture "CompoundMask" with a constant slot of its own, as a common file declares it.
    Shader::Parameters& params = Shader::GetCommonParameters();
    ASSERT_EQ(params.m_ConstTextures.GetNumTextures(), 0);
    params.m_ConstTextures.SetNumTextures(1);
    const size_t count = params.m_Textures.size();
    params.AddTexture("CompoundMask", 0, -1, nullptr);
    ASSERT_EQ(params.m_Textures.back().SlotId, Shader::SLOT_CONSTANT);

    Draw("terrain_lit.png");
    EXPECT_EQ(params.m_ConstTextures.GetTexture(0), nullptr) << "no lightmap loaded";
    TerrainEnvironment& env = Drawer().GetEnvironment();
    env.SetTextureLoader([this](const char*, int) {
        m_Layer->m_nRefCount++;
        return m_Layer;
    });
    ASSERT_TRUE(env.SetLightmapTexture("terraingolden:lightmap.bmp"));
    Draw("terrain_lit.png");
    EXPECT_EQ(params.m_ConstTextures.GetTexture(0), m_Layer);
    ASSERT_TRUE(env.SetLightmapTexture(nullptr));
    Draw("terrain_lit.png");
    EXPECT_EQ(params.m_ConstTextures.GetTexture(0), nullptr);

    params.m_Textures.resize(count);
    params.m_ConstTextures.SetNumTextures(0);
}

TEST_F(TerrainGolden, DebugViews)
{
    const struct {
        bool vc, vca;
        int channel;
        const char* golden;
    } views[] = {
        {true, false, -1, "terrain_vertex_colours.png"},
        {true, true, -1, "terrain_vertex_alpha.png"},
        {false, false, 0, "terrain_channel0.png"},
        {false, false, 1, "terrain_channel1.png"},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.golden);
        r_terrain_showvc.SetBool(v.vc);
        r_terrain_showvca.SetBool(v.vca);
        r_terrain_showchnl.SetInt(v.channel);
        ASSERT_NE(rs->GetEditorVertexShader(), nullptr);
        Draw(v.golden);
        EXPECT_GT(Drawer().GetDraws(), 0);
    }
}

} // namespace
} // namespace Zint::RenderLevel

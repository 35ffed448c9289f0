// A small hilly terrain drawn through the World's render path on the software device, with the sample
// game's terrain effect: lit, and in each debug view (vertex colours, their alpha, the texture channels).
// Compared with golden images (ZINT_UPDATE_GOLDEN=1 writes them anew).
#include "World/Render/tests/RenderLevelFixture.h"

#include "World/Objects/Lights/PointLightObject.h"
#include "World/Objects/Lights/ProjectorLightObject.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/RenderTerrain.h"
#include "World/WorldKinds.h"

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
#include <filesystem>
#include <fstream>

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
    // m_Quads x m_Quads quads of hills; vertex colours from green to brown with the height, the alpha along X.
    void MakeHills(Terrain& t)
    {
        ::Zint::Test::GridShape g;
        g.columns = m_Quads;
        g.rows = m_Quads;
        g.spacing = m_Spacing;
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
    int m_Quads = 16;   // along each side
    float m_Spacing = 1.0f;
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
    // The sample's common file declares the global texture "CompoundMask" with a constant slot of its own.
    Shader::Parameters& params = Shader::GetCommonParameters();
    const int mask = params.FindTextureIndex("CompoundMask");
    ASSERT_GE(mask, 0);
    ASSERT_EQ(params.m_Textures[size_t(mask)].SlotId, Shader::SLOT_CONSTANT);
    const int slot = params.m_Textures[size_t(mask)].TextureIndex;

    Draw("terrain_lit.png");
    EXPECT_EQ(params.m_ConstTextures.GetTexture(slot), nullptr) << "no lightmap loaded";
    TerrainEnvironment& env = Drawer().GetEnvironment();
    env.SetTextureLoader([this](const char*, int) {
        m_Layer->m_nRefCount++;
        return m_Layer;
    });
    ASSERT_TRUE(env.SetLightmapTexture("terraingolden:lightmap.bmp"));
    Draw("terrain_lit.png");
    EXPECT_EQ(params.m_ConstTextures.GetTexture(slot), m_Layer);
    ASSERT_TRUE(env.SetLightmapTexture(nullptr));
    Draw("terrain_lit.png");
    EXPECT_EQ(params.m_ConstTextures.GetTexture(slot), nullptr);
}

// The editor's exit: the render path (a static) gives back what it holds from the server, the level's
// lightmap loaded through the server among it, before the server goes; otherwise the server deletes
// the texture as a leak and the path's teardown releases it a second time.
TEST_F(TerrainGolden, ReleasingThePathGivesItsLightmapBackWhileTheServerLives)
{
    Draw("terrain_lit.png");
    const std::string tga = (std::filesystem::temp_directory_path() /
                             (std::string("terrainpath_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tga"))
                                .string();
    std::ofstream(tga, std::ios::binary) << ::Zint::Test::TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFF808080u));
    const int before = rs->GetTextureCount();
    ASSERT_TRUE(Drawer().GetEnvironment().SetLightmapTexture(tga.c_str()));
    Texture* lightmap = Drawer().GetEnvironment().GetLightmapTexture();
    ASSERT_NE(lightmap, nullptr);
    EXPECT_EQ(rs->GetTextureCount(), before + 1);
    // A reference of the test's own shows how many the path gives back.
    const int refs = lightmap->m_nRefCount++;

    ReleaseTerrainRenderPath();
    EXPECT_EQ(GetTerrainRenderPathDrawer(), nullptr);
    EXPECT_EQ(lightmap->m_nRefCount, refs) << "released once";
    lightmap->Release();
    EXPECT_LT(rs->GetTextureCount(), before + 1);
    std::filesystem::remove(tga);

    // Still registered: the next use makes a drawer again, with nothing loaded.
    ASSERT_NE(GetRenderTerrain(), nullptr);
    TerrainEnvironment* again = GetWorldTerrainEnvironment();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetLightmapTexture(), nullptr);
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

// The hills under the sun's cascades: a box of the sample's default effect floats above them and casts.
class TerrainShadowGolden : public TerrainGolden {
protected:
    void SetUp() override
    {
        // Four render leaves of 12 x 12 units: the camera sees the nearest from about 10 to 24 along
        // its view, the farthest from about 25 to 41.
        m_Quads = 48;
        m_Spacing = 0.5f;
        TerrainGolden::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(world->RebuildQuadTree(64.0f, 64.0f, -20.0f, 40.0f, 8.0f));
        m_Sample = Shader::Effect::Get("default", 0);
        ASSERT_NE(m_Sample, nullptr);
        RenderableBuffer* b = ShadedBox(0xFFC08040u).Make(rs);
        ASSERT_NE(b, nullptr);
        m_Buffers.push_back(b);
        m_Model.skins = {{&NewMaterial(m_Sample)}};
        m_Model.AddMesh(0, b, {0});
        m_Model.AddMesh(1, b, {0});
        auto caster = std::make_unique<RenderBrush>();
        caster->Place({6.0f, 6.0f, 6.0f}, {3.0f, 1.0f, 3.0f});
        caster->slot.model = &m_Model;
        caster->m_flags |= BRUSH_CAST_SUN_SHADOW;
        m_Caster = caster.get();
        ASSERT_TRUE(world->AttachObject(m_Caster));
        caster.release();
        Vector3 sun(-0.3f, 1.0f, -0.2f);
        sun.Normalize();
        world->SetSunDirection(sun);
        m_Splits = r_csmsplits.GetInt();
        m_Distance = r_csmdist.GetFloat();
        m_MapSize = r_shadowmapsize.GetInt();
        r_csmsplits.SetInt(2);
        r_csmdist.SetFloat(30.0f);
        if (r_shadowmapsize.GetInt() < 1)
            r_shadowmapsize.SetInt(1024);
    }
    void TearDown() override
    {
        r_csmsplits.SetInt(m_Splits);
        r_csmdist.SetFloat(m_Distance);
        r_shadowmapsize.SetInt(m_MapSize);
        // The sample effect goes before the render server's shaders do.
        renderer.reset();
        world.reset();
        if (m_Sample)
            m_Sample->Release();
        m_Sample = nullptr;
        TerrainGolden::TearDown();
    }
    void DrawFrameOnly()
    {
        rs->BeginFrame();
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202838u, 1.0f, 0);
        rs->SetLighting(false);
        renderer->RenderFrame(nullptr);
        rs->EndFrame();
    }
    // One frame: the render states are as before it, the clip planes off, the back buffer the target.
    void ExpectFrameKeepsStates()
    {
        IDirect3DDevice9* device = rs->GetDevice();
        rs->BeginFrame();
        rs->SetRenderState(D3DRS_FOGENABLE, FALSE);
        rs->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        rs->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        DWORD before[RenderStateGuard::kNumStates];
        for (int i = 0; i < RenderStateGuard::kNumStates; ++i)
            device->GetRenderState(RenderStateGuard::kStates[i], &before[i]);
        renderer->RenderFrame(nullptr);
        for (int i = 0; i < RenderStateGuard::kNumStates; ++i) {
            DWORD after = 0;
            device->GetRenderState(RenderStateGuard::kStates[i], &after);
            EXPECT_EQ(after, before[i]) << "state " << int(RenderStateGuard::kStates[i]);
        }
        DWORD clipPlanes = 1;
        device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
        EXPECT_EQ(clipPlanes, 0u) << "the terrain's clip planes are off again";
        EXPECT_EQ(rs->GetCurrentRenderTarget(), nullptr);
        rs->EndFrame();
    }
    // The collected nodes by tag.
    struct NodeCounts {
        int receivers = 0, normal = 0, hidden = 0, split = 0, leftover = 0;
    };
    NodeCounts CountNodes()
    {
        NodeCounts c;
        IRenderTerrain* t = GetRenderTerrain();
        for (int n = 0; n < t->GetNumTerrainNodes(); ++n) {
            const int tag = t->GetTerrainNodeTag(n);
            c.receivers += tag == PASS_SHADOW_RECEIVER;
            c.normal += tag == PASS_OPAQUE;
            c.hidden += tag == 0;
            c.split += tag >= 1 && tag <= 6;
            c.leftover += tag == PASS_RECEIVER_LEFTOVER;
        }
        return c;
    }

    Shader::Effect* m_Sample = nullptr;
    RenderTest::TestModel m_Model;
    RenderBrush* m_Caster = nullptr;
    int m_Splits = 0, m_MapSize = 0;
    float m_Distance = 0.0f;
};

TEST_F(TerrainShadowGolden, CasterShadowFallsOnTheTerrain)
{
    Draw("terrain_shadow.png");
    const FrameStats& stats = renderer->GetStats();
    EXPECT_GE(stats.sunSplits, 1);
    EXPECT_GT(stats.sunCasters, 0);
    EXPECT_GE(stats.terrainSplits, 1);
    const NodeCounts c = CountNodes();
    EXPECT_GT(c.split, 0) << "receiver nodes take the cascade that finished them";
    EXPECT_EQ(c.receivers, 0) << "no receiver node is left untagged after the cascades";
}

TEST_F(TerrainShadowGolden, NodeTagsAndVariantsPerState)
{
    IRenderTerrain* terrain = GetRenderTerrain();
    ASSERT_NE(terrain, nullptr);
    // Receivers end a frame with the cascade that finished them (or 16 beyond the last one), the
    // nodes beyond the shadow distance with 17; the unseen ones are not drawn (0).
    const struct {
        int splits;
        float distance;
        bool split, normal, leftover;
    } cases[] = {
        {0, 30.0f, false, true, false},     // no cascades: every node normal
        {2, 1000.0f, true, false, false},   // every node within the cascades
        {2, 30.0f, true, false, true},      // the far leaf reaches beyond the last cascade
        {2, 5.0f, false, true, false},      // no node reaches the shadow distance
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "splits " << c.splits << " distance " << c.distance);
        r_csmsplits.SetInt(c.splits);
        r_csmdist.SetFloat(c.distance);
        DrawFrameOnly();
        const NodeCounts n = CountNodes();
        EXPECT_EQ(n.split > 0, c.split);
        EXPECT_EQ(n.normal > 0, c.normal);
        EXPECT_EQ(n.leftover > 0, c.leftover);
        EXPECT_EQ(n.receivers, 0);
        EXPECT_EQ(n.hidden + n.split + n.normal + n.leftover, terrain->GetNumTerrainNodes());
        for (int i = 0; i < terrain->GetNumTerrainNodes(); ++i) {
            const int tag = terrain->GetTerrainNodeTag(i);
            if (tag >= 1 && tag <= 6) {
                EXPECT_EQ(terrain->GetTerrainNodeVariant(i), 0x90000010u) << "receiver, with layers";
            } else if (tag == PASS_OPAQUE || tag == PASS_RECEIVER_LEFTOVER) {
                EXPECT_EQ(terrain->GetTerrainNodeVariant(i), 0x10000010u) << "normal, with layers";
                EXPECT_EQ(terrain->GetTerrainNodeSplit(i), -1);
            }
        }
    }
    // The lightmap bit goes into the normal variant only.
    TerrainEnvironment& env = Drawer().GetEnvironment();
    env.SetTextureLoader([this](const char*, int) {
        m_Layer->m_nRefCount++;
        return m_Layer;
    });
    ASSERT_TRUE(env.SetLightmapTexture("terraingolden:lightmap.bmp"));
    EXPECT_EQ(renderer->GetTerrainVariant(true), 0x90000010u);
    EXPECT_EQ(renderer->GetTerrainVariant(false), 0x30000010u);
    ASSERT_TRUE(env.SetLightmapTexture(nullptr));
    EXPECT_EQ(renderer->GetTerrainVariant(false), 0x10000010u);
}

TEST_F(TerrainShadowGolden, RenderStatesAreTheSameAfterTheTerrainSteps)
{
    ExpectFrameKeepsStates();
    EXPECT_GE(renderer->GetStats().terrainSplits, 1);
}

TEST_F(TerrainShadowGolden, PointLightsThatCastOnTheTerrainAddItsNodes)
{
    const bool shadows = r_shadows.GetBool();
    r_shadows.SetBool(false);
    auto owned = std::make_unique<PointLightObject>();
    const Vector3 at{6.0f, 4.0f, 6.0f};
    const uint32_t colour = 0xFFFF9040u;
    owned->SetPosition(&at);
    owned->SetRadius(6.0f);
    owned->PasteColor(&colour, nullptr);
    owned->SetLightFlag(LIGHT_CAST_SHADOWS, true);
    PointLightObject* light = owned.get();
    ASSERT_TRUE(world->AttachObject(light));
    owned.release();

    const struct {
        bool castTerrain, ownState;
        int passes;
    } cases[] = {
        {true, false, 0},   // the sample effect has no state for the pass: nothing is drawn twice
        {false, true, 0},
        {true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cast terrain " << c.castTerrain << " own state " << c.ownState);
        light->SetLightFlag(LIGHT_CAST_TERRAIN, c.castTerrain);
        DrawFrameOnly();   // the drawer exists and has its effect
        Shader::Effect* effect = Drawer().GetEffect();
        ASSERT_NE(effect, nullptr);
        // A state of the terrain's effect for a point light's pass (the effect goes with the drawer).
        if (c.ownState && !effect->GetRenderStates().count(Shader::COND_LIGHTPASS | 0x1))
            NewRenderState(effect, 1, Shader::COND_LIGHTPASS | 0x1);
        DrawFrameOnly();
        EXPECT_EQ(renderer->GetStats().lightPasses, 1);
        EXPECT_EQ(renderer->GetStats().terrainLightPasses, c.passes);
    }
    ExpectFrameKeepsStates();
    EXPECT_EQ(renderer->GetStats().terrainLightPasses, 1);
    r_shadows.SetBool(shadows);
}

TEST_F(TerrainShadowGolden, ProjectorsThatCastOnTheTerrainAddItsNodesInTheirFrustum)
{
    const bool shadows = r_shadows.GetBool();
    r_shadows.SetBool(false);
    const std::filesystem::path texture =
        std::filesystem::temp_directory_path() /
        ("zint-terrain-projector-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
         ".tga");
    {
        std::ofstream out(texture, std::ios::binary);
        out << ::Zint::Test::TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    }
    auto owned = std::make_unique<ProjectorLightObject>();
    const Vector3 at{6.0f, 10.0f, 6.0f};
    owned->SetPosition(&at);
    const Quaternion down = Quaternion::FromAxisAngle(1.5707964f, {1, 0, 0});
    owned->SetRotation(&down);
    ASSERT_TRUE(owned->SetProperty(owned->FindProperty("FarDist"), LuaValue::Float(1.5f)));
    ASSERT_TRUE(owned->SetProperty(owned->FindProperty("Fov"), LuaValue::Float(50.0f)));
    owned->SetTexture(texture.string().c_str());
    ASSERT_NE(owned->GetTexture(), nullptr);
    ProjectorLightObject* projector = owned.get();
    ASSERT_TRUE(world->AttachObject(projector));
    owned.release();

    for (bool cast : {false, true}) {
        SCOPED_TRACE(cast ? "casts on the terrain" : "does not cast on the terrain");
        projector->SetProjectorFlag(PROJ_CAST_TERRAIN, cast);
        DrawFrameOnly();
        Shader::Effect* effect = Drawer().GetEffect();
        ASSERT_NE(effect, nullptr);
        const uint32_t condition = Shader::COND_LIGHTPASS | 0x100;
        if (!effect->GetRenderStates().count(condition))
            NewRenderState(effect, 1, condition);
        DrawFrameOnly();
        EXPECT_EQ(renderer->GetStats().projectorPasses, 1);
        EXPECT_EQ(renderer->GetStats().terrainLightPasses, cast ? 1 : 0);
    }
    ExpectFrameKeepsStates();
    EXPECT_EQ(renderer->GetStats().terrainLightPasses, 1);
    r_shadows.SetBool(shadows);
    std::error_code ec;
    std::filesystem::remove(texture, ec);
}

} // namespace
} // namespace Zint::RenderLevel

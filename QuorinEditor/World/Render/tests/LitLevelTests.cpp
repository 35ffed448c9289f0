// The fixture level lit by the sun and two shadow-casting point lights: the main pass lights every
// object with its light list (the sun first), each point light then adds its light in a pass of its own
// over what it reaches, limited to its screen rectangle. The models' material is a shader pass that
// reads the light's colour, inverse radius and world position from the light set. Compared with a
// golden image; the render states are the same after the frame as before it.
#include "FixtureLevel.h"

#include "World/Objects/Lights/PointLightObject.h"
#include "World/Render/PostFilters.h"
#include "World/Render/RenderStateGuard.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <filesystem>

namespace Zint::RenderLevel {
namespace {

class LitLevelTest : public FixtureLevelTest {
protected:
    void SetUp() override
    {
        m_Cache = r_shadercache.GetBool();
        m_UseCache = r_shaderusecache.GetBool();
        r_shadercache.SetBool(false);
        r_shaderusecache.SetBool(false);
        FixtureLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        const float sun[3] = {0.55f, 0.55f, 0.6f}, ambient[3] = {0.1f, 0.1f, 0.1f};
        world->SetSunColors(sun, ambient, nullptr);
        warm = Light({-3, 2.5f, -4}, 7.0f, 0xFFFF9040u);
        cold = Light({6, 1.5f, -3}, 6.0f, 0xFF4080FFu);
    }
    void TearDown() override
    {
        FixtureLevelTest::TearDown();
        r_shadercache.SetBool(m_Cache);
        r_shaderusecache.SetBool(m_UseCache);
    }
    void PrepareLevel() override
    {
        UseLitEffect("litsh", "lit");
        if (HasFatalFailure())
            return;
        const Shader::Pass* pass = m_Effect->GetDefaultRenderState()->GetPass(0);
        ASSERT_TRUE(pass->GetVertexShaderObject() && pass->GetPixelShaderObject());
    }
    PointLightObject* Light(const Vector3& at, float radius, uint32_t colour)
    {
        auto light = std::make_unique<PointLightObject>();
        light->SetPosition(&at);
        light->SetRadius(radius);
        light->PasteColor(&colour, nullptr);
        light->SetLightFlag(LIGHT_CAST_SHADOWS, true);
        PointLightObject* raw = light.get();
        if (world->AttachObject(raw))
            light.release();
        return raw;
    }
    void OutsideCamera() { PerspectiveCamera({-1, 11, -19}, {0, 1, 2}); }

    PointLightObject *warm = nullptr, *cold = nullptr;
    bool m_Cache = false, m_UseCache = true;
};

TEST_F(LitLevelTest, SunAndTwoPointLights)
{
    OutsideCamera();
    Draw("lit_sun_two_points.png");
    const FrameStats& stats = renderer->GetStats();
    EXPECT_EQ(stats.lightPasses, 2);
    EXPECT_EQ(stats.scissoredLights, 2);
    EXPECT_GE(stats.lightPassObjects, 3) << "the ground and the tower under the warm light, the ground under the cold";
}

TEST_F(LitLevelTest, LightsWithoutShadowsJoinTheObjectsListsInstead)
{
    warm->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    cold->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    OutsideCamera();
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().lightPasses, 0);
    // The tower's list: the sun, then the point lights whose box reaches it, the warm one among them.
    const RenderLightSet* list = tower->slot.record.lights;
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count, 2);
    EXPECT_EQ(list->lights[0], renderer->GetSunLightSet().lights[0]);
    bool warmListed = false;
    for (int k = 1; k < list->count; ++k) {
        EXPECT_EQ(list->lights[k]->kind, 1);
        warmListed = warmListed || list->lights[k]->position.x == -3.0f;
    }
    EXPECT_TRUE(warmListed);
}

TEST_F(LitLevelTest, DisabledOrHiddenLightsAddNothing)
{
    warm->SetLightFlag(LIGHT_ENABLED, false);
    cold->SetFlag(OBJ_FLAG_HIDDEN, true);
    OutsideCamera();
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().lightPasses, 0);
}

TEST_F(LitLevelTest, RenderStatesAreTheSameAfterTheFrame)
{
    OutsideCamera();
    IDirect3DDevice9* device = rs->GetDevice();
    rs->BeginFrame();
    rs->SetRenderState(D3DRS_FOGENABLE, FALSE);
    rs->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rs->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    DWORD before[RenderStateGuard::kNumStates];
    for (int i = 0; i < RenderStateGuard::kNumStates; ++i)
        device->GetRenderState(RenderStateGuard::kStates[i], &before[i]);
    renderer->RenderFrame();
    ASSERT_EQ(renderer->GetStats().lightPasses, 2);
    for (int i = 0; i < RenderStateGuard::kNumStates; ++i) {
        DWORD after = 0;
        device->GetRenderState(RenderStateGuard::kStates[i], &after);
        EXPECT_EQ(after, before[i]) << "state " << int(RenderStateGuard::kStates[i]);
    }
    rs->EndFrame();
}

} // namespace
} // namespace Zint::RenderLevel

namespace Zint::RenderLevel {
namespace {

// Data shaders of the bloom for the test: the blur's passes sample once (the down and up sampling
// spread the light); the composite's vertex shader passes the quad through.
const char* const kPassVertex = R"(// <version: vs_2_0>
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = pos;
    o.uv = uv;
    return o;
}
)";
const char* const kPassPixel = R"(// <version: ps_2_0>
sampler2D Source;
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Source, uv);
}
)";

class BloomLevelTest : public LitLevelTest {
protected:
    void SetUp() override
    {
        LitLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"PostProcessBlur.psh", "BlurGauss.psh", "Downsample4x.psh"})
            m_ps.Write(name, kPassPixel);
        for (const char* name : {"PostProcessOffsets.vsh", "BlurGauss.vsh", "Downsample4x.vsh", "PostProcessSimple.vsh"})
            m_vs.Write(name, kPassVertex);
        if (!rs->GetQuadBuffer())
            rs->CreateBufferPools();
        InstallBlurPostProcessHook();
    }
    void TearDown() override
    {
        RenderShaderHooks hooks = GetRenderShaderHooks();
        hooks.createBlurPostProcess = nullptr;
        SetRenderShaderHooks(hooks);
        r_showglow.SetBool(false);
        LitLevelTest::TearDown();
    }
    RenderTest::ShaderFolder m_ps{"ps"}, m_vs{"vs"};
};

TEST_F(BloomLevelTest, GlowOnAddsTheBlurredPicture)
{
    world->GetPostFilter().glowEnabled = true;
    OutsideCamera();
    Draw("lit_bloom.png");
    EXPECT_TRUE(renderer->GetPostFilters().IsAvailable(PostPass::Bloom)) << Joined();
    EXPECT_EQ(renderer->GetStats().lightPasses, 2);
}

TEST_F(BloomLevelTest, MissingBloomShaderKeepsTheLevelsGlowSwitch)
{
    std::filesystem::remove(m_vs.Path("PostProcessSimple.vsh"));
    world->GetPostFilter().glowEnabled = true;
    OutsideCamera();
    DrawFrame();
    EXPECT_FALSE(renderer->GetPostFilters().IsAvailable(PostPass::Bloom));
    EXPECT_TRUE(world->GetPostFilter().glowEnabled) << "the saved setting stays as the user set it";
    EXPECT_TRUE(log.Saw("WARNING: Failed to initialize PostProcessSimple.vsh vertex shader"));
}

} // namespace
} // namespace Zint::RenderLevel

namespace Zint::RenderLevel {
namespace {

TEST_F(LitLevelTest, EditorOverlaysListTheirObjectsInOrderWithTheirColours)
{
    OutsideCamera();
    warm->SetFlag(OBJ_FLAG_SELECTED, true);
    const bool showSelected = r_showselected.GetBool();
    r_showselected.SetBool(true);
    DrawFrame();
    std::vector<OverlayItem> items;
    renderer->CollectOverlays(items);
    int lights = 0, areas = 0, portals = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            EXPECT_LE(items[i - 1].step, items[i].step) << "drawn in the table's order";
        const OverlayItem& it = items[i];
        if (it.object == warm) {
            EXPECT_EQ(it.step, OVERLAY_LIGHTS);
            EXPECT_EQ(it.color, 0xFFFF0000u);
            EXPECT_EQ(it.flag, 1);
            ++lights;
        } else if (it.object == cold) {
            EXPECT_EQ(it.color, cold->GetColor());
            EXPECT_EQ(it.flag, 0);
            ++lights;
        } else if (it.step == OVERLAY_VISAREAS) {
            EXPECT_EQ(it.color, 0x64F08C37u);
            ++areas;
        } else if (it.step == OVERLAY_PORTALS) {
            EXPECT_EQ(it.color, 0u) << "portals draw in their own colours";
            ++portals;
        }
    }
    EXPECT_EQ(lights, 2);
    EXPECT_GE(areas, 1);
    EXPECT_GE(portals, 1);

    // Switched off, hidden, or on a frozen layer while r_hidefrozen is on: not drawn.
    r_showselected.SetBool(false);
    cold->SetFlag(OBJ_FLAG_HIDDEN, true);
    DrawFrame();
    renderer->CollectOverlays(items);
    for (const OverlayItem& it : items) {
        EXPECT_NE(it.object, cold);
        if (it.object == warm)
            EXPECT_NE(it.color, 0xFFFF0000u) << "selection shown only with r_showselected";
    }
    const bool lightsOn = r_showlights.GetBool(), areasOn = r_visarea.GetBool();
    r_showlights.SetBool(false);
    r_visarea.SetBool(false);
    DrawFrame();
    renderer->CollectOverlays(items);
    for (const OverlayItem& it : items) {
        EXPECT_NE(it.step, OVERLAY_LIGHTS);
        EXPECT_NE(it.step, OVERLAY_VISAREAS);
    }
    r_showlights.SetBool(lightsOn);
    r_visarea.SetBool(areasOn);
    r_showselected.SetBool(showSelected);
}

} // namespace
} // namespace Zint::RenderLevel

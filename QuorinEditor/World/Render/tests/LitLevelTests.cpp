// The fixture level lit by the sun and two shadow-casting point lights: the main pass lights every
// object with its light list (the sun first), each point light then adds its light in a pass of its own
// over what it reaches, limited to its screen rectangle. The models' material is a shader pass that
// reads the light's colour, inverse radius and world position from the light set. Compared with a
// golden image; the render states are the same after the frame as before it.
#include "FixtureLevel.h"
#include "PostPassFixture.h"

#include "World/Objects/Lights/PointLightObject.h"
#include "World/Objects/Lights/ProjectorLightObject.h"
#include "World/Render/PostFilters.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/ShadowMaps.h"
#include "World/Render/ShadowReceivers.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/BlurPostProcess.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderObjects.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace Zint::RenderLevel {
namespace {

// Base of the fixtures below, which extend SetUp, TearDown and PrepareLevel in layers. A failed
// ASSERT leaves just the function it is in, so each layer checks HasFatalFailure after calling its
// base and stops there.
class LitLevelTest : public FixtureLevelTest {
protected:
    void SetUp() override
    {
        // The switches go off before the base sets up the level and come back after the base has
        // torn it down, so the level's whole life runs with the same setting.
        m_ShaderCache.Off();
        FixtureLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        const float sun[3] = {0.55f, 0.55f, 0.6f}, ambient[3] = {0.1f, 0.1f, 0.1f};
        world->SetSunColors(sun, ambient, nullptr);
        // Tests recognise this light in the render sets by its x of -3, so moving it means
        // changing those checks as well as the golden images.
        warm = Light({-3, 2.5f, -4}, 7.0f, 0xFFFF9040u);
        cold = Light({6, 1.5f, -3}, 6.0f, 0xFF4080FFu);
    }
    void TearDown() override
    {
        FixtureLevelTest::TearDown();
        m_ShaderCache.Restore();
    }
    void PrepareLevel() override
    {
        UseLitEffect("litsh", "lit");
        if (HasFatalFailure())
            return;
        // Checks for both shader objects here, so that a shader that failed to compile shows up as
        // that and not as a picture that differs.
        const Shader::Pass* pass = m_Effect->GetDefaultRenderState()->GetPass(0);
        ASSERT_TRUE(pass->GetVertexShaderObject() && pass->GetPixelShaderObject());
    }
    // Creates a light, attaches it to the world and returns a borrowed pointer. The colour is
    // packed as alpha, red, green, blue.
    PointLightObject* Light(const Vector3& at, float radius, uint32_t colour)
    {
        auto light = std::make_unique<PointLightObject>();
        light->SetPosition(&at);
        light->SetRadius(radius);
        light->PasteColor(&colour, nullptr);
        // Casting shadows is what gives a light a pass of its own. Tests that want it in the
        // objects' light lists, or replaced by a mask, clear this flag again.
        light->SetLightFlag(LIGHT_CAST_SHADOWS, true);
        PointLightObject* raw = light.get();
        // The world takes the light over when attaching succeeds; release then keeps the local
        // pointer from deleting it a second time.
        if (world->AttachObject(raw))
            light.release();
        return raw;
    }
    // The distance tables further down depend on this position: the warm light is about 17.4 units
    // away and the projector about 14.3. Moving the camera would shift those limits as well as the
    // golden images.
    void OutsideCamera() { PerspectiveCamera({-1, 11, -19}, {0, 1, 2}); }
    // One frame: the render states, the target and the viewport are as before; with cameraTransforms
    // the device also has the frame camera's view and projection again.
    void ExpectFrameRestoresStates(bool cameraTransforms)
    {
        IDirect3DDevice9* device = rs->GetDevice();
        // The frame stays open until the comparisons are done, because the states are read between
        // RenderFrame and EndFrame.
        rs->BeginFrame();
        // Gives four states known values first, so the comparison doesn't depend on what an
        // earlier frame left behind.
        rs->SetRenderState(D3DRS_FOGENABLE, FALSE);
        rs->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        rs->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        rs->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // The snapshot is read from the device itself, as are the values after the frame, so the
        // comparison covers what is really set there.
        DWORD before[RenderStateGuard::kNumStates];
        for (int i = 0; i < RenderStateGuard::kNumStates; ++i)
            device->GetRenderState(RenderStateGuard::kStates[i], &before[i]);
        renderer->RenderFrame();
        for (int i = 0; i < RenderStateGuard::kNumStates; ++i) {
            DWORD after = 0;
            device->GetRenderState(RenderStateGuard::kStates[i], &after);
            EXPECT_EQ(after, before[i]) << "state " << int(RenderStateGuard::kStates[i]);
        }
        // The depth test is compared with the literal value set above, independently of the
        // snapshot and of which states the guard's table lists.
        DWORD zFunc = 0;
        device->GetRenderState(D3DRS_ZFUNC, &zFunc);
        EXPECT_EQ(zFunc, DWORD(D3DCMP_LESSEQUAL));
        // Starts at 1 so that a read which leaves the variable alone can't pass for planes
        // switched off.
        DWORD clipPlanes = 1;
        device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
        EXPECT_EQ(clipPlanes, 0u) << "the cascades' clip planes are off again";
        // Null stands for the back buffer, so no shadow map or other target may still be bound.
        EXPECT_EQ(rs->GetCurrentRenderTarget(), nullptr);
        D3DVIEWPORT9 viewport{};
        device->GetViewport(&viewport);
        EXPECT_EQ(viewport.X, 0u);
        EXPECT_EQ(viewport.Y, 0u);
        EXPECT_EQ(viewport.Width, rs->GetWidth());
        EXPECT_EQ(viewport.Height, rs->GetHeight());
        // Optional because the caller knows which passes ran: the shadow and projector tests ask
        // for it, the plain light and shadow mask tests do not.
        if (cameraTransforms) {
            D3DXMATRIX view{}, projection{};
            device->GetTransform(D3DTS_VIEW, &view);
            device->GetTransform(D3DTS_PROJECTION, &projection);
            Camera& camera = *world->GetView(0)->GetCamera();
            // Compares the matrices byte for byte, so the device must hold the camera's own
            // values; a matrix recomputed with a small rounding difference would fail.
            EXPECT_EQ(std::memcmp(&view, &camera.GetViewMatrix(), sizeof view), 0);
            EXPECT_EQ(std::memcmp(&projection, &camera.GetProjectionMatrix(), sizeof projection), 0);
        }
        rs->EndFrame();
    }

    // Borrowed pointers to lights the world owns; they are set in SetUp and must not be deleted by
    // a test.
    PointLightObject *warm = nullptr, *cold = nullptr;
    RenderTest::ShaderCacheSwitches m_ShaderCache;
};

TEST_F(LitLevelTest, SunAndTwoPointLights)
{
    OutsideCamera();
    Draw("lit_sun_two_points.png");
    const FrameStats& stats = renderer->GetStats();
    // The sun isn't counted here, since it is drawn in the main pass; two point lights give two
    // passes.
    EXPECT_EQ(stats.lightPasses, 2);
    EXPECT_EQ(stats.scissoredLights, 2);
    EXPECT_GE(stats.lightPassObjects, 3) << "the ground and the tower under the warm light, the ground under the cold";
}

TEST_F(LitLevelTest, LightsWithoutShadowsJoinTheObjectsListsInstead)
{
    // With no shadow casters left, no light needs a separate pass, and both become candidates for
    // the lists the main pass uses.
    warm->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    cold->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    OutsideCamera();
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().lightPasses, 0);
    // The tower's list: the sun, then the point lights whose box reaches it, the warm one among them.
    const RenderLightSet* list = tower->slot.record.lights;
    // The slot record holds what the last frame used for this object, so it can be read just after
    // DrawFrame.
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count, 2);
    // Compares pointers: the object's list refers to the same sun entry as the shared sun set.
    EXPECT_EQ(list->lights[0], renderer->GetSunLightSet().lights[0]);
    bool warmListed = false;
    // Starts at 1 to skip the sun. The order of the point lights isn't fixed by the test, so it
    // searches the list for the warm one.
    for (int k = 1; k < list->count; ++k) {
        EXPECT_EQ(list->lights[k]->kind, 1);
        warmListed = warmListed || list->lights[k]->position.x == -3.0f;
    }
    EXPECT_TRUE(warmListed);
}

TEST_F(LitLevelTest, DisabledOrHiddenLightsAddNothing)
{
    // The two lights are taken out in different ways, one by its light flag and one by the
    // object's hidden flag. A count of zero therefore proves that both are respected.
    warm->SetLightFlag(LIGHT_ENABLED, false);
    cold->SetFlag(OBJ_FLAG_HIDDEN, true);
    OutsideCamera();
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().lightPasses, 0);
}

TEST_F(LitLevelTest, RenderStatesAreTheSameAfterTheFrame)
{
    OutsideCamera();
    ExpectFrameRestoresStates(false);
    // Makes sure the light passes really ran; a frame that skipped them would keep its states
    // without testing anything.
    EXPECT_EQ(renderer->GetStats().lightPasses, 2);
}

} // namespace
} // namespace Zint::RenderLevel

namespace Zint::RenderLevel {
namespace {

// The blur's passes sample once (the down and up sampling spread the light); the composite's vertex
// shader passes the quad through.
class BloomLevelTest : public LitLevelTest {
protected:
    // Sets up what the bloom pass needs on top of the lit level: its shader files, the quad buffer
    // and the hook that creates the blur. The files must be there before the first frame asks for
    // them.
    void SetUp() override
    {
        LitLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"PostProcessBlur.psh", "BlurGauss.psh", "Downsample4x.psh"})
            m_ps.Write(name, kPassPixelShader);
        for (const char* name : {"PostProcessOffsets.vsh", "BlurGauss.vsh", "Downsample4x.vsh", "PostProcessSimple.vsh"})
            m_vs.Write(name, kPassVertexShader);
        // The pools are created just when missing, because the render server may already have
        // them.
        if (!rs->GetQuadBuffer())
            rs->CreateBufferPools();
        // The hook is shared state outside the fixture, so TearDown has to take it out again.
        InstallBlurPostProcessHook();
    }
    void TearDown() override
    {
        // Reads the whole set of hooks, clears one and writes the set back, which leaves the other
        // hooks as they were.
        RenderShaderHooks hooks = GetRenderShaderHooks();
        hooks.createBlurPostProcess = nullptr;
        SetRenderShaderHooks(hooks);
        // A console variable outlives the test; switching it off here keeps glow out of the tests
        // that follow.
        r_showglow.SetBool(false);
        LitLevelTest::TearDown();
    }
    RenderTest::ShaderFolder m_ps{"ps"}, m_vs{"vs"};
};

TEST_F(BloomLevelTest, GlowOnAddsTheBlurredPicture)
{
    // Glow is switched on through the level's own post filter settings, the same switch the next
    // test expects to find unchanged after a failure.
    world->GetPostFilter().glowEnabled = true;
    OutsideCamera();
    Draw("lit_bloom.png");
    // Asked after the drawing, so it tells whether bloom could be set up, apart from whether the
    // picture matches.
    EXPECT_TRUE(renderer->GetPostFilters().IsAvailable(PostPass::Bloom)) << Joined();
    EXPECT_EQ(renderer->GetStats().lightPasses, 2);
}

TEST_F(BloomLevelTest, MissingBloomShaderKeepsTheLevelsGlowSwitch)
{
    // SetUp has written the file, so it is removed before the first frame tries to load it. The
    // blur's own shaders stay, which limits the failure to the composite.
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

// A light the ground has a baked shadow mask for leaves the ground's light list and lights it in the
// shadow-mask pass instead, unless the mask leaves 98 % or more lit or its texture is not loaded.
TEST_F(LitLevelTest, ShadowMasksStandInForTheirLights)
{
    // A shadow caster would be drawn in its own pass, so both lights give that up. Just the warm
    // one may then be replaced by a mask; the cold one stays an ordinary listed light.
    warm->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    cold->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    warm->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
    OutsideCamera();
    // 0.979 lies just under the limit and is replaced, 0.98 lies on it and is not. The last row
    // has a low enough area but no loaded texture.
    const struct {
        float area;
        bool loaded;
        bool replaced;
    } cases[] = {{0.5f, true, true}, {0.979f, true, true}, {0.98f, true, false}, {0.5f, false, false}};
    for (const auto& c : cases) {
        // Entry 0 has no light and the warm light sits in entry 1, so a replacement sets bit 1 <<
        // 1 = 0x2. The last field, 2, is the mask channel checked below.
        ground->lightmaps = {{nullptr}, {warm, c.area, c.loaded, 2}};
        DrawFrame();
        const FrameStats& stats = renderer->GetStats();
        EXPECT_EQ(stats.shadowMaskBrushes, c.replaced ? 1 : 0) << c.area;
        // An unreplaced light must leave no brush behind in the list, not even one from the round
        // before; the rest of the checks would have nothing to look at.
        if (!c.replaced) {
            EXPECT_TRUE(renderer->GetPartlyBakedBrushes().empty());
            continue;
        }
        ASSERT_EQ(renderer->GetPartlyBakedBrushes().size(), 1u);
        EXPECT_EQ(renderer->GetPartlyBakedBrushes()[0].first, ground);
        EXPECT_EQ(renderer->GetPartlyBakedBrushes()[0].second, 0x2u) << "the second lightmap";
        EXPECT_EQ(stats.shadowMaskLights, 1);
        const RenderLightSet* set = ground->slot.record.lights;
        ASSERT_NE(set, nullptr);
        // The mask pass has a light set of its own that holds just the replaced light, so neither
        // the sun nor the cold light is in it.
        ASSERT_EQ(set->count, 1);
        EXPECT_EQ(set->lights[0]->position.x, -3.0f) << "the warm light";
        // Each light takes three vectors and the channel vectors follow after all of them. With
        // one light that is index 3 * 1 = 3, whose first component is the channel 2.
        EXPECT_EQ(set->colors[3 * set->count][0], 2.0f) << "its mask's channel after the three light vectors";
        EXPECT_EQ(ground->slot.record.condition, Shader::COND_SHADOWMASK);
    }
}

TEST_F(LitLevelTest, RenderStatesAreTheSameAfterTheShadowMaskPass)
{
    warm->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    warm->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
    // This time the warm light is in entry 0. The loaded state is left to its default, and the
    // count below confirms that the mask is used.
    ground->lightmaps = {{warm, 0.5f}};
    OutsideCamera();
    ExpectFrameRestoresStates(false);
    EXPECT_EQ(renderer->GetStats().shadowMaskBrushes, 1);
}

TEST_F(LitLevelTest, ShadowMaskLightsStopAtTenPerBrush)
{
    // The fixture's own lights are switched off so that just the lamps below compete for the ten
    // places.
    warm->SetLightFlag(LIGHT_ENABLED, false);
    cold->SetLightFlag(LIGHT_ENABLED, false);
    std::vector<PointLightObject*> lamps;
    // Eleven lamps stand one unit apart from x = -5 to x = 5, one more than the limit.
    for (int i = 0; i < 11; ++i) {
        PointLightObject* lamp = Light({float(i) - 5.0f, 1.0f, -5.0f}, 3.0f, 0xFF808080u);
        lamp->SetLightFlag(LIGHT_CAST_SHADOWS, false);
        lamp->SetLightFlag(LIGHT_USE_SHADOW_MASK, true);
        lamps.push_back(lamp);
    }
    OutsideCamera();
    // The first round sits exactly on the limit and must not warn; the second goes one over it.
    for (int masks : {10, 11}) {
        ground->lightmaps.clear();
        for (int i = 0; i < masks; ++i)
            ground->lightmaps.push_back({lamps[size_t(i)], 0.5f});
        // A lamp without a mask is switched off. Otherwise lamp 10 would stay an enabled light in
        // the first round although the ground has no mask for it.
        for (size_t i = 0; i < lamps.size(); ++i)
            lamps[i]->SetLightFlag(LIGHT_ENABLED, int(i) < masks);
        // The log is emptied each round, so a warning can only belong to the frame drawn next.
        log.Clear();
        DrawFrame();
        EXPECT_EQ(renderer->GetStats().shadowMaskLights, 10) << masks;
        // Works in both directions: the warning must appear with eleven masks and must be absent
        // with ten.
        EXPECT_EQ(log.Saw("WARNING: Limit of 10 smask lights per brush exceeded for brush <" +
                          std::string(ground->GetName()) + ">"),
                  masks > 10);
    }
}

TEST_F(LitLevelTest, EditorOverlaysListTheirObjectsInOrderWithTheirColours)
{
    OutsideCamera();
    warm->SetFlag(OBJ_FLAG_SELECTED, true);
    // Console variables are shared between tests, so the old value is kept here and put back at
    // the end.
    const bool showSelected = r_showselected.GetBool();
    r_showselected.SetBool(true);
    DrawFrame();
    std::vector<OverlayItem> items;
    renderer->CollectOverlays(items);
    int lights = 0, areas = 0, portals = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // The steps may repeat but never go down, which is the order the overlays are drawn in.
        if (i > 0)
            EXPECT_LE(items[i - 1].step, items[i].step) << "drawn in the table's order";
        const OverlayItem& it = items[i];
        // The selected light is drawn in solid red with flag 1, while the other one keeps its own
        // colour and has flag 0.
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
    // Each light must appear once: a duplicate entry would raise the count, a missing one lower
    // it.
    EXPECT_EQ(lights, 2);
    EXPECT_GE(areas, 1);
    EXPECT_GE(portals, 1);

    // Switched off, hidden, or on a frozen layer while r_hidefrozen is on: not drawn.
    r_showselected.SetBool(false);
    cold->SetFlag(OBJ_FLAG_HIDDEN, true);
    DrawFrame();
    // The same vector is passed in again, so the call has to replace its contents; an entry of the
    // hidden light left from the first frame would fail the check below.
    renderer->CollectOverlays(items);
    for (const OverlayItem& it : items) {
        EXPECT_NE(it.object, cold);
        // The light is still flagged as selected. Just the display switch has changed, and that
        // alone must take the red away.
        if (it.object == warm)
            EXPECT_NE(it.color, 0xFFFF0000u) << "selection shown only with r_showselected";
    }
    // Both switches are read before either is changed, so the values restored below are the ones
    // from before the test.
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

namespace Zint::RenderLevel {
namespace {

// Data shaders of the shadowed material. The depth pass writes the depth the light sees. The receiving
// pass lights like the plain one and darkens what a caster hides: from the sun through the cascade's
// texture matrix (TProjectmapID1) and "DepthBias", keeping only what lies between the cascade's two
// planes (TProjectmapID2 gives the distances to them); from a point light through its cube face cell of the
// atlas, chosen by the direction's largest axis in the shader (the software device samples cube
// textures as plain ones, so the indirection cube is not read here), and "LightParamsQ".
const char* const kDepthVertex = R"(// <version: vs_3_0>
float4x4 TWorldViewProjection;
struct VS_OUT { float4 pos : POSITION; float2 depth : TEXCOORD0; };
VS_OUT VS(float4 pos : POSITION)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.depth = o.pos.zw;
    return o;
}
)";
// Writes depth after the division by w into the red, green and blue channels; the receiver shaders
// read it back from red. The division is done per pixel because z / w can't be interpolated as a
// plain varying.
const char* const kDepthPixel = R"(// <version: ps_3_0>
float4 PS(float2 depth : TEXCOORD0) : COLOR
{
    float z = depth.x / depth.y;
    return float4(z, z, z, 1);
}
)";
// Hands the shadow and plane coordinates over undivided, since the pixel shader divides by w
// itself. The world position comes from three dot products with the rows of TWorld and serves the
// point light's falloff and face choice.
const char* const kReceiverVertex = R"(// <version: vs_3_0>
float4x4 TWorldViewProjection;
float4 TWorld[3];
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;
struct VS_OUT
{
    float4 pos : POSITION;
    float4 color : COLOR0;
    float3 world : TEXCOORD0;
    float4 shadow : TEXCOORD1;
    float4 planes : TEXCOORD2;
};
VS_OUT VS(float4 pos : POSITION, float4 color : COLOR0)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.world = float3(dot(pos, TWorld[0]), dot(pos, TWorld[1]), dot(pos, TWorld[2]));
    o.shadow = mul(pos, TProjectmapID1);
    o.planes = mul(pos, TProjectmapID2);
    o.color = color;
    return o;
}
)";
// An inverse radius of 0 marks the sun: falloff becomes 1 and shadow keeps a quarter of the light,
// while a point light's shadow is black. The atlas has three columns for the x, y and z axes and
// two rows for the positive and negative side, 512 texels each. A direction of (-3, 1, 1) has x as
// its largest axis and is negative, so it reads the cell at (0, 512) with v = (1, 1, 3) and
// compares depth at vz = 3.
const char* const kReceiverPixel = R"(// <version: ps_3_0>
float4 LightPosition : register(c20);
float4 LightColour : register(c21);
float4 DepthBias : register(c22);
float4 LightParamsQ : register(c23);
sampler2D ShadowBuffer : register(s0);
float4 PS(float4 color : COLOR0, float3 world : TEXCOORD0, float4 shadow : TEXCOORD1, float4 planes : TEXCOORD2) : COLOR
{
    clip(min(planes.x, planes.y));
    float3 d = world - LightPosition.xyz;
    float falloff = saturate(1 - length(d) * LightColour.w);
    float w = shadow.w + (1 - step(0.000001, abs(shadow.w)));
    float2 uv = shadow.xy / w;
    float inside = step(0, uv.x) * step(uv.x, 1) * step(0, uv.y) * step(uv.y, 1);
    float stored = tex2D(ShadowBuffer, uv).r * DepthBias.y + DepthBias.z;
    float sunLit = 1 - inside * step(stored, shadow.z / w);
    float3 a = abs(d);
    float wx = step(a.y, a.x) * step(a.z, a.x);
    float wy = (1 - wx) * step(a.z, a.y);
    float wz = 1 - wx - wy;
    float3 s = step(0, d);
    float3 v = wx * lerp(float3(d.z, d.y, -d.x), float3(-d.z, d.y, d.x), s.x)
             + wy * lerp(float3(d.x, d.z, -d.y), float3(d.x, -d.z, d.y), s.y)
             + wz * lerp(float3(-d.x, d.y, -d.z), d, s.z);
    float vz = max(v.z, 0.001);
    float2 ndc = v.xy * 0.98442 / vz;
    float2 cell = float2(wy + 2 * wz, wx * (1 - s.x) + wy * (1 - s.y) + wz * (1 - s.z)) * 512;
    float2 texel = cell + float2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y) * 512;
    float pointStored = tex2D(ShadowBuffer, texel / float2(1536, 1024)).r;
    float pointLit = 1 - step(pointStored + 0.002, LightParamsQ.x - LightParamsQ.y / vz);
    float isPoint = step(0.000001, LightColour.w);
    float lit = lerp(sunLit, pointLit, isPoint);
    float shade = lit + (1 - lit) * 0.25 * (1 - isPoint);
    return float4(color.rgb * LightColour.rgb * falloff * shade, 1);
}
)";

// Adds shadows to the lit level in a fixed order: register the shader parameters, let the base
// build the level and its effect, then set the sun, the casters and the cascade distance.
// PrepareLevel looks the parameters up by name, so they must exist by then.
class ShadowedLevelTest : public LitLevelTest {
protected:
    void SetUp() override
    {
        // The shader list's common parameters the shadow passes feed (before the renderer finds them).
        Shader::Parameters& params = Shader::GetCommonParameters();
        const float zero[4] = {};
        // The common parameters outlive a single test, so a name is added just when it isn't there
        // yet; a second test would otherwise register it twice.
        for (const char* name : {"DepthBias", "LightParamsQ"})
            if (params.FindVector(name) < 0)
                params.AddVector(name, zero);
        const struct {
            const char* name;
            int index;
        } textures[] = {{"ShadowBuffer", 0}, {"IndirectionMap", 1}};
        // The index goes into the upper 16 bits next to the slot flag, so IndirectionMap becomes 1
        // << 16 combined with SLOT_CORE.
        for (const auto& t : textures)
            if (params.FindTextureIndex(t.name) < 0)
                params.AddTexture(t.name, -1, t.index << 16 | Shader::SLOT_CORE, nullptr);
        LitLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        // Border addressing on all axes gives lookups outside the map the border colour, where
        // wrapping would bring in depth from the opposite edge.
        SamplerDesc point;
        point.addressU = point.addressV = point.addressW = D3DTADDRESS_BORDER;
        params.FindTexture("ShadowBuffer")->SamplerIndex = rs->GetSamplerIndex(point, true);
        Vector3 sun(-0.6f, 0.75f, 0.3f);
        // The direction is given by hand and is slightly too long, its squared length being
        // 1.0125, so it is brought to unit length before use.
        sun.Normalize();
        world->SetSunDirection(sun);
        // The ground isn't in this list, so it receives the sun's shadows without casting any.
        for (RenderBrush* brush : {tower, inA, wall, seenInB, byWindow, hiddenInB})
            brush->m_flags |= BRUSH_CAST_SUN_SHADOW;
        // Three cascades over the level's 40 units.
        m_Distance = r_csmdist.GetFloat();
        r_csmdist.SetFloat(40.0f);
    }
    void TearDown() override
    {
        // Puts the distance back even when SetUp stopped early; m_Distance then still has its
        // initial value.
        r_csmdist.SetFloat(m_Distance);
        LitLevelTest::TearDown();
    }
    void PrepareLevel() override
    {
        // The base creates the effect that the shadow states below are added to, so it has to come
        // first.
        LitLevelTest::PrepareLevel();
        if (HasFatalFailure())
            return;
        // The name given here is the prefix in the shader paths, as in "shadowsh:Depth.vsh". The
        // files are written before Compile asks for them.
        m_ShadowFolder = std::make_unique<RenderTest::ShaderFolder>("shadowsh");
        m_ShadowFolder->Write("Depth.vsh", kDepthVertex);
        m_ShadowFolder->Write("Depth.psh", kDepthPixel);
        m_ShadowFolder->Write("Receiver.vsh", kReceiverVertex);
        m_ShadowFolder->Write("Receiver.psh", kReceiverPixel);
        Shader::Parameters& params = Shader::GetCommonParameters();

        Shader::RenderState* depth = new Shader::RenderState();
        Shader::Pass* pass = depth->AddNewPass();
        // The version word 0xFFFE0300 is Direct3D's token for vs_3_0 and 0xFFFF0300 the one for
        // ps_3_0; they must agree with the version comment at the top of each shader.
        pass->SetVertexShader("shadowsh:Depth.vsh", 0xFFFE0300u, nullptr);
        pass->SetPixelShader("shadowsh:Depth.psh", 0xFFFF0300u, nullptr);
        ASSERT_TRUE(pass->Compile());
        m_Effect->SetSpecialRenderState(1, depth);
        // Drops this function's own reference once the effect has been given the state.
        depth->Release();

        // The state is chosen by its condition, kReceiverPending, which the test later looks for
        // in the tower's record. It already has a pass, unlike the depth state above.
        Shader::RenderState* receiver = NewRenderState(m_Effect, 1, kReceiverPending);
        pass = receiver->GetPass(0);
        pass->SetVertexShader("shadowsh:Receiver.vsh", 0xFFFE0300u, nullptr);
        pass->SetPixelShader("shadowsh:Receiver.psh", 0xFFFF0300u, nullptr);
        Shader::LightBinding position, colour;
        // The registers have to match the shader source: the light's position goes to c20 and its
        // colour, with the inverse radius in w, to c21.
        position.Register = 20;
        position.LightCount = 1;
        // The upper four bits select which of the light's vectors is bound: 2 for the position
        // here, 1 for the colour below.
        position.KindGroup = 2 << 4 | 1;
        colour.Register = 21;
        colour.LightCount = 1;
        colour.KindGroup = 1 << 4 | 1;
        pass->AddLightBinding(position);
        pass->AddLightBinding(colour);
        pass->SetFlags(Shader::Pass::PASS_HAS_LIGHTS);
        // DepthBias and LightParamsQ change from pass to pass, so they are bound as dynamic states
        // that refer to the common parameters by index and not as fixed constants.
        for (const auto& [name, reg] : {std::pair{"DepthBias", 22}, std::pair{"LightParamsQ", 23}}) {
            Shader::DynamicState ds;
            ds.Kind = Shader::DynamicState::PIXEL_CONSTANT;
            ds.ParamType[0] = Shader::Pass::DSTATE_PARAM_VECTOR;
            ds.Index[0] = params.FindVector(name);
            ds.Register = uint8_t(reg);
            pass->AddDynamicState(ds);
        }
        // Stage 0 corresponds to the shader's sampler s0.
        pass->AddTexture(0, uint32_t(params.FindTextureIndex("ShadowBuffer")));
        // Comes last, after the shaders, bindings, states and texture have been set on the pass.
        ASSERT_TRUE(pass->Compile());
    }
    // Kept as a member so that the projector fixture can write its own shaders into the same
    // folder.
    std::unique_ptr<RenderTest::ShaderFolder> m_ShadowFolder;
    float m_Distance = 1000.0f;
};

TEST_F(ShadowedLevelTest, SunCascadesAndPointLightShadows)
{
    OutsideCamera();
    // The lights' editor overlays would be drawn into the golden image, so they are off while it
    // is made; the test after this one covers them.
    const bool lights = r_showlights.GetBool();
    r_showlights.SetBool(false);
    Draw("lit_shadows.png");
    r_showlights.SetBool(lights);
    const FrameStats& stats = renderer->GetStats();
    EXPECT_GE(stats.sunSplits, 1);
    EXPECT_GT(stats.sunCasters, 0);
    EXPECT_GT(stats.sunReceivers, 0);
    EXPECT_EQ(stats.shadowedPointLights, 2);
    EXPECT_GT(stats.shadowFaces, 0);
    // Shadows don't add passes: each point light still lights the level once.
    EXPECT_EQ(stats.lightPasses, 2);
    EXPECT_GT(tower->slot.record.shadowQueues, 0) << "the tower casts";
    // Tests for all bits of kReceiverPending and allows others beside them, which shows the tower
    // was drawn with the receiver state and not with the plain material.
    EXPECT_EQ(tower->slot.record.condition & kReceiverPending, kReceiverPending) << Joined();
}

// The editor overlays over the shadowed level: the lights' radius circles and the box of the selected
// light (its red comes from the editor pixel shader, which the tests go without).
TEST_F(ShadowedLevelTest, EditorOverlaysOverTheShadowedLevel)
{
    if (!rs->GetQuadBuffer())
        rs->CreateBufferPools();   // the immediate lines' vertex pool
    OutsideCamera();
    // Selecting the warm light brings in its box; the cold light stays unselected, so the picture
    // has both kinds.
    warm->SetFlag(OBJ_FLAG_SELECTED, true);
    const bool showSelected = r_showselected.GetBool();
    r_showselected.SetBool(true);
    Draw("lit_shadows_overlays.png");
    r_showselected.SetBool(showSelected);
}

TEST_F(ShadowedLevelTest, RenderStatesAreTheSameAfterTheShadowPasses)
{
    OutsideCamera();
    // The light passes end on the device with the frame camera (the overlays draw with it).
    ExpectFrameRestoresStates(true);
    // The two counts confirm that cascades and cube faces were really drawn, since they are what
    // changes the target, viewport and clip planes.
    EXPECT_GE(renderer->GetStats().sunSplits, 1);
    EXPECT_GT(renderer->GetStats().shadowFaces, 0);
}

// Each receiver is drawn with the first cascade whose far plane it lies wholly in front of; one that
// reaches past the last cascade is drawn once more beyond it without shadow.
TEST_F(ShadowedLevelTest, ReceiversTakeTheCascadeThatHoldsThem)
{
    OutsideCamera();
    DrawFrame();
    const std::vector<float>& splits = renderer->GetShadowSettings().splitDistances;
    // Three cascades have four boundaries: entry i is where cascade i begins and entry i + 1 where
    // it ends.
    ASSERT_EQ(splits.size(), 4u);
    EXPECT_FLOAT_EQ(splits.back(), 40.0f);
    Camera& camera = *world->GetView(0)->GetCamera();
    const std::vector<ObjectClass*>& receivers = renderer->GetShadowReceivers();
    ASSERT_FALSE(receivers.empty());
    std::set<int> tags;
    for (ObjectClass* object : receivers) {
        Box3 box;
        object->GetAABB(&box);
        Vector3 corners[8];
        box.GetCorners(corners);
        // The largest depth of the eight box corners along the camera's forward axis. This is
        // depth and not straight distance, because the cascades are cut by planes across the view.
        float farthest = 0.0f;
        for (const Vector3& c : corners)
            farthest = std::max(farthest, (c - camera.GetPosition()).Dot(camera.GetForward()));
        int expected = PASS_RECEIVER_LEFTOVER;
        // Tags count from 1. If the far planes lay at 10, 20 and 40, a box reaching to 12 would
        // miss the first limit of 9.99, pass the second of 19.98 and get tag 2. The search stops
        // at the first cascade that holds it.
        for (int i = 0; i < 3 && expected == PASS_RECEIVER_LEFTOVER; ++i)
            if (farthest < splits[size_t(i) + 1] * 0.999f)
                expected = i + 1;
        // Within 0.05 of the first two inner boundaries rounding could decide either way, so such
        // an object isn't judged.
        if (std::fabs(farthest - splits[1]) < 0.05f || std::fabs(farthest - splits[2]) < 0.05f)
            continue;   // on a boundary
        EXPECT_EQ(renderer->GetReceiverTag(object), expected) << object->GetName() << " reaches " << farthest;
        tags.insert(renderer->GetReceiverTag(object));
    }
    EXPECT_EQ(renderer->GetReceiverTag(ground), PASS_RECEIVER_LEFTOVER) << "the ground reaches past 40";
    // Without this the loop could pass with all receivers in one cascade and show little about the
    // choice.
    EXPECT_GE(tags.size(), 2u) << "the level spans more than one cascade";
    EXPECT_EQ(renderer->GetStats().sunSplits, 3);
}

TEST_F(ShadowedLevelTest, ShadowsOffOrNoCastersDrawNoCascade)
{
    OutsideCamera();
    r_shadows.SetBool(false);
    DrawFrame();
    // Switched on again right after the frame, because the second half of the test needs shadows
    // enabled and the variable is shared.
    r_shadows.SetBool(true);
    EXPECT_EQ(renderer->GetStats().sunSplits, 0);
    EXPECT_EQ(renderer->GetStats().shadowFaces, 0) << "no point-light shadows either";
    EXPECT_EQ(renderer->GetStats().lightPasses, 2) << "the lights still add their light";
    EXPECT_TRUE(renderer->GetShadowReceivers().empty());

    // Nothing casts: no cascade, the receivers are drawn without a shadow lookup.
    for (RenderBrush* brush : {tower, inA, wall, seenInB, byWindow, hiddenInB})
        brush->m_flags &= ~uint32_t(BRUSH_CAST_SUN_SHADOW);
    // Brushes cast when their flag is set, but this entity casts unless its flag is set, so it is
    // changed the other way round.
    behindWall->m_entityFlags |= IWorldEntity::ENTITY_NO_SUN_SHADOW;
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().sunSplits, 0);
    EXPECT_FALSE(renderer->GetShadowReceivers().empty());
    // With no cascade to belong to, the receivers carry the general receiver tag instead of a
    // cascade number.
    for (ObjectClass* object : renderer->GetShadowReceivers())
        EXPECT_EQ(renderer->GetReceiverTag(object), PASS_SHADOW_RECEIVER);
}

TEST_F(ShadowedLevelTest, OnlyShadowCastingPointLightsRenderFaces)
{
    OutsideCamera();
    // Just the warm light still casts; the cold one moves to the objects' light lists, which is
    // why a single light pass remains.
    cold->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().shadowedPointLights, 1);
    EXPECT_EQ(renderer->GetStats().lightPasses, 1);
    const int faces = renderer->GetStats().shadowFaces;
    EXPECT_GT(faces, 0);
    // One light has one cube, so six faces is the most it can draw.
    EXPECT_LE(faces, 6);
    ShadowMaps& maps = renderer->GetShadowMaps();
    ASSERT_NE(maps.GetShadowMap(), nullptr);
    // Both indirection maps must exist although the receiver shader here picks the atlas cell
    // itself.
    EXPECT_NE(maps.GetIndirectionMap(0), nullptr);
    EXPECT_NE(maps.GetIndirectionMap(1), nullptr);
}

// A caster the camera does not see still throws its shadow into a cascade.
TEST_F(ShadowedLevelTest, CastersOutOfViewCastIntoTheCascades)
{
    RenderBrush* pillar = Brush({-16, 4, -4}, {2, 8, 2}, 0xFFA0A0A0u);   // left of the view, its shadow in it
    pillar->m_flags |= BRUSH_CAST_SUN_SHADOW;
    OutsideCamera();
    DrawFrame();
    EXPECT_EQ(pillar->slot.record.count, 0) << "the camera does not see it";
    // Visibility for the camera and for the cascades is decided separately: the record's count is
    // 0, yet the pillar has been queued for shadows.
    EXPECT_GT(pillar->slot.record.shadowQueues, 0) << "it is drawn into a cascade";
    pillar->m_flags &= ~uint32_t(BRUSH_CAST_SUN_SHADOW);
    // The value isn't expected to be cleared in a frame that doesn't queue the brush, so an
    // unchanged number means it wasn't queued again.
    const int before = pillar->slot.record.shadowQueues;
    DrawFrame();
    EXPECT_EQ(pillar->slot.record.shadowQueues, before) << "not without its caster flag";
}

// The cube faces a point light casts with, and its view and shadow distances (ten world units each;
// the warm light is about 17 from the camera).
TEST_F(ShadowedLevelTest, PointLightFacesAndDistances)
{
    OutsideCamera();
    // Leaves the warm light as the one shadow caster, so the pass and face counts below belong to
    // it alone.
    cold->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    // A distance of 0 means no limit. A view distance of 1 reaches 10 units, short of the 17 to
    // the camera, and removes the light; the same shadow distance removes just its shadow. A
    // shadowed count of -1 isn't checked.
    const struct {
        const char* what;
        uint32_t faces;
        float viewDist, shadowDist;
        int passes, shadowed, maxFaces;
    } cases[] = {
        {"every face", 0xFFFFFFFFu, 0, 0, 1, 1, 6},
        {"no face", 0, 0, 0, 1, 0, 0},
        {"face 0 only", 0x1, 0, 0, 1, -1, 1},
        {"beyond its view distance", 0xFFFFFFFFu, 1.0f, 0, 0, 0, 0},
        {"beyond its shadow distance", 0xFFFFFFFFu, 0, 1.0f, 1, 0, 0},
        {"within both", 0xFFFFFFFFu, 5.0f, 5.0f, 1, 1, 6},
    };
    for (const auto& c : cases) {
        // All three settings are written in each round, so nothing carries over from the row
        // before.
        warm->m_ShadowFaces = c.faces;
        warm->m_ViewDist = c.viewDist;
        warm->m_ShadowDist = c.shadowDist;
        DrawFrame();
        const FrameStats& stats = renderer->GetStats();
        EXPECT_EQ(stats.lightPasses, c.passes) << c.what;
        if (c.shadowed >= 0)
            EXPECT_EQ(stats.shadowedPointLights, c.shadowed) << c.what;
        // An upper limit, because the number of faces drawn can be lower than the number allowed.
        EXPECT_LE(stats.shadowFaces, c.maxFaces) << c.what;
    }
}

// Data shaders of what a projector lights: its texture through TProjectmapID1 inside its frustum, and
// with shadows the projector's depth in the shadow map through TProjectmapID2.
const char* const kProjectorVertex = R"(// <version: vs_3_0>
float4x4 TWorldViewProjection;
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;
struct VS_OUT { float4 pos : POSITION; float4 color : COLOR0; float4 proj : TEXCOORD0; float4 shadow : TEXCOORD1; };
VS_OUT VS(float4 pos : POSITION, float4 color : COLOR0)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.proj = mul(pos, TProjectmapID1);
    o.shadow = mul(pos, TProjectmapID2);
    o.color = color;
    return o;
}
)";
// Has no version line, since PrepareLevel puts one in front, with or without the SHADOWED define,
// and gets two shaders from one text. Points behind the projector have a w below zero and are cut
// by the last step in inside. The 0.002 taken off the depth keeps a surface from shadowing itself
// through rounding.
const char* const kProjectorPixel = R"(
float4 LightColour : register(c21);
sampler2D ShadowBuffer : register(s0);
sampler2D ProjectorTexture : register(s1);
float4 PS(float4 color : COLOR0, float4 proj : TEXCOORD0, float4 shadow : TEXCOORD1) : COLOR
{
    float w = max(proj.w, 0.000001);
    float2 uv = proj.xy / w;
    float inside = step(0, uv.x) * step(uv.x, 1) * step(0, uv.y) * step(uv.y, 1) * step(0.000001, proj.w);
    float lit = 1;
#ifdef SHADOWED
    float sw = max(shadow.w, 0.000001);
    lit = step(shadow.z / sw - 0.002, tex2D(ShadowBuffer, shadow.xy / sw).r);
#endif
    return float4(color.rgb * tex2D(ProjectorTexture, uv).rgb * LightColour.rgb * inside * lit, 1);
}
)";

// Builds on the shadowed level with a single projector pointing down. It registers its texture
// parameter before the base runs, for the same reason as the base does, and turns the point lights
// off so that the light seen comes from the sun and the projector.
class ProjectorLevelTest : public ShadowedLevelTest {
protected:
    void SetUp() override
    {
        Shader::Parameters& params = Shader::GetCommonParameters();
        if (params.FindTextureIndex("ProjectorTexture") < 0)
            params.AddTexture("ProjectorTexture", -1, 2 << 16 | Shader::SLOT_CORE, nullptr);
        ShadowedLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        warm->SetLightFlag(LIGHT_ENABLED, false);
        cold->SetLightFlag(LIGHT_ENABLED, false);
        // Stripes of red, white and blue across the projection.
        std::vector<uint32_t> pixels(16 * 16);
        // Columns 0 to 4 are red, 5 to 10 white and 11 to 15 blue. The two sides differ, so a
        // mirrored projection would show in the golden image.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels[size_t(y * 16 + x)] = x < 5 ? 0xFFFF4040u : x < 11 ? 0xFFFFFFFFu : 0xFF4060FFu;
        // A file of this test's own: the tests of the fixture may run at the same time.
        m_Texture = std::filesystem::temp_directory_path() /
                    ("zint-projector-stripes-" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".tga");
        {
            // The inner scope closes the file, so its contents are complete on disk before
            // SetTexture reads it.
            std::ofstream out(m_Texture, std::ios::binary);
            out << ::Zint::Test::TgaBytes(16, 16, pixels);
        }
        projector = std::make_unique<ProjectorLightObject>();
        const Vector3 at(-3, 9, -5);
        projector->SetPosition(&at);
        // A quarter turn about the x axis, 1.5707964 being half of pi, which points the projector
        // at the ground.
        const Quaternion down = Quaternion::FromAxisAngle(1.5707964f, {1, 0, 0});
        projector->SetRotation(&down);
        // The properties are looked up by name, and the assertion stops the test if one can't be
        // set.
        ASSERT_TRUE(projector->SetProperty(projector->FindProperty("FarDist"), LuaValue::Float(1.2f)));
        ASSERT_TRUE(projector->SetProperty(projector->FindProperty("Fov"), LuaValue::Float(50.0f)));
        projector->SetTexture(m_Texture.string().c_str());
        // A projector without a texture adds no pass, so a failed load is caught here and not as
        // an unexplained zero in the statistics.
        ASSERT_NE(projector->GetTexture(), nullptr);
        projector->SetLightFlag(LIGHT_CAST_SHADOWS, true);
        ASSERT_TRUE(world->AttachObject(projector.get()));
        // The unique_ptr covers the assertions above. Once the world has the projector, m_Owned is
        // the pointer to use and the unique_ptr is empty.
        m_Owned = projector.release();
    }
    void TearDown() override
    {
        // The level goes first and the texture file after it. The error code form of remove
        // doesn't throw, even if SetUp stopped before the file was written.
        ShadowedLevelTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(m_Texture, ec);
    }
    void PrepareLevel() override
    {
        ShadowedLevelTest::PrepareLevel();
        if (HasFatalFailure())
            return;
        m_ShadowFolder->Write("Projector.vsh", kProjectorVertex);
        m_ShadowFolder->Write("ProjectorLit.psh", (std::string("// <version: ps_3_0>\n") + kProjectorPixel).c_str());
        m_ShadowFolder->Write("ProjectorShadowed.psh",
                              (std::string("// <version: ps_3_0>\n#define SHADOWED 1\n") + kProjectorPixel).c_str());
        Shader::Parameters& params = Shader::GetCommonParameters();
        // Two states differ by COND_SHADOWS and by their pixel shader. The renderer can then pick
        // the shadowed one or the plain one for a projector, as the tests below check through the
        // tower's record.
        for (const auto& [condition, pixel] :
             {std::pair{Shader::COND_LIGHTPASS | 0x100u, "shadowsh:ProjectorLit.psh"},
              std::pair{Shader::COND_LIGHTPASS | 0x100u | Shader::COND_SHADOWS, "shadowsh:ProjectorShadowed.psh"}}) {
            Shader::Pass* pass = NewRenderState(m_Effect, 1, condition)->GetPass(0);
            pass->SetVertexShader("shadowsh:Projector.vsh", 0xFFFE0300u, nullptr);
            pass->SetPixelShader(pixel, 0xFFFF0300u, nullptr);
            Shader::LightBinding colour;
            colour.Register = 21;
            colour.LightCount = 1;
            colour.KindGroup = 1 << 4 | 1;
            pass->AddLightBinding(colour);
            pass->SetFlags(Shader::Pass::PASS_HAS_LIGHTS);
            // Stages 0 and 1 match the samplers s0 and s1 in the shader text. Both variants bind
            // the shadow map, though just the shadowed one reads it.
            pass->AddTexture(0, uint32_t(params.FindTextureIndex("ShadowBuffer")));
            pass->AddTexture(1, uint32_t(params.FindTextureIndex("ProjectorTexture")));
            ASSERT_TRUE(pass->Compile());
        }
    }
    std::unique_ptr<ProjectorLightObject> projector;
    ProjectorLightObject* m_Owned = nullptr;
    std::filesystem::path m_Texture;
};

TEST_F(ProjectorLevelTest, ProjectorLightsWhatItsFrustumReachesWithShadows)
{
    OutsideCamera();
    const bool lights = r_showlights.GetBool();
    r_showlights.SetBool(false);
    Draw("lit_projector.png");
    r_showlights.SetBool(lights);
    const FrameStats& stats = renderer->GetStats();
    EXPECT_EQ(stats.projectorPasses, 1);
    EXPECT_GE(stats.projectorObjects, 2) << "the ground and the tower under it";
    EXPECT_EQ(stats.shadowedProjectors, 1);
    // Confirms that the projector isn't counted among the point light passes.
    EXPECT_EQ(stats.lightPasses, 0) << "the point lights are off";
}

TEST_F(ProjectorLevelTest, ProjectorsWithoutTextureOrOutOfSightOrOffAddNothing)
{
    OutsideCamera();
    // Each case takes away one condition for drawing a projector, and the changes are undone after
    // its frame.
    const struct {
        const char* what;
        std::function<void(ProjectorLightObject&)> change;
    } cases[] = {
        {"no texture", [](ProjectorLightObject& p) { p.SetTexture(nullptr); }},
        {"disabled", [](ProjectorLightObject& p) { p.SetLightFlag(LIGHT_ENABLED, false); }},
        {"hidden", [](ProjectorLightObject& p) { p.SetFlag(OBJ_FLAG_HIDDEN, true); }},
    };
    for (const auto& c : cases) {
        c.change(*m_Owned);
        DrawFrame();
        EXPECT_EQ(renderer->GetStats().projectorPasses, 0) << c.what;
        // Restores all three settings whichever was changed, so the next case starts from a
        // projector that would draw.
        m_Owned->SetTexture(m_Texture.string().c_str());
        m_Owned->SetLightFlag(LIGHT_ENABLED, true);
        m_Owned->SetFlag(OBJ_FLAG_HIDDEN, false);
    }
    // Without shadows it still lights, from its unshadowed state.
    m_Owned->SetLightFlag(LIGHT_CAST_SHADOWS, false);
    DrawFrame();
    EXPECT_EQ(renderer->GetStats().projectorPasses, 1);
    EXPECT_EQ(renderer->GetStats().shadowedProjectors, 0);
    // The exact condition without the shadow bit, which proves that the tower used the unshadowed
    // state.
    EXPECT_EQ(tower->slot.record.condition, Shader::COND_LIGHTPASS | 0x100u);
}

// Its view and shadow distances, ten world units each (the projector is about 14 from the camera).
TEST_F(ProjectorLevelTest, ProjectorViewAndShadowDistances)
{
    OutsideCamera();
    // Limits of 1 and 2 reach 10 and 20 units, on either side of the 14 to the camera. A view
    // distance of 1 removes the whole pass, while a shadow distance of 1 keeps the pass and drops
    // its shadow.
    const struct {
        float viewDist, shadowDist;
        int passes, shadowed;
    } cases[] = {{0, 0, 1, 1}, {1.0f, 0, 0, 0}, {2.0f, 0, 1, 1}, {0, 1.0f, 1, 0}, {0, 2.0f, 1, 1}};
    for (const auto& c : cases) {
        m_Owned->m_ViewDist = c.viewDist;
        m_Owned->m_ShadowDist = c.shadowDist;
        DrawFrame();
        EXPECT_EQ(renderer->GetStats().projectorPasses, c.passes) << c.viewDist << " " << c.shadowDist;
        EXPECT_EQ(renderer->GetStats().shadowedProjectors, c.shadowed) << c.viewDist << " " << c.shadowDist;
    }
}

TEST_F(ProjectorLevelTest, RenderStatesAreTheSameAfterTheProjectorPass)
{
    OutsideCamera();
    ExpectFrameRestoresStates(true);
    // Makes sure that a projector pass took place between the two readings of the states.
    EXPECT_EQ(renderer->GetStats().projectorPasses, 1);
}

} // namespace
} // namespace Zint::RenderLevel

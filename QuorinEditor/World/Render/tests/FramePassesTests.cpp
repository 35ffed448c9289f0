// The frame's image passes in the fixture level: the sky and the alpha it writes, the glow list, ambient
// occlusion, the colour table, the depth map and the refraction copy; every pass leaves the render and
// sampler states as it found them.
#include "PostPassFixture.h"

#include "World/LevelFiles.h"
#include "World/Render/FramePasses.h"
#include "World/Render/PostFilters.h"
#include "World/Render/RenderStateGuard.h"
#include "World/Render/ScreenPass.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace Zint::RenderLevel {
namespace {

// Draws frames of the fixture level and judges the image passes by three things: the per-frame
// counters of FramePasses, the warnings in the log, and pixels read back from the surfaces. Most
// tests change a setting or the data on disk, draw again and compare the counters. A pass that
// lacks its data stays off until its state is released or reset, so the order of writing data and
// drawing matters.
class FramePassesTest : public PostLevelTest {
protected:
    void TearDown() override
    {
        // Console variables outlive a test. The refraction test ends with r_depthmap off, and the
        // last one leaves HDR targets set.
        renderer->SetHdrTargets(nullptr);
        r_ssao.SetBool(true);
        r_depthmap.SetBool(true);
        PostLevelTest::TearDown();
    }
    FramePasses& Passes() { return renderer->GetFramePasses(); }
    SkySettings& Sky() { return world->GetLevelFiles().m_Sky; }
    // The back buffer's pixel (ARGB) after the last frame.
    uint32_t BackPixel(UINT x, UINT y)
    {
        const D3D9::SurfaceView bb = D3D9::SurfaceContents(rs->GetBackBufferSurface());
        // Stays 0 when the surface gives no bits or the point lies outside, so a failed read shows
        // up as alpha 0, which no case expects.
        uint32_t p = 0;
        if (bb.bits && x < bb.width && y < bb.height)
            std::memcpy(&p, bb.bits + size_t(y) * bb.pitch + size_t(x) * 4, 4);
        return p;
    }
};

TEST_F(FramePassesTest, SkyBehindTheLevel)
{
    Sky().enabled = true;
    world->GetTerrain().SetBackgroundColor(0xFF90B0D8u);
    OutsideCamera();
    Draw("sky_level.png");
    EXPECT_EQ(Passes().GetStats().skies, 1);
    r_sky.SetBool(false);
    DrawFrame();
    EXPECT_EQ(Passes().GetStats().skies, 0) << "r_sky off";
    // The TearDown above does not touch r_sky, so the test puts it back itself.
    r_sky.SetBool(true);
}

TEST_F(FramePassesTest, SkyWritesTheGlowAlphaOnlyWhileGlowIsOn)
{
    Sky().enabled = true;
    OutsideCamera();
    struct Case {
        bool glow;
        uint32_t skyFactor;
        uint32_t alpha;
    };
    // With glow off the factor 90 is ignored and the sky is opaque at 255; with glow on the factor
    // itself becomes the alpha, 90 or 255.
    const Case cases[] = {{false, 90, 255}, {true, 90, 90}, {true, 255, 255}};
    for (const Case& c : cases) {
        world->GetPostFilter().glowEnabled = c.glow;
        world->GetPostFilter().glowSkyFactor = c.skyFactor;
        UINT width = 0, height = 0;
        RasterizedFrame(width, height);
        // The point lies close to the top left corner, where the sky shows. Shifting ARGB by 24
        // leaves the alpha byte, so 0x5A in front reads as 90.
        EXPECT_EQ(BackPixel(4, 2) >> 24, c.alpha) << "glow " << c.glow << ", sky factor " << c.skyFactor;
        // The helper must give the same value as the drawn pixel, so that the formula and the pass
        // cannot drift apart.
        EXPECT_EQ(SkyPass::SkyAlpha(c.glow, c.skyFactor), c.alpha);
    }
}

TEST_F(FramePassesTest, SkyProjectionLiesAtTheFarEndOfTheDepthRange)
{
    Camera& camera = PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    const Matrix far = SkyPass::FarProjection(camera.GetProjectionMatrix());
    for (float z : {1.0f, 100.0f, 40000.0f}) {
        // A point straight ahead, (0, 0, z, 1) as a row vector, needs only these four matrix
        // entries; clip z divided by clip w is its depth.
        const float clipZ = z * far.m[2][2] + far.m[3][2], clipW = z * far.m[2][3] + far.m[3][3];
        const float depth = clipZ / clipW;
        // At z = 1 the depth may still be near 0. From z = 100 on it has to be above 0.98, behind
        // nearly everything in the level, and must not pass 1, where it would be clipped away.
        EXPECT_GT(depth, z > 1.0f ? 0.98f : -0.01f) << z;
        EXPECT_LE(depth, 1.0f) << z;
    }
}

TEST_F(FramePassesTest, GlowListIsBlurredAndAddedOrDrawnPlainlyInSecondaryFrames)
{
    GlowBrush({2, 1.5f, -4}, {1.5f, 3, 1.5f}, 0xFFFFC040u);
    OutsideCamera();
    Draw("glow_level.png");
    EXPECT_EQ(Passes().GetStats().glows, 1) << Joined();
    EXPECT_EQ(Passes().GetStats().plainGlowLists, 0);

    // A target of the caller's makes the next frame a secondary one. RenderFrame is called
    // directly, between BeginFrame and EndFrame, with the back buffer bound again before the end.
    RenderTarget target;
    ASSERT_TRUE(target.Create(160, 100, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, RT_DEFAULT_DEPTH));
    rs->BeginFrame();
    rs->SetRenderTarget(&target, false);
    renderer->RenderFrame();
    rs->SetRenderTarget(nullptr, false);
    rs->EndFrame();
    // The counters start anew with each frame: glows falls from 1 back to 0, and the same list is
    // now counted as drawn plainly.
    EXPECT_EQ(Passes().GetStats().glows, 0);
    EXPECT_EQ(Passes().GetStats().plainGlowLists, 1);
}

TEST_F(FramePassesTest, AmbientOcclusionShownAlone)
{
    // The data must be there before the first frame, because a frame that misses it turns the pass
    // off for those that follow.
    WriteOcclusionData();
    world->GetPostFilter().ssaoEnabled = true;
    world->GetPostFilter().ssaoDebug = true;
    OutsideCamera();
    Draw("ssao_debug.png");
    EXPECT_EQ(Passes().GetStats().depthMaps, 1);
    EXPECT_EQ(Passes().GetStats().ssao, 1) << Joined();
}

TEST_F(FramePassesTest, AmbientOcclusionNeedsItsDataAndTheDepthMap)
{
    world->GetPostFilter().ssaoEnabled = true;
    OutsideCamera();
    // No shaders or filter texture: the pass is off for the session; r_ssao and the level's switch stay.
    DrawFrame();
    EXPECT_EQ(Passes().GetStats().ssao, 0);
    EXPECT_TRUE(r_ssao.GetBool());
    EXPECT_TRUE(world->GetPostFilter().ssaoEnabled);
    EXPECT_TRUE(log.Saw("WARNING: Failed to open textures:ssaofilter.tga for ambient occlusion.."));
    // The second frame shows that the pass stays off and that the frame goes on without it.
    DrawFrame();
    EXPECT_EQ(Passes().GetStats().ssao, 0);

    WriteOcclusionData();
    // Writing the files alone does not bring the pass back; its availability has to be reset as
    // well.
    renderer->GetPostFilters().ResetAvailability();   // as a device reset does
    r_depthmap.SetBool(false);
    DrawFrame();
    EXPECT_EQ(Passes().GetStats().depthMaps, 0);
    EXPECT_EQ(Passes().GetStats().ssao, 0) << "no depth map";
    // Switching the depth map on is enough here, without another reset: a missing depth map holds
    // the pass back for that frame only, unlike missing data.
    r_depthmap.SetBool(true);
    DrawFrame();
    EXPECT_EQ(Passes().GetStats().ssao, 1) << Joined();
}

TEST_F(FramePassesTest, ColourTableOverThePicture)
{
    WriteTableData();
    ASSERT_TRUE(renderer->GetPostFilters().SetPostFilterVolumeTexture(rs, "textures:warm.dds")) << Joined();
    world->GetPostFilter().tableAlpha = 0.7f;
    OutsideCamera();
    Draw("table_filter.png");
    EXPECT_EQ(Passes().GetStats().tableFilters, 1) << Joined();

    // A missing shader: the pass goes for the session, the level keeps its alpha.
    std::filesystem::remove(m_ps.Path("PostFilterTable.psh"));
    // Lets go of the loaded shader, so that the next frame has to load it again and finds the file
    // gone.
    Passes().Release();
    DrawFrame();
    EXPECT_EQ(Passes().GetStats().tableFilters, 0);
    // The failure must not be written into the level's settings, or it would be kept with the
    // level.
    EXPECT_EQ(world->GetPostFilter().tableAlpha, 0.7f);
    EXPECT_TRUE(log.Saw("WARNING: Failed to initialize PostFilterTable.psh pixel shader"));
}

TEST_F(FramePassesTest, DepthMapTargetAndItsFailure)
{
    OutsideCamera();
    UINT width = 0, height = 0;
    // The frame is rasterized here because the depth values are read back below, not just the
    // counters.
    RasterizedFrame(width, height);
    EXPECT_EQ(Passes().GetStats().depthMaps, 1);
    RenderTarget* map = Passes().GetDepthMap().GetTarget();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 320u);
    EXPECT_EQ(map->GetHeight(), 200u);
    EXPECT_FALSE(Passes().GetDepthMap().HasOwnDepth()) << "the back buffer is not multisampled";
    // Far pixels keep the cleared depth; the ground in front is nearer.
    const D3D9::SurfaceView view = D3D9::SurfaceContents(map->GetRenderSurface());
    ASSERT_NE(view.bits, nullptr);
    float top = 0, bottom = 0;
    // Each pixel is one 4-byte float. The first sample is row 2, column 4, in the sky; the second
    // is the third row from the bottom (197 of 200), column 160, in the middle of the ground.
    std::memcpy(&top, view.bits + 2 * view.pitch + 4 * 4, 4);
    std::memcpy(&bottom, view.bits + size_t(view.height - 3) * view.pitch + 160 * 4, 4);
    // An exact comparison is right here, since nothing was drawn over the cleared value.
    EXPECT_EQ(top, 1.0f);
    EXPECT_LT(bottom, 1.0f);
    EXPECT_GT(bottom, 0.0f);

    // A device without single-float targets: the warning, no depth map this session, r_depthmap kept.
    Passes().Release();
    auto& targets = D3D9::ScenarioOf(rs->GetD3D())->adapters[0].targetFormats;
    const std::vector<D3DFORMAT> before = targets;
    // targets is a reference into the adapter's own list, so erasing the format changes what the
    // device reports. The copy taken before puts it back at the end.
    std::erase(targets, D3DFMT_R32F);
    DrawFrame();
    // Two frames are drawn so that the count of 1 below proves the warning is not repeated.
    DrawFrame();
    EXPECT_TRUE(r_depthmap.GetBool());
    EXPECT_EQ(Passes().GetStats().depthMaps, 0);
    EXPECT_EQ(log.Count("WARNING: Failed to create depth buffer render target (320,200)"), 1);
    targets = before;
}

TEST_F(FramePassesTest, RefractionCopyAndItsTextureMatrix)
{
    const Matrix t = RefractionPass::ClipToTexture();
    struct Case {
        float x, y, z, u, v, depth;
    };
    // The matrix takes -1..1 to 0..1 on each axis and turns y over: u = (x + 1) / 2, v = (1 - y) /
    // 2, depth = (z + 1) / 2. The corner (-1, 1, 0) gives (0, 0, 0.5).
    const Case cases[] = {{-1, 1, 0, 0, 0, 0.5f}, {1, -1, 1, 1, 1, 1.0f}, {0, 0, -1, 0.5f, 0.5f, 0.0f}};
    for (const Case& c : cases) {
        const Vector3 p = t.TransformPoint({c.x, c.y, c.z});
        EXPECT_FLOAT_EQ(p.x, c.u);
        EXPECT_FLOAT_EQ(p.y, c.v);
        EXPECT_FLOAT_EQ(p.z, c.depth);
    }
    OutsideCamera();
    // A whole frame has to come first, because the copy below uses the depth map that it makes.
    DrawFrame();
    rs->BeginFrame();
    ASSERT_TRUE(Passes().GetRefraction().Copy(*rs, Passes().GetDepthMap()));
    rs->EndFrame();
    EXPECT_EQ(Passes().GetRefraction().GetTarget()->GetWidth(), RefractionPass::kSize);
    r_depthmap.SetBool(false);
    // The same arguments worked a moment ago, so the setting is looked at when the copy is asked
    // for.
    EXPECT_FALSE(Passes().GetRefraction().Copy(*rs, Passes().GetDepthMap())) << "needs the depth map";
}

// Every pass of a frame, in LDR and in HDR: the render states of the guard and the first samplers'
// states are the same after the frame as before it.
TEST_F(FramePassesTest, EveryPassLeavesTheStatesAsItFoundThem)
{
    WriteOcclusionData();
    WriteTableData();
    const std::string flare = GreyTga(200);
    m_textures.WriteBytes("flare.tga", flare.data(), flare.size());
    ASSERT_TRUE(renderer->GetPostFilters().SetPostFilterVolumeTexture(rs, "textures:warm.dds"));
    PostFilterSettings& p = world->GetPostFilter();
    p.tableAlpha = 0.5f;
    p.glowEnabled = true;
    p.ssaoEnabled = true;
    Sky().enabled = true;
    Sky().lensFlareTexture.Assign("textures:flare.tga");
    Sky().flarePos = {0, 2000, 10000};
    GlowBrush({2, 1.5f, -4}, {1.5f, 3, 1.5f}, 0xFFFFC040u);
    renderer->SetHdrTargets(&Passes().GetHdr());
    OutsideCamera();
    IDirect3DDevice9* device = rs->GetDevice();
    for (bool hdr : {false, true}) {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        r_hdri.SetBool(hdr);
        DrawFrame();   // the frame's own defaults (sampler filters) set once
        rs->BeginFrame();
        // The frame is driven by hand, so the states can be read after the clear and right before
        // RenderFrame; a difference can then only come from RenderFrame.
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202838u, 1.0f, 0);
        DWORD states[RenderStateGuard::kNumStates], samplers[4][SamplerStateGuard::kNumStates];
        for (int i = 0; i < RenderStateGuard::kNumStates; ++i)
            device->GetRenderState(RenderStateGuard::kStates[i], &states[i]);
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < SamplerStateGuard::kNumStates; ++i)
                device->GetSamplerState(DWORD(s), SamplerStateGuard::kStates[i], &samplers[s][i]);
        renderer->RenderFrame();
        for (int i = 0; i < RenderStateGuard::kNumStates; ++i) {
            DWORD after = 0;
            device->GetRenderState(RenderStateGuard::kStates[i], &after);
            EXPECT_EQ(after, states[i]) << "render state " << int(RenderStateGuard::kStates[i]);
        }
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < SamplerStateGuard::kNumStates; ++i) {
                DWORD after = 0;
                device->GetSamplerState(DWORD(s), SamplerStateGuard::kStates[i], &after);
                EXPECT_EQ(after, samplers[s][i]) << "sampler " << s << " state " << int(SamplerStateGuard::kStates[i]);
            }
        rs->EndFrame();
        const FramePassStats& stats = Passes().GetStats();
        // Equal states prove something only for passes that ran, so each has to have counted once.
        // Bloom is the exception: it runs in LDR and is expected 0 times in HDR.
        const struct {
            const char* pass;
            int ran, expected;
        } ran[] = {{"depth map", stats.depthMaps, 1}, {"SSAO", stats.ssao, 1},    {"sky", stats.skies, 1},
                   {"glow", stats.glows, 1},          {"bloom", stats.blooms, hdr ? 0 : 1},
                   {"table", stats.tableFilters, 1},  {"flare", stats.flares, 1}};
        for (const auto& r : ran)
            EXPECT_EQ(r.ran, r.expected) << r.pass << "\n" << Joined();
        EXPECT_EQ(renderer->IsHdrActive(), hdr) << Joined();
    }
}

} // namespace
} // namespace Zint::RenderLevel

// Frame setup and the frame driver: the draw mask, the frame stamp's wrap, fog in orthographic views,
// the device reset, the HDR fallback, the time step, secondary frames, and the passes leaving the
// device states as they found them. Then the queueing decisions of the brush and entity passes.
#include "RenderLevelFixture.h"

#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Shaders/ShaderParameters.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace Zint::RenderLevel {
namespace {

// Drives whole frames, or single steps of one, and checks what they leave behind in the renderer,
// the camera, the device states and the record each object keeps of its last queue call. Those
// records add up their counts over all frames of a test, so an expected count depends on how many
// frames came before. TearDown sets the console variables back, since they are shared by all
// tests.
class FrameSetupTest : public RenderLevelTest {
protected:
    void TearDown() override
    {
        for (ConVar* v : {&r_brushes, &r_entitys, &r_sky, &r_terrain, &r_shadows, &r_effects, &r_vegetation})
            v->SetBool(true);
        r_cameradist.SetFloat(1500.0f);
        r_gamma.SetFloat(1.0f);
        RenderLevelTest::TearDown();
    }
    DWORD State(D3DRENDERSTATETYPE s) const
    {
        // Asks the device itself and not the render server, whose cached values may differ from
        // it.
        DWORD v = 0;
        Device()->GetRenderState(s, &v);
        return v;
    }
};

TEST_F(FrameSetupTest, DrawMaskLosesTheBitOfEachKindSwitchedOff)
{
    renderer->UpdateRenderFlags();
    // With everything on, all bits are set, including those that belong to no switch here.
    EXPECT_EQ(renderer->GetDrawMask(), 0xFFFFFFFFu);
    const struct {
        ConVar* var;
        uint32_t bit;
    } kinds[] = {{&r_brushes, DRAW_BRUSHES}, {&r_entitys, DRAW_ENTITIES}, {&r_sky, DRAW_SKY},
                 {&r_terrain, DRAW_TERRAIN}, {&r_shadows, DRAW_SHADOWS},  {&r_effects, DRAW_EFFECTS},
                 {&r_vegetation, DRAW_VEGETATION}};
    for (const auto& k : kinds) {
        k.var->SetBool(false);
        // The mask is worked out in this call only; changing a variable does not alter it by
        // itself.
        renderer->UpdateRenderFlags();
        EXPECT_EQ(renderer->GetDrawMask(), ~k.bit) << k.var->GetName();
        // Switched on again before the next turn, so each mask lacks exactly one bit.
        k.var->SetBool(true);
    }
}

// Before the stamp would reach 0xFFFFFFFF it restarts at 1 and every kept stamp is cleared, so nothing
// counts as seen in an older frame.
TEST_F(FrameSetupTest, FrameStampWrapsAndClearsOldStamps)
{
    RenderVisArea* area = Area(Box3({-10, 0, 0}, {0, 6, 10}));
    RenderPortal* portal = Portal({{0, 1, 1}, {0, 1, 2}, {0, 2, 2}, {0, 2, 1}}, {1, 0, 0}, area, nullptr);
    RenderBrush* brush = Brush({-5, 1, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    PerspectiveCamera({-8, 2, 5}, {0, 2, 5});
    // Two below the limit: the next frame gets 0xFFFFFFFE, the last stamp in use, and the one
    // after has to wrap.
    world->SetFrameNumber(0xFFFFFFFDu);
    DrawFrame();
    EXPECT_EQ(world->GetFrameNumber(), 0xFFFFFFFEu);
    EXPECT_EQ(brush->slot.record.count, 1);
    // The entries are stamped by hand with the last number, so that each of them surely holds
    // something to clear.
    for (QuadTreeData* e : {area->GetRenderEntry(), portal->GetRenderEntry(), brush->GetRenderEntry()})
        e->m_FrameId = int32_t(0xFFFFFFFEu);
    // Only the set-up runs here. A whole frame would stamp the visible entries again and hide
    // whether they were cleared.
    renderer->SetupFrame(*world->GetView(0)->GetCamera());
    EXPECT_EQ(world->GetFrameNumber(), 1u);
    for (QuadTreeData* e : {area->GetRenderEntry(), portal->GetRenderEntry(), brush->GetRenderEntry()})
        EXPECT_EQ(e->m_FrameId, 0);
    DrawFrame();
    EXPECT_EQ(world->GetFrameNumber(), 2u);
    // The brush is queued again right after the wrap, so its cleared stamp was not mistaken for
    // the current frame's.
    EXPECT_EQ(brush->slot.record.count, 2);
}

TEST_F(FrameSetupTest, FogIsOffInOrthographicViews)
{
    r_fog.SetBool(true);
    Brush({0, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    // The perspective frame comes first, so the views below have to switch fog off and do not
    // merely find it off.
    DrawFrame();
    EXPECT_TRUE(renderer->IsFogOn());
    EXPECT_EQ(State(D3DRS_FOGENABLE), DWORD(TRUE));
    // The render manager has a fog flag of its own, which must agree with the device state.
    EXPECT_TRUE(renderer->GetRenderManager()->m_FogEnabled);
    for (int type : {VIEW_TOP, VIEW_FRONT, VIEW_LEFT, VIEW_BACK}) {
        world->GetView(1)->SetViewType(type);
        // Fog is judged by the active view, so each new type is made active before the frame.
        world->SetActiveView(world->GetView(1), true);
        DrawFrame();
        EXPECT_FALSE(renderer->IsFogOn()) << type;
        EXPECT_EQ(State(D3DRS_FOGENABLE), DWORD(FALSE)) << type;
    }
    r_fog.SetBool(false);
    world->SetActiveView(world->GetView(0), true);
    DrawFrame();
    EXPECT_FALSE(renderer->IsFogOn());
}

TEST_F(FrameSetupTest, DeviceResetGivesTheNewScreenSize)
{
    EXPECT_EQ(renderer->GetScreenSize()[0], 320.0f);
    EXPECT_EQ(renderer->GetScreenSize()[1], 200.0f);
    ASSERT_TRUE(rs->Resize(400, 250));
    EXPECT_EQ(renderer->GetScreenSize()[0], 400.0f);
    EXPECT_EQ(renderer->GetScreenSize()[1], 250.0f);
    // The last two values are half a pixel as a share of the screen: 0.5 / 400 = 0.00125 and 0.5 /
    // 250 = 0.002.
    EXPECT_FLOAT_EQ(renderer->GetScreenSize()[2], 0.5f / 400.0f);
    EXPECT_FLOAT_EQ(renderer->GetScreenSize()[3], 0.5f / 250.0f);
}

// Never has usable targets and cannot make any. The counters show how often the renderer tried to
// create them and how often it gave them up.
class FailingHdr : public IHdrTargets {
public:
    bool CheckTargets() override { return false; }
    bool CreateTargets(uint32_t, uint32_t) override { return ++creates, false; }
    RenderTarget* GetMainTarget() override { return nullptr; }
    void Resolve() override {}
    void ReleaseTargets() override { ++releases; }
    int creates = 0, releases = 0;
};

TEST_F(FrameSetupTest, WithoutUsableHdrTargetsTheFrameGoesWithoutHdrAndKeepsTheSetting)
{
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    r_hdri.SetBool(true);
    // No targets are set yet, so this frame covers the case without an HDR stage at all.
    DrawFrame();
    EXPECT_TRUE(r_hdri.GetBool()) << "no HDR stage: off for the session, the level's value stays";
    EXPECT_FALSE(renderer->IsHdrActive());
    FailingHdr hdr;
    renderer->SetHdrTargets(&hdr);
    DrawFrame();
    // Setting new targets lifts the earlier switch-off, so creation is tried once more, and only
    // once.
    EXPECT_EQ(hdr.creates, 1);
    EXPECT_TRUE(r_hdri.GetBool());
    EXPECT_FALSE(renderer->IsHdrActive());
    DrawFrame();
    EXPECT_EQ(hdr.creates, 1) << "not asked again once off";
    // Another width makes the device reset, and the targets have to be given up for that even
    // though none were made.
    rs->Resize(330, 200);
    EXPECT_GE(hdr.releases, 1) << "targets given up when the device is lost";
    // The targets are a local of this test, so the renderer must drop its pointer before they go.
    renderer->SetHdrTargets(nullptr);
}

// HDR targets that can be made: the frame draws into the main target, hands it to the resolve and
// leaves the back buffer bound; the next frame is not mistaken for a secondary one.
class WorkingHdr : public IHdrTargets {
public:
    // In a destructor the call goes to this class's own ReleaseTargets, so the main target is
    // given up even if the renderer did not ask for it.
    ~WorkingHdr() override { ReleaseTargets(); }
    // False until the first creation, which makes the renderer call CreateTargets; after that the
    // same target is kept.
    bool CheckTargets() override { return main != nullptr; }
    bool CreateTargets(uint32_t w, uint32_t h) override
    {
        // The target is counted by references, so it is made with new and given up with Release,
        // not with delete.
        main = new RenderTarget();
        return main->Create(w, h, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, RT_DEFAULT_DEPTH);
    }
    RenderTarget* GetMainTarget() override { return main; }
    void Resolve() override { ++resolves; }
    void ReleaseTargets() override
    {
        // May be called again after the target has gone, by the renderer and then by the
        // destructor; the null check makes the second call do nothing.
        if (main)
            main->Release();
        main = nullptr;
    }
    RenderTarget* main = nullptr;
    int resolves = 0;
};

TEST_F(FrameSetupTest, HdrFrameDrawsIntoTheMainTargetAndResolves)
{
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    WorkingHdr hdr;
    renderer->SetHdrTargets(&hdr);
    r_hdri.SetBool(true);
    DrawFrame();
    EXPECT_TRUE(r_hdri.GetBool());
    EXPECT_TRUE(renderer->IsHdrActive());
    EXPECT_FALSE(renderer->IsSecondaryFrame());
    EXPECT_EQ(hdr.resolves, 1);
    // Null stands for the back buffer. If the main target were still bound, the next frame would
    // take it for a target of the caller's.
    EXPECT_EQ(rs->GetCurrentRenderTarget(), nullptr);
    DrawFrame();
    EXPECT_EQ(hdr.resolves, 2);
    EXPECT_FALSE(renderer->IsSecondaryFrame());
    renderer->SetHdrTargets(nullptr);
}

TEST_F(FrameSetupTest, TimeStepIsFixedUnlessTheAnimationClockRuns)
{
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    DrawFrame();
    // Without a clock every frame counts as 0.02 seconds, however long it took.
    EXPECT_FLOAT_EQ(renderer->GetTimeStep(), 0.02f);
    std::optional<double> now;
    // The clock captures now by reference, so the test moves time by assigning to it. An empty
    // value means that the timer does not run.
    renderer->SetAnimationClock([&] { return now; });
    DrawFrame();
    EXPECT_FLOAT_EQ(renderer->GetTimeStep(), 0.02f) << "timer not running";
    now = 10.0;
    // The first frame with a running timer only gives the starting point, so no step is checked
    // until the second: 10.05 - 10.0 = 0.05.
    DrawFrame();
    now = 10.05;
    DrawFrame();
    EXPECT_NEAR(renderer->GetTimeStep(), 0.05f, 1e-6f);
    // The true difference is 25 - 10.05 = 14.95 seconds, which is cut to the largest step of 0.3.
    now = 25.0;
    DrawFrame();
    EXPECT_FLOAT_EQ(renderer->GetTimeStep(), 0.3f) << "a long pause is clamped";
    const float before = renderer->GetRenderTime();
    now.reset();
    DrawFrame();
    // With the timer stopped the render time goes on from where it was, by the fixed step, and
    // does not jump back.
    EXPECT_FLOAT_EQ(renderer->GetRenderTime(), before + 0.02f);
}

// A frame into the caller's own target changes neither gamma, fill mode, aspect nor far distance, and
// draws no overlays.
TEST_F(FrameSetupTest, SecondaryFrameLeavesTheViewAlone)
{
    Camera& cam = PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    // Drawing the overlays uses up the debug lines, so the number left tells whether they were
    // drawn.
    world->AddDebugLine({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFFu);
    auto* target = new RenderTarget();
    ASSERT_TRUE(target->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, RT_DEFAULT_DEPTH));
    // The target is already bound when the frame starts, and this is what makes it a secondary
    // one.
    rs->SetRenderTarget(target, false);
    const float aspect = cam.GetAspect(), farPlane = cam.GetFarPlane(), gamma = rs->GetGamma();
    // Both settings are moved away from the values in use, so a frame that applied them would be
    // noticed.
    r_gamma.SetFloat(gamma + 0.5f);
    r_cameradist.SetFloat(900.0f);
    DrawFrame();
    EXPECT_TRUE(renderer->IsSecondaryFrame());
    EXPECT_EQ(cam.GetAspect(), aspect);
    EXPECT_EQ(cam.GetFarPlane(), farPlane);
    EXPECT_EQ(rs->GetGamma(), gamma);
    EXPECT_EQ(GetDebugLines().size(), 1u) << "no overlays";
    rs->SetRenderTarget(nullptr, false);
    target->Release();

    DrawFrame();
    EXPECT_FALSE(renderer->IsSecondaryFrame());
    // The aspect is height over width, 200 / 320 = 0.625, taken from the back buffer again.
    EXPECT_FLOAT_EQ(cam.GetAspect(), 200.0f / 320.0f);
    EXPECT_EQ(cam.GetFarPlane(), 900.0f);
    // The settings were not lost, only put off: the first ordinary frame applies them.
    EXPECT_FLOAT_EQ(rs->GetGamma(), gamma + 0.5f);
    EXPECT_TRUE(GetDebugLines().empty());
}

TEST_F(FrameSetupTest, ChangedCameraDistanceRecomputesAreaFogOnce)
{
    RenderVisArea* area = Area(Box3({-10, 0, 0}, {0, 6, 10}));
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    DrawFrame();
    DrawFrame();
    // The first frame computes the fog and the second finds the distance unchanged, so two frames
    // make one update.
    EXPECT_EQ(area->fogUpdates, 1);
    r_cameradist.SetFloat(800.0f);
    DrawFrame();
    DrawFrame();
    EXPECT_EQ(area->fogUpdates, 2);
    // The new camera distance is also where the area's fog ends.
    EXPECT_EQ(area->fog.end, 800.0f);
}

// Every pass puts fog, blending, alpha test and depth back as it found them.
TEST_F(FrameSetupTest, PassesLeaveDeviceStatesAsTheyFoundThem)
{
    Brush({0, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    RenderBrush* glass = Brush({1, 0, 6}, {1, 1, 1}, 0xFFFFFFFFu);
    auto& blended = m_Models.emplace_back();
    // A second model is built by hand because the blended pass needs a material with alpha
    // blending; it replaces the box the brush came with.
    blended.skins = {{&NewMaterial(m_Effect, RM_BLEND_ALPHABLEND)}};
    m_Buffers.push_back(ShadedBox(0x80FFFFFFu).Make(rs));
    blended.AddMesh(0, m_Buffers.back(), {0});
    glass->slot.model = &blended;
    Camera& cam = PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    DrawFrame();
    // With an empty list the blended pass would have nothing to draw, and its check below would
    // pass without testing anything.
    ASSERT_GT(renderer->GetRenderManager()->GetGroupList(RGL_BLENDED)->GetCount(), 0);
    world->AddDebugLine({0, 0, 0}, {1, 1, 1}, 0xFFFF0000u);

    const struct {
        const char* name;
        std::function<void()> run;
    } passes[] = {
        {"visible set", [&] { renderer->GatherVisibleSet(cam); }},
        {"occluders", [&] { renderer->CullByOccluders(cam); }},
        {"brushes", [&] { renderer->QueueBrushes(true, 0.02f); }},
        {"entities", [&] { renderer->QueueEntities(true); }},
        {"opaque", [&] { renderer->DrawOpaque(); }},
        {"blended", [&] { renderer->DrawBlended(); }},
        {"overlays", [&] { renderer->DrawOverlays(); }},
    };
    // The order matters: the values below go by the same index, where 5 is the depth test and 6
    // the depth write.
    const D3DRENDERSTATETYPE kept[] = {D3DRS_FOGENABLE,       D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                       D3DRS_DESTBLEND,       D3DRS_ALPHATESTENABLE,  D3DRS_ZENABLE,
                                       D3DRS_ZWRITEENABLE,    D3DRS_COLORWRITEENABLE};
    // Two sets of found states, so a pass that merely sets its own fixed values is caught.
    const DWORD found[2][8] = {{TRUE, TRUE, D3DBLEND_ONE, D3DBLEND_ONE, TRUE, FALSE, FALSE, 0x3},
                               {FALSE, FALSE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, FALSE, TRUE, TRUE, 0xF}};
    for (const auto& pass : passes)
        for (const auto& values : found) {
            SCOPED_TRACE(pass.name);
            rs->BeginFrame();
            for (int i = 0; i < 8; ++i)
                Device()->SetRenderState(kept[i], values[i]);
            // The render server caches these two. Setting them on the device alone would leave its
            // cache out of step, and a pass that restores from the cache would put back the wrong
            // value.
            rs->SetZEnable(values[5] != FALSE);
            rs->SetZWrite(values[6] != FALSE);
            pass.run();
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(State(kept[i]), values[i]) << "state " << int(kept[i]);
            // Both copies have to be right again, the device's above and the server's cached one
            // here.
            EXPECT_EQ(rs->GetCachedZEnable(), values[5] != FALSE);
            EXPECT_EQ(rs->GetCachedZWrite(), values[6] != FALSE);
            rs->EndFrame();
        }
}

// Handles the shader description has are found once and fed every frame; each missing one is reported.
TEST_F(FrameSetupTest, ShaderHandlesAreFoundOnceAndFedEveryFrame)
{
    // The parameters are shared by all renderers, so each is added only if an earlier test has not
    // done so.
    Shader::Parameters& params = Shader::GetCommonParameters();
    const float zero[4] = {};
    if (params.FindVector("CameraPlanes") < 0)
        params.AddVector("CameraPlanes", zero);
    if (params.FindInt("FrameCullMode") < 0)
        params.AddInt("FrameCullMode", 0);
    if (params.FindArray("SunColors") < 0)
        params.AddArray("SunColors", nullptr, 0);
    // Made after the parameters exist, since the handles are looked up once, when the render
    // resources are set up.
    WorldRenderer other(*world);
    {
        ::Zint::Test::ScopedCollect log;
        ::Zint::Test::ScopedMessageBoxRecorder boxes;
        other.InitRenderResources(*rs);
        EXPECT_TRUE(log.Saw("WARNING: Failed to find or incorrect 'ShadowBuffer' sampler handle.."));
        EXPECT_TRUE(log.Saw("WARNING: Failed to find 'DepthBias' shader handle.."));
        EXPECT_TRUE(log.Saw("WARNING: Failed to find 'ScreenSize' shader handler.."));
        EXPECT_FALSE(log.Saw("'CameraPlanes'"));
        EXPECT_FALSE(log.Saw("'SunColors'"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Failed to load shader desc");
        EXPECT_EQ(boxes.boxes[0].caption, "QuorinEditor:");
    }
    // Each handle is an index into the parameter list of its own kind (vectors, ints, arrays), so
    // equal numbers may mean different parameters.
    const int planes = other.GetShaderHandle(SHADERH_CAMERAPLANES), cull = other.GetShaderHandle(SHADERH_FRAMECULLMODE),
              sun = other.GetShaderHandle(SHADERH_SUNCOLORS);
    ASSERT_GE(planes, 0);
    ASSERT_GE(cull, 0);
    ASSERT_GE(sun, 0);
    EXPECT_EQ(other.GetShaderHandle(SHADERH_DEPTHBIAS), -1);
    // The array was added empty; the renderer has bound its own data to it, three colours of four
    // floats each.
    EXPECT_EQ(params.m_Arrays[size_t(sun)].Count, 12);
    EXPECT_NE(params.m_Arrays[size_t(sun)].Data, nullptr);
    Camera& cam = PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    r_cameradist.SetFloat(1000.0f);
    rs->BeginFrame();
    other.RenderFrame(&cam);
    rs->EndFrame();
    const float* v = params.m_Vectors[size_t(planes)].Value;
    // The four values are the near plane, the far plane, the distance between them and one over
    // the far plane: 0.25, 1000, 1000 - 0.25 = 999.75 and 1 / 1000 = 0.001.
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    EXPECT_FLOAT_EQ(v[1], 1000.0f);
    EXPECT_FLOAT_EQ(v[2], 999.75f);
    EXPECT_FLOAT_EQ(v[3], 0.001f);
    EXPECT_EQ(params.m_Ints[size_t(cull)].Value, 3);
    other.FreeRenderResources();
}

// A second renderer of the same server (the environment samples' capture) shares the editor's pixel
// shader: each time it goes, the first one's shader and the server's references stay as they were.
TEST_F(FrameSetupTest, SecondRendererLeavesTheSharedEditorPixelShader)
{
    // The shader is named by an "editor:" path, which has to lead to the source tree while the
    // test runs.
    SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
    ::Zint::Test::ScopedCollect quiet; // no shader list in the tests
    ::Zint::Test::ScopedMessageBoxRecorder boxes;
    // Noted before the first renderer exists, so at the end it shows whether each reference taken
    // was also given back.
    const int serverRefs = rs->GetRefCount();
    auto first = std::make_unique<WorldRenderer>(*world);
    PixelShader* shader = first->InitRenderResources(*rs);
    ASSERT_NE(shader, nullptr);
    // Each turn makes a renderer and destroys it at the closing brace, so the shared shader is
    // taken and given back twice over.
    for (int i = 0; i < 2; ++i) {
        WorldRenderer capture(*world);
        EXPECT_EQ(capture.InitRenderResources(*rs), shader);
    }
    ASSERT_EQ(quiet.Errors(), 0) << "a capture freed the shared shader";
    // This count starts at 0 for a single holder, so any other value means a reference lost or
    // left behind.
    EXPECT_EQ(shader->GetRef(), 0) << "the first renderer's reference only";
    // Asking by name gives the existing shader with one more reference, which is why it is
    // released again below.
    PixelShader* again = rs->CreatePixelShader("editor:EditorModels\\DefaultEditor.psh");
    EXPECT_EQ(again, shader) << "still in the server's table";
    if (again)
        again->Release();
    first.reset();
    EXPECT_EQ(rs->GetRefCount(), serverRefs);
    SetPathID("editor", nullptr);
}

// "SunColors" holds the World's sun colours as they are at each frame, and a second renderer that goes
// (the environment samples' capture) leaves it pointing at no memory of its own.
TEST_F(FrameSetupTest, SunColorsFollowTheWorldAndOutliveASecondRenderer)
{
    Shader::Parameters& params = Shader::GetCommonParameters();
    if (params.FindArray("SunColors") < 0)
        params.AddArray("SunColors", nullptr, 0);
    const int index = params.FindArray("SunColors");
    // A reference to the entry and not a copy, so each check sees what the entry points to at that
    // moment.
    const Shader::ArrayParam& bound = params.m_Arrays[size_t(index)];
    ::Zint::Test::ScopedCollect quiet; // no shader list in the tests
    ::Zint::Test::ScopedMessageBoxRecorder boxes;
    WorldRenderer first(*world);
    first.InitRenderResources(*rs);
    Camera& cam = PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    auto frame = [&](WorldRenderer& r) {
        rs->BeginFrame();
        r.RenderFrame(&cam);
        rs->EndFrame();
    };
    auto expectWorldSun = [&](const char* when) {
        SCOPED_TRACE(when);
        // A fatal failure leaves only this lambda; it still keeps the loop from reading through a
        // null pointer.
        ASSERT_NE(bound.Data, nullptr);
        ASSERT_EQ(bound.Count, 12);
        const SunParams& sun = world->GetSun();
        // Twelve floats in a row: 0 to 3 are the lit colour, 4 to 7 the ambient and 8 to 11 the
        // specular one.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bound.Data[i], sun.litColor[i]);
            EXPECT_EQ(bound.Data[4 + i], sun.ambient[i]);
            EXPECT_EQ(bound.Data[8 + i], sun.specular[i]);
        }
    };
    const float warm[3] = {0.9f, 0.6f, 0.3f}, dim[3] = {0.2f, 0.2f, 0.25f}, shine[3] = {0.7f, 0.7f, 0.8f};
    world->SetSunColors(warm, dim, shine);
    frame(first);
    expectWorldSun("first frame");
    const float cold[3] = {0.3f, 0.5f, 0.9f}, dark[3] = {0.05f, 0.05f, 0.1f};
    // The third colour is passed as null. The check compares with the world's own sun, so it holds
    // whatever the world makes of that.
    world->SetSunColors(cold, dark, nullptr);
    frame(first);
    expectWorldSun("after the sun changed");

    uintptr_t captured = 0;
    {
        WorldRenderer capture(*world);
        capture.InitRenderResources(*rs);
        frame(capture);
        // Kept as a number, because the value of a pointer may no longer be used once the memory
        // behind it is gone.
        captured = reinterpret_cast<uintptr_t>(bound.Data);
        expectWorldSun("the capture's frame");
    }
    ASSERT_NE(reinterpret_cast<uintptr_t>(bound.Data), captured) << "points into the capture that went";
    // The first renderer has to bind its own data again by itself, without another set-up.
    frame(first);
    expectWorldSun("the first renderer's next frame");
    first.FreeRenderResources();
    // Nobody feeds the array any more, so it must be empty and not point at freed memory.
    EXPECT_EQ(bound.Data, nullptr);
    EXPECT_EQ(bound.Count, 0);
}

// ---- queueing ----

TEST_F(FrameSetupTest, ViewDistanceLevelOfDetailAndReflectiveBrushes)
{
    RenderBrush* far = Brush({0, 0, 40}, {1, 1, 1}, 0xFFFFFFFFu);
    // Both flags are set because the two distances are looked at only for brushes that ask for it.
    far->m_flags = BRUSH_VIEW_DIST | BRUSH_LOD_DIST;
    far->viewDistance = 30;
    far->lodDistance = 10;
    far->lods = 2;
    PerspectiveCamera({0, 0, 0}, {0, 0, 50});
    DrawFrame();
    // The brush is 40 units from the camera, beyond its view distance of 30, but well inside the
    // view itself.
    EXPECT_EQ(far->slot.record.count, 0) << "beyond its view distance";
    EXPECT_TRUE(far->GetFlags() & OBJ_FLAG_DISTANCE_CULLED);
    far->viewDistance = 50;
    DrawFrame();
    EXPECT_EQ(far->slot.record.count, 1);
    // At distance 40 it is visible within 50 and past its LOD distance of 10, so the second of its
    // two levels is taken.
    EXPECT_EQ(far->slot.record.lod, 1) << "past its LOD distance";
    EXPECT_FALSE(far->GetFlags() & OBJ_FLAG_DISTANCE_CULLED);
    far->lods = 1;
    DrawFrame();
    EXPECT_EQ(far->slot.record.lod, 0) << "no lower level to take";

    // The Top view draws it whatever its view distance.
    far->viewDistance = 1;
    IRenderView* top = world->GetView(1);
    top->SetViewType(VIEW_TOP);
    top->ZoomToBox(Box3({-5, -1, 35}, {5, 1, 45}));
    world->SetActiveView(top, true);
    DrawFrame();
    // Two perspective frames queued it before, and this one adds the third.
    EXPECT_EQ(far->slot.record.count, 3);

    // The 33rd reflective brush of a frame is not registered.
    world->SetActiveView(world->GetView(0), true);
    // Three rows of eleven: x runs from -5 to 5 and, by integer division, z from 20 to 22, so all
    // 33 are in view.
    for (int i = 0; i < 33; ++i)
        Brush({float(i % 11) - 5, 0, 20 + float(i / 11)}, {0.5f, 0.5f, 0.5f}, 0xFFFFFFFFu)->reflective = true;
    DrawFrame();
    EXPECT_EQ(renderer->GetNumReflectiveBrushes(), WorldRenderer::kMaxReflectiveBrushes);
}

TEST_F(FrameSetupTest, ABrushWithALightmapIsQueuedWithItsSlotAndTheLightmapCondition)
{
    RenderBrush* baked = Brush({-1, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    RenderBrush* plain = Brush({1, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    // The slot stays empty, since the test compares only its address.
    TextureArray slot;
    baked->lightmapSlot = &slot;
    PerspectiveCamera({0, 2, 0}, {0, 0, 10});
    DrawFrame();
    ASSERT_EQ(baked->slot.record.count, 1);
    EXPECT_EQ(baked->slot.record.conditionShader, 0x40000);
    EXPECT_EQ(baked->slot.record.objectTextures, &slot);
    ASSERT_EQ(plain->slot.record.count, 1);
    EXPECT_EQ(plain->slot.record.conditionShader, 0);
    EXPECT_EQ(plain->slot.record.objectTextures, nullptr);
}

TEST_F(FrameSetupTest, ReceiversHiddenObjectsActorsAndAreaColours)
{
    // The box holds the camera and every object below, so all of them take their colours and fog
    // from this one area.
    RenderVisArea* area = Area(Box3({-10, -1, 0}, {10, 6, 20}));
    area->ambient = 0xFF404040u;
    area->entityAmbient = 0xFF102030u;
    area->fogDisabled = false;
    RenderBrush* receiver = Brush({-2, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    RenderBrush* noReceive = Brush({0, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    noReceive->m_flags = BRUSH_NO_SUN_SHADOW_RECEIVE;
    RenderBrush* hidden = Brush({2, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    hidden->SetFlag(OBJ_FLAG_HIDDEN, true);
    RenderBrush* frozen = Brush({3, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    frozen->SetFlag(OBJ_FLAG_FROZEN, true);
    // The last argument makes the entity an actor, which is what puts it in the list of visible
    // actors below.
    RenderEntity* actor = Attach<RenderEntity>({-1, 0, 7}, {1, 1, 1}, true);
    actor->slot.model = BoxModel(0xFFFFFFFFu);
    RenderEntity* plain = Entity({1, 0, 7}, {1, 1, 1}, 0xFFFFFFFFu);
    plain->shadowFlags = IRenderEntity::SHADOW_NO_RECEIVE;
    // An object without a model must be passed over: it is neither queued nor counted among the
    // receivers.
    RenderBrush* modelless = Brush({-3, 0, 8}, {1, 1, 1}, 0xFFFFFFFFu);
    modelless->slot.model = nullptr;
    PerspectiveCamera({0, 2, 1}, {0, 0, 10});
    DrawFrame();
    ASSERT_EQ(renderer->GetCameraVisArea(), area);
    EXPECT_EQ(receiver->slot.record.tag, PASS_SHADOW_RECEIVER);
    EXPECT_EQ(noReceive->slot.record.tag, PASS_OPAQUE);
    EXPECT_EQ(actor->slot.record.tag, PASS_SHADOW_RECEIVER);
    EXPECT_EQ(plain->slot.record.tag, PASS_OPAQUE);
    EXPECT_EQ(renderer->GetShadowReceivers().size(), 3u) << "the receiver, the frozen brush and the actor";
    EXPECT_EQ(hidden->slot.record.count, 0);
    EXPECT_EQ(frozen->slot.record.count, 1) << "frozen objects are drawn unless r_hidefrozen";
    r_hidefrozen.SetBool(true);
    DrawFrame();
    // Put back at once, because the TearDown above does not know this variable.
    r_hidefrozen.SetBool(false);
    // The count did not move in the second frame, so the frozen brush was left out of it.
    EXPECT_EQ(frozen->slot.record.count, 1);
    EXPECT_EQ(modelless->slot.record.count, 0);
    ASSERT_EQ(renderer->GetVisibleActors().size(), 1u);
    EXPECT_EQ(renderer->GetVisibleActors()[0], actor);
    EXPECT_EQ(plain->slot.record.color, 0xFF102030u) << "the area's entity colour";
    EXPECT_EQ(plain->slot.record.fog, &area->fog);
    // The frame number belongs to the second frame, so the receiver was queued in that one too.
    EXPECT_EQ(receiver->slot.record.frame, world->GetFrameNumber());

    // Shadows off: no receivers.
    r_shadows.SetBool(false);
    DrawFrame();
    EXPECT_EQ(receiver->slot.record.tag, PASS_OPAQUE);
    EXPECT_TRUE(renderer->GetShadowReceivers().empty());
}

// A sunlit object without lights of its own is lit by the sun; its own lights go first; a brush without
// sun light and an entity in an area without sun get no light set.
TEST_F(FrameSetupTest, LightSetsOfQueuedObjects)
{
    RenderVisArea* dark = Area(Box3({-10, -1, -10}, {10, 6, 20}));
    // The brushes lie within this box too, yet the sunlit one expects the sun's set: the area's
    // switch decides for entities, the brush's own flag for brushes.
    dark->sun = false;
    RenderBrush* sunlit = Brush({-2, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    RenderBrush* unlit = Brush({0, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    unlit->m_flags = BRUSH_NO_SUN_LIGHT;
    RenderBrush* ownLights = Brush({2, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    RenderLight lamp;
    Vector4f lampColor = {1, 0.5f, 0.25f, 0};
    // The set only points to the lamp and its colour, so all three have to live until the last
    // frame is drawn.
    RenderLightSet set;
    set.lights[0] = &lamp;
    set.count = 1;
    set.colors = &lampColor;
    ownLights->lights = &set;
    RenderEntity* inDark = Entity({0, 0, 15}, {1, 1, 1}, 0xFFFFFFFFu);
    ASSERT_EQ(inDark->GetVisArea(), dark);
    PerspectiveCamera({0, 2, -5}, {0, 0, 15});
    DrawFrame();
    ASSERT_EQ(sunlit->slot.record.count, 1);
    EXPECT_EQ(sunlit->slot.record.lights, &renderer->GetSunLightSet());
    EXPECT_EQ(unlit->slot.record.lights, nullptr);
    EXPECT_EQ(ownLights->slot.record.lights, &set);
    ASSERT_EQ(inDark->slot.record.count, 1);
    EXPECT_EQ(inDark->slot.record.lights, nullptr) << "its area has no sun";
    dark->sun = true;
    DrawFrame();
    // Nothing but the area's switch has changed, so it is read anew in each frame.
    EXPECT_EQ(inDark->slot.record.lights, &renderer->GetSunLightSet());
    EXPECT_EQ(renderer->GetRenderManager()->m_LightSet, nullptr) << "cleared after the passes";
    const RenderLightSet& sun = renderer->GetSunLightSet();
    ASSERT_EQ(sun.count, 1);
    EXPECT_EQ(sun.lights[0]->kind, 0);
    // The sun's light carries its direction in the position field.
    EXPECT_EQ(sun.lights[0]->position, world->GetSun().direction);
}

// A frame with every kind switched off still clears the queue, sets the camera and draws overlays.
TEST_F(FrameSetupTest, FrameWithNothingToDraw)
{
    RenderBrush* brush = Brush({0, 0, 5}, {1, 1, 1}, 0xFFFFFFFFu);
    for (ConVar* v : {&r_brushes, &r_entitys, &r_sky, &r_terrain, &r_shadows, &r_effects, &r_vegetation})
        v->SetBool(false);
    PerspectiveCamera({0, 2, -5}, {0, 0, 5});
    DrawFrame();
    // Added between the frames, so it is the second one that has to draw and use it up.
    world->AddDebugLine({0, 0, 0}, {1, 1, 1}, 0xFFFFFFFFu);
    DrawFrame();
    EXPECT_EQ(brush->slot.record.count, 0);
    EXPECT_EQ(renderer->GetRenderManager()->GetGroupList(RGL_OPAQUE)->GetCount(), 0);
    EXPECT_NE(renderer->GetRenderManager()->GetView(), nullptr);
    EXPECT_TRUE(GetDebugLines().empty());
    // Bit 0x4 stays set although seven kinds are off, so none of these switches owns it.
    EXPECT_EQ(renderer->GetDrawMask() & 0x7F, 0x4u);
}

} // namespace
} // namespace Zint::RenderLevel

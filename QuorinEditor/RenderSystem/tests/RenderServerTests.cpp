/*
 * Runs RenderServer against a simulated Direct3D 9 device and checks start-up, mode choice, device
 * loss and reset, resizing, post processes and reference counting. A scenario describes the
 * adapters, a window record stands in for the view, and SetDisplayMode then creates the device,
 * whose soft interface lets a test lose it, fail a call or read back its parameters. Results are
 * read from that device, from the server's getters and from captured log text. Scenarios, shader
 * hooks and g_pRenderSg are shared by the whole process, so a test that installs hooks puts the
 * defaults back before it ends.
 */
#include "RenderTestFixture.h"

#include "RenderSystem/BufferPools.h"

namespace Zint::RenderTest {
namespace {

// Tests on this class start with a running server and use the fixture's rs, soft and log. Tests
// that need their own adapter, flags or hooks use plain TEST and build a server themselves. They
// need other suite names, because GoogleTest does not allow TEST and TEST_F in one suite.
class RenderServerTest : public RenderFixture {};

TEST_F(RenderServerTest, StartUpAsTheViewDoesIt)
{
    const D3DPRESENT_PARAMETERS& pp = soft->PresentParameters();
    EXPECT_EQ(pp.BackBufferWidth, 320u) << "a 0 x 0 back buffer takes the window's client size";
    EXPECT_EQ(pp.BackBufferHeight, 200u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8) << "X8R8G8B8 desktop, alpha variant";
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(pp.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_TRUE(pp.Windowed);
    EXPECT_EQ(soft->BehaviourFlags(), D3DCREATE_MIXED_VERTEXPROCESSING);
    EXPECT_EQ(rs->GetWidth(), 320u);
    EXPECT_EQ(rs->GetHeight(), 200u);
    EXPECT_TRUE(rs->IsInitialized());
    // The count starts at 0, so the creator's own hold is not counted. The Release that takes it
    // to -1 is the one that destroys the server.
    EXPECT_EQ(rs->GetRefCount(), 0);
    // Masking first ignores unrelated flags, and comparing with the full mask requires both bits,
    // where a plain truth test would pass with one.
    EXPECT_EQ(rs->GetFlags() & (RS_FLAG_SHADOW_BUFFER | RS_FLAG_3DC), RS_FLAG_SHADOW_BUFFER | RS_FLAG_3DC);
    EXPECT_TRUE(log.Saw("Created Direct3D device using user defined vertex processing."));
    EXPECT_TRUE(log.Saw("Found support of 3dc textures.."));
    EXPECT_EQ(rs->GetVertexDeclarations().size(), 22u);
}

// Flag 0x20 gives 2 samples and 0x40 gives 4. Vertex processing is tried as hardware, then mixed,
// then software: refusing hardware ends in mixed, and refusing both ends in software.
TEST(RenderServerModes, MultisampleFlagsAndBehaviourFallback)
{
    LogCapture log;
    struct Case {
        uint32_t flags;
        DWORD refused;
        D3DMULTISAMPLE_TYPE samples;
        DWORD behaviour;
        const char* message;
    };
    const Case cases[] = {
        {kViewFlags | 0x20, 0, D3DMULTISAMPLE_2_SAMPLES, D3DCREATE_HARDWARE_VERTEXPROCESSING, "hardware vertex processing"},
        {kViewFlags | 0x40, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DMULTISAMPLE_4_SAMPLES, D3DCREATE_MIXED_VERTEXPROCESSING,
         "mixed vertex processing"},
        {kViewFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING, D3DMULTISAMPLE_NONE,
         D3DCREATE_SOFTWARE_VERTEXPROCESSING, "software vertex processing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        D3D9::AdapterScenario a = D3D9::DefaultAdapter();
        a.refusedBehaviour = c.refused;
        D3D9::SetScenario(D3D9::Scenario{{a}});
        auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
        auto* rs = new RenderServer();
        RenderFilter filter;
        ASSERT_TRUE(rs->Initialize(&filter));
        VideoMode mode{};
        // Cleared so that text logged before SetDisplayMode cannot satisfy the message check
        // below.
        log.Clear();
        ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), 0, c.flags));
        D3D9::ISoftDevice* soft = D3D9::SoftDevice(rs->GetDevice());
        EXPECT_EQ(soft->PresentParameters().MultiSampleType, c.samples);
        EXPECT_EQ(soft->BehaviourFlags(), c.behaviour);
        EXPECT_TRUE(log.Saw(c.message));
        rs->Release();
    }
    EXPECT_EQ(log.Asserts(), 0);
}

// Records the order of the device events it sees.
struct OrderResource : RestorableResource {
    OrderResource(std::vector<std::string>& t, const char* n) : trace(t), name(n) {}
    void OnDeviceLost() override { trace.push_back(std::string("lost ") + name); }
    void OnDeviceReset(IDirect3DDevice9* device) override
    {
        // A null device changes the recorded text, so the comparison with the expected list also
        // proves that a device was passed.
        trace.push_back(std::string("reset ") + name + (device ? "" : " without device"));
    }
    std::vector<std::string>& trace;
    const char* name;
};

// Global because the hook has no parameter through which a test could hand over its vector. Null
// means that nothing is recorded.
std::vector<std::string>* g_stampTrace = nullptr;
void RecordStamp(bool restore, uint16_t stamp)
{
    if (g_stampTrace)
        g_stampTrace->push_back((restore ? "restore " : "release ") + std::to_string(stamp));
}

TEST_F(RenderServerTest, LostNotResetResetCycleInRegistrationOrder)
{
    std::vector<std::string> trace;
    OrderResource a(trace, "a"), b(trace, "b"), c(trace, "c");
    rs->AddResource(&a);
    rs->AddResource(&b);
    rs->AddResource(&c);
    // Removing and adding b again moves it to the end, so the expected order is a, c, b and
    // differs from both the first registration and the alphabet.
    rs->RemoveResource(&b);
    rs->AddResource(&b);
    RenderShaderHooks hooks;
    hooks.deviceStamp = RecordStamp;
    SetRenderShaderHooks(hooks);
    g_stampTrace = &trace;
    // The low 16 bits start at 65534. The release step advances the stamp to 0x1FFFF and reports
    // 65535. The next step reaches 0x20000, whose low bits are 0, so it moves on to 0x20001 and
    // the restore reports 1.
    RenderServer::SetDeviceStamp(0x1FFFE);

    rs->SetGamma(2.0f);
    soft->LoseDevice();
    for (int frame = 0; frame < 2; ++frame) {
        rs->BeginFrame();
        rs->EndFrame();
        rs->Present();
    }
    // Resources are not told at the moment of loss. Their lost calls come once the device can be
    // reset, directly ahead of the reset calls.
    EXPECT_TRUE(trace.empty()) << "lost: frames are dropped";
    EXPECT_EQ(soft->GammaRampCount(), 0u);
    EXPECT_TRUE(rs->GetFlags() & RS_FLAG_GAMMA_PENDING) << "the ramp stays pending";

    soft->RegainDevice();
    rs->BeginFrame();
    rs->EndFrame();
    rs->Present();
    const std::vector<std::string> expected = {"lost a", "lost c", "lost b", "release 65535",
                                               "reset a", "reset c", "reset b", "restore 1"};
    EXPECT_EQ(trace, expected) << "the stamp skips values whose low 16 bits are 0";
    EXPECT_EQ(soft->Condition(), D3D9::DeviceCondition::Operational);
    EXPECT_FALSE(rs->GetFlags() & RS_FLAG_GAMMA_PENDING);
    EXPECT_TRUE(log.Saw("Reseting video device succesfully finished."));
    // After the reset through ResetDevice the back buffer has the desktop's own format.
    EXPECT_EQ(soft->PresentParameters().BackBufferFormat, D3DFMT_X8R8G8B8);

    // The trace and the three resources are locals of this body while the server belongs to the
    // fixture, so pointers to them must be withdrawn before the body ends.
    g_stampTrace = nullptr;
    SetRenderShaderHooks(RenderShaderHooks{});
    rs->RemoveResource(&a);
    rs->RemoveResource(&b);
    rs->RemoveResource(&c);
}

TEST_F(RenderServerTest, DynamicPoolsAreRestoredEmptyAndAFailedResetIsRetried)
{
    ASSERT_TRUE(rs->NewVertexBubble(1, 32, 10));
    VertexPool* dyn = rs->GetDynamicVertexPool();
    ASSERT_TRUE(dyn && dyn->GetBuffer());
    // Kept to compare after the reset: the same pointer shows that the static buffer was not
    // created anew.
    IDirect3DVertexBuffer9* staticBuffer = rs->GetStaticVertexPools()[0]->GetBuffer();

    soft->LoseDevice();
    rs->Present();
    soft->RegainDevice();
    // Makes the next Reset fail once. The first Present has by then released the dynamic buffer
    // and leaves the device in NotReset; the second Present tries again and recreates it.
    soft->FailNext(D3D9::Call::Reset, D3DERR_DEVICELOST);
    D3D9::SetScenario(D3D9::DefaultScenario());
    rs->Present();
    EXPECT_TRUE(log.Saw("Reseting video device failed"));
    EXPECT_EQ(soft->Condition(), D3D9::DeviceCondition::NotReset);
    EXPECT_EQ(dyn->GetBuffer(), nullptr) << "released before the failed reset";
    rs->Present();
    EXPECT_EQ(soft->Condition(), D3D9::DeviceCondition::Operational);
    EXPECT_NE(dyn->GetBuffer(), nullptr);
    // The recreated buffer has none of the old contents, so writing has to start again at the
    // front.
    EXPECT_EQ(dyn->GetWriteOffset(), 0);
    EXPECT_EQ(rs->GetStaticVertexPools()[0]->GetBuffer(), staticBuffer) << "static pools keep their buffers";
}

TEST_F(RenderServerTest, ResizeResetsOnlyForANewSize)
{
    const uint32_t resets = soft->Calls(D3D9::Call::Reset);
    EXPECT_TRUE(rs->Resize(320, 200));
    EXPECT_EQ(soft->Calls(D3D9::Call::Reset), resets);
    EXPECT_TRUE(rs->Resize(640, 480));
    EXPECT_EQ(soft->Calls(D3D9::Call::Reset), resets + 1);
    EXPECT_EQ(soft->PresentParameters().BackBufferWidth, 640u);
    EXPECT_EQ(rs->GetWidth(), 640u);
    soft->FailNext(D3D9::Call::Reset, D3DERR_INVALIDCALL);
    EXPECT_FALSE(rs->Resize(100, 100));
    // Were the failed size stored, the repeated call below would count as unchanged and return
    // true without a Reset, leaving the back buffer at its old size.
    EXPECT_EQ(rs->GetWidth(), 640u) << "a failed resize keeps the stored size";
    EXPECT_TRUE(rs->Resize(100, 100));
}

// Counts destructions through a pointer to the test's counter, which stays readable after the
// object is gone.
struct FakePostProcess : ITexturePostProcess {
    FakePostProcess(uint32_t id, int* deaths) : m_id(id), m_deaths(deaths) {}
    ~FakePostProcess() override { ++*m_deaths; }
    uint32_t GetId() const override { return m_id; }
    void OnDeviceLost() override {}
    void OnDeviceReset(IDirect3DDevice9*) override {}
    uint32_t m_id;
    int* m_deaths;
};

TEST_F(RenderServerTest, PostProcessRegistry)
{
    int deaths = 0;
    const uint32_t blur = 0x424C5552;
    auto* first = new FakePostProcess(blur, &deaths);
    rs->AddPostProcess(blur, first);
    EXPECT_EQ(rs->GetPostProcess(blur), first);
    auto* second = new FakePostProcess(blur, &deaths);
    rs->AddPostProcess(blur, second);
    EXPECT_EQ(deaths, 1) << "the old one is released";
    EXPECT_EQ(rs->GetPostProcess(blur), second);
    // Registering null under a used id releases the entry and leaves the id empty.
    rs->AddPostProcess(blur, nullptr);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(rs->GetPostProcess(blur), nullptr);
    auto* held = new FakePostProcess(7, &deaths);
    // Two extra references show that the server's teardown destroys the object without waiting for
    // its count to run out.
    held->AddRef();
    held->AddRef();
    rs->AddPostProcess(7, held);
    rs->CreateBlurPostProcess();
    EXPECT_TRUE(log.Saw("WARNING: Failed to initialize blur post process interface"));
    rs->Release();
    // The server is destroyed by the Release above, so the fixture's pointer must not be left
    // dangling.
    rs = nullptr;
    EXPECT_EQ(deaths, 3) << "destroyed whatever other holders exist";
}

TEST_F(RenderServerTest, ReleaseCountsAndTheDefaultShaderReferences)
{
    rs->AddRef();
    // One AddRef and one Release return the count to 0, which still leaves the server alive and
    // g_pRenderSg set.
    EXPECT_EQ(rs->Release(), 0);
    EXPECT_EQ(g_pRenderSg, rs);
}

VertexShader* g_hookShader = nullptr;
// A non-null marker, not a real object. The hooks here pass it on or ignore it, and it must not be
// dereferenced.
Shader::Effect* g_hookEffect = reinterpret_cast<Shader::Effect*>(0x10);

TEST(RenderServerShaders, DefaultShadersHoldReferencesThatDoNotCount)
{
    LogCapture log;
    D3D9::SetScenario(D3D9::DefaultScenario());
    RenderShaderHooks hooks;
    hooks.createEditorVertexShader = [](RenderServer& rs) {
        rs.AddRef();
        return g_hookShader;
    };
    // Gives back the reference taken at creation. It goes through g_pRenderSg, which therefore has
    // to point to the server whenever the hook runs.
    hooks.releaseVertexShader = [](VertexShader*) { g_pRenderSg->Release(); };
    hooks.createDefaultShaders = [](RenderServer& rs) {
        rs.AddRef();
        rs.AddRef();
        return g_hookEffect;
    };
    hooks.releaseEffect = [](Shader::Effect*) {
        g_pRenderSg->Release();
        g_pRenderSg->Release();
    };
    // Declared after the lambdas on purpose: from here on the local struct hides the Shader
    // namespace, and Shader::Effect would no longer resolve.
    struct Shader : VertexShader {} shader;
    g_hookShader = &shader;
    SetRenderShaderHooks(hooks);
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
    auto* rs = new RenderServer();
    ASSERT_TRUE(rs->Initialize(nullptr));
    VideoMode mode{};
    ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), 0, kViewFlags));
    // The hooks add 1 and 2 to a count of 0, making 3, and the server takes the effect's 2 out
    // again. From 1, the first Release gives 0 and the second gives -1, which ends the server.
    EXPECT_EQ(rs->GetRefCount(), 1) << "the editor vertex shader's reference stays; the effect's two are taken out";
    rs->Release();
    EXPECT_EQ(rs->Release(), -1);
    SetRenderShaderHooks(RenderShaderHooks{});
    EXPECT_EQ(log.Asserts(), 0);
}

TEST(RenderServerInit, FailuresAreReported)
{
    LogCapture log;
    // A scenario without adapters makes Initialize fail. The server object still exists afterwards
    // and has to be released.
    D3D9::SetScenario(D3D9::Scenario{});
    auto* rs = new RenderServer();
    EXPECT_FALSE(rs->Initialize(nullptr));
    EXPECT_TRUE(log.Saw("RenderServer::Initialize() -> No supported D3D devices."));
    rs->Release();
    D3D9::AdapterScenario a = D3D9::DefaultAdapter();
    // With an adapter present Initialize succeeds, but this desktop format is refused when the
    // windowed mode is set. The logged code 0x8876086A is D3DERR_NOTAVAILABLE.
    a.desktop.Format = D3DFMT_R8G8B8;
    D3D9::SetScenario(D3D9::Scenario{{a}});
    rs = new RenderServer();
    ASSERT_TRUE(rs->Initialize(nullptr));
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
    VideoMode mode{};
    EXPECT_FALSE(rs->SetDisplayMode(&mode, window.get(), 0, kViewFlags));
    EXPECT_TRUE(log.Saw("RenderServer::SetWindowed() failed, device not capabile to render windowed."));
    EXPECT_TRUE(log.Saw("RenderServer::SetDisplayMode() failed, code (0x8876086A)"));
    rs->Release();
    EXPECT_EQ(log.Asserts(), 0);
}

TEST(RenderServerInit, FullScreenModeChoice)
{
    LogCapture log;
    D3D9::SetScenario(D3D9::DefaultScenario());
    auto window = Win32::CreateWindowRecord(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 64, 64});
    struct Case {
        uint32_t refresh, flags, expectRefresh, presentRefresh;
    };
    // A request for 75 Hz is used as it is. A request for 0 selects the 60 Hz mode but presents
    // with 0, Direct3D's value for the default rate. With flag 0x4 a request for 60 still ends at
    // 75.
    const Case cases[] = {{75, 0, 75, 75}, {0, 0, 60, 0}, {60, 0x4, 75, 75}};
    for (const Case& c : cases) {
        auto* rs = new RenderServer();
        ASSERT_TRUE(rs->Initialize(nullptr));
        VideoMode mode{800, 600, 0, 32, 0, c.refresh, 0};
        ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), 0, c.flags));
        ASSERT_TRUE(rs->GetSelectedMode());
        EXPECT_EQ(rs->GetSelectedMode()->refreshRate, c.expectRefresh);
        EXPECT_EQ(D3D9::SoftDevice(rs->GetDevice())->PresentParameters().FullScreen_RefreshRateInHz, c.presentRefresh);
        EXPECT_EQ(D3D9::SoftDevice(rs->GetDevice())->PresentParameters().BackBufferFormat, D3DFMT_A8R8G8B8);
        EXPECT_FALSE(rs->Resize(640, 480)) << "full screen does not resize";
        rs->Release();
    }
    // The window began as an overlapped one and served all three cases. Its full screen popup
    // style remains after the servers are released.
    EXPECT_EQ(GetWindowLongA(window.get(), GWL_STYLE), LONG(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    auto* rs = new RenderServer();
    ASSERT_TRUE(rs->Initialize(nullptr));
    // No mode has this size, so the call fails instead of falling back to a near one.
    VideoMode missing{333, 222, 0, 32, 0, 60, 0};
    EXPECT_FALSE(rs->SetDisplayMode(&missing, window.get(), 0, 0));
    EXPECT_TRUE(log.Saw("RenderServer::SetFullScreen() failed, mode not found."));
    rs->Release();
    EXPECT_EQ(log.Asserts(), 0);
}

} // namespace
} // namespace Zint::RenderTest

/*
 * Runs VideoInfo and RenderServer against scripted adapters instead of a real device. Each device
 * test describes one or more adapters with SetScenario, creates the IDirect3D9 object from that
 * description and then checks what Initialize collected. The order matters, since the scenario has
 * to be in place before Direct3DCreate9 or RenderServer::Initialize asks for adapters. The checks
 * cover the chosen depth format, the windowed flag, the sorted mode list, the bits counted for a
 * format, and how adapters that fail are left out.
 */
#include "RenderTestFixture.h"

#include "RenderSystem/VideoInfo.h"

namespace Zint::RenderTest {
namespace {

// One row of the scenario test: the depth formats the adapter offers and its desktop format go in,
// the depth format and windowed flag expected from VideoInfo come out. The name is used only to
// label a failure.
struct AdapterCase {
    const char* name;
    std::vector<D3DFORMAT> depth;
    D3DFORMAT desktop;
    D3DFORMAT expectDepth;
    bool windowed;
};

// Starts from the default adapter and replaces only what the case varies. The depth list is
// overwritten whole, so a format missing from the case is not offered at all.
D3D9::AdapterScenario Adapter(const AdapterCase& c)
{
    D3D9::AdapterScenario a = D3D9::DefaultAdapter();
    a.depthFormats = c.depth;
    a.desktop.Format = c.desktop;
    // The two added modes use formats beyond 32-bit X8R8G8B8, so the depth check below also runs
    // over a ten-bit format and one with a single alpha bit, if VideoInfo keeps them.
    a.modes.push_back(D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_A2R10G10B10});
    a.modes.push_back(D3DDISPLAYMODE{800, 600, 60, D3DFMT_A1R5G5B5});
    return a;
}

TEST(VideoInfo, DepthFormatAndWindowedCapabilityByScenario)
{
    // D24X8 is expected wherever it is offered, D24S8 only when it is missing, and D16 in neither
    // case although the first two rows offer it. The last row shows that a desktop format can rule
    // out windowed use while Initialize still succeeds and the depth format is still found.
    const AdapterCase cases[] = {
        {"d24x8 offered", {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_X8R8G8B8, D3DFMT_D24X8, true},
        {"only d24s8", {D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_X8R8G8B8, D3DFMT_D24S8, true},
        {"ten-bit desktop", {D3DFMT_D24X8}, D3DFMT_A2R10G10B10, D3DFMT_D24X8, true},
        {"desktop outside the candidates", {D3DFMT_D24X8}, D3DFMT_R8G8B8, D3DFMT_D24X8, false},
    };
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9::SetScenario(D3D9::Scenario{{Adapter(c)}});
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_TRUE(d3d);
        RenderFilter filter;
        VideoInfo info;
        // The filter has to be passed here: without one the modes get D16, as the sorting test
        // below expects.
        ASSERT_EQ(info.Initialize(0, d3d, &filter), S_OK);
        EXPECT_EQ(info.m_bWindowedCapable, c.windowed);
        for (const VideoMode& m : info.GetModes())
            EXPECT_EQ(m.depthStencilFormat, uint32_t(c.expectDepth));
        d3d->Release();
    }
}

TEST(VideoInfo, ModesSortByFormatValueThenSizeAndRefresh)
{
    D3D9::AdapterScenario a = D3D9::DefaultAdapter();
    // The modes are given out of order on purpose, with two that differ only in refresh rate and
    // three that differ only in format, so each sort key decides at least one place.
    a.modes = {{800, 600, 85, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_X8R8G8B8},
               {640, 480, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X1R5G5B5}};
    D3D9::SetScenario(D3D9::Scenario{{a}});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    VideoInfo info;
    ASSERT_EQ(info.Initialize(0, d3d, nullptr), S_OK);
    struct Row {
        uint32_t w, h, format, depthBits, hz;
    };
    // X1R5G5B5 (24) first, then R5G6B5 (23), then X8R8G8B8 (22): larger format value first.
    const Row expected[] = {{640, 480, 24, 16, 60}, {640, 480, 23, 16, 60}, {640, 480, 22, 32, 60},
                            {800, 600, 22, 32, 60}, {800, 600, 22, 32, 85}};
    // A wrong count ends the test here, because the loop below indexes the mode list by the
    // expected rows.
    ASSERT_EQ(info.GetModeCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const VideoMode& m = info.GetMode(uint32_t(i));
        EXPECT_EQ(m.width, expected[i].w) << i;
        EXPECT_EQ(m.height, expected[i].h) << i;
        EXPECT_EQ(m.format, expected[i].format) << i;
        EXPECT_EQ(m.bitDepth, expected[i].depthBits) << i;
        EXPECT_EQ(m.refreshRate, expected[i].hz) << i;
        EXPECT_EQ(m.depthStencilFormat, uint32_t(D3DFMT_D16)) << "no filter: D16";
    }
    // Places 3 and 4 are both 800x600 at 32 bits, with 60 and 85 Hz, and the last argument decides
    // between them: false gives the 60 Hz mode, true the 85 Hz one.
    EXPECT_EQ(info.FindMode(800, 600, 32, false), 3);
    EXPECT_EQ(info.FindMode(800, 600, 32, true), 4);
    // Both 16-bit formats match this request, at places 0 and 1; the first in sorted order is
    // returned.
    EXPECT_EQ(info.FindMode(640, 480, 16, false), 0);
    EXPECT_EQ(info.FindMode(1024, 768, 32, true), -1);
    d3d->Release();
}

TEST(VideoInfo, BitDepthByFormat)
{
    // A1R5G5B5 counts 0 bits, so a request for 16 bits never selects it.
    const std::pair<D3DFORMAT, uint32_t> rows[] = {{D3DFMT_R8G8B8, 24},      {D3DFMT_A8R8G8B8, 32}, {D3DFMT_X8R8G8B8, 32},
                                                   {D3DFMT_A2R10G10B10, 32}, {D3DFMT_R5G6B5, 16},   {D3DFMT_X1R5G5B5, 16},
                                                   {D3DFMT_A1R5G5B5, 0},     {D3DFMT_A4R4G4B4, 0}};
    for (const auto& [format, bits] : rows)
        EXPECT_EQ(DisplayFormatBitDepth(format), bits) << format;
}

TEST(VideoInfo, RejectedAdaptersAndMultisampleQuality)
{
    // Two different reasons for refusal: the first adapter fails its checks, the second passes
    // them but lists no modes. Both must give D3DERR_NOTAVAILABLE.
    D3D9::AdapterScenario failing = D3D9::DefaultAdapter();
    failing.failChecks = true;
    D3D9::AdapterScenario empty = D3D9::DefaultAdapter();
    empty.modes.clear();
    D3D9::SetScenario(D3D9::Scenario{{failing, empty, D3D9::DefaultAdapter()}});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    VideoInfo info;
    EXPECT_EQ(info.Initialize(0, d3d, nullptr), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(info.Initialize(1, d3d, nullptr), D3DERR_NOTAVAILABLE);
    RenderFilter filter;
    filter.m_MultiSampleType = 4;
    // The same VideoInfo object is used again after two failed calls, so a failure must not stop a
    // later Initialize from succeeding.
    ASSERT_EQ(info.Initialize(2, d3d, &filter), S_OK);
    EXPECT_EQ(info.GetMode(0).multiSampleQualityLevels, 1u);
    // S_FALSE is a success code to the SUCCEEDED macro, so a caller that must notice a null
    // IDirect3D9 has to compare with S_OK.
    EXPECT_EQ(VideoInfo().Initialize(0, nullptr, nullptr), S_FALSE);
    d3d->Release();
}

TEST(VideoInfo, SecondAdapterIsSelectedWhenTheFirstFails)
{
    // Created before the server so that it also catches the lines logged during Initialize.
    LogCapture log;
    D3D9::AdapterScenario failing = D3D9::DefaultAdapter();
    failing.failChecks = true;
    D3D9::SetScenario(D3D9::Scenario{{failing, D3D9::DefaultAdapter()}});
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
    auto* rs = new RenderServer();
    RenderFilter filter;
    ASSERT_TRUE(rs->Initialize(&filter));
    EXPECT_EQ(rs->GetNumAdapters(), 1u);
    // The selected adapter is a place in the list of accepted adapters, not the Direct3D ordinal.
    // Ordinal 0 was refused, so place 0 holds the adapter with ordinal 1.
    EXPECT_EQ(rs->GetSelectedAdapter(), 0u);
    EXPECT_EQ(rs->GetAdapterInfo(0)->m_dwAdapter, 1u);
    VideoMode mode{};
    ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), 0, kViewFlags));
    EXPECT_TRUE(log.Saw("Supported adapters found 1 out of 2."));
    rs->Release();
    // Read after Release, so an assertion raised while the server shuts down counts too.
    EXPECT_EQ(log.Asserts(), 0);
}

} // namespace
} // namespace Zint::RenderTest

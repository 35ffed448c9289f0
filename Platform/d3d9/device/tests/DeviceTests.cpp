// The software device: adapter scenarios, creation, resources and locks, reference counts, state and
// state blocks, draws, device loss and reset, fault injection.
#include "Platform/d3d9/device/DeviceState.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/testing/TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Zint::D3D9;
using Zint::D3D9::Testing::Windowed;
using Zint::Win32::CreateWindowRecord;
using Zint::Win32::WindowRecordPtr;

namespace {

// Adds a buffer helper to the shared fixture, whose members the tests below use: m_device is the
// device under test, m_soft its observation and fault-injection face, m_d3d the Direct3D object,
// m_window the window record and m_pp the present parameters. The tests expect a 320 x 200 back
// buffer and a D24X8 depth surface from it.
class DeviceTest : public Testing::DeviceTest {
protected:
    // The caller owns the one reference returned and must release it. The check is EXPECT_EQ
    // because the ASSERT macros return from the function without a value, which does not compile
    // in a function that returns a pointer; a failed creation is therefore reported and the test
    // carries on with vb as it stands.
    IDirect3DVertexBuffer9* MakeVB(UINT bytes, DWORD usage, D3DPOOL pool)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(m_device->CreateVertexBuffer(bytes, usage, 0, pool, &vb, nullptr), D3D_OK);
        return vb;
    }
};

// Twelve bytes of position and four of colour, so a vertex takes 16 bytes and streams need a
// stride of at least 16. The end marker counts in GetDeclaration (3 elements) but not in what a
// draw backend is given (2).
const D3DVERTEXELEMENT9 kPosColor[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END,
};

} // namespace

// Uses plain TEST without the fixture, so it makes and releases its own Direct3D object.
TEST(Adapter, DefaultScenarioAnswers)
{
    // The scenario must be set before Direct3DCreate9, because an object answers from the one that
    // was current when it was created.
    SetScenario(DefaultScenario());
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_TRUE(d3d);
    // Any version but the header's D3D_SDK_VERSION, which is 32 in Direct3D 9, stands for a
    // mismatch; 31 must give a null object instead of one that half works.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 12u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u);
    D3DDISPLAYMODE mode{};
    // The first index is 0 and the smallest mode comes first. With 12 modes in the format the last
    // valid index is 11, so 12 is the nearest one that must be refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 12, &mode), D3DERR_INVALIDCALL);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.MaxAnisotropy, 16u);

    const D3DFORMAT X = D3DFMT_X8R8G8B8;
    // The calls run while the array is initialised, in row order, and the loop below merely
    // compares. A wrong answer in one row therefore doesn't hide the rows after it, and `what`
    // names the row that failed.
    struct Check {
        const char* what;
        HRESULT result;
        HRESULT expected;
    } checks[] = {
        {"windowed X8R8G8B8 into A8R8G8B8", d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, X, D3DFMT_A8R8G8B8, TRUE), D3D_OK},
        {"windowed on a display format that is not the desktop's",
         d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE},
        {"full screen R5G6B5", d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK},
        {"full screen A2R10G10B10", d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, FALSE),
         D3DERR_NOTAVAILABLE},
        {"D24X8 depth surface",
         d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8), D3D_OK},
        {"D24X8 depth texture",
         d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24X8), D3D_OK},
        {"D15S1 depth surface",
         d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1),
         D3DERR_NOTAVAILABLE},
        {"ATI2 texture", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2), D3D_OK},
        {"DXT5 texture", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK},
        {"float target",
         d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16F),
         D3D_OK},
        {"P8 target", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_P8),
         D3DERR_NOTAVAILABLE},
        {"depth match", d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, X, X, D3DFMT_D24S8), D3D_OK},
        {"4 samples", d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, X, FALSE, D3DMULTISAMPLE_4_SAMPLES, nullptr),
         D3D_OK},
        {"8 samples", d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, X, FALSE, D3DMULTISAMPLE_8_SAMPLES, nullptr),
         D3DERR_NOTAVAILABLE},
        {"reference device", d3d->CheckDeviceType(0, D3DDEVTYPE_REF, X, X, TRUE), D3DERR_INVALIDCALL},
        {"second adapter", d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, X, X, TRUE), D3DERR_INVALIDCALL},
    };
    for (const Check& c : checks)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // Starts at 99 so that the expected 1 can come from nowhere but the call. One level means that
    // quality 0 is the single valid value, which is why a device with MultiSampleQuality 1 is
    // refused in CreateDeviceHonoursBehaviourAndWindow.
    DWORD quality = 99;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, X, TRUE, D3DMULTISAMPLE_2_SAMPLES, &quality), D3D_OK);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Adapter, ScenariosSwitchAnswers)
{
    Scenario s = DefaultScenario();
    // Applies to adapter 0 alone. The same X8R8G8B8 check that succeeds in the default scenario
    // must now fail there, while adapter 1 in the same object still answers from its own lists.
    s.adapters[0].failChecks = true;
    AdapterScenario second = DefaultAdapter();
    second.ati2 = false;
    second.depthTextures = false;
    // Replaces the whole default list, so D24X8 and D16 are gone from this adapter and D24S8
    // remains.
    second.depthFormats = {D3DFMT_D24S8};
    // A windowed check compares the display format with the desktop's, so the desktop has to be
    // A2R10G10B10 for the A2 into A2 check below to succeed.
    second.desktop.Format = D3DFMT_A2R10G10B10;
    second.modes.push_back(D3DDISPLAYMODE{1024, 768, 85, D3DFMT_A2R10G10B10});
    second.textureMemory = 16u << 20;
    second.unblendedTargets = {D3DFMT_A16B16G16R16F};
    s.adapters.push_back(second);
    SetScenario(s);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    SetScenario(DefaultScenario()); // later objects are not affected; this one keeps its own
    // Fatal on purpose: the code below indexes adapters[1], which would be out of range if the
    // second adapter had not been taken over.
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    const D3DFORMAT X = D3DFMT_X8R8G8B8, A2 = D3DFMT_A2R10G10B10;
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, X, X, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, A2, A2, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2), D3DERR_NOTAVAILABLE);
    // D24S8 is in the adapter's depth list, so this refusal comes from depthTextures being false.
    // The next check fails for the other reason: surfaces are allowed, but D24X8 is not in the
    // list. The third has neither obstacle and succeeds.
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8),
              D3D_OK);
    // A float target that renders but does not blend after the pixel shader.
    const DWORD blending = D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING;
    // The same format is asked for twice, without and with the blending query, so the differing
    // answers can come from unblendedTargets alone. A32B32G32R32F is not in that list and passes
    // with the query as well.
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, blending, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, A2, blending, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F), D3D_OK);

    // The desktop can change under a live object (a display-settings change).
    ScenarioOf(d3d)->adapters[1].desktop.Format = X;
    D3DDISPLAYMODE mode{};
    d3d->GetAdapterDisplayMode(1, &mode);
    EXPECT_EQ(mode.Format, X);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(Adapter, CreateDeviceHonoursBehaviourAndWindow)
{
    Scenario s = DefaultScenario();
    // The bit is matched against the flags of CreateDevice. Hardware processing then answers
    // NOTAVAILABLE, while the mixed and software devices made later in the test still succeed.
    s.adapters[0].refusedBehaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    SetScenario(s);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    SetScenario(DefaultScenario());
    WindowRecordPtr w = CreateWindowRecord(WS_OVERLAPPEDWINDOW, RECT{0, 0, 810, 630});
    // The back buffer size is left at 0 x 0 here, and CreateDevice writes the size it chose back
    // into pp. The two checks after the successful creation read that written-back size, not a
    // value set by the test.
    D3DPRESENT_PARAMETERS pp = Windowed(w.get());
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    // Exactly one vertex-processing flag has to be given. None at all and two at once are
    // malformed calls and answer INVALIDCALL, in contrast to the NOTAVAILABLE of a well-formed
    // request that the adapter refuses.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.get(), 0, &pp, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.get(),
                                D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.get(), D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device), D3D_OK);
    // A windowed 0 x 0 back buffer takes the client size: 810 - 2 * 5 by 630 - 25 - 5.
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(pp.BackBufferHeight, 600u);
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DSURFACE_DESC desc{};
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // The count the application sees drops to 0, but the back buffer lives on, as it belongs to
    // the device and not to whoever fetched it.
    EXPECT_EQ(bb->Release(), 0u);

    // Each row spoils one thing in parameters that are otherwise accepted, so a failure points at
    // one rule. The lambdas capture nothing, which lets them convert to the plain function
    // pointer.
    struct Bad {
        const char* what;
        void (*change)(D3DPRESENT_PARAMETERS&);
    } bad[] = {
        {"unknown depth format", [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_D32; }},
        {"eight samples", [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_8_SAMPLES; }},
        {"samples without discard",
         [](D3DPRESENT_PARAMETERS& p) {
             // Two samples are supported by the default adapter, so the copy swap effect is what
             // makes this row fail: multisampling needs D3DSWAPEFFECT_DISCARD.
             p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
             p.SwapEffect = D3DSWAPEFFECT_COPY;
         }},
        {"quality past the levels", [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleQuality = 1; }},
        {"R5G6B5 on an X8R8G8B8 desktop", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }},
        {"four back buffers", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 4; }},
        {"full screen mode not in the list",
         [](D3DPRESENT_PARAMETERS& p) {
             // A full-screen size has to match a listed mode. 1000 x 700 is not one, whereas the
             // 1024 x 768 at 75 Hz used after the loop is.
             p.Windowed = FALSE;
             p.BackBufferWidth = 1000;
             p.BackBufferHeight = 700;
         }},
        {"no window for a 0 x 0 buffer", [](D3DPRESENT_PARAMETERS& p) { p.hDeviceWindow = nullptr; }},
    };
    for (const Bad& b : bad) {
        // Fresh parameters for each row, because a change made by one row, or a size filled in by
        // CreateDevice, would otherwise leak into the next.
        D3DPRESENT_PARAMETERS p = Windowed(w.get());
        b.change(p);
        IDirect3DDevice9* other = nullptr;
        // Read after the change, so the last row passes null as the focus window too. With a valid
        // focus window there would still be a window to take the client size from, and the row
        // would not test what it says.
        HWND focus = p.hDeviceWindow;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &other),
                  D3DERR_INVALIDCALL)
            << b.what;
        EXPECT_EQ(other, nullptr) << b.what;
    }
    // A second device on the same Direct3D object while the windowed one is still alive. Its
    // display mode must be the requested 1024 x 768 at 75 Hz, not the desktop's 1920 x 1080 at 60
    // Hz.
    D3DPRESENT_PARAMETERS full = Windowed(w.get());
    full.Windowed = FALSE;
    full.BackBufferWidth = 1024;
    full.BackBufferHeight = 768;
    full.FullScreen_RefreshRateInHz = 75;
    IDirect3DDevice9* fs = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.get(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &full, &fs), D3D_OK);
    D3DDISPLAYMODE mode{};
    fs->GetDisplayMode(0, &mode);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(fs->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

// Checks a fresh device's state both through the public getters and through the state the soft
// face exposes, so that a default missing from either path shows up.
TEST_F(DeviceTest, DefaultStateIsDirect3DsOwn)
{
    const DeviceState& s = m_soft->State();
    struct Row {
        D3DRENDERSTATETYPE state;
        DWORD expected;
    } rows[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},      {D3DRS_ZWRITEENABLE, TRUE},        {D3DRS_LIGHTING, TRUE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},  {D3DRS_CULLMODE, D3DCULL_CCW},     {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},   {D3DRS_DESTBLEND, D3DBLEND_ZERO},  {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE},  {D3DRS_COLORWRITEENABLE, 0xF},     {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_FOGENABLE, FALSE},         {D3DRS_STENCILMASK, 0xFFFFFFFF},  {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    };
    for (const Row& r : rows) {
        DWORD v = 0;
        ASSERT_EQ(m_device->GetRenderState(r.state, &v), D3D_OK);
        EXPECT_EQ(v, r.expected) << "render state " << DWORD(r.state);
    }
    // Render states are stored as DWORDs, and Direct3D passes float states such as the fog end as
    // raw float bits. RenderStateFloat reads those bits as a float; compared as an integer, 1.0f
    // would be 0x3F800000.
    EXPECT_EQ(s.RenderStateFloat(D3DRS_FOGEND), 1.0f);
    // The stages don't share one set of defaults: stage 0 modulates while the later ones start
    // disabled, and each stage's coordinate index is its own number, as stage 3 shows.
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(s.stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAOP], DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(s.stageStates[3][D3DTSS_TEXCOORDINDEX], 3u);
    DWORD v = 0;
    m_device->GetSamplerState(5, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
    m_device->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
    // Pixel samplers are 0 to 15, and the vertex samplers start at D3DVERTEXTEXTURESAMPLER0, which
    // is 257. Index 16 is the first in the gap between them and must be refused, not mapped to a
    // neighbour.
    EXPECT_EQ(m_device->GetSamplerState(16, D3DSAMP_ADDRESSU, &v), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 vp{};
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 320u);
    EXPECT_EQ(vp.Height, 200u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    D3DMATRIX world{};
    // World matrices past the first exist for vertex blending and must start as identity too, so
    // the diagonal is 1 and the translation 0.
    m_device->GetTransform(D3DTS_WORLDMATRIX(7), &world);
    EXPECT_EQ(world._11, 1.0f);
    EXPECT_EQ(world._41, 0.0f);
}

TEST_F(DeviceTest, BufferLockRules)
{
    // Two buffers of the same size, one managed and static, one dynamic in the default pool, so
    // that the rows below differ in usage alone where they test the discard and no-overwrite
    // flags.
    IDirect3DVertexBuffer9* stat = MakeVB(256, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    IDirect3DVertexBuffer9* dyn = MakeVB(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    // An offset and size of 0 lock the whole buffer. The range rows sit on the boundary: 128 + 128
    // = 256 just fits, while 128 + 129 = 257 is one byte too long.
    struct Case {
        const char* what;
        IDirect3DVertexBuffer9* vb;
        UINT offset, size;
        DWORD flags;
        HRESULT expected;
    } cases[] = {
        {"whole static", stat, 0, 0, 0, D3D_OK},
        {"range", stat, 64, 128, 0, D3D_OK},
        {"to the end", stat, 128, 128, 0, D3D_OK},
        {"past the end", stat, 128, 129, 0, D3DERR_INVALIDCALL},
        {"offset past the end", stat, 257, 0, 0, D3DERR_INVALIDCALL},
        {"discard on static", stat, 0, 0, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
        {"no-overwrite on static", stat, 0, 16, D3DLOCK_NOOVERWRITE, D3DERR_INVALIDCALL},
        {"discard on dynamic", dyn, 0, 0, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK, D3D_OK},
        {"no-overwrite on dynamic", dyn, 32, 32, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK, D3D_OK},
    };
    for (const Case& c : cases) {
        void* p = nullptr;
        EXPECT_EQ(c.vb->Lock(c.offset, c.size, &p, c.flags), c.expected) << c.what;
        if (c.expected == D3D_OK) {
            // The pointer must lead straight into the buffer's own memory at the offset, not to a
            // temporary copy. Each successful lock is undone at once, so the next row starts from
            // an unlocked buffer.
            EXPECT_EQ(static_cast<uint8_t*>(p), BufferContents(c.vb).data + c.offset) << c.what;
            EXPECT_EQ(c.vb->Unlock(), D3D_OK);
        }
    }
    // New buffers are zero; writes land; buffer locks nest (two ranges of one pool at once), each
    // taking its unlock; no unlock without a lock.
    void* p = nullptr;
    ASSERT_EQ(stat->Lock(0, 0, &p, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[255], 0);
    std::memset(p, 0xAB, 4);
    void* q = nullptr;
    EXPECT_EQ(stat->Lock(128, 16, &q, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(q), static_cast<uint8_t*>(p) + 128);
    EXPECT_EQ(stat->Unlock(), D3D_OK);
    EXPECT_EQ(stat->Unlock(), D3D_OK);
    EXPECT_EQ(stat->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_EQ(BufferContents(stat).data[3], 0xAB);
    // Nine rows in the table plus the two nested locks make 11. The four refused locks are
    // included, because a call is counted whether or not it succeeds.
    EXPECT_EQ(m_soft->Calls(Call::LockBuffer), 11u);

    IDirect3DIndexBuffer9* ib = nullptr;
    EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    IDirect3DIndexBuffer9* bad = nullptr;
    // A colour format is not an index format, and a dynamic buffer can't be managed. Either fault
    // alone is enough for refusal.
    EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &stat, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(dyn->Release(), 0u);
    // Released through the table's copy of the pointer, because the zero-size creation above was
    // given &stat as its output and may have overwritten it.
    EXPECT_EQ(cases[0].vb->Release(), 0u);
}

TEST_F(DeviceTest, TextureLevelsPitchAndLocks)
{
    IDirect3DTexture9* tex = nullptr;
    // Zero levels ask for the full chain: 64, 32, 16, 8, 4, 2 and 1 texels wide, hence 7. Each
    // side is halved on its own and stops at 1, so level 5 is 2 wide (64 >> 5) and 1 high,
    // although 16 >> 5 would be 0.
    ASSERT_EQ(m_device->CreateTexture(64, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 7u);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(tex->GetLevelDesc(5, &d), D3D_OK);
    EXPECT_EQ(d.Width, 2u);
    EXPECT_EQ(d.Height, 1u);
    EXPECT_EQ(tex->GetLevelDesc(7, &d), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(lr.Pitch, 256);
    // A level takes one lock at a time, unlike vertex buffers, whose locks nest. The discard flag
    // above is accepted on this managed texture, again unlike the buffers.
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    // The returned pointer addresses the rectangle's top-left texel: 4 rows of 256 bytes plus 8
    // texels of 4 bytes is 1056 bytes into the level. The pitch remains that of the whole level.
    RECT r{8, 4, 16, 8};
    ASSERT_EQ(tex->LockRect(0, &lr, &r, 0), D3D_OK);
    IDirect3DSurface9* level0 = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits), SurfaceContents(level0).bits + 4 * 256 + 8 * 4);
    tex->UnlockRect(0);
    RECT outside{60, 0, 65, 4};
    EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    // The level counts on its texture.
    EXPECT_EQ(level0->Release(), 1u);

    IDirect3DTexture9* dxt = nullptr;
    // Sizes round up to whole 4 x 4 blocks: 10 texels need 3 blocks across, and a DXT1 block takes
    // 8 bytes, so a row of blocks is 24 bytes.
    ASSERT_EQ(m_device->CreateTexture(10, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
    ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 3 * 8); // three blocks across
    dxt->UnlockRect(0);
    // Rectangles in block formats have to start and end on multiples of 4, except where they touch
    // the border. The first starts at 2 and fails; the second ends at 10 and 6, which are no
    // multiples of 4 but are the texture's own edges, and passes.
    RECT unaligned{2, 0, 8, 4}, edge{8, 4, 10, 6};
    EXPECT_EQ(dxt->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dxt->LockRect(0, &lr, &edge, 0), D3D_OK);
    dxt->UnlockRect(0);

    // Every row must be refused. The first one asks for 8 levels where a 64 x 16 texture has at
    // most 7.
    struct Bad {
        const char* what;
        UINT w, h, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    } bad[] = {
        {"too many levels", 64, 16, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"zero size", 0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"huge", 100000, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"managed target", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"unknown format", 64, 64, 1, 0, D3DFORMAT(12345), D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"dynamic managed", 64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
    };
    for (const Bad& b : bad) {
        // Starts as a non-null value that is never followed, so the null check afterwards proves
        // that a failed creation writes null into the output instead of leaving it alone.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(m_device->CreateTexture(b.w, b.h, b.levels, b.usage, b.format, b.pool, &t, nullptr), b.expected)
            << b.what;
        EXPECT_EQ(t, nullptr) << b.what;
    }
    // Default-pool textures are not lockable; render-target textures give surfaces with target usage.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* rts = nullptr;
    rt->GetSurfaceLevel(0, &rts);
    EXPECT_EQ(m_device->SetRenderTarget(0, rts), D3D_OK);
    D3DVIEWPORT9 vp{};
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u); // setting target 0 resets the viewport
    // Target 0 can't be emptied, so the test later puts the back buffer in its place to end the
    // binding of the texture's surface.
    EXPECT_EQ(m_device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    rts->Release();
    IDirect3DSurface9* bb = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    m_device->SetRenderTarget(0, bb);
    bb->Release();

    IDirect3DCubeTexture9* cube = nullptr;
    // A side of 16 gives the levels 16, 8, 4, 2 and 1. The last is a single texel but still stores
    // one whole DXT5 block, hence the pitch of 16 bytes. Faces run from 0 to 5, so 6 is refused
    // below.
    ASSERT_EQ(m_device->CreateCubeTexture(16, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 4, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 16);
    cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 4);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(6), 0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DVolumeTexture9* vol = nullptr;
    // The chain follows the longest side: 8, 4, 2, 1 gives 4 levels, and the depth of 2 is already
    // 1 at level 1. A row is 8 x 4 = 32 bytes and a slice is 4 such rows, 128 bytes.
    ASSERT_EQ(m_device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &vol, nullptr), D3D_OK);
    EXPECT_EQ(vol->GetLevelCount(), 4u);
    D3DVOLUME_DESC vd{};
    vol->GetLevelDesc(1, &vd);
    EXPECT_EQ(vd.Depth, 1u);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(vol->LockBox(0, &box, nullptr, 0), D3D_OK);
    EXPECT_EQ(box.RowPitch, 32);
    EXPECT_EQ(box.SlicePitch, 128);
    vol->UnlockBox(0);

    // A system-memory surface stays locked as long as its holder likes and reads back what was written.
    IDirect3DSurface9* sys = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bb, nullptr),
              D3DERR_INVALIDCALL);
    // The surface is released while still locked; the open lock must not hold it back or change
    // the count.
    EXPECT_EQ(sys->Release(), 0u);

    EXPECT_EQ(vol->Release(), 0u);
    EXPECT_EQ(cube->Release(), 0u);
    EXPECT_EQ(rt->Release(), 0u);
    EXPECT_EQ(dxt->Release(), 0u);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(DeviceTest, ReferenceCountsAndBindings)
{
    // The device's count includes every object the application holds.
    EXPECT_EQ(m_device->AddRef(), 2u);
    EXPECT_EQ(m_device->Release(), 1u);
    IDirect3DTexture9* tex = nullptr;
    m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    IDirect3DVertexBuffer9* vb = MakeVB(64, 0, D3DPOOL_MANAGED);
    // One for the device's own reference, one each for the texture and the buffer, and one for
    // this AddRef.
    EXPECT_EQ(m_device->AddRef(), 4u);
    m_device->Release();
    // Counts the texture and the vertex buffer alone. The back buffer and the depth surface that
    // came with the device are not included, and so the count can reach 0 further down.
    EXPECT_EQ(m_soft->LiveObjects(), 2u);

    // A bound object survives the application's last release, and goes with its binding.
    m_device->SetTexture(3, tex);
    m_device->SetStreamSource(0, vb, 0, 16);
    // Binding adds nothing to the count the application sees: the 2 is its own reference plus this
    // AddRef. The device keeps its hold separately, so the texture outlives a count of 0.
    EXPECT_EQ(tex->AddRef(), 2u);
    EXPECT_EQ(tex->Release(), 1u);
    EXPECT_EQ(tex->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(m_soft->LiveObjects(), 2u);
    // The pointer is compared as an address here and no longer used as an object, since the
    // application has given up its last reference.
    EXPECT_EQ(m_soft->State().textures[3], tex);
    EXPECT_EQ(m_device->AddRef(), 2u); // released objects no longer count on the device
    m_device->Release();
    m_device->SetTexture(3, nullptr);
    EXPECT_EQ(m_soft->LiveObjects(), 1u);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(m_soft->LiveObjects(), 0u);

    // Getters hand out references; GetDevice too.
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&ds), D3D_OK);
    IDirect3DDevice9* same = nullptr;
    ds->GetDevice(&same);
    EXPECT_EQ(same, m_device);
    // GetDevice added a reference and this gives it back. The 2 that remain are the device's own
    // and the one that the held depth surface keeps on it.
    EXPECT_EQ(same->Release(), 2u);
    EXPECT_EQ(ds->Release(), 0u);
    EXPECT_EQ(m_soft->LiveObjects(), 0u);

    // Objects of another device are refused.
    WindowRecordPtr w = CreateWindowRecord(WS_CHILD, RECT{0, 0, 16, 16});
    D3DPRESENT_PARAMETERS pp = Windowed(w.get());
    IDirect3DDevice9* other = nullptr;
    // Made from the same Direct3D object, so the refusal below rests on the device that owns the
    // texture, not on a different adapter or scenario.
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, w.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &other), D3D_OK);
    IDirect3DTexture9* foreign = nullptr;
    other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &foreign, nullptr);
    EXPECT_EQ(m_device->SetTexture(0, foreign), D3DERR_INVALIDCALL);
    EXPECT_EQ(foreign->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
}

TEST_F(DeviceTest, StateBlocksRecordWithoutApplying)
{
    IDirect3DTexture9* tex = nullptr;
    m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    const float c5[4] = {1, 2, 3, 4};
    ASSERT_EQ(m_device->BeginStateBlock(), D3D_OK);
    // Recording doesn't nest. The refused second call must also leave the first recording running,
    // which the next line checks.
    EXPECT_EQ(m_device->BeginStateBlock(), D3DERR_INVALIDCALL);
    EXPECT_TRUE(m_soft->RecordingStateBlock());
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_device->SetPixelShaderConstantF(5, c5, 1);
    m_device->SetTexture(0, tex);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(m_device->EndStateBlock(&block), D3D_OK);
    ASSERT_TRUE(block);
    // Starts as a valid pointer so that the null afterwards shows EndStateBlock clearing its
    // output when nothing is being recorded.
    IDirect3DStateBlock9* none = block;
    EXPECT_EQ(m_device->EndStateBlock(&none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);

    // Nothing reached the device while recording.
    const DeviceState& s = m_soft->State();
    EXPECT_EQ(s.RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(s.stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(s.samplerStates[2][D3DSAMP_ADDRESSU], DWORD(D3DTADDRESS_WRAP));
    // Would be 3 if the constants had gone through to the device, as c5 holds 1, 2, 3, 4; every
    // register starts at 0.
    EXPECT_EQ(s.psConstF[5][2], 0.0f);
    EXPECT_EQ(s.textures[0], nullptr);
    EXPECT_EQ(m_soft->Calls(Call::SetRenderState), 1u); // counted all the same
    EXPECT_EQ(block->Release(), 0u);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(DeviceTest, StateBlockApplyReplaysAndKeepsItsObjects)
{
    IDirect3DTexture9* tex = nullptr;
    m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    const float c5[4] = {1, 2, 3, 4};
    m_device->BeginStateBlock();
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetPixelShaderConstantF(5, c5, 1);
    m_device->SetTexture(0, tex);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(m_device->EndStateBlock(&block), D3D_OK);
    EXPECT_EQ(tex->Release(), 0u); // the block keeps it
    // The block and the texture. The application has released the texture, so the block's hold is
    // what keeps it alive until Apply binds it.
    EXPECT_EQ(m_soft->LiveObjects(), 2u);
    // Set between recording and applying, so that Apply can be seen to leave alone a state that
    // the block doesn't contain.
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(block->Apply(), D3D_OK);
    const DeviceState& s = m_soft->State();
    EXPECT_EQ(s.RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(s.RenderState(D3DRS_ZENABLE), DWORD(FALSE)); // not in the block: untouched
    EXPECT_EQ(s.psConstF[5][3], 4.0f);
    EXPECT_EQ(s.textures[0], tex);
    // Capture takes the device's values into the block's parts only.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // The block was recorded with NONE; capturing now replaces that with the current CW. The
    // device is then set to CCW, so the CW seen after Apply can come from the captured value
    // alone.
    block->Capture();
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    block->Apply();
    EXPECT_EQ(s.RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(m_soft->Calls(Call::ApplyStateBlock), 2u);
    m_soft->FailNext(Call::ApplyStateBlock, E_FAIL);
    EXPECT_EQ(block->Apply(), E_FAIL);
    // Drops the block's hold on the texture, but the Apply calls bound it to stage 0 as well. Both
    // holds must end before the live count reaches 0, hence the SetTexture below.
    EXPECT_EQ(block->Release(), 0u);
    m_device->SetTexture(0, nullptr);
    EXPECT_EQ(m_soft->LiveObjects(), 0u);

    // A whole-state block restores everything it captured.
    IDirect3DStateBlock9* all = nullptr;
    // Takes its values at creation. The two states changed afterwards must therefore return to the
    // defaults that were current here, lighting on and a point filter.
    ASSERT_EQ(m_device->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    all->Apply();
    EXPECT_EQ(s.RenderState(D3DRS_LIGHTING), DWORD(TRUE));
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MAGFILTER], DWORD(D3DTEXF_POINT));
    all->Release();
}

TEST_F(DeviceTest, ConstantRegisters)
{
    // A register is four floats, so this fills all 256 vertex registers in one call.
    std::vector<float> many(256 * 4, 0.5f);
    EXPECT_EQ(m_device->SetVertexShaderConstantF(0, many.data(), 256), D3D_OK);
    // The start is valid, but 255 + 2 runs past register 255, so the range as a whole must be
    // refused. Pixel shaders have 224 float registers, which makes 224 itself the first invalid
    // start below.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(255, many.data(), 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(0, many.data(), 224), D3D_OK);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(224, many.data(), 1), D3DERR_INVALIDCALL);
    float back[8] = {};
    EXPECT_EQ(m_device->GetVertexShaderConstantF(254, back, 2), D3D_OK);
    // The last float of the second register read, the w of register 255, so this checks the very
    // end of the register file.
    EXPECT_EQ(back[7], 0.5f);
    EXPECT_EQ(m_soft->State().psConstF[223][0], 0.5f);
}

TEST_F(DeviceTest, DrawsAreCheckedAgainstDeclarationAndStreams)
{
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(kPosColor, &decl), D3D_OK);
    // Room for six vertices of 16 bytes. Together with the six 16-bit indices below, which make a
    // quad of vertices 0 to 3, this sets the limits the table tests against.
    IDirect3DVertexBuffer9* vb = MakeVB(16 * 6, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    IDirect3DIndexBuffer9* ib = nullptr;
    m_device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    uint16_t* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    std::memcpy(idx, indices, sizeof(indices));
    ib->Unlock();

    // The requirements are met one at a time: scene, then declaration, then stream. Each early
    // draw is refused for the next thing still absent, so the order of these lines matters.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // outside a scene
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no declaration
    m_device->SetVertexDeclaration(decl);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no stream
    m_device->SetStreamSource(0, vb, 0, 16);
    m_device->SetIndices(ib);
    // Each limit has a case that just fits and one that doesn't. Two triangles from vertex 1 would
    // need 7 of the 6 vertices, while a strip of two from vertex 2 needs 4 and fits. The highest
    // index is 3, so base vertex 2 ends at vertex 5, the last one, and base vertex 3 goes past it.
    struct Case {
        const char* what;
        HRESULT (*draw)(IDirect3DDevice9*);
        HRESULT expected;
    } cases[] = {
        {"two triangles", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2); }, D3D_OK},
        {"past the buffer", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2); },
         D3DERR_INVALIDCALL},
        {"strip", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2); }, D3D_OK},
        {"bad type", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPRIMITIVETYPE(7), 0, 1); },
         D3DERR_INVALIDCALL},
        {"no primitives", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_LINELIST, 0, 0); }, D3D_OK},
        {"quad by indices",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2); }, D3D_OK},
        {"indices past the vertex count",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2); },
         D3DERR_INVALIDCALL},
        {"base vertex past the buffer",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 0, 4, 0, 2); },
         D3DERR_INVALIDCALL},
        {"base vertex inside",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2); }, D3D_OK},
        {"indices past the index buffer",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2); },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.draw(m_device), c.expected) << c.what;
    // A stride too small for the declaration, and a locked stream, are refused.
    m_device->SetStreamSource(0, vb, 0, 12);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    m_device->SetStreamSource(0, vb, 0, 16);
    void* p;
    vb->Lock(0, 0, &p, 0);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
    vb->Unlock();
    EXPECT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);

    const auto& draws = m_soft->Draws();
    // The table has five successful rows, but the one with no primitives answers D3D_OK without
    // leaving a record. Refused draws leave none either, so the four are the list, the strip, the
    // quad and the quad at base vertex 2.
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[1].type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draws[1].startVertex, 2u);
    EXPECT_TRUE(draws[2].indexed);
    EXPECT_EQ(draws[3].baseVertex, 2);
    EXPECT_EQ(draws[3].declaration, decl);
    EXPECT_EQ(draws[3].stream0, vb);
    EXPECT_EQ(draws[3].stream0Stride, 16u);
    // All five indexed rows count, the three refused ones included, in contrast to the record of
    // draws above.
    EXPECT_EQ(m_soft->Calls(Call::DrawIndexedPrimitive), 5u);

    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetIndices(nullptr);
    m_device->SetVertexDeclaration(nullptr);
    vb->Release();
    ib->Release();
    decl->Release();
}

TEST_F(DeviceTest, DrawBackendGetsResolvedDraws)
{
    // Copies the numbers it needs while Draw runs and keeps no pointer into the draw, so the
    // checks after the call don't depend on how long the resolved data lives.
    struct Backend : IDrawBackend {
        void Draw(const ResolvedDraw& d) override
        {
            ++draws;
            elements = d.elementCount;
            stride = d.streams[0].stride;
            firstX = 0;
            // The stream's data pointer is the start of the whole buffer, so the offset has to be
            // added to reach the first vertex. memcpy reads the float without assuming alignment.
            std::memcpy(&firstX, d.streams[0].data + d.streams[0].offset, 4);
            targetWidth = d.target.width;
            cull = d.state->RenderState(D3DRS_CULLMODE);
        }
        int draws = 0;
        UINT elements = 0, stride = 0, targetWidth = 0;
        float firstX = 0;
        DWORD cull = 0;
    } backend;
    m_soft->SetDrawBackend(&backend);
    IDirect3DVertexDeclaration9* decl = nullptr;
    m_device->CreateVertexDeclaration(kPosColor, &decl);
    m_device->SetVertexDeclaration(decl);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Laid out like kPosColor: three floats and a DWORD, 16 bytes in all. The first x is 7 so that
    // the backend can show it was given this very memory.
    struct V {
        float x, y, z;
        DWORD c;
    } tri[3] = {{7, 0, 0, 0xFFFFFFFF}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    m_device->BeginScene();
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    m_device->EndScene();
    // The device doesn't own the backend, which lives on this function's stack, so it has to be
    // detached before the test ends or the device would be left with a dangling pointer.
    m_soft->SetDrawBackend(nullptr);
    EXPECT_EQ(backend.draws, 1);
    EXPECT_EQ(backend.elements, 2u);
    EXPECT_EQ(backend.stride, 16u);
    EXPECT_EQ(backend.firstX, 7.0f);
    EXPECT_EQ(backend.targetWidth, 320u);
    EXPECT_EQ(backend.cull, DWORD(D3DCULL_NONE));
    // DrawPrimitiveUP supplies stream 0 from the caller's memory for this draw alone, and no
    // buffer may remain bound there afterwards.
    EXPECT_EQ(m_soft->State().streams[0].buffer, nullptr);
    m_device->SetVertexDeclaration(nullptr);
    decl->Release();
    EXPECT_EQ(m_soft->LiveObjects(), 0u);
}

TEST_F(DeviceTest, DeclarationsAndShadersAreValidated)
{
    IDirect3DVertexDeclaration9* decl = nullptr;
    // The offsets are fine; the fault is that both elements claim position 0, and a usage and
    // index pair may appear once in a declaration.
    const D3DVERTEXELEMENT9 twice[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END,
    };
    const D3DVERTEXELEMENT9 badType[] = {{0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    EXPECT_EQ(m_device->CreateVertexDeclaration(twice, &decl), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateVertexDeclaration(badType, &decl), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->CreateVertexDeclaration(kPosColor, &decl), D3D_OK);
    UINT n = 0;
    // A null array asks for the count alone. It includes the end marker, so the array for the
    // second call needs three places, and its last element carries the marker's stream number
    // 0xFF.
    decl->GetDeclaration(nullptr, &n);
    EXPECT_EQ(n, 3u);
    D3DVERTEXELEMENT9 back[3];
    decl->GetDeclaration(back, &n);
    EXPECT_EQ(back[1].Offset, 12);
    EXPECT_EQ(back[2].Stream, 0xFF);
    decl->Release();

    // vs_1_1: dcl_position v0; dp4 oPos.x, v0, c0; end. A comment in the middle is skipped.
    const DWORD vs[] = {0xFFFE0101, 0x0002FFFE, 0x42415443, 0x00000000, 0x0000001F, 0x80000000, 0x900F0000,
                        0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs, &shader), D3D_OK);
    // The shader keeps its code whole: all 12 tokens are there, with the skipped comment and the
    // end token. GetFunction reports the same length in bytes, 12 x 4 = 48.
    EXPECT_EQ(ShaderCode(shader).size(), 12u);
    UINT size = 0;
    shader->GetFunction(nullptr, &size);
    EXPECT_EQ(size, 48u);
    IDirect3DPixelShader9* ps = nullptr;
    // The first token tells the kinds apart: its high word is 0xFFFE for vertex shaders and 0xFFFF
    // for pixel shaders.
    EXPECT_EQ(m_device->CreatePixelShader(vs, &ps), D3DERR_INVALIDCALL); // a vertex shader's code
    const DWORD ps4[] = {D3DPS_VERSION(4, 0), 0x0000FFFF};
    EXPECT_EQ(m_device->CreatePixelShader(ps4, &ps), D3DERR_INVALIDCALL); // newer than the caps
    // A version the caps allow followed by the end token is enough to be accepted; the shader need
    // not contain an instruction.
    const DWORD ps2[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    ASSERT_EQ(m_device->CreatePixelShader(ps2, &ps), D3D_OK);
    ps->Release();
    shader->Release();
}

TEST_F(DeviceTest, LossLeakResetAndDefaults)
{
    // Default-pool objects, state blocks and swap-chain references must all go before a reset.
    IDirect3DVertexBuffer9* dynamic = MakeVB(1024, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    IDirect3DTexture9* managed = nullptr;
    m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    IDirect3DStateBlock9* block = nullptr;
    m_device->CreateStateBlock(D3DSBT_ALL, &block);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // Lighting and the texture binding are moved off their defaults here so that the checks after
    // the successful reset have something to see restored.
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetTexture(0, managed);
    // The dynamic buffer, the state block, the query and the back buffer reference. The managed
    // texture is alive and bound but doesn't count, as managed resources survive a reset.
    EXPECT_EQ(m_soft->ObjectsBlockingReset(), 4u);

    m_soft->LoseDevice();
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // While the device is lost, a reset is refused with DEVICELOST before the leaks come into it.
    // After RegainDevice the same call answers INVALIDCALL because of them.
    EXPECT_EQ(m_device->Reset(&m_pp), D3DERR_DEVICELOST);
    m_soft->RegainDevice();
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Present doesn't share the NOTRESET answer of TestCooperativeLevel: it reports DEVICELOST
    // until a reset has succeeded.
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

    // Each leak makes the reset fail; the device stays waiting for a reset.
    IUnknown* leaks[] = {dynamic, block, query, bb};
    // One object goes after each failed attempt, so the resets run with 4, 3, 2 and 1 leaks left.
    // The last round shows that a single reference to the back buffer is enough to block a reset.
    for (IUnknown* leak : leaks) {
        EXPECT_EQ(m_device->Reset(&m_pp), D3DERR_INVALIDCALL);
        EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        leak->Release();
    }
    EXPECT_EQ(m_soft->ObjectsBlockingReset(), 0u);
    m_window->clientWidth = 400; // the window grew meanwhile
    // Zero makes Reset take the size from the window again and write it back into m_pp. With the
    // old numbers left in place, the new client width would have no effect.
    m_pp.BackBufferWidth = m_pp.BackBufferHeight = 0;
    ASSERT_EQ(m_device->Reset(&m_pp), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_pp.BackBufferWidth, 400u);

    // State is back at its defaults; the managed texture survived but is no longer bound.
    DWORD v = 0;
    m_device->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, DWORD(TRUE));
    m_device->GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, DWORD(D3DZB_TRUE));
    D3DVIEWPORT9 vp{};
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 400u);
    EXPECT_EQ(m_soft->State().textures[0], nullptr);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    managed->Release();

    // An injected failure leaves the device waiting for another reset, which then succeeds.
    m_soft->FailNext(Call::Reset, D3DERR_INVALIDCALL, 2);
    // The device was working before this, so the two injected failures also show that a failed
    // reset takes a working device to the waiting state, where it stays until one succeeds.
    EXPECT_EQ(m_device->Reset(&m_pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Reset(&m_pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->Reset(&m_pp), D3D_OK);
    // One while lost, four with leaks, one that succeeded, two injected failures and the last
    // success make 9; failed calls count as well.
    EXPECT_EQ(m_soft->Calls(Call::Reset), 9u);
}

TEST_F(DeviceTest, PresentFailureStartsALoss)
{
    // An injected DEVICELOST does more than return the code: the device really becomes lost, so
    // the application has to go through the regain and reset steps to get it working again.
    m_soft->FailNext(Call::Present, D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_soft->Condition(), DeviceCondition::Lost);
    m_soft->RegainDevice();
    EXPECT_EQ(m_device->Reset(&m_pp), D3D_OK);
    EXPECT_EQ(m_soft->Condition(), DeviceCondition::Operational);
}

TEST_F(DeviceTest, FailNextAndCallLog)
{
    m_soft->EnableCallLog(true);
    m_soft->FailNext(Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tex, nullptr);
    // A failed creation must leave no half-made object behind in the device's count.
    EXPECT_EQ(m_soft->LiveObjects(), 0u);
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    m_soft->FailNext(Call::LockSurface, E_FAIL);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), E_FAIL);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    tex->UnlockRect(0);
    m_soft->FailNext(Call::BeginStateBlock, E_OUTOFMEMORY);
    EXPECT_EQ(m_device->BeginStateBlock(), E_OUTOFMEMORY);
    // If the failed call had switched recording on, the SetRenderState below would go into a block
    // instead of the device.
    EXPECT_FALSE(m_soft->RecordingStateBlock());
    m_device->SetRenderState(D3DRS_ZENABLE, 0);
    const auto& log = m_soft->CallLog();
    // Two texture creations, two locks, the failed BeginStateBlock and SetRenderState. Calls made
    // to fail are logged as well, while UnlockRect leaves no entry.
    ASSERT_EQ(log.size(), 6u);
    // Arguments appear in call order, with usage in hexadecimal and enumerations as their plain
    // numbers: 21 is D3DFMT_A8R8G8B8 and 1 is D3DPOOL_MANAGED.
    EXPECT_EQ(log[0], "CreateTexture(4, 4, 1, 0x0, 21, 1)");
    EXPECT_EQ(log[2], "LockRect(0x0)");
    EXPECT_EQ(log[5], "SetRenderState(7, 0x0)");
    EXPECT_EQ(m_soft->Calls(Call::CreateTexture), 2u);
    m_soft->ResetCalls();
    EXPECT_EQ(m_soft->Calls(Call::CreateTexture), 0u);
    tex->Release();
}

TEST_F(DeviceTest, ClearFillsFloatTargets)
{
    for (D3DFORMAT format : {D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_R32F}) {
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(m_device->CreateRenderTarget(8, 4, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        // Setting target 0 also resets the viewport to the 8 x 4 surface, so the Clear without
        // rectangles reaches every pixel of it.
        ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
        // The bytes are alpha, red, green, blue. Red 0xFF becomes 1, green 0x33 becomes 51 / 255 =
        // 0.2, blue is 0 and alpha 0x80 becomes 128 / 255, about 0.502. All four differ, so a
        // swapped channel is noticed.
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF3300u, 1.0f, 0), D3D_OK);
        const SurfaceView view = SurfaceContents(target);
        ASSERT_NE(view.bits, nullptr);
        float rgba[4] = {};
        // The bottom-right pixel, column 7 of row 3, at 8, 4 or 16 bytes per pixel. Checking the
        // last one shows that the fill used the right pixel size and reached the end of the
        // surface.
        const uint8_t* last = view.bits + 3 * view.pitch + 7 * (format == D3DFMT_A16B16G16R16F ? 8 : format == D3DFMT_R32F ? 4 : 16);
        if (format == D3DFMT_A16B16G16R16F) {
            for (int i = 0; i < 4; ++i) {
                uint16_t h;
                // Memory holds red first, although the format's name lists alpha first, so
                // component i goes directly into rgba[i].
                std::memcpy(&h, last + 2 * i, 2);
                rgba[i] = HalfToFloat(h);
            }
        } else {
            std::memcpy(rgba, last, format == D3DFMT_R32F ? 4 : 16);
        }
        EXPECT_FLOAT_EQ(rgba[0], 1.0f) << int(format);
        if (format != D3DFMT_R32F) {
            EXPECT_NEAR(rgba[1], 0.2f, 0.001f) << int(format);
            EXPECT_EQ(rgba[2], 0.0f) << int(format);
            EXPECT_NEAR(rgba[3], 128.0f / 255.0f, 0.001f) << int(format);
        }
        target->Release();
    }
    // The last float target is still bound after its release. Putting the back buffer back ends
    // that binding and leaves the device as the fixture made it.
    IDirect3DSurface9* back = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    m_device->SetRenderTarget(0, back);
    back->Release();
}

// Clearing depth, stencil or both of a rectangle: every pixel inside gets the cleared parts and keeps the
// others, every pixel outside keeps its bytes.
TEST_F(DeviceTest, DepthClearsKeepWhatTheyDoNotClear)
{
    struct Case {
        D3DFORMAT format;
        DWORD flags;
        uint32_t set, keep; // inside the rectangle: (old & keep) | set, of the low bytes of the format
    };
    // Depth fills the upper 24 bits and is rounded to the nearest step: 0.25 x 16777215 + 0.5 is
    // 4194304.25, cut to 0x400000 and shifted to 0x40000000. The low 8 bits are left for stencil
    // or the unused byte.
    const uint32_t z24 = uint32_t(double(0.25f) * 16777215.0 + 0.5) << 8;
    const Case cases[] = {
        {D3DFMT_D24S8, D3DCLEAR_ZBUFFER, z24, 0xFF},
        {D3DFMT_D24S8, D3DCLEAR_STENCIL, 0x5A, 0xFFFFFF00u},
        {D3DFMT_D24S8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, z24 | 0x5A, 0},
        {D3DFMT_D24X8, D3DCLEAR_ZBUFFER, z24, 0xFF},
        {D3DFMT_D16, D3DCLEAR_ZBUFFER, uint32_t(0.25f * 65535.0f + 0.5f), 0},
    };
    for (const Case& c : cases) {
        IDirect3DSurface9* ds = nullptr;
        ASSERT_EQ(m_device->CreateDepthStencilSurface(9, 5, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr), D3D_OK);
        IDirect3DSurface9* old = nullptr;
        // This takes a reference to the device's own depth surface, so that it can be bound again
        // after the case and then released.
        m_device->GetDepthStencilSurface(&old);
        m_device->SetDepthStencilSurface(ds);
        const SurfaceView v = SurfaceContents(ds);
        const UINT bpp = c.format == D3DFMT_D16 ? 2 : 4;
        // Gives neighbouring bytes different values: 11, 48, 85 and so on. As 37 is odd, no value
        // repeats within 256 bytes, so a byte that was wrongly overwritten or moved is very likely
        // to show.
        for (UINT i = 0; i < v.pitch * v.height; ++i)
            v.bits[i] = uint8_t(i * 37 + 11);
        const std::vector<uint8_t> before(v.bits, v.bits + v.pitch * v.height);
        // The right and bottom edges are exclusive: columns 2 to 7 and rows 1 to 3 are cleared. A
        // border of untouched pixels is left on all four sides to catch a clear that runs over.
        const D3DRECT r{2, 1, 8, 4};
        ASSERT_EQ(m_device->Clear(1, &r, c.flags, 0, 0.25f, 0x5A), D3D_OK);
        for (UINT y = 0; y < v.height; ++y)
            for (UINT x = 0; x < v.width; ++x) {
                // Zeroed first because D16 copies just two bytes; the upper half must be 0 for the
                // comparison with the 32-bit masks to hold.
                uint32_t was = 0, now = 0;
                std::memcpy(&was, &before[y * v.pitch + x * bpp], bpp);
                std::memcpy(&now, v.bits + y * v.pitch + x * bpp, bpp);
                const bool inside = LONG(x) >= r.x1 && LONG(x) < r.x2 && LONG(y) >= r.y1 && LONG(y) < r.y2;
                // For a depth-only clear of D24S8, an old value of 0x12345678 must become
                // 0x40000078: the new depth with the old stencil byte.
                EXPECT_EQ(now, inside ? (was & c.keep) | c.set : was) << int(c.format) << " " << c.flags << " " << x << "," << y;
            }
        m_device->SetDepthStencilSurface(old);
        old->Release();
        ds->Release();
    }
}

TEST_F(DeviceTest, ClearAndPresentShowInTheWindow)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    D3DRECT r{10, 10, 20, 12};
    // Covers columns 10 to 19 of rows 10 and 11, so the pixel at row 11 is red and the one below
    // it keeps the first colour. The depth argument is 0 here, but without the depth flag it must
    // have no effect.
    ASSERT_EQ(m_device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 0.0f, 0), D3D_OK);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0, 1), D3DERR_INVALIDCALL); // D24X8 has no stencil
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m_window->frameWidth, 320);
    EXPECT_EQ(m_window->frame[0], 0xFF336699u);
    EXPECT_EQ(m_window->frame[11 * 320 + 15], 0xFFFF0000u);
    EXPECT_EQ(m_window->frame[12 * 320 + 15], 0xFF336699u);
    EXPECT_EQ(m_window->presents, 1u);
    IDirect3DSurface9* ds = nullptr;
    m_device->GetDepthStencilSurface(&ds);
    SurfaceView depth = SurfaceContents(ds);
    uint32_t z;
    std::memcpy(&z, depth.bits, 4);
    // The depth sits above the low byte, so the shift drops the unused bits. The full 24-bit value
    // stands for 1.0, from the first clear.
    EXPECT_EQ(z >> 8, 0xFFFFFFu);
    ds->Release();

    D3DGAMMARAMP ramp{};
    // A reversed ramp, unlike the usual rising one, so the stored ramp can be told from a default:
    // entry 255 is 65535 - 255 = 65280.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(65535 - i);
    m_device->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
    EXPECT_EQ(m_soft->GammaRampCount(), 1u);
    EXPECT_EQ(m_soft->GammaRamp().blue[255], WORD(65280));
}

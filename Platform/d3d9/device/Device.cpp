// The software device: creation, reference counts, frame, present, loss and reset, object creation.
#include "Platform/d3d9/device/DeviceImpl.h"
#include "Platform/d3d9/device/PixelCodec.h"
#include "Platform/d3d9/raster/Rasterizer.h"

#include "Platform/win32/WindowRecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Zint::D3D9 {
namespace {

// Upper bound on the draw history. When Record finds it full it drops the oldest half in one go,
// so the vector is shifted once per 4096 further draws rather than on each one.
constexpr size_t kMaxRecordedDraws = 8192;
// Unlike the draw history, the log keeps its oldest lines: once it holds this many, Enter stops
// adding to it.
constexpr size_t kMaxLogLines = 100000;

// The formats ResolveParams accepts for a back buffer. DecodeBackBuffer has a case for each of
// them, so a format added here needs one there too, or Present shows it as opaque black.
bool IsBackBufferFormat(D3DFORMAT f)
{
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A1R5G5B5 || f == D3DFMT_A2R10G10B10;
}

// One pixel of a colour target in its format, from ARGB.
void EncodeColor(D3DFORMAT f, D3DCOLOR c, uint8_t* out)
{
    // The channels are split out as 8-bit values once; each packed format below then keeps their
    // top bits by shifting. No rounding is done.
    DWORD a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        std::memcpy(out, &c, 4);
        return;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
        // Red and blue change places against the ARGB input: 0x80FF4020 becomes 0x802040FF.
        DWORD v = (a << 24) | (b << 16) | (g << 8) | r;
        std::memcpy(out, &v, 4);
        return;
    }
    case D3DFMT_R5G6B5: {
        // 5, 6 and 5 bits: for 0xFFFF8040 red gives 31 << 11, green 32 << 5 and blue 8, together
        // 0xFC08. Alpha is dropped.
        WORD v = WORD(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        std::memcpy(out, &v, 2);
        return;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        // One bit of alpha: values from 128 up set it, lower ones clear it. The X1 format gets the
        // same bit, and DecodeBackBuffer ignores it there.
        WORD v = WORD(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        std::memcpy(out, &v, 2);
        return;
    }
    case D3DFMT_A4R4G4B4: {
        WORD v = WORD(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        std::memcpy(out, &v, 2);
        return;
    }
    case D3DFMT_R32F: {
        // Just the red channel is stored, scaled so that 255 becomes 1.0.
        float v = float(r) / 255.0f;
        std::memcpy(out, &v, 4);
        return;
    }
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A32B32G32R32F: {
        // Channels in R, G, B, A order.
        const float v[4] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
        for (int i = 0; i < 4; ++i)
            if (f == D3DFMT_A16B16G16R16F) {
                // Half floats take two bytes a channel and full floats four, so a pixel is 8 or 16
                // bytes; the caller's buffer must hold the larger.
                const uint16_t h = FloatToHalf(v[i]);
                std::memcpy(out + 2 * i, &h, 2);
            } else {
                std::memcpy(out + 4 * i, &v[i], 4);
            }
        return;
    }
    default:
        return; // left as it was
    }
}

// Writes one depth-stencil pixel in place, changing just the parts the two flags ask for. The
// pixel is read first where both parts share a word, so the part not asked for survives. Clear
// relies on this when it probes which bits a clear keeps.
void EncodeDepth(D3DFORMAT f, float z, DWORD stencil, bool depth, bool writeStencil, uint8_t* out)
{
    // Keeps the scaled values below within the integer ranges they are converted to.
    z = std::clamp(z, 0.0f, 1.0f);
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1: {
        WORD v;
        std::memcpy(&v, out, 2);
        if (depth)
            v = WORD(z * 65535.0f + 0.5f);
        std::memcpy(out, &v, 2);
        return;
    }
    case D3DFMT_D32: {
        // Computed in double: a float cannot hold 4294967295 and would round it to 2 to the power
        // 32, one past what a DWORD takes. With z = 1 the sum is 4294967295.5 and truncates to
        // 0xFFFFFFFF.
        DWORD v = DWORD(double(z) * 4294967295.0 + 0.5);
        if (depth)
            std::memcpy(out, &v, 4);
        return;
    }
    case D3DFMT_D32F_LOCKABLE:
        if (depth)
            std::memcpy(out, &z, 4);
        return;
    default: { // 24-bit depth in the high bits, stencil in the low byte
        DWORD v;
        std::memcpy(&v, out, 4);
        // Adding 0.5 rounds to nearest: z = 0.5 gives 8388608, stored as 0x80000000 plus the old
        // stencil byte. Double matters here as well: in float, z = 1 would round up to 16777216,
        // whose shift by 8 leaves zero in 32 bits.
        if (depth)
            v = (DWORD(double(z) * 16777215.0 + 0.5) << 8) | (v & 0xFF);
        if (writeStencil)
            v = (v & 0xFFFFFF00u) | (stencil & 0xFF);
        std::memcpy(out, &v, 4);
        return;
    }
    }
}

// 32-bit ARGB of a back-buffer pixel.
uint32_t DecodeBackBuffer(D3DFORMAT f, const uint8_t* p)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        // The X8 byte carries no meaning, so it is forced to opaque; A8 keeps the alpha that was
        // drawn.
        return f == D3DFMT_X8R8G8B8 ? (v | 0xFF000000u) : v;
    }
    case D3DFMT_R5G6B5: {
        WORD v;
        std::memcpy(&v, p, 2);
        uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        // The high bits of each channel are repeated in its low bits, so that full intensity
        // reaches 255: a 5-bit 31 gives 248 | 7 = 255, a 5-bit 16 gives 128 | 4 = 132, and a 6-bit
        // 63 gives 252 | 3 = 255.
        return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        WORD v;
        std::memcpy(&v, p, 2);
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        uint32_t a = (f == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 0xFF : 0;
        return (a << 24) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    case D3DFMT_A2R10G10B10: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        // Takes the upper eight of each channel's ten bits: red sits in bits 20 to 29, so 22 to 29
        // are kept. The two alpha bits are dropped and the pixel is made opaque.
        return 0xFF000000u | (((v >> 22) & 0xFF) << 16) | (((v >> 12) & 0xFF) << 8) | ((v >> 2) & 0xFF);
    }
    default:
        return 0xFF000000u;
    }
}

// Size in bytes of a vertex element, indexed by its D3DDECLTYPE value. Types past the table give
// 0; CreateVertexDeclaration has refused those already. ValidateDraw uses the sizes to see how far
// into a vertex a declaration reads.
UINT DeclTypeBytes(BYTE type)
{
    static const UINT bytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? bytes[type] : 0;
}

// Vertices, or indices, that a number of primitives takes: 10 triangles need 30 as a list and 12
// as a strip or fan. The result is 64 bits wide because three times a 32-bit count can pass 32
// bits; callers check it before narrowing. An unknown type gives 0.
uint64_t VertexCount(D3DPRIMITIVETYPE type, uint64_t primitives)
{
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

} // namespace

// The names are looked up by enumerator value, so they must stand in the same order as the Call
// enumerators. The assertion catches a missing or extra name but not two that are swapped. A value
// out of range gives "?".
const char* CallName(Call call)
{
    static const char* const names[] = {
        "CreateDevice", "TestCooperativeLevel", "Reset", "Present", "GetBackBuffer", "GetDepthStencilSurface",
        "BeginScene", "EndScene", "Clear", "SetGammaRamp", "CreateTexture", "CreateCubeTexture",
        "CreateVolumeTexture", "CreateVertexBuffer", "CreateIndexBuffer", "CreateRenderTarget",
        "CreateDepthStencilSurface", "CreateOffscreenPlainSurface", "CreateVertexDeclaration", "CreateVertexShader",
        "CreatePixelShader", "CreateStateBlock", "CreateQuery", "LockBuffer", "LockSurface", "SetRenderTarget",
        "SetDepthStencilSurface", "SetTransform", "SetViewport", "SetMaterial", "SetRenderState", "SetTexture",
        "SetTextureStageState", "SetSamplerState", "SetScissorRect", "BeginStateBlock", "EndStateBlock",
        "ApplyStateBlock", "SetVertexDeclaration", "SetFVF", "SetVertexShader", "SetVertexShaderConstantF",
        "SetPixelShader", "SetPixelShaderConstantF", "SetStreamSource", "SetIndices", "DrawPrimitive",
        "DrawIndexedPrimitive", "EvictManagedResources"};
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(Call::Count));
    return size_t(call) < size_t(Call::Count) ? names[size_t(call)] : "?";
}

// Gives null both for a null device and for a device of another implementation, so callers can use
// it to ask which kind they hold.
ISoftDevice* SoftDevice(IDirect3DDevice9* device)
{
    return device ? dynamic_cast<Device*>(device) : nullptr;
}

// Sets up the object without a swap chain; CreateSwapChain makes the surfaces and can report
// failure, which a constructor here does not. The reference taken on the Direct3D object is given
// back in the destructor.
Device::Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behaviour, const D3DPRESENT_PARAMETERS& params)
    : m_d3d(d3d), m_adapter(adapter), m_focus(focus), m_behaviour(behaviour), m_params(params),
      m_state(std::make_unique<DeviceState>())
{
    m_d3d->AddRef();
    // The size is still unknown, so the state starts with a zero extent and no depth buffer;
    // CreateSwapChain sets it again with the real values.
    SetDefaultState(*m_state, false, 0, 0);
    // An identity ramp: multiplying by 257 spreads 0 to 255 over the full 16 bits, as 255 * 257 =
    // 65535.
    for (int i = 0; i < 256; ++i)
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = WORD(i * 257);
}

Device::~Device()
{
    // No call to the backend here: it may be gone already (the application's to keep). Draws it still
    // keeps hold references on what they read, so they can be filled after this device is gone.
    m_destroying = true;
    // Bindings go before the surfaces they may point to: the state can hold the back buffer and
    // the automatic depth buffer, which are destroyed next.
    ResetState();
    m_backBuffer.reset();
    m_autoDepth.reset();
    for (ChildCore* c : m_children)
        c->m_device = nullptr; // released too often by the application; they outlive us orphaned
    m_children.clear();
    m_d3d->Release();
}

// The adapter's description is looked up at each call through the Direct3D object, which stays
// alive because the device holds a reference on it.
const AdapterScenario& Device::Adapter() const
{
    return *m_d3d->Adapter(m_adapter);
}

ULONG Device::AddRef()
{
    return ++m_refs;
}

// A release at zero is answered with 0 and does not wrap the count. The last one deletes the
// device, unless the destructor is already running: an object let go during teardown may release
// the device again, and m_destroying stops a second delete. The count is held in a local because
// the member is gone after the delete.
ULONG Device::Release()
{
    if (m_refs == 0)
        return 0;
    ULONG left = --m_refs;
    if (left == 0 && !m_destroying)
        delete this;
    return left;
}

// The common entry of the counted calls, run before they check their arguments. In order it counts
// the call, flushes pending draws where the call needs them finished, writes a log line, and hands
// out a failure planted by FailNext. So a call that is made to fail, or is refused afterwards, has
// still been counted and logged. Without a format the log line is just the call's name.
HRESULT Device::Enter(Call call, const char* format, ...)
{
    ++m_calls[size_t(call)];
    switch (call) {
    case Call::Present:
    case Call::Clear:
    case Call::Reset:
    case Call::LockSurface:
    // These calls read, overwrite or replace memory that queued draws may still use, so the draws
    // have to finish first. The surface copies below do not come through Enter and flush for
    // themselves.
    case Call::EvictManagedResources: FlushDraws(); break;
    default: break;
    }
    if (m_logging && m_log.size() < kMaxLogLines) {
        char line[256];
        if (format) {
            va_list args;
            va_start(args, format);
            // Longer text is cut to the 255 characters that fit, with its terminator in place.
            std::vsnprintf(line, sizeof(line), format, args);
            va_end(args);
        } else {
            std::snprintf(line, sizeof(line), "%s", CallName(call));
        }
        m_log.emplace_back(line);
    }
    Failure& f = m_failures[size_t(call)];
    // A planted failure is used up one call at a time: with times = 2 the next two calls of this
    // kind fail and the third goes through.
    if (f.times > 0) {
        --f.times;
        return f.result;
    }
    return D3D_OK;
}

// Plants a result for the coming calls of one kind, replacing one still pending for it; a count of
// 0 takes it away. Enter hands it out. Calls that ignore what Enter returns, such as
// TestCooperativeLevel and SetGammaRamp, use it up without failing.
void Device::FailNext(Call call, HRESULT result, int times)
{
    if (size_t(call) < m_failures.size())
        m_failures[size_t(call)] = Failure{result, times};
}

// First step of the loss cycle: Lost, then NotReset through RegainDevice, then Operational through
// a successful Reset. TestCooperativeLevel reports where the device stands, and Present refuses
// until the cycle is complete.
void Device::LoseDevice()
{
    m_condition = DeviceCondition::Lost;
}

// Moves on from Lost alone, so calling it on a working device does not force a reset. The device
// is not usable yet; it now waits for Reset.
void Device::RegainDevice()
{
    if (m_condition == DeviceCondition::Lost)
        m_condition = DeviceCondition::NotReset;
}

// Children marked implicit are left out of the count.
size_t Device::LiveObjects() const
{
    return size_t(std::count_if(m_children.begin(), m_children.end(), [](const ChildCore* c) {
        return !c->m_implicit;
    }));
}

// Each child decides for itself whether it stands in the way of a reset; Reset refuses while this
// is above zero.
size_t Device::ObjectsBlockingReset() const
{
    return size_t(std::count_if(m_children.begin(), m_children.end(), [](const ChildCore* c) {
        return c->BlocksReset();
    }));
}

// Empties each binding of the state and lets go of the object that was bound. The slot is cleared
// before the object is unbound, as that may destroy it, and nothing run in the process should find
// the old pointer in the state.
void Device::ResetState()
{
    ForEachBinding(*m_state, [](auto*& p) {
        auto* old = p;
        p = nullptr;
        UnbindObject(old);
    });
}

// Fills in the values the application left open and checks the whole set against the adapter. The
// structure is changed as it goes, even when the answer is false, which is why Reset passes a
// copy. CreateSwapChain resolves the stored parameters through it.
bool Device::ResolveParams(D3DPRESENT_PARAMETERS& p) const
{
    const AdapterScenario& a = Adapter();
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    // Up to three back buffers may be asked for, though one surface is made; GetBackBuffer returns
    // it for each index in the count.
    if (p.BackBufferCount > 3 || p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY)
        return false;
    HWND window = p.hDeviceWindow ? p.hDeviceWindow : m_focus;
    if (p.Windowed) {
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            RECT client;
            if (!window || !GetClientRect(window, &client))
                return false;
            // A client rectangle starts at 0, 0, so right and bottom are its size. A window with
            // an empty client area still gets a surface of at least one pixel. The two sides are
            // filled in separately: a width of 640 with height 0 keeps the 640.
            if (p.BackBufferWidth == 0)
                p.BackBufferWidth = UINT(std::max<LONG>(client.right, 1));
            if (p.BackBufferHeight == 0)
                p.BackBufferHeight = UINT(std::max<LONG>(client.bottom, 1));
        }
        if (p.BackBufferFormat == D3DFMT_UNKNOWN)
            p.BackBufferFormat = a.desktop.Format;
        if (FAILED(m_d3d->CheckDeviceType(m_adapter, D3DDEVTYPE_HAL, a.desktop.Format, p.BackBufferFormat, TRUE)))
            return false;
        // A refresh rate belongs to a display mode, and a windowed device does not set one.
        if (p.FullScreen_RefreshRateInHz != 0)
            return false;
    } else {
        // Full screen must match one of the adapter's modes exactly in size and format, and in
        // refresh rate unless that is 0. Display modes are compared after WithoutAlpha, so the
        // back buffer's own format may differ from the mode's.
        D3DFORMAT display = WithoutAlpha(p.BackBufferFormat);
        bool found = false;
        for (const D3DDISPLAYMODE& m : a.modes)
            if (m.Format == display && m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
                (p.FullScreen_RefreshRateInHz == 0 || p.FullScreen_RefreshRateInHz == m.RefreshRate))
                found = true;
        if (!found || !window)
            return false;
    }
    if (!IsBackBufferFormat(p.BackBufferFormat) || p.BackBufferWidth > kMaxTextureExtent ||
        p.BackBufferHeight > kMaxTextureExtent)
        return false;
    if (p.EnableAutoDepthStencil && !Contains(a.depthFormats, p.AutoDepthStencilFormat))
        return false;
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
        // Quality counts from 0, so with 4 levels the values 0 to 3 are valid. Multisampling also
        // requires the discard swap effect.
        if (!Contains(a.multiSample, p.MultiSampleType) || p.MultiSampleQuality >= a.multiSampleQualityLevels ||
            p.SwapEffect != D3DSWAPEFFECT_DISCARD)
            return false;
    } else if (p.MultiSampleQuality != 0) {
        return false;
    }
    return true;
}

// Makes the back buffer and, if asked for, the depth buffer from m_params, then starts the state
// afresh with both bound. The state is touched after both allocations have succeeded. On false the
// device has no usable swap chain, and Reset leaves it in the NotReset condition.
bool Device::CreateSwapChain()
{
    if (!ResolveParams(m_params))
        return false;
    D3DSURFACE_DESC desc{m_params.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         m_params.MultiSampleType, m_params.MultiSampleQuality, m_params.BackBufferWidth,
                         m_params.BackBufferHeight};
    bool lockable = (m_params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    m_backBuffer = std::make_unique<Surface>(this, desc, lockable, true);
    if (!m_backBuffer->Allocate())
        return false;
    if (m_params.EnableAutoDepthStencil) {
        // The depth buffer takes size, pool and multisampling from the back buffer, so the two fit
        // together; format and usage are its own.
        D3DSURFACE_DESC d = desc;
        d.Format = m_params.AutoDepthStencilFormat;
        d.Usage = D3DUSAGE_DEPTHSTENCIL;
        m_autoDepth = std::make_unique<Surface>(this, d, false, true);
        if (!m_autoDepth->Allocate())
            return false;
    }
    // The surface size goes into the defaults here. The surfaces are then bound with Bind and not
    // with AddRef, the same kind of hold SetRenderTarget uses and ResetState gives up.
    SetDefaultState(*m_state, m_autoDepth != nullptr, desc.Width, desc.Height);
    m_state->renderTargets[0] = m_backBuffer.get();
    m_backBuffer->Bind();
    if (m_autoDepth) {
        m_state->depthStencil = m_autoDepth.get();
        m_autoDepth->Bind();
    }
    return true;
}

HRESULT Device::TestCooperativeLevel()
{
    // What Enter returns is left aside: the answer comes from the device's condition alone.
    Enter(Call::TestCooperativeLevel);
    switch (m_condition) {
    case DeviceCondition::Lost: return D3DERR_DEVICELOST;
    case DeviceCondition::NotReset: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

UINT Device::GetAvailableTextureMem()
{
    return Adapter().textureMemory;
}

HRESULT Device::EvictManagedResources()
{
    // Enter does the work: it counts the call and waits for the queued draws. No resource is
    // moved.
    return Enter(Call::EvictManagedResources);
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d)
{
    if (!d3d)
        return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and must release it.
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = Adapter().caps;
    // The stored capabilities belong to the adapter's description; the ordinal is filled in for
    // the adapter this device was made on.
    caps->AdapterOrdinal = m_adapter;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (!mode || swapChain != 0)
        return D3DERR_INVALIDCALL;
    if (m_params.Windowed) {
        *mode = Adapter().desktop;
    } else {
        // In full screen the mode follows from the parameters, and a refresh rate left at 0 is
        // reported as 60.
        D3DFORMAT f = WithoutAlpha(m_params.BackBufferFormat);
        *mode = D3DDISPLAYMODE{m_params.BackBufferWidth, m_params.BackBufferHeight,
                               m_params.FullScreen_RefreshRateInHz ? m_params.FullScreen_RefreshRateInHz : 60, f};
    }
    return D3D_OK;
}

// Rebuilds the swap chain with new parameters. Enter has already flushed the draws that read the
// old surfaces. A refusal because of blocking objects or bad parameters leaves the old swap chain
// in place but moves the device to NotReset; a null argument or a state block being recorded is
// refused without changing the condition. On success the resolved parameters are written back, so
// a width of 0 comes back as the real one.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params)
{
    HRESULT hr = Enter(Call::Reset, "Reset()");
    if (FAILED(hr)) {
        m_condition = DeviceCondition::NotReset;
        return hr;
    }
    // A lost device cannot be reset yet; RegainDevice has to move it to NotReset first.
    if (!params || m_recording || m_condition == DeviceCondition::Lost)
        return m_condition == DeviceCondition::Lost ? D3DERR_DEVICELOST : D3DERR_INVALIDCALL;
    // A copy, because ResolveParams changes what it is given: on a refusal both the caller's
    // structure and m_params stay as they were.
    D3DPRESENT_PARAMETERS wanted = *params;
    if (ObjectsBlockingReset() > 0 || !ResolveParams(wanted)) {
        m_condition = DeviceCondition::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // The state must let go before the surfaces are destroyed, or its target slots would point at
    // freed memory.
    ResetState();
    m_backBuffer.reset();
    m_autoDepth.reset();
    m_params = wanted;
    m_inScene = false;
    if (!CreateSwapChain()) {
        m_condition = DeviceCondition::NotReset;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    m_condition = DeviceCondition::Operational;
    *params = m_params;
    return D3D_OK;
}

// Copies the back buffer, as 32-bit ARGB, into the window's record and reports the frame. The
// source and destination rectangles and the dirty region are ignored: the whole buffer is shown at
// its own size. Enter has flushed the draws, so the pixels are final.
HRESULT Device::Present(const RECT*, const RECT*, HWND destWindow, const void*)
{
    HRESULT hr = Enter(Call::Present, "Present(%p)", static_cast<void*>(destWindow));
    if (FAILED(hr)) {
        // A planted device loss also changes the condition, so later calls see a device that is
        // really lost until it is regained and reset.
        if (hr == D3DERR_DEVICELOST)
            LoseDevice();
        return hr;
    }
    if (m_condition != DeviceCondition::Operational)
        return D3DERR_DEVICELOST;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    ++m_presents;
    // The window named in this call comes first, then the one from the parameters, then the focus
    // window.
    HWND window = destWindow ? destWindow : m_params.hDeviceWindow ? m_params.hDeviceWindow : m_focus;
    // A window without a record still counts as a successful present, but no frame is copied.
    if (window && Win32::IsWindowRecord(window) && m_backBuffer) {
        const Surface& bb = *m_backBuffer;
        UINT w = bb.m_desc.Width, h = bb.m_desc.Height, bpp = bb.m_info.blockBytes;
        window->frame.resize(size_t(w) * h);
        for (UINT y = 0; y < h; ++y) {
            // Source rows are m_pitch bytes apart and may be padded, while the window's frame is
            // packed at w pixels a row, so the two are stepped separately.
            const uint8_t* row = bb.m_bits.data() + size_t(y) * bb.m_pitch;
            uint32_t* out = window->frame.data() + size_t(y) * w;
            // This format already matches the frame's layout, so whole rows are copied and alpha
            // is kept.
            if (bb.m_desc.Format == D3DFMT_A8R8G8B8) {
                std::memcpy(out, row, size_t(w) * 4);
                continue;
            }
            for (UINT x = 0; x < w; ++x)
                out[x] = DecodeBackBuffer(bb.m_desc.Format, row + size_t(x) * bpp);
        }
        window->frameWidth = LONG(w);
        window->frameHeight = LONG(h);
        ++window->presents;
        OnPresentFrame(window->frame.data(), w, h);
    }
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    HRESULT hr = Enter(Call::GetBackBuffer);
    if (FAILED(hr))
        return hr;
    if (!surface || swapChain != 0 || index >= m_params.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO ||
        !m_backBuffer)
        return D3DERR_INVALIDCALL;
    // The reference belongs to the caller. One still held at a reset may make the surface count as
    // a blocking object.
    m_backBuffer->AddRef();
    *surface = m_backBuffer.get();
    return D3D_OK;
}

// Stores the ramp for GetGammaRamp and counts the change. Present copies pixels without applying
// it. The call has no result, so a planted failure has no effect here.
void Device::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp)
{
    Enter(Call::SetGammaRamp, "SetGammaRamp(%u, %u)", swapChain, flags);
    if (swapChain != 0 || !ramp)
        return;
    m_gamma = *ramp;
    ++m_gammaCount;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp)
        *ramp = m_gamma;
}

// Scenes do not nest: a second BeginScene without EndScene is refused. The flag gates other calls
// too: draws need it set, while Present and StretchRect need it clear.
HRESULT Device::BeginScene()
{
    HRESULT hr = Enter(Call::BeginScene, "BeginScene()");
    if (FAILED(hr))
        return hr;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    HRESULT hr = Enter(Call::EndScene, "EndScene()");
    if (FAILED(hr))
        return hr;
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Clears the colour target, depth and stencil inside the viewport, or inside each rectangle cut to
// the viewport. The scissor rectangle is not consulted. The arguments are all checked before the
// first pixel is written, so a refused call changes nothing. Enter has flushed the draws, which
// would otherwise still write to these surfaces.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    HRESULT hr = Enter(Call::Clear, "Clear(%u, 0x%X, 0x%08X, %g, %u)", count, flags, color, double(z), stencil);
    if (FAILED(hr))
        return hr;
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    auto* rt = static_cast<Surface*>(m_state->renderTargets[0]);
    auto* ds = static_cast<Surface*>(m_state->depthStencil);
    if ((flags & D3DCLEAR_TARGET) && !rt)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds)
        return D3DERR_INVALIDCALL;
    // Stencil can be cleared just in formats that have it; asking for it on another one fails the
    // whole call, its colour part included.
    if ((flags & D3DCLEAR_STENCIL) && ds->m_desc.Format != D3DFMT_D24S8 && ds->m_desc.Format != D3DFMT_D24X4S4 &&
        ds->m_desc.Format != D3DFMT_D24FS8 && ds->m_desc.Format != D3DFMT_D15S1)
        return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& vp = m_state->viewport;
    RECT whole{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    // row(y) for the rows top to bottom - 1, in bands on the backend's threads.
    auto forRows = [&](LONG top, LONG bottom, const auto& row) {
        constexpr LONG kClearBand = 16;
        // Rounded up: 40 rows make three bands of 16, 16 and 8. Each row belongs to one band, so
        // the threads write to separate rows. The callbacks capture locals by reference, so
        // Parallel must have finished when it returns.
        const LONG bands = (bottom - top + kClearBand - 1) / kClearBand;
        const std::function<void(size_t)> band = [&](size_t b) {
            const LONG from = top + LONG(b) * kClearBand;
            for (LONG y = from; y < std::min(bottom, from + kClearBand); ++y)
                row(y);
        };
        if (m_backend && bands > 1)
            m_backend->Parallel(size_t(bands), band);
        else
            for (LONG b = 0; b < bands; ++b)
                band(size_t(b));
    };
    auto fill = [&](RECT r) {
        // Cut to each surface separately, since the colour target and the depth buffer need not
        // have the same size.
        auto clip = [&](Surface* s) {
            RECT c = r;
            c.left = std::max(c.left, LONG(0));
            c.top = std::max(c.top, LONG(0));
            c.right = std::min(c.right, LONG(s->m_desc.Width));
            c.bottom = std::min(c.bottom, LONG(s->m_desc.Height));
            return c;
        };
        // The first row pixel by pixel, then copies of it (from the surface: a copy between rows of the
        // same alignment is the fast one).
        auto fillRows = [&](Surface* s, const RECT& c, const uint8_t* pixel, UINT bpp) {
            if (c.left >= c.right || c.top >= c.bottom)
                return;
            uint8_t* first = s->m_bits.data() + size_t(c.top) * s->m_pitch + size_t(c.left) * bpp;
            const size_t bytes = size_t(c.right - c.left) * bpp;
            for (size_t at = 0; at < bytes; at += bpp)
                std::memcpy(first + at, pixel, bpp);
            // Starts one row down, since the first row is the source. That row has to be complete
            // before the bands start copying from it.
            forRows(c.top + 1, c.bottom, [&](LONG y) {
                std::memcpy(s->m_bits.data() + size_t(y) * s->m_pitch + size_t(c.left) * bpp, first, bytes);
            });
        };
        if (flags & D3DCLEAR_TARGET) {
            RECT c = clip(rt);
            // Sixteen bytes hold the largest pixel EncodeColor writes, four 32-bit floats.
            uint8_t pixel[16] = {};
            EncodeColor(rt->m_desc.Format, color, pixel);
            UINT bpp = rt->m_info.blockBytes;
            if (!rt->m_info.compressed)
                fillRows(rt, c, pixel, bpp);
        }
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
            RECT c = clip(ds);
            UINT bpp = ds->m_info.blockBytes;
            // A pixel that keeps nothing of what it held (both parts cleared, or a format without the
            // other) is the same everywhere; else each pixel keeps its own stencil or depth.
            uint8_t zeros[16] = {}, ones[16];
            std::memset(ones, 0xFF, sizeof(ones));
            // The same pixel is encoded over all zeros and over all ones. Bits the clear writes
            // come out equal in both, and bits it leaves alone keep the difference.
            for (uint8_t* p : {zeros, ones})
                EncodeDepth(ds->m_desc.Format, z, stencil, flags & D3DCLEAR_ZBUFFER, flags & D3DCLEAR_STENCIL, p);
            if (bpp <= sizeof(zeros) && std::memcmp(zeros, ones, bpp) == 0) {
                fillRows(ds, c, zeros, bpp);
            } else if (bpp == 4) {
                // Each bit is either the new value's or kept: the kept ones differ between the two.
                uint32_t set, keep;
                std::memcpy(&set, zeros, 4);
                std::memcpy(&keep, ones, 4);
                // For D24S8 with depth alone cleared to 1, set is 0xFFFFFF00 and the other pattern
                // 0xFFFFFFFF, so keep becomes 0xFF: each pixel then turns into (v & 0xFF) |
                // 0xFFFFFF00, its stencil untouched.
                keep ^= set;
                forRows(c.top, c.bottom, [&](LONG y) {
                    // In locals: the loop's byte stores could otherwise change its bounds and masks, to the
                    // compiler.
                    uint8_t* row = ds->m_bits.data() + size_t(y) * ds->m_pitch + size_t(c.left) * 4;
                    const size_t n = size_t(c.right - c.left);
                    const uint32_t k = keep, put = set;
                    for (size_t x = 0; x < n; ++x) {
                        uint32_t v;
                        std::memcpy(&v, row + x * 4, 4);
                        v = (v & k) | put;
                        std::memcpy(row + x * 4, &v, 4);
                    }
                });
            } else {
                forRows(c.top, c.bottom, [&](LONG y) {
                    for (LONG x = c.left; x < c.right; ++x)
                        EncodeDepth(ds->m_desc.Format, z, stencil, flags & D3DCLEAR_ZBUFFER, flags & D3DCLEAR_STENCIL,
                                    ds->m_bits.data() + size_t(y) * ds->m_pitch + size_t(x) * bpp);
                });
            }
        }
    };
    if (count == 0) {
        fill(whole);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            RECT r{std::max(rects[i].x1, whole.left), std::max(rects[i].y1, whole.top),
                   std::min(rects[i].x2, whole.right), std::min(rects[i].y2, whole.bottom)};
            // Rectangles that are empty, inverted or outside the viewport are passed over without
            // failing the call.
            if (r.left < r.right && r.top < r.bottom)
                fill(r);
        }
    }
    return D3D_OK;
}

// Creation.

namespace {

// Targets live in the default pool; dynamic resources are not managed.
bool UsageFitsPool(DWORD usage, D3DPOOL pool)
{
    bool target = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    return !(target && pool != D3DPOOL_DEFAULT) && !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED);
}

// The levels of a chain: 0 is the full chain, automatic mips show one level. False past the full chain.
bool ChainLength(UINT& levels, DWORD usage, UINT full)
{
    // Automatic mipmaps override the count the application asked for. With a full chain of 9
    // levels, a request for 0 becomes 9, and one for 10 is refused.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    if (levels == 0)
        levels = full;
    return levels <= full;
}

} // namespace

// Appends one chain of surfaces to out, each level with the container noted on it. A cube calls
// this once per face, so its list runs face by face: with 4 levels, face 2 level 1 is entry 9. On
// failure the levels made so far stay in the list, and the caller gives up the whole container.
bool Device::AddLevels(ChildCore* container, std::vector<std::unique_ptr<Surface>>& out, UINT width, UINT height,
                       UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    bool target = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    // Targets cannot be locked, and in the default pool just dynamic textures can; the other pools
    // allow it.
    bool lockable = !target && (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC));
    for (UINT l = 0; l < levels; ++l) {
        D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, MipExtent(width, l),
                          MipExtent(height, l)};
        auto s = std::make_unique<Surface>(this, d, lockable, true);
        s->m_container = container;
        if (!s->Allocate())
            return false;
        out.push_back(std::move(s));
    }
    return true;
}

// Creates a 2D texture with its levels. As in the other creation calls, the output is set to null
// before the checks, so after a failure the caller does not hold a stale pointer. Bad arguments
// give INVALIDCALL, and storage that cannot be had gives OUTOFVIDEOMEMORY.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateTexture, "CreateTexture(%u, %u, %u, 0x%X, %u, %u)", width, height, levels, usage,
                       DWORD(format), DWORD(pool));
    if (texture)
        *texture = nullptr;
    if (FAILED(hr))
        return hr;
    FormatInfo info;
    // The dynamic flag is taken out before the adapter is asked, so it does not affect the format
    // check. ChainLength comes last and also replaces a level count of 0 by the real number.
    if (!texture || sharedHandle || width == 0 || height == 0 || width > kMaxTextureExtent ||
        height > kMaxTextureExtent || !DescribeFormat(format, info) || !UsageFitsPool(usage, pool) ||
        FAILED(m_d3d->CheckDeviceFormat(m_adapter, D3DDEVTYPE_HAL, Adapter().desktop.Format, usage & ~D3DUSAGE_DYNAMIC,
                                        D3DRTYPE_TEXTURE, format)) ||
        !ChainLength(levels, usage, FullMipCount(width, height)))
        return D3DERR_INVALIDCALL;
    auto t = std::make_unique<Texture>(this, usage, pool);
    if (!AddLevels(t.get(), t->m_levels, width, height, levels, usage, format, pool)) {
        // Ownership leaves the unique_ptr before the reference is dropped, so the texture is not
        // deleted a second time at the end of the scope.
        t.release()->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t.release();
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateCubeTexture, "CreateCubeTexture(%u, %u, 0x%X, %u, %u)", edge, levels, usage,
                       DWORD(format), DWORD(pool));
    if (texture)
        *texture = nullptr;
    if (FAILED(hr))
        return hr;
    FormatInfo info;
    if (!texture || sharedHandle || edge == 0 || edge > kMaxTextureExtent || !DescribeFormat(format, info) ||
        info.depth || !UsageFitsPool(usage, pool) || !ChainLength(levels, usage, FullMipCount(edge, edge)))
        return D3DERR_INVALIDCALL;
    auto t = std::make_unique<CubeTexture>(this, usage, pool);
    // Set before the faces are added: they all go into one flat list, and the level count is what
    // divides it into faces.
    t->m_levelCount = levels;
    for (UINT face = 0; face < 6; ++face)
        if (!AddLevels(t.get(), t->m_faces, edge, edge, levels, usage, format, pool)) {
            t.release()->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    *texture = t.release();
    return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateVolumeTexture, "CreateVolumeTexture(%u, %u, %u, %u, 0x%X, %u, %u)", width, height,
                       depth, levels, usage, DWORD(format), DWORD(pool));
    if (texture)
        *texture = nullptr;
    if (FAILED(hr))
        return hr;
    FormatInfo info;
    if (!texture || sharedHandle || width == 0 || height == 0 || depth == 0 || width > kMaxVolumeExtent ||
        height > kMaxVolumeExtent || depth > kMaxVolumeExtent || !DescribeFormat(format, info) || info.depth ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || !UsageFitsPool(usage, pool))
        return D3DERR_INVALIDCALL;
    // The automatic mipmap flag is masked out, so for a volume it does not cut the chain to one
    // level: the requested count stands.
    if (!ChainLength(levels, usage & ~D3DUSAGE_AUTOGENMIPMAP, FullMipCount(width, height, depth)))
        return D3DERR_INVALIDCALL;
    auto t = std::make_unique<VolumeTexture>(this, usage, pool);
    size_t total = 0;
    for (UINT l = 0; l < levels; ++l) {
        D3DVOLUME_DESC d{format, D3DRTYPE_VOLUME, usage, pool, MipExtent(width, l), MipExtent(height, l),
                         MipExtent(depth, l)};
        auto v = std::make_unique<Volume>(this, d);
        v->m_container = t.get();
        v->m_lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
        // The limit applies to the levels together and not to each alone; the running total is
        // compared after each allocation.
        if (!v->Allocate() || (total += v->m_bits.size()) > kMaxResourceBytes) {
            t.release()->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        t->m_levels.push_back(std::move(v));
    }
    *texture = t.release();
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void* sharedHandle)
{
    return CreateVertexBufferFrom(length, usage, fvf, pool, buffer, sharedHandle, nullptr);
}

// The body behind CreateVertexBuffer, with optional starting contents. DrawPrimitiveUP passes its
// vertices here, so they are copied straight in by CopyOnBackend. Without contents the buffer is
// filled with zeros, so what a draw reads from it is defined before the first lock.
HRESULT Device::CreateVertexBufferFrom(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* sharedHandle, const void* contents)
{
    HRESULT hr = Enter(Call::CreateVertexBuffer, "CreateVertexBuffer(%u, 0x%X, 0x%X, %u)", length, usage, fvf,
                       DWORD(pool));
    if (buffer)
        *buffer = nullptr;
    if (FAILED(hr))
        return hr;
    if (!buffer || sharedHandle || length == 0 || pool == D3DPOOL_SCRATCH ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    // Checked after the arguments, so a length that is valid but too large is reported as lack of
    // memory and not as a bad call.
    if (length > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    auto* b = new VertexBuffer(this, D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool,
                                                          length, fvf});
    if (contents) {
        b->m_bits.resize(length);
        CopyOnBackend(b->m_bits.data(), static_cast<const uint8_t*>(contents), length);
    } else {
        b->m_bits.assign(length, 0);
    }
    *buffer = b;
    return D3D_OK;
}

// Follows the vertex buffer's rules, and accepts the two index formats alone; DrawIndexedPrimitive
// relies on that when it takes anything but INDEX32 to be two bytes wide.
HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateIndexBuffer, "CreateIndexBuffer(%u, 0x%X, %u, %u)", length, usage, DWORD(format),
                       DWORD(pool));
    if (buffer)
        *buffer = nullptr;
    if (FAILED(hr))
        return hr;
    if (!buffer || sharedHandle || length == 0 || pool == D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    if (length > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    auto* b = new IndexBuffer(this, D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, length});
    b->m_bits.assign(length, 0);
    *buffer = b;
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateRenderTarget, "CreateRenderTarget(%u, %u, %u, %u)", width, height, DWORD(format),
                       DWORD(multiSample));
    if (surface)
        *surface = nullptr;
    if (FAILED(hr))
        return hr;
    const AdapterScenario& a = Adapter();
    // A multisampled target cannot be lockable. The quality bound is at least 1, so quality 0
    // passes on an adapter that lists no quality levels.
    if (!surface || sharedHandle || width == 0 || height == 0 || width > kMaxTextureExtent ||
        height > kMaxTextureExtent || !Contains(a.targetFormats, format) ||
        (multiSample != D3DMULTISAMPLE_NONE && (!Contains(a.multiSample, multiSample) || lockable)) ||
        quality >= std::max<DWORD>(a.multiSampleQualityLevels, 1))
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality, width,
                      height};
    auto s = std::make_unique<Surface>(this, d, lockable != FALSE);
    if (!s->Allocate()) {
        s.release()->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s.release();
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL, IDirect3DSurface9** surface, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateDepthStencilSurface, "CreateDepthStencilSurface(%u, %u, %u, %u)", width, height,
                       DWORD(format), DWORD(multiSample));
    if (surface)
        *surface = nullptr;
    if (FAILED(hr))
        return hr;
    const AdapterScenario& a = Adapter();
    if (!surface || sharedHandle || width == 0 || height == 0 || width > kMaxTextureExtent ||
        height > kMaxTextureExtent || !Contains(a.depthFormats, format) ||
        (multiSample != D3DMULTISAMPLE_NONE && !Contains(a.multiSample, multiSample)) ||
        quality >= std::max<DWORD>(a.multiSampleQualityLevels, 1))
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality, width,
                      height};
    // The format decides whether the surface can be locked. The unnamed BOOL, the discard flag, is
    // ignored.
    bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    auto s = std::make_unique<Surface>(this, d, lockable);
    if (!s->Allocate()) {
        s.release()->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s.release();
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void* sharedHandle)
{
    HRESULT hr = Enter(Call::CreateOffscreenPlainSurface, "CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height,
                       DWORD(format), DWORD(pool));
    if (surface)
        *surface = nullptr;
    if (FAILED(hr))
        return hr;
    FormatInfo info;
    // The managed pool and depth formats are refused. What passes is lockable in each remaining
    // pool, unlike the levels of a texture.
    if (!surface || sharedHandle || width == 0 || height == 0 || width > kMaxTextureExtent ||
        height > kMaxTextureExtent || pool == D3DPOOL_MANAGED || !DescribeFormat(format, info) || info.depth)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto s = std::make_unique<Surface>(this, d, true);
    if (!s->Allocate()) {
        s.release()->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s.release();
    return D3D_OK;
}

// Copies the elements up to the end marker, whose stream is 0xFF, checking each one. ValidateDraw
// depends on these checks: it indexes fixed arrays of D3DMAXSTREAMS entries by an element's stream
// without testing it again.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration)
{
    HRESULT hr = Enter(Call::CreateVertexDeclaration, "CreateVertexDeclaration()");
    if (declaration)
        *declaration = nullptr;
    if (FAILED(hr))
        return hr;
    if (!elements || !declaration)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (UINT i = 0;; ++i) {
        if (i >= MAXD3DDECLLENGTH)
            return D3DERR_INVALIDCALL; // no end marker in reach
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream == 0xFF)
            break;
        // Offsets must be multiples of four bytes, and type, method and usage must lie within
        // their enumerations.
        if (e.Stream >= D3DMAXSTREAMS || e.Type >= D3DDECLTYPE_UNUSED || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
            e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex >= 16 || (e.Offset & 3))
            return D3DERR_INVALIDCALL;
        // Two elements may not share a usage and usage index, nor start at the same offset of the
        // same stream.
        for (const D3DVERTEXELEMENT9& o : list)
            if ((o.Usage == e.Usage && o.UsageIndex == e.UsageIndex) ||
                (o.Stream == e.Stream && o.Offset == e.Offset))
                return D3DERR_INVALIDCALL;
        list.push_back(e);
    }
    *declaration = new VertexDeclaration(this, std::move(list));
    return D3D_OK;
}

namespace {

// Tokens of shader code up to and including its end token; 0 when the code is not of that kind.
size_t ShaderLength(const DWORD* code, DWORD kind, DWORD maxVersion)
{
    constexpr size_t kMaxTokens = size_t(1) << 20;
    // The upper half of the first token names the shader kind and the lower half its version,
    // major above minor: with 0x0300 supported, 0x0200 passes and 0x0301 is refused.
    if (!code || (code[0] & 0xFFFF0000u) != kind || (code[0] & 0xFFFF) > (maxVersion & 0xFFFF))
        return 0;
    // The code comes without a length, so the end token is what stops the scan; the limit bounds
    // it when none turns up. The caller must pass code that ends properly.
    for (size_t i = 1; i < kMaxTokens;) {
        DWORD t = code[i];
        if (t == 0x0000FFFFu)
            return i + 1;
        if ((t & 0xFFFF) == 0xFFFE) { // comment: its length follows in bits 16-30
            // Comment data can contain any value, the end token's too, so it is jumped over whole:
            // 0x0003FFFE moves on by 4 tokens, itself and its 3 of data.
            i += 1 + ((t >> 16) & 0x7FFF);
            continue;
        }
        ++i;
    }
    return 0;
}

// Decodes code for the interpreter (code without instructions too: it runs and writes nothing). False
// for code the interpreter refuses.
bool DecodeDeviceShader(const DWORD* code, size_t tokens, std::shared_ptr<const Vm::ShaderProgram>& out)
{
    // Decoded into a fresh program and handed over on success alone, so out is untouched when the
    // code is refused. From then on the program is shared as const.
    auto program = std::make_shared<Vm::ShaderProgram>();
    if (!Vm::DecodeShader(code, tokens, *program))
        return false;
    out = std::move(program);
    return true;
}

} // namespace

namespace {

// A shader of either kind: its code measured against the version the adapter supports, then decoded
// for the interpreter; code that cannot run is refused.
template <class Shader, class Interface>
HRESULT NewShader(Device* device, HRESULT entered, const DWORD* function, DWORD kindToken, DWORD supported,
                  Interface** shader)
{
    // Takes the result of Enter as an argument so that both kinds of shader share the same order:
    // clear the output, report a planted failure, then look at the code.
    if (shader)
        *shader = nullptr;
    if (FAILED(entered))
        return entered;
    size_t n = ShaderLength(function, kindToken, supported);
    if (!shader || n == 0)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<const Vm::ShaderProgram> program;
    if (!DecodeDeviceShader(function, n, program))
        return D3DERR_INVALIDCALL;
    *shader = new Shader(device, std::vector<DWORD>(function, function + n), std::move(program));
    return D3D_OK;
}

} // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    HRESULT hr = Enter(Call::CreateVertexShader, "CreateVertexShader()");
    // The token in front of the version marks the kind: 0xFFFE for vertex shaders, 0xFFFF for
    // pixel shaders. Code of the other kind is refused by ShaderLength.
    return NewShader<VertexShader>(this, hr, function, 0xFFFE0000u, Adapter().caps.VertexShaderVersion, shader);
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    HRESULT hr = Enter(Call::CreatePixelShader, "CreatePixelShader()");
    return NewShader<PixelShader>(this, hr, function, 0xFFFF0000u, Adapter().caps.PixelShaderVersion, shader);
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    HRESULT hr = Enter(Call::CreateQuery, "CreateQuery(%u)", DWORD(type));
    if (query)
        *query = nullptr;
    if (FAILED(hr))
        return hr;
    // The type is checked before the pointer, so asking with a null pointer tells an application
    // whether the type is supported without creating a query.
    if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_TIMESTAMP)
        return D3DERR_NOTAVAILABLE;
    if (!query)
        return D3D_OK; // a support check
    *query = new Query(this, type);
    return D3D_OK;
}

// Copies between surfaces of one format.

namespace {

// Copies a rectangle pixel by pixel, taking the nearest source pixel when the sizes differ. Both
// surfaces must have the same format, and block-compressed ones are refused because the loop
// addresses single pixels. The caller must have flushed the draws.
HRESULT CopyRect(Surface* src, const RECT& s, Surface* dst, const RECT& d)
{
    if (src->m_desc.Format != dst->m_desc.Format || src->m_info.compressed)
        return D3DERR_INVALIDCALL;
    // The tests run left to right: left and top are known to be non-negative, and right and bottom
    // larger than them, before these are cast to unsigned.
    if (s.left < 0 || s.top < 0 || s.left >= s.right || s.top >= s.bottom || UINT(s.right) > src->m_desc.Width ||
        UINT(s.bottom) > src->m_desc.Height || d.left < 0 || d.top < 0 || d.left >= d.right || d.top >= d.bottom ||
        UINT(d.right) > dst->m_desc.Width || UINT(d.bottom) > dst->m_desc.Height)
        return D3DERR_INVALIDCALL;
    UINT bpp = src->m_info.blockBytes;
    LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    for (LONG y = 0; y < dh; ++y) {
        // Maps a destination row back to its source row, rounding down: 2 rows stretched to 4 read
        // 0, 0, 1, 1, and 4 shrunk to 2 read 0 and 2. At equal sizes it is the row itself. The
        // product is taken in 64 bits so it cannot overflow.
        LONG sy = s.top + LONG(int64_t(y) * sh / dh);
        for (LONG x = 0; x < dw; ++x) {
            LONG sx = s.left + LONG(int64_t(x) * sw / dw);
            std::memcpy(dst->m_bits.data() + size_t(d.top + y) * dst->m_pitch + size_t(d.left + x) * bpp,
                        src->m_bits.data() + size_t(sy) * src->m_pitch + size_t(sx) * bpp, bpp);
        }
    }
    return D3D_OK;
}

RECT Whole(const Surface* s)
{
    return RECT{0, 0, LONG(s->m_desc.Width), LONG(s->m_desc.Height)};
}

} // namespace

// Copies from system memory into the default pool, in that direction alone and without scaling. A
// null or foreign surface fails the cast and is refused. The call does not pass through Enter, so
// it is not counted or logged.
HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint)
{
    auto* s = dynamic_cast<Surface*>(source);
    auto* d = dynamic_cast<Surface*>(dest);
    if (!s || !d || s->m_pool != D3DPOOL_SYSTEMMEM || d->m_pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    RECT sr = sourceRect ? *sourceRect : Whole(s);
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    // The destination has the size of the source rectangle; if it reaches past the surface,
    // CopyRect refuses the copy and does not clip it.
    RECT dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
    FlushDraws();
    return CopyRect(s, sr, d, dr);
}

// Copies between two default-pool surfaces, outside a scene. The filter argument is ignored:
// CopyRect picks the nearest pixel whatever is asked for.
HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE)
{
    auto* s = dynamic_cast<Surface*>(source);
    auto* d = dynamic_cast<Surface*>(dest);
    if (!s || !d || s->m_pool != D3DPOOL_DEFAULT || d->m_pool != D3DPOOL_DEFAULT || m_inScene)
        return D3DERR_INVALIDCALL;
    FlushDraws();
    return CopyRect(s, sourceRect ? *sourceRect : Whole(s), d, destRect ? *destRect : Whole(d));
}

// Reads a target back into system memory. The sizes must agree, so this is a plain copy; CopyRect
// checks that the formats agree too. The flush makes the queued draws part of what is read.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest)
{
    auto* s = dynamic_cast<Surface*>(renderTarget);
    auto* d = dynamic_cast<Surface*>(dest);
    if (!s || !d || !(s->m_desc.Usage & D3DUSAGE_RENDERTARGET) || d->m_pool != D3DPOOL_SYSTEMMEM ||
        s->m_desc.Width != d->m_desc.Width || s->m_desc.Height != d->m_desc.Height)
        return D3DERR_INVALIDCALL;
    FlushDraws();
    return CopyRect(s, Whole(s), d, Whole(d));
}

// Targets.

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    HRESULT hr = Enter(Call::SetRenderTarget, "SetRenderTarget(%u, %p)", index, static_cast<void*>(surface));
    if (FAILED(hr))
        return hr;
    auto* s = surface ? dynamic_cast<Surface*>(surface) : nullptr;
    // Target 0 cannot be removed, the others can. This is also what makes s valid for index 0
    // further down.
    if (index >= DeviceState::kRenderTargets || (index == 0 && !surface) || (surface && !s) ||
        (s && !(s->m_desc.Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9*& slot = m_state->renderTargets[index];
    if (slot != surface) {
        // The new surface is held before the old one is let go, and the slot already names the new
        // one by then, so the state does not point at an object being destroyed.
        BindObject(surface);
        IDirect3DSurface9* old = slot;
        slot = surface;
        UnbindObject(old);
    }
    // Setting target 0 puts viewport and scissor back to the full surface, even if the same
    // surface was bound before, so an application must set its own viewport afterwards.
    if (index == 0) {
        m_state->viewport = D3DVIEWPORT9{0, 0, s->m_desc.Width, s->m_desc.Height, 0.0f, 1.0f};
        m_state->scissor = RECT{0, 0, LONG(s->m_desc.Width), LONG(s->m_desc.Height)};
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (!surface || index >= DeviceState::kRenderTargets)
        return D3DERR_INVALIDCALL;
    *surface = m_state->renderTargets[index];
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// Null is allowed and leaves the device without a depth buffer; a Clear that asks for depth or
// stencil is then refused.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    HRESULT hr = Enter(Call::SetDepthStencilSurface, "SetDepthStencilSurface(%p)", static_cast<void*>(surface));
    if (FAILED(hr))
        return hr;
    auto* s = surface ? dynamic_cast<Surface*>(surface) : nullptr;
    if ((surface && !s) || (s && !(s->m_desc.Usage & D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9*& slot = m_state->depthStencil;
    if (slot != surface) {
        BindObject(surface);
        IDirect3DSurface9* old = slot;
        slot = surface;
        UnbindObject(old);
    }
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    HRESULT hr = Enter(Call::GetDepthStencilSurface);
    if (FAILED(hr))
        return hr;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = m_state->depthStencil;
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// Draws.

HRESULT Device::ValidateDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount,
                             ResolvedDraw& draw)
{
    if (!m_inScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN ||
        primitiveCount > Adapter().caps.MaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    const DeviceState& s = *m_state;
    auto* decl = static_cast<VertexDeclaration*>(s.declaration);
    if (!decl && !s.fvf)
        return D3DERR_INVALIDCALL;
    draw.type = type;
    draw.primitiveCount = primitiveCount;
    draw.state = m_state.get();
    if (decl) {
        draw.elements = decl->m_elements.data();
        draw.elementCount = UINT(decl->m_elements.size());
    }
    // Every stream the declaration reads must hold the vertices the draw reaches.
    UINT used[D3DMAXSTREAMS] = {};
    bool reads[D3DMAXSTREAMS] = {};
    if (decl) {
        for (const D3DVERTEXELEMENT9& e : decl->m_elements) {
            reads[e.Stream] = true;
            // The furthest byte of a vertex that is read from this stream: a 12-byte element at
            // offset 0 and an 8-byte one at 12 give 20. It must fit in the stride.
            used[e.Stream] = std::max(used[e.Stream], UINT(e.Offset) + DeclTypeBytes(e.Type));
        }
    } else {
        reads[0] = true;
    }
    for (UINT i = 0; i < D3DMAXSTREAMS; ++i) {
        if (!reads[i])
            continue;
        const StreamBinding& b = s.streams[i];
        auto* vb = static_cast<VertexBuffer*>(b.buffer);
        if (!vb || vb->m_locks || b.stride == 0 || used[i] > b.stride)
            return D3DERR_INVALIDCALL;
        // The last vertex has to supply just the bytes that are read, not a full stride: 3
        // vertices of stride 24 with 20 bytes used end at 2 * 24 + 20 = 68. A vertex count of 0
        // can wrap this sum, so it is refused below whatever the sum gives.
        uint64_t end = uint64_t(b.offset) + (uint64_t(firstVertex) + vertexCount - 1) * b.stride + std::max(used[i], 1u);
        if (vertexCount == 0 || end > vb->m_bits.size())
            return D3DERR_INVALIDCALL;
        draw.streams[i] = StreamView{vb->m_bits.data(), vb->m_bits.size(), b.offset, b.stride};
    }
    for (UINT stage = 0; stage < 16; ++stage) {
        IDirect3DBaseTexture9* t = s.textures[stage];
        Surface* level0 = nullptr;
        // Sampling works from level 0, and for a cube from its first face. A stage with no texture
        // fails each cast and keeps an empty view.
        if (auto* t2 = dynamic_cast<Texture*>(t))
            level0 = t2->m_levels.empty() ? nullptr : t2->m_levels[0].get();
        else if (auto* tc = dynamic_cast<CubeTexture*>(t))
            level0 = tc->Face(0, 0);
        if (level0)
            draw.textures[stage] = level0->View();
        else if (auto* tv = dynamic_cast<VolumeTexture*>(t); tv && !tv->m_levels.empty()) {
            // A volume is sampled by its first slice.
            Volume& v = *tv->m_levels[0];
            draw.textures[stage] = SurfaceView{v.m_bits.data(), v.m_rowPitch, v.m_desc.Width, v.m_desc.Height, v.m_desc.Format};
        }
    }
    if (auto* rt = static_cast<Surface*>(s.renderTargets[0]))
        draw.target = rt->View();
    if (auto* ds = static_cast<Surface*>(s.depthStencil))
        draw.depth = ds->View();
    return D3D_OK;
}

// Copies a block in pieces of 256 KiB on the backend's threads. Without a backend, or below 1 MiB,
// a plain copy is made. For 1,100,000 bytes there are 5 pieces, the last one 51,424 bytes long.
// The ranges must not overlap, and Parallel must be done before this returns, as callers use the
// data at once.
void Device::CopyOnBackend(uint8_t* to, const uint8_t* from, size_t bytes)
{
    constexpr size_t kPiece = size_t(256) << 10;
    if (!m_backend || bytes < 4 * kPiece) {
        std::memcpy(to, from, bytes);
        return;
    }
    m_backend->Parallel((bytes + kPiece - 1) / kPiece, [&](size_t i) {
        const size_t at = i * kPiece;
        std::memcpy(to + at, from + at, std::min(kPiece, bytes - at));
    });
}

// Waits until the backend has carried out the draws it holds. It must come before the processor
// reads or writes pixels that those draws may touch; without a backend nothing is pending.
void Device::FlushDraws()
{
    if (m_backend)
        m_backend->Flush();
}

void Device::SetDrawBackend(IDrawBackend* backend)
{
    // The old backend finishes its draws before it is replaced, since later flushes reach the new
    // one alone. Null is allowed; draws are then recorded but not rendered. The device does not
    // own the backend.
    FlushDraws();
    m_backend = backend;
    // A device created with this behaviour flag keeps the rasterizer to a single thread; other
    // kinds of backend are left as they are.
    if (auto* raster = dynamic_cast<Rasterizer*>(backend); raster && (m_behaviour & kRasterOnCallingThread))
        raster->SetThreads(1);
}

// Notes a validated draw in the history and passes it to the backend. The history works without a
// backend, so calls can be inspected even when nothing is rendered.
void Device::Record(const ResolvedDraw& draw)
{
    if (m_draws.size() >= kMaxRecordedDraws)
        m_draws.erase(m_draws.begin(), m_draws.begin() + kMaxRecordedDraws / 2);
    const DeviceState& s = *m_state;
    m_draws.push_back(RecordedDraw{draw.type, draw.indexed, draw.primitiveCount, draw.startVertex, draw.baseVertex,
                                   draw.minIndex, draw.numVertices, draw.startIndex, s.declaration, s.vertexShader,
                                   s.pixelShader, s.textures[0], s.streams[0].buffer, s.streams[0].offset,
                                   s.streams[0].stride});
    if (m_backend)
        m_backend->Draw(draw);
}

// Draws from the bound streams. Zero primitives succeed inside a scene without being validated or
// recorded.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    HRESULT hr = Enter(Call::DrawPrimitive, "DrawPrimitive(%u, %u, %u)", DWORD(type), startVertex, primitiveCount);
    if (FAILED(hr))
        return hr;
    if (primitiveCount == 0)
        return m_inScene ? D3D_OK : D3DERR_INVALIDCALL;
    ResolvedDraw draw;
    uint64_t count = VertexCount(type, primitiveCount);
    // ValidateDraw takes a 32-bit vertex count, so a larger one has to be refused before the cast
    // cuts it short.
    if (count > 0xFFFFFFFFu)
        return D3DERR_INVALIDCALL;
    hr = ValidateDraw(type, primitiveCount, startVertex, UINT(count), draw);
    if (FAILED(hr))
        return hr;
    draw.startVertex = startVertex;
    draw.numVertices = UINT(count);
    Record(draw);
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount)
{
    HRESULT hr = Enter(Call::DrawIndexedPrimitive, "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", DWORD(type),
                       baseVertex, minIndex, numVertices, startIndex, primitiveCount);
    if (FAILED(hr))
        return hr;
    if (primitiveCount == 0)
        return m_inScene ? D3D_OK : D3DERR_INVALIDCALL;
    auto* ib = static_cast<IndexBuffer*>(m_state->indices);
    // The lowest vertex the call can reach is the base plus the smallest index; a negative base is
    // fine as long as that sum is not below zero.
    if (!ib || ib->m_locks || numVertices == 0 || int64_t(baseVertex) + minIndex < 0)
        return D3DERR_INVALIDCALL;
    uint64_t count = VertexCount(type, primitiveCount);
    UINT indexSize = ib->m_desc.Format == D3DFMT_INDEX32 ? 4 : 2;
    // Two triangles of a list starting at index 6 with 16-bit indices need (6 + 6) * 2 = 24 bytes.
    // This has to hold before the loop below reads the indices.
    if ((uint64_t(startIndex) + count) * indexSize > ib->m_bits.size())
        return D3DERR_INVALIDCALL;
    // Indices must stay in the vertex range the call names.
    const uint8_t* p = ib->m_bits.data() + size_t(startIndex) * indexSize;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t index;
        if (indexSize == 2) {
            uint16_t v;
            std::memcpy(&v, p + i * 2, 2);
            index = v;
        } else {
            std::memcpy(&index, p + i * 4, 4);
        }
        // Written as a difference so that minIndex + numVertices cannot overflow; the first test
        // makes sure the difference does not wrap.
        if (index < minIndex || index - minIndex >= numVertices)
            return D3DERR_INVALIDCALL;
    }
    ResolvedDraw draw;
    // The range is checked as actual vertices: base 100, minimum index 4 and 10 vertices mean 104
    // to 113. As the loop has confined the indices to that range, this check covers each vertex
    // fetched.
    hr = ValidateDraw(type, primitiveCount, UINT(int64_t(baseVertex) + minIndex), numVertices, draw);
    if (FAILED(hr))
        return hr;
    draw.indexed = true;
    draw.baseVertex = baseVertex;
    draw.minIndex = minIndex;
    draw.numVertices = numVertices;
    draw.startIndex = startIndex;
    draw.indices = ib->m_bits.data();
    draw.indexBytes = ib->m_bits.size();
    draw.indexFormat = ib->m_desc.Format;
    Record(draw);
    return D3D_OK;
}

// Draws from memory the application passes in, by way of a temporary vertex buffer and
// DrawPrimitive. The inner calls go through Enter as well, so they too are counted and logged and
// can use up a planted failure.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    HRESULT hr = Enter(Call::DrawPrimitive, "DrawPrimitiveUP(%u, %u, %u)", DWORD(type), primitiveCount, stride);
    if (FAILED(hr))
        return hr;
    if (!vertices || stride == 0 || !m_inScene)
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0)
        return D3D_OK;
    uint64_t count = VertexCount(type, primitiveCount);
    if (count == 0 || count * stride > kMaxResourceBytes)
        return D3DERR_INVALIDCALL;
    // The vertices go through a buffer of their own, as stream 0; stream 0 is unbound afterwards.
    IDirect3DVertexBuffer9* vb = nullptr;
    if (FAILED(CreateVertexBufferFrom(UINT(count * stride), D3DUSAGE_WRITEONLY, 0, D3DPOOL_SYSTEMMEM, &vb, nullptr,
                                      vertices)))
        return D3DERR_INVALIDCALL;
    // This replaces whatever was bound to stream 0. The application must set its own buffer again
    // before its next ordinary draw.
    SetStreamSource(0, vb, 0, stride);
    hr = DrawPrimitive(type, 0, primitiveCount);
    SetStreamSource(0, nullptr, 0, 0);
    // Gives back the reference from creation. The application's vertices were copied, so it may
    // reuse its memory when the call returns.
    vb->Release();
    return hr;
}

} // namespace Zint::D3D9

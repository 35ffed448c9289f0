// Creating Direct3D, choosing the adapter, the display mode and the device.
#include "RenderSystem/RenderServer.h"

#include "Kernel/Report.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/VertexDeclaration.h"

namespace Zint {

// Brings up Direct3D 9 in two stages. Initialize creates the Direct3D object and gathers the
// usable adapters in m_vaInfo, and has to succeed before SetDisplayMode is called. SetDisplayMode
// drops an existing device, stores the request in members and goes through SetWindowed or
// SetFullScreen; both end in InitializeDevice, which builds the present parameters and creates the
// device. The first success also creates the vertex declarations and shaders, and every success
// probes texture format support. Resize later changes the back buffer size of a windowed device
// through a reset.
bool RenderServer::Initialize(VideoFilter* filter)
{
    ZINT_ASSERT_TEXT(m_opD3D == nullptr, "m_opD3D == NULL");
    ZINT_ASSERT_TEXT(m_vaInfo.empty(), "m_vaInfo == NULL");
    m_opD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_opD3D) {
        ReportError("RenderServer::Initialize() -> Could not initialize Direct3D 9.");
        return false;
    }
    const UINT count = m_opD3D->GetAdapterCount();
    if (count == 0) {
        ReportError("RenderServer::Initialize() -> No supported D3D devices.");
        return false;
    }
    m_vaInfo.clear();
    m_dwNumAdapters = 0;
    // An adapter whose VideoInfo fails to initialize is left out, so an index into m_vaInfo can
    // differ from the Direct3D ordinal. If adapter 0 fails and adapter 1 succeeds, entry 0
    // describes adapter 1. Direct3D calls therefore take m_dwAdapter from the entry, not
    // m_dwSelectedAdapter.
    for (UINT a = 0; a < count; ++a) {
        auto info = std::make_unique<VideoInfo>();
        if (SUCCEEDED(info->Initialize(a, m_opD3D, filter))) {
            m_vaInfo.push_back(std::move(info));
            ++m_dwNumAdapters;
        }
    }
    if (m_dwNumAdapters == 0) {
        ReportError("RenderServer::Initialize() -> No supported adapters found.");
        return false;
    }
    m_dwSelectedAdapter = 0;
    LogPrint("Supported adapters found %d out of %d.", int(m_dwNumAdapters), int(count));
    LogPrint("Select %d adapter.", int(m_dwSelectedAdapter));
    LogPrint("Video modes found %d.", int(m_vaInfo[0]->GetModeCount()));
    return true;
}

// Returns false if no device could be set up for the mode. The request is stored in members before
// the device is created, because InitializeDevice takes no arguments and reads it from there.
bool RenderServer::SetDisplayMode(const VideoMode* mode, HWND window, uint32_t behaviourFlags, uint32_t displayFlags)
{
    // The old device has to go first: SetFullScreen and InitializeDevice both refuse to run while
    // m_pd3dDevice is set.
    if (m_pd3dDevice)
        ReleaseDevice();
    m_dwWidth = m_dwHeight = 0;
    m_dwDisplayFlags = displayFlags;
    m_hWnd = window;
    m_dwUserBehaviourFlags = behaviourFlags;
    m_pSelectedMode = nullptr;
    if (displayFlags & RS_DISPLAY_MULTISAMPLE_2)
        m_dwMultiSampleType = 2;
    else if (displayFlags & RS_DISPLAY_MULTISAMPLE_4)
        m_dwMultiSampleType = 4;
    m_dwBackBufferCount = (displayFlags & RS_DISPLAY_TWO_BACKBUFFERS) ? 2 : 1;

    const HRESULT hr = (displayFlags & RS_DISPLAY_WINDOWED) ? SetWindowed(mode, displayFlags)
                                                            : SetFullScreen(mode, displayFlags);
    if (FAILED(hr)) {
        LogPrint("RenderServer::SetDisplayMode() failed, code (0x%X)", unsigned(hr));
        return false;
    }

    // One-time setup, which needs a live device and so waits for the first successful mode. Later
    // mode changes skip it.
    if (!m_bInitialized) {
        CreateVertexDeclarations();
        const RenderShaderHooks& hooks = GetRenderShaderHooks();
        if (!m_pEditorVertexShader && hooks.createEditorVertexShader)
            m_pEditorVertexShader = hooks.createEditorVertexShader(*this);
        // Linking a shader adds a reference to the server, so the default shaders would keep their
        // own server alive. Their references are taken out of the count and remembered in
        // m_nDefaultRefs: if the count goes from 1 to 6 here, m_nDefaultRefs becomes 5 and the
        // count returns to 1.
        const int before = m_nRefCount;
        ZINT_ASSERT_TEXT(m_DefaultShdr == nullptr, "m_DefaultShdr==NULL");
        m_DefaultShdr = hooks.createDefaultShaders ? hooks.createDefaultShaders(*this) : nullptr;
        // A failure is reported but does not stop the setup, and a hook that was never installed
        // is not treated as a failure.
        if (!m_DefaultShdr && hooks.createDefaultShaders)
            ReportError("Failed to initialize _defaultShader.sha");
        m_nDefaultRefs = m_nRefCount - before;
        m_nRefCount = before;
        m_bInitialized = true;
        SetDefaultStates();
    }

    // Capability probe.
    m_dwFlags &= ~(RS_FLAG_SHADOW_BUFFER | RS_FLAG_3DC);
    // The two flags were cleared above, so a failed query leaves both features off instead of
    // keeping the answer for an earlier device.
    D3DDISPLAYMODE display{};
    if (SUCCEEDED(m_pd3dDevice->GetDisplayMode(0, &display))) {
        const UINT adapter = m_vaInfo[m_dwSelectedAdapter]->m_dwAdapter;
        // Asks whether a depth-stencil surface can also be a texture, which is what lets a shader
        // sample a shadow map directly.
        if (SUCCEEDED(m_opD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, display.Format, D3DUSAGE_DEPTHSTENCIL,
                                                 D3DRTYPE_TEXTURE, D3DFMT_D24X8))) {
            m_dwFlags |= RS_FLAG_SHADOW_BUFFER;
            LogPrint("Found support of hardware shadow buffer (d24s8)..");
        }
        if (SUCCEEDED(m_opD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, display.Format, 0, D3DRTYPE_TEXTURE,
                                                 D3DFMT_ATI2))) {
            m_dwFlags |= RS_FLAG_3DC;
            LogPrint("Found support of 3dc textures..");
        }
    }
    return true;
}

// Prepares the window or its client rectangle, then creates the device. A mode is required even
// when the window keeps its size; in that case a zero width or height means the window's present
// client area.
HRESULT RenderServer::SetWindowed(const VideoMode* mode, uint32_t displayFlags)
{
    if (!ZINT_CHECK_TEXT(mode, "pMode"))
        return D3DERR_INVALIDCALL;
    if (m_dwSelectedAdapter == ZINT_INVALID || m_vaInfo.empty())
        return D3DERR_INVALIDCALL;
    if (!m_vaInfo[m_dwSelectedAdapter]->m_bWindowedCapable) {
        LogPrint("RenderServer::SetWindowed() failed, device not capabile to render windowed.");
        return D3DERR_NOTAVAILABLE;
    }
    // The mode gives the client size, so AdjustWindowRect first grows the rectangle by the borders
    // of the window's style. An 800 pixel client with 8 pixel borders gives left -8 and right 808,
    // a window 816 wide.
    if (!(displayFlags & RS_DISPLAY_KEEP_WINDOW)) {
        RECT r;
        SetRect(&r, 0, 0, int(mode->width), int(mode->height));
        AdjustWindowRect(&r, DWORD(GetWindowLongA(m_hWnd, GWL_STYLE)), FALSE);
        // Centres the window on the primary screen: left - right is the negative width, so a 1920
        // pixel screen and an 816 pixel window give x = (1920 - 816) / 2 = 552.
        MoveWindow(m_hWnd, (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) >> 1,
                   (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) >> 1, r.right - r.left, r.bottom - r.top, TRUE);
    } else if (mode->width > 0 && mode->height > 0) {
        // A window kept as it is: the caller's size is its client area, so that the view's first size
        // needs no reset.
        SetRect(&m_ClientRect, 0, 0, int(mode->width), int(mode->height));
    } else {
        GetClientRect(m_hWnd, &m_ClientRect);
    }
    return InitializeDevice();
}

// Looks the request up among the adapter's enumerated modes and creates the device only for a mode
// found there.
HRESULT RenderServer::SetFullScreen(const VideoMode* mode, uint32_t displayFlags)
{
    if (!ZINT_CHECK_TEXT(mode, "pMode"))
        return D3DERR_INVALIDCALL;
    LogPrint("Change video mode: %d x %d x %d (%dhz)", int(mode->width), int(mode->height), int(mode->bitDepth),
             int(mode->refreshRate));
    if (m_dwSelectedAdapter == ZINT_INVALID || m_pd3dDevice || !m_opD3D)
        return D3DERR_INVALIDCALL;
    if (!ZINT_CHECK_TEXT(!m_vaInfo.empty(), "m_vaInfo"))
        return D3DERR_INVALIDCALL;
    m_pSelectedMode = nullptr;
    if (mode->refreshRate == 0)
        displayFlags |= RS_DISPLAY_ANY_REFRESH;
    // Stored again because the flags may have gained RS_DISPLAY_ANY_REFRESH for a zero refresh
    // rate, and InitializeDevice reads the member to choose the rate.
    m_dwDisplayFlags = displayFlags;
    const VideoInfo& info = *m_vaInfo[m_dwSelectedAdapter];
    if (displayFlags & (RS_DISPLAY_HIGHEST_REFRESH | RS_DISPLAY_ANY_REFRESH)) {
        const int i = info.FindMode(mode->width, mode->height, mode->bitDepth, (displayFlags & RS_DISPLAY_HIGHEST_REFRESH) != 0);
        // Points at the adapter's own entry and not at the caller's mode, since InitializeDevice
        // takes the depth format and multisample quality levels from it.
        if (i >= 0)
            m_pSelectedMode = &info.GetMode(uint32_t(i));
    } else {
        // With neither refresh flag set, size, depth and refresh rate must all match exactly.
        for (const VideoMode& m : info.GetModes())
            if (m.width == mode->width && m.height == mode->height && m.bitDepth == mode->bitDepth &&
                m.refreshRate == mode->refreshRate) {
                m_pSelectedMode = &m;
                break;
            }
    }
    if (!m_pSelectedMode) {
        LogPrint("RenderServer::SetFullScreen() failed, mode not found.");
        return D3DERR_NOTAVAILABLE;
    }
    return InitializeDevice();
}

namespace {
// Swaps a display format for one of the same pixel size with an alpha channel, 32 bits for the
// first and 16 for the second. Other formats pass unchanged.
D3DFORMAT WithAlpha(D3DFORMAT f)
{
    if (f == D3DFMT_X8R8G8B8)
        return D3DFMT_A8R8G8B8;
    if (f == D3DFMT_R5G6B5)
        return D3DFMT_A1R5G5B5;
    return f;
}
} // namespace

// Creates the device from the stored settings, then takes over its caps, surfaces and final size.
// Full screen needs m_pSelectedMode; windowed mode works from m_ClientRect and the desktop mode
// instead.
HRESULT RenderServer::InitializeDevice()
{
    ZINT_ASSERT_TEXT(m_dwSelectedAdapter != ZINT_INVALID, "m_dwSelectedAdapter != ZINT_INVALID");
    ZINT_ASSERT_TEXT(m_pd3dDevice == nullptr, "m_pd3dDevice == NULL");
    ZINT_ASSERT_TEXT(m_pBackBufferSurface == nullptr, "m_pBackBufferSurface == NULL");
    ZINT_ASSERT_TEXT(m_pDepthBufferSurface == nullptr, "m_pDepthBufferSurface == NULL");
    const bool windowed = (m_dwDisplayFlags & RS_DISPLAY_WINDOWED) != 0;
    if (!ZINT_CHECK_TEXT(!m_vaInfo.empty() && m_dwSelectedAdapter < m_dwNumAdapters, "m_vaInfo") || !m_opD3D ||
        m_pd3dDevice || (!windowed && !m_pSelectedMode))
        return D3DERR_INVALIDCALL;
    const VideoInfo& info = *m_vaInfo[m_dwSelectedAdapter];

    D3DFORMAT depth = D3DFMT_UNKNOWN;
    // A window shares the desktop's format, so the depth format comes from the first enumerated
    // mode with the desktop's size and format. Without such a mode there is no known depth format
    // and creation is given up.
    if (windowed) {
        for (const VideoMode& m : info.GetModes())
            if (m.width == info.m_DesktopMode.Width && m.height == info.m_DesktopMode.Height &&
                m.format == uint32_t(info.m_DesktopMode.Format)) {
                depth = D3DFORMAT(m.depthStencilFormat);
                break;
            }
        if (depth == D3DFMT_UNKNOWN) {
            LogPrint("RenderServer::InitializeDevice() -> Depthstencil format can't be found for windowed mode.");
            return D3DERR_NOTAVAILABLE;
        }
    } else {
        depth = D3DFORMAT(m_pSelectedMode->depthStencilFormat);
    }

    D3DPRESENT_PARAMETERS& pp = m_PresentParams;
    pp = D3DPRESENT_PARAMETERS{};
    if (windowed) {
        pp.BackBufferWidth = UINT(m_ClientRect.right - m_ClientRect.left);
        pp.BackBufferHeight = UINT(m_ClientRect.bottom - m_ClientRect.top);
        pp.BackBufferFormat = WithAlpha(info.m_DesktopMode.Format);
    } else {
        pp.BackBufferWidth = m_pSelectedMode->width;
        pp.BackBufferHeight = m_pSelectedMode->height;
        pp.BackBufferFormat = WithAlpha(D3DFORMAT(m_pSelectedMode->format));
    }
    pp.BackBufferCount = m_dwBackBufferCount;
    pp.MultiSampleType = D3DMULTISAMPLE_TYPE(m_dwMultiSampleType);
    // Direct3D counts quality from 0, so the best value is one below the number of levels: 3
    // levels give quality 2. The test for zero levels keeps the subtraction from wrapping round.
    if (!windowed && (m_dwDisplayFlags & RS_DISPLAY_MULTISAMPLE_QUALITY) && m_pSelectedMode->multiSampleQualityLevels)
        pp.MultiSampleQuality = m_pSelectedMode->multiSampleQualityLevels - 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_hWnd;
    pp.Windowed = windowed ? TRUE : FALSE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = depth;
    pp.Flags = (m_dwDisplayFlags & RS_DISPLAY_DISCARD_DEPTH) ? D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL : 0;
    // Direct3D requires a rate of 0 for windowed devices. Testing windowed first also keeps
    // m_pSelectedMode, which is null then, from being read.
    pp.FullScreen_RefreshRateInHz =
        windowed || (m_dwDisplayFlags & RS_DISPLAY_ANY_REFRESH) ? 0 : m_pSelectedMode->refreshRate;
    pp.PresentationInterval =
        (m_dwDisplayFlags & RS_DISPLAY_IMMEDIATE) ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;

    struct Attempt {
        DWORD flags;
        const char* message;
    };
    // Tried in order until one succeeds. Caller flags replace the hardware attempt as a whole, but
    // the mixed and software fallbacks still follow if they fail.
    const Attempt attempts[] = {
        {m_dwUserBehaviourFlags ? m_dwUserBehaviourFlags : D3DCREATE_HARDWARE_VERTEXPROCESSING,
         m_dwUserBehaviourFlags ? "Created Direct3D device using user defined vertex processing."
                                : "Created Direct3D device using hardware vertex processing."},
        {D3DCREATE_MIXED_VERTEXPROCESSING, "Created Direct3D device using mixed vertex processing."},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, "Created Direct3D device using software vertex processing."},
    };
    HRESULT hr = E_FAIL;
    // CreateDevice may write to the parameters it is given, so each attempt starts again from this
    // untouched copy.
    const D3DPRESENT_PARAMETERS requested = pp;
    for (const Attempt& a : attempts) {
        pp = requested;
        hr = m_opD3D->CreateDevice(info.m_dwAdapter, D3DDEVTYPE_HAL, m_hWnd, a.flags, &pp, &m_pd3dDevice);
        if (SUCCEEDED(hr)) {
            LogPrint("%s", a.message);
            break;
        }
        m_pd3dDevice = nullptr;
    }
    if (FAILED(hr))
        return hr;

    if (FAILED(hr = m_pd3dDevice->GetDeviceCaps(&m_DeviceCaps)))
        return hr;
    if (FAILED(hr = AcquireSwapChainSurfaces()))
        return hr;
    // The size is read back from the parameters after creation, since Direct3D fills in a windowed
    // back buffer size that was passed as 0.
    m_dwWidth = pp.BackBufferWidth;
    m_dwHeight = pp.BackBufferHeight;
    m_dwBackBufferFormat = pp.BackBufferFormat;

    // A full screen window loses its borders and is made topmost at the screen's origin, covering
    // the whole mode.
    if (!windowed && m_hWnd) {
        SetWindowLongA(m_hWnd, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, int(m_dwWidth), int(m_dwHeight), SWP_SHOWWINDOW);
    }
    RestoreResources();
    return S_OK;
}

// Windowed mode only; full screen returns false. An unchanged size returns true without the cost
// of a reset.
bool RenderServer::Resize(uint32_t width, uint32_t height)
{
    if (!(m_dwDisplayFlags & RS_DISPLAY_WINDOWED))
        return false;
    if (width == m_dwWidth && height == m_dwHeight)
        return true;
    m_PresentParams.BackBufferWidth = width;
    m_PresentParams.BackBufferHeight = height;
    if (FAILED(Reset()))
        return false;
    // Updated only after a successful reset. If the reset fails, the old size stays here, so
    // asking for the same size again makes a new attempt.
    m_dwWidth = width;
    m_dwHeight = height;
    return true;
}

// Builds one declaration for each format id from 1 to kNumVertexFormats. The list must be empty,
// or formats would be entered twice.
void RenderServer::CreateVertexDeclarations()
{
    ZINT_ASSERT_TEXT(m_VecDeclList.empty(), "m_VecDeclList.size() == 0");
    for (int id = 1; id <= kNumVertexFormats; ++id)
        m_VecDeclList.push_back(BuildVertexDeclaration(id, m_pd3dDevice));
}

// Searches by format id and returns null for an id that was not built. The list keeps the
// declaration, so callers get a borrowed pointer.
VertexDeclaration* RenderServer::FindVertexDeclaration(int formatId) const
{
    for (VertexDeclaration* d : m_VecDeclList)
        if (d->GetFormat() == formatId)
            return d;
    return nullptr;
}

} // namespace Zint

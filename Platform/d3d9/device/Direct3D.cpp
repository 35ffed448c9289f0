// The Direct3D object: adapters, modes and capability answers from a scenario, and device creation.
#include "Platform/d3d9/device/DeviceImpl.h"

#include <algorithm>
#include <cstring>

namespace Zint::D3D9 {
namespace {

// Keeps one process-wide scenario that Direct3DCreate9 hands to the object it constructs, so
// SetScenario has to run before that call to shape the object. The object's queries then look up
// their adapter and test the requested formats, modes and flags against the lists stored for it.
// Bad arguments give D3DERR_INVALIDCALL before the scenario gets the chance to refuse with
// D3DERR_NOTAVAILABLE. CreateDevice ends the path by passing the object itself to a new Device.
Scenario& PendingScenario()
{
    // Built on the first call rather than at program start, so code running during static
    // initialisation can already use it.
    static Scenario scenario = DefaultScenario();
    return scenario;
}

} // namespace

// Each list filled in here is what a later query searches, so adding a format makes the matching
// check succeed. The device code must really handle whatever is added.
AdapterScenario DefaultAdapter()
{
    AdapterScenario a;
    std::strcpy(a.identifier.Driver, "zintsoft.drv");
    std::strcpy(a.identifier.Description, "Zint software device");
    std::strcpy(a.identifier.DeviceName, "\\\\.\\DISPLAY1");
    a.identifier.VendorId = 0x5A49;
    a.identifier.DeviceId = 0x0009;
    a.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    // Gives 2 formats x 6 sizes x 2 rates = 24 modes, 12 per format. The nesting fixes the order
    // EnumAdapterModes reports: within a format, index 0 is 640x480 at 60 Hz, 1 is the same size
    // at 75 Hz, and 2 is 800x600 at 60 Hz.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (const auto& s : sizes)
            for (UINT hz : {60u, 75u})
                a.modes.push_back(D3DDISPLAYMODE{s[0], s[1], hz, f});
    a.depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                        D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16,
                        D3DFMT_V8U8, D3DFMT_Q8W8V8U8, D3DFMT_G16R16, D3DFMT_A16B16G16R16, D3DFMT_R16F,
                        D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F,
                        D3DFMT_A2R10G10B10, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    a.targetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                       D3DFMT_A2R10G10B10, D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F,
                       D3DFMT_G32R32F, D3DFMT_A32B32G32R32F};
    a.multiSample = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES};
    a.multiSampleQualityLevels = 1;
    D3DCAPS9& c = a.caps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.TextureFilterCaps = c.CubeTextureFilterCaps = c.VolumeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.MaxTextureWidth = c.MaxTextureHeight = kMaxTextureExtent;
    c.MaxVolumeExtent = kMaxVolumeExtent;
    c.MaxAnisotropy = 16;
    // Taken from the size of the clip plane array in DeviceState, so the reported limit follows
    // the storage.
    c.MaxUserClipPlanes = DeviceState::kClipPlanes;
    c.MaxPrimitiveCount = 0x00FFFFFF;
    c.MaxVertexIndex = 0x00FFFFFF;
    c.MaxStreams = D3DMAXSTREAMS;
    c.MaxStreamStride = 255;
    // These literals repeat sizes from DeviceState: 8 is kStages, and further down 256 is
    // kVertexConstants and 4 is kRenderTargets. Change them together, or the caps promise slots
    // the state arrays do not have.
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.NumSimultaneousRTs = 4;
    // Positional initialisers: capability bits, dynamic flow control depth, temporary registers,
    // static flow control depth. The pixel shader struct adds the instruction slot count as a
    // fifth value.
    c.VS20Caps = D3DVSHADERCAPS2_0{1, 24, 32, 4};
    c.PS20Caps = D3DPSHADERCAPS2_0{0x1F, 24, 32, 4, 512};
    c.MaxVertexShader30InstructionSlots = 32768;
    c.MaxPixelShader30InstructionSlots = 32768;
    return a;
}

Scenario DefaultScenario()
{
    return Scenario{{DefaultAdapter()}};
}

void SetScenario(const Scenario& scenario)
{
    PendingScenario() = scenario;
}

// Returns the address of m_scenario itself, so writes through the pointer change what that object
// holds. Null comes back for a null argument and for an IDirect3D9 that is some other
// implementation, which the dynamic_cast detects.
Scenario* ScenarioOf(IDirect3D9* d3d)
{
    auto* d = d3d ? dynamic_cast<Direct3D*>(d3d) : nullptr;
    return d ? &d->m_scenario : nullptr;
}

ULONG Direct3D::Release()
{
    if (m_refs == 0)
        return 0;
    // The count is copied to a local because m_refs no longer exists once the object has deleted
    // itself.
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// The desktop format counts even when no listed mode uses it. Alpha variants do not match their
// plain form: with the default adapter X8R8G8B8 is a display format and A8R8G8B8 is not.
bool Direct3D::HasDisplayFormat(const AdapterScenario& a, D3DFORMAT format) const
{
    return std::any_of(a.modes.begin(), a.modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == format; }) ||
           a.desktop.Format == format;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = a->identifier;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a)
        return 0;
    return UINT(std::count_if(a->modes.begin(), a->modes.end(), [&](const D3DDISPLAYMODE& m) {
        return m.Format == format;
    }));
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || !out)
        return D3DERR_INVALIDCALL;
    UINT seen = 0;
    // The && makes seen advance only on modes of the requested format, so mode is an index within
    // that format and not into the whole list. An index at or past GetAdapterModeCount runs off
    // the end and is an invalid call.
    for (const D3DDISPLAYMODE& m : a->modes)
        if (m.Format == format && seen++ == mode) {
            *out = m;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || !mode)
        return D3DERR_INVALIDCALL;
    *mode = a->desktop;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // Tested after the arguments, so a simulated refusal does not hide an invalid call.
    if (a->failChecks)
        return D3DERR_NOTAVAILABLE;
    // A windowed device shares the desktop, so its display format must equal the current one; a
    // full-screen device may pick any format the adapter can switch to.
    if (windowed && displayFormat != a->desktop.Format)
        return D3DERR_NOTAVAILABLE;
    if (!windowed && !HasDisplayFormat(*a, displayFormat))
        return D3DERR_NOTAVAILABLE;
    // Unknown means "same as the display" for windowed use only. Full screen it stays unknown and
    // fails the comparison below.
    if (backBufferFormat == D3DFMT_UNKNOWN && windowed)
        backBufferFormat = displayFormat;
    // A back buffer may differ from the display only by having alpha: A8R8G8B8 passes on X8R8G8B8,
    // while R5G6B5 on X8R8G8B8 is refused.
    if (WithoutAlpha(backBufferFormat) != displayFormat)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (a->failChecks || !HasDisplayFormat(*a, adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // Depth usage is settled completely in this branch, so the colour lists further down are not
    // consulted for it.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        if (!Contains(a->depthFormats, checkFormat))
            return D3DERR_NOTAVAILABLE;
        if (resourceType == D3DRTYPE_SURFACE)
            return D3D_OK;
        // Narrows depth textures to these three formats even if a scenario lists more; D32 in
        // depthFormats would pass as a surface but not as a texture.
        bool texturable = checkFormat == D3DFMT_D16 || checkFormat == D3DFMT_D24X8 || checkFormat == D3DFMT_D24S8;
        return resourceType == D3DRTYPE_TEXTURE && a->depthTextures && texturable ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Only a refusal is decided here. A format that can blend falls through and must still pass
    // the target or texture test.
    if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && Contains(a->unblendedTargets, checkFormat))
        return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return Contains(a->targetFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    // ATI2 is governed by its own flag, so this has to come before the textureFormats lookup,
    // which would otherwise decide the answer.
    if (checkFormat == D3DFMT_ATI2)
        return a->ati2 && resourceType != D3DRTYPE_VOLUMETEXTURE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_SURFACE)
        return Contains(a->textureFormats, checkFormat) || Contains(a->targetFormats, checkFormat)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    return Contains(a->textureFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // Zeroed before the availability tests, so a D3DERR_NOTAVAILABLE answer leaves 0 levels; an
    // invalid call leaves the caller's value untouched.
    if (qualityLevels)
        *qualityLevels = 0;
    if (a->failChecks)
        return D3DERR_NOTAVAILABLE;
    bool known = Contains(a->targetFormats, surfaceFormat) || Contains(a->depthFormats, surfaceFormat) ||
                 HasDisplayFormat(*a, surfaceFormat);
    if (!known)
        return D3DERR_NOTAVAILABLE;
    if (multiSample == D3DMULTISAMPLE_NONE) {
        if (qualityLevels)
            *qualityLevels = 1;
        return D3D_OK;
    }
    if (!Contains(a->multiSample, multiSample))
        return D3DERR_NOTAVAILABLE;
    if (qualityLevels)
        *qualityLevels = a->multiSampleQualityLevels;
    return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (a->failChecks || !HasDisplayFormat(*a, adapterFormat) || !Contains(a->depthFormats, depthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    (void)renderTargetFormat;
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    const AdapterScenario* a = Adapter(adapter);
    if (!a || !caps || type != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    *caps = a->caps;
    // Overwritten after the copy, because the scenario's caps do not know at which index their
    // adapter sits.
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    // Cleared first, so the caller holds null on each failing return below.
    if (device)
        *device = nullptr;
    const AdapterScenario* a = Adapter(adapter);
    DWORD vp = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing flag is required. Software and hardware together equal none of
    // the three values and are rejected, as is passing no flag.
    bool oneKind = vp == D3DCREATE_SOFTWARE_VERTEXPROCESSING || vp == D3DCREATE_HARDWARE_VERTEXPROCESSING ||
                   vp == D3DCREATE_MIXED_VERTEXPROCESSING;
    if (!a || !params || !device || type != D3DDEVTYPE_HAL || !oneKind)
        return D3DERR_INVALIDCALL;
    // One shared bit is enough to refuse, so a scenario can rule out hardware vertex processing
    // while still allowing software.
    if (behaviorFlags & a->refusedBehaviour)
        return D3DERR_NOTAVAILABLE;
    auto* d = new Device(this, adapter, focusWindow, behaviorFlags, *params);
    if (!d->CreateSwapChain()) {
        d->Release();
        return D3DERR_INVALIDCALL;
    }
    // Reached only with a working swap chain. The parameters are then written back, so the caller
    // sees the values the device holds, and a failed creation leaves its struct as it was.
    d->Enter(Call::CreateDevice, "CreateDevice(%u, 0x%X)", adapter, behaviorFlags);
    *params = d->PresentParameters();
    *device = d;
    return D3D_OK;
}

} // namespace Zint::D3D9

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new Zint::D3D9::Direct3D(Zint::D3D9::PendingScenario());
}

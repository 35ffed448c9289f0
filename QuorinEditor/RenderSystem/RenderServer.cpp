/*
 * Runs a Direct3D 9 device through its frames, its loss and reset, and its teardown. BeginFrame
 * and EndFrame bracket a scene; Present shows it and starts a reset when the device asks for one.
 * Reset gives up the swap chain surfaces and the registered resources, resets the device and takes
 * them back, in that order, because Direct3D 9 refuses a reset while such objects are held.
 * ReleaseDevice shares the same release steps. Shader work goes through a table of optional hooks,
 * which also hear of each loss and restore with a new device stamp.
 */
#include "RenderSystem/RenderServer.h"

#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexDeclaration.h"

#include <algorithm>

namespace Zint {

RenderServer* g_pRenderSg = nullptr;

namespace {
RenderShaderHooks g_ShaderHooks;
uint32_t g_DeviceStamp = 0;

// The next stamp; a value whose low 16 bits are 0 is skipped, since effects start at stamp 0.
uint16_t AdvanceDeviceStamp()
{
    // After 0xFFFF the counter reaches 0x10000, whose low half is 0, so it steps again to 0x10001
    // and returns 1.
    do
        ++g_DeviceStamp;
    while ((g_DeviceStamp & 0xFFFF) == 0);
    return uint16_t(g_DeviceStamp & 0xFFFF);
}
} // namespace

// Entries may be null; the code here tests each hook before calling it.
void SetRenderShaderHooks(const RenderShaderHooks& hooks) { g_ShaderHooks = hooks; }
const RenderShaderHooks& GetRenderShaderHooks() { return g_ShaderHooks; }

uint32_t RenderServer::GetDeviceStamp() { return g_DeviceStamp; }
void RenderServer::SetDeviceStamp(uint32_t stamp) { g_DeviceStamp = stamp; }

RenderServer::RenderServer()
{
    ZINT_ASSERT_TEXT(g_pRenderSg == nullptr, "g_pRenderSg == NULL");
    g_pRenderSg = this;
    std::fill(std::begin(m_SamplerAssign), std::end(m_SamplerAssign), -1);
    D3DXMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    m_View = m_Projection = m_World = m_ViewProjection = identity;
}

// A count of 0 still means a live object. With a count of 1, the first call returns 0 and the
// second deletes the server and returns -1.
int RenderServer::Release()
{
    if (m_nRefCount > 0)
        return --m_nRefCount;
    if (m_nRefCount == 0) {
        // Set before the delete, so that a nested Release while the count is still -1 only logs
        // and cannot delete twice.
        m_nRefCount = -1;
        delete this;
        return -1;
    }
    LogPrint("WARNING: RenderServer detected in loop release");
    return -1;
}

void RenderServer::DestroyPostProcesses()
{
    // Gives up all references to each process, not just one: -1 is the result that ends the loop,
    // so Release must come to it in the end.
    for (ITexturePostProcess* p : m_PostProcesses)
        while (p->Release() != -1) {
        }
    m_PostProcesses.clear();
}

// Tears down from users to owners: post processes, pools, declarations, shaders and textures go
// before the device, and the device before the Direct3D object that made it.
RenderServer::~RenderServer()
{
    DestroyPostProcesses();
    FreeBufferPools();
    for (VertexDeclaration* d : m_VecDeclList)
        delete d;
    m_VecDeclList.clear();
    m_pVertexDecl = m_pPrimitiveDecl = nullptr;
    const RenderShaderHooks& hooks = g_ShaderHooks;
    if (m_pEditorVertexShader && hooks.releaseVertexShader)
        hooks.releaseVertexShader(m_pEditorVertexShader);
    m_pEditorVertexShader = nullptr;
    // Releasing the default effect is expected to give back exactly m_nDefaultRefs references to
    // the server, which the assertion below checks. Restoring the count first keeps those calls
    // away from the delete in Release.
    m_nRefCount = m_nDefaultRefs;
    if (m_DefaultShdr && hooks.releaseEffect)
        hooks.releaseEffect(m_DefaultShdr);
    m_DefaultShdr = nullptr;
    ZINT_ASSERT_TEXT(m_nRefCount == 0, "m_nRefCount==0");
    m_nRefCount = 0;
    if (hooks.freeAllShaders)
        hooks.freeAllShaders(*this);

    m_dwFlags |= RS_FLAG_DESTROYING;
    // The pointers are collected first, so no texture is deleted while the table is being walked.
    std::vector<Texture*> leaked;
    m_Textures_Table.ForEach([&](ListStack<Texture>::Node* node) { leaked.push_back(node->value); });
    for (Texture* t : leaked) {
        LogPrint("WARNING: Texture leak found %s", t->GetName());
        t->m_nRefCount = 0;
        delete t;
    }
    m_Textures_Table.Clear();
    m_dwFlags &= ~RS_FLAG_DESTROYING;

    if (m_pd3dDevice)
        ReleaseDevice();
    m_vaInfo.clear();
    if (m_opD3D) {
        const ULONG left = m_opD3D->Release();
        ZINT_ASSERT_TEXT(left == 0, "m_opD3D->Release() == 0");
        m_opD3D = nullptr;
    }
    if (g_pRenderSg == this)
        g_pRenderSg = nullptr;
}

// The argument is a position in the adapter list, not Direct3D's adapter number, which is the
// entry's m_dwAdapter. The list keeps ownership of the result.
VideoInfo* RenderServer::GetAdapterInfo(uint32_t position) const
{
    if (!ZINT_CHECK_TEXT(position < m_dwNumAdapters, "dwAdapter < m_dwNumAdapters") ||
        !ZINT_CHECK_TEXT(!m_vaInfo.empty(), "m_vaInfo"))
        return nullptr;
    return m_vaInfo[position].get();
}

// The list does not own its entries, so a resource must be removed before it dies. Duplicates are
// not filtered: one added twice is called twice, and RemoveResource takes out only the first
// entry.
void RenderServer::AddResource(RestorableResource* r)
{
    if (ZINT_CHECK(r))
        m_Resources.push_back(r);
}

void RenderServer::RemoveResource(RestorableResource* r)
{
    if (!ZINT_CHECK(r))
        return;
    auto it = std::find(m_Resources.begin(), m_Resources.end(), r);
    if (it != m_Resources.end())
        m_Resources.erase(it);
}

void RenderServer::SetStateFlag(bool noHardwareSkinning)
{
    if (noHardwareSkinning)
        m_dwFlags |= RS_FLAG_NO_HW_SKINNING;
    else
        m_dwFlags &= ~RS_FLAG_NO_HW_SKINNING;
}

// Takes over the caller's reference. A process with the same id is released and its slot reused,
// which keeps the order; a null process just removes it. The search asks each process for its own
// id, so the id given should match it.
void RenderServer::AddPostProcess(uint32_t id, ITexturePostProcess* process)
{
    for (size_t i = 0; i < m_PostProcesses.size(); ++i) {
        if (m_PostProcesses[i]->GetId() != id)
            continue;
        m_PostProcesses[i]->Release();
        if (process)
            m_PostProcesses[i] = process;
        else
            m_PostProcesses.erase(m_PostProcesses.begin() + long(i));
        return;
    }
    if (process)
        m_PostProcesses.push_back(process);
}

// No reference is added for the caller.
ITexturePostProcess* RenderServer::GetPostProcess(uint32_t id) const
{
    for (ITexturePostProcess* p : m_PostProcesses)
        if (p->GetId() == id)
            return p;
    return nullptr;
}

void RenderServer::CreateBlurPostProcess()
{
    if (!g_ShaderHooks.createBlurPostProcess) {
        LogPrint("WARNING: Failed to initialize blur post process interface");
        return;
    }
    if (ITexturePostProcess* blur = g_ShaderHooks.createBlurPostProcess(*this))
        AddPostProcess(blur->GetId(), blur);
    else
        LogPrint("WARNING: Failed to initialize blur post process interface");
}

void RenderServer::BeginFrame()
{
    if (!ZINT_CHECK(m_pd3dDevice))
        return;
    const HRESULT hr = m_pd3dDevice->BeginScene();
    ZINT_ASSERT(SUCCEEDED(hr));
    if (m_pDynamicVertexPool)
        m_pDynamicVertexPool->NewFrame();
    if (m_pDynamicIndexPool)
        m_pDynamicIndexPool->NewFrame();
    // The counters start again with each frame, so they have to be read before the next
    // BeginFrame.
    std::fill(std::begin(m_Stats), std::end(m_Stats), 0u);
}

void RenderServer::EndFrame()
{
    if (!ZINT_CHECK(m_pd3dDevice))
        return;
    const HRESULT hr = m_pd3dDevice->EndScene();
    ZINT_ASSERT(SUCCEEDED(hr));
}

void RenderServer::Present(HWND destWindow)
{
    if (!m_pd3dDevice)
        return;
    if (FAILED(m_pd3dDevice->Present(nullptr, nullptr, destWindow, nullptr))) {
        // A lost device cannot be reset yet, so the next Present tries again. Once it reports that
        // it is ready for a reset, the reset is done here.
        const HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
        if (hr == D3DERR_DEVICELOST)
            return;
        if (hr == D3DERR_DEVICENOTRESET && !ResetDevice()) {
            ReportWarning("RenderServer::ResetDevice() failed");
            return;
        }
    }
    // The early returns above leave the flag set, so a pending gamma ramp waits until a later
    // Present gets this far.
    if (m_dwFlags & RS_FLAG_GAMMA_PENDING) {
        ApplyGammaRamp();
        m_dwFlags &= ~RS_FLAG_GAMMA_PENDING;
    }
}

bool RenderServer::ResetDevice()
{
    // In a window the back buffer takes its format from the desktop, which may have changed since
    // the device was made. If the query fails, the old format stays.
    if (m_dwDisplayFlags & RS_DISPLAY_WINDOWED) {
        if (!ZINT_CHECK_TEXT(m_dwSelectedAdapter != ZINT_INVALID && !m_vaInfo.empty(),
                             "m_dwSelectedAdapter != ZINT_INVALID && m_vaInfo != NULL"))
            return false;
        VideoInfo* info = m_vaInfo[m_dwSelectedAdapter].get();
        if (m_opD3D && SUCCEEDED(m_opD3D->GetAdapterDisplayMode(info->m_dwAdapter, &info->m_DesktopMode)))
            m_PresentParams.BackBufferFormat = info->m_DesktopMode.Format;
    }
    return SUCCEEDED(Reset());
}

HRESULT RenderServer::Reset()
{
    if (!m_opD3D || !m_pd3dDevice)
        return D3DERR_INVALIDCALL;
    LogPrint("Reseting video device.");
    ReleaseSwapChainSurfaces();
    ReleaseResources();
    // On failure the surfaces and resources stay released, and a later Present may come through
    // here again. OnDeviceLost must therefore accept being called twice without a reset between.
    HRESULT hr = m_pd3dDevice->Reset(&m_PresentParams);
    if (FAILED(hr)) {
        LogPrint("Reseting video device failed, code (0x%X)", unsigned(hr));
        return hr;
    }
    if (FAILED(hr = AcquireSwapChainSurfaces()))
        return hr;
    m_pCurrentRenderTarget = nullptr;
    RestoreResources();
    LogPrint("Reseting video device succesfully finished.");
    return S_OK;
}

void RenderServer::ReleaseSwapChainSurfaces()
{
    if (m_pDepthBufferSurface) {
        m_pDepthBufferSurface->Release();
        m_pDepthBufferSurface = nullptr;
    }
    if (m_pBackBufferSurface) {
        m_pBackBufferSurface->Release();
        m_pBackBufferSurface = nullptr;
    }
}

// Back buffer 0 with its description and the automatic depth-stencil surface of the device.
HRESULT RenderServer::AcquireSwapChainSurfaces()
{
    // Both getters add a reference, which ReleaseSwapChainSurfaces gives back. If a later step
    // fails, what was obtained stays in the members for that method to release. The current depth
    // surface is only a second pointer and holds no reference.
    HRESULT hr = m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_pBackBufferSurface);
    if (FAILED(hr) || FAILED(hr = m_pBackBufferSurface->GetDesc(&m_BackBufferDesc)) ||
        FAILED(hr = m_pd3dDevice->GetDepthStencilSurface(&m_pDepthBufferSurface)))
        return hr;
    ZINT_ASSERT(m_pDepthBufferSurface);
    m_pCurrentDepthSurface = m_pDepthBufferSurface;
    return S_OK;
}

void RenderServer::ReleaseResources()
{
    // A callback must not add or remove resources, as that would invalidate the iteration over the
    // list.
    for (RestorableResource* r : m_Resources)
        r->OnDeviceLost();
    if (m_pDynamicIndexPool)
        m_pDynamicIndexPool->OnDeviceLost();
    if (m_pDynamicVertexPool)
        m_pDynamicVertexPool->OnDeviceLost();
    // The stamp moves on at the loss and again at the restore, so one reset advances it at least
    // twice.
    const uint16_t stamp = AdvanceDeviceStamp();
    if (g_ShaderHooks.deviceStamp)
        g_ShaderHooks.deviceStamp(false, stamp);
}

void RenderServer::RestoreResources()
{
    if (!m_bInitialized)
        return;
    // States and texture parameters are set before the callbacks, so resources are rebuilt under
    // the defaults. Clearing the flag means that a SetStateFlag(true) does not survive a reset.
    SetDefaultStates();
    SetFilterQuality(1, 0);
    m_dwFlags &= ~RS_FLAG_NO_HW_SKINNING;
    SetTextureParameter(TEXPARAM_ALLOW_COMPRESSED, 1);
    SetTextureParameter(TEXPARAM_FULL_MIPS, 1);
    SetTextureParameter(TEXPARAM_ALLOW_32BIT, 1);
    for (RestorableResource* r : m_Resources)
        r->OnDeviceReset(m_pd3dDevice);
    if (m_pDynamicIndexPool)
        m_pDynamicIndexPool->OnDeviceReset(m_pd3dDevice);
    if (m_pDynamicVertexPool)
        m_pDynamicVertexPool->OnDeviceReset(m_pd3dDevice);
    const uint16_t stamp = AdvanceDeviceStamp();
    if (g_ShaderHooks.deviceStamp)
        g_ShaderHooks.deviceStamp(true, stamp);
}

void RenderServer::ReleaseDevice()
{
    if (!ZINT_CHECK_TEXT(m_pd3dDevice != nullptr, "m_pd3dDevice != NULL"))
        return;
    ReleaseSwapChainSurfaces();
    ReleaseResources();
    // Drop the bindings so that the device holds nothing of ours when it goes.
    for (DWORD i = 0; i < RS_MAXSTAGES; ++i)
        m_pd3dDevice->SetTexture(i, nullptr);
    for (UINT i = 0; i < RS_MAXSTREAMS; ++i)
        m_pd3dDevice->SetStreamSource(i, nullptr, 0, 0);
    m_pd3dDevice->SetIndices(nullptr);
    m_pd3dDevice->SetVertexDeclaration(nullptr);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    // The count reaches 0 only if everyone else has let go of the device, so a failed assertion
    // points to a device object still held somewhere.
    const ULONG left = m_pd3dDevice->Release();
    ZINT_ASSERT_TEXT(left == 0, "m_pd3dDevice->Release() == 0");
    m_pd3dDevice = nullptr;
    m_pCurrentDepthSurface = nullptr;
    m_pCurrentRenderTarget = nullptr;
    // The cached bindings must go with the device; otherwise they would name objects that a new
    // device never had bound.
    std::fill(std::begin(m_Textures), std::end(m_Textures), nullptr);
    std::fill(std::begin(m_D3DTextures), std::end(m_D3DTextures), nullptr);
    std::fill(std::begin(m_Streams), std::end(m_Streams), StreamSource{});
    m_pIndexBuffer = nullptr;
    m_pVertexDecl = nullptr;
    m_pVertexShader = nullptr;
    m_pPixelShader = nullptr;
}

} // namespace Zint

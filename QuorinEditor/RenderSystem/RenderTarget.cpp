/*
 * Creates the Direct3D surfaces of an off-screen target, checks their formats against the current
 * display mode and releases them again. Create stores the settings first, because the multisample
 * type is read back from the stored flags, then builds the colour part and after it the depth
 * part. Either part can be left out by passing format 0. The render server supplies the device and
 * has to let go of a target before its surfaces are released.
 */
#include "RenderSystem/RenderTarget.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"

namespace Zint {

RenderTarget::~RenderTarget()
{
    ZINT_ASSERT_TEXT(m_RefCount == 0, "m_RefCount==0");
    ReleaseSurfaces();
}

// The count starts at 0 for the first holder. After one AddRef the first Release returns 0 and the
// second deletes the target and returns -1; the pointer must not be used after that.
int RenderTarget::Release()
{
    if (m_RefCount > 0)
        return --m_RefCount;
    delete this;
    return -1;
}

// Asks whether the selected adapter can use the format for a surface of this usage while in the
// present display mode. Without a server, a device or adapter data the answer is no.
bool RenderTarget::CheckFormat(DWORD usage, D3DFORMAT format) const
{
    RenderServer* rs = g_pRenderSg;
    if (!ZINT_CHECK(rs))
        return false;
    IDirect3DDevice9* pDev = rs->GetDevice();
    IDirect3D9* pD3d = rs->GetD3D();
    if (!ZINT_CHECK(pDev && pD3d))
        return false;
    D3DDISPLAYMODE mode{};
    const HRESULT hr = pDev->GetDisplayMode(0, &mode);
    ZINT_ASSERT(SUCCEEDED(hr));
    const VideoInfo* info = rs->GetAdapterInfo(rs->GetSelectedAdapter());
    return info && SUCCEEDED(pD3d->CheckDeviceFormat(info->m_dwAdapter, D3DDEVTYPE_HAL, mode.Format, usage,
                                                     D3DRTYPE_SURFACE, format));
}

void RenderTarget::ReleaseSurfaces()
{
    RenderServer* rs = g_pRenderSg;
    // Unbinds the target first if it is the current one, so that the server does not keep drawing
    // into surfaces about to be released. Without a server the surfaces are still released.
    if (ZINT_CHECK(rs) && rs->GetCurrentRenderTarget() == this)
        rs->SetRenderTarget(nullptr, false);
    if (m_pRenderSurface) {
        m_pRenderSurface->Release();
        m_pRenderSurface = nullptr;
    }
    if (m_pDepthSurface) {
        m_pDepthSurface->Release();
        m_pDepthSurface = nullptr;
    }
}

// Returns false at the first step that fails and does not undo the earlier ones: a colour surface
// made before a depth failure stays until ReleaseSurfaces, another Create or the destructor.
bool RenderTarget::Create(uint32_t width, uint32_t height, D3DFORMAT colorFormat, D3DFORMAT depthFormat, uint32_t flags)
{
    m_rtWidth = width;
    m_rtHeight = height;
    m_ColorFormat = colorFormat;
    m_DepthFormat = depthFormat;
    // Must be stored before any surface is made, since GetMultiSampleType reads m_dwFlags and not
    // the parameter.
    m_dwFlags = flags;
    if (m_pRenderSurface || m_pDepthSurface)
        ReleaseSurfaces();
    ZINT_ASSERT(m_rtWidth > 0);
    ZINT_ASSERT(m_rtHeight > 0);
    RenderServer* rs = g_pRenderSg;
    if (!ZINT_CHECK(rs))
        return false;
    IDirect3DDevice9* pD = rs->GetDevice();
    if (!ZINT_CHECK(pD) || width == 0 || height == 0)
        return false;
    const VideoInfo* info = rs->GetAdapterInfo(rs->GetSelectedAdapter());
    if (!info)
        return false;

    // The pair is tested before anything is created. With a single format there is nothing to
    // match.
    if (colorFormat && depthFormat) {
        D3DDISPLAYMODE mode{};
        HRESULT hr = pD->GetDisplayMode(0, &mode);
        ZINT_ASSERT(SUCCEEDED(hr));
        hr = rs->GetD3D()->CheckDepthStencilMatch(info->m_dwAdapter, D3DDEVTYPE_HAL, mode.Format, colorFormat, depthFormat);
        if (FAILED(hr)) {
            LogPrint("WARNING: Can't create render target, depth match failed, code(0x%X)", unsigned(hr));
            return false;
        }
    }
    if (colorFormat) {
        if (!CheckFormat(D3DUSAGE_RENDERTARGET, colorFormat)) {
            LogPrint("WARNING: Failed to initialize render target, colorformat(%d)", int(colorFormat));
            return false;
        }
        if (flags & RT_MULTISAMPLED) {
            // Flags of 0x00040004 have RT_MULTISAMPLED set and 4 in the high half, which asks for
            // four samples. Such a surface has no texture behind it, so the colour texture is set
            // to null.
            const HRESULT hr = pD->CreateRenderTarget(width, height, colorFormat, GetMultiSampleType(), 0, FALSE,
                                                      &m_pRenderSurface, nullptr);
            if (FAILED(hr)) {
                m_pRenderSurface = nullptr;
                LogPrint("WARNING: Failed to create render target, code(0x%X)", unsigned(hr));
                return false;
            }
            ZINT_ASSERT(m_pRenderSurface);
            m_ColorTexture.SetTexture(nullptr, 0, 0);
        } else {
            IDirect3DTexture9* RenderTexture = nullptr;
            const bool mips = (flags & RT_AUTOGEN_MIPS) != 0;
            // A level count of 0 asks for the full chain, which the driver then fills from the top
            // level. Render targets have to be in the default pool.
            HRESULT hr = pD->CreateTexture(width, height, mips ? 0 : 1,
                                           D3DUSAGE_RENDERTARGET | (mips ? D3DUSAGE_AUTOGENMIPMAP : 0), colorFormat,
                                           D3DPOOL_DEFAULT, &RenderTexture, nullptr);
            if (FAILED(hr) || !RenderTexture) {
                LogPrint("WARNING: Failed to create render target, code(0x%X)", unsigned(hr));
                return false;
            }
            // GetSurfaceLevel adds a reference of its own, which ReleaseSurfaces gives back apart
            // from the texture.
            hr = RenderTexture->GetSurfaceLevel(0, &m_pRenderSurface);
            ZINT_ASSERT(SUCCEEDED(hr));
            ZINT_ASSERT(m_pRenderSurface);
            m_ColorTexture.SetTexture(RenderTexture, width, height);
        }
    }
    // A target with colour alone is complete here.
    if (!depthFormat)
        return true;
    if (!CheckFormat(D3DUSAGE_DEPTHSTENCIL, depthFormat)) {
        LogPrint("WARNING: Failed to initialize render target, depthformat(%d)", int(depthFormat));
        return false;
    }
    HRESULT hr;
    // A depth texture can be sampled by shaders and is made without a multisample type; the plain
    // surface below takes the type of the colour surface, as Direct3D 9 wants both to agree.
    if (flags & RT_DEPTH_TEXTURE) {
        IDirect3DTexture9* DepthTexture = nullptr;
        hr = pD->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, depthFormat, D3DPOOL_DEFAULT, &DepthTexture, nullptr);
        if (SUCCEEDED(hr) && DepthTexture) {
            hr = DepthTexture->GetSurfaceLevel(0, &m_pDepthSurface);
            ZINT_ASSERT(SUCCEEDED(hr));
            ZINT_ASSERT(m_pDepthSurface);
            m_DepthTexture.SetTexture(DepthTexture, width, height);
            return true;
        }
    } else {
        ZINT_ASSERT(m_pDepthSurface == nullptr);
        // TRUE lets the driver discard the depth contents once another depth surface is set, so
        // they can't be relied on in a later pass.
        hr = pD->CreateDepthStencilSurface(width, height, depthFormat, GetMultiSampleType(), 0, TRUE, &m_pDepthSurface,
                                           nullptr);
        if (SUCCEEDED(hr) && m_pDepthSurface)
            return true;
    }
    // Reached from both branches when no depth surface could be made.
    m_pDepthSurface = nullptr;
    LogPrint("WARNING: Failed to create render target(depth), code(0x%X)", unsigned(hr));
    return false;
}

} // namespace Zint

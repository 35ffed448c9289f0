// The render server's cache of the device state set most often, the transforms fed to the editor's
// default vertex shader, samplers and filtering, and the gamma ramp.
#include "RenderSystem/RenderServer.h"

#include "Kernel/Report.h"
#include "Platform/win32/Gdi.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexDeclaration.h"

#include <algorithm>
#include <cmath>

namespace Zint {

// Sets Direct3D 9 device state through a cache. The setters for lighting, depth, textures,
// shaders, streams, indices and viewport compare a request with member copies and return early
// when nothing would change; some also count real changes in m_Stats. The copies hold only while
// changes go through these setters, and SetDefaultStates seeds them anew. SetTransform keeps the
// matrices that are uploaded while the editor's default vertex shader is bound. Generic render and
// sampler states go straight to the device. Gamma and brightness are merely stored until
// ApplyGammaRamp builds a ramp from them.
void RenderServer::SetLighting(bool on)
{
    // Without a device the cached flag stays as it was, so the same call made once a device exists
    // is not mistaken for a repeat. The cached setters below follow the same pattern.
    if (m_bLighting == on || !m_pd3dDevice)
        return;
    m_pd3dDevice->SetRenderState(D3DRS_LIGHTING, on ? TRUE : FALSE);
    m_bLighting = on;
}

void RenderServer::SetZWrite(bool on)
{
    if (m_bZWrite == on || !m_pd3dDevice)
        return;
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE);
    m_bZWrite = on;
}

void RenderServer::SetZEnable(bool on)
{
    if (m_bZEnable == on || !m_pd3dDevice)
        return;
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, on ? TRUE : FALSE);
    m_bZEnable = on;
}

void RenderServer::SetTexture(uint32_t stage, Texture* texture)
{
    if (!ZINT_CHECK_TEXT(stage < RS_MAXSTAGES, "stage < RS_MAXSTAGES") || !m_pd3dDevice)
        return;
    // The wrapper and the texture it holds now: an animated texture or a reload swaps the latter.
    IDirect3DBaseTexture9* d3d = texture ? texture->m_pTexture : nullptr;
    // Both pointers must match before the call is skipped. With the same wrapper but a new
    // m_pTexture, the device would otherwise go on sampling the old Direct3D texture.
    if (m_Textures[stage] == texture && m_D3DTextures[stage] == d3d)
        return;
    m_pd3dDevice->SetTexture(stage, d3d);
    // Clearing a stage is not counted as a texture change.
    if (texture)
        ++m_Stats[RS_STAT_TEXTURE_CHANGES];
    m_Textures[stage] = texture;
    m_D3DTextures[stage] = d3d;
}

void RenderServer::SetPixelShader(PixelShader* shader)
{
    if (m_pPixelShader == shader || !m_pd3dDevice)
        return;
    m_pd3dDevice->SetPixelShader(shader ? shader->GetD3DShader() : nullptr);
    ++m_Stats[RS_STAT_PS_CHANGES];
    m_pPixelShader = shader;
}

// Sends world * view * projection, transposed, to vertex constants c0 to c3, one row of the
// transposed matrix per register. It does not test m_pd3dDevice, so callers must have done so.
void RenderServer::UploadWorldViewProjection()
{
    D3DXMATRIX wvp;
    D3DXMatrixMultiplyTranspose(&wvp, &m_World, &m_ViewProjection);
    m_pd3dDevice->SetVertexShaderConstantF(0, &wvp._11, 4);
}

// A null shader asks for the editor's default one, not for none. The cache then records
// m_pEditorVertexShader rather than null; if there is no editor shader, the device gets null and
// falls back to fixed-function vertex processing.
void RenderServer::SetVertexShader(VertexShader* shader)
{
    if (m_pVertexShader == shader || !m_pd3dDevice)
        return;
    if (shader) {
        m_pd3dDevice->SetVertexShader(shader->GetD3DShader());
        ++m_Stats[RS_STAT_VS_CHANGES];
        m_pVertexShader = shader;
        return;
    }
    UploadWorldViewProjection();
    // With the editor shader already bound, a second call with null still gets this far, because
    // the cache holds the editor shader and not null. It then refreshes the constants without
    // binding the shader again.
    if (m_pEditorVertexShader != m_pVertexShader)
        m_pd3dDevice->SetVertexShader(m_pEditorVertexShader ? m_pEditorVertexShader->GetD3DShader() : nullptr);
    ++m_Stats[RS_STAT_VS_CHANGES];
    m_pVertexShader = m_pEditorVertexShader;
}

void RenderServer::SetVertexDeclaration(VertexDeclaration* decl)
{
    // Null is refused here, so a declaration cannot be unbound through this setter;
    // SetDefaultStates clears it on the device directly.
    if (!ZINT_CHECK(decl) || m_pVertexDecl == decl || !m_pd3dDevice)
        return;
    m_pd3dDevice->SetVertexDeclaration(decl->GetD3DDecl());
    m_pVertexDecl = decl;
}

void RenderServer::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride)
{
    if (!ZINT_CHECK_TEXT(stream < RS_MAXSTREAMS, "stream < RS_MAXSTREAMS") || !m_pd3dDevice)
        return;
    const StreamSource s{buffer, offset, stride};
    // Buffer, offset and stride count together: the same buffer at offset 0 and then at offset 64
    // needs a new device call.
    if (m_Streams[stream] == s)
        return;
    m_pd3dDevice->SetStreamSource(stream, buffer, offset, stride);
    ++m_Stats[RS_STAT_STREAM_CHANGES];
    m_Streams[stream] = s;
}

void RenderServer::SetIndices(IDirect3DIndexBuffer9* indices)
{
    if (m_pIndexBuffer == indices || !m_pd3dDevice)
        return;
    m_pd3dDevice->SetIndices(indices);
    m_pIndexBuffer = indices;
}

// Only the rectangle is compared and copied. The depth range in v is ignored, and the device gets
// the MinZ and MaxZ already held in m_Viewport, which SetDefaultStates reads from the device.
void RenderServer::SetViewport(const D3DVIEWPORT9& v)
{
    if (!m_pd3dDevice || (v.X == m_Viewport.X && v.Y == m_Viewport.Y && v.Width == m_Viewport.Width &&
                          v.Height == m_Viewport.Height))
        return;
    m_Viewport.X = v.X;
    m_Viewport.Y = v.Y;
    m_Viewport.Width = v.Width;
    m_Viewport.Height = v.Height;
    m_pd3dDevice->SetViewport(&m_Viewport);
}

// A null target means the back buffer. The target and the depth surface are compared separately,
// so one can change while the other stays bound.
void RenderServer::SetRenderTarget(RenderTarget* target, bool noDepth)
{
    if (!ZINT_CHECK(m_pd3dDevice))
        return;
    // The depth surface is picked in order: the server's own for the back buffer, the target's own
    // if it has one, the server's again for RT_DEFAULT_DEPTH. noDepth matters only when none of
    // these apply; when it is false, the surface bound now is kept, even if that is null.
    IDirect3DSurface9* depth;
    if (!target)
        depth = m_pDepthBufferSurface;
    else if (target->GetDepthSurface())
        depth = target->GetDepthSurface();
    else if (target->GetFlags() & RT_DEFAULT_DEPTH)
        depth = m_pDepthBufferSurface;
    else
        depth = noDepth ? nullptr : m_pCurrentDepthSurface;

    if (target != m_pCurrentRenderTarget) {
        m_pCurrentRenderTarget = target;
        const HRESULT hr = m_pd3dDevice->SetRenderTarget(0, target ? target->GetRenderSurface() : m_pBackBufferSurface);
        // Direct3D resets the viewport to the full target when target 0 changes, so the cached
        // size has to follow or SetViewport would compare with the previous target's size.
        if (SUCCEEDED(hr)) {
            m_Viewport.Width = target ? target->GetWidth() : m_dwWidth;
            m_Viewport.Height = target ? target->GetHeight() : m_dwHeight;
        }
    }
    if (depth != m_pCurrentDepthSurface) {
        m_pCurrentDepthSurface = depth;
        m_pd3dDevice->SetDepthStencilSurface(depth);
    }
}

// Not cached. Lighting, Z test and Z write should go through their own setters, because a change
// made here does not update their flags.
void RenderServer::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (m_pd3dDevice)
        m_pd3dDevice->SetRenderState(state, value);
}

void RenderServer::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (m_pd3dDevice)
        m_pd3dDevice->SetSamplerState(sampler, type, value);
}

// Returns the index of an equal description, so identical samplers share one entry. If there is
// none, it appends one when add is true and returns -1 otherwise. Indices stay valid as the list
// grows, because entries are only appended here.
int RenderServer::GetSamplerIndex(const SamplerDesc& desc, bool add)
{
    for (size_t i = 0; i < m_Samplers.size(); ++i)
        if (m_Samplers[i] == desc)
            return int(i);
    if (!add)
        return -1;
    // Grows the list in steps of 8 entries.
    if (m_Samplers.size() == m_Samplers.capacity())
        m_Samplers.reserve(m_Samplers.capacity() + 8);
    m_Samplers.push_back(desc);
    return int(m_Samplers.size() - 1);
}

void RenderServer::SetSampler(uint32_t sampler, int index)
{
    if (!ZINT_CHECK_TEXT(sampler < MAX_SAMPLER_COUNT, "sampler<MAX_SAMPLER_COUNT"))
        return;
    // The assignment is recorded even when the index names no sampler or there is no device; only
    // the device calls below are skipped.
    m_SamplerAssign[sampler] = index;
    if (index < 0 || size_t(index) >= m_Samplers.size() || !m_pd3dDevice)
        return;
    const SamplerDesc& d = m_Samplers[size_t(index)];
    // A filter value of 255 stands for the server's default filter, looked up at the time of this
    // call.
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_MAGFILTER, d.magFilter == 255 ? m_DefaultMag : d.magFilter);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_MINFILTER, d.minFilter == 255 ? m_DefaultMin : d.minFilter);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_MIPFILTER, d.mipFilter == 255 ? m_DefaultMip : d.mipFilter);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, d.addressU);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, d.addressV);
    m_pd3dDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSW, d.addressW);
}

// Affects later SetSampler calls only; samplers already set on the device keep their filters until
// they are set again.
void RenderServer::SetDefaultFilters(uint8_t minFilter, uint8_t magFilter, uint8_t mipFilter)
{
    m_DefaultMin = minFilter;
    m_DefaultMag = magFilter;
    m_DefaultMip = mipFilter;
}

// Applies one of four filter sets to the sampler stages: 0 is point without mips, 1 linear with
// point mips, 2 linear throughout, 3 anisotropic. On a device with neither mip filter, kind 2
// drops to 1 and then to 0, which is why 2 is tested first.
void RenderServer::SetFilterQuality(uint32_t kind, uint32_t anisotropy)
{
    if (!m_pd3dDevice)
        return;
    const DWORD caps = m_DeviceCaps.TextureFilterCaps;
    const bool aniso = (caps & D3DPTFILTERCAPS_MINFANISOTROPIC) && (caps & D3DPTFILTERCAPS_MAGFANISOTROPIC);
    // Kinds fall back to the next lower one when the device lacks the mip filter.
    uint32_t k = kind;
    if (k == 2 && !(caps & D3DPTFILTERCAPS_MIPFLINEAR))
        k = 1;
    if (k == 1 && !(caps & D3DPTFILTERCAPS_MIPFPOINT))
        k = 0;
    // Anisotropic filtering has no fallback: without support for both min and mag the current
    // filters stay. Kinds above 3 are refused as well, since k indexes the table.
    if (k == 3 && !aniso)
        return;
    if (k > 3)
        return;
    static constexpr DWORD kFilters[4][3] = {
        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
    };
    for (DWORD s = 0; s < m_DeviceCaps.MaxSimultaneousTextures; ++s) {
        m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, kFilters[k][0]);
        m_pd3dDevice->SetSamplerState(s, D3DSAMP_MINFILTER, kFilters[k][1]);
        m_pd3dDevice->SetSamplerState(s, D3DSAMP_MIPFILTER, kFilters[k][2]);
        if (k == 3 && anisotropy <= m_DeviceCaps.MaxAnisotropy && anisotropy != m_dwMaxAnisotropy)
            m_pd3dDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, anisotropy);
    }
    // Stored after the loop, not inside it: the loop compares against the old value, so an early
    // update would make the second and later stages skip the new setting.
    if (k == 3)
        m_dwMaxAnisotropy = anisotropy;
}

// Returns 0 when done and 1 if there is no device.
int RenderServer::SetDefaultStates()
{
    if (!m_pd3dDevice)
        return 1;
    std::fill(std::begin(m_Streams), std::end(m_Streams), StreamSource{});
    for (DWORD i = 0; i < RS_MAXSTAGES; ++i) {
        m_Textures[i] = nullptr;
        m_D3DTextures[i] = nullptr;
        m_pd3dDevice->SetTexture(i, nullptr);
    }
    // The three flags are read back from the device instead of assumed, as Direct3D's starting
    // value for D3DRS_ZENABLE depends on whether the device was created with an automatic depth
    // buffer.
    DWORD v = 0;
    m_pd3dDevice->GetRenderState(D3DRS_LIGHTING, &v);
    m_bLighting = v != 0;
    m_pd3dDevice->GetRenderState(D3DRS_ZENABLE, &v);
    m_bZEnable = v != 0;
    m_pd3dDevice->GetRenderState(D3DRS_ZWRITEENABLE, &v);
    m_bZWrite = v != 0;
    SetFilterQuality(m_dwFilterQuality, 0);
    // The cache and the device are cleared directly, not through the setters:
    // SetVertexShader(nullptr) would bind the editor shader, and SetVertexDeclaration refuses
    // null.
    m_pVertexDecl = nullptr;
    m_pPixelShader = nullptr;
    m_pVertexShader = nullptr;
    m_pIndexBuffer = nullptr;
    m_pd3dDevice->SetVertexDeclaration(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetIndices(nullptr);
    m_pd3dDevice->GetViewport(&m_Viewport);
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = material.Specular = D3DCOLORVALUE{1, 1, 1, 1};
    material.Emissive = D3DCOLORVALUE{0, 0, 0, 0};
    material.Power = 1.0f;
    m_pd3dDevice->SetMaterial(&material);
    return 0;
}

namespace {
void MultiplyRows(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    // The product is built in a local matrix so that out may be the same object as a or b.
    D3DXMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    *out = r;
}
} // namespace

// Stores one matrix, with null meaning identity. A view or projection change rebuilds
// m_ViewProjection at once, while the world matrix is multiplied in only at upload.
void RenderServer::SetTransform(uint32_t kind, const D3DXMATRIX* matrix)
{
    if (!ZINT_CHECK(m_pd3dDevice))
        return;
    D3DXMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    const D3DXMATRIX& m = matrix ? *matrix : identity;
    switch (kind) {
    case D3DTS_VIEW:
        m_View = m;
        MultiplyRows(&m_ViewProjection, m_View, m_Projection);
        break;
    case D3DTS_PROJECTION:
        m_Projection = m;
        MultiplyRows(&m_ViewProjection, m_View, m_Projection);
        break;
    case D3DTS_WORLD:
        m_World = m;
        break;
    default:
        ZINT_ASSERT(0);
        break;
    }
    // The editor shader reads its matrix from constants, so a change made while it is bound must
    // be sent now. For other shaders nothing is uploaded; binding the editor shader later sends
    // the current matrices.
    if (m_pVertexShader && m_pVertexShader == m_pEditorVertexShader)
        UploadWorldViewProjection();
}

void RenderServer::SetGamma(float gamma)
{
    m_fGamma = gamma;
    m_dwFlags |= RS_FLAG_GAMMA_PENDING;
}

void RenderServer::SetBrightness(float brightness)
{
    m_fBrightness = brightness;
    m_dwFlags |= RS_FLAG_GAMMA_PENDING;
}

// Each entry is (i / 255) ^ gamma * 65536 + brightness * 32768, clamped to 16 bits and the same
// for all three channels. With gamma 1 and brightness 0, entry 128 becomes 32896 and entry 255
// gives 65536, which the clamp lowers to 65535. Brightness 0.5 raises entry 0 to 16384.
void RenderServer::BuildGammaRamp(float gamma, float brightness, D3DGAMMARAMP* ramp)
{
    for (int i = 0; i < 256; ++i) {
        double v = std::pow(i / 255.0, double(gamma)) * 65536.0 + double(brightness) * 32768.0;
        v = std::clamp(v, 0.0, 65535.0);
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = WORD(v);
    }
}

void RenderServer::ApplyGammaRamp()
{
    D3DGAMMARAMP ramp;
    BuildGammaRamp(m_fGamma, m_fBrightness, &ramp);
    // In windowed mode the ramp is set through GDI on the window's device context; the Direct3D
    // ramp is used for full screen.
    if (m_dwDisplayFlags & RS_DISPLAY_WINDOWED) {
        HDC dc = GetDC(m_hWnd);
        SetDeviceGammaRamp(dc, &ramp);
        ReleaseDC(m_hWnd, dc);
        return;
    }
    if (ZINT_CHECK(m_pd3dDevice))
        m_pd3dDevice->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
}

D3DFORMAT RenderServer::GetDepthStencilFormat() const
{
    // D3DFMT_UNKNOWN stands both for a missing depth buffer and for a failed query.
    D3DSURFACE_DESC desc{};
    if (!m_pDepthBufferSurface || FAILED(m_pDepthBufferSurface->GetDesc(&desc)))
        return D3DFMT_UNKNOWN;
    return desc.Format;
}

} // namespace Zint

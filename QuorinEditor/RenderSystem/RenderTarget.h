// An off-screen target for render-to-texture passes: a colour surface, optionally a depth-stencil
// surface, and the textures through which shaders sample them. Lives in the default pool: the owner
// lets it go on device loss and makes a new one.
#pragma once

#include "RenderSystem/Texture.h"

#include <cstdint>

namespace Zint {

enum : uint32_t {
    RT_AUTOGEN_MIPS = 0x2,
    RT_MULTISAMPLED = 0x4, // the multisample type in the high 16 bits
    RT_DEPTH_TEXTURE = 0x8,
    RT_DEFAULT_DEPTH = 0x10,
};

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    bool Create(uint32_t width, uint32_t height, D3DFORMAT colorFormat, D3DFORMAT depthFormat, uint32_t flags);
    void ReleaseSurfaces();
    bool CheckFormat(DWORD usage, D3DFORMAT format) const;
    D3DMULTISAMPLE_TYPE GetMultiSampleType() const
    {
        return (m_dwFlags & RT_MULTISAMPLED) ? D3DMULTISAMPLE_TYPE(m_dwFlags >> 16) : D3DMULTISAMPLE_NONE;
    }
    int Release();
    void AddRef() { ++m_RefCount; }

    IDirect3DSurface9* GetRenderSurface() const { return m_pRenderSurface; }
    IDirect3DSurface9* GetDepthSurface() const { return m_pDepthSurface; }
    uint32_t GetWidth() const { return m_rtWidth; }
    uint32_t GetHeight() const { return m_rtHeight; }
    uint32_t GetFlags() const { return m_dwFlags; }
    TextureRT& GetColorTexture() { return m_ColorTexture; }
    TextureRT& GetDepthTexture() { return m_DepthTexture; }

private:
    int m_RefCount = 0;
    TextureRT m_ColorTexture;
    TextureRT m_DepthTexture;
    IDirect3DSurface9* m_pRenderSurface = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    uint32_t m_rtWidth = 0, m_rtHeight = 0;
    D3DFORMAT m_ColorFormat = D3DFMT_UNKNOWN, m_DepthFormat = D3DFMT_UNKNOWN;
    uint32_t m_dwFlags = 0;
};

} // namespace Zint

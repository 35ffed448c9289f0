// Adapters and their display modes: which modes an adapter offers in which colour formats, the
// depth-stencil format that goes with each, and whether it can render into a window on the desktop.
#pragma once

#include "Platform/d3d9/device/D3D9.h"

#include <cstdint>
#include <vector>

namespace Zint {

// One display mode of an adapter.
struct VideoMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t bitDepth = 0;
    uint32_t depthStencilFormat = 0;
    uint32_t refreshRate = 0;
    uint32_t multiSampleQualityLevels = 0;
};
static_assert(sizeof(VideoMode) == 28);

// Bits per pixel of a display format (0 for formats a mode search by depth never selects).
uint32_t DisplayFormatBitDepth(D3DFORMAT format);

// Decides which adapters and formats are acceptable and chooses the depth-stencil format.
class VideoFilter {
public:
    virtual ~VideoFilter() = default;
    virtual bool AcceptAdapter(IDirect3D9* d3d, const D3DCAPS9& caps);
    virtual bool AcceptFormat(IDirect3D9* d3d, D3DFORMAT format);
    virtual bool FindDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, D3DFORMAT* depthStencil);
    virtual bool CheckMultiSample(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, D3DFORMAT depthStencil);

    uint32_t m_dwMinDepthBits = 16;
    uint32_t m_dwStencilBits = 0;
    uint32_t m_MultiSampleType = 0;
    uint32_t m_dwMultiSampleQuality = 0;
};

// The editor view's filter: at least 24 depth bits.
class RenderFilter : public VideoFilter {
public:
    RenderFilter() { m_dwMinDepthBits = 24; }
};

// One adapter.
class VideoInfo {
public:
    VideoInfo();
    ~VideoInfo() = default;

    HRESULT Initialize(UINT adapter, IDirect3D9* d3d, VideoFilter* filter);
    // Index of a mode with that size and bit depth (with the highest refresh above 0 when asked), or -1.
    int FindMode(uint32_t width, uint32_t height, uint32_t bitDepth, bool highestRefresh) const;

    uint32_t GetModeCount() const { return uint32_t(m_Modes.size()); }
    const VideoMode& GetMode(uint32_t i) const { return m_Modes[i]; }
    const std::vector<VideoMode>& GetModes() const { return m_Modes; }
    bool IsFormatAccepted(D3DFORMAT format) const;

    D3DADAPTER_IDENTIFIER9 m_Identifier{};
    UINT m_dwAdapter = 0;
    D3DCAPS9 m_Caps{};
    bool m_bWindowedCapable = false;
    D3DDISPLAYMODE m_DesktopMode{};

private:
    std::vector<VideoMode> m_Modes;
};

} // namespace Zint

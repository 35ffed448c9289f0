/*
 * Works out which display modes of an adapter can be used. Initialize gathers the adapter's modes,
 * sorts them, tests each distinct colour format once against the device and the optional
 * VideoFilter, and stores the modes whose format passed. FindMode and IsFormatAccepted search that
 * stored list, so they find nothing before Initialize has filled it. The filter's limits must be
 * set beforehand.
 */
#include "RenderSystem/VideoInfo.h"

#include "Kernel/Report.h"

#include <algorithm>

namespace Zint {

// Counts storage bits, so X8R8G8B8 gives 32 and X1R5G5B5 gives 16 although some of their bits
// carry no colour.
uint32_t DisplayFormatBitDepth(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: return 16;
    default: return 0;
    }
}

bool VideoFilter::AcceptAdapter(IDirect3D9*, const D3DCAPS9&) { return true; }
bool VideoFilter::AcceptFormat(IDirect3D9*, D3DFORMAT) { return true; }

// The table order is the preference order, and the first format the adapter supports wins. With 24
// depth bits and no stencil the candidates are D24X8, D24S8, D24X4S4 and D32; asking for 8 stencil
// bits leaves only D24S8. The output is untouched when nothing fits.
bool VideoFilter::FindDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, D3DFORMAT* depthStencil)
{
    if (!ZINT_CHECK_TEXT(depthStencil && d3d, "pDepthStencilFormat && opD3D"))
        return false;
    const uint32_t d = m_dwMinDepthBits, s = m_dwStencilBits;
    struct Candidate {
        D3DFORMAT format;
        bool ok;
    };
    const Candidate candidates[] = {
        {D3DFMT_D16, d <= 16 && s == 0},   {D3DFMT_D15S1, d <= 15 && s <= 1}, {D3DFMT_D24X8, d <= 24 && s == 0},
        {D3DFMT_D24S8, d <= 24 && s <= 8}, {D3DFMT_D24X4S4, d <= 24 && s <= 4}, {D3DFMT_D32, d <= 32 && s == 0},
    };
    for (const Candidate& c : candidates) {
        if (!c.ok)
            continue;
        // The first query asks whether the format can be a depth surface at all, the second
        // whether it works together with this colour format.
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             c.format)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, format, format, c.format))) {
            *depthStencil = c.format;
            return true;
        }
    }
    return false;
}

bool VideoFilter::CheckMultiSample(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, D3DFORMAT depthStencil)
{
    // Type 0 means no multisampling, so nothing is queried and the quality field keeps its value.
    if (m_MultiSampleType == 0)
        return true;
    const auto type = D3DMULTISAMPLE_TYPE(m_MultiSampleType);
    DWORD quality = 0;
    if (FAILED(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, format, FALSE, type, &quality)))
        return false;
    m_dwMultiSampleQuality = quality;
    if (FAILED(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, depthStencil, FALSE, type, &quality)))
        return false;
    m_dwMultiSampleQuality = quality;
    return true;
}

VideoInfo::VideoInfo() = default;

bool VideoInfo::IsFormatAccepted(D3DFORMAT format) const
{
    return std::any_of(m_Modes.begin(), m_Modes.end(), [&](const VideoMode& m) { return m.format == uint32_t(format); });
}

HRESULT VideoInfo::Initialize(UINT adapter, IDirect3D9* d3d, VideoFilter* filter)
{
    if (!d3d)
        return S_FALSE;
    // Modes are stored only at the very end, so after this reset each failing return leaves an
    // empty list and no windowed support.
    m_Modes.clear();
    m_bWindowedCapable = false;
    m_dwAdapter = adapter;
    HRESULT hr = d3d->GetAdapterIdentifier(adapter, 0, &m_Identifier);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = d3d->GetAdapterDisplayMode(adapter, &m_DesktopMode)))
        return hr;
    if (FAILED(hr = d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &m_Caps)))
        return hr;
    if (filter && !filter->AcceptAdapter(d3d, m_Caps))
        return D3DERR_NOTAVAILABLE;

    static constexpr D3DFORMAT kCandidates[] = {D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                                D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10};
    std::vector<D3DDISPLAYMODE> display;
    for (D3DFORMAT f : kCandidates) {
        const UINT count = d3d->GetAdapterModeCount(adapter, f);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode{};
            if (SUCCEEDED(d3d->EnumAdapterModes(adapter, f, i, &mode)))
                display.push_back(mode);
        }
    }
    if (display.empty())
        return D3DERR_NOTAVAILABLE;

    // Larger format value first, then width, height and refresh ascending.
    std::stable_sort(display.begin(), display.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        // Equal formats end up side by side, which the format loop below relies on. The order also
        // decides what a search meets first: at 32 bits, A2R10G10B10 (35) comes before X8R8G8B8
        // (22).
        if (a.Format != b.Format)
            return a.Format > b.Format;
        if (a.Width != b.Width)
            return a.Width < b.Width;
        if (a.Height != b.Height)
            return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });

    struct Accepted {
        D3DFORMAT format;
        bool ok;
        D3DFORMAT depth;
        uint32_t quality;
    };
    std::vector<Accepted> formats;
    for (const D3DDISPLAYMODE& m : display) {
        if (!formats.empty() && formats.back().format == m.Format)
            continue;
        if (formats.size() >= 20) {
            ZINT_ASSERT_TEXT(false, "dwNumFormats < 20");
            break;
        }
        Accepted a{m.Format, false, D3DFMT_UNKNOWN, 0};
        if (SUCCEEDED(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, a.format, a.format, FALSE))) {
            if (filter) {
                // The order matters: FindDepthStencilFormat fills a.depth, which CheckMultiSample
                // then tests.
                a.ok = filter->AcceptFormat(d3d, a.format) &&
                       filter->FindDepthStencilFormat(d3d, adapter, a.format, &a.depth) &&
                       filter->CheckMultiSample(d3d, adapter, a.format, a.depth);
                a.quality = filter->m_dwMultiSampleQuality;
            } else {
                // Without a filter the format passes only if a plain D16 depth buffer works with
                // it.
                a.ok = SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, a.format, D3DUSAGE_DEPTHSTENCIL,
                                                        D3DRTYPE_SURFACE, D3DFMT_D16)) &&
                       SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, a.format, a.format, D3DFMT_D16));
                a.depth = D3DFMT_D16;
            }
        }
        // Rejected formats are kept too, so that their remaining modes are skipped without asking
        // the device again.
        formats.push_back(a);
    }

    for (const D3DDISPLAYMODE& m : display) {
        auto it = std::find_if(formats.begin(), formats.end(), [&](const Accepted& a) { return a.format == m.Format; });
        if (it == formats.end() || !it->ok)
            continue;
        m_Modes.push_back(VideoMode{m.Width, m.Height, uint32_t(m.Format), DisplayFormatBitDepth(m.Format),
                                    uint32_t(it->depth), m.RefreshRate, it->quality});
    }
    if (m_Modes.empty())
        return D3DERR_NOTAVAILABLE;
    m_bWindowedCapable = IsFormatAccepted(m_DesktopMode.Format);
    return S_OK;
}

// Without highestRefresh the first match is returned, which the sort makes the lowest rate of its
// format: of 60, 75 and 85 Hz it gives 60, and with the flag 85. The flag also passes over modes
// of rate 0, so the result can be -1 although the size matches.
int VideoInfo::FindMode(uint32_t width, uint32_t height, uint32_t bitDepth, bool highestRefresh) const
{
    int best = -1;
    for (size_t i = 0; i < m_Modes.size(); ++i) {
        const VideoMode& m = m_Modes[i];
        if (m.width != width || m.height != height || m.bitDepth != bitDepth)
            continue;
        if (!highestRefresh)
            return int(i);
        if (m.refreshRate > 0 && (best < 0 || m.refreshRate > m_Modes[size_t(best)].refreshRate))
            best = int(i);
    }
    return best;
}

} // namespace Zint

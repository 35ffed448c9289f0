// The shadow targets of the World's lights: the 1536 x 1024 shadow map the sun cascades and the point
// lights' cube faces render into, and the two indirection cubes that map a direction from a point light
// to its texel in the atlas. Made on first use, released on device loss.
#pragma once

#include "RenderSystem/RenderServer.h"
#include "World/Render/ShadowMath.h"

#include <memory>

namespace Zint {

class RenderTarget;
class TextureCUBE;

// A cube of edge x edge G16R16 texels whose face f holds the atlas coordinates of rects[f], filled once
// on the CPU. Null (nothing left behind) on any failure.
IDirect3DCubeTexture9* CreateIndirectionCube(IDirect3DDevice9* device, int edge, int atlasWidth, int atlasHeight,
                                             const AtlasRect rects[6]);

class ShadowMaps {
public:
    ShadowMaps();
    ~ShadowMaps();
    ShadowMaps(const ShadowMaps&) = delete;
    ShadowMaps& operator=(const ShadowMaps&) = delete;

    // False when r_shadowmapsize is 0 or the target cannot be made; after a failure shadow maps stay off
    // until the next Release (a device reset), and r_shadowmapsize keeps its value.
    bool CreateShadowMap(RenderServer& server);
    // True when both cubes exist.
    bool CreateIndirectionMaps(IDirect3DDevice9* device);
    void Release();

    RenderTarget* GetShadowMap() const { return m_ShadowMap.get(); }
    bool IsHardware() const { return m_Hardware; }
    // 0: the 256-edge cube of whole tiles; 1: the 128-edge cube of quarter tiles.
    TextureCUBE* GetIndirectionMap(int index) const { return m_Indirection[index & 1].get(); }

private:
    std::unique_ptr<RenderTarget> m_ShadowMap;
    std::unique_ptr<TextureCUBE> m_Indirection[2];
    bool m_Hardware = false;
    bool m_Failed = false;   // the shadow map could not be made this session
};

} // namespace Zint

// A shadow map as the target of its casters, for the object's lifetime: the whole map as the viewport,
// depth tested and written, no fog, blending or scissor, culling mirrored in a reflection; the hardware
// map takes depth only, with the given biases, the other one depth as colour; both are cleared. The end
// takes the biases off and gives the previous target, viewport and states back.
#pragma once

#include "World/Render/RenderStateGuard.h"
#include "World/Render/ShadowMath.h"

#include "RenderSystem/RenderServer.h"

#include <bit>

namespace Zint {

class RenderTarget;

class ShadowMapTarget {
public:
    ShadowMapTarget(RenderServer& rs, RenderTarget* map, bool hardware, bool mirrored, float slopeBias,
                    float depthBias)
        : m_Rs(rs), m_Previous(rs.GetCurrentRenderTarget()), m_Hardware(hardware), m_Guard(&rs)
    {
        IDirect3DDevice9* device = rs.GetDevice();
        device->GetViewport(&m_Viewport);
        rs.SetRenderTarget(map, false);
        const D3DVIEWPORT9 whole{0, 0, DWORD(kShadowMapWidth), DWORD(kShadowMapHeight), 0.0f, 1.0f};
        rs.SetViewport(whole);
        rs.SetRenderState(D3DRS_FOGENABLE, FALSE);
        rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        rs.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        rs.SetZEnable(true);
        rs.SetZWrite(true);
        rs.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        rs.SetRenderState(D3DRS_CULLMODE, mirrored ? D3DCULL_CW : D3DCULL_CCW);
        if (hardware) {
            rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            rs.SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(slopeBias));
            rs.SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(depthBias));
            device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        } else {
            rs.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
        }
    }
    ~ShadowMapTarget()
    {
        if (m_Hardware) {
            m_Rs.SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
            m_Rs.SetRenderState(D3DRS_DEPTHBIAS, 0);
        }
        m_Rs.SetRenderTarget(m_Previous, false);
        m_Rs.SetViewport(m_Viewport);
    }
    ShadowMapTarget(const ShadowMapTarget&) = delete;
    ShadowMapTarget& operator=(const ShadowMapTarget&) = delete;

private:
    RenderServer& m_Rs;
    RenderTarget* m_Previous;
    D3DVIEWPORT9 m_Viewport{};
    bool m_Hardware;
    RenderStateGuard m_Guard;   // states back after the target and viewport
};

} // namespace Zint

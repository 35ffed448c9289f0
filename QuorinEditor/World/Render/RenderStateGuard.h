// Keeps the fog, blend, alpha test, depth, cull and colour write states of the device over one pass
// and puts them back as they were when the pass ends.
#pragma once

#include "RenderSystem/RenderServer.h"

namespace Zint {

class RenderStateGuard {
public:
    static constexpr D3DRENDERSTATETYPE kStates[] = {
        D3DRS_FOGENABLE,       D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,    D3DRS_DESTBLEND,
        D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF,         D3DRS_ALPHAFUNC,   D3DRS_ZENABLE,
        D3DRS_ZWRITEENABLE,    D3DRS_CULLMODE,         D3DRS_COLORWRITEENABLE, D3DRS_SCISSORTESTENABLE,
    };
    static constexpr int kNumStates = int(sizeof(kStates) / sizeof(kStates[0]));

    explicit RenderStateGuard(RenderServer* server) : m_Server(server)
    {
        IDirect3DDevice9* device = server ? server->GetDevice() : nullptr;
        if (!device)
            return;
        for (int i = 0; i < kNumStates; ++i)
            device->GetRenderState(kStates[i], &m_Values[i]);
    }
    ~RenderStateGuard()
    {
        IDirect3DDevice9* device = m_Server ? m_Server->GetDevice() : nullptr;
        if (!device)
            return;
        for (int i = 0; i < kNumStates; ++i)
            device->SetRenderState(kStates[i], m_Values[i]);
        // The server caches the depth switches: bring the cache in line.
        m_Server->SetZEnable(m_Values[7] != FALSE);
        m_Server->SetZWrite(m_Values[8] != FALSE);
    }
    RenderStateGuard(const RenderStateGuard&) = delete;
    RenderStateGuard& operator=(const RenderStateGuard&) = delete;

private:
    RenderServer* m_Server;
    DWORD m_Values[kNumStates] = {};
};

} // namespace Zint

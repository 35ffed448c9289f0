// The software device of the targets that load textures without a render server: one windowed device
// made on first use and kept for the run.
#pragma once

#include "Platform/d3d9/device/D3D9.h"
#include "Platform/win32/WindowRecord.h"

namespace Zint::Fuzz {

inline IDirect3DDevice9* Device()
{
    static Zint::Win32::WindowRecordPtr window = Zint::Win32::CreateWindowRecord(WS_CHILD, RECT{0, 0, 8, 8});
    static IDirect3DDevice9* device = [] {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window.get();
        pp.Windowed = TRUE;
        IDirect3DDevice9* d = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
        d3d->Release();
        return d;
    }();
    return device;
}

} // namespace Zint::Fuzz

// Image files of any shape through the D3DX loaders: information, 2D, cube and volume textures.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"

#include <cstdlib>

namespace {

IDirect3DDevice9* Device()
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    IDirect3DDevice9* device = Device();
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info)))
        return 0;
    IDirect3DTexture9* t = nullptr;
    IDirect3DCubeTexture9* c = nullptr;
    IDirect3DVolumeTexture9* v = nullptr;
    UINT n = UINT(size);
    D3DXCreateTextureFromFileInMemoryEx(device, data, n, D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
    D3DXCreateCubeTextureFromFileInMemoryEx(device, data, n, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &c);
    D3DXCreateVolumeTextureFromFileInMemoryEx(device, data, n, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, 0,
                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                              nullptr, &v);
    if (t)
        t->Release();
    if (c)
        c->Release();
    if (v)
        v->Release();
    if (Zint::D3D9::SoftDevice(device)->LiveObjects() != 0)
        std::abort(); // a loader kept an object it did not hand out
    return 0;
}

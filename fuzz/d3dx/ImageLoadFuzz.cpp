// Image files of any shape through the D3DX loaders: information, 2D, cube and volume textures.
#include "FuzzDevice.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/SoftD3D.h"

#include <cstdlib>

// Gives one input to the three texture loaders once its image information reads. Their results are
// not checked, since refusing an image is a normal outcome; what counts is a crash or an object
// left on the device.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The upper limit is 1 MiB, which also keeps the casts to UINT exact.
    if (size == 0 || size > (1u << 20))
        return 0;
    IDirect3DDevice9* device = Zint::Fuzz::Device();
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
    // The pointers start null and stay so where a loader made no texture.
    if (t)
        t->Release();
    if (c)
        c->Release();
    if (v)
        v->Release();
    // Must come after the releases, which give up the textures handed out. The device is kept
    // between inputs, so a leftover would still be counted on the next one.
    if (Zint::D3D9::SoftDevice(device)->LiveObjects() != 0)
        std::abort(); // a loader kept an object it did not hand out
    return 0;
}

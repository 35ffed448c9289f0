// The D3DX subset: image information and texture loading from files in memory (DDS with 2D, cube and
// volume images, DXT1-5, ATI2 and bit-mask formats; TGA, BMP, PNG and JPEG), surface loads from memory,
// surfaces and files (in memory or on the host) with format conversion, resizing and dithering, texture
// creation with parameter fitting, and two matrix helpers.
#pragma once

#include "Platform/d3d9/device/D3D9.h"
#include "Platform/d3d9/d3dx/D3DXShader.h"

inline constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
inline constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
inline constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
inline constexpr D3DFORMAT D3DFMT_FROM_FILE = D3DFORMAT(0xFFFFFFFDu);

inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;
inline constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

inline constexpr HRESULT D3DXERR_INVALIDDATA = HRESULT(0x88760B59u);

// A device or loader result in words, for messages.
inline const char* DeviceResultText(HRESULT hr)
{
    switch (hr) {
    case D3D_OK: return "no error";
    case D3DXERR_INVALIDDATA: return "the image data is damaged or of a kind that is not read";
    case D3DERR_INVALIDCALL: return "the device refused the request (a size, format or argument it cannot take)";
    case D3DERR_OUTOFVIDEOMEMORY: return "out of video memory";
    case E_OUTOFMEMORY: return "out of memory";
    case D3DERR_NOTAVAILABLE: return "the format is not available on this device";
    case D3DERR_DEVICELOST: return "the device is lost";
    case D3DERR_DEVICENOTRESET: return "the device waits to be reset";
    case D3DERR_DRIVERINTERNALERROR: return "internal driver error";
    case D3DERR_WASSTILLDRAWING: return "the device is still drawing";
    case D3DERR_NOTFOUND: return "not found";
    case E_INVALIDARG: return "an argument is not valid";
    case E_NOTIMPL: return "not implemented";
    default: return "device error";
    }
}

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

using D3DXMATRIX = D3DMATRIX;

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                            PALETTEENTRY* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                                  UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                  D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                  IDirect3DVolumeTexture9** texture);

// A texture with its size, levels and format fitted to what the device can make.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                   IDirect3DSurface9* source, const PALETTEENTRY* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey);
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                  const void* source, D3DFORMAT sourceFormat, UINT sourcePitch,
                                  const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                                  D3DCOLOR colorKey);

// The first image of a file in memory (level 0, the first face or slice) into a region of a surface,
// converted to its format; the information of the file when asked.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                        const void* data, UINT size, const RECT* sourceRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* info);
// The same two calls on a host file (a tool-side name, see Platform/win32/HostFile.h). A file that cannot
// be read, or is larger than D3DX_MAX_IMAGE_FILE_SIZE, gives D3DXERR_INVALIDDATA.
inline constexpr UINT D3DX_MAX_IMAGE_FILE_SIZE = 1u << 30;
HRESULT D3DXGetImageInfoFromFile(const char* path, D3DXIMAGE_INFO* info);
HRESULT D3DXLoadSurfaceFromFile(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                const char* path, const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey,
                                D3DXIMAGE_INFO* info);

// The loads from host files: the file read whole (at most D3DX_MAX_IMAGE_FILE_SIZE), then as from memory.
inline HRESULT D3DXGetImageInfoFromFileA(const char* path, D3DXIMAGE_INFO* info) { return D3DXGetImageInfoFromFile(path, info); }
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT edge, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                         IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateVolumeTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                           UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                           PALETTEENTRY* palette, IDirect3DVolumeTexture9** texture);

// Saves a 2D texture: DDS with every level in its stored format, or TGA (level 0 as 32-bit BGRA, top row
// first); a volume texture as DDS only. D3DERR_INVALIDCALL for another kind of texture, file format or a
// format DDS cannot name. The file is written through a temporary name, so a failed save keeps the old
// file.
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, D3DXIMAGE_FILEFORMAT fileFormat,
                                      IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette);
HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT fileFormat, IDirect3DBaseTexture9* texture,
                               const PALETTEENTRY* palette);

// out = transpose(a * b), row-vector matrices.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// The inverse, with the determinant when asked; null (and out untouched) for a singular matrix.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);

struct D3DXQUATERNION {
    float x, y, z, w;
};
struct D3DXVECTOR4 {
    float x, y, z, w;
};

struct D3DXVECTOR3 {
    float x, y, z;
};

// Fills every level of a volume texture: for each texel the callback gets the texel centre's (u, v, w)
// in 0..1 and the size of one texel, and gives the colour (x, y, z, w as red, green, blue, alpha, 0..1).
using LPD3DXFILL3D = void (*)(D3DXVECTOR4* out, const D3DXVECTOR3* texCoord, const D3DXVECTOR3* texelSize, void* data);
HRESULT D3DXFillVolumeTexture(IDirect3DVolumeTexture9* texture, LPD3DXFILL3D function, void* data);

// Spherical interpolation from a to b by t along the shorter arc; nearly equal quaternions blend
// linearly. The result is not renormalised.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t);
// out = v * m (row vector).
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// Console texture conversion: the per-texture settings of the game's "xboxTexturesParams.zintvs", the
// ".xbox" companion that replaces a texture, and 2D, cube and volume textures loaded with D3DX into
// the scratch pool and written as console texture files (XboxTextureFile.h).
#pragma once

#include "Platform/d3d9/d3dx/D3DX9.h"

#include <cstdint>

namespace Zint {

inline constexpr const char* kTextureParamsFile = "xboxTexturesParams.zintvs";

struct TextureConvertParams {
    int width = -2;        // -2: the file's width, not rounded to a power of two
    int height = -2;
    uint32_t format = 0;   // target PC format; 0 keeps the source's
    int mipCount = -1;     // -1: the full chain
    int cutSize = 0;       // mip levels whose width and height are both below it are dropped
    bool tiling = true;
    bool useVDA = true;    // ".bmp" sources: load the ".vda" companion
};

// The settings of one texture (a path relative to the game folder): the defaults, then the first block
// of the parameters file named like it, without regard to case or slash direction. The file is read
// on first use (a missing one is a warning and leaves the defaults) and kept until released.
void GetTextureConvertParams(const char* gameFolder, const char* path, TextureConvertParams& out);
void ReleaseTextureConvertParams();

// The PC format a format name of the parameters file stands for; 0 for an unknown name.
uint32_t TextureFormatByName(const char* name);

// Converts ".tga", ".bmp" and ".dds" files; source and destination are relative to the game folder.
class TextureConverter {
public:
    explicit TextureConverter(IDirect3DDevice9* device) : m_Device(device) {}
    bool Convert(const char* gameFolder, const char* source, const char* destination) const;

private:
    IDirect3DDevice9* m_Device;
};

// `texture` names the texture whose settings apply; `source` is the file loaded (the texture or its
// ".xbox" companion).
bool ConvertTexture2D(IDirect3DDevice9* device, const char* gameFolder, const char* texture, const char* source,
                      const char* destination, const D3DXIMAGE_INFO& info);
bool ConvertCubeTexture(IDirect3DDevice9* device, const char* gameFolder, const char* texture, const char* source,
                        const char* destination, const D3DXIMAGE_INFO& info);
bool ConvertVolumeTexture(IDirect3DDevice9* device, const char* gameFolder, const char* texture, const char* source,
                          const char* destination, const D3DXIMAGE_INFO& info);

} // namespace Zint

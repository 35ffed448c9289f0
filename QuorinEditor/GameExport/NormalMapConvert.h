// Normal maps for the game: the image kept in a texture's ".vda" companion rewritten with its red channel
// moved to alpha and saved under the texture's name as DXT5 or A8L8, or compressed to 3Dc (BC5) in a
// ".3dc" file beside it; the console command ConvertNormals runs it over a file or a folder tree.
#pragma once

#include "Platform/d3d9/d3dx/D3DX9.h"

#include <string>

namespace Zint {

class OutputDevice;
class ParseArgs;

enum NormalMapKind { NORMALMAP_DXT5 = 0, NORMALMAP_A8L8 = 1, NORMALMAP_3DC = 2 };

// Levels of a chain that stops before its width or height falls below the cut size: halve while either
// is at least the cut size, at most until one is below 2; at least 1.
int NormalMapCutLevelCount(int width, int height, int cutSize);

// Reads path + ".vda" (a BMP or TGA image) on the device; a mip count of 0 or -1 leaves the levels to
// r_normalmapcutmips (or the full chain). DXT5 and A8L8 are saved over `path` through a temporary name,
// so a failed save keeps the old file and counts as a failure.
bool ConvertNormalMapForXbox(IDirect3DDevice9* device, const char* path, int kind, int mipCount);

// Compresses every level to 3Dc and writes the ".3dc" file named like `path` with its extension replaced.
bool Save3DcNormalMap(IDirect3DTexture9* texture, const char* path);

// One normal map of the Tools menu, on the render server's device: a BMP or TGA image is first copied
// byte for byte to its ".vda" companion (replacing an old one), then converted to DXT5 with the full
// chain. `automatic` skips DDS images (already converted). A compressed image converts from an existing
// companion only. Each outcome is logged; false when the image was not converted.
bool ConvertNormalMapFile(const char* path, bool automatic);
// Every BMP file directly in `folder` (no sub-folders) through ConvertNormalMapFile(file, true); the
// number converted.
int ConvertNormalMapsInFolder(const std::string& folder);

// "ConvertNormals <file or dir> <type = dxt5 | a8l8 | 3dc > <nummips>" on the render server's device.
void ConvertNormalsCommand(ParseArgs& args, OutputDevice* device, int user);
// Does nothing: a program calls it so the linker keeps the command.
void LinkNormalMapCommands();

} // namespace Zint

// Pictures laid over the terrain with the lightmap mapping (vertex colours and displacement from a
// Targa, Windows bitmap or other image file the D3DX layer reads).
#pragma once

#include "Platform/d3d9/device/PixelCodec.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class Terrain;

// Reads the picture into A8R8G8B8 pixels. Logs "WARNING: Failed to open bitmap <name>.." when the file
// cannot be read or is no picture, "WARNING: Failed to load bitmap <name>.." when its pixels do not
// decode; false then.
bool LoadTerrainPicture(const char* fileName, D3D9::ArgbImage& out);

// The mapping {1/size X, -1/size Y, offset X, offset Y}: the given one, else the level's lightmap mapping
// of the terrain's drawing, else the environment's defaults.
void GetTerrainMapCoords(Terrain& terrain, const float* given, float out[4]);

// The pixel over a position: u = x * map[0] + map[2], v = z * map[1] + map[3], each clamped to 0..1, at
// column trunc(u * (width - 1)) and row trunc(v * (height - 1)).
uint32_t PicturePixelAt(const D3D9::ArgbImage& picture, const Vector3& position, const float map[4]);

} // namespace Zint

/*
 * Reads an image file into pixels and looks those pixels up by world position. LoadTerrainPicture
 * fills the image, GetTerrainMapCoords picks the four mapping numbers, and PicturePixelAt joins
 * the two for one position. Sampling needs a successful load first, because the lookup checks
 * neither the picture's size nor its pixel count.
 */
#include "World/Terrain/Tools/TerrainPicture.h"

#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Terrain.h"

#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/ImageFile.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Zint {

namespace {

// Larger files are no picture the reader takes (it refuses more than 8192 x 8192 pixels anyway).
constexpr uint64_t kMaxPictureFileBytes = uint64_t(512) << 20;

} // namespace

bool LoadTerrainPicture(const char* fileName, D3D9::ArgbImage& out)
{
    const char* name = fileName ? fileName : "";
    std::vector<uint8_t> bytes;
    D3D9::ImageFile header;
    // The result of this first read is used only to choose between the two warnings.
    if (!HostReadFile(name, bytes, kMaxPictureFileBytes) ||
        FAILED(D3D9::ReadImageFile(bytes.data(), bytes.size(), false, header))) {
        LogPrint("WARNING: Failed to open bitmap <%s>..", name);
        return false;
    }
    D3D9::ImageFile image;
    bool loaded = SUCCEEDED(D3D9::ReadImageFile(bytes.data(), bytes.size(), true, image));
    if (loaded && image.decoded.pixels.empty()) {
        // A stored-format picture (DDS): its first level.
        loaded = !image.levels.empty() &&
                 D3D9::Decode(image.info.Format, image.levels[0].bits, image.levels[0].rowPitch, image.levels[0].width,
                              image.levels[0].height, image.decoded);
    }
    // The pixel lookup depends on this check: with a width or height of zero its unsigned "size -
    // 1" would wrap round.
    loaded = loaded && image.decoded.width > 0 && image.decoded.height > 0 &&
             image.decoded.pixels.size() >= size_t(image.decoded.width) * image.decoded.height;
    if (!loaded) {
        LogPrint("WARNING: Failed to load bitmap <%s>..", name);
        return false;
    }
    out = std::move(image.decoded);
    return true;
}

void GetTerrainMapCoords(Terrain& terrain, const float* given, float out[4])
{
    // With these values x from -4500 to 4500 covers u from 0 to 1, while z = 4500 gives v = 0
    // because the v scale is negative.
    static constexpr float kDefault[4] = {1.0f / 9000.0f, -1.0f / 9000.0f, 0.5f, 0.5f};
    const float* from = given;
    if (!from) {
        TerrainDrawer* drawer = GetTerrainRenderPathDrawer();
        from = drawer && &drawer->GetRenderer().GetTerrain() == &terrain ? drawer->GetEnvironment().GetMapCoords()
                                                                          : kDefault;
    }
    std::copy(from, from + 4, out);
}

uint32_t PicturePixelAt(const D3D9::ArgbImage& picture, const Vector3& position, const float map[4])
{
    // std::clamp passes NaN through, and converting NaN to UINT is undefined, so it becomes 0
    // first.
    auto unit = [](float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); };
    const float u = unit(position.x * map[0] + map[2]);
    const float v = unit(position.z * map[1] + map[3]);
    // A width of 256 and u = 0.5 give 127.5, so column 127.
    const UINT column = std::min(UINT(u * float(picture.width - 1)), picture.width - 1);
    const UINT row = std::min(UINT(v * float(picture.height - 1)), picture.height - 1);
    return picture.pixels[size_t(row) * picture.width + column];
}

} // namespace Zint

// The sample models, written chunk by chunk in the model file layout the mesh system reads, and their
// textures as small 24-bit bitmaps.
#include "SampleModels.h"
#include "ModelWriter.h"
#include "SampleImages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Zint {

namespace {

// Grey stone blocks in running bond with dark joints.
std::string StoneTexture()
{
    return Bitmap(64, [](uint32_t x, uint32_t y) {
        const uint32_t course = y / 16, shifted = x + (course % 2) * 16;
        if (y % 16 == 0 || shifted % 32 == 0)
            return 0x4A4844u;
        const int block = int(Noise(shifted / 32, course) % 24) - 12;
        return Shade(0x9C968Cu, block + int(Noise(x, y) % 12) - 6);
    });
}

// Wooden planks inside a dark frame.
std::string CrateTexture()
{
    return Bitmap(64, [](uint32_t x, uint32_t y) {
        if (x < 6 || y < 6 || x >= 58 || y >= 58)
            return Shade(0x5A3A1Eu, int(Noise(x, y) % 10));
        if ((y - 6) % 13 == 0)
            return 0x3A2410u;
        const int grain = int(Noise(x / 8, y) % 16) - 8;
        return Shade(0xA8743Cu, grain + int(Noise(x, y) % 8));
    });
}

MeshData SlabMesh()
{
    MeshData m;
    AddBox(m, {-80, -12, -60}, {80, 0, 60}, 32);
    return m;
}

MeshData ColumnMesh()
{
    MeshData m;
    AddBox(m, {-10, 0, -10}, {10, 5, 10}, 16);
    AddBox(m, {-6, 5, -6}, {6, 55, 6}, 16);
    AddBox(m, {-9, 55, -9}, {9, 60, 9}, 16);
    return m;
}

// The crate carries tangent frames, so that its lightmap can have a direction map.
MeshData CrateMesh()
{
    MeshData m;
    AddBox(m, {-10, 0, -10}, {10, 20, 10}, 20);
    AddBoxTangentFrames(m);
    return m;
}

} // namespace

std::string FlatBitmap(uint32_t size, uint32_t rgb)
{
    return Bitmap(size, [rgb](uint32_t, uint32_t) { return rgb; });
}

std::string SampleModelFile(const std::string& name)
{
    // Each model is one mesh with lightmap coordinates of its own, and the two collision sets that make
    // its brushes solid to the AI generators.
    auto lightmapped = [](const char* node, MeshData mesh, const char* material, const char* texture) {
        std::vector<MeshData> parts{std::move(mesh)};
        LayOutBoxLightmapCoordinates(parts);
        return ModelFile(node, parts, material, texture, kSampleCollisionSets);
    };
    if (name == kSampleSlabModel)
        return lightmapped("Slab", SlabMesh(), "stone", "textures:stone.bmp");
    if (name == kSampleColumnModel)
        return lightmapped("Column", ColumnMesh(), "stone", "textures:stone.bmp");
    if (name == kSampleCrateModel)
        return lightmapped("Crate", CrateMesh(), "wood", "textures:crate.bmp");
    return {};
}

std::vector<std::pair<const char*, std::string>> SampleModelFiles()
{
    return {
        {"Models\\slab.zmf", SampleModelFile(kSampleSlabModel)},
        {"Models\\column.zmf", SampleModelFile(kSampleColumnModel)},
        {"Models\\crate.zmf", SampleModelFile(kSampleCrateModel)},
        {"Textures\\stone.bmp", StoneTexture()},
        {"Textures\\crate.bmp", CrateTexture()},
    };
}

} // namespace Zint

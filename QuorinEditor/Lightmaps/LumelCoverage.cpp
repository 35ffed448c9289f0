/*
 * Turns a lightmap's coverage into a three-tone TGA picture and offers that as a console command.
 * The command reads a surface name and a file name, builds a LumelPositionMap from the named brush
 * or the terrain and adds a grid to it. WriteLumelCoverage then asks the map for a triangle at the
 * centre of each lumel, lets one dilate pass mark the neighbours, and counts while it recolours.
 * The counts go back through its last parameter for the line printed at the end.
 */
#include "Lightmaps/LumelCoverage.h"

#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Platform/win32/AsciiCase.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

#include <vector>

namespace Zint {

namespace {

// The lightmap channel of brush models, and the grid size of the compiler.
constexpr int kLightmapChannel = 1;
constexpr int kGridSize = 64;
// Coincident coordinates are nudged the same way every time the picture is made.
constexpr uint32_t kCoverageSeed = 1;

} // namespace

bool WriteLumelCoverage(const LumelPositionMap& map, int width, int height, const char* path, LumelCoverageCount& count)
{
    // Reset first, so a refused size leaves zeros and not the caller's old counts.
    count = {};
    LightmapTexture picture;
    if (width <= 0 || height <= 0 || !picture.Create(width, height, 0))
        return false;
    // Covered lumels white; one dilate pass spreads that into their uncovered neighbours, which are
    // then taken down to grey.
    LumelCursor cursor;
    // Kept apart from the picture, because after the dilate pass a filled lumel looks like a
    // covered one.
    std::vector<uint8_t> covered(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The half moves the query to the lumel's centre: at width 4, x = 1 asks at u = 1.5 /
            // 4 = 0.375. The shared cursor retries the last triangle first, which suits neighbours
            // in a row.
            const bool on =
                map.FindTriangle((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height), cursor) >= 0;
            covered[size_t(x) + size_t(y) * size_t(width)] = on;
            if (on)
                picture.SetPixel(x, y, 255, 255, 255);
        }
    map.Dilate(picture, 1);
    Vector3* lumel = picture.GetData();
    for (size_t i = 0; i < covered.size(); ++i) {
        if (covered[i])
            ++count.covered;
        else if (lumel[i].x > 0.0f) {
            lumel[i] = Vector3{128, 128, 128};
            ++count.filled;
        }
    }
    count.lumels = width * height;
    return picture.SaveTga(path);
}

namespace {

void LightmapCoverageCommand(ParseArgs& args, OutputDevice* out, int)
{
    if (!out)
        return;
    World* world = World::GetSg();
    if (args.GetNumArgs() < 3 || !world) {
        out->Print("lightmap_coverage <brush name|terrain> <file.tga>");
        return;
    }
    const char* name = args.GetArg(1);
    // The file quoted or as a plain word.
    char path[1024];
    const char* arg = args.GetArg(2);
    const bool quoted = *arg == '"' || *arg == '\'';
    const char* file = quoted ? args.GetQuotedString(2, path, int(sizeof path)) : args.GetWord(2, path, int(sizeof path));
    if (!file || !*file) {
        out->Print("lightmap_coverage: the file name is wrong");
        return;
    }

    LumelPositionMap map;
    LightmapDesc* lightmap = nullptr;
    bool built = false;
    // A brush without a model context leaves built false and ends in the warning below, before
    // BuildFromModel can see a null context.
    if (WorldBrush* brush = AsBrush(world->FindObject(OBJ_CLASSID_BRUSH, 0, uint32_t(-1), name))) {
        lightmap = brush->GetCurrentLightmap();
        built = brush->GetModelContext() && map.BuildFromModel(brush->GetModelContext(), kLightmapChannel, kCoverageSeed);
    } else if (Ascii::EqualsNoCase(name, "terrain")) {
        lightmap = &world->GetTerrainLightmap();
        built = map.BuildFromTerrain(*world);
    } else {
        out->Printf("lightmap_coverage: no brush <%s>", name);
        return;
    }
    if (!built) {
        LogPrint("WARNING: Failed to generate LumelPositionMap for <%s>", name);
        return;
    }
    map.BuildGrid(kGridSize);   // without a grid the map still answers, only slower
    const LightmapDesc defaults;
    // Without a current lightmap the picture takes the size of a default description.
    const int width = lightmap ? lightmap->m_Width : defaults.m_Width;
    const int height = lightmap ? lightmap->m_Height : defaults.m_Height;
    LumelCoverageCount count;
    if (!WriteLumelCoverage(map, width, height, file, count)) {
        out->Printf("lightmap_coverage: cannot write <%s>", file);
        return;
    }
    out->Printf("Lightmap coverage of <%s>: %d of %d lumels covered, %d filled by dilation, written to <%s>", name,
                count.covered, count.lumels, count.filled, file);
}

ConCommand s_lightmapCoverage("lightmap_coverage", LightmapCoverageCommand,
                              "Lumels of a lightmap that its surface covers: lightmap_coverage <brush name|terrain> "
                              "<file.tga>");

} // namespace

// The empty body is enough: a call from another source file makes the linker take this object file
// out of a static library, and the command object above with it.
void LinkLumelCoverageCommand() {}

} // namespace Zint

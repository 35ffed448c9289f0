// How a lightmap's lumels meet their surface, to look at before a bake: the lumels whose centre a
// triangle covers are white, the ones a dilate pass fills from them grey, the others black. The
// console command
//   lightmap_coverage <brush name> <file.tga>   the brush's current lightmap
//   lightmap_coverage terrain <file.tga>        the terrain's lightmap (when no brush has that name)
// builds the lumel position map as a bake does and writes that picture.
#pragma once

namespace Zint {

class LumelPositionMap;

struct LumelCoverageCount {
    int covered = 0;   // a triangle at the centre
    int filled = 0;    // uncovered, next to a covered lumel
    int lumels = 0;
};

// The picture of the map's coverage of a width x height lightmap as a 24-bit TGA; false (nothing
// written) for a size the lightmap texture refuses or a file that cannot be written.
bool WriteLumelCoverage(const LumelPositionMap& map, int width, int height, const char* path, LumelCoverageCount& count);

// Links the console command into the program.
void LinkLumelCoverageCommand();

} // namespace Zint

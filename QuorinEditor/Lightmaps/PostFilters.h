// What a bake does to a lightmap after its passes: the material brightness, the post filters of the
// description (clamping, edge expansion, ambient colour, exposure, gamma, HSV), the ".pfilter" image
// of the lightmap before them, and the update that applies the filters again to that image.
#pragma once

#include "World/Databases/WorldTools.h"

#include <string>

namespace Zint {

class LightmapDesc;
class LightmapTexture;
class LumelPositionMap;
class TaskProgress;
class World;
class ZmfModelContext;

inline constexpr const char* kPostFilterExtension = ".pfilter";

// The description's packed colours (blue, green, red, and a fourth byte) as red, green and blue 0..255.
void UnpackDescColor(uint32_t packed, float& r, float& g, float& b);

// Scales each lumel by the lightmap brightness of the material that covers it; with l_maskmaterial a
// brightness above 32 makes it white, else black. Lumels without a material stay.
void ApplyMaterialBrightness(LightmapTexture& texture, const LumelPositionMap& lumels);

// The filters of the description in their order, on the lightmap and (when given) its alpha texture:
// clamping to whole bytes, edge expansion by the Border (with lumels; the direction map too when
// given), the ambient colour, exposure, gamma, and the HSV shift (the lightmap only). The steps are
// named in row 1 and their progress shown when a progress is given.
void ApplyPostFilters(LightmapTexture& lightmap, LightmapTexture* alpha, const LightmapDesc& desc,
                      const LumelPositionMap* lumels, TaskProgress* progress);

// The ".pfilter" image of a lightmap in 0..1 (any range: it is clamped), with the alpha texture's red
// channel as its alpha when given; "WARNING: Failed to save postfilter texture <%s>" when it is not
// written.
bool SavePostFilterImage(const LightmapTexture& lightmap, const LightmapTexture* alpha, const std::string& path);

// The "Update" of the lightmap properties: the description's ".pfilter" image through its current
// filters into its TGA, which is then shown. Nothing without a description.
void UpdatePostFilter(World& world, ZmfModelContext* instance, LightmapDesc* desc, const TextureLoader& loader = {});

} // namespace Zint

// The dialog templates of the Terrain tab and its pages and dialogs, registered once on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_TERRAIN_TAB = 136;
inline constexpr uint32_t IDD_TERRAIN_VERTEX_PAINT = 137;
inline constexpr uint32_t IDD_TERRAIN_SHADERS = 142;
inline constexpr uint32_t IDD_TERRAIN_TEXTURE_PROPS = 144;
inline constexpr uint32_t IDD_TERRAIN_ENVIRONMENT = 146;
inline constexpr uint32_t IDD_TERRAIN_TEXTURES = 147;
inline constexpr uint32_t IDD_TERRAIN_TEXTURE_PAINT = 148;
inline constexpr uint32_t IDD_VEGETATION_PAGE = 205;
inline constexpr uint32_t IDD_EXPORT_TERRAIN = 217;
inline constexpr uint32_t IDD_TERRAIN_MATERIALS = 232;
inline constexpr uint32_t IDD_TERRAIN_MODIFY_HEIGHT = 296;
inline constexpr uint32_t IDD_TERRAIN_DISPLACE = 297;
inline constexpr uint32_t IDD_TEXTURE_PROPERTIES = 298;

// The id of the numeric spin controls the pages make beside their edits.
inline constexpr uint32_t IDC_TERRAIN_NUMSPIN = 10001;

void RegisterTerrainPanelTemplates();

} // namespace Zint

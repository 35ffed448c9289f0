// The dialog templates of the placement pages of the command panel: the prefab tree (171), the entity
// template tree (194), a brush's custom parameter list (266) and its lightmaps (222). Registered once,
// on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_PREFAB_BROWSE = 171;
inline constexpr uint32_t IDD_ENTITY_BROWSE = 194;
inline constexpr uint32_t IDD_BRUSH_CUSTOM_PROPS = 266;
inline constexpr uint32_t IDD_BRUSH_LIGHTMAPS = 222;

// The controls of the two browse pages and of the custom parameter page.
inline constexpr uint32_t IDC_BROWSE_UPDATE = 1006;
inline constexpr uint32_t IDC_BROWSE_TREE = 1042;
inline constexpr uint32_t IDC_CUSTOM_LIST = 1030;
inline constexpr uint32_t IDC_CUSTOM_ADD = 1006;
inline constexpr uint32_t IDC_CUSTOM_REMOVE = 1007;

void RegisterPlacePageTemplates();

} // namespace Zint

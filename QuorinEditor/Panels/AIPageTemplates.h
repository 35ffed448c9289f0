// The dialog templates of the AI pages of the command panel: the waypoint links page (247), the
// open-zone "Generation properties" page (251) and the geometry helper's "Edit" page (312).
// Registered once, on first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_WAYPOINT_LINKS = 247;
inline constexpr uint32_t IDD_AI_AREA_GENERATION = 251;
inline constexpr uint32_t IDD_GEOM_HELPER = 312;

void RegisterAIPageTemplates();

} // namespace Zint

// The templates of the AI tool dialogs (the network test, the zone manager, the generator front ends
// and the special select dialogs) and of the AI area's "WayPoints modify" page, registered once on
// first use.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr uint32_t IDD_LINKS_GENERATOR = 249;
inline constexpr uint32_t IDD_WAYPOINTS_GENERATOR = 250;
inline constexpr uint32_t IDD_SELECT_AI_JOB = 252;
inline constexpr uint32_t IDD_JOB_PARAMS = 253;
inline constexpr uint32_t IDD_WP_AREA_GENERATOR = 269;
inline constexpr uint32_t IDD_SELECT_AI_ANCHOR = 270;
inline constexpr uint32_t IDD_SELECT_WAYPOINTS = 273;
inline constexpr uint32_t IDD_SELECT_BRUSHES = 278;
inline constexpr uint32_t IDD_ZONE_MANAGER = 289;
inline constexpr uint32_t IDD_SELECT_ACTORS = 292;
inline constexpr uint32_t IDD_WAYPOINT_TEST = 301;

void RegisterAIToolTemplates();

} // namespace Zint

// The range of waypoint group ids: -1 marks a portal, 0 to 254 are local networks (the network test's
// table, the colour table and the export's group slots). Values from a file, a script or a dialog are
// held to it where they enter.
#pragma once

#include "Kernel/Report.h"

#include <algorithm>
#include <cstdint>

namespace Zint {

constexpr int32_t kWayPointPortalGroup = -1;
constexpr int32_t kWayPointMaxGroup = 254;
constexpr int kWayPointGroupCount = kWayPointMaxGroup + 1;

constexpr bool IsWayPointGroupInRange(int32_t group, int32_t lowest = kWayPointPortalGroup)
{
    return group >= lowest && group <= kWayPointMaxGroup;
}

// The group held to lowest..254; an id outside is reported once here, naming where it came from.
inline int32_t BoundWayPointGroup(int32_t group, const char* source, int32_t lowest = kWayPointPortalGroup)
{
    if (IsWayPointGroupInRange(group, lowest))
        return group;
    const int32_t bounded = std::clamp(group, lowest, kWayPointMaxGroup);
    LogPrint("WARNING: %s: group id %d is outside %d..%d, %d is taken", source ? source : "waypoint", group, lowest,
             kWayPointMaxGroup, bounded);
    return bounded;
}

} // namespace Zint

// The options of the smart waypoint generator. Each field bears the name of its key in the script
// table of "GenerateWaypoints"; the defaults are what a script table lacking the key gives.
#pragma once

#include "World/AI/WayPointGroups.h"

#include <algorithm>
#include <cstdint>

namespace Zint {

struct SmartGenerationOptions {
    bool SimpleGeneration = false;       // the generation pass does nothing and fails
    bool RandomFill = false;             // carried, not consulted
    int32_t GroupNumber = 0;             // group of the created waypoints
    bool AutoGenerationNumber = true;    // place up to 20000 points instead of Number
    int32_t Number = 0;
    bool RemoveOldWaypoints = false;
    bool IncludeWaypoints = true;        // carried, not consulted
    bool IncludeVegetation = false;      // plants become obstacles
    bool IncludeBrush = true;            // brushes become obstacles
    bool AutomaticGroup = true;
    bool GradientFlow = true;            // gradient descent instead of the ring search
    bool Euler = false;                  // carried, not consulted
    bool Midpoint = true;                // carried, not consulted
    bool GenerateDoorWaypoint = false;
    bool GenerateFirePoint = false;
    bool GenerateWayPoint = true;
    bool GenerateTreeFirePoints = false; // carried, not consulted
    bool Outdoor = false;
    int32_t TreeFirePointsNumber = 3;    // carried, not consulted

    bool operator==(const SmartGenerationOptions&) const = default;
};

// The check boxes and edits of the waypoint-area generator rollout, as the rollout opens.
struct SmartGeneratorRolloutControls {
    bool SimpleGeneration = false;       // 1098 "Simple Generation" (always disabled)
    int32_t GroupId = 0;                 // 1100 "Group id", 0 to 254
    bool RemoveOldWaypoints = false;     // 1103 "Remove old waypoints"
    bool IncludeWaypoints = true;        // 1104 "Include Waypoints"
    bool IncludeVegetations = true;      // 1105 "Include Vegetations"
    bool IncludeBrushes = true;          // 1106 "Include Brushes"
    bool AutomaticGroup = false;         // 1107 "Automatic group"
    bool GradientFlow = false;           // 1108 "Gradient Flow"
    bool GenerateDoorWaypoints = true;   // 1112 "Generate door waypoints"
    bool GenerateWaypoints = true;       // 1113 "Generate waypoints"
    bool GenerateFirePoints = false;     // 1114 "Generate fire points"
    bool OutdoorMode = false;            // 1115 "Outdoor Mode"
    int32_t TreeFirePoints = 1;          // 32895 "Tree Fire Points", 1 to 5
};

// The options the rollout's buttons hand to the generator: the rollout never fills RandomFill
// (0), AutoGenerationNumber (1) or Number (100); Euler, Midpoint and GenerateTreeFirePoints keep the
// script defaults. The edits are held to their ranges.
inline SmartGenerationOptions ReadRolloutOptions(const SmartGeneratorRolloutControls& c)
{
    SmartGenerationOptions o;
    o.SimpleGeneration = c.SimpleGeneration;
    o.RandomFill = false;
    o.GroupNumber = std::clamp<int32_t>(c.GroupId, 0, kWayPointMaxGroup);
    o.AutoGenerationNumber = true;
    o.Number = 100;
    o.RemoveOldWaypoints = c.RemoveOldWaypoints;
    o.IncludeWaypoints = c.IncludeWaypoints;
    o.IncludeVegetation = c.IncludeVegetations;
    o.IncludeBrush = c.IncludeBrushes;
    o.AutomaticGroup = c.AutomaticGroup;
    o.GradientFlow = c.GradientFlow;
    o.GenerateDoorWaypoint = c.GenerateDoorWaypoints;
    o.GenerateFirePoint = c.GenerateFirePoints;
    o.GenerateWayPoint = c.GenerateWaypoints;
    o.Outdoor = c.OutdoorMode;
    o.TreeFirePointsNumber = std::clamp<int32_t>(c.TreeFirePoints, 1, 5);
    return o;
}

} // namespace Zint

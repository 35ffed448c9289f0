// The smart waypoint generator: one undoable generation of an AI area (its obstacles, the generated,
// door and fire points, the waypoints made of them) and the after-treatments of the waypoint-area
// generator: select, weld and relax an area's waypoints (the last two without undo). Everything runs
// on the UI thread under the progress window; the waypoints' automatic updates are off while
// waypoints are made or moved.
#pragma once

#include "World/AI/Generators/DoorFirePoints.h"
#include "World/AI/SmartGenerationOptions.h"

#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

class AIAreaObject;
class AreaObstacles;
class PotentialField;
class TaskProgress;
class World;
class World_UndoSmartGenerate;
class WayPointObject;

// ---- generation ----

// The most points one generation places: the smart generator's automatic count, and the bound of the
// grid fill of an area.
constexpr int kMaxGeneratedWaypoints = 20000;

// Removes the area's old waypoints as asked, generates and creates the new ones and pushes one
// "Generate" record. False when the area is missing, the pass fails (SimpleGeneration) or a waypoint
// cannot be made; a record that holds removed or created waypoints is pushed all the same, so undo
// gives them back. A stop creates nothing and pushes the record. stopped, when given, tells of a stop.
// A caller's progress (a script's window over many areas) serves in place of a window of its own; when
// it is stopped already, nothing is done.
bool GenerateSmartWaypoints(AIAreaObject* area, const SmartGenerationOptions& options,
                            std::vector<WayPointObject*>* created, bool* stopped = nullptr,
                            TaskProgress* progress = nullptr);
// The generation pass: the three point lists of the area.
bool GenerateAreaPoints(TaskProgress* dialog, AIAreaObject* area, const SmartGenerationOptions& options,
                        std::vector<Vector3>& generated, std::vector<Vector3>& doors,
                        std::vector<FirePointCandidate>& fires);
// GenerateSmartWaypoints for every selected AI area in selection order, each with its record; a stop
// in one area ends the run there.
bool GenerateWaypointsInSelection(const SmartGenerationOptions& options, std::vector<WayPointObject*>* created);
// Selects the waypoints of the selected AI areas; false, changing nothing, unless only AI areas are selected.
bool SelectAreaWaypoints(const SmartGenerationOptions& options);

// ---- creation ----

// The group a generation with AutomaticGroup gives: the lowest of 0 to 254 that no waypoint uses, else
// the lowest free one above 254. Groups above 254 are left out of the 255-bit set, never written past it.
int32_t AutomaticGroupNumber(const World& world);
// Makes the waypoints of the three lists, appends them to the record and to created (when given).
bool CreateGeneratedWaypoints(AIAreaObject* area, const SmartGenerationOptions& options,
                              const std::vector<Vector3>& generated, const std::vector<Vector3>& doors,
                              const std::vector<FirePointCandidate>& fires, World_UndoSmartGenerate& record,
                              std::vector<WayPointObject*>* created);

// ---- weld and relax (no undo) ----

// Removes every waypoint of the area nearer than 0.3 WpRadius to an earlier one in the collected order.
bool WeldAreaWaypoints(AIAreaObject* area, const SmartGenerationOptions& options);
bool WeldSelectedAreaWaypoints(const SmartGenerationOptions& options);
// Pushes the area's ordinary waypoints apart along the potential field, ten steps; never into an obstacle.
bool RelaxAreaWaypoints(AIAreaObject* area, const SmartGenerationOptions& options);
bool RelaxSelectedAreaWaypoints(const SmartGenerationOptions& options);

} // namespace Zint

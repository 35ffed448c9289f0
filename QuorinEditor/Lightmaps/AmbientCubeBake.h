// Ambient cubes from global illumination: for each selected brush six colours, one per axis direction
// (+X, -X, +Y, -Y, +Z, -Z, the order of the brush's cube), each the average light of AcubeSamples free
// sample points across the brush's box whose normals face that direction, rendered by the lumel
// renderer over the photon map, then brightened, corrected and clamped.
#pragma once

#include "math/Vector3.h"

namespace Zint {

class World;
class WorldBrush;

// The six directions of an ambient cube, in the cube's order.
inline const Vector3 kAmbientCubeDirections[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};

// For each direction the world-space model vertex furthest along it (the first of equals); all six
// (0, 0, 0) without a model or without vertices.
void FindBrushExtremePoints(const WorldBrush& brush, Vector3 (&points)[6]);

// Bakes the cubes of the selected brushes, in selection order, under a progress window of its own.
// A stop keeps the cubes finished before it and leaves the brush in hand and those after it as they
// were. AcubeSamples below 1 is taken as 1.
void CalculateAmbientCubesCommand(World& world);

// The command after its dialog's Render: the bake with the indirect light alone (DirectIllum and
// IndirectIllum given back afterwards) as one "Change AmbientCube" undo step over every selected
// brush, stopped or not. False, and nothing baked, without a selected brush.
bool BakeSelectedAmbientCubes(World& world);

} // namespace Zint

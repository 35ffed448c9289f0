// Start-up of the editor's object databases.
#pragma once

#include "World/Databases/PrefabDataBase.h"
#include "World/Databases/PolyShape.h"

#include <memory>

namespace Zint {

// The World commands of this folder and the poly-shape reader of the visibility kinds; before the
// first level.
void RegisterWorldDatabases();
// A poly shape in the form the visibility areas and occluders take (the reader registered above).
bool ReadAreaShape(const PolyShape& shape, struct AreaShapeSource& out);
// Creates and scans the prefab tree, scans the poly shapes; the caller keeps the tree until exit.
std::unique_ptr<PrefabDataBase> LoadPrefabsAndPolyShapes();
// Reads the static physics lists from g_staticphysics (a missing script warns).
void LoadStaticPhysicsTemplates();

} // namespace Zint

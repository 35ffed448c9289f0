// Start-up of the editor's object databases.
#pragma once

#include "World/Databases/PrefabDataBase.h"

#include <memory>

namespace Zint {

// The World commands of this folder; before the first level.
void RegisterWorldDatabases();
// Creates and scans the prefab tree, scans the poly shapes; the caller keeps the tree until exit.
std::unique_ptr<PrefabDataBase> LoadPrefabsAndPolyShapes();
// Reads the static physics lists from g_staticphysics (a missing script warns).
void LoadStaticPhysicsTemplates();

} // namespace Zint

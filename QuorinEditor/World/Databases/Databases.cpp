#include "World/Databases/Databases.h"

#include "World/Databases/PolyShape.h"
#include "World/Databases/StaticPhysicsLoader.h"
#include "World/Databases/WorldTools.h"

namespace Zint {

void RegisterWorldDatabases() { RegisterWorldPositionCommands(); }

std::unique_ptr<PrefabDataBase> LoadPrefabsAndPolyShapes()
{
    auto prefabs = std::make_unique<PrefabDataBase>();
    prefabs->Rescan();
    PolyShapeDB::Scan();
    return prefabs;
}

void LoadStaticPhysicsTemplates() { StaticPhysics::Load(StaticPhysicsTemplates::Get()); }

} // namespace Zint

// What the application installs of the placed objects: the class-6 factory (entities and actors) and
// the owner of the level's equipment packs.
#pragma once

#include "World/Objects/EntityObject.h"
#include "World/Objects/EquipmentPacks.h"

#include <memory>

namespace Zint {

class ILevelChunkOwner;
class World;

void RegisterEntityKinds();
std::unique_ptr<ILevelChunkOwner> CreateEquipmentPackChunkOwner(World& world);

} // namespace Zint

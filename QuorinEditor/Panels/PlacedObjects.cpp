/*
 * Positions a new object, attaches it to the World and names it, in that order.
 */
#include "Panels/PlacedObjects.h"

#include "World/ObjectClass.h"
#include "World/World.h"

#include "Kernel/String.h"

namespace Zint {

ObjectClass* AttachPlacedObject(std::unique_ptr<ObjectClass> object, const Vector3& position,
                                const Quaternion* rotation, const char* baseName)
{
    World* world = g_WorldSg;
    if (!object || !world)
        return nullptr;
    // The flag's earlier state is put back, so an object that already had it set keeps it.
    const bool kept = (object->GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE) != 0;
    object->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    object->SetTransform(&position, nullptr, rotation);
    object->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, kept);
    // Ownership is released only after attaching succeeds; until then an early return deletes the
    // object.
    if (!world->AttachObject(object.get()))
        return nullptr;
    ObjectClass* placed = object.release();
    placed->SetMadeName(baseName);
    return placed;
}

} // namespace Zint

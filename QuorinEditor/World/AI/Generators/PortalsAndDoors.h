// Portals marked for grenades, door waypoints given a static direction, and the opened copies of door
// leaves ("fict doors") with their undo record.
#pragma once

#include "Undo/UndoInterface.h"

#include "math/Vector3.h"

#include <vector>

namespace Zint {

class ObjectClass;
class PortalObject;
class WorldBrush;

// A brush with a "Door" block.
bool IsDoorBrush(const WorldBrush* brush);
// The portal's plane point at the offset lies on the portal and no obstacle brush covers it.
bool IsPortalPointClear(PortalObject* portal, const Vector3& offset);

// The leaf copies of one run ("GenerateFictDoors"); it owns them while they are out of the World.
class World_FictDoorObjectsUndo final : public IUndoInterface {
public:
    World_FictDoorObjectsUndo() = default;
    ~World_FictDoorObjectsUndo() override;
    World_FictDoorObjectsUndo(const World_FictDoorObjectsUndo&) = delete;
    World_FictDoorObjectsUndo& operator=(const World_FictDoorObjectsUndo&) = delete;

    const char* GetName() override { return "GenerateFictDoors"; }
    void Undo() override;
    void Redo() override;
    void Add(ObjectClass* brush) { m_Created.push_back(brush); }
    const std::vector<ObjectClass*>& GetCreated() const { return m_Created; }

private:
    std::vector<ObjectClass*> m_Created;
    bool m_Detached = false;
};

} // namespace Zint

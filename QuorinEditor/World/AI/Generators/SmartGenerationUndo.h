// The smart waypoint generator's own undo record ("Generate"): the waypoints a generation took out of
// the World and those it created. It owns what is out of the World in its current state: the removed
// waypoints while done, the created ones while undone.
#pragma once

#include "Undo/UndoInterface.h"

#include <vector>

namespace Zint {

class ObjectClass;

class World_UndoSmartGenerate final : public IUndoInterface {
public:
    World_UndoSmartGenerate() = default;
    ~World_UndoSmartGenerate() override;
    World_UndoSmartGenerate(const World_UndoSmartGenerate&) = delete;
    World_UndoSmartGenerate& operator=(const World_UndoSmartGenerate&) = delete;

    const char* GetName() override { return "Generate"; }
    void Undo() override;
    void Redo() override;

    // Takes the object out of the World and keeps it; undo puts it back at the same place of its list.
    void RemoveObject(ObjectClass* object);
    void AddCreatedObject(ObjectClass* object) { m_CreatedObjects.push_back(object); }

    const std::vector<ObjectClass*>& GetRemovedObjects() const { return m_RemovedObjects; }
    const std::vector<ObjectClass*>& GetCreatedObjects() const { return m_CreatedObjects; }
    bool HoldsCreated() const { return m_CreatedHeld; }

private:
    std::vector<ObjectClass*> m_RemovedObjects;
    std::vector<int> m_RemovedAt;   // each removed object's place in its class list when taken out
    std::vector<ObjectClass*> m_CreatedObjects;
    bool m_CreatedHeld = false;
};

} // namespace Zint

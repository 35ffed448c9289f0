#include "World/AI/Generators/SmartGenerationUndo.h"

#include "World/AI/Generators/AIGenerationManager.h"
#include "World/World.h"

namespace Zint {

World_UndoSmartGenerate::~World_UndoSmartGenerate()
{
    // Only what is out of the World in the current state belongs to the record.
    for (ObjectClass* object : m_CreatedHeld ? m_CreatedObjects : m_RemovedObjects)
        if (object && object->IsOutOfWorld())
            delete object;
}

void World_UndoSmartGenerate::RemoveObject(ObjectClass* object)
{
    if (!object)
        return;
    m_RemovedAt.push_back(ObjectListIndex(g_WorldSg, object));
    DetachIfIn(g_WorldSg, object);
    m_RemovedObjects.push_back(object);
}

void World_UndoSmartGenerate::Undo()
{
    World* world = g_WorldSg;
    for (ObjectClass* object : m_CreatedObjects)
        DetachIfIn(world, object);
    // Back in reverse order, each at the place it was taken from: the lists read as before.
    for (size_t i = m_RemovedObjects.size(); i-- > 0;)
        AttachIfOutAt(world, m_RemovedObjects[i], i < m_RemovedAt.size() ? m_RemovedAt[i] : -1);
    m_CreatedHeld = true;
    RequestWorldRedraw();
}

void World_UndoSmartGenerate::Redo()
{
    World* world = g_WorldSg;
    for (ObjectClass* object : m_RemovedObjects)
        DetachIfIn(world, object);
    for (ObjectClass* object : m_CreatedObjects)
        AttachIfOut(world, object);
    m_CreatedHeld = false;
    RequestWorldRedraw();
}

} // namespace Zint

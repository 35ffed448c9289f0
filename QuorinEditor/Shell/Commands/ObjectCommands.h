// The undo records of the object conversions and of renaming, and the operations behind the
// commands. A conversion keeps the objects it took out of the level while it is done; a source whose
// counterpart cannot be made stays in the level and is never owned by the record.
#pragma once

#include "Undo/UndoInterface.h"

#include "Kernel/String.h"

#include <vector>

namespace Zint {

class EntityObject;
class ObjectClass;
class World;
class WorldBrush;

class ConvertBrushToEntityUndo : public IUndoInterface {
public:
    ~ConvertBrushToEntityUndo() override;
    const char* GetName() override { return "Convert"; }
    void Undo() override;
    void Redo() override;

    std::vector<WorldBrush*> m_Brushes;
    std::vector<EntityObject*> m_Entities;
    bool m_BrushesKill = false;   // the brushes are out of the level and owned
};

class ConvertEntityToBrushUndo : public IUndoInterface {
public:
    ~ConvertEntityToBrushUndo() override;
    const char* GetName() override { return "Convert"; }
    void Undo() override;
    void Redo() override;

    std::vector<WorldBrush*> m_Brushes;
    std::vector<EntityObject*> m_Entities;
    bool m_EntityKill = false;   // the entities are out of the level and owned
};

class ObjectsRenameUndo : public IUndoInterface {
public:
    struct Entry {
        ObjectClass* object = nullptr;
        String newName, oldName;
    };
    const char* GetName() override { return "Rename"; }
    void Undo() override;
    void Redo() override;

    std::vector<Entry> m_Entries;
};

// The selected brushes whose model has an entity template become entities (one undo record); false
// and no record when there is none.
bool ConvertSelectedBrushesToEntities(World& world);
// The selected entities and actors become brushes of their model.
bool ConvertSelectedEntitiesToBrushes(World& world);
// Every selected object takes the text made unique (one undo record).
void RenameSelectedObjects(World& world, const char* text);

} // namespace Zint

// The undo records with which groups of objects leave and re-enter the level: a deletion, a clone and
// the deletion of a layer. While its objects (or its layer) are out of the World a record owns them and
// deletes them when it is destroyed.
#pragma once

#include "Undo/UndoInterface.h"

#include "Kernel/ItemArray.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

class LayerRecord;
class ObjectClass;

class World_UndoDelete : public IUndoInterface {
public:
    World_UndoDelete() = default;
    ~World_UndoDelete() override;
    World_UndoDelete(const World_UndoDelete&) = delete;
    World_UndoDelete& operator=(const World_UndoDelete&) = delete;

    const char* GetName() override { return "Delete"; }
    void Undo() override;
    void Redo() override;

    // One object becomes the single object, several fill the array in order.
    void SetObjects(const std::vector<ObjectClass*>& objects);
    void SetOwnsObjects(bool owns) { m_OwnsObjects = owns; }
    bool OwnsObjects() const { return m_OwnsObjects; }
    void SetRestoreSelection(bool on) { m_RestoreSelection = on; }
    bool GetRestoreSelection() const { return m_RestoreSelection; }
    // Takes the record's objects out of the selection, remembering them for undo (with the
    // selection left alone otherwise).
    void DropFromSelection();
    ObjectClass* GetSingle() const { return m_Single; }
    const std::vector<ObjectClass*>& GetObjects() const { return m_Objects; }

private:
    template <class F>
    void ForEachObject(F&& f) const;

    std::vector<ObjectClass*> m_Objects;
    ObjectClass* m_Single = nullptr;
    std::vector<ObjectClass*> m_Deselected;
    bool m_OwnsObjects = false;
    bool m_RestoreSelection = true;
};

class World_UndoClone : public IUndoInterface {
public:
    World_UndoClone() = default;
    ~World_UndoClone() override;
    World_UndoClone(const World_UndoClone&) = delete;
    World_UndoClone& operator=(const World_UndoClone&) = delete;

    // A record from the pool, reset and bound to it.
    static World_UndoClone* Take(ItemArray<World_UndoClone>& pool);

    const char* GetName() override { return "Clone"; }
    void Undo() override;
    void Redo() override;
    // Back into the pool; owned clones are deleted at the next reset.
    void Release() override;

    // Deletes the clones it owns and empties the record.
    void Reset();
    void SetSingle(ObjectClass* clone, ObjectClass* source);
    void AddPair(ObjectClass* clone, ObjectClass* source);
    void SetOwnsClones(bool owns) { m_OwnsClones = owns; }
    bool OwnsClones() const { return m_OwnsClones; }
    void SetRestoreSelection(bool on) { m_RestoreSelection = on; }
    ObjectClass* GetSingleClone() const { return m_Clone; }
    int GetNumPairs() const { return int(m_Pairs.size()); }

private:
    void DeleteOwnedClones();

    ObjectClass* m_Clone = nullptr;
    ObjectClass* m_Source = nullptr;
    std::vector<std::pair<ObjectClass*, ObjectClass*>> m_Pairs;   // clone, source
    bool m_OwnsClones = false;
    bool m_RestoreSelection = true;
    ItemArray<World_UndoClone>* m_Pool = nullptr;
};

// A layer taken out of the World with its members' links and, when they go too, its objects (a
// deletion record it runs inside). Redo takes the layer out and unlinks the members; Undo puts the layer
// back at its index, brings the objects back and links the members again. A layer whose name was taken
// in the meantime comes back under the first free name made by appending a number.
class World_UndoDeleteLayer : public IUndoInterface {
public:
    // The layer must be in the World; the objects, when given, are its members that leave the level.
    World_UndoDeleteLayer(LayerRecord* layer, std::vector<ObjectClass*> members,
                          std::unique_ptr<World_UndoDelete> objects);
    ~World_UndoDeleteLayer() override;
    World_UndoDeleteLayer(const World_UndoDeleteLayer&) = delete;
    World_UndoDeleteLayer& operator=(const World_UndoDeleteLayer&) = delete;

    const char* GetName() override { return "Delete Layer"; }
    void Undo() override;
    void Redo() override;

    LayerRecord* GetLayer() const { return m_Layer; }
    bool OwnsLayer() const { return m_Owned != nullptr; }

private:
    LayerRecord* m_Layer;
    std::unique_ptr<LayerRecord> m_Owned;   // while the layer is out of the World
    int m_Index = -1;
    std::vector<ObjectClass*> m_Members;
    std::unique_ptr<World_UndoDelete> m_Objects;
};

} // namespace Zint

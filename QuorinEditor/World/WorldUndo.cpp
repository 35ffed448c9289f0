#include "World/WorldUndo.h"

#include "World/World.h"

namespace Zint {

namespace {

ISelectionManager& Selection() { return World::GetSg()->GetSelectionManager(); }

void Select(ObjectClass* object)
{
    object->SetFlag(OBJ_FLAG_SELECTED, true);
    Selection().AppendObject(object);
}

} // namespace

// ---- deletion ----

World_UndoDelete::~World_UndoDelete()
{
    if (!m_OwnsObjects)
        return;
    delete m_Single;
    for (ObjectClass* object : m_Objects)
        delete object;
}

template <class F>
void World_UndoDelete::ForEachObject(F&& f) const
{
    if (m_Single) {
        f(m_Single);
        return;
    }
    for (ObjectClass* object : m_Objects)
        f(object);
}

void World_UndoDelete::SetObjects(const std::vector<ObjectClass*>& objects)
{
    m_Single = objects.size() == 1 ? objects.front() : nullptr;
    m_Objects.clear();
    if (objects.size() > 1)
        m_Objects = objects;
}

void World_UndoDelete::Undo()
{
    World* world = World::GetSg();
    if (m_RestoreSelection) {
        // Whatever was selected since the deletion gives way to the restored objects, bits and all.
        Selection().Reset(true);
        Selection().SetRecordUndo(false);
    }
    ForEachObject([&](ObjectClass* object) {
        if (m_RestoreSelection)
            Select(object);
        object->OnUndelete();
        world->AttachObject(object);
    });
    if (m_RestoreSelection) {
        Selection().SetRecordUndo(true);
        Selection().NotifyListeners();
    }
    m_OwnsObjects = false;
    RequestWorldRedraw();
}

void World_UndoDelete::Redo()
{
    World* world = World::GetSg();
    ForEachObject([&](ObjectClass* object) {
        object->OnDelete();
        world->DetachObject(object);
    });
    if (m_RestoreSelection) {
        Selection().Reset(true);
        Selection().NotifyListeners();
    }
    m_OwnsObjects = true;
    RequestWorldRedraw();
}

// ---- clone ----

World_UndoClone::~World_UndoClone() { DeleteOwnedClones(); }

World_UndoClone* World_UndoClone::Take(ItemArray<World_UndoClone>& pool)
{
    World_UndoClone* record = pool.Alloc();
    if (!record)
        return nullptr;
    record->m_Pool = &pool;
    record->Reset();
    record->m_pUndoListener = nullptr;
    return record;
}

void World_UndoClone::DeleteOwnedClones()
{
    if (!m_OwnsClones)
        return;
    delete m_Clone;
    for (auto& pair : m_Pairs)
        delete pair.first;
    m_Clone = nullptr;
    m_Pairs.clear();
    m_OwnsClones = false;
}

void World_UndoClone::Reset()
{
    DeleteOwnedClones();
    m_OwnsClones = false;
    m_Clone = nullptr;
    m_Source = nullptr;
    m_RestoreSelection = true;
    m_Pairs.clear();
}

void World_UndoClone::SetSingle(ObjectClass* clone, ObjectClass* source)
{
    m_Clone = clone;
    m_Source = source;
}

void World_UndoClone::AddPair(ObjectClass* clone, ObjectClass* source) { m_Pairs.emplace_back(clone, source); }

void World_UndoClone::Undo()
{
    World* world = World::GetSg();
    if (m_RestoreSelection)
        Selection().Reset(true);
    auto takeBack = [&](ObjectClass* clone, ObjectClass* source) {
        if (clone) {
            clone->SetFlag(OBJ_FLAG_SELECTED, false);
            world->DetachObject(clone);
        }
        if (m_RestoreSelection && source)
            Select(source);
    };
    if (m_Clone)
        takeBack(m_Clone, m_Source);
    else
        for (auto& [clone, source] : m_Pairs)
            takeBack(clone, source);
    if (m_RestoreSelection)
        Selection().NotifyListeners();
    m_OwnsClones = true;
    RequestWorldRedraw();
}

void World_UndoClone::Redo()
{
    World* world = World::GetSg();
    if (m_RestoreSelection)
        Selection().Reset(true);
    auto putBack = [&](ObjectClass* clone) {
        if (!clone)
            return;
        world->AttachObject(clone);
        if (m_RestoreSelection)
            Select(clone);
    };
    if (m_Clone)
        putBack(m_Clone);
    else
        for (auto& pair : m_Pairs)
            putBack(pair.first);
    if (m_RestoreSelection)
        Selection().NotifyListeners();
    m_OwnsClones = false;
    RequestWorldRedraw();
}

void World_UndoClone::Release()
{
    if (m_Pool)
        m_Pool->Free(this);
    else
        delete this;
}

} // namespace Zint

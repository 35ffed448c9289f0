/*
 * Moves groups of objects, and whole layers, out of the World and back as the user steps through
 * undo history. Each record carries an ownership mark that flips with every step: set while its
 * objects are outside the World, cleared once they are back, so its destructor deletes just what
 * nobody else holds. Selection is either replaced by the record's objects or, with the restore
 * option off, left mostly alone. A layer record runs a nested deletion record, and the order of
 * the two matters because listeners look up layers while objects move.
 */
#include "World/WorldUndo.h"

#include <unordered_set>

#include "World/LayerRecord.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <string>

namespace Zint {

namespace {

ISelectionManager& Selection() { return World::GetSg()->GetSelectionManager(); }

void Select(ObjectClass* object)
{
    object->SetFlag(OBJ_FLAG_SELECTED, true);
    Selection().AppendObject(object);
}

// Link and flag change together, so that an object never claims a layer while its pointer is null
// or the reverse.
void SetLayerOf(const std::vector<ObjectClass*>& objects, LayerRecord* layer)
{
    for (ObjectClass* object : objects) {
        object->SetLayer(layer);
        object->SetFlag(OBJ_FLAG_HAS_LAYER, layer != nullptr);
    }
}

// The name, else the name with the first number that no layer of the World has.
std::string FreeLayerName(const World& world, const char* name)
{
    std::string free = name;
    // The number is appended to the original name, not to the last try: with "Wall" and "Wall1"
    // taken the result is "Wall2". A free name comes back unchanged.
    for (int n = 1; world.FindLayer(free.c_str()) >= 0; ++n)
        free = std::string(name) + std::to_string(n);
    return free;
}

} // namespace

// ---- deletion ----

World_UndoDelete::~World_UndoDelete()
{
    if (!m_OwnsObjects)
        return;
    // SetObjects fills either the single object or the array, so nothing is deleted twice.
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
    // Three objects leave the single pointer null and fill the array; one object leaves the array
    // empty; an empty list clears both, and the record then does nothing to the level.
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
    } else if (!m_Deselected.empty()) {
        // Recording is off while the selection is repaired, since this change belongs to the step
        // being undone and must not add a step of its own.
        Selection().SetRecordUndo(false);
        for (ObjectClass* object : m_Deselected)
            Select(object);
        Selection().SetRecordUndo(true);
        Selection().NotifyListeners();
        // The list serves one undo; the next Redo gathers it afresh from the selection of that
        // moment.
        m_Deselected.clear();
    }
    // The World has the objects again, so destroying the record must no longer delete them.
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
    } else {
        DropFromSelection();
    }
    m_OwnsObjects = true;
    RequestWorldRedraw();
}

void World_UndoDelete::DropFromSelection()
{
    // The rest of the selection stays as it is, but what leaves the World never stays selected (a
    // redone selection record may have selected it again); undo selects it again.
    std::unordered_set<const ObjectClass*> ours;
    // The set makes each lookup below constant time on average, which matters when a large group
    // is deleted from a large selection.
    ForEachObject([&](ObjectClass* object) { ours.insert(object); });
    m_Deselected.clear();
    // The matches are gathered before anything is dropped, because dropping changes the list that
    // this loop indexes.
    for (int i = 0; i < Selection().GetNumSelected(); ++i)
        if (ours.count(Selection().GetSelected(i)))
            m_Deselected.push_back(Selection().GetSelected(i));
    if (m_Deselected.empty())
        return;
    Selection().SetRecordUndo(false);
    for (ObjectClass* object : m_Deselected) {
        Selection().DropObject(object);
        object->SetFlag(OBJ_FLAG_SELECTED, false);
    }
    Selection().SetRecordUndo(true);
    Selection().NotifyListeners();
}

// ---- layer deletion ----

World_UndoDeleteLayer::World_UndoDeleteLayer(LayerRecord* layer, std::vector<ObjectClass*> members,
                                             std::unique_ptr<World_UndoDelete> objects)
    : m_Layer(layer), m_Members(std::move(members)), m_Objects(std::move(objects))
{
}

// Does its work only while the layer is out of the World. The body runs before the members are
// destroyed, and those go in reverse order of declaration: first the nested record with its
// objects, then the layer.
World_UndoDeleteLayer::~World_UndoDeleteLayer()
{
    if (!m_Owned)
        return;
    // Objects held elsewhere (other deletion records) may still point at the layer that goes now.
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
        if (o->GetLayer() == m_Layer) {
            o->SetLayer(nullptr);
            o->SetFlag(OBJ_FLAG_HAS_LAYER, false);
        }
}

void World_UndoDeleteLayer::Redo()
{
    World* world = World::GetSg();
    // A record that already owns the layer, or whose layer the World does not list, gets -1 and
    // changes nothing, so a repeated Redo is harmless to the stored index.
    const int index = world && !m_Owned ? world->GetLayerIndex(m_Layer) : -1;
    if (index < 0)
        return;
    // The objects leave first, so that the selection's listeners still find the layer.
    if (m_Objects)
        m_Objects->Redo();
    m_Owned = world->TakeLayer(index);
    m_Index = index;
    SetLayerOf(m_Members, nullptr);
    RequestWorldRedraw();
}

void World_UndoDeleteLayer::Undo()
{
    World* world = World::GetSg();
    if (!world || !m_Owned)
        return;
    // The name is checked before the layer goes back in; otherwise the search would find the layer
    // itself and rename it needlessly.
    const std::string name = FreeLayerName(*world, m_Owned->GetName());
    if (name != m_Owned->GetName()) {
        LogPrint("Layer %s restored as %s: the name is taken", m_Owned->GetName(), name.c_str());
        m_Owned->SetName(name.c_str());
    }
    world->InsertLayer(m_Index, std::move(m_Owned));
    // The owning pointer was moved from above, so the raw pointer, which keeps its value
    // throughout, is what the members are linked to.
    SetLayerOf(m_Members, m_Layer);
    // The objects come back (and selected) into their layer.
    if (m_Objects)
        m_Objects->Undo();
    RequestWorldRedraw();
}

// ---- clone ----

World_UndoClone::~World_UndoClone() { DeleteOwnedClones(); }

// Reset runs on every record taken because the pool may hand out one used before. Returns null
// when the pool gives no record.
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

// Sources are never deleted, as they stay in the level. Clearing the mark and the pointers makes a
// second call do nothing, so Release followed by a later Reset cannot delete a clone twice.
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
        // The source is selected even when its pair has no clone.
        if (m_RestoreSelection && source)
            Select(source);
    };
    // A single clone takes precedence: while it is set, the pairs are not visited.
    if (m_Clone)
        takeBack(m_Clone, m_Source);
    else
        for (auto& [clone, source] : m_Pairs)
            takeBack(clone, source);
    if (m_RestoreSelection)
        Selection().NotifyListeners();
    // From here until Redo the record is the clones' only keeper and deletes them if it is
    // released.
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
    // Clones out of the World go with the record, not when the pool reuses it: by then what they
    // refer to (the level's lightmaps) may be gone.
    DeleteOwnedClones();
    if (m_Pool)
        m_Pool->Free(this);
    else
        delete this;
}

} // namespace Zint

#include "World/Tools/ObjectEdit.h"

#include "World/World.h"
#include "World/WorldUndo.h"

#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Undo/UndoInterface.h"

#include <memory>

namespace Zint {

std::vector<ObjectClass*> SelectedObjects(const ISelectionManager& sel)
{
    std::vector<ObjectClass*> objects;
    objects.reserve(size_t(sel.GetNumSelected()));
    for (int i = 0; i < sel.GetNumSelected(); ++i)
        objects.push_back(sel.GetSelected(i));
    return objects;
}

namespace {

// A clone of the source, named after it, unselected and in the World; null when none was made.
ObjectClass* MakeClone(World& world, ObjectClass* source, bool notify)
{
    std::unique_ptr<ObjectClass> clone = source->Clone();
    if (!clone)
        return nullptr;
    clone->SetFlag(OBJ_FLAG_SELECTED, false);
    String name = source->GetName();
    ObjectClass::MakeUniqueName(name);
    clone->SetName(name.GetText());
    if (notify)
        clone->OnCloned();
    ObjectClass* raw = clone.get();
    if (!world.AttachObject(raw))
        return nullptr;   // the unique_ptr deletes it
    clone.release();
    return raw;
}

void PushDelete(World& world, const std::vector<ObjectClass*>& objects, bool restoreSelection)
{
    auto* record = new World_UndoDelete;
    record->SetObjects(objects);
    record->SetRestoreSelection(restoreSelection);
    PushUndo(record);
    if (!restoreSelection)
        record->DropFromSelection();
    record->SetOwnsObjects(true);
    for (ObjectClass* object : objects) {
        object->OnDelete();
        world.DetachObject(object);
    }
}

// Takes a pool record, clones the objects into it (pairs kept even without a clone when there are
// several) and pushes it; released when nothing was cloned. Returns the clones made, in order.
std::vector<ObjectClass*> CloneWithRecord(World& world, const std::vector<ObjectClass*>& sources,
                                          bool restoreSelection, bool notify)
{
    std::vector<ObjectClass*> clones;
    World_UndoClone* record = World_UndoClone::Take(world.GetClonePool());
    if (!record)
        return clones;
    record->SetRestoreSelection(restoreSelection);
    if (sources.size() == 1) {
        if (ObjectClass* clone = MakeClone(world, sources[0], notify)) {
            record->SetSingle(clone, sources[0]);
            clones.push_back(clone);
        }
    } else {
        for (ObjectClass* source : sources) {
            ObjectClass* clone = MakeClone(world, source, notify);
            record->AddPair(clone, source);
            if (clone)
                clones.push_back(clone);
        }
    }
    if (clones.empty())
        record->Release();
    else
        PushUndo(record);
    return clones;
}

void SelectObjects(ISelectionManager& sel, const std::vector<ObjectClass*>& objects)
{
    for (ObjectClass* object : objects) {
        object->SetFlag(OBJ_FLAG_SELECTED, true);
        sel.AppendObject(object);
    }
}

} // namespace

void DeleteSelection(World& world)
{
    ISelectionManager& sel = world.GetSelectionManager();
    if (sel.GetNumSelected() == 0)
        return;
    const std::vector<ObjectClass*> objects = SelectedObjects(sel);
    if (world.IsUndoEnabled()) {
        PushDelete(world, objects, true);
    } else {
        // Records of the history may point at these objects: they go with them.
        ClearUndoHistory();
        for (ObjectClass* object : objects) {
            world.DetachObject(object);
            delete object;
        }
    }
    sel.Reset(false);
    sel.NotifyListeners();
}

void DeleteObjects(World& world, const std::vector<ObjectClass*>& objects)
{
    if (objects.empty())
        return;
    // Deleted objects leave the selection (it must never hold what an undo record may free) through
    // the record, which selects them again on undo; the rest stays selected in its order.
    PushDelete(world, objects, false);
}

bool DeleteLayer(World& world, int index, bool withObjects)
{
    if (index < 0 || index >= world.GetNumLayers())
        return false;
    LayerRecord* layer = world.GetLayer(index);
    std::vector<ObjectClass*> members;
    world.CollectLayerObjects(layer, members);
    std::unique_ptr<World_UndoDelete> objects;
    if (withObjects && !members.empty()) {
        objects = std::make_unique<World_UndoDelete>();
        objects->SetObjects(members);
    }
    auto* record = new World_UndoDeleteLayer(layer, std::move(members), std::move(objects));
    if (world.IsUndoEnabled()) {
        DoAndPushUndo(record);
    } else {
        // Records of the history may point at the layer or its objects: they go with them.
        ClearUndoHistory();
        record->Redo();
        record->Release();
    }
    return true;
}

void CloneSelection(World& world)
{
    ISelectionManager& sel = world.GetSelectionManager();
    if (sel.GetNumSelected() == 0)
        return;
    const std::vector<ObjectClass*> sources = SelectedObjects(sel);
    std::vector<ObjectClass*> clones;
    if (world.IsUndoEnabled()) {
        clones = CloneWithRecord(world, sources, true, true);
        if (clones.empty())
            return;
    } else {
        for (ObjectClass* source : sources)
            if (ObjectClass* clone = MakeClone(world, source, false))
                clones.push_back(clone);
    }
    LogPrint("%d Object(s) cloned...", int(clones.size()));
    sel.Reset(true);
    SelectObjects(sel, clones);
    sel.NotifyListeners();
}

void CloneObjects(World& world, std::vector<ObjectClass*>& objects)
{
    std::vector<ObjectClass*> clones;
    if (!objects.empty())
        clones = CloneWithRecord(world, objects, false, false);
    objects = std::move(clones);
}

} // namespace Zint

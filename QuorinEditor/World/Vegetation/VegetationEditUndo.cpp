// The vegetation tools' undo records, their pools and the generation guard.
#include "World/Vegetation/VegetationEditUndo.h"

#include "Kernel/Report.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// Holds the steps that let the vegetation tools undo and redo painting, deletion, brightness,
// transform and selection changes, mostly through raw instance pointers and stored old and new
// values. A tool takes a record from a bounded pool, fills it around its edit, and later the
// record is undone, redone or released back to the pool. Before an undo or redo touches an
// instance, Target compares the record's stamped generation with the vegetation's change counter
// and refuses on a mismatch. For deletions and paint strokes a flag tells who holds the instances:
// while they are out of the vegetation the record does, and its end must hand them back for
// release.
IVegetationEditor* s_Editor = nullptr;

// The query lives in a function-local static, so it is built on first use and can be set before
// this file's own globals are initialised.
ActiveVegetationSelectionQuery& SelectionQuery()
{
    static ActiveVegetationSelectionQuery s_Query;
    return s_Query;
}

// A pool of records in blocks of a fixed size that makes at most kVegetationUndoMaxBlocks blocks.
template <class T>
class RecordPool {
public:
    RecordPool(int blockSize, const char* name) : m_Items(blockSize), m_Name(name) {}
    // Refuses only when both limits are reached: no unused item and the full number of blocks.
    // With blocks of 24 the type can therefore have 24 x kVegetationUndoMaxBlocks records in use
    // at once. Callers must handle the null.
    T* Take()
    {
        if (m_Items.GetNumUnused() == 0 && m_Items.GetNumBlocks() >= kVegetationUndoMaxBlocks) {
            LogPrint("WARNING: Too many \"%s\" records are in use: the step is refused", m_Name);
            return nullptr;
        }
        return m_Items.Alloc();
    }
    void Give(T* item) { m_Items.Free(item); }
    VegetationUndoPoolState State() const { return {m_Items.GetNumUnused(), m_Items.GetNumBlocks()}; }

private:
    ItemArray<T> m_Items;
    const char* m_Name;
};

// Each pooled record's block size and the name its refusal gives.
template <class T> struct PoolSpec;
template <> struct PoolSpec<VegetationPaintUndo> {
    static constexpr int kBlock = 24;
    static constexpr const char* kName = "Paint Vegetation";
};
template <> struct PoolSpec<VegetationDeleteUndo> {
    static constexpr int kBlock = 16;
    static constexpr const char* kName = "Delete Vegetation";
};
template <> struct PoolSpec<VegetationBrightnessUndo> {
    static constexpr int kBlock = 16;
    static constexpr const char* kName = "Change Brightness";
};
template <> struct PoolSpec<VegetationTransformUndo> {
    static constexpr int kBlock = 24;
    static constexpr const char* kName = "Transform Vegetation";
};
template <> struct PoolSpec<VegetationSelectUndo> {
    static constexpr int kBlock = 24;
    static constexpr const char* kName = "Select Vegetation";
};

// One pool per record type, made the first time that type is asked for; asking for its state is
// enough to make it.
template <class T>
RecordPool<T>& PoolOf()
{
    static RecordPool<T> s_Pool(PoolSpec<T>::kBlock, PoolSpec<T>::kName);
    return s_Pool;
}

// A record from its pool with no listener and the current generation; null when the pool is full.
template <class T>
T* TakeRecord()
{
    T* record = PoolOf<T>().Take();
    if (record) {
        record->m_pUndoListener = nullptr;
        record->Stamp();
    }
    return record;
}

void InstancesChanged()
{
    if (s_Editor)
        s_Editor->OnVegetationInstancesChanged();
    RequestWorldRedraw();
}

void ObjectsChanged()
{
    RequestWorldRedraw();
    if (s_Editor)
        s_Editor->OnVegetationObjectsChanged();
}

// New bounds, tree cells and lighting after a transform change.
void Reposition(Vegetation& vegetation, VegInstance& instance)
{
    instance.UpdateBounds();
    // An instance held only by an undo record is not listed and must stay out of the tree, or
    // queries and drawing could find a plant that is deleted. It gets its cells when AddInstance
    // lists it again.
    if (vegetation.GetQuadTree().HasRoot() && instance.m_Listed) {
        vegetation.GetQuadTree().RemoveInstance(&instance);
        vegetation.GetQuadTree().AddInstance(&instance);
    }
    if (instance.m_Object && instance.m_Object->CastsSunShadow())
        vegetation.UpdateShadowBox(&instance);
}

} // namespace

void RepositionVegetationInstance(Vegetation& vegetation, VegInstance& instance) { Reposition(vegetation, instance); }

void SetVegetationEditor(IVegetationEditor* editor) { s_Editor = editor; }
IVegetationEditor* GetVegetationEditor() { return s_Editor; }

void SetActiveVegetationSelectionQuery(ActiveVegetationSelectionQuery query) { SelectionQuery() = std::move(query); }
// The first call tests whether a query is set, the second pair of brackets runs it. Without a
// query there is no active selection, which callers see as null.
IVegetationSelection* GetActiveVegetationSelection() { return SelectionQuery() ? SelectionQuery()() : nullptr; }

// ---- the guard ----

void VegetationRecord::Stamp()
{
    Vegetation* vegetation = GetWorldVegetation();
    m_Generation = vegetation ? vegetation->GetChangeCounter() : 0;
}

// Gives the vegetation only while its counter still equals the stamp: a record stamped at 7 is
// refused once the counter reads 8. Null also covers a World without vegetation. Undo and redo
// pass true to log the refusal; the cleanup paths pass false, because dropping an outdated record
// is no news to the user.
Vegetation* VegetationRecord::Target(bool report)
{
    Vegetation* vegetation = GetWorldVegetation();
    if (vegetation && vegetation->GetChangeCounter() == m_Generation)
        return vegetation;
    if (report)
        LogPrint("WARNING: \"%s\" was made before the vegetation was rebuilt: nothing is done", GetName());
    return nullptr;
}

// ---- paint ----

void VegetationPaintUndo::Undo()
{
    Vegetation* vegetation = Target(true);
    // The flag makes a second undo in a row a no-op, so an instance is not taken out twice.
    if (!vegetation || m_Removed)
        return;
    m_Removed = true;
    for (VegInstance* instance : m_Instances)
        vegetation->RemoveInstance(instance);
    InstancesChanged();
}

void VegetationPaintUndo::Redo()
{
    Vegetation* vegetation = Target(true);
    if (!vegetation || !m_Removed)
        return;
    m_Removed = false;
    // No index is given, so the instances return at the end of the list and not at their earlier
    // places.
    for (VegInstance* instance : m_Instances)
        vegetation->AddInstance(instance, true);
    InstancesChanged();
}

// Instances still in the vegetation belong to it and are left alone. Those the stroke's undo took
// out are held by this record alone, so their storage is given back here, unless the generation
// has changed and the pointers no longer count.
void VegetationPaintUndo::Release()
{
    if (m_Removed)
        if (Vegetation* vegetation = Target(false))
            for (VegInstance* instance : m_Instances)
                vegetation->ReleaseInstance(instance);
    m_Instances.clear();
    m_Removed = false;
    m_Object = nullptr;
    // After this call the record belongs to the pool again and may be handed to the next taker, so
    // nothing may touch its members afterwards.
    PoolOf<VegetationPaintUndo>().Give(this);
}

// Starts as not removed, because the painted instances are in the vegetation while the stroke is
// made; the first possible step is therefore Undo.
VegetationPaintUndo* NewVegetationPaintUndo(VegetationObject* object)
{
    VegetationPaintUndo* record = TakeRecord<VegetationPaintUndo>();
    if (!record)
        return nullptr;
    record->m_Object = object;
    record->m_Instances.clear();
    record->m_Removed = false;
    return record;
}

// ---- delete ----

template <class F> void VegetationDeleteUndo::ForEach(F&& f)
{
    if (m_Instance)
        f(m_Instance);
    else
        for (VegInstance* instance : m_Instances)
            f(instance);
}

void VegetationDeleteUndo::Undo()
{
    Vegetation* vegetation = Target(true);
    if (!vegetation || !m_Removed)
        return;
    ForEach([&](VegInstance* i) { vegetation->AddInstance(i, true); });
    m_Removed = false;
    InstancesChanged();
}

void VegetationDeleteUndo::Redo()
{
    Vegetation* vegetation = Target(true);
    if (!vegetation || m_Removed)
        return;
    ForEach([&](VegInstance* i) {
        // The flag is cleared before the instance leaves, so that an undo brings it back
        // unselected. Only the flag changes here; a control's selection list is not touched.
        i->m_Selected = 0;
        vegetation->RemoveInstance(i);
    });
    m_Removed = true;
    InstancesChanged();
}

// Only a deletion that is in force owns its instances. After an undo they are listed in the
// vegetation again and releasing them would free plants still in use.
void VegetationDeleteUndo::Release()
{
    if (m_Removed)
        if (Vegetation* vegetation = Target(false))
            ForEach([&](VegInstance* i) { vegetation->ReleaseInstance(i); });
    m_Instance = nullptr;
    m_Instances.clear();
    m_Removed = false;
    PoolOf<VegetationDeleteUndo>().Give(this);
}

// The new record counts as not removed, so it is Redo that carries out the deletion once the
// instances are filled in; an Undo before that does nothing.
VegetationDeleteUndo* NewVegetationDeleteUndo()
{
    VegetationDeleteUndo* record = TakeRecord<VegetationDeleteUndo>();
    if (!record)
        return nullptr;
    record->m_Instances.clear();
    record->m_Instance = nullptr;
    record->m_Removed = false;
    return record;
}

// ---- brightness ----

namespace {

uint8_t BrightnessByte(float value)
{
    return uint8_t(std::clamp(std::trunc(value * 128.0f), 0.0f, 255.0f));
}

} // namespace

// First of three steps: collect, change the brightness, then StoreNewValues. The old value is read
// here, so collecting after the change would leave nothing to undo. The 128 only fills the new
// value until StoreNewValues replaces it, and a redo without that step would apply it.
void VegetationBrightnessUndo::CollectSelected(const VegInstanceList& selection)
{
    m_Entries.clear();
    m_Entries.reserve(selection.size());
    for (VegInstance* instance : selection)
        m_Entries.push_back({instance, instance->m_Brightness, 128});
}

void VegetationBrightnessUndo::CollectObject(const Vegetation& vegetation, const VegetationObject* object)
{
    m_Entries.clear();
    // GetNumInstances leaves out the empty slots of removals and GetInstance closes them before it
    // indexes, so this loop meets each listed instance once.
    for (int i = 0; i < vegetation.GetNumInstances(); ++i)
        if (VegInstance* instance = vegetation.GetInstance(i); instance->m_Object == object)
            m_Entries.push_back({instance, instance->m_Brightness, 128});
}

void VegetationBrightnessUndo::CollectCategory(const Vegetation& vegetation, const VegetationCategory* category)
{
    m_Entries.clear();
    for (int i = 0; i < vegetation.GetNumInstances(); ++i)
        if (VegInstance* instance = vegetation.GetInstance(i);
            instance->m_Object && instance->m_Object->m_Category == category)
            m_Entries.push_back({instance, instance->m_Brightness, 128});
}

// Adds to the present brightness, not to the collected one, so repeated calls add up. The sum is
// made as an int and clamped: 200 plus 0.5 (64) is 264 and becomes 255. Subtracting 64 again would
// give 191, which is why undo uses stored values and not the reverse sum.
void VegetationBrightnessUndo::AddBrightness(float value)
{
    const int add = int(std::trunc(value * 128.0f));
    for (Entry& e : m_Entries)
        e.instance->m_Brightness = uint8_t(std::clamp(int(e.instance->m_Brightness) + add, 0, 255));
}

void VegetationBrightnessUndo::SetBrightness(float value)
{
    const uint8_t b = BrightnessByte(value);
    for (Entry& e : m_Entries)
        e.instance->m_Brightness = b;
}

// Must run after the last brightness change and before the first redo.
void VegetationBrightnessUndo::StoreNewValues()
{
    for (Entry& e : m_Entries)
        e.newValue = e.instance->m_Brightness;
}

// Brightness affects neither bounds nor tree cells, so writing the byte back and redrawing is
// enough.
void VegetationBrightnessUndo::Apply(bool redo)
{
    if (!Target(true))
        return;
    for (Entry& e : m_Entries)
        e.instance->m_Brightness = uint8_t(redo ? e.newValue : e.oldValue);
    RequestWorldRedraw();
}

void VegetationBrightnessUndo::Release()
{
    m_Entries.clear();
    PoolOf<VegetationBrightnessUndo>().Give(this);
}

VegetationBrightnessUndo* NewVegetationBrightnessUndo()
{
    VegetationBrightnessUndo* record = TakeRecord<VegetationBrightnessUndo>();
    if (!record)
        return nullptr;
    record->m_Entries.clear();
    return record;
}

// ---- transform ----

const char* VegetationTransformUndo::GetName()
{
    switch (m_Type) {
    case 1: return "Move Vegetation";
    case 2: return "Scale Vegetation";
    case 3: return "Rotate Vegetation";
    default: return "???";
    }
}

// Call before the edit, with m_Type already set. For a scale step the instance's scale travels in
// the matrix corner m[3][3], which Apply sets back to 1, so one matrix holds the whole state: a
// plant of scale 1.5 is stored with 1.5 there.
void VegetationTransformUndo::Capture(const VegInstanceList& selection)
{
    m_Entries.assign(selection.size(), Entry{});
    for (size_t i = 0; i < selection.size(); ++i) {
        Entry& e = m_Entries[i];
        e.instance = selection[i];
        e.oldMatrix = e.instance->m_World;
        if (m_Type == 2)
            e.oldMatrix.m[3][3] = e.instance->m_Scale;
    }
}

// Call after the edit and before any redo; it packs the scale in the same way as Capture, since
// Apply unpacks both matrices alike.
void VegetationTransformUndo::CaptureNew()
{
    for (Entry& e : m_Entries) {
        e.newMatrix = e.instance->m_World;
        if (m_Type == 2)
            e.newMatrix.m[3][3] = e.instance->m_Scale;
    }
}

void VegetationTransformUndo::Apply(bool redo)
{
    Vegetation* vegetation = Target(true);
    if (!vegetation)
        return;
    for (Entry& e : m_Entries) {
        VegInstance& instance = *e.instance;
        instance.m_World = redo ? e.newMatrix : e.oldMatrix;
        // The corner has to return to 1 before Reposition uses the matrix, otherwise the scale
        // would act as a homogeneous divisor in the transform. Move and rotate steps leave m_Scale
        // as it is.
        if (m_Type == 2) {
            instance.m_Scale = instance.m_World.m[3][3];
            instance.m_World.m[3][3] = 1.0f;
        }
        Reposition(*vegetation, instance);
    }
    if (s_Editor)
        s_Editor->OnVegetationInstancesChanged();
    // The set of selected instances is unchanged, but the active control is told as well because
    // their transforms are not.
    if (IVegetationSelection* selection = GetActiveVegetationSelection())
        selection->OnInstanceSelectionChanged();
    RequestWorldRedraw();
}

void VegetationTransformUndo::Release()
{
    m_Entries.clear();
    PoolOf<VegetationTransformUndo>().Give(this);
}

// The type is fixed at creation because Capture, CaptureNew and Apply all read it to decide
// whether a scale is packed into the matrix.
VegetationTransformUndo* NewVegetationTransformUndo(int type)
{
    VegetationTransformUndo* record = TakeRecord<VegetationTransformUndo>();
    if (!record)
        return nullptr;
    record->m_Entries.clear();
    record->m_Type = type;
    return record;
}

// ---- selection ----

bool VegetationSelectUndo::IsForActiveControl() const
{
    IVegetationSelection* active = GetActiveVegetationSelection();
    return active && active == m_Control && active->GetSelectionId() == m_ControlId;
}

void VegetationSelectUndo::Apply(bool redo)
{
    if (!Target(true))
        return;
    if (!IsForActiveControl()) {
        LogPrint("WARNING: \"%s\" belongs to a vegetation selection that is gone: nothing is done", GetName());
        return;
    }
    // From here m_Control may be dereferenced, as it has just been matched with the active
    // control. The helpers below change an instance's flag and the list together, so that the two
    // agree.
    VegInstanceList& selection = m_Control->GetInstanceSelection();
    auto select = [&](VegInstance* i) {
        i->m_Selected = 1;
        selection.push_back(i);
    };
    auto deselectAll = [&] {
        for (VegInstance* i : selection)
            i->m_Selected = 0;
        selection.clear();
    };
    // An index outside the list is ignored, so -1, the value a new record starts with, removes
    // nothing.
    auto removeAt = [&](int index) {
        if (index >= 0 && size_t(index) < selection.size()) {
            selection[size_t(index)]->m_Selected = 0;
            selection.erase(selection.begin() + index);
        }
    };
    // The index is brought into the list's range: a negative one inserts at the front and one past
    // the end appends.
    auto insertAt = [&](VegInstance* i, int index) {
        i->m_Selected = 1;
        const size_t at = std::min(selection.size(), size_t(std::max(index, 0)));
        selection.insert(selection.begin() + std::ptrdiff_t(at), i);
    };
    const bool single = m_Instance != nullptr;
    switch (m_Type) {
    case kSet:
        deselectAll();
        if (redo) {
            if (single)
                select(m_Instance);
            else
                std::for_each(m_Instances.begin(), m_Instances.end(), select);
        } else {
            std::for_each(m_PrevSelection.begin(), m_PrevSelection.end(), select);
        }
        break;
    case kAdd:
        if (redo) {
            if (single)
                select(m_Instance);
            else
                std::for_each(m_Instances.begin(), m_Instances.end(), select);
        } else {
            // Undoing an add drops as many entries from the tail as were added, which relies on
            // select appending them. With A, B selected and C, D added, n is 2 and D then C go,
            // leaving A, B. The test for an empty list stops the loop if fewer are left.
            const int n = single ? 1 : int(m_Instances.size());
            for (int i = 0; i < n && !selection.empty(); ++i)
                removeAt(int(selection.size()) - 1);
        }
        break;
    case kRemove:
        if (redo) {
            if (single)
                removeAt(m_Index);
            else
                for (int index : m_Indices)
                    removeAt(index);
        } else if (single) {
            insertAt(m_Instance, m_Index);
        } else {
            // Inserts in the reverse order of the removals, so each index meets the list it was
            // made for: with 1 and 2, D goes back at 2 to give A, C, D and then B at 1 to give A,
            // B, C, D. m_Indices must have an entry for each instance.
            for (size_t k = m_Instances.size(); k-- > 0;)
                insertAt(m_Instances[k], m_Indices[k]);
        }
        break;
    case kClear:
        if (redo) {
            ZINT_CHECK_TEXT(selection.size() == m_PrevSelection.size(), "selection.Size() == m_PrevSelection.Size()");
            deselectAll();
        } else {
            ZINT_CHECK_TEXT(selection.empty(), "selection.Size() == 0");
            deselectAll();
            std::for_each(m_PrevSelection.begin(), m_PrevSelection.end(), select);
        }
        break;
    default: break;
    }
    m_Control->OnInstanceSelectionChanged();
    RequestWorldRedraw();
}

// Selection records never own instances, so nothing is released to the vegetation. The control is
// forgotten without a call to it, since it may no longer exist.
void VegetationSelectUndo::Release()
{
    m_PrevSelection.clear();
    m_Instances.clear();
    m_Indices.clear();
    m_Instance = nullptr;
    m_Control = nullptr;
    PoolOf<VegetationSelectUndo>().Give(this);
}

VegetationSelectUndo* NewVegetationSelectUndo(IVegetationSelection* control, int type)
{
    VegetationSelectUndo* record = TakeRecord<VegetationSelectUndo>();
    if (!record)
        return nullptr;
    record->m_Type = type;
    record->m_Control = control;
    // A record without a control gets id 0, but IsForActiveControl still refuses it, as a null
    // control never equals an active one.
    record->m_ControlId = control ? control->GetSelectionId() : 0;
    record->m_Instance = nullptr;
    record->m_Index = -1;
    record->m_PrevSelection.clear();
    record->m_Instances.clear();
    record->m_Indices.clear();
    return record;
}

VegetationUndoPoolState GetVegetationUndoPoolState(int pool)
{
    switch (pool) {
    case 0: return PoolOf<VegetationPaintUndo>().State();
    case 1: return PoolOf<VegetationDeleteUndo>().State();
    case 2: return PoolOf<VegetationBrightnessUndo>().State();
    case 3: return PoolOf<VegetationTransformUndo>().State();
    case 4: return PoolOf<VegetationSelectUndo>().State();
    default: return {0, 0};
    }
}

// ---- plant objects and categories ----

namespace {

template <class T>
int IndexOf(const std::vector<std::unique_ptr<T>>& list, const T* item)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return int(i);
    return -1;
}

// An index outside the list, such as the -1 of a failed IndexOf, gives null and leaves the list
// unchanged. The item keeps its address when its ownership moves, so raw pointers to it stay
// valid.
template <class T>
std::unique_ptr<T> TakeFromList(std::vector<std::unique_ptr<T>>& list, int index)
{
    if (index < 0 || size_t(index) >= list.size())
        return nullptr;
    std::unique_ptr<T> item = std::move(list[size_t(index)]);
    list.erase(list.begin() + index);
    return item;
}

// Clamps the index, so an item goes to the end when the list has become shorter than its old
// place, and to the front for a negative index.
template <class T>
void PutInList(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item, int index)
{
    const size_t at = std::min(list.size(), size_t(std::max(index, 0)));
    list.insert(list.begin() + std::ptrdiff_t(at), std::move(item));
}

} // namespace

VegetationDeleteGroup::~VegetationDeleteGroup()
{
    // The part goes with the record's holder; the instances only to the pool they came from.
    if (m_Deleted)
        if (Vegetation* vegetation = Target(false))
            for (VegInstance* instance : m_Instances)
                vegetation->ReleaseInstance(instance);
}

// Does the first deletion for both kinds of group. The stamp is taken here, as these records do
// not come through TakeRecord. The caller must have collected the instances and noted the list
// index already, because Detach takes the part out of its list.
void VegetationDeleteGroup::TakeOut(Vegetation& vegetation, VegInstanceList instances)
{
    Stamp();
    m_Instances = std::move(instances);
    for (VegInstance* instance : m_Instances) {
        instance->m_Selected = 0;
        vegetation.RemoveInstance(instance);
    }
    Detach(vegetation);
    m_Deleted = true;
}

void VegetationDeleteGroup::Redo()
{
    Vegetation* vegetation = Target(true);
    if (!vegetation || m_Deleted)
        return;
    Detach(*vegetation);
    for (VegInstance* instance : m_Instances)
        vegetation->RemoveInstance(instance);
    m_Deleted = true;
    ObjectsChanged();
}

void VegetationDeleteGroup::Undo()
{
    Vegetation* vegetation = Target(true);
    if (!vegetation || !m_Deleted)
        return;
    // The object or category goes back into its list before its instances are listed again, so
    // that no listed instance refers to a plant type the vegetation does not hold.
    Attach(*vegetation);
    for (VegInstance* instance : m_Instances)
        vegetation->AddInstance(instance, true);
    m_Deleted = false;
    ObjectsChanged();
}

void VegetationDeleteObject::Delete(Vegetation& vegetation, VegetationObject* object)
{
    if (!ZINT_CHECK_TEXT(object != nullptr && object->m_Category != nullptr, "undo->m_Object"))
        return;
    m_Object = object;
    m_Category = object->m_Category;
    // Read before TakeOut, since afterwards the object is no longer in the category and its place
    // could not be found.
    m_Index = IndexOf(m_Category->m_Objects, object);
    VegInstanceList instances;
    vegetation.CollectInstancesOfObject(instances, object);
    TakeOut(vegetation, std::move(instances));
}

void VegetationDeleteObject::Detach(Vegetation&)
{
    // The place is looked up anew, as the list may differ from the time of the first deletion;
    // m_Index keeps the original place for Attach. Ownership passes to m_Held, so the object
    // outlives its removal and the instances' pointers to it hold.
    m_Held = TakeFromList(m_Category->m_Objects, IndexOf(m_Category->m_Objects, m_Object));
}

void VegetationDeleteObject::Attach(Vegetation&)
{
    if (m_Held)
        PutInList(m_Category->m_Objects, std::move(m_Held), m_Index);
}

// The category's objects move with it inside m_Held, so undo brings back the whole group with
// their addresses unchanged.
void VegetationDeleteCategory::Delete(Vegetation& vegetation, VegetationCategory* category)
{
    if (!ZINT_CHECK_TEXT(category != nullptr, "undo->m_Category"))
        return;
    m_Category = category;
    m_Index = vegetation.FindCategoryIndex(category);
    VegInstanceList instances;
    vegetation.CollectInstancesOfCategory(instances, category);
    TakeOut(vegetation, std::move(instances));
}

void VegetationDeleteCategory::Detach(Vegetation& vegetation)
{
    m_Held = vegetation.TakeCategory(vegetation.FindCategoryIndex(m_Category));
}

void VegetationDeleteCategory::Attach(Vegetation& vegetation)
{
    // Moving out of m_Held leaves it null, so a second Attach without a Detach between them
    // inserts nothing.
    if (m_Held)
        vegetation.PutCategory(std::move(m_Held), m_Index);
}

} // namespace Zint

/*
 * Keeps the selected objects of a World as an ordered array plus a selected bit in each object's
 * flag word, and the two have to agree after every change. A user-level change first checks
 * whether it is refused, then takes an undo record from a pool, alters bits and array, puts the
 * record on the history and calls the listeners. Records rely on the order of the array, so Undo
 * and Redo expect the selection exactly as the recorded change left or found it. The raw
 * operations skip lock, history and listeners and leave those to their caller. Picking, named
 * selections with their file form, and the drawing of boxes and highlight all work on the same
 * array or bits.
 */
#include "World/SelectionManager.h"
#include "World/SelectionChange.h"

#include "World/RenderView.h"
#include "World/World.h"
#include "World/WorldKinds.h"
#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/LevelFiles.h"

#include "Kernel/ConVarTable.h"
#include "MeshSystem/ZmfModelContext.h"
#include "Visibility/Camera.h"
#include "RenderSystem/RenderServer.h"
#include "Kernel/Report.h"
#include "math/Matrix.h"

#include <algorithm>
#include <unordered_map>

namespace Zint {

namespace {

// Room for the hits of one pick. The buffer is allocated once in the constructor and shared by the
// up to four channel queries of PickObject.
constexpr int kPickHitCount = 1024;
constexpr int kUndoBlock = 64;
constexpr size_t kNameLimit = 255;

// The nine lists Select All and Select Invert walk, in order.
constexpr uint32_t kCoveredLists[] = {OBJ_CLASSID_BRUSH,  OBJ_CLASSID_OCCLUDER, OBJ_CLASSID_AREA,
                                      OBJ_CLASSID_VISAREA, OBJ_CLASSID_PORTAL,   OBJ_CLASSID_ENTITY,
                                      OBJ_CLASSID_SOUND,   OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_WAYPOINT};

// The kinds grouped by the quad tree channel that holds them. Each kind is in one group only, so
// SelectInRect and PickObject can leave out a whole channel when the mask has none of its kinds.
constexpr uint32_t kChannel0Kinds = SELKIND_BRUSH | SELKIND_ENTITY;
constexpr uint32_t kChannel2Kinds = SELKIND_OCCLUDER | SELKIND_SOUND | SELKIND_TAGPOINT | SELKIND_WAYPOINT |
                                    SELKIND_TRIGGER | SELKIND_AIAREA | SELKIND_EFFECT;
constexpr uint32_t kChannel3Kinds = SELKIND_VISAREA | SELKIND_PORTAL;
constexpr uint32_t kChannel1Kinds = SELKIND_LIGHT;

// The selection kind bit of an object's class (brushes 0x1, occluders 0x2, ... lights 0x800); 0 for
// the class-2 areas, which have no category.
uint32_t SelectionKindBitOfClass(uint32_t classId)
{
    // Brushes are taken apart because their class lies outside the run the shift below covers.
    if (classId == OBJ_CLASSID_BRUSH)
        return SELKIND_BRUSH;
    // Class 3 gives 1 << 1 = 0x2 for occluders and class 13 gives 1 << 11 = 0x800 for lights. The
    // range test comes first, so the shift count is not negative.
    return classId >= OBJ_CLASSID_OCCLUDER && classId <= OBJ_CLASSID_LIGHT ? 1u << (classId - 2) : 0u;
}

bool Selectable(const ObjectClass* o)
{
    // An object is out of reach when either it or its layer is hidden or frozen; one without a
    // layer is judged by its own flags alone.
    const LayerRecord* layer = o->GetLayer();
    const uint32_t layerFlags = layer ? layer->GetFlags() : 0;
    return !o->IsHidden() && !o->IsFrozen() && !(layerFlags & (LAYER_HIDDEN | LAYER_FROZEN));
}

// Counts of removed original indices below a position (a Fenwick tree).
class RemovedCounter {
public:
    // One slot more than there are indices, since the tree counts from 1 and slot 0 stays unused.
    explicit RemovedCounter(size_t n) : m_Tree(n + 1, 0) {}
    void Mark(size_t index)
    {
        // The expression i & (~i + 1) is the lowest set bit of i. Adding it climbs through the
        // slots whose ranges include this index: marking index 4 in a tree of 8 touches slots 5, 6
        // and 8.
        for (size_t i = index + 1; i < m_Tree.size(); i += i & (~i + 1))
            ++m_Tree[i];
    }
    int Below(size_t index) const
    {
        int sum = 0;
        // Taking the lowest set bit away walks down the prefix. Slots 1 to index stand for the
        // original indices 0 to index - 1, so the index itself is not counted: with 1 and 3
        // marked, Below(3) is 1 and Below(4) is 2.
        for (size_t i = index; i > 0; i -= i & (~i + 1))
            sum += m_Tree[i];
        return sum;
    }

private:
    std::vector<int> m_Tree;
};

// Each selected object's index in the selection, by object: open addressing over a power-of-two
// table at most half full, made in one allocation (no node per object).
class SelectionIndexTable {
public:
    void Assign(const std::vector<ObjectClass*>& selection)
    {
        // Doubles from 16 until at least half of the slots stay empty: 20 objects need 40 and get
        // 64. The power of two lets m_Mask replace a division, and the empty slots are what ends a
        // probe.
        size_t size = 16;
        while (size < selection.size() * 2)
            size *= 2;
        m_Mask = size - 1;
        m_Slots.assign(size, Slot{});
        for (size_t i = 0; i < selection.size(); ++i) {
            Slot* slot = Probe(selection[i]);
            if (!slot->object)
                *slot = {selection[i], int32_t(i)};   // a repeat keeps its first index
        }
    }
    // The index of a listed object (writable), or null.
    int32_t* Find(const ObjectClass* object)
    {
        // Before the first Assign there are no slots to probe, so nothing is found.
        if (m_Slots.empty())
            return nullptr;
        Slot* slot = Probe(object);
        return slot->object ? &slot->index : nullptr;
    }

private:
    // A null object marks a free slot. Slots are not freed one by one: a removed object keeps its
    // slot and only its index is changed by the caller, so the probe chains that run across it
    // stay whole.
    struct Slot {
        const ObjectClass* object = nullptr;
        int32_t index = -1;
    };
    // The object's slot, or the empty one where it would go.
    Slot* Probe(const ObjectClass* object)
    {
        // Pointers are aligned, so their low bits are zero and would stay zero after the
        // multiplication; the slot is therefore taken from the upper half of the product.
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
        // Linear probing that wraps round through the mask. It has no count to stop it and ends
        // only because Assign leaves free slots.
        for (size_t i = size_t(h >> 32) & m_Mask;; i = (i + 1) & m_Mask)
            if (m_Slots[i].object == object || !m_Slots[i].object)
                return &m_Slots[i];
    }

    std::vector<Slot> m_Slots;
    size_t m_Mask = 0;
};

// These two touch the bit alone; keeping the array in step is up to whoever calls them.
void SelectBit(ObjectClass* o) { o->SetFlag(OBJ_FLAG_SELECTED, true); }
void ClearBit(ObjectClass* o) { o->SetFlag(OBJ_FLAG_SELECTED, false); }

} // namespace

// The world may be null, in which case GetWorld falls back on the global one at each call.
SelectionManager::SelectionManager(World* world)
    : m_World(world), m_PickHits(std::make_unique<SegmentHit[]>(kPickHitCount)),
      m_UndoPool(std::make_unique<ItemArray<SelectUndo>>(kUndoBlock))
{
    m_Selection.reserve(32);
    IMessageServer::Register(this, kSelectionServerId);
}

SelectionManager::~SelectionManager()
{
    // Members are destroyed only after this body has run, so the pool still stands while the
    // history gives its records back.
    UnregisterServer(this);
    // Records of this manager still on the history would outlive their pool.
    ClearUndoHistory();
}

World* SelectionManager::GetWorld() const { return m_World ? m_World : g_WorldSg; }

ObjectClass* SelectionManager::GetSelected(int index) const
{
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    // Out of range gives null.
    return index >= 0 && size_t(index) < m_Selection.size() ? m_Selection[size_t(index)] : nullptr;
}

// Pool items are used again, so every field is reset here; Release empties only two of the
// vectors. Null means the pool gave no record, and the callers then make their change without one.
SelectionManager::SelectUndo* SelectionManager::NewSelectUndo(int32_t type)
{
    SelectUndo* u = m_UndoPool->Alloc();
    if (!u)
        return nullptr;
    u->m_pUndoListener = nullptr;
    u->m_Mgr = this;
    u->m_Type = type;
    u->m_SingleSelection = nullptr;
    u->m_SubSelectionIndex = 0;
    u->m_Selection.clear();
    u->m_PrevSelection.clear();
    u->m_Indices.clear();
    u->m_OriginalIndices.clear();
    u->m_FlagWords.clear();
    return u;
}

int SelectionManager::GetUndoPoolFree() const { return m_UndoPool->GetNumUnused(); }

// Does not test whether the object is selected already, so callers must, or it would be listed
// twice. It appends at the end, which is the order that undoing an addition counts on.
void SelectionManager::Select(ObjectClass* object)
{
    SelectBit(object);
    m_Selection.push_back(object);
}

// Appends the old selection to the given vector in its order, so that undo can rebuild the same
// sequence. Passing null just drops it. Listeners are not called from here.
void SelectionManager::DeselectAll(std::vector<ObjectClass*>* into)
{
    for (ObjectClass* o : m_Selection) {
        ClearBit(o);
        if (into)
            into->push_back(o);
    }
    m_Selection.clear();
}

void SelectionManager::NotifyListeners()
{
    // The count is taken once, so a listener that adds another does not lengthen this round. The
    // second bound is for listeners that remove entries while the loop runs.
    const size_t n = m_Listeners.size();
    for (size_t i = 0; i < n && i < m_Listeners.size(); ++i)
        m_Listeners[i].fn(this, m_Listeners[i].context);
}

void SelectionManager::AddListener(SelectionListenerFn fn, void* context)
{
    if (!ZINT_CHECK_TEXT(fn, "fn"))
        return;
    // There is no test for repeats: a function added twice is called twice and has to be removed
    // twice.
    m_Listeners.push_back({fn, context});
}

void SelectionManager::RemoveListener(SelectionListenerFn fn)
{
    // The match is on the function alone, without the context, and only the first such entry goes.
    auto it = std::find_if(m_Listeners.begin(), m_Listeners.end(), [&](const Listener& l) { return l.fn == fn; });
    if (it != m_Listeners.end())
        m_Listeners.erase(it);
}

void SelectionManager::SetLock(bool locked)
{
    // Only a real change is broadcast, so setting the same state again stays silent.
    if (locked == m_Locked)
        return;
    m_Locked = locked;
    Broadcast(MSG_SELECTION_LOCK, locked ? 1u : 0u, 0);
}

uint32_t SelectionManager::GetVisibleKindMask(uint32_t mask) const
{
    const struct {
        uint32_t bit;
        const ConVar* var;
    } shown[] = {{SELKIND_BRUSH, &r_brushes},     {SELKIND_OCCLUDER, &r_viewoccluders}, {SELKIND_VISAREA, &r_visarea},
                 {SELKIND_PORTAL, &r_portals},    {SELKIND_ENTITY, &r_entitys},         {SELKIND_SOUND, &r_sounds},
                 {SELKIND_TAGPOINT, &r_tagpoints}, {SELKIND_WAYPOINT, &r_waypoints},    {SELKIND_TRIGGER, &r_triggers},
                 {SELKIND_AIAREA, &r_aiareas},    {SELKIND_EFFECT, &r_effects},         {SELKIND_LIGHT, &r_showlights}};
    // Kinds are only taken out of the given mask, none are added: 0x11 (brushes and entities) with
    // r_entitys off becomes 0x1.
    for (const auto& s : shown)
        if (!s.var->GetBool())
            mask &= ~s.bit;
    return mask;
}

// ---- changes ----

void SelectionManager::SetSelection(const std::vector<ObjectClass*>& objects)
{
    // An empty list leaves the selection as it is; ClearSelection is the way to empty it.
    if (Refused() || objects.empty())
        return;
    // The record is pushed first and filled afterwards through the same pointer.
    SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_SET) : nullptr;
    if (u)
        PushUndo(u);
    // Must come before the loop: with all old bits cleared, a set bit there can only mean that the
    // object was taken earlier from this very list. Objects in both the old and the new selection
    // are thus accepted again.
    DeselectAll(u ? &u->m_PrevSelection : nullptr);
    for (ObjectClass* o : objects) {
        // A repeat would break "at most once": the bit tells it was taken already.
        if (!o || o->IsSelected())
            continue;
        Select(o);
        if (u)
            u->m_Selection.push_back(o);
    }
    NotifyListeners();
}

void SelectionManager::SelectSingle(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object") || Refused())
        return;
    // Picking the object that is already the only one selected makes no record and calls no
    // listener.
    if (m_Selection.size() == 1 && object->IsSelected()) {
        ZINT_ASSERT_TEXT(m_Selection[0] == object, "m_Selection[0]==object");
        return;
    }
    SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_SET) : nullptr;
    DeselectAll(u ? &u->m_PrevSelection : nullptr);
    Select(object);
    if (u) {
        // A lone object goes into its own field and the vector stays empty; Undo and Redo look at
        // that field first to tell the two forms apart.
        u->m_SingleSelection = object;
        PushUndo(u);
    }
    NotifyListeners();
}

void SelectionManager::AddToSelection(ObjectClass* object)
{
    // Selecting an object twice is ignored here, which keeps it listed only once.
    if (!ZINT_CHECK_TEXT(object, "object") || Refused() || object->IsSelected())
        return;
    Select(object);
    if (SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_ADD) : nullptr) {
        u->m_SingleSelection = object;
        PushUndo(u);
    }
    NotifyListeners();
}

void SelectionManager::RemoveFromSelection(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object") || Refused() || !object->IsSelected())
        return;
    auto it = std::find(m_Selection.begin(), m_Selection.end(), object);
    if (!ZINT_CHECK_TEXT(it != m_Selection.end(), "k < nb"))
        return;
    // The place is taken before the erase, because undo puts the object back at this index:
    // removing B from A B C records 1.
    const int k = int(it - m_Selection.begin());
    ClearBit(object);
    m_Selection.erase(it);
    if (SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_REMOVE) : nullptr) {
        u->m_SingleSelection = object;
        u->m_SubSelectionIndex = k;
        PushUndo(u);
    }
    NotifyListeners();
}

void SelectionManager::ClearSelection()
{
    if (m_Locked || m_Selection.empty())
        return;
    // Reached only with something to clear, so no empty record gets onto the history.
    SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_CLEAR) : nullptr;
    DeselectAll(u ? &u->m_PrevSelection : nullptr);
    if (u)
        PushUndo(u);
    NotifyListeners();
}

// Hands each listed object of the nine classes to the visitor together with the class of its list.
// A visitor that returns false ends the whole walk, not just the current list. Classes without a
// list are passed over.
template <class Visit>
void SelectionManager::ForEachCovered(Visit&& visit) const
{
    // The lists' dense arrays: the object and its flag word, without a read of the object's memory.
    World* world = GetWorld();
    if (!world)
        return;
    for (uint32_t id : kCoveredLists)
        if (const ObjectList* list = world->GetObjectList(id))
            if (!list->ForEachListed([&](const ListedObject& entry) { return visit(id, entry); }))
                return;
}

bool SelectionManager::HasUnselectedObjects() const
{
    bool found = false;
    // The result is overwritten at every entry, so the walk has to stop at the first match for the
    // answer to stay true.
    ForEachCovered([&](uint32_t, const ListedObject& entry) {
        found = !(*entry.flags & (OBJ_FLAG_SELECTED | OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN));
        return !found;
    });
    return found;
}

void SelectionManager::SelectAll()
{
    // The categories Hide by Category hides are not selected either. Every object of a list has the
    // list's class.
    const uint32_t shown = GetVisibleKindMask(~0u);
    // Used by both walks below, so the second takes exactly the kind of object the first one
    // looked for. Class-2 areas have no kind bit and cannot be hidden by category, hence the case
    // for 0.
    const auto takes = [shown](uint32_t classId, uint32_t flags) {
        const uint32_t bit = SelectionKindBitOfClass(classId);
        return !(flags & (OBJ_FLAG_SELECTED | OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN)) && (bit == 0 || (shown & bit) != 0);
    };
    // This first walk stops at the first object that would be taken. Without it, a call that
    // selects nothing would still leave a record.
    bool any = false;
    ForEachCovered([&](uint32_t classId, const ListedObject& entry) {
        any = takes(classId, *entry.flags);
        return !any;
    });
    if (Refused() || !any)
        return;
    SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_ADD) : nullptr;
    if (u)
        PushUndo(u);
    // New objects go behind those already selected and into the record in the same order, so undo
    // can take them off the end one by one.
    ForEachCovered([&](uint32_t classId, const ListedObject& entry) {
        if (!takes(classId, *entry.flags))
            return true;
        *entry.flags |= OBJ_FLAG_SELECTED;
        m_Selection.push_back(entry.object);
        if (u)
            u->m_Selection.push_back(entry.object);
        return true;
    });
    NotifyListeners();
}

void SelectionManager::SelectInvert()
{
    if (Refused())
        return;
    // Recorded as a replacement: the old selection is copied whole before it is moved away below,
    // and the new one is filled in during the walk.
    SelectUndo* u = m_RecordUndo ? NewSelectUndo(UNDO_SET) : nullptr;
    if (u) {
        u->m_PrevSelection = m_Selection;
        PushUndo(u);
    }
    // Objects of the lists not walked (triggers, AI areas, effects, lights) are deselected too, so the
    // bits and the array agree afterwards.
    std::vector<ObjectClass*> previous = std::move(m_Selection);
    // A moved-from vector has no promised content, so it is emptied explicitly before new objects
    // go in.
    m_Selection.clear();
    // The old selection loses the bit after its objects were visited. While it runs in walk order (as
    // after Select All) each of its objects is done at its visit, so no second pass over the objects'
    // memory is needed; from the first object out of that order on, the rest is done after the walk.
    size_t inOrder = 0;
    // With A B C D in walk order and A C selected, A and C lose the bit at their visits, B and D
    // gain it, and the selection becomes B D. Had the old order been C A, only C would match in
    // order, and A would go through the loop after the walk.
    ForEachCovered([&](uint32_t, const ListedObject& entry) {
        uint32_t& flags = *entry.flags;
        ObjectClass* o = entry.object;
        // Selected objects lose the bit even when hidden or frozen; those flags only keep
        // unselected objects from being taken in.
        if (flags & OBJ_FLAG_SELECTED) {
            flags &= ~uint32_t(OBJ_FLAG_SELECTED);
        } else if (!(flags & (OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN))) {
            flags |= OBJ_FLAG_SELECTED;
            m_Selection.push_back(o);
            if (u)
                u->m_Selection.push_back(o);
        }
        if (inOrder < previous.size() && previous[inOrder] == o) {
            flags &= ~uint32_t(OBJ_FLAG_SELECTED);
            ++inOrder;
        }
        return true;
    });
    // Objects of the old selection outside the nine lists (or out of walk order) lose the bit here.
    for (size_t i = inOrder; i < previous.size(); ++i)
        ClearBit(previous[i]);
    NotifyListeners();
}

void SelectionManager::SelectInRect(const ScreenRect& r, int mode, uint32_t kindMask)
{
    // The mode is also passed on as the type of the undo record below, so the SELRECT values have
    // to stay equal to UNDO_SET, UNDO_ADD and UNDO_REMOVE.
    if (Refused() || mode < SELRECT_REPLACE || mode > SELRECT_REMOVE)
        return;
    // All bits set means "as the editor is set up": the pick filter less the kinds that are not
    // shown. Any other mask is used as given.
    if (kindMask == 0xFFFFFFFFu)
        kindMask = GetVisibleKindMask(m_PickFilter);
    ScreenRect rect = r;
    // A drag may run in any direction. From (200,150) to (50,40) it becomes left 50, top 40, right
    // 200, bottom 150.
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    World* world = GetWorld();
    RenderView* view = world ? dynamic_cast<RenderView*>(world->GetActiveView()) : nullptr;
    if (!ZINT_CHECK_TEXT(view, "view"))
        return;
    RectVolume volume;
    if (!view->GetRectSelectionVolume(rect, volume))
        return;
    if (!world->HasQuadTree())
        return;
    QuadTree& tree = world->GetQuadTree();

    // Made after the last early return, so no record is left behind by a call that gives up. It is
    // pushed only at the end, once it is known whether anything changed.
    SelectUndo* u = m_RecordUndo ? NewSelectUndo(mode) : nullptr;
    bool changed = false;
    if (mode == SELRECT_REPLACE) {
        // Replacing by an empty rectangle is a change too if something was selected, since the old
        // selection is gone either way.
        changed = !m_Selection.empty();
        DeselectAll(u ? &u->m_PrevSelection : nullptr);
    }

    // Removal: original indices by object (made at the first hit), and how many were removed below
    // each, so every index is the one the object had at the moment it was removed, without shifting the
    // array per object.
    SelectionIndexTable position;
    // Stays null until the first removal. The array itself is left alone until the walk is over,
    // so the original indices hold throughout.
    std::unique_ptr<RemovedCounter> removed;
    std::vector<int32_t> removedOriginal;
    const int32_t frame = int32_t(world->GetFrameNumber());
    // Each entry is taken while the tree's walk has just read it.
    const auto consider = [&](QuadTreeData& entry) {
        if (entry.m_FrameId != frame)
            return;
        // Leaves keys 0, 1, 3, 4 and 6 to 10, the same ones PickObject tests.
        const int key = entry.m_Key;
        if (key == 2 || key == 5 || key > 10)
            return;
        auto* o = static_cast<ObjectClass*>(entry.m_Owner);
        if (!o || !Selectable(o))
            return;
        if (mode == SELRECT_ADD && o->IsSelected())
            return;
        if (mode == SELRECT_REMOVE && !o->IsSelected())
            return;
        // The tree only narrows the search by a box; this tests the object against the volume
        // itself, after the cheaper tests of flags and mode.
        if (!view->HitTestRectVolume(volume, o))
            return;
        if (mode == SELRECT_REMOVE) {
            if (!removed) {
                position.Assign(m_Selection);
                removed = std::make_unique<RemovedCounter>(m_Selection.size());
            }
            int32_t* slot = position.Find(o);
            if (!ZINT_CHECK_TEXT(slot && *slot >= 0, "k < nk"))
                return;
            const int original = *slot;
            *slot = -1;
            ClearBit(o);
            if (u) {
                // Of A B C D, removing B and then D records 1 and 2: D was at 3, but one object
                // below it had gone already. The original indices 1 and 3 are kept beside them,
                // and the vectors of the record run in parallel.
                u->m_Indices.push_back(original - removed->Below(size_t(original)));
                u->m_OriginalIndices.push_back(original);
                u->m_Selection.push_back(o);
                // The address of the flag word is kept so that undo and redo can change the bit
                // without going through the object.
                u->m_FlagWords.push_back(o->GetFlagWord());
            }
            // Marked only after its own index was worked out. The counter then shifts the objects
            // removed later.
            removed->Mark(size_t(original));
            removedOriginal.push_back(original);
        } else {
            // Entries spanning several cells may be reported more than once.
            if (o->IsSelected())
                return;
            Select(o);
            if (u)
                u->m_Selection.push_back(o);
        }
        changed = true;
    };
    const struct {
        uint32_t kinds;
        unsigned channel;
    } channels[] = {{kChannel0Kinds, 0}, {kChannel2Kinds, 2}, {kChannel3Kinds, 3}, {kChannel1Kinds, 1}};
    // An entry is in one channel: once every entry was reported, the other channels have none left.
    int found = 0;
    for (const auto& c : channels)
        if ((kindMask & c.kinds) && found < tree.GetEntryCount())
            found += tree.VisitBoxByMask(volume.queryBox, c.channel, kindMask, consider);
    if (!removedOriginal.empty()) {
        // The removed are known by their original index: the rest stay, in order, without a read of
        // each object's bit.
        std::vector<char> gone(m_Selection.size(), 0);
        // Marks by original index first and copies the rest in a single pass, so the cost does not
        // grow with the number removed times the size of the selection.
        for (int32_t index : removedOriginal)
            gone[size_t(index)] = 1;
        std::vector<ObjectClass*> kept;
        kept.reserve(m_Selection.size() - removedOriginal.size());
        for (size_t i = 0; i < m_Selection.size(); ++i)
            if (!gone[i])
                kept.push_back(m_Selection[i]);
        m_Selection = std::move(kept);
    }
    // A record of a call that changed nothing goes straight back to the pool instead of adding an
    // empty step to the history.
    if (u) {
        if (changed)
            PushUndo(u);
        else
            m_UndoPool->Free(u);
    }
    NotifyListeners();
}

// Finds an object along the segment without changing the selection; the caller decides what to do
// with it. The quad tree gives rough candidates from up to four channels, then the objects
// themselves are asked for their hit. Null means no world, no tree or no hit.
ObjectClass* SelectionManager::PickObject(const Vector3& origin, const Vector3& direction, float length,
                                          uint32_t kindMask)
{
    if (kindMask == 0xFFFFFFFFu)
        kindMask = GetVisibleKindMask(m_PickFilter);
    World* world = GetWorld();
    if (!world || !world->HasQuadTree())
        return nullptr;
    QuadTree& tree = world->GetQuadTree();
    const Vector3 end = origin + direction * length;
    int n = 0;
    // Channel 0 is queried with 1 and the others with 2, the two values the loop below tells apart
    // in hit.value.
    if (kindMask & kChannel0Kinds)
        n += tree.QuerySegment(origin, end, m_PickHits.get(), kPickHitCount, 1, 0, kindMask);
    // Each further query writes behind the hits so far and is told only the room left, so the
    // total stays within the buffer: after 1000 hits it may add 24.
    if ((kindMask & kChannel2Kinds) && n < kPickHitCount)
        n += tree.QuerySegment(origin, end, m_PickHits.get() + n, kPickHitCount - n, 2, 2, kindMask);
    if ((kindMask & kChannel3Kinds) && n < kPickHitCount)
        n += tree.QuerySegment(origin, end, m_PickHits.get() + n, kPickHitCount - n, 2, 3, kindMask);
    if ((kindMask & kChannel1Kinds) && n < kPickHitCount)
        n += tree.QuerySegment(origin, end, m_PickHits.get() + n, kPickHitCount - n, 2, 1, kindMask);
    if (n == 0)
        return nullptr;
    // The queries ran channel by channel, so their hits are nearest first only after this sort
    // across all of them.
    std::sort(m_PickHits.get(), m_PickHits.get() + n,
              [](const SegmentHit& a, const SegmentHit& b) { return a.distance < b.distance; });

    ObjectClass* best = nullptr;
    Vector3 bestPoint;
    float bestDist = 0.0f;
    for (int i = 0; i < n; ++i) {
        const SegmentHit& hit = m_PickHits[size_t(i)];
        QuadTreeData* entry = hit.data;
        if (!entry || !entry->m_WorldAABB)
            continue;
        const Box3& box = *entry->m_WorldAABB;
        if (best && bestDist < (box.max - origin).GetSquaredLength() && bestDist < (box.min - origin).GetSquaredLength() &&
            !box.ContainsPoint(bestPoint))
            continue;
        auto* o = static_cast<ObjectClass*>(entry->m_Owner);
        // Hidden and frozen objects are dropped before the costlier ray test and do not block what
        // lies behind them.
        if (!o || !Selectable(o))
            continue;
        Vector3 p;
        float d = 0.0f;
        bool ok = false;
        if (hit.value == 1) {
            if (entry->m_Key == 0) {
                if (IWorldBrush* brush = dynamic_cast<IWorldBrush*>(o)) {
                    ok = brush->RayIntersect(origin, direction, length, &p, 0, nullptr);
                    d = (p - origin).GetSquaredLength();
                }
            } else if (entry->m_Key == 1) {
                ok = o->RayCast(origin, direction, length, &p, &d);
            }
        } else if (hit.value == 2) {
            const int key = entry->m_Key;
            if (key == 3 || key == 4 || (key >= 6 && key <= 10)) {
                ok = o->RayCast(origin, direction, length, &p, &d);
                d = (p - origin).GetSquaredLength();
            }
        } else {
            ZINT_ASSERT_TEXT(false, "0");
        }
        // An equal value does not replace the best, so of two ties the one earlier in the sorted
        // order stays.
        if (ok && (!best || d < bestDist)) {
            best = o;
            bestPoint = p;
            bestDist = d;
        }
    }
    return best;
}

// ---- drawing ----

void GetBox3LineSegments(const Box3& box, Vector3 out[48])
{
    // The bits of the corner number choose the maximum in x, y and z: corner 5 is binary 101, so
    // it is max.x, min.y, max.z.
    Vector3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = Vector3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
    int n = 0;
    // Corners whose indices differ in one bit share an edge.
    for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1) {
            // Going only from a clear bit to a set one visits each of the 12 edges once. With four
            // points per edge that fills the 48 places of the array exactly.
            const int b = a | bit;
            if (b == a)
                continue;
            const Vector3 quarter = (c[b] - c[a]) * 0.25f;
            out[n++] = c[a];
            out[n++] = c[a] + quarter;
            out[n++] = c[b];
            out[n++] = c[b] - quarter;
        }
}

void DrawBox3Lines(const Box3& box, uint32_t argb)
{
    RenderServer* server = g_pRenderSg;
    if (!server)
        return;
    Vector3 points[48];
    GetBox3LineSegments(box, points);
    // 48 points are 24 separate lines. If the batch cannot be opened, EndPrimitives must not be
    // reached either.
    if (!server->BeginPrimitives(D3DPT_LINELIST, 48))
        return;
    for (const Vector3& p : points)
        server->AddVertex(p.x, p.y, p.z, argb);
    server->EndPrimitives();
}

void SelectionManager::RenderSelectionBoxes()
{
    RenderServer* server = g_pRenderSg;
    if (m_Selection.empty() || !server)
        return;
    // Texture, shaders and fog are switched off so the lines come out in the plain vertex colour.
    server->SetTexture(0, nullptr);
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetRenderState(D3DRS_FOGENABLE, 0);
    const Matrix identity;
    // The cast relies on Matrix having the same memory layout as D3DXMATRIX; AsD3D below depends
    // on it as well.
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    for (ObjectClass* o : m_Selection) {
        Box3 box;
        o->GetAABB(&box);
        DrawBox3Lines(box, 0xFFFFFFFFu);
    }
}

namespace {
constexpr uint32_t kHighlightColor = 0x50C80000u;   // alpha 0x50, red 0xC8
// Factor of half a percent by which the highlight's near or far distance is moved out.
constexpr float kHighlightNearer = 1.005f;
const D3DXMATRIX* AsD3D(const Matrix& m) { return reinterpret_cast<const D3DXMATRIX*>(&m); }
} // namespace

// Draws the models of the selected brushes and entities a second time, as a translucent red tint
// over the scene. The steps are to set the state, shift the projection slightly, draw, and put the
// state back for whatever is drawn next.
void SelectionManager::RenderSelectionHighlight()
{
    RenderServer* server = g_pRenderSg;
    World* world = GetWorld();
    IRenderView* view = world ? world->GetActiveView() : nullptr;
    Camera* camera = view ? view->GetCamera() : nullptr;
    IDirect3DDevice9* device = server ? server->GetDevice() : nullptr;
    // Everything needed is checked before the first state is touched, so this return has nothing
    // to restore.
    if (m_Selection.empty() || !device || !camera)
        return;
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    server->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The tint is only an overlay and must not alter the depth buffer.
    server->SetZWrite(false);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Stage 0 takes colour and alpha from the texture factor alone, so each model comes out in the
    // one highlight colour whatever its material is.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    server->SetRenderState(D3DRS_TEXTUREFACTOR, kHighlightColor);
    // A little nearer than the scene: a perspective view moves its near distance out, an orthographic
    // one its far distance.
    const Matrix own = camera->GetProjectionMatrix();
    // With near 1 and far 1000, a point at distance 10 has depth 0.9009 in the scene and about
    // 0.9004 here. The small lead keeps the tint from flickering against the same surface drawn
    // before.
    if (camera->GetProjectionKind() == Camera::kPerspective) {
        Matrix nearer = own;
        const float zNear = camera->GetNearPlane() * kHighlightNearer, zFar = camera->GetFarPlane();
        const float scale = zFar / (zFar - zNear);
        nearer.m[2][2] = scale;
        nearer.m[3][2] = -zNear * scale;
        server->SetTransform(D3DTS_PROJECTION, AsD3D(nearer));
    } else {
        const float zFar = camera->GetFarPlane();
        // The camera is changed only long enough to read its matrix and gets its far distance back
        // at once, since others use the same camera. A larger far distance lowers every depth a
        // little.
        camera->SetFarPlane(zFar * kHighlightNearer);
        server->SetTransform(D3DTS_PROJECTION, AsD3D(camera->GetProjectionMatrix()));
        camera->SetFarPlane(zFar);
    }
    for (ObjectClass* o : m_Selection) {
        const uint32_t classId = o->GetClassID();
        // Other classes get no tint; RenderSelectionBoxes draws a box for them like for any
        // selected object.
        if (classId != OBJ_CLASSID_BRUSH && classId != OBJ_CLASSID_ENTITY)
            continue;
        // The model interface is reached by a cast that may fail, and an instance may have no
        // drawn model; either way the object is left out.
        auto* drawn = dynamic_cast<IWorldModelInstance*>(o);
        if (ZmfModelContext* instance = drawn ? drawn->GetDrawnModelInstance() : nullptr)
            instance->DrawImmediate(*server);
    }
    // Undoes the constant colour, the blending, the shifted projection and the depth write lock.
    // Left in place, they would tint and misplace the draws that follow.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    server->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    server->SetTransform(D3DTS_PROJECTION, AsD3D(own));
    server->SetZWrite(true);
}

// ---- raw operations ----

void SelectionManager::Reset(bool clearFlags)
{
    // With false the bits stay set on the objects, and clearing them is then up to the caller.
    if (clearFlags)
        for (ObjectClass* o : m_Selection)
            ClearBit(o);
    m_Selection.clear();
}

void SelectionManager::AppendObject(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object"))
        return;
    // Only the array grows; the bit is not set here. ReplaceSelection, for one, sets it just
    // before this call.
    m_Selection.push_back(object);
}

void SelectionManager::InsertObject(int index, ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object") || !ZINT_CHECK_TEXT(index >= 0, "index>=0"))
        return;
    // An index past the end appends: 9 in a selection of 3 inserts at 3. The selected bit is left
    // as it was.
    m_Selection.insert(m_Selection.begin() + std::min<ptrdiff_t>(index, ptrdiff_t(m_Selection.size())), object);
}

// Takes the object out of the array but leaves its bit alone. Returns the place it had, or -1 when
// it was not listed.
int SelectionManager::RemoveObject(ObjectClass* object)
{
    auto it = std::find(m_Selection.begin(), m_Selection.end(), object);
    if (it == m_Selection.end())
        return -1;
    const int k = int(it - m_Selection.begin());
    m_Selection.erase(it);
    return k;
}

// The bit is cleared only if the object was listed. The returned place can be handed to
// SelectAgain later to put the object back where it was.
int SelectionManager::DeselectObject(ObjectClass* object)
{
    const int k = RemoveObject(object);
    if (k >= 0)
        ClearBit(object);
    return k;
}

// Counterpart of DeselectObject. An object that is selected already is ignored, so it cannot get
// into the array twice.
void SelectionManager::SelectAgain(int index, ObjectClass* object)
{
    if (!object || object->IsSelected())
        return;
    SelectBit(object);
    InsertObject(index, object);
}

// ---- named selections ----

const char* SelectionManager::GetNamedSelectionName(int index) const
{
    // The pointer leads into the stored name and holds only until the named selections change.
    return index >= 0 && size_t(index) < m_NamedSelections.size() ? m_NamedSelections[size_t(index)].name.c_str()
                                                                   : nullptr;
}

const SelectionManager::NamedSelection* SelectionManager::FindNamedSelection(const char* name) const
{
    if (!name)
        return nullptr;
    for (const NamedSelection& n : m_NamedSelections)
        if (n.name == name)
            return &n;
    return nullptr;
}

// True only when a new entry was made. An existing name is extended by the objects it lacks and
// gives false, as do an empty selection and a null name.
bool SelectionManager::CreateNamedSelection(const char* name)
{
    if (m_Selection.empty() || !name)
        return false;
    if (auto* existing = const_cast<NamedSelection*>(FindNamedSelection(name))) {
        // A lookup by object, so that extending a large entry does not search all its members for
        // each selected object. New members are added to it as well.
        std::unordered_map<const ObjectClass*, bool> held;
        for (const NamedEntry& e : existing->entries)
            held[e.object] = true;
        for (ObjectClass* o : m_Selection)
            if (!held.count(o)) {
                existing->entries.push_back({o->GetClassID(), o, 0});
                held[o] = true;
            }
        return false;
    }
    NamedSelection n;
    n.name = name;
    n.entries.reserve(m_Selection.size());
    for (ObjectClass* o : m_Selection)
        n.entries.push_back({o->GetClassID(), o, 0});
    // Live objects are stored with a key of 0; the key matters only for entries without an object,
    // which come from LoadNamedSelections.
    m_NamedSelections.push_back(std::move(n));
    return true;
}

void SelectionManager::DeleteNamedSelection(const char* name)
{
    if (!name)
        return;
    auto it = std::find_if(m_NamedSelections.begin(), m_NamedSelections.end(),
                           [&](const NamedSelection& n) { return n.name == name; });
    if (it != m_NamedSelections.end())
        m_NamedSelections.erase(it);
}

void SelectionManager::SelectNamed(const char* name)
{
    if (Refused())
        return;
    const NamedSelection* n = FindNamedSelection(name);
    World* world = GetWorld();
    if (!n || !world)
        return;
    std::vector<ObjectClass*> list;
    int unselected = 0;
    for (const NamedEntry& e : n->entries) {
        // The world is asked whether it still holds the object before IsFrozen reads it, because
        // the stored pointer may outlive the object. Frozen objects and entries without an object
        // are left out.
        if (!e.object || !world->ContainsObject(e.object, int(e.classId)) || e.object->IsFrozen())
            continue;
        list.push_back(e.object);
        if (!e.object->IsSelected())
            ++unselected;
    }
    // If all are selected already and the counts agree, the selection is this very set, and
    // replacing it would only add an empty step to the history.
    if (list.empty() || (unselected == 0 && list.size() == m_Selection.size()))
        return;
    SetSelection(list);
}

bool SelectionManager::SaveNamedSelections(FILE* file) const
{
    World* world = GetWorld();
    // The count includes selections that turn out empty below. Each of them still writes its zero,
    // so the reader's loop stays in step.
    bool ok = WriteU32(file, uint32_t(m_NamedSelections.size()));
    for (const NamedSelection& n : m_NamedSelections) {
        // An object deleted since the selection was named is not written.
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (const NamedEntry& e : n.entries) {
            // An entry that was not resolved on load is written back with the key it was read
            // with, so it survives loading and saving.
            if (!e.object)
                pairs.emplace_back(e.classId, e.storedKey);
            else if (!world || world->ContainsObject(e.object, int(e.classId)))
                pairs.emplace_back(e.classId, e.object->GetHandle());
        }
        // Once a write has failed, ok stays false and the short circuit keeps the later writes
        // from running.
        ok = ok && WriteU32(file, uint32_t(pairs.size()));
        // A selection without pairs has no name in the file; the loader skips it in the same way
        // on a zero count.
        if (pairs.empty())
            continue;
        ok = ok && WriteFileString(file, n.name.c_str());
        for (const auto& [classId, key] : pairs)
            ok = ok && WriteU32(file, classId) && WriteU32(file, key);
    }
    return ok;
}

bool SelectionManager::ReadNamedSelections(FILE* file, size_t size)
{
    World* world = GetWorld();
    if (!world)
        return false;
    const LevelFileData& files = world->GetLevelFiles();
    // The loader gets the world's knowledge as two functions: one finds the object for a stored
    // key, the other tells whether the level kept the data of a class it did not turn into
    // objects.
    return LoadNamedSelections(
        file, size, [&](uint32_t key, uint32_t classId) { return world->FindObjectByOldPointer(key, int(classId)); },
        [&](uint32_t classId) { return files.FindKept(ObjectChunkId(classId)) != nullptr; });
}

bool SelectionManager::LoadNamedSelections(FILE* file, size_t size, const ObjectResolver& resolve,
                                           const KeptClassTest& kept)
{
    ZINT_ASSERT_TEXT(m_NamedSelections.empty(), "m_NamedSelections.size() == 0");
    const long start = std::ftell(file);
    // The bytes left of this block, counted from where reading began and held at 0 when the file
    // position is past its end.
    auto remaining = [&] { return size - std::min(size, size_t(std::ftell(file) - start)); };
    uint32_t count = 0;
    if (!ReadU32(file, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        if (!ReadU32(file, n))
            return false;
        if (n == 0)
            continue;
        String name;
        // A pair takes 8 bytes, so with 100 bytes left at most 12 fit. A larger count is refused
        // before the loop tries to read it. Selections read up to then stay in the list.
        if (!ReadFileString(file, name, int(kNameLimit + 1)) || n > remaining() / 8) {
            LogPrint("WARNING: Named selection cut short; the rest is not read");
            return false;
        }
        NamedSelection sel;
        sel.name = name.GetText();
        bool live = false;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t classId = 0, key = 0;
            if (!ReadU32(file, classId) || !ReadU32(file, key))
                return false;
            // A key that leads to an object becomes a live entry. Otherwise it is kept with its
            // key if the class was kept, for the next save, and dropped if not.
            if (ObjectClass* o = resolve ? resolve(key, classId) : nullptr) {
                sel.entries.push_back({classId, o, 0});
                live = true;
            } else if (kept && kept(classId)) {
                sel.entries.push_back({classId, nullptr, key});
            }
        }
        // A selection of which nothing could be resolved or kept is not added at all.
        if (live || !sel.entries.empty())
            m_NamedSelections.push_back(std::move(sel));
    }
    return true;
}

// ---- undo records ----

void SelectionManager::SelectUndo::Release()
{
    if (!ZINT_CHECK_TEXT(m_Mgr != nullptr, "m_Mgr!=NULL"))
        return;
    m_Selection.clear();
    m_PrevSelection.clear();
    // Hands the record back to the pool it came from, where NewSelectUndo may give it out again;
    // it must not be used after this.
    m_Mgr->m_UndoPool->Free(this);
}

// Repeats the recorded change on a selection that has to be as it was before that change. The
// checks compare it with the record, and a mismatch in a removal leaves the affected objects as
// they are.
void SelectionManager::SelectUndo::Redo()
{
    SelectionManager& mgr = *m_Mgr;
    std::vector<ObjectClass*>& sel = mgr.m_Selection;
    switch (m_Type) {
    case UNDO_SET:
        ZINT_ASSERT_TEXT(sel.size() == m_PrevSelection.size(), "nbSelect==m_PrevSelection.Size()");
        // Nothing is collected this time, because the record already holds the previous selection
        // from the first run.
        mgr.DeselectAll(nullptr);
        if (m_SingleSelection)
            mgr.Select(m_SingleSelection);
        else
            for (ObjectClass* o : m_Selection)
                mgr.Select(o);
        break;
    // Appends in the recorded order, so a later undo finds the same objects at the end again.
    case UNDO_ADD:
        if (m_SingleSelection)
            mgr.Select(m_SingleSelection);
        else
            for (ObjectClass* o : m_Selection)
                mgr.Select(o);
        break;
    case UNDO_REMOVE:
        if (m_SingleSelection) {
            const size_t k = size_t(m_SubSelectionIndex);
            if (!ZINT_CHECK_TEXT(k < sel.size() && sel[k] == m_SingleSelection,
                                 "m_Mgr->m_Selection[m_SubSelectionIndex] == m_SingleSelection"))
                break;
            ClearBit(m_SingleSelection);
            sel.erase(sel.begin() + ptrdiff_t(k));
        } else {
            // The selection is the one before the removal: drop the recorded objects in one pass, by
            // their index (the objects' memory is not read).
            std::vector<char> gone(sel.size(), 0);
            // Nothing has been removed yet at this point, so the original indices apply, not the
            // ones shifted by earlier removals.
            for (size_t i = 0; i < m_Selection.size(); ++i) {
                const size_t k = size_t(m_OriginalIndices[i]);
                if (!ZINT_CHECK_TEXT(k < sel.size() && sel[k] == m_Selection[i],
                                     "m_Mgr->m_Selection[index] == m_Selection[i]"))
                    continue;
                *m_FlagWords[i] &= ~uint32_t(OBJ_FLAG_SELECTED);
                gone[k] = 1;
            }
            // Compacts in place: the write position cannot pass the read position. A B C D with 1
            // and 3 gone becomes A C.
            size_t kept = 0;
            for (size_t k = 0; k < sel.size(); ++k)
                if (!gone[k])
                    sel[kept++] = sel[k];
            sel.resize(kept);
        }
        break;
    case UNDO_CLEAR:
        ZINT_ASSERT_TEXT(sel.size() == m_PrevSelection.size(), "nbSelect == m_PrevSelection.Size()");
        mgr.DeselectAll(nullptr);
        break;
    default:
        ZINT_ASSERT_TEXT(false, "0");
    }
    mgr.NotifyListeners();
    RequestWorldRedraw();
}

// Takes the recorded change back and expects the selection as that change left it, which holds
// while records are undone in reverse order. Listeners and view are brought up to date at the end,
// also after a failed check.
void SelectionManager::SelectUndo::Undo()
{
    SelectionManager& mgr = *m_Mgr;
    std::vector<ObjectClass*>& sel = mgr.m_Selection;
    switch (m_Type) {
    case UNDO_SET:
        if (m_SingleSelection)
            ZINT_ASSERT_TEXT(!sel.empty() && sel[0] == m_SingleSelection,
                             "m_Mgr->m_Selection[0] == m_SingleSelection");
        else
            ZINT_ASSERT_TEXT(sel.size() == m_Selection.size(), "m_Mgr->m_Selection.Size() == m_Selection.Size()");
        mgr.DeselectAll(nullptr);
        for (ObjectClass* o : m_PrevSelection)
            mgr.Select(o);
        break;
    case UNDO_ADD:
        if (m_SingleSelection) {
            // The added object must still be the last one. If it is not, the selection is left
            // alone instead of losing some other object.
            if (!ZINT_CHECK_TEXT(!sel.empty() && sel.back() == m_SingleSelection,
                                 "m_Mgr->m_Selection[m_Mgr->m_Selection.Size()-1] == m_SingleSelection"))
                break;
            ClearBit(sel.back());
            sel.pop_back();
        } else {
            const size_t n = m_Selection.size();
            // Takes the added objects off the end, last one first, and stops at the first that
            // does not match the record.
            for (size_t i = 0; i < n && !sel.empty(); ++i) {
                if (!ZINT_CHECK_TEXT(sel.back() == m_Selection[n - 1 - i],
                                     "m_Mgr->m_Selection[ni] == m_Selection[nbSelected-1-i]"))
                    break;
                ClearBit(sel.back());
                sel.pop_back();
            }
        }
        break;
    case UNDO_REMOVE:
        if (m_SingleSelection) {
            // The recorded place is held to the present size, so a shorter selection gets the
            // object at its end.
            const size_t k = std::min(size_t(m_SubSelectionIndex), sel.size());
            SelectBit(m_SingleSelection);
            sel.insert(sel.begin() + ptrdiff_t(k), m_SingleSelection);
        } else {
            // Merge the removed objects back at their indices before the removal (the order the
            // reinsertion from the last removed to the first gives), in one pass.
            // Original indices are distinct places of the selection before the removal: each removed
            // object goes back to its place, the others fill the rest in order.
            const size_t total = sel.size() + m_Selection.size();
            // For each place of the old selection, the number of the removed object that belongs
            // there, or -1 for one that was not removed.
            std::vector<int32_t> at(total, -1);
            bool placed = true;
            for (size_t i = 0; i < m_Selection.size() && placed; ++i) {
                // A negative index becomes a huge number here and fails the range test. A place
                // claimed twice fails through at[k], and either case leads to the slower merge
                // below.
                const size_t k = size_t(uint32_t(m_OriginalIndices[i]));
                placed = k < total && at[k] < 0;
                if (placed)
                    at[k] = int32_t(i);
            }
            if (placed) {
                std::vector<ObjectClass*> merged;
                merged.reserve(total);
                size_t j = 0;
                // With A C left and B and D removed from 1 and 3, at is -1, 0, -1, 1 and the
                // result is A B C D. The places marked -1 are exactly as many as sel has objects,
                // so j stays in range.
                for (size_t k = 0; k < total; ++k) {
                    if (at[k] < 0) {
                        merged.push_back(sel[j++]);
                        continue;
                    }
                    *m_FlagWords[size_t(at[k])] |= OBJ_FLAG_SELECTED;
                    merged.push_back(m_Selection[size_t(at[k])]);
                }
                sel = std::move(merged);
                // Leaves the switch; what follows is only for indices that could not be placed.
                break;
            }
            // Indices that are not such places: in index order, each after as many of the others.
            std::vector<std::pair<int32_t, uint32_t>> back(m_Selection.size());
            for (size_t i = 0; i < m_Selection.size(); ++i)
                back[i] = {m_OriginalIndices[i], uint32_t(i)};
            std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<ObjectClass*> merged;
            merged.reserve(sel.size() + back.size());
            size_t j = 0;
            for (const auto& [index, i] : back) {
                // Remaining objects are moved over until the result is as long as the wanted
                // index, or until they run out; then the removed one follows.
                while (merged.size() < size_t(index) && j < sel.size())
                    merged.push_back(sel[j++]);
                *m_FlagWords[i] |= OBJ_FLAG_SELECTED;
                merged.push_back(m_Selection[i]);
            }
            while (j < sel.size())
                merged.push_back(sel[j++]);
            sel = std::move(merged);
        }
        break;
    case UNDO_CLEAR:
        ZINT_ASSERT_TEXT(sel.empty(), "m_Mgr->m_Selection.Size() == 0");
        // The selection is empty here, so adding the old objects one after the other restores
        // their order as well.
        for (ObjectClass* o : m_PrevSelection)
            mgr.Select(o);
        break;
    default:
        ZINT_ASSERT_TEXT(false, "0");
    }
    mgr.NotifyListeners();
    RequestWorldRedraw();
}

// Goes through the change that fits the number of objects when the manager is the editor's own, so
// undo and lock apply. Zero needs its own call, since SetSelection ignores an empty list.
void ReplaceSelection(ISelectionManager& sel, const std::vector<ObjectClass*>& objects)
{
    if (auto* manager = dynamic_cast<SelectionManager*>(&sel)) {
        if (objects.empty())
            manager->ClearSelection();
        else if (objects.size() == 1)
            manager->SelectSingle(objects[0]);
        else
            manager->SetSelection(objects);
        return;
    }
    // Other managers offer only the raw operations, so bit and array are set side by side here.
    // The old bits must be cleared first, or an object in both selections would end up without its
    // bit.
    sel.Reset(true);
    for (ObjectClass* object : objects) {
        object->SetFlag(OBJ_FLAG_SELECTED, true);
        sel.AppendObject(object);
    }
    // The raw operations call no listeners, so it is done once here after the last object is in.
    sel.NotifyListeners();
}

} // namespace Zint

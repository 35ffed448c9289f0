/*
 * Sets or clears one flag bit on objects and keeps an ordered list of the objects it flagged, with
 * undo. The freeze and hide tools differ only in the traits they pass to the shared base. Each
 * operation changes the bits and the list, fills a pooled record, pushes it and notifies the
 * listeners. Records find their objects by position in the list, so Undo and Redo rely on the list
 * being as the record left it, which holds when steps are undone and redone in history order.
 */
#include "Editing/FreezeHideTools.h"

#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <algorithm>
#include <unordered_set>

namespace Zint {

// ---- listeners ----

void ListenedWorldTool::RemoveListener(ListenerFn fn, void* context)
{
    // Both the function and the context must match, and every matching entry goes, so a listener
    // added twice is removed by one call.
    std::erase_if(m_Listeners, [&](const Listener& l) { return l.fn == fn && l.context == context; });
}

void ListenedWorldTool::NotifyListeners(int code)
{
    // A listener may add or remove listeners while it is told.
    const std::vector<Listener> listeners = m_Listeners;
    // The loop runs over the copy: a listener removed during the round is still called in it, and
    // one added waits for the next.
    for (const Listener& l : listeners)
        if (l.fn)
            l.fn(this, l.context, code);
}

// ---- the tool ----

namespace {

SelectionManager* AsSelectionManager(ISelectionManager& sm) { return dynamic_cast<SelectionManager*>(&sm); }

} // namespace

ObjectFlagTool::ObjectFlagTool(const Traits& traits, World* world)
    : m_Traits(traits), m_World(world), m_Pool(traits.poolBlock)
{
}

ObjectFlagTool::~ObjectFlagTool()
{
    // Records still in the history live in this tool's pool: give them up before the pool goes.
    if (m_Outstanding > 0)
        ClearUndoHistory();
}

World& ObjectFlagTool::GetWorld() const { return m_World ? *m_World : *World::GetSg(); }

void ObjectFlagTool::SetBit(ObjectClass* o, bool on) const { o->SetFlag(m_Traits.flag, on); }

void ObjectFlagTool::Reset()
{
    m_Objects.clear();
    NotifyListeners(0);
}

void ObjectFlagTool::OnObjectLoaded(ObjectClass* object)
{
    if (object && (object->GetFlags() & m_Traits.flag))
        AddFlagged(object);
}

void ObjectFlagTool::AddFlagged(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object"))
        return;
    m_Objects.push_back(object);
}

ObjectFlagTool::Record* ObjectFlagTool::GetUndoRecord(int32_t type)
{
    // The record may be null, so callers test it before each use. m_Index is the list length at
    // this moment, which is right only if the caller has not appended yet; ApplyUnselected asks
    // later and overwrites it. The outstanding count tells the destructor whether the history
    // still holds records of this tool.
    Record* r = m_Pool.Alloc();
    if (!r)
        return nullptr;
    ++m_Outstanding;
    r->m_Mgr = this;
    r->m_Type = type;
    r->m_Index = int32_t(m_Objects.size());
    r->m_NumObjects = 0;
    r->m_Pairs.clear();
    r->m_Objects.clear();
    return r;
}

void ObjectFlagTool::Push(Record* record)
{
    if (record)
        PushUndo(record);
}

void ObjectFlagTool::Finish() { NotifyListeners(0); }

// Objects that already carry the bit are skipped, so no object is listed twice.
void ObjectFlagTool::ApplySelected()
{
    ISelectionManager& sm = GetWorld().GetSelectionManager();
    const int n = sm.GetNumSelected();
    if (n == 0)
        return;
    Record* r = GetUndoRecord(REC_SELECTED);
    for (int i = 0; i < n; ++i) {
        ObjectClass* o = sm.GetSelected(i);
        if (!o)
            continue;
        // The record takes the whole selection, flagged or not, because undo has to select all of
        // it again; the list takes only the newly flagged. With 5 objects listed and 4 selected,
        // one of them already flagged, m_Index is 5, m_Objects holds 4 and m_NumObjects becomes 8
        // - 5 = 3.
        if (r)
            r->m_Objects.push_back(o);
        if (o->GetFlags() & m_Traits.flag)
            continue;
        SetBit(o, true);
        m_Objects.push_back(o);
    }
    if (r)
        r->m_NumObjects = int32_t(m_Objects.size()) - r->m_Index;
    sm.Reset(true);
    sm.NotifyListeners();
    Push(r);
    Finish();
}

void ObjectFlagTool::ApplyUnselected()
{
    std::vector<ObjectClass*> all;
    GetWorld().CollectAllObjects(all);
    const size_t before = m_Objects.size();
    for (ObjectClass* o : all) {
        if (!o || (o->GetFlags() & m_Traits.flag))
            continue;
        SetBit(o, true);
        m_Objects.push_back(o);
    }
    if (m_Objects.size() == before)
        return;
    // A record is asked for only once something has changed, so a call that flags nothing leaves
    // no undo step. The list has already grown by then, hence the index and count are set from its
    // earlier size.
    Record* r = GetUndoRecord(REC_UNSELECTED);
    if (r) {
        r->m_Index = int32_t(before);
        r->m_NumObjects = int32_t(m_Objects.size() - before);
        r->m_Objects.assign(m_Objects.begin() + ptrdiff_t(before), m_Objects.end());
    }
    Push(r);
    Finish();
}

void ObjectFlagTool::ClearAll()
{
    if (m_Objects.empty())
        return;
    Record* r = GetUndoRecord(REC_ALL);
    // Copied while the list is still full, in list order, so that undo can put back the same list
    // and older records find their positions unchanged.
    if (r)
        r->m_Objects = m_Objects;
    for (ObjectClass* o : m_Objects)
        SetBit(o, false);
    Push(r);
    m_Objects.clear();
    Finish();
}

void ObjectFlagTool::ApplyObjects(const std::vector<ObjectClass*>& objects)
{
    if (objects.empty())
        return;
    ISelectionManager& sm = GetWorld().GetSelectionManager();
    SelectionManager* sel = AsSelectionManager(sm);
    Record* r = GetUndoRecord(REC_OBJECTS_ON);
    for (ObjectClass* o : objects) {
        if (!o || (o->GetFlags() & m_Traits.flag))
            continue;
        SetBit(o, true);
        if (o->IsSelected()) {
            // Out of the selection with its bit cleared; undo selects it again at its place.
            const int index = sel ? sel->DeselectObject(o) : -1;
            // A negative index means there is no place in the selection to note. Only the object's
            // own flag is cleared, no pair is kept, and undo will not select the object again.
            if (index < 0)
                o->SetFlag(OBJ_FLAG_SELECTED, false);
            else if (r)
                r->m_Pairs.push_back({index, o});
        }
        m_Objects.push_back(o);
        if (r)
            r->m_Objects.push_back(o);
    }
    if (!r)
        return;
    r->m_NumObjects = int32_t(r->m_Objects.size());
    // When the named objects were all null or already flagged, the record goes back to the pool
    // instead of into the history, and the listeners are not told.
    if (r->m_NumObjects == 0) {
        r->Release();
        return;
    }
    if (!r->m_Pairs.empty())
        sm.NotifyListeners();
    Push(r);
    Finish();
}

// One pass over the list whatever the number of objects named. Only when the list names every
// listed object does it become the whole-list record.
void ObjectFlagTool::ClearObjects(const std::vector<ObjectClass*>& objects)
{
    // The set drops repeated names, and null is taken out, so covered counts list entries and not
    // arguments. Names that are not in the list have no effect.
    std::unordered_set<ObjectClass*> named(objects.begin(), objects.end());
    named.erase(nullptr);
    size_t covered = 0;
    for (ObjectClass* o : m_Objects)
        covered += named.count(o);
    if (!m_Objects.empty() && covered == m_Objects.size()) {
        ClearAll();
        return;
    }
    Record* r = GetUndoRecord(REC_OBJECTS_OFF);
    if (covered > 0) {
        size_t kept = 0;
        int32_t removed = 0;
        for (size_t i = 0; i < m_Objects.size(); ++i) {
            ObjectClass* o = m_Objects[i];
            auto it = named.find(o);
            if (it == named.end()) {
                // Compacts the list in place. kept never passes i, so no entry is overwritten
                // before it has been read, and the order of the remaining objects is unchanged.
                m_Objects[kept++] = o;
                continue;
            }
            named.erase(it);
            SetBit(o, false);
            o->SetFlag(OBJ_FLAG_SELECTED, false);
            // The index counts only the entries that stay in front of the object. Taking B and D
            // out of A, B, C, D stores 1 - 0 = 1 for B and 3 - 1 = 2 for D.
            if (r)
                r->m_Pairs.push_back({int32_t(i) - removed, o});
            ++removed;
        }
        m_Objects.resize(kept);
    }
    if (r && !r->m_Pairs.empty())
        Push(r);
    else if (r)
        r->Release();
    Finish();
}

// ---- records ----

const char* ObjectFlagTool::Record::GetName()
{
    if (!m_Mgr || m_Type < 0 || m_Type > 4)
        return "???";
    return m_Mgr->m_Traits.recordNames[m_Type];
}

void ObjectFlagTool::Record::Release()
{
    // The tool is kept in a local because m_Mgr is cleared first; a record without a tool makes
    // Undo, Redo and Release return early. The count has to drop with each Free, or the destructor
    // would clear the history for records that are already back.
    ObjectFlagTool* mgr = m_Mgr;
    m_Pairs.clear();
    m_Objects.clear();
    m_Mgr = nullptr;
    if (!mgr)
        return;
    --mgr->m_Outstanding;
    mgr->m_Pool.Free(this);
}

void ObjectFlagTool::Record::Undo()
{
    if (!m_Mgr)
        return;
    ObjectFlagTool& t = *m_Mgr;
    std::vector<ObjectClass*>& list = t.m_Objects;
    ISelectionManager& sm = t.GetWorld().GetSelectionManager();
    switch (m_Type) {
    case REC_SELECTED:
    case REC_UNSELECTED:
    case REC_OBJECTS_ON: {
        // The record's objects must be the tail of the list. With m_Index 5 and m_NumObjects 3 the
        // list must have 8 entries: 5 to 7 lose the bit and the list shrinks to 5. At any other
        // length the list is left alone.
        if (!ZINT_CHECK_TEXT(size_t(m_Index + m_NumObjects) == list.size(), "(m_Index+m_NumObjects) == m_Mgr->m_Frozen.size()"))
            break;
        for (size_t i = size_t(m_Index); i < list.size(); ++i)
            t.SetBit(list[i], false);
        list.resize(size_t(m_Index));
        if (m_Type == REC_SELECTED) {
            ZINT_ASSERT_TEXT(sm.GetNumSelected() == 0, "sm.GetNumSelected()==0");
            for (ObjectClass* o : m_Objects) {
                o->SetFlag(OBJ_FLAG_SELECTED, true);
                sm.AppendObject(o);
            }
            sm.NotifyListeners();
        } else if (m_Type == REC_OBJECTS_ON && !m_Pairs.empty()) {
            if (SelectionManager* sel = AsSelectionManager(sm))
                for (auto it = m_Pairs.rbegin(); it != m_Pairs.rend(); ++it)
                    sel->SelectAgain(it->index, it->object);
            sm.NotifyListeners();
        }
        break;
    }
    case REC_ALL:
        for (ObjectClass* o : m_Objects)
            t.SetBit(o, true);
        list = m_Objects;
        break;
    case REC_OBJECTS_OFF: {
        // Pairs hold positions after the removals before them: pair k was at index + k.
        std::vector<ObjectClass*> merged;
        merged.reserve(list.size() + m_Pairs.size());
        size_t k = 0, next = 0;
        while (next < list.size() || k < m_Pairs.size()) {
            // Rebuilds the list by merging. With A, C listed and pairs (1, B), (2, D): A is
            // copied, B goes in at size 1 = 1 + 0, C is copied because 2 + 1 is not 2, and D goes
            // in at size 3. Once the list runs out, the remaining pairs are appended whatever
            // their index.
            if (k < m_Pairs.size() && (size_t(m_Pairs[k].index) + k == merged.size() || next >= list.size())) {
                t.SetBit(m_Pairs[k].object, true);
                merged.push_back(m_Pairs[k++].object);
            } else {
                merged.push_back(list[next++]);
            }
        }
        list.swap(merged);
        break;
    }
    default:
        break;
    }
    t.Finish();
    RequestWorldRedraw();
}

void ObjectFlagTool::Record::Redo()
{
    if (!m_Mgr)
        return;
    ObjectFlagTool& t = *m_Mgr;
    std::vector<ObjectClass*>& list = t.m_Objects;
    ISelectionManager& sm = t.GetWorld().GetSelectionManager();
    switch (m_Type) {
    case REC_SELECTED: {
        ZINT_ASSERT_TEXT(list.size() == size_t(m_Index), "m_Mgr->m_Frozen.size() == m_Index");
        ZINT_ASSERT_TEXT(size_t(sm.GetNumSelected()) == m_Objects.size(), "sm.GetNumSelected()==m_NumObjects");
        // Works from the live selection, which Undo filled again from m_Objects, and skips flagged
        // objects as the first application did. The count is taken anew so that the next Undo
        // passes its length check.
        const int n = sm.GetNumSelected();
        for (int i = 0; i < n; ++i) {
            ObjectClass* o = sm.GetSelected(i);
            if (!o || (o->GetFlags() & t.m_Traits.flag))
                continue;
            t.SetBit(o, true);
            list.push_back(o);
        }
        sm.Reset(true);
        sm.NotifyListeners();
        m_NumObjects = int32_t(list.size()) - m_Index;
        break;
    }
    case REC_UNSELECTED:
    case REC_OBJECTS_ON: {
        ZINT_ASSERT_TEXT(list.size() == size_t(m_Index), "m_Mgr->m_Frozen.size() == m_Index");
        m_Index = int32_t(list.size());
        // m_Objects holds exactly the m_NumObjects entries that were appended the first time, so
        // the count needs no update here.
        for (ObjectClass* o : m_Objects) {
            t.SetBit(o, true);
            list.push_back(o);
        }
        if (m_Type == REC_OBJECTS_ON && !m_Pairs.empty()) {
            if (SelectionManager* sel = AsSelectionManager(sm))
                for (const Pair& p : m_Pairs) {
                    const int idx = sel->DeselectObject(p.object);
                    ZINT_ASSERT_TEXT(idx == p.index, "idx == m_FrozenIndex[j].Index");
                }
            sm.NotifyListeners();
        }
        break;
    }
    case REC_ALL:
        for (ObjectClass* o : m_Objects)
            t.SetBit(o, false);
        list.clear();
        break;
    case REC_OBJECTS_OFF: {
        size_t kept = 0, k = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            // Here i runs over the full list, where pair k stands at index + k: (2, D) as the
            // second pair is looked for at 3. If the object there is a different one, k stops
            // advancing, so that pair and those after it stay listed and the assertion below
            // fires.
            if (k < m_Pairs.size() && i == size_t(m_Pairs[k].index) + k && list[i] == m_Pairs[k].object) {
                t.SetBit(list[i], false);
                list[i]->SetFlag(OBJ_FLAG_SELECTED, false);
                ++k;
                continue;
            }
            list[kept++] = list[i];
        }
        ZINT_ASSERT_TEXT(k == m_Pairs.size(), "idx == m_FrozenIndex[j].Index");
        list.resize(kept);
        break;
    }
    default:
        break;
    }
    t.Finish();
    RequestWorldRedraw();
}

// ---- the two kinds ----

namespace {

// recordNames is indexed by RecordType, so entry 3 names the step that clears the bit on given
// objects and entry 4 the one that sets it.
const ObjectFlagTool::Traits kFreezeTraits{
    OBJ_FLAG_FROZEN, 2, 16, "Freeze",
    {"Freeze Selected", "Freeze UnSelected", "UnFreeze All", "UnFreeze", "Freeze"}};
const ObjectFlagTool::Traits kHideTraits{
    OBJ_FLAG_HIDDEN, 1, 64, "Hide",
    {"Hide Selected", "Hide UnSelected", "UnHide All", "Unhide", "Hide"}};

} // namespace

FreezeTool::FreezeTool(World* world) : ObjectFlagTool(kFreezeTraits, world) {}
HideTool::HideTool(World* world) : ObjectFlagTool(kHideTraits, world) {}

FreezeTool* GetFreezeTool(World& world) { return dynamic_cast<FreezeTool*>(world.GetFreezeTool()); }
HideTool* GetHideTool(World& world) { return dynamic_cast<HideTool*>(world.GetHideTool()); }

} // namespace Zint

// The one place where the set of selected level objects changes. The selection keeps selection order;
// an object is in it exactly when its OBJ_FLAG_SELECTED bit is set, and at most once. Every
// user-visible change is an undo record of its own kind (pooled), listeners are told after each
// change, and the lock state is broadcast to the message clients ('SMGR').
#pragma once

#include "World/MessageBus.h"
#include "World/WorldParts.h"

#include "Kernel/ItemArray.h"
#include "Undo/UndoInterface.h"
#include "Visibility/QuadTree.h"
#include "math/Box3.h"
#include "math/Vector3.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class World;
class SelectionManager;

using SelectionListenerFn = void (*)(SelectionManager* manager, void* context);

// Kind mask bits of picking and rectangle selection.
enum SelectKindMask : uint32_t {
    SELKIND_BRUSH = 0x1, SELKIND_OCCLUDER = 0x2, SELKIND_VISAREA = 0x4, SELKIND_PORTAL = 0x8,
    SELKIND_ENTITY = 0x10, SELKIND_SOUND = 0x20, SELKIND_TAGPOINT = 0x40, SELKIND_WAYPOINT = 0x80,
    SELKIND_TRIGGER = 0x100, SELKIND_AIAREA = 0x200, SELKIND_EFFECT = 0x400, SELKIND_LIGHT = 0x800,
};

// A rectangle in view client pixels.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

enum SelectRectMode : int { SELRECT_REPLACE = 0, SELRECT_ADD = 1, SELRECT_REMOVE = 2 };

class SelectionManager : public IMessageServer, public ISelectionManager {
public:
    class SelectUndo;
    enum UndoType : int32_t { UNDO_SET = 0, UNDO_ADD = 1, UNDO_REMOVE = 2, UNDO_CLEAR = 3 };

    struct NamedEntry {
        uint32_t classId = 0;
        ObjectClass* object = nullptr;   // null: an object of a kept chunk, known by its stored key
        uint32_t storedKey = 0;
    };
    struct NamedSelection {
        std::string name;
        std::vector<NamedEntry> entries;
    };
    // Finds a loaded object by its stored key and class ID (null: not there).
    using ObjectResolver = std::function<ObjectClass*(uint32_t key, uint32_t classId)>;
    // Whether an unresolved entry of the class is an object the level file kept unread.
    using KeptClassTest = std::function<bool(uint32_t classId)>;

    // The World is the current one (World::GetSg) when null.
    explicit SelectionManager(World* world = nullptr);
    ~SelectionManager() override;

    // ---- ISelectionManager ----
    int GetNumSelected() const override { return int(m_Selection.size()); }
    ObjectClass* GetSelected(int index) const override;
    void AppendObject(ObjectClass* object) override;
    void Reset(bool clearFlags) override;
    void DropObject(ObjectClass* object) override { DeselectObject(object); }
    void NotifyListeners() override;
    void ClearNamedSelections() override { m_NamedSelections.clear(); }
    void SetRecordUndo(bool on) override { m_RecordUndo = on; }
    bool HasNamedSelectionStore() const override { return true; }
    bool HasNamedSelections() const override { return !m_NamedSelections.empty(); }
    bool WriteNamedSelections(FILE* file) const override { return SaveNamedSelections(file); }
    bool ReadNamedSelections(FILE* file, size_t size) override;

    bool IsRecordingUndo() const { return m_RecordUndo; }
    const std::vector<ObjectClass*>& GetSelection() const { return m_Selection; }

    // ---- changes with undo and notification ----
    // Repeats in the list are dropped (the first occurrence is kept).
    void SetSelection(const std::vector<ObjectClass*>& objects);
    void SelectSingle(ObjectClass* object);
    void AddToSelection(ObjectClass* object);
    void RemoveFromSelection(ObjectClass* object);
    void ClearSelection();
    void SelectAll();
    void SelectInvert();
    void SelectInRect(const ScreenRect& rect, int mode, uint32_t kindMask);
    void SelectNamed(const char* name);

    // ---- raw operations (no undo, no notification) ----
    void InsertObject(int index, ObjectClass* object);
    // Removes the first occurrence; its former index, or -1. The bit is not touched.
    int RemoveObject(ObjectClass* object);
    // As RemoveObject, and clears the selected bit, so a tool that takes an object out of the selection
    // (freeze, hide) leaves no stale bit; its undo puts the object back with SelectAgain.
    int DeselectObject(ObjectClass* object);
    void SelectAgain(int index, ObjectClass* object);

    // ---- other ----
    bool HasUnselectedObjects() const;
    void SetLock(bool locked);
    bool IsLocked() const { return m_Locked; }
    void AddListener(SelectionListenerFn fn, void* context);
    void RemoveListener(SelectionListenerFn fn);
    uint32_t GetVisibleKindMask(uint32_t mask) const;
    void SetPickFilter(uint32_t mask) { m_PickFilter = mask; }
    uint32_t GetPickFilter() const { return m_PickFilter; }
    ObjectClass* PickObject(const Vector3& origin, const Vector3& direction, float length, uint32_t kindMask);

    // Draws every selected object's box as corner brackets in opaque white (nothing without a render
    // server or a selection).
    void RenderSelectionBoxes();
    // Draws the selected brushes and entities again in a translucent red over the scene, a little
    // nearer than the scene so the tint covers their surfaces; the states it changes are put back.
    void RenderSelectionHighlight();

    // ---- named selections ----
    int GetNumNamedSelections() const { return int(m_NamedSelections.size()); }
    const char* GetNamedSelectionName(int index) const;
    const NamedSelection* FindNamedSelection(const char* name) const;
    bool CreateNamedSelection(const char* name);
    void DeleteNamedSelection(const char* name);
    // The named-selection chunk's payload. Objects are written by their store key (the handle they
    // write as their old pointer).
    bool SaveNamedSelections(FILE* file) const;
    // Reads a payload of `size` bytes; counts are checked against it. Entries whose object is not found
    // are dropped, unless the class was kept unread, in which case they are written back as they were.
    bool LoadNamedSelections(FILE* file, size_t size, const ObjectResolver& resolve,
                             const KeptClassTest& kept = {});

    int GetUndoPoolFree() const;

private:
    friend class SelectUndo;
    World* GetWorld() const;
    bool Refused() const { return m_Locked && !m_Selection.empty(); }
    SelectUndo* NewSelectUndo(int32_t type);
    void Select(ObjectClass* object);
    void DeselectAll(std::vector<ObjectClass*>* into);
    // Visits the objects of the nine lists Select All and Select Invert cover, as visit(classId,
    // const ListedObject&), while the visitor returns true.
    template <class Visit>
    void ForEachCovered(Visit&& visit) const;

    World* m_World;
    std::vector<NamedSelection> m_NamedSelections;
    struct Listener {
        SelectionListenerFn fn;
        void* context;
    };
    std::vector<Listener> m_Listeners;
    bool m_Locked = false;
    std::vector<ObjectClass*> m_Selection;
    bool m_RecordUndo = true;
    std::unique_ptr<SegmentHit[]> m_PickHits;
    std::unique_ptr<ItemArray<SelectUndo>> m_UndoPool;
    uint32_t m_PickFilter = 0xFFFFFFFFu;
};

// The 24 segments of a box drawn as corner brackets: for each of the 12 edges, a quarter of its length
// from each end (48 points, two a segment).
void GetBox3LineSegments(const Box3& box, Vector3 out[48]);
// Draws them as one line list through the render server.
void DrawBox3Lines(const Box3& box, uint32_t argb);

class SelectionManager::SelectUndo : public IUndoInterface {
public:
    const char* GetName() override { return "Select"; }
    bool IsEdit() override { return false; }
    void Undo() override;
    void Redo() override;
    void Release() override;

    int32_t m_Type = 0;
    std::vector<ObjectClass*> m_Selection;
    std::vector<ObjectClass*> m_PrevSelection;
    ObjectClass* m_SingleSelection = nullptr;
    int32_t m_SubSelectionIndex = 0;
    // Per removed object of a multi-object removal: its index at the moment it was removed.
    std::vector<int32_t> m_Indices;
    // The same objects' indices in the selection before the removal (lets undo and redo run in one pass).
    std::vector<int32_t> m_OriginalIndices;
    // And their flag words: undo and redo set and clear the bits without a read of the objects.
    std::vector<uint32_t*> m_FlagWords;
    SelectionManager* m_Mgr = nullptr;
};

} // namespace Zint

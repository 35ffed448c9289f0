// The World's freeze and hide tools: each keeps the ordered list of the objects whose frozen (0x4) or
// hidden (0x2) bit it set, changes them as undo steps with pooled records, and tells its listeners (the
// command panel's pages) after every change. Both are one design over a flag bit.
#pragma once

#include "World/WorldParts.h"

#include "Kernel/ItemArray.h"
#include "Undo/UndoInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class ObjectClass;
class World;

// A World tool with listeners and the reserved queries.
class ListenedWorldTool : public IWorldTool {
public:
    using ListenerFn = void (*)(ListenedWorldTool* tool, void* context, int code);

    virtual int GetToolId() const = 0;
    // Reserved; no caller uses them.
    virtual bool Query(int slot) const { (void)slot; return false; }
    // The level's chunks were read: the pages reread the lists.
    void Refresh() override { NotifyListeners(0); }

    void AddListener(ListenerFn fn, void* context) { m_Listeners.push_back({fn, context}); }
    void RemoveListener(ListenerFn fn, void* context);
    void NotifyListeners(int code);

private:
    struct Listener {
        ListenerFn fn;
        void* context;
    };
    std::vector<Listener> m_Listeners;
};

// The common tool; FreezeTool and HideTool give its bit, names and pool size.
class ObjectFlagTool : public ListenedWorldTool {
public:
    enum RecordType : int32_t { REC_SELECTED = 0, REC_UNSELECTED = 1, REC_ALL = 2, REC_OBJECTS_OFF = 3, REC_OBJECTS_ON = 4 };

    struct Traits {
        uint32_t flag;
        int toolId;
        int poolBlock;
        const char* toolName;
        const char* recordNames[5];
    };

    class Record : public IUndoInterface {
    public:
        const char* GetName() override;
        void Undo() override;
        void Redo() override;
        void Release() override;

        ObjectFlagTool* m_Mgr = nullptr;
        int32_t m_Type = 0;
        int32_t m_Index = 0;
        int32_t m_NumObjects = 0;
        // (index in the list or the selection, object) pairs, ascending by index.
        struct Pair {
            int32_t index;
            ObjectClass* object;
        };
        std::vector<Pair> m_Pairs;
        std::vector<ObjectClass*> m_Objects;
    };

    ObjectFlagTool(const Traits& traits, World* world);
    ~ObjectFlagTool() override;

    const char* GetToolName() const override { return m_Traits.toolName; }
    int GetToolId() const override { return m_Traits.toolId; }
    // Empties the list without touching any object (the World drops its objects next).
    void Reset() override;
    // A loaded object that carries the tool's bit is listed.
    void OnObjectLoaded(ObjectClass* object) override;

    const std::vector<ObjectClass*>& GetObjects() const { return m_Objects; }
    uint32_t GetFlag() const { return m_Traits.flag; }
    int GetPoolFree() const { return m_Pool.GetNumUnused(); }
    int GetPoolBlocks() const { return m_Pool.GetNumBlocks(); }

protected:
    // An object already flagged while its level was read; no undo, no notification.
    void AddFlagged(ObjectClass* object);
    void ApplySelected();
    void ApplyUnselected();
    void ClearAll();
    void ApplyObjects(const std::vector<ObjectClass*>& objects);
    void ClearObjects(const std::vector<ObjectClass*>& objects);

private:
    friend class Record;
    World& GetWorld() const;
    Record* GetUndoRecord(int32_t type);
    void Push(Record* record);
    void SetBit(ObjectClass* o, bool on) const;
    void Finish();

    Traits m_Traits;
    World* m_World;
    std::vector<ObjectClass*> m_Objects;
    ItemArray<Record> m_Pool;
    int m_Outstanding = 0;
};

class FreezeTool : public ObjectFlagTool {
public:
    explicit FreezeTool(World* world = nullptr);
    const std::vector<ObjectClass*>& GetFrozen() const { return GetObjects(); }
    void AddFrozen(ObjectClass* object) { AddFlagged(object); }
    void FreezeSelected() { ApplySelected(); }
    void FreezeUnselected() { ApplyUnselected(); }
    void UnfreezeAll() { ClearAll(); }
    void FreezeObjects(const std::vector<ObjectClass*>& objects) { ApplyObjects(objects); }
    void UnfreezeObjects(const std::vector<ObjectClass*>& objects) { ClearObjects(objects); }
};

class HideTool : public ObjectFlagTool {
public:
    explicit HideTool(World* world = nullptr);
    const std::vector<ObjectClass*>& GetHidden() const { return GetObjects(); }
    void AddHidden(ObjectClass* object) { AddFlagged(object); }
    void HideSelected() { ApplySelected(); }
    void HideUnselected() { ApplyUnselected(); }
    void UnhideAll() { ClearAll(); }
    void HideObjects(const std::vector<ObjectClass*>& objects) { ApplyObjects(objects); }
    void UnhideObjects(const std::vector<ObjectClass*>& objects) { ClearObjects(objects); }
};

// The tools of the World (null while the World was made with other kinds).
FreezeTool* GetFreezeTool(World& world);
HideTool* GetHideTool(World& world);

} // namespace Zint

// The undo history: at most 16 records, the current one, a redo tail, named groups and listeners.
#pragma once

#include <cstddef>
#include <new>

namespace Zint {

class IUndoInterface;

// Told after one record was undone or redone.
class IUndoListener {
public:
    virtual void OnUndo(IUndoInterface* record) = 0;
    virtual void OnRedo(IUndoInterface* record) = 0;
    virtual ~IUndoListener() = default;
};

// One change that can be taken back.
class IUndoInterface {
public:
    IUndoInterface() = default;
    IUndoInterface(const IUndoInterface&) : m_pUndoListener(nullptr) {}
    IUndoInterface& operator=(const IUndoInterface&) { return *this; }

    // Records are made from pools by size (on the main thread, as the history is used): a step over
    // thousands of objects takes the memory the history gave back before, not fresh pages.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
    static void operator delete(void* record, std::size_t size) noexcept;
    static void operator delete(void* record, std::size_t size, std::align_val_t align) noexcept
    {
        (void)size;
        ::operator delete(record, align);
    }

    virtual const char* GetName() { return ""; }
    // Whether the record changes the level (a selection change does not): such records count as
    // edits of the document.
    virtual bool IsEdit() { return true; }
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // The history gives a record up through this, never through the destructor.
    virtual void Release() { delete this; }
    virtual ~IUndoInterface() = default;

    IUndoListener* m_pUndoListener = nullptr;   // stamped by PushUndo
};

constexpr unsigned kMaxUndoActions = 16;

void PushUndo(IUndoInterface* record);
void DoAndPushUndo(IUndoInterface* record);
void BeginUndoGroup(const char* name);
bool EndUndoGroup();
void UndoLast();
void RedoNext();
void ClearUndoHistory();
const char* GetUndoName();   // null when there is nothing to undo
const char* GetRedoName();   // null when there is nothing to redo
void SetUndoListener(IUndoListener* listener);

// Called once after a group's records were undone or redone (the shell redraws and tells the
// selection listeners there). Null: nothing is called.
using UndoGroupHook = void (*)();
void SetUndoGroupHook(UndoGroupHook hook);

// State of the history, for tools and tests.
int GetUndoCount();
// Counts the edits made through the history: grows when an edit record is pushed, undone or redone
// and when the history is cleared (a change that cannot be undone). Equal counts mean no edit between.
unsigned GetUndoEditStamp();
int GetCurrentUndoIndex();
bool IsUndoGroupOpen();

} // namespace Zint

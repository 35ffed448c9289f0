/*
 * Keeps a linear undo history: a vector of records and the index of the last step done. Records up
 * to that index can be undone, those after it redone, and pushing a new one drops the latter.
 * Pushing hands over ownership, and the history calls Release on what it discards. While a group
 * is open, pushed records collect in it, and closing the group pushes it as a single record. The
 * state is at file scope without locks, so calls belong on one thread.
 */
#include "Undo/UndoInterface.h"

#include "Kernel/Report.h"
#include "Kernel/SizeClassPool.h"

#include <string>
#include <vector>

namespace Zint {

namespace {

// A named group of records, undone and redone as one step. It owns its records.
class UndoComposer final : public IUndoInterface {
public:
    explicit UndoComposer(const char* name) : m_name(name ? name : "") {}
    ~UndoComposer() override
    {
        for (IUndoInterface* record : m_records)
            record->Release();
    }
    const char* GetName() override { return m_name.c_str(); }
    // One editing record is enough to make the whole group an edit.
    bool IsEdit() override
    {
        for (IUndoInterface* record : m_records)
            if (record->IsEdit())
                return true;
        return false;
    }
    void Undo() override
    {
        // Backwards, because a later record may build on an earlier one: A then B is undone as B,
        // A.
        for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
            (*it)->Undo();
        // Called once after the last record, so the hook sees the whole group applied.
        Notify();
    }
    void Redo() override
    {
        for (IUndoInterface* record : m_records)
            record->Redo();
        Notify();
    }
    void Add(IUndoInterface* record) { m_records.push_back(record); }
    bool IsEmpty() const { return m_records.empty(); }

private:
    void Notify();

    std::string m_name;
    std::vector<IUndoInterface*> m_records;
};

std::vector<IUndoInterface*> s_UndoActions;
// Runs from -1, nothing to undo, to size - 1, nothing to redo.
int s_CurrentUndoAction = -1;
UndoComposer* s_OpenUndoGroup = nullptr;
int s_UndoGroupDepth = 0;
IUndoListener* s_UndoListener = nullptr;
UndoGroupHook s_GroupHook = nullptr;
// Only counts up: undoing an edit gives a new value too, not the one from before the edit.
unsigned s_EditStamp = 0;

void UndoComposer::Notify()
{
    if (s_GroupHook)
        s_GroupHook();
}

void Check(bool ok, const char* text)
{
    if (!ok)
        ReportAssert(text, "UndoInterface", 0);
}

// The group's records are released without being undone, so what they already did stays. The
// pointer is cleared first, so code run by Release finds no open group.
void DiscardOpenGroup()
{
    if (s_OpenUndoGroup) {
        UndoComposer* group = s_OpenUndoGroup;
        s_OpenUndoGroup = nullptr;
        group->Release();
    }
    s_UndoGroupDepth = 0;
}

// Records by size class up to 512 bytes. Under the address sanitizer records come from the heap, so
// that a record nobody releases is still reported as a leak.
#if defined(ZINT_POOL_ASAN)
constexpr bool kPoolRecords = false;
#else
constexpr bool kPoolRecords = true;
#endif
using RecordPool = SizeClassPool<512>;

RecordPool& Pool()
{
    // Never destroyed: records released during static destruction still give their memory back.
    static RecordPool* pool = new RecordPool;
    return *pool;
}

} // namespace

// The size test must match the one in operator delete, or a block would go back to the wrong
// allocator.
void* IUndoInterface::operator new(std::size_t size)
{
    return kPoolRecords && size <= RecordPool::kLargest ? Pool().Take(size) : ::operator new(size);
}

// Records have a virtual destructor, so size is that of the actual class even when deleted through
// the base.
void IUndoInterface::operator delete(void* record, std::size_t size) noexcept
{
    if (!record)
        return;
    if (kPoolRecords && size <= RecordPool::kLargest)
        Pool().Give(record, size);
    else
        ::operator delete(record);
}

void ClearUndoHistory()
{
    std::vector<IUndoInterface*> records;
    // Emptied before anything is released, so a destructor that calls back in sees a consistent,
    // empty history.
    records.swap(s_UndoActions);
    s_CurrentUndoAction = -1;
    ++s_EditStamp;
    for (IUndoInterface* record : records)
        record->Release();
}

void PushUndo(IUndoInterface* record)
{
    if (!record) {
        Check(false, "i");
        return;
    }
    // No stamp and no listener here: both are dealt with when the group itself is pushed.
    if (s_OpenUndoGroup) {
        s_OpenUndoGroup->Add(record);
        return;
    }
    Check(s_CurrentUndoAction <= int(s_UndoActions.size()), "(int)s_CurrentUndoAction <= (int)s_UndoActions.size()");
    // Steps after the current one are dropped. With 5 records and index 2, records 4 and 3 go and
    // the new one lands at index 3. At index -1 everything is redoable, so the whole history is
    // cleared.
    if (s_CurrentUndoAction != int(s_UndoActions.size()) - 1) {
        if (s_CurrentUndoAction < 0) {
            ClearUndoHistory();
        } else {
            while (int(s_UndoActions.size()) - 1 > s_CurrentUndoAction) {
                IUndoInterface* last = s_UndoActions.back();
                s_UndoActions.pop_back();
                last->Release();
            }
        }
    }
    s_UndoActions.push_back(record);
    s_CurrentUndoAction = int(s_UndoActions.size()) - 1;
    if (record->IsEdit())
        ++s_EditStamp;
    if (s_UndoActions.size() > kMaxUndoActions) {
        IUndoInterface* oldest = s_UndoActions.front();
        s_UndoActions.erase(s_UndoActions.begin());
        oldest->Release();
        // Removing the front moves each record down by one, so the index has to follow.
        s_CurrentUndoAction = int(s_UndoActions.size()) - 1;
    }
    // The record keeps the listener set at this moment; a later SetUndoListener affects only
    // records pushed after it.
    record->m_pUndoListener = s_UndoListener;
}

// Redo doubles as the first execution, so a record must not have been applied before it is passed
// in.
void DoAndPushUndo(IUndoInterface* record)
{
    if (!record) {
        Check(false, "i");
        return;
    }
    // A step that throws (a script value of the wrong type) is not recorded, and not leaked.
    try {
        record->Redo();
    } catch (...) {
        record->Release();
        throw;
    }
    PushUndo(record);
}

void BeginUndoGroup(const char* name)
{
    // Nested groups merge into the outermost one, and their names are ignored.
    if (s_OpenUndoGroup) {
        ++s_UndoGroupDepth;
        return;
    }
    s_OpenUndoGroup = new UndoComposer(name);
    s_UndoGroupDepth = 1;
}

bool EndUndoGroup()
{
    // Only the call that finds depth 1 closes the group; at depth 2 it returns false and leaves 1.
    if (s_UndoGroupDepth-- != 1)
        return false;
    UndoComposer* group = s_OpenUndoGroup;
    // Must be cleared before PushUndo, which would otherwise add the group to itself.
    s_OpenUndoGroup = nullptr;
    if (!group)
        return false;
    // An empty group would be an undo step that does nothing, and pushing it would drop the
    // redoable steps.
    if (group->IsEmpty()) {
        group->Release();
        return false;
    }
    PushUndo(group);
    return true;
}

void UndoLast()
{
    DiscardOpenGroup();
    if (s_CurrentUndoAction < 0 || s_CurrentUndoAction >= int(s_UndoActions.size()))
        return;
    IUndoInterface* record = s_UndoActions[size_t(s_CurrentUndoAction)];
    record->Undo();
    if (record->IsEdit())
        ++s_EditStamp;
    if (record->m_pUndoListener)
        record->m_pUndoListener->OnUndo(record);
    // Moved last, so during OnUndo the current index is still that of the record being undone.
    --s_CurrentUndoAction;
}

void RedoNext()
{
    DiscardOpenGroup();
    // At index -1 this is 0, the oldest record; after the newest step it equals the size and
    // nothing happens.
    const int i = s_CurrentUndoAction + 1;
    if (i < 0 || i >= int(s_UndoActions.size()))
        return;
    IUndoInterface* record = s_UndoActions[size_t(i)];
    record->Redo();
    if (record->IsEdit())
        ++s_EditStamp;
    if (record->m_pUndoListener)
        record->m_pUndoListener->OnRedo(record);
    ++s_CurrentUndoAction;
}

// Null means there is nothing to undo. The text of a group's name belongs to the record, so it is
// valid only as long as the record is.
const char* GetUndoName()
{
    if (s_CurrentUndoAction < 0 || s_CurrentUndoAction >= int(s_UndoActions.size()))
        return nullptr;
    return s_UndoActions[size_t(s_CurrentUndoAction)]->GetName();
}

const char* GetRedoName()
{
    const int i = s_CurrentUndoAction + 1;
    if (i < 0 || i >= int(s_UndoActions.size()))
        return nullptr;
    return s_UndoActions[size_t(i)]->GetName();
}

void SetUndoListener(IUndoListener* listener) { s_UndoListener = listener; }
void SetUndoGroupHook(UndoGroupHook hook) { s_GroupHook = hook; }
int GetUndoCount() { return int(s_UndoActions.size()); }
unsigned GetUndoEditStamp() { return s_EditStamp; }
int GetCurrentUndoIndex() { return s_CurrentUndoAction; }
bool IsUndoGroupOpen() { return s_OpenUndoGroup != nullptr; }

} // namespace Zint

// Undo records of instances that scripts place or delete. A record owns its instances while they are
// out of the vegetation and gives them back to the pool when it is released in that state. The
// vegetation empties the undo history before it frees its pool (clear, level load, import), so no
// record outlives the instances it holds.
#pragma once

#include "Undo/UndoInterface.h"
#include "World/Vegetation/Vegetation.h"

#include <vector>

namespace Zint {

// An instance already placed: undo takes it out, redo puts it back at its place in the list.
class Veget_UndoNew final : public IUndoInterface {
public:
    explicit Veget_UndoNew(Vegetation::Instance* instance) : m_Instance(instance) {}
    ~Veget_UndoNew() override;
    Veget_UndoNew(const Veget_UndoNew&) = delete;
    Veget_UndoNew& operator=(const Veget_UndoNew&) = delete;
    const char* GetName() override { return "New"; }
    void Undo() override;
    void Redo() override;
    bool OwnsInstance() const { return m_Owned; }
    // Pushes the record of a placed instance without running it.
    static void PushNew(Vegetation::Instance* instance);

private:
    Vegetation::Instance* m_Instance;
    int m_Place = -1;   // list index when it was taken out
    bool m_Owned = false;
};

// Listed instances taken out on redo and put back on undo, each at the place in the vegetation's list
// it had, so the list reads as before. Each instance is held once; instances that are not in their
// vegetation are left out.
class Veget_UndoDelete final : public IUndoInterface {
public:
    explicit Veget_UndoDelete(const std::vector<Vegetation::Instance*>& instances);
    ~Veget_UndoDelete() override;
    Veget_UndoDelete(const Veget_UndoDelete&) = delete;
    Veget_UndoDelete& operator=(const Veget_UndoDelete&) = delete;
    const char* GetName() override { return "Delete"; }
    void Undo() override;
    void Redo() override;
    bool OwnsInstances() const { return m_Owned; }
    const std::vector<Vegetation::Instance*>& GetInstances() const { return m_Instances; }

private:
    std::vector<Vegetation::Instance*> m_Instances;
    std::vector<int> m_Places;   // list index of each instance before any was taken out, -1 when it was not listed
    bool m_Owned = false;
};

} // namespace Zint

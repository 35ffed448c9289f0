// One class's objects in the World: the intrusive list in attach order and, beside it, a dense array of
// the same objects in the same order with their flag words. Walks that need only an object's flags and
// its pointer (Select All, Select Invert) read the array, 16 bytes an object, instead of the objects'
// memory. Removal leaves a hole that a later compaction closes; a move inside the list rebuilds the array.
#pragma once

#include "World/ObjectClass.h"

#include "Kernel/ListClass.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zint {

struct ListedObject {
    ObjectClass* object = nullptr;   // null: a hole left by a removal
    uint32_t* flags = nullptr;       // the object's flag word (ObjectClass::GetFlagWord)
};

class ObjectList : public ListClassHead {
public:
    ObjectList() = default;

    // The list operations of ListClassHead, keeping the array in step (change the list only through
    // these: the base's own would leave the array behind). A node the list refuses (already linked, or
    // not in it) leaves the array as it was.
    void AddTail(ObjectClass* object);
    void InsertBefore(ObjectClass* before, ObjectClass* object);
    void Remove(ObjectClass* object);

    // Visits every object in list order while the visitor returns true; false when it stopped early.
    // The visitor may not change the list.
    template <class Visit>
    bool ForEachListed(Visit&& visit) const
    {
        for (const ListedObject& entry : m_Listed)
            if (entry.object && !visit(entry))
                return false;
        return true;
    }
    size_t GetListedCount() const { return m_Listed.size() - m_Holes; }
    // Whether the array holds exactly the list's objects, in its order, with their flag words and slots.
    bool IsConsistent() const;

private:
    void Rebuild();
    void CompactIfSparse();

    std::vector<ListedObject> m_Listed;
    size_t m_Holes = 0;
};

} // namespace Zint

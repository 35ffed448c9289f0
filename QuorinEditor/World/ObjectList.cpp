/*
 * Each object stores its slot in the dense array, so a removal finds its entry without a search,
 * while the linked list stays the authority on membership and order. Additions and removals go to
 * the list first, and the array follows only once the links show that the list accepted the
 * change. The last array entry is kept from being a hole, so appending always continues list
 * order.
 */
#include "World/ObjectList.h"

namespace Zint {

namespace {

// Holes are closed once they are this many and at least as many as the objects left.
constexpr size_t kObjectListMinHoles = 64;

// A sole node has no neighbours, so only the head comparison reveals it.
bool ObjectListLinked(const ListClassHead& list, const ListClass* node)
{
    return node->m_next || node->m_prev || list.GetHead() == node;
}

} // namespace

void ObjectList::AddTail(ObjectClass* object)
{
    if (!ZINT_CHECK(object))
        return;
    // Without this early return, an object that is already the tail would pass the check below and
    // be listed twice.
    if (ObjectListLinked(*this, object)) {
        ListClassHead::AddTail(object);   // refused, and reported, by the list
        return;
    }
    ListClassHead::AddTail(object);
    if (GetTail() != object)
        return;
    object->m_ListSlot = int32_t(m_Listed.size());
    m_Listed.push_back({object, object->GetFlagWord()});
}

void ObjectList::InsertBefore(ObjectClass* before, ObjectClass* object)
{
    ListClassHead::InsertBefore(before, object);
    Rebuild();
}

void ObjectList::Remove(ObjectClass* object)
{
    if (!ZINT_CHECK(object))
        return;
    ListClassHead::Remove(object);
    const int32_t slot = object->m_ListSlot;
    if (ObjectListLinked(*this, object) || slot < 0 || size_t(slot) >= m_Listed.size() ||
        m_Listed[size_t(slot)].object != object)
        return;
    m_Listed[size_t(slot)] = {};
    object->m_ListSlot = -1;
    // The freed last slot was never counted as a hole, but those uncovered behind it were:
    // removing B from [A, hole, B] leaves [A] and takes m_Holes from 1 to 0.
    if (size_t(slot) + 1 == m_Listed.size()) {
        m_Listed.pop_back();
        while (!m_Listed.empty() && !m_Listed.back().object) {
            m_Listed.pop_back();
            --m_Holes;
        }
    } else {
        ++m_Holes;
        CompactIfSparse();
    }
}

void ObjectList::CompactIfSparse()
{
    // With 64 holes and 86 objects nothing moves; at 75 of each the array is packed.
    if (m_Holes < kObjectListMinHoles || m_Holes < m_Listed.size() - m_Holes)
        return;
    size_t out = 0;
    for (const ListedObject& entry : m_Listed)
        if (entry.object) {
            entry.object->m_ListSlot = int32_t(out);
            // out never passes the entry being read, so packing in place loses nothing.
            m_Listed[out++] = entry;
        }
    m_Listed.resize(out);
    m_Holes = 0;
}

void ObjectList::Rebuild()
{
    // Old slots are reset first, so an object no longer in the list keeps no stale index.
    for (const ListedObject& entry : m_Listed)
        if (entry.object)
            entry.object->m_ListSlot = -1;
    m_Listed.clear();
    m_Holes = 0;
    for (ListClass* node = GetHead(); node; node = node->m_next) {
        auto* object = static_cast<ObjectClass*>(node);
        object->m_ListSlot = int32_t(m_Listed.size());
        m_Listed.push_back({object, object->GetFlagWord()});
    }
}

bool ObjectList::IsConsistent() const
{
    size_t at = 0, holes = 0;
    for (ListClass* node = GetHead(); node; node = node->m_next, ++at) {
        while (at < m_Listed.size() && !m_Listed[at].object) {
            ++at;
            ++holes;
        }
        auto* object = static_cast<ObjectClass*>(node);
        if (at >= m_Listed.size() || m_Listed[at].object != object || m_Listed[at].flags != object->GetFlagWord() ||
            object->m_ListSlot != int32_t(at))
            return false;
    }
    for (; at < m_Listed.size(); ++at) {
        if (m_Listed[at].object)
            return false;
        ++holes;
    }
    return holes == m_Holes;
}

} // namespace Zint

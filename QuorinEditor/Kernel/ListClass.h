// Intrusive doubly linked lists. ListClass is a node with a virtual destructor that must be unlinked
// before it is destroyed; ListStruct has the same links without a virtual table (a plain base of records).
#pragma once

#include "Kernel/Report.h"

#include <cstddef>

namespace Zint {

class ListClass {
public:
    ListClass() = default;
    ListClass(const ListClass&) : ListClass() {}              // a copy is not in any list
    ListClass& operator=(const ListClass&) { return *this; }  // links stay with their list
    virtual ~ListClass() { ZINT_ASSERT(m_next==NULL && m_prev==NULL); }

    ListClass* m_next = nullptr;
    ListClass* m_prev = nullptr;
};

class ListClassHead {
public:
    ListClassHead() = default;
    ListClassHead(const ListClassHead&) = delete;
    ListClassHead& operator=(const ListClassHead&) = delete;

    void AddTail(ListClass* lst)
    {
        if (!ZINT_CHECK(lst) || !ZINT_CHECK(lst->m_next==NULL && lst->m_prev==NULL) || lst == m_head)
            return;
        if (!m_head) {
            ZINT_ASSERT(m_tail==NULL);
            m_head = m_tail = lst;
            return;
        }
        if (!ZINT_CHECK(m_tail))
            return;
        m_tail->m_next = lst;
        lst->m_prev = m_tail;
        m_tail = lst;
    }

    void AddHead(ListClass* lst)
    {
        if (!ZINT_CHECK(lst) || !ZINT_CHECK(lst->m_next==NULL && lst->m_prev==NULL) || lst == m_head)
            return;
        if (!m_head) {
            ZINT_ASSERT(m_tail==NULL);
            m_head = m_tail = lst;
            return;
        }
        lst->m_next = m_head;
        m_head->m_prev = lst;
        m_head = lst;
    }

    void InsertBefore(ListClass* before, ListClass* lst)
    {
        if (!ZINT_CHECK(lst) || !ZINT_CHECK(before))
            return;
        if (before == m_head) {
            AddHead(lst);
            return;
        }
        if (!ZINT_CHECK(before->m_prev != NULL) || !ZINT_CHECK(lst->m_next==NULL && lst->m_prev==NULL))
            return;
        lst->m_prev = before->m_prev;
        lst->m_next = before;
        before->m_prev->m_next = lst;
        before->m_prev = lst;
    }

    void Remove(ListClass* lst)
    {
        if (!ZINT_CHECK(lst))
            return;
        if (lst == m_head && lst == m_tail) {
            m_head = m_tail = nullptr;
        } else if (lst == m_head) {
            m_head = lst->m_next;
            m_head->m_prev = nullptr;
        } else if (lst == m_tail) {
            m_tail = lst->m_prev;
            m_tail->m_next = nullptr;
        } else {
            // A middle node; a node of no list (or another list) has a missing link here.
            if (!ZINT_CHECK(lst->m_next) || !ZINT_CHECK(lst->m_prev))
                return;
            lst->m_prev->m_next = lst->m_next;
            lst->m_next->m_prev = lst->m_prev;
        }
        lst->m_next = lst->m_prev = nullptr;
    }

    ListClass* GetHead() const { return m_head; }
    ListClass* GetTail() const { return m_tail; }
    bool IsEmpty() const { return m_head == nullptr; }

private:
    ListClass* m_head = nullptr;
    ListClass* m_tail = nullptr;
};

struct ListStruct {
    ListStruct* NextIt = nullptr;
    ListStruct* PrevIt = nullptr;
};

class ListStructHead {
public:
    ListStructHead() = default;
    ListStructHead(const ListStructHead&) = delete;
    ListStructHead& operator=(const ListStructHead&) = delete;

    void AddTail(ListStruct* l)
    {
        if (!ZINT_CHECK(l) || !ZINT_CHECK(l->NextIt==NULL && l->PrevIt==NULL) || l == BeginIt)
            return;
        if (!BeginIt) {
            ZINT_ASSERT(EndIt==NULL);
            BeginIt = EndIt = l;
            return;
        }
        if (!ZINT_CHECK(EndIt))
            return;
        EndIt->NextIt = l;
        l->PrevIt = EndIt;
        EndIt = l;
    }

    void Remove(ListStruct* lst)
    {
        if (!ZINT_CHECK(lst))
            return;
        if (lst == BeginIt && lst == EndIt) {
            BeginIt = EndIt = nullptr;
        } else if (lst == BeginIt) {
            BeginIt = lst->NextIt;
            BeginIt->PrevIt = nullptr;
        } else if (lst == EndIt) {
            EndIt = lst->PrevIt;
            EndIt->NextIt = nullptr;
        } else {
            if (!ZINT_CHECK(lst->NextIt) || !ZINT_CHECK(lst->PrevIt))
                return;
            lst->PrevIt->NextIt = lst->NextIt;
            lst->NextIt->PrevIt = lst->PrevIt;
        }
        lst->NextIt = lst->PrevIt = nullptr;
    }

    // Unlinks every node.
    void Clear()
    {
        for (ListStruct* l = BeginIt; l;) {
            ListStruct* next = l->NextIt;
            l->NextIt = l->PrevIt = nullptr;
            l = next;
        }
        BeginIt = EndIt = nullptr;
    }

    ListStruct* BeginIt = nullptr;
    ListStruct* EndIt = nullptr;
};

} // namespace Zint

// Intrusive doubly linked lists. ListClass is a node with a virtual destructor that must be unlinked
// before it is destroyed; ListStruct has the same links without a virtual table (a plain base of records).
#pragma once

#include "Kernel/Report.h"

#include <cstddef>

namespace Zint {

namespace ListDetail {

// Assertion texts of one list kind (they name its link fields).
struct CheckTexts {
    const char* unlinked;   // the node to add has no links
    const char* emptyTail;  // an empty list has no tail
    const char* tail;       // a non-empty list has a tail
    const char* next;       // a middle node has both links
    const char* prev;
};

// The shared link work of both heads over the node's next and prev members.
template <typename N, N* N::*Next, N* N::*Prev>
struct Links {
    static bool IsUnlinked(const N* n) { return n->*Next == nullptr && n->*Prev == nullptr; }

    static void AddTail(N*& head, N*& tail, N* n, const CheckTexts& t)
    {
        if (!ZINT_CHECK_TEXT(IsUnlinked(n), t.unlinked) || n == head)
            return;   // a linked node (or the only one) is never added twice
        if (!head) {
            ZINT_ASSERT_TEXT(tail == nullptr, t.emptyTail);
            head = tail = n;
            return;
        }
        if (!ZINT_CHECK_TEXT(tail, t.tail))
            return;
        tail->*Next = n;
        n->*Prev = tail;
        tail = n;
    }

    static void Remove(N*& head, N*& tail, N* n, const CheckTexts& t)
    {
        if (n == head && n == tail) {
            head = tail = nullptr;
        } else if (n == head) {
            head = n->*Next;
            head->*Prev = nullptr;
        } else if (n == tail) {
            tail = n->*Prev;
            tail->*Next = nullptr;
        } else {
            // A middle node; a node of no list has a missing link here and is left alone.
            if (!ZINT_CHECK_TEXT(n->*Next, t.next) || !ZINT_CHECK_TEXT(n->*Prev, t.prev))
                return;
            (n->*Prev)->*Next = n->*Next;
            (n->*Next)->*Prev = n->*Prev;
        }
        n->*Next = n->*Prev = nullptr;
    }
};

} // namespace ListDetail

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
        if (ZINT_CHECK(lst))
            L::AddTail(m_head, m_tail, lst, kTexts);
    }

    void AddHead(ListClass* lst)
    {
        if (!ZINT_CHECK(lst) || !ZINT_CHECK(lst->m_next==NULL && lst->m_prev==NULL) || lst == m_head)
            return;
        if (!m_head) {
            L::AddTail(m_head, m_tail, lst, kTexts);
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
        if (ZINT_CHECK(lst))
            L::Remove(m_head, m_tail, lst, kTexts);
    }

    ListClass* GetHead() const { return m_head; }
    ListClass* GetTail() const { return m_tail; }
    bool IsEmpty() const { return m_head == nullptr; }

private:
    using L = ListDetail::Links<ListClass, &ListClass::m_next, &ListClass::m_prev>;
    static constexpr ListDetail::CheckTexts kTexts = {"lst->m_next==NULL && lst->m_prev==NULL", "m_tail==NULL",
                                                      "m_tail", "lst->m_next", "lst->m_prev"};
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
        if (ZINT_CHECK(l))
            L::AddTail(BeginIt, EndIt, l, kTexts);
    }

    void Remove(ListStruct* lst)
    {
        if (ZINT_CHECK(lst))
            L::Remove(BeginIt, EndIt, lst, kTexts);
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

private:
    using L = ListDetail::Links<ListStruct, &ListStruct::NextIt, &ListStruct::PrevIt>;
    static constexpr ListDetail::CheckTexts kTexts = {"l->NextIt==NULL && l->PrevIt==NULL", "EndIt==NULL",
                                                      "EndIt", "lst->NextIt", "lst->PrevIt"};
};

} // namespace Zint

// A hash table of doubly linked lists keyed by text, found without regard to ASCII case. Values are
// pointers the table does not own.
#pragma once

#include "Kernel/Report.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace Zint {

template <typename T>
class ListStack {
public:
    struct Node {
        Node* prev = nullptr;
        Node* next = nullptr;
        T* value = nullptr;
        char* key = nullptr;   // a copy of the key
    };

    explicit ListStack(uint32_t hashSize = 16) : m_hashSize(hashSize)
    {
        if (!ZINT_CHECK(hashSize > 0))
            m_hashSize = 1;
        m_buckets.reset(new Bucket[m_hashSize]);
    }
    ~ListStack() { Clear(); }
    ListStack(const ListStack&) = delete;
    ListStack& operator=(const ListStack&) = delete;

    // Sum of (upper-case character) x (position from 1), modulo hashSize.
    static uint32_t HashKey(const char* key, uint32_t hashSize)
    {
        uint32_t sum = 0;
        if (key)
            for (uint32_t i = 0; key[i]; ++i)
                sum += uint32_t(Upper(uint8_t(key[i]))) * (i + 1);
        return hashSize ? sum % hashSize : 0;
    }

    // Appends a new node with a copy of the key at the end of the key's bucket.
    Node* Add(const char* key, T* value)
    {
        if (!key)
            key = "";
        Bucket& bucket = m_buckets[HashKey(key, m_hashSize)];
        Node* node = new Node;
        const size_t length = std::strlen(key);
        node->key = new char[length + 1];
        std::memcpy(node->key, key, length + 1);
        node->value = value;
        node->prev = bucket.last;
        if (bucket.last)
            bucket.last->next = node;
        else
            bucket.first = node;
        bucket.last = node;
        ++m_count;
        return node;
    }

    // The first node of the key's bucket whose key equals it without regard to case, or null.
    Node* Find(const char* key) const
    {
        if (!key)
            return nullptr;
        for (Node* node = m_buckets[HashKey(key, m_hashSize)].first; node; node = node->next)
            if (EqualsNoCase(node->key, key))
                return node;
        return nullptr;
    }
    T* FindValue(const char* key) const
    {
        Node* node = Find(key);
        return node ? node->value : nullptr;
    }

    // Unlinks and deletes the node and its key copy; the value is not deleted.
    void Remove(Node* node)
    {
        if (!ZINT_CHECK(node))
            return;
        Bucket& bucket = m_buckets[HashKey(node->key, m_hashSize)];
        if (node->prev)
            node->prev->next = node->next;
        else
            bucket.first = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            bucket.last = node->prev;
        delete[] node->key;
        delete node;
        --m_count;
    }

    void Clear()
    {
        for (uint32_t i = 0; i < m_hashSize; ++i)
            while (m_buckets[i].last)
                Remove(m_buckets[i].last);
    }

    uint32_t GetHashSize() const { return m_hashSize; }
    int GetCount() const { return m_count; }

    // Calls fn (node) for every node, bucket by bucket; fn may not remove nodes.
    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (uint32_t i = 0; i < m_hashSize; ++i)
            for (Node* node = m_buckets[i].first; node; node = node->next)
                fn(node);
    }

private:
    struct Bucket {
        Node* first = nullptr;
        Node* last = nullptr;
    };

    static int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
    static bool EqualsNoCase(const char* a, const char* b)
    {
        for (; *a && *b; ++a, ++b)
            if (Upper(uint8_t(*a)) != Upper(uint8_t(*b)))
                return false;
        return *a == *b;
    }

    std::unique_ptr<Bucket[]> m_buckets;
    uint32_t m_hashSize;
    int m_count = 0;
};

} // namespace Zint

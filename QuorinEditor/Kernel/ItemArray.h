// Item pools. ItemArray hands out items from blocks of a fixed size and keeps a stack of free items;
// DynamicArray does the same over raw blocks of a compile-time size; FixedItemPool is one lazily made
// block that hands out null when it is used up. Items are not reset between users.
#pragma once

#include "Kernel/Report.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace Zint {

template <typename T>
class ItemArray {
public:
    explicit ItemArray(int arraySize) : m_ArraySize(arraySize) {}
    ~ItemArray() { Clear(); }
    ItemArray(const ItemArray&) = delete;
    ItemArray& operator=(const ItemArray&) = delete;

    // The item on top of the free stack; a new block is made when none is free. Null only when the
    // block size is 0 or less (reported).
    T* Alloc()
    {
        if (m_NumUnused == 0)
            AddBlock();
        if (!ZINT_CHECK(m_NumUnused>0))
            return nullptr;
        return m_FreeStack[--m_NumUnused];
    }

    // Gives an item back (it is not destroyed). An item that does not fit the stack is refused.
    void Free(T* item)
    {
        if (!ZINT_CHECK_TEXT(item && size_t(m_NumUnused) < m_Arrays.size() * size_t(m_ArraySize),
                             "m_NumUnused <= (m_Arrays.size() * m_ArraySize)"))
            return;
        m_FreeStack[m_NumUnused++] = item;
    }

    // Destroys every item, in use or not.
    void Clear()
    {
        m_FreeStack.reset();
        for (T* block : m_Arrays)
            delete[] block;
        m_Arrays.clear();
        m_NumUnused = 0;
    }

    int GetNumUnused() const { return m_NumUnused; }
    // The item the next Alloc hands out without making a block, or null.
    const T* PeekNext() const { return m_NumUnused > 0 ? m_FreeStack[m_NumUnused - 1] : nullptr; }
    int GetNumBlocks() const { return int(m_Arrays.size()); }
    int GetArraySize() const { return m_ArraySize; }

private:
    void AddBlock()
    {
        if (!ZINT_CHECK(m_ArraySize > 0))
            return;
        T* block = new T[m_ArraySize];
        const size_t capacity = (m_Arrays.size() + 1) * size_t(m_ArraySize);
        std::unique_ptr<T*[]> stack(new T*[capacity]);
        for (int i = 0; i < m_NumUnused; ++i)
            stack[i] = m_FreeStack[i];
        m_FreeStack = std::move(stack);
        for (int i = 0; i < m_ArraySize; ++i)
            m_FreeStack[m_NumUnused++] = &block[i];
        m_Arrays.push_back(block);
    }

    std::vector<T*> m_Arrays;
    std::unique_ptr<T*[]> m_FreeStack;
    int m_NumUnused = 0;
    int m_ArraySize;
};

// Blocks of Size raw items; no constructor or destructor runs.
template <typename T, int Size>
class DynamicArray {
    static_assert(Size > 0, "a block holds at least one item");

public:
    DynamicArray() = default;
    ~DynamicArray() { Clear(); }
    DynamicArray(const DynamicArray&) = delete;
    DynamicArray& operator=(const DynamicArray&) = delete;

    T* Alloc()
    {
        if (m_NumUnused == 0)
            AddBlock();
        if (!ZINT_CHECK(m_NumUnused > 0))
            return nullptr;
        return m_FreeStack[--m_NumUnused];
    }

    void Free(T* item)
    {
        if (!ZINT_CHECK_TEXT(item && size_t(m_NumUnused) < m_Arrays.size() * size_t(Size),
                             "m_NumUnused <= (m_Arrays.size() * Size)"))
            return;
        m_FreeStack[m_NumUnused++] = item;
    }

    void Clear()
    {
        m_FreeStack.reset();
        for (void* block : m_Arrays)
            ::operator delete(block, std::align_val_t(alignof(T)));
        m_Arrays.clear();
        m_NumUnused = 0;
    }

    int GetNumUnused() const { return m_NumUnused; }

private:
    void AddBlock()
    {
        if (!ZINT_CHECK(m_NumUnused == 0))
            return;
        T* block = static_cast<T*>(::operator new(sizeof(T) * Size, std::align_val_t(alignof(T))));
        m_FreeStack.reset(new T*[(m_Arrays.size() + 1) * Size]);
        for (int i = 0; i < Size; ++i)
            m_FreeStack[i] = block + i;
        m_NumUnused = Size;
        m_Arrays.push_back(block);
    }

    std::vector<T*> m_Arrays;
    std::unique_ptr<T*[]> m_FreeStack;
    int m_NumUnused = 0;
};

// One block of size items, made on the first Alloc; Alloc gives null when all items are out.
template <typename T>
class FixedItemPool {
public:
    explicit FixedItemPool(int size = 256) : m_nSize(size > 0 ? size : 0) {}
    ~FixedItemPool() = default;
    FixedItemPool(const FixedItemPool&) = delete;
    FixedItemPool& operator=(const FixedItemPool&) = delete;

    T* Alloc()
    {
        if (!m_arPool)
            MakeBlock();
        if (!m_arFreeItems || m_nAllocItems >= m_nSize)
            return nullptr;
        return m_arFreeItems[m_nAllocItems++];
    }

    void Free(T* p)
    {
        if (!ZINT_CHECK(p) || !ZINT_CHECK(m_arFreeItems!=NULL) || !ZINT_CHECK(m_nAllocItems>0))
            return;
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        if (!ZINT_CHECK_TEXT(address >= m_dwStartAddress && address < m_dwEndAddress,
                             "(DWORD)p >= m_dwStartAddress && (DWORD)p < m_dwEndAddress"))
            return;
        m_arFreeItems[--m_nAllocItems] = p;
    }

    // True when the item belongs to this pool's block.
    bool Owns(const T* p) const
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        return m_arPool && address >= m_dwStartAddress && address < m_dwEndAddress;
    }
    int GetNumAllocated() const { return m_nAllocItems; }
    int GetSize() const { return m_nSize; }

private:
    void MakeBlock()
    {
        if (!ZINT_CHECK(m_arPool==NULL && m_arFreeItems==NULL) || m_nSize == 0)
            return;
        m_arPool.reset(new T[m_nSize]);
        m_arFreeItems.reset(new T*[m_nSize]);
        for (int i = 0; i < m_nSize; ++i)
            m_arFreeItems[i] = &m_arPool[i];
        m_dwStartAddress = reinterpret_cast<uintptr_t>(&m_arPool[0]);
        m_dwEndAddress = reinterpret_cast<uintptr_t>(&m_arPool[0] + m_nSize);
    }

    std::unique_ptr<T[]> m_arPool;
    std::unique_ptr<T*[]> m_arFreeItems;
    int m_nAllocItems = 0;
    uintptr_t m_dwStartAddress = 0;
    uintptr_t m_dwEndAddress = 0;
    int m_nSize;
};

// Another name the World code uses for the same pool.
template <typename T>
using ItemArrayBlock = FixedItemPool<T>;

} // namespace Zint

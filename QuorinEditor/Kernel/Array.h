// A growable array that grows by a fixed step chosen per array. Storage is allocated with array new,
// so every slot up to the capacity holds a constructed element; the first Size() are in use.
// Index checks report and leave the array untouched.
#pragma once

#include "Kernel/Report.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace Zint {

template <typename T>
class Array {
public:
    // Grow step used after a report when an array with a step of 0 or less has to grow anyway.
    static constexpr int kFallbackGrowSize = 16;

    explicit Array(int initialSize = 0, int growSize = 16) : m_growSize(growSize)
    {
        ZINT_ASSERT(initialSize >= 0);
        if (initialSize > 0) {
            m_elements = new T[initialSize];
            m_capacity = initialSize;
        }
    }
    Array(const Array& other) { CopyFrom(other); }
    Array(Array&& other) noexcept { Take(other); }
    ~Array() { delete[] m_elements; }

    Array& operator=(const Array& other)
    {
        if (this != &other) {
            Free();
            CopyFrom(other);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept
    {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }

    void CopyFrom(const Array& other)
    {
        ZINT_ASSERT(0 == this->m_elements);
        if (this == &other)
            return;
        Free();
        m_growSize = other.m_growSize;
        m_capacity = other.m_capacity;
        m_numElements = other.m_numElements;
        if (m_capacity > 0) {
            m_elements = new T[m_capacity];
            for (int i = 0; i < m_numElements; ++i)
                m_elements[i] = other.m_elements[i];
        }
    }

    int Size() const { return m_numElements; }
    int GetCapacity() const { return m_capacity; }
    int GetGrowSize() const { return m_growSize; }
    bool IsEmpty() const { return m_numElements == 0; }
    T* GetData() { return m_elements; }
    const T* GetData() const { return m_elements; }
    T* begin() { return m_elements; }
    T* end() { return m_elements + m_numElements; }
    const T* begin() const { return m_elements; }
    const T* end() const { return m_elements + m_numElements; }

    T& operator[](int index)
    {
        if (!ZINT_CHECK(index >= 0 && index < m_numElements))
            return Dummy();
        return m_elements[index];
    }
    const T& operator[](int index) const
    {
        if (!ZINT_CHECK(index >= 0 && index < m_numElements))
            return Dummy();
        return m_elements[index];
    }

    void Grow()
    {
        int step = m_growSize;
        if (!ZINT_CHECK(this->m_growSize > 0))
            step = kFallbackGrowSize;
        Reserve(m_capacity + step);
    }

    void Reserve(int n)
    {
        if (n < m_numElements)
            n = m_numElements;
        T* elements = n > 0 ? new T[n] : nullptr;
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (m_numElements > 0)
                std::memcpy(static_cast<void*>(elements), m_elements, sizeof(T) * size_t(m_numElements));
        } else {
            for (int i = 0; i < m_numElements; ++i)
                elements[i] = std::move(m_elements[i]);
        }
        delete[] m_elements;
        m_elements = elements;
        m_capacity = n;
    }

    void EnsureCapacity(int n)
    {
        if (m_capacity < n)
            Reserve(n);
    }

    // Makes slot index part of the array.
    void EnsureIndex(int index)
    {
        if (!ZINT_CHECK(index >= 0) || index < m_numElements)
            return;
        if (index >= m_capacity) {
            int step = m_growSize;
            if (!ZINT_CHECK(this->m_growSize > 0))
                step = kFallbackGrowSize;
            Reserve(index + step);
        }
        m_numElements = index + 1;
    }

    T& Add(const T& value)
    {
        if (m_numElements == m_capacity) {
            T copy(value);   // value may live in this array
            Grow();
            return Place(std::move(copy));
        }
        ZINT_ASSERT(this->m_elements);
        return Place(value);
    }
    T& Add(T&& value)
    {
        if (m_numElements == m_capacity)
            Grow();
        ZINT_ASSERT(this->m_elements);
        return Place(std::move(value));
    }
    // The next slot, with whatever it held before; the caller fills it.
    T& AddNew()
    {
        if (m_numElements == m_capacity)
            Grow();
        ZINT_ASSERT(this->m_elements);
        return m_elements[m_numElements++];
    }

    void Insert(int index, const T& value)
    {
        // An empty array without storage takes an insert at 0 like an Add.
        if (!ZINT_CHECK_TEXT((this->m_elements || this->m_numElements == 0) && (index >= 0) &&
                                 (index <= this->m_numElements),
                             "this->m_elements && (index >= 0) && (index <= this->m_numElements)"))
            return;
        if (index == m_numElements) {
            Add(value);
            return;
        }
        T copy(value);
        // Keep at least one free slot after the insert.
        while (m_numElements + 1 >= m_capacity)
            Grow();
        for (int i = m_numElements; i > index; --i)
            m_elements[i] = std::move(m_elements[i - 1]);
        ResetSlot(m_elements[index]);
        m_elements[index] = std::move(copy);
        ++m_numElements;
    }

    // Removes the element, keeping the order of the others.
    void RemoveAt(int index)
    {
        if (!ZINT_CHECK(this->m_elements && (index >= 0) && (index < this->m_numElements)))
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_elements + index), m_elements + index + 1,
                         sizeof(T) * size_t(m_numElements - index - 1));
        } else {
            for (int i = index; i + 1 < m_numElements; ++i)
                m_elements[i] = std::move(m_elements[i + 1]);
            ResetSlot(m_elements[m_numElements - 1]);
        }
        --m_numElements;
    }

    void Erase(T* iter)
    {
        if (!ZINT_CHECK(this->m_elements && (iter >= this->m_elements) &&
                        (iter < (this->m_elements + this->m_numElements))))
            return;
        RemoveAt(int(iter - m_elements));
    }

    // Removes the element by moving the last one into its slot; the order is not kept.
    void RemoveSwap(int index)
    {
        if (!ZINT_CHECK(index >= 0 && index < m_numElements))
            return;
        const int last = m_numElements - 1;
        if (index != last)
            m_elements[index] = std::move(m_elements[last]);
        ResetSlot(m_elements[last]);
        --m_numElements;
    }

    void Allocate(int n, int growSize)
    {
        Free();
        m_growSize = growSize;
        if (n > 0) {
            m_elements = new T[n];
            m_capacity = n;
        }
    }

    // n elements in use, grow step 0: an array sized this way does not grow afterwards.
    void SetSize(int n)
    {
        Allocate(n, 0);
        m_numElements = n > 0 ? n : 0;
    }

    void Free()
    {
        delete[] m_elements;
        m_elements = nullptr;
        m_growSize = 0;
        m_capacity = 0;
        m_numElements = 0;
    }

    // Count 0, storage kept; elements that own resources are emptied.
    void RemoveAll()
    {
        for (int i = 0; i < m_numElements; ++i)
            ResetSlot(m_elements[i]);
        m_numElements = 0;
    }
    void Clear()
    {
        if (m_numElements > 0)
            RemoveAll();
    }

private:
    static void ResetSlot(T& slot)
    {
        if constexpr (!std::is_trivially_copyable_v<T>)
            slot = T();
    }
    static T& Dummy()
    {
        static T s_dummy;
        s_dummy = T();
        return s_dummy;
    }
    template <typename U>
    T& Place(U&& value)
    {
        T& slot = m_elements[m_numElements++];
        slot = std::forward<U>(value);
        return slot;
    }
    void Take(Array& other)
    {
        m_growSize = other.m_growSize;
        m_capacity = other.m_capacity;
        m_numElements = other.m_numElements;
        m_elements = other.m_elements;
        other.m_elements = nullptr;
        other.m_capacity = 0;
        other.m_numElements = 0;
    }

    int m_growSize = 0;
    int m_capacity = 0;
    int m_numElements = 0;
    T* m_elements = nullptr;
};

} // namespace Zint

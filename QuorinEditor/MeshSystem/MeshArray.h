// An array of mesh data that either owns its elements or is a read-only view into memory kept alive
// by a shared owner (a loaded file image). Reading works the same either way and never copies;
// element access is read-only. Writes go through Edit() or the vector-style changes, which first
// copy a view into storage of its own, so a view is never written. The owner of a view copied for
// an edit is kept until the array is assigned or cleared, so pointers handed out before stay valid.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zint {

template <typename T> class MeshArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = const T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    MeshArray() = default;
    MeshArray(std::vector<T> values) : m_own(std::move(values)) {}
    MeshArray(std::initializer_list<T> values) : m_own(values) {}
    MeshArray(const MeshArray&) = default;  // a copied view shares the owner
    MeshArray& operator=(const MeshArray&) = default;
    MeshArray(MeshArray&& o) noexcept { *this = std::move(o); }
    MeshArray& operator=(MeshArray&& o) noexcept
    {
        if (this != &o) {
            m_own = std::move(o.m_own);
            m_view = std::exchange(o.m_view, nullptr);
            m_viewCount = std::exchange(o.m_viewCount, 0);
            m_owner = std::move(o.m_owner);
            o.m_own.clear();
        }
        return *this;
    }
    MeshArray& operator=(std::vector<T> values)
    {
        Reset();
        m_own = std::move(values);
        return *this;
    }
    MeshArray& operator=(std::initializer_list<T> values) { return *this = std::vector<T>(values); }

    // count elements at p, kept alive by owner. A p not aligned for T is copied instead (the owner is
    // then not needed); so is a view without an owner, which the caller keeps alive itself.
    void View(const void* p, size_t count, std::shared_ptr<const void> owner)
    {
        Reset();
        if (count == 0)
            return;
        if (reinterpret_cast<uintptr_t>(p) % alignof(T) != 0) {
            m_own.resize(count);
            std::memcpy(static_cast<void*>(m_own.data()), p, count * sizeof(T));
            return;
        }
        m_view = static_cast<const T*>(p);
        m_viewCount = count;
        m_owner = std::move(owner);
    }
    // A view into memory the caller keeps alive for the array's whole life.
    void Assign(const void* p, size_t count) { View(p, count, nullptr); }
    void Own(std::vector<T> values) { *this = std::move(values); }
    // True while the elements are read in place from someone else's memory.
    bool IsView() const { return m_view != nullptr; }

    const T* data() const { return m_view ? m_view : m_own.data(); }
    size_t size() const { return m_view ? m_viewCount : m_own.size(); }
    bool empty() const { return size() == 0; }
    const T& operator[](size_t i) const { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T* cbegin() const { return begin(); }
    const T* cend() const { return end(); }
    const T& front() const { return data()[0]; }
    const T& back() const { return data()[size() - 1]; }
    std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }
    operator std::vector<T>() const { return ToVector(); }

    // ---- writing (a view is copied first; the vector must not be kept past the next change)
    std::vector<T>& Edit()
    {
        if (m_view) {
            m_own.assign(m_view, m_view + m_viewCount);
            m_view = nullptr;
            m_viewCount = 0;
        }
        return m_own;
    }
    void clear() { Reset(); }
    void reserve(size_t n) { Edit().reserve(n); }
    void resize(size_t n) { Edit().resize(n); }
    void resize(size_t n, const T& value) { Edit().resize(n, value); }
    void assign(size_t n, const T& value)
    {
        Reset();
        m_own.assign(n, value);
    }
    template <typename It> void assign(It first, It last) { *this = std::vector<T>(first, last); }
    void push_back(const T& value) { Edit().push_back(value); }
    template <typename... A> T& emplace_back(A&&... args) { return Edit().emplace_back(std::forward<A>(args)...); }
    void pop_back() { Edit().pop_back(); }
    T* insert(const T* pos, std::initializer_list<T> values)
    {
        const size_t at = size_t(pos - data());
        std::vector<T>& v = Edit();
        return v.data() + (v.insert(v.begin() + ptrdiff_t(at), values) - v.begin());
    }

    friend bool operator==(const MeshArray& a, const MeshArray& b) { return Equal(a.begin(), a.size(), b.begin(), b.size()); }
    friend bool operator==(const MeshArray& a, const std::vector<T>& b) { return Equal(a.begin(), a.size(), b.data(), b.size()); }

private:
    static bool Equal(const T* a, size_t na, const T* b, size_t nb) { return na == nb && std::equal(a, a + na, b); }
    void Reset()
    {
        m_own.clear();
        m_view = nullptr;
        m_viewCount = 0;
        m_owner.reset();
    }

    std::vector<T> m_own;
    const T* m_view = nullptr;
    size_t m_viewCount = 0;
    std::shared_ptr<const void> m_owner;  // keeps a view's memory alive
};

}  // namespace Zint

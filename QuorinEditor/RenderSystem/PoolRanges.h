// The bookkeeping shared by the index and vertex pools: best-fit ranges with merging for static pools,
// and the append-or-discard ring for dynamic ones.
#pragma once

#include "Platform/d3d9/device/D3D9Types.h"

#include <algorithm>
#include <vector>

namespace Zint {

inline long long RoundUpTo(long long v, int align) { return align > 1 ? (v + align - 1) / align * align : v; }

enum { RESOURCE_TYPE_STATIC = 0, RESOURCE_TYPE_DYNAMIC = 1 };

// Free and handed-out ranges of a static pool, in the pool's units. B has m_nStart and m_nSize.
template <typename B>
class RangeLists {
public:
    ~RangeLists() { Clear(); }

    void Clear()
    {
        for (B* b : m_Free)
            delete b;
        for (B* b : m_Full)
            delete b;
        m_Free.clear();
        m_Full.clear();
    }
    bool Empty() const { return m_Free.empty() && m_Full.empty(); }
    void AddFree(B* b) { m_Free.push_back(b); }

    // Best fit for `count` elements of `align` units: the free range whose usable units (its end minus
    // its start rounded up to `align`) exceed the need by the least. A slack under 16 elements hands out
    // the whole range; otherwise the need (with the alignment skip) is cut from its front by `make`.
    template <typename Make>
    B* Take(int align, int count, Make make)
    {
        const long long need = (long long)align * count;
        long long bestSlack = 100000000;
        size_t best = m_Free.size();
        for (size_t i = 0; i < m_Free.size(); ++i) {
            const B* f = m_Free[i];
            const long long realStart = RoundUpTo(f->m_nStart, align);
            const long long slack = (long long)f->m_nStart + f->m_nSize - realStart - need;
            if (slack >= 0 && slack < bestSlack) {
                bestSlack = slack;
                best = i;
            }
        }
        if (best == m_Free.size())
            return nullptr;
        B* f = m_Free[best];
        B* out;
        if (bestSlack < 16LL * align) {
            m_Free.erase(m_Free.begin() + long(best));
            out = f;
        } else {
            const int taken = int(RoundUpTo(f->m_nStart, align) - f->m_nStart + need);
            out = make(f->m_nStart, taken);
            f->m_nStart += taken;
            f->m_nSize -= taken;
        }
        m_Full.push_back(out);
        return out;
    }

    // Back to the free list in start order, merged with the neighbours it touches.
    bool Give(B* b)
    {
        auto it = std::find(m_Full.begin(), m_Full.end(), b);
        if (it == m_Full.end())
            return false;
        m_Full.erase(it);
        auto pos = std::find_if(m_Free.begin(), m_Free.end(), [&](const B* f) { return f->m_nStart > b->m_nStart; });
        pos = m_Free.insert(pos, b);
        if (pos != m_Free.begin()) {
            B* prev = *(pos - 1);
            if (prev->m_nStart + prev->m_nSize == b->m_nStart) {
                b->m_nSize += b->m_nStart - prev->m_nStart;
                b->m_nStart = prev->m_nStart;
                delete prev;
                pos = m_Free.erase(pos - 1);
            }
        }
        if (pos + 1 != m_Free.end()) {
            B* next = *(pos + 1);
            if (b->m_nStart + b->m_nSize == next->m_nStart) {
                b->m_nSize += next->m_nSize;
                delete next;
                m_Free.erase(pos + 1);
            }
        }
        return true;
    }

    const std::vector<B*>& Free() const { return m_Free; }
    const std::vector<B*>& Full() const { return m_Full; }

private:
    std::vector<B*> m_Free; // sorted by start
    std::vector<B*> m_Full; // in order of allocation
};

// Where the next write of a dynamic pool goes: appended behind the last one (no-overwrite), or at 0
// with a discard when it does not fit or a new frame began.
struct DynamicRing {
    int m_nWriteOffset = 0;
    bool m_bDiscardNext = true;
    int m_nFrameCount = 0;

    // Byte offset of a write of `length` bytes aligned to `align` in a buffer of `capacity` bytes;
    // the lock flags go to `flags`.
    int Next(int align, int length, int capacity, DWORD* flags)
    {
        int o = int(RoundUpTo(m_nWriteOffset, align));
        if ((long long)o + length > capacity || m_bDiscardNext) {
            if (!m_bDiscardNext)
                ++m_nFrameCount;
            m_bDiscardNext = false;
            o = 0;
            *flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
        } else {
            *flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
        }
        m_nWriteOffset = o + length;
        return o;
    }
    void NewFrame()
    {
        ++m_nFrameCount;
        m_bDiscardNext = true;
    }
};

} // namespace Zint

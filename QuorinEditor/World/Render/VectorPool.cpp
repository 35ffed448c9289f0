/*
 * Hands out runs of consecutive vectors by moving a cursor through the base array, then through
 * extra blocks once that is used up. The arrays are reused or freed at the frame's end, so a
 * pointer from Take must not outlive its frame. Consolidate then sizes the base from the number of
 * blocks taken.
 */
#include "World/Render/VectorPool.h"

#include "Kernel/Report.h"

#include <new>

namespace Zint {

VectorPool::VectorPool() : m_Base(std::make_unique<Vector4f[]>(kBlockSize)), m_BaseCapacity(kBlockSize) { Reset(); }

void VectorPool::Reset()
{
    m_Cursor = m_Base.get();
    m_Used = 0;
    m_Capacity = m_BaseCapacity;
}

bool VectorPool::Grow()
{
    std::unique_ptr<Vector4f[]> block;
    if (kBlockSize <= m_Limit)
        block.reset(new (std::nothrow) Vector4f[kBlockSize]);
    if (!block) {
        ReportAssert("slot", __FILE__, __LINE__);
        return false;
    }
    m_Cursor = block.get();
    m_Used = 0;
    m_Capacity = kBlockSize;
    m_Blocks.push_back(std::move(block));
    return true;
}

Vector4f* VectorPool::Take(int n)
{
    if (n <= 0 || n > kBlockSize)
        return nullptr;
    // A run never spans two arrays; what is left of the current one stays unused.
    if (m_Capacity - m_Used < n && !Grow())
        return nullptr;
    Vector4f* out = m_Cursor;
    m_Cursor += n;
    m_Used += n;
    return out;
}

void VectorPool::Consolidate()
{
    if (m_Blocks.empty())
        return;
    // Two blocks beside a base of 1024 give 2 * 1024 + 1024 = 3072.
    const long long wanted = (long long)m_Blocks.size() * kBlockSize + m_BaseCapacity;
    std::unique_ptr<Vector4f[]> base;
    if (wanted <= m_Limit)
        base.reset(new (std::nothrow) Vector4f[size_t(wanted)]);
    if (!base) {
        // Keep the previous array; the blocks go, the next frame takes new ones as needed.
        ReportAssert("array", __FILE__, __LINE__);
        m_Blocks.clear();
        Reset();
        return;
    }
    m_Base = std::move(base);
    m_BaseCapacity = int(wanted);
    m_Blocks.clear();
    Reset();
}

} // namespace Zint

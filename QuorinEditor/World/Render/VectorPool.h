// The per-frame pool of four-float vectors the queueing passes carve object light arrays from. A frame
// that runs out takes extra blocks of 1024 vectors; at its end the pool is enlarged once to hold them
// all, so steady frames allocate nothing.
#pragma once

#include "RenderSystem/RenderManager.h"

#include <memory>
#include <vector>

namespace Zint {

class VectorPool {
public:
    static constexpr int kBlockSize = 1024;

    VectorPool();
    // The start of a frame: the cursor back to the base array.
    void Reset();
    // n consecutive vectors, or null (reported) when n is not 1 to kBlockSize or a block cannot be had.
    Vector4f* Take(int n);
    // After a frame that took blocks: one base array of all of them, the blocks freed.
    void Consolidate();

    int GetBaseCapacity() const { return m_BaseCapacity; }
    int GetNumBlocks() const { return int(m_Blocks.size()); }
    // For the tests: a block or base array past this many vectors counts as failed.
    void SetAllocationLimit(int vectors) { m_Limit = vectors; }

private:
    bool Grow();

    std::unique_ptr<Vector4f[]> m_Base;
    int m_BaseCapacity = 0;
    Vector4f* m_Cursor = nullptr;
    int m_Used = 0;
    int m_Capacity = 0;
    std::vector<std::unique_ptr<Vector4f[]>> m_Blocks;
    int m_Limit = 1 << 24;
};

} // namespace Zint

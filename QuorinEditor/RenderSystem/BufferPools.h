// Index and vertex pools: one Direct3D buffer each, cut into bubbles. Static pools hand out fixed
// ranges by best fit and merge returned ones; dynamic pools place every lock like a ring, discarding
// the buffer when it is full or a frame begins. VertexBuffer is a standalone buffer rebuilt after loss.
#pragma once

#include "RenderSystem/PoolRanges.h"
#include "RenderSystem/RenderTypes.h"

#include <cstdint>

namespace Zint {

class IndexPool;
class VertexPool;

class IndexBubble {
public:
    IndexBubble(IndexPool* pool, int start, int size) : m_Pool(pool), m_nStart(start), m_nSize(size) {}
    IndexPool* GetIndexPool() const { return m_Pool; }
    int GetStart() const { return m_nStart; }
    int GetBubbleSize() const { return m_nSize; }
    int GetRef() const { return m_nRefCount; }
    // Dynamic pools only: how many indices the next lock takes.
    void SetSize(int n);

    IndexPool* m_Pool;
    int m_nStart; // in indices
    int m_nSize;  // in indices
    bool m_bLocked = false;
    int m_nRefCount = 0;
};

class VertexBubble {
public:
    VertexBubble(VertexPool* pool, int start, int size) : m_Pool(pool), m_nStart(start), m_nSize(size) {}
    VertexPool* GetVertexPool() const { return m_Pool; }
    int GetStartVertex() const { return m_nStartVertex; }
    int GetMaxNumVerts() const { return m_nNumVerts; }
    int GetVertexSize() const { return m_nVertexSize; }
    int GetRealStart() const { return m_nRealStart; }
    int GetRef() const { return m_nRefCount; }
    // Static bubbles: the vertex size and what follows from it.
    void SetVertexSize(int vertexSize);
    // Dynamic pools only: vertex size and count of the next lock.
    void SetSize(int vertexSize, int numVerts);

    VertexPool* m_Pool;
    int m_nStart; // bytes
    int m_nSize;  // bytes, the alignment skip included
    int m_nRealStart = 0;
    int m_nStartVertex = 0;
    int m_nNumVerts = 0;
    int m_nVertexSize = 0;
    bool m_bLocked = false;
    int m_nRefCount = 0;
};

// What the index and vertex pools share: the Direct3D buffer, the type and size, the range lists and
// the ring, creation, resizing, unlocking and the device-loss cycle. Derived supplies NewBubble, Lock
// and MakeBuffer (the Direct3D buffer of its kind).
template <class Derived, class Bubble, class Buffer>
class BubblePool : public RestorableResource {
public:
    BubblePool(int type, int size) : m_rType(type), m_nSize(size) {}
    ~BubblePool()
    {
        if (m_pBuffer)
            m_pBuffer->Release();
    }
    BubblePool(const BubblePool&) = delete;
    BubblePool& operator=(const BubblePool&) = delete;

    bool Create(IDirect3DDevice9* device);
    void Unlock(Bubble* bubble);
    bool Resize(int size);
    void NewFrame() { m_Ring.NewFrame(); }
    void OnDeviceLost() override;
    void OnDeviceReset(IDirect3DDevice9* device) override;

    int GetType() const { return m_rType; }
    int GetSize() const { return m_nSize; }
    int GetFrameCount() const { return m_Ring.m_nFrameCount; }
    int GetWriteOffset() const { return m_Ring.m_nWriteOffset; }
    Buffer* GetBuffer() const { return m_pBuffer; }
    const RangeLists<Bubble>& Ranges() const { return m_Ranges; }

protected:
    bool Recreate();
    // Checks common to locking and freeing; false (reported) when the bubble is not this pool's.
    bool Owns(const Bubble* bubble) const;

    int m_rType;
    int m_nSize; // indices or bytes
    IDirect3DDevice9* m_pDevice = nullptr;
    Buffer* m_pBuffer = nullptr;
    RangeLists<Bubble> m_Ranges;
    DynamicRing m_Ring;
};

class IndexPool : public BubblePool<IndexPool, IndexBubble, IDirect3DIndexBuffer9> {
public:
    using BubblePool::BubblePool;
    IndexBubble* NewBubble(int numIndices);
    void FreeBubble(IndexBubble* bubble);
    uint16_t* Lock(IndexBubble* bubble);
    HRESULT MakeBuffer(IDirect3DIndexBuffer9** buffer);
    static IndexBubble* MakeFree(IndexPool* pool, int size) { return new IndexBubble(pool, 0, size); }
    static constexpr const char* kName = "index";
};

class VertexPool : public BubblePool<VertexPool, VertexBubble, IDirect3DVertexBuffer9> {
public:
    using BubblePool::BubblePool;
    VertexBubble* NewBubble(int vertexSize, int numVerts);
    void FreeBubble(VertexBubble* bubble);
    uint8_t* Lock(VertexBubble* bubble);
    HRESULT MakeBuffer(IDirect3DVertexBuffer9** buffer);
    static VertexBubble* MakeFree(VertexPool* pool, int size) { return new VertexBubble(pool, 0, size); }
    static constexpr const char* kName = "vertex";
};

// One standalone vertex buffer that the owner writes itself; recreated empty after a reset.
class VertexBuffer : public RestorableResource {
public:
    VertexBuffer() = default;
    ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    bool Create(IDirect3DDevice9* device, int size, bool isStatic);
    void OnDeviceLost() override;
    void OnDeviceReset(IDirect3DDevice9* device) override;

    IDirect3DVertexBuffer9* GetBuffer() const { return m_pBuffer; }
    int GetSize() const { return m_nSize; }

    int m_nWritePos = 0;
    bool m_bLocked = false;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;

private:
    bool Restore(IDirect3DDevice9* device);

    IDirect3DVertexBuffer9* m_pBuffer = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    int m_nSize = 0;
    bool m_bStatic = false;
};

} // namespace Zint

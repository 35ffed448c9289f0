/*
 * Cuts Direct3D index and vertex buffers into bubbles and maps a bubble's share for writing. The
 * shared template makes, resizes and releases the buffer through MakeBuffer of the derived pool. A
 * static bubble gets its place when it is taken from m_Ranges, a dynamic one when Lock asks
 * m_Ring, so a dynamic bubble's start has to be read after the lock. Create must come before
 * NewBubble, and Unlock before FreeBubble. The standalone VertexBuffer goes through Restore both
 * at creation and after a reset.
 */
#include "RenderSystem/BufferPools.h"

#include "Kernel/Report.h"

namespace Zint {

// The next Lock maps n * 2 bytes. A static bubble is left alone, because its size is the range it
// owns in the buffer.
void IndexBubble::SetSize(int n)
{
    if (m_Pool->GetType() == RESOURCE_TYPE_STATIC)
        return;
    ZINT_ASSERT_TEXT(n <= m_Pool->GetSize(), "nSize<=m_Pool->GetSize()");
    m_nSize = n;
}

// A draw counts vertices from the start of the buffer in steps of the vertex size, so the first
// one must lie on such a multiple. With start 100, size 500 and 24-byte vertices the real start is
// 120, the start vertex 5, and (100 + 500 - 120) / 24 = 20 vertices fit.
void VertexBubble::SetVertexSize(int vertexSize)
{
    m_nVertexSize = vertexSize;
    m_nRealStart = int(RoundUpTo(m_nStart, vertexSize));
    ZINT_ASSERT_TEXT(m_nRealStart >= m_nStart, "realStart >= m_nStart");
    m_nStartVertex = vertexSize > 0 ? m_nRealStart / vertexSize : 0;
    m_nNumVerts = vertexSize > 0 ? (m_nStart + m_nSize - m_nRealStart) / vertexSize : 0;
}

void VertexBubble::SetSize(int vertexSize, int numVerts)
{
    if (m_Pool->GetType() == RESOURCE_TYPE_STATIC)
        return;
    ZINT_ASSERT_TEXT((long long)vertexSize * numVerts <= m_Pool->GetSize(), "(vertexSize*numVerts)<=m_Pool->GetSize()");
    m_nVertexSize = vertexSize;
    m_nNumVerts = numVerts;
}

// ---- the shared pool

template <class D, class B, class Buf>
bool BubblePool<D, B, Buf>::Recreate()
{
    if (m_pBuffer) {
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    m_Ring.m_nWriteOffset = 0;
    // An empty pool counts as success without a buffer, which is why Resize tests m_pBuffer as
    // well.
    if (m_nSize <= 0)
        return true;
    if (!m_pDevice)
        return false;
    const HRESULT hr = static_cast<D*>(this)->MakeBuffer(&m_pBuffer);
    if (FAILED(hr)) {
        m_pBuffer = nullptr;
        LogPrint("Failed to create %s buffer, code(0x%X), size(%d)", D::kName, unsigned(hr), m_nSize);
        return false;
    }
    return true;
}

template <class D, class B, class Buf>
bool BubblePool<D, B, Buf>::Create(IDirect3DDevice9* device)
{
    m_pDevice = device;
    if (m_nSize <= 0 || !Recreate() || !m_pBuffer)
        return false;
    ZINT_ASSERT_TEXT(m_Ranges.Empty(), "m_FullBubbles.GetHead() == NULL");
    // One free bubble spans the whole buffer at first, and static ranges are cut from it; dynamic
    // bubbles are placed by the ring instead.
    if (m_rType == RESOURCE_TYPE_STATIC)
        m_Ranges.AddFree(D::MakeFree(static_cast<D*>(this), m_nSize));
    return true;
}

template <class D, class B, class Buf>
bool BubblePool<D, B, Buf>::Owns(const B* bubble) const
{
    return ZINT_CHECK(bubble) && ZINT_CHECK_TEXT(bubble->m_Pool == static_cast<const D*>(this), "bubble->GetPool() == this");
}

template <class D, class B, class Buf>
void BubblePool<D, B, Buf>::Unlock(B* bubble)
{
    if (!Owns(bubble) || !ZINT_CHECK_TEXT(bubble->m_bLocked != false, "bubble->m_bLocked != false"))
        return;
    // The flag is cleared even when a device loss has already released the buffer, so the bubble
    // can be locked again after the reset.
    bubble->m_bLocked = false;
    if (m_pBuffer)
        m_pBuffer->Unlock();
}

template <class D, class B, class Buf>
bool BubblePool<D, B, Buf>::Resize(int size)
{
    // Static bubbles hold fixed offsets into the buffer, which a smaller one might no longer
    // contain.
    if (!ZINT_CHECK_TEXT(m_rType != RESOURCE_TYPE_STATIC, "m_rType != RESOURCE_TYPE_STATIC"))
        return false;
    m_nSize = size;
    return Recreate() && m_pBuffer;
}

template <class D, class B, class Buf>
void BubblePool<D, B, Buf>::OnDeviceLost()
{
    // Direct3D 9 cannot reset a device while default-pool resources exist. The size and ranges
    // stay, so OnDeviceReset can build an equal buffer, but its contents have to be written again.
    if (m_pBuffer) {
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
}

template <class D, class B, class Buf>
void BubblePool<D, B, Buf>::OnDeviceReset(IDirect3DDevice9* device)
{
    m_pDevice = device;
    Recreate();
}

// The member bodies are in this source file, so both pools are instantiated here for other files
// to link against.
template class BubblePool<IndexPool, IndexBubble, IDirect3DIndexBuffer9>;
template class BubblePool<VertexPool, VertexBubble, IDirect3DVertexBuffer9>;

namespace {
// Gives a bubble back: static ones to the free list, dynamic ones are deleted.
template <class Pool, class Bubble>
void GiveBubble(Pool* pool, RangeLists<Bubble>& ranges, Bubble* b, int type, const char* nullText)
{
    if (!ZINT_CHECK_TEXT(b != nullptr, nullText))
        return;
    ZINT_ASSERT_TEXT(b->m_bLocked == false, "bubble->m_bLocked == false");
    ZINT_ASSERT_TEXT(b->m_nRefCount == 0, "bubble->m_nRefCount == 0");
    if (!ZINT_CHECK_TEXT(b->m_Pool == pool, "bubble->GetPool() == this"))
        return;
    if (type != RESOURCE_TYPE_STATIC || !ranges.Give(b))
        delete b;
}

// Direct3D 9 does not allow dynamic usage in the managed pool, so usage and pool kind switch on
// the same test.
DWORD PoolUsage(int type) { return type != RESOURCE_TYPE_STATIC ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY; }
D3DPOOL PoolKind(int type) { return type != RESOURCE_TYPE_STATIC ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED; }
} // namespace

// ---- IndexPool

HRESULT IndexPool::MakeBuffer(IDirect3DIndexBuffer9** buffer)
{
    return m_pDevice->CreateIndexBuffer(UINT(m_nSize) * 2, PoolUsage(m_rType), D3DFMT_INDEX16, PoolKind(m_rType), buffer, nullptr);
}

IndexBubble* IndexPool::NewBubble(int n)
{
    if (!m_pBuffer || n <= 0)
        return nullptr;
    // Start 0 is provisional, as each Lock of a dynamic bubble places it anew.
    if (m_rType != RESOURCE_TYPE_STATIC)
        return n <= m_nSize ? new IndexBubble(this, 0, n) : nullptr;
    return m_Ranges.Take(1, n, [this](int start, int size) { return new IndexBubble(this, start, size); });
}

void IndexPool::FreeBubble(IndexBubble* ib) { GiveBubble(this, m_Ranges, ib, m_rType, "ib != NULL"); }

uint16_t* IndexPool::Lock(IndexBubble* bubble)
{
    if (!Owns(bubble) || !ZINT_CHECK_TEXT(m_pBuffer != nullptr, "m_lpIndexBuffer != NULL") ||
        !ZINT_CHECK_TEXT(bubble->m_bLocked == false, "bubble->m_bLocked == false"))
        return nullptr;
    int o;
    const int d = bubble->m_nSize * 2;
    DWORD flags = D3DLOCK_NOSYSLOCK;
    if (m_rType == RESOURCE_TYPE_STATIC) {
        o = bubble->m_nStart * 2;
    } else {
        // The ring works in bytes and may change the lock flags while choosing the offset. The
        // start is halved back to indices: offset 600 is index 300.
        o = m_Ring.Next(2, d, m_nSize * 2, &flags);
        bubble->m_nStart = o / 2;
    }
    void* p = nullptr;
    const HRESULT hr = m_pBuffer->Lock(UINT(o), UINT(d), &p, flags);
    if (FAILED(hr) || !p) {
        LogPrint("Failed to lock index buffer, code(0x%X),offset(%d),buffersize(%d),datasize(%d)", unsigned(hr), o,
                 m_nSize * 2, d);
        return nullptr;
    }
    bubble->m_bLocked = true;
    return static_cast<uint16_t*>(p);
}

// ---- VertexPool

HRESULT VertexPool::MakeBuffer(IDirect3DVertexBuffer9** buffer)
{
    return m_pDevice->CreateVertexBuffer(UINT(m_nSize), PoolUsage(m_rType), 0, PoolKind(m_rType), buffer, nullptr);
}

VertexBubble* VertexPool::NewBubble(int vertexSize, int numVerts)
{
    if (!m_pBuffer || vertexSize <= 0 || numVerts <= 0)
        return nullptr;
    if (m_rType != RESOURCE_TYPE_STATIC) {
        // Once the 64-bit product is known to fit the pool, the int product below cannot overflow.
        if ((long long)vertexSize * numVerts > m_nSize)
            return nullptr;
        auto* b = new VertexBubble(this, 0, vertexSize * numVerts);
        b->m_nVertexSize = vertexSize;
        b->m_nNumVerts = numVerts;
        return b;
    }
    VertexBubble* b =
        m_Ranges.Take(vertexSize, numVerts, [this](int start, int size) { return new VertexBubble(this, start, size); });
    if (b)
        b->SetVertexSize(vertexSize);
    return b;
}

void VertexPool::FreeBubble(VertexBubble* vb) { GiveBubble(this, m_Ranges, vb, m_rType, "vb != NULL"); }

uint8_t* VertexPool::Lock(VertexBubble* bubble)
{
    if (!Owns(bubble) || !ZINT_CHECK_TEXT(m_pBuffer != nullptr, "m_lpVertexBuffer != NULL") ||
        !ZINT_CHECK_TEXT(bubble->m_bLocked == false, "bubble->m_bLocked == false"))
        return nullptr;
    int o;
    DWORD flags = D3DLOCK_NOSYSLOCK;
    // The length comes from count and vertex size, not from m_nSize, which SetSize leaves
    // unchanged and which in a static bubble includes the alignment skip.
    const int d = bubble->m_nNumVerts * bubble->m_nVertexSize;
    if (m_rType == RESOURCE_TYPE_STATIC) {
        o = bubble->m_nRealStart;
    } else {
        o = m_Ring.Next(bubble->m_nVertexSize, d, m_nSize, &flags);
        bubble->m_nStart = bubble->m_nRealStart = o;
        bubble->m_nStartVertex = bubble->m_nVertexSize > 0 ? o / bubble->m_nVertexSize : 0;
    }
    void* p = nullptr;
    const HRESULT hr = m_pBuffer->Lock(UINT(o), UINT(d), &p, flags);
    if (FAILED(hr) || !p) {
        LogPrint("Failed to lock vertex buffer, code(0x%X),offset(%d),buffersize(%d),datasize(%d)", unsigned(hr), o,
                 m_nSize, d);
        return nullptr;
    }
    bubble->m_bLocked = true;
    return static_cast<uint8_t*>(p);
}

// ---- VertexBuffer

VertexBuffer::~VertexBuffer()
{
    OnDeviceLost();
}

bool VertexBuffer::Create(IDirect3DDevice9* device, int size, bool isStatic)
{
    // Size and usage are kept because Restore needs them again after a device reset. It reads
    // m_Pool too, so a different pool must be set before Create.
    m_nSize = size;
    m_bStatic = isStatic;
    return Restore(device);
}

bool VertexBuffer::Restore(IDirect3DDevice9* device)
{
    m_pDevice = device;
    if (m_pBuffer) {
        if (m_bLocked)
            m_pBuffer->Unlock();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    if (!device || m_nSize <= 0)
        return false;
    const HRESULT hr = device->CreateVertexBuffer(UINT(m_nSize), m_bStatic ? D3DUSAGE_WRITEONLY : D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                  0, m_Pool, &m_pBuffer, nullptr);
    if (FAILED(hr)) {
        m_pBuffer = nullptr;
        LogPrint("Failed to restore vertex buffer, code(0x%X), size(%d)", unsigned(hr), m_nSize);
        return false;
    }
    m_nWritePos = 0;
    m_bLocked = false;
    return true;
}

void VertexBuffer::OnDeviceLost()
{
    if (m_pBuffer) {
        if (m_bLocked)
            m_pBuffer->Unlock();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    // The rebuilt buffer will be empty, so the owner's write position goes back to the start.
    m_nWritePos = 0;
    m_bLocked = false;
}

void VertexBuffer::OnDeviceReset(IDirect3DDevice9* device)
{
    Restore(device);
}

} // namespace Zint

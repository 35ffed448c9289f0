#include "RenderSystem/BufferPools.h"

#include "Kernel/Report.h"

namespace Zint {

void IndexBubble::SetSize(int n)
{
    if (m_Pool->GetType() == RESOURCE_TYPE_STATIC)
        return;
    ZINT_ASSERT_TEXT(n <= m_Pool->GetSize(), "nSize<=m_Pool->GetSize()");
    m_nSize = n;
}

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

// ---- IndexPool

IndexPool::~IndexPool()
{
    if (m_lpIndexBuffer)
        m_lpIndexBuffer->Release();
}

bool IndexPool::Recreate()
{
    if (m_lpIndexBuffer) {
        m_lpIndexBuffer->Release();
        m_lpIndexBuffer = nullptr;
    }
    m_Ring.m_nWriteOffset = 0;
    if (m_nSize <= 0)
        return true;
    if (!m_pDevice)
        return false;
    const bool dyn = m_rType != RESOURCE_TYPE_STATIC;
    const HRESULT hr = m_pDevice->CreateIndexBuffer(UINT(m_nSize) * 2, dyn ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY,
                                                    D3DFMT_INDEX16, dyn ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                                                    &m_lpIndexBuffer, nullptr);
    if (FAILED(hr)) {
        m_lpIndexBuffer = nullptr;
        LogPrint("Failed to create index buffer, code(0x%X), size(%d)", unsigned(hr), m_nSize);
        return false;
    }
    return true;
}

bool IndexPool::Create(IDirect3DDevice9* device)
{
    m_pDevice = device;
    if (m_nSize <= 0 || !Recreate() || !m_lpIndexBuffer)
        return false;
    ZINT_ASSERT_TEXT(m_Ranges.Empty(), "m_FullBubbles.GetHead() == NULL");
    if (m_rType == RESOURCE_TYPE_STATIC)
        m_Ranges.AddFree(new IndexBubble(this, 0, m_nSize));
    return true;
}

IndexBubble* IndexPool::NewBubble(int n)
{
    if (!m_lpIndexBuffer || n <= 0)
        return nullptr;
    if (m_rType != RESOURCE_TYPE_STATIC)
        return n <= m_nSize ? new IndexBubble(this, 0, n) : nullptr;
    return m_Ranges.Take(1, n, [this](int start, int size) { return new IndexBubble(this, start, size); });
}

void IndexPool::FreeBubble(IndexBubble* ib)
{
    if (!ZINT_CHECK_TEXT(ib != nullptr, "ib != NULL"))
        return;
    ZINT_ASSERT_TEXT(ib->m_bLocked == false, "ib->m_bLocked == false");
    ZINT_ASSERT_TEXT(ib->GetIndexPool() == this, "ib->GetIndexPool() == this");
    ZINT_ASSERT_TEXT(ib->m_nRefCount == 0, "ib->m_nRefCount == 0");
    if (ib->GetIndexPool() != this)
        return;
    if (m_rType != RESOURCE_TYPE_STATIC || !m_Ranges.Give(ib))
        delete ib;
}

uint16_t* IndexPool::Lock(IndexBubble* bubble)
{
    if (!ZINT_CHECK(bubble) || !ZINT_CHECK_TEXT(bubble->GetIndexPool() == this, "bubble->GetIndexPool() == this") ||
        !ZINT_CHECK_TEXT(m_lpIndexBuffer != nullptr, "m_lpIndexBuffer != NULL") ||
        !ZINT_CHECK_TEXT(bubble->m_bLocked == false, "bubble->m_bLocked == false"))
        return nullptr;
    int o, d;
    DWORD flags = D3DLOCK_NOSYSLOCK;
    if (m_rType == RESOURCE_TYPE_STATIC) {
        o = bubble->m_nStart * 2;
        d = bubble->m_nSize * 2;
    } else {
        d = bubble->m_nSize * 2;
        o = m_Ring.Next(2, d, m_nSize * 2, &flags);
        bubble->m_nStart = o / 2;
    }
    void* p = nullptr;
    const HRESULT hr = m_lpIndexBuffer->Lock(UINT(o), UINT(d), &p, flags);
    if (FAILED(hr) || !p) {
        LogPrint("Failed to lock index buffer, code(0x%X),offset(%d),buffersize(%d),datasize(%d)", unsigned(hr), o,
                 m_nSize * 2, d);
        return nullptr;
    }
    bubble->m_bLocked = true;
    return static_cast<uint16_t*>(p);
}

void IndexPool::Unlock(IndexBubble* bubble)
{
    if (!ZINT_CHECK(bubble) || !ZINT_CHECK_TEXT(bubble->GetIndexPool() == this, "bubble->GetIndexPool() == this") ||
        !ZINT_CHECK_TEXT(bubble->m_bLocked != false, "bubble->m_bLocked != false"))
        return;
    bubble->m_bLocked = false;
    if (m_lpIndexBuffer)
        m_lpIndexBuffer->Unlock();
}

bool IndexPool::Resize(int size)
{
    if (!ZINT_CHECK_TEXT(m_rType != RESOURCE_TYPE_STATIC, "m_rType != RESOURCE_TYPE_STATIC"))
        return false;
    m_nSize = size;
    return Recreate() && m_lpIndexBuffer;
}

void IndexPool::OnDeviceLost()
{
    if (m_lpIndexBuffer) {
        m_lpIndexBuffer->Release();
        m_lpIndexBuffer = nullptr;
    }
}

void IndexPool::OnDeviceReset(IDirect3DDevice9* device)
{
    m_pDevice = device;
    Recreate();
}

// ---- VertexPool

VertexPool::~VertexPool()
{
    if (m_lpVertexBuffer)
        m_lpVertexBuffer->Release();
}

bool VertexPool::Recreate()
{
    if (m_lpVertexBuffer) {
        m_lpVertexBuffer->Release();
        m_lpVertexBuffer = nullptr;
    }
    m_Ring.m_nWriteOffset = 0;
    if (m_nSize <= 0)
        return true;
    if (!m_pDevice)
        return false;
    const bool dyn = m_rType != RESOURCE_TYPE_STATIC;
    const HRESULT hr = m_pDevice->CreateVertexBuffer(UINT(m_nSize), dyn ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY, 0,
                                                     dyn ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &m_lpVertexBuffer, nullptr);
    if (FAILED(hr)) {
        m_lpVertexBuffer = nullptr;
        LogPrint("Failed to create vertex buffer, code(0x%X), size(%d)", unsigned(hr), m_nSize);
        return false;
    }
    return true;
}

bool VertexPool::Create(IDirect3DDevice9* device)
{
    m_pDevice = device;
    if (m_nSize <= 0 || !Recreate() || !m_lpVertexBuffer)
        return false;
    ZINT_ASSERT_TEXT(m_Ranges.Empty(), "m_FullBubbles.GetHead() == NULL");
    if (m_rType == RESOURCE_TYPE_STATIC)
        m_Ranges.AddFree(new VertexBubble(this, 0, m_nSize));
    return true;
}

VertexBubble* VertexPool::NewBubble(int vertexSize, int numVerts)
{
    if (!m_lpVertexBuffer || vertexSize <= 0 || numVerts <= 0)
        return nullptr;
    if (m_rType != RESOURCE_TYPE_STATIC) {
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

void VertexPool::FreeBubble(VertexBubble* vb)
{
    if (!ZINT_CHECK_TEXT(vb != nullptr, "vb != NULL"))
        return;
    ZINT_ASSERT_TEXT(vb->m_bLocked == false, "vb->m_bLocked == false");
    ZINT_ASSERT_TEXT(vb->GetVertexPool() == this, "vb->GetVertexPool() == this");
    ZINT_ASSERT_TEXT(vb->m_nRefCount == 0, "vb->m_nRefCount == 0");
    if (vb->GetVertexPool() != this)
        return;
    if (m_rType != RESOURCE_TYPE_STATIC || !m_Ranges.Give(vb))
        delete vb;
}

uint8_t* VertexPool::Lock(VertexBubble* bubble)
{
    if (!ZINT_CHECK(bubble) || !ZINT_CHECK_TEXT(bubble->GetVertexPool() == this, "bubble->GetVertexPool() == this") ||
        !ZINT_CHECK_TEXT(m_lpVertexBuffer != nullptr, "m_lpVertexBuffer != NULL") ||
        !ZINT_CHECK_TEXT(bubble->m_bLocked == false, "bubble->m_bLocked == false"))
        return nullptr;
    int o, d;
    DWORD flags = D3DLOCK_NOSYSLOCK;
    d = bubble->m_nNumVerts * bubble->m_nVertexSize;
    if (m_rType == RESOURCE_TYPE_STATIC) {
        o = bubble->m_nRealStart;
    } else {
        o = m_Ring.Next(bubble->m_nVertexSize, d, m_nSize, &flags);
        bubble->m_nStart = bubble->m_nRealStart = o;
        bubble->m_nStartVertex = bubble->m_nVertexSize > 0 ? o / bubble->m_nVertexSize : 0;
    }
    void* p = nullptr;
    const HRESULT hr = m_lpVertexBuffer->Lock(UINT(o), UINT(d), &p, flags);
    if (FAILED(hr) || !p) {
        LogPrint("Failed to lock vertex buffer, code(0x%X),offset(%d),buffersize(%d),datasize(%d)", unsigned(hr), o,
                 m_nSize, d);
        return nullptr;
    }
    bubble->m_bLocked = true;
    return static_cast<uint8_t*>(p);
}

void VertexPool::Unlock(VertexBubble* bubble)
{
    if (!ZINT_CHECK(bubble) || !ZINT_CHECK_TEXT(bubble->GetVertexPool() == this, "bubble->GetVertexPool() == this") ||
        !ZINT_CHECK_TEXT(bubble->m_bLocked != false, "bubble->m_bLocked != false"))
        return;
    bubble->m_bLocked = false;
    if (m_lpVertexBuffer)
        m_lpVertexBuffer->Unlock();
}

bool VertexPool::Resize(int size)
{
    if (!ZINT_CHECK_TEXT(m_rType != RESOURCE_TYPE_STATIC, "m_rType != RESOURCE_TYPE_STATIC"))
        return false;
    m_nSize = size;
    return Recreate() && m_lpVertexBuffer;
}

void VertexPool::OnDeviceLost()
{
    if (m_lpVertexBuffer) {
        m_lpVertexBuffer->Release();
        m_lpVertexBuffer = nullptr;
    }
}

void VertexPool::OnDeviceReset(IDirect3DDevice9* device)
{
    m_pDevice = device;
    Recreate();
}

// ---- VertexBuffer

VertexBuffer::~VertexBuffer()
{
    OnDeviceLost();
}

bool VertexBuffer::Create(IDirect3DDevice9* device, int size, bool isStatic)
{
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
    m_nWritePos = 0;
    m_bLocked = false;
}

void VertexBuffer::OnDeviceReset(IDirect3DDevice9* device)
{
    Restore(device);
}

} // namespace Zint

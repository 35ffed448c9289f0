/*
 * Holds the vertices and indices of one draw in bubbles, pieces of larger pooled buffers, and
 * issues the draw call. Data arrives in one of three ways: written by the caller between a lock
 * and its unlock, copied once by Upload into static pools, or copied by Render from the source
 * pointers when the pooled copy is no longer valid. Flags record which of these has happened, and
 * the remembered start positions tell Render where the data lies. Vertices can also come from a
 * bubble shared with another buffer.
 */
#include "RenderSystem/RenderableBuffer.h"

#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VertexDeclaration.h"

#include <cstring>

namespace Zint {

namespace {
// A count of 0 means one holder, so the last one frees the bubble and earlier ones merely lower
// the count.
void GiveBack(IndexBubble* b)
{
    if (!b)
        return;
    if (b->m_nRefCount <= 0)
        b->GetIndexPool()->FreeBubble(b);
    else
        --b->m_nRefCount;
}
void GiveBack(VertexBubble* b)
{
    if (!b)
        return;
    if (b->m_nRefCount <= 0)
        b->GetVertexPool()->FreeBubble(b);
    else
        --b->m_nRefCount;
}
} // namespace

RenderableBuffer::RenderableBuffer() : m_rS(g_pRenderSg) { ZINT_ASSERT(m_rS); }

// Expects that nobody else holds the buffer, then gives back its index bubble and its own or
// shared vertex bubble.
RenderableBuffer::~RenderableBuffer()
{
    ZINT_ASSERT(m_nRefCount == 0);
    m_nRefCount = 0;
    GiveBack(m_IndexBubble);
    if (m_SharedBubble) {
        // Shared: m_VertexBubble is the same bubble, which holds two counts for this buffer.
        m_SharedBubble->m_nRefCount -= 2;
        // Sharing a bubble with count 0 raises it to 2. If the sharer goes first, it returns to 0
        // and the owner keeps it. If the owner goes first, GiveBack leaves 1, the sharer brings it
        // to -1, and the bubble is freed here.
        if (m_SharedBubble->m_nRefCount < 0) {
            m_SharedBubble->m_nRefCount = 0;
            m_SharedBubble->GetVertexPool()->FreeBubble(m_SharedBubble);
        }
    } else {
        GiveBack(m_VertexBubble);
    }
}

// Draws from another buffer's vertices, beginning startVertex vertices into its bubble. An earlier
// share is undone first; a null bubble just ends it.
void RenderableBuffer::ShareVertices(int startVertex, VertexBubble* sharable)
{
    if (m_SharedBubble) {
        m_SharedBubble->m_nRefCount -= 2;
        if (m_VertexBubble == m_SharedBubble)
            m_VertexBubble = nullptr;
        m_SharedBubble = nullptr;
    }
    if (sharable) {
        // The buffer must not have a bubble of its own, as the assignment below would overwrite
        // the pointer to it.
        ZINT_ASSERT(m_VertexBubble == nullptr);
        m_SharedBubble = m_VertexBubble = sharable;
        sharable->m_nRefCount += 2;
    }
    m_nBaseVertex = startVertex;
}

// Returns memory for m_NumVerts vertices, or null on failure. An n of 0 or less keeps the present
// count. The declaration must be set beforehand, because it gives the vertex size. Each successful
// lock needs an UnlockVertices before the next.
void* RenderableBuffer::LockVertices(int n)
{
    if (!ZINT_CHECK_TEXT((m_dwFlags & VB_INLOCK) == 0, "(m_dwFlags & VB_INLOCK) == 0"))
        return nullptr;
    if (n > 0)
        m_NumVerts = n;
    if (!ZINT_CHECK(m_VertexDecl))
        return nullptr;
    if (!m_VertexBubble) {
        m_VertexBubble = m_rS ? m_rS->NewVertexBubble(2, m_VertexDecl->GetVertexSize(), m_NumVerts) : nullptr;
        if (!m_VertexBubble)
            return nullptr;
    }
    VertexPool* pool = m_VertexBubble->GetVertexPool();
    // In a non-static pool the bubble follows the present vertex size and count; a static one
    // keeps the size it was made with.
    if (pool->GetType() != RESOURCE_TYPE_STATIC)
        m_VertexBubble->SetSize(m_VertexDecl->GetVertexSize(), m_NumVerts);
    uint8_t* p = pool->Lock(m_VertexBubble);
    if (!p)
        return nullptr;
    // VB_INLOCK lasts until the unlock. VB_LOCKED lasts until the next Render, which then draws
    // the caller's data instead of packing the sources.
    m_dwFlags |= VB_INLOCK | VB_LOCKED | VB_INITIALIZED;
    return p;
}

void RenderableBuffer::UnlockVertices()
{
    if (!ZINT_CHECK(m_VertexBubble) || !ZINT_CHECK(m_dwFlags & VB_INLOCK))
        return;
    m_VertexBubble->GetVertexPool()->Unlock(m_VertexBubble);
    m_dwFlags &= ~VB_INLOCK;
    // Remembered for Render, which takes the position from here when it finds VB_LOCKED set.
    m_nLastStartVertex = m_VertexBubble->GetStartVertex();
}

// The index counterpart of LockVertices, with 16-bit indices. If no bubble exists yet and the
// count is 0, it returns null.
uint16_t* RenderableBuffer::LockIndices(int n)
{
    if (!ZINT_CHECK_TEXT((m_dwFlags & IB_INLOCK) == 0, "(m_dwFlags & IB_INLOCK) == 0"))
        return nullptr;
    if (n > 0)
        m_NumIndicies = n;
    if (!m_IndexBubble) {
        m_IndexBubble = m_rS && m_NumIndicies > 0 ? m_rS->NewIndexBubble(2, m_NumIndicies) : nullptr;
        if (!m_IndexBubble)
            return nullptr;
    }
    IndexPool* pool = m_IndexBubble->GetIndexPool();
    if (pool->GetType() != RESOURCE_TYPE_STATIC)
        m_IndexBubble->SetSize(m_NumIndicies);
    uint16_t* p = pool->Lock(m_IndexBubble);
    if (!p)
        return nullptr;
    m_dwFlags |= IB_INLOCK | IB_LOCKED | IB_INITIALIZED;
    return p;
}

void RenderableBuffer::UnlockIndices()
{
    if (!ZINT_CHECK(m_IndexBubble) || !ZINT_CHECK(m_dwFlags & IB_INLOCK))
        return;
    m_IndexBubble->GetIndexPool()->Unlock(m_IndexBubble);
    m_dwFlags &= ~IB_INLOCK;
    m_nLastStartIndex = m_IndexBubble->GetStart();
}

// Fills static pools from the sources ahead of the first draw. Bubbles in other pools are left for
// Render, which copies their data when it is needed. The bubbles must exist already, and the
// asserts expect that nothing has been written to them.
void RenderableBuffer::Upload()
{
    if (m_NumIndicies > 0 && ZINT_CHECK(m_IndexBubble)) {
        ZINT_ASSERT((m_dwFlags & IB_LOCKED) == 0);
        ZINT_ASSERT((m_dwFlags & IB_INITIALIZED) == 0);
        IndexPool* pool = m_IndexBubble->GetIndexPool();
        if (pool->GetType() == RESOURCE_TYPE_STATIC) {
            uint16_t* wID = pool->Lock(m_IndexBubble);
            if (ZINT_CHECK(wID)) {
                // The pool is unlocked even if there is no source to copy from. The factor 2 is
                // the size of an index in bytes.
                if (ZINT_CHECK(m_IndiciesSource))
                    std::memcpy(wID, m_IndiciesSource, size_t(m_NumIndicies) * 2);
                pool->Unlock(m_IndexBubble);
                m_dwFlags |= IB_INITIALIZED;
                m_nLastStartIndex = m_IndexBubble->GetStart();
            }
        }
    }
    // Shared vertices are not this buffer's to fill, and without a usable format there is nothing
    // to pack.
    if (m_nFormat <= 0 || m_nFormat == INT_MAX || m_SharedBubble)
        return;
    if (!ZINT_CHECK(m_VertexBubble))
        return;
    ZINT_ASSERT((m_dwFlags & VB_INITIALIZED) == 0);
    ZINT_ASSERT((m_dwFlags & VB_LOCKED) == 0);
    VertexPool* pool = m_VertexBubble->GetVertexPool();
    if (pool->GetType() != RESOURCE_TYPE_STATIC)
        return;
    uint8_t* ptr = pool->Lock(m_VertexBubble);
    if (!ZINT_CHECK(ptr))
        return;
    PackVertices(m_Sources, m_nFormat, m_VertexBubble->GetVertexSize(), m_NumVerts, ptr);
    pool->Unlock(m_VertexBubble);
    m_dwFlags |= VB_INITIALIZED;
    m_nLastStartVertex = m_VertexBubble->GetStartVertex();
}

// Binds indices, declaration and vertices in turn, refreshing copies that are out of date, and
// draws. Returns the device's result, or 0, which equals D3D_OK, when it gives up before the draw.
int RenderableBuffer::Render()
{
    if (m_NumVerts == 0 || !m_rS || !m_rS->GetDevice())
        return 0;
    int startIndex = 0;
    if (m_NumIndicies > 0) {
        // A source bubble takes precedence over the buffer's own and is used as it stands, without
        // any copy.
        if (m_SourceIBubble) {
            ZINT_ASSERT(m_SourceIBubble->GetBubbleSize() >= m_NumIndicies);
            m_rS->SetIndices(m_SourceIBubble->GetIndexPool()->GetBuffer());
            startIndex = m_SourceIBubble->GetStart();
        } else {
            IndexBubble* ib = m_IndexBubble;
            if (!ZINT_CHECK(ib))
                return 0;
            IndexPool* pool = ib->GetIndexPool();
            m_rS->SetIndices(pool->GetBuffer());
            bool kept = true;
            // The caller's data counts for one draw: the flag is cleared here, and the next Render
            // applies the ordinary rules again.
            if (m_dwFlags & IB_LOCKED) {
                startIndex = m_nLastStartIndex;
                m_dwFlags &= ~IB_LOCKED;
            } else if (pool->GetType() == RESOURCE_TYPE_STATIC) {
                startIndex = ib->GetStart();
            } else {
                ib->SetSize(m_NumIndicies);
                // A copy in a non-static pool holds for one frame. Written in frame 7, it is
                // reused by further draws in frame 7 and written anew in frame 8. Without
                // VB_REUSE, which governs the indices too, it is written for every draw.
                kept = (m_dwFlags & VB_REUSE) && pool->GetFrameCount() == m_nLastIndexFrame && m_nLastStartIndex >= 0;
                m_nLastIndexFrame = pool->GetFrameCount();
                startIndex = m_nLastStartIndex;
            }
            if (!kept || !(m_dwFlags & IB_INITIALIZED)) {
                uint16_t* p = pool->Lock(ib);
                if (!p)
                    return 0;
                if (ZINT_CHECK(m_IndiciesSource))
                    std::memcpy(p, m_IndiciesSource, size_t(m_NumIndicies) * 2);
                pool->Unlock(ib);
                m_dwFlags |= IB_INITIALIZED;
                // Read again after the lock, since the pool may have placed the bubble elsewhere;
                // the old start would draw stale indices.
                m_nLastStartIndex = startIndex = ib->GetStart();
                m_nLastIndexFrame = pool->GetFrameCount();
            }
        }
    }
    if (!ZINT_CHECK(m_VertexDecl))
        return 0;
    m_rS->SetVertexDeclaration(m_VertexDecl);

    int baseVertex = 0;
    if (m_SourceVBubble) {
        ZINT_ASSERT(m_VertexDecl->GetVertexSize() == m_SourceVBubble->GetVertexSize());
        ZINT_ASSERT(m_SourceVBubble->GetMaxNumVerts() >= m_NumVerts);
        m_rS->SetStreamSource(0, m_SourceVBubble->GetVertexPool()->GetBuffer(), 0, uint32_t(m_SourceVBubble->GetVertexSize()));
        baseVertex = m_SourceVBubble->GetStartVertex();
    } else if (m_nFormat > 0) {
        if (m_SharedBubble) {
            m_rS->SetStreamSource(0, m_SharedBubble->GetVertexPool()->GetBuffer(), 0, uint32_t(m_SharedBubble->GetVertexSize()));
            // The bubble's place in the pool plus the offset within it: a start of 100 and an
            // m_nBaseVertex of 20 give vertex 120.
            baseVertex = m_SharedBubble->GetStartVertex() + m_nBaseVertex;
        } else {
            VertexBubble* vb = m_VertexBubble;
            if (!ZINT_CHECK(vb))
                return 0;
            VertexPool* pool = vb->GetVertexPool();
            bool kept = true;
            // The same three cases as for the indices: data locked by the caller, a static pool,
            // or a copy that must be from the present frame.
            if (m_dwFlags & VB_LOCKED) {
                baseVertex = m_nLastStartVertex;
                m_dwFlags &= ~VB_LOCKED;
            } else if (pool->GetType() == RESOURCE_TYPE_STATIC) {
                baseVertex = vb->GetStartVertex();
            } else {
                vb->SetSize(m_VertexDecl->GetVertexSize(), m_NumVerts);
                kept = (m_dwFlags & VB_REUSE) && pool->GetFrameCount() == m_nLastVertexFrame && m_nLastStartVertex >= 0;
                m_nLastVertexFrame = pool->GetFrameCount();
                baseVertex = m_nLastStartVertex;
            }
            if (!kept || !(m_dwFlags & VB_INITIALIZED)) {
                uint8_t* p = pool->Lock(vb);
                if (!p)
                    return 0;
                // Gathers the source streams into one interleaved run of m_NumVerts vertices in
                // the locked memory.
                PackVertices(m_Sources, m_nFormat, vb->GetVertexSize(), m_NumVerts, p);
                pool->Unlock(vb);
                m_nLastStartVertex = baseVertex = vb->GetStartVertex();
                m_nLastVertexFrame = pool->GetFrameCount();
                m_dwFlags |= VB_INITIALIZED;
            }
            // The byte offset stays 0 because baseVertex already selects the place within the
            // pool's buffer.
            m_rS->SetStreamSource(0, pool->GetBuffer(), 0, uint32_t(vb->GetVertexSize()));
        }
    }
    m_nLastBaseVertexUsed = baseVertex;
    m_nLastStartIndexUsed = startIndex;
    IDirect3DDevice9* device = m_rS->GetDevice();
    // The device adds baseVertex to each index, so the indices can be counted from the buffer's
    // own first vertex: index 5 with a base of 120 reads vertex 125.
    if (m_NumIndicies > 0)
        return device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(m_PrimitiveType), baseVertex, 0, UINT(m_nVertexRange),
                                            UINT(startIndex), UINT(m_nPrimitiveCount));
    // Without indices the base serves as the first vertex to draw.
    return device->DrawPrimitive(D3DPRIMITIVETYPE(m_PrimitiveType), UINT(baseVertex), UINT(m_nPrimitiveCount));
}

} // namespace Zint

// The render server's buffer pools: sizes, which pool serves a bubble request, further static pools,
// renderable buffers for a vertex format and the full-screen quad.
#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/VertexDeclaration.h"

#include <algorithm>

namespace Zint {

// Carves vertex and index storage for renderable buffers out of a few large pools. The buffer
// makers look up the vertex declaration, then GiveBubbles turns request flags into a kind and asks
// NewVertexBubble and NewIndexBubble for the storage. Kinds 1 and 3 search the static pools, and
// only 3 may add another one; other kinds use the single dynamic pool, which grows to the request.
// The first bubble request creates the default pools and the full-screen quad, and FreeBufferPools
// undoes this so that a later request can start over.
bool RenderServer::CreateBufferPools()
{
    // Set before any work because CreateQuadBuffer below comes back through NewVertexBubble, which
    // would call this method again while the flag is false.
    m_bPoolsCreated = true;
    if (!m_pd3dDevice)
        return false;
    // With less than 32,000,000 bytes of texture memory available, the static pools are halved:
    // 2,048,000 to 1,024,000 bytes of vertices and 768,000 to 384,000 indices.
    if (m_pd3dDevice->GetAvailableTextureMem() < 32000000u) {
        m_dwStaticVertexSize = 1024000;
        m_StaticIndexBufferSize = 384000;
    }
    if (m_dwDynamicVertexSize == 0)
        m_dwDynamicVertexSize = 3072000;
    if (m_dwDynamicIndexCount == 0)
        m_dwDynamicIndexCount = 195000;
    LogPrint("RenderServer: Creating dynamic vertex buffer of %d bytes.", int(m_dwDynamicVertexSize));
    m_pDynamicVertexPool = std::make_unique<VertexPool>(RESOURCE_TYPE_DYNAMIC, int(m_dwDynamicVertexSize));
    if (!m_pDynamicVertexPool->Create(m_pd3dDevice))
        return false;
    // Index pools are sized in indices, and the doubling is only for the log: 195,000 indices of
    // 16 bits are 390,000 bytes.
    LogPrint("RenderServer: Creating dynamic index buffer of %d bytes.", int(m_dwDynamicIndexCount * 2));
    m_pDynamicIndexPool = std::make_unique<IndexPool>(RESOURCE_TYPE_DYNAMIC, int(m_dwDynamicIndexCount));
    if (!m_pDynamicIndexPool->Create(m_pd3dDevice))
        return false;
    LogPrint("RenderServer: Creating static vertex buffer of %d bytes.", int(m_dwStaticVertexSize));
    auto vp = std::make_unique<VertexPool>(RESOURCE_TYPE_STATIC, int(m_dwStaticVertexSize));
    if (!vp->Create(m_pd3dDevice))
        return false;
    m_StaticVertexPools.push_back(std::move(vp));
    LogPrint("RenderServer: Creating static index buffer of %d bytes.", int(m_StaticIndexBufferSize * 2));
    auto ip = std::make_unique<IndexPool>(RESOURCE_TYPE_STATIC, int(m_StaticIndexBufferSize));
    if (!ip->Create(m_pd3dDevice))
        return false;
    m_StaticIndexPools.push_back(std::move(ip));
    // Comes last because the quad takes its bubbles from the static pools listed just above.
    CreateQuadBuffer();
    return true;
}

// Everything that lives in a pool goes first, the quad and then the server's own two bubbles,
// because giving a bubble back goes through its pool. Clearing the flag at the end lets the next
// bubble request build the pools again.
void RenderServer::FreeBufferPools()
{
    if (m_QuadRender) {
        m_QuadRender->Release();
        m_QuadRender = nullptr;
    }
    if (m_IndexBubble) {
        ZINT_ASSERT_TEXT(m_IndexBubble->GetRef() == 0, "m_IndexBubble->GetRef() == 0");
        if (m_IndexBubble->m_nRefCount < 1)
            m_IndexBubble->GetIndexPool()->FreeBubble(m_IndexBubble);
        else
            --m_IndexBubble->m_nRefCount;
        m_IndexBubble = nullptr;
    }
    if (m_VertexBubble) {
        ZINT_ASSERT_TEXT(m_VertexBubble->GetRef() == 0, "m_VertexBubble->GetRef() == 0");
        if (m_VertexBubble->m_nRefCount < 1)
            m_VertexBubble->GetVertexPool()->FreeBubble(m_VertexBubble);
        else
            --m_VertexBubble->m_nRefCount;
        m_VertexBubble = nullptr;
    }
    m_StaticVertexPools.clear();
    m_StaticIndexPools.clear();
    m_pDynamicIndexPool.reset();
    m_pDynamicVertexPool.reset();
    m_bPoolsCreated = false;
}

// Kind 1 takes room in an existing static pool or returns null, kind 3 adds a static pool when
// none has room, and any other kind is dynamic.
VertexBubble* RenderServer::NewVertexBubble(int kind, int vertexSize, int numVerts)
{
    if (!ZINT_CHECK_TEXT(vertexSize > 0 && numVerts > 0, "vertexSize && numVerts"))
        return nullptr;
    if (!m_bPoolsCreated)
        CreateBufferPools();
    // Multiplied in 64 bits so that an oversized request is refused instead of wrapping: 40,000
    // bytes times 70,000 vertices is 2,800,000,000, beyond the int the pools take.
    const long long bytes = (long long)vertexSize * numVerts;
    if (bytes > 0x7FFFFFFF)
        return nullptr;
    if (kind == 1 || kind == 3) {
        for (auto& pool : m_StaticVertexPools)
            if (VertexBubble* b = pool->NewBubble(vertexSize, numVerts))
                return b;
        if (kind == 1)
            return nullptr;
        // A new pool has at least the default size. 100,000 vertices of 32 bytes need 3,200,000
        // bytes and get a pool of that size, while 1,000 such vertices still open one of
        // 2,048,000.
        const int size = std::max(int(m_dwStaticVertexSize), int(bytes));
        LogPrint("Allocating static vertex buffer: %d", size);
        auto pool = std::make_unique<VertexPool>(RESOURCE_TYPE_STATIC, size);
        if (!pool->Create(m_pd3dDevice))
            return nullptr;
        VertexBubble* b = pool->NewBubble(vertexSize, numVerts);
        m_StaticVertexPools.push_back(std::move(pool));
        return b;
    }
    // The request's size matters only here, for the capacity of the dynamic pool; the bubble
    // itself is always asked for as one vertex of one byte.
    if (m_pDynamicVertexPool && m_pDynamicVertexPool->GetSize() < bytes) {
        if (!m_pDynamicVertexPool->Resize(int(bytes)))
            return nullptr;
    } else if (!m_pDynamicVertexPool) {
        m_pDynamicVertexPool = std::make_unique<VertexPool>(RESOURCE_TYPE_DYNAMIC, int(bytes));
        if (!m_pDynamicVertexPool->Create(m_pd3dDevice)) {
            m_pDynamicVertexPool.reset();
            return nullptr;
        }
    }
    // The first dynamic request also takes a bubble for the server itself, held until
    // FreeBufferPools.
    if (!m_VertexBubble)
        m_VertexBubble = m_pDynamicVertexPool->NewBubble(1, 1);
    return m_pDynamicVertexPool->NewBubble(1, 1);
}

// Follows the same kinds as NewVertexBubble, but sizes are counted in indices, not bytes, so the
// comparisons with GetSize need no scaling.
IndexBubble* RenderServer::NewIndexBubble(int kind, int numIndices)
{
    if (!ZINT_CHECK_TEXT(numIndices > 0, "numIndicies"))
        return nullptr;
    if (!m_bPoolsCreated)
        CreateBufferPools();
    if (kind == 1 || kind == 3) {
        for (auto& pool : m_StaticIndexPools)
            if (IndexBubble* b = pool->NewBubble(numIndices))
                return b;
        if (kind == 1)
            return nullptr;
        // A request larger than the default size gets a pool of its own size, so that it can be served.
        const int size = std::max(int(m_StaticIndexBufferSize), numIndices);
        auto pool = std::make_unique<IndexPool>(RESOURCE_TYPE_STATIC, size);
        if (!pool->Create(m_pd3dDevice))
            return nullptr;
        IndexBubble* b = pool->NewBubble(numIndices);
        m_StaticIndexPools.push_back(std::move(pool));
        return b;
    }
    // The dynamic pool only ever grows here: at 195,000 indices, a request for 200,000 resizes it
    // and a smaller one leaves it alone.
    if (!m_pDynamicIndexPool || m_pDynamicIndexPool->GetSize() < numIndices) {
        if (!m_pDynamicIndexPool) {
            m_pDynamicIndexPool = std::make_unique<IndexPool>(RESOURCE_TYPE_DYNAMIC, numIndices);
            if (!m_pDynamicIndexPool->Create(m_pd3dDevice)) {
                m_pDynamicIndexPool.reset();
                return nullptr;
            }
        } else if (!m_pDynamicIndexPool->Resize(numIndices)) {
            return nullptr;
        }
    }
    if (!m_IndexBubble)
        m_IndexBubble = m_pDynamicIndexPool->NewBubble(1);
    return m_pDynamicIndexPool->NewBubble(1);
}

namespace {
// Vertex and index bubbles of a renderable buffer by the request flags; false (logged) when none.
bool GiveBubbles(RenderServer& rs, uint32_t flags, RenderableBuffer& b, int numVerts, int numIndices, bool vertices)
{
    if (vertices) {
        // Bit 0x4 wins over 0x1, so flags 0x5 give kind 3, 0x1 gives kind 1 and 0 gives the
        // dynamic kind 2. Indices use 0x8 and 0x2 in the same way.
        const int kind = (flags & 0x4) ? 3 : (flags & 0x1) ? 1 : 2;
        const int vsize = b.m_VertexDecl->GetVertexSize();
        b.m_VertexBubble = rs.NewVertexBubble(kind, vsize, numVerts);
        // Only kind 1 falls back to dynamic storage when the static pools are full; a failed kind
        // 3 request fails the whole call.
        if (!b.m_VertexBubble && kind == 1)
            b.m_VertexBubble = rs.NewVertexBubble(2, vsize, numVerts);
        if (!b.m_VertexBubble) {
            LogPrint("Failed to create vertex bubble, vsize(%d),num(%d)", vsize, numVerts);
            return false;
        }
        // A new bubble holds no vertices of this buffer yet, so it must not count as filled.
        b.m_dwFlags &= ~VB_INITIALIZED;
        b.m_NumVerts = numVerts;
    }
    // A buffer without indices is valid, and its index fields stay as they were.
    if (numIndices <= 0)
        return true;
    const int kind = (flags & 0x8) ? 3 : (flags & 0x2) ? 1 : 2;
    b.m_IndexBubble = rs.NewIndexBubble(kind, numIndices);
    if (!b.m_IndexBubble && kind == 1)
        b.m_IndexBubble = rs.NewIndexBubble(2, numIndices);
    if (!b.m_IndexBubble) {
        LogPrint("Failed to create index bubble, numIndicies(%d)", numIndices);
        return false;
    }
    b.m_dwFlags &= ~IB_INITIALIZED;
    b.m_NumIndicies = numIndices;
    return true;
}
} // namespace

// The declaration must be set before GiveBubbles, which reads the vertex size from it. On failure
// the half-built buffer is given up through Release and the caller gets null.
RenderableBuffer* RenderServer::NewRenderBuffer(uint32_t flags, int format, int numVerts, int numIndices)
{
    if (numVerts <= 0)
        return nullptr;
    auto* b = new RenderableBuffer();
    b->m_nFormat = format;
    b->m_VertexDecl = FindVertexDeclaration(format);
    if (!b->m_VertexDecl) {
        LogPrint("WARNING: NewRenderBuffer() - Failed to find vertex format %d", format);
        b->Release();
        return nullptr;
    }
    if (!GiveBubbles(*this, flags, *b, numVerts, numIndices, true)) {
        b->Release();
        return nullptr;
    }
    return b;
}

// Fills an array owned by the caller. It stops at the first failure, and the buffers handled
// before that keep their bubbles.
bool RenderServer::NewRenderBufferEx(uint32_t flags, int format, int numVerts, int numIndices, RenderableBuffer* buffers,
                                     int count)
{
    if (numVerts <= 0 || count <= 0 || !ZINT_CHECK_TEXT(buffers, "rArr"))
        return false;
    VertexDeclaration* decl = FindVertexDeclaration(format);
    if (!decl) {
        LogPrint("WARNING: NewRenderBufferEx() - Failed to find vertex format %d", format);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        buffers[i].m_nFormat = format;
        buffers[i].m_VertexDecl = decl;
        if (!GiveBubbles(*this, flags, buffers[i], numVerts, numIndices, true))
            return false;
    }
    return true;
}

// Lets all the buffers read one range of an existing vertex bubble while each gets index storage
// of its own. The range must fit: start 100 with 50 vertices needs a bubble of at least 150.
bool RenderServer::NewRenderBufferEx(uint32_t flags, int format, VertexBubble* sharable, int startVertex, int numVerts,
                                     int numIndices, RenderableBuffer* buffers, int count)
{
    if (numVerts <= 0 || count <= 0)
        return false;
    if (!ZINT_CHECK_TEXT(buffers && sharable, "buffer && sharableBuffer"))
        return false;
    ZINT_ASSERT_TEXT(startVertex + numVerts <= sharable->GetMaxNumVerts(),
                     "(startVertex+numVerts) <= sharableBuffer->GetMaxNumVerts()");
    VertexDeclaration* decl = FindVertexDeclaration(format);
    if (!decl) {
        LogPrint("WARNING: NewRenderBufferEx() - Failed to find vertex format %d", format);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        RenderableBuffer& b = buffers[i];
        // The vertices belong to the shared bubble, so they are marked as present here, and
        // passing false to GiveBubbles keeps it from replacing the bubble or clearing this flag.
        b.m_dwFlags |= VB_INITIALIZED;
        b.m_VertexDecl = decl;
        b.m_nFormat = format;
        b.m_NumVerts = numVerts;
        b.ShareVertices(startVertex, sharable);
        if (!GiveBubbles(*this, flags, b, numVerts, numIndices, false))
            return false;
    }
    return true;
}

void RenderServer::CreateQuadBuffer()
{
    ZINT_ASSERT_TEXT(m_QuadRender == nullptr, "m_QuadRender == NULL");
    // Flags 0x3 ask for static storage for both vertices and indices, with the dynamic fallback.
    m_QuadRender = NewRenderBuffer(0x3, 16, 4, 6);
    if (!ZINT_CHECK(m_QuadRender))
        return;
    m_QuadRender->m_NumIndicies = 6;
    m_QuadRender->m_NumVerts = 4;
    m_QuadRender->m_PrimitiveType = D3DPT_TRIANGLELIST;
    m_QuadRender->m_nPrimitiveCount = 2;
    m_QuadRender->m_nVertexRange = 4;
    auto* v = static_cast<float*>(m_QuadRender->LockVertices());
    if (!ZINT_CHECK(v)) {
        m_QuadRender->Release();
        m_QuadRender = nullptr;
        return;
    }
    // Four vertices of five floats, x, y, z, u, v, so format 16 must have a 20-byte vertex.
    // Positions are the corners of clip space, and v runs downwards: the corner (-1, -1) has uv
    // (0, 1) and (-1, 1) has (0, 0).
    static constexpr float kQuad[20] = {-1, -1, 0, 0, 1, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0, -1, 1, 0, 0, 0};
    std::copy(std::begin(kQuad), std::end(kQuad), v);
    m_QuadRender->UnlockVertices();
    uint16_t* i = m_QuadRender->LockIndices();
    if (!ZINT_CHECK(i)) {
        m_QuadRender->Release();
        m_QuadRender = nullptr;
        return;
    }
    // Both triangles share the diagonal from corner 0 to corner 2 and run clockwise on screen, the
    // front side under Direct3D's default culling.
    static constexpr uint16_t kIndices[6] = {0, 2, 1, 0, 3, 2};
    std::copy(std::begin(kIndices), std::end(kIndices), i);
    m_QuadRender->UnlockIndices();
}

} // namespace Zint

// One drawable piece of geometry: a vertex bubble and an optional index bubble, filled from separate
// per-attribute arrays by the vertex packers and drawn through the render server's state caches.
#pragma once

#include "Kernel/RefClass.h"

#include <climits>
#include <cstdint>

namespace Zint {

class IndexBubble;
class RenderServer;
class VertexBubble;
class VertexDeclaration;

enum : int {
    SRC_RAW = 0,
    SRC_POSITION = 1,
    SRC_NORMAL = 2,
    SRC_COLOR = 3,
    SRC_WEIGHTS = 4,
    SRC_TEXCOORD0 = 5,
    SRC_TEXCOORD1 = 6,
    SRC_TEXCOORD2 = 7,
    SRC_UNUSED = 8,
    SRC_BLENDINDICES = 9,
    SRC_TANGENT = 10,
    SRC_COUNT = 11,
};

enum : uint32_t {
    VB_INITIALIZED = 0x1,
    IB_INITIALIZED = 0x2,
    VB_LOCKED = 0x4,
    IB_LOCKED = 0x8,
    VB_REUSE = 0x10,
    VB_INLOCK = 0x20,
    IB_INLOCK = 0x40,
};

// The source arrays of one vertex set, without a buffer.
struct VertexSources {
    const void* m_Sources[SRC_COUNT] = {};

    void Clear();
    void SetSource(int kind, const void* data);
    // Locks the bubble, fills `count` vertices of the format and unlocks it; false when the lock fails
    // or the format has no packer.
    bool FillBubble(VertexBubble* bubble, int format, int count) const;
};

// Packs `count` vertices of `format` from the sources into `dst`; false for a format without a packer.
// Raw data (kind 0) is copied as it is.
bool PackVertices(const VertexSources& sources, int format, int vertexSize, int count, void* dst);

class RenderableBuffer : public RefClass {
public:
    RenderableBuffer();
    ~RenderableBuffer() override;

    void SetSource(int kind, const void* data) { m_Sources.SetSource(kind, data); }
    void SetIndexSource(const uint16_t* indices) { m_IndiciesSource = indices; }
    void Upload();
    int Render();
    void* LockVertices(int n = 0);
    void UnlockVertices();
    uint16_t* LockIndices(int n = 0);
    void UnlockIndices();
    void ShareVertices(int startVertex, VertexBubble* sharable);

    IndexBubble* m_IndexBubble = nullptr;
    VertexBubble* m_VertexBubble = nullptr;
    VertexBubble* m_SharedBubble = nullptr;
    int m_nBaseVertex = 0;
    uint32_t m_dwFlags = VB_REUSE;
    int m_nFormat = INT_MAX;
    VertexDeclaration* m_VertexDecl = nullptr;
    int m_NumIndicies = 0;
    int m_NumVerts = 0;
    int m_nVertexRange = 0;
    VertexSources m_Sources;
    const uint16_t* m_IndiciesSource = nullptr;
    int m_PrimitiveType = 4;
    int m_nPrimitiveCount = 0;
    int m_nLastVertexFrame = -1, m_nLastStartVertex = -1;
    int m_nLastIndexFrame = -1, m_nLastStartIndex = -1;
    IndexBubble* m_SourceIBubble = nullptr;
    VertexBubble* m_SourceVBubble = nullptr;
    RenderServer* m_rS;
    int m_nLastBaseVertexUsed = 0, m_nLastStartIndexUsed = 0;
};

} // namespace Zint

// The immediate-mode batcher of coloured vertices in the dynamic vertex pool, and the drawing helpers
// of the editing tools built on it.
#include "Kernel/Report.h"
#include "RenderSystem/BufferPools.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/VertexDeclaration.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {
constexpr int kImmediateVertexSize = 24;
constexpr float kStep = 0.3926991f; // pi / 8

struct ImmediateVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The size doubles as the stream stride: 12 bytes of position, 4 of colour and 8 of texture
// coordinates make 24.
static_assert(sizeof(ImmediateVertex) == kImmediateVertexSize);
} // namespace

// Opens a batch and returns the mapped vertex memory, or null when a batch is already open,
// maxVerts is not positive or a step fails. After success the caller must call EndPrimitives,
// since the buffer stays locked and further batches are refused until then.
void* RenderServer::BeginPrimitives(D3DPRIMITIVETYPE type, int maxVerts)
{
    if (m_pPrimitiveWrite || maxVerts <= 0)
        return nullptr;
    if (!m_pPrimitiveDecl)
        m_pPrimitiveDecl = FindVertexDeclaration(2);
    if (!m_pPrimitiveDecl)
        return nullptr;
    SetVertexDeclaration(m_pPrimitiveDecl);
    if (!m_bKeepPixelShader && m_pPixelShader) {
        m_pd3dDevice->SetPixelShader(nullptr);
        ++m_Stats[RS_STAT_PS_CHANGES];
        m_pPixelShader = nullptr;
    }
    SetVertexShader(nullptr);
    if (!m_VertexBubble) {
        // The bubble returned here goes straight back to its pool, as the batch writes through
        // m_VertexBubble; that pointer is tested again after the call.
        VertexBubble* vb = NewVertexBubble(2, kImmediateVertexSize, 1);
        ZINT_ASSERT_TEXT(vb != m_VertexBubble, "vb != m_VertexBubble");
        if (vb && vb != m_VertexBubble)
            vb->GetVertexPool()->FreeBubble(vb);
    }
    if (!m_VertexBubble)
        return nullptr;
    VertexPool* pool = m_VertexBubble->GetVertexPool();
    if (pool == m_pDynamicVertexPool.get()) {
        // A batch never runs past the pool: a larger one is refused after the check reports it.
        const bool fits = (long long)kImmediateVertexSize * maxVerts <= pool->GetSize();
        m_VertexBubble->SetSize(kImmediateVertexSize, maxVerts);
        if (!fits)
            return nullptr;
    }
    m_PrimitiveType = type;
    m_nPrimitiveVerts = 0;
    m_nPrimitiveMax = maxVerts;
    m_pPrimitiveWrite = pool->Lock(m_VertexBubble);
    return m_pPrimitiveWrite;
}

void* RenderServer::AddVertex(float x, float y, float z, uint32_t color, float u, float v)
{
    // The maximum given to BeginPrimitives bounds the batch.
    if (!m_pPrimitiveWrite || m_nPrimitiveVerts >= m_nPrimitiveMax)
        return nullptr;
    auto* out = reinterpret_cast<ImmediateVertex*>(m_pPrimitiveWrite) + m_nPrimitiveVerts;
    const ImmediateVertex vertex{x, y, z, color, u, v};
    // The vertex is built on the stack and copied as a whole, so the write-only buffer memory is
    // not read.
    std::memcpy(out, &vertex, sizeof vertex);
    ++m_nPrimitiveVerts;
    return out;
}

void RenderServer::EndPrimitives()
{
    if (!ZINT_CHECK(m_VertexBubble))
        return;
    if (!m_pPrimitiveWrite) {
        m_nPrimitiveVerts = 0;
        return;
    }
    // The buffer must be unlocked before the draw. Closing the batch ahead of the checks below
    // lets a new one begin after an early return.
    m_VertexBubble->GetVertexPool()->Unlock(m_VertexBubble);
    m_pPrimitiveWrite = nullptr;
    const int n = m_nPrimitiveVerts;
    m_nPrimitiveVerts = 0;
    if (n == 0)
        return;
    SetStreamSource(0, m_VertexBubble->GetVertexPool()->GetBuffer(), 0, kImmediateVertexSize);
    int count;
    // Incomplete trailing primitives are dropped: 5 vertices give 2 lines of a list, 4 of a strip,
    // 1 triangle of a list or 3 of a strip or fan. A lone vertex of a strip or fan gives 0 or -1,
    // and nothing is drawn.
    switch (m_PrimitiveType) {
    case D3DPT_POINTLIST: count = n; break;
    case D3DPT_LINELIST: count = n / 2; break;
    case D3DPT_LINESTRIP: count = n - 1; break;
    case D3DPT_TRIANGLELIST: count = n / 3; break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: count = n - 2; break;
    default: ZINT_ASSERT_TEXT(false, "0 && \"Not implemented\""); return;
    }
    if (count <= 0)
        return;
    const HRESULT hr = m_pd3dDevice->DrawPrimitive(m_PrimitiveType, UINT(m_VertexBubble->GetStartVertex()), UINT(count));
    ZINT_ASSERT(SUCCEEDED(hr));
}

void RenderServer::DrawBox(const Vector3& a, const Vector3& b, uint32_t color)
{
    if (m_pPrimitiveWrite || !BeginPrimitives(D3DPT_LINELIST, 24))
        return;
    // a and b may be any two opposite corners. Corners 0 to 3 go round the face at a.z and 4 to 7
    // follow the same order at b.z, so the last four edges join corner i to i + 4.
    const Vector3 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                          {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) {
        AddVertex(c[e[0]].x, c[e[0]].y, c[e[0]].z, color);
        AddVertex(c[e[1]].x, c[e[1]].y, c[e[1]].z, color);
    }
    EndPrimitives();
}

namespace {
void Vertex(RenderServer& rs, const Vector3& p, uint32_t color) { rs.AddVertex(p.x, p.y, p.z, color); }
void Line(RenderServer& rs, const Vector3& a, const Vector3& b, uint32_t color)
{
    Vertex(rs, a, color);
    Vertex(rs, b, color);
}
float& Component(Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float Component(const Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
D3DXMATRIX Identity()
{
    D3DXMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}
} // namespace

void DrawLine(const Vector3& a, const Vector3& b, uint32_t color)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || !rs->BeginPrimitives(D3DPT_LINELIST, 2))
        return;
    Line(*rs, a, b, color);
    rs->EndPrimitives();
}

// The direction is not normalised: (0, 2, 0) with length 5 ends 10 units from the starting point.
void DrawRay(const Vector3& origin, const Vector3& direction, uint32_t color, float length)
{
    DrawLine(origin, origin + direction * length, color);
}

// size is the full extent around the matrix's origin: (2, 4, 6) spans (-1, -2, -3) to (1, 2, 3).
// The world transform ends as identity, not as the caller had it.
void DrawOrientedBox(const D3DXMATRIX& matrix, const Vector3& size, uint32_t color)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs)
        return;
    rs->SetTransform(D3DTS_WORLD, &matrix);
    rs->DrawBox(size * -0.5f, size * 0.5f, color);
    const D3DXMATRIX identity = Identity();
    rs->SetTransform(D3DTS_WORLD, &identity);
}

void DrawQuad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, uint32_t color)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || !rs->GetDevice())
        return;
    // Solid stands in if the query fails, and the saved mode is put back below even when no batch
    // could be opened.
    DWORD fill = D3DFILL_SOLID;
    rs->GetDevice()->GetRenderState(D3DRS_FILLMODE, &fill);
    rs->GetDevice()->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (rs->BeginPrimitives(D3DPT_TRIANGLELIST, 12)) {
        // The quad is split along p0-p2, so the corners must be given in outline order. Each half
        // appears in both windings, which keeps it visible whatever the culling mode.
        const Vector3* tris[4][3] = {{&p0, &p1, &p2}, {&p0, &p2, &p1}, {&p0, &p2, &p3}, {&p0, &p3, &p2}};
        for (const auto& t : tris)
            for (const Vector3* p : t)
                Vertex(*rs, *p, color);
        rs->EndPrimitives();
    }
    rs->GetDevice()->SetRenderState(D3DRS_FILLMODE, fill);
}

// Seven rings of 16 points lie between the poles. Each point starts two lines, one round its ring
// and one upwards, and the last ring adds 16 lines to the bottom: (7 * 16 * 2 + 16) * 2 = 480
// vertices, exactly what is reserved.
void DrawWireSphere(const Vector3& c, float r, uint32_t color)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || !rs->BeginPrimitives(D3DPT_LINELIST, 480))
        return;
    Vector3 previous[16];
    const Vector3 top = c + Vector3{0, r, 0};
    float a = 0.0f;
    for (int k = 1; k <= 7; ++k) {
        a += kStep;
        const float ringY = c.y + std::cos(a) * r, s = std::sin(a) * r;
        Vector3 ring[16];
        float b = 0.0f;
        for (int j = 0; j < 16; ++j, b += kStep)
            ring[j] = Vector3{c.x + std::cos(b) * s, ringY, c.z + std::sin(b) * s};
        for (int j = 0; j < 16; ++j) {
            Line(*rs, ring[j], ring[(j + 1) % 16], color);
            // The first ring has none above it and previous is still unfilled, so its lines go to
            // the pole.
            Line(*rs, ring[j], k == 1 ? top : previous[j], color);
        }
        std::copy(std::begin(ring), std::end(ring), previous);
    }
    const Vector3 bottom = c - Vector3{0, r, 0};
    for (const Vector3& p : previous)
        Line(*rs, p, bottom, color);
    rs->EndPrimitives();
}

void DrawWireSphereTransformed(const D3DXMATRIX& matrix, float radius, uint32_t color)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs)
        return;
    rs->SetTransform(D3DTS_WORLD, &matrix);
    DrawWireSphere(Vector3{}, radius, color);
    const D3DXMATRIX identity = Identity();
    rs->SetTransform(D3DTS_WORLD, &identity);
}

// a is the axis along the height h, i and k the two across it; 0, 1 and 2 mean x, y and z. The
// three must differ, or a component of the ring points would not be computed. 16 steps of 3 lines,
// 15 of 2 more and 2 closing ones make 80 lines, the 160 vertices reserved.
void DrawCylinder(uint32_t color, const Vector3& c, int i, int a, int k, float h, float r)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs || i < 0 || i > 2 || a < 0 || a > 2 || k < 0 || k > 2 || !rs->BeginPrimitives(D3DPT_LINELIST, 160))
        return;
    const float top = Component(c, a) + h / 2, bottom = Component(c, a) - h / 2;
    auto point = [&](float angle, float along) {
        Vector3 p;
        Component(p, i) = Component(c, i) + std::cos(angle) * r;
        Component(p, k) = Component(c, k) + std::sin(angle) * r;
        Component(p, a) = along;
        return p;
    };
    Vector3 topCentre = c, bottomCentre = c;
    Component(topCentre, a) = top;
    Component(bottomCentre, a) = bottom;
    Vector3 prevTop, prevBottom, firstTop, firstBottom;
    float b = 0.0f;
    for (int j = 0; j < 16; ++j, b += kStep) {
        const Vector3 pt = point(b, top), pb = point(b, bottom);
        Line(*rs, pb, pt, color);
        Line(*rs, pt, topCentre, color);
        Line(*rs, pb, bottomCentre, color);
        if (j >= 1) {
            Line(*rs, pb, prevBottom, color);
            Line(*rs, pt, prevTop, color);
        } else {
            // The first step has no predecessor to join, so its points are kept for the two lines
            // that close the rings after the loop.
            firstTop = pt;
            firstBottom = pb;
        }
        prevTop = pt;
        prevBottom = pb;
    }
    Line(*rs, firstBottom, prevBottom, color);
    Line(*rs, firstTop, prevTop, color);
    rs->EndPrimitives();
}

namespace {
void TransformedCylinder(const D3DXMATRIX& matrix, int i, int a, int k, float h, float r, uint32_t color)
{
    RenderServer* rs = g_pRenderSg;
    if (!rs)
        return;
    rs->SetTransform(D3DTS_WORLD, &matrix);
    DrawCylinder(color, Vector3{}, i, a, k, h, r);
    const D3DXMATRIX identity = Identity();
    rs->SetTransform(D3DTS_WORLD, &identity);
}
} // namespace

// The middle index is the height axis, 0, 1 or 2 for X, Y and Z, with the other two axes across
// it.
void DrawCylinderX(const D3DXMATRIX& m, float h, float r, uint32_t color) { TransformedCylinder(m, 1, 0, 2, h, r, color); }
void DrawCylinderY(const D3DXMATRIX& m, float h, float r, uint32_t color) { TransformedCylinder(m, 0, 1, 2, h, r, color); }
void DrawCylinderZ(const D3DXMATRIX& m, float h, float r, uint32_t color) { TransformedCylinder(m, 0, 2, 1, h, r, color); }

} // namespace Zint

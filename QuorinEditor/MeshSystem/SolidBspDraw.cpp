// Debug drawing of a solid BSP's polygons: outlines and normals as batched line lists, faces as fans.
#include "MeshSystem/SolidBsp.h"
#include "RenderSystem/RenderServer.h"

#include <algorithm>

namespace Zint {

namespace {

constexpr int kBatchVertices = 4096;  // line vertices per batch (even)
constexpr float kNormalLength = 40.0f;

// The polygon's corners when its range and every index lie inside the arrays.
bool Corners(const SolidBsp& bsp, const BspPolygon& p)
{
    if (p.indexCount == 0 || size_t(p.firstIndex) + p.indexCount > bsp.m_Indices.size())
        return false;
    for (size_t i = p.firstIndex; i < size_t(p.firstIndex) + p.indexCount; ++i)
        if (bsp.m_Indices[i] >= bsp.m_Vertices.size())
            return false;
    return true;
}

const Vector3& Corner(const SolidBsp& bsp, const BspPolygon& p, size_t k)
{
    return bsp.m_Vertices[bsp.m_Indices[p.firstIndex + k]];
}

// Calls f(polygon) for every polygon whose corners all lie inside the arrays.
template <class F>
void ForEachDrawable(const SolidBsp& bsp, F f)
{
    for (const BspPolygon& p : bsp.m_Polys)
        if (Corners(bsp, p))
            f(p);
}

// Collects line segments and draws them as line lists of at most kBatchVertices vertices.
class LineBatch {
public:
    LineBatch(RenderServer& rs, uint32_t color) : m_rs(rs), m_color(color) {}
    ~LineBatch() { Flush(); }
    void Add(const Vector3& a, const Vector3& b)
    {
        if (m_points.size() + 2 > size_t(kBatchVertices))
            Flush();
        m_points.push_back(a);
        m_points.push_back(b);
    }
    void Flush()
    {
        if (!m_points.empty() && m_rs.BeginPrimitives(D3DPT_LINELIST, int(m_points.size()))) {
            for (const Vector3& p : m_points)
                m_rs.AddVertex(p.x, p.y, p.z, m_color);
            m_rs.EndPrimitives();
        }
        m_points.clear();
    }

private:
    RenderServer& m_rs;
    uint32_t m_color;
    std::vector<Vector3> m_points;
};

} // namespace

void SolidBsp::DrawEdges(uint32_t color) const
{
    if (!g_pRenderSg)
        return;
    LineBatch lines(*g_pRenderSg, color);
    ForEachDrawable(*this, [&](const BspPolygon& p) {
        for (size_t k = 0; k < p.indexCount; ++k)
            lines.Add(Corner(*this, p, k), Corner(*this, p, (k + 1) % p.indexCount));
    });
}

void SolidBsp::DrawPolygons(uint32_t color) const
{
    RenderServer* rs = g_pRenderSg;
    if (!rs)
        return;
    ForEachDrawable(*this, [&](const BspPolygon& p) {
        if (p.indexCount < 3 || !rs->BeginPrimitives(D3DPT_TRIANGLEFAN, p.indexCount))
            return;
        for (size_t k = p.indexCount; k-- > 0;) {
            const Vector3& v = Corner(*this, p, k);
            rs->AddVertex(v.x, v.y, v.z, color, 0.0f, 0.0f);
        }
        rs->EndPrimitives();
    });
}

void SolidBsp::DrawNormals(uint32_t color) const
{
    if (!g_pRenderSg)
        return;
    LineBatch lines(*g_pRenderSg, color);
    // A polygon without corners has no centre to start from: Corners leaves it out.
    ForEachDrawable(*this, [&](const BspPolygon& p) {
        Vector3 centre;
        for (size_t k = 0; k < p.indexCount; ++k)
            centre = centre + Corner(*this, p, k);
        centre = centre / float(p.indexCount);
        lines.Add(centre, centre + p.normal * kNormalLength);
    });
}

} // namespace Zint

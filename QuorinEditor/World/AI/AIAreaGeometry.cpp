#include "World/AI/AIAreaGeometry.h"

#include "Kernel/Report.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace Zint {

float ContourArea(const std::vector<ContourPoint>& contour)
{
    const size_t n = contour.size();
    float sum = 0.0f;
    for (size_t q = 0, p = n - 1; q < n; p = q++)
        sum += contour[p].u * contour[q].v - contour[q].u * contour[p].v;
    return sum * 0.5f;
}

bool IsEar(const std::vector<ContourPoint>& contour, int u, int v, int w, int m, const std::vector<int>& order)
{
    const ContourPoint& A = contour[size_t(order[size_t(u)])];
    const ContourPoint& B = contour[size_t(order[size_t(v)])];
    const ContourPoint& C = contour[size_t(order[size_t(w)])];
    if ((B.u - A.u) * (C.v - A.v) - (B.v - A.v) * (C.u - A.u) < 1e-10f)
        return false;
    for (int p = 0; p < m; ++p) {
        if (p == u || p == v || p == w)
            continue;
        const ContourPoint& P = contour[size_t(order[size_t(p)])];
        const float a = (C.u - B.u) * (P.v - B.v) - (C.v - B.v) * (P.u - B.u);
        const float b = (A.u - C.u) * (P.v - C.v) - (A.v - C.v) * (P.u - C.u);
        const float c = (B.u - A.u) * (P.v - A.v) - (B.v - A.v) * (P.u - A.u);
        if (a >= 0.0f && b >= 0.0f && c >= 0.0f)
            return false;
    }
    return true;
}

bool TriangulateContour(const std::vector<ContourPoint>& contour, std::vector<ContourPoint>& result)
{
    const int n = int(contour.size());
    if (n < 3)
        return false;
    std::vector<int> order(static_cast<size_t>(n));
    const bool ccw = ContourArea(contour) > 0.0f;
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = ccw ? i : n - 1 - i;
    int m = n;
    int count = 2 * m;
    for (int v = m - 1; m > 2;) {
        if (count < 1)
            return false;
        int u = v < m ? v : 0;
        v = u + 1 < m ? u + 1 : 0;
        const int w = v + 1 < m ? v + 1 : 0;
        if (!IsEar(contour, u, v, w, m, order)) {
            --count;
            continue;
        }
        result.push_back(contour[size_t(order[size_t(u)])]);
        result.push_back(contour[size_t(order[size_t(v)])]);
        result.push_back(contour[size_t(order[size_t(w)])]);
        order.erase(order.begin() + v);
        --m;
        count = 2 * m;
    }
    return true;
}

bool TriangulatePlanarPolygon(int axis, int count, const Vector3* points, std::vector<Vector3>& vertices,
                              std::vector<AIAreaTriangle>& triangles)
{
    if (count < 3 || !points)
        return false;
    const int ku = axis == 0 ? 1 : 0;
    const int kv = axis == 2 ? 1 : 2;
    std::vector<ContourPoint> contour(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        contour[size_t(i)] = {points[i][ku], points[i][kv]};
    std::vector<ContourPoint> result;
    result.reserve(size_t(count) * 3);
    if (!TriangulateContour(contour, result))
        return false;
    const float dropped = points[0][axis == 0 ? 0 : axis == 1 ? 1 : 2];
    vertices.clear();
    vertices.reserve(result.size());
    for (const ContourPoint& p : result) {
        Vector3 v;
        v[ku] = p.u;
        v[kv] = p.v;
        v[axis] = dropped;
        vertices.push_back(v);
    }
    triangles.clear();
    for (uint32_t i = 0; i + 2 < uint32_t(result.size()); i += 3)
        triangles.emplace_back(i, i + 1, i + 2);
    WeldVertices(vertices, triangles, 0.001f);
    return true;
}

void CompactVertices(std::vector<Vector3>& vertices, std::vector<AIAreaTriangle>& triangles)
{
    if (vertices.empty() || triangles.empty())
        return;
    std::vector<int64_t> mapped(vertices.size(), -1);
    std::vector<Vector3> kept;
    for (AIAreaTriangle& t : triangles)
        for (uint32_t& i : t.index) {
            if (i >= vertices.size())
                continue;   // a bad index stays as it is; the callers drop such triangles
            if (mapped[i] < 0) {
                mapped[i] = int64_t(kept.size());
                kept.push_back(vertices[i]);
            }
            i = uint32_t(mapped[i]);
        }
    vertices = std::move(kept);
}

void WeldVertices(std::vector<Vector3>& vertices, std::vector<AIAreaTriangle>& triangles, float tolerance)
{
    if (vertices.empty() || triangles.empty() || !(tolerance > 0.0f))
        return;
    const size_t n = vertices.size();
    // Vertices closer than the tolerance lie in the same or a neighbouring cell of that size.
    auto cellOf = [tolerance](float x) { return int64_t(std::floor(double(x) / double(tolerance))); };
    auto keyOf = [](int64_t x, int64_t y, int64_t z) {
        return uint64_t(x * 73856093) ^ uint64_t(y * 19349663) ^ uint64_t(z * 83492791);
    };
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
    cells.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3& v = vertices[i];
        cells[keyOf(cellOf(v.x), cellOf(v.y), cellOf(v.z))].push_back(i);
    }
    std::vector<int64_t> mapped(n, -1);
    std::vector<Vector3> kept;
    size_t merged = 0;
    for (size_t i = 0; i < n; ++i) {
        if (mapped[i] >= 0)
            continue;
        const int64_t to = int64_t(kept.size());
        kept.push_back(vertices[i]);
        mapped[i] = to;
        const Vector3& a = vertices[i];
        const int64_t cx = cellOf(a.x), cy = cellOf(a.y), cz = cellOf(a.z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it = cells.find(keyOf(cx + dx, cy + dy, cz + dz));
                    if (it == cells.end())
                        continue;
                    for (uint32_t j : it->second) {
                        if (j == i)
                            continue;
                        const Vector3& b = vertices[j];
                        if (std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
                            std::fabs(a.z - b.z) < tolerance && mapped[j] != to) {
                            mapped[j] = to;
                            ++merged;
                        }
                    }
                }
    }
    if (merged == 0)
        return;
    for (AIAreaTriangle& t : triangles)
        for (uint32_t& i : t.index)
            if (i < n)
                i = uint32_t(mapped[i]);
    vertices = std::move(kept);
}

namespace {

struct OutlineEdge {
    uint16_t a, b;
    uint32_t free;
};

bool Close(const Vector3& p, const Vector3& q)
{
    return std::fabs(p.x - q.x) < 0.001f && std::fabs(p.y - q.y) < 0.001f && std::fabs(p.z - q.z) < 0.001f;
}

bool HasBoth(const AIAreaTriangle& t, uint32_t a, uint32_t b) { return t.Uses(a) && t.Uses(b); }

} // namespace

int SortOutline(std::vector<AreaPoint>& points, std::vector<AIAreaTriangle>& triangles, const OutlineStartEdge* start)
{
    const size_t n = points.size();
    if (n > 65536)
        return 0;   // the edge records keep 16-bit indices
    for (const AIAreaTriangle& t : triangles)
        for (uint32_t i : t.index)
            if (i >= n)
                return 0;

    // Edges of one triangle only. Each edge is looked up among the triangles sharing its first point.
    std::vector<std::vector<uint32_t>> byPoint(n);
    for (uint32_t t = 0; t < triangles.size(); ++t)
        for (uint32_t i : triangles[t].index)
            if (byPoint[i].empty() || byPoint[i].back() != t)
                byPoint[i].push_back(t);
    std::vector<OutlineEdge> edges;
    for (uint32_t t = 0; t < triangles.size(); ++t) {
        const uint32_t* ix = triangles[t].index;
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = ix[e], b = ix[(e + 1) % 3];
            bool shared = false;
            for (uint32_t o : byPoint[a])
                if (o != t && HasBoth(triangles[o], a, b)) {
                    shared = true;
                    break;
                }
            if (!shared)
                edges.push_back({uint16_t(a), uint16_t(b), 1});
        }
    }
    if (edges.empty())
        return 0;

    if (start) {
        for (size_t e = 0; e < edges.size(); ++e) {
            OutlineEdge& edge = edges[e];
            const Vector3& pa = points[edge.a].position;
            const Vector3& pb = points[edge.b].position;
            bool found = false;
            if (Close(pa, start->first) && Close(pb, start->second))
                found = true;
            else if (Close(pb, start->first) && Close(pa, start->second)) {
                std::swap(edge.a, edge.b);
                found = true;
            }
            if (found) {
                std::swap(edges[0], edges[e]);
                break;
            }
        }
    }

    // The free edges at each point, in list order, so the walk finds the first one quickly.
    std::vector<std::vector<uint32_t>> edgesAt(n);
    for (uint32_t e = 0; e < edges.size(); ++e) {
        edgesAt[edges[e].a].push_back(e);
        if (edges[e].b != edges[e].a)
            edgesAt[edges[e].b].push_back(e);
    }
    std::vector<size_t> scan(n, 0);
    std::vector<int64_t> newIndex(n, -1);
    int64_t next = 0;
    newIndex[edges[0].a] = next++;
    newIndex[edges[0].b] = next++;
    edges[0].free = 0;
    uint32_t end = edges[0].b;
    size_t walked = 1;
    const size_t total = edges.size();
    while (walked + 1 < total) {
        std::vector<uint32_t>& list = edgesAt[end];
        size_t& s = scan[end];
        while (s < list.size() && !edges[list[s]].free)
            ++s;
        if (s == list.size())
            return 0;   // no free edge at the current end: the set has no single outline
        const uint32_t e = list[s];
        const uint32_t other = edges[e].a == end ? edges[e].b : edges[e].a;
        if (newIndex[other] >= 0) {
            LogPrint("WARNING: Invalid silhouette for edge sorting..%d,%d", int(e), int(total));
            return 0;
        }
        newIndex[other] = next++;
        edges[e].free = 0;
        end = other;
        ++walked;
    }

    for (size_t i = 0; i < n; ++i)
        if (newIndex[i] < 0)
            newIndex[i] = next++;
    std::vector<AreaPoint> sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[size_t(newIndex[i])] = points[i];
    for (AIAreaTriangle& t : triangles)
        for (uint32_t& i : t.index)
            i = uint32_t(newIndex[i]);
    points = std::move(sorted);
    return int(total);
}

} // namespace Zint

#include "World/AI/AIAreaGeometry.h"

#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

namespace {

// The blocking test of IsEar for one point, with the same arithmetic.
inline bool InCorner(const ContourPoint& A, const ContourPoint& B, const ContourPoint& C, const ContourPoint& P)
{
    const float a = (C.u - B.u) * (P.v - B.v) - (C.v - B.v) * (P.u - B.u);
    const float b = (A.u - C.u) * (P.v - C.v) - (A.v - C.v) * (P.u - C.u);
    const float c = (B.u - A.u) * (P.v - A.v) - (B.v - A.v) * (P.u - A.u);
    return a >= 0.0f && b >= 0.0f && c >= 0.0f;
}

// The remaining points of the ear search in a cyclic list, bucketed in a uniform grid so that an ear
// test only looks at the points near its corner. A point far enough outside a well-shaped corner fails
// the float test for certain (its rounding error is far below its distance), so the answer is the full
// scan's; very thin corners, and contours with non-finite or extreme coordinates, scan every point.
class EarSearch {
public:
    // The lists live in storage of the thread kept from one triangulation to the next: large outlines
    // then make no fresh memory.
    struct Storage {
        std::vector<int> next, prev;
        std::vector<uint8_t> alive;
        std::vector<uint32_t> start, items, cellOf, fill;
    };
    static Storage& Scratch()
    {
        static thread_local Storage storage;
        return storage;
    }

    explicit EarSearch(const std::vector<ContourPoint>& contour)
        : m_Contour(contour), m_Next(Scratch().next), m_Prev(Scratch().prev), m_Alive(Scratch().alive),
          m_Start(Scratch().start), m_Items(Scratch().items), m_CellOf(Scratch().cellOf), m_Fill(Scratch().fill)
    {
        const size_t n = contour.size();
        m_Next.resize(n);
        m_Prev.resize(n);
        m_Alive.assign(n, 1);
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        double largest = 0.0;
        for (const ContourPoint& p : contour) {
            if (!std::isfinite(p.u) || !std::isfinite(p.v) || std::fabs(p.u) > 1e18f || std::fabs(p.v) > 1e18f)
                return;   // full scans only
            lo[0] = std::min(lo[0], double(p.u));
            lo[1] = std::min(lo[1], double(p.v));
            hi[0] = std::max(hi[0], double(p.u));
            hi[1] = std::max(hi[1], double(p.v));
            largest = std::max({largest, std::fabs(double(p.u)), std::fabs(double(p.v))});
        }
        if (n < kMinGrid || !(hi[0] > lo[0]) || !(hi[1] > lo[1]))
            return;
        for (int k = 0; k < 2; ++k) {
            m_Lo[k] = lo[k];
            m_Hi[k] = hi[k];
        }
        // Covers the double rounding of the cell and span arithmetic.
        m_Slack = 1e-10 * largest + 1e-30;
        m_Grid = true;
    }

    // Links the points in walking order.
    void Link(const std::vector<int>& order)
    {
        const size_t n = order.size();
        for (size_t k = 0; k < n; ++k) {
            m_Next[size_t(order[k])] = order[(k + 1) % n];
            m_Prev[size_t(order[k])] = order[(k + n - 1) % n];
        }
        m_Remaining = n;
        if (m_Grid)
            Bucket(order[0]);
    }

    int Next(int i) const { return m_Next[size_t(i)]; }

    void Remove(int i)
    {
        const int next = m_Next[size_t(i)];
        m_Next[size_t(m_Prev[size_t(i)])] = next;
        m_Prev[size_t(next)] = m_Prev[size_t(i)];
        m_Alive[size_t(i)] = 0;
        --m_Remaining;
        // Coarser cells, without the removed points, once a quarter of the bucketed points are gone.
        if (m_Grid && m_Remaining >= kMinGrid && 4 * m_Remaining < 3 * m_Bucketed)
            Bucket(next);
    }

    // IsEar for the corner u, v, w of the remaining points.
    bool IsEar(int u, int v, int w) const
    {
        const ContourPoint& A = m_Contour[size_t(u)];
        const ContourPoint& B = m_Contour[size_t(v)];
        const ContourPoint& C = m_Contour[size_t(w)];
        if ((B.u - A.u) * (C.v - A.v) - (B.v - A.v) * (C.u - A.u) < 1e-10f)
            return false;
        double margin = 0.0;
        if (!m_Grid || !Margin(A, B, C, margin)) {
            for (int p = m_Next[size_t(w)]; p != u; p = m_Next[size_t(p)])
                if (InCorner(A, B, C, m_Contour[size_t(p)]))
                    return false;
            return true;
        }
        // Row by row, the cells within the margin of the corner clipped to the row's band.
        const double pu[3] = {A.u, B.u, C.u}, pv[3] = {A.v, B.v, C.v};
        const double pad = margin + m_Slack;
        const double vlo = std::min({pv[0], pv[1], pv[2]}), vhi = std::max({pv[0], pv[1], pv[2]});
        const int row0 = CellOf(1, vlo - pad), row1 = CellOf(1, vhi + pad);
        for (int cy = row0; cy <= row1; ++cy) {
            const double ya = cy == 0 ? vlo - 1.0 : std::max(vlo - 1.0, m_Lo[1] + double(cy) / m_Scale[1] - pad);
            const double yb = cy + 1 == m_Dim[1] ? vhi + 1.0
                                                 : std::min(vhi + 1.0, m_Lo[1] + double(cy + 1) / m_Scale[1] + pad);
            double ulo = 1e300, uhi = -1e300;
            for (int e = 0; e < 3; ++e) {
                const int f = e == 2 ? 0 : e + 1;
                if (pv[e] >= ya && pv[e] <= yb) {
                    ulo = std::min(ulo, pu[e]);
                    uhi = std::max(uhi, pu[e]);
                }
                for (const double y : {ya, yb})
                    if ((pv[e] < y && pv[f] > y) || (pv[e] > y && pv[f] < y)) {
                        const double x = pu[e] + (y - pv[e]) * (pu[f] - pu[e]) / (pv[f] - pv[e]);
                        ulo = std::min(ulo, x);
                        uhi = std::max(uhi, x);
                    }
            }
            if (ulo > uhi)
                continue;
            const size_t row = size_t(cy) * size_t(m_Dim[0]);
            const uint32_t end = m_Start[row + size_t(CellOf(0, uhi + pad)) + 1];
            for (uint32_t k = m_Start[row + size_t(CellOf(0, ulo - pad))]; k < end; ++k) {
                const uint32_t p = m_Items[k];
                if (!m_Alive[p] || int(p) == u || int(p) == v || int(p) == w)
                    continue;
                if (InCorner(A, B, C, m_Contour[p]))
                    return false;
            }
        }
        return true;
    }

private:
    static constexpr size_t kMinGrid = 64;

    int CellOf(int axis, double x) const
    {
        const double c = std::floor((x - m_Lo[axis]) * m_Scale[axis]);
        return int(std::clamp(c, 0.0, double(m_Dim[axis] - 1)));
    }

    // Buckets the remaining points, from start on, at about two a cell, the cells as square as the box
    // allows.
    void Bucket(int start)
    {
        const double w = m_Hi[0] - m_Lo[0], h = m_Hi[1] - m_Lo[1];
        const double side = std::sqrt(w * h / (double(m_Remaining) / 2.0));
        m_Dim[0] = int(std::clamp(w / side, 1.0, 4096.0));
        m_Dim[1] = int(std::clamp(h / side, 1.0, 4096.0));
        m_Scale[0] = double(m_Dim[0]) / w;
        m_Scale[1] = double(m_Dim[1]) / h;
        m_Start.assign(size_t(m_Dim[0]) * size_t(m_Dim[1]) + 1, 0);
        m_CellOf.resize(m_Remaining);
        size_t k = 0;
        int p = start;
        do {
            const ContourPoint& c = m_Contour[size_t(p)];
            m_CellOf[k] = uint32_t(CellOf(0, c.u) + CellOf(1, c.v) * m_Dim[0]);
            ++m_Start[m_CellOf[k] + 1];
            ++k;
            p = m_Next[size_t(p)];
        } while (p != start);
        for (size_t c = 1; c < m_Start.size(); ++c)
            m_Start[c] += m_Start[c - 1];
        m_Items.resize(m_Remaining);
        m_Fill.assign(m_Start.begin(), m_Start.end() - 1);
        k = 0;
        p = start;
        do {
            m_Items[m_Fill[m_CellOf[k++]]++] = uint32_t(p);
            p = m_Next[size_t(p)];
        } while (p != start);
        m_Bucketed = m_Remaining;
    }

    // The distance past which no point can pass the corner's test; false when the corner is too thin for
    // such a bound.
    static bool Margin(const ContourPoint& A, const ContourPoint& B, const ContourPoint& C, double& margin)
    {
        const double au = A.u, av = A.v, bu = B.u, bv = B.v, cu = C.u, cv = C.v;
        const double cross = (bu - au) * (cv - av) - (bv - av) * (cu - au);
        auto length = [](double x, double y) { return std::sqrt(x * x + y * y); };
        const double ab = length(bu - au, bv - av), bc = length(cu - bu, cv - bv), ca = length(au - cu, av - cv);
        if (!(cross > 0.0) || std::min({ab, bc, ca}) < 1e-12)
            return false;
        // A float edge value is off by at most k * |edge| * |P - its first point|, k = 4.0001 * 2^-24.
        // A point at distance D outside the corner lies at least D * sin(a / 2) outside one edge line (a
        // the smallest angle, s = half its sine below that), so it fails for certain once
        // D * (s - k) > k * diameter; the margin is twice that distance.
        constexpr double k = 2.5e-7;
        const double s = 0.5 * cross / std::max({ab * bc, bc * ca, ca * ab});
        if (!(s > 4.0 * k))
            return false;
        margin = 2.0 * k * std::max({ab, bc, ca}) / (s - k) + 1e-30;
        return true;
    }

    const std::vector<ContourPoint>& m_Contour;
    std::vector<int>&m_Next, &m_Prev;
    std::vector<uint8_t>& m_Alive;
    size_t m_Remaining = 0, m_Bucketed = 0;
    bool m_Grid = false;
    int m_Dim[2] = {1, 1};
    double m_Lo[2] = {0, 0}, m_Hi[2] = {1, 1}, m_Scale[2] = {1, 1}, m_Slack = 0.0;
    std::vector<uint32_t>&m_Start, &m_Items, &m_CellOf, &m_Fill;
};

} // namespace

bool TriangulateContour(const std::vector<ContourPoint>& contour, std::vector<ContourPoint>& result)
{
    const int n = int(contour.size());
    if (n < 3)
        return false;
    static thread_local std::vector<int> orderStorage;
    std::vector<int>& order = orderStorage;
    order.resize(size_t(n));
    const bool ccw = ContourArea(contour) > 0.0f;
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = ccw ? i : n - 1 - i;
    // The walk tries the corner at each point in turn and, after clipping an ear, goes on from its last
    // point; it gives up after two rounds without an ear.
    EarSearch search(contour);
    search.Link(order);
    int m = n;
    int count = 2 * m;
    for (int u = order[size_t(n - 1)]; m > 2;) {
        if (count < 1)
            return false;
        const int v = search.Next(u);
        const int w = search.Next(v);
        if (!search.IsEar(u, v, w)) {
            --count;
            u = v;
            continue;
        }
        result.push_back(contour[size_t(u)]);
        result.push_back(contour[size_t(v)]);
        result.push_back(contour[size_t(w)]);
        search.Remove(v);
        --m;
        count = 2 * m;
        u = w;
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
    // Kept by the thread for the next outline.
    static thread_local std::vector<ContourPoint> contourStorage, resultStorage;
    std::vector<ContourPoint>& contour = contourStorage;
    contour.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        contour[size_t(i)] = {points[i][ku], points[i][kv]};
    std::vector<ContourPoint>& result = resultStorage;
    result.clear();
    result.reserve(size_t(count) * 3);
    if (!TriangulateContour(contour, result))
        return false;
    const float dropped = points[0][axis == 0 ? 0 : axis == 1 ? 1 : 2];
    // Three vertices per triangle are welded in the thread's storage; the caller gets the welded ones.
    static thread_local std::vector<Vector3> cornerStorage;
    std::vector<Vector3>& corners = cornerStorage;
    corners.clear();
    for (const ContourPoint& p : result) {
        Vector3 v;
        v[ku] = p.u;
        v[kv] = p.v;
        v[axis] = dropped;
        corners.push_back(v);
    }
    triangles.clear();
    triangles.reserve(result.size() / 3);
    for (uint32_t i = 0; i + 2 < uint32_t(result.size()); i += 3)
        triangles.emplace_back(i, i + 1, i + 2);
    WeldVertices(corners, triangles, 0.001f);
    vertices.assign(corners.begin(), corners.end());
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
    // Vertices closer than the tolerance lie in the same or a neighbouring cell of that size; only those
    // cells are searched, found through a table of cells twice that size (two of them on each axis hold a
    // cell and its neighbours).
    auto cellOf = [tolerance](float x) {
        const double c = std::floor(double(x) / double(tolerance));
        return c >= -4e18 && c <= 4e18 ? int64_t(c) : c > 0 ? int64_t(4e18) : int64_t(-4e18);
    };
    struct FineCell {
        int64_t c[3];
    };
    // Coarse cells by number; the table holds a 32-bit hash and the cell's number + 1 (0: free slot).
    struct Coarse {
        int64_t x, y, z;
        uint32_t first, count;
    };
    struct Slot {
        uint32_t hash = 0, cell = 0;
    };
    // The work lists live in storage of the thread kept from one weld to the next.
    struct Storage {
        std::vector<FineCell> fine;
        std::vector<Coarse> coarse;
        std::vector<Slot> table;
        std::vector<uint32_t> cellOfVertex, members, fill;
        std::vector<int64_t> mapped;
        std::vector<Vector3> kept;
    };
    static thread_local Storage scratch;
    std::vector<FineCell>& fine = scratch.fine;
    fine.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3& v = vertices[i];
        fine[i] = {{cellOf(v.x), cellOf(v.y), cellOf(v.z)}};
    }
    std::vector<Coarse>& coarse = scratch.coarse;
    coarse.clear();
    size_t slots = 16;
    while (slots < 2 * n)
        slots *= 2;
    std::vector<Slot>& table = scratch.table;
    table.assign(slots, Slot{});
    // The coarse cell's number, or -1 when it holds no vertex (add: make it).
    auto find = [&](int64_t x, int64_t y, int64_t z, bool add) -> int64_t {
        const uint64_t h = (uint64_t(x) * 73856093u ^ uint64_t(y) * 19349663u ^ uint64_t(z) * 83492791u) *
                           0x9E3779B97F4A7C15ull;
        const uint32_t tag = uint32_t(h >> 32);
        for (size_t i = size_t(h >> 20) & (slots - 1);; i = (i + 1) & (slots - 1)) {
            const Slot& slot = table[i];
            if (slot.cell == 0) {
                if (!add)
                    return -1;
                coarse.push_back({x, y, z, 0, 0});
                table[i] = {tag, uint32_t(coarse.size())};
                return int64_t(coarse.size() - 1);
            }
            if (slot.hash == tag) {
                const Coarse& c = coarse[slot.cell - 1];
                if (c.x == x && c.y == y && c.z == z)
                    return int64_t(slot.cell - 1);
            }
        }
    };
    std::vector<uint32_t>& cellOfVertex = scratch.cellOfVertex;
    cellOfVertex.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const FineCell& f = fine[i];
        cellOfVertex[i] = uint32_t(find(f.c[0] >> 1, f.c[1] >> 1, f.c[2] >> 1, true));
        ++coarse[cellOfVertex[i]].count;
    }
    uint32_t running = 0;
    for (Coarse& c : coarse) {
        c.first = running;
        running += c.count;
    }
    std::vector<uint32_t>& members = scratch.members;
    members.resize(n);
    {
        std::vector<uint32_t>& fill = scratch.fill;
        fill.resize(coarse.size());
        for (size_t k = 0; k < coarse.size(); ++k)
            fill[k] = coarse[k].first;
        for (uint32_t i = 0; i < n; ++i)
            members[fill[cellOfVertex[i]]++] = i;
    }
    auto neighbour = [](const FineCell& p, const FineCell& q) {
        for (int k = 0; k < 3; ++k)
            if (q.c[k] < p.c[k] - 1 || q.c[k] > p.c[k] + 1)
                return false;
        return true;
    };
    std::vector<int64_t>& mapped = scratch.mapped;
    mapped.assign(n, -1);
    std::vector<Vector3>& kept = scratch.kept;
    kept.clear();
    size_t merged = 0;
    for (size_t i = 0; i < n; ++i) {
        if (mapped[i] >= 0)
            continue;
        const int64_t to = int64_t(kept.size());
        kept.push_back(vertices[i]);
        mapped[i] = to;
        const Vector3& a = vertices[i];
        const FineCell& f = fine[i];
        for (int64_t x = (f.c[0] - 1) >> 1; x <= (f.c[0] + 1) >> 1; ++x)
            for (int64_t y = (f.c[1] - 1) >> 1; y <= (f.c[1] + 1) >> 1; ++y)
                for (int64_t z = (f.c[2] - 1) >> 1; z <= (f.c[2] + 1) >> 1; ++z) {
                    const int64_t cell = find(x, y, z, false);
                    if (cell < 0)
                        continue;
                    const Coarse& c = coarse[size_t(cell)];
                    for (uint32_t k = c.first; k < c.first + c.count; ++k) {
                        const uint32_t j = members[k];
                        if (j == i || !neighbour(f, fine[j]))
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
    vertices.assign(kept.begin(), kept.end());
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

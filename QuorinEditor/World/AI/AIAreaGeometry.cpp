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

// The remaining points of the ear search in a cyclic list, indexed so that an ear test only looks at
// the points near its corner. A point far enough outside a well-shaped corner fails the float test for
// certain (its rounding error is far below its distance, see Margin), so skipping it leaves the full
// scan's answer. Two indexes: slices of the turn about the centre of the contour's box, which hold few
// points near a corner of an outline that is star-shaped about that centre however thin the corner,
// and a uniform grid for the other corners. Very thin corners, and contours with non-finite or extreme
// coordinates, scan every point.
class EarSearch {
public:
    // The lists live in storage of the thread kept from one triangulation to the next: large outlines
    // then make no fresh memory.
    struct Storage {
        std::vector<int> next, prev;
        std::vector<uint8_t> alive;
        std::vector<uint32_t> start, items, cellOf, fill;
        std::vector<double> turn;
        std::vector<uint32_t> sliceStart, sliceItems;
    };
    static Storage& Scratch()
    {
        static thread_local Storage storage;
        return storage;
    }

    explicit EarSearch(const std::vector<ContourPoint>& contour)
        : m_Contour(contour), m_Next(Scratch().next), m_Prev(Scratch().prev), m_Alive(Scratch().alive),
          m_Start(Scratch().start), m_Items(Scratch().items), m_CellOf(Scratch().cellOf), m_Fill(Scratch().fill),
          m_Turn(Scratch().turn), m_SliceStart(Scratch().sliceStart), m_SliceItems(Scratch().sliceItems)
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
        if (n < kMinIndex || !(hi[0] > lo[0]) || !(hi[1] > lo[1]))
            return;
        for (int k = 0; k < 2; ++k) {
            m_Lo[k] = lo[k];
            m_Hi[k] = hi[k];
            m_Centre[k] = 0.5 * (lo[k] + hi[k]);
        }
        // Covers the double rounding of the cell and span arithmetic.
        m_Slack = 1e-10 * largest + 1e-30;
        m_Indexed = true;
        m_Turn.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_Turn[i] = Turn(double(contour[i].u) - m_Centre[0], double(contour[i].v) - m_Centre[1]);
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
        m_Anchor = order[0];
        if (m_Indexed)
            Bucket();
    }

    int Next(int i) const { return m_Next[size_t(i)]; }

    void Remove(int i)
    {
        const int next = m_Next[size_t(i)];
        m_Next[size_t(m_Prev[size_t(i)])] = next;
        m_Prev[size_t(next)] = m_Prev[size_t(i)];
        m_Alive[size_t(i)] = 0;
        m_Anchor = next;
        --m_Remaining;
        // Coarser cells and slices, without the removed points, once a quarter of the indexed points
        // are gone.
        if (m_Indexed && m_Remaining >= kMinIndex && 4 * m_Remaining < 3 * m_Bucketed)
            Bucket();
    }

    // IsEar for the corner u, v, w of the remaining points.
    bool IsEar(int u, int v, int w)
    {
        const ContourPoint& A = m_Contour[size_t(u)];
        const ContourPoint& B = m_Contour[size_t(v)];
        const ContourPoint& C = m_Contour[size_t(w)];
        if ((B.u - A.u) * (C.v - A.v) - (B.v - A.v) * (C.u - A.u) < 1e-10f)
            return false;
        Shape shape;
        if (!m_Indexed || !Margin(A, B, C, shape)) {
            for (int p = m_Next[size_t(w)]; p != u; p = m_Next[size_t(p)])
                if (InCorner(A, B, C, m_Contour[size_t(p)]))
                    return false;
            return true;
        }
        if (m_Sliced) {
            int k0 = 0, k1 = 0;
            const bool narrow = SliceRange(u, shape, k0, k1);
            // Outlines whose corners rarely find a narrow range of slices stop keeping them.
            m_SliceHits += narrow ? 1 : 0;
            if (++m_SliceTries == kSliceTrial && 4 * m_SliceHits < kSliceTrial)
                m_Sliced = false;
            if (narrow)
                return !SlicesBlock(u, v, w, k0, k1);
        }
        return !GridBlocks(u, v, w, shape.margin + m_Slack);
    }

private:
    static constexpr size_t kMinIndex = 64;
    // Points in the slices of a corner above which the grid is asked instead.
    static constexpr uint32_t kSliceLimit = 48;
    static constexpr uint32_t kSliceTrial = 256;
    // The bound k of Margin.
    static constexpr double kRounding = 2.5e-7;

    // The corner's edges A -> B, B -> C, C -> A in double and the distance past which no point can pass
    // its test.
    struct Shape {
        double ex[3], ey[3], length[3];
        double margin;
    };

    // A stand-in for the angle of (x, y) in quarter turns, [0, 4): it grows with the angle, at most by
    // the angle's growth (in radians), and the opposite direction is 2 further. 0 for (0, 0).
    static double Turn(double x, double y)
    {
        if (y >= 0.0) {
            if (x > 0.0)
                return y / (x + y);
            return y > 0.0 || x < 0.0 ? 1.0 - x / (y - x) : 0.0;
        }
        if (x < 0.0)
            return 2.0 + y / (x + y);
        return 3.0 + x / (x - y);
    }

    // The slices k0 to k1 (modulo their count) that hold every point that can pass the corner's test;
    // false when the centre O is not clearly outside the region of such points, when that region spans
    // near half a turn, or when the slices hold many points.
    //
    // A point P that passes lies within the margin of the triangle, so |P - the first point of an edge|
    // is at most diameter + margin, and by the error bound of Margin P lies at most
    // delta = k * (diameter + margin) outside each edge line: in the triangle whose sides are moved out
    // by delta, its corners moved out along their bisectors by delta / sin(b / 2) for an angle b. With
    // O outside that triangle, the triangle spans less than half a turn, between two of its corners,
    // and the stand-in of P's direction lies in their range. Rounding: the unit edges are off by about
    // 1e-15, which moves a corner by about 2e-15 delta / sin(b / 2)^2, below 2e-3 delta as Margin
    // leaves sin(b / 2) above 1e-6: delta is taken 1% larger, plus 1e-13 of the size for the positions
    // relative to O, and the range 1e-12 wider for the stand-ins.
    bool SliceRange(int u, const Shape& shape, int& k0, int& k1) const
    {
        // The corners relative to O, the first one at u.
        double x[3], y[3], size = 0.0;
        x[0] = double(m_Contour[size_t(u)].u) - m_Centre[0];
        y[0] = double(m_Contour[size_t(u)].v) - m_Centre[1];
        x[1] = x[0] + shape.ex[0];
        y[1] = y[0] + shape.ey[0];
        x[2] = x[1] + shape.ex[1];
        y[2] = y[1] + shape.ey[1];
        double dx[3], dy[3];
        for (int e = 0; e < 3; ++e) {
            size = std::max({size, std::fabs(x[e]), std::fabs(y[e])});
            dx[e] = shape.ex[e] / shape.length[e];
            dy[e] = shape.ey[e] / shape.length[e];
        }
        const double diameter = std::max({shape.length[0], shape.length[1], shape.length[2]});
        const double delta = kRounding * (diameter + shape.margin) * 1.01 + 1e-13 * size;
        // The sides of corner e move out along their normals n = (dy, -dx) by delta: the corner moves by
        // delta (n_in + n_out) / (1 - cos b), 1 - cos b taken as sin^2 b / (1 + cos b) for b below a
        // right angle.
        double ox[3], oy[3], reach = 0.0;
        for (int e = 0; e < 3; ++e) {
            const int d = e == 0 ? 2 : e - 1;
            const double cosine = -(dx[d] * dx[e] + dy[d] * dy[e]), sine = dx[d] * dy[e] - dy[d] * dx[e];
            const double apart = cosine >= 0.0 ? sine * sine / (1.0 + cosine) : 1.0 - cosine;
            if (!(apart > 0.0))
                return false;
            const double out = delta / apart;
            ox[e] = x[e] + (dy[d] + dy[e]) * out;
            oy[e] = y[e] - (dx[d] + dx[e]) * out;
            reach = std::max({reach, std::fabs(ox[e]), std::fabs(oy[e])});
        }
        // O is clearly to the right of one counter-clockwise edge.
        bool outside = false;
        for (int e = 0; e < 3; ++e) {
            const int f = e == 2 ? 0 : e + 1;
            outside |= ox[e] * (oy[f] - oy[e]) - oy[e] * (ox[f] - ox[e]) < -1e-13 * reach * reach;
        }
        if (!outside)
            return false;
        const double t0 = Turn(ox[0], oy[0]);
        double lo = 0.0, hi = 0.0;
        for (int e = 1; e < 3; ++e) {
            double d = Turn(ox[e], oy[e]) - t0;
            if (d > 2.0)
                d -= 4.0;
            else if (d <= -2.0)
                d += 4.0;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        if (hi - lo > 1.9)
            return false;
        const double scale = double(m_Slices) / 4.0;
        k0 = int(std::floor((t0 + lo - 1e-12) * scale));
        k1 = int(std::floor((t0 + hi + 1e-12) * scale));
        const int s = int(m_Slices);
        if (k1 - k0 + 1 >= s)
            return false;
        // Points in slices a to b - 1 of 0 .. s - 1.
        auto held = [this](int a, int b) { return m_SliceStart[size_t(b)] - m_SliceStart[size_t(a)]; };
        uint32_t count = 0;
        if (k0 < 0)
            count = held(k0 + s, s) + held(0, k1 + 1);
        else if (k1 >= s)
            count = held(k0, s) + held(0, k1 - s + 1);
        else
            count = held(k0, k1 + 1);
        return count <= kSliceLimit;
    }

    bool SlicesBlock(int u, int v, int w, int k0, int k1) const
    {
        const ContourPoint& A = m_Contour[size_t(u)];
        const ContourPoint& B = m_Contour[size_t(v)];
        const ContourPoint& C = m_Contour[size_t(w)];
        const int s = int(m_Slices);
        for (int k = k0; k <= k1; ++k) {
            const size_t slice = size_t(k < 0 ? k + s : k >= s ? k - s : k);
            if (AnyBlocks(m_SliceItems, m_SliceStart[slice], m_SliceStart[slice + 1], u, v, w, A, B, C))
                return true;
        }
        return false;
    }

    // A remaining point of items[first] to items[end - 1], other than the corner's own, passes its test.
    bool AnyBlocks(const std::vector<uint32_t>& items, uint32_t first, uint32_t end, int u, int v, int w,
                   const ContourPoint& A, const ContourPoint& B, const ContourPoint& C) const
    {
        for (uint32_t k = first; k < end; ++k) {
            const uint32_t p = items[k];
            if (m_Alive[p] && int(p) != u && int(p) != v && int(p) != w && InCorner(A, B, C, m_Contour[p]))
                return true;
        }
        return false;
    }

    // Row by row, the cells within pad of the corner clipped to the row's band.
    bool GridBlocks(int u, int v, int w, double pad)
    {
        if (!m_GridFresh)
            BucketGrid();
        const ContourPoint& A = m_Contour[size_t(u)];
        const ContourPoint& B = m_Contour[size_t(v)];
        const ContourPoint& C = m_Contour[size_t(w)];
        const double pu[3] = {A.u, B.u, C.u}, pv[3] = {A.v, B.v, C.v};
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
            if (AnyBlocks(m_Items, m_Start[row + size_t(CellOf(0, ulo - pad))],
                          m_Start[row + size_t(CellOf(0, uhi + pad)) + 1], u, v, w, A, B, C))
                return true;
        }
        return false;
    }

    int CellOf(int axis, double x) const
    {
        const double c = std::floor((x - m_Lo[axis]) * m_Scale[axis]);
        return int(std::clamp(c, 0.0, double(m_Dim[axis] - 1)));
    }

    // The indexes are made again from the remaining points: the slices now, the grid when a corner
    // first needs it.
    void Bucket()
    {
        m_Bucketed = m_Remaining;
        m_GridFresh = false;
        if (m_Sliced)
            BucketSlices();
    }

    // About two remaining points a slice.
    void BucketSlices()
    {
        m_Slices = std::max<size_t>(1, m_Remaining / 2);
        const double scale = double(m_Slices) / 4.0;
        const size_t last = m_Slices - 1;
        BucketRemaining(m_Slices, m_SliceStart, m_SliceItems,
                        [&](int p) { return uint32_t(std::min(last, size_t(m_Turn[size_t(p)] * scale))); });
    }

    // Buckets the remaining points at about two a cell, the cells as square as the box allows.
    void BucketGrid()
    {
        const double w = m_Hi[0] - m_Lo[0], h = m_Hi[1] - m_Lo[1];
        const double side = std::sqrt(w * h / (double(m_Remaining) / 2.0));
        m_Dim[0] = int(std::clamp(w / side, 1.0, 4096.0));
        m_Dim[1] = int(std::clamp(h / side, 1.0, 4096.0));
        m_Scale[0] = double(m_Dim[0]) / w;
        m_Scale[1] = double(m_Dim[1]) / h;
        BucketRemaining(size_t(m_Dim[0]) * size_t(m_Dim[1]), m_Start, m_Items, [this](int p) {
            const ContourPoint& c = m_Contour[size_t(p)];
            return uint32_t(CellOf(0, c.u) + CellOf(1, c.v) * m_Dim[0]);
        });
        m_GridFresh = true;
    }

    // Sorts the remaining points, from the anchor on, into count buckets: bucket b holds
    // items[start[b]] to items[start[b + 1] - 1].
    template <typename BucketOf>
    void BucketRemaining(size_t count, std::vector<uint32_t>& start, std::vector<uint32_t>& items, BucketOf bucketOf)
    {
        start.assign(count + 1, 0);
        m_CellOf.resize(m_Remaining);
        size_t k = 0;
        int p = m_Anchor;
        do {
            m_CellOf[k] = bucketOf(p);
            ++start[m_CellOf[k] + 1];
            ++k;
            p = m_Next[size_t(p)];
        } while (p != m_Anchor);
        for (size_t c = 1; c < start.size(); ++c)
            start[c] += start[c - 1];
        items.resize(m_Remaining);
        m_Fill.assign(start.begin(), start.end() - 1);
        k = 0;
        p = m_Anchor;
        do {
            items[m_Fill[m_CellOf[k++]]++] = uint32_t(p);
            p = m_Next[size_t(p)];
        } while (p != m_Anchor);
    }

    // False when the corner is too thin for a margin.
    static bool Margin(const ContourPoint& A, const ContourPoint& B, const ContourPoint& C, Shape& shape)
    {
        const double au = A.u, av = A.v, bu = B.u, bv = B.v, cu = C.u, cv = C.v;
        const double cross = (bu - au) * (cv - av) - (bv - av) * (cu - au);
        const double ex[3] = {bu - au, cu - bu, au - cu}, ey[3] = {bv - av, cv - bv, av - cv};
        for (int e = 0; e < 3; ++e) {
            shape.ex[e] = ex[e];
            shape.ey[e] = ey[e];
            shape.length[e] = std::sqrt(ex[e] * ex[e] + ey[e] * ey[e]);
        }
        const double ab = shape.length[0], bc = shape.length[1], ca = shape.length[2];
        if (!(cross > 0.0) || std::min({ab, bc, ca}) < 1e-12)
            return false;
        // A float edge value is off by at most k * |edge| * |P - its first point|, k = 4.0001 * 2^-24.
        // A point at distance D outside the corner lies at least D * sin(a / 2) outside one edge line (a
        // the smallest angle, s = half its sine below that), so it fails for certain once
        // D * (s - k) > k * diameter; the margin is twice that distance.
        constexpr double k = kRounding;
        const double s = 0.5 * cross / std::max({ab * bc, bc * ca, ca * ab});
        if (!(s > 4.0 * k))
            return false;
        shape.margin = 2.0 * k * std::max({ab, bc, ca}) / (s - k) + 1e-30;
        return true;
    }

    const std::vector<ContourPoint>& m_Contour;
    std::vector<int>&m_Next, &m_Prev;
    std::vector<uint8_t>& m_Alive;
    size_t m_Remaining = 0, m_Bucketed = 0;
    int m_Anchor = 0;   // a remaining point
    bool m_Indexed = false;
    double m_Slack = 0.0;
    // The grid over the box.
    bool m_GridFresh = false;
    int m_Dim[2] = {1, 1};
    double m_Lo[2] = {0, 0}, m_Hi[2] = {1, 1}, m_Scale[2] = {1, 1};
    std::vector<uint32_t>&m_Start, &m_Items, &m_CellOf, &m_Fill;
    // The slices of the turn about the box's centre.
    bool m_Sliced = true;
    uint32_t m_SliceTries = 0, m_SliceHits = 0;
    size_t m_Slices = 1;
    double m_Centre[2] = {0, 0};
    std::vector<double>& m_Turn;
    std::vector<uint32_t>&m_SliceStart, &m_SliceItems;
};

} // namespace

namespace {

// The ear walk; appends the contour index of each triangle's three points to corners.
bool ClipEars(const std::vector<ContourPoint>& contour, std::vector<uint32_t>& corners)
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
        corners.push_back(uint32_t(u));
        corners.push_back(uint32_t(v));
        corners.push_back(uint32_t(w));
        search.Remove(v);
        --m;
        count = 2 * m;
        u = w;
    }
    return true;
}

} // namespace

bool TriangulateContour(const std::vector<ContourPoint>& contour, std::vector<ContourPoint>& result)
{
    static thread_local std::vector<uint32_t> cornerStorage;
    std::vector<uint32_t>& corners = cornerStorage;
    corners.clear();
    const bool ok = ClipEars(contour, corners);
    for (const uint32_t i : corners)
        result.push_back(contour[i]);
    return ok;
}

bool TriangulatePlanarPolygon(int axis, int count, const Vector3* points, std::vector<Vector3>& vertices,
                              std::vector<AIAreaTriangle>& triangles)
{
    if (count < 3 || !points)
        return false;
    const int ku = axis == 0 ? 1 : 0;
    const int kv = axis == 2 ? 1 : 2;
    // The work lists are kept by the thread for the next outline.
    struct Storage {
        std::vector<ContourPoint> contour;
        std::vector<uint32_t> corners, item;
        std::vector<Vector3> items;
    };
    static thread_local Storage scratch;
    std::vector<ContourPoint>& contour = scratch.contour;
    contour.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        contour[size_t(i)] = {points[i][ku], points[i][kv]};
    std::vector<uint32_t>& corners = scratch.corners;
    corners.clear();
    corners.reserve(size_t(count) * 3);
    if (!ClipEars(contour, corners))
        return false;
    const float dropped = points[0][axis == 0 ? 0 : axis == 1 ? 1 : 2];
    // The weld of one vertex per triangle corner, in corner order. Corners of one contour point are
    // equal, so they merge with each other and with the same others at the first of them: the weld
    // takes each contour point once, at its first corner, and gives the same vertices and indices.
    // Corners with a coordinate that is not finite merge with nothing and stay apart.
    std::vector<uint32_t>& item = scratch.item;   // contour point -> weld item + 1, 0 for none yet
    item.assign(size_t(count), 0);
    std::vector<Vector3>& items = scratch.items;
    items.clear();
    triangles.clear();
    triangles.reserve(corners.size() / 3);
    uint32_t index[3];
    for (size_t c = 0; c < corners.size(); ++c) {
        const uint32_t i = corners[c];
        if (item[i] == 0) {
            Vector3 v;
            v[ku] = contour[i].u;
            v[kv] = contour[i].v;
            v[axis] = dropped;
            items.push_back(v);
            const bool finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
            if (finite)
                item[i] = uint32_t(items.size());
            index[c % 3] = uint32_t(items.size() - 1);
        } else {
            index[c % 3] = item[i] - 1;
        }
        if (c % 3 == 2)
            triangles.emplace_back(index[0], index[1], index[2]);
    }
    WeldVertices(items, triangles, 0.001f);
    vertices.assign(items.begin(), items.end());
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
    // Vertices closer than the tolerance lie in cells of four times its size that a vertex's reach (the
    // tolerance and a margin for the double rounding) touches: one or two on each axis, found through a
    // table of the cells that hold a vertex. Non-finite and huge coordinates share the outermost cells.
    const double scale = 0.125 / double(tolerance), reach = 1.0001 * double(tolerance);
    auto cellOf = [scale](double x) {
        const double c = std::floor(x * scale);
        return c >= -4e18 && c <= 4e18 ? int64_t(c) : c > 0 ? int64_t(4e18) : int64_t(-4e18);
    };
    // Cells by number; the table holds a 32-bit hash and the cell's number + 1 (0: free slot).
    struct Cell {
        int64_t x, y, z;
        uint32_t first, count;
    };
    struct Slot {
        uint32_t hash = 0, cell = 0;
    };
    // The work lists live in storage of the thread kept from one weld to the next.
    struct Storage {
        std::vector<Cell> cells;
        std::vector<Slot> table;
        std::vector<uint32_t> cellOfVertex, members, fill;
        std::vector<int64_t> mapped;
        std::vector<Vector3> kept;
    };
    static thread_local Storage scratch;
    std::vector<Cell>& cells = scratch.cells;
    cells.clear();
    size_t slots = 16;
    while (slots < 2 * n)
        slots *= 2;
    std::vector<Slot>& table = scratch.table;
    table.assign(slots, Slot{});
    // The cell's number, or -1 when it holds no vertex (add: make it).
    auto find = [&](int64_t x, int64_t y, int64_t z, bool add) -> int64_t {
        const uint64_t h = (uint64_t(x) * 73856093u ^ uint64_t(y) * 19349663u ^ uint64_t(z) * 83492791u) *
                           0x9E3779B97F4A7C15ull;
        const uint32_t tag = uint32_t(h >> 32);
        for (size_t i = size_t(h >> 20) & (slots - 1);; i = (i + 1) & (slots - 1)) {
            const Slot& slot = table[i];
            if (slot.cell == 0) {
                if (!add)
                    return -1;
                cells.push_back({x, y, z, 0, 0});
                table[i] = {tag, uint32_t(cells.size())};
                return int64_t(cells.size() - 1);
            }
            if (slot.hash == tag) {
                const Cell& c = cells[slot.cell - 1];
                if (c.x == x && c.y == y && c.z == z)
                    return int64_t(slot.cell - 1);
            }
        }
    };
    std::vector<uint32_t>& cellOfVertex = scratch.cellOfVertex;
    cellOfVertex.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3& v = vertices[i];
        cellOfVertex[i] = uint32_t(find(cellOf(v.x), cellOf(v.y), cellOf(v.z), true));
        ++cells[cellOfVertex[i]].count;
    }
    uint32_t running = 0;
    for (Cell& c : cells) {
        c.first = running;
        running += c.count;
    }
    std::vector<uint32_t>& members = scratch.members;
    members.resize(n);
    {
        std::vector<uint32_t>& fill = scratch.fill;
        fill.resize(cells.size());
        for (size_t k = 0; k < cells.size(); ++k)
            fill[k] = cells[k].first;
        for (uint32_t i = 0; i < n; ++i)
            members[fill[cellOfVertex[i]]++] = i;
    }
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
        const Cell& own = cells[cellOfVertex[i]];
        const int64_t x0 = cellOf(a.x - reach), x1 = cellOf(a.x + reach);
        const int64_t y0 = cellOf(a.y - reach), y1 = cellOf(a.y + reach);
        const int64_t z0 = cellOf(a.z - reach), z1 = cellOf(a.z + reach);
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y)
                for (int64_t z = z0; z <= z1; ++z) {
                    const int64_t cell = x == own.x && y == own.y && z == own.z ? int64_t(cellOfVertex[i])
                                                                                : find(x, y, z, false);
                    if (cell < 0)
                        continue;
                    const Cell& c = cells[size_t(cell)];
                    for (uint32_t k = c.first; k < c.first + c.count; ++k) {
                        const uint32_t j = members[k];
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

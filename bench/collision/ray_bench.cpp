// Closest-hit rays against a 1,000,000-triangle terrain and a 100,000-triangle closed mesh:
// this system's ray collider against Bullet's btBvhTriangleMeshShape ray test and Embree
// (one thread), on the same triangles and rays; also the build time of each structure, and whether the
// collider's hits are those of its reference walk, bit for bit.
// Collision meshes hold fewer than 65535 faces (16-bit indices), so the terrain is cut into
// blocks of 5,000 triangles, as the editor's terrain is, with a box test per block in front
// of the per-block tree walk; the closed mesh is two meshes over one vertex array.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>
#include <embree3/rtcore.h>

#include "EmbreeRay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "math/Box3.h"

using namespace Zint;

namespace {

using Clock = std::chrono::steady_clock;
// Generates two triangle scenes with random rays, then times closest-hit queries through three ray
// tracers and prints a table. main builds each Scene and its cut into parts, and RunScene turns
// those parts into collision meshes and feeds the same rays to each tracer through Run. Every
// tracer is wrapped as a function from a ray to a distance, with infinity for a miss, so hit
// counts and mean distances can be compared. The collider from GetRayCollider is shared state:
// RunScene sets its flags before the queries, and Try changes its distance limit on the way.
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Indices are 32-bit because the terrain has 1001 x 501 = 501,501 vertices; MakePart renumbers
// them to 16 bits for each part.
struct Soup {
    std::vector<Vector3> Verts;
    std::vector<uint32_t> Tris;  // 3 per triangle
};

struct Ray {
    Vector3 O, D;
};

// Our side: one or more collision meshes with the bounds of each.
struct Part {
    std::vector<Vector3> Verts;
    std::vector<uint16_t> Faces;
    CollisionMesh Mesh;
    Box3 Bounds;
};

struct Ours {
    // Held by pointer so that a part and its mesh keep their address while the vector grows. In a
    // grid, the cell (cx, cy) must be at index cy * GridX + cx.
    std::vector<std::unique_ptr<Part>> Parts;
    // Terrain blocks lie on a grid (as the level's quadtree holds them): GridX x GridY cells of
    // Cell units, row by row; 0 for a plain list.
    int GridX = 0, GridY = 0;
    float Cell = 0.0f;

    // The ray with its direction's reciprocals, taken once per ray.
    struct RayInv {
        const Ray& R;
        // A zero component gives an infinite reciprocal here; Entry tests the direction for zero
        // before it uses one.
        float Inv[3];
        explicit RayInv(const Ray& r) : R(r), Inv{1.0f / r.D.x, 1.0f / r.D.y, 1.0f / r.D.z} {}
    };

    // Slab test of the ray against a part's bounds: the entry distance, or +inf for a miss.
    static float Entry(const Box3& b, const RayInv& ri)
    {
        const Ray& r = ri.R;
        // Starting at 0 gives an origin inside the box the entry distance 0 and rejects boxes
        // behind the ray: for a slab 0..50, origin 60 and direction +1, t0 = -60 and t1 = -10, so
        // hi falls below lo.
        float lo = 0.0f, hi = std::numeric_limits<float>::infinity();
        const float o[3] = {r.O.x, r.O.y, r.O.z}, d[3] = {r.D.x, r.D.y, r.D.z};
        const float mn[3] = {b.min.x, b.min.y, b.min.z}, mx[3] = {b.max.x, b.max.y, b.max.z};
        for (int i = 0; i < 3; ++i) {
            // A ray parallel to the slab either misses it or is not limited by it. Multiplying by
            // the infinite reciprocal would give NaN for an origin exactly on a face.
            if (d[i] == 0.0f) {
                if (o[i] < mn[i] || o[i] > mx[i])
                    return std::numeric_limits<float>::infinity();
                continue;
            }
            const float inv = ri.Inv[i];
            float t0 = (mn[i] - o[i]) * inv, t1 = (mx[i] - o[i]) * inv;
            if (t0 > t1)
                std::swap(t0, t1);
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
            // Strictly greater, so a box with no thickness on an axis can still be hit.
            if (lo > hi)
                return std::numeric_limits<float>::infinity();
        }
        return lo;
    }

    // Lowers best if this part has a nearer hit, and leaves it alone otherwise.
    static void Try(const Part& p, const RayInv& ri, float& best)
    {
        const Ray& r = ri.R;
        // A missed box has an infinite entry, which is not below best even while best is still
        // infinite, so this one test drops both misses and boxes that start too far away.
        if (!(Entry(p.Bounds, ri) < best))
            return;
        RayCollider& rc = GetRayCollider();
        // The best hit so far limits the search. The value stays in the shared collider after the
        // call, which is why RunScene resets it at the end.
        rc.m_MaxDist = std::isinf(best) ? kRayUnbounded : best;
        RayFaceHit hit;
        // best is overwritten without a comparison, so this relies on m_MaxDist to keep out
        // farther hits and on m_ClosestHit, set by RunScene, to make the single hit the nearest.
        if (rc.Collide(r.O, r.D, p.Mesh, &hit, 1))
            best = hit.Distance;
    }

    float Closest(const Ray& r) const
    {
        float best = std::numeric_limits<float>::infinity();
        const RayInv ri(r);
        if (GridX == 0) {
            // Nearest box first, so that a hit there bounds the others.
            std::pair<float, const Part*> order[8];
            size_t n = 0;
            // The plain list serves at most eight parts, the size of order; the closed mesh has
            // two.
            for (const auto& p : Parts)
                if (n < std::size(order))
                    order[n++] = {Entry(p->Bounds, ri), p.get()};
            // Missed boxes sort last with their infinite entry, and Try then turns them away.
            std::sort(order, order + n, [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t k = 0; k < n; ++k)
                Try(*order[k].second, ri, best);
            return best;
        }
        // Walk the cells the ray crosses in the ground plane, nearest first (origins lie over the grid).
        int cx = std::clamp(int(r.O.x / Cell), 0, GridX - 1), cy = std::clamp(int(r.O.y / Cell), 0, GridY - 1);
        const int sx = r.D.x > 0 ? 1 : -1, sy = r.D.y > 0 ? 1 : -1;
        const float inf = std::numeric_limits<float>::infinity();
        // Ray distance to the next grid line in x. With x = 120, D.x = 0.5 and cells of 50, cx is
        // 2 and the line at 150 is (150 - 120) / 0.5 = 60 away; each further column adds dx = 100.
        float tx = r.D.x != 0 ? ((cx + (sx > 0)) * Cell - r.O.x) / r.D.x : inf;
        float ty = r.D.y != 0 ? ((cy + (sy > 0)) * Cell - r.O.y) / r.D.y : inf;
        const float dx = r.D.x != 0 ? Cell / std::fabs(r.D.x) : inf, dy = r.D.y != 0 ? Cell / std::fabs(r.D.y) : inf;
        for (;;) {
            Try(*Parts[size_t(cy * GridX + cx)], ri, best);
            const float next = std::min(tx, ty);
            // Triangles of later cells lie beyond the next grid line, so a hit no farther than
            // that is final. For a vertical ray next is infinite, so the walk ends after one cell,
            // hit or miss.
            if (best <= next)
                return best;
            if (tx < ty) {
                cx += sx;
                tx += dx;
            } else {
                cy += sy;
                ty += dy;
            }
            // Must come before the next lookup in Parts; past the edge there is no terrain left to
            // hit.
            if (cx < 0 || cy < 0 || cx >= GridX || cy >= GridY)
                return best;
        }
    }
};

// Copies the vertices the given triangles use, numbered in order of first use, and grows the
// bounds with them. The mesh itself is left for RunScene to build.
std::unique_ptr<Part> MakePart(const Soup& s, const std::vector<uint32_t>& tris)
{
    auto p = std::make_unique<Part>();
    std::vector<int> remap(s.Verts.size(), -1);
    p->Bounds.SetEmpty();
    for (uint32_t v : tris) {
        if (remap[v] < 0) {
            remap[v] = int(p->Verts.size());
            p->Verts.push_back(s.Verts[v]);
            p->Bounds.AddPoint(s.Verts[v]);
        }
        // The cast holds only while a part uses at most 65,536 different vertices: a terrain block
        // has 51 x 51 = 2,601, half the closed mesh 101 x 251 = 25,351.
        p->Faces.push_back(uint16_t(remap[v]));
    }
    return p;
}

Soup Terrain(int nx, int ny)
{
    Soup s;
    for (int y = 0; y <= ny; ++y)
        for (int x = 0; x <= nx; ++x) {
            // The height stays within 15 of zero, below the ray origins that main puts at z = 40.
            const float h = 12.0f * std::sin(x * 0.031f) * std::cos(y * 0.027f) + 3.0f * std::sin(x * 0.21f + y * 0.17f);
            s.Verts.push_back({float(x), float(y), h});
        }
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const uint32_t a = uint32_t(y * (nx + 1) + x), b = a + 1, c = a + uint32_t(nx) + 1, d = c + 1;
            // Six indices per quad, row by row; main depends on this layout when it cuts out
            // blocks by quad number.
            s.Tris.insert(s.Tris.end(), {a, b, d, a, d, c});
        }
    return s;
}

// A sphere whose radius ripples by up to 8 percent, so 9.2 to 10.8 for a radius of 10.
Soup ClosedMesh(int rings, int segments, float radius)
{
    Soup s;
    for (int i = 0; i <= rings; ++i) {
        const float th = 3.14159265f * float(i) / float(rings);
        // The last column repeats the first, closing the seam by position rather than by shared
        // indices. Each pole is likewise a whole row of vertices at practically one point, so one
        // triangle of each quad there has almost no area.
        for (int j = 0; j <= segments; ++j) {
            const float ph = 6.2831853f * float(j) / float(segments);
            const float r = radius * (1.0f + 0.08f * std::sin(5 * th) * std::cos(7 * ph));
            s.Verts.push_back({r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th)});
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const uint32_t a = uint32_t(i * (segments + 1) + j), b = a + 1, c = a + uint32_t(segments) + 1, d = c + 1;
            s.Tris.insert(s.Tris.end(), {a, c, d, a, d, b});
        }
    return s;
}

struct Result {
    double BuildS = 0, RaysPerS = 0;
    size_t Hits = 0;
    double SumT = 0;
};

// Keeps the fastest of three passes, which reduces the effect of other load on the machine. Hits
// and the distance sum are restarted in each pass, so they describe one pass; BuildS is left for
// the caller.
template <class F>
Result Run(const std::vector<Ray>& rays, F closest)
{
    Result res;
    double best = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        size_t hits = 0;
        double sum = 0;
        const auto t0 = Clock::now();
        for (const Ray& r : rays) {
            const float t = closest(r);
            if (std::isfinite(t)) {
                ++hits;
                sum += t;
            }
        }
        best = std::min(best, Seconds(t0));
        res.Hits = hits;
        res.SumT = sum;
    }
    res.RaysPerS = double(rays.size()) / best;
    return res;
}

struct Scene {
    const char* Name;
    Soup S;
    // One index list per part, pointing into S.Verts; with a grid, in the row-by-row order that
    // Ours::Closest looks up.
    std::vector<std::vector<uint32_t>> PartTris;
    std::vector<Ray> Rays;
    int GridX = 0, GridY = 0;
    float Cell = 0.0f;
};

void RunScene(Scene& sc)
{
    // This system.
    Ours ours;
    ours.GridX = sc.GridX;
    ours.GridY = sc.GridY;
    ours.Cell = sc.Cell;
    // This time includes the renumbering in MakePart as well as the build of the mesh.
    const auto t0 = Clock::now();
    for (const auto& tris : sc.PartTris) {
        ours.Parts.push_back(MakePart(sc.S, tris));
        Part& p = *ours.Parts.back();
        p.Mesh.Build(uint32_t(p.Faces.size() / 3), p.Faces.data(), uint32_t(p.Verts.size()), p.Verts.data(), false,
                     true, 0);
    }
    const double oursBuild = Seconds(t0);
    // The wide ray trees the closest hits go through, built ahead as the World's PrepareRayQueries does.
    const auto tw = Clock::now();
    size_t treeBytes = 0, wideBytes = 0;
    for (const auto& p : ours.Parts) {
        // The size has to be read before PrepareRayQueries, since the wide trees' share is found
        // as the growth from this value.
        treeBytes += p->Mesh.GetMemorySize();
        p->Mesh.PrepareRayQueries();
        wideBytes += p->Mesh.GetMemorySize();
    }
    const double wideBuild = Seconds(tw);
    wideBytes -= treeBytes;
    RayCollider& rc = GetRayCollider();
    // Both faces must count, as they do in the Bullet and Embree queries below, or the hit counts
    // would differ.
    rc.m_Culling = false;
    rc.m_ClosestHit = true;
    Result r1 = Run(sc.Rays, [&](const Ray& r) { return ours.Closest(r); });
    r1.BuildS = oursBuild;
    // The same rays through the reference walk: the hit distances must be the same bit for bit.
    size_t same = 0;
    // Both calls take the same path through the grid and the box tests, so only the collider's own
    // walk differs between them.
    for (const Ray& r : sc.Rays) {
        const float fast = ours.Closest(r);
        rc.m_ReferenceWalk = true;
        const float reference = ours.Closest(r);
        rc.m_ReferenceWalk = false;
        // Comparing bytes lets two misses, both infinite, count as the same, and tells apart
        // distances that differ only in the last bit.
        same += std::memcmp(&fast, &reference, sizeof(float)) == 0 ? 1 : 0;
    }
    // The collider outlives this call, so its flags and the limit left by the last ray are reset
    // here.
    rc.m_ClosestHit = false;
    rc.m_Culling = true;
    rc.m_MaxDist = kRayUnbounded;

    // Bullet.
    std::vector<int> idx(sc.S.Tris.begin(), sc.S.Tris.end());
    std::vector<btScalar> vb;
    for (const Vector3& v : sc.S.Verts)
        vb.insert(vb.end(), {v.x, v.y, v.z});
    btTriangleIndexVertexArray arr(int(idx.size() / 3), idx.data(), 3 * sizeof(int), int(vb.size() / 3), vb.data(),
                                   3 * sizeof(btScalar));
    const auto t1 = Clock::now();
    btBvhTriangleMeshShape shape(&arr, true, true);
    const double bulletBuild = Seconds(t1);
    struct Closest : btTriangleRaycastCallback {
        using btTriangleRaycastCallback::btTriangleRaycastCallback;
        // Bullet takes the returned fraction as the new end of the ray, so triangles beyond this
        // hit are no longer reported.
        btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
        {
            best = std::min(best, fraction);
            return fraction;
        }
        // Fractions on the segment run from 0 to 1, so 2 marks a miss.
        btScalar best = 2;
    };
    // Bullet tests a segment, not an endless ray. Directions have unit length, so fraction times
    // reach is the distance: 0.004 means 40. The length must exceed the distance to any hit in the
    // scenes.
    const float reach = 1e4f;
    Result r2 = Run(sc.Rays, [&](const Ray& r) {
        const btVector3 from(r.O.x, r.O.y, r.O.z), to(r.O.x + r.D.x * reach, r.O.y + r.D.y * reach, r.O.z + r.D.z * reach);
        Closest cb(from, to);
        shape.performRaycast(&cb, from, to);
        return cb.best <= 1 ? float(cb.best) * reach : std::numeric_limits<float>::infinity();
    });
    r2.BuildS = bulletBuild;

    // Embree, one thread.
    RTCDevice dev = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(dev);
    RTCGeometry g = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates and owns these buffers; they have to be filled before the geometry is
    // committed.
    auto* ev = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                            3 * sizeof(float), sc.S.Verts.size()));
    auto* ei = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                               3 * sizeof(unsigned), sc.S.Tris.size() / 3));
    for (size_t i = 0; i < sc.S.Verts.size(); ++i) {
        ev[3 * i] = sc.S.Verts[i].x;
        ev[3 * i + 1] = sc.S.Verts[i].y;
        ev[3 * i + 2] = sc.S.Verts[i].z;
    }
    std::copy(sc.S.Tris.begin(), sc.S.Tris.end(), ei);
    const auto t2 = Clock::now();
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The scene holds its own reference once the geometry is attached, so this one can go.
    rtcReleaseGeometry(g);
    // The tree is built here, so the timer must stop after this call.
    rtcCommitScene(scene);
    const double embreeBuild = Seconds(t2);
    Result r3 = Run(sc.Rays, [&](const Ray& r) {
        return Bench::EmbreeNearest(scene, r.O.x, r.O.y, r.O.z, r.D.x, r.D.y, r.D.z);
    });
    r3.BuildS = embreeBuild;
    rtcReleaseScene(scene);
    rtcReleaseDevice(dev);

    std::printf("\n%s: %zu triangles, %zu rays (closest hit, both faces)\n", sc.Name, sc.S.Tris.size() / 3,
                sc.Rays.size());
    std::printf("%-22s %12s %10s %10s %14s %12s\n", "", "rays/s", "vs Bullet", "vs Embree", "build ms", "hits (mean t)");
    const Result* rs[3] = {&r1, &r2, &r3};
    const char* names[3] = {"this ray collider", "Bullet BVH mesh shape", "Embree (1 thread)"};
    for (int i = 0; i < 3; ++i)
        std::printf("%-22s %12.3e %9.2fx %9.2fx %14.1f %6zu (%.3f)\n", names[i], rs[i]->RaysPerS,
                    rs[i]->RaysPerS / r2.RaysPerS, rs[i]->RaysPerS / r3.RaysPerS, rs[i]->BuildS * 1000.0, rs[i]->Hits,
                    rs[i]->Hits ? rs[i]->SumT / double(rs[i]->Hits) : 0.0);
    std::printf("hits the same as the reference walk's, bit for bit: %.2f%%\n", 100.0 * double(same) / double(sc.Rays.size()));
    std::printf("wide ray trees of the %zu meshes: build %.1f ms, %.1f MB (the meshes and their trees %.1f MB)\n",
                ours.Parts.size(), wideBuild * 1000.0, double(wideBytes) / 1e6, double(treeBytes) / 1e6);
}

}  // namespace

int main()
{
    // A fixed seed gives the same rays on every run.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    constexpr size_t kRays = 100000;

    // 20 x 10 cells of 50 units must match the blocks cut below, or the grid walk would look in
    // the wrong part.
    Scene terrain{"terrain", Terrain(1000, 500), {}, {}, 20, 10, 50.0f};
    // Blocks of 50 x 50 quads (5,000 triangles), row by row.
    for (int by = 0; by < 10; ++by)
        for (int bx = 0; bx < 20; ++bx) {
            std::vector<uint32_t> tris;
            for (int y = by * 50; y < by * 50 + 50; ++y)
                for (int x = bx * 50; x < bx * 50 + 50; ++x) {
                    // Number of the quad in the whole terrain: block (2, 1) starts at x = 100, y =
                    // 50, so q = 50,100 and its indices start at 300,600.
                    const size_t q = size_t(y) * 1000 + size_t(x);
                    tris.insert(tris.end(), terrain.S.Tris.begin() + 6 * q, terrain.S.Tris.begin() + 6 * q + 6);
                }
            terrain.PartTris.push_back(std::move(tris));
        }
    for (size_t i = 0; i < kRays; ++i) {
        Ray r;
        r.O = {1000.0f * u(rng), 500.0f * u(rng), 40.0f};
        // z is never 0, so there is always a length to normalize by.
        r.D = {u(rng) - 0.5f, u(rng) - 0.5f, i % 2 ? -1.0f : 0.4f + u(rng)};  // half down onto it, half away
        r.D.Normalize();
        terrain.Rays.push_back(r);
    }

    Scene closed{"closed mesh", ClosedMesh(200, 250, 10.0f), {}, {}};
    // Counted in indices: 300,000 / 2 = 150,000, a multiple of 3, so no triangle is split and each
    // half has 50,000 faces, under the 16-bit limit.
    const size_t half = closed.S.Tris.size() / 2;
    closed.PartTris.emplace_back(closed.S.Tris.begin(), closed.S.Tris.begin() + half);
    closed.PartTris.emplace_back(closed.S.Tris.begin() + half, closed.S.Tris.end());
    for (size_t i = 0; i < kRays; ++i) {
        Vector3 o(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f);
        o.NormalizeSafe();
        o = o * 30.0f;
        Vector3 aim(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f);
        // The aimed rays pass through a point within 5 of the centre on each axis, at most 8.7
        // away and so inside the mesh. For the others the offset is at most 17.4 against an origin
        // 30 out, so they still point outward.
        Vector3 d = i % 2 ? (aim * 10.0f - o) : (o + aim * 20.0f);  // half at the mesh, half away
        d.Normalize();
        closed.Rays.push_back({o, d});
    }

    RunScene(terrain);
    RunScene(closed);
    return 0;
}

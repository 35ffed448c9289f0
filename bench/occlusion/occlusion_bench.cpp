// Occlusion culling of one frame on a generated street: 96 turned and scaled box buildings (the occluders,
// each with its world matrix) on both sides of a street, and 6000 object boxes scattered among them,
// seen from street level. Each frame begins, adds every building, sorts, and tests every object box;
// the variants test in occluder space or move the planes to world space first. The floor is the same
// loop over the object boxes without occluders.
#include "MeshSystem/OcclusionSystem.h"
#include "MeshSystem/ZmfOccluder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace Zint;

namespace {

// A fixed camera: the constructor fills both matrices once, so UpdateMatrices has nothing to do.
// The matrices are for row vectors, with the translation in row 3.
class StreetCamera final : public IOcclusionCamera {
public:
    StreetCamera()
    {
        m_view.SetIdentity();
        // The view matrix takes world points to the camera, so the eye's height of 2 enters as -2.
        m_view.SetRow(3, {0, -2, 0});   // eye at (0, 2, 0) looking along +z
        // Depth after the division by w is q * (z - zn) / z: 0 at the near plane z = 1, and
        // 2000/1999 * 1999/2000 = 1 at the far plane z = 2000.
        const float zn = 1, zf = 2000, q = zf / (zf - zn);
        m_proj.m[2][2] = q;
        m_proj.m[2][3] = 1;
        m_proj.m[3][2] = -q * zn;
        m_proj.m[3][3] = 0;
    }
    void UpdateMatrices() override {}
    Vector3 GetEyePosition() const override { return {0, 2, 0}; }
    const Matrix& GetViewMatrix() const override { return m_view; }
    const Matrix& GetProjectionMatrix() const override { return m_proj; }

private:
    Matrix m_view, m_proj;
};

// The box runs from -1 to 1 on each axis. Its 6 polygons have 24 corners, which share 8 vertices
// and 12 edges.
ZmfOccluder UnitBox()
{
    ZmfOccluder o;
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z: vertex 5 (binary 101) is (1, -1,
    // 1).
    for (int i = 0; i < 8; ++i)
        o.m_Vertices.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    // Neighbours in a row differ in one bit, so each step along a row is an edge of the box. The
    // cross product of a face's first two edges points against its outward normal; a changed row
    // has to keep that order.
    const uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const Vector3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    std::map<std::pair<int, int>, uint16_t> edges;
    for (int f = 0; f < 6; ++f) {
        OccluderPolygon p;
        p.normal = normals[f];
        // A plane holds the points with normal * p + d = 0; on the face x = 1 this is 1 - 1 = 0.
        p.d = -1;
        p.firstCorner = uint32_t(o.m_Corners.size());
        p.cornerCount = 4;
        for (int k = 0; k < 4; ++k) {
            const uint16_t a = faces[f][k], b = faces[f][(k + 1) % 4];
            // The smaller vertex comes first in the key. The first face walks an edge from 0 to 2
            // and the fifth from 2 to 0, and both find the key (0, 2) and share one edge.
            const auto key = a < b ? std::make_pair(int(a), int(b)) : std::make_pair(int(b), int(a));
            auto it = edges.find(key);
            if (it == edges.end()) {
                // The new edge's index is the size of the list before the push below.
                it = edges.emplace(key, uint16_t(o.m_Edges.size())).first;
                o.m_Edges.push_back({{a, b}, {0, 0}});
            }
            o.m_Corners.push_back({a, it->second});
        }
        o.m_Polys.push_back(p);
    }
    o.ComputeCenter();
    o.ComputeBounds();
    return o;
}

float Random(uint32_t& seed, float lo, float hi)
{
    // The unsigned product wraps at 32 bits, which is the generator's modulus. The upper 24 bits
    // make the fraction, as the low bits of such a generator repeat quickly and a float holds 24
    // bits exactly.
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const ZmfOccluder box = UnitBox();
    uint32_t seed = 7;
    std::vector<Matrix> worlds;
    std::vector<Box3> worldBoxes;
    for (int i = 0; i < 96; ++i) {
        Matrix scale, turn;
        scale.SetScale(Random(seed, 4, 10), Random(seed, 6, 20), Random(seed, 4, 10));
        turn.SetRotationY(Random(seed, -0.3f, 0.3f));
        // With row vectors the scale comes first and the turn second. The product has no
        // translation yet, so row 3 can simply be set.
        Matrix world = scale * turn;
        // Odd buildings stand on the +x side and even ones on the -x side. A pair shares its z,
        // from 20 for the first to 20 + 47 * 22 = 1054 for the last.
        world.SetRow(3, {(i % 2 ? 1.0f : -1.0f) * Random(seed, 14, 40), 0, 20.0f + float(i / 2) * 22.0f});
        worlds.push_back(world);
    }
    for (const Matrix& w : worlds) {
        Box3 b;
        b.Transform(box.m_Box, w);
        worldBoxes.push_back(b);
    }
    std::vector<Box3> objects;
    for (int i = 0; i < 6000; ++i) {
        const Vector3 c{Random(seed, -120, 120), Random(seed, 0, 10), Random(seed, 5, 1100)};
        const Vector3 h{Random(seed, 0.3f, 2), Random(seed, 0.3f, 2), Random(seed, 0.3f, 2)};
        objects.push_back({c - h, c + h});
    }

    StreetCamera camera;
    OcclusionSystem sys;
    struct Row {
        const char* name;
        double seconds;
        long hidden;
    } rows[3] = {{"no occluders (floor)", 0, 0}, {"tests in occluder space", 0, 0}, {"planes moved to world space", 0, 0}};
    // Overwritten in each frame with occluders, so the report shows the values of the last frame.
    int kept = 0, planes = 0;
    for (int variant = 0; variant < 3; ++variant) {
        const auto t0 = std::chrono::steady_clock::now();
        long hidden = 0;
        for (int f = 0; f < frames; ++f) {
            // The order within a frame is fixed: begin, add, sort, move the planes if wanted, then
            // test. The clock covers all of it, so the set-up of the occluders counts too.
            sys.BeginFrame(camera);
            if (variant > 0) {
                for (size_t i = 0; i < worlds.size(); ++i)
                    sys.AddOccluder(&box, &worlds[i], &worldBoxes[i], int(i));
                kept = sys.SortOccluders();
                planes = sys.GetNumPlanes();
                if (variant == 2)
                    sys.TransformOccluders();
            }
            for (const Box3& b : objects)
                hidden += sys.IsBoxOccluded(b);
        }
        rows[variant].seconds = Seconds(t0);
        rows[variant].hidden = hidden / frames;
    }
    std::printf("occlusion: %zu buildings (%d kept, %d planes), %zu object boxes, %d frames\n\n", worlds.size(), kept,
                planes, objects.size(), frames);
    std::printf("| variant | us per frame | ns per box | hidden boxes | time / occluder space |\n");
    std::printf("|---|---|---|---|---|\n");
    // The last column divides by the row of the tests in occluder space, which therefore shows
    // 1.00 itself.
    for (const Row& r : rows)
        std::printf("| %s | %.1f | %.1f | %ld | %.2f |\n", r.name, r.seconds * 1e6 / frames,
                    r.seconds * 1e9 / (double(frames) * double(objects.size())), r.hidden, r.seconds / rows[1].seconds);
    return 0;
}

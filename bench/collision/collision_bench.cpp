// Box-box contacts and sphere-box pairs of this system against ODE (dBoxBox, dCollide) on the
// same fixed random set of configurations: pairs per second and the ratio.
// Usage: collision_bench [configurations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Collision/CollisionPairs.h"
#include "tests/odecompare/OdePeer.h"

using namespace Zint;

namespace {

using Clock = std::chrono::steady_clock;

// Best of a few passes over the whole set, in pairs per second.
template <class F>
double PairsPerSecond(size_t n, F pass)
{
    double best = 1e30;
    // Interruptions can only lengthen a pass, so the fastest of the five is closest to the real
    // cost. 100000 pairs in a best pass of 0.01 s give 1e7 pairs per second.
    for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = Clock::now();
        pass();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, s);
    }
    return double(n) / best;
}

// Each size goes with the matrix of the same number. Sizes are full side lengths, as dBoxBox and
// dCreateBox take them.
struct BoxPair {
    Matrix M1, M2;
    Vector3 S1, S2;
};

// MS and R describe the sphere, MB and S the box.
struct SpherePair {
    Matrix MS, MB;
    float R;
    Vector3 S;
};

// Every pass adds its result here. The volatile write keeps the compiler from dropping collision
// calls whose results nobody else reads.
volatile double g_sink = 0.0;

}  // namespace

int main(int argc, char** argv)
{
    const long parsed = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    // Text without a leading number parses as 0 and is rejected here, together with negative and
    // oversized counts.
    if (parsed <= 0 || parsed > 10000000) {
        std::fprintf(stderr, "collision_bench: the number of configurations must be 1 to 10000000\n");
        return 2;
    }
    const size_t n = size_t(parsed);
    // ODE must be initialised before any geom is created; dCloseODE at the end is the counterpart.
    dInitODE2(0);

    // The fixed seed makes runs comparable. Both sets draw from this one sequence, so adding or
    // reordering a draw changes every configuration after it.
    OdePeer::RandomPlacer rnd(4242);
    std::vector<BoxPair> boxes(n);
    std::vector<SpherePair> spheres(n);
    for (size_t i = 0; i < n; ++i) {
        boxes[i].M1 = rnd.Placement(1.0f);
        boxes[i].M2 = rnd.Placement(1.0f);
        boxes[i].S1 = {rnd.Uniform(0.3f, 2.0f), rnd.Uniform(0.3f, 2.0f), rnd.Uniform(0.3f, 2.0f)};
        boxes[i].S2 = {rnd.Uniform(0.3f, 2.0f), rnd.Uniform(0.3f, 2.0f), rnd.Uniform(0.3f, 2.0f)};
        spheres[i].MS = rnd.Placement(1.2f);
        spheres[i].MB = rnd.Placement(1.2f);
        spheres[i].R = rnd.Uniform(0.1f, 1.0f);
        spheres[i].S = {rnd.Uniform(0.3f, 2.0f), rnd.Uniform(0.3f, 2.0f), rnd.Uniform(0.3f, 2.0f)};
    }

    // Our records, built once (callers keep their matrices; the records are plain).
    std::vector<CollisionBox> ours1(n), ours2(n), oursBox(n);
    std::vector<CollisionSphere> oursSphere(n);
    for (size_t i = 0; i < n; ++i) {
        // The records are given the addresses of the matrices in boxes and spheres, so those
        // vectors must not be resized from here on.
        ours1[i] = CollisionBox(&boxes[i].M1, boxes[i].S1);
        ours2[i] = CollisionBox(&boxes[i].M2, boxes[i].S2);
        oursSphere[i] = CollisionSphere(&spheres[i].MS, spheres[i].R);
        oursBox[i] = CollisionBox(&spheres[i].MB, spheres[i].S);
    }

    // ODE's inputs in its own form, also built once.
    struct OdeBoxes {
        // ODE pads these types: a dVector3 has four elements and a dMatrix3 is three rows of four.
        // Hence the element-wise copy of three and the helper for rotations.
        dVector3 P1, P2, S1, S2;
        dMatrix3 R1, R2;
    };
    std::vector<OdeBoxes> ode(n);
    for (size_t i = 0; i < n; ++i) {
        OdeBoxes& o = ode[i];
        for (int k = 0; k < 3; ++k) {
            // Row 3 of a Matrix holds the translation.
            o.P1[k] = boxes[i].M1.m[3][k];
            o.P2[k] = boxes[i].M2.m[3][k];
            o.S1[k] = boxes[i].S1[k];
            o.S2[k] = boxes[i].S2[k];
        }
        OdePeer::ToOdeRotation(boxes[i].M1, o.R1);
        OdePeer::ToOdeRotation(boxes[i].M2, o.R2);
    }
    std::vector<dGeomID> odeSphere(n), odeBox(n);
    for (size_t i = 0; i < n; ++i) {
        // With no space given, nothing else owns the geoms, and each is destroyed by hand at the
        // end.
        odeSphere[i] = dCreateSphere(nullptr, spheres[i].R);
        OdePeer::Place(odeSphere[i], spheres[i].MS);
        odeBox[i] = dCreateBox(nullptr, spheres[i].S.x, spheres[i].S.y, spheres[i].S.z);
        OdePeer::Place(odeBox[i], spheres[i].MB);
    }

    size_t touching = 0;
    const double oursBoxBox = PairsPerSecond(n, [&] {
        CollisionContact c[8];
        double sum = 0.0;
        // The lambda runs five times. Without this reset the printed count would be five times too
        // high.
        touching = 0;
        for (size_t i = 0; i < n; ++i) {
            const int k = CollideBoxBox(&ours1[i], &ours2[i], 8, c);
            touching += k > 0;
            // The first contact is read only when there is one; otherwise c[0] could still hold
            // the depth of an earlier pair.
            sum += k ? c[0].Depth : 0.0f;
        }
        g_sink = g_sink + sum;
    });
    const double odeBoxBox = PairsPerSecond(n, [&] {
        dContactGeom c[8];
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            dVector3 normal;
            dReal depth;
            int code;
            // The 8 caps the contacts, as in the call measured above. The last argument is the
            // distance in bytes from one contact to the next.
            const int k = dBoxBox(ode[i].P1, ode[i].R1, ode[i].S1, ode[i].P2, ode[i].R2, ode[i].S2, normal, &depth, &code,
                                  8, c, sizeof(dContactGeom));
            sum += k ? c[0].depth : 0.0;
        }
        g_sink = g_sink + sum;
    });
    const double oursSphereBox = PairsPerSecond(n, [&] {
        CollisionContact c[1];
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += CollideSphereBox(&oursSphere[i], &oursBox[i], 1, c) ? c[0].Depth : 0.0f;
        g_sink = g_sink + sum;
    });
    // Only asks whether the pair touches and builds no contact, so the hits are summed in place of
    // depths.
    const double oursSphereBoxTest = PairsPerSecond(n, [&] {
        size_t hits = 0;
        for (size_t i = 0; i < n; ++i)
            hits += TestSphereBox(&oursSphere[i], &oursBox[i]);
        g_sink = g_sink + double(hits);
    });
    // Serves as the floor for both sphere-box rows. dCollide also picks the collider by geom
    // class, and that dispatch is part of its time.
    const double odeSphereBox = PairsPerSecond(n, [&] {
        dContactGeom c[1];
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += dCollide(odeSphere[i], odeBox[i], 1, c, sizeof(dContactGeom)) ? c[0].depth : 0.0;
        g_sink = g_sink + sum;
    });

    // Ratios are our rate over ODE's, so above 1 means this system is faster: 3e7 against 2e7
    // prints 1.50x.
    std::printf("collision_bench: %zu fixed random configurations per set (%zu box pairs touching)\n", n, touching);
    std::printf("%-34s %14s %14s %8s\n", "pair", "ours pairs/s", "ODE pairs/s", "ratio");
    std::printf("%-34s %14.3e %14.3e %7.2fx\n", "box-box contacts (max 8) / dBoxBox", oursBoxBox, odeBoxBox,
                oursBoxBox / odeBoxBox);
    std::printf("%-34s %14.3e %14.3e %7.2fx\n", "sphere-box contact / dCollide", oursSphereBox, odeSphereBox,
                oursSphereBox / odeSphereBox);
    // The yes/no test is set against the same dCollide time, which includes making a contact, so
    // this row does not compare equal work.
    std::printf("%-34s %14.3e %14.3e %7.2fx\n", "sphere-box test / dCollide", oursSphereBoxTest, odeSphereBox,
                oursSphereBoxTest / odeSphereBox);

    // The geoms must be gone before dCloseODE shuts the library down.
    for (size_t i = 0; i < n; ++i) {
        dGeomDestroy(odeSphere[i]);
        dGeomDestroy(odeBox[i]);
    }
    dCloseODE();
    return 0;
}

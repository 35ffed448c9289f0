// odecompare: random configurations of box, sphere, capsule and plane pairs through this
// system's pair dispatch and through ODE's dCollide; prints how often the two agree on
// overlap, deepest penetration and normal, and fails when the agreement drops below the
// thresholds. Usage: odecompare [--n configurations-per-pair] [--seed s]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Collision/CollisionDispatch.h"
#include "tests/odecompare/OdePeer.h"

using namespace Zint;

namespace {

// Both sides get the same cap, so their contact counts can be compared with each other.
constexpr int kMaxContacts = 8;
constexpr float kTouch = 1e-4f;       // overlaps shallower than this may fall either way
constexpr double kDepthTol = 1e-3;    // absolute, on unit-scale shapes
constexpr double kNormalDot = 0.999;  // cosine of the largest normal difference

// Tallies for one pair kind. Each compared run raises Runs and exactly one of Hits, Misses,
// HitMismatch and NearTouch; DepthOk, NormalOk, CountSame and WorstDepth change only on a hit by
// both sides. Excluded runs are not part of Runs.
struct Stats {
    const char* Name;
    int Runs = 0, Hits = 0, Misses = 0, HitMismatch = 0, NearTouch = 0, Excluded = 0;
    int DepthOk = 0, NormalOk = 0, CountSame = 0;
    double WorstDepth = 0.0;
};

struct Outcome {
    int Count = 0;
    double Depth = 0.0;  // deepest contact
    double Normal[3] = {0, 0, 0};
};

// Reduces our contacts to their number and the deepest one. The k == 0 test takes the first
// contact whatever its depth, even zero, and the strict comparison keeps the earlier of two
// equally deep ones.
Outcome Ours(const CollisionObject* a, const CollisionObject* b)
{
    CollisionContact c[kMaxContacts];
    Outcome o;
    o.Count = Collide(a, b, kMaxContacts, c);
    for (int k = 0; k < o.Count; ++k)
        if (k == 0 || c[k].Depth > o.Depth) {
            o.Depth = c[k].Depth;
            o.Normal[0] = c[k].Normal.x;
            o.Normal[1] = c[k].Normal.y;
            o.Normal[2] = c[k].Normal.z;
        }
    return o;
}

// The same reduction for ODE. dCollide takes the contact limit in the low bits of its flags and
// steps through the array by the size passed last, so that size must match the element type of c.
Outcome Ode(dGeomID a, dGeomID b)
{
    dContactGeom c[kMaxContacts];
    Outcome o;
    o.Count = dCollide(a, b, kMaxContacts, c, sizeof(dContactGeom));
    for (int k = 0; k < o.Count; ++k)
        if (k == 0 || c[k].depth > o.Depth) {
            o.Depth = c[k].depth;
            for (int i = 0; i < 3; ++i)
                o.Normal[i] = c[k].normal[i];
        }
    return o;
}

void Compare(Stats& s, const Outcome& ours, const Outcome& ode, bool checkNormal = true)
{
    ++s.Runs;
    const bool hitOurs = ours.Count > 0, hitOde = ode.Count > 0;
    if (hitOurs != hitOde) {
        // The side that missed still has depth 0, so the depth must come from the side that hit.
        if ((hitOurs ? ours.Depth : ode.Depth) < kTouch)
            ++s.NearTouch;
        else
            ++s.HitMismatch;
        return;
    }
    if (!hitOurs) {
        ++s.Misses;
        return;
    }
    ++s.Hits;
    const double err = std::fabs(ours.Depth - ode.Depth);
    if (err > s.WorstDepth)
        s.WorstDepth = err;
    if (err <= kDepthTol)
        ++s.DepthOk;
    // No absolute value is taken, so normals that point in opposite directions count as different.
    // The limit of 0.999 allows about 2.6 degrees between unit vectors. Touches shallower than
    // kTouch pass without this test.
    const double dot = ours.Normal[0] * ode.Normal[0] + ours.Normal[1] * ode.Normal[1] + ours.Normal[2] * ode.Normal[2];
    if (!checkNormal || dot >= kNormalDot || ours.Depth < kTouch)
        ++s.NormalOk;
    if (ours.Count == ode.Count)
        ++s.CountSame;
}

// Owns the two ODE geoms of one run and destroys them at the end of the scope, also when the loop
// leaves early through continue.
struct Geoms {
    dGeomID A = nullptr, B = nullptr;
    ~Geoms()
    {
        if (A)
            dGeomDestroy(A);
        if (B)
            dGeomDestroy(B);
    }
};

// Draws points in a cube and keeps those inside the unit ball, so that directions do not crowd
// towards the cube's corners. Points nearer than 0.1 to the centre are drawn again, which keeps
// Normalize away from tiny lengths.
Vector3 RandomUnit(OdePeer::RandomPlacer& rnd)
{
    Vector3 v;
    do
        v = {rnd.Uniform(-1, 1), rnd.Uniform(-1, 1), rnd.Uniform(-1, 1)};
    while (v.GetSquaredLength() < 0.01f || v.GetSquaredLength() > 1.0f);
    v.Normalize();
    return v;
}

// One random shape of a kind, on our side and on ODE's.
struct Side {
    Matrix M;
    CollisionSphere S;
    CollisionBox B;
    CollisionCylinder C;
    CollisionPlane P;
    // Points at one of the shape members above, so a copied Side would still refer to the shape in
    // its source.
    const CollisionObject* Obj = nullptr;

    // Builds the same shape twice: ODE's geom takes its sizes from the object just made here, and
    // Place then gives it the same matrix. The caller owns the returned geom.
    dGeomID Make(int kind, OdePeer::RandomPlacer& rnd)
    {
        M = rnd.Placement(1.2f);
        dGeomID g = nullptr;
        switch (kind) {
        case COLOBJ_CLASSID_SPHERE: {
            S = CollisionSphere(&M, rnd.Uniform(0.1f, 1.0f));
            Obj = &S;
            g = dCreateSphere(nullptr, S.Radius);
            break;
        }
        case COLOBJ_CLASSID_BOX: {
            B = CollisionBox(&M, {rnd.Uniform(0.2f, 2.0f), rnd.Uniform(0.2f, 2.0f), rnd.Uniform(0.2f, 2.0f)});
            Obj = &B;
            g = dCreateBox(nullptr, B.Size.x, B.Size.y, B.Size.z);
            break;
        }
        case COLOBJ_CLASSID_CYLINDER: {
            C = CollisionCylinder(&M, rnd.Uniform(0.1f, 0.8f), rnd.Uniform(0.0f, 2.0f), 2);  // ODE's capsules run along Z
            Obj = &C;
            g = dCreateCapsule(nullptr, C.Radius, C.Length);
            break;
        }
        case COLOBJ_CLASSID_PLANE: {
            P = CollisionPlane(RandomUnit(rnd), rnd.Uniform(-1.0f, 1.0f));
            Obj = &P;
            // An ODE plane is given by its equation and cannot be positioned or rotated, so this
            // case returns before Place. The matrix drawn above is not used for planes.
            return dCreatePlane(nullptr, P.Normal.x, P.Normal.y, P.Normal.z, P.D);
        }
        default: break;
        }
        OdePeer::Place(g, M);
        return g;
    }
};

// Projects the offset between the centres on each box axis, which are the rows of its matrix, and
// compares it with half the size. With a size of 2.0 along an axis, an offset of 0.9 is inside and
// 1.1 is outside; a centre exactly on a face counts as inside.
bool SphereCentreInsideBox(const Side& sphere, const Side& box)
{
    const Vector3 p = sphere.M.GetTranslation() - box.M.GetTranslation();
    for (int i = 0; i < 3; ++i)
        if (std::fabs(p.Dot(box.M.GetRow(i))) > box.B.Size[i] * 0.5f)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 10000;
    unsigned seed = 20261215;
    // Options are read as name and value pairs. An unknown name is passed over together with its
    // value, and so is a last argument without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--n"))
            n = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    }
    // atoi gives 0 for text that is not a number, so such a value is refused here too.
    if (n <= 0 || n > 10000000) {
        std::fprintf(stderr, "odecompare: --n must be between 1 and 10000000\n");
        return 2;
    }

    dInitODE2(0);
    InitCollision();

    struct PairKind {
        const char* Name;
        int A, B;
    };
    // The order within a pair matters: the two special cases in the loop below look for the sphere
    // or capsule in A and the box in B.
    const PairKind kinds[] = {
        {"sphere-sphere", COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_SPHERE},
        {"sphere-box", COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_BOX},
        {"sphere-plane", COLOBJ_CLASSID_SPHERE, COLOBJ_CLASSID_PLANE},
        {"box-box", COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_BOX},
        {"box-plane", COLOBJ_CLASSID_BOX, COLOBJ_CLASSID_PLANE},
        {"capsule-sphere", COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_SPHERE},
        {"capsule-box", COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_BOX},
        {"capsule-capsule", COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_CYLINDER},
        {"capsule-plane", COLOBJ_CLASSID_CYLINDER, COLOBJ_CLASSID_PLANE},
    };

    // One generator serves all the kinds in turn, so changing the count or the order of the table
    // also changes the configurations that later kinds get.
    OdePeer::RandomPlacer rnd(seed);
    bool ok = true;
    std::printf("%-16s %7s %7s %7s %9s %7s %8s %9s %9s %8s %11s\n", "pair", "runs", "hits", "misses", "mismatch",
                "touch", "skipped", "depth ok", "normal ok", "count =", "worst depth");
    for (const PairKind& kind : kinds) {
        Stats s{kind.Name};
        for (int i = 0; i < n; ++i) {
            Side a, b;
            Geoms g;
            g.A = a.Make(kind.A, rnd);
            g.B = b.Make(kind.B, rnd);
            // A sphere centre inside a box is pushed out along its largest box coordinate here,
            // through the nearest face by ODE: a different rule, so those runs are left out.
            if (kind.B == COLOBJ_CLASSID_BOX && kind.A == COLOBJ_CLASSID_SPHERE && SphereCentreInsideBox(a, b)) {
                ++s.Excluded;
                continue;
            }
            const Outcome ours = Ours(a.Obj, b.Obj);
            // A capsule whose axis segment reaches into a box gets normal (1, 0, 0) and depth equal
            // to its radius here; ODE picks a direction of its own. Depths are still compared.
            const bool segmentInBox = kind.A == COLOBJ_CLASSID_CYLINDER && kind.B == COLOBJ_CLASSID_BOX &&
                                      ours.Count == 1 && ours.Depth == a.C.Radius && ours.Normal[0] == 1.0;
            Compare(s, ours, Ode(g.A, g.B), !segmentInBox);
        }
        // Avoids a division by zero. A kind without a single hit then shows 0% for depth and
        // normal and fails the thresholds, which can happen with a very small --n.
        const double hits = s.Hits ? double(s.Hits) : 1.0;
        const double runs = s.Runs ? double(s.Runs) : 1.0;
        const double depthOk = 100.0 * s.DepthOk / hits, normalOk = 100.0 * s.NormalOk / hits;
        const double mismatch = 100.0 * s.HitMismatch / runs;
        std::printf("%-16s %7d %7d %7d %8.2f%% %7d %8d %8.2f%% %8.2f%% %7.2f%% %11.2e\n", s.Name, s.Runs, s.Hits,
                    s.Misses, mismatch, s.NearTouch, s.Excluded, depthOk, normalOk, 100.0 * s.CountSame / hits,
                    s.WorstDepth);
        // With 10000 runs, 50 mismatches are exactly 0.5% and pass, while 51 fail. One failing
        // kind fails the whole program, but the remaining kinds are still run and printed.
        if (mismatch > 0.5 || depthOk < 99.0 || normalOk < 99.0)
            ok = false;
    }
    dCloseODE();
    std::printf(ok ? "odecompare: agreement within the thresholds\n" : "odecompare: agreement below the thresholds\n");
    return ok ? 0 : 1;
}

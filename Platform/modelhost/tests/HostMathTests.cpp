// The host's math and its sign conventions: golden cases that the exporter's tests rely on, and
// round trips of the affine decomposition.
#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/tests/HostGolden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Zint::Host;

namespace {

void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Brings b to the sign of a first, as q and -q are the same rotation, and then compares each
// component, so a failure names the one that differs.
void ExpectSameRotation(const Quat& a, const Quat& b, float tol = 1e-5f)
{
    const float s = QuatDot(a, b) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, tol);
    EXPECT_NEAR(a.y, s * b.y, tol);
    EXPECT_NEAR(a.z, s * b.z, tol);
    EXPECT_NEAR(a.w, s * b.w, tol);
}

}  // namespace

TEST(HostMath, GoldenQuaternionConventions)
{
    // Each golden case is checked along the whole chain: angle and axis to quaternion, quaternion
    // to matrix, a point through the matrix, and the matrix back to a quaternion.
    for (const Golden::Turn& g : Golden::kTurns) {
        SCOPED_TRACE(g.what);
        const Quat q = QFromAngAxis(g.angle, g.axis);
        ExpectSameRotation(q, g.quat);
        Matrix3 m;
        q.MakeMatrix(m);
        // Points are row vectors and stand left of the matrix. In the first case (1, 0, 0) must
        // come out as (0, -1, 0); a transposed matrix would give (0, 1, 0).
        ExpectNear(g.in * m, g.out);
        // Back from the matrix: the same rotation, w not negative.
        const Quat back = QuatFromMatrix(m);
        EXPECT_GE(back.w, 0);
        ExpectSameRotation(back, q);
    }
}

TEST(HostMath, ProductTurnsTheLeftFactorFirstAndDivisionUndoesIt)
{
    // The axes differ on purpose of the check: turns about one axis can be swapped freely and
    // would not show which factor comes first.
    const Quat p = QFromAngAxis(0.7f, {1, 2, 3}), q = QFromAngAxis(-1.1f, {0, 1, 0});
    Matrix3 mp, mq, mpq;
    p.MakeMatrix(mp);
    q.MakeMatrix(mq);
    (p * q).MakeMatrix(mpq);
    const Point3 v(0.3f, -2, 5);
    ExpectNear(v * mpq, (v * mp) * mq);
    // q * (p / q) = p: the relative rotation from q to p.
    ExpectSameRotation(q * (p / q), p);
    // A rotation divided by itself leaves no turn, which is the default quaternion.
    ExpectSameRotation(p / p, Quat());
}

TEST(HostMath, AngAxisKeepsTheQuaternionsSign)
{
    const Quat q = QFromAngAxis(1.0f, {0, 0, 1});
    // Both describe the same rotation, but -q reads as the long way round: 2 pi - 1, about 5.283,
    // around the opposite axis.
    const AngAxis a = AngAxisFromQ(q), b = AngAxisFromQ(-q);
    EXPECT_NEAR(a.angle, 1.0f, 1e-6f);
    ExpectNear(a.axis, {0, 0, 1});
    EXPECT_NEAR(b.angle, kTwoPi - 1.0f, 1e-5f);
    ExpectNear(b.axis, {0, 0, -1});
    const Quat qb = QFromAngAxis(b);
    // Going back gives the negated quaternion, with w near -cos(0.5) = -0.878, so the sign
    // survives the trip through angle and axis.
    EXPECT_NEAR(qb.w, -q.w, 1e-6f);
    EXPECT_EQ(AngAxisFromQ(Quat()).angle, 0.0f);
}

TEST(HostMath, DecomposeAndComposeRoundTrip)
{
    struct Case {
        const char* what;
        Point3 t;
        Quat q;
        Point3 k;
        float f;
    };
    const Case cases[] = {
        {"identity", {0, 0, 0}, Quat(), {1, 1, 1}, 1},
        {"translation and turn", {1, -2, 3}, QFromAngAxis(0.5f, {1, 1, 0}), {1, 1, 1}, 1},
        {"axis scale", {4, 5, 6}, QFromAngAxis(2.0f, {0, 0, 1}), {2, 3, 0.5f}, 1},
        {"mirrored", {0, 1, 0}, QFromAngAxis(-0.3f, {1, 0, 0}), {1, 2, 3}, -1},
    };
    // The parts are compared one by one and then once more as a recomposed matrix. That works here
    // because the scales lie along the plain axes, so the expected parts are known.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AffineParts in;
        in.t = c.t, in.q = c.q, in.k = c.k, in.f = c.f;
        const Matrix3 m = ComposeAffine(in);
        // Only the mirrored case, with f = -1, may report a flipped handedness.
        EXPECT_EQ(m.Parity(), c.f < 0);
        AffineParts out;
        decomp_affine(m, &out);
        ExpectNear(out.t, c.t);
        ExpectNear(out.k, c.k, 1e-4f);
        EXPECT_EQ(out.f, c.f);
        ExpectSameRotation(out.q, c.q, 1e-4f);
        EXPECT_TRUE(out.u.IsIdentity()) << "an axis scale has no stretch rotation";
        const Matrix3 back = ComposeAffine(out);
        for (int r = 0; r < 4; ++r)
            ExpectNear(back.m[r], m.m[r], 1e-4f);
    }
    // A stretch along turned axes comes back whole, whatever the parts say.
    AffineParts s;
    s.q = QFromAngAxis(0.4f, {0, 1, 0});
    s.u = QFromAngAxis(0.6f, {1, 0, 0});
    // Three different factors along turned axes: naming those axes in another order describes the
    // same matrix, so the parts may differ from the input and only the matrix is compared.
    s.k = {1, 4, 2};
    const Matrix3 m = ComposeAffine(s);
    AffineParts out;
    decomp_affine(m, &out);
    const Matrix3 back = ComposeAffine(out);
    // The translation row is left out, as this case sets none.
    for (int r = 0; r < 3; ++r)
        ExpectNear(back.m[r], m.m[r], 1e-4f);
}

TEST(HostMath, MatrixInverseAndRowOrder)
{
    Matrix3 m = RotateZMatrix(0.3f) * ScaleMatrix({2, 2, 2});
    m.SetTrans({1, 2, 3});
    // Covers turn, scale and translation together, since the inverse has to undo all three.
    const Matrix3 id = m * m.Inverse();
    EXPECT_TRUE(id.IsIdentity(1e-5f));
    // The translation row is applied last.
    ExpectNear(Point3(0, 0, 0) * m, {1, 2, 3});
    Matrix3 s;
    s.Scale({2, 3, 4}, true);
    // Row 1 is the image of the y axis, so it carries the second factor alone.
    EXPECT_EQ(s.GetRow(1), Point3(0, 3, 0));
}

TEST(HostMath, TcbTangentsOfTwoAndThreeKeys)
{
    float v[3] = {0, 10, 0}, in[3], out[3];
    Interp::TcbPoint k[3];
    for (int i = 0; i < 3; ++i) {
        k[i].time = float(i * 10);
        // The keys only point into v, in and out, so the tangents are read from those arrays after
        // each call. Times are 0, 10 and 20.
        k[i].value = &v[i];
        k[i].inTangent = &in[i];
        k[i].outTangent = &out[i];
    }
    k[0].tension = 0.5f;
    Interp::TcbTangents(k, 2, 1);
    EXPECT_FLOAT_EQ(out[0], 5);   // (1 - 0.5) * 10
    EXPECT_FLOAT_EQ(in[1], 10);
    // With two keys there is nothing before the first or after the last, and those tangents are
    // zero.
    EXPECT_FLOAT_EQ(in[0], 0);
    EXPECT_FLOAT_EQ(out[1], 0);
    // Back to neutral, so that the tension of the first call does not scale the three-key results.
    k[0].tension = 0;
    Interp::TcbTangents(k, 3, 1);
    // The middle key of a symmetric peak has flat tangents.
    EXPECT_FLOAT_EQ(in[1], 0);
    EXPECT_FLOAT_EQ(out[1], 0);
    EXPECT_FLOAT_EQ(out[0], 15);  // (3 * 10 - 0) / 2
}

TEST(HostMath, EaseCurveEnds)
{
    // Without any ease the time passes unchanged; with full ease at both ends, 0 and 1 must still
    // map to themselves so that keys are hit exactly.
    EXPECT_FLOAT_EQ(Interp::Ease(0.3f, 0, 0), 0.3f);
    EXPECT_FLOAT_EQ(Interp::Ease(0, 1, 1), 0);
    EXPECT_FLOAT_EQ(Interp::Ease(1, 1, 1), 1);
    EXPECT_LT(Interp::Ease(0.25f, 1, 0), 0.25f);  // easing out of the first key starts slowly
}

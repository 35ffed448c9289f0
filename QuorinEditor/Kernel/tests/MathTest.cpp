/*
 * Checks the math types against values worked out by hand and against each other, for example a
 * quaternion against the matrix it turns into. The results fix the conventions callers depend on:
 * points are row vectors, the left matrix of a product acts first, and translation sits in row 3.
 * The ExpectNear overloads compare component by component with a tolerance, while EXPECT_EQ marks
 * results that must be exact. Where an operation is given bad input, a ScopedCollect gathers the
 * report so that the test can look for its text.
 */
#include "math/Box3.h"
#include "math/Color.h"
#include "math/Matrix.h"
#include "math/OBB.h"
#include "math/Plane.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

using namespace Zint;
using Zint::Test::ScopedCollect;

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Signs count here: q and -q are the same rotation but do not compare as near, so callers bring
// both to the same sign first.
void ExpectNear(const Quaternion& a, const Quaternion& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

void ExpectNear(const Matrix& a, const Matrix& b, float eps = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

TEST(Vector3, NormalizeForms)
{
    // Normalize leaves a vector this short as it is instead of scaling it up. NormalizeSafe below
    // turns the zero vector into the X axis, so its result always has a direction.
    Vector3 tiny(1e-7f, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Vector3(1e-7f, 0, 0));
    Vector3 v(3, 0, 4);
    EXPECT_FLOAT_EQ(v.NormalizeGetLength(), 5.0f);
    ExpectNear(v, {0.6f, 0, 0.8f});
    Vector3 zero;
    zero.NormalizeSafe();
    EXPECT_EQ(zero, Vector3(1, 0, 0));

    EXPECT_EQ(Vector3(1, 0, 0).Cross(Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_FLOAT_EQ(Vector3(1, 2, 3).Dot({4, 5, 6}), 32.0f);

    ScopedCollect collect;
    // The division is reported but still carried out, so the result is infinite and not zero.
    Vector3 d = Vector3(1, 1, 1) / 0.0f;
    EXPECT_TRUE(std::isinf(d.x));
    EXPECT_TRUE(collect.Saw("fScalar != 0.0f"));
    Vector3 w(1, 2, 3);
    EXPECT_EQ(w[2], 3.0f);
    EXPECT_EQ(w[3], 1.0f);   // reported, reads x, writes nothing outside
    EXPECT_TRUE(collect.Saw("i < 3"));
}

TEST(Vector3, PrintWithAndWithoutNameToTheGivenOrCurrentDevice)
{
    const Vector3 v(1, 0.5f, -2);
    Zint::Test::CollectDevice given;
    ScopedCollect current;
    // Print returns the number of characters: the three numbers with their spaces take 18, and
    // "dir = " adds 6.
    EXPECT_EQ(v.Print("dir", &given), 24);
    EXPECT_EQ(v.Print(nullptr, &given), 18);
    EXPECT_EQ(given.lines, (std::vector<std::string>{"dir = 1.000 0.500 -2.000", "1.000 0.500 -2.000"}));
    // A device passed in is used instead of the current one, not in addition to it.
    EXPECT_TRUE(current.device.lines.empty());
    v.Print("SetScale");
    EXPECT_EQ(current.device.lines, (std::vector<std::string>{"SetScale = 1.000 0.500 -2.000"}));
    // Without a current device nothing is printed and the count is 0. This comes last because it
    // takes away the device that collected the lines above.
    SetOutputDevice(nullptr);
    EXPECT_EQ(v.Print("dir"), 0);
}

TEST(Quaternion, EulerRoundTripsInBothOrders)
{
    struct Case { float x, y, z; };
    // The middle angle of each order, x in the first and z in the second, stays within a quarter
    // turn either way. Beyond that another set of angles describes the same rotation, and the
    // originals would not come back.
    for (Case c : {Case{0.3f, -0.7f, 1.1f}, {-1.2f, 2.5f, -0.4f}, {0.0f, 0.0f, 0.0f}, {1.0f, 3.0f, -1.3f}}) {
        Quaternion q;
        QuaternionFromEuler(c.x, c.y, c.z, q);
        float x, y, z;
        EXPECT_TRUE(QuaternionToEuler(q, x, y, z));
        EXPECT_NEAR(x, c.x, 1e-4f);
        EXPECT_NEAR(y, c.y, 1e-4f);
        EXPECT_NEAR(z, c.z, 1e-4f);

        // Matrix form: Ry(y) Rx(x) Rz(z).
        Matrix ry, rx, rz, expected, qm;
        ry.SetRotationY(c.y);
        rx.SetRotationX(c.x);
        rz.SetRotationZ(c.z);
        expected = ry * rx * rz;
        q.ToMatrix(qm);
        ExpectNear(qm, expected);

        // The second order: Ry(y) Rz(z) Rx(x).
        Quaternion q2;
        q2.FromMatrix(ry * rz * rx);
        EXPECT_TRUE(QuaternionToEuler2(q2, x, y, z));
        EXPECT_NEAR(x, c.x, 1e-4f);
        EXPECT_NEAR(y, c.y, 1e-4f);
        EXPECT_NEAR(z, c.z, 1e-4f);
    }

    // At x = 90 degrees the turns about y and z share one axis, so they cannot be told apart. The
    // function signals this with false and sets y to 0.
    Quaternion pole;
    QuaternionFromEuler(kPi / 2, 0.4f, 0.2f, pole);
    float x, y, z;
    EXPECT_FALSE(QuaternionToEuler(pole, x, y, z));
    EXPECT_FLOAT_EQ(x, kPi / 2);
    EXPECT_EQ(y, 0.0f);
}

TEST(Quaternion, MatrixRoundTripAndConjugateArray)
{
    for (Quaternion q : {Quaternion::FromAxisAngle(0.8f, Vector3(1, 2, 3).GetNormalized()),
                         Quaternion::FromAxisAngle(2.9f, Vector3(0, 1, 0)),
                         Quaternion::FromAxisAngle(-3.0f, Vector3(1, -1, 0.5f).GetNormalized())}) {
        // Keeps w positive, so that the result of FromMatrix can be compared with q directly after
        // the same step.
        if (q.w < 0)
            q = Quaternion(-q.x, -q.y, -q.z, -q.w);
        Matrix m;
        q.ToMatrix(m);
        Quaternion back;
        back.FromMatrix(m);
        if (back.w < 0)
            back = Quaternion(-back.x, -back.y, -back.z, -back.w);
        ExpectNear(back, q);

        // This function reads the raw matrix array with the opposite sense to FromMatrix and so
        // returns the inverse rotation.
        Quaternion arr;
        QuaternionFromMatrixArray(arr, m.Data());
        // Of the three rotations the 0.8 one alone gets here: w is the cosine of half the angle,
        // about 0.92 for 0.8 but 0.12 for 2.9 and 0.07 for 3.0.
        if (q.w > 0.3f)   // the trace branch: exactly the conjugate
            ExpectNear(arr, Quaternion(-q.x, -q.y, -q.z, q.w));

        // The transposed matrix is the inverse rotation; RotateVector agrees with the matrix.
        Matrix t, product;
        q.ToMatrixTransposed(t);
        // The first argument of Multiply receives the result, here m times t.
        m.Multiply(product, t);
        ExpectNear(product, Matrix());
        ExpectNear(q.RotateVector({1, 2, 3}), m.TransformVector({1, 2, 3}));
    }
}

TEST(Quaternion, ProductOrderAndInverse)
{
    const Quaternion a = Quaternion::FromAxisAngle(0.5f, Vector3::X);
    const Quaternion b = Quaternion::FromAxisAngle(0.9f, Vector3::Y);
    Matrix ma, mb, mab;
    a.ToMatrix(ma);
    b.ToMatrix(mb);
    (a * b).ToMatrix(mab);
    ExpectNear(mab, mb * ma);   // a x b rotates by b first

    Quaternion inv = a, out;
    // Invert changes the object itself and also writes the result to out, so inv no longer equals
    // a afterwards.
    inv.Invert(out);
    ExpectNear(a * out, Quaternion());
    ExpectNear(inv, out);
    // A zero quaternion has no inverse; it stays zero instead of being divided by its length.
    // Normalize turns it into the identity.
    Quaternion zero(0, 0, 0, 0);
    zero.Invert();
    EXPECT_EQ(zero, Quaternion(-0.0f, -0.0f, -0.0f, 0.0f));
    Quaternion zn(0, 0, 0, 0);
    EXPECT_EQ(zn.Normalize(), Quaternion());

    float angle;
    Vector3 axis;
    Quaternion::FromAxisAngle(1.2f, Vector3::Z).ToAxisAngle(angle, axis);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    ExpectNear(axis, Vector3::Z);
    // The identity has no axis of its own, so X is returned with the angle 0.
    Quaternion().ToAxisAngle(angle, axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::X);
}

TEST(Quaternion, SlerpEndsAndOppositeQuaternions)
{
    const Quaternion q0 = Quaternion::FromAxisAngle(0.2f, Vector3::Y);
    const Quaternion q1 = Quaternion::FromAxisAngle(1.4f, Vector3::Y);
    Quaternion out;
    QuaternionSlerp(out, q0, q1, 0.0f);
    ExpectNear(out, q0);
    QuaternionSlerp(out, q0, q1, 1.0f);
    ExpectNear(out, q1);
    QuaternionSlerp(out, q0, q1, 0.5f);
    // Halfway between 0.2 and 1.4 about the same axis is 0.8.
    ExpectNear(out, Quaternion::FromAxisAngle(0.8f, Vector3::Y));
    QuaternionSlerp(out, q0, q0, 0.3f);   // nearly equal: linear
    ExpectNear(out, q0);

    const Quaternion p(0.1f, 0.2f, 0.3f, 0.927362f);
    const Quaternion opposite(-p.x, -p.y, -p.z, -p.w);
    QuaternionSlerp(out, p, opposite, 0.0f);
    ExpectNear(out, p);
    QuaternionSlerp(out, p, opposite, 1.0f);
    // Between exact opposites no single shortest arc exists. The path leads to a quaternion at
    // right angles to p instead, so t = 1 does not give back the second input: the dot product -xy
    // + yx - zw + wz is 0.
    ExpectNear(out, Quaternion(-p.y, p.x, -p.w, p.z));
}

TEST(Matrix, AffineInverses)
{
    Matrix m;
    m.SetTransform({1, 2, 3}, {2, 3, 0.5f}, Quaternion::FromAxisAngle(0.7f, Vector3(1, 1, 0).GetNormalized()));
    Matrix inv, product;
    // The return value is 0 when no inverse exists and non-zero otherwise.
    EXPECT_NE(m.GetInverseAffine(inv), 0.0f);
    m.Multiply(product, inv);
    ExpectNear(product, Matrix(), 1e-5f);
    const Vector3 p(4, -5, 6);
    ExpectNear(inv.TransformPoint(m.TransformPoint(p)), p, 1e-4f);

    // Starts as the identity, and clearing its second column makes it flatten y, which cannot be
    // undone.
    Matrix singular;
    singular.m[0][1] = 0;
    singular.m[1][1] = 0;
    singular.m[2][1] = 0;   // a zero column
    singular.m[3][0] = 7;
    Matrix out;
    // Filled with other values first, to prove that a failed inversion copies its input into the
    // output and does not leave it alone.
    out.SetScale(9, 9, 9);
    EXPECT_EQ(singular.GetInverseAffine(out), 0.0f);
    EXPECT_EQ(out, singular);
    Matrix same = singular;
    EXPECT_EQ(same.InvertAffine(), 0.0f);
    EXPECT_EQ(same, singular);

    Matrix rigid;
    // The scale is 1 on each axis, so the matrix holds nothing but a rotation and a translation.
    rigid.SetTransform({5, 0, -2}, {1, 1, 1}, Quaternion::FromAxisAngle(1.1f, Vector3::Y));
    Matrix rinv;
    rigid.InvertRigid(rinv);
    ExpectNear(rinv.TransformPoint(rigid.TransformPoint(p)), p, 1e-4f);

    // Scale acts along the world axes after the rotation (columns are scaled).
    Matrix st;
    st.SetTransform({0, 0, 0}, {2, 1, 1}, Quaternion::FromAxisAngle(kPi / 2, Vector3::Z));
    // The quarter turn takes Y to -X, then the factor 2 on x gives -2. Scaling before the rotation
    // would give -1, because the factor on y is 1.
    ExpectNear(st.TransformVector({0, 1, 0}), {-2, 0, 0});

    Matrix a, b, ab;
    a.SetRotationX(0.3f);
    a.SetRow(3, {1, 2, 3});
    b.SetRotationY(-0.4f);
    b.SetRow(3, {-1, 0, 4});
    // Both operands are a rotation with a translation row, so the affine product must agree with
    // the full one.
    MatrixMultiplyAffine(ab, a, b);
    ExpectNear(ab, a * b);
}

TEST(Matrix, EulerIsXThenYThenZ)
{
    Matrix e, rx, ry, rz;
    e.SetRotationEuler(0.3f, -0.5f, 0.9f);
    rx.SetRotationX(0.3f);
    ry.SetRotationY(-0.5f);
    rz.SetRotationZ(0.9f);
    ExpectNear(e, rx * ry * rz);
    Matrix r;
    r.SetRotationX(kPi / 2);
    // Fixes the sense of rotation: a positive quarter turn about X takes Y to Z.
    ExpectNear(r.TransformVector({0, 1, 0}), {0, 0, 1});
}

TEST(Plane, ClassifyHasNoTolerance)
{
    Plane p;
    // The normal is the cross product of the edges from the first point: (0,0,1) x (1,0,0) =
    // (0,1,0). Swapping the last two points would turn the plane round. On the plane the normal
    // times the point plus d is 0, hence d = -1.
    p.SetFromPoints({0, 1, 0}, {0, 1, 1}, {1, 1, 0});
    ExpectNear(p.normal, {0, 1, 0});
    EXPECT_FLOAT_EQ(p.d, -1.0f);
    EXPECT_EQ(p.ClassifyPoint({5, 1, 5}), Plane::On);
    EXPECT_EQ(p.ClassifyPoint({0, 1.0001f, 0}), Plane::Front);
    EXPECT_EQ(p.ClassifyPoint({0, 0.9999f, 0}), Plane::Back);
    Plane q;
    // The normal is kept at length 2 and not normalized, so d is -(2 * 3) = -6 and is not a
    // distance.
    q.SetFromNormalAndPoint({0, 0, 2}, {0, 0, 3});
    EXPECT_EQ(q.normal, Vector3(0, 0, 2));
    EXPECT_EQ(q.d, -6.0f);
}

TEST(Box3, CornersTestsAndTransform)
{
    const Box3 b({0, 1, 2}, {3, 4, 5});
    Vector3 c[8];
    b.GetCorners(c);
    // Corners 0 to 3 go round the low z face. The high z face does not repeat that order: corner 4
    // lies above 2, 5 above 1, 6 above 0 and 7 above 3. Code that joins corners by index depends
    // on this.
    const Vector3 expected[8] = {{0, 1, 2}, {3, 1, 2}, {3, 4, 2}, {0, 4, 2},
                                 {3, 4, 5}, {3, 1, 5}, {0, 1, 5}, {0, 4, 5}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;
    EXPECT_TRUE(b.ContainsPoint({3, 4, 5}));
    EXPECT_FALSE(b.ContainsPoint({3.01f, 4, 5}));
    EXPECT_EQ(b.GetCenter(), Vector3(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(b.GetHalfSize(), Vector3(1.5f, 1.5f, 1.5f));

    struct Case { Box3 other; bool intersects, contains; };
    const Case cases[] = {
        {{{3, 4, 5}, {6, 6, 6}}, true, false},     // touching corner
        {{{3.1f, 1, 2}, {4, 2, 3}}, false, false},
        {{{0, 1, 2}, {3, 4, 5}}, true, true},      // equal bounds are inside
        {{{1, 2, 3}, {2, 3, 4}}, true, true},
        {{{-1, 2, 3}, {2, 3, 4}}, true, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(b.Intersects(k.other), k.intersects);
        // Asked both ways round, since the answer must not depend on which box is the caller.
        EXPECT_EQ(k.other.Intersects(b), k.intersects);
        EXPECT_EQ(b.Contains(k.other), k.contains);
    }

    // The point and then the box widen an empty box: the low x comes from the box, the low y and z
    // from the point.
    Box3 grown;
    grown.SetEmpty();
    grown.AddPoint({1, -1, 0});
    grown.AddBox(b);
    EXPECT_EQ(grown.min, Vector3(0, -1, 0));
    EXPECT_EQ(grown.max, Vector3(3, 4, 5));

    Matrix m;
    m.SetRotationZ(kPi / 2);
    // The quarter turn maps (x, y) to (-y, x), so x runs from -4 to -1 and y from 0 to 3. The move
    // by 10 then gives x from 6 to 9. The result is the box around the turned corners, with min
    // and max in order again.
    m.SetRow(3, {10, 0, 0});
    Box3 t;
    t.Transform(b, m);
    ExpectNear(t.min, {6, 0, 2});
    ExpectNear(t.max, {9, 3, 5});
}

TEST(OBB, ContainmentCornersAndSegment)
{
    OBB box;
    box.ResetTransform();
    // Extents are full side lengths, so 2 reaches 1 to each side of the centre. A point exactly on
    // the surface is inside.
    box.SetExtents(2, 2, 2);
    EXPECT_TRUE(box.ContainsPoint({1, 1, 1}));
    EXPECT_FALSE(box.ContainsPoint({1.01f, 0, 0}));
    Vector3 c[8];
    box.GetCorners(c);
    const Vector3 expected[8] = {{1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1},
                                 {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;

    // Rotated and moved: a point inside the world bounds but outside the box.
    Matrix boxToWorld;
    boxToWorld.SetTransform({5, 0, 0}, {1, 1, 1}, Quaternion::FromAxisAngle(kPi / 4, Vector3::Y));
    OBB turned;
    turned.SetExtents(2, 2, 2);
    turned.SetTransform(boxToWorld);
    EXPECT_TRUE(turned.ContainsPoint({5, 0, 0}));
    // Turned by 45 degrees, the box reaches the square root of 2, about 1.414, along world x, so
    // 1.4 is just inside.
    EXPECT_TRUE(turned.ContainsPoint({5 + 1.4f, 0, 0}));
    // Both offsets of 1.3 lie within the world bounds, but the point is about 1.84 from the centre
    // along one of the box's own axes, which reaches only 1.
    EXPECT_FALSE(turned.ContainsPoint({5 + 1.3f, 0, 1.3f}));
    EXPECT_NEAR(turned.bounds.max.x, 5 + std::sqrt(2.0f), 1e-5f);

    ScopedCollect collect;
    OBB seg;
    seg.FromSegment({0, 0, 0}, {0, 0, 10}, 20, 4);
    EXPECT_EQ(collect.Errors(), 0);
    // The extents run across the segment, upwards and along it. The length gets 0.9 times 4 added:
    // 10 + 3.6 = 13.6.
    EXPECT_EQ(seg.extents, Vector3(4, 22, 10 + 0.9f * 4));
    EXPECT_TRUE(seg.ContainsPoint({0, 7.5f, 5}));    // origin lifted by (20 - 5) / 2
    EXPECT_TRUE(seg.ContainsPoint({0, 7.5f + 10.9f, 0}));
    // Along the segment the box reaches 6.8 from the middle at z = 5, so it ends at 11.8, short of
    // 12.
    EXPECT_FALSE(seg.ContainsPoint({0, 7.5f, 12}));
    EXPECT_FALSE(seg.ContainsPoint({2.1f, 7.5f, 5}));
    seg.FromSegment({1, 0, 1}, {1, 10, 1}, 20, 4);   // vertical: the other basis branch
    EXPECT_EQ(collect.Errors(), 0);
    EXPECT_TRUE(seg.ContainsPoint({1, 5, 1}));

    OBB none;
    // A null output is reported and nothing is written through it.
    none.GetCorners(nullptr);
    EXPECT_TRUE(collect.Saw("verts != NULL"));
}

TEST(Color, ArgbPacking)
{
    // Alpha goes into the top byte, then red, green and blue. Channels are limited to 0..1, so 2.0
    // becomes FF and -1.0 becomes 00. Scaling rounds: 0.5 gives 127.5 and is stored as 80 hex,
    // which is 128.
    EXPECT_EQ(ColorToArgb({1.0f, 0.5f, 0.0f, 2.0f}), 0xFFFF8000u);
    EXPECT_EQ(ColorToArgb({-1.0f, 0.2f, 1.0f, 0.0f}), 0x000033FFu);
}

TEST(Color, RgbToHsvTiesGoToRedThenGreenAndGreysHaveNoHue)
{
    // Channels and value run to 255, saturation to 1, and hue is in degrees. With red largest the
    // hue is 60 * (g - b) / (max - min): 60 * 102 / 255 = 24. For 255, 0, 51 it is -12, which
    // becomes 348. A hue of -1 marks a colour without one.
    const struct {
        float r, g, b, hue, saturation, value;
    } cases[] = {
        {255, 102, 0, 24, 1, 255},          // red largest
        {0, 255, 0, 120, 1, 255},           // green
        {0, 0, 200, 240, 1, 200},           // blue
        {255, 0, 51, 348, 1, 255},          // (g - b) negative, brought into 0..360
        {255, 255, 0, 60, 1, 255},          // red and green tie: red's formula
        {0, 200, 200, 180, 1, 200},         // green and blue tie: green's formula
        {100, 100, 100, -1, 0, 100},        // grey
        {0, 0, 0, -1, 0, 0},                // black
    };
    for (const auto& c : cases) {
        float h = 0, s = 0, v = 0;
        RgbToHsv(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.hue, 1e-3f) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(s, c.saturation) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(v, c.value) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(Color, HsvToRgbTruncatesCapsAndWrapsTheHue)
{
    // For hue 24 at half saturation green is 255 * (1 - 0.5 * 0.6) = 178.5 and blue is 127.5;
    // dropping the fractions gives 178 and 127.
    const struct {
        float hue, saturation, value;
        uint8_t r, g, b;
    } cases[] = {
        {24, 0.5f, 255, 255, 178, 127},      // truncated, not rounded
        {-30, 1, 255, 255, 0, 127},          // -30 is 330
        {330, 1, 255, 255, 0, 127},
        {720 + 120, 1, 100, 0, 100, 0},      // whole turns dropped
        {0, 0, 300, 255, 255, 255},          // grey above 255 is capped
        {200, 1, 300, 0, 200, 255},          // a channel of 300 is capped
        {359.99999f, 1, 255, 255, 0, 0},     // hue / 60 rounds up to 6: sector 0
        {-1, 0, 80, 80, 80, 80},             // the hue of a grey
        {120, 1, -5, 0, 0, 0},               // below 0
    };
    for (const auto& c : cases) {
        // Starting from 1, which no case expects, shows up a channel that was left unwritten.
        uint8_t r = 1, g = 1, b = 1;
        HsvToRgb(c.hue, c.saturation, c.value, r, g, b);
        EXPECT_EQ(r, c.r) << c.hue << " " << c.saturation << " " << c.value;
        EXPECT_EQ(g, c.g) << c.hue << " " << c.saturation << " " << c.value;
        EXPECT_EQ(b, c.b) << c.hue << " " << c.saturation << " " << c.value;
    }
    // Every byte colour comes back through hue, saturation and value.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                // The steps 15, 17 and 51 all divide 255, so each channel covers both 0 and 255.
                // The greys among these colours also show that a hue of -1 is accepted on the way
                // back.
                float h, s, v;
                RgbToHsv(float(r), float(g), float(b), h, s, v);
                uint8_t r2, g2, b2;
                HsvToRgb(h, s, v, r2, g2, b2);
                // One step of difference is allowed because HsvToRgb cuts off fractions: a channel
                // that comes back as 99.999 is stored as 99.
                EXPECT_LE(std::abs(r - r2), 1) << r << " " << g << " " << b;
                EXPECT_LE(std::abs(g - g2), 1) << r << " " << g << " " << b;
                EXPECT_LE(std::abs(b - b2), 1) << r << " " << g << " " << b;
            }
}

} // namespace

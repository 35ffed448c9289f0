// The modelling host's math: points, colours, quaternions, angle-axis rotations, 4 x 3 matrices, scale
// values, the affine decomposition and the key-interpolation helpers the host's controllers use.
//
// Sign conventions (every plug-in relies on them; the golden cases of the tests pin them):
// - Axes: right-handed, z up. A point is a row vector: p' = p * M. `Matrix3` has four rows of three;
//   rows 0 to 2 are the rotation and scale part, row 3 the translation. A * B applies A first, then B.
// - A quaternion is (x, y, z, w). For an angle a about the unit axis n, QFromAngAxis gives
//   (n * sin(a / 2), cos(a / 2)).
// - Its matrix (`Quat::MakeMatrix`) turns row vectors by the angle in the left-handed sense: a positive
//   angle turns clockwise seen from the tip of the axis toward the origin. (0, 0, 1) at +90 degrees
//   takes (1, 0, 0) to (0, -1, 0). The rows of the matrix are those of the textbook column-vector
//   rotation matrix of the same quaternion.
// - The product p * q is the Hamilton product; MakeMatrix(p * q) = MakeMatrix(p) * MakeMatrix(q), so
//   p turns first, then q.
// - Division p / q = Inverse(q) * p: the rotation that, turned after q, gives p; q * (p / q) = p.
// - QuatFromMatrix(MakeMatrix(q)) is q or -q; the result has w >= 0.
// - AngAxisFromQ keeps the quaternion's sign: the angle is 2 acos(w), from 0 to 2 pi, the axis a unit
//   vector ((1, 0, 0) for no rotation). QFromAngAxis(AngAxisFromQ(q)) = q.
// - decomp_affine splits the 3 x 3 part of A into f * S * MakeMatrix(q), with the stretch
//   S = MakeMatrix(Inverse(u)) * diag(k) * MakeMatrix(u), k > 0, f = -1 when the determinant is
//   negative (else 1), and q, u with w >= 0; t is row 3. ComposeAffine puts the parts back together.
//   A node's transform relative to its parent is scale * rotation * translation in that order.
// Floats are never flushed: the layer is built without fast-math, and tables keep every bit pattern.
#pragma once

#include <cmath>
#include <cstdint>

namespace Zint::Host {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 2.0f * kPi;
inline constexpr float kHalfPi = 0.5f * kPi;

struct Point2 {
    float x = 0, y = 0;
    constexpr Point2() = default;
    constexpr Point2(float ax, float ay) : x(ax), y(ay) {}
    bool operator==(const Point2&) const = default;
};

struct Point3 {
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    static constexpr Point3 Origin() { return {0, 0, 0}; }
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    Point3 operator-() const { return {-x, -y, -z}; }
    Point3 operator+(const Point3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Point3 operator-(const Point3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    Point3& operator+=(const Point3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    Point3& operator-=(const Point3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    // Dot product.
    float operator%(const Point3& b) const { return x * b.x + y * b.y + z * b.z; }
    // Cross product.
    Point3 operator^(const Point3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    bool operator==(const Point3&) const = default;
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSquared() const { return x * x + y * y + z * z; }
    // A unit vector; the zero vector stays zero.
    Point3 Normalize() const;
};
inline Point3 operator*(float f, const Point3& p) { return p * f; }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline float DotProd(const Point3& a, const Point3& b) { return a % b; }
inline Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }

using UVVert = Point3;
using VertColor = Point3;

struct Point4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Point4() = default;
    constexpr Point4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    bool operator==(const Point4&) const = default;
};

struct Color {
    float r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
    bool operator==(const Color&) const = default;
};

struct AColor {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr AColor() = default;
    constexpr AColor(float ar, float ag, float ab, float aa = 1) : r(ar), g(ag), b(ab), a(aa) {}
    bool operator==(const AColor&) const = default;
};

class Matrix3;

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // The rotation part of a matrix (QuatFromMatrix).
    explicit Quat(const Matrix3& m);

    static constexpr Quat Identity() { return {0, 0, 0, 1}; }
    void Identity(int) = delete;
    bool IsIdentity() const { return x == 0 && y == 0 && z == 0 && (w == 1 || w == -1); }
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    bool operator==(const Quat&) const = default;

    Quat operator-() const { return {-x, -y, -z, -w}; }
    Quat operator+(const Quat& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    Quat operator-(const Quat& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    Quat operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    // Hamilton product: this turns first, then b.
    Quat operator*(const Quat& b) const;
    Quat& operator*=(const Quat& b) { return *this = *this * b; }
    // Inverse(b) * this.
    Quat operator/(const Quat& b) const;
    Quat& operator/=(const Quat& b) { return *this = *this / b; }

    Quat Conjugate() const { return {-x, -y, -z, w}; }
    Quat Inverse() const;
    float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    Quat Normalize() const;
    // The rotation matrix (translation row zero).
    void MakeMatrix(Matrix3& out) const;
};
inline Quat Inverse(const Quat& q) { return q.Inverse(); }
inline Quat Conjugate(const Quat& q) { return q.Conjugate(); }
inline float QuatDot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

struct AngAxis {
    Point3 axis{1, 0, 0};
    float angle = 0;
    constexpr AngAxis() = default;
    constexpr AngAxis(const Point3& ax, float an) : axis(ax), angle(an) {}
    bool operator==(const AngAxis&) const = default;
};

Quat QFromAngAxis(float angle, const Point3& axis);
inline Quat QFromAngAxis(const AngAxis& aa) { return QFromAngAxis(aa.angle, aa.axis); }
void AngAxisFromQ(const Quat& q, float* angle, Point3& axis);
AngAxis AngAxisFromQ(const Quat& q);
Quat QuatFromMatrix(const Matrix3& m);
// The rotation that turns about the axis by the angle, one of x, y, z (host sense, as above).
Quat QuatRotateX(float angle);
Quat QuatRotateY(float angle);
Quat QuatRotateZ(float angle);

// Spherical interpolation along the shorter arc.
Quat Slerp(const Quat& a, const Quat& b, float t);
// The same without choosing the shorter arc.
Quat SlerpDirect(const Quat& a, const Quat& b, float t);
// Exponential of (v, 0) and logarithm of a unit quaternion (result w = 0).
Quat QExp(const Quat& q);
Quat QLog(const Quat& q);
// Spherical cubic interpolation between a and b with the inner quaternions ta (after a) and tb
// (before b): Slerp(Slerp(a, b, t), Slerp(ta, tb, t), 2t(1 - t)).
Quat Squad(const Quat& a, const Quat& ta, const Quat& tb, const Quat& b, float t);

// Scale factors along the axes of a stretch rotation.
struct ScaleValue {
    Point3 s{1, 1, 1};
    Quat q;
    constexpr ScaleValue() = default;
    constexpr ScaleValue(const Point3& as, const Quat& aq = Quat()) : s(as), q(aq) {}
    bool operator==(const ScaleValue&) const = default;
};

class Matrix3 {
public:
    Point3 m[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

    constexpr Matrix3() = default;
    constexpr Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) : m{r0, r1, r2, r3} {}
    static constexpr Matrix3 Identity() { return {}; }
    static Matrix3 Zero() { return {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}; }

    void IdentityMatrix() { *this = Matrix3(); }
    bool IsIdentity(float tolerance = 0) const;
    Point3 GetRow(int i) const { return m[i]; }
    void SetRow(int i, const Point3& p) { m[i] = p; }
    Point3 GetTrans() const { return m[3]; }
    void SetTrans(const Point3& p) { m[3] = p; }
    void NoTrans() { m[3] = Point3(); }
    // Keeps the translation, sets the rest to the identity.
    void NoRot();
    Point3 operator[](int i) const { return m[i]; }
    Point3& operator[](int i) { return m[i]; }
    bool operator==(const Matrix3&) const = default;

    // this = this * b.
    Matrix3 operator*(const Matrix3& b) const;
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }

    // Post-multiplications (this = this * X).
    void Translate(const Point3& p) { m[3] += p; }
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void Rotate(const Quat& q);
    // Scales the columns (and the translation when `trans` is set).
    void Scale(const Point3& s, bool trans = false);
    // Pre-multiplications (this = X * this).
    void PreTranslate(const Point3& p);
    void PreRotate(const Quat& q);
    void PreScale(const Point3& s);
    void SetRotate(const Quat& q);
    void SetScale(const Point3& s);
    void SetTranslate(const Point3& p) { IdentityMatrix(); m[3] = p; }

    float Determinant() const;
    // True when the 3 x 3 part mirrors (negative determinant).
    bool Parity() const { return Determinant() < 0; }
    // The inverse of the affine matrix; a singular matrix gives the identity.
    Matrix3 Inverse() const;
    // Rows 0 to 2 made orthonormal (Gram-Schmidt from row 0), the translation kept.
    void Orthogonalize();

    // Inline: they run once a vertex.
    Point3 PointTransform(const Point3& p) const { return VectorTransform(p) + m[3]; }
    Point3 VectorTransform(const Point3& v) const
    {
        return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
                v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
    }
};
inline Matrix3 Inverse(const Matrix3& m) { return m.Inverse(); }
// p * M: the transformed point.
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m.VectorTransform(v); }
inline Point3 VectorTransform(const Point3& v, const Matrix3& m) { return m.VectorTransform(v); }
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 TransMatrix(const Point3& p);
// The stretch of a scale value: MakeMatrix(Inverse(q)) * diag(s) * MakeMatrix(q).
Matrix3 ScaleValueMatrix(const ScaleValue& sv);
// m = m * ScaleValueMatrix(sv).
void ApplyScaling(Matrix3& m, const ScaleValue& sv);

struct AffineParts {
    Point3 t;       // translation
    Quat q;         // essential rotation
    Quat u;         // stretch rotation
    Point3 k{1, 1, 1};  // stretch factors
    float f = 1;    // sign of the determinant
};
void decomp_affine(const Matrix3& a, AffineParts* parts);
Matrix3 ComposeAffine(const AffineParts& parts);

struct Box3 {
    Point3 pmin{1e30f, 1e30f, 1e30f};
    Point3 pmax{-1e30f, -1e30f, -1e30f};
    void Init() { *this = Box3(); }
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Box3& operator+=(const Point3& p);
    Box3& operator+=(const Box3& b);
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return pmax - pmin; }
};

// Key interpolation shared by the host's keyed controllers and by plug-ins that write key tracks.
namespace Interp {

// The ease curve of a segment: u in [0, 1] remapped with the earlier key's ease out `a` and the later
// key's ease in `b` (each 0 to 1; 0 is no ease).
float Ease(float u, float a, float b);
// The cubic Hermite basis (2u3 - 3u2 + 1, -2u3 + 3u2, u3 - 2u2 + u, u3 - u2) at u.
void HermiteBasis(float u, float h[4]);

// One tension-continuity-bias key as the tangent computation sees it: its time, its parameters and
// its value of n floats.
struct TcbPoint {
    float time = 0;
    float tension = 0, continuity = 0, bias = 0;
    const float* value = nullptr;
    float* inTangent = nullptr;   // n floats, written
    float* outTangent = nullptr;  // n floats, written
};
// The in- and out-tangents of a run of keys with values of `n` floats (n <= 4): one key gets zero
// tangents; two keys (1 - T) * (P1 - P0) on the inner sides; more keys the Kochanek-Bartels tangents
// with the time adjustment, the end keys derived from their neighbours.
void TcbTangents(TcbPoint* keys, int count, int n);

// One rotation key for the inner quaternions: absolute rotation, angle and axis of the rotation from
// the previous key (the first key: its absolute rotation), time and parameters.
struct TcbRotation {
    float time = 0;
    float tension = 0, continuity = 0, bias = 0;
    Quat q;
    float angle = 0;
    Point3 axis;
    Quat innerA, innerB;  // written
};
void TcbInnerQuats(TcbRotation* keys, int count);

}  // namespace Interp

}  // namespace Zint::Host

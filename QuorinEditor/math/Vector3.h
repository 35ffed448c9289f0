// Three-component float vector.
#pragma once

#include "Kernel/Report.h"

#include <cmath>

namespace Zint {

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    static const Vector3 X;
    static const Vector3 Y;   // the world's up axis
    static const Vector3 Z;
    static const Vector3 Zero;

    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const
    {
        ZINT_ASSERT_TEXT(s != 0.0f, "fScalar != 0.0f");
        const float r = 1.0f / s;
        return {x * r, y * r, z * r};
    }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { *this = *this / s; return *this; }
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    float& operator[](int i)
    {
        if (!ZINT_CHECK_TEXT(i >= 0 && i < 3, "i < 3"))
            return x;
        return (&x)[i];
    }
    float operator[](int i) const
    {
        if (!ZINT_CHECK_TEXT(i >= 0 && i < 3, "i < 3"))
            return x;
        return (&x)[i];
    }

    float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 Cross(const Vector3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    void Cross(const Vector3& o, Vector3& out) const { out = Cross(o); }
    float GetSquaredLength() const { return x * x + y * y + z * z; }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }

    // Divides by the length when it is above 1e-6; a shorter vector stays unchanged.
    void Normalize() { NormalizeGetLength(); }
    // The same, returning the length before normalising.
    float NormalizeGetLength()
    {
        const float length = GetLength();
        if (length > 1e-6f)
            *this *= 1.0f / length;
        return length;
    }
    // The same, but a vector too short to normalise becomes (1, 0, 0).
    void NormalizeSafe()
    {
        if (NormalizeGetLength() <= 1e-6f)
            *this = {1.0f, 0.0f, 0.0f};
    }
    Vector3 GetNormalized() const
    {
        Vector3 v = *this;
        v.Normalize();
        return v;
    }

    // Prints "name = x y z" (or "x y z" without a name) with three decimals through the device, the
    // current one when none is given. Returns the length of the printed line; 0 without a device.
    int Print(const char* name = nullptr, OutputDevice* device = nullptr) const;
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline const Vector3 Vector3::X{1.0f, 0.0f, 0.0f};
inline const Vector3 Vector3::Y{0.0f, 1.0f, 0.0f};
inline const Vector3 Vector3::Z{0.0f, 0.0f, 1.0f};
inline const Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};

} // namespace Zint

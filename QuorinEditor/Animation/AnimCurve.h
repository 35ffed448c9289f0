// A plain key array of a position or a rotation over time (in frames): step, linear or spherical,
// held at the last key or looped.
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

struct CurveKey {
    float time, a, b, c, d;
};

class AnimCurve {
public:
    enum : int { kStep = 0, kLinear = 1, kSpherical = 2 };

    void Allocate(int n);
    void SetKey(int i, float time, float a, float b, float c, float d);
    int Evaluate(float time, Vector3& out, int hint) const;
    int EvaluateRotation(float time, Quaternion& out, int hint) const;
    // Keeps the keys whose mask byte is not zero.
    void RemoveKeys(const uint8_t* mask);

    int GetNumKeys() const { return int(m_keys.size()); }
    const CurveKey& GetKey(int i) const { return m_keys[size_t(i)]; }
    int m_Interpolation = kLinear;
    int m_Hold = 1;

private:
    // The first key of the interval and its parameter; false when the last key's value holds.
    int Find(float time, int hint, float& t, bool& last) const;
    std::vector<CurveKey> m_keys;
};

} // namespace Zint

#pragma once
// Shared by the ODE comparison tool and the collision benchmark: random placements and the
// conversion of a collision object's placement into ODE's form.

#include <ode/ode.h>

#include <cmath>
#include <random>

#include "Collision/CollisionObject.h"
#include "math/Quaternion.h"

namespace Zint::OdePeer {

// ODE keeps a rotation as a 3x4 row-major matrix whose columns are the body's axes; ours has
// the axes in its rows.
inline void ToOdeRotation(const Matrix& m, dMatrix3 R)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            R[i * 4 + j] = m.m[j][i];
        R[i * 4 + 3] = 0;
    }
}

inline void Place(dGeomID g, const Matrix& m)
{
    dMatrix3 R;
    ToOdeRotation(m, R);
    dGeomSetPosition(g, m.m[3][0], m.m[3][1], m.m[3][2]);
    dGeomSetRotation(g, R);
}

class RandomPlacer {
public:
    explicit RandomPlacer(unsigned seed) : m_rng(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_rng); }

    // A uniformly random rotation and a position within +-extent.
    Matrix Placement(float extent)
    {
        std::normal_distribution<float> n(0.0f, 1.0f);
        Quaternion q;
        float len = 0.0f;
        do {
            q.x = n(m_rng);
            q.y = n(m_rng);
            q.z = n(m_rng);
            q.w = n(m_rng);
            len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        } while (len < 1e-3f);
        q.x /= len;
        q.y /= len;
        q.z /= len;
        q.w /= len;
        Matrix m;
        q.ToMatrix(m);
        m.SetRow(3, {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)});
        return m;
    }

private:
    std::mt19937 m_rng;
};

}  // namespace Zint::OdePeer

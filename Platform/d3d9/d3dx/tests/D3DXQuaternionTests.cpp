// The quaternion slerp and the four-component transform of the D3DX subset.
#include "Platform/d3d9/d3dx/D3DX9.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(D3DXQuaternion, SlerpShorterArcLinearWhenCloseAndNotRenormalised)
{
    const float h = std::sqrt(0.5f);
    const D3DXQUATERNION id{0, 0, 0, 1}, z90{0, 0, h, h};
    D3DXQUATERNION q;
    // Halfway between identity and 90 degrees about Z is 45 degrees about Z.
    D3DXQuaternionSlerp(&q, &id, &z90, 0.5f);
    EXPECT_NEAR(q.z, std::sin(0.3926991f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.3926991f), 1e-5f);
    // The negated end is the same rotation: the shorter arc gives the same result.
    const D3DXQUATERNION negZ90{0, 0, -h, -h};
    D3DXQUATERNION n;
    D3DXQuaternionSlerp(&n, &id, &negZ90, 0.5f);
    EXPECT_NEAR(n.z, q.z, 1e-5f);
    EXPECT_NEAR(n.w, q.w, 1e-5f);
    // Nearly equal and not unit: plain linear weights, the length is kept as it comes out.
    const D3DXQUATERNION a{0, 0, 0, 2}, b{0, 0, 0.001f, 2};
    D3DXQuaternionSlerp(&q, &a, &b, 0.25f);
    EXPECT_FLOAT_EQ(q.w, 2.0f);
    EXPECT_FLOAT_EQ(q.z, 0.00025f);
    // The ends are hit exactly and out may alias an input.
    q = id;
    D3DXQuaternionSlerp(&q, &q, &z90, 1.0f);
    EXPECT_NEAR(q.z, h, 1e-6f);
}

TEST(D3DXQuaternion, Vec4TransformIsRowVectorTimesMatrix)
{
    D3DXMATRIX m{};
    m._11 = 2; m._22 = 3; m._33 = 4; m._44 = 1;
    m._41 = 10; m._42 = 20; m._43 = 30;
    const D3DXVECTOR4 p{1, 1, 1, 1}, d{1, 1, 1, 0};
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &p, &m);
    EXPECT_FLOAT_EQ(r.x, 12); EXPECT_FLOAT_EQ(r.y, 23); EXPECT_FLOAT_EQ(r.z, 34); EXPECT_FLOAT_EQ(r.w, 1);
    D3DXVec4Transform(&r, &d, &m);
    EXPECT_FLOAT_EQ(r.x, 2); EXPECT_FLOAT_EQ(r.w, 0);
}

} // namespace

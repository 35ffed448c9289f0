// Quaternion and four-component vector helpers of the D3DX subset.
#include "Platform/d3d9/d3dx/D3DX9.h"

#include <cmath>

// Blends two quaternions along the shorter arc and transforms a four-component row vector by a
// matrix. Both build the result in a local first, so out may be one of the inputs.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t)
{
    float cosom = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float sign = 1.0f;
    // A quaternion and its negation are the same rotation, so a negative dot product means the
    // other sign of b is nearer.
    if (cosom < 0.0f) {
        cosom = -cosom;
        sign = -1.0f;
    }
    float wa = 1.0f - t, wb = t;
    // Close to parallel, sin(omega) nears zero, so the linear weights stay. This also keeps a dot
    // product rounded above 1 away from acos. At a dot product of 0 and t = 0.5 both weights are
    // about 0.707.
    if (1.0f - cosom > 0.001f) {
        const float omega = std::acos(cosom);
        const float sinom = std::sin(omega);
        wa = std::sin((1.0f - t) * omega) / sinom;
        wb = std::sin(t * omega) / sinom;
    }
    wb *= sign;
    const D3DXQUATERNION r{wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
                           wa * a->w + wb * b->w};
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    // The vector is a row, so the fourth matrix row is scaled by v->w: with w = 0 it adds nothing.
    const D3DXVECTOR4 r{v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                        v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44};
    *out = r;
    return out;
}

/*
 * Turns the reflecting brushes of a frame into one mirror request and supplies the matrix, clip
 * plane and source rectangle for drawing it. WorldRenderer passes its candidates to
 * ChooseReflection and keeps the request; when it draws the map, the request's point and normal go
 * into ReflectionMatrix and ClipSpacePlane and its size into ReflectionSourceRect. The functions
 * work from their arguments alone and share no state.
 */
#include "World/Render/Reflection.h"

#include "Platform/d3d9/d3dx/D3DX9.h"

#include <algorithm>
#include <cmath>

namespace Zint {

// On a back buffer 1920 wide, size 0 gives 960, size 4 gives 480 and size 512 gives 512.
int ReflectionWidthOfSize(int32_t size, int backWidth)
{
    if (size <= 0)
        return backWidth / 2;
    if (size <= 8)
        return backWidth / size;
    return size;
}

ReflectionRequest ChooseReflection(const std::vector<ReflectionCandidate>& candidates, const Vector3& eye,
                                   const ObjectClass* cameraArea, int backWidth, int backHeight, float defaultFar)
{
    ReflectionRequest out;
    auto eligible = [&](const ReflectionCandidate& c) {
        const float limit = c.params.viewDist * 10.0f;
        if (limit > 0.0f && (c.position - eye).GetLength() > limit)
            return false;
        if ((c.params.flags & REFLECT_INDOOR_ONLY) && !cameraArea)
            return false;
        if ((c.params.flags & REFLECT_VISAREA_ONLY) && c.visArea != cameraArea)
            return false;
        return true;
    };
    int winner = -1;
    // The comparison is strict, so among equal priorities the first eligible candidate wins.
    for (size_t i = 0; i < candidates.size(); ++i)
        if (eligible(candidates[i]) && (winner < 0 || candidates[i].params.priority > candidates[size_t(winner)].params.priority))
            winner = int(i);
    if (winner < 0 || backWidth <= 0 || backHeight <= 0)
        return out;

    const uint8_t priority = candidates[size_t(winner)].params.priority;
    Vector3 pointSum;
    int members = 0;
    int bestWidth = -1;
    float bestFar = -1.0f;
    out.lowDetail = true;
    // Candidates before the winner add nothing. From the winner on the masks of all are united,
    // while the plane, size and distance come from its priority alone.
    for (size_t i = size_t(winner); i < candidates.size(); ++i) {
        const ReflectionCandidate& c = candidates[i];
        out.mask |= c.params.mask;
        if (c.params.priority != priority)
            continue;
        const Vector3 normal = c.yAxis;
        pointSum = pointSum + (c.position - normal * c.params.cameraOffset);
        ++members;
        out.lowDetail = out.lowDetail && (c.params.flags & REFLECT_FORCE_LOW_LOD);
        const int width = ReflectionWidthOfSize(c.params.size, backWidth);
        // The widest map also brings its clip offset; on a tie the earlier one stays.
        if (width > bestWidth) {
            bestWidth = width;
            out.clipOffset = c.params.planeOffset;
        }
        float far = c.params.cameraFarClip * 10.0f;
        if (far < 0.01f)
            far = 10000.0f;
        if (far > bestFar) {
            bestFar = far;
            out.normal = normal.GetNormalized();
        }
    }
    // The winner itself is always a member, so the divisor is at least 1.
    out.point = pointSum / float(members);
    // An unset far clip became 10000 above, which is over 8000 and so ends as defaultFar; a far
    // clip of 300 gives 3000 and is kept.
    out.farDistance = bestFar > 8000.0f || bestFar < 0.01f ? defaultFar : bestFar;
    out.width = bestWidth <= 0 || bestWidth > backWidth ? backWidth : bestWidth;
    // Keeps the back buffer's aspect: 960 on 1920 by 1080 gives 540. The 64-bit product cannot
    // overflow.
    out.height = std::min(int(int64_t(out.width) * backHeight / backWidth), backHeight);
    out.requested = true;
    return out;
}

uint32_t MaskReflectionRenderFlags(uint32_t renderFlags, uint32_t mask)
{
    // Flags not in this table pass through: 0xF with mask 0x1 becomes 0x5, as 0x4 is not listed.
    constexpr uint32_t kMasked[] = {0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400};
    for (uint32_t bit : kMasked)
        if (!(mask & bit))
            renderFlags &= ~bit;
    return renderFlags;
}

// The normal must have length 1. With normal (0, 1, 0) and d = -5, a point at y = 8 lands at -8 +
// 10 = 2.
Matrix ReflectionMatrix(const Vector3& normal, float d)
{
    Matrix m;
    const float n[3] = {normal.x, normal.y, normal.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * n[r] * n[c];
        m.m[r][3] = 0.0f;
        m.m[3][r] = -2.0f * d * n[r];
    }
    m.m[3][3] = 1.0f;
    return m;
}

bool ClipSpacePlane(const Vector3& normal, float d, const Matrix& viewProjection, float out[4])
{
    // A point p of clip space is p = w VP with w in world space: the plane P of world space becomes
    // VP^-1 P (as a column).
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, reinterpret_cast<const D3DXMATRIX*>(&viewProjection)))
        return false;
    const float* m = &inverse._11;
    const float plane[4] = {normal.x, normal.y, normal.z, d};
    for (int r = 0; r < 4; ++r)
        out[r] = m[r * 4 + 0] * plane[0] + m[r * 4 + 1] * plane[1] + m[r * 4 + 2] * plane[2] + m[r * 4 + 3] * plane[3];
    // Scaled by the size of z only: a negative divisor would swap the kept side.
    const float z = std::fabs(out[2]);
    // With z almost 0 the plane stays unscaled rather than being divided by next to nothing.
    if (z > 1e-12f)
        for (int i = 0; i < 4; ++i)
            out[i] /= z;
    return true;
}

// A 960 by 540 map on a 1920 by 1080 back buffer gives a rectangle ending at 959 and 539.
RECT ReflectionSourceRect(int mapWidth, int mapHeight, int backWidth, int backHeight)
{
    RECT r{0, 0, LONG(mapWidth), LONG(mapHeight)};
    if (mapWidth != backWidth)
        r.right -= 1;
    if (mapHeight != backHeight)
        r.bottom -= 1;
    return r;
}

} // namespace Zint

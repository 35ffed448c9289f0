/*
 * Supplies the matrices, planes and atlas arithmetic that the shadow passes combine; apart from
 * the split settings it keeps no state between calls. For a cascade, ComputeSplits gives the
 * distances, ComputeFrustumSliceCorners the slice, and SunLightView the light's view. Fit then
 * builds the projections around the slice and SnapToTexels adjusts the view, in that order,
 * because the snap needs the fitted receiver projection. CascadeTextureMatrix finally turns the
 * combined matrix into atlas coordinates. Vectors are rows multiplied from the left, so the clip
 * coordinates of a point are its products with the columns of a matrix.
 */
#include "World/Render/ShadowMath.h"

#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>

namespace Zint {

// The three axes fill the columns and the last row holds minus their products with the eye, so the
// eye itself lands on the origin. The up vector must not be parallel to the line of sight: x comes
// from their cross product, which would vanish.
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up)
{
    const Vector3 z = (at - eye).GetNormalized();
    const Vector3 x = up.Cross(z).GetNormalized();
    const Vector3 y = z.Cross(x);
    Matrix m;
    m.SetIdentity();
    const Vector3 axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = axes[c].x;
        m.m[1][c] = axes[c].y;
        m.m[2][c] = axes[c].z;
        m.m[3][c] = -axes[c].Dot(eye);
    }
    return m;
}

Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    Matrix m;
    m.SetIdentity();
    const float h = 1.0f / std::tan(fovY * 0.5f);
    m.m[0][0] = h / aspect;
    m.m[1][1] = h;
    // Depth becomes 0 at zNear and 1 at zFar after the divide by w, which is the view-space z.
    // With zNear 1 and zFar 101 the terms are 1.01 and -1.01: z = 1 gives 0 / 1, z = 101 gives 101
    // / 101.
    m.m[2][2] = zFar / (zFar - zNear);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zNear * zFar / (zFar - zNear);
    m.m[3][3] = 0.0f;
    return m;
}

// Maps left and right to -1 and 1, bottom and top likewise, and zNear to zFar onto 0 to 1, with w
// left at 1. Each pair of bounds must differ, or its scale divides by zero.
Matrix MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix m;
    m.SetIdentity();
    m.m[0][0] = 2.0f / (right - left);
    m.m[1][1] = 2.0f / (top - bottom);
    m.m[2][2] = 1.0f / (zFar - zNear);
    m.m[3][0] = (left + right) / (left - right);
    m.m[3][1] = (top + bottom) / (bottom - top);
    m.m[3][2] = zNear / (zNear - zFar);
    return m;
}

void TransformVector4(const Matrix& m, const float in[4], float out[4])
{
    // The result is gathered in a local array first, so out may be the same array as in.
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
    std::copy(r, r + 4, out);
}

bool InvertMatrix(const Matrix& m, Matrix& out)
{
    // Gauss-Jordan with partial pivoting, in double.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    // Each round turns column c of the left half into a column of the identity while the same row
    // operations build the inverse in the right half. The largest remaining entry is taken as the
    // pivot, which avoids dividing by a zero or tiny diagonal. A pivot below 1e-12 counts as
    // singular; out is written only after the last round, so a failure leaves it as it was.
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-12)
            return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        const double s = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= s;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = float(a[r][c + 4]);
    return true;
}

// ---- frustum planes ----

namespace {

// A clip-space bound such as x >= -w reads w + x >= 0, which is a plane whose coefficients are the
// sum of columns 3 and 0. Dividing d by the length of the normal makes Distance return true world
// distances. A zero normal leaves d unscaled.
Plane PlaneOfColumns(const Matrix& m, int a, float sa, int b, float sb)
{
    // sa x column a + sb x column b (b < 0: none).
    float p[4];
    for (int r = 0; r < 4; ++r)
        p[r] = sa * m.m[r][a] + (b >= 0 ? sb * m.m[r][b] : 0.0f);
    Plane plane({p[0], p[1], p[2]}, p[3]);
    const float length = plane.normal.NormalizeGetLength();
    if (length > 0.0f)
        plane.d /= length;
    return plane;
}

float Distance(const Plane& p, const Vector3& v) { return p.normal.Dot(v) + p.d; }

} // namespace

void ExtractFrustumPlanes(Plane planes[6], const Matrix& m)
{
    // Depth starts at 0 and not at -w, so the near plane is column 2 alone; the other five combine
    // column 3 with a second column.
    planes[0] = PlaneOfColumns(m, 2, 1.0f, -1, 0.0f);
    planes[1] = PlaneOfColumns(m, 3, 1.0f, 2, -1.0f);
    planes[2] = PlaneOfColumns(m, 3, 1.0f, 0, 1.0f);
    planes[3] = PlaneOfColumns(m, 3, 1.0f, 0, -1.0f);
    planes[4] = PlaneOfColumns(m, 3, 1.0f, 1, -1.0f);
    planes[5] = PlaneOfColumns(m, 3, 1.0f, 1, 1.0f);
}

void FrustumPlanes::ExtractFromMatrix(const Matrix& m)
{
    ExtractFrustumPlanes(planes, m);
    count = 6;
}

// Planes 2 to 5 keep whatever they held, and the count of 2 keeps IsBoxInside away from them.
void FrustumPlanes::ExtractNearFar(const Matrix& m)
{
    planes[0] = PlaneOfColumns(m, 2, 1.0f, -1, 0.0f);
    planes[1] = PlaneOfColumns(m, 3, 1.0f, 2, -1.0f);
    count = 2;
}

// A corner exactly on the plane counts as not behind. The index is clamped to 0..5 and not checked
// against count, so the plane asked for must have been extracted.
bool FrustumPlanes::IsBoxNotBehind(const Box3& box, int index) const
{
    Vector3 corners[8];
    box.GetCorners(corners);
    const Plane& p = planes[std::clamp(index, 0, 5)];
    for (const Vector3& c : corners)
        if (Distance(p, c) >= 0.0f)
            return true;
    return false;
}

// Stricter than the negation of being behind: a box that touches or straddles the plane fails here
// yet passes IsBoxNotBehind. The cascades use the pair to tell finished, straddling and unreached
// receivers apart.
bool FrustumPlanes::IsBoxInFront(const Box3& box, int index) const
{
    Vector3 corners[8];
    box.GetCorners(corners);
    const Plane& p = planes[std::clamp(index, 0, 5)];
    for (const Vector3& c : corners)
        if (Distance(p, c) <= 0.0f)
            return false;
    return true;
}

// Conservative: each plane is tested alone, so a box outside the frustum near one of its edges can
// still pass. It does not reject a box that reaches inside.
bool FrustumPlanes::IsBoxInside(const Box3& box, int* index) const
{
    for (int i = 0; i < count; ++i)
        if (!IsBoxNotBehind(box, i)) {
            if (index)
                *index = i;
            return false;
        }
    return true;
}

bool FrustumPlanes::IsBoxInsideNearFar(const Box3& box) const
{
    return IsBoxNotBehind(box, 0) && IsBoxNotBehind(box, 1);
}

// ---- scissor ----

bool ComputeLightScissorRect(const Vector3& light, float radius, const Vector3& toEye, float eyeDistance,
                             const Matrix& view, const int viewport[4], ScissorRect& out, const Matrix& viewProj)
{
    if (eyeDistance < radius)
        return false;
    // The square of points stands on the sphere's spot nearest the eye, at right angles to the
    // line to the eye, with half size radius. The outline of the sphere is narrower than that
    // there: with distance 5 and radius 3 its half width is 3 x sqrt(2 / 8) = 1.5.
    const Vector3 r = toEye * radius;
    const Vector3 x(view.m[0][0], view.m[0][1], view.m[0][2]);
    const Vector3 axis1 = x.Cross(r).GetNormalized() * radius;
    const Vector3 axis2 = axis1.Cross(r).GetNormalized() * radius;
    const Vector3 centre = light + r;
    const Vector3 points[4] = {centre - axis2, centre + axis2, centre - axis1, centre + axis1};
    float projected[4][4];
    for (int i = 0; i < 4; ++i) {
        const float in[4] = {points[i].x, points[i].y, points[i].z, 1.0f};
        TransformVector4(viewProj, in, projected[i]);
        // Behind the eye w is negative and the divide would mirror the point to the wrong side of
        // the screen, so no rectangle is given.
        if (projected[i][3] < 0.0f)
            return false;
    }
    const int vx = viewport[0], vy = viewport[1], vw = viewport[2], vh = viewport[3];
    // Clip -1..1 is spread over the viewport, with y turned round because pixel rows run
    // downwards. In an 800 x 600 viewport at 0, 0 the point (0.5, 0.5) falls on pixel 600, 150.
    auto pixelX = [&](const float* p) { return int(float(vx) + (p[0] / p[3] + 1.0f) * float(vw) * 0.5f); };
    auto pixelY = [&](const float* p) { return int(float(vy) + (1.0f - p[1] / p[3]) * float(vh) * 0.5f); };
    out.left = pixelX(projected[0]);
    out.right = pixelX(projected[1]);
    out.top = pixelY(projected[2]);
    out.bottom = pixelY(projected[3]);
    // Which end of an axis projects further left or higher depends on the view, so the pairs are
    // put in order afterwards.
    if (out.right < out.left)
        std::swap(out.left, out.right);
    if (out.bottom < out.top)
        std::swap(out.top, out.bottom);
    // A light wholly off one side has both edges clamped to the same border: the result is still
    // true, with an empty rectangle.
    out.left = std::clamp(out.left, vx, vx + vw);
    out.right = std::clamp(out.right, vx, vx + vw);
    out.top = std::clamp(out.top, vy, vy + vh);
    out.bottom = std::clamp(out.bottom, vy, vy + vh);
    return true;
}

// ---- atlas and indirection ----

const AtlasRect kIndirectionFacesLarge[6] = {{4, 4, 508, 508},     {4, 516, 508, 1020},   {516, 4, 1020, 508},
                                             {516, 516, 1020, 1020}, {1028, 4, 1532, 508}, {1028, 516, 1532, 1020}};
// The small faces begin in the same 512 cells as the large ones, so one atlas layout serves both
// face sizes.
const AtlasRect kIndirectionFacesSmall[6] = {{2, 2, 254, 254},     {2, 514, 254, 766},   {514, 2, 766, 254},
                                             {514, 514, 766, 766}, {1026, 2, 1278, 254}, {1026, 514, 1278, 766}};

void IndirectionTexelCoord(int edge, int atlasWidth, int atlasHeight, const AtlasRect& rect, int column, int row,
                           double& u, double& v)
{
    // The first and last texels of a face land on the centres of the rectangle's outermost texels.
    // For the first large face, column 0 gives 4 + 0.5 = 4.5 and column 255 gives 4.5 + 503 =
    // 507.5, both then divided by 1536. An edge of 1 uses one step to avoid dividing by zero.
    const double steps = edge > 1 ? double(edge - 1) : 1.0;
    u = (double(rect.x0) + 0.5 + double(rect.x1 - rect.x0 - 1) * double(column) / steps) / double(atlasWidth);
    v = (double(rect.y0) + 0.5 + double(rect.y1 - rect.y0 - 1) * double(row) / steps) / double(atlasHeight);
}

uint32_t IndirectionTexel(int edge, int atlasWidth, int atlasHeight, const AtlasRect& rect, int column, int row)
{
    double u = 0, v = 0;
    IndirectionTexelCoord(edge, atlasWidth, atlasHeight, rect, column, row, u, v);
    // Adding 0.5 before the cut rounds to nearest: u = 0.25 gives 16384.25, stored as 16384. The
    // clamp keeps u = 1 at 65535, where an overflow would spill into the other half. In G16R16 the
    // low half is red, so x is read from red and y from green.
    const uint32_t x = uint32_t(std::clamp(0.5 + 65535.0 * u, 0.0, 65535.0));
    const uint32_t y = uint32_t(std::clamp(0.5 + 65535.0 * v, 0.0, 65535.0));
    return x | y << 16;
}

void FillIndirectionFace(uint32_t* texels, int pitch, int edge, int atlasWidth, int atlasHeight, const AtlasRect& rect)
{
    for (int r = 0; r < edge; ++r)
        for (int c = 0; c < edge; ++c)
            texels[size_t(r) * size_t(pitch) + size_t(c)] = IndirectionTexel(edge, atlasWidth, atlasHeight, rect, c, r);
}

int PointShadowFaceSize(float cameraDistance) { return cameraDistance > 300.0f ? 256 : 512; }

int ProjectorShadowMapSize(float cameraDistance, bool lowDetail)
{
    // The floor of 384 matters mostly for low detail: 512 x 0.5 = 256 and 512 x 0.375 = 192 are
    // both raised to it. Full detail goes 1024, 512, 384.
    float size = lowDetail ? 512.0f : 1024.0f;
    if (cameraDistance > 600.0f)
        size *= 0.375f;
    else if (cameraDistance > 300.0f)
        size *= 0.5f;
    return std::max(int(size), 384);
}

// The two vertical faces take a z axis as up, because (0, 1, 0) would be parallel to their line of
// sight and MatrixLookAtLH could not form its x axis.
void CubeFaceAxes(int face, Vector3& look, Vector3& up)
{
    static const Vector3 looks[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const Vector3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const int f = std::clamp(face, 0, 5);
    look = looks[f];
    up = ups[f];
}

Matrix CubeFaceView(int face, const Vector3& position)
{
    Vector3 look, up;
    CubeFaceAxes(face, look, up);
    return MatrixLookAtLH(position, position + look, up);
}

Matrix CubeFaceProjection(float radius)
{
    const float pi = 3.14159265358979f;
    // The angle is 90.9 degrees, so neighbouring faces overlap slightly at their seams. The lower
    // bound on the radius keeps the far plane beyond the near plane at 1.
    return MatrixPerspectiveFovLH(pi * 0.5f * 1.01f, 1.0f, 1.0f, std::max(radius, 1.001f));
}

// ---- cascades ----

WorldRenderSettings::WorldRenderSettings()
{
    static const float biases[kMaxSplits] = {0.0024f, 0.0025f, 0.001f, 0.001f, 0.001f, 0.001f};
    for (int i = 0; i < kMaxSplits; ++i) {
        linearWeights[i] = 1.0f;
        keptHalfExtents[i] = Vector3();
        receiverBiases[i] = biases[i];
    }
}

// Recomputes only when the count, a distance or the dirty flag has changed, so a change to lambda
// or the weights needs dirty set. A new count also forgets the kept half extents of its cascades;
// new distances alone do not. A count of 0 empties the list.
void WorldRenderSettings::ComputeSplits(int count, float nearDistance, float farDistance)
{
    count = std::clamp(count, 0, kMaxSplits);
    if (count != splitCount) {
        splitDistances.assign(count > 0 ? size_t(count) + 1 : 0, 0.0f);
        splitCount = count;
        for (int i = 0; i < count; ++i)
            keptHalfExtents[i] = Vector3();
        if (count == 0)
            return;
    } else if (!dirty && nearDistance == zNear && farDistance == zFar) {
        return;
    }
    if (count == 0)
        return;
    dirty = false;
    zNear = nearDistance;
    zFar = farDistance;
    lambda = std::clamp(lambda, 0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        const float p = float(i) / float(count);
        // With distances 1 to 100 and two cascades, the middle one has p = 0.5: logarithmic 10,
        // linear 50.5, and at lambda 0.65 the blend is 6.5 + 17.675 = 24.175. The near distance
        // must be above zero for the ratio and the power.
        const float logarithmic = zNear * std::pow(zFar / zNear, p);
        const float linear = zNear + (zFar - zNear) * p * linearWeights[i];
        splitDistances[size_t(i)] = lambda * logarithmic + (1.0f - lambda) * linear;
        LogPrint("CSM_SplitDistance %d = %f", i + 1, double(splitDistances[size_t(i)] / zFar));
    }
    // The ends are set exactly, free of rounding; the loop does not write the last entry at all.
    splitDistances[0] = zNear;
    splitDistances[size_t(count)] = zFar;
}

// The three directions must be unit length and at right angles, and fovY is the full vertical
// angle in radians. Each group of four runs bottom left, top left, top right, bottom right.
void ComputeFrustumSliceCorners(Vector3 corners[8], const Vector3& eye, const Vector3& forward, const Vector3& up,
                                const Vector3& right, float zNear, float zFar, float fovY, float widthOverHeight,
                                float scale)
{
    const float t = std::tan(fovY * 0.5f);
    const float distances[2] = {zNear, zFar};
    for (int k = 0; k < 2; ++k) {
        const float z = distances[k];
        const float h = t * z, w = h * widthOverHeight;
        const Vector3 c = eye + forward * z;
        corners[k * 4 + 0] = c - right * w - up * h;
        corners[k * 4 + 1] = c - right * w + up * h;
        corners[k * 4 + 2] = c + right * w + up * h;
        corners[k * 4 + 3] = c + right * w - up * h;
    }
    if (scale == 1.0f)
        return;
    Vector3 centroid;
    for (int i = 0; i < 8; ++i)
        centroid = centroid + corners[i];
    centroid = centroid * 0.125f;
    for (int i = 0; i < 8; ++i)
        corners[i] = corners[i] + (corners[i] - centroid) * (scale - 1.0f);
}

Matrix SunLightView(const Vector3& cameraPosition, const Vector3& sunDirection)
{
    // Near the vertical the cross product of the sun's direction and (0, 1, 0) shrinks towards
    // zero, which would leave the view without a stable x axis. The threshold expects a unit
    // direction.
    const Vector3 up = std::fabs(sunDirection.y) > 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    return MatrixLookAtLH(cameraPosition + sunDirection, cameraPosition, up);
}

// Bounds the corners in light space, then centres a box of the kept half extents on them; the view
// must be set beforehand. The bounds vary as the camera turns, and extents that only grow stop the
// texel size from varying with them.
void ShadowSplitMatrices::Fit(const Vector3 corners[8], Vector3& kept, float casterBias, float receiverBias,
                              float depthFactors[2])
{
    Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (int i = 0; i < 8; ++i) {
        const Vector3 p = view.TransformPoint(corners[i]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vector3 e = (hi - lo) * 0.5f;
    kept = {std::max(kept.x, e.x), std::max(kept.y, e.y), std::max(kept.z, e.z)};
    const Vector3 c = (lo + hi) * 0.5f;
    const float zFar = c.z + kept.z, zNear = c.z - kept.z;
    auto ortho = [&](float zn) {
        return MatrixOrthoOffCenterLH(c.x - kept.x, c.x + kept.x, c.y - kept.y, c.y + kept.y, zn, zFar);
    };
    plain = ortho(zNear);
    // The biases pull the near plane towards the sun and leave the far plane alone, so casters
    // standing in front of the slice are still taken in.
    caster = ortho(zNear - casterBias);
    receiver = ortho(zNear - receiverBias);
    // The factors turn a depth of the receiver projection into one of the plain projection: depth
    // x first + second. With a half depth of 500 and a bias of 250 they are 1.25 and -0.25; the
    // slice's near side has receiver depth 250 / 1250 = 0.2, and 0.2 x 1.25 - 0.25 = 0.
    const float depth = kept.z > 0.0f ? (2.0f * kept.z + receiverBias) / (2.0f * kept.z) : 1.0f;
    depthFactors[0] = depth;
    depthFactors[1] = 1.0f - depth;
}

void ShadowSplitMatrices::SnapToTexels(int mapHeight)
{
    if (mapHeight <= 0)
        return;
    // The translation is where the world's origin lands in light space. Tying that point to the
    // texel grid keeps the texels fixed to the world, so shadow edges do not crawl as the camera
    // moves.
    const Vector3 t = view.GetTranslation();
    const float in[4] = {t.x, t.y, t.z, 1.0f};
    float clip[4];
    TransformVector4(receiver, in, clip);
    // Clip space is 2 wide, so one texel of a 1024 map is 0.001953125. A coordinate of 0.005 drops
    // to 0.00390625; fmod keeps the sign, so negative ones also move towards zero. Depth is
    // snapped by the same step.
    const float step = 2.0f / float(mapHeight);
    for (int i = 0; i < 3; ++i)
        clip[i] -= std::fmod(clip[i], step);
    Matrix inverse;
    // A projection without an inverse leaves the view unsnapped but usable.
    if (!InvertMatrix(receiver, inverse))
        return;
    float back[4];
    TransformVector4(inverse, clip, back);
    const float w = back[3] != 0.0f ? back[3] : 1.0f;
    view.SetRow(3, {back[0] / w, back[1] / w, back[2] / w});
}

Matrix CascadeTextureMatrix(const Matrix& receiverViewProj, int mapWidth, int mapHeight)
{
    Matrix t;
    t.SetIdentity();
    // Halving and shifting takes -1..1 to 0..1, with y turned round because texture rows run
    // downwards. Columns 0 and 1 are then shrunk to the cascade's share of the map: for 1536 x
    // 1024 that is 2/3 of the width and the whole height, so clip x = 1 ends near 0.667. Depth and
    // w pass through.
    t.m[0][0] = 0.5f;
    t.m[1][1] = -0.5f;
    t.m[3][0] = 0.5f / float(mapWidth) + 0.5f;
    t.m[3][1] = 0.5f / float(mapHeight) + 0.5f;
    Matrix out = receiverViewProj * t;
    for (int r = 0; r < 4; ++r) {
        out.m[r][0] *= float(kCascadeMapSize) / float(mapWidth);
        out.m[r][1] *= float(kCascadeMapSize) / float(mapHeight);
    }
    return out;
}

} // namespace Zint

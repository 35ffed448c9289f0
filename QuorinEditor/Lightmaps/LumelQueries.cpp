// Queries of a lumel position map: the covering search, surface points, normals and tangent frames.
#include "Lightmaps/LumelPositionMap.h"

#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"

#include <cmath>

namespace Zint {

namespace {

// p and a on the same side of the line b-c (or on it).
bool SameSide(float px, float py, const MeshTexCoord& a, const MeshTexCoord& b, const MeshTexCoord& c)
{
    // Both cross products use the same edge, so a product of zero or more means equal signs or a
    // point on the line. A triangle of no area has cp2 = 0 and passes ordinary points here, which
    // leaves the bounds test in Covers to limit it.
    const float ex = c.u - b.u, ey = c.v - b.v;
    const float cp1 = ex * (py - b.v) - ey * (px - b.u);
    const float cp2 = ex * (a.v - b.v) - ey * (a.u - b.u);
    return cp1 * cp2 >= 0.0f;
}

// Each edge is tested against the vertex opposite it, so both windings work and points on an edge
// count as inside.
bool PointInTriangle(float u, float v, const MeshTexCoord& a, const MeshTexCoord& b, const MeshTexCoord& c)
{
    return SameSide(u, v, a, b, c) && SameSide(u, v, b, a, c) && SameSide(u, v, c, a, b);
}

// The truncation of f into -1..n (NaN: -1), for an index check.
int TruncIndex(float f, int n)
{
    // The negated comparison sends NaN here too. Values between -1 and 0 get past it and truncate
    // to 0.
    if (!(f > -1.0f))
        return -1;
    // The compare comes before the cast because converting a float beyond the int range is
    // undefined. With n = 4, 3.9 gives 3, while 4.0 and 1e20 both give 4.
    return f < float(n) ? int(f) : n;
}

} // namespace

bool LumelPositionMap::Covers(const LumelTriangle& tri, float u, float v) const
{
    // The bounds are inclusive, and the negation rejects NaN coordinates as well.
    if (!(u >= tri.fMinU && u <= tri.fMaxU && v >= tri.fMinV && v <= tri.fMaxV))
        return false;
    return PointInTriangle(u, v, m_LightmapUVs[tri.Index[0]], m_LightmapUVs[tri.Index[1]], m_LightmapUVs[tri.Index[2]]);
}

int LumelPositionMap::Search(float u, float v) const
{
    // With a grid, only the triangles listed for the point's cell are tested, and a miss there is
    // final: the full scan below does not run. Where triangles overlap, the first covering entry
    // wins.
    if (m_GridSize > 0) {
        int count = 0;
        const int32_t* cell = GetCell(LumelFloor(u * float(m_GridSize)), LumelFloor(v * float(m_GridSize)), count);
        for (int i = 0; i < count; ++i)
            if (Covers(m_Triangles[size_t(cell[i])], u, v))
                return cell[i];
        return -1;
    }
    for (size_t t = 0; t < m_Triangles.size(); ++t)
        if (Covers(m_Triangles[t], u, v))
            return int(t);
    return -1;
}

int LumelPositionMap::FindTriangle(float u, float v, LumelCursor& cursor) const
{
    // The triangle of the last hit is tried before searching. The size check keeps a cursor filled
    // from a larger map from reading past the array. On a shared edge this can give a different
    // triangle than Search.
    if (cursor.triangle >= 0 && size_t(cursor.triangle) < m_Triangles.size() &&
        Covers(m_Triangles[size_t(cursor.triangle)], u, v))
        return cursor.triangle;
    cursor.triangle = -1;
    const int found = Search(u, v);
    if (found >= 0)
        cursor.triangle = found;
    return found;
}

int LumelPositionMap::FindTriangle(float u, float v) const { return Search(u, v); }

int LumelPositionMap::FindForQuery(float u, float v, LumelCursor* cursor) const
{
    // The cursor is not read, so the answer depends on u and v alone and not on earlier queries. A
    // hit is recorded for the caller; a miss leaves the cursor as it was.
    const int found = Search(u, v);
    if (found >= 0 && cursor)
        cursor->triangle = found;
    return found;
}

Vector3 LumelPositionMap::GetPositionAtUv(float u, float v, int triangle) const
{
    if (!ZINT_CHECK_TEXT(triangle >= 0 && triangle < GetNumFaces(), "tri >= 0 && tri < m_NumFaces"))
        return Vector3{};
    const LumelTriangle& tri = m_Triangles[size_t(triangle)];
    const MeshTexCoord &t0 = m_LightmapUVs[tri.Index[0]], &t1 = m_LightmapUVs[tri.Index[1]],
                       &t2 = m_LightmapUVs[tri.Index[2]];
    const Vector3 &p0 = m_Positions[size_t(tri.Index[0])], &p1 = m_Positions[size_t(tri.Index[1])],
                  &p2 = m_Positions[size_t(tri.Index[2])];
    // Twice the signed uv area of the triangle. One collapsed in uv would divide by zero, so it
    // divides by 1.
    float d = (t1.u - t2.u) * (t0.v - t2.v) - (t0.u - t2.u) * (t1.v - t2.v);
    if (d == 0.0f)
        d = 1.0f;
    const float du = (u - t0.u) / d, dv = (v - t0.v) / d;
    // Linear interpolation from vertex 0 along the uv gradients. With uvs (0,0), (1,0), (0,1) and
    // values 10, 20, 30, d is -1, and u = 0.25, v = 0 gives 10 + (-0.25)(-10) = 12.5.
    const auto interpolate = [&](int c) {
        const float c0 = p0[c], c1 = p1[c], c2 = p2[c];
        return c0 + du * ((t0.v - t2.v) * (c1 - c2) - (t1.v - t2.v) * (c0 - c2)) +
               dv * ((t1.u - t2.u) * (c0 - c2) - (t0.u - t2.u) * (c1 - c2));
    };
    // Axis 3 selects x, 1 selects y and other values z. That coordinate is left out of the loop
    // below because it comes from the plane.
    const int solved = tri.Axis == 3 ? 0 : tri.Axis == 1 ? 1 : 2;
    Vector3 position;
    for (int c = 0; c < 3; ++c)
        if (c != solved)
            position[c] = interpolate(c);
    // The solved coordinate from the plane; a face without a normal (a terrain face of no area) has
    // none to solve it from and interpolates it as well.
    const Vector3& n = tri.TriPlane.normal;
    if (n[solved] != 0.0f) {
        float sum = tri.TriPlane.d;
        for (int c = 0; c < 3; ++c)
            if (c != solved)
                sum += position[c] * n[c];
        // From normal · position + d = 0. With normal (0,1,0) and d = -5, y becomes 5.
        position[solved] = -sum / n[solved];
    } else {
        position[solved] = interpolate(solved);
    }
    return position;
}

namespace {

// Weights of the three vertices at a position in the triangle's plane; a face of no area divides by 1.
void Barycentric(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal,
                 const Vector3& position, float weights[3])
{
    const Vector3 e1 = p1 - p0, e2 = p2 - p0, q = position - p0;
    const Vector3 ne2 = normal.Cross(e2);
    float s = ne2.Dot(e1);
    if (s == 0.0f)
        s = 1.0f;
    // The normal's length and sign cancel in these ratios. With a zero normal both come out 0 and
    // vertex 0 takes the whole weight.
    weights[1] = ne2.Dot(q) / s;
    weights[2] = normal.Dot(q.Cross(e1)) / s;
    weights[0] = 1.0f - weights[1] - weights[2];
}

Vector3 Blend(const std::vector<Vector3>& values, const int32_t (&index)[3], const float weights[3])
{
    Vector3 v = values[size_t(index[0])] * weights[0] + values[size_t(index[1])] * weights[1] +
                values[size_t(index[2])] * weights[2];
    // The weighted sum of differing unit vectors is shorter than one.
    v.Normalize();
    return v;
}

} // namespace

Vector3 LumelPositionMap::GetNormalAtPosition(int triangle, const Vector3& position) const
{
    if (!ZINT_CHECK_TEXT(triangle >= 0 && triangle < GetNumFaces(), "tri >= 0 && tri < m_NumFaces"))
        return Vector3{};
    const LumelTriangle& tri = m_Triangles[size_t(triangle)];
    float w[3];
    Barycentric(m_Positions[size_t(tri.Index[0])], m_Positions[size_t(tri.Index[1])], m_Positions[size_t(tri.Index[2])],
                tri.TriPlane.normal, position, w);
    return Blend(m_Normals, tri.Index, w);
}

void LumelPositionMap::GetFrameAtPosition(int triangle, const Vector3& position, Vector3& normal, Vector3& tangent,
                                          Vector3& binormal) const
{
    // Cleared first, so the early return below hands back zero vectors.
    normal = tangent = binormal = Vector3{};
    // The single & evaluates both checks, so both missing arrays are reported, not just the first.
    const bool frames = ZINT_CHECK_TEXT(!m_ObjSpaceNormals.empty(), "m_ObjSpaceNormals") &
                        ZINT_CHECK_TEXT(!m_Tangents.empty(), "m_Tangents");
    if (!frames || !ZINT_CHECK_TEXT(triangle >= 0 && triangle < GetNumFaces(), "tri >= 0 && tri < m_NumFaces"))
        return;
    const LumelTriangle& tri = m_Triangles[size_t(triangle)];
    float w[3];
    Barycentric(m_Positions[size_t(tri.Index[0])], m_Positions[size_t(tri.Index[1])], m_Positions[size_t(tri.Index[2])],
                tri.TriPlane.normal, position, w);
    normal = Blend(m_ObjSpaceNormals, tri.Index, w);
    tangent = Blend(m_Tangents, tri.Index, w);
    binormal = Blend(m_Binormals, tri.Index, w);
}

bool LumelPositionMap::GetSurfacePoint(float u, float v, HitInfo& hit, Ray& ray, LumelCursor* cursor) const
{
    // Callers pass uv centred on zero with v pointing up; the map uses 0 to 1 with v pointing
    // down. (-0.5, 0.5) becomes (0, 0).
    u += 0.5f;
    v = 0.5f - v;
    if (m_UseSamples) {
        int sx = TruncIndex(u * float(m_SamplesWidth), m_SamplesWidth);
        int sy = TruncIndex(v * float(m_SamplesHeight), m_SamplesHeight);
        ZINT_ASSERT_TEXT(sx >= 0 && sx < m_SamplesWidth, "sx>=0&&sx<m_SamplesWidth");
        ZINT_ASSERT_TEXT(sy >= 0 && sy < m_SamplesHeight, "sy>=0&&sy<m_SamplesHeight");
        if (!m_Samples)
            return false;
        // If execution continues past the asserts, the clamps keep the read inside the array: with
        // a width of 4, u = 1 gives column 4 and reads column 3.
        sx = std::clamp(sx, 0, m_SamplesWidth - 1);
        sy = std::clamp(sy, 0, m_SamplesHeight - 1);
        const LumelSample& sample = m_Samples[size_t(sx) + size_t(sy) * size_t(m_SamplesWidth)];
        hit = HitInfo{};
        hit.shader = m_SurfaceShader;
        hit.geometricNormal = hit.shadingNormal = sample.normal;
        ray.origin = sample.position;
        ray.direction = sample.normal;
        return true;
    }
    const int triangle = FindForQuery(u, v, cursor);
    if (triangle < 0)
        return false;
    const LumelTriangle& tri = m_Triangles[size_t(triangle)];
    const Vector3 position = GetPositionAtUv(u, v, triangle);
    hit = HitInfo{};
    hit.shader = m_SurfaceShader;
    hit.geometricNormal = tri.TriPlane.normal;
    // Only the shading normal is blended from the vertices; the geometric normal and the ray keep
    // the flat face normal.
    hit.shadingNormal = GetNormalAtPosition(triangle, position);
    ray.origin = position;
    ray.direction = tri.TriPlane.normal;
    return true;
}

bool LumelPositionMap::GetTangentFrame(float u, float v, Matrix& frame, LumelCursor* cursor) const
{
    u += 0.5f;
    v = 0.5f - v;
    const int triangle = FindForQuery(u, v, cursor);
    if (triangle < 0)
        return false;
    Vector3 n, t, b;
    GetFrameAtPosition(triangle, GetPositionAtUv(u, v, triangle), n, t, b);
    if (!HasTangentFrames())
        return false;
    frame.SetIdentity();
    for (int r = 0; r < 3; ++r) {
        // Tangent, binormal and normal are the columns, so a row vector times this matrix yields
        // its dot products with them, which are its tangent space components.
        frame.m[r][0] = t[r];
        frame.m[r][1] = b[r];
        frame.m[r][2] = n[r];
        frame.m[r][3] = 0.0f;
    }
    return true;
}

Material* LumelPositionMap::GetMaterialAt(float u, float v) const
{
    if (!m_ModelContext)
        return nullptr;
    Skin* skin = m_ModelContext->GetSkin();
    if (!skin)
        return nullptr;
    // Same uv conversion as in GetSurfacePoint, but without a cursor.
    const int triangle = Search(u + 0.5f, 0.5f - v);
    if (triangle < 0)
        return nullptr;
    const int32_t material = m_Triangles[size_t(triangle)].Material;
    // A material index outside the skin gives null, as a uv that no triangle covers does.
    return material >= 0 && material < skin->GetNumMaterials() ? skin->GetMaterial(material) : nullptr;
}

} // namespace Zint

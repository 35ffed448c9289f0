/*
 * Answers ray queries by testing each stored triangle in turn, so that renderer tests have
 * geometry with a result that is easy to predict. The Add methods turn quads and boxes into
 * triangles with a precomputed normal, and Intersect returns the nearest hit, or the first one
 * found for shadow rays. Hits share one Lambertian shader, which takes its colour from the hit.
 */
#include "TriangleSoup.h"

#include <cmath>

namespace Zint::Test {

TriangleSoup::TriangleSoup()
    : m_Shader(std::make_unique<photon::LambertianBRDF>(), Vector3(1, 1, 1), std::make_unique<photon::HitColorSource>())
{
}

void TriangleSoup::Add(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& color, uint32_t id)
{
    // Winding decides the normal's side: a, b, c counter-clockwise as seen from the side it points
    // to.
    m_Triangles.push_back({a, b, c, (b - a).Cross(c - a).GetNormalized(), color, id});
}

void TriangleSoup::AddQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& color,
                           uint32_t id)
{
    Add(a, b, c, color, id);
    Add(a, c, d, color, id);
}

void TriangleSoup::AddClosedBox(const Vector3& lo, const Vector3& hi, const Vector3& color)
{
    const Vector3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // The corner order makes the normals point into the box, provided lo is below hi on each axis.
    // For the first face, x cross y gives +z at z = lo. The faces get ids 10 to 15.
    const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {4, 5, 1, 0}, {3, 2, 6, 7}};
    uint32_t id = 10;
    for (const auto& f : faces)
        AddQuad(p[f[0]], p[f[1]], p[f[2]], p[f[3]], color, id++);
}

bool TriangleSoup::Intersect(const Ray& ray, HitInfo& hit, bool, bool, uint32_t* surfaceId, bool) const
{
    const float sq = ray.direction.GetSquaredLength();
    const bool unit = sq >= 0.999f && sq <= 1.0001f;
    // A direction that is not unit length is taken as a segment ending at t = 1: with (0, -5, 0),
    // t = 0.5 is 2.5 units away.
    const float reach = unit ? 1e7f : 1.0f;
    float best = reach;
    const Triangle* found = nullptr;
    for (const Triangle& t : m_Triangles) {
        const Vector3 e1 = t.b - t.a, e2 = t.c - t.a;
        const Vector3 pv = ray.direction.Cross(e2);
        const float det = e1.Dot(pv);
        // A determinant near zero means a ray parallel to the triangle or a triangle without area.
        // Taking the absolute value keeps both sides hittable.
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1.0f / det;
        const Vector3 tv = ray.origin - t.a;
        const float u = tv.Dot(pv) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vector3 qv = tv.Cross(e1);
        const float v = ray.direction.Dot(qv) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float d = e2.Dot(qv) * inv;
        if (d > 0.0f && d < best) {
            best = d;
            found = &t;
            // For a shadow ray any blocker will do, so the hit returned need not be the nearest.
            if (ray.kind == RAY_SHADOW)
                break;
        }
    }
    if (!found)
        return false;
    hit.transform = nullptr;
    // The pointer refers to the soup's own shader, so hits must not outlive the soup.
    hit.shader = &m_Shader;
    hit.t = best;
    hit.geometricNormal = hit.shadingNormal = found->normal;
    hit.color = found->color;
    if (surfaceId)
        *surfaceId = found->id;
    return true;
}

} // namespace Zint::Test

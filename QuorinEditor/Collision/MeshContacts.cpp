/*
 * Finds contacts between a triangle mesh and a box, sphere or cylinder. Each query checks the
 * object kinds, collects candidate face indices into a fixed local array, and fetches the corners
 * of those faces in world space before measuring them. For boxes, a generator shared by the
 * candidate faces runs a separating-axis test per triangle and appends clipped contact points to
 * the caller's array until it is full. Spheres and cylinders instead blend their faces into a
 * single contact. Normals point the way the first object of the contact must move to separate the
 * pair.
 */
#include "Collision/MeshContacts.h"

#include <ode/odemath.h>

#include <cfloat>
#include <cmath>

#include "Collision/CollisionDispatch.h"
#include "Collision/CollisionMath.h"
#include "Collision/CollisionMesh.h"
#include "Collision/DistanceQueries.h"
#include "Collision/VolumeColliders.h"

namespace Zint {

using namespace ColMath;

// A vector that ODE cannot normalise becomes the x axis, so callers get a unit vector even for a
// zero-length edge.
Vector3 SafeNormalize(const Vector3& v)
{
    dVector3 a = {v.x, v.y, v.z, 0};
    if (!dSafeNormalize3(a))
        return Vector3(1.0f, 0.0f, 0.0f);
    return Vector3(float(a[0]), float(a[1]), float(a[2]));
}

namespace {

// Clipping a convex polygon by one plane adds at most one corner. A box face has 4 corners and
// meets 4 planes, a triangle has 3 and meets 5, so both stay within 8.
constexpr int kMaxClipPoints = 9;

// Keeps the part of the polygon with n . p + d >= 0.
int ClipPolygonToPlane(const Vector3* in, int n, Vector3* out, const Vector3& normal, float d)
{
    int m = 0;
    for (int i = 0; i < n; ++i) {
        // Walks the edges from prev to cur, wrapping from the last corner to the first. in and out
        // must be different arrays, because out is written while in is still being read.
        const Vector3& prev = in[i == 0 ? n - 1 : i - 1];
        const Vector3& cur = in[i];
        const float d0 = normal.Dot(prev) + d, d1 = normal.Dot(cur) + d;
        if (d0 >= 0.0f && m < kMaxClipPoints)
            out[m++] = prev;
        // Needs strictly opposite signs: a corner lying on the plane is already kept by the test
        // above and must not be added twice. With d0 = 1 and d1 = -3 the cut is 1/4 of the way
        // from prev to cur.
        if (((d0 > 0.0f && d1 < 0.0f) || (d0 < 0.0f && d1 > 0.0f)) && m < kMaxClipPoints)
            out[m++] = prev - (prev - cur) * (d0 / (d0 - d1));
    }
    return m;
}

// ua and ub must have unit length, since 1 - u * u stands for the determinant. Parallel lines have
// no unique pair and return the two base points.
void ClosestPointsOnTwoLines(const Vector3& pa, const Vector3& ua, const Vector3& pb, const Vector3& ub, float& ta,
                             float& tb)
{
    const Vector3 w = pb - pa;
    const float u = ua.Dot(ub), q1 = ua.Dot(w), q2 = -ub.Dot(w);
    const float den = 1.0f - u * u;
    if (den > 0.0f) {
        ta = (q1 + u * q2) / den;
        tb = (u * q1 + q2) / den;
    } else {
        ta = tb = 0.0f;
    }
}

}  // namespace

// The contact array belongs to the caller and needs room for maxContacts entries. The axes must be
// orthonormal, because depths along them are not rescaled.
BoxTriangleContacts::BoxTriangleContacts(const Vector3& centre, const Vector3 axes[3], const Vector3& half,
                                         CollisionContact* contacts, int maxContacts, const CollisionObject* first,
                                         const CollisionObject* second)
    : m_B(centre), m_A{axes[0], axes[1], axes[2]}, m_H{half.x, half.y, half.z}, m_Contacts(contacts),
      m_Max(maxContacts), m_First(first), m_Second(second)
{
}

// Contacts beyond the capacity are dropped silently. The count carries over between triangles, so
// one generator can gather a whole mesh.
void BoxTriangleContacts::Add(const Vector3& pos, const Vector3& normal, float depth)
{
    if (m_Count >= m_Max)
        return;
    m_Contacts[m_Count++] = CollisionContact{pos, normal, depth, m_First, m_Second};
}

// Looks for the axis of least overlap among 13 candidates and returns without a contact as soon as
// one separates the shapes. The winning axis decides how contacts are built: box face clipped to
// the triangle, triangle clipped to a box face, or a single edge-edge point. bestNormal points
// from the box toward the triangle.
void BoxTriangleContacts::TestBoxTriangle(const Vector3& P0, const Vector3& P1, const Vector3& P2)
{
    if (m_Count >= m_Max)
        return;
    const Vector3 E[3] = {P1 - P0, P2 - P0, (P2 - P0) - (P1 - P0)};
    const Vector3 N = E[0].Cross(E[1]);
    const Vector3 D = P0 - m_B;
    const float nLen = N.GetLength();

    float bestDepth = FLT_MAX;
    int bestAxis = 0;
    Vector3 bestNormal;

    // 1: the triangle's normal (one-sided: a box behind the face counts as sunk into it).
    {
        // p is the plane's offset from the box centre along N, and r the box's reach along N, both
        // scaled by |N|. With a unit N, r = 1 and the centre 0.4 in front of the face, p = -0.4
        // and the depth is 0.6.
        const float p = N.Dot(D);
        const float r = std::fabs(N.Dot(m_A[0])) * m_H[0] + std::fabs(N.Dot(m_A[1])) * m_H[1] +
                        std::fabs(N.Dot(m_A[2])) * m_H[2];
        if (r + p < 0.0f)
            return;
        // A triangle without area has no normal to offer; the other axes still decide.
        if (nLen > 0.0f) {
            const float depth = (r + p) / nLen;
            if (depth < bestDepth) {
                bestDepth = depth;
                bestAxis = 1;
                bestNormal = N * (-1.0f / nLen);
            }
        }
    }
    // Projection of the triangle and box on an axis: depth and signed normal, false when apart.
    auto axisTest = [&](const Vector3& L, float boxRadius, float& depth, Vector3& normal) {
        const float q0 = L.Dot(D), q1 = q0 + L.Dot(E[0]), q2 = q0 + L.Dot(E[1]);
        const float mn = std::fmin(q0, std::fmin(q1, q2)), mx = std::fmax(q0, std::fmax(q1, q2));
        // The box covers [-boxRadius, boxRadius] and the triangle [mn, mx]. For radius 1 and a
        // triangle over [0.7, 3], dmin is 0.3 and dmax 4, so the shapes part soonest along +L with
        // depth 0.3.
        const float dmin = boxRadius - mn, dmax = mx + boxRadius;
        if (dmin < 0.0f || dmax < 0.0f)
            return false;
        if (dmin > dmax) {
            depth = dmax;
            normal = L * -1.0f;
        } else {
            depth = dmin;
            normal = L;
        }
        return true;
    };
    // 2 to 4: the box axes.
    for (int i = 0; i < 3; ++i) {
        float depth;
        Vector3 normal;
        if (!axisTest(m_A[i], m_H[i], depth, normal))
            return;
        if (depth < bestDepth) {
            bestDepth = depth;
            bestAxis = 2 + i;
            bestNormal = normal;
        }
    }
    // 5 to 13: box axis x triangle edge; taken only when clearly better.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vector3 L = m_A[i].Cross(E[j]);
            // L is perpendicular to axis i, so that axis adds nothing to the radius.
            float rad = 0.0f;
            for (int m = 0; m < 3; ++m)
                if (m != i)
                    rad += std::fabs(L.Dot(m_A[m])) * m_H[m];
            float depth;
            Vector3 normal;
            if (!axisTest(L, rad, depth, normal))
                return;
            const float len = L.GetLength();
            if (len > 0.0f) {
                // L is not a unit vector, so depth and normal are scaled only now; the overlap
                // signs did not need it. A box axis parallel to the edge gives length 0 and no
                // candidate.
                depth /= len;
                normal = normal * (1.0f / len);
                // With a best depth of 0.3 an edge pair must get below 0.2 to win. This favours
                // the face cases, which can give several contact points instead of one.
                if (1.5f * depth < bestDepth) {
                    bestDepth = depth;
                    // Packs both indices into one number: i = 2, j = 1 gives 12, which the edge
                    // case unpacks as 7 / 3 = 2 and 7 % 3 = 1.
                    bestAxis = 5 + 3 * i + j;
                    bestNormal = normal;
                }
            }
        }
    if (bestAxis == 0)
        return;

    if (bestAxis == 1) {
        // The box face most opposed to the triangle normal, clipped to the triangle's prism.
        const Vector3 N2 = bestNormal * -1.0f;
        const float m[3] = {N2.Dot(m_A[0]), N2.Dot(m_A[1]), N2.Dot(m_A[2])};
        int k;
        if (std::fabs(m[2]) >= std::fmax(std::fabs(m[0]), std::fabs(m[1])))
            k = 2;
        else
            k = std::fabs(m[0]) >= std::fabs(m[1]) ? 0 : 1;
        // j and l are the two axes that span the chosen box face.
        const int j = k == 0 ? 1 : 0, l = k == 2 ? 1 : 2;
        // Centre of the box face that looks toward the triangle, relative to P0. If axis k runs
        // along the triangle normal, that is the face on its negative side.
        const Vector3 c = m[k] > 0.0f ? (m_B - P0) - m_A[k] * m_H[k] : (m_B - P0) + m_A[k] * m_H[k];
        const Vector3 hj = m_A[j] * m_H[j], hl = m_A[l] * m_H[l];
        // The corners go round the face in order, as the clipper treats neighbouring entries as
        // polygon edges.
        Vector3 a[kMaxClipPoints] = {c + hj - hl, c - hj - hl, c - hj + hl, c + hj + hl};
        Vector3 b[kMaxClipPoints];
        const Vector3 n = N * (1.0f / nLen);
        // n x edge points into the triangle, so clipping with these three planes keeps what lies
        // over its interior.
        Vector3 e0 = n.Cross(P1 - P0), e1 = n.Cross(P2 - P1), e2 = n.Cross(P0 - P2);
        e0.Normalize();
        e1.Normalize();
        e2.Normalize();
        // Keeps the part of the box face at or below the triangle's plane. The planes through P0
        // have offset 0 because the points are relative to P0; the edge P1 P2 misses P0 and needs
        // its own offset. The buffers alternate, and the fourth pass ends in a.
        int cnt = ClipPolygonToPlane(a, 4, b, n * -1.0f, 0.0f);
        cnt = ClipPolygonToPlane(b, cnt, a, e0, 0.0f);
        cnt = ClipPolygonToPlane(a, cnt, b, e1, e1.Dot(P0 - P2));
        cnt = ClipPolygonToPlane(b, cnt, a, e2, 0.0f);
        for (int q = 0; q < cnt; ++q)
            Add(P0 + a[q], bestNormal, -std::fmin(N2.Dot(a[q]), 0.0f));
        return;
    }
    if (bestAxis <= 4) {
        // A box face: the triangle clipped to the face's slab.
        const Vector3& N2 = bestNormal;
        const int k = bestAxis - 2;
        const int j = k == 0 ? 1 : 0, l = k == 2 ? 1 : 2;
        Vector3 a[kMaxClipPoints] = {P0 - m_B, P1 - m_B, P2 - m_B};
        Vector3 b[kMaxClipPoints];
        // First drops what lies outside the contact face, then trims to the two side slabs. Five
        // passes leave the result in b.
        int cnt = ClipPolygonToPlane(a, 3, b, N2 * -1.0f, m_H[k]);
        cnt = ClipPolygonToPlane(b, cnt, a, m_A[j], m_H[j]);
        cnt = ClipPolygonToPlane(a, cnt, b, m_A[j] * -1.0f, m_H[j]);
        cnt = ClipPolygonToPlane(b, cnt, a, m_A[l], m_H[l]);
        cnt = ClipPolygonToPlane(a, cnt, b, m_A[l] * -1.0f, m_H[l]);
        for (int q = 0; q < cnt; ++q)
            Add(m_B + b[q], N2, -std::fmin(N2.Dot(b[q]) - m_H[k], 0.0f));
        return;
    }
    // Edge with edge: one contact midway between the two lines.
    Vector3 corner = m_B;
    // Moves to the box corner furthest along the normal. On axis i the sign does not matter,
    // because the line through the corner runs along that axis.
    for (int m = 0; m < 3; ++m)
        corner = corner + m_A[m] * (bestNormal.Dot(m_A[m]) > 0.0f ? m_H[m] : -m_H[m]);
    const int i = (bestAxis - 5) / 3, e = (bestAxis - 5) % 3;
    // A corner that lies on the chosen edge: P0 for P1 - P0, P2 for P2 - P0 and P1 for P2 - P1.
    const Vector3 through = e == 0 ? P0 : (e == 1 ? P2 : P1);
    const Vector3 dir = SafeNormalize(E[e]);
    float ta, tb;
    ClosestPointsOnTwoLines(corner, m_A[i], through, dir, ta, tb);
    Add(((corner + m_A[i] * ta) + (through + dir * tb)) * 0.5f, bestNormal, bestDepth);
}

namespace {

// The cast is unchecked, so the kind must have been tested before.
const CollisionMesh& MeshOf(const CollisionObject* o) { return *static_cast<const CollisionMesh*>(o); }

// Reads three 16-bit vertex indices per face; a mesh without a transform is taken to be in world
// space already.
void WorldFace(const CollisionMesh& mesh, uint32_t face, Vector3& a, Vector3& b, Vector3& c)
{
    const uint16_t* f = mesh.Faces + 3 * face;
    a = mesh.Vertices[f[0]];
    b = mesh.Vertices[f[1]];
    c = mesh.Vertices[f[2]];
    if (mesh.Transform) {
        a = mesh.Transform->TransformPoint(a);
        b = mesh.Transform->TransformPoint(b);
        c = mesh.Transform->TransformPoint(c);
    }
}

int BoxFaces(const CollisionObject* box, const CollisionObject* mesh, uint32_t* faces, int maxFaces)
{
    // Size is the full extent of the box, whereas the query takes half extents.
    const Vector3 half = static_cast<const CollisionBox*>(box)->Size * 0.5f;
    return CollideBoxMesh(half, box->Transform, MeshOf(mesh), faces, maxFaces);
}

}  // namespace

bool TestBoxMesh(const CollisionObject* box, const CollisionObject* mesh)
{
    if (!ZINT_CHECK_TEXT(IsKind(box, COLOBJ_CLASSID_BOX), "obj1->ClassID == COLOBJ_CLASSID_BOX") ||
        !ZINT_CHECK_TEXT(IsKind(mesh, COLOBJ_CLASSID_MESH), "obj2->ClassID == COLOBJ_CLASSID_MESH"))
        return false;
    // Room for one face is enough for a yes or no answer.
    uint32_t face = 0;
    return BoxFaces(box, mesh, &face, 1) > 0;
}

int QueryBoxMeshFaces(const CollisionObject* box, const CollisionObject* mesh, int maxFaces, Vector3* normals)
{
    if (!ZINT_CHECK_TEXT(IsKind(box, COLOBJ_CLASSID_BOX), "obj1->ClassID == COLOBJ_CLASSID_BOX") ||
        !ZINT_CHECK_TEXT(IsKind(mesh, COLOBJ_CLASSID_MESH), "obj2->ClassID == COLOBJ_CLASSID_MESH") ||
        !ZINT_CHECK(normals))
        return 0;
    // Caps the request below the size of the local face array. normals needs room for as many
    // entries as are asked for.
    if (!ZINT_CHECK_TEXT(maxFaces < kMaxMeshContactFaces, "maxc<16"))
        maxFaces = kMaxMeshContactFaces - 1;
    uint32_t faces[kMaxMeshContactFaces];
    const int n = BoxFaces(box, mesh, faces, maxFaces);
    const CollisionMesh& m = MeshOf(mesh);
    for (int k = 0; k < n; ++k) {
        Vector3 nrm;
        if (m.FaceNormals) {
            nrm = m.FaceNormals[faces[k]];
            if (m.Transform)
                nrm = m.Transform->TransformVector(nrm);
        } else {
            const uint16_t* f = m.Faces + 3 * faces[k];
            // Without stored normals the winding order gives the direction, and the result is
            // normalised after the transform.
            nrm = (m.Vertices[f[1]] - m.Vertices[f[0]]).Cross(m.Vertices[f[2]] - m.Vertices[f[0]]);
            if (m.Transform)
                nrm = m.Transform->TransformVector(nrm);
            nrm.Normalize();
        }
        normals[k] = nrm;
    }
    return n;
}

int CollideMeshBox(const CollisionObject* mesh, const CollisionObject* box, int maxContacts, CollisionContact* c)
{
    if (!ZINT_CHECK_TEXT(IsKind(box, COLOBJ_CLASSID_BOX), "obj2->ClassID == COLOBJ_CLASSID_BOX") ||
        !ZINT_CHECK_TEXT(IsKind(mesh, COLOBJ_CLASSID_MESH), "obj1->ClassID == COLOBJ_CLASSID_MESH") || !ZINT_CHECK(c))
        return 0;
    if (!ZINT_CHECK_TEXT(maxContacts < kMaxMeshContactFaces, "MaxContacts<16"))
        maxContacts = kMaxMeshContactFaces - 1;
    uint32_t faces[kMaxMeshContactFaces];
    const int n = BoxFaces(box, mesh, faces, maxContacts);
    if (n == 0)
        return 0;
    const Matrix& t = box->Transform ? *box->Transform : CollisionIdentity();
    // The rows serve as the box's unit axes, so the transform must not carry scale.
    const Vector3 axes[3] = {t.GetRow(0), t.GetRow(1), t.GetRow(2)};
    const Vector3 half = static_cast<const CollisionBox*>(box)->Size * 0.5f;
    BoxTriangleContacts gen(t.GetTranslation(), axes, half, c, maxContacts, mesh, box);
    const CollisionMesh& m = MeshOf(mesh);
    // One triangle can add several contacts, so the contact limit can be reached before the faces
    // run out.
    for (int k = 0; k < n && gen.Count() < maxContacts; ++k) {
        Vector3 a, b, cc;
        WorldFace(m, faces[k], a, b, cc);
        gen.TestBoxTriangle(a, b, cc);
    }
    return gen.Count();
}

// Returns 0 or 1: whatever number of faces is touched, one contact is written to c[0].
int CollideSphereMeshContacts(const CollisionObject* sphere, const CollisionObject* mesh, int maxContacts,
                              CollisionContact* c)
{
    if (!ZINT_CHECK_TEXT(IsKind(sphere, COLOBJ_CLASSID_SPHERE), "obj1->ClassID == COLOBJ_CLASSID_SPHERE") ||
        !ZINT_CHECK_TEXT(IsKind(mesh, COLOBJ_CLASSID_MESH), "obj2->ClassID == COLOBJ_CLASSID_MESH") ||
        !ZINT_CHECK_TEXT(sphere->Transform, "tsphere") || !ZINT_CHECK(c))
        return 0;
    if (maxContacts > kMaxMeshContactFaces)
        maxContacts = kMaxMeshContactFaces;
    const Vector3 s = sphere->Transform->GetTranslation();
    const float r = static_cast<const CollisionSphere*>(sphere)->Radius;
    uint32_t faces[kMaxMeshContactFaces];
    const CollisionMesh& m = MeshOf(mesh);
    const int n = CollideSphereMesh(s, r, m, faces, maxContacts);
    // One penetration per face, merged: the mean position and the depth-weighted normal.
    Vector3 sumPos(0, 0, 0), sumV(0, 0, 0);
    int made = 0;
    CollisionContact single;
    for (int k = 0; k < n && made < maxContacts; ++k) {
        Vector3 p0, p1, p2;
        WorldFace(m, faces[k], p0, p1, p2);
        Vector3 front = (p1 - p0).Cross(p2 - p0);
        front.Normalize();
        if (front.Dot(s) - front.Dot(p0) < 0.0f)
            continue;  // the centre lies behind the face
        float st = 0.0f, tt = 0.0f;
        // st and tt weight p1 and p2, and the remainder weights p0, which gives the closest point
        // on the face below.
        const float sq = SqrDistPointTriangleParams(s, p0, p1 - p0, p2 - p0, &st, &tt);
        const float dist = std::sqrt(std::fabs(sq));
        if (dist > r)
            continue;
        const Vector3 pos = p0 * (1.0f - st - tt) + p1 * st + p2 * tt;
        // Registered as (sphere, mesh): the sphere is the first object, and the normal points from
        // the face toward it, so that moving the sphere along it separates the pair.
        const Vector3 normal = front;
        const float depth = std::fmax(r - dist, 0.0f);
        single = CollisionContact{pos, normal, depth, sphere, mesh};
        sumPos += pos;
        sumV += normal * depth;
        ++made;
    }
    if (made == 0)
        return 0;
    if (made > 1) {
        single.Position = sumPos * (1.0f / float(made));
        // The merged depth is |sumV| / sqrt(made). Two faces of depth 0.2 give 0.2 when their
        // normals are perpendicular and about 0.283 when they agree. The last face's normal is
        // passed along as the alternative to sumV's direction.
        single.Depth = std::sqrt(sumV.GetSquaredLength() / float(made));
        single.Normal = UnitOr(sumV, single.Normal);
    }
    c[0] = single;
    return 1;
}

// Handles the cylinder as a capsule: its axis segment, of the full length, is tested with the
// radius around it, so the ends act as round caps. At most one merged contact is written.
int CollideMeshCylinder(const CollisionObject* mesh, const CollisionObject* cylinder, int maxContacts,
                        CollisionContact* c)
{
    if (!ZINT_CHECK_TEXT(IsKind(mesh, COLOBJ_CLASSID_MESH), "obj1->ClassID == COLOBJ_CLASSID_MESH") ||
        !ZINT_CHECK_TEXT(IsKind(cylinder, COLOBJ_CLASSID_CYLINDER), "obj2->ClassID == COLOBJ_CLASSID_CYLINDER") ||
        !ZINT_CHECK_TEXT(cylinder->Transform, "cyl->Transform") || !ZINT_CHECK(c))
        return 0;
    const auto* cyl = static_cast<const CollisionCylinder*>(cylinder);
    if (!ZINT_CHECK_TEXT(cyl->Axis >= 0 && cyl->Axis < 3, "0"))
        return 0;
    Vector3 local(0, 0, 0);
    (cyl->Axis == 0 ? local.x : cyl->Axis == 1 ? local.y : local.z) = cyl->Length * 0.5f;
    const Vector3 a = cylinder->Transform->TransformPoint(local);
    const Vector3 b = cylinder->Transform->TransformPoint(local * -1.0f);
    if (maxContacts > kMaxMeshContactFaces)
        maxContacts = kMaxMeshContactFaces;
    uint32_t faces[kMaxMeshContactFaces];
    const CollisionMesh& m = MeshOf(mesh);
    const int n = CollideCapsuleMesh(a, b, cyl->Radius, nullptr, m, faces, maxContacts);
    Vector3 P(0, 0, 0), V(0, 0, 0);
    int count = 0;
    for (int k = 0; k < n; ++k) {
        Vector3 p0, p1, p2;
        WorldFace(m, faces[k], p0, p1, p2);
        float r = 0.0f, s = 0.0f, t = 0.0f;
        const float sq = SqrDistSegmentTriangleParams(a, b, p0, p1 - p0, p2 - p0, &r, &s, &t);
        // Written as a negated comparison so that a NaN distance also skips the face; the depth
        // test below does the same.
        if (!(sq <= cyl->Radius * cyl->Radius))
            continue;
        // The edges are crossed in reverse order, so the normal points to the back of the face,
        // the way the mesh has to move.
        Vector3 nrm = (p2 - p0).Cross(p1 - p0);
        nrm.Normalize();
        // For radius 1 and a closest axis point 0.4 in front of the face, the depth is -0.4 + 1 =
        // 0.6.
        const float depth = nrm.Dot(PointOnSegment(a, b, r)) - nrm.Dot(p0) + cyl->Radius;
        if (!(depth >= 0.0f))
            continue;
        const Vector3 next = V + nrm * depth;
        // A face that would cancel the running sum down to a length of 0.01 or less is left out
        // and V keeps its value. Once count is above 0, V is therefore long enough to divide by
        // its length.
        if (next.GetSquaredLength() > 0.0001f) {
            ++count;
            P += p0 * (1.0f - s - t) + p1 * s + p2 * t;
            V = next;
        }
    }
    if (count == 0)
        return 0;
    const float len = V.GetLength();
    // The depth is the length of the summed vector over the face count: two faces with the same
    // normal and depth 0.2 give 0.4 / 2 = 0.2.
    c[0] = CollisionContact{P * (1.0f / float(count)), V * (1.0f / len), len / float(count), mesh, cylinder};
    return 1;
}

}  // namespace Zint

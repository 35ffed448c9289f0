// Pairs of spheres, boxes, planes and rays. Box axes are the rows of the box's matrix.
#include <cmath>
#include <limits>

#include "Collision/CollisionMath.h"
#include "Collision/CollisionPairs.h"
#include "Kernel/Report.h"

namespace Zint {

using namespace ColMath;

namespace {

// The box's centre, unit axes (rows) and half extents.
struct BoxFrame {
    Vector3 Centre;
    Vector3 Axis[3];
    // Half of CollisionBox::Size, which holds full edge lengths. Box coordinates measured from
    // Centre therefore run from -Half[i] to +Half[i].
    float Half[3];
};

// Dereferences box.Transform without a test, so the pair functions check it before calling. The
// rows are used as they are: the dot products taken with them are distances only while the matrix
// carries no scale.
BoxFrame ReadBox(const CollisionBox& box)
{
    const Matrix& t = *box.Transform;
    return BoxFrame{Translation(t),
                    {Row(t, 0), Row(t, 1), Row(t, 2)},
                    {box.Size.x * 0.5f, box.Size.y * 0.5f, box.Size.z * 0.5f}};
}

// Clamps the sphere centre into the box. q is the clamped point relative to the box centre,
// t the (clamped) box coordinates; returns true when the centre lies outside the box.
bool ClampToBox(const BoxFrame& b, const Vector3& p, float t[3], Vector3& q)
{
    bool outside = false;
    q = Vector3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        // p must already be relative to the box centre, so this dot product is its coordinate
        // along axis i.
        float ti = Dot(p, b.Axis[i]);
        // Strict comparisons, so a point exactly on a face counts as inside. With half sizes of 1,
        // p = (3, 0.5, 0) gives t = (1, 0.5, 0) and returns true.
        if (ti < -b.Half[i]) {
            ti = -b.Half[i];
            outside = true;
        } else if (ti > b.Half[i]) {
            ti = b.Half[i];
            outside = true;
        }
        t[i] = ti;
        // Rebuilds the clamped point in world orientation, still relative to the box centre;
        // callers add b.Centre to get a world position.
        q = q + b.Axis[i] * ti;
    }
    return outside;
}

// The slab walk of a ray against a box. Returns false for no hit within [0, length];
// otherwise alpha and the normal of the face hit (against the ray's travel).
bool RayBoxHit(const CollisionRay& ray, const CollisionBox& box, float& alpha, Vector3& normal)
{
    const BoxFrame b = ReadBox(box);
    const Vector3 o = Translation(*ray.Transform);
    const Vector3 d = RayDirection(*ray.Transform);
    const Vector3 rel = o - b.Centre;

    float s[3], v[3], sign[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = Dot(rel, b.Axis[i]);
        v[i] = Dot(d, b.Axis[i]);
        // Mirrors the axes on which the ray runs backwards, so that v is never negative and the
        // ray enters each slab at -Half and leaves it at +Half. sign keeps what the mirroring
        // loses: a ray travelling along +axis gets the normal -axis, one travelling along -axis
        // gets +axis.
        if (v[i] < 0.0f) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = 1.0f;
        } else {
            sign[i] = -1.0f;
        }
    }
    // Rejects a start that is past the far face, or short of the near face with no motion towards
    // it. An axis with v == 0 that survives has its start between the two faces, which is why the
    // slab loop may skip it and avoid dividing by zero.
    for (int i = 0; i < 3; ++i)
        if ((s[i] < -b.Half[i] && v[i] <= 0.0f) || s[i] > b.Half[i])
            return false;
    // A zero direction cuts no slab and would leave lo and hi infinite.
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
        return false;

    // lo becomes the last entry into a slab and hi the first exit from one; nlo and nhi remember
    // the axis responsible, which later picks the normal. With Half 1, a start at -5 and unit
    // speed along one axis, lo = 4 and hi = 6, so the hit is at 4.
    float lo = -std::numeric_limits<float>::infinity();
    float hi = std::numeric_limits<float>::infinity();
    int nlo = 0, nhi = 0;
    for (int i = 0; i < 3; ++i) {
        if (v[i] == 0.0f)
            continue;
        float k = (-b.Half[i] - s[i]) / v[i];
        if (k > lo) {
            lo = k;
            nlo = i;
        }
        k = (b.Half[i] - s[i]) / v[i];
        if (k < hi) {
            hi = k;
            nhi = i;
        }
    }
    // One slab is left before another is entered, so the ray passes beside the box.
    if (lo > hi)
        return false;
    int m;
    // A negative lo means the start is inside the box; the exit face is then reported, with a
    // normal that points inwards, still against the travel.
    if (lo >= 0.0f) {
        alpha = lo;
        m = nlo;
    } else {
        alpha = hi;
        m = nhi;
    }
    // Written as a negated range test so that a NaN alpha is also rejected.
    if (!(alpha >= 0.0f && alpha <= ray.Length))
        return false;
    normal = b.Axis[m] * sign[m];
    return true;
}

// The ray-sphere root (entry point, or exit point from inside); false when there is none in [0, length].
bool RaySphereAlpha(const Vector3& q, const Vector3& d, float radius, float length, bool exitMode, float& alpha,
                    float& e)
{
    // Solves |q + d * alpha| = radius, where q is the ray start relative to the sphere centre.
    // With d of unit length this is alpha² + 2b·alpha + e = 0, with roots -b ± sqrt(b² - e). For q
    // = (-5, 0, 0), d = (1, 0, 0) and radius 2: b = -5, e = 21, the root term is 2, so entry is at
    // 3 and exit at 7.
    const float b = Dot(q, d);
    // Negative when the ray starts inside the sphere. It is handed back because RaySphereContact
    // needs it to orient the normal.
    e = LengthSq(q) - radius * radius;
    float k = b * b - e;
    if (!(k >= 0.0f))
        return false;
    k = std::sqrt(k);
    // Exit mode from outside takes the far root directly. An inside start needs no case of its
    // own: its near root is negative, so the other branch falls through to the far root as well.
    if (exitMode && e >= 0.0f) {
        alpha = -b + k;
        if (alpha < 0.0f)
            return false;
    } else {
        alpha = -b - k;
        if (alpha < 0.0f) {
            alpha = -b + k;
            if (alpha < 0.0f)
                return false;
        }
    }
    // The length is tested only against the root chosen, so a ray that starts inside and ends
    // before the surface gives no hit.
    return alpha <= length;
}


}  // namespace

// Fills position, normal and depth but not Object1 and Object2, which the caller must set. Returns
// the number of contacts, 0 or 1.
int SphereSphereContact(const Vector3& c1, float r1, const Vector3& c2, float r2, CollisionContact* contact)
{
    const Vector3 delta = c1 - c2;
    const float dist = Length(delta);
    // Spheres that just touch are a contact of depth 0. The negated form also turns away a NaN
    // distance.
    if (!(dist <= r1 + r2))
        return 0;
    // Coincident centres give no direction, and 1 / dist below would divide by zero, so a fixed x
    // normal stands in.
    if (dist <= 0.0f) {
        contact->Position = c1;
        contact->Normal = Vector3(1.0f, 0.0f, 0.0f);
        contact->Depth = r1 + r2;
        return 1;
    }
    const Vector3 n = delta * (1.0f / dist);
    // The middle of the overlap. Measured along n from c1, the facing surfaces lie at -r1 and r2 -
    // dist, and this is their mean. With r1 = 2, r2 = 1 and dist = 2 the offset is -1.5 and the
    // depth 1. The normal points from the second sphere to the first.
    contact->Position = c1 + n * ((r2 - r1 - dist) * 0.5f);
    contact->Normal = n;
    contact->Depth = r1 + r2 - dist;
    return 1;
}

// Leaves Object1 and Object2 to the caller, as SphereSphereContact does. Depth receives the
// distance along the ray, not a penetration.
int RaySphereContact(const Vector3& centre, CollisionContact* contact, const CollisionRay* ray, float radius,
                     bool exitMode)
{
    const Vector3 o = Translation(*ray->Transform);
    const Vector3 d = RayDirection(*ray->Transform);
    float alpha = 0.0f, e = 0.0f;
    if (!RaySphereAlpha(o - centre, d, radius, ray->Length, exitMode, alpha, e))
        return 0;
    const Vector3 pos = o + d * alpha;
    // Starting inside, or asking for the exit, meets the surface from within, so the outward
    // normal is turned towards the centre.
    const float sign = (e < 0.0f || exitMode) ? -1.0f : 1.0f;
    contact->Position = pos;
    // A sphere of (nearly) zero radius has no usable surface normal: take the one against the ray.
    contact->Normal = UnitOr((pos - centre) * sign, d * -1.0f);
    contact->Depth = alpha;
    return 1;
}

int CollideSphereSphere(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    // The kind checks must stay ahead of the static_casts, which do no checking themselves.
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_SPHERE) || !CHECK_KIND(o2, COLOBJ_CLASSID_SPHERE) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    const auto* s1 = static_cast<const CollisionSphere*>(o1);
    const auto* s2 = static_cast<const CollisionSphere*>(o2);
    // Set before the test, so these two fields are overwritten even when 0 is returned.
    c->Object1 = o1;
    c->Object2 = o2;
    return SphereSphereContact(Translation(*o1->Transform), s1->Radius, Translation(*o2->Transform), s2->Radius, c);
}

bool TestSphereSphere(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_SPHERE) || !CHECK_KIND(o2, COLOBJ_CLASSID_SPHERE) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return false;
    const float r = static_cast<const CollisionSphere*>(o1)->Radius + static_cast<const CollisionSphere*>(o2)->Radius;
    // Same closed comparison as SphereSphereContact, so touching spheres overlap here too.
    return r >= Length(Translation(*o1->Transform) - Translation(*o2->Transform));
}

int CollideSphereBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_SPHERE) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    const float radius = static_cast<const CollisionSphere*>(o1)->Radius;
    const BoxFrame b = ReadBox(*static_cast<const CollisionBox*>(o2));
    const Vector3 centre = Translation(*o1->Transform);
    const Vector3 p = centre - b.Centre;

    float t[3];
    Vector3 q;
    if (!ClampToBox(b, p, t, q)) {
        // Centre inside: push along the axis of the largest local coordinate (lower axis on ties).
        int m = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(t[i]) > std::fabs(t[m]))
                m = i;
        c->Position = centre;
        // A centre exactly at the middle of the box has all coordinates 0, which selects axis 0
        // and its negative direction.
        c->Normal = t[m] > 0.0f ? b.Axis[m] : b.Axis[m] * -1.0f;
        // Distance from the centre to the chosen face, plus the radius. With Half 2, a coordinate
        // of 1.5 and radius 0.5 the depth is 1.
        c->Depth = b.Half[m] - std::fabs(t[m]) + radius;
        c->Object1 = o1;
        c->Object2 = o2;
        return 1;
    }

    // Runs from the nearest box point to the sphere centre, so the normal points from the box
    // towards the sphere, the first object.
    const Vector3 r = p - q;
    const float rl = Length(r);
    const float depth = radius - rl;
    if (depth < 0.0f)
        return 0;
    // Centre a hair outside the surface: the face normal of the axis it is furthest out on.
    Vector3 faceNormal = b.Axis[0];
    // The centre is outside, so at least one axis has a positive excess and replaces the starting
    // values. With half sizes of 1 and p = (1.5, 1.2, 0) the excesses are 0.5, 0.2 and -1, which
    // picks axis 0.
    float excess = -1.0f;
    for (int i = 0; i < 3; ++i) {
        const float ti = Dot(p, b.Axis[i]);
        const float out = std::fabs(ti) - b.Half[i];
        if (out > excess) {
            excess = out;
            faceNormal = ti > 0.0f ? b.Axis[i] : b.Axis[i] * -1.0f;
        }
    }
    c->Position = q + b.Centre;
    c->Normal = UnitOr(r, faceNormal);
    c->Depth = depth;
    c->Object1 = o1;
    c->Object2 = o2;
    return 1;
}

bool TestSphereBox(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_SPHERE) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return false;
    const float radius = static_cast<const CollisionSphere*>(o1)->Radius;
    const BoxFrame b = ReadBox(*static_cast<const CollisionBox*>(o2));
    const Vector3 p = Translation(*o1->Transform) - b.Centre;
    float t[3];
    Vector3 q;
    // A centre within the box overlaps whatever the radius, matching the inside branch of
    // CollideSphereBox.
    if (!ClampToBox(b, p, t, q))
        return true;
    // Comparing squares spares the square root; equality counts as contact.
    return radius * radius - LengthSq(p - q) >= 0.0f;
}

int CollideSpherePlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_SPHERE) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform))
        return 0;
    const float radius = static_cast<const CollisionSphere*>(o1)->Radius;
    const auto* plane = static_cast<const CollisionPlane*>(o2);
    const Vector3 centre = Translation(*o1->Transform);
    // The plane is the set of points with Dot(Normal, x) = D, and the side below it is solid. This
    // is how far the sphere's lowest point lies beneath it: with D = 0, a centre at height 1.5 and
    // radius 2, the depth is 0.5. It is a true distance only for a unit Normal.
    const float depth = plane->D - Dot(plane->Normal, centre) + radius;
    if (!(depth >= 0.0f))
        return 0;
    // The lowest point of the sphere, which lies at or below the plane.
    c->Position = centre - plane->Normal * radius;
    c->Normal = plane->Normal;
    c->Depth = depth;
    c->Object1 = o1;
    c->Object2 = o2;
    return 1;
}

bool TestSpherePlane(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_SPHERE) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) ||
        !ZINT_CHECK(o1->Transform))
        return false;
    const auto* plane = static_cast<const CollisionPlane*>(o2);
    const float radius = static_cast<const CollisionSphere*>(o1)->Radius;
    return plane->D - Dot(plane->Normal, Translation(*o1->Transform)) + radius >= 0.0f;
}

int CollideBoxPlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_BOX) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform))
        return 0;
    const auto* box = static_cast<const CollisionBox*>(o1);
    const auto* plane = static_cast<const CollisionPlane*>(o2);
    const Matrix& t = *o1->Transform;
    const Vector3 axis[3] = {Row(t, 0), Row(t, 1), Row(t, 2)};
    const float size[3] = {box->Size.x, box->Size.y, box->Size.z};
    const Vector3 centre = Translation(t);
    const Vector3& n = plane->Normal;

    float A[3], B[3];
    for (int i = 0; i < 3; ++i) {
        // A[i] is the signed extent of the whole edge i along the normal. Its sign tells which end
        // of the edge is lower, its size B[i] how much the depth changes from one end to the
        // other.
        A[i] = Dot(n, axis[i]) * size[i];
        B[i] = std::fabs(A[i]);
    }
    // Half the sum of B is the reach of the box along the normal, so this is the depth of its
    // lowest corner. A box 6 high standing upright with its centre 2 above the plane gives 3 - 2 =
    // 1.
    float depth = plane->D + (B[0] + B[1] + B[2]) * 0.5f - Dot(n, centre);
    if (!(depth >= 0.0f))
        return 0;

    // At least one contact is written whatever maxContacts says, so c must have room for one;
    // three is the upper limit.
    const int wanted = maxContacts < 1 ? 1 : (maxContacts > 3 ? 3 : maxContacts);

    // The deepest corner.
    Vector3 p = centre;
    // Steps half an edge against the normal on each axis. An edge parallel to the plane (A == 0)
    // takes the plus side, and the loop that emits the further corners relies on the same A > 0
    // test.
    for (int i = 0; i < 3; ++i)
        p = A[i] > 0.0f ? p - axis[i] * (size[i] * 0.5f) : p + axis[i] * (size[i] * 0.5f);

    int count = 0;
    auto emit = [&](const Vector3& pos, float d) {
        c[count].Position = pos;
        c[count].Normal = n;
        c[count].Depth = d;
        c[count].Object1 = o1;
        c[count].Object2 = o2;
        ++count;
    };
    emit(p, depth);
    if (wanted == 1)
        return count;

    // The next corners lie along the two edges through p with the smallest projections.
    int k1, k2;
    // Sorts out the smallest and second smallest of B without a full sort: B = (3, 1, 2) gives k1
    // = 1 and k2 = 2. For a box resting flat, these are the two edges of its bottom face.
    if (B[0] < B[1]) {
        if (B[2] < B[0]) {
            k1 = 2;
            k2 = 0;
        } else {
            k1 = 0;
            k2 = B[1] < B[2] ? 1 : 2;
        }
    } else {
        if (B[2] < B[1]) {
            k1 = 2;
            k2 = 1;
        } else {
            k1 = 1;
            k2 = B[0] < B[2] ? 0 : 2;
        }
    }
    const int edges[2] = {k1, k2};
    for (int e = 0; e < wanted - 1; ++e) {
        const int k = edges[e];
        depth -= B[k];
        if (depth < 0.0f)
            break;
        // Goes back along the full edge, opposite to the step that led to p, and so lands on the
        // neighbouring corner.
        emit(A[k] > 0.0f ? p + axis[k] * size[k] : p - axis[k] * size[k], depth);
    }
    return count;
}

bool TestBoxPlane(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_BOX) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) ||
        !ZINT_CHECK(o1->Transform))
        return false;
    const auto* box = static_cast<const CollisionBox*>(o1);
    const auto* plane = static_cast<const CollisionPlane*>(o2);
    const Matrix& t = *o1->Transform;
    const float b = std::fabs(Dot(plane->Normal, Row(t, 0)) * box->Size.x) +
                    std::fabs(Dot(plane->Normal, Row(t, 1)) * box->Size.y) +
                    std::fabs(Dot(plane->Normal, Row(t, 2)) * box->Size.z);
    // The same depth that CollideBoxPlane computes, with the half size factored out of the sum, so
    // both agree on whether there is contact.
    return plane->D + b * 0.5f - Dot(plane->Normal, Translation(t)) >= 0.0f;
}

namespace {

// Ray-plane parameter; false for a parallel ray or a hit outside [0, length].
bool RayPlaneAlpha(const CollisionRay& ray, const CollisionPlane& plane, float& alpha, float& a)
{
    const Vector3 o = Translation(*ray.Transform);
    const float k = Dot(plane.Normal, RayDirection(*ray.Transform));
    // A ray lying within the plane is parallel too and gives no hit.
    if (k == 0.0f)
        return false;
    // Positive when the ray starts below the plane. CollideRayPlane uses the sign to choose the
    // side of the normal. With D = 0, a start at height 5 and a direction straight down, a = -5
    // and k = -1, so alpha = 5.
    a = plane.D - Dot(plane.Normal, o);
    alpha = a / k;
    return alpha >= 0.0f && alpha <= ray.Length;
}

}  // namespace

int CollideRayPlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform))
        return 0;
    const auto* ray = static_cast<const CollisionRay*>(o1);
    const auto* plane = static_cast<const CollisionPlane*>(o2);
    float alpha = 0.0f, a = 0.0f;
    if (!RayPlaneAlpha(*ray, *plane, alpha, a))
        return 0;
    c->Position = Translation(*o1->Transform) + RayDirection(*o1->Transform) * alpha;
    // Turns the normal to the side the ray starts from; a start exactly on the plane keeps the
    // plane's own normal.
    c->Normal = a > 0.0f ? plane->Normal * -1.0f : plane->Normal;
    c->Depth = alpha;
    c->Object1 = o1;
    c->Object2 = o2;
    return 1;
}

bool TestRayPlane(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) ||
        !ZINT_CHECK(o1->Transform))
        return false;
    float alpha = 0.0f, a = 0.0f;
    return RayPlaneAlpha(*static_cast<const CollisionRay*>(o1), *static_cast<const CollisionPlane*>(o2), alpha, a);
}

int CollideRaySphere(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_SPHERE) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    // Written before the test, so they change even without a hit.
    c->Object1 = o1;
    c->Object2 = o2;
    // Exit mode is off, so the near surface is reported; a ray starting inside still gets the far
    // one through RaySphereAlpha.
    return RaySphereContact(Translation(*o2->Transform), c, static_cast<const CollisionRay*>(o1),
                            static_cast<const CollisionSphere*>(o2)->Radius, false);
}

bool TestRaySphere(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_SPHERE) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return false;
    const auto* ray = static_cast<const CollisionRay*>(o1);
    const Vector3 q = Translation(*o1->Transform) - Translation(*o2->Transform);
    float alpha = 0.0f, e = 0.0f;
    // Uses the same root as CollideRaySphere, so the test and the contact function give the same
    // answer; alpha and e are dropped.
    return RaySphereAlpha(q, RayDirection(*o1->Transform), static_cast<const CollisionSphere*>(o2)->Radius,
                          ray->Length, false, alpha, e);
}

int CollideRayBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) ||
        !ZINT_CHECK(c) || !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    float alpha = 0.0f;
    Vector3 normal;
    if (!RayBoxHit(*static_cast<const CollisionRay*>(o1), *static_cast<const CollisionBox*>(o2), alpha, normal))
        return 0;
    c->Position = Translation(*o1->Transform) + RayDirection(*o1->Transform) * alpha;
    c->Normal = normal;
    // For rays the depth is the distance from the start to the hit, so a smaller value means a
    // nearer hit.
    c->Depth = alpha;
    c->Object1 = o1;
    c->Object2 = o2;
    return 1;
}

bool TestRayBox(const CollisionObject* o1, const CollisionObject* o2)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return false;
    float alpha = 0.0f;
    Vector3 normal;
    // The full slab walk is run and its hit data discarded, which keeps this answer in step with
    // CollideRayBox.
    return RayBoxHit(*static_cast<const CollisionRay*>(o1), *static_cast<const CollisionBox*>(o2), alpha, normal);
}

}  // namespace Zint

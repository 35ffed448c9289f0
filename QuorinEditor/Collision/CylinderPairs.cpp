// Capsule pairs (the collision kind "cylinder"): the axis segment swept by a sphere, against
// spheres, boxes, capsules and planes, and the ray-capsule contact.
#include <cmath>

#include "Collision/CollisionMath.h"
#include "Collision/CollisionPairs.h"

namespace Zint {

using namespace ColMath;

namespace {

// World-space working form of a CollisionCylinder: every point within Radius of the segment from
// Centre - Axis * Half to Centre + Axis * Half. Half leaves out the round ends, so Length 4 with
// Radius 1 gives Half 2 and a capsule 6 long from tip to tip.
struct Capsule {
    Vector3 Centre;
    Vector3 Axis;  // unit
    float Half;    // half the segment length
    float Radius;
};

// Fills cap from the cylinder record, or returns false and leaves cap unset when the axis index is
// out of range. Callers must have checked the class id and that Transform is not null, since both
// are relied on here.
bool ReadCapsule(const CollisionObject* o, Capsule& cap)
{
    const auto* cyl = static_cast<const CollisionCylinder*>(o);
    if (!ZINT_CHECK_TEXT(cyl->Axis >= 0 && cyl->Axis < 3, "cyl->Axis >= 0 && cyl->Axis < 3"))
        return false;
    cap.Centre = Translation(*o->Transform);
    // The matrix row serves directly as the unit axis, so the projections and quadratics below
    // hold only for a transform whose 3x3 part is not scaled.
    cap.Axis = Row(*o->Transform, cyl->Axis);
    cap.Half = cyl->Length * 0.5f;
    cap.Radius = cyl->Radius;
    return true;
}

// The closest points cp1 on segment a1a2 and cp2 on segment b1b2.
void ClosestSegmentPoints(const Vector3& a1, const Vector3& a2, const Vector3& b1, const Vector3& b2, Vector3& cp1,
                          Vector3& cp2)
{
    const Vector3 ea = a2 - a1;
    const Vector3 eb = b2 - b1;
    // Vertex-vertex.
    const Vector3 b1a1 = b1 - a1;
    // The da values are projections on ea and the db values on eb, each of a vector from an end of
    // a to an end of b. Their signs tell whether sliding an end along its own segment would bring
    // the two closer. Here b1 lies behind a1 and moving from b1 toward b2 only leads away, so the
    // two starts are closest.
    const float da1 = Dot(ea, b1a1), db1 = Dot(eb, b1a1);
    if (da1 <= 0.0f && db1 >= 0.0f) {
        cp1 = a1;
        cp2 = b1;
        return;
    }
    const Vector3 b2a1 = b2 - a1;
    const float da2 = Dot(ea, b2a1), db2 = Dot(eb, b2a1);
    if (da2 <= 0.0f && db2 <= 0.0f) {
        cp1 = a1;
        cp2 = b2;
        return;
    }
    const Vector3 b1a2 = b1 - a2;
    const float da3 = Dot(ea, b1a2), db3 = Dot(eb, b1a2);
    if (da3 >= 0.0f && db3 >= 0.0f) {
        cp1 = a2;
        cp2 = b1;
        return;
    }
    const Vector3 b2a2 = b2 - a2;
    const float da4 = Dot(ea, b2a2), db4 = Dot(eb, b2a2);
    if (da4 >= 0.0f && db4 <= 0.0f) {
        cp1 = a2;
        cp2 = b2;
        return;
    }
    // Edge-vertex.
    const float la = LengthSq(ea), lb = LengthSq(eb);
    // Zero-length segments must not be divided by. Their projections are all zero, so one of the
    // end tests or the edge-vertex test on the other segment settles them before the edge-edge
    // solution.
    if (la > 0.0f) {
        if (da1 >= 0.0f && da3 <= 0.0f) {
            // Foot of b1 on segment a, kept if moving along b from b1 gets no closer to it. With a
            // from (0,0,0) to (4,0,0) and b from (1,2,0) to (1,5,0), da1 = 4 and la = 16 give k =
            // 0.25 and cp1 = (1,0,0).
            const float k = da1 / la;
            if (Dot(eb, b1a1 - ea * k) >= 0.0f) {
                cp1 = a1 + ea * k;
                cp2 = b1;
                return;
            }
        }
        if (da2 >= 0.0f && da4 <= 0.0f) {
            const float k = da2 / la;
            if (Dot(eb, b2a1 - ea * k) <= 0.0f) {
                cp1 = a1 + ea * k;
                cp2 = b2;
                return;
            }
        }
    }
    // The same test with the roles swapped: a1 or a2 is projected on segment b. db1 is measured
    // from a1 to b1, hence the minus sign in k.
    if (db1 <= 0.0f && db2 >= 0.0f && lb > 0.0f) {
        const float k = -db1 / lb;
        if (Dot(ea, b1a1 * -1.0f - eb * k) >= 0.0f) {
            cp1 = a1;
            cp2 = b1 + eb * k;
            return;
        }
    }
    if (db3 <= 0.0f && db4 >= 0.0f && lb > 0.0f) {
        const float k = -db3 / lb;
        if (Dot(ea, b1a2 * -1.0f - eb * k) <= 0.0f) {
            cp1 = a2;
            cp2 = b1 + eb * k;
            return;
        }
    }
    // Edge-edge.
    const float k = Dot(ea, eb);
    const float det = la * lb - k * k;
    // det is la * lb times the squared sine of the angle between the segments, so it vanishes for
    // parallel ones and cannot be divided by.
    if (det <= 0.0f) {
        cp1 = a1;
        cp2 = b1;
        return;
    }
    // Solves the two conditions that the connecting line is perpendicular to both ea and eb. The
    // parameters are not clamped, because the cases above have already taken the pairs where an
    // end is closest.
    const float alpha = (lb * da1 - k * db1) / det;
    const float beta = (k * da1 - la * db1) / det;
    cp1 = a1 + ea * alpha;
    cp2 = b1 + eb * beta;
}

// The closest points on segment p1p2 and on the solid box (centre, unit axes, half extents).
// boxToSegment is onSegment - onBox, taken from the box coordinates (exactly zero for a segment
// point inside the box, where subtracting the two world points would leave rounding noise).
void ClosestSegmentBoxPoints(const Vector3& p1, const Vector3& p2, const Vector3& cb, const Vector3 axis[3],
                             const float h[3], Vector3& onSegment, Vector3& onBox, Vector3& boxToSegment)
{
    // The segment is p1 + dir * t with t from 0 to 1, measured below in box coordinates where each
    // axis can be treated separately.
    const Vector3 rel = p1 - cb;
    const Vector3 dir = p2 - p1;
    float s[3], v[3], sign[3], v2[3], tanchor[3];
    int region[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = Dot(rel, axis[i]);
        v[i] = Dot(dir, axis[i]);
        sign[i] = 1.0f;
        // Mirrors the axis so that the coordinate never decreases with t. The box is symmetric
        // about its centre, so distances are unchanged, and sign restores the true coordinate at
        // the end.
        if (v[i] < 0.0f) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        }
        v2[i] = v[i] * v[i];
        // region is -1 below the slab, 0 within it and 1 above it. tanchor is the t at which the
        // coordinate meets the face that matters for that region: with h = 1, s = -3 and v = 4 the
        // region is -1 and the anchor is (-1 + 3) / 4 = 0.5.
        if (v[i] > 0.0f) {
            if (s[i] < -h[i]) {
                region[i] = -1;
                tanchor[i] = (-h[i] - s[i]) / v[i];
            } else {
                region[i] = s[i] > h[i] ? 1 : 0;
                tanchor[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            region[i] = 0;
            tanchor[i] = 2.0f;  // never reached
        }
    }

    // Walk the pieces of the squared distance (a piecewise quadratic in t) until its derivative
    // turns non-negative.
    float t = 0.0f;
    // Half the derivative of the squared distance at t = 0. An axis outside its slab contributes
    // v2 * (t - tanchor), one within it nothing. If the sum is not negative, the distance does not
    // fall from the start and p1 stays the closest point.
    float dd = 0.0f;
    for (int i = 0; i < 3; ++i)
        dd -= (region[i] ? v2[i] : 0.0f) * tanchor[i];
    if (dd < 0.0f) {
        bool found = false;
        for (int step = 0; step < 8 && t < 1.0f; ++step) {  // each anchor is passed at most twice
            // The next piece ends at the nearest anchor ahead, or at the segment's end if there is
            // none.
            float next = 1.0f;
            for (int i = 0; i < 3; ++i)
                if (tanchor[i] > t && tanchor[i] < 1.0f && tanchor[i] < next)
                    next = tanchor[i];
            float nextdd = 0.0f;
            for (int i = 0; i < 3; ++i)
                nextdd += (region[i] ? v2[i] : 0.0f) * (next - tanchor[i]);
            if (nextdd >= 0.0f) {
                // The derivative is linear within a piece, so its zero follows by interpolation.
                // dd is negative and nextdd is not, so the divisor is positive. For the single
                // axis above, dd = -8 and nextdd = 0 at next = 0.5, which gives t = 0.5 and
                // coordinate -1, the box face.
                t = t - dd * (next - t) / (nextdd - dd);
                found = true;
                break;
            }
            for (int i = 0; i < 3; ++i)
                if (tanchor[i] == next) {
                    // Crossing the near face moves the axis into its slab, with the far face as
                    // the new anchor. Crossing the far face recomputes the same anchor, which
                    // region 1 measures from. The exact comparison works because next was copied
                    // from an anchor, and an axis with v = 0 cannot match since its anchor is 2.
                    tanchor[i] = (h[i] - s[i]) / v[i];
                    region[i]++;
                }
            t = next;
            dd = nextdd;
        }
        // The distance was still falling at the far end, so p2 is closest.
        if (!found)
            t = 1.0f;
    }

    onSegment = p1 + dir * t;
    onBox = cb;
    boxToSegment = Vector3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        // Undoes the mirroring, then splits the coordinate into the part within the box and the
        // excess beyond it, which is the offset along this axis.
        const float coord = sign[i] * (s[i] + t * v[i]);
        const float clamped = Clamp(coord, -h[i], h[i]);
        onBox = onBox + axis[i] * clamped;
        // A segment that enters the box is found at its surface; what lies beyond it by the
        // rounding of the walk is not a distance.
        float excess = coord - clamped;
        if (std::fabs(excess) <= 1e-6f * (h[i] + std::fabs(s[i]) + v[i]))
            excess = 0.0f;
        boxToSegment = boxToSegment + axis[i] * excess;
    }
}

}  // namespace

// Reduces the pair to two spheres: one of the capsule's radius at the segment point nearest the
// sphere's centre, and the sphere itself. At most one contact results.
int CollideCylinderSphere(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_CYLINDER) || !CHECK_KIND(o2, COLOBJ_CLASSID_SPHERE) || !ZINT_CHECK(c) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    Capsule cap;
    if (!ReadCapsule(o1, cap))
        return 0;
    // The sphere helper fills only position, normal and depth, so the object pointers are set
    // here. They are written even when the result is 0.
    c->Object1 = o1;
    c->Object2 = o2;
    const Vector3 sc = Translation(*o2->Transform);
    // Clamping the projection keeps the point on the segment: with Half 2, a sphere centre
    // projecting to 5 is tested against the end at 2.
    const float alpha = Clamp(Dot(sc - cap.Centre, cap.Axis), -cap.Half, cap.Half);
    return SphereSphereContact(cap.Centre + cap.Axis * alpha, cap.Radius, sc,
                               static_cast<const CollisionSphere*>(o2)->Radius, c);
}

// Finds the segment point closest to the solid box and treats it as the centre of a sphere of the
// capsule's radius. Gives at most one contact.
int CollideCylinderBox(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_CYLINDER) || !CHECK_KIND(o2, COLOBJ_CLASSID_BOX) || !ZINT_CHECK(c) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    Capsule cap;
    if (!ReadCapsule(o1, cap))
        return 0;
    c->Object1 = o1;
    c->Object2 = o2;
    const Matrix& bt = *o2->Transform;
    const Vector3& size = static_cast<const CollisionBox*>(o2)->Size;
    const Vector3 axis[3] = {Row(bt, 0), Row(bt, 1), Row(bt, 2)};
    const float h[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    Vector3 pl, pb, offset;
    ClosestSegmentBoxPoints(cap.Centre + cap.Axis * cap.Half, cap.Centre - cap.Axis * cap.Half, Translation(bt), axis,
                            h, pl, pb, offset);
    // The contact of a sphere of the capsule's radius at pl with the box point pb.
    const float dist = Length(offset);
    // Written as a negated comparison so that a NaN distance also counts as a miss.
    if (!(dist <= cap.Radius))
        return 0;
    // A zero offset has no direction to normalise, so a fixed world x normal is used and the depth
    // is the radius, however far the segment reaches in.
    if (dist <= 0.0f) {  // the segment reaches into the box
        c->Position = pl;
        c->Normal = Vector3(1.0f, 0.0f, 0.0f);
        c->Depth = cap.Radius;
        return 1;
    }
    c->Normal = offset * (1.0f / dist);
    // Midway between the capsule's surface point, Radius from pl, and the box point, dist from pl.
    // With Radius 1 and dist 0.6 the contact lies 0.8 from pl toward the box and the depth is 0.4.
    c->Position = pl + c->Normal * ((-cap.Radius - dist) * 0.5f);
    c->Depth = cap.Radius - dist;
    return 1;
}

// Gives up to two contacts for nearly parallel capsules whose segments overlap lengthwise,
// otherwise one from the closest points of the segments.
int CollideCylinderCylinder(const CollisionObject* o1, const CollisionObject* o2, int maxContacts,
                            CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_CYLINDER) || !CHECK_KIND(o2, COLOBJ_CLASSID_CYLINDER) || !ZINT_CHECK(c) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    Capsule k1, k2;
    if (!ReadCapsule(o1, k1) || !ReadCapsule(o2, k2))
        return 0;
    c[0].Object1 = o1;
    c[0].Object2 = o2;

    const float k0 = Dot(k1.Axis, k2.Axis);
    // For unit axes this is the squared sine of their angle, so the limit is about 0.18 degrees.
    // Opposite directions count as parallel too, because k0 is squared.
    if (1.0f - k0 * k0 < 0.00001f) {
        // Nearly parallel axes: contacts at the ends of the overlap of the two segments.
        if (k0 < 0.0f)
            k2.Axis = k2.Axis * -1.0f;
        // With the axes aligned, the point at t on the first segment lies beside t + k on the
        // second. For both halves 2 and k = 1, lo = max(-2, -3) = -2 and hi = min(2, 1) = 1,
        // matching -1 to 2 on the second.
        const float k = Dot(k1.Axis, k1.Centre - k2.Centre);
        const float lo = std::fmax(-k1.Half, -k2.Half - k);
        const float hi = std::fmin(k1.Half, k2.Half - k);
        if (lo <= hi) {
            // Two contacts are returned only if both ends of the overlap touch. Otherwise the
            // middle of the overlap is tried, and it overwrites whatever the first attempt left in
            // c[0].
            if (maxContacts >= 2 && lo < hi) {
                if (SphereSphereContact(k1.Centre + k1.Axis * lo, k1.Radius, k2.Centre + k2.Axis * (lo + k), k2.Radius,
                                        &c[0]) &&
                    SphereSphereContact(k1.Centre + k1.Axis * hi, k1.Radius, k2.Centre + k2.Axis * (hi + k), k2.Radius,
                                        &c[1])) {
                    c[1].Object1 = o1;
                    c[1].Object2 = o2;
                    return 2;
                }
            }
            const float alpha = (lo + hi) * 0.5f;
            return SphereSphereContact(k1.Centre + k1.Axis * alpha, k1.Radius, k2.Centre + k2.Axis * (alpha + k),
                                       k2.Radius, &c[0]);
        }
    }
    Vector3 s1, s2;
    // Reached by crossing axes and by parallel segments that lie one beyond the other, where the
    // closest points are usually ends.
    ClosestSegmentPoints(k1.Centre + k1.Axis * k1.Half, k1.Centre - k1.Axis * k1.Half, k2.Centre + k2.Axis * k2.Half,
                         k2.Centre - k2.Axis * k2.Half, s1, s2);
    return SphereSphereContact(s1, k1.Radius, s2, k2.Radius, &c[0]);
}

// Tests the two end spheres against the plane, the deeper end first, so a single contact is the
// deepest one. The plane's Transform is not needed and may be null.
int CollideCylinderPlane(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_CYLINDER) || !CHECK_KIND(o2, COLOBJ_CLASSID_PLANE) || !ZINT_CHECK(c) ||
        !ZINT_CHECK(o1->Transform))
        return 0;
    Capsule cap;
    if (!ReadCapsule(o1, cap))
        return 0;
    const auto* plane = static_cast<const CollisionPlane*>(o2);
    const Vector3& n = plane->Normal;
    // Chooses the end that reaches furthest against the normal. If it does not touch the plane,
    // the other end cannot either.
    const float sigma = Dot(n, cap.Axis) > 0.0f ? -1.0f : 1.0f;
    const Vector3 p = cap.Centre + cap.Axis * (sigma * cap.Half);
    // How far the end sphere's lowest point lies below the plane. With D = 0, the end at height
    // 0.3 and radius 0.5 the depth is 0.2; exact touching, depth 0, still counts as a contact.
    const float depth = plane->D - Dot(n, p) + cap.Radius;
    if (!(depth >= 0.0f))
        return 0;
    int count = 0;
    c[count++] = CollisionContact{p - n * cap.Radius, n, depth, o1, o2};
    if (maxContacts >= 2) {
        const Vector3 q = cap.Centre - cap.Axis * (sigma * cap.Half);
        const float depth2 = plane->D - Dot(n, q) + cap.Radius;
        if (depth2 >= 0.0f)
            c[count++] = CollisionContact{q - n * cap.Radius, n, depth2, o1, o2};
    }
    return count;
}

// Intersects the ray with the infinite cylinder around the axis first, then falls back to an end
// sphere when the crossing lies beyond the segment. A ray starting inside the capsule reports
// where it leaves.
int CollideRayCylinder(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* c)
{
    if (!CHECK_KIND(o1, COLOBJ_CLASSID_RAY) || !CHECK_KIND(o2, COLOBJ_CLASSID_CYLINDER) || !ZINT_CHECK(c) ||
        !ZINT_CHECK(o1->Transform) || !ZINT_CHECK(o2->Transform))
        return 0;
    Capsule cap;
    if (!ReadCapsule(o2, cap))
        return 0;
    const auto* ray = static_cast<const CollisionRay*>(o1);
    c->Object1 = o1;
    c->Object2 = o2;

    const Vector3 o = Translation(*o1->Transform);
    const Vector3 d = RayDirection(*o1->Transform);
    const Vector3& w = cap.Axis;
    const float h = cap.Half, r = cap.Radius;

    const Vector3 cs = o - cap.Centre;
    float k = Dot(w, cs);
    // Points from the ray origin to the nearest point of the axis line, so e is negative exactly
    // when the origin is within the infinite cylinder.
    const Vector3 q = w * k - cs;
    const float e = LengthSq(q) - r * r;

    bool inside = false;
    float cap_k = 0.0f;
    bool toCap = false;
    if (e < 0.0f) {
        // Within the infinite cylinder, the origin is inside the capsule if it is closer than r to
        // the nearest segment point. Otherwise it lies beyond one end, and only that end's sphere
        // can be hit first.
        k = Clamp(k, -h, h);
        if (LengthSq(o - (cap.Centre + w * k)) < r * r) {
            inside = true;
        } else {
            toCap = true;
            cap_k = k < 0.0f ? -h : h;
        }
    }
    if (!toCap) {
        const float uv = Dot(w, d);
        // The part of d across the axis, negated to match q, so the squared distance from the axis
        // at alpha is the squared length of q + rv * alpha. Setting it to r * r gives the
        // quadratic. For r = 1 and a ray along x from x = -3 toward a z axis at the origin, A = 1,
        // B = -6, e = 8, and the near root is 2.
        const Vector3 rv = w * uv - d;
        const float A = LengthSq(rv);
        const float B = 2.0f * Dot(q, rv);
        const float disc = B * B - 4.0f * A * e;
        if (disc < 0.0f || A <= 0.0f) {
            // No crossing of the curved side (or a ray along the axis): only a cap in the
            // ray's direction of travel can be hit, and only from inside.
            if (!inside)
                return 0;
            cap_k = uv < 0.0f ? -h : h;
        } else {
            const float t = std::sqrt(disc);
            float alpha = (-B - t) / (2.0f * A);
            // The near crossing lies behind the origin. From inside, the far root is the exit; if
            // that is negative as well, the ray points away.
            if (alpha < 0.0f) {
                alpha = (t - B) / (2.0f * A);
                if (alpha < 0.0f)
                    return 0;
            }
            if (alpha > ray->Length)
                return 0;
            const Vector3 x = o + d * alpha;
            const float kx = Dot(w, x - cap.Centre);
            if (kx >= -h && kx <= h) {
                // Turned inward when the ray starts inside, so the normal faces against the ray's
                // travel in both cases.
                const Vector3 radial = (x - (cap.Centre + w * kx)) * (inside ? -1.0f : 1.0f);
                c->Position = x;
                c->Normal = UnitOr(radial, d * -1.0f);
                c->Depth = alpha;
                return 1;
            }
            // The side is crossed beyond the segment, where the capsule has no wall, so the sphere
            // at that end decides.
            cap_k = kx < 0.0f ? -h : h;
        }
    }
    return RaySphereContact(cap.Centre + w * cap_k, c, ray, r, inside);
}

}  // namespace Zint

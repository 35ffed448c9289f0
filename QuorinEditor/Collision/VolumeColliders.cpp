/*
 * Finds the mesh faces that a box, sphere, capsule or plane-bounded region touches. Each public
 * query moves its volume into mesh space, packs it into a small volume struct and hands that to a
 * walk templated on the struct, so one traversal serves them all. At a node the walk asks Miss
 * first, then Inside, because Miss may narrow the plane mask that Inside reads; Touches decides on
 * single faces. Face indices collect in the caller's array until it is full. A volume struct and a
 * walk object carry state from a single query and are built anew for the next.
 */
#include "Collision/VolumeColliders.h"

#include <cmath>
#include <type_traits>
#include <vector>

#include "Collision/CollisionMath.h"
#include "Collision/CollisionMesh.h"
#include "Collision/DistanceQueries.h"
#include "math/Plane.h"

namespace Zint {

using namespace ColMath;

void PickPyramidPlanes(const Vector3* points, const Matrix& inverse, bool orAround, ColliderPlane planes[4])
{
    Vector3 p[5], inside;
    for (int i = 0; i < 5; ++i) {
        p[i] = inverse.TransformPoint(points[i]);
        // The mean of the five corners is a point strictly within any pyramid that is not flat,
        // which makes it a reference for orienting the planes below.
        inside += p[i] * 0.2f;
    }
    static const int kPickSides[4][2] = {{1, 3}, {2, 4}, {4, 1}, {3, 2}};
    static const int kAroundSides[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    // In a rectangle the diagonal is longer than a side. With sides 4 and 3 given around the
    // rectangle, 1-3 is the diagonal, so 25 > 16 or 9 selects kAroundSides; in pick order 1-2 is
    // the diagonal and the test fails.
    const bool around = orAround && (p[1] - p[3]).GetSquaredLength() > (p[1] - p[2]).GetSquaredLength();
    const int (*sides)[2] = around ? kAroundSides : kPickSides;
    for (int k = 0; k < 4; ++k) {
        Plane plane;
        plane.SetFromPoints(p[0], p[sides[k][0]], p[sides[k][1]]);
        // The inside of the pyramid lies behind every plane, whichever way the corners run.
        if (plane.Distance(inside) > 0.0f) {
            // Normal and d change sign together: the plane stays where it is and only its two
            // sides swap.
            plane.normal = -plane.normal;
            plane.d = -plane.d;
        }
        planes[k] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    }
}

// Separating-axis test over 13 directions: three box axes, the triangle's normal and nine edge
// products. The comparisons are strict, so mere contact counts as overlap. An axis of zero length,
// from a degenerate triangle or an edge along a box axis, gives zero on both sides and separates
// nothing.
bool TriBoxOverlap(const Vector3& centre, const Vector3& half, const Vector3& p0, const Vector3& p1,
                   const Vector3& p2)
{
    // Relative to the centre the box spans -h to h on every axis, so one radius per axis is
    // enough.
    const Vector3 v[3] = {p0 - centre, p1 - centre, p2 - centre};
    const float h[3] = {half.x, half.y, half.z};
    // The box's own axes.
    for (int i = 0; i < 3; ++i) {
        const float a = Comp(v[0], i), b = Comp(v[1], i), c = Comp(v[2], i);
        if (std::fmin(a, std::fmin(b, c)) > h[i] || std::fmax(a, std::fmax(b, c)) < -h[i])
            return false;
    }
    // The triangle's plane.
    const Vector3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vector3 n = e[0].Cross(e[1]);
    const float d = -n.Dot(v[0]);
    // The box's reach along n. As n is not normalised, d and r both carry its length and still
    // compare correctly: n = (0, 0, 2), a triangle at z = 1.5 and half extents of 1 give d = -3
    // and r = 2, hence separated.
    const float r = std::fabs(n.x) * h[0] + std::fabs(n.y) * h[1] + std::fabs(n.z) * h[2];
    if (d > r || d < -r)  // n . vmin + d > 0 or n . vmax + d < 0
        return false;
    // The nine edge-axis products.
    for (const Vector3& edge : e) {
        // The x, y and z unit vectors crossed with the edge, written out without their zero terms.
        const Vector3 axes[3] = {Vector3(0, -edge.z, edge.y), Vector3(edge.z, 0, -edge.x), Vector3(-edge.y, edge.x, 0)};
        for (const Vector3& axis : axes) {
            const float q0 = axis.Dot(v[0]), q1 = axis.Dot(v[1]), q2 = axis.Dot(v[2]);
            const float rad = std::fabs(axis.x) * h[0] + std::fabs(axis.y) * h[1] + std::fabs(axis.z) * h[2];
            if (std::fmin(q0, std::fmin(q1, q2)) > rad || std::fmax(q0, std::fmax(q1, q2)) < -rad)
                return false;
        }
    }
    return true;
}

namespace {

// The distance is scaled by the normal's length. Callers use its sign or compare it with a radius
// of the same scale, so planes need not be normalised.
float PlaneDist(const ColliderPlane& p, const Vector3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// A vertex exactly on the plane is not outside.
bool AllOutside(const ColliderPlane& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    return PlaneDist(p, a) > 0.0f && PlaneDist(p, b) > 0.0f && PlaneDist(p, c) > 0.0f;
}

}  // namespace

bool TriOutsidePlanesTest(const ColliderPlane* planes, int count, const Vector3& p0, const Vector3& p1,
                          const Vector3& p2)
{
    // This is conservative: a triangle passing beyond a corner of the region may have no single
    // plane that excludes it, and then gets true. With no planes the answer is also true.
    for (int k = 0; k < count; ++k)
        if (AllOutside(planes[k], p0, p1, p2))
            return false;
    return true;
}

namespace {

// The walk shared by every volume. A Volume provides:
//   bool Miss(centre, extents, uint32_t& mask)  - the node's box misses (mask may narrow)
//   bool Inside(centre, extents, uint32_t mask) - the node's box lies wholly inside
//   bool Touches(face, uint32_t mask)           - the face touches the volume
class VolumeWalk {
public:
    // The count starts at zero here and Run does not reset it, so one walk object serves one Run.
    VolumeWalk(const CollisionMesh& mesh, uint32_t* out, int max) : m_Mesh(mesh), m_Out(out), m_Max(max) {}

    // Returns the number of faces written. A result equal to the maximum may mean that the walk
    // stopped early with faces left. A failed check gives 0.
    template <class Volume>
    int Run(Volume& vol, uint32_t rootMask)
    {
        if (!ZINT_CHECK_TEXT(m_Out, "Prim") || !ZINT_CHECK_TEXT(m_Max > 0, "maxContacts>0"))
            return 0;
        if (!ZINT_CHECK_TEXT(m_Mesh.Faces, "m_Faces") || !ZINT_CHECK_TEXT(m_Mesh.Vertices, "m_Verts"))
            return 0;
        if (m_Mesh.Flags & COLMESH_NO_TREE) {
            // One face, or one leaf group holding every face.
            const uint32_t n = (m_Mesh.Flags & COLMESH_LEAF_GROUPS) ? m_Mesh.NumFaces : 1;
            for (uint32_t f = 0; f < n && !Full(); ++f)
                if (vol.Touches(f, rootMask))
                    Append(f);
            return m_Count;
        }
        const CollisionTree* tree = m_Mesh.GetTree();
        if (!ZINT_CHECK_TEXT(tree, "Tree"))
            return 0;
        if ((m_Mesh.Flags & COLMESH_LEAF_GROUPS) && !ZINT_CHECK_TEXT(m_Mesh.HbTriangles, "m_LeafTriangles"))
            return 0;
        // The flag alone tells the two node layouts apart, and static_cast verifies nothing, so it
        // must agree with the tree that was built.
        if (m_Mesh.Flags & COLMESH_NOLEAF_TREE)
            Walk(vol, *static_cast<const CollisionTreeNoLeaf*>(tree), rootMask);
        else
            Walk(vol, *static_cast<const CollisionTreeStd*>(tree), rootMask);
        return m_Count;
    }

private:
    struct Item {
        uint32_t Ref;
        // Planes that can still cut this subtree, a bit each. It is held per item so that
        // narrowing in one branch leaves the others alone.
        uint32_t Mask;
        bool Take;  // inside the volume: every face below is taken
    };

    bool Full() const { return m_Count >= m_Max; }
    // Callers make sure through Full that a slot is free before they come here.
    void Append(uint32_t face)
    {
        ZINT_CHECK_TEXT(m_Count < m_Max, "m_nNumContacts<m_nMaxContacts");
        m_Out[m_Count++] = face;
    }

    template <class Volume>
    void Primitive(Volume& vol, uint32_t prim, uint32_t mask, bool take)
    {
        // Without leaf groups a primitive is one face, and the Full test in the walk's loop covers
        // this single Append.
        if (!(m_Mesh.Flags & COLMESH_LEAF_GROUPS)) {
            if (take || vol.Touches(prim, mask))
                Append(prim);
            return;
        }
        // A leaf group: its faces are always tested, even inside the volume.
        const uint32_t d = m_Mesh.HbTriangles[prim];
        // The low four bits hold the count less one and the rest the first entry: 0x52 means 3
        // faces starting at 5. A group therefore has 1 to 16 faces, which is why Full is asked
        // again before each.
        const uint32_t count = (d & 15) + 1, first = d >> 4;
        for (uint32_t k = 0; k < count && !Full(); ++k) {
            // With an index table the group's run goes through it; without one the run is the face
            // numbers themselves.
            const uint32_t face = m_Mesh.HbIndices ? m_Mesh.HbIndices[first + k] : first + k;
            if (vol.Touches(face, mask))
                Append(face);
        }
    }

    template <class Volume, class Tree>
    void Walk(Volume& vol, const Tree& tree, uint32_t rootMask)
    {
        const auto* nodes = tree.Nodes();
        if (tree.GetNumNodes() == 0)
            return;
        // Explicit stack: a degenerate tree may be as deep as it has primitives. Bounded by the
        // node count plus one per level, it lives in the walk, not in the query's caller.
        std::vector<Item>& stack = m_Stack;
        // The stack outlives the query, and a walk that ended on a full array leaves items behind.
        stack.clear();
        stack.push_back({NodeRef(0), rootMask, false});
        while (!stack.empty() && !Full()) {
            const Item it = stack.back();
            stack.pop_back();
            // Primitives reach the stack only from no-leaf trees, whose nodes refer to them
            // directly; a standard tree's leaf is handled at the node below.
            if (IsPrimitiveRef(it.Ref)) {
                Primitive(vol, RefIndex(it.Ref), it.Mask, it.Take);
                continue;
            }
            const auto& node = nodes[RefIndex(it.Ref)];
            uint32_t mask = it.Mask;
            bool take = it.Take;
            // Once a box lies inside the volume so does everything below it, so descendants
            // inherit the flag and skip the box tests.
            if (!take) {
                if (vol.Miss(node.m_Center, node.m_Extents, mask))
                    continue;
                take = vol.Inside(node.m_Center, node.m_Extents, mask);
            }
            if constexpr (std::is_same_v<Tree, CollisionTreeStd>) {
                if (IsPrimitiveRef(node.m_Data)) {
                    Primitive(vol, RefIndex(node.m_Data), mask, take);
                    continue;
                }
                // A standard node stores only its positive child, and the negative one follows it
                // in the array. The positive child is pushed last to be popped first; this order
                // decides which faces are kept when the array fills.
                stack.push_back({NodeRef(RefIndex(node.m_Data) + 1), mask, take});
                stack.push_back({node.m_Data, mask, take});
            } else {
                stack.push_back({node.m_NegData, mask, take});
                stack.push_back({node.m_PosData, mask, take});
            }
        }
    }

    const CollisionMesh& m_Mesh;
    uint32_t* m_Out;
    int m_Max;
    int m_Count = 0;
    // One stack per thread, its capacity reused from query to query. A Volume's methods must
    // therefore not start another walk on the same thread.
    static thread_local std::vector<Item> m_Stack;
};

thread_local std::vector<VolumeWalk::Item> VolumeWalk::m_Stack;

struct FaceVerts {
    const CollisionMesh& Mesh;
    void Get(uint32_t face, Vector3& a, Vector3& b, Vector3& c) const
    {
        // Three 16-bit indices per face: face 4 reads entries 12, 13 and 14.
        const uint16_t* f = Mesh.Faces + 3 * face;
        a = Mesh.Vertices[f[0]];
        b = Mesh.Vertices[f[1]];
        c = Mesh.Vertices[f[2]];
    }
};

struct AABBVolume {
    FaceVerts F;
    // The same box in two forms: centre and half extents for the overlap tests, corners for
    // containment.
    Vector3 Q, H, Min, Max;
    bool Miss(const Vector3& c, const Vector3& e, uint32_t&) const
    {
        return std::fabs(Q.x - c.x) > H.x + e.x || std::fabs(Q.y - c.y) > H.y + e.y || std::fabs(Q.z - c.z) > H.z + e.z;
    }
    bool Inside(const Vector3& c, const Vector3& e, uint32_t) const
    {
        return c.x - e.x >= Min.x && c.y - e.y >= Min.y && c.z - e.z >= Min.z && c.x + e.x <= Max.x &&
               c.y + e.y <= Max.y && c.z + e.z <= Max.z;
    }
    bool Touches(uint32_t face, uint32_t) const
    {
        Vector3 a, b, c;
        F.Get(face, a, b, c);
        return TriBoxOverlap(Q, H, a, b, c);
    }
};

struct SphereVolume {
    FaceVerts F;
    Vector3 S;
    float R2;
    bool Miss(const Vector3& c, const Vector3& e, uint32_t&) const
    {
        float sum = 0.0f;
        const float s[3] = {S.x - c.x, S.y - c.y, S.z - c.z}, ee[3] = {e.x, e.y, e.z};
        for (int i = 0; i < 3; ++i) {
            // How far the centre lies beyond the node's box on this axis. An offset of (5, 1, 0)
            // from a box with half extents of 2 exceeds it by 3 on x alone, so the squared
            // distance is 9 and the node misses if R2 is smaller.
            const float out = std::fabs(s[i]) - ee[i];
            if (out > 0.0f) {
                sum += out * out;
                if (sum > R2)
                    return true;
            }
        }
        return false;
    }
    bool Inside(const Vector3& c, const Vector3& e, uint32_t) const
    {
        // The corner farthest from the centre lies strictly inside.
        const float dx = std::fabs(S.x - c.x) + e.x, dy = std::fabs(S.y - c.y) + e.y, dz = std::fabs(S.z - c.z) + e.z;
        return dx * dx + dy * dy + dz * dz < R2;
    }
    bool Touches(uint32_t face, uint32_t) const
    {
        Vector3 a, b, c;
        F.Get(face, a, b, c);
        // The cheap vertex tests come first and accept a vertex exactly on the sphere, while the
        // distance test after them needs a face point strictly within.
        if ((c - S).GetSquaredLength() <= R2 || (b - S).GetSquaredLength() <= R2 || (a - S).GetSquaredLength() <= R2)
            return true;
        return SqrDistPointTriangle(S, a, b, c) < R2;
    }
};

struct PlanesVolume {
    FaceVerts F;
    ColliderPlane P[kMaxColliderPlanes];
    int Count = 0;
    bool Miss(const Vector3& c, const Vector3& e, uint32_t& mask) const
    {
        for (int k = 0; k < Count; ++k) {
            // An ancestor's box was already wholly inside this plane.
            if (!(mask & (1u << k)))
                continue;
            const float delta = PlaneDist(P[k], c);
            // The box's reach along the normal. For the plane x - 2 and a half extent of 1, a box
            // centred at x = 4 has delta 2 > 1 and misses; centred at 0, delta -2 is below -1 and
            // the plane's bit is cleared.
            const float rho = std::fabs(P[k].a) * e.x + std::fabs(P[k].b) * e.y + std::fabs(P[k].c) * e.z;
            if (delta > rho)
                return true;
            if (!(delta > -rho))
                mask &= ~(1u << k);  // wholly inside this plane: it cannot cut anything below
        }
        return false;
    }
    // No plane is left that could cut the box. Miss must have run on this node first.
    bool Inside(const Vector3&, const Vector3&, uint32_t mask) const { return mask == 0; }
    // Only planes still in the mask are tried, so under a mask of 0 every face passes. Like
    // TriOutsidePlanesTest, it may accept a face near a corner of the region.
    bool Touches(uint32_t face, uint32_t mask) const
    {
        Vector3 a, b, c;
        F.Get(face, a, b, c);
        for (int k = 0; k < Count; ++k)
            if ((mask & (1u << k)) && AllOutside(P[k], a, b, c))
                return false;
        return true;
    }
};

struct CapsuleVolume {
    FaceVerts F;
    Vector3 P0, P1;
    float R2;
    // Written as a negated comparison so that a box exactly at the radius misses, in line with the
    // strict test in Touches.
    bool Miss(const Vector3& c, const Vector3& e, uint32_t&) const { return !(SqrDistSegmentBox(P0, P1, c, e) < R2); }
    // Containment is never claimed, so faces are taken only through Touches.
    bool Inside(const Vector3&, const Vector3&, uint32_t) const { return false; }
    bool Touches(uint32_t face, uint32_t) const
    {
        Vector3 a, b, c;
        F.Get(face, a, b, c);
        return SqrDistSegmentTriangle(P0, P1, a, b, c) < R2;
    }
};

// The oriented box in mesh space: centre T, unit axes (rows of R), half extents E.
struct OrientedBoxVolume {
    FaceVerts F;
    Vector3 T, E;
    Vector3 Axis[3];
    // The small addition matters when a box axis is nearly parallel to a mesh axis: their cross
    // product is then close to zero, and rounding alone could look like a separation.
    float AbsR[3][3];   // |axis i . mesh axis j| + 1e-6
    float MeshRadius[3];
    // Miss changes this, so the volume cannot be reused for a second query.
    bool FirstNode = true;
    Matrix MeshToBox;

    bool Miss(const Vector3& c, const Vector3& e, uint32_t&)
    {
        const Vector3 d = T - c;
        const float dd[3] = {d.x, d.y, d.z}, ee[3] = {e.x, e.y, e.z}, EE[3] = {E.x, E.y, E.z};
        for (int j = 0; j < 3; ++j)
            if (std::fabs(dd[j]) > ee[j] + MeshRadius[j])
                return true;
        float proj[3];
        for (int i = 0; i < 3; ++i) {
            proj[i] = Axis[i].Dot(d);
            const float nodeRadius = ee[0] * AbsR[i][0] + ee[1] * AbsR[i][1] + ee[2] * AbsR[i][2];
            if (std::fabs(proj[i]) > EE[i] + nodeRadius)
                return true;
        }
        if (!FirstNode)
            return false;
        FirstNode = false;
        // The nine cross-product axes, on the first node of the query only: they rarely separate
        // what the six face axes did not, and the face tests below stay exact.
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            for (int i = 0; i < 3; ++i) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
                // Axis: mesh axis j x box axis i.
                const float sep = std::fabs(dd[j2] * Comp(Axis[i], j1) - dd[j1] * Comp(Axis[i], j2));
                // The cross product is perpendicular to both of its axes, so each box contributes
                // only its other two extents. For i = j = 0 the node's radius is e.y |A.z| + e.z
                // |A.y|, where A is box axis 0. The axis is not normalised, which scales both
                // sides alike.
                const float rNode = ee[j1] * AbsR[i][j2] + ee[j2] * AbsR[i][j1];
                const float rBox = EE[i1] * AbsR[i2][j] + EE[i2] * AbsR[i1][j];
                if (sep > rNode + rBox)
                    return true;
            }
        }
        return false;
    }
    bool Inside(const Vector3& c, const Vector3& e, uint32_t) const
    {
        const Vector3 d = c - T;
        const float EE[3] = {E.x, E.y, E.z};
        for (int i = 0; i < 3; ++i) {
            const float centre = Axis[i].Dot(d);
            // Uses the exact axes, not the padded AbsR, whose padding exists to make Miss
            // reluctant to reject.
            const float radius = e.x * std::fabs(Axis[i].x) + e.y * std::fabs(Axis[i].y) + e.z * std::fabs(Axis[i].z);
            if (centre + radius > EE[i] || centre - radius < -EE[i])
                return false;
        }
        return true;
    }
    bool Touches(uint32_t face, uint32_t) const
    {
        Vector3 a, b, c;
        F.Get(face, a, b, c);
        // In the box's own space it is centred on the origin and axis-aligned, so the plain
        // triangle-box test applies.
        return TriBoxOverlap(Vector3(0, 0, 0), E, MeshToBox.TransformPoint(a), MeshToBox.TransformPoint(b),
                             MeshToBox.TransformPoint(c));
    }
};

}  // namespace

int CollideAABBMeshLocal(const Box3& box, const CollisionMesh& mesh, uint32_t* faces, int maxFaces)
{
    AABBVolume vol{FaceVerts{mesh}, box.GetCenter(), box.GetHalfSize(), box.min, box.max};
    return VolumeWalk(mesh, faces, maxFaces).Run(vol, 0);
}

int CollideAABBMesh(const Box3& box, const CollisionMesh& mesh, uint32_t* faces, int maxFaces)
{
    if (!mesh.Transform)
        return CollideAABBMeshLocal(box, mesh, faces, maxFaces);
    Box3 local;
    // The result is again axis-aligned, now in mesh space, so under a rotation it is not the same
    // shape as the world box. CollideBoxMesh keeps the orientation.
    local.Transform(box, mesh.GetInverse());
    return CollideAABBMeshLocal(local, mesh, faces, maxFaces);
}

int CollideSphereMesh(const Vector3& centre, float radius, const CollisionMesh& mesh, uint32_t* faces, int maxFaces)
{
    // An empty output array returns quietly here, before the check in Run.
    if (maxFaces <= 0)
        return 0;
    const Vector3 s = mesh.Transform ? mesh.GetInverse().TransformPoint(centre) : centre;
    // The radius is not rescaled, so the mesh transform has to preserve lengths.
    SphereVolume vol{FaceVerts{mesh}, s, radius * radius};
    return VolumeWalk(mesh, faces, maxFaces).Run(vol, 0);
}

int CollidePlanesMesh(const ColliderPlane* planes, int count, const CollisionMesh& mesh, uint32_t* faces,
                      int maxFaces)
{
    // The limit protects both the fixed array in PlanesVolume and the 32-bit mask.
    if (!ZINT_CHECK(planes) || !ZINT_CHECK(count >= 0 && count <= kMaxColliderPlanes))
        return 0;
    PlanesVolume vol{FaceVerts{mesh}, {}, count};
    for (int k = 0; k < count; ++k) {
        ColliderPlane p = planes[k];
        if (mesh.Transform) {
            // A world point is (mesh point) M: the plane's normal goes through the transpose.
            const Matrix& m = *mesh.Transform;
            const Vector3 n(p.a, p.b, p.c);
            p.a = n.Dot(m.GetRow(0));
            p.b = n.Dot(m.GetRow(1));
            p.c = n.Dot(m.GetRow(2));
            // Substituting the transformed point leaves n . translation as a constant. With the
            // mesh moved 3 along x, the plane (1, 0, 0, -5) becomes d = -2, and mesh point x = 2
            // lies on it just as world x = 5 does.
            p.d = planes[k].d + n.Dot(m.GetTranslation());
        }
        vol.P[k] = p;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Three planes give 7;
    // none give 0, which takes the whole mesh.
    const uint32_t mask = count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1);
    return VolumeWalk(mesh, faces, maxFaces).Run(vol, mask);
}

int CollideCapsuleMesh(const Vector3& p0, const Vector3& p1, float radius, const Matrix* segmentToWorld,
                       const CollisionMesh& mesh, uint32_t* faces, int maxFaces)
{
    Vector3 a = segmentToWorld ? segmentToWorld->TransformPoint(p0) : p0;
    Vector3 b = segmentToWorld ? segmentToWorld->TransformPoint(p1) : p1;
    if (mesh.Transform) {
        // The segment is in world space by now, so this step must follow the one through
        // segmentToWorld.
        const Matrix inv = mesh.GetInverse();
        a = inv.TransformPoint(a);
        b = inv.TransformPoint(b);
    }
    CapsuleVolume vol{FaceVerts{mesh}, a, b, radius * radius};
    return VolumeWalk(mesh, faces, maxFaces).Run(vol, 0);
}

int CollideBoxMesh(const Vector3& halfExtents, const Matrix* boxToWorld, const CollisionMesh& mesh, uint32_t* faces,
                   int maxFaces)
{
    Matrix boxToMesh = boxToWorld ? *boxToWorld : Matrix();
    if (mesh.Transform)
        boxToMesh.MultiplyAffine(mesh.GetInverse());
    OrientedBoxVolume vol{FaceVerts{mesh}, boxToMesh.GetTranslation(), halfExtents, {}, {}, {}, true, Matrix()};
    // The rigid inverse holds only for rotation and translation, so neither the box's nor the
    // mesh's transform may scale.
    boxToMesh.InvertRigid(vol.MeshToBox);
    for (int i = 0; i < 3; ++i) {
        // Points are row vectors, so the rows of the matrix are the box's axes seen from mesh
        // space.
        vol.Axis[i] = boxToMesh.GetRow(i);
        for (int j = 0; j < 3; ++j)
            vol.AbsR[i][j] = std::fabs(Comp(vol.Axis[i], j)) + 1e-6f;
    }
    // Half the oriented box's width along each mesh axis. It is the same for every node, so it is
    // worked out once, after AbsR is filled.
    for (int j = 0; j < 3; ++j)
        vol.MeshRadius[j] = halfExtents.x * vol.AbsR[0][j] + halfExtents.y * vol.AbsR[1][j] + halfExtents.z * vol.AbsR[2][j];
    return VolumeWalk(mesh, faces, maxFaces).Run(vol, 0);
}

}  // namespace Zint

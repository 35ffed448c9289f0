/*
 * Keeps a polygonal area of the world as points in local space plus triangles that index them, and
 * tests rays, frustums and boxes against it. The queries carry the test shape into local space
 * through m_InvWorldMatrix, so a change of shape has to refresh the local box, then the matrices
 * and world box, then the quadtree entry. Triangulate, the star mode and MergeArea renew the
 * triangles and mark the outline dirty unless it was sorted on the spot. With AIAREA_ANIM_CURVE
 * set, the points also act as timed keys from which position and rotation tracks are built.
 */
#include "World/AI/AIAreaObject.h"

#include "World/AI/AIAreaGeometry.h"
#include "World/World.h"

#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "math/Plane.h"

#include <algorithm>
#include <limits>
#include <cmath>

namespace Zint {

// The constructor copies these values into the new object, so changing one affects areas made
// afterwards and leaves existing ones alone.
float AIAreaObject::s_DefaultBrRadius = 8.0f;
float AIAreaObject::s_DefaultWpRadius = 15.0f;
float AIAreaObject::s_DefaultVegRadius = 20.0f;
float AIAreaObject::s_DefaultBarrier = 0.15f;
float AIAreaObject::s_DefaultAccurancy = 0.1f;
float AIAreaObject::s_DefaultSimulatorStep = 0.1f;

// ---- helpers ----

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // Heron's formula from the three side lengths. Sides 3, 4 and 5 give s = 6 and q = 6 * 3 * 2 *
    // 1 = 36, so the area is 6.
    const float la = (a - c).GetLength(), lb = (b - c).GetLength(), lc = (b - a).GetLength();
    const float s = (la + lb + lc) * 0.5f;
    const float q = s * (s - la) * (s - lb) * (s - lc);
    // Rounding can push q slightly below zero for a sliver, and the square root would then be NaN.
    return q > 0.0f ? std::sqrt(q) : 0.0f;
}

float AIAreaTriangle::GetArea(const Vector3* positions) const
{
    return TriangleArea(positions[index[0]], positions[index[2]], positions[index[1]]);
}

// The index order decides the side the normal points to. The area's own m_Normal is built with the
// cross product the other way round, so for triangle (0, 1, 2) the two are opposite: points
// (0,0,0), (1,0,0), (0,0,1) give -Y here and +Y for the area.
void AIAreaTriangle::ComputeNormal(const Vector3* positions)
{
    const Vector3& p0 = positions[index[0]];
    normal = (positions[index[1]] - p0).Cross(positions[index[2]] - p0);
    normal.Normalize();
}

void AIAreaTriangle::ComputeNormal(const AreaPoint* points)
{
    const Vector3& p0 = points[index[0]].position;
    normal = (points[index[1]].position - p0).Cross(points[index[2]].position - p0);
    normal.Normalize();
}

// Möller-Trumbore test that accepts hits from both sides of the triangle. u and v weigh p1 and p2,
// so the hit is p0 + e1 * u + e2 * v. t counts in lengths of direction, which need not be
// normalized. The outputs are written on a hit and stay untouched otherwise.
bool IntersectTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& origin,
                       const Vector3& direction, float* u, float* v, float* t)
{
    const Vector3 e1 = p1 - p0, e2 = p2 - p0;
    const Vector3 pv = direction.Cross(e2);
    const float det = e1.Dot(pv);
    // A ray parallel to the triangle, a triangle without area and a zero direction all end here,
    // before the division.
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const Vector3 tv = origin - p0;
    const float bu = tv.Dot(pv) * inv;
    if (bu < 0.0f || bu > 1.0f)
        return false;
    const Vector3 qv = tv.Cross(e1);
    const float bv = direction.Dot(qv) * inv;
    if (bv < 0.0f || bu + bv > 1.0f)
        return false;
    const float dist = e2.Dot(qv) * inv;
    if (dist < 0.0f)
        return false;
    *u = bu;
    *v = bv;
    *t = dist;
    return true;
}

// ---- construction ----

AIAreaObject::AIAreaObject()
    : m_BrRadius(s_DefaultBrRadius), m_WpRadius(s_DefaultWpRadius), m_VegRadius(s_DefaultVegRadius),
      m_Barrier(s_DefaultBarrier), m_Accurancy(s_DefaultAccurancy), m_SimulatorStep(s_DefaultSimulatorStep)
{
    SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
    m_QTreeData.m_Key = 10;
    m_QTreeData.m_VisMask = 256;
    m_QTreeData.m_FlagMask = 512;
    m_QTreeData.m_Owner = static_cast<ObjectClass*>(this);
    // The entry holds a pointer to the box, not a copy, so it follows later writes to m_WorldBox.
    // The tree still has to be told through UpdateData that the box has moved.
    m_QTreeData.m_WorldAABB = &m_WorldBox;
    m_QTreeData.m_Channel = 2;
}

AIAreaObject::~AIAreaObject()
{
    // The tree keeps the address of m_QTreeData, so the entry has to leave before the member is
    // destroyed.
    RemoveFromQuadTree();
    SetVisionTexture(nullptr);
}

std::unique_ptr<ObjectClass> AIAreaObject::Clone() const
{
    auto c = std::make_unique<AIAreaObject>();
    CopyPlacementTo(*c);
    c->m_InvWorldMatrix = m_InvWorldMatrix;
    c->m_LocalBox = m_LocalBox;
    c->m_Normal = m_Normal;
    c->m_Points = m_Points;
    c->SetFlags(GetFlags());
    c->m_AIFlags = m_AIFlags;
    c->m_BrRadius = m_BrRadius;
    c->m_WpRadius = m_WpRadius;
    c->m_VegRadius = m_VegRadius;
    c->m_Barrier = m_Barrier;
    c->m_Accurancy = m_Accurancy;
    c->m_SimulatorStep = m_SimulatorStep;
    c->m_ShowField = m_ShowField;
    c->m_IncludeBorder = m_IncludeBorder;
    c->m_Triangles = m_Triangles;
    c->m_Level = m_Level;
    c->m_LineLevel = m_LineLevel;
    c->m_LineWidth = m_LineWidth;
    c->m_NumDrawEdges = m_NumDrawEdges;
    c->m_MaxDrawEdges = m_MaxDrawEdges;
    c->m_Fps = m_Fps;
    c->m_Interp = m_Interp;
    c->m_InterpRot = m_InterpRot;
    c->m_PlayTimeFrom = m_PlayTimeFrom;
    c->m_PlayTimeTo = m_PlayTimeTo;
    c->m_RefVisualBrush.SetTarget(m_RefVisualBrush.GetPtr());
    c->m_AnimModelOffset = m_AnimModelOffset;
    c->m_AnimModelRotation = m_AnimModelRotation;
    c->m_Reserved = m_Reserved;
    // The tracks are built anew from the copied points, so the clone does not share them with the
    // source. The flags and points must have been copied by now.
    if (c->m_AIFlags & AIAREA_ANIM_CURVE)
        c->BuildAnimTracks(c->m_Points);
    c->UpdateAnimModel();
    // The source forgets its grid and chosen keys.
    auto* self = const_cast<AIAreaObject*>(this);
    self->m_GridFilled = false;
    self->m_SelectedPoints.clear();
    self->m_RefreshGrid = false;
    self->m_PropertyList = nullptr;
    return c;
}

// ---- quadtree and transforms ----

bool AIAreaObject::AddToQuadTree(QuadTree* tree)
{
    if (!ZINT_CHECK_TEXT(tree != nullptr, "t"))
        return false;
    // An object that is already filed reports success. If it sits in another tree, the assertion
    // fires and the entry stays where it is.
    if (m_QTreeData.m_Tree) {
        ZINT_ASSERT_TEXT(m_QTreeData.m_Tree == tree, "m_QtreeData.GetTree()==t");
        return true;
    }
    return tree->AddData(&m_QTreeData, 2);
}

void AIAreaObject::RemoveFromQuadTree()
{
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->RemoveData(&m_QTreeData);
}

// Height to lift the object so that its lowest local point rests on the ground: a box minimum of
// -2 with a scale of 3 gives 6. Rotation is not considered.
float AIAreaObject::GetGroundOffset() { return -(m_LocalBox.min.y * m_Scale.x); }

// A null argument keeps the current value of that part. An object that is in no tree yet is filed
// in the world's tree, if there is one.
void AIAreaObject::SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation)
{
    if (position)
        m_Position = *position;
    if (scale)
        m_Scale = *scale;
    if (rotation)
        m_Rotation = *rotation;
    // This has to come before the tree calls, because the tree files the entry by m_WorldBox. With
    // OBJ_FLAG_NO_QUADTREE_UPDATE the matrices are still current, but the caller has to refile the
    // entry later.
    UpdateMatrices();
    if (GetFlags() & OBJ_FLAG_NO_QUADTREE_UPDATE)
        return;
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    else if (g_WorldSg && g_WorldSg->HasQuadTree())
        g_WorldSg->GetQuadTree().AddData(&m_QTreeData, 2);
}

// Reads m_LocalBox, so after a change of points UpdateLocalBox has to run first.
void AIAreaObject::UpdateMatrices()
{
    m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    m_WorldMatrix.GetInverseAffine(m_InvWorldMatrix);
}

void AIAreaObject::RefileTreeEntry()
{
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
}

void AIAreaObject::UpdateLocalBox()
{
    // The box starts inside out, so the first point sets both ends. Without points it stays that
    // way.
    m_LocalBox = Box3({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f});
    for (const AreaPoint& p : m_Points) {
        // Adding the normal on both sides gives a flat area some thickness: points at y = 0 with
        // the normal (0, 1, 0) give a box from y = -1 to 1.
        m_LocalBox.AddPoint(p.position + m_Normal);
        m_LocalBox.AddPoint(p.position - m_Normal);
    }
}

void AIAreaObject::OnPointsChanged(bool fullRebuild)
{
    // While points are still being moved a caller can pass false, and the box, normal, tree entry
    // and tracks keep their old state until a call with true.
    if (!fullRebuild)
        return;
    // The box is widened by the normal the area had before this change.
    UpdateLocalBox();
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    if (m_Points.size() >= 3) {
        Vector3 n = (m_Points[2].position - m_Points[0].position).Cross(m_Points[1].position - m_Points[0].position);
        n.Normalize();
        m_Normal = n;
    }
    if (m_QTreeData.m_Tree)
        m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    if (m_AIFlags & AIAREA_ANIM_CURVE)
        BuildAnimTracks(m_Points);
}

// ---- hit tests (local space) ----

bool AIAreaObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    Vector3 hit;
    return RayCast(origin, direction, 0.0f, &hit, nullptr);
}

// The reach is unbounded here whatever maxLength is; RayCastWithin is the variant that takes a
// limit.
bool AIAreaObject::RayCast(const Vector3& origin, const Vector3& direction, float maxLength, Vector3* hit,
                           float* distance)
{
    (void)maxLength;
    return RayCastWithin(origin, direction, std::numeric_limits<float>::infinity(), hit, distance);
}

// Returns the first triangle in list order that is hit within reach, which need not be the
// nearest. reach is a plain world length, while distance comes back squared.
bool AIAreaObject::RayCastWithin(const Vector3& origin, const Vector3& direction, float reach, Vector3* hit,
                                 float* distance) const
{
    if (m_Points.size() < 3)
        return false;
    const Vector3 o = m_InvWorldMatrix.TransformPoint(origin);
    const Vector3 d = m_InvWorldMatrix.TransformVector(direction);
    for (const AIAreaTriangle& t : m_Triangles) {
        // Points and triangles can be changed separately, so a triangle that names a point which
        // is no longer there is skipped instead of read out of bounds.
        if (t.index[0] >= m_Points.size() || t.index[1] >= m_Points.size() || t.index[2] >= m_Points.size())
            continue;
        const Vector3& p0 = m_Points[t.index[0]].position;
        const Vector3& p1 = m_Points[t.index[1]].position;
        const Vector3& p2 = m_Points[t.index[2]].position;
        float u, v, dist;
        if (!IntersectTriangle(p0, p1, p2, o, d, &u, &v, &dist))
            continue;
        // The hit is rebuilt from the weights in local space and then moved to world space, so
        // that the reach is measured in world units even for a scaled area.
        const Vector3 w = m_WorldMatrix.TransformPoint(p0 + (p1 - p0) * u + (p2 - p0) * v);
        if ((w - origin).GetLength() > reach)
            continue;
        if (hit)
            *hit = w;
        if (distance)
            *distance = (w - origin).GetSquaredLength();
        return true;
    }
    return false;
}

// Gives the list position of the first triangle hit, not the nearest, or -1. The number holds
// until a triangle is deleted or the list is rebuilt.
int AIAreaObject::PickTriangle(const Vector3& origin, const Vector3& direction)
{
    if (m_Points.size() < 3)
        return -1;
    const Vector3 o = m_InvWorldMatrix.TransformPoint(origin);
    const Vector3 d = m_InvWorldMatrix.TransformVector(direction);
    for (size_t i = 0; i < m_Triangles.size(); ++i) {
        const AIAreaTriangle& t = m_Triangles[i];
        if (t.index[0] >= m_Points.size() || t.index[1] >= m_Points.size() || t.index[2] >= m_Points.size())
            continue;
        float u, v, dist;
        if (IntersectTriangle(m_Points[t.index[0]].position, m_Points[t.index[1]].position,
                              m_Points[t.index[2]].position, o, d, &u, &v, &dist))
            return int(i);
    }
    return -1;
}

// Searches the whole list for the nearest hit, unlike RayCastWithin and PickTriangle.
bool AIAreaObject::RayCastTriangle(const Vector3& origin, const Vector3& direction, float maxLength,
                                   RayTriangleHit* hit)
{
    if (m_Points.size() < 3)
        return false;
    const Vector3 o = m_InvWorldMatrix.TransformPoint(origin);
    const Vector3 d = m_InvWorldMatrix.TransformVector(direction);
    const float limit = maxLength * maxLength;
    float best = maxLength;
    int accepted = -1;
    float bu = 0.0f, bv = 0.0f;
    for (size_t i = 0; i < m_Triangles.size(); ++i) {
        const AIAreaTriangle& t = m_Triangles[i];
        if (t.index[0] >= m_Points.size() || t.index[1] >= m_Points.size() || t.index[2] >= m_Points.size())
            continue;
        const Vector3* p[3] = {&m_Points[t.index[0]].position, &m_Points[t.index[1]].position,
                               &m_Points[t.index[2]].position};
        // A triangle is considered when at least one corner lies closer to the ray origin than
        // maxLength, measured in local space. The comparison uses squares to save the roots.
        bool near = false;
        for (const Vector3* q : p)
            near = near || (*q - o).GetSquaredLength() < limit;
        if (!near)
            continue;
        float u, v, dist;
        if (!IntersectTriangle(*p[0], *p[1], *p[2], o, d, &u, &v, &dist))
            continue;
        // Origin and direction went through the same matrix and the direction was not normalized
        // again, so dist means the same along the local and the world ray and hits can be compared
        // by it.
        if (accepted < 0 || dist < best) {
            accepted = int(i);
            best = dist;
            bu = u;
            bv = v;
        }
    }
    if (accepted < 0)
        return false;
    if (hit) {
        const AIAreaTriangle& t = m_Triangles[size_t(accepted)];
        for (int k = 0; k < 3; ++k)
            hit->vertices[k] = m_WorldMatrix.TransformPoint(m_Points[t.index[k]].position);
        hit->u = bu;
        hit->v = bv;
        hit->triangle = accepted;
        // Squared like the distance of RayCastWithin. best counts in lengths of direction, so this
        // is the squared world distance when direction has length 1.
        hit->distance = best * best;
        const Vector3& p0 = m_Points[t.index[0]].position;
        hit->point = m_WorldMatrix.TransformPoint(p0 + (m_Points[t.index[1]].position - p0) * bu +
                                                  (m_Points[t.index[2]].position - p0) * bv);
    }
    return true;
}

// points holds five world positions: the apex first, then four corners.
bool AIAreaObject::HitTestFrustum(const Vector3* points)
{
    if (m_Points.size() < 3 || !points)
        return false;
    Vector3 local[5];
    for (int i = 0; i < 5; ++i)
        local[i] = m_InvWorldMatrix.TransformPoint(points[i]);
    // Each pair spans a side plane with the apex. The pairs walk the corners as 1, 3, 2, 4 and
    // back to 1, so the four planes face the same way round; swapping a pair would flip its plane.
    // No plane closes the near or far end.
    const int corners[4][2] = {{1, 3}, {2, 4}, {4, 1}, {3, 2}};
    ColliderPlane planes[4];
    for (int i = 0; i < 4; ++i) {
        Plane plane;
        plane.SetFromPoints(local[0], local[corners[i][0]], local[corners[i][1]]);
        planes[i] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    }
    for (const AIAreaTriangle& t : m_Triangles) {
        if (t.index[0] >= m_Points.size() || t.index[1] >= m_Points.size() || t.index[2] >= m_Points.size())
            continue;
        if (TriOutsidePlanesTest(planes, 4, m_Points[t.index[0]].position, m_Points[t.index[1]].position,
                                 m_Points[t.index[2]].position))
            return true;
    }
    return false;
}

bool AIAreaObject::HitTestBox(const Box3& box)
{
    if (m_Points.size() < 3)
        return false;
    Box3 local;
    // The turned box is enclosed by a new box along the local axes. For a rotated area that one is
    // larger than the original, so a close miss can count as a hit.
    local.Transform(box, m_InvWorldMatrix);
    const Vector3 centre = (local.min + local.max) * 0.5f;
    const Vector3 half = (local.max - local.min) * 0.5f;
    for (const AIAreaTriangle& t : m_Triangles) {
        if (t.index[0] >= m_Points.size() || t.index[1] >= m_Points.size() || t.index[2] >= m_Points.size())
            continue;
        if (TriBoxOverlap(centre, half, m_Points[t.index[0]].position, m_Points[t.index[1]].position,
                          m_Points[t.index[2]].position))
            return true;
    }
    return false;
}

// ---- points ----

const Vector3* AIAreaObject::GetPoints() const
{
    m_PointCache.clear();
    m_PointCache.reserve(m_Points.size());
    for (const AreaPoint& p : m_Points)
        m_PointCache.push_back(p.position);
    return m_PointCache.empty() ? nullptr : m_PointCache.data();
}

// Writes the local position and nothing else. OnPointsChanged(true) brings the box, normal, tree
// entry and tracks in line afterwards.
void AIAreaObject::SetPoint(int index, const Vector3& point)
{
    if (!ZINT_CHECK_TEXT(index >= 0 && size_t(index) < m_Points.size(), "index < m_Points.size()"))
        return;
    m_Points[size_t(index)].position = point;
}

void AIAreaObject::GetPoint(Vector3* out, int index) const
{
    *out = index >= 0 && size_t(index) < m_Points.size() ? m_Points[size_t(index)].position : Vector3();
}

// Keeps at least three points. Triangles that used the point are dropped and the gap is not
// filled, so removing point 0 of a fan leaves no triangles.
bool AIAreaObject::RemovePoint(int index)
{
    if (m_Points.size() <= 3 || index < 0 || size_t(index) >= m_Points.size())
        return false;
    m_Points.erase(m_Points.begin() + index);
    const uint32_t i = uint32_t(index);
    // Runs backwards so that erasing does not shift triangles still to be visited. With point 2
    // removed, triangle (0, 2, 3) goes and (0, 3, 4) becomes (0, 2, 3).
    for (size_t k = m_Triangles.size(); k-- > 0;) {
        AIAreaTriangle& t = m_Triangles[k];
        if (t.Uses(i)) {
            m_Triangles.erase(m_Triangles.begin() + long(k));
            continue;
        }
        for (uint32_t& x : t.index)
            if (x > i)
                --x;
    }
    return true;
}

// Places the point before the existing point at index, so it cannot append behind the last one.
void AIAreaObject::InsertPoint(int index, const Vector3& point)
{
    if (index < 0 || size_t(index) >= m_Points.size())
        return;
    AreaPoint p(point);
    const size_t i = size_t(index);
    // The new key's time lies between its neighbours' in proportion to the distances. With 1 unit
    // to the previous key at time 0 and 3 units to the next at time 4, it is (0 * 3 + 4 * 1) / 4 =
    // 1. At index 0 the previous distance and time are 0, so the time is 0 unless the point lies
    // on the next key.
    const float dPrev = i == 0 ? 0.0f : (point - m_Points[i - 1].position).GetLength();
    const float dNext = (m_Points[i].position - point).GetLength();
    const float tPrev = i == 0 ? 0.0f : m_Points[i - 1].time;
    const float tNext = m_Points[i].time;
    // On both neighbours (no distance to weigh by) the point takes the next key's time.
    p.time = dPrev + dNext > 0.0f ? (tPrev * dNext + tNext * dPrev) / (dPrev + dNext) : tNext;
    // On a curve the tracks supply position and rotation at that time, so the new key lies on the
    // existing path rather than where the caller put it.
    if (m_AIFlags & AIAREA_ANIM_CURVE) {
        if (m_PosTrack)
            m_PosTrack->Evaluate(p.time, p.position, -1);
        if (m_RotTrack)
            m_RotTrack->EvaluateRotation(p.time, p.rotation, -1);
    }
    m_Points.insert(m_Points.begin() + index, p);
    // Triangulate can replace the point list, so the tracks are built after it from the final
    // points.
    Triangulate();
    BuildAnimTracks(m_Points);
}

void AIAreaObject::GetTriangles(std::vector<AreaTriangle>& out)
{
    out.clear();
    out.reserve(m_Triangles.size());
    for (const AIAreaTriangle& t : m_Triangles) {
        if (t.index[0] >= m_Points.size() || t.index[1] >= m_Points.size() || t.index[2] >= m_Points.size())
            continue;
        AreaTriangle w;
        for (int k = 0; k < 3; ++k)
            w.vertices[k] = m_WorldMatrix.TransformPoint(m_Points[t.index[k]].position);
        // The vector is not normalized again, so the area's scale shows in its length.
        w.normal = m_WorldMatrix.TransformVector(t.normal);
        out.push_back(w);
    }
}

// ---- triangles ----

void AIAreaObject::DeleteTriangle(int index, bool withUndo)
{
    if (index < 0 || size_t(index) >= m_Triangles.size())
        return;
    const AIAreaTriangle& t = m_Triangles[size_t(index)];
    // The undo record has to be made before the erase, since t refers to the element that is about
    // to go. It keeps point indices, not the list position, which later edits may shift.
    if (withUndo)
        PushUndo(new DeleteTriangleUndo(this, int(t.index[0]), int(t.index[1]), int(t.index[2]), false));
    m_Triangles.erase(m_Triangles.begin() + index);
}

bool AIAreaObject::AddTriangle(uint32_t a, uint32_t b, uint32_t c, bool withUndo)
{
    const size_t n = m_Points.size();
    if (a >= n || b >= n || c >= n)
        return false;
    // Three points may form one triangle only, whatever the order: (2, 0, 1) is refused when (0,
    // 1, 2) exists.
    for (const AIAreaTriangle& t : m_Triangles)
        if (t.Uses(a) && t.Uses(b) && t.Uses(c))
            return false;
    AIAreaTriangle t(a, b, c);
    t.ComputeNormal(m_Points.data());
    // Appended at the end, so undoing a deletion does not give the triangle its former list
    // position.
    m_Triangles.push_back(t);
    if (withUndo)
        PushUndo(new DeleteTriangleUndo(this, int(a), int(b), int(c), true));
    return true;
}

void DeleteTriangleUndo::Remove()
{
    auto& tris = m_Area->MutableTriangles();
    for (size_t k = tris.size(); k-- > 0;) {
        const AIAreaTriangle& t = tris[k];
        // Looks for the same index order in which the triangle was recorded. If there is no such
        // triangle, nothing changes.
        if (int(t.index[0]) == m_Index[0] && int(t.index[1]) == m_Index[1] && int(t.index[2]) == m_Index[2]) {
            // False keeps the replay from pushing an undo record of its own.
            m_Area->DeleteTriangle(int(k), false);
            RequestWorldRedraw();
            return;
        }
    }
}

void DeleteTriangleUndo::Add()
{
    if (m_Index[0] < 0 || m_Index[1] < 0 || m_Index[2] < 0)
        return;
    m_Area->AddTriangle(uint32_t(m_Index[0]), uint32_t(m_Index[1]), uint32_t(m_Index[2]), false);
    RequestWorldRedraw();
}

void AIAreaObject::SetDrawEdges(int numDrawEdges, int maxDrawEdges)
{
    const int points = int(std::min<size_t>(m_Points.size(), 0xFFFF));
    // The maximum is limited first because the number of drawn edges is then limited by it. With
    // 10 points, a request for 12 of 8 edges becomes 8 of 8.
    m_MaxDrawEdges = uint16_t(std::clamp(maxDrawEdges, 0, points));
    m_NumDrawEdges = uint16_t(std::clamp(numDrawEdges, 0, int(m_MaxDrawEdges)));
}

// Sums the triangles in local units, so the area's scale is not included and overlapping triangles
// count separately.
float AIAreaObject::OutlineArea() const
{
    if (m_Points.size() < 2)
        return 0.0f;
    const Vector3* positions = GetPoints();
    float sum = 0.0f;
    for (const AIAreaTriangle& t : m_Triangles)
        if (t.index[0] < m_Points.size() && t.index[1] < m_Points.size() && t.index[2] < m_Points.size())
            sum += t.GetArea(positions);
    return sum;
}

void AIAreaObject::RebuildOutline()
{
    if (m_Points.size() < 2) {
        m_NumDrawEdges = 0;
        m_MaxDrawEdges = uint16_t(m_Points.size());
        return;
    }
    // The first edge is copied by position, because SortOutline renumbers the points; the walk can
    // then start at the same edge as before.
    const OutlineStartEdge start{m_Points[0].position, m_Points[1].position};
    const int r = SortOutline(m_Points, m_Triangles, &start);
    // When no outline can be walked, r is 0: no edges are drawn and the maximum falls back to the
    // number of points. With 9 points, an outline of 4 edges gives 4 and 4, a failure 0 and 9.
    const size_t limit = r != 0 ? size_t(r) : m_Points.size();
    m_NumDrawEdges = uint16_t(std::min<size_t>(size_t(r), 0xFFFF));
    m_MaxDrawEdges = uint16_t(std::min<size_t>(limit, 0xFFFF));
}

// ---- geometry operations ----

bool AIAreaObject::SetPoints(const Vector3* points, int count, bool triangulate)
{
    if (count <= 0 || !points)
        return false;
    m_Rotation = Quaternion();
    m_Scale = {1.0f, 1.0f, 1.0f};
    Vector3 centre;
    for (int i = 0; i < count; ++i)
        centre += points[i];
    centre *= 1.0f / float(count);
    m_Position = centre;
    m_Points.clear();
    m_Points.reserve(size_t(count));
    m_PosTrack.reset();
    m_RotTrack.reset();
    float length = 0.0f;
    for (int i = 0; i < count; ++i) {
        AreaPoint p(points[i] - centre);
        if (i > 0)
            length += (points[i] - points[i - 1]).GetLength();
        // Key times grow with the length of the path, 0.05 per unit: steps of 10 and then 20 units
        // give the times 0, 0.5 and 1.5.
        p.time = 0.05f * length;
        m_Points.push_back(p);
    }
    BuildAnimTracks(m_Points);
    std::vector<int> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        all[size_t(i)] = i;
    AlignKeyRotations(all.data(), count);
    if (count >= 3) {
        Vector3 n = (points[2] - points[0]).Cross(points[1] - points[0]);
        n.Normalize();
        m_Normal = n;
    } else {
        m_Normal = {0.0f, 1.0f, 0.0f};
    }
    // The order matters: the box is widened by the new normal, the world box is made from the
    // local box, and the tree files by the world box.
    UpdateLocalBox();
    UpdateMatrices();
    RefileTreeEntry();
    if (triangulate)
        Triangulate();
    return true;
}

// The triangles keep the normals they come with. Index checks use count, which SetPoints has
// confirmed to be positive.
bool AIAreaObject::SetGeometry(const Vector3* points, int count, const AIAreaTriangle* triangles, int triangleCount)
{
    if (!SetPoints(points, count, false))
        return false;
    m_AIFlags |= AIAREA_OUTLINE_DIRTY;
    m_Triangles.clear();
    for (int i = 0; i < triangleCount; ++i) {
        const AIAreaTriangle& t = triangles[i];
        // A triangle naming a point that is not there is left out.
        if (t.index[0] < uint32_t(count) && t.index[1] < uint32_t(count) && t.index[2] < uint32_t(count))
            m_Triangles.push_back(t);
    }
    return true;
}

// Vector maps are ear-clipped in the XZ plane, which also copes with concave outlines. Other
// areas, and vector maps where clipping fails, get a fan around point 0.
void AIAreaObject::Triangulate()
{
    m_Triangles.clear();
    const size_t n = m_Points.size();
    if (n < 3)
        return;
    if (m_AIFlags & AIAREA_VECTOR_MAP) {
        std::vector<Vector3> vertices;
        std::vector<AIAreaTriangle> triangles;
        const Vector3* positions = GetPoints();
        if (TriangulatePlanarPolygon(1, int(n), positions, vertices, triangles)) {
            // Saved before the points are cleared, to let the new outline begin at the same edge.
            const OutlineStartEdge start{m_Points[0].position, m_Points[1].position};
            m_Points.clear();
            // The points are made anew from bare positions, so key times and rotations are not
            // carried over.
            for (const Vector3& v : vertices)
                m_Points.emplace_back(v);
            m_Triangles = std::move(triangles);
            for (AIAreaTriangle& t : m_Triangles)
                t.ComputeNormal(m_Points.data());
            const int r = SortOutline(m_Points, m_Triangles, &start);
            m_NumDrawEdges = uint16_t(std::min(r, 0xFFFF));
            m_MaxDrawEdges = uint16_t(std::min<size_t>(r != 0 ? size_t(r) : m_Points.size(), 0xFFFF));
            m_AIFlags &= ~AIAREA_OUTLINE_DIRTY;
            return;
        }
        m_Triangles.clear();
    }
    // The fan does not touch the draw-edge counts, so the outline is marked for a later rebuild.
    m_AIFlags |= AIAREA_OUTLINE_DIRTY;
    // Five points give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    for (uint32_t i = 2; i < n; ++i) {
        AIAreaTriangle t(0, i - 1, i);
        t.ComputeNormal(m_Points.data());
        m_Triangles.push_back(t);
    }
}

// While the star flag is set, the last point has to be the added centre, because switching off
// simply removes the last point.
void AIAreaObject::SetStarTriangulate(bool on)
{
    if (m_Points.size() < 3)
        return;
    const bool star = (m_AIFlags & AIAREA_STAR_TRIANGULATE) != 0;
    if (on && !star) {
        m_AIFlags |= AIAREA_STAR_TRIANGULATE | AIAREA_OUTLINE_DIRTY;
        Vector3 centre;
        for (const AreaPoint& p : m_Points)
            centre += p.position;
        centre *= 1.0f / float(m_Points.size());
        m_Points.emplace_back(centre);
        m_Triangles.clear();
        const uint32_t n = uint32_t(m_Points.size());
        for (uint32_t j = 1; j <= n - 1; ++j) {
            // The centre is point n - 1 and the last triangle wraps round to point 0. A square
            // gives n = 5 and (4, 0, 1), (4, 1, 2), (4, 2, 3), (4, 3, 0).
            AIAreaTriangle t(n - 1, j - 1, j == n - 1 ? 0 : j);
            t.ComputeNormal(m_Points.data());
            m_Triangles.push_back(t);
        }
    } else if (!on && star && m_Points.size() >= 4) {
        m_Points.pop_back();
        m_AIFlags &= ~AIAREA_STAR_TRIANGULATE;
        m_AIFlags |= AIAREA_OUTLINE_DIRTY;
        Triangulate();
    }
}

// Adds copies of the other area's points and triangles. Corners that coincide stay separate
// points.
void AIAreaObject::MergeArea(const AIAreaObject* other)
{
    if (!other || other->m_Triangles.empty())
        return;
    // Taken before the append: it is the offset for the other area's indices. With 4 own points,
    // its triangle (0, 1, 2) becomes (4, 5, 6), while own triangles keep their numbers.
    const uint32_t k = uint32_t(m_Points.size());
    // The two areas have different transforms, so both point sets go to world space first. The own
    // matrix must still be the old one here; UpdateMatrices renews it at the end.
    for (AreaPoint& p : m_Points)
        p.position = m_WorldMatrix.TransformPoint(p.position);
    for (const AreaPoint& p : other->m_Points)
        m_Points.emplace_back(other->m_WorldMatrix.TransformPoint(p.position));
    m_Rotation = Quaternion();
    m_Scale = {1.0f, 1.0f, 1.0f};
    Vector3 centre;
    for (const AreaPoint& p : m_Points)
        centre += p.position;
    centre *= 1.0f / float(m_Points.size());
    m_Position = centre;
    for (AreaPoint& p : m_Points)
        p.position -= centre;
    if (m_Points.size() > 2) {
        Vector3 n = (m_Points[2].position - m_Points[0].position).Cross(m_Points[1].position - m_Points[0].position);
        n.Normalize();
        m_Normal = n;
    } else {
        m_Normal = {0.0f, 1.0f, 0.0f};
    }
    for (const AIAreaTriangle& t : other->m_Triangles) {
        AIAreaTriangle c(t.index[0] + k, t.index[1] + k, t.index[2] + k);
        if (c.index[0] >= m_Points.size() || c.index[1] >= m_Points.size() || c.index[2] >= m_Points.size())
            continue;
        // The other area may have been rotated, so its stored normals do not fit the new local
        // space.
        c.ComputeNormal(m_Points.data());
        m_Triangles.push_back(c);
    }
    UpdateLocalBox();
    UpdateMatrices();
    RefileTreeEntry();
    m_AIFlags |= AIAREA_OUTLINE_DIRTY;
}

void AIAreaObject::SetSelectedPoints(const uint32_t* indices, int count)
{
    if (!(m_AIFlags & AIAREA_ANIM_CURVE))
        return;
    AreaObject::SetSelectedPoints(indices, count);
    if (m_GridFilled)
        m_RefreshGrid = true;   // the grid host refills its rows from FillGridRows
    // A shown grid follows the first chosen key at once.
    if (m_PropertyList)
        FillPropertyGrid(m_PropertyList);
}

// ---- vision data ----

void AIAreaObject::SetVisionTexture(Texture* texture)
{
    if (texture == m_VisionTexture)
        return;
    if (texture)
        ++texture->m_nRefCount;
    if (m_VisionTexture)
        m_VisionTexture->Release();
    m_VisionTexture = texture;
}

void AIAreaObject::SetGrassVisionTexture(const char* name)
{
    if (!name || !*name) {
        m_VisionTextureName = "";
        SetVisionTexture(nullptr);
        return;
    }
    // The name is kept even if the texture cannot be loaded or there is no render server, so
    // GetGrassVisionTextureName can still return it.
    m_VisionTextureName = name;
    Texture* texture = g_pRenderSg ? g_pRenderSg->LoadTexture(name) : nullptr;
    SetVisionTexture(texture);
    // SetVisionTexture took its own reference, so the one from loading is given back.
    if (texture)
        texture->Release();
}

void AIAreaObject::GetGrassVisionTextureName(String& out) const
{
    if (m_VisionTexture && m_VisionTexture->GetName() && *m_VisionTexture->GetName())
        out = m_VisionTexture->GetName();
    else
        out = m_VisionTextureName;
}

// Turns the first four points into a rectangle over the box in XZ, adding points if there are
// fewer. Further points stay as they are.
void AIAreaObject::AttachVisionMap(const Box3& box, Texture* texture)
{
    while (m_Points.size() < 4)
        m_Points.emplace_back();
    m_Points[0].position = {box.min.x, 500.0f, box.min.z};
    m_Points[1].position = {box.max.x, 500.0f, box.min.z};
    m_Points[2].position = {box.max.x, 500.0f, box.max.z};
    m_Points[3].position = {box.min.x, 500.0f, box.max.z};
    // The corners are written in world coordinates, so local and world space have to coincide.
    m_WorldMatrix.SetIdentity();
    m_InvWorldMatrix.SetIdentity();
    UpdateLocalBox();
    m_GrTextureTransparency = 1;
    m_UseVisionMap = true;
    SetVisionTexture(texture);
}

// ---- level events ----

void AIAreaObject::OnLevelLoaded()
{
    if (m_AIFlags & AIAREA_ANIM_CURVE)
        UpdateAnimModel();
}

} // namespace Zint

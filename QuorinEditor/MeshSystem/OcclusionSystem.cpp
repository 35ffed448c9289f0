/*
 * Decides which boxes and spheres of a frame are hidden behind its occluders. AddOccluder stores
 * each candidate with its height on screen; SortOccluders then walks them from the tallest down,
 * dropping those already hidden and letting BuildOccluderPlanes append the planes of the others to
 * one shared array. Entries hold an index range into that array, so it may grow while they exist.
 * The tests walk the same sorted order and stop at the first occluder that hides the object.
 */
#include "MeshSystem/OcclusionSystem.h"

#include "Kernel/Report.h"
#include "MeshSystem/ZmfOccluder.h"
#include "Platform/d3d9/d3dx/D3DX9.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {

constexpr int kEntryStep = 64;
constexpr int kScratchSlack = 32;

template <class T>
void EnsureSize(std::vector<T>& v, size_t need)
{
    if (v.size() < need)
        v.resize(need + kScratchSlack);
}

// Projected y of a point (w = 1) by the view-projection matrix; w of 0 counts as 1.
float ProjectedY(const Vector3& p, const D3DXMATRIX& viewProj)
{
    const D3DXVECTOR4 in{p.x, p.y, p.z, 1.0f};
    D3DXVECTOR4 out;
    D3DXVec4Transform(&out, &in, &viewProj);
    return out.y / (out.w == 0.0f ? 1.0f : out.w);
}

// The largest factor by which the 3x3 part can stretch a vector (a bound on it: exact for rotations
// with any scale along the axes), so that a world radius becomes a local one that covers the sphere.
float MaxStretch(const Matrix& m)
{
    // The inner sum runs over the dot products of column i with each column. The largest such sum
    // bounds the square of the stretch, hence the root. For the inverse of a uniform scale by 2
    // the diagonal holds 0.25, so the result is 0.5 and a world radius of 10 becomes 5.
    float worst = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j)
            sum += std::fabs(m.m[0][i] * m.m[0][j] + m.m[1][i] * m.m[1][j] + m.m[2][i] * m.m[2][j]);
        worst = sum > worst ? sum : worst;
    }
    return std::sqrt(worst);
}

} // namespace

OcclusionSystem::OcclusionSystem()
    : m_SortedIndices(kEntryStep), m_FrontPolys(kEntryStep), m_EdgeFlags(kEntryStep, 0), m_Planes(128),
      m_Occluders(kEntryStep)
{
}

void OcclusionSystem::Grow()
{
    m_Occluders.resize(m_Occluders.size() + kEntryStep);
}

void OcclusionSystem::BeginFrame(IOcclusionCamera& camera)
{
    m_NumOccluders = 0;
    m_NumPlanes = 0;
    m_Camera = &camera;
    // Has to come before the matrices are read, as they may be stale. The camera pointer is kept
    // because SortOccluders asks it for the eye.
    camera.UpdateMatrices();
    Matrix::Multiply(camera.GetViewMatrix(), camera.GetProjectionMatrix(), m_ViewProj);
}

int OcclusionSystem::AddOccluder(const ZmfOccluder* occluder, const Matrix* worldMatrix, const Box3* worldBox, int id)
{
    if (!ZINT_CHECK(occluder && worldBox) || m_NumOccluders >= kMaxOccluders)
        return -1;
    if (size_t(m_NumOccluders) >= m_Occluders.size())
        Grow();
    OccluderEntry& e = m_Occluders[size_t(m_NumOccluders)];
    e.occluder = occluder;
    e.worldMatrix = worldMatrix;
    e.box = worldBox;
    e.id = id;
    e.numPlanes = 0;
    e.hidden = 0;
    e.radiusScale = 1.0f;

    D3DXMATRIX viewProj;
    std::memcpy(&viewProj, m_ViewProj.Data(), sizeof viewProj);
    // Height in projected units, where the visible range runs from -1 to 1: corners at 0.5 and
    // 0.25 give 0.25, which passes the initial threshold of 0.15.
    e.projectedHeight = std::fabs(ProjectedY(worldBox->max, viewProj) - ProjectedY(worldBox->min, viewProj));
    // The count is not advanced here, so the next occluder overwrites this slot.
    if (m_SizeThreshold > e.projectedHeight)
        return -1;
    return m_NumOccluders++;
}

int OcclusionSystem::SortOccluders()
{
    if (m_NumOccluders == 0)
        return 0;
    EnsureSize(m_SortedIndices, size_t(m_NumOccluders));
    // Only these indices get sorted; the entries stay put, so an index returned by AddOccluder
    // remains valid.
    for (int i = 0; i < m_NumOccluders; ++i)
        m_SortedIndices[size_t(i)] = uint16_t(i);
    SortOccluderIndices(m_Occluders.data(), m_SortedIndices.data(), m_NumOccluders);
    m_NumPlanes = 0;

    const int count = m_NumOccluders;
    for (int i = 0; i < count; ++i) {
        m_NumOccluders = i;   // only the larger occluders, already handled, take part
        OccluderEntry& e = m_Occluders[m_SortedIndices[size_t(i)]];
        if (IsBoxOccluded(*e.box)) {
            e.numPlanes = 0;
            e.hidden = 1;
        } else {
            e.hidden = 0;
            BuildOccluderPlanes(e);
        }
    }
    m_NumOccluders = count;
    return count;
}

// Works in the occluder's own space: the eye is moved there instead of every vertex being moved to
// the world. A cube seen squarely from the front has one front polygon with four silhouette edges,
// which gives 4 + 1 = 5 planes. Leaving with numPlanes at 0 means the occluder hides nothing.
void OcclusionSystem::BuildOccluderPlanes(OccluderEntry& e)
{
    e.numPlanes = 0;
    e.firstPlane = m_NumPlanes;
    const ZmfOccluder& occ = *e.occluder;
    Vector3 eye = m_Camera ? m_Camera->GetEyePosition() : Vector3();
    if (e.worldMatrix) {
        // A full affine inverse: brushes may be scaled, where a rigid inverse puts the eye wrong.
        if (e.worldMatrix->GetInverseAffine(e.invWorldMatrix) == 0.0f)
            return;   // a flat matrix hides nothing
        eye = e.invWorldMatrix.TransformPoint(eye);
        e.radiusScale = MaxStretch(e.invWorldMatrix);
    }
    e.eye = eye;

    // Front polygons; every corner's edge is toggled, so edges of exactly one front polygon stay marked.
    const size_t numVerts = occ.m_Vertices.size(), numEdges = occ.m_Edges.size(), numCorners = occ.m_Corners.size();
    EnsureSize(m_FrontPolys, occ.m_Polys.size());
    // The flags must be all zero at this point; each way out below restores that for the next
    // occluder.
    if (m_EdgeFlags.size() < numEdges)
        m_EdgeFlags.assign(numEdges + kScratchSlack, 0);
    m_NumFrontPolys = 0;
    bool bad = false;
    for (size_t p = 0; p < occ.m_Polys.size(); ++p) {
        const OccluderPolygon& poly = occ.m_Polys[p];
        // Occluders read from files are checked there; one built in memory is checked as it is used.
        if (poly.cornerCount == 0 || poly.firstCorner >= numCorners || poly.cornerCount > numCorners - poly.firstCorner ||
            occ.m_Corners[poly.firstCorner].vertex >= numVerts) {
            bad = true;
            break;
        }
        const Vector3& v = occ.m_Vertices[occ.m_Corners[poly.firstCorner].vertex];
        if (poly.normal.Dot(v - eye) >= 0.0f)
            continue;
        m_FrontPolys[size_t(m_NumFrontPolys++)] = int(p);
        for (uint32_t c = poly.firstCorner; c < poly.firstCorner + poly.cornerCount; ++c) {
            const uint16_t edge = occ.m_Corners[c].edge;
            if (edge >= numEdges || occ.m_Edges[edge].vertex[0] >= numVerts || occ.m_Edges[edge].vertex[1] >= numVerts) {
                bad = true;
                break;
            }
            // Two front polygons sharing an edge flip it to 1 and back to 0, while an edge between
            // a front and a back polygon stays at 1.
            m_EdgeFlags[edge] ^= 1;
        }
        if (bad)
            break;
    }
    const size_t need = size_t(m_NumPlanes) + numEdges + size_t(m_NumFrontPolys);
    // An eye inside a closed convex occluder with outward normals finds no front polygon. The
    // limit of 0xFFFF keeps the plane count within the 16-bit numPlanes.
    if (bad || m_NumFrontPolys == 0 || numEdges + size_t(m_NumFrontPolys) > 0xFFFF) {
        std::memset(m_EdgeFlags.data(), 0, numEdges);
        return;
    }
    EnsureSize(m_Planes, need);

    int n = m_NumPlanes;
    for (size_t i = 0; i < numEdges; ++i) {
        if (!m_EdgeFlags[i])
            continue;
        m_EdgeFlags[i] = 0;
        const Vector3& a = occ.m_Vertices[occ.m_Edges[i].vertex[0]];
        const Vector3& b = occ.m_Vertices[occ.m_Edges[i].vertex[1]];
        Plane& plane = m_Planes[size_t(n++)];
        plane.normal = (a - eye).Cross(b - eye);
        plane.normal.Normalize();
        plane.d = -plane.normal.Dot(eye);
        // The direction of the cross product depends on the order of the edge's vertices, so the
        // occluder's centre settles it: the centre must lie on the negative side, which is the
        // hidden one.
        if (plane.normal.Dot(occ.m_Center) + plane.d > 0.0f) {
            plane.normal = plane.normal * -1.0f;
            plane.d = -plane.d;
        }
    }
    for (int f = 0; f < m_NumFrontPolys; ++f) {
        const OccluderPolygon& poly = occ.m_Polys[size_t(m_FrontPolys[size_t(f)])];
        m_Planes[size_t(n++)] = Plane(poly.normal, poly.d);
    }
    e.numPlanes = uint16_t(n - m_NumPlanes);
    m_NumPlanes = n;
}

void OcclusionSystem::TransformOccluders()
{
    for (int i = 0; i < m_NumOccluders; ++i) {
        OccluderEntry& e = m_Occluders[size_t(i)];
        if (!e.worldMatrix)
            continue;
        // A plane (n, d) of the occluder's space is inverse x (n, d) in world space; for a rigid matrix
        // n' = n.x row 0 + n.y row 1 + n.z row 2 and d' = d - n'.t. The normal keeps its length.
        const Matrix& inv = e.invWorldMatrix;
        for (int k = e.firstPlane; k < e.firstPlane + e.numPlanes; ++k) {
            Plane& p = m_Planes[size_t(k)];
            const Vector3 n = p.normal;
            Vector3 w{inv.m[0][0] * n.x + inv.m[0][1] * n.y + inv.m[0][2] * n.z,
                      inv.m[1][0] * n.x + inv.m[1][1] * n.y + inv.m[1][2] * n.z,
                      inv.m[2][0] * n.x + inv.m[2][1] * n.y + inv.m[2][2] * n.z};
            float d = inv.m[3][0] * n.x + inv.m[3][1] * n.y + inv.m[3][2] * n.z + p.d;
            // Scale changes the normal's length, and the sphere test will compare plane distances
            // with an unscaled world radius. With a world scale of 2, normal (1, 0, 0) and d = -3
            // become (0.5, 0, 0) and -3, then (1, 0, 0) and -6: local x = 3 is world x = 6.
            const float before = n.GetLength(), after = w.GetLength();
            if (after > 0.0f && std::fabs(after - before) > 1e-5f * before) {
                const float k2 = before / after;
                w = w * k2;
                d *= k2;
            }
            p = Plane(w, d);
        }
        // A null matrix sends later tests down the world-space path and makes a second call skip
        // the entry. Sorting again in the same frame would then read the occluder's local vertices
        // as world ones.
        e.worldMatrix = nullptr;
        e.radiusScale = 1.0f;
    }
}

bool OcclusionSystem::IsLocalBoxHiddenBy(const OccluderEntry& e, const Box3& b) const
{
    // The corner farthest on the positive side of each plane decides for the whole box.
    for (int k = e.firstPlane; k < e.firstPlane + e.numPlanes; ++k) {
        const Plane& p = m_Planes[size_t(k)];
        const float x = p.normal.x > 0.0f ? b.max.x : b.min.x;
        const float y = p.normal.y > 0.0f ? b.max.y : b.min.y;
        const float z = p.normal.z > 0.0f ? b.max.z : b.min.z;
        if (p.normal.x * x + p.normal.y * y + p.normal.z * z + p.d > 0.0f)
            return false;
    }
    // Also reached with no planes at all, so callers must skip entries whose numPlanes is 0.
    return true;
}

bool OcclusionSystem::IsBoxHiddenBy(const OccluderEntry& e, const Box3& box) const
{
    if (!e.worldMatrix)
        return IsLocalBoxHiddenBy(e, box);
    Box3 local;
    local.Transform(box, e.invWorldMatrix);
    return IsLocalBoxHiddenBy(e, local);
}

bool OcclusionSystem::IsBoxOccluded(const Box3& box) const
{
    for (int i = 0; i < m_NumOccluders; ++i) {
        const OccluderEntry& e = m_Occluders[m_SortedIndices[size_t(i)]];
        // While m_SkipId is -1, an occluder added with id -1 is skipped too.
        if (e.numPlanes == 0 || e.id == m_SkipId)
            continue;
        if (IsBoxHiddenBy(e, box))
            return true;
    }
    return false;
}

bool OcclusionSystem::IsSphereOccluded(const Vector3& centre, float radius, const Box3& box, bool flag) const
{
    if (!ZINT_CHECK_TEXT(!flag, "0"))
        return false;
    for (int i = 0; i < m_NumOccluders; ++i) {
        const OccluderEntry& e = m_Occluders[m_SortedIndices[size_t(i)]];
        if (e.numPlanes == 0 || e.id == m_SkipId)
            continue;
        const Vector3 c = e.worldMatrix ? e.invWorldMatrix.TransformPoint(centre) : centre;
        const float r = radius * e.radiusScale;
        bool hidden = true;
        for (int k = e.firstPlane; k < e.firstPlane + e.numPlanes && hidden; ++k) {
            const float s = m_Planes[size_t(k)].Distance(c);
            // With r = 2, a distance of 3 puts the sphere wholly in front of the plane, so this
            // occluder cannot hide it; at -5 it is wholly behind and the next plane is tried; at
            // -1 it straddles the plane.
            if (s >= r)
                hidden = false;
            else if (s >= -r) {
                hidden = IsBoxHiddenBy(e, box);   // undecided: the box decides for this occluder
                break;
            }
        }
        if (hidden)
            return true;
    }
    return false;
}

const OccluderEntry* OcclusionSystem::GetSortedOccluder(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_NumOccluders, "i < m_NumOccluders"))
        return nullptr;
    // Meaningful only after SortOccluders; until then the indices are not those of this frame.
    return &m_Occluders[m_SortedIndices[size_t(i)]];
}

const OccluderEntry* OcclusionSystem::GetOccluder(int index) const
{
    if (!ZINT_CHECK_TEXT(index >= 0 && index < m_NumOccluders, "i < m_NumOccluders"))
        return nullptr;
    return &m_Occluders[size_t(index)];
}

} // namespace Zint

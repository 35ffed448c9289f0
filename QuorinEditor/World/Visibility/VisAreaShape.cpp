// The visibility area's shape in the editor: its drawing, picking, world triangles, and the shapes it
// takes from a poly shape or from its own compiled tree.
#include "World/Visibility/VisAreaObject.h"

#include <algorithm>

#include "Kernel/Report.h"
#include "World/Visibility/VisDraw.h"
#include "World/Visibility/AreaShapeSource.h"
#include "World/MessageBus.h"

namespace Zint {

namespace {
constexpr uint32_t kFloor2Color = 0x64FF37FFu;
constexpr uint32_t kNormalColor = 0xFF0000FFu;
constexpr uint32_t kBspChanged = 0x4400;
constexpr size_t kMaxFaceCorners = 32;
}  // namespace

void VisAreaObject::DropBspTree()
{
    // Without a tree there is nothing to announce, so repeated calls send no message. The tree is
    // gone before the client is told, so its handler already sees the area without one.
    if (!m_BspTree) return;
    m_BspTree.reset();
    if (auto* client = static_cast<IMessageClient*>(GetPointClient())) client->OnMessage(this, kBspChanged, 0, 0);
}

// ---- drawing ----

void VisAreaObject::Render(RenderServer* server, int mode, int option)
{
    (void)mode;
    if (!server) return;
    // Wraps the server in a drawing target so that Draw depends on the interface alone. The option
    // value is passed on as the colour.
    RenderServerVisDraw target(server);
    Draw(target, uint32_t(option));
}

void VisAreaObject::Draw(IVisDrawTarget& target, uint32_t color)
{
    target.SetWorld(m_WorldMatrix);
    // Draws the compiled tree if it is wanted and present. If the flag is set but there is no
    // tree, the area's own polygons are drawn instead.
    if (m_DrawBsp && m_BspTree) {
        if (m_DrawFilled) {
            // Fills leave the depth buffer alone, so they do not hide what is drawn after them.
            // The state is switched back before the edges follow.
            target.SetDepthWrite(false);
            target.BspPolygons(*m_BspTree, color);
            target.SetDepthWrite(true);
        }
        target.SetAlphaBlend(false);
        target.BspEdges(*m_BspTree, Opaque(color));
        target.SetAlphaBlend(true);
    } else {
        std::vector<Vector3> corners;
        // Polygons are checked whenever the shape is set; a stale one is still left out here.
        auto cornersOf = [&](const VisAreaPolygon& p) {
            // The buffer is shared by all polygons and holds the corners of the latest successful
            // call, so it must be used before the next one. False means the polygon is to be
            // skipped.
            corners.clear();
            if (size_t(p.firstIndex) + p.vertexCount > m_Indices.size()) return false;
            for (size_t k = 0; k < p.vertexCount; ++k) {
                const uint16_t i = m_Indices[p.firstIndex + k];
                if (i >= m_Points.size()) return false;
                corners.push_back(m_Points[i]);
            }
            return !corners.empty();
        };
        if (m_DrawFilled) {
            target.SetDepthWrite(false);
            for (const VisAreaPolygon& p : m_Polygons)
                if (p.vertexCount >= 3 && cornersOf(p)) {
                    // The fan is drawn in the opposite order to the stored corners, which turns
                    // its winding round.
                    std::reverse(corners.begin(), corners.end());
                    target.Fan(corners.data(), int(corners.size()), color);
                }
            target.SetDepthWrite(true);
        }
        target.SetAlphaBlend(false);
        // Unlike the fill, outlines have no minimum of three corners. The modulo closes the loop:
        // with four corners the last line runs from corner 3 to corner 0.
        for (const VisAreaPolygon& p : m_Polygons)
            if (cornersOf(p))
                for (size_t k = 0; k < corners.size(); ++k)
                    target.Line(corners[k], corners[(k + 1) % corners.size()], Opaque(color));
        target.SetAlphaBlend(true);
    }
    // A second floor of 255, or one equal to the first, draws no plane.
    if (m_Floor2 != 255 && m_Floor2 != m_Floor) {
        const float h = m_FloorHeight2;
        // Half the size of the world box: from 2 to 12 on x gives 5, so the quad runs from -5 to 5
        // around the origin of the matrix set above.
        const float dx = (m_WorldBox.max.x - m_WorldBox.min.x) * 0.5f;
        const float dz = (m_WorldBox.max.z - m_WorldBox.min.z) * 0.5f;
        const Vector3 quad[4] = {{-dx, h, dz}, {dx, h, dz}, {dx, h, -dz}, {-dx, h, -dz}};
        // Culling is off so the plane shows from above and below, and is turned on again for later
        // drawing.
        target.SetCullNone(true);
        target.Fan(quad, 4, kFloor2Color);
        target.SetCullNone(false);
    }
    if (m_DrawNormals && m_BspTree) target.BspNormals(*m_BspTree, kNormalColor);
}

// ---- picking ----

std::vector<PickTriangle> VisAreaObject::FanTriangles() const
{
    // Splits polygons into triangles around their first corner, in local space, for the hit tests
    // below. Corners 0 to 3 give 0,1,2 and 0,2,3, which covers the polygon properly if it is
    // convex. The list is built anew per call, so it follows shape changes.
    std::vector<PickTriangle> out;
    for (const VisAreaPolygon& p : m_Polygons) {
        // Polygons with too few corners or with indices out of range are skipped whole, so the
        // reads below stay inside both arrays.
        if (p.vertexCount < 3 || size_t(p.firstIndex) + p.vertexCount > m_Indices.size()) continue;
        const uint16_t* I = m_Indices.data() + p.firstIndex;
        if (std::any_of(I, I + p.vertexCount, [&](uint16_t i) { return i >= m_Points.size(); })) continue;
        for (size_t j = 0; j + 2 < p.vertexCount; ++j) out.push_back({{m_Points[I[0]], m_Points[I[j + 1]], m_Points[I[j + 2]]}});
    }
    return out;
}

bool VisAreaObject::HitTestRay(const Vector3& origin, const Vector3& direction)
{
    return PickRayAny(FanTriangles(), m_InverseWorld, origin, direction);
}

bool VisAreaObject::RayCast(const Vector3& origin, const Vector3& direction, float, Vector3* hit, float* distance)
{
    return PickRayNearest(FanTriangles(), m_WorldMatrix, m_InverseWorld, origin, direction, hit, distance);
}

bool VisAreaObject::HitTestFrustum(const Vector3* points) { return PickFrustum(FanTriangles(), m_InverseWorld, points); }

bool VisAreaObject::HitTestBox(const Box3& box) { return PickBox(FanTriangles(), m_InverseWorld, box); }

// ---- triangles ----

void VisAreaObject::GetTriangles(std::vector<Vector3>& vertices, std::vector<AreaTriangleIndices>& triangles) const
{
    vertices.clear();
    triangles.clear();
    // Points are transformed in order and none is left out, so the stored polygon indices fit the
    // new vertex list unchanged.
    for (const Vector3& p : m_Points) vertices.push_back(m_WorldMatrix.TransformPoint(p));
    for (const VisAreaPolygon& p : m_Polygons) {
        if (p.vertexCount <= 2 || size_t(p.firstIndex) + p.vertexCount > m_Indices.size()) continue;
        const uint16_t* I = m_Indices.data() + p.firstIndex;
        if (std::any_of(I, I + p.vertexCount, [&](uint16_t i) { return i >= m_Points.size(); })) continue;
        // The last two corners are swapped against FanTriangles: a quad gives 0,2,1 and 0,3,2.
        for (size_t k = 2; k < p.vertexCount; ++k) triangles.push_back({{I[0], I[k], I[k - 1]}});
    }
}

// Adds to the caller's list without clearing it, unlike the indexed version, which empties both of
// its lists first.
void VisAreaObject::GetTriangles(std::vector<AreaTriangle>& out)
{
    std::vector<Vector3> vertices;
    std::vector<AreaTriangleIndices> triangles;
    GetTriangles(vertices, triangles);
    for (const AreaTriangleIndices& t : triangles) {
        AreaTriangle tri;
        for (int k = 0; k < 3; ++k) tri.vertices[k] = vertices[t.index[k]];
        const Vector3 &P = tri.vertices[0], &Q = tri.vertices[1], &R = tri.vertices[2];
        // The factors are in this order because the triangles arrive with swapped corners. Stored
        // corners (0,0,0), (1,0,0), (0,1,0) give a normal of (0,0,1).
        tri.normal = (R - P).Cross(Q - P);
        // A triangle with almost no area keeps its tiny raw normal, which avoids dividing by a
        // length near zero. It is still added.
        if (tri.normal.GetLength() > 1e-6f) tri.normal.Normalize();
        out.push_back(tri);
    }
}

// ---- shapes ----

bool VisAreaObject::ApplyPolyShape(PolyShape* shape, const char* name)
{
    AreaShapeSource source;
    // If the shape cannot be read, ApplyShape is not reached and the area keeps its polygons and
    // its tree.
    return ReadPolyShape(shape, source) && ApplyShape(source, name);
}

bool VisAreaObject::ApplyShape(const AreaShapeSource& shape, const char* name)
{
    // The tree belongs to the old polygons, so it goes before they are replaced.
    DropBspTree();
    m_PolyShapeName = name ? name : "";
    m_Points = shape.vertices;
    m_Indices.clear();
    m_Polygons.clear();
    for (const OccluderCorner& c : shape.corners) m_Indices.push_back(c.vertex);
    for (const AreaShapeSource::Face& f : shape.faces)
        m_Polygons.push_back({f.normal, uint16_t(f.cornerCount), uint16_t(f.firstCorner)});
    DropBadPolygons();
    m_LocalBox = shape.box;
    m_WorldBox.Transform(m_LocalBox, m_WorldMatrix);
    // The quadtree is updated last, once the world box is new, and only if the area is in one.
    if (m_QTreeData.m_Tree) m_QTreeData.m_Tree->UpdateData(&m_QTreeData);
    return true;
}

// Replaces the area's polygons with the faces of a compiled tree. The new lists are built aside,
// so a false return leaves the area as it was.
bool VisAreaObject::ImportBspPolygons(const SolidBsp& tree)
{
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polygons;
    for (const BspPolygon& face : tree.m_Polys) {
        if (face.indexCount <= 2) continue;
        ZINT_ASSERT_TEXT(face.indexCount < kMaxFaceCorners, "faces[k].NumVerts<32");
        if (size_t(face.firstIndex) + face.indexCount > tree.m_Indices.size()) {
            LogPrint("WARNING: Bsp tree of visarea <%s> names indices outside the tree. Not imported", GetName());
            return false;
        }
        const size_t first = indices.size();
        for (size_t k = 0; k < face.indexCount; ++k) {
            const uint16_t i = tree.m_Indices[face.firstIndex + k];
            if (i >= tree.m_Vertices.size()) {
                LogPrint("WARNING: Bsp tree of visarea <%s> names indices outside the tree. Not imported", GetName());
                return false;
            }
            // A corner repeated within the same face is dropped: 4,7,7,9 becomes 4,7,9. The search
            // begins at this face's first index, so faces can still share points.
            if (std::find(indices.begin() + ptrdiff_t(first), indices.end(), i) == indices.end()) indices.push_back(i);
        }
        const size_t count = indices.size() - first;
        // A face left with fewer than three distinct corners is taken back out of the index list,
        // so the next face starts where this one did.
        if (count <= 2) {
            indices.resize(first);
            continue;
        }
        // Polygon first indices are 16-bit.
        if (first > 0xFFFF) {
            LogPrint("WARNING: Too many bsp polygon indices in visarea <%s>. Not imported", GetName());
            return false;
        }
        polygons.push_back({face.normal, uint16_t(count), uint16_t(first)});
    }
    m_PolyShapeName = "bsptree";
    // The points are copied before OnPointsChanged, because the tree passed in may be the area's
    // own, which that call drops. It must not be read afterwards.
    m_Points = tree.m_Vertices;
    m_Indices = std::move(indices);
    m_Polygons = std::move(polygons);
    OnPointsChanged(true);  // the box follows the points; the tree goes
    return true;
}

}  // namespace Zint

// Vector maps: what an area hands to the vector map file, and the area made from a visibility area's
// floor.
#include "World/AI/AIAreaGeometry.h"
#include "World/AI/AIAreaObject.h"

#include "World/Visibility/VisAreaObject.h"

#include <algorithm>
#include <cfloat>

namespace Zint {

// Writes an area out as world-space points with triangles wound to face up, and builds an area
// from the floor of a visibility area's mesh. The conversion keeps the downward-facing triangles,
// flattens and welds them, and retains the patch connected to the lowest corner. GetVectorMapData
// refreshes a stale outline before it reports the edge count, and fills settings and edgeCount
// even when it returns false for an area without points. Points are appended to vertices, but
// indices count from the area's own first point, so a caller that joins areas must remember where
// each began.
bool AIAreaObject::GetVectorMapData(std::vector<Vector3>& vertices, std::vector<uint16_t>& indices,
                                    uint8_t settings[4], int* edgeCount)
{
    if (m_Points.size() >= 2 && ((m_AIFlags & AIAREA_OUTLINE_DIRTY) || m_Points.size() < m_MaxDrawEdges)) {
        RebuildOutline();
        m_AIFlags &= ~AIAREA_OUTLINE_DIRTY;
    }
    settings[0] = uint8_t(((m_AIFlags & AIAREA_STAR_TRIANGULATE) ? 1 : 0) | ((m_AIFlags & AIAREA_BLOCK_VISION) ? 2 : 0) |
                          ((m_AIFlags & AIAREA_OPEN_LINE) ? 4 : 0));
    settings[1] = m_Level;
    settings[2] = m_LineLevel;
    settings[3] = m_LineWidth;
    if (edgeCount)
        *edgeCount = int(std::min<size_t>(m_NumDrawEdges, m_Points.size()));
    if (m_Points.empty())
        return false;
    const size_t base = vertices.size();
    for (const AreaPoint& p : m_Points)
        vertices.push_back(m_WorldMatrix.TransformPoint(p.position));
    // Indices are 16-bit: an area beyond that writes its points but no triangles.
    if (m_Level != 0 && m_Points.size() <= 0x10000) {
        for (const AIAreaTriangle& t : m_Triangles) {
            const Vector3& w0 = vertices[base + t.index[0]];
            const Vector3& w1 = vertices[base + t.index[1]];
            const Vector3& w2 = vertices[base + t.index[2]];
            Vector3 n = (w1 - w0).Cross(w2 - w0);
            n.Normalize();
            indices.push_back(uint16_t(t.index[0]));
            if (n.y < -0.0001f) {
                indices.push_back(uint16_t(t.index[2]));
                indices.push_back(uint16_t(t.index[1]));
            } else {
                indices.push_back(uint16_t(t.index[1]));
                indices.push_back(uint16_t(t.index[2]));
            }
        }
    }
    return true;
}

std::unique_ptr<AIAreaObject> ConvertVisAreaToVectorMap(const std::vector<Vector3>& inVertices,
                                                        const std::vector<uint32_t>& indexTriples)
{
    std::vector<Vector3> vertices = inVertices;
    const size_t triangleCount = indexTriples.size() / 3;
    if (vertices.size() < 2 || triangleCount == 0)
        return nullptr;
    std::vector<AIAreaTriangle> floor;
    float lowest = FLT_MAX;
    size_t seed = 0;
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t i0 = indexTriples[3 * t], i1 = indexTriples[3 * t + 1], i2 = indexTriples[3 * t + 2];
        if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size())
            continue;
        const Vector3 &c0 = vertices[i0], &c1 = vertices[i1], &c2 = vertices[i2];
        Vector3 n = (c1 - c0).Cross(c2 - c0);
        n.Normalize();
        // A floor triangle is one whose normal points down. The test is written negated so that a
        // NaN normal fails it too and the triangle is dropped.
        if (!(n.y < -0.01f))
            continue;
        AIAreaTriangle tri(i0, i1, i2);
        tri.normal = n;
        floor.push_back(tri);
        // The seed is the floor triangle with the lowest corner, and the strict comparison keeps
        // the first one on a tie. Heights must be compared here, because they are all made equal
        // further down.
        for (const Vector3* c : {&c0, &c1, &c2})
            if (c->y < lowest) {
                lowest = c->y;
                seed = floor.size() - 1;
            }
    }
    if (floor.empty())
        return nullptr;
    CompactVertices(vertices, floor);
    float minY = FLT_MAX;
    for (const Vector3& v : vertices)
        minY = std::min(minY, v.y);
    // Flattening comes before welding, so corners that differed only in height can meet within the
    // 0.01 tolerance.
    for (Vector3& v : vertices)
        v.y = minY;
    WeldVertices(vertices, floor, 0.01f);

    std::vector<char> marked(floor.size(), 0), vertexMarked(vertices.size(), 0);
    marked[seed] = 1;
    for (uint32_t i : floor[seed].index)
        vertexMarked[i] = 1;
    // The mark spreads from the seed through shared corners, one corner being enough. Passes
    // repeat until one adds nothing, since a triangle early in the list may only be reached
    // through a later one.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t t = 0; t < floor.size(); ++t) {
            if (marked[t])
                continue;
            const uint32_t* ix = floor[t].index;
            if (vertexMarked[ix[0]] || vertexMarked[ix[1]] || vertexMarked[ix[2]]) {
                marked[t] = 1;
                for (int k = 0; k < 3; ++k)
                    vertexMarked[ix[k]] = 1;
                changed = true;
            }
        }
    }
    for (size_t t = 0; t < floor.size(); ++t) {
        if (!marked[t])
            continue;
        // A triangle goes when another marked one uses all its corners. Cleared triangles no
        // longer count, so of several with the same corners the last one stays.
        for (size_t o = 0; o < floor.size(); ++o)
            if (o != t && marked[o] && floor[o].Uses(floor[t].index[0]) && floor[o].Uses(floor[t].index[1]) &&
                floor[o].Uses(floor[t].index[2])) {
                marked[t] = 0;
                break;
            }
    }
    std::vector<AIAreaTriangle> kept;
    for (size_t t = 0; t < floor.size(); ++t)
        if (marked[t])
            kept.push_back(floor[t]);
    if (kept.size() != floor.size())
        CompactVertices(vertices, kept);

    auto area = std::make_unique<AIAreaObject>();
    std::vector<AreaPoint> points;
    points.reserve(vertices.size());
    for (const Vector3& v : vertices)
        points.emplace_back(v);
    const int r = SortOutline(points, kept, nullptr);
    // Sorting works on the points, so their positions are copied back to keep the vertices in the
    // order that SetGeometry receives with the triangles.
    for (size_t i = 0; i < points.size(); ++i)
        vertices[i] = points[i].position;
    area->SetGeometry(vertices.data(), int(vertices.size()), kept.data(), int(kept.size()));
    if (r != 0)
        area->SetDrawEdges(r, r);
    else
        area->SetDrawEdges(0, int(vertices.size()));
    return area;
}

std::unique_ptr<AIAreaObject> ConvertVisAreaToVectorMap(const VisAreaObject& visArea)
{
    const Matrix* world = visArea.GetWorldMatrix();
    std::vector<Vector3> vertices;
    vertices.reserve(visArea.Points().size());
    // The floor test and the lowest corner depend on world height, so the points are transformed
    // first; without a matrix they are used as they are.
    for (const Vector3& p : visArea.Points())
        vertices.push_back(world ? world->TransformPoint(p) : p);
    std::vector<uint32_t> triples;
    const std::vector<uint16_t>& indices = visArea.Indices();
    for (const VisAreaPolygon& poly : visArea.Polygons()) {
        // The sum is made in size_t and cannot wrap at 16 bits; a polygon that runs past the index
        // list is skipped whole.
        if (size_t(poly.firstIndex) + poly.vertexCount > indices.size())
            continue;
        const uint16_t* ix = indices.data() + poly.firstIndex;
        // The polygon becomes a fan around its first corner: five corners give (0,1,2), (0,2,3)
        // and (0,3,4), and fewer than three give nothing.
        for (uint16_t k = 2; k < poly.vertexCount; ++k) {
            triples.push_back(ix[0]);
            triples.push_back(ix[k - 1]);
            triples.push_back(ix[k]);
        }
    }
    return ConvertVisAreaToVectorMap(vertices, triples);
}

} // namespace Zint

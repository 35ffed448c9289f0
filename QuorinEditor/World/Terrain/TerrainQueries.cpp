// Terrain queries: rays and segments through the quad tree's leaf boxes and collision meshes, faces in a
// sphere and heights through the quad grid, setting a box down, and the coloured rays of the lightmap
// compiler.
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainParallel.h"

#include "Collision/CollisionMath.h"
#include "Collision/RayCollider.h"
#include "Collision/VolumeColliders.h"
#include "Kernel/Report.h"
#include "RenderSystem/Texture.h"
#include "Visibility/SegmentBoxTest.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>

namespace Zint {

namespace {

// The leaves with a collision mesh whose boxes the lanes' test touches, in the order of a depth-first walk
// of the tree (children in their order), at most Terrain::kMaxCastNodes of them; the four children of a node
// are tested at once. visit(node) takes each.
template <class Lanes, class Visit>
void WalkTerrainCastLeaves(TerrainQuadNode* root, const Lanes& lanes, Visit&& visit)
{
    if (!root)
        return;
    // The root is tested alone by filling all four lanes with its box; bit 0 of the mask is then
    // enough.
    const Box3* rootBoxes[4] = {&root->Bounds, &root->Bounds, &root->Bounds, &root->Bounds};
    if (!(lanes.TouchesFour(rootBoxes) & 1))
        return;
    // Each level down leaves at most three siblings waiting.
    constexpr int kStackSize = 3 * Terrain::kMaxTreeDepth + 8;
    TerrainQuadNode* stack[kStackSize];
    int top = 0, count = 0;
    stack[top++] = root;
    while (top > 0) {
        TerrainQuadNode* node = stack[--top];
        if (!node->HasChildren()) {
            const TerrainRenderLeaf* leaf = node->RenderLeaf.get();
            if (leaf && leaf->Collision) {
                // Only leaves with a collision mesh count towards the limit. When it is reached
                // the walk ends, so what is dropped is whatever comes later in tree order, not
                // what lies farthest from the ray.
                visit(node);
                if (++count >= Terrain::kMaxCastNodes)
                    return;
            }
            continue;
        }
        // Checked before the push, since one node can add four entries; a tree deeper than the
        // stack allows ends the walk with the leaves visited so far.
        if (!ZINT_CHECK_TEXT(top + 4 <= kStackSize, "terrain tree depth"))
            return;
        const Box3* boxes[4] = {&node->Children[0]->Bounds, &node->Children[1]->Bounds, &node->Children[2]->Bounds,
                                &node->Children[3]->Bounds};
        const int touched = lanes.TouchesFour(boxes);
        // Pushed from the last child to the first, so that the stack hands them back in child
        // order. With a mask of binary 0101, child 2 goes on first, then child 0, and child 0 is
        // visited first.
        for (int i = 3; i >= 0; --i)
            if ((touched >> i) & 1)
                stack[top++] = node->Children[i].get();
    }
}

SegmentLanes CastSegmentLanes(const Vector3& start, const Vector3& end)
{
    // The lanes take a segment as midpoint, half vector and absolute half vector. From (0, 0, 0)
    // to (10, 0, -4) these are (5, 0, -2), (5, 0, -2) and (5, 0, 2).
    const Vector3 s = (start + end) * 0.5f, h = (end - start) * 0.5f;
    return SegmentLanes(s, h, Vector3(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)));
}

// The point of a hit on a collision face with these corners (the terrain face's index2, index1, index0).
Vector3 HitPoint(const Vector3 p[3], const RayFaceHit& hit)
{
    // U weighs the second corner, V the third, and the first takes what remains: U = 0.25 and V =
    // 0.5 give the weights 0.25, 0.25 and 0.5.
    return p[0] * (1.0f - hit.U - hit.V) + p[1] * hit.U + p[2] * hit.V;
}

// A texture's pixel at wrapped coordinates; false when it offers no pixels.
bool SamplePixel(Texture* texture, float s, float t, float rgba[4])
{
    if (!texture || texture->GetKind() != TEXTURE_2D)
        return false;
    // The kind was checked above, which is what allows the unchecked cast.
    auto* t2 = static_cast<Texture2D*>(texture);
    const uint32_t* pixels = t2->GetPixels();
    const uint32_t w = t2->m_TextureWidth, h = t2->m_TextureHeight;
    if (!pixels || w == 0 || h == 0)
        return false;
    // Truncation picks the column, and the clamp keeps a coordinate of exactly 1 inside the row:
    // with a width of 256, 0.5 gives column 128, while 1.0 gives 256 and is pulled back to 255.
    const uint32_t col = std::min(uint32_t(std::max(0.0f, float(w) * s)), w - 1);
    const uint32_t row = std::min(uint32_t(std::max(0.0f, float(h) * t)), h - 1);
    const uint32_t px = pixels[size_t(row) * w + col];
    // A pixel holds alpha in its top byte, then red, green and blue; the output order is red,
    // green, blue, alpha.
    rgba[0] = float((px >> 16) & 0xFF) / 255.0f;
    rgba[1] = float((px >> 8) & 0xFF) / 255.0f;
    rgba[2] = float(px & 0xFF) / 255.0f;
    rgba[3] = float(px >> 24) / 255.0f;
    return true;
}

void ColorToFloats(uint32_t argb, float out[4])
{
    // The same byte order as in SamplePixel: 0xFF8000FF becomes about (0.502, 0, 1, 1).
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

} // namespace

// Fills m_CastNodes with the candidate leaves for one cast and returns their number. It writes the
// shared list and the CastKey of tree nodes, so two casts on one terrain must not run it at the
// same time, and each call discards the list of the one before. Casts from several threads use
// CollectCastNodesShared.
template <class Lanes>
int Terrain::CollectCastNodes(const Vector3& origin, const Lanes& lanes)
{
    m_CastNodes.clear();
    WalkTerrainCastLeaves(m_RootNode.get(), lanes, [&](TerrainQuadNode* node) {
        // The key is the squared distance to the centre of the leaf's box, not to where the ray
        // enters it, so the order is only roughly near to far. The factor scales all keys alike
        // and does not affect the order: a centre 100 units away gets 10000 * 0.001 = 10.
        node->CastKey = (origin - node->Bounds.GetCenter()).GetSquaredLength() * 0.001f;
        m_CastNodes.push_back(node);
        node->RenderLeaf->Collision->PrefetchForRays();
    });
    std::sort(m_CastNodes.begin(), m_CastNodes.end(),
              [](const TerrainQuadNode* a, const TerrainQuadNode* b) { return a->CastKey < b->CastKey; });
    return int(m_CastNodes.size());
}

// Reads the list left by CollectCastNodes, which must have run for the same ray. The first leaf
// whose mesh is hit ends the search; the leaves after it are not tried. Each listed leaf has a
// collision mesh, because the walk visits no others.
const TerrainRenderLeaf* Terrain::FirstMeshHit(const Vector3& origin, const Vector3& direction, float reach,
                                               RayFaceHit& hit, Vector3 corners[3]) const
{
    for (const TerrainQuadNode* node : m_CastNodes)
        if (RayHitsMesh(origin, direction, reach, *node->RenderLeaf->Collision, hit, corners))
            return node->RenderLeaf.get();
    return nullptr;
}

// Blends the first texture channel at a hit. It returns false and leaves u and v as they were when
// a corner has no coordinate, so callers that ignore the result keep their starting values.
bool Terrain::HitTexCoord(const TerrainFace& face, const RayFaceHit& hit, float& u, float& v) const
{
    const std::vector<TerrainTexCoord>& uv = m_TexChannels[0];
    if (face.index0 >= uv.size() || face.index1 >= uv.size() || face.index2 >= uv.size())
        return false;
    // The collision face lists the corners as index2, index1, index0, so the remainder weight goes
    // to index2 and V to index0. Blending comes before wrapping: corners at 0.9 and 1.1 average to
    // 1.0, whereas wrapping them first would average 0.9 and 0.1 to 0.5.
    const float w0 = 1.0f - hit.U - hit.V;
    u = WrapTexCoord(uv[face.index2].u * w0 + uv[face.index1].u * hit.U + uv[face.index0].u * hit.V);
    v = WrapTexCoord(uv[face.index2].v * w0 + uv[face.index1].v * hit.U + uv[face.index0].v * hit.V);
    return true;
}

// Collects the candidate leaves, then takes the hit of the first one struck. Both outputs are
// optional and are written only after a hit.
bool Terrain::RayCast(const Vector3& origin, const Vector3& direction, Vector3* hit, Vector3* normal)
{
    if (!m_RootNode)
        return false;
    if (CollectCastNodes(origin, RayBoxLanes(origin, direction)) == 0)
        return false;
    RayFaceHit h;
    Vector3 corners[3];
    const TerrainRenderLeaf* leaf = FirstMeshHit(origin, direction, kRayUnbounded, h, corners);
    if (!leaf)
        return false;
    if (hit)
        *hit = HitPoint(corners, h);
    if (normal) {
        // Face is an index into this leaf's own mesh, hence the leaf's normals and not the
        // terrain's. A mesh without normals is reported and leaves *normal unset, but the cast
        // still returns true.
        const Vector3* normals = leaf->Collision->FaceNormals;
        if (ZINT_CHECK_TEXT(normals, "s_CastNodes[i]->RenderLeaf->Collision->FaceNormals"))
            *normal = normals[h.Face];
    }
    return true;
}

namespace {

bool IsFinite(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Limits the entry lists of the column grid, together with one entry per cell: 1000 faces over 500
// cells may take up to 32500 entries.
constexpr uint64_t kMaxColumnEntriesPerFace = 32;

} // namespace

// Builds the lookup for vertical rays: an x-z grid whose cells list the faces that lie over them,
// so that a ray tests one cell's faces. It gathers the leaves, copies their usable faces with
// padded bounds, picks a cell size from the face density, then counts and fills the lists in two
// passes. The corners are copies, so a grid built before the mesh changed keeps answering with the
// old shape until valid is cleared.
void Terrain::BuildColumnGrid()
{
    TerrainColumnGrid& g = m_ColumnGrid;
    g = TerrainColumnGrid();
    // Set before any early return, so that a grid left empty also counts as built and is not
    // attempted again for every ray.
    g.valid = true;
    std::vector<const TerrainRenderLeaf*> leaves;
    std::vector<const TerrainQuadNode*> stack;
    if (m_RootNode)
        stack.push_back(m_RootNode.get());
    // The order of this walk decides the face numbers, and of equally distant faces the vertical
    // cast keeps the lowest number. Another order could change which face supplies the normal on a
    // shared edge.
    while (!stack.empty()) {
        const TerrainQuadNode* node = stack.back();
        stack.pop_back();
        if (node->HasChildren()) {
            for (const auto& child : node->Children)
                if (child)
                    stack.push_back(child.get());
        } else if (node->RenderLeaf && node->RenderLeaf->Collision) {
            leaves.push_back(node->RenderLeaf.get());
        }
    }
    // The usable faces in leaf and face order, with their x-z bounds.
    struct Bounds {
        float minX, maxX, minZ, maxZ, pad;   // pad: how far a hit may stray outside them
        float lowY, highY;                   // the corners' heights, widened by the hit's rounding
    };
    std::vector<Bounds> bounds;
    // An upper bound for the reservations, as unusable faces are skipped below.
    size_t allFaces = 0;
    for (const TerrainRenderLeaf* leaf : leaves)
        allFaces += leaf->Triangles.size() / 3;
    bounds.reserve(allFaces);
    g.faces.reserve(allFaces);
    float minX = FLT_MAX, minZ = FLT_MAX, maxX = -FLT_MAX, maxZ = -FLT_MAX;
    for (const TerrainRenderLeaf* leaf : leaves) {
        const Vector3* normals = leaf->Collision->FaceNormals;
        for (size_t f = 0; f < leaf->Triangles.size() / 3; ++f) {
            TerrainColumnGrid::Face face;
            bool usable = true;
            for (size_t k = 0; k < 3 && usable; ++k) {
                const uint16_t index = leaf->Triangles[f * 3 + k];
                // The index is checked before the vertex is read. A corner that is not finite
                // would spoil the grid's overall bounds, so such a face is left out altogether.
                usable = index < leaf->CollisionVerts.size() && IsFinite(leaf->CollisionVerts[index]);
                if (usable)
                    face.corners[k] = leaf->CollisionVerts[index];
            }
            if (!usable)
                continue;
            const Vector3* p = face.corners;
            // Filled by position, so the order here must follow the members: the four x-z bounds,
            // the pad (set further down), then the two heights.
            Bounds b{std::min({p[0].x, p[1].x, p[2].x}), std::max({p[0].x, p[1].x, p[2].x}),
                     std::min({p[0].z, p[1].z, p[2].z}), std::max({p[0].z, p[1].z, p[2].z}), 0.0f,
                     std::min({p[0].y, p[1].y, p[2].y}), std::max({p[0].y, p[1].y, p[2].y})};
            // A hit is a weighted sum of the corners whose weights are at least 0 and add up to 1 but
            // for rounding: its height stays within theirs but for a few units in the last place.
            const float heightPad = 1e-5f * (std::max(std::fabs(b.lowY), std::fabs(b.highY)) + (b.highY - b.lowY) + 1.0f);
            // For corners between heights 100 and 110 the pad is 1e-5 * (110 + 10 + 1), about
            // 0.0012. LowestStraightDown skips rays on the strength of these bounds, so they must
            // never be tighter than a real hit.
            b.lowY -= heightPad;
            b.highY += heightPad;
            // The ray-triangle test's rounding lets a hit stray a little outside the face: a few units in
            // the last place of the coordinates, more for slivers. Pad generously.
            const float extent = std::max(b.maxX - b.minX, b.maxZ - b.minZ);
            // The shortest edge as seen from above; an edge that runs straight up has length 0
            // here.
            float shortest = FLT_MAX;
            for (int k = 0; k < 3; ++k) {
                const float dx = p[(k + 1) % 3].x - p[k].x, dz = p[(k + 1) % 3].z - p[k].z;
                shortest = std::min(shortest, std::sqrt(dx * dx + dz * dz));
            }
            const float magnitude = std::max({std::fabs(b.minX), std::fabs(b.maxX), std::fabs(b.minZ), std::fabs(b.maxZ)});
            // The thinner the face, the larger the pad. With an extent of 10, a shortest edge of
            // 0.1 and coordinates up to 1000, the factor is 100 and the pad 1e-5 * 1011 * 100,
            // about 1.01. A shortest edge of 0 makes the pad infinite.
            const float sliver = shortest > 0.0f ? std::max(1.0f, extent / shortest) : INFINITY;
            b.pad = 1e-5f * (magnitude + extent + 1.0f) * sliver;
            // A pad past the face's own size: the face stays in every inner list of its cells.
            if (!(b.pad < extent + 1.0f))
                b.pad = INFINITY;
            // Without normals this is only a filler; noNormal marks the face so that it is not
            // handed out.
            face.normal = normals ? normals[f] : Vector3();
            g.faces.push_back(face);
            // The marks start with the first face without a normal.
            if (!normals || !g.noNormal.empty()) {
                // Growing the list marks the earlier faces with 0, so it may start late: if the
                // fifth face is the first without a normal, four zeros and a 1 result. When all
                // faces have normals the list stays empty.
                g.noNormal.resize(g.faces.size(), 0);
                g.noNormal.back() = normals ? 0 : 1;
            }
            bounds.push_back(b);
            minX = std::min(minX, b.minX);
            maxX = std::max(maxX, b.maxX);
            minZ = std::min(minZ, b.minZ);
            maxZ = std::max(maxZ, b.maxZ);
        }
    }
    const size_t faces = g.faces.size();
    // With no usable face the bounds still hold their starting extremes, so no cell size can be
    // derived from them.
    if (faces == 0) {
        g = TerrainColumnGrid();
        g.valid = true;
        return;
    }
    // About two faces a cell, at most 4M cells.
    const double width = std::max(double(maxX) - double(minX), 1e-3), depth = std::max(double(maxZ) - double(minZ), 1e-3);
    // Two faces a cell means a cell area of twice the area per face: 20000 faces over 1000 by 1000
    // units give 100 square units, so cells of side 10. The next line raises the side where that
    // would make too many cells.
    double cell = std::sqrt(width * depth / double(faces) * 2.0);
    cell = std::max({cell, std::sqrt(width * depth / double(1 << 22)), 1e-3});
    // The added 1 gives the far edge a cell of its own: 1000 / 10 + 1 = 101 columns. The row count
    // is held to what the columns leave of the 4M, plus one, so a long thin terrain cannot
    // multiply past the limit and there is always at least one row.
    g.countX = int(std::min(width / cell + 1.0, 4096.0 * 1024.0));
    g.countZ = int(std::min(depth / cell + 1.0, double((1 << 22) / g.countX + 1)));
    g.originX = minX;
    g.originZ = minZ;
    g.invCell = float(1.0 / cell);
    // Inner lists pay when the rounding pad is a small part of a cell.
    const float magnitude = std::max({std::fabs(minX), std::fabs(maxX), std::fabs(minZ), std::fabs(maxZ)});
    // The margin is measured in cells: coordinates up to 1000 with cells of 10 give 4e-5 * 1011 *
    // 0.1, about 0.004. From a quarter of a cell upwards, or with the lists switched off,
    // innerMargin becomes -1, which the code below reads as no inner lists.
    const float margin = 4e-5f * (magnitude + float(cell) + 1.0f) * g.invCell;
    g.innerMargin = m_StraightDownInnerLists && margin < 0.25f ? margin : -1.0f;
    // The clamp keeps a bound on the far edge, or one rounded just past it, in the last cell.
    const auto columnOf = [&](float x) { return std::clamp(int((x - g.originX) * g.invCell), 0, g.countX - 1); };
    const auto rowOf = [&](float z) { return std::clamp(int((z - g.originZ) * g.invCell), 0, g.countZ - 1); };
    const size_t cells = size_t(g.countX) * size_t(g.countZ);
    // One more place than cells: the faces of cell i are the entries from first[i] up to, but not
    // including, first[i + 1].
    g.first.assign(cells + 1, 0u);
    // LowestStraightDown takes a lowY above highY to mean a cell without faces, so untouched cells
    // must keep their initial bounds.
    g.bounds.assign(cells, TerrainColumnGrid::CellBounds());
    const auto widen = [](TerrainColumnGrid::Bounds& to, const Bounds& b) {
        // The cell gathers the widest height range and the largest pad of its faces; one face with
        // an infinite pad makes the cell's stray infinite.
        to.lowY = std::min(to.lowY, b.lowY);
        to.highY = std::max(to.highY, b.highY);
        to.stray = std::max(to.stray, b.pad);
    };
    if (g.innerMargin >= 0.0f)
        g.innerFirst.assign(cells + 1, 0u);
    // Whether the face's padded bounds reach into the cell's inner part (the part that takes the inner list).
    const auto reachesInner = [&](const Bounds& b, int c, int r) {
        // The comparisons include equality, so a face that just reaches the inner part is kept. An
        // infinite pad turns the bounds into minus and plus infinity, which passes for each cell
        // the face is listed in.
        const float x0 = ((b.minX - b.pad) - g.originX) * g.invCell, x1 = ((b.maxX + b.pad) - g.originX) * g.invCell;
        const float z0 = ((b.minZ - b.pad) - g.originZ) * g.invCell, z1 = ((b.maxZ + b.pad) - g.originZ) * g.invCell;
        return x0 <= g.InnerHigh(c) && x1 >= g.InnerLow(c) && z0 <= g.InnerHigh(r) && z1 >= g.InnerLow(r);
    };
    // Counts, then the places, then the entries.
    const uint64_t limit = std::min<uint64_t>(kMaxColumnEntriesPerFace * faces + cells, UINT32_MAX);
    // Counted in 64 bits and checked against a limit that fits 32, because the places in first are
    // 32-bit. The inner lists are subsets of the full ones and need no check of their own.
    uint64_t total = 0;
    // Three cells with 2, 0 and 3 faces show the passes. Counting leaves 0, 2, 0, 3 in first, and
    // the running sum turns that into the places 0, 2, 2, 5. Filling advances each place to the
    // end of its cell, giving 2, 2, 5, 5, and shifting back restores 0, 2, 2, 5.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t f = 0; f < faces; ++f) {
            const Bounds& b = bounds[f];
            // The cells come from the bounds without the pad; the pad is used only for choosing
            // the inner lists.
            const int c0 = columnOf(b.minX), c1 = columnOf(b.maxX);
            const int r0 = rowOf(b.minZ), r1 = rowOf(b.maxZ);
            if (pass == 0) {
                // Faces spread over many cells each (piles of large faces) would need too many
                // entries: then the grid stays empty and the rays take the tree.
                total += uint64_t(c1 - c0 + 1) * uint64_t(r1 - r0 + 1);
                if (total > limit) {
                    g = TerrainColumnGrid();
                    g.valid = true;
                    return;
                }
            }
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const size_t index = size_t(r) * size_t(g.countX) + size_t(c);
                    // Both passes must reach the same answer here, or the second would write past
                    // the room the first one counted.
                    const bool inner = g.innerMargin >= 0.0f && reachesInner(b, c, r);
                    if (pass == 0) {
                        // Counted one place further on, so that the running sum gives each cell
                        // its start and not its end.
                        ++g.first[index + 1];
                        if (inner)
                            ++g.innerFirst[index + 1];
                        widen(g.bounds[index].whole, b);
                        if (inner)
                            widen(g.bounds[index].inner, b);
                    } else {
                        // Faces are taken in rising number, so each cell's list, full or inner, is
                        // in rising order too.
                        g.entries[g.first[index]++] = uint32_t(f);
                        if (inner)
                            g.innerEntries[g.innerFirst[index]++] = uint32_t(f);
                    }
                }
        }
        for (std::vector<uint32_t>* list : {&g.first, &g.innerFirst}) {
            // innerFirst is empty when the grid has no inner lists.
            if (list->empty())
                continue;
            std::vector<uint32_t>& l = *list;
            if (pass == 0) {
                // Turns the counts into starting places; the last element becomes the total.
                for (size_t i = 0; i < cells; ++i)
                    l[i + 1] += l[i];
            } else {
                // Each cell's place now holds the next cell's first entry: shift back.
                for (size_t i = cells; i > 0; --i)
                    l[i] = l[i - 1];
                l[0] = 0;
            }
        }
        if (pass == 0) {
            // Sized only after the running sum, when the last place holds the number of entries
            // the second pass will write.
            g.entries.resize(g.first[cells]);
            if (!g.innerFirst.empty())
                g.innerEntries.resize(g.innerFirst[cells]);
        }
    }
}

// Tests the faces listed for one grid cell and keeps the closest hit. The first call after the
// grid was invalidated builds it in place, so that call must not overlap with other queries on the
// same terrain.
bool Terrain::RayCastStraightDown(const Vector3& origin, Vector3* hit, Vector3* normal)
{
    if (!m_RootNode)
        return false;
    if (!m_ColumnGrid.valid)
        BuildColumnGrid();
    const TerrainColumnGrid& g = m_ColumnGrid;
    // An empty grid says nothing about the ground, so the ray takes the general route through the
    // tree. A ray that misses a filled grid is a plain miss.
    if (g.countX == 0 || g.countZ == 0)
        return RayCast(origin, Vector3(0.0f, -1.0f, 0.0f), hit, normal);
    size_t cell;
    bool inner;
    if (!g.Locate(origin.x, origin.z, &cell, &inner))
        return false;
    // The inner list is the full list without the faces that only touch the cell's sides, in the same order.
    const uint32_t* ids = inner ? g.innerEntries.data() : g.entries.data();
    // The places must come from the same list as the ids, since inner and full lists are numbered
    // separately.
    const std::vector<uint32_t>& first = inner ? g.innerFirst : g.first;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    const TerrainColumnGrid::Face* best = nullptr;
    uint32_t bestId = 0;
    float bestT = 0.0f, bestU = 0.0f, bestV = 0.0f;
    for (uint32_t i = first[cell]; i < first[cell + 1]; ++i) {
        const TerrainColumnGrid::Face& face = g.faces[ids[i]];
        float t, u, w;
        // The strict comparison keeps the first of equally distant faces, the one with the lowest
        // number. u and w weigh the second and third corner.
        if (ColMath::CulledRayTriangle(origin, down, face.corners[0], face.corners[1], face.corners[2], t, u, w) &&
            (!best || t < bestT)) {
            best = &face;
            bestId = ids[i];
            bestT = t;
            bestU = u;
            bestV = w;
        }
    }
    if (!best)
        return false;
    if (hit) {
        // HitPoint's sum, term for term.
        const Vector3* v = best->corners;
        *hit = v[0] * (1.0f - bestU - bestV) + v[1] * bestU + v[2] * bestV;
    }
    // As in RayCast, a missing normal is reported and leaves *normal unset, yet the hit still
    // counts.
    if (normal && ZINT_CHECK_TEXT(g.noNormal.empty() || !g.noNormal[bestId], "leaf->Collision->FaceNormals"))
        *normal = best->normal;
    return true;
}

// Returns the lowest ground height under the points, or the value passed in when nothing lower is
// hit. The result equals that of casting all rays in order; the cell bounds only save casts that
// cannot change it.
float Terrain::LowestStraightDown(const float (*points)[2], int count, float startHeight, float lowest)
{
    if (!m_ColumnGrid.valid && m_RootNode)
        BuildColumnGrid();
    const TerrainColumnGrid& g = m_ColumnGrid;
    // Rays in the order of the lowest ground their cells hold, each cast only when its cell can hold
    // ground below the lowest so far; of equal heights the one std::min in the given order keeps wins.
    constexpr int kBatch = 8;
    struct Ray {
        float low;
        int index;
    };
    // This path also serves lists longer than the fixed array of rays below.
    if (count > kBatch || !m_RootNode || g.countX == 0 || g.countZ == 0) {
        // No bounds to go by: every ray in order.
        for (int i = 0; i < count; ++i) {
            Vector3 hit;
            if (RayCastStraightDown(Vector3(points[i][0], startHeight, points[i][1]), &hit, nullptr))
                lowest = std::min(lowest, hit.y);
        }
        return lowest;
    }
    Ray rays[kBatch];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        size_t cell;
        bool inner;
        // A ray outside the grid or over a cell without faces hits nothing.
        if (!g.Locate(points[i][0], points[i][1], &cell, &inner))
            continue;
        // The bounds must belong to the list the cast will search, inner or full, or a ray could
        // be skipped that would have hit lower ground.
        const TerrainColumnGrid::Bounds& b = inner ? g.bounds[cell].inner : g.bounds[cell].whole;
        if (b.lowY <= b.highY)
            rays[n++] = {b.lowY, i};
    }
    std::sort(rays, rays + n, [](const Ray& a, const Ray& b) { return a.low < b.low || (a.low == b.low && a.index < b.index); });
    int kept = -1;   // the ray whose height is the lowest; -1 for the starting value
    for (int k = 0; k < n; ++k) {
        // The rays are sorted, so those after this one cannot go lower either. If three cells
        // reach down to 12, 30 and 47 and the first ray hits at 28, the other two are never cast.
        // An equal bound is still cast, for the sake of ties.
        if (rays[k].low > lowest)
            break;
        Vector3 hit;
        const int i = rays[k].index;
        // Only a value is returned, so a tie matters just for heights of 0 and -0, which compare
        // equal but differ in sign. A tie with the starting value leaves it in place, as std::min
        // would.
        if (RayCastStraightDown(Vector3(points[i][0], startHeight, points[i][1]), &hit, nullptr) &&
            (hit.y < lowest || (hit.y == lowest && kept >= 0 && i < kept))) {
            lowest = hit.y;
            kept = i;
        }
    }
    return lowest;
}

// Asks the processor to load the grid data that rays in the rectangle will need. It changes no
// answer, but it does build a missing grid, so the rule for the first vertical cast applies here
// as well.
void Terrain::PrefetchStraightDown(float minX, float minZ, float maxX, float maxZ)
{
    if (!m_RootNode)
        return;
    if (!m_ColumnGrid.valid)
        BuildColumnGrid();
    const TerrainColumnGrid& g = m_ColumnGrid;
    // Only the inner lists are fetched, so a grid without them has nothing to do here.
    if (g.countX == 0 || g.countZ == 0 || g.innerMargin < 0.0f)
        return;
    const float x0 = (minX - g.originX) * g.invCell, x1 = (maxX - g.originX) * g.invCell;
    const float z0 = (minZ - g.originZ) * g.invCell, z1 = (maxZ - g.originZ) * g.invCell;
    // Written as a negated test, so that coordinates that are not numbers are turned away before
    // they are converted to int.
    if (!(x1 >= 0.0f && z1 >= 0.0f && x0 < float(g.countX) && z0 < float(g.countZ)))
        return;
    const int c0 = std::max(int(std::max(x0, 0.0f)), 0), c1 = std::min(int(x1), g.countX - 1);
    const int r0 = std::max(int(std::max(z0, 0.0f)), 0), r1 = std::min(int(z1), g.countZ - 1);
    // A rectangle of a few hundred cells at most; the cell lists, then their faces.
    if (c1 < c0 || r1 < r0 || (int64_t(c1 - c0) + 1) * (int64_t(r1 - r0) + 1) > 4096)
        return;
    // The cells of a row are neighbours in memory, and so are their entries. The first and last
    // place are therefore enough to find the whole run of ids for the columns c0 to c1.
    for (int r = r0; r <= r1; ++r) {
        const size_t row = size_t(r) * size_t(g.countX);
        __builtin_prefetch(&g.innerFirst[row + size_t(c0)]);
        __builtin_prefetch(&g.innerFirst[row + size_t(c1) + 1]);
        // Rounded down to a 64-byte boundary, so that the loop touches each cache line once: an
        // address ending in 0x50 starts at 0x40.
        const uintptr_t first = reinterpret_cast<uintptr_t>(&g.bounds[row + size_t(c0)]) & ~uintptr_t(63);
        const uintptr_t last = reinterpret_cast<uintptr_t>(&g.bounds[row + size_t(c1)]);
        for (uintptr_t line = first; line <= last; line += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
    for (int r = r0; r <= r1; ++r) {
        const size_t row = size_t(r) * size_t(g.countX);
        const uint32_t begin = g.innerFirst[row + size_t(c0)], end = g.innerFirst[row + size_t(c1) + 1];
        // Sixteen 32-bit ids fill 64 bytes, so one request is made for each cache line's worth.
        for (uint32_t i = begin; i < end; i += 16)
            __builtin_prefetch(&g.innerEntries[i]);
    }
    // A separate loop, because it reads the ids that the loop before only requested; merged into
    // one, each id would be needed right after its request.
    for (int r = r0; r <= r1; ++r) {
        const size_t row = size_t(r) * size_t(g.countX);
        const uint32_t begin = g.innerFirst[row + size_t(c0)], end = g.innerFirst[row + size_t(c1) + 1];
        for (uint32_t i = begin; i < end; ++i)
            __builtin_prefetch(&g.faces[g.innerEntries[i]]);
    }
}

// The distance argument is ignored and the reach is unbounded. The direction is used as given and
// need not point down.
bool Terrain::RayCastDown(const Vector3& origin, const Vector3& direction, float, Vector3* hit)
{
    return RayCast(origin, direction, hit, nullptr);
}

// Works like RayCast but hands out the raw hit. The corners come in collision order, so u weighs
// tri[1], v weighs tri[2], and the rest belongs to tri[0]. Each output may be null, and a miss
// writes none of them.
bool Terrain::RayCastNearest(const Vector3& origin, const Vector3& direction, Vector3 tri[3], float* u, float* v,
                             float* distance)
{
    if (!m_RootNode)
        return false;
    if (CollectCastNodes(origin, RayBoxLanes(origin, direction)) == 0)
        return false;
    RayFaceHit h;
    Vector3 corners[3];
    if (!FirstMeshHit(origin, direction, kRayUnbounded, h, corners))
        return false;
    if (tri)
        for (int k = 0; k < 3; ++k)
            tri[k] = corners[k];
    if (u)
        *u = h.U;
    if (v)
        *v = h.V;
    if (distance)
        *distance = h.Distance;
    return true;
}

bool Terrain::SegmentCast(const Vector3& start, const Vector3& end, Vector3* hit)
{
    if (!m_RootNode)
        return false;
    // The boxes are tested against the segment itself, so leaves wholly beyond its end are not
    // collected.
    if (CollectCastNodes(start, CastSegmentLanes(start, end)) == 0)
        return false;
    Vector3 direction = end - start;
    const float length = direction.GetLength();
    // The direction is brought to unit length so that the segment's length can serve as the reach:
    // from (0, 10, 0) to (0, 0, 0) the ray runs along (0, -1, 0) for 10 units.
    if (length > 0.000001f)
        direction *= 1.0f / length;
    if (!(length > 0.0f))
        return false;   // nothing lies within a distance of 0
    RayFaceHit h;
    Vector3 corners[3];
    if (!FirstMeshHit(start, direction, length, h, corners))
        return false;
    if (hit)
        *hit = HitPoint(corners, h);
    return true;
}

// Must finish before the casting threads start, because what it prepares is written into the
// meshes and textures they share.
void Terrain::PrepareRayQueries()
{
    // The leaves' wide ray trees, so that the casting threads only read them.
    std::vector<TerrainQuadNode*> leaves;
    CollectLeaves(m_RootNode.get(), leaves, false);
    // Each part touches only its own leaf's mesh, which is the independence ForEachPart asks for.
    ForEachPart(leaves.size(), [&](size_t i, bool) {
        if (const TerrainRenderLeaf* leaf = leaves[i]->RenderLeaf.get(); leaf && leaf->Collision)
            leaf->Collision->PrepareRayQueries();
    });
    // Only the first layer matters, as RayCastWithTexture samples no other. The returned pixels
    // are dropped here; the call is made for its effect on the texture.
    for (const TerrainMaterial& material : m_Materials)
        if (const TerrainTexture* layer = material.Layers[0]; layer && layer->ColorTexture &&
                                                               layer->ColorTexture->GetKind() == TEXTURE_2D &&
                                                               layer->ColorTexture->GetD3DTexture())
            static_cast<Texture2D*>(layer->ColorTexture)->GetPixels();
}

// The counterpart of CollectCastNodes for casts from several threads. The sort keys live in a list
// of the calling thread instead of in the nodes, and the result goes into the caller's vector.
template <class Lanes>
void Terrain::CollectCastNodesShared(const Vector3& origin, const Lanes& lanes, std::vector<TerrainQuadNode*>& out) const
{
    // The order of CollectCastNodes; nothing of the tree is written.
    thread_local std::vector<std::pair<float, TerrainQuadNode*>> found;
    found.clear();
    WalkTerrainCastLeaves(m_RootNode.get(), lanes, [&](TerrainQuadNode* node) {
        found.emplace_back((origin - node->Bounds.GetCenter()).GetSquaredLength() * 0.001f, node);
        node->RenderLeaf->Collision->PrefetchForRays();
    });
    // Only the keys are compared; the pairs' own ordering would also compare the node pointers.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (const auto& entry : found)
        out.push_back(entry.second);
}

// Finds a hit for the light tracers, with its normals, texture coordinates and, if asked, a
// reflected colour. distanceToBeat counts only when closest is true. On a miss, neither out nor
// color is written.
bool Terrain::RayCastWithTexture(const Vector3& origin, const Vector3& direction, float maxDistance,
                                 float distanceToBeat, TerrainRayQuery* out, bool closest, bool culling, float* color)
{
    if (!m_RootNode)
        return false;
    // The light tracers cast from many threads: nothing of the tree is written here.
    thread_local std::vector<TerrainQuadNode*> nodes;
    CollectCastNodesShared(origin, RayBoxLanes(origin, direction), nodes);
    if (nodes.empty())
        return false;
    RayCollider& rc = GetRayCollider();
    int rejected = 0;
    for (TerrainQuadNode* node : nodes) {
        const TerrainRenderLeaf& leaf = *node->RenderLeaf;
        // The collider keeps its settings between calls and other queries set them differently, so
        // all four are set before each cast.
        rc.m_MaxDist = maxDistance;
        rc.m_Culling = culling;
        rc.m_ClosestHit = closest;
        rc.m_Filter = nullptr;
        RayFaceHit h;
        if (rc.Collide(origin, direction, *leaf.Collision, &h, 1) == 0)
            continue;
        // Only hits that fail to beat the distance count towards the limit; leaves the ray misses
        // do not. With 50 to beat, hits at 60, 72, 80, 91 and 95 end the search at the fifth. A
        // hit at exactly 50 is rejected too.
        if (closest && !(h.Distance < distanceToBeat)) {
            if (++rejected >= 5)
                return false;
            continue;
        }
        // Faces translates the leaf's own face number into the terrain's, which the material and
        // the vertex lists are indexed by.
        const TerrainFace& face = m_Faces[leaf.Faces[h.Face]];
        const float w0 = 1.0f - h.U - h.V;
        // Uses the same corner order as HitTexCoord. A vertex index past the end of the list falls
        // back to a default vector instead of reading outside it.
        auto blend3 = [&](const std::vector<Vector3>& list) {
            const Vector3 zero;
            auto at = [&](uint32_t i) { return i < list.size() ? list[i] : zero; };
            return at(face.index2) * w0 + at(face.index1) * h.U + at(face.index0) * h.V;
        };
        TerrainRayQuery record;
        record.Kind = 0;
        record.Distance = h.Distance;
        if (leaf.Collision->FaceNormals)
            record.FaceNormal = leaf.Collision->FaceNormals[h.Face];
        record.Normal = blend3(m_Normals);
        // A blend of unit normals is shorter than 1: halfway between two perpendicular ones it
        // measures about 0.707.
        record.Normal.NormalizeSafe();
        HitTexCoord(face, h, record.U, record.V);
        if (out) {
            // The caller's Unused value is carried across, because assigning the record would
            // overwrite it.
            const int32_t unused = out->Unused;
            *out = record;
            out->Unused = unused;
        }
        if (color) {
            // White unless terrain reflection is on and the first layer offers a pixel; then
            // everything is scaled, so a red of 0.8 with a TerrainRefl of 0.5 gives 0.4. The
            // fourth value is scaled but never set here, so the caller must initialise it.
            color[0] = color[1] = color[2] = 1.0f;
            const TerrainLightmapSettings& settings = GetTerrainLightmapSettings();
            if (settings.ReflTerrain && face.material < m_Materials.size()) {
                const TerrainTexture* layer = m_Materials[face.material].Layers[0];
                float rgba[4];
                if (layer && SamplePixel(layer->ColorTexture, record.U, record.V, rgba)) {
                    color[0] = rgba[0];
                    color[1] = rgba[1];
                    color[2] = rgba[2];
                }
            }
            for (int k = 0; k < 4; ++k)
                color[k] *= settings.TerrainRefl;
        }
        return true;
    }
    return false;
}

// Reads the surface under a lightmap ray: the blended vertex colour, the pixels of up to two
// layers and those layers' table colours. It goes through CollectCastNodes and so writes shared
// state, unlike RayCastWithTexture.
bool Terrain::GatherLightmap(const Vector3& origin, const Vector3& direction, float maxDistance, float* layer0,
                             float* layer1, float* vertexColor, float* surface0, float* surface1)
{
    if (!m_RootNode)
        return false;
    if (CollectCastNodes(origin, RayBoxLanes(origin, direction)) == 0)
        return false;
    RayCollider& rc = GetRayCollider();
    for (TerrainQuadNode* node : m_CastNodes) {
        const TerrainRenderLeaf& leaf = *node->RenderLeaf;
        rc.m_MaxDist = maxDistance;
        rc.m_Culling = true;
        rc.m_ClosestHit = true;
        rc.m_Filter = nullptr;
        RayFaceHit h;
        // A distance of 100000000 or more counts as no hit, and the next leaf is tried.
        if (rc.Collide(origin, direction, *leaf.Collision, &h, 1) == 0 || !(h.Distance < 100000000.0f))
            continue;
        const TerrainFace& face = m_Faces[leaf.Faces[h.Face]];
        const float w0 = 1.0f - h.U - h.V;
        // These stay 0 when the face has no texture coordinates, and the layers are then sampled
        // at their first pixel.
        float s = 0.0f, t = 0.0f;
        HitTexCoord(face, h, s, t);
        if (vertexColor) {
            float c[3][4] = {};
            // Listed in collision order to match the weights below. A vertex without a colour
            // contributes 0 to all four channels.
            const uint32_t idx[3] = {face.index2, face.index1, face.index0};
            for (int k = 0; k < 3; ++k)
                ColorToFloats(idx[k] < m_Colors.size() ? m_Colors[idx[k]] : 0u, c[k]);
            for (int k = 0; k < 4; ++k)
                vertexColor[k] = c[0][k] * w0 + c[1][k] * h.U + c[2][k] * h.V;
        }
        // Still a hit: the vertex colour is filled in, while the layer and surface outputs stay as
        // the caller left them. The same holds below for a layer without a texture.
        if (face.material >= m_Materials.size())
            return true;
        const TerrainMaterial& material = m_Materials[face.material];
        auto fill = [&](const TerrainTexture* layer, float* colour, float* surface) {
            // The texture's own alpha is replaced with 1, and only when a pixel was read. The
            // surface colour comes from the table instead and keeps its alpha; a negative
            // ColorIndex means there is no entry.
            if (colour && SamplePixel(layer->ColorTexture, s, t, colour))
                colour[3] = 1.0f;
            if (surface && layer->ColorIndex >= 0 && size_t(layer->ColorIndex) < m_TextureColors.size())
                ColorToFloats(m_TextureColors[size_t(layer->ColorIndex)].Color, surface);
        };
        if (material.Layers[0] && material.Layers[0]->ColorTexture)
            fill(material.Layers[0], layer0, surface0);
        if (!material.Layers[1] || !material.Layers[1]->ColorTexture)
            return true;
        fill(material.Layers[1], layer1, surface1);
        return true;
    }
    return false;
}

// Writes up to maxCount terrain face numbers to out and returns how many. With allVertices set, a
// face must lie wholly inside the sphere; otherwise touching it is enough.
int Terrain::FindFacesInSphere(const Vector3& centre, float radius, uint32_t* out, int maxCount, bool allVertices)
{
    // The faces of each mesh pass through m_FaceBuffer, so no request may exceed its size.
    maxCount = std::min(maxCount, kFaceBufferSize);
    if (!out || maxCount <= 0)
        return 0;
    CollisionMesh* leafs[32];
    const Vector3 r(radius, radius, radius);
    // The leaves are looked up by the cube around the sphere, at most 32 of them; the exact test
    // against the sphere follows for each mesh.
    const int n = GetLeafsInBox(Box3(centre - r, centre + r), 32, leafs);
    int count = 0;
    for (int i = 0; i < n && count < maxCount; ++i) {
        // The collision mesh carries its quad node in OwnerWord1, which leads back to the leaf and
        // its table of terrain faces.
        const auto* node = static_cast<const TerrainQuadNode*>(leafs[i]->OwnerWord1);
        const TerrainRenderLeaf& leaf = *node->RenderLeaf;
        // Asking only for what is still free keeps out within bounds: with room for 10 and 7
        // found, this mesh may report 3.
        const int touched = CollideSphereMesh(centre, radius, *leafs[i], m_FaceBuffer.data(), maxCount - count);
        for (int j = 0; j < touched; ++j) {
            const uint32_t fi = leaf.Faces[m_FaceBuffer[size_t(j)]];
            if (allVertices) {
                Vector3 v[3];
                if (!GetFaceVertices(int(fi), v))
                    continue;
                bool inside = true;
                // A sphere is convex, so three corners inside it, or on its surface, place the
                // whole triangle inside.
                for (const Vector3& p : v)
                    inside = inside && (p - centre).GetLength() <= radius;
                if (!inside)
                    continue;
            }
            out[count++] = fi;
        }
    }
    return count;
}

void Terrain::GatherFacesInSphere(const Vector3* centre, float radius, std::vector<uint32_t>& out)
{
    // Emptied before the null test, so a null centre gives an empty list and not the previous
    // result.
    out.clear();
    if (!centre)
        return;
    CollisionMesh* leafs[32];
    const Vector3 r(radius, radius, radius);
    const int n = GetLeafsInBox(Box3(*centre - r, *centre + r), 32, leafs);
    // A local buffer bounds what one leaf can report to 256 faces; over 32 leaves that makes at
    // most 8192.
    uint32_t buffer[256];
    for (int i = 0; i < n; ++i) {
        const auto* node = static_cast<const TerrainQuadNode*>(leafs[i]->OwnerWord1);
        const int touched = CollideSphereMesh(*centre, radius, *leafs[i], buffer, 256);
        for (int j = 0; j < touched; ++j)
            out.push_back(node->RenderLeaf->Faces[buffer[j]]);
    }
}

// Looks straight down from the point through the leaves of its quad grid cell. The ray starts at
// the point, so ground above it is not found, and false means no grid, a point outside it or
// nothing below.
bool Terrain::GetHeightAt(const Vector3& point, float* height) const
{
    if (!m_HasGrid)
        return false;
    const int c = CellIndexX(point.x), r = CellIndexZ(point.z);
    if (c < 0 || c >= m_GridCountX || r < 0 || r >= m_GridCountZ)
        return false;
    RayCollider& rc = GetRayCollider();
    rc.m_MaxDist = 100000000.0f;
    rc.m_Culling = true;
    // Any hit will do here: the first leaf that reports one supplies the height, and the remaining
    // leaves are skipped.
    rc.m_ClosestHit = false;
    rc.m_Filter = nullptr;
    const QuadGridCell& cell = m_QuadGrid[size_t(r) * size_t(m_GridCountX) + size_t(c)];
    for (int i = 0; i < cell.NumLeafs; ++i) {
        const TerrainRenderLeaf* leaf = cell.Leafs[i]->RenderLeaf.get();
        if (!leaf || !leaf->Collision)
            continue;
        RayFaceHit h;
        if (rc.Collide(point, Vector3(0.0f, -1.0f, 0.0f), *leaf->Collision, &h, 1) > 0) {
            if (height) {
                // The corners are read through the leaf's triangle list, in the order HitPoint's
                // weights expect.
                Vector3 p[3];
                for (size_t k = 0; k < 3; ++k)
                    p[k] = leaf->CollisionVerts[leaf->Triangles[size_t(h.Face) * 3 + k]];
                *height = HitPoint(p, h).y;
            }
            return true;
        }
    }
    return false;
}

// Sets a box with half extents e on the ground. Without align it stays level on the highest ground
// under its corners and rotation is not touched; with align it is tilted to the slope and set down
// along its own up axis.
void Terrain::DropOnSurface(const Vector3& e, float heightOffset, bool align, Vector3* position, Quaternion* rotation,
                            float startHeight)
{
    if (!position)
        return;
    Vector3& p = *position;
    // Probes start this far above the position: with a half height of 1 and a startHeight of 5
    // that is 7 units.
    const float h = 2.0f * e.y + startHeight;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    // Reads p.y on each call, so the position must not be changed until the last probe is done.
    auto probe = [&](float x, float z, float* y) {
        Vector3 hit;
        if (!RayCast(Vector3(x, p.y + h, z), down, &hit, nullptr))
            return false;
        *y = hit.y;
        return true;
    };
    if (!align) {
        const float corners[4][2] = {{p.x - e.x, p.z - e.z}, {p.x + e.x, p.z - e.z}, {p.x + e.x, p.z + e.z},
                                     {p.x - e.x, p.z + e.z}};
        float best = -100000000.0f;
        bool any = false;
        // The highest corner decides, so that no probed ground rises above the resting height:
        // heights of 3, 3.5, 4 and 2 with an offset of 0.1 give 4.1. If no corner finds ground,
        // the position stays as it was.
        for (const auto& c : corners) {
            float y;
            if (probe(c[0], c[1], &y)) {
                best = std::max(best, y);
                any = true;
            }
        }
        if (any)
            p.y = best + heightOffset;
        return;
    }
    float ya, yb, yc, yd;
    // One probe at the middle of each side; opposite pairs lie a full box width apart and give the
    // slope along x and along z.
    const bool a = probe(p.x - e.x, p.z, &ya), b = probe(p.x + e.x, p.z, &yb);
    const bool c = probe(p.x, p.z - e.z, &yc), d = probe(p.x, p.z + e.z, &yd);
    Quaternion r(0.0f, 0.0f, 0.0f, 1.0f);
    // A slope needs both ends of each pair, so a single miss, as at the terrain's edge, leaves the
    // rotation at identity.
    if (a && b && c && d) {
        // Height difference over the distance between the probes: with e.z = 2 and heights of 1
        // and 3 this is atan2(-2, 4), about -26.6 degrees.
        const float ax = std::atan2(yc - yd, 2.0f * e.z);
        const float az = -std::atan2(ya - yb, 2.0f * e.x);
        // A quaternion holds the sine and cosine of half the angle, hence the factor 0.5.
        const Quaternion qx(std::sin(ax * 0.5f), 0.0f, 0.0f, std::cos(ax * 0.5f));
        const Quaternion qz(0.0f, 0.0f, std::sin(az * 0.5f), std::cos(az * 0.5f));
        r = qx * qz;
    }
    if (rotation)
        *rotation = r;
    Matrix m;
    r.ToMatrix(m);
    // Row 1 is the box's y axis after the rotation; with the identity it is straight up.
    const Vector3 up = m.GetRow(1);
    const Vector3 start = p + up * h;
    Vector3 hit;
    // The resting point comes from a new cast along the tilted axis and not from the four probes,
    // which were taken straight down.
    if (!RayCast(start, -up, &hit, nullptr))
        hit = start;
    p = hit + up * heightOffset;
}

} // namespace Zint

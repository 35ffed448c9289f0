/*
 * Supplies the shared parts of the terrain brushes: falloff weights, the search for leaves and
 * faces under a sphere, per-stroke marks, and the lookup of the leaf nodes that hold given faces.
 * A stroke starts by clearing the marks; MarkWritten then flags each changed vertex and appends it
 * to the used list, through which the marks are cleared again. This state lives in the terrain's
 * work arrays, which are indexed by vertex or face and must fit the mesh before a stroke begins.
 */
#include "World/Terrain/Tools/TerrainBrush.h"

#include "Collision/VolumeColliders.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Zint {

float HeightBrushWeight(float distance, float radius, float falloff)
{
    if (falloff <= 0.0f)
        return 1.0f;
    return PaintBrushWeight(distance, radius, falloff);
}

float PaintBrushWeight(float distance, float radius, float falloff)
{
    if (!(radius > 0.0f))
        return 0.0f;
    // With radius 10 and falloff 2, distance 5 gives 1 and distance 8 gives 0.4, so a falloff
    // above 1 widens the full-strength core. Past the radius the value turns negative and is
    // clamped to 0.
    const float w = (1.0f - distance / radius) * falloff;
    return w > 1.0f ? 1.0f : w < 0.0f ? 0.0f : w;
}

int CollectBrushLeaves(Terrain& t, const Vector3& centre, float radius, int maxLeaves,
                       std::vector<CollisionMesh*>& out)
{
    // GetLeafsInBox fills a plain array, so the vector gets its full size first and is cut to the
    // real count afterwards.
    out.resize(size_t(std::max(maxLeaves, 0)));
    if (out.empty())
        return 0;
    const Vector3 r(radius, radius, radius);
    const int n = t.GetLeafsInBox(Box3(centre - r, centre + r), maxLeaves, out.data());
    out.resize(size_t(std::max(n, 0)));
    return int(out.size());
}

int QueryBrushFaces(const CollisionMesh& mesh, const Vector3& centre, float radius, uint32_t* out, int maxFaces)
{
    if (!out || maxFaces <= 0)
        return 0;
    return CollideSphereMesh(centre, radius, mesh, out, maxFaces);
}

bool CheckWorkArrays(Terrain& t, const char* text)
{
    const size_t nv = t.m_Vertices.size();
    const bool fits = nv <= t.m_NumAllocatedVertices && t.m_WrittenVertices.size() >= nv &&
                      t.m_UsedVertices.size() >= nv && t.m_VertexUndoIndex.size() >= nv &&
                      t.m_VertexWeights.size() >= nv && t.m_ActionFaces.size() >= t.m_Faces.size();
    if (ZINT_CHECK_TEXT(fits, text))
        return true;
    // Carrying on with short arrays would write past them: make them fit.
    t.AllocateWorkArrays();
    return nv <= t.m_NumAllocatedVertices && t.m_ActionFaces.size() >= t.m_Faces.size();
}

void BeginBrushStroke(Terrain& t)
{
    std::fill(t.m_VertexUndoIndex.begin(), t.m_VertexUndoIndex.end(), 0u);
    std::fill(t.m_ActionFaces.begin(), t.m_ActionFaces.end(), 0u);
    t.ClearUsedVertices();
}

bool MarkWritten(Terrain& t, uint32_t v)
{
    if (t.m_WrittenVertices[v] != 0)
        return true;
    // Refusing before the word is set keeps mark and list in step: the end of a stroke resets only
    // listed vertices, so an unlisted mark would outlive it.
    if (!ZINT_CHECK_TEXT(t.m_NumUsedVertices >= 0 && uint32_t(t.m_NumUsedVertices) < t.m_NumAllocatedVertices &&
                             size_t(t.m_NumUsedVertices) < t.m_UsedVertices.size(),
                         "m_NumUsedVertices < m_NumAllocatedVertices"))
        return false;
    t.m_WrittenVertices[v] = 1;
    t.m_UsedVertices[size_t(t.m_NumUsedVertices++)] = v;
    return true;
}

float GetVertexWeight(const Terrain& t, uint32_t v)
{
    return std::bit_cast<float>(uint32_t(t.m_VertexWeights[v] >> 32));
}

void SetVertexWeight(Terrain& t, uint32_t v, float weight)
{
    uint64_t& word = t.m_VertexWeights[v];
    // The weight sits in the high half and the start colour in the low half, so each setter must
    // preserve the other: weight 1.0 with colour 0xFF00FF00 is 0x3F800000FF00FF00.
    word = (word & 0xFFFFFFFFull) | (uint64_t(std::bit_cast<uint32_t>(weight)) << 32);
}

uint32_t GetVertexStartColor(const Terrain& t, uint32_t v) { return uint32_t(t.m_VertexWeights[v] & 0xFFFFFFFFull); }

void SetVertexStartColor(Terrain& t, uint32_t v, uint32_t color)
{
    uint64_t& word = t.m_VertexWeights[v];
    word = (word & 0xFFFFFFFF00000000ull) | color;
}

void EnsureVertexSnapshot(Terrain& t)
{
    // Grows only, and copies no positions; filling the entries is left to the caller.
    if (t.m_VertexSnapshot.size() < t.m_Vertices.size())
        t.m_VertexSnapshot.resize(t.m_Vertices.size());
}

Box3 BrushEmptyBox()
{
    // A minimum above the maximum lets the first point set both ends, and FindLeafNodesOfFaces
    // reads it as the sign that no point was added.
    return Box3({10000000.0f, 10000000.0f, 10000000.0f}, {-10000000.0f, -10000000.0f, -10000000.0f});
}

Box3 ExtendBoxVertically(const Box3& box, float margin)
{
    Box3 b = box;
    b.min.y -= margin;
    b.max.y += margin;
    return b;
}

namespace {

TerrainVegetationDropHook g_VegetationDrop = nullptr;

} // namespace

void SetTerrainVegetationDropHook(TerrainVegetationDropHook hook) { g_VegetationDrop = hook; }

void DropVegetationAfterEdit(const Box3& box)
{
    if (g_VegetationDrop && r_tvpaint_moveveg.GetBool())
        g_VegetationDrop(box);
}

namespace {

bool OverlapsXZ(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// Descends only where the bounds meet the box in XZ; height is ignored, so a vertical edit does
// not hide a node. The face list must be sorted for the binary search, and returning at the first
// hit lists a node once however many of the faces it holds.
void CollectNodes(TerrainQuadNode* node, const Box3& box, const std::vector<uint32_t>& faces,
                  std::vector<TerrainQuadNode*>& out)
{
    if (!node || !OverlapsXZ(node->Bounds, box))
        return;
    if (node->HasChildren()) {
        for (auto& child : node->Children)
            CollectNodes(child.get(), box, faces, out);
        return;
    }
    if (!node->RenderLeaf)
        return;
    for (uint32_t f : node->RenderLeaf->Faces)
        if (std::binary_search(faces.begin(), faces.end(), f)) {
            out.push_back(node);
            return;
        }
}

} // namespace

void FindLeafNodesOfFaces(Terrain& t, std::vector<uint32_t> faces, std::vector<TerrainQuadNode*>& out)
{
    out.clear();
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    Box3 box = BrushEmptyBox();
    const size_t nv = t.m_Vertices.size();
    for (uint32_t f : faces) {
        if (f >= t.m_Faces.size())
            continue;
        const TerrainFace& face = t.m_Faces[f];
        for (uint32_t v : {face.index0, face.index1, face.index2})
            if (v < nv)
                box.AddPoint(t.m_Vertices[v]);
    }
    if (box.min.x > box.max.x)
        return;
    CollectNodes(t.m_RootNode.get(), box, faces, out);
}

} // namespace Zint

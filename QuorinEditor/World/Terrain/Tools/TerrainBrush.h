// The machinery every terrain brush shares: the parameter record a view control fills per brush
// position, the weight of a vertex under the brush, the walk over the faces under the brush, the
// per-stroke marks and the written-vertex / used-vertex bookkeeping in the terrain's work arrays.
//
// How a brush tool uses it, per call with a record:
//   - at the first call of a stroke: BeginBrushStroke (clears the per-vertex and per-face marks and
//     the used list) and open the tool's undo record (BeginVertexStroke does both for the vertex brushes);
//   - ForEachBrushFace(terrain, centre, radius, maxLeaves, maxFaces, fn) visits the faces under the
//     brush; for each corner: IsUnderBrush, then a weight (HeightBrushWeight or PaintBrushWeight);
//     IsWritten / GetVertexWeight decide whether the vertex is changed again this stroke; after a change
//     SetVertexWeight and MarkWritten (first write: the vertex goes to m_UsedVertices);
//   - at the call with null: complete the record, push it when it holds changes, then EndBrushStroke
//     (EndVertexStroke).
// Undo records address faces and vertices by index only; FindLeafNodesOfFaces finds the bottom nodes
// of recorded faces in whatever tree the terrain has when the record runs.
#pragma once

#include "World/Terrain/Terrain.h"

#include "Kernel/Report.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Zint {

struct TerrainToolParams {
    float Radius = 0.0f;
    Vector3 Centre;
    float Falloff = 0.0f;
    uint32_t ChannelMask = 15;        // 1 red, 2 green, 4 blue, 8 alpha
    uint32_t Color = 0xFFFFFFFFu;     // ARGB
    void* ViewControl = nullptr;      // handed to the colour function
    // Optional: the new colour from a vertex's stroke-start colour.
    uint32_t (*ColorFunction)(uint32_t startColor, void* viewControl) = nullptr;
    uint32_t Mode = 0;
    float Strength = 0.0f;
};

// A per-leaf face limit that takes every face of the leaf the sphere touches.
constexpr int kEveryLeafFace = 1 << 30;

// The written word's bit for "changed during the current call" (height tool).
constexpr uint32_t kVertexChangedThisCall = 0x10000u;

// Strictly inside the sphere: a vertex at the radius is not under the brush.
inline bool IsUnderBrush(const Vector3& p, const Vector3& centre, float radius)
{
    const Vector3 d = p - centre;
    return d.x * d.x + d.y * d.y + d.z * d.z < radius * radius;
}

// Weight at distance d (d < radius): (1 - d / radius) * falloff capped at 1; falloff <= 0 gives 1.
float HeightBrushWeight(float distance, float radius, float falloff);
// As above without the hard case: falloff 0 (or less) gives 0.
float PaintBrushWeight(float distance, float radius, float falloff);

// A face under the brush: the bottom node, the face's number in the node's collision mesh, the terrain face.
struct BrushFace {
    TerrainQuadNode* Node = nullptr;
    CollisionMesh* Mesh = nullptr;
    uint32_t LocalFace = 0;
    uint32_t Face = 0;
};

// Calls fn(const BrushFace&) for the faces the sphere touches: at most maxLeaves leaves of the box
// centre +- radius, at most maxFaces faces per leaf (kEveryLeafFace: all of them), in leaf order.
// leafDone(TerrainQuadNode*) runs after each leaf's faces.
template <class Fn, class LeafDone>
void ForEachBrushFace(Terrain& t, const Vector3& centre, float radius, int maxLeaves, int maxFaces, Fn&& fn,
                      LeafDone&& leafDone);
template <class Fn>
void ForEachBrushFace(Terrain& t, const Vector3& centre, float radius, int maxLeaves, int maxFaces, Fn&& fn)
{
    ForEachBrushFace(t, centre, radius, maxLeaves, maxFaces, fn, [](TerrainQuadNode*) {});
}

// Collects at most maxLeaves collision meshes for the box centre +- radius into `out` (resized).
int CollectBrushLeaves(Terrain& t, const Vector3& centre, float radius, int maxLeaves,
                       std::vector<CollisionMesh*>& out);
// Sphere query of one collision mesh: at most maxFaces face numbers of the mesh into `out`.
int QueryBrushFaces(const CollisionMesh& mesh, const Vector3& centre, float radius, uint32_t* out, int maxFaces);

// Calls fn(uint32_t v) for the corners of the faces the sphere touches (at most 16 leaves, 255 faces a
// leaf) whose position positions[v] (v < count) is under the brush, until maxSamples calls. Returns
// the number of calls; a corner shared by several faces is visited once per face.
template <class Fn>
int ForEachSampleVertex(Terrain& t, const Vector3& centre, float radius, int maxSamples, const Vector3* positions,
                        size_t count, Fn&& fn);

// Work arrays present and large enough for the mesh (asserts with `text` otherwise; may allocate them).
bool CheckWorkArrays(Terrain& t, const char* text);
// Start of a stroke: clears m_VertexUndoIndex, m_ActionFaces and the used list.
void BeginBrushStroke(Terrain& t);
// End of a stroke: the written words of the used vertices go back to 0.
inline void EndBrushStroke(Terrain& t) { t.ClearUsedVertices(); }

// Start of a vertex stroke: BeginBrushStroke, a new Record(t) in the terrain's `slot` (a record still
// there is released, asserted with `leftOverText`) and m_InVertexAction set. The slot owns the record
// until the stroke's end pushes or releases it.
template <class Record>
Record* BeginVertexStroke(Terrain& t, void*& slot, const char* leftOverText)
{
    BeginBrushStroke(t);
    if (!ZINT_CHECK_TEXT(slot == nullptr, leftOverText))
        static_cast<Record*>(slot)->Release();
    auto* record = new Record(t);
    slot = record;
    t.m_InVertexAction = true;
    return record;
}
// End of a vertex stroke, its record pushed or released: the slot empties and EndBrushStroke runs.
inline void EndVertexStroke(Terrain& t, void*& slot)
{
    slot = nullptr;
    t.m_InVertexAction = false;
    EndBrushStroke(t);
}

inline bool IsWritten(const Terrain& t, uint32_t v) { return t.m_WrittenVertices[v] != 0; }
// First write of the stroke: the word becomes 1 and the vertex goes to the used list. False (asserted)
// when the used list is full.
bool MarkWritten(Terrain& t, uint32_t v);

// m_VertexWeights holds {u32 colour, f32 weight} per vertex.
float GetVertexWeight(const Terrain& t, uint32_t v);
void SetVertexWeight(Terrain& t, uint32_t v, float weight);
uint32_t GetVertexStartColor(const Terrain& t, uint32_t v);
void SetVertexStartColor(Terrain& t, uint32_t v, uint32_t color);

// m_VertexSnapshot holds at least the vertex count; allocated on first use.
void EnsureVertexSnapshot(Terrain& t);

// The distinct bottom nodes whose render leaves hold any of the faces, in tree order. Nodes are found
// by the faces' current positions (XZ), so it works in a tree rebuilt since the faces were recorded.
void FindLeafNodesOfFaces(Terrain& t, std::vector<uint32_t> faces, std::vector<TerrainQuadNode*>& out);

// The empty box records grow from: minimum +1e7, maximum -1e7 on every axis.
Box3 BrushEmptyBox();
// The box grown by `margin` down and up along Y.
Box3 ExtendBoxVertically(const Box3& box, float margin);

// Drops the vegetation inside a box onto the ground again. The vegetation registers it at start-up;
// without one nothing moves.
using TerrainVegetationDropHook = void (*)(const Box3& box);
void SetTerrainVegetationDropHook(TerrainVegetationDropHook hook);
// Calls the hook when r_tvpaint_moveveg is on.
void DropVegetationAfterEdit(const Box3& box);

// ---- template definition

template <class Fn, class LeafDone>
void ForEachBrushFace(Terrain& t, const Vector3& centre, float radius, int maxLeaves, int maxFaces, Fn&& fn,
                      LeafDone&& leafDone)
{
    std::vector<CollisionMesh*> leaves;
    const int n = CollectBrushLeaves(t, centre, radius, maxLeaves, leaves);
    // The tool may run queries of its own per face, so the results go to a buffer of this walk.
    std::vector<uint32_t> found;
    for (int i = 0; i < n; ++i) {
        CollisionMesh* mesh = leaves[size_t(i)];
        auto* node = static_cast<TerrainQuadNode*>(mesh->OwnerWord1);
        if (!node || !node->RenderLeaf)
            continue;
        const TerrainRenderLeaf& leaf = *node->RenderLeaf;
        found.resize(std::min(size_t(std::max(maxFaces, 0)), size_t(mesh->NumFaces)));
        const int count = QueryBrushFaces(*mesh, centre, radius, found.data(), int(found.size()));
        for (int j = 0; j < count; ++j) {
            const uint32_t local = found[size_t(j)];
            if (local >= leaf.Faces.size())
                continue;
            const uint32_t face = leaf.Faces[local];
            if (face >= t.m_Faces.size())
                continue;
            fn(BrushFace{node, mesh, local, face});
        }
        leafDone(node);
    }
}

template <class Fn>
int ForEachSampleVertex(Terrain& t, const Vector3& centre, float radius, int maxSamples, const Vector3* positions,
                        size_t count, Fn&& fn)
{
    int samples = 0;
    if (!positions || maxSamples <= 0)
        return samples;
    CollisionMesh* leafs[16];
    const Vector3 r(radius, radius, radius);
    const int n = t.GetLeafsInBox(Box3(centre - r, centre + r), 16, leafs);
    uint32_t found[255];
    for (int i = 0; i < n && samples < maxSamples; ++i) {
        const auto* node = static_cast<const TerrainQuadNode*>(leafs[i]->OwnerWord1);
        if (!node || !node->RenderLeaf)
            continue;
        const int faces = QueryBrushFaces(*leafs[i], centre, radius, found, 255);
        for (int j = 0; j < faces && samples < maxSamples; ++j) {
            if (found[j] >= node->RenderLeaf->Faces.size() || node->RenderLeaf->Faces[found[j]] >= t.m_Faces.size())
                continue;
            const TerrainFace& f = t.m_Faces[node->RenderLeaf->Faces[found[j]]];
            for (uint32_t v : {f.index0, f.index1, f.index2}) {
                if (v >= count || !IsUnderBrush(positions[v], centre, radius))
                    continue;
                fn(v);
                if (++samples >= maxSamples)
                    break;
            }
        }
    }
    return samples;
}

} // namespace Zint

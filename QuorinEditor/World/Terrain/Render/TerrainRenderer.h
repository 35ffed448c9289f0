// Drawing the terrain: the render leaves a view sees, one render node per material group, the frame's
// vertices and indices packed into one dynamic buffer each, and the passes of the terrain's effect.
#pragma once

#include "World/Terrain/Terrain.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Zint {

namespace Shader {
class RenderState;
}

// Bytes of one vertex of a terrain vertex declaration (7, 8, 9, 21, 22); 0 for another id.
int TerrainVertexSize(int declId);
// Writes terrain vertex `index` in the layout of the declaration; false for an unknown declaration.
bool WriteTerrainVertex(const Terrain& terrain, uint32_t index, int declId, uint8_t* out);

// Which draw sets a per-pass constant (set only when the pass's shader declares it).
enum class TerrainDraw { Render, Special, Pass };
struct TerrainPassConstant {
    const char* name;
    bool pixel;
    bool render, special, pass;
};
inline constexpr int kNumTerrainPassConstants = 11;
extern const TerrainPassConstant kTerrainPassConstants[kNumTerrainPassConstants];
bool TerrainDrawSetsConstant(TerrainDraw draw, const char* name);

struct TerrainRenderEntry {
    int32_t Mode = -1;             // 0: skipped; -1: the current render state; else the own mask's
    int32_t Code = 0;              // written by the World's render path
    uint32_t ConditionMask = 0;
    int32_t Split = -1;            // the render path's cascade that finished the entry, -1 none
    TerrainQuadNode* Node = nullptr;
    TerrainRenderLeaf* Leaf = nullptr;
};

struct TerrainRenderNode {
    TerrainRenderLeaf* Leaf = nullptr;
    const TerrainRenderLeaf::Group* Group = nullptr;
    TerrainRenderEntry* Entry = nullptr;   // null for pass nodes
    Shader::RenderState* State = nullptr;
};

class TerrainRenderer {
public:
    static constexpr int MAX_RENDER_LEAFS = 512;
    static constexpr int MAX_RENDER_NODES = 1024;
    static constexpr int MAX_PASS_NODES = 512;

    explicit TerrainRenderer(Terrain& terrain) : m_Terrain(terrain) {}
    Terrain& GetTerrain() { return m_Terrain; }

    // ---- collection (iterative walks over the nodes' cursors)
    void ResetLeafVisibility();
    // The leaves whose nodes pass the test (a camera's frustum test); returns their count.
    int CollectRenderLeafs(const std::function<bool(const Box3&)>& visible, uint32_t stamp);
    // The leaves whose nodes overlap the box (inclusive on every axis).
    int CollectRenderLeafsInBox(const Box3& box, uint32_t stamp);
    int GetNumRenderLeafs() const { return m_NumRenderLeafs; }
    TerrainRenderEntry& GetEntry(int i) { return m_Entries[size_t(i)]; }

    // ---- preparation
    // One node per material group of each entry that is not skipped, then the sort by render state
    // and material. `stateFor` gives the render state of an entry's own mask; a group whose material
    // has no layer texture takes the state of that mask without the layers' bit.
    int BuildRenderNodes(Shader::RenderState* current,
                         const std::function<Shader::RenderState*(uint32_t)>& stateFor);
    int GetNumRenderNodes() const { return m_NumRenderNodes; }
    // Whether the material has a colour texture in one of its two blended layers.
    bool MaterialHasLayers(int material) const;
    const TerrainRenderNode& GetSortedNode(int i) const { return m_Nodes[m_Order[size_t(i)]]; }
    int GetNumVertices() const { return m_NumVertices; }
    int GetNumFacesToRender() const { return m_NumFacesToRender; }

    // Copies the entries' triangle lists into `out` (capacity in indices; `startIndex` is the buffer
    // position of out[0]). False, with the message, when they do not fit or the count check fails.
    bool FillIndices(uint16_t* out, int capacity, int startIndex);
    // Writes the entries' vertices in the terrain's declaration; `startVertex` is the buffer position
    // of the first. False when the declaration is unknown or the vertices do not fit.
    bool FillVertices(uint8_t* out, int capacity, int startVertex);

    // ---- explicit node lists (per-light passes)
    // Takes the quad nodes in order while their groups fit in the pass nodes; false (nothing taken)
    // with MAX_PASS_NODES or more nodes, the warning given.
    bool BuildPassNodes(TerrainQuadNode* const* nodes, int count, Shader::RenderState* state);
    int GetNumPassNodes() const { return m_NumPassNodes; }
    int GetNumPassQuadNodes() const { return m_NumPassQuadNodes; }
    const TerrainRenderNode& GetSortedPassNode(int i) const { return m_PassNodes[m_PassOrder[size_t(i)]]; }
    bool FillPassIndices(uint16_t* out, int capacity, int startIndex);
    bool FillPassVertices(uint8_t* out, int capacity, int startVertex);
    void ClearTotals() { m_NumVertices = m_NumFacesToRender = 0; }

private:
    template <class Test, class Visit>
    void Walk(Test&& test, Visit&& visit);
    bool AppendEntry(TerrainQuadNode* node, uint32_t stamp);
    template <class Leafs>
    bool FillIndicesOf(Leafs&& leafs, uint16_t* out, int capacity, int startIndex, int faces, bool passList);
    template <class Leafs>
    bool FillVerticesOf(Leafs&& leafs, uint8_t* out, int capacity, int startVertex, int vertices);

    Terrain& m_Terrain;
    std::vector<TerrainRenderEntry> m_Entries = std::vector<TerrainRenderEntry>(MAX_RENDER_LEAFS);
    int m_NumRenderLeafs = 0;
    std::vector<TerrainRenderNode> m_Nodes = std::vector<TerrainRenderNode>(MAX_RENDER_NODES);
    std::vector<uint16_t> m_Order = std::vector<uint16_t>(MAX_RENDER_NODES);
    int m_NumRenderNodes = 0;
    std::vector<TerrainRenderNode> m_PassNodes = std::vector<TerrainRenderNode>(MAX_PASS_NODES);
    std::vector<uint16_t> m_PassOrder = std::vector<uint16_t>(MAX_PASS_NODES);
    std::vector<TerrainRenderLeaf*> m_PassLeafs;
    int m_NumPassNodes = 0;
    int m_NumPassQuadNodes = 0;
    int m_NumVertices = 0;
    int m_NumFacesToRender = 0;
};

} // namespace Zint

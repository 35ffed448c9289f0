/*
 * Turns the terrain's quadtree into draw lists and packs the vertices and indices they need into
 * caller-supplied buffers. A collection call walks the tree and fills the entry table; the caller
 * may then change an entry's Mode and ConditionMask; BuildRenderNodes expands the entries into
 * sorted nodes and sums the totals; FillIndices and FillVertices pack by those totals.
 * BuildPassNodes and its two fill methods do the same for an explicit node list. Both paths share
 * the vertex and face totals and write the buffer positions into the leaves themselves, so each
 * path's fills must run before the other path builds.
 */
#include "World/Terrain/Render/TerrainRenderer.h"

#include "Kernel/Report.h"
#include "RenderSystem/Shaders/ShaderRenderState.h"

#include <algorithm>
#include <cstring>

namespace Zint {

namespace {

// Returns the position after the copied bytes, so that calls chain field by field.
uint8_t* Put(uint8_t* out, const void* data, size_t size)
{
    std::memcpy(out, data, size);
    return out + size;
}

// A missing channel or a short one still writes 8 bytes, from a default TerrainTexCoord, so the
// fields after it keep their offsets.
uint8_t* PutTexCoord(uint8_t* out, const Terrain& t, int channel, uint32_t index)
{
    TerrainTexCoord tc;
    if (channel < t.m_NumTexChannels && index < t.m_TexChannels[channel].size())
        tc = t.m_TexChannels[channel][index];
    const float uv[2] = {tc.u, tc.v};
    return Put(out, uv, 8);
}

} // namespace

// The columns after the name are pixel, render, special, pass. TWorldView, for example, is set by
// TerrainDraw::Pass and by neither of the others.
const TerrainPassConstant kTerrainPassConstants[kNumTerrainPassConstants] = {
    {"TFogParameters", false, true, false, true},
    {"TCameraPosition", false, true, true, true},
    {"TCameraWorldPos", false, true, true, false},
    {"TProjectmapID1", false, true, true, true},
    {"TProjectmapID2", false, true, true, true},
    {"TAmbientColor", false, true, false, false},
    {"TWorldView", false, false, false, true},
    {"TWorldViewProjection", false, true, true, true},
    {"AmbientColor", true, true, true, true},
    {"MatSpecular", true, true, false, true},
    {"TClipPlane1", false, true, false, true},
};

bool TerrainDrawSetsConstant(TerrainDraw draw, const char* name)
{
    for (const TerrainPassConstant& c : kTerrainPassConstants)
        if (std::strcmp(c.name, name) == 0)
            return draw == TerrainDraw::Render ? c.render : draw == TerrainDraw::Special ? c.special : c.pass;
    return false;
}

// Must agree with the bytes WriteTerrainVertex emits. Position and normal take 24, the colour 4,
// each texture coordinate 8 and a tangent 16: declaration 7 is 24 + 4 + 8 = 36, declaration 22 is
// 24 + 16 + 8 + 8 + 4 = 60.
int TerrainVertexSize(int declId)
{
    switch (declId) {
    case 7: return 36;
    case 8: return 44;
    case 9: return 52;
    case 21: return 52;
    case 22: return 60;
    default: return 0;
    }
}

// Also returns false for an index past the vertices, and in both cases leaves `out` untouched. On
// success it writes exactly TerrainVertexSize(declId) bytes, which `out` must have room for.
// Missing normals become straight up and missing colours 0xFFFFFFFF, so a terrain without those
// arrays can still be packed.
bool WriteTerrainVertex(const Terrain& t, uint32_t index, int declId, uint8_t* out)
{
    if (TerrainVertexSize(declId) == 0 || index >= t.m_Vertices.size())
        return false;
    const Vector3& p = t.m_Vertices[index];
    const Vector3 n = index < t.m_Normals.size() ? t.m_Normals[index] : Vector3{0.0f, 1.0f, 0.0f};
    const uint32_t color = index < t.m_Colors.size() ? t.m_Colors[index] : 0xFFFFFFFFu;
    const float pn[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
    out = Put(out, pn, sizeof(pn));
    // The tangent layouts put the colour last; the others put it directly after the normal.
    if (declId == 21 || declId == 22) {
        TerrainTangent tg;
        if (index < t.m_Tangents.size())
            tg = t.m_Tangents[index];
        const float tv[4] = {tg.x, tg.y, tg.z, tg.w};
        out = Put(out, tv, sizeof(tv));
        out = PutTexCoord(out, t, 0, index);
        if (declId == 22)
            out = PutTexCoord(out, t, 1, index);
        Put(out, &color, 4);
        return true;
    }
    out = Put(out, &color, 4);
    out = PutTexCoord(out, t, 0, index);
    if (declId >= 8)
        out = PutTexCoord(out, t, 1, index);
    if (declId == 9)
        PutTexCoord(out, t, 2, index);
    return true;
}

// Depth-first walk without recursion or a stack: each node's Cursor holds the child last entered,
// and -1 means the node is not being walked. The test therefore runs on arrival from above and not
// on the return from a child. Every way out of a node leaves its Cursor at -1, which the next walk
// relies on. Since this state lives in the tree, a test or visit callback must not start another
// walk of the same terrain.
template <class Test, class Visit>
void TerrainRenderer::Walk(Test&& test, Visit&& visit)
{
    TerrainQuadNode* node = m_Terrain.m_RootNode.get();
    while (node) {
        if (node->Cursor == -1 && !test(*node)) {
            node = node->Parent;
            continue;
        }
        if (node->RenderLeaf) {
            visit(*node);
            node = node->Parent;
            continue;
        }
        // Cursor goes from -1 through 0 to 3, one child per return to this node; the step to 4
        // resets it and climbs to the parent. The root's null parent ends the loop.
        const int next = ++node->Cursor;
        if (next >= 4) {
            node->Cursor = -1;
            node = node->Parent;
        } else if (node->Children[next]) {
            node = node->Children[next].get();
        } else {
            // An absent child ends the node's children (they are made four at a time).
            node->Cursor = -1;
            node = node->Parent;
        }
    }
}

void TerrainRenderer::ResetLeafVisibility()
{
    Walk([](const TerrainQuadNode&) { return true; },
         [](TerrainQuadNode& n) { n.RenderLeaf->VisibleStamp = 0; });
}

// Resets the leaf's StartIndex to -1 until a fill places it. Code, ConditionMask and Split keep
// the values from an earlier use of the slot, so code that gives Mode a value other than -1 or 0
// must set ConditionMask too.
bool TerrainRenderer::AppendEntry(TerrainQuadNode* node, uint32_t stamp)
{
    TerrainRenderLeaf* leaf = node->RenderLeaf.get();
    leaf->StartIndex = -1;
    leaf->VisibleStamp = stamp;
    if (!ZINT_CHECK(m_NumRenderLeafs < MAX_RENDER_LEAFS))
        return false;
    TerrainRenderEntry& e = m_Entries[size_t(m_NumRenderLeafs++)];
    e.Mode = -1;
    e.Node = node;
    e.Leaf = leaf;
    return true;
}

int TerrainRenderer::CollectRenderLeafs(const std::function<bool(const Box3&)>& visible, uint32_t stamp)
{
    m_NumRenderLeafs = 0;
    bool full = false;
    Walk([&](const TerrainQuadNode& n) { return visible(n.Bounds); },
         [&](TerrainQuadNode& n) {
             // Once the table is full the walk still runs to its end, because stopping midway
             // would leave cursors off -1 and make the next walk resume inside the tree. The first
             // MAX_RENDER_LEAFS leaves in walk order are kept.
             if (!full)
                 full = !AppendEntry(&n, stamp);
         });
    m_Terrain.m_NumRenderLeafs = m_NumRenderLeafs;
    return m_NumRenderLeafs;
}

int TerrainRenderer::CollectRenderLeafsInBox(const Box3& box, uint32_t stamp)
{
    auto overlaps = [&](const Box3& b) {
        return b.min.x <= box.max.x && b.max.x >= box.min.x && b.min.y <= box.max.y && b.max.y >= box.min.y &&
               b.min.z <= box.max.z && b.max.z >= box.min.z;
    };
    return CollectRenderLeafs(overlaps, stamp);
}

// An index outside the material list counts as having no layers, so such a group gets the plain
// state.
bool TerrainRenderer::MaterialHasLayers(int material) const
{
    if (material < 0 || size_t(material) >= m_Terrain.m_Materials.size())
        return false;
    const TerrainMaterial& m = m_Terrain.m_Materials[size_t(material)];
    return (m.Layers[0] && m.Layers[0]->ColorTexture) || (m.Layers[1] && m.Layers[1]->ColorTexture);
}

// Needs the entries of a collection call, with Mode and ConditionMask already final. The totals
// summed here are what FillIndices and FillVertices check against, so changing a Mode between this
// call and the fills makes the counts disagree.
int TerrainRenderer::BuildRenderNodes(Shader::RenderState* current,
                                      const std::function<Shader::RenderState*(uint32_t)>& stateFor)
{
    m_NumRenderNodes = 0;
    m_NumVertices = 0;
    m_NumFacesToRender = 0;
    for (int i = 0; i < m_NumRenderLeafs; ++i) {
        TerrainRenderEntry& e = m_Entries[size_t(i)];
        if (e.Mode == 0)
            continue;
        TerrainRenderLeaf* leaf = e.Leaf;
        const int nbGroups = int(leaf->Groups.size());
        // A leaf is taken with all its groups or not at all. The comparison is strict: with 1000
        // nodes stored, a leaf of 24 groups reaches 1024 and stops the build. Setting Mode to 0
        // from this entry on makes the fills skip the same leaves that the totals leave out.
        if (!ZINT_CHECK((m_NumRenderNodes + nbGroups) < MAX_RENDER_NODES)) {
            // The rest of the frame's leaves is not drawn; nothing is stored past the table.
            for (int j = i; j < m_NumRenderLeafs; ++j)
                m_Entries[size_t(j)].Mode = 0;
            break;
        }
        m_NumVertices += int(leaf->Vertices.size());
        m_NumFacesToRender += int(leaf->Faces.size());
        Shader::RenderState* state = e.Mode == -1 ? current : (stateFor ? stateFor(e.ConditionMask) : nullptr);
        // A group whose material has no layer texture draws as a terrain without layers does (the
        // layers' condition bit is the "bump" one).
        Shader::RenderState* plain = state;
        // Asks for a second state just when the bit is set; otherwise both kinds of group share
        // one state and sort together.
        if (e.Mode != -1 && stateFor && (e.ConditionMask & Shader::COND_SHARMONICS))
            plain = stateFor(e.ConditionMask & ~uint32_t(Shader::COND_SHARMONICS));
        for (const TerrainRenderLeaf::Group& g : leaf->Groups) {
            // The node points into the leaf's Groups and the entry table, so it is valid until
            // either is changed.
            m_Nodes[size_t(m_NumRenderNodes)] = {leaf, &g, &e, MaterialHasLayers(g.Material) ? state : plain};
            m_Order[size_t(m_NumRenderNodes)] = uint16_t(m_NumRenderNodes);
            ++m_NumRenderNodes;
        }
    }
    if (m_NumRenderNodes >= 2)
        std::sort(m_Order.begin(), m_Order.begin() + m_NumRenderNodes, [&](uint16_t a, uint16_t b) {
            const TerrainRenderNode& x = m_Nodes[a];
            const TerrainRenderNode& y = m_Nodes[b];
            // std::less gives a total order even for pointers to unrelated objects, which the
            // built-in < does not promise. Grouping by state first keeps nodes with the same state
            // adjacent.
            if (x.State != y.State)
                return std::less<const void*>()(x.State, y.State);
            return x.Group->Material < y.Group->Material;
        });
    m_Terrain.m_NumRenderNodes = m_NumRenderNodes;
    return m_NumRenderNodes;
}

// StartIndex is a position in the whole buffer, while `out` is addressed relative to startIndex:
// with startIndex 300, a first leaf of 18 indices goes to out[0] with StartIndex 300, and the next
// to out[18] with 318. The indices are copied unchanged; the leaf's vertex position is kept apart,
// in BaseVertex.
template <class Leafs>
bool TerrainRenderer::FillIndicesOf(Leafs&& leafs, uint16_t* out, int capacity, int startIndex, int faces,
                                    bool passList)
{
    if (int64_t(faces) * 3 > int64_t(capacity)) {
        LogPrint("Failed to fill index buffer for terrain. NumFaces: %d", faces);
        return false;
    }
    int baseIndex = startIndex;
    leafs([&](TerrainRenderLeaf* leaf) {
        const int n = int(leaf->Triangles.size());
        if (n == 0)
            return;
        // The check above used the face total, but the copy uses the size of Triangles, so each
        // leaf is tested again. After an overflow baseIndex lies beyond the capacity, which also
        // refuses every later leaf that has triangles.
        if (int64_t(baseIndex - startIndex) + n > int64_t(capacity)) {
            baseIndex = startIndex + capacity + 1;   // fails the count check below
            return;
        }
        leaf->StartIndex = baseIndex;
        std::memcpy(out + (baseIndex - startIndex), leaf->Triangles.data(), size_t(n) * 2);
        baseIndex += n;
    });
    if (passList) {
        const int numFacesToRender = faces;
        return ZINT_CHECK((baseIndex - startIndex) == numFacesToRender * 3);
    }
    return ZINT_CHECK((baseIndex - startIndex) == m_NumFacesToRender * 3);
}

// Capacity, startVertex and Offset count vertices, not bytes. With 36-byte vertices, startVertex
// 1000 and a first leaf of 50, the second leaf gets BaseVertex 1050 and Offset 50 and is written
// at byte 1800. A vertex used by several leaves is written once for each.
template <class Leafs>
bool TerrainRenderer::FillVerticesOf(Leafs&& leafs, uint8_t* out, int capacity, int startVertex, int vertices)
{
    const int declId = m_Terrain.m_VertexDeclId;
    if (!ZINT_CHECK(declId != 0))
        return false;
    const int size = TerrainVertexSize(declId);
    if (!ZINT_CHECK(size != 0))
        return false;
    if (vertices > capacity) {
        LogPrint("Failed to fill vertex buffer for terrain. NumVerts(%d)", vertices);
        return false;
    }
    int base = startVertex, offset = 0;
    bool ok = true;
    leafs([&](TerrainRenderLeaf* leaf) {
        const int n = int(leaf->Vertices.size());
        // After one leaf fails to fit, later ones are skipped even if they are small enough, and
        // the call returns false.
        if (!ok || offset + n > capacity) {
            ok = false;
            return;
        }
        leaf->BaseVertex = base;
        leaf->Offset = offset;
        uint8_t* dst = out + size_t(offset) * size_t(size);
        for (uint32_t v : leaf->Vertices) {
            // The declaration is known to be valid here, so this fails just for an index past the
            // terrain's vertices. The zeroed slot keeps the following vertices in their places.
            if (!WriteTerrainVertex(m_Terrain, v, declId, dst))
                std::memset(dst, 0, size_t(size));
            dst += size;
        }
        base += n;
        offset += n;
    });
    return ok;
}

bool TerrainRenderer::FillIndices(uint16_t* out, int capacity, int startIndex)
{
    return FillIndicesOf(
        [&](auto&& f) {
            for (int i = 0; i < m_NumRenderLeafs; ++i)
                if (m_Entries[size_t(i)].Mode != 0)
                    f(m_Entries[size_t(i)].Leaf);
        },
        out, capacity, startIndex, m_NumFacesToRender, false);
}

bool TerrainRenderer::FillVertices(uint8_t* out, int capacity, int startVertex)
{
    return FillVerticesOf(
        [&](auto&& f) {
            for (int i = 0; i < m_NumRenderLeafs; ++i)
                if (m_Entries[size_t(i)].Mode != 0)
                    f(m_Entries[size_t(i)].Leaf);
        },
        out, capacity, startVertex, m_NumVertices);
}

// Replaces the frame's vertex and face totals, even when it returns false. A true result means at
// least one node was stored, not that the whole list was taken.
bool TerrainRenderer::BuildPassNodes(TerrainQuadNode* const* nodes, int count, Shader::RenderState* state)
{
    m_NumPassNodes = 0;
    m_NumPassQuadNodes = 0;
    m_PassLeafs.clear();
    m_NumVertices = 0;
    m_NumFacesToRender = 0;
    if (count <= 0)
        return false;
    if (count >= MAX_PASS_NODES) {
        LogPrint("WARNING: Too many nodes for Terrain:RenderPass (%d)..", count);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Null nodes and nodes without a render leaf are passed over.
        TerrainRenderLeaf* leaf = nodes[i] ? nodes[i]->RenderLeaf.get() : nullptr;
        if (!leaf)
            continue;
        const int nbGroups = int(leaf->Groups.size());
        // Unlike the frame's table, this one may be filled completely. The first leaf that does
        // not fit ends the list, and the leaves before it stay.
        if (m_NumPassNodes + nbGroups > MAX_PASS_NODES)
            break;
        m_NumVertices += int(leaf->Vertices.size());
        m_NumFacesToRender += int(leaf->Faces.size());
        // The fills go through this list, so they see the same leaves, in the same order, as the
        // totals. A node listed twice is counted and packed twice.
        m_PassLeafs.push_back(leaf);
        for (const TerrainRenderLeaf::Group& g : leaf->Groups) {
            m_PassNodes[size_t(m_NumPassNodes)] = {leaf, &g, nullptr, state};
            m_PassOrder[size_t(m_NumPassNodes)] = uint16_t(m_NumPassNodes);
            ++m_NumPassNodes;
        }
    }
    m_NumPassQuadNodes = int(m_PassLeafs.size());
    if (m_NumPassNodes > 2)
        std::sort(m_PassOrder.begin(), m_PassOrder.begin() + m_NumPassNodes, [&](uint16_t a, uint16_t b) {
            return m_PassNodes[a].Group->Material < m_PassNodes[b].Group->Material;
        });
    return m_NumPassNodes > 0;
}

// Overwrites StartIndex in the leaves, so a leaf that is also in the frame's entries loses the
// position FillIndices gave it.
bool TerrainRenderer::FillPassIndices(uint16_t* out, int capacity, int startIndex)
{
    return FillIndicesOf(
        [&](auto&& f) {
            for (TerrainRenderLeaf* leaf : m_PassLeafs)
                f(leaf);
        },
        out, capacity, startIndex, m_NumFacesToRender, true);
}

// Likewise replaces BaseVertex and Offset. The vertex total must still be the one from
// BuildPassNodes.
bool TerrainRenderer::FillPassVertices(uint8_t* out, int capacity, int startVertex)
{
    return FillVerticesOf(
        [&](auto&& f) {
            for (TerrainRenderLeaf* leaf : m_PassLeafs)
                f(leaf);
        },
        out, capacity, startVertex, m_NumVertices);
}

} // namespace Zint

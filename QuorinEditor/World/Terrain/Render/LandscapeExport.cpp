/*
 * Converts a terrain into a chunked binary landscape file: a quadtree of nodes whose leaves carry
 * their own vertices, faces and material groups. Build must succeed first; it reduces the
 * materials and textures to those in use, splits the faces down the tree and turns each end node
 * with faces into a leaf. Write then serialises that tree into memory, and WriteFile saves the
 * bytes together with the exporter's trace. The tree refers to the terrain by pointer, from Build
 * through Write, so the terrain must stay alive and unchanged in between. ExportTerrainToGame runs
 * the whole sequence.
 */
#include "World/Terrain/Render/LandscapeExport.h"

#include "Kernel/ByteSwap.h"
#include "Kernel/FourCC.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Zint {

namespace {

// An empty box is inverted, minimum above maximum, so the first point grown into it sets both
// ends. This holds for coordinates within 1e7 of zero. Growing a box by an empty one changes
// nothing, which the union in BuildQuadTree relies on.
constexpr float kEmptyMin = 1e7f, kEmptyMax = -1e7f;
// A chunk id whose stored bytes are its letters in order.
constexpr uint32_t LetterTag(const char (&s)[5]) { return ReverseBytes32(MakeFourCC(s)); }

void SetEmpty(float box[6])
{
    box[0] = box[1] = box[2] = kEmptyMin;
    box[3] = box[4] = box[5] = kEmptyMax;
}

void Grow(float box[6], const Vector3& p)
{
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::min(box[2], p.z);
    box[3] = std::max(box[3], p.x);
    box[4] = std::max(box[4], p.y);
    box[5] = std::max(box[5], p.z);
}

void GrowBox(float box[6], const float other[6])
{
    for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], other[i]);
        box[i + 3] = std::max(box[i + 3], other[i + 3]);
    }
}

// Cuts at the last backslash only: "a\b\grass.tga" gives "grass.tga", while a name with forward
// slashes stays whole. Null gives an empty string, which Write replaces with the layer's
// TextureName for colour textures.
std::string FilePart(const char* name)
{
    if (!name)
        return {};
    const char* slash = std::strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

} // namespace

TerrainZLD::Node::Node() { SetEmpty(box); }

bool TerrainZLD::Build(const Terrain& terrain, int minFacesPerLeaf)
{
    m_Terrain = &terrain;
    // A minimum below 1 would split without end.
    m_MinFaces = std::max(1, minFacesPerLeaf);
    m_NumChannels = std::clamp(terrain.m_NumTexChannels, 0, Terrain::kMaxTexChannels);
    // Bit 0x2 is set in every file, 0x1 means there are texture channels and 0x4 that tangents
    // follow. WriteLeaf tests the 0x4 bit to decide whether to write the tangent stream, so the
    // flags must be settled before Write.
    m_Flags = 0x2;
    if (m_NumChannels > 0)
        m_Flags |= 0x1;
    if (!terrain.m_Tangents.empty())
        m_Flags |= 0x4;
    // The old tree goes before the early returns below, so after a failed Build the root is null
    // and Write refuses to run.
    m_Root.reset();
    m_Materials.clear();
    m_Textures.clear();

    if (terrain.m_Textures.empty()) {
        LogPrint("WARNING: No textures defined");
        return false;
    }
    if (terrain.m_Materials.empty()) {
        LogPrint("WARNING: No materials defined.");
        return false;
    }

    // Only materials that some face uses are exported. A face whose material number is out of
    // range marks nothing here and ends up with material -1 in BuildLeafs.
    const size_t numMaterials = terrain.m_Materials.size();
    std::vector<bool> used(numMaterials, false);
    for (const TerrainFace& f : terrain.m_Faces)
        if (f.material < numMaterials)
            used[f.material] = true;
    // Maps a terrain material number to its exported number, -1 for unused ones. Materials with
    // the same Layers are merged, and the first one's name, flags and specular values are the ones
    // written. If 0 and 2 share their layers and 1 is unused, the map is 0, -1, 0.
    m_MaterialMap.assign(numMaterials, -1);
    for (size_t i = 0; i < numMaterials; ++i) {
        if (!used[i])
            continue;
        const TerrainMaterial& m = terrain.m_Materials[i];
        int32_t found = -1;
        for (size_t j = 0; j < m_Materials.size() && found < 0; ++j)
            if (std::equal(std::begin(m.Layers), std::end(m.Layers), std::begin(m_Materials[j].Layers)))
                found = int32_t(j);
        if (found < 0) {
            found = int32_t(m_Materials.size());
            m_Materials.push_back(m);
        }
        m_MaterialMap[i] = found;
    }
    // A texture is exported only if it has a colour texture and a kept material refers to it.
    // Write calls ColorTexture->GetName() with no test of its own, so the first condition is
    // needed there. The order of this list gives the texture indices that WriteMaterial stores.
    for (const auto& layer : terrain.m_Textures) {
        if (!layer->ColorTexture)
            continue;
        const bool referred = std::any_of(m_Materials.begin(), m_Materials.end(), [&](const TerrainMaterial& m) {
            return std::find(std::begin(m.Layers), std::end(m.Layers), layer.get()) != std::end(m.Layers);
        });
        if (referred)
            m_Textures.push_back(layer.get());
    }

    m_Root = std::make_unique<Node>();
    for (const Vector3& p : terrain.m_Vertices)
        Grow(m_Root->box, p);
    const uint32_t numVertices = uint32_t(terrain.m_Vertices.size());
    m_Root->faces.reserve(terrain.m_Faces.size());
    // Faces with an index past the vertex array are left out here, because the later steps index
    // the terrain's arrays with a, b and c directly.
    for (const TerrainFace& f : terrain.m_Faces) {
        if (!ZINT_CHECK(f.index0 < numVertices && f.index1 < numVertices && f.index2 < numVertices))
            continue;
        m_Root->faces.push_back({int32_t(f.index0), int32_t(f.index1), int32_t(f.index2), int32_t(f.material)});
    }
    BuildQuadTree(*m_Root, 0);
    BuildLeafs(*m_Root);
    m_NumLevels = 1;
    return true;
}

// The bounds are inclusive, so a point exactly on a dividing line lies in both neighbouring
// quadrants; the caller settles that by taking the first match.
bool TerrainZLD::InQuadrant(const float box[6], const Vector3& p) const
{
    return p.x >= box[0] && p.x <= box[3] && p.y >= box[1] && p.y <= box[4] && p.z >= box[2] && p.z <= box[5];
}

// Hands the faces of a node down to four children, each face to exactly one, and repeats for each
// child. A face is never cut, so a child's box may reach beyond its quadrant and overlap its
// neighbours. The node's own face list stays filled until BuildLeafs clears it.
void TerrainZLD::BuildQuadTree(Node& node, int depth)
{
    const int n = int(node.faces.size());
    // With a minimum of 100, 199 faces stay together (99 < 100) and 200 are split. The minimum
    // applies to the node being split, not to its children, which may get fewer faces or none. The
    // depth limit ends the recursion when the faces keep falling into the same child.
    if (n / 2 < m_MinFaces || depth >= kMaxDepth)
        return;
    const float* b = node.box;
    const float midX = b[0] + (b[3] - b[0]) * 0.5f, midZ = b[2] + (b[5] - b[2]) * 0.5f;
    // The split is in x and z only; each quadrant keeps the full height. Adding 1 for the upper x
    // half and 2 for the upper z half gives the index, and the fallback below computes the child
    // number the same way.
    float quads[4][6] = {{b[0], b[1], b[2], midX, b[4], midZ},
                         {midX, b[1], b[2], b[3], b[4], midZ},
                         {b[0], b[1], midZ, midX, b[4], b[5]},
                         {midX, b[1], midZ, b[3], b[4], b[5]}};
    for (auto& c : node.children) {
        c = std::make_unique<Node>();
        c->parent = &node;
    }
    const std::vector<Vector3>& v = m_Terrain->m_Vertices;
    for (const Face& f : node.faces) {
        const Vector3 p[3] = {v[size_t(f.a)], v[size_t(f.b)], v[size_t(f.c)]};
        int child = -1;
        for (int q = 0; q < 4 && child < 0; ++q) {
            const int inside = int(InQuadrant(quads[q], p[0])) + int(InQuadrant(quads[q], p[1])) +
                               int(InQuadrant(quads[q], p[2]));
            // Two corners inside are enough. If a shared border makes two quadrants qualify, the
            // lower index wins.
            if (inside >= 2)
                child = q;
        }
        if (child < 0) {
            // With no majority, a point inside the triangle decides. It weighs the corners 1/4,
            // 1/4 and 1/2, so it is not the centroid and depends on which corner comes last.
            const Vector3 m = ((p[0] + p[1]) * 0.5f + p[2]) * 0.5f;
            for (int q = 0; q < 4 && child < 0; ++q)
                if (InQuadrant(quads[q], m))
                    child = q;
            if (child < 0) {
                // Rounding put the point outside: the face goes to the quadrant of the point moved
                // into the node's box, so that no face is lost.
                const Vector3 c{std::clamp(m.x, b[0], b[3]), std::clamp(m.y, b[1], b[4]), std::clamp(m.z, b[2], b[5])};
                child = (c.x > midX ? 1 : 0) + (c.z > midZ ? 2 : 0);
            }
        }
        node.children[child]->faces.push_back(f);
    }
    // The children's boxes come from their faces' corners and must be complete before the
    // recursion, which takes its dividing lines from them.
    for (auto& c : node.children)
        for (const Face& f : c->faces) {
            Grow(c->box, v[size_t(f.a)]);
            Grow(c->box, v[size_t(f.b)]);
            Grow(c->box, v[size_t(f.c)]);
        }
    for (auto& c : node.children)
        BuildQuadTree(*c, depth + 1);
    // Recomputed from the children after they have settled their own boxes. At the root this drops
    // the extent of vertices that no face uses. Children without faces still hold the inverted box
    // and add nothing.
    SetEmpty(node.box);
    for (auto& c : node.children)
        GrowBox(node.box, c->box);
}

// Turns each end node that has faces into one leaf with its own vertex list, and frees the face
// lists on the way. An inner node's list can go because its children hold copies. A node without
// faces gets no leaf and keeps numLeafs at 0.
void TerrainZLD::BuildLeafs(Node& node)
{
    if (node.HasChildren()) {
        for (auto& c : node.children)
            if (c)
                BuildLeafs(*c);
        node.faces.clear();
        node.faces.shrink_to_fit();
        return;
    }
    if (node.faces.empty())
        return;
    const Terrain& t = *m_Terrain;
    auto leaf = std::make_unique<Leaf>();
    std::vector<int32_t> local(t.m_Vertices.size(), -1);
    const bool tangents = t.m_Tangents.size() == t.m_Vertices.size() && !t.m_Tangents.empty();
    // Gives a terrain vertex its number within this leaf, copying it on first use. Faces (10, 11,
    // 12) and (12, 11, 13) become (0, 1, 2) and (2, 1, 3) with four vertices. Where a terrain
    // stream is too short for the index, the Vertex default stays.
    auto localOf = [&](int32_t g) {
        int32_t& l = local[size_t(g)];
        if (l < 0) {
            l = int32_t(leaf->vertices.size());
            Vertex out;
            out.position = t.m_Vertices[size_t(g)];
            if (size_t(g) < t.m_Normals.size())
                out.normal = t.m_Normals[size_t(g)];
            if (size_t(g) < t.m_Colors.size())
                out.color = t.m_Colors[size_t(g)];
            if (tangents) {
                const TerrainTangent& tg = t.m_Tangents[size_t(g)];
                out.tangent[0] = tg.x;
                out.tangent[1] = tg.y;
                out.tangent[2] = tg.z;
                out.tangent[3] = tg.w;
            }
            for (int ch = 0; ch < m_NumChannels; ++ch)
                if (size_t(g) < t.m_TexChannels[ch].size()) {
                    out.uv[ch][0] = t.m_TexChannels[ch][size_t(g)].u;
                    out.uv[ch][1] = t.m_TexChannels[ch][size_t(g)].v;
                }
            leaf->vertices.push_back(out);
        }
        return l;
    };
    leaf->faces.reserve(node.faces.size());
    for (const Face& f : node.faces) {
        Face out;
        out.a = localOf(f.a);
        out.b = localOf(f.b);
        out.c = localOf(f.c);
        out.material = f.material >= 0 && size_t(f.material) < m_MaterialMap.size() ? m_MaterialMap[size_t(f.material)]
                                                                                      : -1;
        leaf->faces.push_back(out);
    }
    // Groups are runs of equal material, so the faces must be sorted first; the stable sort keeps
    // their order within one material.
    std::stable_sort(leaf->faces.begin(), leaf->faces.end(),
                     [](const Face& x, const Face& y) { return x.material < y.material; });
    for (size_t i = 0; i < leaf->faces.size(); ++i) {
        // Opens a group with count 0 at each change of material, and the line below counts the
        // face in. Materials 0, 0, 2 give a group from 0 with two faces and one from 2 with one.
        // The empty() test comes first so that index i - 1 is not read at i = 0.
        if (leaf->groups.empty() || leaf->faces[i].material != leaf->faces[i - 1].material)
            leaf->groups.push_back({int32_t(i), 0, uint16_t(leaf->faces[i].material)});
        ++leaf->groups.back().count;
    }
    node.faces.clear();
    node.faces.shrink_to_fit();
    if (ZINT_CHECK(node.numLeafs == 0))
        node.leafs[node.numLeafs++] = std::move(leaf);
}

// Visits a node's leaves before those of its children, the order in which WriteNode stores them.
// The visitor is passed on as the same object, so the sums that callers collect run over the whole
// tree.
template <class F>
void TerrainZLD::ForEachLeaf(const Node* node, F&& f) const
{
    if (!node)
        return;
    for (int i = 0; i < node->numLeafs; ++i)
        f(*node->leafs[i], i);
    for (const auto& c : node->children)
        ForEachLeaf(c.get(), f);
}

int TerrainZLD::CountLeafNodes() const
{
    int count = 0;
    std::vector<const Node*> stack;
    if (m_Root)
        stack.push_back(m_Root.get());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        count += n->numLeafs > 0;
        for (const auto& c : n->children)
            if (c)
                stack.push_back(c.get());
    }
    return count;
}

// The average is rounded down: 1000 faces in 3 leaves give 333. The level is a leaf's position
// within its node, and as Build sets one level, only level 0 gives a result.
int TerrainZLD::GetFacesPerLeaf(int level) const
{
    if (level < 0 || level >= m_NumLevels)
        return 0;
    int64_t faces = 0, leafs = 0;
    ForEachLeaf(m_Root.get(), [&](const Leaf& l, int at) {
        if (at == level) {
            faces += int64_t(l.faces.size());
            ++leafs;
        }
    });
    return leafs ? int(faces / leafs) : 0;
}

void TerrainZLD::WriteMaterial(const TerrainMaterial& m, uint16_t group, IExporter& out)
{
    for (const TerrainTexture* layer : m.Layers) {
        const auto it = std::find(m_Textures.begin(), m_Textures.end(), layer);
        // Layers are stored as positions in m_Textures; 0xFFFFFFFF marks an unset layer or one
        // whose texture is not exported.
        out.WriteUInt(layer && it != m_Textures.end() ? uint32_t(it - m_Textures.begin()) : 0xFFFFFFFFu);
    }
    out.WritePaddedStdString(m.Name);
    out.WriteUInt(m.Flags);
    out.WriteFloat(m.DetailScale);
    out.WriteUChar(m.Specular[0]);
    out.WriteUChar(m.Specular[1]);
    out.WriteUChar(m.Specular[2]);
    // Fills the three specular bytes up to four.
    out.WriteUChar(0);
    out.WriteFloat(m.SpecularIntensity);
    out.WriteFloat(m.SpecularPower);
    out.WriteShort(int16_t(group));
    out.WriteShort(int16_t(group));
}

// Checks the limits before the first byte is written, so a refused leaf adds nothing to the
// output. Indices are stored in 16 bits; the casts to int16_t keep the bit pattern, so index 40000
// is written as -25536 and reads back correctly as unsigned. After the faces, each vertex
// attribute follows as a stream of its own, not interleaved.
bool TerrainZLD::WriteLeaf(const Leaf& leaf, IExporter& out)
{
    if (leaf.vertices.size() > 65535) {
        LogPrint("WARNING: Number of vertices greater than 65535, can't export leaf");
        return false;
    }
    if (leaf.faces.size() > 65535) {
        LogPrint("WARNING: Number of faces greater than 65535, can't export leaf");
        return false;
    }
    const uint32_t F = uint32_t(leaf.faces.size()), V = uint32_t(leaf.vertices.size());
    out.WriteUInt(F);
    out.WriteUInt(V);
    out.WriteUInt(uint32_t(leaf.groups.size()));
    for (const Group& g : leaf.groups) {
        out.WriteInt(g.first);
        out.WriteInt(g.count);
        out.WriteShort(int16_t(g.material));
        out.WriteShort(int16_t(g.material));
    }
    for (const Face& f : leaf.faces) {
        // The corners go out in reverse order, which flips the winding of each face.
        out.WriteShort(int16_t(f.c));
        out.WriteShort(int16_t(f.b));
        out.WriteShort(int16_t(f.a));
    }
    // A face takes 6 bytes, so an odd count needs 2 more to end on a multiple of four: 3 faces
    // take 18 + 2 = 20 bytes.
    if (F % 2)
        out.WriteShort(0);
    for (const Vertex& v : leaf.vertices) {
        out.WriteFloat(v.position.x);
        out.WriteFloat(v.position.y);
        out.WriteFloat(v.position.z);
    }
    for (const Vertex& v : leaf.vertices) {
        out.WriteFloat(v.normal.x);
        out.WriteFloat(v.normal.y);
        out.WriteFloat(v.normal.z);
    }
    for (const Vertex& v : leaf.vertices)
        out.WriteUInt(v.color);
    for (int ch = 0; ch < m_NumChannels; ++ch)
        for (const Vertex& v : leaf.vertices) {
            out.WriteFloat(v.uv[ch][0]);
            out.WriteFloat(v.uv[ch][1]);
        }
    if (m_Flags & 0x4)
        for (const Vertex& v : leaf.vertices)
            for (float f : v.tangent)
                out.WriteFloat(f);
    return true;
}

// Writes a node as one chunk with its children nested inside. A null child is a chunk holding just
// -1. An end node without faces is not terminal itself but writes its null children, so a root
// with three leaves and one empty child gives 1 + 4 + 4 = 9 node chunks, 3 + 4 = 7 of them
// terminal.
void TerrainZLD::WriteNode(const Node* node, IExporter& out)
{
    out.BeginChunk(LetterTag("QNOD"));
    ++m_NumNodeChunks;
    if (!node) {
        ++m_NumTerminalChunks;
        out.WriteInt(-1);
        out.EndChunk();
        return;
    }
    out.WriteInt(node->numLeafs);
    for (float f : node->box)
        out.WriteFloat(f);
    if (node->numLeafs > 0) {
        for (int i = 0; i < node->numLeafs; ++i) {
            const int size = out.PushOffsetMark();   // the leaf's byte count
            out.WriteInt(0);
            // A leaf that is too large does not stop the walk; the flag makes Write fail once the
            // tree is done.
            if (!WriteLeaf(*node->leafs[i], out))
                m_LeafTooLarge = true;
            const int written = out.GetOffsetFromMark(size);
            out.SeekToMark(size);
            // The count excludes its own four bytes. RestorePosition must follow, or the next
            // write would land on top of the leaf.
            out.WriteUInt(uint32_t(written - 4));
            out.RestorePosition();
        }
        ++m_NumTerminalChunks;
    } else {
        for (const auto& c : node->children)
            WriteNode(c.get(), out);
    }
    out.EndChunk();
}

// Needs a tree from a successful Build. The caller's bytes and trace are assigned only at the very
// end, so a failure leaves them as they were.
bool TerrainZLD::Write(std::vector<uint8_t>& bytes, std::vector<uint8_t>* trace)
{
    if (!m_Root || !m_Terrain)
        return false;
    // The format is written only for a root that was split, which takes twice the minimum number
    // of faces, for example 200 for a minimum of 100.
    if (!m_Root->HasChildren()) {
        LogPrint("WARNING: Terrain too small to export: %d faces, at least %d needed",
                 int(m_Terrain->m_Faces.size()), 2 * m_MinFaces);
        return false;
    }
    m_NumNodeChunks = m_NumTerminalChunks = 0;
    m_LeafTooLarge = false;
    MemoryExporter out(true);
    out.BeginChunk(LetterTag("ZLND"));
    out.WriteInt(kVersion);
    // The two node counts are known only after WriteNode has run, so zeros hold their place here
    // and are overwritten at the end.
    const int counters = out.PushOffsetMark();
    out.WriteInt(0);
    out.WriteInt(0);
    out.WriteInt(m_NumLevels);
    out.WriteUInt(m_Flags);
    out.WriteInt(m_NumChannels);
    int64_t faces = 0, vertices = 0, groups = 0;
    ForEachLeaf(m_Root.get(), [&](const Leaf& l, int) {
        faces += int64_t(l.faces.size());
        vertices += int64_t(l.vertices.size());
        groups += int64_t(l.groups.size());
    });
    out.WriteInt(int32_t(faces));
    out.WriteInt(int32_t(vertices));
    out.WriteInt(int32_t(groups));
    out.WriteInt(int32_t(m_Textures.size()));
    for (const TerrainTexture* layer : m_Textures) {
        std::string name = FilePart(layer->ColorTexture->GetName());
        if (name.empty())
            name = layer->TextureName;
        // The limit of 479 leaves room in the 512 bytes for the suffix, at most 18 characters with
        // an 11-character number, and the terminator. "grass.tga" with 3 mips becomes
        // "grass.tga<mips=3>"; a longer name goes out without the suffix.
        if (layer->MipCount != 0 && name.size() <= 479) {
            char text[512];
            std::snprintf(text, sizeof(text), "%s<mips=%d>", name.c_str(), int(layer->MipCount));
            name = text;
        }
        out.WritePaddedStdString(name);
    }
    for (const TerrainTexture* layer : m_Textures) {
        // A texture without a normal map still writes an entry, so this list stays parallel to the
        // colour textures and one index serves both.
        if (!layer->NormalMap)
            out.WriteInt(0);
        else
            out.WritePaddedStdString(FilePart(layer->NormalMap->GetName()));
    }
    out.WriteInt(int32_t(m_Materials.size()));
    // Numbers the materials by specular values: equal bytes, and intensity and power within 0.001,
    // share a group. Material 0 has group 0; if 1 differs and 2 matches 0, the groups are 0, 1, 0.
    // The comparison is with each earlier material, so a chain of small steps can join one group
    // although its ends differ by more than 0.001.
    std::vector<uint16_t> groupOf(m_Materials.size(), 0);
    uint16_t nextGroup = 1;
    for (size_t i = 0; i < m_Materials.size(); ++i) {
        const TerrainMaterial& m = m_Materials[i];
        bool found = i == 0;
        for (size_t j = 0; j < i && !found; ++j) {
            const TerrainMaterial& o = m_Materials[j];
            if (std::memcmp(m.Specular, o.Specular, 3) == 0 &&
                std::fabs(m.SpecularIntensity - o.SpecularIntensity) < 0.001f &&
                std::fabs(m.SpecularPower - o.SpecularPower) < 0.001f) {
                groupOf[i] = groupOf[j];
                found = true;
            }
        }
        if (!found)
            groupOf[i] = nextGroup++;
        WriteMaterial(m, groupOf[i], out);
    }
    WriteNode(m_Root.get(), out);
    out.EndChunk();
    out.SeekToMark(counters);
    out.WriteInt(m_NumNodeChunks);
    out.WriteInt(m_NumTerminalChunks);
    out.RestorePosition();
    if (m_LeafTooLarge || !out.Close())
        return false;   // a file without that leaf's geometry is not written
    bytes = out.GetBytes();
    if (trace)
        *trace = out.GetTrace();
    return true;
}

// Saves the landscape and its trace, named by adding kTraceSuffix to the path, in one call. The
// items only point at the two vectors, which therefore have to live until that call returns.
bool TerrainZLD::WriteFile(const std::string& path)
{
    std::vector<uint8_t> bytes, trace;
    if (!Write(bytes, &trace))
        return false;
    const SafeSaveItem files[] = {{path, bytes.data(), bytes.size()}, {path + kTraceSuffix, trace.data(), trace.size()}};
    if (!SafeSaveBytesTogether(files)) {
        LogPrint("WARNING: Failed to create file <%s>", path.c_str());
        return false;
    }
    return true;
}

bool ExportTerrainToGame(const Terrain& terrain, int minFacesPerLeaf)
{
    if (terrain.m_TerrainFileName.empty()) {
        LogPrint("WARNING: No landscape file name set, the terrain is not exported");
        return false;
    }
    TerrainZLD zld;
    if (!zld.Build(terrain, minFacesPerLeaf))
        return false;
    String path;
    // The stored file name is relative to the "game:" alias, which is resolved to a real path
    // here. The statistics below are logged only once the file is saved.
    ResolvePathToString(("game:" + terrain.m_TerrainFileName).c_str(), path);
    if (!zld.WriteFile(path.GetText()))
        return false;
    LogPrint("NumLeafs: %d", zld.CountLeafNodes());
    LogPrint("FacesPerLeaf: %d", zld.GetFacesPerLeaf(0));
    return true;
}

} // namespace Zint

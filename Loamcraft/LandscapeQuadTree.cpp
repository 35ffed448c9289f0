/*
 * Cuts collected terrain faces into a quadtree over x and z, gives each leaf that has faces its
 * own mesh, and writes the result as nested chunks. Build comes first: Split hands the faces down
 * the tree, then MakeLeafMeshes turns them into level 0 and frees the face lists. BuildLods
 * appends reduced levels, each made from the one above, and OptimizeForCache reorders the levels
 * present when it runs, so it belongs after BuildLods. WriteLandscape still reads materials from
 * the collector given to Build, which must therefore outlive that call.
 */
#include "Loamcraft/LandscapeQuadTree.h"

#include "Loamcraft/MessageList.h"

#include "MeshSystem/RecordIO.h"
#include "Platform/modelhost/Interface.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace Zint::Loamcraft {

using Host::Point3;

namespace {

bool InBox(const LandscapeNode& n, const Point3& p) { return n.Contains(p.x, p.z); }

void Extend(LandscapeNode& n, const Point3& p)
{
    n.boxMin = {std::min(n.boxMin.x, p.x), std::min(n.boxMin.y, p.y), std::min(n.boxMin.z, p.z)};
    n.boxMax = {std::max(n.boxMax.x, p.x), std::max(n.boxMax.y, p.y), std::max(n.boxMax.z, p.z)};
}

// Fills in a count or size once the data behind it is written. After texts of odd length the
// offset can fall on any byte, hence memcpy rather than a pointer cast.
void PatchU32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// The stored length counts the closing zero: "abc" gives 4 and an empty text 1.
void WriteText(RecordWriter& w, std::vector<uint8_t>& out, const std::string& s)
{
    w.U32(uint32_t(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Visits childless nodes depth first, including those that got no faces, so callers must allow for
// a node without levels.
void ForEachLeaf(const LandscapeNode& n, const std::function<void(const LandscapeNode&)>& f)
{
    if (n.HasChildren()) {
        for (const auto& c : n.children)
            ForEachLeaf(*c, f);
    } else {
        f(n);
    }
}

}  // namespace

// Faces of one material must be consecutive for a group to describe them by first and count.
// Materials 2, 1, 2 sort to 1, 2, 2 and give the groups (first 0, count 1) and (first 1, count 2).
void LeafMesh::GroupByMaterial()
{
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.material < b.material; });
    groups.clear();
    for (uint32_t i = 0; i < faces.size(); ++i) {
        if (groups.empty() || groups.back().material != faces[i].material)
            groups.push_back({i, 0, faces[i].material});
        ++groups.back().count;
    }
}

// ---- building

bool LandscapeQuadTree::Build(const TerrainCollector& collector, int minLeafTriangles, uint32_t layerFlags, int channelCount)
{
    m_collector = &collector;
    m_minLeafTriangles = minLeafTriangles;
    m_layerFlags = layerFlags;
    m_channelCount = channelCount;
    m_root = std::make_unique<LandscapeNode>();
    const auto& verts = collector.Vertices();
    m_root->faces = collector.Faces();
    for (const TerrainFace& f : m_root->faces)
        for (uint32_t v : f.v)
            Extend(*m_root, verts[v].position);
    if (m_ip)
        m_ip->ProgressStart("Creating Quadtree..");
    Split(*m_root, 0);
    // One slot per collector vertex, shared by all leaves. A leaf resets just the slots it used,
    // which saves clearing the whole table each time.
    std::vector<int32_t> lookup(verts.size(), -1);
    MakeLeafMeshes(*m_root, lookup);
    if (m_ip)
        m_ip->ProgressEnd();
    m_levelCount = 1;
    return true;
}

// Splits a node only if half its faces still reach the minimum: with a minimum of 700, 1399 faces
// stay a leaf (1399 / 2 = 699) and 1400 are split. The node's box must already fit its faces,
// because the cut goes through the box centre.
void LandscapeQuadTree::Split(LandscapeNode& node, int depth)
{
    const size_t n = node.faces.size();
    if (n / 2 < size_t(m_minLeafTriangles) || depth >= kMaxTreeDepth)
        return;
    const Point3 mid = (node.boxMin + node.boxMax) * 0.5f;
    // Bit 0 of the index picks the x half and bit 1 the z half, so child 2 has low x and high z.
    for (int i = 0; i < 4; ++i) {
        auto child = std::make_unique<LandscapeNode>();
        child->parent = &node;
        // Child boxes: the node's box cut at its centre, each with the full height range.
        child->boxMin = {i & 1 ? mid.x : node.boxMin.x, node.boxMin.y, i & 2 ? mid.z : node.boxMin.z};
        child->boxMax = {i & 1 ? node.boxMax.x : mid.x, node.boxMax.y, i & 2 ? node.boxMax.z : mid.z};
        child->faces.reserve(n / 2);
        node.children[i] = std::move(child);
    }
    const auto& verts = m_collector->Vertices();
    for (const TerrainFace& f : node.faces) {
        const Point3& a = verts[f.v[0]].position;
        const Point3& b = verts[f.v[1]].position;
        const Point3& c = verts[f.v[2]].position;
        // A face goes whole to the first child that holds at least two of its corners. Bounds are
        // inclusive, so a corner on the cut counts for both sides; stopping at the first match
        // keeps the face from being stored twice.
        LandscapeNode* taker = nullptr;
        for (auto& child : node.children)
            if (int(InBox(*child, a)) + int(InBox(*child, b)) + int(InBox(*child, c)) >= 2) {
                taker = child.get();
                break;
            }
        if (!taker) {
            // With the corners spread over different children, a point inside the triangle
            // decides: halfway between c and the midpoint of a and b.
            const Point3 m = a + (b - a) * 0.5f;
            const Point3 p = m + (c - m) * 0.5f;
            for (auto& child : node.children)
                if (InBox(*child, p)) {
                    taker = child.get();
                    break;
                }
        }
        if (taker)
            taker->faces.push_back(f);
    }
    // The halved boxes were only for sorting. Each child now gets a box around its whole faces,
    // including parts that reach over the cut, so sibling boxes may overlap. A child without faces
    // keeps an inverted box, which contains no point and does not widen the parent's box below.
    for (auto& child : node.children) {
        child->boxMin = {1e7f, 1e7f, 1e7f};
        child->boxMax = {-1e7f, -1e7f, -1e7f};
        for (const TerrainFace& f : child->faces)
            for (uint32_t v : f.v)
                Extend(*child, verts[v].position);
    }
    for (auto& child : node.children)
        Split(*child, depth + 1);
    node.boxMin = {1e7f, 1e7f, 1e7f};
    node.boxMax = {-1e7f, -1e7f, -1e7f};
    for (auto& child : node.children) {
        node.boxMin = {std::min(node.boxMin.x, child->boxMin.x), std::min(node.boxMin.y, child->boxMin.y),
                       std::min(node.boxMin.z, child->boxMin.z)};
        node.boxMax = {std::max(node.boxMax.x, child->boxMax.x), std::max(node.boxMax.y, child->boxMax.y),
                       std::max(node.boxMax.z, child->boxMax.z)};
    }
    if (m_ip && depth < 3)
        m_ip->ProgressUpdate(std::min(100, depth * 10 + 10));
}

// Turns a leaf's faces into a level-0 mesh with its own vertex numbers, given in order of first
// use: a first face on collector vertices 90, 7 and 42 becomes 0, 1, 2. A leaf without faces gets
// no level at all, which is how the other methods recognise an empty node.
void LandscapeQuadTree::MakeLeafMeshes(LandscapeNode& node, std::vector<int32_t>& lookup)
{
    if (node.HasChildren()) {
        for (auto& c : node.children)
            MakeLeafMeshes(*c, lookup);
        std::vector<TerrainFace>().swap(node.faces);
        return;
    }
    if (node.faces.empty())
        return;
    LeafMesh mesh;
    const auto& verts = m_collector->Vertices();
    mesh.faces.reserve(node.faces.size());
    for (const TerrainFace& f : node.faces) {
        LeafMesh::Face lf;
        for (int k = 0; k < 3; ++k) {
            int32_t& slot = lookup[f.v[k]];
            if (slot < 0) {
                slot = int32_t(mesh.vertices.size());
                mesh.vertices.push_back(verts[f.v[k]]);
            }
            lf.v[k] = uint32_t(slot);
        }
        lf.material = f.material;
        mesh.faces.push_back(lf);
    }
    // The table goes back to -1 for the next leaf.
    for (const TerrainFace& f : node.faces)
        for (uint32_t v : f.v)
            lookup[v] = -1;
    std::vector<TerrainFace>().swap(node.faces);
    mesh.GroupByMaterial();
    node.levels.push_back(std::move(mesh));
}

// The pointers belong to the tree and end with the next Build, which replaces the root.
std::vector<const LandscapeNode*> LandscapeQuadTree::Leaves() const
{
    std::vector<const LandscapeNode*> out;
    if (m_root)
        ForEachLeaf(*m_root, [&](const LandscapeNode& n) { out.push_back(&n); });
    return out;
}

// ---- levels of detail

namespace {

// One reduced level from the level above. Each vertex is split once per material that uses it, so
// material edges become seams the simplifier keeps (and may slide along), and the leaf's border is
// locked, so leaf edges, where the neighbours' vertices lie, stay where they are.
bool ReduceLevel(const LeafMesh& above, size_t target, LeafMesh& out)
{
    std::unordered_map<uint64_t, uint32_t> splitOf;
    std::vector<uint32_t> origin;
    std::vector<uint16_t> material;
    std::vector<float> positions;
    std::vector<unsigned> indices;
    indices.reserve(above.faces.size() * 3);
    for (const LeafMesh::Face& f : above.faces)
        for (uint32_t v : f.v) {
            // Vertex and material share one key: vertex 5 with material 2 gives 5 * 65536 + 2 =
            // 327682. The 16-bit material fits below the shift, so different pairs cannot collide.
            auto [it, added] = splitOf.emplace(uint64_t(v) << 16 | f.material, uint32_t(origin.size()));
            if (added) {
                origin.push_back(v);
                material.push_back(f.material);
                const Point3& p = above.vertices[v].position;
                positions.insert(positions.end(), {p.x, p.y, p.z});
            }
            indices.push_back(it->second);
        }
    std::vector<unsigned> reduced(indices.size());
    // Counts here are indices, three per face. The error limit of 1.0 is relative to the mesh's
    // extent, wide enough that the target count and the locked border usually decide where the
    // reduction stops.
    const size_t n = meshopt_simplify(reduced.data(), indices.data(), indices.size(), positions.data(), origin.size(),
                                      sizeof(float) * 3, target * 3, 1.0f, meshopt_SimplifyLockBorder, nullptr);
    // Leads back to the vertices of the level above: copies split by material merge again, and
    // vertices no longer used are left out.
    std::vector<int32_t> remap(above.vertices.size(), -1);
    for (size_t i = 0; i + 2 < n; i += 3) {
        LeafMesh::Face face;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = origin[reduced[i + size_t(k)]];
            int32_t& slot = remap[v];
            if (slot < 0) {
                slot = int32_t(out.vertices.size());
                out.vertices.push_back(above.vertices[v]);
            }
            face.v[k] = uint32_t(slot);
        }
        face.material = material[reduced[i]];
        out.faces.push_back(face);
    }
    out.GroupByMaterial();
    return !out.faces.empty();
}

}  // namespace

// Targets follow from the previous target, not from the count reached: a leaf of 1000 faces with
// factor 0.5 and minimum 100 aims at 500, 250 and 125. Run it once per Build, because the levels
// are appended to those already in the leaf.
void LandscapeQuadTree::BuildLods(int levels, int minTriangles, float factor)
{
    if (levels <= 0 || !m_root)
        return;
    // Level 0 counts towards kMaxLevels, so at most four reduced levels can be added.
    levels = std::min(levels, kMaxLevels - 1);
    std::vector<LandscapeNode*> leaves;
    std::function<void(LandscapeNode&)> collect = [&](LandscapeNode& n) {
        if (n.HasChildren())
            for (auto& c : n.children)
                collect(*c);
        else
            leaves.push_back(&n);
    };
    collect(*m_root);
    if (m_ip)
        m_ip->ProgressStart("Creating LOD...");
    // Per reduced level: the leaves that stayed above their target, with the sums of their targets and
    // results. Levels are named as in the average lines, the full leaf being LOD 1.
    struct Shortfall {
        size_t leaves = 0, target = 0, reached = 0;
    };
    std::vector<Shortfall> shortfalls(static_cast<size_t>(levels));
    for (size_t i = 0; i < leaves.size(); ++i) {
        LandscapeNode& leaf = *leaves[i];
        if (leaf.levels.empty())
            continue;
        size_t c = leaf.levels[0].faces.size();
        for (int l = 0; l < levels; ++l) {
            // Once the target sits at the minimum the next one cannot be lower, so the level
            // repeats the one above unless that one is still over the target.
            if (size_t(minTriangles) == c)
                ExportWarning("WARNING: Lod faces downsampling has the same faces count as higher lod");
            c = std::max(size_t(double(c) * double(factor)), size_t(minTriangles));
            LeafMesh next;
            // The locked border can keep the simplifier above the target, or from making the level any
            // smaller: the level keeps the best result, the level above when nothing smaller came out.
            // A level already within the target (the simplifier may go below one) stays as it is.
            const size_t aboveFaces = leaf.levels.back().faces.size();
            if (c >= aboveFaces || !ReduceLevel(leaf.levels.back(), c, next) || next.faces.size() >= aboveFaces)
                next = leaf.levels.back();
            if (next.faces.size() > c) {
                Shortfall& s = shortfalls[size_t(l)];
                ++s.leaves;
                s.target += c;
                s.reached += next.faces.size();
            }
            leaf.levels.push_back(std::move(next));
        }
        if (m_ip)
            m_ip->ProgressUpdate(int((i + 1) * 100 / leaves.size()));
    }
    for (size_t l = 0; l < shortfalls.size(); ++l)
        if (const Shortfall& s = shortfalls[l]; s.leaves > 0)
            ExportWarning("WARNING: LOD %d stays above its target on %d of %d leaves (%d faces a leaf against %d): "
                          "the leaf borders are kept",
                          int(l + 2), int(s.leaves), int(leaves.size()), int(s.reached / s.leaves),
                          int(s.target / s.leaves));
    if (m_ip)
        m_ip->ProgressEnd();
    m_levelCount = levels + 1;
}

// Each group is reordered on its own, so faces stay inside the range their group names and the
// groups need no rebuild. The vertices keep their places. Before Build the level count is 0, so
// the missing root is not touched.
void LandscapeQuadTree::OptimizeForCache()
{
    for (int level = 0; level < m_levelCount; ++level) {
        if (m_ip) {
            char title[64];
            std::snprintf(title, sizeof title, "Optimizing LOD %d..", level + 1);
            m_ip->ProgressStart(title);
        }
        ForEachLeaf(*m_root, [&](const LandscapeNode& cn) {
            // ForEachLeaf hands out const nodes, but the tree owns them as non-const, so the cast
            // is allowed.
            auto& n = const_cast<LandscapeNode&>(cn);
            if (size_t(level) >= n.levels.size())
                return;
            LeafMesh& mesh = n.levels[size_t(level)];
            for (const LeafMesh::Group& g : mesh.groups) {
                std::vector<unsigned> indices(size_t(g.count) * 3), ordered(indices.size());
                for (uint32_t f = 0; f < g.count; ++f)
                    for (int k = 0; k < 3; ++k)
                        indices[size_t(f) * 3 + size_t(k)] = mesh.faces[g.first + f].v[k];
                meshopt_optimizeVertexCacheFifo(ordered.data(), indices.data(), indices.size(), mesh.vertices.size(), 16);
                for (uint32_t f = 0; f < g.count; ++f)
                    for (int k = 0; k < 3; ++k)
                        mesh.faces[g.first + f].v[k] = ordered[size_t(f) * 3 + size_t(k)];
            }
        });
        if (m_ip)
            m_ip->ProgressEnd();
    }
}

// Leaves also lists nodes without faces; having no levels, they do not lower the average. The
// division drops the remainder: 100 and 101 faces give 100.
int LandscapeQuadTree::AverageLeafFaces(int level) const
{
    size_t faces = 0, count = 0;
    for (const LandscapeNode* n : Leaves())
        if (size_t(level) < n->levels.size()) {
            faces += n->levels[size_t(level)].faces.size();
            ++count;
        }
    return count ? int(faces / count) : 0;
}

// Neighbouring boxes can touch or overlap, so one point may yield several leaves, and the caller
// has to test their meshes to learn which one lies there. A box that misses the point ends the
// search below it, which relies on parents enclosing their children.
int LandscapeQuadTree::FindLeaves(float x, float z, const LandscapeNode** out, int capacity) const
{
    int found = 0;
    std::function<void(const LandscapeNode&)> walk = [&](const LandscapeNode& n) {
        if (found >= capacity || !n.Contains(x, z))
            return;
        if (n.HasChildren()) {
            for (const auto& c : n.children)
                walk(*c);
        } else if (!n.levels.empty()) {
            out[found++] = &n;
        }
    };
    if (m_root)
        walk(*m_root);
    return found;
}

// ---- the landscape file

void LandscapeQuadTree::WriteNode(const LandscapeNode& node, std::vector<uint8_t>& out, uint32_t& nodes, uint32_t& leaves) const
{
    // Child nodes are written inside their parent's chunk. The size is patched at the end and
    // leaves out the 8 bytes of tag and size, so it spans everything below the node.
    RecordWriter w(out);
    // Kept as an offset, since the vector may move its memory while growing.
    const size_t start = out.size();
    out.insert(out.end(), {'Q', 'N', 'O', 'D'});
    w.U32(0);
    ++nodes;
    w.U32(uint32_t(node.levels.size()));
    w.Vec3({node.boxMin.x, node.boxMin.y, node.boxMin.z});
    w.Vec3({node.boxMax.x, node.boxMax.y, node.boxMax.z});
    if (node.HasChildren()) {
        for (const auto& c : node.children)
            WriteNode(*c, out, nodes, leaves);
    } else if (!node.levels.empty()) {
        ++leaves;
        for (const LeafMesh& mesh : node.levels) {
            const size_t sizeAt = out.size();
            w.U32(0);
            // Indices are written as 16 bits. A level that is too large keeps the size 0 written
            // above and has no content, so the level count in the node's header still matches.
            if (mesh.vertices.size() >= 65536) {
                ExportWarning("ERROR: Number of vertices greater than 65535, can't export leaf");
                continue;
            }
            if (mesh.faces.size() >= 65536) {
                ExportWarning("ERROR: Number of faces greater than 65535, can't export leaf");
                continue;
            }
            w.U32(uint32_t(mesh.faces.size()));
            w.U32(uint32_t(mesh.vertices.size()));
            w.U32(uint32_t(mesh.groups.size()));
            for (const LeafMesh::Group& g : mesh.groups) {
                w.U32(g.first);
                w.U32(g.count);
                w.U16(g.material);
            }
            for (const LeafMesh::Face& f : mesh.faces)
                for (uint32_t v : f.v)
                    w.U16(uint16_t(v));
            for (const TerrainVertex& v : mesh.vertices) {
                w.Vec3({v.position.x, v.position.y, v.position.z});
                w.Vec3({v.normal.x, v.normal.y, v.normal.z});
                w.U32(v.color);
                for (int c = 0; c < m_channelCount; ++c) {
                    w.F32(v.uv[c].x);
                    // V is flipped for the file: 0.25 is stored as 0.75.
                    w.F32(1.0f - v.uv[c].y);
                }
            }
            PatchU32(out, sizeAt, uint32_t(out.size() - sizeAt - 4));
        }
    }
    PatchU32(out, start + 4, uint32_t(out.size() - start - 8));
}

bool LandscapeQuadTree::WriteLandscape(std::vector<uint8_t>& out, const std::vector<std::string>& textureNames) const
{
    if (!m_root || !m_root->HasChildren())
        return false;
    RecordWriter w(out);
    const size_t start = out.size();
    out.insert(out.end(), {'Z', 'L', 'N', 'D'});
    w.U32(0);
    w.U32(kLandscapeVersion);
    // The two counts are known only after the walk, so their place is remembered and filled in
    // below. The first covers inner and empty nodes too, the second just leaves with meshes.
    const size_t countsAt = out.size();
    w.U32(0);
    w.U32(0);
    w.U32(uint32_t(m_levelCount));
    w.U32(m_layerFlags);
    w.U32(uint32_t(m_channelCount));
    w.U32(uint32_t(textureNames.size()));
    for (const std::string& name : textureNames)
        WriteText(w, out, name);
    const auto& materials = m_collector->Materials();
    w.U32(uint32_t(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i) {
        for (int32_t t : materials[i].texture)
            w.I32(t);
        WriteText(w, out, m_collector->Surface(int(i)));
    }
    uint32_t nodes = 0, leaves = 0;
    WriteNode(*m_root, out, nodes, leaves);
    PatchU32(out, countsAt, nodes);
    PatchU32(out, countsAt + 4, leaves);
    PatchU32(out, start + 4, uint32_t(out.size() - start - 8));
    return true;
}

}  // namespace Zint::Loamcraft

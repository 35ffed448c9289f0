// The terrain's quad tree with its render leaves and their collision meshes, the quad grid with its box
// queries, the tools' work arrays and the choice of vertex format.
#include "World/Terrain/Terrain.h"

#include "Collision/CollisionMath.h"
#include "Kernel/Report.h"

#include "World/Terrain/TerrainParallel.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zint {

namespace {

constexpr uint32_t kNoLocal = 0xFFFFFFFFu;
constexpr size_t kMaxLeafVertices = 65536;   // local indices are 16 bits
constexpr size_t kPartFaces = 16384;          // faces a task of a quad tree level's pass takes at least
constexpr size_t kMaxParts = 64;

Box3 EmptyBounds() { return Box3({10000000.0f, 10000000.0f, 10000000.0f}, {-10000000.0f, -10000000.0f, -10000000.0f}); }

bool OverlapsXZ(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.z <= b.max.z && a.max.z >= b.min.z;
}

int CellIndex(float coord, float inverse, int half)
{
    const float s = coord * inverse + 100000.0f;
    if (!(s > -1.0e9f && s < 1.0e9f))
        return s > 0.0f ? 1 << 30 : -(1 << 30);
    return int(s) + half - 100000;
}

} // namespace

namespace {

// The box of each face's vertices in range, grown from the empty bounds.
std::vector<Box3> FaceBoxes(const Terrain& t)
{
    std::vector<Box3> boxes(t.m_Faces.size(), EmptyBounds());
    const size_t nv = t.m_Vertices.size();
    for (size_t i = 0; i < t.m_Faces.size(); ++i) {
        const TerrainFace& f = t.m_Faces[i];
        for (uint32_t v : {f.index0, f.index1, f.index2})
            if (v < nv)
                boxes[i].AddPoint(t.m_Vertices[v]);
    }
    return boxes;
}

// The bounds of the faces' vertices, as growing the empty bounds vertex by vertex gives them.
Box3 FacesBounds(const std::vector<Box3>& faceBoxes, const std::vector<uint32_t>& faces)
{
    Box3 box = EmptyBounds();
    for (uint32_t fi : faces)
        ColMath::AddBounds(box, faceBoxes[fi]);
    return box;
}

#if defined(__SSE2__)
// x, y, z and 0.
inline __m128 Load3(const Vector3& v)
{
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)), _mm_load_ss(&v.z));
}

// The first quadrant (0 to 3) that a box lies in, by bit 0: x in the low half, 1: x in the high half,
// 2: z in the low half, 3: z in the high half; -1 for none.
constexpr int8_t kFirstQuadrantOf[16] = {-1, -1, -1, -1, -1, 0, 1, 0, -1, 2, 3, 2, -1, 0, 1, 0};
#endif

// The child of a node split at (mx, mz) that takes a face.
struct QuadrantRule {
    Box3 b;
    float mx, mz;

    // Quadrant c holds a point when it lies in the node's height range, in the low (c even) or high x
    // half and in the low (c < 2) or high z half, edges included: a bit per quadrant.
    unsigned Quadrants(const Vector3& p) const
    {
        if (!(p.y >= b.min.y && p.y <= b.max.y))
            return 0;
        const bool x0 = p.x >= b.min.x && p.x <= mx, x1 = p.x >= mx && p.x <= b.max.x;
        const bool z0 = p.z >= b.min.z && p.z <= mz, z1 = p.z >= mz && p.z <= b.max.z;
        return unsigned(x0 && z0) | unsigned(x1 && z0) << 1 | unsigned(x0 && z1) << 2 | unsigned(x1 && z1) << 3;
    }

    // The first quadrant holding the whole box, or -1; for the box of points without NaN, the first
    // quadrant holding all of them.
    int BoxTarget(const Box3& p) const
    {
        if (!(p.min.y >= b.min.y && p.max.y <= b.max.y))
            return -1;
        const bool x0 = p.min.x >= b.min.x && p.max.x <= mx, x1 = p.min.x >= mx && p.max.x <= b.max.x;
        const bool z0 = p.min.z >= b.min.z && p.max.z <= mz, z1 = p.min.z >= mz && p.max.z <= b.max.z;
        return x0 && z0 ? 0 : x1 && z0 ? 1 : x0 && z1 ? 2 : x1 && z1 ? 3 : -1;
    }

    // The first quadrant holding all three vertices, else the one holding the face's centre point, else
    // the first holding most of its vertices; -1 for none.
    int Target(const Vector3& v0, const Vector3& v1, const Vector3& v2) const
    {
        const unsigned in[3] = {Quadrants(v0), Quadrants(v1), Quadrants(v2)};
        if (const unsigned all = in[0] & in[1] & in[2])
            return std::countr_zero(all);
        const Vector3 m = v0 + (v1 - v0) * 0.5f;
        const Vector3 p = m + (v2 - m) * 0.5f;
        if (const unsigned at = Quadrants(p))
            return std::countr_zero(at);
        int target = -1, best = 0;
        for (int c = 0; c < 4; ++c) {
            const int count = int((in[0] >> c) & 1u) + int((in[1] >> c) & 1u) + int((in[2] >> c) & 1u);
            if (count > best) {
                best = count;
                target = c;
            }
        }
        return target;
    }
};

} // namespace

// ---- the tree

void Terrain::BuildQuadTree(bool withCollision)
{
    if (m_Faces.empty() || m_Vertices.empty())
        return;
    m_ColumnGrid.valid = false;
    m_RootNode = std::make_unique<TerrainQuadNode>();
    if (s_RecursiveTreeSplit) {
        const std::vector<Box3> faceBoxes = FaceBoxes(*this);
        m_RootNode->Faces.resize(m_Faces.size());
        for (size_t i = 0; i < m_Faces.size(); ++i)
            m_RootNode->Faces[i] = uint32_t(i);
        m_RootNode->Bounds = FacesBounds(faceBoxes, m_RootNode->Faces);
        SplitNode(m_RootNode.get(), 0, faceBoxes);
    } else {
        SplitLevels();
    }
    // The written marks serve as the global-to-local vertex map of each leaf; every leaf puts back the
    // entries it used, so the map is cleared once rather than once per leaf.
    const size_t nv = m_Vertices.size();
    if (!ZINT_CHECK_TEXT(m_NumAllocatedVertices >= nv && m_WrittenVertices.size() >= nv,
                         "m_NumAllocatedVertices >= m_Vertices.size()"))
        AllocateWorkArrays();
    std::fill(m_WrittenVertices.begin(), m_WrittenVertices.begin() + std::ptrdiff_t(nv), kNoLocal);
    CreateRenderLeafs(m_RootNode.get(), withCollision);
}

void Terrain::SplitNode(TerrainQuadNode* node, int depth, const std::vector<Box3>& faceBoxes)
{
    if (node->Faces.size() < size_t(kSplitFaces))
        return;
    if (depth >= kMaxTreeDepth) {
        LogPrint("WARNING: Terrain quadtree reached %d levels; a node of %d faces is not split further",
                 kMaxTreeDepth, int(node->Faces.size()));
        return;
    }
    const Box3 b = node->Bounds;
    const float mx = b.min.x + (b.max.x - b.min.x) * 0.5f;
    const float mz = b.min.z + (b.max.z - b.min.z) * 0.5f;
    for (int c = 0; c < 4; ++c) {
        node->Children[c] = std::make_unique<TerrainQuadNode>();
        node->Children[c]->Parent = node;
    }
    node->Children[0]->Bounds = Box3({b.min.x, b.min.y, b.min.z}, {mx, b.max.y, mz});
    node->Children[1]->Bounds = Box3({mx, b.min.y, b.min.z}, {b.max.x, b.max.y, mz});
    node->Children[2]->Bounds = Box3({b.min.x, b.min.y, mz}, {mx, b.max.y, b.max.z});
    node->Children[3]->Bounds = Box3({mx, b.min.y, mz}, {b.max.x, b.max.y, b.max.z});
    const QuadrantRule rule{b, mx, mz};
    const size_t nv = m_Vertices.size();
    std::vector<int8_t> targets(node->Faces.size(), -1);
    size_t sizes[4] = {};
    for (size_t k = 0; k < node->Faces.size(); ++k) {
        const TerrainFace& f = m_Faces[node->Faces[k]];
        if (f.index0 >= nv || f.index1 >= nv || f.index2 >= nv)
            continue;
        const int target = rule.Target(m_Vertices[f.index0], m_Vertices[f.index1], m_Vertices[f.index2]);
        if (target < 0) {
            ZINT_ASSERT_TEXT(false, "0");
            continue;
        }
        targets[k] = int8_t(target);
        ++sizes[target];
    }
    for (int c = 0; c < 4; ++c)
        node->Children[c]->Faces.reserve(sizes[c]);
    for (size_t k = 0; k < node->Faces.size(); ++k)
        if (targets[k] >= 0)
            node->Children[targets[k]]->Faces.push_back(node->Faces[k]);
    const size_t total = node->Faces.size();
    node->Faces.clear();
    node->Faces.shrink_to_fit();
    for (auto& child : node->Children)
        child->Bounds = FacesBounds(faceBoxes, child->Faces);

    // Every face in one child that spans the whole node: another split cannot separate them.
    for (auto& child : node->Children)
        if (child->Faces.size() == total && total > 0 && child->Bounds.min == b.min && child->Bounds.max == b.max) {
            node->Faces = std::move(child->Faces);
            for (auto& c : node->Children)
                c.reset();
            return;
        }

    for (auto& child : node->Children)
        SplitNode(child.get(), depth + 1, faceBoxes);
    node->Bounds = EmptyBounds();
    for (auto& child : node->Children) {
        const Box3& cb = child->Bounds;
        if (cb.min.x > cb.max.x)
            continue;   // an empty quadrant adds nothing
        node->Bounds.AddPoint(cb.min);
        node->Bounds.AddPoint(cb.max);
    }
}

void Terrain::SplitLevels()
{
    const size_t nf = m_Faces.size(), nv = m_Vertices.size();
    constexpr uint32_t kDropped = 0xFFFFFFFFu;
    // The faces go in parts of a size set by the face count alone (at most kMaxParts), each on any thread.
    const size_t partFaces = std::max(kPartFaces, (nf + kMaxParts - 1) / kMaxParts);
    const size_t parts = (nf + partFaces - 1) / partFaces;
    const size_t partVertices = (nv + parts - 1) / parts;
    // The root's bounds, and whether the vertices lie inside the empty bounds' range, none NaN (a face's box
    // then holds its three vertices). The parts' bounds are joined in order: on equal values the earlier
    // part's is kept, as one pass keeps the earlier face's, so they come out bit for bit as that pass's.
    TerrainQuadNode* root = m_RootNode.get();
    std::vector<Box3> partRoots(parts, EmptyBounds());
    std::vector<uint8_t> partInRange(parts, 1);
#if defined(__SSE2__)
    // Each face's box as the level passes grow it, six floats (minimum, maximum) and one spare at the end
    // for the last maximum's four-lane load; a face with a vertex out of range has a NaN for its minimum's
    // x, so that no quadrant takes its box and the passes drop it after looking at its face.
    const auto faceBoxes = std::make_unique_for_overwrite<float[]>(6 * nf + 1);
    HostPrepareBulkBuffer(faceBoxes.get(), (6 * nf + 1) * sizeof(float));
    faceBoxes[6 * nf] = 0.0f;
#endif
    ForEachPart(parts, [&](size_t part, bool) {
#if defined(__SSE2__)
        // AddPoint and AddBounds as packed min and max (the new value first: the same comparisons).
        const __m128 emptyLo = _mm_set1_ps(10000000.0f), emptyHi = _mm_set1_ps(-10000000.0f);
        const __m128 notANumber = _mm_set_ss(std::numeric_limits<float>::quiet_NaN());
        __m128 partLo = emptyLo, partHi = emptyHi;
        float* const boxes = faceBoxes.get();
        for (size_t i = part * partFaces, end = std::min(nf, i + partFaces); i < end; ++i) {
            __m128 lo = emptyLo, hi = emptyHi;
            const TerrainFace& f = m_Faces[i];
            for (uint32_t v : {f.index0, f.index1, f.index2})
                if (v < nv) {
                    const __m128 p = Load3(m_Vertices[v]);
                    lo = _mm_min_ps(p, lo);
                    hi = _mm_max_ps(p, hi);
                }
            partLo = _mm_min_ps(lo, partLo);
            partHi = _mm_max_ps(hi, partHi);
            const bool whole = f.index0 < nv && f.index1 < nv && f.index2 < nv;
            // The minimum's fourth lane lands where the maximum goes next; the maximum's, on the next face's
            // minimum, written after, except at the end of the part (another thread's).
            _mm_storeu_ps(boxes + 6 * i, whole ? lo : _mm_move_ss(lo, notANumber));
            if (i + 1 < end) {
                _mm_storeu_ps(boxes + 6 * i + 3, hi);
            } else {
                _mm_storel_pi(reinterpret_cast<__m64*>(boxes + 6 * i + 3), hi);
                _mm_store_ss(boxes + 6 * i + 5, _mm_movehl_ps(hi, hi));
            }
        }
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, partLo);
        _mm_store_ps(h, partHi);
        partRoots[part] = Box3({l[0], l[1], l[2]}, {h[0], h[1], h[2]});
        // Every coordinate above -1e7 and below 1e7 (false for NaN).
        __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (size_t i = part * partVertices, end = std::min(nv, i + partVertices); i < end; ++i) {
            const __m128 p = Load3(m_Vertices[i]);
            in = _mm_and_ps(in, _mm_and_ps(_mm_cmpgt_ps(p, emptyHi), _mm_cmplt_ps(p, emptyLo)));
        }
        partInRange[part] = (_mm_movemask_ps(in) & 7) == 7 ? 1 : 0;
#else
        auto faceBox = [&](const TerrainFace& f) {
            Box3 box = EmptyBounds();
            for (uint32_t v : {f.index0, f.index1, f.index2})
                if (v < nv)
                    box.AddPoint(m_Vertices[v]);
            return box;
        };
        for (size_t i = part * partFaces, end = std::min(nf, i + partFaces); i < end; ++i)
            ColMath::AddBounds(partRoots[part], faceBox(m_Faces[i]));
        bool in = true;
        for (size_t i = part * partVertices, end = std::min(nv, i + partVertices); i < end; ++i)
            for (const float c : {m_Vertices[i].x, m_Vertices[i].y, m_Vertices[i].z})
                in = in && c > -10000000.0f && c < 10000000.0f;
        partInRange[part] = in ? 1 : 0;
#endif
    });
    root->Bounds = EmptyBounds();
    bool inRange = true;
    for (size_t part = 0; part < parts; ++part) {
        ColMath::AddBounds(root->Bounds, partRoots[part]);
        inRange = inRange && partInRange[part] != 0;
    }

    // Every face keeps the number of the node holding it; a level's nodes are split in one pass over the
    // faces in order, which visits each node's faces in the order of its face list.
    struct NodeInfo {
        TerrainQuadNode* node;
        size_t count;   // faces
        int depth;
        uint32_t leaf;  // the node whose face list takes this node's faces
    };
    std::vector<NodeInfo> nodes{{root, nf, 0, 0}};
    std::vector<uint32_t> nodeOf;
    SizeTerrainList(nodeOf, nf);
    struct Split {
        uint32_t id, firstChild;
        QuadrantRule rule;
    };
    std::vector<Split> splits, level;
    std::vector<int32_t> splitOf;
    std::vector<Box3> childBounds;
    std::vector<size_t> childCounts, partCounts;
    std::vector<uint32_t> partFailed;
#if defined(__SSE2__)
    struct QuadrantBoxes {
        __m128 lo, hi, mid;   // the node's bounds and (mx, 0, mz, 0)
    };
    std::vector<QuadrantBoxes> quadrantBoxes;
    std::vector<__m128> packedBounds, partBounds;   // minimum and maximum of each child, and of each part's
    const __m128 emptyLo = _mm_set1_ps(10000000.0f), emptyHi = _mm_set1_ps(-10000000.0f);
#else
    std::vector<Box3> partBoxes;
#endif
    std::vector<const TerrainQuadNode*> tooDeep;
    std::vector<uint32_t> candidates{0};
    while (!candidates.empty()) {
        level.clear();
        for (uint32_t id : candidates) {
            const NodeInfo info = nodes[id];
            if (info.count < size_t(kSplitFaces))
                continue;
            if (info.depth >= kMaxTreeDepth) {
                tooDeep.push_back(info.node);
                continue;
            }
            TerrainQuadNode* node = info.node;
            const Box3 b = node->Bounds;
            const float mx = b.min.x + (b.max.x - b.min.x) * 0.5f;
            const float mz = b.min.z + (b.max.z - b.min.z) * 0.5f;
            const uint32_t first = uint32_t(nodes.size());
            for (int c = 0; c < 4; ++c) {
                node->Children[c] = std::make_unique<TerrainQuadNode>();
                node->Children[c]->Parent = node;
                nodes.push_back({node->Children[c].get(), 0, info.depth + 1, first + uint32_t(c)});
            }
            level.push_back({id, first, {b, mx, mz}});
        }
        candidates.clear();
        if (level.empty())
            break;
        splitOf.assign(nodes.size(), -1);
        for (size_t k = 0; k < level.size(); ++k)
            splitOf[level[k].id] = int32_t(k);
        const size_t slots = 4 * level.size();   // the children of the level's splits
        childBounds.assign(slots, EmptyBounds());
        childCounts.assign(slots, 0);
        partCounts.resize(parts * slots);
        partFailed.assign(parts, 0);
#if defined(__SSE2__)
        packedBounds.resize(2 * slots);
        partBounds.resize(2 * parts * slots);
        quadrantBoxes.resize(level.size());
        for (size_t k = 0; k < level.size(); ++k) {
            const QuadrantRule& r = level[k].rule;
            for (int c = 0; c < 4; ++c) {
                packedBounds[2 * (4 * k + size_t(c))] = emptyLo;
                packedBounds[2 * (4 * k + size_t(c)) + 1] = emptyHi;
            }
            quadrantBoxes[k].lo = _mm_setr_ps(r.b.min.x, r.b.min.y, r.b.min.z, -INFINITY);
            quadrantBoxes[k].hi = _mm_setr_ps(r.b.max.x, r.b.max.y, r.b.max.z, INFINITY);
            quadrantBoxes[k].mid = _mm_setr_ps(r.mx, 0.0f, r.mz, 0.0f);
        }
#else
        partBoxes.resize(parts * slots);
#endif
        // Each part of the faces with its own child bounds and counts.
        ForEachPart(parts, [&](size_t part, bool) {
            const size_t begin = part * partFaces, end = std::min(nf, begin + partFaces);
            size_t* counts = &partCounts[part * slots];
            std::fill(counts, counts + slots, size_t(0));
#if defined(__SSE2__)
            __m128* packed = &partBounds[2 * part * slots];
            for (size_t c = 0; c < slots; ++c) {
                packed[2 * c] = emptyLo;
                packed[2 * c + 1] = emptyHi;
            }
#else
            Box3* bounds = &partBoxes[part * slots];
            std::fill(bounds, bounds + slots, EmptyBounds());
#endif
            // Locals for what the loop reads: the packed stores below may alias anything.
            const TerrainFace* const faceList = m_Faces.data();
            const Vector3* const vertexList = m_Vertices.data();
            uint32_t* const nodeOfFace = nodeOf.data();
            const int32_t* const splitOfNode = splitOf.data();
            const Split* const levelSplits = level.data();
            const uint32_t vertexCount = uint32_t(nv);
            const bool boxTest = inRange;
#if defined(__SSE2__)
            const QuadrantBoxes* const quadrants = quadrantBoxes.data();
            const float* const boxes = faceBoxes.get();
#endif
            uint32_t lastId = kDropped;
            int32_t k = -1;
            for (size_t i = begin; i < end; ++i) {
                const uint32_t id = nodeOfFace[i];
                if (id != lastId) {
                    lastId = id;
                    k = id == kDropped ? -1 : splitOfNode[id];
                }
                if (k < 0)
                    continue;
                const Split& sp = levelSplits[size_t(k)];
#if defined(__SSE2__)
                // The fourth lanes hold other floats; the tests below read the first three only.
                const __m128 lo = _mm_loadu_ps(boxes + 6 * i), hi = _mm_loadu_ps(boxes + 6 * i + 3);
                // All three vertices lie in a quadrant when their box does.
                int target = -1;
                if (boxTest) {
                    // Quadrant c's box: the node's, x from the middle on for odd c, z for c from 2 on.
                    const QuadrantBoxes& q = quadrants[size_t(k)];
                    const __m128 inLo = _mm_cmpge_ps(lo, q.lo), inHi = _mm_cmple_ps(hi, q.hi);
                    const int low = _mm_movemask_ps(_mm_and_ps(inLo, _mm_cmple_ps(hi, q.mid)));
                    const int high = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(lo, q.mid), inHi));
                    if (_mm_movemask_ps(_mm_and_ps(inLo, inHi)) & 2)
                        target = kFirstQuadrantOf[(low & 5) | (high & 5) << 1];
                }
#else
                const TerrainFace& f = faceList[i];
                if (f.index0 >= vertexCount || f.index1 >= vertexCount || f.index2 >= vertexCount) {
                    nodeOfFace[i] = kDropped;
                    continue;
                }
                const Vector3 &v0 = vertexList[f.index0], &v1 = vertexList[f.index1], &v2 = vertexList[f.index2];
                Box3 box = EmptyBounds();
                box.AddPoint(v0);
                box.AddPoint(v1);
                box.AddPoint(v2);
                // All three vertices lie in a quadrant when their box does.
                int target = boxTest ? sp.rule.BoxTarget(box) : -1;
#endif
                if (target < 0) {
#if defined(__SSE2__)
                    const TerrainFace& f = faceList[i];
                    if (f.index0 >= vertexCount || f.index1 >= vertexCount || f.index2 >= vertexCount) {
                        nodeOfFace[i] = kDropped;
                        continue;
                    }
                    const Vector3 &v0 = vertexList[f.index0], &v1 = vertexList[f.index1], &v2 = vertexList[f.index2];
#endif
                    target = sp.rule.Target(v0, v1, v2);
                }
                if (target < 0) {
                    ++partFailed[part];
                    nodeOfFace[i] = kDropped;
                    continue;
                }
                const size_t slot = 4 * size_t(k) + size_t(target);
#if defined(__SSE2__)
                packed[2 * slot] = _mm_min_ps(lo, packed[2 * slot]);
                packed[2 * slot + 1] = _mm_max_ps(hi, packed[2 * slot + 1]);
#else
                ColMath::AddBounds(bounds[slot], box);
#endif
                ++counts[slot];
                nodeOfFace[i] = sp.firstChild + uint32_t(target);
            }
        });
        // The parts joined in order, as the root's bounds are.
        for (size_t part = 0; part < parts; ++part) {
            for (size_t c = 0; c < slots; ++c) {
                childCounts[c] += partCounts[part * slots + c];
#if defined(__SSE2__)
                packedBounds[2 * c] = _mm_min_ps(partBounds[2 * (part * slots + c)], packedBounds[2 * c]);
                packedBounds[2 * c + 1] = _mm_max_ps(partBounds[2 * (part * slots + c) + 1], packedBounds[2 * c + 1]);
#else
                ColMath::AddBounds(childBounds[c], partBoxes[part * slots + c]);
#endif
            }
            for (uint32_t n = 0; n < partFailed[part]; ++n)
                ZINT_ASSERT_TEXT(false, "0");
        }
        for (size_t k = 0; k < level.size(); ++k)
            for (int c = 0; c < 4; ++c) {
                nodes[level[k].firstChild + uint32_t(c)].count = childCounts[4 * k + size_t(c)];
#if defined(__SSE2__)
                alignas(16) float lo[4], hi[4];
                _mm_store_ps(lo, packedBounds[2 * (4 * k + size_t(c))]);
                _mm_store_ps(hi, packedBounds[2 * (4 * k + size_t(c)) + 1]);
                childBounds[4 * k + size_t(c)] = Box3({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
#endif
            }
        for (size_t k = 0; k < level.size(); ++k) {
            const Split& sp = level[k];
            TerrainQuadNode* node = nodes[sp.id].node;
            const size_t total = nodes[sp.id].count;
            bool pile = false;
            for (int c = 0; c < 4; ++c) {
                NodeInfo& child = nodes[sp.firstChild + uint32_t(c)];
                child.node->Bounds = childBounds[4 * k + size_t(c)];
                // Every face in one child that spans the whole node: another split cannot separate them.
                if (!pile && child.count == total && total > 0 && child.node->Bounds.min == sp.rule.b.min &&
                    child.node->Bounds.max == sp.rule.b.max) {
                    pile = true;
                    child.leaf = nodes[sp.id].leaf;
                }
            }
            if (pile) {
                for (int c = 0; c < 4; ++c) {
                    nodes[sp.firstChild + uint32_t(c)].node = nullptr;
                    node->Children[c].reset();
                }
                continue;
            }
            splits.push_back(sp);
            for (int c = 0; c < 4; ++c)
                candidates.push_back(sp.firstChild + uint32_t(c));
        }
    }

    // Each leaf's faces in order: every part counts its faces per leaf, then writes them from where the
    // earlier parts' end.
    const size_t numNodes = nodes.size();
    std::vector<uint32_t> leafOf(numNodes);
    for (size_t n = 0; n < numNodes; ++n)
        leafOf[n] = nodes[n].leaf;
    std::vector<uint32_t> partStarts(parts * numNodes, 0);
    ForEachPart(parts, [&](size_t part, bool) {
        uint32_t* counts = &partStarts[part * numNodes];
        for (size_t i = part * partFaces, end = std::min(nf, i + partFaces); i < end; ++i)
            if (nodeOf[i] != kDropped)
                ++counts[leafOf[nodeOf[i]]];
    });
    for (size_t n = 0; n < numNodes; ++n) {
        uint32_t total = 0;
        for (size_t part = 0; part < parts; ++part)
            total += std::exchange(partStarts[part * numNodes + n], total);
        if (nodes[n].node && !nodes[n].node->HasChildren())
            nodes[n].node->Faces.resize(total);
    }
    ForEachPart(parts, [&](size_t part, bool) {
        uint32_t* starts = &partStarts[part * numNodes];
        for (size_t i = part * partFaces, end = std::min(nf, i + partFaces); i < end; ++i)
            if (nodeOf[i] != kDropped) {
                const uint32_t leaf = leafOf[nodeOf[i]];
                nodes[leaf].node->Faces[starts[leaf]++] = uint32_t(i);
            }
    });

    // A split node's bounds: its non-empty children's, from the deepest splits up.
    for (size_t k = splits.size(); k-- > 0;) {
        TerrainQuadNode* node = nodes[splits[k].id].node;
        node->Bounds = EmptyBounds();
        for (auto& child : node->Children) {
            const Box3& cb = child->Bounds;
            if (cb.min.x > cb.max.x)
                continue;   // an empty quadrant adds nothing
            node->Bounds.AddPoint(cb.min);
            node->Bounds.AddPoint(cb.max);
        }
    }

    // Nodes left unsplit at the depth limit, reported in the order of a walk down the tree.
    if (!tooDeep.empty()) {
        std::vector<const TerrainQuadNode*> stack{root};
        while (!stack.empty()) {
            const TerrainQuadNode* node = stack.back();
            stack.pop_back();
            if (std::find(tooDeep.begin(), tooDeep.end(), node) != tooDeep.end())
                LogPrint("WARNING: Terrain quadtree reached %d levels; a node of %d faces is not split further",
                         kMaxTreeDepth, int(node->Faces.size()));
            if (node->HasChildren())
                for (int c = 4; c-- > 0;)
                    stack.push_back(node->Children[c].get());
        }
    }
}

void Terrain::CreateRenderLeafs(TerrainQuadNode* node, bool withCollision)
{
    std::vector<TerrainQuadNode*> leaves;
    CollectLeaves(node, leaves, true);
    // Each thread maps global to local vertices in a map of its own, put back by every leaf; one thread
    // uses the written marks as the map.
    const size_t nv = m_Vertices.size();
    tbb::enumerable_thread_specific<std::vector<uint32_t>> maps;
    std::vector<size_t> dropped(leaves.size(), 0);
    ForEachPart(leaves.size(), [&](size_t i, bool serial) {
        std::vector<uint32_t>* map = &m_WrittenVertices;
        if (!serial) {
            map = &maps.local();
            if (map->size() < nv) {
                map->clear();
                map->reserve(nv);
                HostPrepareBulkBuffer(map->data(), map->capacity() * sizeof(uint32_t));
                map->assign(nv, kNoLocal);
            }
        }
        TerrainQuadNode* leafNode = leaves[i];
        auto leaf = std::make_unique<TerrainRenderLeaf>();
        leaf->Faces = std::move(leafNode->Faces);
        leafNode->Faces.clear();
        std::sort(leaf->Faces.begin(), leaf->Faces.end(),
                  [&](uint32_t a, uint32_t b) { return m_Faces[a].material < m_Faces[b].material; });
        dropped[i] = BuildLeafTriangles(leaf.get(), *map);
        for (size_t k = 0; k < leaf->Faces.size(); ++k) {
            const int32_t material = int32_t(m_Faces[leaf->Faces[k]].material);
            if (leaf->Groups.empty() || leaf->Groups.back().Material != material)
                leaf->Groups.push_back({int32_t(k), 0, material});
            ++leaf->Groups.back().Count;
        }
        if (withCollision && !leaf->Faces.empty() && !leaf->Vertices.empty())
            BuildLeafCollisionMesh(leaf.get());
        leafNode->RenderLeaf = std::move(leaf);
    });
    for (size_t d : dropped)
        if (d > 0)
            LogPrint("WARNING: Terrain leaf holds more than %d vertices; %d faces left out", int(kMaxLeafVertices),
                     int(d));
}

size_t Terrain::BuildLeafTriangles(TerrainRenderLeaf* leaf, std::vector<uint32_t>& map)
{
    const size_t nv = m_Vertices.size();
    const size_t n = leaf->Faces.size();
    // The local vertices gather in storage of the thread, kept from leaf to leaf; the leaf takes a copy.
    static thread_local std::vector<uint32_t> s_LeafVertexScratch;
    const size_t most = std::min(3 * n, kMaxLeafVertices);
    if (s_LeafVertexScratch.size() < most)
        s_LeafVertexScratch.resize(most);
    uint32_t* const gathered = s_LeafVertexScratch.data();
    leaf->IndexCopy.clear();
    leaf->IndexCopy.resize(3 * n);
    uint16_t* const triangles = leaf->IndexCopy.data();
    uint32_t* const faceIds = leaf->Faces.data();
    uint32_t* const local = map.data();
    const TerrainFace* const faces = m_Faces.data();
    size_t numVertices = 0, kept = 0, dropped = 0;
    for (size_t i = 0; i < n; ++i) {
        const TerrainFace& f = faces[faceIds[i]];
        const uint32_t idx[3] = {f.index0, f.index1, f.index2};
        bool inRange = true;
        int fresh = 0;
        if (idx[0] < nv && idx[1] < nv && idx[2] < nv) {
            fresh = int(local[idx[0]] == kNoLocal) + int(local[idx[1]] == kNoLocal) + int(local[idx[2]] == kNoLocal);
        } else {
            for (int k = 0; k < 3; ++k) {
                static const char* const kText[3] = {"face.index0 < m_NumAllocatedVertices",
                                                     "face.index1 < m_NumAllocatedVertices",
                                                     "face.index2 < m_NumAllocatedVertices"};
                if (!ZINT_CHECK_TEXT(idx[k] < nv, kText[k]))
                    inRange = false;
                else if (local[idx[k]] == kNoLocal)
                    ++fresh;
            }
        }
        if (!inRange || numVertices + size_t(fresh) > kMaxLeafVertices) {
            dropped += inRange ? 1 : 0;
            continue;
        }
        for (uint32_t v : idx)
            if (local[v] == kNoLocal) {
                local[v] = uint32_t(numVertices);
                gathered[numVertices++] = v;
            }
        triangles[3 * kept] = uint16_t(local[idx[2]]);
        triangles[3 * kept + 1] = uint16_t(local[idx[1]]);
        triangles[3 * kept + 2] = uint16_t(local[idx[0]]);
        faceIds[kept++] = faceIds[i];
    }
    leaf->Faces.resize(kept);
    leaf->IndexCopy.resize(3 * kept);
    leaf->Vertices.assign(gathered, gathered + numVertices);
    for (size_t k = 0; k < numVertices; ++k)
        local[gathered[k]] = kNoLocal;
    leaf->Triangles = leaf->IndexCopy;
    return dropped;
}

void Terrain::CollectLeaves(TerrainQuadNode* node, std::vector<TerrainQuadNode*>& out, bool clearInner)
{
    if (!node)
        return;
    if (node->HasChildren()) {
        for (auto& child : node->Children)
            CollectLeaves(child.get(), out, clearInner);
        if (clearInner)
            node->Faces.clear();
        return;
    }
    out.push_back(node);
}

void Terrain::BuildLeafCollision(TerrainQuadNode* node)
{
    if (!node)
        return;
    m_ColumnGrid.valid = false;
    std::vector<TerrainQuadNode*> leaves;
    CollectLeaves(node, leaves, false);
    ForEachPart(leaves.size(), [&](size_t i, bool) {
        TerrainRenderLeaf* leaf = leaves[i]->RenderLeaf.get();
        if (leaf && !leaf->Faces.empty() && !leaf->Vertices.empty())
            BuildLeafCollisionMesh(leaf);
    });
}

void Terrain::BuildLeafCollisionMesh(TerrainRenderLeaf* leaf)
{
    if (!ZINT_CHECK_TEXT(!leaf->Collision, "l->Collision==NULL") ||
        !ZINT_CHECK_TEXT(leaf->CollisionVerts.empty(), "l->CollisionVerts==NULL"))
        return;
    leaf->CollisionVerts.resize(leaf->Vertices.size());
    for (size_t i = 0; i < leaf->Vertices.size(); ++i)
        leaf->CollisionVerts[i] = m_Vertices[leaf->Vertices[i]];
    auto mesh = std::make_unique<CollisionMesh>();
    const uint32_t numFaces = uint32_t(leaf->Triangles.size() / 3);
    if (!mesh->Build(numFaces, leaf->Triangles.data(), uint32_t(leaf->CollisionVerts.size()),
                     leaf->CollisionVerts.data(), false, false, 0))
        return;
    mesh->ComputeFaceNormals(false);
    mesh->AllocFaceData();
    std::fill(mesh->FaceData, mesh->FaceData + numFaces, uint8_t(0xFF));
    for (const TerrainRenderLeaf::Group& g : leaf->Groups)
        for (int32_t i = 0; i < g.Count; ++i)
            if (uint32_t(g.First + i) < numFaces)
                mesh->FaceData[g.First + i] = uint8_t(g.Material & 0xFF);
    leaf->Collision = std::move(mesh);
}

// ---- the grid

void Terrain::BuildQuadGrid()
{
    if (!ZINT_CHECK_TEXT(!m_HasGrid, "m_QuadGrid == NULL") || !ZINT_CHECK_TEXT(m_RootNode, "m_RootNode"))
        return;
    const Box3 b = m_RootNode->Bounds;
    float sizeX = 2.0f * std::max(std::fabs(b.max.x), std::fabs(b.min.x));
    float sizeZ = 2.0f * std::max(std::fabs(b.max.z), std::fabs(b.min.z));
    if (!(sizeX > 0.0f) || !std::isfinite(sizeX))
        sizeX = 1.0f;
    if (!(sizeZ > 0.0f) || !std::isfinite(sizeZ))
        sizeZ = 1.0f;
    const float size = std::max(sizeX, sizeZ);
    int n = 1;
    while (size / float(1 << n) >= 150.0f && n < kMaxGridPower)
        ++n;
    if (size / float(1 << n) >= 150.0f)
        LogPrint("WARNING: Terrain spans %g units; the collision grid keeps %d cells a side", double(size), 1 << n);
    const int count = 1 << n;
    m_GridCountX = m_GridCountZ = count;
    m_CellSizeX = sizeX / float(count);
    m_CellSizeZ = sizeZ / float(count);
    m_OriginX = -sizeX * 0.5f;
    m_OriginZ = -sizeZ * 0.5f;
    m_InvCellSizeX = 1.0f / m_CellSizeX;
    m_InvCellSizeZ = 1.0f / m_CellSizeZ;
    m_HalfCountX = m_HalfCountZ = count / 2;
    m_QuadGrid.assign(size_t(count) * size_t(count), QuadGridCell{});
    m_HasGrid = true;

    const float y0 = b.min.y - 1.0f, y1 = b.max.y + 1.0f;
    float z = m_OriginZ;
    for (int r = 0; r < count; ++r) {
        float x = m_OriginX;
        for (int c = 0; c < count; ++c) {
            FillCell(m_QuadGrid[size_t(r) * size_t(count) + size_t(c)],
                     Box3({x, y0, z}, {x + m_CellSizeX, y1, z + m_CellSizeZ}));
            x += m_CellSizeX;
        }
        z += m_CellSizeZ;
    }
}

void Terrain::FillCell(QuadGridCell& cell, const Box3& box)
{
    cell.NumLeafs = 0;
    bool full = false;
    TerrainQuadNode* node = m_RootNode.get();
    while (node) {
        if (node->Cursor == -1) {
            if (!OverlapsXZ(node->Bounds, box)) {
                node = node->Parent;
                continue;
            }
            if (!node->HasChildren()) {
                if (cell.NumLeafs < QuadGridCell::NUM_GRIDLEAFS)
                    cell.Leafs[cell.NumLeafs++] = node;
                else if (!full) {
                    ZINT_ASSERT_TEXT(false, "qd->NumLeafs<QuadGrid::NUM_GRIDLEAFS");
                    full = true;
                }
                node = node->Parent;
                continue;
            }
        }
        if (++node->Cursor < 4) {
            node = node->Children[node->Cursor].get();
        } else {
            node->Cursor = -1;
            node = node->Parent;
        }
    }
}

int Terrain::CellIndexX(float x) const { return CellIndex(x, m_InvCellSizeX, m_HalfCountX); }
int Terrain::CellIndexZ(float z) const { return CellIndex(z, m_InvCellSizeZ, m_HalfCountZ); }

void Terrain::ClearTouched()
{
    for (TerrainQuadNode* node : m_Touched)
        node->Touched = 0;
    m_Touched.clear();
}

template <class Emit>
int Terrain::BoxQuery(const Box3& box, int maxCount, bool needCollision, Emit&& emit)
{
    if (!m_HasGrid || maxCount <= 0)
        return 0;
    int c0 = CellIndexX(box.min.x), c1 = CellIndexX(box.max.x);
    int r0 = CellIndexZ(box.min.z), r1 = CellIndexZ(box.max.z);
    if (c1 < 0 || r1 < 0 || c0 >= m_GridCountX || r0 >= m_GridCountZ)
        return 0;
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, m_GridCountX - 1);
    r1 = std::min(r1, m_GridCountZ - 1);
    int count = 0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const QuadGridCell& cell = m_QuadGrid[size_t(r) * size_t(m_GridCountX) + size_t(c)];
            for (int i = 0; i < cell.NumLeafs; ++i) {
                TerrainQuadNode* node = cell.Leafs[i];
                if (node->Touched)
                    continue;
                TerrainRenderLeaf* leaf = node->RenderLeaf.get();
                if (!leaf || (needCollision && !leaf->Collision))
                    continue;
                if (node->Bounds.Intersects(box)) {
                    emit(node, count++);
                    if (count >= maxCount) {
                        ClearTouched();
                        return count;
                    }
                }
                if (m_Touched.size() >= size_t(MAX_TOUCHED_DATA)) {
                    // A node left unmarked could be reported twice: the query ends here.
                    ZINT_ASSERT_TEXT(false, "NumTouchedData<MAX_TOUCHED_DATA");
                    ClearTouched();
                    return count;
                }
                m_Touched.push_back(node);
                node->Touched = 1;
            }
        }
    ClearTouched();
    return count;
}

int Terrain::GetLeafsInBox(const Box3& box, int maxCount, CollisionMesh** out)
{
    if (!m_HasGrid || maxCount <= 0 || !ZINT_CHECK_TEXT(out, "lnode"))
        return 0;
    return BoxQuery(box, maxCount, true, [&](TerrainQuadNode* node, int i) {
        CollisionMesh* mesh = node->RenderLeaf->Collision.get();
        mesh->OwnerWord1 = node;
        out[i] = mesh;
    });
}

int Terrain::GetRenderNodesInBox(const Box3& box, int maxCount, TerrainQuadNode** out)
{
    if (!m_HasGrid || maxCount <= 0 || !ZINT_CHECK_TEXT(out, "nodes"))
        return 0;
    return BoxQuery(box, maxCount, false, [&](TerrainQuadNode* node, int i) { out[i] = node; });
}

// ---- life cycle of the derived data

void Terrain::FreeBuildData()
{
    m_ColumnGrid = TerrainColumnGrid();
    m_RootNode.reset();
    m_QuadGrid.clear();
    m_QuadGrid.shrink_to_fit();
    m_HasGrid = false;
    m_Touched.clear();
    m_CastNodes.clear();
    m_WrittenVertices.clear();
    m_UsedVertices.clear();
    m_VertexUndoIndex.clear();
    m_VertexWeights.clear();
    m_ActionFaces.clear();
    m_NumRenderNodes = 0;
    m_NumRenderLeafs = 0;
    m_NumUsedVertices = 0;
    m_NumAllocatedVertices = 0;
}

void Terrain::AllocateWorkArrays()
{
    if (m_Vertices.empty())
        return;
    const size_t n = std::max(m_Faces.size(), m_Vertices.size());
    m_NumAllocatedVertices = uint32_t(n);
    m_WrittenVertices.assign(n, 0);
    m_UsedVertices.assign(n, 0);
    m_VertexUndoIndex.assign(n, 0);
    m_VertexWeights.assign(n, 0);
    m_ActionFaces.assign(m_Faces.size(), 0);
    m_NumUsedVertices = 0;
}

void Terrain::RebuildQuadTree()
{
    m_ColumnGrid.valid = false;
    m_RootNode.reset();
    m_QuadGrid.clear();
    m_HasGrid = false;
    LogPrint("Building terrain quadtree...");
    BuildQuadTree(true);
    if (m_RootNode)
        BuildQuadGrid();
    LogPrint("Initialize terrain collision...");
    std::fill(m_WrittenVertices.begin(), m_WrittenVertices.end(), 0u);
}

void Terrain::SelectVertexFormat()
{
    const bool tangents = !m_Vertices.empty() && m_Tangents.size() == m_Vertices.size();
    int id;
    if (!tangents)
        id = m_NumTexChannels == 2 ? 8 : m_NumTexChannels == 3 ? 9 : 7;
    else
        id = m_NumTexChannels == 2 ? 22 : 21;
    m_VertexDeclId = id;
}

} // namespace Zint

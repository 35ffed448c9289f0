/*
 * Holds a triangle mesh for collision queries, with its faces and vertices either lent by a caller
 * or read from a stored payload, and keeps two search structures over them. Build makes the
 * collision tree over single faces or over groups of up to 16 faces; LoadFromChunk takes a ready
 * tree from the payload instead and range-checks what it reads. The wide ray tree is derived from
 * the collision tree on the first ray query and guarded by a mutex and an atomic state. Changing
 * faces, vertices or tree drops it, so these calls must not overlap with ray queries. Flags
 * records which arrays are owned and which concrete tree type m_Tree holds, and the casts and Free
 * rely on it.
 */
#include "Collision/CollisionMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Collision/AABBTree.h"
#include "Kernel/Report.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zint {

// True when all 3 * numFaces indices are below numVerts. An empty face list passes, and with
// numVerts 0 a face list of any length above zero fails.
bool CollisionMesh::FacesFitVertices(const uint16_t* faces, uint32_t numFaces, uint32_t numVerts) const
{
    for (uint32_t i = 0; i < 3 * numFaces; ++i)
        if (faces[i] >= numVerts)
            return false;
    return true;
}

// A stored InvTransform wins over Transform and is returned unchecked, so whoever sets both must
// keep them in step. InvertRigid covers rotation and translation only.
Matrix CollisionMesh::GetInverse() const
{
    if (InvTransform)
        return *InvTransform;
    Matrix inv;
    if (Transform)
        Transform->InvertRigid(inv);
    return inv;
}

// Returns the mesh to a state without trees or derived data. Lent Vertices and Faces pointers
// survive, while owned ones are nulled because their storage has just been released. NumVerts and
// NumFaces are not touched, so callers set them afterwards.
void CollisionMesh::Free()
{
    DropWideRayTree();
    m_Tree.reset();
    m_OwnedVerts = {};
    m_OwnedFaces = {};
    m_HbIndices = {};
    m_HbTriangles = {};
    m_FaceNormals = {};
    m_FaceData = {};
    m_PendingFaceIds = {};
    if (Flags & COLMESH_OWN_VERTS)
        Vertices = nullptr;
    if (Flags & COLMESH_OWN_FACES)
        Faces = nullptr;
    FaceData = nullptr;
    HbIndices = nullptr;
    HbTriangles = nullptr;
    FaceNormals = nullptr;
    NumHbLeaves = 0;
    NumHbPrimitives = 0;
    m_RequiredFaces = 0;
    // Cleared last, because the ownership tests above still read it.
    Flags = 0;
}

bool CollisionMesh::Build(uint32_t numFaces, const uint16_t* faces, uint32_t numVerts, const Vector3* verts,
                          bool leafGroups, bool noLeafTree, uint32_t rules)
{
    if (numFaces == 0 || numVerts == 0)
        return false;
    if (!ZINT_CHECK(verts) || !ZINT_CHECK(faces))
        return false;
    // Must come before the new pointers and flags are set, since Free clears Flags and may null
    // Faces and Vertices.
    Free();
    Faces = faces;
    Vertices = verts;
    NumFaces = numFaces;
    NumVerts = numVerts;
    // A single face gains nothing from a tree; the flag tells queries to test the faces directly,
    // and m_Tree stays null.
    if (numFaces == 1) {
        Flags |= COLMESH_NO_TREE;
        return true;
    }
    if (rules == 0)
        rules = TREE_SPLIT_DEFAULT;
    if (leafGroups) {
        Flags |= COLMESH_LEAF_GROUPS;
        return BuildLeafTree(numFaces, verts, faces, noLeafTree, rules);
    }
    return BuildTriangleTree(numFaces, verts, faces, noLeafTree, rules);
}

namespace {

// Describes the faces to the tree builder without copying them, so both arrays must outlive the
// build. A leafLimit of 1 asks for a tree down to single faces, 16 for leaves that can serve as
// groups.
TreeOfTrianglesBuilder TriangleBuilder(uint32_t numFaces, const Vector3* verts, const uint16_t* faces,
                                       uint32_t leafLimit, uint32_t rules)
{
    TreeOfTrianglesBuilder b;
    b.m_arIndicies = faces;
    b.m_arVerts = verts;
    b.m_dwNumTri = numFaces;
    b.m_NumPrimitives = numFaces;
    b.m_LeafLimit = leafLimit;
    b.m_Rules = rules;
    return b;
}

// Creates the empty tree and sets or clears COLMESH_NOLEAF_TREE to match its type. Refit,
// LoadFromChunk and BuildWideRayTree pick their static_cast by this flag, so a tree made any other
// way must keep the two in step.
std::unique_ptr<CollisionTree> MakeTree(bool noLeaf, uint32_t& flags)
{
    if (noLeaf) {
        flags |= COLMESH_NOLEAF_TREE;
        return std::make_unique<CollisionTreeNoLeaf>();
    }
    flags &= ~COLMESH_NOLEAF_TREE;
    return std::make_unique<CollisionTreeStd>();
}

}  // namespace

// Works in two stages: a general box tree is built over the faces, then converted into the
// collision tree that queries walk. The intermediate tree is per thread, so meshes can be built on
// several threads at once. If the conversion fails, m_Tree is null again.
bool CollisionMesh::BuildTriangleTree(uint32_t numFaces, const Vector3* verts, const uint16_t* faces, bool noLeafTree,
                                      uint32_t rules)
{
    DropWideRayTree();
    TreeOfTrianglesBuilder builder = TriangleBuilder(numFaces, verts, faces, 1, rules);
    static thread_local AABBTree tree;   // its storage serves the next build
    if (!tree.Build(&builder))
        return false;
    ZINT_CHECK_TEXT(!m_Tree, "CollisionTree==NULL");
    m_Tree = MakeTree(noLeafTree, Flags);
    if (!m_Tree->Build(&tree)) {
        m_Tree.reset();
        return false;
    }
    return true;
}

// Builds two trees in turn. The first only sorts the faces into groups of at most 16; its leaves
// become the primitives of the second, which is converted into m_Tree. A primitive index in m_Tree
// is therefore a group number, to be looked up in HbTriangles and then HbIndices.
bool CollisionMesh::BuildLeafTree(uint32_t numFaces, const Vector3* verts, const uint16_t* faces, bool noLeafTree,
                                  uint32_t rules)
{
    DropWideRayTree();
    TreeOfTrianglesBuilder builder = TriangleBuilder(numFaces, verts, faces, kMaxLeafGroupFaces, rules);
    AABBTree groups;
    if (!groups.Build(&builder))
        return false;

    // The leaves of the grouping tree, depth first, positive child first.
    std::vector<const AABBTreeNode*> leaves;
    std::vector<const AABBTreeNode*> stack{&groups.GetRoot()};
    while (!stack.empty()) {
        const AABBTreeNode* n = stack.back();
        stack.pop_back();
        if (n->IsLeaf()) {
            leaves.push_back(n);
            continue;
        }
        // The stack is last in, first out, so the negative child goes in first to have the
        // positive one visited first. This order decides the group numbers.
        stack.push_back(groups.GetNeg(*n));
        stack.push_back(groups.GetPos(*n));
    }
    NumHbLeaves = uint32_t(leaves.size());
    if (!ZINT_CHECK(NumHbLeaves > 0))
        return false;
    // All faces fit into one group, so a tree would have a single leaf. The build still succeeds,
    // but without tree or groups, and queries go through the faces.
    if (NumHbLeaves == 1) {
        Flags |= COLMESH_NO_TREE;
        NumHbLeaves = 0;
        return true;
    }

    std::vector<Box3> boxes(NumHbLeaves);
    m_HbTriangles.resize(NumHbLeaves);
    for (uint32_t g = 0; g < NumHbLeaves; ++g) {
        const uint32_t nb = leaves[g]->m_NumPrimitives;
        // The count is stored as count - 1 in four bits, so only 1 to 16 can be represented.
        if (!ZINT_CHECK(nb > 0 && nb <= 16))
            return false;
        boxes[g] = leaves[g]->m_Box;
        // Packs count and first entry into one word. Five faces starting at entry 32 give 4 | (32
        // << 4) = 516; reading back, (516 & 15) + 1 = 5 and 516 >> 4 = 32.
        m_HbTriangles[g] = (nb - 1) | (leaves[g]->m_First << 4);
    }
    NumHbPrimitives = groups.GetRoot().m_NumPrimitives;
    // The index list is copied because the grouping tree is local to this function, and the packed
    // first entries are positions in this list.
    m_HbIndices.assign(groups.GetIndices(), groups.GetIndices() + NumHbPrimitives);
    HbTriangles = m_HbTriangles.data();
    HbIndices = m_HbIndices.data();

    // Box g belongs to group g, so with a leaf limit of 1 each leaf of the new tree names one
    // group.
    TreeOfBoxesBuilder boxBuilder;
    boxBuilder.m_BoxArray = boxes.data();
    boxBuilder.m_NumPrimitives = NumHbLeaves;
    boxBuilder.m_LeafLimit = 1;
    boxBuilder.m_Rules = rules;
    AABBTree tree;
    if (!tree.Build(&boxBuilder)) {
        ZINT_CHECK_TEXT(false, "0");
        return false;
    }
    m_Tree = MakeTree(noLeafTree, Flags);
    if (!m_Tree->Build(&tree)) {
        ZINT_CHECK_TEXT(false, "0");
        m_Tree.reset();
        return false;
    }
    return true;
}

bool CollisionMesh::Refit()
{
    DropWideRayTree();
    if (!m_Tree || !(Flags & COLMESH_NOLEAF_TREE))
        return false;
    if (!ZINT_CHECK(Faces) || !ZINT_CHECK(Vertices))
        return false;
    // The flag test above is what makes this cast valid.
    auto* tree = static_cast<CollisionTreeNoLeaf*>(m_Tree.get());
    if (!(Flags & COLMESH_LEAF_GROUPS)) {
        tree->Refit(Faces, Vertices);
        return true;
    }
    if (!ZINT_CHECK_TEXT(HbTriangles, "LT"))
        return false;
    auto faceBox = [&](uint32_t face, Box3& box) {
        const uint16_t* f = Faces + 3 * face;
        for (int k = 0; k < 3; ++k)
            box.AddPoint(Vertices[f[k]]);
    };
    // A primitive is a group of up to 16 faces: low 4 bits the count - 1, the rest the first.
    tree->RefitWith([&](uint32_t group) {
        Box3 box;
        // Starts from an empty box so that the result encloses just the group's current vertices
        // and nothing of its old position.
        box.SetEmpty();
        const uint32_t d = HbTriangles[group];
        const uint32_t count = (d & 15) + 1, first = d >> 4;
        // Without an index list the group's faces are consecutive in the face list itself,
        // starting at first.
        for (uint32_t k = 0; k < count; ++k)
            faceBox(HbIndices ? HbIndices[first + k] : first + k, box);
        return box;
    });
    return true;
}

namespace {

// A bounds-checked reader over the stored payload.
class PayloadReader {
public:
    PayloadReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    // Cannot wrap around, because every read checks against it first and m_Pos never passes
    // m_Size.
    size_t Left() const { return m_Size - m_Pos; }
    size_t Pos() const { return m_Pos; }
    const uint8_t* Here() const { return m_Data + m_Pos; }
    bool Skip(size_t n)
    {
        // Comparing with what is left, rather than adding n to the position, keeps a huge n from
        // overflowing.
        if (n > Left())
            return false;
        m_Pos += n;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (Left() < 4)
            return false;
        // Copied bytewise, as the position in the payload need not be aligned for a 32-bit read.
        std::memcpy(&v, Here(), 4);
        m_Pos += 4;
        return true;
    }
    bool U8(uint8_t& v)
    {
        if (Left() < 1)
            return false;
        v = *Here();
        ++m_Pos;
        return true;
    }
    template <class T>
    bool Array(std::vector<T>& out, size_t count)
    {
        // Dividing avoids the overflow that count * sizeof(T) could have. With 10 bytes left and
        // 4-byte elements the limit is 10 / 4 = 2, so a count of 3 is refused before any memory is
        // allocated.
        if (count > Left() / sizeof(T))
            return false;
        out.resize(count);
        if (count != 0)   // an empty vector has no storage to copy into
            std::memcpy(out.data(), Here(), count * sizeof(T));
        m_Pos += count * sizeof(T);
        return true;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// Packs four characters with the first in the lowest byte, so "CTRE" becomes 0x45525443. That
// equals what U32 reads from those four bytes on a little-endian machine.
constexpr uint32_t FourCCBytes(const char* s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

}  // namespace

// Reads in fixed order: flags, 28 skipped bytes, optional vertices, optional faces, the CTRE tree
// block, optional leaf groups and an optional CMID block. The previous contents are released
// before parsing starts, so a failed load does not bring them back.
bool CollisionMesh::LoadFromChunk(const uint8_t* data, size_t size)
{
    if (!ZINT_CHECK_TEXT(data, "chunkData") || size == 0)
        return false;
    Free();
    NumVerts = NumFaces = 0;
    PayloadReader r(data, size);
    uint32_t flags = 0;
    if (!r.U32(flags) || !r.Skip(28))
        return false;

    if (flags & COLMESH_OWN_VERTS) {
        uint32_t v = 0;
        // The same limit as in SetVertices; it keeps each vertex within reach of a 16-bit face
        // index.
        if (!r.U32(v) || !ZINT_CHECK(v < 65535))
            return false;
        std::vector<float> raw;
        if (!r.Array(raw, size_t(v) * 3))
            return false;
        m_OwnedVerts.resize(v);
        for (uint32_t i = 0; i < v; ++i)
            m_OwnedVerts[i] = Vector3(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]);
        Vertices = m_OwnedVerts.data();
        NumVerts = v;
        Flags |= COLMESH_OWN_VERTS;
    }
    if (flags & COLMESH_OWN_FACES) {
        uint32_t f = 0;
        if (!r.U32(f) || !r.Array(m_OwnedFaces, size_t(f) * 3))
            return false;
        // Possible only when both arrays are stored. Otherwise the check happens in SetVertices or
        // SetFaces, once the other array is lent.
        if ((flags & COLMESH_OWN_VERTS) && !FacesFitVertices(m_OwnedFaces.data(), f, NumVerts))
            return false;
        Faces = m_OwnedFaces.data();
        NumFaces = f;
        Flags |= COLMESH_OWN_FACES;
    }

    uint32_t id = 0, treeSize = 0;
    if (!r.U32(id))
        return false;
    if (id != FourCCBytes("CTRE")) {
        LogPrint("WARNING: Failed to load collision mesh. Invalid chunkID(0x%X)", id);
        return false;
    }
    if (!r.U32(treeSize) || treeSize > r.Left())
        return false;
    const uint8_t* treeData = r.Here();
    // Cannot fail, since treeSize was just compared with the bytes left. Reading goes on behind
    // the tree whatever Load makes of it.
    r.Skip(treeSize);

    // Leaf groups and their index list.
    uint32_t groups = 0, entries = 0;
    if (flags & COLMESH_LEAF_GROUPS) {
        if (!r.U32(groups) || !r.U32(entries) || !r.Array(m_HbTriangles, groups) || !r.Array(m_HbIndices, entries))
            return false;
        // The last entry of each group must lie inside the index list: a word of 516 means entries
        // 32 to 36 and needs at least 37. The sum cannot overflow, as d >> 4 has only 28 bits.
        for (uint32_t d : m_HbTriangles)
            if ((d >> 4) + (d & 15) + 1 > entries)
                return false;
        // Remembers the largest face index plus one: if face 41 is the highest named, at least 42
        // faces are needed. SetFaces refuses a shorter list.
        for (uint16_t face : m_HbIndices)
            m_RequiredFaces = std::max<uint32_t>(m_RequiredFaces, uint32_t(face) + 1);
    }

    // The tree; its primitives are faces or groups. Faces that are not stored are lent later,
    // so a face tree's indices are then checked when they arrive.
    const bool leafGroups = (flags & COLMESH_LEAF_GROUPS) != 0;
    // Group trees are limited by the group count and face trees by the stored faces. With lent
    // faces the count is still unknown, so the limit is left wide open and m_RequiredFaces takes
    // over below.
    const uint32_t primitiveLimit =
        leafGroups ? groups : ((flags & COLMESH_OWN_FACES) ? NumFaces : 0xFFFFFFFFu);
    m_Tree = MakeTree((flags & COLMESH_NOLEAF_TREE) != 0, Flags);
    if (!m_Tree->Load(treeData, treeSize, primitiveLimit)) {
        m_Tree.reset();
        return false;
    }
    if (!leafGroups && !(flags & COLMESH_OWN_FACES)) {
        // The largest face the tree names.
        const uint32_t nodes = m_Tree->GetNumNodes();
        // References to other nodes are ignored; only those naming a primitive, here a face, raise
        // the requirement.
        auto need = [&](uint32_t ref) {
            if (IsPrimitiveRef(ref))
                m_RequiredFaces = std::max(m_RequiredFaces, RefIndex(ref) + 1);
        };
        if (flags & COLMESH_NOLEAF_TREE) {
            const auto* t = static_cast<const CollisionTreeNoLeaf*>(m_Tree.get());
            for (uint32_t k = 0; k < nodes; ++k) {
                need(t->Nodes()[k].m_PosData);
                need(t->Nodes()[k].m_NegData);
            }
        } else {
            const auto* t = static_cast<const CollisionTreeStd*>(m_Tree.get());
            for (uint32_t k = 0; k < nodes; ++k)
                need(t->Nodes()[k].m_Data);
        }
    }
    // Matters for leaf groups over stored faces, whose index list has not been compared with the
    // face count so far. For a face tree over stored faces the primitive limit has already done
    // this.
    if ((flags & COLMESH_OWN_FACES) && m_RequiredFaces > NumFaces)
        return false;
    // Only these two flags are copied from the payload. The ownership flags were set as each array
    // was taken over, and MakeTree set the one for the tree type.
    Flags |= flags & (COLMESH_LEAF_GROUPS | COLMESH_NO_TREE);
    if (leafGroups) {
        NumHbLeaves = groups;
        NumHbPrimitives = entries;
        HbTriangles = m_HbTriangles.empty() ? nullptr : m_HbTriangles.data();
        HbIndices = m_HbIndices.empty() ? nullptr : m_HbIndices.data();
    }

    // Optional per-face bytes.
    uint32_t cmid = 0, cmidSize = 0;
    // A missing, foreign or oversized block is skipped and the load still succeeds. The size test
    // comes last because cmidSize is only valid once read.
    if (r.Left() >= 8 && r.U32(cmid) && cmid == FourCCBytes("CMID") && r.U32(cmidSize) && cmidSize <= r.Left()) {
        if (Flags & COLMESH_OWN_FACES)
            ApplyFaceIds(r.Here(), cmidSize);
        else   // the faces are lent later (SetFaces): the bytes wait for them
            m_PendingFaceIds.assign(r.Here(), r.Here() + cmidSize);
    }
    return true;
}

// The payload is a 32-bit face count, a mode byte and the values. Mode 1 carries one value for the
// whole mesh; other modes carry one byte per face, ignored when too few remain. NumFaces must
// already be that of the matching face list.
void CollisionMesh::ApplyFaceIds(const uint8_t* payload, size_t size)
{
    PayloadReader c(payload, size);
    uint32_t count = 0;
    uint8_t mode = 0;
    if (!c.U32(count) || !c.U8(mode))
        return;
    if (!ZINT_CHECK(count == NumFaces)) {
        // The bytes describe another face list: keep none of them.
    } else if (mode == 1) {
        // If the byte is missing, U8 leaves SingleFaceValue as it was.
        c.U8(SingleFaceValue);
    } else if (c.Left() >= NumFaces && NumFaces > 0) {
        AllocFaceData();
        std::memcpy(FaceData, c.Here(), NumFaces);
    }
}

// All checks run before anything changes, so a refusal leaves the mesh intact. Zero vertices are
// refused while faces are held. The collision tree keeps its old boxes; for a tree without leaves,
// Refit brings them to the new positions.
bool CollisionMesh::SetVertices(const Vector3* verts, uint32_t count)
{
    if (!ZINT_CHECK(count < 65535))
        return false;
    if (Faces && NumFaces && !FacesFitVertices(Faces, NumFaces, count))
        return false;
    DropWideRayTree();
    m_OwnedVerts = {};
    Flags &= ~COLMESH_OWN_VERTS;
    Vertices = verts;
    NumVerts = count;
    return true;
}

bool CollisionMesh::SetFaces(const uint16_t* faces, uint32_t count)
{
    // m_RequiredFaces comes from a loaded tree or group list and would otherwise let queries read
    // past the end of a short list.
    if (count < m_RequiredFaces)
        return false;
    if (Vertices && NumVerts && !FacesFitVertices(faces, count, NumVerts))
        return false;
    DropWideRayTree();
    m_OwnedFaces = {};
    Flags &= ~COLMESH_OWN_FACES;
    Faces = faces;
    NumFaces = count;
    // Runs after NumFaces is set, because ApplyFaceIds compares its count with it. The waiting
    // bytes are moved out first and so are used for one face list only, even if the counts differ.
    if (!m_PendingFaceIds.empty()) {
        const std::vector<uint8_t> pending = std::move(m_PendingFaceIds);
        m_PendingFaceIds = {};
        ApplyFaceIds(pending.data(), pending.size());
    }
    return true;
}

void CollisionMesh::SetOwnsFaces(bool own)
{
    if (!own) {
        Flags &= ~COLMESH_OWN_FACES;
        return;
    }
    if (Flags & COLMESH_OWN_FACES)
        return;
    // Copies three indices per face; afterwards Faces points to the copy and the lender's array is
    // no longer read.
    if (Faces)
        m_OwnedFaces.assign(Faces, Faces + 3 * size_t(NumFaces));
    Faces = m_OwnedFaces.empty() ? nullptr : m_OwnedFaces.data();
    Flags |= COLMESH_OWN_FACES;
}

// Replaces any earlier bytes with NumFaces zeroed ones. Without faces FaceData stays null, and
// GetFaceData answers with SingleFaceValue.
void CollisionMesh::AllocFaceData()
{
    FreeFaceData();
    if (NumFaces == 0)
        return;
    m_FaceData.resize(NumFaces);
    FaceData = m_FaceData.data();
    Flags |= COLMESH_OWN_FACEDATA;
}

void CollisionMesh::FreeFaceData()
{
    m_FaceData = {};
    FaceData = nullptr;
    Flags &= ~COLMESH_OWN_FACEDATA;
}

// Each normal is the cross product of the edges from corner 0 to corners 1 and 2, scaled to unit
// length. Corners (0,0,0), (2,0,0), (0,2,0) give (0,0,4), hence (0,0,1); swapping two corners
// flips it. With reuse, storage of the right size is kept, and every entry is overwritten either
// way.
void CollisionMesh::ComputeFaceNormals(bool reuse)
{
    if (!Faces || !Vertices || NumFaces == 0)
        return;
    if (!reuse || m_FaceNormals.size() != NumFaces)
        m_FaceNormals.assign(NumFaces, Vector3());
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four faces at once, each lane the scalar loop's operations in the same order.
    for (; i + 4 <= NumFaces; i += 4) {
        const uint16_t* f = Faces + 3 * i;
        const Vector3 *a[4], *b[4], *c[4];
        for (int j = 0; j < 4; ++j) {
            a[j] = &Vertices[f[3 * j]];
            b[j] = &Vertices[f[3 * j + 1]];
            c[j] = &Vertices[f[3 * j + 2]];
        }
        // Collects one coordinate of four corners, face j in lane j. Indexing from x requires x, y
        // and z to be adjacent floats in Vector3.
        auto lanes = [](const Vector3* const* v, int axis) {
            return _mm_setr_ps((&v[0]->x)[axis], (&v[1]->x)[axis], (&v[2]->x)[axis], (&v[3]->x)[axis]);
        };
        const __m128 ax = lanes(a, 0), ay = lanes(a, 1), az = lanes(a, 2);
        const __m128 e0x = _mm_sub_ps(lanes(b, 0), ax), e0y = _mm_sub_ps(lanes(b, 1), ay), e0z = _mm_sub_ps(lanes(b, 2), az);
        const __m128 e1x = _mm_sub_ps(lanes(c, 0), ax), e1y = _mm_sub_ps(lanes(c, 1), ay), e1z = _mm_sub_ps(lanes(c, 2), az);
        __m128 nx = _mm_sub_ps(_mm_mul_ps(e0y, e1z), _mm_mul_ps(e0z, e1y));
        __m128 ny = _mm_sub_ps(_mm_mul_ps(e0z, e1x), _mm_mul_ps(e0x, e1z));
        __m128 nz = _mm_sub_ps(_mm_mul_ps(e0x, e1y), _mm_mul_ps(e0y, e1x));
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
        // The mask selects lanes longer than 1e-6. A degenerate face has length 0, so its inverse
        // is infinite and the product NaN; the and/andnot pair discards that and keeps the raw
        // cross product.
        const __m128 scale = _mm_cmpgt_ps(length, _mm_set1_ps(1e-6f));
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), length);
        nx = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(nx, inverse)), _mm_andnot_ps(scale, nx));
        ny = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(ny, inverse)), _mm_andnot_ps(scale, ny));
        nz = _mm_or_ps(_mm_and_ps(scale, _mm_mul_ps(nz, inverse)), _mm_andnot_ps(scale, nz));
        alignas(16) float x[4], y[4], z[4];
        _mm_store_ps(x, nx);
        _mm_store_ps(y, ny);
        _mm_store_ps(z, nz);
        for (int j = 0; j < 4; ++j)
            m_FaceNormals[i + uint32_t(j)] = Vector3(x[j], y[j], z[j]);
    }
#endif
    // Finishes what the blocks of four left over: of 10 faces, the last 2. Without SSE2 it handles
    // all of them.
    for (; i < NumFaces; ++i) {
        const uint16_t* f = Faces + 3 * i;
        Vector3 n = (Vertices[f[1]] - Vertices[f[0]]).Cross(Vertices[f[2]] - Vertices[f[0]]);
        n.Normalize();
        m_FaceNormals[i] = n;
    }
    FaceNormals = m_FaceNormals.data();
}

// Counts the object, its trees, groups and normals, but vertices, faces and face bytes only when
// owned. Owning 100 vertices and 200 faces adds 12 * 100 + 6 * 200 = 2400 bytes.
uint32_t CollisionMesh::GetMemorySize() const
{
    uint32_t size = uint32_t(sizeof(CollisionMesh));
    if (m_Tree)
        size += m_Tree->GetUsedBytes();
    if (HbTriangles)
        size += 4 * NumHbLeaves;
    if (HbIndices)
        size += 2 * NumHbPrimitives;
    if ((Flags & COLMESH_OWN_VERTS) && Vertices)
        size += 12 * NumVerts;
    if ((Flags & COLMESH_OWN_FACES) && Faces)
        size += 6 * NumFaces;
    if ((Flags & COLMESH_OWN_FACEDATA) && FaceData)
        size += NumFaces;
    if (FaceNormals)
        size += 12 * NumFaces;
    if (m_WideState.load(std::memory_order_acquire) == kWideReady)
        size += uint32_t(m_WideTree.GetMemorySize());
    return size;
}

// The lock keeps out a build in progress, but not readers: a pointer handed out by GetWideRayTree
// still points at this member, so no ray query may be running.
void CollisionMesh::DropWideRayTree()
{
    const std::lock_guard<std::mutex> lock(m_WideMutex);
    m_WideTree = WideRayTree();
    m_WideState.store(kWideNone, std::memory_order_release);
}

// Double-checked creation. Once the state is settled, callers pay for one acquire load and take no
// lock. An unusable result is remembered too, so a failed build is not repeated until
// DropWideRayTree resets the state.
const WideRayTree* CollisionMesh::GetWideRayTree() const
{
    int state = m_WideState.load(std::memory_order_acquire);
    if (state == kWideNone) {
        const std::lock_guard<std::mutex> lock(m_WideMutex);
        // Another thread may have built the tree while this one waited for the lock. Relaxed order
        // is enough here, as the mutex already orders the accesses.
        if (m_WideState.load(std::memory_order_relaxed) == kWideNone)
            BuildWideRayTree();
        state = m_WideState.load(std::memory_order_relaxed);
    }
    return state == kWideReady ? &m_WideTree : nullptr;
}

// Must be called with m_WideMutex held. Each way out stores kWideReady or kWideUnusable, so
// waiting threads find a settled state.
void CollisionMesh::BuildWideRayTree() const
{
    m_WideTree = WideRayTree();
    if (!m_Tree || m_Tree->GetNumNodes() == 0 || (Flags & COLMESH_NO_TREE) || !Faces || !Vertices || NumFaces == 0 ||
        ((Flags & COLMESH_LEAF_GROUPS) && !HbTriangles)) {
        m_WideState.store(kWideUnusable, std::memory_order_release);
        return;
    }
    // The faces the collision tree reaches from its root: a stored tree may leave some out, and the closest
    // hit must stay one of the tree's faces.
    std::vector<uint8_t> reached(NumFaces, 0);
    // Marks the faces behind one primitive: the face itself, or all members of a leaf group.
    // Out-of-range numbers are ignored rather than written past the end of reached.
    auto reach = [&](uint32_t primitive) {
        if (!(Flags & COLMESH_LEAF_GROUPS)) {
            if (primitive < NumFaces)
                reached[primitive] = 1;
            return;
        }
        if (primitive >= NumHbLeaves)
            return;
        const uint32_t d = HbTriangles[primitive];
        const uint32_t count = (d & 15) + 1, first = d >> 4;
        for (uint32_t k = 0; k < count; ++k) {
            if (HbIndices && first + k >= NumHbPrimitives)
                break;
            const uint32_t face = HbIndices ? HbIndices[first + k] : first + k;
            if (face < NumFaces)
                reached[face] = 1;
        }
    };
    // Children lie after their parents (built and loaded trees alike): one pass in node order marks
    // what the root leads to, however often a stored tree names a node.
    const uint32_t nodes = m_Tree->GetNumNodes();
    std::vector<uint8_t> open(nodes, 0);
    open[0] = 1;
    auto child = [&](uint32_t ref, uint32_t parent) {
        if (IsPrimitiveRef(ref))
            reach(RefIndex(ref));
        else if (RefIndex(ref) > parent && RefIndex(ref) < nodes)
            open[RefIndex(ref)] = 1;
    };
    for (uint32_t k = 0; k < nodes; ++k) {
        if (!open[k])
            continue;
        if (Flags & COLMESH_NOLEAF_TREE) {
            const CollisionNodeNoLeaf& node = static_cast<const CollisionTreeNoLeaf*>(m_Tree.get())->Nodes()[k];
            child(node.m_PosData, k);
            child(node.m_NegData, k);
            continue;
        }
        // A node of this tree has a single reference: either a primitive or the first of two
        // adjacent children, so index 5 leads to nodes 5 and 6. Both must exist and lie behind the
        // parent for the single pass to reach them.
        const uint32_t data = static_cast<const CollisionTreeStd*>(m_Tree.get())->Nodes()[k].m_Data;
        if (IsPrimitiveRef(data)) {
            reach(RefIndex(data));
        } else if (RefIndex(data) > k && RefIndex(data) + 1 < nodes) {
            open[RefIndex(data)] = 1;
            open[RefIndex(data) + 1] = 1;
        }
    }
    // Faces out of the tree's reach, or naming a vertex beyond the list, get corners no ray meets.
    const Vector3 none(NAN, NAN, NAN);
    WideRayTree tree;
    // Unusable faces keep their place with NaN corners instead of being left out, because the
    // triangle index of the wide tree has to equal the face index.
    const bool built = tree.Build(NumFaces, [&](uint32_t face, Vector3& a, Vector3& b, Vector3& c) {
        const uint16_t* f = Faces + 3 * size_t(face);
        const bool usable = reached[face] && f[0] < NumVerts && f[1] < NumVerts && f[2] < NumVerts;
        a = usable ? Vertices[f[0]] : none;
        b = usable ? Vertices[f[1]] : none;
        c = usable ? Vertices[f[2]] : none;
    });
    if (!built) {
        LogPrint("WARNING: Collision mesh of %u faces is too large for the wide ray tree; rays walk its tree", NumFaces);
        m_WideState.store(kWideUnusable, std::memory_order_release);
        return;
    }
    // The finished tree is moved in before the release store, so a thread that reads kWideReady
    // with acquire also sees the complete tree.
    m_WideTree = std::move(tree);
    m_WideState.store(kWideReady, std::memory_order_release);
}

}  // namespace Zint

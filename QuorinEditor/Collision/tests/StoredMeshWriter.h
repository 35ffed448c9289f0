/*
 * Serialises built collision trees and meshes into byte vectors and generates triangle data for
 * tests. StoreMesh lays out a whole payload through one ByteWriter: flags, a fixed pose, optional
 * vertices and faces, then the tree chunk, optional leaf groups and an optional CMID chunk. The
 * tree bytes come from StoreTree, or from a hand-built single leaf when the mesh has no tree.
 * GridMesh and RandomSoup are independent of the writer and return plain vertex and index arrays.
 */
#pragma once
// Test writer of the stored collision mesh payload and of stored trees, from built objects.

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Collision/CollisionMesh.h"

namespace Zint::Test {

// Appends values by copying their memory, so multi-byte fields take the host's byte order and no
// padding is inserted between them.
class ByteWriter {
public:
    std::vector<uint8_t> Bytes;
    void U8(uint8_t v) { Bytes.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Vec(const Vector3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Id(const char* s) { Raw(s, 4); }
    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        Bytes.insert(Bytes.end(), b, b + n);
    }
    // Overwrites four bytes in place without growing the buffer, so the field at this offset must
    // already have been written.
    void PatchU32(size_t at, uint32_t v) { std::memcpy(Bytes.data() + at, &v, 4); }
};

// The noLeaf argument must match the tree's real class, because the static_casts below are
// unchecked.
inline std::vector<uint8_t> StoreTree(const CollisionTree& tree, bool noLeaf)
{
    ByteWriter w;
    w.U32(tree.GetNumNodes());
    if (noLeaf) {
        const auto* nodes = static_cast<const CollisionTreeNoLeaf&>(tree).Nodes();
        for (uint32_t k = 0; k < tree.GetNumNodes(); ++k) {
            w.Vec(nodes[k].m_Center);
            w.Vec(nodes[k].m_Extents);
            // Bit 0 marks the positive child as a primitive and bit 1 the negative one, since
            // RefIndex values are stored without their kind. Positive primitive 5 with negative
            // node 3 gives 1, 5, 3.
            w.U8(uint8_t((IsPrimitiveRef(nodes[k].m_PosData) ? 1 : 0) | (IsPrimitiveRef(nodes[k].m_NegData) ? 2 : 0)));
            w.U32(RefIndex(nodes[k].m_PosData));
            w.U32(RefIndex(nodes[k].m_NegData));
        }
    } else {
        const auto* nodes = static_cast<const CollisionTreeStd&>(tree).Nodes();
        for (uint32_t k = 0; k < tree.GetNumNodes(); ++k) {
            w.Vec(nodes[k].m_Center);
            w.Vec(nodes[k].m_Extents);
            w.U8(IsPrimitiveRef(nodes[k].m_Data) ? 1 : 0);
            w.U32(RefIndex(nodes[k].m_Data));
        }
    }
    return w.Bytes;
}

struct StoreOptions {
    bool Verts = true, Faces = true;
    int CmidMode = -1;  // -1 no chunk, 1 one value, else one byte per face
    uint8_t CmidValue = 7;
};

// The stored payload of a built mesh.
inline std::vector<uint8_t> StoreMesh(const CollisionMesh& mesh, const StoreOptions& opt = {})
{
    ByteWriter w;
    const bool noLeaf = (mesh.Flags & COLMESH_NOLEAF_TREE) != 0;
    // Ownership bits come from the options, not the mesh, so the flags agree with the arrays
    // written below.
    uint32_t flags = mesh.Flags & (COLMESH_LEAF_GROUPS | COLMESH_NOLEAF_TREE | COLMESH_NO_TREE);
    if (opt.Verts)
        flags |= COLMESH_OWN_VERTS;
    if (opt.Faces)
        flags |= COLMESH_OWN_FACES;
    w.U32(flags);
    for (int i = 0; i < 7; ++i)
        w.F32(i == 6 ? 1.0f : 0.0f);  // position and rotation, not read
    if (opt.Verts) {
        w.U32(mesh.NumVerts);
        for (uint32_t i = 0; i < mesh.NumVerts; ++i)
            w.Vec(mesh.Vertices[i]);
    }
    if (opt.Faces) {
        w.U32(mesh.NumFaces);
        for (uint32_t i = 0; i < 3 * mesh.NumFaces; ++i)
            w.U16(mesh.Faces[i]);
    }
    w.Id("CTRE");
    // Built in its own buffer because its byte length has to precede it.
    std::vector<uint8_t> tree;
    if (mesh.GetTree()) {
        tree = StoreTree(*mesh.GetTree(), noLeaf);
    } else {  // a one-face mesh still carries a standard tree of one leaf
        ByteWriter t;
        t.U32(1);
        t.Vec({0, 0, 0});
        t.Vec({0, 0, 0});
        t.U8(1);
        t.U32(0);
        tree = t.Bytes;
    }
    w.U32(uint32_t(tree.size()));
    w.Raw(tree.data(), tree.size());
    if (flags & COLMESH_LEAF_GROUPS) {
        w.U32(mesh.NumHbLeaves);
        w.U32(mesh.NumHbPrimitives);
        for (uint32_t i = 0; i < mesh.NumHbLeaves; ++i)
            w.U32(mesh.HbTriangles[i]);
        for (uint32_t i = 0; i < mesh.NumHbPrimitives; ++i)
            w.U16(mesh.HbIndices[i]);
    }
    if (opt.CmidMode >= 0) {
        w.Id("CMID");
        // The chunk size is known only at the end, so a zero holds its place until PatchU32.
        const size_t sizeAt = w.Bytes.size();
        w.U32(0);
        w.U32(mesh.NumFaces);
        w.U8(uint8_t(opt.CmidMode));
        if (opt.CmidMode == 1)
            w.U8(opt.CmidValue);
        else
            for (uint32_t i = 0; i < mesh.NumFaces; ++i)
                w.U8(uint8_t(i * 3));
        // The size leaves out the id and the size field itself: four faces in mode 1 give 4 + 1 +
        // 1 = 6.
        w.PatchU32(sizeAt, uint32_t(w.Bytes.size() - sizeAt - 4));
    }
    return w.Bytes;
}

// Random triangle soups and grids for the tree and collider tests.
struct MeshData {
    std::vector<Vector3> Verts;
    std::vector<uint16_t> Faces;
    uint32_t NumFaces() const { return uint32_t(Faces.size() / 3); }
};

// Builds (nx + 1) * (ny + 1) shared vertices, row by row along x. Indices are 16-bit, so that
// product must not exceed 65536.
inline MeshData GridMesh(int nx, int ny, float cell, float bump)
{
    MeshData m;
    for (int y = 0; y <= ny; ++y)
        for (int x = 0; x <= nx; ++x)
            m.Verts.push_back({x * cell, y * cell, bump * std::sin(x * 0.7f) * std::cos(y * 0.9f)});
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // With nx = 2, cell x = 1, y = 1 gives a = 4, b = 5, c = 7, d = 8. Both triangles
            // share diagonal a-d and wind the same way.
            const uint16_t a = uint16_t(y * (nx + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + nx + 1),
                           d = uint16_t(c + 1);
            m.Faces.insert(m.Faces.end(), {a, b, d, a, d, c});
        }
    return m;
}

// n separate triangles of edge up to 2 x spread, centred within +-4.
inline MeshData RandomSoup(std::mt19937& rng, int n, float spread = 1.0f)
{
    std::uniform_real_distribution<float> c(-4, 4), e(-spread, spread);
    MeshData m;
    for (int i = 0; i < n; ++i) {
        const Vector3 centre(c(rng), c(rng), c(rng));
        for (int k = 0; k < 3; ++k) {
            m.Verts.push_back(centre + Vector3(e(rng), e(rng), e(rng)));
            // No vertex is shared between triangles, and indices stay unique up to n = 21845.
            m.Faces.push_back(uint16_t(3 * i + k));
        }
    }
    return m;
}

}  // namespace Zint::Test

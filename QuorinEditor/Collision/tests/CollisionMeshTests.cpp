/*
 * Checks how CollisionMesh builds its trees and face groups, accounts for memory, computes
 * normals, loads stored payloads and refits after a vertex moves. Most tests build a small strip
 * or grid and compare the mesh with values counted by hand. The payload tests write a built mesh
 * to bytes with StoreMesh, load it into a second mesh and compare fields or ray hits, or spoil
 * chosen bytes and expect a refusal. Ray tests go through the collider GetRayCollider returns,
 * whose settings carry over from one call to the next, so they are set before use.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Collision/tests/StoredMeshWriter.h"
#include "Kernel/tests/ReportRecorder.h"

namespace Zint {
namespace {

using namespace Test;

// Vertices come in pairs, 2i at y = 0 and 2i + 1 at y = 1, and face i takes the pair at i and the
// lower vertex of the next. Strip(1) thus has 4 vertices and one face. Indices are 16 bits wide
// and the highest one named is 2n, which bounds n.
MeshData Strip(int n)  // n coplanar faces in a row along X
{
    MeshData m;
    for (int i = 0; i <= n; ++i) {
        m.Verts.push_back({float(i), 0, 0});
        m.Verts.push_back({float(i), 1, 0});
    }
    for (int i = 0; i < n; ++i)
        m.Faces.insert(m.Faces.end(), {uint16_t(2 * i), uint16_t(2 * i + 2), uint16_t(2 * i + 1)});
    return m;
}

TEST(CollisionMesh, BuildLayouts)
{
    // The two flags near the end of Build's arguments ask for leaf groups and for a tree without
    // leaves. A single face gets no tree whatever is asked, and no faces at all is a failure.
    const MeshData one = Strip(1);
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.Build(1, one.Faces.data(), uint32_t(one.Verts.size()), one.Verts.data(), false, true, 0));
    EXPECT_EQ(mesh.Flags, uint32_t(COLMESH_NO_TREE));
    EXPECT_EQ(mesh.GetTree(), nullptr);
    EXPECT_FALSE(mesh.Build(0, one.Faces.data(), 4, one.Verts.data(), false, true, 0));

    // Sixteen faces still fit one group, so even with groups asked for there is neither a tree nor
    // a group list. One face more, below, is the smallest mesh that needs both.
    const MeshData sixteen = Strip(16);
    ASSERT_TRUE(mesh.Build(16, sixteen.Faces.data(), uint32_t(sixteen.Verts.size()), sixteen.Verts.data(), true,
                           true, 0));
    EXPECT_EQ(mesh.Flags, uint32_t(COLMESH_LEAF_GROUPS | COLMESH_NO_TREE));
    EXPECT_EQ(mesh.HbTriangles, nullptr);

    const MeshData seventeen = Strip(17);
    for (bool noLeaf : {false, true}) {
        ASSERT_TRUE(mesh.Build(17, seventeen.Faces.data(), uint32_t(seventeen.Verts.size()), seventeen.Verts.data(),
                               true, noLeaf, 0));
        ASSERT_GE(mesh.NumHbLeaves, 2u);
        ASSERT_NE(mesh.GetTree(), nullptr);
        // A binary tree over n groups has n - 1 inner nodes, and n more when the leaves are nodes
        // of their own: for two groups 1 or 3.
        EXPECT_EQ(mesh.GetTree()->GetNumNodes(), noLeaf ? mesh.NumHbLeaves - 1 : 2 * mesh.NumHbLeaves - 1);
        uint32_t total = 0;
        std::set<uint16_t> faces;
        for (uint32_t g = 0; g < mesh.NumHbLeaves; ++g) {
            // A descriptor keeps the face count less one in its low 4 bits and the first place in
            // HbIndices above them: 0x25 means 6 faces from place 2.
            const uint32_t count = (mesh.HbTriangles[g] & 15) + 1, first = mesh.HbTriangles[g] >> 4;
            EXPECT_LE(count, 16u);
            total += count;
            for (uint32_t k = 0; k < count; ++k)
                faces.insert(mesh.HbIndices[first + k]);
        }
        // The sum catches a face listed twice and the set one left out; together they show that
        // the groups share out the 17 faces exactly.
        EXPECT_EQ(total, 17u);
        EXPECT_EQ(faces.size(), 17u);
    }

    // Only trees without leaves refit.
    ASSERT_TRUE(mesh.Build(17, seventeen.Faces.data(), uint32_t(seventeen.Verts.size()), seventeen.Verts.data(), false,
                           false, 0));
    EXPECT_FALSE(mesh.Refit());
}

TEST(CollisionMesh, MemorySizeAndNormals)
{
    MeshData grid = GridMesh(4, 4, 1.0f, 0.3f);
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), false,
                           true, 0));
    // With borrowed faces and vertices only the object and its tree are counted; the arrays belong
    // to the grid.
    const uint32_t borrowed = mesh.GetMemorySize();
    EXPECT_EQ(borrowed, uint32_t(sizeof(CollisionMesh)) + mesh.GetTree()->GetUsedBytes());
    mesh.SetOwnsFaces(true);
    EXPECT_NE(mesh.Faces, grid.Faces.data());
    // Each step adds its bytes per face: 6 for three 16-bit indices, then 12 for a normal, then 1
    // for the face byte. For the grid's 32 faces that is 192, 576 and 608 bytes over the borrowed
    // size.
    EXPECT_EQ(mesh.GetMemorySize(), borrowed + 6 * grid.NumFaces());
    mesh.ComputeFaceNormals(false);
    const Vector3* normals = mesh.FaceNormals;
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(mesh.GetMemorySize(), borrowed + 18 * grid.NumFaces());
    for (uint32_t f = 0; f < grid.NumFaces(); ++f) {
        EXPECT_NEAR(normals[f].GetLength(), 1.0f, 1e-5f);
        EXPECT_GT(normals[f].z, 0.5f);
    }
    mesh.ComputeFaceNormals(true);
    EXPECT_EQ(mesh.FaceNormals, normals);  // rewritten in place
    mesh.AllocFaceData();
    EXPECT_EQ(mesh.GetMemorySize(), borrowed + 19 * grid.NumFaces());
}

// The normals, four faces at a time and one by one for the rest, are the cross product normalised face by
// face, bit for bit (a NaN as a NaN): faces of every size, a degenerate one (left as it is), a tiny one
// (below the length that normalises) and one with a NaN corner, in runs of four and in the tail.
TEST(CollisionMesh, FaceNormalsAreThoseOfEachFaceAlone)
{
    // Vertex 7 holds the NaN and vertex 9 the huge coordinates, whose products with each other
    // overflow a float. The loops below bring both into several faces, along with some that name a
    // vertex twice, such as a = 5, where the third index is 38 % 11 = 5 again.
    const std::vector<Vector3> verts = {{0, 0, 0},       {1, 0, 0},          {0, 1, 0},           {0.3f, 2.7f, -1.1f},
                                        {5, 5, 5},       {1e-7f, 0, 0},      {0, 1e-7f, 0},       {NAN, 0, 1},
                                        {-3, 0.25f, 9}, {1e20f, -1e20f, 3}, {2, 2, 2}};
    std::vector<uint16_t> faces;
    for (uint16_t a = 0; a < 11; ++a)
        for (uint16_t b : {uint16_t((a + 1) % 11), uint16_t((a + 4) % 11)})
            faces.insert(faces.end(), {a, b, uint16_t((a * 7 + 3) % 11)});
    faces.insert(faces.end(), {0, 5, 6, 4, 4, 10, 1, 2, 3});   // tiny, degenerate, plain
    // The loops give 22 faces and the line above 3, so 25: six runs of four and one left over. The
    // tiny and degenerate faces, 22 and 23, end the last run, and the plain face 24 is the tail.
    const uint32_t numFaces = uint32_t(faces.size() / 3);
    ASSERT_EQ(numFaces % 4, 1u);
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.Build(numFaces, faces.data(), uint32_t(verts.size()), verts.data(), false, false, 0));
    mesh.ComputeFaceNormals(false);
    ASSERT_NE(mesh.FaceNormals, nullptr);
    for (uint32_t f = 0; f < numFaces; ++f) {
        const Vector3 &a = verts[faces[3 * f]], &b = verts[faces[3 * f + 1]], &c = verts[faces[3 * f + 2]];
        // Edges are taken from the first corner in this order because the comparison is on bits:
        // swapped operands or another base corner could round differently or turn a sign.
        Vector3 n = (b - a).Cross(c - a);
        n.Normalize();
        // A NaN stays a NaN; which sign it carries depends on the operand order the compiler picks.
        const float got[3] = {mesh.FaceNormals[f].x, mesh.FaceNormals[f].y, mesh.FaceNormals[f].z};
        const float want[3] = {n.x, n.y, n.z};
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(want[k]))
                EXPECT_TRUE(std::isnan(got[k])) << "face " << f << " axis " << k;
            else
                EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(float)), 0) << "face " << f << " axis " << k;
        }
    }
}

// Every hit of every face through the tree equals the hits of the same mesh loaded back.
int AllHits(const CollisionMesh& m, const Vector3& o, const Vector3& d, std::set<uint32_t>& faces)
{
    // Room for 64 hits, which is also the limit passed to Collide. The settings below stay on the
    // collider after the call, so the ones the result depends on are all written here: no distance
    // limit, both sides of a face, and every hit instead of the nearest.
    RayFaceHit hits[64];
    RayCollider& rc = GetRayCollider();
    rc.m_MaxDist = kRayUnbounded;
    rc.m_Culling = false;
    rc.m_ClosestHit = false;
    const int n = rc.Collide(o, d, m, hits, 64);
    // A set, since two trees may meet the same faces in a different order.
    for (int k = 0; k < n; ++k)
        faces.insert(hits[k].Face);
    return n;
}

TEST(CollisionMesh, StoredPayloadRoundTrips)
{
    const MeshData grid = GridMesh(8, 8, 1.0f, 0.5f);
    for (bool leafGroups : {false, true})
        for (bool noLeaf : {false, true}) {
            SCOPED_TRACE(testing::Message() << "groups " << leafGroups << " noLeaf " << noLeaf);
            CollisionMesh built;
            ASSERT_TRUE(built.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()),
                                    grid.Verts.data(), leafGroups, noLeaf, 0));
            // The mode picks how per-face bytes are stored: -1 none, 1 a single value for all
            // faces, 0 one byte for each. Only the last needs an array after loading; with a
            // single value FaceData stays null and GetFaceData still answers.
            for (int mode : {-1, 1, 0}) {
                StoreOptions opt;
                opt.CmidMode = mode;
                const std::vector<uint8_t> bytes = StoreMesh(built, opt);
                CollisionMesh loaded;
                ASSERT_TRUE(loaded.LoadFromChunk(bytes.data(), bytes.size()));
                EXPECT_EQ(loaded.NumFaces, built.NumFaces);
                EXPECT_EQ(loaded.NumVerts, built.NumVerts);
                // Only the two layout bits are compared, as these decide how the tree is read.
                EXPECT_EQ(loaded.Flags & (COLMESH_LEAF_GROUPS | COLMESH_NOLEAF_TREE),
                          built.Flags & (COLMESH_LEAF_GROUPS | COLMESH_NOLEAF_TREE));
                // Storing the loaded mesh again must give the same bytes, which covers the stored
                // tree and groups without comparing them field by field.
                EXPECT_EQ(StoreMesh(loaded, opt), bytes);
                if (mode == 1) {
                    EXPECT_EQ(loaded.FaceData, nullptr);
                    EXPECT_EQ(loaded.GetFaceData(5), 7);
                } else if (mode == 0) {
                    ASSERT_NE(loaded.FaceData, nullptr);
                    EXPECT_EQ(loaded.GetFaceData(5), 15);
                } else {
                    EXPECT_EQ(loaded.FaceData, nullptr);
                }
                for (float x : {0.5f, 3.3f, 7.9f}) {
                    std::set<uint32_t> a, b;
                    AllHits(built, {x, 2.2f, 5}, {0, 0, -1}, a);
                    AllHits(loaded, {x, 2.2f, 5}, {0, 0, -1}, b);
                    EXPECT_EQ(a, b);
                    // Two empty sets would also be equal, so each ray must meet at least one face.
                    EXPECT_FALSE(a.empty());
                }
            }
        }
}

TEST(CollisionMesh, FacesLentLaterMustFitTheTree)
{
    const MeshData grid = GridMesh(4, 4, 1.0f, 0.0f);
    CollisionMesh built;
    ASSERT_TRUE(built.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), false,
                            true, 0));
    // The per-face bytes (none, one value, one a face) wait for the lent faces.
    for (int mode : {-1, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "face bytes mode " << mode);
        StoreOptions opt;
        // With both arrays left out of the payload, the loaded mesh has a tree but nothing to
        // check it against until the faces and vertices are lent.
        opt.Verts = opt.Faces = false;
        opt.CmidMode = mode;
        const std::vector<uint8_t> bytes = StoreMesh(built, opt);
        CollisionMesh loaded;
        ASSERT_TRUE(loaded.LoadFromChunk(bytes.data(), bytes.size()));
        EXPECT_EQ(loaded.Vertices, nullptr);
        EXPECT_EQ(loaded.FaceData, nullptr);
        EXPECT_FALSE(loaded.SetFaces(grid.Faces.data(), grid.NumFaces() - 1));  // the tree names the last face
        // A refused call leaves the mesh able to take a proper array afterwards. Faces come before
        // vertices here, since the vertex count is judged by the highest index the faces name: 24
        // needs 25 vertices.
        EXPECT_TRUE(loaded.SetFaces(grid.Faces.data(), grid.NumFaces()));
        EXPECT_FALSE(loaded.SetVertices(grid.Verts.data(), 3));                  // faces name vertex 24
        EXPECT_TRUE(loaded.SetVertices(grid.Verts.data(), uint32_t(grid.Verts.size())));
        if (mode == 0) {
            ASSERT_NE(loaded.FaceData, nullptr);
            EXPECT_EQ(loaded.GetFaceData(5), 15);
        } else {
            EXPECT_EQ(loaded.FaceData, nullptr);
            // Without an array the answer is the single stored value, or 0 when no face bytes were
            // stored.
            EXPECT_EQ(loaded.GetFaceData(5), mode == 1 ? 7 : 0);
        }
        std::set<uint32_t> a, b;
        AllHits(built, {1.2f, 2.7f, 5}, {0, 0, -1}, a);
        AllHits(loaded, {1.2f, 2.7f, 5}, {0, 0, -1}, b);
        EXPECT_EQ(a, b);
    }
}

TEST(CollisionMesh, MalformedPayloadsAreRefused)
{
    const MeshData grid = GridMesh(3, 3, 1.0f, 0.0f);  // 16 vertices, 18 faces
    CollisionMesh built;
    ASSERT_TRUE(built.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), true,
                            false, 0));
    CollisionMesh groups;
    ASSERT_TRUE(groups.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), true,
                             true, 0));
    StoreOptions withData;
    withData.CmidMode = 0;
    const std::vector<uint8_t> good = StoreMesh(built, withData);
    // The vertex count is at 32 and 16 vertices of 12 bytes follow from 36, putting the face count
    // at 228. After its 4 bytes come 18 faces of 6 bytes, so the tree chunk begins at 340 with its
    // id, then its size.
    const size_t vertsAt = 32, facesAt = 36 + 12 * 16, treeAt = facesAt + 4 + 6 * 18;

    struct Patch {
        const char* Name;
        size_t Offset;
        uint32_t Value;
    };
    const Patch patches[] = {
        {"vertex count beyond the data", vertsAt, 1000},
        {"vertex count of 65535", vertsAt, 65535},
        {"face count beyond the data", facesAt, 0x7FFFFFFF},
        {"face naming a missing vertex", facesAt + 4, 16},
        {"tree chunk id", treeAt, 0x45525443 + 1},
        {"tree size beyond the data", treeAt + 4, 100000},
    };
    // Declared ahead of the loads so that the warning about the changed chunk id can be looked up
    // after the loop.
    ScopedCollect reports;
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.Name);
        std::vector<uint8_t> bytes = good;
        if (p.Offset == facesAt + 4) {
            // A face index is 2 bytes wide; writing 4 would also overwrite the face's second
            // index. The value 16 is the first beyond vertices 0 to 15.
            const uint16_t v = uint16_t(p.Value);
            std::memcpy(bytes.data() + p.Offset, &v, 2);
        } else {
            std::memcpy(bytes.data() + p.Offset, &p.Value, 4);
        }
        CollisionMesh m;
        EXPECT_FALSE(m.LoadFromChunk(bytes.data(), bytes.size()));
        // A refused load must not leave a tree behind, even where the fault lies in or after the
        // tree chunk.
        EXPECT_EQ(m.GetTree(), nullptr);
    }
    EXPECT_TRUE(reports.Saw("WARNING: Failed to load collision mesh. Invalid chunkID(0x45525444)"));

    // Group lists: a descriptor beyond the index list, an index beyond the faces.
    const std::vector<uint8_t> grouped = StoreMesh(groups);
    const size_t treeSize = groups.GetTree()->StoredSize();
    // The group data follow the tree's 8-byte header and body. They open with the group count, the
    // descriptors start 8 bytes in, 4 bytes each, and the 2-byte face indices come right after
    // them.
    const size_t groupsAt = treeAt + 8 + treeSize;
    {
        std::vector<uint8_t> bytes = grouped;
        // Describes 16 faces from place 100, far past a list that holds 18.
        const uint32_t bad = (15u) | (100u << 4);
        std::memcpy(bytes.data() + groupsAt + 8, &bad, 4);
        CollisionMesh m;
        EXPECT_FALSE(m.LoadFromChunk(bytes.data(), bytes.size()));
    }
    {
        std::vector<uint8_t> bytes = grouped;
        // One past the last face, as faces run from 0 to 17.
        const uint16_t bad = 18;
        std::memcpy(bytes.data() + groupsAt + 8 + 4 * groups.NumHbLeaves, &bad, 2);
        CollisionMesh m;
        EXPECT_FALSE(m.LoadFromChunk(bytes.data(), bytes.size()));
    }
    {  // A tree naming a group that does not exist.
        std::vector<uint8_t> bytes = grouped;
        // With at most 16 faces to a group, 18 faces need two or more, so a count of 1 leaves the
        // tree naming a group outside the list.
        const uint32_t groupsCount = 1;
        std::memcpy(bytes.data() + groupsAt, &groupsCount, 4);
        CollisionMesh m;
        EXPECT_FALSE(m.LoadFromChunk(bytes.data(), bytes.size()));
    }

    // Every truncation either refuses or loads without its optional tail; none crashes.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CollisionMesh m;
        // The optional chunk takes the last 4 + 4 + 4 + 1 + 18 = 31 bytes. A cut before it damages
        // something required and must fail; a cut at its start or within it loses only the face
        // bytes.
        const bool ok = m.LoadFromChunk(good.data(), cut);
        if (cut < good.size() - (4 + 4 + 4 + 1 + 18))
            EXPECT_FALSE(ok) << cut;
        else
            EXPECT_TRUE(ok && m.FaceData == nullptr) << cut;  // a CMID chunk running past the end is ignored
    }
    // A CMID chunk for another face count is ignored.
    std::vector<uint8_t> other = good;
    const uint32_t count = 17;
    // The chunk's face count lies 23 bytes before the end, ahead of one further byte and the 18
    // face bytes. Set to 17 it disagrees with the mesh's 18 faces, so the mesh loads and the bytes
    // are dropped.
    std::memcpy(other.data() + good.size() - (4 + 1 + 18), &count, 4);
    CollisionMesh m;
    EXPECT_TRUE(m.LoadFromChunk(other.data(), other.size()));
    EXPECT_EQ(m.FaceData, nullptr);
}

TEST(CollisionMesh, RefitLeafGroupTree)
{
    MeshData grid = GridMesh(8, 8, 1.0f, 0.0f);
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.Build(grid.NumFaces(), grid.Faces.data(), uint32_t(grid.Verts.size()), grid.Verts.data(), true,
                           true, 0));
    RayCollider& rc = GetRayCollider();
    rc.m_Culling = false;
    rc.m_ClosestHit = true;
    rc.m_MaxDist = kRayUnbounded;
    RayFaceHit hit;
    // A level ray at height 2 misses the flat grid (the closest hit builds the wide ray tree), misses the
    // flat boxes of the stale trees after a vertex moved, and meets the spike after Refit.
    EXPECT_EQ(rc.Collide({-1, 4.1f, 2}, {1, 0, 0}, mesh, &hit, 1), 0);
    // Makes sure a wide tree exists before the vertex moves; otherwise the last ray could build a
    // fresh one and would not show that Refit deals with the stale one.
    ASSERT_NE(mesh.GetWideRayTree(), nullptr);
    // The grid has 9 vertices a row, so 40 = 4 * 9 + 4 is the one at (4, 4). The mesh borrows this
    // array and sees the change at once; only its boxes are out of date.
    grid.Verts[40].z = 4.0f;  // a spike at (4, 4)
    EXPECT_EQ(rc.Collide({-1, 4.1f, 2}, {1, 0, 0}, mesh, &hit, 1), 0);
    ASSERT_TRUE(mesh.Refit());
    ASSERT_EQ(rc.Collide({-1, 4.1f, 2}, {1, 0, 0}, mesh, &hit, 1), 1);
    // The spike falls from 4 to 0 over one cell, so at height 2 the ray meets its near side about
    // halfway, near x = 3.5. Starting from x = -1, that is a distance of about 4.5.
    EXPECT_GT(hit.Distance, 4.0f);
    EXPECT_LT(hit.Distance, 5.5f);
    // Puts back the collider settings this test changed, as they would otherwise carry over to
    // later users of the same collider.
    rc.m_ClosestHit = false;
    rc.m_Culling = true;
}

}  // namespace
}  // namespace Zint

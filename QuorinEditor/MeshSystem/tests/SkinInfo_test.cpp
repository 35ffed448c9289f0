/*
 * Tests how a skinned mesh is cut into groups that each use a limited palette of bones, how stored
 * palettes are loaded, and how their matrices reach the vertex shader. MakeMesh writes the vertex
 * number into positions and texture coordinates, so copies made by a split can be traced to their
 * source. SplitBonePalettesByFaces changes the mesh and fills the palettes of SkinInfo, while Load
 * fills them from bytes checked against the mesh. One of the two must have succeeded before
 * palettes are read or their matrices built or uploaded.
 */
#include "MeshSystem/SkinInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/device/DeviceState.h"
#include "Platform/d3d9/testing/TestDevice.h"

using namespace Zint;

namespace {

// A mesh of one group; vertex i sits at (i, 0, 0), has uv (i, -i) and its bones from boneSets[i].
SkinMeshData MakeMesh(const std::vector<std::vector<uint16_t>>& boneSets, std::vector<uint16_t> faces,
                      uint32_t bonesPerVertex) {
    SkinMeshData mesh;
    mesh.name = "body";
    mesh.skeletonBones = 40;
    mesh.bonesPerVertex = bonesPerVertex;
    mesh.texChannels.resize(1);
    for (size_t i = 0; i < boneSets.size(); ++i) {
        mesh.positions.insert(mesh.positions.end(), {float(i), 0, 0});
        mesh.normals.insert(mesh.normals.end(), {0, 0, 1});
        mesh.texChannels[0].insert(mesh.texChannels[0].end(), {float(i), -float(i)});
        // A set may name at most four bones, as many as the packed value has slots. They share the
        // weight equally, and places past the set keep their defaults.
        SkinVertexWeights w;
        for (size_t k = 0; k < boneSets[i].size(); ++k) {
            w.bones[k] = boneSets[i][k];
            w.weights[k] = 1.0f / float(boneSets[i].size());
        }
        mesh.weights.push_back(w);
    }
    mesh.faces = std::move(faces);
    // Material 7, then first vertex, vertex count, first face and face count.
    mesh.groups.push_back({7, 0, uint32_t(boneSets.size()), 0, uint32_t(mesh.faces.size() / 3)});
    return mesh;
}

uint8_t Slot(uint32_t packed, int k) {
    // Slots 0, 1 and 2 sit in the red, green and blue bytes of a D3DCOLOR and slot 3 in alpha,
    // which Direct3D 9 hands to a shader as x, y, z and w. For 0x04010203 the slots are 1, 2, 3
    // and 4.
    static const int shift[4] = {16, 8, 0, 24};
    return uint8_t(packed >> shift[k]);
}

}  // namespace

TEST(SkinInfo, GroupWithinPaletteStaysWhole) {
    // Both triangles together use bones 5, 9 and 2, which just fill the palette of 3. Nothing is
    // split, copied or reported, yet the slots are still written.
    SkinMeshData mesh = MakeMesh({{5, 9}, {9, 2}, {2, 5}, {9, 5}}, {0, 1, 2, 2, 1, 3}, 2);
    Zint::Test::ScopedCollect log;
    SkinInfo info;
    ASSERT_TRUE(info.SplitBonePalettesByFaces(mesh, 3));
    EXPECT_FALSE(log.Saw("SkinInfo:"));
    ASSERT_EQ(mesh.groups.size(), 1u);
    EXPECT_EQ(mesh.VertexCount(), 4u);
    EXPECT_EQ(mesh.faces, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    ASSERT_EQ(info.GroupCount(), 1);
    ASSERT_EQ(info.PaletteCount(0), 3);
    EXPECT_EQ(std::vector<uint16_t>(info.Palette(0), info.Palette(0) + 3), (std::vector<uint16_t>{5, 9, 2}));
    // Slots follow the order bones joined the palette: 5 -> 0, 9 -> 1, 2 -> 2.
    EXPECT_EQ(Slot(mesh.weights[0].packed, 0), 0);
    EXPECT_EQ(Slot(mesh.weights[0].packed, 1), 1);
    EXPECT_EQ(Slot(mesh.weights[1].packed, 1), 2);
    // Vertex 3 names bones 9 and 5, which are slots 1 and 0; its two unused places pack as slot 0.
    const uint8_t slots3[4] = {1, 0, 0, 0};
    EXPECT_EQ(mesh.weights[3].packed, PackPaletteSlots(slots3));
}

// A skeleton small enough for one palette takes a one-pass split: it must give what the greedy split
// gives when the used bones fit (the same mesh under a larger skeleton), array for array, with and
// without the cache order, for two groups (the second's vertices partly unused) and bones repeated.
TEST(SkinInfo, SkeletonWithinOnePaletteSplitsAsTheGreedySplit) {
    SkinMeshData base = MakeMesh({{3, 7, 1, 0}, {7, 2}, {11}, {0, 5, 5}, {9, 3}, {2, 4, 6, 8}, {10}, {1, 11}},
                                 {0, 1, 2, 2, 1, 3, 3, 1, 0, 5, 4, 6, 6, 4, 5}, 4);
    // Face corners count from their group's first vertex, so the second group's entries, from 9
    // on, lose 4: corners 5, 4, 6 become 1, 0, 2. Vertex 7 belongs to that group but to no face.
    base.groups = {{7, 0, 4, 0, 3}, {8, 4, 4, 3, 2}};
    for (size_t i = 9; i < base.faces.size(); ++i) base.faces[i] = uint16_t(base.faces[i] - 4);
    Zint::Test::ScopedCollect log;
    for (const bool cacheOrder : {false, true})
        for (const bool ownArrays : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cache order " << cacheOrder << ", own arrays " << ownArrays);
            // Only the skeleton size differs. The greedy copy keeps 40 bones, more than the
            // palette of 12, so it cannot take the one-pass way, although the seven bones used by
            // each group's faces would fit.
            SkinMeshData fits = base, greedy = base;
            fits.skeletonBones = 12;  // every bone fits the palette of 12
            std::vector<uint32_t> fitsFrom, greedyFrom;
            SkinInfo a, b;
            ASSERT_TRUE(a.SplitBonePalettesByFaces(fits, 12, cacheOrder, ownArrays ? &fitsFrom : nullptr));
            ASSERT_TRUE(b.SplitBonePalettesByFaces(greedy, 12, cacheOrder, ownArrays ? &greedyFrom : nullptr));
            // When no array is passed, both vectors stay empty and compare equal.
            EXPECT_EQ(fitsFrom, greedyFrom);
            EXPECT_EQ(fits.faces, greedy.faces);
            EXPECT_EQ(fits.positions, greedy.positions);
            EXPECT_EQ(fits.normals, greedy.normals);
            EXPECT_EQ(fits.texChannels, greedy.texChannels);
            ASSERT_EQ(fits.weights.size(), greedy.weights.size());
            // Compared byte for byte, which takes in the bones, the weights and the packed slots.
            for (size_t v = 0; v < fits.weights.size(); ++v)
                EXPECT_EQ(std::memcmp(&fits.weights[v], &greedy.weights[v], sizeof(SkinVertexWeights)), 0) << v;
            ASSERT_EQ(fits.groups.size(), greedy.groups.size());
            for (size_t g = 0; g < fits.groups.size(); ++g) {
                const SkinMeshGroup &x = fits.groups[g], &y = greedy.groups[g];
                EXPECT_EQ((std::vector<uint32_t>{x.material, x.firstVertex, x.vertexCount, x.firstFace, x.faceCount}),
                          (std::vector<uint32_t>{y.material, y.firstVertex, y.vertexCount, y.firstFace, y.faceCount}));
            }
            ASSERT_EQ(a.GroupCount(), b.GroupCount());
            for (int g = 0; g < a.GroupCount(); ++g)
                EXPECT_EQ(std::vector<uint16_t>(a.Palette(g), a.Palette(g) + a.PaletteCount(g)),
                          std::vector<uint16_t>(b.Palette(g), b.Palette(g) + b.PaletteCount(g)));
        }
}

TEST(SkinInfo, OverflowSplitsAndDuplicatesSharedVertices) {
    // Two triangles sharing vertices 1 and 2; the second needs bone 3, which no longer fits.
    SkinMeshData mesh = MakeMesh({{0}, {1}, {2}, {3}}, {0, 1, 2, 2, 1, 3}, 1);
    Zint::Test::ScopedCollect log;
    SkinInfo info;
    ASSERT_TRUE(info.SplitBonePalettesByFaces(mesh, 3));
    ASSERT_EQ(mesh.groups.size(), 2u);
    EXPECT_EQ(mesh.VertexCount(), 6u);
    const SkinMeshGroup& a = mesh.groups[0];
    const SkinMeshGroup& b = mesh.groups[1];
    EXPECT_EQ(a.material, 7);
    EXPECT_EQ(b.material, 7);
    EXPECT_EQ((std::vector<uint32_t>{a.firstVertex, a.vertexCount, a.firstFace, a.faceCount}),
              (std::vector<uint32_t>{0, 3, 0, 1}));
    EXPECT_EQ((std::vector<uint32_t>{b.firstVertex, b.vertexCount, b.firstFace, b.faceCount}),
              (std::vector<uint32_t>{3, 3, 1, 1}));
    // Both groups read 0, 1, 2 because corners count from the group's first vertex: the second
    // triangle's 2, 1, 3 became new vertices 3, 4 and 5 in the order they were met.
    EXPECT_EQ(mesh.faces, (std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
    // The second group holds copies of vertices 2, 1 and 3, with the second palette's slots.
    EXPECT_EQ(mesh.positions[9], 2.0f);
    // Positions take three floats each, so entry 12 is the x of new vertex 4, copied from vertex
    // 1.
    EXPECT_EQ(mesh.positions[12], 1.0f);
    EXPECT_EQ(mesh.positions[15], 3.0f);
    EXPECT_EQ(mesh.texChannels[0][2 * 5 + 1], -3.0f);
    EXPECT_EQ(mesh.normals.size(), 18u);
    EXPECT_EQ(std::vector<uint16_t>(info.Palette(1), info.Palette(1) + info.PaletteCount(1)),
              (std::vector<uint16_t>{2, 1, 3}));
    EXPECT_EQ(Slot(mesh.weights[3].packed, 0), 0);
    EXPECT_EQ(Slot(mesh.weights[5].packed, 0), 2);
    // The bones array keeps the skeleton's number, 3, while the packed value holds that bone's
    // place in the palette, 2.
    EXPECT_EQ(mesh.weights[5].bones[0], 3);
    EXPECT_TRUE(log.Saw("SkinInfo: Mesh <body> splited, max joints per group (3)"));
    EXPECT_TRUE(log.Saw("SkinInfo: MeshGroups : 1 -> 2"));
    EXPECT_TRUE(log.Saw("SkinInfo: Vertices   : 4 -> 6"));
}

TEST(SkinInfo, SplitRefusesBadMeshesAndLeavesThemUnchanged) {
    struct Case {
        const char* what;
        const char* message;  // empty: refused without a word
        int paletteSize;
        std::function<void(SkinMeshData&)> spoil;
    };
    // The base mesh has 4 vertices, 2 faces and 40 skeleton bones, so the first four cases sit one
    // past the last valid value: corner 4, bone 40, 3 faces and 5 vertices. The palette of 2 fails
    // because a triangle cannot be divided, and the first one needs bones 0, 1 and 2 at once.
    const Case cases[] = {
        {"face corner outside its group", "Bad skinning data", 3, [](SkinMeshData& m) { m.faces[4] = 4; }},
        {"bone outside the skeleton", "Bad skinning data", 3, [](SkinMeshData& m) { m.weights[2].bones[0] = 40; }},
        {"group outside the faces", "Bad skinning data", 3, [](SkinMeshData& m) { m.groups[0].faceCount = 3; }},
        {"group outside the vertices", "Bad skinning data", 3, [](SkinMeshData& m) { m.groups[0].vertexCount = 5; }},
        {"weights missing", "Bad skinning data", 3, [](SkinMeshData& m) { m.weights.pop_back(); }},
        {"uv channel short", "Bad skinning data", 3, [](SkinMeshData& m) { m.texChannels[0].pop_back(); }},
        {"no skeleton", "", 3, [](SkinMeshData& m) { m.skeletonBones = 0; }},
        {"no groups", "", 3, [](SkinMeshData& m) { m.groups.clear(); }},
        {"a face needs more bones than the palette", "needs 3 bones, more than the palette of 2", 2, [](SkinMeshData&) {}},
        {"palette size zero", "Bad bones palette size 0", 0, [](SkinMeshData&) {}},
        {"palette size at the limit", "Bad bones palette size 256", 256, [](SkinMeshData&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinMeshData mesh = MakeMesh({{0}, {1}, {2}, {3}}, {0, 1, 2, 2, 1, 3}, 1);
        c.spoil(mesh);
        // Copied after the spoiling, so the comparison is with the mesh as handed in. A refusal
        // must leave its faces and positions as they were and no palettes in info.
        const SkinMeshData before = mesh;
        Zint::Test::ScopedCollect log;
        SkinInfo info;
        EXPECT_FALSE(info.SplitBonePalettesByFaces(mesh, c.paletteSize));
        if (*c.message) EXPECT_TRUE(log.Saw(c.message));
        else EXPECT_TRUE(log.device.lines.empty());
        EXPECT_EQ(mesh.faces, before.faces);
        EXPECT_EQ(mesh.positions, before.positions);
        EXPECT_EQ(info.GroupCount(), 0);
    }
}

TEST(SkinInfo, SplitRefusesMoreThan32Palettes) {
    // 33 triangles, each with three bones of its own, and a palette of 3: 33 palettes.
    std::vector<std::vector<uint16_t>> bones;
    std::vector<uint16_t> faces;
    for (uint16_t i = 0; i < 99; ++i) {
        // Bones repeat every 36 vertices, so triangle 12 uses bones 0, 1 and 2 just as triangle 0
        // does. Reaching 33 palettes therefore rests on the split not going back to an earlier
        // one; with sharing, 12 would do.
        bones.push_back({uint16_t(i % 36)});
        faces.push_back(i);
    }
    SkinMeshData mesh = MakeMesh(bones, faces, 1);
    mesh.skeletonBones = 36;
    Zint::Test::ScopedCollect log;
    SkinInfo info;
    EXPECT_FALSE(info.SplitBonePalettesByFaces(mesh, 3));
    EXPECT_TRUE(log.Saw("bone palettes, more than 32"));
    EXPECT_EQ(mesh.groups.size(), 1u);
}

namespace {

// INT32_MIN and not a plain -1, so that small negative numbers remain usable as bad input, such as
// the total of -2 in LoadValidatesPalettes.
constexpr int32_t kCounted = INT32_MIN;  // take the count from the array

// Writes the layout that Load reads: the total of bone entries, the number of groups, the bones as
// 16-bit values and one 32-bit count per group, little-endian and without padding. Three bones in
// two groups take 4 + 4 + 6 + 8 = 22 bytes. Passing n or g makes the header disagree with the
// arrays.
std::vector<uint8_t> Payload(std::vector<uint16_t> bones, std::vector<int32_t> counts, int32_t n = kCounted,
                             int32_t g = kCounted) {
    std::vector<uint8_t> out;
    auto i32 = [&](int32_t v) {
        // The conversion to unsigned makes the shift plain for negative values: -2 goes out as FE
        // FF FF FF.
        for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(uint32_t(v) >> s));
    };
    i32(n == kCounted ? int32_t(bones.size()) : n);
    i32(g == kCounted ? int32_t(counts.size()) : g);
    for (uint16_t b : bones) out.insert(out.end(), {uint8_t(b), uint8_t(b >> 8)});
    for (int32_t c : counts) i32(c);
    return out;
}

}  // namespace

TEST(SkinInfo, LoadValidatesPalettes) {
    SkinMeshData mesh = MakeMesh({{0}, {1}, {2}, {3}}, {0, 1, 2, 2, 1, 3}, 1);
    mesh.groups.push_back(mesh.groups[0]);  // two groups
    {
        SkinInfo info;
        // The counts deal out the bones in order: group 0 gets 4 and 3, and group 1 gets 39, the
        // last bone of a skeleton of 40.
        const auto p = Payload({4, 3, 39}, {2, 1});
        ASSERT_TRUE(info.Load(p.data(), p.size(), mesh));
        EXPECT_EQ(info.PaletteCount(0), 2);
        EXPECT_EQ(info.Palette(1)[0], 39);
    }
    {
        // The group table holds 32 palettes.
        SkinMeshData wide = mesh;
        wide.groups.assign(32, mesh.groups[0]);
        SkinInfo info;
        const auto p = Payload(std::vector<uint16_t>(32, 3), std::vector<int32_t>(32, 1));
        ASSERT_TRUE(info.Load(p.data(), p.size(), wide));
        EXPECT_EQ(info.GroupCount(), 32);
        EXPECT_EQ(info.Palette(31)[0], 3);
    }
    std::vector<uint16_t> many(257, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    // The mesh has two groups and 40 bones. Counts of 2 and 2 claim four entries where three
    // exist. The total of 0x7fffffff, at two bytes an entry, is more than a signed 32-bit byte
    // count can hold, so the size check must not wrap. The last payload has three bytes, too few
    // even for the first number.
    std::vector<Case> cases = {
        {"group entries beyond the total", Payload({4, 3, 39}, {2, 2})},
        {"bone outside the skeleton", Payload({4, 40, 1}, {2, 1})},
        {"more than 256 entries in a group", Payload(many, {257, 0})},
        {"negative group entries", Payload({4, 3, 39}, {-1, 1})},
        {"group count other than the mesh's", Payload({4, 3, 39}, {3})},
        {"33 groups", Payload({}, std::vector<int32_t>(33, 0))},
        {"negative total", Payload({}, {0, 0}, -2)},
        {"total beyond the payload", Payload({1}, {0, 0}, 0x7fffffff)},
        {"truncated", Payload({4, 3, 39}, {2})},
        {"header only", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zint::Test::ScopedCollect log;
        SkinInfo info;
        EXPECT_FALSE(info.Load(c.payload.data(), c.payload.size(), mesh));
        EXPECT_TRUE(log.Saw("WARNING: Bad bone palettes of <body>"));
        EXPECT_EQ(info.GroupCount(), 0);
    }
    SkinMeshData noSkeleton = mesh;
    noSkeleton.skeletonBones = 0;
    SkinInfo info;
    // The same payload loads at the top of this test, so the refusal here comes from the missing
    // skeleton alone.
    const auto p = Payload({4, 3, 39}, {2, 1});
    Zint::Test::ScopedCollect log;
    EXPECT_FALSE(info.Load(p.data(), p.size(), noSkeleton));
}

TEST(SkinInfo, PaletteMatricesAreTransposedColumnsOfTheMappedBones) {
    SkinMeshData mesh = MakeMesh({{0}, {1}, {2}, {3}}, {0, 1, 2, 2, 1, 3}, 1);
    mesh.groups.push_back(mesh.groups[0]);
    SkinInfo info;
    const auto p = Payload({1, 0, 1}, {1, 2});
    ASSERT_TRUE(info.Load(p.data(), p.size(), mesh));
    // Element i of bone b holds b * 100 + i, so an output value names its source: 104 is bone 1,
    // row 1, column 0.
    float bones[2][16];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 16; ++i) bones[b][i] = float(b * 100 + i);
    // Filled with -1, a value no bone holds, so a write past the first bone's 12 floats would show
    // at out[12].
    std::vector<float> out(SkinInfo::kMatrixFloats, -1);
    // The result counts rows of four floats, three for each bone. The fourth column, here 103,
    // 107, 111 and 115, is left out; in an affine matrix it is always 0, 0, 0, 1.
    ASSERT_EQ(info.BuildPaletteMatrices(0, bones, 2, out.data()), 3);
    // Row r of the output is column r of the matrix: m[0][r], m[1][r], m[2][r], m[3][r].
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 12),
              (std::vector<float>{100, 104, 108, 112, 101, 105, 109, 113, 102, 106, 110, 114}));
    EXPECT_EQ(out[12], -1);
    EXPECT_EQ(info.BuildPaletteMatrices(1, bones, 2, out.data()), 6);
    EXPECT_EQ(info.BuildPaletteMatrices(1, bones, 1, out.data()), 0);  // bone 1 outside the matrices
    // Groups run from 0 to 1 here, so group 2 gives 0 rows.
    EXPECT_EQ(info.BuildPaletteMatrices(2, bones, 2, out.data()), 0);
}

class SkinInfoUpload : public Zint::D3D9::Testing::DeviceTest {};

TEST_F(SkinInfoUpload, PaletteMatricesReachTheVertexShaderConstants) {
    SkinMeshData mesh = MakeMesh({{0}, {1}, {2}, {3}}, {0, 1, 2, 2, 1, 3}, 1);
    SkinInfo info;
    const auto p = Payload({1, 0}, {2});
    ASSERT_TRUE(info.Load(p.data(), p.size(), mesh));
    float bones[2][16];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 16; ++i) bones[b][i] = float(b * 100 + i);
    // Starts at constant register 10 and takes three registers per bone. Palette order decides the
    // place, not the bone number: bone 1 fills registers 10 to 12, bone 0 fills 13 to 15, and
    // register 16 must stay untouched.
    ASSERT_EQ(info.UploadPaletteMatrices(10, 0, m_device, bones, 2), D3D_OK);
    const auto& c = m_soft->State().vsConstF;
    EXPECT_EQ(c[10][1], 104.0f);  // bone 1 first: its first column
    EXPECT_EQ(c[12][3], 114.0f);
    EXPECT_EQ(c[13][0], 0.0f);    // bone 0 next
    EXPECT_EQ(c[15][3], 14.0f);
    EXPECT_EQ(c[16][0], 0.0f);
    // The cases for which BuildPaletteMatrices gives 0 rows come out as E_FAIL here: one matrix
    // for a palette that needs bone 1, and group 3 of a mesh with a single group.
    EXPECT_EQ(info.UploadPaletteMatrices(10, 0, m_device, bones, 1), E_FAIL);
    EXPECT_EQ(info.UploadPaletteMatrices(10, 3, m_device, bones, 2), E_FAIL);
}

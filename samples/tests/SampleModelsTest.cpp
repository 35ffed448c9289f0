// The sample models read back through the mesh system's reader with their collision sets, and their
// textures are there.
#include "SampleModels.h"

#include "Collision/CollisionMesh.h"
#include "Collision/CollisionTree.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Zint {
namespace {

// Keyed by archive entry name, with backslashes, so the tests can look up models and textures
// alike.
std::map<std::string, std::string> Files()
{
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : SampleModelFiles())
        files[name] = bytes;
    return files;
}

// Copies the bytes because `at` need not be aligned. The value comes out in the host's byte order,
// and the caller has to make sure that four bytes are there.
uint32_t U32At(const std::string& s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST(SampleModels, EachModelReadsAsClosedBoxesWoundAgainstTheirNormalsWithATextureThatIsThere)
{
    const auto files = Files();
    // The name a level uses, the archive entry it must match, the number of boxes and the expected
    // height range.
    const struct {
        const char* name;
        const char* entry;
        size_t boxes;
        float minY, maxY;
    } kCases[] = {
        {kSampleSlabModel, "Models\\slab.zmf", 1, -12.0f, 0.0f},
        {kSampleColumnModel, "Models\\column.zmf", 3, 0.0f, 60.0f},
        {kSampleCrateModel, "Models\\crate.zmf", 1, 0.0f, 20.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT leaves the whole test, so later models go unchecked; a failed EXPECT
        // carries on.
        ASSERT_EQ(files.count(c.entry), 1u);
        const std::string& bytes = files.at(c.entry);
        EXPECT_EQ(bytes, SampleModelFile(c.name));
        ZmfModelData model;
        ASSERT_TRUE(ZmfReadModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c.name, model));
        ASSERT_EQ(model.nodes.size(), 1u);
        const ZmfNodeRecord& node = model.nodes[0];
        // Each of a box's six sides has four vertices of its own, since corners shared between
        // sides could not hold different normals, and two triangles. The three boxes of the column
        // make 72 vertices and 36 faces.
        EXPECT_EQ(node.vertexCount, 24 * c.boxes);
        EXPECT_EQ(node.faceCount, 12 * c.boxes);
        ASSERT_EQ(node.normals.size(), node.positions.size());
        EXPECT_FLOAT_EQ(model.boxMin[1], c.minY);
        EXPECT_FLOAT_EQ(model.boxMax[1], c.maxY);
        // Every face is wound so that (v1 - v0) x (v2 - v0) runs along its vertices' normal: the side
        // the view draws faces the outside of its box.
        ASSERT_EQ(node.faces.size(), size_t(node.faceCount) * 3);
        for (size_t f = 0; f < node.faceCount; ++f) {
            const float* p[3];
            for (int k = 0; k < 3; ++k)
                p[k] = &node.positions[size_t(node.faces[f * 3 + size_t(k)]) * 3];
            const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float* stored = &node.normals[size_t(node.faces[f * 3]) * 3];
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle without area has no direction, and the division below would be by zero.
            ASSERT_GT(length, 0.0f) << "face " << f;
            // The dot product over the cross product's length is 1 when the stored normal is of
            // unit length and points the same way; opposite winding would give -1.
            EXPECT_NEAR((n[0] * stored[0] + n[1] * stored[1] + n[2] * stored[2]) / length, 1.0f, 1e-5f) << "face " << f;
        }
        // A second channel of lightmap coordinates: each side of a box covers a rectangle of the
        // unit square that no other side overlaps.
        ASSERT_EQ(node.texChannels, 2);
        const auto& lightmap = node.texCoords[1];
        ASSERT_EQ(lightmap.size(), size_t(node.vertexCount) * 2);
        struct Rect {
            // Starts inside out and beyond the unit square, so the first vertex sets all four
            // edges.
            float u0 = 2, v0 = 2, u1 = -1, v1 = -1;
        };
        // Relies on the four vertices of a side being stored one after another: vertices 0 to 3
        // are side 0, 4 to 7 side 1, and the column has 18 sides.
        std::vector<Rect> rects(node.vertexCount / 4);
        for (size_t v = 0; v < node.vertexCount; ++v) {
            const float u = lightmap[v * 2], w = lightmap[v * 2 + 1];
            ASSERT_TRUE(u >= 0 && u <= 1 && w >= 0 && w <= 1) << "vertex " << v;
            Rect& r = rects[v / 4];
            // The new rectangle is built in full from the old edges before it is assigned, so r
            // can stand on both sides.
            r = {std::min(r.u0, u), std::min(r.v0, w), std::max(r.u1, u), std::max(r.v1, w)};
        }
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_GT(rects[i].u1 - rects[i].u0, 0.05f) << "side " << i;
            for (size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_TRUE(rects[i].u1 <= rects[j].u0 || rects[j].u1 <= rects[i].u0 || rects[i].v1 <= rects[j].v0 ||
                            rects[j].v1 <= rects[i].v0)
                    << "sides " << i << " and " << j << " overlap";
        }
        // Two collision sets, each the whole closed mesh with its tree: the AI generators take a brush
        // of the model for a solid.
        ASSERT_EQ(model.collisionSets.size(), size_t(kSampleCollisionSets));
        for (const auto& set : model.collisionSets) {
            ASSERT_EQ(set.size(), 1u);
            const CollisionMesh* mesh = set[0].collision.get();
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->NumFaces, node.faceCount);
            EXPECT_EQ(mesh->NumVerts, node.vertexCount);
            ASSERT_NE(mesh->GetTree(), nullptr);
            // A binary tree with one face in each leaf has one inner node fewer than leaves: 23
            // nodes for the 12 faces of a single box, 71 for the column's 36.
            EXPECT_EQ(mesh->GetTree()->GetNumNodes(), 2 * node.faceCount - 1);
        }
        // One skin of one material whose diffuse texture is one of the sample files.
        ASSERT_EQ(model.skinSet.size(), 1u);
        const Material* material = model.skinSet[0]->GetMaterial(0);
        ASSERT_NE(material, nullptr);
        const char* texture = material->GetTextureName(0);
        ASSERT_NE(texture, nullptr);
        const std::string prefix = "textures:";
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the name begins with the prefix.
        ASSERT_EQ(std::string(texture).rfind(prefix, 0), 0u) << texture;
        // Turns the material's name into an archive entry: "textures:crate.bmp" becomes
        // "Textures\crate.bmp".
        EXPECT_EQ(files.count("Textures\\" + std::string(texture).substr(prefix.size())), 1u) << texture;
    }
    // An unknown model name gives empty bytes rather than an error.
    EXPECT_TRUE(SampleModelFile("none.zmf").empty());
}

TEST(SampleModels, TexturesAreWholeSixtyFourSquareBitmaps)
{
    for (const char* entry : {"Textures\\stone.bmp", "Textures\\crate.bmp"}) {
        SCOPED_TRACE(entry);
        const auto files = Files();
        ASSERT_EQ(files.count(entry), 1u);
        const std::string& bmp = files.at(entry);
        // The header reads below need these 54 bytes, 14 of file header and 40 of info header,
        // which is also where the pixels start.
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(U32At(bmp, 2), bmp.size());
        EXPECT_EQ(U32At(bmp, 10), 54u);
        EXPECT_EQ(U32At(bmp, 18), 64u);
        EXPECT_EQ(U32At(bmp, 22), 64u);
        // Two 16-bit fields read as one: 1 plane in the low half, 24 bits a pixel in the high
        // half.
        EXPECT_EQ(U32At(bmp, 26), 1u | 24u << 16);
        // A row is 64 * 3 = 192 bytes, already a multiple of four, so there is no row padding to
        // count.
        EXPECT_EQ(bmp.size(), 54u + 64u * 64u * 3u);
    }
}

} // namespace
} // namespace Zint

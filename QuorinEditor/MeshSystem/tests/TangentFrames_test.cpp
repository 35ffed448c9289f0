#include "MeshSystem/TangentFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Zint;

namespace {

// A unit quad in the y = 0 plane, normals up: vertex i at corner i, with the given mapping.
std::vector<TangentVertex> FlatQuad(const float (&uv)[4][2])
{
    const Vector3 corners[4] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 1)};
    std::vector<TangentVertex> v(4);
    for (int i = 0; i < 4; ++i) {
        v[size_t(i)].position = corners[i];
        v[size_t(i)].normal = Vector3(0, 1, 0);
        v[size_t(i)].s = uv[i][0];
        v[size_t(i)].t = uv[i][1];
    }
    return v;
}

} // namespace

// A face whose mapping is degenerate takes its vertices' handedness from the mapped faces, wherever it
// comes in the face list, adds nothing to their tangents and splits no vertex; a mirrored face splits
// the vertices it shares.
TEST(TangentFrames, UnmappedFacesFollowTheMappedOnesAndMirroredFacesSplit)
{
    // Face A {0, 1, 2} is mapped; face B {0, 2, 3} has collinear coordinates (no mapping).
    const float unmapped[4][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 2}};
    std::vector<TangentVertex> alone = FlatQuad(unmapped);
    std::vector<uint32_t> aloneFaces = {0, 1, 2}, mapping;
    ASSERT_TRUE(BuildTangentFrames(alone, aloneFaces, mapping, {}));

    struct Case {
        const char* name;
        std::vector<uint32_t> faces;
    };
    const Case cases[] = {
        {"unmapped face last", {0, 1, 2, 0, 2, 3}},
        {"unmapped face first", {0, 2, 3, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TangentVertex> v = FlatQuad(unmapped);
        std::vector<uint32_t> faces = c.faces;
        ASSERT_TRUE(BuildTangentFrames(v, faces, mapping, {}));
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(faces, c.faces);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(mapping[i], i);
        for (int i : {0, 1, 2}) {
            EXPECT_EQ(v[size_t(i)].tangent.x, alone[size_t(i)].tangent.x) << i;
            EXPECT_EQ(v[size_t(i)].tangent.z, alone[size_t(i)].tangent.z) << i;
            EXPECT_EQ(v[size_t(i)].binormal.z, alone[size_t(i)].binormal.z) << i;
        }
        // The vertex of the unmapped face alone still gets a unit frame across its normal.
        EXPECT_NEAR(v[3].tangent.GetLength(), 1.0f, 1e-6f);
        EXPECT_NEAR(v[3].tangent.Dot(v[3].normal), 0.0f, 1e-6f);
    }

    // Face B mirrored against A: the two vertices they share are split, one copy per handedness.
    const float mirrored[4][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
    std::vector<TangentVertex> v = FlatQuad(mirrored);
    std::vector<uint32_t> faces = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(BuildTangentFrames(v, faces, mapping, {}));
    EXPECT_EQ(v.size(), 6u);
    EXPECT_EQ(mapping, (std::vector<uint32_t>{0, 0, 1, 2, 2, 3}));
    EXPECT_NE(faces[3], faces[0]);
    EXPECT_NE(faces[4], faces[2]);
    EXPECT_LT(v[faces[0]].binormal.Dot(v[faces[0]].normal.Cross(v[faces[0]].tangent)) *
                  v[faces[3]].binormal.Dot(v[faces[3]].normal.Cross(v[faces[3]].tangent)),
              0.0f);
}

// The builder on a caller's own interleaved arrays (positions and normals in one record, coordinates
// and faces with their own strides) gives the frames, corners and mapping of the vertex-list form, bit
// for bit, with every option: a mirrored face splits, an unmapped one follows, positions shared.
TEST(TangentFrames, BuilderOnTheCallersArraysMatchesTheVertexList)
{
    // Two quads side by side sharing an edge, the second mirrored in u; vertex 6 repeats vertex 1.
    const float pos[7][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}, {1, 0, 0}};
    const float uv[7][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 1}, {1, 0}};
    const std::vector<uint32_t> faces = {0, 1, 2, 0, 2, 3, 6, 4, 5, 6, 5, 2, 3, 2, 2};
    for (const bool computeNormals : {false, true})
        for (const bool respectSplits : {false, true}) {
            SCOPED_TRACE(testing::Message() << "normals " << computeNormals << ", splits " << respectSplits);
            TangentFrameOptions options;
            options.computeNormals = computeNormals;
            options.respectSplits = respectSplits;
            std::vector<TangentVertex> list(7);
            // The caller's records: position, normal, two padding floats; coordinates; faces of five.
            std::vector<float> records(7 * 8), coords(7 * 2);
            std::vector<uint32_t> own(faces.size() / 3 * 5, 99);
            for (size_t i = 0; i < 7; ++i) {
                list[i].position = Vector3(pos[i][0], pos[i][1], pos[i][2]);
                list[i].normal = Vector3(0.1f * float(i), 1, 0);
                list[i].s = uv[i][0], list[i].t = uv[i][1];
                const float rec[8] = {pos[i][0], pos[i][1], pos[i][2], 0.1f * float(i), 1, 0, 7, 7};
                std::copy(rec, rec + 8, &records[8 * i]);
                coords[2 * i] = uv[i][0], coords[2 * i + 1] = uv[i][1];
            }
            for (size_t f = 0; f < faces.size() / 3; ++f)
                std::copy(&faces[3 * f], &faces[3 * f] + 3, &own[5 * f]);
            std::vector<uint32_t> indices = faces, mapping;
            ASSERT_TRUE(BuildTangentFrames(list, indices, mapping, options));

            TangentFrameBuilder builder;
            TangentFrameBuilder::MeshView view;
            view.positions = records.data();
            view.normals = records.data() + 3;
            view.positionStride = view.normalStride = 8;
            view.uvs = coords.data();
            view.vertexCount = 7;
            view.corners = own.data();
            view.faceStride = 5;
            view.faceCount = faces.size() / 3;
            ASSERT_TRUE(builder.Build(view, options));
            ASSERT_EQ(builder.Mapping(), mapping);
            for (size_t f = 0; f < faces.size() / 3; ++f)
                for (size_t k = 0; k < 5; ++k)
                    EXPECT_EQ(own[5 * f + k], k < 3 ? indices[3 * f + k] : 99u) << f;
            std::vector<float> normals(3 * mapping.size()), tangents(4 * mapping.size()), binormals(3 * mapping.size());
            for (size_t o = 0; o < mapping.size(); ++o)
                std::copy(&records[8 * mapping[o] + 3], &records[8 * mapping[o] + 6], &normals[3 * o]);
            builder.Write(normals.data(), 3, tangents.data(), 4, binormals.data(), 3);
            for (size_t o = 0; o < mapping.size(); ++o) {
                const TangentVertex& v = list[o];
                const float expect[9] = {v.normal.x, v.normal.y, v.normal.z, v.tangent.x, v.tangent.y,
                                         v.tangent.z, v.binormal.x, v.binormal.y, v.binormal.z};
                const float got[9] = {normals[3 * o], normals[3 * o + 1], normals[3 * o + 2], tangents[4 * o],
                                      tangents[4 * o + 1], tangents[4 * o + 2], binormals[3 * o],
                                      binormals[3 * o + 1], binormals[3 * o + 2]};
                for (int k = 0; k < 9; ++k)
                    EXPECT_EQ(std::memcmp(&got[k], &expect[k], 4), 0) << o << " " << k;
            }
            EXPECT_GT(mapping.size(), 7u);  // the mirrored quad split its shared vertices

            // A corner out of range: refused, the corners untouched.
            std::vector<uint32_t> bad = {0, 1, 7};
            view.corners = bad.data();
            view.faceStride = 3;
            view.faceCount = 1;
            EXPECT_FALSE(builder.Build(view, options));
            EXPECT_EQ(bad, (std::vector<uint32_t>{0, 1, 7}));
        }
}

#include "MeshSystem/TangentFrames.h"

#include <gtest/gtest.h>

#include <cmath>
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

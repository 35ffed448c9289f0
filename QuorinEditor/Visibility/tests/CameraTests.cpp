// The camera: projection and view, the frustum planes and their tests, the file record and the export.
#include "Visibility/Camera.h"

#include "Kernel/MemoryExporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Zint {
namespace {

// Checks a Camera through its public calls: matrices, frustum planes, visibility tests, file
// record and export. Each test builds its own cameras, so the tests share no state. Setters mark
// the view or projection dirty, a view rebuild clears the marks and refreshes the planes, and the
// expectations are read after that. The helpers fetch a camera's written record as bytes and
// compare matrices and vectors within a tolerance; FileCloser closes a temporary file when its
// owner goes out of scope.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The file is new, so the position after Write is the record's length and sizes the buffer.
std::vector<uint8_t> WrittenBytes(const Camera& camera)
{
    File file(std::tmpfile());
    EXPECT_TRUE(camera.Write(file.get()));
    std::vector<uint8_t> bytes(size_t(std::ftell(file.get())));
    // A stream needs a repositioning between writing and reading; this one also returns to the
    // record's first byte.
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

// EXPECT rather than ASSERT, so one run lists each differing element with its row and column.
void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

void ExpectVectorNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Camera, NewCameraAtTheOriginLooksAlongZ)
{
    Camera camera;
    EXPECT_TRUE(camera.IsViewDirty());
    // Fetching the view matrix rebuilds the view, so the dirty checks must stand on either side of
    // this call. The projection is clean afterwards too.
    EXPECT_EQ(camera.GetViewMatrix(), Matrix());
    EXPECT_FALSE(camera.IsViewDirty());
    EXPECT_FALSE(camera.IsProjectionDirty());

    // Normals point into the frustum and a negative distance means outside. For z = 500 the near
    // plane gives 500 - 100 = 400 and the far plane -500 + 100000 = 99500, both inside.
    const Plane* p = camera.GetPlanes();
    ExpectVectorNear(p[Camera::kPlaneNear].normal, {0, 0, 1});
    EXPECT_FLOAT_EQ(p[Camera::kPlaneNear].d, -100.0f);
    ExpectVectorNear(p[Camera::kPlaneFar].normal, {0, 0, -1});
    EXPECT_FLOAT_EQ(p[Camera::kPlaneFar].d, 100000.0f);
    EXPECT_GT(p[Camera::kPlaneLeft].normal.x, 0.0f);
    EXPECT_LT(p[Camera::kPlaneRight].normal.x, 0.0f);
    EXPECT_LT(p[Camera::kPlaneTop].normal.y, 0.0f);
    EXPECT_GT(p[Camera::kPlaneBottom].normal.y, 0.0f);
    for (int i = Camera::kPlaneLeft; i < Camera::kPlaneCount; ++i)
        EXPECT_NEAR(p[i].normal.GetLength(), 1.0f, 1e-6f) << i;

    // Perspective: _11 = aspect / tan(fov / 2), _22 = 1 / tan(fov / 2).
    const Matrix& proj = camera.GetProjectionMatrix();
    // 0.7853982 is 45 degrees in radians, so c is about 2.414 and _11 about 1.811. The depth terms
    // map near to 0 and far to 1: at z = 100, 100 * 1.001001 - 100.1001 is 0.
    const float c = 1.0f / std::tan(0.7853982f / 2.0f);
    EXPECT_FLOAT_EQ(proj.m[0][0], 0.75f * c);
    EXPECT_FLOAT_EQ(proj.m[1][1], c);
    EXPECT_FLOAT_EQ(proj.m[2][2], 100000.0f / (100000.0f - 100.0f));
    EXPECT_FLOAT_EQ(proj.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(proj.m[3][2], -100000.0f / (100000.0f - 100.0f) * 100.0f);
    EXPECT_EQ(proj.m[3][3], 0.0f);
}

TEST(Camera, OrthographicProjectionUsesTheSine)
{
    Camera camera;
    camera.SetProjectionKind(Camera::kOrthographic);
    // At 90 degrees the half angle's sine is 0.7071 but its tangent is 1, so a projection using
    // the tangent would give 0.01 for _22 instead of the expected 0.01414.
    camera.SetFovDegrees(90.0f);
    const Matrix& proj = camera.GetProjectionMatrix();
    EXPECT_FLOAT_EQ(proj.m[1][1], 1.0f / (100.0f * std::sin(float(M_PI) / 4.0f)));
    EXPECT_FLOAT_EQ(proj.m[0][0], 1.0f / (100.0f * std::sin(float(M_PI) / 4.0f) / 0.75f));
    // Depth is linear here, (z - 100) / 99900, and w stays 1 because _34 is 0 and _44 is 1.
    EXPECT_FLOAT_EQ(proj.m[2][2], 1.0f / (100000.0f - 100.0f));
    EXPECT_FLOAT_EQ(proj.m[3][2], 100.0f / (100.0f - 100000.0f));
    EXPECT_EQ(proj.m[3][3], 1.0f);
    EXPECT_EQ(proj.m[2][3], 0.0f);
}

// One point against the default camera (near 100, far 100000, fov 45 degrees, aspect 0.75) and the first
// plane that rejects it.
TEST(Camera, PointsAndBoxesAreRejectedByTheirFirstPlane)
{
    struct Case {
        Vector3 point;
        int plane;   // -1: visible
    };
    // At z = 500 the half height is 500 * tan(22.5 degrees), about 207, and the half width 207 /
    // 0.75, about 276. So 250 is inside sideways but outside upwards. (-1000, 0, 50) fails both
    // near and left and reports 0, as near is tested first.
    const Case cases[] = {
        {{0, 0, 500}, -1},    {{0, 0, 50}, 0},       {{0, 0, 200000}, 1},  {{-1000, 0, 500}, 2},
        {{1000, 0, 500}, 3},  {{0, 1000, 500}, 4},   {{0, -1000, 500}, 5}, {{0, 0, 100}, -1},
        {{-1000, 0, 50}, 0},  {{250, 0, 500}, -1},   {{0, 250, 500}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        // A new camera for each case is still dirty, so the query has to answer correctly without
        // a prior UpdateView.
        Camera camera;
        // The index is written only on rejection: a visible point must leave the -1 in place.
        int plane = -1;
        EXPECT_EQ(camera.IsPointSetVisible(&c.point, 1, &plane), c.plane < 0);
        EXPECT_EQ(plane, c.plane);
        // A box shrunk to the point answers the same.
        const Box3 box(c.point, c.point);
        // Reset, or the point query's index could pass for the box query's answer.
        plane = -1;
        EXPECT_EQ(camera.IsBoxVisible(box, &plane), c.plane < 0);
        EXPECT_EQ(plane, c.plane);
    }
    Camera camera;
    int plane = -1;
    // An empty set counts as wholly outside the first plane, so it is rejected with index 0.
    EXPECT_FALSE(camera.IsPointSetVisible(nullptr, 0, &plane));
    EXPECT_EQ(plane, 0);
    // A set is visible while no single plane has every point outside it.
    const Vector3 spread[] = {{-1000, 0, 500}, {1000, 0, 500}};
    // Each point alone is rejected, one by the left plane and one by the right, but neither plane
    // rejects both.
    EXPECT_TRUE(camera.IsPointSetVisible(spread, 2));
    // A box with all eight corners exactly on the near plane is not rejected; one just before it is.
    EXPECT_TRUE(camera.IsBoxVisible(Box3({-1, -1, 100}, {1, 1, 100})));
    EXPECT_FALSE(camera.IsBoxVisible(Box3({-1, -1, 99.99f}, {1, 1, 99.99f}), &plane));
    EXPECT_EQ(plane, 0);
    // Larger than the frustum: visible.
    EXPECT_TRUE(camera.IsBoxVisible(Box3({-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f})));
}

TEST(Camera, BoxTestAgreesWithAllEightCorners)
{
    Camera camera;
    camera.SetMode(Camera::kModeTarget);
    camera.SetPosition(10, 20, 30);
    camera.SetTarget({200, -50, 400});
    camera.SetAngles(0.1f, -0.2f, 0.3f);
    camera.SetNearPlane(5.0f);
    camera.SetFarPlane(800.0f);
    // The reference loop reads the planes before the first box query, so they must be current by
    // now.
    camera.UpdateView();
    uint32_t seed = 1;
    // A generator with a fixed seed, so a failing index can be reproduced. The unsigned product
    // wraps, and the upper 24 bits fit a float exactly, giving values from 0 up to but not
    // including 1; the first is about 0.236.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 5000; ++i) {
        // Minimum corners lie in -1000 to 1000 and edges are shorter than 300, so boxes fall
        // inside, outside and across the planes.
        const Vector3 mn(next() * 2000 - 1000, next() * 2000 - 1000, next() * 2000 - 1000);
        const Box3 box(mn, mn + Vector3(next(), next(), next()) * 300.0f);
        Vector3 corners[8];
        box.GetCorners(corners);
        int expected = -1;
        // The expected index is the first plane with all eight corners outside. The sign bit
        // decides, so a distance of +0 is inside while -0 is outside.
        for (int p = 0; p < Camera::kPlaneCount && expected < 0; ++p) {
            bool allOut = true;
            for (const Vector3& c : corners)
                allOut = allOut && std::signbit(camera.GetPlane(p).Distance(c));
            if (allOut)
                expected = p;
        }
        int plane = -1;
        ASSERT_EQ(camera.IsBoxVisible(box, &plane), expected < 0) << i;
        ASSERT_EQ(plane, expected) << i;
    }
}

TEST(Camera, TargetMode)
{
    Camera camera;
    camera.SetMode(Camera::kModeTarget);
    camera.SetPosition(1, 2, 3);
    // The target on the position: zero forward and distance.
    camera.SetTarget({1, 2, 3});
    // The direction has no length here, so it must come out as zero and not as the NaN of a
    // division by zero.
    EXPECT_EQ(camera.GetForward(), Vector3(0, 0, 0));
    EXPECT_EQ(camera.GetDistance(), 0.0f);

    camera.SetTarget({1, 2, 13});
    ExpectVectorNear(camera.GetForward(), {0, 0, 1});
    EXPECT_FLOAT_EQ(camera.GetDistance(), 10.0f);
    // In target mode a new position turns the camera to the target.
    camera.SetPosition(1, 12, 3);
    // The offset to the target is now (0, -10, 10), of length about 14.14.
    EXPECT_FLOAT_EQ(camera.GetDistance(), std::sqrt(200.0f));
    ExpectVectorNear(camera.GetForward(), Vector3(0, -10, 10) / std::sqrt(200.0f));
    // With zero angles the view looks exactly along forward: the target is straight ahead.
    const Vector3 ahead = camera.GetViewMatrix().TransformPoint({1, 2, 13});
    ExpectVectorNear(ahead, {0, 0, std::sqrt(200.0f)}, 1e-4f);
    ExpectVectorNear(camera.GetRight(), {1, 0, 0});

    // In axes mode it does not.
    Camera axes;
    axes.SetTarget({0, 0, 10});
    // Taken as a copy before the move, since the check compares the direction across it.
    const Vector3 before = axes.GetForward();
    axes.SetPosition(5, 0, 0);
    EXPECT_EQ(axes.GetForward(), before);
}

TEST(Camera, AxesModeTurnsByTheAnglesOnce)
{
    Camera camera;
    camera.SetPosition(0, 0, 0);
    camera.SetAngles(0, float(M_PI) / 2.0f, 0);
    camera.UpdateView();
    // A quarter turn of heading: forward becomes +X and right -Z.
    ExpectVectorNear(camera.GetForward(), {1, 0, 0});
    ExpectVectorNear(camera.GetRight(), {0, 0, -1});
    ExpectVectorNear(camera.GetUp(), {0, 1, 0});
    // Once applied, the angles are recorded as such; that is what keeps a later rebuild from
    // turning the axes again.
    EXPECT_EQ(camera.GetAppliedAngles(), camera.GetAngles());
    // Marking the view dirty again does not turn it a second time.
    camera.SetPosition(0, 0, 1);
    // A second quarter turn would have made forward (0, 0, -1).
    camera.UpdateView();
    ExpectVectorNear(camera.GetForward(), {1, 0, 0});
    // The near plane faces forward.
    ExpectVectorNear(camera.GetPlane(Camera::kPlaneNear).normal, {1, 0, 0});

    // Far below zero: the position is scaled in the view.
    Camera scaled;
    scaled.SetPosition(10, 20, 30);
    scaled.SetPositionScale({2, 2, 2});
    scaled.SetFarPlane(-5.0f);
    // An unturned view translates by minus the position, so z = 30 scaled by 2 gives -60 rather
    // than -30.
    EXPECT_FLOAT_EQ(scaled.GetViewMatrix().m[3][2], -60.0f);
}

TEST(Camera, ProjectionChangeAloneLeavesTheView)
{
    Camera camera;
    camera.UpdateView();
    // A copy, because the camera's own plane is overwritten by the later rebuild.
    const Plane left = camera.GetPlane(Camera::kPlaneLeft);
    camera.SetFovDegrees(90.0f);
    EXPECT_TRUE(camera.IsProjectionDirty());
    EXPECT_FALSE(camera.IsViewDirty());
    EXPECT_EQ(camera.GetPlane(Camera::kPlaneLeft).normal, left.normal);
    // The planes take the new factors at the next view rebuild.
    camera.SetPosition(0, 0, 1);
    camera.UpdateView();
    // Moving the camera does not change a plane's normal, so the difference can only come from the
    // new field of view.
    EXPECT_NE(camera.GetPlane(Camera::kPlaneLeft).normal, left.normal);
    EXPECT_FALSE(camera.IsProjectionDirty());
    // Setting an equal value marks nothing.
    camera.SetFovDegrees(90.0f);
    camera.SetPosition(0, 0, 1);
    EXPECT_FALSE(camera.IsProjectionDirty());
    EXPECT_FALSE(camera.IsViewDirty());
}

TEST(Camera, SetMatricesAndViewDirection)
{
    Camera camera;
    camera.SetPosition(5, 0, 0);
    camera.UpdateView();
    const Plane nearBefore = camera.GetPlane(Camera::kPlaneNear);
    Matrix view;
    view.SetRotationY(1.0f);
    // Without recompute the planes stay as they were.
    camera.SetMatrices(view, camera.GetProjectionMatrix(), false);
    EXPECT_EQ(camera.GetPlane(Camera::kPlaneNear).normal, nearBefore.normal);
    // A rebuild from position and axes would replace the supplied matrix, so getting it back
    // unchanged shows that none ran.
    EXPECT_EQ(camera.GetViewMatrix(), view);

    // Each cube face: the near plane faces the direction, at near from the position.
    const Vector3 faces[][2] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                                {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    // The position is still (5, 0, 0), so for the +X face the point on the near plane is (105, 0,
    // 0) and the one behind is (-495, 0, 0).
    for (const auto& face : faces) {
        SCOPED_TRACE(testing::Message() << face[0].x << face[0].y << face[0].z);
        camera.SetViewDirection(face[0], face[1]);
        EXPECT_FALSE(camera.IsViewDirty());
        ExpectVectorNear(camera.GetPlane(Camera::kPlaneNear).normal, face[0]);
        const Vector3 onNear = camera.GetPosition() + face[0] * 100.0f;
        EXPECT_NEAR(camera.GetPlane(Camera::kPlaneNear).Distance(onNear), 0.0f, 1e-3f);
        EXPECT_TRUE(camera.IsPointSetVisible(&onNear, 1));
        const Vector3 behind = camera.GetPosition() - face[0] * 500.0f;
        EXPECT_FALSE(camera.IsPointSetVisible(&behind, 1));
        // Right is up cross forward: for +X with up +Y that is (0, 0, -1). The components are 0 or
        // 1 in size, so the comparison can be exact.
        EXPECT_EQ(camera.GetRight(), face[1].Cross(face[0]));
    }
}

TEST(Camera, RecordsRoundTripInBothModes)
{
    struct Case {
        uint32_t mode;
        size_t size;
    };
    // Mode 7 is neither named mode: it must be stored unchanged but use the shorter axes layout.
    const Case cases[] = {{Camera::kModeAxes, Camera::kRecordSizeAxes}, {Camera::kModeTarget, Camera::kRecordSizeTarget},
                          {7u, Camera::kRecordSizeAxes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Camera camera;
        camera.SetMode(c.mode);
        camera.SetPosition(10, 20, -30);
        camera.SetTarget({100, 0, 50});
        camera.SetAngles(0.25f, -0.5f, 0.125f);
        camera.SetNearPlane(2.0f);
        camera.SetFarPlane(5000.0f);
        camera.SetAspect(0.5625f);
        camera.SetFovDegrees(70.0f);
        camera.UpdateView();

        const std::vector<uint8_t> bytes = WrittenBytes(camera);
        ASSERT_EQ(bytes.size(), c.size);
        // Fields are little-endian: 10.0f is 0x41200000, stored as 00 00 20 41, and is the
        // position's x.
        const uint8_t head[] = {uint8_t(c.mode), 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x20, 0x41};   // mode, kind, 10.0f
        EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);

        // The export writes the same fields in the same order.
        MemoryExporter exporter;
        camera.Export(exporter);
        EXPECT_EQ(exporter.GetBytes(), bytes);

        File file(std::tmpfile());
        ASSERT_TRUE(camera.Write(file.get()));
        std::rewind(file.get());
        Camera read;
        ASSERT_TRUE(read.Read(file.get()));
        // Read must stop exactly at the record's end, so that data following it in a stream stays
        // readable.
        EXPECT_EQ(std::ftell(file.get()), long(c.size));
        EXPECT_TRUE(read.IsViewDirty());
        EXPECT_TRUE(read.IsProjectionDirty());
        // The stored axes already include the turn, so the angles must count as applied or the
        // next rebuild would turn them twice.
        EXPECT_EQ(read.GetAppliedAngles(), read.GetAngles());
        EXPECT_EQ(read.GetMode(), c.mode);
        // This fetch rebuilds the dirty view, which the plane comparison below depends on.
        ExpectMatrixNear(read.GetViewMatrix(), camera.GetViewMatrix(), 1e-4f);
        ExpectMatrixNear(read.GetProjectionMatrix(), camera.GetProjectionMatrix());
        for (int p = 0; p < Camera::kPlaneCount; ++p)
            ExpectVectorNear(read.GetPlane(p).normal, camera.GetPlane(p).normal, 1e-4f);
    }
}

TEST(Camera, ShortRecordLeavesTheCameraAsItWas)
{
    Camera source;
    source.SetPosition(1, 2, 3);
    const std::vector<uint8_t> bytes = WrittenBytes(source);
    // An empty file, a cut inside the first field, one right after it, one further on, and one a
    // single byte short.
    const size_t cuts[] = {0, 3, 4, 40, bytes.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        File file(std::tmpfile());
        std::fwrite(bytes.data(), 1, cut, file.get());
        std::rewind(file.get());
        Camera camera;
        camera.SetPosition(7, 8, 9);
        // Clears the dirty mark, so the check after the failed read can tell whether Read touched
        // the camera.
        camera.UpdateView();
        EXPECT_FALSE(camera.Read(file.get()));
        EXPECT_EQ(camera.GetPosition(), Vector3(7, 8, 9));
        EXPECT_FALSE(camera.IsViewDirty());
    }
    Camera camera;
    EXPECT_FALSE(camera.Read(nullptr));
    EXPECT_FALSE(camera.Write(nullptr));
}

} // namespace
} // namespace Zint

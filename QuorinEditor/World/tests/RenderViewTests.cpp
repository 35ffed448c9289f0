// The render view and the camera controller: the view-type table, dolly and zoom limits, framing a
// box, rectangle boxes and pick rays checked against the view's own projection, the camera file, and
// keyboard, wheel, look and orbit movement with the key state injected.
#include "World/tests/SelectionFixture.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/Keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace Zint::Test {
namespace {

constexpr float kEps = 1e-3f;

void ExpectNear(const Vector3& a, const Vector3& b, const char* what, float eps = kEps)
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// The viewport state is set globally, not on one view, so setup gives a screen of 800 by 600 with
// the cursor at (600, 150), and teardown puts a default state back for the tests that follow.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override { SetViewportState({800, 600, true, 600, 150, 800, 600}); }
    void TearDown() override { SetViewportState({}); }

    // The point's place on the screen in normalised device coordinates (y up).
    static void Project(RenderView& view, const Vector3& p, float& nx, float& ny)
    {
        // Works from the camera's own matrices, which gives the rectangle and ray tests a second
        // way to compute a screen place.
        Camera& cam = *view.GetCamera();
        const Vector3 v = cam.GetViewMatrix().TransformPoint(p);
        const Matrix& proj = cam.GetProjectionMatrix();
        // Perspective shrinks with depth and divides by it; an orthographic place does not depend
        // on depth. A perspective point must lie in front of the eye, as depth 0 would divide by
        // zero.
        const float w = view.IsPerspective() ? v.z : 1.0f;
        nx = v.x * proj.m[0][0] / w;
        ny = v.y * proj.m[1][1] / w;
    }
};

TEST_F(ViewTest, ViewTypeTable)
{
    // In each row right is up cross forward: for the left view (0, 1, 0) cross (1, 0, 0) is (0, 0,
    // -1). The eye stands at half the depth plus the extent, 100000 / 2 + 100 = 50100, on the side
    // opposite to forward.
    const struct {
        int type;
        Vector3 forward, up, right;
        int axis;
        float eye;
    } rows[] = {
        {VIEW_LEFT, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, -50100.0f},
        {VIEW_RIGHT, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 50100.0f},
        {VIEW_TOP, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}, 1, 50100.0f},
        {VIEW_BOTTOM, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, 1, -50100.0f},
        {VIEW_FRONT, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 2, -50100.0f},
        {VIEW_FRONT_TARGET, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 2, -50100.0f},
        {VIEW_BACK, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, 2, 50100.0f},
    };
    for (const auto& r : rows) {
        RenderView view;
        view.GetCamera()->SetPosition(Vector3(7, 8, 9));
        view.SetViewType(r.type);
        const std::string what = "type " + std::to_string(r.type);
        Camera& cam = *view.GetCamera();
        EXPECT_EQ(cam.GetProjectionKind(), Camera::kOrthographic) << what;
        ExpectNear(cam.GetForward(), r.forward, what.c_str());
        ExpectNear(cam.GetUp(), r.up, what.c_str());
        ExpectNear(cam.GetRight(), r.right, what.c_str());
        Vector3 expected(7, 8, 9);
        expected[r.axis] = r.eye;
        ExpectNear(cam.GetPosition(), expected, what.c_str());
        EXPECT_FLOAT_EQ(cam.GetNearPlane(), 100.0f) << what;
        EXPECT_FLOAT_EQ(cam.GetFarPlane(), 100100.0f) << what;
        EXPECT_FLOAT_EQ(view.GetDollyFactor(), -1.0f) << what;
        // The reported eye position leaves out the half depth: 50100 - 50000 is 100 for the top
        // view, and the left view gives -100.
        EXPECT_FLOAT_EQ(view.GetEyePosition()[r.axis], r.eye > 0 ? 100.0f : -100.0f) << what;
        Vector3 v(1, 2, 3);
        view.ClearViewAxisComponent(v);
        EXPECT_EQ(v[r.axis], 0.0f) << what;
        EXPECT_FLOAT_EQ(view.GetPickRayLength(), 150000.0f) << what;

        // The same type again changes nothing; back to perspective takes the camera distance.
        cam.SetPosition(Vector3(1, 1, 1));
        view.SetViewType(r.type);
        ExpectNear(cam.GetPosition(), {1, 1, 1}, what.c_str());
        view.SetViewType(VIEW_PERSPECTIVE);
        EXPECT_EQ(cam.GetProjectionKind(), Camera::kPerspective) << what;
        EXPECT_FLOAT_EQ(cam.GetNearPlane(), 1.0f) << what;
        EXPECT_FLOAT_EQ(cam.GetFarPlane(), r_cameradist.GetFloat()) << what;
        EXPECT_FLOAT_EQ(view.GetViewDepth(), r_cameradist.GetFloat()) << what;
    }
}

TEST_F(ViewTest, DollyAndZoomLimits)
{
    RenderView view;
    view.SetViewType(VIEW_TOP);
    // The extent stays between 0.1 and 1500, however large the amount. An amount of 1 takes 1 off
    // an extent of 40 but 0.5 off 10, so steps get finer close in; a negative amount widens, 40 +
    // 30 = 70.
    const struct {
        float extent, amount, after;
    } rows[] = {
        {100.0f, 1e6f, 0.1f}, {100.0f, -1e6f, 1500.0f}, {10.0f, 1.0f, 9.5f}, {40.0f, 1.0f, 39.0f},
        {40.0f, -30.0f, 70.0f},
    };
    for (const auto& r : rows) {
        view.SetOrthoValues(r.extent, 100000.0f, -1.0f);
        view.Dolly(r.amount);
        EXPECT_NEAR(view.GetOrthoExtent(), r.after, 1e-4f) << r.extent << " by " << r.amount;
        // Near plane and eye must move with the extent: for an extent of 39 the near plane is 39
        // and the eye's y is 50039. That keeps the visible range starting at 50000.
        EXPECT_FLOAT_EQ(view.GetCamera()->GetNearPlane(), view.GetOrthoExtent());
        EXPECT_FLOAT_EQ(view.GetCamera()->GetPosition().y, 50000.0f + view.GetOrthoExtent());
    }
    RenderView persp;
    persp.Dolly(25.0f);
    ExpectNear(persp.GetCamera()->GetPosition(), {0, 0, 25}, "perspective dolly moves forward");
    persp.Zoom(800.0f);
    EXPECT_FLOAT_EQ(persp.GetCamera()->GetFarPlane(), 800.0f);
    persp.Zoom(0.0f);
    EXPECT_FLOAT_EQ(persp.GetCamera()->GetFarPlane(), r_cameradist.GetFloat());
}

TEST_F(ViewTest, ZoomToBoxExamples)
{
    // The two sizes in the view plane decide and the depth is ignored, so the front box with depth
    // 100 gives 4. A wide box gives half its width, a tall one 1.6 times half its height, as in
    // the left view: 1.6 x 25 = 40. The last two run into the limits: 1.6 x 5000 = 8000 is cut to
    // 1500.
    const struct {
        int type;
        Box3 box;
        float extent;
    } ortho[] = {
        {VIEW_TOP, Box3({0, 0, 0}, {10, 2, 40}), 32.0f},     // 1.6 x 20: deeper than wide
        {VIEW_TOP, Box3({0, 0, 0}, {40, 2, 10}), 20.0f},
        {VIEW_LEFT, Box3({0, 0, 0}, {2, 50, 10}), 40.0f},
        {VIEW_FRONT, Box3({0, 0, 0}, {8, 4, 100}), 4.0f},
        {VIEW_BACK, Box3({0, 0, 0}, {0.01f, 0.01f, 0.01f}), 0.1f},
        {VIEW_RIGHT, Box3({0, -5000, 0}, {1, 5000, 1}), 1500.0f},
    };
    for (const auto& r : ortho) {
        RenderView view;
        view.SetViewType(r.type);
        view.ZoomToBox(r.box);
        EXPECT_NEAR(view.GetOrthoExtent(), r.extent, 1e-4f) << r.type;
        // The view-plane coordinates follow the centre; the axis one stays D/2 + e out.
        Vector3 centre = r.box.GetCenter();
        Vector3 eye = view.GetCamera()->GetPosition();
        Vector3 flat = eye;
        view.ClearViewAxisComponent(flat);
        view.ClearViewAxisComponent(centre);
        ExpectNear(flat, centre, "centre");
    }

    RenderView persp;
    persp.ZoomToBox(Box3({-4, -4, 96}, {4, 4, 104}));
    ExpectNear(persp.GetCamera()->GetPosition(), {0, 0, 90}, "2.5 half sizes back from the centre");
    ExpectNear(persp.GetCamera()->GetForward(), {0, 0, 1}, "looking at it");
    // Straight above: the up hint becomes z.
    persp.GetCamera()->SetPosition(Vector3(0, 0, 0));
    // Looking along y, an up hint of y would give a zero right axis. With z instead, z cross (0,
    // 1, 0) is (-1, 0, 0), the expected right.
    persp.ZoomToBox(Box3({-1, 99, -1}, {1, 101, 1}));
    ExpectNear(persp.GetCamera()->GetForward(), {0, 1, 0}, "up");
    ExpectNear(persp.GetCamera()->GetRight(), {-1, 0, 0}, "right from z");
    ExpectNear(persp.GetCamera()->GetUp(), {0, 0, 1}, "up from z");
    // A box around the eye keeps the current forward axis instead of zeroing all three axes.
    persp.GetCamera()->SetPosition(Vector3(0, 100, 0));
    // The centre equals the eye, so there is no direction between them to normalise. Half size 2
    // gives 5 units back along the kept forward: 100 - 5 = 95.
    persp.ZoomToBox(Box3({-2, 98, -2}, {2, 102, 2}));
    ExpectNear(persp.GetCamera()->GetForward(), {0, 1, 0}, "kept forward");
    EXPECT_NEAR(persp.GetCamera()->GetRight().GetLength(), 1.0f, kEps);
    ExpectNear(persp.GetCamera()->GetPosition(), {0, 95, 0}, "backed off along it");
}

TEST_F(ViewTest, RectangleBoxesMatchTheProjection)
{
    for (int type : {VIEW_LEFT, VIEW_RIGHT, VIEW_TOP, VIEW_BOTTOM, VIEW_FRONT, VIEW_BACK}) {
        RenderView view;
        view.SetViewType(type);
        view.SetEyePosition(Vector3(30, -20, 10));
        Box3 full, shown, part;
        ASSERT_TRUE(view.GetRectSelectionBox({0, 0, 800, 600}, full));
        view.GetOrthoViewBox(shown);
        ExpectNear(full.min, shown.min, "whole screen min");
        ExpectNear(full.max, shown.max, "whole screen max");
        // The right-bottom quarter: its box's centre lands in the middle of that quarter.
        ASSERT_TRUE(view.GetRectSelectionBox({400, 300, 800, 600}, part));
        float nx, ny;
        // The quarter's middle is pixel (600, 450): 600 / 400 - 1 = 0.5 across and 1 - 450 / 300 =
        // -0.5 down, as device y points up.
        Project(view, part.GetCenter(), nx, ny);
        EXPECT_NEAR(nx, 0.5f, kEps) << type;
        EXPECT_NEAR(ny, -0.5f, kEps) << type;
    }
    RenderView persp;
    Box3 box;
    EXPECT_FALSE(persp.GetRectSelectionBox({0, 0, 10, 10}, box));
}

TEST_F(ViewTest, PickRaysPassUnderTheCursor)
{
    // Cursor at (600, 150) of 800 by 600: (0.5, 0.5) in device coordinates.
    for (int type : {VIEW_PERSPECTIVE, VIEW_LEFT, VIEW_RIGHT, VIEW_TOP, VIEW_BOTTOM, VIEW_FRONT, VIEW_FRONT_TARGET,
                     VIEW_BACK}) {
        RenderView view;
        view.SetViewType(type);
        view.SetEyePosition(Vector3(12, 34, 56));
        Vector3 dir, origin;
        ASSERT_TRUE(view.GetCursorPickRay(dir, origin)) << type;
        // Project needs a depth other than 0 for a perspective view, so a point 50 units down the
        // ray is tested there. An orthographic ray is tested at its origin, and the direction
        // check below covers the rest of its length.
        const Vector3 along = origin + dir * 50.0f;
        float nx, ny;
        Project(view, type == VIEW_PERSPECTIVE ? along : origin, nx, ny);
        EXPECT_NEAR(nx, 0.5f, kEps) << type;
        EXPECT_NEAR(ny, 0.5f, kEps) << type;
        if (type != VIEW_PERSPECTIVE)
            ExpectNear(dir, view.GetCamera()->GetForward(), "orthographic rays follow the view axis");
    }
    RenderView view;
    // The nines are markers: a failed pick must not write to its outputs. The cursor's x of 900 is
    // past the width of 800.
    Vector3 dir(9, 9, 9), origin(9, 9, 9);
    SetViewportState({800, 600, true, 900, 150, 800, 600});
    EXPECT_FALSE(view.GetCursorPickRay(dir, origin)) << "cursor outside the view";
    ExpectNear(dir, {9, 9, 9}, "untouched");
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ViewTest, CameraFile)
{
    char pattern[] = "/tmp/zcmXXXXXX";
    // mkdtemp writes the chosen name into pattern itself, so it has to be a writable array, and
    // path can be built only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/cam.zcm";
    RenderView view;
    view.GetCamera()->SetPosition(Vector3(1, 2, 3));
    ASSERT_TRUE(view.SaveAsZCM(path.c_str()));
    const std::vector<uint8_t> b = FileBytes(path);
    ASSERT_EQ(b.size(), 62u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MACZ");
    // The fields are packed, so the float at 13 is not aligned; memcpy reads it without depending
    // on alignment. The values are taken in the machine's own byte order.
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &b[at], 4); return v; };
    auto f32 = [&](size_t at) { float v; std::memcpy(&v, &b[at], 4); return v; };
    EXPECT_EQ(u32(4), 54u);
    EXPECT_EQ(u32(8), 256u);
    EXPECT_EQ(b[12], 0) << "axes mode: no target";
    EXPECT_FLOAT_EQ(f32(13), 0.7853982f);
    EXPECT_FLOAT_EQ(f32(17), 1.0f);
    EXPECT_FLOAT_EQ(f32(21), 2.0f);
    EXPECT_FLOAT_EQ(f32(25), 3.0f);
    // Default axes: a quarter turn about x.
    EXPECT_NEAR(std::fabs(f32(41)), 0.7071068f, 1e-5f);
    // A quarter turn about x is the quaternion (sin 45, 0, 0, cos 45), with 0.7071 in both places.
    // The sign of x is left open by the fabs above, so either direction of turn passes.
    EXPECT_NEAR(f32(45), 0.0f, 1e-6f);
    EXPECT_NEAR(f32(49), 0.0f, 1e-6f);
    EXPECT_NEAR(f32(53), 0.7071068f, 1e-5f);
    for (size_t i = 57; i < 62; ++i)
        EXPECT_EQ(b[i], 0) << i;

    // Orthographic views write nothing, and leave an earlier file as it was.
    view.SetViewType(VIEW_TOP);
    EXPECT_FALSE(view.SaveAsZCM(path.c_str()));
    EXPECT_EQ(FileBytes(path), b);
    (void)std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

TEST_F(ViewTest, StoredRecordRoundTrip)
{
    RenderView view;
    view.SetName("Top");
    view.SetViewType(VIEW_TOP);
    view.Dolly(40.0f);
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(view.Write(f.get()));
    // One stream serves both directions; C requires a reposition between writing and reading, and
    // the record starts at the beginning.
    std::rewind(f.get());
    RenderView back;
    ASSERT_TRUE(back.Read(f.get(), 256));
    EXPECT_STREQ(back.GetName(), "Top");
    EXPECT_EQ(back.GetViewType(), VIEW_TOP);
    EXPECT_FLOAT_EQ(back.GetOrthoExtent(), view.GetOrthoExtent());
    EXPECT_FLOAT_EQ(back.GetViewDepth(), 100000.0f);
    ExpectNear(back.GetCamera()->GetPosition(), view.GetCamera()->GetPosition(), "camera");
    back.SetName(nullptr);
    EXPECT_STREQ(back.GetName(), "Null");
}

// Key state, timer and capture as a test gives them.
class FakeInput : public ICameraInput {
public:
    // The controller hears of keys in two ways: events the test sends with OnKeyDown, and this
    // polled state from held. Filling held alone sends no event.
    bool IsKeyDown(uint32_t key) override { return held.count(key) > 0; }
    bool IsAltKeyDown() override { return alt; }
    // The assignment both notes that the timer runs and returns true for a successful start. No
    // ticks come from it; tests call OnTimer with the seconds they want.
    bool StartTimer(float) override { return timer = true; }
    void StopTimer() override { timer = false; }
    void Redraw() override { ++redraws; }
    std::set<uint32_t> held;
    bool alt = false;
    bool timer = false;
    int redraws = 0;
};

class CameraCtrlTest : public SelectionTest {
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        ctrl = static_cast<CameraCtrl*>(&world->GetCameraCtrl());
        ctrl->SetInput(&input);
        // cam belongs to the view that is active now; a test that switches views must fetch it
        // again.
        cam = world->GetActiveView()->GetCamera();
    }
    FakeInput input;
    CameraCtrl* ctrl = nullptr;
    Camera* cam = nullptr;
};

TEST_F(CameraCtrlTest, ShiftBoostGrowsToItsLimit)
{
    ctrl->OnKeyDown(VK_SHIFT, 0);
    ctrl->OnKeyDown('W', 0);
    EXPECT_TRUE(input.timer);
    // The boost grows before the move: 3 + 30 = 33 units in the first second, then 63 in the
    // second, so z ends at 96.
    ctrl->OnTimer(1.0f);
    ctrl->OnTimer(1.0f);
    EXPECT_FLOAT_EQ(ctrl->GetBoostSpeed(), 63.0f) << "3 + 30 a second";
    EXPECT_NEAR(cam->GetPosition().z, 33.0f + 63.0f, kEps);
    for (int i = 0; i < 130; ++i)
        ctrl->OnTimer(0.1f);
    EXPECT_FLOAT_EQ(ctrl->GetBoostSpeed(), 400.0f);
    ctrl->OnKeyUp(VK_SHIFT, 0);
    EXPECT_FLOAT_EQ(ctrl->GetBoostSpeed(), 3.0f);
    EXPECT_TRUE(input.timer) << "W is still held";
    ctrl->OnKeyUp('W', 0);
    EXPECT_FALSE(input.timer);
    EXPECT_EQ(ctrl->GetKeyFlags(), 0u);
}

TEST_F(CameraCtrlTest, KeysMoveAlongTheCameraAxesAtTheConsoleSpeed)
{
    const float s = r_camspeed.GetFloat();
    const struct {
        uint32_t key;
        Vector3 move;
    } rows[] = {{'W', {0, 0, 1}}, {'S', {0, 0, -1}}, {'D', {1, 0, 0}}, {'A', {-1, 0, 0}}, {'Q', {0, 1, 0}},
                {'Z', {0, -1, 0}}};
    for (const auto& r : rows) {
        cam->SetPosition(Vector3(0, 0, 0));
        ctrl->OnKeyDown(r.key, 0);
        ctrl->OnTimer(0.5f);
        // The key goes up before the next row, otherwise its flag would still be set and two moves
        // would add up.
        ctrl->OnKeyUp(r.key, 0);
        ExpectNear(cam->GetPosition(), r.move * (s * 0.5f), std::string(1, char(r.key)).c_str());
    }
    ctrl->OnKeyDown('T', 0);
    ctrl->OnTimer(0.25f);
    ctrl->OnKeyUp('T', 0);
    EXPECT_NEAR(cam->GetAngles().z, 0.5f, kEps);
    // The wheel dollies 15 a notch; -240 is -30.
    cam->SetPosition(Vector3(0, 0, 0));
    ctrl->OnMouseWheel(0, -240);
    EXPECT_NEAR(cam->GetPosition().z, -30.0f, kEps);
    // The keys held at the right button's release are read again.
    input.held = {'A', VK_SHIFT};
    ctrl->OnRButtonDown(0, 0, 0);
    ctrl->OnRButtonUp(0, 0, 0);
    EXPECT_EQ(ctrl->GetKeyFlags(), uint32_t(CAMKEY_A | CAMKEY_SHIFT));
}

TEST_F(CameraCtrlTest, LookAndOrbitWithTheRightButton)
{
    ctrl->OnRButtonDown(0, 100, 100);
    ctrl->OnMouseMove(0, 150, 80);
    // The look turns 0.01 per pixel: 50 pixels right give 0.5 about y, and 20 pixels up give 0.2
    // about x.
    EXPECT_NEAR(cam->GetAngles().y, 0.5f, kEps);
    EXPECT_NEAR(cam->GetAngles().x, 0.2f, kEps);
    ctrl->OnRButtonUp(0, 150, 80);

    // Nothing selected, nothing ahead: the pivot is 200 units ahead.
    cam->SetAngles(0, 0, 0);
    cam->SetPosition(Vector3(0, 0, 0));
    cam->SetAxes(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    input.alt = true;
    ctrl->OnRButtonDown(0, 0, 0);
    ASSERT_TRUE(ctrl->IsOrbiting());
    ExpectNear(ctrl->GetOrbitPivot(), {0, 0, 200}, "pivot");
    EXPECT_FLOAT_EQ(ctrl->GetOrbitDistance(), 200.0f);
    // Half a turn around the pivot: the eye goes to the far side and looks back at it.
    ctrl->OnMouseMove(0, int(std::lround(100.0 * 3.14159265)), 0);
    // At 0.01 a pixel, half a turn is 314 whole pixels or 3.14, a little short of pi. So the test
    // checks distance and direction rather than an exact far point.
    EXPECT_NEAR((cam->GetPosition() - ctrl->GetOrbitPivot()).GetLength(), 200.0f, 0.01f);
    ExpectNear((ctrl->GetOrbitPivot() - cam->GetPosition()).GetNormalized(), cam->GetForward(), "looks at the pivot");
    ctrl->OnRButtonUp(0, 0, 0);
    EXPECT_FALSE(ctrl->IsOrbiting());

    // With objects selected the pivot is on the view axis at the distance of their centre.
    StampedObject* o = Add("o", {30, 0, 40});
    Sel().SelectSingle(o);
    cam->SetPosition(Vector3(0, 0, 0));
    cam->SetAxes(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    ctrl->OnRButtonDown(0, 0, 0);
    // The centre (30, 0, 40) is 50 away but off to the side. The pivot takes that distance along
    // forward, so it already lies on the view axis when the orbit starts.
    ExpectNear(ctrl->GetOrbitPivot(), {0, 0, 50}, "selection pivot");
    ctrl->OnRButtonUp(0, 0, 0);
}

TEST_F(CameraCtrlTest, MiddleButtonPansWithTheMouse)
{
    world->SetActiveViewByName("Top");
    cam = world->GetActiveView()->GetCamera();
    auto& view = *static_cast<RenderView*>(world->GetActiveView());
    const Vector3 start = cam->GetPosition();
    // Dragging by 80 pixels to the right moves the scene with the mouse: the eye goes the other way.
    ctrl->OnMButtonDown(0, 100, 100);
    ctrl->OnMouseMove(0, 180, 100);
    ctrl->OnMButtonUp(0, 180, 100);
    const float expected = view.GetPanDeltaX(80.0f);
    EXPECT_LT(expected, 0.0f);
    EXPECT_NEAR(cam->GetPosition().x - start.x, expected, kEps);
    // 80 pixels of 800 are a tenth of the width, 2 * 94.28 / 10.
    EXPECT_NEAR(expected, -18.856f, 0.01f);
}

} // namespace
} // namespace Zint::Test

namespace Zint::Test {
namespace {

TEST_F(SelectionTest, ViewsKeepTheirZoomThroughALevelSaveAndLoad)
{
    View("Top").Dolly(40.0f);
    View("Left").ZoomToBox(Box3({0, 0, 0}, {2, 50, 10}));
    View("Perspective").Zoom(900.0f);
    const float top = View("Top").GetOrthoExtent();
    // The test proves nothing unless Top has left its starting extent of 100, since that is what
    // the reset returns it to.
    ASSERT_LT(top, 100.0f);
    char pattern[] = "/tmp/selviewsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/level.qlp";
    ASSERT_TRUE(world->SaveProject(path.c_str()));
    // The reset puts Top back to 100, so the value read after the load comes from the file rather
    // than from the view's memory.
    world->ResetAllViews();
    EXPECT_FLOAT_EQ(View("Top").GetOrthoExtent(), 100.0f);
    ASSERT_TRUE(world->LoadProject(path.c_str()));
    (void)std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
    EXPECT_FLOAT_EQ(View("Top").GetOrthoExtent(), top);
    EXPECT_FLOAT_EQ(View("Left").GetOrthoExtent(), 40.0f);
    EXPECT_FLOAT_EQ(View("Top").GetDollyFactor(), -1.0f);
    EXPECT_FLOAT_EQ(View("Perspective").GetViewDepth(), 900.0f);
    EXPECT_EQ(View("Top").GetViewType(), VIEW_TOP);
}

} // namespace
} // namespace Zint::Test

/*
 * Checks the move and rotation gizmos: where they are laid out, which handle lies under the
 * pointer, which plane a drag runs in and what values it sends. The fixture selects one object at
 * the origin and aims the active view's camera, and world points are projected to pixels so that
 * the pointer can be put on a handle. Hover checks render first, then move the pointer and read
 * the hovered mask. Drag checks select a handle directly, render, begin the drag, move, and read
 * what the client collected. The plane choice and the axis frames are plain functions, tested
 * without a world.
 */
#include "Editing/TransformGizmos.h"
#include "Editing/ViewControl.h"
#include "Editing/tests/EditingFixture.h"
#include "Editing/tests/TestViewHost.h"

#include "Visibility/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Copies each value as it arrives, so a test can look at the whole drag afterwards.
class DragClient : public IGizmoClient {
public:
    void OnGizmoDrag(IGizmo*, const Vector3* value) override { values.push_back(*value); }
    std::vector<Vector3> values;
};

class GizmoTest : public EditingTest {
protected:
    // The gizmos are laid out around the selection, so one object has to be selected before
    // anything can be hovered.
    void SetUp() override
    {
        EditingTest::SetUp();
        a = Add("A", {0, 0, 0});
        Sel().SetSelection({a});
    }
    Camera& Cam() { return *world->GetActiveView()->GetCamera(); }
    // A perspective view whose eye looks at the origin from 100 units along the direction.
    void LookFrom(const Vector3& direction)
    {
        // The view is switched first because Cam() returns the camera of whichever view is active.
        // The direction may have any length but zero: {1, 1, 1} puts the eye at about 57.7 on each
        // axis.
        world->SetActiveViewByName("Perspective");
        Cam().SetMode(Camera::kModeTarget);
        Cam().SetPosition(direction.GetNormalized() * 100.0f);
        Cam().SetTarget(Vector3());
    }
    // The pixel of a world point in the active view (800 by 600).
    gui::Point PixelOf(const Vector3& p)
    {
        // Projected coordinates run from -1 to 1 with y upwards, pixels from the top left corner
        // downwards. The centre (0, 0) becomes (400, 300) and the top edge y = 1 becomes row 0.
        float x = 0, y = 0;
        EXPECT_TRUE(ProjectToScreen(Cam().GetViewProjectionMatrix(), p, x, y));
        return TestViewHost::At(int(std::lround((x + 1) * 400)), int(std::lround((1 - y) * 300)));
    }
    // Renders before moving, so the pointer is tested against a layout made for the current camera
    // and selection.
    int HoverAt(PositionGizmo& gizmo, const Vector3& p)
    {
        gizmo.Render(&Cam());
        gizmo.OnMouseMove(0, PixelOf(p));
        return gizmo.GetHovered();
    }
    TestViewHost host;
    StampedObject* a = nullptr;
};

TEST_F(GizmoTest, MoveGizmoHoverBoxesPerAxisAndPlane)
{
    // The eye stands on the positive side of all three axes, so no handle is seen end-on or
    // edge-on.
    LookFrom({0.6f, 0.5f, 0.6f});
    PositionGizmo gizmo;
    gizmo.Render(&Cam());
    // At 100 units the draw origin is the selection's origin and the size is e_gizmosize (10).
    EXPECT_TRUE(Near(gizmo.GetDrawOrigin(), {0, 0, 0}));
    EXPECT_EQ(gizmo.GetDrawSize(), 10.0f);
    // With a size of 10, the points at 9 lie near the axis tips, those at 3 and 3 in the plane
    // squares, and the last one far from the gizmo.
    const struct {
        Vector3 at;
        int hovered;
    } rows[] = {
        {{9, 0, 0}, AXIS_X}, {{0, 9, 0}, AXIS_Y}, {{0, 0, 9}, AXIS_Z},  {{3, 3, 0}, AXIS_XY},
        {{3, 0, 3}, AXIS_XZ}, {{0, 3, 3}, AXIS_YZ}, {{-30, 20, 30}, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(HoverAt(gizmo, r.at), r.hovered) << r.at;
    }
}

TEST_F(GizmoTest, PerspectiveGizmoKeepsItsScreenSize)
{
    PositionGizmo gizmo;
    float widths[2];
    const float distances[2] = {100.0f, 1000.0f};
    for (int i = 0; i < 2; ++i) {
        world->SetActiveViewByName("Perspective");
        Cam().SetMode(Camera::kModeTarget);
        Cam().SetPosition({0, 0, -distances[i]});
        Cam().SetTarget({0, 0, 0});
        gizmo.Render(&Cam());
        // The view looks along Z, so a length along X is not foreshortened. At ten times the
        // distance the draw size must be ten times as large to give the same width.
        const Vector3 o = gizmo.GetDrawOrigin();
        float x0, y0, x1, y1;
        ASSERT_TRUE(ProjectToScreen(Cam().GetViewProjectionMatrix(), o, x0, y0));
        ASSERT_TRUE(ProjectToScreen(Cam().GetViewProjectionMatrix(), o + Vector3(gizmo.GetDrawSize(), 0, 0), x1, y1));
        widths[i] = x1 - x0;
    }
    EXPECT_NEAR(widths[0], widths[1], 1e-4f);
}

TEST_F(GizmoTest, OrthographicViewsTakeTheFacingPlaneFromItsScreenSquare)
{
    // Each point lies in the plane its view looks straight at; the top view, for example, looks
    // along Y and so faces XZ.
    const struct {
        const char* view;
        Vector3 inSquare;
        int plane;
    } rows[] = {
        {"Top", {3, 0, 3}, AXIS_XZ},
        {"Left", {0, 3, 3}, AXIS_YZ},
        {"Front", {3, 3, 0}, AXIS_XY},
    };
    PositionGizmo gizmo;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.view);
        ASSERT_TRUE(world->SetActiveViewByName(r.view));
        EXPECT_EQ(HoverAt(gizmo, r.inSquare), r.plane);
        // Size: e_gizmosize / 30 x 0.5 x the extent (100).
        EXPECT_NEAR(gizmo.GetDrawSize(), 10.0f / 30.0f * 0.5f * 100.0f, 1e-4f);
    }
    // In local coordinates the square is not used: the same point of the top view finds the thin
    // plane box only where the ray meets it.
    world->SetActiveViewByName("Top");
    gizmo.SetCoordSystem(1);
    EXPECT_EQ(HoverAt(gizmo, {3, 0, 3}), AXIS_XZ);
    EXPECT_EQ(HoverAt(gizmo, {20, 0, 0}), AXIS_X);
}

TEST(GizmoDragPlane, ChosenByTheAxisAndTheViewDirection)
{
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // `plane` is the index of the plane's normal axis and `removed` the component taken out of the
    // motion, or -1 if both directions of the plane count. Dragging X seen along Z uses the plane
    // with normal Z and removes Y. The pair with 0.9 and 0.89 brackets the switch: the Z plane is
    // kept until the view runs nearly along Y.
    const struct {
        int axis;
        Vector3 camera;
        int plane, removed;
    } rows[] = {
        {AXIS_X, {0, 0, 1}, 2, 1},        {AXIS_X, {0, -1, 0}, 1, 2},
        {AXIS_X, {0, -0.9f, 0.44f}, 1, 2}, {AXIS_X, {0, -0.89f, 0.46f}, 2, 1},
        {AXIS_Y, {0, 0, 1}, 2, 0},        {AXIS_Y, {1, 0, 0}, 0, 2},
        {AXIS_Z, {0, -1, 0}, 1, 0},       {AXIS_Z, {1, 0, 0}, 0, 1},
        {AXIS_XY, {0, 0, 1}, 2, -1},      {AXIS_XZ, {0, 0, 1}, 1, -1},
        {AXIS_YZ, {0, 0, 1}, 0, -1},      {7, {0, 0, 1}, 0, -1},
    };
    for (const auto& r : rows) {
        // Starts at -2, which no row expects, so an output left unwritten fails the check.
        int p = -2, removed = -2;
        ASSERT_TRUE(PositionGizmo::ChooseDragPlane(r.axis, axes, r.camera, p, removed));
        EXPECT_EQ(p, r.plane) << r.axis << " " << r.camera;
        EXPECT_EQ(removed, r.removed) << r.axis << " " << r.camera;
    }
    int p, removed;
    EXPECT_FALSE(PositionGizmo::ChooseDragPlane(0, axes, {0, 0, 1}, p, removed));
}

TEST_F(GizmoTest, DraggingTheXAxisSeenAlongZStaysOnX)
{
    LookFrom({0, 0, -1});
    PositionGizmo gizmo;
    DragClient client;
    gizmo.SetClient(&client);
    gizmo.SetSelected(AXIS_X);
    gizmo.Render(&Cam());
    gizmo.BeginDrag(TestViewHost::At(400, 300));
    // Moves up as well as right; the Y part must be dropped, which is why y is compared with
    // exactly 0 below.
    gizmo.OnMouseMove(0, TestViewHost::At(460, 250));
    gizmo.OnMouseMove(0, TestViewHost::At(300, 350));
    gizmo.EndDrag();
    // Two moves, two values: neither BeginDrag nor EndDrag sends one.
    ASSERT_EQ(client.values.size(), 2u);
    EXPECT_GT(client.values[0].x, 0.0f);   // the eye looks along +Z: screen right is world +X
    EXPECT_EQ(client.values[0].y, 0.0f);
    EXPECT_NEAR(client.values[0].z, 0.0f, 1e-4f);
    EXPECT_LT(client.values[1].x, 0.0f);
    EXPECT_FALSE(gizmo.IsDragging());
}

TEST_F(GizmoTest, RotatingAboutAnAxisSeenEndOnTurnsOnceOverTheFullWidth)
{
    LookFrom({0, 0, -1});
    RotationGizmo gizmo;
    DragClient client;
    gizmo.SetClient(&client);
    gizmo.SetSelected(AXIS_Z);
    gizmo.Render(&Cam());
    gizmo.BeginDrag(TestViewHost::At(0, 300));
    EXPECT_TRUE(gizmo.IsRotating());
    gizmo.OnMouseMove(0, TestViewHost::At(200, 120));
    gizmo.OnMouseMove(0, TestViewHost::At(800, 300));
    ASSERT_EQ(client.values.size(), 2u);
    // Moving 800 pixels in a view 800 wide gives atan(800 / 800) x 8 = 2 pi, one full turn. The
    // value counts from the start of the drag; the last 600 pixels alone would give about 295
    // degrees. The sign is left open.
    EXPECT_NEAR(std::fabs(client.values[1].z), 360.0f, 1e-3f);
    EXPECT_EQ(client.values[1].x, 0.0f);
    // Only the horizontal motion counts.
    EXPECT_NEAR(std::fabs(client.values[0].z), std::atan(200.0f / 800.0f) * 8.0f * 57.2957763671875f, 1e-3f);
    EXPECT_EQ(gizmo.GetAngles(), client.values[1]);
    gizmo.EndDrag();
    EXPECT_FALSE(gizmo.IsRotating());
}

TEST_F(GizmoTest, RingsUnderThePointerCombine)
{
    LookFrom({1, 1, 1});
    RotationGizmo gizmo;
    // Where the X and Y rings cross (on the Z axis, facing the eye); the Z ring there lies behind.
    EXPECT_EQ(HoverAt(gizmo, {0, 0, 10}), AXIS_X | AXIS_Y);
    // On the Z ring, since 7.0711 squared twice is 100, the square of the radius 10, and halfway
    // between the points where the other two rings cross it.
    EXPECT_EQ(HoverAt(gizmo, {7.0711f, 7.0711f, 0}), AXIS_Z);
    EXPECT_EQ(HoverAt(gizmo, {0, 0, 0}), 0) << "inside the rings";
}

TEST_F(GizmoTest, NothingIsHoveredOrLaidOutWithAnEmptySelection)
{
    LookFrom({0.6f, 0.5f, 0.6f});
    PositionGizmo gizmo;
    EXPECT_EQ(HoverAt(gizmo, {9, 0, 0}), AXIS_X);
    Sel().ClearSelection();
    // No pointer move follows, so Render itself has to clear the X axis hovered before.
    gizmo.Render(&Cam());
    EXPECT_EQ(gizmo.GetHovered(), 0);
}

TEST(GizmoFrames, AxisFrameRowsMapTheLocalZOntoTheAxis)
{
    const Vector3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, Vector3(1, 2, 3).GetNormalized()};
    for (const Vector3& axis : axes) {
        Matrix rows, columns;
        // The two functions take the matrix and the origin in opposite order, and their 3 by 3
        // parts are transposes of each other.
        BuildAxisFrameRows({5, 6, 7}, rows, axis);
        BuildAxisFrame(columns, {5, 6, 7}, axis);
        EXPECT_TRUE(Near(rows.TransformPoint({0, 0, 2}), Vector3(5, 6, 7) + axis * 2.0f)) << axis;
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(rows.GetRow(r).GetLength(), 1.0f, 1e-5f);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(columns.m[c][r], rows.m[r][c]);
        }
        EXPECT_NEAR(rows.GetRow(0).Dot(rows.GetRow(1)), 0.0f, 1e-5f);
    }
    Vector3 out;
    // Takes out the part along the normal: with Y as normal, the 2 goes and the rest stays.
    ProjectOntoPlane(out, {1, 2, 3}, {0, 1, 0});
    EXPECT_EQ(out, Vector3(1, 0, 3));
}

} // namespace
} // namespace Zint::Test

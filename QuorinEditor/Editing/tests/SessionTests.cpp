// The sequence a user makes in the 3D view, driven through the UI model's headless input: select an
// object with a click, drag it along the gizmo's X axis with a line of mouse moves, and undo the drag.
// The view window hands its mouse messages to the current controller as the editor view does; the
// controller's drag reports go to the transform manager as the document's glue passes them.
#include "Editing/TransformManager.h"
#include "Editing/ViewportControllers.h"
#include "Editing/tests/EditingFixture.h"
#include "Editing/tests/TestViewHost.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

class ViewWindow : public gui::Window {
public:
    explicit ViewWindow(TestViewHost& host) : m_host(host) {}
    void OnMouseMove(uint32_t flags, gui::Point p) override { m_host.Move(p.x, p.y, flags); }
    void OnLButtonDown(uint32_t flags, gui::Point p) override { m_host.Press(p.x, p.y, flags); }
    void OnLButtonUp(uint32_t flags, gui::Point p) override { m_host.Release(p.x, p.y, flags); }

private:
    TestViewHost& m_host;
};

TransformManager* g_manager = nullptr;

// The document's drag glue for the move controller.
void MoveGlue(IViewControl*, uint32_t, uint32_t code, const Vector3* v, int32_t)
{
    switch (code) {
    case VCC_DRAG_BEGIN:
        g_manager->TransformByVector(&Vector3::Zero, TRANSFORM_RELATIVE | TRANSFORM_FIRST, TRANSFORM_POSITION);
        break;
    case VCC_DRAG_STEP:
        g_manager->TransformByVector(v, TRANSFORM_NOTIFY | TRANSFORM_RELATIVE | TRANSFORM_FIRST, TRANSFORM_POSITION);
        break;
    case VCC_DRAG_END:
        g_manager->TransformByVector(&Vector3::Zero, TRANSFORM_RELATIVE | TRANSFORM_LAST, TRANSFORM_POSITION);
        break;
    default:
        break;
    }
}

class SessionTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        gui::EventLoop::Get().Reset();
        gui::ResetSynthesizedInput();
        BuildTree();
        world->SetActiveViewByName("Top");
        g_manager = &manager;
    }
    void TearDown() override
    {
        g_manager = nullptr;
        gui::EventLoop::Get().Reset();
        EditingTest::TearDown();
    }
    void Run() { gui::EventLoop::Get().RunUntilIdle(); }
    TestViewHost host;
    TransformManager manager;
};

TEST_F(SessionTest, SelectDragAlongXAndUndo)
{
    HitObject* crate = AddHit("crate", {10, 0, 10});
    AddHit("barrel", {-30, 0, -20});
    ViewMoveControl move;
    move.SetCallback(MoveGlue, 0);
    move.SetAxis(AXIS_X);
    host.SetViewControl(&move);
    ViewWindow view(host);
    ASSERT_TRUE(view.Create("QuorinView", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 800, 600), nullptr, 0));

    const gui::Point onCrate{TopX(8.6f), TopY(8.6f)};   // on the crate, beside its gizmo
    gui::PostMouseMove(view, onCrate);
    gui::PostMouse(view, gui::MouseButton::Left, gui::MouseAction::Click, onCrate);
    Run();
    EXPECT_EQ(Names(), "crate");
    host.Paint();   // the gizmo's place on screen comes from the last paint

    // Press on the selected crate and move in a line of 40 pixels right and 20 up.
    gui::PostMouseMove(view, onCrate);
    gui::PostMouse(view, gui::MouseButton::Left, gui::MouseAction::Down, onCrate);
    for (int i = 1; i <= 4; ++i)
        gui::PostMouseMove(view, {onCrate.x + 10 * i, onCrate.y - 5 * i}, MK_LBUTTON);
    gui::PostMouse(view, gui::MouseButton::Left, gui::MouseAction::Up, {onCrate.x + 40, onCrate.y - 20});
    Run();
    EXPECT_NEAR(Pos(crate).x, 10 + 40 * 94.2809f / 400.0f, 1e-3f);
    EXPECT_EQ(Pos(crate).z, 10.0f) << "constrained to X";
    ASSERT_NE(GetUndoName(), nullptr);
    EXPECT_STREQ(GetUndoName(), "Move");

    UndoLast();
    EXPECT_EQ(Pos(crate), Vector3(10, 0, 10));
    EXPECT_EQ(Names(), "crate");
    host.SetViewControl(nullptr);
    view.DestroyWindow();
}

} // namespace
} // namespace Zint::Test

/*
 * Exercises the viewport controllers through a test host that feeds them presses, moves and
 * releases, with the Top view active so that pixels map linearly to world X and Z. Selection tests
 * compare the names of the selected objects after the input. Drag tests gather the callback's
 * reports in a global list, cleared before each test, and compare them as a short string of codes.
 * Pick tests let the client delete the controller from inside its own message. Tests that remove
 * the global view host put it back before they end.
 */
#include "Editing/ViewportControllers.h"
#include "Editing/tests/EditingFixture.h"
#include "Editing/tests/TestViewHost.h"

#include "Kernel/Timer.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace Zint::Test {
namespace {

class ControllerTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        BuildTree();
        world->SetActiveViewByName("Top");
    }
    TestViewHost host;
};

// ---- click and rubber band ----

TEST_F(ControllerTest, ClickSelectionByModifier)
{
    StampedObject* a = Add("A", {0, 0, 0});
    StampedObject* b = Add("B", {40, 0, 0});
    // Each row sets its own starting selection, so rows are independent. A lies at the view's
    // centre, pixel (100, 100) is empty, and "-" stands for an empty selection.
    struct Row {
        std::vector<StampedObject*> before;
        uint32_t flags;
        bool alt;
        bool onA;
        const char* after;
    } rows[] = {
        {{b}, 0, false, true, "A"},
        {{b}, kMouseControl, false, true, "B A"},
        {{a, b}, 0, true, true, "B"},
        {{a, b}, kMouseControl, true, true, "A B"},   // Ctrl wins over Alt
        {{a}, 0, false, false, "-"},
        {{a}, kMouseControl, false, false, "A"},
        {{a}, 0, true, false, "A"},
    };
    ViewSelectControl select;
    host.SetViewControl(&select);
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "flags " << r.flags << " alt " << r.alt << " on A " << r.onA);
        Sel().SetSelection({r.before.begin(), r.before.end()});
        host.alt = r.alt;
        const gui::Point p = r.onA ? gui::Point{TopX(0), TopY(0)} : gui::Point{100, 100};
        host.Press(p.x, p.y, r.flags);
        EXPECT_EQ(Names(), r.after);
    }
}

TEST_F(ControllerTest, RubberBandsOfMoreThanThreePixelsSelectByRectangle)
{
    // Two small objects 4 pixels apart: a click picks one, a band over both takes both.
    const int px = 100, py = 100;
    // Converts a pixel to world coordinates: the centre is (400, 300), and the half extents are
    // 94.2809 along X and 70.7107 along Z. Pixel (100, 100) gives about (-70.7, 47.1); Z is
    // flipped because pixel rows grow downwards.
    const float cx = (float(px) - 400.0f) * 94.2809f / 400.0f, cz = (300.0f - float(py)) * 70.7107f / 300.0f;
    StampedObject* a = Add("A", {40, 0, 40});
    StampedObject* c = Add("C", {cx, 0, cz});
    StampedObject* d = Add("D", {cx + 4 * 94.2809f / 400.0f, 0, cz - 4 * 70.7107f / 300.0f});
    // D is four pixels, about 0.94 units, away from C on each axis, so both must be small for a
    // click on C's pixel to miss D.
    c->Place(Pos(c), {0.4f, 0.4f, 0.4f});
    d->Place(Pos(d), {0.4f, 0.4f, 0.4f});
    // A 3 by 3 band is still a click and takes C alone, while 4 by 4 selects by rectangle and
    // takes both. A at (40, 40) is outside each band, so it shows whether the old selection was
    // kept. The last row has Ctrl and Alt together and adds.
    struct Row {
        gui::Point band;
        std::vector<StampedObject*> before;
        uint32_t flags;
        bool alt;
        const char* after;
    } rows[] = {
        {{3, 3}, {a}, 0, false, "C"},
        {{4, 4}, {a}, 0, false, "C D"},
        {{4, 4}, {a}, kMouseControl, false, "A C D"},
        {{4, 4}, {a, c, d}, 0, true, "A"},
        {{4, 4}, {a}, kMouseControl, true, "A C D"},
    };
    ViewSelectControl select;
    host.SetViewControl(&select);
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "band " << r.band.x << " flags " << r.flags << " alt " << r.alt);
        Sel().SetSelection({r.before.begin(), r.before.end()});
        host.band = r.band;
        host.alt = r.alt;
        host.Press(px, py, r.flags);
        EXPECT_EQ(Names(), r.after);
    }
}

TEST_F(ControllerTest, AContextMenuShowsTheViewportMenu)
{
    ViewSelectControl select;
    host.SetViewControl(&select);
    host.RightClick(300, 300);
    EXPECT_EQ(host.menus, std::vector<uint32_t>{kViewportMenu});
}

// ---- gizmo drags ----

struct Report {
    uint32_t code;
    int32_t value;
    Vector3 vector;
};
// Global because the callback is a plain function pointer and cannot carry a list of its own.
// DragTest clears it in SetUp.
std::vector<Report> g_reports;
void Record(IViewControl*, uint32_t, uint32_t code, const Vector3* v, int32_t value)
{
    // The vector is copied, since it points to a local variable of OnGizmoDrag and ends with the
    // call. A null one is stored as a default Vector3.
    g_reports.push_back({code, value, v ? *v : Vector3()});
}
// Joins the codes with spaces and adds the value to the begin and axis codes only: "0:1 3 3 2" is
// a drag begun on axis 1, two steps and the end.
std::string Codes()
{
    std::ostringstream out;
    for (const Report& r : g_reports)
        out << (out.tellp() ? " " : "") << r.code << (r.code == 0 || r.code == 1 || r.code == 4 ? ":" + std::to_string(r.value) : "");
    return out.str();
}

class DragTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        g_reports.clear();
        a = AddHit("A", {0, 0, 0});
        b = AddHit("B", {40, 0, 0});
    }
    void Start(ViewMoveControl& control)
    {
        control.SetCallback(Record, 7);
        // With X selected beforehand, begin reports carry 1, and a press on the Z handle counts as
        // a change of axis.
        control.SetAxis(AXIS_X);
        host.SetViewControl(&control);
        host.Paint();
    }
    // On A, off every gizmo handle (the gizmo sits at A's origin).
    const gui::Point onA{TopX(-1.4f), TopY(-1.4f)};
    HitObject* a = nullptr;
    HitObject* b = nullptr;
};

TEST_F(DragTest, ADragReportsOneBeginStepsAndOneEnd)
{
    Sel().SetSelection({a});
    ViewMoveControl move;
    Start(move);
    host.Move(onA.x, onA.y);
    EXPECT_TRUE(move.IsDragReady());
    EXPECT_EQ(move.GetCursor(), kCursorMove);
    host.Press(onA.x, onA.y);
    EXPECT_TRUE(host.captured);
    // The first move is 26 pixels, about 6.13 units. The second goes on to 46 pixels, so its step
    // is the remaining 20, about 4.71, and the two add up to about 10.84.
    host.Move(onA.x + 26, onA.y);
    host.Move(onA.x + 46, onA.y + 10);
    host.Release(onA.x + 46, onA.y + 10);
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(Codes(), "0:1 3 3 2");
    // X constrained in the top view: the steps are along X only and add up to the pointer's travel.
    const float total = g_reports[1].vector.x + g_reports[2].vector.x;
    EXPECT_NEAR(total, 46 * 94.2809f / 400.0f, 1e-3f);
    EXPECT_NEAR(g_reports[1].vector.x, 26 * 94.2809f / 400.0f, 1e-3f);
    // The second move also went 10 pixels down, which the X constraint must drop.
    EXPECT_EQ(g_reports[2].vector.z, 0.0f);
    EXPECT_EQ(Names(), "A");
}

TEST_F(DragTest, ShiftBeginsOnCopiesOnlyWithTheMoveController)
{
    ViewMoveControl move;
    ViewScaleControl scale;
    ViewRotateControl rotate;
    // All three get the same Shift drag. Only the move controller was built with copies allowed,
    // so it alone begins with code 1.
    struct Row {
        ViewMoveControl* control;
        const char* codes;
    } rows[] = {{&move, "1:1"}, {&scale, "0:1"}, {&rotate, "0:1"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codes);
        g_reports.clear();
        Sel().SetSelection({a});
        Start(*r.control);
        host.Move(onA.x, onA.y);
        host.Press(onA.x, onA.y, kMouseShift);
        host.Move(onA.x + 30, onA.y + 20, kMouseShift);
        host.Release(onA.x + 30, onA.y + 20, kMouseShift);
        // A begin, at least one step and an end; the checks below read the first and last of them.
        ASSERT_GE(g_reports.size(), 3u);
        EXPECT_EQ(Codes().substr(0, 3), r.codes);
        EXPECT_EQ(g_reports.back().code, uint32_t(VCC_DRAG_END));
    }
}

TEST_F(DragTest, APressWithoutMotionSendsNothingAndClickSelects)
{
    Sel().SetSelection({a, b});
    ViewMoveControl move;
    Start(move);
    host.Move(onA.x, onA.y);
    // The pointer is on a selected object, so the press starts a gizmo drag. As it never moves, no
    // begin is reported and the release selects by click, which narrows A and B to A.
    host.Press(onA.x, onA.y);
    host.Release(onA.x, onA.y);
    EXPECT_EQ(Codes(), "");
    EXPECT_EQ(Names(), "A");
}

TEST_F(DragTest, ClickingAnotherAxisOnlySwitchesIt)
{
    Sel().SetSelection({a, b});
    ViewMoveControl move;
    Start(move);
    // The Z axis of the gizmo (at the selection's centre, 20 0 0).
    const gui::Point onZ{TopX(20), TopY(15)};
    host.Move(onZ.x, onZ.y);
    EXPECT_EQ(move.GetGizmo().GetHovered(), AXIS_Z);
    // The press switches from X to Z and also starts a drag. The release finds no motion and only
    // uses up the axis change, so both objects stay selected.
    host.Press(onZ.x, onZ.y);
    host.Release(onZ.x, onZ.y);
    EXPECT_EQ(Codes(), "4:4");
    EXPECT_EQ(Names(), "A B");
    EXPECT_EQ(move.GetGizmo().GetSelected(), AXIS_Z);
    // The next press on it drags along Z.
    host.Move(onZ.x, onZ.y);
    host.Press(onZ.x, onZ.y);
    host.Move(onZ.x + 30, onZ.y - 20);
    host.Release(onZ.x + 30, onZ.y - 20);
    // Z is already selected at the second press, so no further code 4 appears and the drag begins
    // with value 4.
    EXPECT_EQ(Codes(), "4:4 0:4 3 2");
    EXPECT_EQ(g_reports[2].vector.x, 0.0f);
    // Entry 2 is the step, after the axis change and the begin. The pointer rose 20 pixels, about
    // 4.71 units along Z, and its 30 pixels sideways are dropped.
    EXPECT_NEAR(g_reports[2].vector.z, 20 * 70.7107f / 300.0f, 1e-3f);
}

TEST_F(DragTest, ALockedSelectionDragsFromAnywhereAndAnEmptyOneNever)
{
    Sel().SetSelection({a});
    Sel().SetLock(true);
    ViewMoveControl move;
    Start(move);
    // Far from A, so only the lock can make the drag possible here.
    host.Move(100, 500);
    EXPECT_TRUE(move.IsDragReady());
    Sel().SetLock(false);   // the lock broadcast refreshes the controller
    EXPECT_FALSE(move.IsDragReady());
    Sel().ClearSelection();
    // A would be under the pointer, but with nothing selected the hit test is not even reached.
    host.Move(onA.x, onA.y);
    EXPECT_FALSE(move.IsDragReady());
    EXPECT_EQ(move.GetCursor(), 0u);
    // Replacing the controller deactivates it, which must also take it off the host's render list.
    host.SetViewControl(nullptr);
    EXPECT_TRUE(host.renders.empty());
}

TEST_F(DragTest, CoordinateSystemAcceptsWorldAndLocalOnly)
{
    ViewMoveControl move;
    move.SetCoordSystem(1);
    EXPECT_EQ(move.GetGizmo().GetCoordSystem(), 1);
    ScopedCollect collect;
    move.SetCoordSystem(2);
    // The value 2 fails the check: one error is reported and the local system set before stays in
    // force.
    EXPECT_EQ(collect.Errors(), 1);
    EXPECT_EQ(move.GetGizmo().GetCoordSystem(), 1);
}

// ---- picking ----

class PickClient : public IMessageClient {
public:
    void OnMessage(void* sender, uint32_t message, uint32_t, uint32_t) override
    {
        messages.push_back(message);
        // The cast from void* is valid because ViewPickControl passes its own this pointer as the
        // sender.
        auto* pick = static_cast<ViewPickControl*>(sender);
        // Must be read before the reset below, which destroys the controller while its message is
        // still being handled.
        picked = pick->GetPickedObject();
        if (deleteOnMessage)
            owned.reset();
    }
    std::vector<uint32_t> messages;
    ObjectClass* picked = nullptr;
    bool deleteOnMessage = false;
    std::unique_ptr<ViewPickControl> owned;
};

TEST_F(ControllerTest, PickingReportsThePickedObjectOrTheCancelAndRestoresTheController)
{
    StampedObject* a = Add("A", {0, 0, 0});
    ViewSelectControl select;
    host.SetViewControl(&select);
    PickClient client;
    // The client deletes the controller on every message, so each of the three parts below makes a
    // new one.
    client.deleteOnMessage = true;
    client.owned = std::make_unique<ViewPickControl>();
    client.owned->Begin(&client, -1);
    EXPECT_EQ(host.current, client.owned.get());

    // Nothing under the pointer: a release sends nothing and picking goes on.
    host.Move(100, 100);
    EXPECT_EQ(host.current->GetCursor(), 0u);
    host.Press(100, 100);
    host.Release(100, 100);
    EXPECT_TRUE(client.messages.empty());

    host.Move(TopX(0), TopY(0));
    EXPECT_EQ(host.current->GetCursor(), kCursorPick);
    host.Press(TopX(0), TopY(0));
    host.Release(TopX(0), TopY(0));
    // Just one message: the destructor that runs during it must not add a cancel.
    EXPECT_EQ(client.messages, std::vector<uint32_t>{MSG_PICK_DONE});
    EXPECT_EQ(client.picked, a);
    EXPECT_EQ(client.owned, nullptr);
    // The destructor gave the view back to the controller that was current before Begin.
    EXPECT_EQ(host.current, &select);
    EXPECT_TRUE(host.stack.empty());

    // A right click cancels.
    client.messages.clear();
    client.owned = std::make_unique<ViewPickControl>();
    client.owned->Begin(&client, -1);
    host.RightClick(300, 300);
    EXPECT_EQ(client.messages, std::vector<uint32_t>{MSG_PICK_CANCELLED});
    EXPECT_EQ(host.current, &select);

    // Another tool taking the view cancels too; the pick controller leaves no entry behind.
    client.messages.clear();
    client.owned = std::make_unique<ViewPickControl>();
    client.owned->Begin(&client, -1);
    ViewSelectControl other;
    // The stack now holds select and the pick controller. Setting the other tool deactivates the
    // pick controller, the client deletes it on the cancel message, and its destructor takes its
    // entry out, which leaves select alone.
    host.PushViewControl();
    host.SetViewControl(&other);
    EXPECT_EQ(client.messages, std::vector<uint32_t>{MSG_PICK_CANCELLED});
    EXPECT_EQ(host.current, &other);
    EXPECT_EQ(host.stack, std::vector<IViewControl*>{&select});
}

TEST_F(ControllerTest, PickBeginTwiceOrWithoutAViewIsReported)
{
    ScopedCollect collect;
    PickClient client;
    {
        ViewPickControl pick;
        pick.Begin(&client, -1);
        // The controller is still bound from the first Begin, which is what the assertion reports.
        pick.Begin(&client, -1);
        EXPECT_TRUE(collect.Saw("m_View == NULL"));
    }
    SetEditorViewHost(nullptr);
    // Begin stops before binding when there is no host, so this controller's destructor has no
    // view to release.
    ViewPickControl lonely;
    lonely.Begin(&client, -1);
    EXPECT_TRUE(collect.Saw("view"));
    EXPECT_FALSE(lonely.IsBound());
    SetEditorViewHost(&host);
}

// ---- timers ----

class TickControl : public IViewControl {
public:
    void OnTimer(float seconds) override { ticks.push_back(seconds); }
    std::vector<float> ticks;
};

TEST_F(ControllerTest, TimersStartOnceReportZeroFirstAndStopWithTheController)
{
    InitTimer();
    {
        TickControl control;
        // 0.01 seconds reach the host as 10 milliseconds.
        EXPECT_TRUE(control.StartTimer(0.01f));
        EXPECT_EQ(host.timerMs, 10u);
        EXPECT_TRUE(IsViewControlTimerRunning());
        EXPECT_TRUE(control.StartTimer(0.5f));   // already running
        // The second start succeeds without asking the host for another timer, so the last id is
        // still 1.
        EXPECT_EQ(host.lastTimer, 1u);
        // Ticks are called by hand, without waiting for the host's timer. The first has no earlier
        // tick to measure from and reports 0; the sleep gives the second a measurable interval.
        control.TimerTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        control.TimerTick();
        ASSERT_EQ(control.ticks.size(), 2u);
        EXPECT_EQ(control.ticks[0], 0.0f);
        EXPECT_GT(control.ticks[1], 0.0f);
    }
    // Leaving the block destroyed the controller, which must have stopped timer 1.
    EXPECT_EQ(host.killed, std::vector<uint64_t>{1});
    EXPECT_FALSE(IsViewControlTimerRunning());
    SetEditorViewHost(nullptr);
    TickControl control;
    // Without a host there is nothing to run a timer, so the start must fail.
    EXPECT_FALSE(control.StartTimer(0.01f));
    SetEditorViewHost(&host);
}

} // namespace
} // namespace Zint::Test

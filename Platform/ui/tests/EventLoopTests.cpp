/*
 * Drives the shared EventLoop with a hand-set clock to pin down idle calls, timers, painting,
 * input routing and window teardown. Posted messages wait until Run or RunUntilIdle dispatches
 * them, and the overrides in Recorder note what arrives, so a test posts, runs the loop and
 * compares. RunUntilIdle leaves the clock alone and timers wait for Advance, while Run moves the
 * manual clock to the next due time itself.
 */
#include "Platform/ui/Clock.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/Window.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

// The loop is a single shared object, so it is reset both before and after a test. The clock
// starts at 1000, which the due times in the timer tests build on.
struct LoopTest : ::testing::Test {
    ManualClock clock{1000};
    EventLoop& loop = EventLoop::Get();
    void SetUp() override {
        loop.Reset();
        loop.SetClock(&clock);
    }
    void TearDown() override { loop.Reset(); }
};

// Keys and clicks share the events list: a key is stored as its virtual key code, a click as its
// message number.
struct Recorder : Window {
    std::vector<uint64_t> timers;
    std::vector<uint32_t> events;
    int created = 0, destroyed = 0;
    int OnCreate() override { ++created; return 0; }
    void OnDestroy() override { ++destroyed; }
    void OnTimer(uint64_t id) override { timers.push_back(id); }
    void OnLButtonDown(uint32_t, Point) override { events.push_back(WM_LBUTTONDOWN); }
    void OnKeyDown(uint32_t vk, uint32_t, uint32_t) override { events.push_back(vk); }
};

TEST_F(LoopTest, IdleRepeatsWhileAskedAndStopsWhenAMessageWaits) {
    Recorder w;
    ASSERT_TRUE(w.Create("Test", "", WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    loop.RunUntilIdle();
    std::vector<long> counts;
    // Asks for more three times, then posts a message on the fourth call.
    loop.SetIdleHandler([&](long count) {
        counts.push_back(count);
        // Counts start at 0, so 3 is the fourth call. The handler returns true every time, which
        // leaves the waiting message as the only thing that can break off the run.
        if (count == 3) w.PostMessage(WM_KEYDOWN, 'A', 1);
        return true;
    });
    // The handler never returns false, so the limit is what ends this call. It has to stay small:
    // idle restarts at 0 after the message, and reaching 3 again would post a second 'A'.
    loop.RunUntilIdle(6);
    // The message stopped the idle run; after it idle starts again from 0 and runs up to the cap.
    ASSERT_GE(counts.size(), 5u);
    EXPECT_EQ((std::vector<long>{0, 1, 2, 3}), std::vector<long>(counts.begin(), counts.begin() + 4));
    EXPECT_EQ(w.events, std::vector<uint32_t>{'A'});

    counts.clear();
    // True for 0 and 1, false for 2: the run ends after three calls, far below the limit of 100.
    loop.SetIdleHandler([&](long count) { counts.push_back(count); return count < 2; });
    loop.RunUntilIdle(100);
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2}));
}

TEST_F(LoopTest, RunStopsIdleAfterFalseAndPaintDoesNotRestartIt) {
    Recorder w;
    ASSERT_TRUE(w.Create("Test", "", WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    int idles = 0;
    loop.SetIdleHandler([&](long) {
        ++idles;
        if (idles == 1) w.Invalidate(); // a paint is not a message that wakes idle again
        return false;
    });
    // No input, no timers: Run ends when nothing more can happen.
    EXPECT_EQ(0, loop.Run());
    // The paint asked for by the first idle call is dispatched after it; if that counted as a
    // message, idle would run a second time.
    EXPECT_EQ(1, idles);
    EXPECT_EQ(2, w.GetPaintCount()); // the creation paint and the idle's
}

TEST_F(LoopTest, TimersFireOnTheFakeClockOncePerDueTimeAndStopWhenKilled) {
    Recorder w;
    ASSERT_TRUE(w.Create("Test", "", 0, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    w.SetTimer(7, 10);
    // With the clock at 1000, timer 7 is first due at 1010 and timer 8 at 1025, so the step of 10
    // below reaches only timer 7.
    w.SetTimer(8, 25);
    loop.RunUntilIdle();
    EXPECT_TRUE(w.timers.empty());
    clock.Advance(10);
    loop.RunUntilIdle();
    EXPECT_EQ(w.timers, std::vector<uint64_t>{7});
    // Far overdue: one message each, not one per missed period.
    clock.Advance(100);
    loop.RunUntilIdle();
    EXPECT_EQ(w.timers, (std::vector<uint64_t>{7, 7, 8}));
    EXPECT_TRUE(w.KillTimer(7));
    // The timer is already gone, so a second kill reports false.
    EXPECT_FALSE(w.KillTimer(7));
    clock.Advance(30);
    loop.RunUntilIdle();
    // The step of 30 exceeds the period of timer 8, which fires once more; timer 7 was killed and
    // stays silent.
    EXPECT_EQ(w.timers, (std::vector<uint64_t>{7, 7, 8, 8}));
    // A destroyed window takes its timers with it.
    w.DestroyWindow();
    EXPECT_EQ(0u, loop.TimerCount());
}

TEST_F(LoopTest, TimerProcedureTakesTheMessageAndRunWaitsForTimers) {
    Recorder w;
    ASSERT_TRUE(w.Create("Test", "", 0, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    int ticks = 0;
    // A timer with its own procedure does not reach OnTimer, which is why w.timers is still empty
    // at the end.
    w.SetTimer(1, 10, [&](WindowId id, uint64_t timer) {
        EXPECT_EQ(w.GetId(), id);
        EXPECT_EQ(1u, timer);
        if (++ticks == 3) loop.PostQuit(5);
    });
    // Run waits on the manual clock, which jumps to each due time.
    EXPECT_EQ(5, loop.Run());
    EXPECT_EQ(3, ticks);
    // Three ticks of 10 ms from 1000. The test never advances the clock, so Run did.
    EXPECT_EQ(1030u, clock.NowMs());
    EXPECT_TRUE(w.timers.empty());
}

TEST_F(LoopTest, InvalidateCoalescesIntoOnePaint) {
    Recorder w;
    ASSERT_TRUE(w.Create("Test", "", WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    // Gets the creation paint out of the way, so that the count taken next is a steady base.
    loop.RunUntilIdle();
    const int before = w.GetPaintCount();
    for (int i = 0; i < 5; ++i) w.Invalidate(false);
    loop.RunUntilIdle();
    EXPECT_EQ(before + 1, w.GetPaintCount());
    // Hidden windows are not painted.
    w.ShowWindow(SW_HIDE);
    w.Invalidate();
    loop.RunUntilIdle();
    EXPECT_EQ(before + 1, w.GetPaintCount());
}

TEST_F(LoopTest, MessagesToDestroyedWindowsAreDroppedAndDisabledWindowsGetNoInput) {
    auto w = std::make_unique<Recorder>();
    ASSERT_TRUE(w->Create("Test", "", 0, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    w->PostMessage(WM_KEYDOWN, 'A', 1);
    // Saved because the object is deleted while its message is still queued; looking up the id
    // then gives null, not a dangling pointer.
    const WindowId id = w->GetId();
    w.reset();
    EXPECT_EQ(nullptr, Window::FromId(id));
    loop.RunUntilIdle(); // must not touch the deleted object

    Recorder parent, child;
    ASSERT_TRUE(parent.Create("Test", "", 0, Rect::FromSize(0, 0, 100, 100), nullptr, 0));
    ASSERT_TRUE(child.Create("Test", "", WS_CHILD, Rect::FromSize(10, 10, 20, 20), &parent, 5));
    // Disabling the parent is enough to block the child. The first click is dropped, not held
    // back: after the parent is enabled again, only the second one is recorded.
    parent.EnableWindow(false);
    child.PostMessage(WM_LBUTTONDOWN, 0, MakeLParam(1, 1));
    loop.RunUntilIdle();
    EXPECT_TRUE(child.events.empty());
    parent.EnableWindow(true);
    child.PostMessage(WM_LBUTTONDOWN, 0, MakeLParam(1, 1));
    loop.RunUntilIdle();
    EXPECT_EQ(child.events, std::vector<uint32_t>{WM_LBUTTONDOWN});
    EXPECT_TRUE(loop.Input().IsDown(VK_LBUTTON));
    // Dispatching a mouse message also updates the button and cursor state. The point (1, 1)
    // inside a child at (10, 10) gives (11, 11).
    EXPECT_EQ((Point{11, 11}), GetCursorPos());
}

TEST_F(LoopTest, CaptureRedirectsMouseAndDestroyReleasesFocusAndCapture) {
    Recorder parent, a, b;
    ASSERT_TRUE(parent.Create("Test", "", 0, Rect::FromSize(0, 0, 100, 100), nullptr, 0));
    ASSERT_TRUE(a.Create("Test", "", WS_CHILD, Rect::FromSize(0, 0, 50, 50), &parent, 1));
    ASSERT_TRUE(b.Create("Test", "", WS_CHILD, Rect::FromSize(50, 0, 50, 50), &parent, 2));
    // While a holds the capture, a click posted to b is delivered to a.
    a.SetCapture();
    b.PostMessage(WM_LBUTTONDOWN, 0, MakeLParam(1, 1));
    loop.RunUntilIdle();
    EXPECT_EQ(a.events, std::vector<uint32_t>{WM_LBUTTONDOWN});
    EXPECT_TRUE(b.events.empty());
    b.SetFocus();
    EXPECT_EQ(&b, Window::GetFocus());
    EXPECT_EQ(&parent, b.GetParent());
    EXPECT_EQ(&b, parent.GetDlgItem(2));
    // Takes both children down, with one OnDestroy each. Focus is on b and capture on a at this
    // point, so both must be cleared or they would refer to windows that are gone.
    parent.DestroyWindow();
    EXPECT_EQ(nullptr, Window::GetFocus());
    EXPECT_EQ(nullptr, Window::GetCapture());
    EXPECT_EQ(1, a.destroyed);
    EXPECT_EQ(1, b.destroyed);
    EXPECT_FALSE(b.IsWindow());
}

TEST_F(LoopTest, FailedCreateLeavesNoWindow) {
    struct Refuses : Window {
        // A return of -1 makes Create fail, and the window that was already being built has to be
        // taken down again.
        int OnCreate() override { return -1; }
    } w;
    EXPECT_FALSE(w.Create("Test", "", 0, Rect::FromSize(0, 0, 1, 1), nullptr, 0));
    EXPECT_FALSE(w.IsWindow());
}

} // namespace

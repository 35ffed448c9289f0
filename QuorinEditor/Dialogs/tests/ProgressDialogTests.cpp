// The progress window of long tasks, driven headless through its pump hook as a user would drive it:
// its texts, Stop, Pause and Reset, the pause that holds a task, Low Priority on the task's worker
// threads, and the main window that stays usable.
#include "Dialogs/LightmapRenderProgressDlg.h"

#include "Kernel/TaskWorkers.h"
#include "Kernel/tests/Unprivileged.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/InputSynth.h"
#include "Platform/ui/KeyChord.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/ThreadPriority.h"
#include "Shell/EditorResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint {
namespace {

using Dlg = LightmapRenderProgressDlg;

// Tests act as the user through the pump hook, which the window calls while a task reports
// progress or pumps messages. The hook is static and so shared by every progress window, which is
// why it is cleared after each test. Questions are answered in advance through Answers, and time
// moves on the fixture's clock, so elapsed times are exact.
class ProgressDialogTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // A fatal failure here makes gtest skip the test body, so no dialog is built without its
        // resources.
        ASSERT_TRUE(LoadEditorResources());
    }
    void TearDown() override
    {
        // A hook may hold references to locals of the test that has just ended, so it must go
        // before anything can pump again.
        TaskProgress::SetPumpHook(nullptr);
        UiTest::TearDown();
    }
    // The user's actions at the pumps: `actions[i]` runs at pump i + 1 of any progress window.
    void AtPumps(std::vector<std::function<void(Dlg&)>> actions)
    {
        // The shared pointers keep the actions and the count alive after this function returns,
        // and any copy of the hook goes on with the same count.
        auto pending = std::make_shared<std::vector<std::function<void(Dlg&)>>>(std::move(actions));
        auto pumps = std::make_shared<size_t>(0);
        TaskProgress::SetPumpHook([pending, pumps](TaskProgress& p) {
            // The count rises before the action runs, so a pump started from inside an action
            // takes the next entry instead of repeating this one. Pumps past the end of the list,
            // and empty entries, do nothing.
            const size_t at = (*pumps)++;
            if (at < pending->size() && (*pending)[at])
                (*pending)[at](static_cast<Dlg&>(p));
        });
    }
    static std::string Text(const Dlg& d, uint32_t id) { return d.GetDlgItemText(id); }
    static int Bar(const Dlg& d) { return d.GetControl<gui::ProgressBar>(Dlg::kBarId)->GetPos(); }
    static bool Enabled(const Dlg& d, uint32_t id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
};

// A user action: answers the question the press asks, then presses.
std::function<void(Dlg&)> Press(uint32_t id) { return [id](Dlg& d) { d.PressButton(id); }; }

TEST_F(ProgressDialogTest, EdgeCasesOfTheWindow)
{
    const std::string longStatus(120, 'x');
    // Each case builds its own window, but all of them share one fixture, so the loop below clears
    // what a case could leave behind.
    const struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"a new window shows 0.000% and an empty bar after an earlier one showed 0",
         [this] {
             {
                 // This window is destroyed before the second opens. If the last shown percent
                 // were remembered across windows, the second could take 0 as unchanged and leave
                 // its text unset.
                 Dlg first;
                 first.SetProgress(0.0f);
                 EXPECT_EQ(Text(first, Dlg::kPercentId), "0.000%");
             }
             Dlg d;
             EXPECT_EQ(Text(d, Dlg::kPercentId), "0.000%");
             EXPECT_EQ(Bar(d), 0);
             EXPECT_EQ(Text(d, Dlg::kElapsedId), "00:00:00");
             EXPECT_TRUE(d.IsWindowVisible());
             EXPECT_EQ(d.GetTemplateId(), 218u);
         }},
        {"12.5 shows 12.500%, bar 125 and the title with the status",
         [this] {
             Dlg d;
             d.SetStatusText("Tracing photons");
             d.SetProgress(12.5f);
             EXPECT_EQ(Text(d, Dlg::kPercentId), "12.500%");
             EXPECT_EQ(Bar(d), 125);
             EXPECT_EQ(d.GetWindowText(), "12.50% - Tracing photons");
             // The bar counts tenths of a percent and cuts the rest: 99.99 gives 999.9 and shows
             // as 999, so the bar is not full before the task is.
             d.SetProgress(99.99f);
             EXPECT_EQ(Bar(d), 999);
         }},
        {"the same percent twice leaves text and bar, the title follows the status",
         [this] {
             Dlg d;
             d.SetProgress(30.0f);
             // The text and the bar are overwritten by hand so that a second write by SetProgress
             // would show. Only the title is expected to change, because the status in it did.
             d.SetDlgItemText(Dlg::kPercentId, "mark");
             d.GetControl<gui::ProgressBar>(Dlg::kBarId)->SetPos(7);
             d.SetStatusText("Next");
             d.SetProgress(30.0f);
             EXPECT_EQ(Text(d, Dlg::kPercentId), "mark");
             EXPECT_EQ(Bar(d), 7);
             EXPECT_EQ(d.GetWindowText(), "30.00% - Next");
         }},
        {"Stop answered No keeps running",
         [this] {
             Dlg d;
             Answers().AnswerMessageBox(IDNO);
             AtPumps({Press(Dlg::kStopId)});
             d.SetProgress(1.0f);
             EXPECT_FALSE(d.m_Stopped);
             EXPECT_TRUE(Enabled(d, Dlg::kStopId));
             EXPECT_TRUE(Enabled(d, Dlg::kPauseId));
             // The exact count relies on the cases before this one asking nothing.
             ASSERT_EQ(MessageBoxes().size(), 1u);
             EXPECT_EQ(MessageBoxes()[0].text, "Are you sure you wish to stop processing?");
             // The low four bits hold the button set; the mask leaves out the icon and other
             // flags.
             EXPECT_EQ(MessageBoxes()[0].style & 0xF, MB_YESNO);
         }},
        {"Stop answered Yes while paused leaves the pump at once",
         [this] {
             Dlg d;
             int pumps = 0;
             Answers().AnswerMessageBox(IDYES);
             // The first pump pauses, which keeps SetProgress inside its waiting loop; the second
             // stops it. The third entry only counts, and must not be reached: a stop has to end
             // the wait without a Resume, so pumps ends at 2.
             AtPumps({[&](Dlg& x) { ++pumps, x.PressButton(Dlg::kPauseId); }, [&](Dlg& x) { ++pumps, x.PressButton(Dlg::kStopId); },
                        [&](Dlg&) { ++pumps; }});
             d.SetProgress(5.0f);
             EXPECT_EQ(pumps, 2);
             EXPECT_TRUE(d.m_Stopped);
             // Stopping does not clear the pause, which is why the button still reads Resume
             // although it is disabled.
             EXPECT_TRUE(d.IsPaused());
             EXPECT_FALSE(Enabled(d, Dlg::kPauseId));
             EXPECT_FALSE(Enabled(d, Dlg::kStopId));
             EXPECT_EQ(Text(d, Dlg::kPauseId), "Resume");
             EXPECT_EQ(Text(d, Dlg::kStatusId), "Stopping...");
         }},
        {"after a stop the setters change nothing, the elapsed time runs",
         [this] {
             Dlg d;
             d.SetStatusText("Baking");
             d.SetValue1("3");
             d.SetProgress(20.0f);
             Answers().AnswerMessageBox(IDYES);
             d.PressButton(Dlg::kStopId);
             // From here the calls must leave the values of before the stop: 3, 20.000% and the
             // title with Baking. Only the clock's 2000 ms show, as 00:00:02.
             d.SetValue1("4");
             d.SetLabel(2, "Rays:");
             d.SetStatusText("Other");
             Clock().Advance(2000);
             d.SetProgress(60.0f);
             EXPECT_EQ(Text(d, Dlg::kFirstValueId), "3");
             EXPECT_EQ(Text(d, Dlg::kFirstLabelId + 1), "");
             EXPECT_EQ(Text(d, Dlg::kStatusId), "Stopping...");
             EXPECT_EQ(Text(d, Dlg::kPercentId), "20.000%");
             EXPECT_EQ(Bar(d), 200);
             EXPECT_EQ(d.GetWindowText(), "20.00% - Baking");
             EXPECT_EQ(Text(d, Dlg::kElapsedId), "00:00:02");
         }},
        {"Reset after a stop while paused",
         [this] {
             Dlg d;
             Answers().AnswerMessageBox(IDYES);
             d.PressButton(Dlg::kPauseId);
             d.PressButton(Dlg::kStopId);
             // Has to undo both states at once: the stop, which blocks the setters and disables
             // the buttons, and the pause, which would hold the next SetProgress.
             d.Reset();
             EXPECT_FALSE(d.m_Stopped);
             EXPECT_FALSE(d.IsPaused());
             EXPECT_EQ(Text(d, Dlg::kPauseId), "Pause");
             EXPECT_TRUE(Enabled(d, Dlg::kStopId));
             EXPECT_TRUE(Enabled(d, Dlg::kPauseId));
             d.SetStatusText("Saving photon map..");
             EXPECT_EQ(Text(d, Dlg::kStatusId), "Saving photon map..");
         }},
        {"Escape asks and keeps the window open",
         [this] {
             Dlg d;
             Answers().AnswerMessageBox(IDNO);
             // The check below compares with this count, so questions asked by earlier cases do
             // not matter.
             const size_t asked = MessageBoxes().size();
             // The key is posted from within the pump, and the same PumpMessages call must deliver
             // it. Escape would normally close a dialog; here it has to lead to the stop question,
             // and No leaves everything running.
             AtPumps({[](Dlg& x) { gui::PostKeyChord(x, *gui::ParseKeyChord("Escape")); }});
             d.PumpMessages();
             EXPECT_EQ(MessageBoxes().size(), asked + 1);
             EXPECT_TRUE(d.IsWindow());
             EXPECT_TRUE(d.IsWindowVisible());
             EXPECT_FALSE(d.m_Stopped);
         }},
        {"3725 seconds show 01:02:05",
         [this] {
             Dlg d;
             // 3725 is 1 hour (3600), 2 minutes (120) and 5 seconds.
             Clock().Advance(3725 * 1000);
             d.SetProgress(1.0f);
             EXPECT_EQ(Text(d, Dlg::kElapsedId), "01:02:05");
         }},
        {"a status longer than 89 characters is cut in the title only",
         [&longStatus] {
             Dlg d;
             d.SetStatusText(longStatus.c_str());
             d.SetProgress(1.0f);
             EXPECT_EQ(Text(d, Dlg::kStatusId), longStatus);
             // The prefix with the percent takes 8 characters, so 83 of the 120 status characters
             // fit and the title is 91 long.
             EXPECT_EQ(d.GetWindowText(), "1.00% - " + longStatus.substr(0, 83));
             EXPECT_EQ(d.GetWindowText().size(), Dlg::kMaxTitle);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unused answer would go to the next case's question, and an old hook could refer to
        // locals of a finished case, such as its pump counter.
        Answers().Clear();
        TaskProgress::SetPumpHook(nullptr);
        c.run();
    }
}

TEST_F(ProgressDialogTest, PauseHoldsTheTaskUntilResume)
{
    Dlg d;
    int steps = 0, heldPasses = 0;
    bool movedWhilePaused = false;
    int pausedAt = -1;
    auto pumps = std::make_shared<int>(0);
    TaskProgress::SetPumpHook([&, pumps](TaskProgress& p) {
        auto& x = static_cast<Dlg&>(p);
        ++*pumps;
        // pausedAt makes this happen once. Without it, a pump after Resume but before the next
        // step would find steps still at 3 and pause again.
        if (steps == 3 && pausedAt < 0) {
            x.PressButton(Dlg::kPauseId);
            pausedAt = steps;
        } else if (x.IsPaused()) {
            // steps rises only in the loop below, so a change seen here would mean SetProgress had
            // returned to the task during the pause.
            movedWhilePaused |= steps != pausedAt;
            // The fifth held pass presses the same button again, now as Resume, which lets the
            // third SetProgress call return.
            if (++heldPasses == 5)
                x.PressButton(Dlg::kPauseId);
        }
    });
    // Five passes are held but only four waits are required below, since the pass that resumes
    // need not wait.
    const uint64_t before = Clock().NowMs();
    while (steps < 10 && !d.m_Stopped) {
        ++steps;
        d.SetProgress(float(steps) * 10.0f);
        if (steps == 3) {
            EXPECT_FALSE(d.IsPaused()) << "the task goes on only after Resume";
        }
    }
    EXPECT_EQ(steps, 10);
    EXPECT_EQ(heldPasses, 5);
    EXPECT_FALSE(movedWhilePaused);
    EXPECT_EQ(Text(d, Dlg::kPauseId), "Pause");
    // Each paused pass waits 100 ms on the window's clock.
    EXPECT_GE(Clock().NowMs() - before, 4 * Dlg::kPausedPumpMs);
}

TEST_F(ProgressDialogTest, APauseNoInputCanEndGoesOn)
{
    Dlg d;
    d.PressButton(Dlg::kPauseId);
    ASSERT_TRUE(d.IsPaused());
    // Holding here would never end, so the window must drop the pause by itself.
    d.SetProgress(1.0f);   // no hook, no input: nobody could resume
    EXPECT_FALSE(d.IsPaused());
    EXPECT_EQ(Text(d, Dlg::kPauseId), "Pause");
}

// Low Priority clicked in the window, as an unprivileged user sees it; what went wrong, or nothing.
std::string WindowLowPriorityScenario()
{
    // Checks compare with the value at the start, so the scenario also works when the test process
    // itself runs at another priority.
    const int normal = Win32::GetCurrentThreadNice();
    std::vector<int> nice(2, -1);
    // The value is stored under the index that Run passes, so that index must stay below the two
    // slots of nice.
    auto record = [&](unsigned i) { nice[i] = Win32::GetCurrentThreadNice(); };
    auto all = [&](int want) { return nice[0] == want && nice[1] == want; };
    {
        Dlg d;
        TaskWorkers workers(&d, 2);
        d.PressButton(Dlg::kLowPriorityId);
        if (!d.IsLowPriority() || d.GetControl<gui::Button>(Dlg::kLowPriorityId)->GetCheck() != 1)
            return "the box did not check";
        workers.Run(record);
        if (!all(Win32::kIdleThreadNice))
            return "checked, the workers did not run lowered";
        // The box must act on the workers alone. A lowered UI thread would make the editor
        // sluggish, and without privilege it might not get its priority back.
        if (Win32::GetCurrentThreadNice() != normal)
            return "the UI thread was lowered";
        // An unprivileged thread generally cannot raise its own priority again, so after clearing
        // the box the work has to run on threads that are not lowered.
        d.PressButton(Dlg::kLowPriorityId);
        workers.Run(record);
        if (!all(normal))
            return "cleared, the work still ran on lowered threads";
        // Checked a third time to show that lowering still works after a return to normal, and to
        // leave the box checked when the window is destroyed.
        d.PressButton(Dlg::kLowPriorityId);
        workers.Run(record);
        if (!all(Win32::kIdleThreadNice))
            return "checked again, the workers did not lower";
    }
    // The window went while the box was checked: the next task's workers run at the normal priority.
    Dlg next;
    TaskWorkers workers(&next, 2);
    workers.Run(record);
    if (!all(normal))
        return "the next task's workers were lowered";
    return Win32::GetCurrentThreadNice() == normal ? "" : "the UI thread's priority changed";
}

TEST_F(ProgressDialogTest, LowPriorityLowersTheTasksWorkersUntilClearedOrTheWindowGoes)
{
    Zint::Test::ExpectWithoutPrivilege(WindowLowPriorityScenario);
}

TEST_F(ProgressDialogTest, TheMainWindowStaysEnabledAndTheEditorRunsMeanwhile)
{
    gui::FrameWnd frame;
    ASSERT_TRUE(frame.Create("Frame", "Editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, gui::Rect::FromSize(0, 0, 800, 600), nullptr, 0));
    // Set before the progress window opens, so that the window takes the frame as its parent.
    gui::Dialog::SetDefaultOwner(&frame);
    {
        InstallProgressWindow();
        std::unique_ptr<TaskProgress> progress = OpenTaskProgress();
        // The factory is needed only for the call above. It is removed at once so that later tasks
        // do not open this window, while progress keeps owning the one already made.
        SetTaskProgressFactory(nullptr);
        auto* d = dynamic_cast<Dlg*>(progress.get());
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->IsModal());
        EXPECT_EQ(d->GetParent(), &frame);
        EXPECT_TRUE(frame.IsWindowEnabled());
        // A message for the main window waits until the task pumps, then runs inside it.
        frame.PostMessage(WM_NULL);
        const size_t before = gui::EventLoop::Get().PendingCount();
        EXPECT_EQ(before, 1u);
        // Reporting progress is what runs the waiting message: the count goes from 1 to 0 with no
        // separate loop.
        d->SetProgress(50.0f);
        EXPECT_EQ(gui::EventLoop::Get().PendingCount(), 0u);
        EXPECT_TRUE(frame.IsWindowEnabled());
    }
    EXPECT_TRUE(frame.IsWindowEnabled());

    // The main window closing under a running task ends the task.
    Dlg d;
    // Destroying the owner takes the progress window with it, but d is still a live object that
    // the task would go on calling. It must count as stopped, and the two setters after this must
    // cope with having no window.
    frame.DestroyWindow();
    EXPECT_FALSE(d.IsWindow());
    EXPECT_TRUE(d.m_Stopped);
    d.SetProgress(10.0f);
    d.SetStatusText("gone");
}

TEST_F(ProgressDialogTest, OnePumpHandlesAtMostTenMessages)
{
    Dlg d;
    gui::Window sink;
    ASSERT_TRUE(sink.Create("Sink", "", 0, gui::Rect::FromSize(0, 0, 1, 1), nullptr, 0));
    // Creating windows may leave messages in the queue; the counts below are right only from an
    // empty one.
    gui::EventLoop::Get().RunUntilIdle();
    for (int i = 0; i < 25; ++i)
        sink.PostMessage(WM_NULL);
    // Takes 10 of the 25 and leaves 15. SetStatusText pumps too and takes 10 more, leaving 5, so a
    // flood of messages cannot keep the task from its work.
    d.PumpMessages();
    EXPECT_EQ(gui::EventLoop::Get().PendingCount(), 15u);
    d.SetStatusText("a");
    EXPECT_EQ(gui::EventLoop::Get().PendingCount(), 5u);
}

} // namespace
} // namespace Zint

// The pump of a long task: a bounded number of events a call, the front end polled once when nothing
// waits, the task's window while it pumps, and the console's "task" lines.
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"

#include <sstream>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

// A source that delivers one message per poll, a given number of times.
struct PolledSource : IEventSource {
    Window* target = nullptr;
    int left = 0, polls = 0;
    Window* taskSeen = nullptr;
    std::vector<std::string> texts;
    bool Pump(EventLoop&) override { return false; }
    bool Poll(EventLoop& loop) override {
        ++polls;
        taskSeen = loop.TaskWindow();
        if (left == 0) return false;
        --left;
        target->PostMessage(WM_NULL);
        return true;
    }
    void ShowTaskText(std::string_view text) override { texts.emplace_back(text); }
};

struct Counting : Window {
    int messages = 0;
    int64_t WindowProc(uint32_t msg, uint64_t w, int64_t l) override {
        if (msg == WM_NULL) ++messages;
        return Window::WindowProc(msg, w, l);
    }
};

using TaskPumpTest = uitest::UiTest;

TEST_F(TaskPumpTest, PumpTaskHandlesAFewEventsAndPollsTheFrontEndOnlyWhenNothingWaits) {
    Counting task;
    ASSERT_TRUE(task.Create("Task", "", 0, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    RunUntilIdle();
    PolledSource source;
    source.target = &task;
    source.left = 2;
    EventLoop& loop = EventLoop::Get();
    loop.SetEventSource(&source);
    for (int i = 0; i < 14; ++i) task.PostMessage(WM_NULL);
    EXPECT_EQ(loop.PumpTask(task, 10), 10);
    EXPECT_EQ(source.polls, 0);
    EXPECT_EQ(loop.PumpTask(task, 10), 5);   // four waiting, then one the poll delivered
    EXPECT_EQ(source.polls, 1);
    EXPECT_EQ(source.taskSeen, &task);
    EXPECT_EQ(loop.TaskWindow(), nullptr);
    EXPECT_FALSE(loop.TaskInputEnded());
    EXPECT_EQ(loop.PumpTask(task, 10), 1);
    EXPECT_EQ(loop.PumpTask(task, 10), 0);   // the poll finds the end
    EXPECT_TRUE(loop.TaskInputEnded());
    EXPECT_FALSE(loop.SourceEnded());   // the loop's own turn still meets the end and acts on it
    EXPECT_EQ(task.messages, 16);
    loop.ReportTaskText("status: Baking");
    EXPECT_EQ(source.texts, std::vector<std::string>{"status: Baking"});
    loop.SetEventSource(nullptr);
    EXPECT_TRUE(loop.TaskInputEnded());
}

// A modeless window with a button, standing for a task's progress window.
struct TaskWindow : Dialog {
    int clicks = 0;
    TaskWindow() : Dialog(7301) {
        DialogTemplate t;
        t.id = 7301;
        t.rect = Rect::FromSize(0, 0, 100, 40);
        t.Add(1050, ControlKind::PushButton, "Stop", Rect::FromSize(5, 5, 40, 14));
        SetTemplate(t);
        Create();
    }
    bool OnCommand(uint64_t w, int64_t l) override {
        if (LoWord(w) == 1050 && HiWord(w) == BN_CLICKED) {
            ++clicks;
            return true;
        }
        return Dialog::OnCommand(w, l);
    }
};

TEST_F(TaskPumpTest, ConsoleRunsTaskLinesAtThePumpsAndKeepsOtherLinesForAfter) {
    std::istringstream in("task click 1050\ntask echo inside\necho after\ntask click 1050\n");
    std::ostringstream out;
    ConsoleFrontEnd console(in, out);
    console.Install();
    TaskWindow task;
    EventLoop& loop = EventLoop::Get();
    RunUntilIdle();
    loop.PumpTask(task, 10);
    EXPECT_EQ(task.clicks, 1);
    loop.PumpTask(task, 10);
    EXPECT_NE(out.str().find("inside"), std::string::npos);
    // The next line is not for the task: it waits, and the task's pumps read nothing more.
    loop.PumpTask(task, 10);
    loop.PumpTask(task, 10);
    EXPECT_EQ(out.str().find("after"), std::string::npos);
    EXPECT_EQ(task.clicks, 1);
    loop.ReportTaskText("50%");
    EXPECT_NE(out.str().find("[task] 50%\n"), std::string::npos);
    // After the task, the input goes on in order; a "task" line with no task running is an error.
    EXPECT_TRUE(console.Pump(loop));
    EXPECT_NE(out.str().find("after"), std::string::npos);
    EXPECT_TRUE(console.Pump(loop));
    EXPECT_NE(out.str().find("error: line 4: no long task is running"), std::string::npos);
    EXPECT_EQ(task.clicks, 1);
    console.Uninstall();
}

} // namespace

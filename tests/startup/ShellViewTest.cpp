// The editor view: input routed to the current and the default controller, the controller stack,
// the right-click menu corner, the text pool, and the paint sequence on the software device.
#include "ShellFixture.h"

#include "SampleLevel.h"

#include "Kernel/ConVarTable.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/InputSynth.h"
#include "RenderSystem/RenderServer.h"
#include "Shell/EditorConsole.h"
#include "Shell/EditorResources.h"
#include "World/RenderView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// Records what reaches it, as "name:event".
struct Recorder : IViewControl {
    // The log is taken by reference, so several recorders can write into one vector and their
    // calls appear in the order they happened across controllers. The vector must outlive the
    // recorders.
    Recorder(std::string n, std::vector<std::string>& log, bool exclusive = false)
        : name(std::move(n)), events(log), exclusive(exclusive) {}
    void Note(const char* what) { events.push_back(name + ":" + what); }
    void OnMouseMove(uint32_t, const gui::Point&) override { Note("move"); }
    void OnLButtonDown(uint32_t, const gui::Point&) override { Note("ldown"); }
    void OnRButtonDown(uint32_t, const gui::Point&) override { Note("rdown"); }
    void OnRButtonUp(uint32_t, const gui::Point&) override { Note("rup"); }
    void OnKeyDown(uint32_t, uint32_t) override { Note("key"); }
    void OnMouseWheel(uint32_t, int, const gui::Point&) override { Note("wheel"); }
    void OnContextMenu(const gui::Point&) override { Note("context"); }
    void Activate() override
    {
        // Noted before the nested switch, so the log holds this activation whether or not the host
        // accepts the switch.
        Note("activate");
        if (switchTo)
            host->SetViewControl(switchTo);
    }
    void Deactivate() override { Note("deactivate"); }
    bool IsExclusive() override { return exclusive; }

    std::string name;
    std::vector<std::string>& events;
    bool exclusive;
    // Must be set whenever switchTo is, because Activate dereferences it without a check.
    IEditorViewHost* host = nullptr;
    IViewControl* switchTo = nullptr;
};

using Events = std::vector<std::string>;

} // namespace

TEST(ShellView, InputGoesToTheCurrentControllerThenToTheDefaultUnlessExclusive)
{
    Events log;
    Recorder tool("tool", log), lock("lock", log, true), camera("camera", log);
    CQuorinView view;
    view.SetDefaultControl(&camera);

    view.OnMouseMove(0, {1, 1}); // no current controller: the default alone
    view.SetViewControl(&tool);
    view.OnLButtonDown(0, {2, 2});
    view.OnKeyDown(65, 1, 0);
    // The outgoing controller is deactivated before the new one is activated. The default
    // controller gets neither call, so no camera:activate appears in the log.
    view.SetViewControl(&lock);
    view.OnMouseMove(0, {3, 3});
    view.OnMouseWheel(0, 120, {0, 0});
    // With tool current, an event reaches tool first and camera second. Once the exclusive lock is
    // current, the move and the wheel stop there.
    EXPECT_EQ(log, (Events{"camera:move", "tool:activate", "tool:ldown", "camera:ldown", "tool:key", "camera:key",
                           "tool:deactivate", "lock:activate", "lock:move", "lock:wheel"}));
}

TEST(ShellView, ControllerStackAndSwitchesMadeWhileSwitching)
{
    Events log;
    Recorder select("select", log), move("move", log), tool("tool", log);
    CQuorinView view;

    view.PopViewControl(); // empty stack: no controller, nobody called
    EXPECT_EQ(view.GetViewControl(), nullptr);
    EXPECT_TRUE(log.empty());

    view.SetViewControl(&select);
    // Pushing stores the current controller but leaves it current, and adds nothing to the log.
    // select:deactivate comes from the switch to move that follows.
    view.PushViewControl();
    view.SetViewControl(&move);
    view.PopViewControl();
    EXPECT_EQ(view.GetViewControl(), &select);

    // A switch from inside Activate is ignored.
    tool.host = &view;
    // When tool is activated it asks the view for move while the outer switch is still running.
    // tool must stay current, and the log must end at tool:activate with no second move:activate.
    tool.switchTo = &move;
    view.SetViewControl(&tool);
    EXPECT_EQ(view.GetViewControl(), &tool);
    EXPECT_EQ(log, (Events{"select:activate", "select:deactivate", "move:activate", "move:deactivate",
                           "select:activate", "select:deactivate", "tool:activate"}));

    // Removing a stacked controller takes its first entry only.
    view.PushViewControl();
    view.SetViewControl(&select);
    view.PushViewControl();
    // The pop above emptied the stack, so it now holds tool and select, and taking tool out leaves
    // select alone.
    view.RemoveViewControl(&tool);
    EXPECT_EQ(view.GetControlStack(), (std::vector<IViewControl*>{&select}));
}

TEST(ShellView, RightClickInTheCornerShowsTheViewMenuElsewhereTheControllersMenu)
{
    ASSERT_TRUE(LoadEditorResources());
    // Stands in for the user: a menu that is shown becomes an entry in its log, so a growing log
    // means a menu came up.
    gui::ScriptedPrompter answers;
    gui::IPrompter* previous = gui::SetPrompter(&answers);
    Events log;
    Recorder tool("tool", log);
    CQuorinView view;
    // The first row hits the corner. The second is 7 pixels lower and the third 30 pixels further
    // right, and both fall outside it. For controller it matters just whether it is null; the loop
    // searches for a fixed text.
    const struct {
        gui::Point press, release;
        bool menu;
        const char* controller;
    } cases[] = {
        {{30, 10}, {30, 10}, true, nullptr},
        {{30, 17}, {30, 17}, false, "tool:context"},
        {{60, 10}, {60, 10}, false, "tool:context"},
        {{30, 10}, {32, 10}, false, nullptr}, // moved 2 pixels: no menu at all
    };
    view.SetViewControl(&tool);
    for (const auto& c : cases) {
        // Without this, a tool:context left by an earlier row would be found again. The prompter's
        // log is not cleared, so its size is compared with the count taken before the click.
        log.clear();
        const size_t menusBefore = answers.Log().size();
        view.OnRButtonDown(0, c.press);
        view.OnRButtonUp(0, c.release);
        EXPECT_EQ(answers.Log().size() > menusBefore, c.menu) << c.press.x << "," << c.press.y;
        const bool context = std::find(log.begin(), log.end(), "tool:context") != log.end();
        EXPECT_EQ(context, c.controller != nullptr) << c.press.x << "," << c.press.y;
    }
    // Without a current controller no menu is shown.
    view.SetViewControl(nullptr);
    // The same click showed the view menu in the first row, so the missing controller is the one
    // difference.
    const size_t before = answers.Log().size();
    view.OnRButtonDown(0, {30, 10});
    view.OnRButtonUp(0, {30, 10});
    EXPECT_EQ(answers.Log().size(), before);
    // answers is a local object, so the previous prompter must be back before the test returns.
    gui::SetPrompter(previous);
}

TEST(ShellView, TextPoolCopiesSettleIntoOneBlockAndLongTextsAreCut)
{
    ViewTextPool pool;
    // With its zero a copy takes 1001 bytes, so four fit in a block of 4096 and ten, 10010 bytes,
    // need extra blocks.
    const std::string text(1000, 'x');
    std::vector<const char*> copies;
    for (int i = 0; i < 10; ++i)
        copies.push_back(pool.Copy(text.c_str()));
    // Read after all ten copies are made: a pointer handed out earlier must stay good when the
    // pool grows.
    for (const char* c : copies)
        EXPECT_EQ(std::string(c), text);
    EXPECT_GT(pool.ExtraBlocks(), 0u);
    // The pointers in copies are not used past this point. For the next ten texts to need no extra
    // block, the pool must now have 10010 bytes in one piece.
    pool.Reset();
    EXPECT_EQ(pool.ExtraBlocks(), 0u);
    for (int i = 0; i < 10; ++i)
        pool.Copy(text.c_str());
    EXPECT_EQ(pool.ExtraBlocks(), 0u) << "the second frame of the same texts fits in one block";

    // A text of 4096 bytes or more is cut to fit one block (and reported).
    const std::string huge(5000, 'y');
    const char* cut = pool.Copy(huge.c_str());
    // The 5000 characters become 4094, which makes 4095 bytes with the zero.
    EXPECT_EQ(std::strlen(cut) + 1, ViewTextPool::kBlockSize - 1); // with its zero, below 4096 bytes
}

namespace {

// Adds nothing to the shared fixture; it gives the paint tests a suite name of their own.
class ShellPaint : public shelltest::ShellTest {};

} // namespace

TEST_F(ShellPaint, PaintClearsBeginsDrawsTheQueuedTextsAndPresents)
{
    MakeOverlay();
    CQuorinView* view = View();
    ASSERT_TRUE(view->IsDisplayReady());
    D3D9::ISoftDevice* device = D3D9::SoftDevice(g_pRenderSg->GetDevice());
    ASSERT_NE(device, nullptr);
    view->AddViewText(0.5f, 0.5f, 0xFFFF0000, "queued");
    // The temporary string is gone when this statement ends, so the view must hold its own copy
    // until the paint. The literal in the line above lives on.
    view->AddViewTextCopy(0.25f, 0.75f, 0xFF00FF00, std::string("copied").c_str());
    EXPECT_EQ(view->GetQueuedTexts().size(), 2u);
    // Taken as a base, since start-up may have presented already.
    const uint32_t presents = device->PresentCount();
    device->ClearCallLog();
    device->EnableCallLog(true);
    // Invalidate marks the view and UpdateWindow paints it at once, without the event loop. The
    // call log is on just around this, so it holds this paint's calls.
    view->Invalidate(false);
    view->UpdateWindow();
    device->EnableCallLog(false);
    EXPECT_EQ(device->PresentCount(), presents + 1);
    EXPECT_TRUE(view->GetQueuedTexts().empty()) << "a paint empties the queue";
    // Clear, then the frame, then the present, in this order.
    const auto& calls = device->CallLog();
    // Gives the index of the first logged call containing the name, or -1 when there is none.
    auto find = [&](const char* name) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].find(name) != std::string::npos)
                return int(i);
        return -1;
    };
    const int clear = find("Clear"), begin = find("BeginScene"), present = find("Present");
    // These checks must precede the order checks: a missing Clear would be -1 and still count as
    // earlier than BeginScene.
    ASSERT_GE(clear, 0);
    ASSERT_GE(begin, 0);
    ASSERT_GE(present, 0);
    EXPECT_LT(clear, begin);
    EXPECT_LT(begin, present);
}

TEST_F(ShellPaint, InputFindsTheViewportAndCameraOfTheNextFrameAndWorldRedrawsReachTheView)
{
    CQuorinView* view = View();
    view->MoveWindow(gui::Rect::FromSize(0, 0, 500, 300));
    gui::PostMouseMove(*view, {120, 80});
    // Pumping until idle would also run the pending paint, and the test could not tell whether the
    // input itself had refreshed the viewport state.
    gui::EventLoop::Get().PumpOne();   // the move alone, no paint
    const ViewportState& vp = GetViewportState();
    EXPECT_EQ(vp.width, 500);
    EXPECT_EQ(vp.height, 300);
    EXPECT_EQ(vp.clientWidth, 500);
    EXPECT_EQ(vp.clientHeight, 300);
    EXPECT_TRUE(vp.hasCursor);
    EXPECT_EQ(vp.cursorX, 120);
    EXPECT_EQ(vp.cursorY, 80);
    // The aspect is height over width: 300 / 500 = 0.6.
    EXPECT_FLOAT_EQ(GetWorld().GetActiveView()->GetCamera()->GetAspect(), 0.6f);

    // The resize left a paint pending. It has to run first, or the view would already be invalid
    // and the redraw request would prove nothing.
    RunUntilIdle();
    ASSERT_FALSE(view->IsInvalid());
    RequestWorldRedraw();
    EXPECT_TRUE(view->IsInvalid());
}

TEST_F(ShellPaint, TextsQueuedBeforeTheDisplayIsReadyWaitForTheFirstPaint)
{
    // A view of its own, because the fixture's view already has a display and would empty its
    // queue when painted.
    CQuorinView fresh;
    fresh.AddViewText(0.1f, 0.1f, 0xFFFFFFFF, "early");
    fresh.OnDraw(); // no display yet: nothing drawn, the text stays
    EXPECT_EQ(fresh.GetQueuedTexts().size(), 1u);
}

TEST_F(ShellPaint, SampleLevelInTheViewMatchesItsGoldenImage)
{
    MakeOverlay();
    std::string error;
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    CQuorinView* view = View();
    // The size must equal the golden picture's, 320 by 240.
    view->MoveWindow(gui::Rect::FromSize(0, 0, 320, 240));
    D3D9::Rasterizer raster;
    raster.SetThreads(1);
    D3D9::ISoftDevice* device = D3D9::SoftDevice(g_pRenderSg->GetDevice());
    // The device now draws through a local object, so the backend must be taken off again before
    // raster goes out of scope.
    device->SetDrawBackend(&raster);
    view->Invalidate(false);
    view->UpdateWindow();
    const std::string png = TempDir() + "/view.png";
    // The result is kept and asserted after the backend is reset. A failing ASSERT returns at once
    // and would leave the device pointing at a destroyed rasterizer.
    const bool written = WriteViewScreenshot(png, error);
    device->SetDrawBackend(nullptr);
    ASSERT_TRUE(written) << error;
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D9::ReadPng(png, pixels, w, h, &error)) << error;
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    // The window test ViewShowsTheFrameTheHeadlessViewDraws compares against this same file, so a
    // new picture has to suit both tests.
    D3D9::Testing::ExpectGolden("tests/startup/golden/sample_level_view.png", pixels, w, h);
}

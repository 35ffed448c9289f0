// A stand-in for the editor view in controller tests: the controller stack and renderer list with the
// view's rules, event routing to the current and default controllers, scripted rubber bands, Alt key,
// timers and a log of texts, menus and captures. Points set the viewport cursor, so pick rays follow.
#pragma once

#include "Editing/ViewControl.h"

#include "World/RenderView.h"
#include "World/World.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Zint::Test {

class TestViewHost : public IEditorViewHost {
public:
    TestViewHost() { SetEditorViewHost(this); }
    ~TestViewHost() override { SetEditorViewHost(nullptr); }

    IViewControl* GetViewControl() const override { return current; }
    void SetViewControl(IViewControl* control) override
    {
        if (switching)
            return;
        switching = true;
        if (current)
            current->Deactivate();
        current = control;
        if (current)
            current->Activate();
        switching = false;
    }
    void PushViewControl() override
    {
        if (current)
            stack.push_back(current);
    }
    void PopViewControl() override
    {
        if (stack.empty()) {
            current = nullptr;
            return;
        }
        IViewControl* top = stack.back();
        stack.pop_back();
        if (switching) {
            current = nullptr;
            return;
        }
        if (current)
            current->Deactivate();
        current = top;
        if (current)
            current->Activate();
    }
    void RemoveViewControl(IViewControl* control) override
    {
        auto it = std::find(stack.begin(), stack.end(), control);
        if (it != stack.end())
            stack.erase(it);
    }
    void AddViewRender(IViewRender* r) override { renders.push_back(r); }
    void RemoveViewRender(IViewRender* r) override
    {
        auto it = std::find(renders.begin(), renders.end(), r);
        if (it != renders.end())
            renders.erase(it);
    }
    void AddViewText(float x, float y, uint32_t, const char* text) override { texts.push_back({x, y, text}); }
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    uint64_t SetTimer(IViewControl*, uint32_t ms) override
    {
        timerMs = ms;
        return ++lastTimer;
    }
    void KillTimer(uint64_t id) override { killed.push_back(id); }
    bool IsAltKeyDown() override { return alt; }
    bool TrackRubberBand(const gui::Point& start, gui::Rect& out) override
    {
        if (!band)
            return false;
        out = {start.x, start.y, start.x + band->x, start.y + band->y};
        return true;
    }
    void ShowContextMenu(uint32_t id, const gui::Point&) override { menus.push_back(id); }

    // ---- driving ----
    // Puts the cursor at the point (the pick rays follow it) and returns it.
    static gui::Point At(int x, int y)
    {
        ViewportState vp = GetViewportState();
        vp.hasCursor = true;
        vp.cursorX = x;
        vp.cursorY = y;
        SetViewportState(vp);
        return {x, y};
    }
    // A paint: every renderer with the active view's camera.
    void Paint()
    {
        Camera* camera = g_WorldSg && g_WorldSg->GetActiveView() ? g_WorldSg->GetActiveView()->GetCamera() : nullptr;
        for (IViewRender* r : std::vector<IViewRender*>(renders))
            r->Render(camera);
    }
    void Move(int x, int y, uint32_t flags = 0) { Route([&](IViewControl* c) { c->OnMouseMove(flags, At(x, y)); }); }
    void Press(int x, int y, uint32_t flags = 0) { Route([&](IViewControl* c) { c->OnLButtonDown(flags, At(x, y)); }); }
    void Release(int x, int y, uint32_t flags = 0) { Route([&](IViewControl* c) { c->OnLButtonUp(flags, At(x, y)); }); }
    void RightClick(int x, int y)
    {
        Route([&](IViewControl* c) { c->OnRButtonDown(0, At(x, y)); });
        if (current)
            current->OnContextMenu(At(x, y));
        Route([&](IViewControl* c) { c->OnRButtonUp(0, At(x, y)); });
    }
    template <class F>
    void Route(F&& f)
    {
        if (current)
            f(current);
    }

    struct Text {
        float x, y;
        std::string text;
    };
    IViewControl* current = nullptr;
    std::vector<IViewControl*> stack;
    std::vector<IViewRender*> renders;
    std::vector<Text> texts;
    std::vector<uint32_t> menus;
    std::vector<uint64_t> killed;
    std::optional<gui::Point> band;   // the rubber band's size, none for a plain click
    bool switching = false;
    bool captured = false;
    bool alt = false;
    uint32_t timerMs = 0;
    uint64_t lastTimer = 0;
};

} // namespace Zint::Test

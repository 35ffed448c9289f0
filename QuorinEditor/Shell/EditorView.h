// The editor's 3D view: the render server it creates, the display mode set on its first real size,
// the paint of the level and its overlays, input routed to the current viewport controller and the
// default one, the controller stack, overlay renderers and the queue of overlay texts.
#pragma once

#include "Editing/ViewControl.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zint {

class Camera;
class World;

// One queued overlay text; x and y are fractions of the view's size.
struct ScreenText {
    float x = 0.0f, y = 0.0f;
    uint32_t color = 0;
    uint32_t relative = 1;
    const char* text = nullptr;
};

// Character storage for copied overlay texts: one block, extra blocks while a frame overflows it, and
// at the reset one block as large as the whole last frame.
class ViewTextPool {
public:
    static constexpr size_t kBlockSize = 4096;
    ViewTextPool();
    // A copy of the text with its terminating zero; texts of kBlockSize bytes or more are cut to fit.
    const char* Copy(const char* text);
    void Reset();
    size_t Capacity() const { return m_capacity; }
    size_t ExtraBlocks() const { return m_extra.size(); }

private:
    std::unique_ptr<char[]> m_block;
    size_t m_capacity = 0, m_used = 0;
    std::vector<std::unique_ptr<char[]>> m_extra;
    size_t m_extraUsed = 0;
};

class CQuorinView : public gui::View, public IEditorViewHost {
public:
    CQuorinView();
    ~CQuorinView() override;

    // ---- controllers ----
    IViewControl* GetViewControl() const override { return m_ViewCtrl; }
    void SetViewControl(IViewControl* control) override;
    void PushViewControl() override;
    void PopViewControl() override;
    void RemoveViewControl(IViewControl* control) override;
    void SetDefaultControl(IViewControl* control) { m_DefaultCtrl = control; }
    IViewControl* GetDefaultControl() const { return m_DefaultCtrl; }
    const std::vector<IViewControl*>& GetControlStack() const { return m_ControlStack; }

    // ---- overlays ----
    void AddViewRender(IViewRender* renderer) override;
    void RemoveViewRender(IViewRender* renderer) override;
    void AddViewText(float x, float y, uint32_t argb, const char* text) override;
    void AddViewTextCopy(float x, float y, uint32_t argb, const char* text) override;
    const std::vector<ScreenText>& GetQueuedTexts() const { return m_Texts; }

    // ---- window services ----
    void Redraw() override { gui::View::Invalidate(false); }
    void Invalidate(bool erase) override { gui::View::Invalidate(erase); }
    void CaptureMouse() override { SetCapture(); }
    void ReleaseMouse() override { gui::Window::ReleaseCapture(); }
    uint64_t SetTimer(IViewControl* control, uint32_t milliseconds) override;
    void KillTimer(uint64_t id) override;
    bool IsAltKeyDown() override;
    bool TrackRubberBand(const gui::Point& start, gui::Rect& out) override;
    void ShowContextMenu(uint32_t menuId, const gui::Point& point) override;

    bool IsDisplayReady() const { return m_bDisplayReady; }
    // True when the display mode was refused (the program then ends).
    bool DisplayFailed() const { return m_bDisplayFailed; }

    // The level's part of the paint: draws the World's active view into the begun frame. Until one is
    // set the paint draws no level.
    using FrameRenderer = std::function<void(World& world, Camera* camera)>;
    static void SetFrameRenderer(FrameRenderer renderer);

    // Window messages.
    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(uint32_t type, int cx, int cy) override;
    bool OnEraseBkgnd() override { return true; }
    void OnDraw() override;
    void OnMouseMove(uint32_t flags, gui::Point p) override;
    void OnLButtonDown(uint32_t flags, gui::Point p) override;
    void OnLButtonUp(uint32_t flags, gui::Point p) override;
    void OnLButtonDblClk(uint32_t flags, gui::Point p) override;
    void OnMButtonDown(uint32_t flags, gui::Point p) override;
    void OnMButtonUp(uint32_t flags, gui::Point p) override;
    void OnRButtonDown(uint32_t flags, gui::Point p) override;
    void OnRButtonUp(uint32_t flags, gui::Point p) override;
    bool OnMouseWheel(uint32_t flags, int16_t delta, gui::Point p) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) override;
    bool OnSetCursor(gui::Window* under, uint32_t hitTest, uint32_t mouseMsg) override;
    void OnTimer(uint64_t id) override;

private:
    template <class F> void Route(F&& call);
    // The back buffer's size, the client size and the cursor for the World's views, and the active
    // camera's aspect as the next frame draws it, so input before that frame picks what is shown.
    void UpdateViewportState();

    bool m_bDisplayReady = false;
    bool m_bDisplayFailed = false;
    IViewControl* m_ViewCtrl = nullptr;
    std::vector<IViewControl*> m_ControlStack;
    std::vector<IViewRender*> m_ViewRenders;
    IViewControl* m_DefaultCtrl = nullptr;
    bool m_bSwitchingCtrl = false;
    std::unique_ptr<gui::Menu> m_pViewMenu;
    gui::Point m_RButtonDownPos;
    std::vector<ScreenText> m_Texts;
    ViewTextPool m_Pool;
    std::vector<std::pair<uint64_t, IViewControl*>> m_Timers;
    uint64_t m_NextTimer = 0x5600;
};

// The view's display flags: windowed with the render system's flags, plus the multisampling that
// e_multisample asks for (1: two samples, 2: four).
uint32_t EditorViewDisplayFlags(int multisample);
// Bones per palette for a device with that many vertex shader constant registers.
uint32_t EditorBonesPaletteSize(uint32_t constantRegisters);

// The main frame's active view and the calls on it; each does nothing without one.
CQuorinView* GetEditorView();
void RedrawEditorView();
void SetActiveViewControl(IViewControl* control);
IViewControl* GetActiveViewControl();
// None: the World's camera controller (as the shell adapts it).
void SetDefaultViewControl(IViewControl* control);
void AddViewText(float x, float y, uint32_t argb, const char* text);
void AddViewTextCopy(float x, float y, uint32_t argb, const char* text);

} // namespace Zint

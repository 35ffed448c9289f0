// Viewport controllers: the object that turns the 3D view's mouse and keyboard input into an editing
// action, the overlay renderers the view draws after the level, and the view's services the
// controllers use (controller stack, renderers, redraw, capture, timers, rubber band, menus, texts).
#pragma once

#include "Platform/ui/Geometry.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class Camera;
class IViewControl;

// Draws an overlay after the World (the camera of the World's active view).
class IViewRender {
public:
    virtual ~IViewRender() = default;
    virtual void Render(Camera* camera) = 0;
};

// What the editor view gives its controllers. The shell's view implements it and installs it with
// SetEditorViewHost; without a host the controllers act as if there were no editor view.
class IEditorViewHost {
public:
    virtual ~IEditorViewHost() = default;
    // ---- controller stack ----
    virtual IViewControl* GetViewControl() const = 0;
    virtual void SetViewControl(IViewControl* control) = 0;
    virtual void PushViewControl() = 0;
    virtual void PopViewControl() = 0;
    virtual void RemoveViewControl(IViewControl* control) = 0;
    // ---- overlays ----
    virtual void AddViewRender(IViewRender* renderer) = 0;
    virtual void RemoveViewRender(IViewRender* renderer) = 0;
    // Texts at fractions of the view's size for the next paint; the first keeps the pointer, the
    // second copies the text.
    virtual void AddViewText(float x, float y, uint32_t argb, const char* text) { (void)x, (void)y, (void)argb, (void)text; }
    virtual void AddViewTextCopy(float x, float y, uint32_t argb, const char* text) { AddViewText(x, y, argb, text); }
    // ---- window (the tools redraw through the World's redraw hook, which the view answers) ----
    // One paint follows (calls are merged).
    virtual void Redraw() {}
    virtual void Invalidate(bool erase) { (void)erase; Redraw(); }
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    // A window timer that calls TimerTick of the controller every period; its id, 0 when refused.
    virtual uint64_t SetTimer(IViewControl* control, uint32_t milliseconds) = 0;
    virtual void KillTimer(uint64_t id) = 0;
    virtual bool IsAltKeyDown() = 0;
    // Runs a rubber band from the point until the left button is released; true with the rectangle
    // (client pixels, not normalised) when the user dragged one.
    virtual bool TrackRubberBand(const gui::Point& start, gui::Rect& out) = 0;
    // Shows the first submenu of a menu resource at the cursor; its command goes to the main window.
    virtual void ShowContextMenu(uint32_t menuId, const gui::Point& point) { (void)menuId, (void)point; }
    // The desktop's width in pixels.
    virtual int GetDesktopWidth() const { return 1024; }
};

IEditorViewHost* GetEditorViewHost();
void SetEditorViewHost(IEditorViewHost* host);

// Takes a controller off the host: pops it when it is the current one, else removes it from the
// stack; a host that still has it as current afterwards is left without a controller.
void ReleaseViewControl(IEditorViewHost& host, IViewControl* control);

// The process-wide timer state the World's render frame reads: set while a controller timer runs,
// and the time of the last timer start.
bool IsViewControlTimerRunning();
float GetViewControlTimerStart();
void SetViewControlTimerStart(float seconds);

// Axis values of the gizmos and the drag callback (bit sets; planes are two bits).
enum GizmoAxis : int { AXIS_X = 1, AXIS_Y = 2, AXIS_Z = 4, AXIS_XY = 3, AXIS_XZ = 5, AXIS_YZ = 6 };

// Mouse-key flags of the view's messages.
inline constexpr uint32_t kMouseShift = 0x4;
inline constexpr uint32_t kMouseControl = 0x8;

class IViewControl {
public:
    IViewControl() = default;
    IViewControl(const IViewControl&) = delete;
    IViewControl& operator=(const IViewControl&) = delete;
    // Stops a running timer.
    virtual ~IViewControl();

    virtual void OnMouseMove(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnLButtonDown(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnLButtonUp(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnLButtonDblClk(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnRButtonDown(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnRButtonUp(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnKeyDown(uint32_t key, uint32_t flags) { (void)key, (void)flags; }
    virtual void OnKeyUp(uint32_t key, uint32_t flags) { (void)key, (void)flags; }
    // The controller became, or stopped being, the view's current controller.
    virtual void Activate() {}
    virtual void Deactivate() {}
    // Seconds since the previous tick (0 for the first tick after a start).
    virtual void OnTimer(float seconds) { (void)seconds; }
    virtual void OnMouseWheel(uint32_t flags, int delta, const gui::Point& point) { (void)flags, (void)delta, (void)point; }
    virtual void OnMButtonDown(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnMButtonUp(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void OnContextMenu(const gui::Point& point) { (void)point; }
    // False: the view passes every event, after this controller, also to the default controller.
    virtual bool IsExclusive() { return false; }
    // A cursor resource id, 0 for the view's normal cursor.
    virtual uint32_t GetCursor() { return 0; }
    // True with the point the camera orbits around.
    virtual bool GetOrbitPivot(Vector3& out) { (void)out; return false; }

    // ---- timer ----
    // Starts a window timer on the editor view; true when one runs afterwards.
    bool StartTimer(float period);
    void StopTimer();
    // The timer procedure: turns a tick into OnTimer with the elapsed time.
    void TimerTick();
    uint64_t GetTimerId() const { return m_TimerId; }

    uint32_t GetControlId() const { return m_ControlId; }
    void SetControlId(uint32_t id) { m_ControlId = id; }

private:
    uint64_t m_TimerId = 0;
    float m_LastTick = 0.0f;
    bool m_Ticked = false;
    uint32_t m_ControlId = 0;
};

} // namespace Zint

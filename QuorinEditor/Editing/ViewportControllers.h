// The standard viewport controllers: click and rubber-band selection, selection plus a move, scale or
// rotate gizmo whose drags are reported through a callback, and a controller that picks one object
// for a client.
#pragma once

#include "Editing/TransformGizmos.h"
#include "Editing/ViewControl.h"

#include "World/MessageBus.h"

#include <cstdint>
#include <memory>

namespace Zint {

class ObjectClass;
class SelectionManager;

// Drag report codes of the move, scale and rotate controllers.
enum ViewControlCode : uint32_t {
    VCC_DRAG_BEGIN = 0,          // value: the gizmo's axis
    VCC_DRAG_BEGIN_COPIES = 1,   // Shift held at the press (move only)
    VCC_DRAG_END = 2,
    VCC_DRAG_STEP = 3,           // vector: the change since the previous report
    VCC_AXIS_CHANGED = 4,        // value: the new axis
};
using ViewControlCallback = void (*)(IViewControl* control, uint32_t userData, uint32_t code, const Vector3* vector,
                                     int32_t value);

inline constexpr uint32_t kControlIdMove = 0x4D4F5645;    // 'MOVE'
inline constexpr uint32_t kControlIdScale = 0x53434C45;   // 'SCLE'
inline constexpr uint32_t kControlIdRotate = 0x524F5445;  // 'ROTE'

// Cursor and menu resources.
inline constexpr uint32_t kCursorMove = 181, kCursorScale = 182, kCursorRotate = 183, kCursorPick = 190;
inline constexpr uint32_t kViewportMenu = 185;

// Pick controller messages to its client.
inline constexpr uint32_t MSG_PICK_CANCELLED = 0x4001;
inline constexpr uint32_t MSG_PICK_DONE = 0x4002;

// The selection manager of the current World (null without one, or when it is not the editor's).
SelectionManager* GetEditorSelection();

class ViewSelectControl : public IViewControl {
public:
    static constexpr int kMinBand = 3;

    void SetCallback(ViewControlCallback callback, uint32_t userData)
    {
        m_Callback = callback;
        m_UserData = userData;
    }
    // Selects what lies under the pointer: Ctrl adds, Alt removes, else replaces; empty space clears
    // unless a modifier is held.
    void ClickSelect(uint32_t flags);
    virtual void SetAxis(int axis) { (void)axis; }

    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnContextMenu(const gui::Point& point) override;

protected:
    void Report(uint32_t code, const Vector3* vector, int32_t value);

    ViewControlCallback m_Callback = nullptr;
    uint32_t m_UserData = 0;
};

// Selection plus a gizmo drag. Move and scale use a PositionGizmo, rotate a RotationGizmo.
class ViewMoveControl : public ViewSelectControl, public IViewRender, public IGizmoClient, public IMessageClient {
public:
    ViewMoveControl();
    ~ViewMoveControl() override;

    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void Activate() override;
    void Deactivate() override;
    uint32_t GetCursor() override { return m_DragReady ? m_Cursor : 0; }
    void SetAxis(int axis) override { m_Gizmo->SetSelected(axis); }

    void Render(Camera* camera) override;
    void OnGizmoDrag(IGizmo* gizmo, const Vector3* value) override;
    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;

    // 0 world or 1 local.
    void SetCoordSystem(int system);
    void UpdateDragReady();

    PositionGizmo& GetGizmo() { return *m_Gizmo; }
    bool IsDragReady() const { return m_DragReady; }

protected:
    explicit ViewMoveControl(std::unique_ptr<PositionGizmo> gizmo, uint32_t cursor, bool copyAllowed);

    std::unique_ptr<PositionGizmo> m_Gizmo;
    bool m_DragStarted = false;
    bool m_DragReady = false;
    Vector3 m_LastValue;
    bool m_AxisJustChanged = false;
    bool m_CopyRequested = false;
    bool m_CopyAllowed = true;
    uint32_t m_Cursor = kCursorMove;
    bool m_Active = false;
};

class ViewScaleControl : public ViewMoveControl {
public:
    ViewScaleControl() : ViewMoveControl(std::make_unique<PositionGizmo>(), kCursorScale, false) {}
};

class ViewRotateControl : public ViewMoveControl {
public:
    ViewRotateControl() : ViewMoveControl(std::make_unique<RotationGizmo>(), kCursorRotate, false) {}
};

// Picks one object for a client: 0x4002 when one was picked (the client reads it), 0x4001 when picking
// was cancelled (a right click, or another tool taking the view).
class ViewPickControl : public IViewControl {
public:
    ViewPickControl() = default;
    // Restores the controller that was current before Begin.
    ~ViewPickControl() override;

    // Filter -1: the selection manager's current filter.
    void Begin(IMessageClient* client, int filter);
    ObjectClass* GetPickedObject() const { return m_Picked; }
    const Vector3& GetSurfacePoint() const { return m_SurfacePoint; }
    const Vector3& GetSurfaceNormal() const { return m_SurfaceNormal; }
    bool IsBound() const { return m_Bound; }

    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void Deactivate() override;
    uint32_t GetCursor() override { return m_Picked ? kCursorPick : 0; }

private:
    ObjectClass* m_Picked = nullptr;
    int m_Filter = -1;
    IMessageClient* m_Client = nullptr;
    bool m_Bound = false;
    bool m_Destroying = false;
    bool m_Pressed = false;
    Vector3 m_SurfacePoint, m_SurfaceNormal;
};

} // namespace Zint

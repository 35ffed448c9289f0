// Vertex Align: the user clicks a vertex of the selected brush, then a vertex anywhere in the level;
// the brush is moved by the difference as one undoable move of the transform manager, and the tool
// ends. The point under the mouse snaps to the nearest triangle vertex within the snap radius.
#pragma once

#include "Editing/ViewControl.h"

#include "math/Vector3.h"

#include <vector>

namespace Zint {

class ObjectClass;
class TransformManager;

// The controller the camera orbits around while it runs (null: none).
IViewControl* GetViewRotateCenter();
void SetViewRotateCenter(IViewControl* control);

class VertexAlignControl : public IViewControl, public IViewRender {
public:
    VertexAlignControl() = default;
    ~VertexAlignControl() override;

    // The menu command: ends a running tool; else starts one when exactly one brush is selected.
    static void Toggle(TransformManager& manager);
    // The running tool (null when none).
    static VertexAlignControl* GetRunning();
    // Deletes the running tool.
    static void Destroy();

    void Begin(ObjectClass* brush, TransformManager* manager);
    void End();
    bool IsAttached() const { return m_Attached; }
    void UpdatePoint();
    void AlignBrush();

    const std::vector<Vector3>& GetClickedPoints() const { return m_ShapePoints; }
    const Vector3& GetCurrentPoint() const { return m_CurrentPoint; }
    bool IsOnVertex() const { return m_OnVertex; }

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnRButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void Deactivate() override;
    uint32_t GetCursor() override { return m_Cursor; }
    bool GetOrbitPivot(Vector3& out) override;
    void Render(Camera* camera) override;

private:
    ObjectClass* m_Brush = nullptr;
    TransformManager* m_Manager = nullptr;
    uint32_t m_Cursor = 190;
    bool m_Attached = false;
    Vector3 m_RayDirection, m_RayOrigin;
    bool m_Pressed = false;
    gui::Point m_RightPress;
    Vector3 m_CurrentPoint;
    std::vector<Vector3> m_ShapePoints;
    bool m_OnVertex = false;
};

} // namespace Zint

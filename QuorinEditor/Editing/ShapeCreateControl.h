// The controller with which the user clicks out a sequence of points in the 3D view (the path of an AI
// object, the outline of an area). The point under the pointer snaps to area and brush vertices or
// onto surfaces; clicking an existing point or a double click closes the shape. The client gets
// 'FSHP' (finished) or 'FCSL' (cancelled) with the number of points and reads the points.
#pragma once

#include "Editing/ViewControl.h"

#include "World/MessageBus.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Zint {

struct Box3;

inline constexpr uint32_t MSG_SHAPE_FINISHED = 0x46534850u;    // 'FSHP'
inline constexpr uint32_t MSG_SHAPE_CANCELLED = 0x4643534Cu;        // 'FCSL'

// Vertex snap kinds.
enum ShapeSnapKind : uint32_t { SNAPKIND_BRUSH = 0x1, SNAPKIND_VISAREA = 0x4, SNAPKIND_AIAREA = 0x200 };

// The world positions of the vertices brushes drawn in the last frame show the eye (front-facing
// triangles only); the brush kind installs it. Without one brushes give no vertices.
using BrushSnapVertexSource = std::function<void(const Vector3& eye, std::vector<Vector3>& out)>;
void SetBrushSnapVertexSource(BrushSnapVertexSource source);

// The separating-axis test of a ray against an axis-aligned box (absDirection: |direction| per axis).
bool RayHitsBox3(const Vector3& origin, const Vector3& direction, const Vector3& absDirection, const Box3& box);

class ShapeCreateControl : public IViewControl, public IViewRender {
public:
    ShapeCreateControl();
    // Ends the creation when it still runs.
    ~ShapeCreateControl() override;

    // Starts the creation for the client (nothing when already running).
    void Begin(IMessageClient* client, uint32_t userValue);
    // Stops running without a message.
    void End();
    // Ends and reports 'FSHP'.
    void Finish();
    // Recomputes the current point from the pointer.
    void UpdatePoint();
    bool SnapToVertex(Vector3& out);

    // ---- options (set after Begin) ----
    void SetSurfaceSnap(bool on) { m_SurfaceSnap = on; }
    void SetSurfaceOffset(const Vector3& offset) { m_SurfaceOffset = offset; }
    void SetFinishOnRightClick(bool on) { m_FinishOnRightClick = on; }
    void SetFlatten(bool on) { m_Flatten = on; }
    void SetSnapKinds(uint32_t kinds) { m_SnapKinds = kinds; }
    void SetMaxPoints(int count) { m_MaxPoints = count; }
    void SetShowDistance(bool on) { m_ShowDistance = on; }

    bool IsRunning() const { return m_Bound; }
    uint32_t GetUserValue() const { return m_UserValue; }
    const std::vector<Vector3>& GetPoints() const { return m_Points; }
    const Vector3& GetCurrentPoint() const { return m_CurrentPoint; }
    bool IsPointValid() const { return m_PointValid; }
    bool IsVertexSnapped() const { return m_VertexSnapped; }
    bool WasFinishedByDoubleClick() const { return m_FinishedByDoubleClick; }

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDblClk(uint32_t flags, const gui::Point& point) override;
    void OnRButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnRButtonUp(uint32_t flags, const gui::Point& point) override;
    void Deactivate() override;
    uint32_t GetCursor() override { return m_Cursor; }
    bool GetOrbitPivot(Vector3& out) override;
    void Render(Camera* camera) override;

private:
    void Tell(uint32_t message);
    // The squared screen distance of a world point to the pointer, when it projects into the view.
    bool ScreenDistance(const Vector3& world, float& sq) const;
    bool NearPointer(const Box3& box, float tolerance) const;

    uint32_t m_UserValue = 0;
    uint32_t m_Cursor = 190;
    IMessageClient* m_Client = nullptr;
    bool m_Bound = false;
    Vector3 m_RayDirection, m_RayOrigin;
    bool m_Pressed = false;
    gui::Point m_RightPress;
    Vector3 m_CurrentPoint;
    bool m_SurfaceSnap = false;
    std::vector<Vector3> m_Points;
    bool m_PointValid = false;
    bool m_VertexSnapped = false;
    Vector3 m_SurfaceOffset;
    bool m_FinishOnRightClick = false;
    bool m_FinishedByDoubleClick = false;
    bool m_ShowDistance = true;
    bool m_Flatten = false;
    uint32_t m_SnapKinds = SNAPKIND_BRUSH;
    int m_MaxPoints = 0;
    // The pointer in normalised coordinates and the projection of the snap in progress.
    float m_MouseX = 0.0f, m_MouseY = 0.0f;
    Matrix m_ViewProjection;
};

} // namespace Zint

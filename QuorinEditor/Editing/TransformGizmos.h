// The manipulators drawn at the selection: three axes with arrow cones and plane handles for moving
// (PositionGizmo) and three rings for rotating (RotationGizmo). A gizmo finds the axis or plane under
// the pointer, turns a left-button drag into a move offset or rotation angles and hands the total to
// its client. Also small drawing and geometry helpers for editor shapes.
#pragma once

#include "Platform/ui/Geometry.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class Camera;
class IGizmo;
struct Box3;

inline constexpr uint32_t kPositionGizmoType = 0x504F5347;   // 'POSG'
inline constexpr uint32_t kRotationGizmoType = 0x524F5447;   // 'ROTG'

class IGizmoClient {
public:
    virtual ~IGizmoClient() = default;
    // The total since the drag began: a world offset (move) or three angles in degrees (rotate).
    virtual void OnGizmoDrag(IGizmo* gizmo, const Vector3* value) = 0;
};

// A selection other than the World's (area vertices, vegetation instances) the gizmo counts; the
// document's selection commands go to it while its tool runs.
class ISelectionInterface {
public:
    virtual ~ISelectionInterface() = default;
    virtual int GetNumSelected() const = 0;
    virtual void SelectAll() {}
    virtual void SelectNone() {}
    virtual void InvertSelection() {}
    virtual bool IsLocked() const { return false; }
    virtual void SetLocked(bool locked) { (void)locked; }
    // False when there is no box.
    virtual bool GetSelectionBounds(Box3& box) { (void)box; return false; }
};

class IGizmo {
public:
    virtual ~IGizmo() = default;
    virtual uint32_t GetGizmoType() const { return '0'; }
    virtual void Render(Camera* camera) = 0;
    // Hover test, or the drag update while a drag runs.
    virtual void OnMouseMove(uint32_t flags, const gui::Point& point) { (void)flags, (void)point; }
    virtual void BeginDrag(const gui::Point& point) { (void)point; }
    virtual bool EndDrag() { return false; }
    virtual void SetCoordSystem(int system) { m_CoordSystem = system; }
    virtual int GetCoordSystem() const { return m_CoordSystem; }

protected:
    int m_CoordSystem = 0;
};

class PositionGizmo : public IGizmo {
public:
    uint32_t GetGizmoType() const override { return kPositionGizmoType; }
    void Render(Camera* camera) override;
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void BeginDrag(const gui::Point& point) override;
    bool EndDrag() override;
    // The origin and axes from the placement matrix, or from the selection.
    virtual void UpdateFrame();

    void SetClient(IGizmoClient* client) { m_Client = client; }
    void SetMatrix(const Matrix& matrix) { m_Matrix = matrix; }
    void SetUseMatrix(bool on) { m_UseMatrix = on; }
    void SetSelectionSource(ISelectionInterface* source) { m_SelectionSource = source; }
    void SetFrameDirty() { m_FrameDirty = true; }

    int GetSelected() const { return m_Selected; }
    void SetSelected(int axis) { m_Selected = axis; }
    int GetHovered() const { return m_Hovered; }
    void ClearHovered() { m_Hovered = 0; }
    bool IsDragging() const { return m_Dragging; }
    const Vector3& GetOrigin() const { return m_Origin; }
    const Vector3& GetAxis(int i) const { return m_Axes[((i % 3) + 3) % 3]; }
    const Vector3& GetDrawOrigin() const { return m_DrawOrigin; }
    float GetDrawSize() const { return m_DrawSize; }
    const Vector3& GetDragStart() const { return m_DragStart; }

    // The drag plane's normal index and the index of the axis removed from a single-axis drag (-1 for
    // none) for an axis value, the axes and the camera direction; false for a value without a plane.
    static bool ChooseDragPlane(int axis, const Vector3 axes[3], const Vector3& cameraDir, int& plane, int& removed);

protected:
    int CountSelected() const;
    // The draw origin, size and pick thicknesses for the camera (kept for the hover tests).
    void Layout(Camera& camera);
    virtual void Draw(Camera& camera);
    virtual void HoverTest(const gui::Point& point);
    virtual void DragUpdate(const gui::Point& point);
    // The current axis value, or the hovered one when set.
    int ShownAxis() const { return m_Hovered ? m_Hovered : m_Selected; }
    void SetHovered(int h);

    bool m_Dragging = false;
    int m_Selected = 0;
    IGizmoClient* m_Client = nullptr;
    Vector3 m_Axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 m_Origin;
    bool m_FrameDirty = false;
    Vector3 m_DrawOrigin;
    float m_DrawSize = 10.0f;
    bool m_DragActive = false;
    Vector3 m_DragStart;
    int m_Hovered = 0;
    float m_PickThickness = 1.3f;
    float m_RingThickness = 2.0f;   // of the rotation rings
    bool m_UseMatrix = false;
    ISelectionInterface* m_SelectionSource = nullptr;
    Matrix m_Matrix;
    // Layout inputs kept from the last Render.
    bool m_Perspective = true;
    int m_ViewType = 0;
    Vector3 m_CameraDir{0, 0, 1};
    Vector3 m_CameraPos;
    float m_CameraNear = 1.0f;
    Matrix m_ViewProjection;
};

class RotationGizmo : public PositionGizmo {
public:
    static constexpr int CIRCLE_NUM_POINTS = 32;

    uint32_t GetGizmoType() const override { return kRotationGizmoType; }
    void BeginDrag(const gui::Point& point) override;
    bool EndDrag() override;
    void UpdateFrame() override;

    bool IsRotating() const { return m_Rotating; }
    const Vector3& GetAngles() const { return m_Angles; }
    float GetDragScale() const { return m_DragScale; }

protected:
    void Draw(Camera& camera) override;
    void HoverTest(const gui::Point& point) override;
    void DragUpdate(const gui::Point& point) override;
    // The pick ray turned by 90 degrees about the view direction.
    bool RotatedRay(Vector3& origin, Vector3& direction) const;

    Vector3 m_Circle[CIRCLE_NUM_POINTS];
    Vector3 m_Lines[CIRCLE_NUM_POINTS * 2];
    bool m_Rotating = false;
    float m_DragScale = 1.0f;
    Vector3 m_Frozen[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    gui::Point m_Press;
    bool m_ShowAngles = false;
    Vector3 m_Angles;
};

// ---- helpers ----

// An orthonormal frame whose third direction is the axis, as columns (BuildAxisFrame) or as rows with
// the position as the translation row, mapping local points into the world (BuildAxisFrameRows).
void BuildAxisFrame(Matrix& out, const Vector3& position, const Vector3& axis);
void BuildAxisFrameRows(const Vector3& position, Matrix& out, const Vector3& axis);
// A solid cone of eight sides from the base position along the axis.
void DrawCircleGizmo(const Vector3& base, const Vector3& axis, float height, float radius, uint32_t argb);
// The translucent square of an active plane handle.
void DrawGizmoPlaneQuad(const Vector3& corner, const Vector3& origin, const Vector3& a, const Vector3& b);
// A text at a world point of the camera's view, queued for the next paint of the editor view; nothing
// when the point projects beyond 1.1 in normalised coordinates. The copy is shifted by (dx, dy).
void AddWorldText(Camera& camera, const Vector3& point, uint32_t argb, const char* text);
void AddWorldTextCopy(Camera& camera, const Vector3& point, uint32_t argb, const char* text, float dx, float dy);
// vector - normal x dot(vector, normal).
void ProjectOntoPlane(Vector3& out, const Vector3& vector, const Vector3& normal);
// The point in normalised device coordinates (x, y from -1 to 1, y up); false behind the eye.
bool ProjectToScreen(const Matrix& viewProjection, const Vector3& point, float& x, float& y);
// The entry distance of a ray (t >= 0 along the direction, at most maxT) into a box of full sizes
// `size` centred in a frame of BuildAxisFrameRows; false when it misses.
bool RayHitsFrameBox(const Vector3& origin, const Vector3& direction, float maxT, const Matrix& frame,
                     const Vector3& size, float& t);

} // namespace Zint

// The viewport controller of the vegetation panel: while the panel is open the view selects single
// vegetation instances (a click or a rubber band; Ctrl adds, Alt removes), draws their boxes and a
// move or rotate gizmo, and moves, scales, rotates and deletes them. It is the document's active
// selection and transform interface, so the editor's transform tools, axes, type-in and Delete act
// on instances. Every selection change, transform and deletion is one undo step; with "Snap to
// Terrain" on, changed instances are put back onto the ground.
#pragma once

#include "Editing/TransformGizmos.h"
#include "Editing/TransformManager.h"
#include "Editing/ViewControl.h"
#include "World/Vegetation/VegetationEditUndo.h"

#include <cstdint>

namespace Zint {

class VegetationRollout;

inline constexpr uint32_t kVegetationSelectionType = 0x56454753u;   // 'VEGS'

class VegetationViewCtrl final : public IViewRender,
                                 public IViewControl,
                                 public ITransformInterface,
                                 public ISelectionInterface,
                                 public IGizmoClient,
                                 public IVegetationSelection {
public:
    explicit VegetationViewCtrl(VegetationRollout* panel);
    ~VegetationViewCtrl() override;
    static VegetationViewCtrl* Get();

    // Puts the control on the view and makes it the active selection and transform interface.
    void Attach();
    bool IsAttached() const { return m_Attached; }
    void SetPainting(bool on);
    bool IsPainting() const { return m_Painting; }

    // ---- selection (each refuses while the selection is locked and not empty) ----
    void ClearSelection();
    void SetSelection(const VegInstanceList& list);
    void AddToSelection(const VegInstanceList& list);
    void RemoveFromSelection(const VegInstanceList& list);
    const VegInstanceList& GetSelection() const { return m_Selection; }
    bool GetSelectionCenter(Vector3& out) const;
    // Click selection at a view point.
    void PickAt(uint32_t flags, const gui::Point& point);
    void RubberBandSelect(uint32_t flags, const gui::Point& point);

    // ---- IViewRender ----
    void Render(Camera* camera) override;
    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    uint32_t GetCursor() override;
    bool GetOrbitPivot(Vector3& out) override { return GetSelectionCenter(out); }
    // ---- ITransformInterface ----
    int GetTransformMode() override { return m_Mode; }
    void SetTransformMode(int mode) override;
    void SetTransformOption(int option) override;
    void SetAxis(int axis) override;
    int GetAxis() override;
    void BeginTransform() override;
    void Transform(const Vector3* value, bool relative) override;
    void EndTransform() override;
    bool GetTransformCenter(Vector3& value, bool& single) override;
    void TransformByMouse(const Vector3* value, const Vector3* offset, uint32_t flags) override;
    void DeleteSelection() override;
    void Refresh() override;
    // ---- ISelectionInterface ----
    uint32_t GetSelectionType() const { return kVegetationSelectionType; }
    int GetNumSelected() const override { return int(m_Selection.size()); }
    bool IsLocked() const override { return m_Locked; }
    void SetLocked(bool locked) override;
    bool GetSelectionBounds(Box3& box) override;
    // ---- IGizmoClient ----
    void OnGizmoDrag(IGizmo* gizmo, const Vector3* value) override;
    // ---- IVegetationSelection ----
    VegInstanceList& GetInstanceSelection() override { return m_Selection; }
    uint32_t GetSelectionId() const override { return m_ControlId; }
    void OnInstanceSelectionChanged() override;

    PositionGizmo& GetMoveGizmo() { return m_MoveGizmo; }
    RotationGizmo& GetRotateGizmo() { return m_RotateGizmo; }
    bool IsHovering() const { return m_Hover; }

private:
    PositionGizmo& ModeGizmo() { return m_Mode == 3 ? m_RotateGizmo : m_MoveGizmo; }
    void UpdateGizmo();
    void UpdateHover();
    // Instances the list names that are still in the level, each once.
    static VegInstanceList Listed(const VegInstanceList& list);
    void TransformTail();
    // Selects the listed instances after the selection, the record keeping the one or the list, and
    // pushes the record.
    void AppendSelected(VegetationSelectUndo& record, const VegInstanceList& list);
    // Deselects the whole selection into the record's previous selection.
    void MoveSelectionInto(VegetationSelectUndo& record);

    bool m_Attached = false;
    bool m_Painting = false;
    VegetationRollout* m_Panel;
    uint32_t m_ControlId;
    VegetationTransformUndo* m_CurrentUndo = nullptr;
    Vector3 m_DragValue;
    VegInstanceList m_Selection;
    int m_Mode = 0;
    int m_Axis = AXIS_X;
    PositionGizmo m_MoveGizmo;
    bool m_Hover = false;
    bool m_Dragging = false;
    RotationGizmo m_RotateGizmo;
    int m_Local = 0;
    bool m_Locked = false;
};

// The script side of the live control: its selection, and setting it.
bool IsVegetationToolActive();
const VegInstanceList* GetVegetationSelection();
void SelectVegetationInstances(const VegInstanceList& list);

} // namespace Zint

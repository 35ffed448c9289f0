// Editing the points of an area in the viewport: a point selection of its own (with undoable records
// that act only on the manager that made them), moves by gizmo or type-in as one "Move Vertices" step,
// deletion down to three points, midpoint insertion, snapping to whole units, curve commands and a new
// AI area from the selected points.
#pragma once

#include "Editing/TransformGizmos.h"
#include "Editing/TransformManager.h"
#include "Editing/ViewControl.h"

#include "World/MessageBus.h"
#include "World/ObjectRef.h"

#include "Undo/UndoInterface.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class AreaObject;
class ObjectClass;
class PrimitiveSelectionMgr;

inline constexpr uint32_t kPrimSelectionType = 0x50534D47u;   // 'PSMG'
inline constexpr uint32_t MSG_POINTS_EDIT_ENDED = 0x4001;     // to the page that started the tool, and
                                                              // from an area to its point client
inline constexpr uint32_t kCurveNormTime = 0x4E4D544Du;       // 'NMTM'
inline constexpr uint32_t kCurveNaturalRot = 0x4E415452u;     // 'NATR'
inline constexpr uint32_t kCurveTimeInterval = 0x544D494Eu;   // 'TMIN'

// The document's redirection of its selection and transform commands to a tool. The shell installs
// one at start-up; without it the pointers are kept here.
class IToolDocument {
public:
    virtual ~IToolDocument() = default;
    virtual ISelectionInterface* GetActiveSelection() = 0;
    virtual void SetActiveSelection(ISelectionInterface* selection) = 0;
    virtual ITransformInterface* GetActiveTransform() = 0;
    virtual void SetActiveTransform(ITransformInterface* transform) = 0;
    virtual void UpdateTypeIn(bool enable) { (void)enable; }
};
void SetToolDocument(IToolDocument* document);
IToolDocument& GetToolDocument();

// What the point selection tells its owner (the edit control).
class IPrimSelectionOwner {
public:
    virtual ~IPrimSelectionOwner() = default;
    virtual void OnSelectionChanged(PrimitiveSelectionMgr* manager) = 0;
    virtual void OnLockChanged(PrimitiveSelectionMgr* manager, bool locked) = 0;
    // The centre of the selected points, false when there is none.
    virtual bool GetSelectionCentre(PrimitiveSelectionMgr* manager, Vector3& out) = 0;
};

class PrimitiveSelectionMgr : public ISelectionInterface {
public:
    enum UndoKind : int32_t { SEL_REPLACE = 0, SEL_CLEAR = 1, SEL_ADD = 2, SEL_REMOVE = 3, SEL_INVERT = 4 };
    class SelectUndo;

    explicit PrimitiveSelectionMgr(IPrimSelectionOwner* owner = nullptr);

    uint32_t GetSelectionType() const { return kPrimSelectionType; }
    int GetNumSelected() const override { return m_NumSelected; }
    void SelectAll() override;
    void InvertSelection() override;
    void SelectNone() override;
    bool IsLocked() const override { return m_Locked; }
    void SetLocked(bool locked) override;
    bool GetSelectionBounds(Box3& box) override { (void)box; return false; }
    bool GetSelectionCenter(Vector3& out);

    // Count cleared flags; no undo, no message.
    void Resize(int count);
    int GetSize() const { return int(m_Selection.size()); }
    bool IsSelected(int index) const;
    void SelectPoint(int index);
    void SelectPoints(const int* indices, int count);
    void DeselectPoint(int index);
    void DeselectPoints(const int* indices, int count);
    void SelectOnly(int index);
    void SetSelection(const int* indices, int count);
    // The selected indices, ascending.
    std::vector<int> GetSelectedIndices() const;
    int32_t GetUniqueId() const { return m_UniqueId; }
    // No undo, no message.
    void SetFlagRaw(int index, bool on) { Set(index, on); }
    // Tells the owner that the selection changed.
    void NotifyChanged() { Changed(); }

private:
    friend class SelectUndo;
    SelectUndo* NewUndo(int32_t kind);
    void Push(SelectUndo* record);
    // Selects or deselects the points that change, as one Select record.
    void ChangePoint(int index, bool select);
    void ChangePoints(const int* indices, int count, bool select);
    void Changed();
    bool InRange(int index) const { return index >= 0 && size_t(index) < m_Selection.size(); }
    void Set(int index, bool on);
    // Every flag flipped; no undo, no message.
    void FlipAll();

    bool m_Locked = false;
    std::vector<uint8_t> m_Selection;
    int32_t m_NumSelected = 0;
    int32_t m_UniqueId;
    IPrimSelectionOwner* m_Owner;
};

class PrimitiveSelectionMgr::SelectUndo : public IUndoInterface {
public:
    const char* GetName() override { return "Select"; }
    void Undo() override;
    void Redo() override;
    void Release() override;

    int32_t m_SelectIndex = -1;
    PrimitiveSelectionMgr* m_SelectionMgr = nullptr;
    int32_t m_UniqueId = -1;
    int32_t m_Kind = 0;
    std::vector<int32_t> m_Selection;
    std::vector<int32_t> m_PrevSelection;

private:
    // The recorded manager when it is still the active selection with its id.
    PrimitiveSelectionMgr* Target() const;
    // The points the record names (its one index, else its list) set on or off.
    void SetNew(PrimitiveSelectionMgr& m, bool on) const;
    static void SetList(PrimitiveSelectionMgr& m, const std::vector<int32_t>& list, bool on);
};

// One move of points ("Move Vertices"); nothing happens once the area is gone or its point count changed.
class TransformVertexUndo : public IUndoInterface {
public:
    struct VertexMove {
        int32_t index;
        Vector3 oldPosition, newPosition;
    };
    static TransformVertexUndo* New(int32_t kind, AreaObject* area);
    const char* GetName() override { return "Move Vertices"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }
    void Release() override;

    void Capture(const PrimitiveSelectionMgr& selection);
    void ReadCurrent();

    ObjectRef m_Area;
    int32_t m_NumPoints = 0;
    int32_t m_SelectIndex = -1;
    Vector3 m_OldPosition, m_NewPosition;
    std::vector<VertexMove> m_Moves;
    int32_t m_Kind = 1;

private:
    void Apply(bool redo);
    AreaObject* Area() const;
};

class DeleteVertexUndo : public IUndoInterface {
public:
    struct DeletedVertex {
        int32_t index;
        Vector3 position;
    };
    DeleteVertexUndo(AreaObject* area, PrimitiveSelectionMgr* selection);
    const char* GetName() override { return "Delete Vertex"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }

    ObjectRef m_Area;
    PrimitiveSelectionMgr* m_SelectionMgr;
    int32_t m_UniqueId;
    std::vector<DeletedVertex> m_Deleted;   // in removal order (descending index)

private:
    void Apply(bool redo);
};

// A coordinate snapped to a whole unit: a fraction above one half goes away from zero, else towards it.
float RoundCoordinate(float x);

class AreaVertexEditControl : public IViewControl,
                              public IViewRender,
                              public ITransformInterface,
                              public IPrimSelectionOwner,
                              public IGizmoClient {
public:
    AreaVertexEditControl();
    ~AreaVertexEditControl() override;

    void Begin(AreaObject* area, IMessageClient* owner);
    void End(bool notify);
    bool IsAttached() const { return m_Attached; }
    AreaObject* GetArea() const { return m_AreaObject; }
    PrimitiveSelectionMgr* GetSelection() const { return m_Selection.get(); }
    int GetHoveredPoint() const { return m_HoveredPoint; }
    int GetSelectedPoint() const { return m_SelectedPoint; }
    PositionGizmo& GetGizmo() { return m_Gizmo; }

    void AlignSelectedVertices();
    void InsertVertex();
    // The new AI area, or null.
    ObjectClass* CreateAreaFromSelection();
    void ApplyCurveOperation(uint32_t code);
    void PickPoint(bool firstHit);
    std::vector<int> CollectPointsInRect(const gui::Rect& rect);

    // ---- IViewControl ----
    void OnMouseMove(uint32_t flags, const gui::Point& point) override;
    void OnLButtonDown(uint32_t flags, const gui::Point& point) override;
    void OnLButtonUp(uint32_t flags, const gui::Point& point) override;
    void Deactivate() override;
    uint32_t GetCursor() override;
    void Render(Camera* camera) override;

    // ---- ITransformInterface ----
    int GetTransformMode() override { return m_Mode; }
    void SetTransformMode(int mode) override;
    void SetAxis(int axis) override;
    int GetAxis() override { return m_Axis; }
    void BeginTransform() override;
    void Transform(const Vector3* vector, bool relative) override;
    void EndTransform() override;
    bool GetTransformCenter(Vector3& value, bool& single) override;
    void TransformByMouse(const Vector3* value, const Vector3* offset, uint32_t flags) override;
    void DeleteSelection() override;
    void Refresh() override;

    // ---- IPrimSelectionOwner ----
    void OnSelectionChanged(PrimitiveSelectionMgr* manager) override;
    void OnLockChanged(PrimitiveSelectionMgr* manager, bool locked) override;
    bool GetSelectionCentre(PrimitiveSelectionMgr* manager, Vector3& out) override;

    // ---- IGizmoClient ----
    void OnGizmoDrag(IGizmo* gizmo, const Vector3* value) override;

private:
    void UpdateGizmo();
    void TrackSelect(uint32_t flags, const gui::Point& point);
    void ClickSelect(uint32_t flags);
    float PickHalfSize() const;
    bool RefreshPickRay();

    bool m_Attached = false;
    IMessageClient* m_Owner = nullptr;
    AreaObject* m_AreaObject = nullptr;
    Vector3 m_PickDirection, m_PickOrigin;
    std::unique_ptr<PrimitiveSelectionMgr> m_Selection;
    int m_HoveredPoint = -1;
    int m_Mode = 0;
    int m_SelectedPoint = -1;
    bool m_CanDrag = false;
    PositionGizmo m_Gizmo;
    bool m_DragStarted = false;
    Vector3 m_LastDrag;
    int m_Axis = 0;
    TransformVertexUndo* m_CurrentUndo = nullptr;
};

} // namespace Zint

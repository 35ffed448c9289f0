/*
 * Lets the user pick, move, scale, rotate and delete vegetation instances with the mouse in the
 * view. A left press either starts a gizmo drag over the current selection or goes on to picking,
 * and the selection edits fill an undo record before it is pushed. A transform has a fixed order:
 * BeginTransform captures the old state, Transform changes the instances, and EndTransform
 * captures the new state and pushes the record. The selection list is mirrored by a mark in each
 * instance, so the two have to change together. One controller at a time is reachable through a
 * file-level pointer, which the free functions at the end use.
 */
#include "Panels/VegetationViewCtrl.h"

#include "Panels/VegetationRollout.h"

#include "Editing/AreaVertexEdit.h"
#include "Editing/ViewportControllers.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/Vegetation/VegetationPaint.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// Degrees to radians: 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kGreen = 0xFF00FF00u;

// Set by the constructor and cleared by the destructor; the controller is not owned through it.
VegetationViewCtrl* s_VegetationViewCtrl = nullptr;
uint32_t s_NextControlId = 0;

// The instance's matrix without its scale.
Matrix Unscaled(const VegInstance& instance)
{
    Matrix m = instance.m_World;
    // Rows 0 to 2 hold the axes multiplied by the scale, so a scale of 2 is undone by 0.5. A zero
    // scale leaves the rows as they are instead of dividing by zero. Row 3, the position, is not
    // touched.
    const float inv = instance.m_Scale != 0.0f ? 1.0f / instance.m_Scale : 1.0f;
    for (int r = 0; r < 3; ++r)
        m.SetRow(r, m.GetRow(r) * inv);
    return m;
}

ITerrain* Ground()
{
    // Null without a world or a valid terrain; Transform then places instances freely even when
    // snapping is on.
    World* world = World::GetSg();
    return world && world->GetTerrain().IsValid() ? &world->GetTerrain() : nullptr;
}

// The axis bits in the order X, Y, Z: the first and a second (-1 for none); all three give X and Z.
void RotationAxes(int axis, int& first, int& second)
{
    first = second = -1;
    if (axis == 7) {
        first = 0, second = 2;
        return;
    }
    // The lowest set bits win: a mask of 6 (Y and Z) gives first 1 and second 2, while a mask of 2
    // gives first 1 and second -1.
    for (int k = 0; k < 3; ++k)
        if (axis & (1 << k)) {
            if (first < 0)
                first = k;
            else if (second < 0)
                second = k;
        }
}

float Component(const Vector3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

} // namespace

VegetationViewCtrl::VegetationViewCtrl(VegetationRollout* panel) : m_Panel(panel), m_ControlId(++s_NextControlId)
{
    ZINT_ASSERT_TEXT(s_VegetationViewCtrl == nullptr, "s_VegetationViewCtrl==NULL");
    s_VegetationViewCtrl = this;
    SetControlId(m_ControlId);
}

VegetationViewCtrl::~VegetationViewCtrl()
{
    if (s_VegetationViewCtrl == this)
        s_VegetationViewCtrl = nullptr;
    // The document may have moved on to another selection or transform target, so its pointers are
    // reset only where they still name this object.
    IToolDocument& doc = GetToolDocument();
    if (doc.GetActiveSelection() == this)
        doc.SetActiveSelection(nullptr);
    if (doc.GetActiveTransform() == this)
        doc.SetActiveTransform(nullptr);
    if (m_Attached)
        if (IEditorViewHost* host = GetEditorViewHost()) {
            ReleaseViewControl(*host, this);
            host->RemoveViewRender(this);
        }
    // A transform still open here is dropped and not pushed, so it leaves no undo step.
    if (m_CurrentUndo)
        m_CurrentUndo->Release();
    // The marks live in the instances, which would otherwise stay marked as selected with no list
    // that holds them.
    for (VegInstance* i : m_Selection)
        i->m_Selected = 0;
}

VegetationViewCtrl* VegetationViewCtrl::Get() { return s_VegetationViewCtrl; }

// Hooks the controller into the view and the tool document. A second call does nothing, and
// m_Attached tells the destructor whether there is a view hook to take down.
void VegetationViewCtrl::Attach()
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host != nullptr, "view") || m_Attached)
        return;
    host->PushViewControl();
    host->SetViewControl(this);
    host->AddViewRender(this);
    m_Attached = true;
    m_Hover = m_Dragging = false;
    // The cast gives both list entries the same pointer type, which the braced list needs. Both
    // gizmos report to this object, so their drags arrive in OnGizmoDrag.
    for (PositionGizmo* g : {&m_MoveGizmo, static_cast<PositionGizmo*>(&m_RotateGizmo)}) {
        g->SetClient(this);
        g->SetSelectionSource(this);
        g->SetUseMatrix(true);
    }
    m_MoveGizmo.SetSelected(AXIS_XY);
    m_RotateGizmo.SetSelected(AXIS_Y);
    IToolDocument& doc = GetToolDocument();
    doc.SetActiveSelection(this);
    doc.SetActiveTransform(this);
}

// While painting is on, mouse moves and left presses are ignored and Render draws nothing, but the
// selection itself is kept.
void VegetationViewCtrl::SetPainting(bool on)
{
    m_Painting = on;
    RequestWorldRedraw();
}

// ---- selection ----

VegInstanceList VegetationViewCtrl::Listed(const VegInstanceList& list)
{
    // Keeps the order of the input and drops null, unlisted and repeated entries. AppendSelected
    // relies on this, since it adds what it gets without checking.
    VegInstanceList out;
    for (VegInstance* i : list)
        if (i && i->m_Listed && std::find(out.begin(), out.end(), i) == out.end())
            out.push_back(i);
    return out;
}

// The common last step of the selection edits: it prunes the list first, so that the type-in, the
// brightness row, the gizmo and the hover test work on instances that are still listed.
void VegetationViewCtrl::OnInstanceSelectionChanged()
{
    // Instances an undo took out of the level leave the selection.
    std::erase_if(m_Selection, [](VegInstance* i) {
        if (i->m_Listed)
            return false;
        // The mark has to go now, because once the instance is off the list the destructor no
        // longer reaches it.
        i->m_Selected = 0;
        return true;
    });
    if (m_Mode != 0)
        GetToolDocument().UpdateTypeIn(true);
    if (m_Panel)
        m_Panel->RefreshBrightnessRow();
    UpdateGizmo();
    UpdateHover();
}

// Expects instances that are not selected yet: SetSelection empties the list beforehand and
// AddToSelection filters out marked ones. A single instance goes into m_Instance, several go into
// m_Instances, and an empty list fills neither.
void VegetationViewCtrl::AppendSelected(VegetationSelectUndo& record, const VegInstanceList& list)
{
    if (list.size() == 1)
        record.m_Instance = list[0];
    for (VegInstance* i : list) {
        i->m_Selected = 1;
        m_Selection.push_back(i);
        if (list.size() > 1)
            record.m_Instances.push_back(i);
    }
    PushUndo(&record);
    OnInstanceSelectionChanged();
}

void VegetationViewCtrl::MoveSelectionInto(VegetationSelectUndo& record)
{
    // The order is kept in the record, and the marks are cleared before the list is, while the
    // instances can still be reached.
    for (VegInstance* i : m_Selection) {
        i->m_Selected = 0;
        record.m_PrevSelection.push_back(i);
    }
    m_Selection.clear();
}

void VegetationViewCtrl::ClearSelection()
{
    // An empty selection returns early, so clicks on empty ground do not pile up undo steps.
    if (m_Locked || m_Selection.empty())
        return;
    // The record is obtained before anything changes; if there is none, the selection stays as it
    // was.
    VegetationSelectUndo* record = NewVegetationSelectUndo(this, VegetationSelectUndo::kClear);
    if (!record)
        return;
    MoveSelectionInto(*record);
    PushUndo(record);
    OnInstanceSelectionChanged();
}

void VegetationViewCtrl::SetSelection(const VegInstanceList& given)
{
    const VegInstanceList list = Listed(given);
    // The lock protects an existing selection but still lets an empty one be filled. Picking the
    // one instance that is already the whole selection adds no undo step.
    if ((m_Locked && !m_Selection.empty()) || (m_Selection.size() == 1 && list.size() == 1 && list[0] == m_Selection[0]))
        return;
    VegetationSelectUndo* record = NewVegetationSelectUndo(this, VegetationSelectUndo::kSet);
    if (!record)
        return;
    MoveSelectionInto(*record);
    AppendSelected(*record, list);
}

void VegetationViewCtrl::AddToSelection(const VegInstanceList& given)
{
    VegInstanceList list = Listed(given);
    // Uses the mark instead of searching the list, which is one reason the marks must match
    // m_Selection.
    std::erase_if(list, [](VegInstance* i) { return i->m_Selected != 0; });
    if (list.empty() || (m_Locked && !m_Selection.empty()))
        return;
    VegetationSelectUndo* record = NewVegetationSelectUndo(this, VegetationSelectUndo::kAdd);
    if (!record)
        return;
    AppendSelected(*record, list);
}

void VegetationViewCtrl::RemoveFromSelection(const VegInstanceList& given)
{
    VegInstanceList list;
    // Only members of the selection pass, each once. Listed is not needed here, because unknown
    // entries fail the search.
    for (VegInstance* i : given)
        if (std::find(m_Selection.begin(), m_Selection.end(), i) != m_Selection.end() &&
            std::find(list.begin(), list.end(), i) == list.end())
            list.push_back(i);
    if (m_Locked || m_Selection.empty() || list.empty())
        return;
    VegetationSelectUndo* record = NewVegetationSelectUndo(this, VegetationSelectUndo::kRemove);
    if (!record)
        return;
    // Each index is taken from the list as already shortened: removing A and C from A, B, C
    // records 0 and 1, not 0 and 2. Putting them back restores the order only when done in
    // reverse, C at 1 and then A at 0.
    for (VegInstance* i : list) {
        const auto it = std::find(m_Selection.begin(), m_Selection.end(), i);
        const int index = int(it - m_Selection.begin());
        i->m_Selected = 0;
        if (list.size() == 1) {
            record->m_Instance = i;
            record->m_Index = index;
        } else {
            record->m_Instances.push_back(i);
            record->m_Indices.push_back(index);
        }
        m_Selection.erase(it);
    }
    PushUndo(record);
    OnInstanceSelectionChanged();
}

void VegetationViewCtrl::SetLocked(bool locked)
{
    m_Locked = locked;
    // A forced hover makes a press anywhere in the view drag the selection in a transform mode,
    // instead of only a press on an instance or a gizmo handle.
    if (locked)
        m_Hover = true;
    else
        UpdateHover();
}

bool VegetationViewCtrl::GetSelectionCenter(Vector3& out) const
{
    // The centre is the mean of the positions, not the middle of the bounds: (0,0,0) and (4,0,2)
    // give (2,0,1). With no selection the output is left untouched.
    if (m_Selection.empty())
        return false;
    Vector3 sum;
    for (const VegInstance* i : m_Selection)
        sum += i->GetPosition();
    out = sum * (1.0f / float(m_Selection.size()));
    return true;
}

bool VegetationViewCtrl::GetSelectionBounds(Box3& box)
{
    // The box starts inside out so that the first AddBox replaces both corners. If no selected
    // instance has a model it stays that way, so callers must check the result before using it.
    box.min = Vector3(10000000, 10000000, 10000000);
    box.max = Vector3(-10000000, -10000000, -10000000);
    bool any = false;
    for (const VegInstance* i : m_Selection) {
        if (!i->m_Object || !i->m_Object->GetModel0())
            continue;
        Box3 b;
        // The model's box is carried into the world by the instance matrix, scale included.
        b.Transform(Box3(i->m_Object->m_Lod0->GetBoxMin(), i->m_Object->m_Lod0->GetBoxMax()), i->m_World);
        box.AddBox(b);
        any = true;
    }
    return any;
}

void VegetationViewCtrl::PickAt(uint32_t flags, const gui::Point&)
{
    Vegetation* vegetation = GetWorldVegetation();
    World* world = World::GetSg();
    Vector3 direction, origin;
    // The ray comes from the view's current pick state, not from the point passed in, which is
    // unnamed for that reason.
    if (!vegetation || !world || !world->GetActiveView() || !GetViewPickRay(direction, origin))
        return;
    VegInstance* hit = vegetation->PickInstance(origin, direction, world->GetActiveView()->GetPickRayLength());
    IEditorViewHost* host = GetEditorViewHost();
    const bool ctrl = (flags & kMouseControl) != 0;
    // Control outranks Alt: with both held, the hit is added.
    const bool alt = !ctrl && host && host->IsAltKeyDown();
    if (hit) {
        if (ctrl)
            AddToSelection({hit});
        else if (alt)
            RemoveFromSelection({hit});
        else
            SetSelection({hit});
    } else if (!ctrl && !alt) {
        // A miss with a modifier held keeps the selection, so a slip while adding or removing does
        // not lose it.
        ClearSelection();
    }
    RequestWorldRedraw();
}

void VegetationViewCtrl::RubberBandSelect(uint32_t flags, const gui::Point& point)
{
    IEditorViewHost* host = GetEditorViewHost();
    Vegetation* vegetation = GetWorldVegetation();
    if (!host || !vegetation)
        return;
    gui::Rect rect{point.x, point.y, point.x, point.y};
    const bool tracked = host->TrackRubberBand(point, rect);
    // A rectangle of at most 3 pixels both ways counts as a click: 3 by 2 picks under the cursor,
    // 3 by 10 selects by rectangle. Tracking that reports failure is also treated as a click.
    if (!tracked || (std::abs(rect.Width()) <= 3 && std::abs(rect.Height()) <= 3)) {
        PickAt(flags, point);
        return;
    }
    const bool ctrl = (flags & kMouseControl) != 0;
    const bool alt = !ctrl && host->IsAltKeyDown();
    VegInstanceList inside;
    vegetation->SelectInstancesInRect(rect.left, rect.top, rect.right, rect.bottom, inside);
    if (!inside.empty()) {
        if (ctrl)
            AddToSelection(inside);
        else if (alt)
            RemoveFromSelection(inside);
        else
            SetSelection(inside);
    } else if (!ctrl && !alt) {
        ClearSelection();
    }
    RequestWorldRedraw();
}

// ---- input ----

void VegetationViewCtrl::UpdateHover()
{
    // Cleared first, so an empty selection or a missing pick ray ends with no hover.
    m_Hover = false;
    Vector3 direction, origin;
    if (m_Selection.empty() || !GetViewPickRay(direction, origin))
        return;
    for (const VegInstance* i : m_Selection)
        if (i->RayIntersect(origin, direction)) {
            m_Hover = true;
            return;
        }
}

void VegetationViewCtrl::OnMouseMove(uint32_t flags, const gui::Point& point)
{
    if (m_Mode == 0 || m_Selection.empty() || m_Painting)
        return;
    PositionGizmo& gizmo = ModeGizmo();
    gizmo.OnMouseMove(flags, point);
    // A handle under the cursor counts as hover even off the instances. During a drag the old
    // value is kept, so the cursor shape does not flicker when the ray leaves them.
    if (gizmo.GetHovered())
        m_Hover = true;
    else if (!gizmo.IsDragging())
        UpdateHover();
    if (m_Locked)
        m_Hover = true;
}

void VegetationViewCtrl::OnLButtonDown(uint32_t flags, const gui::Point& point)
{
    if (m_Painting)
        return;
    if (m_Mode != 0 && m_Hover && !m_Selection.empty()) {
        PositionGizmo& gizmo = ModeGizmo();
        // Snapping leaves no choice of axis: rotation is about Y, the other modes work in the XZ
        // plane. Local axes are switched off for rotation, since an instance's own Y may be
        // tilted.
        if (g_SnapToTerrain) {
            gizmo.SetSelected(m_Mode == 3 ? AXIS_Y : AXIS_XZ);
            if (m_Mode == 3 && m_Local) {
                m_Local = 0;
                UpdateGizmo();
            }
        } else if (gizmo.GetHovered() && gizmo.GetHovered() != gizmo.GetSelected()) {
            m_Axis = gizmo.GetHovered();
            gizmo.SetSelected(m_Axis);
        }
        // Stays false until the first OnGizmoDrag, which is how OnLButtonUp tells a click from a
        // drag. No undo record is opened yet either.
        m_Dragging = false;
        gizmo.BeginDrag(point);
        if (IEditorViewHost* host = GetEditorViewHost())
            host->CaptureMouse();
        return;
    }
    if (!m_Locked)
        RubberBandSelect(flags, point);
}

void VegetationViewCtrl::OnLButtonUp(uint32_t flags, const gui::Point& point)
{
    if (m_Mode == 0 || !ModeGizmo().IsDragging())
        return;
    PositionGizmo& gizmo = ModeGizmo();
    // The drag has to end before the move is passed on, so that the gizmo works out its hover
    // state as not dragging.
    gizmo.EndDrag();
    gizmo.OnMouseMove(flags, point);
    if (IEditorViewHost* host = GetEditorViewHost())
        host->ReleaseMouse();
    if (m_Dragging) {
        m_Dragging = false;
        EndTransform();
    } else {
        // The gizmo took the press but nothing moved, so it is handled as a click. Clicking one of
        // several selected instances thus narrows the selection to it.
        PickAt(flags, point);
    }
}

uint32_t VegetationViewCtrl::GetCursor()
{
    // Zero means this controller asks for no special cursor.
    if (m_Mode == 0 || !m_Hover)
        return 0;
    return m_Mode == 1 ? kCursorMove : m_Mode == 2 ? kCursorScale : kCursorRotate;
}

// ---- transforms ----

void VegetationViewCtrl::UpdateGizmo()
{
    if (m_Mode == 0 || m_Selection.empty())
        return;
    Matrix m;
    // With local axes the first selected instance sets the directions for the whole selection, and
    // its scale is removed so that it does not stretch the gizmo. Either way the gizmo sits at the
    // mean position.
    if (m_Local == 1)
        m = Unscaled(*m_Selection.front());
    else
        m.SetIdentity();
    Vector3 centre;
    GetSelectionCenter(centre);
    m.SetRow(3, centre);
    PositionGizmo& gizmo = ModeGizmo();
    gizmo.SetMatrix(m);
    gizmo.SetFrameDirty();
    gizmo.UpdateFrame();
}

void VegetationViewCtrl::SetTransformMode(int mode)
{
    m_Mode = mode;
    // Moving (1) and scaling (2) share one gizmo and rotating (3) has its own. Any other mode is
    // stored and returns without a redraw.
    if (mode == 1 || mode == 2) {
        if (g_SnapToTerrain)
            m_Axis = AXIS_XZ;
        m_MoveGizmo.SetSelected(m_Axis);
        m_MoveGizmo.ClearHovered();
    } else if (mode == 3) {
        if (g_SnapToTerrain) {
            m_Axis = AXIS_Y;
            m_Local = 0;
        }
        m_RotateGizmo.SetSelected(m_Axis);
        m_RotateGizmo.ClearHovered();
    } else {
        return;
    }
    UpdateGizmo();
    RequestWorldRedraw();
}

void VegetationViewCtrl::SetTransformOption(int option)
{
    // 1 selects the instance's own axes. Rotation on snapped terrain overrides this with world
    // axes.
    m_Local = option;
    if (m_Mode == 3 && g_SnapToTerrain)
        m_Local = 0;
    if (m_Mode != 0)
        UpdateGizmo();
}

void VegetationViewCtrl::SetAxis(int axis)
{
    // When snapping, XZ is stored even in rotate mode, while the rotate gizmo is given Y; GetAxis
    // and Transform make the same exception.
    m_Axis = g_SnapToTerrain ? AXIS_XZ : axis;
    if (m_Mode == 1 || m_Mode == 2)
        m_MoveGizmo.SetSelected(m_Axis);
    else if (m_Mode == 3)
        m_RotateGizmo.SetSelected(g_SnapToTerrain ? AXIS_Y : m_Axis);
}

int VegetationViewCtrl::GetAxis()
{
    if (g_SnapToTerrain)
        return m_Mode == 3 ? AXIS_Y : AXIS_XZ;
    return m_Axis;
}

void VegetationViewCtrl::BeginTransform()
{
    if (m_Mode == 0)
        return;
    // A record left open by an earlier transform is released here, so its changes get no undo step
    // of their own.
    if (!ZINT_CHECK_TEXT(m_CurrentUndo == nullptr, "m_CurrentUndo==NULL")) {
        m_CurrentUndo->Release();
        m_CurrentUndo = nullptr;
    }
    // May be null, in which case Transform refuses to change anything.
    m_CurrentUndo = NewVegetationTransformUndo(m_Mode);
    if (m_CurrentUndo)
        m_CurrentUndo->Capture(m_Selection);
}

void VegetationViewCtrl::EndTransform()
{
    if (!m_CurrentUndo)
        return;
    // The new state must be captured before the push. Clearing the pointer afterwards is what
    // makes the next TransformByMouse open a fresh record.
    m_CurrentUndo->CaptureNew();
    PushUndo(m_CurrentUndo);
    m_CurrentUndo = nullptr;
}

void VegetationViewCtrl::Transform(const Vector3* valuePtr, bool relative)
{
    // Without an open record (the pool refused one) nothing changes that could not be undone.
    if (!valuePtr || m_Selection.empty() || !m_CurrentUndo)
        return;
    // The units depend on the mode: world units for moving, a plain factor for scaling, and for
    // rotating degrees when relative but radians when absolute.
    const Vector3 value = *valuePtr;
    ITerrain* ground = g_SnapToTerrain ? Ground() : nullptr;
    const int axis = GetAxis();
    if (m_Mode == 1) {
        for (VegInstance* i : m_Selection) {
            Vector3 p = i->GetPosition();
            if (relative) {
                p += value;
            } else {
                // An absolute move replaces only the active axes: with X alone, a value of 5 turns
                // (1,2,3) into (5,2,3).
                if (axis & AXIS_X)
                    p.x = value.x;
                if (axis & AXIS_Y)
                    p.y = value.y;
                if (axis & AXIS_Z)
                    p.z = value.z;
            }
            if (ground)
                SnapInstanceToTerrain(*ground, *i, p);
            else
                i->m_World.SetRow(3, p);
        }
    } else if (m_Mode == 2) {
        for (VegInstance* i : m_Selection) {
            // The new scale is applied to the unscaled axes, not on top of the old one, so that
            // m_World and m_Scale keep agreeing.
            Matrix m = Unscaled(*i);
            float scale = i->m_Scale;
            if (relative) {
                // Relative scaling adds and does not multiply: 1.5 with -0.25 gives 1.25. The
                // floor of 0.01 keeps the scale from reaching zero or turning negative.
                scale = std::max(0.01f, scale + value.x);
            } else if (veg_lockpaintsize.GetBool() && i->m_Object) {
                // Here the given value is ignored and each instance draws its own size: a paint
                // size of 1, a variation of 0.5 and a draw halfway up the range give 1.25.
                scale = float(VegetationRandom()) / float(kVegetationRandomMax) * i->m_Object->m_PaintSizeVar +
                        i->m_Object->m_PaintSize;
            } else {
                scale = std::max(0.01f, value.x);
            }
            for (int r = 0; r < 3; ++r)
                m.SetRow(r, m.GetRow(r) * scale);
            i->m_World = m;
            i->m_Scale = scale;
            if (ground)
                SnapInstanceToTerrain(*ground, *i, i->GetPosition());
        }
    } else if (m_Mode == 3) {
        int first = -1, second = -1;
        RotationAxes(m_Axis, first, second);
        if (g_SnapToTerrain)
            first = 1, second = -1;
        // No active axis means no change, so the repositioning is skipped as well.
        if (first < 0)
            return;
        for (VegInstance* i : m_Selection) {
            const Vector3 position = i->GetPosition();
            const float s = i->m_Scale;
            Quaternion q;
            if (relative) {
                // Scale and position are stripped because a quaternion can only be taken from a
                // pure rotation; SetTransform puts both back below.
                Matrix r = Unscaled(*i);
                r.SetRow(3, Vector3());
                for (int k : {first, second}) {
                    if (k < 0)
                        continue;
                    Matrix turn;
                    // The axes come from the gizmo, so the turn follows local or world directions
                    // as shown. Multiplying on the right applies it after the rotation the
                    // instance already has.
                    Quaternion::FromAxisAngle(Component(value, k) * kDegrees, m_RotateGizmo.GetAxis(k)).ToMatrix(turn);
                    r = r * turn;
                }
                q.FromMatrix(r);
            } else {
                // The current angles are read first and only those of the active axes are
                // replaced, so typing Y keeps X and Z.
                float angles[3] = {};
                QuaternionToEuler2(i->GetRotation(), angles[0], angles[1], angles[2]);
                for (int k = 0; k < 3; ++k)
                    if (m_Axis & (1 << k))
                        angles[k] = Component(value, k);
                // The angles left alone survive only if this X, Z, Y order matches the one
                // QuaternionToEuler2 takes apart, so the two have to change together.
                q = Quaternion::FromAxisAngle(angles[0], Vector3(1, 0, 0));
                q *= Quaternion::FromAxisAngle(angles[2], Vector3(0, 0, 1));
                q *= Quaternion::FromAxisAngle(angles[1], Vector3(0, 1, 0));
            }
            q.Normalize();
            i->m_World.SetTransform(position, Vector3(s, s, s), q);
            if (ground)
                SnapInstanceToTerrain(*ground, *i, position);
        }
    } else {
        return;
    }
    TransformTail();
}

void VegetationViewCtrl::TransformTail()
{
    // Runs once the matrices are final, so that the vegetation places each instance by its new
    // position.
    if (Vegetation* vegetation = GetWorldVegetation())
        for (VegInstance* i : m_Selection)
            RepositionVegetationInstance(*vegetation, *i);
    RequestWorldRedraw();
}

bool VegetationViewCtrl::GetTransformCenter(Vector3& value, bool& single)
{
    if (m_Selection.empty() || m_Mode == 0)
        return false;
    single = m_Selection.size() == 1;
    if (!single) {
        // Several instances have no common value, so a neutral one is given: 100 percent for
        // scale, zero for the rest.
        value = m_Mode == 2 ? Vector3(100, 100, 100) : Vector3();
        return true;
    }
    const VegInstance& i = *m_Selection.front();
    if (m_Mode == 1) {
        value = i.GetPosition();
    } else if (m_Mode == 2) {
        // Scale is reported in percent, so 1.25 reads 125; rotation below is reported in degrees.
        value = Vector3(i.m_Scale, i.m_Scale, i.m_Scale) * 100.0f;
    } else {
        float x = 0, y = 0, z = 0;
        QuaternionToEuler2(i.GetRotation(), x, y, z);
        value = Vector3(x, y, z) * 57.295776f;
    }
    return true;
}

void VegetationViewCtrl::TransformByMouse(const Vector3* a, const Vector3* b, uint32_t flags)
{
    if (m_Mode == 0 || m_Selection.empty() || !a || !b)
        return;
    int axis = 0;
    if (flags & TRANSFORM_X)
        axis |= AXIS_X;
    if (flags & TRANSFORM_Y)
        axis |= AXIS_Y;
    if (flags & TRANSFORM_Z)
        axis |= AXIS_Z;
    // The axes named by the flags replace the current ones, and Transform reads them from here.
    m_Axis = axis;
    if (!m_CurrentUndo) {
        // The starting value is kept so that the first relative scale step comes out as zero.
        m_DragValue = *b;
        BeginTransform();
    }
    bool relative = (flags & TRANSFORM_RELATIVE) != 0;
    Vector3 value = relative ? *b : *a;
    // Along local axes the offset in b is rebuilt from the gizmo's directions. The result is a
    // world-space offset, so it is applied as relative even if the flags asked for absolute.
    if (m_Mode == 1 && m_Local == 1) {
        Vector3 sum;
        for (int k = 0; k < 3; ++k)
            if (axis & (1 << k))
                sum += m_MoveGizmo.GetAxis(k) * Component(*b, k);
        value = sum;
        relative = true;
    } else if (m_Mode == 2) {
        if (relative) {
            // For scaling, b is a running total and only the change since the last call counts:
            // going from 10 to 35 adds 0.25.
            value = (*b - m_DragValue) * 0.01f;
            m_DragValue = *b;
        } else {
            // Scale is uniform, so one component is chosen: Z before Y before X among the active
            // axes. A value of 150 becomes a factor of 1.5.
            float v = a->x;
            if (axis & AXIS_Y)
                v = a->y;
            if (axis & AXIS_Z)
                v = a->z;
            value = Vector3(v, v, v) * 0.01f;
        }
    } else if (m_Mode == 3 && !relative) {
        // Only absolute angles are converted here; Transform converts the relative ones itself.
        value = *a * kDegrees;
    }
    Transform(&value, relative);
    UpdateGizmo();
    if (flags & TRANSFORM_LAST)
        EndTransform();
}

void VegetationViewCtrl::OnGizmoDrag(IGizmo*, const Vector3* v)
{
    if (!v)
        return;
    Vector3 delta = *v;
    // The gizmo reports the total since the drag began, and the first report is applied whole.
    // Totals of 3 and then 5 move the selection by 3 and then by 2.
    if (!m_Dragging) {
        m_DragValue = *v;
        m_Dragging = true;
        BeginTransform();
    } else {
        delta = *v - m_DragValue;
        m_DragValue = *v;
    }
    if (m_Mode == 2) {
        // The three axes are merged into one uniform step with the sign turned round: a summed
        // change of -20 adds 0.1 to the scale.
        const float s = (delta.x + delta.y + delta.z) * -0.005f;
        delta = Vector3(s, s, s);
    }
    Transform(&delta, true);
    UpdateGizmo();
    GetToolDocument().UpdateTypeIn(false);
}

void VegetationViewCtrl::DeleteSelection()
{
    Vegetation* vegetation = GetWorldVegetation();
    if (m_Selection.empty() || !vegetation)
        return;
    VegetationDeleteUndo* record = NewVegetationDeleteUndo();
    if (!record)
        return;
    record->m_Removed = true;
    // A copy is needed because ClearSelection empties m_Selection before the instances are
    // removed.
    const VegInstanceList doomed = m_Selection;
    if (doomed.size() == 1)
        record->m_Instance = doomed.front();
    // The lock has to go first, or ClearSelection would return without doing anything.
    m_Locked = false;
    // The clear record keeps the selection for the second undo.
    ClearSelection();
    for (VegInstance* i : doomed) {
        // ClearSelection leaves marks and list in place when it gets no record, so both are
        // cleared again here.
        i->m_Selected = 0;
        vegetation->RemoveInstance(i);
        if (doomed.size() > 1)
            record->m_Instances.push_back(i);
    }
    m_Selection.clear();
    // Pushed after the clear record, so the first undo brings the instances back before the next
    // one selects them.
    PushUndo(record);
    if (m_Panel)
        m_Panel->OnVegetationInstancesChanged();
    RequestWorldRedraw();
}

void VegetationViewCtrl::Refresh()
{
    if (m_Mode != 0)
        UpdateGizmo();
    GetToolDocument().UpdateTypeIn(false);
}

// ---- drawing ----

void VegetationViewCtrl::Render(Camera* camera)
{
    if (m_Painting || m_Selection.empty() || !camera)
        return;
    RenderServer* server = g_pRenderSg;
    // No handles are drawn while snapping, since the axes are then fixed.
    const bool gizmo = m_Mode != 0 && !g_SnapToTerrain;
    if (!server) {
        if (gizmo)
            ModeGizmo().Render(camera);   // lays itself out for the hover tests
        return;
    }
    // With no shaders and no texture bound, the lines come out in their plain colour.
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    for (const VegInstance* i : m_Selection) {
        if (!i->m_Object || !i->m_Object->GetModel0())
            continue;
        // The box is given in model space and the world transform places it, so it turns with the
        // instance.
        server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&i->m_World));
        DrawBox3Lines(Box3(i->m_Object->m_Lod0->GetBoxMin(), i->m_Object->m_Lod0->GetBoxMax()), kGreen);
    }
    // Resets the last instance's transform, which would otherwise apply to whatever is drawn next.
    const Matrix identity;
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    if (!gizmo)
        return;
    // The gizmo is drawn solid even in wireframe display, and the fill mode is put back
    // afterwards.
    const bool wire = r_wireframe.GetBool();
    if (wire)
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    ModeGizmo().Render(camera);
    if (wire)
        server->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
}

// ---- the script side ----

bool IsVegetationToolActive() { return s_VegetationViewCtrl != nullptr; }

// Gives null after a failed check when no controller exists. The list belongs to the controller,
// so the pointer must not be kept beyond its life.
const VegInstanceList* GetVegetationSelection()
{
    return ZINT_CHECK_TEXT(s_VegetationViewCtrl != nullptr, "s_VegetationViewCtrl != NULL") ? &s_VegetationViewCtrl->GetSelection()
                                                                                            : nullptr;
}

void SelectVegetationInstances(const VegInstanceList& list)
{
    // Goes through SetSelection, so the lock, the filtering and the undo step apply as they do for
    // a mouse pick.
    if (ZINT_CHECK_TEXT(s_VegetationViewCtrl != nullptr, "s_VegetationViewCtrl != NULL"))
        s_VegetationViewCtrl->SetSelection(list);
}

} // namespace Zint

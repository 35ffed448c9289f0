// Transform modes, the axis constraint, the toolbar's coordinate-system and selection-filter boxes,
// the filter keys, the snap switches and the drag events of the move, scale and rotate controllers.
#include "Shell/Commands/DocumentCommands.h"

#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "Shell/QuorinDoc.h"

#include "Editing/AreaVertexEdit.h"

#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "Platform/ui/Messages.h"
#include "World/SelectionManager.h"
#include "World/World.h"

namespace Zint {

namespace {

// Both pointers stay null while the view controls do the transforming. Once a tool sets them, the
// commands below ask the tool first and leave the view controls alone. They are plain pointers
// that nothing here deletes, so whoever sets one must set it back to null before its object goes.
ISelectionInterface* g_ActiveSelection = nullptr;
ITransformInterface* g_ActiveTransform = nullptr;

CMainFrame* MainFrame() { return GetEditorMainFrame(); }

// Each row must agree with SelectionFilterOfEntry: the key sets the filter itself and then moves
// the box to the entry, with no check between them. For example 33034 sets 0x80 and entry 9, and
// kFilters[9] is 0x80. Entries 3, 5, 7, 10 and 12 have no key.
constexpr struct {
    uint32_t id;
    int filter;
    int entry;
} kFilterKeys[] = {
    {33031, 0x1, 1},   {33033, 0x4, 4},  {33034, 0x80, 9}, {33035, 0x200, 11}, {33036, 0x10, 6},
    {33037, 0x40, 8},  {33038, -1, 0},   {33039, -2, 2},   {33040, 0x800, 13},
};

} // namespace

// The editing tools reach the redirection through this.
class ShellToolDocument final : public IToolDocument {
public:
    ISelectionInterface* GetActiveSelection() override { return g_ActiveSelection; }
    void SetActiveSelection(ISelectionInterface* selection) override { g_ActiveSelection = selection; }
    ITransformInterface* GetActiveTransform() override { return g_ActiveTransform; }
    void SetActiveTransform(ITransformInterface* transform) override { g_ActiveTransform = transform; }
    void UpdateTypeIn(bool enable) override { UpdateTransformTypeIn(enable); }
};

// A global, because BindTransform hands out its address and the tools may use it long after that
// call returns.
ShellToolDocument g_ShellToolDocument;

// These functions and ShellToolDocument read and write the same two variables, so a change made
// through one is seen at once through the other.
ISelectionInterface* GetActiveSelectionInterface() { return g_ActiveSelection; }
void SetActiveSelectionInterface(ISelectionInterface* selection) { g_ActiveSelection = selection; }
ITransformInterface* GetActiveTransformInterface() { return g_ActiveTransform; }
void SetActiveTransformInterface(ITransformInterface* transform) { g_ActiveTransform = transform; }

// An entry outside 0 to 13 gives -1, the same as entry 0. Callers cast the result to uint32_t, so
// -1 becomes all bits set and -2 all bits but the lowest.
int SelectionFilterOfEntry(int entry)
{
    constexpr int kFilters[14] = {-1, 0x1, -2, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800};
    return entry >= 0 && entry < 14 ? kFilters[entry] : -1;
}

// Found by comparing the active control with the four owned ones. An active transform tool is not
// considered, so a caller that must respect one has to ask it first.
int DocumentCommands::GetTransformKind() const
{
    const IViewControl* active = GetActiveViewControl();
    if (active == m_SelectCtrl.get()) return DOC_KIND_SELECT;
    if (active == m_MoveCtrl.get()) return DOC_KIND_MOVE;
    if (active == m_ScaleCtrl.get()) return DOC_KIND_SCALE;
    if (active == m_RotateCtrl.get()) return DOC_KIND_ROTATE;
    return DOC_KIND_OTHER;
}

// The value is stored before it is applied, because ApplyAxisConstraint reads the member. An
// unchanged value returns without applying or redrawing.
void DocumentCommands::SetAxisConstraint(int value)
{
    if (value == m_AxisConstraint)
        return;
    m_AxisConstraint = value;
    ApplyAxisConstraint();
    RedrawEditorView();
}

// Hands the stored constraint to the tool if there is one, otherwise to the active control if it
// moves, scales or rotates. The inactive controls are not told; each mode command calls this again
// after activating its own.
void DocumentCommands::ApplyAxisConstraint()
{
    if (g_ActiveTransform) {
        g_ActiveTransform->SetAxis(m_AxisConstraint);
        return;
    }
    IViewControl* active = GetActiveViewControl();
    // The casts give the three pointers one common type, which the braced list needs.
    for (ViewMoveControl* c : {m_MoveCtrl.get(), static_cast<ViewMoveControl*>(m_ScaleCtrl.get()),
                               static_cast<ViewMoveControl*>(m_RotateCtrl.get())})
        if (active == c)
            c->SetAxis(m_AxisConstraint);
}

// Moves only the box. An index past its last entry is ignored, and the transform manager hears
// nothing until SetCoordSystem is called.
void DocumentCommands::SelectCoordSystemEntry(int index)
{
    CMainFrame* frame = MainFrame();
    if (!frame)
        return;
    gui::ComboBox& box = frame->GetRefCoordSystem();
    if (index < box.GetCount())
        box.SetCurSel(index);
}

// Passes the choice to the manager, then to either the tool or the active control, and last to the
// type-in. Without a main frame nothing changes, not even the manager.
void DocumentCommands::SetCoordSystem(int index, bool refresh)
{
    if (!MainFrame())
        return;
    // Set before the tool is asked, so the manager has the current system when the tool goes away
    // again.
    m_TransformManager->SetCoordSystem(index);
    if (g_ActiveTransform) {
        // The tool knows only two options: index 1 gives 1 and every other index gives 0.
        g_ActiveTransform->SetTransformOption(index == 1 ? 1 : 0);
        UpdateTransformTypeIn(true);
        return;
    }
    IViewControl* active = GetActiveViewControl();
    if (active == m_MoveCtrl.get() || active == m_ScaleCtrl.get())
        static_cast<ViewMoveControl*>(active)->SetCoordSystem(index);
    else if (active == m_RotateCtrl.get())
        m_RotateCtrl->SetCoordSystem(index);
    // Comes last, since it may reload the type-in's value. The mode commands pass refresh as false
    // and the toolbar box passes true.
    TypeInAfterCoordSystem(index, refresh);
}

// Changes the stored value only; a control receives it the next time ApplyAxisConstraint runs.
void DocumentCommands::ResetForNewLevel() { m_AxisConstraint = AXIS_CONSTRAINT_X; }

// Turns a drag into a series of manager calls: a zero transform to begin, one call for each step
// and a zero transform to end, told apart by their flags (0x5 or 0x205, 0x105, 0x6). Events from
// other controls are ignored.
void DocumentCommands::OnViewControlEvent(IViewControl* control, uint32_t code, const Vector3* vector, int32_t value)
{
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    TransformManager& tm = *m_TransformManager;
    const bool move = control == m_MoveCtrl.get();
    const bool rotate = control == m_RotateCtrl.get();
    const bool scale = control == m_ScaleCtrl.get();
    if (!move && !rotate && !scale)
        return;
    // Taken from the constraint held before this event. The begin case changes the constraint
    // afterwards, so it works out its own bits from value instead of using this.
    const uint32_t axis = TransformAxisBits(m_AxisConstraint);
    switch (code) {
    case VCC_DRAG_BEGIN:
    case VCC_DRAG_BEGIN_COPIES:
        // The steps and the end of a drag take their axis from here, not from their own value, so
        // it must be stored when the drag begins.
        m_AxisConstraint = value;
        if (rotate) {
            tm.Transform(&zero, &zero, TransformAxisBits(value) | 0x5, TRANSFORM_ROTATE);
        } else if (scale) {
            tm.TransformByVector(&zero, 0x5, TRANSFORM_SCALE);
        } else if (code == VCC_DRAG_BEGIN_COPIES) {
            // The copies are made before the transform begins, so that the drag starts on the
            // selection the cloning leaves. Only a move does this; a rotate or scale drag begins
            // the same way for both codes.
            CloneSelectedObjects(GetWorld());
            tm.TransformByVector(&zero, 0x205, TRANSFORM_POSITION);
        } else {
            tm.TransformByVector(&zero, 0x5, TRANSFORM_POSITION);
        }
        break;
    case VCC_DRAG_STEP: {
        // A step without a vector counts as a zero step.
        const Vector3 step = vector ? *vector : zero;
        if (move) {
            tm.TransformByVector(&step, 0x105, TRANSFORM_POSITION);
        } else if (rotate) {
            // The step goes in as the second vector, the offset, with a zero value before it.
            // Rotation also needs the axis bits, which moving and scaling leave out.
            tm.Transform(&zero, &step, axis | 0x105, TRANSFORM_ROTATE);
        } else {
            Vector3 scaled;
            if (g_ScaleGizmoLock) {
                // The lock adds the three components and uses the sum on every axis. A step of
                // (0.2, 0, 0) gives 0.2 * 0.05 = 0.01 on x, y and z, while (0.2, -0.2, 0) cancels
                // to nothing.
                const float s = (step.x + step.y + step.z) * 0.05f;
                scaled = Vector3(s, s, s);
            } else {
                // Without the lock the same (0.2, 0, 0) changes x alone, by 0.01.
                scaled = Vector3(step.x * 0.05f, step.y * 0.05f, step.z * 0.05f);
            }
            tm.TransformByVector(&scaled, 0x105, TRANSFORM_SCALE);
        }
        break;
    }
    case VCC_DRAG_END:
        if (rotate)
            tm.Transform(&zero, &zero, axis | 0x6, TRANSFORM_ROTATE);
        else
            tm.TransformByVector(&zero, 0x6, move ? TRANSFORM_POSITION : TRANSFORM_SCALE);
        break;
    // Only stored: unlike SetAxisConstraint, this neither pushes the value back to the control nor
    // redraws.
    case VCC_AXIS_CHANGED:
        m_AxisConstraint = value;
        break;
    default:
        break;
    }
}

// Connects command ids and box notifications to the methods above. The controls must exist before
// this runs and must not be replaced afterwards, because the handlers keep their raw pointers.
void DocumentCommands::BindTransform()
{
    SetToolDocument(&g_ShellToolDocument);
    // Modes: 32799 select (mode 0), 32800 move (1), 32801 rotate (3), 32802 scale (2).
    struct Mode {
        uint32_t id;
        int mode;
        IViewControl* control;
        // A pointer to the member, so the handler reads the entry stored when the command runs and
        // not the one from binding time.
        int* coordSys;
    };
    const Mode modes[] = {
        {32800, TRANSFORM_POSITION, m_MoveCtrl.get(), &m_MoveCoordSys},
        {32801, TRANSFORM_ROTATE, m_RotateCtrl.get(), &m_RotateCoordSys},
        {32802, TRANSFORM_SCALE, m_ScaleCtrl.get(), &m_ScaleCoordSys},
    };
    // The type-in follows every transform of the selection.
    m_TransformManager->AddCallback(
        [](TransformManager*, uint32_t, int type) {
            // The document commands are looked up on each call and may be gone, in which case the
            // transform is not shown.
            if (DocumentCommands* doc = GetDocumentCommands())
                doc->RefreshTypeIn(type);
        },
        0);
    // A right click on the Move, Rotate or Scale button opens the type-in for that mode.
    m_Doc.m_OnToolbarRightClick = [this](uint32_t id) { UpdateTypeInForMode(id); };
    for (const Mode& m : modes) {
        // The row is captured by value, as the array ends with this function while the handler
        // lives on.
        Run(m.id, [this, m] {
            if (g_ActiveTransform) {
                g_ActiveTransform->SetTransformMode(m.mode);
                // The tool may refuse the mode. Reading it back catches that, and the box, the
                // type-in and the coordinate system then stay as they were.
                if (g_ActiveTransform->GetTransformMode() != m.mode)
                    return;
            } else {
                SetActiveViewControl(m.control);
            }
            SelectCoordSystemEntry(*m.coordSys);
            // An open type-in is switched to the new mode, but a closed one is not opened. The
            // value is loaded here, which is why the next call passes false for refresh.
            if (CMainFrame* frame = MainFrame(); frame && frame->IsTransformTypeInVisible())
                ShowTypeIn(m.mode);
            SetCoordSystem(*m.coordSys, false);
            // The control has only now become active and may still hold an older axis.
            ApplyAxisConstraint();
        });
        Update(m.id, [m](gui::CmdUI& ui) {
            ui.SetCheck(g_ActiveTransform ? g_ActiveTransform->GetTransformMode() == m.mode
                                          : GetActiveViewControl() == m.control);
        });
    }
    Run(32799, [this] {
        if (g_ActiveTransform)
            g_ActiveTransform->SetTransformMode(0);
        else
            SetActiveViewControl(m_SelectCtrl.get());
        // The window stays open but gets no value, and it keeps the per cent setting it had.
        if (CMainFrame* frame = MainFrame(); frame && frame->IsTransformTypeInVisible())
            frame->ShowTransformTypeIn("Transform Type-In", nullptr, frame->GetTransformTypeIn().IsPercentMode());
    });
    Update(32799, [this](gui::CmdUI& ui) {
        ui.SetCheck(g_ActiveTransform ? g_ActiveTransform->GetTransformMode() == 0
                                      : GetActiveViewControl() == m_SelectCtrl.get());
    });

    // Axis constraint keys.
    constexpr struct {
        uint32_t id;
        int value;
    } kAxes[] = {{32822, AXIS_CONSTRAINT_X}, {32823, AXIS_CONSTRAINT_Y}, {32824, AXIS_CONSTRAINT_Z}, {32825, AXIS_CONSTRAINT_XZ}};
    for (const auto& a : kAxes) {
        const int value = a.value;
        Run(a.id, [this, value] { SetAxisConstraint(value); });
        Update(a.id, [this, value](gui::CmdUI& ui) {
            // With a tool active the check mark follows the tool's own axis, which can differ from
            // the stored one.
            ui.SetCheck(value == (g_ActiveTransform ? g_ActiveTransform->GetAxis() : m_AxisConstraint));
        });
    }

    // Reference coordinate system box; scaling always uses entry 0.
    Notify(32814, CBN_SELCHANGE, [this] {
        CMainFrame* frame = MainFrame();
        if (!frame)
            return;
        gui::ComboBox& box = frame->GetRefCoordSystem();
        const int index = box.GetCurSel();
        if (index < 0)
            return;
        int kind = g_ActiveTransform ? g_ActiveTransform->GetTransformMode() : GetTransformKind();
        // Brings the control kinds to the numbers the tools use for their modes: 1 move, 2 scale,
        // 3 rotate, and 0 for anything else.
        if (!g_ActiveTransform)
            kind = kind == DOC_KIND_MOVE ? 1 : kind == DOC_KIND_SCALE ? 2 : kind == DOC_KIND_ROTATE ? 3 : 0;
        if (kind == 1) {
            m_MoveCoordSys = index;
        } else if (kind == 2) {
            // Returning here leaves m_ScaleCoordSys and the manager untouched; only the box is put
            // back.
            box.SetCurSel(0);
            return;
        } else if (kind == 3) {
            m_RotateCoordSys = index;
        }
        // Kind 0 also gets here: the manager then takes the new system, but no mode remembers it.
        SetCoordSystem(index, true);
    });

    // Selection filter box and keys.
    Notify(32803, CBN_SELCHANGE, [this] {
        CMainFrame* frame = MainFrame();
        if (!frame)
            return;
        const int index = frame->GetSelectionMask().GetCurSel();
        if (index < 0)
            return;
        if (SelectionManager* sel = GetEditorSelection())
            sel->SetPickFilter(uint32_t(SelectionFilterOfEntry(index)));
    });
    for (const auto& f : kFilterKeys) {
        const int filter = f.filter, entry = f.entry;
        Run(f.id, [filter, entry] {
            if (SelectionManager* sel = GetEditorSelection())
                sel->SetPickFilter(uint32_t(filter));
            // The key has set the filter already, so this only makes the box agree with it.
            if (CMainFrame* frame = MainFrame())
                frame->GetSelectionMask().SetCurSel(entry);
        });
    }

    // Snap switches; terrain and object snapping exclude each other.
    struct Snap {
        uint32_t id;
        bool* setting;
        // The switch to turn off when this one is turned on, or null if it stands alone.
        bool* excludes;
    };
    const Snap snaps[] = {
        {32816, &g_SnapToTerrain, &g_SnapToObjects}, {32817, &g_SnapToObjects, &g_SnapToTerrain},
        {32818, &g_SnapToPlaneAngle, nullptr},       {32851, &g_SnapToVertex, nullptr},
        {33022, &g_SnapToWalls, nullptr},            {32857, &g_TransformSnap, nullptr},
        {32826, &g_ScaleGizmoLock, nullptr},
    };
    for (const Snap& s : snaps) {
        Run(s.id, [s] {
            *s.setting = !*s.setting;
            // Only turning on clears the partner. Turning one off leaves the other as it is, so
            // both can be off.
            if (*s.setting && s.excludes)
                *s.excludes = false;
            if (s.id == 32816)
                RedrawEditorView();
        });
        Update(s.id, [s](gui::CmdUI& ui) { ui.SetCheck(*s.setting); });
    }
}

} // namespace Zint

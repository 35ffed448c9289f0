// The transform type-in's glue: opening it for the move, rotate and scale modes, its entries going to
// the transform manager (or the active sub-object tool), and its value following transforms and the
// selection.
#include "Shell/Commands/DocumentCommands.h"

#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "Shell/QuorinDoc.h"

#include "Editing/TransformTypeInWindow.h"
#include "Kernel/Report.h"
#include "Platform/ui/App.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "math/Quaternion.h"

namespace Zint {

namespace {

// Converts the radians from QuaternionToEuler into the degrees shown; 1.570796 becomes 90.
constexpr float kDegreesPerRadian = 57.295776f;

CMainFrame* MainFrame() { return GetEditorMainFrame(); }

// Anything that is neither a move nor a rotation gets the scale title.
const char* TypeInTitle(int kind)
{
    switch (kind) {
    case TRANSFORM_POSITION: return "Move Transform Type-In";
    case TRANSFORM_ROTATE: return "Rotate Transform Type-In";
    default: return "Scale Transform Type-In";
    }
}

// What the type-in shows of one object: its position, its scale in per cent or its rotation in degrees.
bool TypeInValueOf(const ObjectClass& object, int kind, Vector3& value)
{
    switch (kind) {
    case TRANSFORM_POSITION:
        object.GetPosition(&value);
        return true;
    case TRANSFORM_SCALE:
        object.GetScale(&value);
        // A scale of 1 shows as 100. ApplyTypeIn multiplies by 0.01 to undo this, so the two
        // factors must change together.
        value = value * 100.0f;
        return true;
    case TRANSFORM_ROTATE: {
        Quaternion q;
        object.GetRotation(&q);
        QuaternionToEuler(q, value.x, value.y, value.z);
        value = value * kDegreesPerRadian;
        return true;
    }
    default:
        // An unknown kind is reported and leaves value as it was, so the caller must not show it
        // when this returns false.
        ReportAssert("0", "TypeInCommands", __LINE__);
        return false;
    }
}

} // namespace

// Translates the active view control into the manager's transform type. The result is 0 when no
// transform control is active, and ApplyTypeIn then drops the entry.
int DocumentCommands::GetTypeInKind() const
{
    switch (GetTransformKind()) {
    case DOC_KIND_MOVE: return TRANSFORM_POSITION;
    case DOC_KIND_SCALE: return TRANSFORM_SCALE;
    case DOC_KIND_ROTATE: return TRANSFORM_ROTATE;
    default: return 0;
    }
}

// Opens the window or retitles it, and fills it from the tool's centre, from the one selected
// object, or with nothing. The kind comes from the caller and need not match the active control.
void DocumentCommands::ShowTypeIn(int kind)
{
    CMainFrame* frame = MainFrame();
    if (!frame)
        return;
    // The callback captures nothing and looks the commands up when a value is entered, so it never
    // holds a stale pointer to this object.
    frame->SetTransformTypeInCallback([](const Vector3* value, const Vector3* offset, uint32_t flags) {
        if (DocumentCommands* doc = GetDocumentCommands())
            doc->ApplyTypeIn(value, offset, flags);
    });
    const bool percent = kind == TRANSFORM_SCALE;
    if (ITransformInterface* ti = GetActiveTransformInterface()) {
        Vector3 value;
        bool single = false;
        // With a tool active its centre is shown in place of an object's value, and single decides
        // whether that value counts as valid.
        if (ti->GetTransformCenter(value, single)) {
            frame->ShowTransformTypeIn("Move Transform Type-In", &value, percent);
            frame->SetTransformTypeInValid(single);
        } else {
            frame->ShowTransformTypeIn("Move Transform Type-In", nullptr, percent);
        }
        return;
    }
    const ISelectionManager& sel = GetWorld().GetSelectionManager();
    const int count = sel.GetNumSelected();
    if (count == 0) {
        frame->ShowTransformTypeIn(TypeInTitle(kind), nullptr, percent);
        return;
    }
    // With several objects this value is a mere placeholder: the call after showing it marks it
    // invalid, and the fields then appear empty.
    Vector3 value;
    if (count == 1 && sel.GetSelected(0))
        TypeInValueOf(*sel.GetSelected(0), kind, value);
    frame->ShowTransformTypeIn(TypeInTitle(kind), &value, percent);
    frame->SetTransformTypeInValid(count == 1);
}

// Unlike the mode commands, this opens a closed type-in and does not change the active control.
// The window must be shown first, because TypeInAfterCoordSystem does nothing while it is hidden.
void DocumentCommands::UpdateTypeInForMode(uint32_t id)
{
    if (!MainFrame())
        return;
    switch (id) {
    case 32800:
        ShowTypeIn(TRANSFORM_POSITION);
        SetCoordSystem(m_MoveCoordSys, false);
        break;
    case 32801:
        ShowTypeIn(TRANSFORM_ROTATE);
        SetCoordSystem(m_RotateCoordSys, false);
        break;
    case 32802:
        ShowTypeIn(TRANSFORM_SCALE);
        SetCoordSystem(m_ScaleCoordSys, false);
        break;
    default:
        break;
    }
}

// Receives what was typed. A tool in a mode other than 0 gets the numbers exactly as entered;
// otherwise the manager transforms the selection, with the kind taken from the active control.
void DocumentCommands::ApplyTypeIn(const Vector3* value, const Vector3* offset, uint32_t flags)
{
    if (!MainFrame() || !value || !offset)
        return;
    ITransformInterface* ti = GetActiveTransformInterface();
    if (ti && ti->GetTransformMode() != 0) {
        ti->TransformByMouse(value, offset, flags);
        return;
    }
    const int kind = GetTypeInKind();
    if (kind == 0)
        return;
    // Copies, because the scale case changes the numbers and the arguments are const.
    Vector3 v = *value, o = *offset;
    if (kind == TRANSFORM_SCALE) {
        // Per cent back to factors: 150 becomes 1.5, for the value and the offset alike.
        v = v * 0.01f;
        o = o * 0.01f;
    }
    m_TransformManager->Transform(&v, &o, flags, kind);
}

// Runs after each transform through the manager's callback, and also after changes of the
// selection or the coordinate system.
void DocumentCommands::RefreshTypeIn(int kind)
{
    CMainFrame* frame = MainFrame();
    if (!frame || !frame->IsTransformTypeInVisible())
        return;
    // Offsets do not follow the object: the entries are reset whatever kind of transform took
    // place, so this comes before the kind is compared.
    if (frame->GetTransformTypeIn().IsOffsetMode()) {
        frame->GetTransformTypeIn().ResetValue();
        if (TransformTypeInWindow* window = frame->GetTransformTypeInWindow())
            window->Refresh();
        return;
    }
    // A transform of another kind, such as a move while rotation is shown, must not overwrite the
    // fields.
    if (kind != GetTypeInKind())
        return;
    const ISelectionManager& sel = GetWorld().GetSelectionManager();
    if (sel.GetNumSelected() != 1 || !sel.GetSelected(0))
        return;
    Vector3 value;
    if (TypeInValueOf(*sel.GetSelected(0), kind, value))
        frame->SetTransformTypeInValue(value);
}

void DocumentCommands::TypeInAfterSelectionChange()
{
    CMainFrame* frame = MainFrame();
    if (!frame || !frame->IsTransformTypeInVisible())
        return;
    const int count = GetWorld().GetSelectionManager().GetNumSelected();
    if (count == 0) {
        frame->EnableTransformTypeIn(false);
        frame->SetTransformTypeInValue(Vector3());
        return;
    }
    // Select mode has nothing to type into, so the fields go off even though objects are selected.
    if (GetActiveViewControl() == m_SelectCtrl.get()) {
        frame->EnableTransformTypeIn(false);
        return;
    }
    frame->EnableTransformTypeIn(true);
    // The count can only be 1 here. The value is marked valid before it is loaded; with more
    // objects the fields stay enabled but have no common value to show.
    if (count < 2) {
        frame->SetTransformTypeInValid(true);
        RefreshTypeIn(GetTypeInKind());
    } else {
        frame->SetTransformTypeInValid(false);
    }
}

// Index 1 switches the type-in to offsets and any other index switches it back to absolute values.
void DocumentCommands::TypeInAfterCoordSystem(int index, bool refresh)
{
    CMainFrame* frame = MainFrame();
    if (!frame || !frame->IsTransformTypeInVisible())
        return;
    TransformTypeIn& typeIn = frame->GetTransformTypeIn();
    if (index == 1) {
        if (!typeIn.IsOffsetMode())
            typeIn.SetOffsetMode(true);
    } else {
        if (typeIn.IsOffsetMode())
            typeIn.SetOffsetMode(false);
        // This must follow the switch out of offset mode, or RefreshTypeIn would take its offset
        // branch and not load the object's value.
        if (refresh)
            RefreshTypeIn(GetTypeInKind());
    }
    if (TransformTypeInWindow* window = frame->GetTransformTypeInWindow())
        window->Refresh();
}

// The tools' way to update the type-in. In offset mode it only resets the entries; otherwise it
// shows the tool's centre. Without a tool it returns, as RefreshTypeIn serves the ordinary
// selection.
void UpdateTransformTypeIn(bool enable)
{
    CMainFrame* frame = MainFrame();
    if (!frame) {
        ReportAssert("mf", "TypeInCommands", __LINE__);
        return;
    }
    if (!frame->IsTransformTypeInVisible())
        return;
    TransformTypeIn& typeIn = frame->GetTransformTypeIn();
    if (typeIn.IsOffsetMode()) {
        typeIn.ResetValue();
        if (TransformTypeInWindow* window = frame->GetTransformTypeInWindow())
            window->Refresh();
        return;
    }
    ITransformInterface* ti = GetActiveTransformInterface();
    if (!ti)
        return;
    Vector3 value;
    bool single = false;
    // When enable is false, neither branch touches the fields.
    if (ti->GetTransformCenter(value, single)) {
        if (enable) {
            frame->EnableTransformTypeIn(true);
            frame->SetTransformTypeInValid(single);
            frame->SetTransformTypeInValue(value);
        }
    } else if (enable) {
        // The tool has no centre to offer, so the fields are zeroed and switched off.
        frame->EnableTransformTypeIn(false);
        frame->SetTransformTypeInValue(Vector3());
    }
}

} // namespace Zint

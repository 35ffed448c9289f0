/*
 * Fits the selected helpers between two points picked in the view. An axis box starts a
 * ShapeCreateControl, whose closing message brings OnMessage the points; AlignGeomHelpers then
 * turns, sizes and moves the helpers. The states before and after go into one ModifyGeomUndo,
 * which writes them back on undo and redo. At most one tool runs at a time, and m_Axis remembers
 * which axis it was started for.
 */
#include "Panels/GeomHelperRollout.h"

#include "Panels/AIPageTemplates.h"
#include "Panels/AreaPageTemplates.h"
#include "Panels/PageSelection.h"

#include "Editing/ShapeCreateControl.h"

#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/World.h"

#include "Platform/ui/Messages.h"
#include "math/Matrix.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr uint32_t kSnapBrushAndAreaPoints = SNAPKIND_BRUSH | SNAPKIND_VISAREA;

// An index other than 0 or 1 means z, here and in SetComponent.
float Component(const Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

void SetComponent(Vector3& v, int i, float value) { (i == 0 ? v.x : i == 1 ? v.y : v.z) = value; }

} // namespace

// ---- ModifyGeomUndo ----

ModifyGeomUndo::State ModifyGeomUndo::Capture(const GeomHelperObject& helper)
{
    State s;
    helper.GetRotation(&s.rotation);
    helper.GetPosition(&s.position);
    s.size = helper.GetSize();
    return s;
}

void ModifyGeomUndo::Apply(bool after)
{
    // An entry whose reference no longer gives a geometry helper is skipped, and the rest are
    // still restored.
    for (Entry& e : m_Entries)
        if (auto* helper = dynamic_cast<GeomHelperObject*>(e.helper.GetPtr())) {
            const State& s = after ? e.after : e.before;
            helper->SetSize(s.size);
            helper->SetTransform(&s.position, nullptr, &s.rotation);
        }
    RequestWorldRedraw();
    NotifySelection();
}

// ---- GeomHelperRollout ----

GeomHelperRollout::GeomHelperRollout() : RolloutPanel(IDD_GEOM_HELPER) { RegisterAIPageTemplates(); }

// The destructor stands here because the header only declares ShapeCreateControl, and unique_ptr
// needs the full type to delete it.
GeomHelperRollout::~GeomHelperRollout() { m_ShapeTool.reset(); }

void GeomHelperRollout::OnRolloutCreated() { SetPageCheck(*this, kFitNormalId, s_FitNormal); }

void GeomHelperRollout::StopTool()
{
    m_ShapeTool.reset();   // a deleted tool sends no notice
}

void GeomHelperRollout::OnAxis(int axis)
{
    StopTool();
    // Clearing the other two boxes makes the three act as one choice, in which none may be ticked
    // as well.
    for (int i = 0; i < 3; ++i)
        if (i != axis)
            SetPageCheck(*this, kAxisIds[i], false);
    // An unticked box means that the click turned the axis off, and StopTool has already ended its
    // pick.
    if (!IsPageChecked(*this, kAxisIds[axis]))
        return;
    m_Axis = axis;
    m_ShapeTool = std::make_unique<ShapeCreateControl>();
    m_ShapeTool->Begin(this, 0);
    m_ShapeTool->SetSnapKinds(kSnapBrushAndAreaPoints);
    m_ShapeTool->SetMaxPoints(2);
}

bool GeomHelperRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam);
    if (gui::HiWord(wParam) == BN_CLICKED) {
        if (id == kFitNormalId) {
            s_FitNormal = IsPageChecked(*this, kFitNormalId);
            return true;
        }
        for (int axis = 0; axis < 3; ++axis)
            if (id == kAxisIds[axis]) {
                OnAxis(axis);
                return true;
            }
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

void GeomHelperRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    // Messages from other senders, or from a tool that has been replaced, are ignored.
    if (!m_ShapeTool || sender != static_cast<void*>(m_ShapeTool.get()))
        return;
    // The points are copied first, because StopTool destroys the tool that holds them.
    const std::vector<Vector3> points = m_ShapeTool->GetPoints();
    StopTool();
    for (uint32_t id : kAxisIds)
        SetPageCheck(*this, id, false);
    // Another message or point count just ends the pick, with the helpers untouched.
    if (message == MSG_SHAPE_FINISHED && points.size() == 2)
        AlignGeomHelpers(m_Axis, points[0], points[1]);
}

// Builds a right-handed frame with the chosen axis on d and n perpendicular to it. When d lies
// nearly along y, the cross product with y would almost vanish, so z is used instead. For axis 0
// and d = (1, 0, 0), n is (0, 0, -1) and the columns become (1, 0, 0), (0, 1, 0), (0, 0, 1), which
// is no turn at all.
Quaternion GeomHelperRollout::AxisRotation(int axis, const Vector3& d)
{
    Vector3 n = std::fabs(d.y) < 0.99f ? Vector3(0, 1, 0).Cross(d) : Vector3(0, 0, 1).Cross(d);
    n.Normalize();
    Vector3 columns[3];
    switch (axis) {
    case 0: columns[0] = d, columns[1] = d.Cross(n), columns[2] = n * -1.0f; break;
    case 1: columns[0] = n, columns[1] = d, columns[2] = n.Cross(d); break;
    default: columns[0] = n, columns[1] = d.Cross(n), columns[2] = d; break;
    }
    Matrix m;   // identity; element (r, c) is component r of column c
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m.m[r][c] = Component(columns[c], r);
    Quaternion q;
    QuaternionFromMatrixArray(q, m.Data());
    return q;
}

bool GeomHelperRollout::AlignGeomHelpers(int axis, const Vector3& p0, const Vector3& p1)
{
    World* world = g_WorldSg;
    if (!world || axis < 0 || axis > 2)
        return false;
    // Only helpers: a selection with anything else is left alone.
    const std::vector<GeomHelperObject*> helpers = SelectedOfKind<GeomHelperObject>();
    // Equal counts show that nothing else is selected: two helpers in a selection of three objects
    // are refused.
    if (helpers.empty() || int(helpers.size()) != world->GetSelectionManager().GetNumSelected())
        return false;
    // The C++ type alone is not enough; both class ids must match too, and one mismatch refuses
    // the whole selection before anything changes.
    for (GeomHelperObject* helper : helpers)
        if (helper->GetClassID() != OBJ_CLASSID_TAGPOINT || helper->GetTagPointClassID() != TAGPOINT_CLASSID_GEOMHELPER)
            return false;
    auto record = std::make_unique<ModifyGeomUndo>();
    for (GeomHelperObject* helper : helpers)
        record->m_Entries.push_back({ModifyGeomUndo::Capture(*helper), {}, ObjectRef(helper)});
    // The turn comes before the fitting, because the span is measured along the helper's own axis.
    if (s_FitNormal) {
        Vector3 d = p1 - p0;
        // Two coinciding points give no direction, so the rotation stays as it was.
        if (d.NormalizeGetLength() > 0.0f) {
            const Quaternion rotation = AxisRotation(axis, d);
            for (GeomHelperObject* helper : helpers)
                helper->SetRotation(&rotation);
        }
    }
    for (GeomHelperObject* helper : helpers) {
        const Matrix* matrix = helper->GetWorldMatrix();
        Matrix inverse;
        // A determinant of zero means there is no inverse to bring the points into the helper's
        // space; the loop goes on with the next helper.
        if (!matrix || matrix->GetInverseAffine(inverse) == 0.0f)
            continue;
        const Vector3 a = inverse.TransformPoint(p0), b = inverse.TransformPoint(p1);
        const float s = std::fabs(Component(b, axis) - Component(a, axis));
        // A span this short would flatten the helper, so its size and position stay, though a turn
        // made above remains.
        if (s < kMinSpan)
            continue;
        Vector3 size = helper->GetSize();
        SetComponent(size, axis, s);
        helper->SetSize(size);
        Vector3 position;
        helper->GetPosition(&position);
        Vector3 local = inverse.TransformPoint(position);
        // The centre goes midway between the points on this axis and keeps its other two local
        // coordinates. With 2 and 6 on the axis, s is 4 and the centre lands at 2 + 4 / 2 = 4.
        SetComponent(local, axis, std::min(Component(a, axis), Component(b, axis)) + s / 2.0f);
        const Vector3 moved = matrix->TransformPoint(local);
        helper->SetPosition(&moved);
    }
    for (ModifyGeomUndo::Entry& e : record->m_Entries)
        e.after = ModifyGeomUndo::Capture(*static_cast<GeomHelperObject*>(e.helper.GetPtr()));
    // release gives up ownership, so the record must not be used after this call.
    PushUndo(record.release());
    RequestWorldRedraw();
    NotifySelection();
    return true;
}

} // namespace Zint

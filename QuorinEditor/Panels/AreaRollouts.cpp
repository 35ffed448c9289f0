/*
 * Turns outlines into area objects and edits the points of existing ones. On the create page a
 * chosen type opens a sub-page or starts the outline tool, whose end notice comes back through
 * OnMessage and leads to a new object attached to the world with an undo step. The edit page hooks
 * itself in as the area's point client, runs the vertex tool and shifts the pivot. Both pages own
 * their tool and are also its listener, so they drop it before they go themselves.
 */
#include "Panels/AreaRollouts.h"

#include "Panels/AreaPageTemplates.h"
#include "Panels/PolyShapeRollouts.h"

#include "Editing/AreaVertexEdit.h"
#include "Editing/ShapeCreateControl.h"

#include "World/AI/AIAreaObject.h"
#include "World/Databases/PolyShape.h"
#include "World/Scripting/WorldScript.h"
#include "World/Visibility/PortalObject.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "math/Matrix.h"

namespace Zint {

namespace {

constexpr uint32_t kFromPolyShape = 0, kFromOutline = 1;

// One row of the type list: the text shown and the code SelectAreaType switches on.
struct AreaType {
    const char* text;
    uint32_t code;
};
constexpr AreaType kAreaTypes[] = {
    {"VisibleArea", AreaObjectRollout::kVisibleArea}, {"OccluderArea", AreaObjectRollout::kOccluderArea},
    {"Portal", AreaObjectRollout::kPortal},           {"AIArea", AreaObjectRollout::kAIArea},
    {"VectorMap", AreaObjectRollout::kVectorMap},
};

// Attaches a made object, names it from the base and pushes its "Create" step.
ObjectClass* AttachCreated(std::unique_ptr<ObjectClass> object, const char* baseName)
{
    World* world = g_WorldSg;
    // The unique_ptr still owns the object while the world is asked, so a refusal destroys it.
    // Ownership is released only once the attach has succeeded.
    if (!world || !world->AttachObject(object.get()))
        return nullptr;
    ObjectClass* made = object.release();
    made->SetMadeName(baseName);
    CreateObjectUndo::PushNew(made);
    RequestWorldRedraw();
    return made;
}

ObjectClass* CreateAIArea(const Vector3* points, int count, bool vectorMap)
{
    auto area = std::make_unique<AIAreaObject>();
    // A vector map is an AIAreaObject with a switch set; the switch is already on when SetPoints
    // runs.
    if (vectorMap) {
        area->SetVectorMap(true);
        area->SetShowTriangles(false);
    }
    // The flag is raised only while the points go in, and is cleared on the failure path too,
    // before AttachCreated hands the area to the world.
    area->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    const bool set = points && count > 0 && area->SetPoints(points, count, true);
    area->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
    if (!set) {
        LogPrint(vectorMap ? "WARNING: Failed to create VectorMapArea from points" : "WARNING: Failed to create AIArea from points");
        return nullptr;
    }
    return AttachCreated(std::move(area), vectorMap ? "VectorMap01" : "AIArea01");
}

} // namespace

// ---- AreaObjectRollout ----

AreaObjectRollout::AreaObjectRollout(gui::RolloutContainer* container) : ObjCreateRollout(container) {}

// The tool was given this page as its listener, so it is dropped here while the page is still
// whole.
AreaObjectRollout::~AreaObjectRollout()
{
    m_SubPages.RemoveAll();
    m_ShapeTool.reset();
}

void AreaObjectRollout::FillTypeList()
{
    for (const AreaType& t : kAreaTypes)
        m_Types.push_back({t.text, t.code});
}

void AreaObjectRollout::OnRolloutCreated()
{
    ObjCreateRollout::OnRolloutCreated();
    if (gui::ListBox* list = GetTypeList())
        list->SetCurSel(0);
}

void AreaObjectRollout::SelectAreaType(uint32_t type)
{
    // What the last choice opened goes first, so switching types abandons an outline in progress
    // without making an object.
    m_SubPages.RemoveAll();
    m_ShapeTool.reset();   // a deleted tool sends no notice
    switch (type) {
    case kVisibleArea:
    case kOccluderArea:
        // The two kinds share one page; the class id tells it which one was chosen.
        m_SubPages.Add(std::make_unique<PolyShapeCreateRollout>(type == kVisibleArea ? OBJ_CLASSID_VISAREA : OBJ_CLASSID_OCCLUDER),
                       "Create PolyShape");
        return;
    case kPortal:
    case kAIArea:
    case kVectorMap:
        break;
    default:
        return;
    }
    m_ShapeTool = std::make_unique<ShapeCreateControl>();
    // The type travels with the tool as its user value, and OnMessage reads it back to decide what
    // to build.
    m_ShapeTool->Begin(this, type);
    if (type == kPortal) {
        m_ShapeTool->SetShowDistance(false);
        m_ShapeTool->SetSnapKinds(SNAPKIND_BRUSH);
        return;
    }
    // Only the AI area and the vector map get this far. Their outline follows surfaces with an
    // offset of 5 along Y.
    m_ShapeTool->SetSurfaceSnap(true);
    m_ShapeTool->SetSurfaceOffset(Vector3(0.0f, 5.0f, 0.0f));
    if (type == kAIArea) {
        m_ShapeTool->SetSnapKinds(SNAPKIND_BRUSH | SNAPKIND_AIAREA);
        return;
    }
    m_ShapeTool->SetShowDistance(false);
    m_ShapeTool->SetSnapKinds(SNAPKIND_BRUSH | SNAPKIND_VISAREA);
    m_ShapeTool->SetFlatten(true);
}

void AreaObjectRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    // Notices from another sender, and those of the current tool that do not end the outline, are
    // ignored.
    if (!m_ShapeTool || sender != static_cast<void*>(m_ShapeTool.get()) ||
        (message != MSG_SHAPE_FINISHED && message != MSG_SHAPE_CANCELLED))
        return;
    // Held by reference, so the tool must stay alive until the object has been made; it is reset
    // at the end.
    const std::vector<Vector3>& points = m_ShapeTool->GetPoints();
    const int count = int(points.size());
    if (count > 2) {
        switch (m_ShapeTool->GetUserValue()) {
        case kAIArea: CreateAIAreaFromPoints(points.data(), count); break;
        case kPortal: CreatePortalFromPoints(points.data(), count); break;
        case kVectorMap: CreateVectorMapFromPoints(points.data(), count); break;
        default: break;
        }
    }
    // The tool has left the view before telling; it goes now.
    m_ShapeTool.reset();
}

// Takes the same steps as CreateAIArea: when the points are refused, the portal is destroyed
// without ever reaching the world.
ObjectClass* AreaObjectRollout::CreatePortalFromPoints(const Vector3* points, int count)
{
    auto portal = std::make_unique<PortalObject>();
    portal->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    const bool set = points && portal->SetPoints(points, count);
    portal->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
    if (!set) {
        LogPrint("WARNING: Failed to create portal from points");
        return nullptr;
    }
    return AttachCreated(std::move(portal), "Portal01");
}

ObjectClass* AreaObjectRollout::CreateAIAreaFromPoints(const Vector3* points, int count)
{
    return CreateAIArea(points, count, false);
}

ObjectClass* AreaObjectRollout::CreateVectorMapFromPoints(const Vector3* points, int count)
{
    return CreateAIArea(points, count, true);
}

// ---- CenterPivotUndo ----

CenterPivotUndo::CenterPivotUndo(AreaObject* area, const Vector3& offset) : m_Area(area), m_Offset(offset)
{
    if (area)
        m_Before = Capture(*area);
}

// Takes the local points together with the position: moving the pivot changes both, so neither
// alone would bring the area back. A negative count is treated as no points.
CenterPivotUndo::State CenterPivotUndo::Capture(const AreaObject& area)
{
    State s;
    s.points.resize(size_t(std::max(0, area.GetNumPoints())));
    for (size_t i = 0; i < s.points.size(); ++i)
        area.GetPoint(&s.points[i], int(i));
    area.GetPosition(&s.position);
    return s;
}

// Call it after MovePivot. Until then m_After holds no points, and a redo on an area that has some
// stops at the count check in Restore.
void CenterPivotUndo::CaptureAfter()
{
    if (auto* area = dynamic_cast<AreaObject*>(m_Area.GetPtr()))
        m_After = Capture(*area);
}

void CenterPivotUndo::Restore(const State& state)
{
    auto* area = dynamic_cast<AreaObject*>(m_Area.GetPtr());
    // Points are put back by index, so a record of 6 points cannot be laid over an area that now
    // has 7.
    if (!area || size_t(area->GetNumPoints()) != state.points.size())
        return;
    area->BeginPointsEdit(1);
    for (size_t i = 0; i < state.points.size(); ++i)
        area->SetPoint(int(i), state.points[i]);
    area->OnPointsChanged(true);
    area->EndPointsEdit();
    area->AfterPointsEdit(1);
    // The position follows the points, in the same order as in MovePivot.
    area->SetPosition(&state.position);
    RequestWorldRedraw();
}

void CenterPivotUndo::MovePivot(AreaObject& area, const Vector3& offset)
{
    const Matrix* world = area.GetWorldMatrix();
    const Matrix* inverse = area.GetInverseWorldMatrix();
    if (!world || !inverse)
        return;
    // Both read before the position changes.
    const Matrix m = *world, mInverse = *inverse;
    area.BeginPointsEdit(1);
    const int n = area.GetNumPoints();
    if (n == 0) {
        // The edit opened above has to be closed on this early way out as well.
        area.EndPointsEdit();
        return;
    }
    for (int i = 0; i < n; ++i) {
        Vector3 p;
        area.GetPoint(&p, i);
        // Takes the point to the world, shifts it back by the offset and returns it through the
        // old inverse. Without rotation or scale, a pivot at x = 10 and a local point at 2 stand
        // for world 12; with offset 3 the local value becomes 12 - 3 - 10 = -1, and the new pivot
        // at 13 gives 12 again.
        area.SetPoint(i, mInverse.TransformPoint(m.TransformPoint(p) - offset));
    }
    area.OnPointsChanged(true);
    area.EndPointsEdit();
    area.AfterPointsEdit(1);
    Vector3 position;
    area.GetPosition(&position);
    position += offset;
    area.SetPosition(&position);
    RequestWorldRedraw();
}

// ---- AreaEditRollout ----

AreaEditRollout::AreaEditRollout(AreaObject* area) : RolloutPanel(IDD_AREA_EDIT), m_Area(area) { RegisterAreaPageTemplates(); }

// The tool reports to this page, so it goes before the page's other members.
AreaEditRollout::~AreaEditRollout() { m_EditVerts.reset(); }

// Looked up again on each call and null when the reference no longer yields an area, so callers
// have to test it.
AreaObject* AreaEditRollout::GetArea() const { return dynamic_cast<AreaObject*>(m_Area.GetPtr()); }

void AreaEditRollout::ShowPointCount()
{
    const AreaObject* area = GetArea();
    SetDlgItemText(kNumPointsId, std::to_string(area ? area->GetNumPoints() : 0));
}

void AreaEditRollout::OnRolloutCreated()
{
    AreaObject* area = GetArea();
    if (!ZINT_CHECK_TEXT(area, "m_Area"))
        return;
    ShowPointCount();
    // The old client is read before it is replaced, because OnMessage passes notices on to it.
    m_PrevListener = static_cast<IMessageClient*>(area->GetPointClient());
    area->SetPointClient(static_cast<IMessageClient*>(this));
    m_Hooked = true;
    if (!area->CanEditPoints(1)) {
        if (gui::Window* edit = GetDlgItem(kEditId))
            edit->EnableWindow(false);
        if (gui::Window* pivot = GetDlgItem(kCenterPivotId))
            pivot->EnableWindow(false);
    }
    EnablePolyShapeButtons(true);
}

// m_Hooked is still false when OnRolloutCreated found no area, and then there is nothing to
// unhook.
void AreaEditRollout::OnRolloutRemoved()
{
    // A deleted area (kept for undo) is still unhooked; a destroyed one has left the reference.
    if (m_Hooked && m_Area.IsRegistered())
        if (auto* area = dynamic_cast<AreaObject*>(m_Area.GetTargetKept()))
            area->SetPointClient(nullptr);
    m_Hooked = false;
    m_PrevListener = nullptr;
}

void AreaEditRollout::EnablePolyShapeButtons(bool enable)
{
    AreaObject* area = GetArea();
    // The argument picks the direction: the answer for 1 drives Import, Reload and Set, the answer
    // for 0 drives Export. With enable false all four are greyed whatever the area says.
    const bool import = enable && area && area->CanUsePolyShape(1);
    const bool exportable = enable && area && area->CanUsePolyShape(0);
    for (uint32_t id : {kImportId, kReloadId, kSetId})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(import);
    // No area kind writes its shape back to a file: "Export" stays greyed.
    if (gui::Window* w = GetDlgItem(kExportId))
        w->EnableWindow(exportable);
}

// The common way out of vertex editing, used when "Edit" is unticked, when the tool fails to start
// and when it ends by itself. It brings the button, the pivot and the file buttons back in step
// with having no tool.
void AreaEditRollout::StopVertexTool()
{
    m_EditVerts.reset();
    if (auto* edit = GetControl<gui::Button>(kEditId))
        edit->SetCheck(BST_UNCHECKED);
    if (gui::Window* pivot = GetDlgItem(kCenterPivotId))
        pivot->EnableWindow(true);
    EnablePolyShapeButtons(true);
}

void AreaEditRollout::OnEditPoints()
{
    AreaObject* area = GetArea();
    auto* edit = GetControl<gui::Button>(kEditId);
    if (!area || !edit || !area->CanEditPoints(1))
        return;
    // The button's check state is taken as the wanted state: unticked means stop, ticked means
    // start.
    if (edit->GetCheck() != BST_CHECKED) {
        StopVertexTool();
        return;
    }
    if (!ZINT_CHECK_TEXT(!m_EditVerts, "m_EditVerts==NULL"))
        return;
    m_EditVerts = std::make_unique<AreaVertexEditControl>();
    m_EditVerts->Begin(area, this);
    if (!m_EditVerts->IsAttached()) {
        // An area without points, or no view: nothing to edit.
        StopVertexTool();
        return;
    }
    // Centring the pivot rewrites all the points, so it is barred while the tool works on them;
    // OnCenterPivot tests m_EditVerts too.
    if (gui::Window* pivot = GetDlgItem(kCenterPivotId))
        pivot->EnableWindow(false);
    EnablePolyShapeButtons(false);
    RequestWorldRedraw();
}

void AreaEditRollout::OnCenterPivot()
{
    AreaObject* area = GetArea();
    if (!area || m_EditVerts || !area->CanEditPoints(1) || !area->GetWorldMatrix() || !area->GetInverseWorldMatrix())
        return;
    const int n = area->GetNumPoints();
    if (n == 0)
        return;
    const Matrix& m = *area->GetWorldMatrix();
    Vector3 sum;
    for (int i = 0; i < n; ++i) {
        Vector3 p;
        area->GetPoint(&p, i);
        sum += m.TransformPoint(p);
    }
    Vector3 position;
    area->GetPosition(&position);
    // The average of the world points, less the present position: points at x = 0, 4 and 8 average
    // 4, so a pivot at 1 has to move by 3.
    const Vector3 offset = sum / float(n) - position;
    // The order matters: the constructor captures the old state, so it must run before MovePivot,
    // and CaptureAfter must run after it. The step is pushed only when both states are complete.
    auto* record = new CenterPivotUndo(area, offset);
    CenterPivotUndo::MovePivot(*area, offset);
    record->CaptureAfter();
    PushUndo(record);
}

bool AreaEditRollout::ApplyPolyShapeFile(const std::string& path)
{
    AreaObject* area = GetArea();
    if (!area)
        return false;
    PolyShape shape;
    // An empty path, as Reload passes when no file has been set, is refused before any read and
    // logged like a failed one.
    if (path.empty() || !shape.ReadFile(path.c_str())) {
        LogPrint("WARNING: Failed to load polyshape %s", path.c_str());
        return false;
    }
    if (!area->ApplyPolyShape(&shape, path.c_str())) {
        LogPrint("WARNING: Failed to import polyshape %s", path.c_str());
        return false;
    }
    // Set again unchanged: the world transform is rebuilt around the new shape.
    Vector3 position;
    area->GetPosition(&position);
    area->SetPosition(&position);
    ShowPointCount();
    RequestWorldRedraw();
    return true;
}

bool AreaEditRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::HiWord(wParam) != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    // Null while no vertices are being edited; the utility buttons below then take the click and
    // do nothing.
    AreaVertexEditControl* tool = m_EditVerts.get();
    switch (gui::LoWord(wParam)) {
    case kEditId: OnEditPoints(); return true;
    case kCenterPivotId: OnCenterPivot(); return true;
    case kImportId:
        if (const std::string path = ChoosePolyShapeFile(); !path.empty())
            ApplyPolyShapeFile(path);
        return true;
    // Set only writes the chosen path into the label; Reload reads it from there and applies the
    // file. Import applies a file at once and leaves the label as it was.
    case kSetId:
        if (const std::string path = ChoosePolyShapeFile(); !path.empty())
            SetDlgItemText(kPathId, path);
        return true;
    case kReloadId: ApplyPolyShapeFile(GetDlgItemText(kPathId)); return true;
    case kExportId: return true;   // no kind writes its shape
    case kCreateAreaId: if (tool) tool->CreateAreaFromSelection(); return true;
    case kAlignId: if (tool) tool->AlignSelectedVertices(); return true;
    case kInsertId: if (tool) tool->InsertVertex(); return true;
    case kDeleteId: if (tool) tool->DeleteSelection(); return true;
    case kNaturalRotId: if (tool) tool->ApplyCurveOperation(kCurveNaturalRot); return true;
    case kNormTimeId: if (tool) tool->ApplyCurveOperation(kCurveNormTime); return true;
    case kTimeIntervalId: if (tool) tool->ApplyCurveOperation(kCurveTimeInterval); return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

void AreaEditRollout::OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b)
{
    // The sender decides who is speaking: the vertex tool's notices stop here, and the area's are
    // handled below.
    if (m_EditVerts && sender == static_cast<void*>(m_EditVerts.get())) {
        // The tool ended by itself (another tool took the view).
        if (message == MSG_POINTS_EDIT_ENDED)
            StopVertexTool();
        return;
    }
    const AreaObject* area = GetArea();
    if (!area || sender != static_cast<const void*>(area))
        return;
    // The end of a points edit may have changed the count, so it is shown again; this notice is
    // not passed on to the previous client.
    if (message == MSG_POINTS_EDIT_ENDED) {
        ShowPointCount();
        return;
    }
    if (m_PrevListener)
        m_PrevListener->OnMessage(sender, message, a, b);
}

} // namespace Zint

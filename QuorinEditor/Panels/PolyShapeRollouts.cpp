/*
 * Lists the poly shapes of the database and paints areas from them or from a browsed file.
 * PolyShapeDataRollout turns list and button messages into hooks, which PolyShapeCreateRollout
 * answers by starting, feeding or stopping a PolyShapePaintControl. The control draws the shape at
 * the paint position and builds an AreaObject from it in CreateObject. The page owns the control,
 * and the control points back at the page to cancel itself. A painted shape belongs either to the
 * database or to the control, which decides whether it outlives a rescan.
 */
#include "Panels/PolyShapeRollouts.h"

#include "Panels/AreaPageTemplates.h"

#include "World/AreaObject.h"
#include "World/Databases/PolyShape.h"
#include "World/Scripting/WorldScript.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "RenderSystem/RenderServer.h"

namespace Zint {

namespace {
constexpr uint32_t kPreviewFill = 0x969BFF9B, kPreviewEdges = 0xFF000000;
} // namespace

std::string ChoosePolyShapeFile()
{
    gui::FileDialogRequest request;
    request.open = true;
    request.title = "Select PolyShape";
    request.filter = "Quorin PolyShape (*.qpoly)|*.qpoly||";
    request.defaultExt = "qpoly";
    request.flags = gui::OFN_HIDEREADONLY | gui::OFN_FILEMUSTEXIST | gui::OFN_NONETWORKBUTTON;
    if (!gui::RunFileDialog(request) || request.paths.empty())
        return {};
    return request.paths.front();
}

// Folders are cut before the extension, so a dot in a folder name does no harm:
// "shapes.old\\arch.v2.qpoly" becomes "arch.v2". A null path gives an empty text.
std::string PolyShapeListText(const char* path)
{
    std::string name = path ? path : "";
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

// ---- PolyShapeDataRollout ----

PolyShapeDataRollout::PolyShapeDataRollout() : RolloutPanel(IDD_POLYSHAPE_DATA) { RegisterAreaPageTemplates(); }

gui::ListBox* PolyShapeDataRollout::GetList() const { return GetControl<gui::ListBox>(kListId); }

void PolyShapeDataRollout::FillList()
{
    gui::ListBox* list = GetList();
    if (!list)
        return;
    // Entries are added in database order, so a list position can be passed to the hooks as a
    // database index.
    list->ResetContent();
    for (int i = 0; i < PolyShapeDB::GetCount(); ++i)
        list->AddString(PolyShapeListText(PolyShapeDB::GetName(i)));
}

bool PolyShapeDataRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kListId) {
        const gui::ListBox* list = GetList();
        const int sel = list ? list->GetCurSel() : LB_ERR;
        if (sel != LB_ERR && code == LBN_SELCHANGE)
            OnShapeSelected(sel);
        else if (sel != LB_ERR && code == LBN_DBLCLK)
            OnShapeActivated(sel);
        return true;
    }
    if (id == kUpdateId && code == BN_CLICKED) {
        // The order matters: the list is refilled from the new scan, and only then does the hook
        // run, when indices and list agree again.
        PolyShapeDB::Scan();
        FillList();
        OnShapesRescanned();
        return true;
    }
    if (id == kBrowseId && code == BN_CLICKED) {
        const std::string path = ChoosePolyShapeFile();
        if (!path.empty())
            OnShapeFileChosen(path);
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

// ---- PolyShapePaintControl ----

PolyShapePaintControl::PolyShapePaintControl(PolyShapeCreateRollout* rollout, uint32_t classId)
    : ObjectPaintControl(classId), m_Rollout(rollout)
{
    m_Transform.SetIdentity();
}

void PolyShapePaintControl::SetShape(PolyShape* shape, std::string name)
{
    m_Shape = shape;
    m_ShapeName = std::move(name);
    // Placing again at the same spot recomputes m_Bounds for the new shape, which
    // GetPlacementExtents reads.
    SetPlacement(m_Position, m_Rotation);
}

// The file is read into a separate shape, so a failed or empty read leaves the current one
// painted. On success the previous own shape is deleted by the assignment, and SetShape must
// follow at once to repoint m_Shape. The full path becomes the shape's name.
bool PolyShapePaintControl::LoadShapeFile(const std::string& path)
{
    auto shape = std::make_unique<PolyShape>();
    if (!shape->ReadFile(path.c_str()) || shape->IsEmpty())
        return false;
    m_OwnShape = std::move(shape);
    SetShape(m_OwnShape.get(), path);
    return true;
}

void PolyShapePaintControl::GetPlacementExtents(Vector3& halfExtents, float& groundOffset)
{
    if (!m_Shape) {
        halfExtents = Vector3(1.0f, 1.0f, 1.0f);
        groundOffset = 0.0f;
        return;
    }
    // With an unrotated shape from (-1, -2, -1) to (1, 2, 1), the half extents are (1, 2, 1) and
    // the ground offset is 2, the height of the origin above the shape's lowest point.
    halfExtents = (m_Bounds.max - m_Bounds.min) * 0.5f;
    groundOffset = -m_Shape->GetBoundsMin().y;
}

void PolyShapePaintControl::SetPlacement(const Vector3& position, const Quaternion& rotation)
{
    ObjectPaintControl::SetPlacement(position, rotation);
    m_Transform.SetTransform(m_Position, Vector3(1.0f, 1.0f, 1.0f), m_Rotation);
    if (m_Shape)
        m_Bounds.Transform(Box3(m_Shape->GetBoundsMin(), m_Shape->GetBoundsMax()), m_Transform);
}

// StopPainting deletes this control, so no member may be touched after the call.
void PolyShapePaintControl::Cancel()
{
    if (m_Rollout)
        m_Rollout->StopPainting();
}

ObjectClass* PolyShapePaintControl::CreateObject()
{
    World* world = g_WorldSg;
    if (!m_Shape || !world)
        return nullptr;
    // The Zint:: prefix is needed because this method hides the free function of the same name.
    // The cast below gives null both when nothing was made and when the class is not an area.
    std::unique_ptr<ObjectClass> made = Zint::CreateObject(m_ClassId);
    auto* area = dynamic_cast<AreaObject*>(made.get());
    if (!area) {
        LogPrint("WARNING: Failed to create object, object(%d)", int(m_ClassId));
        return nullptr;
    }
    if (!area->ApplyPolyShape(m_Shape, m_ShapeName.c_str())) {
        LogPrint("WARNING: Failed to import polyshape");
        return nullptr;
    }
    // The shape is applied and the transform set before attaching, so the area enters the World
    // complete and in place.
    area->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    area->SetTransform(&m_Position, nullptr, &m_Rotation);
    area->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
    if (!world->AttachObject(area)) {
        LogPrint("WARNING: Failed to create object, object(%d)", int(m_ClassId));
        return nullptr;
    }
    // The World has taken the area by now, so the smart pointer must let go; the returns above
    // delete it instead.
    made.release();
    area->SetMadeName((std::string(GetObjectClassName(m_ClassId)) + "01").c_str());
    return area;
}

void PolyShapePaintControl::RenderPreview(RenderServer* server)
{
    if (!m_Shape || !server)
        return;
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&m_Transform));
    m_Shape->Draw(*server, kPreviewFill, kPreviewEdges);
    // Clears the world transform again so that the shape's placement does not carry over to later
    // drawing.
    server->SetTransform(D3DTS_WORLD, nullptr);
}

// ---- PolyShapeCreateRollout ----

PolyShapeCreateRollout::PolyShapeCreateRollout(uint32_t classId) : m_ClassId(classId) {}

PolyShapeCreateRollout::~PolyShapeCreateRollout() { m_PaintCtrl.reset(); }

// Leaves the shape's name empty: the caller sets it afterwards, through SetShape or LoadShapeFile.
// A null shape is allowed and draws nothing until one is set.
void PolyShapeCreateRollout::StartPainting(PolyShape* shape)
{
    if (!ZINT_CHECK_TEXT(m_PaintCtrl == nullptr, "m_PaintCtrl == NULL"))
        return;
    m_PaintCtrl = std::make_unique<PolyShapePaintControl>(this, m_ClassId);
    m_PaintCtrl->Attach();
    m_PaintCtrl->SetShape(shape, {});
    m_PaintCtrl->PickSurfacePoint();
}

void PolyShapeCreateRollout::StopPainting()
{
    if (!m_PaintCtrl)
        return;
    m_PaintCtrl.reset();
    RequestWorldRedraw();
}

void PolyShapeCreateRollout::OnShapeActivated(int index)
{
    // A double click during painting is ignored, so the running shape is not swapped and
    // StartPainting's check holds.
    if (m_PaintCtrl)
        return;
    // A file that could not be read leaves an empty shape: nothing to paint.
    PolyShape* shape = PolyShapeDB::GetShape(index);
    if (!shape || shape->IsEmpty())
        return;
    StartPainting(shape);
    // Sets the same shape again with its database name, which CreateObject hands to
    // ApplyPolyShape.
    m_PaintCtrl->SetShape(shape, PolyShapeDB::GetName(index));
}

// A scan discards the database's shapes, so a tool painting one would hold a dangling pointer and
// is stopped. A shape read from a browsed file belongs to the control and goes on being painted.
void PolyShapeCreateRollout::OnShapesRescanned()
{
    if (m_PaintCtrl && !m_PaintCtrl->IsPaintingFile())
        StopPainting();
}

void PolyShapeCreateRollout::OnShapeFileChosen(const std::string& path)
{
    // A running tool switches to the file and keeps its old shape if the read fails. A tool
    // started just for this file has nothing to fall back on, so a failed read stops it.
    if (m_PaintCtrl) {
        m_PaintCtrl->LoadShapeFile(path);
        return;
    }
    StartPainting(nullptr);
    if (!m_PaintCtrl->LoadShapeFile(path))
        StopPainting();
}

} // namespace Zint

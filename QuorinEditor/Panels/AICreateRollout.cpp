/*
 * Turns a choice in the AI type list into a running tool, and that tool's requests into objects in
 * the world. One table decides which tool a type gets: a row with a model starts the paint tool, a
 * row without one the outline tool. The paint tool asks for objects through OnRequest, the outline
 * tool reports its end through OnMessage, and at most one of the two is held at a time. The last
 * waypoint is kept between clicks so that the next one can be linked to it.
 */
#include "Panels/AICreateRollout.h"

#include "Panels/AIPageTemplates.h"

#include "Editing/PaintControls.h"
#include "Editing/ShapeCreateControl.h"

#include "World/AI/AIAnchorObject.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/WayPointObject.h"
#include "World/Objects/Triggers/TriggerObject.h"
#include "World/Scripting/WorldScript.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogRange.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "RenderSystem/RenderServer.h"

#include <string>

namespace Zint {

namespace {

struct AIType {
    const char* text;
    uint32_t code;
    const char* model;   // of the paint tool; null: the outline tool
};
// Both the list and FindType read this table. A new row with a model also needs its own case in
// OnRequest, or its clicks make nothing.
constexpr AIType kAITypes[] = {
    {"Way Point", AICreateRollout::kWayPoint, WayPointObject::kWayPointModel},
    {"SimpleTrigger", AICreateRollout::kTrigger, TriggerObject::kEditorModel},
    {"Open Zone Generation", AICreateRollout::kOpenZone, WayPointObject::kWayPointModel},
    {"AIPath", AICreateRollout::kPath, nullptr},
    {"AIAnchor", AICreateRollout::kAnchor, AIAnchorObject::kAnchorModel},
};

// Null for a code outside the table, such as kNone; OnTypeSelected then leaves no tool running.
const AIType* FindType(uint32_t code)
{
    for (const AIType& t : kAITypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

// Loads the model, places, attaches and names a made object; null (deleted) with the warning.
ObjectClass* PlaceMade(std::unique_ptr<ObjectClass> object, const Vector3& position, const char* base,
                       const char* warning)
{
    World* world = g_WorldSg;
    if (!object || !object->LoadEditorModel()) {
        LogPrint("%s", warning);
        return nullptr;
    }
    // The object is not attached yet, so the flag is up only while the transform is set and is
    // down again before AttachObject.
    object->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    object->SetTransform(&position, nullptr, nullptr);
    object->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
    // The unique_ptr keeps ownership until attaching has succeeded, so a refused object is deleted
    // on return, here without a warning.
    if (!world || !world->AttachObject(object.get()))
        return nullptr;
    ObjectClass* made = object.release();
    made->SetMadeName(base);
    return made;
}

} // namespace

// ---- CAIAreaGenerationRollout ----

CAIAreaGenerationRollout::CAIAreaGenerationRollout() : RolloutPanel(IDD_AI_AREA_GENERATION) { RegisterAIPageTemplates(); }

void CAIAreaGenerationRollout::DoDataExchange(gui::DataExchange& dx)
{
    // The check box is exchanged through an int; the shared setting changes only on a save that
    // has not failed.
    int trees = s_OpenZoneIncludeTrees ? 1 : 0;
    gui::DDX_Check(dx, kIncludeTreesId, trees);
    if (dx.Saving() && !dx.Failed())
        s_OpenZoneIncludeTrees = trees != 0;
    // A step out of range is not kept; the values after it are not read.
    gui::DDX_TextInRange(dx, kStepId, s_OpenZoneStep, kMinStep, kMaxStep);
    gui::DDX_Text(dx, kMaxSquareId, s_OpenZoneMaxSquare);
    gui::DDX_Text(dx, kMinSquareId, s_OpenZoneMinSquare);
}

// ---- AICreateRollout ----

AICreateRollout::AICreateRollout(gui::RolloutContainer* container) : ObjCreateRollout(container) {}

// Both tools were begun with this object as their client, so they go first, while it is still
// whole.
AICreateRollout::~AICreateRollout()
{
    EndTools();
    m_SubPages.RemoveAll();
}

void AICreateRollout::FillTypeList()
{
    // The code stored beside the text is what OnCommand reads back as the item's data.
    for (const AIType& t : kAITypes)
        m_Types.push_back({t.text, t.code});
}

bool AICreateRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (gui::LoWord(wParam) == kTypeListId && gui::HiWord(wParam) == LBN_SELCHANGE) {
        const gui::ListBox* list = GetTypeList();
        const int sel = list ? list->GetCurSel() : LB_ERR;
        // A missing list counts as no selection, so the list pointer is used only when it is
        // valid. No selection becomes kNone, which takes the generation page away.
        UpdateGenerationPanel(sel == LB_ERR ? kNone : uint32_t(list->GetItemData(sel)));
        OnTypeListSelChange();
        return true;
    }
    return ObjCreateRollout::OnCommand(wParam, lParam);
}

void AICreateRollout::EndTools()
{
    // Deleted tools send no request or notice.
    m_PaintTool.reset();
    // Without this the first waypoint of the next run would be linked to the last one of this run.
    m_LastWayPoint.SetTarget(nullptr);
    m_ShapeTool.reset();
}

void AICreateRollout::UpdateGenerationPanel(uint32_t type)
{
    m_SubPages.RemoveAll();
    // The list owned the page, so the raw pointer must be cleared together with it.
    m_GenerationPage = nullptr;
    if (type != kOpenZone)
        return;
    auto page = std::make_unique<CAIAreaGenerationRollout>();
    // The pointer is taken before the move and kept only if the list accepted the page; otherwise
    // m_GenerationPage stays null and open zone clicks generate nothing.
    CAIAreaGenerationRollout* raw = page.get();
    if (m_SubPages.GetContainer() && m_SubPages.Add(std::move(page), "Generation properties")) {
        m_GenerationPage = raw;
        raw->UpdateData(false);
    }
}

void AICreateRollout::OnTypeSelected(uint32_t value)
{
    // The running tool ends even when the new code is unknown.
    EndTools();
    const AIType* type = FindType(value);
    if (!type)
        return;
    if (!type->model) {
        m_ShapeTool = std::make_unique<ShapeCreateControl>();
        // kPath is the tool's user value, which OnMessage checks before it makes a path.
        m_ShapeTool->Begin(this, kPath);
        m_ShapeTool->SetSurfaceSnap(true);
        m_ShapeTool->SetSurfaceOffset(Vector3(0.0f, 0.25f, 0.0f));
        m_ShapeTool->SetFinishOnRightClick(true);
        return;
    }
    m_PaintTool = std::make_unique<MeshPaintControl>();
    if (!m_PaintTool->Begin(this, value, type->model)) {
        m_PaintTool.reset();
        return;
    }
    m_PaintTool->SetAlignToSurface(false);
    // Only waypoints have a chain to preview; OnRequest answers their draw message with the link
    // line.
    m_PaintTool->SetOwnerDraws(value == kWayPoint);
}

void AICreateRollout::OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t)
{
    if (!m_PaintTool)
        return;
    if (message == MSG_PAINT_DISMISSED) {
        if (code == kWayPoint || code == kTrigger || code == kAnchor || code == kOpenZone) {
            // This destroys the tool that sent the request, so nothing after it may touch the
            // tool; the position is read only past this branch.
            m_PaintTool.reset();
            m_LastWayPoint.SetTarget(nullptr);
        }
        return;
    }
    const Vector3 position = m_PaintTool->GetPlacementPosition();
    if (message == MSG_PAINT_DRAW) {
        if (code == kWayPoint)
            RenderLinkPreview();
        return;
    }
    if (message != MSG_PAINT_CREATE || !out)
        return;
    switch (code) {
    case kWayPoint: {
        ObjectClass* made = CreateWayPoint(position);
        // The previous waypoint is read before the reference moves on. Clicks A, B, C give the
        // links A-B and B-C. If B is undone before C is clicked, the reference is empty and C
        // starts a new chain; if creating C fails, B stays the end of the chain.
        auto* last = dynamic_cast<WayPointObject*>(m_LastWayPoint.GetPtr());
        if (auto* wp = dynamic_cast<WayPointObject*>(made)) {
            if (last) {
                last->AddLink(wp);
                wp->AddLink(last);
            }
            m_LastWayPoint.SetTarget(wp);
        }
        *out = made;
        return;
    }
    case kTrigger: *out = CreateTrigger(position); return;
    case kAnchor: *out = CreateAIAnchor(position); return;
    case kOpenZone:
        // The page's edits are read first, and a failed read generates nothing. The out pointer is
        // left untouched, so the tool receives no object from this click.
        if (World* world = g_WorldSg; world && m_GenerationPage && m_GenerationPage->UpdateData(true))
            world->GetAIGenerationManager().GenerateOpenZone(position, CAIAreaGenerationRollout::s_OpenZoneStep,
                                                              CAIAreaGenerationRollout::s_OpenZoneMinSquare,
                                                              CAIAreaGenerationRollout::s_OpenZoneMaxSquare);
        return;
    default: return;
    }
}

void AICreateRollout::OnMessage(void* sender, uint32_t message, uint32_t, uint32_t)
{
    // A notice counts only when it comes from the tool now held.
    if (!m_ShapeTool || sender != static_cast<void*>(m_ShapeTool.get()))
        return;
    if (message != MSG_SHAPE_CANCELLED && m_ShapeTool->GetUserValue() == kPath) {
        // The points are a reference into the tool, so the path must be made before the reset
        // below.
        const std::vector<Vector3>& points = m_ShapeTool->GetPoints();
        CreatePathFromPoints(points.data(), int(points.size()), m_ShapeTool->WasFinishedByDoubleClick());
    }
    // One path per start of the tool; it has left the view before telling.
    m_ShapeTool.reset();
}

ObjectClass* AICreateRollout::CreateWayPoint(const Vector3& position)
{
    World* world = g_WorldSg;
    // The qualifier is needed: inside the class the plain name finds this member, not the
    // namespace function.
    return world ? Zint::CreateWayPoint(*world, position, WayPointObject::GetNewWayPointGroup()) : nullptr;
}

ObjectClass* AICreateRollout::CreateAIAnchor(const Vector3& position)
{
    return PlaceMade(std::make_unique<AIAnchorObject>(), position, "AIAnchor01",
                     "WARNING: Failed to initialize ai anchor object");
}

ObjectClass* AICreateRollout::CreateTrigger(const Vector3& position)
{
    const std::string base = std::string(TriggerObject::GetDefaultTypeName()) + "01";
    return PlaceMade(TriggerObject::Create(), position, base.c_str(), "WARNING: Failed to initialize trigger object");
}

ObjectClass* AICreateRollout::CreatePathFromPoints(const Vector3* points, int count, bool closed)
{
    World* world = g_WorldSg;
    // One point makes no path, so a shorter outline is dropped without a warning.
    if (!points || count < 2 || !world)
        return nullptr;
    auto path = std::make_unique<AIAreaObject>();
    if (!path->SetPoints(points, count, true)) {
        LogPrint("WARNING: Failed to create path from points");
        return nullptr;
    }
    path->SetPath(true);
    path->SetClosedPath(closed);
    if (!world->AttachObject(path.get()))
        return nullptr;
    ObjectClass* made = path.release();
    made->SetMadeName("Path01");
    // The undo step is pushed here because no paint tool is involved to push it.
    CreateObjectUndo::PushNew(made);
    RequestWorldRedraw();
    return made;
}

void AICreateRollout::RenderLinkPreview()
{
    RenderServer* server = g_pRenderSg;
    ObjectClass* last = m_LastWayPoint.GetPtr();
    // There is no line before the first click, nor after the last waypoint has been undone.
    if (!server || !last || !m_PaintTool)
        return;
    Vector3 from;
    last->GetPosition(&from);
    server->SetTransform(D3DTS_WORLD, nullptr);
    DrawLine(from, m_PaintTool->GetPlacementPosition(), kLinkPreviewColor);
}

} // namespace Zint

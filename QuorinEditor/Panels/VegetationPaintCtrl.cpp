/*
 * Turns viewport mouse events into strokes of plants on the terrain. A mouse move casts the
 * cursor's ray to find the brush centre, lays the circle around it and, with the left button held,
 * stamps; Render draws the stored circle. Attach has to succeed first: m_Active gates moving,
 * pressing and drawing. The open undo record m_Pending collects a stroke's instances from the
 * press to the release, when it goes to the undo stack.
 */
#include "Panels/VegetationPaintCtrl.h"

#include "Panels/VegetationRollout.h"

#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"
#include "World/RenderView.h"
#include "World/Vegetation/VegetationPaint.h"
#include "World/World.h"

#include <cmath>
#include <cstdlib>

namespace Zint {

namespace {

constexpr float kMissDistance = 150.0f;
// One 24th of a full turn in radians (2 * pi / 24, 15 degrees), so it has to change together with
// kCirclePoints.
constexpr float kCircleStep = 0.2617994f;

// In an orthographic view the point's component along the view axis is cleared.
void ClearViewAxisComponent(Vector3& p)
{
    World* world = World::GetSg();
    IRenderView* view = world ? world->GetActiveView() : nullptr;
    if (!view)
        return;
    switch (view->GetViewType()) {
    case VIEW_LEFT:
    case VIEW_RIGHT: p.x = 0.0f; break;
    case VIEW_TOP:
    case VIEW_BOTTOM: p.y = 0.0f; break;
    case VIEW_FRONT:
    case VIEW_BACK: p.z = 0.0f; break;
    default: break;
    }
}

} // namespace

VegetationPaintCtrl::VegetationPaintCtrl(VegetationRollout* panel) : m_Panel(panel) {}

VegetationPaintCtrl::~VegetationPaintCtrl()
{
    // Set before the view is given up, so that a Deactivate arriving during the release does not
    // queue a stop for a tool that is already going.
    m_Destroying = true;
    if (m_Attached)
        if (IEditorViewHost* host = GetEditorViewHost()) {
            ReleaseViewControl(*host, this);
            host->RemoveViewRender(this);
        }
    if (m_Pending) {
        m_Pending->m_Instances.clear();   // the stroke's instances stay in the level
        m_Pending->Release();
        m_Pending = nullptr;
    }
}

void VegetationPaintCtrl::SetPaintObject(VegetationObject* object)
{
    if (!object)
        return;
    if (object->GetModel0()) {
        m_PaintObject = object;
        m_Box = Box3(object->m_Lod0->GetBoxMin(), object->m_Lod0->GetBoxMax());
        m_ObjectRadius = GetPaintObjectRadius(*object);
    } else {
        // The previous object is dropped as well, so Stamp places nothing until an object with a
        // model is set.
        m_PaintObject = nullptr;
        LogPrint("WARNING: No model specified to paint vegetation");
    }
}

void VegetationPaintCtrl::SetRadius(float radius)
{
    m_Radius = radius;
    if (m_Active)
        BuildCircle();
}

bool VegetationPaintCtrl::Attach(VegetationObject* object)
{
    if (!object)
        return false;
    if (m_Active)
        return true;
    World* world = World::GetSg();
    if (!world || !world->GetTerrain().IsValid())
        return false;
    m_Terrain = &world->GetTerrain();
    SetPaintObject(object);
    if (!m_PaintObject)
        return false;
    object->m_Hidden = 0;
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host != nullptr, "view"))
        return false;
    // The view is taken only after the checks that can fail. m_Attached then tells the destructor
    // that there is a control and a render hook to give back.
    host->PushViewControl();
    host->SetViewControl(this);
    host->AddViewRender(this);
    m_Attached = true;
    host->Invalidate(false);
    m_CursorInView = true;
    m_TerrainHit = false;
    m_RightDown = false;
    m_Active = true;
    m_Centre = Vector3();
    return true;
}

void VegetationPaintCtrl::UpdateCentre()
{
    const bool inView = GetViewPickRay(m_RayDirection, m_RayOrigin);
    if (!inView && !m_CursorInView)
        return;
    if (inView != m_CursorInView) {
        m_CursorInView = inView;
        if (!inView) {
            if (IEditorViewHost* host = GetEditorViewHost())
                host->Invalidate(false);
            return;
        }
    }
    m_TerrainHit = m_Terrain && m_Terrain->RayCast(m_RayOrigin, m_RayDirection, &m_Centre, nullptr);
    if (!m_TerrainHit) {
        // Off the terrain the circle still follows the cursor, 150 units along the ray, but
        // m_TerrainHit stays false and nothing is stamped there.
        m_Centre = m_RayOrigin + m_RayDirection * kMissDistance;
        ClearViewAxisComponent(m_Centre);
    }
}

void VegetationPaintCtrl::BuildCircle()
{
    for (int i = 0; i < kCirclePoints; ++i) {
        const float angle = float(i) * kCircleStep;
        Vector3& p = m_Circle[i];
        // A point whose cast finds no ground keeps this height, 2 above the centre; the others
        // move onto the terrain. With the centre at y = 50 the cast runs from 10052 down to -9948.
        p = Vector3(m_Centre.x + std::cos(angle) * m_Radius, m_Centre.y + 2.0f, m_Centre.z + std::sin(angle) * m_Radius);
        Vector3 hit;
        if (m_Terrain && m_Terrain->SegmentCast(Vector3(p.x, p.y + 10000.0f, p.z), Vector3(p.x, p.y - 10000.0f, p.z), &hit))
            p = hit;
    }
}

void VegetationPaintCtrl::Stamp()
{
    Vegetation* vegetation = GetWorldVegetation();
    if (!m_Active || !m_TerrainHit || !m_PaintObject || !m_Pending || !vegetation || !m_Terrain)
        return;
    const int n = PaintVegetation(*vegetation, *m_Terrain, m_PaintObject, m_Centre, m_Radius, m_ObjectRadius,
                                  &m_Pending->m_Instances);
    if (n > 0 && m_Panel)
        m_Panel->AddToInstanceCounts(n);
}

void VegetationPaintCtrl::OnMouseMove(uint32_t flags, const gui::Point&)
{
    if (!m_Active)
        return;
    UpdateCentre();
    BuildCircle();
    if (flags & 1)
        Stamp();
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

void VegetationPaintCtrl::OnLButtonDown(uint32_t, const gui::Point&)
{
    if (!m_Active)
        return;
    // A stroke still open here never got its button release. Its list is emptied before the
    // release, as in the destructor, to keep the instances in the level.
    if (m_Pending) {
        m_Pending->m_Instances.clear();
        m_Pending->Release();
    }
    m_Pending = NewVegetationPaintUndo(m_PaintObject);
    // The press casts no ray of its own: this stamps at the centre the last mouse move found, and
    // places nothing if that move missed the terrain.
    Stamp();
    if (IEditorViewHost* host = GetEditorViewHost()) {
        host->Invalidate(false);
        host->CaptureMouse();
    }
}

void VegetationPaintCtrl::OnLButtonUp(uint32_t, const gui::Point&)
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->ReleaseMouse();
    if (m_Pending) {
        // The undo stack holds the record from here on, so the pointer is dropped and the
        // destructor does not release it a second time.
        PushUndo(m_Pending);
        m_Pending = nullptr;
    }
}

void VegetationPaintCtrl::OnRButtonDown(uint32_t, const gui::Point& point)
{
    m_RightPoint = point;
    m_RightDown = true;
}

void VegetationPaintCtrl::OnRButtonUp(uint32_t, const gui::Point& point)
{
    // Up to 2 pixels of movement on each axis still count as a click: from (100, 100) to (102, 98)
    // stops painting, to (103, 100) does not.
    const bool click = m_RightDown && std::abs(point.x - m_RightPoint.x) <= 2 && std::abs(point.y - m_RightPoint.y) <= 2;
    m_RightDown = false;
    if (click && m_Panel)
        m_Panel->StopPainting();   // deletes this tool
}

void VegetationPaintCtrl::Deactivate()
{
    // Another control took the view: the panel deletes this tool once the view's call has returned.
    if (!m_Destroying && m_Panel)
        m_Panel->QueueStopPainting();
    m_Active = false;
}

void VegetationPaintCtrl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    if (!m_CursorInView || !m_Active || !server || !camera)
        return;
    const Matrix identity;
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    server->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // One vertex more than there are points: index 24 wraps to point 0 and closes the ring.
    if (server->BeginPrimitives(D3DPT_LINESTRIP, kCirclePoints + 1)) {
        for (int i = 0; i <= kCirclePoints; ++i) {
            const Vector3& p = m_Circle[i % kCirclePoints];
            server->AddVertex(p.x, p.y, p.z, 0xFF00FF00u);
        }
        server->EndPrimitives();
    }
    server->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

} // namespace Zint

#include "Editing/TerrainFaceControl.h"

#include "World/RenderView.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Keys.h"
#include "RenderSystem/RenderServer.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace Zint {

namespace {

constexpr int kBrushSegments = 32;
constexpr uint32_t kBrushColor = 0xFF00FF00u;

void InvalidateView()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

} // namespace

TerrainFaceControl::TerrainFaceControl() = default;

TerrainFaceControl::~TerrainFaceControl()
{
    m_Detaching = true;
    EndStroke();
    Detach();
}

bool TerrainFaceControl::Attach(TerrainFaceTool tool)
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return false;
    EndStroke();
    m_Tool = tool;
    if (!m_Attached) {
        host->PushViewControl();
        host->SetViewControl(this);
        host->AddViewRender(this);
        m_Attached = true;
    }
    m_HasPoint = false;
    host->Invalidate(false);
    return true;
}

void TerrainFaceControl::Detach()
{
    EndStroke();
    if (!m_Attached)
        return;
    m_Attached = false;
    m_HasPoint = false;
    m_Detaching = true;
    if (IEditorViewHost* host = GetEditorViewHost()) {
        ReleaseViewControl(*host, this);
        host->RemoveViewRender(this);
        host->Invalidate(false);
    }
    m_Detaching = false;
}

Terrain* TerrainFaceControl::FindTerrain() const
{
    if (m_Terrain)
        return m_Terrain;
    auto* part = g_WorldSg ? dynamic_cast<TerrainPart*>(&g_WorldSg->GetTerrain()) : nullptr;
    return part ? &part->GetTerrain() : nullptr;
}

bool TerrainFaceControl::Pick()
{
    Vector3 hit;
    bool found = false;
    if (m_Picker) {
        found = m_Picker(hit);
    } else if (Terrain* terrain = FindTerrain(); terrain && terrain->IsValid()) {
        Vector3 direction, origin;
        found = GetViewPickRay(direction, origin) && terrain->RayCast(origin, direction, &hit, nullptr);
    }
    m_HasPoint = found;
    if (found)
        m_Point = hit;
    return found;
}

void TerrainFaceControl::RunTool()
{
    Terrain* terrain = FindTerrain();
    if (!terrain || !terrain->IsValid() || !m_HasPoint)
        return;
    const Vector3* c = &m_Point;
    switch (m_Tool) {
    case TerrainFaceTool::TurnEdges: terrain->TurnEdgesInSphere(c, m_Radius); break;
    case TerrainFaceTool::DeleteFaces: terrain->DeleteFacesInSphere(c, m_Radius); break;
    case TerrainFaceTool::Tesselate: terrain->TesselateFacesInSphere(c, m_Radius); break;
    case TerrainFaceTool::Collapse: terrain->CollapseInSphere(c, m_Radius); break;
    case TerrainFaceTool::Flip: terrain->FlipFacesInSphere(c, m_Radius); break;
    case TerrainFaceTool::PaintTexture:
        // No valid layer: nothing is painted.
        if (m_Layer < 0 || size_t(m_Layer) >= terrain->m_Textures.size())
            return;
        terrain->PaintTexture(c, m_Radius, m_Layer, m_Channel, m_AssignColor);
        m_Painting = true;
        break;
    }
}

void TerrainFaceControl::EndStroke()
{
    if (!m_Painting)
        return;
    m_Painting = false;
    if (Terrain* terrain = FindTerrain())
        terrain->PaintTexture(nullptr, m_Radius, m_Layer, m_Channel, m_AssignColor);
}

void TerrainFaceControl::OnMouseMove(uint32_t, const gui::Point&)
{
    if (!m_Attached)
        return;
    Pick();
    if (m_Painting && m_HasPoint)
        RunTool();
    InvalidateView();
}

void TerrainFaceControl::OnLButtonDown(uint32_t, const gui::Point&)
{
    if (!m_Attached || !Pick())
        return;
    RunTool();
    InvalidateView();
}

void TerrainFaceControl::OnLButtonUp(uint32_t, const gui::Point&)
{
    EndStroke();
}

void TerrainFaceControl::OnRButtonUp(uint32_t, const gui::Point&)
{
    Detach();
}

void TerrainFaceControl::OnKeyDown(uint32_t key, uint32_t)
{
    if (key == VK_ESCAPE)
        Detach();
}

void TerrainFaceControl::Deactivate()
{
    EndStroke();
    if (!m_Detaching && m_Attached) {
        // Another control took the view: this one leaves the overlays as well.
        m_Attached = false;
        m_HasPoint = false;
        if (IEditorViewHost* host = GetEditorViewHost())
            host->RemoveViewRender(this);
    }
}

void TerrainFaceControl::Render(Camera*)
{
    RenderServer* server = g_pRenderSg;
    if (!server || !m_Attached || !m_HasPoint)
        return;
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    if (!server->BeginPrimitives(D3DPT_LINESTRIP, kBrushSegments + 1))
        return;
    Terrain* terrain = FindTerrain();
    for (int i = 0; i <= kBrushSegments; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(kBrushSegments);
        Vector3 p(m_Point.x + m_Radius * std::cos(a), m_Point.y, m_Point.z + m_Radius * std::sin(a));
        float height = 0.0f;
        // The circle lies on the terrain where the grid knows the height.
        if (terrain && terrain->GetHeightAt(Vector3(p.x, m_Point.y + 10000.0f, p.z), &height))
            p.y = height;
        server->AddVertex(p.x, p.y + 0.05f, p.z, kBrushColor);
    }
    server->EndPrimitives();
}

TerrainFaceControl& GetTerrainFaceControl()
{
    static TerrainFaceControl control;
    return control;
}

} // namespace Zint

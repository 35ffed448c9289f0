#include "Editing/TerrainToolControl.h"

#include "World/RenderView.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Keys.h"
#include "RenderSystem/RenderServer.h"

#include <cmath>
#include <numbers>

namespace Zint {

namespace {

constexpr int kCircleSegments = 32;

} // namespace

void TerrainToolControl::InvalidateView()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

bool TerrainToolControl::AttachView(const std::function<void()>& chooseTool)
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return false;
    EndStroke();
    chooseTool();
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

void TerrainToolControl::Detach()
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

void TerrainToolControl::Shutdown()
{
    m_Detaching = true;
    EndStroke();
    Detach();
}

Terrain* TerrainToolControl::FindTerrain() const
{
    if (m_Terrain)
        return m_Terrain;
    auto* part = g_WorldSg ? dynamic_cast<TerrainPart*>(&g_WorldSg->GetTerrain()) : nullptr;
    return part ? &part->GetTerrain() : nullptr;
}

bool TerrainToolControl::Pick()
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

void TerrainToolControl::OnMouseMove(uint32_t, const gui::Point&)
{
    if (!m_Attached)
        return;
    Pick();
    if (IsStrokeOpen() && m_HasPoint)
        Apply();
    InvalidateView();
}

void TerrainToolControl::OnLButtonDown(uint32_t, const gui::Point&)
{
    if (!m_Attached || !Pick())
        return;
    Apply();
    InvalidateView();
}

void TerrainToolControl::OnLButtonUp(uint32_t, const gui::Point&) { EndStroke(); }

void TerrainToolControl::OnRButtonUp(uint32_t, const gui::Point&) { Detach(); }

void TerrainToolControl::OnKeyDown(uint32_t key, uint32_t)
{
    if (key == VK_ESCAPE)
        Detach();
}

void TerrainToolControl::Deactivate()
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

void TerrainToolControl::Render(Camera*)
{
    RenderServer* server = g_pRenderSg;
    if (!server || !m_Attached || !m_HasPoint)
        return;
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    if (!server->BeginPrimitives(D3DPT_LINESTRIP, kCircleSegments + 1))
        return;
    Terrain* terrain = FindTerrain();
    const float radius = GetCircleRadius();
    for (int i = 0; i <= kCircleSegments; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(kCircleSegments);
        Vector3 p(m_Point.x + radius * std::cos(a), m_Point.y, m_Point.z + radius * std::sin(a));
        float height = 0.0f;
        // The circle lies on the terrain where the grid knows the height.
        if (terrain && terrain->GetHeightAt(Vector3(p.x, m_Point.y + 10000.0f, p.z), &height))
            p.y = height;
        server->AddVertex(p.x, p.y + 0.05f, p.z, m_CircleColor);
    }
    server->EndPrimitives();
}

} // namespace Zint

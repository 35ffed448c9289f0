/*
 * Turns mouse and key events in the editor view into runs of a derived terrain tool, and draws the
 * brush over the terrain. Attaching makes the control the view's control and one of its renderers;
 * a mouse event then picks the terrain point, runs Apply and tells the client. Leaving goes
 * through Detach, or through Deactivate when another control takes over, and both end the stroke
 * before they drop the client. Render draws from the last picked point, so it shows nothing after
 * a miss.
 */
#include "Editing/TerrainToolControl.h"

#include "World/RenderView.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Keys.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zint {

namespace {

constexpr int kCircleSegments = 32;
constexpr uint32_t kFaceColor = 0x50FF0000u;
constexpr float kMarkerHalfSize = 0.0048828125f;   // of the view's half width

} // namespace

void TerrainToolControl::InvalidateView()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

bool TerrainToolControl::AttachView(const std::function<void()>& chooseTool, ITerrainToolClient* client)
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return false;
    // The stroke has to end before chooseTool runs, because the derived control closes it with the
    // tool and settings it was opened with.
    EndStroke();
    if (m_Client != client) {
        ITerrainToolClient* old = m_Client;
        // The new client is in place before the old one is told, so a GetClient call from that
        // callback already gives the new owner.
        m_Client = client;
        if (!client)
            m_ShowFaces = false;
        if (old)
            old->OnToolDetached();
    }
    chooseTool();
    // A control that is already attached changes its tool and client only; the host must not get
    // the same control and renderer twice.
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
    // With m_Attached already false and this flag set, a Deactivate that arrives while the host
    // releases the control does not run the leaving steps a second time.
    m_Detaching = true;
    if (IEditorViewHost* host = GetEditorViewHost()) {
        ReleaseViewControl(*host, this);
        host->RemoveViewRender(this);
        host->Invalidate(false);
    }
    m_Detaching = false;
    Detached();
}

void TerrainToolControl::Detached()
{
    ITerrainToolClient* client = m_Client;
    // Cleared before the callback, so a client that attaches again from inside it keeps its new
    // registration.
    m_Client = nullptr;
    if (client)
        client->OnToolDetached();
}

void TerrainToolControl::SetShowFaces(bool on)
{
    if (m_ShowFaces == on)
        return;
    m_ShowFaces = on;
    if (m_Attached)
        InvalidateView();
}

void TerrainToolControl::Shutdown()
{
    m_Detaching = true;
    EndStroke();
    Detach();
}

Terrain* TerrainToolControl::FindTerrain() const
{
    return m_Terrain ? m_Terrain : GetWorldTerrain();
}

// A custom picker replaces the ray cast completely. On a miss m_HasPoint becomes false while
// m_Point keeps its old value, so callers have to test the flag before they use the point.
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
    // A stroke stays open when the cursor leaves the terrain: nothing is applied during the miss,
    // and the tool goes on once the cursor is back over it.
    if (IsStrokeOpen() && m_HasPoint) {
        Apply();
        if (m_Client)
            m_Client->OnToolApplied();
    }
    InvalidateView();
}

void TerrainToolControl::OnLButtonDown(uint32_t, const gui::Point&)
{
    if (!m_Attached || !Pick())
        return;
    Apply();
    if (m_Client)
        m_Client->OnToolApplied();
    InvalidateView();
}

void TerrainToolControl::OnLButtonUp(uint32_t, const gui::Point&) { EndStroke(); }

void TerrainToolControl::OnRButtonUp(uint32_t, const gui::Point&) { Detach(); }

void TerrainToolControl::OnKeyDown(uint32_t key, uint32_t)
{
    if (key == VK_ESCAPE)
        Detach();
    else if (m_Client && m_Attached)
        m_Client->OnToolKeyDown(key);
}

void TerrainToolControl::OnKeyUp(uint32_t key, uint32_t)
{
    if (m_Client && m_Attached)
        m_Client->OnToolKeyUp(key);
}

// Reached when the view drops this control. Unlike Detach it does not release the view control,
// since the view is already changing hands; it removes the renderer and tells the client.
void TerrainToolControl::Deactivate()
{
    EndStroke();
    if (!m_Detaching && m_Attached) {
        // Another control took the view: this one leaves the overlays as well.
        m_Attached = false;
        m_HasPoint = false;
        if (IEditorViewHost* host = GetEditorViewHost())
            host->RemoveViewRender(this);
        Detached();
    }
}

void TerrainToolControl::RenderFaces(RenderServer& server, Terrain& terrain, float radius)
{
    uint32_t faces[Terrain::kFaceBufferSize];
    const int count = terrain.FindFacesInSphere(m_Point, radius, faces, Terrain::kFaceBufferSize, false);
    if (count <= 0)
        return;
    server.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // count x 3 is the upper limit; a face whose vertices cannot be read is left out.
    if (server.BeginPrimitives(D3DPT_TRIANGLELIST, count * 3)) {
        for (int i = 0; i < count; ++i) {
            Vector3 v[3];
            if (!terrain.GetFaceVertices(int(faces[i]), v))
                continue;
            // The corners go out last to first, which reverses the winding of the face.
            for (int k = 2; k >= 0; --k)
                server.AddVertex(v[k].x, v[k].y, v[k].z, kFaceColor);
        }
        server.EndPrimitives();
    }
    server.SetRenderState(D3DRS_ZWRITEENABLE, 1);
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void TerrainToolControl::RenderMarkers(RenderServer& server, Terrain& terrain, Camera& camera, float radius)
{
    // Each vertex once per face of the brush's faces it belongs to, inside the radius.
    uint32_t faces[Terrain::kFaceBufferSize];
    const int count = terrain.FindFacesInSphere(m_Point, radius, faces, Terrain::kFaceBufferSize, false);
    m_Markers.clear();
    const float r2 = radius * radius;
    for (int i = 0; i < count; ++i) {
        Vector3 v[3];
        if (terrain.GetFaceVertices(int(faces[i]), v))
            for (const Vector3& p : v)
                if ((p - m_Point).GetSquaredLength() < r2)
                    m_Markers.push_back(p);
    }
    if (m_Markers.empty())
        return;
    // A square of a fixed size on the screen: its half sides in view space at the vertex's depth.
    const Matrix vp = camera.GetViewProjectionMatrix();
    const Matrix& proj = camera.GetProjectionMatrix();
    Vector3 right, up, forward;
    camera.GetVectors(&right, &up, &forward);
    const float aspect = camera.GetAspect() > 0.0f ? camera.GetAspect() : 1.0f;
    const float falloff = GetMarkerFalloff();
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (server.BeginPrimitives(D3DPT_TRIANGLELIST, int(m_Markers.size()) * 6)) {
        for (const Vector3& p : m_Markers) {
            // The w of the projected point, its depth in a perspective view. Points with w at or
            // below zero lie behind the eye and are skipped.
            const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
            if (w <= 0.0f || proj.m[0][0] == 0.0f || proj.m[1][1] == 0.0f)
                continue;
            // Projection multiplies a view-space length by m[0][0] and divides it by w, so the
            // reverse gives the length for a fixed screen size. With w = 100 and m[0][0] = 1 the
            // half side is about 0.49 units.
            const Vector3 dx = right * (kMarkerHalfSize * w / proj.m[0][0]);
            const Vector3 dy = up * (kMarkerHalfSize / aspect * w / proj.m[1][1]);
            // With radius 20 and falloff 2, a vertex 15 away gets (1 - 0.75) x 2 = 0.5 and one 5
            // away gets 1.5, cut to 1. The alpha below is then 64 and 128, so even a full marker
            // stays half transparent.
            const float weight = falloff > 0.0f ? std::min(1.0f, (1.0f - (p - m_Point).GetLength() / radius) * falloff) : 1.0f;
            const uint32_t color = uint32_t(128.0f * std::max(0.0f, weight)) << 24 | 0x00FF0000u;
            const Vector3 corner[4] = {p - dx - dy, p + dx - dy, p + dx + dy, p - dx + dy};
            for (int k : {0, 1, 2, 0, 2, 3})
                server.AddVertex(corner[k].x, corner[k].y, corner[k].z, color);
        }
        server.EndPrimitives();
    }
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

void TerrainToolControl::Render(Camera* camera)
{
    RenderServer* server = g_pRenderSg;
    if (!server || !m_Attached || !m_HasPoint)
        return;
    // Without shaders and texture the fixed pipeline shows the plain vertex colours.
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    if (!server->BeginPrimitives(D3DPT_LINESTRIP, kCircleSegments + 1))
        return;
    Terrain* terrain = FindTerrain();
    const float radius = GetCircleRadius();
    // The last step repeats the first point, so 33 vertices close the strip of 32 segments.
    for (int i = 0; i <= kCircleSegments; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(kCircleSegments);
        Vector3 p(m_Point.x + radius * std::cos(a), m_Point.y, m_Point.z + radius * std::sin(a));
        float height = 0.0f;
        // The circle lies on the terrain where the grid knows the height.
        if (terrain && terrain->GetHeightAt(Vector3(p.x, m_Point.y + 10000.0f, p.z), &height))
            p.y = height;
        // Lifted a little, so the line does not fight with the terrain surface in the depth test.
        server->AddVertex(p.x, p.y + 0.05f, p.z, m_CircleColor);
    }
    server->EndPrimitives();
    if (!terrain || (!m_ShowFaces && !MarksVertices()))
        return;
    // The overlays lie on the terrain: no depth test against it.
    server->SetRenderState(D3DRS_ZENABLE, 0);
    if (MarksVertices() && camera) {
        if (r_tvpaint_showsel.GetBool())
            RenderMarkers(*server, *terrain, *camera, radius);
    }
    if (m_ShowFaces)
        RenderFaces(*server, *terrain, radius);
    server->SetRenderState(D3DRS_ZENABLE, 1);
}

} // namespace Zint

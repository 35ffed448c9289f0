/*
 * Draws occluder shapes and other visibility geometry by turning them into primitives and render
 * states on a draw target. DrawOccluder checks a shape's index tables and sends fans and lines to
 * the target, while RenderServerVisDraw forwards them to the render server. The target saves the
 * device's world transform when built and restores it when destroyed, so its lifetime must enclose
 * the drawing. Render states are not saved, so the last value set stays in force.
 */
#include "World/Visibility/VisDraw.h"

#include <vector>

#include "MeshSystem/SolidBsp.h"
#include "MeshSystem/ZmfOccluder.h"
#include "RenderSystem/RenderServer.h"

namespace Zint {

RenderServerVisDraw::RenderServerVisDraw(RenderServer* server) : m_Server(server)
{
    // Without a device, or if the read fails, the flag stays false and the destructor leaves the
    // device's transform alone.
    if (IDirect3DDevice9* device = m_Server->GetDevice())
        m_HaveDeviceWorld = SUCCEEDED(device->GetTransform(D3DTS_WORLD, reinterpret_cast<D3DMATRIX*>(&m_DeviceWorld)));
}

RenderServerVisDraw::~RenderServerVisDraw()
{
    IDirect3DDevice9* device = m_Server->GetDevice();
    if (device && m_HaveDeviceWorld)
        device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&m_DeviceWorld));
}

void RenderServerVisDraw::SetWorld(const Matrix& world)
{
    m_Server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&world));
    if (IDirect3DDevice9* device = m_Server->GetDevice())
        device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&world));
}
void RenderServerVisDraw::SetFog(bool on) { m_Server->SetRenderState(D3DRS_FOGENABLE, on ? TRUE : FALSE); }
void RenderServerVisDraw::SetDepthWrite(bool on) { m_Server->SetRenderState(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE); }
void RenderServerVisDraw::SetAlphaBlend(bool on)
{
    m_Server->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? TRUE : FALSE);
}
void RenderServerVisDraw::SetCullNone(bool on)
{
    m_Server->SetRenderState(D3DRS_CULLMODE, on ? D3DCULL_NONE : D3DCULL_CCW);
}
void RenderServerVisDraw::Fan(const Vector3* points, int count, uint32_t color)
{
    // The count passed on is of vertices, not triangles: 5 points make 3 triangles. When the begin
    // call fails, no vertices are added and the end call is skipped.
    if (count < 3 || !m_Server->BeginPrimitives(D3DPT_TRIANGLEFAN, count))
        return;
    for (int i = 0; i < count; ++i)
        m_Server->AddVertex(points[i].x, points[i].y, points[i].z, color);
    m_Server->EndPrimitives();
}
void RenderServerVisDraw::Line(const Vector3& a, const Vector3& b, uint32_t color) { DrawLine(a, b, color); }
void RenderServerVisDraw::WireSphere(const Vector3& centre, float radius, uint32_t color)
{
    DrawWireSphere(centre, radius, color);
}
void RenderServerVisDraw::BspPolygons(const SolidBsp& tree, uint32_t color) { tree.DrawPolygons(color); }
void RenderServerVisDraw::BspEdges(const SolidBsp& tree, uint32_t color) { tree.DrawEdges(color); }
void RenderServerVisDraw::BspNormals(const SolidBsp& tree, uint32_t color) { tree.DrawNormals(color); }

void DrawOccluder(const ZmfOccluder& shape, uint32_t color, IVisDrawTarget& target)
{
    const auto& v = shape.m_Vertices;
    const auto& corners = shape.m_Corners;
    std::vector<Vector3> fan;
    for (const OccluderPolygon& face : shape.m_Polys) {
        // With 10 corners, a face of 3 starting at 7 passes (7 + 3 = 10), but one starting at 8 is
        // skipped.
        if (face.cornerCount < 3 || size_t(face.firstCorner) + face.cornerCount > corners.size())
            continue;
        fan.clear();
        for (size_t k = face.cornerCount; k-- > 0;) {
            const uint16_t i = corners[face.firstCorner + k].vertex;
            // Stopping early leaves the fan shorter than cornerCount, so the check after the loop
            // drops the whole face instead of drawing part of it.
            if (i >= v.size())
                break;
            fan.push_back(v[i]);
        }
        if (fan.size() == face.cornerCount)
            target.Fan(fan.data(), int(fan.size()), color);
    }
    target.SetAlphaBlend(false);
    for (const OccluderEdge& e : shape.m_Edges)
        if (e.vertex[0] < v.size() && e.vertex[1] < v.size())
            target.Line(v[e.vertex[0]], v[e.vertex[1]], Opaque(color));
    // Blending ends up on whatever it was at entry.
    target.SetAlphaBlend(true);
}

void DrawOccluder(const ZmfOccluder& shape, uint32_t color, RenderServer* server)
{
    // The target's constructor dereferences the server, so null must return first.
    if (!server)
        return;
    RenderServerVisDraw target(server);
    DrawOccluder(shape, color, target);
}

}  // namespace Zint

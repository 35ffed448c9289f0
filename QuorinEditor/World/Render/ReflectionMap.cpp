// The planar reflection of the World's frame: the reflectors queued in one frame decide the mirror of
// the next, which is drawn first through the mirrored camera (clipped at the mirror plane) into the
// top-left of the back buffer and copied into the reflection map the shaders read.
#include "World/Render/FramePasses.h"
#include "World/Render/Reflection.h"
#include "World/Render/RenderKinds.h"
#include "World/Render/ScreenPass.h"
#include "World/Render/WorldRenderer.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "Visibility/Camera.h"

#include <cmath>

namespace Zint {

void WorldRenderer::ChooseReflection(Camera& camera)
{
    // Power, request and texture are reset before any early return, so a frame without reflectors
    // leaves no old mirror behind.
    m_ReflectionPower = 0.0f;
    m_ReflectionRequest = ReflectionRequest();
    if (m_Passes)
        m_Passes->BindCoreTexture(m_ShaderHandles[SHADERH_REFLECTIONMAP], nullptr);
    if (!m_Server || !r_reflections.GetBool() || m_NumReflectiveBrushes <= 0)
        return;
    // The reflecting brushes the brush pass queued, in the order of the visible set.
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const uint32_t frame = m_World.GetFrameNumber();
    std::vector<ReflectionCandidate> candidates;
    // The order matters: the choice prefers the first of equal priorities, and candidates past the
    // cap are not considered.
    for (int i = 0, n = vis.GetCount(VIS_BRUSHES); i < n && int(candidates.size()) < kMaxReflectiveBrushes; ++i) {
        QuadTreeData* entry = vis.Get(VIS_BRUSHES, i);
        auto* object = entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr;
        auto* brush = dynamic_cast<IRenderBrush*>(object);
        ReflectionCandidate c;
        // Only brushes both visible in this frame and actually queued count; an entry left from
        // another frame has a different frame number.
        if (!brush || entry->m_FrameId != frame || !m_QueuedObjects.count(object) || !brush->HasReflectionParam() ||
            !brush->GetReflectionParams(c.params))
            continue;
        const Matrix* world = object->GetWorldMatrix();
        object->GetPosition(&c.position);
        c.yAxis = world ? world->GetRow(1) : Vector3(0, 1, 0);
        c.visArea = object->GetVisArea();
        candidates.push_back(c);
    }
    if (candidates.empty())
        return;
    IRenderVisArea* area = m_CameraVisArea;
    // The namespace must be named, because inside the class the plain name finds this method
    // instead of the free function.
    m_ReflectionRequest = Zint::ChooseReflection(candidates, camera.GetPosition(), area ? area->GetAreaObject() : nullptr,
                                                 int(m_ScreenSize[0]), int(m_ScreenSize[1]), r_cameradist.GetFloat());
    if (m_ReflectionRequest.requested)
        m_ReflectionPower = 1.0f;
}

// Needs m_Server and m_Passes to be set. Returns true only once the map is drawn, copied and
// bound.
bool WorldRenderer::RenderReflectionMap(Camera& camera)
{
    RenderServer& rs = *m_Server;
    IDirect3DDevice9* device = rs.GetDevice();
    // A copy, so the size used after the nested RenderFrame is the one the mirror was set up with.
    const ReflectionRequest request = m_ReflectionRequest;
    // Goes back to 1 only at the end, after the copy has succeeded.
    m_ReflectionPower = 0.0f;
    if (!device || rs.GetDeviceCaps().MaxUserClipPlanes == 0 || request.width <= 0 || request.height <= 0)
        return false;
    const uint32_t backWidth = rs.GetWidth(), backHeight = rs.GetHeight();
    // The map has the size of the back buffer, not of the request, so a change of requested size
    // does not make a new target.
    if (!m_ReflectionRT || m_ReflectionRT->GetWidth() != backWidth || m_ReflectionRT->GetHeight() != backHeight) {
        m_ReflectionRT = std::make_unique<RenderTarget>();
        if (!m_ReflectionRT->Create(backWidth, backHeight, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0)) {
            // Dropping the failed target makes the next call try again.
            m_ReflectionRT.reset();
            return false;
        }
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

    // The mirrored camera: near 1, the request's far distance, the map's aspect.
    Camera mirror = camera;
    mirror.SetNearPlane(1.0f);
    mirror.SetFarPlane(request.farDistance);
    mirror.SetAspect(float(request.height) / float(request.width));
    const Vector3 normal = request.normal;
    const float d = -normal.Dot(request.point);
    const Matrix reflect = ReflectionMatrix(normal, d);
    // With row vectors the left matrix acts first: the world is mirrored, then seen through the
    // ordinary camera.
    const Matrix view = reflect * camera.GetViewMatrix();
    mirror.SetPosition(reflect.TransformPoint(camera.GetPosition()));
    // Read after the near, far and aspect values are set, since it is built from them.
    const Matrix projection = mirror.GetProjectionMatrix();
    mirror.SetMatrices(view, projection, true);

    // Clipped at the plane moved by the clip offset, in the mirrored clip space.
    const Vector3 clipPoint = request.point - normal * request.clipOffset;
    // The plane moves against the normal: a mirror at height 100 facing up with offset 0.5 clips
    // at 99.5, so geometry just below the surface is still drawn. A failure here returns before
    // any render state has changed.
    if (!ClipSpacePlane(normal, -normal.Dot(clipPoint), view * projection, m_ReflectionClipPlane))
        return false;
    device->SetClipPlane(0, m_ReflectionClipPlane);
    rs.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    // Mirroring reverses the winding of triangles, so the opposite faces must be culled; the usual
    // mode is put back after the view.
    rs.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Set only around the nested frame, which runs through this same renderer.
    m_InReflection = true;
    RenderFrame(&mirror);
    m_InReflection = false;

    rs.SetRenderTarget(nullptr, false);
    rs.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    rs.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    rs.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const RECT source = ReflectionSourceRect(request.width, request.height, int(backWidth), int(backHeight));
    if (!CopySurface(rs, rs.GetBackBufferSurface(), &source, m_ReflectionRT->GetRenderSurface(), true))
        return false;
    m_Passes->BindCoreTexture(m_ShaderHandles[SHADERH_REFLECTIONMAP], &m_ReflectionRT->GetColorTexture());
    const D3DVIEWPORT9 whole{0, 0, backWidth, backHeight, 0.0f, 1.0f};
    // Must come before the clear, because Direct3D limits a clear to the current viewport.
    rs.SetViewport(whole);
    // The back buffer still holds the mirrored picture, so colour and depth are cleared for the
    // main view. Alpha starts at 0 because the bloom reads it as the glow amount.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_World.GetTerrain().GetBackgroundColor() & 0x00FFFFFFu,
                  1.0f, 0);
    m_ReflectionPower = 1.0f;
    return true;
}

} // namespace Zint

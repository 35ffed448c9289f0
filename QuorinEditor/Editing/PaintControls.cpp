/*
 * Lets the user place new objects by clicking in the view. Attach makes the control the view's
 * current one; mouse moves then cast the pick ray, find a surface or a free point and store it
 * through SetPlacement, and a left click creates an object there and pushes its undo record.
 * Escape or a still right click cancels. MeshPaintControl shows a loaded model at the placement
 * and leaves creating, cancelling and optional drawing to its owner, reached through OnRequest.
 */
#include "Editing/PaintControls.h"

#include "Editing/TransformManager.h"

#include "World/ObjectClass.h"
#include "World/RenderView.h"
#include "World/Scripting/WorldScript.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "MeshSystem/ZmfModelContext.h"
#include "Platform/ui/Keys.h"
#include "RenderSystem/RenderServer.h"

#include <algorithm>
#include <cstdlib>

namespace Zint {

namespace {

constexpr uint32_t kKeyOpenBracket = 219, kKeyCloseBracket = 221;

// A release within 2 pixels of the press on both axes is a click.
bool IsStillClick(const gui::Point& press, const gui::Point& release)
{
    return std::abs(release.x - press.x) <= 2 && std::abs(release.y - press.y) <= 2;
}

void InvalidateView()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Invalidate(false);
}

} // namespace

// ---- ObjectPaintControl ----

ObjectPaintControl::ObjectPaintControl(uint32_t classId) : m_ClassId(classId) {}

ObjectPaintControl::~ObjectPaintControl()
{
    // Set before Detach so that a Deactivate arriving while the control is released does not run
    // Cancel. Derived parts are already destroyed here, and a virtual call would no longer reach
    // them.
    m_Closing = true;
    Detach();
}

bool ObjectPaintControl::Attach()
{
    IEditorViewHost* host = GetEditorViewHost();
    if (!ZINT_CHECK_TEXT(host, "view"))
        return false;
    // The view control is pushed and the render hook added only once; a repeated Attach just
    // resets the placement and flags.
    if (!m_Attached) {
        host->PushViewControl();
        host->SetViewControl(this);
        m_Attached = true;
        host->AddViewRender(this);
    }
    host->Invalidate(false);
    // Starting as valid makes the first failing ray count as a change, so OnPickRayChanged is
    // called for it.
    m_RayValid = true;
    m_Active = true;
    m_Position = Vector3();
    m_Rotation = Quaternion();
    return true;
}

void ObjectPaintControl::Detach()
{
    if (!m_Attached)
        return;
    // Cleared before the host is called, so a nested Detach returns at once.
    m_Attached = false;
    m_Active = false;
    if (IEditorViewHost* host = GetEditorViewHost()) {
        ReleaseViewControl(*host, this);
        host->RemoveViewRender(this);
    }
}

void ObjectPaintControl::OnMouseMove(uint32_t, const gui::Point&)
{
    if (m_Active)
        PickSurfacePoint();
}

void ObjectPaintControl::OnLButtonDown(uint32_t, const gui::Point&) { m_Pressed = true; }

void ObjectPaintControl::OnLButtonUp(uint32_t, const gui::Point&)
{
    // A release counts only after a press this control has seen, so letting go of a button pressed
    // elsewhere places nothing.
    if (!m_Active || !m_Attached || !m_Pressed)
        return;
    m_Pressed = false;
    PlaceObject();
    InvalidateView();
}

void ObjectPaintControl::OnRButtonDown(uint32_t, const gui::Point& point) { m_RightPress = point; }

void ObjectPaintControl::OnRButtonUp(uint32_t, const gui::Point& point)
{
    // A right drag belongs to the camera.
    if (IsStillClick(m_RightPress, point))
        Cancel();
}

void ObjectPaintControl::OnKeyDown(uint32_t key, uint32_t)
{
    if (!m_Active)
        return;
    if (key == VK_ESCAPE) {
        Cancel();
        return;
    }
    if (key == kKeyOpenBracket)
        m_Distance = std::max(kPaintDistanceMin, m_Distance - kPaintDistanceStep);
    else if (key == kKeyCloseBracket)
        m_Distance = std::min(kPaintDistanceMax, m_Distance + kPaintDistanceStep);
    else
        return;
    // The distance matters only when no surface is found. Over a surface the brackets change the
    // stored value but not the placement.
    PickSurfacePoint();
}

void ObjectPaintControl::Deactivate()
{
    if (!m_Closing)
        Cancel();
}

void ObjectPaintControl::GetPlacementExtents(Vector3& halfExtents, float& groundOffset)
{
    (void)halfExtents;
    (void)groundOffset;
}

void ObjectPaintControl::SetPlacement(const Vector3& position, const Quaternion& rotation)
{
    m_Position = position;
    m_Rotation = rotation;
}

void ObjectPaintControl::PickSurfacePoint()
{
    Vector3 direction, origin;
    const bool valid = GetViewPickRay(direction, origin);
    // While the ray stays invalid there is nothing to update. A change either way is reported once
    // below, and on turning invalid the last placement is kept.
    if (!valid && !m_RayValid)
        return;
    if (valid != m_RayValid) {
        m_RayValid = valid;
        OnPickRayChanged();
        if (!valid)
            return;
    }
    m_RayDirection = direction;
    m_RayOrigin = origin;
    World* world = g_WorldSg;
    // The base GetPlacementExtents leaves both values alone, so a control without its own version
    // is placed with half extents of 1 and no ground offset.
    Vector3 half(1.0f, 1.0f, 1.0f);
    float ground = 0.0f;
    // With object snapping on, the terrain branch is not tried even if the ray or the surface test
    // fails; control then falls through to the free placement below.
    if (world && g_SnapToObjects) {
        Vector3 hit;
        if (world->RaycastScreen(origin, direction, &hit, m_QueryMask, true, false, 0)) {
            GetPlacementExtents(half, ground);
            Quaternion rotation;
            if (world->PickSurface(half, ground, g_SnapToPlaneAngle, &hit, &rotation, m_QueryMask, true, 0.1f)) {
                SetPlacement(hit, rotation);
                InvalidateView();
                return;
            }
        }
    } else if (world && g_SnapToTerrain && world->GetTerrain().IsValid()) {
        Vector3 hit;
        if (world->GetTerrain().RayCast(origin, direction, &hit, nullptr)) {
            GetPlacementExtents(half, ground);
            Quaternion rotation;
            world->GetTerrain().DropOnSurface(half, ground, g_SnapToPlaneAngle, &hit, &rotation, 5.0f);
            SetPlacement(hit, rotation);
            InvalidateView();
            return;
        }
    }
    // Free placement along the ray without rotation: origin (0, 10, 0), direction (0, 0, 1) and
    // distance 20 give (0, 10, 20).
    Vector3 position = origin + direction * m_Distance;
    if (auto* view = dynamic_cast<RenderView*>(world ? world->GetActiveView() : nullptr); view && !view->IsPerspective())
        view->ClearViewAxisComponent(position);
    SetPlacement(position, Quaternion());
    InvalidateView();
}

ObjectClass* ObjectPaintControl::CreateObject()
{
    World* world = g_WorldSg;
    if (!world)
        return nullptr;
    std::unique_ptr<ObjectClass> made = Zint::CreateObject(m_ClassId);
    if (!made) {
        LogPrint("WARNING: Failed to create object, object(%d)\n", int(m_ClassId));
        return nullptr;
    }
    ObjectClass* object = made.get();
    // Without its editor model the new object could not be seen or picked: it is not made.
    if (!object->LoadEditorModel() || !world->AttachObject(object)) {
        LogPrint("WARNING: Failed to create object, object(%d)\n", int(m_ClassId));
        return nullptr;
    }
    // Ownership is given up only after the object is attached. On the failure returns above, the
    // unique_ptr destroys the object.
    made.release();
    object->SetTransform(&m_Position, nullptr, &m_Rotation);
    String name(m_BaseName ? m_BaseName : GetObjectClassName(m_ClassId));
    ObjectClass::MakeUniqueName(name);
    // The switch is static and so not tied to this object. A return added before it is turned on
    // again would leave name registration off for later objects.
    ObjectClass::EnableNameRegistration(false);
    object->SetName(name.c_str());
    object->OnCloned();
    ObjectClass::EnableNameRegistration(true);
    return object;
}

void ObjectPaintControl::PlaceObject()
{
    if (ObjectClass* object = CreateObject())
        CreateObjectUndo::PushNew(object);
}

void ObjectPaintControl::Render(Camera*)
{
    RenderServer* server = g_pRenderSg;
    if (!server || !m_Active || !m_RayValid)
        return;
    server->SetPixelShader(nullptr);
    server->SetVertexShader(nullptr);
    server->SetTexture(0, nullptr);
    server->SetRenderState(D3DRS_LIGHTING, 0);
    // Source-alpha blending: an alpha of 0.25 shows a quarter of the preview over three quarters
    // of what is behind it.
    if (m_Translucent) {
        server->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        server->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        server->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    RenderPreview(server);
    if (m_Translucent) {
        if (IDirect3DDevice9* device = server->GetDevice()) {
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        }
        // Render states persist on the device, so blending has to be turned off or whatever is
        // drawn next would blend too.
        server->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
}

// ---- MeshPaintControl ----

MeshPaintControl::MeshPaintControl() : ObjectPaintControl(OBJ_CLASSID_ENTITY) {}

MeshPaintControl::~MeshPaintControl()
{
    if (m_Model) {
        // The World holds a plain pointer to the model, so it is withdrawn before the model is
        // destroyed, but only if it is still this one: another preview may have taken its place.
        if (g_WorldSg && g_WorldSg->GetPaintPreview() == m_Model.get())
            g_WorldSg->SetPaintPreview(nullptr);
        m_Model.reset();
        RequestWorldRedraw();
    }
}

bool MeshPaintControl::Begin(IMessageClient* owner, uint32_t code, const char* modelFile)
{
    // A control that already has a model keeps its owner, code and file; the arguments of a second
    // call are ignored.
    if (m_Model)
        return true;
    if (!owner)
        return false;
    m_Owner = owner;
    m_Code = code;
    m_AlignToSurface = true;
    m_Position = Vector3();
    m_Rotation = Quaternion();
    auto model = std::make_unique<ZmfModelContext>();
    if (!modelFile || !model->Load(modelFile, 16))
        return false;
    model->SelectShaders();
    model->SetSkin(0, true);
    // The member is set only after a successful load, so after a failed one Begin can be called
    // again.
    m_Model = std::move(model);
    m_ModelFile = modelFile;
    if (g_WorldSg)
        g_WorldSg->SetPaintPreview(m_Model.get());
    if (m_Model->GetNumSkeletonContexts() > 0)
        m_Model->Animate(2.0f);
    // Attached last, so the model is ready before the view sends input or render calls here.
    return Attach();
}

void MeshPaintControl::GetPlacementExtents(Vector3& halfExtents, float& groundOffset)
{
    if (!m_Model) {
        halfExtents = Vector3(1.0f, 1.0f, 1.0f);
        groundOffset = 0.0f;
        return;
    }
    // The extents come from the bounds of the last placement, rotation included, while the offset
    // comes from the unrotated model box. Bounds from (-2, 0, -1) to (2, 3, 1) give (2, 1.5, 1); a
    // box minimum y of -0.5 gives an offset of 0.5.
    halfExtents = (m_ModelBounds.max - m_ModelBounds.min) * 0.5f;
    groundOffset = -m_Model->GetBoxMin().y;
}

void MeshPaintControl::SetPlacement(const Vector3& position, const Quaternion& rotation)
{
    // The base call stores the position and rotation that the matrix below is built from, so it
    // has to come first. Without alignment the surface rotation is replaced by the identity.
    ObjectPaintControl::SetPlacement(position, m_AlignToSurface ? rotation : Quaternion());
    m_ModelMatrix.SetTransform(m_Position, Vector3(1.0f, 1.0f, 1.0f), m_Rotation);
    if (!m_Model)
        return;
    Box3 own;
    own.min = m_Model->GetBoxMin();
    own.max = m_Model->GetBoxMax();
    // Starts from the model's own box each time. Transforming the previous bounds again would add
    // one placement to the next.
    m_ModelBounds.Transform(own, m_ModelMatrix);
    m_Model->SetTransform(m_ModelMatrix);
}

void MeshPaintControl::Cancel()
{
    // Only reports the wish to stop: the control stays attached and keeps its model until the
    // owner ends it.
    if (m_Owner)
        m_Owner->OnRequest(m_Code, MSG_PAINT_DISMISSED, nullptr, 0);
}

ObjectClass* MeshPaintControl::CreateObject()
{
    if (!m_Model || !m_Owner)
        return nullptr;
    ObjectClass* made = nullptr;
    // The owner returns its object through the pointer. If it makes none, made stays null and
    // PlaceObject pushes no undo record.
    m_Owner->OnRequest(m_Code, MSG_PAINT_CREATE, &made, 0);
    return made;
}

// The owner draws with the render server of the frame (g_pRenderSg).
void MeshPaintControl::RenderPreview(RenderServer*)
{
    if (m_OwnerDraws && m_Owner)
        m_Owner->OnRequest(m_Code, MSG_PAINT_DRAW, nullptr, 0);
}

} // namespace Zint

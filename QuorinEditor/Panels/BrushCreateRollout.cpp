/*
 * Turns a choice in the prefab tree into brushes placed in the world. A double click ends the
 * running tool and starts a new BrushPaintControl, which creates a real brush as its preview and
 * attaches itself to the view. The preview's own model name and transform are what PlaceObject
 * copies, so a placed brush matches the preview as it stood at the click. The page owns the
 * control through a unique_ptr: cancelling goes back through the page, which destroys the control,
 * and its destructor takes the preview out of the world.
 */
#include "Panels/BrushCreateRollout.h"

#include "Panels/PlacedObjects.h"

#include "World/Brushes/Brush.h"
#include "World/Databases/PrefabDataBase.h"
#include "World/Databases/WorldTools.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "RenderSystem/RenderServer.h"

#include <strings.h>

namespace Zint {

namespace {

std::string ModelPathOf(const PrefabFolder* folder, int file)
{
    if (!folder)
        return {};
    String path;
    PrefabDataBase::GetFilePath(*folder, file, path, false);
    return path.GetText();
}

} // namespace

// ---- BrushPaintControl ----

BrushPaintControl::BrushPaintControl(BrushCreateRollout& page) : ObjectPaintControl(OBJ_CLASSID_BRUSH), m_Page(page)
{
    SetQueryMask(1);
}

BrushPaintControl::~BrushPaintControl()
{
    m_Closing = true;
    // The view lets go of the control before the preview is deleted, so it cannot ask the control
    // to move or draw a brush that is gone.
    Detach();
    DropPreview();
}

// Serves both a failed Begin and the destructor. The pointer is cleared at the end, so a second
// call returns at once, and the brush leaves the world before the delete so that the world keeps
// no pointer to it.
void BrushPaintControl::DropPreview()
{
    if (!m_Preview)
        return;
    if (World* world = g_WorldSg)
        world->DetachObject(m_Preview);
    delete m_Preview;
    m_Preview = nullptr;
    RequestWorldRedraw();
}

bool BrushPaintControl::Begin(const std::string& model)
{
    World* world = g_WorldSg;
    if (!world || m_Preview)
        return false;
    m_Preview = AsBrush(world->CreateBrush(model.c_str(), Vector3(), Vector3(1.0f, 1.0f, 1.0f), Quaternion(), 0));
    if (!m_Preview)
        return false;
    // A brush can be created and still have no model. It is dropped here so that m_Preview is null
    // again after each failure.
    if (!m_Preview->GetModelContext() || !Attach()) {
        DropPreview();
        return false;
    }
    // The preview is never hit by the surface queries of its own placement.
    m_Preview->SetCollidable(false);
    return true;
}

void BrushPaintControl::ChangeModel(const std::string& model)
{
    if (!m_Preview || !IsAttached() || strcasecmp(m_Preview->GetModelName(), model.c_str()) == 0)
        return;
    if (m_Preview->SetModel(model.c_str(), 0)) {
        m_Preview->OnTransformChanged();
        RequestWorldRedraw();
    }
}

void BrushPaintControl::OnPickRayChanged()
{
    if (m_Preview)
        m_Preview->SetFlag(OBJ_FLAG_HIDDEN, !m_RayValid);
    RequestWorldRedraw();
}

void BrushPaintControl::GetPlacementExtents(Vector3& halfExtents, float& groundOffset)
{
    const ZmfModelContext* model = m_Preview ? m_Preview->GetModelContext() : nullptr;
    if (!model) {
        halfExtents = Vector3(1.0f, 1.0f, 1.0f);
        groundOffset = 0.0f;
        return;
    }
    // A box from y = -0.5 to y = 1.5 gives a half height of 1.0 and an offset of 0.5, the height
    // of the model's origin above the bottom of its box.
    halfExtents = (model->GetBoxMax() - model->GetBoxMin()) * 0.5f;
    groundOffset = -model->GetBoxMin().y;
}

void BrushPaintControl::SetPlacement(const Vector3& position, const Quaternion& rotation)
{
    ObjectPaintControl::SetPlacement(position, rotation);
    if (m_Preview)
        m_Preview->SetTransform(&position, nullptr, &rotation);
}

// The page resets the pointer that owns this control, so the object is already destroyed when the
// call returns and must not be touched afterwards.
void BrushPaintControl::Cancel() { m_Page.EndPainting(); }

void BrushPaintControl::PlaceObject()
{
    World* world = g_WorldSg;
    if (!ZINT_CHECK_TEXT(m_Preview, "m_PaintBrush") || !world)
        return;
    Vector3 position;
    Quaternion rotation;
    m_Preview->GetPosition(&position);
    m_Preview->GetRotation(&rotation);
    ObjectClass* brush = world->CreateBrush(m_Preview->GetModelName(), position, Vector3(1.0f, 1.0f, 1.0f), rotation, 0);
    if (!brush) {
        LogPrint("WARNING: Failed to create new brush");
        return;
    }
    String base;
    GetModelBaseName(m_Preview->GetModelName(), base);
    // With a base name of crate_a the name asked for is crate_a01.
    base += "01";
    brush->SetMadeName(base.GetText());
    PushUndo(new CreateBrushUndo(brush));
}

void BrushPaintControl::RenderPreview(RenderServer* server)
{
    const ZmfModelContext* model = m_Preview ? m_Preview->GetModelContext() : nullptr;
    IDirect3DDevice9* device = server ? server->GetDevice() : nullptr;
    if (!model || !m_RayValid || !device || m_Preview->IsHidden())
        return;
    // Stage 0 takes colour and alpha from the texture factor alone and stage 1 is off, so the
    // model is drawn flat in kPreviewColor whatever its textures are.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    server->SetRenderState(D3DRS_TEXTUREFACTOR, kPreviewColor);
    model->DrawImmediate(*server);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    server->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

// ---- BrushCreateRollout ----

std::string& BrushCreateRollout::LastPrefabPath()
{
    static std::string s_LastPrefabPath;
    return s_LastPrefabPath;
}

BrushCreateRollout::~BrushCreateRollout() { EndPainting(); }

bool BrushCreateRollout::StartPainting(const std::string& model)
{
    if (!ZINT_CHECK_TEXT(m_PaintCtrl == nullptr, "m_PaintCtrl == NULL"))
        return false;
    m_PaintCtrl = std::make_unique<BrushPaintControl>(*this);
    if (!m_PaintCtrl->Begin(model)) {
        m_PaintCtrl.reset();
        return false;
    }
    return true;
}

// A unique_ptr clears itself before it destroys its object, so a nested call during the teardown
// finds nothing left to end.
void BrushCreateRollout::EndPainting() { m_PaintCtrl.reset(); }

void BrushCreateRollout::OnRolloutRemoved() { LastPrefabPath() = GetSelectedFolderPath(); }

void BrushCreateRollout::OnTreeRebuilt()
{
    if (!LastPrefabPath().empty())
        ExpandPath(LastPrefabPath());
}

void BrushCreateRollout::OnPrefabActivated(PrefabFolder* folder, int file)
{
    const std::string model = ModelPathOf(folder, file);
    // The old tool has to go first, because StartPainting refuses to run while a control exists.
    EndPainting();
    StartPainting(model);
}

void BrushCreateRollout::OnPrefabSelected(PrefabFolder* folder, int file)
{
    if (m_PaintCtrl)
        m_PaintCtrl->ChangeModel(ModelPathOf(folder, file));
}

} // namespace Zint

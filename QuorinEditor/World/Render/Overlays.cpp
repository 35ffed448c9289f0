// The editor's own view of the level over the frame: helper objects (sounds, tag points, waypoints,
// triggers and the other icon objects), lights, visibility areas, occluders, portals and AI areas, each
// with its switch, drawn by the objects' own drawing in the colour of the overlay table (red when
// selected and r_showselected is on).
#include "World/Render/WorldRenderer.h"

#include "World/Render/SceneOverlays.h"

#include "World/AreaObject.h"
#include "World/DrawConstants.h"
#include "World/DrawObject.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/QuadTree.h"

namespace Zint {
namespace {

// Null until SetSceneOverlayHook stores a hook, so whoever takes it from GetSceneOverlayHook has
// to test it before calling.
SceneOverlayHook g_SceneOverlayHook = nullptr;

constexpr uint32_t kSelectedIcon = 0xFFFF0000u;
// Alpha 0x64 is 100 of 255: the area steps are drawn with alpha blending on, while the icon steps
// are drawn with it off and use an opaque red.
constexpr uint32_t kSelectedArea = 0x64FF0000u;

// The cast is unchecked, so an entry's m_Owner must really point to an ObjectClass. A null entry
// and a null owner both come out as null, which lets the caller make one test for the two.
ObjectClass* OwnerOf(const QuadTreeData* entry) { return entry ? static_cast<ObjectClass*>(entry->m_Owner) : nullptr; }

// Classes without a switch of their own fall to the default and are shown. A new helper class
// therefore appears at once and needs a case here only if it should be hidden on request.
bool ShowsHelperClass(uint32_t classId)
{
    switch (classId) {
    case OBJ_CLASSID_SOUND: return r_sounds.GetBool();
    case OBJ_CLASSID_TAGPOINT: return r_tagpoints.GetBool();
    case OBJ_CLASSID_WAYPOINT: return r_waypoints.GetBool();
    case OBJ_CLASSID_TRIGGER: return r_triggers.GetBool();
    default: return true;
    }
}

} // namespace

// Fills the list one step after another. That order matters, because DrawEditorOverlays sets up
// device state once for each run of items with the same step and draws them in list order.
void WorldRenderer::CollectOverlays(std::vector<OverlayItem>& out)
{
    out.clear();
    const QuadTreeResultBuffers& vis = m_World.GetQuadTreeResults();
    const int32_t frame = int32_t(m_World.GetFrameNumber());
    const bool showSelected = r_showselected.GetBool();
    auto collect = [&](OverlayStep step, int channel, uint32_t areaColour, bool icon) {
        const int n = vis.GetCount(channel);
        for (int i = 0; i < n; ++i) {
            QuadTreeData* entry = vis.Get(channel, i);
            ObjectClass* object = OwnerOf(entry);
            // A null entry has given a null object, so the first test also protects the read of
            // m_FrameId. An entry whose m_FrameId is not the current frame number is passed over.
            if (!object || entry->m_FrameId != frame || IsSkipped(object))
                continue;
            if (step == OVERLAY_HELPERS && !ShowsHelperClass(object->GetClassID()))
                continue;
            OverlayItem item{object, areaColour, 0, step};
            if (icon) {
                // An object that is not a DrawObject gets white here and is later passed over by
                // the drawing loop, which makes the same cast.
                const auto* drawn = dynamic_cast<const DrawObject*>(object);
                item.color = drawn ? drawn->GetColor() : 0xFFFFFFFFu;
            }
            // Selection replaces the object's own or the table colour, so this has to come after
            // the colour is chosen.
            if (showSelected && object->IsSelected()) {
                item.color = icon ? kSelectedIcon : kSelectedArea;
                item.flag = 1;
            }
            out.push_back(item);
        }
    };
    collect(OVERLAY_HELPERS, VIS_ICONS, 0, true);
    if (r_showlights.GetBool())
        collect(OVERLAY_LIGHTS, VIS_LIGHTS, 0, true);
    if (r_visarea.GetBool())
        collect(OVERLAY_VISAREAS, VIS_VISAREAS, 0x64F08C37u, false);
    if (r_viewoccluders.GetBool())
        collect(OVERLAY_OCCLUDERS, VIS_OCCLUDERS, 0x648C8CFFu, false);
    // Portals and AI areas have no table colour: their Render receives 0 unless the object is
    // selected, when it receives kSelectedArea.
    if (r_portals.GetBool())
        collect(OVERLAY_PORTALS, VIS_PORTALS, 0, false);
    if (r_aiareas.GetBool())
        collect(OVERLAY_AIAREAS, VIS_AIAREAS, 0, false);
}

void WorldRenderer::DrawEditorOverlays()
{
    CollectOverlays(m_OverlayItems);
    // Leaves before any device state has been touched, so nothing has to be put back on this path.
    if (m_OverlayItems.empty() || !m_Server)
        return;
    RenderServer& rs = *m_Server;
    IDirect3DDevice9* device = rs.GetDevice();
    uint32_t lastColour = 0;
    // Needed beside lastColour because 0 is itself a possible colour. It is cleared at each change
    // of step so that the first item sends its colour again under the new set-up.
    bool haveColour = false;
    int step = -1;
    for (const OverlayItem& item : m_OverlayItems) {
        if (item.step != step) {
            // The set-up of each overlay.
            step = item.step;
            haveColour = false;
            rs.SetVertexShader(nullptr);
            rs.SetTexture(0, nullptr);
            // Relies on the order of the OverlayStep values: helpers and lights come before
            // OVERLAY_VISAREAS, and the area kinds from there on. The test against OVERLAY_LIGHTS
            // further down splits the steps in the same way.
            const bool area = step >= OVERLAY_VISAREAS;
            rs.SetRenderState(D3DRS_ALPHABLENDENABLE, area ? TRUE : FALSE);
            rs.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            rs.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            if (step == OVERLAY_LIGHTS) {
                rs.SetPixelShader(m_EditorPS);
                SetDrawFlagsConstant(&rs, false, false);
            } else {
                rs.SetPixelShader(nullptr);
            }
            const DWORD arg = step == OVERLAY_HELPERS ? D3DTA_TFACTOR : D3DTA_TEXTURE;
            device->SetTextureStageState(0, D3DTSS_COLORARG1, arg);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, arg);
            // Icons take the first argument alone, which for helpers is the flat texture factor.
            // Areas multiply it with the second argument.
            device->SetTextureStageState(0, D3DTSS_COLOROP, area ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, area ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
            if (step == OVERLAY_HELPERS)
                rs.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFC80000u);
        }
        if (step <= OVERLAY_LIGHTS) {
            if (!haveColour || item.color != lastColour) {
                lastColour = item.color;
                haveColour = true;
                if (step == OVERLAY_HELPERS)
                    rs.SetRenderState(D3DRS_TEXTUREFACTOR, item.color);
                SetDrawColorConstant(&rs, item.color);
            }
            if (step == OVERLAY_HELPERS)
                SetDrawFlagsConstant(&rs, true, false);
            if (auto* drawn = dynamic_cast<DrawObject*>(item.object))
                drawn->Render(&rs);
        } else if (auto* area = dynamic_cast<AreaObject*>(item.object)) {
            area->Render(&rs, 0, int(item.color));
        }
    }
    // The stage states went straight to the device, so they are set back by hand. Otherwise a list
    // that ended with helpers would leave later draws reading the texture factor instead of their
    // texture.
    rs.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rs.SetPixelShader(nullptr);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

void SetSceneOverlayHook(SceneOverlayHook hook) { g_SceneOverlayHook = hook; }
SceneOverlayHook GetSceneOverlayHook() { return g_SceneOverlayHook; }

} // namespace Zint

/*
 * Supplies the World with its concrete parts, registers the editor's object kinds, scripts, pages
 * and hooks, and joins the World's camera controller to the viewport. Camera input runs both ways
 * through one shared CameraViewControl: the view's events go through it to the World's CameraCtrl,
 * and that controller's questions about keys, mouse capture and redraw come back through it to the
 * view host. World, controller and host are looked up on each call, so events do nothing while one
 * is absent. RegisterEditorObjectKinds has to run before scripting starts.
 */
#include "Shell/EditorWorldParts.h"

#include "Panels/EnvironmentRollouts.h"
#include "Panels/ExplosionObjectRollout.h"
#include "Panels/HideByCategory.h"
#include "Panels/PaintCreateRollouts.h"
#include "Panels/TerrainTab.h"
#include "Shell/EditorScriptServices.h"
#include "Dialogs/AnimationUtilDialog.h"
#include "Dialogs/EditActionDialog.h"
#include "Dialogs/ScriptDialogs.h"
#include "Dialogs/ZoneManagerDlg.h"
#include "Dialogs/SelectObjectsDlg.h"

#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LumelCoverage.h"
#include "Lightmaps/PhotonMapView.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Window.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/AI/AIKinds.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/CoverPlaceGenerator.h"
#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/ClothParams.h"
#include "World/Brushes/Custom/CustomKinds.h"
#include "World/Objects/Effects/EffectKinds.h"
#include "World/Objects/Effects/HelperObject.h"
#include "World/Objects/EntityKinds.h"
#include "World/Objects/Lights/LightKinds.h"
#include "World/Objects/Sound/BrowseFiles.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/Sound/SoundPresets.h"
#include "World/Objects/TagPoints/TagPointKinds.h"
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/Render/CinematicCamera.h"
#include "World/Render/SceneOverlays.h"
#include "World/RenderView.h"
#include "World/Scripting/WorldScript.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Tools/ToolCommands.h"
#include "World/Vegetation/Vegetation.h"
#include "World/SelectionManager.h"
#include "World/World.h"

namespace Zint {

std::unique_ptr<IRenderView> EditorWorldParts::CreateView() { return std::make_unique<RenderView>(); }

std::unique_ptr<ICameraCtrl> EditorWorldParts::CreateCameraCtrl()
{
    auto ctrl = std::make_unique<CameraCtrl>();
    // Gives the controller the same object that forwards the view's events to it. It is a function
    // static, so the pointer outlasts any one World.
    ctrl->SetInput(&GetCameraViewControl());
    return ctrl;
}

// The manager finds the World through its singleton.
std::unique_ptr<ISelectionManager> EditorWorldParts::CreateSelectionManager()
{
    return std::make_unique<SelectionManager>();
}

std::unique_ptr<ITerrain> EditorWorldParts::CreateTerrain() { return CreateTerrainPart(); }

std::unique_ptr<IVegetation> EditorWorldParts::CreateVegetation() { return CreateVegetationPart(); }

std::unique_ptr<ObjectClass> EditorWorldParts::CreateBrushObject() { return CreateBrush(); }

std::unique_ptr<ICinematicCamera> EditorWorldParts::CreateCinematicCamera()
{
    return std::make_unique<CinematicCamera>();
}

std::unique_ptr<IAIGenerationManager> EditorWorldParts::CreateAIGenerationManager()
{
    return std::make_unique<AIGenerationManager>();
}

// The caller takes over the chunk owners with the returned list. Each one is made for the World
// passed in, not for the one the singleton would give.
std::vector<std::unique_ptr<ILevelChunkOwner>> EditorWorldParts::CreateChunkOwners(World& world)
{
    std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
    owners.push_back(CreateBrushChunkOwner(world));
    owners.push_back(CreateEquipmentPackChunkOwner(world));
    owners.push_back(std::make_unique<CinematicCameraChunk>(world));
    return owners;
}

namespace {

// The cloth's colliders and anchors are helper tag points, which the brushes' library cannot see.
class EditorClothHelpers final : public IClothHelpers {
public:
    // Returns false for null and for objects that are not helpers, and then leaves the output as
    // it was.
    bool Describe(const ObjectClass* object, ClothHelperShape& out) const override
    {
        const auto* helper = dynamic_cast<const HelperObject*>(object);
        if (!helper)
            return false;
        out.shape = int(helper->GetShape());
        out.size = helper->GetSize();
        out.world = *helper->GetWorldMatrix();
        // The helper counts its custom values from 0, the shape's fields from 1.
        out.custom1 = helper->GetCustom(0);
        out.custom2 = helper->GetCustom(1);
        return true;
    }
    // The point is in world space. Null or another class of object contains no point.
    bool ContainsPoint(const ObjectClass* object, const Vector3& worldPoint) const override
    {
        const auto* helper = dynamic_cast<const HelperObject*>(object);
        return helper && helper->ContainsPoint(worldPoint);
    }
};

// The dialogs of the grid's browse rows: the object chooser and the texture file dialog.
class EditorBrowseDialogs : public IBrowseDialogs {
public:
    std::optional<std::string> PickObjectName(uint32_t classId) override { return ChooseObjectName(classId); }
    std::optional<std::string> BrowseTextureFile() override
    {
        // The qualification is needed: inside the class the plain name finds this method, which
        // takes no argument, and not the free function. A null result becomes an empty optional,
        // and a chosen name is copied into a string.
        const char* chosen = Zint::BrowseTextureFile("");
        return chosen ? std::optional<std::string>(chosen) : std::nullopt;
    }
    // Finds the picker by the type's name and lets it edit a copy of the current text. For "zone",
    // BrowseZone starts from the text given, and its edited copy is returned only when it reports
    // true. An unknown type gives the same empty result as a picker that reports false.
    std::optional<std::string> BrowseOfType(const std::string& type, const std::string& text) override
    {
        static const std::pair<const char*, bool (*)(std::string&)> kPickers[] = {
            {"zone", &Zint::BrowseZone},           {"form", &Zint::BrowseZoneForm},
            {"animation", &Zint::BrowseAnimation}, {"action", &Zint::BrowseAction},
            {"function", &Zint::BrowseScriptFunction},
        };
        // The comparison is by content and case-sensitive, since the left side is a std::string.
        for (const auto& [name, picker] : kPickers)
            if (type == name) {
                std::string value = text;
                return picker(value) ? std::optional<std::string>(value) : std::nullopt;
            }
        return std::nullopt;
    }
};

} // namespace

// Meant to run once at start-up. The two service objects are static because only their addresses
// are handed over, and they have to outlive this call.
void RegisterEditorObjectKinds()
{
    static EditorBrowseDialogs s_BrowseDialogs;
    SetBrowseDialogs(&s_BrowseDialogs);
    static const EditorClothHelpers s_ClothHelpers;
    SetClothHelpers(&s_ClothHelpers);
    RegisterBrushKinds();
    RegisterEntityKinds();
    RegisterSoundKinds();
    RegisterTagPointKinds();
    RegisterTriggerKinds();
    RegisterEffectKinds();
    RegisterLightKinds();
    RegisterVisibilityKinds();
    // An area's reverb row offers the sound presets' names.
    SetReverbNameList([] { return GetSoundPresets().JoinNames(); });
    RegisterAIKinds();
    RegisterBrushCustomKinds();
    // Before scripting starts, which registers the libraries by name.
    RegisterTriggerScriptLibrary();
    RegisterAnimationUtilScript();
    RegisterWorldScriptLibrary();
    InstallEditorScriptServices();
    RegisterVegetationCommands();
    RegisterTerrainRenderPath();
    RegisterTerrainTab();
    RegisterEnvironmentPages();
    RegisterExplosionPages();
    RegisterPaintCreatePages();
    RegisterDisplayAndLayersTabs();
    // The terrain's vertex tools drop the World's vegetation onto the changed ground.
    SetTerrainVegetationDropHook([](const Box3& box) {
        // The World is looked up when the hook runs, so the hook can be set before one exists and
        // does nothing until then. The cast is needed because dropping instances is asked of the
        // concrete Vegetation class.
        if (World* world = World::GetSg())
            if (auto* vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation()))
                vegetation->DropInstancesOnGround(box);
    });
    RegisterWorldToolCommands();
    RegisterLightmapSettings();
    // Both overlays share this one hook, the photon map first and the cover places after it.
    SetSceneOverlayHook([](World& world, RenderServer& server) {
        DrawShownPhotonMap(world, server);
        DrawSelectionCoverPlaces(world, server);
    });
    LinkLumelCoverageCommand();
}

// One object serves the whole program; it is built on the first call.
IWorldParts& GetEditorWorldParts()
{
    static EditorWorldParts s_parts;
    return s_parts;
}

// The view's default controller and the input of each CameraCtrl made above are this same object,
// which is what closes the loop between them.
CameraViewControl& GetCameraViewControl()
{
    static CameraViewControl s_control;
    return s_control;
}

// Looked up for each event and not kept, because the World and its controller can go away between
// two events. Null when there is no World or its camera controller is of another class.
CameraCtrl* CameraViewControl::Ctrl()
{
    World* world = World::GetSg();
    return world ? dynamic_cast<CameraCtrl*>(&world->GetCameraCtrl()) : nullptr;
}

// This and the handlers below pass events on with the point split into its coordinates, and drop
// them when Ctrl finds no controller.
void CameraViewControl::OnMouseMove(uint32_t flags, const gui::Point& p)
{
    if (CameraCtrl* c = Ctrl())
        c->OnMouseMove(flags, p.x, p.y);
}
void CameraViewControl::OnRButtonDown(uint32_t flags, const gui::Point& p)
{
    if (CameraCtrl* c = Ctrl())
        c->OnRButtonDown(flags, p.x, p.y);
}
void CameraViewControl::OnRButtonUp(uint32_t flags, const gui::Point& p)
{
    if (CameraCtrl* c = Ctrl())
        c->OnRButtonUp(flags, p.x, p.y);
}
void CameraViewControl::OnMButtonDown(uint32_t flags, const gui::Point& p)
{
    if (CameraCtrl* c = Ctrl())
        c->OnMButtonDown(flags, p.x, p.y);
}
void CameraViewControl::OnMButtonUp(uint32_t flags, const gui::Point& p)
{
    if (CameraCtrl* c = Ctrl())
        c->OnMButtonUp(flags, p.x, p.y);
}
void CameraViewControl::OnKeyDown(uint32_t key, uint32_t flags)
{
    if (CameraCtrl* c = Ctrl())
        c->OnKeyDown(key, flags);
}
void CameraViewControl::OnKeyUp(uint32_t key, uint32_t flags)
{
    if (CameraCtrl* c = Ctrl())
        c->OnKeyUp(key, flags);
}
// The time is passed on in seconds, unchanged.
void CameraViewControl::OnTimer(float seconds)
{
    if (CameraCtrl* c = Ctrl())
        c->OnTimer(seconds);
}
// The cursor position is dropped; the camera controller takes only the flags and the delta.
void CameraViewControl::OnMouseWheel(uint32_t flags, int delta, const gui::Point&)
{
    if (CameraCtrl* c = Ctrl())
        c->OnMouseWheel(flags, delta);
}

// Reads the keyboard state directly, so it works without a view. The high bit is the one that
// means down.
bool CameraViewControl::IsKeyDown(uint32_t virtualKey) { return (gui::GetKeyState(virtualKey) & 0x8000) != 0; }

// Asks the view host, unlike IsKeyDown; without a host the key counts as up.
bool CameraViewControl::IsAltKeyDown()
{
    IEditorViewHost* host = GetEditorViewHost();
    return host ? host->IsAltKeyDown() : false;
}

// Capture, release and redraw are requests to the view host and are dropped while none is set, as
// before the view is created or after it is destroyed.
void CameraViewControl::CaptureMouse()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->CaptureMouse();
}
void CameraViewControl::ReleaseMouse()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->ReleaseMouse();
}
void CameraViewControl::Redraw()
{
    if (IEditorViewHost* host = GetEditorViewHost())
        host->Redraw();
}

} // namespace Zint

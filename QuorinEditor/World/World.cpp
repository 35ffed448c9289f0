// The World's construction, Clear, object lists with attach and detach, lookups, layers, views and
// sun parameters.
#include "World/World.h"
#include "World/WorldRayIndex.h"
#include "World/WorldRaySnapshot.h"

#include "World/LightmapDesc.h"
#include "World/WorldConVars.h"
#include "World/WorldKinds.h"
#include "World/WorldUndo.h"

#include "Kernel/ConVarTable.h"
#include "MeshSystem/LightmapInfo.h"
#include "MeshSystem/OcclusionSystem.h"
#include "Kernel/Report.h"
#include "Platform/win32/AsciiCase.h"

#include <algorithm>
#include <cstring>

namespace Zint {

// Holds the level's objects in one linked list per class id and keeps those lists in step with the
// quad tree, the vis areas and the layers. The constructor asks an IWorldParts factory for the
// subsystems, publishes the world through g_WorldSg and the world services, then builds views,
// tools and chunk owners. Attaching places an object in its area, the tree and its list; detaching
// undoes this without deleting it, while Clear deletes the contents and puts settings back to
// defaults. The destructor runs Clear first, while the global pointer and the views still exist.
World* g_WorldSg = nullptr;

namespace {
// Null until a host installs one, and RequestWorldRedraw then does nothing. Setting null again
// turns redraw requests off.
WorldRedrawHook g_RedrawHook = nullptr;
}

void SetWorldRedrawHook(WorldRedrawHook hook) { g_RedrawHook = hook; }
void RequestWorldRedraw()
{
    if (g_RedrawHook)
        g_RedrawHook();
}

// Indexed in parallel with kStandardViewTypes, so both arrays must keep the same order and length.
const char* const World::kStandardViewNames[7] = {"Perspective", "Top", "Left", "Right", "Front", "Back", "Bottom"};

// Searches across classes go through the lists in this order, so when two classes hold a match the
// earlier one wins, for example a brush before an entity. OBJ_CLASSID_AREA is absent, which keeps
// that list out of level-wide walks.
const uint32_t World::kSearchOrder[12] = {
    OBJ_CLASSID_BRUSH,    OBJ_CLASSID_OCCLUDER, OBJ_CLASSID_VISAREA, OBJ_CLASSID_PORTAL,
    OBJ_CLASSID_ENTITY,   OBJ_CLASSID_SOUND,    OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_WAYPOINT,
    OBJ_CLASSID_TRIGGER,  OBJ_CLASSID_AIAREA,   OBJ_CLASSID_EFFECT,  OBJ_CLASSID_LIGHT,
};

namespace {

// The order in which Clear deletes the lists.
constexpr uint32_t kClearOrder[13] = {
    OBJ_CLASSID_LIGHT,  OBJ_CLASSID_SOUND,   OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_PORTAL, OBJ_CLASSID_AREA,
    OBJ_CLASSID_VISAREA, OBJ_CLASSID_OCCLUDER, OBJ_CLASSID_BRUSH,  OBJ_CLASSID_ENTITY, OBJ_CLASSID_WAYPOINT,
    OBJ_CLASSID_TRIGGER, OBJ_CLASSID_AIAREA,  OBJ_CLASSID_EFFECT,
};

// View types of the standard views after the first (which keeps the view's own perspective type).
constexpr int kStandardViewTypes[7] = {VIEW_PERSPECTIVE, VIEW_TOP, VIEW_LEFT, VIEW_RIGHT,
                                       VIEW_FRONT,       VIEW_BACK, VIEW_BOTTOM};

// The button-face colour of the host, as the terrain's background (0x00BBGGRR repacked to 0xFFRRGGBB).
constexpr uint32_t kButtonFaceColorRef = 0x00F0F0F0u;

// Swaps the red and blue bytes and forces full alpha: 0x00112233 gives r=0x33, g=0x22, b=0x11 and
// so 0xFF332211. The top byte of the input is ignored.
uint32_t ColorRefToOpaqueArgb(uint32_t bgr)
{
    const uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Yields null when the object does not implement T, whatever its class id says, so callers test
// the result before using it.
template <class T>
T* Kind(ObjectClass* object)
{
    return dynamic_cast<T*>(object);
}

// A list's sole member has no neighbours, so the head test is what recognises it. The neighbour
// test alone does not tell which list the object is in.
bool IsLinked(const ListClassHead& list, const ObjectClass* object)
{
    return object->m_next || object->m_prev || list.GetHead() == object;
}

} // namespace

// ---- construction ----

World::World(IWorldParts* parts) : m_Parts(parts ? parts : &GetDefaultWorldParts())
{
    LinkWorldCommands();
    m_AIGenerationManager = m_Parts->CreateAIGenerationManager();
    m_OcclusionSystem = std::make_unique<OcclusionSystem>();
    m_SelectionManager = m_Parts->CreateSelectionManager();
    m_SkyBox = m_Parts->CreateSkyBox();
    m_Vegetation = m_Parts->CreateVegetation();
    m_CameraCtrl = m_Parts->CreateCameraCtrl();
    m_TerrainLightmap = std::make_unique<LightmapDesc>();
    m_ClonePool = std::make_unique<ItemArray<World_UndoClone>>(64);

    // One world at a time: the global must be free before this one claims it.
    ZINT_ASSERT_TEXT(g_WorldSg == nullptr, "g_WorldSg==NULL");
    g_WorldSg = this;
    // The earlier services are remembered before being replaced, so the destructor can put them
    // back.
    m_PreviousServices = GetWorldServices();
    SetWorldServices(this);
    // The lambda captures nothing and finds the world through g_WorldSg, so a release that comes
    // after the global is cleared does nothing.
    SetLightmapReleaseHook([](LightmapDesc* desc) {
        if (g_WorldSg)
            g_WorldSg->RemoveLightmap(desc);
    });

    m_NearObjects = std::make_unique<QuadTreeData*[]>(kNearObjectsSize);

    for (int i = 0; i < 7; ++i) {
        std::unique_ptr<IRenderView> view = m_Parts->CreateView();
        view->SetName(kStandardViewNames[i]);
        // View 0 keeps the type it was created with; views 1 to 6 take theirs from the table.
        if (i > 0)
            view->SetViewType(kStandardViewTypes[i]);
        m_Views.push_back(std::move(view));
    }
    // A borrowed pointer into m_Views. It stays good when the vector grows because the views
    // themselves live on the heap.
    m_ActiveView = m_Views[0].get();
    m_CameraCtrl->AttachView(m_ActiveView);

    m_Terrain = m_Parts->CreateTerrain();
    m_Terrain->SetBackgroundColor(ColorRefToOpaqueArgb(kButtonFaceColorRef));

    m_QuadTreeResults = std::make_unique<QuadTreeResultBuffers>();
    m_QuadTreeResults->Resize(kResultBufferSize);

    AddTool(m_Parts->CreateHideTool());
    // AddTool refuses a null tool and leaves m_Tools as it was, so the list may still be empty
    // here.
    m_HideTool = m_Tools.empty() ? nullptr : m_Tools.back().get();
    AddTool(m_Parts->CreateFreezeTool());
    // With fewer than two tools, back() could be the hide tool, so m_FreezeTool stays null instead
    // of pointing at the wrong one.
    m_FreezeTool = m_Tools.size() < 2 ? nullptr : m_Tools.back().get();

    m_LightmapInfo = std::make_unique<LightmapInfoStorage>();

    std::unique_ptr<ICinematicCamera> camera = m_Parts->CreateCinematicCamera();
    if (camera) {
        camera->InitSideScroller();
        AddCamera(std::move(camera));
    }

    // The three built-in parts take part only if they also implement ILevelChunkOwner.
    // m_ChunkOwners borrows its pointers; the parts stay owned by their own members.
    for (ILevelChunkOwner* owner : {dynamic_cast<ILevelChunkOwner*>(m_Terrain.get()),
                                    dynamic_cast<ILevelChunkOwner*>(m_Vegetation.get()),
                                    dynamic_cast<ILevelChunkOwner*>(m_SkyBox.get())})
        if (owner)
            m_ChunkOwners.push_back(owner);
    // These come after the built-in parts, so they are asked later in FindChunkOwner. They are
    // owned here, and Clear empties them through ClearChunks.
    m_OwnedChunkOwners = m_Parts->CreateChunkOwners(*this);
    for (auto& owner : m_OwnedChunkOwners)
        if (owner)
            m_ChunkOwners.push_back(owner.get());
}

// The first owner that claims the id wins, so the order of registration in the constructor
// matters. Returns null if nobody claims it.
ILevelChunkOwner* World::FindChunkOwner(uint32_t chunkId) const
{
    for (ILevelChunkOwner* owner : m_ChunkOwners)
        if (owner->OwnsChunk(chunkId))
            return owner;
    return nullptr;
}

World::~World()
{
    // Has to run before anything is torn down, since it uses the views, the tools, the selection
    // manager and the other parts.
    Clear();
    m_Views.clear();
    m_ActiveView = nullptr;
    // The global and the hook are released only if they still belong to this world.
    if (g_WorldSg == this) {
        g_WorldSg = nullptr;
        SetLightmapReleaseHook(nullptr);
    }
    // If someone else has installed services since, theirs are left in place.
    if (GetWorldServices() == this)
        SetWorldServices(m_PreviousServices);
    m_Tools.clear();
    m_LightmapInfo.reset();
}

World* World::GetSg()
{
    ZINT_ASSERT_TEXT(g_WorldSg, "g_WorldSg");
    return g_WorldSg;
}

// ---- Clear ----

void World::Clear()
{
    m_PaintPreview = nullptr;
    m_MissionProperties.Reset();
    ObjectClass::ClearUniqueNames();

    // The selection is dropped while its objects still exist; they are deleted further down.
    m_SelectionManager->ClearNamedSelections();
    m_SelectionManager->Reset(false);

    m_SkyBox->Clear();
    m_Vegetation->Clear();
    m_Terrain->Clear();
    for (auto& owner : m_OwnedChunkOwners)
        if (owner)
            owner->ClearChunks();
    // The actions of the old level go with it (their targets are deleted below).
    m_ActionList.Clear();

    // Objects drop their layer pointers before the layers go.
    for (uint32_t classId : kClearOrder)
        DeleteListObjects(classId);
    // Comes after the lists are emptied, so what is left to unhook from the layers is objects held
    // outside the world.
    DeleteLayers();
    DeleteLightmaps();
    // The terrain's description starts from its defaults too, so no setting of the old level carries over.
    m_TerrainLightmap = std::make_unique<LightmapDesc>();
    m_Cameras.clear();

    // By now each deleted object has been taken out of the tree, so no entry of theirs is left
    // when it goes.
    m_QuadTree.Destroy();
    ResetAllViews();

    m_QuadTreeParams = QuadTreeParams();
    m_FrameNumber = 1;
    m_UndoEnabled = true;

    const float color[3] = {1.0f, 1.0f, 1.0f};
    const float ambient[3] = {0.6f, 0.6f, 0.6f};
    const float specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Resets the colours and recomputes the lit colour from the power already stored in m_Sun.
    ResetParams(color, ambient, specular);
    m_Sun.hasOutdoor = true;
    m_Sun.shadow = 0.5f;
    m_Sun.colorMod = 1.0f;

    // Tools are reset, not removed, so m_HideTool and m_FreezeTool stay valid across levels.
    for (auto& tool : m_Tools)
        tool->Reset();

    m_PostFilter = PostFilterSettings();
    m_PostFilter.tableAlpha = 1.0f;
    m_HumanAmbient[0] = m_HumanAmbient[1] = m_HumanAmbient[2] = 0.2f;
    m_RenderValue = 0.0f;
    FreeWayPointLookup();
    ResetLevelFiles();
}

// ---- lists ----

ObjectList* World::GetObjectList(uint32_t classId)
{
    // Class id n lives in slot n - 1. An id outside the range gives null, including -1 passed as
    // unsigned, so callers can treat a bad id as an empty list.
    return classId >= uint32_t(kFirstClassId) && classId <= uint32_t(kLastClassId) ? &m_Lists[classId - 1] : nullptr;
}

const ObjectList* World::GetObjectList(uint32_t classId) const
{
    return const_cast<World*>(this)->GetObjectList(classId);
}

void World::ForEachInList(uint32_t classId, const std::function<void(ObjectClass*)>& visit) const
{
    const ListClassHead* list = GetObjectList(classId);
    if (!list)
        return;
    for (ListClass* node = list->GetHead(); node;) {
        // The next node is read before the visit, so the visitor may unlink or delete the object
        // it is given. It must not delete the one after it.
        ListClass* next = node->m_next;
        visit(ToObject(node));
        node = next;
    }
}

int World::CountObjects(uint32_t classId) const
{
    int n = 0;
    ForEachInList(classId, [&](ObjectClass*) { ++n; });
    return n;
}

// Returns false when there is no tree yet or the object was not added. Occluders go in through
// their own entry, which is skipped if it already belongs to a tree, so it cannot be entered
// twice.
bool World::AddObjectToQuadTree(ObjectClass* object)
{
    if (!HasQuadTree())
        return false;
    if (object->GetClassID() == OBJ_CLASSID_OCCLUDER) {
        auto* occluder = Kind<IWorldOccluder>(object);
        QuadTreeData* entry = occluder ? occluder->GetQuadTreeEntry() : nullptr;
        return entry && !entry->m_Tree && m_QuadTree.AddData(entry, 2);
    }
    return object->AddToQuadTree(&m_QuadTree);
}

void World::RemoveObjectFromQuadTree(ObjectClass* object)
{
    if (object->GetClassID() == OBJ_CLASSID_OCCLUDER) {
        auto* occluder = Kind<IWorldOccluder>(object);
        QuadTreeData* entry = occluder ? occluder->GetQuadTreeEntry() : nullptr;
        // The entry knows the tree it is in, and one that is in no tree is left alone.
        if (entry && entry->m_Tree)
            entry->m_Tree->RemoveData(entry);
        return;
    }
    object->RemoveFromQuadTree();
}

// Returns false, with the object unchanged, for null, an unknown class, OBJ_CLASSID_AREA or an
// object already linked. On success the object is in its list and no longer marked out of the
// world.
bool World::AttachObject(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object"))
        return false;
    const uint32_t classId = object->GetClassID();
    ObjectList* list = classId == OBJ_CLASSID_AREA ? nullptr : GetObjectList(classId);
    if (!list) {
        LogPrint("WARNING: Unknown object classID(%d) attaching to world", int(classId));
        return false;
    }
    if (!ZINT_CHECK_TEXT(!IsLinked(*list, object), "object is not attached"))
        return false;

    const uint32_t flags = object->GetFlags();
    // Objects flagged outdoor-only skip the area search unless an area is forced on them.
    if (!(flags & OBJ_FLAG_OUTDOOR_ONLY) || (flags & OBJ_FLAG_FORCED_VISAREA)) {
        ZINT_ASSERT_TEXT(object->GetVisArea() == nullptr, "object->GetVisArea()==NULL");
        ObjectClass* area = nullptr;
        if (flags & OBJ_FLAG_FORCED_VISAREA) {
            area = FindForcedVisArea(object);
            // A forced area that cannot be found turns the flag off, which lets the ordinary
            // search below run for this object.
            if (!area)
                object->SetFlag(OBJ_FLAG_FORCED_VISAREA, false);
        }
        // The flags are read again because the local copy still has the forced bit that may just
        // have been cleared.
        if (!area && !(object->GetFlags() & OBJ_FLAG_FORCED_VISAREA) && !object->GetVisArea())
            area = object->IsOutdoorOnly() ? nullptr : FindVisAreaForObject(object);
        if (area && !object->GetVisArea())
            AddToVisArea(area, object);
    }

    AddObjectToQuadTree(object);
    list->AddTail(object);
    object->SetOutOfWorld(false);

    switch (classId) {
    case OBJ_CLASSID_BRUSH:
        if (auto* brush = Kind<IWorldBrush>(object); brush && (brush->GetBrushFlags() & BRUSH_CAST_SUN_SHADOW)) {
            brush->UpdateShadowBox();
            brush->SetCastSunShadow(true);
        }
        // Brushes changed, so the prepared AI generation data is dropped; DetachObject does the
        // same when a brush leaves.
        m_AIGenerationManager->ClearPrepared();
        break;
    case OBJ_CLASSID_VISAREA:
        // A new area can change where objects already in the level belong, so this runs once the
        // area is in the list.
        UpdateObjectVisArea(object);
        break;
    case OBJ_CLASSID_ENTITY:
        if (auto* entity = Kind<IWorldEntity>(object);
            entity && !(entity->GetEntityFlags() & IWorldEntity::ENTITY_NO_SUN_SHADOW)) {
            entity->UpdateSunShadowBox();
            entity->SetCastSunShadow(true);
        }
        break;
    default:
        break;
    }
    return true;
}

// Takes the object out of its area, the tree and its list, in that order, but does not delete it;
// the caller must keep track of it. Calling it on an object that is in no list is tolerated.
void World::DetachObject(ObjectClass* object)
{
    if (!ZINT_CHECK_TEXT(object, "object"))
        return;
    if (ObjectClass* area = object->GetVisArea())
        RemoveFromVisArea(area, object);
    const uint32_t classId = object->GetClassID();
    ObjectList* list = classId == OBJ_CLASSID_AREA ? nullptr : GetObjectList(classId);
    if (!list)
        return;
    RemoveObjectFromQuadTree(object);
    // A departing area lets go of its objects, so they do not stay linked to something outside the
    // level.
    if (classId == OBJ_CLASSID_VISAREA)
        if (auto* area = Kind<IWorldVisArea>(object))
            area->UnlinkAllObjects();
    if (IsLinked(*list, object))
        list->Remove(object);
    object->SetOutOfWorld(true);
    if (classId == OBJ_CLASSID_BRUSH)
        m_AIGenerationManager->ClearPrepared();
}

// Compares addresses and does not read through the pointer, walking one list, or every list when
// classId is -1. The cost grows with the number of objects.
bool World::ContainsObject(const ObjectClass* object, int classId) const
{
    if (!object)
        return false;
    auto inList = [&](uint32_t id) {
        const ListClassHead* list = GetObjectList(id);
        for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next)
            if (node == object)
                return true;
        return false;
    };
    if (classId != -1)
        return inList(uint32_t(classId));
    for (uint32_t id = kFirstClassId; id <= uint32_t(kLastClassId); ++id)
        if (inList(id))
            return true;
    return false;
}

// Either a matching name or a matching id is enough, and the first object in list order that meets
// one wins: if A has the id and comes before B with the name, A is returned. Null as name and
// 0xFFFFFFFF as id switch off that test. Here classId must be a real class; -1 finds nothing.
ObjectClass* World::FindObject(int classId, int entityClass, uint32_t uniqueId, const char* name) const
{
    const ListClassHead* list = GetObjectList(uint32_t(classId));
    for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next) {
        ObjectClass* object = ToObject(node);
        if (classId == OBJ_CLASSID_ENTITY) {
            // entityClass is a precondition for entities, checked before name and id, and is
            // ignored for other classes.
            auto* entity = Kind<IWorldEntity>(object);
            if (!entity || entity->GetEntityClassID() != entityClass)
                continue;
        }
        if (name && std::strcmp(name, object->GetName()) == 0)
            return object;
        if (uniqueId != 0xFFFFFFFFu && uniqueId == object->GetUniqueId())
            return object;
    }
    return nullptr;
}

// Looks up the pointer value an object carried earlier, used purely as a number. A classId of -1
// tries kSearchOrder in turn; OBJ_CLASSID_AREA is never searched.
ObjectClass* World::FindObjectByOldPointer(uint32_t oldPointer, int classId) const
{
    auto search = [&](uint32_t id) -> ObjectClass* {
        // The map is a shortcut: a miss falls through to the list walk, so waypoints added after
        // it was built are still found.
        if (id == OBJ_CLASSID_WAYPOINT && m_WayPointLookup) {
            const auto it = m_WayPointLookup->find(oldPointer);
            if (it != m_WayPointLookup->end())
                return it->second;
        }
        const ListClassHead* list = GetObjectList(id);
        for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next)
            if (ToObject(node)->GetOldPointer() == oldPointer)
                return ToObject(node);
        return nullptr;
    };
    if (classId == OBJ_CLASSID_AREA)
        return nullptr;
    if (classId != -1)
        return search(uint32_t(classId));
    for (uint32_t id : kSearchOrder)
        if (ObjectClass* found = search(id))
            return found;
    return nullptr;
}

// Rebuilds the map from the present list. With no waypoints it stays null and searches walk the
// list. It holds bare pointers and does not follow later attaches or detaches, so it should be
// freed once the bulk lookups are done.
void World::BuildWayPointLookup()
{
    FreeWayPointLookup();
    const ListClassHead* list = GetObjectList(OBJ_CLASSID_WAYPOINT);
    if (!list->GetHead())
        return;
    m_WayPointLookup = std::make_unique<std::multimap<uint32_t, ObjectClass*>>();
    for (ListClass* node = list->GetHead(); node; node = node->m_next)
        m_WayPointLookup->emplace(ToObject(node)->GetOldPointer(), ToObject(node));
}

void World::FreeWayPointLookup() { m_WayPointLookup.reset(); }

// Selected objects are left out, despite the name. Results are appended, so out keeps what it
// already held.
void World::CollectAllObjects(std::vector<ObjectClass*>& out) const
{
    for (uint32_t id : kSearchOrder)
        ForEachInList(id, [&](ObjectClass* object) {
            if (!object->IsSelected())
                out.push_back(object);
        });
}

void World::ForEachLevelObject(const std::function<void(ObjectClass*)>& visit)
{
    for (uint32_t id : kSearchOrder)
        ForEachInList(id, visit);
}

bool World::CollectLevelObjectKeys(std::vector<StoredKeyEntry>& out)
{
    for (uint32_t id : kSearchOrder)
        if (const ObjectList* list = GetObjectList(id))
            list->ForEachListed([&](const ListedObject& entry) {
                const StoredKeyEntry keyed = ObjectClass::StoredKeyBeside(entry.object, entry.flags);
                // Entries with key 0 are skipped, and so are those whose stored class is
                // OBJ_CLASSID_AREA.
                if (keyed.key != 0 && keyed.classId != OBJ_CLASSID_AREA)
                    out.push_back(keyed);
                return true;
            });
    return true;
}

bool World::HasVisibilityObjects() const
{
    for (uint32_t id : {OBJ_CLASSID_BRUSH, OBJ_CLASSID_OCCLUDER, OBJ_CLASSID_VISAREA, OBJ_CLASSID_PORTAL})
        if (GetObjectList(id)->GetHead())
            return true;
    return false;
}

void World::DeleteListObjects(uint32_t classId)
{
    ObjectList* list = GetObjectList(classId);
    if (!list)
        return;
    // Takes the head each time instead of stepping through nodes, so the loop holds no pointer
    // into an object it has deleted.
    while (ListClass* node = list->GetHead()) {
        ObjectClass* object = ToObject(node);
        list->Remove(object);
        if (ObjectClass* area = object->GetVisArea())
            RemoveFromVisArea(area, object);
        RemoveObjectFromQuadTree(object);
        if (classId == OBJ_CLASSID_VISAREA) {
            // No object may keep pointing at an area that is gone.
            if (auto* area = Kind<IWorldVisArea>(object))
                area->UnlinkAllObjects();
            // Walks the global chain of objects, which also reaches those that are in no list of
            // this world.
            for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
                if (o->GetVisArea() == object)
                    o->SetVisArea(nullptr);
        }
        delete object;
    }
}

ObjectClass* World::CreateBrush(const char* modelName, const Vector3& position, const Vector3& scale,
                                const Quaternion& rotation, int skin)
{
    std::unique_ptr<ObjectClass> object = m_Parts->CreateBrushObject();
    auto* brush = object ? Kind<IWorldBrush>(object.get()) : nullptr;
    // On this early return the unique_ptr deletes whatever the factory made.
    if (!brush || object->GetClassID() != OBJ_CLASSID_BRUSH) {
        LogPrint("WARNING: Failed to load model <%s>", modelName ? modelName : "");
        return nullptr;
    }
    // A model that fails to load leaves the brush in the level without a model.
    const bool modelLoaded = brush->SetModel(modelName, skin);
    if (!modelLoaded)
        LogPrint("WARNING: Failed to load model <%s>", modelName ? modelName : "");
    object->SetPosition(&position);
    object->SetScale(&scale);
    object->SetRotation(&rotation);
    // The transform is updated after position, scale and rotation are all set, and before the
    // collision, tree and area steps that follow.
    brush->UpdateTransform();
    brush->BuildCollision();
    if (HasQuadTree()) {
        // A brush without its model may stay out of the tree: the model's warning says why.
        if (!object->AddToQuadTree(&m_QuadTree) && modelLoaded)
            LogPrint("WARNING: Failed adding brush to quadtree");
        if (!object->IsOutdoorOnly())
            if (ObjectClass* area = FindVisAreaForObject(object.get()))
                AddToVisArea(area, object.get());
    } else {
        LogPrint("WARNING: Quadtree not defined to place brush");
    }
    // Ownership passes from the unique_ptr to the brush list here; from then on DeleteListObjects
    // is what frees it. The returned pointer is borrowed.
    ObjectClass* raw = object.release();
    m_Lists[OBJ_CLASSID_BRUSH - 1].AddTail(raw);
    return raw;
}

// ---- layers ----

int World::FindLayer(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_Layers.size(); ++i)
        if (std::strcmp(m_Layers[i]->GetName(), name) == 0)
            return int(i);
    return -1;
}

LayerRecord* World::GetLayer(int index) const
{
    if (!ZINT_CHECK_TEXT(index >= 0 && size_t(index) < m_Layers.size(), "index < m_Layers.size()"))
        return nullptr;
    return m_Layers[size_t(index)].get();
}

LayerRecord* World::FindLayerByName(const char* name)
{
    const int index = FindLayer(name);
    return index < 0 ? nullptr : m_Layers[size_t(index)].get();
}

// Does not look for an existing layer of that name; with duplicates, FindLayer returns the first.
LayerRecord* World::AddLayer(const char* name)
{
    auto layer = std::make_unique<LayerRecord>();
    layer->SetName(name);
    m_Layers.push_back(std::move(layer));
    return m_Layers.back().get();
}

int World::GetLayerIndex(const LayerRecord* layer) const
{
    for (size_t i = 0; i < m_Layers.size(); ++i)
        if (m_Layers[i].get() == layer)
            return int(i);
    return -1;
}

// Hands the record itself to the caller, so its address does not change and InsertLayer can put
// the same one back. Objects' layer pointers are not touched. A bad index gives null.
std::unique_ptr<LayerRecord> World::TakeLayer(int index)
{
    if (index < 0 || size_t(index) >= m_Layers.size())
        return nullptr;
    std::unique_ptr<LayerRecord> layer = std::move(m_Layers[size_t(index)]);
    m_Layers.erase(m_Layers.begin() + index);
    return layer;
}

LayerRecord* World::InsertLayer(int index, std::unique_ptr<LayerRecord> layer)
{
    if (!layer)
        return nullptr;
    // The index is clamped into the list: with three layers, 10 becomes 3 and appends, while -1
    // becomes 0 and inserts at the front.
    const size_t at = std::min(size_t(std::max(index, 0)), m_Layers.size());
    return m_Layers.insert(m_Layers.begin() + ptrdiff_t(at), std::move(layer))->get();
}

void World::DeleteLayers()
{
    // Objects still pointing at a layer (detached ones held by undo records) lose it.
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
        if (o->GetLayer()) {
            o->SetLayer(nullptr);
            o->SetFlag(OBJ_FLAG_HAS_LAYER, false);
        }
    m_Layers.clear();
}

// ---- lightmap descriptions ----

LightmapDesc* World::GetOrCreateLightmap(const char* name)
{
    const char* wanted = name ? name : "";
    for (LightmapDesc* desc : m_Lightmaps)
        if (Ascii::EqualsNoCase(desc->GetName(), wanted))
            return desc;
    // Made with new: the description deletes itself at its last release.
    auto* desc = new LightmapDesc;
    desc->SetName(wanted);
    m_Lightmaps.push_back(desc);
    return desc;
}

// Only forgets the pointer and deletes nothing. This is what the release hook calls, and an
// unknown description is ignored.
void World::RemoveLightmap(LightmapDesc* desc)
{
    const auto it = std::find(m_Lightmaps.begin(), m_Lightmaps.end(), desc);
    if (it != m_Lightmaps.end())
        m_Lightmaps.erase(it);
}

void World::DeleteLightmaps()
{
    std::vector<LightmapDesc*> descs;
    // The list is swapped out first, so a RemoveLightmap call made during a delete searches an
    // empty list and cannot disturb this loop.
    descs.swap(m_Lightmaps);
    for (LightmapDesc* desc : descs)
        delete desc;
}

LightmapDesc* World::GetLightmap(int index) const
{
    return index >= 0 && size_t(index) < m_Lightmaps.size() ? m_Lightmaps[size_t(index)] : nullptr;
}

// ---- debug lines ----

std::vector<DebugLine>& GetDebugLines()
{
    // Built on first use and shared by the whole process, not kept per world; Clear leaves it
    // alone.
    static std::vector<DebugLine> lines = [] {
        std::vector<DebugLine> v;
        v.reserve(512);
        return v;
    }();
    return lines;
}

DebugLine* World::AddDebugLine(const Vector3& start, const Vector3& end, uint32_t color)
{
    std::vector<DebugLine>& lines = GetDebugLines();
    // Grows by 512 lines at a time when full. Growth moves the lines, so a pointer returned
    // earlier must not be kept across further calls.
    if (lines.size() == lines.capacity())
        lines.reserve(lines.capacity() + 512);
    lines.push_back({start, end, color});
    return &lines.back();
}

// ---- tools and cameras ----

void World::AddTool(std::unique_ptr<IWorldTool> tool)
{
    if (!ZINT_CHECK_TEXT(tool, "tool"))
        return;
    m_Tools.push_back(std::move(tool));
}

IWorldTool* World::GetTool(int index) const
{
    return index >= 0 && size_t(index) < m_Tools.size() ? m_Tools[size_t(index)].get() : nullptr;
}

ICinematicCamera* World::GetCamera(int index) const
{
    return index >= 0 && size_t(index) < m_Cameras.size() ? m_Cameras[size_t(index)].get() : nullptr;
}

void World::AddCamera(std::unique_ptr<ICinematicCamera> camera)
{
    if (camera)
        m_Cameras.push_back(std::move(camera));
}

// Gives ownership back to the caller, or null if the camera is not in the list. Returning straight
// after the erase means the invalidated iterator is not advanced.
std::unique_ptr<ICinematicCamera> World::RemoveCamera(const ICinematicCamera* camera)
{
    for (auto it = m_Cameras.begin(); it != m_Cameras.end(); ++it)
        if (it->get() == camera) {
            std::unique_ptr<ICinematicCamera> out = std::move(*it);
            m_Cameras.erase(it);
            return out;
        }
    return nullptr;
}

// ---- views ----

IRenderView* World::GetView(int index) const
{
    return index >= 0 && size_t(index) < m_Views.size() ? m_Views[size_t(index)].get() : nullptr;
}

// The pointer is stored without checking that it is one of m_Views, so it must outlive its time as
// the active view. With bindCamera false the camera controller stays on its previous view.
void World::SetActiveView(IRenderView* view, bool bindCamera)
{
    if (!ZINT_CHECK_TEXT(view, "view"))
        return;
    m_ActiveView = view;
    if (bindCamera)
        m_CameraCtrl->AttachView(view);
}

bool World::SetActiveViewByName(const char* name)
{
    IRenderView* view = FindView(name);
    if (!view)
        return false;
    SetActiveView(view, true);
    return true;
}

IRenderView* World::FindView(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& view : m_Views)
        if (Ascii::EqualsNoCase(view->GetName(), name))
            return view.get();
    return nullptr;
}

void World::ResetAllViews()
{
    for (auto& view : m_Views)
        view->ResetView();
}

void World::ZoomToObjects(const std::vector<ObjectClass*>& objects)
{
    if (objects.empty() || !m_ActiveView)
        return;
    // Starts inside out, with minimum above maximum, so the first object's box sets both corners.
    // This works for coordinates within plus or minus 1e7.
    Box3 box({1e7f, 1e7f, 1e7f}, {-1e7f, -1e7f, -1e7f});
    for (ObjectClass* object : objects) {
        Box3 b;
        object->GetAABB(&b);
        box.AddBox(b);
    }
    m_ActiveView->ZoomToBox(box);
}

void World::ZoomToSelection()
{
    std::vector<ObjectClass*> objects;
    // Null entries are skipped. If nothing remains, ZoomToObjects returns early and the view does
    // not move.
    for (int i = 0; i < m_SelectionManager->GetNumSelected(); ++i)
        if (ObjectClass* object = m_SelectionManager->GetSelected(i))
            objects.push_back(object);
    ZoomToObjects(objects);
}

// ---- sun ----

void World::GetSunParams(float* color, float* ambient, float* specular) const
{
    if (color)
        std::memcpy(color, m_Sun.color, sizeof m_Sun.color);
    if (ambient) {
        std::memcpy(ambient, m_Sun.ambient, 3 * sizeof(float));
        ambient[3] = 1.0f;
    }
    if (specular) {
        std::memcpy(specular, m_Sun.specular, 3 * sizeof(float));
        specular[3] = 1.0f;
    }
}

void World::SetSunColors(const float* color, const float* ambient, const float* specular)
{
    if (color) {
        for (int i = 0; i < 3; ++i)
            m_Sun.color[i] = color[i];
        m_Sun.color[3] = 0.0f;
        // The lit colour is derived from the colour, so it is recomputed with the current power.
        SetSunMultiplier(m_Sun.power);
    }
    if (ambient)
        for (int i = 0; i < 3; ++i)
            m_Sun.ambient[i] = ambient[i];
    if (specular) {
        for (int i = 0; i < 3; ++i)
            m_Sun.specular[i] = specular[i];
        // The copy must follow each change of the specular colour, as ResetParams also ensures.
        std::memcpy(m_Sun.specularCopy, m_Sun.specular, sizeof m_Sun.specular);
    }
}

// Scales the base colour, which itself stays unscaled, so repeated calls do not build up: colour
// (1, 0.5, 0.25) with power 2 gives (2, 1, 0.5), and power 1 afterwards gives the base again.
void World::SetSunMultiplier(float power)
{
    m_Sun.power = power;
    for (int i = 0; i < 4; ++i)
        m_Sun.litColor[i] = m_Sun.color[i] * power;
    for (int i = 0; i < 3; ++i)
        m_Sun.litColorCopy[i] = m_Sun.litColor[i];
}

// Null leaves that colour as it was. Unlike SetSunColors, it copies the whole specular array, so
// the caller must supply the fourth value too.
void World::ResetParams(const float* color, const float* ambient, const float* specular)
{
    if (color) {
        for (int i = 0; i < 3; ++i)
            m_Sun.color[i] = color[i];
        m_Sun.color[3] = 0.0f;
    }
    if (ambient)
        for (int i = 0; i < 3; ++i)
            m_Sun.ambient[i] = ambient[i];
    if (specular) {
        std::memcpy(m_Sun.specular, specular, sizeof m_Sun.specular);
        std::memcpy(m_Sun.specularCopy, specular, sizeof m_Sun.specular);
    }
    SetSunMultiplier(m_Sun.power);
}

void World::SetSunDirection(const Vector3& direction)
{
    // Stored before the updates below, so a shadow box that reads the sun's direction sees the new
    // one.
    m_Sun.direction = direction;
    ForEachInList(OBJ_CLASSID_BRUSH, [](ObjectClass* object) {
        // The same conditions as in AttachObject decide who gets a shadow box, so the two places
        // must change together.
        if (auto* brush = Kind<IWorldBrush>(object); brush && (brush->GetBrushFlags() & BRUSH_CAST_SUN_SHADOW))
            brush->UpdateShadowBox();
    });
    ForEachInList(OBJ_CLASSID_ENTITY, [](ObjectClass* object) {
        if (auto* entity = Kind<IWorldEntity>(object);
            entity && !(entity->GetEntityFlags() & IWorldEntity::ENTITY_NO_SUN_SHADOW))
            entity->UpdateSunShadowBox();
    });
    m_Vegetation->RelightInstances();
}

} // namespace Zint

// The World script services of the editor: vegetation, terrain faces and waypoint links.
#include "Shell/EditorScriptServices.h"

#include "Kernel/Report.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/CoverPlaceGenerator.h"
#include "World/AI/Generators/SmartGenerator.h"
#include "World/AI/Generators/VisAreaFloors.h"
#include "World/AI/WayPointObject.h"
#include "World/Scripting/WorldScript.h"
#include "World/Terrain/Render/OceanHeightField.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationPaint.h"
#include "World/Vegetation/VegetationUndo.h"
#include "World/Visibility/VisAreaObject.h"
#include "Panels/VegetationViewCtrl.h"
#include "World/World.h"
#include "Kernel/TaskProgress.h"
#include "script/ScriptManager.h"
#include "script/ScriptValue.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace Zint {

namespace {

using Instance = Vegetation::Instance;

// "ScriptError: " and the text, which names what is missing.
[[noreturn]] void NotBuilt(const char* text)
{
    // The prefix is added here, so callers pass the bare reason: a level without a manager gives
    // "ScriptError: the level has no AI generation manager". The exception leaves the service call
    // at once, and nothing after a call to this function runs.
    throw ScriptException(std::string("ScriptError: ") + text);
}

// Asks for the world first, so without a level the result is null and the vegetation is not looked
// up. Callers test for null or pass it on to PlacedInstance, which accepts it.
Vegetation* TheVegetation() { return World::GetSg() ? GetWorldVegetation() : nullptr; }

// The instance of the script object when it is placed in the level's vegetation.
Instance* PlacedInstance(Vegetation* vegetation, ILuaObject* object)
{
    // Scripts can hand over an object of another class, or null; the cast turns both into null and
    // the test below then rejects them. An instance must also belong to this very vegetation and
    // still be listed in it, which keeps out instances of another owner and those taken out of the
    // list.
    auto* instance = dynamic_cast<Instance*>(object);
    return instance && vegetation && instance->m_Owner == vegetation && instance->m_Listed ? instance : nullptr;
}

// Serves scripts from two possible selections. With the vegetation page open, reads and writes go
// to the page's view control; otherwise they go to the list kept here. The list here is left alone
// while the page is open, so it comes back into use, after a check for stale entries, once the
// page is closed.
class EditorScriptVegetation final : public IScriptVegetation {
public:
    // While the vegetation page is open its view control holds the selection; otherwise the one
    // scripts set.
    bool IsToolActive() override { return IsVegetationToolActive(); }

    // Appends to the caller's list without clearing it, in both cases.
    void GetSelection(std::vector<ILuaObject*>& out) override
    {
        if (IsVegetationToolActive()) {
            // The page can be open with no selection list to give; the caller's list then stays as
            // it was.
            if (const VegInstanceList* selection = GetVegetationSelection())
                out.insert(out.end(), selection->begin(), selection->end());
            return;
        }
        // Has to run before the list is copied out, or a script could receive the address of an
        // instance that has since been deleted.
        DropStaleSelection();
        out.insert(out.end(), m_Selection.begin(), m_Selection.end());
    }

    void Select(const std::vector<ILuaObject*>& instances) override
    {
        // Objects that are not placed in the level are filtered out before the view control sees
        // them. A list that ends up empty is still passed on, so selecting nothing replaces the
        // old selection.
        if (IsVegetationToolActive()) {
            VegInstanceList list;
            for (ILuaObject* object : instances)
                if (Instance* instance = PlacedInstance(TheVegetation(), object))
                    list.push_back(instance);
            SelectVegetationInstances(list);
            return;
        }
        // Must come before the loop that clears the marks: that loop writes to each old instance,
        // and a stale address there would be a write to an object that may be gone.
        DropStaleSelection();
        for (Instance* old : m_Selection)
            old->m_Selected = 0;
        m_Selection.clear();
        Vegetation* vegetation = TheVegetation();
        // Owner and counter are noted together with the new list, since DropStaleSelection
        // compares both with the current vegetation to decide whether the addresses still hold.
        m_SelectionOwner = vegetation;
        m_SelectionStamp = vegetation ? vegetation->GetChangeCounter() : 0;
        for (ILuaObject* object : instances)
            if (Instance* instance = PlacedInstance(vegetation, object)) {
                // The same instance named twice is taken once, so the list has no duplicates. The
                // search is linear, so the cost grows with the square of the selection's size.
                if (std::find(m_Selection.begin(), m_Selection.end(), instance) != m_Selection.end())
                    continue;
                instance->m_Selected = 1;
                m_Selection.push_back(instance);
            }
    }

    void GetAllInstances(std::vector<ILuaObject*>& out) override
    {
        if (Vegetation* vegetation = TheVegetation())
            for (int i = 0; i < vegetation->GetNumInstances(); ++i)
                out.push_back(vegetation->GetInstance(i));
    }

    void FindInstancesInBox(const Box3& box, int capacity, std::vector<ILuaObject*>& out) override
    {
        // A capacity of zero or less ends here, before it is cast to an unsigned size below, where
        // -1 would become a huge allocation.
        Vegetation* vegetation = TheVegetation();
        if (!vegetation || capacity <= 0)
            return;
        std::vector<Instance*> found(static_cast<size_t>(capacity));
        const int n = vegetation->FindInstancesInBox(box, found.data(), capacity, 0);
        // Bounded by the buffer as well as by the returned count, so a count above the capacity
        // cannot lead to a read past the end of the buffer.
        for (int i = 0; i < n && i < capacity; ++i)
            out.push_back(found[size_t(i)]);
    }

    // The returned text belongs to the plant object and is not a copy, so it should be used before
    // that object can change or go. An object that is not an instance, or has no plant, gives an
    // empty string.
    const char* GetPlantName(ILuaObject* object) override
    {
        auto* instance = dynamic_cast<Instance*>(object);
        return instance && instance->m_Object ? instance->m_Object->m_Name.c_str() : "";
    }

    ILuaObject* CreateInstance(const char* plantName, const char* modelName, const Vector3& position) override
    {
        Vegetation* vegetation = TheVegetation();
        if (!vegetation)
            return nullptr;
        // A model name selects AddObjectByScript with both names; a null one means the plant must
        // already exist under its name. Either way a null result stops the call before an instance
        // is made.
        VegetationObject* object =
            modelName ? vegetation->AddObjectByScript(plantName, modelName) : vegetation->FindObject(plantName);
        if (!ZINT_CHECK_TEXT(object != nullptr, "o != NULL"))
            return nullptr;
        Instance* instance = vegetation->CreateInstance(object, position, 1.0f, Quaternion());
        if (!ZINT_CHECK_TEXT(instance != nullptr, "inst != NULL"))
            return nullptr;
        Placed(*vegetation, instance);
        return instance;
    }

    // Takes plant, position, scale and rotation from the source, so the copy stands exactly on top
    // of it until the script moves it. Selection is not carried over, and a source that is not
    // placed in the level gives null.
    ILuaObject* CloneInstance(ILuaObject* object) override
    {
        Vegetation* vegetation = TheVegetation();
        Instance* source = PlacedInstance(vegetation, object);
        if (!source)
            return nullptr;
        Instance* clone = vegetation->CreateInstance(source->m_Object, source->GetPosition(), source->GetScale(),
                                                     source->GetRotation());
        if (clone)
            Placed(*vegetation, clone);
        return clone;
    }

    void DeleteInstances(const std::vector<ILuaObject*>& objects) override
    {
        Vegetation* vegetation = TheVegetation();
        std::vector<Instance*> instances;
        for (ILuaObject* object : objects)
            if (Instance* instance = PlacedInstance(vegetation, object))
                instances.push_back(instance);
        // The whole list becomes one undo step, so one undo brings back all that a single script
        // call deleted. With nothing valid to delete no step is pushed, which keeps empty entries
        // out of the undo history.
        if (!instances.empty())
            DoAndPushUndo(new Veget_UndoDelete(instances));
    }

    // Works with a plant that already exists and does not create one from a name; an unknown name
    // is logged and leaves the caller's list unchanged.
    void Paint(const char* plantName, const Vector3& position, float radius, std::vector<ILuaObject*>& out) override
    {
        Vegetation* vegetation = GetWorldVegetation();
        VegetationObject* object = vegetation ? vegetation->FindObject(plantName) : nullptr;
        if (!object) {
            LogPrint("WARNING: PaintVegetation: no plant object <%s>", plantName ? plantName : "");
            return;
        }
        for (Instance* instance : PaintVegetationFromScript(object, position, radius))
            out.push_back(instance);
    }

private:
    // The selection is held by address: after a clear (another level, an import) it is dropped, and
    // instances no longer listed (deleted) leave it.
    void DropStaleSelection()
    {
        Vegetation* vegetation = TheVegetation();
        // With another vegetation or a changed counter the old instances may no longer exist, so
        // the list is emptied without touching their selected marks.
        if (!vegetation || vegetation != m_SelectionOwner || vegetation->GetChangeCounter() != m_SelectionStamp) {
            m_Selection.clear();
            return;
        }
        // Deleted instances are found by comparing addresses with those now listed. The selected
        // instances are not read, not even their listed flag, because a deleted one may already be
        // freed. The set makes each lookup cheap, at the price of a walk over the whole vegetation
        // on each call.
        std::unordered_set<const Instance*> listed;
        for (int i = 0; i < vegetation->GetNumInstances(); ++i)
            listed.insert(vegetation->GetInstance(i));
        std::erase_if(m_Selection, [&](const Instance* i) { return !listed.count(i); });
    }
    // A new instance: its shadow box, then its undo step (it is in the vegetation already).
    static void Placed(Vegetation& vegetation, Instance* instance)
    {
        // Plants that cast no sun shadow have no use for the box and skip the update.
        if (instance->m_Object && instance->m_Object->CastsSunShadow())
            vegetation.UpdateShadowBox(instance);
        Veget_UndoNew::PushNew(instance);
    }

    // Not owned: the vegetation holds the instances, so DropStaleSelection has to run before these
    // addresses are followed.
    std::vector<Instance*> m_Selection;
    // Used for comparison alone and not followed, so it may point to a vegetation that no longer
    // exists.
    const Vegetation* m_SelectionOwner = nullptr;
    uint32_t m_SelectionStamp = 0;
};

class EditorScriptTerrain final : public IScriptTerrain {
public:
    // Collects up to the given number of faces, each with its corners and two texture names, and
    // appends them. Without a world, a valid terrain part or a positive capacity nothing is added.
    void FindFacesInSphere(const Vector3& centre, float radius, int capacity,
                           std::vector<ScriptTerrainFace>& out) override
    {
        World* world = World::GetSg();
        auto* part = world ? dynamic_cast<TerrainPart*>(&world->GetTerrain()) : nullptr;
        if (!part || !part->IsValid() || capacity <= 0)
            return;
        Terrain& terrain = part->GetTerrain();
        // The terrain stops at its own face buffer.
        const int limit = std::min(capacity, Terrain::kFaceBufferSize);
        std::vector<uint32_t> faces(static_cast<size_t>(limit));
        const int n = terrain.FindFacesInSphere(centre, radius, faces.data(), limit, false);
        for (int i = 0; i < n && i < limit; ++i) {
            ScriptTerrainFace face;
            // A face without usable corners is skipped and not replaced by another, so the script
            // can get fewer faces than the search found.
            if (!terrain.GetFaceVertices(int(faces[size_t(i)]), face.corners))
                continue;
            // The index is checked against the material table before use. A face whose material
            // lies outside it is still delivered, with the texture names left at their defaults.
            const uint32_t material = terrain.m_Faces[faces[size_t(i)]].material;
            if (material < terrain.m_Materials.size()) {
                // The first layer is the diffuse texture, the second the one blended over it.
                const TerrainMaterial& m = terrain.m_Materials[material];
                face.diffuse = m.Layers[0] ? m.Layers[0]->TextureName : "";
                face.blend = m.Layers[1] ? m.Layers[1]->TextureName : "";
            }
            out.push_back(std::move(face));
        }
    }

    void GenerateTexCoords() override
    {
        World* world = World::GetSg();
        auto* part = world ? dynamic_cast<TerrainPart*>(&world->GetTerrain()) : nullptr;
        if (part && part->IsValid())
            part->GetTerrain().GenerateTexCoords();
    }
};

// The waypoints' own links, the smart generator and the AI generation manager's networks; its other
// generators are not built.
class EditorScriptGenerators final : public IScriptGenerators {
    // Gives the generator methods a manager they can use without a null test; with none in the
    // level the script gets an error and the calling method goes no further.
    static AIGenerationManager& Manager()
    {
        AIGenerationManager* manager = GetAIGenerationManager();
        if (!manager)
            NotBuilt("the level has no AI generation manager");
        return *manager;
    }
    // The waypoints of a script's list, in its order.
    static std::vector<WayPointObject*> AsWayPoints(const std::vector<ObjectClass*>& objects)
    {
        // Objects that are not waypoints, null among them, are left out silently, so the result
        // may be shorter than the script's list or empty.
        std::vector<WayPointObject*> out;
        for (ObjectClass* o : objects)
            if (auto* wp = dynamic_cast<WayPointObject*>(o))
                out.push_back(wp);
        return out;
    }

public:
    ObjectClass* CreateAIAreaFromVisAreas(const std::vector<ObjectClass*>& visAreas) override
    {
        std::vector<VisAreaObject*> list;
        for (ObjectClass* o : visAreas)
            if (auto* visArea = dynamic_cast<VisAreaObject*>(o))
                list.push_back(visArea);
        // Gives up ownership, so the returned area belongs to the caller from here on.
        return Zint::CreateAIAreaFromVisAreas(list).release();
    }
    bool GenerateSmartWaypoints(ObjectClass* area, const SmartGenerationOptions& options,
                                std::vector<ObjectClass*>& out) override
    {
        // A script that shows its progress window over a run of areas sees each generation in it, and a
        // stop there ends the generation and tells the script.
        ScriptManagerHandle sg = ScriptManager::GetSg();
        // Null when there is no script manager or it has no progress window open; the generator is
        // then called without one.
        TaskProgress* progress = sg ? sg->GetProgressDialog() : nullptr;
        std::vector<WayPointObject*> created;
        const bool ok =
            Zint::GenerateSmartWaypoints(dynamic_cast<AIAreaObject*>(area), options, &created, nullptr, progress);
        // Done whether or not the generation succeeded, so a script also learns of waypoints made
        // before a failure or a stop.
        out.insert(out.end(), created.begin(), created.end());
        return ok;
    }
    void ProjectWaypointsToGround(const std::vector<ObjectClass*>& waypoints) override
    {
        const std::vector<WayPointObject*> list = AsWayPoints(waypoints);
        Manager().ProjectWaypointsToGround(&list);
    }
    bool GenerateFreeBoxes(const std::vector<ObjectClass*>& waypoints) override
    {
        const std::vector<WayPointObject*> list = AsWayPoints(waypoints);
        return Manager().GenerateFreeBoxes(&list);
    }
    void SetLinkDistances(float distance) override
    {
        Manager().SetLinkDistances(distance, distance);
    }
    void BuildWaypointNetworks(int group, bool portalWithPortal, bool portalWithLocal, float angleStep,
                               bool sweepBoxTest, const std::vector<ObjectClass*>* waypoints) override
    {
        AIGenerationManager& manager = Manager();
        // Null and an empty list are kept apart: null goes on to the manager as null, while a list
        // with no waypoints in it arrives as an empty set.
        if (!waypoints) {
            manager.BuildWaypointNetworks(group, portalWithPortal, portalWithLocal, angleStep, sweepBoxTest, nullptr);
            return;
        }
        const std::vector<WayPointObject*> set = AsWayPoints(*waypoints);
        manager.BuildWaypointNetworks(group, portalWithPortal, portalWithLocal, angleStep, sweepBoxTest, &set);
    }
    bool IsLinkedTo(ObjectClass* waypoint, ObjectClass* other) override
    {
        auto* wp = dynamic_cast<WayPointObject*>(waypoint);
        return wp && wp->IsLinkedTo(other);
    }
    void AddLink(ObjectClass* waypoint, ObjectClass* other) override
    {
        if (auto* wp = dynamic_cast<WayPointObject*>(waypoint))
            wp->AddLink(other);   // refuses links between groups
    }
    void TransformWaypoints(const std::vector<ObjectClass*>& waypoints, std::vector<ObjectClass*>& out) override
    {
        const std::vector<WayPointObject*> list = AsWayPoints(waypoints);
        for (WayPointObject* wp : Manager().TransformWaypoints(&list))
            out.push_back(wp);
    }
    void GenerateCoverPlaces(const std::vector<ObjectClass*>& brushes, bool progress,
                             std::vector<ObjectClass*>& out) override
    {
        // Replaces what the caller's list held, unlike the other methods here, which append to it.
        out = Zint::GenerateCoverPlaces(brushes, progress);
    }
    // The first number is the height scale; the second is not used.
    bool GenerateWaterHeightField(const std::vector<ObjectClass*>& brushes, int size, float heightScale, float,
                                  const char* file) override
    {
        World* world = World::GetSg();
        if (!world)
            return false;
        // Held for the length of the call, so the progress object goes away on return whatever the
        // result. An empty file name is passed on as null, the same as no name.
        const std::unique_ptr<TaskProgress> dialog = OpenTaskProgress();
        return GenerateOceanHeightField(*world, brushes, size, heightScale, file && *file ? file : nullptr,
                                        dialog.get());
    }
};

struct Services {
    EditorScriptVegetation vegetation;
    EditorScriptTerrain terrain;
    EditorScriptGenerators generators;
};

// Built on the first call and kept until the program ends. The script library is given plain
// pointers into this object, so it must outlive each installation.
Services& TheServices()
{
    static Services s_Services;
    return s_Services;
}

} // namespace

void InstallEditorScriptServices()
{
    Services& s = TheServices();
    SetScriptVegetation(&s.vegetation);
    SetScriptTerrain(&s.terrain);
    SetScriptGenerators(&s.generators);
}

// Clears the library's pointers but keeps the objects, so the script selection survives until a
// later install. DropStaleSelection then sorts out what has gone in the meantime.
void RemoveEditorScriptServices()
{
    SetScriptVegetation(nullptr);
    SetScriptTerrain(nullptr);
    SetScriptGenerators(nullptr);
}

} // namespace Zint

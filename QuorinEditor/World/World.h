// The World: the one level in memory. It owns every attached object (one intrusive list per class
// ID), the layers, the quadtree, the seven standard views and their camera controller, the terrain,
// vegetation and sky, the selection manager, the World tools and the cinematic cameras. Every other
// part reaches it through World::GetSg. The World is also the object model's IWorldServices.
#pragma once

#include "World/ActionList.h"
#include "World/LayerRecord.h"
#include "World/MissionProperties.h"
#include "World/ObjectClass.h"
#include "World/ObjectList.h"
#include "World/WorldKinds.h"
#include "World/WorldParts.h"
#include "World/WorldServices.h"

#include "Kernel/ItemArray.h"
#include "Kernel/ListClass.h"
#include "Kernel/String.h"
#include "Visibility/QuadTree.h"
#include "Visibility/VisibilityData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Zint {

class World;
class World_UndoClone;
class IWorldBrush;
class RayQueryIndex;
class RaySnapshot;
class LightmapDesc;
class LightmapInfoStorage;
class LevelFileData;
class OcclusionSystem;

extern World* g_WorldSg;

// The shell's view redraw; the undo records call it after they changed the level (null: nothing).
using WorldRedrawHook = void (*)();
void SetWorldRedrawHook(WorldRedrawHook hook);
void RequestWorldRedraw();

// The sun as the renderer and the light sampling see it.
struct SunParams {
    float power = 1.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 0.0f};      // base colour, alpha 0
    float litColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};   // color times power
    float litColorCopy[3] = {1.0f, 1.0f, 1.0f};
    float specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float specularCopy[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float ambient[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    Vector3 direction{0.0f, 0.0f, -1.0f};
    float colorMod = 1.0f;
    float shadow = 0.5f;
    bool hasOutdoor = true;
};

// The post-filter page's settings (saved with the level).
struct PostFilterSettings {
    String lookupTexture;
    float tableAlpha = 0.0f;                      // 1.0 after World::Clear
    float legacyTable[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    bool glowEnabled = false;
    float glowFactors[3] = {8.0f, 1.1f, 1.0f};
    uint32_t glowSkyFactor = 255;
    float ssao[4] = {60.0f, 0.4f, 1.2f, 0.0f};    // radius, bias, scale, power
    bool ssaoEnabled = false;
    bool ssaoDebug = false;
};

struct QuadTreeParams {
    float areaWidth = 10000.0f;
    float areaLength = 10000.0f;
    float minHeight = -300.0f;
    float maxHeight = 1000.0f;
    float cellSize = 160.0f;
    int32_t subdiv = 64;
};

// One line the render path draws for debugging (a packed 0xAARRGGBB colour).
struct DebugLine {
    Vector3 start;
    Vector3 end;
    uint32_t color = 0;
};
// The process-wide debug lines (they outlive a World::Clear).
std::vector<DebugLine>& GetDebugLines();

class World : public IWorldServices {
public:
    static constexpr int kFirstClassId = 1;
    static constexpr int kLastClassId = 13;
    static constexpr int kNearObjectsSize = 2048;
    static constexpr int kQueryScratchSize = 1024;
    static constexpr int kResultBufferSize = 16384;
    static const char* const kStandardViewNames[7];

    // Parts come from the factory (the default parts when null); the factory must outlive the World.
    explicit World(IWorldParts* parts = nullptr);
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The one World; reports "g_WorldSg" when there is none.
    static World* GetSg();

    // Empties the level for a new level or before a load.
    void Clear();

    // The part that reads and writes a level chunk (null: the level keeps its payload as read).
    ILevelChunkOwner* FindChunkOwner(uint32_t chunkId) const;

    // ---- object lists ----
    // The list of a class ID 1 to 13; null for any other ID.
    ObjectList* GetObjectList(uint32_t classId);
    const ObjectList* GetObjectList(uint32_t classId) const;
    static ObjectClass* ToObject(ListClass* node) { return static_cast<ObjectClass*>(node); }
    // The class IDs in search order (brushes, occluders, visareas, portals, entities, sounds, tag points,
    // waypoints, triggers, AI areas, effects, lights; class 2 never).
    static const uint32_t kSearchOrder[12];
    // Visits the objects of one list in attach order; the visitor may not detach them.
    void ForEachInList(uint32_t classId, const std::function<void(ObjectClass*)>& visit) const;
    int CountObjects(uint32_t classId) const;

    // Adds an object to the level: its visibility area, the quadtree when built and its class list. False
    // (and nothing attached) for a null object, an unknown class ID or an object already attached.
    bool AttachObject(ObjectClass* object);
    // Takes an object out of its area, the quadtree and its class list; the caller owns it afterwards.
    void DetachObject(ObjectClass* object);
    // Whether the object is in the list of the class (-1: any list).
    bool ContainsObject(const ObjectClass* object, int classId) const;
    // The first object of the class list that carries the name (exact) or the unique ID (not -1); for
    // class 6 only entities of the entity class are looked at.
    ObjectClass* FindObject(int classId, int entityClass, uint32_t uniqueId, const char* name) const;
    // The object whose stored pointer equals the value (class -1: every list in search order).
    ObjectClass* FindObjectByOldPointer(uint32_t oldPointer, int classId) const;
    void BuildWayPointLookup();
    void FreeWayPointLookup();
    bool HasWayPointLookup() const { return m_WayPointLookup != nullptr; }
    // Appends every unselected object in search order (the vector is not emptied).
    void CollectAllObjects(std::vector<ObjectClass*>& out) const;
    bool HasVisibilityObjects() const;
    // Unlinks and deletes every object of the list.
    void DeleteListObjects(uint32_t classId);

    // A new brush with the model placed at the transform and appended to the brush list. The brush is
    // returned also when its model failed to load; null only while no brush kind is installed.
    ObjectClass* CreateBrush(const char* modelName, const Vector3& position, const Vector3& scale,
                             const Quaternion& rotation, int skin);

    // ---- layers (owned, in display order) ----
    int FindLayer(const char* name) const;
    LayerRecord* GetLayer(int index) const;
    int GetNumLayers() const { return int(m_Layers.size()); }
    LayerRecord* AddLayer(const char* name);
    // The index of the layer in the list; -1 when the World does not hold it.
    int GetLayerIndex(const LayerRecord* layer) const;
    // Takes the layer out of the list without destroying it; objects keep their pointers. Null for
    // an index out of range.
    std::unique_ptr<LayerRecord> TakeLayer(int index);
    // Puts a layer back at the index (clamped to the list); returns it.
    LayerRecord* InsertLayer(int index, std::unique_ptr<LayerRecord> layer);
    void DeleteLayers();

    // ---- lightmap descriptions ----
    // The description of that name (without regard to case), else a new one appended to the list.
    LightmapDesc* GetOrCreateLightmap(const char* name);
    // Takes the first entry equal to the description out of the list (it is not deleted).
    void RemoveLightmap(LightmapDesc* desc);
    // Deletes every description of the list.
    void DeleteLightmaps();
    int GetNumLightmaps() const { return int(m_Lightmaps.size()); }
    LightmapDesc* GetLightmap(int index) const;
    // The terrain's own description; a new level starts from its defaults.
    LightmapDesc& GetTerrainLightmap() { return *m_TerrainLightmap; }

    // ---- visibility areas ----
    ObjectClass* FindVisAreaForObject(ObjectClass* object) override;
    ObjectClass* FindForcedVisArea(ObjectClass* object) const;
    ObjectClass* FindVisAreaAt(const Vector3& point);
    // Moves the installed sound listener to the active view's camera, with the reverb of the area
    // around the eye. Nothing without a view or a listener.
    void UpdateSoundListener();
    void UpdateObjectVisArea(ObjectClass* area);

    // ---- quadtree ----
    bool HasQuadTree() const { return m_QuadTree.IsBuilt(); }
    QuadTree& GetQuadTree() { return m_QuadTree; }
    QuadTreeResultBuffers& GetQuadTreeResults() { return *m_QuadTreeResults; }
    const QuadTreeParams& GetQuadTreeParams() const { return m_QuadTreeParams; }
    void GetQuadTreeParams(float* width, float* length, float* minHeight, float* maxHeight, float* cellSize) const;
    // Rebuilds the tree over the area with cells no larger than the cell size. False, with the tree and
    // parameters unchanged, for sizes that are not positive numbers or a height range that is empty.
    bool RebuildQuadTree(float width, float length, float minHeight, float maxHeight, float cellSize);
    // The smallest power of two (at least 2, at most the tree's grid limit) whose cells are at most the size.
    static int ComputeSubdivision(float width, float length, float cellSize);

    // ---- queries (the box queries fill m_NearObjects) ----
    int QueryQuadTreeBox(const Box3& box);
    QuadTreeData* GetNearObject(int index) const;
    ObjectClass* QueryNearPoint(const Vector3& point, float factor);
    // Objects of quadtree channel 0 with a flag mask bit in mask whose shape the pick pyramid (the eye
    // and four far corners) holds; hidden ones only when asked. Returns the number appended.
    int QueryFrustumObjects(const Vector3 points[5], uint32_t mask, bool includeHidden, std::vector<ObjectClass*>& out);
    // Objects of channel 0 with a mask bit whose shape overlaps the box; hidden ones only when asked.
    int QueryBoxObjects(const Box3& box, uint32_t mask, bool includeHidden, std::vector<ObjectClass*>& out);

    bool RaycastScreen(const Vector3& origin, const Vector3& direction, Vector3* hit, int mask, bool testTerrain,
                       bool includeHidden, int option, Vector3* normal = nullptr);
    bool SegmentQuery(const Vector3& start, const Vector3& end, Vector3* hit, int mask, bool testTerrain,
                      bool includeHidden, int option);
    // Readies the level for RayQuery from many threads at once (what the brushes, the vegetation and
    // the terrain build on first use is built now). The level must not change while such queries run.
    void PrepareRayQueries();
    using BrushFilter = std::function<bool(ObjectClass* brush)>;
    bool RayQuery(const LightRay& ray, LightRayHit* hit, bool unused, bool includeHidden, int* hitId,
                  bool testVegetation, const BrushFilter& filter = {});
    // Off: RayQuery asks the quadtree for every ray, as before PrepareRayQueries (the index's reference).
    void UseRayIndex(bool on) { m_UseRayIndex = on; }
    // Off: RayQuery's nearest-hit rays walk the brush index, brush by brush (the snapshot's reference).
    void UseRaySnapshot(bool on) { m_UseRaySnapshot = on; }
    // The world-space brush triangles PrepareRayQueries gathered (null before, or when it could not).
    const RaySnapshot* GetRaySnapshot() const { return m_RaySnapshot.get(); }
    bool PickSurface(const Vector3& halfExtents, float groundOffset, bool align, Vector3* position,
                     Quaternion* orientation, int mask, bool testTerrain, float extraHeight);
    bool RayCastTriangles(const Vector3& origin, const Vector3& direction, Vector3 tri[3], float* u, float* v, int mask,
                          bool testTerrain, bool includeHidden, ObjectClass* onlyObject = nullptr);
    bool RayTriangleQuery(const Vector3& origin, const Vector3& direction, Vector3* vertex, int mask, bool testTerrain,
                          bool includeHidden, ObjectClass* onlyObject = nullptr);

    // ---- views ----
    IRenderView* GetActiveView() const { return m_ActiveView; }
    int GetNumViews() const { return int(m_Views.size()); }
    IRenderView* GetView(int index) const;
    void SetActiveView(IRenderView* view, bool bindCamera);
    bool SetActiveViewByName(const char* name);
    IRenderView* FindView(const char* name) const;
    void ResetAllViews();
    void ZoomToSelection();
    void ZoomToObjects(const std::vector<ObjectClass*>& objects);
    ICameraCtrl& GetCameraCtrl() { return *m_CameraCtrl; }

    // ---- sun ----
    const SunParams& GetSun() const { return m_Sun; }
    void GetSunParams(float* color, float* ambient, float* specular) const;
    void SetSunColors(const float* color, const float* ambient, const float* specular);
    void SetSunMultiplier(float power);
    void SetSunDirection(const Vector3& direction);
    // Stores the given colours (null keeps one) and recomputes the lit colour.
    void ResetParams(const float* color, const float* ambient, const float* specular);
    const float* GetHumanAmbient() const { return m_HumanAmbient; }
    void SetHumanAmbient(const float* rgb) { for (int i = 0; i < 3; ++i) m_HumanAmbient[i] = rgb[i]; }
    // The characters' sun power ("ColorMod" in the level and the game).
    void SetHumanSunPower(float power) { m_Sun.colorMod = power; }
    void SetOutdoorEnabled(bool on) { m_Sun.hasOutdoor = on; }
    void RefreshVegetationNodes() { m_Vegetation->ResetVisibility(); }

    // Appends a line to the debug-line list and returns it (valid until the next append).
    DebugLine* AddDebugLine(const Vector3& start, const Vector3& end, uint32_t color);

    // ---- parts and level state ----
    ITerrain& GetTerrain() { return *m_Terrain; }
    IVegetation& GetVegetation() { return *m_Vegetation; }
    ISkyBox& GetSkyBox() { return *m_SkyBox; }
    ISelectionManager& GetSelectionManager() { return *m_SelectionManager; }
    IAIGenerationManager& GetAIGenerationManager() { return *m_AIGenerationManager; }
    OcclusionSystem& GetOcclusionSystem() { return *m_OcclusionSystem; }
    int GetNumTools() const { return int(m_Tools.size()); }
    IWorldTool* GetTool(int index) const;
    IWorldTool* GetHideTool() const { return m_HideTool; }
    IWorldTool* GetFreezeTool() const { return m_FreezeTool; }
    void AddTool(std::unique_ptr<IWorldTool> tool);
    int GetNumCameras() const { return int(m_Cameras.size()); }
    ICinematicCamera* GetCamera(int index) const;
    void AddCamera(std::unique_ptr<ICinematicCamera> camera);
    // Takes the camera out of the list and hands it back; null when it is not listed.
    std::unique_ptr<ICinematicCamera> RemoveCamera(const ICinematicCamera* camera);

    PostFilterSettings& GetPostFilter() { return m_PostFilter; }
    uint32_t GetFrameNumber() const { return m_FrameNumber; }
    void SetFrameNumber(uint32_t frame) { m_FrameNumber = frame; }
    bool IsUndoEnabled() const { return m_UndoEnabled; }
    void SetUndoEnabled(bool on) { m_UndoEnabled = on; }
    void* GetPaintPreview() const { return m_PaintPreview; }
    void SetPaintPreview(void* instance) { m_PaintPreview = instance; }
    float GetRenderDistance() const { return m_RenderDistance; }
    float GetRenderValue() const { return m_RenderValue; }
    void SetRenderValue(float value) { m_RenderValue = value; }
    MissionProperties& GetMissionProperties() { return m_MissionProperties; }
    ActionList& GetActionList() { return m_ActionList; }
    const char* GetMissionName() const { return m_MissionProperties.GetName(); }
    void SetMissionName(const char* name) { m_MissionProperties.SetName(name); }
    // Makes sure "Lightmaps", the level's folder in it and in that "Indirect" and "Occlusion" exist in
    // the editor's base folder (path alias "editor"), in this order. False when one can be neither
    // found nor made (the rest are not made), and for a level name that is not one plain folder name
    // (".", "..", or holding a separator, ':' or a control character): these are warned. False
    // without a word when the alias is not set (no base folder) or the name is empty.
    static bool CreateLightmapFolders(const char* levelName);
    // Makes sure the level's own folder "Levels\<name>" of the game folder (g_gamedir) exists, where the
    // zone and job databases of the level are written. False (warned) when it can be neither found nor
    // made or the name is not one plain folder name; false without a word when the game folder is not
    // set or does not exist.
    static bool CreateLevelFolder(const char* levelName);
    const float* GetLightMapTuning() const { return m_LightMapTuning; }
    ItemArray<World_UndoClone>& GetClonePool() { return *m_ClonePool; }

    // ---- level files (WorldProject.cpp, ObjectSetFiles.cpp) ----
    // The level project file (.qlp). A save goes through a temporary file beside the target and
    // leaves the old file as it was when any write fails.
    bool SaveProject(const char* path);
    // False (the World untouched) when the file cannot be opened or its header is refused.
    bool LoadProject(const char* path);
    // The selected objects as an object set file (.qbj); false when nothing is selected or a write fails.
    bool SaveObjects(const char* path);
    // `problem`, when given, receives why the file or one of its records did not load (empty: all did).
    bool LoadObjects(const char* path, std::string* problem = nullptr);
    // One layer and its objects (.lyr).
    bool SaveLayer(const LayerRecord* layer, const char* path);
    LayerRecord* LoadLayer(const char* path, std::string* problem = nullptr);
    // Empties the vector, then appends every object of the layer, list by list in search order with
    // the class-2 list after the brushes.
    void CollectLayerObjects(const LayerRecord* layer, std::vector<ObjectClass*>& out) const;
    // The settings and kept chunks the level files carry beside the lists (sky, ocean, action list,
    // payloads of subsystems not built yet).
    LevelFileData& GetLevelFiles();
    // Back to a new level's file state (World::Clear calls it).
    void ResetLevelFiles();

    // ---- IWorldServices ----
    LayerRecord* FindLayerByName(const char* name) override;
    void AddToVisArea(ObjectClass* area, ObjectClass* object) override;
    void RemoveFromVisArea(ObjectClass* area, ObjectClass* object) override;
    void MarkAIGenerationDirty() override { m_AIGenerationManager->ClearPrepared(); }
    void ForEachLevelObject(const std::function<void(ObjectClass*)>& visit) override;
    // From each list's dense array of objects and flag words: the keys lie beside the flag words.
    bool CollectLevelObjectKeys(std::vector<StoredKeyEntry>& out) override;

private:
    friend class WorldFileIO;   // the level files' payloads
    struct Entry;
    struct SortedHit;
    bool AddObjectToQuadTree(ObjectClass* object);
    void RemoveObjectFromQuadTree(ObjectClass* object);
    Vector3 GetVisAreaReferencePoint(ObjectClass* object) const;
    ObjectClass* FindAreaHolding(const Vector3& point);
    int QuerySegmentSorted(const Vector3& start, const Vector3& end, uint32_t mask, unsigned channel, int first,
                           bool sort);
    // RayQuery's parts: the brushes through the snapshot (false when it leaves the ray to the others),
    // through the brush index or the quadtree; then the terrain and the vegetation.
    struct LightRayQuery;
    bool RayQueryBySnapshot(LightRayQuery& query);
    void RayQueryByEntries(LightRayQuery& query);
    void RayQueryTerrainAndVegetation(LightRayQuery& query);

    IWorldParts* m_Parts;
    std::unique_ptr<IAIGenerationManager> m_AIGenerationManager;
    std::unique_ptr<OcclusionSystem> m_OcclusionSystem;
    MissionProperties m_MissionProperties;
    std::unique_ptr<ISelectionManager> m_SelectionManager;
    uint32_t m_FrameNumber = 1;
    SunParams m_Sun;
    std::unique_ptr<ISkyBox> m_SkyBox;
    std::unique_ptr<ITerrain> m_Terrain;
    std::unique_ptr<IVegetation> m_Vegetation;
    IRenderView* m_ActiveView = nullptr;
    std::vector<std::unique_ptr<IRenderView>> m_Views;
    float m_RenderDistance = 1500.0f;
    float m_RenderValue = 0.0f;
    std::unique_ptr<ICameraCtrl> m_CameraCtrl;
    std::unique_ptr<QuadTreeResultBuffers> m_QuadTreeResults;
    QuadTree m_QuadTree;
    // The brush index of RayQuery's nearest-hit rays, built by PrepareRayQueries.
    std::unique_ptr<RayQueryIndex> m_RayIndex;
    bool m_UseRayIndex = true;
    // Its brushes' triangles in one wide ray tree, also built by PrepareRayQueries.
    std::unique_ptr<RaySnapshot> m_RaySnapshot;
    // What the snapshot copied of its brushes is current while this count is as it was then.
    std::shared_ptr<BrushRayChanges> m_BrushRayChanges = std::make_shared<BrushRayChanges>(0);
    bool m_UseRaySnapshot = true;
    // Reference counted: a description deletes itself at its last release (and leaves the list then).
    std::vector<LightmapDesc*> m_Lightmaps;
    std::unique_ptr<LightmapDesc> m_TerrainLightmap;
    std::vector<std::unique_ptr<ICinematicCamera>> m_Cameras;
    std::vector<std::unique_ptr<ILevelChunkOwner>> m_OwnedChunkOwners;
    std::vector<ILevelChunkOwner*> m_ChunkOwners;   // the parts that are owners, then the owned ones
    ObjectList m_Lists[kLastClassId];   // index classId - 1
    std::vector<std::unique_ptr<LayerRecord>> m_Layers;
    std::unique_ptr<ItemArray<World_UndoClone>> m_ClonePool;
    void* m_PaintPreview = nullptr;       // not owned
    QuadTreeParams m_QuadTreeParams;
    bool m_UndoEnabled = true;
    std::vector<std::unique_ptr<IWorldTool>> m_Tools;
    IWorldTool* m_HideTool = nullptr;
    IWorldTool* m_FreezeTool = nullptr;
    std::unique_ptr<QuadTreeData*[]> m_NearObjects;
    int m_NumNearObjects = 0;
    PostFilterSettings m_PostFilter;
    float m_HumanAmbient[3] = {0.2f, 0.2f, 0.2f};
    ActionList m_ActionList;
    float m_LightMapTuning[3] = {0.0f, 1.0f, 1.0f};
    std::unique_ptr<std::multimap<uint32_t, ObjectClass*>> m_WayPointLookup;
    IWorldServices* m_PreviousServices = nullptr;
    // The per-model lightmap settings (g_LightmapInfoStorage) live as long as the World.
    std::unique_ptr<LightmapInfoStorage> m_LightmapInfo;
    // Made on first use (shared so that this header does not need the type).
    std::shared_ptr<LevelFileData> m_LevelFiles;
};

// While it lives, World::SegmentQuery skips brushes with fewer than two collision sets and brushes
// with BRUSH2_NO_GROUND_PROBE. The second flag is kept and not read.
class SegmentQueryFilter {
public:
    SegmentQueryFilter(bool filter, bool second);
    ~SegmentQueryFilter();
    SegmentQueryFilter(const SegmentQueryFilter&) = delete;
    SegmentQueryFilter& operator=(const SegmentQueryFilter&) = delete;
    static bool IsOn();

private:
    bool m_Second;
};

// Set by the flare around its own visibility segment: World::SegmentQuery skips BRUSH2_NO_FLARE_TEST.
void SetFlareSegmentTest(bool on);
bool IsFlareSegmentTest();

// The lightmap compiler's terrain-shadow setting: World::RayQuery tests the terrain for terrain rays
// only while it is on (off until the compiler's settings set it).
void SetTerrainShadowRays(bool on);
bool GetTerrainShadowRays();

} // namespace Zint

// A waypoint: one node of a level's AI navigation network (class 9, script class "waypoint"). It
// carries a group (-1 for a portal that joins groups), a game unique ID of four characters, a free box,
// a vision level, optional fire-point data and directed links to other waypoints.
#pragma once

#include "World/AI/WayPointGroups.h"
#include "World/DrawObject.h"
#include "World/ObjectRef.h"
#include "World/Objects/TagPoints/PropertyRows.h"
#include "World/Render/InstanceRenderQueue.h"
#include "World/Render/RenderKinds.h"

#include "Kernel/String.h"
#include "math/OBB.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

class IExporter;
class VScriptBlock;
class World;
class ZmfModelContext;

enum WayPointFlags : uint32_t {
    WAYPOINT_DOOR = 0x10,
    WAYPOINT_AUTO_FREEBOX = 0x20,
    WAYPOINT_HAS_VISION_LEVEL = 0x40,
    WAYPOINT_STAIR_FREEBOX = 0x80,
    WAYPOINT_SHOW_ACTOR = 0x100,
};

enum FirePointFlags : uint32_t {
    FIREPOINT_KIND_A = 0x01,
    FIREPOINT_KIND_B = 0x02,
    FIREPOINT_STATIC_DIRECTION = 0x10,
    FIREPOINT_FLIP_DIRECTION = 0x20,
};

// One fire-point class of the class file ("FirePoint" blocks).
struct FirePointClass {
    std::string name;
    int32_t key = -1;
    bool editorVisualOY = false, editorVisualMainDir = false, editorForceDirection = false;
    bool editorFlipDirection = false, wallFirePoint = false, generateFirePoint = false;
    bool pistol = true, machineGun = true;
    std::string actorModel, animationTemplate;
    std::vector<std::string> animations;
    float directionDifferent = 0.0f;
    Vector3 generatorOffset, generatorFireSector, generatorHideSector;
    float generatorFireTraceDistance = 0.0f, generatorHideTraceDistance = 0.0f;
    float generatorFirePersentLevel = 0.0f, generatorHidePersentLevel = 0.0f;
    Vector3 generatorFireOffset, generatorHideOffset, generatorPointOffset;
};

// The fire-point classes, read once at start-up.
class FirePointClasses {
public:
    int FindByKey(int32_t key) const;
    // Exact, case-sensitive; -1 when none.
    int FindByName(const char* name) const;
    int32_t GetKey(int index) const;
    const char* GetName(int index) const;
    const FirePointClass* Get(int index) const;
    std::string GetNameList() const;
    int Size() const { return int(m_Classes.size()); }
    // Replaces the list by the "FirePoint" blocks under the root (ids without ':' are skipped).
    void Load(const VScriptBlock& root);
    void Clear() { m_Classes.clear(); }

private:
    std::vector<FirePointClass> m_Classes;
};

FirePointClasses& GetFirePointClasses();
// Loads the file named by g_firepointpath; false (list kept) with a warning when it does not load.
bool LoadFirePointClasses();

struct FirePointInfo {
    static constexpr uint32_t kStoreVersion = 0x1002;

    FirePointInfo();

    uint32_t flags = FIREPOINT_KIND_A | FIREPOINT_STATIC_DIRECTION;
    int32_t classIndex = 0;
    int32_t classKey = -1;
    float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;
    uint32_t animationIndex = 0;

    // The class's forced side when it forces the direction, else flag 0x20.
    bool IsFlipped() const;
    // s * (R*X x Y), s = +1 when flipped, else -1.
    Vector3 GetFireDirection(const Quaternion& rotation) const;
    bool Serialize(FILE* file, bool save);
    bool ReadOldRecord(FILE* file);
};

class WayPointObject : public DrawObject, public IPropertyRowSource, public IRenderEditorModel {
public:
    static constexpr uint32_t kStoreVersion = 0x106;
    static constexpr uint32_t kDefaultColor = 0xFF37FF37;
    static constexpr uint32_t kPortalColor = 0xFF0000FF;
    static constexpr uint32_t kQuadTreeFlagMask = 128;
    static constexpr const char* kWayPointModel = "editor:EditorModels\\WayPoint.zmf";
    static constexpr const char* kPortalModel = "editor:EditorModels\\WayPortal.zmf";
    static constexpr const char* kFirePointModel = "editor:EditorModels\\FirePoint.zmf";

    WayPointObject();
    ~WayPointObject() override;

    // ---- script view ----
    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* GetScriptClassName() override { return "waypoint"; }

    // ---- ObjectClass ----
    uint32_t GetClassID() const override { return OBJ_CLASSID_WAYPOINT; }
    std::unique_ptr<ObjectClass> Clone() const override;
    void SetPosition(const Vector3* position) override;
    void SetScale(const Vector3* scale) override { (void)scale; }
    void SetTransform(const Vector3* position, const Vector3* scale, const Quaternion* rotation) override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    const char* GetDisplayName() const override { return "WayPoint"; }
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    // The object page, then "Waypoins ex" (for several waypoints without one to edit).
    void CreateRollouts(IRolloutHost* host) override;
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    uint32_t GetUniqueId() const override { return ParseGameUID(); }
    void SetUniqueId(uint32_t id) override;
    void Render(RenderServer* server) override;

    bool LoadEditorModel() override { return LoadModel(kWayPointModel); }
    bool ReloadEditorModel();

    // ---- group and colour ----
    int32_t GetGroupID() const { return m_GroupID; }
    bool IsPortal() const { return m_GroupID == -1; }
    void SetGroupID(int32_t group);
    void SetPortal(bool on);
    void UpdateGroupColor();
    static uint32_t GetGroupColor(int32_t group);
    // The group remembered for new waypoints (-1 possible).
    static int32_t GetRememberedGroup();
    // The group a new waypoint takes: the remembered one, 0 for -1.
    static int32_t GetNewWayPointGroup();
    static void SetRememberedGroup(int32_t group);

    // ---- game unique ID ----
    const std::string& GetGameUID() const { return m_GameUID; }
    void SetGameUID(const std::string& text);
    // 0xFFFFFFFF without an ID.
    uint32_t ParseGameUID() const;
    void AssignFreeGameUID();

    // ---- flags ----
    uint32_t GetWayPointFlags() const { return m_WayPointFlags; }
    void SetWayPointFlags(uint32_t flags) { m_WayPointFlags = flags; }
    bool IsDoor() const { return (m_WayPointFlags & WAYPOINT_DOOR) != 0; }
    void SetDoor(bool on) { SetBit(WAYPOINT_DOOR, on); }
    void SetAutomaticFreeBox(bool on) { SetBit(WAYPOINT_AUTO_FREEBOX, on); }
    void SetStairFreeBox(bool on) { SetBit(WAYPOINT_STAIR_FREEBOX, on); }
    void SetShowActorFlag(bool on) { SetBit(WAYPOINT_SHOW_ACTOR, on); }
    bool HasVisionLevel() const { return (m_WayPointFlags & WAYPOINT_HAS_VISION_LEVEL) != 0; }
    void SetHasVisionLevel(bool on);

    // ---- free box and vision level ----
    const Box3& GetFreeBox() const { return m_FreeBox; }
    void SetFreeBox(const Box3& box) { m_FreeBox = box; }
    // A manual box is never replaced by a computation.
    bool IsManualFreeBox() const { return m_ManualFreeBox; }
    void SetManualFreeBox(bool on) { m_ManualFreeBox = on; }
    void GetDefaultFreeBox();
    void UpdateFreeBox();
    float GetVisionLevel() const { return m_VisionLevel; }
    void SetVisionLevel(float value, bool isExplicit);
    void UpdateVisionLevel();

    // ---- links ----
    const std::vector<std::unique_ptr<ObjectRef>>& GetLinks() const { return m_Links; }
    // The targets of the valid links, in link order.
    std::vector<WayPointObject*> GetLinkTargets() const;
    // Calls f(target) for each of them, in the same order, without making the list.
    template <class F> void ForEachLinkTarget(F&& f) const
    {
        for (const auto& link : m_Links)
            if (auto* t = dynamic_cast<WayPointObject*>(link->GetPtr()))
                f(t);
    }
    bool IsLinkedTo(const ObjectClass* other) const;
    bool AddLink(ObjectClass* other);
    void RemoveLink(WayPointObject* other);
    // A portal point's links to other portal points.
    void RemovePortalLinks();
    void ClearLinks(int32_t group, bool portalToPortal, bool portalToGroup);

    // ---- checks ----
    // The checks of one waypoint in order; the first failure writes its message (at most 80 characters)
    // and gives false. Errors clear ok unless the waypoint is exportable.
    // `other`, when given, names the second waypoint a failure is about (null for most).
    static bool CheckNetwork(WayPointObject* wp, std::string* message, bool* ok, bool quick, ObjectClass** other = nullptr);
    bool Correct();
    bool CheckBeforeExport(int32_t index);

    // ---- fire point ----
    FirePointInfo* GetFirePoint() const { return m_FirePoint.get(); }
    bool IsFirePoint() const { return m_FirePoint != nullptr; }
    void CreateFirePoint();
    void SetFirePoint(bool on);
    void SetFirePointType(uint32_t flags);
    void SetFirePointFlip(bool flip);
    void SetFirePointClass(int32_t classIndex);
    void SetFirePointYaw(const Vector3& v);
    void SetFirePointDirection(const Vector3& v);
    // The actor preview of the fire point's class, posed at the chosen animation's start frame; flag
    // 0x100 tells whether it is shown.
    void ShowFirePointActor(bool show);
    // Places the preview at the fire position with the class's direction offset.
    void DrawFirePointActor();
    ZmfModelContext* GetActorModel() const { return m_ActorModel.get(); }

    // ---- IRenderEditorModel: the actor preview in the World's frame ----
    int GetEditorModelKind() const override { return EDITOR_ACTOR_PREVIEW; }
    // Poses the preview; false unless a fire point shows an actor model with meshes.
    bool PrepareEditorModel() override;
    void QueueEditorModel(RenderManager& manager, const RenderParams& params, uint32_t frame) override;
    uint32_t GetActorFrame() const { return m_ActorQueue.GetFrame(); }
    // Position + OffsetX * fire direction + OffsetZ * facing.
    Vector3 GetFirePosition() const;
    Vector3 GetFacing() const { return m_Rotation.RotateVector({1.0f, 0.0f, 0.0f}); }

    // ---- accessors of the undo records ----
    int32_t Group() const { return GetGroupID(); }
    bool Portal() const { return IsPortal(); }
    float Vision() const { return GetVisionLevel(); }
    void SetVision(float v) { SetVisionLevel(v, true); }
    bool Door() const { return IsDoor(); }
    bool Stair() const { return GetWayPointFlags() & WAYPOINT_STAIR_FREEBOX; }
    bool Auto() const { return GetWayPointFlags() & WAYPOINT_AUTO_FREEBOX; }
    bool Fire() const { return IsFirePoint(); }
    uint32_t FireFlags() const { return GetFirePoint() ? GetFirePoint()->flags : 0; }
    void SetFireFlags(uint32_t f) { SetFirePointType(f); }
    uint32_t ClassIndex() const { return GetFirePoint() ? uint32_t(GetFirePoint()->classIndex) : 0; }
    void SetClassIndex(uint32_t i) { SetFirePointClass(int32_t(i)); }
    float OffX() const { return GetFirePoint() ? GetFirePoint()->offsetX : 0.0f; }
    void SetOffX(float v) { if (GetFirePoint()) GetFirePoint()->offsetX = v; }
    float OffZ() const { return GetFirePoint() ? GetFirePoint()->offsetZ : 0.0f; }
    void SetOffZ(float v) { if (GetFirePoint()) GetFirePoint()->offsetZ = v; }
    bool Actor() const { return GetWayPointFlags() & WAYPOINT_SHOW_ACTOR; }

    // ---- export state ----
    int32_t m_ExportIndex = -1;
    uint32_t m_SortedIndex = 0;
    uint32_t m_dwNetworkUID = 0;
    uint32_t m_ExportFlags = 0;
    // The walk of CollectConnectedWayPoints that last reached the waypoint (0: none yet).
    uint32_t m_VisitWalk = 0;

    bool m_ManualFreeBox = false;
    bool m_CheckCorrect = false;
    bool m_Exportable = false;
    float m_VLRadiusFactor = 1.3f;
    float m_VLAmbientFactor = 1.0f;

private:
    void SetBit(uint32_t bit, bool on) { m_WayPointFlags = on ? (m_WayPointFlags | bit) : (m_WayPointFlags & ~bit); }
    bool ReadRecord(FILE* file);
    bool WriteRecord(FILE* file);
    void MoveKeepingFirePosition(const Vector3& newPosition);

    int32_t m_GroupID = 0;
    std::vector<std::unique_ptr<ObjectRef>> m_Links;
    uint32_t m_WayPointFlags = WAYPOINT_AUTO_FREEBOX;
    Box3 m_FreeBox{{0, 0, 0}, {0, 0, 0}};
    std::unique_ptr<FirePointInfo> m_FirePoint;
    std::string m_GameUID;
    float m_VisionLevel = 1.0f;
    std::unique_ptr<ZmfModelContext> m_ActorModel;
    std::string m_ActorModelName;
    InstanceRenderQueue m_ActorQueue;   // reset before m_ActorModel changes
};

// ---- waypoint globals ----

// Creates, groups, attaches and names a waypoint ("WayPoint_01" made unique); null with a warning when
// its editor model does not load.
WayPointObject* CreateWayPoint(World& world, const Vector3& position, int32_t group);
// The waypoints of the World in list order.
std::vector<WayPointObject*> GetWorldWayPoints(const World& world);
void RebuildWayPointUIDList();
// The list is rebuilt at its next use (a load reads IDs before the waypoints are attached).
void MarkWayPointUIDListDirty();
// The lookup by ID is made again at its next use (an ID changed without a rebuild of the list).
void MarkWayPointUIDLookupStale();
const std::vector<WayPointObject*>& GetWayPointUIDList();
WayPointObject* FindWayPointByUID(uint32_t uid);
bool IsGameUIDFree(const char* text);
void ClearWayPointGlobalLists();
void SetWayPointBatchMode(bool automaticUpdates);
// The points of "game:error_path.path", read when the first waypoint is made (empty without the file).
const std::vector<Vector3>& GetWayPointErrorPath();
bool IsWayPointBatchOn();

// Removed links while recording: (the waypoint that lost the link, its former target).
void BeginLinkRemovalRecording();
void EndLinkRemovalRecording();
const std::vector<std::pair<WayPointObject*, WayPointObject*>>& GetRemovedLinks();

// The nearest waypoint within (50, 10, 50) of the point (portals skipped when groupedOnly).
WayPointObject* FindNearestWayPoint(const Vector3& point, bool groupedOnly);
bool HasWayPointNear(const Vector3& point);
OBB GetLinkBox(const WayPointObject& a, const WayPointObject& b);

// Recomputes free boxes and vision levels for the waypoints; installed by the AI generation manager.
class IWayPointGenerator {
public:
    virtual ~IWayPointGenerator() = default;
    virtual void ComputeFreeBox(WayPointObject& wp) = 0;
    virtual void ComputeVisionLevel(WayPointObject& wp) = 0;
    // Traces a new free box around the position; false on failure.
    virtual bool TraceFreeBoxSides(WayPointObject& wp, Box3& out) = 0;
};
void SetWayPointGenerator(IWayPointGenerator* generator);

// ---- export ----

// The mission's WAYP payload over the World's waypoints.
bool ExportWayPoints(World& world, IExporter& exporter);
// Opens the WAYP chunk and writes it when at least one waypoint passes its export check; false (and
// nothing written) otherwise.
bool ExportWayPointChunk(World& world, IExporter& exporter);

} // namespace Zint

// The World's AI generation manager: the brush obstacle data every AI command prepares first, the
// waypoint link tests, the link commands with their undo records and the waypoint network builder.
//
// Long commands run under the editor's progress window, which lets the editor run meanwhile (the user
// may delete a waypoint): they hold the waypoints they walk through ObjectRefs and pass over a
// waypoint that has gone (Kernel/TaskProgress.h).
#pragma once

#include "World/AI/WayPointObject.h"
#include "World/AIWaypointTools.h"
#include "World/ObjectRef.h"
#include "World/WorldParts.h"

#include "Undo/UndoInterface.h"
#include "math/Box3.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Zint {

class ObjectClass;
class TaskProgress;
class WayPointObject;
class World;
class WorldBrush;

using WayPointPair = std::pair<WayPointObject*, WayPointObject*>;

// The agent box of the link tests: half-width 3.9, from 3 to 17 units above the sample point.
constexpr float kLinkBoxHalfWidth = 3.9f;
// A brush at least this tall (world box) is entered into the brush tables.
constexpr float kSolidBrushHeight = 3.5f;

class AIGenerationManager final : public IAIGenerationManager, public IAIWaypointTools {
public:
    AIGenerationManager();
    ~AIGenerationManager() override;

    bool IsPrepared() const override { return m_BrushesPrepared; }
    void ClearPrepared() override { m_BrushesPrepared = false; }

    // ---- brush preparation ----
    // Rebuilds the AI-ignore marks and the brush tables unless they are current.
    void EnsureBrushesUpdated();
    void UpdateBrushes(bool showProgress);
    // Brushes of each visibility area and of none, tallest first; valid while prepared.
    const std::map<ObjectClass*, std::vector<WorldBrush*>>& GetVisAreaBrushes() const { return m_VisAreaBrushes; }
    const std::vector<WorldBrush*>& GetOutsideBrushes() const { return m_OutsideBrushes; }
    // For measurements: the agent box test scans every brush of no visibility area instead of asking the
    // quadtree, however many there are.
    bool m_ScanAllBrushes = false;
    // The box tests of one free box remember the ground under corners and the boxes they answered, and
    // read ground probes from the quadtree cell under them (off: every box test asks the World anew, for
    // comparisons).
    bool m_RememberBoxTests = true;
    const std::vector<WorldBrush*>* FindVisAreaBrushes(ObjectClass* area) const;

    // ---- link tests ----
    bool IsRaisedSegmentClear(const Vector3& a, const Vector3& b) const;
    // Strictly closer than the distance, and the raised segment is clear.
    bool IsWithinLinkReach(WayPointObject* a, WayPointObject* b, float distance) const;
    // Links both ways when within reach; records nothing for undo.
    bool TryLinkWaypoints(WayPointObject* a, WayPointObject* b, float distance) const;
    bool TryLinkWaypoints(ObjectClass* a, ObjectClass* b, float distance) const override;
    bool CanLinkPoints(const Vector3& a, const Vector3& b, float halfWidth) const override;
    // Both in the set (sorted by address), or both selected without one.
    static bool CanPairWaypoints(WayPointObject* a, WayPointObject* b, const std::vector<WayPointObject*>* sortedSet);
    static bool ShareLocalNetwork(WayPointObject* a, WayPointObject* b);
    // A copy of the list when given, else the selected waypoints in selection order.
    std::vector<WayPointObject*> GetSelectedWaypoints(const std::vector<WayPointObject*>* list) const;
    bool IsLinkOverOpenGround(WayPointObject* s, WayPointObject* t) const;

    // ---- link commands ----
    void ClearOldLinks(int network, bool portalWithPortal, bool portalWithLocal);
    void ClearPortalLinks() override;
    void RemoveCommonLinks(const std::vector<WayPointObject*>* set);
    void RemoveCommonLinks() override { RemoveCommonLinks(nullptr); }
    void RemoveBlockedLinks();
    // False when stopped (the pairs found so far stay in out).
    bool FindIncorrectLinks(std::vector<WayPointPair>& out, TaskProgress* dialog);

    // ---- free boxes ----
    // Over the list, or the selection when it holds only waypoints (else false, nothing done); false
    // when stopped (the boxes done so far stay). Runs under the progress given, or its own window.
    bool GenerateFreeBoxes(const std::vector<WayPointObject*>* list, TaskProgress* progress = nullptr);
    bool GenerateFreeBoxes() override { return GenerateFreeBoxes(nullptr); }
    // A new free box for the waypoint, the default box when tracing fails; a manual box stays.
    void ComputeFreeBox(WayPointObject* waypoint);
    // The traced box around the position; false when it is unusable.
    bool TraceFreeBoxSides(const Vector3& position, Box3& out);
    // The box sized by horizontal rays against the brushes; false when a wall is closer than 4.5.
    bool ComputeStairFreeBox(const Vector3& position, Box3& out);

    // ---- fire points ----
    // Turns the selected fire points to face the nearest obstacle along the axes (no undo); false,
    // with a message, when the selection holds another kind of object.
    bool ComputeFirePointDirections();
    // Sets the selected fire points' sides to their open side, under one undo record that also gives
    // back the rotations they had before the turns given.
    void ApplyFirePointDirections(const std::map<WayPointObject*, Quaternion>* turns = nullptr);
    // Both, in this order, under the one record; nothing when the turn refuses the selection.
    void SetupFirePoints() override;

    // ---- portals and doors ----
    // Marks the portals a grenade passes (a door's, or one with a clear point); false when stopped.
    bool MarkPortals();
    // Waypoints in a doorway get a static direction; false when stopped.
    bool MarkDoorWaypoints();
    // Four opened copies of every door leaf under one undo record; false when stopped (the copies
    // made so far stay). The copies are appended to created when given.
    bool GenerateFictDoors(std::vector<ObjectClass*>* created = nullptr);

    // ---- placement ----
    // A grid of waypoints at the interval over the one selected AI area's open terrain, in the group;
    // the area is taken out. One undo record.
    std::vector<WayPointObject*> FillSelectedAreaWithWaypoints(float interval, int group) override;
    // A rectangle grown around the point over open ground, made an AI area (null when refused); undoable.
    ObjectClass* GenerateOpenZone(const Vector3& point, float step, float minimumArea, float maximumArea) override;
    // Drops the waypoints (the selection without a list) onto what is below them; undoable. False when stopped.
    bool ProjectWaypointsToGround(const std::vector<WayPointObject*>* list);
    bool ProjectWaypointsToGround() override { return ProjectWaypointsToGround(nullptr); }
    // Selects every waypoint with a game UID.
    void SelectUIDWaypoints();
    // Puts every waypoint with a game UID on what is below it; undoable. False when stopped.
    bool ProjectUIDWaypointsToGround();

    // ---- transform ----
    // Splits the links that cross seen from above at a new waypoint and relinks the touched waypoints,
    // as one undo step; returns the waypoints it created.
    std::vector<WayPointObject*> TransformWaypoints(const std::vector<WayPointObject*>* list);
    void TransformWaypoints() override { TransformWaypoints(nullptr); }

    // ---- vision levels ----
    // The light level at the waypoint; a waypoint whose level was set keeps it.
    void ComputeWaypointVisionLevel(WayPointObject* waypoint);
    // The command on the selection, when it holds only waypoints.
    void GenerateVisionLevels() override;

    // ---- networks ----
    // network -2: every local network; set null: the selected waypoints.
    void BuildWaypointNetworks(int network, bool portalWithPortal, bool portalWithLocal, float angleStep,
                               bool useSweepBox, const std::vector<WayPointObject*>* set);
    void BuildWaypointNetworks(int group, bool portalWithPortal, bool portalWithLocal, float angle,
                               bool sweepBox) override
    {
        BuildWaypointNetworks(group, portalWithPortal, portalWithLocal, angle, sweepBox, nullptr);
    }
    void SetLinkDistances(float point, float portal) override
    {
        m_PointDistance = point;
        m_PortalDistance = portal;
    }
    void CorrectSelectedWaypoints() override;
    // The user's fire point (allow partial: the fire-point switches).
    ObjectClass* CreateWayPointByRay(const Vector3& point, const Vector3& direction, bool firePoint) override;

    // The hook the manager installs for the waypoints' automatic updates.
    IWayPointGenerator* GetWayPointHook() { return &m_WayPointHook; }

    float m_PointDistance = 60.0f;
    float m_PortalDistance = 60.0f;

private:
    // Answers the waypoints' automatic free boxes and vision levels while the manager exists.
    class WayPointHook final : public IWayPointGenerator {
    public:
        explicit WayPointHook(AIGenerationManager& manager) : m_Manager(manager) {}
        void ComputeFreeBox(WayPointObject& wp) override { m_Manager.ComputeFreeBox(&wp); }
        void ComputeVisionLevel(WayPointObject& wp) override { m_Manager.ComputeWaypointVisionLevel(&wp); }
        bool TraceFreeBoxSides(WayPointObject& wp, Box3& out) override;

    private:
        AIGenerationManager& m_Manager;
    };

    WayPointHook m_WayPointHook{*this};
    bool m_BrushesPrepared = false;
    std::map<ObjectClass*, std::vector<WorldBrush*>> m_VisAreaBrushes;
    std::vector<WorldBrush*> m_OutsideBrushes;
};

// The manager of the current World (null without a World or with another kind of manager).
AIGenerationManager* GetAIGenerationManager();

// The World's brushes in list order.
std::vector<WorldBrush*> GetWorldBrushes(World& world);
// False for a brush that carries the AI-ignore mark.
bool IsBrushObstacle(const WorldBrush* brush);
// The box is free of solid brushes and colliding plants and stands on ground at its four bottom corners.
bool IsBoxStandable(const Box3& box);
// Some agent box along the segment, every 2 units from the start, fails IsBoxStandable.
bool IsSweepBlocked(const Vector3& from, const Vector3& to, float halfWidth);
inline bool IsLinkBlocked(const Vector3& from, const Vector3& to, float halfWidth)
{
    return IsSweepBlocked(from, to, halfWidth);
}
// The agent box of a sample point.
Box3 LinkAgentBox(const Vector3& p, float halfWidth);
// Whether the ground probe of the sweep finds ground under the four bottom corners of the point's agent
// box: a waypoint a few units above the floor (an area drawn above it, not projected) has none.
bool HasGroundUnderAgentBox(const Vector3& p, float halfWidth);
// Whether the line, shifted sideways by step, has open ground under it (no plant, no brush above).
bool IsOpenGroundLine(const Vector3& a, const Vector3& b, float step);
// The yaw of a direction in [0, 2 pi).
float YawOfDirection(const Vector3& direction);
// The sector of a direction angle in a table of count entries: a last partial sector takes the rest.
int LinkSectorIndex(float angle, float sectorWidth, int count);
// The angle steps the link dialogs accept.
float ClampLinkAngleStep(float degrees);

class FreeBoxTests;
// While it lives, box tests work for the free box of the waypoint: its visibility area is their home
// area, and, remembering, they keep what they found (the probe boxes of one free box share many
// corners, and some boxes come again), which holds only while the level stays as it is.
class FreeBoxTestScope {
public:
    FreeBoxTestScope(WayPointObject* waypoint, bool remember);
    ~FreeBoxTestScope();
    FreeBoxTestScope(const FreeBoxTestScope&) = delete;
    FreeBoxTestScope& operator=(const FreeBoxTestScope&) = delete;

private:
    FreeBoxTests* m_Previous;
    std::unique_ptr<FreeBoxTests> m_Own;
};

// Appends the waypoints reachable from start, start first; false when refused or stopped.
bool CollectConnectedWayPoints(std::vector<WayPointObject*>& out, WayPointObject* start, bool includePortals,
                               TaskProgress* dialog, float progressFrom, float progressTo, int progressTotal);

// ---- undo records ----

// The records' moves: attach an object that is out of the World, detach one that is in it.
void AttachIfOut(World* world, ObjectClass* object);
void DetachIfIn(World* world, ObjectClass* object);
// The object's place in its class list, -1 when it is in none.
int ObjectListIndex(const World* world, const ObjectClass* object);
// Attaches an object that is out of the World at that place of its class list (the tail when the list
// is shorter, or for -1).
void AttachIfOutAt(World* world, ObjectClass* object, int index);

// A link as an undo record keeps it: both ends held, a waypoint deleted meanwhile is passed over.
struct HeldLink {
    HeldLink(WayPointObject* a, WayPointObject* b);
    ObjectRef a, b;
};

// The manager's generation record ("Generate"): links made and removed, objects added, one object
// taken out. It owns the objects that are out of the World in its current state: the removed object
// while done, the created objects while undone.
class World_UndoGenerate final : public IUndoInterface {
public:
    World_UndoGenerate() = default;
    ~World_UndoGenerate() override;
    World_UndoGenerate(const World_UndoGenerate&) = delete;
    World_UndoGenerate& operator=(const World_UndoGenerate&) = delete;

    const char* GetName() override { return "Generate"; }
    void Undo() override;
    void Redo() override;

    void AddCreatedLink(WayPointObject* a, WayPointObject* b) { m_CreatedLinks.emplace_back(a, b); }
    void AddRemovedLink(WayPointObject* a, WayPointObject* b) { m_RemovedLinks.emplace_back(a, b); }
    void AddCreatedObject(ObjectClass* object) { m_CreatedObjects.push_back(object); }
    void SetCreatedObject(ObjectClass* object) { m_CreatedObject = object; }
    // Takes the object out of the World; the record owns it while done.
    void RemoveObject(ObjectClass* object);

    bool IsDone() const { return m_Done; }
    size_t GetNumCreatedLinks() const { return m_CreatedLinks.size(); }
    size_t GetNumRemovedLinks() const { return m_RemovedLinks.size(); }

private:
    std::vector<ObjectClass*> m_CreatedObjects;
    std::vector<HeldLink> m_CreatedLinks;
    std::vector<HeldLink> m_RemovedLinks;
    ObjectClass* m_RemovedObject = nullptr;
    ObjectClass* m_CreatedObject = nullptr;
    bool m_Done = true;
};

// The links removed between waypoints of one set ("Remove common links").
class RemoveCommonLinksUndo final : public IUndoInterface {
public:
    const char* GetName() override { return "Remove common links"; }
    void Undo() override;
    void Redo() override;
    void Add(WayPointObject* a, WayPointObject* b) { m_Pairs.emplace_back(a, b); }
    bool IsEmpty() const { return m_Pairs.empty(); }

private:
    std::vector<HeldLink> m_Pairs;
};

} // namespace Zint

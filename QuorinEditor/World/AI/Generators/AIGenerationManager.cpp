/*
 * Sorts the World's brushes into obstacle tables and answers from them whether an agent can stand
 * in a box, travel along a link or cross open ground. A preparation pass fills one table per
 * visibility area and one for brushes of no area, and marks the brushes that generation passes
 * through. The box tests read those tables and marks without building them, so a caller runs
 * EnsureBrushesUpdated first. A link sweep is a row of box tests, each of which looks for
 * obstacles and then for ground under the corners. While a FreeBoxTestScope lives, a global
 * pointer sends the box tests through its remembered answers.
 */
#include "World/AI/Generators/AIGenerationManager.h"

#include "World/AI/AIAreaDraw.h"
#include "World/AI/Generators/DoorFirePoints.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/GroundProbes.h"
#include "World/AI/Generators/LevelStats.h"
#include "World/AI/Generators/PotentialField.h"
#include "World/AI/Generators/WorkMemo.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/DoorParams.h"
#include "World/Vegetation/Vegetation.h"
#include "World/World.h"

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Visibility/QuadTree.h"

#include <algorithm>
#include <tuple>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <strings.h>

namespace Zint {

namespace {

constexpr float kPi = 3.14159265358979f;
// This mask serves both the box queries of the quadtree and the segment queries of the World. In a
// box query, mask and channel go together as a pair, here and for the visibility areas below.
constexpr uint32_t kBrushMask = 1;
constexpr unsigned kBrushChannel = 0;
constexpr uint32_t kVisAreaMask = 4;
constexpr unsigned kVisAreaChannel = 3;

// The parts of the World that a box test asks.
struct BoxTestParts {
    World* world = nullptr;
    AIGenerationManager* manager = nullptr;
    Vegetation* vegetation = nullptr;   // null while it holds no instance
    bool tree = false;
    bool areas = false;                 // the quadtree holds visibility areas
};

BoxTestParts FindBoxTestParts()
{
    BoxTestParts parts;
    parts.world = g_WorldSg;
    parts.manager = GetAIGenerationManager();
    // A missing manager also clears the world pointer, so callers need to check only parts.world
    // before they use either one.
    if (!parts.world || !parts.manager) {
        parts.world = nullptr;
        return parts;
    }
    auto* vegetation = dynamic_cast<Vegetation*>(&parts.world->GetVegetation());
    parts.vegetation = vegetation && vegetation->GetNumInstances() > 0 ? vegetation : nullptr;
    parts.tree = parts.world->HasQuadTree();
    if (parts.tree) {
        const QuadTree& tree = parts.world->GetQuadTree();
        parts.areas = tree.GetNode(tree.GetNodeCount() - 1).count[kVisAreaChannel] > 0;
    }
    return parts;
}

} // namespace

// What the box tests of one free box share while the level stays as it is: the parts of the World and
// the home area; remembering, the ground under corners, the boxes answered, the brushes the quadtree's
// entries stand for, and the ground probes' own brush lookups.
class FreeBoxTests {
public:
    // Has to run before the first IsStandable of a free box, and again once the level or the
    // waypoint changes.
    void Begin(WayPointObject* waypoint, bool remember);
    bool IsStandable(const Box3& box);

private:
    WayPointObject* m_Waypoint = nullptr;
    bool m_Remember = false;
    BoxTestParts m_Parts;
    ObjectClass* m_Home = nullptr;
    const std::vector<WorldBrush*>* m_HomeBrushes = nullptr;
    // The keys are the bits of the coordinates, three for a corner and six for a box, so an answer
    // comes back only for exactly the same position, not for one nearby.
    WorkMemo<std::array<uint32_t, 3>, bool, 2048> m_Corners;
    WorkMemo<std::array<uint32_t, 6>, bool, 2048> m_Boxes;
    WorkMemo<const QuadTreeData*, WorldBrush*, 512> m_Obstacles;   // the brush a quadtree entry stands for
    GroundProbes m_Ground;
};

namespace {

// The tests of the innermost living scope, null outside any scope. IsBoxStandable reads it on each
// call, so code between the two needs no extra parameter.
FreeBoxTests* g_FreeBoxTests = nullptr;

float BoxHeight(const Box3& box) { return box.max.y - box.min.y; }

bool IsSolidCandidate(const WorldBrush& brush, const Box3& box)
{
    // A brush 3.5 tall still counts and one 3.4 tall does not. Either flag keeps a brush out of
    // the tables whatever its height.
    return BoxHeight(box) >= kSolidBrushHeight && !brush.IsIgnoredPhysicsBody() &&
           !(brush.GetFlags1() & WBF_IGNORE_AI_GENERATOR) && !(brush.GetFlags2() & WBF2_COLLIDE_PLAYER_ONLY);
}

bool BoxesTouch(const Box3& a, const Box3& b)
{
    // The comparisons include equality, so boxes that merely share a face touch: one ending at x =
    // 5 meets one starting at x = 5. The exact solid test that follows then decides.
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Kinds of custom parameter whose brushes AI generation passes through.
bool IsPassableKind(const char* name)
{
    // Compares without regard to case. A null name matches nothing, which lets the caller pass on
    // a parameter set that is missing.
    for (const char* kind : {"Door", "Water", "Cloth", "VolumeFog"})
        if (name && strcasecmp(name, kind) == 0)
            return true;
    return false;
}

// The level statistics commands (here, so that they link wherever the manager does).
ConCommand s_PrintBrushStats("print_brush_stats", PrintBrushStats, "Print brush stats");
ConCommand s_GenerateViewDist("generate_view_dist", GenerateViewDistances, "Generate view distance");
ConCommand s_PrintSoundStats("print_sound_stats", PrintSoundStats, "Print sound stats");

} // namespace

// While the level has a manager, an area with its ShowField on paints the generation field and
// ai_genseed seeds the generators.
AIGenerationManager::AIGenerationManager()
{
    SetAIAreaFieldDraw(&DrawAreaObstacles);
    ListenToGeneratorSeed(true);
    SetWayPointGenerator(&m_WayPointHook);
}

AIGenerationManager::~AIGenerationManager()
{
    // Takes back what the constructor installed. The waypoint hook is a member holding a reference
    // to this manager, so it must not stay installed after the manager is gone.
    SetAIAreaFieldDraw(nullptr);
    ListenToGeneratorSeed(false);
    SetWayPointGenerator(nullptr);
}

std::vector<WorldBrush*> GetWorldBrushes(World& world)
{
    std::vector<WorldBrush*> out;
    world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
        if (WorldBrush* b = AsBrush(o))
            out.push_back(b);
    });
    return out;
}

AIGenerationManager* GetAIGenerationManager()
{
    World* world = g_WorldSg;
    return world ? dynamic_cast<AIGenerationManager*>(&world->GetAIGenerationManager()) : nullptr;
}

// ---- brush preparation ----

void AIGenerationManager::EnsureBrushesUpdated()
{
    // Cheap to call before every command: the work is done once, then skipped until ClearPrepared
    // drops the flag.
    if (!m_BrushesPrepared)
        UpdateBrushes(false);
}

void AIGenerationManager::UpdateBrushes(bool showProgress)
{
    // The old tables go first, even when there is no World, because their brush pointers belong to
    // the state before this pass.
    m_VisAreaBrushes.clear();
    m_OutsideBrushes.clear();
    World* world = g_WorldSg;
    if (!world) {
        // No World counts as prepared with empty tables, so EnsureBrushesUpdated does nothing more
        // until ClearPrepared is called.
        m_BrushesPrepared = true;
        return;
    }
    const std::vector<WorldBrush*> brushes = GetWorldBrushes(*world);
    // All marks are cleared here, in a loop of their own, before the later loop sets any. A door
    // marks its second leaf as well; if clearing and marking shared one loop, a second leaf
    // further down the list would lose its mark again.
    for (WorldBrush* brush : brushes) {
        brush->SetAIIgnore(false);
        Box3 box;
        brush->GetAABB(&box);
        if (!IsSolidCandidate(*brush, box))
            continue;
        if (ObjectClass* area = brush->GetVisArea())
            m_VisAreaBrushes[area].push_back(brush);
        else
            m_OutsideBrushes.push_back(brush);
    }
    // The box height decides, and the stable sort keeps brushes of equal height in World list
    // order, so the same level gives the same tables each time.
    const auto tallestFirst = [](WorldBrush* a, WorldBrush* b) {
        Box3 ba, bb;
        a->GetAABB(&ba);
        b->GetAABB(&bb);
        return BoxHeight(ba) > BoxHeight(bb);
    };
    for (auto& [area, list] : m_VisAreaBrushes)
        std::stable_sort(list.begin(), list.end(), tallestFirst);
    std::stable_sort(m_OutsideBrushes.begin(), m_OutsideBrushes.end(), tallestFirst);

    std::unique_ptr<TaskProgress> dialog;
    if (showProgress) {
        dialog = OpenTaskProgress();
        dialog->SetStatusText("Update brushes");
        dialog->SetProgress(0.0f);
    }
    // No progress call runs inside this loop but the last: the brush list cannot change under it.
    for (WorldBrush* brush : brushes) {
        // A brush with custom parameters is judged by their kinds alone; the collision and flag
        // checks of the other branch apply only to a brush without any.
        if (brush->GetNumCustomParams() > 0) {
            for (int i = 0; i < brush->GetNumCustomParams(); ++i) {
                IBrushCustomParams* params = brush->GetCustomParamsAt(i);
                const char* kind = params ? params->GetTypeName() : nullptr;
                if (!IsPassableKind(kind))
                    continue;
                brush->SetAIIgnore(true);
                // The other leaf is marked from here because it may carry no door parameters of
                // its own.
                if (strcasecmp(kind, "Door") == 0)
                    if (auto* door = dynamic_cast<DoorCustomParams*>(params))
                        if (WorldBrush* second = AsBrush(door->GetSecondDoor()))
                            second->SetAIIgnore(true);
            }
        } else if (brush->GetModel()) {
            // A model with fewer than two collision sets is passed through, as is one with either
            // flag. For example, a count of 1 marks the brush, while 2 with neither flag leaves it
            // an obstacle.
            if (brush->GetCollisionSetCount() < 2 || (brush->GetFlags1() & WBF_IGNORE_AI_GENERATOR) ||
                (brush->GetFlags2() & WBF2_COLLIDE_PLAYER_ONLY))
                brush->SetAIIgnore(true);
        }
    }
    if (dialog)
        dialog->SetProgress(100.0f);
    m_BrushesPrepared = true;
}

const std::vector<WorldBrush*>* AIGenerationManager::FindVisAreaBrushes(ObjectClass* area) const
{
    // Null means the area has no entry: none of its brushes qualified, or the tables are not
    // filled. The pointer leads into the table and is good only until the next UpdateBrushes.
    const auto it = m_VisAreaBrushes.find(area);
    return it == m_VisAreaBrushes.end() ? nullptr : &it->second;
}

bool IsBrushObstacle(const WorldBrush* brush)
{
    ZINT_ASSERT_TEXT(brush != nullptr, "brush != NULL");
    return brush && !brush->HasAIIgnore();
}

// ---- link tests ----

bool AIGenerationManager::IsRaisedSegmentClear(const Vector3& a, const Vector3& b) const
{
    World* world = g_WorldSg;
    if (!world)
        return true;
    const SegmentQueryFilter filter(true, false);
    // Both ends are lifted by 3, the height at which the agent box starts, so a sill lower than
    // that does not cut the line. Without a World nothing blocks it.
    const Vector3 up(0.0f, 3.0f, 0.0f);
    Vector3 hit;
    return !world->SegmentQuery(a + up, b + up, &hit, int(kBrushMask), false, true, 0);
}

bool AIGenerationManager::IsWithinLinkReach(WayPointObject* a, WayPointObject* b, float distance) const
{
    if (!a || !b)
        return false;
    Vector3 pa, pb;
    a->GetPosition(&pa);
    b->GetPosition(&pb);
    // The length is compared first, so a pair too far apart costs no segment query. With a
    // distance of 60, waypoints exactly 60 apart are refused.
    return (pb - pa).GetLength() < distance && IsRaisedSegmentClear(pa, pb);
}

bool AIGenerationManager::TryLinkWaypoints(WayPointObject* a, WayPointObject* b, float distance) const
{
    if (!IsWithinLinkReach(a, b, distance))
        return false;
    a->AddLink(b);
    b->AddLink(a);
    return true;
}

bool AIGenerationManager::TryLinkWaypoints(ObjectClass* a, ObjectClass* b, float distance) const
{
    // An object that is not a waypoint becomes null in the cast, and the reach test then refuses
    // it.
    return TryLinkWaypoints(dynamic_cast<WayPointObject*>(a), dynamic_cast<WayPointObject*>(b), distance);
}

bool AIGenerationManager::CanLinkPoints(const Vector3& a, const Vector3& b, float halfWidth) const
{
    return !IsLinkBlocked(a, b, halfWidth);
}

ObjectClass* AIGenerationManager::CreateWayPointByRay(const Vector3& point, const Vector3& direction, bool firePoint)
{
    // The namespace qualifier is needed: without it the name would find this method, which would
    // call itself without end.
    return Zint::CreateWayPointByRay(point, direction, firePoint);
}

bool AIGenerationManager::CanPairWaypoints(WayPointObject* a, WayPointObject* b,
                                           const std::vector<WayPointObject*>* sortedSet)
{
    if (!a || !b)
        return false;
    // Binary search relies on the set being sorted by address; in an unsorted one it can miss a
    // waypoint that is there. An empty set pairs nothing, while a null one falls back to the
    // selection.
    if (sortedSet)
        return std::binary_search(sortedSet->begin(), sortedSet->end(), a) &&
               std::binary_search(sortedSet->begin(), sortedSet->end(), b);
    return a->IsSelected() && b->IsSelected();
}

bool AIGenerationManager::ShareLocalNetwork(WayPointObject* a, WayPointObject* b)
{
    if (!a || !b)
        return false;
    // Compares the groups of the waypoints each one links to, not the groups of a and b
    // themselves. If a links to a waypoint of group 4 and b links to another of group 4, the
    // answer is true; group -1 never matches.
    const std::vector<WayPointObject*> ta = a->GetLinkTargets(), tb = b->GetLinkTargets();
    for (WayPointObject* x : ta)
        for (WayPointObject* y : tb)
            if (x->GetGroupID() == y->GetGroupID() && x->GetGroupID() != -1)
                return true;
    return false;
}

std::vector<WayPointObject*> AIGenerationManager::GetSelectedWaypoints(const std::vector<WayPointObject*>* list) const
{
    // A given list wins even when it is empty; the selection is read only for null.
    if (list)
        return *list;
    std::vector<WayPointObject*> out;
    World* world = g_WorldSg;
    if (!world)
        return out;
    ISelectionManager& selection = world->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        auto* wp = dynamic_cast<WayPointObject*>(selection.GetSelected(i));
        // Another kind of object in the selection is reported by the check and left out, so the
        // result holds no null.
        if (ZINT_CHECK_TEXT(wp != nullptr, "obj != NULL"))
            out.push_back(wp);
    }
    return out;
}

bool AIGenerationManager::IsLinkOverOpenGround(WayPointObject* s, WayPointObject* t) const
{
    if (!s || !t)
        return false;
    Vector3 ps, pt;
    s->GetPosition(&ps);
    t->GetPosition(&pt);
    // The 0.01 is both the sideways shift of the line and the spacing of its samples, so long
    // links take many ray casts.
    return IsOpenGroundLine(ps, pt, 0.01f);
}

Box3 LinkAgentBox(const Vector3& p, float w)
{
    // For a point at the origin and half-width 3.9 the box runs from -3.9 to 3.9 in x and z and
    // from 3 to 17 in y. Obstacles that stay below 3 do not touch it.
    return Box3(Vector3(p.x - w, p.y + 3.0f, p.z - w), Vector3(p.x + w, p.y + 17.0f, p.z + w));
}

namespace {

// The brush a quadtree entry of the outside lookup stands for, null when it is none or passed over.
WorldBrush* ObstacleOf(const QuadTreeData* data)
{
    WorldBrush* brush = AsBrush(static_cast<ObjectClass*>(data->m_Owner));
    return brush && !brush->HasAIIgnore() && !brush->IsIgnoredPhysicsBody() ? brush : nullptr;
}

// The box touches a solid brush (or lies inside one) or a colliding plant; obstacle(entry) gives
// ObstacleOf(entry).
template <class Obstacle>
bool TouchesObstacle(const BoxTestParts& parts, ObjectClass* home, const std::vector<WorldBrush*>* homeBrushes,
                     const Box3& box, Obstacle&& obstacle)
{
    // The home area's brushes come straight from its table without a quadtree query, and a hit
    // here ends the test early.
    if (homeBrushes)
        for (WorldBrush* brush : *homeBrushes)
            if (brush->HitTestSolidBox(box))
                return true;

    World& world = *parts.world;
    const AIGenerationManager& manager = *parts.manager;
    if (parts.areas) {
        QuadTreeData* areas[32];
        const int n = world.GetQuadTree().QueryBoxByMask(box, areas, 32, kVisAreaChannel, kVisAreaMask);
        for (int i = 0; i < n; ++i) {
            // The box can reach into neighbouring areas, so their brushes count too. The home area
            // is passed over because its table was walked above.
            auto* area = static_cast<ObjectClass*>(areas[i]->m_Owner);
            if (!area || area == home)
                continue;
            if (const auto* list = manager.FindVisAreaBrushes(area))
                for (WorldBrush* brush : *list)
                    if (!brush->IsIgnoredPhysicsBody() && brush->HitTestSolidBox(box))
                        return true;
        }
    }

    const std::vector<WorldBrush*>& outside = manager.GetOutsideBrushes();
    // From ten brushes on, the quadtree narrows the candidates. A shorter table, a World without a
    // tree or the measuring switch leads to the plain walk, where the box overlap check spares
    // most exact tests.
    if (outside.size() >= 10 && parts.tree && !manager.m_ScanAllBrushes) {
        QuadTreeData* found[1024];
        const int n = world.GetQuadTree().QueryBoxByMask(box, found, 1024, kBrushChannel, kBrushMask);
        for (int i = 0; i < n; ++i)
            if (WorldBrush* brush = obstacle(found[i]); brush && brush->HitTestSolidBox(box))
                return true;
    } else {
        for (WorldBrush* brush : outside) {
            Box3 bb;
            brush->GetAABB(&bb);
            if (BoxesTouch(bb, box) && brush->HitTestSolidBox(box))
                return true;
        }
    }

    if (parts.vegetation) {
        Vegetation::Instance* found[256];
        const int n = parts.vegetation->FindInstancesInBox(box, found, 256, VEG_PHYS_COLLIDE);
        for (int i = 0; i < n; ++i)
            if (found[i] && found[i]->IntersectsBox(box))
                return true;
    }
    return false;
}

// Free of obstacles, with ground under each bottom corner as probe(corner) finds it. An inside-out box
// holds no point, so no agent stands in it: a side search sees it as it sees a box across a wall.
template <class Obstacle, class Probe>
bool IsStandableBox(const BoxTestParts& parts, ObjectClass* home, const std::vector<WorldBrush*>* homeBrushes,
                    const Box3& box, Obstacle&& obstacle, Probe&& probe)
{
    // Obstacles are tested before ground, so a blocked box costs no probes.
    if (box.IsEmpty() || TouchesObstacle(parts, home, homeBrushes, box, obstacle))
        return false;
    const Vector3 corners[4] = {{box.min.x, box.min.y, box.min.z},
                                {box.max.x, box.min.y, box.max.z},
                                {box.min.x, box.min.y, box.max.z},
                                {box.max.x, box.min.y, box.min.z}};
    const SegmentQueryFilter filter(true, false);
    for (const Vector3& corner : corners)
        if (!probe(corner))
            return false;
    return true;
}

bool IsGroundHit(bool found, const Vector3& hit, const Vector3& corner)
{
    // The limit is 8 units from the corner, although the probe reaches 10 below it. Agent box
    // corners lie 3 above the sample point: with the floor at the point the distance is 3 and
    // passes, with the floor 5 below it is 8 and fails.
    return found && (hit - corner).GetSquaredLength() < 64.0f;
}

// The ground probe that asks the World itself.
auto WorldGround(World& world)
{
    return [&world](const Vector3& corner) {
        Vector3 hit;
        const bool found = world.SegmentQuery(corner + Vector3(0.0f, 4.0f, 0.0f), corner - Vector3(0.0f, 10.0f, 0.0f),
                                              &hit, int(kBrushMask), true, false, 0);
        return IsGroundHit(found, hit, corner);
    };
}

} // namespace

void FreeBoxTests::Begin(WayPointObject* waypoint, bool remember)
{
    m_Waypoint = waypoint;
    m_Remember = remember;
    m_Parts = FindBoxTestParts();
    m_Home = waypoint ? waypoint->GetVisArea() : nullptr;
    m_HomeBrushes = m_Home && m_Parts.manager ? m_Parts.manager->FindVisAreaBrushes(m_Home) : nullptr;
    // The memo keys hold only coordinates or entry addresses, nothing about the waypoint or the
    // level. Answers kept from an earlier free box would be taken for this one's, so all memos
    // restart.
    m_Corners.Restart();
    m_Boxes.Restart();
    m_Obstacles.Restart();
    m_Ground.Restart(m_Parts.world);
}

bool FreeBoxTests::IsStandable(const Box3& box)
{
    if (!m_Remember) {
        // Every test anew, as without a free box: only the home area is the waypoint's.
        const BoxTestParts parts = FindBoxTestParts();
        if (!parts.world)
            return false;
        ObjectClass* home = m_Waypoint ? m_Waypoint->GetVisArea() : nullptr;
        return IsStandableBox(parts, home, home ? parts.manager->FindVisAreaBrushes(home) : nullptr, box,
                              &ObstacleOf, WorldGround(*parts.world));
    }
    if (!m_Parts.world)
        return false;
    // Turns the lookups into memoized ones with the same signatures as the plain versions, so both
    // modes run the same IsStandableBox.
    const auto obstacle = [&](const QuadTreeData* data) {
        return m_Obstacles.Get(data, HashAddress(data), [data] { return ObstacleOf(data); });
    };
    const auto ground = [&](const Vector3& corner) {
        const auto key = FloatBits<3>(&corner);
        return m_Corners.Get(key, HashBits(key), [&] {
            Vector3 hit;
            const bool found =
                m_Ground.Query(corner + Vector3(0.0f, 4.0f, 0.0f), corner - Vector3(0.0f, 10.0f, 0.0f), &hit);
            return IsGroundHit(found, hit, corner);
        });
    };
    // The memos are layered: a repeated box is answered at once, and a new box that shares corners
    // or brushes with earlier ones still reuses those parts.
    const auto key = FloatBits<6>(&box);
    return m_Boxes.Get(key, HashBits(key),
                       [&] { return IsStandableBox(m_Parts, m_Home, m_HomeBrushes, box, obstacle, ground); });
}

FreeBoxTestScope::FreeBoxTestScope(WayPointObject* waypoint, bool remember) : m_Previous(g_FreeBoxTests)
{
    // One set of memos serves every free box (they restart cheaply); a scope inside another gets its own.
    static FreeBoxTests s_Tests;
    FreeBoxTests* tests = &s_Tests;
    if (m_Previous) {
        m_Own = std::make_unique<FreeBoxTests>();
        tests = m_Own.get();
    }
    tests->Begin(waypoint, remember);
    g_FreeBoxTests = tests;
}

// Scopes have to end in the reverse order of their creation, as local variables do. The pointer is
// restored before m_Own is destroyed, so it never points at tests that are gone.
FreeBoxTestScope::~FreeBoxTestScope() { g_FreeBoxTests = m_Previous; }

bool IsBoxStandable(const Box3& box)
{
    // Inside a scope the home area is that of the scope's waypoint, wherever the box lies; outside
    // one it is looked up from the box.
    if (FreeBoxTests* tests = g_FreeBoxTests)
        return tests->IsStandable(box);
    const BoxTestParts parts = FindBoxTestParts();
    if (!parts.world)
        return false;
    World& world = *parts.world;
    // The area is looked up 5 above the centre of the box. For an agent box over a point at height
    // 0, which spans 3 to 17, the centre is at 10 and the lookup at 15.
    const Vector3 centre = (box.min + box.max) * 0.5f;
    ObjectClass* home = world.FindVisAreaAt(centre + Vector3(0.0f, 5.0f, 0.0f));
    return IsStandableBox(parts, home, home ? parts.manager->FindVisAreaBrushes(home) : nullptr, box,
                          &ObstacleOf, WorldGround(world));
}

bool HasGroundUnderAgentBox(const Vector3& p, float w)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    // Repeats only the ground half of IsBoxStandable, with the same corners and probe, so a caller
    // can tell missing ground from an obstacle. It asks the World directly, even inside a scope.
    const Box3 box = LinkAgentBox(p, w);
    const Vector3 corners[4] = {{box.min.x, box.min.y, box.min.z},
                                {box.max.x, box.min.y, box.max.z},
                                {box.min.x, box.min.y, box.max.z},
                                {box.max.x, box.min.y, box.min.z}};
    const auto ground = WorldGround(*world);
    return std::all_of(std::begin(corners), std::end(corners), ground);
}

bool IsSweepBlocked(const Vector3& from, const Vector3& to, float w)
{
    // Both ends and boxes evenly between them, at most 2 apart, always counted from the same end: a
    // link is blocked or clear whichever of its waypoints it is tested from (the builder tests it from
    // one, the network test from both).
    const bool swap = std::tie(to.x, to.y, to.z) < std::tie(from.x, from.y, from.z);
    const Vector3& a = swap ? to : from;
    const Vector3& b = swap ? from : to;
    const float length = (b - a).GetLength();
    constexpr float kMaxSweepBoxes = 65536.0f;
    // The negated comparison also catches a length that is not a number, and the limit of 131072
    // units keeps the conversion to int below in range.
    if (!(length / 2.0f < kMaxSweepBoxes))
        return true;   // no link is that long (or the length is not a number)
    // A zero-length sweep tests the one box there.
    const int steps = int(std::ceil(length / 2.0f));
    for (int i = 0; i <= steps; ++i) {
        const Vector3 p = steps > 0 ? a + (b - a) * (float(i) / float(steps)) : a;
        if (!IsBoxStandable(LinkAgentBox(p, w)))
            return true;
    }
    return false;
}

bool IsOpenGroundLine(const Vector3& a, const Vector3& b, float step)
{
    World* world = g_WorldSg;
    const Vector3 d = b - a;
    const float length = d.GetLength();
    // With no World, no length or no positive step there is nothing to sample, and the line counts
    // as open.
    if (!world || length <= 0.0f || !(step > 0.0f))
        return true;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    Vector3 side = d.Cross(up);
    side.NormalizeSafe();
    const Vector3 o = side * step;
    const float f = step / length;
    auto* vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation());
    // The step decides the number of samples: refuse more than a long line needs.
    constexpr int kMaxSamples = 1 << 20;
    int samples = 0;
    // Samples lie one step apart: a line of 50 with step 0.01 advances t by 0.0002, about 5000
    // samples. The start is sampled, while t stops short of 1.
    for (float t = 0.0f; t < 1.0f && samples < kMaxSamples; t += f, ++samples) {
        const Vector3 s = a + d * t + o;
        const Vector3 top = s + up * 1000.0f;
        // Each sample looks down a whole column from 1000 above the line, so a plant or brush
        // overhead closes the line just as one standing on it does.
        if (vegetation && vegetation->GetNumInstances() > 0) {
            VegetationRayHit hit;
            if (vegetation->RayCast(top, -up, 10000000.0f, std::numeric_limits<float>::max(), &hit, true, true, true,
                                    nullptr))
                return false;
        }
        // A fixed reach down: the view's pick ray, whose length follows the camera, may stop short.
        Vector3 hit;
        if (world->SegmentQuery(top, s - up * 1000.0f, &hit, 0x201, false, false, 0))
            return false;
    }
    return true;
}

float YawOfDirection(const Vector3& direction)
{
    const float a = std::atan2(direction.x, -direction.z);
    // Direction -z gives 0, -x gives half pi, +z gives pi and +x gives one and a half pi: atan2
    // returns half pi for +x, and 2 pi minus that is the result.
    return a <= 0.0f ? -a : 2.0f * kPi - a;
}

int LinkSectorIndex(float angle, float sectorWidth, int count)
{
    if (count <= 0)
        return 0;
    const float raw = sectorWidth > 0.0f ? angle / sectorWidth : 0.0f;
    if (!(raw >= 0.0f))
        return 0;
    // With sectors of 50 degrees and 7 entries, an angle of 120 falls into sector 2, while 355
    // gives 7.1 and is held to 6, the last one. Negative or non-number angles have already gone to
    // sector 0.
    return std::min(int(raw), count - 1);
}

float ClampLinkAngleStep(float degrees)
{
    // Written as a negation so that a value that is not a number also becomes 5. A step of 3 gives
    // 5 and one of 120 gives 90.
    if (!(degrees >= 5.0f))
        return 5.0f;
    return std::min(degrees, 90.0f);
}

} // namespace Zint

#include "World/AI/Generators/AIGenerationManager.h"

#include "World/AI/AIAreaDraw.h"
#include "World/AI/Generators/DoorFirePoints.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/LevelStats.h"
#include "World/AI/Generators/PotentialField.h"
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
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <strings.h>

namespace Zint {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kBrushMask = 1;
constexpr unsigned kBrushChannel = 0;
constexpr uint32_t kVisAreaMask = 4;
constexpr unsigned kVisAreaChannel = 3;

WayPointObject* g_FreeBoxWaypoint = nullptr;

// Ground probes under box corners by the corners' bits, open addressing; full, it stops remembering.
class GroundMemo {
public:
    bool on = false;
    void Restart()
    {
        if (++m_Generation == 0) {
            for (Slot& s : m_Slots)
                s.generation = 0;
            m_Generation = 1;
        }
        m_Used = 0;
    }
    template <class Probe> bool Get(const Vector3& corner, Probe&& probe)
    {
        uint32_t key[3];
        std::memcpy(key, &corner.x, sizeof(float));
        std::memcpy(key + 1, &corner.y, sizeof(float));
        std::memcpy(key + 2, &corner.z, sizeof(float));
        uint32_t h = (key[0] * 0x9E3779B1u) ^ (key[1] * 0x85EBCA77u) ^ (key[2] * 0xC2B2AE3Du);
        h ^= h >> 15;
        for (uint32_t i = 0;; ++i) {
            Slot& s = m_Slots[(h + i) & (kSlots - 1)];
            if (s.generation != m_Generation) {
                const bool grounded = probe();
                if (m_Used < kSlots / 2) {
                    s = {{key[0], key[1], key[2]}, m_Generation, grounded};
                    ++m_Used;
                }
                return grounded;
            }
            if (s.key[0] == key[0] && s.key[1] == key[1] && s.key[2] == key[2])
                return s.grounded;
        }
    }

private:
    static constexpr uint32_t kSlots = 2048;
    struct Slot {
        uint32_t key[3];
        uint32_t generation;
        bool grounded;
    };
    std::array<Slot, kSlots> m_Slots{};
    uint32_t m_Generation = 0;
    uint32_t m_Used = 0;
};
GroundMemo g_GroundMemo;

float BoxHeight(const Box3& box) { return box.max.y - box.min.y; }

bool IsSolidCandidate(const WorldBrush& brush, const Box3& box)
{
    return BoxHeight(box) >= kSolidBrushHeight && !brush.IsIgnoredPhysicsBody() &&
           !(brush.GetFlags1() & WBF_IGNORE_AI_GENERATOR) && !(brush.GetFlags2() & WBF2_COLLIDE_PLAYER_ONLY);
}

bool BoxesTouch(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Kinds of custom parameter whose brushes AI generation passes through.
bool IsPassableKind(const char* name)
{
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

void SetFreeBoxWaypoint(WayPointObject* waypoint) { g_FreeBoxWaypoint = waypoint; }

void SetFreeBoxGroundMemo(bool on)
{
    g_GroundMemo.on = on;
    if (on)
        g_GroundMemo.Restart();
}

// ---- brush preparation ----

void AIGenerationManager::EnsureBrushesUpdated()
{
    if (!m_BrushesPrepared)
        UpdateBrushes(false);
}

void AIGenerationManager::UpdateBrushes(bool showProgress)
{
    m_VisAreaBrushes.clear();
    m_OutsideBrushes.clear();
    World* world = g_WorldSg;
    if (!world) {
        m_BrushesPrepared = true;
        return;
    }
    const std::vector<WorldBrush*> brushes = GetWorldBrushes(*world);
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
        if (brush->GetNumCustomParams() > 0) {
            for (int i = 0; i < brush->GetNumCustomParams(); ++i) {
                IBrushCustomParams* params = brush->GetCustomParamsAt(i);
                const char* kind = params ? params->GetTypeName() : nullptr;
                if (!IsPassableKind(kind))
                    continue;
                brush->SetAIIgnore(true);
                if (strcasecmp(kind, "Door") == 0)
                    if (auto* door = dynamic_cast<DoorCustomParams*>(params))
                        if (WorldBrush* second = AsBrush(door->GetSecondDoor()))
                            second->SetAIIgnore(true);
            }
        } else if (brush->GetModel()) {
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
    return TryLinkWaypoints(dynamic_cast<WayPointObject*>(a), dynamic_cast<WayPointObject*>(b), distance);
}

bool AIGenerationManager::CanLinkPoints(const Vector3& a, const Vector3& b, float halfWidth) const
{
    return !IsLinkBlocked(a, b, halfWidth);
}

ObjectClass* AIGenerationManager::CreateWayPointByRay(const Vector3& point, const Vector3& direction, bool firePoint)
{
    return Zint::CreateWayPointByRay(point, direction, firePoint);
}

bool AIGenerationManager::CanPairWaypoints(WayPointObject* a, WayPointObject* b,
                                           const std::vector<WayPointObject*>* sortedSet)
{
    if (!a || !b)
        return false;
    if (sortedSet)
        return std::binary_search(sortedSet->begin(), sortedSet->end(), a) &&
               std::binary_search(sortedSet->begin(), sortedSet->end(), b);
    return a->IsSelected() && b->IsSelected();
}

bool AIGenerationManager::ShareLocalNetwork(WayPointObject* a, WayPointObject* b)
{
    if (!a || !b)
        return false;
    const std::vector<WayPointObject*> ta = a->GetLinkTargets(), tb = b->GetLinkTargets();
    for (WayPointObject* x : ta)
        for (WayPointObject* y : tb)
            if (x->GetGroupID() == y->GetGroupID() && x->GetGroupID() != -1)
                return true;
    return false;
}

std::vector<WayPointObject*> AIGenerationManager::GetSelectedWaypoints(const std::vector<WayPointObject*>* list) const
{
    if (list)
        return *list;
    std::vector<WayPointObject*> out;
    World* world = g_WorldSg;
    if (!world)
        return out;
    ISelectionManager& selection = world->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        auto* wp = dynamic_cast<WayPointObject*>(selection.GetSelected(i));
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
    return IsOpenGroundLine(ps, pt, 0.01f);
}

Box3 LinkAgentBox(const Vector3& p, float w)
{
    return Box3(Vector3(p.x - w, p.y + 3.0f, p.z - w), Vector3(p.x + w, p.y + 17.0f, p.z + w));
}

bool IsBoxStandable(const Box3& box)
{
    World* world = g_WorldSg;
    AIGenerationManager* manager = GetAIGenerationManager();
    // An inside-out box holds no point, so no agent stands in it: a side search sees it as it sees a box
    // across a wall, whichever way the brushes are looked up.
    if (!world || !manager || box.IsEmpty())
        return false;
    const Vector3 centre = (box.min + box.max) * 0.5f;
    ObjectClass* home = g_FreeBoxWaypoint ? g_FreeBoxWaypoint->GetVisArea()
                                          : world->FindVisAreaAt(centre + Vector3(0.0f, 5.0f, 0.0f));
    if (home)
        if (const auto* list = manager->FindVisAreaBrushes(home))
            for (WorldBrush* brush : *list)
                if (brush->HitTestBox(box))
                    return false;

    const bool tree = world->HasQuadTree();
    if (tree) {
        QuadTreeData* areas[32];
        const int n = world->GetQuadTree().QueryBoxByMask(box, areas, 32, kVisAreaChannel, kVisAreaMask);
        for (int i = 0; i < n; ++i) {
            auto* area = static_cast<ObjectClass*>(areas[i]->m_Owner);
            if (!area || area == home)
                continue;
            if (const auto* list = manager->FindVisAreaBrushes(area))
                for (WorldBrush* brush : *list)
                    if (!brush->IsIgnoredPhysicsBody() && brush->HitTestBox(box))
                        return false;
        }
    }

    const std::vector<WorldBrush*>& outside = manager->GetOutsideBrushes();
    if (outside.size() >= 10 && tree && !manager->m_ScanAllBrushes) {
        static std::vector<QuadTreeData*> s_Found(1024);
        const int n = world->GetQuadTree().QueryBoxByMask(box, s_Found.data(), 1024, kBrushChannel, kBrushMask);
        for (int i = 0; i < n; ++i) {
            WorldBrush* brush = AsBrush(static_cast<ObjectClass*>(s_Found[size_t(i)]->m_Owner));
            if (!brush || brush->HasAIIgnore() || brush->IsIgnoredPhysicsBody())
                continue;
            if (brush->HitTestBox(box))
                return false;
        }
    } else {
        for (WorldBrush* brush : outside) {
            Box3 bb;
            brush->GetAABB(&bb);
            if (BoxesTouch(bb, box) && brush->HitTestBox(box))
                return false;
        }
    }

    if (auto* vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation()); vegetation && vegetation->GetNumInstances() > 0) {
        Vegetation::Instance* found[256];
        const int n = vegetation->FindInstancesInBox(box, found, 256, VEG_PHYS_COLLIDE);
        for (int i = 0; i < n; ++i)
            if (found[i] && found[i]->IntersectsBox(box))
                return false;
    }

    const Vector3 corners[4] = {{box.min.x, box.min.y, box.min.z},
                                {box.max.x, box.min.y, box.max.z},
                                {box.min.x, box.min.y, box.max.z},
                                {box.max.x, box.min.y, box.min.z}};
    const SegmentQueryFilter filter(true, false);
    const auto grounded = [&](const Vector3& corner) {
        Vector3 hit;
        return world->SegmentQuery(corner + Vector3(0.0f, 4.0f, 0.0f), corner - Vector3(0.0f, 10.0f, 0.0f), &hit,
                                   int(kBrushMask), true, false, 0) &&
               (hit - corner).GetSquaredLength() < 64.0f;
    };
    for (const Vector3& corner : corners)
        if (!(g_GroundMemo.on ? g_GroundMemo.Get(corner, [&] { return grounded(corner); }) : grounded(corner)))
            return false;
    return true;
}

bool IsSweepBlocked(const Vector3& from, const Vector3& to, float w)
{
    const float length = (to - from).GetLength();
    // A zero-length sweep tests the one box at the start.
    const float step = length > 0.0f ? 2.0f / length : 2.0f;
    for (float t = 0.0f; t < 1.0f; t += step) {
        const Vector3 p = from + (to - from) * t;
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
    for (float t = 0.0f; t < 1.0f && samples < kMaxSamples; t += f, ++samples) {
        const Vector3 s = a + d * t + o;
        const Vector3 top = s + up * 1000.0f;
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
    return a <= 0.0f ? -a : 2.0f * kPi - a;
}

int LinkSectorIndex(float angle, float sectorWidth, int count)
{
    if (count <= 0)
        return 0;
    const float raw = sectorWidth > 0.0f ? angle / sectorWidth : 0.0f;
    if (!(raw >= 0.0f))
        return 0;
    return std::min(int(raw), count - 1);
}

float ClampLinkAngleStep(float degrees)
{
    if (!(degrees >= 5.0f))
        return 5.0f;
    return std::min(degrees, 90.0f);
}

} // namespace Zint

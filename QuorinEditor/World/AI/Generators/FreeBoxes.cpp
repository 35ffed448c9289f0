// Free boxes: the traced box grown side by side under the agent box test, the stair box sized by
// rays, the default box when either fails, and the command over a list or the selection.
#include "World/AI/Generators/FreeBoxes.h"

#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/LevelTask.h"
#include "World/World.h"

#include "Kernel/TaskProgress.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Sixteen level directions around a full turn, sines for x and cosines for z; entry 4, a quarter
// turn, points along plus x to within rounding.
struct StairDirections {
    float sines[16] = {}, cosines[16] = {};
    bool filled = false;
};

const StairDirections& GetStairDirections()
{
    static StairDirections s_Table;
    if (!s_Table.filled) {
        int i = 0;
        // The angle is summed in float, so sixteen steps may end just short of a full turn; i < 16
        // keeps a seventeenth entry from being written past the arrays.
        for (float angle = 0.0f; double(angle) < kTwoPi && i < 16; angle += float(kTwoPi / 16.0), ++i) {
            s_Table.sines[i] = std::sin(angle);
            s_Table.cosines[i] = std::cos(angle);
        }
        s_Table.filled = true;
    }
    return s_Table;
}

bool IsInsideOut(const Box3& b) { return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z; }

} // namespace

// Hands the traced box back and leaves the waypoint's own box alone, without asking whether that
// box is manual. The scope has to last through the trace, because the box test itself receives
// only a box.
bool AIGenerationManager::WayPointHook::TraceFreeBoxSides(WayPointObject& wp, Box3& out)
{
    m_Manager.EnsureBrushesUpdated();
    const FreeBoxTestScope scope(&wp, m_Manager.m_RememberBoxTests);
    Vector3 p;
    wp.GetPosition(&p);
    return m_Manager.TraceFreeBoxSides(p, out);
}

bool AIGenerationManager::TraceFreeBoxSides(const Vector3& p, Box3& out)
{
    // If boxes pass up to a half-width of 30, the search tries 100, 50 and 25, then bisects to
    // about 29.98, and half becomes 27.98. Where no box passes the extent is 0, half is -2 and the
    // position is refused.
    const float half = TraceFreeExtent(100.0f, 1.0f, &IsBoxStandable, SquareProbe{p}) - 2.0f;
    if (half <= 0.0f)
        return false;
    Box3 b = MakeSquareProbeBox(p, half);
    // Each side is searched from the box the earlier sides left, so plus x claims contested room
    // first. A side without room moves in by about 2, which may make room for another, so a second
    // pass tries all four again.
    for (int pass = 0; pass < 2; ++pass) {
        Box3 probe = b;
        probe.max.x += TraceFreeExtent(100.0f, 10.0f, &IsBoxStandable, SideProbe{probe, FreeBoxSide::PlusX}) - 2.0f;
        probe.max.z += TraceFreeExtent(100.0f, 5.0f, &IsBoxStandable, SideProbe{probe, FreeBoxSide::PlusZ}) - 2.0f;
        probe.min.x -= TraceFreeExtent(100.0f, 5.0f, &IsBoxStandable, SideProbe{probe, FreeBoxSide::MinusX}) - 2.0f;
        probe.min.z -= TraceFreeExtent(100.0f, 5.0f, &IsBoxStandable, SideProbe{probe, FreeBoxSide::MinusZ}) - 2.0f;
        b = probe;
    }
    // A side pulled in past the position (a search that found nothing on it) leaves no box that holds it.
    if (IsInsideOut(b) || p.x < b.min.x || p.x > b.max.x || p.z < b.min.z || p.z > b.max.z)
        return false;
    // Each axis's margin from its own extent; a margin stops at the position, so the box always holds it
    // and never reaches nearer a solid than the waypoint stands.
    const float mx = std::min(0.35f * (b.max.x - b.min.x), 2.5f);
    const float mz = std::min(0.35f * (b.max.z - b.min.z), 2.5f);
    // Lowering the bottom by 6 takes it from 2 above the position to 4 below, so the box can hold
    // the position in height. With min.x at 9, a margin of 2.5 and the position at 10, the 11.5 is
    // cut back to 10.
    out = Box3(Vector3(std::min(b.min.x + mx, p.x), b.min.y - 6.0f, std::min(b.min.z + mz, p.z)),
               Vector3(std::max(b.max.x - mx, p.x), b.max.y, std::max(b.max.z - mz, p.z)));
    return true;
}

bool AIGenerationManager::ComputeStairFreeBox(const Vector3& p, Box3& out)
{
    const StairDirections& table = GetStairDirections();
    // With no World or no hit this stays at the ray length, giving a half-width of 95.5.
    float nearest = 100.0f;
    if (World* world = g_WorldSg) {
        for (float h : {14.0f, 16.0f, 18.0f}) {
            for (int i = 0; i < 16; ++i) {
                const Vector3 s(p.x, p.y + h, p.z);
                const Vector3 e = s + Vector3(table.sines[i], 0.0f, table.cosines[i]) * 100.0f;
                // Not passed to the query: it is in force while it lives, so it must be declared
                // before the call.
                const SegmentQueryFilter filter(true, false);
                Vector3 hit;
                if (!world->SegmentQuery(s, e, &hit, 1, false, true, 0))
                    continue;
                nearest = std::min(nearest, std::hypot(hit.x - s.x, hit.z - s.z));
            }
        }
    }
    // The nearest hit of all rays sets all four sides: 30 away gives a half-width of 25.5. A hit
    // at 3 gives -1.5, which turns the box inside out and makes the result false.
    const float w = nearest - 4.5f;
    out = Box3(Vector3(p.x - w, p.y - 6.0f, p.z - w), Vector3(p.x + w, p.y + 20.0f, p.z + w));
    return !IsInsideOut(out);
}

void AIGenerationManager::ComputeFreeBox(WayPointObject* waypoint)
{
    if (!waypoint)
        return;
    EnsureBrushesUpdated();
    const FreeBoxTestScope scope(waypoint, m_RememberBoxTests);
    Vector3 p;
    waypoint->GetPosition(&p);
    if (waypoint->IsManualFreeBox())
        return;
    Box3 box;
    if (waypoint->GetWayPointFlags() & WAYPOINT_STAIR_FREEBOX) {
        if (ComputeStairFreeBox(p, box))
            waypoint->SetFreeBox(box);
        else
            waypoint->GetDefaultFreeBox();
        return;
    }
    if (TraceFreeBoxSides(p, box) && box.ContainsPoint(p))
        waypoint->SetFreeBox(box);
    else
        waypoint->GetDefaultFreeBox();
}

// A null list means the selection, and one selected object that is not a waypoint refuses the
// command before any box changes. An empty list succeeds. Stopping returns false, but boxes
// already set stay.
bool AIGenerationManager::GenerateFreeBoxes(const std::vector<WayPointObject*>* list, TaskProgress* progress)
{
    EnsureBrushesUpdated();
    std::vector<WayPointObject*> work;
    if (list) {
        work = *list;
    } else if (World* world = g_WorldSg) {
        ISelectionManager& selection = world->GetSelectionManager();
        for (int i = 0; i < selection.GetNumSelected(); ++i) {
            ObjectClass* object = selection.GetSelected(i);
            if (!object || object->GetClassID() != OBJ_CLASSID_WAYPOINT)
                return false;
            work.push_back(static_cast<WayPointObject*>(object));
        }
    }
    std::unique_ptr<LevelTask> own = progress ? std::make_unique<LevelTask>(progress) : std::make_unique<LevelTask>();
    LevelTask& task = *own;
    task.HoldAll(work);
    TaskProgress* dialog = task.Progress();
    dialog->SetStatusText("Generating free box...");
    dialog->SetProgress(0.0f);
    const size_t n = task.GetNumObjects();
    for (size_t i = 0; i < n; ++i) {
        // A waypoint deleted while the window ran is passed over.
        if (WayPointObject* wp = task.Get<WayPointObject>(i))
            ComputeFreeBox(wp);
        // Shows the share before this waypoint: four waypoints give 0, 25, 50 and 75, and the 100
        // follows the loop.
        dialog->SetProgress(float(i) / float(n) * 100.0f);
        if (dialog->IsStopped())
            return false;
    }
    if (n > 0)
        dialog->SetProgress(100.0f);
    return true;
}

} // namespace Zint

// The smart generator's driver and its generation pass, and the "Select" command of its rollout.
#include "World/AI/Generators/SmartGenerator.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/PointGenerators.h"
#include "World/AI/Generators/SmartGenerationUndo.h"
#include "World/AI/WayPointObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include <cstdio>
#include <memory>

namespace Zint {

namespace {

// The dialog is optional for the generation pass, so this helper and the next do nothing on null
// and the pass can run without a window.
void Status(TaskProgress* dialog, const char* text, float percent)
{
    if (!dialog)
        return;
    dialog->SetStatusText(text);
    dialog->SetProgress(percent);
}

void Row(TaskProgress* dialog, int row, const char* caption, const char* value)
{
    if (!dialog)
        return;
    dialog->SetLabel(row, caption);
    dialog->SetValue(row, value);
}

bool Stopped(TaskProgress* dialog) { return dialog && dialog->IsStopped(); }

} // namespace

// Fills the three lists in a fixed order: obstacles first, since the point generator, the doors
// and the fire points all work from them, then waypoints, doors and fires. It never tests for a
// stop itself and still returns true after one, so the caller has to look at the dialog before
// using the lists.
bool GenerateAreaPoints(TaskProgress* dialog, AIAreaObject* area, const SmartGenerationOptions& options,
                        std::vector<Vector3>& generated, std::vector<Vector3>& doors,
                        std::vector<FirePointCandidate>& fires)
{
    if (!area)
        return false;
    if (dialog)
        dialog->SetLabel(1, options.Outdoor ? "OutDoor generation" : "InDoor generation");
    // This leaves before the three lists are touched, so on false they still hold whatever the
    // caller passed in.
    if (options.SimpleGeneration)
        return false;
    const bool path = (area->GetAreaFlags() & AIAREA_PATH) != 0;

    Status(dialog, "Create obstacles...", 0.0f);
    // Declared before the generator that is built on it, so it is also destroyed after it.
    AreaObstacles obstacles;
    obstacles.Build(area, options);
    Status(dialog, "Create obstacles...", 100.0f);
    char text[96];
    std::snprintf(text, sizeof text, "%d / %d", int(obstacles.m_Brushes.size()), int(obstacles.m_Segments.size()));
    Row(dialog, 2, "Brush/segments obstacles:", text);
    std::snprintf(text, sizeof text, "%d", int(obstacles.m_Plants.size()));
    Row(dialog, 3, "Vegetation obstacles:", text);
    std::snprintf(text, sizeof text, "%f", double(obstacles.m_TotalArea));
    Row(dialog, 4, "Total area:", text);

    generated.clear();
    std::vector<WayPointObject*> initial;
    // GenerateSmartWaypoints takes the waypoints to be replaced out of the World before this pass,
    // so the collection has to come after that step.
    CollectAreaWaypoints(area, initial, options.Outdoor);
    std::snprintf(text, sizeof text, "%d", int(initial.size()));
    Row(dialog, 5, "Initial waypoints:", text);

    // A path area is generated along its outline and gets neither doors nor fire points; other
    // areas are generated against the obstacle set.
    std::unique_ptr<IGenerator> generator;
    if (path)
        generator = std::make_unique<PathGenerator>(AreaWorldPolyline(*area), area->m_WpRadius, initial, options);
    else
        generator = std::make_unique<Generator>(obstacles, initial, options);

    Status(dialog, "Generating waypoints...", 0.0f);
    generated.clear();
    // With an automatic count the generator gets the upper bound of 20000 instead of Number. With
    // GenerateWayPoint off the list stays empty and doors or fire points can still be made.
    if (options.GenerateWayPoint)
        generator->Generate(dialog, options.AutoGenerationNumber ? kMaxGeneratedWaypoints : options.Number, generated);
    Status(dialog, "Generating waypoints...", 100.0f);

    // Cleared even when the step is skipped, so a reused list brings no points over from an
    // earlier area.
    doors.clear();
    if (options.GenerateDoorWaypoint && !path) {
        Status(dialog, "Generating doors waypoints...", 0.0f);
        GenerateDoorPoints(obstacles, dialog);
        doors = obstacles.m_DoorPoints;
        Status(dialog, "Generating doors waypoints...", 100.0f);
    }
    fires.clear();
    if (options.GenerateFirePoint && !path) {
        Status(dialog, "Generating fire points...", 0.0f);
        GenerateSegmentFirePoints(obstacles, dialog);
        fires = obstacles.m_FireCandidates;
        Status(dialog, "Generating fire points...", 100.0f);
    }
    Status(dialog, "Free resources...", 0.0f);
    return true;
}

bool GenerateSmartWaypoints(AIAreaObject* area, const SmartGenerationOptions& options,
                            std::vector<WayPointObject*>* created, bool* stopped, TaskProgress* progress)
{
    if (stopped)
        *stopped = false;
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL") || !g_WorldSg)
        return false;
    // Checked before anything is removed: this stop returns false and leaves no record, while a
    // stop during the pass returns true and pushes one.
    if (progress && progress->IsStopped()) {
        if (stopped)
            *stopped = true;
        return false;
    }
    // Until it is pushed, the record is owned here, and its destructor deletes the removed
    // waypoints that are out of the World. Every return after the removal below must therefore
    // push a record that holds any.
    auto record = std::make_unique<World_UndoSmartGenerate>();
    if (AIGenerationManager* manager = GetAIGenerationManager())
        manager->EnsureBrushesUpdated();

    if (options.RemoveOldWaypoints) {
        std::vector<WayPointObject*> old;
        CollectAreaWaypoints(area, old, options.Outdoor);
        for (WayPointObject* wp : old) {
            // The door test comes first, so a waypoint that is both door and fire point counts as
            // a door. Only kinds about to be generated again are removed: with GenerateWayPoint on
            // and GenerateDoorWaypoint off, ordinary waypoints go and doors stay.
            const bool remove = wp->IsDoor()        ? options.GenerateDoorWaypoint
                                : wp->IsFirePoint() ? options.GenerateFirePoint
                                                    : options.GenerateWayPoint;
            if (remove)
                record->RemoveObject(wp);
        }
    }
    // A record that took waypoints out or made some goes onto the history, so undo gives them back.
    const auto pushIfHolding = [&] {
        // release() hands the record to the history; an empty one stays with the unique_ptr and is
        // simply deleted on return.
        if (!record->GetRemovedObjects().empty() || !record->GetCreatedObjects().empty())
            PushUndo(record.release());
    };

    std::unique_ptr<TaskProgress> own;
    if (!progress)
        own = OpenTaskProgress();
    // own keeps a window opened here alive until the function returns; a caller's window is only
    // borrowed.
    TaskProgress* const dialog = progress ? progress : own.get();
    dialog->SetStatusText("Preparing...");
    std::vector<Vector3> generated, doors;
    std::vector<FirePointCandidate> fires;
    if (!GenerateAreaPoints(dialog, area, options, generated, doors, fires)) {
        pushIfHolding();
        return false;
    }
    Status(dialog, "Creating waypoints...", 0.0f);
    // The lists may be incomplete after a stop, so nothing is created from them. The waypoints
    // already removed stay out until the record pushed below is undone.
    if (Stopped(dialog)) {
        if (stopped)
            *stopped = true;
    } else if (!CreateGeneratedWaypoints(area, options, generated, doors, fires, *record, created)) {
        pushIfHolding();
        return false;
    }
    Status(dialog, "Creating waypoints...", 100.0f);
    PushUndo(record.release());
    return true;
}

bool GenerateWaypointsInSelection(const SmartGenerationOptions& options, std::vector<WayPointObject*>* created)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    if (AIGenerationManager* manager = GetAIGenerationManager())
        manager->EnsureBrushesUpdated();
    // The areas are held: the progress window runs the editor between them.
    std::vector<ObjectRef> areas;
    ISelectionManager& selection = world->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        ObjectClass* object = selection.GetSelected(i);
        if (object && object->GetClassID() == OBJ_CLASSID_AIAREA)
            areas.emplace_back(object);
    }
    for (ObjectRef& ref : areas) {
        // An area that is gone by its turn gives null here and is skipped.
        auto* area = dynamic_cast<AIAreaObject*>(ref.GetPtr());
        if (!area)
            continue;
        bool stopped = false;
        // The result is ignored on purpose of the loop's flow: an area that fails does not keep
        // the next ones from running, only a stop does.
        GenerateSmartWaypoints(area, options, created, &stopped);
        if (stopped)
            break;
    }
    return true;
}

bool SelectAreaWaypoints(const SmartGenerationOptions& options)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    ISelectionManager& selection = world->GetSelectionManager();
    std::vector<ObjectClass*> selected;
    // Copied first, because the selection itself is replaced further down.
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        selected.push_back(selection.GetSelected(i));
    // All objects are checked before anything changes, so a mixed selection is left as it was. An
    // empty selection passes and ends as an empty selection with true.
    for (ObjectClass* object : selected)
        if (!object || object->GetClassID() != OBJ_CLASSID_AIAREA)
            return false;
    std::vector<ObjectClass*> waypoints;
    for (ObjectClass* object : selected) {
        ZINT_ASSERT_TEXT(object->GetClassID() == OBJ_CLASSID_AIAREA,
                         "sm.GetSelection(i)->GetClassID() == OBJ_CLASSID_AIAREA");
        std::vector<WayPointObject*> found;
        CollectAreaWaypoints(dynamic_cast<AIAreaObject*>(object), found, options.Outdoor);
        waypoints.insert(waypoints.end(), found.begin(), found.end());
    }
    if (auto* manager = dynamic_cast<SelectionManager*>(&selection)) {
        manager->SetSelection(waypoints);   // undoable there
        return true;
    }
    // For any other selection manager the flag and the list are set by hand and must agree;
    // listeners are told once, after the last waypoint is in.
    selection.Reset(true);
    for (ObjectClass* wp : waypoints) {
        wp->SetFlag(OBJ_FLAG_SELECTED, true);
        selection.AppendObject(wp);
    }
    selection.NotifyListeners();
    return true;
}

} // namespace Zint

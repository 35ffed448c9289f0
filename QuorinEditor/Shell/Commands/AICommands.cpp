/*
 * Binds command ids to the functions of the AI generation manager and a few related tools. Most
 * handlers go through WithManager, which looks the manager up when the command runs and redraws
 * the view afterwards. The command that makes an AI area from the selection works on the world
 * directly and does its own redraw. The same ids carry menu entries and keys in the command table.
 */
#include "Shell/Commands/AICommands.h"
#include "Shell/Commands/DocumentCommands.h"

#include "Dialogs/LinksGeneratorDlg.h"
#include "Dialogs/WayPointsGeneratorDlg.h"
#include "Shell/EditorView.h"

#include "Panels/WayPointLinksRollout.h"

#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/VisAreaFloors.h"
#include "World/Scripting/WorldScript.h"
#include "World/World.h"

namespace Zint {

namespace {

// Wraps a function taking the manager into a handler without arguments. The manager is fetched at
// each run, so binding may happen before one exists; with none, the command does nothing and the
// view is not redrawn.
template <class F> std::function<void()> WithManager(F f)
{
    return [f] {
        if (AIGenerationManager* manager = GetAIGenerationManager()) {
            f(*manager);
            RedrawEditorView();
        }
    };
}

} // namespace

void BindAIGenerationCommands(DocumentCommands& commands)
{
    commands.Run(32877, WithManager([](AIGenerationManager& m) { m.RemoveBlockedLinks(); }));
    commands.Run(32888, WithManager([](AIGenerationManager& m) { m.CorrectSelectedWaypoints(); }));
    // The links between portal points of the level.
    commands.Run(32894, WithManager([](AIGenerationManager& m) { m.ClearPortalLinks(); }));
    commands.Run(32881, WithManager([](AIGenerationManager& m) { m.GenerateFreeBoxes(nullptr); }));
    commands.Run(32907, WithManager([](AIGenerationManager& m) { m.MarkPortals(); }));
    commands.Run(32896, WithManager([](AIGenerationManager& m) { m.MarkDoorWaypoints(); }));
    commands.Run(32895, WithManager([](AIGenerationManager& m) { m.GenerateFictDoors(); }));
    commands.Run(32899, WithManager([](AIGenerationManager& m) { m.SelectUIDWaypoints(); }));
    commands.Run(32898, WithManager([](AIGenerationManager& m) { m.ProjectUIDWaypointsToGround(); }));
    // The floors of the selected visibility areas as a new AI area.
    commands.Run(32887, [] {
        World* world = g_WorldSg;
        // Without a world, or when no area comes back, the pointer stays empty and the command
        // ends without a change.
        std::unique_ptr<AIAreaObject> area = world ? CreateAIAreaFromSelected() : nullptr;
        if (!area || !world->AttachObject(area.get()))
            return;
        // Ownership is given up only once AttachObject has accepted the area. Before that, an
        // early return lets the unique_ptr delete it.
        AIAreaObject* made = area.release();
        made->SetMadeName("AIArea01");
        CreateObjectUndo::PushNew(made);
        RedrawEditorView();
    });
    commands.Run(32874, WithManager([](AIGenerationManager& m) { RunLinksGenerator(m); }));
    commands.Run(32875, WithManager([](AIGenerationManager& m) { RunWaypointsGenerator(m); }));
    // The waypoint links page's accelerators: to the page while one is shown.
    for (uint32_t id : WayPointLinksRollout::kAccelerators)
        commands.Run(id, [id] { RunWayPointLinksCommand(id); });
}

} // namespace Zint

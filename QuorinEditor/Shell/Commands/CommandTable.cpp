/*
 * Describes the document's commands in constant tables and turns them into the menus, accelerator
 * keys and prompt strings of a resource set. AddDocCommandResources does that work: it walks the
 * rows once for menu entries and once for keys, puts the keys that two commands share in the right
 * order, and then adds the prompts and the ambient-cube dialog. The other public functions give
 * read access to the same tables. What a command does is not decided here; handlers are bound
 * elsewhere to the same ids.
 */
#include "Shell/Commands/CommandTable.h"

#include "Platform/ui/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Zint {

namespace {

// Each row holds the command id, up to two menu entries, its keys, a description of the action and
// a note of the area it belongs to. Rows must stay sorted by id, since FindDocCommandRow does a
// binary search. A menu entry is a path split by '|': menu resource number, one or more popups,
// then the item text, so "128|&Display|&Views|&Top\tShift+T" puts an item in the Views popup of
// Display in menu 128. Row order also decides the order of items in a popup and, before shared
// keys are sorted out, of the keys.
constexpr DocCommandRow kRows[] = {
    {32771, {"128|&Terrain|&Import...", nullptr}, "", "terrain file import", "the terrain"},
    {32772, {"128|&Terrain|&Export", nullptr}, "", "terrain file export", "the terrain"},
    {32775, {"128|&File|&Properties....", nullptr}, "", "shows the editor properties dialog modally", "the property grid"},
    {32776, {"128|T&ools|Reload textures...\tCtrl+T", nullptr}, "Ctrl+T", "reloads changed textures", "the lightmap compiler and its dialogs"},
    {32777, {"128|&Display|&Wireframe....\tF3", "189|pop|&Wireframe\tF3"}, "F3", "toggles r_wireframe", "the camera dialogs"},
    {32778, {"128|&Display|&Remember location|Location &1\tCtrl+F1", nullptr}, "Ctrl+F1", "runs \"pl_savepos location1\"", "the camera dialogs"},
    {32779, {"128|&Display|&Remember location|Location &2\tCtrl+F2", nullptr}, "Ctrl+F2", "runs \"pl_savepos location2\"", "the camera dialogs"},
    {32780, {"128|&Display|&Remember location|Location &3\tCtrl+F3", nullptr}, "Ctrl+F3", "runs \"pl_savepos location3\"", "the camera dialogs"},
    {32781, {"128|&Display|&Remember location|Location &4\tCtrl+F4", nullptr}, "Ctrl+F4", "runs \"pl_savepos location4\"", "the camera dialogs"},
    {32782, {"128|&Display|&Remember location|Location &5\tCtrl+F5", nullptr}, "Ctrl+F5", "runs \"pl_savepos location5\"", "the camera dialogs"},
    {32783, {"128|&Display|&Remember location|Location &6\tCtrl+F6", nullptr}, "Ctrl+F6", "runs \"pl_savepos location6\"", "the camera dialogs"},
    {32784, {"128|&Display|&Remember location|Location &7\tCtrl+F7", nullptr}, "Ctrl+F7", "runs \"pl_savepos location7\"", "the camera dialogs"},
    {32785, {"128|&Display|&Remember location|Location &8\tCtrl+F8", nullptr}, "Ctrl+F8", "runs \"pl_savepos location8\"", "the camera dialogs"},
    {32786, {"128|&Display|&Remember location|Location &9\tCtrl+F9", nullptr}, "Ctrl+F9", "runs \"pl_savepos location9\"", "the camera dialogs"},
    {32787, {"128|&Display|&Remember location|Location 1&0\tCtrl+F10", nullptr}, "Ctrl+F10", "runs \"pl_savepos location10\"", "the camera dialogs"},
    {32788, {"128|&Display|&Goto location|Location &1\tShift+F1", nullptr}, "Shift+F1", "runs \"pl_restorepos location1\"", "the camera dialogs"},
    {32789, {"128|&Display|&Goto location|Location &2\tShift+F2", nullptr}, "Shift+F2", "runs \"pl_restorepos location2\"", "the camera dialogs"},
    {32790, {"128|&Display|&Goto location|Location &3\tShift+F3", nullptr}, "Shift+F3", "runs \"pl_restorepos location3\"", "the camera dialogs"},
    {32791, {"128|&Display|&Goto location|Location &4\tShift+F4", nullptr}, "Shift+F4", "runs \"pl_restorepos location4\"", "the camera dialogs"},
    {32792, {"128|&Display|&Goto location|Location &5\tShift+F5", nullptr}, "Shift+F5", "runs \"pl_restorepos location5\"", "the camera dialogs"},
    {32793, {"128|&Display|&Goto location|Location &6\tShift+F6", nullptr}, "Shift+F6", "runs \"pl_restorepos location6\"", "the camera dialogs"},
    {32794, {"128|&Display|&Goto location|Location &7\tShift+F7", nullptr}, "Shift+F7", "runs \"pl_restorepos location7\"", "the camera dialogs"},
    {32795, {"128|&Display|&Goto location|Location &8\tShift+F8", nullptr}, "Shift+F8", "runs \"pl_restorepos location8\"", "the camera dialogs"},
    {32796, {"128|&Display|&Goto location|Location &9\tShift+F9", nullptr}, "Shift+F9", "runs \"pl_restorepos location9\"", "the camera dialogs"},
    {32797, {"128|&Display|&Goto location|Location 1&0\tShift+F10", nullptr}, "Shift+F10", "runs \"pl_restorepos location10\"", "the camera dialogs"},
    {32798, {"128|&File|&Import...", nullptr}, "", "imports a level through an importer", "the document"},
    {32799, {"128|&Modify|Select &Objects\t1", nullptr}, "1", "Select Objects mode", "the transform tools"},
    {32800, {"128|&Modify|&Move\t2", "185|pop|&Move\t2"}, "2", "Move mode", "the transform tools"},
    {32801, {"128|&Modify|&Rotate\t3", "185|pop|&Rotate\t3"}, "3", "Rotate mode", "the transform tools"},
    {32802, {"128|&Modify|&Scale\t4", "185|pop|&Scale\t4"}, "4", "Scale mode", "the transform tools"},
    {32803, {nullptr, nullptr}, "", "selection filter box: sets the selection filter (box notification)", "the transform tools"},
    {32804, {"128|&Edit|Select By Name\tH", nullptr}, "H", "Select By Name dialog", "the hide and freeze tools"},
    {32805, {"128|&Display|&Show selected...\tF2", "189|pop|Show Selected"}, "F2", "toggles r_showselected", "the camera dialogs"},
    {32807, {"128|&Edit|Select &All\tCtrl+A", nullptr}, "Ctrl+A", "select all (or the active selection interface)", "the hide and freeze tools"},
    {32808, {"128|&Edit|Select None", nullptr}, "", "select none", "the hide and freeze tools"},
    {32809, {"128|&Edit|Select &Invert\tCtrl+I", nullptr}, "Ctrl+I", "invert the selection", "the hide and freeze tools"},
    {32811, {"128|&Edit|Lock Selection\tSpace", nullptr}, "Space", "lock or unlock the selection", "the hide and freeze tools"},
    {32812, {"128|&Edit|&Clone\tCtrl+V", "185|pop|Clone\tCtrl+V"}, "Ctrl+V", "clone the selection", "the hide and freeze tools"},
    {32813, {"128|&Edit|&Delete\tDelete", nullptr}, "Delete", "delete the selection", "the hide and freeze tools"},
    {32814, {nullptr, nullptr}, "", "reference coordinate system box (box notification)", "the transform tools"},
    {32816, {"128|&Modify|Snap to Terrain", nullptr}, "", "toggles g_SnapToTerrain", "the transform tools"},
    {32817, {"128|&Modify|Snap to Objects\tCtrl+Alt+S", nullptr}, "Ctrl+Alt+S", "toggles g_SnapToObjects", "the transform tools"},
    {32818, {"128|&Modify|Snap to Plane Angle", nullptr}, "", "toggles g_SnapToPlaneAngle", "the transform tools"},
    {32819, {nullptr, nullptr}, "", "named-selection box: edit text changed, selection changed (box notification)", "the hide and freeze tools"},
    {32820, {nullptr, nullptr}, "", "deletes the chosen named selection", "the hide and freeze tools"},
    {32821, {nullptr, nullptr}, "Enter", "stores the selection under the typed name", "the hide and freeze tools"},
    {32822, {"128|&Modify|&Constrain|Constrain to Axis X", "185|pop|&Constrain|Constrain to Axis X"}, "F5", "axis constraint X", "the transform tools"},
    {32823, {"128|&Modify|&Constrain|Constrain to Axis Y", "185|pop|&Constrain|Constrain to Axis Y"}, "F6", "axis constraint Y", "the transform tools"},
    {32824, {"128|&Modify|&Constrain|Constrain to Axis Z", "185|pop|&Constrain|Constrain to Axis Z"}, "F7", "axis constraint Z", "the transform tools"},
    {32825, {"128|&Modify|&Constrain|Constrain to XZ Plane", "185|pop|&Constrain|Constrain to XZ Plane"}, "F8", "axis constraint XZ plane", "the transform tools"},
    {32826, {"128|&Edit|Scale Gizmo Lock", nullptr}, "", "toggles g_ScaleGizmoLock", "the transform tools"},
    {32827, {"128|&Edit|Unhide By Name", "185|pop|Unhide by Name"}, "", "UnhideByName", "the hide and freeze tools"},
    {32828, {"128|&Edit|Unhide All", "185|pop|Unhide All"}, "", "HideTool::UnhideAll", "the hide and freeze tools"},
    {32829, {"185|pop|Hide Unselected", nullptr}, "", "HideTool::HideUnselected", "the hide and freeze tools"},
    {32830, {"128|&Edit|Hide Selected", "185|pop|Hide Selected"}, "", "HideTool::HideSelected", "the hide and freeze tools"},
    {32831, {"128|&Edit|Unfreeze All", "185|pop|Unfreeze All"}, "", "FreezeTool::UnfreezeAll", "the hide and freeze tools"},
    {32832, {"128|&Edit|Freeze Selected", "185|pop|Freeze Selected"}, "", "FreezeTool::FreezeSelected", "the hide and freeze tools"},
    {32838, {"128|&Modify|Rename Objects...", nullptr}, "", "renames the selected objects", "the entity templates"},
    {32839, {"128|&File|&New\tCtrl+N", nullptr}, "Ctrl+N", "new level", "the document"},
    {32840, {"128|&Display|Camera speed|&Increase\t+", nullptr}, "Num+", "r_camspeed + 0.1", "the camera dialogs"},
    {32841, {"128|&Display|Camera speed|&Decrease\t-", nullptr}, "Num-", "r_camspeed - 0.1", "the camera dialogs"},
    {32842, {"128|&Display|Camera speed|&Change", "185|pop|Camera Speed"}, "Ctrl+Shift+C", "asks for r_camspeed", "the camera dialogs"},
    {32843, {"128|&Display|&Views|&Perspective\tShift+E", "189|pop|&Perspective\tShift+E"}, "Shift+E", "view \"Perspective\"", "the camera dialogs"},
    {32844, {"128|&Display|&Views|&Top\tShift+T", "189|pop|&Top\tShift+T"}, "Shift+T", "view \"Top\"", "the camera dialogs"},
    {32845, {"128|&Display|&Views|&Left\tShift+L", "189|pop|&Left\tShift+L"}, "Shift+L", "view \"Left\"", "the camera dialogs"},
    {32846, {"128|&Display|&Views|&Right\tShift+R", "189|pop|&Right\tShift+R"}, "Shift+R", "view \"Right\"", "the camera dialogs"},
    {32847, {"128|&Display|&Views|&Front\tShift+F", "189|pop|&Front\tShift+F"}, "Shift+F", "view \"Front\"", "the camera dialogs"},
    {32848, {"128|&Display|&Views|&Back\tShift+B", "189|pop|&Back\tShift+B"}, "Shift+B", "view \"Back\"", "the camera dialogs"},
    {32849, {"128|&Display|&Views|B&ottom\tShift+K", "189|pop|B&ottom\tShift+K"}, "Shift+K", "view \"Bottom\"", "the camera dialogs"},
    {32850, {"128|&Display|&Zoom Selected...\tCtrl+Enter", nullptr}, "Ctrl+Enter", "frames the selection in the view", "the hide and freeze tools"},
    {32851, {"128|&Modify|Snap to Vertex", nullptr}, "", "toggles g_SnapToVertex", "the transform tools"},
    {32852, {"128|Mi&ssion|&Edit Equipment Packs...", nullptr}, "", "equipment pack dialog EditEquipmentPack, modal", "the editor dialogs"},
    {32854, {"128|&Terrain|Delete Terrain", nullptr}, "", "deletes the terrain after confirmation", "the terrain"},
    {32855, {"128|&Modify|Load Objects...", nullptr}, "", "loads an object set", "the exporters"},
    {32856, {"128|&Modify|Save Objects...", nullptr}, "", "saves the selected objects as an object set", "the exporters"},
    {32857, {"128|&Modify|Transforms Snap", nullptr}, "", "toggles g_TransformSnap", "the transform tools"},
    {32858, {"128|Mi&ssion|Mission Name", nullptr}, "", "edits the mission name", "the exporters"},
    {32859, {"128|Mi&ssion|&Export to Game...\tCtrl+G", nullptr}, "Ctrl+G", "exports the mission to the game", "the exporters"},
    {32860, {"128|&Terrain|&Weld Vertices...", nullptr}, "", "welds terrain vertices after confirmation", "the terrain"},
    {32862, {"128|&Terrain|&Export to Game", nullptr}, "", "exports the terrain to the game", "the exporters"},
    {32863, {nullptr, nullptr}, "", "lightmap settings dialog, then all lightmaps", "the lightmap compiler and its dialogs"},
    {32865, {"128|&Modify|Snap Offset...", nullptr}, "", "asks for r_snapoffset", "the camera dialogs"},
    {32866, {"128|&Display|Lighting only...\tF4", nullptr}, "F4", "toggles r_noalbedo", "the camera dialogs"},
    {32867, {"128|&Lightmaps|Generate Lightmaps..\tF9", nullptr}, "F9", "lightmaps of the selected objects", "the lightmap compiler and its dialogs"},
    {32868, {"128|&Lightmaps|Show photon map...", nullptr}, "", "shows or hides a photon map", "the lightmap compiler and its dialogs"},
    {32869, {nullptr, nullptr}, "", "compresses lightmaps", "the lightmap compiler and its dialogs"},
    {32870, {"128|&Lightmaps|Generate Lightmap for Terrain..", nullptr}, "", "terrain lightmap", "the lightmap compiler and its dialogs"},
    {32871, {"128|T&ools|&Build Potential Visible Set...", nullptr}, "", "builds the potentially visible set", "the terrain"},
    {32872, {"128|&Modify|Vertex Align\tCtrl+Alt+V", nullptr}, "Ctrl+Alt+V", "vertex-align tool on or off", "the object edit tools"},
    {32873, {nullptr, nullptr}, "", "no action", "the terrain"},
    {32874, {"128|T&ools|AI|&WayPoints|Generate AI &Links...", nullptr}, "", "waypoint links", "the terrain"},
    {32875, {nullptr, nullptr}, "", "waypoint generation", "the terrain"},
    {32877, {nullptr, nullptr}, "", "AIGenerationManager::RemoveBlockedLinks", "the AI generation manager"},
    {32879, {"128|T&ools|Reload effects...", nullptr}, "", "World::ReloadEffects", "the lightmap compiler and its dialogs"},
    {32880, {"128|&Modify|Copy Transforms\t5", nullptr}, "5", "starts the copy-transforms tool", "the object edit tools"},
    {32881, {"128|T&ools|AI|&WayPoints|Generate &Free Box...", nullptr}, "", "AIGenerationManager::GenerateFreeBoxes (no arguments)", "the AI generation manager"},
    {32882, {nullptr, nullptr}, "", "occlusion maps", "the lightmap compiler and its dialogs"},
    {32883, {"128|T&ools|Change AmbientCube...\tAlt+A", nullptr}, "Alt+A", "AmbientCubeColor::Run", "the lightmap compiler and its dialogs"},
    {32884, {"128|&Lightmaps|Calculate AmbientCube...\tAltl+Shift+A", nullptr}, "Alt+Shift+A", "ambient cubes of the selected brushes", "the lightmap compiler and its dialogs"},
    {32885, {"128|T&ools|Render Environment Samples..", nullptr}, "", "renders the environment-sample cube maps", "the terrain"},
    {32887, {"128|T&ools|AI|&Utils|Create AI Area From Selected...", nullptr}, "", "AI area from the selection", "the object edit tools"},
    {32888, {nullptr, nullptr}, "", "AIGenerationManager::CorrectSelectedWaypoints", "the AI generation manager"},
    {32891, {"128|&Display|Cameras|Manage...", nullptr}, "", "camera manager dialog", "the camera dialogs"},
    {32892, {"128|&Display|Cameras|Set Active..", nullptr}, "", "chooses the active cinematic camera", "the camera dialogs"},
    {32893, {"128|&Display|Cameras|Set Current Frame...", nullptr}, "", "sets the active camera's time", "the camera dialogs"},
    {32894, {nullptr, nullptr}, "", "AIGenerationManager::RemoveAllLinks", "the AI generation manager"},
    {32895, {"128|T&ools|AI|&Brushes|Generate Fict Doors...", nullptr}, "", "AIGenerationManager::GenerateFictDoors", "the AI generation manager"},
    {32896, {"128|T&ools|AI|&WayPoints|Mark door waypoints...", nullptr}, "", "AIGenerationManager::MarkDoorWaypoints", "the AI generation manager"},
    {32898, {nullptr, nullptr}, "", "AIGenerationManager::ProjectUIDWaypointsToGround", "the AI generation manager"},
    {32899, {nullptr, nullptr}, "", "AIGenerationManager::SelectUIDWaypoints", "the AI generation manager"},
    {32901, {"128|Mi&ssion|Save Vector Map..", nullptr}, "", "writes the vector map file", "the exporters"},
    {32902, {"128|T&ools|Select waypoints dialog\tK", nullptr}, "K", "waypoint selection dialog SelectWayPointsDialog, modal", "the editor dialogs"},
    {32905, {"128|&Modify|Convert Objects|Brushes to &Entitys", "185|pop|Convert Objects|Brushes to &Entitys"}, "", "converts brushes to entities", "the entity templates"},
    {32906, {"128|&Modify|Convert Objects|Entitys to &Brushes", "185|pop|Convert Objects|Entitys to &Brushes"}, "", "converts entities to brushes", "the entity templates"},
    {32907, {"128|T&ools|AI|&VisArea, Portals|MarkPortals for grenades", nullptr}, "", "AIGenerationManager::MarkPortals", "the AI generation manager"},
    {32909, {"128|T&ools|Brushes|Change custom params..", nullptr}, "", "sets a custom-parameter property on brushes", "the object edit tools"},
    {32910, {"128|T&ools|AI|&Utils|Transform anchors...", nullptr}, "", "resets AI anchors to their yaw", "the object edit tools"},
    {32912, {"128|&Edit|Select &Next", nullptr}, "", "selects the next object of the kind", "the hide and freeze tools"},
    {32913, {"128|T&ools|Brushes|&List without collision shape..", nullptr}, "", "lists models without collision shape", "the level checks"},
    {32914, {"128|T&ools|Brushes|Select by model name..\tAlt+B", nullptr}, "Alt+B", "selects brushes by model and filters", "the level checks"},
    {32916, {"128|&Modify|Convert Objects|Change Entity Template", "185|pop|Convert Objects|Change Entity Template"}, "", "changes the template of entities", "the entity templates"},
    {32918, {"128|T&ools|AI|&Actors|Convert Actor's Decamouflage Params...", nullptr}, "", "ConvertActorDecamouflageParams", "the actor tools"},
    {32920, {"128|T&ools|Brushes|Save physics database...", nullptr}, "", "writes the physics database", "the exporters"},
    {32921, {"128|T&ools|Brushes|Assign physics from database...", nullptr}, "", "assigns physics from a database", "the exporters"},
    {32922, {"128|T&ools|AI|&Actors|Animation &utility...\tU", nullptr}, "U", "CMainFrame::ShowAnimationUtility (true)", "the animation utility"},
    {32924, {"128|T&ools|AI|Paths|Load Bad Points", nullptr}, "", "loads bad points into AI areas", "the level checks"},
    {32925, {"128|T&ools|AI|&Brushes|Select Potential Incorrect Brushes...", nullptr}, "", "selects physics brushes near other objects", "the level checks"},
    {32926, {"128|T&ools|AI|&Actors|Select actors by template", nullptr}, "", "selects actors of the first actor's template", "the level checks"},
    {32928, {"128|T&ools|Check save identifiers...", nullptr}, "", "World::CheckSaveIdentifiers", "the World tools"},
    {32929, {"128|T&ools|Brushes|Connect doors and portals", nullptr}, "", "connects door brushes to portals", "the object edit tools"},
    {32931, {"128|T&ools|Entities|Change template params", nullptr}, "", "entity parameter dialog CChangeEntityCustomParamsDialog, modal", "the editor dialogs"},
    {32933, {"128|T&ools|Make table postfilter lookup..\tCtrl+Shift+F", nullptr}, "Ctrl+Shift+F", "converts a post-filter look-up image to a volume texture", "the lightmap compiler and its dialogs"},
    {32936, {"128|T&ools|Reload shaders...\tShift+Alt+V", nullptr}, "Alt+Shift+V", "RenderServer::ReloadShaders", "the lightmap compiler and its dialogs"},
    {32938, {"128|T&ools|Material Editor...\tM", nullptr}, "M", "opens the material editor window", "the lightmap compiler and its dialogs"},
    {32940, {nullptr, nullptr}, "", "removes compressed lightmaps after confirmation", "the lightmap compiler and its dialogs"},
    {32944, {"128|T&ools|AI|&Actors|&Jobs manager utility\tJ", nullptr}, "J", "jobs manager dialog CExportIdleDialog, modal", "the editor dialogs"},
    {32948, {"128|T&ools|AI|&Actors|Set synchronization", nullptr}, "", "shares a disable group among actors", "the object edit tools"},
    {32951, {"128|T&ools|AI|Zone manager...\tAlt+M", nullptr}, "Alt+M", "zone manager dialog CZoneManagerDialog in manage mode, modal", "the editor dialogs"},
    {32952, {"128|T&ools|AI|&Actors|Select Actors", nullptr}, "", "actor selection dialog CSelectActorsDialog, modal", "the editor dialogs"},
    {32954, {"128|T&ools|VisAreas|Add Custom Param...", nullptr}, "", "adds a custom parameter to visibility areas", "the object edit tools"},
    {32955, {"128|T&ools|VisAreas|Remove Custom Param..", nullptr}, "", "removes a custom parameter from visibility areas", "the object edit tools"},
    {32956, {"128|&Display|Cameras|Save..", nullptr}, "", "saves the active view as a camera file", "the exporters"},
    {32959, {"128|T&ools|Brushes|Check for duplicates..", nullptr}, "", "selects duplicated brushes", "the level checks"},
    {32965, {"128|Mi&ssion|Export Grass Vision Map...", nullptr}, "", "writes the grass vision map file", "the exporters"},
    {32967, {"128|T&ools|Brushes|Check colliders in visarea..", nullptr}, "", "checks brush colliders against their visibility area", "the level checks"},
    {32968, {"128|T&ools|Brushes|Convert vegetations to brush", nullptr}, "", "no action", "the terrain"},
    {32969, {"128|&Terrain|Compute Tangents...", nullptr}, "", "recomputes terrain tangents", "the terrain"},
    {32972, {"128|T&ools|Reload models...\tCtrl+M", nullptr}, "Ctrl+M", "reloads changed models", "the lightmap compiler and its dialogs"},
    {32975, {"128|&File|X&box synchronize... \tCtrl+Shift+B", nullptr}, "Ctrl+Shift+B", "synchronizes with an Xbox 360 development kit", "the exporters"},
    {32976, {"128|T&ools|AI|Way Points Complex Test...\tCtrl+P", nullptr}, "Ctrl+P", "waypoint network test", "the terrain"},
    {32984, {"128|Script|Open Script Editor\tCtrl+E", nullptr}, "Ctrl+E, F11", "opens an editor script window", "the editor scripts"},
    {32997, {"128|Script|Script <1>\tAlt+Shift+1", nullptr}, "Alt+Shift+1", "runs the script bound to slot 1", "the editor scripts"},
    {32998, {"128|Script|Script <2>\tAlt+Shift+2", nullptr}, "Alt+Shift+2", "runs the script bound to slot 2", "the editor scripts"},
    {32999, {"128|Script|Script <3>\tAlt+Shift+3", nullptr}, "Alt+Shift+3", "runs the script bound to slot 3", "the editor scripts"},
    {33000, {"128|Script|Script <4>\tAlt+Shift+4", nullptr}, "Alt+Shift+4", "runs the script bound to slot 4", "the editor scripts"},
    {33001, {"128|Script|Script <5>\tAlt+Shift+5", nullptr}, "Alt+Shift+5", "runs the script bound to slot 5", "the editor scripts"},
    {33002, {"128|Script|Script <6>\tAlt+Shift+6", nullptr}, "Alt+Shift+6", "runs the script bound to slot 6", "the editor scripts"},
    {33003, {"128|Script|Script <7>\tAlt+Shift+7", nullptr}, "Alt+Shift+7", "runs the script bound to slot 7", "the editor scripts"},
    {33004, {"128|Script|Script <8>\tAlt+Shift+8", nullptr}, "Alt+Shift+8", "runs the script bound to slot 8", "the editor scripts"},
    {33005, {"128|Script|Script <9>\tAlt+Shift+9", nullptr}, "Alt+Shift+9", "runs the script bound to slot 9", "the editor scripts"},
    {33007, {"128|T&ools|Convert normal maps...\tCtrl+Shift+N", nullptr}, "Ctrl+Shift+N", "converts chosen normal maps", "the lightmap compiler and its dialogs"},
    {33011, {nullptr, nullptr}, "G", "waypoint links panel: generate links", "the waypoint links panel"},
    {33013, {nullptr, nullptr}, "C", "waypoint links panel: clear links", "the waypoint links panel"},
    {33015, {"128|T&ools|Convert normal maps auto...", nullptr}, "", "converts all normal maps of the game textures folder", "the lightmap compiler and its dialogs"},
    {33016, {"128|T&ools|AI|&Utils|Convert head anim script...", nullptr}, "", "converts a head animation script", "the exporters"},
    {33017, {"128|&Lightmaps|Pack Lightmaps to Game..", nullptr}, "", "World::PackLightmaps", "the lightmap compiler and its dialogs"},
    {33018, {"128|&Edit|Copy Colors\tAlt+C", nullptr}, "Alt+C", "colour copy dialog CopyColorsDlg, modal", "the editor dialogs"},
    {33022, {nullptr, nullptr}, "Ctrl+Shift+W", "toggles g_SnapToWalls", "the transform tools"},
    {33025, {"128|T&ools|VisAreas|Convert to Vector map..", nullptr}, "", "vector-map areas from visibility areas", "the object edit tools"},
    {33026, {nullptr, nullptr}, "V", "waypoint links panel: select nearest waypoints", "the waypoint links panel"},
    {33027, {nullptr, nullptr}, "Shift+G", "waypoint links panel: connect waypoints", "the waypoint links panel"},
    {33028, {nullptr, nullptr}, "Shift+C", "waypoint links panel: transform links", "the waypoint links panel"},
    {33029, {nullptr, nullptr}, "Shift+V", "waypoint links panel: grow selection", "the waypoint links panel"},
    {33031, {nullptr, nullptr}, "Ctrl+Alt+B", "selection filter: brushes", "the transform tools"},
    {33033, {nullptr, nullptr}, "Ctrl+Alt+S", "selection filter: visibility areas", "the transform tools"},
    {33034, {nullptr, nullptr}, "Ctrl+Alt+W", "selection filter: waypoints", "the transform tools"},
    {33035, {nullptr, nullptr}, "Ctrl+Alt+A", "selection filter: AI areas", "the transform tools"},
    {33036, {nullptr, nullptr}, "Ctrl+Alt+E", "selection filter: entities", "the transform tools"},
    {33037, {nullptr, nullptr}, "Ctrl+Alt+T", "selection filter: tag points", "the transform tools"},
    {33038, {nullptr, nullptr}, "Ctrl+Alt+L", "selection filter: all", "the transform tools"},
    {33039, {nullptr, nullptr}, "Ctrl+Alt+N", "selection filter: all but brushes", "the transform tools"},
    {33040, {nullptr, nullptr}, "Ctrl+Alt+H", "selection filter: lights", "the transform tools"},
    {33041, {nullptr, nullptr}, "F", "waypoint links panel: pick fire point", "the waypoint links panel"},
    {33043, {"128|T&ools|Brushes|Generate cover place\tCtrl+Alt+B", nullptr}, "Ctrl+Alt+B", "generates cover places", "the object edit tools"},
    {33044, {"128|T&ools|Brushes|Edit action list", nullptr}, "", "edits the World's action list", "the object edit tools"},
    {33045, {"128|T&ools|AI|Compute outdoor vision lightmap", nullptr}, "", "World::ComputeVisionMap", "the lightmap compiler and its dialogs"},
    {33046, {"128|T&ools|Brushes|Create lightswitch..\tCtrl+Shift+Q", nullptr}, "Ctrl+Shift+Q", "light switch of a lamp brush", "the object edit tools"},
    {33049, {"128|T&ools|AI|Load outdoor vision lightmap", nullptr}, "", "loads the outdoor vision lightmap", "the lightmap compiler and its dialogs"},
    {33051, {"128|&Display|&Views|SideScroll\tShift+Z", "189|pop|SideScroll\tShift+Z"}, "Shift+Z", "side-scroller camera", "the camera dialogs"},
    {33057, {"128|&Display|&Views|Reset", nullptr}, "", "resets the active view", "the camera dialogs"},
    {33070, {"128|&Terrain|Face &Tools|&Flip Faces", nullptr}, "", "face tool: flips the faces under a click", "the terrain tools"},
    {33071, {"128|&Terrain|Face &Tools|&Turn Edges", nullptr}, "", "face tool: turns shared edges under a click", "the terrain tools"},
    {33072, {"128|&Terrain|Face &Tools|&Delete Faces", nullptr}, "", "face tool: deletes the faces under a click", "the terrain tools"},
    {33073, {"128|&Terrain|Face &Tools|Te&sselate", nullptr}, "", "face tool: splits the faces under a click", "the terrain tools"},
    {33074, {"128|&Terrain|Face &Tools|&Collapse", nullptr}, "", "face tool: collapses the faces under a click", "the terrain tools"},
    {33075, {"128|&Terrain|Face &Tools|&Paint Texture", nullptr}, "", "paints the first texture layer in a drag", "the terrain tools"},
    {57643, {"128|&Edit|&Undo\tCtrl+Shift+Z", nullptr}, "Alt+Backspace, Ctrl+Z, Ctrl+Shift+Z", "UndoLast", "the undo history"},
    {57644, {"128|&Edit|&Redo\tShift+Alt+Z", nullptr}, "Ctrl+Y, Alt+Shift+Z", "redo the next record", "the undo history"},
};

// Prompt strings by command id. Several hold two texts split by a newline, a longer one and a
// short one, such as "Select and Move\nMove"; the string is stored whole and not split here. A
// command without a prompt has no line, for example 32771. The lines are only walked from start to
// end in this file, so no search depends on their order.
constexpr DocCommandPrompt kPrompts[] = {
    {32775, "Editor properties\nProperties"},
    {32776, "Reload changed textures..."},
    {32777, "Switch wireframe rendering..."},
    {32798, "Import files\nImport"},
    {32799, "Select Object\nSelect"},
    {32800, "Select and Move\nMove"},
    {32801, "Select and Rotate\nRotate"},
    {32802, "Select and Scale\nScale"},
    {32803, "Selection Filter"},
    {32804, "Select by Name\nSelect by Name"},
    {32807, "Select all objects\nSelect All"},
    {32808, "Clear selection\nSelect None"},
    {32809, "Inverse selection\nSelect Invert"},
    {32811, "Lock current selection\nLock Selection"},
    {32812, "Clone selected objects\nClone"},
    {32813, "Delete selected objects\nDelete"},
    {32814, "Reference Coordinate System"},
    {32816, "Snap to Terrain\nSnap to Terrain"},
    {32817, "Snap to Objects and Terrain\nSnap to Objects"},
    {32818, "Snap to Plane Angle\nSnap to Plane Angle"},
    {32819, "Named selection"},
    {32820, "Delete named selection\nDelete Named Selection"},
    {32822, "Lock movement on X axis\nLock movement on X axis"},
    {32823, "Lock movement on Y axis\nLock movement on Y axis"},
    {32824, "Lock movement on Z axis\nLock movement on Z axis"},
    {32825, "Lock movement to XZ Plane\nLock movement to XZ Plane"},
    {32826, "Lock scale gizmo on all 3 axis"},
    {32827, "Unhide Objects by Name"},
    {32828, "Unhide All Objects"},
    {32830, "Hide Selected Objects"},
    {32831, "Unfreeze All"},
    {32832, "Freeze Selected Objects"},
    {32838, "Rename Selected Objects"},
    {32839, "Create new level\nNew"},
    {32840, "Increase camera speed"},
    {32841, "Decrease camera speed"},
    {32842, "Set camera speed"},
    {32843, "Perspective View"},
    {32844, "Top View"},
    {32845, "Left View"},
    {32846, "Right View"},
    {32847, "Front View"},
    {32848, "Back View"},
    {32849, "Bottom View"},
    {32850, "Zoom Selected Objects\nZoom Selected Objects"},
    {32851, "Snap to Brush Vertex"},
    {32852, "Edit Equipment Packs"},
    {32855, "Load Objects\nLoad Objects"},
    {32856, "Save Objects\nSave Selected Objects"},
    {32857, "Snap Transformations\nSnap Transformations"},
    {32858, "Set Mission Name"},
    {32859, "Export Mission to Game"},
    {32860, "Weld Terrain Vertices"},
    {32863, "Generate Lightmaps"},
    {32866, "Display lighting only.."},
    {32867, "Generate Lightmaps for Selected Objects Only"},
    {32868, "Show photon map..."},
    {32869, "Compress lightmaps"},
    {32870, "Generate Lightmap for Terrain"},
    {32872, "Align by Vertex"},
    {32873, "Attach Objects to Selected VisArea"},
    {32879, "Reload changed effects.."},
    {32882, "Generate occlusion maps for selection..."},
    {32883, "Change ambient cube for brushes.."},
    {32884, "Calculate Ambient Cube for Selected Brushes from Global Illumination..."},
    {32885, "Render cubemaps for environment samples.."},
    {32905, "Convert brushes to entitys"},
    {32906, "Convert Entitys to Brushes.."},
    {32909, "Change multiple brushes custom params"},
    {32912, "Select next object of\nselected type"},
    {33022, "Snap to Walls\nSnap to Walls"},
    {57643, "Undo the last action\nUndo"},
    {57644, "Redo the previously undone action\nRedo"},
};

// Keys claimed by two commands: the key, the command that has to win, and the command that has to
// come after it. For Ctrl+Alt+B, 33031 stands before 33043 in the rows, so the order must be
// turned round; the same goes for 32817 and 33033 with Ctrl+Alt+S. For Shift+F6 the row 32793
// already comes before 57681, and the line just keeps it so. The key must be spelled exactly as in
// the row, or the line has no effect.
constexpr DocKeyPrecedence kPrecedence[] = {
    {"Ctrl+Alt+B", 33043, 33031},
    {"Ctrl+Alt+S", 33033, 32817},
    {"Shift+F6", 32793, 57681},
};

// Cuts a text at each separator and returns views into it, so the text must outlive the result. An
// empty text gives no parts, which is how a row without keys adds none. "Ctrl+E, F11" with ", "
// gives "Ctrl+E" and "F11". Two separators in a row give an empty part between them, but one at
// the very end adds nothing. The separator must not be empty, as it would then be found at place 0
// for ever.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        // This was the last part. The loop has to stop here, because npos plus the separator
        // length wraps round: with a one-character separator it becomes 0, nothing would be
        // removed and the loop would not end.
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + separator.size());
    }
    return parts;
}

// The popup of that text inside `menu`, appended when missing.
gui::Menu& PopupOf(gui::Menu& menu, std::string_view text)
{
    // Looks only at the direct children of this menu and compares the whole text, mnemonic &
    // included. "&Terrain" and "Terrain" would therefore become two popups, so entries that belong
    // together must spell the popup the same way. A plain item with the same text is passed over,
    // because it has no submenu.
    for (int i = 0; i < menu.GetItemCount(); ++i)
        if (gui::Menu* sub = menu.GetSubMenu(i); sub && menu.GetItem(i)->text == text)
            return *sub;
    // A new popup goes to the end, so popups stand in the order in which entries first name them.
    return menu.AppendPopup(text);
}

// Puts one command into the menu its path names, making missing popups on the way. Entries can
// come in any order as far as the path is concerned, since each call walks down from the menu's
// root again.
void AddMenuEntry(gui::ResourceSet& resources, std::string_view entry, uint32_t id)
{
    const std::vector<std::string_view> parts = Split(entry, "|");
    // A usable entry has at least a menu number, one popup and an item text; a shorter one is
    // dropped without a report. Items therefore never land directly in the root of a menu.
    if (parts.size() < 3)
        return;
    // strtoul needs a text that ends in a null character, which a view into the entry does not
    // have, hence the copy. The menu is asked for again with every entry, 128 for most of them, so
    // this relies on AddMenu handing back the menu already begun under that number.
    gui::Menu& root = resources.AddMenu(uint32_t(std::strtoul(std::string(parts[0]).c_str(), nullptr, 10)));
    // A menu that already has the command keeps its item as it is, with its place and text. The
    // check is made for each menu separately, so the second entry of a row, which goes to another
    // menu such as 185 or 189, is still added.
    if (root.FindCommand(id))
        return;
    // A pointer, because it is moved down one level for each popup; a reference could not be
    // pointed at another menu.
    gui::Menu* menu = &root;
    // Visits the parts between the menu number and the item text. For
    // "128|&Display|&Views|&Top\tShift+T" there are four parts, so i takes 1 and 2: first Display
    // is found or made, then Views inside it, and the last part becomes the item.
    for (size_t i = 1; i + 1 < parts.size(); ++i)
        menu = &PopupOf(*menu, parts[i]);
    // The text is passed on with its tab and key label. That label is for display only; the key
    // itself comes from the row's key column, so a change of key has to be made in both places.
    menu->AppendItem(id, parts.back());
}

} // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it,
// and pointers to its rows, without copying.
std::span<const DocCommandRow> GetDocCommandRows() { return kRows; }

// Returns the row of a command, or null when the table has none. Binary search finds a row only
// while the ids stand in ascending order, so a new row has to be put in at its place and not at
// the end.
const DocCommandRow* FindDocCommandRow(uint32_t id)
{
    const auto it = std::lower_bound(std::begin(kRows), std::end(kRows), id,
                                     [](const DocCommandRow& row, uint32_t key) { return row.id < key; });
    // lower_bound stops at the first row whose id is not smaller, which need not be the one asked
    // for. For 32806 it stops at 32807 and the comparison turns that into null; for 57681, above
    // the last row, it returns the end, which must be ruled out before the id is read.
    return it != std::end(kRows) && it->id == id ? &*it : nullptr;
}

// Gives the prompts exactly as they are stored, so a caller that wants just one of the two texts
// has to split at the newline itself.
std::span<const DocCommandPrompt> GetDocCommandPrompts() { return kPrompts; }

// Gives the shared keys with the winning command first, the same lines that AddDocCommandResources
// applies.
std::span<const DocKeyPrecedence> GetDocKeyPrecedence() { return kPrecedence; }

// Makes a readable name for a command from its first menu entry, or from the description of its
// action when it has no menu place. Row 32776 gives "Reload textures..." and row 32875, without a
// menu, gives "waypoint generation". The & of a mnemonic is kept, so 32801 gives "&Rotate". The
// result is a view into the row's strings and is valid as long as they are.
std::string_view DocCommandName(const DocCommandRow& row)
{
    // Only the first of the two places is looked at, so a row with a single entry has to put it
    // there, as 32829 does with its entry for menu 185.
    const char* entry = row.menus[0] ? row.menus[0] : nullptr;
    if (!entry)
        return row.action;
    std::string_view text = entry;
    // Keeps what follows the last '|'. Without one, rfind gives npos, which wraps to 0 when 1 is
    // added, and the whole text is kept.
    text = text.substr(text.rfind('|') + 1);
    // Cuts off the key label from the tab on; when there is no tab, find gives npos and substr
    // keeps everything.
    return text.substr(0, text.find('\t'));
}

// Fills the resource set with all that the tables describe. The result is false when a key could
// not be added or the dialog text could not be parsed; the work goes on after such a failure, so
// the rest is still there. Menu entries and prompts have no influence on the result.
bool AddDocCommandResources(gui::ResourceSet& resources)
{
    // Since items and popups are appended, the row order is the menu order. In a menu 128 that
    // starts empty, row 32771 makes the Terrain popup, 32775 the File popup and 32776 the Tools
    // popup. The entry added after the loop uses the same "T&ools" spelling, so it joins that
    // popup behind the items of the rows.
    for (const DocCommandRow& row : kRows)
        for (const char* entry : row.menus)
            if (entry)
                AddMenuEntry(resources, entry, row.id);
    // The one menu item that nothing handles, shown disabled.
    AddMenuEntry(resources, "128|T&ools|Check script anchors", ID_CHECK_SCRIPT_ANCHORS);

    // Keys in table order, the framework's previous-pane key last; a key that two commands share is
    // then moved before its second command, so that the first command wins.
    std::vector<std::pair<std::string_view, uint32_t>> order;
    // A row with several keys gives one pair for each, in the order written: 57643 adds
    // Alt+Backspace, Ctrl+Z and Ctrl+Shift+Z. Rows without keys add nothing. The pairs hold views
    // into the constant table, so they stay valid after the temporary list of parts is gone.
    for (const DocCommandRow& row : kRows)
        for (std::string_view key : Split(row.keys, ", "))
            order.emplace_back(key, row.id);
    // 57681 has no row, so its key is added by hand. It must be in the list before the loop below,
    // which looks for it there when it settles Shift+F6.
    order.emplace_back("Shift+F6", 57681);
    // Both places are searched anew for each line, because moving a key for one line shifts the
    // entries between the two places.
    for (const DocKeyPrecedence& p : kPrecedence) {
        // Key and id are compared together. The key alone would find whichever command comes
        // first, and the id alone could find another key of the same command.
        const auto first = std::find(order.begin(), order.end(), std::pair<std::string_view, uint32_t>(p.key, p.first));
        const auto second = std::find(order.begin(), order.end(), std::pair<std::string_view, uint32_t>(p.key, p.second));
        // Nothing is done when either pair is missing or the order is already right, as for
        // Shift+F6. The test for the end also keeps first + 1 inside the list.
        if (first != order.end() && second != order.end() && second < first)
            std::rotate(second, first, first + 1);
    }
    bool ok = true;
    // The table shares the number 128 with the main menu; menus and accelerators are separate
    // kinds of resource, so the numbers do not clash.
    gui::AcceleratorTable& keys = resources.AddAccelerators(128);
    for (const auto& [key, id] : order)
        ok &= keys.Add(key, id);

    // Stored under the command's own id, so the prompt of a command is found with the id that its
    // menu item and key carry.
    for (const DocCommandPrompt& prompt : kPrompts)
        resources.Strings().Set(prompt.id, prompt.text);
    // Adds dialog 264, the "Change AmbientCube" window. &= evaluates its right side even if ok is
    // already false, so the dialog is parsed although a key was refused earlier.
    ok &= resources.Parse(AmbientCubeDialogResource());
    return ok;
}

} // namespace Zint

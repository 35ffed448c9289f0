// The generator functions of the "World" library: they gather typed lists and option tables and hand
// them to the generators of the AI, terrain and vegetation subsystems.
#include "World/Scripting/WorldScriptCalls.h"

#include "Kernel/Report.h"
#include "World/ObjectClass.h"
#include "World/World.h"
#include "script/ScriptManager.h"
#include "script/ScriptTableAdapter.h"
#include "script/lua/LuaAux.h"

#include <algorithm>
#include <string>
#include <strings.h>

namespace Zint {

namespace {

// The argument serves only to name the calling function in the error. Functions read their lists
// and options before calling this, so a bad argument is reported ahead of absent generators.
IScriptGenerators& Generators(const char* function)
{
    IScriptGenerators* generators = GetScriptGenerators();
    if (!generators)
        throw ScriptException(std::string("ScriptError: ") + function + ": the AI generators are not built in");
    return *generators;
}

// Every value of the table must be an object of the class; others are reported and skipped.
std::vector<ObjectClass*> ReadTypedList(lua_State* L, int index, uint32_t classId)
{
    std::vector<ObjectClass*> list;
    // Anything but a table gives an empty list and no error.
    if (!lua_istable(L, index))
        return list;
    luaL_checkstack(L, 4, "typed list");
    lua_pushnil(L);
    // The index must be absolute, since the key and value pushed here would shift one counted from
    // the top. lua_next follows no set order, so callers can't count on the order of the result.
    while (lua_next(L, index) != 0) {
        const int value = lua_gettop(L);
        if (!lua_istable(L, value)) {
            ZINT_ASSERT_TEXT(false, "it->Value.Type == T_SCRIPT_PARAM_TABLE");
        } else {
            // A wrapper whose object is gone raises here and ends the whole call, unlike a value
            // of the wrong class, which is skipped.
            ObjectClass* object = AsLevelObject(WrapperObjectAt(L, value));
            if (ZINT_CHECK_TEXT(object && object->GetClassID() == classId, "o != NULL"))
                list.push_back(object);
        }
        // Drops the value and leaves the key, which the next lua_next needs.
        lua_pop(L, 1);
    }
    return list;
}

// A vector of derived pointers doesn't convert to a vector of base pointers, so each pointer is
// converted by itself. Ownership doesn't change.
std::vector<ILuaObject*> AsScriptList(const std::vector<ObjectClass*>& objects)
{
    return {objects.begin(), objects.end()};
}

LuaTable ReadOptions(lua_State* L, int index)
{
    LuaTable table;
    table.ReadFromLua(L, index);
    return table;
}

// An absent key leaves the value untouched, which keeps the default set by the options struct.
// Types other than bool and int are read as float, so a field of a new type needs its own branch.
template <typename T>
void ReadOption(const LuaTable& table, const char* key, T& value)
{
    const LuaValue* found = FindOptionNoCase(table, key);
    if (!found)
        return;
    if constexpr (std::is_same_v<T, bool>)
        value = found->ToBool();
    else if constexpr (std::is_same_v<T, int>)
        value = found->ToInt();
    else
        value = found->ToFloat();
}

} // namespace

// Returns the first match in table order, so of two keys that differ only in case the earlier one
// wins. The pointer leads into the table and is good only while the table lives unchanged.
const LuaValue* FindOptionNoCase(const LuaTable& table, const char* key)
{
    for (int i = 0; i < table.Size(); ++i) {
        const LuaTable::Pair& pair = table.At(i);
        if (pair.key.kind == LVK_STRING && pair.key.s && strcasecmp(pair.key.s, key) == 0)
            return &pair.value;
    }
    return nullptr;
}

SmartGenerationOptions ReadSmartGenerationOptions(const LuaTable& t)
{
    SmartGenerationOptions o;
    ReadOption(t, "SimpleGeneration", o.SimpleGeneration);
    ReadOption(t, "RandomFill", o.RandomFill);
    ReadOption(t, "GroupNumber", o.GroupNumber);
    ReadOption(t, "AutoGenerationNumber", o.AutoGenerationNumber);
    ReadOption(t, "Number", o.Number);
    ReadOption(t, "RemoveOldWaypoints", o.RemoveOldWaypoints);
    ReadOption(t, "IncludeWaypoints", o.IncludeWaypoints);
    ReadOption(t, "IncludeVegetation", o.IncludeVegetation);
    ReadOption(t, "IncludeBrush", o.IncludeBrush);
    ReadOption(t, "AutomaticGroup", o.AutomaticGroup);
    ReadOption(t, "GradientFlow", o.GradientFlow);
    ReadOption(t, "Euler", o.Euler);
    ReadOption(t, "Midpoint", o.Midpoint);
    ReadOption(t, "GenerateDoorWaypoint", o.GenerateDoorWaypoint);
    ReadOption(t, "GenerateFirePoint", o.GenerateFirePoint);
    ReadOption(t, "GenerateWayPoint", o.GenerateWayPoint);
    ReadOption(t, "GenerateTreeFirePoints", o.GenerateTreeFirePoints);
    ReadOption(t, "Outdoor", o.Outdoor);
    ReadOption(t, "TreeFirePointsNumber", o.TreeFirePointsNumber);
    // The created waypoints take the group: a local network, never a portal.
    o.GroupNumber = BoundWayPointGroup(o.GroupNumber, "GenerateWaypoints GroupNumber", 0);
    return o;
}

// An empty table keeps the struct's defaults; the tests see an angle step of 35 and a distance of
// 60.
WaypointLinkOptions ReadWaypointLinkOptions(const LuaTable& t)
{
    WaypointLinkOptions o;
    ReadOption(t, "PortalWithPortal", o.portalWithPortal);
    ReadOption(t, "PortalWithLocal", o.portalWithLocal);
    ReadOption(t, "AngleStep", o.angleStep);
    ReadOption(t, "Distance", o.distance);
    ReadOption(t, "SweepBoxTest", o.sweepBoxTest);
    return o;
}

int ScriptVisArea2AiArea(lua_State* L)
{
    // Declared before the ScriptCall, so it is released after it on every way out, exceptions
    // included. The other functions here keep the same order.
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("Visarea2AiArea", "t");
    const std::vector<ObjectClass*> areas = ReadTypedList(L, 1, OBJ_CLASSID_VISAREA);
    // An empty list ends the call before Generators is asked, so it gives nil even where no
    // generators are set.
    if (areas.empty())
        return 0;
    ObjectClass* area = Generators("VisArea2AiArea").CreateAIAreaFromVisAreas(areas);
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL")) {
        // A generator that makes no area gives the script nil, not an error.
        call.PushNil();
        return call.Results();
    }
    World* world = World::GetSg();
    if (world)
        world->AttachObject(area);
    area->SetMadeName("AIArea01");
    // Recorded last, once the area is attached and has its name.
    CreateObjectUndo::PushNew(area);
    return PushObject(call, area);
}

int ScriptGenerateWaypoints(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateWaypoints", "tt");
    ObjectClass* area = AsLevelObject(WrapperObjectAt(L, 1));
    // A first argument that is not an AI area gives an empty list and doesn't reach the
    // generators.
    if (!ZINT_CHECK_TEXT(area && area->GetClassID() == OBJ_CLASSID_AIAREA, "o != NULL"))
        return PushObjectList(call, {});
    const SmartGenerationOptions options = ReadSmartGenerationOptions(ReadOptions(L, 2));
    std::vector<ObjectClass*> generated;
    const bool ok = Generators("GenerateWaypoints").GenerateSmartWaypoints(area, options, generated);
    // A failure is reported, but whatever the generator put into the list is still returned.
    ZINT_ASSERT_TEXT(ok, "bGenerated != false");
    return PushObjectList(call, AsScriptList(generated));
}

int ScriptProjectWaypoints(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateProjectWaypoints", "t");
    const std::vector<ObjectClass*> waypoints = ReadTypedList(L, 1, OBJ_CLASSID_WAYPOINT);
    Generators("ProjectWaypoints").ProjectWaypointsToGround(waypoints);
    return 0;
}

int ScriptGenerateFreebox(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateFreeBox", "t");
    const std::vector<ObjectClass*> waypoints = ReadTypedList(L, 1, OBJ_CLASSID_WAYPOINT);
    const bool ok = Generators("GenerateFreebox").GenerateFreeBoxes(waypoints);
    ZINT_ASSERT_TEXT(ok, "b != false");
    return 0;
}

int ScriptGenerateLinks(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateLinks", "tt");
    std::vector<ObjectClass*> waypoints = ReadTypedList(L, 1, OBJ_CLASSID_WAYPOINT);
    const WaypointLinkOptions o = ReadWaypointLinkOptions(ReadOptions(L, 2));
    IScriptGenerators& generators = Generators("GenerateLinks");
    generators.SetLinkDistances(o.distance);
    // Sorts by address, using std::less because it guarantees a total order over unrelated
    // pointers where plain "<" doesn't. Duplicates stay in the list.
    std::sort(waypoints.begin(), waypoints.end(), std::less<ObjectClass*>());
    // The list is lent for the duration of the call. The rebuild in ConnectWaypoints passes null
    // in its place.
    generators.BuildWaypointNetworks(-2, o.portalWithPortal, o.portalWithLocal, o.angleStep, o.sweepBoxTest, &waypoints);
    return 0;
}

// Works in two ways: with a true second argument it rebuilds networks with fixed settings, and
// otherwise it links the given waypoints pair by pair.
int ScriptConnectWaypoints(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("ConnectWaypoints", "tb|t");
    const std::vector<ObjectClass*> waypoints = ReadTypedList(L, 1, OBJ_CLASSID_WAYPOINT);
    // The count is tested first, since the flag may be left out; it then counts as false.
    const bool rebuild = lua_gettop(L) >= 2 && ScriptArgBool(L, 2);
    IScriptGenerators& generators = Generators("ConnectWaypoints");
    if (rebuild) {
        generators.SetLinkDistances(200.0f);
        // The given list is not passed on: null goes in its place, so the rebuild doesn't depend
        // on which waypoints the script named.
        generators.BuildWaypointNetworks(-2, false, true, 10.0f, false, nullptr);
        return 0;
    }
    // Starting at i + 1 visits each pair once: three waypoints give the pairs 1-2, 1-3 and 2-3,
    // and so up to six links.
    for (size_t i = 0; i < waypoints.size(); ++i)
        for (size_t j = i + 1; j < waypoints.size(); ++j) {
            ObjectClass* a = waypoints[i];
            ObjectClass* b = waypoints[j];
            // The same object may stand in the list twice and must not be linked to itself. A link
            // in either direction is enough to skip the pair, so a second call adds no duplicates.
            if (a == b || generators.IsLinkedTo(a, b) || generators.IsLinkedTo(b, a))
                continue;
            generators.AddLink(a, b);
            generators.AddLink(b, a);
        }
    return 0;
}

int ScriptTransformWaypoints(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("TransformWaypoints", "t");
    const std::vector<ObjectClass*> waypoints = ReadTypedList(L, 1, OBJ_CLASSID_WAYPOINT);
    std::vector<ObjectClass*> result;
    Generators("TransformWaypoints").TransformWaypoints(waypoints, result);
    return PushObjectList(call, AsScriptList(result));
}

int ScriptPaintVegetation(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("PaintVegetation", "stf");
    IScriptVegetation* vegetation = GetScriptVegetation();
    if (!ZINT_CHECK_TEXT(vegetation != nullptr, "World::GetSg()->GetVegetation() != NULL"))
        throw ScriptException("ScriptError: PaintVegetation: vegetation is not built in");
    // Kept in a local, so that the text pointer handed to Paint stays good during the call.
    const String name = call.NextString();
    Vector3 position;
    ScriptTableAdapter::ReadVec3FromTable(position, L, 2);
    const float radius = ScriptGetFloat(L, 3);
    std::vector<ILuaObject*> painted;
    vegetation->Paint(name.GetText(), position, radius, painted);
    return PushObjectList(call, painted);
}

int ScriptGenerateWaterHeightField(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateWaterHeightField", "tnffs");
    std::vector<ObjectClass*> objects, brushes;
    std::vector<ILuaObject*> instances;
    // Takes any object list and picks the brushes out of it. Other objects and vegetation
    // instances are passed over without a report, unlike in ReadTypedList.
    SplitObjectList(ReadObjectList(L, 1), objects, instances);
    for (ObjectClass* object : objects)
        if (object->GetClassID() == OBJ_CLASSID_BRUSH)
            brushes.push_back(object);
    const int size = ScriptGetInt(L, 2);
    const float first = ScriptGetFloat(L, 3), second = ScriptGetFloat(L, 4);
    // lua_tostring gives null for a value that is neither string nor number, and this turns it
    // into an empty name.
    const String file(lua_tostring(L, 5) ? lua_tostring(L, 5) : "");
    // Asked for before the size is tested, so with no generators set that error is the one a
    // script sees, even for a size of 0.
    IScriptGenerators& generators = Generators("GenerateWaterHeightField");
    // The texture needs a size above 0: a script error, never an allocation.
    if (size <= 0)
        throw ScriptException("ScriptError: GenerateWaterHeightField: the size must be above 0");
    const bool ok = generators.GenerateWaterHeightField(brushes, size, first, second, file.GetText());
    call.PushBool(ok);
    return call.Results();
}

int ScriptGenerateTexCoords(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateTexCoords", "");
    IScriptTerrain* terrain = GetScriptTerrain();
    if (!terrain)
        throw ScriptException("ScriptError: GenerateTexCoords: the terrain's texture coordinates are not built in");
    World* world = World::GetSg();
    // Without a World or a valid terrain the call does nothing and raises no error.
    if (world && world->GetTerrain().IsValid())
        terrain->GenerateTexCoords();
    return 0;
}

int ScriptGenerateCoverPlace(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("GenerateCoverPlace", "t|tb");
    const std::vector<ObjectClass*> brushes = ReadTypedList(L, 1, OBJ_CLASSID_BRUSH);
    // Progress is on unless the script passes a second argument that is false.
    const bool progress = lua_gettop(L) >= 2 ? ScriptArgBool(L, 2) : true;
    std::vector<ObjectClass*> helpers;
    Generators("GenerateCoverPlace").GenerateCoverPlaces(brushes, progress, helpers);
    return PushObjectList(call, AsScriptList(helpers));
}

} // namespace Zint

// The "World" registrator and its global functions (the generators are in WorldScriptGenerate.cpp).
#include "World/Scripting/WorldScript.h"
#include "World/Scripting/WorldScriptCalls.h"

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "World/SelectionChange.h"
#include "World/SelectionManager.h"
#include "World/Tools/ObjectEdit.h"
#include "World/World.h"
#include "script/PropertyViews.h"
#include "script/ScriptManager.h"
#include "script/ScriptRegistrator.h"
#include "script/ScriptTableAdapter.h"
#include "script/lua/LuaAux.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

// Implements the global script functions that act on the level, and registers them together with
// the "game" object. A typical call checks its signature through ScriptCall, turns wrapper tables
// into ILuaObject pointers, and splits these into level objects for the World and instances for
// the vegetation service. Arguments have to be read before a result is pushed, because the push
// helpers empty the Lua stack. The service pointers start out null and are shared by the calls,
// which test them before use. Objects made through the World get a CreateObjectUndo step, which
// moves ownership between level and record.
IScriptVegetation* s_Vegetation = nullptr;
IScriptTerrain* s_Terrain = nullptr;
IScriptGenerators* s_Generators = nullptr;

// Caps the terrain faces or the vegetation instances of one "near" call; quadtree hits have their
// own cap below, which applies to each channel query.
constexpr int kNearCapacity = 5096;
constexpr int kQuadTreeCapacity = 16384;

std::string Lower(const char* text)
{
    std::string out = text ? text : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII text.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Turns a missing level into a script error, so callers can use the reference without a null test.
World& TheWorld()
{
    World* world = World::GetSg();
    if (!world)
        throw ScriptException("ScriptError: there is no level");
    return *world;
}

// Instances come first and level objects after them; the vegetation selection counts only while
// its tool is active.
std::vector<ILuaObject*> CurrentSelection()
{
    std::vector<ILuaObject*> out;
    if (s_Vegetation && s_Vegetation->IsToolActive())
        s_Vegetation->GetSelection(out);
    ISelectionManager& sel = TheWorld().GetSelectionManager();
    for (int i = 0; i < sel.GetNumSelected(); ++i)
        out.push_back(sel.GetSelected(i));
    return out;
}

void SetObjectSelection(const std::vector<ObjectClass*>& objects)
{
    ReplaceSelection(TheWorld().GetSelectionManager(), objects);
}

int Selection(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("selection", "");
    return PushObjectList(call, CurrentSelection());
}

// Gives the bare object when exactly one thing is selected, counting level objects and tool
// instances together, and a list otherwise. One level object plus one instance is therefore a list
// of two, and no selection is an empty table rather than nil.
int Selection2(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("selection2", "");
    ISelectionManager& sel = TheWorld().GetSelectionManager();
    const bool tool = s_Vegetation && s_Vegetation->IsToolActive();
    std::vector<ILuaObject*> instances;
    if (tool)
        s_Vegetation->GetSelection(instances);
    if (sel.GetNumSelected() == 1 && instances.empty())
        return PushObject(call, sel.GetSelected(0));
    if (sel.GetNumSelected() == 0 && tool && instances.size() == 1)
        return PushObject(call, instances[0]);
    return PushObjectList(call, CurrentSelection());
}

int Select(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("select", "t");
    // A bare object is handled before the list form. Selecting a single instance this way goes to
    // the vegetation service alone and leaves the level selection as it was.
    if (ILuaObject* single = WrapperObjectAt(L, 1)) {
        if (ObjectClass* object = AsLevelObject(single))
            SetObjectSelection({object});
        else if (s_Vegetation && IsVegetationInstance(single))
            s_Vegetation->Select({single});
        return 0;
    }
    std::vector<ObjectClass*> objects;
    std::vector<ILuaObject*> instances;
    SplitObjectList(ReadObjectList(L, 1), objects, instances);
    if (!instances.empty() && s_Vegetation)
        s_Vegetation->Select(instances);
    // Runs even when the list held no level objects, so the level selection is replaced by an
    // empty one in that case.
    SetObjectSelection(objects);
    return 0;
}

int Find(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("find", "ss|s");
    const String classes = call.NextString();
    // The parameter string is optional, so the argument count is tested before a second
    // NextString; an absent one becomes an empty filter.
    const String params = lua_gettop(L) >= 2 ? call.NextString() : String("");
    return PushObjectList(call, FindObjectsByClass(classes.GetText(), params.GetText()));
}

// Leaves the new table on top of the stack. A caller that stores it under a key pushes the key
// first and then calls lua_settable with -3, the table's position below key and value.
void PushVec(lua_State* L, const Vector3& v)
{
    lua_newtable(L);
    const float c[3] = {v.x, v.y, v.z};
    const char* const keys[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        lua_pushstring(L, keys[i]);
        lua_pushfloat(L, c[i]);
        lua_settable(L, -3);
    }
}

int Near(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("near", "tss|ts");
    Box3 box;
    ScriptTableAdapter::ReadBoxFromTable(box, L, 1);
    const char* raw = lua_tostring(L, 2);
    // The text is copied because the stack, which keeps the Lua string alive, is emptied before
    // the results are built. The word searches below run on this raw text, so they depend on case,
    // while the split names are lower-cased.
    const std::string rawList = raw ? raw : "";
    const std::vector<std::string> names = SplitClassList(rawList.c_str());
    const uint32_t mask = ParseClassMask(names);

    // A list that mentions terrain is answered with faces alone; the vegetation and quadtree
    // searches below are not reached.
    if (rawList.find("terrain") != std::string::npos) {
        if (!s_Terrain)
            throw ScriptException("ScriptError: near: the terrain faces are not built in");
        const Vector3 centre = (box.min + box.max) * 0.5f;
        // The sphere takes half of the longer horizontal side and ignores the height: a box 10
        // wide in x and 4 in z gives a radius of 5.
        const float radius = std::max((box.max.x - box.min.x) * 0.5f, (box.max.z - box.min.z) * 0.5f);
        std::vector<ScriptTerrainFace> faces;
        s_Terrain->FindFacesInSphere(centre, radius, kNearCapacity, faces);
        // The service is given the capacity but is not relied on to keep to it, so the result is
        // cut here as well.
        if (faces.size() > size_t(kNearCapacity))
            faces.resize(size_t(kNearCapacity));
        lua_settop(L, 0);
        call.Done();
        luaL_checkstack(L, 8, "near");
        lua_newtable(L);
        for (size_t i = 0; i < faces.size(); ++i) {
            // Builds result[i] = {v = {corner, corner, corner}, diffuse = ..., blend = ...},
            // counting from 1 as Lua arrays do. Each settable removes one key and value, so the
            // enclosing table is on top again for the next field.
            lua_pushnumber(L, int(i + 1));
            lua_newtable(L);
            lua_pushstring(L, "v");
            lua_newtable(L);
            for (int k = 0; k < 3; ++k) {
                lua_pushnumber(L, k + 1);
                PushVec(L, faces[i].corners[k]);
                lua_settable(L, -3);
            }
            lua_settable(L, -3);
            lua_pushstring(L, "diffuse");
            lua_pushstring(L, faces[i].diffuse.c_str());
            lua_settable(L, -3);
            lua_pushstring(L, "blend");
            lua_pushstring(L, faces[i].blend.c_str());
            lua_settable(L, -3);
            lua_settable(L, -3);
        }
        return 1;
    }

    std::vector<ILuaObject*> list;
    if (s_Vegetation && rawList.find("vegetation") != std::string::npos) {
        std::vector<ILuaObject*> found;
        s_Vegetation->FindInstancesInBox(box, kNearCapacity, found);
        if (found.size() > size_t(kNearCapacity))
            found.resize(size_t(kNearCapacity));
        list = std::move(found);
    }
    World& world = TheWorld();
    // A mask of 0 means that none of the names has a quadtree class bit, so the tree is not
    // searched.
    if (mask != 0 && world.HasQuadTree()) {
        // One buffer serves the four channels in turn, so the hits of a channel are moved to the
        // list before the next query overwrites them.
        std::vector<QuadTreeData*> buffer(static_cast<size_t>(kQuadTreeCapacity));
        for (unsigned channel = 0; channel < 4; ++channel) {
            const int n = world.GetQuadTree().QueryBoxByMask(box, buffer.data(), kQuadTreeCapacity, channel, mask);
            // The second bound keeps the loop inside the buffer should the returned count exceed
            // its size.
            for (int i = 0; i < n && i < kQuadTreeCapacity; ++i)
                if (buffer[size_t(i)] && buffer[size_t(i)]->m_Owner)
                    list.push_back(static_cast<ObjectClass*>(buffer[size_t(i)]->m_Owner));
        }
    }
    FilterByScriptClass(list, names);
    return PushObjectList(call, list);
}

// Call this only after the object is attached, since the undo record starts from the state "in the
// level". The name is built from the script class, so an object of class "light" passes "light01"
// to SetMadeName.
void NameNewObject(ObjectClass* object)
{
    object->SetMadeName((std::string(object->GetScriptClassName()) + "01").c_str());
    CreateObjectUndo::PushNew(object);
}

int Create(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("create", "s|st|ssfff|st|sstt");
    const int count = lua_gettop(L);
    const std::string cls = Lower(lua_tostring(L, 1));
    Vector3 position{0.0f, 0.0f, 0.0f};
    const Vector3 scale{1.0f, 1.0f, 1.0f};
    const Quaternion rotation;   // identity

    // Decides which argument holds the position. Brushes and vegetation have the model second and
    // the position third, as a table or as three numbers in arguments 3 to 5. Other kinds have the
    // position second. A call with the class name alone also takes this branch and keeps the
    // position at the origin.
    const bool modelForm = cls == "brush" || cls == "vegetation" || count == 1;
    std::string modelArg;   // the model file, or "plant:model" for vegetation
    if (modelForm) {
        if (count >= 2 && lua_type(L, 2) == LUA_TSTRING)
            modelArg = lua_tostring(L, 2);
        if (count > 2) {
            if (lua_istable(L, 3))
                ScriptTableAdapter::ReadVec3FromTable(position, L, 3);
            else
                position = {ScriptGetFloat(L, 3), ScriptGetFloat(L, 4), ScriptGetFloat(L, 5)};
        }
    } else if (lua_istable(L, 2)) {
        ScriptTableAdapter::ReadVec3FromTable(position, L, 2);
    } else {
        ZINT_ASSERT_TEXT(false, "lua_istable(L, 2)");
        position = {ScriptGetFloat(L, 2), ScriptGetFloat(L, 3), ScriptGetFloat(L, 4)};
    }

    views::FiniteVector(position);
    World& world = TheWorld();
    if (cls == "brush") {
        ObjectClass* brush = world.CreateBrush(modelArg.c_str(), position, scale, rotation, 0);
        if (!brush) {
            call.PushNil();
            return call.Results();
        }
        NameNewObject(brush);
        return PushObject(call, brush);
    }
    if (cls == "vegetation") {
        if (!s_Vegetation)
            throw ScriptException("ScriptError: create: vegetation is not built in");
        // "oak:tree:x" gives plant "oak" and model "tree". Without a colon, substr up to npos
        // takes the whole text as the plant, and the empty model is passed on as null.
        const size_t colon = modelArg.find(':');
        std::string plant = modelArg.substr(0, colon), model;
        if (colon != std::string::npos) {
            model = modelArg.substr(colon + 1);
            model = model.substr(0, model.find(':'));   // further parts are ignored
        }
        ILuaObject* instance = s_Vegetation->CreateInstance(plant.c_str(), model.empty() ? nullptr : model.c_str(), position);
        if (!instance) {
            call.PushNil();
            return call.Results();
        }
        return PushObject(call, instance);
    }
    // The class ID is looked up separately so that a failure can be told apart: a known kind
    // without a factory raises an error, while an unknown name or a model that does not load gives
    // nil.
    const uint32_t classId = ScriptNameToClassId(cls.c_str());
    std::unique_ptr<ObjectClass> made = CreateObjectByScriptName(cls.c_str());
    if (!made) {
        if (classId != 0 && !FindObjectFactory(classId))
            throw ScriptException("ScriptError: create: the kind " + cls + " is not built in");
        call.PushNil();
        return call.Results();
    }
    ObjectClass* object = made.get();
    // The object is not in the level yet, so quadtree updates are held off while it is placed. The
    // flag is cleared before attaching, so that later moves are not held off too.
    object->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
    object->SetTransform(&position, nullptr, nullptr);
    object->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
    // If attaching fails, made still owns the object and deletes it on return.
    if (!world.AttachObject(object)) {
        call.PushNil();
        return call.Results();
    }
    made.release();   // the World holds it now
    NameNewObject(object);
    return PushObject(call, object);
}

int Clone(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("clone", "t");
    std::vector<ObjectClass*> objects;
    std::vector<ILuaObject*> instances;
    SplitObjectList(ReadObjectList(L, 1), objects, instances);
    std::vector<ILuaObject*> result;
    // Only a list of one sort is cloned. A mix of level objects and instances matches neither
    // branch and returns an empty table.
    if (!objects.empty() && instances.empty()) {
        CloneObjects(TheWorld(), objects);   // the list becomes the clones
        result.assign(objects.begin(), objects.end());
    } else if (!instances.empty() && objects.empty() && s_Vegetation) {
        for (ILuaObject* instance : instances) {
            ILuaObject* clone = s_Vegetation->CloneInstance(instance);
            // An instance that could not be cloned is left out, so the result can be shorter than
            // the argument.
            if (ZINT_CHECK_TEXT(clone != nullptr, "ni != NULL"))
                result.push_back(clone);
        }
    }
    return PushObjectList(call, result);
}

int Delete(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("delete", "t");
    const std::vector<ILuaObject*> list = ReadObjectList(L, 1);
    std::vector<ObjectClass*> objects;
    std::vector<ILuaObject*> instances;
    SplitObjectList(list, objects, instances);
    // One instance in the list is enough to take this path, which deletes the instances and leaves
    // any level objects in place.
    if (!instances.empty()) {
        if (s_Vegetation)
            s_Vegetation->DeleteInstances(instances);
        return 0;
    }
    // Checks the full list, not the split one, because SplitObjectList silently drops elements
    // that are neither level objects nor instances.
    for (ILuaObject* element : list)
        ZINT_ASSERT_TEXT(AsLevelObject(element) != nullptr, "dynamic_cast<ObjectClass *>(objects[i]) != NULL");
    DeleteObjects(TheWorld(), objects);
    return 0;
}

int Zoom(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("zoom", "t");
    std::vector<ObjectClass*> objects;
    std::vector<ILuaObject*> instances;
    SplitObjectList(ReadObjectList(L, 1), objects, instances);
    if (!objects.empty())
        TheWorld().ZoomToObjects(objects);
    return 0;
}

int Trace(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("trace", "ttbbbb|ttbbb|ttbb|ttb|tt");
    // The flags depend on the argument count, so they are read before the stack is cleared for the
    // result.
    const TraceFlags flags = ReadTraceFlags(L);
    Vector3 origin, direction;
    ScriptTableAdapter::ReadVec3FromTable(origin, L, 1);
    ScriptTableAdapter::ReadVec3FromTable(direction, L, 2);
    direction.Normalize();
    Vector3 hit, normal;
    const bool found = TheWorld().RaycastScreen(origin, direction, &hit, flags.brushes ? 1 : 0, flags.terrain,
                                                flags.hidden, flags.firstSet ? 1 : 0, &normal);
    lua_settop(L, 0);
    call.Done();
    lua_newtable(L);
    lua_pushstring(L, "hit");
    lua_pushboolean(L, found ? 1 : 0);
    lua_settable(L, -3);
    // Only "hit" is present after a miss. On a hit, "length" is the distance from the given
    // origin: a ray from (0, 0, 10) that meets the ground at (0, 0, 4) gives 6.
    if (found) {
        lua_pushstring(L, "pos");
        PushVec(L, hit);
        lua_settable(L, -3);
        lua_pushstring(L, "normal");
        PushVec(L, normal);
        lua_settable(L, -3);
        lua_pushstring(L, "length");
        lua_pushfloat(L, (hit - origin).GetLength());
        lua_settable(L, -3);
    }
    return 1;
}

int FindVisArea(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("FindVisArea", "t");
    Vector3 point;
    ScriptTableAdapter::ReadVec3FromTable(point, L, 1);
    if (ObjectClass* area = TheWorld().FindVisAreaAt(point))
        return PushObject(call, area);
    // Outside any area the call returns no value at all, not an empty table.
    return 0;
}

int ConCommandFn(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("ConsoleCommand", "s");
    const String line = call.NextString();
    // The line has been read by now, so the stack can be emptied and the call finished before the
    // command runs.
    lua_settop(L, 0);
    call.Done();
    ExecuteCommand(line.GetText(), GetOutputDevice());
    return 0;
}

struct WorldFunction {
    const char* name;
    lua_CFunction function;
};

// Maps global names to functions, and Register walks it, so a new script function needs only a row
// here. "selection" and "selected" share one function.
const WorldFunction kFunctions[] = {
    {"near", Near},
    {"find", Find},
    {"create", Create},
    {"select", Select},
    {"selection", Selection},
    {"selection2", Selection2},
    {"selected", Selection},
    {"clone", Clone},
    {"delete", Delete},
    {"zoom", Zoom},
    {"trace", Trace},
    {"VisArea2AiArea", ScriptVisArea2AiArea},
    {"GenerateWaypoints", ScriptGenerateWaypoints},
    {"ProjectWaypoints", ScriptProjectWaypoints},
    {"GenerateFreebox", ScriptGenerateFreebox},
    {"GenerateLinks", ScriptGenerateLinks},
    {"ConnectWaypoints", ScriptConnectWaypoints},
    {"TransformWaypoints", ScriptTransformWaypoints},
    {"PaintVegetation", ScriptPaintVegetation},
    {"GenerateWaterHeightField", ScriptGenerateWaterHeightField},
    {"FindVisArea", FindVisArea},
    {"GenerateTexCoords", ScriptGenerateTexCoords},
    {"GenerateCoverPlace", ScriptGenerateCoverPlace},
    {"ConCommand", ConCommandFn},
};

class WorldScriptRegistrator final : public IScriptRegistrator {
public:
    const char* GetName() override { return "World"; }
    void Register(ScriptManager* manager) override
    {
        // With no current table, the functions are registered as globals.
        manager->SetCurrentTable(nullptr);
        for (const WorldFunction& f : kFunctions)
            manager->RegisterFunction(f.name, f.function);
        lua_State* L = manager->GetState();
        // Without a Lua state there is nowhere to bind "game", so only the function registration
        // above takes place.
        if (!L)
            return;
        ILuaObject::Push(&GetGameScript(), L);
        lua_setglobal(L, "game");
        lua_settop(L, 0);
    }
    // The globals stay bound until the state is closed.
    void Unregister(ScriptManager* manager) override { manager->SetCurrentTable(nullptr); }
};

} // namespace

// ---- shared helpers of the calls ----

ILuaObject* WrapperObjectAt(lua_State* L, int index)
{
    // Null means "not a wrapper", which lets callers go on and treat a plain table as a list. A
    // wrapper whose object is gone raises an error instead.
    if (!lua_istable(L, index))
        return nullptr;
    // The raw read takes the wrapper's own field without running its metamethods. The index must
    // be absolute: the pushed key shifts the stack, so -1 would then name the key. The value is
    // popped, leaving the stack as it was.
    auto rawField = [&](const char* name) {
        lua_pushstring(L, name);
        lua_rawget(L, index);
        void* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA || lua_type(L, -1) == LUA_TUSERDATA ? lua_touserdata(L, -1) : nullptr;
        lua_pop(L, 1);
        return p;
    };
    void* object = rawField("__base_object__");
    if (!object)
        return nullptr;
    void* serial = rawField(kWrapperSerialField);
    auto* live = static_cast<ILuaObject*>(object);
    // A script can keep a wrapper after its object is destroyed, so the pointer may dangle. The
    // identity test with the stored serial has to come first; the || then keeps GetTypeTag from
    // being called on an object that failed it.
    if (!ILuaObject::IsSameObject(object, serial ? LuaValue::Object(serial) : LuaValue::Nil()) ||
        (live->GetTypeTag() == ILuaMetaTable::kTypeTag &&
         !ILuaMetaTable::IsValidForScripts(static_cast<ILuaMetaTable*>(live))))
        throw ScriptException("ScriptError: the object is no longer valid");
    return live;
}

std::vector<ILuaObject*> ReadObjectList(lua_State* L, int index)
{
    std::vector<ILuaObject*> list;
    // Makes a negative index absolute, because the loop below pushes keys and values: with three
    // values on the stack, -1 becomes 3.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (ILuaObject* single = WrapperObjectAt(L, index)) {
        list.push_back(single);
        return list;
    }
    // Anything but a table reads as an empty list, not as an error.
    if (!lua_istable(L, index))
        return list;
    luaL_checkstack(L, 4, "object list");
    lua_pushnil(L);
    // Elements that are not wrappers are skipped. lua_next promises no particular order, so the
    // list need not follow the array order of the script table.
    while (lua_next(L, index) != 0) {
        if (ILuaObject* object = WrapperObjectAt(L, lua_gettop(L)))
            list.push_back(object);
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    return list;
}

// Appends to both lists without clearing them and keeps the relative order. Elements of neither
// sort are dropped, so the two sizes can add up to less than the input.
void SplitObjectList(const std::vector<ILuaObject*>& list, std::vector<ObjectClass*>& objects,
                     std::vector<ILuaObject*>& instances)
{
    for (ILuaObject* element : list) {
        if (ObjectClass* object = AsLevelObject(element))
            objects.push_back(object);
        else if (IsVegetationInstance(element))
            instances.push_back(element);
    }
}

// Clears the arguments and returns the list as one table numbered from 1, so whatever the caller
// needs from the stack must be read beforehand. An empty list gives an empty table, never nil.
int PushObjectList(ScriptCall& call, const std::vector<ILuaObject*>& list)
{
    lua_State* L = call.State();
    lua_settop(L, 0);
    call.Done();
    luaL_checkstack(L, 8, "object list");
    lua_newtable(L);
    for (size_t i = 0; i < list.size(); ++i) {
        lua_pushnumber(L, int(i + 1));
        ILuaObject::Push(list[i], L);
        lua_settable(L, -3);
    }
    return 1;
}

int PushObject(ScriptCall& call, ILuaObject* object)
{
    lua_State* L = call.State();
    lua_settop(L, 0);
    call.Done();
    luaL_checkstack(L, 4, "object");
    ILuaObject::Push(object, L);
    return 1;
}

// Lua counts the number 0 as true, so numbers are compared with zero here: 0 is false and 1 is
// true. Other values follow Lua's own rule, by which nil and a missing argument are false.
bool ScriptArgBool(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER)
        return lua_tonumber(L, index) != 0;
    return lua_toboolean(L, index) != 0;
}

// Arguments 3 to 6 are optional, and each one left out keeps the default of TraceFlags. A call
// with four arguments sets terrain and hidden only.
TraceFlags ReadTraceFlags(lua_State* L)
{
    TraceFlags flags;
    const int count = lua_gettop(L);
    if (count >= 3)
        flags.terrain = ScriptArgBool(L, 3);
    if (count >= 4)
        flags.hidden = ScriptArgBool(L, 4);
    if (count >= 5)
        flags.firstSet = ScriptArgBool(L, 5);
    if (count >= 6)
        flags.brushes = ScriptArgBool(L, 6);
    return flags;
}

// ---- creation ----

CreateObjectUndo::~CreateObjectUndo()
{
    // The record owns the object only while the creation is undone; at other times the object
    // belongs to the level and must survive the record.
    if (m_Owned)
        delete m_Object;
}

void CreateObjectUndo::Undo()
{
    World* world = World::GetSg();
    // m_Owned also tells whether the step is already undone, so a second Undo in a row does
    // nothing.
    if (!world || m_Owned || !m_Object)
        return;
    // The object leaves the selection before it leaves the level, so that the selection does not
    // keep a pointer to a detached object.
    if (m_Object->IsSelected()) {
        if (auto* sel = dynamic_cast<SelectionManager*>(&world->GetSelectionManager()))
            sel->DeselectObject(m_Object);
        m_Object->SetFlag(OBJ_FLAG_SELECTED, false);
    }
    // OnDelete runs while the object is still attached. Redo mirrors this by attaching first and
    // calling OnUndelete afterwards.
    m_Object->OnDelete();
    world->DetachObject(m_Object);
    m_Owned = true;
    RequestWorldRedraw();
}

void CreateObjectUndo::Redo()
{
    World* world = World::GetSg();
    if (!world || !m_Owned || !m_Object)
        return;
    // If attaching fails, m_Owned stays true: the record still deletes the object in the end, and
    // Redo can be tried again.
    if (world->AttachObject(m_Object)) {
        m_Object->OnUndelete();
        m_Owned = false;
    }
    RequestWorldRedraw();
}

void CreateObjectUndo::PushNew(ObjectClass* object)
{
    if (object)
        PushUndo(new CreateObjectUndo(object));
}

namespace {

struct ScriptKind {
    const char* name;
    uint32_t classId;
};

// Names must be lower-case here, because the lookup lower-cases only its argument. Several names
// may share a class, as "tagpoint", "anchor", "helper" and "geomhelper" do; the kind is then found
// by probing.
const ScriptKind kScriptKinds[] = {
    {"occluder", OBJ_CLASSID_OCCLUDER}, {"visarea", OBJ_CLASSID_VISAREA},   {"portal", OBJ_CLASSID_PORTAL},
    {"sound", OBJ_CLASSID_SOUND},       {"actor", OBJ_CLASSID_ENTITY},      {"entity", OBJ_CLASSID_ENTITY},
    {"tagpoint", OBJ_CLASSID_TAGPOINT}, {"anchor", OBJ_CLASSID_TAGPOINT},   {"waypoint", OBJ_CLASSID_WAYPOINT},
    {"trigger", OBJ_CLASSID_TRIGGER},   {"aiarea", OBJ_CLASSID_AIAREA},     {"light", OBJ_CLASSID_LIGHT},
    {"helper", OBJ_CLASSID_TAGPOINT},   {"geomhelper", OBJ_CLASSID_TAGPOINT},
};

// Kind values tried for classes whose kinds share one list (entities and actors, the tag points).
constexpr uint32_t kMaxKindProbe = 32;

} // namespace

uint32_t ScriptNameToClassId(const char* name)
{
    const std::string lower = Lower(name);
    for (const ScriptKind& kind : kScriptKinds)
        if (lower == kind.name)
            return kind.classId;
    return 0;
}

std::unique_ptr<ObjectClass> CreateObjectByScriptName(const char* name)
{
    const std::string lower = Lower(name);
    const uint32_t classId = ScriptNameToClassId(lower.c_str());
    if (classId == 0 || !FindObjectFactory(classId))
        return nullptr;
    // The kind of the class whose objects carry the script class name.
    for (uint32_t kind = 0; kind < kMaxKindProbe; ++kind) {
        // Candidates are made and asked for their script class name. For "anchor", tag point kinds
        // are created from 0 upwards until one answers "anchor"; a rejected candidate is destroyed
        // at the end of its turn.
        std::unique_ptr<ObjectClass> object = CreateObject(classId, kind);
        // The first match decides. If its editor model does not load, the result is null and no
        // further kind is tried.
        if (object && lower == object->GetScriptClassName())
            return object->LoadEditorModel() ? std::move(object) : nullptr;
        if (classId != OBJ_CLASSID_ENTITY && classId != OBJ_CLASSID_TAGPOINT)
            break;   // one kind per class
    }
    return nullptr;
}

// ---- services ----

void SetScriptVegetation(IScriptVegetation* service) { s_Vegetation = service; }
IScriptVegetation* GetScriptVegetation() { return s_Vegetation; }
void SetScriptTerrain(IScriptTerrain* service) { s_Terrain = service; }
IScriptTerrain* GetScriptTerrain() { return s_Terrain; }
void SetScriptGenerators(IScriptGenerators* service) { s_Generators = service; }
IScriptGenerators* GetScriptGenerators() { return s_Generators; }

void RegisterWorldScriptLibrary()
{
    // Made on the first call, and so linked into the registrators' list exactly once.
    static WorldScriptRegistrator s_WorldScript;
    (void)s_WorldScript;
}

} // namespace Zint

// The "World" script library: global functions that read and change the selection, find, create,
// clone, delete and frame objects, cast rays, run console lines and drive the level generators, and
// the global "game" object. Kinds that live in later subsystems (vegetation instances, terrain faces,
// the AI generators) are reached through the services declared here, which those subsystems install
// at start-up; a function that needs a missing one raises a script error naming it.
#pragma once

#include "World/AI/SmartGenerationOptions.h"

#include "math/Box3.h"
#include "math/Vector3.h"
#include "Undo/UndoInterface.h"
#include "script/LuaObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;
class LuaTable;

// Makes the library's registrator (once), so the start-up can register "World" by name.
void RegisterWorldScriptLibrary();

// ---- find and near ----

struct FindParam {
    std::string key;
    std::string value;
};
// The "key=value, key=value" scanner of "find"; false on a character its state does not take.
bool ReadFindParams(const char* text, std::vector<FindParam>& out);
// Translates an expression of the level tools' matcher syntax ({} groups, () plain groups, ! negation,
// the \a \b \c \d \h \n \q \w \z abbreviations) into ECMAScript syntax; false when it is malformed.
bool TranslateFindRegex(const char* pattern, std::string& out);
// Whether the text contains a match of the expression (letters without regard to case); false with
// valid false when the expression does not compile.
bool FindRegexMatches(const char* pattern, const char* text, bool* valid);

// The class list split at every "|" (no trimming), each name lower-cased.
std::vector<std::string> SplitClassList(const char* list);
// Quadtree class bits of the names.
uint32_t ParseClassMask(const std::vector<std::string>& names);
// Drops every element that is not a level object of a script class in the list, when the list names
// one of the classes the quadtree cannot tell apart; otherwise leaves the list alone.
void FilterByScriptClass(std::vector<ILuaObject*>& list, const std::vector<std::string>& names);
// The objects of the class lists (and vegetation instances), filtered by the parameter string.
std::vector<ILuaObject*> FindObjectsByClass(const char* classes, const char* params);

// Level object, vegetation instance (script class "vegetation" and not a level object), or neither.
ObjectClass* AsLevelObject(ILuaObject* object);
bool IsVegetationInstance(ILuaObject* object);

// ---- services of later subsystems ----

// The vegetation and its tool as the scripts see them. Instances are script objects of the class
// "vegetation". Create, clone and delete record their own undo steps.
class IScriptVegetation {
public:
    virtual ~IScriptVegetation() = default;
    virtual bool IsToolActive() = 0;
    virtual void GetSelection(std::vector<ILuaObject*>& out) = 0;
    virtual void Select(const std::vector<ILuaObject*>& instances) = 0;
    virtual void GetAllInstances(std::vector<ILuaObject*>& out) = 0;
    // At most capacity instances overlapping the box.
    virtual void FindInstancesInBox(const Box3& box, int capacity, std::vector<ILuaObject*>& out) = 0;
    virtual const char* GetPlantName(ILuaObject* instance) = 0;
    // A plant object of the name, or (with a model) the one found or added by name and model; one
    // instance at the position. Null when nothing was placed.
    virtual ILuaObject* CreateInstance(const char* plantName, const char* modelName, const Vector3& position) = 0;
    virtual ILuaObject* CloneInstance(ILuaObject* instance) = 0;
    virtual void DeleteInstances(const std::vector<ILuaObject*>& instances) = 0;
    virtual void Paint(const char* plantName, const Vector3& position, float radius, std::vector<ILuaObject*>& out) = 0;
};

// Terrain faces for "near" and the terrain's texture coordinates.
struct ScriptTerrainFace {
    Vector3 corners[3];
    std::string diffuse;
    std::string blend;
};
class IScriptTerrain {
public:
    virtual ~IScriptTerrain() = default;
    virtual void FindFacesInSphere(const Vector3& centre, float radius, int capacity, std::vector<ScriptTerrainFace>& out) = 0;
    virtual void GenerateTexCoords() = 0;
};

struct WaypointLinkOptions {
    bool portalWithPortal = true;
    bool portalWithLocal = true;
    float angleStep = 35.0f;
    float distance = 60.0f;
    bool sweepBoxTest = true;
};
// Reads the option tables (missing keys keep their defaults; keys without regard to case).
SmartGenerationOptions ReadSmartGenerationOptions(const LuaTable& options);
WaypointLinkOptions ReadWaypointLinkOptions(const LuaTable& options);
// A string key of a copied script table, without regard to case (null when missing).
const LuaValue* FindOptionNoCase(const LuaTable& table, const char* key);

// The AI and level generators. Objects are level objects of the classes the functions check.
class IScriptGenerators {
public:
    virtual ~IScriptGenerators() = default;
    virtual ObjectClass* CreateAIAreaFromVisAreas(const std::vector<ObjectClass*>& visAreas) = 0;
    virtual bool GenerateSmartWaypoints(ObjectClass* area, const SmartGenerationOptions& options,
                                        std::vector<ObjectClass*>& out) = 0;
    virtual void ProjectWaypointsToGround(const std::vector<ObjectClass*>& waypoints) = 0;
    virtual bool GenerateFreeBoxes(const std::vector<ObjectClass*>& waypoints) = 0;
    virtual void SetLinkDistances(float distance) = 0;
    // group -2: every group; a null list: every waypoint of the level.
    virtual void BuildWaypointNetworks(int group, bool portalWithPortal, bool portalWithLocal, float angleStep,
                                       bool sweepBoxTest, const std::vector<ObjectClass*>* waypoints) = 0;
    virtual bool IsLinkedTo(ObjectClass* waypoint, ObjectClass* other) = 0;
    virtual void AddLink(ObjectClass* waypoint, ObjectClass* other) = 0;
    virtual void TransformWaypoints(const std::vector<ObjectClass*>& waypoints, std::vector<ObjectClass*>& out) = 0;
    // Runs the cover-place generator over the brushes and returns the wall helpers it attached.
    virtual void GenerateCoverPlaces(const std::vector<ObjectClass*>& brushes, bool progress,
                                     std::vector<ObjectClass*>& out) = 0;
    virtual bool GenerateWaterHeightField(const std::vector<ObjectClass*>& brushes, int size, float first,
                                          float second, const char* file) = 0;
};

// Installed by the subsystems at start-up (null removes); the services must outlive their use.
void SetScriptVegetation(IScriptVegetation* service);
IScriptVegetation* GetScriptVegetation();
void SetScriptTerrain(IScriptTerrain* service);
IScriptTerrain* GetScriptTerrain();
void SetScriptGenerators(IScriptGenerators* service);
IScriptGenerators* GetScriptGenerators();

// The global "game": the level's mission names, read on every access; every write fails.
class GameScript final : public ILuaMetaTable {
public:
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    const char* ToString() override { return "game"; }
    void Release() override {}
    const char* GetScriptClassName() override { return "game"; }
};
GameScript& GetGameScript();

// Names with their indices (the brush-parameter pages): found without regard to case, kept as given.
class NameIndexTable {
public:
    // An existing entry of the name keeps its index; the name is stored at the index in any case.
    void Set(const char* name, int index);
    int Find(const char* name) const;
    const std::vector<std::string>& GetNames() const { return m_Names; }

private:
    std::map<std::string, int> m_Index;
    std::vector<std::string> m_Names;
};

// ---- creation ----

// A new object of the kind named by its script class (without regard to case), not attached; null for
// a name without a kind or a kind whose editor model does not load ("brush" and "vegetation" are made
// elsewhere).
std::unique_ptr<ObjectClass> CreateObjectByScriptName(const char* name);
// The class ID of a script class name that "create" makes through the object kinds (0: none).
uint32_t ScriptNameToClassId(const char* name);

// The creation step of an object already attached: undo takes it out of the level (and owns it), redo
// puts it back.
class CreateObjectUndo : public IUndoInterface {
public:
    explicit CreateObjectUndo(ObjectClass* object) : m_Object(object) {}
    ~CreateObjectUndo() override;
    CreateObjectUndo(const CreateObjectUndo&) = delete;
    CreateObjectUndo& operator=(const CreateObjectUndo&) = delete;
    const char* GetName() override { return "Create"; }
    void Undo() override;
    void Redo() override;
    // Pushes the record of a new object (it is not run: the object is already in the level).
    static void PushNew(ObjectClass* object);

private:
    ObjectClass* m_Object;
    bool m_Owned = false;
};

} // namespace Zint

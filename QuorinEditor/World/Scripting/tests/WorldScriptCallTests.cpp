// The World's script functions over a small level: selection, find, create with naming and undo,
// clone and delete, trace flags, "game", and the functions whose kinds are not built.
#include "World/Scripting/WorldScript.h"
#include "World/Scripting/WorldScriptCalls.h"

#include "Undo/UndoInterface.h"
#include "World/Objects/TagPoints/TagPointKinds.h"
#include "World/SelectionManager.h"
#include "World/Tools/ObjectEdit.h"
#include "World/World.h"
#include "math/Matrix.h"
#include "script/ScriptRegistrator.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint {
namespace {

// A placed object of any class with the script class name given.
class ScriptedObject : public ObjectClass {
public:
    // Keeps the pointer and doesn't copy the text, so the script class must outlive the object;
    // the tests pass literals.
    ScriptedObject(uint32_t classId, const char* scriptClass) : m_classId(classId), m_scriptClass(scriptClass) {}
    uint32_t GetClassID() const override { return m_classId; }
    const char* GetScriptClassName() override { return m_scriptClass; }
    // Copies the class and the position. Name, scale, radius and unique id start from their
    // defaults in the copy.
    std::unique_ptr<ObjectClass> Clone() const override
    {
        auto copy = std::make_unique<ScriptedObject>(m_classId, m_scriptClass);
        copy->m_position = m_position;
        return copy;
    }
    void GetPosition(Vector3* out) const override { *out = m_position; }
    void SetTransform(const Vector3* p, const Vector3*, const Quaternion*) override
    {
        // A null pointer means the position stays as it is. The other two arguments are ignored.
        if (p)
            m_position = *p;
    }
    // A box of side 1 with its low corner at the position: an object at the origin reaches to (1,
    // 1, 1).
    void GetAABB(Box3* out) const override { *out = Box3(m_position, m_position + Vector3{1, 1, 1}); }
    uint32_t GetUniqueId() const override { return m_uniqueId; }
    void SetUniqueId(uint32_t id) override { m_uniqueId = id; }

    void GetScale(Vector3* out) const override { *out = m_scale; }
    void SetScale(const Vector3* s) override { m_scale = *s; }
    // One numeric row, "Radius".
    int FindProperty(const char* name) override { return std::string(name) == "Radius" ? 0 : -1; }
    LuaValue& GetProperty(LuaValue& out, int) override { return out = LuaValue::Float(m_radius); }
    bool SetProperty(int, const LuaValue& value) override
    {
        // The conversion raises before the assignment takes place, so a refused value leaves the
        // old radius.
        m_radius = value.ToFloat();   // a string raises here
        return true;
    }

    // Public, so that tests can set and check the values without going through a script.
    Vector3 m_position{0, 0, 0};
    Vector3 m_scale{1, 1, 1};
    float m_radius = 2.0f;

private:
    uint32_t m_classId;
    const char* m_scriptClass;
    // The starting value differs from the id that the find test looks for, so only the object
    // given that id can match.
    uint32_t m_uniqueId = 0xFFFFFFFFu;
};

// Entities (kind 0) and actors (kind 1) share class 6.
std::unique_ptr<ObjectClass> MakeEntity(uint32_t kind)
{
    return std::make_unique<ScriptedObject>(OBJ_CLASSID_ENTITY, kind == 1 ? "actor" : "entity");
}

// Supplies the real selection manager, which is what makes the cast in Sel() valid.
class Parts : public IWorldParts {
public:
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

// Link calls recorded in order.
class FakeGenerators : public IScriptGenerators {
public:
    ObjectClass* CreateAIAreaFromVisAreas(const std::vector<ObjectClass*>&) override { return nullptr; }
    bool GenerateSmartWaypoints(ObjectClass*, const SmartGenerationOptions&, std::vector<ObjectClass*>&) override { return true; }
    void ProjectWaypointsToGround(const std::vector<ObjectClass*>&) override {}
    bool GenerateFreeBoxes(const std::vector<ObjectClass*>&) override { return true; }
    void SetLinkDistances(float distance) override { distances.push_back(distance); }
    void BuildWaypointNetworks(int group, bool, bool, float angle, bool, const std::vector<ObjectClass*>* list) override
    {
        // Written as group, angle as a whole number, and whether a list was given: "-2/10/all"
        // stands for a null list. The bool arguments are not recorded.
        builds.push_back(std::to_string(group) + "/" + std::to_string(int(angle)) + (list ? "/list" : "/all"));
    }
    // Looks in one direction only, like a one-way link, so a caller that wants either direction
    // has to ask twice.
    bool IsLinkedTo(ObjectClass* a, ObjectClass* b) override
    {
        for (const auto& l : links)
            if (l.first == a && l.second == b)
                return true;
        return false;
    }
    // Adds without looking for duplicates, so a pair linked twice shows up in the size of the
    // list.
    void AddLink(ObjectClass* a, ObjectClass* b) override { links.emplace_back(a, b); }
    void TransformWaypoints(const std::vector<ObjectClass*>&, std::vector<ObjectClass*>&) override {}
    void GenerateCoverPlaces(const std::vector<ObjectClass*>&, bool, std::vector<ObjectClass*>&) override {}
    bool GenerateWaterHeightField(const std::vector<ObjectClass*>&, int, float, float, const char*) override { return true; }

    std::vector<std::pair<ObjectClass*, ObjectClass*>> links;
    std::vector<float> distances;
    std::vector<std::string> builds;
};

class WorldScriptTest : public testing::ScriptTest {
protected:
    void SetUp() override
    {
        // The object list is shared by the whole process, so an object left behind by an earlier
        // test would falsify the counts here.
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ScriptTest::SetUp();
        // Tests compare GetUndoCount with exact numbers, so the history has to start empty.
        ClearUndoHistory();
        world = std::make_unique<World>(&parts);
        RegisterWorldScriptLibrary();
        const char* name = "World";
        // Follows the registration of the library, which is looked up by this name.
        ASSERT_TRUE(RegisterScriptsInOrder(&name, 1));
        RegisterObjectFactory(OBJ_CLASSID_ENTITY, &MakeEntity);
    }
    void TearDown() override
    {
        // The fake generators are a local of the test body and are gone by now, so the pointer to
        // them must not stay set.
        SetScriptGenerators(nullptr);
        // Undo records refer to objects of the World, so they go while it still lives.
        ClearUndoHistory();
        UnregisterObjectFactory(OBJ_CLASSID_ENTITY);
        world.reset();
        ObjectClass::ClearUniqueNames();
        ScriptTest::TearDown();
        // With the history and the World gone, an object still in the list is one that a test or
        // the undo code failed to free.
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
    }
    // The World owns the object once it is attached, hence the release. The returned pointer is
    // borrowed and ends with the object.
    ScriptedObject* Add(const char* name, uint32_t classId, const char* scriptClass)
    {
        auto object = std::make_unique<ScriptedObject>(classId, scriptClass);
        object->SetName(name);
        EXPECT_TRUE(world->AttachObject(object.get()));
        return object.release();
    }
    // The names of a list expression, joined with blanks.
    std::string Names(const std::string& expr)
    {
        // The expression is passed to an anonymous Lua function. Each name is followed by a blank,
        // the last one too, and Eval puts the type in front, so two objects give "string:a b ".
        return Eval("(function(l) local s = '' for i = 1, table.getn(l) do s = s .. l[i].name .. ' ' end return s end)(" + expr + ")");
    }
    SelectionManager& Sel() { return static_cast<SelectionManager&>(world->GetSelectionManager()); }

    // Must stand before world: the World gets a pointer to it, and members are destroyed in
    // reverse order.
    Parts parts;
    std::unique_ptr<World> world;
};

TEST_F(WorldScriptTest, FindByClassAndParameters)
{
    Add("Wall01", OBJ_CLASSID_BRUSH, "brush");
    Add("door", OBJ_CLASSID_BRUSH, "brush");
    Add("BigWALL", OBJ_CLASSID_BRUSH, "brush");
    Add("guard", OBJ_CLASSID_ENTITY, "actor");
    Add("crate", OBJ_CLASSID_ENTITY, "entity");
    ScriptedObject* lamp = Add("lamp", OBJ_CLASSID_LIGHT, "light");
    // The four letters "ABCD" as bytes, 0x41 to 0x44, with the first letter highest.
    lamp->SetUniqueId(0x41424344);

    // The class name is taken in any letter case, and "entity" finds actors too. "actor" in the
    // next check leaves the crate out.
    EXPECT_EQ(Names("find('Entity')"), "string:guard crate ");
    EXPECT_EQ(Names("find('actor')"), "string:guard ");
    EXPECT_EQ(Names("find('brush', 'name=wall')"), "string:Wall01 BigWALL ");
    // A bare word is read as a value with an empty key, which no filter answers to, so all three
    // brushes stay.
    EXPECT_EQ(Names("find('brush', 'name')"), "string:Wall01 door BigWALL ");
    EXPECT_EQ(Names("find('brush|light')"), "string:Wall01 door BigWALL lamp ");
    // The id removes both brushes, which are collected ahead of the lamp although the request
    // names them last.
    EXPECT_EQ(Names("find('light|brush', 'id=ABCD')"), "string:lamp ");
    // A class without its closing bracket doesn't translate. The list comes back unfiltered with a
    // warning, and the script goes on.
    EXPECT_EQ(Names("find('brush', 'name=[')"), "string:Wall01 door BigWALL ");
    EXPECT_TRUE(out.Has("WARNING: Bad regex <[>"));
    // A comma can't follow "=" directly, so here it is the parameter text that fails, not the
    // expression.
    EXPECT_EQ(Names("find('brush', 'name=,')"), "string:Wall01 door BigWALL ");
    EXPECT_TRUE(out.Has("Can't parse params: name=,"));
    EXPECT_FALSE(Errored());
}

TEST_F(WorldScriptTest, SelectionFunctions)
{
    Add("a", OBJ_CLASSID_BRUSH, "brush");
    Add("b", OBJ_CLASSID_BRUSH, "brush");
    EXPECT_EQ(Eval("table.getn(selection())"), "number:0");
    EXPECT_EQ(Eval("table.getn(selection2())"), "number:0");   // an empty table, not nil
    Run("select(find('brush'))");
    EXPECT_EQ(Names("selected()"), "string:a b ");
    // A single object is accepted as well as a list.
    Run("select(find('brush', 'name=b')[1])");
    // With one object selected the result is that object itself, so its name can be read without
    // an index.
    EXPECT_EQ(Eval("selection2().name"), "string:b");
    Run("select({})");
    EXPECT_EQ(Sel().GetNumSelected(), 0);
    // Clearing is an undo step of its own, and taking it back selects b again.
    UndoLast();   // the clear
    EXPECT_EQ(Sel().GetNumSelected(), 1);
    EXPECT_FALSE(Errored());
}

TEST_F(WorldScriptTest, CreateNamesAttachesAndUndoes)
{
    // The new name is the class in lower case with a two-digit number. Numbers run for each class
    // name separately, so the first actor is actor01 after entity02.
    EXPECT_EQ(Eval("create('Entity').name"), "string:entity01");
    EXPECT_EQ(Eval("create('entity', {x = 1, y = 2, z = 3}).name"), "string:entity02");
    EXPECT_EQ(Eval("create('actor').name"), "string:actor01");
    // Actors and entities are counted together, because they share one class id.
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_ENTITY), 3);
    EXPECT_EQ(Names("find('entity')"), "string:entity01 entity02 actor01 ");
    EXPECT_EQ(Eval("find('entity', 'name=entity02')[1].position.y"), "float:2");
    // An unknown class gives nil and is not a script error.
    EXPECT_EQ(Eval("create('nothing')"), "nil:nil");
    EXPECT_FALSE(Errored());

    // Each create is one step: the count goes from 3 to 2, back to 3 with the redo, and to 0 after
    // three undos.
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_ENTITY), 2);
    RedoNext();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_ENTITY), 3);
    UndoLast();
    UndoLast();
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_ENTITY), 0);
}

TEST_F(WorldScriptTest, CloneAndDeleteAreOneStepEach)
{
    Add("a", OBJ_CLASSID_BRUSH, "brush");
    Add("b", OBJ_CLASSID_BRUSH, "brush");
    EXPECT_EQ(Names("clone(find('brush'))"), "string:a01 b01 ");
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 4);
    // The expression "01" fits a01 and b01 but neither original, so the clones alone go.
    Run("delete(find('brush', 'name=01'))");
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 2);
    // One undo brings back both deleted clones, 2 to 4. The next takes back the clone step and
    // removes both again, 4 to 2.
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 4);
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 2);
    // An empty list is accepted and changes nothing.
    Run("delete({})");
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 2);
    EXPECT_FALSE(Errored());
}

// A script delete of the selection, undone and redone, never leaves the selection holding an object
// that is out of the World; a menu delete after it and the close free each object once.
TEST_F(WorldScriptTest, UndoAndRedoOfAScriptDeleteKeepTheSelectionInTheWorld)
{
    Add("a", OBJ_CLASSID_BRUSH, "brush");
    Add("b", OBJ_CLASSID_BRUSH, "brush");
    Add("c", OBJ_CLASSID_BRUSH, "brush");
    // True for an empty selection as well, so the counts are checked next to it.
    const auto selectionInWorld = [&] {
        for (int i = 0; i < Sel().GetNumSelected(); ++i)
            if (!world->ContainsObject(Sel().GetSelected(i), OBJ_CLASSID_BRUSH))
                return false;
        return true;
    };
    // A console line is one undo group, as the editor runs it.
    const auto line = [&](const char* text) {
        // Without the group, the select and the delete in one line would be separate steps, and
        // one undo would not take back the whole line.
        BeginUndoGroup("script");
        Run(text);
        EndUndoGroup();
    };
    line("select(find('brush')) delete(selection())");
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 0);
    EXPECT_EQ(Sel().GetNumSelected(), 0);
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 3);
    EXPECT_TRUE(selectionInWorld());
    RedoNext();
    // The redo has to empty the selection again too, or it would point at objects held by the undo
    // record.
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 0);
    EXPECT_EQ(Sel().GetNumSelected(), 0);
    DeleteSelection(*world);   // nothing left to delete: no second owner of the objects
    // Two undos, so that the result holds whether or not the delete of an empty selection recorded
    // a step.
    UndoLast();
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 3);
    EXPECT_TRUE(selectionInWorld());
    // Clone, delete the clones and undo both: the clones go once, the originals stay.
    line("select(clone(find('brush'))) delete(selection())");
    UndoLast();
    UndoLast();
    EXPECT_TRUE(selectionInWorld());
    DeleteSelection(*world);
    UndoLast();
    UndoLast();
    // TearDown completes this test: it expects that no object is left after the history and the
    // World are gone.
    EXPECT_TRUE(selectionInWorld());
    EXPECT_FALSE(Errored());
}

// A reference held past a delete reaches nothing: each use is a script error, and the one delete
// undoes and redoes cleanly.
TEST_F(WorldScriptTest, HeldReferenceToADeletedObjectIsNoLongerValid)
{
    Add("a", OBJ_CLASSID_SOUND, "sound");
    Add("b", OBJ_CLASSID_SOUND, "sound");
    // o and p are Lua globals, so they last from one Run to the next. p is a position taken from
    // the object, and writing to it must fail like writing to o.
    Run("o = find('sound')[1]; p = o.position; delete(o)");
    EXPECT_FALSE(Errored());
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 1);
    // Covers reading, writing, passing the reference alone and passing it inside a table.
    for (const char* use : {"delete(o)", "clone(o)", "o.name = 'x'", "x = o.name", "p.x = 4", "select(o)",
                            "delete({o})"}) {
        SCOPED_TRACE(use);
        Run(use);
        EXPECT_TRUE(out.Has("the object is no longer valid"));
    }
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 1);
    // The delete is the one step recorded; none of the refused uses added another.
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 2);
    EXPECT_EQ(Eval("o.name"), "string:a");   // back in the level, the reference works again
    RedoNext();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 1);
}

// Values an object cannot take are script errors that change nothing and record nothing (the
// sanitizers see no leaked record and no assertion).
TEST_F(WorldScriptTest, BadValuesAreScriptErrorsAndRecordNothing)
{
    ScriptedObject* o = Add("crate", OBJ_CLASSID_SOUND, "sound");
    // Set to something other than the default, so that a write which slips through shows in the
    // check below.
    o->m_position = {1, 2, 3};
    Run("o = find('sound')[1]");
    // Each row holds a script line and a piece of the message it must print. In Lua 0.0/0.0 is not
    // a number and 1.0/0.0 is infinite. A name of 512 characters is the shortest one refused, as
    // 511 is the limit.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"o.Radius = 'abc'", "ScriptError"},
        {"o.name = string.rep('n', 100000)", "too long"},
        {"o.name = string.rep('n', 512)", "a name takes at most 511 characters"},
        {"o.position = {x = 0.0/0.0, y = 0, z = 0}", "finite"},
        {"o.position.y = 1.0/0.0", "finite"},
        {"o.pos = {x = 1, y = -1.0/0.0, z = 3}", "finite"},
        {"o.scale = {x = 1, y = 0, z = 1}", "a scale of 0 is refused"},
        {"o.scale.z = 0", "a scale of 0 is refused"},
        {"o.rot.x = 0.0/0.0", "finite"},
        {"create('entity', {x = 0.0/0.0, y = 0, z = 0})", "finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        EXPECT_TRUE(out.Has(c.error));
    }
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(o->m_position, (Vector3{1, 2, 3}));
    EXPECT_EQ(o->m_scale, (Vector3{1, 1, 1}));
    EXPECT_EQ(o->m_radius, 2.0f);
    EXPECT_STREQ(o->GetName(), "crate");
    // The create with a bad position must not leave a half-made entity behind.
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_ENTITY), 0);
    // Valid values still go through, and each assignment is an undo step of its own, which makes
    // two.
    Run("o.Radius = 5; o.scale.x = 2");
    EXPECT_EQ(o->m_radius, 5.0f);
    EXPECT_EQ(o->m_scale.x, 2.0f);
    EXPECT_EQ(GetUndoCount(), 2);
}

TEST_F(WorldScriptTest, TraceFlagDefaults)
{
    // Each row gives the arguments from the third on and the four flags they must yield. The last
    // row shows that integers serve as booleans.
    const struct {
        const char* args;
        bool terrain, hidden, firstSet, brushes;
    } cases[] = {
        {"", true, false, false, true},
        {"false", false, false, false, true},
        {"true, true", true, true, false, true},
        {"true, false, false", true, false, false, true},
        {"1, 0, 1, 0", true, false, true, false},
    };
    for (const auto& c : cases) {
        // ReadTraceFlags reads fixed stack positions, so values left over from the case before
        // would be taken for arguments.
        lua_settop(L, 0);
        // The two empty tables fill positions 1 and 2, so the flags start at 3. The comma is left
        // out when there are none, since "return {}, {}, " would not compile.
        const std::string text = std::string("return {}, {}") + (*c.args ? ", " : "") + c.args;
        ASSERT_EQ(luaL_loadbuffer(L, text.c_str(), text.size(), "t"), 0);
        // LUA_MULTRET keeps every returned value on the stack, so absent arguments are really
        // absent and not nil.
        lua_call(L, 0, LUA_MULTRET);
        const TraceFlags f = ReadTraceFlags(L);
        EXPECT_EQ(f.terrain, c.terrain) << c.args;
        EXPECT_EQ(f.hidden, c.hidden) << c.args;
        EXPECT_EQ(f.firstSet, c.firstSet) << c.args;
        EXPECT_EQ(f.brushes, c.brushes) << c.args;
    }
    lua_settop(L, 0);
    // Nothing in the level: a miss holds only "hit".
    EXPECT_EQ(Eval("trace({x=0,y=10,z=0}, {x=0,y=-1,z=0}).hit"), "boolean:false");
    // Reading a field that the result table lacks gives nil.
    EXPECT_EQ(Eval("trace({x=0,y=10,z=0}, {x=0,y=-1,z=0}).pos"), "nil:nil");
}

TEST_F(WorldScriptTest, GameObjectAndArgumentErrors)
{
    world->GetMissionProperties().SetName("Harbour");
    // With an empty script name the full name is the mission name alone, without the colon seen in
    // the next case.
    world->GetMissionProperties().SetScriptName("");
    EXPECT_EQ(Eval("game.MissionFullName"), "string:Harbour");
    world->GetMissionProperties().SetScriptName("night");
    // The key is in lower case here: the letter case of the game object's keys doesn't matter.
    EXPECT_EQ(Eval("game.missionfullname"), "string:Harbour:night");
    EXPECT_EQ(Eval("game.MissionScriptName"), "string:night");
    EXPECT_EQ(Eval("tostring(game)"), "string:game");
    // An unknown key raises an error where a plain Lua table would give nil.
    Run("x = game.Other");
    EXPECT_TRUE(out.Has("Can't index Other at metatable"));
    Run("find(1, 2, 3)");
    EXPECT_TRUE(out.Has("Function <find> has inproper arguments, expected <ss|s>"));
    // The message carries the name handed to the argument check, which need not be the name the
    // script called.
    Run("ConCommand({})");
    EXPECT_TRUE(out.Has("Function <ConsoleCommand> has inproper arguments"));
}

TEST_F(WorldScriptTest, MissingKindsRaiseNamedErrors)
{
    // The fixture registers a factory for entities only and sets neither vegetation nor
    // generators, so each of these calls reaches its named error.
    Run("create('waypoint', {x = 1, y = 2, z = 3})");
    EXPECT_TRUE(out.Has("create: the kind waypoint is not built in"));
    Run("PaintVegetation('grass', {x = 0, y = 0, z = 0}, 5)");
    EXPECT_TRUE(out.Has("PaintVegetation: vegetation is not built in"));
    // Empty lists don't avoid the error, since GenerateLinks asks for the generators whatever it
    // was given.
    Run("GenerateLinks({}, {})");
    EXPECT_TRUE(out.Has("GenerateLinks: the AI generators are not built in"));
    Run("near({x1=0,y1=0,z1=0,x2=1,y2=1,z2=1}, 'terrain')");
    EXPECT_TRUE(out.Has("near: the terrain faces are not built in"));
    // "Terrain" is not the terrain test: objects are searched.
    Run("n = table.getn(near({x1=0,y1=0,z1=0,x2=1,y2=1,z2=1}, 'Terrain'))");
    EXPECT_FALSE(Errored());
    EXPECT_EQ(Eval("VisArea2AiArea({})"), "nil:nil");   // an empty list creates nothing
    EXPECT_FALSE(Errored());
}

TEST_F(WorldScriptTest, KindWhoseEditorModelFailsCreatesNothing)
{
    RegisterTagPointKinds();
    // Taken before the create, so the check compares with the state at that point and not with a
    // fixed number.
    const int objects = world->CountObjects(OBJ_CLASSID_TAGPOINT);
    // The factory exists here, unlike in the test above, so a kind that fails while being made
    // gives nil and not a "not built in" error.
    EXPECT_EQ(Eval("create('tagpoint', {x = 1, y = 2, z = 3})"), "nil:nil");
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_TAGPOINT), objects);
    // A null name means the history is empty: no step was recorded for an object that was not
    // made.
    EXPECT_EQ(GetUndoName(), nullptr);
    // TearDown takes back the entity factory only, so this one has to be removed here.
    UnregisterObjectFactory(OBJ_CLASSID_TAGPOINT);
}

TEST_F(WorldScriptTest, ConnectWaypointsLinksEveryPairBothWays)
{
    FakeGenerators generators;
    // The pointer is to a local of this test; TearDown clears it.
    SetScriptGenerators(&generators);
    ScriptedObject* w1 = Add("w1", OBJ_CLASSID_WAYPOINT, "waypoint");
    ScriptedObject* w2 = Add("w2", OBJ_CLASSID_WAYPOINT, "waypoint");
    ScriptedObject* w3 = Add("w3", OBJ_CLASSID_WAYPOINT, "waypoint");
    Add("b", OBJ_CLASSID_BRUSH, "brush");
    Run("ConnectWaypoints(find('waypoint|brush'))");   // the brush is reported and skipped
    // The order comes from the nested loops: the pairs w1-w2, w1-w3 and w2-w3, each linked forward
    // and then back.
    const std::vector<std::pair<ObjectClass*, ObjectClass*>> expected = {
        {w1, w2}, {w2, w1}, {w1, w3}, {w3, w1}, {w2, w3}, {w3, w2}};
    EXPECT_EQ(generators.links, expected);
    Run("ConnectWaypoints(find('waypoint'))");
    EXPECT_EQ(generators.links.size(), 6u);   // linked pairs are not linked again
    Run("ConnectWaypoints(find('waypoint'), true)");
    // The "all" shows that the rebuild passes no list, even though the script gave one.
    EXPECT_EQ(generators.builds, (std::vector<std::string>{"-2/10/all"}));
    EXPECT_EQ(generators.distances, (std::vector<float>{200.0f}));
    Run("GenerateLinks(find('waypoint'), {})");
    // With an empty option table the defaults apply: an angle step of 35 and, in the next check, a
    // distance of 60. This time the list is passed on.
    EXPECT_EQ(generators.builds.back(), "-2/35/list");
    EXPECT_EQ(generators.distances.back(), 60.0f);
}

} // namespace
} // namespace Zint

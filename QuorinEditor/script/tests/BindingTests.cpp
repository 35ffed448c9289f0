// Values, argument signatures, the object binding and the property views with their undo steps.
#include "script/tests/ScriptFixture.h"

#include "Undo/UndoInterface.h"
#include "script/LuaObject.h"
#include "script/PropertyViews.h"
#include "script/ScriptTableAdapter.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace Zint::testing {
namespace {

// Pushes the values of a small script expression list and checks signatures on them.
bool Accepts(lua_State* L, const char* args, const char* signatures)
{
    // The stack must be empty first, because the signature check counts what lies on it. A value
    // left by an earlier case would change the argument count.
    lua_settop(L, 0);
    const std::string code = std::string("return ") + args;
    // An empty list is checked as a call with no arguments, which the "|s" row accepts through its
    // empty first alternative.
    if (!*args)
        return CheckScriptArgs(L, signatures);
    // LUA_MULTRET keeps the whole list on the stack, so "{}, {}, {}" arrives as three arguments. A
    // list that fails to compile or run counts as not accepted, and the next call clears its error
    // message.
    if (luaL_loadbuffer(L, code.c_str(), code.size(), "args") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        return false;
    const bool ok = CheckScriptArgs(L, signatures);
    lua_settop(L, 0);
    return ok;
}

TEST_F(ScriptTest, SignatureTable)
{
    // In a signature, "|" separates alternatives and the argument count must fit one of them. "1,
    // 2" fails "fff|t" because it is neither three numbers nor one table. A numeric string passes
    // for f and n, but 1.5 fails n, which wants a whole number.
    struct Case {
        const char* args;
        const char* signatures;
        bool accepted;
    } cases[] = {
        {"1, 2.5, '3'", "fff|t", true}, {"{}", "fff|t", true},      {"1, 2", "fff|t", false},
        {"{}, {}, {}", "fff|t", false},  {"", "|s", true},           {"'x'", "|s", true},
        {"1.5", "n", false},             {"7", "n", true},           {"'12'", "n", true},
        {"true", "b", true},             {"1", "b", true},           {"nil", "u", true},
        {"{}", "u", false},              {"'a', 'b'", "s", false},   {"function() end", "x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Accepts(L, c.args, c.signatures), c.accepted) << c.args << " against " << c.signatures;
}

TEST_F(ScriptTest, BadArgumentsNameFunctionAndCaller)
{
    Run("x = 1\nvector(1, 2)");
    EXPECT_TRUE(out.Has("ScriptError: Function <vector> has inproper arguments, expected <fff|t>, source <[string \"x = 1...\"],2>"))
        << out.lines.back();
    // Inside a coroutine the check reads the coroutine's own arguments.
    Run("co = coroutine.create(function() r = vector(1, 2, 3) end) coroutine.resume(co)");
    // The arguments were plain numbers, yet the field reads back with the type name float, while
    // number literals elsewhere in these tests report number.
    EXPECT_EQ(Eval("r.z"), "float:3");
}

TEST_F(ScriptTest, Conversions)
{
    // Keeps a run open for the whole test, so that the table from AllocTempTable below stays alive
    // until the conversion has been tried.
    ScriptManagerHandle run = ScriptManager::GetSg();
    // The conversion cuts toward zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(LuaValue::Float(-2.7f).ToInt(), -2);
    EXPECT_EQ(LuaValue::Bool(true).ToInt(), 1);
    EXPECT_FALSE(LuaValue::Nil().ToBool());
    EXPECT_EQ(LuaValue::Nil().ToUserObject(), nullptr);
    struct Bad {
        std::function<void()> convert;
        const char* message;
    } bad[] = {
        {[] { LuaValue::Bool(true).ToFloat(); }, "Bad float convert"},
        {[] { LuaValue::Float(1).ToBool(); }, "Bad bool convert"},
        {[] { LuaValue::Int(1).ToString(); }, "Bad string convert"},
        {[this] { LuaValue::Table(manager->AllocTempTable()).ToUserObject(); }, "Bad user data convert"},
        {[] { LuaValue::Int(1).ToTable(); }, "Bad table convert"},
    };
    for (const Bad& b : bad) {
        try {
            b.convert();
            // Reached when the conversion returned instead of throwing. An exception of another
            // type passes the handler below and fails the test through the framework.
            ADD_FAILURE() << b.message;
        } catch (const BadConvertException& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(ScriptTest, TableKeysAndFormat)
{
    ScriptManagerHandle run = ScriptManager::GetSg();
    LuaTable* t = manager->AllocTempTable();
    t->Set(LuaValue::Str("a"), LuaValue::Int(1));
    t->Set(LuaValue::Str("b"), LuaValue::Str("x"));
    t->Set(LuaValue::Float(1.0f), LuaValue::Int(5));
    // Lookup of string keys respects letter case, so "A" misses the value stored under "a".
    EXPECT_EQ(t->Find(LuaValue::Str("A")), nullptr);
    // The kind is part of the key: the value was stored under float 1.0, and integer 1 doesn't
    // find it.
    EXPECT_EQ(t->Find(LuaValue::Int(1)), nullptr);
    // A second table holds just the two string keys, so the expected text below needs no entry for
    // the float key. Each pair in that text is followed by a space, the last one too.
    LuaTable* f = manager->AllocTempTable();
    f->Set(LuaValue::Str("a"), LuaValue::Int(1));
    f->Set(LuaValue::Str("b"), LuaValue::Str("x"));
    EXPECT_STREQ(LuaValue::Table(f).Format().GetText(), "{a=1 b=x }");
    EXPECT_FALSE(t->IsArray());
}

TEST_F(ScriptTest, ReadingTablesDropsFunctionsAndSurvivesCycles)
{
    ScriptManagerHandle run = ScriptManager::GetSg();
    // Two cycles are built, one straight back to the table and one through an inner table, next to
    // a function value that the reader has to leave out.
    Run("t = {x = 1, f = print, inner = {y = 2}} t.self = t t.inner.back = t");
    lua_getglobal(L, "t");
    LuaValue v;
    ReadLuaValue(v, L, -1);
    lua_settop(L, 0);
    ASSERT_EQ(v.kind, uint32_t(LVK_TABLE));
    EXPECT_EQ(v.t->Find(LuaValue::Str("f")), nullptr);
    // The self reference must resolve to the very same LuaTable and not to a second copy. A reader
    // that copied again at each reference would never finish on this input.
    EXPECT_EQ(v.t->Find(LuaValue::Str("self"))->t, v.t);
    EXPECT_EQ(v.t->Find(LuaValue::Str("inner"))->t->Find(LuaValue::Str("back"))->t, v.t);
    // And back: the copy pushes as a table that holds itself.
    v.t->Push(L);
    lua_setglobal(L, "u");
    EXPECT_EQ(Eval("u.self == u and u.inner.back == u"), "boolean:true");
    // _G holds itself too.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ReadLuaValue(v, L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(v.kind, uint32_t(LVK_TABLE));
}

// Answers one key itself and passes the rest to the base class, which reports them as not
// indexable. The call counter shows whether a script call reached the object.
struct Thing : ILuaMetaTable {
    int calls = 0;
    const char* GetScriptClassName() override { return "Thing"; }
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        if (key.EqualsString("answer"))
            return out = LuaValue::Int(42);
        return ILuaMetaTable::GetValue(out, key);
    }
    int Call(lua_State*) override { ++calls; return 0; }
    void Release() override {} // owned by the test
};

TEST_F(ScriptTest, ObjectWrappers)
{
    Thing thing;
    ILuaObject::Push(&thing, L);
    lua_setglobal(L, "obj");
    ILuaObject::Push(&thing, L);
    lua_setglobal(L, "obj2");
    EXPECT_EQ(Eval("obj.CLASS .. obj.ClassId"), "string:ThingThing");
    EXPECT_EQ(Eval("obj.answer"), "number:42");
    // Each push makes its own wrapper, and scripts compare the wrappers. Two globals for one
    // object are therefore not equal, so scripts can't use == to test for the same object.
    EXPECT_EQ(Eval("obj == obj2"), "boolean:false");
    // A class that supplies no text of its own gives an empty string here, not an error or an
    // address.
    EXPECT_EQ(Eval("tostring(obj)"), "string:");
    Run("obj(1, 2)");
    EXPECT_EQ(thing.calls, 1);
    Run("v = obj.other");
    EXPECT_TRUE(out.Has("Can't index other at metatable"));
    Run("obj[7] = 1");
    EXPECT_TRUE(out.Has("Can't index 7 at metatable"));
}

TEST_F(ScriptTest, StaleAndForgedWrappersRaise)
{
    {
        // The object dies at the end of this block while the global wrapper stays, so the read
        // that follows meets a wrapper whose object is gone.
        Thing gone;
        ILuaObject::Push(&gone, L);
        lua_setglobal(L, "stale");
    }
    Run("v = stale.answer");
    EXPECT_TRUE(out.Has("no longer valid"));
    {
        // A new object at the dead one's address is not the one the old wrapper was made for.
        std::optional<Thing> slot;
        // The optional builds its object in place, so both emplace calls give the same address.
        // The address alone can't tell the two objects apart.
        slot.emplace();
        ILuaObject::Push(&*slot, L);
        lua_setglobal(L, "old");
        slot.reset();
        slot.emplace();
        ILuaObject::Push(&*slot, L);
        lua_setglobal(L, "fresh");
        EXPECT_EQ(Eval("fresh.answer"), "number:42");
        Run("v = old.answer");
        EXPECT_TRUE(out.Has("no longer valid"));
        lua_getglobal(L, "old");
        LuaValue wrapper;
        ReadLuaValue(wrapper, L, -1);
        lua_settop(L, 0);
        // Reading the old wrapper into a LuaValue succeeds. The check comes when C++ code asks for
        // the object, so callers of ToUserObject must expect this exception.
        EXPECT_THROW(wrapper.ToUserObject(), ScriptException);
    }
    {
        // A pool item handed out again is renewed: the wrappers taken before stop reaching it, at every
        // renewal, also one right after another; one taken after reaches it.
        Thing reused;
        // Renewing an object that has no wrapper yet must leave it usable, as the read through the
        // first wrapper shows.
        ILuaObject::Renew(&reused);
        ILuaObject::Push(&reused, L);
        lua_setglobal(L, "first");
        EXPECT_EQ(Eval("first.answer"), "number:42");
        ILuaObject::Renew(&reused);
        Run("v = first.answer");
        EXPECT_TRUE(out.Has("no longer valid"));
        ILuaObject::Push(&reused, L);
        lua_setglobal(L, "second");
        EXPECT_EQ(Eval("second.answer"), "number:42");
        ILuaObject::Renew(&reused);
        ILuaObject::Renew(&reused);
        Run("v = second.answer");
        EXPECT_TRUE(out.Has("no longer valid"));
        ILuaObject::Push(&reused, L);
        lua_setglobal(L, "third");
        EXPECT_EQ(Eval("third.answer"), "number:42");
        // Renewal cuts off earlier wrappers but doesn't end the object, which still counts as live
        // after four renewals.
        EXPECT_TRUE(ILuaObject::IsLive(&reused));
    }
    // A script can put the engine's metatable on a table of its own. The three cases have no
    // object field, a C function in it, and a number in it, and they go through read, tostring and
    // write. All must end in a script error.
    Run("f = setmetatable({}, __Base_Object__) v = f.x");
    EXPECT_TRUE(out.Has("not an engine object"));
    Run("g = setmetatable({__base_object__ = fopen}, __Base_Object__) v = tostring(g)");
    EXPECT_TRUE(out.Has("not an engine object")) << (out.lines.empty() ? "" : out.lines.back());
    Run("h = setmetatable({__base_object__ = 5}, __Base_Object__) h.x = 1");
    EXPECT_TRUE(Errored());
}

// Tens of thousands of objects made and destroyed out of order (the registry grows and removes
// entries from the middle of its runs): every live one is live with its own serial, every dead one not.
TEST_F(ScriptTest, LivenessHoldsThroughManyMakesAndDestroys)
{
    std::vector<std::unique_ptr<Thing>> live;
    // Holds bare addresses of destroyed objects. They are passed to IsLive as values and must not
    // be dereferenced.
    std::vector<const void*> dead;
    // ASSERT in a lambda leaves just the lambda, so after a failed check the test goes on with its
    // next step.
    auto check = [&](const char* step) {
        std::unordered_set<const void*> addresses;
        for (const auto& t : live) {
            ASSERT_TRUE(ILuaObject::IsLive(t.get())) << step;
            addresses.insert(t.get());
        }
        for (const void* p : dead)
            if (!addresses.count(p))   // a new object may live at a dead one's address
                ASSERT_FALSE(ILuaObject::IsLive(p)) << step;
    };
    for (int i = 0; i < 20000; ++i)
        live.push_back(std::make_unique<Thing>());
    check("made");
    // Indexes 0, 3, 6 up to 19998 are destroyed, 6667 objects in all, which leaves gaps between
    // the 13333 that remain.
    for (size_t i = 0; i < live.size(); i += 3) {
        dead.push_back(live[i].get());
        live[i].reset();
    }
    // The resets left null pointers in the vector. They must go before the next check, which
    // expects each entry to be a live object.
    std::erase(live, nullptr);
    check("every third destroyed");
    for (int i = 0; i < 5000; ++i)
        live.push_back(std::make_unique<Thing>());
    // The multiplier scatters the picks: k = 1 takes index 7919, k = 2 takes 15838, and k = 3
    // wraps to 5427 with 18330 left. The last element fills the hole, so removal stays cheap and
    // the size falls by one per pass.
    for (size_t k = 0; live.size() > 100; ++k) {
        const size_t i = (k * 7919) % live.size();
        dead.push_back(live[i].get());
        live[i] = std::move(live.back());
        live.pop_back();
    }
    // Keeps the first 3000 addresses, which all come from the pass over every third object, and so
    // limits the work of the last check.
    dead.resize(std::min<size_t>(dead.size(), 3000));
    check("most destroyed");
    EXPECT_FALSE(ILuaObject::IsLive(nullptr));
}

struct Owner {
    Vector3 pos{1, 2, 3};
    uint32_t color = 0xFF102030;
    uint32_t flags = 0;
    Box3 box{{0, 0, 0}, {1, 1, 1}};
    void SetPos(const Vector3& p) { pos = p; }
    const Vector3& GetPos() const { return pos; }
    void SetColor(uint32_t c) { color = c; }
    uint32_t GetColor() const { return color; }
};

using PosView = VectorMetaTable<Owner, GetSet_ByVal_ConstRef_Undo<Owner, Vector3>>;
using ColorView = ColorMetaTable<Owner, GetSet_ByVal_Const_Undo<Owner, uint32_t>>;

TEST_F(ScriptTest, ViewWritesAreOneUndoStepEach)
{
    // The undo counts below are absolute, so the history has to start empty.
    ClearUndoHistory();
    Owner owner;
    {
        ScriptManagerHandle run = ScriptManager::GetSg();
        ILuaMetaTable::PushTemp(new PosView(&owner, Vector3{}, &Owner::SetPos, &Owner::GetPos), L);
        lua_setglobal(L, "pos");
        ILuaMetaTable::PushTemp(new ColorView(&owner, 0u, &Owner::SetColor, &Owner::GetColor), L);
        lua_setglobal(L, "col");
        ILuaMetaTable::PushTemp(new BitmaskMetaTable<>(&owner.flags, owner.flags), L);
        lua_setglobal(L, "bits");
        ILuaMetaTable::PushTemp(new BoxMetaTable(&owner.box), L);
        lua_setglobal(L, "box");

        EXPECT_EQ(Eval("pos.y"), "float:2");
        EXPECT_EQ(Eval("tostring(pos)"), "string:[1.00, 2.00, 3.00]");
        Run("pos.X = 5");
        EXPECT_FLOAT_EQ(owner.pos.x, 5.0f);
        // An unknown component changes nothing but still adds a step, which is why the count is 2
        // after one real change.
        Run("pos.q = 9");
        EXPECT_EQ(GetUndoCount(), 2);
        // The channel keeps the low eight bits: 300 - 256 = 44. The other three channels stay as
        // they were.
        Run("col.r = 300");
        EXPECT_EQ((owner.color >> 16) & 0xFF, 44u);
        EXPECT_EQ(Eval("tostring(col)"), "string:{a=255, r=44, g=32, b=48}");
        // Bits are numbered from 1 to 32, so 0 and 33 both read as nil.
        EXPECT_EQ(Eval("bits[0]"), "nil:nil");
        EXPECT_EQ(Eval("bits[33]"), "nil:nil");
        // The write to bit 33 is ignored and adds no step. Bit 3 is 1 << 2, hence the mask 0x4.
        Run("bits[33] = true bits[3] = true");
        EXPECT_EQ(owner.flags, 0x4u);
        EXPECT_EQ(Eval("bits[3]"), "boolean:true");
        // Assigning a table replaces the whole corner, and coordinates it doesn't name become 0,
        // so max.y drops from 1 to 0. The name y1 stands for min.y.
        Run("box.max = {x = 5} box.y1 = -1");
        EXPECT_FLOAT_EQ(owner.box.max.x, 5.0f);
        EXPECT_FLOAT_EQ(owner.box.max.y, 0.0f);
        EXPECT_EQ(Eval("tostring(box)"), "string:min = {0.000, -1.000, 0.000}, max = {5.000, 0.000, 0.000}");
        EXPECT_EQ(Eval("box.min.y"), "float:-1");
        Run("pos.x = 'text'"); // a failed conversion pushes nothing
        EXPECT_TRUE(out.Has("Bad float convert"));
        // The six steps are pos.X, pos.q, col.r, bits[3], box.max and box.y1.
        EXPECT_EQ(GetUndoCount(), 6);
    }
    // The run has ended and its views are gone, so the steps must restore the owner without going
    // through a view.
    for (int i = 0; i < 6; ++i)
        UndoLast();
    EXPECT_FLOAT_EQ(owner.pos.x, 1.0f);
    EXPECT_EQ(owner.color, 0xFF102030u);
    EXPECT_EQ(owner.flags, 0u);
    EXPECT_FLOAT_EQ(owner.box.max.x, 1.0f);
    // The views went with the run: their wrappers now raise instead of reaching freed memory.
    Run("v = pos.x");
    EXPECT_TRUE(out.Has("no longer valid"));
    // Clears the history while the owner still exists, so that no step about this local object is
    // left for a later test.
    ClearUndoHistory();
}

TEST_F(ScriptTest, AdapterByNameAndFields)
{
    ScriptManagerHandle run = ScriptManager::GetSg();
    // Naming a global that doesn't exist creates it as an empty table, which the script can see at
    // once.
    ScriptTableAdapter made("Fresh");
    EXPECT_EQ(Eval("type(Fresh)"), "string:table");
    Run("Existing = {k = false, f = print}");
    // A stray value on the stack shows that the adapter finds its table by name whatever lies
    // there already. Clearing the stack afterwards must not disturb the adapter.
    lua_pushnumber(L, 9);
    ScriptTableAdapter existing("Existing");
    lua_settop(L, 0);
    // A field holding false counts as present, since just nil means absent.
    EXPECT_TRUE(existing.Has("k"));
    EXPECT_FALSE(existing.Has("missing"));
    LuaValue v;
    // Functions are dropped on reading here too, so this field comes back as nil.
    EXPECT_TRUE(existing.Get(v, "f").IsNil());
    // The box is given in both forms. The max table wins over x2, y2 and z2, and its missing
    // coordinates become 0, so max is 5, 0, 0 and not 5, 1, 1.
    Run("b = {x1 = 0, y1 = 0, z1 = 0, x2 = 1, y2 = 1, z2 = 1, max = {x = 5}}");
    lua_getglobal(L, "b");
    Box3 box;
    ScriptTableAdapter::ReadBoxFromTable(box, L, 1);
    lua_settop(L, 0);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(box.max.y, 0.0f);
    EXPECT_FLOAT_EQ(box.min.z, 0.0f);
}

} // namespace
} // namespace Zint::testing

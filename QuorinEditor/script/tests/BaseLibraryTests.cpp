// The base script library: maths on tables, scalars, strings, throw and VScript files as tables.
#include "script/tests/ScriptFixture.h"

#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <cstdlib>
#include <filesystem>

namespace Zint::testing {
namespace {

// Exercises the script functions for vectors, scalars, strings and VScript files through the
// ScriptTest fixture. Two tables drive most of it: expressions whose Eval result is compared as
// "type:value", and failing calls whose message must appear in the captured output. The last test
// writes a file from C++, loads it as a script table, saves that table to a second file and
// compares the two files with the native loader.
TEST_F(ScriptTest, MathsEdgeTable)
{
    // A component missing on either side is dropped from the sum, so adding {x,y,z} to {x,y}
    // leaves an empty table. Box sizes are full extents: size 6 around z = 1 ends at 1 + 6 / 2 =
    // 4, and a point exactly on the face counts as inside. String positions start at 1, with 0 for
    // not found, and substring takes a start and a length. The word in is reserved in Lua, so that
    // function is reached through _G.
    struct Case {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"vector(1, 2, 3).z", "float:3"},
        {"vector({x = 1, y = 2, z = 3}).y", "float:2"},
        {"next(add({x=1,y=2,z=3}, {x=1,y=1}))", "nil:nil"},
        {"add({w=1}, {w=2}).w", "float:3"},
        {"sub({x=1,y=2,z=3}, {x=1,y=1,z=1}).y", "float:1"},
        {"dot({x=1,y=0,z=0,w=2}, {x=1,y=0,z=0,w=3})", "float:7"},
        {"mul({x=1,y=2,z=3}, 2).z", "float:6"},
        {"mul(2, {x=1,y=2,z=3}).y", "float:4"},
        {"mul({x=1,y=2,z=3}, {x=2,y=2,z=2}).z", "float:6"},
        {"cross({x=1,y=0,z=0}, {x=0,y=1,z=0}).z", "float:1"},
        {"min(2, 2)", "float:2"},
        {"min(1, '5')", "float:0"},
        {"max(1, 3)", "float:3"},
        {"min({x=1,y=5,z=0}, {x=2,y=3,z=0}).y", "float:3"},
        {"length({x=3,y=4,z=0})", "float:5"},
        {"distance({x=1,y=1,z=1}, {x=1,y=1,z=3})", "float:2"},
        {"normalize({x=0,y=0,z=5}).z", "float:1"},
        {"_G['in'](aabb({x=0,y=0,z=0}, 2, 2, 2), {x=1,y=0,z=0})", "boolean:true"},
        {"_G['in']({x=1,y=0,z=0}, aabb({x=0,y=0,z=0}, 2, 2, 2))", "boolean:true"},
        {"_G['in']({x=1.5,y=0,z=0}, aabb({x=0,y=0,z=0}, 2, 2, 2))", "boolean:false"},
        {"aabb({x=1,y=1,z=1}, 2, 4, 6).max.z", "float:4"},
        {"dir2angle({x=0,y=0,z=-1})", "float:0"},
        {"dir2angle(1, 0)", "float:3.1416"},
        {"saturate(2)", "float:1"},
        {"lerp(0, 10, 0.25)", "float:2.5"},
        {"pow(2, 10)", "float:1024"},
        {"rand(0)", "number:0"},
        {"rand(4, 4)", "float:4"},
        {"strlen('abcd')", "number:4"},
        {"strfind('abc', 'c')", "number:3"},
        {"strfind('abc', 'x')", "number:0"},
        {"strfind('abc', '')", "number:1"},
        {"substring('abcdef', 2, 3)", "string:bcd"},
        {"strsub('abcdef', 6, 1)", "string:f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expr), c.expected) << c.expr;
    const std::string angle = Eval("dir2angle({x=1,y=0,z=0})");
    // Skips the 6 characters of "float:" and compares with a tolerance, since the expected angle,
    // three quarters of a turn, has no exact decimal form.
    EXPECT_NEAR(std::atof(angle.c_str() + 6), 4.712389, 1e-4) << angle;
}

TEST_F(ScriptTest, MathsErrorTable)
{
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"vector({x=1, y=2})", "Bad float convert"},
        {"vector(1, 2)", "Function <vector> has inproper arguments, expected <fff|t>"},
        {"mul({x=0,y=0,z=0}, {x=0,y=0,z=0,w=1})", "expected <vv|vf|fv|qv|qq|qf|fq>"},
        {"cross({x=1}, {x=1,y=1,z=1})", "Can't convert cross params to vector"},
        {"substring('abc', 0, 1)", "Bad substring params"},
        {"substring('abc', 1, -1)", "Bad substring params"},
        {"substring('abc', 2, 3)", "Bad substring params"},
        {"strlen()", "Function <StrLen>"},
        {"throw('my reason')", "my reason"},
    };
    for (const Case& c : cases) {
        // The assignment follows the failing call in the same chunk, so after stays nil only if
        // the error stopped the chunk. It is a global that no row clears, so a call that wrongly
        // returns would also upset the rows after it.
        Run(std::string(c.code) + " after = 1");
        EXPECT_TRUE(out.Has(c.message)) << c.code << " gave " << (out.lines.empty() ? "nothing" : out.lines.back());
        EXPECT_TRUE(manager->LastRunFailed()) << c.code;
        EXPECT_EQ(Eval("after"), "nil:nil") << c.code;
    }
}

TEST_F(ScriptTest, VScriptRoundTrip)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "zint_vs_XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    const std::filesystem::path dir = mkdtemp(tmpl.data());
    const std::string first = (dir / "a.zintvs").string(), second = (dir / "b.zintvs").string();
    {
        VScriptSave save;
        save.InitRoot();
        VScriptSaveKey* key = save.AddKey("name");
        key->AddString("door");
        VScriptSave* child = save.AddBlock("light", "main");
        child->AddKey("radius")->AddFloat(2.5f);
        VScriptSaveKey* list = child->AddKey("list");
        list->AddInt(1);
        list->AddInt(2);
        child->AddKey("on")->AddBool(true);
        // A key without values must survive the trip too; it loads as an empty table and not as
        // nil.
        save.AddKey("empty");
        ASSERT_TRUE(save.Save(first.c_str()));
    }
    // The long brackets pass the path as it is, with no escape sequences to interpret.
    Run("t = load_vscript([[" + first + "]])");
    EXPECT_EQ(Eval("t.name"), "string:door");
    EXPECT_EQ(Eval("t.light__main.radius"), "float:2.5");
    // Lists count from 0 in the table, so index 1 is the second value added, 2. The block's name
    // and id are joined into the field light__main, and the id is also kept as _id.
    EXPECT_EQ(Eval("t.light__main.list[1]"), "number:2");
    EXPECT_EQ(Eval("t.light__main._id"), "string:main");
    EXPECT_EQ(Eval("next(t.empty)"), "nil:nil");
    EXPECT_EQ(Eval("save_vscript(t, [[" + second + "]])"), "boolean:true");
    // A file that cannot be found yields the number 0, so scripts can test for it without catching
    // an error.
    EXPECT_EQ(Eval("load_vscript([[" + (dir / "missing").string() + "]])"), "number:0");

    VScript a, b;
    ASSERT_TRUE(a.Load(first.c_str()));
    ASSERT_TRUE(b.Load(second.c_str()));
    VScriptSave sa, sb;
    sa.CopyTree(a);
    sb.CopyTree(b);
    // The same blocks, keys and values (the table's order may differ from the file's).
    ASSERT_NE(b.GetBlockWithId("light", "main"), nullptr);
    EXPECT_FLOAT_EQ(b.GetBlockWithId("light", "main")->GetKey("radius")->GetFloat(0), 2.5f);
    EXPECT_EQ(b.GetBlockWithId("light", "main")->GetKey("list")->GetNumValues(), 2);
    EXPECT_TRUE(b.GetBlockWithId("light", "main")->GetKey("on")->GetBool(0));
    EXPECT_STREQ(b.GetString("name"), "door");
    ASSERT_NE(b.GetKey("empty"), nullptr);
    EXPECT_EQ(b.GetKey("empty")->GetNumValues(), 0);
    // Only the lengths are compared: the same entries in another order take the same number of
    // bytes, while a byte-by-byte comparison would fail on the order alone.
    EXPECT_EQ(sa.ToBytes().size(), sb.ToBytes().size());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Zint::testing

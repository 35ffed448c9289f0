// The find-parameter scanner, the expression translation, class lists and masks, the option tables.
#include "World/Scripting/WorldScript.h"

#include "script/ScriptValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint {
namespace {

std::string Pairs(const char* text)
{
    std::vector<FindParam> pairs;
    if (!ReadFindParams(text, pairs))
        return "fail";
    std::string out;
    for (const FindParam& p : pairs)
        out += "(" + p.key + "," + p.value + ")";
    return out;
}

TEST(FindParams, ScannerTable)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"name=door, id=AB12", "(name,door)(id,AB12)"},
        {"name=wall, lamp", "(name,wall)(name,lamp)"},
        {"name", "(,name)"},
        {"name =  door  ", "(name,door)"},
        {"name=", ""},                    // the key is dropped
        {"name=door,", "(name,door)"},
        {"=door", "fail"},
        {",name", "fail"},
        {"name,door", "fail"},
        {"name door", "fail"},            // after the key only "=" may follow
        {"name==door", "fail"},
        {"name=do=or", "fail"},
        {"name=door x", "fail"},
        {"a=1,b=2 , c=3", "(a,1)(b,2)(c,3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pairs(c.text), c.expected) << c.text;
}

TEST(FindRegex, TranslationTable)
{
    const struct {
        const char* pattern;
        const char* expected;   // null: malformed
    } cases[] = {
        {"wall", "wall"},
        {"{ab}+c", "(ab)+c"},
        {"(ab)|c", "(?:ab)|c"},
        {"a!b", "a(?!b)"},
        {"\\d\\z", "[0-9][0-9]+"},
        {"\\a\\c\\h", "[a-zA-Z0-9][a-zA-Z][0-9a-fA-F]"},
        {"\\w\\b", "[a-zA-Z]+[ \\t]"},
        {"\\.x", "\\.x"},
        {"[a-z]*?", "[a-z]*?"},
        {"[]a]", "[]a]"},
        {"^door$", "^door$"},
        {"[", nullptr},
        {"{ab", nullptr},
        {"ab)", nullptr},
        {"a\\", nullptr},
        {"!", nullptr},
    };
    for (const auto& c : cases) {
        std::string out;
        const bool ok = TranslateFindRegex(c.pattern, out);
        if (!c.expected) {
            EXPECT_FALSE(ok) << c.pattern;
        } else {
            EXPECT_TRUE(ok) << c.pattern;
            EXPECT_EQ(out, c.expected) << c.pattern;
        }
    }
}

TEST(FindRegex, MatchesAnywhereWithoutCase)
{
    bool valid = false;
    EXPECT_TRUE(FindRegexMatches("wall", "BigWall01", &valid));
    EXPECT_TRUE(valid);
    EXPECT_FALSE(FindRegexMatches("^wall", "BigWall01", &valid));
    EXPECT_TRUE(FindRegexMatches("wall\\z", "wall12", &valid));
    EXPECT_FALSE(FindRegexMatches("[", "x", &valid));
    EXPECT_FALSE(valid);
}

TEST(ClassLists, SplitAndMask)
{
    EXPECT_EQ(SplitClassList("Brush|ENTITY| light"), (std::vector<std::string>{"brush", "entity", " light"}));
    EXPECT_EQ(SplitClassList(""), (std::vector<std::string>{""}));
    const struct {
        const char* list;
        uint32_t mask;
    } cases[] = {
        {"brush", 0x1},
        {"brush|occluder|visarea|portal", 0xF},
        {"entity", 0x10},
        {"actor", 0x10},
        {"tagpoint|anchor", 0x40},
        {"helper|geomhelper", 0},
        {"waypoint|trigger|aiarea|effect|light", 0xF80},
        {"sound", 0x20},
        {"vegetation|terrain", 0},
        {" brush", 0},   // names are not trimmed
        {"Light", 0x800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseClassMask(SplitClassList(c.list)), c.mask) << c.list;
}

TEST(Options, EmptyTablesGiveTheDefaults)
{
    const LuaTable empty;
    const SmartWaypointSettings s = ReadSmartWaypointSettings(empty);
    EXPECT_FALSE(s.simpleGeneration);
    EXPECT_FALSE(s.randomFill);
    EXPECT_EQ(s.groupNumber, 0);
    EXPECT_TRUE(s.autoGenerationNumber);
    EXPECT_TRUE(s.includeWaypoints);
    EXPECT_FALSE(s.includeVegetation);
    EXPECT_TRUE(s.includeBrush);
    EXPECT_TRUE(s.automaticGroup);
    EXPECT_TRUE(s.gradientFlow);
    EXPECT_FALSE(s.euler);
    EXPECT_TRUE(s.midpoint);
    EXPECT_TRUE(s.generateWayPoint);
    EXPECT_FALSE(s.outdoor);
    EXPECT_EQ(s.treeFirePointsNumber, 3);
    const WaypointLinkOptions o = ReadWaypointLinkOptions(empty);
    EXPECT_TRUE(o.portalWithPortal);
    EXPECT_TRUE(o.portalWithLocal);
    EXPECT_FLOAT_EQ(o.angleStep, 35.0f);
    EXPECT_FLOAT_EQ(o.distance, 60.0f);
    EXPECT_TRUE(o.sweepBoxTest);
}

TEST(Options, KeysWithoutRegardToCase)
{
    LuaTable t;
    t.Set(LuaValue::Str("distance"), LuaValue::Int(80));
    t.Set(LuaValue::Str("SWEEPBOXTEST"), LuaValue::Bool(false));
    t.Set(LuaValue::Str("treefirepointsnumber"), LuaValue::Float(5.0f));
    const WaypointLinkOptions o = ReadWaypointLinkOptions(t);
    EXPECT_FLOAT_EQ(o.distance, 80.0f);
    EXPECT_FALSE(o.sweepBoxTest);
    EXPECT_EQ(ReadSmartWaypointSettings(t).treeFirePointsNumber, 5);
}

TEST(NameIndex, FirstIndexKeptNameStoredAtBoth)
{
    NameIndexTable table;
    table.Set("Glow", 1);
    table.Set("GLOW", 3);
    EXPECT_EQ(table.Find("glow"), 1);
    EXPECT_EQ(table.Find("other"), -1);
    ASSERT_EQ(table.GetNames().size(), 4u);
    EXPECT_EQ(table.GetNames()[1], "Glow");
    EXPECT_EQ(table.GetNames()[3], "GLOW");
    EXPECT_EQ(table.GetNames()[0], "");
}

} // namespace
} // namespace Zint

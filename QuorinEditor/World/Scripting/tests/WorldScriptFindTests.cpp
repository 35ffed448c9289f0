// The find-parameter scanner, the expression translation, class lists and masks, the option tables.
#include "World/Scripting/WorldScript.h"

#include "script/ScriptValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint {
namespace {

// Flattens the parsed pairs into one string so a table row can compare a whole result at once:
// "name=door, id=AB12" becomes "(name,door)(id,AB12)". A refused text gives "fail", which cannot
// be mistaken for pairs because their output starts with a parenthesis. An accepted text without
// pairs gives "".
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
    // A word without "=" is a value, not a key. At the start of the text its key is empty, as in
    // "(,name)"; after a comma it takes the key before it, so "lamp" goes under "name" again. One
    // trailing comma is accepted, but a leading comma, a comma after a bare first word and a
    // second "=" in one item refuse the whole text.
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
    // The row's text is streamed into the message, so a failing row can be told from the others
    // that share this one line.
    for (const auto& c : cases)
        EXPECT_EQ(Pairs(c.text), c.expected) << c.text;
}

TEST(FindRegex, TranslationTable)
{
    // Braces become the capturing group and parentheses a group that does not capture. "!" negates
    // what follows it, so with nothing after it the pattern is malformed. "\d" stands for one
    // digit and "\z" for a run of them; likewise "\c" is one letter and "\w" a run. A "]" directly
    // after "[" belongs to the set, which is why "[]a]" passes while "[" alone fails.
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
        // For a malformed pattern only the refusal is checked; what the translation left in the
        // output string is not part of the contract tested here.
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
    // Starts false, so the check after the first match shows that the function itself sets the
    // flag.
    bool valid = false;
    EXPECT_TRUE(FindRegexMatches("wall", "BigWall01", &valid));
    EXPECT_TRUE(valid);
    EXPECT_FALSE(FindRegexMatches("^wall", "BigWall01", &valid));
    // "\z" needs at least one digit, which "12" supplies after "wall".
    EXPECT_TRUE(FindRegexMatches("wall\\z", "wall12", &valid));
    // A malformed pattern and a plain mismatch both return false; the flag is what tells them
    // apart.
    EXPECT_FALSE(FindRegexMatches("[", "x", &valid));
    EXPECT_FALSE(valid);
}

TEST(ClassLists, SplitAndMask)
{
    // Names are lowered but their spaces stay, so " light" keeps its leading blank. An empty list
    // still splits into one empty name, not into no names.
    EXPECT_EQ(SplitClassList("Brush|ENTITY| light"), (std::vector<std::string>{"brush", "entity", " light"}));
    EXPECT_EQ(SplitClassList(""), (std::vector<std::string>{""}));
    // Each known name adds its bit: the four names of the second row fill 0x1 to 0x8, and waypoint
    // to light fill 0x80 to 0x800, together 0xF80. "entity" and "actor" share 0x10. Names without
    // a kind, such as "helper" or "terrain", add nothing and do not spoil the rest of the list.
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
    // Many options default to true, so the reader has to tell an absent key from one that is set
    // to false.
    const LuaTable empty;
    const SmartGenerationOptions s = ReadSmartGenerationOptions(empty);
    EXPECT_FALSE(s.SimpleGeneration);
    EXPECT_FALSE(s.RandomFill);
    EXPECT_EQ(s.GroupNumber, 0);
    EXPECT_TRUE(s.AutoGenerationNumber);
    EXPECT_EQ(s.Number, 0);
    EXPECT_FALSE(s.RemoveOldWaypoints);
    EXPECT_TRUE(s.IncludeWaypoints);
    EXPECT_FALSE(s.IncludeVegetation);
    EXPECT_TRUE(s.IncludeBrush);
    EXPECT_TRUE(s.AutomaticGroup);
    EXPECT_TRUE(s.GradientFlow);
    EXPECT_FALSE(s.Euler);
    EXPECT_TRUE(s.Midpoint);
    EXPECT_FALSE(s.GenerateDoorWaypoint);
    EXPECT_FALSE(s.GenerateFirePoint);
    EXPECT_TRUE(s.GenerateWayPoint);
    EXPECT_FALSE(s.GenerateTreeFirePoints);
    EXPECT_FALSE(s.Outdoor);
    EXPECT_EQ(s.TreeFirePointsNumber, 3);
    const WaypointLinkOptions o = ReadWaypointLinkOptions(empty);
    EXPECT_TRUE(o.portalWithPortal);
    EXPECT_TRUE(o.portalWithLocal);
    EXPECT_FLOAT_EQ(o.angleStep, 35.0f);
    EXPECT_FLOAT_EQ(o.distance, 60.0f);
    EXPECT_TRUE(o.sweepBoxTest);
}

TEST(Options, KeysWithoutRegardToCase)
{
    // One table serves both readers, so each must pass over the other's keys. The numbers are
    // crossed on purpose: an integer 80 lands in a float field and a float 5.0 in an integer
    // field.
    LuaTable t;
    t.Set(LuaValue::Str("distance"), LuaValue::Int(80));
    t.Set(LuaValue::Str("SWEEPBOXTEST"), LuaValue::Bool(false));
    t.Set(LuaValue::Str("treefirepointsnumber"), LuaValue::Float(5.0f));
    const WaypointLinkOptions o = ReadWaypointLinkOptions(t);
    EXPECT_FLOAT_EQ(o.distance, 80.0f);
    EXPECT_FALSE(o.sweepBoxTest);
    EXPECT_EQ(ReadSmartGenerationOptions(t).TreeFirePointsNumber, 5);
}

// Each key alone, in the case the table gives it, changes its own field and nothing else.
TEST(Options, EachGenerationKeyAloneSetsItsField)
{
    using O = SmartGenerationOptions;
    // The setter is a plain function pointer, which the lambdas below can convert to because they
    // capture nothing.
    struct Case {
        const char* key;
        LuaValue value;
        void (*set)(O&);
    };
    // Every value differs from that option's default, otherwise a key the reader ignored would
    // still pass. The letter case varies from row to row, and the integer 1 stands for true in the
    // RemoveOldWaypoints row.
    const Case cases[] = {
        {"SimpleGeneration", LuaValue::Bool(true), [](O& o) { o.SimpleGeneration = true; }},
        {"randomfill", LuaValue::Bool(true), [](O& o) { o.RandomFill = true; }},
        {"GROUPNUMBER", LuaValue::Int(7), [](O& o) { o.GroupNumber = 7; }},
        {"AutoGenerationNumber", LuaValue::Bool(false), [](O& o) { o.AutoGenerationNumber = false; }},
        {"number", LuaValue::Float(12.0f), [](O& o) { o.Number = 12; }},
        {"RemoveOldWaypoints", LuaValue::Int(1), [](O& o) { o.RemoveOldWaypoints = true; }},
        {"includewaypoints", LuaValue::Bool(false), [](O& o) { o.IncludeWaypoints = false; }},
        {"IncludeVegetation", LuaValue::Bool(true), [](O& o) { o.IncludeVegetation = true; }},
        {"INCLUDEBRUSH", LuaValue::Bool(false), [](O& o) { o.IncludeBrush = false; }},
        {"AutomaticGroup", LuaValue::Bool(false), [](O& o) { o.AutomaticGroup = false; }},
        {"gradientflow", LuaValue::Bool(false), [](O& o) { o.GradientFlow = false; }},
        {"Euler", LuaValue::Bool(true), [](O& o) { o.Euler = true; }},
        {"MidPoint", LuaValue::Bool(false), [](O& o) { o.Midpoint = false; }},
        {"GenerateDoorWaypoint", LuaValue::Bool(true), [](O& o) { o.GenerateDoorWaypoint = true; }},
        {"generatefirepoint", LuaValue::Bool(true), [](O& o) { o.GenerateFirePoint = true; }},
        {"GenerateWaypoint", LuaValue::Bool(false), [](O& o) { o.GenerateWayPoint = false; }},
        {"GenerateTreeFirePoints", LuaValue::Bool(true), [](O& o) { o.GenerateTreeFirePoints = true; }},
        {"OUTDOOR", LuaValue::Bool(true), [](O& o) { o.Outdoor = true; }},
        {"TreeFirePointsNumber", LuaValue::Int(4), [](O& o) { o.TreeFirePointsNumber = 4; }},
    };
    for (const Case& c : cases) {
        LuaTable t;
        t.Set(LuaValue::Str(c.key), c.value);
        // An unknown key rides along in each table and must leave no trace in the result.
        t.Set(LuaValue::Str("NotAnOption"), LuaValue::Int(99));
        O expected;
        c.set(expected);
        const O got = ReadSmartGenerationOptions(t);
        // Comparing the whole struct also catches a key that changes a neighbouring field, which a
        // check of the one field would miss.
        EXPECT_TRUE(got == expected) << c.key;
    }
}

// The group of generated waypoints comes from the script as it is only within the local networks.
TEST(Options, GenerationGroupHeldToTheLocalNetworks)
{
    // Pairs of given and kept number: the range is 0 to 254 with both ends included, and values
    // outside move to the nearer end instead of being refused.
    const std::pair<int32_t, int32_t> cases[] = {{2000000000, 254}, {100000, 254}, {-7, 0}, {-1, 0}, {254, 254}, {0, 0}};
    for (const auto& [given, kept] : cases) {
        LuaTable t;
        t.Set(LuaValue::Str("GroupNumber"), LuaValue::Int(given));
        EXPECT_EQ(ReadSmartGenerationOptions(t).GroupNumber, kept) << given;
    }
}

TEST(Options, RolloutControlsFillTheGenerationOptions)
{
    // Untouched controls do not give the same options as an empty script table: vegetation and
    // door waypoints are on here, automatic grouping and gradient flow are off, Number is 100
    // instead of 0 and the tree fire points are 1 instead of 3.
    const SmartGeneratorRolloutControls opened;
    const SmartGenerationOptions o = ReadRolloutOptions(opened);
    EXPECT_TRUE(o.IncludeWaypoints);
    EXPECT_TRUE(o.IncludeVegetation);
    EXPECT_TRUE(o.IncludeBrush);
    EXPECT_TRUE(o.GenerateDoorWaypoint);
    EXPECT_TRUE(o.GenerateWayPoint);
    EXPECT_FALSE(o.SimpleGeneration || o.RemoveOldWaypoints || o.AutomaticGroup || o.GradientFlow ||
                 o.GenerateFirePoint || o.Outdoor || o.RandomFill);
    EXPECT_TRUE(o.AutoGenerationNumber);
    EXPECT_EQ(o.Number, 100);
    EXPECT_EQ(o.GroupNumber, 0);
    EXPECT_EQ(o.TreeFirePointsNumber, 1);

    SmartGeneratorRolloutControls c;
    // Out of range from the controls as well: 300 is held to 254, and 0 tree fire points are
    // raised to 1.
    c.GroupId = 300;
    c.TreeFirePoints = 0;
    c.RemoveOldWaypoints = c.AutomaticGroup = c.GradientFlow = c.GenerateFirePoints = c.OutdoorMode = true;
    c.IncludeVegetations = c.GenerateDoorWaypoints = false;
    const SmartGenerationOptions p = ReadRolloutOptions(c);
    EXPECT_EQ(p.GroupNumber, 254);
    EXPECT_EQ(p.TreeFirePointsNumber, 1);
    EXPECT_TRUE(p.RemoveOldWaypoints && p.AutomaticGroup && p.GradientFlow && p.GenerateFirePoint && p.Outdoor);
    EXPECT_FALSE(p.IncludeVegetation || p.GenerateDoorWaypoint);
    // The opposite ends: a group of -3 becomes 0 and 9 tree fire points become 5, so that count
    // runs from 1 to 5.
    c.GroupId = -3;
    c.TreeFirePoints = 9;
    EXPECT_EQ(ReadRolloutOptions(c).GroupNumber, 0);
    EXPECT_EQ(ReadRolloutOptions(c).TreeFirePointsNumber, 5);
}

TEST(NameIndex, FirstIndexKeptNameStoredAtBoth)
{
    // The two spellings are one name to Find, which answers with the index set first, 1. The name
    // list is kept by index instead, so it holds both spellings and an empty string at index 0,
    // which was not set.
    NameIndexTable table;
    table.Set("Glow", 1);
    table.Set("GLOW", 3);
    EXPECT_EQ(table.Find("glow"), 1);
    EXPECT_EQ(table.Find("other"), -1);
    // Fatal on purpose: the highest index used is 3, so four names are needed before the lines
    // below may index the list.
    ASSERT_EQ(table.GetNames().size(), 4u);
    EXPECT_EQ(table.GetNames()[1], "Glow");
    EXPECT_EQ(table.GetNames()[3], "GLOW");
    EXPECT_EQ(table.GetNames()[0], "");
}

} // namespace
} // namespace Zint

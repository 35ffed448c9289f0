// The World folder's console variables and commands, checked once against the full list: each name is
// registered exactly once with its type, default and archived listener; the level variables are written
// into and read back from the "ConVars" block.
#include "World/WorldConVars.h"

#include "World/tests/WorldFixture.h"

#include "Kernel/ConVarRegistry.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// One row of the expected table. `archived` says whether the variable's listener is the shared
// registry, and `level` whether FindWorldConVar knows the name, so a row with both false still
// pins that the variable is in neither group.
struct Expected {
    const char* name;
    ConVar::Type type;
    const char* value;   // the default as text
    bool archived;
    bool level;
};

// One-letter aliases keep each table row on a single line; they are visible in this file only
// because of the unnamed namespace.
constexpr ConVar::Type B = ConVar::T_BOOL, I = ConVar::T_INT, F = ConVar::T_FLOAT, S = ConVar::T_STRING;

// The value column is compared as text with what ValueText returns, so a new row must use the same
// spelling: a float default of thirty is "30" and not "30.0", a bool is "true" or "false", and a
// backslash in a path is doubled as in any C++ literal.
const Expected kList[] = {
    {"generate_mg_firepoint", B, "true", true, false},
    {"ai_genseed", I, "0", false, false},
    {"generate_hg_firepoint", B, "false", true, false},
    {"anchor_unique_id_prefix", S, "AN", true, false},
    {"r_animationdatabase_dir", S, "editor:animDatabase.zintvs", false, false},
    {"r_physicsdatabase_dir", S, "editor:physicsDatabase.zintvs", false, false},
    {"l_skipmatalpha", I, "64", false, false},
    {"e_templatesdir", S, "game:Scripts\\Templates\\", true, false},
    {"e_polyshapedir", S, "editor:PolyShapes\\", true, false},
    {"r_camspeed", F, "30", true, false},
    {"g_staticphysics", S, "game:Scripts\\Physics.zintvs", false, false},
    {"g_terraintexdir", S, "textures:Terrain\\", true, false},
    {"g_terrain_shaderid", S, "Terrain", true, false},
    {"r_terrain_showvc", B, "false", false, false},
    {"r_terrain_showchnl", I, "-1", false, false},
    {"r_terrain_showvca", B, "true", false, false},
    {"r_terrain_detstart", F, "200", false, false},
    {"r_terrain_detend", F, "400", false, false},
    {"e_vegsaveheight", B, "true", false, false},
    {"bsp_import", B, "false", false, false},
    {"build_id", I, "0", false, false},
    {"g_firepointpath", S, "game:Scripts\\anchors.zintvs", false, false},
    {"r_terrain", B, "true", false, true},
    {"r_fog", B, "true", false, true},
    {"r_shadows", B, "true", false, true},
    {"r_wireframe", B, "false", false, false},
    {"r_cameradist", F, "1500", true, false},
    {"r_sky", B, "true", false, true},
    {"r_batched", B, "true", false, false},
    {"r_brushes", B, "true", false, true},
    {"r_viewoccluders", B, "true", false, true},
    {"r_visarea", B, "true", false, true},
    {"d_view_collision", B, "false", false, true},
    {"r_showbrushoccl", B, "false", false, true},
    {"r_portals", B, "true", false, true},
    {"r_triggers", B, "true", false, true},
    {"r_aiareas", B, "true", false, true},
    {"g_outdoor_vision_map_size", I, "2048", true, false},
    {"d_view_cover_generator", B, "false", false, false},
    {"r_entitys", B, "true", false, true},
    {"r_texfilter", I, "2", true, false},
    {"r_occlusion", B, "true", false, false},
    {"r_showselected", B, "true", true, false},
    {"r_gamma", F, "1", true, false},
    {"r_showglow", B, "false", false, false},
    {"r_shadowmapsize", I, "1024", false, false},
    {"g_shaders", S, "shaders:Shaders.zintvs", true, false},
    {"r_hidefrozen", B, "false", false, false},
    {"d_view_reflections", B, "false", false, false},
    {"r_occl_planes", B, "false", false, false},
    {"r_occl_reject", F, "0.15", false, false},
    {"r_reflections", B, "true", false, true},
    {"r_hdri", B, "true", false, true},
    {"r_sounds", B, "true", false, true},
    {"r_tagpoints", B, "true", false, true},
    {"r_waypoints", B, "true", false, true},
    {"r_vegetation", B, "true", false, true},
    {"r_effects", B, "true", false, true},
    {"r_dclipportal", B, "false", false, false},
    {"e_warnings", I, "3", false, true},
    {"r_waypointzone", B, "true", false, true},
    {"r_brushcustomparams", B, "true", false, true},
    {"r_waypointvisionlevel", B, "false", false, true},
    {"r_wayportallinks", B, "true", false, true},
    {"r_showlights", B, "true", false, true},
    {"r_colbrushbface", B, "true", false, false},
    {"r_csmdist", F, "1000", false, false},
    {"r_csmsplits", I, "3", false, false},
    {"r_depthmap", B, "true", false, false},
    {"r_ssao", B, "true", false, false},
    {"r_shadowsplitcambias", F, "500", false, true},
    {"r_shadowsplitlightbias", F, "100", false, true},
};

// Turns the current value into the spelling used by the table, so that one string comparison
// serves all four types. The type is tested separately, because an int 1 and a float 1 give the
// same text.
std::string ValueText(const ConVar& v)
{
    char text[64];
    switch (v.GetType()) {
    case ConVar::T_BOOL: return v.GetBool() ? "true" : "false";
    case ConVar::T_INT: return std::to_string(v.GetInt());
    // %g drops trailing zeros and keeps six significant digits, so 1500.0f becomes "1500" and
    // 0.15f becomes "0.15" in spite of its binary rounding. The buffer is copied into the returned
    // string before it goes out of scope.
    case ConVar::T_FLOAT: std::snprintf(text, sizeof text, "%g", double(v.GetFloat())); return text;
    case ConVar::T_STRING: return v.GetString();
    }
    // Reached only for a type outside the four cases; the empty text then fails against a row that
    // expects a value.
    return "";
}

// Walks the whole registration chain instead of calling Find, since Find hands back one pointer
// and could not show that a name was registered twice. The comparison is exact, including case.
int CountRegistered(const char* name)
{
    int n = 0;
    for (ConVar* v = ConVar::GetFirst(); v; v = v->GetNext())
        n += std::strcmp(v->GetName(), name) == 0;
    return n;
}

// Tests that change a variable put it back, so the registered values are the defaults here.
TEST(WorldConVars, EveryVariableIsRegisteredOnceWithItsDefaultAndFlags)
{
    for (const Expected& e : kList) {
        SCOPED_TRACE(e.name);
        // A fatal check: a name that is missing or doubled ends the test here, because the checks
        // below would then describe no variable or an arbitrary one.
        ASSERT_EQ(CountRegistered(e.name), 1);
        const ConVar* v = ConVar::Find(e.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetType(), e.type);
        EXPECT_EQ(ValueText(*v), e.value);
        // Compared in both directions, so a variable that gains the registry as its listener
        // without a change to its row fails as well as one that loses it.
        EXPECT_EQ(v->GetListener() == &g_ConVarRegistry, e.archived);
        const WorldConVar* level = FindWorldConVar(e.name);
        EXPECT_EQ(level != nullptr, e.level);
        if (level) {
            EXPECT_EQ(level->type, e.type);
            EXPECT_TRUE(level->IsAtDefault());
        }
    }
    // The level block also keeps the shell's r_showmemstat; nothing else outside the list.
    int outside = 0;
    for (const WorldConVar& entry : GetWorldConVars()) {
        EXPECT_TRUE(entry.IsAtDefault()) << entry.var->GetName();
        EXPECT_EQ(CountRegistered(entry.var->GetName()), 1) << entry.var->GetName();
        // none_of yields a bool that is added as 0 or 1, so `outside` counts the level entries
        // that have no row in the table.
        outside += std::none_of(std::begin(kList), std::end(kList),
                                [&](const Expected& e) { return std::strcmp(e.name, entry.var->GetName()) == 0; });
    }
    // The count and the name check work together: one entry lies outside the table, and
    // r_showmemstat, which has no row there, is found. A further level variable without a row
    // raises the count to 2.
    EXPECT_EQ(outside, 1);
    EXPECT_NE(FindWorldConVar("r_showmemstat"), nullptr);
}

TEST(WorldConVars, EveryCommandIsRegisteredOnceWithItsHelp)
{
    const std::pair<const char*, const char*> expected[] = {
        {"print_brush_stats", "Print brush stats"},
        {"generate_view_dist", "Generate view distance"},
        {"print_sound_stats", "Print sound stats"},
        {"generate_vision_box_code", "Generate vision box code"},
        {"anchor_convert_names", "Convert anchors name"},
        {"convert_cloth", "Convert actor cloth"},
        {"convert_to_brush", "Convert vegetations to brushes"},
        {"PL_RestorePos", "Restore camera position"},
        {"PL_SavePos", "Save camera position"},
        {"PL_ShowPos", "Show camera position"},
        {"PrintBBox", "Print object bound box"},
        {"PrintOrient", "Print object position & direction vectors"},
        {"SetFov", "Set camera fov"},
        {"ShowModels", "Show used models by scene"},
        {"GenerateLightmap", "Generate LightMap"},
        {"SetSideScroller", "Set SideScroller camera params"},
        {"MergeModels", "Merge zmf models to game"},
    };
    // The size check catches a command added without a row here; the loop below then proves that
    // each listed name exists.
    EXPECT_EQ(GetWorldCommands().size(), std::size(expected));
    for (const auto& [name, help] : expected) {
        SCOPED_TRACE(name);
        int count = 0;
        const ConCommand* found = nullptr;
        // The walk does not stop at the first match, so a second registration of the same name
        // raises the count to 2.
        for (const ConCommand* c = ConCommand::GetFirst(); c; c = c->GetNext())
            if (std::strcmp(c->GetName(), name) == 0) {
                ++count;
                found = c;
            }
        // Must be fatal, because `found` is still null when the count is 0 and is dereferenced
        // next.
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(found->GetHelp(), help);
        EXPECT_EQ(found->GetUser(), 0);
    }
}

TEST(WorldConVars, LevelBlockKeepsChangedVariablesAndReadingResetsTheMissingOnes)
{
    // Each of these values differs from its default (true, 3, 500 and false), so the only reason
    // for a variable to be absent from the block is that it is not a level variable.
    r_fog.SetBool(false);
    e_warnings.SetInt(5);
    r_shadowsplitcambias.SetFloat(250.0f);
    r_wireframe.SetBool(true);   // not a level variable
    Script block;
    WriteLevelConVars(block);
    std::vector<std::string> keys;
    for (const auto& key : block.Keys())
        keys.emplace_back(key->GetName());
    // The comparison covers order as well as content: variables at their default write no key, and
    // r_wireframe is missing although it was changed.
    EXPECT_EQ(keys, (std::vector<std::string>{"r_fog", "e_warnings", "r_shadowsplitcambias"}));

    // A level saved with r_fog and r_sky off turns them off; variables without a key go back to their
    // default.
    r_fog.SetBool(false);
    r_sky.SetBool(false);
    // Back to the defaults 3 and 500, so these two write no key this time and can serve as the
    // missing ones when the block is read.
    e_warnings.SetInt(3);
    r_shadowsplitcambias.SetFloat(500.0f);
    Script level;
    WriteLevelConVars(level);
    // The block goes through its byte form and a VScript, so the test covers what a saved level
    // would hold and not just the object in memory.
    const std::string bytes = level.ToBytes(true);
    VScript saved;
    ASSERT_TRUE(saved.ReadBytes(bytes.data(), bytes.size(), "level"));
    // The live values are moved away from the expected results first. Otherwise r_fog would
    // already be false and a read that did nothing would pass; e_warnings goes from 9 to 3 without
    // any key.
    r_fog.SetBool(true);
    r_sky.SetBool(true);
    e_warnings.SetInt(9);
    ReadLevelConVars(&saved);
    EXPECT_FALSE(r_fog.GetBool());
    EXPECT_FALSE(r_sky.GetBool());
    EXPECT_EQ(e_warnings.GetInt(), 3);
    EXPECT_EQ(r_shadowsplitcambias.GetFloat(), 500.0f);

    // A null block acts like one without keys: the level variables return to their defaults, while
    // r_wireframe keeps its true because reading touches level variables only.
    ReadLevelConVars(nullptr);
    EXPECT_TRUE(r_fog.GetBool());
    EXPECT_TRUE(r_sky.GetBool());
    EXPECT_TRUE(r_wireframe.GetBool());
    // Reading does not reset this one, so it is put back by hand; the test of the defaults relies
    // on it.
    r_wireframe.SetBool(false);
}

// Adds nothing to WorldTest; it only gives the command tests a suite name of their own while
// keeping the fixture's world and Attach.
class WorldCommandTest : public WorldTest {};

TEST_F(WorldCommandTest, CameraAndSelectionCommandsPrintToTheConsole)
{
    // Stores each Output call as one entry, so the expected list below also pins how the commands
    // split their text into calls.
    struct Out : OutputDevice {
        void Output(const char* text) override { lines.emplace_back(text); }
        std::vector<std::string> lines;
    } out;
    world->GetActiveView()->GetCamera()->SetPosition(1.0f, 2.0f, 3.0f);
    ExecuteCommand("PL_ShowPos", &out);
    // Centre (1,2,3) with size 2 gives the box 0,1,2 to 2,3,4 that PrintBBox prints. The
    // direction, up and left vectors come out with length 2, not as unit vectors.
    auto* a = Attach<PlacedObject>({1, 2, 3}, {2, 2, 2}, OBJ_CLASSID_SOUND, 9, 32, 2);
    a->SetName("bell");
    world->GetSelectionManager().AppendObject(a);
    ExecuteCommand("PrintBBox", &out);
    // Written in lower case on purpose: command names are matched without regard to case.
    ExecuteCommand("printorient", &out);
    // Prints nothing, which is why the expected lines go straight from the orientation to the
    // MergeModels warning; its effect is checked on the camera.
    ExecuteCommand("SetFov 90", &out);
    ExecuteCommand("MergeModels a b", &out);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Camera position is ( 1.000000, 2.000000, 3.000000 )",
                             "bell : 0.0000,1.0000,2.0000,2.0000,3.0000,4.0000",
                             "bell : 1.0000,2.0000,3.0000,0.0000,0.0000,2.0000",
                             "up: 0.0000,2.0000,0.0000",
                             "left: 2.0000, 0.0000, 0.0000",
                             "WARNING: Command <MergeModels> is not available in this build",
                         }));
    // The command takes degrees and the camera holds radians: 90 degrees is pi/2, about 1.5707964.
    EXPECT_NEAR(world->GetActiveView()->GetCamera()->GetFov(), 1.5707964f, 1e-6f);

    // A subsystem installs its work behind a command.
    static int runs = 0;
    EXPECT_TRUE(SetWorldCommandHandler("mergemodels", [](ParseArgs&, OutputDevice*, int) { ++runs; }));
    // An unknown name is refused with false instead of creating a command.
    EXPECT_FALSE(SetWorldCommandHandler("no_such_command", nullptr));
    ExecuteCommand("MergeModels a b", &out);
    EXPECT_EQ(runs, 1);
    // Replaces the lambda with null so that it does not stay installed for tests that run later in
    // the same process.
    SetWorldCommandHandler("MergeModels", nullptr);
}

} // namespace
} // namespace Zint::Test

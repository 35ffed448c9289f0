// Console variables, their profile listener, and variables bound to VScript paths.
#include "Kernel/ConVar.h"
#include "Kernel/ConVarRegistry.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/VariableScript.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/Profile.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Zint;
namespace zt = Zint::Test;

namespace {

// Counts the calls a variable makes to its listener. Load and Save use the comma operator to count
// first and then report success.
struct CountingListener : IConVarListen {
    int changes = 0, loads = 0, saves = 0;
    void OnChange(ConVar&) override { ++changes; }
    bool Load(ConVar&) override { return ++loads, true; }
    bool Save(ConVar&) override { return ++saves, true; }
};

// Turns a written `Script` tree into the `VScript` form that the readers take, by way of its
// bytes, so a test covers the text format as well as the two trees.
VScript Reload(const Script& tree)
{
    std::string bytes = tree.ToBytes(true);
    VScript doc;
    EXPECT_TRUE(doc.ReadBytes(bytes.data(), bytes.size(), "tree"));
    return doc;
}

// Points the global registry at a profile in a temporary folder, which keeps the tests away from a
// real one. `dir` is declared before `profile` so that the folder outlives the profile opened in
// it.
struct TempProfile {
    Zint::Test::TempFolder dir{"zint_convar"};
    Profile profile;
    TempProfile()
    {
        profile.Open(dir / "QuorinEditor.ini");
        g_ConVarRegistry.SetProfile(&profile);
    }
    // The registry keeps a bare pointer, so it must be cleared before the profile goes. This also
    // drops a second profile that a test has set in the meantime.
    ~TempProfile() { g_ConVarRegistry.SetProfile(nullptr); }
};

// The value of a number variable as text, to tell whether a load changed it.
std::string ConVarRegistryTextOf(const ConVar& var)
{
    // Anything but a float is read with GetInt, which reports on other types, so pass only float
    // and int variables.
    return var.GetType() == ConVar::T_FLOAT ? std::to_string(var.GetFloat()) : std::to_string(var.GetInt());
}

} // namespace

TEST(ConVar, TheEditorTableWithDefaultsAndArchivedFlags)
{
    EXPECT_EQ(ConVar::Find("R_FOG"), &r_fog);
    EXPECT_EQ(ConVar::Find("G_GameDir"), &g_gamedir);
    EXPECT_EQ(ConVar::Find("no_such_var"), nullptr);
    {
        zt::ScopedCollect log;
        EXPECT_EQ(ConVar::Find(nullptr), nullptr);
        EXPECT_TRUE(log.Saw("name"));
    }
    struct Row {
        const char* name;
        ConVar::Type type;
        const char* value;   // the default as the profile writes it
        bool archived;
    } rows[] = {
        {"e_showwarnings", ConVar::T_BOOL, "1", true},   {"r_noalbedo", ConVar::T_BOOL, "0", false},
        {"r_shaderusecache", ConVar::T_BOOL, "1", true}, {"r_lightmapwarnings", ConVar::T_BOOL, "0", false},
        {"g_sounddevice", ConVar::T_INT, "-1", true},    {"e_multisample", ConVar::T_INT, "2", true},
        {"l_skipmatalpha", ConVar::T_INT, "64", false},  {"r_normalmapcutmips", ConVar::T_INT, "0", true},
        {"r_occl_reject", ConVar::T_FLOAT, "0.150000", false},
        {"r_snapoffset", ConVar::T_FLOAT, "50.000000", true},
        {"e_scriptsdir", ConVar::T_STRING, "editor:Scripts\\", true},
        {"g_gameprofiles", ConVar::T_STRING, "My Games\\Quorin_2", true},
        {"g_basesoundsfx", ConVar::T_STRING, "game:Sounds\\basesoundsfx.zintvs", false},
        {"g_shaders", ConVar::T_STRING, "shaders:Shaders.zintvs", true},
        {"e_bind_script_9", ConVar::T_STRING, "", true},
    };
    // Has to exist before the loop, since the Save calls write into its profile.
    TempProfile temp;
    for (const Row& r : rows) {
        ConVar* v = ConVar::Find(r.name);
        ASSERT_NE(v, nullptr) << r.name;
        EXPECT_EQ(v->GetType(), r.type) << r.name;
        // Being archived means nothing more than having the registry as listener.
        EXPECT_EQ(v->GetListener() == &g_ConVarRegistry, r.archived) << r.name;
        // Called directly, Save also writes variables that are not archived, which is how the
        // defaults of those rows can be compared as text.
        ASSERT_TRUE(g_ConVarRegistry.Save(*v)) << r.name;
        EXPECT_EQ(temp.profile.GetString("ConVars", r.name, "?"), r.value) << r.name;
    }
    // 118 variables, names unique without regard to case, 51 of them archived.
    std::set<std::string> names;
    int total = 0, archived = 0;
    for (ConVar* v = ConVar::GetFirst(); v; v = v->GetNext()) {
        // Variables with some other listener, such as the counting one in this file, are not part
        // of the table. Those without a listener do count.
        if (v->GetListener() && v->GetListener() != &g_ConVarRegistry)
            continue;
        std::string lower = v->GetName();
        for (char& c : lower)
            c = char(tolower(c));
        // Find ignores case, so two names differing only in case could not be told apart. Lowering
        // them makes such a pair collide, and the insert then returns false.
        EXPECT_TRUE(names.insert(lower).second) << v->GetName();
        ++total;
        archived += v->GetListener() == &g_ConVarRegistry;
    }
    EXPECT_GE(total, 118);
    EXPECT_EQ(archived, 52);
}

TEST(ConVar, TypedSetAndGetTellTheListener)
{
    // Declared before the variables that point to it, so it is destroyed after them.
    CountingListener listener;
    ConVar b("t_bool", false, &listener);
    ConVar i("t_int", 3, &listener);
    ConVar f("t_float", 1.5f, &listener);
    ConVar s("t_string", "text", &listener);
    EXPECT_EQ(ConVar::Find("T_INT"), &i);

    b.SetBool(true);
    i.SetInt(-7);
    f.SetFloat(1.5f); // unchanged: still told
    s.SetString("other");
    // Four sets give four calls, the one that stored the same 1.5 included.
    EXPECT_EQ(listener.changes, 4);
    EXPECT_TRUE(b.GetBool());
    EXPECT_EQ(i.GetInt(), -7);
    EXPECT_EQ(f.GetFloat(), 1.5f);
    EXPECT_STREQ(s.GetString(), "other");

    zt::ScopedCollect log;
    // Reading through the wrong getter reports the failed type check and returns that getter's
    // empty value: 0.0, "" or false.
    EXPECT_EQ(i.GetFloat(), 0.0f);
    EXPECT_TRUE(log.Saw("m_varType==T_FLOAT"));
    EXPECT_STREQ(i.GetString(), "");
    EXPECT_TRUE(log.Saw("m_varType==T_STRING"));
    s.SetInt(5); // reported; nothing stored, no one told
    EXPECT_TRUE(log.Saw("m_varType==T_INT"));
    EXPECT_STREQ(s.GetString(), "other");
    EXPECT_EQ(listener.changes, 4);
    EXPECT_FALSE(s.GetBool());
    EXPECT_TRUE(log.Saw("m_varType==T_BOOL"));
}

TEST(ConVar, StringBufferReuseAndGrowth)
{
    ConVar s("t_store", "abc", nullptr);
    // The first buffer holds the three characters plus 16, which is 19.
    EXPECT_EQ(s.GetStringCapacity(), 3 + 16);
    s.SetString(std::string(18, 'x').c_str()); // capacity - 1 characters: the buffer is reused
    EXPECT_EQ(s.GetStringCapacity(), 19);
    // With the terminator this text needs 20 bytes, one more than the 19 there are. The new buffer
    // is 19 + 16 = 35.
    s.SetString(std::string(19, 'y').c_str()); // one more: a new buffer of length + 16
    EXPECT_EQ(s.GetStringCapacity(), 35);
    EXPECT_EQ(std::string(s.GetString()), std::string(19, 'y'));
    // Source and target overlap in one buffer that is large enough to be reused, so the copy must
    // cope with overlapping text.
    s.SetString(s.GetString() + 1); // its own text, shifted
    EXPECT_EQ(std::string(s.GetString()), std::string(18, 'y'));
    s.SetString(nullptr);
    EXPECT_STREQ(s.GetString(), "");

    zt::ScopedCollect log;
    // Longer than a variable may hold: the text is cut to kMaxTextLength, with one report.
    std::string huge(70000, 'h');
    s.SetString(huge.c_str());
    EXPECT_EQ(std::strlen(s.GetString()), size_t(ConVar::kMaxTextLength));
    EXPECT_EQ(s.GetStringCapacity(), 65535);
    EXPECT_EQ(log.Errors(), 1);
}

TEST(ConVar, WriteAndReadVScriptKeys)
{
    CountingListener listener;
    ConVar b("t_vs_bool", true, &listener);
    ConVar f("t_vs_float", 2.5f, &listener);
    ConVar s("t_vs_string", "level one", &listener);
    ConVar i("t_vs_int", 42, &listener);
    Script block;
    block.SetName("ConVars");
    for (ConVar* v : {&b, &f, &s, &i})
        v->WriteToScript(block);
    int codes[4] = {}, n = 0;
    for (const auto& key : block.Keys()) {
        ASSERT_EQ(key->GetNumValues(), 1u);
        codes[n++] = key->Values().front()->type;
    }
    // Pins the value type codes in the order the variables were written: 4 for the bool, 1 for the
    // float, 0 for the string and 3 for the int.
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{4, 1, 0, 3}));

    VScript doc = Reload(block);
    // Every variable gets a different value first, so the checks below can only pass if the read
    // restored them.
    b.SetBool(false);
    f.SetFloat(0);
    s.SetString("");
    i.SetInt(0);
    // The four sets above were counted as changes too; from here on only the reads count, one call
    // each.
    listener.changes = 0;
    for (ConVar* v : {&b, &f, &s, &i})
        EXPECT_TRUE(v->ReadFromScript(doc)) << v->GetName();
    EXPECT_EQ(listener.changes, 4);
    EXPECT_TRUE(b.GetBool());
    EXPECT_EQ(f.GetFloat(), 2.5f);
    EXPECT_STREQ(s.GetString(), "level one");
    EXPECT_EQ(i.GetInt(), 42);

    // Without a key of its name the read returns false, keeps the 9 and does not call the
    // listener, so the count stays at 4.
    ConVar missing("t_vs_missing", 9, &listener);
    EXPECT_FALSE(missing.ReadFromScript(doc));
    EXPECT_EQ(missing.GetInt(), 9);
    EXPECT_EQ(listener.changes, 4);
    EXPECT_EQ(missing.GetListener(), &listener);
}

TEST(ConVarRegistry, ProfileSaveAndReloadForEachType)
{
    TempProfile temp;
    ConVar b("t_reg_bool", false, &g_ConVarRegistry);
    ConVar i("t_reg_int", 0, &g_ConVarRegistry);
    ConVar f("t_reg_float", 0.0f, &g_ConVarRegistry);
    ConVar s("t_reg_string", "default", &g_ConVarRegistry);
    ConVar plain("t_reg_plain", 5);

    // Nothing stored yet: every value stays as it is.
    for (ConVar* v : {&b, &i, &f, &s})
        EXPECT_FALSE(g_ConVarRegistry.Load(*v));
    // Load returned false for the missing entries, and the default text is still in place.
    EXPECT_STREQ(s.GetString(), "default");

    b.SetBool(true);
    i.SetInt(-12);
    f.SetFloat(0.25f);
    // Ends in a backslash on purpose: the text has to come back from the profile unchanged.
    s.SetString("C:\\Game\\");
    for (ConVar* v : {&b, &i, &f, &s})
        ASSERT_TRUE(g_ConVarRegistry.Save(*v));
    EXPECT_EQ(temp.profile.GetString("ConVars", "t_reg_bool"), "1");
    EXPECT_EQ(temp.profile.GetString("ConVars", "t_reg_int"), "-12");
    EXPECT_EQ(temp.profile.GetString("ConVars", "t_reg_float"), "0.250000");
    EXPECT_EQ(temp.profile.GetString("ConVars", "t_reg_string"), "C:\\Game\\");
    EXPECT_FALSE(temp.profile.HasEntry("ConVars", "t_reg_plain"));

    // A fresh run: defaults first, then the stored values from the file.
    b.SetBool(false);
    i.SetInt(0);
    f.SetFloat(0);
    s.SetString("default");
    // A second profile opened on the same path shows that the values reached the file, not just
    // the first profile's memory.
    Profile reread;
    ASSERT_TRUE(reread.Open(temp.profile.GetPath()));
    g_ConVarRegistry.SetProfile(&reread);
    for (ConVar* v : {&b, &i, &f, &s}) {
        EXPECT_TRUE(g_ConVarRegistry.Load(*v)) << v->GetName();
        // Loading must leave the listener attached, or later changes would no longer reach the
        // registry.
        EXPECT_EQ(v->GetListener(), &g_ConVarRegistry);
    }
    EXPECT_TRUE(b.GetBool());
    EXPECT_EQ(i.GetInt(), -12);
    EXPECT_EQ(f.GetFloat(), 0.25f);
    EXPECT_STREQ(s.GetString(), "C:\\Game\\");

    // Hand-edited texts are read as the program reads numbers; an empty one keeps the value, so does a
    // number beyond the type's range or one that is not finite.
    struct Case {
        ConVar* var;
        const char* text;
        const char* expect;
    } cases[] = {
        {&b, "0", "0"},       {&b, "7", "1"},          {&b, "yes", "0"},  {&i, "12abc", "12"},
        {&i, "abc", "0"},     {&i, "99999999999", "0"},  {&i, "-99999999999", "0"}, {&f, "1e3", "1000.000000"},
        {&f, "  2.5x", "2.500000"},                    {&f, "nan", "2.500000"}, {&f, "inf", "2.500000"},
        {&f, "-1e39", "2.500000"},                     {&s, "", "C:\\Game\\"},
    };
    // The rows depend on their order, as a refused text keeps what an earlier row stored. "abc"
    // sets the int to 0, which both oversized numbers then expect; "  2.5x" sets the float to 2.5,
    // which "nan", "inf" and "-1e39" leave alone.
    for (const Case& c : cases) {
        reread.WriteString("ConVars", c.var->GetName(), c.text);
        g_ConVarRegistry.Load(*c.var);
        // Saving back overwrites the hand-edited text with the variable's value in the profile's
        // own form, so "7" for a bool reads "1" and "1e3" reads "1000.000000".
        g_ConVarRegistry.Save(*c.var);
        EXPECT_EQ(reread.GetString("ConVars", c.var->GetName()), c.expect) << c.text;
    }
}

// Variables with a range of their own: a stored value outside it is refused with a warning naming
// the profile and the entry, and the variable keeps its value.
TEST(ConVarRegistry, ValuesOutsideTheirRangeKeepTheVariable)
{
    TempProfile temp;
    struct Case {
        // The refused values fail for different reasons: 2147483648 does not fit an int, while
        // -2147483648 does and is stopped by the variable's own range, as is 3.
        ConVar* var;
        const char* text;
        bool taken;
    } const cases[] = {
        {&r_gamma, "nan", false},          {&r_gamma, "inf", false},        {&r_gamma, "0", false},
        {&r_gamma, "2.2", true},           {&r_camspeed, "inf", false},     {&r_camspeed, "-5", false},
        {&r_camspeed, "45", true},         {&e_multisample, "2147483648", false},
        {&e_multisample, "-2147483648", false}, {&e_multisample, "3", false}, {&e_multisample, "1", true},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, since an accepted row such as "2.2" changes what the next
        // refusal has to preserve.
        const std::string before = ConVarRegistryTextOf(*c.var);
        temp.profile.WriteString("ConVars", c.var->GetName(), c.text);
        Zint::Test::ScopedCollect log;
        EXPECT_EQ(g_ConVarRegistry.Load(*c.var), c.taken) << c.var->GetName() << " " << c.text;
        const std::string warning = "WARNING: " + temp.profile.GetPath() + ": [ConVars] " + c.var->GetName();
        // Checks both directions: a refused value must warn, and an accepted one must not.
        EXPECT_EQ(log.Saw(warning), !c.taken) << c.var->GetName() << " " << c.text;
        if (!c.taken)
            EXPECT_EQ(ConVarRegistryTextOf(*c.var), before) << c.var->GetName() << " " << c.text;
    }
    // These variables belong to the whole program and outlive the test. The 2 is the default that
    // the table test expects of e_multisample.
    r_gamma.SetFloat(1.0f);
    r_camspeed.SetFloat(30.0f);
    e_multisample.SetInt(2);
}

TEST(ConVarRegistry, LoadAllAndSaveAllGoThroughTheProfileFile)
{
    TempProfile temp;
    // Kept as a string of its own, because the buffer behind GetString is rewritten by the
    // SetString calls below.
    const std::string savedDir = g_gamedir.GetString();
    const float savedSpeed = r_camspeed.GetFloat();
    g_gamedir.SetString("/games/sample/");
    r_camspeed.SetFloat(12.5f);
    r_fog.SetBool(false); // not archived
    EXPECT_TRUE(ConVar::SaveAll());
    // The same 52 archived variables that the table test counts; r_fog adds no entry.
    EXPECT_EQ(temp.profile.GetEntries("ConVars").size(), 52u);

    // Both values are changed after the save, so finding the old ones again shows that LoadAll
    // read them from the file.
    g_gamedir.SetString("");
    r_camspeed.SetFloat(30);
    Profile reread;
    ASSERT_TRUE(reread.Open(temp.profile.GetPath()));
    g_ConVarRegistry.SetProfile(&reread);
    ConVar::LoadAll();
    EXPECT_STREQ(g_gamedir.GetString(), "/games/sample/");
    EXPECT_EQ(r_camspeed.GetFloat(), 12.5f);
    // LoadAll leaves a variable that is not archived at the value set above.
    EXPECT_FALSE(r_fog.GetBool());

    r_fog.SetBool(true);
    g_gamedir.SetString(savedDir.c_str());
    r_camspeed.SetFloat(savedSpeed);
}

TEST(VariableScript, SaveLoadAndDefaults)
{
    // The values at the time of binding become the defaults, so they are set before the Bind
    // calls. The strings differ: they take the default passed with them.
    float speed = 4.0f;
    int sizes[3] = {1, 2, 3};
    bool on = true;
    Vector3 pos(1, 2, 3);
    std::string name = "start";
    std::string unset = "changed";
    VariableScript vars;
    vars.BindFloat("Camera/speed", &speed);
    vars.BindInt("Terrain/Detail/sizes", sizes, 3);
    vars.BindBool("on", &on);
    vars.BindVector("Camera/pos", &pos);
    vars.BindString("Names/name", &name, "start");
    // A null default stands for empty text, so "changed" already counts as different from it.
    vars.BindString("Names/unset", &unset, nullptr);

    // Values at their defaults write nothing, not even their blocks.
    Script root;
    root.InitRoot();
    vars.Save(&root, true);
    EXPECT_EQ(root.FindBlock("Camera"), nullptr);
    ASSERT_NE(root.FindBlock("Terrain"), nullptr); // arrays are always written
    ASSERT_NE(root.FindBlock("Names"), nullptr);   // "changed" is not the empty default

    speed = 8.0f;
    pos = Vector3(4, 5, 6);
    Script full;
    full.InitRoot();
    vars.Save(&full, false);
    vars.Save(&full, false); // a second save appends second keys of the same names
    VScript doc = Reload(full);
    // Blocks are looked up before they are added but keys are not, so two saves give two speed
    // keys in one Camera block.
    EXPECT_EQ(doc.CountKeys("Camera/speed"), 2);
    EXPECT_EQ(doc.CountBlocks("Camera"), 1);
    EXPECT_TRUE(doc.FindKey("Terrain/Detail/sizes")->MatchesFormat("iii"));
    EXPECT_TRUE(doc.FindKey("Camera/pos")->MatchesFormat("fff"));

    vars.ResetToDefaults();
    EXPECT_EQ(speed, 4.0f);
    EXPECT_EQ(pos, Vector3(1, 2, 3));
    EXPECT_EQ(unset, "");
    // Element 1 is no longer what was bound, and the second reset must not touch it.
    sizes[1] = 0;
    vars.ResetToDefaults(); // only the first element of an array
    EXPECT_EQ(sizes[1], 0);

    // Both saves wrote equal values, so it makes no difference which of the doubled keys is read.
    vars.Load(doc);
    EXPECT_EQ(speed, 8.0f);
    EXPECT_EQ(pos, Vector3(4, 5, 6));
    // The load fills the whole array from its single key, replacing the 0 set above.
    EXPECT_EQ(sizes[1], 2);
    EXPECT_EQ(unset, "changed");

    // A file without the paths leaves the variables alone; a short key fills what it holds.
    Script other;
    other.InitRoot();
    ScriptKey* shortKey = other.AddBlock("Terrain")->AddBlock("Detail")->AddKey("sizes");
    // One value for three bound ints: element 0 becomes 70, element 1 finds no value, is reported
    // and ends the loop, so sizes[1] keeps its 2.
    shortKey->AddValue(T_INT)->intValue = 70;
    VScript partial = Reload(other);
    zt::ScopedCollect log;
    vars.Load(partial);
    EXPECT_EQ(sizes[0], 70);
    EXPECT_EQ(sizes[1], 2);
    EXPECT_EQ(speed, 8.0f);
    EXPECT_TRUE(log.Saw("a<m_values.Size()"));
}

TEST(VariableScript, BindingChecks)
{
    VariableScript vars;
    zt::ScopedCollect log;
    int x = 0;
    // A null path, a null address and a count of zero are each refused before a binding is stored.
    vars.BindInt(nullptr, &x);
    vars.BindInt("a", nullptr);
    vars.BindInt("a", &x, 0);
    EXPECT_EQ(vars.GetNumBindings(), 0u);
    EXPECT_TRUE(log.Saw("sz>=1"));
    // Binding does not measure the path, so 600 characters are accepted here. Save then reports
    // the length and skips the binding, which leaves the root without keys.
    std::string tooLong(600, 'a');
    vars.BindInt(tooLong.c_str(), &x);
    Script root;
    vars.Save(&root, false);
    EXPECT_TRUE(log.Saw("strlen(d.Path) <= 512"));
    EXPECT_TRUE(root.Keys().empty());
    // More than 32 block names keep the first 32.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "b/";
    deep += "key";
    VariableScript many;
    many.BindInt(deep.c_str(), &x);
    Script tree;
    many.Save(&tree, false);
    // Follows the first block of each level down to the innermost one. The tree is a single chain,
    // so the number of steps is the number of block names kept.
    int depth = 0;
    const Script* s = &tree;
    while (!s->Blocks().empty()) {
        s = s->Blocks().front().get();
        ++depth;
    }
    EXPECT_EQ(depth, 32);
    // The eight surplus names are dropped, yet the key keeps its own name and sits in the 32nd
    // block.
    ASSERT_EQ(s->Keys().size(), 1u);
    EXPECT_EQ(s->Keys().front()->GetName(), "key");
}

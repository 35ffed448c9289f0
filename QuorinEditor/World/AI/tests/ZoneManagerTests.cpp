// The zone model: defaults, edits, load and save, and a failed load or save.
#include "World/AI/ZoneManager.h"

#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Zint {
namespace {

using namespace ZoneManager;
namespace fs = std::filesystem;

// Gives a test its own temporary directory and a known default types file. Path names a file in
// that directory and WriteZones writes a zones file there, so a test can load, save or break files
// without touching another's.
class ZoneFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = fs::temp_directory_path() / ("zones_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_Dir);
        // No test writes this name, so a Database built without other setup has the single
        // reaction type "Default".
        Database::SetDefaultTypesFile(Path("missing_ai.zintvs").c_str());
    }
    void TearDown() override
    {
        // The setting is static and outlives the fixture, so it must not keep a path into the
        // directory removed next.
        Database::SetDefaultTypesFile(nullptr);
        fs::remove_all(m_Dir);
    }
    std::string Path(const char* name) const { return (m_Dir / name).string(); }

    // A zones file with zone A and B, the forms F1 and F2, the types T1 and T2 and reactions.
    std::string WriteZones(const char* name, bool withForms, bool withTypes, const char* typeName = nullptr)
    {
        VScriptSave tree;
        tree.InitRoot();
        VScriptSave* zones = tree.AddBlock("Zones");
        // Only A has a Color key; the save test looks for it in the zone that stays.
        zones->AddBlock("Zone", "A")->AddKey("Color")->AddString("red");
        zones->AddBlock("Zone", "B");
        if (withForms) {
            VScriptSave* forms = tree.AddBlock("Forms");
            forms->AddBlock("Form", "F1");
            forms->AddBlock("Form", "F2");
        }
        if (withTypes) {
            VScriptSave* types = tree.AddBlock("ReactionTypes");
            types->AddBlock("ReactionType", "T1");
            types->AddBlock("ReactionType", "T2");
        }
        tree.AddBlock("Extra")->AddKey("Keep")->AddString("me");
        VScriptSave* reactions = tree.AddBlock("Reactions");
        // One reaction, in zone A. A null typeName picks a type that resolves, T2 with the types
        // block and Default without it; any other non-empty name is written as given, so a caller
        // can plant one that does not.
        VScriptSave* r = reactions->AddBlock("Reaction");
        // F1 and F2 come from the file's own forms; Soldier and Civilian are forms a new Database
        // already has.
        r->AddKey("ActorForm")->AddString(withForms ? "F1" : "Soldier");
        r->AddKey("PlayerForm")->AddString(withForms ? "F2" : "Civilian");
        r->AddKey("PlayerZone")->AddString("A");
        // An empty type name leaves the key out.
        if (!typeName || *typeName)
            r->AddKey("Reaction")->AddString(typeName ? typeName : withTypes ? "T2" : "Default");
        const std::string path = Path(name);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function returns a string.
        EXPECT_TRUE(tree.Save(path.c_str()));
        return path;
    }

    fs::path m_Dir;
};

TEST_F(ZoneFiles, DefaultDatabaseAndTypesFile)
{
    Database d;
    EXPECT_EQ(d.GetFormNames(), (std::vector<std::string>{"Diversant", "Civilian", "Soldier", "Officer"}));
    EXPECT_EQ(d.GetReactionTypeNames(), std::vector<std::string>{"Default"});

    // The default types file nests ReactionTypes inside Zones, while WriteZones puts that block at
    // the top of a zones file.
    VScriptSave ai;
    ai.InitRoot();
    VScriptSave* types = ai.AddBlock("Zones")->AddBlock("ReactionTypes");
    types->AddBlock("ReactionType", "Attack");
    types->AddBlock("ReactionType", "Ignore");
    const std::string path = Path("ai.zintvs");
    ASSERT_TRUE(ai.Save(path.c_str()));
    Database::SetDefaultTypesFile(path.c_str());
    Database withFile;
    EXPECT_EQ(withFile.GetReactionTypeNames(), (std::vector<std::string>{"Attack", "Ignore"}));
}

TEST_F(ZoneFiles, EditsAndTheirErrors)
{
    Database d;
    d.AddZone("Yard");
    d.AddZone("yard");   // case matters
    EXPECT_EQ(d.GetZoneNames().size(), 2u);
    EXPECT_THROW(d.AddZone(""), Exception);
    try {
        d.AddZone("Yard");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't add new zone. Duplicated names");
    }
    try {
        d.AddForm(nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't add new form. There is no name");
    }

    // The arguments are zone, actor, player and type. Setting the same one twice leaves one entry,
    // so with the Officer reaction the count below is 2, not 3.
    d.SetReaction("Yard", "Soldier", "Civilian", "Default");
    d.SetReaction("Yard", "Soldier", "Civilian", "Default");
    d.SetReaction("Yard", "Officer", "Soldier", "Default");
    EXPECT_EQ(d.GetReactions("Yard", nullptr, nullptr).size(), 2u);
    // A null filter matches any form, a name narrows the result, and an unknown name gives an
    // empty list, not an exception.
    EXPECT_EQ(d.GetReactions("Yard", "Soldier", nullptr).size(), 1u);
    EXPECT_TRUE(d.GetReactions("Yard", "Nobody", nullptr).empty());
    try {
        d.SetReaction("Yard", "Soldier", "Ghost", "Default");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't find form Ghost");
    }
    EXPECT_THROW(d.SetReaction("Yard", "Soldier", "Civilian", "Nope"), Exception);
    // A null type removes the reaction, which leaves only Officer against Soldier.
    d.SetReaction("Yard", "Soldier", "Civilian", nullptr);
    d.SetReaction("Yard", "Soldier", "Civilian", nullptr);   // already gone: nothing
    EXPECT_EQ(d.GetReactions("Yard", nullptr, nullptr).size(), 1u);
    // Now Soldier is the player form in Yard and the actor form in yard, so removing the form has
    // to clear both roles in both zones.
    d.SetReaction("yard", "Soldier", "Officer", "Default");
    d.RemoveForm("Soldier");   // both reactions used it, as actor or as player
    EXPECT_TRUE(d.GetReactions("Yard", nullptr, nullptr).empty());
    EXPECT_TRUE(d.GetReactions("yard", nullptr, nullptr).empty());
    d.RemoveZone("Nowhere");
    d.RemoveZone("Yard");
    EXPECT_EQ(d.GetZoneNames(), std::vector<std::string>{"yard"});
}

TEST_F(ZoneFiles, LoadReplacesAndSaveKeepsForeignData)
{
    const std::string path = WriteZones("zones.zintvs", true, true);
    Database d(path.c_str());
    EXPECT_EQ(d.GetZoneNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(d.GetFormNames(), (std::vector<std::string>{"F1", "F2"}));
    const auto r = d.GetReactions("A", nullptr, nullptr);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][2], "T2");

    d.RemoveZone("B");
    d.AddZone("C");
    d.SetReaction("C", "F2", "F1", "T1");
    // Saves over the file it was loaded from, which still holds the Color key and the Extra block
    // checked below.
    ASSERT_NO_THROW(d.Save(path.c_str()));
    VScript saved;
    ASSERT_TRUE(saved.Load(path.c_str()));
    const VScriptBlock* zones = saved.GetBlock("Zones");
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->GetNumBlocks(), 2);   // A kept, B dropped, C added
    ASSERT_NE(zones->GetBlockWithId("Zone", "A"), nullptr);
    EXPECT_NE(zones->GetBlockWithId("Zone", "A")->GetKey("Color"), nullptr);
    EXPECT_EQ(zones->GetBlockWithId("Zone", "B"), nullptr);
    EXPECT_NE(saved.GetBlock("Extra"), nullptr);
    EXPECT_NE(saved.GetBlock("ReactionTypes"), nullptr);
    ASSERT_NE(saved.GetBlock("Reactions"), nullptr);
    EXPECT_EQ(saved.GetBlock("Reactions")->GetNumBlocks(), 2);

    Database again(path.c_str());
    EXPECT_EQ(again.GetReactions("C", "F2", "F1").size(), 1u);
}

TEST_F(ZoneFiles, MissingBlocksUseTheDatabase)
{
    const std::string path = WriteZones("noforms.zintvs", false, false);
    Database d;
    // The file names forms and a type but defines none, so its reaction resolves only if the
    // Database keeps its four forms and "Default".
    d.Load(path.c_str());
    EXPECT_EQ(d.GetFormNames().size(), 4u);   // kept
    EXPECT_EQ(d.GetReactions("A", "Soldier", "Civilian").size(), 1u);
}

TEST_F(ZoneFiles, FailedLoadKeepsTheWholeModel)
{
    Database d;
    d.AddZone("Yard");
    d.SetReaction("Yard", "Soldier", "Civilian", "Default");
    // The first file lacks the Reaction key. The second has types T1 and T2, which replace
    // "Default", so that name no longer resolves. The third has no types block and names a type
    // the Database lacks. The last does not exist.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {WriteZones("badkey.zintvs", true, true, ""), "Bad reaction format"},
        {WriteZones("badtype.zintvs", false, true, "Default"), "Can't load reaction. Bad reaction type: Default"},
        {WriteZones("badzone.zintvs", false, false, "Nope"), "Can't load reaction. Bad reaction type: Nope"},
        {Path("absent.zintvs"), nullptr},
    };
    // One Database goes through all the cases, so anything a failed load left behind would also
    // show in the next round.
    for (const Case& c : cases) {
        try {
            d.Load(c.path.c_str());
            FAIL() << c.path;
        } catch (const Exception& e) {
            // With no fixed message, rfind from position 0 tests only how the text starts.
            if (c.message)
                EXPECT_STREQ(e.what(), c.message);
            else
                EXPECT_EQ(std::string(e.what()).rfind("Can't load file ", 0), 0u);
        }
        // Zones, forms, reaction types and reactions are all as before.
        EXPECT_EQ(d.GetZoneNames(), std::vector<std::string>{"Yard"});
        EXPECT_EQ(d.GetFormNames().size(), 4u);
        EXPECT_EQ(d.GetReactionTypeNames(), std::vector<std::string>{"Default"});
        const auto r = d.GetReactions("Yard", nullptr, nullptr);
        ASSERT_EQ(r.size(), 1u) << c.path;
        EXPECT_EQ(r[0][2], "Default");
    }
}

TEST_F(ZoneFiles, FailedSaveIsReported)
{
    Database d;
    d.AddZone("Yard");
    // The parent directory is not there, and Save is expected to throw rather than create it.
    const std::string path = Path("no_such_dir/zones.zintvs");
    EXPECT_THROW(d.Save(path.c_str()), Exception);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace Zint

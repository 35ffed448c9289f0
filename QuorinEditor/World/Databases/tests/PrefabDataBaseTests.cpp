/*
 * Builds a tree of model files on disk and checks which folders and names the prefab tree keeps
 * and which paths it gives back. The fixture saves the game and models folder variables, points
 * them at the temporary tree, and restores them before the base class tears down. The test then
 * deletes the models folder and rescans to see the tree emptied.
 */
#include "World/Databases/PrefabDataBase.h"
#include "World/Databases/tests/DatabaseFolder.h"

#include "Kernel/ConVarTable.h"

namespace Zint::Test {

namespace {

class PrefabTest : public DatabaseFolderTest {
protected:
    void SetUp() override
    {
        DatabaseFolderTest::SetUp();
        m_OldGame = g_gamedir.GetString();
        m_OldModels = g_modelsdir.GetString();
        g_gamedir.SetString(Root().c_str());
        g_modelsdir.SetString("Models\\");
    }
    void TearDown() override
    {
        g_gamedir.SetString(m_OldGame.c_str());
        g_modelsdir.SetString(m_OldModels.c_str());
        DatabaseFolderTest::TearDown();
    }
    static std::vector<std::string> Names(const std::vector<String>& files)
    {
        std::vector<std::string> out;
        for (const String& f : files)
            out.emplace_back(f.GetText());
        return out;
    }
    std::string m_OldGame, m_OldModels;
};

} // namespace

TEST_F(PrefabTest, RescanKeepsFoldersWithModelsInNameOrder)
{
    Put("Models/crate.zmf");
    Put("Models/Barrel.ZMF");
    Put("Models/readme");
    Put("Models/old.zmf.bak");
    Put("Models/Rocks/big.zmf");
    Put("Models/Rocks/Deep/small.zmf");
    Put("Models/Empty/Inner/notes.txt");
    Put("Models/Alpha/Only/one.zmf");
    PrefabDataBase db;
    EXPECT_EQ(PrefabDataBase::Get(), &db);
    db.Rescan();
    // The extension is matched whatever its case and cut from the stored name; readme has none and
    // old.zmf.bak ends in another, so both are left out.
    EXPECT_EQ(Names(db.files), (std::vector<std::string>{"Barrel", "crate"}));
    ASSERT_EQ(db.folders.size(), 2u);   // "Empty" and its empty child are dropped
    const PrefabFolder& alpha = db.folders[0];
    const PrefabFolder& rocks = db.folders[1];
    EXPECT_STREQ(alpha.name.GetText(), "Alpha");
    // Alpha holds no model itself and stays only because its child folder does.
    EXPECT_TRUE(alpha.files.empty());
    ASSERT_EQ(alpha.folders.size(), 1u);
    EXPECT_STREQ(rocks.name.GetText(), "Rocks");
    EXPECT_EQ(rocks.parent, &db);
    ASSERT_EQ(rocks.folders.size(), 1u);
    EXPECT_EQ(rocks.folders[0].parent, &rocks);

    String path;
    PrefabDataBase::GetFilePath(db, 1, path, false);
    EXPECT_STREQ(path.GetText(), "crate.zmf");
    PrefabDataBase::GetFilePath(db, 1, path, true);
    EXPECT_EQ(std::string(path.GetText()), Root() + "Models\\crate.zmf");
    // Index -1 asks for the folder itself: empty for the root, "Rocks\" for a folder below it.
    PrefabDataBase::GetFilePath(db, -1, path, false);
    EXPECT_STREQ(path.GetText(), "");
    PrefabDataBase::GetFilePath(rocks.folders[0], 0, path, false);
    EXPECT_STREQ(path.GetText(), "Rocks\\Deep\\small.zmf");
    PrefabDataBase::GetFilePath(rocks, -1, path, false);
    EXPECT_STREQ(path.GetText(), "Rocks\\");
    {
        ScopedCollect seen;
        // Rocks has one file, so index 5 logs one error and gives the folder's path.
        PrefabDataBase::GetFilePath(rocks, 5, path, false);
        EXPECT_EQ(seen.Errors(), 1);
        EXPECT_STREQ(path.GetText(), "Rocks\\");
    }
    std::filesystem::remove_all(dir / "Models");
    // The rescan empties the lists, so alpha and rocks must not be used from here on.
    db.Rescan();
    EXPECT_TRUE(db.files.empty());
    EXPECT_TRUE(db.folders.empty());
}

} // namespace Zint::Test

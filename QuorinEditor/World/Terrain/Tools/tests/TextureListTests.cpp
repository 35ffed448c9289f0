/*
 * Tests adding, replacing and removing the texture layers of a Terrain, together with the undo
 * records these edits leave. Materials refer to layers by raw pointer, so an edit that destroys a
 * layer has to clear the slots pointing at it, and undoing a removal has to point them at the
 * restored layer. Texture colour entries are tied to layers by name instead. The fixture supplies
 * real picture files and a render system, whose mip level option must come out of each tested load
 * unchanged.
 */
#include "World/Terrain/Tools/TextureList.h"

#include "RenderSystem/tests/RenderTestFixture.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Platform/win32/tests/TempFolder.h"
#include "RenderSystem/Texture.h"
#include "Undo/UndoInterface.h"

namespace Zint::Test {
namespace {

// A 2 x 2 uncompressed 32-bit TGA of one colour.
std::string TgaBytes(uint32_t argb)
{
    // The Targa header is 18 bytes: type 2 (uncompressed true colour), 16-bit little-endian width
    // and height at 12 and 14, 32 bits per pixel and 8 alpha bits. The unset bytes must be zero.
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = 2;
    f[14] = 2;
    f[16] = 32;
    f[17] = 8;
    // Four pixels, lowest byte first: 0xFF336699 is written as 99 66 33 FF, the blue, green, red,
    // alpha order of the format.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            f += char((argb >> (8 * b)) & 0xFF);
    return f;
}

class TextureList : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        VFS_Init();
        // Lets a path such as "game:Terrain/grass.tga" reach the files written below. The trailing
        // slash joins the folder to the rest.
        SetPathID("game", (folder.path.string() + "/").c_str());
        std::filesystem::create_directories(folder.path / "Terrain");
        for (const char* name : {"grass.tga", "rock.tga", "sand.tga", "mud.tga", "grass_n.tga"})
            WriteFileBytes(folder.path.string() + "/Terrain/" + name, TgaBytes(0xFF336699u));
        ClearUndoHistory();
        // A known starting value, so MipOption() shows whether an edit left the option as it found
        // it.
        rs->SetTextureParameter(TEXPARAM_MIP_LEVELS, 2);
    }
    void TearDown() override
    {
        // The history and the layers go while the render system still exists. The terrain member
        // itself is destroyed only after TearDown, which would be too late to release its
        // textures.
        ClearUndoHistory();
        terrain.Clear();
        ClearPathIDs();
        RenderFixture::TearDown();
    }
    int MipOption() const
    {
        // Stays -1 if the render system does not fill it in, which no test expects.
        int value = -1;
        rs->GetTextureParameter(TEXPARAM_MIP_LEVELS, &value);
        return value;
    }
    std::vector<std::string> LayerNames() const
    {
        std::vector<std::string> names;
        for (const auto& layer : terrain.m_Textures)
            names.push_back(layer->TextureName);
        return names;
    }
    // The terrain keeps ownership: the pointer is good only until that layer is removed.
    TerrainTexture* Layer(int i) const { return terrain.m_Textures[size_t(i)].get(); }
    void AddThree()
    {
        // Added without undo, so a test using these layers still starts with an empty history.
        for (const char* name : {"Terrain\\grass.tga", "Terrain\\rock.tga", "Terrain\\sand.tga"})
            ASSERT_TRUE(terrain.AddTexture(name, false));
    }

    TempFolder folder{"zint_terrain_textures"};
    Terrain terrain;
};

TEST_F(TextureList, AddRefusesDuplicatesAndUndoRemovesTheLayer)
{
    ASSERT_TRUE(terrain.AddTexture("Terrain\\grass.tga", true));
    EXPECT_EQ(MipOption(), 2);
    // The layer is named after the file alone, without its folder.
    ASSERT_EQ(LayerNames(), (std::vector<std::string>{"grass.tga"}));
    EXPECT_EQ(Layer(0)->MipCount, 0);
    EXPECT_EQ(Layer(0)->ColorIndex, -1);
    EXPECT_EQ(Layer(0)->NormalMap, nullptr);
    EXPECT_STREQ(GetUndoName(), "Add Texture");

    // The loaded texture's own name in another case, and the file under another spelling.
    std::string loaded = Layer(0)->ColorTexture->GetName();
    for (char& ch : loaded)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& name : {loaded, std::string("game:Terrain/grass.tga")}) {
        log.Clear();
        EXPECT_FALSE(terrain.AddTexture(name.c_str(), true)) << name;
        EXPECT_TRUE(log.Saw("WARNING: Texture already exist <" + name + ">"));
    }
    // A refused add leaves neither a layer nor an undo step behind.
    EXPECT_EQ(terrain.m_Textures.size(), 1u);
    EXPECT_EQ(GetUndoCount(), 1);

    UndoLast();
    EXPECT_TRUE(terrain.m_Textures.empty());
    RedoNext();
    ASSERT_EQ(LayerNames(), (std::vector<std::string>{"grass.tga"}));
    // Redo loads the picture again and must also put the mip option back.
    ASSERT_NE(Layer(0)->ColorTexture, nullptr);
    EXPECT_EQ(MipOption(), 2);
}

// A material given the layer outside the history lets go of it when the undo takes the layer away.
TEST(TextureListUndo, UndoOfAddClearsSlotsOfTheRemovedLayer)
{
    Terrain terrain;
    terrain.m_Textures.push_back(std::make_unique<TerrainTexture>());
    terrain.m_Textures.back()->TextureName = "grass.tga";
    terrain.m_Materials.resize(2);
    terrain.m_Materials[1].Layers[2] = terrain.m_Textures[0].get();
    // The record's name differs from the layer's in case only, and Undo still finds the layer. It
    // must clear the slot as well, or the slot would point at a destroyed layer.
    AddTextureUndo record(&terrain, "GRASS.tga", "");
    record.Undo();
    EXPECT_TRUE(terrain.m_Textures.empty());
    EXPECT_EQ(terrain.m_Materials[1].Layers[2], nullptr);
    // Redo without a file name: a layer without a picture.
    record.Redo();
    ASSERT_EQ(terrain.m_Textures.size(), 1u);
    EXPECT_EQ(terrain.m_Textures[0]->TextureName, "GRASS.tga");
    EXPECT_EQ(terrain.m_Textures[0]->ColorTexture, nullptr);
}

TEST_F(TextureList, FailedLoadChangesNothing)
{
    EXPECT_FALSE(terrain.AddTexture("Terrain\\missing.tga", true));
    EXPECT_TRUE(log.Saw("WARNING: Failed to load texture <Terrain\\missing.tga>"));
    EXPECT_EQ(MipOption(), 2);
    AddThree();
    EXPECT_FALSE(terrain.LoadTexture(1, "Terrain\\missing.tga", true));
    // Index 3 is one past the last layer. Like the missing file and index -1, it is refused
    // without an undo step, although undo was asked for.
    EXPECT_FALSE(terrain.LoadTexture(3, "Terrain\\mud.tga", true));
    EXPECT_FALSE(terrain.RemoveTexture(-1, true));
    EXPECT_EQ(LayerNames(), (std::vector<std::string>{"grass.tga", "rock.tga", "sand.tga"}));
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(MipOption(), 2);
}

TEST_F(TextureList, RemoveAndUndoRepointMaterialSlots)
{
    AddThree();
    // After the removal grass is stale and must not be followed. rock stays valid, because only
    // its place in the list changes, from 1 to 0.
    TerrainTexture* grass = Layer(0);
    TerrainTexture* rock = Layer(1);
    terrain.m_Materials.resize(3);
    terrain.m_Materials[0].Layers[0] = grass;
    terrain.m_Materials[0].Layers[2] = grass;
    terrain.m_Materials[1].Layers[1] = rock;
    terrain.m_Materials[2].Layers[0] = rock;
    terrain.m_Materials[2].Layers[1] = grass;

    ASSERT_TRUE(terrain.RemoveTexture(0, true));
    EXPECT_STREQ(GetUndoName(), "Delete Texture");
    EXPECT_EQ(LayerNames(), (std::vector<std::string>{"rock.tga", "sand.tga"}));
    EXPECT_EQ(terrain.m_Materials[0].Layers[0], nullptr);
    EXPECT_EQ(terrain.m_Materials[0].Layers[2], nullptr);
    EXPECT_EQ(terrain.m_Materials[2].Layers[1], nullptr);
    EXPECT_EQ(terrain.m_Materials[2].Layers[0], rock);

    // The second round undoes a removal that was itself redone, so the record must collect the
    // layer and its slots anew. The layer is looked up again each time, since the restored one may
    // have another address.
    for (int round = 0; round < 2; ++round) {
        UndoLast();
        ASSERT_EQ(LayerNames(), (std::vector<std::string>{"grass.tga", "rock.tga", "sand.tga"}));
        TerrainTexture* back = Layer(0);
        ASSERT_NE(back->ColorTexture, nullptr);
        EXPECT_EQ(terrain.m_Materials[0].Layers[0], back);
        // A slot that was empty before the removal stays empty.
        EXPECT_EQ(terrain.m_Materials[0].Layers[1], nullptr);
        EXPECT_EQ(terrain.m_Materials[0].Layers[2], back);
        EXPECT_EQ(terrain.m_Materials[2].Layers[1], back);
        EXPECT_EQ(terrain.m_Materials[1].Layers[1], rock);
        RedoNext();
        EXPECT_EQ(LayerNames(), (std::vector<std::string>{"rock.tga", "sand.tga"}));
        EXPECT_EQ(terrain.m_Materials[0].Layers[0], nullptr);
        EXPECT_EQ(terrain.m_Materials[2].Layers[1], nullptr);
    }

    // A layer no material uses: undo and redo still work.
    ASSERT_TRUE(terrain.RemoveTexture(1, true));
    UndoLast();
    EXPECT_EQ(LayerNames(), (std::vector<std::string>{"rock.tga", "sand.tga"}));
    RedoNext();
    EXPECT_EQ(LayerNames(), (std::vector<std::string>{"rock.tga"}));
}

TEST_F(TextureList, RemoveRestoresTheNormalMap)
{
    AddThree();
    // Set directly on the layer, so the removal record has to pick it up from there to bring it
    // back.
    Layer(1)->NormalMap = rs->LoadTexture("Terrain/grass_n.tga");
    ASSERT_NE(Layer(1)->NormalMap, nullptr);
    ASSERT_TRUE(terrain.RemoveTexture(1, true));
    UndoLast();
    ASSERT_NE(Layer(1)->NormalMap, nullptr);
    EXPECT_NE(std::string(Layer(1)->NormalMap->GetName()).find("grass_n.tga"), std::string::npos);
}

TEST_F(TextureList, ReplaceKeepsNormalMapAndColourEntryFollowsTheName)
{
    AddThree();
    TerrainTexture* rock = Layer(1);
    rock->NormalMap = rs->LoadTexture("Terrain/grass_n.tga");
    rock->MipCount = 3;
    Texture* normal = rock->NormalMap;
    Texture* oldPicture = rock->ColorTexture;
    // Copied as a string, so the check after the undo does not need the old picture to be still
    // alive.
    const std::string oldFile = oldPicture->GetName();
    // Spelled in another case than the layer "rock.tga", to show that the entry is matched without
    // regard to case.
    terrain.m_TextureColors = {{"ROCK.tga", 0xFF112233u}};

    ASSERT_TRUE(terrain.LoadTexture(1, "Terrain\\mud.tga", true));
    EXPECT_STREQ(GetUndoName(), "Replace Texture");
    // The layer object is changed in place, so material slots pointing at it remain valid.
    EXPECT_EQ(Layer(1), rock);
    EXPECT_EQ(LayerNames(), (std::vector<std::string>{"grass.tga", "mud.tga", "sand.tga"}));
    EXPECT_EQ(rock->NormalMap, normal);
    EXPECT_EQ(rock->MipCount, 3);
    EXPECT_NE(std::string(rock->ColorTexture->GetName()).find("mud.tga"), std::string::npos);
    EXPECT_EQ(terrain.m_TextureColors[0].Name, "mud.tga");

    UndoLast();
    EXPECT_EQ(rock->TextureName, "rock.tga");
    EXPECT_EQ(std::string(rock->ColorTexture->GetName()), oldFile);
    // Undo writes the layer's own name, so the entry returns as "rock.tga" and not as the original
    // "ROCK.tga".
    EXPECT_EQ(terrain.m_TextureColors[0].Name, "rock.tga");
    EXPECT_EQ(rock->NormalMap, normal);
    RedoNext();
    EXPECT_EQ(rock->TextureName, "mud.tga");
    EXPECT_EQ(terrain.m_TextureColors[0].Name, "mud.tga");
    EXPECT_EQ(MipOption(), 2);
}

TEST_F(TextureList, TextureColourEntries)
{
    terrain.m_TextureColors = {{"grass.tga", 0xFF00FF00u}};
    // With true, an existing entry is looked for first, ignoring case. With false, a new white
    // entry is appended even though the name is already listed.
    EXPECT_EQ(terrain.GetOrAddTextureColor("GRASS.TGA", true), &terrain.m_TextureColors[0]);
    TerrainTextureColor* added = terrain.GetOrAddTextureColor("grass.tga", false);
    ASSERT_EQ(terrain.m_TextureColors.size(), 2u);
    EXPECT_EQ(added, &terrain.m_TextureColors[1]);
    EXPECT_EQ(added->Color, 0xFFFFFFFFu);
    // Nothing matches here, so true appends as well, giving the third entry.
    EXPECT_EQ(terrain.GetOrAddTextureColor("rock.tga", true)->Name, "rock.tga");
    EXPECT_EQ(terrain.m_TextureColors.size(), 3u);
}

} // namespace
} // namespace Zint::Test

/*
 * Covers the console commands and helper functions that work on a whole world: saved camera
 * positions, duplicate identifiers, vision maps, level and lightmap folders, side scroller
 * settings and the export hooks. The fixture gives each test a new world and points the "editor"
 * path alias at its temporary folder, where the position files are written. Names, identifiers,
 * the alias and the game folder are state outside the world, so the fixture or the test that
 * changes them also resets them. Textures and raw object pointers need care about who frees them
 * and when.
 */
#include "World/Databases/Databases.h"
#include "World/Databases/WorldTools.h"
#include "World/Databases/tests/DatabaseFolder.h"
#include "World/AI/AIAreaObject.h"
#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/LiftParams.h"
#include "World/LevelFiles.h"
#include "World/LightmapDesc.h"
#include "Kernel/MemoryExporter.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/Render/CinematicCamera.h"
#include "World/World.h"
#include "World/tests/WorldTestDoubles.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "RenderSystem/Texture.h"
#include "math/Box3.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Zint::Test {

namespace {

class WorldToolsTest : public DatabaseFolderTest {
protected:
    void SetUp() override
    {
        DatabaseFolderTest::SetUp();
        // Unique names and the identifier counter are shared by all objects, so they are reset to
        // keep one test's objects from affecting the next.
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        ObjectClass::EnableNameRegistration(true);
        SetPathID("editor", Root().c_str());
        world = std::make_unique<World>();
        RegisterWorldDatabases();
    }
    void TearDown() override
    {
        // The world goes first, so its objects are gone before the alias and the name registry are
        // cleared.
        world.reset();
        SetPathID("editor", nullptr);
        ObjectClass::ClearUniqueNames();
        ObjectClass::ResetIdentifierCounter();
        DatabaseFolderTest::TearDown();
    }
    // Runs a console line through the registered command, answers collected.
    std::vector<std::string> Run(const char* line)
    {
        CollectDevice out;
        ExecuteCommand(line, &out);
        return out.lines;
    }
    // Adds a plain object of the given class with a chosen identifier. The returned pointer is
    // owned by the world.
    TestObject* Add(uint32_t classId, const char* name, uint32_t id)
    {
        auto object = std::make_unique<TestObject>(classId);
        object->SetName(name);
        TestObject* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        // Ownership is let go only after attaching, because from then on the world deletes the
        // object.
        object.release();
        // Set after attaching, so that the identifier asked for is the one that stays, even when
        // another object already has it.
        raw->SetIdentifier(id);
        return raw;
    }
    Camera& Eye() { return *world->GetActiveView()->GetCamera(); }
    std::unique_ptr<World> world;
};

} // namespace

TEST_F(WorldToolsTest, PositionCommandsSaveAndRestoreByName)
{
    Eye().SetPosition(Vector3{1, 2, 3});
    // Without a name the command uses "_default", and the file appears in the folder behind the
    // "editor" alias.
    EXPECT_EQ(Run("PL_SavePos"), std::vector<std::string>{"Position <_default> saved..."});
    EXPECT_TRUE(std::filesystem::exists(dir / "_default.pos"));
    Eye().SetPosition(Vector3{7, 8, 9});
    EXPECT_EQ(Run("PL_SavePos north"), std::vector<std::string>{"Position <north> saved..."});
    Eye().SetPosition(Vector3{});
    // A successful restore prints nothing, so an empty answer means that it worked.
    EXPECT_TRUE(Run("PL_RestorePos").empty());
    EXPECT_EQ(Eye().GetPosition(), Vector3(1, 2, 3));
    EXPECT_TRUE(Run("PL_RestorePos north").empty());
    EXPECT_EQ(Eye().GetPosition(), Vector3(7, 8, 9));

    // A short file moves nothing, nor does a missing one or one that holds no finite place; each
    // says why.
    const auto bytesOf = [](float x, float y, float z) {
        // A position file is three raw floats in x, y, z order, 12 bytes in all.
        std::vector<uint8_t> b(12);
        std::memcpy(b.data(), &x, 4);
        std::memcpy(b.data() + 4, &y, 4);
        std::memcpy(b.data() + 8, &z, 4);
        return b;
    };
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Each case is a file that must be refused. The value 3e38 still fits a float, so the check on
    // the place has to be stricter than a plain test for finite numbers.
    struct BadPosition {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string answer;   // after "<path>"
    } const bad[] = {
        {"short", {1, 2, 3, 4, 5, 6, 7, 8}, ">: the file holds 8 bytes, a position is 12"},
        {"nan", bytesOf(nan, 0, 0), ">: the position is not a finite place"},
        {"inf", bytesOf(0, inf, 0), ">: the position is not a finite place"},
        {"far", bytesOf(0, 0, 3e38f), ">: the position is not a finite place"},
    };
    for (const BadPosition& b : bad) {
        Put(std::string(b.name) + ".pos", b.bytes);
        ScopedCollect log;
        EXPECT_EQ(Run(("PL_RestorePos " + std::string(b.name)).c_str()),
                  std::vector<std::string>{"Failed to read position <" + Root() + b.name + ".pos" + b.answer})
            << b.name;
        // The camera must still stand where the restore of "north" put it.
        EXPECT_EQ(Eye().GetPosition(), Vector3(7, 8, 9)) << b.name;
        // A file of full length gets as far as having its values checked, which adds a warning in
        // the log to the console answer.
        if (b.bytes.size() == 12)
            EXPECT_TRUE(log.Saw("WARNING: " + Root() + b.name + ".pos: camera position")) << b.name;
    }
    EXPECT_EQ(Run("PL_RestorePos gone"),
              std::vector<std::string>{"Failed to open position <" + Root() + "gone.pos>: No such file or directory"});
    EXPECT_EQ(Eye().GetPosition(), Vector3(7, 8, 9));

    // A name of 300 characters is refused outright; the next check makes sure no file was made
    // under a shortened one.
    const std::string longName(300, 'a');
    EXPECT_EQ(Run(("PL_SavePos " + longName).c_str()), std::vector<std::string>{"Name must be specified"});
    EXPECT_FALSE(std::filesystem::exists(dir / (longName.substr(0, 200) + ".pos")));
    // A name in a folder that does not exist cannot be written.
    EXPECT_EQ(Run("PL_SavePos nofolder/x"),
              std::vector<std::string>{"Failed to open file <" + Root() + "nofolder/x.pos>: No such file or directory"});
}

TEST_F(WorldToolsTest, DuplicateIdentifiersAreLoggedAndReassigned)
{
    // New identifiers are handed out from 100, clear of the 7 the objects share.
    ObjectClass::SetNextIdentifier(100);
    TestObject* a = Add(OBJ_CLASSID_BRUSH, "a", 7);
    TestObject* b = Add(OBJ_CLASSID_BRUSH, "b", 7);
    TestObject* c = Add(OBJ_CLASSID_BRUSH, "c", 7);
    TestObject* d = Add(OBJ_CLASSID_BRUSH, "d", ObjectClass::kNoIdentifier);
    TestObject* p = Add(OBJ_CLASSID_PORTAL, "p", 7);   // other lists are checked apart
    ScopedCollect seen;
    // The result counts the objects that were given a new identifier, b and c. The first holder,
    // a, keeps its own, and d is not a duplicate because it has no identifier at all.
    EXPECT_EQ(CheckSaveIdentifiers(*world), 2);
    EXPECT_EQ(a->GetIdentifier(), 7u);
    EXPECT_NE(b->GetIdentifier(), 7u);
    EXPECT_NE(c->GetIdentifier(), 7u);
    EXPECT_NE(b->GetIdentifier(), c->GetIdentifier());
    EXPECT_EQ(d->GetIdentifier(), ObjectClass::kNoIdentifier);
    EXPECT_EQ(p->GetIdentifier(), 7u);
    // Both lines name a as the other object, since c is compared with the first holder of 7 and
    // not with b.
    const std::vector<std::string> expected = {"Find duplicate object identifier <7>. Object: <b> and <a>",
                                               "Find duplicate object identifier <7>. Object: <c> and <a>"};
    EXPECT_EQ(seen.device.lines, expected);
    ScopedCollect again;
    // A second pass finds nothing, which shows that the new identifiers clash with nobody.
    EXPECT_EQ(CheckSaveIdentifiers(*world), 0);
}

TEST_F(WorldToolsTest, VisionImageAndLoadedBytes)
{
    // The grey is 255 minus the byte.
    EXPECT_EQ(VisionGrey(0), 255);
    EXPECT_EQ(VisionGrey(1), 254);
    EXPECT_EQ(VisionGrey(255), 0);
    const std::vector<uint8_t> bytes = {0, 1, 128, 255};
    const std::vector<uint8_t> image = MakeVisionImage(bytes, 2);
    ASSERT_EQ(image.size(), 18u + 16u);
    const std::vector<uint8_t> header(image.begin(), image.begin() + 18);
    // The side 2 appears as width in byte 12 and as height in byte 14, and byte 16 holds the 32
    // bits of a pixel.
    EXPECT_EQ(header, (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x20}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 18, image.begin() + 26),
              (std::vector<uint8_t>{255, 255, 255, 255, 254, 254, 254, 255}));
    // The byte count must be the side squared: side 3 would need nine, and side 0 is refused as
    // well.
    EXPECT_TRUE(MakeVisionImage(bytes, 3).empty());
    EXPECT_TRUE(MakeVisionImage(bytes, 0).empty());
    // Loading the image back gives the bytes again; a black image is all 255.
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* p = image.data() + 18 + 4 * i;
        // The file stores blue, green, red, alpha; the packed pixel has alpha in the top byte and
        // blue in the lowest.
        pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
    EXPECT_EQ(VisionBytesFromPixels(pixels.data(), pixels.size()), bytes);
    // The second pixel has green 0xFF and blue 0x10 but red 0. The darkest channel decides, so it
    // counts as black and gives 255.
    const uint32_t black[2] = {0xFF000000u, 0xFF00FF10u};
    EXPECT_EQ(VisionBytesFromPixels(black, 2), (std::vector<uint8_t>{255, 255}));
}

TEST_F(WorldToolsTest, SharedHelpers)
{
    const float planes[2][4] = {{1, 0, 0, 0}, {0, 1, 0, -10}};   // x >= 0, y >= 10
    EXPECT_TRUE(IsBoxInsidePlanes(planes, Box3({1, 11, 0}, {2, 12, 1}), 2));
    // A box wholly behind one plane is outside: its largest x is -1, and x >= 0 is asked for.
    EXPECT_FALSE(IsBoxInsidePlanes(planes, Box3({-3, 11, 0}, {-1, 12, 1}), 2));
    // The largest y is 9, which gives 9 - 10 = -1 on the second plane.
    EXPECT_FALSE(IsBoxInsidePlanes(planes, Box3({1, 0, 0}, {2, 9, 1}), 2));
    EXPECT_TRUE(IsBoxInsidePlanes(planes, Box3({0, 10, 0}, {0, 10, 0}), 2));   // +0 is not behind
    // Every term comes out as -0, and so does the sum. A comparison with < 0 would let this box
    // pass, so the result hangs on the sign bit; rewriting the test in that form would change it.
    const float negZero[1][4] = {{-1.0f, -0.0f, -0.0f, -0.0f}};
    EXPECT_FALSE(IsBoxInsidePlanes(negZero, Box3({0, 0, 0}, {0, 0, 0}), 1));   // -0 is behind
    // With a plane count of 0 nothing can exclude the box, although these planes would.
    EXPECT_TRUE(IsBoxInsidePlanes(planes, Box3({-3, 0, 0}, {-1, 1, 1}), 0));

    // Red sits in bits 16 to 23 and weighs 0.299. The next case has alpha 0 and still gives 1, so
    // alpha does not count.
    EXPECT_NEAR(PackedColorLuminance(0xFFFF0000u), 0.299f, 1e-6f);
    EXPECT_NEAR(PackedColorLuminance(0x00FFFFFFu), 1.0f, 1e-6f);

    String name;
    // The folders and the last extension are cut, so a dot inside the name survives.
    GetModelBaseName("Models\\Rocks\\big.rock.zmf", name);
    EXPECT_STREQ(name.GetText(), "big.rock");
    GetModelBaseName("plain", name);
    EXPECT_STREQ(name.GetText(), "plain");
    const std::string oldGame = g_gamedir.GetString();
    g_gamedir.SetString("C:\\Game\\");
    world->SetMissionName("m01");
    GetMissionFolder(*world, name);
    // The path is the game folder, "Levels\" and the mission name, with no closing backslash.
    EXPECT_STREQ(name.GetText(), "C:\\Game\\Levels\\m01");
    g_gamedir.SetString(oldGame.c_str());
}

} // namespace Zint::Test

namespace Zint::Test {

TEST_F(WorldToolsTest, FitAreaTakesOnlyAnAIAreaFirstInTheSelection)
{
    float* rect = world->GetLevelFiles().m_VisionMapRect;
    const float r[6] = {-10, 0, -20, 30, 5, 40};
    std::copy(r, r + 6, rect);
    TestObject* brush = Add(OBJ_CLASSID_BRUSH, "brush", 1);
    auto made = std::make_unique<AIAreaObject>();
    AIAreaObject* area = made.get();
    ASSERT_TRUE(world->AttachObject(area));
    made.release();
    // Replaces the selection with the given objects in that order; the flag on the object and the
    // manager's list are set together.
    auto select = [&](std::initializer_list<ObjectClass*> objects) {
        ISelectionManager& sel = world->GetSelectionManager();
        sel.Reset(true);
        for (ObjectClass* o : objects) {
            o->SetFlag(OBJ_FLAG_SELECTED, true);
            sel.AppendObject(o);
        }
    };
    auto* texture = new Texture2D;
    ScopedMessageBoxRecorder boxes;
    EXPECT_FALSE(FitAreaToVisionMap(*world, texture));   // nothing selected
    select({area});
    EXPECT_FALSE(FitAreaToVisionMap(*world, nullptr));
    // One box after two refusals: an empty selection is passed over silently, while a missing
    // texture is reported to the user.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Error.\nCompute ai vision map first");
    // The area is selected too, but the brush comes first, so nothing is fitted and the area keeps
    // its empty texture.
    select({brush, area});
    EXPECT_FALSE(FitAreaToVisionMap(*world, texture));
    EXPECT_EQ(area->GetVisionTexture(), nullptr);
    select({area, brush});
    EXPECT_TRUE(FitAreaToVisionMap(*world, texture));
    EXPECT_EQ(area->GetVisionTexture(), texture);
    // The selection is emptied while its objects still exist, then the world goes, and the test
    // gives up its reference to the texture last.
    world->GetSelectionManager().Reset(true);
    world.reset();
    texture->Release();
}

} // namespace Zint::Test

namespace Zint::Test {

// The level's own folder "Levels\<name>" of the game folder, made when the level is saved or opened;
// never the game folder itself.
TEST_F(WorldToolsTest, TheLevelFolderIsMadeWhenTheLevelIsSavedOrOpened)
{
    const std::string oldGame = g_gamedir.GetString();
    g_gamedir.SetString((dir.string() + "/").c_str());
    EXPECT_TRUE(World::CreateLevelFolder("m01"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Levels" / "m01"));
    // Each of these would name the Levels folder itself, a place outside it or more than one
    // folder, so none is accepted.
    for (const char* name : {"", ".", "..", "../out", "a\\b", "c:"})
        EXPECT_FALSE(World::CreateLevelFolder(name)) << name;
    // This is where "../out" would have ended up, seen from the Levels folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    world->SetMissionName("Town");
    const std::string level = (dir / "town.qlp").string();
    ASSERT_TRUE(world->SaveProject(level.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Levels" / "Town")) << "made by the save";
    // The folder made by the save is removed, so that finding it again proves that the open makes
    // it too.
    std::filesystem::remove_all(dir / "Levels" / "Town");
    ASSERT_TRUE(world->LoadProject(level.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Levels" / "Town")) << "made by the open";

    // A game folder that does not exist is not created on the way to the level's folder.
    g_gamedir.SetString((dir.string() + "/NoSuchGame/").c_str());
    EXPECT_FALSE(World::CreateLevelFolder("m01"));
    EXPECT_FALSE(std::filesystem::exists(dir / "NoSuchGame"));
    g_gamedir.SetString(oldGame.c_str());
}

TEST_F(WorldToolsTest, LightmapFoldersAndTextures)
{
    // One call makes the level's folder with its Indirect and Occlusion folders inside, and a
    // repeated call succeeds when they are there.
    ASSERT_TRUE(World::CreateLightmapFolders("m01"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Lightmaps" / "m01" / "Indirect"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Lightmaps" / "m01" / "Occlusion"));
    EXPECT_TRUE(World::CreateLightmapFolders("m01"));   // all there already
    Put("Lightmaps/blocked");                            // a file where the level folder should be
    EXPECT_FALSE(World::CreateLightmapFolders("blocked"));
    // A name from a level file that is not one folder name makes nothing.
    for (const char* name : {"", ".", "..", "../out", "a\\b", "c:", "tab\t"}) {
        EXPECT_FALSE(World::CreateLightmapFolders(name)) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << name;
    }
    EXPECT_FALSE(World::CreateLightmapFolders(nullptr));

    LightmapDesc* l = world->GetOrCreateLightmap("Ground");
    // Lightmaps are found by name whatever the case, and an unknown name gives null.
    EXPECT_EQ(FindLightmap(*world, "GROUND"), l);
    EXPECT_EQ(FindLightmap(*world, "sky"), nullptr);

    Put("lm/Ground.dds");
    Put("lm/Ground.tga");
    std::vector<std::string> tried;
    // A single empty texture stands for every successful load, so the checks compare pointers and
    // need no real image.
    Texture2D* loaded = new Texture2D;
    bool ddsLoads = false;
    // Records the file names it is asked for and refuses the .dds until ddsLoads is set, which
    // drives the fall back to the next format.
    auto loader = [&](const char* path) -> Texture* {
        tried.emplace_back(std::filesystem::path(path).filename().string());
        const bool dds = tried.back() == "Ground.dds";
        return dds && !ddsLoads ? nullptr : loaded;
    };
    const std::string folder = Root() + "lm/";
    ASSERT_TRUE(LoadLightmapTexture(l, folder.c_str(), "Ground", loader));   // .dds fails, .bmp is missing
    // Only files that exist reach the loader, so the absent .bmp leaves no trace in the list.
    EXPECT_EQ(tried, (std::vector<std::string>{"Ground.dds", "Ground.tga"}));
    EXPECT_EQ(l->m_Lightmap, loaded);
    // The slot is emptied by hand because the test owns the texture and releases it once at the
    // end; the lightmap must not keep pointing at it.
    l->m_Lightmap = nullptr;
    tried.clear();
    ddsLoads = true;
    ASSERT_TRUE(LoadLightmapTexture(l, folder.c_str(), "Ground", loader));
    // The first format that loads ends the search, so the .tga is not tried.
    EXPECT_EQ(tried, std::vector<std::string>{"Ground.dds"});
    l->m_Lightmap = nullptr;
    EXPECT_FALSE(LoadLightmapTexture(l, folder.c_str(), "Missing", loader));

    // The direction map: the "_bump" files in the same order, into its own slot.
    Put("lm/Ground_bump.bmp");
    Put("lm/Ground_bump.tga");
    tried.clear();
    ASSERT_TRUE(LoadDirectionMapTexture(l, folder.c_str(), "Ground", loader));
    // With no .dds present, the .bmp is taken ahead of the .tga.
    EXPECT_EQ(tried, std::vector<std::string>{"Ground_bump.bmp"});
    EXPECT_EQ(l->m_DirectionMapTexture, loaded);
    // The slot of the lightmap itself stays empty, so the two loaders do not write over each
    // other.
    EXPECT_EQ(l->m_Lightmap, nullptr);
    l->m_DirectionMapTexture = nullptr;
    EXPECT_FALSE(LoadDirectionMapTexture(l, folder.c_str(), "Sky", loader));
    EXPECT_EQ(l->m_DirectionMapTexture, nullptr);
    loaded->Release();
}

} // namespace Zint::Test

namespace Zint::Test {

TEST_F(WorldToolsTest, SetSideScrollerChangesTheFirstSideScroller)
{
    EXPECT_EQ(Run("SetSideScroller 10"), std::vector<std::string>{"No sidescroller camera found.."});
    // This camera comes first in the world and must be skipped, so the command cannot simply take
    // the first one.
    world->AddCamera(std::make_unique<CinematicCamera>());   // a file camera: not a side scroller
    auto made = std::make_unique<CinematicCamera>();
    // The raw pointer stays valid after the move below, as the world then owns the same object.
    CinematicCamera* scroller = made.get();
    scroller->InitSideScroller();
    world->AddCamera(std::move(made));
    Camera& cam = *scroller->GetCamera();

    // Without arguments the command prints its usage and the current values, and changes nothing.
    // The third value is the depth beyond the near plane, not the far plane itself.
    const std::vector<std::string> usage = {"SetSideScroller <look_offset> [near plane] [far plane]",
                                            "Current params: (30.000000) (90.000000) (5000.000000)"};
    EXPECT_EQ(Run("SetSideScroller"), usage);
    EXPECT_TRUE(Run("SetSideScroller 10").empty());
    EXPECT_FLOAT_EQ(scroller->GetLookOffset(), 10.0f);
    EXPECT_FLOAT_EQ(cam.GetNearPlane(), 90.0f);
    // The far plane is near plus depth: 90 + 5000 = 5090.
    EXPECT_FLOAT_EQ(cam.GetFarPlane(), 5090.0f);
    EXPECT_TRUE(Run("SetSideScroller 12 50").empty());
    EXPECT_FLOAT_EQ(cam.GetNearPlane(), 50.0f);
    EXPECT_FLOAT_EQ(cam.GetFarPlane(), 5050.0f);   // the depth is kept
    EXPECT_TRUE(Run("SetSideScroller 12 50 100").empty());
    // The third argument is a depth as well: 50 + 100 = 150.
    EXPECT_FLOAT_EQ(cam.GetFarPlane(), 150.0f);
}

} // namespace Zint::Test

namespace Zint::Test {

TEST_F(WorldToolsTest, WallHelpersAreTypesFourAndFive)
{
    GeomHelperObject helper;
    for (uint32_t type = 0; type <= 5; ++type) {
        helper.SetType(type);
        EXPECT_EQ(IsWallGeomHelper(helper), type == 4 || type == 5) << type;
        // The two filters must stay exact opposites, so that each helper passes one of them and
        // not both.
        EXPECT_NE(IsNotWallGeomHelper(helper), IsWallGeomHelper(helper)) << type;
    }
}

TEST_F(WorldToolsTest, ExportHooksAndTheShadowCasterFilter)
{
    // The world gets a raw pointer while the returned unique_ptr keeps the ownership, so each
    // brush has to be detached before the pointers go out of scope.
    auto attach = [&](bool lightSwitch) {
        auto brush = std::make_unique<WorldBrush>();
        if (lightSwitch)
            brush->AddCustomParam(std::make_unique<LightSwitchCustomParams>());
        EXPECT_TRUE(world->AttachObject(brush.get()));
        return brush;
    };
    auto a = attach(true);
    auto b = attach(false);
    auto c = attach(true);
    MemoryExporter out;
    BrushCustomEx brushes;
    EXPECT_TRUE(brushes.Export(out, world->GetObjectList(OBJ_CLASSID_BRUSH)));
    // A 32-bit count with its low byte first: two of the three brushes carry light switch
    // parameters, and b is left out.
    EXPECT_EQ(out.GetBytes(), (std::vector<uint8_t>{2, 0, 0, 0}));

    // No triggers: the table is its version and two zero counts.
    out.Clear();
    CustomTriggetEx triggers(*world);
    EXPECT_TRUE(triggers.Export(out, world->GetObjectList(OBJ_CLASSID_TRIGGER)));
    EXPECT_EQ(out.GetSize(), 8u);

    // Each of the three second flags alone stops the brush from casting. In the last row
    // WBF_CAST_SHADOW_MAP outweighs WBF2_NO_CAST_PROJ_LIGHT; its effect on the other two is not
    // covered here.
    const struct {
        uint32_t flags1, flags2;
        bool casts;
    } cases[] = {
        {0, 0, true},
        {0, WBF2_NO_LIGHTS, false},
        {0, WBF2_FILTER_AI_SHADOWS, false},
        {0, WBF2_NO_CAST_PROJ_LIGHT, false},
        {WBF_CAST_SHADOW_MAP, WBF2_NO_CAST_PROJ_LIGHT, true},
    };
    for (const auto& k : cases) {
        b->SetFlags1(k.flags1);
        b->SetFlags2(k.flags2);
        EXPECT_EQ(IsShadowCasterBrush(b.get()), k.casts) << k.flags1 << " " << k.flags2;
    }
    // The filter has to check the class before it reads brush flags, and it answers false for
    // null.
    TestObject notABrush(OBJ_CLASSID_SOUND);
    EXPECT_FALSE(IsShadowCasterBrush(&notABrush));
    EXPECT_FALSE(IsShadowCasterBrush(nullptr));
    // The brushes belong to this test, so the world must forget them before they are destroyed at
    // the end of the scope.
    for (auto* brush : {a.get(), b.get(), c.get()})
        world->DetachObject(brush);
}

} // namespace Zint::Test

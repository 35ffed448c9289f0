// The full brush bake on a small level: direct light against the light's formula, indirect light from
// the photon map, direction maps, the files of a row (plain and compressed), a saved photon map baked
// again, stops in every phase keeping the old files, the ".pfilter" update and material brightness,
// and the command that bakes and shows the result.
#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/BrushBake.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/PhotonMapView.h"
#include "Lightmaps/PostFilters.h"
#include "BakeLevel.h"

#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"
#include "PhotonRender/PhotonMap.h"
#include "RenderSystem/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace Zint::Test {

namespace {

namespace fs = std::filesystem;

// Every test here works by comparing bakes: it changes the floor's description, the lamp or a
// setting, calls Bake() again and compares the files or their red bytes with an earlier run. Two
// bakes with the same settings must therefore give the same bytes, which several tests check
// exactly.
class BrushBakeTest : public BakeLevelTest {
protected:
    // A floor of 10 lit by a lamp 3 above its middle, a wall beside it to bounce the light.
    void SetUp() override
    {
        BakeLevelTest::SetUp();
        floor = Floor("Floor", {0, 0, 0}, 10.0f);
        Wall({10, 0, 0}, {2, 6, 10});
        lamp = Light("Lamp", {5, 3, 5}, 20.0f);
        // Tests start with direct light only. Those that need photons turn this on themselves, so
        // a direct reference picture has to be baked before they do.
        GetRenderSettings().IndirectIllum = false;
    }
    LightmapDesc& Desc() { return *floor->GetCurrentLightmap(); }
    // Collects a new list on each call and lets the bake fill in its paths; a row that was stopped
    // or left out comes back with empty ones. The progress object is local, so a stop pressed in
    // one bake does not reach the next. It is also the object the pump hooks receive, which is why
    // they may cast to HeadlessTaskProgress.
    LightmapBakeList Bake()
    {
        LightmapBakeList list = CollectBakeList(*world, false);
        HeadlessTaskProgress progress;
        GenerateBrushLightmaps(*world, progress, list, folder);
        return list;
    }
    // The red byte of every lumel of the description's TGA.
    std::vector<int> Reds(const std::string& path)
    {
        const TgaImage image = ReadTga(Host(path));
        std::vector<int> reds;
        // Row by row, so lumel (x, y) ends up at index y * width + x, which the direct light test
        // relies on.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                reds.push_back(image.Red(x, y));
        return reds;
    }
    WorldBrush* floor = nullptr;
    PointLightObject* lamp = nullptr;
};

// Compares the total light of two pictures, where a check lumel by lumel would ask for more light
// at each single place.
long Sum(const std::vector<int>& v)
{
    long s = 0;
    for (int x : v)
        s += x;
    return s;
}

} // namespace

TEST_F(BrushBakeTest, DirectLightFollowsTheLampAndIndirectLightComesWithGI)
{
    const LightmapBakeList direct = Bake();
    // Only the floor gives a row; the wall of SetUp stands in the level without being baked.
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].lightmapPath, File(Desc()));
    EXPECT_TRUE(direct[0].directionPath.empty());
    const std::vector<int> reds = Reds(direct[0].lightmapPath);
    ASSERT_EQ(reds.size(), 16u * 16u);
    const float colour = 128.0f / 255.0f;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Lumel (x, y) lies over x, z of the floor in lightmap coordinates.
            const Vector3 p((x + 0.5f) / 16.0f * 10.0f, 0, (y + 0.5f) / 16.0f * 10.0f);
            const float d = (Vector3(5, 3, 5) - p).GetLength();
            // The lamp is 3 above the floor, so 3 / d is the cosine between the floor's normal and
            // the direction to the lamp, and 1 - d / 20 fades the light to zero at its radius of
            // 20. For lumel (7, 7), d is about 3.03, the factors are about 0.989 and 0.848, and
            // 128 * 0.839 gives 107. For the corner (0, 0), d is about 7.28 and the result is 33.
            const float value = colour * (3.0f / d) * (1.0f - d / 20.0f);
            EXPECT_NEAR(reds[size_t(y * 16 + x)], int(value * 255.0f), 2) << x << "," << y;
        }

    GetRenderSettings().IndirectIllum = true;
    lamp->m_PhotonEnergy = 100.0f;
    const std::vector<int> lit = Reds(Bake()[0].lightmapPath);
    // The picture has 256 lumels, so the sum must rise by more than one step per lumel on average.
    // Rounding alone should not pass for bounced light.
    EXPECT_GT(Sum(lit), Sum(reds) + 256) << "indirect light from the wall";
    // Indirect light is added to the direct light, so no lumel may get darker; the one step
    // allowed is for rounding.
    for (size_t i = 0; i < lit.size(); ++i)
        ASSERT_GE(lit[i], reds[i] - 1) << i;
    // The lamp shoots no photons: the map is empty, and the indirect pass is left out.
    lamp->m_PhotonsCount = 0;
    // Exact equality, with IndirectIllum still on: an empty map must leave the direct picture
    // untouched, not merely close to it.
    EXPECT_EQ(Reds(Bake()[0].lightmapPath), reds);
}

TEST_F(BrushBakeTest, EachBrushGathersFromItsOwnPhotonsAndAnIrradianceMapOfAnotherSizeIsNotUsed)
{
    // Per brush: "Alone" has a lamp without photons, so its map is empty; "Lit" after it still gets
    // indirect light from its own.
    Floor("Alone", {100, 0, 0}, 10.0f, 8);
    // The three floors stand 100 apart and a lamp's light ends at its radius of 20, so no floor is
    // lit by the lamp of another and each result depends on its own lamp alone.
    Light("NoPhotons", {105, 3, 105}, 20.0f)->m_PhotonsCount = 0;
    WorldBrush* lit = Floor("Lit", {200, 0, 0}, 10.0f, 8);
    Wall({210, 0, 0}, {2, 6, 10});
    Light("LitLamp", {205, 3, 5}, 20.0f)->m_PhotonEnergy = 100.0f;
    const std::string litFile = File(*lit->GetCurrentLightmap());
    // The reference has to be taken here, while indirect light is still off. Rows follow the order
    // in which the floors were placed: Floor, Alone, Lit, so "Lit" is row 2.
    const std::vector<int> direct = Reds(Bake()[2].lightmapPath);
    GetRenderSettings().IndirectIllum = true;
    // With photons traced per brush, the empty map of "Alone" is handled just before "Lit" is
    // baked. If that empty result were carried over, "Lit" would come out no brighter than its
    // direct picture.
    GetLightmapSettings().PerObjPhotons = true;
    const LightmapBakeList list = Bake();
    ASSERT_EQ(list[2].lightmapPath, litFile);
    EXPECT_GT(Sum(Reds(litFile)), Sum(direct) + 64);

    // An irradiance map of another size than the description's is said and the pass rendered.
    GetLightmapSettings().PerObjPhotons = false;
    GetLightmapSettings().LoadIM = true;
    LightmapTexture small;
    ASSERT_TRUE(small.Create(4, 4, 0));
    // The bake looks for the map under the description's name in the "Indirect" subfolder, so this
    // 4x4 file is found for the 16x16 floor and has to be turned down for its size.
    const std::string im = folder + "Indirect\\Floor.tga";
    ASSERT_TRUE(small.SaveTga(im.c_str()));
    lamp->m_PhotonEnergy = 100.0f;
    const std::vector<int> rendered = Reds(Bake()[0].lightmapPath);
    EXPECT_NE(log.m_text.find("WARNING: Indirect map <" + im + "> is not 16x16, not used"), std::string::npos);
    GetLightmapSettings().LoadIM = false;
    // The small file is still on disk, but with LoadIM off it is not asked for. Equal pictures
    // show that turning it down left no trace in the rendered pass.
    EXPECT_EQ(Reds(Bake()[0].lightmapPath), rendered) << "the same as without the file";
}

TEST_F(BrushBakeTest, BumpedDescriptionsGetADirectionMapAtItsCappedSize)
{
    Desc().m_DirectionMap = 1;
    Desc().m_Width = 16;
    Desc().m_Height = 4;
    // The cap is a console variable shared by the whole process, so its value is kept here and put
    // back after the loop.
    const int cap = l_dmapmaxsize.GetInt();
    struct Case {
        int cap;
        std::string lastPass;
        int width;
    };
    // The description is 16x4. A cap of 256 leaves that size alone, and no separate direction pass
    // shows up: the last one is 2 of 2. A cap of 8 reduces the width to 8 and adds a third pass
    // for the smaller map. A cap of 0 still gives a width of 1, never an empty image.
    for (const Case& c : {Case{256, "2 of 2 (Indirect illumination)", 16}, Case{8, "3 of 3 (Light Direction map)", 8},
                          Case{0, "3 of 3 (Light Direction map)", 1}}) {
        l_dmapmaxsize.SetInt(c.cap);
        GetRenderSettings().IndirectIllum = true;
        std::string lastPass;
        // The hook runs at each pump and the last matching text wins. Asking for both " of " and
        // "(" keeps other texts of the same row from overwriting the pass name.
        TaskProgress::SetPumpHook([&](TaskProgress& p) {
            const std::string& row1 = static_cast<HeadlessTaskProgress&>(p).m_Values[0];
            if (row1.find(" of ") != std::string::npos && row1.find('(') != std::string::npos)
                lastPass = row1;
        });
        const LightmapBakeList list = Bake();
        // The hook holds a reference to lastPass, which ends with this round of the loop, so it
        // must be removed first.
        TaskProgress::SetPumpHook(nullptr);
        EXPECT_EQ(lastPass, c.lastPass) << c.cap;
        ASSERT_EQ(list[0].directionPath, File(Desc(), "_bump.tga")) << c.cap;
        const TgaImage directions = ReadTga(Host(list[0].directionPath));
        EXPECT_EQ(directions.width, c.width) << c.cap;
        EXPECT_EQ(ReadTga(Host(list[0].lightmapPath)).bits, 32) << "luminance in alpha";
    }
    l_dmapmaxsize.SetInt(cap);

    // Without tangent frames the brush is left out with its warning.
    WorldBrush* flat = Floor("Flat", {20, 0, 0}, 10.0f, 8, "game:flat.zmf");
    flat->GetCurrentLightmap()->m_DirectionMap = 1;
    const LightmapBakeList list = Bake();
    ASSERT_EQ(list.size(), 2u);
    // The brush is still collected, as the list of two shows; it is the bake that turns it down,
    // and empty paths are how the row tells so.
    EXPECT_TRUE(list[1].lightmapPath.empty() && list[1].directionPath.empty());
    EXPECT_NE(log.m_text.find("WARNING: Wanted bumped lightmap, but brush <Flat> doesn't have tangent space generated"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(Host(File(*flat->GetCurrentLightmap()))));
}

TEST_F(BrushBakeTest, CompressedRowsNameTheirDdsFilesAndTheTgasGo)
{
#ifdef ZINT_FAKE_NVCOMPRESS
    const std::string tool = l_nvcompress.GetString();
    l_nvcompress.SetString(ZINT_FAKE_NVCOMPRESS);
    const std::string calls = (dir / "calls.txt").string();
    ::setenv("FAKE_COMPRESS_LOG", calls.c_str(), 1);
    GetLightmapSettings().CompressLightmaps = true;
    Desc().m_DirectionMap = 1;
    const LightmapBakeList list = Bake();
    ::unsetenv("FAKE_COMPRESS_LOG");
    l_nvcompress.SetString(tool.c_str());
    // The tool goes by the extensions: each start names a ".tga" source and a ".dds" output.
    std::vector<std::string> args;
    int starts = 0;
    std::ifstream in(calls);
    // The log has one argument per line and a "--" line after each start. Arguments are gathered
    // until that line, when the last two are the source and the output; the size check comes first
    // because size() - 2 would wrap around on a shorter list.
    for (std::string line; std::getline(in, line);) {
        if (line != "--") {
            args.push_back(line);
            continue;
        }
        ++starts;
        ASSERT_GE(args.size(), 2u);
        EXPECT_EQ(fs::path(args[args.size() - 2]).extension(), ".tga") << args[args.size() - 2];
        EXPECT_EQ(fs::path(args.back()).extension(), ".dds") << args.back();
        args.clear();
    }
    EXPECT_EQ(starts, 2) << "the lightmap and the direction map";
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].lightmapPath, File(Desc(), ".dds"));
    EXPECT_EQ(list[0].directionPath, File(Desc(), "_bump.dds"));
    for (const std::string& written : {list[0].lightmapPath, list[0].directionPath})
        EXPECT_TRUE(fs::exists(Host(written))) << written;
    EXPECT_FALSE(fs::exists(Host(File(Desc())))) << "the TGA goes after the DDS is made";
    EXPECT_FALSE(fs::exists(Host(File(Desc(), "_bump.tga"))));
    // Files are first written under a temporary name and then renamed, so a name with that suffix
    // left anywhere in the editor folder would mean an unfinished step.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "editor"))
        EXPECT_EQ(entry.path().string().find(BakeFiles::kTemporarySuffix), std::string::npos) << entry.path();
#endif
}

TEST_F(BrushBakeTest, ASavedPhotonMapBakesTheSameLightmapAsTracingAgain)
{
    GetRenderSettings().IndirectIllum = true;
    const std::string photons = (dir / "level.qpm").string();
    GetLightmapSettings().SavePhotonmap = photons;
    // This bake traces the photons and saves them; its bytes are the reference for the bake that
    // loads the map.
    const std::vector<char> traced = ReadBytes(Host(Bake()[0].lightmapPath));
    ASSERT_TRUE(fs::exists(photons));
    GetLightmapSettings().SavePhotonmap.clear();
    GetLightmapSettings().LoadPhotonmap = photons;
    // With only 10 photons, tracing again would give a visibly different picture, so equal bytes
    // below prove that the loaded map was used.
    lamp->m_PhotonsCount = 10;   // not traced again
    EXPECT_EQ(ReadBytes(Host(Bake()[0].lightmapPath)), traced);
    // The log keeps growing through the test, so this check has to stand before the bake that
    // provokes the very same warning.
    EXPECT_EQ(log.m_text.find("Failed to load photon map"), std::string::npos);
    // A map that does not read is said and traced instead.
    GetLightmapSettings().LoadPhotonmap = (dir / "missing.qpm").string();
    Bake();
    EXPECT_NE(log.m_text.find("WARNING: Failed to load photon map <" + GetLightmapSettings().LoadPhotonmap + ">"),
              std::string::npos);
}

TEST_F(BrushBakeTest, AStopWhilePhotonsAreDistributedSavesABalancedMapThatLoads)
{
    GetRenderSettings().IndirectIllum = true;
    // Enough photons that the progress is pumped with a percentage above zero while they are still
    // being distributed.
    lamp->m_PhotonsCount = 20000;
    const std::string photons = (dir / "stopped.qpm").string();
    GetLightmapSettings().SavePhotonmap = photons;
    bool stopped = false;
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        auto& h = static_cast<HeadlessTaskProgress&>(p);
        // Waiting for a percentage above zero means some photons have been shot before the stop,
        // so that the saved map has something in it. The flag presses the button once only.
        if (!stopped && h.m_Status == "Distributing photons from lights..." && h.m_Percent > 0.0f) {
            stopped = true;
            h.PressStop();
        }
    });
    Bake();
    TaskProgress::SetPumpHook(nullptr);
    // Without this check the test could pass on a complete bake in which the stop was never
    // pressed.
    ASSERT_TRUE(stopped);
    const std::unique_ptr<PhotonMap> map = LoadPhotonMap(photons, nullptr);
    ASSERT_NE(map, nullptr) << "the stopped bake's photons, balanced";
    EXPECT_GT(map->GetStoredCount(), 0);
}

TEST_F(BrushBakeTest, AStopInAnyPhaseKeepsThePreviousFilesAndTheQuadtree)
{
    Desc().m_DirectionMap = 1;
    Desc().m_PostfilterUpdate = 1;
    // The cap of 8 lies below the floor's 16 lumels, so the direction map gets a pass of its own;
    // otherwise the "(Light Direction map)" phase below would not occur. The other options make
    // the bake write all four files that are compared.
    l_dmapmaxsize.SetInt(8);
    GetRenderSettings().IndirectIllum = true;
    GetLightmapSettings().SaveIM = true;
    const LightmapBakeList first = Bake();
    const std::vector<std::string> files = {File(Desc()), File(Desc(), "_bump.tga"), File(Desc(), ".pfilter"),
                                            folder + "Indirect\\Floor.tga"};
    std::vector<std::vector<char>> before;
    for (const std::string& f : files) {
        ASSERT_TRUE(fs::exists(Host(f))) << f;
        before.push_back(ReadBytes(Host(f)));
    }
    const Vector3 moved{2, 4, 7};
    lamp->SetPosition(&moved);   // a different picture if anything were written
    struct Phase {
        const char* status;
        const char* row1;
    };
    // The status must match exactly, while the second text only has to occur in the first value
    // row. An empty one is found in any string, so those phases stop at the first pump with their
    // status.
    const Phase phases[] = {{"Distributing photons from lights...", ""},
                            {"Rendering 'Floor' lightmap...", "(Direct illumination)"},
                            {"Rendering 'Floor' lightmap...", "(Indirect illumination)"},
                            {"Rendering 'Floor' lightmap...", "(Light Direction map)"},
                            {"Saving 'Floor' lightmap...", ""}};
    for (const Phase& phase : phases) {
        bool stopped = false;
        TaskProgress::SetPumpHook([&](TaskProgress& p) {
            auto& h = static_cast<HeadlessTaskProgress&>(p);
            if (!stopped && h.m_Status == phase.status && h.m_Values[0].find(phase.row1) != std::string::npos) {
                stopped = true;
                h.PressStop();
            }
        });
        const LightmapBakeList list = Bake();
        TaskProgress::SetPumpHook(nullptr);
        EXPECT_TRUE(stopped) << phase.status << phase.row1;
        EXPECT_TRUE(list[0].lightmapPath.empty()) << phase.status << phase.row1;
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(ReadBytes(Host(files[i])), before[i]) << phase.status << phase.row1 << ": " << files[i];
        const ListClassHead* brushes = world->GetObjectList(OBJ_CLASSID_BRUSH);
        // The passes take brushes that cast no shadow out of the world quadtree, which clears
        // m_Tree. A stop in the middle must still put them back, or they would be lost to the
        // level afterwards.
        for (ListClass* node = brushes->GetHead(); node; node = node->m_next)
            EXPECT_EQ(AsBrush(World::ToObject(node))->GetMainEntry().m_Tree, &world->GetQuadTree());
    }
    l_dmapmaxsize.SetInt(256);
}

TEST_F(BrushBakeTest, AStopInTheNextDescriptionKeepsTheFilesOfTheOneBefore)
{
    // The files of a description are written while the next one renders: a stop there still leaves
    // the finished description's new files, and the next one's old files.
    Floor("Second", {0, 0, 12}, 10.0f);
    const LightmapBakeList first = Bake();
    ASSERT_EQ(first.size(), 2u);
    std::vector<char> before[2];
    for (int i = 0; i < 2; ++i)
        before[i] = ReadBytes(Host(first[size_t(i)].lightmapPath));
    const Vector3 moved{2, 4, 7};
    lamp->SetPosition(&moved);
    // The second row's status text is the signal: once it shows, the first description has
    // finished rendering, though its files may still be on their way to disk.
    const std::string next = std::string("Rendering '") + first[1].description->GetName() + "' lightmap...";
    bool stopped = false;
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        auto& h = static_cast<HeadlessTaskProgress&>(p);
        if (!stopped && h.m_Status == next) {
            stopped = true;
            h.PressStop();
        }
    });
    const LightmapBakeList list = Bake();
    TaskProgress::SetPumpHook(nullptr);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(list[0].lightmapPath, first[0].lightmapPath);
    EXPECT_NE(ReadBytes(Host(first[0].lightmapPath)), before[0]) << "the finished description is written";
    EXPECT_TRUE(list[1].lightmapPath.empty());
    EXPECT_EQ(ReadBytes(Host(first[1].lightmapPath)), before[1]) << "the stopped one keeps its file";
    // Neither the finished nor the stopped description may leave a staged file beside its real
    // one.
    EXPECT_FALSE(fs::exists(BakeFiles::StagedName(Host(first[0].lightmapPath))));
    EXPECT_FALSE(fs::exists(BakeFiles::StagedName(Host(first[1].lightmapPath))));
}

TEST_F(BrushBakeTest, ThePostFilterUpdateGivesTheTgaOfABakeWithTheNewValues)
{
    Desc().m_PostfilterUpdate = 1;
    const std::string tga = Host(File(Desc()));
    Bake();
    ASSERT_TRUE(fs::exists(Host(File(Desc(), ".pfilter"))));
    Desc().m_Gamma = 1.8f;
    Desc().m_Exposure = 2.0f;
    Desc().m_HsvShift[0] = 0.1f;
    Desc().m_HsvShift[1] = -0.2f;
    Desc().m_Ambient = 0x01102030u;
    // A full bake with the new values is the reference. The TGA is deleted right after, so a match
    // below can only come from the update having written it again.
    const std::vector<char> baked = ReadBytes(Host(Bake()[0].lightmapPath));
    fs::remove(tga);
    const TextureLoader none = [](const char*) -> Texture* { return nullptr; };
    UpdatePostFilter(*world, floor->GetModelContext(), &Desc(), none);
    EXPECT_EQ(ReadBytes(tga), baked);
    // If the update worked on its own last output, gamma 1.8 and exposure 2 would be applied twice
    // and the bytes would differ.
    UpdatePostFilter(*world, floor->GetModelContext(), &Desc(), none);
    EXPECT_EQ(ReadBytes(tga), baked) << "the update starts from the same image each time";

    fs::remove(Host(File(Desc(), ".pfilter")));
    UpdatePostFilter(*world, floor->GetModelContext(), &Desc(), none);
    EXPECT_NE(log.m_text.find("WARNING: Failed to load postfilter data for <Floor>, not generated.."), std::string::npos);
    EXPECT_EQ(ReadBytes(tga), baked) << "nothing changed";
    // A null description has to be accepted; the call only needs to return.
    UpdatePostFilter(*world, floor->GetModelContext(), nullptr, none);
}

TEST_F(BrushBakeTest, MaterialBrightnessScalesOrMasksTheLumels)
{
    Material* stone = floor->GetModelContext()->GetSkin()->GetMaterial(0);
    ASSERT_NE(stone, nullptr);
    LumelPositionMap lumels;
    ASSERT_TRUE(lumels.BuildFromModel(floor->GetModelContext(), 1, kLumelMapSeed));
    ASSERT_TRUE(lumels.BuildGrid(64));
    struct Case {
        float brightness;
        bool mask;
        float expected;
    };
    // Without the mask the brightness is a factor: 0.6 * 0.5 = 0.3. With the mask it only decides
    // between black and white and the lumel's own 0.6 is lost: 32 gives 0 and 33 gives 1.
    for (const Case& c : {Case{0.5f, false, 0.3f}, Case{32.0f, true, 0.0f}, Case{33.0f, true, 1.0f}}) {
        stone->SetLightmapBrightness(c.brightness);
        l_maskmaterial.SetBool(c.mask);
        LightmapTexture texture;
        ASSERT_TRUE(texture.Create(4, 4, 0));
        for (int i = 0; i < 16; ++i)
            texture.GetData()[i] = Vector3(0.6f, 0.6f, 0.6f);
        ApplyMaterialBrightness(texture, lumels);
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(texture.GetData()[i].y, c.expected, 1e-6f) << c.brightness << " " << i;
    }
    // The mask switch is shared by the process and would change the lightmaps of tests that run
    // later.
    l_maskmaterial.SetBool(false);
}

TEST_F(BrushBakeTest, TheCommandBakesTheLevelAndShowsWhatWasWritten)
{
    std::vector<std::string> loaded;
    // Records each path asked for, so the test sees which files the command shows, and in which
    // order, without reading a real image.
    const TextureLoader loader = [&](const char* path) -> Texture* {
        loaded.emplace_back(path);
        auto* texture = new Texture2D;
        texture->SetName(path);
        return texture;
    };
    EXPECT_TRUE(GenerateLightmapsCommand(*world, false, false, loader));
    ASSERT_EQ(loaded, std::vector<std::string>{File(Desc())});
    ASSERT_NE(Desc().m_Lightmap, nullptr);
    EXPECT_TRUE(fs::exists(Host(File(Desc()))));
    // Nothing selected: a bake of the selection has no rows and opens nothing.
    EXPECT_FALSE(GenerateLightmapsCommand(*world, true, false, loader));
    // The occlusion maps of the level go to their subfolder.
    GetLightmapSettings().OcclReplace = false;
    EXPECT_TRUE(GenerateLightmapsCommand(*world, false, true, loader));
    EXPECT_EQ(loaded.back(), folder + "Occlusion\\Floor.tga");
    EXPECT_TRUE(fs::exists(Host(loaded.back())));

    // Opening a level loads the lightmaps its descriptions find in the folder, under their file names.
    LightmapDesc* odd = world->GetOrCreateLightmap("Odd/Name");
    LightmapTexture black;
    ASSERT_TRUE(black.Create(2, 2, 0));
    ASSERT_TRUE(black.SaveTga((folder + "Odd_Name.tga").c_str()));
    // Cleared so that the list below holds only what opening the level asks for. The floor already
    // has its texture and is passed over, which leaves the one file whose name has "_" in place of
    // the slash.
    loaded.clear();
    EXPECT_EQ(LoadLevelLightmaps(*world, loader), 1) << "the floor's lightmap is there already";
    EXPECT_EQ(loaded, std::vector<std::string>{folder + "Odd_Name.tga"});
    ASSERT_NE(odd->m_Lightmap, nullptr);
}

} // namespace Zint::Test

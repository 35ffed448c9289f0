// Lightmap compression against a fake compressor (a script that records its folder and arguments and
// can fail, write nothing, write an empty file or hang), the file tests of the lightmap folder, the
// compress and remove commands over a level's descriptions, and one run of the real nvcompress.
#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/LightmapCompress.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapTexture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/TaskProgress.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Kernel/tests/ScopedVar.h"
#include "Platform/win32/ChildProcess.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace Zint::Test {

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes at the end of its statement, so the file is complete on
// disk when this returns. An existing file is overwritten.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The fake compressor's calls: working folder, then the arguments.
std::vector<std::vector<std::string>> Calls(const fs::path& log)
{
    // Begins with one empty call and opens another at each "--", so the last one is always an
    // empty extra. A log of two starts gives three entries, and two after the pop; a log that does
    // not exist gives none.
    std::vector<std::vector<std::string>> calls(1);
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line == "--")
            calls.emplace_back();
        else
            calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
}

// A scratch base folder named "Editor.v2" (a dot in a folder's name), the fake compressor as
// l_nvcompress, and a level whose lightmap folder is under the base folder.
class CompressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number and the test's name make the folder unique, so tests run side by side
        // do not touch each other's files or call logs.
        root = fs::path(::testing::TempDir()) / ("compress_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
               "Editor.v2";
        fs::remove_all(root);
        fs::create_directories(root / "Lightmaps" / "Untitled");
        SetPathID("editor", (root.string() + "/").c_str());
        // The log lies in the base folder and not in the lightmap folder, so a test may empty the
        // latter and still read all calls made so far.
        log = root / "calls.txt";
        ::setenv("FAKE_COMPRESS_LOG", log.c_str(), 1);
        Mode("ok");
        world = std::make_unique<World>();
        folder = GetLightmapFolder(*world);
    }
    void TearDown() override
    {
        // The descriptions belong to the world, so their textures are released while it still
        // exists. Clearing each slot keeps a released texture from being reached again when the
        // world is destroyed.
        for (LightmapDesc* desc : made)
            for (Texture** slot : {&desc->m_Lightmap, &desc->m_DirectionMapTexture})
                if (*slot) {
                    (*slot)->Release();
                    *slot = nullptr;
                }
        world.reset();
        SetPathID("editor", nullptr);
        ::unsetenv("FAKE_COMPRESS_LOG");
        ::unsetenv("FAKE_COMPRESS_MODE");
        // The unique folder is the parent of "Editor.v2", so removing the parent takes both.
        fs::remove_all(root.parent_path());
    }
    // Chooses what the fake compressor does from its next start on: the script reads the mode from
    // the environment it inherits.
    static void Mode(const char* mode) { ::setenv("FAKE_COMPRESS_MODE", mode, 1); }

    fs::path Host(const std::string& name) const { return HostPath(name); }

    // A description whose lightmap (and direction map) textures are files of the lightmap folder.
    LightmapDesc* Describe(const char* name, const char* lightmapSuffix, const char* directionSuffix = nullptr,
                           int type = LIGHTMAP_OCCLUSION_MAP)
    {
        // The texture is only a name and the file only the word "image", which is enough because
        // the fake tool does not decode its source. A description added here is remembered for
        // TearDown.
        LightmapDesc* desc = world->GetOrCreateLightmap(name);
        desc->m_Type = type;
        desc->m_Lightmap = Load((folder + name + lightmapSuffix).c_str());
        WriteText(Host(desc->m_Lightmap->GetName()), "image");
        if (directionSuffix) {
            desc->m_DirectionMapTexture = Load((folder + name + directionSuffix).c_str());
            WriteText(Host(desc->m_DirectionMapTexture->GetName()), "image");
        }
        made.push_back(desc);
        return desc;
    }
    // The test's texture loader: a texture named after the path, whether or not the file is there.
    static Texture* Load(const char* path)
    {
        auto* texture = new Texture2D;
        texture->SetName(path);
        return texture;
    }
    TextureLoader Loader() const { return [](const char* path) { return Load(path); }; }
    bool Exists(const std::string& name) const { return fs::exists(Host(folder + name)); }

    // As a member, it covers the whole test: the fake tool is set before SetUp runs and the old
    // value comes back after TearDown.
    ScopedVar tool{l_nvcompress, ZINT_FAKE_NVCOMPRESS};
    fs::path root, log;
    std::unique_ptr<World> world;
    std::string folder;
    std::vector<LightmapDesc*> made;
};

} // namespace

TEST(LightmapFiles, ExtensionsLookAtTheFileNameOnly)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* tga;
    };
    // Both kinds of slash end a folder name, and only a dot after the last one counts:
    // "Editor.v2\...\noext" has no extension and gets ".tga" added. The extension keeps its case,
    // and of "a.b.tga" only the last part is taken.
    const Case cases[] = {
        {"C:\\Editor.v2\\Lightmaps\\m\\a.dds", "dds", "C:\\Editor.v2\\Lightmaps\\m\\a.tga"},
        {"/base/Editor.v2/Lightmaps/m/a_bump.DDS", "DDS", "/base/Editor.v2/Lightmaps/m/a_bump.tga"},
        {"C:\\Editor.v2\\Lightmaps\\m\\noext", "", "C:\\Editor.v2\\Lightmaps\\m\\noext.tga"},
        {"a.b.tga", "tga", "a.b.tga"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightmapFileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(ReplaceLightmapExtension(c.path, "tga"), c.tga) << c.path;
    }
    EXPECT_TRUE(HasLightmapExtension("x\\Y.TGA", "tga"));
    // The ".tga" here belongs to the folder, so the file "y" has no extension.
    EXPECT_FALSE(HasLightmapExtension("x.tga\\y", "tga"));
}

TEST(LightmapCompressCommand, SwitchesAndFolderOfEveryCase)
{
    struct Case {
        const char* source;
        const char* destination;
        int format, mips;
        bool dither, normal;
        std::vector<std::string> switches;   // before the source and the output name
        const char* folder;
        const char* output;                  // the file name given to the tool ("" for none)
    };
    // Codes 0 and 1 give -bc1, 2 gives -bc2, 3 and 4 give -bc3, and 5 to 7 give -rgb. A mip count
    // of 0 adds -nomips, while any other count adds nothing, and dithering has no switch at all. A
    // destination without a folder makes the tool run in the source's folder, or in none if that
    // has no folder either.
    const Case cases[] = {
        {"C:\\maps\\a.tga", "C:\\maps\\out\\a.dds", 3, 0, true, false, {"-nocuda", "-nomips", "-bc3"}, "C:\\maps\\out", "a.dds"},
        {"C:\\maps\\a.tga", "C:\\maps\\out\\a.dds", 3, 6, false, false, {"-nocuda", "-bc3"}, "C:\\maps\\out", "a.dds"},
        {"C:\\maps\\a.tga", "a.dds", 0, 0, false, false, {"-nocuda", "-nomips", "-bc1"}, "C:\\maps", "a.dds"},
        {"/l/m/a.tga", "/l/out/b.dds", 1, 4, true, false, {"-nocuda", "-bc1"}, "/l/out", "b.dds"},
        {"/l/m/a_bump.tga", "/l/m/a_bump.dds", 2, 0, false, true, {"-nocuda", "-nomips", "-normal", "-bc2"}, "/l/m", "a_bump.dds"},
        {"/l/m/a.tga", "/l/m/a.dds", 4, 1, false, false, {"-nocuda", "-bc3"}, "/l/m", "a.dds"},
        {"/l/m/a.tga", "/l/m/a.dds", 5, 1, false, false, {"-nocuda", "-rgb"}, "/l/m", "a.dds"},
        {"/l/m/a.tga", "/l/m/a.dds", 6, 1, false, false, {"-nocuda", "-rgb"}, "/l/m", "a.dds"},
        {"/l/m/a.tga", "/l/m/a.dds", 7, 1, false, false, {"-nocuda", "-rgb"}, "/l/m", "a.dds"},
        {"a.tga", "b.dds", 0, 1, false, false, {"-nocuda", "-bc1"}, "", "b.dds"},
    };
    for (const Case& c : cases) {
        CompressCommand command;
        ASSERT_TRUE(BuildCompressCommand(c.source, c.destination, c.format, c.mips, c.dither, c.normal, command))
            << c.source;
        std::vector<std::string> expected = c.switches;
        // The tool is started in the destination's folder, so the source is given by its host path
        // and the output by its bare file name.
        expected.push_back(HostPath(c.source));
        expected.emplace_back(c.output);
        EXPECT_EQ(command.arguments, expected) << c.source << " -> " << c.destination;
        EXPECT_EQ(command.workingFolder, c.folder) << c.destination;
    }

    // Refused: format codes outside 0..7, a folder longer than 255 characters, a command line longer
    // than 747.
    CompressCommand command;
    EXPECT_FALSE(BuildCompressCommand("/a.tga", "/b.dds", 8, 0, false, false, command));
    EXPECT_FALSE(BuildCompressCommand("/a.tga", "/b.dds", -1, 0, false, false, command));
    // One slash and 256 letters make 257 characters, over the limit; cut to 255 the same folder is
    // just accepted.
    const std::string deep = "/" + std::string(256, 'f');
    EXPECT_FALSE(BuildCompressCommand("/a.tga", deep + "/b.dds", 0, 0, false, false, command));
    EXPECT_TRUE(BuildCompressCommand("/a.tga", deep.substr(0, 255) + "/b.dds", 0, 0, false, false, command));
    // The source name alone has 705 characters, still under the limit of 747. It is the switches
    // and the other parts of the line that take it over, so the limit has to be tested on the
    // whole line.
    const std::string longName = "/" + std::string(700, 'n') + ".tga";
    EXPECT_FALSE(BuildCompressCommand(longName, "/b.dds", 0, 0, true, false, command));
}

TEST_F(CompressTest, RunsInTheDestinationsFolderAndCountsOnlyAWrittenFile)
{
    const std::string source = folder + "a.tga", destination = folder + "a.dds";
    LightmapTexture image;   // written under its tool-side name, backslashes and all
    ASSERT_TRUE(image.Create(4, 4, 0));
    ASSERT_TRUE(image.SaveTga(source.c_str()));
    ASSERT_TRUE(fs::exists(Host(source)));
    struct Case {
        const char* mode;
        CompressStatus status;
    };
    // Exit code and output are both looked at: "none" and "empty" have to fail although the tool
    // itself runs through, since only a file with content counts.
    const Case cases[] = {
        {"ok", CompressStatus::Done},
        {"fail", CompressStatus::Failed},
        {"none", CompressStatus::Failed},
        {"empty", CompressStatus::Failed},
    };
    for (const Case& c : cases) {
        Mode(c.mode);
        EXPECT_EQ(CompressTexture(source, destination, 3, 0, true, false), c.status) << c.mode;
        EXPECT_EQ(Exists("a.dds"), c.status == CompressStatus::Done) << c.mode << ": a failed output is not left";
        EXPECT_TRUE(Exists("a.tga"));
        // Removed so that a DDS made by one mode cannot be taken for the output of the next.
        // Removing a file that is not there is no error.
        fs::remove(Host(destination));
    }
    const auto calls = Calls(log);
    ASSERT_EQ(calls.size(), 4u);
    // The tool reports its working folder with links resolved, so the expected folder has to be
    // resolved in the same way.
    EXPECT_EQ(fs::path(calls[0][0]), fs::canonical(Host(folder)));
    EXPECT_EQ(calls[0].back(), "a.dds");
    EXPECT_EQ(calls[0][calls[0].size() - 2], HostPath(source));

    // Format 8 starts nothing.
    EXPECT_EQ(CompressTexture(source, destination, 8, 0, false, false), CompressStatus::Refused);
    // Still the four calls from before: a refused format is turned down before a process is
    // started.
    EXPECT_EQ(Calls(log).size(), 4u);

    // No program.
    ScopedVar missing(l_nvcompress, "/nonexistent/nvcompress");
    ScopedCollect out;
    EXPECT_FALSE(CompressTextureWithNvdxt(source, destination, 0, 0, false, false));
    EXPECT_TRUE(out.Saw("WARNING: Failed to create nvdxt process"));
}

TEST_F(CompressTest, AHungCompressorIsKilledAtTheTimeLimitAndOnStop)
{
    const std::string source = folder + "a.tga", destination = folder + "a.dds";
    WriteText(Host(source), "image");
    Mode("hang");
    {
        const int old = l_compresstimeout.GetInt();
        // A limit of one second keeps the test short. The bound of 5 seconds below shows that the
        // hung tool was ended and not waited for.
        l_compresstimeout.SetInt(1);
        ScopedCollect out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CompressTexture(source, destination, 0, 0, false, false), CompressStatus::TimedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(out.Saw("took longer than 1 s"));
        l_compresstimeout.SetInt(old);
    }
    HeadlessTaskProgress progress;
    int pumps = 0;
    // The old hook is kept and put back afterwards, because this one refers to the local counter.
    // The stop comes at the third pump, and a final count of exactly 3 also shows that pumping
    // ends once the stop is seen.
    const auto old = TaskProgress::SetPumpHook([&](TaskProgress& p) {
        if (++pumps == 3)
            static_cast<HeadlessTaskProgress&>(p).PressStop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CompressTexture(source, destination, 0, 0, false, false, &progress), CompressStatus::Stopped);
    TaskProgress::SetPumpHook(old);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(pumps, 3) << "the window is pumped while the tool runs";
    // The stopped run must leave no output behind and must not touch its source.
    EXPECT_FALSE(Exists("a.dds"));
    EXPECT_TRUE(Exists("a.tga"));
}

TEST_F(CompressTest, CompressLightmapsTakesTheKindsTheOptionsAsk)
{
    // The three option sets (lightmaps, direction maps, shadow masks) and the DDS files they make.
    struct Case {
        bool lightmaps, directions, masks;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {true, false, true, {"Plain.dds", "Bumped.dds", "Mask.dds"}},
        {false, false, true, {"Mask.dds"}},
        {false, true, false, {"Bumped_bump.dds"}},
        {true, true, false, {"Plain.dds", "Bumped.dds", "Bumped_bump.dds"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lightmaps << c.directions << c.masks);
        // Each case starts from fresh files and descriptions. The last round has switched textures
        // to their DDS files, so these are released and the lightmap folder is emptied before the
        // four descriptions are set up again.
        for (LightmapDesc* desc : made)
            for (Texture** slot : {&desc->m_Lightmap, &desc->m_DirectionMapTexture})
                if (*slot) {
                    (*slot)->Release();
                    *slot = nullptr;
                }
        made.clear();
        fs::remove_all(Host(folder));
        fs::create_directories(Host(folder));
        Describe("Plain", ".tga");
        LightmapDesc* bumped = Describe("Bumped", ".tga", "_bump.tga");
        bumped->m_DirectionMap = 1;
        Describe("Mask", ".tga", nullptr, LIGHTMAP_SHADOW_MASK);
        // Already compressed, so it must not be counted in any case; a wrong start here would show
        // as one more than the listed files.
        LightmapDesc* done = Describe("Done", ".dds");
        const int n = CompressLightmaps(*world, true, true, false, c.lightmaps, c.directions, c.masks, Loader());
        EXPECT_EQ(n, int(c.made.size()));
        for (const std::string& name : c.made)
            EXPECT_TRUE(Exists(name)) << name;
        // The other side of the check: a kind that was not asked for must not get a DDS.
        for (const char* name : {"Plain.dds", "Bumped.dds", "Mask.dds", "Bumped_bump.dds"}) {
            if (std::find(c.made.begin(), c.made.end(), name) == c.made.end()) {
                EXPECT_FALSE(Exists(name)) << name;
            }
        }
        // The defaults keep the originals; the descriptions now show the DDS.
        EXPECT_TRUE(Exists("Plain.tga"));
        if (c.lightmaps) {
            EXPECT_TRUE(HasLightmapExtension(world->GetOrCreateLightmap("Plain")->m_Lightmap->GetName(), "dds"));
        }
        EXPECT_EQ(std::string(done->m_Lightmap->GetName()), folder + "Done.dds") << "not compressed again";
    }
    // A direction-mapped lightmap keeps its alpha: code 0 becomes DXT5.
    bool sawBumped = false;
    // The log holds the calls of all four cases. The tool writes to the staged name, so that is
    // the output to look for. Each such call must have -bc3, the format that keeps the luminance
    // in alpha, although code 0 would otherwise give -bc1.
    for (const auto& call : Calls(log))
        if (call.back() == BakeFiles::StagedName("Bumped.dds")) {
            sawBumped = true;
            EXPECT_NE(std::find(call.begin(), call.end(), "-bc3"), call.end());
        }
    EXPECT_TRUE(sawBumped);
}

TEST_F(CompressTest, AFailedCompressionKeepsTheTgaItsTextureAndAnOlderDds)
{
    LightmapDesc* plain = Describe("Plain", ".tga", "_bump.tga");
    // The direction map starts with an older DDS and the lightmap with none, so one run shows both
    // that old output survives a failure and that no new one appears.
    WriteText(Host(folder + "Plain_bump.dds"), "older DDS");
    for (const char* mode : {"fail", "none", "empty"}) {
        Mode(mode);
        ScopedCollect out;
        // Deleting the originals is switched on here, which is what makes the check that both TGAs
        // are still there worth something.
        EXPECT_EQ(CompressLightmaps(*world, true, true, true, true, true, true, Loader()), 0) << mode;
        EXPECT_TRUE(out.Saw("WARNING: Failed to compress lightmap <" + folder + "Plain.tga>")) << mode;
        EXPECT_TRUE(out.Saw("WARNING: Failed to compress directionmap <" + folder + "Plain_bump.tga>")) << mode;
        EXPECT_TRUE(Exists("Plain.tga")) << "delete originals only after a success";
        EXPECT_TRUE(Exists("Plain_bump.tga"));
        EXPECT_FALSE(Exists("Plain.dds"));
        EXPECT_FALSE(Exists(BakeFiles::StagedName("Plain.dds"))) << mode;
        std::ifstream older(Host(folder + "Plain_bump.dds"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older DDS") << mode;
        EXPECT_EQ(std::string(plain->m_Lightmap->GetName()), folder + "Plain.tga");
        EXPECT_EQ(std::string(plain->m_DirectionMapTexture->GetName()), folder + "Plain_bump.tga");
    }

    // Without the program: one line per file, and once where it was looked for.
    ScopedVar missing(l_nvcompress, "no-such-nvcompress");
    Describe("Other", ".tga");
    ScopedCollect out;
    // Direction maps are off this time, so two files are tried, Plain and Other. Each gives its
    // own process warning, but the place where the program was looked for is told once for the
    // whole command.
    EXPECT_EQ(CompressLightmaps(*world, true, true, true, true, false, true, Loader()), 0);
    int created = 0, lookedFor = 0;
    for (const std::string& line : out.device.lines) {
        created += line.find("WARNING: Failed to create nvdxt process") != std::string::npos;
        lookedFor += line.find("\"no-such-nvcompress\" was not found") != std::string::npos;
    }
    EXPECT_EQ(created, 2);
    EXPECT_EQ(lookedFor, 1);
    EXPECT_TRUE(Exists("Other.tga"));
}

TEST_F(CompressTest, TheDdsIsNamedByTheFileBaseOfTheDescriptionAsTheBakesNameIt)
{
    // A name a file cannot hold: the bake wrote "Hall_1.tga", the DDS beside it is "Hall_1.dds".
    LightmapDesc* desc = world->GetOrCreateLightmap("Hall:1");
    // The texture is set by hand because Describe would build the path from the description's
    // name, and the colon is exactly what the file name replaces with "_".
    desc->m_Lightmap = Load((folder + "Hall_1.tga").c_str());
    WriteText(Host(desc->m_Lightmap->GetName()), "image");
    made.push_back(desc);
    EXPECT_EQ(CompressLightmaps(*world, true, true, false, true, false, true, Loader()), 1);
    EXPECT_TRUE(Exists("Hall_1.dds"));
    EXPECT_EQ(std::string(desc->m_Lightmap->GetName()), folder + "Hall_1.dds");
    // The compression kept the TGA, so the DDS has its partner beside it and can be removed; the
    // description then goes back to the same TGA it began with.
    EXPECT_EQ(RemoveCompressedLightmaps(*world, Loader()), 1);
    EXPECT_EQ(std::string(desc->m_Lightmap->GetName()), folder + "Hall_1.tga");
}

TEST_F(CompressTest, RemoveCompressedLightmapsDeletesOnlyDdsWithATga)
{
    LightmapDesc* paired = Describe("Paired", ".dds", "_bump.dds");
    WriteText(Host(folder + "Paired.tga"), "tga");
    WriteText(Host(folder + "Paired_bump.tga"), "tga");
    LightmapDesc* alone = Describe("Alone", ".dds");
    ScopedCollect out;
    // Two deletions, the lightmap and the direction map of "Paired". The count is of files
    // removed, not of descriptions switched, so "Alone" does not add to it.
    EXPECT_EQ(RemoveCompressedLightmaps(*world, Loader()), 2);
    EXPECT_FALSE(Exists("Paired.dds"));
    EXPECT_FALSE(Exists("Paired_bump.dds"));
    EXPECT_TRUE(Exists("Alone.dds")) << "no TGA beside it";
    EXPECT_EQ(std::string(paired->m_Lightmap->GetName()), folder + "Paired.tga");
    EXPECT_EQ(std::string(paired->m_DirectionMapTexture->GetName()), folder + "Paired_bump.tga");
    EXPECT_EQ(std::string(alone->m_Lightmap->GetName()), folder + "Alone.tga") << "switched all the same";
    EXPECT_TRUE(out.Saw("Remove texture: " + folder + "Paired.dds"));
    EXPECT_TRUE(out.Saw("Removed compress lightmaps: 2"));
}

// Runs the installed compressor and reads its output back, so it stands apart from CompressTest,
// whose setup points l_nvcompress at the fake tool.
class RealCompressorTest : public RenderTest::RenderFixture {};

TEST_F(RealCompressorTest, NvcompressOutputDecodesCloseToTheSource)
{
    // A machine without the tool skips the test instead of failing it.
    if (FindProgram("nvcompress").empty())
        GTEST_SKIP() << "nvcompress is not installed (Debian libnvtt-bin)";
    ScopedVar tool(l_nvcompress, "nvcompress");
    const fs::path dir = fs::path(::testing::TempDir()) / ("nvcompress_" + std::to_string(::getpid())) / "Editor.v2";
    fs::create_directories(dir);
    LightmapTexture source;
    ASSERT_TRUE(source.Create(64, 64, 0));
    // Smooth ramps in each channel, up to 63 * 4 = 252 and (63 + 63) * 2 = 252, so no value is
    // clipped at 255 and block compression has only small errors to make.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            source.SetPixel(x, y, float(x * 4), float(y * 4), float((x + y) * 2));
    const std::string tga = (dir / "lm.tga").string(), dds = (dir / "lm.dds").string();
    ASSERT_TRUE(source.SaveTga(tga.c_str()));
    ASSERT_TRUE(CompressTextureWithNvdxt(tga, dds, 0, 0, true, false));
    LightmapTexture back;
    ASSERT_TRUE(back.Load(dds.c_str(), 64, 64));
    double error = 0.0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The source was filled with values from 0 to 255 while the loaded image comes back in
            // 0 to 1, hence the factor on one side only.
            const Vector3 d = back.GetPixel(x, y) * 255.0f - source.GetPixel(x, y);
            error += std::abs(d.x) + std::abs(d.y) + std::abs(d.z);
        }
    // The sum runs over 64 * 64 * 3 = 12288 channel values, so the total error has to stay below
    // 49152. Swapped channels or a flipped image would be far above that.
    EXPECT_LT(error / (64.0 * 64.0 * 3.0), 4.0) << "mean error per channel, in 0..255";
    fs::remove_all(dir.parent_path());
}

} // namespace Zint::Test

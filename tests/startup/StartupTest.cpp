// Runs the QuorinEditor program on a temporary game folder with its own profile and checks the
// start-up steps in its log, in order, and the profile written back on exit.
#include "SampleEffectObject.h"
#include "SampleEffects.h"
#include "SampleGame.h"
#include "SampleLevel.h"
#include "SampleModels.h"
#include "SampleSounds.h"

#include "EffectSystem/tests/ZefWriter.h"
#include "Kernel/VScriptSave.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"
#include "Visibility/Camera.h"
#include "World/AI/ZoneManager.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/RenderView.h"

#include "Platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct EditorRun {
    fs::path root;
    fs::path bin, game, config, docs;

    EditorRun()
    {
        std::string tmpl = (fs::temp_directory_path() / "zint_startup_XXXXXX").string();
        root = mkdtemp(tmpl.data());
        bin = root / "bin";
        game = root / "game";
        config = root / "config";
        docs = root / "docs";
        for (const fs::path& p : {bin, game, config, docs})
            fs::create_directories(p);
        // A copy of the program, so its log lands in this run's own folder.
        fs::copy_file(QUORIN_EDITOR_BINARY, bin / "QuorinEditor");
    }
    ~EditorRun() { fs::remove_all(root); }

    std::string ProfilePath() const { return (config / "MorvaneGames/Quorin2Tools/QuorinEditor.ini").string(); }

    // The game folder, and a sound device that plays nothing unless a test names another.
    void SetGameDir(const std::string& dir, const char* soundDevice = "none") const
    {
        Zint::Profile profile;
        profile.Open(ProfilePath());
        ASSERT_TRUE(profile.WriteString("ConVars", "g_gamedir", dir.c_str()));
        ASSERT_TRUE(profile.WriteString("ConVars", "g_sounddevice", soundDevice));
    }

    // The sample game with its level as the game folder. Without an editor folder the sample's sound
    // object finds no editor model; that load warning is logged, not shown in a list that would take
    // a session's lines.
    void UseSampleGame() const
    {
        std::string error;
        ASSERT_TRUE(Zint::WriteSampleGame(game.string(), error)) << error;
        ASSERT_TRUE(Zint::WriteSampleLevel((game / "Sample.qlp").string(), error)) << error;
        SetGameDir(game.string() + "/");
        Zint::Profile profile;
        profile.Open(ProfilePath());
        ASSERT_TRUE(profile.WriteString("ConVars", "e_showwarnings", "0"));
    }

    // Runs the program in the folder `cwd` (this run's root when empty), standard input closed
    // unless `args` name a console file.
    int Run(const fs::path& cwd = {}, const std::string& args = {}) const
    {
        // The editor never shuts the file system down, so Arkive's archive list lives until the
        // process ends; a leak checker is told so.
        std::ofstream(root / "lsan.supp") << "leak:VFS_AddResourceFile\n";
        // No display: the program runs headless even where the tests run on a desktop.
        const std::string command = "cd '" + (cwd.empty() ? root : cwd).string() + "' && env DISPLAY= WAYLAND_DISPLAY= LSAN_OPTIONS=suppressions='" +
                                    (root / "lsan.supp").string() + "' XDG_CONFIG_HOME='" + config.string() + "' XDG_DOCUMENTS_DIR='" +
                                    docs.string() + "' '" + (bin / "QuorinEditor").string() + "' " + args + " </dev/null 2>'" +
                                    (root / "stderr.txt").string() + "'";
        return std::system(command.c_str());
    }

    // What the last run wrote to standard error.
    std::string Errors() const
    {
        std::ifstream in(root / "stderr.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<std::string> Log() const
    {
        std::ifstream in(bin / "editor.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// Each expected text must appear in a later line than the one before it.
void ExpectInOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    size_t at = 0;
    for (const std::string& want : expected) {
        while (at < log.size() && log[at].find(want) == std::string::npos)
            ++at;
        ASSERT_LT(at, log.size()) << "missing, or out of order: " << want;
        ++at;
    }
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

} // namespace

TEST(EditorStartup, RunsEachStepOnTheSampleGameAndSavesTheProfile)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleSounds(run.game.string(), error)) << error;
    fs::copy_file(run.game / "data.vfs", run.game / "more.vfs");
    fs::create_directory(run.game / "folder.vfs"); // a folder is not an archive
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "samples/game/Shaders", run.game / "Shaders", fs::copy_options::recursive);
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive); // the bundled editor folder
    fs::create_directories(run.bin / "Scripts");
    fs::copy_file(run.game / "Scripts" / "AIJob.zintvs", run.bin / "Scripts" / "AIJob.zintvs");
    const std::string gameDir = run.game.string() + "/";
    run.SetGameDir(gameDir);

    ASSERT_EQ(run.Run(), 0);
    const std::vector<std::string> log = run.Log();
    ASSERT_FALSE(log.empty());
    ExpectInOrder(log, {
                           "--------------------------------------------------------------------------------",
                           " File created on ",
                           "Editor directory: " + run.bin.string() + "/",
                           "Profile: " + run.ProfilePath(),
                           "Console variables loaded, g_gamedir: " + gameDir,
                           "Path alias textures: " + gameDir + "Textures\\",
                           "Path alias scripts: " + gameDir + "Scripts\\",
                           "Engine config loaded: " + gameDir + "engine.zintvs",
                           "Path alias editor: " + run.bin.string() + "/",
                           "Path alias game: " + gameDir,
                           "Path alias shadercache: " + run.docs.string() + "/My Games\\Quorin_2\\",
                           "Models path: " + gameDir + "Models\\",
                           "Render server ready, view ",
                           "Timer started, collision tables filled",
                           "Overlay server ready, font 0: Tahoma 8",
                           "COM: not built, skipped",
                           "Sound device: No Output, 44100 Hz, 2 channels",
                           "Sound started: engine 2, device -2; game:Sounds\\basesoundsfx.zintvs loaded",
                           "Virtual file system ready, resource root: " + gameDir,
                           "Prefab database and poly shapes: ",
                           "AI jobs: 8 job templates",
                           "AI anchors: 2 anchor types, 1 fire-point classes",
                           "Physics templates: 2 templates, 2 materials",
                           "Sound presets: 31 reverbs, 5 curves",
                           "Importers: Zint Level (*.ZLF)",
                           "Shader list loaded: 1 effects",
                           "Script manager ready",
                           "Start-up done",
                           "Console input: standard input",
                           "Console variables saved: " + run.ProfilePath(),
                           "Editor closed",
                       });
    const std::string all = Joined(log);
    EXPECT_NE(all.find("Adding resource file: " + gameDir + "data.vfs"), std::string::npos) << all;
    EXPECT_NE(all.find("Adding resource file: " + gameDir + "more.vfs"), std::string::npos) << all;
    EXPECT_EQ(all.find("folder.vfs"), std::string::npos) << all;
    EXPECT_EQ(all.find("Failed to load engine config"), std::string::npos) << all;
    // The only warnings: the shared shader parameters of the World's render path that the sample
    // game's shader set does not declare.
    for (const std::string& line : log)
        if (line.find("WARNING") != std::string::npos)
            EXPECT_EQ(line.rfind("WARNING: Failed to find ", 0), 0u) << line;

    // Archived variables were written back, the stored one kept.
    Zint::Profile profile;
    ASSERT_TRUE(profile.Open(run.ProfilePath()));
    EXPECT_EQ(profile.GetString("ConVars", "g_gamedir"), gameDir);
    EXPECT_EQ(profile.GetString("ConVars", "r_camspeed"), "30.000000");
    EXPECT_EQ(profile.GetString("ConVars", "e_scriptsdir"), "editor:Scripts\\");
    EXPECT_EQ(profile.GetString("ConVars", "g_sounddevice"), "none") << "the word is written back as a word";
    EXPECT_FALSE(profile.HasEntry("ConVars", "r_fog"));
}

// The default sound device through the real sound library: where it does not open (a machine without
// a sound card) the editor's own warning is the only report, and nothing from the libraries under
// it reaches standard error.
TEST(EditorStartup, ASoundDeviceThatDoesNotOpenIsReportedOnceAndQuietly)
{
    EditorRun run;
    run.UseSampleGame();
    run.SetGameDir(run.game.string() + "/", "default");
    ASSERT_EQ(run.Run(), 0);
    const std::string log = Joined(run.Log());
    if (log.find("Sound started") != std::string::npos)
        GTEST_SKIP() << "this machine has a sound device";
    EXPECT_NE(log.find("WARNING: Failed to initialize sound device"), std::string::npos) << log;
    const std::string errors = run.Errors();
    EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AL lib"), std::string::npos) << errors;
}

TEST(EditorStartup, MissingEngineConfigIsReportedAndStartUpGoesOn)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    fs::remove(run.game / "engine.zintvs");
    const std::string gameDir = run.game.string() + "/";
    run.SetGameDir(gameDir);

    ASSERT_EQ(run.Run(), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {
                           "Console variables loaded, g_gamedir: " + gameDir,
                           "Failed to load engine config",
                           "Path alias game: " + gameDir,
                           "Adding resource file: " + gameDir + "data.vfs",
                           "Start-up done",
                       });
    EXPECT_EQ(Joined(log).find("Path alias textures"), std::string::npos);
}

TEST(EditorStartup, CorruptEngineConfigWarnsAndFails)
{
    EditorRun run;
    std::ofstream(run.game / "engine.zintvs", std::ios::binary) << std::string("ZTVS\x00\x02\x00\x00garbage", 15);
    const std::string gameDir = run.game.string() + "/";
    run.SetGameDir(gameDir);
    ASSERT_EQ(run.Run(), 0);
    ExpectInOrder(run.Log(), {
                                 "WARNING: Corrupt vscript file <" + gameDir + "engine.zintvs>",
                                 "Failed to load engine config",
                                 "Start-up done",
                             });
}

// A profile that does not read whole (no section header, a folder in its place) is named with what
// was kept, and the engine config's failure says where the game folder came from.
TEST(EditorStartup, AProfileThatDidNotReadIsNamedWithWhatWasKept)
{
    const struct {
        const char* what;
        bool folder;
        std::vector<std::string> expected;   // after the profile's path
    } cases[] = {
        {"header-less", false,
         {"> did not read whole: 2 line(s) from line 1 are not entries of a [section] and were skipped (they stay in "
          "the file); the settings they hold keep their defaults",
          "Failed to load engine config <engine.zintvs>: g_gamedir <> is the default: the profile <"}},
        {"a folder", true,
         {">: Is a directory; every setting keeps its default",
          "Failed to load engine config <engine.zintvs>: g_gamedir <> is the default: the profile <"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorRun run;
        fs::create_directories(fs::path(run.ProfilePath()).parent_path());
        if (c.folder)
            fs::create_directories(run.ProfilePath());
        else
            std::ofstream(run.ProfilePath()) << "g_gamedir=" << run.game.string() << "/\ng_sounddevice=none\n";
        ASSERT_EQ(run.Run(run.docs), 0);
        const std::string warning = c.folder ? "WARNING: Failed to read the profile <" : "WARNING: The profile <";
        ExpectInOrder(run.Log(), {
                                     warning + run.ProfilePath() + c.expected[0],
                                     c.expected[1] + run.ProfilePath() + "> holds no g_gamedir in [ConVars]",
                                     "Start-up done",
                                 });
        if (!c.folder) {
            // The lines that did not read are still there for the user to mend.
            std::ifstream in(run.ProfilePath());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text.rfind("g_gamedir=" + run.game.string() + "/\ng_sounddevice=none\n", 0), 0u) << text;
        }
    }
}

// A location whose values are numbers, not texts, is passed over with a warning in words that names
// the file; the other locations are taken and no check of the reader fails.
TEST(EditorStartup, EngineConfigLocationsThatAreNotTextsAreWarnedAbout)
{
    EditorRun run;
    Zint::VScriptSave root;
    root.InitRoot();
    Zint::VScriptSave* locations = root.AddBlock("Locations");
    Zint::VScriptSaveKey* numbers = locations->AddKey("location");
    numbers->AddInt(7);
    numbers->AddInt(8);
    Zint::VScriptSaveKey* good = locations->AddKey("location");
    good->AddString("textures");
    good->AddString("Textures\\");
    const std::string gameDir = run.game.string() + "/";
    ASSERT_TRUE(root.Save((gameDir + "engine.zintvs").c_str()));
    run.SetGameDir(gameDir);
    ASSERT_EQ(run.Run(), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {
                           "WARNING: Engine config <" + gameDir + "engine.zintvs>: a location's alias or folder is not a text",
                           "Path alias textures: " + gameDir + "Textures\\",
                           "Engine config loaded: " + gameDir + "engine.zintvs",
                       });
    EXPECT_EQ(Joined(log).find("Assertion failed"), std::string::npos) << Joined(log);
}

TEST(EditorStartup, FirstRunWithoutProfileCreatesIt)
{
    EditorRun run;
    // No profile: g_gamedir is empty, so the game folder is the working directory (empty here).
    ASSERT_EQ(run.Run(run.docs), 0);
    ExpectInOrder(run.Log(), {
                                 "Console variables loaded, g_gamedir: ",
                                 "Failed to load engine config",
                                 "Virtual file system ready, resource root: ",
                                 "Start-up done",
                                 "Console variables saved: " + run.ProfilePath(),
                             });
    Zint::Profile profile;
    ASSERT_TRUE(profile.Open(run.ProfilePath()));
    EXPECT_EQ(profile.GetString("ConVars", "g_gameprofiles"), "My Games\\Quorin_2");
    EXPECT_EQ(profile.GetString("ConVars", "g_gamedir", "?"), "");
}

TEST(EditorStartup, ConsoleFileRunsCommandsAndScriptLinesThenCloses)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    const std::string gameDir = run.game.string() + "/";
    run.SetGameDir(gameDir);
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "# a session\ncon getv g_gamedir\n$ print(6 * 7)\nlua print(\"from \" .. \"script\")\nnot a line\ncon OptimizeAnim\ncon veg_paintseed 77\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    ExpectInOrder(run.Log(), {
                                 "Start-up done",
                                 "Console input: " + input.string(),
                                 "g_gamedir = \"" + gameDir + "\"",
                                 "42",
                                 "from script",
                                 "Not enough params, use: OptimizeAnim <source folder>",
                                 "WARNING: 2 console lines failed",
                                 "Editor closed",
                             });
}

TEST(EditorStartup, ConvertNormalsOverAFolderCountsTheMapsWithCompanions)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path maps = run.root / "maps" / "rock";
    fs::create_directories(maps);
    // 8 x 8 32-bit TGA images; "c.tga" has no ".vda" companion and is left out.
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 0x28};
    for (int i = 0; i < 64; ++i)
        tga += std::string{char(i * 4), char(128), char(255 - i * 4), char(255)};
    for (const char* name : {"a.tga", "a.tga.vda", "b.tga", "b.tga.vda", "c.tga"})
        std::ofstream(maps / name, std::ios::binary) << tga;
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con ConvertNormals \"" << (run.root / "maps").string() << "/*.tga\" 3dc\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Converting [1/2] : ", "Converting [2/2] : ", "Converted 2 normal maps..", "Editor closed"});
    EXPECT_NE(Joined(log).find("a.tga.. (3dc)"), std::string::npos) << Joined(log);
    EXPECT_TRUE(fs::exists(maps / "a.3dc"));
    EXPECT_TRUE(fs::exists(maps / "b.3dc"));
    EXPECT_FALSE(fs::exists(maps / "c.3dc"));
}

// The Tools menu's two normal-map commands: the chosen files, then every BMP file of the game's textures
// folder, the converted ones (now DDS inside) and other files left alone.
TEST(EditorStartup, ConvertNormalMapCommandsKeepTheSourceAndConvert)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path textures = run.game / "textures";
    fs::create_directories(textures / "sub.bmp");   // a folder is not a file
    // An 8 x 8 24-bit BMP, bottom-up rows.
    std::string bmp = "BM";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { bmp += char(v); bmp += char(v >> 8); };
    u32(54 + 192), u32(0), u32(54), u32(40), u32(8), u32(8), u16(1), u16(24), u32(0), u32(192), u32(2835), u32(2835),
        u32(0), u32(0);
    for (int i = 0; i < 64; ++i)
        bmp += std::string{char(255), char(i * 4), char(128)};
    const fs::path chosen = run.root / "chosen.bmp";
    for (const fs::path& file : {chosen, textures / "auto.bmp"})
        std::ofstream(file, std::ios::binary) << bmp;
    std::ofstream(textures / "note.txt") << "not an image";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "cmd 33007\nanswer " << chosen.string() << "\ncmd 33015\ncmd 33015\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0) << Joined(run.Log());
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Converted: " + chosen.string() + "..", "Converted: ", "Editor closed"});
    const std::string all = Joined(log);
    EXPECT_EQ(all.find("WARNING", all.find("Console input: ")), std::string::npos) << all;
    // The second auto run finds only DDS images inside the BMP names and converts nothing.
    size_t converted = 0;
    for (size_t at = all.find("Converted: "); at != std::string::npos; at = all.find("Converted: ", at + 1))
        ++converted;
    EXPECT_EQ(converted, 2u) << all;
    for (const fs::path& file : {chosen, textures / "auto.bmp"}) {
        std::ifstream vda(file.string() + ".vda", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(vda), {}), bmp) << file;
        std::ifstream dds(file, std::ios::binary);
        char magic[4] = {};
        dds.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "DDS ") << file;
    }
}

TEST(EditorStartup, LevelThatFailsToOpenLeavesTheEditorRunning)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path broken = run.root / "Broken.qlp";
    std::ofstream(broken, std::ios::binary) << "not a level";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con getv e_showwarnings\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + broken.string() + "'"), 0);
    // The load's warnings are shown in their list, whose run takes the console's lines meanwhile.
    ExpectInOrder(run.Log(), {
                                 "Start-up done",
                                 "WARNING: Unrecognized project ident <" + broken.string() + ">",
                                 "WARNING: Failed to load level <" + broken.string() + ">",
                                 "e_showwarnings = true",
                                 "Editor closed",
                             });
}

TEST(EditorStartup, ConsoleOpensTheSampleLevelAndWritesAScreenshot)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleLevel((run.game / "Sample.qlp").string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path shot = run.root / "shot.png", copy = run.root / "copy.qlp";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "screenshot " << shot.string() << "\ncon save_level " << copy.string() << "\nanswer no\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    ExpectInOrder(run.Log(), {
                                 "Start-up done",
                                 "Level loaded: " + (run.game / "Sample.qlp").string(),
                                 "Screenshot: " + shot.string(),
                                 "Level saved: " + copy.string(),
                                 "Console variables saved",
                                 "Editor closed",
                             });
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_GT(fs::file_size(shot), 100u);
    EXPECT_TRUE(fs::exists(copy));
}

// The Display tab's "Terrain" switch in the real program: unchecked, the view's picture loses the
// terrain (many pixels change); checked again, the first picture comes back.
TEST(EditorStartup, UncheckingTheTerrainSwitchTakesTheTerrainOutOfTheScreenshot)
{
    EditorRun run;
    const fs::path source = ZINT_SOURCE_DIR;
    fs::copy(source / "samples/game", run.game, fs::copy_options::recursive);
    fs::copy(source / "editor", run.bin, fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const fs::path level = run.game / "Levels/Sample.qlp";
    const fs::path with = run.root / "with.png", without = run.root / "without.png", again = run.root / "again.png";
    const fs::path input = run.root / "session.txt";
    // Without the effects: the camp fire's particles move with the clock.
    std::ofstream(input) << "size 320 240\ncon open_level " << level.string()
                         << "\ncon setv r_effects 0\nlua redraw = 1\nscreenshot " << with.string()
                         << "\nselect 1000 Display\ncheck Render Properties/1009 0\nscreenshot " << without.string()
                         << "\ncheck Render Properties/1009 1\nscreenshot " << again.string() << "\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    ExpectInOrder(run.Log(), {"Level loaded: ", "Screenshot: " + with.string(), "Screenshot: " + without.string(),
                              "Screenshot: " + again.string(), "Editor closed"});
    EXPECT_EQ(Joined(run.Log()).find("console lines failed"), std::string::npos) << Joined(run.Log());
    std::string error;
    std::vector<uint32_t> a, b, c;
    UINT w = 0, h = 0;
    ASSERT_TRUE(Zint::D3D9::ReadPng(with.string(), a, w, h, &error)) << error;
    ASSERT_TRUE(Zint::D3D9::ReadPng(without.string(), b, w, h, &error)) << error;
    ASSERT_TRUE(Zint::D3D9::ReadPng(again.string(), c, w, h, &error)) << error;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    size_t changed = 0, back = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        changed += a[i] != b[i];
        back += a[i] != c[i];
    }
    EXPECT_GT(changed, a.size() / 10) << "the terrain covers a good part of the picture";
    // The terrain's part is back (a little slack for what else may change from frame to frame).
    EXPECT_LT(back * 5, changed) << back << " of " << changed << " pixels differ after the terrain is back";
}

// The sample game as it is shipped, with the editor folder beside the program: its level opens without
// a warning line, and closing it unedited asks nothing.
TEST(EditorStartup, ShippedSampleLevelOpensWithoutAWarning)
{
    EditorRun run;
    const fs::path source = ZINT_SOURCE_DIR;
    fs::copy(source / "samples/game", run.game, fs::copy_options::recursive);
    fs::copy(source / "editor", run.bin, fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const fs::path level = run.game / "Levels/Sample.qlp", shot = run.root / "shot.png";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "size 160 120\ncon open_level " << level.string() << "\nscreenshot " << shot.string() << "\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Start-up done", "Level loaded: " + level.string(), "Screenshot: " + shot.string(), "Editor closed"});
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
        EXPECT_EQ(line.find("Save changes"), std::string::npos) << line;
    }
}

// A level away from its game folder's files opens with load warnings; the session ends while their
// list is still open. The editor closes cleanly: the level's terrain lightmap is given back once, while
// the render server lives (a leak checker or a double free would end the run with an error).
TEST(EditorStartup, SessionEndingOnTheLoadWarningsClosesCleanly)
{
    EditorRun run;
    const fs::path source = ZINT_SOURCE_DIR;
    fs::copy(source / "samples/game", run.game, fs::copy_options::recursive);
    fs::copy(source / "editor", run.bin, fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    fs::create_directories(run.root / "moved");
    const fs::path level = run.root / "moved/Sample.qlp";
    fs::copy_file(run.game / "Levels/Sample.qlp", level);
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "size 160 120\ncon open_level " << level.string() << "\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0) << run.Errors();
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Start-up done", "Level loaded: " + level.string(), "Editor closed"});
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Texture leak found"), std::string::npos) << line;
    EXPECT_NE(Joined(log).find("WARNING: Can't open cube texture"), std::string::npos) << "the load warns";
}

TEST(EditorStartup, SampleLevelSoundPlaysThroughTheLoopbackDevice)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleSounds(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleLevel((run.game / "Sample.qlp").string(), error)) << error;
    run.SetGameDir(run.game.string() + "/", "loopback");
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con setv s_report_sound 1\ncon open_level " << (run.game / "Sample.qlp").string()
                         << "\ncon render_sound 300\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {
                           "Sound device: Loopback, 44100 Hz, 2 channels",
                           "Start-up done",
                           "IXAudio2SourceVoice::Create <Sounds\\Ambient\\hum.wav>",
                           "Load sound <Sounds\\Ambient\\hum.wav>",
                           "IXAudio2SourceVoice::Start <Sounds\\Ambient\\hum.wav>",
                           "SoundObject::ReStartSoundEffect <0x",
                           "Level loaded: ",
                           "Sound rendered: 13230 frames, peak ",
                           "SoundManager::StopSoundEffect <0x",
                           "Editor closed",
                       });
    for (const std::string& line : log)
        if (line.rfind("Sound rendered: ", 0) == 0) {
            const double rms = std::atof(line.substr(line.find("rms ") + 4).c_str());
            EXPECT_GT(rms, 0.02) << line << ": the hum is heard";
        }
}

TEST(EditorStartup, BufferBackEndPlaysTheSampleSoundAndAStream)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleSounds(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleLevel((run.game / "Sample.qlp").string(), error)) << error;
    run.SetGameDir(run.game.string() + "/", "loopback");
    {
        Zint::Profile profile;
        profile.Open(run.ProfilePath());
        ASSERT_TRUE(profile.WriteString("ConVars", "g_soundengine", "1"));
    }
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con open_level " << (run.game / "Sample.qlp").string()
                         << "\ncon sound_stream game:Sounds\\Ambient\\birds.wav loop\ncon render_sound 300\ncon render_sound 500"
                            "\ncon sound_stream\ncon sound_stream stop\ncon sound_stream game:Sounds\\none.ogg\ncon render_sound 500\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {
                           "Sound device: Loopback, 44100 Hz, 2 channels",
                           "Sound started: engine 1, device -3",
                           "Start-up done",
                           "Level loaded: ",
                           "Stream playing <",
                           "Sound rendered: 13230 frames, peak ",
                           "Sound rendered: 22050 frames, peak ",
                           "Stream <",
                           "Stream closed",
                           "sound_stream: cannot stream <game:Sounds\\none.ogg> (engine 1): no such file",
                           "Sound rendered: 22050 frames, peak ",
                           "Editor closed",
                       });
    std::vector<double> rms;
    for (const std::string& line : log)
        if (line.rfind("Sound rendered: ", 0) == 0)
            rms.push_back(std::atof(line.substr(line.find("rms ") + 4).c_str()));
    // The stream starts after its 0.3 s lead.
    ASSERT_EQ(rms.size(), 3u);
    EXPECT_GT(rms[0], 0.005) << "the hum is heard";
    EXPECT_GT(rms[1], 1.2 * rms[2]) << "the stream adds to the hum";
    EXPECT_GT(rms[2], 0.005) << "the hum plays on without the stream";
}

TEST(EditorStartup, SoundDeviceThatFailsLeavesTheEditorRunningSilent)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/", "99");
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con render_sound 50\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    ExpectInOrder(run.Log(), {
                                 "Error: Can't get device 99",
                                 "WARNING: Failed to initialize sound device",
                                 "WARNING: Failed to initialize sound",
                                 "Start-up done",
                                 "render_sound: the sound device is not the loopback device",
                                 "Editor closed",
                             });
}

// Export to Game on the shipped sample level: the mission file pair lands in the game folder's
// "Levels/Sample/" folder, and qwddump lists its chunks and checks it against its side file; Pack
// Lightmaps to Game runs from the menu.
TEST(EditorStartup, ConsoleExportsTheSampleMissionAndQwddumpListsItsChunks)
{
    EditorRun run;
    const fs::path source = ZINT_SOURCE_DIR;
    fs::copy(source / "samples/game", run.game, fs::copy_options::recursive);
    fs::copy(source / "editor", run.bin, fs::copy_options::recursive);
    fs::remove_all(run.bin / "Lightmaps");   // the sample's baked lightmaps: the packing has tests of its own
    run.SetGameDir(run.game.string() + "/");
    const fs::path level = run.game / "Levels/Sample.qlp", input = run.root / "session.txt";
    // A small view keeps the frames drawn while the session runs cheap; "ok" closes the message list.
    // Two new waypoints joined to each other give the mission its waypoint network.
    std::ofstream(input) << "size 160 120\ncon open_level " << level.string() << "\n"
                         << "$ a = create('waypoint', {x = 0, y = 0, z = 0})\n"
                         << "$ b = create('waypoint', {x = 10, y = 0, z = 0})\n"
                         << "$ GenerateFreebox({a, b})\n$ ConnectWaypoints({a, b})\n"
                         << "cmd &Export to Game...\nanswer ok\ncmd Pack Lightmaps to Game..\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    // Without the lightmaps' images packing finds nothing to pack.
    ExpectInOrder(log, {"Level loaded: " + level.string(), "Export to game mission: Sample", "Finished exporting...",
                        "No lightmaps to pack..", "Editor closed"});
    EXPECT_EQ(Joined(log).find("console lines failed"), std::string::npos) << Joined(log);
    EXPECT_EQ(Joined(log).find("Can't load anchors zintvs ai file"), std::string::npos) << Joined(log);
    const fs::path mission = run.game / "Levels/Sample/Sample.QWD";
    ASSERT_TRUE(fs::exists(mission)) << Joined(log);
    ASSERT_TRUE(fs::exists(mission.string() + ".meta"));

    const fs::path listing = run.root / "qwddump.txt";
    ASSERT_EQ(std::system(("'" + std::string(QWDDUMP_BINARY) + "' '" + mission.string() + "' > '" + listing.string() + "'").c_str()), 0);
    std::ifstream in(listing);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ExpectInOrder(lines, {"QNWD version 0x100", "PROP at 8", "MISS at", "BRSH at", "ACLS at", "AI   at", "TAGP at",
                          "WAYP at", "PHSC at", "side file: "});
}

TEST(EditorStartup, ConsoleWritesLightmapCoverageAndTheFilterLookupOfTheSampleLevel)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleLevel((run.game / "Sample.qlp").string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path terrain = run.root / "terrain.tga", slab = run.root / "slab.tga", lookup = run.root / "lut.tga";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con lightmap_coverage terrain " << terrain.string() << "\ncon lightmap_coverage Slab01 "
                         << slab.string() << "\ncon lightmap_coverage Nothing " << slab.string()
                         << "\ncon CreateFilterLookup " << lookup.string() << " 8\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    // The terrain's 600 units cover a small square of its lightmap under the default mapping; the slab's
    // six sides each cover an inset cell of a 3 x 3 grid of its 128 x 128 lightmap.
    ExpectInOrder(log, {
                           "Level loaded: " + (run.game / "Sample.qlp").string(),
                           "Lightmap coverage of <terrain>: ",
                           "Lightmap coverage of <Slab01>: ",
                           "lightmap_coverage: no brush <Nothing>",
                           "Lookup table <" + lookup.string() + "> generated..",
                           "Editor closed",
                       });
    ASSERT_TRUE(fs::exists(slab)) << Joined(log);
    EXPECT_EQ(fs::file_size(slab), 18u + 128u * 128u * 3u);
    ASSERT_TRUE(fs::exists(terrain));
    EXPECT_EQ(fs::file_size(terrain), 18u + 256u * 256u * 3u);
    ASSERT_TRUE(fs::exists(lookup));
    EXPECT_EQ(fs::file_size(lookup), 18u + 64u * 8u * 3u);
    for (const std::string& line : log)
        if (line.find("Lightmap coverage of <terrain>") != std::string::npos) {
            int covered = 0, lumels = 0;
            ASSERT_EQ(std::sscanf(line.substr(line.find(':') + 1).c_str(), " %d of %d", &covered, &lumels), 2) << line;
            EXPECT_EQ(lumels, 256 * 256);
            EXPECT_GT(covered, 200);
            EXPECT_LT(covered, 400);
        } else if (line.find("Lightmap coverage of <Slab01>") != std::string::npos) {
            int covered = 0, lumels = 0;
            ASSERT_EQ(std::sscanf(line.substr(line.find(':') + 1).c_str(), " %d of %d", &covered, &lumels), 2) << line;
            EXPECT_EQ(lumels, 128 * 128);
            EXPECT_GT(covered, lumels * 3 / 10);
            EXPECT_LT(covered, lumels * 45 / 100);
        }
}

// The shipped sample baked again through the editor with the sample's seed: F9 (occlusion maps in place
// of the lightmaps, then the lamp's shadow masks), the full brush bake and the terrain's lightmap, each
// answered with Render. The log lists every file as it is put into view, no bake warns, and the view
// shows the brushes' and the terrain's lightmaps (the crates' and columns' shadows across the slab).
TEST(EditorStartup, ConsoleBakesTheSampleLevelsLightmapsAndShowsThem)
{
    EditorRun run;
    const fs::path source = ZINT_SOURCE_DIR;
    fs::copy(source / "samples/game", run.game, fs::copy_options::recursive);
    fs::copy(source / "editor", run.bin, fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const fs::path level = run.game / "Levels/Sample.qlp", shot = run.root / "baked.png";
    const fs::path input = run.root / "session.txt";
    // The view is drawn at every pump of the progress window: while the bakes run it is small. The camp
    // fire's particles move with the clock: the picture is taken without them.
    std::ofstream(input) << "size 32 24\ncon open_level " << level.string()
                         << "\ncon setv l_bakeseed 1\n"
                            "answer OK\ncmd 32867\n"
                            "answer OK\ncmd 32863\n"
                            "answer OK\ncmd 32870\n"
                            "size 320 240\ncon setv r_effects 0\nlua redraw = 1\nscreenshot "
                         << shot.string() << "\nanswer no\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    SCOPED_TRACE(Joined(log));
    // Each bake reloads what it wrote: F9's occlusion maps and shadow masks, the lightmaps, the terrain's.
    const std::string folder = "Reload texture: " + (run.bin / "Lightmaps").string() + "\\Sample\\";
    std::vector<std::string> expected = {"Level loaded: " + level.string()};
    for (const char* file : {"Ground", "Walls01", "Walls02", "Lamp01_Slab01_SM", "Lamp01_Column01_SM", "Lamp01_Column02_SM",
                             "Ground", "Walls01", "Walls02"})
        expected.push_back(folder + file + ".tga");
    for (const std::string& line : {"Reload texture: " + (run.game / "SampleTerrain.tga").string(),
                                    "Screenshot: " + shot.string(), std::string("Editor closed")})
        expected.push_back(line);
    ExpectInOrder(log, expected);
    EXPECT_EQ(Joined(log).find("WARNING"), std::string::npos);
    EXPECT_EQ(Joined(log).find("console lines failed"), std::string::npos);
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(Zint::D3D9::ReadPng(shot.string(), pixels, w, h, &error)) << error;
    Zint::D3D9::Testing::ExpectGolden("tests/startup/golden/sample_baked_lightmaps.png", pixels, w, h);
}

// The default table made by the console command, converted by "Make table postfilter lookup..": a
// 16 x 16 x 16 volume DDS beside it whose texel (x, y, z) holds the table's x, y and z.
TEST(EditorStartup, FilterLookupTableConvertsToAVolume)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path table = run.root / "lut.tga", volume = run.root / "lut.dds";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con CreateFilterLookup " << table.string() << " 16\ncmd 32933\nanswer " << table.string()
                         << "\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Lookup table <" + table.string() + "> generated..",
                        "Post filter lookup converted (" + volume.string() + ")..", "Editor closed"});
    EXPECT_EQ(Joined(log).find("Invalid pixel for fill"), std::string::npos);
    std::ifstream in(volume, std::ios::binary);
    const std::string dds{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(dds.size(), 128u + 16u * 16u * 16u * 4u);
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, dds.data() + at, 4); return v; };
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    EXPECT_EQ(u32(24), 16u);                      // depth
    EXPECT_EQ(u32(112), 0x200000u);               // a volume
    const float step = 255.0f / 15.0f;
    for (const auto& [x, y, z] : {std::tuple{0, 0, 0}, std::tuple{15, 15, 15}, std::tuple{1, 2, 3}, std::tuple{14, 5, 9}}) {
        const uint32_t texel = u32(128 + 4 * size_t((z * 16 + y) * 16 + x));
        EXPECT_EQ(texel, 0xFF000000u | uint32_t(float(x) * step) << 16 | uint32_t(float(y) * step) << 8 |
                             uint32_t(float(z) * step))
            << x << "," << y << "," << z;
    }
}

// File > Properties: the grid shows each variable as its row converts it, and each edit goes into the
// variable at once; "Game..." browses for a folder and keeps a single trailing separator.
TEST(EditorStartup, EditorPropertiesEditTheConsoleVariablesAtOnce)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    const fs::path other = run.root / "other";
    fs::create_directories(other);
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "con setv r_cameradist 1500\ncon setv g_sounddevice -1\ncmd 32775\ndump\n"
                         << "set 10000 Editor properties/CameraViewDistance=120\n"
                         << "set 10000 Editor properties/SoundDevice=0\n"
                         << "set 10000 Editor properties/GizmoLabels=0\n"
                         << "set 10000 Directories/Models=Meshes\\\n"
                         << "set 10000 Directories/Game...\nanswer cancel\n"
                         << "click 1\ncon getv r_cameradist\ncon getv g_sounddevice\ncon getv e_gizmotext\n"
                         << "con getv g_modelsdir\ncon getv g_gamedir\n"
                         << "cmd 32775\nset 10000 Directories/Game...\nanswer " << other.string() << "\nclick 1\n"
                         << "con getv g_gamedir\n"
                         << "cmd 32775\nset 10000 Editor properties/SoundDevice=loopback\nclick 1\ncon getv g_sounddevice\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    const std::string all = Joined(log);
    ExpectInOrder(log, {"r_cameradist = 1200", "g_sounddevice = 0", "e_gizmotext = false", "g_modelsdir = \"Meshes\\\"",
                        "g_gamedir = \"" + run.game.string() + "/\"", "g_gamedir = \"" + other.string() + "\\\"",
                        "g_sounddevice = loopback", "Editor closed"});
    EXPECT_EQ(all.find("1 console lines failed"), std::string::npos) << all;
}

TEST(EditorStartup, MissingConsoleFileIsReported)
{
    EditorRun run;
    ASSERT_EQ(run.Run({}, "-console '" + (run.root / "none.txt").string() + "'"), 0);
    ExpectInOrder(run.Log(), {"Start-up done", "WARNING: Failed to open console input <", "Editor closed"});
}

TEST(EditorStartup, ConsoleSetsALightsRowOnItsCommandPanelPageAndCtrlZTakesItBack)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path input = run.root / "session.txt";
    // The sample's point light comes first among its lights; its radius is 20.
    std::ofstream(input) << "$ lamp = find('light', 'name=Lamp01')[1]\n"
                            "$ select(lamp)\n"
                            "$ print('before ' .. lamp.Name .. ' ' .. lamp.Radius)\n"
                            "set PointLight Params/10000 Visibility/Radius=5\n"
                            "$ print('set ' .. lamp.Radius)\n"
                            "key Ctrl+Z\n"
                            "$ print('undone ' .. lamp.Radius)\n"
                            "click Objects/1012\n"
                            "$ print('selected ' .. table.getn(selection()))\n"
                            "answer no\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {
                           "Start-up done",
                           "Level loaded: " + (run.game / "Sample.qlp").string(),
                           "before Lamp01 20",
                           "set 5",
                           "undone 20",
                           "selected 0",   // a category button clears the selection
                           "Editor closed",
                       });
    EXPECT_EQ(Joined(log).find("console lines failed"), std::string::npos) << Joined(log);
}

// The Terrain tab in the real program: its section buttons make their pages, whose controls the
// session then works, and a stroke of the vertex paint tool is taken back with Ctrl+Z.
TEST(EditorStartup, ConsoleOpensTheTerrainTabAndWorksItsSections)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path input = run.root / "session.txt", out = run.root / "out.txt";
    std::ofstream(input) << "select 1000 Terrain\n"
                            "click Terrain Modifiers/1007\n"
                            "set Vertex Paint/1017 80\n"
                            "click Vertex Paint/1008\n"
                            "mouse left down 200 150\n"
                            "move 220 150\n"
                            "mouse left up 220 150\n"
                            "echo painted\n"
                            "key Ctrl+Z\n"
                            "click Terrain Modifiers/1008\n"
                            "dump\n"
                            "answer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "' > '" +
                              out.string() + "'"),
              0);
    std::ifstream in(out);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("painted"), std::string::npos) << all;
    EXPECT_NE(all.find("Modify Height"), std::string::npos) << all;
    EXPECT_NE(all.find("Displace"), std::string::npos) << all;
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
    EXPECT_EQ(Joined(run.Log()).find("console lines failed"), std::string::npos) << Joined(run.Log());
}

// The progress window of a long task in a console session: a script's progress dialog shows its texts
// as they change, and the session's "task" lines pause, resume and stop it while its loop runs.
TEST(EditorStartup, ConsoleDrivesTheProgressWindowOfALongTask)
{
    EditorRun run;
    const fs::path input = run.root / "session.txt", out = run.root / "out.txt";
    std::ofstream(input) << "lua progress_dialog.show(1) for i = 1, 4 do progress_dialog.status('Step ' .. i) "
                            "progress_dialog.persent(i * 25) if progress_dialog.is_stop_request() then "
                            "print('stopped at ' .. i) break end end\n"
                            "task click 1051\n"
                            "task click 1051\n"
                            "task click 1050\n"
                            "answer yes\n"
                            "echo after the task\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' > '" + out.string() + "'"), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ExpectInOrder(lines, {
                             "[task] opened",
                             "[task] status: Step 1",
                             "[task] 25%",
                             "[task] paused",
                             "[task] resumed",
                             "'Are you sure you wish to stop processing?' -> yes",
                             "[task] stopped",
                             "[task] closed",
                             "after the task",
                         });
    const std::string all = Joined(lines);
    EXPECT_EQ(all.find("Step 4"), std::string::npos) << all;
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
    ExpectInOrder(run.Log(), {"Start-up done", "stopped at ", "Editor closed"});
}

// The lightmap settings go into the level project and come back in a fresh editor.
TEST(EditorStartup, LightmapSettingsComeBackWithTheirProject)
{
    EditorRun run;
    const fs::path level = run.root / "Lit.qlp";
    const fs::path first = run.root / "first.txt", second = run.root / "second.txt";
    std::ofstream(first) << "con lightmap_settings Sun false\n"
                            "con lightmap_settings Photons 20000\n"
                            "con lightmap_settings SunDiffuseC 0.5 0.25 1\n"
                            "con save_level " << level.string() << "\nanswer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + first.string() + "'"), 0);
    ExpectInOrder(run.Log(), {"WARNING: LightmapRender key \"Photons\" 20000 is outside 1 to 9999; 9999 is used",
                              "Level saved: " + level.string()});
    ASSERT_TRUE(fs::exists(level));

    std::ofstream(second) << "con lightmap_settings\n";
    ASSERT_EQ(run.Run({}, "-console '" + second.string() + "' '" + level.string() + "'"), 0);
    ExpectInOrder(run.Log(), {"Level loaded: " + level.string(), "Sun false", "SunDiffuseC 0.5 0.25 1", "Photons 9999",
                              "Editor closed"});
}

// A level of the sample game's camp fire alone, seen from a few paces, so its frames are quick to draw.
bool WriteCampFireLevel(const std::string& path)
{
    Zint::World world;
    if (!world.RebuildQuadTree(2048.0f, 2048.0f, -100.0f, 400.0f, 64.0f))
        return false;
    world.AddLayer("Main");
    world.SetActiveViewByName("Perspective");
    Zint::Camera* camera = world.FindView("Perspective")->GetCamera();
    // Beyond the view's near plane of 100.
    const Zint::Vector3 eye{0.0f, 30.0f, -130.0f};
    Zint::Vector3 forward = Zint::Vector3{0.0f, 10.0f, 0.0f} - eye;
    forward.Normalize();
    Zint::Vector3 right = Zint::Vector3{0.0f, 1.0f, 0.0f}.Cross(forward);
    right.Normalize();
    camera->SetPosition(eye);
    camera->SetAxes(right, forward.Cross(right), forward);
    return Zint::PlaceSampleEffect(world, world.GetLayer(0), Zint::Vector3{0.0f, 0.0f, 0.0f}) &&
           world.SaveProject(path.c_str());
}

// The sample game's camp fire in the real program: drawn in the view (the picture with effects
// switched off differs from it in warm pixels), and reloaded by "Reload effects..." once its file
// changed while the editor runs. The session comes through a pipe, so the test can change the file
// between its lines.
TEST(EditorStartup, TheCampFireIsDrawnAndReloadedWhenItsFileChanges)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "samples/game/Shaders", run.game / "Shaders", fs::copy_options::recursive);
    ASSERT_TRUE(Zint::WriteSampleEffects(run.game.string(), error)) << error;
    ASSERT_TRUE(WriteCampFireLevel((run.game / "Sample.qlp").string()));
    // The editor's default shaders, beside the program as the build leaves them.
    fs::copy(fs::path(QUORIN_EDITOR_BINARY).parent_path() / "EditorModels", run.bin / "EditorModels", fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const fs::path with = run.root / "with.png", without = run.root / "without.png", pipe = run.root / "session";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    int status = -1;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        status = run.Run({}, "-console '" + pipe.string() + "' '" + (run.game / "Sample.qlp").string() + "'");
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    auto waiting = [&] { return !done && std::chrono::steady_clock::now() < until; };
    // The pipe opens for writing once the editor reads it (not at all should it end before).
    int fd = -1;
    while (fd < 0 && waiting()) {
        fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(fd, 0) << "the editor never read its session";
    fcntl(fd, F_SETFL, 0);
    auto say = [&](const std::string& lines) { EXPECT_EQ(write(fd, lines.data(), lines.size()), ssize_t(lines.size())); };
    say("screenshot " + with.string() + "\ncon setv r_effects 0\nlua redraw = 1\nscreenshot " + without.string() +
        "\ncon setv r_effects 1\n");
    // Once the pictures are taken, the effect file changes: a later write time, other contents.
    while (!fs::exists(without) && waiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const fs::path fire = run.game / "Scripts" / "Effects" / "CampFire.zef";
    const auto written = fs::last_write_time(fire);
    const std::vector<uint8_t> other = Zint::Zef::Write(Zint::Zef::SampleEffect());
    std::ofstream(fire, std::ios::binary).write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
    fs::last_write_time(fire, written + std::chrono::seconds(5));
    say("cmd Reload effects...\n");
    close(fd);
    editor.join();
    ASSERT_EQ(status, 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Level loaded: ", "LoadEffect: ", "Screenshot: " + with.string(), "Screenshot: " + without.string(),
                        "Reload effect: ", "Editor closed"});

    std::vector<uint32_t> a, b;
    UINT aw = 0, ah = 0, bw = 0, bh = 0;
    ASSERT_TRUE(Zint::D3D9::ReadPng(with.string(), a, aw, ah, &error)) << error;
    ASSERT_TRUE(Zint::D3D9::ReadPng(without.string(), b, bw, bh, &error)) << error;
    ASSERT_EQ(a.size(), b.size());
    int changed = 0, warm = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        ++changed;
        const int r = int(a[i] >> 16 & 0xFF), g = int(a[i] >> 8 & 0xFF), bl = int(a[i] & 0xFF);
        warm += r > bl + 8 && r >= g;
    }
    EXPECT_GT(changed, 500) << "the fire covers a patch of the picture";
    EXPECT_GT(warm, changed / 2) << "in the colours of a fire";
}

// A script's set of the camp fire's effect in the real program, its effects manager reading real
// files: one of eight particle systems (the most a definition holds) and one with a track of no keys
// load with their reports as through the property row, and Ctrl+Z brings the old path back; a file
// that does not load is an error that keeps the path. The saved level holds the last path set.
TEST(EditorStartup, AScriptSetOfAnEffectLoadsAsTheRowDoesAndCtrlZTakesItBack)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "samples/game/Shaders", run.game / "Shaders", fs::copy_options::recursive);
    ASSERT_TRUE(Zint::WriteSampleEffects(run.game.string(), error)) << error;
    ASSERT_TRUE(WriteCampFireLevel((run.game / "Sample.qlp").string()));
    fs::copy(fs::path(QUORIN_EDITOR_BINARY).parent_path() / "EditorModels", run.bin / "EditorModels", fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const auto put = [&](const char* name, const Zint::Zef::Effect& effect) {
        const std::vector<uint8_t> bytes = Zint::Zef::Write(effect);
        std::ofstream(run.game / "Scripts" / "Effects" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    Zint::Zef::Effect eight = Zint::Zef::SampleEffect();
    eight.nameId = 0x45494754;   // "EIGT"
    eight.systems.assign(8, eight.systems.front());
    put("eight.zef", eight);
    Zint::Zef::Effect empty = Zint::Zef::SampleEffect();
    empty.nameId = 0x454D5054;   // "EMPT"
    empty.systems.front().force = Zint::Zef::Track{};
    put("empty.zef", empty);

    const fs::path input = run.root / "session.txt", saved = run.root / "saved.qlp";
    std::ofstream(input) << "$ E = find('effect')[1]\n"
                         << "$ E.Effect = \"scripts:Effects\\\\eight.zef\"\n"
                         << "$ print('set: ' .. E.Effect)\n"
                         << "cmd 57643\n"
                         << "$ print('undone: ' .. E.Effect)\n"
                         << "$ E.Effect = \"scripts:Effects\\\\empty.zef\"\n"
                         << "$ print('set: ' .. E.Effect)\n"
                         << "$ E.Effect = \"scripts:Effects\\\\missing.zef\"\n"
                         << "$ print('kept: ' .. E.Effect)\n"
                         << "con save_level " << saved.string() << "\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Level loaded: ", "Assertion failed! (m_NumParticleSystems < MAX_PARTICLE_SYSTEMS)",
                        "set: scripts:Effects\\eight.zef", "undone: " + std::string(Zint::kSampleEffectPath),
                        "Assertion failed! (m_arKeys)", "set: scripts:Effects\\empty.zef",
                        "Failed to load effect <scripts:Effects\\missing.zef>, the object keeps <scripts:Effects\\empty.zef>..",
                        "kept: scripts:Effects\\empty.zef", "Editor closed"});
    std::ifstream in(saved, std::ios::binary);
    const std::string level((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(level.find("scripts:Effects\\empty.zef"), std::string::npos) << Joined(log);
}

TEST(EditorStartup, ConsoleDialogLinesAnswerTheObjectChooserOfAPageAndOfSelectByName)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path input = run.root / "session.txt";
    // A new visibility area's "Forced Objects" page: "List" opens the chooser, which takes the lines
    // that follow until its button is answered; then "Select By Name" picks the three columns.
    std::ofstream(input) << "$ room = create('visarea', {x = 0, y = 0, z = 0})\n"
                            "$ select(room)\n"
                            "click Forced Objects/1006\n"
                            "set 1005 Crate\n"
                            "answer ok\n"
                            "$ crate = find('brush', 'name=Crate01')[1]\n"
                            "$ print('forced ' .. tostring(crate.forcevisarea) .. ' ' .. tostring(crate.visarea.name == room.name))\n"
                            "cmd 32804\n"
                            "set 1005 *olumn\n"
                            "answer ok\n"
                            "$ print('selected ' .. table.getn(selection()) .. ' ' .. selection()[1].name)\n"
                            "answer no\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {
                           "Level loaded: " + (run.game / "Sample.qlp").string(),
                           "forced true true",
                           "selected 3 Column01",   // Column03 stands in the AI area
                           "Editor closed",
                       });
    EXPECT_EQ(Joined(log).find("console lines failed"), std::string::npos) << Joined(log);
}

// Links of two rooms of waypoints made by the script function, undone and redone through the
// document's commands; each state saved.
TEST(EditorStartup, ScriptLinksTwoRoomsOfWaypointsWithUndoAndRedo)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    run.SetGameDir(run.game.string() + "/");
    fs::create_directories(run.bin / "EditorModels");
    for (const char* name : {"WayPoint.zmf", "WayPortal.zmf"})
        std::ofstream(run.bin / "EditorModels" / name, std::ios::binary) << Zint::SampleModelFile(Zint::kSampleCrateModel);
    const fs::path rooms = run.root / "rooms.qlp", opened = run.root / "opened.qlp", linked = run.root / "linked.qlp",
                   undone = run.root / "undone.qlp", redone = run.root / "redone.qlp";
    const fs::path input = run.root / "session.txt";
    std::ofstream(input)
        << "cmd 32839\nanswer OK\n"   // a new level with the dialog's sizes: its quadtree finds the waypoints
        << "$ for g = 0, 1 do for i = 0, 3 do for j = 0, 2 do local w = create('waypoint', {x = -50 + 60 * g + 10 * i, "
           "y = 0, z = -10 + 10 * j}) w.GroupID = g end end end\n"
        << "$ p = create('waypoint', {x = 0, y = 0, z = 0}) p.GroupID = -1\n"
        << "con save_level " << rooms.string() << "\n"
        << "con open_level " << rooms.string() << "\n"
        << "con save_level " << opened.string() << "\n"
        << "$ GenerateLinks(find('waypoint'), {Distance = 60, SweepBoxTest = false})\n"
        << "$ local n = 0 for _, w in pairs(find('waypoint')) do n = n + table.getn(w.links) end print('links after generate: ' .. n)\n"
        << "con save_level " << linked.string() << "\n"
        << "cmd 57643\n"
        << "$ local n = 0 for _, w in pairs(find('waypoint')) do n = n + table.getn(w.links) end print('links after undo: ' .. n)\n"
        << "con save_level " << undone.string() << "\n"
        << "cmd 57644\n"
        << "$ local n = 0 for _, w in pairs(find('waypoint')) do n = n + table.getn(w.links) end print('links after redo: ' .. n)\n"
        << "con save_level " << redone.string() << "\n"
        << "answer no\n";

    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    SCOPED_TRACE(Joined(log));
    ExpectInOrder(log, {"Start-up done", "Level saved: " + rooms.string(), "links after generate: ",
                        "Level saved: " + linked.string(), "links after undo: 0", "Level saved: " + undone.string(),
                        "links after redo: ", "Level saved: " + redone.string(), "Editor closed"});
    std::string generated, redoneCount;
    for (const std::string& line : log) {
        if (const size_t at = line.find("links after generate: "); at != std::string::npos)
            generated = line.substr(at + 22);
        if (const size_t at = line.find("links after redo: "); at != std::string::npos)
            redoneCount = line.substr(at + 18);
    }
    EXPECT_NE(generated, "0");
    EXPECT_EQ(redoneCount, generated);
    // The saved levels as qlpdump reads their waypoint chunks.
    const auto dumpedLinks = [&](const fs::path& level) {
        const fs::path text = run.root / (level.stem().string() + ".txt");
        const std::string command = "'" + std::string(QLPDUMP_BINARY) + "' '" + level.string() + "' > '" + text.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << level;
        std::ifstream in(text);
        std::string found = "none";
        for (std::string line; std::getline(in, line);)
            if (line.rfind("    links: ", 0) == 0)
                found = line.substr(11);
        return found;
    };
    EXPECT_EQ(dumpedLinks(opened), "0");
    EXPECT_EQ(dumpedLinks(undone), "0");
    EXPECT_EQ(dumpedLinks(linked), generated);
    EXPECT_EQ(dumpedLinks(redone), generated);
}

// An AI area outlined on the command panel's "Create Area" page gets its "ShowField" row set (its
// drawing then paints the waypoint-generation field), and the console seeds the generators.
TEST(EditorStartup, ConsoleShowsAnAIAreasGenerationFieldAndSetsTheGeneratorSeed)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path input = run.root / "session.txt";
    std::ofstream(input) << "size 640 400\n"
                            "click Objects/1013\n"
                            "select Create Area/1030 AIArea\n"
                            "move 200 250\nmouse left click 200 250\n"
                            "move 440 250\nmouse left click 440 250\n"
                            "move 440 380\nmouse left click 440 380\n"
                            "move 200 380\nmouse left dbl 200 380\n"
                            "mouse right click 600 380\n"
                            "$ a = find('aiarea')[1] select(a) print('area ' .. a.Name .. ' ' .. tostring(a.ShowField))\n"
                            "set AIArea Params/10000 WP Gen/ShowField=1\n"
                            "$ print('field ' .. tostring(a.ShowField))\n"
                            "con setv ai_genseed 7\n"
                            "con getv ai_genseed\n"
                            "answer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    SCOPED_TRACE(Joined(log));
    ExpectInOrder(log, {"Start-up done", "area AIArea01 false", "field true", "ai_genseed = 7", "Editor closed"});
    EXPECT_EQ(Joined(log).find("console lines failed"), std::string::npos);
}

// The editor's small dialogs in the real program, each from its menu command or its command-panel tab:
// a light's colours copied into a slot and pasted on a brush, a custom parameter added to a new
// visibility area, a brush kind's keys and the entity parameters, the camera manager's list, a category hidden on the Display tab and a layer's
// properties edited on the Layers tab.
TEST(EditorStartup, ConsoleRunsTheColourParameterCameraCategoryAndLayerDialogs)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path input = run.root / "session.txt", out = run.root / "out.txt";
    std::ofstream(input) << "$ select(find('light', 'name=Lamp01')[1])\n"
                            "cmd 33018\n"
                            "click 1208\n"
                            "dump\n"
                            "answer ok\n"
                            "$ select(find('brush', 'name=Crate01')[1])\n"
                            "cmd 33018\n"
                            "click 1214\n"
                            "echo pasted\n"
                            "cmd 32909\n"
                            "select 1021 Door\n"
                            "select 1048 OpenSpeed\n"
                            "set 1005 2\n"
                            "dump\n"
                            "answer ok\n"
                            "cmd 32931\n"
                            "answer cancel\n"
                            "$ area = create('visarea', {x = 0, y = 0, z = 0})\n"
                            "$ select(area)\n"
                            "cmd 32954\n"
                            "set 1005 Wind\n"
                            "click 1028\n"
                            "answer ok\n"
                            "echo added\n"
                            "cmd 32956\n"
                            "answer " + (run.root / "Flyby.zcm").string() + "\n"
                            "cmd 32891\n"
                            "click 1013\n"
                            "answer " + (run.root / "Flyby.zcm").string() + "\n"
                            "dump\n"
                            "answer ok\n"
                            "select 1000 Display\n"
                            "click Hide by Category/1008\n"
                            "con getv r_brushes\n"
                            "select 1000 Layers\n"
                            "select Layers/1030 Blockout\n"
                            "click Layers/1014\n"
                            "dump\n"
                            "check 1010 0\n"
                            "answer ok\n"
                            "dump\n"
                            "answer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "' > '" +
                              out.string() + "'"),
              0);
    std::ifstream in(out);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> log = run.Log();
    const auto has = [&](const std::string& text) { return all.find(text) != std::string::npos; };
    EXPECT_TRUE(has("Static 1207 'Lamp01 '")) << "the light's colours in slot 0";
    EXPECT_TRUE(has("pasted") && has("added")) << all;
    EXPECT_TRUE(has("ComboBox 1048 'OpenSpeed'")) << "a key of the Door kind" << all;
    EXPECT_TRUE(has("[dialog 280 'Change entity custom params' open]")) << all;
    EXPECT_TRUE(has("[open file dialog 'Select Camera' -> " + (run.root / "Flyby.zcm").string() + "]")) << all;
    EXPECT_TRUE(has("item 0 'Flyby [0.000]'")) << "the inserted camera is listed";
    ExpectInOrder(log, {"Console input:", "r_brushes = false", "Editor closed"});
    // "Blockout" is hidden and not exported: "Visible", "Frozen" and "Export Game" clear.
    const auto checkOf = [&](const std::string& control) {
        const size_t at = all.find(control);
        const size_t end = at == std::string::npos ? at : all.find('\n', at);
        return at == std::string::npos ? std::string() : all.substr(end - 7, 7);
    };
    EXPECT_EQ(checkOf("Button 1007 'Visible'"), "check=0");
    EXPECT_EQ(checkOf("Button 1008 'Frozen'"), "check=0");
    EXPECT_EQ(checkOf("Button 1009 'Export Game'"), "check=0");
    EXPECT_EQ(checkOf("Button 1010 'Render Lightmaps'"), "check=1");
    EXPECT_TRUE(has("[message box 'QuorinEditor' 'Save changes to Sample.qlp?' -> no]")) << "the layer change marks the level";
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
    EXPECT_EQ(Joined(run.Log()).find("console lines failed"), std::string::npos) << Joined(run.Log());
}

// The sample's AI area, filled by its generator with waypoints, a door and fire points of the sample's
// class, filled again by the script function in a console session: the count in the log, no warning,
// the waypoints over the area in the top view, and one undo gives back the sample's own.
TEST(EditorStartup, ConsoleGeneratesTheSampleAreasWaypointsAndUndoesThem)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleSounds(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleLevel((run.game / "Sample.qlp").string(), error)) << error;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "samples/game/Shaders", run.game / "Shaders", fs::copy_options::recursive);
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const fs::path shot = run.root / "waypoints.png", input = run.root / "session.txt";
    // The top view frames the selected area first: selecting is a step of the undo history too. The
    // view is drawn at every pump of the progress window: while the generation runs it is small.
    std::ofstream(input) << "size 32 24\n"
                            "con setv r_shadows 0\ncon setv r_terrain 0\ncon setv r_ssao 0\n"
                            "$ function census(what) local d, f, c = 0, 0, '' for _, w in pairs(find('waypoint')) do "
                            "if w.door then d = d + 1 end if w.Fire_point then f = f + 1 c = w.FirePointClass end end "
                            "print(what .. ' ' .. table.getn(find('waypoint')) .. ' doors ' .. d .. ' fire ' .. f .. ' ' .. c) end\n"
                            "$ census('sample')\n"
                            "$ select(find('aiarea')[1])\n"
                            "cmd 32844\n"
                            "cmd 32850\n"
                            "con setv ai_genseed 5\n"
                            "$ wps = GenerateWaypoints(find('aiarea')[1], {RemoveOldWaypoints = 1})\n"
                            "$ print(table.getn(wps))\n"
                            "$ census('generated')\n"
                            "size 320 240\n"
                            "con setv r_terrain 1\n"
                            "cmd 32850\n"
                            "lua redraw = 1\n"
                            "screenshot " << shot.string() << "\n"
                            "cmd 57643\n"
                            "$ census('undone')\n"
                            "answer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    SCOPED_TRACE(Joined(log));
    ExpectInOrder(log, {"Level loaded: ", "sample ", "generated ", "Screenshot: " + shot.string(), "undone ",
                        "Editor closed"});
    int count = 0;
    std::string sample, generated, undone;
    bool started = false;
    for (const std::string& line : log) {
        started = started || line.find("Level loaded") != std::string::npos;
        if (started)
            EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
        if (line.rfind("sample ", 0) == 0)
            sample = line;
        else if (line.rfind("generated ", 0) == 0)
            generated = line;
        else if (line.rfind("undone ", 0) == 0)
            undone = line;
        else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && count == 0)
            count = std::atoi(line.c_str());
    }
    // "<what> <waypoints> doors <d> fire <f> <class>"
    const auto field = [](const std::string& line, int index) {
        std::istringstream in(line);
        std::string word;
        for (int i = 0; i <= index && in >> word;)
            ++i;
        return word;
    };
    EXPECT_GT(count, 10);
    EXPECT_GE(std::atoi(field(sample, 3).c_str()), 1) << "a door at the neck: " << sample;
    EXPECT_GE(std::atoi(field(sample, 5).c_str()), 1) << "fire points by the crate: " << sample;
    EXPECT_EQ(field(sample, 6), "Cover") << sample;
    // The plain waypoints in the area went; doors and fire points stay, as their switches are off.
    EXPECT_EQ(generated.substr(generated.find(" doors")), sample.substr(sample.find(" doors"))) << generated;
    EXPECT_GE(std::atoi(field(generated, 1).c_str()),
              count + 1 + std::atoi(field(sample, 3).c_str()) + std::atoi(field(sample, 5).c_str()))
        << generated;
    EXPECT_EQ(undone.substr(7), sample.substr(7)) << "undo gives the sample's own back";
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    ASSERT_TRUE(Zint::D3D9::ReadPng(shot.string(), pixels, w, h, &error)) << error;
    Zint::D3D9::Testing::ExpectGolden("tests/startup/golden/sample_ai_area_waypoints.png", pixels, w, h);
}

// The AI tools from the console: free boxes of the sample's selected waypoints, saved and read back by
// qlpdump; the brush and sound statistics; the projection and the transform through their script functions.
TEST(EditorStartup, ConsoleComputesTheSampleWaypointsFreeBoxesAndRunsTheAITools)
{
    EditorRun run;
    std::string error;
    ASSERT_TRUE(Zint::WriteSampleGame(run.game.string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleLevel((run.game / "Sample.qlp").string(), error)) << error;
    ASSERT_TRUE(Zint::WriteSampleSounds(run.game.string(), error)) << error;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);
    run.SetGameDir(run.game.string() + "/");
    const fs::path boxes = run.root / "boxes.qlp", emptied = run.root / "emptied.qlp", input = run.root / "session.txt";
    // The sample's waypoints come with their free boxes: the session empties them first.
    std::ofstream(input) << "$ for _, w in pairs(find('waypoint')) do w.freebox.min = {x = 0, y = 0, z = 0} "
                            "w.freebox.max = {x = 0, y = 0, z = 0} end\n"
                            "con save_level " << emptied.string() << "\n"
                            "$ select(find('waypoint'))\n"
                            "cmd 32881\n"
                            "con save_level " << boxes.string() << "\n"
                            "con print_brush_stats\n"
                            "con print_sound_stats\n"
                            "$ ProjectWaypoints(find('waypoint')) print('projected')\n"
                            "$ print('transformed ' .. table.getn(TransformWaypoints(find('waypoint'))))\n"
                            "answer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    SCOPED_TRACE(Joined(log));
    ExpectInOrder(log, {"Level loaded: ", "Level saved: " + emptied.string(), "Level saved: " + boxes.string(), "Model <", "Num sfx: 1", "projected", "transformed ",
                        "Editor closed"});
    EXPECT_EQ(Joined(log).find("console lines failed"), std::string::npos);
    EXPECT_EQ(Joined(log).find("ScriptError"), std::string::npos);
    // Waypoints with an empty free box (all six values 0), of how many, as qlpdump reads the level.
    const auto emptyBoxes = [&](const fs::path& level) {
        const fs::path text = run.root / (level.stem().string() + ".txt");
        const std::string command = "'" + std::string(QLPDUMP_BINARY) + "' '" + level.string() + "' > '" + text.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << level;
        std::ifstream in(text);
        std::pair<int, int> counts{0, 0};
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(" freebox ");
            if (at == std::string::npos)
                continue;
            std::istringstream values(line.substr(at + 9));
            float v[6] = {};
            for (float& f : v)
                values >> f;
            ++counts.second;
            if (std::all_of(std::begin(v), std::end(v), [](float f) { return f == 0.0f; }))
                ++counts.first;
        }
        return counts;
    };
    const auto [emptySample, sample] = emptyBoxes(run.game / "Sample.qlp");
    const auto [emptyBefore, before] = emptyBoxes(emptied);
    const auto [emptyAfter, after] = emptyBoxes(boxes);
    EXPECT_GT(before, 10);
    EXPECT_EQ(sample, before);
    EXPECT_EQ(after, before);
    EXPECT_EQ(emptySample, 0) << "the sample's waypoints have their free boxes";
    EXPECT_EQ(emptyBefore, before) << "every box emptied";
    EXPECT_EQ(emptyAfter, 0) << "every waypoint has its free box";
}

// "Generate cover place" from the console: a floor and two walls of a block model with both collision
// sets, high north of the floor's middle and low south of it; the wall helpers are listed, the top view
// shows them over the selected brushes (golden), and one undo takes them away.
TEST(EditorStartup, ConsoleGeneratesCoverPlacesAlongTheSelectedWalls)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);   // the tag point model
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "samples/game/Shaders", run.game / "Shaders", fs::copy_options::recursive);
    fs::create_directories(run.game / "Models");
    const std::vector<uint8_t> block = Zint::Test::WriteZmf(Zint::Test::SolidUnitCubeModel());
    std::ofstream(run.game / "Models" / "block.zmf", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    const fs::path shot = run.root / "cover.png", drawn = run.root / "drawn.png", input = run.root / "session.txt";
    // The level opens once the view is small and its costly passes are off; the view grows for the shot.
    std::ofstream(input) << "size 32 24\n"
                            "con setv r_shadows 0\ncon setv r_terrain 0\ncon setv r_ssao 0\n"
                            "con open_level " << (run.game / "Sample.qlp").string() << "\n"
                            "$ function brush(x, y, z, sx, sy, sz) local b = create('brush', 'block.zmf', x, y, z) "
                            "b.scale = {x = sx, y = sy, z = sz} return b end\n"
                            "$ select({brush(-50, 299, -50, 100, 1, 100), brush(-30, 300, 20, 60, 30, 2), "
                            "brush(-30, 300, -22, 60, 12, 2)})\n"
                            "cmd 33043\n"
                            "$ for _, t in pairs(find('geomhelper')) do print('helper ' .. t.name .. ' ' .. t.Type) end\n"
                            "cmd 32844\n"
                            "size 320 240\n"
                            "cmd 32850\n"
                            "lua redraw = 1\n"
                            "screenshot " << shot.string() << "\n"
                            "con setv d_view_cover_generator 1\n"
                            "lua redraw = 1\n"
                            "screenshot " << drawn.string() << "\n"
                            "con setv d_view_cover_generator 0\n"
                            "$ print('drawn ' .. table.getn(find('geomhelper')))\n"
                            "size 32 24\n"
                            "cmd 57643\n"
                            "$ print('after undo ' .. table.getn(find('geomhelper')))\n"
                            "answer no\n";
    ASSERT_EQ(run.Run({}, "-console '" + input.string() + "'"), 0);
    const std::vector<std::string> log = run.Log();
    SCOPED_TRACE(Joined(log));
    EXPECT_EQ(Joined(log).find("ScriptError"), std::string::npos);
    std::vector<std::string> helpers;
    // The sample level holds one geometry helper of its own (GeomHelper01); the generated ones are
    // named WallHelper_.
    for (const std::string& line : log)
        if (line.rfind("helper WallHelper_", 0) == 0)
            helpers.push_back(line);
    std::sort(helpers.begin(), helpers.end());
    // Both faces of each wall; the low wall's are crouch walls.
    EXPECT_EQ(helpers.size(), 4u);
    EXPECT_EQ(std::count_if(helpers.begin(), helpers.end(), [](const std::string& l) { return l.ends_with(" Wall"); }), 2);
    EXPECT_EQ(std::count_if(helpers.begin(), helpers.end(), [](const std::string& l) { return l.ends_with(" WallCrouch"); }), 2);
    if (!helpers.empty())
        EXPECT_EQ(helpers.front().rfind("helper WallHelper_01 ", 0), 0u) << helpers.front();
    // With d_view_cover_generator on, the frame draws the generator's floors, walls, lines and places
    // and makes no helper.
    ExpectInOrder(log, {"Level loaded: ", "helper WallHelper_", "Screenshot: " + shot.string(),
                        "Screenshot: " + drawn.string(), "drawn 5", "after undo 1", "Editor closed"});
    for (const auto& [file, golden] : {std::pair{shot, "cover_places_top.png"}, std::pair{drawn, "cover_places_drawn.png"}}) {
        std::vector<uint32_t> pixels;
        UINT w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(Zint::D3D9::ReadPng(file.string(), pixels, w, h, &error)) << error;
        Zint::D3D9::Testing::ExpectGolden(std::string("tests/startup/golden/") + golden, pixels, w, h);
    }
}

// Runs the console lines on the sample level of the run's game and gives back what the console printed.
std::vector<std::string> RunSampleSession(const EditorRun& run, const std::string& session)
{
    const fs::path input = run.root / "session.txt", out = run.root / "out.txt";
    std::ofstream(input) << session;
    EXPECT_EQ(run.Run({}, "-console '" + input.string() + "' '" + (run.game / "Sample.qlp").string() + "' > '" +
                              out.string() + "'"),
              0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The waypoint network test on the sample level with two waypoints given a group beyond the network
// tables: the group is held to the tables where it is set, the phases run under their progress windows,
// the result dialog lists the findings, and the row of one unlinked waypoint selects it.
TEST(EditorStartup, ConsoleRunsTheWaypointNetworkTestOnTheSampleLevel)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);   // the waypoint models
    const std::string row = "ERROR: Doesn't have links: <waypoint02>";
    const std::vector<std::string> lines =
        RunSampleSession(run, "$ for i = 1, 2 do local w = create('waypoint', {x = 10 * i, y = 0, z = 0}) w.GroupID = 300 end\n"
                              "cmd 32976\n"
                              "check 1177 0\n"
                              "click 1\n"
                              "dump\n"
                              "select Test result dialog/1030 " + row + "\n"
                              "$ print('selected ' .. table.getn(selection()))\n"
                              "answer no\n");
    const std::string all = Joined(lines);
    SCOPED_TRACE(all);
    ExpectInOrder(lines, {"[task] status: Individual waypoints test... Phase 1 of 6",
                          "[task] status: Global compatibility test... Phase 2 of 6",
                          "[task] status: Local compatibility test... Phase 3 of 6",
                          "[task] status: Static network test... Phase 4 of 6",
                          "[task] status: Static network test... Phase 5 of 6", "[task] status: From output", "Test result dialog",
                          row});
    EXPECT_EQ(all.find("Phase 6 of 6"), std::string::npos) << "the links obb test was switched off";
    EXPECT_EQ(all.find("error:"), std::string::npos);
    EXPECT_EQ(all.find("Group id out of range"), std::string::npos);
    ExpectInOrder(run.Log(), {"Level loaded: ", "group id 300 is outside -1..254, 254 is taken",
                              "group id 300 is outside -1..254, 254 is taken", "selected 1", "Editor closed"});
}

// "WayPoints generator" (32875) over the sample's AI area: a group too high is refused, then a grid at
// the interval fills the area in the group and the area leaves the level.
TEST(EditorStartup, ConsoleFillsTheSampleAreaFromTheWayPointsGenerator)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);   // the waypoint models
    const std::vector<std::string> lines =
        RunSampleSession(run, "$ function count() local n = 0 for _, w in pairs(find('waypoint')) do "
                              "if w.GroupID == 7 then n = n + 1 end end return n end\n"
                              "$ areas = table.getn(find('aiarea'))\n"
                              "$ select(find('aiarea')[1])\n"
                              "cmd 32875\n"
                              "dump\n"
                              "set 1095 30\n"
                              "set 1096 2000\n"
                              "click 1\n"
                              "answer ok\n"
                              "set 1096 7\n"
                              "click 1\n"
                              "$ print('group 7: ' .. count() .. ' areas ' .. (areas - table.getn(find('aiarea'))))\n"
                              "answer no\n");
    const std::string all = Joined(lines);
    SCOPED_TRACE(all);
    ExpectInOrder(lines, {"WayPoints generator", "Please enter an integer between 0 and 254."});
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Level loaded: ", "Generating waypoints...", "Finished...", "group 7: ", "Editor closed"});
    for (const std::string& line : log)
        if (line.rfind("group 7: ", 0) == 0) {
            EXPECT_GT(std::atoi(line.c_str() + 9), 4) << line;
            EXPECT_NE(line.find(" areas 1"), std::string::npos) << "the area left the level: " << line;
        }
}

// The sample's AI area selected: its "WayPoints modify" page bakes the area's grass vision (a small map)
// into the TGA file chosen in the save dialog, and the area takes that picture as its grass vision.
TEST(EditorStartup, ConsoleBakesTheSampleAreasGrassVisionFromItsPage)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path tga = run.game / "grass.tga";
    const std::string all = Joined(RunSampleSession(run, "$ select(find('aiarea')[1])\n"
                                                         "set AIArea Params/10000 GrassVision/GrVisTextSize=32\n"
                                                         "set AIArea Params/10000 GrassVision/GrVisTraceNum=32\n"
                                                         "click WayPoints modify/1117\n"
                                                         "answer " + tga.string() + "\n"
                                                         "dump\n"
                                                         "answer no\n"));
    SCOPED_TRACE(all);
    EXPECT_EQ(all.find("error:"), std::string::npos);
    const std::string log = Joined(run.Log());
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(tga)) << log;
    EXPECT_EQ(fs::file_size(tga), 18u + 32u * 32u * 4u) << "32 x 32, 32 bits a pixel";
    std::ifstream image(tga, std::ios::binary);
    std::vector<unsigned char> header(18);
    image.read(reinterpret_cast<char*>(header.data()), 18);
    EXPECT_EQ(header[2], 2) << "uncompressed true colour";
    EXPECT_EQ(header[12] | header[13] << 8, 32);
    EXPECT_EQ(header[16], 32);
    EXPECT_NE(all.find("grass.tga"), std::string::npos) << "the area's row shows its new picture";
}

// The zone manager in a console session: a zone added through its name dialog, a reaction chosen for a
// pair of forms, "Update level" writes the level's zones file, which reads back with that reaction.
TEST(EditorStartup, ConsoleEditsTheZonesOfTheSampleLevel)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    fs::create_directories(run.game / "Levels" / "Sample");
    const std::string all = Joined(RunSampleSession(run, "cmd 32951\n"
                                                         "click 1144\n"
                                                         "set 1005 Roof\n"
                                                         "answer OK\n"
                                                         "select 1141 Roof\n"
                                                         "select 1031 Soldier\n"
                                                         "select 1032 Civilian\n"
                                                         "select 1142 Default\n"
                                                         "dump\n"
                                                         "click 1014\n"
                                                         "answer no\n"));
    EXPECT_NE(all.find("[Soldier Civilian] -> Default"), std::string::npos) << all;
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
    const std::vector<std::string> log = run.Log();
    ExpectInOrder(log, {"Level loaded: ", "Error: Can't load file ", "Editor closed"});
    const fs::path zones = run.game / "Levels" / "Sample" / "zones.zintvs";
    ASSERT_TRUE(fs::exists(zones)) << Joined(log);
    Zint::ZoneManager::Database saved(zones.string().c_str());
    EXPECT_EQ(saved.GetZoneNames(), (std::vector<std::string>{"Roof"}));
    EXPECT_EQ(saved.GetReactions("Roof", nullptr, nullptr),
              (std::vector<std::array<std::string, 3>>{{"Soldier", "Civilian", "Default"}}));
}

// The special select dialogs from the console on the sample level: "Select Actors" with "Anchors:"
// selects the sample's guard and anchor; the anchor's "Action" button then picks a type in "Select
// Anchor Action:" and its "WayPoint" button a waypoint in the object chooser; an actor made by the
// session gets another job through the cascade job manager's job picker.
TEST(EditorStartup, ConsoleRunsTheSpecialSelectDialogsOnTheSampleLevel)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);   // the editor models
    fs::create_directories(run.bin / "Scripts");
    fs::copy_file(run.game / "Scripts" / "AIJob.zintvs", run.bin / "Scripts" / "AIJob.zintvs");
    const std::vector<std::string> lines =
        RunSampleSession(run, "cmd 32952\n"
                              "check 1158 1\n"
                              "click 1\n"
                              "$ print('selected ' .. table.getn(selection()))\n"
                              "$ select(find('anchor', 'name=Anchor01')[1])\n"
                              "$ print('selected ' .. table.getn(selection()) .. ' ' .. selection()[1].name)\n"
                              "set AIAnchor Params/10000 Action...\n"
                              "select 1030 Sit\n"
                              "echo picked: dump\n"
                              "dump\n"
                              "click 1\n"
                              "echo after: dump\n"
                              "dump\n"
                              "$ for _, w in ipairs(find('waypoint')) do if w.name == 'WayPoint01' then w.GameUID = 'WP01' end end\n"
                              "set AIAnchor Params/10000 WayPoint...\n"
                              "echo chooser: dump\n"
                              "dump\n"
                              "select 1030 WayPoint01\n"
                              "click 1\n"
                              "echo waypoint: dump\n"
                              "dump\n"
                              "$ local a = selection()[1] print('anchor waypoint ' .. a.waypoint.name)\n"
                              "$ local a = create('actor', {x = 0, y = 0, z = 0}) a.uniqueid = 'GD01' a.job = 'AI_JOB_PATROL' select(a)\n"
                              "cmd 32944\n"
                              "click 1133\n"
                              "select 1030 AI_JOB_IDLE_EX\n"
                              "echo picker: dump\n"
                              "dump\n"
                              "click 1\n"
                              "echo jobs: dump\n"
                              "dump\n"
                              "click 2\n"
                              "answer no\n");
    const std::string all = Joined(lines);
    SCOPED_TRACE(all);
    ExpectInOrder(lines, {"[dialog 292 'Select actors' open]", "[dialog 270 'Select Anchor Action:' open]", "picked: dump",
                          "Static 1170 'Sit down'", "after: dump", "row Action = Sit", "[dialog 178 'Select Objects' open]",
                          "chooser: dump", "waypoint: dump", "row WayPoint = WP01",
                          "[dialog 287 'Cascade job manager' open]",
                          "[dialog 252 'Select AI Job:' open]", "picker: dump", "PropertyGrid 10000", "row Use anchor interval = 10",
                          "jobs: dump", "ComboBox 1021 '<change id> (copy #1)'", "Edit 1018 'AI_JOB_IDLE_EX'"});
    EXPECT_EQ(all.find("error:"), std::string::npos);
    // The sample's guard and its anchor, then the anchor alone.
    ExpectInOrder(run.Log(), {"Level loaded: ", "selected 2", "selected 1 Anchor01", "anchor waypoint WayPoint01", "Editor closed"});
}

// The equipment pack editor from its menu command on the sample level: a pack made of the sample's
// weapon and magazine templates, added under a name, exported, and kept by the level after OK.
TEST(EditorStartup, ConsoleEditsTheSampleLevelsEquipmentPacks)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path file = run.root / "packs.zintvs";
    const std::vector<std::string> lines =
        RunSampleSession(run, "cmd 32852\n"
                              "select 1048 Pistol9\n"
                              "set 1005 24\n"
                              "set 10000000 PouchSlot01=WeaponMagazine:Mag9\n"
                              "click 1006\n"
                              "set 1005 Raider\n"
                              "click 1\n"
                              "click 1009\n"
                              "answer " + file.string() + "\n"
                              "click 1\n"
                              "cmd 32852\n"
                              "select 1021 Raider\n"
                              "echo again: dump\n"
                              "dump\n"
                              "click 2\n"
                              "answer no\n");
    const std::string all = Joined(lines);
    SCOPED_TRACE(all);
    ExpectInOrder(lines, {"[dialog 200 'Edit equipment pack' open]", "[dialog 143", "[dialog 200 'Edit equipment pack' open]",
                          "again: dump", "ComboBox 1021 'Raider'", "ComboBox 1048 'Pistol9'", "Edit 1005 '24'",
                          "row PouchSlot01 = WeaponMagazine:Mag9"});
    EXPECT_EQ(all.find("error:"), std::string::npos);
    Zint::EquipmentPacks packs;
    ASSERT_TRUE(packs.LoadFromFile(file.string().c_str()));
    ASSERT_EQ(packs.GetCount(), 1);
    EXPECT_STREQ(packs.GetPack(0).name.GetText(), "Raider");
    EXPECT_STREQ(packs.GetPack(0).handgun.GetText(), "Pistol9");
    EXPECT_EQ(packs.GetPack(0).handgunAmmo, 24u);
    EXPECT_STREQ(packs.GetPack(0).pouchSlots[0].GetText(), "WeaponMagazine:Mag9");
}

// The animation utility on the sample's guard: its template's animations are listed, the script
// buttons of "editor:scripts\animation_util.lua" report the selection and the animation's frame,
// and "Anim job" gives the guard a custom animation job (shown by the cascade job manager).
TEST(EditorStartup, ConsoleRunsTheAnimationUtilityOnTheSampleActor)
{
    EditorRun run;
    run.UseSampleGame();
    if (::testing::Test::HasFatalFailure())
        return;
    fs::copy(fs::path(ZINT_SOURCE_DIR) / "editor", run.bin, fs::copy_options::recursive);   // the utility script
    fs::create_directories(run.bin / "Scripts");
    fs::copy_file(run.game / "Scripts" / "AIJob.zintvs", run.bin / "Scripts" / "AIJob.zintvs");
    const std::vector<std::string> lines =
        RunSampleSession(run, "$ select(find('actor', 'name=Guard01')[1])\n"
                              "cmd 32922\n"
                              "echo listed: dump\n"
                              "dump\n"
                              "select Animation utility/1108 Custom_Wave\n"
                              "click Animation utility/1132\n"
                              "click Animation utility/1133\n"
                              "select Animation utility/1108 Custom_Wave\n"   // the refresh after a script run clears it
                              "click Animation utility/1114\n"
                              "click Animation utility/1\n"
                              "cmd 32944\n"
                              "echo jobs: dump\n"
                              "dump\n"
                              "click 2\n"
                              "answer no\n");
    const std::string all = Joined(lines);
    SCOPED_TRACE(all);
    ExpectInOrder(lines, {"listed: dump", "Animation utility", "Crouch_Idle", "Custom_Wave", "Stand_Idle", "Stand_Look", "jobs: dump",
                          "Edit 1018 'AI_JOB_CUSTOM_ANIMATION'"});
    EXPECT_EQ(all.find("error:"), std::string::npos);
    ExpectInOrder(run.Log(), {"Level loaded: ", "AnimationUtil: actor <Custom_Wave> 1.5", "AnimationUtil: Guard01 frame 121",
                              "Editor closed"});
}

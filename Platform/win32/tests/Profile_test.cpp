#include "Platform/win32/Profile.h"
#include "Platform/win32/SafeSave.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Zint;
using TempDir = Zint::Test::TempFolder;
using Zint::Test::ReadFileBytes;
using Zint::Test::WriteFileBytes;

namespace {

size_t CountFiles(const fs::path& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

} // namespace

TEST(Profile, ValuesSurviveSaveAndReload)
{
    const char* values[] = {
        "plain", "editor:Scripts\\", "", "C:\\Game\\", " lead", "trail ", "\ttabbed\t", "two\nlines",
        "cr\r\nlf", "\"quoted\"", "a=b=c", "; not a comment", "back\\slash\\\"quote", "\xC3\xA9t\xC3\xA9",
    };
    TempDir dir;
    const std::string path = dir / "p.ini";
    {
        Profile p;
        ASSERT_TRUE(p.Open(path));
        for (size_t i = 0; i < std::size(values); ++i)
            ASSERT_TRUE(p.WriteString("ConVars", "v" + std::to_string(i), values[i])) << i;
    }
    Profile q;
    ASSERT_TRUE(q.Open(path));
    for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_TRUE(q.HasEntry("ConVars", "v" + std::to_string(i))) << i;
        EXPECT_EQ(q.GetString("ConVars", "v" + std::to_string(i)), values[i]) << i;
    }
}

TEST(Profile, FileFormLookupsAndRemoval)
{
    TempDir dir;
    const std::string path = dir / "sub/deeper/p.ini";
    Profile p;
    EXPECT_TRUE(p.Open(path)); // missing file: empty profile
    EXPECT_EQ(p.GetString("ConVars", "g_gamedir", "def"), "def");
    ASSERT_TRUE(p.WriteString("ConVars", "g_gamedir", "/games/q/"));
    ASSERT_TRUE(p.WriteInt("Recent File List", "File1", 42));
    ASSERT_TRUE(p.WriteString("CONVARS", "G_GAMEDIR", "/other/")); // same entry, first spelling kept
    EXPECT_EQ(ReadFileBytes(path), "[ConVars]\ng_gamedir=/other/\n\n[Recent File List]\nFile1=42\n");

    EXPECT_EQ(p.GetString("convars", "g_GameDir"), "/other/");
    EXPECT_EQ(p.GetInt("Recent File List", "file1", -1), 42);
    EXPECT_EQ(p.GetInt("ConVars", "g_gamedir", -1), -1); // not a number
    EXPECT_EQ(p.GetInt("ConVars", "missing", 7), 7);

    ASSERT_TRUE(p.WriteString("ConVars", "g_gamedir", nullptr));
    EXPECT_FALSE(p.HasEntry("ConVars", "g_gamedir"));
    ASSERT_TRUE(p.RemoveSection("recent file list"));
    EXPECT_EQ(ReadFileBytes(path), "[ConVars]\n");

    // Names that cannot be stored are refused.
    for (auto [section, entry] : {std::pair{"", "a"}, {"A]", "a"}, {"A", ""}, {"A", "a=b"}, {"A", "x\ny"},
                                  {"A", " pad"}, {"A", "[x"}})
        EXPECT_FALSE(p.WriteString(section, entry, "v")) << section << "/" << entry;
    Profile closed;
    EXPECT_FALSE(closed.WriteString("A", "b", "c"));
}

TEST(Profile, ParsesHandWrittenFiles)
{
    Profile p;
    p.Parse("; comment\r\n"
            "orphan=before any section\r\n"
            "[ConVars]\r\n"
            "  r_gamma = 1.5\r\n"
            "junk line\r\n"
            "e_scriptsdir=editor:Scripts\\\r\n"
            "[unterminated\r\n"
            "# another comment\n"
            "[Second]\n"
            "q=\"  spaced  \"\n"
            "[convars]\n"
            "r_camspeed=30\n");
    EXPECT_EQ(p.GetString("ConVars", "r_gamma"), " 1.5");
    EXPECT_EQ(p.GetString("ConVars", "e_scriptsdir"), "editor:Scripts\\");
    EXPECT_EQ(p.GetString("ConVars", "r_camspeed"), "30"); // a repeated section joins the first
    EXPECT_EQ(p.GetString("Second", "q"), "  spaced  ");
    EXPECT_FALSE(p.HasEntry("ConVars", "orphan"));
    EXPECT_EQ(p.GetEntries("ConVars"), (std::vector<std::string>{"r_gamma", "e_scriptsdir", "r_camspeed"}));
    // The orphan, the junk line and the unterminated section were skipped; comments are not counted.
    EXPECT_EQ(p.GetSkippedLines(), 3);
    EXPECT_EQ(p.GetFirstSkippedLine(), 2);
}

// What did not read is known, for the start-up's message: lines of a header-less or damaged file,
// the reason of a file that does not open.
TEST(Profile, SaysWhatDidNotRead)
{
    TempDir dir("zint_profile");
    const struct {
        const char* what;
        std::string text;
        int skipped, first;
    } cases[] = {
        {"header-less", "g_gamedir=/games/quorin/\nr_gamma=1\n", 2, 1},
        {"binary damage", std::string("[ConVars]\ng_gamedir=/g/\n\x01\x02\xff\n", 28), 1, 3},
        {"whole", "[ConVars]\ng_gamedir=/g/\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir / "p.ini", c.text);
        Profile p;
        EXPECT_TRUE(p.Open(dir / "p.ini"));
        EXPECT_EQ(p.GetSkippedLines(), c.skipped);
        EXPECT_EQ(p.GetFirstSkippedLine(), c.first);
        EXPECT_EQ(p.GetReadError(), "");
    }
    // A save keeps the lines that did not read, before the sections.
    WriteFileBytes(dir / "p.ini", "g_gamedir=/games/quorin/\n[ConVars]\nr_gamma=1\n");
    Profile kept;
    ASSERT_TRUE(kept.Open(dir / "p.ini"));
    ASSERT_TRUE(kept.WriteString("ConVars", "r_camspeed", "30"));
    EXPECT_EQ(ReadFileBytes(dir / "p.ini"), "g_gamedir=/games/quorin/\n\n[ConVars]\nr_gamma=1\nr_camspeed=30\n");
    Profile folder;
    EXPECT_FALSE(folder.Open(dir.path.string()));
    EXPECT_EQ(folder.GetReadError(), "Is a directory");
    Profile missing;
    EXPECT_TRUE(missing.Open(dir / "none.ini"));
    EXPECT_EQ(missing.GetReadError(), "");
}

TEST(Profile, BatchSavesOnceAtItsEnd)
{
    TempDir dir;
    const std::string path = dir / "p.ini";
    Profile p;
    ASSERT_TRUE(p.Open(path));
    {
        ProfileBatch batch(p);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(p.WriteInt("ConVars", "v" + std::to_string(i), i));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(batch.End());
    }
    Profile q;
    ASSERT_TRUE(q.Open(path));
    EXPECT_EQ(q.GetInt("ConVars", "v49", -1), 49);
}

TEST(Profile, FailedSaveKeepsThePreviousFile)
{
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFileBytes(path, "[ConVars]\nkeep=1\n");
    Profile p;
    ASSERT_TRUE(p.Open(path));
    // A folder where the temporary file would go cannot be created: the folder is a file.
    Profile blocked;
    WriteFileBytes(dir / "file", "x");
    blocked.Open(dir / "file/p.ini"); // unreadable: an empty profile
    EXPECT_FALSE(blocked.WriteString("A", "b", "c"));
    // A destination that is a folder is refused and left alone.
    fs::create_directory(dir / "folder.ini");
    Profile onFolder;
    onFolder.Open(dir / "folder.ini");
    EXPECT_FALSE(onFolder.WriteString("A", "b", "c"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
    EXPECT_EQ(ReadFileBytes(path), "[ConVars]\nkeep=1\n");
}

TEST(Profile, PathFollowsTheConfigHome)
{
    const char* oldConfig = getenv("XDG_CONFIG_HOME");
    std::string saved = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(ProfilePathFor("MorvaneGames\\Quorin2Tools", "QuorinEditor"),
              "/cfg/MorvaneGames/Quorin2Tools/QuorinEditor.ini");
    const char* home = getenv("HOME");
    for (const char* ignored : {"", "relative/config"}) {
        setenv("XDG_CONFIG_HOME", ignored, 1);
        if (home && *home) {
            EXPECT_EQ(ProfilePathFor("MorvaneGames\\Quorin2Tools", "QuorinEditor"),
                      std::string(home) + "/.config/MorvaneGames/Quorin2Tools/QuorinEditor.ini");
        }
    }
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(SafeSave, FailedWritesKeepTheOldFileAndLeaveNoTemporary)
{
    TempDir dir;
    const std::string path = dir / "data.bin";
    WriteFileBytes(path, "old contents");
    const std::string big(64 * 1024, 'x');

    // Writes past the file size limit fail like a full disk.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = SafeSaveBytes(path, big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(path), "old contents");

    {
        SafeSaveFile abandoned;
        ASSERT_TRUE(abandoned.Open(path));
        abandoned.Write("new", 3);
    }
    {
        SafeSaveFile failed;
        ASSERT_TRUE(failed.Open(path));
        failed.Write("new", 3);
        failed.Fail();
        EXPECT_FALSE(failed.Commit());
    }
    EXPECT_EQ(ReadFileBytes(path), "old contents");
    EXPECT_EQ(CountFiles(dir.path), 1u);

    EXPECT_FALSE(SafeSaveBytes("/dev/full", big.data(), big.size()));
    EXPECT_FALSE(SafeSaveBytes(dir / "missing/folder/x", "a", 1));

    ASSERT_TRUE(SafeSaveBytes(path, "new", 3));
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(CountFiles(dir.path), 1u);
}

TEST(SafeSave, SavingThroughALinkKeepsTheLink)
{
    TempDir dir;
    WriteFileBytes(dir / "target", "old");
    fs::create_symlink(dir.path / "target", dir.path / "link");
    ASSERT_TRUE(SafeSaveBytes(dir / "link", "new", 3));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "new");
}

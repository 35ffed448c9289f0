// Console commands: argument splitting, typed arguments, running lines and command files.
#include "Kernel/ConCommand.h"

#include "Arkive/Arkive.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;
namespace zt = Zint::Test;

namespace {

// The arguments are copied into strings, so the result stays valid when the same parser takes its
// next line.
std::vector<std::string> Split(ParseArgs& args, const char* line)
{
    args.Parse(line);
    std::vector<std::string> out;
    for (int i = 0; i < args.GetNumArgs(); ++i)
        out.emplace_back(args.GetArg(i));
    return out;
}

// Lines run by Record, in order. The list is shared by the tests, so each clears it before the
// runs it wants to count.
std::vector<std::string> g_ran;

// Joins the arguments with single spaces, so the recorded line shows how the text was split and
// not its original spacing. The name is kept as typed.
void Record(ParseArgs& args, OutputDevice* device, int user)
{
    std::string line;
    for (int i = 0; i < args.GetNumArgs(); ++i)
        line += (i ? " " : "") + std::string(args.GetArg(i));
    g_ran.push_back(line);
    if (device)
        device->Printf("ran %s (%d)", args.GetArg(0), user);
}

// Constructing a command links it into the list that Find and GetFirst use, so these globals are
// registered before the first test runs.
ConCommand g_setvTest("setv_test", Record, "Set variable value");
// The 7 comes back as Record's `user` argument; commands made without it get 0.
ConCommand g_listcTest("listc_test", Record, "List commands", 7);

// Lets a command file start another one, which the tests for chains of files need.
void ParseFileTest(ParseArgs& args, OutputDevice* device, int)
{
    ExecuteCommandFile(args.GetArg(1), device);
}

ConCommand g_parsefileTest("parsefile_test", ParseFileTest);

} // namespace

TEST(ParseArgs, SplitsLinesIntoArguments)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    } cases[] = {
        {"setv r_fog 0", {"setv", "r_fog", "0"}},
        {"   lead    and   many  ", {"lead", "and", "many"}},
        {"", {}},
        {"      ", {}},
        {"say \"a b\" end", {"say", "\"a b\"", "end"}},
        {"say 'single quoted' x", {"say", "'single quoted'", "x"}},
        {"say \"unterminated runs on", {"say", "\"unterminated runs on"}},
        {"\"a b\"c d", {"\"a b\"", "d"}}, // the character after a closing quote ends the argument
        {"tab\tstays", {"tab\tstays"}},
    };
    // One parser serves all rows, so a shorter line also has to replace the arguments of the
    // longer one before it.
    ParseArgs args;
    for (const Case& c : cases)
        EXPECT_EQ(Split(args, c.line), c.args) << c.line;

    // 33 words keep the first 32; a long line is cut to the buffer.
    std::string words;
    for (int i = 0; i < 33; ++i)
        words += "w" + std::to_string(i) + " ";
    V first32 = Split(args, words.c_str());
    ASSERT_EQ(first32.size(), 32u);
    EXPECT_EQ(first32.back(), "w31");
    // The line has 1104 characters and 1023 are kept. "cmd " takes four of them, which leaves 1019
    // for the second argument.
    std::string longLine = "cmd " + std::string(1100, 'z');
    V cut = Split(args, longLine.c_str());
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].size(), 1023u - 4u);
    // Two arguments at most and a buffer of 8, which holds seven characters and the terminator:
    // "abcdefghijk" becomes "abcdefg".
    ParseArgs tiny(2, 8);
    EXPECT_EQ(Split(tiny, "a b c d e f"), (V{"a", "b"}));
    EXPECT_EQ(Split(tiny, "abcdefghijk"), (V{"abcdefg"}));

    zt::ScopedCollect log;
    EXPECT_EQ(args.Parse(nullptr), 0);
    EXPECT_STREQ(args.GetArg(0), "");
    EXPECT_TRUE(log.Saw("str"));
}

TEST(ParseArgs, TypedArguments)
{
    ParseArgs args;
    // The tests below address these words by index, from 0 for "0x10" to 14 for the quoted "q x";
    // inserting a word shifts the ones behind it.
    args.Parse("0x10 10 x 0X1f -5 abc 2.5 1e2 1 TRUE true truer yes 0 \"q x\"");
    struct IntCase {
        // A hex prefix works in either case, "2.5" stops at the point and gives 2, and text
        // without a number gives 0.
        int arg, value;
    } ints[] = {{0, 16}, {1, 10}, {2, 0}, {3, 31}, {4, -5}, {5, 0}, {6, 2}};
    for (const IntCase& c : ints)
        EXPECT_EQ(args.GetInt(c.arg), c.value) << args.GetArg(c.arg);
    EXPECT_EQ(args.GetFloat(6), 2.5f);
    EXPECT_EQ(args.GetFloat(7), 100.0f);
    EXPECT_EQ(args.GetFloat(5), 0.0f);
    struct BoolCase {
        int arg;
        // True needs a number other than zero or the whole word "true" in either case, so "truer"
        // and "yes" are false.
        bool value;
    } bools[] = {{8, true}, {9, true}, {10, true}, {11, false}, {12, false}, {13, false}, {1, true}};
    for (const BoolCase& c : bools)
        EXPECT_EQ(args.GetBool(c.arg), c.value) << args.GetArg(c.arg);

    // "q x" without its quotes and "abc" both need four bytes with the terminator, so a size of 3
    // is refused with null.
    char buf[16];
    EXPECT_STREQ(args.GetQuotedString(14, buf, sizeof buf), "q x");
    EXPECT_EQ(args.GetQuotedString(14, buf, 3), nullptr); // does not fit
    EXPECT_EQ(args.GetQuotedString(5, buf, sizeof buf), nullptr);
    EXPECT_STREQ(args.GetWord(5, buf, sizeof buf), "abc");
    EXPECT_EQ(args.GetWord(5, buf, 3), nullptr);

    ParseArgs spaced;
    // The hex escape ends at the r, which is no hex digit, so the word holds the byte 0x80
    // followed by "rd".
    spaced.Parse("\"w\x80rd\" \"open");
    EXPECT_EQ(spaced.GetQuotedString(1, buf, sizeof buf), nullptr); // no closing double quote
    EXPECT_STREQ(spaced.GetWord(0, buf, sizeof buf), "\"w");        // stops at a byte of 0x80

    zt::ScopedCollect log;
    EXPECT_EQ(args.GetInt(99), 0);
    EXPECT_FALSE(args.GetBool(-1));
    EXPECT_EQ(args.GetWord(40, buf, sizeof buf), nullptr);
    // One report for each of the three indexes outside the 15 arguments.
    EXPECT_EQ(log.Errors(), 3);
}

TEST(ConCommand, RunsByNameWithoutRegardToCase)
{
    g_ran.clear();
    EXPECT_EQ(ConCommand::Find("SETV_TEST"), &g_setvTest);
    EXPECT_STREQ(ConCommand::Find("listc_test")->GetHelp(), "List commands");
    zt::ScopedCollect log;
    ExecuteCommand("SETV_TEST r_fog 0", nullptr);
    ExecuteCommand("unknown_command 1 2", nullptr);
    ExecuteCommand("", nullptr);
    ExecuteCommand(nullptr, nullptr);
    ExecuteCommand("   ", nullptr);
    // Only the first of the five lines ran; the unknown name, the empty and blank lines and the
    // null left no entry.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"SETV_TEST r_fog 0"}));
    // No device given: the current device answers.
    EXPECT_TRUE(log.Saw("ran SETV_TEST (0)"));
    zt::CollectDevice own;
    ExecuteCommand("listc_test", &own);
    ASSERT_EQ(own.lines.size(), 1u);
    EXPECT_EQ(own.lines[0], "ran listc_test (7)");

    // Commands unlink themselves.
    {
        ConCommand temporary("temp_cmd", Record);
        EXPECT_EQ(ConCommand::Find("temp_cmd"), &temporary);
    }
    EXPECT_EQ(ConCommand::Find("temp_cmd"), nullptr);
    bool found = false;
    for (ConCommand* c = ConCommand::GetFirst(); c; c = c->GetNext())
        found |= c == &g_listcTest;
    EXPECT_TRUE(found);
}

TEST(ConCommand, CommandFiles)
{
    VFS_Init();
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> ran;
    } cases[] = {
        {"comments and blanks",
         "; a comment\r\n// another\r\n     \r\n\r\n   listc_test\r\n  ;indented comment\r\n",
         {"listc_test"}},
        {"last line without line end", "setv_test a\r\nsetv_test b", {"setv_test a", "setv_test b"}},
        {"LF-only text is one line", "setv_test a\nsetv_test b\n", {"setv_test a\nsetv_test b\n"}},
        {"a long line runs its first 255 characters",
         "setv_test " + std::string(290, 'x') + "\r\nlistc_test\r\n",
         {"setv_test " + std::string(245, 'x'), "listc_test"}},
        {"a file ending in a lone CR", "listc_test\r", {"listc_test"}},
    };
    for (Case& c : cases) {
        g_ran.clear();
        ASSERT_TRUE(VFS_AddMemoryFile("commands.cfg", c.text.data(), int(c.text.size())));
        zt::CollectDevice device;
        ExecuteCommandFile("commands.cfg", &device);
        // The cases share one file name, so it is freed before the next case adds its own text.
        VFS_RemoveMemoryFile("commands.cfg", 0);
        EXPECT_EQ(g_ran, c.ran) << c.what;
    }
    // A missing file and a folder run nothing and say so.
    zt::TempFolder dir("zint_command_folder");
    // A folder's path exists but cannot be opened as a command file, so it must give the same
    // warning as a missing name.
    for (const std::string& name : {std::string("missing_commands.cfg"), dir.path.string()}) {
        g_ran.clear();
        zt::ScopedCollect log;
        ExecuteCommandFile(name.c_str(), nullptr);
        EXPECT_TRUE(g_ran.empty());
        EXPECT_TRUE(log.Saw("WARNING: Can't open command file <" + name + ">"));
    }
}

// Command files that run each other must end: a file reached again under another spelling of its name
// is the same running file, and files that each run the next several times stop at 256 files in all.
TEST(ConCommand, CommandFileChainsEnd)
{
    zt::TempFolder dir("zint_command_files");
    const std::string folder = dir.path.string();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;   // name, text; the first runs
        size_t ran;
        const char* warning;
    };
    // The file records one line and then names itself in four other ways. A single recorded run
    // shows that each spelling was recognised as the file already running.
    std::string self = "setv_test self\r\n";
    for (const char* spelling : {"/./self.cfg", "//self.cfg", "/././self.cfg", "/sub/../self.cfg"})
        self += "parsefile_test " + folder + spelling + "\r\n";
    // Five files, each running the next four times: 341 runs without the limit.
    std::vector<std::pair<std::string, std::string>> fan;
    // Each file records itself once, so the length of `g_ran` is the number of files run. The
    // levels would add up to 1 + 4 + 16 + 64 + 256 = 341; 'e' starts no further file.
    for (char c = 'a'; c <= 'e'; ++c) {
        std::string text = std::string("setv_test ") + c + "\r\n";
        for (int i = 0; c < 'e' && i < 4; ++i)
            text += "parsefile_test " + folder + "/" + char(c + 1) + ".cfg\r\n";
        fan.emplace_back(std::string(1, c) + ".cfg", text);
    }
    const Case cases[] = {
        {"itself under other spellings", {{"self.cfg", self}}, 1, "WARNING: Command file runs itself"},
        {"a fan of files", fan, 256, "WARNING: Command files ran 256 files"},
    };
    // The "/sub/../" spelling passes through this folder, so it has to exist on disk.
    std::filesystem::create_directory(dir.path / "sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole set is written before the first file runs, because that one already reaches
        // for the others.
        for (const auto& [name, text] : c.files)
            zt::WriteFileBytes(dir / name.c_str(), text);
        g_ran.clear();
        zt::ScopedCollect log;
        ExecuteCommandFile((dir / c.files.front().first.c_str()).c_str(), nullptr);
        EXPECT_EQ(g_ran.size(), c.ran);
        EXPECT_TRUE(log.Saw(c.warning));
    }
    // The limit counts one outermost run: the next file runs again.
    g_ran.clear();
    // The fan has just used up the 256 files, so this run succeeds only if the count starts again.
    ExecuteCommandFile((dir / "e.cfg").c_str(), nullptr);
    EXPECT_EQ(g_ran, std::vector<std::string>{"setv_test e"});
}

/*
 * Checks three groups of kernel text functions: path aliases, four-character codes, and bounded
 * copying and comparing. The alias tests share one process-wide table, which the fixture refills
 * before a test and clears after it. Tests that pass bad input first make a ScopedCollect, so the
 * reports land in a list they can search while the test carries on.
 */
#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "Kernel/TextHelpers.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Zint;
using Zint::Test::ScopedCollect;

namespace {

class PathAliases : public ::testing::Test {
protected:
    // The table outlives a test, so it is cleared before the three aliases go in; otherwise an
    // alias left by earlier code could change a result.
    void SetUp() override
    {
        ClearPathIDs();
        SetPathID("game", "/data/game/");
        SetPathID("editor", "/opt/editor/");
        SetPathID("x", "/x-alias/");
    }
    void TearDown() override { ClearPathIDs(); }
};

// Alias names match in any case, and the folder text is put in front of the rest unchanged,
// backslashes included: "GAME:Scripts\\..." gives "/data/game/Scripts\\...". An alias with nothing
// after the colon gives the bare folder.
TEST_F(PathAliases, ResolveTable)
{
    struct Case { const char* name; const char* resolvePath; const char* toString; };
    const Case cases[] = {
        {"game:Scripts\\Surfaces.zintvs", "/data/game/Scripts\\Surfaces.zintvs", "/data/game/Scripts\\Surfaces.zintvs"},
        {"GAME:Scripts\\Surfaces.zintvs", "/data/game/Scripts\\Surfaces.zintvs", "/data/game/Scripts\\Surfaces.zintvs"},
        {"Editor:scripts\\editor.lua", "/opt/editor/scripts\\editor.lua", "/opt/editor/scripts\\editor.lua"},
        {"C:\\Games\\level.lvl", "C:\\Games\\level.lvl", "C:\\Games\\level.lvl"},
        {"textures:Terrain\\", "Terrain\\", "Terrain\\"},          // unknown alias dropped
        {"Models\\rock.zmf", "Models\\rock.zmf", "Models\\rock.zmf"},  // no colon
        {"/home/user/maps/a:b.txt", "/home/user/maps/a:b.txt", "/home/user/maps/a:b.txt"},
        {"x:file.txt", "x:file.txt", "/x-alias/file.txt"},           // drive letter first vs alias first
        {"game:", "/data/game/", "/data/game/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ResolvePath(c.name), c.resolvePath) << c.name;
        String out;
        ResolvePathToString(c.name, out);
        EXPECT_STREQ(out.GetText(), c.toString) << c.name;
    }
    const char* name = "textures:a.dds";
    // Compares addresses, not text: with an unknown alias the result points into the caller's own
    // string, just past the 9 characters of "textures:". It is valid only as long as that string
    // is.
    EXPECT_EQ(ResolvePath(name), name + 9);
}

TEST_F(PathAliases, SetReplaceRemoveAndLimits)
{
    SetPathID("GAME", "/other/");
    EXPECT_STREQ(GetPathID("game"), "/other/");
    // A null folder removes the alias, again in any case, and leaves the others alone. Removing a
    // name that was not set is accepted too.
    SetPathID("Game", nullptr);
    EXPECT_EQ(GetPathID("game"), nullptr);
    EXPECT_STREQ(GetPathID("EDITOR"), "/opt/editor/");
    SetPathID("absent", nullptr);
    EXPECT_EQ(GetPathID("absent"), nullptr);

    ScopedCollect collect;
    // An alias name may have at most 63 characters. This one has 64, so it is reported and not
    // stored, and resolving it later drops the prefix like any unknown alias.
    const std::string alias64(64, 'a');
    SetPathID(alias64.c_str(), "/long/");
    EXPECT_TRUE(collect.Saw("strlen(pathID) < 64"));
    EXPECT_EQ(GetPathID(alias64.c_str()), nullptr);
    const std::string name64 = alias64 + ":rest";
    EXPECT_STREQ(ResolvePath(name64.c_str()), "rest");
    SetPathID(nullptr, "/x/");
    EXPECT_TRUE(collect.Saw("(pathID)"));

    // A result longer than 1023 characters is cut.
    const std::string folder(1000, 'f');
    SetPathID("big", folder.c_str());
    const std::string name = "big:" + std::string(100, 'r');
    // 1000 characters of folder and 100 of name would make 1100; the result keeps all of the
    // folder and the first 23 of the name.
    const std::string resolved = ResolvePath(name.c_str());
    EXPECT_EQ(resolved.size(), 1023u);
    EXPECT_EQ(resolved, (folder + std::string(100, 'r')).substr(0, 1023));
}

TEST(FourCC, BothWays)
{
    struct Case { const char* text; uint32_t value; const char* back; };
    // The first character goes into the highest byte, short texts are padded with spaces, and
    // characters past the fourth are ignored. A character such as '-', '_' or 0xE9 becomes a
    // space, so "a-b" gives 61 20 62 20 and reads back as "a b ". Empty text is the exception: it
    // gives 0, not four spaces.
    const Case cases[] = {
        {"PSMG", 0x50534D47u, "PSMG"},
        {"a-b", 0x61206220u, "a b "},
        {"AB", 0x41422020u, "AB  "},
        {"ABCDEF", 0x41424344u, "ABCD"},
        {"", 0u, ""},
        {"Z9_\xE9", 0x5A392020u, "Z9  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringToFourCC(c.text), c.value) << c.text;
        char buffer[5] = "????";
        EXPECT_STREQ(FourCCToString(c.value, buffer, 5), c.back);
    }
    static_assert(MakeFourCC("SMGR") == 0x534D4752u);

    ScopedCollect collect;
    // Four characters and the terminator need 5 bytes. A smaller buffer is reported and set to
    // empty text, not filled with part of the code.
    char small[4] = "abc";
    FourCCToString(0x41424344u, small, 4);
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(collect.Saw("bufSize >= 5"));
    EXPECT_EQ(StringToFourCC(nullptr), 0u);
}

TEST(TextHelpers, CopyAndCompare)
{
    char dest[8];
    std::memset(dest, 'z', sizeof(dest));
    // The count includes the terminator, so 4 leaves room for "abc".
    StringCopyN(dest, "abcdef", 4);
    EXPECT_STREQ(dest, "abc");
    StringCopyN(dest, "ab", 8);
    EXPECT_STREQ(dest, "ab");
    // The byte still held 'z' after the first copy, so a zero here shows that the copy fills the
    // rest of the count with zeros.
    EXPECT_EQ(dest[7], 0);

    ScopedCollect collect;
    std::memset(dest, 'z', sizeof(dest));
    StringCopyN(dest, "abc", 0);
    StringCopyN(nullptr, "abc", 4);
    StringCopyN(dest, nullptr, 4);
    // A zero count or a null pointer on either side is reported once per call and leaves the
    // destination untouched.
    EXPECT_EQ(dest[0], 'z');
    EXPECT_EQ(collect.Errors(), 3);

    EXPECT_TRUE(StringEquals("Abc", "Abc"));
    EXPECT_FALSE(StringEquals("Abc", "abc"));
    EXPECT_TRUE(StringEqualsNoCase("Abc", "aBC"));
    EXPECT_FALSE(StringEqualsNoCase("Abc", "Abcd"));
    EXPECT_TRUE(StringEqualsToUpper("r_fog", "R_FOG"));
}

} // namespace

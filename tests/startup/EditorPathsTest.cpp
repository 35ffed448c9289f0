// The shell's game-folder and colour helpers.
#include "Shell/EditorPaths.h"

#include "Kernel/ConVarTable.h"

#include <gtest/gtest.h>

using namespace Zint;

// Checks the helpers that cut the game folder off a path or turn it into a "game:" path, and those
// that repack colours. The path helpers read g_gamedir, so the test sets it before each group of
// calls and puts the saved value back.
TEST(EditorPaths, GameFolderPrefixesIgnoreCase)
{
    const std::string saved = g_gamedir.GetString();
    g_gamedir.SetString("C:\\Game\\");
    struct Case {
        const char* path;
        const char* stripped;
        const char* game;
    } cases[] = {
        {"c:\\game\\Models\\a.zmf", "Models\\a.zmf", "game:Models\\a.zmf"},
        {"C:\\Game\\", "", "game:"},
        {"C:\\Gam", "C:\\Gam", "C:\\Gam"},             // shorter than the game folder
        {"D:\\Game\\x", "D:\\Game\\x", "D:\\Game\\x"}, // differs within its length
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(StripGameDir(c.path).GetText(), c.stripped) << c.path;
        EXPECT_STREQ(MakeGamePath(c.path), c.game) << c.path;
    }
    // With no game folder set, a path still gets the "game:" prefix; with one set, a path outside
    // it comes back unchanged.
    g_gamedir.SetString("");
    EXPECT_STREQ(StripGameDir("Models\\a.zmf").GetText(), "Models\\a.zmf");
    EXPECT_STREQ(MakeGamePath("Models\\a.zmf"), "game:Models\\a.zmf");
    String models;
    g_gamedir.SetString("/g/");
    BuildModelsPath(models);
    EXPECT_STREQ(models.GetText(), "/g/Models\\");
    g_gamedir.SetString(saved.c_str());

    String text("dir");
    AppendBackslash(text);
    EXPECT_STREQ(text.GetText(), "dir\\");
    // A second call adds nothing, and an empty text stays empty.
    AppendBackslash(text);
    EXPECT_STREQ(text.GetText(), "dir\\");
    String empty;
    AppendBackslash(empty);
    EXPECT_STREQ(empty.GetText(), "");
}

TEST(EditorPaths, ColourConversions)
{
    // Red sits in the lowest byte here but in bits 16 to 23 of the ARGB value; the way back drops
    // the alpha.
    const uint32_t colorRef = 0x33u << 16 | 0x22u << 8 | 0x11u; // red 0x11, green 0x22, blue 0x33
    EXPECT_EQ(ColorRefToArgb(colorRef, 0x80), 0x80112233u);
    EXPECT_EQ(ArgbToColorRef(0x80112233u), colorRef);
}

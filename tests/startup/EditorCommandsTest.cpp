// The shell's console commands, run through the Kernel's console.
#include "Shell/EditorCommands.h"
#include "Shell/Commands/LookupTable.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// Runs lines through the Kernel's console and compares the text that comes back. RunLine gives
// ExecuteCommand a Lines device that keeps each text it is sent, so a test compares plain lists of
// strings. Command files are added to the virtual file system as memory files and run with
// parsefile. Console variables and memory files outlive a single line, so one step can read what
// another stored, and tests that change them set them again or remove them before they end.
struct Lines : OutputDevice {
    std::vector<std::string> lines;
    void Output(const char* text) override { lines.emplace_back(text); }
};

// Links the commands on each call, so a test can start with any line and needs no set-up of its
// own. The device is new each time, so the result holds the output of this line alone.
std::vector<std::string> RunLine(const char* line)
{
    LinkShellCommands();
    Lines out;
    ExecuteCommand(line, &out);
    return out.lines;
}

using V = std::vector<std::string>;

} // namespace

TEST(ShellCommands, SetAndGetVariables)
{
    const std::string savedDir = g_gamedir.GetString();
    const float savedSpeed = r_camspeed.GetFloat();
    const bool savedFog = r_fog.GetBool();
    struct Case {
        const char* line;
        V output;
    } cases[] = {
        {"setv", {"Setv: Not enought arguments"}},
        {"setv r_fog", {"Setv: Not enought arguments"}},
        {"setv no_such 1", {"Setv: Variable <no_such> not found"}},
        {"getv", {"Getv: Not enought arguments"}},
        {"getv No_Such", {"Getv: Variable <No_Such> not found"}},
        {"setv R_FOG false", {}},
        {"getv R_Fog", {"R_Fog = false"}},
        {"setv r_fog TRUE", {}},
        {"getv r_fog", {"r_fog = true"}},
        {"setv r_camspeed 12.5", {}},
        {"getv r_camspeed", {"r_camspeed = 12.500000"}},
        {"setv r_shadowmapsize 0x800", {}},
        {"getv r_shadowmapsize", {"r_shadowmapsize = 2048"}},
        {"setv g_gamedir \"C:\\Game Folder\\\"", {}},
        {"getv g_gamedir", {"g_gamedir = \"C:\\Game Folder\\\""}},
        {"setv g_gamedir 'D:\\Other'", {}},
        {"getv g_gamedir", {"g_gamedir = \"D:\\Other\""}},
        // Values that do not read as the variable's type are refused and change nothing.
        {"setv g_gamedir /some/folder/",
         {"Setv: Value </some/folder/> refused: variable <g_gamedir> takes a text in double or single quotes"}},
        {"setv g_gamedir \"/not/closed", {"Setv: Value <\"/not/closed> refused: variable <g_gamedir> takes a text in "
                                        "double or single quotes"}},
        {"getv g_gamedir", {"g_gamedir = \"D:\\Other\""}},
        {"setv r_fog maybe", {"Setv: Value <maybe> refused: variable <r_fog> takes true, false, 1 or 0"}},
        {"setv r_fog 0", {}},
        {"getv r_fog", {"r_fog = false"}},
        {"setv r_camspeed fast", {"Setv: Value <fast> refused: variable <r_camspeed> takes a number"}},
        {"setv r_camspeed 3x", {"Setv: Value <3x> refused: variable <r_camspeed> takes a number"}},
        {"getv r_camspeed", {"r_camspeed = 12.500000"}},
        {"setv r_shadowmapsize big", {"Setv: Value <big> refused: variable <r_shadowmapsize> takes a whole number"}},
        {"setv r_shadowmapsize 99999999999", {"Setv: Value <99999999999> refused: variable <r_shadowmapsize> takes a "
                                              "whole number"}},
        {"setv r_shadowmapsize 0x", {"Setv: Value <0x> refused: variable <r_shadowmapsize> takes a whole number"}},
        {"getv r_shadowmapsize", {"r_shadowmapsize = 2048"}},
    };
    // The cases run in order and lean on each other: a getv row reads what earlier setv rows
    // stored, as 0x800 comes back as 2048, and after refused values it still reads the last
    // accepted one. The reply repeats the name as typed, so R_Fog and r_fog differ in the expected
    // text though they reach one variable.
    for (const Case& c : cases)
        EXPECT_EQ(RunLine(c.line), c.output) << c.line;
    r_shadowmapsize.SetInt(1024);
    g_gamedir.SetString(savedDir.c_str());
    r_camspeed.SetFloat(savedSpeed);
    r_fog.SetBool(savedFog);
}

TEST(ShellCommands, ListingsAndDescriptions)
{
    const V commands = RunLine("listc");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "setv -> Set variable value"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "parsefile -> Parse script file"), commands.end());
    const V vars = RunLine("listv");
    // Stops the test on a short list, so front() below is not called on an empty one.
    ASSERT_GE(vars.size(), 118u);
    EXPECT_EQ(vars.front(), "e_showwarnings = true");
    EXPECT_NE(std::find(vars.begin(), vars.end(), "g_shaders = \"shaders:Shaders.zintvs\""), vars.end());
    EXPECT_EQ(RunLine("dc SETV"), V{"Set variable value"});
    EXPECT_EQ(RunLine("dc"), V{"CmdInfo: Not enought arguments"});
    EXPECT_EQ(RunLine("dc unknown"), V{});
    EXPECT_EQ(RunLine("parsefile"), V{"ParseFile: File not specified"});
}

TEST(ShellCommands, ParseFileRunsACommandFile)
{
    VFS_Init();
    // The line that starts with a semicolon is a comment, and the setv lines print nothing, so the
    // getv answer is the whole output. The closing setv leaves the variable at 0, which shows that
    // the file ran to its end.
    std::string text = "; set two variables\r\nsetv r_wireframe 1\r\ngetv r_wireframe\r\nsetv r_wireframe 0\r\n";
    ASSERT_TRUE(VFS_AddMemoryFile("shell_commands.cfg", text.data(), int(text.size())));
    EXPECT_EQ(RunLine("parsefile shell_commands.cfg"), V{"r_wireframe = true"});
    VFS_RemoveMemoryFile("shell_commands.cfg", 0);
    EXPECT_FALSE(r_wireframe.GetBool());
}

TEST(ShellCommands, CommandFilesThatRunThemselvesStop)
{
    VFS_Init();
    // A file that runs itself twice, and a chain of 20 files each running the next.
    std::string self = "getv r_fog\r\nparsefile SELF.cfg\r\nparsefile self.cfg\r\n";
    ASSERT_TRUE(VFS_AddMemoryFile("self.cfg", self.data(), int(self.size())));
    // Keeps the text of each file alive until the files are removed. The last file names a
    // chain20.cfg that is not added, but the run stops before it gets there.
    std::vector<std::string> chain(20);
    for (int i = 0; i < 20; ++i) {
        chain[size_t(i)] = "getv r_fog\r\nparsefile chain" + std::to_string(i + 1) + ".cfg\r\n";
        ASSERT_TRUE(VFS_AddMemoryFile(("chain" + std::to_string(i) + ".cfg").c_str(), chain[size_t(i)].data(),
                                      int(chain[size_t(i)].size())));
    }
    LinkShellCommands();
    const bool savedFog = r_fog.GetBool();
    r_fog.SetBool(true);
    Lines out;
    // Set as the global device as well as passed to ExecuteCommand, so warnings and command output
    // land in one list in order. It is reset straight after the call, because out is a local.
    SetOutputDevice(&out);
    ExecuteCommand("parsefile self.cfg", &out);
    ResetOutputDevice();
    // The getv line answers once, so neither nested parsefile ran the file again. SELF.cfg counts
    // as the same file, so case is ignored.
    EXPECT_EQ(out.lines, (V{"r_fog = true", "WARNING: Command file runs itself <SELF.cfg>",
                            "WARNING: Command file runs itself <self.cfg>"}));
    out.lines.clear();
    SetOutputDevice(&out);
    ExecuteCommand("parsefile chain0.cfg", &out);
    ResetOutputDevice();
    // Files chain0 to chain15 run and print one line each, 16 in all; chain16 is the first one
    // refused.
    EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "r_fog = true"), 16);
    EXPECT_EQ(out.lines.back(), "WARNING: Command files nested too deeply <chain16.cfg>");
    r_fog.SetBool(savedFog);
    VFS_RemoveMemoryFile("self.cfg", 0);
    for (int i = 0; i < 20; ++i)
        VFS_RemoveMemoryFile(("chain" + std::to_string(i) + ".cfg").c_str(), 0);
}

// The converted table's name: the extension replaced by ".dds", "_" before a DDS source's own name.
TEST(FilterLookupName, ExtensionReplacedAndADdsSourceKept)
{
    struct Case {
        std::string source, expected;
    };
    // A name of 124 letters plus .dds makes 128 characters and is accepted, while 129 gives an
    // empty result, as does the path with a 520-letter folder. The dot in game.v2 belongs to a
    // folder, so lut only gets the extension added.
    const Case cases[] = {
        {"/game/lut.tga", "/game/lut.dds"},
        {"C:\\game\\Lut.BMP", "C:\\game\\Lut.dds"},
        {"/game/lut.DDS", "/game/_lut.dds"},
        {"lut.dds", "_lut.dds"},
        {"/game.v2/lut", "/game.v2/lut.dds"},
        {"/game/" + std::string(124, 'a') + ".tga", "/game/" + std::string(124, 'a') + ".dds"},
        {"/game/" + std::string(125, 'a') + ".tga", ""},   // a file name of 129 characters
        {"/" + std::string(520, 'a') + "/l.tga", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zint::ConvertedLookupName(c.source), c.expected) << c.source;
}

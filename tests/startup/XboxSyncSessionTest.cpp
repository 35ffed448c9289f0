// A console session over a temporary folder standing for the console: g_gamedir and g_xboxdir set from
// the console, "X&box synchronize..." run from the menu and then by its accelerator; the first run
// sends the game folder, shows its warnings in the message list, the second sends nothing.
#include "ConsoleSession.h"

#include "GameExport/XboxSynchronizer.h"
#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Shell/ConsoleBar.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Zint;

namespace {

namespace fs = std::filesystem;

class XboxSyncSession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        ConsoleSession::SetUp();
        m_OldGame = g_gamedir.GetString();
        m_OldXbox = g_xboxdir.GetString();
    }
    void TearDown() override
    {
        g_gamedir.SetString(m_OldGame.c_str());
        g_xboxdir.SetString(m_OldXbox.c_str());
        ConsoleSession::TearDown();
    }
    // Console lines go to the console bar, as the program's own front end sends them.
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override
    {
        SendConsoleLinesToTheBar(frontEnd);
    }
    std::string LogText() const
    {
        std::ifstream in(TempDir() + "/editor.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_OldGame, m_OldXbox;
};

TEST_F(XboxSyncSession, SecondRunSendsNothing)
{
    const fs::path game = fs::path(TempDir()) / "game", kit = fs::path(TempDir()) / "kit";
    fs::create_directories(game / "Shaders");
    fs::create_directories(kit);
    Zint::Test::WriteFileBytes((game / "Readme.txt").string(), "read me");
    Zint::Test::WriteFileBytes((game / "Shaders" / "Water.psh").string(), "ps_2_0");

    Line("con setv g_gamedir \"" + game.string() + "/\"");
    Line("con setv g_xboxdir \"" + kit.string() + ":devkit:\\game\\\"");
    EXPECT_EQ(std::string(g_xboxdir.GetString()), kit.string() + ":devkit:\\game\\");
    Line("answer OK");   // the message list: the first run makes the database
    Line("cmd X&box synchronize...");
    std::string log = LogText();
    EXPECT_NE(log.find("Copy file: Shaders\\Water.psh..."), std::string::npos) << log;
    EXPECT_NE(log.find("Synchronized: 2 files sent, 0 deleted"), std::string::npos) << log;
    EXPECT_NE(log.find("Project was successfully synchronized"), std::string::npos) << log;
    EXPECT_EQ(Zint::Test::ReadFileBytes((kit / "devkit" / "game" / "Shaders" / "Water.psh").string()), "ps_2_0");
    EXPECT_TRUE(fs::exists(kit / "devkit" / "game" / kSyncDatabaseFile));

    const size_t first = log.size();
    Line("key Ctrl+Shift+B");
    log = LogText().substr(first);
    EXPECT_NE(log.find("Synchronized: 0 files sent, 0 deleted"), std::string::npos) << log;
    EXPECT_EQ(log.find("Copy file:"), std::string::npos) << log;
    EXPECT_NE(log.find("Project was successfully synchronized"), std::string::npos) << log;
}

} // namespace

// The console as a folder: console paths mapped inside the folder (drives as sub-folders, both
// separators, letter case as the console ignores it, ".." refused), and its file calls.
#include "Platform/consolekit/DevKit.h"

#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint::ConsoleKit {
namespace {

namespace fs = std::filesystem;
using Test::ReadFileBytes;
using Test::TempFolder;
using Test::WriteFileBytes;

// A path maps only when it stays under its drive's folder. The expected results show the other
// rules: "." steps and a trailing separator drop out, and the result uses forward slashes.
TEST(FolderConsole, ConsolePathsStayInsideTheFolder)
{
    TempFolder kit("zint_devkit");
    // Only this folder exists. A part found on disk takes the disk's spelling, so "game" and
    // "GAME" both become "Game"; "Sub" and "x.zmf" do not exist and keep the caller's spelling.
    fs::create_directories(kit.path / "devkit" / "Game");
    const std::string root = kit.path.string();
    const struct {
        const char* path;
        const char* mapped;   // null: refused
    } cases[] = {
        {"devkit:\\game\\x.zmf", "/devkit/Game/x.zmf"},
        {"devkit:/game/Sub/x.zmf", "/devkit/Game/Sub/x.zmf"},
        {"DEVKIT:\\GAME\\", "/devkit/Game"},
        {"devkit:\\game\\.\\x", "/devkit/Game/x"},
        {"devkit:\\game\\..\\..\\x", nullptr},
        {"devkit:\\..", nullptr},
        {"devkit:\\game\\a:b", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string host;
        const bool mapped = MapConsolePath(root, c.path, host);
        EXPECT_EQ(mapped, c.mapped != nullptr);
        if (c.mapped) {
            EXPECT_EQ(host, root + c.mapped);
        }
    }
}

// Later calls rely on the files and folders that earlier ones left behind, so the order of the
// steps matters.
TEST(FolderConsole, FileCallsWorkOnTheFolder)
{
    TempFolder kit("zint_devkit");
    const std::unique_ptr<IDevKitManager> manager = CreateFolderDevKitManager();
    std::unique_ptr<IDevKitConsole> console;
    // Opening succeeds even for a folder that is not there; CheckConnection is what reports it.
    ASSERT_EQ(manager->OpenConsole((kit.path / "missing").c_str(), console), S_OK);
    EXPECT_EQ(console->CheckConnection(10, 10), DEVKIT_E_NOT_CONNECTED);
    ASSERT_EQ(manager->OpenConsole(kit.path.c_str(), console), S_OK);
    ASSERT_EQ(console->CheckConnection(10, 10), S_OK);

    const std::string local = kit / "local.bin";
    WriteFileBytes(local, "first");
    // Sending does not create the target folder, so this check must come before MakeDirectory.
    EXPECT_EQ(console->SendFile(local.c_str(), "devkit:\\game\\x.bin"), DEVKIT_E_PATH_NOT_FOUND);
    ASSERT_EQ(console->MakeDirectory("devkit:\\game"), S_OK) << "the drive's folder is made with it";
    EXPECT_EQ(console->MakeDirectory("devkit:\\game"), DEVKIT_E_ALREADY_EXISTS);
    std::string drives, name;
    EXPECT_EQ(console->GetDrives(drives), S_OK);
    // local.bin lies in the same root folder, so the list must hold folders only.
    EXPECT_EQ(drives, "devkit");
    ASSERT_EQ(console->SendFile(local.c_str(), "devkit:\\game\\x.bin"), S_OK);
    WriteFileBytes(local, "second one");
    // A second send replaces the file: its size goes from 5 bytes to the 10 checked below, where
    // the path is given in other letter case.
    ASSERT_EQ(console->SendFile(local.c_str(), "devkit:\\game\\x.bin"), S_OK);
    uint64_t size = 0;
    ASSERT_EQ(console->GetFileSize("devkit:\\GAME\\X.BIN", size), S_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(console->GetFileSize("devkit:\\game\\none", size), DEVKIT_E_FILE_NOT_FOUND);
    const std::string back = kit / "back.bin";
    ASSERT_EQ(console->ReceiveFile(back.c_str(), "devkit:\\game\\x.bin"), S_OK);
    EXPECT_EQ(ReadFileBytes(back), "second one");
    EXPECT_EQ(console->ReceiveFile(back.c_str(), "devkit:\\game\\none"), DEVKIT_E_FILE_NOT_FOUND);
    ASSERT_EQ(console->RenameFile("devkit:\\game\\x.bin", "devkit:\\game\\y.bin"), S_OK);
    EXPECT_EQ(console->DeleteFile("devkit:\\game\\x.bin"), DEVKIT_E_FILE_NOT_FOUND);
    EXPECT_EQ(console->DeleteFile("devkit:\\game"), DEVKIT_E_IS_DIRECTORY);
    ASSERT_EQ(console->DeleteFile("devkit:\\game\\y.bin"), S_OK);
    // Stepping up from the drive would land in the kit folder itself, still inside the root, and
    // is refused all the same.
    EXPECT_EQ(console->SendFile(local.c_str(), "devkit:\\..\\outside.bin"), DEVKIT_E_BAD_PATH);
    EXPECT_FALSE(fs::exists(kit.path / "outside.bin"));
    std::string text;
    EXPECT_TRUE(manager->TranslateError(DEVKIT_E_BAD_PATH, text));
    EXPECT_EQ(text, "The path leaves the console's drives");
    // A code the manager does not know gives false rather than a general text.
    EXPECT_FALSE(manager->TranslateError(int32_t(0x80001234u), text));
}

} // namespace
} // namespace Zint::ConsoleKit

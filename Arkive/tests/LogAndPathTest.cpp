// Library conventions: errors, the log, version; path splitting and the disk helpers; checksums,
// block compression and the cipher's known answers.
#include "Arkive/Blowfish.h"
#include "Arkive/tests/ArchiveFixture.h"
#include "Arkive/tests/TestSupport.h"

#include "Platform/win32/DirScan.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace Zint::ArkiveTest;

class LogAndPathTest : public VfsFixture {};

// The handler is set before VFS_Init because the line written during initialization is the first
// one checked. The refused second call must log an error as well.
TEST_F(LogAndPathTest, InitTwiceAndErrorLines)
{
    VFS_SetLogHandler(CollectLog);
    ASSERT_EQ(VFS_Init(), 1);
    EXPECT_EQ(VFS_Init(), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_ALREADY_INITIALIZED);
    // Code 15 has no name of its own and is logged as undefined, and a null text is logged as a
    // question mark. VFS_Error returns 0, the library's failure value, so a function can return
    // its result directly.
    EXPECT_EQ(VFS_Error(15, nullptr), 0);
    EXPECT_EQ(VFS_Error(VFS_ERROR_NOT_FOUND, "a.txt"), 0);
    ASSERT_GE(LogLines().size(), 4u);
    EXPECT_EQ(LogLines()[0], "[A] Initialize VFS System");
    EXPECT_EQ(LogLines()[1], "[!] ERROR: Code( VFS_ERROR_ALREADY_INITIALIZED ), Info( ? )");
    EXPECT_EQ(LogLines()[2], "[!] ERROR: Code( VFS_ERROR_UNDEFINED ), Info( ? )");
    EXPECT_EQ(LogLines()[3], "[!] ERROR: Code( VFS_ERROR_NOT_FOUND ), Info( a.txt )");
    // The major version is in the upper 16 bits: 0x20000 is 2.0, the number in the log file's
    // banner.
    EXPECT_EQ(VFS_GetVersion(), 0x20000u);
}

TEST_F(LogAndPathTest, LogFileBannerAndLongLines)
{
    const std::string log = m_dir.Path("vfs.log");
    VFS_SetLog(log.c_str());
    // Long enough to overrun a small fixed line buffer. The number after it must still appear, so
    // a line that was cut short is noticed.
    const std::string big(3000, 'q');
    VFS_Log("[I] %s|%d", big.c_str(), 7);
    VFS_Log("%s", "100% text, not a format");
    // Passing null ends logging to the file, so the text can be read back complete and the next
    // message must not reach it.
    VFS_SetLog(nullptr);
    VFS_Log("not written");
    const std::string text = ReadFile(log);
    const std::string dashes(80, '-');
    // Only the start of the banner is compared, because the creation time follows it.
    EXPECT_EQ(text.rfind(dashes + "\n VFS System version 2.0. Log file created on ", 0), 0u);
    EXPECT_NE(text.find("\n" + dashes + "\n\n[I] " + big + "|7\n"), std::string::npos);
    EXPECT_NE(text.find("100% text, not a format\n"), std::string::npos);
    EXPECT_EQ(text.find("not written"), std::string::npos);
}

TEST_F(LogAndPathTest, DumpReportListsTheState)
{
    VFS_SetLogHandler(CollectLog);
    VFS_AddRootPath("c:\\game");
    VFS_AddMemoryFile("m.bin", 16u);
    IFileStream* s = VFS_OpenFile("m.bin", VFS_OPEN_EXISTING);
    // Drops the lines logged during setup, so that index 0 is the first line of the report.
    LogLines().clear();
    VFS_DumpInfo();
    const auto& lines = LogLines();
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], std::string(80, '-'));
    EXPECT_EQ(lines[1].rfind(" VFS System Dump Report on ", 0), 0u);
    auto has = [&](const std::string& t) { return std::find(lines.begin(), lines.end(), t) != lines.end(); };
    EXPECT_TRUE(has("         Number of root path:    1"));
    EXPECT_TRUE(has("                           0:    c:\\game"));
    // Sizes are printed in decimal: 16 bytes appear as 00000016, where hexadecimal would give
    // 00000010. The stream is held open until after the dump so that the file is listed while in
    // use.
    EXPECT_TRUE(has("   00000000    00000016   memory       00000001   m.bin"));
    EXPECT_TRUE(has(" End of VFS System Dump Report"));
    VFS_CloseFile(s);
}

TEST_F(LogAndPathTest, PathSplitters)
{
    // The extension is what follows the last dot of the whole path, and the title is the file name
    // up to its first dot. So "c.tar.gz" gives "gz" and "c", and a dot in a folder name can supply
    // the extension.
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
        const char* title;
    };
    const Case cases[] = {
        {"models\\box.zmf", "models", "box.zmf", "zmf", "box"},
        {"data.v2\\readme", "data.v2", "readme", "v2\\readme", "readme"}, // a dot in a folder
        {"a\\b\\c.tar.gz", "a\\b", "c.tar.gz", "gz", "c"},
        {"name", "", "name", "", "name"},
        {"c:\\x\\", "c:\\x", "", "", ""},
    };
    char buf[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The four calls share one buffer, so each result has to be compared before the next call
        // overwrites it.
        EXPECT_STREQ(VFS_GetPathName(buf, c.path), c.dir);
        EXPECT_STREQ(VFS_GetFileName(buf, c.path), c.name);
        EXPECT_STREQ(VFS_GetFileExt(buf, c.path), c.ext);
        EXPECT_STREQ(VFS_GetFileTitle(buf, c.path), c.title);
    }
    EXPECT_EQ(VFS_GetFileExt(nullptr, "a"), nullptr);
    VFS_SetPathSpliter('/');
    EXPECT_STREQ(VFS_GetFileName(buf, "a/b\\c"), "b\\c");
    // The separator is global to the library; left at a slash it would change the results of later
    // path calls.
    VFS_SetPathSpliter('\\');

    EXPECT_EQ(VFS_IsAbsoluteFileName("c:\\game"), 1);
    EXPECT_EQ(VFS_IsAbsoluteFileName("c:game"), 0);
    EXPECT_EQ(VFS_IsAbsoluteFileName("\\game"), 1);
    EXPECT_EQ(VFS_IsAbsoluteFileName("/home/game"), 1); // host absolute paths count
    EXPECT_EQ(VFS_IsAbsoluteFileName("game\\x"), 0);
    EXPECT_EQ(VFS_IsAbsoluteFileName(""), 0);
}

TEST_F(LogAndPathTest, DiskDirectories)
{
    namespace fs = std::filesystem;
    const std::string base = m_dir.Root();
    EXPECT_EQ(VFS_CreateDirectory((base + "\\one\\two\\three\\").c_str()), 1); // under existing folders
    EXPECT_TRUE(fs::is_directory(base + "/one/two/three"));
    WriteFile(base + "/one/file.txt", "x");
    fs::create_directories(base + "/one/ro");
    WriteFile(base + "/one/ro/inner.txt", "y");
    // The folder can still be listed but its entries can't be deleted, so full rights are given
    // back before the tree is removed below.
    fs::permissions(base + "/one/ro", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(base + "/outside");
    WriteFile(base + "/outside/keep.txt", "keep");
    fs::create_directory_symlink(base + "/outside", base + "/one/two/link");
    // A loop back to the folder being scanned: following it would not end, and removal must delete
    // the link alone.
    fs::create_directory_symlink(base + "/one", base + "/one/two/loop");

    // Static because the callback is a plain function pointer and can't capture. Results are
    // sorted afterwards, since the order of a directory scan is not fixed.
    static std::vector<std::pair<std::string, bool>> seen;
    seen.clear();
    EXPECT_EQ(VFS_ScanDirectory((base + "\\one").c_str(),
                                [](WIN32_FIND_DATAA* d) {
                                    seen.emplace_back(d->fullPath, (d->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
                                },
                                1),
              1);
    std::sort(seen.begin(), seen.end());
    // Gives 1 for a folder, 0 for something else and -1 for a path that was not reported, so one
    // comparison checks both presence and kind.
    auto entry = [&](const std::string& rel) {
        for (const auto& e : seen)
            if (e.first == base + "\\one" + rel)
                return int(e.second);
        return -1;
    };
    EXPECT_EQ(entry("\\ro"), 1); // a read-only folder is still a folder, and is scanned
    EXPECT_EQ(entry("\\ro\\inner.txt"), 0);
    EXPECT_EQ(entry("\\two\\link"), 0); // links are reported, not followed
    EXPECT_EQ(entry("\\two\\link\\keep.txt"), -1);
    EXPECT_EQ(seen.size(), 7u); // file.txt ro ro\inner.txt two two\three two\link two\loop

    WIN32_FIND_DATAA info;
    // The pattern differs in case from the name on disk, so this checks wildcards and case-blind
    // matching together.
    ASSERT_EQ(VFS_GetFileInfo((base + "\\one\\FILE.*").c_str(), &info), 1);
    EXPECT_STREQ(info.cFileName, "file.txt");
    EXPECT_EQ(info.nFileSizeLow, 1u);

    fs::permissions(base + "/one/ro", fs::perms::owner_all);
    EXPECT_EQ(VFS_RemoveDirectory((base + "\\one").c_str()), 1);
    EXPECT_FALSE(fs::exists(base + "/one"));
    EXPECT_EQ(ReadFile(base + "/outside/keep.txt"), "keep"); // the link's target is untouched

    WriteFile(base + "/a.txt", "a");
    // The source is found although its case differs from the name on disk, as are the files
    // deleted below.
    EXPECT_EQ(VFS_RenameFile((base + "\\A.TXT").c_str(), (base + "\\b.txt").c_str()), 1);
    EXPECT_EQ(VFS_IsFileExist((base + "\\b.txt").c_str()), 1);
    EXPECT_EQ(VFS_DeleteFile((base + "\\B.txt").c_str()), 1);
    EXPECT_EQ(VFS_DeleteFile((base + "\\B.txt").c_str()), 0);
    EXPECT_EQ(VFS_IsFileExist(nullptr), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
}

TEST_F(LogAndPathTest, ChecksumsAndBlocks)
{
    // 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(VFS_GetStringCRC("123456789"), 0xCBF43926u);
    EXPECT_EQ(VFS_GetStringCRC(""), 0u);
    EXPECT_EQ(VFS_GetStringCRC(nullptr), 0u);
    EXPECT_EQ(VFS_GetStringLowerCRC("Models\\BOX.zmf"), VFS_GetStringLowerCRC("models\\box.ZMF"));
    EXPECT_EQ(VFS_GetStringLowerCRC("Models\\BOX.zmf"), LowerKey("models\\box.zmf"));
    EXPECT_NE(VFS_GetStringCRC("Models"), VFS_GetStringCRC("models"));
    EXPECT_EQ(VFS_GetBufferCRC("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(VFS_GetBufferCRC(nullptr, 9), 0u);

    const std::string text(5000, 'z');
    std::string packed(200, '\0');
    // The size goes in as the room in the output and comes back as the bytes used, so it must be
    // set again before each call.
    uint32_t size = 200;
    ASSERT_EQ(VFS_CompressBlock(packed.data(), &size, text.data(), 5000, 9), 1);
    std::string back(5000, '\0');
    uint32_t backSize = 5000;
    ASSERT_EQ(VFS_DecompressBlock(back.data(), &backSize, packed.data(), size), 1);
    EXPECT_EQ(backSize, 5000u);
    EXPECT_EQ(back, text);
    // Plants a known error code. A buffer that is too small fails without changing it, whereas a
    // size of 0 counts as a bad argument and replaces it.
    VFS_Error(VFS_ERROR_READ, nullptr);
    size = 4;
    EXPECT_EQ(VFS_CompressBlock(packed.data(), &size, text.data(), 5000, 9), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_READ); // left as it was
    size = 0;
    EXPECT_EQ(VFS_CompressBlock(packed.data(), &size, text.data(), 5000, 9), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VFS_DecompressBlock(back.data(), &backSize, "garbage", 7), 0);
}

TEST_F(LogAndPathTest, CipherSpansAndKnownAnswers)
{
    // The span is the part of an entry that gets enciphered. It is a whole number of 8-byte
    // blocks, so 15 bytes give 8 and 7 give none, and it stops at 1024 even for 5000 bytes.
    const std::pair<uint32_t, uint32_t> spans[] = {{7, 0},     {8, 8},       {15, 8},      {16, 16},
                                                   {600, 512}, {1023, 512}, {1024, 1024}, {5000, 1024}};
    for (auto [stored, span] : spans)
        EXPECT_EQ(BlowfishCipher::SpanFor(stored), span) << stored;

    // Small seeds are included because they make short keys. Those are checked by the round trip
    // alone; the others are also compared with an independent implementation.
    for (uint32_t seed : {0x9A3F17C5u, 0x1u, 0xABCu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        std::string data;
        for (int i = 0; i < 64; ++i)
            data += char(i * 37 + 5);
        BlowfishCipher c;
        c.KeyFromSeed(seed);
        std::string mine = data;
        // Source and target are the same buffer, so working in place is tested too. The result is
        // the number of bytes processed, with 0 for failure.
        ASSERT_EQ(c.Encipher(mine.data(), 64, mine.data()), 64u);
        if (seed > 0xFFFF) { // libgcrypt refuses keys shorter than 5 bytes
            EXPECT_EQ(mine, EncipherSpan(data, seed));
        }
        EXPECT_NE(mine, data);
        ASSERT_EQ(c.Decipher(mine.data(), 64, mine.data()), 64u);
        EXPECT_EQ(mine, data);
        // 12 is not a multiple of the 8-byte block, so the call is refused as a whole instead of
        // handling the first block.
        EXPECT_EQ(c.Encipher(mine.data(), 12, mine.data()), 0u);
    }
    BlowfishCipher unkeyed;
    char block[8] = {};
    EXPECT_EQ(unkeyed.Encipher(block, 8, block), 0u);
}

} // namespace

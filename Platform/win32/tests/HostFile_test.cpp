// Host files: name mapping, case-blind resolution with its cached listings, exclusive creation,
// and the Win32-style directory scans.
#include "Platform/win32/DirScan.h"
#include "Platform/win32/HostFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a new folder of its own under /tmp and deletes it afterwards, so that names and
// listings from one test do not meet those of another.
class HostFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/hostfile-test-XXXXXX";
        m_root = mkdtemp(pattern);
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure instead of throwing out of the teardown.
        // It removes symbolic links themselves and does not walk into them.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Writes through the standard library and not through the Host calls, so the code under test
    // is not told of the change. The temporary stream closes at the end of its statement, so the
    // text is in the file on return.
    void Touch(const std::string& rel, const std::string& text = "x")
    {
        fs::create_directories(fs::path(m_root + "/" + rel).parent_path());
        std::ofstream(m_root + "/" + rel) << text;
    }
    std::string m_root;
};

TEST_F(HostFileTest, BackslashesAndLetterCaseResolve)
{
    Touch("models/foo.zmf");
    using Zint::HostPath;
    EXPECT_EQ(HostPath(m_root + "\\MODELS\\Foo.ZMF"), m_root + "/models/foo.zmf");
    EXPECT_EQ(HostPath(m_root + "/models/foo.zmf"), m_root + "/models/foo.zmf");
    // Missing parts keep their spelling, so new files are created as named.
    EXPECT_EQ(HostPath(m_root + "\\Models\\New.txt"), m_root + "/models/New.txt");
    // Nothing can be matched below a folder that does not exist, so "Models" keeps its capital
    // even though the root holds "models".
    EXPECT_EQ(HostPath(m_root + "\\NoSuch\\Models"), m_root + "/NoSuch/Models");
    EXPECT_EQ(HostPath(""), "");
    EXPECT_EQ(HostPath("relative\\name"), "relative/name");
    FILE* f = Zint::HostOpen((m_root + "\\MODELS\\FOO.ZMF").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(HostFileTest, ListingsFollowChangesOfTheFolder)
{
    Touch("dir/a.txt");
    EXPECT_EQ(Zint::HostPath(m_root + "/DIR/A.TXT"), m_root + "/dir/a.txt"); // caches "dir"
    Touch("dir/later.txt");                                                  // made behind the layer's back
    EXPECT_EQ(Zint::HostPath(m_root + "/DIR/LATER.TXT"), m_root + "/dir/later.txt");
    // A rename leaves the number of entries unchanged. Answered from the old listing, the lookup
    // would find no match and hand back "renamed.TXT" as typed.
    fs::rename(m_root + "/dir/later.txt", m_root + "/dir/Renamed.txt");
    EXPECT_EQ(Zint::HostPath(m_root + "/dir/renamed.TXT"), m_root + "/dir/Renamed.txt");
}

TEST_F(HostFileTest, FileOperations)
{
    const std::string a = m_root + "/a.bin";
    FILE* f = Zint::HostCreateExclusive(a.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::fputs("123456", f);
    // The six characters may still sit in the stream's buffer here. They must be flushed before
    // the cut, or fclose would write them afterwards and the length below would be 6, not 3.
    EXPECT_TRUE(Zint::HostTruncate(f, 3));
    std::fclose(f);
    EXPECT_EQ(Zint::HostFileLength((m_root + "\\A.BIN").c_str()), 3);
    EXPECT_EQ(Zint::HostCreateExclusive(a.c_str(), "wb"), nullptr); // never reuses a file
    // A link to nothing looks absent to a check that follows links, and a plain create would then
    // make "nowhere" through it. Exclusive creation must count the link itself as an existing
    // name.
    fs::create_symlink(m_root + "/nowhere", m_root + "/dangling");
    EXPECT_EQ(Zint::HostCreateExclusive((m_root + "/dangling").c_str(), "wb"), nullptr);
    EXPECT_FALSE(fs::exists(m_root + "/nowhere"));

    EXPECT_TRUE(Zint::HostFileExists((m_root + "\\a.bin").c_str()));
    EXPECT_TRUE(Zint::HostRename((m_root + "\\A.bin").c_str(), (m_root + "\\b.bin").c_str()));
    EXPECT_FALSE(Zint::HostFileExists(a.c_str()));
    EXPECT_TRUE(Zint::HostMakeDir((m_root + "\\Sub").c_str()));
    EXPECT_FALSE(Zint::HostMakeDir((m_root + "\\sub").c_str())); // exists (found without regard to case)
    EXPECT_TRUE(Zint::HostIsDirectory((m_root + "\\SUB").c_str()));
    EXPECT_FALSE(Zint::HostRemove((m_root + "\\sub").c_str())); // not a file
    EXPECT_TRUE(Zint::HostRemoveDir((m_root + "\\sub").c_str()));
    EXPECT_TRUE(Zint::HostRemove((m_root + "\\B.BIN").c_str()));
    EXPECT_FALSE(Zint::HostFileExists((m_root + "\\b.bin").c_str()));

    EXPECT_TRUE(Zint::HostIsAbsolute("/x"));
    EXPECT_TRUE(Zint::HostIsAbsolute("C:\\x"));
    EXPECT_TRUE(Zint::HostIsAbsolute("\\x"));
    // A drive letter without a slash after it names a path relative to that drive's current
    // folder, so it is not absolute.
    EXPECT_FALSE(Zint::HostIsAbsolute("c:x"));
    EXPECT_FALSE(Zint::HostIsAbsolute("x\\y"));
}

TEST_F(HostFileTest, WholeFilesReadUpToALimit)
{
    Touch("Data/bytes.bin", "abcdef");
    // The vector starts with one byte in it, which shows that a read replaces the contents and
    // does not append to them.
    std::vector<uint8_t> bytes{1};
    ASSERT_TRUE(Zint::HostReadFile((m_root + "\\DATA\\Bytes.bin").c_str(), bytes, 6));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
    EXPECT_FALSE(Zint::HostReadFile((m_root + "/Data/bytes.bin").c_str(), bytes, 5)) << "longer than the limit";
    EXPECT_TRUE(bytes.empty());
    // An empty file is refused just like a missing one or a folder, so a successful read means at
    // least one byte.
    Touch("empty.bin", "");
    for (const char* name : {"/empty.bin", "/missing.bin", "/Data"})
        EXPECT_FALSE(Zint::HostReadFile((m_root + name).c_str(), bytes, 100)) << name;
}

TEST_F(HostFileTest, SaveTargetsFollowLinksAndDevicesAreTold)
{
    Touch("real/target.vfs");
    fs::create_symlink(m_root + "/real/target.vfs", m_root + "/link.vfs");
    EXPECT_EQ(Zint::HostRealPath(m_root + "\\LINK.vfs"), fs::canonical(m_root + "/real/target.vfs").string());
    // The existing folder takes its spelling on disk, "real", while the new name stays as given.
    EXPECT_EQ(Zint::HostRealPath(m_root + "\\Real\\New.vfs"), m_root + "/real/New.vfs"); // missing: as named

    struct Case {
        std::string name;
        bool special;
    };
    // A link is judged by what it leads to: link.vfs ends at an ordinary file and so is not
    // special. Folders, missing names and the empty name are not special either.
    const Case cases[] = {
        {"/dev/full", true}, {"/dev/null", true}, {m_root + "/real/target.vfs", false},
        {m_root + "/link.vfs", false}, {m_root + "/real", false}, {m_root + "/missing", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zint::HostIsSpecialFile(c.name.c_str()), c.special) << c.name;
}

TEST_F(HostFileTest, FindFilesWithMasks)
{
    Touch("scan/One.vfs");
    Touch("scan/two.VFS");
    Touch("scan/three.txt");
    Touch("scan/noext");
    fs::create_directories(m_root + "/scan/folder");
    // The link points back at the folder that holds it, so a scan that took it for a real folder
    // could descend without end.
    fs::create_directory_symlink(m_root + "/scan", m_root + "/scan/loop");

    // Runs a whole scan and returns names with attributes, sorted because a folder's order is not
    // fixed. A scan that cannot start gives an empty list.
    auto list = [&](const std::string& pattern) {
        std::vector<std::pair<std::string, DWORD>> out;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA(pattern.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE)
            return out;
        // FindFirstFileA has already filled in the first match, so it is stored before
        // FindNextFileA overwrites the record.
        do
            out.emplace_back(d.cFileName, d.dwFileAttributes);
        while (FindNextFileA(h, &d));
        // Checked before FindClose, so that closing the handle cannot disturb the last error.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        FindClose(h);
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto vfs = list(m_root + "\\SCAN\\*.vfs");
    // The sort goes by byte value, so "One.vfs" comes before "two.VFS": 'O' is 0x4F and 't' is
    // 0x74.
    ASSERT_EQ(vfs.size(), 2u);
    EXPECT_EQ(vfs[0].first, "One.vfs");
    // Four files, "folder" and "loop" make six, and the two dot entries make eight. The mask *.*
    // also takes "noext", which has no dot.
    EXPECT_EQ(list(m_root + "\\scan\\*.*").size(), 8u); // with "." and ".."
    for (const auto& [name, attr] : list(m_root + "\\scan\\*.*")) {
        if (name == "folder") {
            EXPECT_TRUE(attr & FILE_ATTRIBUTE_DIRECTORY);
        }
        if (name == "loop") {
            EXPECT_FALSE(attr & FILE_ATTRIBUTE_DIRECTORY);
            EXPECT_TRUE(attr & FILE_ATTRIBUTE_REPARSE_POINT);
        }
    }
    EXPECT_EQ(FindFirstFileA((m_root + "\\scan\\*.zip").c_str(), nullptr), INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAA d;
    EXPECT_EQ(FindFirstFileA((m_root + "\\missing\\*.*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    // A question mark stands for exactly one character, so a?c.txt refuses "ac.txt". A trailing .*
    // also accepts a name without an extension, while a mask ending in a bare dot refuses "a.b",
    // which has one.
    const Case cases[] = {
        {"*.*", "noext", true},   {"*.vfs", "A.VFS", true}, {"*.vfs", "a.vfsx", false}, {"a?c.txt", "abc.TXT", true},
        {"a?c.txt", "ac.txt", false}, {"*x*", "abxcd", true}, {"noext.*", "noext", true}, {"*.", "a.b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zint::WildcardMatch(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

} // namespace

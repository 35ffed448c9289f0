// Building and editing archives through IResourceFile, checked by reopening and by reading the
// written bytes by hand.
#include "Arkive/tests/ArchiveFixture.h"
#include "Arkive/tests/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace Zint::ArkiveTest;

// Builds n repeatable bytes from a fixed seed, so two calls with the same arguments agree and a
// test can compare against a second call. The compressible form repeats a 14-character phrase; the
// other takes the top byte of a linear congruential generator, because its low bits repeat after
// short periods and would let zlib shrink the data.
std::string Pattern(size_t n, bool compressible)
{
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = compressible ? char("archive words "[i % 14]) : char(x >> 24);
    }
    return s;
}

// A node record of a written table, decoded by hand.
struct Record {
    // Fields stand in the order ReadTable fills them, not the order on disk: there the name length
    // sits at byte 24, between level and key, and the name follows the 32 fixed bytes.
    uint32_t offset, stored, size;
    int32_t parent, dirId;
    uint16_t flags, level;
    uint32_t key;
    std::string name;
};

// Reads the table backwards from the end of the file: the last 8 bytes give the unpacked and
// packed sizes, and the zlib data lies directly before them. It returns an empty list both for a
// count of 0 and for data that does not inflate, so a caller should assert the record count before
// indexing.
std::vector<Record> ReadTable(const std::string& file, std::string* header = nullptr)
{
    if (header)
        *header = file.substr(0, 276);
    // The count sits in the header at 268, after the 256-byte description field that starts at 12.
    // The cipher seed at 272 completes the 276 bytes.
    const uint32_t count = GetU32(file, 268);
    std::vector<Record> out;
    if (count == 0)
        return out;
    // This must come after the check for a count of 0. An archive without nodes is the header
    // alone, and its last 8 bytes are the count and the seed, not two sizes.
    const uint32_t unpacked = GetU32(file, file.size() - 8), packed = GetU32(file, file.size() - 4);
    std::string table(unpacked, '\0');
    uLongf len = unpacked;
    if (uncompress(reinterpret_cast<Bytef*>(table.data()), &len,
                   reinterpret_cast<const Bytef*>(file.data() + file.size() - 8 - packed), packed) != Z_OK)
        return out;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Record r{GetU32(table, at), GetU32(table, at + 4), GetU32(table, at + 8), int32_t(GetU32(table, at + 12)),
                 int32_t(GetU32(table, at + 16)), GetU16(table, at + 20), GetU16(table, at + 22), GetU32(table, at + 28),
                 {}};
        // The stored length includes the terminating zero. "text.txt" is stored with length 9, so
        // its record takes 41 bytes and 8 characters are kept; a length of 0 is tested first so
        // that the subtraction cannot wrap.
        const uint32_t nameLength = GetU32(table, at + 24);
        r.name = table.substr(at + 32, nameLength ? nameLength - 1 : 0);
        at += 32 + nameLength;
        out.push_back(r);
    }
    return out;
}

class ArchiveWriteTest : public VfsFixture {
protected:
    // Writes a disk file for AddFile to take in and returns its path. It lands in the same
    // temporary folder as the archive, so its name must differ from the archive's.
    std::string Source(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // Returns a marker text instead of asserting, so that a failed comparison shows whether the
    // lookup or the extraction went wrong. The buffer is sized from the node's unpacked size, not
    // from its stored size.
    static std::string Extract(IResourceFile& a, const char* path)
    {
        VFSR_NODEHDR* n = a.GetFile(path);
        if (!n)
            return "<missing>";
        std::string out(n->size, '\0');
        return a.ExtractFile_ToMem(path, out.data()) ? out : "<failed>";
    }
};

// Covers the four ways an entry can be laid down: stored, packed, streamed and empty. The written
// bytes are decoded by hand first and then read back through the library, so a writer and reader
// that share the same mistake would still be noticed.
TEST_F(ArchiveWriteTest, BuildThenReopenRoundTrips)
{
    const std::string text = Pattern(40000, true), noise = Pattern(30000, false), big = Pattern(5u << 20, true);
    const std::string path = m_dir.Path("built.vfs");
    {
        // The archive lives in its own block and is not closed by hand: the destructor has to
        // write the table before ReadFile looks at the file below.
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(path.c_str()), 1);
        ASSERT_EQ(a.AddFile(Source("t.txt", text).c_str(), "a\\b\\text.txt", 0), 1);
        ASSERT_EQ(a.AddFile(Source("n.bin", noise).c_str(), "a\\b\\noise.bin", 9), 1);
        ASSERT_EQ(a.AddFile(Source("big.bin", big).c_str(), "a\\Big.bin", -1), 1); // streamed
        ASSERT_EQ(a.AddFile(Source("e.bin", "").c_str(), "empty.bin", 6), 1);
        // The description field keeps 254 characters and a zero, so the 300 given here are cut;
        // the header check below expects exactly that.
        ASSERT_EQ(a.SetDescription(std::string(300, 'd').c_str()), 1);
        // Paths are compared without regard to case, so this collides with the first entry. The
        // next attempt collides with a folder, which gives a different error code.
        EXPECT_EQ(a.AddFile(Source("t2.txt", "x").c_str(), "A\\B\\TEXT.TXT", 0), 0);
        EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_FILE_EXISTS));
        EXPECT_EQ(a.AddFile(Source("t3.txt", "x").c_str(), "a\\b", 0), 0);
        EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_DIR_EXISTS));
    }
    const std::string bytes = ReadFile(path);
    std::string header;
    const std::vector<Record> recs = ReadTable(bytes, &header);
    EXPECT_EQ(header.substr(0, 4), "VFSR");
    EXPECT_EQ(GetU32(header, 4), 2u);
    EXPECT_EQ(GetU32(header, 8), 276u);
    EXPECT_EQ(header.substr(12, 255), std::string(254, 'd') + '\0');
    EXPECT_EQ(GetU32(header, 272), 0u);
    ASSERT_EQ(recs.size(), 6u);
    // Directories a and b come first, with ids 0 and 1.
    EXPECT_EQ(recs[0].name, "a");
    EXPECT_EQ(recs[0].dirId, 0);
    EXPECT_EQ(recs[0].flags, 1u);
    EXPECT_EQ(recs[0].level, 255u);
    EXPECT_EQ(recs[1].name, "b");
    EXPECT_EQ(recs[1].dirId, 1);
    EXPECT_EQ(recs[1].parent, 0);
    // The key covers the whole lower-case path, while the name field holds the last part only.
    // Moving a folder therefore changes the keys of what lies below it.
    EXPECT_EQ(recs[1].key, LowerKey("a\\b"));
    EXPECT_EQ(recs[2].name, "text.txt");
    EXPECT_EQ(recs[2].key, LowerKey("a\\b\\text.txt"));
    EXPECT_EQ(recs[2].offset, 276u);
    // Level 0 stores the bytes unpacked, so 40000 bytes take 40000 and the next entry starts at
    // 276 + 40000 = 40276.
    EXPECT_EQ(recs[2].stored, 40000u);
    EXPECT_EQ(recs[2].dirId, -1);
    EXPECT_EQ(recs[3].level, 9u);
    EXPECT_EQ(recs[3].offset, 276u + 40000u);
    // Level -1 is kept as given and reads back as 0xFFFF from the unsigned 16-bit field.
    EXPECT_EQ(recs[4].level, 0xFFFFu);
    EXPECT_EQ(recs[4].size, uint32_t(big.size()));
    EXPECT_LT(recs[4].stored, recs[4].size);
    // The empty file was added with level 6 but is recorded as stored with level 0, since there is
    // nothing to pack.
    EXPECT_EQ(recs[5].stored, 0u);
    EXPECT_EQ(recs[5].level, 0u);
    // The table starts where the last entry's data ends (the empty entry sits at that offset).
    const uint32_t packed = GetU32(bytes, bytes.size() - 4);
    EXPECT_EQ(bytes.size() - 8 - packed, recs[5].offset);

    IResourceFile a;
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(Extract(a, "a\\b\\text.txt"), text);
    EXPECT_EQ(Extract(a, "a\\b\\noise.bin"), noise);
    // Added as "Big.bin" and looked up in lower case, so this also checks that a reopened archive
    // ignores case.
    EXPECT_EQ(Extract(a, "a\\big.bin"), big);
    EXPECT_EQ(Extract(a, "empty.bin"), "");
    const std::string out = m_dir.Path("big.out");
    ASSERT_EQ(a.ExtractFile_ToFile("a\\Big.bin", out.c_str()), 1); // streamed extraction
    EXPECT_EQ(ReadFile(out), big);
    // Reuses the output path on purpose. The file still holds 5 MiB from the extraction before, so
    // an empty result proves that the old contents are cut off.
    ASSERT_EQ(a.ExtractFile_ToFile("empty.bin", out.c_str()), 1);
    EXPECT_EQ(ReadFile(out), "");
}

TEST_F(ArchiveWriteTest, StreamedStoredEntryAndProgress)
{
    const std::string big = Pattern(4096000, false);
    const std::string path = m_dir.Path("s.vfs");
    // The status handler is a plain function pointer and its lambda can't capture, so the list has
    // to be static. It is cleared because it would otherwise keep its values when the test is
    // repeated in one process.
    static std::vector<int> percents;
    percents.clear();
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    a.SetStatusHandler([](const char*, const char*, uint8_t p, void*) { percents.push_back(p); }, nullptr);
    ASSERT_EQ(a.AddFile(Source("b", big).c_str(), "b", 0), 1);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Equal neighbours pass, so a percentage may be reported twice, but it may not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    a.CloseResource();
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(Extract(a, "b"), big);
}

// ManyFileRemove only marks an entry; the end call, or closing the archive, does the compaction.
// Removing many files this way moves the remaining data once instead of once per file.
TEST_F(ArchiveWriteTest, BatchRemovalCompactsOnce)
{
    const std::string path = m_dir.Path("r.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(a.CreateFile(("f" + std::to_string(i)).c_str(), Pattern(1000, false).data(), 1000), 1);
    a.CloseResource();
    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
    for (const char* f : {"f0", "f2", "f4"})
        ASSERT_EQ(a.ManyFileRemove(f), 1);
    EXPECT_NE(a.GetFile("f2"), nullptr); // still found until compaction
    ASSERT_EQ(a.ManyFileRemoveEnd(), 1);
    EXPECT_EQ(a.GetFile("f2"), nullptr);
    EXPECT_EQ(a.GetNodeCount(), 2u);
    // f3 began at 276 + 3 * 1000 = 3276. With f0 and f2 gone only f1 lies before it, so it moves
    // to 1276.
    EXPECT_EQ(a.GetFile("f3")->offset, 276u + 1000u);
    a.CloseResource();
    const std::string bytes = ReadFile(path);
    const uint32_t packed = GetU32(bytes, bytes.size() - 4);
    // The size must add up exactly: header, two entries, packed table and its two sizes. Bytes
    // left over from the longer file would also put the trailer in the wrong place for ReadTable.
    EXPECT_EQ(bytes.size(), 276u + 2000u + packed + 8u);
    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
    EXPECT_EQ(Extract(a, "f3"), Pattern(1000, false));
    // Closing with marks but without the end call compacts too.
    ASSERT_EQ(a.ManyFileRemove("f1"), 1);
    a.CloseResource();
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(a.GetNodeCount(), 1u);
    // No temporary file is left beside the archive.
    size_t files = 0;
    // Temporary names contain a dollar sign, as in "full.$aa", so counting names with that
    // character finds leftovers.
    for (const auto& e : std::filesystem::directory_iterator(m_dir.Root()))
        files += e.path().filename().string().find('$') != std::string::npos;
    EXPECT_EQ(files, 0u);
}

// The folder name has a dot of its own, which would mislead code that cuts the path at the first
// dot to form a temporary name. The whole root is listed afterwards, so a leftover outside the
// archive's folder shows up as well.
TEST_F(ArchiveWriteTest, TempFileStaysInTheArchiveFolder)
{
    std::filesystem::create_directories(m_dir.Path("my.games/data"));
    const std::string path = m_dir.Path("my.games/data/a.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.CreateFile("x", "abc", 3), 1);
    ASSERT_EQ(a.CreateFile("y", "def", 3), 1);
    // Removes the first entry, so that "y" has to move and the compaction really runs.
    ASSERT_EQ(a.RemoveFile("x"), 1);
    a.CloseResource();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.Root()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.vfs", "data", "my.games"}));
}

// Compaction needs a temporary file, and here the 25 * 25 = 625 names from "$aa" to "$yy" exist
// already. The archive has to survive that at its most exposed moment, when new data has replaced
// the old table on disk and only the table in memory is complete.
TEST_F(ArchiveWriteTest, NoFreeTempNameFailsCleanlyAndCloseStillWritesTheTable)
{
    const std::string path = m_dir.Path("full.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.CreateFile("one", "1111", 4), 1);
    ASSERT_EQ(a.CreateFile("two", "2222", 4), 1);
    a.CloseResource();
    for (char x = 'a'; x <= 'y'; ++x) // every temporary name is taken
        for (char y = 'a'; y <= 'y'; ++y)
            WriteFile(m_dir.Path(std::string("full.$") + x + y), "taken");
    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
    ASSERT_EQ(a.CreateFile("three", "3333", 4), 1); // written over the old table
    EXPECT_EQ(a.RemoveFile("one"), 0);
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_CREATE_FILE));
    // A name in use must be skipped, not overwritten.
    EXPECT_EQ(ReadFile(m_dir.Path("full.$aa")), "taken");
    a.CloseResource();
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    // The call reported failure, yet the entry is absent after reopening: the table written on
    // close leaves it out. What counts is that the other two entries still have the right offsets
    // and contents.
    EXPECT_EQ(a.GetFile("one"), nullptr);
    EXPECT_EQ(Extract(a, "two"), "2222");
    EXPECT_EQ(Extract(a, "three"), "3333");
}

TEST_F(ArchiveWriteTest, CreateFromMemoryInPlaceOrAppended)
{
    const std::string path = m_dir.Path("m.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.CreateFile("first", "1111", 4), 1);
    ASSERT_EQ(a.CreateFile("last", "2222", 4), 1);
    // "first" takes 276 to 279, so "last" starts at 280. Rewriting the last entry moves nothing,
    // hence the offset stays 280.
    const uint32_t lastOffset = a.GetFile("last")->offset;
    ASSERT_EQ(a.CreateFile("last", "33", 2), 1); // the last entry is rewritten in place
    EXPECT_EQ(a.GetFile("last")->offset, lastOffset);
    ASSERT_EQ(a.CreateFile("first", "44444", 5), 1); // elsewhere: compacted, then appended
    // Replacing an entry that is not the last one changes the order. "last" slides down to 276 and
    // shrinks the data to 2 bytes, and "first" follows it as the new last node. Node pointers and
    // offsets taken before such a call should be fetched again.
    EXPECT_EQ(a.GetFile("first"), a.GetLastFileNode());
    EXPECT_EQ(a.GetFile("last")->offset, 276u);
    // The form without data makes an entry of zero bytes and refuses a length of 0, although
    // AddFile accepts an empty file. The next call also creates the missing folder.
    EXPECT_EQ(a.CreateFile("zeros", 0u), 0);
    ASSERT_EQ(a.CreateFile("dir\\zeros", 7u), 1);
    a.CloseResource();
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(Extract(a, "last"), "33");
    EXPECT_EQ(Extract(a, "first"), "44444");
    EXPECT_EQ(Extract(a, "dir\\zeros"), std::string(7, '\0'));
    EXPECT_EQ(a.CreateFile("new", "x", 1), 0); // read-only
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_UNDEFINED));
}

TEST_F(ArchiveWriteTest, RenameMovesKeysAndRefusesAMoveUnderItself)
{
    const std::string path = m_dir.Path("n.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.CreateFile("a\\b\\f.txt", "f", 1), 1);
    ASSERT_EQ(a.CreateFile("g.txt", "g", 1), 1);
    // Renaming a folder must give new keys to the nodes at each level below it; "f.txt" is two
    // levels down to test that.
    ASSERT_EQ(a.Rename("a", "z"), 1);
    EXPECT_EQ(Extract(a, "z\\b\\f.txt"), "f");
    EXPECT_EQ(a.GetFile("a\\b\\f.txt"), nullptr);
    // A folder moved below itself would become its own ancestor and lose its link to the root.
    // Both an existing and a new parent inside "z" are tried.
    EXPECT_EQ(a.Rename("z", "z\\b\\c"), 0);
    EXPECT_EQ(a.Rename("z", "z\\q"), 0);
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_UNDEFINED));
    EXPECT_EQ(a.IsDirectory("z\\q"), 0); // nothing was created by the refused move
    // The target folder "y" does not exist yet and is created by the rename, unlike in the refused
    // move above.
    ASSERT_EQ(a.Rename("g.txt", "y\\h.txt"), 1);
    EXPECT_EQ(Extract(a, "y\\h.txt"), "g");
    EXPECT_EQ(a.Rename("y\\h.txt", "z\\b\\f.txt"), 0);
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_FILE_EXISTS));
    a.CloseResource();
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    char buf[32];
    uint32_t size = sizeof buf;
    // Size passes in the room in the buffer. The path is asked for by folder id after reopening,
    // so it depends on the parent links that were written, not on the keys.
    ASSERT_EQ(a.GetDirPathName(a.GetFile("z\\b\\f.txt")->parentId, buf, &size), 1);
    EXPECT_STREQ(buf, "z\\b");
    a.SetSearchCrcKey(0);
    EXPECT_EQ(Extract(a, "Z\\B\\F.TXT"), "f");
}

TEST_F(ArchiveWriteTest, RemoveDirectoryTakesEverythingBelow)
{
    const std::string path = m_dir.Path("d.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.CreateFile("keep.txt", "k", 1), 1);
    ASSERT_EQ(a.CreateFile("d\\e\\f.txt", "f", 1), 1);
    ASSERT_EQ(a.CreateFile("d\\g.txt", "g", 1), 1);
    ASSERT_EQ(a.RemoveDirectory("d"), 1);
    // Of five nodes, four go: the folders "d" and "e" and the two files in them.
    EXPECT_EQ(a.GetNodeCount(), 1u);
    EXPECT_EQ(Extract(a, "keep.txt"), "k");
    EXPECT_EQ(a.RemoveDirectory("d"), 0);
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_OPEN_DIR));
}

TEST_F(ArchiveWriteTest, DirectoriesOnlyThenEmptied)
{
    const std::string path = m_dir.Path("dirs.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    // One call creates both levels, so the count is 2 although no entry has data.
    ASSERT_EQ(a.CreateDirectory("x\\y"), 1);
    a.CloseResource();
    std::string bytes = ReadFile(path);
    EXPECT_EQ(GetU32(bytes, 268), 2u);
    EXPECT_EQ(bytes.size() - 8 - GetU32(bytes, bytes.size() - 4), 276u); // the table starts at 276

    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(a.SetDescription("refused"), 0);
    a.CloseResource();
    EXPECT_EQ(ReadFile(path), bytes); // a read-only archive writes nothing

    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
    ASSERT_EQ(a.CreateFile("x\\y\\f", "f", 1), 1);
    ASSERT_EQ(a.RemoveDirectory("x"), 1);
    a.CloseResource();
    bytes = ReadFile(path);
    EXPECT_EQ(bytes.size(), 276u); // no nodes: the header alone
    EXPECT_EQ(GetU32(bytes, 268), 0u);
}

TEST_F(ArchiveWriteTest, ChangeCompressionKeepsTheContents)
{
    const std::string text = Pattern(20000, true);
    const std::string path = m_dir.Path("c.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.AddFile(Source("t", text).c_str(), "t.txt", 0), 1);
    ASSERT_EQ(a.CreateFile("other", "o", 1), 1);
    // Asking for the level an entry already has is a success. The change to 9 then shrinks
    // "t.txt", and "other", which lies behind it, must still be readable.
    ASSERT_EQ(a.ChangeCompression("t.txt", 0), 1);
    ASSERT_EQ(a.ChangeCompression("t.txt", 9), 1);
    EXPECT_EQ(a.GetFile("t.txt")->level, 9u);
    // GetFileRealLength gives the stored length, which is why it is below the 20000 bytes of
    // contents.
    EXPECT_LT(a.GetFileRealLength("t.txt"), 20000u);
    EXPECT_EQ(Extract(a, "t.txt"), text);
    EXPECT_EQ(Extract(a, "other"), "o");
    EXPECT_EQ(a.ChangeCompression("t.txt", 77), 0); // not a zlib level: the entry stays as it was
    EXPECT_EQ(Extract(a, "t.txt"), text);
}

// The entries use levels 6, 1 and 0 because only packed entries are enciphered; the stored one
// keeps its plain flag.
TEST_F(ArchiveWriteTest, EncipherThenDecipherRestoresStoredBytes)
{
    const std::string path = m_dir.Path("e.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    const std::string t1 = Pattern(5000, true), t2 = Pattern(600, false);
    ASSERT_EQ(a.AddFile(Source("1", t1).c_str(), "one", 6), 1);
    ASSERT_EQ(a.AddFile(Source("2", t2).c_str(), "two", 1), 1);
    ASSERT_EQ(a.AddFile(Source("3", "stored").c_str(), "three", 0), 1);
    a.CloseResource();
    const std::string before = ReadFile(path);

    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
    EXPECT_EQ(a.EncryptResource(""), 0); // a seed of 0 would not reopen as enciphered
    EXPECT_EQ(a.IsHaveEncrypted(), 0);
    ASSERT_EQ(a.EncryptResource("pass phrase"), 1);
    EXPECT_EQ(a.EncryptResource("again"), 0);
    EXPECT_EQ(a.GetFile("one")->flags, VFSR_FLAG_FILE | VFSR_FLAG_ENCIPHERED);
    EXPECT_EQ(a.GetFile("three")->flags, VFSR_FLAG_FILE);
    a.CloseResource();
    const std::string enciphered = ReadFile(path);
    // The header keeps the checksum of the phrase as the seed, and the phrase itself is not needed
    // again: the archive is reopened below without it.
    EXPECT_EQ(GetU32(enciphered, 272), VFS_GetStringCRC("pass phrase"));
    EXPECT_NE(enciphered.substr(276, 1024), before.substr(276, 1024));

    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1); // keyed from the header's seed
    EXPECT_EQ(Extract(a, "one"), t1);
    EXPECT_EQ(Extract(a, "two"), t2);
    ASSERT_EQ(a.DecryptResource(), 1);
    EXPECT_EQ(a.DecryptResource(), 0);
    a.CloseResource();
    const std::string after = ReadFile(path);
    // Compares whole files, so the flags in the table and the seed in the header must be restored
    // along with the data.
    EXPECT_EQ(after, before);
}

TEST_F(ArchiveWriteTest, AddDirectoryFromDisk)
{
    namespace fs = std::filesystem;
    fs::create_directories(m_dir.Path("src/sub/deeper"));
    WriteFile(m_dir.Path("src/one.txt"), "1");
    WriteFile(m_dir.Path("src/sub/two.txt"), "22");
    WriteFile(m_dir.Path("src/sub/deeper/three.txt"), "333");
    // The link leads back to the folder being added, so following it would go round in a circle.
    fs::create_directory_symlink(m_dir.Path("src"), m_dir.Path("src/sub/loop"));
    const std::string path = m_dir.Path("dir.vfs");
    IResourceFile a;
    ASSERT_EQ(a.CreateResource(path.c_str()), 1);
    ASSERT_EQ(a.AddDirectory((m_dir.Root() + "\\src").c_str(), "Root", 9, 1), 1);
    EXPECT_EQ(Extract(a, "Root\\one.txt"), "1");
    EXPECT_EQ(Extract(a, "Root\\sub\\two.txt"), "22");
    EXPECT_EQ(Extract(a, "Root\\sub\\deeper\\three.txt"), "333");
    EXPECT_EQ(a.IsDirectory("Root\\sub\\loop"), 0); // links are not followed
    EXPECT_EQ(a.AddDirectory(m_dir.Path("nothing").c_str(), nullptr, 0, 0), 0);
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_OPEN_DIR));
}

TEST_F(ArchiveWriteTest, WritableArchiveStreams)
{
    const std::string path = m_dir.Path("w.vfs");
    {
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(path.c_str()), 1);
        ASSERT_EQ(a.CreateFile("old.txt", "old", 3), 1);
    }
    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), VFS_OPEN_WRITE), 1);
    IFileStream* s = VFS_CreateFileInArchive("new\\made.txt", path.c_str(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 1u); // a new entry holds one zero byte
    EXPECT_EQ(s->ReadByte(), 0u);
    // Reading the single byte moved the position to 1. Without going back to 0 the zero byte would
    // stay in front of the text, giving 10 bytes instead of 9.
    ASSERT_EQ(s->Seek(0, VFS_SEEK_SET), 1);
    ASSERT_EQ(s->Write("made here", 9), 1);
    VFS_CloseFile(s);
    EXPECT_EQ(VFS_CreateFileInArchive("x", m_dir.Path("unknown.vfs").c_str(), 0), nullptr);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
    // The stream is closed first; removing the archive then closes it, so that adding it again
    // reads the new entry from disk.
    ASSERT_EQ(VFS_RemoveResourceFile(path.c_str()), 1);

    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), 1), 1);
    s = VFS_OpenFile("new\\made.txt", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    std::string text(s->GetSize(), '\0');
    s->Read(text.data(), uint32_t(text.size()));
    EXPECT_EQ(text, "made here");
    VFS_CloseFile(s);
    // A read-only archive gives no writable stream.
    EXPECT_EQ(VFS_CreateFileInArchive("old.txt", path.c_str(), VFS_OPEN_EXISTING), nullptr);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_PERMISSION_DENIED);
}

// Shows that an open stream follows its entry when the archive is compacted. "kept" moves from 284
// to 276; a stream that held on to 284 would read "33" and then table bytes.
TEST_F(ArchiveWriteTest, StreamsSurviveCompactionOfTheirArchive)
{
    const std::string path = m_dir.Path("live.vfs");
    {
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(path.c_str()), 1);
        ASSERT_EQ(a.CreateFile("gone", "11111111", 8), 1);
        ASSERT_EQ(a.CreateFile("kept", "22222222", 8), 1);
        ASSERT_EQ(a.CreateFile("edit", "33", 2), 1);
    }
    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), VFS_OPEN_WRITE), 1);
    IFileStream* kept = VFS_OpenFile("kept", VFS_OPEN_EXISTING); // read in place
    IFileStream* gone = VFS_OpenFile("gone", VFS_OPEN_EXISTING);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(gone, nullptr);
    // This has to be the object the streams were opened from, not a second IResourceFile on the
    // same path, since a second one would not know about the open streams.
    IResourceFile* a = VFS_GetResourceFile(path.c_str());
    ASSERT_EQ(a->RemoveFile("gone"), 1); // compacts: the file is rewritten and reopened
    char buf[8];
    ASSERT_EQ(kept->Read(buf, 8), 1);
    EXPECT_EQ(std::string(buf, 8), "22222222");
    EXPECT_EQ(gone->Read(buf, 1), 0); // its entry is gone: a failure, not a stale read
    VFS_CloseFile(kept);
    VFS_CloseFile(gone);
}

} // namespace

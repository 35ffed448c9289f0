// Reading archives: a hand-built fixture through the archive object and through VFS_OpenFile, the
// lookups in both search modes, and malformed archives that must fail cleanly.
#include "Arkive/tests/ArchiveFixture.h"
#include "Arkive/tests/TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace Zint::ArkiveTest;

// Keeps the node list in m_nodes after the archive is written, so that a test can compare what the
// library returns with the contents and offsets that went in.
class ArchiveReadTest : public VfsFixture {
protected:
    std::string WriteFixture(const std::string& name = "fixture.vfs")
    {
        // BuildArchive fills offset and storedSize in m_nodes, so those fields hold usable values
        // after this call and not before.
        m_nodes = StandardNodes();
        const std::string path = m_dir.Path(name);
        WriteFile(path, BuildArchive(m_nodes, kFixtureSeed, "hand fixture"));
        return path;
    }
    // Asks for the whole size in one Read, so it expects a freshly opened stream; after a Seek or
    // an earlier read fewer bytes would remain than it requests.
    std::string ReadStream(IFileStream* s)
    {
        std::string out(s->GetSize(), '\0');
        EXPECT_EQ(s->Read(out.data(), uint32_t(out.size())), 1);
        return out;
    }
    std::vector<FixtureNode> m_nodes;
};

TEST_F(ArchiveReadTest, HandFixtureOpensAndEveryEntryReads)
{
    const std::string path = WriteFixture();
    IResourceFile archive;
    ASSERT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_STREQ(archive.GetDesc(), "hand fixture");
    EXPECT_EQ(archive.IsHaveEncrypted(), 1);
    EXPECT_EQ(archive.GetNodeCount(), 4u);
    // The last node is also the last one with data, so its recorded offset is the one expected
    // here.
    EXPECT_EQ(archive.GetLastFileNode()->offset, m_nodes[3].offset);

    // Runs the same lookups by path key and then by walking names; both must find the same
    // entries, and the one expected difference is the IsDirectory answer for a file.
    for (int fast = 1; fast >= 0; --fast) {
        SCOPED_TRACE(fast ? "fast search" : "name walk");
        archive.SetSearchCrcKey(fast);
        // Index 1 is left out because it is the directory "Data", which has no contents to
        // extract.
        for (int i : {0, 2, 3}) {
            VFSR_NODEHDR* node = archive.GetFile(m_nodes[size_t(i)].path.c_str());
            ASSERT_NE(node, nullptr) << m_nodes[size_t(i)].path;
            std::string out(node->size, '\0');
            ASSERT_EQ(archive.ExtractFile_ToMem(m_nodes[size_t(i)].path.c_str(), out.data()), 1);
            EXPECT_EQ(out, m_nodes[size_t(i)].contents);
        }
        EXPECT_NE(archive.GetFile("DATA\\secret.bin"), nullptr); // letter case is ignored
        EXPECT_EQ(archive.GetFile("Data/packed.bin"), nullptr);  // "/" is not "\"
        EXPECT_EQ(archive.IsDirectory("data"), 1);
        EXPECT_EQ(archive.IsDirectory("readme.txt"), fast); // the key lookup does not tell kinds apart
    }
    // The first length is the unpacked size and the second the stored one. The contents repeat
    // every 13 characters, so level 9 is certain to shrink them.
    EXPECT_EQ(archive.GetFileLength("Data\\packed.bin"), 3000u);
    EXPECT_LT(archive.GetFileRealLength("Data\\packed.bin"), 3000u);
    // Zero alone could also mean an empty file; the error code checked next is what marks the name
    // as not found.
    EXPECT_EQ(archive.GetFileLength("missing"), 0u);
    EXPECT_EQ(archive.GetLastError(), uint32_t(VFSR_ERR_OPEN_FILE));
}

TEST_F(ArchiveReadTest, StreamsThroughTheLibrary)
{
    const std::string path = WriteFixture();
    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), 1), 1);
    // Adding a listed path again reports success but creates no second entry, so the count stays 1
    // and one removal at the end is enough.
    EXPECT_EQ(VFS_AddResourceFile(path.c_str(), 2), 1); // already listed
    EXPECT_EQ(VFS_GetNumResourceFiles(), 1);

    // The name differs from the stored "readme.txt" in letter case. The lookup still succeeds, and
    // GetName returns the spelling used in this call.
    IFileStream* stored = VFS_OpenFile("README.TXT", VFS_OPEN_EXISTING);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetClassID(), VFS_CLASS_ARCHIVE);
    EXPECT_STREQ(stored->GetName(), "README.TXT");
    // Position 7 of "Hello, archive!" is the "a" after the comma and space. The buffer checked
    // below still starts at the first byte, whatever the current position is.
    ASSERT_EQ(stored->Seek(7, VFS_SEEK_SET), 1);
    EXPECT_EQ(stored->ReadByte(), uint8_t('a'));
    EXPECT_EQ(std::string(static_cast<char*>(stored->GetBuffer()), 15), m_nodes[0].contents);
    EXPECT_EQ(stored->Write("x", 1), 0);

    IFileStream* secret = VFS_OpenFile("data\\secret.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(ReadStream(secret), m_nodes[3].contents);
    // Interleaved reads of two streams on one archive handle stay correct.
    ASSERT_EQ(stored->Seek(0, VFS_SEEK_SET), 1);
    // The first four bytes, "Hell", are 48 65 6C 6C; read as a little-endian word they give
    // 0x6C6C6548.
    EXPECT_EQ(stored->ReadDword(), 0x6C6C6548u);

    // Open streams hold the archive in the list: removal is refused with the in-use code until
    // both are closed, and the same call then succeeds.
    EXPECT_EQ(VFS_RemoveResourceFile(path.c_str()), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_IN_USE);
    VFS_CloseFile(stored);
    VFS_CloseFile(secret);
    EXPECT_EQ(VFS_RemoveResourceFile(path.c_str()), 1);
}

// Two threads reading two stored entries of one archive at once (the stream thread and the UI thread):
// every piece is the entry's own bytes, although both seek the archive's one file.
TEST_F(ArchiveReadTest, StreamsOfOneArchiveReadOnTwoThreads)
{
    std::vector<FixtureNode> nodes(2);
    for (int k = 0; k < 2; ++k) {
        nodes[size_t(k)].name = nodes[size_t(k)].path = k ? "b.bin" : "a.bin";
        nodes[size_t(k)].contents.resize(256 * 1024);
        // Neighbouring bytes differ by 13 in a.bin and by 7 in b.bin, modulo 256, so a piece that
        // came from the other entry cannot match.
        for (size_t i = 0; i < nodes[size_t(k)].contents.size(); ++i)
            nodes[size_t(k)].contents[i] = char((i * (k ? 7 : 13) + size_t(k) * 101) & 0xFF);
    }
    const std::string path = m_dir.Path("two.vfs");
    WriteFile(path, BuildArchive(nodes, 0, "two entries"));
    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), 1), 1);
    IFileStream* streams[2] = {VFS_OpenFile("a.bin", VFS_OPEN_EXISTING), VFS_OpenFile("b.bin", VFS_OPEN_EXISTING)};
    ASSERT_NE(streams[0], nullptr);
    ASSERT_NE(streams[1], nullptr);
    // Both threads may add to this count, hence the atomic. It is checked once, after the join.
    std::atomic<int> wrong{0};
    auto reader = [&](int k) {
        std::string piece(64, '\0');
        for (uint32_t round = 0; round < 20000; ++round) {
            // The modulus is 262144 - 64 = 262080, so the last possible piece starts at 262079 and
            // ends inside the entry. The factor k + 1 gives the threads different paths: round 1
            // reads at 7919 in one and at 15838 in the other.
            const uint32_t at = (round * 7919u * uint32_t(k + 1)) % uint32_t(nodes[size_t(k)].contents.size() - piece.size());
            if (streams[k]->Seek(int32_t(at), VFS_SEEK_SET) != 1 || streams[k]->Read(piece.data(), uint32_t(piece.size())) != 1 ||
                piece.compare(0, piece.size(), nodes[size_t(k)].contents, at, piece.size()) != 0)
                ++wrong;
        }
    };
    std::thread other(reader, 1);
    reader(0);
    // The thread uses the streams and nodes by reference, so it must finish before the streams are
    // closed.
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    VFS_CloseFile(streams[0]);
    VFS_CloseFile(streams[1]);
    EXPECT_EQ(VFS_RemoveResourceFile(path.c_str()), 1);
}

TEST_F(ArchiveReadTest, DirectoryPathsWalksAndTheSearchTable)
{
    // A chain two directories deep: "a" has id 0, "b" has id 1 under it, and the file hangs under
    // id 1.
    std::vector<FixtureNode> nodes(3);
    nodes[0].name = nodes[0].path = "a";
    nodes[0].dirId = 0;
    nodes[1].name = "b";
    nodes[1].path = "a\\b";
    nodes[1].dirId = 1;
    nodes[1].parent = 0;
    nodes[2].name = "f.txt";
    nodes[2].path = "a\\b\\f.txt";
    nodes[2].parent = 1;
    nodes[2].contents = "x";
    const std::string path = m_dir.Path("tree.vfs");
    WriteFile(path, BuildArchive(nodes, 0, ""));
    IResourceFile archive;
    ASSERT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);

    char buf[16];
    // Four bytes would hold "a\b" and its NUL, yet the call asks for one more: it returns 0 and
    // puts 5 in size. The second call passes that value back and succeeds.
    uint32_t size = 4;
    EXPECT_EQ(archive.GetDirPathName(1, buf, &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(archive.GetDirPathName(1, buf, &size), 1);
    EXPECT_STREQ(buf, "a\\b");

    std::vector<std::string> seen;
    // The lambda captures nothing; the list to fill travels through the user pointer.
    auto collect = [](VFSR_NODEHDR*, const char* full, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(full);
    };
    // A null start scans the whole tree, and each directory is reported before what lies in it.
    // ScanDir below stays on one level, so it reports "a\b" but not the file inside, and it
    // returns 0 when given a file.
    EXPECT_EQ(archive.ScanTree(nullptr, collect, &seen), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a\\b", "a\\b\\f.txt"}));
    seen.clear();
    EXPECT_EQ(archive.ScanDir("a", collect, &seen), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a\\b"}));
    EXPECT_EQ(archive.ScanDir("a\\b\\f.txt", collect, &seen), 0);

    // From here on lookups run with the table in place: letter case still does not matter, and
    // directories are found through GetDirectory but not through GetFile.
    ASSERT_TRUE(archive.BuildBinarySearchTable());
    EXPECT_NE(archive.GetFile("A\\B\\F.TXT"), nullptr);
    EXPECT_EQ(archive.GetFile("a\\b"), nullptr); // a directory is not a file
    EXPECT_EQ(archive.GetDirectory("a\\b")->dirId, 1);

    const std::string out = m_dir.Path("f.out");
    EXPECT_EQ(archive.ExtractFile_ToFile("a\\b\\f.txt", out.c_str()), 1);
    EXPECT_EQ(ReadFile(out), "x");

    // The table is for archives opened read-only; one opened with flags 0 must refuse to build it.
    IResourceFile writable;
    ASSERT_EQ(writable.OpenResource(path.c_str(), 0), 1);
    EXPECT_FALSE(writable.BuildBinarySearchTable());
}

// The fast-search table over many entries (stored and packed, in many folders) answers every lookup
// as the name walk does, with the node's own packing level, and opens read through it.
TEST_F(ArchiveReadTest, SearchTableAnswersAsTheNameWalk)
{
    const std::string path = m_dir.Path("many.vfs");
    std::vector<std::string> names;
    {
        // The block ends the writer's life before the same path is opened for reading below.
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(path.c_str()), 1);
        // The remainders by 23 and 3 spread the entries over 69 folders. Each text ends with its
        // own path, so no two entries have equal contents, and every fourth one is packed.
        for (int i = 0; i < 600; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "dir%02d\\sub%d\\entry%04d.dat", i % 23, i % 3, i);
            std::string text(200, char('a' + i % 26));
            text += name;
            ASSERT_EQ(a.CreateFile(name, text.data(), uint32_t(text.size())), 1);
            if (i % 4 == 0) {
                ASSERT_EQ(a.ChangeCompression(name, 6), 1);
            }
            names.push_back(name);
        }
    }
    IResourceFile archive;
    ASSERT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    std::vector<VFSR_NODEHDR*> walked;
    // The name walk runs first, before the table exists, and its node pointers become the
    // reference for the fast search.
    archive.SetSearchCrcKey(0);
    for (const std::string& n : names)
        walked.push_back(archive.GetFile(n.c_str()));
    archive.SetSearchCrcKey(1);
    ASSERT_TRUE(archive.BuildBinarySearchTable());
    for (size_t i = 0; i < names.size(); ++i) {
        // A start value that is no level used here, so a lookup that leaves the output untouched
        // fails the comparison below.
        uint16_t level = 0xAAAA;
        VFSR_NODEHDR* node = archive.GetFile(names[i].c_str(), &level);
        ASSERT_NE(node, nullptr) << names[i];
        EXPECT_EQ(node, walked[i]) << names[i];
        EXPECT_EQ(level, node->level) << names[i];
        EXPECT_EQ(node->level != 0, i % 4 == 0) << names[i];
    }
    // In turn: a missing file in an existing folder, a nested directory, a top-level directory and
    // an empty path. None of them is a file, so each must give null.
    for (const char* absent : {"dir00\\sub0\\entry9999.dat", "dir00\\sub0", "dir05", ""})
        EXPECT_EQ(archive.GetFile(absent), nullptr) << absent;
    // Entry 7 creates dir07\sub1, since 7 % 3 is 1. A sub5 cannot exist because that remainder
    // stays below 3.
    EXPECT_EQ(archive.IsDirectory("DIR07\\SUB1"), 1);
    EXPECT_EQ(archive.IsDirectory("dir07\\sub5"), 0);

    ASSERT_EQ(VFS_AddResourceFile(path.c_str(), 1), 1);
    // Entry 0 is packed while 1 and 597 are stored, so both ways of reading are covered.
    for (size_t i : {size_t(0), size_t(1), size_t(597)}) {
        IFileStream* s = VFS_OpenFile(names[i].c_str(), VFS_OPEN_EXISTING);
        ASSERT_NE(s, nullptr) << names[i];
        std::string expected(200, char('a' + i % 26));
        expected += names[i];
        EXPECT_EQ(ReadStream(s), expected) << names[i];
        VFS_CloseFile(s);
    }
    EXPECT_EQ(VFS_OpenFile("dir00\\sub0\\entry9999.dat", VFS_OPEN_EXISTING), nullptr);
    EXPECT_EQ(VFS_RemoveResourceFile(path.c_str()), 1);
}

TEST_F(ArchiveReadTest, HeaderOnlyArchives)
{
    // An empty list yields the bare 276-byte header with a count of 0, which is a valid archive
    // and has to open.
    std::vector<FixtureNode> none;
    const std::string path = m_dir.Path("empty.vfs");
    WriteFile(path, BuildArchive(none, 0x1234, "empty"));
    IResourceFile archive;
    ASSERT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(archive.GetNodeList(), nullptr);
    EXPECT_EQ(archive.IsHaveEncrypted(), 0); // a seed without nodes keys nothing
}

TEST_F(ArchiveReadTest, EncipheredEntryNeedsTheCipher)
{
    m_nodes = StandardNodes();
    const std::string path = m_dir.Path("noseed.vfs");
    std::string bytes = BuildArchive(m_nodes, kFixtureSeed, "x");
    // The seed follows the 4-byte magic, two words, the 256-byte description and the node count:
    // 12 + 256 + 4 = 272. The data stays enciphered, but the node table never was, so the archive
    // still opens and the failure comes at extraction.
    bytes.replace(272, 4, std::string(4, '\0')); // drop the seed from the header
    WriteFile(path, bytes);
    IResourceFile archive;
    ASSERT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    std::string out(2000, '\0');
    EXPECT_EQ(archive.ExtractFile_ToMem("Data\\Secret.BIN", out.data()), 0);
    EXPECT_EQ(archive.GetLastError(), uint32_t(VFSR_ERR_UNDEFINED));
}

// Malformed archives fail with an error code and no crash, hang or huge allocation.
TEST_F(ArchiveReadTest, TruncatedAtEveryOffsetFailsCleanly)
{
    m_nodes = StandardNodes();
    const std::string whole = BuildArchive(m_nodes, kFixtureSeed, "t");
    const std::string path = m_dir.Path("cut.vfs");
    // Stops one byte short of the whole, so every length tried is a real cut. At 276 bytes the
    // header is complete, but it still announces four nodes and must be refused, unlike an empty
    // archive.
    for (size_t len = 0; len < whole.size(); ++len) {
        WriteFile(path, whole.substr(0, len));
        // Clears the code left by the previous length, which would otherwise satisfy the check
        // below even if this call set none.
        VFS_Error(VFS_OK, nullptr);
        EXPECT_EQ(VFS_AddResourceFile(path.c_str(), 1), 0) << "length " << len;
        EXPECT_NE(VFS_GetErrorCode(), uint32_t(VFS_OK)) << "length " << len;
    }
    // None of the failed calls may leave an entry in the list.
    EXPECT_EQ(VFS_GetNumResourceFiles(), 0);
}

TEST_F(ArchiveReadTest, LyingFieldsFailCleanly)
{
    // Each patch overwrites bytes in place: the magic at 0, the version at 4, the node count at
    // 268, the table sizes counted from the end. The replacement strings are passed with an
    // explicit length of 4 because some begin with a NUL, which would otherwise end them at once.
    struct Case {
        const char* what;
        void (*patch)(std::string& bytes, size_t tableAt);
    };
    // Patches of the header, the trailer, or of the first node record (the table is rebuilt).
    const Case cases[] = {
        {"bad magic", [](std::string& b, size_t) { b[0] = 'X'; }},
        {"version 3", [](std::string& b, size_t) { b[4] = 3; }},
        {"node count beyond the table", [](std::string& b, size_t) { b.replace(268, 4, "\xFF\xFF\xFF\x0F", 4); }},
        {"packed size beyond the file", [](std::string& b, size_t) { b.replace(b.size() - 4, 4, "\x00\x00\x00\x40", 4); }},
        {"unpacked size of 2 GB", [](std::string& b, size_t) { b.replace(b.size() - 8, 4, "\x00\x00\x00\x80", 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case, so that one patch cannot hide behind the damage of an earlier
        // one.
        m_nodes = StandardNodes();
        std::string bytes = BuildArchive(m_nodes, kFixtureSeed, "x");
        c.patch(bytes, 0);
        const std::string path = m_dir.Path("lie.vfs");
        WriteFile(path, bytes);
        IResourceFile archive;
        EXPECT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 0);
        EXPECT_NE(archive.GetLastError(), 0u);
        // A failed open must also leave the object closed, not half set up.
        EXPECT_EQ(archive.IsOpened(), 0);
    }
}

TEST_F(ArchiveReadTest, LyingRecordsFailCleanly)
{
    // The changes are made to the nodes before BuildArchive runs, so offsets, keys and sizes all
    // agree and the directory links are the sole reason to refuse the archive.
    struct Case {
        const char* what;
        void (*change)(std::vector<FixtureNode>& nodes);
    };
    const Case cases[] = {
        {"a parent cycle", [](std::vector<FixtureNode>& n) {
             // The copy becomes id 1 under id 0 while "Data" moves under id 1. Climbing from
             // either one never reaches the root's -1.
             FixtureNode d = n[1];
             d.name = d.path = "Other";
             d.dirId = 1;
             d.parent = 0;
             n[1].parent = 1; // 0 -> 1 -> 0
             n.push_back(d);
         }},
        {"a directory that is its own parent", [](std::vector<FixtureNode>& n) { n[1].parent = 0; }},
        {"two directories with one id", [](std::vector<FixtureNode>& n) {
             // The twin has its own name and path but keeps id 0, so the parent 0 of the two files
             // would fit both directories.
             FixtureNode d = n[1];
             d.name = d.path = "Twin";
             n.push_back(d);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_nodes = StandardNodes();
        c.change(m_nodes);
        const std::string path = m_dir.Path("cycle.vfs");
        WriteFile(path, BuildArchive(m_nodes, kFixtureSeed, "x"));
        IResourceFile archive;
        EXPECT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 0);
        EXPECT_EQ(archive.GetLastError(), uint32_t(VFSR_ERR_UNDEFINED));
    }
}

// Record fields past the data area, or names that run past the table, are refused.
TEST_F(ArchiveReadTest, RecordFieldsOutOfRangeFailCleanly)
{
    m_nodes = StandardNodes();
    const std::string good = BuildArchive(m_nodes, kFixtureSeed, "x");
    // Rebuild the table by hand with one field of the first record changed.
    const uint32_t unpacked = GetU32(good, good.size() - 8);
    const uint32_t packed = GetU32(good, good.size() - 4);
    std::string table(unpacked, '\0');
    uLongf len = unpacked;
    // The packed table lies right before the 8-byte trailer, so it starts at the file size minus 8
    // minus its packed size.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(table.data()), &len,
                         reinterpret_cast<const Bytef*>(good.data() + good.size() - 8 - packed), packed),
              Z_OK);
    // The field at is a byte position in the first record, "readme.txt": 0 is the offset, 4 the
    // stored size, 8 the unpacked size, 24 the name length. Unchanged, both sizes are 15 and the
    // length is 11 with the NUL. A length of 3 would end the name on the "a" of "readme", where a
    // NUL is required.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"offset past the data", 0, 0x7FFFFFF0u},
        {"stored size past the data", 4, 0x10000u},
        {"stored entry with another unpacked size", 8, 16},
        {"unpacked size without stored bytes", 4, 0},
        {"negative name length", 24, 0xFFFFFFFFu},
        {"name past the table", 24, 0x100000u},
        {"name without its NUL", 24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string t = table;
        for (int i = 0; i < 4; ++i)
            t[c.at + size_t(i)] = char((c.value >> (8 * i)) & 0xFF);
        // The altered table is packed anew and the trailer sizes are written to match, so it
        // unpacks without error and the open has to fail on the changed field itself.
        uLongf plen = compressBound(uLong(t.size()));
        std::string p(plen, '\0');
        compress(reinterpret_cast<Bytef*>(p.data()), &plen, reinterpret_cast<const Bytef*>(t.data()), uLong(t.size()));
        p.resize(plen);
        // Header and file data are taken over unchanged, up to where the old packed table began.
        std::string bytes = good.substr(0, good.size() - 8 - packed) + p;
        PutU32(bytes, uint32_t(t.size()));
        PutU32(bytes, uint32_t(p.size()));
        const std::string path = m_dir.Path("field.vfs");
        WriteFile(path, bytes);
        IResourceFile archive;
        EXPECT_EQ(archive.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 0);
        EXPECT_NE(archive.GetLastError(), 0u);
    }
}

} // namespace

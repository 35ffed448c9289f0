// Writes that fail: every write step of an archive edit is made to fail in turn through the host
// seam, and the archive on disk must then open with its old contents or its new ones. Whole files
// written from archives and streams must leave the file that was there whole. The archive error
// codes of failed writes, reads, inflates and allocations are checked with their texts.
#include "Arkive/tests/ArchiveFixture.h"
#include "Arkive/tests/TestSupport.h"

#include "Platform/win32/HostSeam.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace Zint::ArkiveTest;
using Zint::HostSeamCount;
using Zint::HostSeamFail;
using Zint::HostSeamReset;
using Zint::HostStep;

// A linear congruential generator: the same length and seed give the same bytes in every run. With
// just 18 different characters the text compresses well, so packed entries really shrink.
std::string Text(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the high bits, since the low bits of such a generator repeat after short cycles.
        s[i] = char("abcdefgh ijklmnop\n"[(seed >> 16) % 18]);
    }
    return s;
}

// Everything a reader can tell about an archive, in a stable order: the description, the cipher,
// every directory, and every file with its level, flags and contents.
std::string Snapshot(const std::string& path)
{
    // Opens its own read-only archive on the path, so it sees what is on disk and not the state of
    // an editor that is still open. Trouble turns into marker text in the result instead of a test
    // failure, so the caller's comparison shows it.
    IResourceFile a;
    if (!a.OpenResource(path.c_str(), VFSR_OPEN_READONLY))
        return "<does not open>";
    // The map sorts by full path, so two archives with the same entries in a different node order
    // give the same text.
    std::map<std::string, std::string> items;
    for (VFSR_NODEHDR* n = a.GetNodeList(); n; n = n->next) {
        std::string dir;
        if (n->parentId != -1) {
            char buf[512];
            // GetDirPathName reads this as the buffer's capacity and may overwrite it, so it is
            // set anew for each node.
            uint32_t size = sizeof buf;
            if (!a.GetDirPathName(n->parentId, buf, &size))
                return "<broken tree>";
            dir = std::string(buf) + "\\";
        }
        const std::string full = dir + (n->name ? n->name : "");
        if (n->flags & VFSR_FLAG_DIRECTORY) {
            items[full] = "<dir>";
            continue;
        }
        // Sized to the unpacked length up front, because the extraction writes straight into the
        // string.
        std::string contents(n->size, '\0');
        if (!a.ExtractFile_ToMem(full.c_str(), contents.data()))
            contents = "<unreadable>";
        items[full] = "level " + std::to_string(n->level) + " flags " + std::to_string(n->flags) + ": " + contents;
    }
    std::string out = std::string("desc ") + (a.GetDesc() ? a.GetDesc() : "") + "\ncipher " +
                      std::to_string(a.IsHaveEncrypted()) + "\n";
    for (const auto& [name, what] : items)
        out += name + " = " + what + "\n";
    return out;
}

// Files other than the archives and sources a test made itself: temporary files left behind.
size_t Leftovers(const std::string& root)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        // Adds 1 when either mark is in the name. The tests here choose names with neither "$" nor
        // ".save", so their own files are not counted. Subfolders are not entered.
        n += name.find('$') != std::string::npos || name.find(".save") != std::string::npos;
    }
    return n;
}

class ArchiveFailureTest : public VfsFixture {
protected:
    // The seam is reset first, so a failure still armed by a test cannot hit the fixture's
    // clean-up or the next test.
    void TearDown() override
    {
        HostSeamReset();
        VfsFixture::TearDown();
    }
    std::string Source(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // The archive every edit starts from: stored, compressed and nested entries; "last.txt" last.
    std::string BaseArchive()
    {
        const std::string path = m_dir.Path("base.vfs");
        IResourceFile a;
        EXPECT_EQ(a.CreateResource(path.c_str()), 1);
        EXPECT_EQ(a.AddFile(Source("r", Text(700, 1)).c_str(), "readme.txt", 0), 1);
        EXPECT_EQ(a.AddFile(Source("p", Text(3000, 2)).c_str(), "Data\\packed.bin", 9), 1);
        EXPECT_EQ(a.AddFile(Source("n", Text(2000, 3)).c_str(), "Data\\Sub\\noise.bin", 6), 1);
        EXPECT_EQ(a.AddFile(Source("l", Text(300, 4)).c_str(), "last.txt", 0), 1);
        EXPECT_EQ(a.SetDescription("base archive"), 1);
        // Closed before the file is read back, because a created archive replaces the file at its
        // path only on closing.
        a.CloseResource();
        // Returns the bytes, not the path, so a test can write a fresh copy wherever it needs one.
        return ReadFile(path);
    }
};

// One edit to put through the failing steps. The edit returns nothing, since under an armed
// failure its calls may fail; what counts is the archive left on disk.
struct EditCase {
    const char* name;
    std::function<void(IResourceFile&)> prepare; // applied to the base first, when set
    bool create;                                 // CreateResource over the archive instead of opening it
    std::function<void(IResourceFile&)> edit;
};

TEST_F(ArchiveFailureTest, EveryFailedWriteOfAnEditLeavesTheOldArchiveOrTheNewOne)
{
    const std::string big = Text(4200000, 9); // streamed through deflate
    const std::string small = Source("small.txt", Text(5000, 5));
    const std::string bigPath = Source("big.bin", big);
    // The lambdas refer to small and bigPath by reference, so both must outlive this list.
    const std::vector<EditCase> cases = {
        {"add", nullptr, false, [&](IResourceFile& a) { a.AddFile(small.c_str(), "New\\small.txt", 9); }},
        {"add streamed", nullptr, false, [&](IResourceFile& a) { a.AddFile(bigPath.c_str(), "big.bin", 1); }},
        {"store over the last entry", nullptr, false,
         [](IResourceFile& a) { a.CreateFile("last.txt", "rewritten", 9); }},
        {"store over another entry", nullptr, false,
         [](IResourceFile& a) { a.CreateFile("readme.txt", "replaced", 8); }},
        {"rename", nullptr, false, [](IResourceFile& a) { a.Rename("Data", "Moved\\Data2"); }},
        {"describe", nullptr, false, [](IResourceFile& a) { a.SetDescription("a new description"); }},
        {"make directories", nullptr, false, [](IResourceFile& a) { a.CreateDirectory("Empty\\Dir"); }},
        {"remove", nullptr, false, [](IResourceFile& a) { a.RemoveFile("Data\\packed.bin"); }},
        {"remove directory", nullptr, false, [](IResourceFile& a) { a.RemoveDirectory("Data\\Sub"); }},
        {"recompress", nullptr, false, [](IResourceFile& a) { a.ChangeCompression("readme.txt", 9); }},
        {"encipher", nullptr, false, [](IResourceFile& a) { a.EncryptResource("pass phrase"); }},
        {"decipher", [](IResourceFile& a) { a.EncryptResource("pass phrase"); }, false,
         [](IResourceFile& a) { a.DecryptResource(); }},
        {"create anew", nullptr, true, [](IResourceFile& a) { a.CreateDirectory("Made\\Here"); }},
    };
    const std::string path = m_dir.Path("edit.vfs");
    const std::string base = BaseArchive();
    // Per case: prepare the starting bytes, take the old snapshot, run the edit undisturbed for
    // the new snapshot, run it again to count its steps, then run it once for each step with that
    // step failing.
    for (const EditCase& c : cases) {
        WriteFile(path, base);
        // Deciphering, for example, needs an archive that is already enciphered. The inner scope
        // destroys the archive object before the prepared bytes are read.
        if (c.prepare) {
            IResourceFile a;
            ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
            c.prepare(a);
        }
        const std::string before = ReadFile(path);
        // One full attempt from the same starting bytes. It can be repeated because it rewrites
        // the archive first.
        auto run = [&] {
            WriteFile(path, before);
            IResourceFile a;
            // Opening may itself hit the armed failure; the edit is then skipped, but the close
            // still runs.
            if (c.create ? a.CreateResource(path.c_str()) : a.OpenResource(path.c_str(), 0))
                c.edit(a);
            a.CloseResource();
            HostSeamReset(); // nothing of the check below may fail
        };
        const std::string oldSnap = Snapshot(path);
        HostSeamReset();
        run();
        const std::string newSnap = Snapshot(path);
        // An edit that changed nothing would make the either-or check below meaningless, so the
        // two snapshots must differ.
        ASSERT_NE(newSnap, oldSnap) << c.name;
        ASSERT_NE(newSnap, "<does not open>") << c.name;
        HostSeamReset();
        // Repeats the steps of run without its final reset, so that the counts can still be read.
        // The order is the same as in a failing run, so step n stands for the same operation in
        // both.
        WriteFile(path, before);
        {
            IResourceFile a;
            if (c.create ? a.CreateResource(path.c_str()) : a.OpenResource(path.c_str(), 0))
                c.edit(a);
            a.CloseResource();
        }
        const uint64_t writes = HostSeamCount(HostStep::Write), opens = HostSeamCount(HostStep::OpenForWrite);
        // With no writes counted the loop below would check nothing and pass.
        ASSERT_GT(writes, 0u) << c.name;
        // Steps are numbered from 1. An edit with 7 writes and 2 opens gets 9 failing runs.
        for (HostStep kind : {HostStep::Write, HostStep::OpenForWrite})
            for (uint64_t n = 1; n <= (kind == HostStep::Write ? writes : opens); ++n) {
                HostSeamReset();
                HostSeamFail(kind, n);
                run();
                const std::string snap = Snapshot(path);
                // A mix of old and new contents, a broken tree or an archive that does not open
                // matches neither snapshot and fails here.
                EXPECT_TRUE(snap == oldSnap || snap == newSnap)
                    << c.name << ": step " << n << (kind == HostStep::Write ? " (write)" : " (open)") << "\n"
                    << snap;
                EXPECT_EQ(Leftovers(m_dir.Root()), 0u) << c.name << ": step " << n;
            }
    }
}

TEST_F(ArchiveFailureTest, EditsKeepTheFormatAndTheOldTableUntilTheNewOneIsWritten)
{
    const std::string path = m_dir.Path("grow.vfs");
    const std::string base = BaseArchive();
    WriteFile(path, base);
    // The edit may make the file longer, so the old bytes are compared as a prefix of this length.
    const uint64_t oldLength = base.size();
    IResourceFile a;
    ASSERT_EQ(a.OpenResource(path.c_str(), 0), 1);
    ASSERT_EQ(a.CreateFile("added.txt", "added bytes", 11), 1);
    // The bytes of the archive on disk, its table and trailer among them, are not touched by the edit.
    EXPECT_EQ(ReadFile(path).substr(0, oldLength), base);
    // The new entry's data starts at or after the old end, so it overwrites neither the old data
    // nor the old table.
    EXPECT_GE(a.GetFile("added.txt")->offset, oldLength);
    // The finished layout is checked after the close, and through a second, read-only archive.
    a.CloseResource();
    const std::string bytes = ReadFile(path);
    // The table still follows the last entry's data and the trailer ends the file.
    IResourceFile r;
    ASSERT_EQ(r.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    VFSR_NODEHDR* last = r.GetLastFileNode();
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "added.txt");
    // The last four bytes give the table's length, and the trailer takes 8 bytes. In a file of
    // 1000 bytes with a table of 200, the table starts at 1000 - 8 - 200 = 792, which must be
    // where the last entry's data ends.
    EXPECT_EQ(bytes.size() - 8 - GetU32(bytes, bytes.size() - 4), last->offset + last->storedSize);
    // The node count stored in the header must agree with the number of nodes read from the table.
    EXPECT_EQ(GetU32(bytes, 268), r.GetNodeCount());
}

TEST_F(ArchiveFailureTest, CreatingOverAnArchiveKeepsItUntilTheNewOneIsClosed)
{
    const std::string path = m_dir.Path("over.vfs");
    const std::string base = BaseArchive();
    WriteFile(path, base);
    const std::string oldSnap = Snapshot(path);
    {
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(path.c_str()), 1);
        ASSERT_EQ(a.CreateFile("fresh.txt", "fresh", 5), 1);
        EXPECT_EQ(ReadFile(path), base); // nothing of the old archive is lost before the close
        // The old archive can still be opened and read while its replacement is being built.
        EXPECT_EQ(Snapshot(path), oldSnap);
    }
    // The first archive object has gone out of scope, so this one reads what its closing left at
    // the path.
    IResourceFile a;
    ASSERT_EQ(a.OpenResource(path.c_str(), VFSR_OPEN_READONLY), 1);
    EXPECT_EQ(a.GetNodeCount(), 1u);
    EXPECT_EQ(a.GetFileLength("fresh.txt"), 5u);
    a.CloseResource();

    // Every write failing from the first on: the new archive is dropped, the old one stays.
    WriteFile(path, base);
    {
        IResourceFile b;
        ASSERT_EQ(b.CreateResource(path.c_str()), 1);
        b.CreateFile("fresh.txt", "fresh", 5);
        // Armed after the create and the added entry have succeeded, so the failure strikes the
        // writes made while closing.
        HostSeamFail(HostStep::Write, 1, 0);
        b.CloseResource();
        // CloseResource keeps the error, so it can be asked for afterwards.
        EXPECT_EQ(b.GetLastError(), uint32_t(VFSR_ERR_WRITE));
    }
    HostSeamReset();
    EXPECT_EQ(ReadFile(path), base);
    EXPECT_EQ(Leftovers(m_dir.Root()), 0u);

    // A folder is no place for an archive: refused at once, as when the file could not be made.
    IResourceFile c;
    EXPECT_EQ(c.CreateResource(m_dir.Root().c_str()), 0);
    EXPECT_EQ(c.GetLastError(), uint32_t(VFSR_ERR_CREATE_FILE));
}

// Whole files written out of Arkive: extraction, copy and a buffered disk stream's write-back.
struct WholeFileCase {
    const char* name;
    // Works on a path that already holds a file, so a failure part of the way through can be seen
    // as damage to it.
    std::function<int(const std::string& target)> write; // 1 on success
};

TEST_F(ArchiveFailureTest, FailedWholeFileWritesLeaveTheOldFile)
{
    const std::string archive = m_dir.Path("x.vfs");
    const std::string contents = Text(6000, 7);
    {
        // The inner scope ends the writing archive before the library opens the same file below.
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(archive.c_str()), 1);
        ASSERT_EQ(a.AddFile(Source("c", contents).c_str(), "Entry.txt", 6), 1);
        // Large enough to be extracted in pieces, for the streamed case.
        ASSERT_EQ(a.AddFile(Source("big", Text(4100000, 8)).c_str(), "big.bin", 1), 1);
    }
    // Listed with the library because VFS_CopyFile finds its source by name through the listed
    // archives. The library owns the archive object returned below.
    ASSERT_EQ(VFS_AddResourceFile(archive.c_str(), 1), 1);
    IResourceFile* a = VFS_GetResourceFile(archive.c_str());
    ASSERT_NE(a, nullptr);
    const std::vector<WholeFileCase> cases = {
        {"extract", [&](const std::string& t) { return a->ExtractFile_ToFile("entry.txt", t.c_str()); }},
        {"extract streamed", [&](const std::string& t) { return a->ExtractFile_ToFile("big.bin", t.c_str()); }},
        {"copy", [&](const std::string& t) { return VFS_CopyFile("ENTRY.TXT", t.c_str(), 1000); }},
        {"buffered stream",
         [&](const std::string& t) {
             // Opened without VFS_OPEN_EXISTING, so the stream starts empty and its contents
             // replace those of the old file.
             IFileStream* s = VFS_OpenFile(t.c_str(), VFS_OPEN_WRITE | VFS_OPEN_BUFFERED);
             if (!s)
                 return 0;
             // Flush is skipped when Write fails. The stream is closed in both cases, and the
             // result was taken before that.
             const int ok = s->Write(contents.data(), uint32_t(contents.size())) && s->Flush();
             VFS_CloseFile(s);
             return ok;
         }},
    };
    const std::string target = m_dir.Path("target.txt");
    const std::string old = "the old file, which must survive";
    for (const WholeFileCase& c : cases) {
        WriteFile(target, old);
        // Reset after the old file is in place, so the counts cover the operation alone.
        HostSeamReset();
        ASSERT_EQ(c.write(target), 1) << c.name;
        const std::string written = ReadFile(target);
        // If the undisturbed write left the old text, the check for "old or written" would prove
        // nothing.
        EXPECT_NE(written, old) << c.name;
        const uint64_t writes = HostSeamCount(HostStep::Write), opens = HostSeamCount(HostStep::OpenForWrite);
        for (HostStep kind : {HostStep::Write, HostStep::OpenForWrite})
            for (uint64_t n = 1; n <= (kind == HostStep::Write ? writes : opens); ++n) {
                // The old file is restored before the failure is armed, so the set-up itself can
                // neither fail nor shift the step numbers.
                WriteFile(target, old);
                HostSeamReset();
                HostSeamFail(kind, n, 0); // from the nth on, as on a full disk
                // The result is ignored: the rule under test concerns the file left behind, not
                // the return value.
                c.write(target);
                HostSeamReset();
                const std::string now = ReadFile(target);
                // The target must be whole in one version or the other; a shortened or mixed file
                // matches neither.
                EXPECT_TRUE(now == old || now == written) << c.name << ": step " << n;
                EXPECT_EQ(Leftovers(m_dir.Root()), 0u) << c.name << ": step " << n;
            }
    }
    VFS_CloseAllFiles();
}

TEST_F(ArchiveFailureTest, ABufferedStreamReplacesItsFileOnlyWhenItWritesBack)
{
    const std::string path = Source("kept.txt", "the old file");
    IFileStream* s = VFS_OpenFile(path.c_str(), VFS_OPEN_WRITE | VFS_OPEN_BUFFERED); // starts empty
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 0u);
    EXPECT_EQ(ReadFile(path), "the old file"); // not cut when opened
    ASSERT_EQ(s->Write("new", 3), 1);
    // The write has gone to the memory buffer alone; the disk file changes on Flush.
    EXPECT_EQ(ReadFile(path), "the old file");
    ASSERT_EQ(s->Flush(), 1);
    EXPECT_EQ(ReadFile(path), "new");
    // Flush leaves the position after the first 3 bytes, so these 9 are appended and the file ends
    // with 12.
    ASSERT_EQ(s->Write(" and more", 9), 1);
    VFS_CloseFile(s); // written back once more
    EXPECT_EQ(ReadFile(path), "new and more");
    EXPECT_EQ(Leftovers(m_dir.Root()), 0u);
}

TEST_F(ArchiveFailureTest, AFullDeviceIsReportedAndLeftInPlace)
{
    const std::string archive = m_dir.Path("y.vfs");
    {
        IResourceFile a;
        ASSERT_EQ(a.CreateResource(archive.c_str()), 1);
        ASSERT_EQ(a.AddFile(Source("c", Text(6000, 7)).c_str(), "entry.txt", 6), 1);
    }
    IResourceFile a;
    ASSERT_EQ(a.OpenResource(archive.c_str(), VFSR_OPEN_READONLY), 1);
    // /dev/full is a Linux device that opens normally and fails writes with "no space left". The
    // error is therefore one of writing, not of creating the file.
    EXPECT_EQ(a.ExtractFile_ToFile("entry.txt", "/dev/full"), 0);
    EXPECT_EQ(a.GetLastError(), uint32_t(VFSR_ERR_WRITE));

    ASSERT_EQ(VFS_AddResourceFile(archive.c_str(), 1), 1);
    EXPECT_EQ(VFS_CopyFile("entry.txt", "/dev/full", 512), 0);
    // Failures of library calls are read from the global code, those of an archive from its own
    // GetLastError.
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_WRITE);

    IFileStream* s = VFS_OpenFile("/dev/full", VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_BUFFERED);
    ASSERT_NE(s, nullptr);
    // Succeeds because the bytes stay in the buffer; the device refuses them on the Flush below.
    ASSERT_EQ(s->Write("abc", 3), 1);
    EXPECT_EQ(s->Flush(), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_WRITE);
    VFS_CloseFile(s);

    IResourceFile d;
    // Creating succeeds, and the error becomes visible once closing has tried to write the archive
    // out.
    ASSERT_EQ(d.CreateResource("/dev/full"), 1);
    d.CreateFile("x", "x", 1);
    d.CloseResource();
    EXPECT_EQ(d.GetLastError(), uint32_t(VFSR_ERR_WRITE));
    // A failed write to a device never removes it.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// The archive's error handler: the last code, text and info it was given.
struct Reported {
    int code = 0;
    std::string text, info;
};
// Global because the handler's parameters include no user pointer through which a test could pass
// its own object.
Reported g_reported;
void Record(int code, const char* text, const char* info)
{
    // Copies the texts into strings, so they can be checked after the call; null becomes an empty
    // string.
    g_reported = {code, text ? text : "", info ? info : ""};
}

TEST_F(ArchiveFailureTest, ReadInflateAndMemoryFailuresReportTheirCodes)
{
    std::vector<FixtureNode> nodes = StandardNodes();
    const std::string bytes = BuildArchive(nodes, kFixtureSeed, "fixture");
    const std::string good = m_dir.Path("good.vfs"), cut = m_dir.Path("cut.vfs"), bad = m_dir.Path("bad.vfs");
    WriteFile(good, bytes);
    // A large stored entry first, so that reading it cannot be served from what the reader buffered.
    std::vector<FixtureNode> large = StandardNodes();
    large[0].contents = Text(20000, 11);
    WriteFile(cut, BuildArchive(large, kFixtureSeed, "fixture"));
    std::string corrupt = bytes;
    // Makes sure that the loop below has bytes to change: even at 13 stored bytes it alters those
    // at 2 to 8.
    ASSERT_GT(nodes[2].storedSize, 12u);
    // The two header bytes and the four checksum bytes at the end of a zlib stream are left alone,
    // so inflating starts normally and meets the damage in the data.
    for (uint32_t i = 2; i + 4 < nodes[2].storedSize; ++i) // inside the zlib stream of "Data\packed.bin"
        corrupt[nodes[2].offset + i] = char(corrupt[nodes[2].offset + i] ^ 0x5A);
    WriteFile(bad, corrupt);
    const std::string out = m_dir.Path("out.bin");

    struct Case {
        const char* name;
        std::string archive;
        // Runs once the archive is open, so that the opening itself still finds a whole file and
        // free memory.
        std::function<void()> arrange;           // before the call
        std::function<int(IResourceFile&)> call; // 0 expected
        uint32_t code;
        const char* text;
        const char* info; // null: not checked
    };
    // Holds the largest entry extracted to memory here, the 20000 bytes of the enlarged first one.
    std::vector<uint8_t> dst(20000);
    const std::vector<Case> cases = {
        {"stored bytes past the end", cut, [&] { std::filesystem::resize_file(cut, nodes[0].offset + 4); },
         [&](IResourceFile& a) { return a.ExtractFile_ToMem("readme.txt", dst.data()); }, VFSR_ERR_READ,
         "Can't read from file", "Resource"},
        {"corrupt zlib stream", bad, nullptr,
         [&](IResourceFile& a) { return a.ExtractFile_ToMem("Data\\packed.bin", dst.data()); }, VFSR_ERR_DECOMPRESS,
         "Compress/Decompress (Data corrupted)", nullptr},
        {"corrupt zlib stream to a file", bad, nullptr,
         [&](IResourceFile& a) { return a.ExtractFile_ToFile("Data\\packed.bin", out.c_str()); },
         VFSR_ERR_DECOMPRESS, "Compress/Decompress (Data corrupted)", nullptr},
        {"no memory for the contents", good, [] { HostSeamFail(HostStep::Allocation, 1, 0); },
         [&](IResourceFile& a) { return a.ExtractFile_ToFile("Data\\packed.bin", out.c_str()); }, VFSR_ERR_NO_MEM,
         "Can't allocate memory", nullptr},
        {"no memory for a piece", good, [] { HostSeamFail(HostStep::Allocation, 1, 0); },
         [&](IResourceFile& a) { return a.ExtractFile_ToMem("Data\\packed.bin", dst.data()); }, VFSR_ERR_NO_MEM,
         "Can't allocate memory", nullptr},
        {"no memory for the table", good, [] { HostSeamFail(HostStep::Allocation, 1, 0); },
         [&](IResourceFile& a) {
             // Closed first, so that the armed allocation failure strikes while the archive is
             // opened again and its table is loaded.
             a.CloseResource();
             return a.OpenResource(good.c_str(), VFSR_OPEN_READONLY);
         },
         VFSR_ERR_NO_MEM, "Can't allocate memory", nullptr},
    };
    for (const Case& c : cases) {
        IResourceFile a;
        a.SetErrorHandler(Record);
        ASSERT_EQ(a.OpenResource(c.archive.c_str(), VFSR_OPEN_READONLY), 1) << c.name;
        if (c.arrange)
            c.arrange();
        // Cleared just before the call, so a report from opening the archive cannot pass for the
        // expected one.
        g_reported = {};
        EXPECT_EQ(c.call(a), 0) << c.name;
        // Disarms the failure before the next case has to open its archive.
        HostSeamReset();
        EXPECT_EQ(a.GetLastError(), c.code) << c.name;
        // The handler and GetLastError must name the same code.
        EXPECT_EQ(g_reported.code, int(c.code)) << c.name;
        EXPECT_EQ(g_reported.text, c.text) << c.name;
        if (c.info) {
            EXPECT_EQ(g_reported.info, c.info) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(out)); // no half-written file from the failed extractions

    // Through the library's mapping: no memory for a compressed entry's contents.
    ASSERT_EQ(VFS_AddResourceFile(good.c_str(), 1), 1);
    HostSeamFail(HostStep::Allocation, 1, 0);
    EXPECT_EQ(VFS_OpenFile("Data\\packed.bin", VFS_OPEN_EXISTING), nullptr);
    HostSeamReset();
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_NO_MEM);
    // The same open succeeds once memory is available, so the failed attempt left nothing behind
    // that blocks it.
    IFileStream* s = VFS_OpenFile("Data\\packed.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    // A stream on a packed entry reports the unpacked length, not the number of bytes stored.
    EXPECT_EQ(s->GetSize(), uint32_t(nodes[2].contents.size()));
    VFS_CloseFile(s);
}

} // namespace

// Name resolution: the search order, root paths, memory files, the resource root, close and copy.
#include "Arkive/tests/ArchiveFixture.h"
#include "Arkive/tests/TestSupport.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace Zint::ArkiveTest;

// Most tests start from an empty library and build what they need in m_dir. MakeGame sets up a
// name that exists both in an archive and on disk, so the text that comes back shows which source
// won. Contents turns a null stream into "<null>", so a failed open shows up as a text mismatch.
class ResolveTest : public VfsFixture {
protected:
    // An archive holding "Models\box.txt" = "from archive", and a loose "Models/box.txt" beside it.
    std::string MakeGame()
    {
        std::filesystem::create_directories(m_dir.Path("game/Models"));
        WriteFile(m_dir.Path("game/Models/box.txt"), "from disk");
        const std::string archive = m_dir.Path("game/data.vfs");
        IResourceFile a;
        EXPECT_EQ(a.CreateResource(archive.c_str()), 1);
        // The length leaves out the terminator: "from archive" is 12 bytes. Contents compares
        // whole strings, so a stored zero would make the comparisons fail.
        EXPECT_EQ(a.CreateFile("Models\\box.txt", "from archive", 12), 1);
        // This entry has no loose twin, so a disk-first search can reach it only by going on to
        // the archive.
        EXPECT_EQ(a.CreateFile("Models\\only.txt", "only here", 9), 1);
        // The writing object lets go of the archive before the library is given the same path.
        a.CloseResource();
        EXPECT_EQ(VFS_AddResourceFile(archive.c_str(), 1), 1);
        return m_dir.Path("game");
    }
    // Reads from the start wherever the stream stood and leaves it at the end. The caller still
    // owns its reference and must close it. The result of Read is not checked; a failed read
    // leaves zero bytes, which no expected text matches.
    static std::string Contents(IFileStream* s)
    {
        if (!s)
            return "<null>";
        std::string out(s->GetSize(), '\0');
        s->Seek(0, VFS_SEEK_SET);
        s->Read(out.data(), uint32_t(out.size()));
        return out;
    }
};

// The same name is opened twice with the search order flipped in between. The first stream is
// closed before the second open, because an open stream can be handed out again instead of a new
// search being made.
TEST_F(ResolveTest, ResourceFirstPicksTheArchiveOtherwiseTheDisk)
{
    const std::string game = MakeGame();
    VFS_AddRootPath(game.c_str());
    VFS_SetResourceFirstSearch(true);
    IFileStream* s = VFS_OpenFile("Models\\box.txt", VFS_OPEN_EXISTING);
    EXPECT_EQ(Contents(s), "from archive");
    EXPECT_EQ(s->GetClassID(), VFS_CLASS_ARCHIVE);
    VFS_CloseFile(s);

    VFS_SetResourceFirstSearch(false); // the editor's setting
    s = VFS_OpenFile("MODELS\\BOX.TXT", VFS_OPEN_EXISTING);
    EXPECT_EQ(Contents(s), "from disk");
    ASSERT_NE(s, nullptr);
    // root + "\" + name; root paths are kept lower-cased, and host paths resolve without regard to case
    std::string lower = game;
    // The temporary folder's random suffix can hold capital letters, so the expected root has to
    // be lower-cased too. Only the root changes; the requested part keeps its capitals, as in root
    // "/tmp/ab/game" giving "/tmp/ab/game\MODELS\BOX.TXT".
    for (char& c : lower)
        c = char(std::tolower(c));
    EXPECT_EQ(s->GetName(), lower + "\\MODELS\\BOX.TXT");
    VFS_CloseFile(s);
    s = VFS_OpenFile("models\\only.txt", VFS_OPEN_EXISTING); // not on disk: the archive after it
    EXPECT_EQ(Contents(s), "only here");
    VFS_CloseFile(s);
}

TEST_F(ResolveTest, AbsoluteNamesUnderTheResourceRootFindArchiveEntries)
{
    const std::string game = MakeGame();
    // With the loose file gone and no root path added, the archive is the one source left,
    // although the disk is searched first.
    std::filesystem::remove(m_dir.Path("game/Models/box.txt"));
    VFS_SetResourceFirstSearch(false);
    struct Case {
        std::string root, name;
    };
    std::string upper = game;
    for (char& c : upper)
        c = char(std::toupper(c));
    // In the last case the root "C:\Game\" is taken off "c:\game\Models\box.txt" without regard to
    // case, which leaves "Models\box.txt", the name of the archive entry.
    const Case cases[] = {
        {game + "\\", game + "\\Models\\box.txt"},            // host path, root ends in a separator
        {upper, game + "/Models\\box.txt"},                   // other letter case, no trailing separator
        {"C:\\Game\\", "c:\\game\\Models\\box.txt"},          // drive names as the tools write them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " | " + c.name);
        VFS_SetResourceRootPath(c.root.c_str());
        IFileStream* s = VFS_OpenFile(c.name.c_str(), VFS_OPEN_EXISTING);
        EXPECT_EQ(Contents(s), "from archive");
        if (s) {
            EXPECT_EQ(s->GetName(), c.name); // the stream keeps the full name
            VFS_CloseFile(s);
        }
    }
    // The name begins with the root's text, but the next character is y and not a separator, so it
    // does not lie under that root.
    VFS_SetResourceRootPath((game + "x").c_str()); // only a prefix of the folder's name
    EXPECT_EQ(VFS_OpenFile((game + "xy\\Models\\box.txt").c_str(), VFS_OPEN_EXISTING), nullptr);
}

// VFS_FindDiskFile answers with a path only when the search would end at a loose file. The test
// moves the winner from disk to archive to memory file and back, and expects 0 whenever something
// other than the disk comes first.
TEST_F(ResolveTest, TheDiskFileOfANameFollowsTheSearchOrder)
{
    const std::string game = MakeGame();
    VFS_AddRootPath(game.c_str());
    char path[512];
    VFS_SetResourceFirstSearch(false);
    ASSERT_EQ(VFS_FindDiskFile("MODELS\\box.txt", path, sizeof path), 1);
    std::string lower = game;
    for (char& c : lower)
        c = char(std::tolower(c));
    EXPECT_EQ(std::string(path), lower + "\\MODELS\\box.txt") << "root + \\ + name, as an open names it";
    EXPECT_EQ(VFS_FindDiskFile("Models\\only.txt", path, sizeof path), 0) << "an archive entry has no file";
    // Eight bytes cannot hold the joined path and its terminator; the call fails instead of
    // handing back a shortened path.
    EXPECT_EQ(VFS_FindDiskFile("Models\\box.txt", path, 8), 0) << "does not fit";
    VFS_SetResourceFirstSearch(true);
    EXPECT_EQ(VFS_FindDiskFile("Models\\box.txt", path, sizeof path), 0) << "the archive comes first";
    VFS_SetResourceFirstSearch(false);
    // Static storage keeps the buffer alive for as long as the memory file may refer to it.
    static char memory[] = "mem";
    ASSERT_EQ(VFS_AddMemoryFile("Models\\box.txt", memory, 3), 1);
    EXPECT_EQ(VFS_FindDiskFile("models\\BOX.txt", path, sizeof path), 0) << "a memory file first";
    // The memory file has to go before the next checks, which expect the disk to answer again.
    VFS_RemoveMemoryFile("Models\\box.txt", 0);
    // A full path comes back exactly as given: no root is put in front and neither case nor
    // separators change.
    const std::string absolute = game + "/Models/box.txt";
    ASSERT_EQ(VFS_FindDiskFile(absolute.c_str(), path, sizeof path), 1);
    EXPECT_EQ(std::string(path), absolute);
    EXPECT_EQ(VFS_FindDiskFile("Models\\none.txt", path, sizeof path), 0);
    EXPECT_EQ(VFS_FindDiskFile(nullptr, path, sizeof path), 0);
}

TEST_F(ResolveTest, ResourceFirstDoesNotFallBackWhenTheArchiveFails)
{
    const std::string game = MakeGame();
    VFS_AddRootPath(game.c_str());
    VFS_SetResourceFirstSearch(true);
    // Asking for write access on a read-only archive fails, and the loose file is not tried.
    EXPECT_EQ(VFS_OpenFile("Models\\box.txt", VFS_OPEN_EXISTING | VFS_OPEN_WRITE), nullptr);
    // The code belongs to the refused archive open. A search that went on to the loose file could
    // have returned a writable stream.
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_PERMISSION_DENIED);
}

// One stream serves every open of the same file, found by name without regard to case, and each
// successful close gives back one reference.
TEST_F(ResolveTest, OpenStreamsAreSharedAndCounted)
{
    WriteFile(m_dir.Path("A.txt"), "abc");
    VFS_AddRootPath(m_dir.Root().c_str());
    IFileStream* a = VFS_OpenFile("A.txt", VFS_OPEN_EXISTING);
    IFileStream* b = VFS_OpenFile("a.TXT", VFS_OPEN_EXISTING);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2u);
    // This third open raises the count to 3, even though it uses the full path and other flags.
    // The closes below bring it to 2, 1 and then 0, so the fourth has nothing left to release.
    EXPECT_EQ(VFS_OpenFile((m_dir.Root() + "\\a.txt").c_str(), 0), a); // the joined name is open too
    EXPECT_EQ(VFS_CloseFile(a), 1);
    EXPECT_EQ(VFS_CloseFile(a), 1);
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(VFS_CloseFile(a), 1);
    EXPECT_EQ(VFS_CloseFile(a), 0); // no longer listed
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VFS_CloseFile(nullptr), 0);
}

// The file is created in lower case and asked for in other spellings. On a case-sensitive host a
// plain open would miss it, so the library has to match folder and file names itself, for both
// opening and the existence check.
TEST_F(ResolveTest, HostPathsResolveLetterCase)
{
    std::filesystem::create_directories(m_dir.Path("models"));
    WriteFile(m_dir.Path("models/foo.zmf"), "zmf");
    IFileStream* s = VFS_OpenFile((m_dir.Root() + "\\MODELS\\Foo.ZMF").c_str(), VFS_OPEN_EXISTING);
    EXPECT_EQ(Contents(s), "zmf");
    VFS_CloseFile(s);
    EXPECT_EQ(VFS_IsFileExist((m_dir.Root() + "\\Models\\FOO.zmf").c_str()), 1);
}

TEST_F(ResolveTest, RootPathList)
{
    EXPECT_EQ(VFS_AddRootPath("C:\\Game\\"), 1);
    // This is the same root as the line above once the case and the trailing separator are
    // dropped. Adding it again reports success but makes no second entry, so three adds give a
    // count of 2.
    EXPECT_EQ(VFS_AddRootPath("c:\\game"), 1);
    EXPECT_EQ(VFS_AddRootPath("D:\\Other/"), 1);
    ASSERT_EQ(VFS_GetNumRootPath(), 2u);
    EXPECT_STREQ(VFS_GetRootPath(0u), "c:\\game");
    // This overload fills the array with one pointer per root, so the array needs room for
    // VFS_GetNumRootPath entries, here 2.
    const char* all[2];
    EXPECT_EQ(VFS_GetRootPath(all), 1);
    EXPECT_STREQ(all[1], "d:\\other");
    EXPECT_EQ(VFS_GetRootPath(2u), nullptr);
    EXPECT_EQ(VFS_SetPrimaryRootPath(5), 0);
    EXPECT_EQ(VFS_SetPrimaryRootPath(1), 1);
    EXPECT_EQ(VFS_RemoveRootPath("C:\\GAME\\"), 1);
    EXPECT_EQ(VFS_RemoveRootPath("x"), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_NOT_FOUND);
    // Removing by name left one root, which moved down to index 0. Taking it away empties the
    // list, so the same index fails the second time.
    EXPECT_EQ(VFS_RemoveRootPath(0u), 1);
    EXPECT_EQ(VFS_RemoveRootPath(0u), 0);
    EXPECT_EQ(VFS_AddRootPath(""), 0);
    EXPECT_EQ(VFS_AddRootPath(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_NULL_PTR);
}

TEST_F(ResolveTest, CreateFileUnderThePrimaryRoot)
{
    std::filesystem::create_directories(m_dir.Path("second"));
    VFS_AddRootPath(m_dir.Root().c_str());
    VFS_AddRootPath(m_dir.Path("second").c_str());
    // Roots are numbered in the order they were added, so index 1 is "second". The new file must
    // land there and not under the first root.
    VFS_SetPrimaryRootPath(1);
    IFileStream* s = VFS_CreateFile("made.txt", 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Write("made", 4), 1);
    // Unlike an open, a create does not share a stream that is already open; it is refused, and
    // the first holder's contents stay.
    EXPECT_EQ(VFS_CreateFile("made.txt", 0), nullptr); // the joined name is open
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_IN_USE);
    VFS_CloseFile(s);
    // The file is read back after the close, once the stream has let go of it.
    EXPECT_EQ(ReadFile(m_dir.Path("second/made.txt")), "made");
}

TEST_F(ResolveTest, MemoryFiles)
{
    // Given only a size, the library supplies the buffer and returns it for the caller to fill.
    // The overload used further down takes a buffer from the caller instead.
    void* data = VFS_AddMemoryFile("Mem\\One.bin", 4u);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "ABCD", 4);
    // Memory file names are compared without regard to case, so this is a duplicate. It is refused
    // and the first file keeps its bytes.
    EXPECT_EQ(VFS_AddMemoryFile("mem\\one.BIN", 4u), nullptr);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_ALREADY_EXISTS);
    static char caller[3] = {'x', 'y', 'z'};
    EXPECT_EQ(VFS_AddMemoryFile("two", caller, 0), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(VFS_AddMemoryFile("two", caller, 3), 1);

    IFileStream* s = VFS_OpenFile("MEM\\ONE.BIN", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetClassID(), VFS_CLASS_MEMORY);
    EXPECT_STREQ(s->GetName(), "MEM\\ONE.BIN");
    // The bytes 41 42 43 44 are read lowest first, which gives 0x44434241.
    EXPECT_EQ(s->ReadDword(), 0x44434241u);
    void* out = nullptr;
    uint32_t size = 0;
    // While a stream is open on the memory file, neither its buffer nor its removal is granted.
    // Both succeed once the stream is closed.
    EXPECT_EQ(VFS_GetMemoryFile("mem\\one.bin", &out, &size), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_IN_USE);
    EXPECT_EQ(VFS_RemoveMemoryFile("mem\\one.bin", 1), 0);
    VFS_CloseFile(s);
    EXPECT_EQ(VFS_GetMemoryFile("mem\\one.bin", &out, &size), 1);
    EXPECT_EQ(size, 4u);

    // A new memory file made by a create keeps what is written after the stream is closed.
    s = VFS_CreateFileInMem("made.txt", 0);
    ASSERT_NE(s, nullptr);
    s->Write("hello", 5);
    VFS_CloseFile(s);
    s = VFS_OpenFile("MADE.TXT", VFS_OPEN_EXISTING);
    EXPECT_EQ(Contents(s), "hello");
    VFS_CloseFile(s);

    EXPECT_EQ(VFS_RemoveMemoryFile("mem\\one.bin", 1), 1);
    EXPECT_EQ(VFS_RemoveMemoryFile("two", 1), 1); // the caller's buffer is not freed
    EXPECT_EQ(std::string(caller, 3), "xyz");
    EXPECT_EQ(VFS_RemoveMemoryFile("two", 1), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_NOT_FOUND);
}

// The copy runs while another holder has the source open, then with a missing source, a chunk size
// of zero and a destination folder that does not exist.
TEST_F(ResolveTest, CopyFileInSmallChunks)
{
    std::string data;
    // Steps of 13 modulo 256 repeat only after 256 bytes, so a lost or misplaced chunk changes the
    // result; i = 20 gives 260, stored as 4.
    for (int i = 0; i < 1000; ++i)
        data += char(i * 13);
    VFS_AddMemoryFile("src.bin", data.data(), int(data.size()));
    IFileStream* held = VFS_OpenFile("src.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(held, nullptr);
    held->Seek(500, VFS_SEEK_SET); // another holder's position does not change the copy
    const std::string out = m_dir.Path("copy.bin");
    // 1000 bytes in chunks of 3 make 333 full chunks and a last one of 1 byte, so the short tail
    // is covered too.
    EXPECT_EQ(VFS_CopyFile("src.bin", out.c_str(), 3), 1);
    EXPECT_EQ(ReadFile(out), data);
    // Opens of one name share a stream, so the copy has to read from 0, put the position back to
    // 500 and drop its own reference, leaving a count of 1.
    EXPECT_EQ(held->Tell(), 500u);
    EXPECT_EQ(held->GetRefCount(), 1u);
    VFS_CloseFile(held);
    EXPECT_EQ(VFS_CopyFile("missing.bin", out.c_str(), 3), 0);
    EXPECT_EQ(VFS_CopyFile("src.bin", out.c_str(), 0), 0);
    EXPECT_EQ(VFS_CopyFile("src.bin", m_dir.Path("no/such/dir/x").c_str(), 16), 0);
    // A destination that cannot be created is reported as permission denied, even when the cause
    // is a missing folder.
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_PERMISSION_DENIED);
    // The memory file was given data's own buffer, which ends with this test, so it is taken out
    // before data goes.
    VFS_RemoveMemoryFile("src.bin", 0);
}

TEST_F(ResolveTest, ShutdownClosesEverything)
{
    WriteFile(m_dir.Path("f.txt"), "f");
    ASSERT_NE(VFS_OpenFile(m_dir.Path("f.txt").c_str(), VFS_OPEN_EXISTING), nullptr);
    IFileStream* twice = VFS_OpenFile(m_dir.Path("f.txt").c_str(), VFS_OPEN_EXISTING);
    ASSERT_NE(twice, nullptr);
    VFS_AddMemoryFile("m", 8u);
    VFS_AddRootPath("x");
    // SetUp leaves the library shut down, and VFS_Shutdown returns 0 unless VFS_Init came first.
    // The streams, the memory file and the root path above were set up before this call, and the
    // shutdown still has to clear them.
    ASSERT_EQ(VFS_Init(), 1);
    ASSERT_EQ(VFS_Shutdown(), 1);
    EXPECT_EQ(VFS_GetNumRootPath(), 0u);
    EXPECT_EQ(VFS_OpenFile("m", VFS_OPEN_EXISTING), nullptr);
    EXPECT_EQ(VFS_Shutdown(), 0);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_NOT_INITIALIZED_YET);
}

} // namespace

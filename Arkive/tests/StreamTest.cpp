// Disk and memory streams: the common block rules and the per-kind differences.
#include "Arkive/Arkive.h"
#include "Arkive/tests/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Zint::ArkiveTest::TempDir;
using Zint::ArkiveTest::WriteFile;
using Zint::ArkiveTest::ReadFile;
using Zint::ArkiveTest::VfsFixture;

class StreamTest : public VfsFixture {};

// A 10-byte stream of each block-backed kind.
IFileStream* OpenTen(int kind, const TempDir& dir)
{
    static const char ten[] = "0123456789";
    // Kind 0 is a memory file, any other value a disk file. Only the ten digits are stored, not
    // the literal's terminator.
    if (kind == 0) {
        void* data = VFS_AddMemoryFile("ten.bin", 10u);
        std::memcpy(data, ten, 10);
        return VFS_OpenFile("ten.bin", VFS_OPEN_EXISTING);
    }
    // The full path keeps this kind apart from the memory file "ten.bin", which is still
    // registered when the loop reaches the disk pass.
    const std::string path = dir.Path("ten.bin");
    WriteFile(path, std::string(ten, 10));
    // Buffering makes the disk file follow the block rules, and write access is needed for the
    // resizing and writing in the test.
    return VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_BUFFERED);
}

// Both kinds go through the same steps, and each step relies on the size and position left by the
// one before.
TEST_F(StreamTest, BlockRulesOnTenBytes)
{
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "memory" : "buffered disk");
        IFileStream* s = OpenTen(kind, m_dir);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetClassID(), kind == 0 ? VFS_CLASS_MEMORY : VFS_CLASS_DISK);
        EXPECT_EQ(s->GetSize(), 10u);

        EXPECT_EQ(s->Seek(-5, VFS_SEEK_SET), 1); // from the start the offset's magnitude counts
        EXPECT_EQ(s->Tell(), 5u);
        // One past the end would be position 11 of 10. The seek is refused and the position stays
        // at 5, whereas exactly 10 is allowed and counts as the end.
        EXPECT_EQ(s->Seek(1, VFS_SEEK_END), 0);
        EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(s->Tell(), 5u);
        EXPECT_EQ(s->Seek(0, VFS_SEEK_END), 1);
        EXPECT_EQ(s->Eof(), 1);

        char c;
        // Reading nothing succeeds even at the end; one byte more does not.
        EXPECT_EQ(s->Read(&c, 0), 1);
        EXPECT_EQ(s->Read(&c, 1), 0);
        EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_INVALID_PARAMETER);
        // A failed ReadByte returns 0, the same as a real zero byte, so the error code is what
        // tells them apart. It is the read error here, not the parameter error a plain Read sets.
        EXPECT_EQ(s->ReadByte(), 0);
        EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_READ);

        EXPECT_EQ(s->SetSize(4), 1); // a position at or past the new size moves to size - 1
        EXPECT_EQ(s->Tell(), 3u);
        // Growing back from 4 to 8 fills the new bytes with zeros; the old digits 4 to 7 do not
        // reappear.
        EXPECT_EQ(s->SetSize(8), 1);
        char buf[8];
        ASSERT_EQ(s->Seek(0, VFS_SEEK_SET), 1);
        ASSERT_EQ(s->Read(buf, 8), 1);
        EXPECT_EQ(std::string(buf, 8), std::string("0123\0\0\0\0", 8));

        // Four bytes written at 7 in an 8-byte stream run past its end, so the size becomes 7 + 4
        // = 11, and seeking 4 back from there returns to 7.
        ASSERT_EQ(s->Seek(7, VFS_SEEK_SET), 1);
        EXPECT_EQ(s->WriteDword(0x44434241), 1);
        EXPECT_EQ(s->GetSize(), 11u);
        ASSERT_EQ(s->Seek(-4, VFS_SEEK_END), 1);
        EXPECT_EQ(s->ReadDword(), 0x44434241u);
        ASSERT_EQ(s->Seek(0, VFS_SEEK_SET), 1);
        // The digits 0 and 1 are the bytes 30 and 31, and the first one read is the low byte.
        EXPECT_EQ(s->ReadWord(), 0x3130u);
        EXPECT_EQ(VFS_CloseFile(s), 1);
    }
}

TEST_F(StreamTest, HugeLengthsDoNotWrapTheBoundsCheck)
{
    IFileStream* s = OpenTen(0, m_dir);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Seek(4, VFS_SEEK_SET), 1);
    char buf[16];
    // In 32 bits 4 + 0xFFFFFFFF wraps round to 3, which would look like a position inside the 10
    // bytes. The bounds check must not rest on that sum.
    EXPECT_EQ(s->Read(buf, 0xFFFFFFFFu), 0);
    EXPECT_EQ(s->Tell(), 4u);
    EXPECT_EQ(s->Seek(0x7FFFFFFF, VFS_SEEK_CUR), 0);
    VFS_CloseFile(s);
}

TEST_F(StreamTest, BufferedDiskStreamWritesBackOnClose)
{
    const std::string path = m_dir.Path("out.txt");
    WriteFile(path, "old contents that are long");
    IFileStream* s = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_BUFFERED);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetBuffer(), nullptr); // writable: no buffer
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_PERMISSION_DENIED);
    // Without this cut the write would replace only the first three bytes and leave "new contents
    // that are long".
    ASSERT_EQ(s->SetSize(0), 1);
    ASSERT_EQ(s->Write("new", 3), 1);
    VFS_CloseFile(s);
    EXPECT_EQ(ReadFile(path), "new"); // cut to the contents, not rewritten over the old tail

    // Emptied: the file becomes empty too.
    s = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_WRITE | VFS_OPEN_BUFFERED);
    ASSERT_NE(s, nullptr);
    // No byte is written this time, so the change of size alone has to reach the disk on close.
    ASSERT_EQ(s->SetSize(0), 1);
    VFS_CloseFile(s);
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(StreamTest, ReadOnlyBufferedFlushLeavesTheFile)
{
    const std::string path = m_dir.Path("keep.txt");
    WriteFile(path, "keep me");
    IFileStream* s = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING | VFS_OPEN_BUFFERED);
    ASSERT_NE(s, nullptr);
    // Flushing a read-only stream succeeds although there is nothing to write back.
    EXPECT_EQ(s->Flush(), 1);
    EXPECT_EQ(std::string(static_cast<char*>(s->GetBuffer()), 7), "keep me");
    EXPECT_EQ(s->Write("x", 1), 0);
    VFS_CloseFile(s);
    EXPECT_EQ(ReadFile(path), "keep me");
}

TEST_F(StreamTest, UnbufferedDiskStream)
{
    const std::string path = m_dir.Path("plain.bin");
    WriteFile(path, std::string("\x01\x02\x03\x04\x05", 5));
    IFileStream* s = VFS_OpenFile(path.c_str(), VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 5u);
    EXPECT_EQ(s->ReadWord(), 0x0201u);
    // Four bytes are wanted from position 2 of 5. The read fails as a whole and consumes nothing,
    // so the next ReadByte still gets the third byte.
    EXPECT_EQ(s->ReadDword(), 0u); // only 3 bytes left
    EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_READ);
    EXPECT_EQ(s->Tell(), 2u);
    EXPECT_EQ(s->ReadByte(), 3u);
    // Even without buffering, GetBuffer gives the whole file from its first byte, not just the
    // part after the current position.
    const auto* whole = static_cast<const uint8_t*>(s->GetBuffer());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole[4], 5u);
    EXPECT_EQ(s->Tell(), 3u); // GetBuffer restores the position
    EXPECT_EQ(s->Write("x", 1), 0);
    VFS_CloseFile(s);

    const std::string empty = m_dir.Path("empty.bin");
    WriteFile(empty, "");
    s = VFS_OpenFile(empty.c_str(), VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    // The error is cleared first, so the check below shows that a null buffer for an empty file is
    // not reported as a failure.
    VFS_Error(VFS_OK, nullptr);
    EXPECT_EQ(s->GetBuffer(), nullptr);
    EXPECT_EQ(VFS_GetErrorCode(), VFS_OK);
    VFS_CloseFile(s);
}

// A folder opens on the host like a file whose length cannot be read (a command file naming one asked
// for 4 GB): it does not open as a stream, in any mode, and stays a folder.
TEST_F(StreamTest, FolderIsNoFile)
{
    const std::string folder = m_dir.Path("folder");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // The casts give the list a single element type, which the loop needs. The last entry leaves
    // out VFS_OPEN_EXISTING, so the folder must also withstand an open that does not ask for an
    // existing file.
    for (uint32_t flags : {uint32_t(VFS_OPEN_EXISTING), uint32_t(VFS_OPEN_EXISTING | VFS_OPEN_BUFFERED),
                           uint32_t(VFS_OPEN_EXISTING | VFS_OPEN_WRITE), uint32_t(VFS_OPEN_WRITE)}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(VFS_OpenFile(folder.c_str(), flags), nullptr);
        EXPECT_EQ(VFS_GetErrorCode(), VFS_ERROR_NOT_FOUND);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Writing "efgh" at the end needs 8 bytes where the caller supplied 4. The file has to move to
// storage of its own, and the caller's array keeps "abcd".
TEST_F(StreamTest, CallerBufferIsCopiedBeforeItGrows)
{
    static char fixed[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(VFS_AddMemoryFile("Fixed.dat", fixed, 4), 1);
    IFileStream* s = VFS_OpenFile("fixed.dat", VFS_OPEN_EXISTING);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Seek(0, VFS_SEEK_END), 1);
    ASSERT_EQ(s->Write("efgh", 4), 1);
    VFS_CloseFile(s);
    void* data = nullptr;
    uint32_t size = 0;
    // The stream had to be closed first, since the buffer is not handed out while one is open.
    ASSERT_EQ(VFS_GetMemoryFile("FIXED.DAT", &data, &size), 1);
    EXPECT_EQ(size, 8u);
    EXPECT_NE(data, static_cast<void*>(fixed));
    EXPECT_EQ(std::string(static_cast<char*>(data), 8), "abcdefgh");
    EXPECT_EQ(std::string(fixed, 4), "abcd");
    EXPECT_EQ(VFS_RemoveMemoryFile("fixed.dat", 1), 1);
}

} // namespace

/*
 * Feeds hand-built bytes to the chunk reader and compares ids, sizes and cursor positions, with a
 * short timing check at the end. Chunk and Cat nest to build trees of chunks, and single size
 * bytes are then overwritten to make damaged input. A DataChunk gets its content by Allocate,
 * which gives it its own memory, by Attach, which borrows memory, or by ReadChunk from a stream.
 * The fixture serves the stream tests by offering a byte vector as a memory file, with Open and
 * Close called in pairs.
 */
#include "Arkive/Arkive.h"
#include "Kernel/DataChunk.h"
#include "Kernel/FourCC.h"
#include "Kernel/Timer.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Zint;

namespace {

// Hand-built chunk bytes: u32 id, u32 size, payload, little-endian.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Shifting sends the low byte first whatever the host's byte order: 0x11223344 becomes 44 33
    // 22 11.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Chunk(uint32_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    Put32(out, id);
    // The size counts the payload alone. A chunk with no payload is 8 bytes long and states size
    // 0.
    Put32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DataChunk, WalksNestedChunks)
{
    const std::vector<uint8_t> payload = Cat({Chunk(StringToFourCC("QNPR"), {1, 2, 3}), Chunk(2, {}),
                                              Chunk(3, Cat({Chunk(31, {9}), Chunk(32, {8, 7})}))});
    DataChunk root;
    root.Allocate(0x524F4F54u, uint32_t(payload.size()), payload.data());
    EXPECT_EQ(root.GetId(), 0x524F4F54u);
    // GetStart points at the payload, and the 8 header bytes lie directly before it in the same
    // buffer.
    EXPECT_EQ(std::memcmp(root.GetStart() - 8, "TOOR", 4), 0);   // the letters reversed in memory

    std::vector<uint32_t> ids;
    DataChunk child;
    // One child object is refilled on each pass. The parent's cursor steps over the whole child,
    // so reading grandchildren through child does not disturb the walk over root.
    while (root.GetNextChunk(child)) {
        ids.push_back(child.GetId());
        if (child.GetId() == 2) {
            EXPECT_EQ(child.GetSize(), 0u);
            EXPECT_TRUE(child.IsEnd());
        }
        if (child.GetId() == 3) {
            DataChunk grandchild;
            std::vector<uint32_t> inner;
            while (child.GetNextChunk(grandchild))
                inner.push_back(grandchild.GetId());
            EXPECT_EQ(inner, (std::vector<uint32_t>{31, 32}));
            // The failed call that ended the inner loop left grandchild on the last good chunk, id
            // 32 with two bytes.
            EXPECT_EQ(grandchild.GetSize(), 2u);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{StringToFourCC("QNPR"), 2, 3}));
    EXPECT_TRUE(root.IsEnd());
    // A child only points into the parent's buffer, so root has to outlive it.
    EXPECT_FALSE(child.IsAllocated());
}

TEST(DataChunk, TruncatedChildrenEndTheWalk)
{
    struct Case { const char* name; std::vector<uint8_t> payload; int good; };
    std::vector<uint8_t> pastEnd = Chunk(1, {1, 2, 3, 4});
    // Byte 4 is the low byte of the size field: the chunk now claims 5 bytes while 4 follow.
    pastEnd[4] = 5;   // size one past the parent's end
    std::vector<uint8_t> hugeSize = Chunk(1, {1, 2, 3, 4});
    // In 32 bits, 8 + 0xFFFFFFFF wraps to 7, which would seem to fit in these 12 bytes. The size
    // has to be compared with what remains instead.
    hugeSize[4] = hugeSize[5] = hugeSize[6] = hugeSize[7] = 0xFF;   // a sum would wrap
    const Case cases[] = {
        {"size past the end", pastEnd, 0},
        {"size near 4 GB", hugeSize, 0},
        {"header cut off", Cat({Chunk(1, {5}), {2, 0, 0, 0, 0}}), 1},
        {"good then bad", Cat({Chunk(7, {}), pastEnd}), 1},
    };
    for (const Case& c : cases) {
        DataChunk root;
        root.Allocate(1, uint32_t(c.payload.size()), c.payload.data());
        DataChunk child;
        int good = 0;
        while (root.GetNextChunk(child))
            ++good;
        EXPECT_EQ(good, c.good) << c.name;
        // This is how a caller tells a damaged parent from one that was read to its end, since
        // GetNextChunk returns false for both.
        EXPECT_FALSE(root.IsEnd()) << c.name;   // the cursor stays before the bad child
    }
}

// A cursor over memory it does not own: reads in place, walks children, refuses a cut header or a
// payload past the bytes given (left empty), and leaves the memory alone when it goes.
TEST(DataChunk, AttachReadsInPlaceWithoutOwning)
{
    // The payload is 11 bytes: a child of 8 + 2, then one loose byte that is too short to be a
    // header.
    const std::vector<uint8_t> bytes = Chunk(0x77, Cat({Chunk(1, {5, 6}), {9}}));
    {
        DataChunk chunk;
        ASSERT_TRUE(chunk.Attach(bytes.data(), bytes.size()));
        EXPECT_FALSE(chunk.IsAllocated());
        EXPECT_EQ(chunk.GetId(), 0x77u);
        EXPECT_EQ(chunk.GetSize(), 11u);
        EXPECT_EQ(chunk.GetStart(), bytes.data() + DataChunk::kHeaderSize);
        DataChunk child;
        ASSERT_TRUE(chunk.GetNextChunk(child));
        EXPECT_EQ(child.GetCurrent()[1], 6);
        uint8_t last = 0;
        // Asks for 4 bytes with room for one. Read must cut the count to the single byte left, or
        // it would write past last.
        EXPECT_EQ(chunk.Read(&last, 4), 1u);
        EXPECT_EQ(last, 9);
        DataChunk moved = std::move(chunk);
        EXPECT_EQ(moved.GetStart(), bytes.data() + DataChunk::kHeaderSize);
        EXPECT_FALSE(moved.IsAllocated());
        // Over another chunk: the whole of it from its start, wherever that chunk's cursor is.
        DataChunk owned;
        owned.Allocate(0x66, 3, "abc");
        // Moves the cursor off the start, so that the 3 bytes remaining below prove Attach ignores
        // it; following the cursor would leave 1.
        owned.Skip(2);
        DataChunk over;
        ASSERT_TRUE(over.Attach(owned));
        EXPECT_FALSE(over.IsAllocated());
        EXPECT_EQ(over.GetId(), 0x66u);
        EXPECT_EQ(over.GetCurrent(), owned.GetStart());
        EXPECT_EQ(over.GetRemaining(), 3u);
        EXPECT_FALSE(over.Attach(DataChunk()));
    }  // nothing freed twice: the sanitiser would see it
    const struct {
        const char* what;
        // The full chunk is 19 bytes, so the cases offer nothing, one byte less than a header, and
        // one byte less than the whole.
        size_t available;
    } refused[] = {{"no header", 0}, {"header cut off", 7}, {"payload cut off", bytes.size() - 1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        DataChunk chunk;
        // Gives the chunk an id first, to show that a failed Attach empties it. A failed
        // ReadChunk, by contrast, leaves the old content in place.
        chunk.Allocate(0x99, 2, nullptr);
        EXPECT_FALSE(chunk.Attach(bytes.data(), c.available));
        EXPECT_EQ(chunk.GetId(), 0u);
        EXPECT_EQ(chunk.GetRemaining(), 0u);
        EXPECT_FALSE(chunk.IsAllocated());
    }
    DataChunk none;
    EXPECT_FALSE(none.Attach(nullptr, 64));
}

TEST(DataChunk, ReadSkipAndReadUntil)
{
    const uint8_t bytes[] = {'a', 'b', 0, 'c', ',', 'd', 'e'};
    DataChunk chunk;
    chunk.Allocate(9, sizeof(bytes), bytes);
    char buf[16] = {};
    // The result leaves out the byte that ended the read, but the cursor moves past it: 2 for
    // "ab", with 'c' next.
    EXPECT_EQ(chunk.ReadUntil(buf, sizeof(buf), ""), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(*chunk.GetCurrent(), 'c');
    EXPECT_EQ(chunk.ReadUntil(buf, sizeof(buf), ","), 1u);
    EXPECT_EQ(buf[0], 'c');
    EXPECT_EQ(chunk.ReadUntil(buf, sizeof(buf), ","), 2u);   // runs into the end
    EXPECT_TRUE(chunk.IsEnd());
    EXPECT_EQ(chunk.ReadUntil(buf, sizeof(buf), ","), 0u);
    EXPECT_EQ(chunk.GetRemaining(), 0u);

    // Seven back from the end is exactly the start, the furthest a backward skip may go.
    chunk.Skip(-7);
    EXPECT_EQ(chunk.GetCurrent(), chunk.GetStart());
    EXPECT_EQ(chunk.ReadUntil(buf, 1, ""), 1u);   // cut to the buffer: the next byte is skipped too
    EXPECT_EQ(*chunk.GetCurrent(), 0);

    uint8_t out[16];
    // The cursor is at index 2, so this would land at -1. A target outside the chunk moves the
    // cursor to the end, not to the nearest edge.
    chunk.Skip(-3);   // before the start: to the end
    EXPECT_TRUE(chunk.IsEnd());
    EXPECT_EQ(chunk.Read(out, 4), 0u);
    chunk.Skip(-5);
    EXPECT_EQ(chunk.Read(out, 100), 5u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 'e');
    // Index 7 goes back to 5, and 5 + 3 = 8 lies beyond the 7 bytes.
    chunk.Skip(-2);
    chunk.Skip(3);    // past the end
    EXPECT_TRUE(chunk.IsEnd());
    // The most negative 32-bit value cannot be negated in 32 bits, so the range check must not
    // depend on doing that.
    chunk.Skip(INT32_MIN);
    EXPECT_TRUE(chunk.IsEnd());

    DataChunk empty;
    EXPECT_EQ(empty.GetId(), 0u);
    EXPECT_TRUE(empty.IsEnd());
    EXPECT_EQ(empty.Read(out, 4), 0u);
    EXPECT_EQ(empty.ReadUntil(buf, 4, ""), 0u);
    DataChunk child;
    EXPECT_FALSE(empty.GetNextChunk(child));
}

class ChunkStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VFS_Init(); }
    IFileStream* Open(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Keeps the bytes in the fixture because callers pass temporaries, while the file was
        // given a pointer to this memory. A second Open before Close would replace both the bytes
        // and the name that Close needs.
        m_bytes = bytes;
        m_name = name;
        EXPECT_EQ(VFS_AddMemoryFile(name.c_str(), m_bytes.data(), int(m_bytes.size())), 1);
        IFileStream* stream = VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING);
        // ASSERT_NE cannot be used in a function that returns a value, so a failed open is
        // recorded and the null stream is still returned.
        EXPECT_NE(stream, nullptr);
        return stream;
    }
    void Close(IFileStream* stream)
    {
        VFS_CloseFile(stream);
        VFS_RemoveMemoryFile(m_name.c_str(), 0);
    }
    std::vector<uint8_t> m_bytes;
    std::string m_name;
};

TEST_F(ChunkStream, ReadsChunksFromAMemoryFile)
{
    IFileStream* stream = Open("chunks.bin", Cat({Chunk(0x11, {1, 2, 3}), Chunk(0x22, Chunk(0x33, {4}))}));
    DataChunk chunk;
    ASSERT_TRUE(DataChunk::ReadChunk(stream, chunk));
    EXPECT_EQ(chunk.GetId(), 0x11u);
    EXPECT_EQ(chunk.GetSize(), 3u);
    EXPECT_TRUE(chunk.IsAllocated());
    // Reads into a chunk that already owns memory, which replaces its content. The nested chunk
    // arrives as part of the payload and needs no further stream access.
    ASSERT_TRUE(DataChunk::ReadChunk(stream, chunk));
    EXPECT_EQ(chunk.GetId(), 0x22u);
    DataChunk inner;
    ASSERT_TRUE(chunk.GetNextChunk(inner));
    EXPECT_EQ(inner.GetId(), 0x33u);
    uint8_t b = 0;
    EXPECT_EQ(inner.Read(&b, 1), 1u);
    EXPECT_EQ(b, 4);
    EXPECT_FALSE(DataChunk::ReadChunk(stream, chunk));   // at the end
    EXPECT_EQ(chunk.GetId(), 0x22u);                     // left as it was
    EXPECT_FALSE(DataChunk::ReadChunk(nullptr, chunk));
    Close(stream);
}

TEST_F(ChunkStream, TruncatedPayloadLeavesTheChunk)
{
    std::vector<uint8_t> bytes = Chunk(0x44, {1, 2, 3, 4, 5, 6});
    // The header still promises 6 bytes, but only 5 follow.
    bytes.resize(bytes.size() - 1);
    std::vector<uint8_t> huge = Chunk(0x55, {1});
    huge[4] = huge[5] = huge[6] = 0xFF;
    huge[7] = 0xFF;   // 4 GB: no allocation, no read
    for (const auto& data : {bytes, huge}) {
        IFileStream* stream = Open("trunc.bin", data);
        DataChunk chunk;
        chunk.Allocate(0x99, 0, nullptr);
        EXPECT_FALSE(DataChunk::ReadChunk(stream, chunk));
        EXPECT_EQ(chunk.GetId(), 0x99u);
        // A failed read does not rewind the stream, so calling again would start inside the
        // payload.
        EXPECT_EQ(stream->Tell(), 8u);   // the header stays consumed
        Close(stream);
    }
    IFileStream* stream = Open("short.bin", {1, 2, 3});
    DataChunk chunk;
    EXPECT_FALSE(DataChunk::ReadChunk(stream, chunk));
    EXPECT_EQ(chunk.GetId(), 0u);
    Close(stream);
}

TEST(Timer, StartsNearZeroAndGrowsInTenthsOfMilliseconds)
{
    InitTimer();
    const float start = GetTimeSeconds();
    EXPECT_GE(start, 0.0f);
    EXPECT_LT(start, 0.05f);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const int64_t ticks = GetTimeTicks();
    // One tick is 0.1 ms, so 3 ms is 30 ticks and a second is 10000. The upper limit of 5 seconds
    // leaves room for a slow machine.
    EXPECT_GE(ticks, 30);   // at least 3 ms in 0.1 ms units
    EXPECT_LT(ticks, 10000 * 5);
    // The clock is read a second time here, so the two values can only be close, not equal.
    EXPECT_NEAR(GetTimeSeconds(), float(ticks) / 10000.0f, 0.05f);
}

} // namespace

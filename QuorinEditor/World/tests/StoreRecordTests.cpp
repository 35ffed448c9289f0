// File strings, the chunk writer and the common store record, read from hand-built bytes.
#include "World/FileStore.h"
#include "World/tests/WorldTestDoubles.h"

#include "Kernel/FourCC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// The helpers build byte images by hand, which the tests compare with what the writers produce or
// feed to the readers through a temporary file. The tests go from file strings to the chunk writer
// and then to whole object records, where Serialize writes when its second argument is true and
// reads when it is false. Many of the reads are followed by a marker or another record, so a
// reader that stops a byte early or late fails even if its own result looks right. Others cut the
// data short and expect a failure.
void Put(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
// Shifts the low byte out first, so the image is little-endian whatever the byte order of the
// machine.
void PutU16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void PutU32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
// A file string as the writer stores it.
void PutString(Bytes& b, const std::string& text)
{
    // The length counts the closing NUL: "ab" is stored as 3, 0, 'a', 'b', 0. The text may have at
    // most 65,534 characters, or the 16-bit length wraps.
    PutU16(b, uint16_t(text.size() + 1));
    Put(b, text);
    b.push_back(0);
}

// Its four bytes all differ, so reading it from a wrong offset does not give the same value.
constexpr uint32_t kMarker = 0xC0FFEE11;

TEST(FileString, WrittenWithItsTerminatorCounted)
{
    // A null pointer is written like an empty text: length 1 and the NUL alone.
    const struct {
        const char* text;
        Bytes bytes;
    } cases[] = {{"", {0x01, 0x00, 0x00}}, {nullptr, {0x01, 0x00, 0x00}}, {"ab", {0x03, 0x00, 'a', 'b', 0x00}}};
    for (const auto& c : cases) {
        FilePtr f(std::tmpfile());
        ASSERT_TRUE(WriteFileString(f.get(), c.text));
        // The null case needs its own label, since a null char pointer must not be streamed into
        // the message.
        EXPECT_EQ(Contents(f.get()), c.bytes) << (c.text ? c.text : "(null)");
    }
}

// The length field holds 65,535 bytes with the NUL: the longest text goes whole, a longer one is refused
// rather than cut.
TEST(FileString, TheLongestTextGoesWholeAndALongerOneIsRefused)
{
    // With the NUL, 65,534 characters make 65,535, the largest 16-bit value. One more would make
    // 65,536, which wraps to 0.
    const std::string longest(65534, 'x'), longer(65535, 'y');
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(WriteFileString(f.get(), longest.c_str()));
    // Takes the stream back to the start; C also requires a reposition or flush between writing to
    // a stream and reading from it.
    std::rewind(f.get());
    String back;
    ASSERT_TRUE(ReadFileString(f.get(), back, kWholeFileString));
    EXPECT_EQ(std::string(back.GetText()), longest);

    LogCapture log;
    FilePtr g(std::tmpfile());
    EXPECT_FALSE(WriteFileString(g.get(), longer.c_str()));
    EXPECT_TRUE(log.Has("too long for the file"));
    // The text must be refused before its length goes out, or a lone length field would upset
    // whatever is read next.
    EXPECT_TRUE(Contents(g.get()).empty()) << "nothing written";
}

TEST(FileString, ReadIsAlwaysTerminatedAndTheNextFieldStillReads)
{
    const std::string name511(511, 'n');
    const std::string name600(600, 'L');
    Bytes exact, longer, unterminated, unterminatedFull, zero;
    PutString(exact, name511);
    PutString(longer, name600);
    PutU16(unterminated, 3);
    Put(unterminated, "abc");
    // Four characters without a NUL for a buffer of four: the last one has to give way to the
    // terminator, so "abc" comes back.
    PutU16(unterminatedFull, 4);
    Put(unterminatedFull, "abcd");
    PutU16(zero, 0);
    const struct {
        const char* what;
        Bytes bytes;
        int size;
        std::string text;
    } cases[] = {
        {"empty", {0x01, 0x00, 0x00}, 512, ""},
        {"exactly the buffer", exact, 512, name511},
        {"longer than the buffer", longer, 512, name600.substr(0, 511)},
        {"stored without its NUL", unterminated, 8, "abc"},
        {"no NUL and filling the buffer", unterminatedFull, 4, "abc"},
        {"length zero", zero, 4, ""},
        {"one-byte buffer", longer, 1, ""},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        // Follows the string directly. The 600-character name takes 601 bytes and the buffer 512,
        // so the reader has to skip the rest or the next field would start among the 'L's.
        PutU32(bytes, kMarker);
        FilePtr f(FileWith(bytes));
        // Filled with 'X' so that a terminator the reader did not write cannot be there by luck.
        std::vector<char> buffer(size_t(c.size), 'X');
        ASSERT_TRUE(ReadFileString(f.get(), buffer.data(), c.size)) << c.what;
        EXPECT_EQ(std::string(buffer.data()), c.text) << c.what;
        uint32_t next = 0;
        ASSERT_TRUE(ReadU32(f.get(), next)) << c.what;
        EXPECT_EQ(next, kMarker) << c.what;
    }
}

TEST(FileString, TruncatedFileFailsWithATerminatedBuffer)
{
    Bytes shortText, shortSkip, noLength = {0x05};
    PutU16(shortText, 10);
    Put(shortText, "abc");
    // Claims 40 bytes and has 20. The 16-byte buffer can be filled, so the failure comes while
    // skipping the rest; shortText already fails while filling it, and noLength within the length
    // field.
    PutU16(shortSkip, 40);
    Put(shortSkip, std::string(20, 'z'));
    for (const Bytes& bytes : {shortText, shortSkip, noLength}) {
        FilePtr f(FileWith(bytes));
        char buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        EXPECT_FALSE(ReadFileString(f.get(), buffer, sizeof buffer));
        // The buffer began without a NUL, so a length below its size shows that the reader
        // terminated it even though it failed.
        EXPECT_LT(std::strlen(buffer), sizeof buffer);
    }
    String out("old");
    FilePtr f(FileWith(shortText));
    EXPECT_FALSE(ReadFileString(f.get(), out));
}

TEST(ChunkWriter, PatchesTheSizeAndReturnsToTheEnd)
{
    FilePtr f(std::tmpfile());
    ChunkWriter empty(f.get());
    EXPECT_FALSE(empty.End()) << "no chunk open";
    ASSERT_TRUE(empty.Begin(MakeFourCC("SPRM")));
    ASSERT_TRUE(empty.End());
    // The code is stored as a little-endian number, so "SPRM" appears as "MRPS". The size counts
    // the payload without the 8-byte header, here 0.
    EXPECT_EQ(Contents(f.get()), (Bytes{'M', 'R', 'P', 'S', 0, 0, 0, 0}));

    // Contents has read the file, so the position is set to the end before the second chunk is
    // appended.
    std::fseek(f.get(), 0, SEEK_END);
    ChunkWriter chunk(f.get());
    ASSERT_TRUE(chunk.Begin(MakeFourCC("QOBJ")));
    ASSERT_TRUE(WriteBytes(f.get(), "12345", 5));
    ASSERT_TRUE(chunk.End());
    // End goes back to patch the size. This byte lands behind the payload only if End then returns
    // to the end of the file; otherwise it would overwrite part of the chunk.
    ASSERT_TRUE(WriteU8(f.get(), 0xEE));
    const Bytes bytes = Contents(f.get());
    // Skips the 8 bytes of the empty first chunk. The size is 5, so the byte written after End is
    // not counted.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), (Bytes{'J', 'B', 'O', 'Q', 5, 0, 0, 0, '1', '2', '3', '4', '5', 0xEE}));
}

class StoreRecordTest : public ObjectTest {};

TEST_F(StoreRecordTest, WritesTheVersionFourRecordByteForByte)
{
    FakeWorld world;
    TestObject o;
    o.SetName("Crate01");
    o.SetFlags(OBJ_FLAG_HIDDEN | OBJ_FLAG_HAS_LAYER);   // 0x40 is recomputed: no layer
    o.SetIdentifier(5);
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(o.Serialize(f.get(), true));
    // The order is version, flags, name, handle, identifier. Without a layer nothing marks the
    // gap, which is why the layer flag must not be written.
    Bytes expected = {4};
    PutU32(expected, OBJ_FLAG_HIDDEN);
    PutString(expected, "Crate01");
    PutU32(expected, o.GetHandle());
    PutU32(expected, 5);
    EXPECT_EQ(Contents(f.get()), expected);
    EXPECT_EQ(o.GetOldPointer(), o.GetHandle()) << "the stored pointer is kept for references";

    o.SetLayer(world.AddLayer("Walls"));
    FilePtr g(std::tmpfile());
    ASSERT_TRUE(o.Serialize(g.get(), true));
    // The layer's name sits between the handle and the identifier, and flag 0x40 tells the reader
    // to expect it.
    expected = {4};
    PutU32(expected, OBJ_FLAG_HIDDEN | OBJ_FLAG_HAS_LAYER);
    PutString(expected, "Crate01");
    PutU32(expected, o.GetHandle());
    PutString(expected, "Walls");
    PutU32(expected, 5);
    EXPECT_EQ(Contents(g.get()), expected);
}

TEST_F(StoreRecordTest, ReadsEveryVersionFromHandBuiltBytes)
{
    FakeWorld world;
    LayerRecord* walls = world.AddLayer("Walls");
    // Builds a record from the parts given: a null pointer leaves its field out, and flags of
    // 0xFFFFFFFF leave out the flags and the name together.
    auto record = [](uint8_t version, uint32_t flags, const char* name, const uint32_t* pointer, const char* layer,
                     const uint32_t* id) {
        Bytes b = {version};
        if (flags != 0xFFFFFFFF) {
            PutU32(b, flags);
            PutString(b, name);
        }
        if (pointer)
            PutU32(b, *pointer);
        if (layer)
            PutString(b, layer);
        if (id)
            PutU32(b, *id);
        return b;
    };
    const uint32_t ptr = 0x8000BEEF, id = 7;
    // kNone has two uses in the table: as flags it tells record() to leave them out, and as an
    // identifier it stands for none.
    const uint32_t kUntouchedPointer = 0x1234, kNone = 0xFFFFFFFF;
    // Version 2 adds the old pointer, version 3 a layer name when flag 0x40 is set, version 4 the
    // identifier. An unknown layer name is still consumed and keeps its flag, but gives a null
    // layer. For version 9 just the identifier is read.
    const struct {
        const char* what;
        Bytes bytes;
        uint32_t flags;
        const char* name;
        uint32_t oldPointer;
        LayerRecord* layer;
        uint32_t identifier;
    } cases[] = {
        {"v1", record(1, 0x6, "One", nullptr, nullptr, nullptr), 0x6, "One", kUntouchedPointer, nullptr, kNone},
        {"v2", record(2, 0x1, "Two", &ptr, nullptr, nullptr), 0x1, "Two", ptr, nullptr, kNone},
        {"v3 without layer", record(3, 0x2, "Three", &ptr, nullptr, nullptr), 0x2, "Three", ptr, nullptr, kNone},
        {"v3 with layer", record(3, 0x42, "Three", &ptr, "Walls", nullptr), 0x42, "Three", ptr, walls, kNone},
        {"v3 unknown layer", record(3, 0x40, "Three", &ptr, "Gone", nullptr), 0x40, "Three", ptr, nullptr, kNone},
        {"v4", record(4, 0x80, "Four", &ptr, nullptr, &id), 0x80, "Four", ptr, nullptr, id},
        {"v4 layer", record(4, 0x44, "Four", &ptr, "Walls", &id), 0x44, "Four", ptr, walls, id},
        {"v9 identifier only", record(9, kNone, nullptr, nullptr, nullptr, &id), 0x10, "before", kUntouchedPointer,
         nullptr, id},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        PutU32(bytes, kMarker);
        FilePtr f(FileWith(bytes));
        TestObject o;
        // These values are set beforehand so that fields a version does not carry can be seen to
        // stay as they were: version 1 keeps the old pointer, version 9 the name and flags as
        // well.
        o.SetName("before");
        o.SetFlags(0x10);
        o.SetOldPointer(kUntouchedPointer);
        // Names used earlier, such as "Three" in three of the cases, must not influence the probe
        // at the end of the pass.
        ObjectClass::ClearUniqueNames();
        ASSERT_TRUE(o.Serialize(f.get(), false)) << c.what;
        EXPECT_EQ(o.GetFlags(), c.flags) << c.what;
        EXPECT_STREQ(o.GetName(), c.name) << c.what;
        EXPECT_EQ(o.GetOldPointer(), c.oldPointer) << c.what;
        EXPECT_EQ(o.GetLayer(), c.layer) << c.what;
        EXPECT_EQ(o.GetIdentifier(), c.identifier) << c.what;
        // The object dies at the end of each pass, so the count is expected to be 0 or 1 and not
        // to add up over the cases.
        EXPECT_EQ(ObjectClass::GetObjectsWithoutIdentifierCount(), c.identifier == kNone ? 1 : 0) << c.what;
        uint32_t next = 0;
        ASSERT_TRUE(ReadU32(f.get(), next)) << c.what;
        EXPECT_EQ(next, kMarker) << c.what;
        // A name read from a file is not counted until the loader registers it.
        String probe(c.name);
        // A name that is still free comes back unchanged; had Serialize registered it, the probe
        // would be altered.
        ObjectClass::MakeUniqueName(probe);
        EXPECT_STREQ(probe.GetText(), c.name) << c.what;
    }
}

TEST_F(StoreRecordTest, LoadedIdentifiersRaiseTheCounter)
{
    // Keeps the objects alive, because AssignLoadedIdentifiers later writes into the one that has
    // no identifier.
    std::vector<std::unique_ptr<TestObject>> objects;
    for (uint32_t id : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        Bytes b = {4};
        PutU32(b, 0);
        PutString(b, "x");
        PutU32(b, 1);
        PutU32(b, id);
        FilePtr f(FileWith(b));
        objects.push_back(std::make_unique<TestObject>());
        ASSERT_TRUE(objects.back()->Serialize(f.get(), false));
    }
    // One above the highest real identifier, 2. The value 0xFFFFFFFF means none and must not raise
    // the counter; it makes its object wait, and that object then gets 3.
    EXPECT_EQ(ObjectClass::GetNextIdentifier(), 3u);
    EXPECT_EQ(ObjectClass::GetObjectsWithoutIdentifierCount(), 1);
    ObjectClass::AssignLoadedIdentifiers();
    EXPECT_EQ(objects[3]->GetIdentifier(), 3u);
    EXPECT_EQ(ObjectClass::GetObjectsWithoutIdentifierCount(), 0);
}

TEST_F(StoreRecordTest, TruncatedRecordsFailAtEveryCut)
{
    FakeWorld world;
    world.AddLayer("Walls");
    TestObject source;
    source.SetName("Crate");
    source.SetLayer(world.FindLayerByName("Walls"));
    source.SetIdentifier(3);
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(source.Serialize(f.get(), true));
    const Bytes whole = Contents(f.get());
    // Runs from an empty file to one lacking its last byte, so each field is cut at its start and
    // inside it.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        FilePtr g(FileWith(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut))));
        TestObject o;
        EXPECT_FALSE(o.Serialize(g.get(), false)) << "cut at " << cut;
    }
    // The complete record has to load, which shows that the cuts failed for the missing bytes and
    // not for something else in the data.
    FilePtr g(FileWith(whole));
    TestObject o;
    ASSERT_TRUE(o.Serialize(g.get(), false));
    EXPECT_STREQ(o.GetName(), "Crate");
    EXPECT_EQ(o.GetLayer(), source.GetLayer());
    EXPECT_EQ(o.GetIdentifier(), 3u);
    EXPECT_EQ(o.GetOldPointer(), source.GetHandle());
}

// Records read one after another from one stream: the stream's buffer then holds them, wholly or in
// part, and each must read as it would field by field, leaving the next in its place.
TEST_F(StoreRecordTest, RecordsInOneStreamReadWholeOrCutByTheBuffer)
{
    FakeWorld world;
    LayerRecord* walls = world.AddLayer("Walls");
    // Around the 512-byte limit for a name with its NUL: 511 characters just fit, and 600 are cut
    // to 511.
    const std::string n510(510, 'a'), n511(511, 'b'), n600(600, 'c');
    // Takes the name as finished bytes, not as text, so that strings stored without a NUL or with
    // length 0 can be put into a record.
    auto v4 = [](Bytes& b, uint32_t flags, const Bytes& name, uint32_t id, const char* layer) {
        b.push_back(4);
        PutU32(b, flags);
        b.insert(b.end(), name.begin(), name.end());
        PutU32(b, 0x8000BEEF);
        if (layer)
            PutString(b, layer);
        PutU32(b, id);
    };
    auto text = [](const std::string& t) {
        Bytes b;
        PutString(b, t);
        return b;
    };
    Bytes noNul;
    PutU16(noNul, 3);
    Put(noNul, "abc");
    Bytes empty;
    PutU16(empty, 0);
    const struct {
        const char* what;
        Bytes name;
        uint32_t flags;
        const char* layer;
        std::string expectName;
        LayerRecord* expectLayer;
    } cases[] = {
        {"plain", text("Crate"), 0x2, nullptr, "Crate", nullptr},
        {"layer", text("Crate"), 0x42, "Walls", "Crate", walls},
        {"unknown layer", text("Crate"), 0x40, "Gone", "Crate", nullptr},
        {"510 characters", text(n510), 0, nullptr, n510, nullptr},
        {"511 characters", text(n511), 0, nullptr, n511, nullptr},
        {"600 characters cut", text(n600), 0, nullptr, n600.substr(0, 511), nullptr},
        {"stored without its NUL", noNul, 0, nullptr, "abc", nullptr},
        {"empty stored string", empty, 0, nullptr, "", nullptr},
    };
    Bytes bytes;
    PutU32(bytes, kMarker);
    uint32_t id = 0;
    for (const auto& c : cases)
        v4(bytes, c.flags, c.name, id++, c.layer);
    // An older record between them, then the same records again, now at other offsets of the buffer.
    bytes.push_back(3);
    PutU32(bytes, 0);
    PutString(bytes, "Three");
    PutU32(bytes, 0x8000BEEF);
    for (const auto& c : cases)
        v4(bytes, c.flags, c.name, id++, c.layer);
    PutU32(bytes, kMarker);

    FilePtr f(FileWith(bytes));
    uint32_t marker = 0;
    // Reading the marker first makes the stream fill its buffer, so the first record already
    // starts inside buffered data.
    ASSERT_TRUE(ReadU32(f.get(), marker));
    // Counts on through both rounds, 0 to 15, so a record read twice or skipped shows up as a
    // wrong identifier.
    id = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            // A new object for every record, so a field that was not read cannot pass on a value
            // left by the one before.
            TestObject o;
            ASSERT_TRUE(o.Serialize(f.get(), false)) << c.what;
            EXPECT_EQ(o.GetFlags(), c.flags) << c.what;
            EXPECT_EQ(std::string(o.GetName()), c.expectName) << c.what;
            EXPECT_EQ(o.GetOldPointer(), 0x8000BEEFu) << c.what;
            EXPECT_EQ(o.GetLayer(), c.expectLayer) << c.what;
            EXPECT_EQ(o.GetIdentifier(), id++) << c.what;
        }
        if (round == 0) {
            TestObject older;
            ASSERT_TRUE(older.Serialize(f.get(), false));
            EXPECT_STREQ(older.GetName(), "Three");
        }
    }
    ASSERT_TRUE(ReadU32(f.get(), marker));
    EXPECT_EQ(marker, kMarker);

    // Cut inside the last record, with the rest of the stream buffered: the read fails.
    for (size_t cut = 1; cut < 15; ++cut) {
        FilePtr g(FileWith(Bytes(bytes.begin(), bytes.end() - std::ptrdiff_t(4 + cut))));
        ASSERT_TRUE(ReadU32(g.get(), marker));
        int read = 0;
        for (;; ++read) {
            TestObject o;
            if (!o.Serialize(g.get(), false))
                break;
        }
        // Of the 17 records, 8 in each round and the older one between them, the last is cut,
        // which leaves 16.
        EXPECT_EQ(read, int(std::size(cases)) * 2) << "cut " << cut;
    }
}

TEST_F(StoreRecordTest, ManyWrittenRecordsReadBackThroughOneStream)
{
    FakeWorld world;
    LayerRecord* layers[] = {nullptr, world.AddLayer("Walls"), world.AddLayer("Roofs")};
    // The written objects are kept until the end, because their names, layers and handles are what
    // the records are compared with.
    std::vector<std::unique_ptr<TestObject>> written;
    FilePtr f(std::tmpfile());
    // Names of every length up to 300 characters put the records at every offset of the buffer.
    for (int i = 0; i < 1500; ++i) {
        auto o = std::make_unique<TestObject>();
        o->SetName((std::string(size_t(i % 300), char('a' + i % 26)) + std::to_string(i)).c_str());
        o->SetFlags(uint32_t(i) & 0x7);
        // One record in three has no layer, so records with and without the extra field follow
        // each other in the stream.
        o->SetLayer(layers[i % 3]);
        o->SetIdentifier(uint32_t(i) * 3);
        ASSERT_TRUE(o->Serialize(f.get(), true));
        written.push_back(std::move(o));
    }
    std::rewind(f.get());
    for (const auto& expected : written) {
        TestObject o;
        ASSERT_TRUE(o.Serialize(f.get(), false)) << expected->GetName();
        EXPECT_STREQ(o.GetName(), expected->GetName());
        EXPECT_EQ(o.GetFlags(), expected->GetFlags());
        EXPECT_EQ(o.GetLayer(), expected->GetLayer());
        EXPECT_EQ(o.GetIdentifier(), expected->GetIdentifier());
        EXPECT_EQ(o.GetOldPointer(), expected->GetHandle());
    }
    // Nothing may be left over: the last record has to end exactly at the end of the file.
    EXPECT_EQ(std::fgetc(f.get()), EOF);
}

} // namespace
} // namespace Zint::Test

// The document's file forms: the binary form in both byte orders and both layouts, the text form
// against its golden file, the clipboard payloads, damaged and truncated data, the limits on fields
// and nesting, and the value conversions.
#include "TestDocuments.h"

#include "ZintScript/ScriptArchive.h"
#include "ZintScript/ScriptClipboard.h"

#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Zint;
using namespace Zint::ZintScript;
using namespace Zint::ZintScript::Test;

namespace {

class ScriptDocument : public gui::uitest::UiTest {
protected:
    // Loads bytes; the archive's errors come back as their kind.
    bool Load(const std::string& bytes, Script& out, bool withMagic = true, ArchiveError::Kind* error = nullptr) {
        // A load can fail in two ways. A wrong magic or version makes LoadArchive return false
        // after a message box; damaged data throws, and only then is the error kind set. Tests
        // that pass an error therefore see which way was taken.
        try {
            ScriptArchive ar(bytes.data(), bytes.size());
            return out.LoadArchive(ar, withMagic);
        } catch (const ArchiveError& e) {
            if (error) *error = e.GetKind();
            return false;
        }
    }
    std::string LastBox() const { return MessageBoxes().empty() ? std::string() : MessageBoxes().back().text; }
};

// Copies each word as it lies in memory, so the result is little-endian on a little-endian
// machine, which the expected bytes below count on.
std::string Le(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
}

} // namespace

// Spells out the whole file: the magic, version 512, six zero words, then name and id as fields
// with a length in front. "root" fills a field of 8 bytes with zeros behind it, and the empty id
// still takes 4, which makes 52 bytes in all.
TEST_F(ScriptDocument, NewDocumentSavesToTheSmallestFile) {
    const std::string bytes = MakeRootScript()->ToBytes(true, true);
    const std::string expected = std::string("ZTVS") + Le({512, 0, 0, 0, 0, 0, 0, 8}) + std::string("root\0\0\0\0", 8) +
                                 Le({4}) + std::string(4, '\0');
    EXPECT_EQ(bytes, expected);
}

// Six files of the same tree, three layouts in two byte orders, are loaded, saved big-endian,
// loaded again and saved little-endian. Every path has to end in the same bytes.
TEST_F(ScriptDocument, RoundTripsLittleToBigToLittleByteExactForEachLayout) {
    const auto sample = EveryValueScript();
    const std::string newLayout = sample->ToBytes(true, true);
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"new layout", newLayout},
        {"new layout, big-endian file", sample->ToBytes(true, false)},
        {"version 256", OldLayoutBytes(*sample, 256, true)},
        {"version 256, big-endian", OldLayoutBytes(*sample, 256, false)},
        {"version 257", OldLayoutBytes(*sample, 257, true)},
        {"version 257, big-endian", OldLayoutBytes(*sample, 257, false)},
    };
    for (const Case& c : cases) {
        Script first;
        ASSERT_TRUE(Load(c.file, first)) << c.name;
        EXPECT_EQ(Describe(first), Describe(*sample)) << c.name;
        const std::string big = first.ToBytes(true, false);
        // The magic is written as a 32-bit field as well, so "ZTVS" appears reversed in a
        // big-endian file.
        EXPECT_EQ(big.substr(0, 4), "SVTZ") << c.name;
        Script second;
        ASSERT_TRUE(Load(big, second)) << c.name;
        EXPECT_FALSE(second.IsLittleEndian()) << c.name;
        // Every 32-bit field of the big-endian file is the little-endian one reversed.
        const std::string little = second.ToBytes(true, true);
        // Compared with the new layout for the old files too, as saving does not return to the
        // layout that was read.
        EXPECT_EQ(little, newLayout) << c.name;
        Script third;
        ASSERT_TRUE(Load(little, third)) << c.name;
        EXPECT_TRUE(third.IsLittleEndian()) << c.name;
        EXPECT_EQ(third.ToBytes(true, false), big) << c.name;
    }
    // Accepting an old version or the other byte order is silent.
    EXPECT_TRUE(MessageBoxes().empty());
}

// Without the magic only the version can show the byte order. 512 stored big-endian reads as
// 0x20000 the wrong way round, far above the highest version, so only one order makes sense.
TEST_F(ScriptDocument, WithoutMagicTheVersionTellsTheByteOrder) {
    const auto sample = SampleScript();
    const std::string big = sample->ToBytes(false, false);
    // The version field holds the bytes 00 00 02 00.
    ASSERT_EQ(big.substr(0, 4), std::string("\0\0\x02\0", 4));
    Script fromBig;
    ASSERT_TRUE(Load(big, fromBig, false));
    EXPECT_FALSE(fromBig.IsLittleEndian());
    EXPECT_EQ(Describe(fromBig), Describe(*sample));
    Script fromLittle;
    ASSERT_TRUE(Load(sample->ToBytes(false, true), fromLittle, false));
    EXPECT_TRUE(fromLittle.IsLittleEndian());
    Script old;
    // The same holds for the old layout: 257 is 0x101, or 0x01010000 when read the wrong way
    // round.
    ASSERT_TRUE(Load(OldLayoutBytes(*sample, 257, false, false), old, false));
    EXPECT_EQ(Describe(old), Describe(*sample));
}

// A value with an unknown code has nothing stored after the code. The reader must take exactly
// those 4 bytes, or the values behind it would be read from the wrong place.
TEST_F(ScriptDocument, AnUnknownValueCodeSurvivesAsABareCode) {
    const auto sample = EveryValueScript();
    Script back;
    ASSERT_TRUE(Load(sample->ToBytes(true, true), back));
    const ScriptValue& odd = back.Blocks()[0]->Keys()[3]->GetValue(0);
    EXPECT_EQ(odd.GetType(), 7u);
    EXPECT_STREQ(ScriptValue::TypeName(odd.GetType()), "Unknown");
    EXPECT_EQ(odd.ToText(), "");
    // The value after the unknown one shows that the reader is still in step.
    EXPECT_EQ(back.Blocks()[0]->Keys()[3]->GetValue(1).GetInt(), -40);
}

TEST_F(ScriptDocument, TextFormMatchesTheGoldenFile) {
    const std::string golden = ReadFile(std::string(ZINT_SOURCE_DIR) + "/ZintScript/tests/golden/every_value.zint");
    // A golden file that could not be read must fail here and not be compared as an empty text.
    ASSERT_FALSE(golden.empty());
    const auto sample = EveryValueScript();
    const std::string path = TempDir() + "/out.zint";
    ASSERT_TRUE(sample->ExportText(path));
    EXPECT_EQ(ReadFile(path), golden);
}

// Small enough to show the layout in full: keys in a block are indented by two blanks, three
// blanks follow the name here, one blank follows each value, and an empty line separates the block
// from the root's key.
TEST_F(ScriptDocument, TextFormOfOneBlockWithOneString) {
    auto root = MakeRootScript();
    Script& b = root->AppendBlock(std::make_unique<Script>("door", "7"));
    b.AppendKey(std::make_unique<ScriptKey>("label")).AddValue(kString).SetText("Exit");
    root->AppendKey(std::make_unique<ScriptKey>("count")).AddValue(kInt).SetInt(3);
    const std::string head = "//" + std::string(76, '-') + "\n// Exported script\n//" + std::string(76, '-') + "\n\n";
    EXPECT_EQ(root->ToText(), head + "door 7\n{\n  label   \"Exit\" \n}\n\ncount   3 \n");
}

// Each case damages the first 8 bytes of a good file, the magic or the version. These are refused
// with a message box and a false result, not with an exception.
TEST_F(ScriptDocument, WrongMagicAndVersionsAreRefusedWithTheirMessages) {
    const auto sample = SampleScript();
    const std::string good = sample->ToBytes(true, true);
    std::string magic = good;
    magic[0] = 'X';
    std::string version = good;
    // Changes only the low byte of 0x200, which gives 0x255 = 597, above 512.
    version[4] = 0x55; // 0x255
    std::string tooOld = good;
    // Writes 255, one below the lowest accepted version.
    std::memcpy(tooOld.data() + 4, Le({0xFF}).data(), 4);
    // The last case must fail in both byte orders: 0x30000 is 196608 as it stands and 0x300 = 768
    // when reversed, both above 512.
    const struct {
        const char* name;
        std::string bytes;
        bool withMagic;
        const char* box;
    } cases[] = {
        {"magic", magic, true, "Unknown script identifier"},
        {"version above 512", version, true, "Unsupported version"},
        {"version below 256", tooOld, true, "Unsupported version"},
        {"no magic, neither order", Le({0x30000}) + good.substr(8), false, "Unsupported version"},
    };
    for (const auto& c : cases) {
        // Starts with a key so that the clearing can be seen; the caller must not expect the old
        // content after a failed load.
        Script s("kept");
        s.AppendKey(std::make_unique<ScriptKey>("old"));
        EXPECT_FALSE(Load(c.bytes, s, c.withMagic)) << c.name;
        EXPECT_EQ(LastBox(), c.box) << c.name;
        EXPECT_EQ(MessageBoxes().back().caption, "Error:") << c.name;
        // The block is left cleared.
        EXPECT_FALSE(s.HasContent()) << c.name;
    }
}

// Cuts the file at every length from 0 to one byte short. Each cut must end in the end-of-file
// error, which also shows that no byte at the end is optional.
TEST_F(ScriptDocument, TruncatedDataEndsTheReadAtEveryLength) {
    const std::string good = EveryValueScript()->ToBytes(true, true);
    for (size_t n = 0; n < good.size(); ++n) {
        Script s;
        // Starts with a kind that differs from the expected one, so that a load failing without an
        // exception is noticed.
        ArchiveError::Kind kind = ArchiveError::Kind::WriteFault;
        EXPECT_FALSE(Load(good.substr(0, n), s, true, &kind)) << n;
        EXPECT_EQ(kind, ArchiveError::Kind::EndOfFile) << n;
    }
    // Errors thrown by the archive leave the message to the caller.
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(ScriptDocument, FieldsAndNestingAtTheLimitAreRefused) {
    // A name field of 1024 bytes in the new layout, a name length of 2000 in the old one, counts far
    // beyond the data, and blocks nested past the limit.
    auto named = [](size_t length) {
        auto root = MakeRootScript();
        root->AppendBlock(std::make_unique<Script>(std::string(length, 'n')));
        return root;
    };
    // The name of eight n's is easy to find in the bytes, and the word before it is its length.
    // Only that word is changed; the data behind it stays short, so the limit has to be checked
    // before the bytes are read.
    std::string wideField = named(8)->ToBytes(true, true);
    const size_t at = wideField.find(std::string("nnnnnnnn")) - 4;
    std::memcpy(wideField.data() + at, Le({1024}).data(), 4);
    std::string longOld = OldLayoutBytes(*named(8), 256, true);
    std::memcpy(longOld.data() + longOld.find("nnnnnnnn") - 4, Le({2000}).data(), 4);
    std::string manyKeys = MakeRootScript()->ToBytes(true, true);
    // Offset 16 is the fourth word after the magic's first byte position, the key count. With no
    // keys in the data, the read has to run out of bytes and must not reserve room for the count
    // first.
    std::memcpy(manyKeys.data() + 16, Le({0xFFFFFFFF}).data(), 4);
    auto deep = MakeRootScript();
    Script* b = deep.get();
    // Each new block goes into the one before, which gives kMaxDepth + 1 levels below the root.
    for (int i = 0; i < kMaxDepth + 1; ++i) b = &b->AppendBlock(std::make_unique<Script>("d"));
    // The deep file is made by OldLayoutBytes because ToBytes refuses this tree itself, as the
    // last check shows.
    const struct {
        const char* name;
        std::string bytes;
        ArchiveError::Kind kind;
    } cases[] = {
        {"field of 1024 bytes", wideField, ArchiveError::Kind::FieldTooLong},
        {"old name of 2000", longOld, ArchiveError::Kind::FieldTooLong},
        {"four billion keys", manyKeys, ArchiveError::Kind::EndOfFile},
        {"nested past the limit", OldLayoutBytes(*deep, 256, true), ArchiveError::Kind::TooDeep},
    };
    for (const auto& c : cases) {
        Script s;
        ArchiveError::Kind kind = ArchiveError::Kind::WriteFault;
        EXPECT_FALSE(Load(c.bytes, s, true, &kind)) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    // The longest name a field holds reads back; one more character is refused when written.
    Script back;
    // The longest allowed name must survive both ways, so that the writer and the reader agree on
    // the limit.
    ASSERT_TRUE(Load(named(kMaxTextLength)->ToBytes(true, true), back));
    EXPECT_EQ(back.Blocks()[0]->GetName().size(), kMaxTextLength);
    EXPECT_THROW(named(kMaxTextLength + 1)->ToBytes(true, true), ArchiveError);
    // Nesting past the limit is refused when written as when read.
    EXPECT_THROW(deep->ToBytes(true, true), ArchiveError);
}

// The size is asked first and the buffer made exactly that large, so the size calculation and the
// writer must agree to the byte.
TEST_F(ScriptDocument, ClipboardPayloadsHaveTheirSizesAndReadBack) {
    const auto sample = EveryValueScript();
    const Script& actor = *sample->Blocks()[0];
    const ScriptKey& say = *actor.Keys()[0];
    // name length + 8, and per value: text + 8 for texts, 8 for numbers, 4 for other codes.
    EXPECT_EQ(say.GetClipboardSize(), 3 + 8 + (14 + 8) + (5 + 8));
    // The name takes 3 + 8, the unknown code 4 and the number 8, together 23 bytes.
    EXPECT_EQ(actor.Keys()[3]->GetClipboardSize(), 3 + 8 + 4 + 8);
    std::vector<uint8_t> buf(actor.GetClipboardSize());
    // The returned pointer is the end of what was written; if it equals the end of the buffer, the
    // size was right.
    EXPECT_EQ(actor.WriteClipboard(buf.data()), buf.data() + buf.size());
    Script copy;
    EXPECT_EQ(copy.ReadClipboard(buf.data(), buf.data() + buf.size()), buf.data() + buf.size());
    EXPECT_EQ(Describe(copy), Describe(actor));
    // Payloads that end early never read past their end.
    for (size_t n = 0; n < buf.size(); ++n) {
        Script part;
        EXPECT_EQ(part.ReadClipboard(buf.data(), buf.data() + n), nullptr) << n;
    }
}

// A record holds any mix of keys and blocks, here a key, a block and the whole root. If one part
// is damaged, no entry at all is returned.
TEST_F(ScriptDocument, ClipboardRecordsAreReadAllOrNothing) {
    const auto sample = SampleScript();
    const std::vector<ClipboardSource> sources{sample->Blocks()[0]->Keys()[0].get(), sample->Blocks()[1].get(), sample.get()};
    const std::vector<uint8_t> record = MakeClipboardRecord(sources);
    std::vector<ClipboardEntry> entries;
    ASSERT_TRUE(ReadClipboardRecord(record.data(), record.size(), entries));
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(entries[0].key);
    EXPECT_EQ(entries[0].key->GetName(), "shine");
    ASSERT_TRUE(entries[2].block);
    EXPECT_EQ(Describe(*entries[2].block), Describe(*sample));
    // Puts the tag together byte by byte, low byte first, so the check does not depend on the
    // machine. It lies behind the version at 0 and the count at 4, and the payload's size follows
    // at 12.
    EXPECT_EQ(uint32_t(record[8]) | uint32_t(record[9]) << 8 | uint32_t(record[10]) << 16 | uint32_t(record[11]) << 24, kKeyTag);

    std::vector<uint8_t> version = record;
    version[1] = 2; // 0x201
    std::vector<uint8_t> size = record;
    size[12] += 1; // the first payload's size no longer fits it
    std::vector<uint8_t> count = record;
    count[4] = 0xFF;
    // The entries still hold the good record when the first bad one is read, so the empty list
    // shows that a failed read clears them.
    for (const auto& bad : {version, size, count}) {
        EXPECT_FALSE(ReadClipboardRecord(bad.data(), bad.size(), entries));
        EXPECT_TRUE(entries.empty());
    }
    for (size_t n = 0; n < record.size(); ++n) EXPECT_FALSE(ReadClipboardRecord(record.data(), n, entries)) << n;
}

TEST_F(ScriptDocument, ValuesShowAndConvertAsThePrintfAndAtofForms) {
    ScriptValue f(kFloat);
    f.SetFloat(1.5f);
    EXPECT_EQ(f.ToText(), "1.500");
    f.SetFloat(-0.25f);
    EXPECT_EQ(f.ToText(), "-0.250");
    f.SetFloat(0.0f);
    EXPECT_EQ(f.ToText(), "0.000");
    ScriptValue b(kBool);
    // Any positive number shows as true, not only 1.
    b.SetInt(5);
    EXPECT_EQ(b.ToText(), "true");

    // Each row sets text, float and int, converts, and gives all three afterwards. Texts are
    // parsed for Float and Int and kept; Token to String empties the text. Numbers are carried
    // over, a float being truncated: -2.75 gives -2, and 3e9 stops at 2147483647. Bool is 1 only
    // for numbers above 0, so -0.5, -2 and NaN give 0, and so does the text "1". Converting to
    // code 9 changes only the type.
    struct Case {
        uint32_t from;
        const char* text;
        float f;
        int32_t i;
        uint32_t to;
        const char* wantText;
        float wantFloat;
        int32_t wantInt;
    } cases[] = {
        {kToken, "12.5", 0, 0, kFloat, "12.5", 12.5f, 0},
        {kToken, "12.5", 0, 0, kInt, "12.5", 0, 12},
        {kToken, "12.5", 3, 4, kString, "", 3, 4},
        {kString, "abc", 0, 0, kFloat, "abc", 0, 0},
        {kString, "  -7x", 0, 0, kInt, "  -7x", 0, -7},
        {kInt, "", 0, -3, kFloat, "", -3.0f, -3},
        {kBool, "", 0, 1, kFloat, "", 1.0f, 1},
        {kFloat, "", -2.75f, 0, kInt, "", -2.75f, -2},
        {kFloat, "", 0.5f, 0, kBool, "", 0.5f, 1},
        {kFloat, "", -0.5f, 9, kBool, "", -0.5f, 0},
        {kFloat, "", NAN, 9, kBool, "", NAN, 0},
        {kInt, "", 0, 2, kBool, "", 0, 1},
        {kInt, "", 0, -2, kBool, "", 0, 0},
        {kString, "1", 0, 1, kBool, "1", 0, 0},
        {kBool, "", 0, 1, kInt, "", 0, 1},
        {kInt, "", 0, 6, 9, "", 0, 6},
        {kFloat, "", 3e9f, 0, kInt, "", 3e9f, 2147483647},
    };
    for (const Case& c : cases) {
        ScriptValue v(c.from);
        v.SetText(c.text);
        v.SetFloat(c.f);
        v.SetInt(c.i);
        v.ConvertType(c.to);
        EXPECT_EQ(v.GetType(), c.to) << c.from << "->" << c.to;
        EXPECT_EQ(v.GetText(), c.wantText) << c.from << "->" << c.to;
        // NaN is not equal to itself, so it needs a test of its own.
        if (std::isnan(c.wantFloat)) EXPECT_TRUE(std::isnan(v.GetFloat()));
        else EXPECT_EQ(v.GetFloat(), c.wantFloat) << c.from << "->" << c.to;
        EXPECT_EQ(v.GetInt(), c.wantInt) << c.from << "->" << c.to;
    }
}

// Blocks are owned through unique_ptr, and detaching hands the ownership over. The raw pointers
// taken here only look at blocks that the root keeps alive.
TEST_F(ScriptDocument, TreeOperationsKeepOneOwnerPerEntry) {
    auto root = SampleScript();
    Script* materials = root->Blocks()[0].get();
    Script* sounds = root->Blocks()[1].get();
    std::unique_ptr<Script> stone = materials->DetachBlock(materials->Blocks()[0].get());
    ASSERT_TRUE(stone);
    // The block is no longer a child, so the second call finds nothing and returns null; stone
    // still owns it.
    EXPECT_EQ(materials->DetachBlock(stone.get()), nullptr);
    // Passes the ownership on to sounds; the returned reference is used from here, as stone is
    // empty after the move.
    Script& moved = sounds->AppendBlock(std::move(stone));
    EXPECT_TRUE(root->Contains(&moved));
    EXPECT_FALSE(materials->Contains(&moved));
    // Destroys the block, so moved must not be used after this line.
    sounds->DeleteBlock(&moved);
    EXPECT_TRUE(sounds->Blocks().empty());
    materials->DeleteKey(root->Keys()[0].get()); // not its key: nothing happens
    EXPECT_EQ(root->Keys().size(), 2u);
    ScriptKey copy;
    // Takes over the values of a key, not the ownership; the key in the tree keeps its own.
    copy.CopyValuesFrom(*sounds->Keys()[2]);
    EXPECT_EQ(copy.GetNumValues(), 5u);
    EXPECT_EQ(copy.GetValue(3).GetText(), "0");
    // Removes all blocks and keys but keeps the name. materials and sounds must not be used any
    // more.
    root->Clear();
    EXPECT_FALSE(root->HasContent());
    EXPECT_EQ(root->GetName(), "root");
}

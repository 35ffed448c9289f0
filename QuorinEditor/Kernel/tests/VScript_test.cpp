// VScript reading, lookups and writing: VScript, VScriptSave and the byte-order tree Script.
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"

#include "Arkive/Arkive.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Kernel/tests/VScriptFixtures.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Zint;
using Zint::Test::Bytes;
namespace zt = Zint::Test;
using TempDir = Zint::Test::TempFolder;
using Zint::Test::ReadFileBytes;
using Zint::Test::WriteFileBytes;

namespace {

// The prefix keeps types apart that would print alike, such as the string abc (s:abc) and the
// token abc (t:abc). Floats use the stream's default form, so 1.0 gives f:1. An unknown type
// prints its number, which makes the comparison fail visibly.
std::string ValueText(int type, const char* text, float f, int i)
{
    std::ostringstream s;
    switch (type) {
    case T_STRING: s << "s:" << text; break;
    case T_TOKEN: s << "t:" << text; break;
    case T_FLOAT: s << "f:" << f; break;
    case T_INT: s << "i:" << i; break;
    case T_BOOL: s << "b:" << i; break;
    default: s << "?" << type;
    }
    return s.str();
}

// Prints the block's own line, then its keys one level deeper, then its child blocks by recursion,
// with two spaces for each level. Any change here must be matched in FixtureDump, which holds the
// expected text.
void Dump(const VScriptBlock& b, std::string& out, int depth = 0)
{
    out += std::string(size_t(depth) * 2, ' ') + b.GetName() + " \"" + b.GetId() + "\"\n";
    for (const VScriptKey& k : b.m_keys) {
        out += std::string(size_t(depth + 1) * 2, ' ') + k.GetName();
        for (const VScriptValue& v : k.m_values)
            out += " " + ValueText(v.type, v.text.GetText(), v.AsFloat(), v.AsInt());
        out += "\n";
    }
    for (const VScriptBlock& c : b.m_blocks)
        Dump(c, out, depth + 1);
}

std::string Dump(const VScriptBlock& b)
{
    std::string out;
    Dump(b, out);
    return out;
}

// Prints exactly the form of the VScriptBlock version, so both tree classes can be compared with
// the same expected text.
void Dump(const Script& b, std::string& out, int depth = 0)
{
    out += std::string(size_t(depth) * 2, ' ') + b.GetName() + " \"" + b.GetId() + "\"\n";
    for (const auto& k : b.Keys()) {
        out += std::string(size_t(depth + 1) * 2, ' ') + k->GetName();
        for (const auto& v : k->Values())
            out += " " + ValueText(v->type, v->text.c_str(), v->floatValue, v->intValue);
        out += "\n";
    }
    for (const auto& c : b.Blocks())
        Dump(*c, out, depth + 1);
}

std::string Dump(const Script& b)
{
    std::string out;
    Dump(b, out);
    return out;
}

std::string Hex(std::string_view bytes)
{
    std::string out;
    // Two hex digits, a space and the NUL.
    char buf[4];
    // Unsigned, because a negative char would be widened with its sign and print as FFFFFFxx,
    // which buf would cut.
    for (unsigned char c : bytes) {
        snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    // Drops the trailing space; pop_back on an empty string is undefined.
    if (!out.empty())
        out.pop_back();
    return out;
}

VScript LoadBytes(const std::string& bytes)
{
    VScript doc;
    // EXPECT instead of ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(doc.ReadBytes(bytes.data(), bytes.size(), "fixture"));
    return doc;
}

// Runs `save` with writes beyond `limit` bytes failing as on a full disk.
template <typename F>
bool WithFileSizeLimit(rlim_t limit, F save)
{
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the code under test can see.
    auto handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
    // again.
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    bool ok = save();
    // The limit applies to the whole process, so it is put back before anything else writes a
    // file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, handler);
    return ok;
}

} // namespace

TEST(VScriptRead, BothLayoutsLoadToTheSameTree)
{
    zt::ScopedCollect log;
    VScript v200 = LoadBytes(zt::Fixture200());
    VScript v101 = LoadBytes(zt::Fixture101());
    EXPECT_EQ(Dump(v200), zt::FixtureDump());
    EXPECT_EQ(Dump(v101), zt::FixtureDump());

    // Version 0x102 already uses the new layout.
    std::string v102 = zt::Fixture200();
    // The version is the little-endian word at offset 4: bytes 00 02 become 02 01, which reads as
    // 0x102.
    v102[4] = 0x02;
    v102[5] = 0x01;
    EXPECT_EQ(Dump(LoadBytes(v102)), zt::FixtureDump());

    // The same object reads both files, so the second read must replace the first tree; left-over
    // keys or blocks would show in the dump.
    Script tree;
    for (const std::string& bytes : {zt::Fixture200(), zt::Fixture101()}) {
        ASSERT_TRUE(tree.ReadBytes(bytes.data(), bytes.size(), true));
        EXPECT_EQ(Dump(tree), zt::FixtureDump());
    }
    EXPECT_EQ(log.Errors(), 0);
}

TEST(VScriptRead, LookupsByNamePathAndIterator)
{
    zt::ScopedCollect log;
    VScript doc = LoadBytes(zt::Fixture200());

    // A null path means the block itself.
    EXPECT_EQ(doc.FindBlockOrSelf(nullptr), &doc);
    ASSERT_NE(doc.FindBlock("LOCATIONS"), nullptr);
    // "a/b" takes the first "a", which has a "b"; "A/b" names the same first "a" without regard to case.
    ASSERT_NE(doc.FindBlock("a/b"), nullptr);
    EXPECT_STREQ(doc.FindBlock("A/b")->GetId(), "");
    EXPECT_EQ(doc.FindBlock("a/b/missing"), nullptr);
    EXPECT_EQ(doc.FindBlock("a/c"), nullptr);
    // The id "second" belongs to a "b" further down, not to a direct child named "a".
    EXPECT_EQ(doc.GetBlockWithId("a", "second"), nullptr);
    // The name is compared without regard to case, so "A" together with the id "x1" picks the
    // block "a".
    EXPECT_EQ(doc.GetBlockWithId("A", "x1"), doc.FindBlock("a"));
    EXPECT_STREQ(doc.FindBlock("a/b")->GetKey("deep")->GetName(), "deep");
    EXPECT_EQ(doc.FindKey("a/b/deep")->GetInt(0), 42);
    EXPECT_EQ(doc.FindKey("missing/deep"), nullptr);

    const VScriptKey* loc = doc.FindKey("Locations/location");
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc->GetString(1), "Textures\\");
    // "location" and "LOCATION" both count.
    EXPECT_EQ(doc.CountKeys("Locations/location"), 2);
    EXPECT_EQ(doc.CountKeys("nowhere/location"), 0);
    EXPECT_EQ(doc.CountBlocks("a"), 2);
    // Just one, although "a" and "A" each hold a "b": the path goes down through the first match
    // and does not collect from its namesakes.
    EXPECT_EQ(doc.CountBlocks("a/b"), 1);

    // The search goes on with the current item's name, so other spellings are found too.
    VScriptIterator it;
    std::vector<std::string> aliases;
    for (const VScriptKey* k = doc.FindFirstKey("Locations/location", it); k; k = doc.FindNextKey(it))
        aliases.push_back(k->GetString(0));
    EXPECT_EQ(aliases, (std::vector<std::string>{"textures", "shaders"}));
    std::vector<std::string> ids;
    for (const VScriptBlock* b = doc.FindFirstBlock("A", it); b; b = doc.FindNextBlock(it))
        ids.push_back(b->GetId());
    EXPECT_EQ(ids, (std::vector<std::string>{"x1", ""}));
    VScriptIterator empty;
    // An iterator that no FindFirst call has set up yields null.
    EXPECT_EQ(doc.FindNextKey(empty), nullptr);
    EXPECT_EQ(log.Errors(), 0);

    // Typed readers leave the output alone for a missing key.
    int i = -5;
    float f = -5;
    bool b = false;
    String s("keep");
    EXPECT_FALSE(doc.ReadInt("missing", i));
    EXPECT_EQ(i, -5);
    EXPECT_FALSE(doc.ReadString("missing", s));
    EXPECT_STREQ(s.GetText(), "keep");
    EXPECT_EQ(doc.GetString("missing"), nullptr);
    EXPECT_TRUE(doc.ReadString("name", s));
    EXPECT_STREQ(s.GetText(), "hello");
    EXPECT_FALSE(doc.ReadBool("missing", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(doc.ReadFloat("pos", f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(doc.FindBlock("a/b")->ReadInt("deep", i));
    EXPECT_EQ(i, 42);
    float v[4] = {9, 9, 9, 9};
    // Fills v[0] to v[2]; v[3] keeps its 9 as a guard for the larger request below.
    EXPECT_TRUE(doc.ReadFloats("pos", v, 3));
    EXPECT_EQ(v[2], -3.0f);
    EXPECT_EQ(log.Errors(), 0);

    // Asking for more values than the key holds reports and writes nothing past them.
    EXPECT_TRUE(doc.ReadFloats("pos", v, 4));
    EXPECT_EQ(v[3], 9.0f);
    EXPECT_TRUE(log.Saw("a<m_values.Size()"));
    const VScriptKey* flags = doc.GetKey("flags");
    EXPECT_TRUE(flags->GetBool(1));
    ASSERT_TRUE(doc.ReadBool("flags", b)); // an int read as bool: reported, not 0 gives true
    EXPECT_TRUE(b);
    // The key holds two values; index 5 yields 0 and a report of the failed check.
    EXPECT_EQ(flags->GetInt(5), 0);
    EXPECT_TRUE(log.Saw("arg<m_values.Size()"));
    EXPECT_STREQ(flags->GetString(0), ""); // an int read as text: reported, empty
    // The message counts values from 1, so index 0 appears as value 1.
    EXPECT_TRUE(log.Saw("WARNING: Key <flags>: value 1 is not a text"));
    EXPECT_EQ(doc.GetKeyAt(99), nullptr);
}

// A format has one letter for each value: s string, t token, f float, i int, b bool. Both the
// types and the number must agree, so "fff" fits neither two floats nor three ints, and the empty
// format fits just a key without values.
TEST(VScriptRead, MatchesFormat)
{
    Bytes b;
    b.U32(0x5356545A).U32(0x200);
    // The announced 5 must equal the number of keys appended below, because the reader relies on
    // it to find the end.
    zt::NewBlock(b, "root", "", 5, 0);
    zt::NewKey(b, "fff", 3).U32(1).F32(1).U32(1).F32(2).U32(1).F32(3);
    zt::NewKey(b, "ff", 2).U32(1).F32(1).U32(1).F32(2);
    zt::NewKey(b, "iii", 3).U32(3).U32(1).U32(3).U32(2).U32(3).U32(3);
    zt::NewKey(b, "none", 0);
    zt::NewKey(b, "mixed", 3).U32(0).Field("x").U32(2).Field("y").U32(4).U32(0);
    zt::ScopedCollect log;
    VScript doc = LoadBytes(b.data);
    struct Case {
        const char* key;
        const char* format;
        bool match;
    } cases[] = {
        {"fff", "fff", true}, {"ff", "fff", false}, {"iii", "fff", false}, {"iii", "iii", true},
        {"none", "", true},   {"fff", "", false},   {"mixed", "stb", true},
        {"mixed", "stb?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc.GetKey(c.key)->MatchesFormat(c.format), c.match) << c.key << " " << c.format;
}

TEST(VScriptRead, BadFilesWarnAndFailWithoutCrashing)
{
    const std::string good = zt::Fixture200();
    // Overwrites one little-endian word of the good file. The offsets follow from the layout:
    // magic at 0, version at 4, the root's key count at 16 and block count at 20. Its 7 slot words
    // fill 32 to 59, so the name length is at 60. Name and id end at 80, where the first key
    // starts, with its value count at 84. Changing the start of Fixture200 moves these offsets.
    auto patched = [&](size_t offset, uint32_t value) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* warning;
    } cases[] = {
        {"wrong magic", patched(0, 0x12345678), "WARNING: Not a vscript file <bad>"},
        {"version too old", patched(4, 0xFF), "WARNING: Unsupported vscript version <bad>"},
        {"version too new", patched(4, 0x201), "WARNING: Unsupported vscript version <bad>"},
        {"empty", "", "WARNING: Not a vscript file <bad>"},
        {"huge key count", patched(16, 0xFFFFFFFF), "WARNING: Corrupt vscript file <bad>"},
        {"huge block count", patched(20, 0x40000000), "WARNING: Corrupt vscript file <bad>"},
        {"name length past the end", patched(60, 0x7FFFFFF0), "WARNING: Corrupt vscript file <bad>"},
        {"huge value count", patched(84, 0xFFFFFFF0), "WARNING: Corrupt vscript file <bad>"},
    };
    for (const Case& c : cases) {
        zt::ScopedCollect log;
        VScript doc;
        EXPECT_FALSE(doc.ReadBytes(c.bytes.data(), c.bytes.size(), "bad")) << c.what;
        EXPECT_TRUE(log.Saw(c.warning)) << c.what;
        // A failed read must leave an empty document, even when the damage comes after the root's
        // name has been read.
        EXPECT_EQ(doc.GetNumKeys() + doc.GetNumBlocks(), 0) << c.what;
    }
    // A value of a type no writer makes is a read error, not an assertion.
    {
        // The length is given because the text contains NULs. The first word is the type, so
        // patching at the found position turns type 3 into 9 and leaves the value 42 alone.
        const std::string deep("\x03\0\0\0\x2A\0\0\0", 8);   // the "deep" key's int 42
        const size_t at = good.find(deep);
        ASSERT_NE(at, std::string::npos);
        std::string bytes = patched(at, 9);
        zt::ScopedCollect log;
        VScript doc;
        EXPECT_FALSE(doc.ReadBytes(bytes.data(), bytes.size(), "bad"));
        EXPECT_TRUE(log.Saw("WARNING: Unknown value type 9"));
        EXPECT_EQ(log.Errors(), 0);
    }
    // Every truncation of both layouts fails cleanly.
    for (const std::string& file : {good, zt::Fixture101()}) {
        // Stops one byte short of the whole file, which would load; n = 0 covers empty input.
        for (size_t n = 0; n < file.size(); ++n) {
            zt::ScopedCollect log;
            VScript doc;
            EXPECT_FALSE(doc.ReadBytes(file.data(), n, "cut")) << n;
            Script tree;
            EXPECT_FALSE(tree.ReadBytes(file.data(), n, true)) << n;
        }
    }
    // The stream reader reports the version itself.
    {
        zt::ScopedCollect log;
        // ReadFile starts behind the magic, so the file begins with the version word. Setting its
        // second byte to 03 turns 0x200 into 0x300.
        std::string body = good.substr(4);
        body[1] = 0x03;
        // The process id keeps test processes running at the same time from sharing the file.
        std::string path = (fs::temp_directory_path() / ("zint_vscript_ver_" + std::to_string(getpid()) + ".bin")).string();
        WriteFileBytes(path, body);
        FILE* fp = fopen(path.c_str(), "rb");
        VScript doc;
        EXPECT_FALSE(doc.ReadFile(fp));
        fclose(fp);
        fs::remove(path);
        EXPECT_TRUE(log.Saw("WARNING: Unsupported vscript version 0x300"));
    }
}

TEST(VScriptRead, LongFieldsAreCutAndDeepNestingIsRefused)
{
    // A name of 1500 characters is kept to its first 1023, with a warning in words naming the file
    // (no failed check: it is damaged data, not a fault of the program).
    Bytes b;
    b.U32(0x5356545A).U32(0x200);
    // The stored length is 1504: 1500 characters and the NUL, filled up to a multiple of 4. The
    // reader must step over all of it although it keeps 1023, or the key that follows would be
    // read from the middle of the name.
    zt::NewBlock(b, std::string(1500, 'n'), "", 1, 0);
    zt::NewKey(b, "k", 1);
    zt::NewString(b, 0, std::string(2000, 'v'));
    {
        zt::ScopedCollect log;
        VScript doc;
        ASSERT_TRUE(doc.ReadBytes(b.data.data(), b.data.size(), "long"));
        EXPECT_EQ(doc.m_name.GetLength(), 1023);
        EXPECT_EQ(std::string(doc.GetKeyAt(0)->GetString(0)), std::string(1023, 'v'));
        // The two fields are the root's name and the string value; they are summed up in one
        // warning.
        EXPECT_TRUE(log.Saw("WARNING: vscript file <long> is damaged: 2 text field(s) of 1024 bytes or more were cut "
                            "to 1023 (nameLen<1024)"));
        EXPECT_EQ(log.Errors(), 0);
    }
    // Blocks nested a thousand deep, each announcing one child.
    Bytes deep;
    deep.U32(0x5356545A).U32(0x200);
    for (int i = 0; i < 1000; ++i)
        zt::NewBlock(deep, "d", "", 0, 1);
    // The leaf completes the document, so every announced child is present and the depth is the
    // only reason left to refuse it.
    zt::NewBlock(deep, "leaf", "", 0, 0);
    {
        zt::ScopedCollect log;
        VScript doc;
        EXPECT_FALSE(doc.ReadBytes(deep.data.data(), deep.data.size(), "deep"));
        EXPECT_TRUE(log.Saw("WARNING: Corrupt vscript file <deep>"));
        Script tree;
        EXPECT_FALSE(tree.ReadBytes(deep.data.data(), deep.data.size(), true));
    }
}

TEST(VScriptRead, LoadGoesThroughArkiveAndStreamsStopAfterTheDocument)
{
    VFS_Init();
    std::string file = zt::Fixture200();
    ASSERT_TRUE(VFS_AddMemoryFile("mem_doc.zintvs", file.data(), int(file.size())));
    VScript doc;
    EXPECT_TRUE(doc.Load("mem_doc.zintvs"));
    EXPECT_EQ(Dump(doc), zt::FixtureDump());
    EXPECT_FALSE(doc.Load("no_such_file.zintvs"));
    // The failed Load also dropped the tree from the successful one before it.
    EXPECT_EQ(doc.GetNumBlocks(), 0);

    // A document embedded after other data, followed by more data.
    std::string outer = "HEAD" + file + "TAIL";
    ASSERT_TRUE(VFS_AddMemoryFile("mem_outer.bin", outer.data(), int(outer.size())));
    IFileStream* stream = VFS_OpenFile("mem_outer.bin", VFS_OPEN_EXISTING);
    ASSERT_NE(stream, nullptr);
    // Skips the 4 bytes of "HEAD" and the 4 of the magic, since ReadStream expects the caller to
    // have consumed the magic.
    stream->Seek(8, VFS_SEEK_SET);
    EXPECT_TRUE(doc.ReadStream(stream));
    EXPECT_EQ(Dump(doc), zt::FixtureDump());
    // The position is exactly the end of the document, with "TAIL" unread. A reader that fetched
    // ahead would break callers that store more data behind it.
    EXPECT_EQ(stream->Tell(), 4 + file.size());
    VFS_CloseFile(stream);
    VFS_RemoveMemoryFile("mem_doc.zintvs", 0);
    VFS_RemoveMemoryFile("mem_outer.bin", 0);

    TempDir dir;
    WriteFileBytes(dir / "outer.bin", outer);
    FILE* fp = fopen((dir / "outer.bin").c_str(), "rb");
    // The same start and end positions must hold for a FILE*.
    fseek(fp, 8, SEEK_SET);
    EXPECT_TRUE(doc.ReadFile(fp));
    EXPECT_EQ(ftell(fp), long(4 + file.size()));
    fclose(fp);
}

TEST(VScriptWrite, EmptyRootIsFiftyTwoBytes)
{
    VScriptSave root;
    root.InitRoot();
    // Row by row: 8 bytes of magic and version, 24 of block header without slots, 12 for the name
    // and 8 for the id. "root" needs 5 bytes with its NUL and is filled to 8; the empty id still
    // takes a length of 4 and four zero bytes. That makes 8 + 24 + 12 + 8 = 52.
    EXPECT_EQ(Hex(root.ToBytes()), "5A 54 56 53 00 02 00 00 "
                                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                   "08 00 00 00 72 6F 6F 74 00 00 00 00 "
                                   "04 00 00 00 00 00 00 00");
    Script tree;
    tree.InitRoot();
    EXPECT_EQ(tree.ToBytes(true), root.ToBytes());
}

TEST(VScriptWrite, TextFieldsKeyPayloadsAndBlockEdits)
{
    VScriptSave root;
    root.InitRoot();
    VScriptSaveKey* k = root.AddKey("abc"); // 3 characters: 4 bytes, no fill
    k->AddBool(true);
    k = root.AddKey("abcd"); // 4 characters: 8 bytes
    // A key without values is still written, with a count of 0 and no slot words.
    EXPECT_EQ(k->GetNumValues(), 0);
    std::string bytes = root.ToBytes();
    Bytes expect;
    expect.U32(0x5356545A).U32(0x200);
    zt::NewBlock(expect, "root", "", 2, 0);
    // The words are the header with a count of 1, one zero slot for the value, the name length 4
    // with "abc" and its NUL, then type 4 (bool) and the value 1.
    expect.U32(0).U32(1).U32(0).U32(0).U32(4).Raw(std::string("abc\0", 4)).U32(4).U32(1);
    expect.U32(0).U32(0).U32(0).U32(8).Raw(std::string("abcd\0\0\0\0", 8));
    EXPECT_EQ(Hex(bytes), Hex(expect.data));

    // Blocks keep their order when the first of three is removed; 17 keys keep theirs too.
    VScriptSave tree;
    tree.InitRoot();
    for (const char* name : {"one", "two", "three"})
        tree.AddBlock(name);
    tree.RemoveBlock(0);
    ASSERT_EQ(tree.GetNumBlocks(), 2);
    EXPECT_STREQ(tree.GetBlockAt(0)->GetName(), "two");
    EXPECT_STREQ(tree.GetBlockAt(1)->GetName(), "three");
    EXPECT_EQ(tree.GetBlock("THREE"), tree.GetBlockAt(1));
    for (int i = 0; i < 17; ++i)
        tree.AddKey(("k" + std::to_string(i)).c_str())->AddInt(i);
    // Goes through the bytes and the reader, so the order is checked in the file and not just in
    // memory. Each key stores its own index to make a swap visible.
    VScript back = LoadBytes(tree.ToBytes());
    ASSERT_EQ(back.GetNumKeys(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(back.GetKeyAt(i)->GetInt(0), i);
}

TEST(VScriptWrite, CopyTreeAndSaveReproduceTheFileByteForByte)
{
    TempDir dir;
    VScript doc = LoadBytes(zt::Fixture200());
    VScriptSave copy;
    copy.CopyTree(doc);
    ASSERT_TRUE(copy.Save((dir / "copy.zintvs").c_str()));
    // Comparing hex text makes a mismatch readable in the failure message.
    EXPECT_EQ(Hex(ReadFileBytes(dir / "copy.zintvs")), Hex(zt::Fixture200()));
    // The old layout is written in the new one.
    VScriptSave fromOld;
    // The source is a temporary that is gone after this statement, so the copy must own all its
    // text. The three extra header words of the old file do not appear in the new one.
    fromOld.CopyTree(LoadBytes(zt::Fixture101()));
    EXPECT_EQ(Hex(fromOld.ToBytes()), Hex(zt::Fixture200()));
    // Saving again over the file works, and the token kept its text.
    VScriptSaveKey token;
    token.CopyFrom(*doc.GetKey("tok"));
    EXPECT_EQ(token.m_values[0].type, T_TOKEN);
    EXPECT_STREQ(token.m_values[0].text.GetText(), "abc");
    EXPECT_TRUE(copy.Save((dir / "copy.zintvs").c_str()));
}

TEST(VScriptWrite, FailedSavesReturnFalseAndKeepTheOldFile)
{
    TempDir dir;
    const std::string path = dir / "keep.zintvs";
    WriteFileBytes(path, "old file");
    VScriptSave big;
    big.InitRoot();
    // Each key takes 84 bytes plus a 4-byte slot in the root, so 500 of them come to about 44,000
    // bytes, far beyond the limit of 4096.
    for (int i = 0; i < 500; ++i)
        big.AddKey("key")->AddString("some text that makes the file longer than the limit");
    Script bigTree;
    bigTree.InitRoot();
    for (int i = 0; i < 500; ++i)
        bigTree.AddKey("key")->AddValue(T_STRING)->text = "some text that makes the file longer";

    EXPECT_FALSE(WithFileSizeLimit(4096, [&] { return big.Save(path.c_str()); }));
    EXPECT_FALSE(WithFileSizeLimit(4096, [&] { return bigTree.Save(path.c_str(), true); }));
    // Both saves failed part way, yet the target still has its old content, so a save must not
    // truncate the file before the new data is complete.
    EXPECT_EQ(ReadFileBytes(path), "old file");
    // Every write to this device fails as on a full disk, so the error must reach the return value
    // instead of being lost in buffered output.
    EXPECT_FALSE(big.Save("/dev/full"));
    EXPECT_FALSE(bigTree.Save("/dev/full", false));
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(big.Write(full));
    EXPECT_FALSE(bigTree.Write(full, true, true));
    // The test closes the file itself; Write leaves it open even when it fails.
    fclose(full);
    EXPECT_FALSE(big.Save((dir / "no/such/folder/x.zintvs").c_str()));
    // The only entry is keep.zintvs: the failed saves left no partial file behind and did not
    // create the missing folders.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ScriptTree, KeepOrderMatchesTheWriterAndSwappedOrderIsBigEndian)
{
    Script tree;
    tree.InitRoot();
    tree.AddFloatKey("one", 1.0f);
    ScriptKey* k = tree.AddKey("mixed");
    k->AddValue(T_STRING)->text = "text";
    k->AddValue(T_INT)->intValue = -2;
    k->AddValue(T_BOOL)->intValue = 1;
    tree.AddBlock("Child", "id")->AddVectorKey("v", Vector3(1, 2, 3));

    VScriptSave same;
    same.InitRoot();
    same.AddKey("one")->AddFloat(1.0f);
    VScriptSaveKey* sk = same.AddKey("mixed");
    sk->AddString("text");
    sk->AddInt(-2);
    sk->AddBool(true);
    const float v[3] = {1, 2, 3};
    same.AddBlock("Child", "id")->AddKey("v")->AddFloats(v, 3);
    // Both trees were built with the same names, types and order, since the bytes depend on the
    // order of the Add calls. The vector key equals three plain floats.
    EXPECT_EQ(Hex(tree.ToBytes(true)), Hex(same.ToBytes()));

    const std::string be = tree.ToBytes(false);
    // The magic 0x5356545A and the version 0x200 with their high bytes first; the explicit length
    // keeps the NULs.
    EXPECT_EQ(be.substr(0, 8), std::string("SVTZ\0\0\x02\0", 8));
    // The first key's value: type 1 then 1.0 as 3F 80 00 00; the name bytes are not swapped.
    const std::string oneKey = std::string("\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\x04one\0\0\0\0\x01\x3F\x80\0\0", 32);
    EXPECT_NE(be.find(oneKey), std::string::npos) << Hex(be);
    EXPECT_NE(be.find("text"), std::string::npos);
    // The byte order changes how words are stored, never how many there are.
    EXPECT_EQ(be.size(), tree.ToBytes(true).size());

    TempDir dir;
    ASSERT_TRUE(tree.Save((dir / "be.zintvs").c_str(), false));
    Script back;
    EXPECT_FALSE(back.Load((dir / "be.zintvs").c_str())); // big-endian files fail the magic check
    ASSERT_TRUE(tree.Save((dir / "le.zintvs").c_str(), true));
    ASSERT_TRUE(back.Load((dir / "le.zintvs").c_str()));
    EXPECT_EQ(Dump(back), Dump(tree));
    EXPECT_FALSE(back.Load((dir / "missing.zintvs").c_str()));
    // A null path is refused like a missing file.
    EXPECT_FALSE(back.Load(nullptr));
}

TEST(ScriptTree, ColorKeysLookupsAndSwapHelpers)
{
    Script tree;
    const uint32_t color = 128u << 24 | 255u << 16 | 64u << 8 | 32u;
    ScriptKey* c = tree.AddColorKey("c", color);
    std::vector<int> ints;
    for (const auto& v : c->Values())
        ints.push_back(v->intValue);
    // The top byte, 128, moves to the end: the values are bits 16 to 23, 8 to 15, 0 to 7 and then
    // 24 to 31.
    EXPECT_EQ(ints, (std::vector<int>{255, 64, 32, 128}));

    Script* child = tree.AddBlock("Terrain");
    EXPECT_EQ(tree.FindBlock("TERRAIN"), child);
    EXPECT_EQ(tree.FindBlock("other"), nullptr);
    // A key's address stays valid as more keys are added.
    ScriptKey* first = tree.AddKey("first");
    for (int i = 0; i < 100; ++i)
        tree.AddKey("more");
    // Writes through a pointer obtained before 100 further keys were added, so keys must not move
    // when their container grows.
    first->AddValue(T_INT)->intValue = 5;
    EXPECT_EQ(tree.Keys().front()->GetName(), "c");

    zt::ScopedCollect log;
    c->AddValue(7);
    // Types run from T_STRING to T_BOOL, so 7 fails the range check, which is reported with its
    // own expression as the text.
    EXPECT_TRUE(log.Saw("t>=T_STRING && t <=T_BOOL"));

    // The flag means keep the order: false reverses the bytes and true returns the value
    // unchanged.
    EXPECT_EQ(ByteSwap32(0x11223344, false), 0x44332211u);
    EXPECT_EQ(ByteSwap32(0x11223344, true), 0x11223344u);
    EXPECT_EQ(ByteSwap16(0x1122, false), 0x2211);
    // Works on the bit pattern of 1.0f and gives back an integer, so the reversed bits are never
    // handled as a float.
    EXPECT_EQ(ByteSwapFloat(0x3F800000, false), 0x0000803Fu);
}

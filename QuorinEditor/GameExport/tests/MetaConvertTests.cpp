// The side-file driven converter: what each code does, damaged pairs (in memory and through files,
// where a failed conversion leaves no output), and items that reach past the converter's window.
#include "GameExport/tests/ExportTestBytes.h"

#include "GameExport/MetaConvert.h"
#include "Kernel/FourCC.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/Script.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// Checks that data converted with the side file tracing its items comes out with its numbers
// byte-reversed and its text untouched. Cases() is the shared table: the in-memory test runs it
// over byte vectors, and the file test writes the same pairs to disk and also watches what stays
// in the folder. ScopedCollect gathers the printed lines, which tells a silent conversion from a
// reported one. The last test lets MemoryExporter produce data and trace together and takes the
// in-memory result as the reference for the file conversion.
TEST(SwapBytes, ReverseOneValueInPlace)
{
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SwapBytes16(b), b);
    EXPECT_EQ(Bytes(b, b + 8), H("02 01 03 04 05 06 07 08"));
    // The swaps act on one array in turn, so each expectation builds on the one before: here 01 03
    // 04 05 at offset 1 becomes 05 04 03 01 and the bytes around it stay.
    SwapBytes32(b + 1);   // at any alignment
    EXPECT_EQ(Bytes(b, b + 8), H("02 05 04 03 01 06 07 08"));
    SwapBytes64(b);
    EXPECT_EQ(Bytes(b, b + 8), H("08 07 06 01 03 04 05 02"));
}

// Writes the same tree in either byte order: true gives the form the converter reads in the
// "script" row, false the form it must produce.
Bytes ScriptBytes(bool keepOrder)
{
    Script s;
    s.InitRoot();
    s.AddVectorKey("position", {1, 2, 3});
    s.AddBlock("child")->AddKey("count")->AddValue(T_INT)->intValue = 7;
    const std::string b = s.ToBytes(keepOrder, false);
    return Bytes(b.begin(), b.end());
}

struct Case {
    const char* name;
    Bytes data, meta;
    // When false, the conversion must be refused and out is not compared, so refused rows leave it
    // empty.
    bool ok;
    Bytes out;
    const char* message;   // a line the conversion must print, or null
};

// In the traces b covers one byte, w two, i and f four, d and q eight. A chunk id is accepted in
// either byte order and comes out reversed both times. "ends at byte N" gives the start of the
// item that did not fit: with six bytes and the codes ii, the second item starts at byte 4 and
// finds two bytes left. Unknown codes, surplus data and a foreign side file header are reported,
// yet the conversion still succeeds.
std::vector<Case> Cases()
{
    // The id, a size of 4 and the value 300, which is 2C 01 00 00 here and must become 00 00 01
    // 2C.
    const Bytes chunk = T("PORP") + U32(4) + U32(300);
    return {
        {"header only", {}, Trace({}), true, {}, nullptr},
        {"values", H("01  02 01  01 02 03 04  00 00 80 3F  01 02 03 04 05 06 07 08  08 07 06 05 04 03 02 01"),
         Trace(C("bwifdq")), true, H("01  01 02  04 03 02 01  3F 80 00 00  08 07 06 05 04 03 02 01  01 02 03 04 05 06 07 08"),
         nullptr},
        {"strings keep their characters, lengths reversed",
         H("04 00") + T("abc") + H("00") + H("04 00 00 00") + T("xyz") + H("00"), Trace(C("wbbbb ibbbb")), true,
         H("00 04") + T("abc") + H("00") + H("00 00 00 04") + T("xyz") + H("00"), nullptr},
        {"chunk head, marks and a block", chunk + T("raw"), Trace(C("!TSET ?PORPii i $f") + U32(3) + U32(9)), true,
         T("PROP") + H("00 00 00 04  00 00 01 2C") + T("raw"), nullptr},
        {"chunk head already big-endian", T("PROP") + U32(0), Trace(C("?PORPii")), true, T("PORP") + H("00 00 00 00"),
         nullptr},
        {"script", ScriptBytes(true) + H("01 00"), Trace(C("$sw")), true, ScriptBytes(false) + H("00 01"), nullptr},
        {"unknown code is reported and skipped", H("01 00 00 00  02 00 00 00"), Trace(C("iZi")), true,
         H("00 00 00 01  00 00 00 02"), "Error: Bad command: Z"},
        {"data longer than its side file", H("01 02 03"), Trace(C("b")), true, H("01"), "holds more than its side file"},
        {"chunk id that does not match", T("ABCD") + U32(0), Trace(C("?PORPii")), false, {},
         "Error: Bad control pos: PROP != DCBA"},
        {"side file longer than the data", H("01 00 00 00  02 00"), Trace(C("ii")), false, {}, "ends at byte 4"},
        {"block beyond the end", T("ab"), Trace(C("$f") + U32(3) + U32(0)), false, {}, "ends at byte 0"},
        {"chunk head beyond the end", T("PO"), Trace(C("?PORPii")), false, {}, "ends at byte 0"},
        {"block cut in the side file", T("ab"), Trace(C("$f") + H("02 00")), false, {}, "ends inside its item '$'"},
        {"mark cut in the side file", {}, Trace(C("!AB")), false, {}, "ends inside its item '!'"},
        {"unknown $ command", {}, Trace(C("$x")), false, {}, "Error: Bad $ command: x"},
        {"tree that does not read", H("00 02 00 00  FF FF"), Trace(C("$s")), false, {}, "Error: Can't load script"},
        {"side file without its header", {}, H("41 54"), false, {}, "too short for its header"},
        {"side file of another kind", H("05"), U32(0x12345678) + U32(1) + T("b"), true, H("05"), "does not start like a side file"},
    };
}

TEST(MetaConvert, EachCodeAndDamagedPairsInMemory)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new collector per row, so a line printed by one case cannot satisfy or spoil the next.
        ScopedCollect log;
        Bytes out;
        EXPECT_EQ(ConvertWithMetaData(c.data, c.meta, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
        if (c.message) {
            EXPECT_TRUE(log.Saw(c.message)) << (log.device.lines.empty() ? "" : log.device.lines[0]);
        } else {
            // The message operand is evaluated only when the check fails, and then the log has a
            // first line to index.
            EXPECT_TRUE(log.device.lines.empty()) << log.device.lines[0];
        }
    }
}

TEST(MetaConvert, FailedConversionsLeaveNoOutputAndKeepAnOldOne)
{
    TempFolder dir("zint_metaconvert");
    const std::string data = dir / "in.bin", meta = data + ".meta", out = dir / "out.bin";
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        WriteBytes(data, c.data);
        WriteBytes(meta, c.meta);
        // An earlier successful row leaves its output behind, which would make a refused row look
        // as if it had written one.
        fs::remove(out);
        ScopedCollect log;
        EXPECT_EQ(ConvertWithMetaFile(data, meta, out), c.ok);
        EXPECT_EQ(fs::exists(out), c.ok);
        if (c.ok) {
            EXPECT_EQ(ReadBytes(out), c.out);
        }
        if (!c.ok) {
            // Second run of a refused pair, now with a file already at the output path: its
            // content must survive.
            WriteBytes(out, T("old"));
            EXPECT_FALSE(ConvertWithMetaFile(data, meta, out));
            EXPECT_EQ(ReadBytes(out), T("old"));
        }
        // The three entries are the data, its side file and the output. The output exists here in
        // both cases, either converted or as the "old" file written above.
        EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir.path), {})), 3u);   // no temporary file left
    }
    // The pair on disk is still that of the last row, which converts, so in each call below the
    // one path that is wrong is the reason for the refusal.
    ScopedCollect log;
    EXPECT_FALSE(ConvertWithMetaFile(dir / "none.bin", meta, out));
    EXPECT_TRUE(log.Saw("Error: Can't open file: " + (dir / "none.bin")));
    EXPECT_FALSE(ConvertWithMetaFile(data, dir / "none.meta", out));
    EXPECT_TRUE(log.Saw("Error: Can't open file: " + (dir / "none.meta")));
    EXPECT_FALSE(ConvertWithMetaFile(data, meta, dir / "missing/out.bin"));
    EXPECT_TRUE(log.Saw("Error: Can't create file: " + (dir / "missing/out.bin")));
}

TEST(MetaConvert, ItemsThatReachPastTheReadWindowConvertAsInMemory)
{
    // A long run of floats, a block and a tree that straddle the file reader's window.
    MemoryExporter e(true);
    // These floats take 280004 bytes, so the block starts at that offset and the tree at 580004.
    for (int i = 0; i < 70001; ++i)
        e.WriteFloat(float(i));
    const Bytes block(300000, 0x5A);
    e.WriteBlock(block.data(), block.size(), 0);
    Script big;
    big.InitRoot();
    for (int i = 0; i < 20000; ++i)
        big.AddFloatKey(("key" + std::to_string(i)).c_str(), float(i));
    e.WriteScript(&big);
    // As the last item, this short shows that nothing before it shifted the position: it must end
    // the output as 01 02.
    e.WriteShort(0x0102);
    ASSERT_TRUE(e.Close());
    Bytes expected;
    ASSERT_TRUE(ConvertWithMetaData(e.GetBytes(), e.GetTrace(), expected));
    const std::string tree = big.ToBytes(false, false);
    // Reversing bytes changes no length, so the total is the sum of the parts, with the tree
    // measured in its converted form.
    ASSERT_EQ(expected.size(), 70001 * 4 + block.size() + tree.size() + 2);
    EXPECT_EQ(Bytes(expected.end() - 2, expected.end()), H("01 02"));

    TempFolder dir("zint_metaconvert");
    WriteBytes(dir / "big.bin", e.GetBytes());
    WriteBytes(dir / "big.bin.meta", e.GetTrace());
    ASSERT_TRUE(ConvertWithMetaFile(dir / "big.bin", dir / "big.bin.meta", dir / "big.out"));
    EXPECT_TRUE(ReadBytes(dir / "big.out") == expected);
}

} // namespace
} // namespace Zint::Test

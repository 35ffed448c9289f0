// The game file writers: every slot's bytes and side-file codes through the in-memory and the file
// writer, the big-endian writer against the converted little-endian file, refused calls, long strings,
// opening, and failed writes that keep the old files.
#include "GameExport/tests/ExportTestBytes.h"

#include "GameExport/ExporterEndian.h"
#include "GameExport/MetaConvert.h"
#include "GameExport/MetaFileExporter.h"
#include "Kernel/FourCC.h"
#include "Kernel/MemoryExporter.h"
#include "Kernel/Script.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/HostSeam.h"
#include "Platform/win32/tests/TempFolder.h"
#include "math/Box3.h"
#include "math/Color.h"
#include "math/Matrix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace Zint::Test {
namespace {

namespace fs = std::filesystem;

// Counts the direct entries of the folder, subfolders included, so a forgotten temporary file
// shows up as one too many.
size_t FilesIn(const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

// Built on the first call and never deleted, so the rows and the console writer test share one
// unchanging tree.
const Script& SampleScript()
{
    static Script* script = [] {
        auto* s = new Script;
        s->InitRoot();
        s->AddFloatKey("speed", 2.5f);
        s->AddBlock("child", "one")->AddKey("name")->AddValue(T_STRING)->text = "crate";
        return s;
    }();
    return *script;
}

// The expected bytes come from the script's own ToBytes, so the script row checks that the
// exporter passes them on unchanged, not what the format looks like.
Bytes ScriptBytes(bool keepOrder)
{
    const std::string b = SampleScript().ToBytes(keepOrder, false);
    return Bytes(b.begin(), b.end());
}

// One exporter call sequence with the bytes and side-file codes it must give. Codes may hold
// blanks for reading, which the test strips with C(). That also strips any 0x20 byte, so a block
// row with a size of 32 would lose part of its size.
struct Row {
    const char* name;
    std::function<void(IExporter&)> write;
    Bytes data;
    Bytes codes;
};

// The table is the format's reference by example, in little-endian form. Plain strings have a
// 16-bit length that counts the closing zero: "abc" gives 04 00, three letters and 00, traced as
// one w and four b. Each row must work on a fresh exporter, since marks and sizes are counted from
// its start.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"empty string", [](IExporter& e) { e.WriteString(""); }, H("01 00 00"), T("wb")},
        {"string", [](IExporter& e) { e.WriteString("abc"); }, H("04 00") + T("abc") + H("00"), T("wbbbb")},
        {"strings of each source",
         [](IExporter& e) {
             // A null pointer is written like an empty string: length 1 and the closing zero.
             e.WriteKString(static_cast<const char*>(nullptr));
             e.WriteKString(String("k"));
             e.WriteStdString("s");
         },
         H("01 00 00  02 00 6B 00  02 00 73 00"), T("wb wbb wbb")},
        {"padded empty string", [](IExporter& e) { e.WritePaddedString(""); }, H("04 00 00 00 00 00 00 00"), T("ibbbb")},
        {"padded 3 characters", [](IExporter& e) { e.WritePaddedString("abc"); }, H("04 00 00 00 61 62 63 00"), T("ibbbb")},
        {"padded 4 characters", [](IExporter& e) { e.WritePaddedString("abcd"); },
         H("08 00 00 00 61 62 63 64 00 00 00 00"), T("ibbbbbbbb")},
        {"padded strings of each source",
         [](IExporter& e) {
             // The 32-bit length counts the text, its zero and the padding. "ab" needs 3 bytes and
             // gets 1 more, so 4; "xyzzy" needs 6 and gets 2 more, so 8.
             e.WritePaddedKString(static_cast<const char*>(nullptr));
             e.WritePaddedKString(String("ab"));
             e.WritePaddedStdString("xyzzy");
         },
         H("04 00 00 00 00 00 00 00  04 00 00 00 61 62 00 00  08 00 00 00") + T("xyzzy") + H("00 00 00"),
         T("ibbbb ibbbb ibbbbbbbb")},
        {"bytes",
         [](IExporter& e) {
             // Four types share the code b, since a single byte has no order to convert.
             e.WriteBool(true);
             e.WriteBool(false);
             e.WriteChar(-1);
             e.WriteUChar(0x80);
         },
         H("01 00 FF 80"), T("bbbb")},
        {"integers",
         [](IExporter& e) {
             // Codes tell the width and not the sign: the signed 300 and the unsigned value are
             // both traced as i.
             e.WriteShort(-2);
             e.WriteInt(300);
             e.WriteUInt(0xA1B2C3D4);
         },
         H("FE FF  2C 01 00 00  D4 C3 B2 A1"), T("wii")},
        {"floats",
         [](IExporter& e) {
             e.WriteFloat(1.0f);
             e.WriteDouble(-2.0);
         },
         H("00 00 80 3F  00 00 00 00 00 00 00 C0"), T("fd")},
        {"vector and quaternion",
         [](IExporter& e) {
             e.WriteVector3({1, 2, 3});
             e.WriteQuaternion({0, 0.5f, 0, 1});
         },
         F32(1) + F32(2) + F32(3) + F32(0) + F32(0.5f) + F32(0) + F32(1), T("fff ffff")},
        {"colour and box",
         [](IExporter& e) {
             e.WriteColor({0.5f, 0.25f, 1, 0});
             e.WriteBox({{-1, -2, -3}, {4, 5, 6}});
         },
         F32(0.5f) + F32(0.25f) + F32(1) + F32(0) + F32(-1) + F32(-2) + F32(-3) + F32(4) + F32(5) + F32(6),
         T("ffff ffffff")},
        {"matrix by rows",
         [](IExporter& e) {
             // The two values off the diagonal tell rows from columns: m[0][1] has to be the
             // second float and m[3][0] the thirteenth. A writer going by columns would swap their
             // places with zeros.
             Matrix m;
             m.m[3][0] = 7;
             m.m[0][1] = 2;
             e.WriteMatrix(m);
         },
         F32(1) + F32(2) + F32(0) + F32(0) + F32(0) + F32(1) + F32(0) + F32(0) + F32(0) + F32(0) + F32(1) + F32(0) +
             F32(7) + F32(0) + F32(0) + F32(1),
         T("ffffffffffffffff")},
        {"arrays of 0, 1 and 3 elements",
         [](IExporter& e) {
             const float points[3] = {1, 2, 3};
             const uint16_t shorts[3] = {1, 2, 0x0304};
             e.WriteArray(points, 12, 0, "fff");
             e.WriteArray(points, 12, 1, "fff");
             e.WriteArray(shorts, 2, 3, "w");
             e.WriteArray(shorts, 3, 1, "bw");
         },
         F32(1) + F32(2) + F32(3) + H("01 00 02 00 04 03  01 00 02"), T("fff www bw")},
        {"raw",
         [](IExporter& e) {
             // Unlike an array, a raw run is described once as a whole: w covers 2 bytes and i
             // covers 4, together the 6 given.
             const uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
             e.WriteRaw(raw, 6, "wi");
         },
         H("01 02 03 04 05 06"), T("wi")},
        {"check mark", [](IExporter& e) { e.WriteFourCC(MakeFourCC("TEST")); }, {}, T("!TSET")},
        {"block", [](IExporter& e) { e.WriteBlock("xyz", 3, 7); }, T("xyz"), T("$f") + U32(3) + U32(7)},
        {"script", [](IExporter& e) { EXPECT_TRUE(e.WriteScript(&SampleScript())); }, ScriptBytes(true), T("$s")},
        {"chunk",
         [](IExporter& e) {
             // The size leaves out the 8 bytes of tag and size, so one int gives 4. In the trace,
             // ? and the tag mark the chunk and ii stands for its two header words.
             e.BeginChunk(MakeFourCC("PROP"));
             e.WriteInt(5);
             e.EndChunk();
         },
         T("PORP") + U32(4) + U32(5), T("?PORPii i")},
        {"empty chunk",
         [](IExporter& e) {
             e.BeginChunk(MakeFourCC("EMPT"));
             e.EndChunk();
         },
         T("TPME") + U32(0), T("?TPMEii")},
        {"nested chunks",
         [](IExporter& e) {
             // The outer size of 11 is 1 for the byte, 8 for the inner chunk's header and 2 for
             // its short, so inner headers count towards the chunk around them.
             e.BeginChunk(MakeFourCC("OUTR"));
             e.WriteUChar(1);
             e.BeginChunk(MakeFourCC("INNR"));
             e.WriteShort(2);
             e.EndChunk();
             e.EndChunk();
         },
         T("RTUO") + U32(11) + H("01") + T("RNNI") + U32(2) + H("02 00"), T("?RTUOii b ?RNNIii w")},
        {"placeholder patched through a mark, traced once",
         [](IExporter& e) {
             // The mark remembers where the placeholder begins, and the offset is the distance
             // from there to the end: 4 + 1 + 2 = 7. The int written after SeekToMark replaces the
             // placeholder without adding a code, and RestorePosition brings writing back to the
             // end, so the last byte follows the short.
             const int mark = e.PushOffsetMark();
             e.WriteInt(0);
             e.WriteUChar(9);
             e.WriteShort(3);
             const int size = e.GetOffsetFromMark(mark);
             e.SeekToMark(mark);
             e.WriteInt(size);
             e.RestorePosition();
             e.RestorePosition();   // no patch open: nothing
             e.WriteUChar(1);
         },
         U32(7) + H("09 03 00 01"), T("ibwb")},
    };
    return rows;
}

// Planned failures and step counts of the host seam live outside the fixture. Resetting them
// before and after keeps one test's failures from reaching the next.
class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override { HostSeamReset(); }
    void TearDown() override { HostSeamReset(); }
    std::string Path(const char* name) const { return m_dir / name; }
    // Several tests count the files in here, so the folder has to start out empty.
    TempFolder m_dir{"zint_export"};
};

// Runs each row three times: in memory, to a file with its side file, and to a file alone. The
// writers have to agree byte for byte, so a change to one of them shows up here as a difference.
TEST_F(ExporterTest, EverySlotWritesItsBytesAndCodesInMemoryAndInFiles)
{
    const std::string data = Path("row.bin"), meta = data + ".meta";
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        // The view gets an explicit length because codes can contain zero bytes, as the sizes in
        // the block row do.
        const Bytes codes = C(std::string_view(reinterpret_cast<const char*>(row.codes.data()), row.codes.size()));
        MemoryExporter memory(true);
        row.write(memory);
        EXPECT_TRUE(memory.Close());
        EXPECT_EQ(memory.GetBytes(), row.data);
        EXPECT_EQ(memory.GetTrace(), Trace(codes));

        auto file = CreateMetaFileExporter(data.c_str(), kExportSideFile);
        ASSERT_TRUE(file);
        row.write(*file);
        ASSERT_TRUE(file->Close());
        EXPECT_EQ(ReadBytes(data), row.data);
        EXPECT_EQ(ReadBytes(meta), Trace(codes));

        // Without the flag: the same data and no side file.
        fs::remove(meta);
        file = CreateMetaFileExporter(data.c_str(), 0);
        ASSERT_TRUE(file);
        row.write(*file);
        ASSERT_TRUE(file->Close());
        EXPECT_EQ(ReadBytes(data), row.data);
        EXPECT_FALSE(fs::exists(meta));
    }
    // The one file left is row.bin: the last pass of each row removes the side file and makes no
    // new one.
    EXPECT_EQ(FilesIn(m_dir.path), 1u);   // no temporary file left
}

// The argument is the byte count including the closing zero: 1 stands for an empty string and
// needs 3 more, 5 for four letters and needs 3 more to reach 8.
TEST_F(ExporterTest, PaddingBringsStringsToFourBytesExceptOnTheConsole)
{
    MemoryExporter little;
    ExporterEndian big;
    const int cases[][2] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, 3}, {8, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(little.GetPadding(c[0]), c[1]) << c[0];
        EXPECT_EQ(big.GetPadding(c[0]), 0) << c[0];
    }
}

// Every slot the console writer supports, with a chunk around more than the writers buffer, so that
// the size is patched into bytes already written to the file.
void WriteSupportedSlots(IExporter& e)
{
    // This chunk stays open to the end, so its size can be patched only after everything below has
    // been written.
    e.BeginChunk(MakeFourCC("PROP"));
    e.WriteUInt(0xA1B2C3D4);
    // The count written later through this mark is a distance in bytes. It agrees between the two
    // byte orders only if both forms have the same length, which is why the padded strings below
    // have to be 3 or 7 characters long.
    const int count = e.PushOffsetMark();
    e.WriteInt(0);
    e.WriteShort(-2);
    e.WriteUChar(7);
    e.WriteChar(-3);
    e.WriteBool(true);
    e.WriteFloat(1.5f);
    e.WriteDouble(-2.25);
    e.WriteVector3({1, 2, 3});
    e.WriteQuaternion({0.1f, 0.2f, 0.3f, 0.9f});
    e.WriteColor({0.5f, 0.25f, 1, 0});
    e.WriteBox({{-1, -2, -3}, {4, 5, 6}});
    Matrix m;
    m.m[3][1] = 12;
    e.WriteMatrix(m);
    e.WriteString("");
    e.WriteString("text");
    e.WriteKString("k");
    e.WriteStdString("standard");
    e.WritePaddedString("abc");       // lengths the console form does not pad either
    e.WritePaddedKString("abcdefg");
    e.WritePaddedStdString("xyz");
    // Both runs are described as single bytes, which need no swapping. Wider codes would make the
    // console writer warn, and the converted file would no longer equal its output.
    const uint8_t raw[5] = {1, 2, 3, 4, 5};
    e.WriteArray(raw, 1, 5, "b");
    e.WriteRaw(raw, 3, "bbb");
    e.WriteFourCC(MakeFourCC("MARK"));
    e.BeginChunk(MakeFourCC("EMPT"));
    e.EndChunk();
    e.BeginChunk(MakeFourCC("BULK"));
    // 100000 floats are 400000 bytes.
    for (int i = 0; i < 100000; ++i)
        e.WriteFloat(float(i) * 0.25f);
    e.EndChunk();
    // Has to be read before SeekToMark, while writing still stands at the end.
    const int written = e.GetOffsetFromMark(count);
    e.SeekToMark(count);
    e.WriteInt(written);
    e.RestorePosition();
    e.EndChunk();
}

// Reaches the console form in two ways, by converting the little-endian file with the help of its
// side file and by writing it directly, and expects equal files. A slot with a wrong code is
// converted wrongly and breaks the match.
TEST_F(ExporterTest, ConvertedLittleEndianFileEqualsTheConsoleWritersFile)
{
    const std::string little = Path("level.bin"), big = Path("level.be"), converted = Path("level.conv");
    auto meta = CreateMetaFileExporter(little.c_str(), kExportSideFile);
    ASSERT_TRUE(meta);
    {
        // This collector ends with the block, so the one below sees only what the console writer
        // reports.
        ScopedCollect log;
        WriteSupportedSlots(*meta);
        ASSERT_TRUE(meta->Close()) << (log.device.lines.empty() ? "" : log.device.lines[0]);
    }
    ExporterEndian endian;
    ASSERT_TRUE(endian.Open(big.c_str()));
    ScopedCollect log;
    WriteSupportedSlots(endian);
    ASSERT_TRUE(endian.Close());
    EXPECT_FALSE(log.Saw("may not convert")) << "byte runs pass silently";

    ASSERT_TRUE(ConvertWithMetaFile(little, little + kTraceSuffix, converted));
    const Bytes expected = ReadBytes(big), got = ReadBytes(converted);
    // Two missing or empty files would also compare equal, so the size is checked first.
    ASSERT_GT(expected.size(), 400000u);
    EXPECT_TRUE(got == expected);
    // The tag's letters: reversed in the PC form, in order in the console form.
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 4), T("PROP"));
    const Bytes pc = ReadBytes(little);
    EXPECT_EQ(Bytes(pc.begin(), pc.begin() + 4), T("PORP"));
    // The in-memory writer follows the same rules as the file writer.
    MemoryExporter memory(true);
    WriteSupportedSlots(memory);
    EXPECT_TRUE(memory.GetBytes() == ReadBytes(little));
    EXPECT_TRUE(memory.GetTrace() == ReadBytes(little + kTraceSuffix));
}

// Gives the console writer's bytes by hand, so that an error shared with the converter cannot hide
// as it could in the comparison test. It then covers calls before opening, a second Open and the
// slots this writer refuses.
TEST_F(ExporterTest, ConsoleWriterBytesWarningsAndOpening)
{
    struct Case {
        const char* name;
        std::function<void(IExporter&)> write;
        Bytes bytes;
        int warnings;
    } cases[] = {
        {"int", [](IExporter& e) { e.WriteInt(300); }, H("00 00 01 2C"), 0},
        {"float", [](IExporter& e) { e.WriteFloat(1.0f); }, H("3F 80 00 00"), 0},
        {"double", [](IExporter& e) { e.WriteDouble(1.0); }, H("3F F0 00 00 00 00 00 00"), 0},
        {"padded string", [](IExporter& e) { e.WritePaddedString("ab"); }, H("00 00 00 03 61 62 00"), 0},
        {"empty string", [](IExporter& e) { e.WriteString(""); }, H("00 01 00"), 0},
        {"raw floats, warned once a call",
         [](IExporter& e) {
             // Raw bytes are not swapped. Only the first call warns, as it names floats; single
             // bytes and missing types pass in silence, which makes one warning for three calls.
             e.WriteRaw("\1\2\3\4\5\6\7\x8", 8, "ff");
             e.WriteArray("\1\2", 1, 2, "b");
             e.WriteArray("\1\2", 2, 1, nullptr);
         },
         H("01 02 03 04 05 06 07 08 01 02 01 02"), 1},
        {"chunk",
         [](IExporter& e) {
             // The check mark adds nothing to the data, so the size is 2 for the short alone.
             e.BeginChunk(MakeFourCC("WXYZ"));
             e.WriteShort(1);
             e.WriteFourCC(MakeFourCC("MARK"));
             e.EndChunk();
         },
         T("WXYZ") + H("00 00 00 02 00 01"), 0},
    };
    const std::string path = Path("console.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector per case, because the number of lines is compared with that case's
        // warnings.
        ScopedCollect log;
        ExporterEndian e;
        ASSERT_TRUE(e.Open(path.c_str()));
        c.write(e);
        ASSERT_TRUE(e.Close());
        EXPECT_EQ(ReadBytes(path), c.bytes);
        EXPECT_EQ(int(log.device.lines.size()), c.warnings) << (log.device.lines.empty() ? "" : log.device.lines[0]);
        if (c.warnings) {
            EXPECT_TRUE(log.Saw("WARNING: ExporterEndian::Write(ff) may not convert right.."));
        }
    }

    // Before a file is open everything is dropped; a second Open keeps the first file.
    ExporterEndian e;
    // With no file there is no position to mark, so the result is -1. None of these early calls
    // counts as a failure: the Close below still succeeds and the file holds only the 05 written
    // after Open.
    EXPECT_EQ(e.PushOffsetMark(), -1);
    e.WriteInt(1);
    e.EndChunk();
    ASSERT_TRUE(e.Open(path.c_str()));
    EXPECT_FALSE(e.Open(Path("second.bin").c_str()));
    e.WriteUChar(5);
    EXPECT_TRUE(e.Close());
    EXPECT_EQ(ReadBytes(path), H("05"));
    EXPECT_FALSE(fs::exists(Path("second.bin")));

    // Blocks and trees are not written: the file would come out short, so it is refused.
    for (int which = 0; which < 2; ++which) {
        // The file still holds 05 from the part above. The refused call makes Close fail, so the
        // 01 written before it must not replace that content.
        ScopedCollect log;
        ExporterEndian refused;
        ASSERT_TRUE(refused.Open(path.c_str()));
        refused.WriteUChar(1);
        if (which == 0)
            refused.WriteBlock("abc", 3, 0);
        else
            EXPECT_FALSE(refused.WriteScript(&SampleScript()));
        EXPECT_FALSE(refused.Close());
        EXPECT_TRUE(log.Saw("WARNING: IExporter::ExporterEndian -> Used not implemented function"));
        EXPECT_EQ(ReadBytes(path), H("05"));
    }
    EXPECT_EQ(FilesIn(m_dir.path), 1u);
}

// Each case makes one forbidden call after the same four bytes and mark 0. The call has to be
// reported and add no data or codes, and the failure must last until Close, which then leaves the
// existing files alone.
TEST_F(ExporterTest, RefusedCallsAreReportedTouchNothingAndFailTheClose)
{
    struct Case {
        const char* name;
        std::function<void(IExporter&)> call;
        const char* report;
    } cases[] = {
        {"end without a chunk", [](IExporter& e) { e.EndChunk(); }, "a chunk is open"},
        {"patch at a missing mark", [](IExporter& e) { e.SeekToMark(3); }, "index < m_Marks.Size()"},
        {"offset from a missing mark", [](IExporter& e) { EXPECT_EQ(e.GetOffsetFromMark(-1), -1); }, "index < m_Marks.Size()"},
        {"patch inside a patch",
         [](IExporter& e) {
             // The second seek is the refused one: a patch is already open, and its return
             // position would be lost.
             e.SeekToMark(0);
             e.SeekToMark(0);
         },
         "m_OutputOriginalPos == ZINT_INVALID"},
        {"patch past the end",
         [](IExporter& e) {
             // The patch starts at offset 0 of 4 existing bytes, so a double of 8 would run past
             // the end. It is refused whole, and the old int stays complete.
             e.SeekToMark(0);
             e.WriteDouble(1.0);
         },
         "patch that runs past the end"},
        {"chunk inside a patch",
         [](IExporter& e) {
             e.SeekToMark(0);
             e.BeginChunk(1);
         },
         "m_OutputOriginalPos == ZINT_INVALID"},
        {"block inside a patch",
         [](IExporter& e) {
             e.SeekToMark(0);
             e.WriteBlock("a", 1, 0);
         },
         "m_OutputOriginalPos == ZINT_INVALID"},
        {"mark inside a patch",
         [](IExporter& e) {
             e.SeekToMark(0);
             EXPECT_EQ(e.PushOffsetMark(), -1);
         },
         "m_OutputOriginalPos == ZINT_INVALID"},
        {"types that do not cover the bytes", [](IExporter& e) { e.WriteArray("abcd", 4, 1, "w"); }, "do not describe 4 bytes"},
        {"types that are not codes", [](IExporter& e) { e.WriteRaw("ab", 2, "?b"); }, "do not describe 2 bytes"},
        {"no types", [](IExporter& e) { e.WriteRaw("ab", 2, nullptr); }, "format != NULL"},
    };
    const std::string path = Path("refused.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case mark 0 to seek to and a known int to compare with afterwards.
        const auto prefix = [](IExporter& e) {
            EXPECT_EQ(e.PushOffsetMark(), 0);
            e.WriteInt(0x01020304);
        };
        {
            ScopedCollect log;
            MemoryExporter memory(true);
            prefix(memory);
            c.call(memory);
            // Closes the patch some cases leave open; in the others it does nothing.
            memory.RestorePosition();
            EXPECT_TRUE(log.Saw(c.report)) << (log.device.lines.empty() ? "" : log.device.lines[0]);
            EXPECT_EQ(memory.GetBytes(), U32(0x01020304));
            EXPECT_EQ(memory.GetTrace(), Trace(T("i")));
            EXPECT_TRUE(memory.HasFailed());
            EXPECT_FALSE(memory.Close());
        }
        // Old content is put in place so the checks can tell an untouched file from a rewritten
        // one.
        WriteBytes(path, T("old"));
        WriteBytes(path + kTraceSuffix, T("old side"));
        ScopedCollect log;
        auto file = CreateMetaFileExporter(path.c_str(), kExportSideFile);
        ASSERT_TRUE(file);
        prefix(*file);
        // There is no RestorePosition here, so some cases reach Close with a patch still open.
        c.call(*file);
        EXPECT_FALSE(file->Close());
        EXPECT_EQ(ReadBytes(path), T("old"));
        EXPECT_EQ(ReadBytes(path + kTraceSuffix), T("old side"));
        EXPECT_TRUE(log.Saw("Error: Can't write file " + path));
    }
    // Without a trace, types are only a description.
    MemoryExporter plain;
    plain.WriteArray("abcd", 4, 1, "w");
    EXPECT_FALSE(plain.HasFailed());
    EXPECT_EQ(plain.GetBytes(), T("abcd"));
}

// The 16-bit length can count 65535 bytes at most, and one of them is the closing zero, so 65534
// characters remain. Cutting is a warning and not a failure, and Close is not refused for it.
TEST_F(ExporterTest, TextTooLongForItsLengthIsCutWithAWarning)
{
    ScopedCollect log;
    const std::string text(70000, 'a');
    MemoryExporter e(true);
    e.WriteStdString(text);
    ASSERT_EQ(e.GetSize(), size_t(2 + 65535));
    EXPECT_EQ(e.GetBytes()[0], 0xFF);
    EXPECT_EQ(e.GetBytes()[1], 0xFF);
    // Index 2 + 65533 is the last kept character, right before the zero.
    EXPECT_EQ(e.GetBytes()[2 + 65533], 'a');
    EXPECT_EQ(e.GetBytes().back(), 0);
    // 8 bytes of side-file header, one w for the length and a b for each of the 65535 bytes.
    EXPECT_EQ(e.GetTrace().size(), size_t(8 + 1 + 65535));
    EXPECT_TRUE(log.Saw("WARNING: Exported text of 70000 characters cut to 65534"));
    EXPECT_FALSE(e.HasFailed());
    // Text that fits keeps every character.
    log.device.lines.clear();
    e.Clear();
    // The longest text that fits: with its zero it fills the length field exactly.
    e.WriteString(std::string(65534, 'b').c_str());
    EXPECT_EQ(e.GetSize(), size_t(2 + 65535));
    EXPECT_TRUE(log.device.lines.empty());
}

// An export that cannot start must return null and clean up, even if its data file was already
// open. The second half gives the exporter an open FILE, which it must neither close nor rewind.
TEST_F(ExporterTest, OpeningFailuresLeaveNothingAndAnOpenFileStaysTheCallers)
{
    {
        ScopedCollect log;
        EXPECT_FALSE(CreateMetaFileExporter(Path("missing/x.bin").c_str(), 0));
        EXPECT_TRUE(log.Saw("Can't create file " + Path("missing/x.bin")));
    }
    {
        // The data file opens, the side file cannot be made: nothing is left on disk.
        ScopedCollect log;
        // A folder with the side file's name makes it impossible to create that file. It is also
        // the single entry counted below.
        fs::create_directory(Path("blocked.bin.meta"));
        EXPECT_FALSE(CreateMetaFileExporter(Path("blocked.bin").c_str(), kExportSideFile));
        EXPECT_TRUE(log.Saw("Can't create file " + Path("blocked.bin.meta")));
        EXPECT_EQ(FilesIn(m_dir.path), 1u);
        EXPECT_FALSE(fs::exists(Path("blocked.bin")));
        HostSeamReset();
        // The reset starts the count again, so 2 means the second open from here, the side file's,
        // and the data file has to be cleaned up.
        HostSeamFail(HostStep::OpenForWrite, 2);
        EXPECT_FALSE(CreateMetaFileExporter(Path("other.bin").c_str(), kExportSideFile));
        EXPECT_EQ(FilesIn(m_dir.path), 1u);
    }
    // A file given by the caller: no side file can be named; writing starts at its position.
    FILE* f = std::fopen(Path("open.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    // The refusal leaves the file usable, as the calls below go on with it.
    EXPECT_FALSE(CreateMetaFileExporterOnFile(f, kExportSideFile));
    // These 4 bytes move the chunk away from offset 0, so a size patched at a position counted
    // from the file's start instead of the exporter's would overwrite them.
    std::fputs("HEAD", f);
    auto e = CreateMetaFileExporterOnFile(f, 0);
    ASSERT_TRUE(e);
    e->BeginChunk(MakeFourCC("DATA"));
    for (int i = 0; i < 70000; ++i)   // past the buffer: the size goes into bytes already written
        e->WriteFloat(1.0f);
    e->EndChunk();
    EXPECT_TRUE(e->Close());
    e.reset();
    std::fputs("TAIL", f);   // still the caller's
    std::fclose(f);
    const Bytes bytes = ReadBytes(Path("open.bin"));
    // HEAD, the chunk's tag and size, 70000 floats of 4 bytes, and TAIL.
    ASSERT_EQ(bytes.size(), size_t(4 + 8 + 280000 + 4));
    // HEADATAD is HEAD followed by ATAD, the reversed tag of DATA.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), T("HEADATAD") + U32(280000));
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), T("TAIL"));
    EXPECT_FALSE(fs::exists(Path("open.bin.meta")));
}

// Leaving the scope without Close has to save both files like Close does. After Abandon, Close
// returns false and the second value never reaches the disk.
TEST_F(ExporterTest, DeletingClosesAndAbandonKeepsTheOldFiles)
{
    const std::string path = Path("kept.bin");
    {
        auto e = CreateMetaFileExporter(path.c_str(), kExportSideFile);
        e->WriteInt(1);
    }
    EXPECT_EQ(ReadBytes(path), U32(1));
    EXPECT_EQ(ReadBytes(path + kTraceSuffix), Trace(T("i")));
    auto e = CreateMetaFileExporter(path.c_str(), kExportSideFile);
    e->WriteInt(2);
    e->Abandon();
    EXPECT_FALSE(e->Close());
    e.reset();
    EXPECT_EQ(ReadBytes(path), U32(1));
    // The data file and its side file; the abandoned export leaves no temporary file.
    EXPECT_EQ(FilesIn(m_dir.path), 2u);
}

// An export larger than the writers buffer, whose first chunk is patched after its bytes reached the
// file, written with each failing step in turn.
bool SmallExport(const std::string& path)
{
    auto e = CreateMetaFileExporter(path.c_str(), kExportSideFile);
    if (!e)
        return false;
    e->BeginChunk(MakeFourCC("HEAD"));
    const int count = e->PushOffsetMark();
    e->WriteInt(0);
    for (int i = 0; i < 80000; ++i)
        e->WriteFloat(float(i));
    // The count goes in before EndChunk, through a patch of its own that must be closed again
    // before more data follows.
    e->SeekToMark(count);
    e->WriteInt(80000);
    e->RestorePosition();
    e->EndChunk();
    e->WriteString("end");
    return e->Close();
}

// A first run without failures counts the host steps, then the export is repeated with step 1, 2
// and so on failing. Each time both old files must be intact and no third file left, so a data
// file is never paired with the side file of another export.
TEST_F(ExporterTest, EveryFailingWriteKeepsTheOldFilesAndAFullDiskIsReported)
{
    const std::string path = Path("mission.bin"), side = path + kTraceSuffix;
    const Bytes oldData = T("old mission"), oldSide = T("old side file");
    ASSERT_TRUE(SmallExport(path));
    const Bytes good = ReadBytes(path);
    // Tag and size take 8, the count 4, 80000 floats 320000, and "end" 6 with its length and zero.
    ASSERT_EQ(good.size(), size_t(8 + 4 + 320000 + 6));
    // Saved now because the resets in the loop start the counts again, and these numbers are the
    // loop's limits.
    const uint64_t writes = HostSeamCount(HostStep::Write), opens = HostSeamCount(HostStep::OpenForWrite);
    ASSERT_GE(writes, 8u);   // data and side file drains, the patches, syncs and renames
    ScopedCollect quiet;
    for (HostStep kind : {HostStep::Write, HostStep::OpenForWrite})
        for (uint64_t n = 1; n <= (kind == HostStep::Write ? writes : opens); ++n) {
            WriteBytes(path, oldData);
            WriteBytes(side, oldSide);
            HostSeamReset();
            HostSeamFail(kind, n);
            EXPECT_FALSE(SmallExport(path)) << n;
            // Ends the planned failure before the results are read and the next round is set up.
            HostSeamReset();
            EXPECT_EQ(ReadBytes(path), oldData) << n;
            EXPECT_EQ(ReadBytes(side), oldSide) << n;
            EXPECT_EQ(FilesIn(m_dir.path), 2u) << n;
        }
    // After the failures the same export must work again and give the same bytes as the first run.
    ASSERT_TRUE(SmallExport(path));
    EXPECT_TRUE(ReadBytes(path) == good);

    // A full device: the writes fail when they reach it, and the close says so.
    auto full = CreateMetaFileExporter("/dev/full", 0);
    // This Linux device opens normally and refuses writes with a disk-full error, so opening
    // succeeds and the failure has to come out at Close.
    ASSERT_TRUE(full);
    for (int i = 0; i < 1000; ++i)
        full->WriteInt(i);
    EXPECT_FALSE(full->Close());
    EXPECT_TRUE(quiet.Saw("Error: Can't write file /dev/full"));
    ExporterEndian console;
    ASSERT_TRUE(console.Open("/dev/full"));
    console.WriteInt(1);
    EXPECT_FALSE(console.Close());
}

} // namespace
} // namespace Zint::Test

// The metaconvert program run on files written through the game file writers: its output is the
// console writer's file for the same calls; a damaged pair fails with a message and no output; and a
// file the editor program writes with its side file (the head animation conversion, driven through
// its console) converts to the console's form.
#include "GameExport/ExporterEndian.h"
#include "GameExport/MetaFileExporter.h"
#include "Kernel/FourCC.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

void WriteRecords(Zint::IExporter& e)
{
    e.BeginChunk(Zint::MakeFourCC("OBJS"));
    const int count = e.PushOffsetMark();
    e.WriteInt(0);
    for (int i = 0; i < 3; ++i) {
        e.WriteUInt(0x1000 + uint32_t(i));
        e.WriteKString(("Crate_0" + std::to_string(i)).c_str());
        e.WriteVector3({float(i), 2.5f, -1.0f});
        e.WriteShort(int16_t(i));
        e.WriteDouble(0.125 * i);
    }
    e.SeekToMark(count);
    e.WriteInt(3);
    e.RestorePosition();
    e.EndChunk();
}

// The program's exit status and what it printed.
int RunProgram(const std::string& args, std::string& output, const fs::path& dir)
{
    const fs::path log = dir / "metaconvert.log";
    const int status = std::system((std::string("'") + METACONVERT_PROGRAM + "' " + args + " 2>'" + log.string() + "'").c_str());
    output = Zint::Test::ReadFileBytes(log.string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MetaConvertProgram, ConvertsAnExportedFileIntoTheConsoleForm)
{
    Zint::Test::TempFolder dir("zint_metaconvert");
    const std::string pc = dir / "objects.bin", console = dir / "objects.xbox", expected = dir / "objects.be";
    auto exporter = Zint::CreateMetaFileExporter(pc.c_str(), Zint::kExportSideFile);
    ASSERT_TRUE(exporter);
    WriteRecords(*exporter);
    ASSERT_TRUE(exporter->Close());
    Zint::ExporterEndian endian;
    ASSERT_TRUE(endian.Open(expected.c_str()));
    WriteRecords(endian);
    ASSERT_TRUE(endian.Close());

    std::string output;
    ASSERT_EQ(RunProgram("'" + pc + "' '" + console + "'", output, dir.path), 0) << output;
    EXPECT_EQ(output, "");
    const std::string got = Zint::Test::ReadFileBytes(console);
    EXPECT_EQ(got.substr(0, 4), "OBJS");
    EXPECT_EQ(got, Zint::Test::ReadFileBytes(expected));
}

TEST(MetaConvertProgram, FailsWithAMessageAndNoOutput)
{
    Zint::Test::TempFolder dir("zint_metaconvert");
    const std::string pc = dir / "cut.bin", out = dir / "cut.xbox";
    auto exporter = Zint::CreateMetaFileExporter(pc.c_str(), Zint::kExportSideFile);
    ASSERT_TRUE(exporter);
    WriteRecords(*exporter);
    ASSERT_TRUE(exporter->Close());
    fs::resize_file(pc, fs::file_size(pc) - 3);   // the data ends before its side file

    std::string output;
    EXPECT_EQ(RunProgram("'" + pc + "' '" + out + "'", output, dir.path), 1);
    EXPECT_NE(output.find("Error: Data file " + pc + " ends at byte"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
    fs::remove(pc + ".meta");
    EXPECT_EQ(RunProgram("'" + pc + "' '" + out + "'", output, dir.path), 1);
    EXPECT_NE(output.find("Error: Can't open file: " + pc + ".meta"), std::string::npos) << output;
    EXPECT_EQ(RunProgram("", output, dir.path), 2);
    EXPECT_NE(output.find("usage: metaconvert <in> <out>"), std::string::npos) << output;
}

#ifdef QUORIN_EDITOR_BINARY
// A big-endian float.
std::string BigFloat(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

TEST(MetaConvertProgram, ConvertsTheHeadAnimationTheEditorWrites)
{
    Zint::Test::TempFolder dir("zint_metaconvert");
    fs::create_directories(dir.path / "bin");
    fs::create_directories(dir.path / "config");
    fs::copy_file(QUORIN_EDITOR_BINARY, dir.path / "bin/QuorinEditor");   // its log lands beside it
    const std::string script = dir / "face.txt", session = dir / "session.txt";
    Zint::Test::WriteFileBytes(script, "12\n5.0 0.5 0.25\n5.5 1 2\n");
    Zint::Test::WriteFileBytes(session, "cmd 33016\nanswer " + script + "\n");
    const std::string editor = "cd '" + dir.path.string() + "' && env DISPLAY= WAYLAND_DISPLAY= ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" +
                               (dir.path / "config").string() + "' ./bin/QuorinEditor -headless -console '" + session +
                               "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(editor.c_str()), 0);
    EXPECT_NE(Zint::Test::ReadFileBytes(dir / "bin/editor.log").find("Head anim script converted"), std::string::npos);
    ASSERT_TRUE(fs::exists(script + ".head.meta"));

    std::string output;
    ASSERT_EQ(RunProgram("'" + script + ".head' '" + script + ".xbox'", output, dir.path), 0) << output;
    // The tag, version, header word and count, then each sample's time (from the first), and values.
    const std::string expected = std::string("HDAN") + std::string("\0\0\x10\0", 4) + std::string("\0\0\0\x0C", 4) +
                                 std::string("\0\0\0\x02", 4) + BigFloat(0) + BigFloat(0.5f) + BigFloat(0.25f) +
                                 BigFloat(0.5f) + BigFloat(1) + BigFloat(2);
    EXPECT_EQ(Zint::Test::ReadFileBytes(script + ".xbox"), expected);
}
#endif

} // namespace

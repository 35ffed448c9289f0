// The metaconvert program run on files written through the game file writers: its output is the
// console writer's file for the same calls; a damaged pair fails with a message and no output.
#include "GameExport/ExporterEndian.h"
#include "GameExport/MetaFileExporter.h"
#include "Kernel/FourCC.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

} // namespace

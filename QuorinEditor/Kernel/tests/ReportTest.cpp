/*
 * Checks the path of a message from LogPrint, ReportError, ReportWarning or a failed ZINT_ASSERT
 * to the current output device, which may be the log file, a collector or none. The LogFile tests
 * read the file back from disk; the Report tests collect lines in memory. The current device, the
 * throw setting and the message box handler are shared by the whole process, so a test that
 * changes one has to put it back.
 */
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Zint;
using Zint::Test::CollectDevice;
using Zint::Test::ScopedCollect;
using Zint::Test::ScopedMessageBoxRecorder;

namespace {

const std::string kDashes(80, '-');
// The banners are compared as whole lines. ScopedCollect::Errors() counts lines by the start of
// the error banner, so a change to that text has to be made there too.
const char kErrorBanner[] = "*** ERROR ****************************************************:";
const char kWarningBanner[] = "*** WARNING **************************************************:";

// Returns the lines without their newlines; a file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Opens a fresh log in the test's temporary folder and puts the log device back to no file after.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file per test: ctest runs the tests of this file in parallel processes.
        m_path = ::testing::TempDir() + "editor-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before a test opens the log and can show that it gets replaced.
        std::ofstream(m_path) << "an older log\n";
        ResetOutputDevice();
    }
    void TearDown() override
    {
        // The log device outlives the test, so it has to let go of the file here. This comes
        // before the removal because Windows does not normally delete a file that is still open.
        static_cast<OutputFileDevice*>(GetLogFileDevice())->Create(nullptr, false);
        std::remove(m_path.c_str());
    }
    std::string m_path;
};

TEST_F(LogFile, BannerLineByLineThenOneLinePerMessage)
{
    OpenLogFile(m_path.c_str());
    LogPrint("WARNING: Failed to load model file <%s>", "models\\rock.zmf");
    // The log is still open at this point, so the test relies on a message having reached the file
    // by the time LogPrint returns. The header takes five lines, the last of them empty, and the
    // message is the sixth.
    const std::vector<std::string> lines = ReadLines(m_path);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], kDashes);
    // The day is matched as a space or digit followed by a digit, because __DATE__ pads days below
    // 10 with a space.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"( Quorin Editor v0\.01, (Release|Debug) build \( [A-Z][a-z]{2} [ 0-9]\d \d{4}, \d\d:\d\d:\d\d \))")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"( File created on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})")))
        << lines[2];
    EXPECT_EQ(lines[3], kDashes);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "WARNING: Failed to load model file <models\\rock.zmf>");

    // Read in binary so that line ends are not translated: the file must end in a bare "\n", with
    // no carriage return before it.
    std::ifstream raw(m_path, std::ios::binary);
    std::stringstream all;
    all << raw.rdbuf();
    const std::string text = all.str();
    EXPECT_EQ(text.substr(text.size() - 2), ">\n");
    EXPECT_EQ(text.find("older"), std::string::npos);
}

TEST_F(LogFile, AssertionWritesBannerAndGoesOn)
{
    OpenLogFile(m_path.c_str());
    int after = 0;
    // The condition is false on purpose. Outside throw mode the macro only reports, and the
    // assignment after it must still run. Five header lines, the banner and the assertion text
    // make seven.
    ZINT_ASSERT(after == 1);
    after = 2;
    const std::vector<std::string> lines = ReadLines(m_path);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], kErrorBanner);
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(Assertion failed! \(after == 1\) -> File \( .*ReportTest\.cpp \), Line \( \d+ \))")))
        << lines[6];
    EXPECT_EQ(after, 2);
}

TEST_F(LogFile, CollectorTakesMessagesWhileCurrent)
{
    OpenLogFile(m_path.c_str());
    OutputDevice* saved = GetOutputDevice();
    CollectDevice collector;
    SetOutputDevice(&collector);
    LogPrint("to the collector %d", 1);
    SetOutputDevice(saved);
    LogPrint("to the log");
    EXPECT_EQ(collector.lines, std::vector<std::string>{"to the collector 1"});
    const std::vector<std::string> lines = ReadLines(m_path);
    EXPECT_EQ(lines.back(), "to the log");
    // Five header lines and one message: the text sent to the collector did not reach the file as
    // well.
    EXPECT_EQ(lines.size(), 6u);

    // No device is a valid state. ResetOutputDevice then makes the log device current again, and
    // the count of six shows that the message in between was dropped, not held back.
    SetOutputDevice(nullptr);
    LogPrint("nowhere");   // no device: nothing happens
    ResetOutputDevice();
    EXPECT_EQ(ReadLines(m_path).size(), 6u);
}

// Before the log is open, or when it cannot be created, a message must not recurse through the log
// device's own report; the nested report goes to stderr and the program goes on.
TEST_F(LogFile, MissingLogFileDoesNotRecurse)
{
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    testing::internal::CaptureStderr();
    LogPrint("before the log is open");
    std::string err = testing::internal::GetCapturedStderr();
    // LogPrint makes one device write, so exactly one nested assertion is expected; a count above
    // one would mean the report went back through the log device.
    EXPECT_EQ(count(err, "Assertion failed! (mstrFile)"), 1) << err;
    EXPECT_EQ(count(err, kErrorBanner), 1);

    testing::internal::CaptureStderr();
    ReportError("an error before the log is open: %d", 5);   // banner and message: two nested reports
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "Assertion failed! (mstrFile)"), 2) << err;
    // The folder does not exist, so the file cannot be created and the device is left with a null
    // file. Later messages must cope with that just as they do before the log is opened.
    OpenLogFile((::testing::TempDir() + "no-such-dir/sub/editor.log").c_str());
    EXPECT_EQ(static_cast<OutputFileDevice*>(GetLogFileDevice())->GetFile(), nullptr);
    LogPrint("still no file");
    SetThrowOnError(1);
    EXPECT_THROW(ReportError("thrown %s", "anyway"), EditorException);
    // The setting is global; left on, it would make later reports in this process throw.
    SetThrowOnError(0);
}

TEST(Report, ThrowModeThrowsTheFormattedTextCutTo767)
{
    ScopedCollect collect;
    SetThrowOnError(1);
    const std::string long1000(1000, 'x');
    try {
        ReportError("%s", long1000.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const EditorException& e) {
        // Only the exception's text is cut to 767 characters. The device receives all 1000, as the
        // check of lines[1] below shows.
        EXPECT_EQ(std::string(e.what()), long1000.substr(0, 767));
        EditorException copy(e);
        EXPECT_STREQ(copy.what(), e.what());
    }
    try {
        ZINT_ASSERT(1 + 1 == 3);
        ADD_FAILURE() << "no exception";
    } catch (const EditorException& e) {
        EXPECT_TRUE(std::regex_match(e.what(), std::regex(R"(Assertion failed! \(1 \+ 1 == 3\) -> File \( .* \), Line \( \d+ \))")))
            << e.what();
    }
    // Switched off before the ASSERT below, which leaves the test at once on failure and would
    // otherwise leave throw mode on.
    SetThrowOnError(0);
    // Two reports, each a banner line and a message line.
    ASSERT_EQ(collect.device.lines.size(), 4u);   // both reports were written before throwing
    EXPECT_EQ(collect.device.lines[0], kErrorBanner);
    EXPECT_EQ(collect.device.lines[1], long1000);
    EXPECT_NO_THROW(ReportError("off again"));
}

TEST(Report, LongMessagesAreCutToTheDeviceBuffer)
{
    ScopedCollect collect;
    const std::string huge(20000, 'y');
    LogPrint("%s", huge.c_str());
    ASSERT_EQ(collect.device.lines.size(), 1u);
    // One byte of the device's buffer goes to the terminator, so kBufferSize - 1 characters
    // remain.
    EXPECT_EQ(collect.device.lines[0], huge.substr(0, OutputDevice::kBufferSize - 1));
    // A null text or format is ignored and adds no line, not even an empty one.
    collect.device.Printf(nullptr);
    collect.device.Print(nullptr);
    EXPECT_EQ(collect.device.lines.size(), 1u);
}

TEST(Report, WarningShowsBoxAndBeeps)
{
    ScopedCollect collect;
    // Takes the place of the real message box, which would wait for someone to close it.
    ScopedMessageBoxRecorder boxes;
    ReportWarning("RenderServer::ResetDevice() failed");
    EXPECT_EQ(collect.device.lines,
              (std::vector<std::string>{kWarningBanner, "RenderServer::ResetDevice() failed"}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error:");
    EXPECT_EQ(boxes.boxes[0].text, "RenderServer::ResetDevice() failed");
    EXPECT_EQ(boxes.boxes[0].style, unsigned(MB_ICONEXCLAMATION | MB_SYSTEMMODAL));
    EXPECT_EQ(boxes.beeps, std::vector<unsigned>{0xFFFFFFFFu});

    // Needs no reset: the collector's destructor restores the device it saved, whatever is current
    // by then.
    SetOutputDevice(nullptr);   // no device: still the box and the beep
    ReportWarning("again");
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.beeps.size(), 2u);
}

} // namespace

// The export log: the message list and its growth, the collection switch, the fatal flag, the log
// file and the "Errors & warnings:" list.
#include "ExportFixture.h"

#include "Platform/win32/tests/TempFolder.h"

#include <fstream>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

class ExportLog : public ExportTest {};

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace

TEST_F(ExportLog, NoWarningsNoList)
{
    ShowErrorList();
    EXPECT_EQ(GetErrorListDialog(), nullptr);
    ExportWarning("WARNING: %s", "one");
    ShowErrorList();
    ASSERT_NE(GetErrorListDialog(), nullptr);
    EXPECT_EQ(GetErrorListDialog()->GetWindowText(), "Errors & warnings:");
    // The list keeps its own copies.
    ClearMessageList();
    EXPECT_EQ(GetErrorListDialog()->Lines(), std::vector<std::string>{"WARNING: one"});
    GetErrorListDialog()->PressButton(IDOK);
    EXPECT_EQ(GetErrorListDialog(), nullptr) << "Close ends the list";
}

TEST_F(ExportLog, CollectionOffStillMakesTheExportFail)
{
    SetWarningCollection(false);
    ExportFatal("Broken %d", 7);
    ExportWarning("quiet");
    EXPECT_TRUE(IsExportFatal());
    EXPECT_TRUE(ExportMessages().empty());
    SetWarningCollection(true);
    ExportFatal("Broken %d", 8);
    EXPECT_EQ(ExportMessages(), std::vector<std::string>{"Fatal Error: Broken 8"});
}

TEST_F(ExportLog, TheListGrowsAThousandAtATime)
{
    ExportWarning("first");
    EXPECT_EQ(ExportMessageCapacity(), 1000u);
    for (int i = 1; i < 1001; ++i)
        ExportWarning("line %d", i);
    EXPECT_EQ(ExportMessageCapacity(), 2000u);
    ShowErrorList();
    const std::vector<std::string> lines = GetErrorListDialog()->Lines();
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "line 1");
    EXPECT_EQ(lines[1000], "line 1000");
    ClearMessageList();
    EXPECT_EQ(ExportMessageCapacity(), 0u);
    ExportWarning("again");
    EXPECT_EQ(ExportMessageCapacity(), 1000u);
}

TEST_F(ExportLog, TheLogFileStaysOnceMade)
{
    const std::string log = Path("export.log");
    ExportWarning("before any log");
    CreateExportLog(log.c_str());
    ExportWarning("first %s", "export");
    ClearMessageList();
    // A later export without logging still appends to the remembered file.
    ExportWarning("second export");
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"-- ZMF Export Log -------------------------------------------------------",
                                                     "first export", "second export"}));
    // An export with logging on starts it anew.
    CreateExportLog(log.c_str());
    EXPECT_EQ(Lines(log).size(), 1u);
    EXPECT_EQ(Lines(log)[0].size(), 73u);
    // A log that cannot be made is said at once; the export goes on without it.
    CreateExportLog(Path("no/such/folder/x.log").c_str());
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].caption, "Zint model export:");
    EXPECT_NE(MessageBoxes()[0].text.find("Can't create log file"), std::string::npos);
    ExportWarning("lost");
    CloseExportLog();
    EXPECT_TRUE(ExportLogPath().empty());
}

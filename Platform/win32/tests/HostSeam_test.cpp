// The host seam: which steps fail, what counts as a step, and the safe save walked through every
// failing step.
#include "Platform/win32/HostFile.h"
#include "Platform/win32/HostSeam.h"
#include "Platform/win32/SafeSave.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using Zint::HostSeamCount;
using Zint::HostSeamFail;
using Zint::HostSeamReset;
using Zint::HostSeamStep;
using Zint::HostStep;

class HostSeamTest : public ::testing::Test {
protected:
    void SetUp() override { HostSeamReset(); }
    void TearDown() override { HostSeamReset(); }
};

TEST_F(HostSeamTest, ArmedStepsFailAndOthersPass)
{
    struct Case {
        uint64_t nth, count;
        const char* outcome; // steps 1..8: '.' passes, 'x' fails
    };
    const Case cases[] = {
        {0, 1, "........"}, // never armed
        {1, 1, "x......."},
        {3, 1, "..x....."},
        {3, 2, "..xx...."},
        {5, 0, "....xxxx"}, // from the 5th on
        {8, 1, ".......x"},
        {9, 1, "........"},
    };
    for (const Case& c : cases) {
        HostSeamReset();
        if (c.nth)
            HostSeamFail(HostStep::Write, c.nth, c.count);
        std::string got;
        for (int i = 0; i < 8; ++i)
            got += HostSeamStep(HostStep::Write) ? '.' : 'x';
        EXPECT_EQ(got, c.outcome) << c.nth << "+" << c.count;
        EXPECT_EQ(HostSeamCount(HostStep::Write), 8u);
        EXPECT_EQ(HostSeamCount(HostStep::OpenForWrite), 0u); // kinds are counted apart
    }
}

TEST_F(HostSeamTest, WritesOpensForWriteRenamesAndCutsAreSteps)
{
    Zint::Test::TempFolder dir("zint_seam");
    const std::string a = dir / "a.bin", b = dir / "b.bin";
    FILE* f = Zint::HostOpen(a.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Zint::HostWrite(f, "12345", 5), 5u);
    EXPECT_TRUE(Zint::HostSync(f));
    EXPECT_TRUE(Zint::HostTruncate(f, 3));
    std::fclose(f);
    EXPECT_TRUE(Zint::HostRename(a.c_str(), b.c_str()));
    f = Zint::HostOpen(b.c_str(), "rb"); // reading is no step
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(HostSeamCount(HostStep::OpenForWrite), 1u);
    EXPECT_EQ(HostSeamCount(HostStep::Write), 4u);

    // A failing open creates nothing; a failing write writes nothing.
    HostSeamReset();
    HostSeamFail(HostStep::OpenForWrite, 1);
    EXPECT_EQ(Zint::HostOpen(a.c_str(), "wb"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(a));
    FILE* second = Zint::HostCreateExclusive(a.c_str(), "wb"); // only the first open fails
    EXPECT_NE(second, nullptr);
    if (second)
        std::fclose(second);
    HostSeamFail(HostStep::Write, HostSeamCount(HostStep::Write) + 1);
    f = Zint::HostOpen(b.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Zint::HostWrite(f, "zz", 2), 0u);
    std::fclose(f);
    EXPECT_EQ(Zint::Test::ReadFileBytes(b), "123");
}

TEST_F(HostSeamTest, ASafeSaveThatFailsAtAnyStepKeepsTheOldFile)
{
    Zint::Test::TempFolder dir("zint_seam");
    const std::string path = dir / "saved.txt";
    const std::string old = "old contents", fresh = "new contents, longer than the old ones";
    Zint::Test::WriteFileBytes(path, old);
    ASSERT_TRUE(Zint::SafeSaveBytes(path, fresh.data(), fresh.size()));
    const uint64_t writes = HostSeamCount(HostStep::Write), opens = HostSeamCount(HostStep::OpenForWrite);
    ASSERT_GE(writes, 3u); // the write, the sync and the rename
    for (HostStep kind : {HostStep::Write, HostStep::OpenForWrite})
        for (uint64_t n = 1; n <= (kind == HostStep::Write ? writes : opens); ++n) {
            Zint::Test::WriteFileBytes(path, old);
            HostSeamReset();
            HostSeamFail(kind, n, 0);
            EXPECT_FALSE(Zint::SafeSaveBytes(path, fresh.data(), fresh.size())) << n;
            HostSeamReset();
            EXPECT_EQ(Zint::Test::ReadFileBytes(path), old) << n;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << n; // no temporary left
        }
    // A full device is written directly, and its failure reported.
    EXPECT_FALSE(Zint::SafeSaveBytes("/dev/full", fresh.data(), fresh.size()));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// A save written in pieces, each piece's device write started at once and an early byte patched
// later: the file is the bytes in order with the patch; any failing step keeps the old file.
TEST_F(HostSeamTest, ASaveWrittenInPiecesWithAPatchKeepsTheOldFileAtAnyFailingStep)
{
    Zint::Test::TempFolder dir("zint_seam");
    const std::string path = dir / "pieces.bin";
    const std::string old = "old contents";
    const auto save = [&] {
        Zint::SafeSaveFile f;
        if (!f.Open(path))
            return false;
        f.Write("size????", 8);
        f.StartDeviceWrite();
        f.Write("-body-", 6);
        f.StartDeviceWrite();
        f.WriteAt(4, "0014", 4);
        f.Write("end", 3);
        return f.Commit();
    };
    Zint::Test::WriteFileBytes(path, old);
    ASSERT_TRUE(save());
    EXPECT_EQ(Zint::Test::ReadFileBytes(path), "size0014-body-end");
    const uint64_t writes = HostSeamCount(HostStep::Write);
    ASSERT_GE(writes, 6u);   // three writes, the patch, the sync and the rename
    for (uint64_t n = 1; n <= writes; ++n) {
        Zint::Test::WriteFileBytes(path, old);
        HostSeamReset();
        HostSeamFail(HostStep::Write, n, 0);
        EXPECT_FALSE(save()) << n;
        HostSeamReset();
        EXPECT_EQ(Zint::Test::ReadFileBytes(path), old) << n;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << n;
    }
    // A patch past what was written fails the save.
    Zint::SafeSaveFile f;
    ASSERT_TRUE(f.Open(path));
    f.Write("abc", 3);
    EXPECT_FALSE(f.WriteAt(2, "xy", 2));
    EXPECT_FALSE(f.Commit());
    EXPECT_EQ(Zint::Test::ReadFileBytes(path), old);
}

// A failed save keeps the system's reason for its message; a save that works clears it.
TEST_F(HostSeamTest, AFailedSaveKnowsWhyInTheSystemsWords)
{
    Zint::Test::TempFolder dir("zint_seam");
    const std::string readOnly = dir / "locked";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        std::string path;
        const char* reason;
        bool seam;
    } const cases[] = {
        {dir / "no/such/folder/x.bin", "No such file or directory", false},
        {"/dev/full", "No space left on device", false},
        {dir.path.string(), "Is a directory", false},
        {dir / "seam.bin", "No space left on device", true},   // the seam's failed write is a full disk
        {readOnly + "/x.bin", "Permission denied", false},
    };
    for (const Case& c : cases) {
        if (std::string(c.reason) == "Permission denied" && geteuid() == 0)
            continue;   // root writes into a read-only folder
        SCOPED_TRACE(c.path);
        if (c.seam)
            HostSeamFail(HostStep::Write, HostSeamCount(HostStep::Write) + 1, 0);
        EXPECT_FALSE(Zint::SafeSaveBytes(c.path, "data", 4));
        HostSeamReset();
        EXPECT_EQ(Zint::LastSaveError(), c.reason);
        EXPECT_EQ(Zint::SaveFailureText("Failed to save", c.path), "Failed to save: " + c.path + ": " + c.reason);
    }
    EXPECT_TRUE(Zint::SafeSaveBytes(dir / "fine.bin", "data", 4));
    EXPECT_EQ(Zint::LastSaveError(), "");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

TEST_F(HostSeamTest, FilesSavedTogetherAreAllReplacedOrNoneAtAnyFailingStep)
{
    Zint::Test::TempFolder dir("zint_seam");
    const std::string data = dir / "level.bin", side = dir / "level.bin.meta", fresh = dir / "new.bin";
    const std::string oldData = "old data", oldSide = "old side", newData = "new data, longer", newSide = "new side";
    const auto save = [&] {
        const Zint::SafeSaveItem items[] = {{data, newData.data(), newData.size()},
                                            {side, newSide.data(), newSide.size()},
                                            {fresh, "x", 1}};   // a destination that did not exist
        return Zint::SafeSaveBytesTogether(items);
    };
    const auto reset = [&] {
        Zint::Test::WriteFileBytes(data, oldData);
        Zint::Test::WriteFileBytes(side, oldSide);
        std::filesystem::remove(fresh);
    };
    reset();
    ASSERT_TRUE(save());
    EXPECT_EQ(Zint::Test::ReadFileBytes(data), newData);
    EXPECT_EQ(Zint::Test::ReadFileBytes(side), newSide);
    EXPECT_EQ(Zint::Test::ReadFileBytes(fresh), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3);   // no backups left
    const uint64_t writes = HostSeamCount(HostStep::Write), opens = HostSeamCount(HostStep::OpenForWrite);
    ASSERT_GE(writes, 9u);   // three writes, syncs and renames
    for (HostStep kind : {HostStep::Write, HostStep::OpenForWrite})
        for (uint64_t n = 1; n <= (kind == HostStep::Write ? writes : opens); ++n) {
            reset();
            HostSeamReset();
            HostSeamFail(kind, n);   // only step n: the renames before it went through
            EXPECT_FALSE(save()) << n;
            HostSeamReset();
            EXPECT_EQ(Zint::Test::ReadFileBytes(data), oldData) << n;
            EXPECT_EQ(Zint::Test::ReadFileBytes(side), oldSide) << n;
            EXPECT_FALSE(std::filesystem::exists(fresh)) << n;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << n;
        }
}

} // namespace

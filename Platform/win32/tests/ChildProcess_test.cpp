// Waiting for a child process: it returns as soon as the child ends, with its exit code, and returns
// still-active at the time limit of one that runs on.
#include "Platform/win32/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Zint {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ChildProcess, WaitForExitEndsWithTheChildOrAtItsLimit)
{
    ChildProcess quick;
    ASSERT_TRUE(quick.Start("/bin/sh", {"-c", "exit 3"}, ""));
    const auto start = Clock::now();
    EXPECT_EQ(quick.WaitForExit(10000), 3);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the wait did not end with the child";

    ChildProcess slow;
    ASSERT_TRUE(slow.Start("/bin/sh", {"-c", "exec sleep 30"}, ""));
    const auto before = Clock::now();
    EXPECT_EQ(slow.WaitForExit(50), ChildProcess::kStillActive);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(40));
    slow.Kill();
    EXPECT_EQ(slow.WaitForExit(50), 128 + 9);
}

} // namespace
} // namespace Zint

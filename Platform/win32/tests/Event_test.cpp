// Events: auto-reset and manual-reset waits, several events at once with the first set one winning,
// time-outs, a set from another thread waking a waiter, and telling that a waiter is blocked.
#include "Platform/win32/Event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Zint;

TEST(Events, ResetKindsAndTheFirstSetOneWins)
{
    Event automatic, manual(true), other;
    EXPECT_FALSE(automatic.Wait(0));
    automatic.Set();
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.IsSet()) << "an auto-reset event is taken by the wait";
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.IsSet()) << "a manual-reset event stays set";
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    Event* all[] = {&automatic, &manual, &other};
    EXPECT_EQ(WaitForEvents(all, 3, 10), -1) << "none set within the time";
    other.Set();
    automatic.Set();
    EXPECT_EQ(WaitForEvents(all, 3, 0), 0);
    EXPECT_EQ(WaitForEvents(all, 3, 0), 2);
    EXPECT_EQ(WaitForEvents(all, 3, 0), -1);
    EXPECT_EQ(WaitForEvents(nullptr, 3, 0), -1);
    EXPECT_EQ(WaitForEvents(all, 0, 0), -1);
}

TEST(Events, ASetFromAnotherThreadWakesTheWaiter)
{
    Event go, done;
    std::thread worker([&] {
        Event* both[] = {&go, &done};
        const int first = WaitForEvents(both, 2);
        EXPECT_EQ(first, 0);
        done.Set();
    });
    ASSERT_TRUE(WaitUntilWaitedOn(go, 10000)) << "the worker blocks on its events";
    go.Set();
    EXPECT_TRUE(done.Wait(10000));
    worker.join();
    EXPECT_FALSE(WaitUntilWaitedOn(go, 10)) << "nobody waits any more";
}

/*
 * Checks that an event keeps one wake-up however often it is set, that a successful wait uses it
 * up, and that WaitAny reports the signalled event by its place in the list.
 */
#include "platform/CAutoEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(AutoEvent, SeveralSetsWhileNobodyWaitsWakeOnce)
{
    CAutoEvent e;
    e.Set();
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(AutoEvent, WaitAnyReturnsTheFirstSignalledInListOrderAndConsumesOnlyIt)
{
    CAutoEvent stop, frame;
    frame.Set();
    stop.Set();
    // Stop was set last yet wins: list order decides, not the order of Set.
    EXPECT_EQ(CAutoEvent::WaitAny({&stop, &frame}, 0), 0);
    EXPECT_TRUE(frame.IsSet());
    EXPECT_EQ(CAutoEvent::WaitAny({&stop, &frame}, 0), 1);
    EXPECT_EQ(CAutoEvent::WaitAny({&stop, &frame}, 10), CAutoEvent::WAIT_TIMEOUT_INDEX);
}

TEST(AutoEvent, SetFromAnotherThreadWakesAWaiter)
{
    CAutoEvent a, b;
    std::atomic<int> got{-2};
    std::thread waiter([&] { got = CAutoEvent::WaitAny({&a, &b}); });
    b.Set();
    waiter.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_FALSE(b.IsSet());
}

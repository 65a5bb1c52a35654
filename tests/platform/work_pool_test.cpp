// The sleeping worker pool behind the display pipeline and the fusion.
#include "platform/CWorkPool.h"

#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST(WorkPool, EveryPartRunsOnceOnAtMostTheWidth)
{
    CWorkPool pool(3);
    struct Case {
        int parts, width;
    } cases[] = {{0, 4}, {1, 4}, {2, 1}, {7, 2}, {64, 4}, {64, 16}, {1000, 3}};
    for (const Case& c : cases) {
        // Which thread takes which part differs from run to run, so each case is repeated to give
        // other interleavings a chance.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(c.parts));
            std::mutex lock;
            std::set<std::thread::id> threads;
            pool.ForParts(c.parts, c.width, [&](int part) {
                ++runs[static_cast<size_t>(part)];
                // The counters are atomic, but a std::set is not made for inserts from several
                // threads at once.
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            });
            for (int i = 0; i < c.parts; ++i)
                ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << c.parts << " parts, part " << i;
            // The caller works too, so 3 helpers with width 16 allow 4 threads. The outer max
            // covers a limit below 1.
            EXPECT_LE(static_cast<int>(threads.size()), std::max(1, std::min(c.width, pool.Helpers() + 1)));
        }
    }
}

TEST(WorkPool, CallersFromSeveralThreadsAllFinish)
{
    // A caller that finds the pool busy does its parts itself.
    CWorkPool pool(2);
    std::atomic<long> sum{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                pool.ForParts(10, 3, [&](int part) { sum += part; });
        });
    for (std::thread& t : callers)
        t.join();
    // Parts 0 to 9 add up to 45, and 4 callers make 200 calls each: 36000. A part lost or run
    // twice would change the sum.
    EXPECT_EQ(sum.load(), 4L * 200 * 45);
}

TEST(WorkPool, NoHelpersRunsEverythingOnTheCaller)
{
    CWorkPool pool(0);
    const auto self = std::this_thread::get_id();
    // A plain int is enough because every part is expected on this thread.
    int ran = 0;
    pool.ForParts(5, 8, [&](int) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        ++ran;
    });
    EXPECT_EQ(ran, 5);
}

namespace {
constexpr int ROWS_PER_PART = 2048;

// One job as the display pipeline runs them: the closure and the results
// live in this frame, which the next call reuses. The parts are long enough
// for the helper to take some.
std::vector<int> Rows(CWorkPool& pool, int parts, int offset)
{
    std::vector<int> out(static_cast<size_t>(parts) * ROWS_PER_PART, -1);
    int* const rows = out.data();
    pool.ForParts(parts, 2, [rows, offset](int part) {
        for (int i = part * ROWS_PER_PART; i < (part + 1) * ROWS_PER_PART; ++i)
            rows[i] = i + offset;
    });
    return out;
}
}

TEST(WorkPool, PlainWritesOfThePartsAreVisibleWhenTheCallReturns)
{
    // No atomics in the parts: the pool's own hand-over must publish them
    // (ThreadSanitizer checks it in its build).
    CWorkPool pool(1);
    for (int round = 0; round < 200; ++round) {
        const std::vector<int> got = Rows(pool, 2 + round % 7, round);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], static_cast<int>(i) + round) << "round " << round;
    }
}

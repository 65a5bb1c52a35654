// The row splitter behind the fusion's threads.
#include "compose/CParallelRows.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <vector>

TEST(ParallelRows, VisitsEveryRowOnceInPartsOfAtLeastTheMinimum)
{
    // The cases cover empty and reversed ranges, ranges shorter than the minimum, a long range,
    // starts other than zero and a minimum of 0.
    struct Case {
        int begin, end, minRows;
    } cases[] = {{0, 0, 8}, {5, 3, 8}, {0, 1, 8}, {0, 7, 8}, {0, 1536, 32}, {10, 1000, 1}, {-20, 20, 3}, {0, 100, 0}};
    for (const Case& c : cases) {
        const int rows = std::max(0, c.end - c.begin);
        // Atomic because parts may run at the same time. Slots count from begin, so row -20 of the
        // range -20..20 uses slot 0.
        std::vector<std::atomic<int>> visits(static_cast<size_t>(rows));
        std::mutex lock;
        std::vector<std::pair<int, int>> parts;
        CParallelRows::Run(c.begin, c.end, c.minRows, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                ++visits[static_cast<size_t>(y - c.begin)];
            std::lock_guard<std::mutex> guard(lock);
            parts.emplace_back(first, last);
        });
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(visits[static_cast<size_t>(y)].load(), 1) << "row " << c.begin + y;
        if (rows == 0)
            continue;
        for (auto [first, last] : parts) {
            EXPECT_LT(first, last);
            // Seven rows with a minimum of 8 can only come as one short part, so the minimum binds
            // only when the range was split.
            if (parts.size() > 1) {
                EXPECT_GE(last - first, c.minRows) << c.begin << ".." << c.end;
            }
        }
    }
}

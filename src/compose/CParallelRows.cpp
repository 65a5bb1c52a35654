/*
 * Cuts a row range into nearly equal parts, runs the first on the calling thread and the others on
 * new threads, and joins them before returning.
 */
#include "compose/CParallelRows.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

void CParallelRows::Run(int begin, int end, int minRows, const std::function<void(int, int)>& body)
{
    const long long rows = static_cast<long long>(end) - begin;
    if (rows <= 0)
        return;
    const long long cores = std::max(1u, std::thread::hardware_concurrency());
    // 200 rows with minRows 64 on 8 cores give 200 / 64 = 3 parts: 0-66, 66-133 and 133-200.
    const int parts = static_cast<int>(std::clamp(rows / std::max(1, minRows), 1LL, cores));
    auto first = [&](int k) { return static_cast<int>(begin + rows * k / parts); };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(parts));
    int k = 1;
    try {
        for (; k < parts; ++k)
            threads.emplace_back([&body, from = first(k), to = first(k + 1)] { body(from, to); });
    } catch (const std::system_error&) {
        // No more threads to be had: the remaining parts run here.
    }
    body(first(0), first(1));
    // k stopped at the first part that got no thread, so nothing is skipped or done twice.
    for (int rest = k; rest < parts; ++rest)
        body(first(rest), first(rest + 1));
    for (std::thread& t : threads)
        t.join();
}

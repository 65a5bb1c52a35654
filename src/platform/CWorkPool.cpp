/*
 * The caller and the woken helpers draw part numbers from one atomic counter until none are left,
 * so a faster thread takes more parts. Run publishes the job under m and raises generation; Work
 * joins it, and both call Take. Run waits for active to reach zero, so context may live on the
 * caller's stack.
 */
#include "platform/CWorkPool.h"

#include <algorithm>
#include <system_error>

CWorkPool::CWorkPool(int helpers)
{
    threads.reserve(static_cast<size_t>(std::max(0, helpers)));
    try {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer helpers: the callers do the rest.
    }
}

CWorkPool::~CWorkPool()
{
    {
        std::lock_guard lk(m);
        stop = true;
    }
    wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

void CWorkPool::Take()
{
    for (int part = next.fetch_add(1, std::memory_order_relaxed); part < jobParts;
         part = next.fetch_add(1, std::memory_order_relaxed))
        jobFn(jobContext, part);
}

void CWorkPool::Work()
{
    unsigned long seen = 0;
    std::unique_lock lk(m);
    for (;;) {
        // Comparing generation with seen lets a helper join each job at most once.
        wake.wait(lk, [&] { return stop || (generation != seen && wanted > 0); });
        if (stop)
            return;
        seen = generation;
        --wanted;
        ++active;
        lk.unlock();
        Take();
        lk.lock();
        if (--active == 0)
            idle.notify_all();
    }
}

void CWorkPool::Run(int parts, int width, void (*fn)(void*, int), void* context)
{
    if (parts <= 0)
        return;
    // The caller counts towards width: width 4, 3 parts and 8 helpers give min(3, 2, 8) = 2.
    const int helpers = std::min({width - 1, parts - 1, Helpers()});
    std::unique_lock run(runMutex, std::defer_lock);
    if (helpers <= 0 || !run.try_lock()) {
        for (int part = 0; part < parts; ++part)
            fn(context, part);
        return;
    }
    {
        std::lock_guard lk(m);
        jobFn = fn;
        jobContext = context;
        jobParts = parts;
        next.store(0, std::memory_order_relaxed);
        wanted = helpers;
        ++generation;
    }
    if (helpers == 1)
        wake.notify_one();
    else
        wake.notify_all();
    Take();
    std::unique_lock lk(m);
    // Helpers that have not woken yet find nothing left: they stay out.
    wanted = 0;
    idle.wait(lk, [&] { return active == 0; });
}

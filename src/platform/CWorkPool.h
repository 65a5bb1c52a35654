#pragma once
// A fixed set of worker threads that sleep until given parts of one job.
// Threads are made once, not per call, and wait on a condition variable
// rather than spinning, so a short job costs its work plus one wake-up.
// One job runs at a time per pool; a caller that finds the pool busy runs
// its parts itself.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CWorkPool {
public:
    // helpers: worker threads besides the caller (fewer when the system
    // refuses to make more).
    explicit CWorkPool(int helpers);
    ~CWorkPool();
    CWorkPool(const CWorkPool&) = delete;
    CWorkPool& operator=(const CWorkPool&) = delete;

    // Calls fn(context, part) once for every part in [0, parts), on at most
    // width threads including the caller; returns when all have returned.
    // fn must not throw.
    void Run(int parts, int width, void (*fn)(void* context, int part), void* context);

    // The same for a callable taking the part index.
    template <typename Fn>
    void ForParts(int parts, int width, Fn&& fn)
    {
        using F = std::remove_reference_t<Fn>;
        Run(parts, width, [](void* c, int part) { (*static_cast<F*>(c))(part); }, &fn);
    }

    int Helpers() const { return static_cast<int>(threads.size()); }

private:
    void Work();
    void Take();

    std::vector<std::thread> threads;
    std::mutex runMutex;  // one job at a time
    std::mutex m;
    std::condition_variable wake, idle;
    bool stop = false;
    unsigned long generation = 0;
    int wanted = 0;  // helpers still to join the current job
    int active = 0;  // helpers inside it
    void (*jobFn)(void*, int) = nullptr;
    void* jobContext = nullptr;
    int jobParts = 0;
    std::atomic<int> next{0};
};

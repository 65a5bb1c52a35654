#pragma once
// Auto-reset event: Set wakes one waiter (or the next one to wait) and the
// event resets itself as that waiter passes.
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <vector>

class CAutoEvent {
public:
    static constexpr int WAIT_TIMEOUT_INDEX = -1;
    static constexpr long INFINITE_MS = -1;

    void Set();
    void Reset();
    bool IsSet() const;
    // Returns true when the event was signalled (and consumes it).
    bool Wait(long timeoutMs = INFINITE_MS);

    // Waits until one of the events is signalled; returns the index of the
    // first signalled one in list order (consuming only that one), or
    // WAIT_TIMEOUT_INDEX on timeout.
    static int WaitAny(const std::vector<CAutoEvent*>& events, long timeoutMs = INFINITE_MS);

private:
    // All events share one mutex and condition so that a wait on several
    // events sees every Set.
    static std::mutex& Mutex();
    static std::condition_variable& Condition();
    bool signalled = false;
};

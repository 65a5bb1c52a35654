/*
 * Implements auto-reset events on one process-wide mutex and condition variable. Set raises a flag
 * and wakes the waiters; WaitAny finds the first raised flag in its list and lowers it under the
 * same lock, so one Set lets one waiter through. Repeated Sets before a wait count as one.
 */
#include "platform/CAutoEvent.h"

std::mutex& CAutoEvent::Mutex()
{
    static std::mutex m;
    return m;
}

std::condition_variable& CAutoEvent::Condition()
{
    static std::condition_variable c;
    return c;
}

void CAutoEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(Mutex());
        signalled = true;
    }
    // Waiters for different events share the condition, so notify_one could wake a thread waiting
    // for another event and leave the right one asleep.
    Condition().notify_all();
}

void CAutoEvent::Reset()
{
    std::lock_guard<std::mutex> lock(Mutex());
    signalled = false;
}

bool CAutoEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(Mutex());
    return signalled;
}

bool CAutoEvent::Wait(long timeoutMs)
{
    return WaitAny({this}, timeoutMs) == 0;
}

int CAutoEvent::WaitAny(const std::vector<CAutoEvent*>& events, long timeoutMs)
{
    std::unique_lock<std::mutex> lock(Mutex());
    int found = WAIT_TIMEOUT_INDEX;
    // Runs with the lock held, before sleeping and after each wake-up, so an earlier Set is not
    // missed and a timeout of 0 merely polls.
    auto ready = [&] {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->signalled) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    if (timeoutMs < 0)
        Condition().wait(lock, ready);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not intercept pthread_cond_clockwait, which a
    // steady-clock wait uses, and then reports false races on everything the
    // event hands over; the system-clock wait it does see.
    else if (!Condition().wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs),
                                     ready))
        return WAIT_TIMEOUT_INDEX;
#else
    else if (!Condition().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return WAIT_TIMEOUT_INDEX;
#endif
    events[found]->signalled = false;
    return found;
}

/*
 * Keeps the progress state under a lock and tells the listener about changes. Each report copies
 * the state while locked and passes the copy to Changed after unlocking, so a listener may call
 * Read without deadlock. Cancel only sets a flag, which the work has to poll.
 */
#include "platform/CProgress.h"

void CProgress::SetStage(const QString& stage, int total)
{
    State now;
    {
        std::lock_guard<std::mutex> g(lock);
        state.stage = stage;
        state.total = total < 0 ? 0 : total;
        state.done = 0;
        // Lets a reader tell two stages with the same text apart. The cancelled flag is left
        // alone, so a request carries over into later stages.
        ++state.stageNumber;
        now = state;
    }
    Changed(now);
}

void CProgress::SetDone(int done) { Advance(done, false); }

void CProgress::Step() { Advance(1, true); }

void CProgress::Advance(int done, bool relative)
{
    State now;
    {
        std::lock_guard<std::mutex> g(lock);
        if (relative)
            done += state.done;
        if (done < 0)
            done = 0;
        // With a total of 10, a Step from 10 is cut back to 10 and reports nothing. A total of 0
        // sets no upper limit.
        if (state.total > 0 && done > state.total)
            done = state.total;
        if (done == state.done)
            return;
        state.done = done;
        now = state;
    }
    Changed(now);
}

bool CProgress::Cancelled() const
{
    std::lock_guard<std::mutex> g(lock);
    return state.cancelled;
}

void CProgress::ThrowIfCancelled() const
{
    if (Cancelled())
        throw CProgressCancelled();
}

void CProgress::Cancel()
{
    if (!cancellable)
        return;
    std::lock_guard<std::mutex> g(lock);
    state.cancelled = true;
}

CProgress::State CProgress::Read() const
{
    std::lock_guard<std::mutex> g(lock);
    return state;
}

void CProgress::SetListener(std::function<void(const State&)> l)
{
    std::lock_guard<std::mutex> g(lock);
    listener = std::move(l);
}

void CProgress::Changed(const State& now)
{
    std::function<void(const State&)> l;
    {
        std::lock_guard<std::mutex> g(lock);
        l = listener;
    }
    if (l)
        l(now);
}

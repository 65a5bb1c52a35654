#pragma once
// How far a long piece of work is, and whether the operator asked it to stop.
// The work reports to it from any thread; one window (CProgressDlg) reads it.
// No widgets: the work's code knows nothing of how progress is shown.
#include <QString>

#include <functional>
#include <mutex>
#include <stdexcept>

// Thrown by CProgress::ThrowIfCancelled; RunBackgroundWork catches it.
class CProgressCancelled : public std::runtime_error {
public:
    CProgressCancelled() : std::runtime_error("cancelled") {}
};

class CProgress {
public:
    struct State {
        QString stage;   // what is being done, for the operator
        int done = 0;    // steps of the stage finished
        int total = 0;   // steps of the stage; 0 when they cannot be counted
        int stageNumber = 0;  // 1 for the first stage, and so on
        bool cancelled = false;
    };

    // cancellable: false for work that would lose data if stopped (saving,
    // finishing a recording); the window then offers no cancel button.
    explicit CProgress(bool cancellable = true) : cancellable(cancellable) {}
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // --- The work's side (any thread) ---
    // A new stage of total steps, none of them done.
    void SetStage(const QString& stage, int total = 0);
    void SetDone(int done);
    void Step();
    bool Cancelled() const;
    void ThrowIfCancelled() const;

    // --- The viewer's side ---
    bool Cancellable() const { return cancellable; }
    // Asks the work to stop; nothing for work that cannot be cancelled.
    void Cancel();
    State Read() const;
    // Called on the reporting thread after every change, outside the lock.
    void SetListener(std::function<void(const State&)> listener);

private:
    void Advance(int done, bool relative);
    void Changed(const State& now);

    const bool cancellable;
    mutable std::mutex lock;
    State state;
    std::function<void(const State&)> listener;
};

// The reports of work that may run with or without a progress.
inline void ProgressStage(CProgress* p, const QString& stage, int total = 0)
{
    if (p)
        p->SetStage(stage, total);
}
inline void ProgressDone(CProgress* p, int done)
{
    if (p)
        p->SetDone(done);
}
inline bool ProgressCancelled(const CProgress* p) { return p && p->Cancelled(); }

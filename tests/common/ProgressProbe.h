#pragma once
// Follows long work through the real progress window: a clock that moves
// only when told, every report the work makes, every showing of the
// window, and a stop at a chosen step where the test acts on the window.
#include "platform/CProgress.h"
#include "platform/ui/CProgressDlg.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class CManualClock : public CProgressClock {
public:
    qint64 NowMs() const override { return now.load(); }
    void Advance(qint64 ms) { now += ms; }
    std::atomic<qint64> now{0};
};

class CProgressProbe : public QObject {
public:
    // msPerStep: how far the clock moves with every step the work reports.
    explicit CProgressProbe(qint64 msPerStep = 0)
        : step(msPerStep), hooks(CProgressHooks{&clock, [this](CProgress& p) { Attach(p); }})
    {
        qApp->installEventFilter(this);
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, this, [this] { Act(); });
        poll.start();
    }
    ~CProgressProbe() override
    {
        qApp->removeEventFilter(this);
        Release();
    }

    // At the report whose done count is stopStep (in any stage whose text
    // contains stopStage, when given; 0 is a stage's start and needs one),
    // the work waits until the window is
    // shown and atStop (run on the UI thread with it) returns.
    void StopAt(int stopStep, std::function<void(CProgressDlg&)> action, const QString& stopStage = QString())
    {
        stopAt = stopStep;
        stageFilter = stopStage;
        atStop = std::move(action);
    }

    std::vector<CProgress::State> Reports() const
    {
        std::lock_guard<std::mutex> g(lock);
        return reports;
    }
    int shows = 0;           // times a progress window was shown
    bool stopped = false;    // the stop was reached and acted on
    CManualClock clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (qobject_cast<CProgressDlg*>(watched))
                ++shows;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Attach(CProgress& p)
    {
        p.SetListener([this](const CProgress::State& s) {
            bool wait = false;
            {
                std::lock_guard<std::mutex> g(lock);
                reports.push_back(s);
                clock.Advance(step);
                const bool stage = stageFilter.isEmpty() ? stopAt > 0 : s.stage.contains(stageFilter);
                if (!waiting && !released && stopAt >= 0 && s.done == stopAt && stage) {
                    // Far enough for the window, which then stops the work here.
                    clock.Advance(PROGRESS_DELAY_MS);
                    waiting = wait = true;
                }
            }
            if (wait) {
                std::unique_lock<std::mutex> g(lock);
                wake.wait_for(g, std::chrono::seconds(30), [this] { return released; });
            }
        });
    }
    // On the UI thread: once the work waits at the stop and the window is up.
    void Act()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            if (!waiting || released)
                return;
        }
        CProgressDlg* dlg = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible())
                dlg = d;
        if (!dlg)
            return;
        dlg->Update();
        if (atStop)
            atStop(*dlg);
        stopped = true;
        Release();
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(lock);
        released = true;
        wake.notify_all();
    }

    qint64 step;
    CScopedProgressHooks hooks;
    QTimer poll;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::vector<CProgress::State> reports;
    int stopAt = -1;
    QString stageFilter;
    std::function<void(CProgressDlg&)> atStop;
    bool waiting = false, released = false;
};

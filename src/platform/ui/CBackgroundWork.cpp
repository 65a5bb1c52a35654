/*
 * Runs a function on a worker thread while the calling thread turns a local event loop, so windows
 * keep painting although the call returns only when the work has ended. User input is held back
 * until the work has lasted long enough for a progress window; the loop is then restarted to
 * accept input. The outcome lies in locals shared with the worker, so it is read only after the
 * join.
 */
#include "platform/ui/CBackgroundWork.h"

#include "platform/CProgress.h"
#include "platform/ui/CProgressDlg.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <thread>

namespace {
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~CWaitCursor() { Release(); }
    // The progress window's button is pressed with the normal cursor.
    void Release()
    {
        // Qt stacks override cursors; the flag makes an early release and the destructor together
        // take off just one.
        if (held)
            QApplication::restoreOverrideCursor();
        held = false;
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool held = true;
};

class CSteadyClock : public CProgressClock {
public:
    CSteadyClock() { timer.start(); }
    qint64 NowMs() const override { return timer.elapsed(); }

private:
    QElapsedTimer timer;
};

// How often the progress window is brought up to date.
constexpr int POLL_MS = 40;
}

bool RunBackgroundWork(const std::function<void()>& work, QString* error)
{
    return RunBackgroundWork(work, nullptr, nullptr, QString(), error);
}

bool RunBackgroundWork(const std::function<void()>& work, CProgress* progress, QWidget* parent,
                       const QString& title, QString* error)
{
    CWaitCursor wait;
    const CProgressHooks hooks = CurrentProgressHooks();
    CSteadyClock steady;
    const CProgressClock& clock = hooks.clock ? *hooks.clock : steady;
    const qint64 start = clock.NowMs();
    if (progress && hooks.started)
        hooks.started(*progress);

    QEventLoop loop;
    std::atomic<bool> done{false};
    QString failure;
    bool ok = true;
    // An exception leaving a thread's function would end the process, so each one becomes a text
    // here. bad_alloc has to come before its base class std::exception.
    std::thread worker([&] {
        try {
            work();
        } catch (const CProgressCancelled&) {
            ok = false;
            failure = QStringLiteral("cancelled");
        } catch (const std::bad_alloc&) {
            ok = false;
            failure = QStringLiteral("not enough memory");
        } catch (const std::exception& e) {
            ok = false;
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            ok = false;
            failure = QStringLiteral("unknown error");
        }
        done.store(true);
        // Queued, so the quit is seen even if the loop has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    std::unique_ptr<CProgressDlg> window;
    QTimer poll;
    if (progress) {
        poll.setInterval(POLL_MS);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (window) {
                window->Update();
                return;
            }
            // Work that ends within PROGRESS_DELAY_MS never opens a window.
            if (done.load() || clock.NowMs() - start < PROGRESS_DELAY_MS)
                return;
            window = std::make_unique<CProgressDlg>(*progress, title, parent);
            wait.Release();
            window->show();
            loop.quit();  // again, now taking the window's input
        });
        poll.start();
    }
    // The flags hold for one exec() call, so input is let in by leaving the loop and entering it
    // again. done, not the quit, decides whether the wait is over.
    while (!done.load())
        loop.exec(window ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // After the join ok and failure can be read without a lock, and the worker no longer touches
    // loop.
    worker.join();
    poll.stop();
    window.reset();
    // A cancelled progress counts as failure even if the work returned normally, and replaces any
    // other reason.
    if (progress && progress->Cancelled()) {
        ok = false;
        failure = QStringLiteral("cancelled");
    }
    if (!ok && error)
        *error = failure;
    return ok;
}

/*
 * Runs a function on a worker thread while the calling thread spins a Qt event loop under a wait
 * cursor, so windows still repaint. An exception in the work becomes a false result and a text.
 */
#include "compose/ui/CBackgroundWork.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QPointer>
#include <atomic>
#include <exception>
#include <new>
#include <opencv2/core.hpp>
#include <thread>

namespace {
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
}

bool RunBackgroundWork(const std::function<void()>& work, QString* error)
{
    CWaitCursor wait;
    QEventLoop loop;
    std::atomic<bool> done{false};
    QString failure;
    // The worker writes ok and failure, and this thread reads them only after join, so they need
    // no lock.
    bool ok = true;
    std::thread worker([&] {
        try {
            work();
        } catch (const cv::Exception& e) {
            ok = false;
            failure = QString::fromStdString(e.what());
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
    // The flag decides, not the loop: if something else makes exec return early, the wait goes on.
    // User input is held back meanwhile, so no click can start other work.
    while (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (!ok && error)
        *error = failure;
    return ok;
}

// Long work started from a dialog runs on a worker thread while the dialog's
// own thread keeps handling events.
#include "ComposeDlgFixture.h"
#include "platform/ui/CBackgroundWork.h"
#include "compose/ui/CImageComposeDlg.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <future>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <thread>

// Checks that RunBackgroundWork runs its callable on another thread while the calling thread still
// handles events, that an exception comes back as a false result with a text, and that a dialog
// stays open while its own RunWork is busy. The first and the last test let the work wait on a
// promise that a timer callback on the UI thread fulfils. If the event loop stood still during the
// work, these tests would hang rather than fail an expectation.
TEST(BackgroundWork, RunsOffTheUiThreadWhileEventsAreHandled)
{
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id worker;
    std::promise<void> uiRan;
    bool waitCursor = false;
    // The timer can only fire if the UI thread handles events during the work.
    QTimer::singleShot(0, [&] {
        // Sampled inside the callback, because the override cursor must be gone again once
        // RunBackgroundWork has returned.
        waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        uiRan.set_value();
    });
    const bool ok = RunBackgroundWork([&] {
        worker = std::this_thread::get_id();
        uiRan.get_future().wait();
    });
    EXPECT_TRUE(ok);
    EXPECT_NE(worker, ui);
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "cursor restored";
}

// The cases throw different kinds of object. The int 42 is no std::exception, so a handler for
// that class alone would miss it.
TEST(BackgroundWork, ExceptionsAreCaughtAndDescribed)
{
    struct Case {
        const char* what;
        std::function<void()> work;
        const char* says;
    } cases[] = {
        {"image library", [] { CV_Error(cv::Error::StsBadArg, "refused input"); }, "refused input"},
        {"memory", [] { throw std::bad_alloc(); }, "not enough memory"},
        {"other", [] { throw std::runtime_error("broken"); }, "broken"},
        {"anything", [] { throw 42; }, "unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(RunBackgroundWork(c.work, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

namespace {
// The using-declaration makes RunWork public here, so the test can pass in work of its own.
class CWorkingComposeDlg : public CImageComposeDlg {
public:
    using CImageComposeDlg::CImageComposeDlg;
    using CImageComposeDlg::RunWork;
};
}

TEST_F(ComposeDlgTest, DialogRefusesToCloseWhileWorking)
{
    CWorkingComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    dlg.show();
    std::promise<void> tried;
    bool visibleAfterReject = false, busyDuring = false;
    QTimer::singleShot(0, &dlg, [&] {
        busyDuring = dlg.Busy();
        dlg.reject();
        dlg.close();
        // Read before the promise is set, while the work is still blocked.
        visibleAfterReject = dlg.isVisible();
        tried.set_value();
    });
    EXPECT_TRUE(dlg.RunWork([&] { tried.get_future().wait(); }, nullptr));
    EXPECT_TRUE(busyDuring);
    EXPECT_TRUE(visibleAfterReject);
    EXPECT_FALSE(dlg.Busy());
    dlg.reject();
    EXPECT_FALSE(dlg.isVisible()) << "closes normally once the work has ended";
}

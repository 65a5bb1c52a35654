#include "ViewFixture.h"

#include "image/ui/CImageNotifyGate.h"

#include <QThread>
#include <atomic>
#include <thread>

using ImageNotify = ViewFixture;

namespace {
// Runs the event loop until done is set; the worker's own progress ends it.
void PumpUntil(const std::atomic<bool>& done)
{
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}

TEST_F(ImageNotify, SentFromAWorkerRunsOnTheUiThreadAndWaits)
{
    CImageView& v = MakeView(40, 40);
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnUi{false};
    intptr_t result = -1;
    int thresholdSeen = -1;
    v.SetNotifyHandler(IMAGE_NOTIFY_DEVICE_FRAME, [&](CImageView& view, intptr_t) {
        ranOnUi = QThread::currentThread() == view.thread();
        return intptr_t(0);
    });
    std::thread worker([&] {
        CImageNotifyTarget* target = app->document.imageNotify;
        result = target->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, 140);
        // The send returned only after the view had handled it.
        thresholdSeen = v.threshold;
        target->SendImageNotify(IMAGE_NOTIFY_DEVICE_FRAME, 0);
        done = true;
    });
    PumpUntil(done);
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(thresholdSeen, 140);
    EXPECT_TRUE(ranOnUi);
}

TEST_F(ImageNotify, OnTheUiThreadASendIsADirectCall)
{
    CImageView& v = MakeView(40, 40);
    EXPECT_EQ(v.SendImageNotify(IMAGE_NOTIFY_THRESHOLD, 12), 0);
    EXPECT_EQ(v.threshold, 12);
    EXPECT_EQ(app->document.imageNotify.load()->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, 13), 0);
    EXPECT_EQ(v.threshold, 13);
}

TEST_F(ImageNotify, PostedMessagesArriveLater)
{
    CImageView& v = MakeView(40, 40);
    int stops = 0;
    v.SetNotifyHandler(IMAGE_NOTIFY_STOP_LIVE, [&](CImageView&, intptr_t) {
        ++stops;
        return intptr_t(0);
    });
    std::thread worker([&] { app->document.imageNotify.load()->PostImageNotify(IMAGE_NOTIFY_STOP_LIVE, 0); });
    worker.join();
    EXPECT_EQ(stops, 0);
    v.PostImageNotify(IMAGE_NOTIFY_STOP_LIVE, 0);
    EXPECT_EQ(stops, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 2);
}

TEST_F(ImageNotify, DestroyingTheViewReleasesABlockedSender)
{
    auto view = std::make_unique<CImageView>(ViewServicesOf(*app));
    CImageNotifyTarget* target = app->document.imageNotify;
    ASSERT_NE(target, nullptr);
    std::atomic<bool> started{false};
    std::atomic<intptr_t> result{-1};
    std::thread worker([&] {
        started = true;
        // Blocks: the user-interface thread does not run its event loop.
        result = target->SendImageNotify(IMAGE_NOTIFY_DEVICE_FRAME, 0);
    });
    while (!started)
        std::this_thread::yield();
    view.reset();  // must neither hang nor leave the worker blocked
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(app->document.imageNotify, nullptr);
    // A late send to the process-wide target returns at once.
    EXPECT_EQ(target->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, 1), 0);
    QCoreApplication::processEvents();  // the dropped event must not reach the dead view
}

TEST_F(ImageNotify, ManySendersRacingWithDestructionAllReturn)
{
    for (int round = 0; round < 20; ++round) {
        auto view = std::make_unique<CImageView>(ViewServicesOf(*app));
        CImageNotifyTarget* target = app->document.imageNotify;
        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.emplace_back([&, i] {
                for (int k = 0; k < 5; ++k)
                    target->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, i * 10 + k);
                ++finished;
            });
        }
        // Serve some of the sends, then destroy the view with others in flight.
        for (int k = 0; k < round; ++k)
            QCoreApplication::processEvents();
        view.reset();
        for (auto& w : workers)
            w.join();
        EXPECT_EQ(finished.load(), 4);
        QCoreApplication::processEvents();
    }
}

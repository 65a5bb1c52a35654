// The grab thread: its two events, the copy into the image on screen and the
// message to the view.
#include "AcquireTestSupport.h"

#include "acquire/CGrabControl.h"
#include "acquire/CNETCamControl.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "common/TestHome.h"
#include "settings/CLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {
// A grab control whose Grab counts its calls and can be held inside Grab.
class CCountingGrab : public CNoCamera {
public:
    int Grab() override
    {
        // Counted before the gate, so a grab that is being held already shows in the total.
        ++grabs;
        std::unique_lock<std::mutex> lock(gateMutex);
        inGrab = true;
        gateChanged.notify_all();
        // The wait gives up the mutex while it blocks, which lets WaitInGrab and SetHold get in.
        // Without a hold the condition is met at once and Grab passes straight through.
        gateChanged.wait(lock, [this] { return !holdGrab; });
        inGrab = false;
        return 0;
    }
    // Call this only with the hold set. Otherwise Grab sets and clears inGrab without releasing
    // the mutex in between, and a waiter never sees it true.
    void WaitInGrab()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        gateChanged.wait(lock, [this] { return inGrab; });
    }
    void SetHold(bool hold)
    {
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            holdGrab = hold;
        }
        gateChanged.notify_all();
    }
    // Atomic because the loop's thread raises it while the test's thread reads it without the gate
    // mutex.
    std::atomic<int> grabs{0};

private:
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool holdGrab = false;
    bool inGrab = false;
};

struct LoopFixture : ::testing::Test {
    void SetUp() override
    {
        FreshTestHome();
        app.document.imageNotify = &view;
    }
    void TearDown() override
    {
        // StopLoop uses up the future, so this applies only to a loop still running, for example
        // after a failed ASSERT left the test early.
        if (loop.valid()) {
            camera.stopEvent.Set();
            loop.wait();
        }
        // The view is destroyed before the application, so the document must not keep pointing at
        // it.
        app.document.imageNotify = nullptr;
    }
    void StartLoop()
    {
        loop = std::async(std::launch::async, [this] { return GrabLoop(&camera, &app.document); });
    }
    void WaitRunning()
    {
        while (!camera.grabRunning)
            std::this_thread::yield();
    }
    int StopLoop()
    {
        camera.stopEvent.Set();
        // get() leaves the future invalid, so each StartLoop allows one StopLoop.
        return loop.get();
    }

    CAppRoot app;
    CRecordingView view;
    CCountingGrab camera;
    // Declared last and so destroyed first: a future from std::async waits for its thread, which
    // still uses the members above.
    std::future<int> loop;
};

// The log sink is a plain function pointer and cannot carry state, so the captured lines live at
// file level. The mutex is needed because the loop logs from its own thread.
std::mutex g_logMutex;
std::vector<std::string> g_logLines;
void CaptureLog(const QByteArray& line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.push_back(line.toStdString());
}
}  // namespace

TEST_F(LoopFixture, SeveralRequestsWhileIdleGiveOneGrab)
{
    // The event remembers that a request was made, not how many: three requests before the loop
    // starts collapse into one grab and one message.
    for (int i = 0; i < 3; ++i)
        camera.RequestFrame();
    StartLoop();
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_DEVICE_FRAME));
    EXPECT_EQ(StopLoop(), 1);
    EXPECT_EQ(camera.grabs, 1);
    ASSERT_EQ(view.Notes().size(), 1u);
    EXPECT_EQ(view.Notes()[0].notifyArg, 0);
    EXPECT_FALSE(view.Notes()[0].posted);
}

TEST_F(LoopFixture, StopWinsOverAPendingRequest)
{
    camera.RequestFrame();
    // Both events are set before the loop starts, so its very first wait has to choose between
    // them.
    camera.stopEvent.Set();
    StartLoop();
    EXPECT_EQ(loop.get(), 1);
    EXPECT_EQ(camera.grabs, 0);
    // The loop consumes the stop on its way out; if it stayed set, the next loop would end at
    // once.
    EXPECT_FALSE(camera.stopEvent.IsSet());
    EXPECT_TRUE(camera.frameEvent.IsSet());  // never served, never consumed
    EXPECT_EQ(camera.grabRunning, 0);
}

TEST_F(LoopFixture, StopWhileIdleEndsTheLoopAndLeavesTheEventClear)
{
    StartLoop();
    // Without this wait the stop could be set before the loop is running, which would test a
    // pending stop instead of an idle one.
    WaitRunning();
    EXPECT_EQ(StopLoop(), 1);
    EXPECT_EQ(camera.grabRunning, 0);
    EXPECT_FALSE(camera.stopEvent.IsSet());
    EXPECT_EQ(camera.grabs, 0);
    EXPECT_TRUE(view.Notes().empty());
}

TEST_F(LoopFixture, ARequestDuringAGrabIsLost)
{
    // The hold is set before the loop starts so that the first grab cannot slip through before the
    // second request is made.
    camera.SetHold(true);
    StartLoop();
    camera.RequestFrame();
    camera.WaitInGrab();
    camera.RequestFrame();  // arrives while the frame is being grabbed
    camera.SetHold(false);
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_DEVICE_FRAME));
    // The second request has been cleared along with the first by the time the message is out.
    // That is why the total below is 2 grabs for 3 requests.
    EXPECT_FALSE(camera.frameEvent.IsSet());
    // The next request after the message is served again.
    camera.RequestFrame();
    ASSERT_TRUE(view.WaitForCount(2, IMAGE_NOTIFY_DEVICE_FRAME));
    EXPECT_EQ(StopLoop(), 1);
    EXPECT_EQ(camera.grabs, 2);
}

TEST_F(LoopFixture, TheFrameIsCopiedInBeforeTheMessageAndNoLockIsHeldAcrossIt)
{
    camera.frameBuffer.Create(64, 48, IMAGE_DEPTH_8U, 3);
    camera.frameBuffer.image->setTo(cv::Scalar(10, 20, 30));
    std::atomic<bool> lockFree{false};
    std::atomic<bool> copied{false};
    view.onSend = [&](int, intptr_t) {
        // Another thread (the view's, in the program) must get imageLock now.
        std::thread other([&] {
            // Trying instead of waiting turns a lock that is still held into a failed check rather
            // than a test that hangs. The picture is read only if the lock was obtained.
            std::unique_lock<std::recursive_mutex> lk(*app.document.imageLock, std::try_to_lock);
            lockFree = lk.owns_lock();
            if (lk.owns_lock())
                copied = app.document.currentImage.width == 64 && app.document.currentImage.channels == 3 &&
                         app.document.currentImage.image->at<cv::Vec3b>(5, 5) == cv::Vec3b(10, 20, 30);
        });
        other.join();
    };
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    StartLoop();
    camera.RequestFrame();
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_DEVICE_FRAME));
    // The handler refers to local variables of this test, so the loop must have ended before they
    // go out of scope.
    StopLoop();
    EXPECT_TRUE(lockFree);
    EXPECT_TRUE(copied);
}

TEST_F(LoopFixture, LogsItsStartAndEnd)
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_logLines.clear();
    }
    // The log object outlives this test, so the earlier sink is put back. That happens only after
    // StopLoop, because the last line is written as the loop ends.
    auto* previous = LogInstance().debugSink;
    LogInstance().debugSink = CaptureLog;
    StartLoop();
    WaitRunning();
    StopLoop();
    LogInstance().debugSink = previous;
    std::lock_guard<std::mutex> lock(g_logMutex);
    ASSERT_EQ(g_logLines.size(), 2u);
    EXPECT_NE(g_logLines[0].find("Grab Thread Run "), std::string::npos) << g_logLines[0];
    EXPECT_NE(g_logLines[1].find("Grab Thread Stop ( 0 ) "), std::string::npos) << g_logLines[1];
}

TEST(GrabLoop, WithoutAnApplicationReturnsAtOnce)
{
    CCountingGrab camera;
    camera.RequestFrame();
    // With no document the result is 0 instead of 1, and the pending request is left unconsumed.
    EXPECT_EQ(GrabLoop(&camera, nullptr), 0);
    EXPECT_EQ(camera.grabRunning, 0);
    EXPECT_TRUE(camera.frameEvent.IsSet());
}

TEST(GrabLoop, WithoutACameraTheUnchangedFrameIsStillAnnounced)
{
    FreshTestHome();
    CAppRoot app;
    CRecordingView view;
    app.document.imageNotify = &view;
    CGrabControl& camera = *app.cameras.camera;  // no camera before start-up
    ASSERT_EQ(camera.acquisitionKind, ACQ_NONE);
    EXPECT_EQ(camera.Grab(), 0);
    // This camera's Grab changes nothing, so finding 77 in the document shows that the loop copies
    // and announces the buffer whatever the grab did.
    camera.frameBuffer.image->setTo(cv::Scalar(77));
    auto loop = std::async(std::launch::async, [&] { return GrabLoop(&camera, &app.document); });
    camera.RequestFrame();
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_DEVICE_FRAME));
    camera.stopEvent.Set();
    EXPECT_EQ(loop.get(), 1);
    app.document.imageNotify = nullptr;
    EXPECT_EQ(app.document.currentImage.width, 640);
    EXPECT_EQ(app.document.currentImage.channels, 1);
    EXPECT_EQ(app.document.currentImage.image->at<uchar>(100, 100), 77);
}

TEST(GrabControl, NoCameraDoesNothing)
{
    CNoCamera camera;
    camera.frameBuffer.image->setTo(cv::Scalar(5));
    EXPECT_EQ(camera.acquisitionKind, ACQ_NONE);
    EXPECT_FALSE(camera.Available());
    EXPECT_EQ(camera.Open(), 0);
    EXPECT_EQ(camera.Connect(), 0);
    EXPECT_EQ(camera.StartStream(), 0);
    EXPECT_EQ(camera.Grab(), 0);
    EXPECT_EQ(camera.StopStream(), 0);
    EXPECT_EQ(camera.Close(), 0);
    EXPECT_TRUE(camera.FrameSizes().empty());
    // A refused frame size is reported as a negative number, while the other calls report 0 for
    // having done nothing.
    EXPECT_LT(camera.SetFrameSize(0), 0);
    EXPECT_FALSE(camera.HasParameterDialog());
    EXPECT_EQ(camera.frameBuffer.width, 640);
    EXPECT_EQ(camera.frameBuffer.image->at<uchar>(0, 0), 5);
}

TEST_F(LoopFixture, AFrameWithdrawnWhileBeingGrabbedNeverReachesThePicture)
{
    struct Case {
        const char* name;
        bool requestAgain;  // a new request after the withdrawal, during the same grab
    };
    for (const Case& c : {Case{"withdrawn", false}, Case{"withdrawn, then asked again", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same view and its notes add up, so later counts are taken relative to
        // this one.
        const size_t notes = view.Notes().size();
        camera.grabs = 0;
        app.document.imageLock = std::make_unique<std::recursive_mutex>();
        camera.frameBuffer.Create(64, 48, IMAGE_DEPTH_8U, 3);
        camera.frameBuffer.image->setTo(cv::Scalar(10, 20, 30));
        // The picture starts 53 wide and 37 high, while the camera's buffer is 64 wide, so the
        // width alone tells whether a copy took place.
        ASSERT_TRUE(app.document.currentImage.FromMat(cv::Mat(37, 53, CV_8UC3, cv::Scalar(1, 2, 3))));
        camera.SetHold(true);
        StartLoop();
        camera.RequestFrame();
        camera.WaitInGrab();
        {
            // The grab is still held at this point, so its frame cannot have been copied yet and
            // the withdrawal must stop it.
            auto lock = app.document.LockImage();
            camera.WithdrawFrameRequest();
        }
        if (c.requestAgain)
            camera.RequestFrame();
        // The hold must end before StopLoop, since the loop cannot notice the stop while it is
        // blocked in Grab.
        camera.SetHold(false);
        if (c.requestAgain) {
            // Served by a grab of its own, not lost with the withdrawn one.
            ASSERT_TRUE(view.WaitForCount(notes + 1, IMAGE_NOTIFY_DEVICE_FRAME));
        }
        EXPECT_EQ(StopLoop(), 1);
        // Withdrawn only: 1 grab, no message, width stays 53. Asked again: the withdrawn grab plus
        // a second one make 2, with one message and width 64.
        EXPECT_EQ(camera.grabs, c.requestAgain ? 2 : 1);
        EXPECT_EQ(view.Notes().size(), notes + (c.requestAgain ? 1 : 0));
        EXPECT_EQ(app.document.currentImage.width, c.requestAgain ? 64 : 53);
    }
}

// Live display and still capture in the real view, with the simulated NET
// camera (bound with dlopen) and a capture device served by the real grab
// thread.
#include "acquire/CCameraService.h"
#include "LiveFixture.h"

#include "platform/CommandIds.h"
#include "app/ui/CMainFrame.h"

#include <QApplication>
#include <opencv2/core.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
// The six commands the resolution tests walk through; at most one of them is checked at a time.
constexpr int RESOLUTION_IDS[] = {ID_RES_VGA, ID_RES_SVGA, ID_RES_XGA, ID_RES_SXGA, ID_RES_UXGA, ID_RES_QXGA};

// countNonZero takes a single channel, so reshape(1) lays the colour channels side by side first.
// A missing image counts as black instead of being dereferenced.
bool NonZero(const CImageMem& m) { return m.image && cv::countNonZero(m.image->reshape(1)) > 0; }
}  // namespace

TEST(LiveTiming, FramePeriodFollowsTheFrameRateWithinLimits)
{
    struct Case {
        int frameRate;
        int periodMs;
    };
    // The expected periods fit 1000 / (rate - 1) in whole milliseconds: 3 gives 500 and 30 gives
    // 1000 / 29 = 34. Rates of 1 and below stay at 1000, and 60 stops at 33 where the division
    // would give 16.
    const Case cases[] = {{1, 1000}, {0, 1000}, {-5, 1000}, {2, 1000}, {3, 500}, {30, 34}, {31, 33}, {60, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(CLiveDisplay::FramePeriodMs(c.frameRate), c.periodMs) << "frame rate " << c.frameRate;
}

using LiveNet = LiveFixture;

TEST_F(LiveNet, TheFirstTwoFramesRepaintWithErasingLaterOnesWithout)
{
    ASSERT_TRUE(Start(1001));
    ASSERT_EQ(app->cameras.camera->acquisitionKind, ACQ_NETCAM);
    ASSERT_EQ(Live().liveState, LIVE_IDLE);
    app->document.measure.count = 3;
    // Counts how often the results list is told to rebuild; clearing the three measurements at the
    // start of live display must signal it exactly once.
    int rebuilt = 0;
    QObject::connect(&View(), &CImageView::resultsChanged, [&] { ++rebuilt; });
    std::vector<bool> erases;
    // Keeps repaints caused by the start command itself out of the list, so erases[0] belongs to
    // the first frame handled afterwards.
    bool started = false;
    QObject::connect(&View(), &CImageView::repainting, [&](bool erase) {
        if (started)
            erases.push_back(erase);
    });

    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    started = true;
    EXPECT_EQ(Live().liveState, LIVE_RUNNING);
    // Checked straight after the command: the measurements belong to the old picture, so they go
    // at the start and not with the first frame.
    EXPECT_EQ(app->document.measure.count, 0);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(Live().TimerActive(CLiveDisplay::TIMER_RATE));
    EXPECT_EQ(Live().TimerInterval(CLiveDisplay::TIMER_RATE), 1000);
    // While live display runs, stopping is the one of these three commands left open; a second
    // start or a still would compete for the same stream.
    EXPECT_FALSE(Query(ID_CAMERA_LIVE).enabled);
    EXPECT_FALSE(Query(ID_CAMERA_CAPTURE).enabled);
    EXPECT_TRUE(Query(ID_CAMERA_STOP).enabled);

    // Frames reach the view through its event handling, so the test has to run events here; a
    // plain sleep would show none.
    ASSERT_TRUE(ProcessUntil([&] { return erases.size() >= 5; }));
    EXPECT_TRUE(erases[0]);
    EXPECT_TRUE(erases[1]);
    // The two erasing repaints clear what the old picture left around the new one; from index 2 on
    // the frames paint over each other without erasing.
    for (size_t i = 2; i < erases.size(); ++i)
        EXPECT_FALSE(erases[i]) << "frame " << i;
    {
        // The lock is held while size and pixels are read, so that they belong to one picture; its
        // scope ends before events run again.
        auto lk = app->document.LockImage();
        EXPECT_EQ(app->document.currentImage.channels, 3);
        EXPECT_EQ(app->document.currentImage.width, 640);
        EXPECT_TRUE(NonZero(app->document.currentImage));
    }

    // The rate read-out shows the frames counted since the last one.
    const int counted = Live().frameCount;
    EXPECT_GT(counted, 0);
    // Called directly instead of waiting a second for the timer. No events run between reading the
    // count and this call, so the text must show exactly that count.
    Live().OnTimer(CLiveDisplay::TIMER_RATE);
    ASSERT_FALSE(status.frameRates.isEmpty());
    EXPECT_EQ(status.frameRates.last(), QString::asprintf("F/R: %d", counted));
    EXPECT_EQ(Live().frameCount, 0);

    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_FALSE(Live().TimerActive(CLiveDisplay::TIMER_RATE));
    EXPECT_EQ(status.frameRates.last(), QString());  // no read-out left behind
    // The view's state and the camera's are separate: LIVE_IDLE alone would not show that the
    // control and the library stopped too.
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).captureState, CAPTURE_IDLE);
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsStarted(0), 0);
    EXPECT_TRUE(Query(ID_CAMERA_LIVE).enabled);
    EXPECT_FALSE(Query(ID_CAMERA_STOP).enabled);
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

TEST_F(LiveNet, ABrokenFrameShowsBadFrameAndDropsExactlyThatFrame)
{
    env.Set("QLX_CAMSIM_BAD_EVERY", "3");
    ASSERT_TRUE(Start(1001));
    // One log of what reaches the screen: F a frame shown, B a bad frame.
    std::string log;
    bool started = false;
    QObject::connect(&View(), &CImageView::repainting, [&](bool) {
        if (started)
            log += 'F';
    });
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    started = true;
    // Texts that were there before the start are skipped, so only what this stream reports is
    // searched.
    const qsizetype before = status.frameRates.size();
    ASSERT_TRUE(ProcessUntil([&] {
        for (qsizetype i = before; i < status.frameRates.size(); ++i)
            if (status.frameRates[i] == QStringLiteral("Bad Frame!!")) {
                // A bad frame has no signal of its own here, so it is found by polling the status
                // texts. The text is blanked once logged; otherwise the next poll would count the
                // same frame again.
                log += 'B';
                status.frameRates[i] = QString();
            }
        // Three bad frames enclose two full intervals, which is what the pattern below needs.
        return std::count(log.begin(), log.end(), 'B') >= 3;
    }));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
    // Every third frame of the stream is broken: two shown between two bad ones.
    const size_t first = log.find('B');
    ASSERT_NE(first, std::string::npos);
    // At most two good frames can precede the first bad one. There may be fewer, as frames shown
    // during the start command are not logged.
    EXPECT_LE(first, 2u) << log;
    const size_t second = log.find('B', first + 1);
    const size_t third = log.find('B', second + 1);
    ASSERT_NE(third, std::string::npos) << log;
    // The comparison starts at the first bad frame, whatever came before it. For a log of
    // "FFBFFBFFB", first is 2 and third is 8, so 7 characters are compared.
    EXPECT_EQ(log.substr(first, third - first + 1), "BFFBFFB") << log;
}

TEST_F(LiveNet, AStillCaptureEndsThroughTheStopMessage)
{
    ASSERT_TRUE(Start(1001));
    app->document.measure.count = 2;
    bool erased = false;
    // Once true it stays true, so a later repaint without erasing cannot hide the earlier one.
    QObject::connect(&View(), &CImageView::repainting, [&](bool erase) { erased = erased || erase; });
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_CAPTURE));
    // A still from the NET camera is not finished when the command returns: it stays requested
    // until its frame and the stop message have been handled by the event loop.
    EXPECT_EQ(Live().liveState, LIVE_REQUESTED);
    EXPECT_EQ(app->document.measure.count, 0);
    EXPECT_FALSE(Query(ID_CAMERA_LIVE).enabled);
    EXPECT_TRUE(Query(ID_CAMERA_STOP).enabled);
    // Nobody stops it but the camera's posted message 3.
    ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).captureState, CAPTURE_IDLE);
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsStarted(0), 0);
    EXPECT_TRUE(erased);  // frame 0 of the still
    {
        auto lk = app->document.LockImage();
        EXPECT_TRUE(NonZero(app->document.currentImage));
    }
    EXPECT_TRUE(Query(ID_CAMERA_CAPTURE).enabled);
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

TEST_F(LiveNet, AFailingStopIsReportedAndLiveDisplayEndsAllTheSame)
{
    // Makes the library's Stop return -1, while its stream goes on.
    env.Set("QLX_CAMSIM_FAIL", "Stop:-1");
    ASSERT_TRUE(Start(1001));
    // While the message is up, no read-out of "F/R: 0" may come behind it.
    bool rateTimerWhileShown = true;
    (*prompter)->whileShown = [&] { rateTimerWhileShown = Live().TimerActive(CLiveDisplay::TIMER_RATE); };
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
    // The flag starts as true and changes only inside the message box, so this also fails when no
    // box was shown. It proves that the timer is ended before the error is reported.
    EXPECT_FALSE(rateTimerWhileShown);
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_FALSE(Live().TimerActive(CLiveDisplay::TIMER_RATE));
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_EQ((*prompter)->messages[0].text, QStringLiteral("Error Stop"));
    // Frames of the stream the camera kept running no longer replace the picture.
    std::vector<bool> erases;
    QObject::connect(&View(), &CImageView::repainting, [&](bool erase) { erases.push_back(erase); });
    // Read with no events handled since the stop, so every later change would come from a frame
    // that got through.
    const int shown = Live().frameCount;
    // Twenty rounds with a 5 ms sleep each give the running stream at least 100 ms to deliver
    // something.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Live().frameCount, shown);
    EXPECT_TRUE(erases.empty());
}

TEST_F(LiveNet, AFailingStopAfterAStillIsReportedOnceAndNeverInsideItsOwnMessageBox)
{
    env.Set("QLX_CAMSIM_FAIL", "Stop:-1");
    ASSERT_TRUE(Start(1001));
    // The message box runs the events for a few frames, as a real one does
    // while the operator reads it.
    int depth = 0, deepest = 0;
    (*prompter)->whileShown = [&] {
        // Records how deeply message boxes are nested: 1 for a single box, 2 when events handled
        // inside it open another.
        deepest = std::max(deepest, ++depth);
        // Only the outermost box runs events. A nested one returns at once, so a repeated error
        // ends the test with deepest at 2 instead of recursing without end.
        for (int i = 0; i < 20 && depth == 1; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        --depth;
    };
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_CAPTURE));
    ASSERT_TRUE(ProcessUntil([&] { return !(*prompter)->messages.isEmpty(); }));
    // The camera keeps streaming: a dozen more frames come and go.
    const int32_t good = [&] {
        // Taken from the library and not from the view, because the view no longer counts frames
        // once live display has ended.
        int32_t n = 0;
        CameraAs<CNETCamControl>(*app).Library().GetGoodFrames(0, &n);
        return n;
    }();
    // Waiting by the camera's own counter proves that the stream really went on; each of these
    // frames was a chance to ask for the stop again and report it twice.
    ASSERT_TRUE(ProcessUntil([&] {
        int32_t n = 0;
        CameraAs<CNETCamControl>(*app).Library().GetGoodFrames(0, &n);
        return n >= good + 12;
    }));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ(deepest, 1);
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_EQ((*prompter)->messages[0].text, QStringLiteral("Error Stop"));
}

TEST_F(LiveNet, StopEndsWhileTheCameraCallbackWaitsForTheView)
{
    // The library's Stop waits for its callback thread with no time-out.
    env.Set("QLX_CAMSIM_STOP_JOINS", "1");
    ASSERT_TRUE(Start(1001));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    // Two frames on screen show that the callback and the view work together before the test stops
    // handling events.
    ASSERT_TRUE(ProcessUntil([&] { return Live().frameCount >= 2; }));
    // Handling no events, so the next frame's callback waits in its send.
    int32_t good = 0, now = 0;
    CameraAs<CNETCamControl>(*app).Library().GetGoodFrames(0, &good);
    // Waits up to about two seconds for the library to count another good frame. Sleeping without
    // handling events matters: processing them would let the callback's send complete.
    for (int i = 0; i < 2000 && now <= good; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CameraAs<CNETCamControl>(*app).Library().GetGoodFrames(0, &now);
    }
    // The count can rise before the callback has reached its send, so it gets a little longer to
    // arrive there.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // A hang guard: a deadlocked stop never returns to report itself.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    // The command runs on this thread, which could not report its own hang, so a second thread
    // watches the time. The predicate covers both a spurious wake-up and a stop that returned
    // before the wait began.
    std::thread guard([&] {
        std::unique_lock lk(m);
        if (!cv.wait_for(lk, std::chrono::seconds(60), [&] { return returned; })) {
            std::fprintf(stderr, "ID_CAMERA_STOP did not return: the stop waits for its own callback\n");
            // Ends the process without running destructors or exit handlers, which could wait for
            // the same stuck threads.
            std::_Exit(1);
        }
    });
    const bool dispatched = View().Dispatch(ID_CAMERA_STOP);
    {
        // Set under the mutex, so the change cannot fall between the guard's check of the flag and
        // its wait and be missed.
        std::lock_guard lk(m);
        returned = true;
    }
    cv.notify_all();
    // Joined before the next assertion: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    guard.join();
    ASSERT_TRUE(dispatched);
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsStarted(0), 0);
    EXPECT_TRUE((*prompter)->messages.isEmpty());
    // Live display starts again and shows frames.
    int shown = 0;
    QObject::connect(&View(), &CImageView::repainting, [&](bool) { ++shown; });
    // A stop that had to release a waiting callback must leave nothing behind that blocks the next
    // stream.
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    ASSERT_TRUE(ProcessUntil([&] { return shown >= 3; }));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
}

TEST_F(LiveNet, ResolutionCommandsWaitUntilAStillCaptureHasEnded)
{
    ASSERT_TRUE(Start(1001));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_CAPTURE));
    ASSERT_EQ(Live().liveState, LIVE_REQUESTED);
    // A still in progress uses the frame buffer just as live display does, so the mode commands
    // are closed for both.
    for (int id : RESOLUTION_IDS)
        EXPECT_FALSE(Query(id).enabled) << id;
    // The result is ignored on purpose; what counts is that mode and buffer are unchanged in the
    // two checks that follow.
    View().Dispatch(ID_RES_QXGA);
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).currentMode, 1);
    EXPECT_EQ(app->cameras.camera->frameBuffer.width, 640);
    ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    {
        // One whole frame: its bottom quarter is picture, not the black of a
        // buffer re-created under it.
        auto lk = app->document.LockImage();
        const CImageMem& m = app->document.currentImage;
        ASSERT_EQ(m.width, 640);
        ASSERT_EQ(m.height, 480);
        // Row 360 is three quarters of 480. The strip has 640 * 120 = 76800 pixels with three
        // values each, 230400 in all, so more than a third of them must be non-zero. The clone
        // packs the strip into a matrix of its own before it is counted.
        EXPECT_GT(cv::countNonZero((*m.image)(cv::Rect(0, 360, 640, 120)).clone().reshape(1)), 640 * 120);
    }
    for (int id : RESOLUTION_IDS)
        EXPECT_TRUE(Query(id).enabled) << id;
    ASSERT_TRUE(View().Dispatch(ID_RES_QXGA));
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).currentMode, 7);
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

TEST_F(LiveNet, ResolutionCommandsSwitchTheModeAndCheckTheCurrentOne)
{
    ASSERT_TRUE(Start(1001));
    struct Case {
        int id;
        int mode;
    };
    // Live display starts in mode 1, and the list neither begins with it nor repeats a mode, so
    // each command makes a real change. VGA at the end shows the way back.
    const Case cases[] = {{ID_RES_SVGA, 3}, {ID_RES_QXGA, 7}, {ID_RES_XGA, 4},
                          {ID_RES_SXGA, 5}, {ID_RES_UXGA, 6}, {ID_RES_VGA, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(Query(c.id).enabled);
        ASSERT_TRUE(View().Dispatch(c.id));
        EXPECT_EQ(CameraAs<CNETCamControl>(*app).currentMode, c.mode);
        EXPECT_EQ(app->cameras.camera->frameBuffer.width, CNETCamControl::MODE_SIZE[c.mode][0]);
        EXPECT_EQ(app->cameras.camera->frameBuffer.height, CNETCamControl::MODE_SIZE[c.mode][1]);
        // Looks at all six after each switch: the new command must be checked and the previous one
        // must have lost its mark.
        for (int other : RESOLUTION_IDS) {
            const CCmdUI ui = Query(other);
            EXPECT_TRUE(ui.checkSet);
            EXPECT_EQ(ui.checked, other == c.id) << "command " << other;
        }
    }

    // While live display runs the mode stays and the commands are disabled.
    ASSERT_TRUE(View().Dispatch(ID_RES_SVGA));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    for (int id : RESOLUTION_IDS)
        EXPECT_FALSE(Query(id).enabled);
    View().Dispatch(ID_RES_QXGA);
    // Still 3 from the SVGA command: the QXGA command was refused although it was dispatched
    // directly.
    EXPECT_EQ(CameraAs<CNETCamControl>(*app).currentMode, 3);
    // The next frame brings the new size to the screen.
    ASSERT_TRUE(ProcessUntil([&] {
        // The lock lasts for one poll only, so it is free again while events are handled and a new
        // frame can be stored.
        auto lk = app->document.LockImage();
        return app->document.currentImage.width == 800 && app->document.currentImage.height == 600;
    }));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

using LiveNoCamera = LiveFixture;

TEST_F(LiveNoCamera, LiveCaptureAndStopStayDisabledInTheMainFrame)
{
    useMainFrame = true;
    ASSERT_TRUE(Start(0));
    auto* frame = qobject_cast<CMainFrame*>(app->mainWindow);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Live().liveState, LIVE_NO_CAMERA);
    // The second round repeats the checks after a stop request has been handled, which must not
    // have enabled a command.
    for (int round = 0; round < 2; ++round) {
        for (int id : {ID_CAMERA_LIVE, ID_CAMERA_CAPTURE, ID_CAMERA_STOP}) {
            EXPECT_FALSE(frame->QueryCommand(id).enabled) << id;
            EXPECT_FALSE(frame->ExecuteCommand(id)) << id;
        }
        // A stop request arriving anyway changes nothing.
        View().OnImageNotify(IMAGE_NOTIFY_STOP_LIVE, 0);
        EXPECT_EQ(Live().liveState, LIVE_NO_CAMERA);
    }
    // Neither the frame tick nor the rate read-out may run without a camera, as there is nothing
    // to request or count.
    EXPECT_FALSE(Live().TimerActive(CLiveDisplay::TIMER_FRAME));
    EXPECT_FALSE(Live().TimerActive(CLiveDisplay::TIMER_RATE));
}

TEST_F(LiveNoCamera, ANetCameraThatCannotBeFoundLeavesLiveDisabled)
{
    env.Set("QLX_CAMSIM_DEVICES", "0");
    ASSERT_TRUE(Start(1001));
    // The camera chosen by mode 1001 was not found, so the application goes on with no acquisition
    // at all instead of one that fails at each command.
    EXPECT_EQ(app->cameras.camera->acquisitionKind, ACQ_NONE);
    EXPECT_EQ(Live().liveState, LIVE_NO_CAMERA);
    EXPECT_FALSE(Query(ID_CAMERA_LIVE).enabled);
    EXPECT_FALSE(Query(ID_CAMERA_CAPTURE).enabled);
    EXPECT_FALSE(Query(ID_CAMERA_STOP).enabled);
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_EQ((*prompter)->messages[0].text, QStringLiteral("No Devices!"));
}

// Runs the live tests on a pattern device whose pixels can be computed from position, channel and
// frame number, so a torn or mixed picture can be told from a whole one.
class LiveCapture : public LiveFixture {
protected:
    bool StartDevice()
    {
        device = std::make_shared<CPatternDevice::Shared>();
        // The device is made later by the camera side, so the factory keeps its own shared
        // pointer. Test and device then work on one shared state, which stays alive while either
        // holds it.
        return Start(2001, [this](CAppRoot& a) {
            a.cameras.cameraOptions.captureDevice = [d = device] { return std::make_unique<CPatternDevice>(d); };
        });
    }
    // True when the image on screen is one whole frame of the device.
    bool ShowsAFrame()
    {
        auto lk = app->document.LockImage();
        const CImageMem& m = app->document.currentImage;
        if (!m.image || m.width != device->width || m.height != device->height || m.channels != 3)
            return false;
        // Channel 2 of the first pixel is taken as the frame's number, so the picture is checked
        // without knowing beforehand which frame arrived.
        const int n = m.image->at<cv::Vec3b>(0, 0)[2];
        // Six points, at both edges of the top, middle and bottom rows, must all fit the same
        // number. A buffer filled halfway by the next frame would differ further down.
        for (int y : {0, device->height / 2, device->height - 1})
            for (int x : {0, device->width - 1}) {
                const cv::Vec3b p = m.image->at<cv::Vec3b>(y, x);
                for (int c = 0; c < 3; ++c)
                    if (p[c] != CPatternDevice::Pixel(x, y, c, n))
                        return false;
            }
        return true;
    }
    std::shared_ptr<CPatternDevice::Shared> device;
};

TEST_F(LiveCapture, OneFrameIsInFlightAtATime)
{
    ASSERT_TRUE(StartDevice());
    ASSERT_EQ(app->cameras.camera->acquisitionKind, ACQ_CAPTURE_DEVICE);
    ASSERT_TRUE(ProcessUntil([&] { return app->cameras.camera->grabRunning == 1; }));
    // The streaming thread starts with a black buffer: a request before the
    // device has delivered and stored a frame would show that instead.
    ASSERT_TRUE(ProcessUntil([&] {
        // The grab thread changes the counter, so it is read under the device's mutex.
        std::lock_guard lk(device->mutex);
        return device->delivered >= 2;  // the first one is stored by now
    }));
    int frames = 0;
    QObject::connect(&View(), &CImageView::repainting, [&](bool erase) {
        // Unlike the NET camera's first two frames, a frame of the capture device is expected to
        // repaint without erasing.
        EXPECT_FALSE(erase);
        ++frames;
    });
    app->document.measure.count = 4;
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    EXPECT_EQ(app->document.measure.count, 0);
    EXPECT_EQ(Live().liveState, LIVE_SHOWN);
    EXPECT_TRUE(Live().TimerActive(CLiveDisplay::TIMER_FRAME));
    // The tick matches a rate of 30 in the table of frame periods above: 34 ms.
    EXPECT_EQ(Live().TimerInterval(CLiveDisplay::TIMER_FRAME), 34);
    // The start itself may already have shown a picture; from here on only requested frames count.
    frames = 0;

    // A tick requests a frame; ticks while it is in flight are skipped, and
    // the frame's arrival makes room for the next request.
    Live().OnTimer(CLiveDisplay::TIMER_FRAME);
    EXPECT_EQ(Live().liveState, LIVE_REQUESTED);
    Live().OnTimer(CLiveDisplay::TIMER_FRAME);
    Live().OnTimer(CLiveDisplay::TIMER_FRAME);
    EXPECT_EQ(Live().liveState, LIVE_REQUESTED);
    ASSERT_TRUE(ProcessUntil([&] { return frames >= 1; }));
    // Either of the two running states is right: the timer may have requested the next frame
    // before the wait noticed this one.
    EXPECT_NE(Live().liveState, LIVE_IDLE);
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));  // no further ticks
    EXPECT_FALSE(Live().TimerActive(CLiveDisplay::TIMER_FRAME));
    // A frame still requested at the stop is withdrawn: it never comes.
    const int atStop = frames;
    // Handles events without a request pending, so a frame that had slipped through the stop would
    // be counted now.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(frames, atStop);
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_TRUE(ShowsAFrame());

    // Running live display keeps bringing frames.
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    frames = 0;
    ASSERT_TRUE(ProcessUntil([&] { return frames >= 5; }));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
    EXPECT_TRUE(ShowsAFrame());
}

TEST_F(LiveCapture, AStillCaptureIsOneWholeFrameAndEndsIdle)
{
    ASSERT_TRUE(StartDevice());
    ASSERT_TRUE(ProcessUntil([&] {
        std::lock_guard<std::mutex> lock(device->mutex);
        return device->delivered > 2;
    }));
    app->document.measure.count = 5;
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_CAPTURE));
    // Checked with no events run in between: the device's still is complete when the command
    // returns, whereas the NET camera's needs a stop message.
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ(app->document.measure.count, 0);
    EXPECT_TRUE(ShowsAFrame());
    // Straight after a frame in flight was abandoned by a stop.
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    // Leaves a request open on purpose. The stop has to withdraw it, or the following still could
    // be taken for the answer to the old request.
    Live().OnTimer(CLiveDisplay::TIMER_FRAME);
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_STOP));
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_CAPTURE));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_TRUE(ShowsAFrame());
}

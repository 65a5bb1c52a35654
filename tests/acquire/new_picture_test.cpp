// Another picture during live display, and the undo history of each new
// picture, through the real main frame with the simulated NET camera.
#include "acquire/CCameraService.h"
#include "LiveFixture.h"

#include "platform/CommandIds.h"
#include "app/ui/CMainFrame.h"
#include "history/ui/CThumbnailView.h"
#include "image/ui/CFilterCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {
// A uniform picture whose size tells it from every camera frame.
cv::Mat Marked(int value) { return cv::Mat(37, 53, CV_8UC3, cv::Scalar(value, value / 2, 255 - value)); }

bool Shows(CAppRoot& app, const cv::Mat& m)
{
    auto lk = app.document.LockImage();
    const CImageMem& c = app.document.currentImage;
    return c.image && c.width == m.cols && c.height == m.rows && cv::norm(*c.image, m, cv::NORM_INF) == 0;
}

class LiveNewPicture : public LiveFixture {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        useMainFrame = true;
        ASSERT_TRUE(Start(1001));
        ASSERT_EQ(app->cameras.camera->acquisitionKind, ACQ_NETCAM);
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        ASSERT_NE(frame, nullptr);
        strip = frame->findChild<CThumbnailView*>();
        ASSERT_NE(strip, nullptr);
        file = dir.path() + "/picture.bmp";
        ASSERT_TRUE(cv::imwrite(file.toStdString(), Marked(90)));
        // A history entry of its own picture.
        {
            auto lk = app->document.LockImage();
            ASSERT_TRUE(app->document.currentImage.FromMat(Marked(170)));
        }
        ASSERT_TRUE(frame->ExecuteCommand(ID_IMAGE_STORE));
    }

    void StartLive()
    {
        const int before = Live().frameCount;
        ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_LIVE));
        ASSERT_TRUE(ProcessUntil([&] { return Live().frameCount >= before + 2; }));
    }
    // Events for a while, as long as several camera frames take.
    void Wait(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    struct Action {
        const char* name;
        cv::Mat expected;
        std::function<void()> run;
    };
    std::vector<Action> Actions()
    {
        return {
            {"open", Marked(90), [this] {
                 (*prompter)->AnswerFile(file);
                 frame->ExecuteCommand(ID_FILE_OPEN_IMAGE);
             }},
            {"quick open", Marked(90), [this] {
                 (*prompter)->AnswerFile(file);
                 frame->ExecuteCommand(ID_FILE_OPEN);
             }},
            {"drop", Marked(90), [this] { View().OpenImageFile(file); }},
            {"history restore", Marked(170), [this] { strip->Restore(0); }},
        };
    }

    QTemporaryDir dir;
    QString file;
    CMainFrame* frame = nullptr;
    CThumbnailView* strip = nullptr;
};
}  // namespace

TEST_F(LiveNewPicture, OpeningOrRestoringDuringLiveStopsLiveAndKeepsThePicture)
{
    for (const Action& a : Actions()) {
        SCOPED_TRACE(a.name);
        StartLive();
        a.run();
        EXPECT_EQ(Live().liveState, LIVE_IDLE);
        EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsStarted(0), 0);
        EXPECT_TRUE(Shows(*app, a.expected));
        Wait(300);
        EXPECT_TRUE(Shows(*app, a.expected)) << "a later frame replaced the picture";
        EXPECT_TRUE(frame->QueryCommand(ID_CAMERA_LIVE).enabled);
    }
}

TEST_F(LiveNewPicture, EveryNewPictureStartsANewUndoHistory)
{
    std::vector<Action> actions = Actions();
    actions.push_back({"live", cv::Mat(), [this] {
                           StartLive();
                           frame->ExecuteCommand(ID_CAMERA_STOP);
                       }});
    actions.push_back({"capture", cv::Mat(), [this] {
                           frame->ExecuteCommand(ID_CAMERA_CAPTURE);
                           ProcessUntil([&] { return Live().liveState == LIVE_IDLE; });
                       }});
    for (const Action& a : actions) {
        SCOPED_TRACE(a.name);
        {
            auto lk = app->document.LockImage();
            ASSERT_TRUE(app->document.currentImage.FromMat(Marked(30)));
        }
        ASSERT_TRUE(frame->ExecuteCommand(ID_IMAGE_MIRROR));
        ASSERT_TRUE(frame->QueryCommand(ID_IMAGE_UNDO).enabled);
        a.run();
        EXPECT_EQ(Live().liveState, LIVE_IDLE);
        EXPECT_EQ(CPictureUndo::Of(View())->steps.size(), 0);
        EXPECT_FALSE(frame->QueryCommand(ID_IMAGE_UNDO).enabled);
        EXPECT_FALSE(frame->QueryCommand(ID_IMAGE_REDO).enabled);
        if (!a.expected.empty()) {
            EXPECT_TRUE(Shows(*app, a.expected));
        }
    }
}

namespace {
// The capture device, paced by the view's frame timer with one frame in
// flight. The test holds imageLock, so a requested frame waits in the grab
// thread right before its copy into the picture until the lock is let go.
class LiveCaptureNewPicture : public LiveFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        useMainFrame = true;
        device = std::make_shared<CPatternDevice::Shared>();
        ASSERT_TRUE(Start(2001, [this](CAppRoot& a) {
            a.cameras.cameraOptions.captureDevice = [d = device] { return std::make_unique<CPatternDevice>(d); };
        }));
        ASSERT_EQ(app->cameras.camera->acquisitionKind, ACQ_CAPTURE_DEVICE);
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        ASSERT_NE(frame, nullptr);
        strip = frame->findChild<CThumbnailView*>();
        ASSERT_NE(strip, nullptr);
        file = dir.path() + "/picture.bmp";
        ASSERT_TRUE(cv::imwrite(file.toStdString(), Marked(90)));
        {
            auto lk = app->document.LockImage();
            ASSERT_TRUE(app->document.currentImage.FromMat(Marked(170)));
        }
        ASSERT_TRUE(frame->ExecuteCommand(ID_IMAGE_STORE));
    }

    // The number of the pattern frame on screen, or -1 for another picture.
    int ShownFrame() { return ShownDeviceFrame(*app, device->width, device->height); }
    // Live display running, with at least two frames shown one after the other.
    void StartLive()
    {
        ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_LIVE));
        int first = -1;
        ASSERT_TRUE(ProcessUntil([&] { return (first = ShownFrame()) >= 0; }));
        ASSERT_TRUE(ProcessUntil([&] { return ShownFrame() >= 0 && ShownFrame() != first; }));
    }

    // Live display with a frame requested and taken up by the grab thread,
    // which then waits for the returned lock before it copies. The lock is
    // taken while no frame is in flight, so none can slip in before it.
    std::unique_lock<std::recursive_mutex> HoldAFrameInFlight()
    {
        StartLive();
        EXPECT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_SHOWN; }));
        auto lk = app->document.LockImage();
        Live().OnTimer(CLiveDisplay::TIMER_FRAME);
        EXPECT_EQ(Live().liveState, LIVE_REQUESTED);
        EXPECT_TRUE(ProcessUntil([&] { return !app->cameras.camera->frameEvent.IsSet(); }));
        return lk;
    }

    // Opens the file or restores the stored entry; the picture it shows.
    cv::Mat NewPicture(const std::string& how)
    {
        if (how == "open") {
            (*prompter)->AnswerFile(file);
            EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN_IMAGE));
            return Marked(90);
        }
        strip->Restore(0);
        return Marked(170);
    }

    std::shared_ptr<CPatternDevice::Shared> device;
    QTemporaryDir dir;
    QString file;
    CMainFrame* frame = nullptr;
    CThumbnailView* strip = nullptr;
};
}  // namespace

TEST_P(LiveCaptureNewPicture, AFrameInFlightNeverReplacesTheNewPicture)
{
    auto lk = HoldAFrameInFlight();
    const cv::Mat expected = NewPicture(GetParam());
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_TRUE(Shows(*app, expected));
    lk.unlock();
    // The shutdown joins the grab thread: the frame in flight has had its turn.
    Shutdown();
    EXPECT_TRUE(Shows(*app, expected)) << "the frame requested before the stop replaced the picture";
}

TEST_P(LiveCaptureNewPicture, LiveStartsAgainAfterAFrameWasWithdrawn)
{
    auto lk = HoldAFrameInFlight();
    NewPicture(GetParam());
    lk.unlock();
    StartLive();
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
}

INSTANTIATE_TEST_SUITE_P(OpenAndRestore, LiveCaptureNewPicture, ::testing::Values("open", "restore"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

namespace {
class LiveCaptureRestore : public LiveCaptureNewPicture {};
}  // namespace

// The grab thread copies a requested frame as soon as it gets imageLock: a
// restore that puts its entry in before live display stops lets that frame
// land on top of the entry, under the entry's measurements.
TEST_F(LiveCaptureRestore, LiveDisplayHasStoppedBeforeTheEntryGoesIn)
{
    auto lk = HoldAFrameInFlight();
    int stateWhenIn = -1;
    bool requestStood = false;
    auto repaint = strip->onRestored;
    strip->onRestored = [&, repaint](bool erase) {
        // The entry is in the picture now; the frame waiting for the lock
        // must no longer have a request to copy for.
        stateWhenIn = Live().liveState;
        requestStood = app->cameras.camera->frameEvent.IsSet() || Live().liveState == LIVE_REQUESTED;
        repaint(erase);
    };
    strip->Restore(0);
    lk.unlock();
    EXPECT_EQ(stateWhenIn, LIVE_IDLE);
    EXPECT_FALSE(requestStood);
    Shutdown();
    EXPECT_TRUE(Shows(*app, Marked(170)));
}

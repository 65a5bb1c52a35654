// Start-up and shutdown of the real composition root with the simulated
// camera: the GrabMode table, the grab thread's life, closing during live video.
#include "AcquireTestSupport.h"

#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"

#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>

namespace {
// The path is home with the file name simply appended, so home must end in a separator. WriteOnly
// truncates the file, leaving this key as its whole content; mode 1001 gives "[SYSTEM]", then
// "GrabMode=1001".
void WriteGrabMode(const QString& home, int mode)
{
    QFile ini(home + "QLXMeasure.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray("[SYSTEM]\nGrabMode=") + QByteArray::number(mode) + "\n");
}

// The last message in each row that refuses to start, and in no row that starts.
const char* const WARNING = "カメラを接続して下さい。";
}  // namespace

// One row of the start-up table: the settings and simulated faults going in, then what
// InitInstance must return, the acquisition kind left afterwards and the exact messages in order.
// A refused start still has a kind, ACQ_NONE.
struct StartCase {
    const char* what;
    int grabMode;
    const char* library;  // null: the simulated library
    const char* devices;
    const char* fail;
    bool starts;
    int kind;
    std::vector<const char*> messages;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartCase. A failure then prints the row's name instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class AppStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(AppStart, FollowsTheGrabModeTable)
{
    const StartCase& c = GetParam();
    const QString home = FreshTestHome();
    WriteGrabMode(home, c.grabMode);
    // Declared before app, so the variables are set before the camera code starts and stay set
    // until app is destroyed.
    CScopedEnv env{{"QLX_CAMSIM_DEVICES", c.devices}, {"QLX_CAMSIM_FAIL", c.fail}};
    CScopedPrompter prompter;
    CAppRoot app;
    if (c.library)
        app.cameras.cameraOptions.netLibrary = c.library;
    bool windowMade = false;
    // A bare QWidget stands in for the main frame. The lambda captures locals by reference, which
    // holds because InitInstance runs it within this scope.
    app.createMainWindow = [&](CAppRoot& a) -> QWidget* {
        windowMade = true;
        // The image already has the camera's size when the window comes up.
        EXPECT_EQ(a.document.currentImage.channels, c.kind == ACQ_NETCAM ? 3 : 1);
        return new QWidget;
    };
    EXPECT_EQ(app.InitInstance(), c.starts);
    // A refused start has to give up before any window is made.
    EXPECT_EQ(windowMade, c.starts);
    EXPECT_EQ(app.cameras.camera->acquisitionKind, c.kind);
    // The count is a fatal check because the loop below indexes the recorded messages by the
    // table's length.
    ASSERT_EQ(prompter->messages.size(), static_cast<qsizetype>(c.messages.size()));
    for (size_t i = 0; i < c.messages.size(); ++i)
        EXPECT_EQ(prompter->messages[static_cast<qsizetype>(i)].text, QString::fromUtf8(c.messages[i]));
    if (!c.starts) {
        // back() has an element here: the counts matched, and every refusing row lists at least
        // WARNING.
        EXPECT_EQ(prompter->messages.back().icon, PI_WARNING);
        EXPECT_FALSE(app.document.imageLock);
        EXPECT_FALSE(app.cameras.grabThread.joinable());
    } else {
        // The grab thread runs after every successful start, also with ACQ_NONE.
        EXPECT_TRUE(app.cameras.grabThread.joinable());
    }
    if (c.kind == ACQ_NETCAM) {
        EXPECT_EQ(app.document.currentImage.width, 640);
        EXPECT_EQ(app.document.currentImage.height, 480);
        EXPECT_EQ(app.document.currentImage.channels, 3);
    } else {
        EXPECT_EQ(app.document.currentImage.channels, 1);
    }
    // The window goes before the shutdown, and the pointer is cleared so that ExitInstance does
    // not meet a deleted widget.
    delete app.mainWindow;
    app.mainWindow = nullptr;
    // Called after a refused start too; the checks below must hold on both paths.
    app.ExitInstance();
    EXPECT_FALSE(app.cameras.grabThread.joinable());
    EXPECT_EQ(app.cameras.camera->grabRunning, 0);
    // The kind is tested first because the cast to CNETCamControl only fits that kind; && keeps it
    // from being evaluated for the others.
    if (c.kind == ACQ_NETCAM && CameraAs<CNETCamControl>(app).Library().Bound()) {
        EXPECT_EQ(CameraAs<CNETCamControl>(app).Library().IsOpen(0), 0);
    }
    EXPECT_TRUE(QFile::exists(home + "QLXMeasure.ini"));
}

const char* const NOLIB = "libQlxNoSuchCamera.so";

// The same fault is paired across modes: with "GetSize:-1", mode 1001 reports "Error GetSize" and
// starts without a camera, while mode 1 adds WARNING and refuses. A failing Open has no message of
// its own, so mode 1001 is silent there. The first field becomes the test's name and must be
// unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Modes, AppStart,
    ::testing::Values(
        StartCase{"optional_present", 1001, nullptr, nullptr, nullptr, true, ACQ_NETCAM, {}},
        StartCase{"required_present", 1, nullptr, nullptr, nullptr, true, ACQ_NETCAM, {}},
        StartCase{"none", 0, nullptr, nullptr, nullptr, true, ACQ_NONE, {}},
        StartCase{"other_value", 5, nullptr, nullptr, nullptr, true, ACQ_NONE, {}},
        StartCase{"capture_device_absent", 2001, nullptr, nullptr, nullptr, true, ACQ_NONE, {}},
        StartCase{"optional_no_library", 1001, NOLIB, nullptr, nullptr, true, ACQ_NONE,
                  {"Can not find libQlxNoSuchCamera.so"}},
        StartCase{"required_no_library", 1, NOLIB, nullptr, nullptr, false, ACQ_NONE,
                  {"Can not find libQlxNoSuchCamera.so", WARNING}},
        StartCase{"optional_no_camera", 1001, nullptr, "0", nullptr, true, ACQ_NONE, {"No Devices!"}},
        StartCase{"required_no_camera", 1, nullptr, "0", nullptr, false, ACQ_NONE, {"No Devices!", WARNING}},
        StartCase{"required_open_fails", 1, nullptr, nullptr, "Open:-1", false, ACQ_NONE, {WARNING}},
        StartCase{"optional_open_fails", 1001, nullptr, nullptr, "Open:-1", true, ACQ_NONE, {}},
        StartCase{"required_mode_list", 1, nullptr, nullptr, "GetModeList:-1", false, ACQ_NONE,
                  {"Error GetModeList", WARNING}},
        StartCase{"required_mode", 1, nullptr, nullptr, "GetMode:-1", false, ACQ_NONE, {"Error GetMode", WARNING}},
        StartCase{"optional_size", 1001, nullptr, nullptr, "GetSize:-1", true, ACQ_NONE, {"Error GetSize"}},
        StartCase{"required_size", 1, nullptr, nullptr, "GetSize:-1", false, ACQ_NONE, {"Error GetSize", WARNING}},
        // A name that cannot be read is reported; the camera still connects.
        StartCase{"required_version_mismatch", 1, nullptr, nullptr, "GetName:-11", true, ACQ_NETCAM,
                  {"Error driver version mismatch "}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(AppCamera, ACaptureDeviceStartsWithItsFrameSize)
{
    const QString home = FreshTestHome();
    WriteGrabMode(home, 2001);
    // The test and the device share this state, so the test can still read it once the camera has
    // shut the device down.
    auto shared = std::make_shared<CTestCaptureDevice::Shared>();
    shared->devices = Devices(2);
    // 320 x 240 differs from the 640 x 480 of the simulated network camera, so the size checked
    // below can only come from this device.
    shared->width = 320;
    shared->height = 240;
    CScopedPrompter prompter;
    CAppRoot app;
    // The factory has to be in place before InitInstance, which opens the camera.
    app.cameras.cameraOptions.captureDevice = [shared] { return std::make_unique<CTestCaptureDevice>(shared); };
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.cameras.camera->acquisitionKind, ACQ_CAPTURE_DEVICE);
    EXPECT_EQ(CameraAs<CCaptureCamControl>(app).cameraNames[1], QStringLiteral("Test camera 1"));
    EXPECT_EQ(app.document.currentImage.width, 320);
    EXPECT_EQ(app.document.currentImage.height, 240);
    EXPECT_EQ(app.document.currentImage.channels, 3);
    app.ExitInstance();
    EXPECT_TRUE(shared->closed);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST(AppCamera, ClosingDuringLiveVideoWithFramesInFlightEnds)
{
    const QString home = FreshTestHome();
    WriteGrabMode(home, 1001);
    CScopedEnv env{{"QLX_CAMSIM_FPS", "120"}};
    CScopedPrompter prompter;
    CAppRoot app;
    auto view = std::make_unique<CRecordingView>();
    app.document.imageNotify = view.get();
    ASSERT_TRUE(app.InitInstance());
    ASSERT_EQ(app.cameras.camera->acquisitionKind, ACQ_NETCAM);
    ASSERT_EQ(app.cameras.camera->StartStream(), 0);
    // Two frames prove that the stream is delivering before the view is held.
    ASSERT_TRUE(view->WaitForCount(2, IMAGE_NOTIFY_NET_FRAME));

    // The user-interface thread is busy: the camera's callback and the grab
    // thread both end up blocked in a send.
    view->Hold();
    // The running stream supplies one blocked sender; this request makes the grab thread the
    // other. The loop waits for that state itself instead of sleeping for a guessed time.
    app.cameras.camera->RequestFrame();
    while (view->Blocked() < 2)
        std::this_thread::yield();

    // The window goes first (releasing blocked senders), then the shutdown.
    app.document.imageNotify = nullptr;
    // With the pointer already cleared, Close has only the senders inside the view to release. The
    // grab thread must get out of its send before ExitInstance can end it.
    view->Close();
    app.ExitInstance();
    EXPECT_EQ(app.cameras.camera->grabRunning, 0);
    EXPECT_FALSE(app.cameras.grabThread.joinable());
    EXPECT_EQ(CameraAs<CNETCamControl>(app).Library().IsStarted(0), 0);
    EXPECT_EQ(CameraAs<CNETCamControl>(app).Library().IsOpen(0), 0);
    // Both senders must have left the view before it is destroyed on the next line.
    EXPECT_EQ(view->Blocked(), 0);
    view.reset();
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// Mode 0 has no camera, yet a request must still be answered with a device-frame notification.
TEST(AppCamera, TheGrabThreadRunsFromStartUpToShutdown)
{
    const QString home = FreshTestHome();
    WriteGrabMode(home, 0);
    CAppRoot app;
    CRecordingView view;
    app.document.imageNotify = &view;
    ASSERT_TRUE(app.InitInstance());
    // InitInstance may return before the new thread has marked itself as running.
    while (!app.cameras.camera->grabRunning)
        std::this_thread::yield();
    app.cameras.camera->RequestFrame();
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_DEVICE_FRAME));
    app.ExitInstance();
    EXPECT_EQ(app.cameras.camera->grabRunning, 0);
    EXPECT_FALSE(app.cameras.grabThread.joinable());
    EXPECT_FALSE(app.cameras.camera->stopEvent.IsSet());
    // view was declared after app and is destroyed first, so app must not keep a pointer to it.
    app.document.imageNotify = nullptr;
}

TEST(AppCamera, AFrameRequestWithTheNetCameraStartsOneStillCapture)
{
    const QString home = FreshTestHome();
    WriteGrabMode(home, 1001);
    CScopedPrompter prompter;
    CAppRoot app;
    CRecordingView view;
    app.document.imageNotify = &view;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_EQ(app.cameras.camera->acquisitionKind, ACQ_NETCAM);
    app.cameras.camera->RequestFrame();
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_DEVICE_FRAME));
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_STOP_LIVE));
    EXPECT_EQ(CameraAs<CNETCamControl>(app).captureState, CAPTURE_STILL);
    // What the grab thread copied in is the camera's frame size.
    {
        // The grab thread writes this image, so it is read under the lock. The inner block
        // releases the lock before the next request asks that thread to copy again.
        auto lock = app.document.LockImage();
        EXPECT_EQ(app.document.currentImage.width, 640);
        EXPECT_EQ(app.document.currentImage.channels, 3);
    }
    // A second request while the still is pending starts nothing more.
    app.cameras.camera->RequestFrame();
    // The count includes the first notification: the second request is answered as well, but the
    // capture state stays as it was.
    ASSERT_TRUE(view.WaitForCount(2, IMAGE_NOTIFY_DEVICE_FRAME));
    EXPECT_EQ(CameraAs<CNETCamControl>(app).captureState, CAPTURE_STILL);
    EXPECT_EQ(app.cameras.camera->StopStream(), 0);  // the view's answer to the posted stop
    // The still ends only through StopStream; until that call the state remained CAPTURE_STILL.
    EXPECT_EQ(CameraAs<CNETCamControl>(app).captureState, CAPTURE_IDLE);
    app.ExitInstance();
    app.document.imageNotify = nullptr;
    EXPECT_TRUE(prompter->messages.isEmpty());
}

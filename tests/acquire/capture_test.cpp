// Capture-device camera: the device list, the first device opened, frames
// handed out bottom row first and turned upright by the capture camera.
#include "AcquireTestSupport.h"

#include "acquire/CGrabControl.h"
#include "acquire/CKepAcquisition.h"
#include "acquire/CV4l2Device.h"
#include "app/ui/CAppRoot.h"
#include "common/TestHome.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {
// The test and the fake device share one state object through a shared_ptr, so a test can prepare
// it before the device is moved into the acquisition and still read it afterwards.
struct CaptureFixture : ::testing::Test {
    void SetUp() override { shared = std::make_shared<CTestCaptureDevice::Shared>(); }
    std::unique_ptr<CCaptureDevice> Device() { return std::make_unique<CTestCaptureDevice>(shared); }
    // Waits until the streaming thread has delivered at least n frames.
    void WaitFrames(int n)
    {
        // The mutex is released before each sleep so that the streaming thread can take it and
        // raise the count. There is no time limit, so ask only for frames the device will really
        // deliver.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->framesDelivered >= n)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits until the acquisition holds a frame to hand out.
    static void WaitFirstFrame(CKepAcquisition& acq)
    {
        // The scratch size comes from the bitmap header, so the device must have been started
        // before this is called.
        std::vector<uint8_t> scratch(acq.bitmapHeader.sizeImage);
        while (!acq.GetCurrentBuffer(scratch.size(), scratch.data()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::shared_ptr<CTestCaptureDevice::Shared> shared;
};

// True when image is the test device's frame n, upright.
bool IsUprightFrame(const cv::Mat& image, int width, int height, int* frameNumber = nullptr)
{
    // Size and type are checked first because the at<cv::Vec3b> reads below are valid only for a
    // three-channel byte image of these dimensions.
    if (image.cols != width || image.rows != height || image.type() != CV_8UC3)
        return false;
    // The image names its own frame number in the third channel of the top left pixel, and every
    // pixel is then compared with the pattern for that number.
    const int n = image.at<cv::Vec3b>(0, 0)[2];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                if (image.at<cv::Vec3b>(y, x)[c] != CTestCaptureDevice::Pixel(x, y, c, n))
                    return false;
    // Written only on a full match, so a caller's starting value survives a mismatch.
    if (frameNumber)
        *frameNumber = n;
    return true;
}
}  // namespace

TEST_F(CaptureFixture, ListsAtMostFourDevicesAndOpensTheFirst)
{
    // One more than the list can hold: devices 0 to 3 are listed and the fifth is dropped without
    // making the enumeration fail.
    shared->devices = Devices(5);
    CKepAcquisition acq(Device());
    EXPECT_TRUE(acq.EnumerateCameras());
    EXPECT_EQ(acq.cameraCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(acq.cameraName[i], QStringLiteral("Test camera %1").arg(i));
    EXPECT_TRUE(acq.OpenDevice());
    EXPECT_EQ(shared->openedPath, QStringLiteral("/dev/test0"));
}

TEST_F(CaptureFixture, NamesFallBackAndUnreadableDevicesAreSkipped)
{
    // Device 0 is unreadable, so devices 1, 2 and 3 move up to list places 0, 1 and 2. A place in
    // cameraName is therefore not the device's own number.
    shared->devices = Devices(4);
    shared->devices[0].readable = false;
    shared->devices[2].name.clear();
    // A name of 300 characters must come back cut to 255.
    shared->devices[3].name = QString(300, QLatin1Char('x'));
    CKepAcquisition acq(Device());
    ASSERT_TRUE(acq.EnumerateCameras());
    ASSERT_EQ(acq.cameraCount, 3);
    EXPECT_EQ(acq.cameraName[0], QStringLiteral("Test camera 1"));
    EXPECT_EQ(acq.cameraName[1], QStringLiteral("sysfs 2"));
    EXPECT_EQ(acq.cameraName[2].size(), 255);
    // The first device that could be listed is the one opened.
    ASSERT_TRUE(acq.OpenDevice());
    EXPECT_EQ(shared->openedPath, QStringLiteral("/dev/test1"));
}

TEST_F(CaptureFixture, NoDeviceMeansNoGraph)
{
    CKepAcquisition acq(Device());
    EXPECT_FALSE(acq.EnumerateCameras());
    EXPECT_EQ(acq.cameraCount, 0);
    EXPECT_FALSE(acq.OpenDevice());
    EXPECT_FALSE(acq.StartStreaming());
    // Stopping succeeds even though nothing was started, so callers need not remember whether the
    // start worked.
    EXPECT_TRUE(acq.StopStreaming());
}

TEST_F(CaptureFixture, StartWithoutADeviceReturnsZeroAndKeepsTheFrameBuffer)
{
    struct Case {
        const char* what;
        int devices;
        bool failOpen;
    };
    // The first case fails with an empty list, the second with a device that is listed but cannot
    // be opened. Start must report both as 0.
    const Case cases[] = {{"no device", 0, false}, {"device refuses to open", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shared->devices = Devices(c.devices);
        shared->failOpen = c.failOpen;
        CCaptureCamControl camera;
        camera.acquisition.SetDevice(Device());
        EXPECT_EQ(camera.Start(), 0);
        // The 640 wide, one-channel buffer is the one the control had before Start, so a failed
        // start must not resize or free it.
        EXPECT_EQ(camera.frameBuffer.width, 640);
        EXPECT_EQ(camera.frameBuffer.channels, 1);
        EXPECT_EQ(camera.Close(), 1);
    }
}

TEST_F(CaptureFixture, FramesAreHandedOutBottomRowFirstAndGrabbedUpright)
{
    struct Size {
        int width, height;
    };
    // Widths whose rows need padding to 4 bytes as well as ones that do not.
    const Size sizes[] = {{640, 480}, {37, 5}, {1, 1}, {322, 17}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        // The framework runs SetUp once per test, so it is called again here. Each size then
        // starts with a new shared state, and the closed flag of the previous size cannot satisfy
        // the check at the end.
        SetUp();
        shared->devices = Devices(1);
        // The size has to be set before Start, because the frame image, the frame buffer and the
        // bitmap header have all taken it over by the time Start returns.
        shared->width = s.width;
        shared->height = s.height;
        CCaptureCamControl camera;
        camera.acquisition.SetDevice(Device());
        ASSERT_EQ(camera.Start(), 1);
        EXPECT_EQ(camera.cameraNames[0], QStringLiteral("Test camera 0"));
        ASSERT_NE(camera.acquisition.frameImage, nullptr);
        EXPECT_EQ(camera.acquisition.frameImage->cols, s.width);
        EXPECT_EQ(camera.acquisition.frameImage->rows, s.height);
        EXPECT_EQ(camera.acquisition.frameImage->channels(), 3);
        EXPECT_EQ(camera.frameBuffer.width, s.width);
        EXPECT_EQ(camera.frameBuffer.height, s.height);
        EXPECT_EQ(camera.frameBuffer.channels, 3);
        // The image size includes the row padding: 37x5 gives 112 * 5 = 560 bytes, not 555.
        EXPECT_EQ(camera.acquisition.bitmapHeader.sizeImage,
                  static_cast<size_t>(CImageMem::PaddedStep(s.width, 3, 8)) * s.height);

        WaitFirstFrame(camera.acquisition);
        // What the device layer hands out is upside down...
        std::vector<uint8_t> raw(camera.acquisition.bitmapHeader.sizeImage);
        ASSERT_TRUE(camera.acquisition.GetCurrentBuffer(raw.size(), raw.data()));
        // The Mat only wraps raw, so raw must outlive it. The step is passed explicitly because
        // OpenCV would otherwise assume rows without padding.
        cv::Mat handed(s.height, s.width, CV_8UC3, raw.data(), CImageMem::PaddedStep(s.width, 3, 8));
        cv::Mat flipped;
        // Flip code 0 reverses the order of the rows and leaves left and right as they are.
        cv::flip(handed, flipped, 0);
        EXPECT_TRUE(IsUprightFrame(flipped, s.width, s.height));
        // ...and the grab turns it upright.
        EXPECT_EQ(camera.Grab(), 0);
        EXPECT_TRUE(IsUprightFrame(*camera.frameBuffer.image, s.width, s.height));
        EXPECT_EQ(camera.Close(), 1);
        EXPECT_TRUE(shared->closed);
    }
}

TEST_F(CaptureFixture, AGrabWithoutANewFrameKeepsThePictureUpright)
{
    shared->devices = Devices(1);
    shared->width = 16;
    shared->height = 8;
    // Only one frame ever arrives, so the second and third grab find nothing new. Flipping the
    // kept picture again on each grab would leave it upside down after the second one.
    shared->framesLeft = 1;
    CCaptureCamControl camera;
    camera.acquisition.SetDevice(Device());
    ASSERT_EQ(camera.Start(), 1);
    WaitFirstFrame(camera.acquisition);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(camera.Grab(), 0);
        EXPECT_TRUE(IsUprightFrame(*camera.frameBuffer.image, 16, 8)) << "grab " << i;
    }
    camera.Close();
}

TEST_F(CaptureFixture, AGrabBeforeTheFirstFrameLeavesTheBufferAlone)
{
    shared->devices = Devices(1);
    shared->framesLeft = 0;
    CCaptureCamControl camera;
    camera.acquisition.SetDevice(Device());
    ASSERT_EQ(camera.Start(), 1);
    // Start has already given the buffer three channels, so a marker colour can be stored and
    // looked for after the grab.
    camera.frameBuffer.image->setTo(cv::Scalar(1, 2, 3));
    // The result is 0 even with no frame to fetch, so it does not tell the caller whether the
    // picture changed.
    EXPECT_EQ(camera.Grab(), 0);
    EXPECT_EQ(camera.frameBuffer.image->at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    camera.Close();
}

TEST_F(CaptureFixture, TheGrabThreadCopiesEachFrameUnderTheLockThenTellsTheView)
{
    FreshTestHome();
    shared->devices = Devices(1);
    shared->width = 64;
    shared->height = 32;
    CAppRoot app;
    CRecordingView view;
    app.document.imageNotify = &view;
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    CCaptureCamControl& camera = GiveCamera<CCaptureCamControl>(app);
    camera.acquisition.SetDevice(Device());
    ASSERT_EQ(camera.Connect(), 1);
    WaitFirstFrame(camera.acquisition);

    std::vector<int> seen;
    std::atomic<bool> allUpright{true};
    view.onSend = [&](int notifyCode, intptr_t) {
        if (notifyCode != IMAGE_NOTIFY_DEVICE_FRAME)
            return;
        // What the view would do on the user-interface thread: take the lock.
        std::thread ui([&] {
            std::lock_guard<std::recursive_mutex> lock(*app.document.imageLock);
            int n = -1;
            if (!IsUprightFrame(*app.document.currentImage.image, 64, 32, &n))
                allUpright = false;
            seen.push_back(n);
        });
        ui.join();
    };
    // The async policy forces a thread of its own. A deferred call would not run before
    // loop.get().
    auto loop = std::async(std::launch::async, [&] { return GrabLoop(&camera, &app.document); });
    for (int i = 0; i < 5; ++i) {
        // Frame n is ready once the device has begun frame n + 1.
        WaitFrames(seen.empty() ? 2 : seen.back() + 3);
        camera.RequestFrame();  // the view's frame timer, one request in flight
        // Waiting for the message before asking again keeps requests from overlapping, since one
        // made during a grab could be lost.
        ASSERT_TRUE(view.WaitForCount(static_cast<size_t>(i + 1), IMAGE_NOTIFY_DEVICE_FRAME));
    }
    camera.stopEvent.Set();
    EXPECT_EQ(loop.get(), 1);
    // The view is declared after the application and so destroyed before it. The pointer is
    // cleared once the loop has ended and can no longer use it.
    app.document.imageNotify = nullptr;
    EXPECT_TRUE(allUpright);
    ASSERT_EQ(seen.size(), 5u);
    // Newer frames reach the screen as they arrive.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]);
    EXPECT_EQ(camera.Close(), 1);
}

TEST(V4l2Device, RefusesWhatIsNotACaptureDevice)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("カメラ.bin"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a device");
    f.close();
    // Three different refusals: a character device that does not capture video, an ordinary file
    // with a non-ASCII name, and a path that does not exist.
    const QString paths[] = {QStringLiteral("/dev/null"), plain, dir.filePath(QStringLiteral("missing"))};
    for (const QString& path : paths) {
        CV4l2Device device;
        CaptureDeviceInfo info;
        info.path = path;
        CaptureFormat format;
        EXPECT_FALSE(device.Open(info, format)) << path.toStdString();
        uint8_t byte = 0;
        // Reading after a failed Open must return -1, and Close must be callable in that state
        // too.
        EXPECT_EQ(device.ReadFrame(&byte, 10), -1);
        device.Close();
    }
}

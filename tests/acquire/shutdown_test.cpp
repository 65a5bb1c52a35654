// Closing the program during live video, with frames in flight: the window
// goes first and releases every sender blocked on the user-interface thread,
// then the shutdown stops the camera and the threads.
#include "acquire/CCameraService.h"
#include "LiveFixture.h"

#include "platform/CommandIds.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
// Ends the process when the guarded block hangs; a hang would otherwise
// only show as the test runner's time-out.
class CHangGuard {
public:
    explicit CHangGuard(int seconds)
        : watcher([this, seconds] {
              std::unique_lock<std::mutex> lk(mutex);
              if (!done.wait_for(lk, std::chrono::seconds(seconds), [this] { return finished; })) {
                  std::fprintf(stderr, "shutdown hung for %d s\n", seconds);
                  std::abort();
              }
          })
    {
    }
    ~CHangGuard()
    {
        {
            std::lock_guard<std::mutex> lk(mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};
}  // namespace

struct CloseCase {
    const char* what;
    int grabMode;
    bool mainFrame;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class LiveClose : public LiveFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(LiveClose, ClosingDuringLiveVideoEndsPromptly)
{
    const CloseCase& c = GetParam();
    env.Set("QLX_CAMSIM_FPS", "120");
    useMainFrame = c.mainFrame;
    std::shared_ptr<CPatternDevice::Shared> device;
    ASSERT_TRUE(Start(c.grabMode, [&](CAppRoot& a) {
        if (c.grabMode == 2001) {
            device = std::make_shared<CPatternDevice::Shared>();
            a.cameras.cameraOptions.captureDevice = [d = device] { return std::make_unique<CPatternDevice>(d); };
        }
    }));
    const int kind = app->cameras.camera->acquisitionKind;
    ASSERT_NE(kind, ACQ_NONE);
    ASSERT_TRUE(ProcessUntil([&] { return app->cameras.camera->grabRunning == 1; }));
    int frames = 0;
    QObject::connect(&View(), &CImageView::repainting, [&](bool) { ++frames; });
    ASSERT_TRUE(View().Dispatch(ID_CAMERA_LIVE));
    ASSERT_TRUE(ProcessUntil([&] { return frames >= 3; }));

    // A frame is on its way and the user-interface thread does not answer:
    // the sender (the camera's callback or the grab thread) blocks in its send.
    if (kind == ACQ_CAPTURE_DEVICE) {
        ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_SHOWN; }));
        Live().OnTimer(CLiveDisplay::TIMER_FRAME);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    QElapsedTimer clock;
    clock.start();
    {
        CHangGuard guard(10);
        Shutdown();
    }
    const qint64 ms = clock.elapsed();
    EXPECT_LT(ms, 10000);
    RecordProperty("shutdown_ms", static_cast<int>(ms));
    EXPECT_EQ(app->imageView, nullptr);
    EXPECT_EQ(app->document.imageNotify.load(), nullptr);
    EXPECT_EQ(app->cameras.camera->grabRunning, 0);
    EXPECT_FALSE(app->cameras.grabThread.joinable());
    EXPECT_FALSE(app->cameras.videoThread.joinable());
    if (kind == ACQ_NETCAM) {
        EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsStarted(0), 0);
        EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsOpen(0), 0);
    }
    // Whatever was still queued for the view is dropped with it.
    QApplication::processEvents();
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cameras, LiveClose,
                         ::testing::Values(CloseCase{"net_camera_view", 1001, false},
                                           CloseCase{"net_camera_main_frame", 1001, true},
                                           CloseCase{"capture_device_view", 2001, false},
                                           CloseCase{"capture_device_main_frame", 2001, true}),
                         [](const auto& info) { return std::string(info.param.what); });

#pragma once
// A started application (grab and video threads, the simulated camera through
// the real library binding) whose main window is a real image view shown
// offscreen, and a status bar that records what the view shows in it.
#include "AcquireTestSupport.h"
#include "acquire/CCaptureDevice.h"
#include "app/ui/CAppRoot.h"
#include "common/CStatusRecorder.h"
#include "common/CScopedEnv.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "acquire/ui/CLiveDisplay.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A capture device whose frame n has pixel (x, y) = (x + n, y, n) in blue,
// green, red, top row first, about 100 frames a second.
class CPatternDevice : public CCaptureDevice {
public:
    struct Shared {
        std::mutex mutex;
        int width = 320, height = 240;
        int delivered = 0;
    };
    explicit CPatternDevice(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}
    std::vector<CaptureDeviceInfo> Enumerate() override;
    bool Open(const CaptureDeviceInfo& device, CaptureFormat& format) override;
    int ReadFrame(uint8_t* frame, int timeoutMs) override;
    void Close() override {}
    static uint8_t Pixel(int x, int y, int channel, int n)
    {
        return static_cast<uint8_t>(channel == 0 ? x + n : channel == 1 ? y : n);
    }

private:
    std::shared_ptr<Shared> shared;
    CaptureFormat format;
};

// The number of a test device's frame on screen (the red of its first
// pixel), or -1 when the picture is not one of its width x height frames.
int ShownDeviceFrame(CAppRoot& app, int width, int height);

class LiveFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes GrabMode and starts the application; false when the start fails.
    bool Start(int grabMode, const std::function<void(CAppRoot&)>& before = {});
    // The main frame instead of a bare view (installed before Start).
    bool useMainFrame = false;
    // Closes the window and runs the shutdown, as the program's main does.
    void Shutdown();

    CImageView& View() { return *view; }
    CLiveDisplay& Live() { return *CLiveDisplay::Of(*view); }
    CCmdUI Query(int id);
    // Processes events until pred holds; false after a generous limit (a
    // hang guard, not a timing check).
    bool ProcessUntil(const std::function<bool()>& pred);

    QString home;
    CScopedEnv env;
    std::unique_ptr<CScopedPrompter> prompter;
    std::unique_ptr<CAppRoot> app;
    CImageView* view = nullptr;
    CStatusRecorder status;
    bool shutDown = false;
};

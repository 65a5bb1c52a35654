#pragma once
// Helpers shared by the acquisition tests: a recording stand-in for the image
// view, scoped environment variables for the simulated camera, and a capture
// device with known frames.
#include "acquire/CCameraFactory.h"
#include "acquire/CCaptureCamControl.h"
#include "acquire/CCaptureDevice.h"
#include "acquire/CNETCamControl.h"
#include "acquire/CVideoRecorder.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "platform/CImageNotify.h"
#include "common/CScopedEnv.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Records every IMAGE_NOTIFY_MESSAGE. A send can be held (as a busy user-interface
// thread would hold it) until Release or Close; after Close every send
// returns 0 at once, as the view does while it is going away.
class CRecordingView : public CImageNotifyTarget {
public:
    struct Note {
        int notifyCode;
        intptr_t notifyArg;
        bool posted;
    };

    intptr_t SendImageNotify(int notifyCode, intptr_t notifyArg) override;
    void PostImageNotify(int notifyCode, intptr_t notifyArg) override;

    // Runs on the sender's thread inside every send, before the send is
    // recorded and returns.
    std::function<void(int notifyCode, intptr_t notifyArg)> onSend;

    // Waits until pred(notes) holds; false after a generous limit (a hang
    // guard, not a timing check).
    bool WaitUntil(const std::function<bool(const std::vector<Note>&)>& pred);
    bool WaitForCount(size_t n, int notifyCode);
    std::vector<Note> Notes();
    size_t Count(int notifyCode);

    void Hold();
    void Release();
    void Close();
    int Blocked();

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Note> notes;
    bool holding = false;
    bool closed = false;
    int blocked = 0;
};


// A capture device of the tests: a list of devices, and frames whose pixel
// (x, y) is (x + n, y, n) in blue, green, red, n the frame's number mod 256,
// top row first.
class CTestCaptureDevice : public CCaptureDevice {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<CaptureDeviceInfo> devices;
        QString openedPath;
        int width = 640, height = 480;
        int framesLeft = -1;       // -1 endless
        int framesDelivered = 0;
        bool failOpen = false;
        bool unplugged = false;    // reads fail and opening fails until plugged in again
        bool closed = false;
    };
    explicit CTestCaptureDevice(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

    std::vector<CaptureDeviceInfo> Enumerate() override;
    bool Open(const CaptureDeviceInfo& device, CaptureFormat& format) override;
    int ReadFrame(uint8_t* frame, int timeoutMs) override;
    void Close() override;

    static uint8_t Pixel(int x, int y, int channel, int n)
    {
        return static_cast<uint8_t>(channel == 0 ? x + n : channel == 1 ? y : n);
    }

private:
    std::shared_ptr<Shared> shared;
    CaptureFormat format;
};

std::vector<CaptureDeviceInfo> Devices(int n);

// The root's camera as the class it is.
template <class Camera>
Camera& CameraAs(CAppRoot& app)
{
    return dynamic_cast<Camera&>(*app.cameras.camera);
}

// Gives app (not started) a camera of the given class, as the start-up
// would make it; the NET camera's frames go to app's view.
template <class Camera>
Camera& GiveCamera(CAppRoot& app)
{
    auto camera = std::make_unique<Camera>();
    if constexpr (std::is_same_v<Camera, CNETCamControl>)
        camera->frameOwner = &app.document;
    Camera& made = *camera;
    app.cameras.camera = std::move(camera);
    return made;
}

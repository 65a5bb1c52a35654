#include "acquire/CCameraService.h"

#include "image/CSharedImage.h"
#include "platform/CPrompter.h"
#include "settings/CSystemProperty.h"

#include <chrono>

CCameraService::CCameraService() : camera(std::make_unique<CNoCamera>()) {}

CCameraService::~CCameraService()
{
    // When shutdown never ran: a thread object still running at destruction
    // would end the process.
    StopThreads();
}

bool CCameraService::Connect(CSystemProperty& settings, CSharedImage& image)
{
    const int grabMode = settings.GrabMode;
    cameraOptions.settings = &settings;
    camera = CreateCamera(grabMode, cameraOptions, &image);
    camera->Open();
    if (camera->Connect() == 1) {
        image.SharedImage().Copy(camera->frameBuffer);
        return true;
    }
    camera = std::make_unique<CNoCamera>();
    if (CameraRequired(grabMode)) {
        Prompter().MessageBox(QString::fromUtf8("カメラを接続して下さい。"), PB_OK, PI_WARNING);
        return false;
    }
    return true;
}

void CCameraService::StartThreads(CSharedImage& image)
{
    videoRecorder.StartThread(videoThread, &image);
    CGrabControl* grabbed = camera.get();
    grabThread = std::thread([grabbed, &image] { GrabLoop(grabbed, &image); });
}

void CCameraService::StopThreads()
{
    videoRecorder.StopThread(videoThread);
    StopGrabThread();
}

void CCameraService::StopGrabThread()
{
    if (!grabThread.joinable())
        return;
    camera->stopEvent.Set();
    // Polled, not joined at once: a thread that does not stop within 10 s is
    // abandoned rather than hanging the shutdown.
    for (int i = 0; i < 100 && camera->grabRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (camera->grabRunning)
        grabThread.detach();
    else
        grabThread.join();
}

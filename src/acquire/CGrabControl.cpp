#include "acquire/CGrabControl.h"

#include "platform/CImageNotify.h"
#include "platform/CPrompter.h"
#include "image/CSharedImage.h"
#include "settings/CLog.h"

#include <QCoreApplication>
#include <QThread>

CGrabControl::CGrabControl(int kind) : acquisitionKind(kind) {}

void ReportCameraMessage(const QString& text)
{
    QCoreApplication* qapp = QCoreApplication::instance();
    if (qapp && QThread::currentThread() == qapp->thread()) {
        Prompter().MessageBox(text, PB_OK, PI_WARNING);
        return;
    }
    Log(LogInstance(), LOG_WARNING, "%s", qUtf8Printable(text));
}

CGrabControl::~CGrabControl() = default;

void CGrabControl::CopyFrameTo(CImageMem& target)
{
    std::lock_guard<std::mutex> lock(frameLock);
    // Live frames keep their size: Copy puts them into the buffer already there.
    target.Copy(frameBuffer);
}

void CGrabControl::RequestFrame()
{
    uint64_t none = 0;
    pendingRequest.compare_exchange_strong(none, ++lastRequest);
    frameEvent.Set();
}

void CGrabControl::WithdrawFrameRequest()
{
    pendingRequest = 0;
    frameEvent.Reset();
}

int GrabLoop(CGrabControl* camera, CSharedImage* app)
{
    if (!app || !camera)
        return 0;
    camera->grabRunning = 1;
    Log(LogInstance(), LOG_INFO, "Grab Thread Run ");
    for (;;) {
        // The stop event first: it wins when both are signalled.
        const int which = CAutoEvent::WaitAny({&camera->stopEvent, &camera->frameEvent});
        if (which == 0)
            break;
        if (which != 1)
            continue;
        uint64_t request = camera->pendingRequest;
        if (request == 0)
            continue;  // withdrawn before it was served
        const bool grabbed = camera->Grab() >= 0;
        {
            auto lock = app->LockImage();
            // A stop since the request withdrew it: the picture on screen now
            // is another one. A request made after that keeps its event.
            if (!camera->pendingRequest.compare_exchange_strong(request, 0))
                continue;
            // A failed grab leaves the last whole picture on screen.
            if (grabbed)
                camera->CopyFrameTo(app->SharedImage());
            // Under the lock: no stop and new request can come in between.
            camera->frameEvent.Reset();
        }
        // No lock is held here: the view takes imageLock while it handles this.
        if (CImageNotifyTarget* view = app->ImageNotifyTarget()) {
            if (grabbed)
                view->SendImageNotify(IMAGE_NOTIFY_DEVICE_FRAME, 0);
            else
                view->PostImageNotify(IMAGE_NOTIFY_CAMERA_LOST, 0);
        }
    }
    camera->stopEvent.Reset();
    Log(LogInstance(), LOG_INFO, "Grab Thread Stop ( %d ) ", 0);
    camera->grabRunning = 0;
    return 1;
}
